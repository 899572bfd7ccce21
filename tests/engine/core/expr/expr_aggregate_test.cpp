// Aggregates as a grouping operator feeds them: per group reset, one
// accumulation per row, then the value; DISTINCT; types; errors; binding
// only to a grouping operator.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/expr/expression.h"
#include "engine/core/sqltext/lexer.h"
#include "tests/engine/core/expr/expr_test_support.h"
#include "tests/support/sql_fakes.h"

namespace vrd {
namespace {

using test::FakeAO;
using test::FakeGroupBy;
using test::FakeRow;

constexpr auto N = std::nullopt;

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
        return test::Outcome([&] {
            auto e = ParseValue(text);
            grouping.Group({e.get()});
            return test::ShowValue(*e->GetValue(true));
        });
    }

    FakeAO input{{{"X", DataType::Integer}, {"C", DataType::Currency}, {"S", DataType::String, 10}}};
    FakeGroupBy grouping{input};
};

TEST(ExprAggregates, ValuesOverAGroup) {
    struct Case {
        std::vector<FakeRow> rows;
        const char* text;
        const char* expected;
    };
    const std::vector<FakeRow> oneNullThree = {{"1", "1,5", "b"}, {N, N, N}, {"3", "2", "A"}};
    const std::vector<FakeRow> none = {};
    const std::vector<FakeRow> repeats = {{"1", "1", "a"}, {"1", "1", "A"}, {"2", "2", "a"}, {N, N, N}};
    const std::vector<FakeRow> texts = {{"1", N, "b"}, {"2", N, "A"}, {"3", N, "a"}};
    const Case cases[] = {
        {oneNullThree, "COUNT(X)", "INTEGER 2"},
        {oneNullThree, "COUNT(*)", "INTEGER 3"},
        {oneNullThree, "SUM(X)", "LARGEINT 4"},
        {oneNullThree, "AVG(X)", "FLOAT 2"},
        {oneNullThree, "MIN(X)", "INTEGER 1"},
        {oneNullThree, "MAX(X)", "INTEGER 3"},
        {oneNullThree, "SUM(C)", "CURRENCY 3,5"},
        {oneNullThree, "SUM(X) * 10 + COUNT(*)", "LARGEINT 43"},
        // An empty group.
        {none, "COUNT(X)", "INTEGER 0"},
        {none, "COUNT(*)", "INTEGER 0"},
        {none, "SUM(X)", "LARGEINT \\N"},
        {none, "AVG(X)", "FLOAT \\N"},
        {none, "MIN(S)", "STRING \\N"},
        {none, "MAX(X)", "INTEGER \\N"},
        // MIN and MAX compare texts case-insensitively: the first of equal
        // values stays.
        {texts, "MIN(S)", "STRING A"},
        {texts, "MAX(S)", "STRING b"},
        // DISTINCT takes each non-null value once per group; texts that
        // differ in case are different values. MIN and MAX are unchanged.
        {repeats, "COUNT(DISTINCT X)", "INTEGER 2"},
        {repeats, "COUNT DISTINCT (X)", "INTEGER 2"},
        {repeats, "COUNT(X)", "INTEGER 3"},
        {repeats, "SUM(DISTINCT X)", "LARGEINT 3"},
        {repeats, "SUM(X)", "LARGEINT 4"},
        {repeats, "AVG(DISTINCT X)", "FLOAT 1,5"},
        {repeats, "AVG(X)", "FLOAT 1,33333333333333"},
        {repeats, "COUNT(DISTINCT S)", "INTEGER 2"},
        {repeats, "MIN(DISTINCT X)", "INTEGER 1"},
        // The first string stops SUM and AVG.
        {texts, "SUM(S)", "E30132"},
        {texts, "AVG(S)", "E30133"},
    };
    for (const Case& c : cases) {
        Group group(c.rows);
        EXPECT_EQ(group.ValueOf(c.text), c.expected) << c.text;
    }
}

TEST(ExprAggregates, IntegerSumsDoNotOverflowInTheirDeclaredType) {
    Group group({{"2147483647", N, N}, {"2147483647", N, N}});
    EXPECT_EQ(group.ValueOf("SUM(X)"), "LARGEINT 4294967294");
}

TEST(ExprAggregates, DataTypesAndSizes) {
    struct Case {
        const char* text;
        DataType type;
        int32_t size;
    };
    const Case cases[] = {
        {"SUM(X)", DataType::LargeInt, 0}, {"SUM(C)", DataType::Currency, 0}, {"AVG(X)", DataType::Float, 0},
        {"MIN(S)", DataType::String, 10},  {"MAX(X)", DataType::Integer, 0},  {"COUNT(S)", DataType::Integer, 0},
        {"COUNT(*)", DataType::Integer, 0},
    };
    Group group({});
    for (const Case& c : cases) {
        auto e = ParseValue(c.text);
        e->AssignAO(&group.input, nullptr, nullptr);
        EXPECT_EQ(e->GetDataType(), c.type) << c.text;
        EXPECT_EQ(e->GetDataSize(), c.size) << c.text;
    }
}

TEST(ExprAggregates, GroupsStartAfreshAndAverageReadsTwice) {
    Group group({{"1", N, N}, {"2", N, N}, {"6", N, N}});
    auto avg = ParseValue("AVG(X)");
    auto count = ParseValue("COUNT(DISTINCT X)");
    group.grouping.Group({avg.get(), count.get()}, std::vector<size_t>{0, 1});
    EXPECT_EQ(test::ShowValue(*avg->GetValue(true)), "FLOAT 1,5");
    EXPECT_EQ(test::ShowValue(*avg->GetValue(true)), "FLOAT 1,5");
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
    for (const char* text : {"SUM(X)", "COUNT(*)", "MAX(X) + 1"}) {
        auto e = ParseValue(text);
        EXPECT_TRUE(e->IsAggregated()) << text;
        EXPECT_TRUE(e->Root->CanBindTo(&group.grouping, nullptr, false, nullptr)) << text;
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
    having.PushConditionsToAO(&group.input, nullptr, true, false, nullptr);
    EXPECT_EQ(group.input.ConditionText(), "(op 1 ci=0 pc=0 nm=1 q=0 (field \"X\") (const INTEGER \"1\"))");
    having.PushConditionsToAO(&group.grouping, nullptr, true, false, nullptr);
    EXPECT_TRUE(having.IsEmpty());
    EXPECT_NE(group.grouping.ConditionText().find("distinct=0"), std::string::npos) << group.grouping.ConditionText();
}

}  // namespace
}  // namespace vrd
