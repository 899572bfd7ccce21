// Operator trees built by hand against a brute-force evaluation of the same
// rows: random tables (0 to 30 rows, repeated and null values, texts that
// differ only in case or accents, dates), random conditions, select lists,
// DISTINCT, ORDER BY and TOP. Results compare as multisets, and in order
// where an ORDER BY fixes it (under the engine's comparison of values).
//
// Every case is drawn from its own seed. A failure prints the base seed and
// the case number; VRD_DIFF_SEED and VRD_DIFF_CASE replay it alone.
// VRD_DIFF_CASES sets the number of cases per test and storage (by default
// 150 in "MEMORY", 50 on disk, ten times as many with VRD_LONG_TESTS;
// scripts/differential.sh runs thousands on a Release build).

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
#include "engine/sql/operators/join_ao.h"
#include "engine/sql/operators/set_ops_ao.h"
#include "engine/sql/operators/table_expr_ao.h"
#include "engine/sql/operators/top_ao.h"
#include "tests/engine/sql/operators/differential_model.h"
#include "tests/engine/sql/operators/operator_fixture.h"
#include "tests/support/test_size.h"

namespace vrd {
namespace {

using test::PassAO;
using namespace test::model;

// What one case did, for its failure message.
struct Case {
    // Text printed ahead of the fault when the case fails: the tables, the clauses and the options
    // in the order they were drawn. A case that passes never shows it.
    std::string log;
    // Empty as long as the case holds. RunCases takes a non-empty text here as the failure of the
    // case.
    std::string fault;
    void Note(const std::string& line) { log += line + "\n"; }
    // Keeps the first fault and ignores later ones, because a wrong row set usually brings an
    // order fault with it and the first message is the nearest to the cause. The case itself runs
    // on after the call.
    void Fail(const std::string& what) {
        if (fault.empty()) fault = what;
    }
};

// The test parameter names the storage. A test passes its body to RunCases, which seeds a
// generator for each case. The body draws tables, writes them with MakeTable, logs them with
// Describe, builds an operator tree and the same result in the model, and compares what Read
// returns through ExpectSameRows and ExpectOrder. The tree must be gone before the body calls
// DropTables, so the bodies keep it in an inner block.
class DifferentialTest : public test::OperatorTest {
protected:
    // Runs the cases, each with its own generator; stops at the third
    // failing case.
    void RunCases(const std::function<void(Generator&, Case&, int)>& body) {
        // Without VRD_DIFF_SEED each call draws a new base, so each test and each storage explores
        // other cases on every run. The base is printed even when all is well, so that a passing
        // run can be repeated too.
        const auto base = static_cast<uint64_t>(vrd::test::EnvNumber("VRD_DIFF_SEED", static_cast<int64_t>(std::random_device{}())));
        // A database file commits to disk: fewer cases there by default.
        const int64_t count = vrd::test::EnvNumber("VRD_DIFF_CASES", vrd::test::TestSize(InMemory() ? 150 : 50, InMemory() ? 1500 : 500));
        // -1 runs every case. Otherwise the loop still counts up from 0 and skips the rest, so the
        // chosen number must be below count to be reached.
        const int64_t only = vrd::test::EnvNumber("VRD_DIFF_CASE", -1);
        int failures = 0;
        for (int64_t n = 0; n < count && failures < 3; ++n) {
            if (only >= 0 && n != only) continue;
            // The seed depends on the base and the case number alone, not on how much earlier
            // cases drew, which is what lets a single case be replayed. Base 7 and case 2 give 7 *
            // 1000003 + 2 = 7000023. The arithmetic is unsigned, so a large base wraps around in a
            // defined way.
            Generator g(base * 1000003u + static_cast<uint64_t>(n));
            Case c;
            // An engine exception counts as a failure of this case only. The body is left before
            // its DropTables, so the finished tables stay in made_ and the next case that gets to
            // its end drops them as well. Table names carry the case number and so do not clash
            // meanwhile.
            try {
                body(g, c, static_cast<int>(n));
            } catch (const EVRDException& e) {
                c.Fail(std::string("engine error: ") + e.what());
            }
            if (!c.fault.empty()) {
                ++failures;
                // A non-fatal failure, so that the loop goes on and up to three failing cases are
                // shown in one run.
                ADD_FAILURE() << "case " << n << " of seed " << base << " (" << GetParam()
                              << "; replay with VRD_DIFF_SEED=" << base << " VRD_DIFF_CASE=" << n << ")\n"
                              << c.log << c.fault;
            }
        }
        std::printf("[ differential ] %s: seed %llu, %lld cases\n", GetParam().c_str(),
                    static_cast<unsigned long long>(base), static_cast<long long>(count));
    }

