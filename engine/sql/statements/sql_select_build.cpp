// Building the operator tree of a SELECT.
//
//   FROM entries     -> leaves (tables), joins, derived tables; the entries
//                       joined one by one in the order their conditions
//                       make cheapest (inner on the WHERE's field
//                       equalities between the joined ones and the next,
//                       else cross)
//   computed columns -> a derived table over a lone leaf
//   WHERE            -> each conjunct into the lowest operator that takes it
//   grouping         -> a grouping operator over the source
//   select list      -> the source's columns (DISTINCT with it)
//   HAVING           -> into the grouping operator
//   ORDER BY         -> the source
//   TOP              -> a TOP operator over the source
//   not live         -> a derived table over a lone leaf: the result is a copy,
//                       except for the query's own statement when every
//                       column of a unique index is fixed by equality (at
//                       most one row): the leaf itself, read-only
//
// A WHERE, HAVING or inner ON part that no operator can take is refused
// (30144, 20244, 20270) unless the caller allows a remainder.

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expr_query.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/select_list.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/group_by_ao.h"
#include "engine/sql/operators/join_ao.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/operators/table_ao.h"
#include "engine/sql/operators/table_expr_ao.h"
#include "engine/sql/operators/top_ao.h"
#include "engine/sql/session/database.h"
#include "engine/sql/statements/join_order.h"
#include "engine/sql/statements/sql_select.h"
#include "engine/sql/statements/sql_union.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {

// The name a reference's rows answer to as a qualifier.
const std::string& QualifierOf(const TVRDTableReference& reference) {
    return reference.Alias.empty() ? reference.TableName : reference.Alias;
}

void BeginReferenceExecution(TVRDTableReference& reference) {
    BeginExecutionOf(reference.OnCondition.get());
    if (reference.Left) BeginReferenceExecution(*reference.Left);
    if (reference.Right) BeginReferenceExecution(*reference.Right);
    if (reference.Subquery) reference.Subquery->BeginExecution();
}

// The upper-cased names of the leaf's columns that a conjunct of its
// condition compares for equality with a constant.
std::vector<std::string> FieldsFixedByEquality(TVRDExprNode* root) {
    std::vector<std::string> fixed;
    auto take = [&fixed](TVRDExprNode* node) {
        if (node == nullptr || node->Operator != kOpEqual || node->OperandCount() != 2 ||
            dynamic_cast<TVRDExprNodeComparison*>(node) == nullptr)
            return;
        for (size_t i = 0; i < 2; ++i) {
            TVRDExprNode* side = node->Operand(i);
            TVRDExprNode* other = node->Operand(1 - i);
            TVRDExprNodeField* field = side != nullptr ? side->AsFieldNode() : nullptr;
            if (field != nullptr && field->IsOuter == 0 && other != nullptr && other->AsConstNode() != nullptr)
                fixed.push_back(rtl::AnsiUpperCase(field->FieldName));
        }
    };
    if (root != nullptr && root->Operator == kOpAnd && dynamic_cast<TVRDExprNodeBoolean*>(root) != nullptr) {
        for (const TVRDExprNodePtr& operand : root->Operands) take(operand.get());
    } else {
        take(root);
    }
    return fixed;
}

}  // namespace

// At most one row qualifies.
bool TVRDSQLCursorCommand::SelectsOneKey(TVRDRelationalAO& leaf) {
    if (leaf.Condition == nullptr || leaf.DataSet == nullptr || leaf.DataSet->Cursor() == nullptr) return false;
    const std::vector<std::string> fixed = FieldsFixedByEquality(leaf.Condition->Root.get());
    if (fixed.empty()) return false;
    // The definitions the leaf's cursor read at its open, a moment ago in
    // this same build (GetIndexDefs would copy them from the table again).
    const TVRDIndexDefs& defs = leaf.DataSet->Cursor()->IndexDefs;
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        const auto* def = static_cast<const TVRDIndexDef*>(defs.GetItem(i));
        if (def == nullptr || !(def->Unique || def->Primary) || def->GetColumnCount() == 0) continue;
        bool covered = true;
        for (int32_t c = 0; c < def->GetColumnCount() && covered; ++c)
            covered = std::find(fixed.begin(), fixed.end(), rtl::AnsiUpperCase(def->GetColumn(c)->FieldName())) !=
                      fixed.end();
        if (covered) return true;
    }
    return false;
}

