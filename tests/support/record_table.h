#pragma once
// Records for record-key tests: a table of fields over a stub record
// manager, helpers to fill record buffers, and index definitions made from a
// list of columns.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/meta/meta_defs.h"
#include "engine/core/table/field_manager.h"
#include "tests/support/stub_table.h"
#include "tests/support/table_fixture.h"

namespace vrd::test {

struct ColumnSpec {
    std::string Field;
    int32_t MaxIndexedSize = kDefaultMaxIndexedSize;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// An index definition named "IDX" over the columns.
std::unique_ptr<TVRDIndexDef> MakeIndex(const std::vector<ColumnSpec>& columns);

// A table of records in a stub record manager, with a field manager holding
// its field definitions.
class RecordTable {
public:
    explicit RecordTable(const std::vector<FieldSpec>& fields);

    // Every field null, as a cursor's fresh record.
    std::vector<uint8_t> NewRecord() const;
    void SetText(std::vector<uint8_t>& record, const std::string& field, const std::string& text) const;
    void SetWide(std::vector<uint8_t>& record, const std::string& field, const std::u16string& text) const;
    template <typename T>
    void SetNumber(std::vector<uint8_t>& record, const std::string& field, T value) const {
        std::memcpy(record.data() + Field(field).MemoryOffset, &value, sizeof value);
        SetFieldNull(record.data(), Defs().IndexOf(field), false);
    }
    void SetNull(std::vector<uint8_t>& record, const std::string& field) const;

    // Stores a new record and returns its id.
    TVRDRecordId Store(const std::vector<uint8_t>& record);

    const TVRDFieldDefs& Defs() const { return fieldManager_.GetFieldDefs(); }
    const TVRDFieldDef& Field(const std::string& name) const { return *Defs().FindFieldDef(name); }
    TVRDBaseFieldManager& FieldManager() { return fieldManager_; }
    int32_t RecordSize() const { return recordSize_; }

    std::unique_ptr<StubRecordManager> records;
    std::unique_ptr<StubTableData> table;

private:
    TVRDBaseFieldManager fieldManager_{nullptr};
    int32_t recordSize_ = 0;
};

}  // namespace vrd::test
