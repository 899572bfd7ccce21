// Operator trees built by hand against a brute-force evaluation of the same
// rows: random tables (0 to 30 rows, repeated and null values, texts that
// differ only in case or accents, dates), random conditions, select lists,
// DISTINCT, ORDER BY and TOP. Results compare as multisets, and in order
// where an ORDER BY fixes it (under the engine's comparison of values).
//
// Every case is drawn from its own seed. A failure prints the base seed and
// the case number; VRD_DIFF_SEED and VRD_DIFF_CASE replay it alone.
// VRD_DIFF_CASES sets the number of cases per test and storage (by default
// 150 in "MEMORY", 50 on disk; scripts/differential.sh runs thousands on a
// Release build).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/base/day_numbers.h"
#include "engine/core/base/exception.h"
#include "engine/sql/operators/group_by_ao.h"
#include "engine/sql/operators/top_ao.h"
#include "tests/engine/sql/operators/differential_model.h"
#include "tests/engine/sql/operators/operator_fixture.h"

namespace vrd {
namespace {

using test::PassAO;
using namespace test::model;

int64_t EnvNumber(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoll(text, nullptr, 10);
}

// What one case did, for its failure message.
struct Case {
    std::string log;
    std::string fault;
    void Note(const std::string& line) { log += line + "\n"; }
    void Fail(const std::string& what) {
        if (fault.empty()) fault = what;
    }
};

class DifferentialTest : public test::OperatorTest {
protected:
    // Runs the cases, each with its own generator; stops at the third
    // failing case.
    void RunCases(const std::function<void(Generator&, Case&, int)>& body) {
        const auto base = static_cast<uint64_t>(EnvNumber("VRD_DIFF_SEED", static_cast<int64_t>(std::random_device{}())));
        // A database file commits to disk: fewer cases there by default.
        const int64_t count = EnvNumber("VRD_DIFF_CASES", InMemory() ? 150 : 50);
        const int64_t only = EnvNumber("VRD_DIFF_CASE", -1);
        int failures = 0;
        for (int64_t n = 0; n < count && failures < 3; ++n) {
            if (only >= 0 && n != only) continue;
            Generator g(base * 1000003u + static_cast<uint64_t>(n));
            Case c;
            try {
                body(g, c, static_cast<int>(n));
            } catch (const EVRDException& e) {
                c.Fail(std::string("engine error: ") + e.what());
            }
            if (!c.fault.empty()) {
                ++failures;
                ADD_FAILURE() << "case " << n << " of seed " << base << " (" << GetParam()
                              << "; replay with VRD_DIFF_SEED=" << base << " VRD_DIFF_CASE=" << n << ")\n"
                              << c.log << c.fault;
            }
        }
        std::printf("[ differential ] %s: seed %llu, %lld cases\n", GetParam().c_str(),
                    static_cast<unsigned long long>(base), static_cast<long long>(count));
    }

    static std::vector<Column> Columns() {
        return {{"ID", ColumnType::Number},
                {"K", ColumnType::Number},
                {"S", ColumnType::Text},
                {"D", ColumnType::Date},
                {"V", ColumnType::Number}};
    }

    // Creates the table in the fixture's database and writes its rows; the
    // ID column gets the primary index.
    void MakeTable(const Table& t) {
        TVRDFieldDefs defs;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        std::vector<test::FieldSpec> fields;
        for (const Column& c : t.columns) {
            switch (c.type) {
                case ColumnType::Number:
                    fields.push_back({c.name, DataType::Integer});
                    break;
                case ColumnType::Text:
                    fields.push_back({c.name, DataType::String, 20});
                    break;
                case ColumnType::Date:
                    fields.push_back({c.name, DataType::Date});
                    break;
            }
        }
        test::AddFields(defs, fields);
        if (!t.columns.empty() && t.columns[0].name == "ID") test::AddIndexDef(indexes, "PK", "ID", true);
        test::CreateTable(*database_, t.name, defs, indexes, constraints);
        std::unique_ptr<TVRDTable> table = Dataset(t.name);
        table->Open();
        // One commit for the rows, not one per row.
        database_->StartTransaction();
        for (const Row& r : t.rows) {
            table->Append();
            for (size_t i = 0; i < r.size(); ++i) {
                const Value& v = r[i];
                data::TField& f = table->Fields(static_cast<int32_t>(i));
                if (v.kind == Value::Kind::Number) f.SetAsInteger(static_cast<int32_t>(v.number));
                if (v.kind == Value::Kind::Text) f.SetAsString(v.text);
                if (v.kind == Value::Kind::Date) f.SetAsDateTime(DayNumberToDate(static_cast<int32_t>(v.number)));
            }
            table->Post();
        }
        database_->Commit();
        table->Close();
        made_.push_back(t.name);
    }
    void DropTables() {
        for (const std::string& name : made_) Dataset(name)->DeleteTable();
        made_.clear();
    }
    static void Describe(Case& c, const Table& t) {
        std::string head = "table " + t.name + " (";
        for (size_t i = 0; i < t.columns.size(); ++i) head += (i > 0 ? ", " : "") + t.columns[i].name;
        c.Note(head + "):");
        c.log += Show(t.rows);
    }

