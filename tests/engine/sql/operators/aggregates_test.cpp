// The aggregate values the expression tests check through a fake grouping
// operator, here through the real one over a table: the grouping operator
// resets, feeds and reads the accumulators, and the values pass through its
// result table unchanged.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/group_by_ao.h"
#include "tests/engine/core/expr/aggregate_cases.h"
#include "tests/engine/core/expr/expr_test_support.h"
#include "tests/engine/sql/operators/operator_fixture.h"

namespace vrd {
namespace {

class AggregatesTest : public test::OperatorTest {
protected:
    // A table of X, C and S holding the rows; one per distinct set of rows.
    std::string TableOf(const std::vector<test::FakeRow>& rows) {
        for (const auto& [name, held] : tables_)
            if (held == rows) return name;
        const std::string name = "AGG" + std::to_string(tables_.size());
        TVRDFieldDefs defs;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        test::AddFields(defs, {{"X", DataType::Integer}, {"C", DataType::Currency}, {"S", DataType::String, 10}});
        test::CreateTable(*database_, name, defs, indexes, constraints);
        std::unique_ptr<TVRDTable> t = Dataset(name);
        t->Open();
        for (const test::FakeRow& row : rows) {
            t->Append();
            for (int32_t i = 0; i < 3; ++i)
                if (row[static_cast<size_t>(i)]) t->Fields(i).SetAsString(*row[static_cast<size_t>(i)]);
            t->Post();
        }
        t->Close();
        tables_.emplace_back(name, rows);
        return name;
    }

    std::vector<std::pair<std::string, std::vector<test::FakeRow>>> tables_;
};

TEST_P(AggregatesTest, ValuesOverAGroupThroughTheGroupingOperator) {
    for (const test::AggregateValueCase& c : test::AggregateValueCases()) {
        const std::string table = TableOf(c.rows);
        const std::string shown = test::Outcome([&] {
            TVRDFields list = SelectList({{"", "", "", c.text}});
            TVRDAOGroupBy op(Leaf(table), list, nullptr);
            op.SetSelectList(list, false);
            op.Open(true, nullptr, nullptr);
            op.First();
            EXPECT_FALSE(op.Eof()) << c.text;
            TVRDVariant v;
            op.GetFieldValue(v, op.GetVisibleFieldNo(0), false);
            return test::ShowValue(v);
        });
        EXPECT_EQ(shown, c.expected) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, AggregatesTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
