// The grouping operator over hand-built inputs: groups in order of their
// values (the null group first), aggregates per group and over no GROUP BY
// list, HAVING with aggregates of its own, the select-list checks, GROUP BY
// by alias, and the second cursor over a result table in "TEMP".

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/operators/group_by_ao.h"
#include "tests/engine/sql/operators/operator_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::PassAO;

class GroupByTest : public test::OperatorTest {
protected:
    static TVRDFields GroupList(const std::vector<std::string>& names) {
        TVRDFields list;
        for (const std::string& name : names) list.AddField("", name);
        return list;
    }
    // The grouping operator over input with the select list and GROUP BY
    // list, HAVING pushed in when given.
    static std::unique_ptr<TVRDAOGroupBy> Group(std::unique_ptr<TVRDRelationalAO> input,
                                                const std::vector<Item>& items, const std::vector<std::string>& groupBy,
                                                const std::string& having = "", bool distinct = false) {
        TVRDFields list = SelectList(items);
        const TVRDFields groups = GroupList(groupBy);
        auto op = std::make_unique<TVRDAOGroupBy>(std::move(input), list, &groups);
        op->SetSelectList(list, distinct);
        if (!having.empty()) op->AddCondition(Condition(having));
        return op;
    }
    std::string Opened(TVRDAOGroupBy& op) {
        op.Open(true, nullptr, nullptr);
        return Rows(op);
    }
    static Item Expr(const std::string& text, const std::string& alias = "") { return {"", "", alias, text}; }
    static Item Field(const std::string& name, const std::string& alias = "") { return {"", name, alias, ""}; }
};

TEST_P(GroupByTest, OneRowPerGroupInOrderOfTheGroupValuesNullsFirst) {
    struct Case {
        std::string table;
        std::vector<Item> items;
        std::vector<std::string> groupBy;
        std::string rows;
    };
    const Case cases[] = {
        // B: 5, 3, 5, 1, null.
        {"T1", {Field("B"), Expr("COUNT(*)"), Expr("SUM(CODIGO)")}, {"B"}, "null,1,5;1,1,4;3,1,2;5,2,4"},
        {"T2", {Field("CODIGO"), Expr("COUNT(*)"), Expr("MIN(VALOR)"), Expr("MAX(VALOR)")}, {"CODIGO"},
         "1,1,10,10;3,2,30,31"},
        // Two group columns; an expression over group columns and one
        // mixing them with an aggregate.
        {"T2", {Field("CODIGO"), Field("VALOR"), Expr("CODIGO + VALOR"), Expr("COUNT(*) * 100 + VALOR")},
         {"CODIGO", "VALOR"}, "1,10,11,110;3,30,33,130;3,31,34,131"},
        // Every row its own group: the last one too.
        {"T3", {Field("CODIGO"), Expr("COUNT(*)")}, {"CODIGO"}, "1,1"},
        {"VAZIA", {Field("CODIGO"), Expr("COUNT(*)")}, {"CODIGO"}, ""},
    };
    for (const Case& c : cases) {
        auto op = Group(Leaf(c.table), c.items, c.groupBy);
        EXPECT_EQ(Opened(*op), c.rows) << c.table << " " << c.rows;
    }
}

TEST_P(GroupByTest, NamesThatDifferInCaseAreGroupsOfTheirOwn) {
    auto op = Group(Leaf("T1"), {Field("NOME"), Expr("COUNT(*)")}, {"NOME"});
    op->Open(true, nullptr, nullptr);
    EXPECT_EQ(op->RecordCount(), 5);
    op->First();
    TVRDVariant v;
    op->GetFieldValue(v, op->GetVisibleFieldNo(0), false);
    EXPECT_TRUE(v.IsNull()) << "the null group comes first";
}

TEST_P(GroupByTest, WithoutAGroupListEveryRowIsOneGroupEvenWhenThereIsNone) {
    struct Case {
        std::string table;
        std::string condition;  // the leaf's
        std::vector<Item> items;
        std::string rows;
    };
    const Case cases[] = {
        {"T1", "", {Expr("COUNT(*)"), Expr("SUM(B)"), Expr("AVG(CODIGO)")}, "5,14,3"},
        {"VAZIA", "", {Expr("COUNT(*)"), Expr("SUM(CODIGO)"), Expr("MAX(CODIGO)")}, "0,null,null"},
        // COUNT(*) alone answers from the record count: of the filtered
        // rows only.
        {"T1", "B = 5", {Expr("COUNT(*)")}, "2"},
        {"T1", "B = 5", {Expr("COUNT(*)", "N"), Expr("COUNT(*) + 0"), Expr("1 + 1")}, "2,2,2"},
        {"VAZIA", "", {Expr("COUNT(*)")}, "0"},
    };
    for (const Case& c : cases) {
        auto leaf = Leaf(c.table);
        if (!c.condition.empty()) leaf->AddCondition(Condition(c.condition));
        auto op = Group(std::move(leaf), c.items, {});
        EXPECT_EQ(Opened(*op), c.rows) << c.table << " " << c.rows;
    }
}