    // The positions matter: the tests use 1 for K, 2 for S, 3 for D and 4 for V as plain numbers,
    // in K * 2, in the aggregates and in the join of the TOP test. MakeTable looks for ID in first
    // place. A new column belongs at the end, or those numbers must change with it.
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
        // The fields are made in the order of the model's columns, so that field i of the table is
        // value i of a model row. The writing loop below and the numbering of conditions and
        // select lists rest on this.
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
        // A table whose first column has another name, such as BID or K, gets no index at all. The
        // joins and set operations therefore meet inputs with and without an index.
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
                // At most one of these three tests holds. A null matches none of them, so its
                // field is left as Append made it, and the model needs that to be a null.
                if (v.kind == Value::Kind::Number) f.SetAsInteger(static_cast<int32_t>(v.number));
                if (v.kind == Value::Kind::Text) f.SetAsString(v.text);
                // The model keeps a date as a day number in the same member as a plain number;
                // here it is turned into the engine's date. FromVariant has to make the way back
                // when the rows are read.
                if (v.kind == Value::Kind::Date) f.SetAsDateTime(DayNumberToDate(static_cast<int32_t>(v.number)));
            }
            table->Post();
        }
        database_->Commit();
        table->Close();
        // Noted last, once the rows are committed and the table is closed, so that DropTables is
        // given finished tables only.
        made_.push_back(t.name);
    }
    // Call it when no operator over the tables is alive any more. The list is emptied afterwards,
    // so a later case does not try to delete the same tables again.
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
        // Row layout: with three visible columns and extra = {5}, each row has four values and
        // field 5 stands at position 3. The order keys of the callers count positions in this
        // layout, not columns of the table.
        RowList rows;
        TVRDVariant v;
        // An empty VisibleColumns means that no choice was made and every field counts as visible.
        const int32_t visible =
            op.VisibleColumns.empty() ? op.FieldCount() : static_cast<int32_t>(op.VisibleColumns.size());
        for (op.First(); !op.Eof(); op.Next()) {
            Row r;
            for (int32_t c = 0; c < visible; ++c) {
                // A visible position has to be turned into a field number first, because hidden
                // fields may lie between the visible ones. The numbers in extra are field numbers
                // already and are used as they are.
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

    // Compares how often each row occurs and says nothing about order. The message holds the
    // difference first and then both full lists, since the difference alone rarely shows which
    // clause went wrong.
    static void ExpectSameRows(Case& c, const RowList& actual, const RowList& expected) {
        const std::string diff = MultisetDifference(actual, expected);
        if (!diff.empty()) c.Fail("rows differ:\n" + diff + "actual:\n" + Show(actual) + "expected:\n" + Show(expected));
    }
    // Checks that the rows agree with the keys without comparing them with one expected sequence.
    // Rows tied under the keys may come in either order, so a list compared position by position
    // would report faults that are none.
    static void ExpectOrder(Case& c, const RowList& actual, const std::vector<OrderKey>& keys) {
        const std::string fault = OrderFault(actual, keys);
        if (!fault.empty()) c.Fail("out of order: " + fault + "\nactual:\n" + Show(actual));
    }

    // Names of the tables written and not yet dropped. It may hold tables of an earlier case that
    // ended in an exception.
    std::vector<std::string> made_;
};

// ORDER BY names and their lists as SetOrderBy takes them.
struct OrderBy {
    // The first three are lists separated by semicolons; a name in descending or noCase also
    // stands in fields. The last one is the clause as it appears in the log.
    std::string fields, descending, noCase, text;
    std::vector<OrderKey> keys;  // over the read row
    // Adds one key to the engine's lists and to the model's keys in one go, so the two cannot
    // drift apart. K at position 1 descending, then S at position 2 without case, give fields
    // "K;S", descending "K", noCase "S" and the text "K DESC, S NO_CASE". The position is the one
    // in the row Read returns, which may differ from the column number in the table.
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
    // RandomPredicate numbers the columns within the list it is given, so the drawn numbers refer
    // to subset. With allowed = {4, 1} a drawn 0 must become 4 and a drawn 1 stays 1. The list
    // must not be empty, as there would be no column to draw.
    std::vector<Column> subset;
    for (int i : allowed) subset.push_back(columns[static_cast<size_t>(i)]);
    std::unique_ptr<Predicate> c = RandomPredicate(g, subset, depth);
    // Visits each node exactly once; a second visit would map a number that is mapped already. A
    // number of -1 means that the node uses no column there and is left alone.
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
        // With an alias the qualified names below use X instead of the table name, so both ways of
        // naming the leaf are tried.
        const std::string alias = g.Chance(30) ? "X" : "";
        // The spelling of a column, qualified or bare, is drawn once and then used wherever the
        // condition mentions that column. The model does not need it, since it works with column
        // numbers.
        std::vector<std::string> names;
        for (const Column& col : t.columns)
            names.push_back((g.Chance(30) ? (alias.empty() ? t.name : alias) + "." : std::string()) + col.name);
        {
            // Conditions, select list and order are all given to the leaf before Open, and the
            // leaf ends with this block, before DropTables.
            auto leaf = Leaf(t.name, alias);
            std::unique_ptr<Predicate> where;
            if (g.Chance(70)) {
                where = RandomPredicate(g, t.columns, 2);
                c.Note("WHERE " + PredicateText(*where, names));
                leaf->AddCondition(Condition(PredicateText(*where, names)));
            }
            // Table columns in the order of the result. Without a select list it is every column
            // in table order, which is what the leaf is expected to show by itself.
            std::vector<int> shown;
            for (int i = 0; i < static_cast<int>(t.columns.size()); ++i) shown.push_back(i);
            if (g.Chance(60)) {
                shown = g.SomeColumns(static_cast<int>(t.columns.size()));
                std::vector<Item> items;
                std::string text;
                for (int col : shown) {
                    // The alias changes the name of the result column, not its value or its place,
                    // so the model takes no notice of it.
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
                // No more keys than there are shown columns, as each key takes another column.
                const int keys = g.Int(1, std::min<int>(2, static_cast<int>(shown.size())));
                std::vector<int> picked = shown;
                for (int k = 0; k < keys; ++k) {
                    // Picks from the part not used yet and swaps the pick to the front, so no
                    // column is drawn twice. With shown = {3, 0, 2} and a first draw of 2 the copy
                    // becomes {2, 0, 3}: column 2 is the first key and the second draw starts at
                    // index 1.
                    const int at = g.Int(k, static_cast<int>(picked.size()) - 1);
                    std::swap(picked[static_cast<size_t>(k)], picked[static_cast<size_t>(at)]);
                    const int col = picked[static_cast<size_t>(k)];
                    const bool text = t.columns[static_cast<size_t>(col)].type == ColumnType::Text;
                    // The place is looked up in shown, which the swaps leave untouched. In {3, 0,
                    // 2} column 2 is at position 2, and that is where its value stands in the rows
                    // that are read.
                    const int position = static_cast<int>(std::find(shown.begin(), shown.end(), col) - shown.begin());
                    // Ordered by the column's own name even when the select list gave it an alias.
                    // NO_CASE is drawn for texts alone.
                    order.Add(t.columns[static_cast<size_t>(col)].name, position, g.Chance(40), text && g.Chance(40));
                }
                c.Note("ORDER BY " + order.text);
                leaf->SetOrderBy(order.fields, order.descending, order.noCase);
            }
            leaf->Open(true, nullptr, nullptr);
            const RowList actual = Read(*leaf);
            // Filtered before projected, because the condition may use a column that is not shown.
            // A null pointer stands for no condition.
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
            // 0 gives an empty list and 1 gives a single "*"; both must show every column in table
            // order, so they share the same outs. The values 2 to 9 draw a real list.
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
                    // The expression has no column number and no name of its own, so only an alias
                    // can give it a name. Without one it is shown and compared but cannot be
                    // ordered by.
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
            // The operator takes the leaf over, so the leaf's own condition has to be set before
            // this line. The variable leaf is empty afterwards.
            auto op = std::make_unique<PassAO>(std::move(leaf));
            TVRDFields list = SelectList(items);
            op->SetSelectList(list, distinct);

            // TOP before an ORDER BY keeps the first rows of the order; set
            // after DISTINCT or an ORDER BY it changes nothing.
            const int topWhen = g.Int(0, 3);  // 0 none, 1 before the order, 2 after it
            // A first of -1 means that no start row is given. A count of 0 is drawn as well and
            // must give no rows. A topWhen of 3 draws both numbers but never hands them to the
            // operator, so that case runs without TOP just as 0 does.
            int64_t first = -1, count = -1;
            if (topWhen != 0) {
                first = g.Chance(50) ? -1 : g.Int(1, 6);
                count = g.Int(0, 8);
            }
            // Known before the order is drawn, and needed there: when TOP goes with the order, the
            // keys must be names of the input. DISTINCT is already set at this point, so a TOP
            // that comes after it is ignored.
            const bool topApplies = topWhen == 1 && !distinct;
            if (topWhen == 1) {
                c.Note("TOP " + std::to_string(count) + ", " + std::to_string(first) + " (before the order)");
                op->SetTopRowCount(first, count);
            }

            // The operator's own condition, over plain selected columns by
            // name; not with a start row, which counts the rows before it.
            std::unique_ptr<Predicate> own;
            // Table columns that are selected directly; the expression is left out. PredicateOver
            // gives the condition numbers of the table's row, so the model can evaluate it on the
            // input row before the select list is applied.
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
                // A list without items shows everything and leaves no column to keep for the
                // order. The same holds for "*", where unselected comes out empty.
                if (!items.empty() && g.Chance(30)) {
                    std::vector<int> unselected;
                    for (int i = 0; i < width; ++i)
                        if (std::none_of(outs.begin(), outs.end(), [&](const Out& o) { return o.column == i; }))
                            unselected.push_back(i);
                    if (!unselected.empty()) {
                        extraColumn = g.Pick(unselected);
                        const std::string& name = t.columns[static_cast<size_t>(extraColumn)].name;
                        // Called for its effect: the last argument asks that the hidden field be
                        // brought into the result, and a return of 1 says that exactly one field
                        // was found. It has to happen before SetOrderBy names the column and
                        // before Open.
                        if (op->FindFields(name, "", false, false, nullptr, true) != 1) c.Fail("cannot unhide " + name);
                    }
                }
                const int keys = g.Int(1, 2);
                for (int k = 0; k < keys; ++k) {
                    // The extra column can be the first key only. Its position is outs.size(), the
                    // place right behind the visible columns, where both Read and the model put
                    // the extra value.
                    const bool useExtra = extraColumn >= 0 && (k == 0 ? g.Chance(70) : false);
                    const int position = useExtra ? static_cast<int>(outs.size())
                                                  : g.Int(0, static_cast<int>(outs.size()) - 1);
                    if (!useExtra && outs[static_cast<size_t>(position)].column < 0 &&
                        outs[static_cast<size_t>(position)].alias.empty())
                        continue;  // an expression without alias has no name to order by
                    // -1 for the expression. The lines below rely on that: it is ordered by its
                    // alias, left out when TOP applies because the input has no such column, and
                    // never taken for a text.
                    const int col = useExtra ? extraColumn : outs[static_cast<size_t>(position)].column;
                    std::string name = useExtra ? t.columns[static_cast<size_t>(col)].name
                                                : outs[static_cast<size_t>(position)].name;
                    const std::string& alias = useExtra ? std::string() : outs[static_cast<size_t>(position)].alias;
                    // The input is ordered by the names when TOP applies.
                    if (col < 0 || (!alias.empty() && !topApplies && g.Chance(60))) name = alias;
                    if (col < 0 && topApplies) continue;
                    // A position already used as a key is skipped, since a second key on the same
                    // column would order nothing. Together with the other skips this can leave no
                    // key at all, and then no ORDER BY is set.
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
                // The operator's own record of the TOP shows whether it was accepted. After
                // DISTINCT or an ORDER BY it must still be -1; with neither of them a count of 5
                // must read as 5.
                if (op->TopCount != (distinct || !order.keys.empty() ? -1 : count))
                    c.Fail("TOP taken as " + std::to_string(op->TopCount));
            }
            // The final answer to whether TOP limits the rows, now that the order is known. Set
            // early it holds unless there is DISTINCT; set late it holds only if there is neither
            // DISTINCT nor a key. The model below goes by this and not by topApplies.
            const bool topUsed = topWhen == 1 ? !distinct : (topWhen == 2 && !distinct && order.keys.empty());

            op->Open(true, nullptr, nullptr);
            if (extraColumn >= 0) {
                // The field number is looked up in the opened result and handed to Read as an
                // extra column, so the value can be checked although it is not visible.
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
            // Numbers the input rows before the operator's own condition sees them. With first = 3
            // the rows 1 and 2 are passed over whether or not they meet the condition, and count
            // then applies to the rows that do meet it. With an order the start row counts sorted
            // rows instead and is left to Slice.
            int64_t counter = 0;
            for (const Row& in : input) {
                ++counter;
                if (topUsed && order.keys.empty() && first > 1 && counter < first) continue;
                // An unknown result has no value and so differs from true; the row is dropped just
                // as for false.
                if (own && Evaluate(*own, in) != true) continue;
                Row r;
                for (const Out& o : outs) {
                    if (o.column >= 0) {
                        r.push_back(in[static_cast<size_t>(o.column)]);
                    } else {
                        // K is column 1 of the table. Twice a null is again a null, not 0.
                        const Value& k = in[1];
                        r.push_back(k.IsNull() ? Value::Null() : Value::Number(k.number * 2));
                    }
                }
                // Added behind the visible values to match the layout of Read with its extra
                // column.
                if (extraColumn >= 0) r.push_back(in[static_cast<size_t>(extraColumn)]);
                rows.push_back(std::move(r));
            }
            // Rows are compared on the first outs.size() values, so the order column does not make
            // two rows different. If only K is shown and D is kept for the order, the rows (1, day
            // 5) and (1, day 7) are one combination, and the first of them stays with its day 5.
            // Which row stays matters, because its D decides the place in the order.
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
                // Equal keys alone would let an invented row pass, or one row given twice in place
                // of its tie. This check counts repeats and so finds both.
                keysFault += NotContained(actual, rows);
                if (!keysFault.empty())
                    c.Fail("TOP of the order:\n" + keysFault + "actual:\n" + Show(actual) + "sorted input:\n" +
                           Show(Sorted(rows, order.keys)));
            } else {
                // Starts at 1 because the loop has already passed over the rows before the start
                // row. With first = 3, count = 2 and six rows without a condition, rows holds 3 to
                // 6 and the cut leaves 3 and 4.
                if (topUsed) rows = Slice(rows, 1, count);
                ExpectSameRows(c, actual, rows);
            }
            if (!order.keys.empty()) ExpectOrder(c, actual, order.keys);
        }
        DropTables();
    });
}


