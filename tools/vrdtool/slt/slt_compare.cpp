/*
 * Decides whether a query's value texts agree with its record and words the first difference.
 * Callers pass the texts through SortValues first, because ValuesMismatch compares by position and
 * the MD5 depends on the order. A record with a hash is judged by value count and digest, one
 * without by its expected lines. HasIntersectAfterUnion works apart from this, on SQL text instead
 * of results: it scans the words of a query while skipping quoted parts and comments.
 */
#include "tools/vrdtool/slt/slt_compare.h"

#include <nettle/md5.h>

#include <algorithm>
#include <cstdint>
#include <span>

namespace vrdtool::slt {

void SortValues(std::vector<std::string>& values, size_t columns, SortMode mode) {
    if (mode == SortMode::ValueSort) {
        std::sort(values.begin(), values.end());
        return;
    }
    // Values that do not divide into whole rows keep their order, as under nosort.
    if (mode != SortMode::RowSort || columns == 0 || values.size() % columns != 0) return;
    const size_t rows = values.size() / columns;
    // Sorts row numbers, since a row is a run of separate strings. With two columns, {b, 1, a, 2}
    // gives the order {1, 0} and so {a, 2, b, 1}. Comparison is by text, so "10" comes before "9".
    std::vector<size_t> order(rows);
    for (size_t i = 0; i < rows; ++i) order[i] = i;
    // std::string compares its characters as unsigned bytes.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto rowA = values.begin() + std::ptrdiff_t(a * columns);
        const auto rowB = values.begin() + std::ptrdiff_t(b * columns);
        return std::lexicographical_compare(rowA, rowA + std::ptrdiff_t(columns), rowB, rowB + std::ptrdiff_t(columns));
    });
    std::vector<std::string> sorted;
    sorted.reserve(values.size());
    // Each row number occurs once in order, so no string is moved from twice.
    for (size_t row : order)
        for (size_t c = 0; c < columns; ++c) sorted.push_back(std::move(values[row * columns + c]));
    values = std::move(sorted);
}

std::string ValuesMd5(const std::vector<std::string>& values) {
    md5_ctx ctx;
    md5_init(&ctx);
    for (const auto& v : values) {
        md5_update(&ctx, v.size(), reinterpret_cast<const uint8_t*>(v.data()));
        // The line feed keeps value borders in the digest: {"ab"} and {"a", "b"} hash differently.
        md5_update(&ctx, 1, reinterpret_cast<const uint8_t*>("\n"));
    }
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::optional<std::string> ValuesMismatch(const Record& record, const std::vector<std::string>& values) {
    if (const auto hash = record.Hash()) {
        const std::string md5 = ValuesMd5(values);
        if (values.size() == hash->valueCount && md5 == hash->md5) return std::nullopt;
        return std::to_string(values.size()) + " values hashing to " + md5 + ", expected " +
               std::to_string(hash->valueCount) + " values hashing to " + hash->md5;
    }
    const auto& expected = record.expected;
    // Runs to the longer length, so a differing value is reported before a differing count. {1, 2}
    // against {1, 3, 4} names value 2; against {1, 2, 4} it says that value 3 is missing. The two
    // size checks come first because they guard the indexing below them.
    for (size_t i = 0; i < std::max(values.size(), expected.size()); ++i) {
        const std::string position = "value " + std::to_string(i + 1);
        if (i == values.size())
            return std::to_string(values.size()) + " values, expected " + std::to_string(expected.size()) + ": " +
                   position + " missing, expected " + expected[i];
        if (i == expected.size())
            return std::to_string(values.size()) + " values, expected " + std::to_string(expected.size()) + ": " +
                   position + " is " + values[i] + ", expected none";
        if (values[i] != expected[i]) return position + " is " + values[i] + ", expected " + expected[i];
    }
    return std::nullopt;
}

namespace {

bool IsWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Only word is folded to upper case, so upper must already be in capitals.
bool SameWord(std::string_view word, std::string_view upper) {
    return word.size() == upper.size() && std::equal(word.begin(), word.end(), upper.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? char(a - 32) : a) == b;
           });
}

}  // namespace

bool HasIntersectAfterUnion(std::string_view sql) {
    // unionSeen[d]: a UNION or EXCEPT stands in the chain at depth d.
    std::vector<bool> unionSeen(1, false);
    size_t i = 0;
    // Without the end mark the rest of the text is skipped, which ends the scan.
    auto skipPast = [&](std::string_view end) {
        const size_t at = sql.find(end, i);
        i = at == std::string_view::npos ? sql.size() : at + end.size();
    };
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // Quoted text or name; a doubled quote stays inside.
            ++i;
            while (i < sql.size()) {
                // In 'it''s' the second quote is followed by another, so both are stepped over;
                // the last one closes the text.
                if (sql[i] == c && (i + 1 == sql.size() || sql[i + 1] != c)) break;
                i += sql[i] == c ? 2 : 1;
            }
            ++i;
        } else if (c == '[') {
            skipPast("]");
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            skipPast("\n");
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            i += 2;
            skipPast("*/");
        } else if (c == '(') {
            // A parenthesis starts a chain of its own: "a UNION (b INTERSECT c)" gives false.
            // Leaving it brings back the outer flag, so "a UNION (b) INTERSECT c" gives true.
            unionSeen.push_back(false);
            ++i;
        } else if (c == ')') {
            // The entry for depth 0 stays even at an unmatched ')', since back() needs an element.
            if (unionSeen.size() > 1) unionSeen.pop_back();
            ++i;
        } else if (IsWordChar(c)) {
            // Takes the longest run of word characters, so a name such as UNION_ID is not mistaken
            // for the operator.
            const size_t start = i;
            while (i < sql.size() && IsWordChar(sql[i])) ++i;
            const std::string_view word = sql.substr(start, i - start);
            if (SameWord(word, "UNION") || SameWord(word, "EXCEPT"))
                unionSeen.back() = true;
            else if (SameWord(word, "INTERSECT") && unionSeen.back())
                return true;
        } else {
            ++i;
        }
    }
    return false;
}

}  // namespace vrdtool::slt