TEST_P(GroupByTest, HavingFiltersGroupsWithAggregatesOfItsOwn) {
    struct Case {
        std::vector<Item> items;
        std::vector<std::string> groupBy;
        std::string having;
        std::string rows;
    };
    const Case cases[] = {
        {{Field("B")}, {"B"}, "COUNT(*) > 1", "5"},
        {{Field("B"), Expr("MAX(CODIGO)")}, {"B"}, "SUM(CODIGO) >= 4 AND B IS NOT NULL", "1,4;5,3"},
        // A HAVING over an aggregate column by its alias.
        {{Field("B"), Expr("COUNT(*)", "N")}, {"B"}, "N = 1", "null,1;1,1;3,1"},
        // Without a GROUP BY list the one group passes or not; COUNT(*)
        // alone then reads the rows, so that SUM(B) sees them.
        {{Expr("COUNT(*)")}, {}, "SUM(B) = 14", "5"},
        {{Expr("COUNT(*)")}, {}, "SUM(B) = 15", ""},
        {{Expr("SUM(CODIGO)")}, {}, "COUNT(*) > 4", "15"},
    };
    for (const Case& c : cases) {
        auto op = Group(Leaf("T1"), c.items, c.groupBy, c.having);
        EXPECT_EQ(Opened(*op), c.rows) << c.having;
    }
}

TEST_P(GroupByTest, DistinctAndOrderApplyToTheGroupRows) {
    // The counts per B are 1, 1, 1 and 2.
    auto distinct = Group(Leaf("T1"), {Expr("COUNT(*)")}, {"B"}, "", true);
    EXPECT_EQ(Opened(*distinct), "1;2");

    auto ordered = Group(Leaf("T1"), {Field("B"), Expr("COUNT(*)", "N")}, {"B"});
    ordered->SetOrderBy("N;B", "N", "");
    EXPECT_EQ(Opened(*ordered), "5,2;null,1;1,1;3,1");
}

TEST_P(GroupByTest, GroupByMayNameTheAliasOfAFieldOrOfAComputedColumnBelow) {
    auto byFieldAlias = Group(Leaf("T2"), {Field("CODIGO", "C"), Expr("SUM(VALOR)")}, {"C"});
    EXPECT_EQ(Opened(*byFieldAlias), "1,10;3,61");

    // A level below computes D = B * 2 and names the column by its alias, as
    // the statement builds it; the grouping walks that level's result table.
    TVRDFields list = SelectList({Expr("B * 2", "D"), Expr("COUNT(*)")});
    auto below = std::make_unique<PassAO>(Leaf("T1"));
    below->SetSelectList(list, false);
    const TVRDFields groups = GroupList({"D"});
    TVRDAOGroupBy op(std::move(below), list, &groups);
    op.SetSelectList(list, false);
    EXPECT_EQ(Opened(op), "null,1;2,1;6,1;10,2");
}

TEST_P(GroupByTest, SelectListAndGroupListErrors) {
    struct Case {
        std::vector<Item> items;
        std::vector<std::string> groupBy;
        int32_t code;
    };
    const Case cases[] = {
        {{Field("NOME"), Expr("COUNT(*)")}, {"B"}, 10342},
        {{Field("NOME"), Expr("COUNT(*)")}, {}, 10342},
        {{Expr("NOME || 'x'")}, {"B"}, 20269},
        {{Expr("SUM(CODIGO) + CODIGO")}, {"B"}, 20269},
        {{Expr("COUNT(*)", "N")}, {"N"}, 20245},
        {{Field("B")}, {"NADA"}, 20245},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativeErrorOf([&] { Group(Leaf("T1"), c.items, c.groupBy); }), c.code) << c.code;
    }
    std::string message;
    NativeErrorOf([&] { Group(Leaf("T1"), {Field("NOME")}, {"B"}); }, &message);
    EXPECT_NE(message.find("Field name = 'NOME'"), std::string::npos) << message;
}

TEST_P(GroupByTest, TheCoreAsksTheOperatorsKindAndAggregatesBindOnlyToIt) {
    auto op = Group(Leaf("T1"), {Field("B"), Expr("COUNT(*)")}, {"B"});
    TVRDAO& asked = *op;
    EXPECT_EQ(asked.GetKind(), TVRDAOKind::GroupBy);
    auto leaf = Leaf("T1");
    EXPECT_EQ(static_cast<TVRDAO&>(*leaf).GetKind(), TVRDAOKind::Other);
    auto sum = Condition("SUM(B) > 1");
    EXPECT_TRUE(sum->Root->CanBindTo(op.get(), nullptr, false, nullptr));
    EXPECT_FALSE(sum->Root->CanBindTo(leaf.get(), nullptr, false, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Storages, GroupByTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
