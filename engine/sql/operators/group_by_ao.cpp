// The grouping operator: group lookup, select-list checks, the second cursor
// and the walk over the sorted input.

#include "engine/sql/operators/group_by_ao.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expr_query.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/select_list.h"
#include "engine/core/values/value_convert.h"
#include "engine/core/table/field_manager.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/table_ao.h"
#include "platform/rtl/collation.h"

namespace vrd {

using rtl::AnsiUpperCase;

namespace {

// Integers whose sum over up to 2^32 rows stays within LARGEINT.
bool IsNarrowIntegerBase(BaseType type) { return IsIntegerBaseType(type) && type != BaseType::LargeInt; }

// Visits a node before its operands and gives up at the first refusal, so the visitor sees no node
// after the one it refused. A null tree counts as accepted. The visitor is passed by reference, so
// what it collects along the way stays with the caller.
template <typename Visit>
bool AllNodes(const TVRDExprNode* node, Visit& visit) {
    if (node == nullptr) return true;
    if (!visit(*node)) return false;
    for (const TVRDExprNodePtr& operand : node->Operands)
        if (!AllNodes(operand.get(), visit)) return false;
    return true;
}

}  // namespace

// Mirrors the input's columns as hidden columns of this operator, so expressions can read columns
// the query does not show, then resolves each GROUP BY item to positions among them in
// GroupColumns. Without a list the whole input is one group and no order is asked for.
TVRDAOGroupBy::TVRDAOGroupBy(std::unique_ptr<TVRDRelationalAO> input, const TVRDFields& selectList,
                             const TVRDFields* groupBy)
    : TVRDRelationalAO(std::move(input), nullptr, "", "") {
    NoGroupList = groupBy == nullptr || groupBy->Empty();
    IsGrouping = true;
    Materialised = false;
    for (int32_t i = 0; i < Left->FieldCount(); ++i) {
        AddChildColumn(i, false);
        Fields.back().Hidden = true;
    }
    if (NoGroupList) return;
    for (int32_t i = 0; i < groupBy->Count(); ++i) {
        const TVRDSelectListItem& item = (*groupBy)[i];
        std::vector<int32_t> found;
        // The input's own columns are tried first, so a column wins over a select-list alias of
        // the same name.
        int32_t n = FindFields(item.FieldName, item.TableName, false, false, &found, true);
        if (n == 0) {
            // A select-list alias of a field or of an expression the level
            // below made into a column; never one of an aggregate.
            const std::string alias = AnsiUpperCase(item.FieldName);
            // The first item with that alias decides and ends the search. If it is an aggregate or
            // has no field name, n stays 0 and the item is refused below with 20245.
            for (const TVRDSelectListItem& s : selectList) {
                if (s.Alias.empty() || AnsiUpperCase(s.Alias) != alias) continue;
                const bool aggregate = s.IsExpression && s.Expression != nullptr && s.Expression->IsAggregated();
                if (!aggregate && !s.FieldName.empty())
                    n = FindFields(s.FieldName, s.TableName, false, false, &found, true);
                break;
            }
        }
        if (n == 0 || found.empty()) {
            throw EVRDException(
                20245, "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                {item.TableName, item.FieldName, i, 0});
        }
        GroupColumns.insert(GroupColumns.end(), found.begin(), found.end());
        GroupFieldList += (GroupFieldList.empty() ? "" : ";") + Field(found.back()).Name;
    }
    // Sorting brings equal keys next to each other, which CollectGroup relies on, as it compares
    // only neighbouring rows. Open takes this request back when it chooses hashing.
    Left->SetOrderBy(GroupFieldList, "", "");
}

TVRDAOGroupBy::~TVRDAOGroupBy() = default;

bool TVRDAOGroupBy::ReadsOnlyGroupColumns(const TVRDExprNode* node) const {
    // The columns are those the bound fields read, however the query wrote
    // them (qualified, through an alias of their table); inside an
    // aggregate any column may be read, and a field of an enclosing query
    // is a constant here.
    if (node == nullptr || dynamic_cast<const TVRDExprNodeAggregated*>(node) != nullptr) return true;
    if (const auto* field = dynamic_cast<const TVRDExprNodeField*>(node)) {
        if (field->AO != this) return true;
        return std::find(GroupColumns.begin(), GroupColumns.end(), field->FieldNo) != GroupColumns.end();
    }
    // Every operand must pass, and a node without operands, such as a constant, does. With GROUP
    // BY A, the expression A + SUM(B) is accepted because the walk stops at the aggregate, while A
    // + B fails on B.
    return std::all_of(node->Operands.begin(), node->Operands.end(),
                       [this](const TVRDExprNodePtr& operand) { return ReadsOnlyGroupColumns(operand.get()); });
}

void TVRDAOGroupBy::SetSelectList(TVRDFields& items, bool distinct) {
    // DISTINCT applies to the group rows: two groups may show the same
    // values when not every group column is shown.
    TVRDRelationalAO::SetSelectList(items, distinct);
    if (items.Empty()) return;
    // Only the visible expressions are held to the rule. The hidden mirror columns of the input
    // are there for aggregates to read and need not be group columns.
    for (const TVRDFieldLink& c : Fields) {
        if (c.Hidden || !c.IsExpression || c.Expression == nullptr) continue;
        if (!ReadsOnlyGroupColumns(c.Expression->Root.get())) {
            throw EVRDException(20269,
                                "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
                                "expression is not aggregate, but it uses fields not included into group fields",
                                {c.Name, c.DisplayName});
        }
    }
    // Plain columns are resolved again by name and must be among GroupColumns: an unknown name
    // gives 10341, a known column outside the list gives 10342.
    for (const TVRDSelectListItem& item : items) {
        if (item.IsExpression || item.AllFields) continue;
        std::vector<int32_t> found;
        if (FindFields(item.FieldName, item.TableName, false, false, &found, false) == 0 || found.empty())
            throw EVRDException(10341, "Cannot find field %s in table %s", {item.FieldName, item.TableName});
        const int32_t fieldNo = found.front();
        if (std::find(GroupColumns.begin(), GroupColumns.end(), fieldNo) == GroupColumns.end()) {
            throw EVRDException(10342,
                                "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', "
                                "FieldNo = %d, Found field name = '%s'",
                                {item.TableName, item.FieldName, fieldNo, Field(fieldNo).Name});
        }
    }
}

// ---------------------------------------------------------------- opening

void TVRDAOGroupBy::Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) {
    // Kept for RefreshFilter, which binds the input's condition to the enclosing query's row again
    // during the walk.
    outerCursor_ = outerCursor;
    outerAO_ = outerAO;
    // The choice between hashing and the sorted walk is made at the first opening only; a later
    // opening keeps hashed_ and the input's settings as they are.
    if (!OpenedBefore()) {
        // HAVING is bound here already: which columns it reads decides.
        if (Condition != nullptr) Condition->AssignAO(this, outerAO, outerCursor);
        hashed_ = ChooseHashing();
        // Hashing needs no sorted input, so the order asked for in the constructor is dropped.
        // This has to come before the base Open below, while the input's settings can still take
        // effect. An input that is not a table leaf is a join here, as ChooseHashing admits
        // nothing else.
        if (hashed_) {
            Left->SetOrderBy("", "", "");
            if (!Left->IsTableLeaf) Left->StreamsRows = true;
        }
    }
    TVRDRelationalAO::Open(isTop, outerCursor, outerAO);
}

// Opens a second cursor on the input's table for the sorted walk. It runs one row ahead of the
// input, so that CompareGroupKeys can tell whether the next row still belongs to the group. A
// single group and the hashed way need no such look ahead.
void TVRDAOGroupBy::AfterInputsOpened() {
    if (NoGroupList || hashed_) return;
    TVRDTable& input = *Left->DataSet;
    auto ahead = std::make_unique<TVRDTable>(nullptr);
    if (!input.SessionName().empty()) ahead->SetSessionName(input.SessionName());
    // A temporary table is reached by its name and the temporary flag; any other also needs the
    // database name.
    if (input.Temporary()) {
        ahead->SetTemporary(true);
        ahead->SetDisableTempFiles(DisableTempFiles);
    } else {
        ahead->SetDatabaseName(input.DatabaseName());
    }
    ahead->SetTableName(input.TableName());
    ahead->SetInMemory(input.InMemory());
    ahead->SetReadOnly(true);
    try {
        ahead->Open();
        // The row ahead follows the input's order.
        if (input.HasScanKeyFields())
            ahead->CopyIndexState(input);
        else
            ahead->SetIndexName(input.IndexName());
    } catch (const rtl::Exception&) {
        throw EVRDException(10304, "Cannot open table %s, InMemory = %d",
                            {input.TableName(), input.InMemory() ? 1 : 0});
    }
    // Handed over only once it is open and ordered; on a failure the local pointer frees the table
    // and GroupDataSet keeps its old value.
    GroupDataSet = std::move(ahead);
}

// Drops the row-ahead table and the hashed groups once the result rows are stored. HeldValues
// points into groupValues_ without owning anything, so the two have to be cleared together.
void TVRDAOGroupBy::AfterMaterialized() {
    GroupDataSet.reset();
    HeldValues.clear();
    groupValues_.clear();
    groupKeys_.clear();
    groupNulls_.clear();
    accumulators_.clear();
    groupOrder_.clear();
}

// Gives the number of input rows, not of groups: counting the groups would mean walking the input.
int64_t TVRDAOGroupBy::InternalRecordCount() { return Left != nullptr ? Left->RecordCount() : 0; }

// ---------------------------------------------------------------- aggregates

void TVRDAOGroupBy::InitAggregates() {
    // HAVING can contain aggregates that the select list does not show, so the condition is reset,
    // and below in AccumulateRow fed, along with the columns.
    if (Condition != nullptr) Condition->InitAggregates();
    for (TVRDFieldLink& c : Fields)
        if (c.IsAggregate && c.Expression != nullptr) c.Expression->InitAggregates();
}

void TVRDAOGroupBy::AccumulateRow() {
    if (Condition != nullptr) Condition->AccumulateAggregates();
    for (TVRDFieldLink& c : Fields)
        if (c.IsAggregate && c.Expression != nullptr) c.Expression->AccumulateAggregates();
}

// True when there is at least one aggregate column and each one is a COUNT(*). COUNT(*) with
// MAX(A) gives false, because MAX needs the rows; so does a list without aggregates.
bool TVRDAOGroupBy::AllCountAll() {
    bool any = false;
    for (TVRDFieldLink& c : Fields) {
        if (!c.IsAggregate || c.Expression == nullptr) continue;
        if (!c.Expression->IsCountAll()) return false;
        any = true;
    }
    return any;
}

void TVRDAOGroupBy::SetCountAll(int64_t count) {
    for (TVRDFieldLink& c : Fields)
        if (c.IsAggregate && c.Expression != nullptr) c.Expression->SetAggregateCount(count);
}

// Computes the single group of a query without a GROUP BY list. When AccumulateByWalk declines,
// the rows are stepped through the dataset. Either way the input ends on its first row instead of
// past its end.
void TVRDAOGroupBy::AccumulateAll() {
    InitAggregates();
    if (!AccumulateByWalk())
        for (Left->First(); !Left->Eof(); Left->Next()) AccumulateRow();
    Left->First();
}

// Follows an aggregate's argument from this operator's column to the input's column and on to the
// field in the table's record. Returns -1 for anything but a plain stored column, which makes
// AccumulateByWalk decline.
int32_t TVRDAOGroupBy::StoredArgumentField(const TVRDExprNode* argument) const {
    const auto* field = dynamic_cast<const TVRDExprNodeField*>(argument);
    if (field == nullptr || field->RecordBuffer != nullptr || field->FieldNo < 0) return -1;
    // Bound to this operator's mirror of the input column, or to the input.
    int32_t column = -1;
    if (field->AO == this) {
        // While HeldValues is filled, columns are answered from it and not from the input's
        // current row, so a record read in place would not match. The same holds for the input's
        // own HeldValues below.
        if (field->FieldNo >= FieldCount() || !HeldValues.empty()) return -1;
        const TVRDFieldLink& own = Fields[static_cast<size_t>(field->FieldNo)];
        if (own.IsExpression || own.SourceAO != Left.get()) return -1;
        column = own.SourceFieldNo;
    } else if (field->AO == Left.get()) {
        column = field->FieldNo;
    } else {
        return -1;
    }
    if (!Left->HeldValues.empty()) return -1;
    return RecordFieldOfLeafColumn(*Left, column);
}

// Without a GROUP BY list every row of the input is one group's, in any
// order the sums of reals do not mind: a table leaf that reads its whole
// table in storage order (no condition, filter, range or index) is read by
// the table's own walk over its records, as TOP picks its rows, and each
// aggregate of a plain column takes the column from the record in place,
// without a dataset step and a chain of field reads per row. The rows and
// their order are the dataset's.
bool TVRDAOGroupBy::AccumulateByWalk() {
    // These refusals, and those while the feeds are gathered, come before any row is read, so the
    // caller can still take the ordinary loop from the start.
    if (Condition != nullptr || Left == nullptr || !Left->IsTableLeaf || Left->Condition != nullptr ||
        Left->Distinct || Left->DataSet == nullptr)
        return false;
    TVRDTable& table = *Left->DataSet;
    TVRDLocalCursor* cursor = table.Cursor();
    if (table.Filtered() || cursor == nullptr || cursor->IsFiltering() || cursor->CurrentIndexId != -1) return false;
    // One aggregate and the record field that feeds it. def stays null for an aggregate without an
    // operand; tally is used only when tallied is set.
    struct Feed {
        TVRDExprNodeAggregated* node;
        int32_t field;
        const TVRDFieldDef* def;
        bool tallied = false;
        Accumulator tally;
    };
    std::vector<Feed> feeds;
    for (TVRDFieldLink& c : Fields) {
        if (!c.IsAggregate || c.Expression == nullptr) continue;
        // The aggregate must be the root of its expression. A column such as SUM(A) + 1 has the
        // addition as its root and sends the whole query to the ordinary loop.
        auto* node = dynamic_cast<TVRDExprNodeAggregated*>(c.Expression->Root.get());
        if (node == nullptr) return false;
        Feed feed{node, -1, nullptr, false, {}};
        if (node->OperandCount() > 0) {
            feed.field = StoredArgumentField(node->Operand(0));
            if (feed.field < 0) return false;
            feed.def = cursor->FieldDefs.GetFieldDef(feed.field);
        }
        feed.tallied = Tallies(*node, feed.def);
        feeds.push_back(feed);
    }
    if (feeds.empty()) return false;
    const bool walked = cursor->VisitRecordsInStorageOrder([&feeds](const uint8_t* record, const TVRDRecordId&) {
        for (Feed& f : feeds) {
            if (f.tallied) {
                // Without a field every record counts, as COUNT(*) asks. With one, a null adds
                // nothing: over 4, null and 6, COUNT(A) is 2 and SUM(A) is 10.
                if (f.def == nullptr) {
                    ++f.tally.count;
                } else if (!IsFieldNull(record, f.field)) {
                    const BaseType type = f.def->BaseType;
                    Fold(f.tally, f.node->Operator, ReadStoredInteger(record + f.def->MemoryOffset, type), type);
                }
                continue;
            }
            if (f.def != nullptr) {
                // As the cursor reads a field: a null of the field's type,
                // else the field's bytes.
                TVRDVariant& value = f.node->Input();
                if (value.BaseType() != f.def->BaseType || value.DataReferenced()) value.Clear(f.def->BaseType);
                if (IsFieldNull(record, f.field))
                    value.SetNull();
                else
                    value.SetData(record + f.def->MemoryOffset, f.def->MemorySize, true, f.def->BaseType);
            }
            f.node->AccumulateInput();
        }
        // False asks for the next record; an aggregate over the whole table needs them all.
        return false;
    });
    // The tallies reach the aggregates only after a completed walk; otherwise they are dropped and
    // the caller reads the rows through the dataset.
    if (walked)
        for (const Feed& f : feeds)
            if (f.tallied) Hand(*f.node, f.tally);
    return walked;
}

// COUNT of any column and SUM, MIN and MAX of an integer column are kept in
// an accumulator while the walk lasts, as the hashed grouping keeps them,
// and handed to the aggregate at its end: no value is made and compared per
// row. Only where the aggregate starts empty and takes no DISTINCT, and, as
// in the hashed grouping, SUM only of integers of 32 bits at most, whose
// sum no table can take out of LARGEINT's range.
bool TVRDAOGroupBy::Tallies(const TVRDExprNodeAggregated& node, const TVRDFieldDef* def) {
    // A tally starts from nothing and Hand overwrites the node's result, so a node that already
    // holds a count or a value must be fed row by row.
    if (node.Distinct != 0 || node.RowCount != 0 || !node.Value.IsNull()) return false;
    switch (node.Operator) {
        case kOpAggCountAll: return true;
        case kOpAggCount: return def != nullptr;
        case kOpAggSum: return def != nullptr && IsNarrowIntegerBase(def->BaseType);
        case kOpAggMin:
        case kOpAggMax: return def != nullptr && IsIntegerBaseType(def->BaseType);
        // AVG, among others, ends here and takes its input through AccumulateInput for each
        // record.
        default: return false;
    }
}

// Adds one value to an accumulator. The caller leaves nulls out, so count is the number of real
// values; for COUNT that is all that changes, and v is ignored.
void TVRDAOGroupBy::Fold(Accumulator& acc, uint8_t op, int64_t v, BaseType type) {
    switch (op) {
        case kOpAggSum:
        case kOpAggAvg: acc.value += v; break;
        case kOpAggMin:
        case kOpAggMax:
            // The first value is taken whatever value holds, as count is still 0. MIN over 7 and 3
            // takes 7, then 3. Without the test on count, a starting 0 would beat both.
            if (acc.count == 0 || (op == kOpAggMin ? v < acc.value : v > acc.value)) {
                acc.value = v;
                acc.type = type;
            }
            break;
        default: break;
    }
    ++acc.count;
}

// Moves a finished accumulator into the aggregate node. With no values, SUM, AVG, MIN and MAX are
// left as they were initialised, so the node must be freshly reset before the call.
void TVRDAOGroupBy::Hand(TVRDExprNodeAggregated& node, const Accumulator& acc) {
    switch (node.Operator) {
        case kOpAggCount:
        case kOpAggCountAll: node.SetAggregateCount(acc.count); break;
        case kOpAggSum:
            if (acc.count > 0) node.Value.SetAsLargeInt(acc.value);
            break;
        case kOpAggAvg:
            // The node gets the sum and the count separately: for 2, 3 and null that is 5.0 and 2.
            if (acc.count > 0) {
                node.Sum.SetAsDouble(static_cast<double>(acc.value));
                node.SetAggregateCount(acc.count);
            }
            break;
        case kOpAggMin:
        case kOpAggMax:
            if (acc.count > 0) {
                node.Value.SetAsLargeInt(acc.value);
                // The accumulator works in 64 bits for every integer type; the result of MIN or
                // MAX goes back to the type of the column it came from. SUM stays a LARGEINT.
                if (acc.type != BaseType::LargeInt) node.Value.ConvertTo(acc.type);
            }
            break;
        default: break;
    }
}

// ---------------------------------------------------------------- the walk

uint8_t TVRDAOGroupBy::CompareGroupKeys() {
    // Past the last row nothing follows: the group ends.
    if (GroupDataSet->Eof()) return 1;
    // Compares the input's current row with the row ahead, key by key. 0 means that all keys agree
    // and the next row belongs to the same group; the first difference returns at once and ends
    // the group.
    for (int32_t column : GroupColumns) {
        const int32_t inputColumn = Field(column).SourceFieldNo;
        int32_t aheadFieldNo = -1;
        if (Left->FindDataSetSource(inputColumn, aheadFieldNo) == nullptr) return 1;
        uint8_t result = 0;
        try {
            Left->GetFieldValue(WorkValue, inputColumn, false);
            GroupDataSet->GetFieldValue(aheadValue_, aheadFieldNo, true);
            result = WorkValue.Compare(aheadValue_, false, false, false);
        } catch (const rtl::Exception& e) {
            const std::string name = Left->GetSourceFieldName(inputColumn, false);
            throw EVRDException(10340, "Cannot compare values for fields: %s, %s. Error: %s",
                                {Field(column).Name, name, e.Message()});
        }
        if (result != 0) return result;
    }
    return 0;
}

// One condition object filters both cursors, so it is set on a cursor right before that cursor
// moves; otherwise it could be tested against the other cursor's row. Within an enclosing query it
// is also bound again to the outer row. Does nothing unless the input is a table leaf with a
// condition.
void TVRDAOGroupBy::RefreshFilter(TVRDTable& table) {
    if (!Left->IsTableLeaf || Left->Condition == nullptr) return;
    table.SetFilterExpression(Left->Condition.get());
    if (outerCursor_ != nullptr || outerAO_ != nullptr)
        Left->Condition->AssignCursor(table.Cursor(), outerAO_, outerCursor_);
}

// Moves both cursors by one row, which keeps the second one exactly one row ahead. Each filter
// refresh has to stand directly before its own cursor's step.
void TVRDAOGroupBy::Advance() {
    RefreshFilter(*Left->DataSet);
    Left->Next();
    RefreshFilter(*GroupDataSet);
    GroupDataSet->Next();
}

// Starts with the input on a group's first row and the other cursor on the row after it. With keys
// 1, 1, 2 the first row matches and both advance; the second differs from 2, is still accumulated,
// and the loop stops there. The input so rests on the group's last row, where the group columns
// can still be read.
void TVRDAOGroupBy::CollectGroup() {
    while (!Left->Eof()) {
        const uint8_t keys = CompareGroupKeys();
        AccumulateRow();
        if (keys != 0) break;
        Advance();
    }
}

// ---------------------------------------------------------------- hashed grouping

bool TVRDAOGroupBy::TakeHashedAggregates(const TVRDExpression* expression) {
    // Checks one expression and, as a side effect, adds its aggregates to hashedAggregates_. After
    // a refusal the list may be partly filled, which does no harm because the sorted walk does not
    // use it.
    if (expression == nullptr) return true;
    if (!ReadsOnlyGroupColumns(expression->Root.get())) return false;
    auto take = [this](const TVRDExprNode& node) {
        // Subqueries, ROWNUM and DISTINCT aggregates are left to the sorted walk.
        if (dynamic_cast<const TVRDExprNodeSubquery*>(&node) != nullptr) return false;
        if (node.Operator == kOpRownum) return false;
        auto* aggregate = dynamic_cast<const TVRDExprNodeAggregated*>(&node);
        if (aggregate == nullptr) return true;
        if (aggregate->Distinct != 0) return false;
        // Nothing below an aggregate is itself one.
        for (const TVRDExprNodePtr& operand : node.Operands) {
            auto nested = [](const TVRDExprNode& n) {
                return dynamic_cast<const TVRDExprNodeAggregated*>(&n) == nullptr;
            };
            if (!AllNodes(operand.get(), nested)) return false;
        }
        // COUNT only asks whether its argument is null, so any expression will do. The other
        // aggregates need an integer column.
        const uint8_t op = node.Operator;
        if (op != kOpAggCount && op != kOpAggCountAll) {
            // A column of this operator read as it is, of an integer type.
            if (node.OperandCount() != 1) return false;
            const auto* field = dynamic_cast<const TVRDExprNodeField*>(node.Operand(0));
            if (field == nullptr || field->AO != this || field->RecordBuffer != nullptr || field->FieldNo < 0 ||
                field->FieldNo >= FieldCount())
                return false;
            const BaseType type = DataTypeToBaseType(Fields[static_cast<size_t>(field->FieldNo)].DataType);
            // MIN and MAX keep one of the values, so a LARGEINT fits. SUM and AVG add values up
            // and accept only the narrower integers, to stay within 64 bits.
            const bool fits = op == kOpAggMin || op == kOpAggMax ? IsIntegerBaseType(type) : IsNarrowIntegerBase(type);
            if (!fits || (op != kOpAggSum && op != kOpAggAvg && op != kOpAggMin && op != kOpAggMax)) return false;
        }
        // LoadGroup later writes each group's results into these nodes, hence the cast. Returning
        // true lets the visit go on into the operands, so a subquery inside an aggregate is
        // refused as well.
        hashedAggregates_.push_back(const_cast<TVRDExprNodeAggregated*>(aggregate));
        return true;
    };
    return AllNodes(expression->Root.get(), take);
}

// Decides whether the groups can be built in memory from unsorted rows, and fills keyColumns_ and
// hashedAggregates_ for HashInput. Any refusal leaves the sorted walk. HAVING must be bound before
// the call, since the aggregate check compares each field's operator with this one.
bool TVRDAOGroupBy::ChooseHashing() {
    hashedAggregates_.clear();
    keyColumns_.clear();
    if (NoGroupList || GroupColumns.empty() || Left == nullptr || (TopCount > 0 && HasOrderFields())) return false;
    TVRDRelationalAO& input = *Left;
    if (input.Distinct || input.TopCount >= 0 || input.FirstRow >= 0) return false;
    if (input.IsTableLeaf) {
        const auto* leaf = dynamic_cast<const TVRDAOTable*>(&input);
        if (leaf == nullptr || leaf->NumbersRowsInCondition()) return false;
    } else if (input.GetKind() != TVRDAOKind::Join || input.Materialised) {
        return false;
    }
    // Each key must be an integer column taken directly from the input. keyColumns_ gets one entry
    // per group column in the same order; LoadGroup pairs the two lists by position.
    for (int32_t column : GroupColumns) {
        const TVRDFieldLink& c = Field(column);
        if (c.IsExpression || c.SourceAO != Left.get() || !IsIntegerBaseType(DataTypeToBaseType(c.DataType)))
            return false;
        keyColumns_.push_back(c.SourceFieldNo);
    }
    if (!TakeHashedAggregates(Condition.get())) return false;
    for (const TVRDFieldLink& c : Fields)
        if (c.IsExpression && !TakeHashedAggregates(c.Expression.get())) return false;
    return true;
}

// Finds where an integer column lies in the table's record, so that it can be read without a
// variant. When the input is a join, or the column is not such a field, the result stays unset and
// the callers read the value through the operator.
TVRDAOGroupBy::StoredField TVRDAOGroupBy::StoredFieldOf(int32_t inputColumn) const {
    StoredField stored;
    if (!Left->IsTableLeaf || inputColumn < 0 || inputColumn >= Left->FieldCount()) return stored;
    const TVRDFieldLink& c = Left->Field(inputColumn);
    const TVRDLocalCursor* cursor = Left->DataSet->Cursor();
    if (c.SourceDataSet != Left->DataSet.get() || cursor == nullptr || c.SourceFieldNo < 0 ||
        c.SourceFieldNo >= cursor->FieldDefs.GetCount())
        return stored;
    const TVRDFieldDef* def = cursor->FieldDefs.GetFieldDef(c.SourceFieldNo);
    if (def == nullptr || !IsIntegerBaseType(def->BaseType)) return stored;
    stored.field = c.SourceFieldNo;
    stored.offset = def->MemoryOffset;
    stored.size = def->MemorySize;
    stored.type = def->BaseType;
    return stored;
}

// Feeds one row to the accumulators of its group. They lie in one flat array, group after group:
// with 3 aggregates, group 2 starts at index 6. The pointer is taken anew for each row because
// adding a group can move the array.
void TVRDAOGroupBy::AccumulateHashed(size_t group, const uint8_t* record) {
    if (hashedAggregates_.empty()) return;
    Accumulator* accumulators = &accumulators_[group * hashedAggregates_.size()];
    for (size_t a = 0; a < hashedAggregates_.size(); ++a) {
        TVRDExprNodeAggregated& node = *hashedAggregates_[a];
        Accumulator& acc = accumulators[a];
        if (node.Operator == kOpAggCountAll) {
            ++acc.count;
            continue;
        }
        int64_t v = 0;
        BaseType type = BaseType::None;
        const StoredField& stored = argumentFields_[a];
        if (record != nullptr && stored.field >= 0) {
            // The field as the cursor would give it, read in place.
            if (IsFieldNull(record, stored.field)) continue;
            v = ReadStoredInteger(record + stored.offset, stored.type);
            type = stored.type;
        } else {
            const TVRDVariant& value = node.Operand(0)->GetValue();
            if (value.IsNull()) continue;
            // COUNT may have an argument that is no integer, so its value is not converted; v
            // stays 0 and goes unused.
            if (node.Operator != kOpAggCount) v = IntegerValueOf(value);
            type = value.BaseType();
        }
        Fold(acc, node.Operator, v, type);
    }
}

// Reads the input once, gives each distinct key a group number in order of first appearance, and
// folds the row into that group's accumulators. The groups are sorted at the end, so the result
// comes out as the sorted walk would give it. Earlier results are dropped first, so the method can
// run again on a changed input.
void TVRDAOGroupBy::HashInput() {
    const size_t keys = keyColumns_.size();
    const size_t aggregates = hashedAggregates_.size();
    groupValues_.clear();
    groupKeys_.clear();
    groupNulls_.clear();
    accumulators_.clear();
    groupOrder_.clear();
    std::unordered_map<std::string, uint32_t> groups;
    // Each key column takes 9 bytes, the null mark and the 64-bit integer, so two group columns
    // make an 18-byte key.
    constexpr size_t kKeyBytes = 1 + sizeof(int64_t);
    std::string key(keys * kKeyBytes, '\0'), lastKey;
    size_t current = 0;
    bool any = false;
    std::vector<std::unique_ptr<TVRDVariant>> values;
    for (size_t k = 0; k < keys; ++k) values.push_back(std::make_unique<TVRDVariant>());
    TVRDRelationalAO& input = *Left;
    // Over a table the integer fields are read in place from the record
    // buffer, the columns of a join through the join.
    keyFields_.clear();
    argumentFields_.clear();
    for (int32_t column : keyColumns_) keyFields_.push_back(StoredFieldOf(column));
    for (TVRDExprNodeAggregated* node : hashedAggregates_) {
        const auto* field =
            node->OperandCount() == 1 ? dynamic_cast<const TVRDExprNodeField*>(node->Operand(0)) : nullptr;
        const bool own = field != nullptr && field->AO == this && field->RecordBuffer == nullptr &&
                         field->FieldNo >= 0 && field->FieldNo < FieldCount() &&
                         Field(field->FieldNo).SourceAO == Left.get() && !Field(field->FieldNo).IsExpression;
        argumentFields_.push_back(own ? StoredFieldOf(Field(field->FieldNo).SourceFieldNo) : StoredField());
    }
    // A leaf's condition filters its cursor; a join's is tested per row, as
    // writing its rows would.
    TVRDExpression* condition = input.IsTableLeaf ? nullptr : input.Condition.get();
    // Read by the input's own visit where it has one (a join that hashes, a
    // table walked in storage order), else step by step.
    auto addRow = [&] {
        if (condition != nullptr && !condition->IsTrue()) return;
        const uint8_t* record = input.IsTableLeaf ? input.DataSet->GetActiveRecordBuffer() : nullptr;
        // Per group column a null mark and the integer.
        for (size_t k = 0; k < keys; ++k) {
            const StoredField& stored = keyFields_[k];
            bool null = false;
            int64_t v = 0;
            if (record != nullptr && stored.field >= 0) {
                null = IsFieldNull(record, stored.field);
                if (!null) v = ReadStoredInteger(record + stored.offset, stored.type);
            } else {
                TVRDVariant& value = *values[k];
                input.GetFieldValue(value, keyColumns_[k], true);
                null = value.IsNull();
                if (!null) v = IntegerValueOf(value);
            }
            // The mark keeps null apart from 0, as v is 0 for both. The integer is written for a
            // null too, otherwise bytes left from the previous row would split the nulls into
            // several groups.
            key[k * kKeyBytes] = null ? '\0' : '\1';
            std::memcpy(&key[k * kKeyBytes + 1], &v, sizeof v);
        }
        // Rows in a run with the same key reuse the current group and skip the map lookup. any is
        // needed for the first row, when lastKey holds no key yet.
        if (!any || key != lastKey) {
            const auto [it, added] = groups.try_emplace(key, static_cast<uint32_t>(groups.size()));
            if (added) {
                // A new group keeps its own copy of each key, as values[k] is filled again by the
                // next row: the typed value for LoadGroup to show, and its null mark and integer
                // for the sort below.
                for (size_t k = 0; k < keys; ++k) {
                    auto kept = std::make_unique<TVRDVariant>();
                    const StoredField& stored = keyFields_[k];
                    if (record == nullptr || stored.field < 0)
                        kept->Assign(*values[k], true);
                    else if (IsFieldNull(record, stored.field))
                        kept->Clear(stored.type);
                    else
                        kept->SetData(record + stored.offset, stored.size, true, stored.type);
                    groupNulls_.push_back(kept->IsNull() ? 1 : 0);
                    groupKeys_.push_back(kept->IsNull() ? 0 : IntegerValueOf(*kept));
                    groupValues_.push_back(std::move(kept));
                }
                // Appends one empty accumulator per aggregate for the new group, in step with its
                // number.
                accumulators_.resize(accumulators_.size() + aggregates);
            }
            current = it->second;
            lastKey = key;
            any = true;
        }
        AccumulateHashed(current, record);
    };
    if (!input.VisitRows(addRow))
        for (input.First(); !input.Eof(); input.Next()) addRow();
    const size_t count = groups.size();
    // Sorts a list of group numbers and leaves the arrays in place, so the numbers held in the map
    // and the flat indexes stay valid. Keys 2, null and -5, met in that order, give 1, 2, 0.
    groupOrder_.resize(count);
    for (size_t g = 0; g < count; ++g) groupOrder_[g] = static_cast<uint32_t>(g);
    // The order of the sorted walk: ascending, the null value first.
    std::sort(groupOrder_.begin(), groupOrder_.end(), [&](uint32_t a, uint32_t b) {
        for (size_t k = 0; k < keys; ++k) {
            const size_t x = a * keys + k, y = b * keys + k;
            if (groupNulls_[x] != groupNulls_[y]) return groupNulls_[x] > groupNulls_[y];
            if (groupKeys_[x] != groupKeys_[y]) return groupKeys_[x] < groupKeys_[y];
        }
        return false;
    });
}

// Makes the group at position_ the current row; position_ must be below the number of groups.
// Group columns are answered through HeldValues, which borrows the variants of groupValues_, and
// the other entries stay null.
void TVRDAOGroupBy::LoadGroup() {
    const size_t group = groupOrder_[position_];
    const size_t keys = keyColumns_.size();
    HeldValues.assign(Fields.size(), nullptr);
    for (size_t k = 0; k < keys; ++k)
        HeldValues[static_cast<size_t>(GroupColumns[k])] = groupValues_[group * keys + k].get();
    for (size_t a = 0; a < hashedAggregates_.size(); ++a) {
        const Accumulator* accumulators = &accumulators_[group * hashedAggregates_.size()];
        TVRDExprNodeAggregated& node = *hashedAggregates_[a];
        // The nodes are shared by all groups, so the previous group's result must go first: Hand
        // writes nothing for a SUM or MIN that met only nulls.
        node.InitAggregate();
        Hand(node, accumulators[a]);
    }
}

// Hashing reads the whole input here and then only steps through the finished groups. The sorted
// walk puts both cursors on the first row and lets InternalNext collect the first group.
void TVRDAOGroupBy::InternalFirst() {
    if (hashed_) {
        HashInput();
        position_ = 0;
        GroupEof = groupOrder_.empty();
        if (!GroupEof) LoadGroup();
        return;
    }
    GroupEof = false;
    Left->First();
    if (!NoGroupList) {
        RefreshFilter(*GroupDataSet);
        GroupDataSet->First();
        // With a GROUP BY list an empty input gives no group at all. Without one GroupEof stays
        // false, so an empty input still yields one row, for example with COUNT(*) = 0.
        GroupEof = GroupDataSet->Eof();
    }
    Starting = true;
    InternalNext();
}

// Goes on to the next group in one of three ways: the next entry of the hashed order, the end
// after the one row of an ungrouped query, or the collection of further sorted rows.
void TVRDAOGroupBy::InternalNext() {
    if (hashed_) {
        if (GroupEof) return;
        if (++position_ >= groupOrder_.size()) {
            GroupEof = true;
            return;
        }
        LoadGroup();
        return;
    }
    if (NoGroupList) {
        if (!Starting) {
            GroupEof = true;
            return;
        }
        Starting = false;
        // COUNT(*) alone needs no row read; with HAVING the rows are read,
        // so that the condition's own aggregates see the group.
        if (Condition == nullptr && AllCountAll()) {
            InitAggregates();
            SetCountAll(Left->RecordCount());
        } else {
            AccumulateAll();
        }
        return;
    }
    // For the first group the input already stands on its first row, so only the second cursor
    // moves, from the same row to the one after it.
    if (Starting) {
        Starting = false;
        InitAggregates();
        if (Left->Eof()) return;
        RefreshFilter(*GroupDataSet);
        GroupDataSet->Next();
        CollectGroup();
        return;
    }
    // The input still rests on the last row of the group before, so one step brings it to the next
    // group's first row. The aggregates are reset before CollectGroup adds that row.
    Advance();
    InitAggregates();
    if (Left->Eof()) {
        GroupEof = true;
        return;
    }
    CollectGroup();
}

}  // namespace vrd
