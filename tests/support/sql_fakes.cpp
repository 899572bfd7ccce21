/*
 * Stands in for the engine's relational operators, table dataset and subquery statement with rows
 * held in memory as optional texts. A test fills the static Tables() maps under upper-case names,
 * since lookups upper-case the name they are given. A subquery is parsed by Create, shows its
 * columns through BuildOperatorTree, reports through AllConditionsPlaced whether its outer field
 * can be resolved, and Run filters the rows into a FakeResultSet. Tables and counters are
 * function-local statics, so they carry over from one test to the next unless changed through the
 * returned references.
 */
#include "tests/support/sql_fakes.h"

#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expr_text.h"
#include "engine/core/sqltext/lexer.h"
#include "engine/core/table/cursor.h"
#include "engine/core/values/variant.h"
#include "platform/rtl/collation.h"

namespace vrd::test {

// ---------------------------------------------------------------- relational operator

int32_t FakeAO::FindFields(std::string_view fieldName, std::string_view tableName, bool, bool,
                           std::vector<int32_t>* fieldNos, bool) {
    // "*" matches every field name and an empty table name matches every table. The result counts
    // all matches, so 2 for a plain name means it is ambiguous; the indexes are appended to
    // fieldNos, which is not emptied first.
    const std::string name = rtl::AnsiUpperCase(fieldName);
    const std::string table = rtl::AnsiUpperCase(tableName);
    int32_t count = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const bool nameMatches = name == "*" || rtl::AnsiUpperCase(fields_[i].Name) == name;
        const bool tableMatches = table.empty() || rtl::AnsiUpperCase(fields_[i].Table) == table;
        if (!nameMatches || !tableMatches) continue;
        ++count;
        if (fieldNos != nullptr) fieldNos->push_back(static_cast<int32_t>(i));
    }
    return count;
}

namespace {

// Clearing first gives the value the field's base type and drops what an earlier row left there,
// so a missing text doesn't keep the old value.
void ReadValue(TVRDVariant& value, DataType type, const std::optional<std::string>& text) {
    value.Clear(DataTypeToBaseType(type));
    if (text) value.SetAsString(*text);
}

// Field fieldNo of fields, or the real operators' refusal.
const FakeAOField& CheckedField(const std::vector<FakeAOField>& fields, int32_t fieldNo) {
    // With 3 fields, 0 to 2 pass, while -1 and 3 throw.
    if (fieldNo < 0 || static_cast<size_t>(fieldNo) >= fields.size()) {
        throw EVRDException(99997, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {fieldNo, static_cast<int32_t>(fields.size())});
    }
    return fields[static_cast<size_t>(fieldNo)];
}

// Row row, or "no current row".
const FakeRow& CheckedRow(const std::vector<FakeRow>& rows, size_t row) {
    // An empty row list throws here too, since even row 0 is past its end.
    if (row >= rows.size()) throw EVRDException(99997, "No current row");
    return rows[row];
}

}  // namespace

const FakeAOField& FakeAO::Field(int32_t fieldNo) const { return CheckedField(fields_, fieldNo); }

// The row is read with at(), so a row with fewer cells than the operator has fields throws instead
// of reading past its end.
void FakeAO::GetFieldValue(TVRDVariant& value, int32_t fieldNo) {
    ReadValue(value, Field(fieldNo).Type, CheckedRow(rows_, current_).at(static_cast<size_t>(fieldNo)));
}

std::string FakeAO::ConditionText() const { return Condition ? ExprTreeText(Condition->Root.get()) : ""; }

// The first condition is taken over as it is; later ones are merged into it and their own object
// is destroyed on return, so a caller must not keep a pointer to what it passed.
void FakeAO::AddCondition(std::unique_ptr<TVRDExpression> condition) {
    if (!Condition)
        Condition = std::move(condition);
    else
        Condition->MergeWithAnd(*condition);
}

