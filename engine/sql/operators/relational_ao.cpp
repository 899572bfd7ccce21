// The relational operator base: columns, the select list, name lookup,
// column values, DISTINCT and ORDER BY settings, table locks and the row
// path. Materialising into result tables is in result_table.cpp.

#include "engine/sql/operators/relational_ao.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/core/base/exception.h"
#include "engine/core/base/unique_name.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/select_list.h"
#include "engine/core/values/value_convert.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "platform/rtl/collation.h"

namespace vrd {

using rtl::AnsiUpperCase;

namespace {

constexpr std::string_view kInvalidFieldNo = "Invalid field number - FieldNo = %d, FieldCount = %d";
constexpr std::string_view kHiddenField =
    "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d";

// A linear search, used mainly to keep a column from entering a result list twice; its cost grows
// with the list, so it suits lists of column numbers.
bool Holds(const std::vector<int32_t>& list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Names are compared this way for every column a name is looked up among.
bool SameName(std::string_view a, std::string_view b) { return rtl::AnsiSameUpperCase(a, b); }

// Compares exactly, case included, unlike SameName. That works for ParseOrderLists because both
// sides of the comparison come out of ParseFieldNameList.
bool ListHolds(const TStringList& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// The special members are defaulted here, where expression.h is included, so that the owned
// Expression has a complete type when a link is destroyed or moved.
TVRDFieldLink::TVRDFieldLink() = default;
TVRDFieldLink::~TVRDFieldLink() = default;
TVRDFieldLink::TVRDFieldLink(TVRDFieldLink&&) noexcept = default;
TVRDFieldLink& TVRDFieldLink::operator=(TVRDFieldLink&&) noexcept = default;

// Copies what describes the values and nothing else: name, display name, source, Hidden and
// Expression stay as they were, so a column can take its input's type and keep its own identity.
void TVRDFieldLink::TakeTypeOf(const TVRDFieldLink& other) {
    DataType = other.DataType;
    Size = other.Size;
    Precision = other.Precision;
    BlobCompressionAlgorithm = other.BlobCompressionAlgorithm;
    BlobCompressionMode = other.BlobCompressionMode;
    BlobBlockSize = other.BlobBlockSize;
}

namespace {

// Makes names unique against the names taken so far (case ignored). The
// clashes of a name always extend it the same way (X_1, X_12, X_123), and
// taken names stay taken: the namer remembers how far each name's chain got,
// so that many columns of one name cost no more than one each.
class UniqueNamer {
public:
    // Names are kept in upper case, so a later Make meets them whatever their case.
    void Take(const std::string& name) { taken_.insert(AnsiUpperCase(name)); }
    // Returns a free name but does not take it; the caller calls Take once the name is in use.
    // With X and X_1 taken, Make("X") tries X, then X_1 (first clash, tail "_1"), then X_12
    // (second clash, tail "2") and returns X_12. The letters keep the case they came in; only the
    // comparison is in upper case.
    std::string Make(const std::string& name) {
        const std::string base = AnsiUpperCase(name);
        Chain& chain = chains_[base];
        // With no clash so far the suffix is empty and the first key tried is the name itself;
        // after earlier clashes the search goes on from the last suffix reached.
        std::string key = base + chain.suffix;
        while (taken_.count(key) != 0) {
            ++chain.clashes;
            const std::string tail = chain.clashes == 1 ? std::string("_1") : std::to_string(chain.clashes);
            chain.suffix += tail;
            key += tail;
        }
        std::string unique = name + chain.suffix;
        if (unique.size() <= static_cast<size_t>(kMaxShortNameLength)) return unique;
        // A name longer than a field name can be (a join of a hundred
        // tables sharing a column) would be cut and meet another: past
        // that length the clashes count in one number instead, the first
        // free one (X_2, X_3, ...), the name cut to leave room for it.
        while (true) {
            // The count stays with the chain, so the next long clash of this name starts after the
            // last number tried. A tail such as "_12" leaves kMaxShortNameLength - 3 characters
            // for the name, and the result is never longer than the limit.
            const std::string tail = "_" + std::to_string(++chain.counted);
            unique = name.substr(0, static_cast<size_t>(kMaxShortNameLength) - tail.size()) + tail;
            if (taken_.count(AnsiUpperCase(unique)) == 0) return unique;
        }
    }

private:
    // The state of one upper-case name: suffix is the whole tail built up by clashes, while
    // counted numbers only the names that had to be cut.
    struct Chain {
        int32_t clashes = 0;
        std::string suffix;
        int32_t counted = 0;
    };
    std::unordered_set<std::string> taken_;
    std::unordered_map<std::string, Chain> chains_;
};

}  // namespace

int64_t IntegerValueOf(const TVRDVariant& value) {
    // Integer types are read straight from their stored bytes; the conversion below is for the
    // others and works on a copy, so the caller's value keeps its type.
    if (IsIntegerBaseType(value.BaseType())) return ReadStoredInteger(value.Data(), value.BaseType());
    TVRDVariant copy;
    copy.Assign(value, true);
    copy.ConvertTo(BaseType::LargeInt);
    return copy.GetAsLargeInt();
}

// Builds its set of names anew on each call. To name many columns in turn, one UniqueNamer kept
// over the loop is the cheaper way, as in MakeUniqueFieldNames.
std::string MakeUniqueName(const std::string& name, const std::vector<std::string>& earlier) {
    UniqueNamer namer;
    for (const std::string& e : earlier) namer.Take(e);
    return namer.Make(name);
}

// ---------------------------------------------------------------- life

TVRDRelationalAO::TVRDRelationalAO(std::unique_ptr<TVRDRelationalAO> left, std::unique_ptr<TVRDRelationalAO> right,
                                   std::string alias, std::string tableName)
    : TableName(std::move(tableName)),
      TableAlias(std::move(alias)),
      DataSet(std::make_unique<TVRDTable>(nullptr)),
      Left(std::move(left)),
      Right(std::move(right)) {
    // Reads the members, not the parameters, which have been moved from by now. When both inputs
    // have a session name the right one's stays, as it is set last; temporary files are disabled
    // here as soon as one input disables them.
    for (TVRDRelationalAO* input : {Left.get(), Right.get()}) {
        if (input == nullptr) continue;
        if (input->DataSet != nullptr && !input->DataSet->SessionName().empty())
            DataSet->SetSessionName(input->DataSet->SessionName());
        DisableTempFiles = DisableTempFiles || input->DisableTempFiles;
    }
}

TVRDRelationalAO::TVRDRelationalAO(std::unique_ptr<TVRDTable> dataSet, std::string alias, std::string tableName)
    : TableName(std::move(tableName)), TableAlias(std::move(alias)), DataSet(std::move(dataSet)) {}

TVRDRelationalAO::~TVRDRelationalAO() {
    // The lock is released while the dataset and its cursor still exist. An exception must not
    // leave a destructor, so a failure to unlock is dropped and the teardown goes on.
    if (IsTableLeaf && TablesLocked) {
        try {
            ReleaseTableLock();
        } catch (...) {
        }
    }
    // Column expressions go before the dataset whose cursor they may read.
    Fields.clear();
    DropDataSet();
}

// Gives up the dataset, whatever fails on the way: if Close throws, the drop of the result table
// is skipped but the object is still released.
void TVRDRelationalAO::DropDataSet() noexcept {
    if (DataSet == nullptr) return;
    try {
        // Asked before Close, while the dataset is still open. A table leaf never counts as
        // temporary here, so closing it does not drop the table it reads.
        const bool temporary = !IsTableLeaf && DataSet->Temporary();
        DataSet->Close();
        if (temporary) DropResultTable();
    } catch (...) {
    }
    DataSet.reset();
}

// ---------------------------------------------------------------- rows

int64_t TVRDRelationalAO::InternalRecordCount() { return Materialised ? DataSet->RecordCount() : 0; }

// Materialised decides who delivers rows: the result table once it is written, before that the
// operator's own row machine. Next, Eof and RecordCount switch on the same flag, so a walk must
// not straddle the moment it changes.
void TVRDRelationalAO::First() {
    if (Materialised)
        DataSet->First();
    else
        InternalFirst();
}

void TVRDRelationalAO::Next() {
    if (Materialised)
        DataSet->Next();
    else
        InternalNext();
}

bool TVRDRelationalAO::Eof() { return Materialised ? DataSet->Eof() : InternalEof(); }

int64_t TVRDRelationalAO::RecordCount() { return Materialised ? DataSet->RecordCount() : InternalRecordCount(); }

// ---------------------------------------------------------------- conditions

void TVRDRelationalAO::AddCondition(std::unique_ptr<TVRDExpression> condition) {
    if (condition == nullptr) return;
    // The first condition is taken over as it is; each later one is joined to it by AND, so
    // conditions can only narrow the rows. A null condition changes nothing.
    if (Condition == nullptr) {
        Condition = std::move(condition);
        return;
    }
    Condition->MergeWithAnd(*condition);
}

// ---------------------------------------------------------------- column attributes

void TVRDRelationalAO::CheckFieldNo(int32_t fieldNo, int32_t code) const {
    // Valid numbers run from 0 to FieldCount() - 1: with 3 columns, 3 is refused. The code is the
    // caller's, so each getter raises its own error number with the same text.
    if (fieldNo < 0 || fieldNo >= FieldCount()) throw EVRDException(code, kInvalidFieldNo, {fieldNo, FieldCount()});
}

std::string TVRDRelationalAO::GetFieldName(int32_t fieldNo) {
    CheckFieldNo(fieldNo, 10306);
    return Fields[static_cast<size_t>(fieldNo)].Name;
}

DataType TVRDRelationalAO::GetFieldDataType(int32_t fieldNo) {
    CheckFieldNo(fieldNo, 10376);
    return Fields[static_cast<size_t>(fieldNo)].DataType;
}

int32_t TVRDRelationalAO::GetFieldSize(int32_t fieldNo) {
    CheckFieldNo(fieldNo, 10377);
    return static_cast<int32_t>(Fields[static_cast<size_t>(fieldNo)].Size);
}

int32_t TVRDRelationalAO::GetFieldPrecision(int32_t fieldNo) {
    CheckFieldNo(fieldNo, 10378);
    return static_cast<int32_t>(Fields[static_cast<size_t>(fieldNo)].Precision);
}

int32_t TVRDRelationalAO::GetVisibleFieldNo(int32_t column) {
    // Without a map the column number is its own field number and is handed back unchecked; the
    // range test belongs to whoever uses it. With the map {4, 0}, column 0 gives field 4, column 1
    // gives field 0 and column 2 raises 10306.
    if (VisibleColumns.empty()) return column;
    if (column < 0 || column >= static_cast<int32_t>(VisibleColumns.size()))
        throw EVRDException(10306, kInvalidFieldNo, {column, static_cast<int32_t>(VisibleColumns.size())});
    return VisibleColumns[static_cast<size_t>(column)];
}

std::string TVRDRelationalAO::GetVisibleFieldDisplayName(int32_t column) {
    // Without a visible-column map every column that is not hidden shows,
    // in column order (a set operation's result).
    std::vector<int32_t> shown;
    if (VisibleColumns.empty()) {
        for (int32_t i = 0; i < FieldCount(); ++i)
            if (!Fields[static_cast<size_t>(i)].Hidden) shown.push_back(i);
    }
    const std::vector<int32_t>& columns = VisibleColumns.empty() ? shown : VisibleColumns;
    // Columns count from 0 here but from 1 in the statement, hence the + 1 in the message: ORDER
    // BY 5 over three shown columns arrives as 4 and is reported as 5.
    if (column < 0 || column >= static_cast<int32_t>(columns.size()))
        throw EVRDException(20243, "Invalid field number in ORDER BY clause: %d", {column + 1});
    const TVRDFieldLink& c = Fields[static_cast<size_t>(columns[static_cast<size_t>(column)])];
    return c.DisplayName.empty() ? c.Name : c.DisplayName;
}

// Tests both names of a column before going to the next, so the lowest column number wins even if
// a later column matches by Name and this one only by DisplayName. Hidden columns are found too,
// and fieldNo is left alone when nothing matches.
bool TVRDRelationalAO::FindField(std::string_view name, int32_t& fieldNo) const {
    for (int32_t i = 0; i < FieldCount(); ++i) {
        const TVRDFieldLink& c = Fields[static_cast<size_t>(i)];
        if (SameName(c.Name, name) || SameName(c.DisplayName, name)) {
            fieldNo = i;
            return true;
        }
    }
    return false;
}

std::string TVRDRelationalAO::GetSourceFieldName(int32_t fieldNo, bool resultNames) {
    CheckFieldNo(fieldNo, 10306);
    const TVRDFieldLink& c = Fields[static_cast<size_t>(fieldNo)];
    if (c.SourceDataSet != nullptr) {
        // A column of the own result table, or one read from an input
        // dataset in its own numbering (a set operation's pair, which its
        // result table keeps under the column's name).
        if ((c.SourceDataSet == DataSet.get() && !IsTableLeaf) || ReadsDataSetNumbering()) return c.Name;
        // Needs a cursor to read the field definitions from; with none, or with a number outside
        // them, the column's own name has to do.
        TVRDLocalCursor* cursor = c.SourceDataSet->Cursor();
        if (cursor != nullptr && c.SourceFieldNo >= 0 && c.SourceFieldNo < cursor->FieldDefs.GetCount())
            return cursor->FieldDefs.GetFieldDef(c.SourceFieldNo)->Name();
        return c.Name;
    }
    // An expression column is its own source: its name is the one it has.
    if (resultNames || c.SourceAO == nullptr || c.SourceAO == this) return c.Name;
    // Passes false, so the walk goes on down to the dataset or expression column that the value
    // starts from, past any renaming on the way.
    return c.SourceAO->GetSourceFieldName(c.SourceFieldNo, false);
}

// ---------------------------------------------------------------- values

void TVRDRelationalAO::GetFieldValue(TVRDVariant& value, int32_t fieldNo, bool allowHidden) {
    // The steps below run in a fixed order of precedence: a held value wins over an expression or
    // a source, and the null side of an outer join wins over what that input's current row holds.
    CheckFieldNo(fieldNo, 10307);
    TVRDFieldLink& c = Fields[static_cast<size_t>(fieldNo)];
    // A column of another operator, read through a chain of them: the last
    // one sets the value, type included, so no level on the way prepares it.
    if (c.SourceAO != nullptr && !c.IsExpression && !(c.Hidden && !allowHidden) &&
        (HeldValues.empty() || HeldValues[static_cast<size_t>(fieldNo)] == nullptr) &&
        !((LeftNull && c.SourceAO == Left.get()) || (RightNull && c.SourceAO == Right.get()))) {
        // Taken only when nothing at this level can change the value. A held value, a hidden
        // column that may not be read or an input standing for nulls falls through to the slower
        // steps below.
        c.SourceAO->GetFieldValue(value, c.SourceFieldNo, allowHidden);
        return;
    }
    // A value read row after row keeps the block it owns: a value of the
    // same size goes into it.
    const BaseType type = DataTypeToBaseType(c.DataType);
    if (value.BaseType() != type || value.DataReferenced()) value.Clear(type);
    // Set before anything is read, so every early return below leaves a null of the column's type
    // rather than the previous row's value.
    value.SetNull();
    if (!c.IsExpression && c.SourceAO == nullptr && c.SourceDataSet == nullptr)
        throw EVRDException(10309, "Invalid field link: table name = %s, FieldNo = %d", {TableName, fieldNo});
    if (c.Hidden && !allowHidden)
        throw EVRDException(10310, kHiddenField, {TableName, c.Name, c.DisplayName, fieldNo});
    if (!HeldValues.empty() && HeldValues[static_cast<size_t>(fieldNo)] != nullptr) {
        value.Assign(*HeldValues[static_cast<size_t>(fieldNo)], true);
        return;
    }
    // An expression that yields no result leaves the null set above. The result is assigned to the
    // caller's value, which stays the one handed in.
    if (c.IsExpression) {
        if (TVRDVariant* result = c.Expression->GetValue(true); result != nullptr) value.Assign(*result, true);
        return;
    }
    if (c.SourceAO != nullptr) {
        // The input still stands on some row while its side is to read as null (an outer row
        // without a partner, for instance), so it must not be asked.
        if ((LeftNull && c.SourceAO == Left.get()) || (RightNull && c.SourceAO == Right.get())) return;
        c.SourceAO->GetFieldValue(value, c.SourceFieldNo, allowHidden);
        return;
    }
    TVRDTable* ds = c.SourceDataSet;
    // An empty dataset has no record to read from.
    if (ds->Bof() && ds->Eof()) return;
    ds->GetFieldValue(value, c.SourceFieldNo, !ReadsDataSetNumbering());
}

// Follows a column down the operators to the dataset field that holds its value, so that the field
// can be copied without a variant in between. Returns null, with dataSetFieldNo untouched,
// wherever the value is not simply that field: held, computed, or on a side that reads as null.
// The caller then has to go through GetFieldValue.
TVRDTable* TVRDRelationalAO::FindDataSetSource(int32_t fieldNo, int32_t& dataSetFieldNo) {
    TVRDRelationalAO* op = this;
    int32_t n = fieldNo;
    while (op != nullptr && n >= 0 && n < op->FieldCount()) {
        if (!op->HeldValues.empty() && op->HeldValues[static_cast<size_t>(n)] != nullptr) return nullptr;
        const TVRDFieldLink& c = op->Fields[static_cast<size_t>(n)];
        if (c.IsExpression) return nullptr;
        if (c.SourceDataSet != nullptr) {
            dataSetFieldNo = c.SourceFieldNo;
            return c.SourceDataSet;
        }
        // A column that names its own operator as source has nothing below it; following it would
        // never end.
        if (c.SourceAO == nullptr || c.SourceAO == op) return nullptr;
        if ((op->LeftNull && c.SourceAO == op->Left.get()) || (op->RightNull && c.SourceAO == op->Right.get()))
            return nullptr;
        n = c.SourceFieldNo;
        op = c.SourceAO;
    }
    return nullptr;
}

// Writes one column of the current row into the result. A plain column goes straight from dataset
// field to result field; hidden and computed ones, and those FindDataSetSource gives up on, travel
// through WorkValue.
void TVRDRelationalAO::CopyColumnToResult(int32_t fieldNo, int32_t resultFieldNo, TVRDLocalCursor* row) {
    const TVRDFieldLink& c = Field(fieldNo);
    if (!c.Hidden && !c.IsExpression) {
        int32_t sourceFieldNo = -1;
        if (TVRDTable* source = FindDataSetSource(fieldNo, sourceFieldNo); source != nullptr) {
            // An empty source has no record: the field stays null.
            if (source->Bof() && source->Eof()) return;
            // The cursor copy needs both a target row and a source cursor; if either is absent the
            // dataset copies the field into DataSet itself.
            TVRDLocalCursor* from = row != nullptr ? source->Cursor() : nullptr;
            if (from == nullptr) {
                source->CopyFieldTo(sourceFieldNo, !ReadsDataSetNumbering(), DataSet.get(), resultFieldNo);
                return;
            }
            // As the dataset copies a field that is no BLOB, into the
            // buffer the row's cursor stands on.
            from->CurrentBuffer = source->GetActiveRecordBuffer();
            from->CopyFieldToCursor(sourceFieldNo, ReadsDataSetNumbering(), row, resultFieldNo);
            return;
        }
    }
    // Hidden columns are allowed here, since the operator reads for its own result and not on
    // behalf of a query that may not see them.
    GetFieldValue(WorkValue, fieldNo, true);
    if (row != nullptr)
        row->SetFieldValue(WorkValue, resultFieldNo, nullptr, true);
    else
        DataSet->SetFieldValue(WorkValue, resultFieldNo, true);
    // WorkValue is shared by all columns and rows, so the last value is not left standing in it.
    WorkValue.SetNull();
}

// Adds a column that refers to the left input's column by number; no value is copied, and reading
// it asks the input. The reference is to Left only, so Left must stay alive until the column is
// bound elsewhere.
void TVRDRelationalAO::AddChildColumn(int32_t childColumn, bool skipHidden) {
    TVRDFieldLink& child = Left->Field(childColumn);
    // Hidden means left out of the list only once the input has a select list; before that hidden
    // columns are taken over as well, still hidden.
    if (Left->SelectListSet && child.Hidden && skipHidden) return;
    TVRDFieldLink c;
    c.SourceAO = Left.get();
    c.SourceFieldNo = childColumn;
    c.Hidden = child.Hidden;
    // After a select list the input is known by its display names, so those are passed up; the
    // name is then made unique among the columns added so far.
    c.Name = UniqueColumnName(Left->SelectListSet && !child.DisplayName.empty() ? child.DisplayName : child.Name);
    c.TakeTypeOf(child);
    Fields.push_back(std::move(c));
}

// Only proposes a name. It must be added to Fields before the next call, or two columns can be
// given the same one.
std::string TVRDRelationalAO::UniqueColumnName(const std::string& name) const {
    UniqueNamer namer;
    for (const TVRDFieldLink& c : Fields) namer.Take(c.Name);
    return namer.Make(name);
}

// For the columns ID, ID (hidden), ID the first walk renames the hidden one to ID_1. The second
// walk keeps ID and ID_1 and finds ID and ID_1 taken for the third, which becomes ID_12. Names are
// worked out in a separate list and written to the columns at the end.
void TVRDRelationalAO::MakeUniqueFieldNames() {
    std::vector<std::string> names;
    names.reserve(Fields.size());
    for (int32_t n = 0; n < FieldCount(); ++n) {
        std::string name = GetSourceFieldName(n, false);
        // A column without a source name still needs one, as result fields and lookups go by name.
        names.push_back(name.empty() ? GenerateUniqueName("Expr") : name);
    }
    // Hidden columns first, each against the names before it; then every
    // column after the first against the names before it as they stand.
    // The names taken grow with the walk: a join of many tables that share
    // a column name stays linear in its columns.
    {
        UniqueNamer namer;
        for (size_t n = 0; n < Fields.size(); ++n) {
            if (Fields[n].Hidden) names[n] = namer.Make(names[n]);
            namer.Take(names[n]);
        }
    }
    UniqueNamer namer;
    for (size_t n = 0; n < Fields.size(); ++n) {
        if (n > 0) names[n] = namer.Make(names[n]);
        namer.Take(names[n]);
    }
    for (size_t n = 0; n < Fields.size(); ++n) Fields[n].Name = names[n];
}

// ---------------------------------------------------------------- finding columns

namespace {

// Whether a source of that name and alias answers to the qualifier in the
// pass: its alias, or its name when it has none, first; then either.
bool SourceAnswers(TVRDQualifierPass pass, std::string_view name, std::string_view alias,
                   std::string_view tableName) {
    // In FROM customers orders, orders o the qualifier "orders" answers in the first pass only for
    // customers, whose alias it is. The table orders has the alias o, so its own name counts only
    // in the second pass, which FindFields runs when the first finds nothing.
    if (pass == TVRDQualifierPass::AliasOrPlainName) return alias.empty() ? SameName(name, tableName) : SameName(alias, tableName);
    return SameName(name, tableName) || SameName(alias, tableName);
}

}  // namespace

bool TVRDRelationalAO::AnswersTo(TVRDQualifierPass pass, std::string_view tableName) const {
    // A column named without a qualifier may come from any source.
    if (tableName.empty()) return true;
    return SourceAnswers(pass, TableName, TableAlias, tableName);
}

// Copies the names out of the inputs, so that qualified names can still be resolved when the
// inputs are gone (FindOriginFields). It follows SourceAO pointers and therefore has to run while
// the columns still refer to live inputs.
void TVRDRelationalAO::RecordOrigins() {
    // One entry per column, at the same index; an entry that no step below fills stays unknown and
    // never matches.
    origins_.assign(Fields.size(), {});
    if (IsTableLeaf) return;
    for (size_t i = 0; i < Fields.size(); ++i) {
        TVRDRelationalAO* op = this;
        int32_t no = static_cast<int32_t>(i);
        // Down the chain of inputs to the first operator that has a name of
        // its own, or to a materialised one that recorded where its column
        // came from.
        for (int32_t depth = 0; depth < 1000; ++depth) {
            if (no < 0 || no >= op->FieldCount()) break;
            const TVRDFieldLink& c = op->Fields[static_cast<size_t>(no)];
            // The chain ends at a computed column or one rebound to a result table. If that
            // happens below this operator, the origin recorded there is inherited; an operator
            // that recorded none leaves this column unknown.
            if (c.SourceAO == nullptr || c.SourceAO == op) {
                if (op != this && static_cast<size_t>(no) < op->origins_.size()) origins_[i] = op->origins_[static_cast<size_t>(no)];
                break;
            }
            no = c.SourceFieldNo;
            op = c.SourceAO;
            // A leaf or a derived table is where qualifiers apply, so the walk stops here even if
            // more operators lie below.
            if ((op->IsTableLeaf || op->ShowsResultNames) && no >= 0 && no < op->FieldCount()) {
                const TVRDFieldLink& own = op->Fields[static_cast<size_t>(no)];
                origins_[i] = {true, op->TableName, op->TableAlias, own.Name, own.DisplayName};
                break;
            }
        }
    }
}

int32_t TVRDRelationalAO::FindOriginFields(TVRDQualifierPass pass, std::string_view fieldName,
                                           std::string_view tableName, bool skipHidden, bool show,
                                           std::vector<int32_t>& out) {
    int32_t count = 0;
    // Bounded by both lists, since columns may have been added after the origins were recorded.
    for (size_t i = 0; i < Fields.size() && i < origins_.size(); ++i) {
        const TColumnOrigin& o = origins_[i];
        if (!o.Known || !SourceAnswers(pass, o.TableName, o.TableAlias, tableName)) continue;
        if (!SameName(o.Name, fieldName) && !SameName(o.DisplayName, fieldName)) continue;
        TVRDFieldLink& c = Fields[i];
        if ((skipHidden && c.Hidden) || Holds(out, static_cast<int32_t>(i))) continue;
        ++count;
        out.push_back(static_cast<int32_t>(i));
        if (show) c.Hidden = false;
    }
    return count;
}

// Matches are appended to found, which is not cleared, and the return value counts those of this
// call only. The second pass runs only for a qualified name that the first did not find; without a
// qualifier every source answers in both passes, so it could find nothing new.
int32_t TVRDRelationalAO::FindFields(std::string_view fieldName, std::string_view tableName, bool skipHidden,
                                     bool keepHidden, std::vector<int32_t>* found, bool unhide) {
    std::vector<int32_t> local;
    std::vector<int32_t>& out = found != nullptr ? *found : local;
    const size_t before = out.size();
    int32_t n = FindFieldsInPass(TVRDQualifierPass::AliasOrPlainName, fieldName, tableName, skipHidden, keepHidden,
                                 &out, unhide);
    if (n == 0 && !tableName.empty())
        n = FindFieldsInPass(TVRDQualifierPass::AliasedTableName, fieldName, tableName, skipHidden, keepHidden, &out,
                             unhide);
    // Columns shown after the select list was set were asked for by something other than the list;
    // they are noted once each. Starting at before leaves out what the caller's list already held.
    if (unhide && !keepHidden && SelectListSet) {
        for (size_t k = before; k < out.size(); ++k) {
            const int32_t i = out[k];
            if (!Fields[static_cast<size_t>(i)].Hidden && !Holds(askedColumns_, i)) askedColumns_.push_back(i);
        }
    }
    return n;
}

int32_t TVRDRelationalAO::FindFieldsInPass(TVRDQualifierPass pass, std::string_view fieldName,
                                           std::string_view tableName, bool skipHidden, bool keepHidden,
                                           std::vector<int32_t>* found, bool unhide) {
    // Only sources with a name of their own turn a qualifier down here. Other operators pass it
    // on, as one of their inputs may answer to it.
    if ((IsTableLeaf || ShowsResultNames) && !AnswersTo(pass, tableName)) return 0;
    if (fieldName == "*") return FindAllFields(pass, tableName, keepHidden, found, unhide);
    return FindOwnFields(pass, fieldName, tableName, skipHidden, keepHidden, found, unhide);
}

// Looks in three places in turn: the inputs, the recorded origins if the inputs are gone, and the
// operator's own names. The numbers returned are always this operator's, never an input's.
int32_t TVRDRelationalAO::FindOwnFields(TVRDQualifierPass pass, std::string_view fieldName,
                                        std::string_view tableName, bool skipHidden, bool keepHidden,
                                        std::vector<int32_t>* found, bool unhide) {
    std::vector<int32_t> local;
    std::vector<int32_t>& out = found != nullptr ? *found : local;
    const bool show = unhide && !keepHidden;
    auto ownColumn = [&](bool byDisplayName) {
        for (int32_t i = 0; i < FieldCount(); ++i) {
            const TVRDFieldLink& c = Fields[static_cast<size_t>(i)];
            if (!SameName(byDisplayName ? c.DisplayName : c.Name, fieldName)) continue;
            if (skipHidden && c.Hidden) continue;
            return i;
        }
        return -1;
    };
    // Goes through all columns by Name before trying any DisplayName, so a unique name is
    // preferred to a shown alias. It takes at most one column, and none if that column is in the
    // list already.
    auto takeOwn = [&] {
        int32_t i = ownColumn(false);
        if (i < 0) i = ownColumn(true);
        if (i < 0 || Holds(out, i)) return 0;
        out.push_back(i);
        if (show) Fields[static_cast<size_t>(i)].Hidden = false;
        return 1;
    };
    // A derived table's result names come first; what lies under them is
    // another query's.
    if (ShowsResultNames)
        if (const int32_t n = takeOwn(); n > 0) return n;
    int32_t count = 0;
    for (TVRDRelationalAO* input : {Left.get(), Right.get()}) {
        if (input == nullptr) continue;
        std::vector<int32_t> matches;
        // The input is searched with its hidden columns included and keepHidden off: with unhide,
        // its matches are shown there even if this operator's own columns are to stay hidden.
        if (input->FindFieldsInPass(pass, fieldName, tableName, false, false, &matches, unhide) == 0) continue;
        for (int32_t i = 0; i < FieldCount(); ++i) {
            TVRDFieldLink& c = Fields[static_cast<size_t>(i)];
            // Translates input numbers into own ones: if the right input reports its column 2, the
            // own column whose source is that input and number 2 is taken, say column 7 of a join
            // whose left side has five columns.
            if (c.SourceAO != input || !Holds(matches, c.SourceFieldNo)) continue;
            if (skipHidden && c.Hidden) continue;
            ++count;
            out.push_back(i);
            if (show) c.Hidden = false;
        }
    }
    // Its inputs gone, a materialised operator still answers by the
    // sources its columns came from.
    if (count == 0 && Left == nullptr && Right == nullptr && !tableName.empty() && !origins_.empty())
        count = FindOriginFields(pass, fieldName, tableName, skipHidden, show, out);
    // A column of the inputs wins over a name given here (an alias, an
    // expression column's name): an alias never hides a source column.
    if (count > 0 || !AnswersTo(pass, tableName)) return count;
    return takeOwn();
}

// Expands "*" or a qualified "*". Left columns and the operator's own expression columns come in
// one walk in column order, the right input's after them, which is the order the result shows.
int32_t TVRDRelationalAO::FindAllFields(TVRDQualifierPass pass, std::string_view tableName, bool keepHidden,
                                        std::vector<int32_t>* found, bool unhide) {
    std::vector<int32_t> local;
    std::vector<int32_t>& out = found != nullptr ? *found : local;
    const bool show = unhide && !keepHidden;
    int32_t count = 0;
    auto take = [&](int32_t i, bool mayShow) {
        ++count;
        out.push_back(i);
        if (show && mayShow) Fields[static_cast<size_t>(i)].Hidden = false;
    };
    if (IsTableLeaf || ShowsResultNames) {
        // A leaf gives every column, hidden ones included; a derived table gives only those its
        // query shows.
        for (int32_t i = 0; i < FieldCount(); ++i)
            if (IsTableLeaf || !Fields[static_cast<size_t>(i)].Hidden) take(i, true);
        return count;
    }
    std::vector<int32_t> leftMatches;
    if (Left != nullptr) Left->FindFieldsInPass(pass, "*", tableName, false, keepHidden, &leftMatches, unhide);
    const bool ownTable = SameName(tableName, TableName);
    for (int32_t i = 0; i < FieldCount(); ++i) {
        const TVRDFieldLink& c = Fields[static_cast<size_t>(i)];
        const bool fromLeft = Left != nullptr && c.SourceAO == Left.get() && Holds(leftMatches, c.SourceFieldNo);
        // A grouping operator keeps its input's columns hidden until they
        // are named: "*" over groups shows only what the list computes.
        if ((c.IsExpression && ownTable) || fromLeft) take(i, !(IsGrouping && fromLeft));
    }
    if (Right != nullptr) {
        std::vector<int32_t> rightMatches;
        Right->FindFieldsInPass(pass, "*", tableName, false, keepHidden, &rightMatches, unhide);
        for (int32_t i = 0; i < FieldCount(); ++i) {
            const TVRDFieldLink& c = Fields[static_cast<size_t>(i)];
            if (c.SourceAO == Right.get() && Holds(rightMatches, c.SourceFieldNo)) take(i, true);
        }
    }
    return count;
}

// Shows the column's source in the input, and that column's source in turn, down to a table leaf,
// so that the inputs keep it when they write their result tables. It has to run before the inputs
// are opened; afterwards a column missing from a result table cannot be brought back this way.
void TVRDRelationalAO::KeepReadable(int32_t fieldNo) {
    if (fieldNo < 0 || fieldNo >= FieldCount() || ReadsDataSetNumbering()) return;
    const TVRDFieldLink& c = Fields[static_cast<size_t>(fieldNo)];
    TVRDRelationalAO* input = c.SourceAO;
    // Only an input still owned here; once rebound to the result table a
    // column reads from there.
    if (c.IsExpression || input == nullptr || input == this || (input != Left.get() && input != Right.get())) return;
    if (input->IsTableLeaf || c.SourceFieldNo < 0 || c.SourceFieldNo >= input->FieldCount()) return;
    input->Fields[static_cast<size_t>(c.SourceFieldNo)].Hidden = false;
    input->KeepReadable(c.SourceFieldNo);
}

namespace {
template <typename Visit>
void VisitFieldNodes(const TVRDExprNode& node, Visit& visit) {
    // Visits the node before its operands and goes through the whole tree, so a field nested in a
    // function or comparison is met as well.
    if (const auto* field = dynamic_cast<const TVRDExprNodeField*>(&node)) visit(*field);
    for (const TVRDExprNodePtr& operand : node.Operands)
        if (operand) VisitFieldNodes(*operand, visit);
}
}  // namespace

void TVRDRelationalAO::KeepReadFieldsReadable(const TVRDExpression* expression) {
    if (expression == nullptr || !expression->Root) return;
    auto keep = [this](const TVRDExprNodeField& field) {
        // A correlated expression also holds fields of outer operators, whose numbers mean nothing
        // here. The test relies on AssignAO having bound the expression first.
        if (field.AO == this) KeepReadable(field.FieldNo);
    };
    VisitFieldNodes(*expression->Root, keep);
}

// ---------------------------------------------------------------- select list

void TVRDRelationalAO::AddExpressionColumn(TVRDSelectListItem& item) {
    TVRDFieldLink c;
    // The item gives its expression away and is left without one; it must not be evaluated through
    // the item after this.
    c.Expression = std::move(item.Expression);
    // Bound before its type and size are asked for below, as these may depend on the fields it
    // reads.
    c.Expression->AssignAO(this, nullptr, nullptr);
    // The name is unique among the columns (an alias may be a source
    // column's name, or another item's alias); the alias is shown.
    c.DisplayName = item.Alias.empty() ? GenerateUniqueName("Expr") : item.Alias;
    c.Name = UniqueColumnName(c.DisplayName);
    c.DataType = c.Expression->GetDataType();
    c.Size = static_cast<uint32_t>(c.Expression->GetDataSize());
    // Being its own source marks the end of the chain for the walks over SourceAO, such as
    // GetSourceFieldName and RecordOrigins.
    c.SourceAO = this;
    c.IsExpression = true;
    c.IsAggregate = c.Expression->IsAggregated();
    const std::string name = c.Name;
    Fields.push_back(std::move(c));
    HasExpressionColumns = true;
    VisibleColumns.push_back(FieldCount() - 1);
    // The list is changed for whoever uses it next: the item now names the finished column, so an
    // operator above looks it up instead of computing it again. It takes the unique name, since
    // the alias may be shared.
    if (!IsGrouping) {
        item.IsExpression = false;
        item.FieldName = name;
    }
}

void TVRDRelationalAO::SetSelectList(TVRDFields& items, bool distinct) {
    // An empty list shows every column that "*" finds.
    if (items.Empty()) {
        FindFields("*", "", false, false, &VisibleColumns, true);
    } else {
        for (TVRDSelectListItem& item : items) {
            // An aggregate can be computed only where rows are grouped. Elsewhere the item falls
            // through to the lookup by name.
            if (item.IsExpression && item.Expression != nullptr && (IsGrouping || !item.Expression->IsAggregated())) {
                AddExpressionColumn(item);
                continue;
            }
            const std::string wanted = item.AllFields ? std::string("*") : item.FieldName;
            if (wanted.empty()) continue;
            const size_t before = VisibleColumns.size();
            const int32_t n = FindFields(wanted, item.TableName, false, false, &VisibleColumns, true);
            if (n == 0) throw EVRDException(10305, "Cannot find field %s", {wanted});
            if (wanted == "*") continue;
            // A name may match several columns, such as ID on both sides of a join, and only the
            // first is listed. With two columns listed before and two matches the list grows to 4
            // and is cut to 3. The other match was made visible by the lookup and stays so.
            VisibleColumns.resize(before + 1);
            TVRDFieldLink& c = Field(VisibleColumns[before]);
            c.DisplayName = item.Alias.empty() ? wanted : item.Alias;
        }
    }
    std::string distinctList;
    for (int32_t column : VisibleColumns) {
        TVRDFieldLink& c = Field(column);
        if (c.DisplayName.empty()) c.DisplayName = c.Name;
        // Uses the unique Name, not the display name: two shown columns may share an alias, and
        // SetDistinct looks columns up by Name.
        if (distinct) distinctList += (distinctList.empty() ? "" : ";") + c.Name;
    }
    if (distinct) SetDistinct(distinctList);
    // Set last, because FindFields treats columns shown while it is set as asked for outside the
    // list; the lookups above must not be noted that way.
    SelectListSet = true;
}

// ---------------------------------------------------------------- TOP, DISTINCT, ORDER BY

void TVRDRelationalAO::SetTopRowCount(int64_t firstRow, int64_t rowCount) {
    // Cutting rows off before they are sorted or thinned out would keep the wrong ones, so the
    // limit is refused once either is set. An order given later is dealt with in Open.
    if (Distinct || HasOrderFields()) return;
    TopCount = rowCount;
    // Only a negative first row is replaced by 1; zero is kept as given.
    FirstRow = firstRow < 0 ? 1 : firstRow;
}

void TVRDRelationalAO::SetDistinct(std::string_view fieldList) {
    TStringList names;
    ParseFieldNameList(names, fieldList);
    // An empty list switches DISTINCT off and leaves the earlier list and columns in place, so
    // Distinct must be tested before they are used.
    Distinct = !names.empty();
    if (!Distinct) return;
    // Copied into a new string before the assignment, since fieldList may be a view of
    // DistinctFieldList itself, as it is when SetOrderBy calls this.
    DistinctFieldList = std::string(fieldList);
    DistinctCount = static_cast<int32_t>(names.size());
    DistinctColumns.clear();
    for (const std::string& name : names) {
        int32_t column = -1;
        for (int32_t i = 0; i < FieldCount() && column < 0; ++i)
            if (AnsiUpperCase(Fields[static_cast<size_t>(i)].Name) == name) column = i;
        // One entry per name, in list order; -1 stands for a name that is no column, so that the
        // positions still agree with the names.
        DistinctColumns.push_back(column);
    }
    PushDistinctToInputs();
}

// The three lists belong together, entry i of each describing the same order column. They are
// created and freed as one, and existing lists are kept unless clear is set.
void TVRDRelationalAO::CreateOrderLists(bool clear) {
    if (!OrderFields.has_value() || clear) {
        OrderFields.emplace();
        OrderDirections.emplace();
        OrderCase.emplace();
    }
}

void TVRDRelationalAO::FreeOrderLists() {
    OrderFields.reset();
    OrderDirections.reset();
    OrderCase.reset();
}

void TVRDRelationalAO::SetOrderBy(std::string_view fields, std::string_view descFields,
                                  std::string_view noCaseFields) {
    FreeOrderLists();
    CreateOrderLists(true);
    ParseOrderLists(fields, descFields, noCaseFields);
    // The distinct columns are worked out again after the new order and passed to the inputs once
    // more.
    if (Distinct) SetDistinct(DistinctFieldList);
}

void TVRDRelationalAO::ParseOrderLists(std::string_view fields, std::string_view descFields,
                                       std::string_view noCaseFields) {
    TStringList descending, noCase;
    ParseFieldNameList(*OrderFields, fields);
    ParseFieldNameList(descending, descFields);
    ParseFieldNameList(noCase, noCaseFields);
    // With the fields A and B, B descending and nothing case-insensitive, the directions become
    // ASC, DESC and the case list CASE, CASE. A name that is only in the descending or
    // case-insensitive list has no effect.
    for (const std::string& name : *OrderFields) {
        OrderDirections->push_back(ListHolds(descending, name) ? "DESC" : "ASC");
        OrderCase->push_back(ListHolds(noCase, name) ? "NO_CASE" : "CASE");
    }
}

void TVRDRelationalAO::BuildIndexFieldLists(std::string& fields, std::string& descending,
                                            std::string& caseInsensitive) const {
    fields.clear();
    descending.clear();
    caseInsensitive.clear();
    // The reverse of ParseOrderLists: order A ascending, B descending gives "A;B", "B" and an
    // empty third list. Without an order all three come back empty.
    if (!OrderFields.has_value()) return;
    auto append = [](std::string& list, const std::string& name) { list += (list.empty() ? "" : ";") + name; };
    for (size_t i = 0; i < OrderFields->size(); ++i) {
        append(fields, (*OrderFields)[i]);
        if ((*OrderDirections)[i] == "DESC") append(descending, (*OrderFields)[i]);
        if ((*OrderCase)[i] == "NO_CASE") append(caseInsensitive, (*OrderFields)[i]);
    }
}

void TVRDRelationalAO::ApplyOrderIndex(bool freeLists) {
    if (DataSet == nullptr) throw EVRDException(10308, "Nil pointer occured");
    // Frees the lists on every way out, including an exception from the index and the case where
    // no index is made, so that an order already dealt with is not applied a second time.
    struct ListsFreed {
        TVRDRelationalAO& op;
        bool free;
        ~ListsFreed() {
            if (free) op.FreeOrderLists();
        }
    } listsFreed{*this, freeLists};
    // An index that is already current is kept and the order lists do not replace it.
    if (HasOrderFields() && !DataSet->HasCurrentIndex()) {
        const std::string name = DataSet->CreateTemporaryIndex(*OrderFields, *OrderDirections, *OrderCase);
        DataSet->SetIndexName(name);
    }
}

void TVRDRelationalAO::SetResultTable(bool inMemory, bool immediate, std::string_view databaseName,
                                      std::string_view tableName) {
    ResultInMemory = inMemory;
    ResultImmediate = immediate;
    ResultDatabaseName = std::string(databaseName);
    ResultTableName = std::string(tableName);
}

// ---------------------------------------------------------------- opening

bool TVRDRelationalAO::OpenedBefore() const { return Materialised && !IsTableLeaf && Left == nullptr && Right == nullptr; }

// The order of steps matters: bind the condition, mark the columns it reads, open the inputs, let
// the operator arrange them, and only then write the result. Opening an input may already write
// its result table, so what this operator needs from it must be settled before.
void TVRDRelationalAO::Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) {
    IsTop = isTop;
    if (OpenedBefore()) {
        // A set operation opens its inputs once to learn their fields and
        // again to read them: the rows stand in the result table, the
        // condition was applied while writing them and its columns are
        // gone; only an order given since then is new.
        if (HasOrderFields()) ApplyOrderIndex(true);
        return;
    }
    // Comes before the KeepReadFieldsReadable call, which recognises this operator's fields by the
    // binding made here.
    if (!IsTableLeaf && Condition != nullptr) Condition->AssignAO(this, outerAO, outerCursor);
    if (!IsTableLeaf) {
        KeepReadFieldsReadable(Condition.get());
        for (const TVRDFieldLink& c : Fields) KeepReadFieldsReadable(c.Expression.get());
        // Rows of which no column is read still count (COUNT(*) over a
        // join): the result table keeps the first column.
        if (!Fields.empty() && VisibleColumns.empty() &&
            std::all_of(Fields.begin(), Fields.end(), [](const TVRDFieldLink& c) { return c.Hidden; })) {
            Fields.front().Hidden = false;
            KeepReadable(0);
        }
    }
    // Only the operator the statement opens is the top one; its inputs never are. The outer cursor
    // and operator are handed down so that correlated conditions further below can be bound too.
    for (TVRDRelationalAO* input : {Left.get(), Right.get()})
        if (input != nullptr) input->Open(false, outerCursor, outerAO);
    // The first moment at which the inputs' sizes are known and no row of this operator has been
    // produced; a join swaps its sides or chooses lookups here.
    AfterInputsOpened();
    // With TOP the rows must arrive in order while the result is written, or the first rows kept
    // would be arbitrary ones. The input is therefore sorted beforehand; sorting the result
    // afterwards would be too late.
    if (TopCount > 0 && HasOrderFields() && Left != nullptr) {
        const std::string name = Left->DataSet->CreateTemporaryIndex(*OrderFields, *OrderDirections, *OrderCase);
        Left->DataSet->SetIndexName(name);
    }
    // A streaming operator writes no result table: its rows are made as its reader asks for them.
    if (StreamsRows) return;
    if (Left != nullptr || Right != nullptr) Materialize();
    // By now DataSet is the result table, or the table itself for a leaf, and the order is put on
    // it by an index.
    if (HasOrderFields()) ApplyOrderIndex(true);
}

// ---------------------------------------------------------------- tables of the tree

bool TVRDRelationalAO::OpenTables() {
    if (IsTableLeaf) {
        try {
            DataSet->Open();
            return true;
        } catch (...) {
            // Close may fail as well after a failed Open; the caller only learns that the table
            // could not be opened.
            try {
                DataSet->Close();
            } catch (...) {
            }
            return false;
        }
    }
    // Stops at the first table that fails. Those opened before it stay open, so a false return
    // does not mean that nothing was opened.
    for (TVRDRelationalAO* input : {Left.get(), Right.get()})
        if (input != nullptr && !input->OpenTables()) return false;
    return true;
}

bool TVRDRelationalAO::LockTables() {
    if (IsTableLeaf) {
        if (!DataSet->Active() || DataSet->Cursor() == nullptr) return false;
        // The outcome is remembered per leaf, so that UnlockTables and the destructor release only
        // locks that were obtained.
        TablesLocked = DataSet->Cursor()->LockTable(1, 2, 20, true);
        return TablesLocked;
    }
    // If a later table cannot be locked, the earlier ones remain locked; the caller has to call
    // UnlockTables after a failure too.
    for (TVRDRelationalAO* input : {Left.get(), Right.get()})
        if (input != nullptr && !input->LockTables()) return false;
    return true;
}

bool TVRDRelationalAO::ReleaseTableLock() {
    if (!DataSet->Active() || DataSet->Cursor() == nullptr) return false;
    const bool released = DataSet->Cursor()->UnlockTable(1, true);
    // A failed unlock leaves the flag set, so a later UnlockTables or the destructor tries again.
    TablesLocked = !released;
    return released;
}

bool TVRDRelationalAO::UnlockTables() {
    // A leaf that holds no lock counts as unlocked, which makes the call valid after LockTables
    // got only part of the way.
    if (IsTableLeaf) return !TablesLocked || ReleaseTableLock();
    for (TVRDRelationalAO* input : {Left.get(), Right.get()})
        if (input != nullptr && !input->UnlockTables()) return false;
    return true;
}

}  // namespace vrd
