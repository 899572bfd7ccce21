// Aggregates as a grouping operator feeds them: per group reset, one
// accumulation per row, then the value; DISTINCT; types; errors; binding
// only to a grouping operator.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/expr/expression.h"
#include "engine/core/sqltext/lexer.h"
#include "tests/engine/core/expr/aggregate_cases.h"
#include "tests/engine/core/expr/expr_test_support.h"
#include "tests/support/sql_fakes.h"

namespace vrd {
namespace {

using test::FakeAO;
using test::FakeGroupBy;
using test::FakeRow;

// Marks a null field in the rows below, so {"1", N, N} sets X and leaves C and S null.
constexpr auto N = std::nullopt;

// Returns the expression parsed but not bound; the caller binds it through Group or AssignAO. The
// lexer ends with this call, so nothing may need it when the expression is used.
std::unique_ptr<TVRDExpression> ParseValue(const std::string& text) {
    TVRDLexer lexer(text, true, nullptr);
    lexer.NextCommand();
    auto e = std::make_unique<TVRDExpression>();
    e->ParseValueExpression(nullptr, &lexer);
    return e;
}

// A group of rows of X (INTEGER), C (CURRENCY) and S (STRING(10)).
struct Group {
    explicit Group(const std::vector<FakeRow>& rows) {
        for (const FakeRow& r : rows) input.AddRow(r);
    }
    // The value of the text after one pass over every row, or its error.
    std::string ValueOf(const std::string& text) {
        // Parsing, grouping and reading all run inside the callable, so an error from any of them
        // comes back as text, such as the E30132 expected for SUM(S).
        return test::Outcome([&] {
            auto e = ParseValue(text);
            grouping.Group({e.get()});
            return test::ShowValue(*e->GetValue(true));
        });
    }

    // Must stay declared before grouping, which is built from it, because members are initialised
    // in declaration order. The columns stand in the order of the values in a FakeRow.
    FakeAO input{{{"X", DataType::Integer}, {"C", DataType::Currency}, {"S", DataType::String, 10}}};
    FakeGroupBy grouping{input};
};

TEST(ExprAggregates, ValuesOverAGroup) {
    for (const test::AggregateValueCase& c : test::AggregateValueCases()) {
        // A new group for each case keeps the rows of one case out of the next.
        Group group(c.rows);
        EXPECT_EQ(group.ValueOf(c.text), c.expected) << c.text;
    }
}

TEST(ExprAggregates, IntegerSumsDoNotOverflowInTheirDeclaredType) {
    // Each value is the largest a signed 32-bit integer holds, so a sum kept in the argument's own
    // type could not reach 4294967294.
    Group group({{"2147483647", N, N}, {"2147483647", N, N}});
    EXPECT_EQ(group.ValueOf("SUM(X)"), "LARGEINT 4294967294");
}

TEST(ExprAggregates, DataTypesAndSizes) {
    struct Case {
        const char* text;
        DataType type;
        int32_t size;
    };
    // Only MIN(S) has a size, the 10 declared for S; COUNT(S) is INTEGER although its argument is
    // a string.
    const Case cases[] = {
        {"SUM(X)", DataType::LargeInt, 0}, {"SUM(C)", DataType::Currency, 0}, {"AVG(X)", DataType::Float, 0},
        {"MIN(S)", DataType::String, 10},  {"MAX(X)", DataType::Integer, 0},  {"COUNT(S)", DataType::Integer, 0},
        {"COUNT(*)", DataType::Integer, 0},
    };
    Group group({});
    for (const Case& c : cases) {
        auto e = ParseValue(c.text);
        // Binding alone must settle type and size: the group is empty and no row is accumulated.
        e->AssignAO(&group.input, nullptr, nullptr);
        EXPECT_EQ(e->GetDataType(), c.type) << c.text;
        EXPECT_EQ(e->GetDataSize(), c.size) << c.text;
    }
}

TEST(ExprAggregates, GroupsStartAfreshAndAverageReadsTwice) {
    Group group({{"1", N, N}, {"2", N, N}, {"6", N, N}});
    auto avg = ParseValue("AVG(X)");
    auto count = ParseValue("COUNT(DISTINCT X)");
    // The numbers pick rows by position from 0: rows 0 and 1 hold 1 and 2, so the average is 3 /
    // 2.
    group.grouping.Group({avg.get(), count.get()}, std::vector<size_t>{0, 1});
    EXPECT_EQ(test::ShowValue(*avg->GetValue(true)), "FLOAT 1,5");
    // Reading must leave the running sum alone; dividing it again would give 0,75.
    EXPECT_EQ(test::ShowValue(*avg->GetValue(true)), "FLOAT 1,5");
    // Rows 1, 2, 1 hold 2, 6, 2: the average is 10 / 3 and the distinct values are 2 and 6. A sum
    // and count kept from the first group would give 13 / 5, and a kept 1 would make the distinct
    // count 3.
    group.grouping.Group({avg.get(), count.get()}, std::vector<size_t>{1, 2, 1});
    EXPECT_EQ(test::ShowValue(*avg->GetValue(true)), "FLOAT 3,33333333333333");
    EXPECT_EQ(test::ShowValue(*count->GetValue(true)), "INTEGER 2") << "the values of the first group are gone";
    // A grouping operator that counts without reading gives COUNT(*) its
    // count directly.
    auto all = ParseValue("COUNT(*)");
    EXPECT_TRUE(all->IsCountAll());
    all->InitAggregates();
    all->SetAggregateCount(7);
    EXPECT_EQ(test::ShowValue(*all->GetValue(true)), "INTEGER 7");
}

TEST(ExprAggregates, BindOnlyToAGroupingOperator) {
    Group group({});
    FakeAO other({{"X", DataType::Integer}});
    // In the last text the aggregate sits below the root, and the whole expression must still
    // count as aggregated.
    for (const char* text : {"SUM(X)", "COUNT(*)", "MAX(X) + 1"}) {
        auto e = ParseValue(text);
        EXPECT_TRUE(e->IsAggregated()) << text;
        EXPECT_TRUE(e->Root->CanBindTo(&group.grouping, nullptr, false, nullptr)) << text;
        // The input does have X, so it is the aggregate that prevents the binding, not a missing
        // field.
        EXPECT_FALSE(e->Root->CanBindTo(&group.input, nullptr, false, nullptr)) << text;
        EXPECT_FALSE(e->Root->CanBindTo(&other, &group.grouping, false, nullptr)) << text << ": not as outer either";
    }
    // An argument the grouping operator cannot give does not bind.
    EXPECT_FALSE(ParseValue("SUM(Y)")->Root->CanBindTo(&group.grouping, nullptr, false, nullptr));
    // A condition holding an aggregate stays with the grouping operator.
    TVRDLexer lexer("SUM(X) > 2 AND X = 1", true, nullptr);
    lexer.NextCommand();
    TVRDExpression having;
    having.ParseCondition(nullptr, &lexer);
    // The input is offered the condition first and takes only X = 1; SUM(X) > 2 has to remain for
    // the second push.
    having.PushConditionsToAO(&group.input, nullptr, true, false, nullptr);
    EXPECT_EQ(group.input.ConditionText(), "(op 1 ci=0 pc=0 nm=1 q=0 (field \"X\") (const INTEGER \"1\"))");
    having.PushConditionsToAO(&group.grouping, nullptr, true, false, nullptr);
    EXPECT_TRUE(having.IsEmpty());
    EXPECT_NE(group.grouping.ConditionText().find("distinct=0"), std::string::npos) << group.grouping.ConditionText();
}

}  // namespace
}  // namespace vrd
