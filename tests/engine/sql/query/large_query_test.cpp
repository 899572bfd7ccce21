// Queries far larger than a screen writes: subqueries nested fifty deep and
// a join of two hundred tables that share a column name. Each level of a
// nested subquery used to parse and plan every level inside it again for
// each question its parent asked (a cost that multiplied per level), and
// the join's column names grew past the length a field name can have. The
// tests check the answers; how long the plans take is a benchmark's figure.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/meta/meta_defs.h"
#include "tests/engine/sql/query/query_fixture.h"

namespace vrd::test {
namespace {

class LargeQueryTest : public QueryFixture {
protected:
    // Every field name of a query's result, in order.
    std::vector<std::string> FieldNames(const std::string& text) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName(DatabaseName());
        q.SetSQLText(text);
        q.Open();
        std::vector<std::string> names;
        for (int i = 0; i < q.FieldCount(); ++i) names.push_back(q.Fields(i).FieldName());
        q.Close();
        return names;
    }
};

constexpr int kDepth = 50;

TEST_P(LargeQueryTest, SubqueriesNestedFiftyDeepGiveTheirAnswers) {
    // T1.B is 5, 3, 5, 1, null by CODIGO 1 to 5.
    std::string in = "SELECT B FROM T1", exists = "SELECT B FROM T1", scalar = "0";
    for (int i = 0; i < kDepth; ++i) {
        in = "SELECT B FROM T1 WHERE B IN (" + in + ") AND B > 1";
        exists = "SELECT B FROM T1 WHERE EXISTS (" + exists + ") AND B < 4";
        scalar = "(SELECT MAX(B) + " + scalar + " FROM T1)";
    }
    EXPECT_EQ(Select(in + " ORDER BY B"), "3;5;5");
    EXPECT_EQ(Select(exists + " ORDER BY B"), "1;3");
    EXPECT_EQ(Select("SELECT " + scalar + " FROM T3"), std::to_string(5 * kDepth));

    // Correlated at every level: each level keeps the rows of its outer
    // row's CODIGO, so the innermost level decides for all.
    std::string correlated = "SELECT 1 FROM T1 x" + std::to_string(kDepth) + " WHERE x" + std::to_string(kDepth) +
                             ".CODIGO = x" + std::to_string(kDepth - 1) + ".CODIGO AND x" + std::to_string(kDepth) +
                             ".B >= 3";
    for (int i = kDepth - 1; i >= 1; --i) {
        const std::string me = "x" + std::to_string(i), outer = "x" + std::to_string(i - 1);
        correlated = "SELECT 1 FROM T1 " + me + " WHERE " + me + ".CODIGO = " + outer + ".CODIGO AND EXISTS (" +
                     correlated + ")";
    }
    EXPECT_EQ(Select("SELECT CODIGO FROM T1 x0 WHERE EXISTS (" + correlated + ") ORDER BY CODIGO"), "1;2;3");
}

TEST_P(LargeQueryTest, AJoinOfTwoHundredTablesSharingAColumnNameNamesEveryColumnApart) {
    constexpr int kTables = 200;
    std::string join = " FROM J0";
    for (int i = 0; i < kTables; ++i) {
        const std::string name = "J" + std::to_string(i);
        Exec("CREATE TABLE " + name + " (A INTEGER)");
        Exec("INSERT INTO " + name + " (A) VALUES (" + std::to_string(i % 2 + 1) + ")");
        Exec("INSERT INTO " + name + " (A) VALUES (3)");
        if (i > 0) join += " JOIN " + name + " ON " + name + ".A = J" + std::to_string(i - 1) + ".A + 0";
    }
    const std::vector<std::string> names = FieldNames("SELECT *" + join);
    ASSERT_EQ(names.size(), static_cast<size_t>(kTables));
    // The clashes extend the name while it fits a field name; after that
    // they count.
    EXPECT_EQ(names[0], "A");
    EXPECT_EQ(names[1], "A_1");
    EXPECT_EQ(names[3], "A_123");
    std::set<std::string> apart;
    for (const std::string& name : names) {
        EXPECT_LE(name.size(), static_cast<size_t>(kMaxShortNameLength)) << name;
        apart.insert(name);
    }
    EXPECT_EQ(apart.size(), names.size());
    // Only A = 3 is in every table.
    EXPECT_EQ(Select("SELECT COUNT(*), MIN(J199.A)" + join), "1,3");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM J0, J2 WHERE J0.A = J2.A"), "2");
}

INSTANTIATE_TEST_SUITE_P(Storages, LargeQueryTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
