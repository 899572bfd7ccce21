// Random queries run on the engine and on SQLite over the same random rows,
// compared as multisets of rows. The shapes are the ones where a name can
// bind to the wrong source: select-list aliases that reuse column names
// (also in WHERE and GROUP BY), a table repeated with and without an alias,
// grouped columns written qualified, unqualified or through an alias,
// constants and aggregates beside grouping, DISTINCT over cross joins,
// correlation one and two levels out, set operations over joins on other
// conditions than equality, and unqualified names two sources share (both
// engines must refuse those). The engine's own result names must be
// unique. Beside them, the shapes whose plans differ from a plain scan:
// TOP with ORDER BY (ties and nulls among the keys), set operations over
// filtered tables with repeats and nulls, counts over joins, ranges on
// the second column of a two-column index with the first one fixed, and
// joins of a small table to a larger one indexed on the join column (its
// primary key, or a one- or two-column index with repeats and nulls; the
// key's type the same, wider or narrower), inner, LEFT and RIGHT, with and
// without further conditions: the inner side then jumps through its index.
// Correlated subqueries over two to four sources joined inner and LEFT
// (in WHERE and in the select list) name any of them, an earlier table of a
// nested join included; set operations over a MEMO column (TEXT in SQLite),
// alone or beside an integer, compare its texts.
//
// Only what the two dialects agree on is drawn: INTEGER columns, no NOT
// (the engine's comparisons are two-valued, so a comparison with null is
// false where SQLite's is unknown; under AND, OR and a WHERE they agree),
// two-operand set operations (the engine binds INTERSECT tighter).
//
// A case makes fresh tables and runs a batch of queries over them. A
// failure prints the seed and the case; VRD_SQL_DIFF_SEED replays a run and
// VRD_SQL_DIFF_CASE one case of it (printing its tables too),
// VRD_SQL_DIFF_CASES sets the number of cases per storage and
// VRD_SQL_DIFF_ROWS the most rows of a table (the defaults keep the suite's
// share to seconds; VRD_LONG_TESTS runs ten times the cases over tables of
// up to 100 rows; scripts/differential.sh runs thousands of queries).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "platform/rtl/collation.h"
#include "tests/engine/sql/query/query_fixture.h"
#include "tests/engine/sql/query/sqlite_reference.h"
#include "tests/support/test_size.h"

namespace vrd::test {
namespace {

// ---------------------------------------------------------------- tables

struct TableShape {
    const char* name;
    std::vector<std::string> columns;
};

// Column names repeat across tables, so that unqualified names may be
// ambiguous and aliases may reuse another table's column name.
const std::vector<TableShape>& Shapes() {
    static const std::vector<TableShape> shapes = {
        {"g1", {"a", "b", "c"}},
        {"g2", {"a", "d", "c"}},
        {"g3", {"b", "e"}},
    };
    return shapes;
}

// The larger table a small one is joined to on an indexed key: k is the
// key, v a second key column of a two-column index, a a column it shares.
const TableShape& Large() {
    static const TableShape large = {"g4", {"k", "v", "a"}};
    return large;
}

// The texts of g5's MEMO column m: repeats, letter case, a long one.
const std::vector<std::string>& MemoTexts() {
    static const std::vector<std::string> texts = {"alfa", "Alfa", "beta", "gama", "alfa beta",
                                                   std::string(300, 'x') + "y", std::string(300, 'x') + "z"};
    return texts;
}

// ---------------------------------------------------------------- queries

// One FROM source of a query level: its table and the name its rows answer
// to (the alias, or the table's name without one).
struct Source {
    const TableShape* shape;
    std::string alias;
    std::string Qualifier() const { return alias.empty() ? shape->name : alias; }
};

class QueryMaker {
public:
    explicit QueryMaker(std::mt19937_64& random) : random_(random) {}

    std::string Make() {
        switch (Int(0, 13)) {
            case 0: return Projection();
            case 1: return Joined();
            case 2:
            case 3: return Grouped();
            case 4: return DistinctCross();
            case 5: return Correlated();
            case 6: return Derived();
            case 7: return TopOrdered();
            case 8: return KeyRange();
            case 9: return IndexedJoin();
            case 10: return HashedJoinGroup();
            case 11: return SetOperation();
            case 12: return CorrelatedUnderJoins();
            default: return MemoSetOperation();
        }
    }

private:
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
    bool Chance(int percent) { return Int(1, 100) <= percent; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[static_cast<size_t>(Int(0, static_cast<int>(items.size()) - 1))];
    }

    // A level of count sources; a table may repeat, at most one of its
    // uses goes without an alias; aliases avoid the names in taken (the
    // qualifiers of the enclosing levels).
    std::vector<Source> Level(int count, std::vector<std::string>& taken) {
        static const std::vector<std::string> aliasPool = {"x", "y", "z", "w", "v", "p", "r", "u"};
        std::vector<Source> level;
        for (int i = 0; i < count; ++i) {
            Source s{&Pick(Shapes()), ""};
            const bool plainTaken =
                std::find(taken.begin(), taken.end(), s.shape->name) != taken.end();
            if (plainTaken || Chance(40)) {
                std::string alias;
                do alias = Pick(aliasPool);
                while (std::find(taken.begin(), taken.end(), alias) != taken.end());
                s.alias = alias;
            }
            taken.push_back(s.Qualifier());
            level.push_back(s);
        }
        return level;
    }
    std::string FromEntry(const Source& s) {
        return std::string(s.shape->name) + (s.alias.empty() ? "" : (Chance(50) ? " AS " : " ") + s.alias);
    }
    // How many sources of the level have the column.
    static int Holders(const std::vector<Source>& level, const std::string& column) {
        int n = 0;
        for (const Source& s : level)
            n += std::count(s.shape->columns.begin(), s.shape->columns.end(), column) > 0 ? 1 : 0;
        return n;
    }
    // A column of source s, written unqualified when no other source of
    // the level has the name (and by chance), else qualified.
    std::string Column(const std::vector<Source>& level, const Source& s) {
        const std::string& column = Pick(s.shape->columns);
        if (Holders(level, column) == 1 && Chance(50)) return column;
        return s.Qualifier() + "." + column;
    }
    std::string Column(const std::vector<Source>& level) { return Column(level, Pick(level)); }

    std::string Constant() { return std::to_string(Int(-1, 6)); }
    std::string Comparison() {
        static const std::vector<std::string> ops = {"=", "<>", "<", ">", "<=", ">="};
        return Pick(ops);
    }
    // A condition over the columns in reach (levels, innermost first; a
    // column of an outer level is qualified). The innermost level's
    // columns come from sources (all of it by default), their names
    // judged against the whole level.
    std::string Condition(const std::vector<std::vector<Source>>& reach, int depth,
                          const std::vector<Source>* sources = nullptr) {
        const std::vector<Source>& from = sources != nullptr ? *sources : reach.front();
        auto inner = [&] { return Column(reach.front(), Pick(from)); };
        const int pick = Int(0, depth > 0 ? 7 : 4);
        if (pick <= 3) {
            std::string right;
            const size_t level = static_cast<size_t>(Int(0, static_cast<int>(reach.size()) - 1));
            if (Chance(50)) {
                right = Constant();
            } else if (level == 0) {
                right = inner();
            } else {
                const Source& s = Pick(reach[level]);
                right = s.Qualifier() + "." + Pick(s.shape->columns);
            }
            return inner() + " " + Comparison() + " " + right;
        }
        if (pick == 4) return inner() + (Chance(50) ? " IS NULL" : " IS NOT NULL");
        return "(" + Condition(reach, depth - 1, sources) + (pick <= 6 ? " AND " : " OR ") +
               Condition(reach, depth - 1, sources) + ")";
    }

