// A grouping over integer group columns whose aggregates do not depend on
// the order of the rows reads its input once as it stands and finds each
// row's group by its values. Each query here is compared with its twin that
// must walk the sorted input (a HAVING that counts distinct values, always
// true): the same column names and types, the same rows in the same order
// (groups in order of their values, the null group first), over a table and
// over joins (inner joins on integer keys then keep one table in memory and
// read the other as it stands).
//
// Aggregates without a GROUP BY list over a whole table read it by the
// table's own walk over its records; their twin (the same HAVING) reads it
// through the dataset, row by row.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/sql/query/query.h"
#include "platform/data/field.h"
#include "tests/engine/sql/session/hotel_database_fixture.h"

namespace vrd::test {
namespace {

class GroupHashTest : public HotelDatabaseTest {
protected:
    void SetUp() override {
        HotelDatabaseTest::SetUp();
        Exec("CREATE TABLE G (ID INTEGER, K INTEGER, K2 SMALLINT, L LARGEINT, U CARDINAL, V INTEGER, F FLOAT, "
             "T VARCHAR(10))");
        Exec("CREATE TABLE R (K INTEGER, W INTEGER, PRIMARY KEY (K))");
        Exec("CREATE TABLE S (W INTEGER, N INTEGER)");
        const char* rows[] = {
            "1, 3, 1, 9000000000000000000, 4294967295, 5, 1.5, 'a'",
            "2, NULL, 2, -9000000000000000000, 0, 7, 2.25, NULL",
            "3, 3, NULL, 9000000000000000000, 1, NULL, NULL, 'b'",
            "4, -2, 1, NULL, 4294967295, -4, 0.5, 'a'",
            "5, 0, 1, 0, NULL, 2147483647, 1.0, 'A'",
            "6, 3, 1, -1, 7, 2147483647, 3.0, NULL",
            "7, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
            "8, -2, 2, -9000000000000000000, 0, -2147483647, 8.0, 'c'",
            "9, 1000, 1, 5, 5, 0, 0.0, 'd'",
        };
        for (const char* row : rows) Exec(std::string("INSERT INTO G (ID, K, K2, L, U, V, F, T) VALUES (") + row + ")");
        Exec("INSERT INTO R (K, W) VALUES (3, 30), (-2, 20), (0, NULL), (1000, 30), (77, 10)");
        Exec("INSERT INTO S (W, N) VALUES (30, 1), (20, 2), (30, 3), (NULL, 4)");
    }