    // Every row of the operator from the first: its visible columns, then
    // the columns numbered in extra.
    static RowList Read(TVRDRelationalAO& op, const std::vector<int32_t>& extra = {}) {
        RowList rows;
        TVRDVariant v;
        const int32_t visible =
            op.VisibleColumns.empty() ? op.FieldCount() : static_cast<int32_t>(op.VisibleColumns.size());
        for (op.First(); !op.Eof(); op.Next()) {
            Row r;
            for (int32_t c = 0; c < visible; ++c) {
                op.GetFieldValue(v, op.GetVisibleFieldNo(c), true);
                r.push_back(FromVariant(v));
            }
            for (int32_t n : extra) {
                op.GetFieldValue(v, n, true);
                r.push_back(FromVariant(v));
            }
            rows.push_back(std::move(r));
        }
        return rows;
    }

    static void ExpectSameRows(Case& c, const RowList& actual, const RowList& expected) {
        const std::string diff = MultisetDifference(actual, expected);
        if (!diff.empty()) c.Fail("rows differ:\n" + diff + "actual:\n" + Show(actual) + "expected:\n" + Show(expected));
    }
    static void ExpectOrder(Case& c, const RowList& actual, const std::vector<OrderKey>& keys) {
        const std::string fault = OrderFault(actual, keys);
        if (!fault.empty()) c.Fail("out of order: " + fault + "\nactual:\n" + Show(actual));
    }

    std::vector<std::string> made_;
};

// ORDER BY names and their lists as SetOrderBy takes them.
struct OrderBy {
    std::string fields, descending, noCase, text;
    std::vector<OrderKey> keys;  // over the read row
    void Add(const std::string& name, int column, bool desc, bool noCaseKey) {
        const auto join = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : ";") + item; };
        join(fields, name);
        if (desc) join(descending, name);
        if (noCaseKey) join(noCase, name);
        text += (text.empty() ? "" : ", ") + name + (desc ? " DESC" : "") + (noCaseKey ? " NO_CASE" : "");
        keys.push_back({column, desc, noCaseKey});
    }
};

// A condition drawn over some of the columns, numbered in the table's row.
std::unique_ptr<Predicate> PredicateOver(Generator& g, const std::vector<Column>& columns,
                                         const std::vector<int>& allowed, int depth) {
    std::vector<Column> subset;
    for (int i : allowed) subset.push_back(columns[static_cast<size_t>(i)]);
    std::unique_ptr<Predicate> c = RandomPredicate(g, subset, depth);
    std::function<void(Predicate&)> remap = [&](Predicate& node) {
        if (node.column >= 0) node.column = allowed[static_cast<size_t>(node.column)];
        if (node.otherColumn >= 0) node.otherColumn = allowed[static_cast<size_t>(node.otherColumn)];
        if (node.left) remap(*node.left);
        if (node.right) remap(*node.right);
    };
    remap(*c);
    return c;
}

