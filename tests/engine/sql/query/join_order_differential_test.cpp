// Joins of 3 to 12 disk tables run on the engine and on SQLite over the same
// random rows, compared as multisets of rows: the engine joins the entries
// of a FROM list in an order of its own, and no order may change the rows.
//
// A case makes twelve tables of 10 to 1,000 rows (id, p, g, v), each with
// or without a primary key on id and indexes on p and on (g, v), and runs
// queries over a random choice of them, written in a scrambled order: the
// tables are linked into a tree by equalities parent.p = child.id (one or a
// few children per row, so the results stay small), written in WHERE in a
// scrambled order or as the ON of an inner or LEFT join entry;
// further conditions filter single tables (equality with a constant, a
// range, IS NULL) or compare two tables; now and then a table of ten rows
// is left unlinked (a cross join). The select list is some columns, a
// count, or * (whose columns must come in the written order; the tables
// share their column names, so they join as written, listed in the tree's
// order).
//
// CI runs 20 cases of 25 queries; VRD_LONG_TESTS runs 200. A failure prints
// the seed and the case; VRD_JOIN_DIFF_SEED replays a run and
// VRD_JOIN_DIFF_CASE one case of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/collation.h"
#include "tests/engine/sql/query/sqlite_reference.h"
#include "tests/engine/sql/session/hotel_database_fixture.h"
#include "tests/support/test_size.h"

namespace vrd::test {
namespace {

constexpr int kTables = 12;
// The values of p: every table keyed on id has each of them as an id.
constexpr int kParentValues = 10;

struct JoinTable {
    std::string name;
    int rows = 0;
};

class JoinOrderDifferentialTest : public HotelDatabaseTest {
protected:
    int Draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    bool Chance(int percent) { return Draw(1, 100) <= percent; }

    void Both(const std::string& ours, const std::string& theirs) {
        Exec(ours);
        sqlite_.Exec(theirs);
    }

    // Twelve tables: ids 1..rows (distinct under a primary key, else drawn
    // with repeats and a few nulls), p of 1 to 10, g of 0 to 9 and v of 0
    // to 99, p and g null one time in ten.
    void MakeTables() {
        static const std::vector<int> sizes = {10, 10, 30, 100, 300, 1000};
        tables_.clear();
        for (int t = 0; t < kTables; ++t) {
            JoinTable table{"j" + std::to_string(t), sizes[static_cast<size_t>(Draw(0, 5))]};
            const bool keyed = Chance(50);
            const std::string columns = "id INTEGER, p INTEGER, g INTEGER, v INTEGER";
            if (keyed)
                Both("CREATE TABLE " + table.name + " (" + columns + ", PRIMARY KEY " + table.name + "_pk (id))",
                     "CREATE TABLE " + table.name + " (" + columns + ", PRIMARY KEY (id))");
            else
                Both("CREATE TABLE " + table.name + " (" + columns + ")", "CREATE TABLE " + table.name + " (" + columns + ")");
            std::vector<int> ids(static_cast<size_t>(table.rows));
            for (int r = 0; r < table.rows; ++r) ids[static_cast<size_t>(r)] = r + 1;
            std::shuffle(ids.begin(), ids.end(), random_);
            auto nullable = [&](int lo, int hi) {
                return Chance(10) ? std::string("NULL") : std::to_string(Draw(lo, hi));
            };
            for (int first = 0; first < table.rows; first += 200) {
                std::string values;
                for (int r = first; r < std::min(table.rows, first + 200); ++r) {
                    const std::string id =
                        keyed ? std::to_string(ids[static_cast<size_t>(r)]) : nullable(1, table.rows);
                    values += (values.empty() ? "(" : ", (") + id + ", " + nullable(1, kParentValues) + ", " +
                              nullable(0, 9) + ", " + std::to_string(Draw(0, 99)) + ")";
                }
                const std::string insert = "INSERT INTO " + table.name + " VALUES " + values;
                Both(insert, insert);
            }
            if (Chance(40)) {
                const std::string index = "CREATE INDEX " + table.name + "_p ON " + table.name + " (p)";
                Both(index, index);
            }
            if (Chance(30)) {
                const std::string index = "CREATE INDEX " + table.name + "_gv ON " + table.name + " (g, v)";
                Both(index, index);
            }
            tables_.push_back(table);
        }
    }
    void DropTables() {
        for (const JoinTable& table : tables_) Both("DROP TABLE " + table.name, "DROP TABLE " + table.name);
    }