// A side of a join as the model sees it: its columns, qualified names and
// rows.
struct Side {
    // Index i means the same column in columns, in names and in each row. Whatever adds to one of
    // them must add to the others at the same place.
    std::vector<Column> columns;
    std::vector<std::string> names;  // "TABLE.COLUMN"
    RowList rows;
};

// The names are later split again at their first dot, so a table name must not contain one. Names
// such as A12 meet this.
Side SideOf(const Table& t, const RowList& rows) {
    Side s{t.columns, {}, rows};
    for (const Column& c : t.columns) s.names.push_back(t.name + "." + c.name);
    return s;
}

// Left columns first, then the right ones, the layout Join gives its rows. Right column 1 behind a
// left side of five columns is column 6. The rows come in ready made, as the sides alone do not
// tell how they were joined.
Side Joined(const Side& l, const Side& r, RowList rows) {
    Side s{l.columns, l.names, std::move(rows)};
    s.columns.insert(s.columns.end(), r.columns.begin(), r.columns.end());
    s.names.insert(s.names.end(), r.names.begin(), r.names.end());
    return s;
}

// Whether a key pair uses a column another pair uses already (an input
// would be sorted by one field twice).
bool Reuses(const std::vector<std::pair<int, int>>& keys, std::pair<int, int> pair) {
    // One shared side is enough. With the pair (1, 1) listed, (1, 4) and (4, 1) are refused while
    // (4, 4) is accepted.
    return std::any_of(keys.begin(), keys.end(),
                       [&](const auto& k) { return k.first == pair.first || k.second == pair.second; });
}