// A table leaf alone: its condition as the cursor's filter, a projection,
// an ORDER BY through an existing or temporary index.
TEST_P(DifferentialTest, TableLeavesMatchTheBruteForce) {
    RunCases([&](Generator& g, Case& c, int n) {
        const Table t = g.RandomTable("R" + std::to_string(n), Columns());
        MakeTable(t);
        Describe(c, t);
        const std::string alias = g.Chance(30) ? "X" : "";
        std::vector<std::string> names;
        for (const Column& col : t.columns)
            names.push_back((g.Chance(30) ? (alias.empty() ? t.name : alias) + "." : std::string()) + col.name);
        {
            auto leaf = Leaf(t.name, alias);
            std::unique_ptr<Predicate> where;
            if (g.Chance(70)) {
                where = RandomPredicate(g, t.columns, 2);
                c.Note("WHERE " + PredicateText(*where, names));
                leaf->AddCondition(Condition(PredicateText(*where, names)));
            }
            std::vector<int> shown;
            for (int i = 0; i < static_cast<int>(t.columns.size()); ++i) shown.push_back(i);
            if (g.Chance(60)) {
                shown = g.SomeColumns(static_cast<int>(t.columns.size()));
                std::vector<Item> items;
                std::string text;
                for (int col : shown) {
                    const std::string alias2 = g.Chance(30) ? "A" + t.columns[static_cast<size_t>(col)].name : "";
                    items.push_back({g.Chance(30) ? (alias.empty() ? t.name : alias) : "",
                                     t.columns[static_cast<size_t>(col)].name, alias2, ""});
                    text += (text.empty() ? "" : ", ") + t.columns[static_cast<size_t>(col)].name +
                            (alias2.empty() ? "" : " AS " + alias2);
                }
                c.Note("SELECT " + text);
                TVRDFields list = SelectList(items);
                leaf->SetSelectList(list, false);
            }
            OrderBy order;
            if (g.Chance(60)) {
                const int keys = g.Int(1, std::min<int>(2, static_cast<int>(shown.size())));
                std::vector<int> picked = shown;
                for (int k = 0; k < keys; ++k) {
                    const int at = g.Int(k, static_cast<int>(picked.size()) - 1);
                    std::swap(picked[static_cast<size_t>(k)], picked[static_cast<size_t>(at)]);
                    const int col = picked[static_cast<size_t>(k)];
                    const bool text = t.columns[static_cast<size_t>(col)].type == ColumnType::Text;
                    const int position = static_cast<int>(std::find(shown.begin(), shown.end(), col) - shown.begin());
                    order.Add(t.columns[static_cast<size_t>(col)].name, position, g.Chance(40), text && g.Chance(40));
                }
                c.Note("ORDER BY " + order.text);
                leaf->SetOrderBy(order.fields, order.descending, order.noCase);
            }
            leaf->Open(true, nullptr, nullptr);
            const RowList actual = Read(*leaf);
            ExpectSameRows(c, actual, Project(Filter(t.rows, where.get()), shown));
            if (!order.keys.empty()) ExpectOrder(c, actual, order.keys);
        }
        DropTables();
    });
}

