/*
 * Keeps the lists of field and index definitions and finds entries in them by name or by columns.
 * The items sit behind unique pointers, so a reference to a definition stays good while others are
 * added, until that definition is deleted or its list is cleared or assigned. Lists are filled
 * lazily: Update asks the dataset once and then rests on the updated flag. The index search calls
 * Update itself, while lookups by name work on whatever the list holds now.
 */
#include "platform/data/defs.h"

#include "platform/data/component.h"
#include "platform/data/db_errors.h"

namespace vrd::data {

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A linear search from the front, so with duplicate names the earliest definition wins.
template <typename Def>
int IndexOfName(const std::vector<std::unique_ptr<Def>>& items, std::string_view name) {
    for (size_t i = 0; i < items.size(); ++i)
        if (SameName(items[i]->Name, name)) return static_cast<int>(i);
    return -1;
}

template <typename Def>
void CopyItems(std::vector<std::unique_ptr<Def>>& items, const std::vector<std::unique_ptr<Def>>& from) {
    // The copies are built aside and moved in at the end, so a failed allocation leaves the old
    // list whole. Afterwards references to the old definitions dangle.
    std::vector<std::unique_ptr<Def>> copy;
    copy.reserve(from.size());
    for (const auto& d : from) copy.push_back(std::make_unique<Def>(*d));
    items = std::move(copy);
}

template <typename Def>
void EraseAt(std::vector<std::unique_ptr<Def>>& items, int i) {
    if (i < 0 || i >= static_cast<int>(items.size())) throw std::out_of_range("List index out of bounds");
    items.erase(items.begin() + i);
}

// Whether the first names of columns are exactly names.
bool LeadingColumns(const std::vector<std::string>& columns, const std::vector<std::string>& names) {
    if (names.empty() || names.size() > columns.size()) return false;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].empty() || !SameName(columns[i], names[i])) return false;
    return true;
}

}  // namespace

std::vector<std::string> SplitFieldNames(std::string_view fields) {
    std::vector<std::string> names;
    size_t start = 0;
    // For "A; B;" the passes yield "A" and "B"; then start equals the length and the loop ends
    // without an empty name. "A;;B" does give an empty name in the middle, which LeadingColumns
    // refuses to match.
    while (start < fields.size()) {
        size_t end = fields.find(';', start);
        if (end == std::string_view::npos) end = fields.size();
        names.emplace_back(TrimBlanks(fields.substr(start, end - start)));
        start = end + 1;
    }
    return names;
}

TFieldDef& TFieldDefs::Add(std::string name, rtl::TFieldType dataType, int32_t size, bool required) {
    auto def = std::make_unique<TFieldDef>();
    def->Name = std::move(name);
    def->DataType = dataType;
    def->Size = size;
    def->Required = required;
    // Count is read before the append, so the first definition gets number 1.
    def->FieldNo = Count() + 1;
    items_.push_back(std::move(def));
    return *items_.back();
}

void TFieldDefs::Delete(int i) { EraseAt(items_, i); }

void TFieldDefs::Assign(const TFieldDefs& other) {
    if (&other != this) CopyItems(items_, other.items_);
}

int TFieldDefs::IndexOf(std::string_view name) const { return IndexOfName(items_, name); }

TFieldDef& TFieldDefs::Find(std::string_view name) const {
    const int i = IndexOf(name);
    if (i < 0) DatabaseErrorFmt("Field '%s' not found", {name});
    return *items_[static_cast<size_t>(i)];
}

void TFieldDefs::Update() {
    if (updated_) return;
    // The flag is set after the dataset has filled the list. If filling throws, the list stays not
    // updated and the next call tries again.
    if (dataSet_ != nullptr) dataSet_->InitFieldDefs();
    updated_ = true;
}

TIndexDef& TIndexDefs::Add(std::string name, std::string fields, TIndexOptions options) {
    auto def = std::make_unique<TIndexDef>();
    def->Name = std::move(name);
    def->Fields = std::move(fields);
    def->Options = options;
    items_.push_back(std::move(def));
    return *items_.back();
}

void TIndexDefs::Delete(int i) { EraseAt(items_, i); }

void TIndexDefs::Assign(const TIndexDefs& other) {
    if (&other != this) CopyItems(items_, other.items_);
}

int TIndexDefs::IndexOf(std::string_view name) const { return IndexOfName(items_, name); }

TIndexDef& TIndexDefs::Find(std::string_view name) const {
    const int i = IndexOf(name);
    if (i < 0) DatabaseErrorFmt("Index '%s' not found", {name});
    return *items_[static_cast<size_t>(i)];
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields) {
    Update();
    const std::vector<std::string> names = SplitFieldNames(fields);
    TIndexDef* leading = nullptr;
    for (const auto& def : items_) {
        // Records come out of a descending index in the other order.
        if ((def->Options & ixDescending) != 0 || !TrimBlanks(def->DescFields).empty()) continue;
        const std::vector<std::string> columns = SplitFieldNames(def->Fields);
        if (!LeadingColumns(columns, names)) continue;
        // An exact match ends the search at once, while a longer index is remembered and the
        // search goes on. For "A;B" with indexes on "A;B;C" and then "A;B", the second is
        // returned; without it, the first.
        if (columns.size() == names.size()) return def.get();
        if (leading == nullptr) leading = def.get();
    }
    return leading;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view fields) {
    TIndexDef* def = GetIndexForFields(fields);
    if (def == nullptr) DatabaseErrorFmt("No index for fields '%s'", {fields});
    return *def;
}

std::unique_ptr<TIndexDefs> GetIndexDefs(const TIndexDefs& defs, TIndexOptions kinds) {
    auto copy = std::make_unique<TIndexDefs>();
    for (int i = 0; i < defs.Count(); ++i)
        if (kinds == 0 || (defs[i].Options & kinds) != 0) copy->AddIndexDef() = defs[i];
    // The copy has no dataset to fill it, so it is marked as updated already.
    copy->SetUpdated(true);
    return copy;
}

void TIndexDefs::Update() {
    if (updated_) return;
    if (dataSet_ != nullptr) dataSet_->UpdateIndexDefs();
    updated_ = true;
}

}  // namespace vrd::data
