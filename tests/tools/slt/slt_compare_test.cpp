// Sort modes, the MD5 short form, the reasons a comparison gives, and the
// spotting of INTERSECT after UNION or EXCEPT.

#include "tools/vrdtool/slt/slt_compare.h"

#include <gtest/gtest.h>

namespace vrdtool::slt {
namespace {

using Texts = std::vector<std::string>;

// SortValues gets the flat list of values with a width of 2, so the eight texts are four rows:
// (9,b), (10,a), (NULL,c), (10,A).
TEST(SltCompare, SortModes) {
    // Bytes, not numbers: "10" sorts before "9", and "NULL" after digits.
    const Texts result = {"9", "b", "10", "a", "NULL", "c", "10", "A"};
    // RowSort keeps each pair together and breaks a tie on the first value with the second: (10,A)
    // comes before (10,a) because 'A' is byte 0x41 and 'a' is 0x61. ValueSort takes the rows apart
    // and orders all eight texts as one list.
    const struct {
        SortMode mode;
        Texts sorted;
    } cases[] = {
        {SortMode::NoSort, result},
        {SortMode::RowSort, {"10", "A", "10", "a", "9", "b", "NULL", "c"}},
        {SortMode::ValueSort, {"10", "10", "9", "A", "NULL", "a", "b", "c"}},
    };
    for (const auto& c : cases) {
        // SortValues works in place, so each mode needs a fresh copy of the unsorted list.
        Texts values = result;
        SortValues(values, 2, c.mode);
        EXPECT_EQ(values, c.sorted) << int(c.mode);
    }
}

TEST(SltCompare, Md5OfTextsEachEndedByLineFeed) {
    // As `printf '1\n2\n3\n' | md5sum` gives it.
    EXPECT_EQ(ValuesMd5({"1", "2", "3"}), "c0710d6b4f15dfa88f600b0e6b624077");
    // The same three texts in another order give another digest, so values have to be sorted
    // before they are hashed, not after.
    EXPECT_EQ(ValuesMd5({"3", "2", "1"}), "53c225db474ffb86c7e9459e87ebf56e");
    // No values means no bytes at all, not a lone line feed, so this is the MD5 of empty input.
    EXPECT_EQ(ValuesMd5({}), "d41d8cd98f00b204e9800998ecf8427e");
}

// A listed expectation names the first position that differs, counted from 1. When the counts
// differ they are told first: {"1"} against {"1", "2"} agrees at value 1, so value 2 is the one
// reported missing. A hashed expectation can only tell count and digest, so no single value is
// named.
TEST(SltCompare, MismatchReasons) {
    Record listed;
    listed.expected = {"1", "2"};
    Record hashed;
    hashed.expected = {"3 values hashing to c0710d6b4f15dfa88f600b0e6b624077"};
    const struct {
        const Record* record;
        Texts values;
        const char* reason;  // nullptr: a match
    } cases[] = {
        {&listed, {"1", "2"}, nullptr},
        {&listed, {"1", "3"}, "value 2 is 3, expected 2"},
        {&listed, {"1"}, "1 values, expected 2: value 2 missing, expected 2"},
        {&listed, {"1", "2", "NULL"}, "3 values, expected 2: value 3 is NULL, expected none"},
        {&hashed, {"1", "2", "3"}, nullptr},
        {&hashed,
         {"3", "2", "1"},
         "3 values hashing to 53c225db474ffb86c7e9459e87ebf56e, expected 3 values hashing to "
         "c0710d6b4f15dfa88f600b0e6b624077"},
        {&hashed,
         {"1", "2"},
         "2 values hashing to 6ddb4095eb719e2a9f0a3f95677d24e0, expected 3 values hashing to "
         "c0710d6b4f15dfa88f600b0e6b624077"},
    };
    for (const auto& c : cases) {
        const auto reason = ValuesMismatch(*c.record, c.values);
        if (c.reason)
            EXPECT_EQ(reason.value_or("a match"), c.reason);
        else
            EXPECT_EQ(reason.value_or("a match"), "a match");
    }
}

// Order of evaluation decides such a chain: 1 UNION 2 INTERSECT 2 gives only 2 from left to right,
// but 1 and 2 when INTERSECT binds tighter. Each parenthesis level is a chain of its own, so a
// UNION inside a closed group does not count for an INTERSECT outside it. Words in quotes, in
// comments or inside a longer name such as reunion are not operators.
TEST(SltCompare, IntersectAfterUnionInOneChain) {
    const struct {
        const char* sql;
        bool found;
    } cases[] = {
        {"SELECT 1 UNION SELECT 2 INTERSECT SELECT 2", true},
        {"select 1 except select 2\nintersect select 2", true},
        {"SELECT 1 UNION ALL SELECT 2 INTERSECT SELECT 2", true},
        {"SELECT 1 INTERSECT SELECT 2 UNION SELECT 2", false},
        {"SELECT 1 UNION SELECT 2 UNION SELECT 3", false},
        {"(SELECT 1 UNION SELECT 2) INTERSECT SELECT 2", false},
        {"SELECT 1 UNION (SELECT 2 INTERSECT SELECT 2)", false},
        {"SELECT a FROM t WHERE a IN (SELECT 1 UNION SELECT 2) AND b IN (SELECT 3 INTERSECT SELECT 4)", false},
        {"SELECT a FROM t WHERE a IN (SELECT 1 EXCEPT SELECT 2 INTERSECT SELECT 3)", true},
        {"SELECT 'union' INTERSECT SELECT 2", false},
        {"SELECT \"union\" FROM t INTERSECT SELECT 2", false},
        {"SELECT 'it''s union' INTERSECT SELECT 2", false},
        {"SELECT 1 -- union\nINTERSECT SELECT 2", false},
        {"SELECT 1 /* union */ INTERSECT SELECT 2", false},
        {"SELECT reunion INTERSECT SELECT 2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HasIntersectAfterUnion(c.sql), c.found) << c.sql;
}

}  // namespace
}  // namespace vrdtool::slt
