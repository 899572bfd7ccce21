// The three definition lists of a table and the record layout.

#include <algorithm>
#include <cstdint>
#include <typeinfo>

#include "engine/core/base/ascii_case.h"
#include "engine/core/base/exception.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/meta/meta_stream.h"
#include "platform/rtl/errors.h"

namespace vrd {

using namespace meta;

namespace {

// The fewest bytes one item of each list takes in a stream, so that a count
// can be checked against the bytes left before anything is made:
//  - field: head 5, types and size 6, auto-increment items 33, null value 2;
//  - index: head 5, three flags, column count, root page;
//  - constraint: kind byte, head 5, three ids, three one-byte-counted empty names.
constexpr int64_t kMinHeadBytes = 1 + 4;
constexpr int64_t kMinFieldBytes = kMinHeadBytes + 6 + 33 + 2;
constexpr int64_t kMinIndexBytes = kMinHeadBytes + 3 + 4 + 4;
constexpr int64_t kMinConstraintBytes = 1 + kMinHeadBytes + 12 + 3 * 2;

}  // namespace

TVRDMetaObjectDefs::~TVRDMetaObjectDefs() = default;

int64_t TVRDMetaObjectDefs::MinItemStreamSize() const { return kMinHeadBytes; }

void TVRDMetaObjectDefs::RaiseOutOfBounds(int32_t i) {
    throw rtl::ERangeError("List index out of bounds (" + std::to_string(i) + ")");
}

void TVRDMetaObjectDefs::CheckIndex(int32_t i, int32_t limit) const {
    if (i < 0 || i >= limit) RaiseOutOfBounds(i);
}

int32_t TVRDMetaObjectDefs::ReadCount(rtl::TStream& stream, int64_t minItemBytes) {
    const int32_t count = ReadI32(stream, 10159);
    const int64_t needed = int64_t{count} * minItemBytes;
    if (count < 0 || needed > Remaining(stream)) RaiseImpossible(stream, 10159, needed);
    return count;
}

int32_t TVRDMetaObjectDefs::InternalAdd(std::unique_ptr<TVRDMetaObjectDef> def) {
    CheckItem(*def);
    items_.push_back(std::move(def));
    return GetCount() - 1;
}

TVRDMetaObjectDef* TVRDMetaObjectDefs::InternalAddCreated() {
    throw EVRDException(30339, "The method '%s' not overrided in class '%s'", {"InternalAddCreated", ClassName()});
}

void TVRDMetaObjectDefs::LoadFromStream(rtl::TStream& stream) {
    Clear();
    const int32_t count = ReadCount(stream, MinItemStreamSize());
    for (int32_t i = 0; i < count; ++i) InternalAddCreated()->LoadFromStream(stream);
}

void TVRDMetaObjectDefs::SaveToStream(rtl::TStream& stream) const {
    WriteI32(stream, GetCount(), 10158);
    for (const auto& item : items_) item->SaveToStream(stream);
}

namespace {

uint64_t NameFold(std::string_view name) {
    // FNV-1a over the name's length and its bytes, a-z as A-Z and every
    // byte above 127 as one value: the locale's upper-casing keeps ASCII
    // and non-ASCII bytes apart and agrees with ASCII upper-casing on
    // ASCII, so two names of one key always fold alike.
    uint64_t hash = 14695981039346656037ull ^ name.size();
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        hash ^= byte >= 0x80 ? 0x80u : static_cast<unsigned char>(AsciiUpperChar(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace

void TVRDMetaObjectDefs::Assign(const TVRDMetaObjectDefs& other) {
    Clear();
    // Every open copies a table's lists: one allocation for the list.
    items_.reserve(other.items_.size());
    // A name is compared, as IndexOf compares it, only with the names
    // before it that fold alike: the others cannot have its key, and
    // comparing every pair would upper-case names on every open.
    std::vector<uint64_t> folds;
    folds.reserve(other.items_.size());
    for (const auto& item : other.items_) {
        const std::string& name = item->Name();
        const uint64_t fold = NameFold(name);
        for (size_t j = 0; j < folds.size(); ++j) {
            if (folds[j] != fold) continue;
            const std::string& earlier = items_[j]->Name();
            if (earlier == name || (earlier.size() == name.size() && MetaNameKey(earlier) == MetaNameKey(name)))
                throw EVRDException(10424, "Duplicate field name %s", {name});
        }
        InternalAddCreated()->Assign(*item);
        folds.push_back(fold);
    }
}

void TVRDMetaObjectDefs::Delete(int32_t i) {
    CheckIndex(i, GetCount());
    items_.erase(items_.begin() + i);
}

void TVRDMetaObjectDefs::Insert(int32_t i, std::unique_ptr<TVRDMetaObjectDef> def) {
    CheckIndex(i, GetCount() + 1);
    CheckItem(*def);
    items_.insert(items_.begin() + i, std::move(def));
}

void TVRDMetaObjectDefs::Move(int32_t from, int32_t to) {
    CheckIndex(from, GetCount());
    CheckIndex(to, GetCount());
    auto item = std::move(items_[static_cast<size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
}

void TVRDMetaObjectDefs::Clear() { items_.clear(); }

void TVRDMetaObjectDefs::SetItem(int32_t i, std::unique_ptr<TVRDMetaObjectDef> def) {
    CheckIndex(i, GetCount());
    CheckItem(*def);
    items_[static_cast<size_t>(i)] = std::move(def);
}

int32_t TVRDMetaObjectDefs::IndexOf(std::string_view name) const {
    // The key upper-cases every byte to one byte: names of other lengths
    // never match and names of the same bytes always do, so the keys are
    // made only for names that differ in bytes of the same length.
    std::string key;
    bool keyMade = false;
    for (size_t i = 0; i < items_.size(); ++i) {
        const std::string& itemName = items_[i]->Name();
        if (itemName.size() != name.size()) continue;
        if (itemName == name) return static_cast<int32_t>(i);
        if (!keyMade) {
            key = MetaNameKey(name);
            keyMade = true;
        }
        if (MetaNameKey(itemName) == key) return static_cast<int32_t>(i);
    }
    return -1;
}

TVRDMetaObjectDef* TVRDMetaObjectDefs::Find(std::string_view name) const {
    const int32_t i = IndexOf(name);
    return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

int32_t TVRDMetaObjectDefs::IndexOfObjectId(int32_t id) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->ObjectId == id) return static_cast<int32_t>(i);
    return -1;
}

TVRDMetaObjectDef* TVRDMetaObjectDefs::FindByObjectId(int32_t id) const {
    const int32_t i = IndexOfObjectId(id);
    return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

// ---------------------------------------------------------------- fields

void TVRDFieldDefs::CheckItem(const TVRDMetaObjectDef& def) const {
    // The list's own item type, which every copy makes, is told at once.
    if (typeid(def) == typeid(TVRDFieldDef)) return;
    if (dynamic_cast<const TVRDFieldDef*>(&def) == nullptr) throw std::bad_cast();
}

TVRDMetaObjectDef* TVRDFieldDefs::InternalAddCreated() {
    return GetItem(InternalAdd(std::make_unique<TVRDFieldDef>()));
}

TVRDFieldDef* TVRDFieldDefs::AddFieldDef() { return static_cast<TVRDFieldDef*>(InternalAddCreated()); }

void TVRDFieldDefs::LoadFromStream(rtl::TStream& stream) {
    Clear();
    const int32_t count = ReadCount(stream, kMinFieldBytes);
    // A record is addressed with int32 offsets: definitions whose record would
    // not fit cannot come from a real table.
    int64_t recordSize = (int64_t{count} + 7) / 8;
    for (int32_t i = 0; i < count; ++i) {
        TVRDFieldDef* def = AddFieldDef();
        def->LoadFromStream(stream);
        recordSize += def->MemorySize;
        if (recordSize > INT32_MAX) RaiseImpossible(stream, 10189, recordSize);
    }
}

void TVRDFieldDefs::CalculateOffsets() {
    const int64_t bitmap = GetNullBitmapSize();
    int64_t memory = bitmap;
    int64_t stored = bitmap;
    for (int32_t i = 0; i < GetCount(); ++i) {
        TVRDFieldDef& def = *GetFieldDef(i);
        def.MemoryOffset = static_cast<int32_t>(memory);
        def.StoredOffset = static_cast<int32_t>(stored);
        memory += def.MemorySize;
        stored += def.StoredSize;
        if (memory > INT32_MAX || stored > INT32_MAX) throw rtl::EIntOverflow();
    }
}

int32_t TVRDFieldDefs::GetMemoryRecordSize() const {
    int64_t size = GetNullBitmapSize();
    for (int32_t i = 0; i < GetCount(); ++i) size += GetFieldDef(i)->MemorySize;
    if (size > INT32_MAX) throw rtl::EIntOverflow();
    return static_cast<int32_t>(size);
}

int32_t TVRDFieldDefs::GetStoredRecordSize() const {
    int64_t size = GetNullBitmapSize();
    for (int32_t i = 0; i < GetCount(); ++i) size += GetFieldDef(i)->StoredSize;
    if (size > INT32_MAX) throw rtl::EIntOverflow();
    return static_cast<int32_t>(size);
}

// ---------------------------------------------------------------- indexes

void TVRDIndexDefs::CheckItem(const TVRDMetaObjectDef& def) const {
    // The list's own item type, which every copy makes, is told at once.
    if (typeid(def) == typeid(TVRDIndexDef)) return;
    if (dynamic_cast<const TVRDIndexDef*>(&def) == nullptr) throw std::bad_cast();
}

TVRDMetaObjectDef* TVRDIndexDefs::InternalAddCreated() {
    return GetItem(InternalAdd(std::make_unique<TVRDIndexDef>()));
}

TVRDIndexDef* TVRDIndexDefs::AddIndexDef() { return static_cast<TVRDIndexDef*>(InternalAddCreated()); }

int64_t TVRDIndexDefs::MinItemStreamSize() const { return kMinIndexBytes; }

void TVRDIndexDefs::SaveToStream(rtl::TStream& stream) const {
    // A temporary index belongs to one session and never reaches the metadata.
    const auto permanent = std::count_if(items_.begin(), items_.end(), [](const auto& item) {
        return !static_cast<const TVRDIndexDef&>(*item).Temporary;
    });
    WriteI32(stream, static_cast<int32_t>(permanent), 10343);
    for (const auto& item : items_)
        if (!static_cast<const TVRDIndexDef&>(*item).Temporary) item->SaveToStream(stream);
}

int32_t TVRDIndexDefs::FindIndexForFields(const TStringList* names, const TStringList* orders,
                                          const TVRDFieldDefs* fieldDefs, int32_t sessionId,
                                          const TStringList* cases) const {
    if (names == nullptr) throw EVRDException(10389, "Nil pointer occured");
    if (orders == nullptr) throw EVRDException(10390, "Nil pointer occured");
    if (cases == nullptr) throw EVRDException(10391, "Nil pointer occured");
    const char* kLengths = "Error - different list lengths. L1 = %d, L2 = %d";
    if (names->size() != orders->size()) throw EVRDException(10276, kLengths, {names->size(), orders->size()});
    if (names->size() != cases->size()) throw EVRDException(10277, kLengths, {names->size(), cases->size()});

    const size_t count = names->size();
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TVRDIndexDef& index = *GetIndexDef(i);
        if (static_cast<size_t>(index.GetColumnCount()) < count) continue;
        if (index.Temporary && index.SessionId != sessionId) continue;
        bool fits = true;
        for (size_t k = 0; k < count && fits; ++k) {
            const TVRDIndexColumn& column = *index.GetColumn(static_cast<int32_t>(k));
            const std::string& order = (*orders)[k];
            const std::string& caseMark = (*cases)[k];
            if (!SameTextAscii(column.FieldName(), (*names)[k])) fits = false;
            if (order == "ASC" && column.Descending) fits = false;
            if (order == "DESC" && !column.Descending) fits = false;
            if (caseMark == "CASE" && column.CaseInsensitive) {
                // Only a text field is compared with or without case.
                const TVRDFieldDef* field = fieldDefs == nullptr ? nullptr : fieldDefs->FindFieldDef((*names)[k]);
                if (field != nullptr && IsStringBaseType(field->BaseType)) fits = false;
            }
            if (caseMark == "NO_CASE" && !column.CaseInsensitive) fits = false;
        }
        if (fits) return index.ObjectId;
    }
    return -1;
}

// ---------------------------------------------------------------- constraints

void TVRDConstraintDefs::CheckItem(const TVRDMetaObjectDef& def) const {
    if (dynamic_cast<const TVRDConstraintDef*>(&def) == nullptr) throw std::bad_cast();
}

template <typename T>
static T* AddConstraint(TVRDConstraintDefs& list) {
    auto def = std::make_unique<T>();
    T* raw = def.get();
    list.InternalAdd(std::move(def));
    return raw;
}

TVRDConstraintDefNotNull* TVRDConstraintDefs::AddNotNull() { return AddConstraint<TVRDConstraintDefNotNull>(*this); }
TVRDConstraintDefCheck* TVRDConstraintDefs::AddCheck() { return AddConstraint<TVRDConstraintDefCheck>(*this); }
TVRDConstraintDefPrimary* TVRDConstraintDefs::AddPrimaryKey() { return AddConstraint<TVRDConstraintDefPrimary>(*this); }
TVRDConstraintDefUnique* TVRDConstraintDefs::AddUnique() { return AddConstraint<TVRDConstraintDefUnique>(*this); }

TVRDConstraintDef* TVRDConstraintDefs::AddOfKind(uint8_t kind) {
    switch (kind) {
        case ckPrimaryKey: return AddPrimaryKey();
        case ckUnique: return AddUnique();
        case ckNotNull: return AddNotNull();
        case ckCheck: return AddCheck();
        default: return nullptr;
    }
}

void TVRDConstraintDefs::Assign(const TVRDMetaObjectDefs& other) {
    Clear();
    for (int32_t i = 0; i < other.GetCount(); ++i) {
        const auto& source = dynamic_cast<const TVRDConstraintDef&>(*other.GetItem(i));
        TVRDConstraintDef* copy = AddOfKind(source.Kind);
        if (copy == nullptr) throw EVRDException(30035, "Not implemented yet");
        copy->Assign(source);
    }
}

void TVRDConstraintDefs::LoadFromStream(rtl::TStream& stream) {
    Clear();
    const int32_t count = ReadCount(stream, kMinConstraintBytes);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t kind = ReadU8(stream, 10220);
        TVRDConstraintDef* def = AddOfKind(kind);
        if (def == nullptr) throw EVRDException(30316, "Unknown Constraint Type: '%d'", {kind});
        def->LoadFromStream(stream);
    }
}

void TVRDConstraintDefs::SaveToStream(rtl::TStream& stream) const {
    WriteI32(stream, GetCount(), 10158);
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TVRDConstraintDef& def = *GetConstraintDef(i);
        WriteU8(stream, def.Kind, 10219);
        def.SaveToStream(stream);
    }
}

}  // namespace vrd
