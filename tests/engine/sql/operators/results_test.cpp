// Opening operators with inputs: rows written into a result table in
// "TEMP", TOP and its start row, DISTINCT by a unique index, ORDER BY by an
// index on the result (aliases included), and the result tables freed with
// the tree, also after a failed Open; the columns a caller unhid by name
// read from the result table like the shown ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/operators/join_ao.h"
#include "tests/engine/sql/operators/operator_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::PassAO;

class ResultsTest : public test::OperatorTest {
protected:
    // T1 passed through, showing the named columns.
    std::unique_ptr<PassAO> Over(const std::vector<Item>& items, bool distinct = false) {
        auto op = std::make_unique<PassAO>(Leaf("T1"));
        TVRDFields list = SelectList(items);
        op->SetSelectList(list, distinct);
        return op;
    }
    bool TempTableExists(const std::string& name) {
        TVRDTable t(nullptr);
        t.SetTemporary(true);
        t.SetTableName(name);
        return t.Exists();
    }
};

TEST_P(ResultsTest, TopWritesRowCountRowsFromTheStartRow) {
    struct Case {
        int64_t first, count;
        std::string rows;
    };
    for (const Case& c : {Case{-1, 0, ""}, Case{-1, 2, "1;2"}, Case{1, 2, "1;2"}, Case{3, 2, "3;4"},
                          Case{4, 10, "4;5"}, Case{9, 1, ""}}) {
        auto op = Over({{"", "CODIGO", "", ""}});
        op->SetTopRowCount(c.first, c.count);
        op->Open(true, nullptr, nullptr);
        EXPECT_EQ(Rows(*op), c.rows) << c.first << ", " << c.count;
        EXPECT_EQ(op->TopCount, -1);
        EXPECT_EQ(op->RecordCount(), static_cast<int64_t>(std::count(c.rows.begin(), c.rows.end(), ';')) +
                                         (c.rows.empty() ? 0 : 1));
    }
}

TEST_P(ResultsTest, TopIsIgnoredOnceDistinctOrAnOrderIsSet) {
    auto ordered = Over({{"", "CODIGO", "", ""}});
    ordered->SetOrderBy("CODIGO", "CODIGO", "");
    ordered->SetTopRowCount(-1, 1);
    EXPECT_EQ(ordered->TopCount, -1);
    ordered->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*ordered), "5;4;3;2;1");

    auto distinct = Over({{"", "B", "", ""}}, true);
    distinct->SetTopRowCount(2, 1);
    EXPECT_EQ(distinct->TopCount, -1);
    EXPECT_EQ(distinct->FirstRow, -1);
}

TEST_P(ResultsTest, TopWithAnOrderKeepsTheFirstRowsOfThatOrder) {
    auto op = Over({{"", "CODIGO", "", ""}, {"", "B", "", ""}});
    op->SetTopRowCount(-1, 2);
    op->SetOrderBy("B", "B", "");
    op->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*op), "1,5;3,5");
}

TEST_P(ResultsTest, DistinctKeepsTheFirstOfEachCombinationOfVisibleColumns) {
    // B repeats 5 with a row between; CODIGO is in the result for the order
    // alone, so the rows (1, 5) and (3, 5) are duplicates and (1, 5) stays:
    // sorted by CODIGO descending, 5 then comes last.
    auto op = Over({{"", "B", "", ""}}, true);
    ASSERT_EQ(op->FindFields("CODIGO", "", false, false, nullptr, true), 1);
    op->SetOrderBy("CODIGO", "CODIGO", "");
    op->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*op), "null;1;3;5");

    auto names = Over({{"", "NOME", "", ""}}, true);
    names->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*names), "Ana;bruno;Carla;ana;null") << "case tells names apart";
}

TEST_P(ResultsTest, OrderByAnAliasSortsByTheAliasedColumn) {
    for (const std::string desc : {"", "N"}) {
        auto op = Over({{"", "CODIGO", "C", ""}, {"", "NOME", "N", ""}});
        op->SetOrderBy("n", desc, "");
        op->Open(true, nullptr, nullptr);
        std::vector<std::unique_ptr<TVRDVariant>> values;
        for (op->First(); !op->Eof(); op->Next()) {
            values.push_back(std::make_unique<TVRDVariant>());
            op->GetFieldValue(*values.back(), 1, false);
        }
        ASSERT_EQ(values.size(), 5u);
        for (size_t i = 1; i < values.size(); ++i)
            EXPECT_NE(values[i - 1]->Compare(*values[i], false, false, false), desc.empty() ? 2 : 1) << desc << i;
        ASSERT_EQ(op->DataSet->FieldCount(), 2);
        EXPECT_EQ(op->DataSet->Fields(1).FieldName(), "N") << "the result shows the alias";
    }
}

