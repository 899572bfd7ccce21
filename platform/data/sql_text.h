#pragma once
// What the framework reads from a query's SQL text for the provider
// support: the table a statement works on, and the order its ORDER BY asks.
//
// The text is read as words: names (letters, digits, "_", "$", "." and
// bytes above 127), names in double quotes, square brackets or back quotes,
// single-quoted texts, numbers and single signs; comments ("--" to the end
// of the line, "/*" to "*/") are skipped. Only the first statement (up to a
// ";" outside quotes) is read, and clauses count only outside parentheses.
//
// GetTableNameFromSQL:
//   SELECT ... FROM t [[AS] alias] [WHERE | GROUP | HAVING | ORDER | UNION ...]
//   INSERT INTO t ...      UPDATE t ...      DELETE FROM t ...
// give t (without its quotes); a SELECT over several tables (a "," or a
// JOIN after the first table), over a derived table, or any other statement
// gives "".
//
// GetIndexForOrderBy: an index definition (without a name) over the
// columns of the ORDER BY that ends the SELECT, in their order, with the
// DESC ones in DescFields; a column number n names the dataset's n-th
// field, a qualified name "t.c" the column c. Null when there is no ORDER
// BY, or when an item is an expression or a number outside the fields.

#include <memory>
#include <string>
#include <string_view>

#include "platform/data/defs.h"

namespace vrd::data {

class TDataSet;

std::string GetTableNameFromSQL(std::string_view sql);
std::unique_ptr<TIndexDef> GetIndexForOrderBy(std::string_view sql, const TDataSet& dataSet);

}  // namespace vrd::data
