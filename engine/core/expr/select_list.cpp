/*
 * Builds select lists and rewrites the aliases used in an expression tree to the table and field
 * names they stand for. Items are moved into the list, so an expression that an item owns travels
 * with it. Resolution walks the tree from its root and changes only field nodes; the list itself
 * is read, never altered.
 */
#include "engine/core/expr/select_list.h"

#include "engine/core/base/ascii_case.h"
#include "engine/core/expr/expression.h"

namespace vrd {

// Defined here because the header only forward-declares TVRDExpression, and destroying the
// unique_ptr member needs the complete type.
TVRDSelectListItem::TVRDSelectListItem() = default;
TVRDSelectListItem::~TVRDSelectListItem() = default;
TVRDSelectListItem::TVRDSelectListItem(TVRDSelectListItem&&) noexcept = default;
TVRDSelectListItem& TVRDSelectListItem::operator=(TVRDSelectListItem&&) noexcept = default;

// The returned reference points into the vector, so a later append can reallocate and invalidate
// it.
TVRDSelectListItem& TVRDFields::Add(TVRDSelectListItem item) {
    items_.push_back(std::move(item));
    return items_.back();
}

TVRDSelectListItem& TVRDFields::AddField(std::string tableName, std::string fieldName) {
    TVRDSelectListItem item;
    item.TableName = std::move(tableName);
    item.FieldName = std::move(fieldName);
    return Add(std::move(item));
}

namespace {

using SourceTest = std::function<bool(const std::string&, const std::string&)>;

void ResolveNode(TVRDExprNode* node, const TVRDFields& items, const SourceTest& isSourceColumn) {
    if (node == nullptr) return;
    auto* field = dynamic_cast<TVRDExprNodeField*>(node);
    // An empty isSourceColumn counts as "no source column", so the alias lookup then applies to
    // every field node.
    if (field != nullptr && !(isSourceColumn && isSourceColumn(field->TableName, field->FieldName))) {
        const TVRDSelectListItem* match = nullptr;
        for (const TVRDSelectListItem& item : items) {
            if (item.IsExpression || !SameTextAscii(field->FieldName, item.Alias)) continue;
            if (!field->TableName.empty() && !SameTextAscii(field->TableName, item.TableName)) continue;
            match = &item;
        }
        // Written only after the scan, so each item is compared with the original name: with the
        // list b AS c, a AS b, a reference c becomes b and not a.
        if (match != nullptr) {
            field->FieldName = match->FieldName;
            field->TableName = match->TableName;
        }
    }
    for (const TVRDExprNodePtr& operand : node->Operands) ResolveNode(operand.get(), items, isSourceColumn);
}

}  // namespace

void ResolveSelectListAliases(TVRDExpression& expression, const TVRDFields& items, const SourceTest& isSourceColumn) {
    ResolveNode(expression.Root.get(), items, isSourceColumn);
}

}  // namespace vrd