// An operator with an input over a leaf: its result table with a select
// list (aliases, an expression), its own condition, DISTINCT, ORDER BY
// (aliases, a column kept for the order alone) and TOP n and n, m.
TEST_P(DifferentialTest, ResultTablesMatchTheBruteForce) {
    RunCases([&](Generator& g, Case& c, int n) {
        const Table t = g.RandomTable("R" + std::to_string(n), Columns());
        MakeTable(t);
        Describe(c, t);
        const int width = static_cast<int>(t.columns.size());
        {
            auto leaf = Leaf(t.name);
            std::unique_ptr<Predicate> where;
            std::vector<std::string> names;
            for (const Column& col : t.columns) names.push_back(col.name);
            if (g.Chance(50)) {
                where = RandomPredicate(g, t.columns, 2);
                c.Note("leaf WHERE " + PredicateText(*where, names));
                leaf->AddCondition(Condition(PredicateText(*where, names)));
            }
            const RowList input = Filter(t.rows, where.get());

            // The select list: every column, or some with aliases, and
            // perhaps K * 2 as an expression column.
            struct Out {
                int column;  // table column, or -1 for the expression over K
                std::string name, alias;
            };
            std::vector<Out> outs;
            std::vector<Item> items;
            const int listKind = g.Int(0, 9);
            if (listKind == 0 || listKind == 1) {
                if (listKind == 1) items.push_back({"", "*", "", ""});
                for (int i = 0; i < width; ++i) outs.push_back({i, t.columns[static_cast<size_t>(i)].name, ""});
            } else {
                for (int col : g.SomeColumns(width)) {
                    const std::string name = t.columns[static_cast<size_t>(col)].name;
                    outs.push_back({col, name, g.Chance(30) ? "A" + name : ""});
                    items.push_back({g.Chance(20) ? t.name : "", name, outs.back().alias, ""});
                }
                if (g.Chance(30)) {
                    outs.push_back({-1, "", g.Chance(60) ? "DOBRO" : ""});
                    items.push_back({"", "", outs.back().alias, "K * 2"});
                }
            }
            std::string listText;
            for (const Out& o : outs)
                listText += (listText.empty() ? "" : ", ") + (o.column < 0 ? std::string("K * 2") : o.name) +
                            (o.alias.empty() ? "" : " AS " + o.alias);
            const bool distinct = g.Chance(40);
            c.Note(std::string("SELECT ") + (distinct ? "DISTINCT " : "") + listText);
            auto op = std::make_unique<PassAO>(std::move(leaf));
            TVRDFields list = SelectList(items);
            op->SetSelectList(list, distinct);

            // TOP before an ORDER BY keeps the first rows of the order; set
            // after DISTINCT or an ORDER BY it changes nothing.
            const int topWhen = g.Int(0, 3);  // 0 none, 1 before the order, 2 after it
            int64_t first = -1, count = -1;
            if (topWhen != 0) {
                first = g.Chance(50) ? -1 : g.Int(1, 6);
                count = g.Int(0, 8);
            }
            const bool topApplies = topWhen == 1 && !distinct;
            if (topWhen == 1) {
                c.Note("TOP " + std::to_string(count) + ", " + std::to_string(first) + " (before the order)");
                op->SetTopRowCount(first, count);
            }

            // The operator's own condition, over plain selected columns by
            // name; not with a start row, which counts the rows before it.
            std::unique_ptr<Predicate> own;
            std::vector<int> plain;
            for (const Out& o : outs)
                if (o.column >= 0) plain.push_back(o.column);
            if (!plain.empty() && g.Chance(30) && !(topApplies && first > 1)) {
                own = PredicateOver(g, t.columns, plain, 1);
                c.Note("operator WHERE " + PredicateText(*own, names));
                op->AddCondition(Condition(PredicateText(*own, names)));
            }

            // ORDER BY: selected columns by name or alias, and perhaps a
            // column that is in the result for the order alone.
            OrderBy order;
            std::vector<int32_t> extra;
            int extraColumn = -1;
            if (g.Chance(60)) {
                if (!items.empty() && g.Chance(30)) {
                    std::vector<int> unselected;
                    for (int i = 0; i < width; ++i)
                        if (std::none_of(outs.begin(), outs.end(), [&](const Out& o) { return o.column == i; }))
                            unselected.push_back(i);
                    if (!unselected.empty()) {
                        extraColumn = g.Pick(unselected);
                        const std::string& name = t.columns[static_cast<size_t>(extraColumn)].name;
                        if (op->FindFields(name, "", false, false, nullptr, true) != 1) c.Fail("cannot unhide " + name);
                    }
                }
                const int keys = g.Int(1, 2);
                for (int k = 0; k < keys; ++k) {
                    const bool useExtra = extraColumn >= 0 && (k == 0 ? g.Chance(70) : false);
                    const int position = useExtra ? static_cast<int>(outs.size())
                                                  : g.Int(0, static_cast<int>(outs.size()) - 1);
                    if (!useExtra && outs[static_cast<size_t>(position)].column < 0 &&
                        outs[static_cast<size_t>(position)].alias.empty())
                        continue;  // an expression without alias has no name to order by
                    const int col = useExtra ? extraColumn : outs[static_cast<size_t>(position)].column;
                    std::string name = useExtra ? t.columns[static_cast<size_t>(col)].name
                                                : outs[static_cast<size_t>(position)].name;
                    const std::string& alias = useExtra ? std::string() : outs[static_cast<size_t>(position)].alias;
                    // The input is ordered by the names when TOP applies.
                    if (col < 0 || (!alias.empty() && !topApplies && g.Chance(60))) name = alias;
                    if (col < 0 && topApplies) continue;
                    if (std::any_of(order.keys.begin(), order.keys.end(),
                                    [&](const OrderKey& key) { return key.column == position; }))
                        continue;
                    const bool text = col >= 0 && t.columns[static_cast<size_t>(col)].type == ColumnType::Text;
                    order.Add(name, position, g.Chance(40), text && g.Chance(40));
                }
                if (!order.keys.empty()) {
                    c.Note("ORDER BY " + order.text);
                    op->SetOrderBy(order.fields, order.descending, order.noCase);
                }
            }
            if (extraColumn >= 0) c.Note("kept for the order: " + t.columns[static_cast<size_t>(extraColumn)].name);
            if (topWhen == 2) {
                c.Note("TOP " + std::to_string(count) + ", " + std::to_string(first) + " (after)");
                op->SetTopRowCount(first, count);
                if (op->TopCount != (distinct || !order.keys.empty() ? -1 : count))
                    c.Fail("TOP taken as " + std::to_string(op->TopCount));
            }
            const bool topUsed = topWhen == 1 ? !distinct : (topWhen == 2 && !distinct && order.keys.empty());

            op->Open(true, nullptr, nullptr);
            if (extraColumn >= 0) {
                int32_t fieldNo = -1;
                if (!op->FindField(t.columns[static_cast<size_t>(extraColumn)].name, fieldNo))
                    c.Fail("the order column is gone");
                extra.push_back(fieldNo);
            }
            const RowList actual = Read(*op, extra);

            // The brute force: the leaf's rows in table order, the
            // operator's condition, the select list (and the order column),
            // DISTINCT over the visible columns keeping the first, TOP.
            RowList rows;
            int64_t counter = 0;
            for (const Row& in : input) {
                ++counter;
                if (topUsed && order.keys.empty() && first > 1 && counter < first) continue;
                if (own && Evaluate(*own, in) != true) continue;
                Row r;
                for (const Out& o : outs) {
                    if (o.column >= 0) {
                        r.push_back(in[static_cast<size_t>(o.column)]);
                    } else {
                        const Value& k = in[1];
                        r.push_back(k.IsNull() ? Value::Null() : Value::Number(k.number * 2));
                    }
                }
                if (extraColumn >= 0) r.push_back(in[static_cast<size_t>(extraColumn)]);
                rows.push_back(std::move(r));
            }
            if (distinct) {
                RowList kept;
                for (const Row& r : rows) {
                    const bool seen = std::any_of(kept.begin(), kept.end(), [&](const Row& k) {
                        return SameRow(Row(k.begin(), k.begin() + static_cast<long>(outs.size())),
                                       Row(r.begin(), r.begin() + static_cast<long>(outs.size())));
                    });
                    if (!seen) kept.push_back(r);
                }
                rows = kept;
            }
            if (topUsed && !order.keys.empty()) {
                // Ties make the chosen rows open; their keys are not.
                const RowList best = Slice(Sorted(rows, order.keys), first, count);
                std::string keysFault;
                if (actual.size() != best.size()) {
                    keysFault = "expected " + std::to_string(best.size()) + " rows\n";
                } else {
                    for (size_t i = 0; i < best.size(); ++i)
                        if (CompareByKeys(actual[i], best[i], order.keys) != 0)
                            keysFault = "row " + std::to_string(i) + " has other keys than " + Show(best[i]) + "\n";
                }
                keysFault += NotContained(actual, rows);
                if (!keysFault.empty())
                    c.Fail("TOP of the order:\n" + keysFault + "actual:\n" + Show(actual) + "sorted input:\n" +
                           Show(Sorted(rows, order.keys)));
            } else {
                if (topUsed) rows = Slice(rows, 1, count);
                ExpectSameRows(c, actual, rows);
            }
            if (!order.keys.empty()) ExpectOrder(c, actual, order.keys);
        }
        DropTables();
    });
}


