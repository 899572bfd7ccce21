#pragma once
// Select lists as the SQL statements hand them to relational operators and
// expressions: one TVRDSelectListItem per item of a select list, a join's
// field list or a GROUP BY list, kept in a TVRDFields.
//
// An item is a plain field (TableName may be empty; FieldName "*" with
// AllFields for "*" and T.*) or an expression (IsExpression, with the
// parsed tree in Expression). The item owns its expression until an
// operator takes it over (moves it out); lists built for join keys and
// GROUP BY never hold one.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrd {

class TVRDExpression;

struct TVRDSelectListItem {
    TVRDSelectListItem();
    ~TVRDSelectListItem();
    TVRDSelectListItem(TVRDSelectListItem&&) noexcept;
    TVRDSelectListItem& operator=(TVRDSelectListItem&&) noexcept;

    std::string TableName;  // qualifier (table name or alias); empty when none
    bool AllFields = false;
    std::string FieldName;
    bool IsExpression = false;
    // The statement's own mark for an item that repeats a plain field named
    // earlier in the list; operators never read it.
    bool Duplicate = false;
    std::unique_ptr<TVRDExpression> Expression;
    std::string Alias;  // empty when none was written
};

class TVRDFields {
public:
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    TVRDSelectListItem& operator[](int32_t i) { return items_.at(static_cast<size_t>(i)); }
    const TVRDSelectListItem& operator[](int32_t i) const { return items_.at(static_cast<size_t>(i)); }
    // Appends the item (taking over its expression, if any) and returns it.
    TVRDSelectListItem& Add(TVRDSelectListItem item);
    // Appends a plain field item.
    TVRDSelectListItem& AddField(std::string tableName, std::string fieldName);
    void Clear() { items_.clear(); }

    std::vector<TVRDSelectListItem>::iterator begin() { return items_.begin(); }
    std::vector<TVRDSelectListItem>::iterator end() { return items_.end(); }
    std::vector<TVRDSelectListItem>::const_iterator begin() const { return items_.begin(); }
    std::vector<TVRDSelectListItem>::const_iterator end() const { return items_.end(); }

private:
    std::vector<TVRDSelectListItem> items_;
};

// Replaces, in every field reference of the expression's tree, a name that
// is the alias of a plain field item of the list by that item's table and
// field name, unless isSourceColumn says that the query's sources have a
// column of the name as written (table name and field name): a source
// column always wins over an alias. A reference whose qualifier is neither
// empty nor the item's table name (ASCII case ignored) is left alone, and so
// are aliases of expression items. Names compare without ASCII case; when
// several items carry the alias, the last one wins. Each reference is
// compared by the name it was written with, so one alias never leads on to
// another.
void ResolveSelectListAliases(
    TVRDExpression& expression, const TVRDFields& items,
    const std::function<bool(const std::string& tableName, const std::string& fieldName)>& isSourceColumn = {});

}  // namespace vrd
