// The TOP operator: rows m to m + n - 1 of its input, each exactly once,
// whether the input is a table leaf, an operator that keeps the count
// itself (a join, a derived table), a grouping or a sorted input.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/group_by_ao.h"
#include "engine/sql/operators/join_ao.h"
#include "engine/sql/operators/table_expr_ao.h"
#include "engine/sql/operators/top_ao.h"
#include "tests/engine/sql/operators/operator_fixture.h"

namespace vrd {
namespace {

using test::PassAO;

// Puts TOP over different inputs that yield the numbers 1 to 10, so that a row skipped or counted
// twice shows at once in the result. SetUp fills the table, Numbers and Passed build the two plain
// inputs, and Top wraps any input, sets the range, opens the tree and returns its rows as text.
// One test leaves the tree unopened and looks at the limits passed down to the input.
class TopTest : public test::OperatorTest {
protected:
    void SetUp() override {
        OperatorTest::SetUp();
        // NUMEROS: N = 1 .. 10, G = N mod 3.
        TVRDFieldDefs defs;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        test::AddFields(defs, {{"N", DataType::Integer}, {"G", DataType::Integer}});
        test::CreateTable(*database_, "NUMEROS", defs, indexes, constraints);
        std::unique_ptr<TVRDTable> t = Dataset("NUMEROS");
        t->Open();
        for (int32_t n = 1; n <= 10; ++n) {
            t->Append();
            t->Fields(0).SetAsInteger(n);
            t->Fields(1).SetAsInteger(n % 3);
            t->Post();
        }
        t->Close();
    }

    // NUMEROS showing N.
    std::unique_ptr<TVRDRelationalAO> Numbers() {
        auto leaf = Leaf("NUMEROS");
        TVRDFields list = SelectList({{"", "N", "", ""}});
        leaf->SetSelectList(list, false);
        return leaf;
    }
    // The list is set on the operator above the leaf, not on the leaf, so the projection happens
    // one level higher than in Numbers.
    std::unique_ptr<TVRDRelationalAO> Passed() {
        auto op = std::make_unique<PassAO>(Leaf("NUMEROS"));
        TVRDFields list = SelectList({{"", "N", "", ""}});
        op->SetSelectList(list, false);
        return op;
    }
    std::string Top(std::unique_ptr<TVRDRelationalAO> input, int64_t first, int64_t count) {
        TVRDAOSQLTopRowCount top(std::move(input));
        // The range is set before Open, since it also sets limits on the input.
        top.SetTopRowCount(first, count);
        top.Open(true, nullptr, nullptr);
        return Rows(top);
    }
};

TEST_P(TopTest, RowsFromTheStartRowExactlyOnceOverEveryKindOfInput) {
    struct Case {
        int64_t first, count;
        std::string rows;
    };
    // Start 3 and count 5 end at row 3 + 5 - 1 = 7. A start of -1 reads as row 1, a range past the
    // tenth row gives what is left (8, 9, 10) or nothing, and a count of 0 gives no row.
    const Case cases[] = {
        {3, 5, "3;4;5;6;7"}, {-1, 2, "1;2"}, {1, 2, "1;2"}, {8, 5, "8;9;10"}, {11, 1, ""}, {2, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Top(Numbers(), c.first, c.count), c.rows) << "leaf " << c.first << ", " << c.count;
        // This input keeps the count and writes only what TOP needs; the
        // start row still counts once.
        EXPECT_EQ(Top(Passed(), c.first, c.count), c.rows) << "operator " << c.first << ", " << c.count;
    }
}

TEST_P(TopTest, TheInputStopsAtTheLastWantedRow) {
    auto input = std::make_unique<PassAO>(Leaf("NUMEROS"));
    TVRDFields list = SelectList({{"", "N", "", ""}});
    input->SetSelectList(list, false);
    // The plain pointer stays usable after the move because the TOP operator now owns the input.
    PassAO* below = input.get();
    TVRDAOSQLTopRowCount top(std::move(input));
    top.SetTopRowCount(3, 5);
    EXPECT_EQ(top.TopCount, 5);
    EXPECT_EQ(top.FirstRow, 3);
    // The input must deliver the skipped rows too: 2 skipped and 5 wanted make 7. Its own start
    // stays at 1, or the skip would be applied twice.
    EXPECT_EQ(below->TopCount, 7);
    EXPECT_EQ(below->FirstRow, 1);
}

TEST_P(TopTest, TopOfASortedInputKeepsItsOrder) {
    auto sortedLeaf = Numbers();
    sortedLeaf->SetOrderBy("N", "N", "");
    // Descending order gives 10 and 9 first; these are skipped, and five rows from 8 down follow.
    EXPECT_EQ(Top(std::move(sortedLeaf), 3, 5), "8;7;6;5;4");

    auto sorted = Passed();
    sorted->SetOrderBy("N", "N", "");
    EXPECT_EQ(Top(std::move(sorted), -1, 5), "10;9;8;7;6");
}

TEST_P(TopTest, TopOfGroups) {
    TVRDFields list = SelectList({{"", "G", "", ""}, {"", "", "", "SUM(N)"}});
    TVRDFields groups;
    groups.AddField("", "G");
    auto grouping = std::make_unique<TVRDAOGroupBy>(Leaf("NUMEROS"), list, &groups);
    grouping->SetSelectList(list, false);
    // G = 0: 3 + 6 + 9; 1: 1 + 4 + 7 + 10; 2: 2 + 5 + 8.
    EXPECT_EQ(Top(std::move(grouping), 2, 5), "1,22;2,15");
}

TEST_P(TopTest, RowsFromTheStartRowOverAJoinAndADerivedTable) {
    // NUMEROS joined with itself on N: one pair per N, in N order.
    TVRDFields right, left;
    // Each list holds one side of the join's equality, B.N on the right and A.N on the left.
    right.AddField("B", "N");
    left.AddField("A", "N");
    auto join = std::make_unique<TVRDAOJoin>(Leaf("NUMEROS", "A"), nullptr, &right, &left, false, JoinInner,
                                             Leaf("NUMEROS", "B"));
    TVRDFields list = SelectList({{"A", "N", "", ""}});
    join->SetSelectList(list, false);
    EXPECT_EQ(Top(std::move(join), 3, 5), "3;4;5;6;7");

    // The derived table reads the leaf through a select list of its own, so TOP here stands two
    // operators above the table.
    auto derived = std::make_unique<TVRDAOTableExpr>(Numbers());
    TVRDFields shown = SelectList({{"", "N", "", ""}});
    derived->SetSelectList(shown, false);
    EXPECT_EQ(Top(std::move(derived), 3, 5), "3;4;5;6;7");
}

INSTANTIATE_TEST_SUITE_P(Storages, TopTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
