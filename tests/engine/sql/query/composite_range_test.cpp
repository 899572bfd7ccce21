// A range on the second column of a composite index whose first column an
// equality fixes (A = 3 AND B BETWEEN 10 AND 20 over (A, B)) walks that
// part of the index instead of every record of A = 3. The rows must be the
// ones a plain test of every record gives: each query is compared with its
// twin whose second column is hidden from the index (B + 0), over random
// bounds, both sides, BETWEEN, an empty range, null values and a descending
// column. With both ends set the range alone decides (no record is tested
// for what it serves): each end must be the one the nodes ask for.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/engine/sql/query/query_fixture.h"

namespace vrd::test {
namespace {

class CompositeRangeTest : public QueryFixture {};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_P(CompositeRangeTest, ARangeAfterAnEqualityGivesTheRowsOfATestOfEveryRecord) {
    Exec("CREATE TABLE R (ID INTEGER, A INTEGER, B INTEGER, C INTEGER, D INTEGER, PRIMARY KEY PK_R (ID))");
    Exec("CREATE INDEX IX_AB ON R (A, B)");
    Exec("CREATE INDEX IX_CD ON R (C, D DESC)");
    std::mt19937 rng(53);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto value = [&](int n) { return below(10) == 0 ? std::string("NULL") : std::to_string(below(n)); };
    Exec("START TRANSACTION");
    for (int id = 1; id <= 1200; ++id)
        Exec("INSERT INTO R (ID, A, B, C, D) VALUES (" + std::to_string(id) + ", " + std::to_string(below(6)) + ", " +
             value(100) + ", " + std::to_string(below(4)) + ", " + value(50) + ")");
    Exec("COMMIT");

    const char* ops[] = {"<", "<=", ">", ">="};
    for (int round = 0; round < 60; ++round) {
        const bool descending = round % 2 == 1;
        const std::string first = descending ? "C" : "A", second = descending ? "D" : "B";
        const std::string fixed = first + " = " + std::to_string(below(descending ? 4 : 6));
        const int low = below(100), high = low + below(40) - 10;
        std::string where;
        switch (round % 8 / 2) {
            case 0: where = fixed + " AND " + second + " " + ops[below(4)] + " " + std::to_string(low); break;
            case 1: where = std::to_string(low) + " " + ops[below(4)] + " " + second + " AND " + fixed; break;
            case 2:
                where = fixed + " AND " + second + " BETWEEN " + std::to_string(low) + " AND " + std::to_string(high);
                break;
            default:
                where = second + " " + ops[below(2) + 2] + " " + std::to_string(low) + " AND " + fixed + " AND " +
                        second + " " + ops[below(2)] + " " + std::to_string(high);
        }
        const std::string query = "SELECT ID, " + second + " FROM R WHERE " + where + " ORDER BY ID";
        SCOPED_TRACE(query);
        EXPECT_EQ(Select(query), Select(Replaced(query, " " + second + " ", " (" + second + " + 0) ")));
    }
    // Equal ends, an empty range, a descending column alone, no such A; a
    // BETWEEN whose one end a looser comparison met first sets (the range
    // then serves the comparison, and the BETWEEN is still tested).
    for (const char* where : {"A = 2 AND B BETWEEN 40 AND 40", "A = 2 AND B <= 30 AND B > 30",
                              "C = 1 AND D < 10", "A = 9 AND B > 1", "B < 80 AND A = 2 AND B BETWEEN 20 AND 60",
                              "A = 2 AND B > 10 AND B BETWEEN 20 AND 60", "D > 5 AND C = 1 AND D BETWEEN 10 AND 30",
                              "C = 1 AND D < 45 AND D BETWEEN 10 AND 30", "A = 2 AND B BETWEEN 20 AND 60 AND B < 40"}) {
        const std::string query = std::string("SELECT ID FROM R WHERE ") + where + " ORDER BY ID";
        SCOPED_TRACE(query);
        EXPECT_EQ(Select(query), Select(Replaced(Replaced(query, " B ", " (B + 0) "), " D ", " (D + 0) ")));
    }
}

// Two bounds on one side of one index (A <= 4 AND A < 4) are not the two
// ends of a range: the narrower one decides, whichever is written first,
// on a one-column index, on the first column of a composite one, and with
// the bound an outer row's value in a correlated subquery.
TEST_P(CompositeRangeTest, TwoBoundsOnOneSideKeepTheNarrowerOne) {
    Exec("CREATE TABLE S (ID INTEGER, A INTEGER, C INTEGER, D INTEGER)");
    Exec("CREATE INDEX IX_A ON S (A)");
    Exec("CREATE INDEX IX_CD ON S (C, D)");
    Exec("START TRANSACTION");
    for (int id = 1; id <= 200; ++id)
        Exec("INSERT INTO S VALUES (" + std::to_string(id) + ", " + (id % 13 == 0 ? "NULL" : std::to_string(id % 8)) +
             ", " + std::to_string(id % 7) + ", " + std::to_string(id % 5) + ")");
    Exec("COMMIT");
    for (const char* where : {"A <= 4 AND A < 4", "A < 4 AND A <= 4", "A >= 4 AND A > 4", "A > 4 AND A >= 4",
                              "C <= 3 AND C < 3", "C < 3 AND C <= 3", "C >= 3 AND C > 3", "C > 3 AND C >= 3",
                              "A <= 4 AND A < 4 AND A > 1", "C = 3 AND D <= 2 AND D < 2"}) {
        const std::string query = std::string("SELECT ID FROM S WHERE ") + where + " ORDER BY ID";
        SCOPED_TRACE(query);
        EXPECT_EQ(Select(query),
                  Select(Replaced(Replaced(Replaced(query, " A ", " (A + 0) "), " C ", " (C + 0) "), " D ", " (D + 0) ")));
    }
    const std::string correlated =
        "SELECT ID, (SELECT COUNT(*) FROM S y WHERE y.A <= S.A AND A < S.C) FROM S WHERE ID <= 40 ORDER BY ID";
    SCOPED_TRACE(correlated);
    EXPECT_EQ(Select(correlated), Select(Replaced(correlated, "y.A <=", "(y.A + 0) <=")));
}

INSTANTIATE_TEST_SUITE_P(Storages, CompositeRangeTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