    // One query over 3 to 12 of the tables.
    std::string MakeQuery() {
        std::vector<size_t> chosen(tables_.size());
        for (size_t i = 0; i < chosen.size(); ++i) chosen[i] = i;
        std::shuffle(chosen.begin(), chosen.end(), random_);
        chosen.resize(static_cast<size_t>(Draw(3, kTables)));
        const size_t count = chosen.size();
        std::vector<std::string> names(count);
        for (size_t i = 0; i < count; ++i)
            names[i] = Chance(30) ? "a" + std::to_string(i) : tables_[chosen[i]].name;
        auto entry = [&](size_t i) {
            const std::string& table = tables_[chosen[i]].name;
            return names[i] == table ? table : table + " " + names[i];
        };
        auto column = [&](size_t i, const char* c) { return names[i] + "." + c; };

        // The tree: each table after the first hangs under an earlier one
        // (or, at most one of ten rows, now and then under none).
        std::vector<int> parent(count, -1);
        std::vector<std::string> conditions;
        bool crossed = false;
        for (size_t i = 1; i < count; ++i) {
            if (!crossed && tables_[chosen[i]].rows == 10 && Chance(15)) {
                crossed = true;
                continue;
            }
            parent[i] = Draw(0, static_cast<int>(i) - 1);
        }
        // Children without children of their own may be joined to their
        // parent explicitly: the pair is then one FROM entry.
        std::vector<bool> hasChild(count, false), inPair(count, false);
        for (size_t i = 0; i < count; ++i)
            if (parent[i] >= 0) hasChild[static_cast<size_t>(parent[i])] = true;
        // Each entry with its first table's place in the tree.
        std::vector<std::pair<size_t, std::string>> entries;
        for (size_t i = 0; i < count; ++i) {
            if (parent[i] < 0) continue;
            const auto up = static_cast<size_t>(parent[i]);
            const std::string link = Chance(50) ? column(up, "p") + " = " + column(i, "id")
                                                : column(i, "id") + " = " + column(up, "p");
            if (!hasChild[i] && !inPair[up] && !inPair[i] && Chance(25)) {
                // No RIGHT JOIN: SQLite keeps the tables before one in
                // their written order, which leaves the reference seconds
                // on a query of twelve tables.
                static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " INNER JOIN "};
                const std::string& kind = kinds[static_cast<size_t>(Draw(0, 2))];
                std::string on = link;
                if (Chance(20)) on += " AND " + column(i, "v") + " < " + std::to_string(Draw(0, 99));
                entries.emplace_back(up, entry(up) + kind + entry(i) + " ON " + on);
                inPair[up] = inPair[i] = true;
                continue;
            }
            conditions.push_back(link);
        }
        for (size_t i = 0; i < count; ++i)
            if (!inPair[i]) entries.emplace_back(i, entry(i));
        // Filters of one table, and comparisons of two.
        const int filters = Draw(0, 3);
        for (int f = 0; f < filters; ++f) {
            const auto i = static_cast<size_t>(Draw(0, static_cast<int>(count) - 1));
            switch (Draw(0, 4)) {
                case 0: conditions.push_back(column(i, "g") + " = " + std::to_string(Draw(0, 9))); break;
                case 1: conditions.push_back(column(i, "v") + " < " + std::to_string(Draw(0, 99))); break;
                case 2: conditions.push_back(column(i, "id") + " = " + std::to_string(Draw(1, 10))); break;
                case 3: conditions.push_back(column(i, "g") + " IS NULL"); break;
                default: {
                    const auto j = static_cast<size_t>(Draw(0, static_cast<int>(count) - 1));
                    if (j != i) conditions.push_back(column(i, "g") + (Chance(50) ? " = " : " <= ") + column(j, "g"));
                }
            }
        }
        const int shape = Draw(0, 9);
        // A bare * over tables that share column names joins as written:
        // its entries come in the tree's order then, each after its parent.
        if (shape == 0)
            std::sort(entries.begin(), entries.end());
        else
            std::shuffle(entries.begin(), entries.end(), random_);
        std::shuffle(conditions.begin(), conditions.end(), random_);

        std::string items;
        if (shape == 0) {
            items = "*";
        } else if (shape == 1) {
            items = "COUNT(*)";
        } else {
            static const std::vector<const char*> columns = {"id", "p", "g", "v"};
            const int width = Draw(2, 5);
            for (int k = 0; k < width; ++k) {
                const auto i = static_cast<size_t>(Draw(0, static_cast<int>(count) - 1));
                items += (items.empty() ? "" : ", ") + column(i, columns[static_cast<size_t>(Draw(0, 3))]) +
                         " AS c" + std::to_string(k);
            }
        }
        std::string sql = "SELECT " + items + " FROM ";
        for (size_t e = 0; e < entries.size(); ++e) sql += (e > 0 ? ", " : "") + entries[e].second;
        for (size_t c = 0; c < conditions.size(); ++c) sql += (c == 0 ? " WHERE " : " AND ") + conditions[c];
        return sql;
    }