    // Names and types of the columns, then the rows in order; or the failure.
    std::string Shown(const std::string& text) {
        auto q = MakeQuery(text);
        std::string out;
        try {
            q->Open();
        } catch (const std::exception& e) {
            return std::string("failed ") + e.what();
        }
        // A computed column without an alias gets a name made anew for
        // every statement: its prefix is what both show.
        for (int i = 0; i < q->FieldCount(); ++i) {
            const std::string name = q->Fields(i).FieldName();
            out += (name.rfind("Expr", 0) == 0 ? std::string("Expr") : name) + ":" +
                   std::to_string(static_cast<int>(q->Fields(i).DataType())) + " ";
        }
        for (q->First(); !q->Eof(); q->Next()) {
            out += "|";
            for (int i = 0; i < q->FieldCount(); ++i)
                out += (i > 0 ? "," : "") + (q->Fields(i).IsNull() ? std::string("null") : q->Fields(i).AsString());
        }
        return out;
    }
};

TEST_P(GroupHashTest, HashedGroupsShowWhatTheSortedWalkShows) {
    struct Case {
        const char* query;   // up to and with GROUP BY
        const char* having;  // the condition of HAVING, or ""
        const char* order;   // ORDER BY ..., or ""
        const char* column;  // a column of the input as the query names it
    };
    const Case cases[] = {
        // Every aggregate kind over INTEGER, with nulls among keys and values.
        {"SELECT K, COUNT(*), COUNT(V), COUNT(T), SUM(V), AVG(V), MIN(V), MAX(V) FROM G GROUP BY K", "", "", "ID"},
        // Two group columns, one of them SMALLINT, summed itself.
        {"SELECT K, K2, COUNT(*), SUM(K2), AVG(K2) FROM G GROUP BY K, K2", "", "", "ID"},
        {"SELECT K2, K, MAX(ID) FROM G GROUP BY K2, K", "", "", "ID"},
        // LARGEINT and CARDINAL keys at their extremes; their MIN and MAX.
        {"SELECT L, MIN(U), MAX(U), MIN(L), MAX(L), COUNT(*) FROM G GROUP BY L", "", "", "ID"},
        {"SELECT U, COUNT(T), MIN(L), SUM(U) FROM G GROUP BY U", "", "ORDER BY 2 DESC, 1", "ID"},
        // The group column only in an expression, or not shown at all.
        {"SELECT K * 10 + 1 AS X, SUM(V) * 2 AS S2, COUNT(*) + K AS C FROM G GROUP BY K", "", "", "ID"},
        {"SELECT COUNT(*), SUM(ID) FROM G GROUP BY K2", "", "", "ID"},
        // HAVING with aggregates of its own and a group column.
        {"SELECT K, COUNT(*) FROM G GROUP BY K", "SUM(V) > 3 AND K IS NOT NULL", "", "ID"},
        {"SELECT K, MIN(V) FROM G GROUP BY K", "MAX(ID) >= 6 OR COUNT(V) = 0", "ORDER BY 2", "ID"},
        // A filtered table; no row left.
        {"SELECT K, SUM(V), COUNT(*) FROM G WHERE V > 0 AND ID <> 6 GROUP BY K", "", "", "ID"},
        {"SELECT K, COUNT(*) FROM G WHERE V > 2147483647 GROUP BY K", "", "", "ID"},
        // DISTINCT over the group rows.
        {"SELECT DISTINCT COUNT(*) FROM G GROUP BY K", "", "", "ID"},
        // Aggregates the sorted walk keeps: a text MIN, a FLOAT sum.
        {"SELECT K, MIN(T), SUM(F) FROM G GROUP BY K", "", "", "ID"},
        // Joins: inner, outer (null group from the missing side), a WHERE
        // over both sides, three tables, group column of the inner side.
        {"SELECT G.K, COUNT(*), SUM(R.W), MAX(G.V) FROM G JOIN R ON R.K = G.K GROUP BY G.K", "", "", "G.ID"},
        {"SELECT R.W, COUNT(*), COUNT(R.K), MIN(G.ID) FROM G LEFT JOIN R ON R.K = G.K GROUP BY R.W", "", "", "G.ID"},
        {"SELECT R.W, COUNT(G.ID) FROM G RIGHT JOIN R ON R.K = G.K GROUP BY R.W", "", "", "G.ID"},
        {"SELECT G.K2, SUM(G.V) FROM G JOIN R ON R.K = G.K WHERE R.W > G.K2 * 10 GROUP BY G.K2", "", "", "G.ID"},
        {"SELECT S.N, COUNT(*), SUM(G.ID) FROM G JOIN R ON R.K = G.K JOIN S ON S.W = R.W WHERE G.ID > 1 "
         "GROUP BY S.N",
         "", "ORDER BY 3 DESC", "G.ID"},
        {"SELECT R.W, G.K, COUNT(*) FROM R JOIN G ON G.K = R.K GROUP BY R.W, G.K", "COUNT(*) > 1", "", "G.ID"},
        // Inner joins on integer keys read one table into memory: repeated
        // keys on the kept side, a further ON condition, keys of different
        // integer types, LARGEINT extremes and nulls on both sides.
        {"SELECT S.N, COUNT(*), SUM(R.K) FROM R JOIN S ON S.W = R.W AND S.N > 1 GROUP BY S.N", "", "", "S.N"},
        {"SELECT R.K, COUNT(*), MIN(G.ID) FROM G JOIN R ON R.K = G.K2 GROUP BY R.K", "", "", "G.ID"},
        {"SELECT G.ID, COUNT(*), MAX(G2.ID) FROM G JOIN G G2 ON G2.L = G.L GROUP BY G.ID", "", "", "G.ID"},
        {"SELECT G.K, COUNT(*) FROM G JOIN G G2 ON G2.K = G.K AND G2.K2 = G.K2 GROUP BY G.K", "", "", "G.ID"},
        {"SELECT S.W, COUNT(*), SUM(G.V) FROM S JOIN R ON R.W = S.W JOIN G ON G.K = R.K WHERE S.N <> 3 "
         "GROUP BY S.W",
         "", "", "G.ID"},
        // Keys the kept table cannot take: texts (case kept apart), an
        // outer join.
        {"SELECT G.K, COUNT(*) FROM G JOIN G G2 ON G2.T = G.T GROUP BY G.K", "", "", "G.ID"},
        {"SELECT G.K, COUNT(S.N) FROM G LEFT JOIN S ON S.W = G.K GROUP BY G.K", "", "", "G.ID"},
    };
    for (const Case& c : cases) {
        const std::string having = *c.having != '\0' ? std::string(" HAVING ") + c.having : std::string();
        const std::string twinHaving = std::string(" HAVING ") +
                                       (*c.having != '\0' ? "(" + std::string(c.having) + ") AND " : "") +
                                       "COUNT(DISTINCT " + c.column + ") >= 0";
        const std::string order = *c.order != '\0' ? std::string(" ") + c.order : std::string();
        const std::string hashed = c.query + having + order;
        const std::string sorted = c.query + twinHaving + order;
        SCOPED_TRACE(hashed);
        const std::string shown = Shown(hashed);
        EXPECT_EQ(shown.rfind("failed", 0), std::string::npos) << shown;
        EXPECT_EQ(shown, Shown(sorted));
    }
}

TEST_P(GroupHashTest, AggregatesOverAWholeTableShowWhatTheRowByRowWalkShows) {
    Exec("CREATE TABLE E (ID INTEGER, V INTEGER, T VARCHAR(10))");
    Exec("CREATE TABLE O (ID INTEGER, L LARGEINT, M MEMO)");
    Exec("INSERT INTO O (ID, L, M) VALUES (1, 9000000000000000000, 'x'), (2, NULL, NULL), "
         "(3, 9000000000000000000, 'y')");
    Exec("CREATE TABLE N (ID INTEGER, V INTEGER, S SMALLINT)");
    Exec("INSERT INTO N (ID, V, S) VALUES (1, NULL, NULL), (2, NULL, NULL)");
    struct Case {
        const char* query;
        const char* column;  // a column of the input as the query names it
    };
    const Case cases[] = {
        // Every aggregate kind over every integer width, reals and text,
        // nulls among them; 'a' and 'A' are equal to MIN and MAX, so the
        // first read is kept.
        {"SELECT COUNT(*), COUNT(V), COUNT(T), SUM(V), AVG(V), MIN(V), MAX(V) FROM G", "ID"},
        {"SELECT SUM(K2), MIN(K2), SUM(L), MIN(L), MAX(L), SUM(U), MAX(U), AVG(U) FROM G", "ID"},
        {"SELECT SUM(F), AVG(F), MIN(F), MAX(F), MIN(T), MAX(T), COUNT(DISTINCT T) FROM G", "ID"},
        {"SELECT COUNT(DISTINCT K), SUM(DISTINCT V), AVG(DISTINCT K2), MAX(ID) FROM G", "ID"},
        // Aggregates inside expressions, and a MEMO argument, read the rows
        // through the dataset; so does a leaf with a condition.
        {"SELECT SUM(V) * 2, COUNT(*) FROM G", "ID"},
        {"SELECT COUNT(M), MIN(ID) FROM O", "ID"},
        {"SELECT COUNT(*), SUM(V) FROM G WHERE ID > 3", "ID"},
        // No rows; and a sum that leaves LARGEINT.
        {"SELECT COUNT(*), COUNT(V), SUM(V), MIN(T), AVG(V) FROM E", "ID"},
        {"SELECT SUM(L) FROM O", "ID"},
        {"SELECT COUNT(*), SUM(ID) FROM O", "ID"},
        // Rows, but only nulls to aggregate.
        {"SELECT COUNT(V), SUM(V), MIN(V), MAX(S), AVG(S), COUNT(*) FROM N", "ID"},
    };
    for (const Case& c : cases) {
        const std::string walked = c.query;
        const std::string twin = walked + " HAVING COUNT(DISTINCT " + c.column + ") >= 0";
        SCOPED_TRACE(walked);
        EXPECT_EQ(Shown(walked), Shown(twin));
    }
    EXPECT_EQ(Shown("SELECT SUM(L) FROM O").rfind("failed", 0), 0u) << "the sum leaves LARGEINT";
    // Rows deleted and added again: the walk passes emptied slots over.
    for (int i = 0; i < 300; ++i)
        Exec("INSERT INTO E (ID, V, T) VALUES (" + std::to_string(i) + ", " + std::to_string(i % 7 == 0 ? -i : i) +
             ", " + (i % 5 == 0 ? std::string("NULL") : "'t" + std::to_string(i % 13) + "'") + ")");
    Exec("DELETE FROM E WHERE ID < 120 OR V < 0");
    Exec("INSERT INTO E (ID, V, T) VALUES (1000, NULL, 'Z'), (1001, 5, 'a')");
    const std::string walked = "SELECT COUNT(*), COUNT(T), SUM(V), MIN(V), MAX(V), MIN(T), MAX(T), AVG(V) FROM E";
    EXPECT_EQ(Shown(walked), Shown(walked + " HAVING COUNT(DISTINCT ID) >= 0"));
}

INSTANTIATE_TEST_SUITE_P(Databases, GroupHashTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
