// Condition analysis: the key conditions a filter's nodes build for index
// definitions (kinds, keys, extension to more columns, what uses no index),
// join equalities, conditions moved into relational operators, and the
// small walks over a condition (fields used, AND-merging).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expr_text.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/select_list.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/table/session.h"
#include "tests/engine/core/expr/expr_table_fixture.h"
#include "tests/engine/core/expr/expr_test_support.h"
#include "tests/support/engine_error.h"
#include "tests/support/sql_fakes.h"

namespace vrd {
namespace {

using test::ExprTable;
using test::FakeAO;
using test::NativeErrorOf;

// Index definitions written as "ID:COL[ DESC][ NOCASE],COL...[ TEMP<session>]",
// several separated by "|".
void AddIndexes(TVRDIndexDefs& defs, const std::string& layout) {
    std::stringstream all(layout);
    std::string one;
    while (std::getline(all, one, '|')) {
        auto def = std::make_unique<TVRDIndexDef>();
        const size_t colon = one.find(':');
        def->ObjectId = std::stoi(one.substr(0, colon));
        def->SetName("I" + one.substr(0, colon));
        std::string columns = one.substr(colon + 1);
        if (const size_t temp = columns.find(" TEMP"); temp != std::string::npos) {
            def->Temporary = true;
            def->SessionId = std::stoi(columns.substr(temp + 5));
            columns.resize(temp);
        }
        TStringList names, orders, cases;
        std::stringstream list(columns);
        std::string column;
        while (std::getline(list, column, ',')) {
            std::stringstream words(column);
            std::string name, word;
            words >> name;
            std::string order = "ASC", nocase = "CASE";
            while (words >> word) (word == "DESC" ? order : nocase) = word == "DESC" ? "DESC" : "NO_CASE";
            names.push_back(name);
            orders.push_back(order);
            cases.push_back(nocase);
        }
        def->SetColumns(names, orders, cases);
        defs.InternalAdd(std::move(def));
    }
}

// The key conditions the filter builds, as "i<index> k<kind> [key values]
// c<covered nodes>", joined by "; ".
std::string ConditionsOf(ExprTable& table, const std::string& filter, const std::string& indexes,
                         bool partial = false) {
    return test::Outcome([&] {
        TVRDIndexDefs defs;
        AddIndexes(defs, indexes);
        TVRDExpression e;
        e.PrepareFilter(table.Cursor.get(), filter, false, false);
        if (partial) e.Root->PartialCompare = 1;
        TVRDScanSearchConditionArray array;
        array.AddExpression(&e);
        array.BindExpressions(defs, table.Cursor->Session->SessionId);
        std::string out;
        for (int32_t i = 0; i < array.GetCount(); ++i) {
            const TVRDScanSearchCondition& c = *array.Get(i);
            if (c.Expression != nullptr) continue;
            const auto* def = static_cast<const TVRDIndexDef*>(defs.FindByObjectId(c.IndexId));
            std::string keys;
            for (int32_t k = 0; k < c.KeyFieldCount; ++k) {
                TVRDExprNodeField field(table.Cursor.get(), "", def->GetColumn(k)->FieldName());
                field.AssignRecordBuffer(c.KeyBuffer, false);
                const TVRDVariant& v = field.GetValue();
                keys += (k > 0 ? ", " : "") + (v.IsNull() ? std::string("\\N") : ExprValueText(v));
            }
            if (!out.empty()) out += "; ";
            out += "i" + std::to_string(c.IndexId) + " k" + std::to_string(c.ComparisonKind) + " [" + keys + "] c" +
                   std::to_string(c.CoveredNodes.size());
        }
        return out;
    });
}

TEST(ExprAnalysis, KeyConditionsOfFilters) {
    ExprTable table;
    const std::string own = std::to_string(table.Cursor->Session->SessionId);
    struct Case {
        const char* filter;
        std::string indexes;
        const char* expected;
    };
    const Case cases[] = {
        // Kinds follow the column's direction; the field may stand right.
        {"X > 5 AND NAME = 'x'", "1:X", "i1 k3 [5] c1"},
        {"X > 5", "2:X DESC", "i2 k2 [5] c1"},
        {"5 < X", "1:X", "i1 k3 [5] c1"},
        {"5 >= X", "2:X DESC", "i2 k5 [5] c1; i2 k2 [\\N] c1"},
        {"X = 4", "1:X", "i1 k1 [4] c1"},
        {"X >= 4", "1:X", "i1 k5 [4] c1"},
        // A range that reaches the null keys gets a second bound that leaves
        // them out: a null X is not less than 5.
        {"X < 5", "1:X", "i1 k2 [5] c1; i1 k3 [\\N] c1"},
        {"X <= 5", "1:X", "i1 k4 [5] c1; i1 k3 [\\N] c1"},
        {"X <= 5", "2:X DESC", "i2 k5 [5] c1; i2 k2 [\\N] c1"},
        {"X >= 5", "2:X DESC", "i2 k4 [5] c1"},
        // Nothing for <>, LIKE, OR, or a field the index does not lead with.
        {"X <> 5", "1:X", ""},
        {"NAME LIKE 'A%'", "5:NAME", ""},
        {"X = 1 OR Y = 2", "1:X", ""},
        {"Y = 1", "3:X,Y", ""},
        // A key of (X, Y) extends by equalities; a range on Y after them
        // turns the equality into a pair of bounds, the equality's own key
        // on the side no node bounds, covering nothing (the records in the
        // range are tested).
        {"X = 1 AND Y = 2", "3:X,Y", "i3 k1 [1, 2] c2"},
        {"Y = 2 AND X = 1", "3:X,Y", "i3 k1 [1, 2] c2"},
        {"X > 1 AND Y = 2", "3:X,Y", "i3 k3 [1] c1"},
        {"X = 1 AND Y > 2", "3:X,Y", "i3 k3 [1, 2] c0; i3 k4 [1] c0"},
        {"2 >= Y AND X = 1", "3:X,Y", "i3 k5 [1] c0; i3 k4 [1, 2] c0"},
        {"X = 1 AND Y BETWEEN 2 AND 7", "3:X,Y", "i3 k5 [1, 2] c0; i3 k4 [1, 7] c0"},
        {"X = 1 AND Y > 2 AND Y < 7", "3:X,Y", "i3 k3 [1, 2] c0; i3 k2 [1, 7] c0"},
        {"X = 1 AND Y NOT BETWEEN 2 AND 7", "3:X,Y", "i3 k1 [1] c1"},
        {"X = 1 AND Y > 2.5", "3:X,Y", "i3 k1 [1] c1"},
        {"X = 1 AND Y IS NULL", "3:X,Y", "i3 k1 [1, \\N] c2"},
        {"X = 1 AND Y IS NOT NULL", "3:X,Y", "i3 k1 [1] c1"},
        // Names are matched whatever their case, and only the column's own.
        {"x = 4", "1:X", "i1 k1 [4] c1"},
        {"Y = 4", "1:X", ""},
        // Several indexes: one condition each.
        {"X = 1", "1:X|3:X,Y", "i1 k1 [1] c1; i3 k1 [1] c1"},
        // Texts: the comparison's case mode must be the column's.
        {"UPPER(NAME) = 'ABC'", "4:NAME NOCASE", "i4 k1 [ABC] c1"},
        {"LOWER(NAME) = 'abc'", "4:NAME NOCASE", "i4 k1 [abc] c1"},
        {"UPPER(NAME) = 'Abc'", "4:NAME NOCASE", ""},
        {"UPPER(NAME) = 'ABC'", "5:NAME", ""},
        {"NAME = 'ABC'", "4:NAME NOCASE", ""},
        {"NAME = 'ABC'", "5:NAME", "i5 k1 [ABC] c1"},
        // A constant as long as the field (20) uses no index.
        {"S = '1234567890123456789'", "8:S", "i8 k1 [1234567890123456789] c1"},
        {"S = '12345678901234567890'", "8:S", ""},
        // The IS NULL kinds: null sorts lowest.
        {"X IS NULL", "1:X", "i1 k1 [\\N] c1"},
        {"X IS NOT NULL", "1:X", "i1 k3 [\\N] c1"},
        {"X IS NOT NULL", "2:X DESC", "i2 k2 [\\N] c1"},
        {"UPPER(NAME) IS NULL", "4:NAME NOCASE", "i4 k1 [\\N] c1"},
        // A key value must be the constant itself.
        {"X = 5.0", "1:X", "i1 k1 [5] c1"},
        {"X = 5.5", "1:X", ""},
        {"X > 5.5", "1:X", ""},
        {"X = '5'", "1:X", ""},
        // Temporary indexes serve their own session only.
        {"ID = 1", "6:ID TEMP" + own, "i6 k1 [1] c1"},
        {"ID = 1", "6:ID TEMP999", ""},
        // BLOBs never.
        {"NOTES IS NULL", "7:NOTES", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ConditionsOf(table, c.filter, c.indexes), c.expected) << c.filter;
    // Partial comparisons build nothing.
    EXPECT_EQ(ConditionsOf(table, "NAME = 'Ab'", "5:NAME", true), "");
}

TEST(ExprAnalysis, BuildingErrors) {
    ExprTable table;
    TVRDExpression e;
    e.PrepareFilter(table.Cursor.get(), "X = 1 AND Y IS NULL", false, false);
    TVRDIndexDef empty;
    TVRDScanSearchConditionArray array;
    EXPECT_EQ(NativeErrorOf([&] { e.Root->Operand(0)->BuildSearchConditions(array, empty, &e); }), 20057);
    EXPECT_EQ(NativeErrorOf([&] { e.Root->Operand(1)->BuildSearchConditions(array, empty, &e); }), 20255);
    EXPECT_EQ(array.GetCount(), 0) << "a failed build adds nothing";
    TVRDExpression unbound;
    unbound.PrepareFilter(nullptr, "X = 1", false, false);
    TVRDIndexDefs defs;
    AddIndexes(defs, "1:X");
    EXPECT_EQ(NativeErrorOf([&] { unbound.Root->BuildSearchConditions(array, *static_cast<TVRDIndexDef*>(defs.GetItem(0)), &unbound); }),
              20054);
}

TEST(ExprAnalysis, JoinEqualities) {
    FakeAO a({{"X", DataType::Integer, 0, "A"}, {"Y", DataType::Integer, 0, "A"}});
    FakeAO b({{"X", DataType::Integer, 0, "B"}, {"Z", DataType::Integer, 0, "B"}});
    struct Case {
        const char* condition;
        const char* expected;  // "1", "0" or the error
    };
    const Case cases[] = {
        {"A.X = B.Z", "1"},  {"B.X = A.Y", "1"}, {"Y = Z", "1"},       {"A.X = A.Y", "0"},  {"Y > Z", "0"},
        {"UPPER(Y) = Z", "0"}, {"Y = Q", "0"},   {"X = Z", "E10404"}, {"Y = X", "E10405"},
    };
    for (const Case& c : cases) {
        const std::string got = test::Outcome([&] {
            TVRDLexer lexer(c.condition, true, nullptr);
            lexer.NextCommand();
            TVRDExpression e;
            e.ParseCondition(nullptr, &lexer);
            return std::string(e.Root->IsJoinEquality(&a, &b) ? "1" : "0");
        });
        EXPECT_EQ(got, c.expected) << c.condition;
    }
}

std::string Brief(const TVRDExprNode* node);

std::string FieldsText(const TVRDFields& fields) {
    std::string out;
    for (const TVRDSelectListItem& item : fields) out += (out.empty() ? "" : ",") + item.TableName + "." + item.FieldName;
    return out;
}

TEST(ExprAnalysis, JoinEqualitiesLeaveTheCondition) {
    FakeAO a({{"X", DataType::Integer, 0, "A"}, {"Y", DataType::Integer, 0, "A"}});
    FakeAO b({{"X", DataType::Integer, 0, "B"}, {"Z", DataType::Integer, 0, "B"}});
    struct Case {
        const char* condition;
        const char* expected;  // pairs | first list | second list | conjuncts left
    };
    const Case cases[] = {
        {"A.X = B.Z AND A.Y > 1 AND B.X = A.Y", "2 | A.X,B.X | B.Z,A.Y | 1"},
        {"A.Y = Z", "1 | A.Y | .Z | -"},
        {"A.X = A.Y AND A.Y = 1", "0 |  |  | 2"},
        {"A.X = A.Y", "0 |  |  | root"},
        // An ambiguous field stops the walk: the pair found before it stays
        // in the lists, every conjunct in the condition.
        {"A.Y = B.Z AND X = Z", "E10404 | A.Y | B.Z | 2"},
    };
    for (const Case& c : cases) {
        TVRDLexer lexer(c.condition, true, nullptr);
        lexer.NextCommand();
        TVRDExpression e;
        e.ParseCondition(nullptr, &lexer);
        TVRDFields first, second;
        const std::string pairs =
            test::Outcome([&] { return std::to_string(e.ExtractJoinEqualities(&a, &b, first, second)); });
        const std::string left = !e.Root                                                ? "-"
                                 : e.Root->Operator == kOpAnd && e.Root->OperandCount() ? std::to_string(e.Root->OperandCount())
                                                                                        : "root";
        EXPECT_EQ(pairs + " | " + FieldsText(first) + " | " + FieldsText(second) + " | " + left, c.expected)
            << c.condition;
    }
}

TEST(ExprAnalysis, SelectListAliasesResolveWithTheLaterItemWinning) {
    TVRDFields items;
    auto add = [&](const char* table, const char* field, const char* alias, bool expression) {
        TVRDSelectListItem& item = items.AddField(table, field);
        item.Alias = alias;
        item.IsExpression = expression;
    };
    add("T", "A", "K", false);
    add("U", "B", "K", false);
    add("", "C", "E", true);
    TVRDLexer lexer("K = 1 AND E = 2 AND T.K = 3", true, nullptr);
    lexer.NextCommand();
    TVRDExpression e;
    e.ParseCondition(nullptr, &lexer);
    ResolveSelectListAliases(e, items);
    EXPECT_EQ(Brief(e.Root.get()), "((U.B = 1) AND (E = 2) AND (T.A = 3))")
        << "the later item wins; a qualifier picks its own item; an expression's alias stays";
}

// The condition of an operator (or what is left) with its comparisons as
// "L op R" and its AND / OR as "(x AND y)".
std::string Brief(const TVRDExprNode* node) {
    if (node == nullptr) return "-";
    if (const auto* field = dynamic_cast<const TVRDExprNodeField*>(node))
        return (field->TableName.empty() ? "" : field->TableName + ".") + field->FieldName;
    if (dynamic_cast<const TVRDExprNodeConst*>(node) != nullptr) return ExprValueText(node->Value);
    std::string op = OperatorName(node->Operator);
    if (node->OperandCount() == 1) return op + "(" + Brief(node->Operand(0)) + ")";
    std::string out = "(";
    for (size_t i = 0; i < node->OperandCount(); ++i) out += (i > 0 ? " " + op + " " : "") + Brief(node->Operand(i));
    return out + ")";
}

class ExprPushDown : public ::testing::Test {
protected:
    // Pushes the condition down the operator from the top, with recursion.
    std::string Push(const std::string& text, TVRDAO& top, TVRDAO* outerAO = nullptr) {
        TVRDLexer lexer(text, true, nullptr);
        lexer.NextCommand();
        TVRDExpression e;
        e.ParseCondition(nullptr, &lexer);
        e.PushConditionsToAO(&top, outerAO, false, true, nullptr);
        return Brief(e.Root.get());
    }
    FakeAO a{{{"X", DataType::Integer, 0, "A"}, {"Y", DataType::Integer, 0, "A"}}};
    FakeAO b{{{"X", DataType::Integer, 0, "B"}, {"Z", DataType::Integer, 0, "B"}}};
};

TEST_F(ExprPushDown, ConjunctsGoToTheDeepestOperatorThatCanTakeThem) {
    test::FakeJoin join(a, b, TVRDJoinKind::Inner);
    EXPECT_EQ(Push("A.Y = 1 AND B.Z = 2 AND A.Y = B.Z AND Q = 3 AND A.X > 0", join), "AND((Q = 3))");
    EXPECT_EQ(Brief(a.Condition->Root.get()), "((A.Y = 1) AND (A.X > 0))") << "the taken conjuncts in order";
    EXPECT_EQ(Brief(b.Condition->Root.get()), "(B.Z = 2)");
    EXPECT_EQ(Brief(join.Condition->Root.get()), "(A.Y = B.Z)");
    // A second push AND-s into what the operator holds.
    EXPECT_EQ(Push("B.Z < 9", join), "-");
    EXPECT_EQ(Brief(b.Condition->Root.get()), "((B.Z = 2) AND (B.Z < 9))");
}

TEST_F(ExprPushDown, AnOrConditionMovesWhole) {
    test::FakeJoin join(a, b, TVRDJoinKind::Inner);
    EXPECT_EQ(Push("A.Y = 1 OR B.Z = 2", join), "-");
    EXPECT_EQ(a.Condition, nullptr);
    EXPECT_EQ(Brief(join.Condition->Root.get()), "((A.Y = 1) OR (B.Z = 2))");
    EXPECT_EQ(Push("A.Y = 1 OR Q = 2", join), "((A.Y = 1) OR (Q = 2))") << "not at all when a part cannot bind";
}

TEST_F(ExprPushDown, OuterJoinsKeepTheirOperandsConditions) {
    for (TVRDJoinKind kind : {TVRDJoinKind::Left, TVRDJoinKind::Right, TVRDJoinKind::Full}) {
        FakeAO left{{{"Y", DataType::Integer, 0, "A"}}};
        FakeAO right{{{"Z", DataType::Integer, 0, "B"}}};
        test::FakeJoin join(left, right, kind);
        EXPECT_EQ(Push("A.Y = 1 AND B.Z = 2", join), "-");
        EXPECT_EQ(left.Condition, nullptr);
        EXPECT_EQ(right.Condition, nullptr);
        EXPECT_EQ(Brief(join.Condition->Root.get()), "((A.Y = 1) AND (B.Z = 2))");
    }
    // An inner join below an outer one is not reached either.
    FakeAO c{{{"W", DataType::Integer, 0, "C"}}};
    test::FakeJoin inner(a, b, TVRDJoinKind::Inner);
    test::FakeJoin outer(inner, c, TVRDJoinKind::Left);
    EXPECT_EQ(Push("A.Y = 1", outer), "-");
    EXPECT_EQ(a.Condition, nullptr);
    EXPECT_EQ(Brief(outer.Condition->Root.get()), "(A.Y = 1)");
}

TEST_F(ExprPushDown, OuterFieldsBindAsOuter) {
    FakeAO outer{{{"V", DataType::Integer, 0, "O"}}};
    TVRDLexer lexer("A.Y = O.V AND O.V = 1", true, nullptr);
    lexer.NextCommand();
    TVRDExpression e;
    e.ParseCondition(nullptr, &lexer);
    e.PushConditionsToAO(&a, &outer, false, false, nullptr);
    ASSERT_NE(a.Condition, nullptr);
    EXPECT_TRUE(e.IsEmpty()) << "a condition of outer fields alone is constant for the operator";
    auto* moved = a.Condition->Root.get();
    ASSERT_EQ(moved->OperandCount(), 2u);
    auto* y = dynamic_cast<TVRDExprNodeField*>(moved->Operand(0)->Operand(0));
    auto* v = dynamic_cast<TVRDExprNodeField*>(moved->Operand(0)->Operand(1));
    ASSERT_TRUE(y != nullptr && v != nullptr);
    EXPECT_EQ(y->IsOuter, 0);
    EXPECT_EQ(v->IsOuter, 1);
}

TEST(ExprAnalysisWalks, UsesOnlyFieldsAndMergeWithAnd) {
    auto parse = [](TVRDExpression& e, TVRDLexer& lexer) {
        lexer.NextCommand();
        e.ParseCondition(nullptr, &lexer);
    };
    TVRDLexer l1("A = 1 AND SUM(B) > 2 AND T.C = 3", true, nullptr);
    TVRDExpression e;
    parse(e, l1);
    EXPECT_TRUE(e.UsesOnlyFields("a; c"));
    EXPECT_FALSE(e.UsesOnlyFields("A;B"));
    EXPECT_TRUE(TVRDExpression().UsesOnlyFields("X"));

    TVRDLexer l2("A = 1 AND B = 2", true, nullptr), l3("C = 3 AND (D = 4 AND E = 5)", true, nullptr),
        l4("F = 6", true, nullptr);
    TVRDExpression left, right, single, none;
    parse(left, l2);
    parse(right, l3);
    parse(single, l4);
    left.MergeWithAnd(right);
    EXPECT_EQ(Brief(left.Root.get()), "((A = 1) AND (B = 2) AND (C = 3) AND (D = 4) AND (E = 5))");
    EXPECT_EQ(right.Root, nullptr);
    none.MergeWithAnd(single);
    EXPECT_EQ(Brief(none.Root.get()), "(F = 6)");
    EXPECT_EQ(single.Root, nullptr);
}

// The search planning asks nodes what they are through AsFieldNode and
// AsConstNode instead of casting: every kind of node must answer as the cast
// would, fields and constants nested anywhere included.
TEST(ExprAnalysisWalks, NodeKindQueriesAnswerAsTheCasts) {
    TVRDLexer lexer(
        "A = 1 AND SUM(B) > 2.5 AND T.C = 'x' AND UPPER(D) LIKE 'a%' AND E IN (1, 2) AND F IS NULL AND "
        "(G + 1) * 2 BETWEEN 3 AND 4 AND COALESCE(I, NULL) <> -J AND NOT (K = L OR CASE WHEN M = 1 THEN 2 ELSE 3 "
        "END = 2)",
        true, nullptr);
    lexer.NextCommand();
    TVRDExpression e;
    e.ParseCondition(nullptr, &lexer);
    int32_t fields = 0, constants = 0, others = 0;
    std::function<void(TVRDExprNode*)> check = [&](TVRDExprNode* node) {
        if (node == nullptr) return;
        EXPECT_EQ(node->AsFieldNode(), dynamic_cast<TVRDExprNodeField*>(node)) << Brief(node);
        EXPECT_EQ(node->AsConstNode(), dynamic_cast<TVRDExprNodeConst*>(node)) << Brief(node);
        (node->AsFieldNode() != nullptr ? fields : node->AsConstNode() != nullptr ? constants : others)++;
        for (auto& o : node->Operands) check(o.get());
    };
    check(e.Root.get());
    EXPECT_GE(fields, 12);
    EXPECT_GE(constants, 12);
    EXPECT_GE(others, 15);
}

}  // namespace
}  // namespace vrd