namespace {

// Whether the leaf shows an auto-increment column: a copy shows it as its
// plain type, the table itself would not, and the result's types must not
// depend on the plan.
bool ShowsAutoIncrement(TVRDRelationalAO& leaf) {
    for (int32_t column : leaf.VisibleColumns) {
        const DataType type = leaf.Field(column).DataType;
        if (type >= DataType::AutoInc && type <= DataType::AutoIncCardinal) return true;
    }
    return false;
}

// The correlated subqueries of an expression bound once to the operator
// whose rows they are read over: the enclosing columns they name are then
// asked for by name, so that a join under that operator that copies its
// rows before they are read (a join nested under another) keeps them.
void AskColumnsOfSubqueries(TVRDExprNode* node, TVRDAO& ao, TVRDAO* outerAO, TVRDCursor* outerCursor) {
    if (node == nullptr) return;
    if (auto* subquery = dynamic_cast<TVRDExprNodeSubquery*>(node)) {
        if (subquery->Correlated != 0) subquery->CanBindTo(&ao, outerAO, false, outerCursor);
        return;
    }
    for (const TVRDExprNodePtr& operand : node->Operands) AskColumnsOfSubqueries(operand.get(), ao, outerAO, outerCursor);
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
            dataSet.SetIndexDefsOnDemand(true);
            // The lone table of a SELECT that shows plain columns gets them
            // as its select list: the open shows them at once.
            TStringList names, aliases;
            const bool lone = FromList.size() == 1 && FromList.front().get() == &reference && !IsGrouping() &&
                              std::none_of(SelectList.begin(), SelectList.end(), [](const TVRDSelectListItem& item) {
                                  return item.IsExpression || item.Duplicate || item.FieldName.empty();
                              });
            if (lone && TVRDAOTable::ProjectionOf(SelectList, reference.TableName, reference.Alias, false, names,
                                                  aliases))
                dataSet.SetProjectionAtOpen(std::move(names), std::move(aliases));
            auto leaf = std::make_unique<TVRDAOTable>(reference.TableName, std::move(table), reference.Database.get(),
                                                      reference.Alias);
            PlanLog->Watch(reference.TableName, dataSet);
            if (dataSet.ProjectedAtOpen()) projectedLeaf_ = leaf.get();
            return leaf;
        }
        case TVRDTableReferenceKind::Derived: {
            reference.Subquery->PlanLog = PlanLog;
            std::unique_ptr<TVRDRelationalAO> root =
                reference.Subquery->BuildAO(ExecQuery, true, outerAO, outerCursor, allowRemainder);
            if (!reference.Subquery->CanBeLive()) NotLive = true;
            // A level of its own: this query names the subquery's result
            // columns, never the sources under them.
            auto derived = std::make_unique<TVRDAOTableExpr>(std::move(root));
            derived->ShowsResultNames = true;
            derived->TableAlias = reference.Alias;
            return derived;
        }
        case TVRDTableReferenceKind::Join:
            return BuildJoinAO(reference, outerAO, outerCursor, allowRemainder);
    }
    throw EVRDException(kErrSqlServiceMissing, {"table reference kind"});
}

std::unique_ptr<TVRDRelationalAO> TVRDSQLSelect::BuildJoinAO(TVRDTableReference& reference, TVRDAO* outerAO,
                                                             TVRDCursor* outerCursor, bool allowRemainder) {
    std::unique_ptr<TVRDRelationalAO> left = BuildReferenceAO(*reference.Left, outerAO, outerCursor, allowRemainder);
    std::unique_ptr<TVRDRelationalAO> right = BuildReferenceAO(*reference.Right, outerAO, outerCursor, allowRemainder);
    // The ON condition names the two sides: a level of its own for the
    // qualifier pass, ambiguity and the aliases it may use.
    const TVRDLevelScope onLevel({left.get(), right.get()});
    ResolveAliases(reference.OnCondition.get());
    const TVRDJoinType type = reference.JoinType;
    const bool outer = type == TVRDJoinType::Left || type == TVRDJoinType::Right || type == TVRDJoinType::Full;
    const bool keyed = !reference.Natural && type != TVRDJoinType::Cross;
    TVRDFields leftFields, rightFields;
    if (keyed) {
        if (!reference.UsingFields.empty()) {
            // Each side's columns under the name its rows answer to: the
            // alias when it has one, so that a table joined with itself
            // keeps its two sides apart.
            const std::string& leftName = QualifierOf(*reference.Left);
            const std::string& rightName = QualifierOf(*reference.Right);
            for (const std::string& name : reference.UsingFields) {
                leftFields.AddField(leftName, name);
                rightFields.AddField(rightName, name);
            }
        } else if (reference.OnCondition != nullptr) {
            reference.OnCondition->ExtractJoinEqualities(left.get(), right.get(), leftFields, rightFields);
        } else {
            for (TVRDTableReference* side : {reference.Left.get(), reference.Right.get()})
                if (side->OnCondition != nullptr)
                    side->OnCondition->ExtractJoinEqualities(left.get(), right.get(), leftFields, rightFields);
            if (!outer && WhereCondition != nullptr)
                WhereCondition->ExtractJoinEqualities(left.get(), right.get(), leftFields, rightFields);
        }
    }
    std::unique_ptr<TVRDExpression> condition;
    if (outer && reference.OnCondition != nullptr && !reference.OnCondition->IsEmpty())
        condition = std::move(reference.OnCondition);
    auto join = std::make_unique<TVRDAOJoin>(std::move(left), std::move(condition), keyed ? &rightFields : nullptr,
                                             keyed ? &leftFields : nullptr, reference.Natural,
                                             static_cast<uint8_t>(type), std::move(right));
    join->UsingColumns = reference.UsingFields;
    if (!outer && reference.OnCondition != nullptr) {
        reference.OnCondition->PushConditionsToAO(join.get(), outerAO, false, true, outerCursor);
        if (!reference.OnCondition->IsEmpty()) throw EVRDException(20270, "ON condition for JOIN is not applicable");
    }
    return join;
}