    // FROM with JOIN ... ON (inner or LEFT) or CROSS JOIN as the last one,
    // or commas; the conditions of ON name only the sides joined so far.
    std::string From(const std::vector<Source>& level) {
        std::string text = FromEntry(level.front());
        const bool commas = Chance(40);
        for (size_t i = 1; i < level.size(); ++i) {
            if (commas) {
                text += ", " + FromEntry(level[i]);
                continue;
            }
            if (i + 1 == level.size() && Chance(25)) {
                text += " CROSS JOIN " + FromEntry(level[i]);
                continue;
            }
            const std::vector<Source> joined(level.begin(), level.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            // The ON relates the new side to an earlier one, by equality or
            // not, and may add a condition of its own. SQLite judges its
            // unqualified names against the whole FROM list.
            std::string on = Column(level, level[i]) + " " + (Chance(50) ? "=" : Comparison()) + " " +
                             Column(level, joined[static_cast<size_t>(Int(0, static_cast<int>(i) - 1))]);
            if (Chance(30)) on += " AND " + Condition({level}, 0, &joined);
            text += std::string(Chance(25) ? " LEFT JOIN " : " JOIN ") + FromEntry(level[i]) + " ON " + on;
        }
        return text;
    }

    // Select items over the level: columns with aliases that may be other
    // columns' names, expressions, constants. plainAliases receives the
    // aliases of plain column items that no source column has and no other
    // item carries (WHERE may use them).
    std::string Items(const std::vector<Source>& level, std::vector<std::string>* plainAliases) {
        static const std::vector<std::string> aliases = {"a", "b", "c", "d", "e", "k1", "k2", "k3"};
        std::string text;
        std::vector<std::string> given, plain;
        const int count = Int(1, 4);
        for (int i = 0; i < count; ++i) {
            std::string item;
            std::string alias = Chance(50) ? Pick(aliases) : "";
            const int kind = Int(0, 5);
            if (kind <= 3) {
                item = Column(level);
                if (!alias.empty() && Holders(level, alias) == 0) plain.push_back(alias);
            } else if (kind == 4) {
                item = (Chance(50) ? "- " : "+ ") + Column(level) + (Chance(50) ? " * 2" : "");
            } else {
                item = Constant();
            }
            if (!alias.empty()) given.push_back(alias);
            text += (text.empty() ? "" : ", ") + item + (alias.empty() ? "" : " AS " + alias);
        }
        if (plainAliases != nullptr)
            for (const std::string& a : plain)
                if (std::count(given.begin(), given.end(), a) == 1) plainAliases->push_back(a);
        return text;
    }

    std::string Projection() {
        std::vector<std::string> taken;
        const auto level = Level(1, taken);
        std::vector<std::string> plainAliases;
        std::string sql = "SELECT " + std::string(Chance(20) ? "DISTINCT " : "") + Items(level, &plainAliases) +
                          " FROM " + From(level);
        if (Chance(70)) {
            std::string where = Condition({level}, 1);
            // A select-list alias that no source column has stands for its
            // column in WHERE.
            if (!plainAliases.empty() && Chance(50))
                where = "(" + where + ") AND " + Pick(plainAliases) + " " + Comparison() + " " + Constant();
            sql += " WHERE " + where;
        }
        return sql;
    }

    std::string Joined() {
        std::vector<std::string> taken;
        const auto level = Level(Int(2, 3), taken);
        std::string items = Items(level, nullptr);
        // Now and then a name two sources have, unqualified: both refuse.
        if (Chance(10)) {
            for (const std::string& column : Pick(level).shape->columns)
                if (Holders(level, column) > 1) {
                    items += ", " + column;
                    break;
                }
        }
        std::string sql = "SELECT " + items + " FROM " + From(level);
        if (Chance(60)) sql += " WHERE " + Condition({level}, 1);
        return sql;
    }

    std::string Grouped() {
        std::vector<std::string> taken;
        const auto level = Level(Int(1, 2), taken);
        // The group columns, each as a source and a column name, written
        // again in the select list however the draw says.
        struct Group {
            const Source* source;
            std::string column;
        };
        std::vector<Group> groups;
        const int groupCount = Chance(15) ? 0 : Int(1, 2);
        for (int i = 0; i < groupCount; ++i) {
            const Source& s = Pick(level);
            groups.push_back({&s, Pick(s.shape->columns)});
        }
        auto written = [&](const Group& g) {
            if (Holders(level, g.column) == 1 && Chance(50)) return g.column;
            return g.source->Qualifier() + "." + g.column;
        };
        std::string items, groupBy;
        // A group named by the alias of its select item.
        if (Chance(25)) {
            const Source& s = Pick(level);
            const std::string column = s.Qualifier() + "." + Pick(s.shape->columns);
            items = column + " AS k9";
            groupBy = "k9";
        }
        for (const Group& g : groups) {
            groupBy += (groupBy.empty() ? "" : ", ") + written(g);
            const int kind = Int(0, 3);
            if (kind == 0) continue;
            std::string item = kind == 1 ? written(g) : kind == 2 ? "- " + written(g) : written(g) + " + 1";
            items += (items.empty() ? "" : ", ") + item;
        }
        static const std::vector<std::string> aggregates = {"COUNT(*)", "COUNT", "SUM", "MIN", "MAX"};
        const int aggregateCount = Int(groups.empty() ? 1 : 0, 2);
        for (int i = 0; i < aggregateCount; ++i) {
            const std::string& a = Pick(aggregates);
            std::string item = a == "COUNT(*)" ? a : a + "(" + Column(level) + ")";
            if (Chance(40)) item += " AS " + Pick(std::vector<std::string>{"a", "b", "c", "d", "n1"});
            items += (items.empty() ? "" : ", ") + item;
        }
        // A constant with the name of a column, grouped or not.
        if (items.empty() || Chance(30))
            items += (items.empty() ? "" : ", ") + Constant() + " AS " + Pick(std::vector<std::string>{"a", "b", "c", "n2"});
        std::string sql = "SELECT " + std::string(Chance(20) ? "DISTINCT " : "") + items + " FROM " + From(level);
        if (Chance(40)) sql += " WHERE " + Condition({level}, 1);
        if (!groupBy.empty()) sql += " GROUP BY " + groupBy;
        if (!groupBy.empty() && Chance(25)) sql += " HAVING COUNT(*) " + Comparison() + " " + std::to_string(Int(0, 3));
        return sql;
    }

    std::string DistinctCross() {
        std::vector<std::string> taken;
        const auto level = Level(Int(2, 3), taken);
        std::string items;
        const int kind = Int(0, 2);
        if (kind == 0)
            items = Constant() + " AS " + Pick(std::vector<std::string>{"a", "b", "c"});
        else if (kind == 1)
            items = "COUNT(*) AS " + Pick(std::vector<std::string>{"a", "c", "d"});
        else
            items = Items(level, nullptr);
        std::string from;
        for (const Source& s : level) from += (from.empty() ? "" : Chance(50) ? ", " : " CROSS JOIN ") + FromEntry(s);
        std::string sql = "SELECT DISTINCT " + items + " FROM " + from;
        if (Chance(40)) sql += " WHERE " + Condition({level}, 0);
        return sql;
    }

    // A subquery over a new source that names the enclosing levels'
    // columns by their qualifiers; it selects what.
    std::string Subquery(std::vector<std::vector<Source>> reach, std::vector<std::string>& taken, int depth,
                         const std::string& what = "") {
        const auto level = Level(1, taken);
        reach.insert(reach.begin(), level);
        std::string where = Condition(reach, 0);
        // At least one name from outside: one level out, or the outermost.
        const auto& outer = Chance(50) ? reach[1] : reach.back();
        const Source& o = Pick(outer);
        where += " AND " + Column(level) + " " + Comparison() + " " + o.Qualifier() + "." + Pick(o.shape->columns);
        if (depth > 0 && Chance(60)) where += " AND EXISTS (" + Subquery(reach, taken, depth - 1) + ")";
        return "SELECT " + (what.empty() ? Column(level) : what) + " FROM " + From(level) + " WHERE " + where;
    }

    std::string Correlated() {
        std::vector<std::string> taken;
        const auto level = Level(Int(1, 2), taken);
        std::string sql = "SELECT " + Items(level, nullptr);
        // A count in the select list, one row of the outer query at a time.
        if (Chance(30)) sql += ", (" + Subquery({level}, taken, 1, "COUNT(*)") + ") AS n9";
        const std::string inner = Subquery({level}, taken, 1);
        sql += " FROM " + From(level) + " WHERE ";
        switch (Int(0, 2)) {
            case 0: return sql + "EXISTS (" + inner + ")";
            case 1: {
                // A null on the left of IN finds a null in the engine's
                // result (its comparisons are two-valued): not drawn.
                const std::string column = Column(level);
                return sql + column + " IS NOT NULL AND " + column + " IN (" + inner + ")";
            }
            default: return sql + Condition({level}, 0) + " AND EXISTS (" + inner + ")";
        }
    }

    // A derived table whose columns are renamed (an alias may be another
    // column's name), read by an outer query that joins it to a table.
    std::string Derived() {
        std::vector<std::string> taken{"dt"};
        const auto level = Level(Int(1, 2), taken);
        static const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
        std::vector<std::string> columns;
        std::string items;
        for (int i = Int(1, 3); i > 0; --i) {
            std::string name;
            do name = Pick(names);
            while (std::find(columns.begin(), columns.end(), name) != columns.end());
            columns.push_back(name);
            items += (items.empty() ? "" : ", ") + Column(level) + " AS " + name;
        }
        std::string inner = "SELECT " + items + " FROM " + From(level);
        if (Chance(50)) inner += " WHERE " + Condition({level}, 0);
        const TableShape& other = Pick(Shapes());
        auto derived = [&] { return "dt." + Pick(columns); };
        std::string sql = "SELECT " + derived() + ", " + derived() + ", " + other.name + "." + Pick(other.columns) +
                          " FROM (" + inner + ") AS dt";
        sql += Chance(50) ? std::string(", ") + other.name + " WHERE " : std::string(" JOIN ") + other.name + " ON ";
        return sql + derived() + " " + Comparison() + " " + other.name + "." + Pick(other.columns);
    }

    // TOP n[, m] with ORDER BY over one or two sources, keys ascending or
    // descending, nulls and ties among them. The select list shows only
    // the keys: rows tied in the order are then equal rows, whichever of
    // them the limit keeps.
    std::string TopOrdered() {
        std::vector<std::string> taken;
        const auto level = Level(Int(1, 2), taken);
        std::string items, order;
        for (int i = Int(1, 3); i > 0; --i) {
            const std::string key = Column(level);
            items += (items.empty() ? "" : ", ") + key;
            order += (order.empty() ? "" : ", ") + key + (Chance(50) ? " DESC" : Chance(50) ? " ASC" : "");
        }
        std::string sql = "SELECT TOP " + std::to_string(Int(0, 8));
        if (Chance(25)) sql += ", " + std::to_string(Int(1, 5));
        sql += " " + items + " FROM " + From(level);
        if (Chance(40)) sql += " WHERE " + Condition({level}, 1);
        return sql + " ORDER BY " + order;
    }

    // A range on the second column of a two-column index whose first
    // column is fixed by equality (the tables have such an index in half
    // of the cases), written as BETWEEN or as two comparisons, maybe
    // empty, maybe with a further condition.
    std::string KeyRange() {
        struct Key {
            const char* table;
            const char* first;
            const char* second;
        };
        static const std::vector<Key> keys = {{"g1", "a", "b"}, {"g2", "a", "d"}};
        const Key& key = Pick(keys);
        const std::string low = Constant(), high = Constant();
        std::string range = Chance(60) ? std::string(key.second) + " BETWEEN " + low + " AND " + high
                                       : std::string(key.second) + (Chance(50) ? " >= " : " > ") + low + " AND " +
                                             key.second + (Chance(50) ? " <= " : " < ") + high;
        const std::string fixed = std::string(key.first) + " = " + Constant();
        std::string where = Chance(50) ? fixed + " AND " + range : range + " AND " + fixed;
        if (Chance(30)) where += " AND c " + Comparison() + " " + Constant();
        return std::string("SELECT ") + (Chance(50) ? "*" : std::string(key.second) + ", c") + " FROM " + key.table +
               " WHERE " + where;
    }

    // A grouping on one column over two or three tables joined on integer
    // equalities (g4's key of another integer type among them, by chance),
    // with order-free aggregates: the grouping and the joins hash. The
    // smaller table of each join is read into memory, by its walk in
    // storage order with its own condition tested on each record where its
    // first search scans the storage, else by steps (a condition on an
    // indexed column); the other input is read once against it, a table by
    // its walk, a join by its own reading. Further ON conditions test each
    // pair; conditions on one table filter it, conditions across tables
    // the joined rows.
    std::string HashedJoinGroup() {
        std::vector<std::string> taken;
        std::vector<Source> level = Level(Int(1, 2), taken);
        if (Chance(50)) {
            level.insert(level.begin() + Int(0, static_cast<int>(level.size())), Source{&Large(), "q"});
        } else {
            std::vector<Source> more = Level(1, taken);
            level.push_back(more.front());
        }
        auto qualified = [&](const Source& s) { return s.Qualifier() + "." + Pick(s.shape->columns); };
        std::string from = FromEntry(level.front());
        for (size_t i = 1; i < level.size(); ++i) {
            const Source& earlier = level[static_cast<size_t>(Int(0, static_cast<int>(i) - 1))];
            std::string on = Chance(50) ? qualified(level[i]) + " = " + qualified(earlier)
                                        : qualified(earlier) + " = " + qualified(level[i]);
            if (Chance(20)) on += " AND " + qualified(level[i]) + " " + Comparison() + " " + qualified(earlier);
            from += " JOIN " + FromEntry(level[i]) + " ON " + on;
        }
        const std::string group = qualified(Pick(level));
        std::string items = Chance(80) ? group + ", " : "";
        items += "COUNT(*)";
        static const std::vector<std::string> aggregates = {"COUNT", "SUM", "MIN", "MAX"};
        for (int i = Int(0, 3); i > 0; --i) items += ", " + Pick(aggregates) + "(" + qualified(Pick(level)) + ")";
        std::string where;
        for (const Source& s : level)
            if (Chance(50)) where += (where.empty() ? "" : " AND ") + qualified(s) + " " + Comparison() + " " + Constant();
        if (Chance(15)) where += (where.empty() ? "" : " AND ") + qualified(level.front()) + " <= " + qualified(level.back());
        return "SELECT " + items + " FROM " + from + (where.empty() ? "" : " WHERE " + where) + " GROUP BY " + group;
    }

    // A small table joined to g4 on g4's key (and on v now and then, the
    // second column of its two-column index), written either way round,
    // as an inner, LEFT or RIGHT join with g4 inside, with maybe a further
    // ON condition, one on g4 alone, and a WHERE (maybe on g4 alone).
    std::string IndexedJoin() {
        std::vector<std::string> taken{"g4"};
        const auto level = Level(1, taken);
        const Source& small = level.front();
        const Source large{&Large(), Chance(50) ? "q" : ""};
        const std::vector<Source> both = {small, large};
        auto smallColumn = [&] { return small.Qualifier() + "." + Pick(small.shape->columns); };
        auto equality = [&](const std::string& largeColumn) {
            const std::string l = large.Qualifier() + "." + largeColumn;
            const std::string r = smallColumn();
            return Chance(50) ? l + " = " + r : r + " = " + l;
        };
        std::string on = equality("k");
        if (Chance(30)) on += " AND " + equality("v");
        if (Chance(25)) on += " AND " + Condition({both}, 0);
        // A condition of g4's own, which its rows are looked up past.
        const std::vector<Source> largeOnly = {large};
        if (Chance(25)) on += " AND " + Condition({both}, 1, &largeOnly);
        std::string items;
        for (int i = Int(1, 3); i > 0; --i) {
            const Source& s = Chance(50) ? small : large;
            items += (items.empty() ? "" : ", ") + s.Qualifier() + "." + Pick(s.shape->columns);
        }
        if (Chance(15)) items = "COUNT(*)";
        const std::string largeEntry = std::string("g4") + (large.alias.empty() ? "" : " " + large.alias);
        std::string sql = "SELECT " + items + " FROM ";
        switch (Int(0, 3)) {
            case 0: sql += FromEntry(small) + " JOIN " + largeEntry; break;
            case 1: sql += largeEntry + " JOIN " + FromEntry(small); break;
            case 2: sql += FromEntry(small) + " LEFT JOIN " + largeEntry; break;
            default: sql += largeEntry + " RIGHT JOIN " + FromEntry(small); break;
        }
        sql += " ON " + on;
        if (Chance(35))
            sql += " WHERE " + Condition({both}, 1, Chance(70) ? &level : nullptr);
        else if (Chance(30))
            sql += " WHERE " + Condition({both}, 1, &largeOnly);
        return sql;
    }

    std::string SetOperation() {
        static const std::vector<std::string> ops = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT"};
        const int width = Int(1, 2);
        auto operand = [&] {
            std::vector<std::string> taken;
            const auto level = Level(Int(1, 2), taken);
            std::string items;
            for (int i = 0; i < width; ++i) items += (items.empty() ? "" : ", ") + Column(level);
            std::string sql = "SELECT " + items + " FROM " + From(level);
            if (Chance(40)) sql += " WHERE " + Condition({level}, 0);
            return sql;
        };
        return operand() + " " + Pick(ops) + " " + operand();
    }

    // Two to four sources joined inner and LEFT, each ON relating the new
    // side to an earlier one, with a correlated subquery in WHERE (EXISTS,
    // IN) or a count in the select list that names any of them: a table of
    // the join nested under the others as often as the last one.
    std::string CorrelatedUnderJoins() {
        std::vector<std::string> taken;
        const auto level = Level(Int(2, 4), taken);
        std::string from = FromEntry(level.front());
        for (size_t i = 1; i < level.size(); ++i) {
            const Source& earlier = level[static_cast<size_t>(Int(0, static_cast<int>(i) - 1))];
            const auto qualified = [&](const Source& s) { return s.Qualifier() + "." + Pick(s.shape->columns); };
            std::string on = qualified(level[i]) + " " + (Chance(70) ? "=" : Comparison()) + " " + qualified(earlier);
            from += std::string(Chance(40) ? " LEFT JOIN " : " JOIN ") + FromEntry(level[i]) + " ON " + on;
        }
        std::string sql = "SELECT " + Items(level, nullptr);
        if (Chance(40)) sql += ", (" + Subquery({level}, taken, 1, "COUNT(*)") + ") AS n9";
        sql += " FROM " + from;
        switch (Int(0, 3)) {
            case 0: return sql;
            case 1: return sql + " WHERE EXISTS (" + Subquery({level}, taken, 1) + ")";
            case 2: {
                const std::string column = Column(level);
                return sql + " WHERE " + column + " IS NOT NULL AND " + column + " IN (" + Subquery({level}, taken, 1) +
                       ")";
            }
            default: return sql + " WHERE " + Condition({level}, 0) + " AND NOT EXISTS (" + Subquery({level}, taken, 0) + ")";
        }
    }

    // A set operation over g5's MEMO column, alone or beside its integer
    // column, each side maybe filtered and maybe joined to a small table.
    std::string MemoSetOperation() {
        static const std::vector<std::string> ops = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT"};
        const bool withNumber = Chance(50);
        auto operand = [&](const std::string& alias) {
            std::string sql = "SELECT " + (withNumber ? alias + ".a, " : std::string()) + alias + ".m FROM g5 " + alias;
            if (Chance(50)) sql += " WHERE " + alias + ".a " + Comparison() + " " + Constant();
            return sql;
        };
        return operand("x") + " " + Pick(ops) + " " + operand("y");
    }

    std::mt19937_64& random_;
};

// ---------------------------------------------------------------- the test

class SqliteDifferentialTest : public QueryFixture {
protected:
    // Fresh tables with the same rows on both sides: values -1 to 6, one in
    // eight null.
    void MakeTables(std::mt19937_64& random, int maxRows) {
        auto value = [&] {
            const int v = std::uniform_int_distribution<int>(-2, 6)(random);
            return v == -2 ? std::string("NULL") : std::to_string(v);
        };
        for (const TableShape& shape : Shapes()) {
            std::string columns;
            for (const std::string& c : shape.columns) columns += (columns.empty() ? "" : ", ") + c + " INTEGER";
            const std::string create = std::string("CREATE TABLE ") + shape.name + " (" + columns + ")";
            Exec(create);
            sqlite_.Exec(create);
            setup_ += create + ";\n";
            const int rows = std::uniform_int_distribution<int>(0, maxRows)(random);
            for (int first = 0; first < rows; first += 200) {
                std::string values;
                for (int r = first; r < std::min(rows, first + 200); ++r) {
                    std::string row;
                    for (size_t c = 0; c < shape.columns.size(); ++c) row += (c > 0 ? ", " : "") + value();
                    values += (values.empty() ? "" : ", ") + ("(" + row + ")");
                }
                const std::string insert = std::string("INSERT INTO ") + shape.name + " VALUES " + values;
                Exec(insert);
                sqlite_.Exec(insert);
                setup_ += insert + ";\n";
            }
        }
        MakeLargeTable(random, maxRows);
        MakeMemoTable(random, maxRows);
        // Half of the cases index a column pair of two tables (a range on
        // the second column with the first one fixed walks the index).
        if (std::uniform_int_distribution<int>(0, 1)(random) == 1) {
            for (const std::string& index :
                 std::vector<std::string>{"CREATE INDEX g1_ab ON g1 (a, b)", "CREATE INDEX g2_ad ON g2 (a, d)"}) {
                Exec(index);
                sqlite_.Exec(index);
                setup_ += index + ";\n";
            }
        }
    }
    void Both(const std::string& ours, const std::string& theirs) {
        Exec(ours);
        sqlite_.Exec(theirs);
        setup_ += ours + ";\n";
    }
    // Rows written into both engines 200 to a statement, as a load would.
    void InsertBoth(const std::string& table, const std::vector<std::string>& rows) {
        for (size_t first = 0; first < rows.size(); first += 200) {
            std::string values;
            for (size_t r = first; r < std::min(rows.size(), first + 200); ++r)
                values += (values.empty() ? "" : ", ") + rows[r];
            Both("INSERT INTO " + table + " VALUES " + values, "INSERT INTO " + table + " VALUES " + values);
        }
    }
    // g4: up to eight times the small tables' rows, k spread wider than
    // their values (so that most of it lies beyond them), as its primary
    // key (distinct, no nulls) or under a one- or two-column index (with
    // repeats and nulls), or not indexed at all.
    void MakeLargeTable(std::mt19937_64& random, int maxRows) {
        auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        static const std::vector<std::string> keyTypes = {"INTEGER", "INTEGER", "LARGEINT", "SMALLINT"};
        const std::string keyType = keyTypes[static_cast<size_t>(draw(0, 3))];
        const int indexing = draw(0, 3);  // primary key, (k), (k, v), none
        const int rows = draw(0, maxRows * 8);
        const int spread = draw(6, 60);
        std::vector<int> primaryKeys;
        if (indexing == 0) {
            for (int k = -1; k <= std::max(spread, rows); ++k) primaryKeys.push_back(k);
            std::shuffle(primaryKeys.begin(), primaryKeys.end(), random);
        }
        const std::string columns = "k " + keyType + ", v INTEGER, a INTEGER";
        if (indexing == 0)
            Both("CREATE TABLE g4 (" + columns + ", PRIMARY KEY g4_pk (k))",
                 "CREATE TABLE g4 (" + columns + ", PRIMARY KEY (k))");
        else
            Both("CREATE TABLE g4 (" + columns + ")", "CREATE TABLE g4 (" + columns + ")");
        auto small = [&] {
            const int v = draw(-2, 6);
            return v == -2 ? std::string("NULL") : std::to_string(v);
        };
        for (int first = 0; first < rows; first += 200) {
            std::string values;
            for (int r = first; r < std::min(rows, first + 200); ++r) {
                std::string key;
                if (indexing == 0)
                    key = std::to_string(primaryKeys[static_cast<size_t>(r)]);
                else
                    key = draw(0, 7) == 0 ? std::string("NULL") : std::to_string(draw(-1, spread));
                values += (values.empty() ? "" : ", ") + ("(" + key + ", " + small() + ", " + small() + ")");
            }
            const std::string insert = "INSERT INTO g4 VALUES " + values;
            Both(insert, insert);
        }
        if (indexing == 1) Both("CREATE INDEX g4_k ON g4 (k)", "CREATE INDEX g4_k ON g4 (k)");
        if (indexing == 2) Both("CREATE INDEX g4_kv ON g4 (k, v)", "CREATE INDEX g4_kv ON g4 (k, v)");
    }
    // g5: an integer a and a MEMO m (TEXT in SQLite), one value in eight
    // null.
    void MakeMemoTable(std::mt19937_64& random, int maxRows) {
        auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        Both("CREATE TABLE g5 (a INTEGER, m MEMO)", "CREATE TABLE g5 (a INTEGER, m TEXT)");
        std::vector<std::string> rows;
        for (int r = draw(0, maxRows); r > 0; --r) {
            const int a = draw(-2, 6);
            const int m = draw(-1, static_cast<int>(MemoTexts().size()) - 1);
            rows.push_back("(" + (a == -2 ? std::string("NULL") : std::to_string(a)) + ", " +
                           (m < 0 ? std::string("NULL") : "'" + MemoTexts()[static_cast<size_t>(m)] + "'") + ")");
        }
        InsertBoth("g5", rows);
    }
    void DropTables() {
        Both("DROP TABLE g5", "DROP TABLE g5");
        setup_.clear();
        for (const TableShape& shape : Shapes()) {
            Exec(std::string("DROP TABLE ") + shape.name);
            sqlite_.Exec(std::string("DROP TABLE ") + shape.name);
        }
        Exec("DROP TABLE g4");
        sqlite_.Exec("DROP TABLE g4");
    }