namespace {

std::vector<FakeAOField> Concat(const std::vector<FakeAOField>& a, const std::vector<FakeAOField>& b) {
    std::vector<FakeAOField> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

}  // namespace

// Right-hand fields are numbered after the left-hand ones: with 2 fields on the left, field 0 of
// the right is field 2 of the join. Both inputs are held by pointer and must outlive the join.
FakeJoin::FakeJoin(FakeAO& left, FakeAO& right, TVRDJoinKind kind)
    : FakeAO(Concat(left.Fields(), right.Fields())), left_(&left), right_(&right), kind_(kind) {}

// No rows argument means every input row; an empty list means none, which leaves the aggregates
// just initialized. Each expression is bound to the input before its aggregates are set up.
void FakeGroupBy::Group(const std::vector<TVRDExpression*>& expressions, std::optional<std::vector<size_t>> rows) {
    if (!rows) {
        rows.emplace();
        for (size_t i = 0; i < input_->RowCount(); ++i) rows->push_back(i);
    }
    for (TVRDExpression* e : expressions) {
        e->AssignAO(input_, nullptr, nullptr);
        e->InitAggregates();
    }
    // The input's current row is moved for the expressions to read, and it stays on the last row
    // visited afterwards.
    for (size_t row : *rows) {
        input_->SetCurrentRow(row);
        for (TVRDExpression* e : expressions) e->AccumulateAggregates();
    }
}

// ---------------------------------------------------------------- table dataset

std::map<std::string, FakeTable>& FakeTableDataset::Tables() {
    static std::map<std::string, FakeTable> tables;
    return tables;
}

FakeTableOpen& FakeTableDataset::LastOpen() {
    static FakeTableOpen last;
    return last;
}

int32_t& FakeTableDataset::OpenCount() {
    static int32_t count = 0;
    return count;
}

// An unknown table throws before the last-open record or the count changes. table_ points into the
// static map, so the entry must not be erased while the dataset is open.
void FakeTableDataset::Open() {
    auto it = Tables().find(rtl::AnsiUpperCase(open_.TableName));
    if (it == Tables().end()) throw EVRDException(99997, "Table '%s' does not exist", {open_.TableName});
    table_ = &it->second;
    LastOpen() = open_;
    ++OpenCount();
}

// The count drops only if a table is held, so a second Close changes nothing.
void FakeTableDataset::Close() {
    if (table_ != nullptr) --OpenCount();
    table_ = nullptr;
}

// A closed dataset and an unknown field both answer None instead of throwing.
DataType FakeTableDataset::FindFieldDataType(std::string_view fieldName) {
    if (table_ == nullptr) return DataType::None;
    auto it = table_->Fields.find(rtl::AnsiUpperCase(fieldName));
    return it == table_->Fields.end() ? DataType::None : it->second;
}

// The field name is ignored: a table has one last value, and a closed dataset answers 0.
int64_t FakeTableDataset::GetLastAutoincValue(std::string_view) { return table_ != nullptr ? table_->LastAutoinc : 0; }

// ---------------------------------------------------------------- subquery statement

namespace {

[[noreturn]] void CannotParse(const TToken& token) {
    throw EVRDException(99997, "The fake statement cannot parse '%s'", {token.Text});
}

bool IsName(const TToken& token) {
    return token.TokenType == tktString || token.TokenType == tktBracketedString;
}

// Only the token is upper-cased, so word must be given in upper case.
bool IsWord(const TToken& token, const char* word) { return rtl::AnsiUpperCase(token.Text) == word; }

// The position in names is the operator code handed to Holds, so the order matters: ">=" gives 5.
// 0 means the text is no operator.
uint8_t OperatorOf(const std::string& text) {
    static const char* const names[] = {"", "=", "<>", ">", "<", ">=", "<="};
    for (uint8_t op = 1; op <= 6; ++op)
        if (text == names[op]) return op;
    return 0;
}

// Compares in raw mode: a null never satisfies an operator.
bool Satisfies(const TVRDVariant& left, uint8_t op, const TVRDVariant& right) {
    return TVRDExprNodeComparison::Holds(op, left.Compare(right, true, false, false), true);
}

// The first match without regard to case wins. A miss throws, so callers use the index unchecked.
int32_t FieldIndex(const std::vector<FakeAOField>& fields, std::string_view name) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (rtl::AnsiUpperCase(fields[i].Name) == rtl::AnsiUpperCase(name)) return static_cast<int32_t>(i);
    throw EVRDException(99997, "Field '%s' not found", {std::string(name)});
}

}  // namespace

std::string FakeResultSet::GetFieldName(int32_t fieldNo) { return CheckedField(fields_, fieldNo).Name; }

void FakeResultSet::GetFieldValue(TVRDVariant& value, int32_t fieldNo) {
    ReadValue(value, CheckedField(fields_, fieldNo).Type,
              CheckedRow(rows_, current_).at(static_cast<size_t>(fieldNo)));
}