// GROUP BY over a leaf with a condition: group columns with and without
// aliases (none: one group, also over no rows), COUNT(*), COUNT, SUM, MIN
// and MAX, HAVING on aggregates in the select list or not, and on group
// columns. Groups come in the order of their values, nulls first.
TEST_P(DifferentialTest, GroupingMatchesTheBruteForce) {
    RunCases([&](Generator& g, Case& c, int n) {
        const Table t = g.RandomTable("G" + std::to_string(n), Columns());
        MakeTable(t);
        Describe(c, t);
        {
            auto leaf = Leaf(t.name);
            std::vector<std::string> names;
            for (const Column& col : t.columns) names.push_back(col.name);
            std::unique_ptr<Predicate> where;
            if (g.Chance(40)) {
                where = RandomPredicate(g, t.columns, 1);
                c.Note("WHERE " + PredicateText(*where, names));
                leaf->AddCondition(Condition(PredicateText(*where, names)));
            }
            const RowList input = Filter(t.rows, where.get());

            struct Agg {
                std::string text;
                Aggregate kind;
                int column;
                ColumnType type;
            };
            static const std::vector<Agg> kAggs = {
                {"COUNT(*)", Aggregate::CountAll, -1, ColumnType::Number},
                {"COUNT(V)", Aggregate::Count, 4, ColumnType::Number},
                {"SUM(V)", Aggregate::Sum, 4, ColumnType::Number},
                {"SUM(K)", Aggregate::Sum, 1, ColumnType::Number},
                {"MIN(S)", Aggregate::Min, 2, ColumnType::Text},
                {"MAX(S)", Aggregate::Max, 2, ColumnType::Text},
                {"MIN(D)", Aggregate::Min, 3, ColumnType::Date},
                {"MAX(K)", Aggregate::Max, 1, ColumnType::Number},
            };
            // Group columns among K, S, D, V.
            std::vector<int> groups;
            for (int col : g.SomeColumns(4))
                if (groups.size() < 2 && g.Chance(70)) groups.push_back(col + 1);
            std::vector<Item> items;
            std::string text, groupText;
            TVRDFields groupList;
            for (int col : groups) {
                const std::string& name = t.columns[static_cast<size_t>(col)].name;
                const std::string alias = g.Chance(25) ? "G" + name : "";
                items.push_back({"", name, alias, ""});
                text += (text.empty() ? "" : ", ") + name + (alias.empty() ? "" : " AS " + alias);
                // A GROUP BY item may name the select alias of a field.
                const std::string groupName = !alias.empty() && g.Chance(50) ? alias : name;
                groupList.AddField("", groupName);
                groupText += (groupText.empty() ? "" : ", ") + groupName;
            }
            std::vector<int> shownAggs;
            const int aggCount = g.Int(groups.empty() ? 1 : 0, 3);
            for (int k = 0; k < aggCount; ++k) {
                const int at = g.Int(0, static_cast<int>(kAggs.size()) - 1);
                shownAggs.push_back(at);
                const std::string alias = g.Chance(40) ? "AG" + std::to_string(k) : "";
                items.push_back({"", "", alias, kAggs[static_cast<size_t>(at)].text});
                text += (text.empty() ? "" : ", ") + kAggs[static_cast<size_t>(at)].text +
                        (alias.empty() ? "" : " AS " + alias);
            }
            c.Note("SELECT " + text + (groups.empty() ? "" : " GROUP BY " + groupText));
            TVRDFields list = SelectList(items);
            const bool listGiven = !groups.empty() || g.Chance(50);
            auto op = std::make_unique<TVRDAOGroupBy>(std::move(leaf), list, listGiven ? &groupList : nullptr);
            op->SetSelectList(list, false);

            // HAVING over the group columns and any aggregate.
            std::vector<Column> havingColumns;
            std::vector<std::string> havingNames;
            for (int col : groups) {
                havingColumns.push_back(t.columns[static_cast<size_t>(col)]);
                havingNames.push_back(t.columns[static_cast<size_t>(col)].name);
            }
            for (const Agg& agg : kAggs) {
                havingColumns.push_back({agg.text, agg.type, true});
                havingNames.push_back(agg.text);
            }
            std::unique_ptr<Predicate> having;
            if (g.Chance(40)) {
                having = RandomPredicate(g, havingColumns, 1);
                c.Note("HAVING " + PredicateText(*having, havingNames));
                op->AddCondition(Condition(PredicateText(*having, havingNames)));
            }
            op->Open(true, nullptr, nullptr);
            const RowList actual = Read(*op);

            // The groups in the order of their values; the group columns
            // read from the group's last row.
            std::vector<OrderKey> keys;
            for (size_t k = 0; k < groups.size(); ++k) keys.push_back({groups[k]});
            std::vector<RowList> sets;
            if (groups.empty()) {
                sets.push_back(input);
            } else {
                for (const Row& r : Sorted(input, keys)) {
                    if (sets.empty() || CompareByKeys(sets.back().back(), r, keys) != 0) sets.emplace_back();
                    sets.back().push_back(r);
                }
            }
            RowList expected;
            for (const RowList& set : sets) {
                Row full, shown;
                for (int col : groups) full.push_back(set.back()[static_cast<size_t>(col)]);
                for (const Agg& agg : kAggs) full.push_back(AggregateOf(set, agg.kind, agg.column));
                if (having && Evaluate(*having, full) != true) continue;
                for (size_t k = 0; k < groups.size(); ++k) shown.push_back(full[k]);
                for (int at : shownAggs) shown.push_back(full[groups.size() + static_cast<size_t>(at)]);
                expected.push_back(std::move(shown));
            }
            ExpectSameRows(c, actual, expected);
            std::vector<OrderKey> shownKeys;
            for (size_t k = 0; k < groups.size(); ++k) shownKeys.push_back({static_cast<int>(k)});
            ExpectOrder(c, actual, shownKeys);
        }
        DropTables();
    });
}