    Outcome Ours(const std::string& sql) { return EngineOutcome(DatabaseName(), sql); }
    // Empty when the two agree, else what differs.
    static std::string Difference(const Outcome& ours, const Outcome& theirs) {
        if (ours.failed || theirs.failed) {
            if (ours.failed && theirs.failed) return "";
            return ours.failed ? "engine refused: " + ours.error : "SQLite refused: " + theirs.error;
        }
        std::set<std::string> seen;
        for (const std::string& name : ours.names)
            if (!seen.insert(rtl::AnsiUpperCase(name)).second) return "result name " + name + " repeats";
        if (ours.rows == theirs.rows) return "";
        auto show = [](const std::vector<std::string>& rows) {
            std::string out;
            for (size_t i = 0; i < rows.size() && i < 40; ++i) out += "  " + rows[i] + "\n";
            if (rows.size() > 40) out += "  ... " + std::to_string(rows.size()) + " rows\n";
            return out.empty() ? std::string("  (no rows)\n") : out;
        };
        return "rows differ\nengine:\n" + show(ours.rows) + "SQLite:\n" + show(theirs.rows);
    }

    // A query of the engine's database per text, each prepared.
    std::vector<std::unique_ptr<TVRDQuery>> PrepareEach(const std::vector<std::string>& texts) {
        std::vector<std::unique_ptr<TVRDQuery>> prepared;
        for (const std::string& text : texts) {
            auto& q = prepared.emplace_back(std::make_unique<TVRDQuery>(nullptr));
            q->SetDatabaseName(DatabaseName());
            q->SetSQLText(text);
            q->Prepare();
        }
        return prepared;
    }

    // One prepared round's query against SQLite: false, with the failure
    // reported (how to replay it included) and counted, when they differ.
    bool AgreesInRound(const Outcome& ours, const std::string& theirs, int seed, int round, int& failures) {
        const std::string difference = Difference(ours, sqlite_.Query(theirs));
        if (difference.empty()) return true;
        ++failures;
        ADD_FAILURE() << GetParam() << ", seed " << seed << " (replay with VRD_SQL_DIFF_SEED=" << seed << "), round "
                      << round << ":\n"
                      << theirs << "\n"
                      << difference;
        return false;
    }