// Joins of two and three leaves: every kind, with listed keys, NATURAL,
// USING or none, an ON condition, a WHERE pushed into the join, then a
// select list with DISTINCT and ORDER BY on the join itself.
TEST_P(DifferentialTest, JoinsMatchTheBruteForce) {
    RunCases([&](Generator& g, Case& c, int n) {
        const std::string tag = std::to_string(n);
        const Table a = g.RandomTable("A" + tag, Columns());
        const Table b = g.RandomTable("B" + tag, {{"BID", ColumnType::Number},
                                                   {"K", ColumnType::Number},
                                                   {"S", ColumnType::Text},
                                                   {"D2", ColumnType::Date},
                                                   {"W", ColumnType::Number}});
        // The third table has at most 12 rows, which bounds two cross joins at 30 * 30 * 12 =
        // 10800 rows. It is drawn empty when it is not used, and then it is never written to the
        // database.
        const bool three = g.Chance(25);
        const Table t3 = g.RandomTable("C" + tag, {{"K", ColumnType::Number}, {"T", ColumnType::Text}}, three ? 12 : 0);
        MakeTable(a);
        MakeTable(b);
        Describe(c, a);
        Describe(c, b);
        if (three) {
            MakeTable(t3);
            Describe(c, t3);
        }
        {
            // Indexed by the drawn kind. The same number is cast to JoinKind for the model and
            // passed to the operator unchanged, so this list, the enum and the engine's constants
            // must keep one order.
            static const char* kKinds[] = {"CROSS", "INNER", "LEFT", "RIGHT", "FULL"};
            // One join of left (a side) with the leaf of table t.
            const auto join = [&](std::unique_ptr<TVRDRelationalAO> left, const Side& l, const Table& t,
                                  Side& out) -> std::unique_ptr<TVRDRelationalAO> {
                // The model joins its own rows while the operator reads the table. For a second
                // join the left rows are the model's result of the first one, so the two
                // computations never share data.
                const Side r = SideOf(t, t.rows);
                const uint8_t kind = static_cast<uint8_t>(g.Int(0, 4));
                JoinSpec joinPlan;
                joinPlan.kind = static_cast<JoinKind>(kind);
                std::string text = std::string(kKinds[kind]) + " JOIN " + t.name;
                // Keys: none, NATURAL (columns of the same name), USING
                // (some of them) or listed pairs of one type.
                std::vector<std::pair<int, int>> sameName, sameType;
                // A pair needs equal types even when the names agree. The first two tables give 3
                // * 3 number pairs, one of texts and one of dates, 11 in all; K and S are the two
                // that also share a name.
                for (size_t i = 0; i < l.columns.size(); ++i)
                    for (size_t j = 0; j < r.columns.size(); ++j) {
                        if (l.columns[i].type != r.columns[j].type) continue;
                        sameType.push_back({static_cast<int>(i), static_cast<int>(j)});
                        if (l.columns[i].name == r.columns[j].name)
                            sameName.push_back({static_cast<int>(i), static_cast<int>(j)});
                    }
                const int keyMode = kind == JoinCross ? 0 : g.Int(0, 3);  // none, NATURAL, USING, listed
                bool natural = false;
                TVRDFields leftKeys, rightKeys;
                if (keyMode == 1 && !sameName.empty()) {
                    natural = true;
                    // A name twice on the left side (after a first join)
                    // pairs with its first column.
                    for (const std::pair<int, int>& pair : sameName) {
                        // For a second join the left side has K twice, at columns 1 and 6, and
                        // both pair with column 0 of the third table. Only 1 is the first of its
                        // name, so the one key is (1, 0). The operator gets no lists here and has
                        // to find the same pair by itself.
                        const std::string& name = l.columns[static_cast<size_t>(pair.first)].name;
                        const bool rightTaken = std::any_of(joinPlan.keys.begin(), joinPlan.keys.end(),
                                                            [&](const auto& k) { return k.second == pair.second; });
                        const bool firstOfName =
                            std::find_if(l.columns.begin(), l.columns.end(),
                                         [&](const Column& col) { return col.name == name; }) -
                                l.columns.begin() ==
                            pair.first;
                        if (!rightTaken && firstOfName) joinPlan.keys.push_back(pair);
                    }
                    text = "NATURAL " + text;
                } else if (keyMode == 2 && !sameName.empty()) {
                    std::string using_;
                    for (const auto& [i, j] : sameName) {
                        // The first pair is always taken, so USING is never empty; each further
                        // one has an even chance.
                        if (!joinPlan.keys.empty() && g.Chance(50)) continue;
                        // Keeps the second K of a joined left side from pairing with a right
                        // column that is in use already.
                        if (Reuses(joinPlan.keys, {i, j})) continue;
                        joinPlan.keys.push_back({i, j});
                        using_ += (using_.empty() ? "" : ", ") + r.columns[static_cast<size_t>(j)].name;
                    }
                    text += " USING (" + using_ + ")";
                } else if (keyMode == 3) {
                    const int pairs = g.Int(1, 2);
                    for (int k = 0; k < pairs; ++k) {
                        // The same pair may be drawn twice and is then dropped, so two draws can
                        // end in one key. The first is always accepted.
                        const auto pair = g.Pick(sameType);
                        if (!Reuses(joinPlan.keys, pair)) joinPlan.keys.push_back(pair);
                    }
                    text += " ON KEYS";
                    for (const auto& [i, j] : joinPlan.keys)
                        text += " " + l.names[static_cast<size_t>(i)] + " = " + r.names[static_cast<size_t>(j)];
                }
                if (!natural) {
                    for (const auto& [i, j] : joinPlan.keys) {
                        const std::string& ln = l.names[static_cast<size_t>(i)];
                        const std::string& rn = r.names[static_cast<size_t>(j)];
                        // Written either way round: the join turns the pair.
                        const bool turned = g.Chance(20);
                        // A turned pair goes into the lists with its sides exchanged: for A3.K =
                        // B3.W the left list gets B3 and W, the right list A3 and K. The model's
                        // keys stay as they are, because the meaning must not change.
                        leftKeys.AddField(turned ? t.name : ln.substr(0, ln.find('.')),
                                          turned ? rn.substr(rn.find('.') + 1) : ln.substr(ln.find('.') + 1));
                        rightKeys.AddField(turned ? ln.substr(0, ln.find('.')) : t.name,
                                           turned ? ln.substr(ln.find('.') + 1) : rn.substr(rn.find('.') + 1));
                    }
                }
                // Needed for the columns and names of the joined row, over which ON is drawn and
                // written; the rows are not known yet.
                Side both = Joined(l, r, {});
                std::unique_ptr<Predicate> on;
                std::unique_ptr<TVRDExpression> onExpr;
                if (kind != JoinCross && g.Chance(35)) {
                    on = RandomPredicate(g, both.columns, 1, true);
                    text += " ON " + PredicateText(*on, both.names);
                    onExpr = Condition(PredicateText(*on, both.names));
                }
                // A bare pointer into on, which lives until the end of this call and so outlasts
                // the use by Join below. The operator has an expression of its own, made from the
                // same text.
                joinPlan.on = on.get();
                c.Note(text);
                // Without keys the operator gets either null pointers or two empty lists, and both
                // must mean the same. NATURAL always gets null pointers.
                const bool listsGiven = keyMode != 0 || g.Chance(50);
                // The constructor takes the right keys before the left ones. Both have the same
                // type, so an exchange would compile without a word.
                auto op = std::make_unique<TVRDAOJoin>(std::move(left), std::move(onExpr),
                                                       listsGiven && !natural ? &rightKeys : nullptr,
                                                       listsGiven && !natural ? &leftKeys : nullptr, natural, kind,
                                                       Leaf(t.name));
                out = Joined(l, r, Join(l.rows, l.columns.size(), r.rows, r.columns.size(), joinPlan));
                return op;
            };

            Side ab;
            // The lambda fills ab with the model's view of this join while it returns the
            // operator. That view is the left side of a third table's join, or the result if there
            // is none.
            std::unique_ptr<TVRDRelationalAO> tree = join(Leaf(a.name), SideOf(a, a.rows), b, ab);
            Side result = ab;
            if (three) tree = join(std::move(tree), ab, t3, result);

            // A WHERE pushed into the top join: it sees the null sides.
            auto* top = static_cast<TVRDAOJoin*>(tree.get());
            if (g.Chance(40)) {
                auto where = RandomPredicate(g, result.columns, 1, true);
                c.Note("WHERE " + PredicateText(*where, result.names));
                top->AddCondition(Condition(PredicateText(*where, result.names)));
                // Applied to the joined rows, after ON and after the rows without a partner were
                // filled up with nulls. Filtering a side before an outer join would give another
                // result.
                result.rows = Filter(result.rows, where.get());
            }
            std::vector<int> shown;
            TVRDFields list;
            if (g.Chance(50)) {
                shown = g.SomeColumns(static_cast<int>(result.columns.size()));
                std::string text;
                for (int col : shown) {
                    const std::string& name = result.names[static_cast<size_t>(col)];
                    // Split into table and column, because K and S occur in more than one table
                    // and the bare name would not tell which is meant.
                    list.AddField(name.substr(0, name.find('.')), name.substr(name.find('.') + 1));
                    text += (text.empty() ? "" : ", ") + name;
                }
                c.Note("SELECT " + text);
            } else {
                for (int i = 0; i < static_cast<int>(result.columns.size()); ++i) shown.push_back(i);
            }
            const bool distinct = g.Chance(30);
            if (distinct) c.Note("DISTINCT");
            top->SetSelectList(list, distinct);
            OrderBy order;
            if (g.Chance(40)) {
                // A position among the shown columns, which is also the position in the rows that
                // are read. The column of the joined row is shown[col].
                const int col = g.Int(0, static_cast<int>(shown.size()) - 1);
                const std::string& name = result.names[static_cast<size_t>(shown[static_cast<size_t>(col)])];
                // Ordered by the join's own name of the column.
                int32_t fieldNo = -1;
                std::vector<int32_t> found;
                // The order is set only if exactly one field answers to the qualified name;
                // otherwise the case goes on without an ORDER BY. The name then comes from the
                // field itself, since the join may call the column by another name than its table
                // does.
                if (top->FindFields(name.substr(name.find('.') + 1), name.substr(0, name.find('.')), false, false,
                                    &found, false) == 1) {
                    fieldNo = found[0];
                    const bool text = result.columns[static_cast<size_t>(shown[static_cast<size_t>(col)])].type ==
                                      ColumnType::Text;
                    order.Add(top->Field(fieldNo).Name, col, g.Chance(50), text && g.Chance(40));
                    c.Note("ORDER BY " + order.text);
                    top->SetOrderBy(order.fields, order.descending, order.noCase);
                }
            }
            tree->Open(true, nullptr, nullptr);
            const RowList actual = Read(*tree);
            RowList expected = Project(result.rows, shown);
            // After the projection, because DISTINCT looks at the shown columns. Two joined rows
            // that differ in a hidden column alone become one.
            if (distinct) expected = DistinctRows(expected);
            ExpectSameRows(c, actual, expected);
            if (!order.keys.empty()) ExpectOrder(c, actual, order.keys);
        }
        DropTables();
    });
}


