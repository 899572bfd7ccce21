/*
 * Writes a parsed query as one line of nested, parenthesised text. QueryText starts at the root,
 * NodeText descends through the set operations, and each SELECT found there is written by
 * SelectText with the help of the item, reference and order writers. A derived table leads back to
 * QueryText, so nested queries are written by the same path. No state is shared: each function
 * returns its piece as a string, and optional pieces bring their own leading space so that they
 * can simply be appended.
 */
#include "engine/sql/statements/statement_text.h"

#include "engine/core/expr/expr_text.h"
#include "engine/core/expr/expression.h"
#include "engine/sql/statements/sql_select.h"
#include "engine/sql/statements/sql_union.h"

namespace vrd {

namespace {

std::string Quoted(const std::string& text) { return "\"" + EscapeExprText(text) + "\""; }

std::string Tree(const TVRDExpression& expression) { return ExprTreeText(expression.Root.get()); }

// An empty alias gives an empty string, so callers append the result without testing first.
std::string AliasText(const std::string& alias) { return alias.empty() ? std::string() : " as " + Quoted(alias); }

// The separator starts as a space and turns into a comma after the first entry. Sorting by A of
// table T descending and then by B gives (order "T"."A" desc, "B"). An empty list would give
// (order), which is why callers test for entries first.
std::string OrderText(const std::vector<TVRDSortSpecification>& specs) {
    std::string text = "(order";
    const char* separator = " ";
    for (const TVRDSortSpecification& sortSpec : specs) {
        text += separator;
        if (!sortSpec.TableName.empty()) text += Quoted(sortSpec.TableName) + ".";
        text += Quoted(sortSpec.FieldName);
        if (sortSpec.Descending) text += " desc";
        separator = ", ";
    }
    return text + ")";
}

// Duplicate is looked at only for expressions. For columns, AllFields leaves out the field name,
// so all fields of T give (all "T"), while field A of T with alias X gives (field "T" "A" as "X").
std::string ItemText(const TVRDSelectListItem& item) {
    if (item.IsExpression) {
        return std::string(item.Duplicate ? "(dup " : "(expr ") + Tree(*item.Expression) + AliasText(item.Alias) +
               ")";
    }
    std::string text = item.AllFields ? "(all" : "(field";
    if (!item.TableName.empty()) text += " " + Quoted(item.TableName);
    if (!item.AllFields) text += " " + Quoted(item.FieldName);
    return text + AliasText(item.Alias) + ")";
}

// Tables and derived tables return from inside the switch. Only a join leaves it, so the code
// below may rely on Left and Right being present.
std::string ReferenceText(const TVRDTableReference& reference) {
    switch (reference.Kind) {
        case TVRDTableReferenceKind::Table: {
            std::string text = "(table ";
            if (!reference.DatabaseName.empty()) text += Quoted(reference.DatabaseName) + " ";
            text += Quoted(reference.TableName) + AliasText(reference.Alias);
            if (!reference.Password.empty()) text += " password " + Quoted(reference.Password);
            if (reference.InMemory) text += " memory";
            return text + ")";
        }
        case TVRDTableReferenceKind::Derived:
            return "(derived " + QueryText(*reference.Subquery) + AliasText(reference.Alias) + ")";
        case TVRDTableReferenceKind::Join: break;
    }
    // Indexed by the numeric value of JoinType, so the words must stay in the order of that
    // enumeration, and a new join type needs an entry here.
    static const char* const kTypes[] = {"cross", "inner", "left", "right", "full"};
    std::string text = std::string("(join ") + kTypes[static_cast<int>(reference.JoinType)];
    if (reference.Natural) text += " natural";
    // Each side may itself be a join, and the recursion nests it. A plain inner join of A and B
    // begins (join inner (table "A") (table "B").
    text += " " + ReferenceText(*reference.Left) + " " + ReferenceText(*reference.Right);
    if (reference.OnCondition) text += " (on " + Tree(*reference.OnCondition) + ")";
    if (!reference.UsingFields.empty()) {
        text += " (using";
        for (const std::string& name : reference.UsingFields) text += " " + Quoted(name);
        text += ")";
    }
    return text + ")";
}

std::string NodeText(const TVRDQueryExprNode& node) {
    if (node.Kind == TVRDQueryExprKind::Select) return SelectText(*node.Select);
    // Indexed by the numeric value of Kind, so the order has to match the enumeration. The first
    // entry only holds the place of Select, which has already returned above.
    static const char* const kKinds[] = {"select", "union", "except", "intersect"};
    std::string text = std::string("(") + kKinds[static_cast<int>(node.Kind)];
    if (node.All) text += " all";
    // The column list is written only inside this branch, so names without the Corresponding flag
    // would not show.
    if (node.Corresponding) {
        text += " corresponding";
        if (!node.CorrespondingColumns.empty()) {
            text += " (by";
            for (const std::string& name : node.CorrespondingColumns) text += " " + Quoted(name);
            text += ")";
        }
    }
    return text + " " + NodeText(*node.Left) + " " + NodeText(*node.Right) + ")";
}

}  // namespace

// The query's own ORDER BY stands after the node, outside any SELECT, which keeps it distinct from
// a SELECT's ORDER BY written inside that SELECT's parentheses.
std::string QueryText(const TVRDSQLUnion& query) {
    std::string text = "(query " + NodeText(*query.Root);
    if (!query.SortSpecs.empty()) text += " " + OrderText(query.SortSpecs);
    return text + ")";
}

std::string SelectText(const TVRDSQLSelect& select) {
    std::string text = "(select";
    if (select.Distinct) text += " distinct";
    // Here -1 means not given, so a count of 0 is still written. The count comes first even when
    // only the first row is set: a first row of 5 alone gives (top -1 5), and a count of 10 alone
    // gives (top 10).
    if (select.TopRowCount != -1 || select.TopFirstRow != -1) {
        text += " (top " + std::to_string(select.TopRowCount);
        if (select.TopFirstRow != -1) text += " " + std::to_string(select.TopFirstRow);
        text += ")";
    }
    text += " (items";
    if (select.SelectAll) text += " *";
    for (const TVRDSelectListItem& item : select.SelectList) text += " " + ItemText(item);
    text += ")";
    if (!select.IntoTableName.empty()) {
        text += " (into";
        // The memory and immediate marks belong to the INTO target, so they appear only when a
        // target table is named.
        if (select.InMemory) text += " memory";
        if (select.IntoImmediate) text += " immediate";
        if (!select.IntoDatabaseName.empty()) text += " " + Quoted(select.IntoDatabaseName);
        text += " " + Quoted(select.IntoTableName) + ")";
    }
    // Written even for an empty list, which then reads (from); the items part behaves the same
    // way.
    text += " (from";
    for (const auto& reference : select.FromList) text += " " + ReferenceText(*reference);
    text += ")";
    if (select.WhereCondition) text += " (where " + Tree(*select.WhereCondition) + ")";
    if (!select.GroupByFields.Empty()) {
        text += " (group";
        // Grouping fields are select list items, so they take the same form here as in the items
        // part.
        for (const TVRDSelectListItem& field : select.GroupByFields) text += " " + ItemText(field);
        text += ")";
    }
    if (select.HavingCondition) text += " (having " + Tree(*select.HavingCondition) + ")";
    if (!select.SortSpecs.empty()) text += " " + OrderText(select.SortSpecs);
    return text + ")";
}

}  // namespace vrd
