/*
 * Builds index definitions and raw record buffers for tests, on top of a stub record manager. The
 * constructor adds the fields first, because the memory record size they produce is what sizes the
 * stub manager, the stub table and the buffers from NewRecord. The setters write straight into
 * such a buffer at the field's memory offset and keep its null flag in step, and Store hands the
 * buffer to the stub manager.
 */
#include "tests/support/record_table.h"

namespace vrd::test {

std::unique_ptr<TVRDIndexDef> MakeIndex(const std::vector<ColumnSpec>& columns) {
    auto def = std::make_unique<TVRDIndexDef>();
    def->SetName("IDX");
    def->SetColumnCount(static_cast<int32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
        TVRDIndexColumn& c = *def->GetColumn(static_cast<int32_t>(i));
        c.SetFieldName(columns[i].Field);
        c.MaxIndexedSize = columns[i].MaxIndexedSize;
        c.Descending = columns[i].Descending;
        c.CaseInsensitive = columns[i].CaseInsensitive;
    }
    return def;
}

RecordTable::RecordTable(const std::vector<FieldSpec>& fields) {
    AddFields(fieldManager_.GetFieldDefs(), fields);
    recordSize_ = fieldManager_.GetFieldDefs().GetMemoryRecordSize();
    records = std::make_unique<StubRecordManager>(recordSize_);
    table = std::make_unique<StubTableData>(records.get(), &fieldManager_, recordSize_);
}

std::vector<uint8_t> RecordTable::NewRecord() const {
    std::vector<uint8_t> record(static_cast<size_t>(recordSize_), 0);
    // Zeroed bytes alone are not relied on to mean null, so the flag of each field is set as well.
    for (int32_t i = 0; i < Defs().GetCount(); ++i) SetFieldNull(record.data(), i, true);
    return record;
}

void RecordTable::SetText(std::vector<uint8_t>& record, const std::string& field, const std::string& text) const {
    const TVRDFieldDef& def = Field(field);
    // Clearing the whole field first leaves no tail of an earlier text: "AB" over "WXYZ" becomes
    // "AB" and zeros. The text must fit in MemorySize.
    std::memset(record.data() + def.MemoryOffset, 0, static_cast<size_t>(def.MemorySize));
    std::memcpy(record.data() + def.MemoryOffset, text.data(), text.size());
    SetFieldNull(record.data(), Defs().IndexOf(field), false);
}

void RecordTable::SetWide(std::vector<uint8_t>& record, const std::string& field, const std::u16string& text) const {
    const TVRDFieldDef& def = Field(field);
    std::memset(record.data() + def.MemoryOffset, 0, static_cast<size_t>(def.MemorySize));
    std::memcpy(record.data() + def.MemoryOffset, text.data(), 2 * text.size());
    SetFieldNull(record.data(), Defs().IndexOf(field), false);
}

void RecordTable::SetNull(std::vector<uint8_t>& record, const std::string& field) const {
    SetFieldNull(record.data(), Defs().IndexOf(field), true);
}

TVRDRecordId RecordTable::Store(const std::vector<uint8_t>& record) {
    TVRDRecordId id;
    records->InsertRecord(0, record.data(), id);
    return id;
}

}  // namespace vrd::test