// UNION, INTERSECT and EXCEPT, with and without ALL, pairing by position,
// CORRESPONDING or CORRESPONDING BY, over projected leaves with conditions,
// and an ORDER BY on the result.
TEST_P(DifferentialTest, SetOperationsMatchTheBruteForce) {
    RunCases([&](Generator& g, Case& c, int n) {
        const std::string tag = std::to_string(n);
        const Table a = g.RandomTable("A" + tag, Columns());
        const Table b = g.RandomTable("B" + tag, {{"BID", ColumnType::Number},
                                                   {"K", ColumnType::Number},
                                                   {"S", ColumnType::Text},
                                                   {"D2", ColumnType::Date},
                                                   {"W", ColumnType::Number}});
        MakeTable(a);
        MakeTable(b);
        Describe(c, a);
        Describe(c, b);
        {
            // The paired columns: one type each, a column of that type from
            // each table.
            const auto ofType = [&](const Table& t, ColumnType type) {
                // Both tables have at least one column of each type. Pick needs that, as it cannot
                // draw from an empty list.
                std::vector<int> cols;
                for (size_t i = 0; i < t.columns.size(); ++i)
                    if (t.columns[i].type == type) cols.push_back(static_cast<int>(i));
                return g.Pick(cols);
            };
            static const std::vector<ColumnType> kTypes = {ColumnType::Number, ColumnType::Text, ColumnType::Date};
            // A leaf refuses a field named twice: every column once.
            std::vector<int> leftCols, rightCols;
            // Up to three pairs. A draw that hits a column in use is dropped and not repeated, so
            // there may be fewer, but the first always counts and there is at least one pair. A
            // second Date pair, for one, can never be added, since each table has a single date
            // column.
            for (int k = g.Int(1, 3); k > 0; --k) {
                const ColumnType type = g.Pick(kTypes);
                const int lc = ofType(a, type), rc = ofType(b, type);
                if (std::find(leftCols.begin(), leftCols.end(), lc) != leftCols.end() ||
                    std::find(rightCols.begin(), rightCols.end(), rc) != rightCols.end())
                    continue;
                leftCols.push_back(lc);
                rightCols.push_back(rc);
            }
            const int pairs = static_cast<int>(leftCols.size());
            // At most three of the five columns are in use when this is called, so there is always
            // one left to pick.
            const auto unused = [&](const Table& t, const std::vector<int>& used) {
                std::vector<int> free;
                for (int i = 0; i < static_cast<int>(t.columns.size()); ++i)
                    if (std::find(used.begin(), used.end(), i) == used.end()) free.push_back(i);
                return g.Pick(free);
            };
            const int mode = g.Int(0, 2);  // by position, CORRESPONDING, CORRESPONDING BY
            // Shown columns of each input with their names; paired ones
            // share a name P<k> when names pair them.
            struct Shown {
                std::vector<int> cols;
                std::vector<std::string> names;
            } left, right;
            for (int k = 0; k < pairs; ++k) {
                left.cols.push_back(leftCols[static_cast<size_t>(k)]);
                left.names.push_back("P" + std::to_string(k));
                right.cols.push_back(rightCols[static_cast<size_t>(k)]);
                right.names.push_back("P" + std::to_string(k));
            }
            std::vector<std::string> byNames;
            if (mode == 0) {
                // A left input with more fields contributes as many as the
                // right one has.
                if (g.Chance(30)) {
                    // Put at the end on purpose: position pairing stops at the narrower side, so
                    // this column is cut off and the pairs before it keep their types.
                    left.cols.push_back(unused(a, left.cols));
                    left.names.push_back("LX");
                }
            } else {
                // Unpaired columns on either side, and the right side in
                // another order.
                if (g.Chance(40)) {
                    // Put at the front, so that position and name no longer agree. An operator
                    // that paired by position here would compare the wrong columns.
                    left.cols.insert(left.cols.begin(), unused(a, left.cols));
                    left.names.insert(left.names.begin(), "LX");
                }
                if (g.Chance(40)) {
                    right.cols.push_back(unused(b, right.cols));
                    right.names.push_back("RX");
                }
                // Shuffles the right side; columns and names are exchanged in step, so each name
                // stays with its column. The left side keeps its order, because that order fixes
                // the columns of the result when no BY list is given.
                for (size_t i = right.cols.size(); i > 1; --i) {
                    const size_t j = static_cast<size_t>(g.Int(0, static_cast<int>(i) - 1));
                    std::swap(right.cols[i - 1], right.cols[j]);
                    std::swap(right.names[i - 1], right.names[j]);
                }
                if (mode == 2) {
                    // Runs from the highest pair down, so the BY list may name the columns in
                    // another order than the left side does. Three pairs can give P2, P0. The
                    // first one is always taken, as the list must not be empty.
                    for (int k = pairs - 1; k >= 0; --k)
                        if (byNames.empty() || g.Chance(50)) byNames.push_back("P" + std::to_string(k));
                }
            }
            // The pairs as the operator forms them: by position up to the
            // narrower side, by name in the left order, by the BY list.
            std::vector<std::pair<int, int>> paired;  // positions in left, right
            if (mode == 0) {
                for (size_t i = 0; i < std::min(left.cols.size(), right.cols.size()); ++i)
                    paired.push_back({static_cast<int>(i), static_cast<int>(i)});
            } else {
                // With left names LX, P0, P1 and right names P1, RX, P0 the pairs are (1, 2) and
                // (2, 0). LX has no partner and drops out, and RX is never looked up. With a BY
                // list its order decides the order of the result's columns.
                const std::vector<std::string>& names = mode == 2 ? byNames : left.names;
                for (const std::string& name : names) {
                    const auto l = std::find(left.names.begin(), left.names.end(), name);
                    const auto r = std::find(right.names.begin(), right.names.end(), name);
                    if (l != left.names.end() && r != right.names.end())
                        paired.push_back({static_cast<int>(l - left.names.begin()),
                                          static_cast<int>(r - right.names.begin())});
                }
            }
            // Position pairing needs one type per pair: the extra left
            // column may not pair (the right side is never wider there).
            const auto input = [&](const Table& t, const Shown& shown, RowList& rows) {
                // Builds one input twice: as a leaf with aliases and a condition, and as the
                // model's rows in the same column order. The condition uses the table's own column
                // names, not the aliases, and is applied before the projection. The drawn
                // predicate may end with this call, as the leaf was given an expression made from
                // its text.
                auto leaf = Leaf(t.name);
                std::vector<Item> items;
                std::string text;
                for (size_t i = 0; i < shown.cols.size(); ++i) {
                    const std::string& field = t.columns[static_cast<size_t>(shown.cols[i])].name;
                    items.push_back({"", field, shown.names[i], ""});
                    text += (text.empty() ? "" : ", ") + field + " AS " + shown.names[i];
                }
                TVRDFields list = SelectList(items);
                leaf->SetSelectList(list, false);
                std::unique_ptr<Predicate> where;
                if (g.Chance(40)) {
                    std::vector<std::string> names;
                    for (const Column& col : t.columns) names.push_back(col.name);
                    where = RandomPredicate(g, t.columns, 1);
                    text += " WHERE " + PredicateText(*where, names);
                    leaf->AddCondition(Condition(PredicateText(*where, names)));
                }
                c.Note("(SELECT " + text + " FROM " + t.name + ")");
                rows = Project(Filter(t.rows, where.get()), shown.cols);
                return leaf;
            };
            RowList leftRows, rightRows;
            auto l = input(a, left, leftRows);
            // One number serves as index of the names, as SetKind in the model and as the
            // operator's kind, so the three must keep one order.
            const uint8_t kind = static_cast<uint8_t>(g.Int(0, 2));
            const bool all = g.Chance(50);
            static const char* kKinds[] = {"UNION", "INTERSECT", "EXCEPT"};
            std::string how = std::string(kKinds[kind]) + (all ? " ALL" : "");
            if (mode == 1) how += " CORRESPONDING";
            TVRDFields by;
            if (mode == 2) {
                how += " CORRESPONDING BY (";
                for (const std::string& name : byNames) {
                    by.AddField("", name);
                    // Each pair stands in the list once, so the comparison with the last name is
                    // true at the end only and closes the bracket there.
                    how += name + (name == byNames.back() ? ")" : ", ");
                }
            }
            c.Note(how);
            auto r = input(b, right, rightRows);
            // The fourth argument of the call asks for pairing by name and the third for the
            // removal of repeats, hence the negated all. The BY list is passed for that mode
            // alone; the plain CORRESPONDING has a null pointer.
            auto op = std::make_unique<TVRDAOUnion>(std::move(l), mode == 2 ? &by : nullptr, !all, mode != 0,
                                                    nullptr, nullptr, kind, std::move(r));
            // Each side is cut to its paired columns in the order of the pairs. After that column
            // k of both means the same, which SetOperation needs because it compares whole rows.
            std::vector<int> leftPaired, rightPaired;
            for (const auto& [li, ri] : paired) {
                leftPaired.push_back(li);
                rightPaired.push_back(ri);
            }
            OrderBy order;
            if (g.Chance(40)) {
                const int k = g.Int(0, static_cast<int>(paired.size()) - 1);
                // A result column bears the name it has on the left side. Its position in the
                // result is k, the number of the pair, and not its place in the left input.
                const std::string& name = left.names[static_cast<size_t>(paired[static_cast<size_t>(k)].first)];
                const bool text =
                    a.columns[static_cast<size_t>(left.cols[static_cast<size_t>(paired[static_cast<size_t>(k)].first)])]
                        .type == ColumnType::Text;
                order.Add(name, k, g.Chance(50), text && g.Chance(40));
                c.Note("ORDER BY " + order.text);
                op->SetOrderBy(order.fields, order.descending, order.noCase);
            }
            op->Open(true, nullptr, nullptr);
            const RowList actual = Read(*op);
            const RowList expected = SetOperation(Project(leftRows, leftPaired), Project(rightRows, rightPaired),
                                                  static_cast<SetKind>(kind), all);
            ExpectSameRows(c, actual, expected);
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
                // Column of the table's row that is aggregated, or -1 for COUNT(*), which looks at
                // no column.
                int column;
                ColumnType type;
            };
            // The index in this list is used twice: shownAggs stores it, and the full row below
            // holds the aggregates in the same order behind the group columns. The column numbers
            // are those of Columns().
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
            // Draws from 0 to 3 and adds 1, which leaves out ID: it differs in every row and would
            // make each group a single row. At most two columns are taken, and there may be none.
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
            // Without group columns at least one aggregate is needed, or the select list would be
            // empty. The same aggregate may come up more than once.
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
            // With no group columns the operator gets either an empty list or a null pointer; both
            // must give one group over all rows.
            const bool listGiven = !groups.empty() || g.Chance(50);
            auto op = std::make_unique<TVRDAOGroupBy>(std::move(leaf), list, listGiven ? &groupList : nullptr);
            op->SetSelectList(list, false);

            // HAVING over the group columns and any aggregate.
            std::vector<Column> havingColumns;
            // Names and columns run in step and in the layout of the full row below: the group
            // columns, then every aggregate of the list, selected or not. The drawn numbers can
            // therefore be evaluated on that row directly.
            std::vector<std::string> havingNames;
            for (int col : groups) {
                havingColumns.push_back(t.columns[static_cast<size_t>(col)]);
                havingNames.push_back(t.columns[static_cast<size_t>(col)].name);
            }
            for (const Agg& agg : kAggs) {
                // Marked as computed, because a comparison with a date constant follows another
                // rule for an aggregate than for a field.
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
                // One group even if no row is left, so that COUNT(*) gives a row with 0. With
                // group columns and no input there are no groups and no rows.
                sets.push_back(input);
            } else {
                for (const Row& r : Sorted(input, keys)) {
                    // The input is sorted, so rows of one group stand together and a look at the
                    // last row is enough. A new set gets its row at once in the next line, so
                    // back() never meets an empty one.
                    if (sets.empty() || CompareByKeys(sets.back().back(), r, keys) != 0) sets.emplace_back();
                    sets.back().push_back(r);
                }
            }
            RowList expected;
            for (const RowList& set : sets) {
                Row full, shown;
                // Runs only with group columns, where each set has at least one row. The single
                // set without them may be empty, but then there is nothing to read here.
                for (int col : groups) full.push_back(set.back()[static_cast<size_t>(col)]);
                for (const Agg& agg : kAggs) full.push_back(AggregateOf(set, agg.kind, agg.column));
                // HAVING sees the full row, aggregates that are not selected included. An unknown
                // result removes the group as false does.
                if (having && Evaluate(*having, full) != true) continue;
                for (size_t k = 0; k < groups.size(); ++k) shown.push_back(full[k]);
                // The aggregates start behind the group columns. With two group columns the SUM(V)
                // at index 2 of the list is full[4].
                for (int at : shownAggs) shown.push_back(full[groups.size() + static_cast<size_t>(at)]);
                expected.push_back(std::move(shown));
            }
            ExpectSameRows(c, actual, expected);
            // In the shown row the group columns come first, at positions 0 and up, unlike keys,
            // which counts columns of the table. The order is checked although no ORDER BY was
            // set, as grouping itself has to bring it.
            std::vector<OrderKey> shownKeys;
            for (size_t k = 0; k < groups.size(); ++k) shownKeys.push_back({static_cast<int>(k)});
            ExpectOrder(c, actual, shownKeys);
        }
        DropTables();
    });
}


