#pragma once
// Advanced field and index definitions: everything the engine keeps about a
// table's fields and indexes, beyond what the framework's definitions can
// say (defaults, minimum and maximum, auto-increment settings, BLOB
// settings, a field's identity across a restructure, each index column's
// indexed length).
//
// A table dataset keeps four such lists: the table as stored (filled when
// its definitions are read) and a copy that a restructure or a copy edits.
// CREATE TABLE and ALTER TABLE fill them; creating, copying and
// restructuring a table consume them (through def_conversions.h).
//
// Names compare upper-cased with the locale's upper-casing, as the engine's
// own definitions compare them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/core/meta/meta_defs.h"

namespace vrd {

namespace data {
class TDataSet;
}
class TVRDVariant;

class TVRDAdvFieldDef {
public:
    TVRDAdvFieldDef();
    ~TVRDAdvFieldDef();
    TVRDAdvFieldDef(const TVRDAdvFieldDef&) = delete;
    TVRDAdvFieldDef& operator=(const TVRDAdvFieldDef&) = delete;

    std::string Name;
    int32_t FieldId = -1;  // the engine field's object id; -1 for a field the table has not yet
    vrd::DataType DataType = vrd::DataType::None;
    bool Required = false;
    int32_t Size = 0;  // of string and byte-array types; 0 for the others
    // Owned and never null; a null value when there is none.
    std::unique_ptr<TVRDVariant> DefaultValue;
    std::unique_ptr<TVRDVariant> MinValue;
    std::unique_ptr<TVRDVariant> MaxValue;
    int64_t AutoincIncrement = 1;
    int64_t AutoincInitialValue = 0;
    int64_t AutoincMinValue = 0;
    int64_t AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;
    uint8_t BlobCompressionAlgorithm = 0;  // 0 none, 1 zlib, 2 bzip2, 3 PPM
    uint8_t BlobCompressionMode = 0;       // level 1 to 9 with an algorithm
    int32_t BlobBlockSize = kDefaultBlobBlockSize;

    // Copies every member; the three values into this definition's own.
    void Assign(const TVRDAdvFieldDef& other);
};

class TVRDAdvFieldDefs {
public:
    TVRDAdvFieldDefs() = default;
    TVRDAdvFieldDefs(const TVRDAdvFieldDefs&) = delete;
    TVRDAdvFieldDefs& operator=(const TVRDAdvFieldDefs&) = delete;

    // A new definition with the defaults, appended.
    TVRDAdvFieldDef* Add();
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TVRDAdvFieldDef* Items(int32_t i) const { return items_.at(static_cast<size_t>(i)).get(); }
    // The first definition of that name, or null.
    TVRDAdvFieldDef* Find(std::string_view name) const;
    // Frees the first definition of that name; 30349 "Field '%s' not found".
    void Delete(std::string_view name);
    void Clear() { items_.clear(); }
    // Clear, then a copy of each of the other list's definitions.
    void Assign(const TVRDAdvFieldDefs& other);
    void Swap(TVRDAdvFieldDefs& other) noexcept { items_.swap(other.items_); }

private:
    std::vector<std::unique_ptr<TVRDAdvFieldDef>> items_;
};

struct TVRDAdvIndexDef {
    std::string Name;
    std::string Fields;         // column names, ";"-separated
    std::string DescFields;     // the columns sorted descending
    std::string CaseInsFields;  // the columns compared without case
    uint8_t Options = 0;        // the framework's bits: primary 1, unique 2, descending 4, case-insensitive 8
    std::string MaxIndexedSizes;  // bytes indexed per column, ";"-separated; missing or empty: 20
    bool Temporary = false;       // made by the engine for one session

    void Assign(const TVRDAdvIndexDef& other) { *this = other; }
};

class TVRDAdvIndexDefs {
public:
    explicit TVRDAdvIndexDefs(data::TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}
    TVRDAdvIndexDefs(const TVRDAdvIndexDefs&) = delete;
    TVRDAdvIndexDefs& operator=(const TVRDAdvIndexDefs&) = delete;

    // The dataset whose table the list describes (null for a free list).
    data::TDataSet* DataSet() const { return dataSet_; }

    TVRDAdvIndexDef* Add();
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TVRDAdvIndexDef* Items(int32_t i) const { return items_.at(static_cast<size_t>(i)).get(); }
    void Clear() { items_.clear(); }
    // Clear, then a copy of each of the other list's definitions; with
    // skipTemporary, those marked Temporary and those whose upper-cased name
    // contains "TEMPORARY" are left out.
    void Assign(const TVRDAdvIndexDefs& other, bool skipTemporary);

private:
    data::TDataSet* dataSet_;
    std::vector<std::unique_ptr<TVRDAdvIndexDef>> items_;
};

}  // namespace vrd
