// Names in a query bind to the right source: select-list aliases that reuse
// a column's name, a table joined to itself with and without an alias,
// repeated result columns, grouped columns written qualified or through an
// alias, constants and aggregates beside grouping, correlation two levels
// out and under nested joins, ORDER BY naming a result column whose name a
// source column also has, and the refusals (an unqualified name two
// sources have, in any clause; HAVING without grouping). Each case gives
// its result header and rows (sorted, unless ordered), or the native code
// and message of its error.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/base/exception.h"
#include "tests/engine/sql/query/query_fixture.h"

namespace vrd::test {
namespace {

class NameBindingTest : public QueryFixture {
protected:
    void SetUp() override {
        QueryFixture::SetUp();
        for (const char* text : {
                 "CREATE TABLE tab2 (col0 INTEGER, col1 INTEGER, col2 INTEGER)",
                 "INSERT INTO tab2 VALUES (1, 10, 100), (2, 20, 200)",
                 "CREATE TABLE s (a INTEGER, d INTEGER)",
                 "INSERT INTO s VALUES (1, 2), (2, 3), (3, 1)",
                 "CREATE TABLE u (b INTEGER, d INTEGER)",
                 "INSERT INTO u VALUES (5, 1)",
                 "CREATE TABLE r (a INTEGER)",
                 "INSERT INTO r VALUES (7)",
                 "CREATE TABLE a (id INTEGER, s VARCHAR(5))",
                 "INSERT INTO a VALUES (1, 'x'), (2, 'y'), (3, 'x')",
                 "CREATE TABLE b (id INTEGER, s VARCHAR(5))",
                 "INSERT INTO b VALUES (1, 'x'), (3, 'z')",
                 // e has an id of its own, which h.id must never read.
                 "CREATE TABLE h (id INTEGER)",
                 "INSERT INTO h VALUES (1), (2), (3), (4)",
                 "CREATE TABLE e (id INTEGER, h INTEGER, q INTEGER)",
                 "INSERT INTO e VALUES (1, 1, 10), (2, 2, 20), (3, 3, 99), (4, 3, 98)",
                 "CREATE TABLE q (n INTEGER)",
                 "INSERT INTO q VALUES (10), (20), (30)",
                 "CREATE TABLE estadia (id INTEGER, quarto INTEGER)",
                 "INSERT INTO estadia VALUES (1, 101), (2, 102), (3, 101), (4, 101), (5, 103), (6, 102)",
                 "CREATE TABLE c (id INTEGER)",
                 "INSERT INTO c VALUES (1), (2)",
                 // The number and the price run in opposite orders.
                 "CREATE TABLE quarto (num INTEGER, preco INTEGER)",
                 "INSERT INTO quarto VALUES (101, 300), (102, 200), (103, 160), (104, 100)",
             })
            Exec(text);
    }