    // Three values of the one parameter :a drawn from 0 to 39: each
    // prepared query run with it (its rows read both ways) against its text
    // with the value written in, run by SQLite.
    template <class Draw>
    void AgreeOnThreeDraws(const std::vector<std::string>& texts, std::vector<std::unique_ptr<TVRDQuery>>& prepared,
                           Draw& draw, int seed, int round, int& failures) {
        for (int n = 0; n < 3; ++n) {
            const int a = draw(0, 39);
            for (size_t t = 0; t < texts.size() && failures < 3; ++t) {
                TVRDQuery& q = *prepared[t];
                q.Params()[0].SetAsInteger(a);
                q.Open();
                std::string theirs = texts[t];
                theirs.replace(theirs.find(":a"), 2, std::to_string(a));
                AgreesInRound(ReadRowsBothWays(q), theirs, seed, round, failures);
            }
        }
    }

    // SQLite writes TOP n[, m] as LIMIT n OFFSET m - 1 at the end.
    static std::string SqliteText(const std::string& sql) {
        const std::string top = "SELECT TOP ";
        if (sql.rfind(top, 0) != 0) return sql;
        size_t at = top.size();
        const auto number = [&] {
            const size_t end = sql.find_first_not_of("0123456789", at);
            const std::string digits = sql.substr(at, end - at);
            at = end;
            return std::stoi(digits);
        };
        const int count = number();
        int first = 1;
        if (sql.compare(at, 2, ", ") == 0) {
            at += 2;
            first = number();
        }
        return "SELECT" + sql.substr(at) + " LIMIT " + std::to_string(count) + " OFFSET " + std::to_string(first - 1);
    }

