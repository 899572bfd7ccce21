/*
 * Lets the expression engine use a table dataset through the core's TVRDBaseTable interface. The
 * calls are forwarded to one privately owned TVRDTable, so the names and modes set first apply to
 * the later Open and to the values read from it.
 */
#include "engine/sql/dataset/table_service.h"

#include "engine/sql/dataset/table.h"

namespace vrd {

namespace {

class TableDatasetService final : public TVRDBaseTable {
public:
    void SetSessionName(std::string_view name) override { table_.SetSessionName(name); }
    void SetDatabaseName(std::string_view name) override { table_.SetDatabaseName(name); }
    void SetTableName(std::string_view name) override { table_.SetTableName(name); }
    void SetInMemory(bool inMemory) override { table_.SetInMemory(inMemory); }
    void SetReadOnly(bool readOnly) override { table_.SetReadOnly(readOnly); }
    void Open() override { table_.Open(); }
    void Close() override { table_.Close(); }
    DataType FindFieldDataType(std::string_view fieldName) override {
        // Answers from the table's advanced definitions; a name not found there gives
        // DataType::None instead of an error.
        const TVRDAdvFieldDef* def = table_.AdvFieldDefs().Find(fieldName);
        return def != nullptr ? def->DataType : DataType::None;
    }
    int64_t GetLastAutoincValue(std::string_view fieldName) override { return table_.GetLastAutoincValue(fieldName); }

private:
    // Has no owner component, so its lifetime is that of this wrapper.
    TVRDTable table_{nullptr};
};

}  // namespace

std::unique_ptr<TVRDBaseTable> MakeTableDataset() {
    return std::make_unique<TableDatasetService>();
}

}  // namespace vrd
