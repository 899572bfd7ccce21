#pragma once
// The values aggregates give over one group of rows of X (INTEGER),
// C (CURRENCY) and S (STRING(10)): the cases the expression tests feed
// through a fake grouping operator and the operator tests through the real
// one. A value reads "TYPE VALUE" ("TYPE \N" for null), an error "E" and its
// code.

#include <vector>

#include "tests/support/sql_fakes.h"

namespace vrd::test {

struct AggregateValueCase {
    std::vector<FakeRow> rows;
    const char* text;
    const char* expected;
};

inline std::vector<AggregateValueCase> AggregateValueCases() {
    constexpr auto N = std::nullopt;
    const std::vector<FakeRow> oneNullThree = {{"1", "1,5", "b"}, {N, N, N}, {"3", "2", "A"}};
    const std::vector<FakeRow> none = {};
    const std::vector<FakeRow> repeats = {{"1", "1", "a"}, {"1", "1", "A"}, {"2", "2", "a"}, {N, N, N}};
    const std::vector<FakeRow> texts = {{"1", N, "b"}, {"2", N, "A"}, {"3", N, "a"}};
    return {
        {oneNullThree, "COUNT(X)", "INTEGER 2"},
        {oneNullThree, "COUNT(*)", "INTEGER 3"},
        {oneNullThree, "SUM(X)", "LARGEINT 4"},
        {oneNullThree, "AVG(X)", "FLOAT 2"},
        {oneNullThree, "MIN(X)", "INTEGER 1"},
        {oneNullThree, "MAX(X)", "INTEGER 3"},
        {oneNullThree, "SUM(C)", "CURRENCY 3,5"},
        {oneNullThree, "SUM(X) * 10 + COUNT(*)", "LARGEINT 43"},
        // An empty group.
        {none, "COUNT(X)", "INTEGER 0"},
        {none, "COUNT(*)", "INTEGER 0"},
        {none, "SUM(X)", "LARGEINT \\N"},
        {none, "AVG(X)", "FLOAT \\N"},
        {none, "MIN(S)", "STRING \\N"},
        {none, "MAX(X)", "INTEGER \\N"},
        // MIN and MAX compare texts case-insensitively: the first of equal
        // values stays.
        {texts, "MIN(S)", "STRING A"},
        {texts, "MAX(S)", "STRING b"},
        // DISTINCT takes each non-null value once per group; texts that
        // differ in case are different values. MIN and MAX are unchanged.
        {repeats, "COUNT(DISTINCT X)", "INTEGER 2"},
        {repeats, "COUNT DISTINCT (X)", "INTEGER 2"},
        {repeats, "COUNT(X)", "INTEGER 3"},
        {repeats, "SUM(DISTINCT X)", "LARGEINT 3"},
        {repeats, "SUM(X)", "LARGEINT 4"},
        {repeats, "AVG(DISTINCT X)", "FLOAT 1,5"},
        {repeats, "AVG(X)", "FLOAT 1,33333333333333"},
        {repeats, "COUNT(DISTINCT S)", "INTEGER 2"},
        {repeats, "MIN(DISTINCT X)", "INTEGER 1"},
        // The first string stops SUM and AVG.
        {texts, "SUM(S)", "E30132"},
        {texts, "AVG(S)", "E30133"},
    };
}

}  // namespace vrd::test
