#pragma once
// Stand-ins for the SQL layer's services that expressions call, registered
// for a test through scoped guards that put the previous registration back:
//
//   FakeAO             a relational operator over rows kept in memory, with
//                      named, typed (and optionally qualified) fields; the
//                      conditions moved into it are AND-ed in Condition
//   FakeJoin           an inner, left, right or full join of two of them
//   FakeGroupBy        a grouping operator over one of them: feeds its rows
//                      to aggregate expressions
//   FakeTableDataset   a table dataset whose tables, fields and last
//                      auto-increment values a test sets up
//   FakeSQLUnion       the statement of a subquery of the form
//                        SELECT f [, g] FROM t [WHERE f OP value]
//                        SELECT f [, g] FROM t [WHERE f OP q.g]
//                      over the tables in FakeSQLUnion::Tables(); it takes
//                      the tokens the real parser would, is correlated when
//                      q is not t (the outer query's q.g), and counts its
//                      runs and lookups
//
// ScopedScanCursorFactory (scoped_scan_cursor_factory.h), ScopedSQLUnionFactory
// and ScopedTableDatasetFactory register one factory (or none) for a scope.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/expr/expression.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/table/cursor_factory.h"
#include "tests/support/scoped_factory.h"
#include "tests/support/scoped_scan_cursor_factory.h"

namespace vrd::test {

struct FakeAOField {
    FakeAOField(std::string name, DataType type, int32_t size = 0, std::string table = {}, int32_t precision = 0)
        : Name(std::move(name)), Type(type), Size(size), Table(std::move(table)), Precision(precision) {}
    std::string Name;
    DataType Type;
    int32_t Size = 0;
    std::string Table;  // the qualifier it answers to; empty: none
    int32_t Precision = 0;
};

using FakeRow = std::vector<std::optional<std::string>>;

class FakeAO : public TVRDAO {
public:
    explicit FakeAO(std::vector<FakeAOField> fields) : fields_(std::move(fields)) {}

    // One row of values as text (converted to each field's type); nullopt
    // is null.
    void AddRow(FakeRow values) { rows_.push_back(std::move(values)); }
    void SetCurrentRow(size_t row) { current_ = row; }
    size_t RowCount() const { return rows_.size(); }
    const std::vector<FakeAOField>& Fields() const { return fields_; }

    // The conditions moved into the operator, AND-ed; nullptr when none.
    std::unique_ptr<TVRDExpression> Condition;
    // Condition as ExprTreeText gives it; "" when none.
    std::string ConditionText() const;
    void AddCondition(std::unique_ptr<TVRDExpression> condition) override;
    int32_t GetVisibleFieldNo(int32_t column) override { return column; }

    int32_t FindFields(std::string_view fieldName, std::string_view tableName, bool skipHidden, bool keepHidden,
                       std::vector<int32_t>* fieldNos, bool unhide) override;
    std::string GetFieldName(int32_t fieldNo) override { return Field(fieldNo).Name; }
    DataType GetFieldDataType(int32_t fieldNo) override { return Field(fieldNo).Type; }
    int32_t GetFieldSize(int32_t fieldNo) override { return Field(fieldNo).Size; }
    int32_t GetFieldPrecision(int32_t fieldNo) override { return Field(fieldNo).Precision; }
    void GetFieldValue(TVRDVariant& value, int32_t fieldNo) override;

private:
    // "Invalid field number - FieldNo = %d, FieldCount = %d" (99997) outside
    // the fields, as the real operators refuse it.
    const FakeAOField& Field(int32_t fieldNo) const;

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

// The result fields are the left operand's, then the right one's.
class FakeJoin : public FakeAO {
public:
    FakeJoin(FakeAO& left, FakeAO& right, TVRDJoinKind kind);
    TVRDAOKind GetKind() const override { return TVRDAOKind::Join; }
    TVRDAO* GetJoinOperand(bool right) const override { return right ? right_ : left_; }
    TVRDJoinKind GetJoinKind() const override { return kind_; }

private:
    FakeAO* left_;
    FakeAO* right_;
    TVRDJoinKind kind_;
};

// Groups all rows of its input as one group (or the rows given).
class FakeGroupBy : public FakeAO {
public:
    explicit FakeGroupBy(FakeAO& input) : FakeAO(input.Fields()), input_(&input) {}
    TVRDAOKind GetKind() const override { return TVRDAOKind::GroupBy; }
    // Binds the expressions to the input, resets their aggregates and feeds
    // them the rows (all rows when none are given).
    void Group(const std::vector<TVRDExpression*>& expressions, std::optional<std::vector<size_t>> rows = {});

private:
    FakeAO* input_;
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

struct FakeResultTable {
    std::vector<FakeAOField> Fields;
    std::vector<FakeRow> Rows;
};

class FakeResultSet : public TVRDBaseResultSet {
public:
    FakeResultSet(std::vector<FakeAOField> fields, std::vector<FakeRow> rows)
        : fields_(std::move(fields)), rows_(std::move(rows)) {}
    void First() override { current_ = 0; }
    void Next() override { ++current_; }
    bool Eof() override { return current_ >= rows_.size(); }
    int32_t GetFieldCount() override { return static_cast<int32_t>(fields_.size()); }
    int64_t GetRecordCount() override { return static_cast<int64_t>(rows_.size()); }
    std::string GetFieldName(int32_t fieldNo) override;
    void GetFieldValue(TVRDVariant& value, int32_t fieldNo) override;
    bool Locate(std::string_view fieldName, const TVRDVariant& value) override;
    bool FindFirstByCondition(std::string_view fieldName, uint8_t comparison, const TVRDVariant& value) override;

private:
    // The first row at or after from whose field satisfies op against
    // value; rows_.size() when none.
    size_t Find(std::string_view fieldName, uint8_t op, const TVRDVariant& value, size_t from);
    std::vector<FakeAOField> fields_;
    std::vector<FakeRow> rows_;
    size_t current_ = 0;
};

class FakeSQLUnion : public TVRDBaseSQLUnion {
public:
    // Parses the statement from the current token (SELECT) and leaves the
    // lexer on the first token after it; another form raises 99997.
    static std::unique_ptr<TVRDBaseSQLUnion> Create(TVRDLexer& lexer, TVRDBaseQuery* query);
    // The fixture tables by upper-case name; a run over a missing table
    // raises "Table '%s' does not exist" (99997).
    static std::map<std::string, FakeResultTable>& Tables();
    static int32_t& CreateCount();
    static int32_t& RunCount();
    static int32_t& LocateCount();

    TVRDAO* BuildOperatorTree(TVRDAO* outerAO) override;
    bool AllConditionsPlaced() override;
    void Run(TVRDBaseQuery* query, TVRDCursor* outerCursor, TVRDAO* outerAO) override;
    TVRDBaseResultSet* GetResultSet() override { return result_.get(); }

private:
    std::vector<std::string> select_;
    std::string table_;
    bool hasWhere_ = false;
    std::string whereField_;
    uint8_t whereOp_ = 0;
    std::optional<std::string> whereValue_;  // a literal; none for q.g
    std::string outerTable_;
    std::string outerField_;
    TVRDAO* outerAO_ = nullptr;
    std::unique_ptr<FakeAO> tree_;
    std::unique_ptr<FakeResultSet> result_;
};

using ScopedSQLUnionFactory = ScopedFactory<TVRDSQLUnionFactory, &RegisterSQLUnionFactory>;
using ScopedTableDatasetFactory = ScopedFactory<TVRDTableDatasetFactory, &RegisterTableDatasetFactory>;

}  // namespace vrd::test