// TOP n and TOP n, m through the TOP operator over a leaf, in table order
// or an ORDER BY: rows m to m + n - 1 of the input, once.
TEST_P(DifferentialTest, TopMatchesTheBruteForce) {
    RunCases([&](Generator& g, Case& c, int n) {
        const std::string tag = std::to_string(n);
        const Table a = g.RandomTable("A" + tag, Columns());
        MakeTable(a);
        Describe(c, a);
        const int shape = g.Int(0, 1);  // leaf, ordered leaf
        {
            std::vector<std::string> names;
            std::vector<Item> items;
            for (const Column& col : a.columns) {
                names.push_back(col.name);
                items.push_back({a.name, col.name, "", ""});
            }
            auto leaf = Leaf(a.name);
            TVRDFields list = SelectList(items);
            leaf->SetSelectList(list, false);
            std::unique_ptr<Predicate> where;
            if (g.Chance(40)) {
                where = RandomPredicate(g, a.columns, 1);
                c.Note("WHERE " + PredicateText(*where, names));
                leaf->AddCondition(Condition(PredicateText(*where, names)));
            }
            RowList input = Filter(a.rows, where.get());
            // A total order: a key, then ID.
            OrderBy order;
            if (shape == 1) {
                const int col = g.Int(1, static_cast<int>(a.columns.size()) - 1);
                order.Add(a.columns[static_cast<size_t>(col)].name, col, g.Chance(50),
                          a.columns[static_cast<size_t>(col)].type == ColumnType::Text && g.Chance(40));
                order.Add("ID", 0, g.Chance(50), false);
                c.Note("ORDER BY " + order.text);
                input = Sorted(input, order.keys);
            }
            std::unique_ptr<TVRDRelationalAO> tree;
            bool exact = true;
            if (shape == 0 || shape == 1) {
                if (shape == 1) leaf->SetOrderBy(order.fields, order.descending, order.noCase);
                tree = std::move(leaf);
            }
            const int64_t first = g.Chance(30) ? -1 : g.Int(1, 8);
            const int64_t count = g.Int(0, 10);
            c.Note("TOP " + std::to_string(count) + ", " + std::to_string(first));
            TVRDAOSQLTopRowCount top(std::move(tree));
            top.SetTopRowCount(first, count);
            top.Open(true, nullptr, nullptr);
            const RowList actual = Read(top);
            const RowList expected = Slice(input, first, count);
            if (exact) {
                // In order: the rows from the start row on.
                bool same = actual.size() == expected.size();
                for (size_t i = 0; same && i < actual.size(); ++i) same = MultisetDifference({actual[i]}, {expected[i]}).empty();
                if (!same)
                    c.Fail("TOP rows differ:\nactual:\n" + Show(actual) + "expected:\n" + Show(expected) + "input:\n" +
                           Show(input));
            } else {
                std::string fault = actual.size() == expected.size()
                                        ? ""
                                        : "expected " + std::to_string(expected.size()) + " rows\n";
                fault += NotContained(actual, input);
                if (!fault.empty()) c.Fail("TOP over the join:\n" + fault + "actual:\n" + Show(actual));
            }
        }
        DropTables();
    });
}

INSTANTIATE_TEST_SUITE_P(Storages, DifferentialTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
