#pragma once
// Stand-ins for the SQL layer's services that expressions call, registered
// for a test through scoped guards that put the previous registration back:
//
//   FakeAO             a relational operator over rows kept in memory, with
//                      named, typed (and optionally qualified) fields
//   FakeTableDataset   a table dataset whose tables, fields and last
//                      auto-increment values a test sets up
//   FakeSQLUnion       a statement that "parses" a subquery by passing its
//                      tokens up to the parenthesis that closes it
//
// ScopedScanCursorFactory, ScopedSQLUnionFactory and
// ScopedTableDatasetFactory register one factory (or none) for a scope.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/expr/sql_services.h"
#include "engine/core/table/cursor_factory.h"

namespace vrd::test {

struct FakeAOField {
    std::string Name;
    DataType Type;
    int32_t Size = 0;
    std::string Table;  // the qualifier it answers to; empty: none
    int32_t Precision = 0;
};

class FakeAO : public TVRDAO {
public:
    explicit FakeAO(std::vector<FakeAOField> fields) : fields_(std::move(fields)) {}

    // One row of values as text (converted to each field's type); nullopt
    // is null.
    void AddRow(std::vector<std::optional<std::string>> values) { rows_.push_back(std::move(values)); }
    void SetCurrentRow(size_t row) { current_ = row; }

    int32_t FindFields(std::string_view fieldName, std::string_view tableName, bool skipHidden, bool keepHidden,
                       std::vector<int32_t>* fieldNos, bool unhide) override;
    std::string GetFieldName(int32_t fieldNo) override { return fields_.at(static_cast<size_t>(fieldNo)).Name; }
    DataType GetFieldDataType(int32_t fieldNo) override { return fields_.at(static_cast<size_t>(fieldNo)).Type; }
    int32_t GetFieldSize(int32_t fieldNo) override { return fields_.at(static_cast<size_t>(fieldNo)).Size; }
    int32_t GetFieldPrecision(int32_t fieldNo) override {
        return fields_.at(static_cast<size_t>(fieldNo)).Precision;
    }
    void GetFieldValue(TVRDVariant& value, int32_t fieldNo) override;

private:
    std::vector<FakeAOField> fields_;
    std::vector<std::vector<std::optional<std::string>>> rows_;
    size_t current_ = 0;
};

struct FakeTable {
    std::map<std::string, DataType> Fields;  // by upper-case name
    int64_t LastAutoinc = 0;
};

// What the last opened dataset was asked for.
struct FakeTableOpen {
    std::string SessionName;
    std::string DatabaseName;
    std::string TableName;
    bool InMemory = false;
    bool ReadOnly = false;
};

class FakeTableDataset : public TVRDBaseTable {
public:
    // The tables every dataset made by the factory sees, by upper-case name.
    static std::map<std::string, FakeTable>& Tables();
    static FakeTableOpen& LastOpen();
    static int32_t& OpenCount();
    static std::unique_ptr<TVRDBaseTable> Create() { return std::make_unique<FakeTableDataset>(); }

    void SetSessionName(std::string_view name) override { open_.SessionName = name; }
    void SetDatabaseName(std::string_view name) override { open_.DatabaseName = name; }
    void SetTableName(std::string_view name) override { open_.TableName = name; }
    void SetInMemory(bool inMemory) override { open_.InMemory = inMemory; }
    void SetReadOnly(bool readOnly) override { open_.ReadOnly = readOnly; }
    // Raises "Table '%s' does not exist" (99997) for an unknown table.
    void Open() override;
    void Close() override;
    DataType FindFieldDataType(std::string_view fieldName) override;
    int64_t GetLastAutoincValue(std::string_view fieldName) override;

private:
    FakeTableOpen open_;
    FakeTable* table_ = nullptr;
};

class FakeSQLUnion : public TVRDBaseSQLUnion {
public:
    // Passes the tokens from the current one (SELECT) up to the ")" that
    // closes the parenthesis the SELECT stands in, or to the end.
    static std::unique_ptr<TVRDBaseSQLUnion> Create(TVRDLexer& lexer, TVRDBaseQuery* query);
    static int32_t& CreateCount();
};

template <typename Factory, Factory (*Register)(Factory)>
class ScopedFactory {
public:
    explicit ScopedFactory(Factory factory) : previous_(Register(factory)) {}
    ~ScopedFactory() { Register(previous_); }
    ScopedFactory(const ScopedFactory&) = delete;
    ScopedFactory& operator=(const ScopedFactory&) = delete;

private:
    Factory previous_;
};

using ScopedScanCursorFactory = ScopedFactory<TVRDScanCursorFactory, &RegisterScanCursorFactory>;
using ScopedSQLUnionFactory = ScopedFactory<TVRDSQLUnionFactory, &RegisterSQLUnionFactory>;
using ScopedTableDatasetFactory = ScopedFactory<TVRDTableDatasetFactory, &RegisterTableDatasetFactory>;

}  // namespace vrd::test
