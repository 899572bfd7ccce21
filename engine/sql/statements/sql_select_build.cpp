// Building the operator tree of a SELECT.
//
//   FROM entries     -> leaves (tables), joins, derived tables; further
//                       entries joined to the first (inner on the WHERE's
//                       field equalities between the two, else cross)
//   computed columns -> a derived table over a lone leaf
//   WHERE            -> each conjunct into the lowest operator that takes it
//   grouping         -> a grouping operator over the source
//   select list      -> the source's columns (DISTINCT with it)
//   HAVING           -> into the grouping operator
//   ORDER BY         -> the source
//   TOP              -> a TOP operator over the source
//   not live         -> a derived table over a lone leaf: the result is a copy
//
// A WHERE, HAVING or inner ON part that no operator can take is refused
// (30144, 20244, 20270) unless the caller allows a remainder.

#include <memory>
#include <string>
#include <utility>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/expr/expression.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/group_by_ao.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/operators/table_ao.h"
#include "engine/sql/operators/top_ao.h"
#include "engine/sql/session/database.h"
#include "engine/sql/statements/sql_select.h"
#include "engine/sql/statements/sql_union.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {

// An operator this build needs and the engine does not have yet.
[[noreturn]] void MissingOperator(const char* what) { throw EVRDException(kErrSqlServiceMissing, {what}); }

void BeginReferenceExecution(TVRDTableReference& reference) {
    BeginExecutionOf(reference.OnCondition.get());
    if (reference.Left) BeginReferenceExecution(*reference.Left);
    if (reference.Right) BeginReferenceExecution(*reference.Right);
    if (reference.Subquery) reference.Subquery->BeginExecution();
}

}  // namespace

bool TVRDSQLSelect::CanBeLive() {
    return !NotLive && (WhereCondition == nullptr || WhereCondition->IsEmpty()) &&
           (HavingCondition == nullptr || HavingCondition->IsEmpty());
}

void TVRDSQLSelect::BeginExecution() {
    for (TVRDSelectListItem& item : SelectList) BeginExecutionOf(item.Expression.get());
    BeginExecutionOf(WhereCondition.get());
    BeginExecutionOf(HavingCondition.get());
    for (auto& reference : FromList) BeginReferenceExecution(*reference);
}

bool TVRDSQLSelect::IsGrouping() {
    if (!GroupByFields.Empty()) return true;
    if (SelectAll) return false;
    for (TVRDSelectListItem& item : SelectList)
        if (item.Expression != nullptr && item.Expression->IsAggregated()) return true;
    return false;
}

std::unique_ptr<TVRDRelationalAO> TVRDSQLSelect::BuildReferenceAO(TVRDTableReference& reference, TVRDAO* outerAO,
                                                                  TVRDCursor* outerCursor, bool allowRemainder) {
    switch (reference.Kind) {
        case TVRDTableReferenceKind::Table: {
            std::unique_ptr<TVRDTable> table;
            FreeStatementTable(table, reference.Database);
            OpenStatementTable(ExecQuery, reference.DatabaseName, reference.Database, table,
                               reference.InMemory, reference.Password, reference.TableName);
            TVRDTable& dataSet = *table;
            auto leaf = std::make_unique<TVRDAOTable>(reference.TableName, std::move(table), reference.Database.get(),
                                                      reference.Alias);
            PlanLog->Watch(reference.TableName, dataSet);
            return leaf;
        }
        case TVRDTableReferenceKind::Derived: {
            reference.Subquery->PlanLog = PlanLog;
            std::unique_ptr<TVRDRelationalAO> root =
                reference.Subquery->BuildAO(ExecQuery, true, outerAO, outerCursor, allowRemainder);
            if (!reference.Subquery->CanBeLive()) NotLive = true;
            root->TableAlias = reference.Alias;
            return root;
        }
        case TVRDTableReferenceKind::Join:
            break;
    }
    MissingOperator("join operator");
}

std::unique_ptr<TVRDRelationalAO> TVRDSQLSelect::BuildSource(TVRDAO* outerAO, TVRDCursor* outerCursor,
                                                             bool allowRemainder) {
    std::unique_ptr<TVRDRelationalAO> source = BuildReferenceAO(*FromList.front(), outerAO, outerCursor, allowRemainder);
    if (FromList.size() > 1) MissingOperator("join operator");
    return source;
}

std::unique_ptr<TVRDRelationalAO> TVRDSQLSelect::BuildAO(TVRDBaseQuery* query, bool requestLive, TVRDAO* outerAO,
                                                         TVRDCursor* outerCursor, bool allowRemainder) {
    ExecQuery = query;
    NotLive = false;
    std::unique_ptr<TVRDRelationalAO> source = BuildSource(outerAO, outerCursor, allowRemainder);

    const bool grouping = IsGrouping();
    if (grouping || source->IsTableLeaf) {
        bool computed = false;
        bool groupedByAlias = false;
        for (TVRDSelectListItem& item : SelectList) {
            const bool computedItem =
                item.Expression != nullptr && ((item.IsExpression && !item.Expression->IsField()) || item.Duplicate);
            if (!computedItem || item.Expression->IsAggregated()) continue;
            computed = true;
            for (const TVRDSelectListItem& group : GroupByFields)
                if (!item.Alias.empty() && rtl::AnsiUpperCase(item.Alias) == rtl::AnsiUpperCase(group.FieldName))
                    groupedByAlias = true;
        }
        // A GROUP BY naming a computed column finds it in a derived table
        // that has made it a column; without grouping the derived table
        // computes the columns over the leaf.
        if (computed && (!grouping || groupedByAlias)) MissingOperator("derived table operator");
    }
    if (WhereCondition != nullptr) WhereCondition->PushConditionsToAO(source.get(), outerAO, false, true, outerCursor);
    TVRDRelationalAO* groupingOperator = nullptr;
    if (grouping) {
        try {
            source = std::make_unique<TVRDAOGroupBy>(std::move(source), SelectList, &GroupByFields);
        } catch (...) {
            for (TVRDSelectListItem& item : SelectList) item.Expression.reset();
            throw;
        }
        groupingOperator = source.get();
    }
    if (source->SelectListSet) MissingOperator("derived table operator");

    // A table leaf cannot drop repeated rows itself: DISTINCT needs a copy
    // as much as a result that is not live does.
    const bool copyLater = source->IsTableLeaf && TopRowCount < 0 && (!requestLive || Distinct);
    if (Distinct && source->IsTableLeaf) MissingOperator("derived table operator");
    source->SetSelectList(SelectList, Distinct && !copyLater);
    if (grouping && HavingCondition != nullptr) {
        // The core's flag skips hidden columns; an aggregate of HAVING may
        // read a column the select list does not show, so it stays off.
        HavingCondition->PushConditionsToAO(source.get(), outerAO, false, false, outerCursor);
        HavingCondition->PushConditionsToAO(groupingOperator, outerAO, false, true, outerCursor);
        if (!HavingCondition->IsEmpty() && !allowRemainder)
            throw EVRDException(20244, "'Having' condition is not applicable");
    }
    ApplyOrderBy(*source);
    if (WhereCondition != nullptr) {
        WhereCondition->PushConditionsToAO(source.get(), outerAO, false, true, outerCursor);
        if (!WhereCondition->IsEmpty() && !allowRemainder)
            throw EVRDException(30144, "Search condition is not applicable");
    }
    if (TopRowCount >= 0) {
        source = std::make_unique<TVRDAOSQLTopRowCount>(std::move(source));
        source->SetTopRowCount(TopFirstRow, TopRowCount);
    }
    return source;
}

}  // namespace vrd
