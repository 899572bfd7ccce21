/*
 * Implements the copying, lookup and removal of the advanced field and index definitions. Each
 * list owns its definitions on the heap, so a pointer from Add stays good while the list grows and
 * ends with Clear, Assign or the definition's deletion. Copies are deep: no value object is shared
 * between two lists.
 */
#include "engine/sql/defs/adv_defs.h"

#include "engine/core/base/exception.h"
#include "engine/core/values/variant.h"

namespace vrd {

// The three values exist from the start, so Assign and the conversions can dereference them
// without a test.
TVRDAdvFieldDef::TVRDAdvFieldDef()
    : DefaultValue(std::make_unique<TVRDVariant>()),
      MinValue(std::make_unique<TVRDVariant>()),
      MaxValue(std::make_unique<TVRDVariant>()) {}

TVRDAdvFieldDef::~TVRDAdvFieldDef() = default;

void TVRDAdvFieldDef::Assign(const TVRDAdvFieldDef& other) {
    if (&other == this) return;
    Name = other.Name;
    FieldId = other.FieldId;
    DataType = other.DataType;
    Required = other.Required;
    Size = other.Size;
    // Copies into this definition's own value object; the pointers themselves are not exchanged.
    DefaultValue->Assign(*other.DefaultValue, true);
    MinValue->Assign(*other.MinValue, true);
    MaxValue->Assign(*other.MaxValue, true);
    AutoincIncrement = other.AutoincIncrement;
    AutoincInitialValue = other.AutoincInitialValue;
    AutoincMinValue = other.AutoincMinValue;
    AutoincMaxValue = other.AutoincMaxValue;
    AutoincCycled = other.AutoincCycled;
    BlobCompressionAlgorithm = other.BlobCompressionAlgorithm;
    BlobCompressionMode = other.BlobCompressionMode;
    BlobBlockSize = other.BlobBlockSize;
}

TVRDAdvFieldDef* TVRDAdvFieldDefs::Add() {
    items_.push_back(std::make_unique<TVRDAdvFieldDef>());
    return items_.back().get();
}

TVRDAdvFieldDef* TVRDAdvFieldDefs::Find(std::string_view name) const {
    const std::string key = MetaNameKey(name);
    for (const auto& def : items_)
        if (MetaNameKey(def->Name) == key) return def.get();
    return nullptr;
}

void TVRDAdvFieldDefs::Delete(std::string_view name) {
    const std::string key = MetaNameKey(name);
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (MetaNameKey((*it)->Name) == key) {
            items_.erase(it);
            return;
        }
    }
    throw EVRDException(30349, "Field '%s' not found", {std::string(name)});
}

void TVRDAdvFieldDefs::Assign(const TVRDAdvFieldDefs& other) {
    // Without this test, Clear would empty the source before it is copied.
    if (&other == this) return;
    Clear();
    for (const auto& def : other.items_) Add()->Assign(*def);
}

TVRDAdvIndexDef* TVRDAdvIndexDefs::Add() {
    items_.push_back(std::make_unique<TVRDAdvIndexDef>());
    return items_.back().get();
}

void TVRDAdvIndexDefs::Assign(const TVRDAdvIndexDefs& other, bool skipTemporary) {
    if (&other == this) return;
    Clear();
    for (const auto& def : other.items_) {
        // The name is tested as well as the mark: an index called "Temporary_1" is left out even
        // when its Temporary is false.
        if (skipTemporary && (def->Temporary || MetaNameKey(def->Name).find("TEMPORARY") != std::string::npos))
            continue;
        Add()->Assign(*def);
    }
}

}  // namespace vrd
