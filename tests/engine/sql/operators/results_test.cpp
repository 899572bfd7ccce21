// Opening operators with inputs: rows written into a result table in
// "TEMP", TOP and its start row, DISTINCT by a unique index, ORDER BY by an
// index on the result (aliases included), and the result tables freed with
// the tree, also after a failed Open.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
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

INSTANTIATE_TEST_SUITE_P(Storages, ResultsTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
