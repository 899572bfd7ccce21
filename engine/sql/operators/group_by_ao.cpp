// The grouping operator: group lookup, select-list checks, the second cursor
// and the walk over the sorted input.

#include "engine/sql/operators/group_by_ao.h"

#include <algorithm>
#include <utility>

#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expr_query.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/select_list.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "platform/rtl/collation.h"

namespace vrd {

using rtl::AnsiUpperCase;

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
        int32_t n = FindFields(item.FieldName, item.TableName, false, false, &found, true);
        if (n == 0) {
            // A select-list alias of a field or of an expression the level
            // below made into a column; never one of an aggregate.
            const std::string alias = AnsiUpperCase(item.FieldName);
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
    return std::all_of(node->Operands.begin(), node->Operands.end(),
                       [this](const TVRDExprNodePtr& operand) { return ReadsOnlyGroupColumns(operand.get()); });
}

void TVRDAOGroupBy::SetSelectList(TVRDFields& items, bool distinct) {
    // DISTINCT applies to the group rows: two groups may show the same
    // values when not every group column is shown.
    TVRDRelationalAO::SetSelectList(items, distinct);
    if (items.Empty()) return;
    for (const TVRDFieldLink& c : Fields) {
        if (c.Hidden || !c.IsExpression || c.Expression == nullptr) continue;
        if (!ReadsOnlyGroupColumns(c.Expression->Root.get())) {
            throw EVRDException(20269,
                                "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
                                "expression is not aggregate, but it uses fields not included into group fields",
                                {c.Name, c.DisplayName});
        }
    }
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
    outerCursor_ = outerCursor;
    outerAO_ = outerAO;
    TVRDRelationalAO::Open(isTop, outerCursor, outerAO);
}

void TVRDAOGroupBy::AfterInputsOpened() {
    if (NoGroupList) return;
    TVRDTable& input = *Left->DataSet;
    auto ahead = std::make_unique<TVRDTable>(nullptr);
    if (!input.SessionName().empty()) ahead->SetSessionName(input.SessionName());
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
    GroupDataSet = std::move(ahead);
}

void TVRDAOGroupBy::AfterMaterialized() { GroupDataSet.reset(); }

int64_t TVRDAOGroupBy::InternalRecordCount() { return Left != nullptr ? Left->RecordCount() : 0; }

// ---------------------------------------------------------------- aggregates

void TVRDAOGroupBy::InitAggregates() {
    if (Condition != nullptr) Condition->InitAggregates();
    for (TVRDFieldLink& c : Fields)
        if (c.IsAggregate && c.Expression != nullptr) c.Expression->InitAggregates();
}

void TVRDAOGroupBy::AccumulateRow() {
    if (Condition != nullptr) Condition->AccumulateAggregates();
    for (TVRDFieldLink& c : Fields)
        if (c.IsAggregate && c.Expression != nullptr) c.Expression->AccumulateAggregates();
}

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

void TVRDAOGroupBy::AccumulateAll() {
    InitAggregates();
    for (Left->First(); !Left->Eof(); Left->Next()) AccumulateRow();
    Left->First();
}

// ---------------------------------------------------------------- the walk

uint8_t TVRDAOGroupBy::CompareGroupKeys() {
    // Past the last row nothing follows: the group ends.
    if (GroupDataSet->Eof()) return 1;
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

void TVRDAOGroupBy::RefreshFilter(TVRDTable& table) {
    if (!Left->IsTableLeaf || Left->Condition == nullptr) return;
    table.SetFilterExpression(Left->Condition.get());
    if (outerCursor_ != nullptr || outerAO_ != nullptr)
        Left->Condition->AssignCursor(table.Cursor(), outerAO_, outerCursor_);
}

void TVRDAOGroupBy::Advance() {
    RefreshFilter(*Left->DataSet);
    Left->Next();
    RefreshFilter(*GroupDataSet);
    GroupDataSet->Next();
}

void TVRDAOGroupBy::CollectGroup() {
    while (!Left->Eof()) {
        const uint8_t keys = CompareGroupKeys();
        AccumulateRow();
        if (keys != 0) break;
        Advance();
    }
}

void TVRDAOGroupBy::InternalFirst() {
    GroupEof = false;
    Left->First();
    if (!NoGroupList) {
        RefreshFilter(*GroupDataSet);
        GroupDataSet->First();
        GroupEof = GroupDataSet->Eof();
    }
    Starting = true;
    InternalNext();
}

void TVRDAOGroupBy::InternalNext() {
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
    if (Starting) {
        Starting = false;
        InitAggregates();
        if (Left->Eof()) return;
        RefreshFilter(*GroupDataSet);
        GroupDataSet->Next();
        CollectGroup();
        return;
    }
    Advance();
    InitAggregates();
    if (Left->Eof()) {
        GroupEof = true;
        return;
    }
    CollectGroup();
}

}  // namespace vrd