    Sqlite sqlite_;
    std::string setup_;  // the statements that made the case's tables
};

TEST_P(SqliteDifferentialTest, RandomQueriesGiveSqlitesRows) {
    const auto seed = static_cast<uint64_t>(EnvNumber("VRD_SQL_DIFF_SEED", static_cast<int64_t>(std::random_device{}())));
    const int64_t cases = EnvNumber("VRD_SQL_DIFF_CASES", TestSize(InMemory() ? 6 : 3, InMemory() ? 60 : 30));
    const int maxRows = static_cast<int>(EnvNumber("VRD_SQL_DIFF_ROWS", TestSize(25, 100)));
    constexpr int kQueriesPerCase = 25;
    int failures = 0, queries = 0, refused = 0;
    const int64_t only = EnvNumber("VRD_SQL_DIFF_CASE", -1);
    for (int64_t n = 0; n < cases && failures < 5; ++n) {
        if (only >= 0 && n != only) continue;
        std::mt19937_64 random(seed * 1000003u + static_cast<uint64_t>(n));
        MakeTables(random, maxRows);
        QueryMaker maker(random);
        for (int k = 0; k < kQueriesPerCase && failures < 5; ++k) {
            const std::string sql = maker.Make();
            const Outcome ours = Ours(sql);
            const Outcome theirs = sqlite_.Query(SqliteText(sql));
            ++queries;
            if (ours.failed && theirs.failed) ++refused;
            const std::string difference = Difference(ours, theirs);
            if (difference.empty()) continue;
            ++failures;
            ADD_FAILURE() << GetParam() << ", seed " << seed << ", case " << n << " (replay with VRD_SQL_DIFF_SEED="
                          << seed << " VRD_SQL_DIFF_CASE=" << n << "), query " << k << ":\n"
                          << sql << "\n"
                          << difference << (only >= 0 ? "tables:\n" + setup_ : std::string());
        }
        DropTables();
    }
    std::printf("[ sqlite differential ] %s: seed %llu, %d queries, %d refused by both\n", GetParam().c_str(),
                static_cast<unsigned long long>(seed), queries, refused);
}

// The rows the prepared join tests draw for a table looked up by its key,
// (k, v, w, t), and for one whose keys repeat, (k, v): v of 0 to 999, w a
// small number and t a text of 1 to 12 letters, each of w, t and a
// repeated key null one time in ten.
struct KeyedRowDraws {
    std::mt19937_64& random;
    int Draw(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
    std::string Nullable(int lo, int hi) {
        return Draw(0, 9) == 0 ? std::string("NULL") : std::to_string(Draw(lo, hi));
    }
    std::string Text() {
        if (Draw(0, 9) == 0) return "NULL";
        std::string letters(static_cast<size_t>(Draw(1, 12)), 'a');
        for (char& c : letters) c = static_cast<char>('a' + Draw(0, 25));
        return "'" + letters + "'";
    }
    std::vector<std::string> KeyedRows(const std::vector<int>& ks) {
        std::vector<std::string> out;
        for (int k : ks)
            out.push_back("(" + std::to_string(k) + ", " + std::to_string(Draw(0, 999)) + ", " + Nullable(-5, 5) +
                          ", " + Text() + ")");
        return out;
    }
    std::vector<std::string> RepeatedRows(int count, int lo, int hi) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.push_back("(" + Nullable(lo, hi) + ", " + std::to_string(Draw(0, 999)) + ")");
        return out;
    }
};

// Prepared joins whose inner table is looked up by key (its primary key, or
// an index with repeats), run again for other parameter values while the
// looked-up table changes between runs: ranges of its keys deleted (pages
// emptied) and inserted again with other values (pages refilled), values
// updated. The outer side's join values include keys that are missing and
// nulls. An outer table with an index on its filtered column has its rows of
// a value or a range of values gathered from that index, and has rows
// deleted and written again between runs too. Every run must give SQLite's
// rows: a looked-up row read before a change, a key missed or found twice,
// or an outer row missed or taken past the end of its range, differs.
TEST_P(SqliteDifferentialTest, PreparedLookupJoinsFollowChangesOfTheLookedUpTable) {
    const auto seed =
        static_cast<uint64_t>(EnvNumber("VRD_SQL_DIFF_SEED", static_cast<int64_t>(std::random_device{}())));
    std::mt19937_64 random(seed);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto nullable = [&](int lo, int hi) {
        return draw(0, 9) == 0 ? std::string("NULL") : std::to_string(draw(lo, hi));
    };
    constexpr int kKeys = 3000;
    Both("CREATE TABLE gs (id INTEGER, a INTEGER, b INTEGER)", "CREATE TABLE gs (id INTEGER, a INTEGER, b INTEGER)");
    Both("CREATE TABLE gk (k INTEGER, v INTEGER, w INTEGER, t VARCHAR(12), PRIMARY KEY gk_pk (k))",
         "CREATE TABLE gk (k INTEGER, v INTEGER, w INTEGER, t VARCHAR(12), PRIMARY KEY (k))");
    Both("CREATE TABLE gr (k INTEGER, v INTEGER)", "CREATE TABLE gr (k INTEGER, v INTEGER)");
    Both("CREATE INDEX gr_k ON gr (k)", "CREATE INDEX gr_k ON gr (k)");
    std::vector<std::string> rows;
    for (int id = 0; id < 2000; ++id)
        rows.push_back("(" + std::to_string(id) + ", " + std::to_string(draw(0, 39)) + ", " +
                       nullable(-50, kKeys + 50) + ")");
    InsertBoth("gs", rows);
    std::vector<int> keys(kKeys);
    for (int k = 0; k < kKeys; ++k) keys[static_cast<size_t>(k)] = k;
    std::shuffle(keys.begin(), keys.end(), random);
    KeyedRowDraws drawn{random};
    auto keyedRows = [&](const std::vector<int>& ks) { return drawn.KeyedRows(ks); };
    auto repeatedRows = [&](int count, int lo, int hi) { return drawn.RepeatedRows(count, lo, hi); };
    InsertBoth("gk", keyedRows(keys));
    InsertBoth("gr", repeatedRows(kKeys, 0, kKeys));
    // The outer side read through an index of its own: the rows of a value
    // (about 150, some runs across two leaves of the index) or of a range
    // of values are counted from the index before the join chooses.
    constexpr int kIndexed = 6000;
    Both("CREATE TABLE gi (id INTEGER, a INTEGER, b INTEGER)", "CREATE TABLE gi (id INTEGER, a INTEGER, b INTEGER)");
    Both("CREATE INDEX gi_a ON gi (a)", "CREATE INDEX gi_a ON gi (a)");
    auto indexedRows = [&](int from, int to) {
        std::vector<std::string> out;
        for (int id = from; id < to; ++id)
            out.push_back("(" + std::to_string(id) + ", " + nullable(0, 39) + ", " + nullable(-50, kKeys + 50) + ")");
        return out;
    };
    InsertBoth("gi", indexedRows(0, kIndexed));

    const std::vector<std::string> texts = {
        "SELECT s.id, g.v, g.w FROM gs s JOIN gk g ON g.k = s.b WHERE s.a = :a",
        "SELECT s.id, g.v FROM gs s LEFT JOIN gk g ON g.k = s.b WHERE s.a = :a",
        "SELECT s.id, g.w FROM gk g JOIN gs s ON s.b = g.k WHERE s.a = :a AND g.v > 300",
        "SELECT s.id, r.v FROM gs s JOIN gr r ON r.k = s.b WHERE s.a = :a",
        "SELECT s.id, r.v FROM gr r RIGHT JOIN gs s ON s.b = r.k WHERE s.a = :a",
        "SELECT s.id, g.v, g.w FROM gi s JOIN gk g ON g.k = s.b WHERE s.a = :a",
        "SELECT s.id, g.v FROM gi s LEFT JOIN gk g ON g.k = s.b WHERE s.a > :a",
        "SELECT s.id, s.b FROM gi s WHERE s.a < :a",
        // Result columns in another order than the tables', one of them
        // twice, computed from both sides, or sorted by columns not shown:
        // the result keeps the columns something reads after the rows are
        // written, each in its own place.
        "SELECT g.w, s.id, g.v, s.id AS id2 FROM gi s JOIN gk g ON g.k = s.b WHERE s.a = :a",
        "SELECT g.v * 7 + s.id AS x, g.w FROM gs s JOIN gk g ON g.k = s.b WHERE s.a = :a",
        "SELECT s.id, g.v FROM gi s JOIN gk g ON g.k = s.b WHERE s.a = :a ORDER BY g.w, s.b",
        "SELECT DISTINCT g.w, s.a FROM gi s JOIN gk g ON g.k = s.b WHERE s.a > :a",
        // Texts of every length and nulls copied from the looked-up table
        // into the result, rows of an outer join with and without their
        // looked-up row written one after another.
        "SELECT g.t, g.k, s.id FROM gi s JOIN gk g ON g.k = s.b WHERE s.a = :a",
        "SELECT g.t, s.id, g.w FROM gs s LEFT JOIN gk g ON g.k = s.b WHERE s.a = :a",
        "SELECT s.id, g.t, s.b FROM gk g RIGHT JOIN gi s ON s.b = g.k WHERE s.a = :a",
        // One table's rows of a value its index holds many times (or of a
        // key, or of a column with no index): the table's own rows, all
        // read at the first read, stand for a copy of them. They must read
        // alike backwards and count as many.
        "SELECT s.id, s.b FROM gi s WHERE s.a = :a",
        "SELECT * FROM gi s WHERE s.a = :a",
        "SELECT r.v, r.k FROM gr r WHERE r.k = :a",
        "SELECT s.b, s.id FROM gs s WHERE s.a = :a",
        "SELECT g.t, g.w FROM gk g WHERE g.k = :a",
    };
    std::vector<std::unique_ptr<TVRDQuery>> prepared = PrepareEach(texts);
    int failures = 0;
    for (int round = 0; round < 6 && failures < 3; ++round) {
        AgreeOnThreeDraws(texts, prepared, draw, seed, round, failures);
        // A range of keys emptied, half of it filled again with other
        // values, and values changed elsewhere.
        const int from = draw(0, kKeys - 1), length = draw(100, 600);
        const std::string range = " BETWEEN " + std::to_string(from) + " AND " + std::to_string(from + length);
        for (const char* table : {"gk", "gr"})
            Both(std::string("DELETE FROM ") + table + " WHERE k" + range,
                 std::string("DELETE FROM ") + table + " WHERE k" + range);
        std::vector<int> refill;
        for (int k = from; k <= std::min(from + length / 2, kKeys - 1); ++k) refill.push_back(k);
        InsertBoth("gk", keyedRows(refill));
        InsertBoth("gr", repeatedRows(length / 2, from, from + length));
        // Rows of the indexed outer table emptied and half of them written
        // again with other values.
        const int first = draw(0, kIndexed - 1), count = draw(300, 900);
        const std::string ids = " WHERE id BETWEEN " + std::to_string(first) + " AND " + std::to_string(first + count);
        Both("DELETE FROM gi" + ids, "DELETE FROM gi" + ids);
        InsertBoth("gi", indexedRows(first, first + count / 2));
        const int changed = draw(0, kKeys - 1);
        const std::string update = "UPDATE gk SET v = v + 1000, w = NULL WHERE k BETWEEN " + std::to_string(changed) +
                                   " AND " + std::to_string(changed + 300);
        Both(update, update);
    }
    for (auto& q : prepared) q.reset();
    for (const char* table : {"gs", "gk", "gr", "gi"})
        Both(std::string("DROP TABLE ") + table, std::string("DROP TABLE ") + table);
}

// Prepared lookup joins on two key columns (a unique index and one whose
// pairs repeat, one of them with a SMALLINT second column), the outer key
// parts null now and then, one or both: each run seeks a key built from
// every outer row's two values, and a part left from the row before (a
// null that ended the key early, a pair of another run) must not find a
// row. Every run must give SQLite's rows while the looked-up tables change
// between the rounds.
TEST_P(SqliteDifferentialTest, PreparedLookupJoinsOnTwoKeyColumnsGiveSqlitesRows) {
    const auto seed =
        static_cast<uint64_t>(EnvNumber("VRD_SQL_DIFF_SEED", static_cast<int64_t>(std::random_device{}())));
    std::mt19937_64 random(seed);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto nullable = [&](int lo, int hi) {
        return draw(0, 7) == 0 ? std::string("NULL") : std::to_string(draw(lo, hi));
    };
    constexpr int kSide = 60;
    Both("CREATE TABLE ps (id INTEGER, a INTEGER, b INTEGER, c INTEGER)",
         "CREATE TABLE ps (id INTEGER, a INTEGER, b INTEGER, c INTEGER)");
    std::vector<std::string> outer;
    for (int id = 0; id < 2000; ++id)
        outer.push_back("(" + std::to_string(id) + ", " + std::to_string(draw(0, 39)) + ", " + nullable(-2, kSide + 2) +
                        ", " + nullable(-2, kSide + 2) + ")");
    InsertBoth("ps", outer);
    struct Inner {
        const char* name;
        const char* secondType;
        const char* index;
        bool unique;
    };
    const Inner inners[] = {{"pk", "INTEGER", "CREATE UNIQUE INDEX pk_k ON pk (k1, k2)", true},
                            {"pr", "INTEGER", "CREATE INDEX pr_k ON pr (k1, k2)", false},
                            {"pm", "SMALLINT", "CREATE UNIQUE INDEX pm_k ON pm (k1, k2)", true}};
    // The rows of k1 in [from, to]: every pair but about a tenth for a
    // unique index, pairs drawn with repeats and nulls for the other.
    auto innerRows = [&](const Inner& t, int from, int to) {
        std::vector<std::string> rows;
        for (int k1 = from; k1 <= to; ++k1)
            for (int k2 = 0; k2 < kSide; ++k2) {
                if (t.unique && draw(0, 9) == 0) continue;
                const std::string second = t.unique ? std::to_string(k2) : nullable(0, kSide - 1);
                rows.push_back("(" + std::to_string(k1) + ", " + second + ", " + std::to_string(draw(0, 999)) + ")");
            }
        return rows;
    };
    for (const Inner& t : inners) {
        const std::string create =
            std::string("CREATE TABLE ") + t.name + " (k1 INTEGER, k2 " + t.secondType + ", v INTEGER)";
        Both(create, create);
        Both(t.index, t.index);
        InsertBoth(t.name, innerRows(t, 0, kSide - 1));
    }
    const std::vector<std::string> texts = {
        "SELECT s.id, g.v FROM ps s JOIN pk g ON g.k1 = s.b AND g.k2 = s.c WHERE s.a = :a",
        "SELECT s.id, g.v, g.k2 FROM ps s LEFT JOIN pk g ON g.k1 = s.b AND g.k2 = s.c WHERE s.a = :a",
        "SELECT s.id, r.v FROM ps s JOIN pr r ON r.k1 = s.b AND r.k2 = s.c WHERE s.a = :a",
        "SELECT s.id, r.v, s.c FROM ps s LEFT JOIN pr r ON r.k1 = s.b AND r.k2 = s.c WHERE s.a = :a",
        "SELECT s.id, m.v FROM ps s LEFT JOIN pm m ON m.k1 = s.b AND m.k2 = s.c WHERE s.a = :a",
        "SELECT s.id, g.v FROM pk g JOIN ps s ON s.c = g.k2 AND s.b = g.k1 WHERE s.a = :a AND g.v > 200",
    };
    std::vector<std::unique_ptr<TVRDQuery>> prepared = PrepareEach(texts);
    int failures = 0;
    for (int round = 0; round < 4 && failures < 3; ++round) {
        AgreeOnThreeDraws(texts, prepared, draw, static_cast<int>(seed), round, failures);
        // The rows of a few first key values emptied and written again
        // with other values.
        const int from = draw(0, kSide - 1), to = std::min(from + draw(2, 8), kSide - 1);
        const std::string range = " WHERE k1 BETWEEN " + std::to_string(from) + " AND " + std::to_string(to);
        for (const Inner& t : inners) {
            Both(std::string("DELETE FROM ") + t.name + range, std::string("DELETE FROM ") + t.name + range);
            InsertBoth(t.name, innerRows(t, from, to));
        }
    }
    for (auto& q : prepared) q.reset();
    for (const char* table : {"ps", "pk", "pr", "pm"})
        Both(std::string("DROP TABLE ") + table, std::string("DROP TABLE ") + table);
}

// Prepared join results read back every way a dataset moves: each run's
// rows, read forward, are SQLite's; read backward from the last they are the
// same rows in reverse; the record count, the record numbers and a bookmark
// taken at every seventh row give back the row they were taken at. The
// results hold nulls, texts of every length up to their column's width,
// memo texts (stored through the post's BLOB path) and rows of an outer join
// with and without their looked-up row, over tables whose rows are deleted
// and written again between rounds.
TEST_P(SqliteDifferentialTest, PreparedJoinResultsReadBackEveryWayAsSqliteGives) {
    const auto seed =
        static_cast<uint64_t>(EnvNumber("VRD_SQL_DIFF_SEED", static_cast<int64_t>(std::random_device{}())));
    std::mt19937_64 random(seed);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    constexpr int kKeys = 2500;
    constexpr int kWidth = 20;
    // Null, or letters: a third of them the column's whole width.
    auto text = [&](int width) {
        if (draw(0, 7) == 0) return std::string("NULL");
        std::string letters(static_cast<size_t>(draw(0, 2) == 0 ? width : draw(1, width)), 'a');
        for (char& c : letters) c = static_cast<char>('a' + draw(0, 25));
        return "'" + letters + "'";
    };
    auto number = [&](int lo, int hi) { return draw(0, 6) == 0 ? std::string("NULL") : std::to_string(draw(lo, hi)); };
    Both("CREATE TABLE ho (id INTEGER, a INTEGER, b INTEGER, c VARCHAR(" + std::to_string(kWidth) + "))",
         "CREATE TABLE ho (id INTEGER, a INTEGER, b INTEGER, c TEXT)");
    Both("CREATE INDEX ho_a ON ho (a)", "CREATE INDEX ho_a ON ho (a)");
    Both("CREATE TABLE hk (k INTEGER, t VARCHAR(" + std::to_string(kWidth) +
             "), v INTEGER, m MEMO, PRIMARY KEY hk_pk (k))",
         "CREATE TABLE hk (k INTEGER, t TEXT, v INTEGER, m TEXT, PRIMARY KEY (k))");
    auto outerRows = [&](int from, int to) {
        std::vector<std::string> out;
        for (int id = from; id < to; ++id)
            out.push_back("(" + std::to_string(id) + ", " + std::to_string(draw(0, 29)) + ", " +
                          number(-20, kKeys + 20) + ", " + text(kWidth) + ")");
        return out;
    };
    auto keyedRows = [&](const std::vector<int>& ks) {
        std::vector<std::string> out;
        for (int k : ks)
            out.push_back("(" + std::to_string(k) + ", " + text(kWidth) + ", " + number(-999, 999) + ", " +
                          text(300) + ")");
        return out;
    };
    constexpr int kOuter = 6000;
    InsertBoth("ho", outerRows(0, kOuter));
    std::vector<int> keys(kKeys);
    for (int k = 0; k < kKeys; ++k) keys[static_cast<size_t>(k)] = k;
    std::shuffle(keys.begin(), keys.end(), random);
    InsertBoth("hk", keyedRows(keys));

    const std::vector<std::string> texts = {
        "SELECT s.id, g.t, g.v FROM ho s JOIN hk g ON g.k = s.b WHERE s.a = :a",
        "SELECT g.t, s.c, s.id, g.v, s.b FROM ho s LEFT JOIN hk g ON g.k = s.b WHERE s.a = :a",
        "SELECT s.c, g.t, s.id FROM hk g RIGHT JOIN ho s ON s.b = g.k WHERE s.a > :a",
        "SELECT s.id, g.m, g.t FROM ho s JOIN hk g ON g.k = s.b WHERE s.a = :a",
        "SELECT g.v, s.id, s.c FROM ho s JOIN hk g ON g.k = s.b WHERE s.a = :a ORDER BY s.c, s.id",
        "SELECT DISTINCT g.t, s.a FROM ho s JOIN hk g ON g.k = s.b WHERE s.a < :a",
        "SELECT s.id, s.c, s.b FROM ho s WHERE s.a = :a",
    };
    std::vector<std::unique_ptr<TVRDQuery>> prepared = PrepareEach(texts);
    int failures = 0;
    auto expect = [&](bool holds, const std::string& text, int a, const std::string& what) {
        if (holds) return true;
        ++failures;
        ADD_FAILURE() << GetParam() << ", seed " << seed << " (replay with VRD_SQL_DIFF_SEED=" << seed << "), "
                      << text << " with :a = " << a << ": " << what;
        return false;
    };
    for (int round = 0; round < 5 && failures < 3; ++round) {
        for (int n = 0; n < 3; ++n) {
            const int a = draw(0, 29);
            for (size_t t = 0; t < texts.size() && failures < 3; ++t) {
                TVRDQuery& q = *prepared[t];
                q.Params()[0].SetAsInteger(a);
                q.Open();
                std::vector<std::string> forward;
                std::vector<std::pair<data::TBookmark, size_t>> marks;
                for (q.First(); !q.Eof(); q.Next()) {
                    if (forward.size() % 7 == 3) marks.emplace_back(q.GetBookmark(), forward.size());
                    forward.push_back(RowText(q));
                }
                const auto count = static_cast<int64_t>(forward.size());
                expect(q.RecordCount() == count, texts[t], a,
                       "record count " + std::to_string(q.RecordCount()) + " of " + std::to_string(count) + " rows");
                std::vector<std::string> backward;
                // A step that does not move ends the walk: one row too many.
                for (q.Last(); !q.Bof() && backward.size() <= forward.size(); q.Prior())
                    backward.push_back(RowText(q));
                std::reverse(backward.begin(), backward.end());
                expect(backward == forward, texts[t], a,
                       "read backward: " + std::to_string(backward.size()) + " rows, forward " +
                           std::to_string(forward.size()));
                std::shuffle(marks.begin(), marks.end(), random);
                for (const auto& [mark, at] : marks) {
                    q.GotoBookmark(mark);
                    if (!expect(RowText(q) == forward[at], texts[t], a,
                                "bookmark of row " + std::to_string(at) + " shows " + RowText(q) + ", not " +
                                    forward[at]) ||
                        !expect(q.RecNo() == static_cast<int64_t>(at) + 1, texts[t], a,
                                "record number " + std::to_string(q.RecNo()) + " at row " + std::to_string(at)))
                        break;
                    // One step each way from the bookmark's row.
                    q.Next();
                    if (at + 1 < forward.size())
                        expect(!q.Eof() && RowText(q) == forward[at + 1], texts[t], a,
                               "the row after row " + std::to_string(at));
                    q.GotoBookmark(mark);
                    q.Prior();
                    if (at > 0)
                        expect(!q.Bof() && RowText(q) == forward[at - 1], texts[t], a,
                               "the row before row " + std::to_string(at));
                }
                q.Close();
                Outcome ours;
                ours.rows = forward;
                std::sort(ours.rows.begin(), ours.rows.end());
                std::string theirs = texts[t];
                theirs.replace(theirs.find(":a"), 2, std::to_string(a));
                AgreesInRound(ours, theirs, static_cast<int>(seed), round, failures);
            }
        }
        // Rows of both tables deleted and written again with other values.
        const int from = draw(0, kKeys - 1), length = draw(100, 500);
        const std::string range = " BETWEEN " + std::to_string(from) + " AND " + std::to_string(from + length);
        Both("DELETE FROM hk WHERE k" + range, "DELETE FROM hk WHERE k" + range);
        std::vector<int> refill;
        for (int k = from; k <= std::min(from + length / 2, kKeys - 1); ++k) refill.push_back(k);
        InsertBoth("hk", keyedRows(refill));
        const int first = draw(0, kOuter - 1), count = draw(300, 900);
        const std::string ids = " WHERE id BETWEEN " + std::to_string(first) + " AND " + std::to_string(first + count);
        Both("DELETE FROM ho" + ids, "DELETE FROM ho" + ids);
        InsertBoth("ho", outerRows(first, first + count / 2));
    }
    for (auto& q : prepared) q.reset();
    for (const char* table : {"ho", "hk"}) Both(std::string("DROP TABLE ") + table, std::string("DROP TABLE ") + table);
}

// Prepared ranges on the second column of a two-column index whose first
// column an equality fixes (ascending and descending second columns), run
// again for other bounds while rows of the table are deleted (pages
// emptied), inserted again with other values (pages refilled) and changed
// between runs. Nulls of either column, bounds that meet or cross, and a
// BETWEEN with a looser or tighter comparison on the same column: the range
// alone answers a BETWEEN whose two ends it sets, so a record outside an
// end, or one of the other first-column value, shows as a row SQLite does
// not give.
TEST_P(SqliteDifferentialTest, PreparedCompositeRangesFollowChangesBetweenRuns) {
    const auto seed =
        static_cast<uint64_t>(EnvNumber("VRD_SQL_DIFF_SEED", static_cast<int64_t>(std::random_device{}())));
    std::mt19937_64 random(seed);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto nullable = [&](int lo, int hi) {
        return draw(0, 11) == 0 ? std::string("NULL") : std::to_string(draw(lo, hi));
    };
    constexpr int kGroups = 12, kValues = 400;
    int nextId = 0;
    auto insertRows = [&](int count) {
        for (int done = 0; done < count; done += 200) {
            std::string values;
            for (int r = done; r < std::min(count, done + 200); ++r)
                values += (values.empty() ? "(" : ", (") + std::to_string(nextId++) + ", " + nullable(0, kGroups - 1) +
                          ", " + nullable(0, kValues) + ", " + std::to_string(draw(0, 6)) + ")";
            Both("INSERT INTO gt VALUES " + values, "INSERT INTO gt VALUES " + values);
        }
    };
    Both("CREATE TABLE gt (id INTEGER, a INTEGER, b INTEGER, v INTEGER)",
         "CREATE TABLE gt (id INTEGER, a INTEGER, b INTEGER, v INTEGER)");
    Both("CREATE INDEX gt_ab ON gt (a, b)", "CREATE INDEX gt_ab ON gt (a, b)");
    Both("CREATE INDEX gt_vb ON gt (v, b DESC)", "CREATE INDEX gt_vb ON gt (v, b DESC)");
    insertRows(4000);

    const std::vector<std::string> texts = {
        "SELECT id, v FROM gt WHERE a = :a AND b BETWEEN :d AND :e",
        "SELECT id, b FROM gt WHERE v = :a AND b BETWEEN :d AND :e",
        "SELECT id FROM gt WHERE b >= :d AND a = :a AND b < :e",
        "SELECT id, b FROM gt WHERE b < :f AND a = :a AND b BETWEEN :d AND :e",
        "SELECT id, b FROM gt WHERE a = :a AND b > :f AND b BETWEEN :d AND :e",
        "SELECT id FROM gt WHERE v = :a AND b BETWEEN :d AND :e AND b <= :f",
    };
    std::vector<std::unique_ptr<TVRDQuery>> prepared = PrepareEach(texts);
    int failures = 0;
    for (int round = 0; round < 8 && failures < 3; ++round) {
        for (int n = 0; n < 12 && failures < 3; ++n) {
            const int d = draw(-10, kValues), kind = draw(0, 5);
            // Narrow, one value, crossed, or wide.
            const int e = kind < 3 ? d + draw(0, 30) : kind == 3 ? d : kind == 4 ? d - draw(1, 20) : d + draw(50, 300);
            const std::map<std::string, int> values = {
                {"a", draw(0, kGroups - 1)}, {"d", d}, {"e", e}, {"f", d + draw(-40, 60)}};
            for (size_t t = 0; t < texts.size() && failures < 3; ++t) {
                TVRDQuery& q = *prepared[t];
                std::string theirs = texts[t];
                for (int i = 0; i < q.Params().Count(); ++i) {
                    data::TParam& p = q.Params()[i];
                    const int value = values.at(p.Name());
                    p.SetAsInteger(value);
                    theirs.replace(theirs.find(":" + p.Name()), p.Name().size() + 1, std::to_string(value));
                }
                Outcome ours;
                q.Open();
                ReadRows(q, ours);
                std::sort(ours.rows.begin(), ours.rows.end());
                AgreesInRound(ours, theirs, seed, round, failures);
            }
        }
        // A span of ids emptied and as many rows inserted anew; values
        // moved elsewhere, some to null.
        const int from = draw(0, nextId - 1), length = draw(200, 900);
        const std::string span = " WHERE id BETWEEN " + std::to_string(from) + " AND " + std::to_string(from + length);
        Both("DELETE FROM gt" + span, "DELETE FROM gt" + span);
        insertRows(length);
        const int changed = draw(0, nextId - 1);
        const std::string moved = "UPDATE gt SET b = b + 7 WHERE id BETWEEN " + std::to_string(changed) + " AND " +
                                  std::to_string(changed + 150);
        Both(moved, moved);
        const std::string nulled = "UPDATE gt SET a = NULL WHERE id BETWEEN " + std::to_string(changed + 150) +
                                   " AND " + std::to_string(changed + 180);
        Both(nulled, nulled);
    }
    for (auto& q : prepared) q.reset();
    Both("DROP TABLE gt", "DROP TABLE gt");
}

// A prepared range "a = :a AND b BETWEEN :d AND :e" run again and again
// whose bounds come in other types than the columns': whole and fractional
// reals on INTEGER columns (a first run of whole values lets the index take
// them, a later 10.5 does not go into a key unchanged), LARGEINT values on
// INTEGER columns and INTEGER values beyond a SMALLINT column's range; mixed
// with runs of the columns' own type, bounds that meet or cross, and rows
// deleted, inserted again and moved between rounds. A bound written into a
// key as it would not compare (10.5 as 10, 70000 cut to a SMALLINT) shows as
// a row SQLite does not give.
TEST_P(SqliteDifferentialTest, PreparedCompositeRangesOfOtherValueTypesGiveSqlitesRows) {
    const auto seed =
        static_cast<uint64_t>(EnvNumber("VRD_SQL_DIFF_SEED", static_cast<int64_t>(std::random_device{}())));
    std::mt19937_64 random(seed);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    constexpr int kGroups = 8, kValues = 300;
    int nextId = 0;
    auto insertRows = [&](int count) {
        for (int done = 0; done < count; done += 200) {
            std::string values;
            for (int r = done; r < std::min(count, done + 200); ++r)
                values += (values.empty() ? "(" : ", (") + std::to_string(nextId++) + ", " +
                          std::to_string(draw(0, kGroups - 1)) + ", " +
                          (draw(0, 15) == 0 ? std::string("NULL") : std::to_string(draw(0, kValues))) + ", " +
                          std::to_string(draw(-kValues, kValues)) + ")";
            Both("INSERT INTO gr VALUES " + values, "INSERT INTO gr VALUES " + values);
        }
    };
    Both("CREATE TABLE gr (id INTEGER, a INTEGER, b INTEGER, c SMALLINT)",
         "CREATE TABLE gr (id INTEGER, a INTEGER, b INTEGER, c INTEGER)");
    Both("CREATE INDEX gr_ab ON gr (a, b)", "CREATE INDEX gr_ab ON gr (a, b)");
    Both("CREATE INDEX gr_ac ON gr (a, c)", "CREATE INDEX gr_ac ON gr (a, c)");
    insertRows(3000);

    // How each query's bounds are given: as the columns' own INTEGER, as
    // reals (whole in the first run of a round), as LARGEINT.
    enum class Form { Integer, Real, Large };
    struct Text {
        std::string sql;
        Form form;
    };
    const std::vector<Text> texts = {
        {"SELECT id, b FROM gr WHERE a = :a AND b BETWEEN :d AND :e", Form::Integer},
        {"SELECT id, b FROM gr WHERE a = :a AND b BETWEEN :d AND :e", Form::Real},
        {"SELECT id, b FROM gr WHERE a = :a AND b BETWEEN :d AND :e", Form::Large},
        {"SELECT id, c FROM gr WHERE a = :a AND c BETWEEN :d AND :e", Form::Integer},
        {"SELECT id, c FROM gr WHERE c BETWEEN :d AND :e AND a = :a", Form::Integer},
    };
    std::vector<std::string> sqls;
    for (const Text& t : texts) sqls.push_back(t.sql);
    std::vector<std::unique_ptr<TVRDQuery>> prepared = PrepareEach(sqls);
    int failures = 0;
    for (int round = 0; round < 6 && failures < 3; ++round) {
        for (int n = 0; n < 14 && failures < 3; ++n) {
            const int kind = draw(0, 5);
            const int d = draw(-20, kValues);
            const int e = kind < 3 ? d + draw(1, 40) : kind == 3 ? d : kind == 4 ? d - draw(1, 20) : d + draw(60, 250);
            // Halves (a real's fraction), or a value past a SMALLINT.
            const bool half = n > 0 && draw(0, 2) == 0;
            const bool beyond = draw(0, 6) == 0;
            const int a = draw(0, kGroups - 1);
            for (size_t t = 0; t < texts.size() && failures < 3; ++t) {
                TVRDQuery& q = *prepared[t];
                std::string theirs = texts[t].sql;
                auto bind = [&](const std::string& name, double value, bool bound) {
                    data::TParam& p = q.Params().ParamByName(name);
                    std::string shown;
                    if (bound && texts[t].form == Form::Real) {
                        p.SetAsFloat(value);
                        shown = std::to_string(value);
                    } else if (bound && texts[t].form == Form::Large) {
                        p.SetAsLargeInt(static_cast<int64_t>(value));
                        shown = std::to_string(static_cast<int64_t>(value));
                    } else {
                        p.SetAsInteger(static_cast<int32_t>(value));
                        shown = std::to_string(static_cast<int32_t>(value));
                    }
                    theirs.replace(theirs.find(":" + name), name.size() + 1, shown);
                };
                const double low = beyond && t >= 3 ? -70000 + d : d + (half ? 0.5 : 0.0);
                const double high = beyond && t >= 3 ? 70000 + e : e + (half ? 0.5 : 0.0);
                bind("a", a, false);
                bind("d", texts[t].form == Form::Real ? low : std::floor(low), true);
                bind("e", texts[t].form == Form::Real ? high : std::floor(high), true);
                Outcome ours;
                try {
                    q.Open();
                    ReadRows(q, ours);
                } catch (const std::exception& error) {
                    ours.failed = true;
                    ours.error = error.what();
                }
                std::sort(ours.rows.begin(), ours.rows.end());
                AgreesInRound(ours, theirs, static_cast<int>(seed), round, failures);
            }
        }
        const int from = draw(0, nextId - 1), length = draw(150, 700);
        const std::string span = " WHERE id BETWEEN " + std::to_string(from) + " AND " + std::to_string(from + length);
        Both("DELETE FROM gr" + span, "DELETE FROM gr" + span);
        insertRows(length);
        const int changed = draw(0, nextId - 1);
        const std::string moved = "UPDATE gr SET b = b + 3, c = c - 5 WHERE id BETWEEN " + std::to_string(changed) +
                                  " AND " + std::to_string(changed + 200);
        Both(moved, moved);
    }
    for (auto& q : prepared) q.reset();
    Both("DROP TABLE gr", "DROP TABLE gr");
}

// Prepared lookups by name through an index with repeats, over names that
// share long starts and differ late (a guest list's "HOSPEDE 1234567"), in
// case alone, or by one being the start of another: the index's page search
// settles most comparisons at the first differing character, and a wrong
// answer there sends the descent down the wrong branch or stops the walk of
// a name's repeats early. Names looked up are present ones, absent ones
// between them, their starts, their extensions and their lower-case forms;
// rows are deleted and others written between rounds.
TEST_P(SqliteDifferentialTest, PreparedNameLookupsGiveSqlitesRows) {
    const auto seed =
        static_cast<uint64_t>(EnvNumber("VRD_SQL_DIFF_SEED", static_cast<int64_t>(std::random_device{}())));
    std::mt19937_64 random(seed);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    constexpr int kRows = 4000;
    constexpr size_t kWidth = 20;
    const char* const stems[] = {"HOSPEDE ", "Hospede ", "HOSPEDE 1", "hospede 12", "HOSPEDE 1234567",
                                 "CO-OP ",   "co-op",    "A",         "",           "HOSPEDES 9"};
    const std::string tail = "0123456789aAzZ -";
    auto name = [&] {
        std::string n = stems[draw(0, static_cast<int>(std::size(stems)) - 1)];
        const int extra = draw(0, 2) == 0 ? draw(0, static_cast<int>(kWidth)) : draw(1, 4);
        for (int i = 0; i < extra; ++i)
            n.push_back(tail[static_cast<size_t>(draw(0, static_cast<int>(tail.size()) - 1))]);
        if (n.size() > kWidth) n.resize(kWidth);
        // A stored text keeps no trailing blank apart from SQLite's.
        while (!n.empty() && n.back() == ' ') n.back() = '0';
        return n.empty() ? std::string("0") : n;
    };
    std::vector<std::string> names;
    auto rowsOf = [&](int from, int to) {
        std::vector<std::string> out;
        for (int id = from; id < to; ++id) {
            // Many names repeat, some across a leaf's end.
            std::string n = !names.empty() && draw(0, 2) == 0
                                ? names[static_cast<size_t>(draw(0, static_cast<int>(names.size()) - 1))]
                                : name();
            names.push_back(n);
            out.push_back("(" + std::to_string(id) + ", " + (draw(0, 30) == 0 ? std::string("NULL") : "'" + n + "'") +
                          ")");
        }
        return out;
    };
    Both("CREATE TABLE gn (id INTEGER, nome VARCHAR(20))", "CREATE TABLE gn (id INTEGER, nome VARCHAR(20))");
    Both("CREATE INDEX gn_nome ON gn (nome)", "CREATE INDEX gn_nome ON gn (nome)");
    InsertBoth("gn", rowsOf(0, kRows));
    std::vector<std::unique_ptr<TVRDQuery>> prepared = PrepareEach({"SELECT id FROM gn WHERE nome = :n"});
    TVRDQuery& q = *prepared[0];
    // A present name, or one near it: its start, an extension, a changed
    // last character or case.
    auto lookedUp = [&] {
        std::string n = names[static_cast<size_t>(draw(0, static_cast<int>(names.size()) - 1))];
        switch (draw(0, 5)) {
            case 0:
                n.resize(static_cast<size_t>(draw(1, static_cast<int>(n.size()))));
                break;
            case 1:
                if (n.size() < kWidth) n.push_back(tail[static_cast<size_t>(draw(0, 9))]);
                break;
            case 2:
                n.back() = n.back() == '9' ? '0' : static_cast<char>(n.back() + 1);
                break;
            case 3:
                for (char& c : n)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                break;
            default:
                break;
        }
        while (!n.empty() && n.back() == ' ') n.pop_back();
        return n.empty() ? std::string("0") : n;
    };
    int failures = 0, found = 0;
    for (int round = 0; round < 4 && failures < 3; ++round) {
        for (int k = 0; k < 150 && failures < 3; ++k) {
            const std::string n = lookedUp();
            q.Params()[0].SetAsString(n);
            q.Open();
            Outcome ours;
            ReadRows(q, ours);
            std::sort(ours.rows.begin(), ours.rows.end());
            found += ours.rows.empty() ? 0 : 1;
            AgreesInRound(ours, "SELECT id FROM gn WHERE nome = '" + n + "'", static_cast<int>(seed), round, failures);
        }
        const int from = draw(0, kRows - 1), length = draw(100, 500);
        const std::string span = " WHERE id BETWEEN " + std::to_string(from) + " AND " + std::to_string(from + length);
        Both("DELETE FROM gn" + span, "DELETE FROM gn" + span);
        const int first = kRows + round * 500;
        InsertBoth("gn", rowsOf(first, first + length));
    }
    // Most looked-up names are there: the walk of repeats is reached.
    EXPECT_GT(found, 150);
    prepared.clear();
    Both("DROP TABLE gn", "DROP TABLE gn");
}

// Prepared changes and lookups by key, kept from one run to the next, in
// long transactions over a table of one leaf (its root) or of several: a
// value set by primary key (no key moves: the transaction's changed pages
// are data pages only), rows moved to another primary key or unique value
// (the index leaves the transaction changed already are changed again;
// keys another row holds are refused by both), rows deleted and inserted
// (leaves split), and between them lookups by primary key, by the unique
// value and through a join seeking the primary key. Each statement must
// change as many rows as SQLite's and each lookup give its rows; the
// transaction ends in a commit or a rollback, after which the whole table
// must be SQLite's. A page the transaction changed and a lookup kept a copy
// of, searched again after a later change, misses a moved row or finds a
// deleted one.
TEST_P(SqliteDifferentialTest, PreparedChangesByKeyInTransactionsSeeTheirOwnChanges) {
    const auto seed =
        static_cast<uint64_t>(EnvNumber("VRD_SQL_DIFF_SEED", static_cast<int64_t>(std::random_device{}())));
    std::mt19937_64 random(seed);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    int failures = 0;
    for (const int rows : {300, 4000}) {
        SCOPED_TRACE(testing::Message() << rows << " rows");
        const int keys = rows * 2;  // keys are drawn from twice as many values as rows
        Both("CREATE TABLE gu (k INTEGER, u INTEGER, v INTEGER, t VARCHAR(12), PRIMARY KEY gu_pk (k))",
             "CREATE TABLE gu (k INTEGER, u INTEGER, v INTEGER, t VARCHAR(12), PRIMARY KEY (k))");
        Both("CREATE UNIQUE INDEX gu_u ON gu (u)", "CREATE UNIQUE INDEX gu_u ON gu (u)");
        Both("CREATE TABLE gs (id INTEGER, a INTEGER, b INTEGER)",
             "CREATE TABLE gs (id INTEGER, a INTEGER, b INTEGER)");
        std::vector<int> ks(static_cast<size_t>(keys));
        for (int k = 0; k < keys; ++k) ks[static_cast<size_t>(k)] = k;
        std::shuffle(ks.begin(), ks.end(), random);
        std::vector<std::string> values;
        for (int r = 0; r < rows; ++r)
            values.push_back("(" + std::to_string(ks[static_cast<size_t>(r)]) + ", " + std::to_string(r * 3) + ", " +
                             std::to_string(draw(0, 999)) + ", 'r" + std::to_string(r) + "')");
        InsertBoth("gu", values);
        values.clear();
        for (int id = 0; id < 400; ++id)
            values.push_back("(" + std::to_string(id) + ", " + std::to_string(draw(0, 19)) + ", " +
                             std::to_string(draw(-5, keys + 5)) + ")");
        InsertBoth("gs", values);

        // Each text with its parameters in order of appearance.
        struct Kind {
            const char* text;
            int params;
            bool lookup;
        };
        const std::vector<Kind> kinds = {
            {"UPDATE gu SET v = v + 1 WHERE k = :p0", 1, false},
            {"UPDATE gu SET v = v + :p0, t = 'x' WHERE k = :p1", 2, false},
            {"UPDATE gu SET k = :p0 WHERE k = :p1", 2, false},
            {"UPDATE gu SET u = :p0 WHERE k = :p1", 2, false},
            {"UPDATE gu SET k = :p0, u = :p1 WHERE k = :p2", 3, false},
            {"DELETE FROM gu WHERE k = :p0", 1, false},
            {"INSERT INTO gu (k, u, v, t) VALUES (:p0, :p1, :p2, 'new')", 3, false},
            {"SELECT k, u, v, t FROM gu WHERE k = :p0", 1, true},
            {"SELECT k, v FROM gu WHERE u = :p0", 1, true},
            {"SELECT s.id, g.k, g.v FROM gs s JOIN gu g ON g.k = s.b WHERE s.a = :p0", 1, true},
        };
        std::vector<std::string> texts;
        for (const Kind& kind : kinds) texts.emplace_back(kind.text);
        std::vector<std::unique_ptr<TVRDQuery>> prepared = PrepareEach(texts);
        // Mostly the plain update by key. Two transactions in three only
        // update (no page is added or removed unless a moved key splits or
        // empties a leaf), the third deletes and inserts too.
        const std::vector<int> updates = {30, 6, 10, 8, 4, 0, 0, 12, 6, 4};
        const std::vector<int> all = {30, 6, 10, 8, 4, 4, 6, 12, 6, 4};
        std::discrete_distribution<size_t> pickUpdate(updates.begin(), updates.end());
        std::discrete_distribution<size_t> pickAny(all.begin(), all.end());
        auto key = [&] { return draw(-2, keys + 2); };
        auto unique = [&] { return draw(0, rows * 4); };
        for (int round = 0; round < 8 && failures < 3; ++round) {
            // The in-memory engine undoes nothing on a rollback.
            const bool rollBack = !InMemory() && round % 3 == 1;
            database_->StartTransaction();
            sqlite_.Exec("BEGIN");
            for (int n = 0; n < 250 && failures < 3; ++n) {
                const size_t which = round % 3 != 2 ? pickUpdate(random) : pickAny(random);
                const Kind& kind = kinds[which];
                std::vector<int> p;
                if (which == 9) {
                    p.push_back(draw(0, 19));
                } else if (which == 8) {
                    p.push_back(unique());
                } else if (which == 1) {
                    p = {draw(1, 9), key()};
                } else if (which == 2) {
                    p = {key(), key()};
                } else if (which == 3) {
                    p = {unique(), key()};
                } else if (which == 4) {
                    p = {key(), unique(), key()};
                } else if (which == 6) {
                    p = {key(), unique(), draw(0, 999)};
                } else {
                    p.push_back(key());
                }
                std::string theirs = kind.text;
                for (int i = kind.params - 1; i >= 0; --i) {
                    const std::string name = ":p" + std::to_string(i);
                    theirs.replace(theirs.find(name), name.size(), std::to_string(p[static_cast<size_t>(i)]));
                }
                auto bind = [&](TVRDQuery& q, const std::vector<int>& values) {
                    for (size_t i = 0; i < values.size(); ++i)
                        q.Params().ParamByName("p" + std::to_string(i)).SetAsInteger(values[i]);
                };
                // A lookup of one value by the key (7) or the unique value (8).
                auto lookUp = [&](size_t lookup, int value) {
                    std::string text = kinds[lookup].text;
                    text.replace(text.find(":p0"), 3, std::to_string(value));
                    TVRDQuery& q = *prepared[lookup];
                    bind(q, {value});
                    Outcome ours;
                    q.Open();
                    ReadRows(q, ours);
                    std::sort(ours.rows.begin(), ours.rows.end());
                    AgreesInRound(ours, text, static_cast<int>(seed), round, failures);
                };
                if (kind.lookup) {
                    if (which == 7 || which == 8) {
                        lookUp(which, p[0]);
                        continue;
                    }
                    TVRDQuery& q = *prepared[which];
                    bind(q, p);
                    Outcome ours;
                    q.Open();
                    ReadRows(q, ours);
                    std::sort(ours.rows.begin(), ours.rows.end());
                    AgreesInRound(ours, theirs, static_cast<int>(seed), round, failures);
                    continue;
                }
                TVRDQuery& q = *prepared[which];
                bind(q, p);
                int ourCount = -1, theirCount = -1;
                try {
                    q.ExecSQL();
                    ourCount = q.RowsAffected();
                } catch (const std::exception&) {
                    // Refused (a key or value another row holds).
                }
                try {
                    sqlite_.Exec(theirs);
                    theirCount = sqlite_.Changes();
                } catch (const std::runtime_error&) {
                }
                if (ourCount != theirCount) {
                    ++failures;
                    ADD_FAILURE() << GetParam() << ", seed " << seed << " (replay with VRD_SQL_DIFF_SEED=" << seed
                                  << "), round " << round << ", statement " << n << ":\n"
                                  << theirs << "\nrows changed: engine " << ourCount << ", SQLite " << theirCount
                                  << " (-1: refused)";
                }
                // What the change touched, read back at once as an
                // application reads a row it just wrote: the keys (a moved
                // row's old and new one) and the unique value it set.
                if (which == 3 || which == 4) lookUp(8, p[which == 3 ? 0 : 1]);
                if (which != 3) lookUp(7, p[0]);
                if (kind.params > 1 && which != 6) lookUp(7, p.back());
            }
            if (rollBack) {
                database_->Rollback();
                sqlite_.Exec("ROLLBACK");
            } else {
                database_->Commit();
                sqlite_.Exec("COMMIT");
            }
            const std::string table = "SELECT k, u, v, t FROM gu";
            AgreesInRound(Ours(table), table, static_cast<int>(seed), round, failures);
        }
        for (auto& q : prepared) q.reset();
        for (const char* table : {"gu", "gs"})
            Both(std::string("DROP TABLE ") + table, std::string("DROP TABLE ") + table);
    }
}

// Random prepared inner joins of a filtered outer table to a larger one
// (by its primary key, or by an index whose keys repeat and may be null),
// written either way round, with conditions on both sides (parameters,
// constants and comparisons across the sides, in WHERE and in ON) and
// columns of both sides in any order, one computed from both. Each query
// runs again and again with new parameter values while rows of both tables
// are deleted, written again and changed between the rounds, some rounds
// inside a transaction that made the changes (its own uncommitted rows must
// show). Every run's rows are SQLite's; read backward they are the same,
// and the record count counts them: a row of the last run, a pair missed
// or shown twice, or a condition of either side not applied differs.
TEST_P(SqliteDifferentialTest, PreparedInnerJoinsWithConditionsOnBothSidesGiveSqlitesRows) {
    const auto seed =
        static_cast<uint64_t>(EnvNumber("VRD_SQL_DIFF_SEED", static_cast<int64_t>(std::random_device{}())));
    std::mt19937_64 random(seed);
    KeyedRowDraws drawn{random};
    auto draw = [&](int lo, int hi) { return drawn.Draw(lo, hi); };
    constexpr int kKeys = 2000;
    constexpr int kOuter = 3000;
    Both("CREATE TABLE jo (id INTEGER, a INTEGER, b INTEGER, c INTEGER, t VARCHAR(12))",
         "CREATE TABLE jo (id INTEGER, a INTEGER, b INTEGER, c INTEGER, t TEXT)");
    Both("CREATE INDEX jo_a ON jo (a)", "CREATE INDEX jo_a ON jo (a)");
    Both("CREATE TABLE jk (k INTEGER, v INTEGER, w INTEGER, t VARCHAR(12), PRIMARY KEY jk_pk (k))",
         "CREATE TABLE jk (k INTEGER, v INTEGER, w INTEGER, t TEXT, PRIMARY KEY (k))");
    Both("CREATE TABLE jr (k INTEGER, v INTEGER)", "CREATE TABLE jr (k INTEGER, v INTEGER)");
    Both("CREATE INDEX jr_k ON jr (k)", "CREATE INDEX jr_k ON jr (k)");
    auto outerRows = [&](int from, int to) {
        std::vector<std::string> out;
        for (int id = from; id < to; ++id)
            out.push_back("(" + std::to_string(id) + ", " + std::to_string(draw(0, 29)) + ", " +
                          drawn.Nullable(-20, kKeys + 20) + ", " + drawn.Nullable(-5, 5) + ", " + drawn.Text() + ")");
        return out;
    };
    InsertBoth("jo", outerRows(0, kOuter));
    std::vector<int> keys(kKeys);
    for (int k = 0; k < kKeys; ++k) keys[static_cast<size_t>(k)] = k;
    std::shuffle(keys.begin(), keys.end(), random);
    InsertBoth("jk", drawn.KeyedRows(keys));
    InsertBoth("jr", drawn.RepeatedRows(kKeys, 0, kKeys));

    // A query: the join written either way round, an ON of the key alone or
    // with a comparison across the sides, the outer side filtered by :p
    // (mostly a few of its rows, sometimes most of them), the inner side by
    // :q, a constant or nothing, and a column list of both sides.
    auto makeQuery = [&] {
        const bool keyed = draw(0, 2) != 0;
        const std::string inner = keyed ? "jk g" : "jr g";
        std::string on = draw(0, 1) == 0 ? "g.k = s.b" : "s.b = g.k";
        if (draw(0, 4) == 0) on += keyed && draw(0, 1) == 0 ? " AND g.w > s.c" : " AND g.v > s.id";
        const std::string from =
            draw(0, 1) == 0 ? "jo s JOIN " + inner + " ON " + on : inner + " INNER JOIN jo s ON " + on;
        static const std::vector<std::string> outerConditions = {"s.a = :p", "s.a = :p", "s.a = :p", "s.a < :p",
                                                                 "(s.a = :p OR s.c = 1)"};
        static const std::vector<std::string> innerConditions = {
            "", "", "g.v > :q", "g.v <= :q", "g.v < 500", "g.w IS NULL", "g.v < 500 AND g.w > -3"};
        std::string where = outerConditions[static_cast<size_t>(draw(0, 4))];
        // The conditions on w only where the inner table has it.
        const std::string innerCondition = innerConditions[static_cast<size_t>(draw(0, keyed ? 6 : 4))];
        if (!innerCondition.empty()) where += " AND " + innerCondition;
        std::vector<std::string> columns = {"s.id", "s.a", "s.b", "s.c", "s.t", "g.k", "g.v"};
        if (keyed) columns.insert(columns.end(), {"g.w", "g.t"});
        std::shuffle(columns.begin(), columns.end(), random);
        columns.resize(static_cast<size_t>(draw(1, static_cast<int>(columns.size()))));
        if (draw(0, 3) == 0) columns.push_back("g.v * 3 + s.id AS x");
        std::string list;
        for (const std::string& c : columns) list += (list.empty() ? "" : ", ") + c;
        return "SELECT " + list + " FROM " + from + " WHERE " + where;
    };
    std::vector<std::string> texts;
    for (int n = 0; n < 14; ++n) texts.push_back(makeQuery());
    std::vector<std::unique_ptr<TVRDQuery>> prepared = PrepareEach(texts);
    auto run = [&](TVRDQuery& q, int p, int qv) {
        if (data::TParam* param = q.Params().FindParam("p")) param->SetAsInteger(p);
        if (data::TParam* param = q.Params().FindParam("q")) param->SetAsInteger(qv);
        q.Open();
        return ReadRowsBothWays(q);
    };
    auto theirText = [](std::string sql, int p, int qv) {
        for (const auto& [mark, value] : {std::pair<std::string, int>{":p", p}, {":q", qv}})
            for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark))
                sql.replace(at, mark.size(), std::to_string(value));
        return sql;
    };
    int failures = 0;
    for (int round = 0; round < 6 && failures < 3; ++round) {
        // Every other round changes the rows inside a transaction and runs
        // the queries before it commits.
        const bool inTransaction = round % 2 == 1;
        if (inTransaction) {
            database_->StartTransaction();
            sqlite_.Exec("BEGIN");
        }
        if (round > 0) {
            const int from = draw(0, kKeys - 1), length = draw(100, 500);
            const std::string range = " BETWEEN " + std::to_string(from) + " AND " + std::to_string(from + length);
            for (const char* table : {"jk", "jr"})
                Both(std::string("DELETE FROM ") + table + " WHERE k" + range,
                     std::string("DELETE FROM ") + table + " WHERE k" + range);
            std::vector<int> refill;
            for (int k = from; k <= std::min(from + length / 2, kKeys - 1); ++k) refill.push_back(k);
            InsertBoth("jk", drawn.KeyedRows(refill));
            InsertBoth("jr", drawn.RepeatedRows(length / 2, from, from + length));
            const int first = draw(0, kOuter - 1), count = draw(200, 700);
            const std::string ids =
                " WHERE id BETWEEN " + std::to_string(first) + " AND " + std::to_string(first + count);
            Both("DELETE FROM jo" + ids, "DELETE FROM jo" + ids);
            InsertBoth("jo", outerRows(first, first + count / 2));
            const int changed = draw(0, kKeys - 1);
            const auto between = [&](int length) {
                return " BETWEEN " + std::to_string(changed) + " AND " + std::to_string(changed + length);
            };
            for (const std::string& update :
                 {"UPDATE jk SET v = v + 500, w = NULL WHERE k" + between(200),
                  "UPDATE jr SET v = v - 300 WHERE k" + between(100),
                  "UPDATE jo SET a = " + std::to_string(draw(0, 29)) + ", c = 1 WHERE id" + between(150)})
                Both(update, update);
        }
        for (int n = 0; n < 3; ++n) {
            const int p = draw(0, 29), qv = draw(0, 999);
            for (size_t t = 0; t < texts.size() && failures < 3; ++t)
                AgreesInRound(run(*prepared[t], p, qv), theirText(texts[t], p, qv), static_cast<int>(seed), round,
                              failures);
        }
        if (inTransaction) {
            database_->Commit();
            sqlite_.Exec("COMMIT");
        }
    }
    for (auto& q : prepared) q.reset();
    for (const char* table : {"jo", "jk", "jr"})
        Both(std::string("DROP TABLE ") + table, std::string("DROP TABLE ") + table);
}

INSTANTIATE_TEST_SUITE_P(Storages, SqliteDifferentialTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
