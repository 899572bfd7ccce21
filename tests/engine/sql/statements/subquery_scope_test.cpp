// Qualified names inside a subquery, run through the query dataset over the
// operator fixture's tables (T1.B: 5, 3, 5, 1, null by CODIGO 1 to 5): a
// name binds first to the scope that calls the table by its alias, or by
// its table name when it has no alias, looking from the subquery outward;
// only when none does, an aliased table answers to its table name.

#include <gtest/gtest.h>

#include "tests/engine/sql/query/query_fixture.h"

namespace vrd::test {
namespace {

class SubqueryScopeTest : public QueryFixture {};

struct ScopeCase {
    const char* sql;
    const char* rows;
};

TEST_P(SubqueryScopeTest, QualifiedNamesBindToTheScopeThatNamesTheTable) {
    const ScopeCase cases[] = {
        // The outer T1 by its plain name, in the select list (an operator
        // over the table) and in the WHERE (the table's own filter, where
        // the subquery sees the outer row through its cursor). Each row
        // counts for itself: a subquery taken for uncorrelated would give
        // every row the first row's count.
        {"SELECT CODIGO, (SELECT count(*) FROM T1 AS x WHERE x.B < T1.B) FROM T1 ORDER BY CODIGO",
         "1,2;2,1;3,2;4,0;5,0"},
        {"SELECT CODIGO FROM T1 WHERE (SELECT count(*) FROM T1 AS x WHERE x.B < T1.B) = 2 ORDER BY CODIGO", "1;3"},
        {"SELECT CODIGO FROM T1 WHERE EXISTS (SELECT 1 FROM T1 AS x WHERE x.B > T1.B) ORDER BY CODIGO", "2;4"},
        // The outer table by its alias.
        {"SELECT CODIGO FROM T1 AS y WHERE (SELECT count(*) FROM T1 AS x WHERE x.B < y.B) = 2 ORDER BY CODIGO",
         "1;3"},
        // Without a scope that names T1 plainly, T1 is the inner x: x.B < x.B
        // holds for no row, T1.B = 5 for two.
        {"SELECT CODIGO FROM T1 AS y WHERE (SELECT count(*) FROM T1 AS x WHERE x.B < T1.B) = 0 ORDER BY CODIGO",
         "1;2;3;4;5"},
        {"SELECT y.CODIGO, (SELECT count(*) FROM T1 AS x WHERE T1.B = 5) FROM T1 AS y ORDER BY 1",
         "1,2;2,2;3,2;4,2;5,2"},
        {"SELECT CODIGO, (SELECT count(*) FROM T1 AS x WHERE T1.B = 5) FROM T2 ORDER BY CODIGO, VALOR", "1,2;3,2;3,2"},
        // One level: an aliased table still answers to its table name.
        {"SELECT T1.CODIGO FROM T1 AS x ORDER BY 1", "1;2;3;4;5"},
        {"SELECT x.CODIGO FROM T1 AS x ORDER BY 1", "1;2;3;4;5"},
    };
    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Select(c.sql), c.rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, SubqueryScopeTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