    // "header|row;row" with the rows sorted (as they come with ordered),
    // or "E code message".
    std::string Result(const std::string& text, bool ordered = false) {
        try {
            TVRDQuery q(nullptr);
            q.SetDatabaseName(DatabaseName());
            q.SetSQLText(text);
            q.Open();
            std::string header;
            for (int i = 0; i < q.FieldCount(); ++i) {
                // A name the engine makes is "Expr" and a GUID.
                const std::string name = q.Fields(i).FieldName();
                header += (i > 0 ? "," : "") + (name.rfind("Expr", 0) == 0 ? std::string("Expr") : name);
            }
            std::vector<std::string> rows;
            for (q.First(); !q.Eof(); q.Next()) {
                std::string row;
                for (int i = 0; i < q.FieldCount(); ++i)
                    row += (i > 0 ? "," : "") + (q.Fields(i).IsNull() ? std::string("null") : q.Fields(i).AsString());
                rows.push_back(row);
            }
            q.Close();
            if (!ordered) std::sort(rows.begin(), rows.end());
            std::string out = header + "|";
            for (size_t i = 0; i < rows.size(); ++i) out += (i > 0 ? ";" : "") + rows[i];
            return out;
        } catch (const EVRDException& e) {
            const std::string message = e.what();
            return "E " + std::to_string(e.NativeError) + " " + message.substr(0, message.find(" - Native error"));
        }
    }
};

TEST_P(NameBindingTest, EveryNameBindsToItsSource) {
    const struct {
        const char* sql;
        const char* result;
    } cases[] = {
        // An alias that is another column's name never hides that column.
        {"SELECT + col2 AS col0, col1 AS col2 FROM tab2", "col0,col2|100,10;200,20"},
        {"SELECT col1 AS col0 FROM tab2 WHERE col0 = 1", "col0|10"},
        {"SELECT col0 AS col2, col2 col1 FROM tab2", "col2,col1|1,100;2,200"},
        // A name no source has is the alias it names, in WHERE, ON and
        // HAVING, qualified as its item is or not; one alias never leads on
        // to another.
        {"SELECT col1 AS c2 FROM tab2 WHERE c2 = 20", "c2|20"},
        {"SELECT tab2.col1 c2 FROM tab2 WHERE tab2.c2 = 20", "c2|20"},
        {"SELECT col0 AS c9, col1 AS col0 FROM tab2 WHERE c9 = 1", "c9,col0|1,10"},
        {"SELECT s.a AS x9 FROM s JOIN u ON x9 = u.d GROUP BY s.a HAVING MAX(x9) > 0", "x9|1"},
        // Repeated result names take the next free number.
        {"SELECT col0 AS c, col1 AS c FROM tab2", "c,c_1|1,10;2,20"},
        {"SELECT u.d, u.d, s.a FROM s, u", "d,d_1,a|1,1,1;1,1,2;1,1,3"},
        {"SELECT col0, col0, col0 FROM tab2", "col0,col0_1,col0_2|1,1,1;2,2,2"},
        {"SELECT a.id, b.id, a.id FROM a JOIN b ON a.id = b.id", "id,id_1,id_2|1,1,1;3,3,3"},
        // A table joined to itself: the plain name is the unaliased side.
        {"SELECT s.a, s2.a FROM s CROSS JOIN s s2 WHERE s2.a = s.d", "a,a_1|1,2;2,3;3,1"},
        {"SELECT s.a, s2.a FROM s, s s2 WHERE s2.a = s.d", "a,a_1|1,2;2,3;3,1"},
        {"SELECT s.a, COUNT(*) FROM s JOIN s s2 ON s2.a <= s.a GROUP BY s.a", "a,Expr|1,1;2,2;3,3"},
        {"SELECT estadia.id, e2.id FROM estadia JOIN estadia e2 ON e2.quarto = estadia.quarto AND e2.id > estadia.id",
         "id,id_1|1,3;1,4;2,6;3,4"},
        // Two aliased copies joined before the plain one: s.d is the plain
        // one's, never an ambiguity between the aliased two.
        {"SELECT x.a, y.a, s.a FROM s AS x, s AS y, s WHERE x.a = s.d AND y.a = s.a", "a,a_1,a_2|1,3,3;2,1,1;3,2,2"},
        // Grouped columns however written; constants and aggregates are
        // never checked against them.
        {"SELECT - t2.col1 FROM tab2, tab2 AS t2 GROUP BY t2.col1", "Expr|-10;-20"},
        {"SELECT 5 AS col0 FROM s, tab2 AS t GROUP BY t.col0", "col0|5;5"},
        {"SELECT DISTINCT 7 AS col1 FROM tab2, tab2 AS t1, tab2 AS t2", "col1|7"},
        {"SELECT DISTINCT COUNT(*) AS col2 FROM tab2 AS t1 CROSS JOIN tab2 AS t2", "col2|4"},
        {"SELECT s.d FROM s JOIN u ON u.d <= s.a UNION SELECT r.a FROM r", "d|1;2;3;7"},
        // Correlation two levels out reads the outermost row.
        {"SELECT h.id FROM h WHERE EXISTS (SELECT * FROM e WHERE EXISTS "
         "(SELECT * FROM q WHERE q.n = e.q AND e.h = h.id))",
         "id|1;2"},
        // Correlation to a table of a nested join, inner or outer.
        {"SELECT a.id FROM a JOIN b ON b.id = a.id LEFT JOIN c ON c.id = b.id "
         "WHERE EXISTS (SELECT * FROM c c2 WHERE c2.id = a.id)",
         "id|1"},
        {"SELECT a.id, (SELECT COUNT(*) FROM c c2 WHERE c2.id <= a.id) FROM a JOIN b ON a.id = b.id "
         "JOIN c ON c.id = b.id",
         "id,Expr|1,1"},
        {"SELECT a.id, (SELECT COUNT(*) FROM c c2 WHERE c2.id <= a.id) AS n FROM a JOIN b ON a.id = b.id "
         "LEFT JOIN c ON c.id = b.id",
         "id,n|1,1;3,2"},
        // A derived table shows its result names, never the names of the
        // sources under them.
        {"SELECT dt.col0 FROM (SELECT col1 AS col0 FROM tab2) AS dt", "col0|10;20"},
        {"SELECT col0, col1 FROM (SELECT col1 AS col0, col0 AS col1 FROM tab2) AS dt", "col0,col1|10,1;20,2"},
        {"SELECT x.col0, s.a FROM (SELECT col1 AS col0, col0 AS col1 FROM tab2) x JOIN s ON x.col1 = s.a "
         "WHERE x.col0 > 10",
         "col0,a|20,2"},
        // Refusals.
        {"SELECT id FROM a HAVING id > 1", "E 20244 'Having' condition is not applicable"},
        {"SELECT a.id FROM a JOIN b ON a.id = b.id WHERE s = 'x'", "E 10404 Ambiguous field reference to 's'"},
        {"SELECT id FROM a JOIN b ON a.id = b.id", "E 10404 Ambiguous field reference to 'id'"},
        {"SELECT x.a FROM s AS x, s AS y WHERE x.a = s.d", "E 10405 Ambiguous field reference to 'd'"},
        {"SELECT COUNT(*) FROM a JOIN b ON a.id = b.id GROUP BY id", "E 10404 Ambiguous field reference to 'id'"},
        {"SELECT a.s FROM a JOIN b ON a.id = b.id ORDER BY id", "E 10404 Ambiguous field reference to 'id'"},
        {"SELECT MAX(b.s) FROM a JOIN b ON a.id = b.id GROUP BY a.id ORDER BY id",
         "E 10404 Ambiguous field reference to 'id'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Result(c.sql), c.result);
    }
}

// ORDER BY names a result column first: a source column of the same name
// sorts only where no result column has it, even when the result's names
// are the sources' swapped.
TEST_P(NameBindingTest, OrderByNamesTheResultColumnFirst) {
    const struct {
        const char* sql;
        const char* result;
    } cases[] = {
        {"SELECT num AS preco, preco AS num FROM quarto WHERE preco > 150 ORDER BY num",
         "preco,num|103,160;102,200;101,300"},
        {"SELECT num AS preco, preco AS num FROM quarto ORDER BY num DESC", "preco,num|101,300;102,200;103,160;104,100"},
        {"SELECT num AS preco, preco AS num FROM quarto WHERE num > 101 ORDER BY preco", "preco,num|102,200;103,160;104,100"},
        {"SELECT preco AS num FROM quarto ORDER BY num", "num|100;160;200;300"},
        {"SELECT num AS preco FROM quarto ORDER BY preco DESC", "preco|104;103;102;101"},
        {"SELECT num FROM quarto ORDER BY preco", "num|104;103;102;101"},
        {"SELECT num AS preco, preco AS num FROM quarto UNION SELECT 1, 2 FROM c ORDER BY num",
         "preco,num|1,2;104,100;103,160;102,200;101,300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Result(c.sql, true), c.result);
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, NameBindingTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