    std::mt19937_64 random_;
    Sqlite sqlite_;
    std::vector<JoinTable> tables_;
};

TEST_P(JoinOrderDifferentialTest, JoinsOfManyTablesInAnyWrittenOrderGiveSqlitesRows) {
    const auto seed =
        static_cast<uint64_t>(EnvNumber("VRD_JOIN_DIFF_SEED", static_cast<int64_t>(std::random_device{}())));
    const int64_t cases = TestSize(20, 200);
    const int64_t only = EnvNumber("VRD_JOIN_DIFF_CASE", -1);
    constexpr int kQueriesPerCase = 25;
    int failures = 0, queries = 0, rows = 0;
    for (int64_t n = 0; n < cases && failures < 5; ++n) {
        if (only >= 0 && n != only) continue;
        random_.seed(seed * 1000003u + static_cast<uint64_t>(n));
        MakeTables();
        for (int k = 0; k < kQueriesPerCase && failures < 5; ++k) {
            const std::string sql = MakeQuery();
            const Outcome ours = EngineOutcome(DatabaseName(), sql);
            const Outcome theirs = sqlite_.Query(sql);
            ++queries;
            rows += static_cast<int>(theirs.rows.size());
            std::string difference;
            if (ours.failed || theirs.failed)
                difference = ours.failed ? "engine refused: " + ours.error : "SQLite refused: " + theirs.error;
            else if (ours.rows != theirs.rows)
                difference = "engine " + std::to_string(ours.rows.size()) + " rows, SQLite " +
                             std::to_string(theirs.rows.size()) + (ours.rows.empty() ? "" : ", first " + ours.rows[0]) +
                             (theirs.rows.empty() ? "" : " / " + theirs.rows[0]);
            if (difference.empty()) continue;
            ++failures;
            ADD_FAILURE() << "seed " << seed << ", case " << n << " (replay with VRD_JOIN_DIFF_SEED=" << seed
                          << " VRD_JOIN_DIFF_CASE=" << n << "), query " << k << ":\n"
                          << sql << "\n"
                          << difference;
        }
        DropTables();
    }
    std::printf("[ join differential ] seed %llu, %d queries, %d rows\n", static_cast<unsigned long long>(seed),
                queries, rows);
}

// A bare * shows the entries' columns in the written order, under the
// names the written order gives, whatever order the entries join in: with
// column names of their own (joined in another order) and with names they
// share (joined as written). The FROM lists start with two entries no
// condition links.
TEST_P(JoinOrderDifferentialTest, ABareStarShowsTheColumnsAsWritten) {
    struct Case {
        const char* tables[3];
        const char* query;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {{"s1 (a1 INTEGER, a2 INTEGER)", "s2 (b1 INTEGER, b2 INTEGER)", "s3 (c1 INTEGER, c2 INTEGER)"},
         "SELECT * FROM s1, s3, s2 WHERE a1 = b1 AND b2 = c1 AND a2 < 8",
         {"a1", "a2", "c1", "c2", "b1", "b2"}},
        {{"s1 (id INTEGER, x INTEGER)", "s2 (id INTEGER, y INTEGER)", "s3 (id INTEGER, x INTEGER)"},
         "SELECT * FROM s1, s3, s2 WHERE s1.id = s2.id AND s2.y = s3.id",
         {"id", "x", "id_1", "x_1", "id_12", "y"}},
    };
    for (const Case& c : cases) {
        for (int t = 0; t < 3; ++t) Both(std::string("CREATE TABLE ") + c.tables[t], std::string("CREATE TABLE ") + c.tables[t]);
        for (int t = 1; t <= 3; ++t)
            for (int r = 0; r < 10; ++r) {
                const std::string row = std::to_string(r) + ", " + std::to_string(9 - r);
                Both("INSERT INTO s" + std::to_string(t) + " VALUES (" + row + ")",
                     "INSERT INTO s" + std::to_string(t) + " VALUES (" + row + ")");
            }
        const Outcome ours = EngineOutcome(DatabaseName(), c.query);
        const Outcome theirs = sqlite_.Query(c.query);
        EXPECT_FALSE(ours.failed) << c.query << ": " << ours.error;
        EXPECT_FALSE(theirs.rows.empty()) << c.query;
        EXPECT_EQ(ours.rows, theirs.rows) << c.query;
        std::vector<std::string> names;
        for (const std::string& name : ours.names) names.push_back(rtl::AnsiLowerCase(name));
        EXPECT_EQ(names, c.names) << c.query;
        for (int t = 1; t <= 3; ++t) Both("DROP TABLE s" + std::to_string(t), "DROP TABLE s" + std::to_string(t));
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, JoinOrderDifferentialTest, testing::Values("DISK"));

}  // namespace
}  // namespace vrd::test