void TVRDSQLSelect::ResolveAliases(TVRDExpression* condition) {
    if (condition == nullptr || SelectAll) return;
    ResolveSelectListAliases(*condition, SelectList, [](const std::string& tableName, const std::string& fieldName) {
        return TVRDLevelScope::Has(fieldName, tableName);
    });
}

bool TVRDSQLSelect::ColumnsListedByEntry(const std::vector<std::unique_ptr<TVRDRelationalAO>>& sources) const {
    std::unordered_set<std::string> names;
    for (size_t i = 0; i < sources.size(); ++i) {
        const TVRDTableReference& reference = *FromList[i];
        if (reference.Kind == TVRDTableReferenceKind::Join ||
            (reference.Kind == TVRDTableReferenceKind::Derived && reference.Alias.empty()))
            return false;
        std::unordered_set<std::string> own;
        for (int32_t c = 0; c < sources[i]->FieldCount(); ++c) own.insert(rtl::AnsiUpperCase(sources[i]->Field(c).Name));
        for (const std::string& name : own)
            if (!names.insert(name).second) return false;
    }
    return true;
}

std::unique_ptr<TVRDRelationalAO> TVRDSQLSelect::BuildSource(TVRDLevelScope& level, TVRDAO* outerAO,
                                                             TVRDCursor* outerCursor, bool allowRemainder) {
    // Every source joins the level before any WHERE equality is weighed:
    // in `FROM t AS x, t AS y, t` the plain t takes `t.b`, which the two
    // aliased copies joined first must not be asked to share.
    std::vector<std::unique_ptr<TVRDRelationalAO>> sources;
    for (const auto& reference : FromList) {
        sources.push_back(BuildReferenceAO(*reference, outerAO, outerCursor, allowRemainder));
        level.Add(sources.back().get());
    }
    // Three entries or more are joined in the order their conditions make
    // cheapest (see join_order.h); two join as written, the join itself
    // putting the smaller input outside. A join shows its inputs' columns in
    // its own order and names a repeated column name by that order (ID,
    // ID_1, ...): a bare * keeps the written order by naming each entry's
    // columns in turn (Q.*, under the table's name or alias) where no two
    // entries share a column name; otherwise, or where an entry has no such
    // name (a join entry, a derived table without an alias), the entries
    // join as written.
    std::vector<size_t> order(sources.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const bool bareStar = std::any_of(SelectList.begin(), SelectList.end(), [](const TVRDSelectListItem& item) {
        return item.AllFields && item.TableName.empty();
    });
    if (sources.size() > 2 && !bareStar && (!SelectAll || ColumnsListedByEntry(sources))) {
        std::vector<TVRDRelationalAO*> entries;
        for (const auto& entry : sources) entries.push_back(entry.get());
        order = JoinOrder(entries, WhereCondition.get());
        if (SelectAll && !std::is_sorted(order.begin(), order.end())) {
            // Kept for the statement's later runs, which show the same.
            SelectAll = false;
            for (const auto& reference : FromList) {
                TVRDSelectListItem item;
                item.TableName = QualifierOf(*reference);
                item.FieldName = "*";
                item.AllFields = true;
                SelectList.Add(std::move(item));
            }
        }
    }
    std::unique_ptr<TVRDRelationalAO> source = std::move(sources[order.front()]);
    for (size_t i = 1; i < sources.size(); ++i) {
        std::unique_ptr<TVRDRelationalAO> right = std::move(sources[order[i]]);
        TVRDFields leftFields, rightFields;
        int32_t pairs = 0;
        if (WhereCondition != nullptr)
            pairs = WhereCondition->ExtractJoinEqualities(source.get(), right.get(), leftFields, rightFields);
        const bool inner = pairs > 0;
        source = std::make_unique<TVRDAOJoin>(std::move(source), nullptr, inner ? &rightFields : nullptr,
                                              inner ? &leftFields : nullptr, false, inner ? JoinInner : JoinCross,
                                              std::move(right));
    }
    return source;
}

std::unique_ptr<TVRDRelationalAO> TVRDSQLSelect::BuildAO(TVRDBaseQuery* query, bool requestLive, TVRDAO* outerAO,
                                                         TVRDCursor* outerCursor, bool allowRemainder) {
    ExecQuery = query;
    NotLive = false;
    projectedLeaf_ = nullptr;
    // Every name of this level binds, and is checked for ambiguity, against
    // the FROM sources as a whole (see TVRDLevelScope).
    TVRDLevelScope level({});
    std::unique_ptr<TVRDRelationalAO> source = BuildSource(level, outerAO, outerCursor, allowRemainder);
    ResolveAliases(WhereCondition.get());
    ResolveAliases(HavingCondition.get());
    for (const TVRDSelectListItem& item : SelectList)
        if (!item.IsExpression && !item.AllFields && item.TableName.empty())
            TVRDLevelScope::CheckUnambiguous(item.FieldName);
    // A GROUP BY name two sources have is as ambiguous as anywhere else; a
    // name no source has is a select-list alias.
    for (const TVRDSelectListItem& group : GroupByFields)
        if (group.TableName.empty()) TVRDLevelScope::CheckUnambiguous(group.FieldName);

    const bool grouping = IsGrouping();
    // HAVING filters groups: without grouping there is nothing it could
    // apply to, and a filter silently dropped would return every row.
    if (!grouping && HavingCondition != nullptr && !HavingCondition->IsEmpty())
        throw EVRDException(20244, "'Having' condition is not applicable");
    if (grouping || source->IsTableLeaf) {
        bool computed = false;
        bool groupedByAlias = false;
        for (TVRDSelectListItem& item : SelectList) {
            const bool computedItem =
                item.Expression != nullptr && ((item.IsExpression && !item.Expression->IsField()) || item.Duplicate);
            if (!computedItem || item.Expression->IsAggregated()) continue;
            computed = true;
            // GROUP BY names a source column first: only a name no source
            // has is the alias.
            for (const TVRDSelectListItem& group : GroupByFields)
                if (!item.Alias.empty() && group.TableName.empty() &&
                    rtl::AnsiUpperCase(item.Alias) == rtl::AnsiUpperCase(group.FieldName) &&
                    !TVRDLevelScope::Has(group.FieldName, ""))
                    groupedByAlias = true;
        }
        // A GROUP BY naming a computed column finds it in a derived table
        // that has made it a column; without grouping the derived table
        // computes the columns over the leaf.
        if (computed && grouping && groupedByAlias) {
            source = std::make_unique<TVRDAOTableExpr>(std::move(source));
            source->SetSelectList(SelectList, false);
        } else if (computed && !grouping) {
            source = std::make_unique<TVRDAOTableExpr>(std::move(source));
        }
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
    if (source->SelectListSet) source = std::make_unique<TVRDAOTableExpr>(std::move(source));

    // A table leaf cannot drop repeated rows itself: DISTINCT needs a copy
    // as much as a result that is not live does, and so does a filtered
    // leaf that a set operation sorts.
    if (!grouping && source->GetKind() == TVRDAOKind::Join)
        for (TVRDSelectListItem& item : SelectList)
            if (item.IsExpression && item.Expression != nullptr)
                AskColumnsOfSubqueries(item.Expression->Root.get(), *source, outerAO, outerCursor);
    const bool copyLater = source->IsTableLeaf && TopRowCount < 0 &&
                           (!requestLive || Distinct || (SortedBySetOperation && source->Condition != nullptr));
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
    // A lookup of one key needs no copy of its row: the result is the
    // table's cursor filtered to it, read-only as a copy would be. So is a
    // lookup of a key many rows may share whose first read takes them all
    // under the statement's lock.
    const bool direct = copyLater && DirectKeyResult && !Distinct && outerAO == nullptr && outerCursor == nullptr &&
                        IntoTableName.empty() && !ShowsAutoIncrement(*source) &&
                        (SelectsOneKey(*source) || ReadsLookupRowsDirectly(*source));
    // The table's rows stand for a copy of them: under the copy's names.
    if (direct) static_cast<TVRDAOTable&>(*source).ShowDisplayNames();
    if (copyLater && !direct) {
        source = std::make_unique<TVRDAOTableExpr>(std::move(source));
        source->SetSelectList(SelectList, Distinct);
    }
    if (projectedLeaf_ != nullptr) projectedLeaf_->DropUnaskedProjection();
    projectedLeaf_ = nullptr;
    return source;
}

}  // namespace vrd