// The search includes row from and returns the row count when nothing matches. The field stands
// left of the operator: ">" with 5 finds the first row whose field is above 5.
size_t FakeResultSet::Find(std::string_view fieldName, uint8_t op, const TVRDVariant& value, size_t from) {
    const int32_t field = FieldIndex(fields_, fieldName);
    TVRDVariant v;
    for (size_t row = from; row < rows_.size(); ++row) {
        ReadValue(v, fields_[static_cast<size_t>(field)].Type, rows_[row][static_cast<size_t>(field)]);
        if (Satisfies(v, op, value)) return row;
    }
    return rows_.size();
}

// The attempt is counted even if it fails, and a failed one leaves the current row where it was.
bool FakeResultSet::Locate(std::string_view fieldName, const TVRDVariant& value) {
    ++FakeSQLUnion::LocateCount();
    const size_t row = Find(fieldName, kOpEqual, value, 0);
    if (row == rows_.size()) return false;
    current_ = row;
    return true;
}

// Unlike Locate, this neither moves the current row nor counts.
bool FakeResultSet::FindFirstByCondition(std::string_view fieldName, uint8_t comparison, const TVRDVariant& value) {
    return Find(fieldName, comparison, value, 0) != rows_.size();
}

std::map<std::string, FakeResultTable>& FakeSQLUnion::Tables() {
    static std::map<std::string, FakeResultTable> tables;
    return tables;
}

int32_t& FakeSQLUnion::CreateCount() {
    static int32_t count = 0;
    return count;
}

int32_t& FakeSQLUnion::RunCount() {
    static int32_t count = 0;
    return count;
}

int32_t& FakeSQLUnion::LocateCount() {
    static int32_t count = 0;
    return count;
}

// Accepts SELECT name, ... FROM name, optionally followed by WHERE name operator and then a
// literal or table.field. The lexer must stand on SELECT at entry and is left on the first token
// after the statement, for the caller to judge. Only a statement parsed to its end is counted.
std::unique_ptr<TVRDBaseSQLUnion> FakeSQLUnion::Create(TVRDLexer& lexer, TVRDBaseQuery*) {
    auto statement = std::make_unique<FakeSQLUnion>();
    TToken token;
    lexer.GetCurrentToken(token);
    if (!IsWord(token, "SELECT")) CannotParse(token);
    for (;;) {
        lexer.GetNextToken(token);
        if (!IsName(token)) CannotParse(token);
        statement->select_.push_back(token.Text);
        lexer.GetNextToken(token);
        // The token that ends the list is kept, as it is the one checked for FROM next.
        if (token.TokenType != tktComma) break;
    }
    if (!IsWord(token, "FROM")) CannotParse(token);
    lexer.GetNextToken(token);
    if (!IsName(token)) CannotParse(token);
    statement->table_ = token.Text;
    lexer.GetNextToken(token);
    if (IsWord(token, "WHERE")) {
        statement->hasWhere_ = true;
        lexer.GetNextToken(token);
        if (!IsName(token)) CannotParse(token);
        statement->whereField_ = token.Text;
        lexer.GetNextToken(token);
        statement->whereOp_ = OperatorOf(token.Text);
        if (statement->whereOp_ == 0) CannotParse(token);
        lexer.GetNextToken(token);
        // A literal fills whereValue_, while a field reference leaves it unset; the later steps
        // tell the two forms apart by that. The reference needs its table name, so "WHERE A = B"
        // is refused at the token after B.
        if (token.TokenType == tktInt || token.TokenType == tktFloat || token.TokenType == tktQuotedString) {
            statement->whereValue_ = token.Text;
        } else if (IsName(token)) {
            statement->outerTable_ = token.Text;
            lexer.GetNextToken(token);
            if (token.TokenType != tktDot) CannotParse(token);
            lexer.GetNextToken(token);
            if (!IsName(token)) CannotParse(token);
            statement->outerField_ = token.Text;
        } else {
            CannotParse(token);
        }
        lexer.GetNextToken(token);
    }
    ++CreateCount();
    return statement;
}

