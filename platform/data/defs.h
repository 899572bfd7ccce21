#pragma once
// Field and index definitions: what a dataset publishes about the structure
// of its table (TFieldDefs, TIndexDefs).
//
// Both lists belong to a dataset and can be marked not updated; Update then
// asks the dataset to fill them again (InitFieldDefs, UpdateIndexDefs) and
// marks them updated. A list without a dataset is simply kept as filled.
//
// Names compare with ASCII letters in either case. A field list is a text of
// names separated by ";" (SplitFieldNames); blanks around a name do not
// count.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/field_types.h"

namespace vrd::data {

// The dataset a definition list describes, as far as the list needs it.
class TDefsUpdater {
public:
    // Fills the dataset's field definitions.
    virtual void InitFieldDefs() = 0;
    // Fills the dataset's index definitions (when they are not updated).
    virtual void UpdateIndexDefs() = 0;

protected:
    ~TDefsUpdater() = default;
};

// The names of a ";"-separated field list, each without surrounding blanks;
// one final ";" ends the list without adding an empty name.
std::vector<std::string> SplitFieldNames(std::string_view fields);

struct TFieldDef {
    std::string Name;
    rtl::TFieldType DataType = rtl::ftUnknown;
    int32_t Size = 0;
    bool Required = false;
    int32_t FieldNo = 0;  // 1-based position in the table's record
};

class TFieldDefs {
public:
    explicit TFieldDefs(TDefsUpdater* dataSet = nullptr) : dataSet_(dataSet) {}
    TFieldDefs(const TFieldDefs&) = delete;
    TFieldDefs& operator=(const TFieldDefs&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TFieldDef& operator[](int i) const { return *items_.at(static_cast<size_t>(i)); }

    // Appended with the next field number (the count after adding).
    TFieldDef& Add(std::string name, rtl::TFieldType dataType, int32_t size = 0, bool required = false);
    TFieldDef& AddFieldDef() { return Add(std::string(), rtl::ftUnknown); }
    void Delete(int i);
    void Clear() { items_.clear(); }
    // Copies of the other list's definitions, in order.
    void Assign(const TFieldDefs& other);

    // Position of the definition of that name, -1 when none.
    int IndexOf(std::string_view name) const;
    // The definition of that name; EDatabaseError "Field '%s' not found".
    TFieldDef& Find(std::string_view name) const;

    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }
    // Not updated: the dataset fills the list again.
    void Update();

private:
    TDefsUpdater* dataSet_;
    std::vector<std::unique_ptr<TFieldDef>> items_;
    bool updated_ = false;
};

// Index option bits, as the engine stores them.
using TIndexOptions = uint8_t;
constexpr TIndexOptions ixPrimary = 1;
constexpr TIndexOptions ixUnique = 2;
constexpr TIndexOptions ixDescending = 4;
constexpr TIndexOptions ixCaseInsensitive = 8;

struct TIndexDef {
    std::string Name;
    std::string Fields;         // the columns, ";"-separated
    std::string DescFields;     // the columns sorted descending
    std::string CaseInsFields;  // the columns compared without case
    TIndexOptions Options = 0;
};

class TIndexDefs {
public:
    explicit TIndexDefs(TDefsUpdater* dataSet = nullptr) : dataSet_(dataSet) {}
    TIndexDefs(const TIndexDefs&) = delete;
    TIndexDefs& operator=(const TIndexDefs&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TIndexDef& operator[](int i) const { return *items_.at(static_cast<size_t>(i)); }

    TIndexDef& Add(std::string name, std::string fields, TIndexOptions options);
    TIndexDef& AddIndexDef() { return Add(std::string(), std::string(), 0); }
    void Delete(int i);
    void Clear() { items_.clear(); }
    void Assign(const TIndexDefs& other);

    int IndexOf(std::string_view name) const;
    // EDatabaseError "Index '%s' not found".
    TIndexDef& Find(std::string_view name) const;

    // An ascending index whose columns are the given fields (same names in
    // the same order, ";"-separated), else one whose leading columns they
    // are; null when none. The list is updated first.
    TIndexDef* GetIndexForFields(std::string_view fields);
    // The same; EDatabaseError "No index for fields '%s'" (the list as given)
    // when none.
    TIndexDef& FindIndexForFields(std::string_view fields);

    bool Updated() const { return updated_; }
    void SetUpdated(bool value) { updated_ = value; }
    void Update();

private:
    TDefsUpdater* dataSet_;
    std::vector<std::unique_ptr<TIndexDef>> items_;
    bool updated_ = false;
};

// A copy of the definitions that have one of the option bits of kinds (all
// of them for kinds 0).
std::unique_ptr<TIndexDefs> GetIndexDefs(const TIndexDefs& defs, TIndexOptions kinds);

}  // namespace vrd::data