TEST_P(ResultsTest, ResultTablesLiveInTempUntilTheTreeIsFreed) {
    std::string name;
    {
        auto op = Over({{"", "CODIGO", "", ""}});
        op->Open(true, nullptr, nullptr);
        name = op->DataSet->TableName();
        EXPECT_EQ(name.rfind("TEMPORARY_TABLE_{", 0), 0u) << name;
        EXPECT_TRUE(op->DataSet->Temporary());
        EXPECT_TRUE(op->Materialised);
        EXPECT_EQ(op->Left, nullptr) << "the inputs are freed";
        EXPECT_TRUE(TempTableExists(name));
    }
    EXPECT_FALSE(TempTableExists(name));

    // A failure while the rows are written: the table made for them goes
    // with the tree.
    auto failing = Over({{"", "CODIGO", "", ""}});
    failing->AddCondition(Condition("CAST(NOME AS INTEGER) > 0"));
    EXPECT_NE(NativeErrorOf([&] { failing->Open(true, nullptr, nullptr); }), 0);
    name = failing->DataSet->TableName();
    EXPECT_TRUE(TempTableExists(name));
    failing.reset();
    EXPECT_FALSE(TempTableExists(name));
}

TEST_P(ResultsTest, AHiddenColumnInTheVisibleMapIsRefused) {
    auto op = Over({{"", "CODIGO", "", ""}});
    op->Field(op->VisibleColumns[0]).Hidden = true;
    EXPECT_EQ(NativeErrorOf([&] { op->Open(true, nullptr, nullptr); }), 10312);
}

// A column a caller unhides by name beside the select list, to order by it
// or to read it, is read from the result table after Open whether or not an
// order ends up using it: the result of the top operator holds it even where
// it would hold the shown columns alone.
TEST_P(ResultsTest, AColumnUnhiddenByNameIsReadAfterOpenWithOrWithoutAnOrder) {
    struct Case {
        std::vector<Item> items;
        std::string order;  // descending; none when empty
        std::string rows;   // the visible columns, then NOME; unordered ones sorted
    };
    const Item codigo{"", "CODIGO", "", ""}, twice{"", "", "", "B * 2"};
    for (const Case& c : {Case{{codigo}, "", "1,Ana;2,bruno;3,Carla;4,ana;5,null"},
                          Case{{codigo, twice}, "", "1,10,Ana;2,6,bruno;3,10,Carla;4,2,ana;5,null,null"},
                          Case{{codigo, twice}, "CODIGO", "5,null,null;4,2,ana;3,10,Carla;2,6,bruno;1,10,Ana"}}) {
        auto op = Over(c.items);
        ASSERT_EQ(op->FindFields("NOME", "", false, false, nullptr, true), 1);
        if (!c.order.empty()) op->SetOrderBy(c.order, c.order, "");
        op->Open(true, nullptr, nullptr);
        int32_t nome = -1;
        ASSERT_TRUE(op->FindField("NOME", nome));
        std::vector<std::string> rows;
        TVRDVariant v;
        for (op->First(); !op->Eof(); op->Next()) {
            std::string row;
            for (size_t k = 0; k <= c.items.size(); ++k) {
                op->GetFieldValue(v, k < c.items.size() ? op->GetVisibleFieldNo(static_cast<int32_t>(k)) : nome, false);
                row += (k > 0 ? "," : "") + (v.IsNull() ? std::string("null") : v.GetAsString());
            }
            rows.push_back(row);
        }
        if (c.order.empty()) std::sort(rows.begin(), rows.end());
        std::string text;
        for (const std::string& row : rows) text += (text.empty() ? "" : ";") + row;
        EXPECT_EQ(text, c.rows) << c.items.size() << " columns, order " << c.order;
    }
}

// A join's key that nothing shows is not written into the top result, and
// refuses to be read after Open; the same key unhidden by name by a caller
// once the select list is set is written and read.
TEST_P(ResultsTest, AJoinKeyIsInTheResultOnlyWhenACallerAsksForIt) {
    for (const bool asked : {false, true}) {
        TVRDFields left = SelectList({{"T1", "CODIGO", "", ""}}), right = SelectList({{"T2", "CODIGO", "", ""}});
        TVRDAOJoin join(Leaf("T1"), nullptr, &right, &left, false, JoinInner, Leaf("T2"));
        TVRDFields list = SelectList({{"", "VALOR", "", ""}});
        join.SetSelectList(list, false);
        if (asked) {
            ASSERT_EQ(join.FindFields("CODIGO", "T1", false, false, nullptr, true), 1);
        }
        join.Open(true, nullptr, nullptr);
        int32_t key = -1;
        ASSERT_TRUE(join.FindField("CODIGO", key));
        TVRDVariant v;
        if (!asked) {
            join.First();
            EXPECT_EQ(NativeErrorOf([&] { join.GetFieldValue(v, key, false); }), 10309);
            continue;
        }
        std::vector<std::string> rows;
        for (join.First(); !join.Eof(); join.Next()) {
            join.GetFieldValue(v, join.GetVisibleFieldNo(0), false);
            std::string row = v.GetAsString();
            join.GetFieldValue(v, key, false);
            rows.push_back(row + "," + v.GetAsString());
        }
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<std::string>{"10,1", "30,3", "31,3"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, ResultsTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
