#pragma once
// Comparing a query's value texts with its record's expected lines: the
// sort modes, the MD5 short form, and the reason a comparison fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vrdtool/slt/slt_script.h"

namespace vrdtool::slt {

// Orders the value texts (row-major, columns per row) as the mode asks:
// rowsort sorts the rows, comparing their texts column by column as bytes;
// valuesort sorts every text as bytes; nosort keeps the result's order.
void SortValues(std::vector<std::string>& values, size_t columns, SortMode mode);

// The lowercase hexadecimal MD5 of the texts, each followed by a line feed.
std::string ValuesMd5(const std::vector<std::string>& values);

// Why the value texts, already in their sort mode's order, differ from the
// record's expected lines or hash; nothing when they match.
std::optional<std::string> ValuesMismatch(const Record& record, const std::vector<std::string>& values);

// Whether a compound query's text has an INTERSECT after a UNION or an
// EXCEPT in one chain at the same parenthesis level. Such a chain means
// something else when INTERSECT binds tighter, as in this engine, than
// when the operators apply left to right.
bool HasIntersectAfterUnion(std::string_view sql);

}  // namespace vrdtool::slt