// Remembers the outer operator for AllConditionsPlaced, so this must run first. An unknown table
// gives a tree without fields here and throws only in Run. The statement owns the tree, and
// building again destroys the previous one.
TVRDAO* FakeSQLUnion::BuildOperatorTree(TVRDAO* outerAO) {
    outerAO_ = outerAO;
    auto it = Tables().find(rtl::AnsiUpperCase(table_));
    std::vector<FakeAOField> fields;
    if (it != Tables().end()) {
        for (const std::string& name : select_)
            fields.push_back(it->second.Fields.at(static_cast<size_t>(FieldIndex(it->second.Fields, name))));
    }
    tree_ = std::make_unique<FakeAO>(fields);
    return tree_.get();
}

// Only a comparison with another table's field depends on the outer operator. That field must
// match exactly once there: no match or two matches give false.
bool FakeSQLUnion::AllConditionsPlaced() {
    const bool correlated = hasWhere_ && !whereValue_ && rtl::AnsiUpperCase(outerTable_) != rtl::AnsiUpperCase(table_);
    if (!correlated) return true;
    return outerAO_ != nullptr && outerAO_->FindFields(outerField_, outerTable_, false, false, nullptr, false) == 1;
}

// The table is looked up at each run, so rows changed between runs are seen. The right-hand side
// is settled once before the scan, except when it is a field of the same row.
void FakeSQLUnion::Run(TVRDBaseQuery*, TVRDCursor* outerCursor, TVRDAO* outerAO) {
    ++RunCount();
    auto it = Tables().find(rtl::AnsiUpperCase(table_));
    if (it == Tables().end()) throw EVRDException(99997, "Table '%s' does not exist", {table_});
    const FakeResultTable& table = it->second;
    TVRDVariant right;
    // -1 means no condition, -2 a comparison within the row, and 0 or more the field compared with
    // right.
    int32_t whereField = -1;
    if (hasWhere_) {
        whereField = FieldIndex(table.Fields, whereField_);
        if (whereValue_) {
            ReadValue(right, table.Fields[static_cast<size_t>(whereField)].Type, whereValue_);
        } else if (rtl::AnsiUpperCase(outerTable_) == rtl::AnsiUpperCase(table_)) {
            whereField = -2;  // a field of the same row: compared per row below
        } else if (outerCursor != nullptr && outerCursor->FieldDefs.IndexOf(outerField_) >= 0) {
            // The cursor is tried before the outer operator and is searched by field name alone,
            // without the table name.
            outerCursor->GetFieldValue(right, outerCursor->FieldDefs.IndexOf(outerField_), true);
        } else {
            std::vector<int32_t> found;
            if (outerAO == nullptr || outerAO->FindFields(outerField_, outerTable_, false, false, &found, false) != 1)
                throw EVRDException(99997, "Field '%s' not found", {outerTable_ + "." + outerField_});
            outerAO->GetFieldValue(right, found.front());
        }
    }
    // Columns are resolved before the scan, so an unknown one throws even if no row would match.
    std::vector<int32_t> columns;
    std::vector<FakeAOField> fields;
    for (const std::string& name : select_) {
        columns.push_back(FieldIndex(table.Fields, name));
        fields.push_back(table.Fields[static_cast<size_t>(columns.back())]);
    }
    std::vector<FakeRow> rows;
    TVRDVariant left;
    for (const FakeRow& row : table.Rows) {
        // For "SELECT NAME FROM T WHERE ID > 1" and integer IDs 1, 2 and null, only the row with 2
        // passes, and just its NAME is copied.
        if (whereField >= 0) {
            ReadValue(left, table.Fields[static_cast<size_t>(whereField)].Type, row[static_cast<size_t>(whereField)]);
            if (!Satisfies(left, whereOp_, right)) continue;
        } else if (whereField == -2) {
            const int32_t other = FieldIndex(table.Fields, outerField_);
            const int32_t mine = FieldIndex(table.Fields, whereField_);
            ReadValue(left, table.Fields[static_cast<size_t>(mine)].Type, row[static_cast<size_t>(mine)]);
            ReadValue(right, table.Fields[static_cast<size_t>(other)].Type, row[static_cast<size_t>(other)]);
            if (!Satisfies(left, whereOp_, right)) continue;
        }
        FakeRow out;
        // Cells follow the select list, not the table: "B, A" puts B first.
        for (int32_t c : columns) out.push_back(row[static_cast<size_t>(c)]);
        rows.push_back(std::move(out));
    }
    // Replaces the result of an earlier run, so pointers to that one end here.
    result_ = std::make_unique<FakeResultSet>(std::move(fields), std::move(rows));
}

}  // namespace vrd::test