// TOP n and TOP n, m through the TOP operator over a leaf (in table order
// or an ORDER BY), a derived table with an ORDER BY (set on it or taken
// over from its leaf) and a join: rows m to m + n - 1 of the input, once.
TEST_P(DifferentialTest, TopMatchesTheBruteForce) {
    RunCases([&](Generator& g, Case& c, int n) {
        const std::string tag = std::to_string(n);
        const Table a = g.RandomTable("A" + tag, Columns());
        MakeTable(a);
        Describe(c, a);
        const int shape = g.Int(0, 3);  // leaf, ordered leaf, derived table, join
        // Only the join reads this table. For the other shapes it is drawn empty and is not
        // written.
        const Table b = g.RandomTable("B" + tag, {{"BID", ColumnType::Number}, {"K", ColumnType::Number}},
                                      shape == 3 ? 30 : 0);
        if (shape == 3) {
            MakeTable(b);
            Describe(c, b);
        }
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
            // A total order: a key, then ID. Over a leaf alone the key may
            // stand alone: rows tied under it come in the table's order (the
            // order they were written in), as a stable sort leaves them.
            OrderBy order;
            if (shape == 1 || shape == 2) {
                // Never ID itself, which may follow as the second key.
                const int col = g.Int(1, static_cast<int>(a.columns.size()) - 1);
                order.Add(a.columns[static_cast<size_t>(col)].name, col, g.Chance(50),
                          a.columns[static_cast<size_t>(col)].type == ColumnType::Text && g.Chance(40));
                if (shape == 2 || g.Chance(50)) order.Add("ID", 0, g.Chance(50), false);
                c.Note("ORDER BY " + order.text);
                // The expected rows are cut from this list, so it must already stand in the order
                // the operator reads its input. Without an order the rows stay as they were
                // written.
                input = Sorted(input, order.keys);
            }
            std::unique_ptr<TVRDRelationalAO> tree;
            bool exact = true;
            if (shape == 0 || shape == 1) {
                if (shape == 1) leaf->SetOrderBy(order.fields, order.descending, order.noCase);
                tree = std::move(leaf);
            } else if (shape == 2) {
                // The derived table has to give the same rows whether it is told the order or
                // finds it on its leaf.
                const bool onLeaf = g.Chance(50);
                c.Note(onLeaf ? "(the order set on the leaf)" : "(the order set on the derived table)");
                if (onLeaf) leaf->SetOrderBy(order.fields, order.descending, order.noCase);
                auto derived = std::make_unique<TVRDAOTableExpr>(std::move(leaf));
                TVRDFields none;
                derived->SetSelectList(none, false);
                if (!onLeaf) derived->SetOrderBy(order.fields, order.descending, order.noCase);
                tree = std::move(derived);
            } else {
                TVRDFields l, r;
                // K of both tables is the only key. As in the join test, the constructor below
                // takes the right list first.
                l.AddField(a.name, "K");
                r.AddField(b.name, "K");
                c.Note("INNER JOIN " + b.name + " ON K = K");
                auto right = Leaf(b.name);
                TVRDFields all;
                all.AddField(b.name, "BID");
                all.AddField(b.name, "K");
                right->SetSelectList(all, false);
                auto join = std::make_unique<TVRDAOJoin>(std::move(leaf), nullptr, &r, &l, false, JoinInner,
                                                         std::move(right));
                TVRDFields none;
                join->SetSelectList(none, false);
                // K is column 1 on both sides, which makes the pair (1, 1). The left rows are
                // already filtered, as the condition sits on the leaf below the join.
                input = Join(input, a.columns.size(), b.rows, b.columns.size(), JoinSpec{JoinKind::Inner, {{1, 1}}});
                tree = std::move(join);
                exact = false;  // the join's own order decides which rows
            }
            // -1 gives no start row, so the count runs from the first row. A start of 3 with a
            // count of 4 means rows 3 to 6, or fewer if the input ends before; a start behind the
            // end leaves nothing.
            const int64_t first = g.Chance(30) ? -1 : g.Int(1, 8);
            const int64_t count = g.Int(0, 10);
            c.Note("TOP " + std::to_string(count) + ", " + std::to_string(first));
            // Takes the whole tree over. The range has to be set before Open.
            TVRDAOSQLTopRowCount top(std::move(tree));
            top.SetTopRowCount(first, count);
            top.Open(true, nullptr, nullptr);
            const RowList actual = Read(top);
            const RowList expected = Slice(input, first, count);
            if (exact) {
                // In order: the rows from the start row on.
                bool same = actual.size() == expected.size();
                // Lists of one row each are compared, because that comparison is exact to the
                // byte, while SameRow would accept texts that merely collate as equal. The check
                // of same stops the loop at the first difference and keeps it from running when
                // the sizes differ.
                for (size_t i = 0; same && i < actual.size(); ++i) same = MultisetDifference({actual[i]}, {expected[i]}).empty();
                if (!same)
                    c.Fail("TOP rows differ:\nactual:\n" + Show(actual) + "expected:\n" + Show(expected) + "input:\n" +
                           Show(input));
            } else {
                std::string fault = actual.size() == expected.size()
                                        ? ""
                                        : "expected " + std::to_string(expected.size()) + " rows\n";
                // For the join only the number of rows and their origin can be checked. A row
                // given more often than the joined input has it is reported here.
                fault += NotContained(actual, input);
                if (!fault.empty()) c.Fail("TOP over the join:\n" + fault + "actual:\n" + Show(actual));
            }
        }
        DropTables();
    });
}

// Runs each test once per storage. The string is what GetParam returns, so it also appears in the
// messages and tells on which storage to replay a case.
INSTANTIATE_TEST_SUITE_P(Storages, DifferentialTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
