// Result columns of the operators: the select list, names, name lookup with
// qualifiers and aliases, column values and their errors.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "tests/engine/sql/operators/operator_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::PairAO;
using test::PassAO;

// An empty subclass is enough: it gives the suite its own name for the storage instantiation at
// the end, while Leaf and SelectList are inherited.
class ColumnsTest : public test::OperatorTest {};

// Collects Name rather than DisplayName, hidden columns included, so a test can see the unique
// names an operator gives its columns before any select list is set.
std::vector<std::string> Names(TVRDRelationalAO& op) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < op.FieldCount(); ++i) names.push_back(op.Field(i).Name);
    return names;
}

// Columns start out hidden, and it is SetSelectList that shows them, even with an empty list.
// Skipping the call is therefore not the same as passing no items.
TEST_P(ColumnsTest, AnEmptySelectListShowsEveryColumnInOrder) {
    auto leaf = Leaf("T1");
    for (int32_t i = 0; i < leaf->FieldCount(); ++i) EXPECT_TRUE(leaf->Field(i).Hidden) << "until named";
    TVRDFields none;
    leaf->SetSelectList(none, false);
    EXPECT_EQ(leaf->VisibleColumns, (std::vector<int32_t>{0, 1, 2}));
    for (int32_t i = 0; i < leaf->FieldCount(); ++i) {
        EXPECT_FALSE(leaf->Field(i).Hidden);
        EXPECT_EQ(leaf->Field(i).DisplayName, leaf->Field(i).Name);
    }
    EXPECT_TRUE(leaf->SelectListSet);

    // Over two inputs the numbering runs on: the three columns of T1 are 0 to 2 and the two of T2
    // follow as 3 and 4.
    auto pair = std::make_unique<PairAO>(Leaf("T1"), Leaf("T2"));
    pair->SetSelectList(none, false);
    EXPECT_EQ(pair->VisibleColumns, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

// A leaf cannot show one table column twice, whereas an operator above an input can list the same
// column number twice. The lookup ignores letter case, so NOME and nome count as the same name.
TEST_P(ColumnsTest, ANameGivenTwiceMapsToOneColumnAboveInputsButFailsOnALeaf) {
    auto leaf = Leaf("T1");
    TVRDFields twice = SelectList({{"", "NOME", "", ""}, {"", "nome", "", ""}});
    std::string message;
    // The message names the second spelling, which shows that the first item was accepted and only
    // the repeat failed.
    EXPECT_EQ(NativeErrorOf([&] { leaf->SetSelectList(twice, false); }, &message), 10305);
    EXPECT_NE(message.find("Cannot find field nome"), std::string::npos) << message;

    auto pass = std::make_unique<PassAO>(Leaf("T1"));
    TVRDFields again = SelectList({{"", "NOME", "", ""}, {"", "nome", "N2", ""}});
    pass->SetSelectList(again, false);
    ASSERT_EQ(pass->VisibleColumns.size(), 2u);
    // Both entries point at column 1, so the two positions share one field and one DisplayName;
    // that is why the alias of the second item shows for both.
    EXPECT_EQ(pass->VisibleColumns[0], 1);
    EXPECT_EQ(pass->VisibleColumns[1], 1);
    EXPECT_EQ(pass->Field(1).DisplayName, "N2") << "the last mention names it";
}

// Nesting one pair inside another gives three columns named CODIGO. The first keeps its name and
// the later ones get suffixes, yet each can still be found by its original name.
TEST_P(ColumnsTest, JoinedColumnsGetUniqueNamesAndAnUnqualifiedNameResolvesToTheFirst) {
    auto pair = std::make_unique<PairAO>(std::make_unique<PairAO>(Leaf("T1"), Leaf("T2")), Leaf("T3"));
    EXPECT_EQ(Names(*pair), (std::vector<std::string>{"CODIGO", "NOME", "B", "CODIGO_1", "VALOR", "CODIGO_12"}));

    std::vector<int32_t> found;
    // The return value is the number of matches, and the vector receives their column numbers:
    // CODIGO of T1 is 0, of T2 is 3 and of T3 is 5.
    EXPECT_EQ(pair->FindFields("codigo", "", false, false, &found, false), 3);
    EXPECT_EQ(found, (std::vector<int32_t>{0, 3, 5}));
    // Emptied between the calls so that the next comparison sees the matches of the qualified
    // search alone.
    found.clear();
    EXPECT_EQ(pair->FindFields("CODIGO", "T2", false, false, &found, false), 1);
    EXPECT_EQ(found, (std::vector<int32_t>{3}));
    EXPECT_EQ(pair->FindFields("CODIGO_12", "", false, false, nullptr, false), 1);

    TVRDFields list = SelectList({{"", "CODIGO", "", ""}, {"", "VALOR", "", ""}});
    pair->SetSelectList(list, false);
    // Three columns answer to CODIGO, but the select list takes the lowest, column 0, and raises
    // no ambiguity error.
    EXPECT_EQ(pair->VisibleColumns, (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(pair->Field(0).DisplayName, "CODIGO");
}

// Computed columns are appended after those of the input, so with three columns from T1 the two
// expressions become 3 and 4, while NOME stays 1.
TEST_P(ColumnsTest, ExpressionItemsBecomeColumnsNamedByAliasOrExprAndAGuid) {
    auto pass = std::make_unique<PassAO>(Leaf("T1"));
    TVRDFields list = SelectList({{"", "", "", "B * 2"}, {"", "", "DOBRO", "B + B"}, {"", "NOME", "", ""}});
    pass->SetSelectList(list, false);
    ASSERT_EQ(pass->FieldCount(), 5);
    const TVRDFieldLink& unnamed = pass->Field(3);
    EXPECT_EQ(unnamed.Name.rfind("Expr{", 0), 0u) << unnamed.Name;
    // Four characters for Expr and 38 for a GUID in braces: 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(unnamed.Name.size(), 4u + 38u);
    EXPECT_EQ(unnamed.DisplayName, unnamed.Name);
    EXPECT_TRUE(unnamed.IsExpression);
    EXPECT_EQ(pass->Field(4).Name, "DOBRO");
    EXPECT_EQ(pass->Field(4).DisplayName, "DOBRO");
    // The items now name the columns; the expressions belong to them.
    EXPECT_FALSE(list[0].IsExpression);
    EXPECT_EQ(list[0].FieldName, unnamed.Name);
    EXPECT_EQ(list[1].FieldName, "DOBRO");
    EXPECT_EQ(list[1].Expression, nullptr);
    // The visible order follows the select list, not the column numbers.
    EXPECT_EQ(pass->VisibleColumns, (std::vector<int32_t>{3, 4, 1}));
    // The operator is not opened here, so its input has to be placed on a row by hand. The first
    // row has B = 5 and NOME Ana, so both expressions give 10.
    pass->Left->DataSet->First();
    EXPECT_EQ(Rows(*pass).substr(0, 8), "10,10,An") << "computed from the input's current row";
}

TEST_P(ColumnsTest, TheNullSideOfAnOuterRowReadsNullComputedColumnsToo) {
    auto computing = std::make_unique<PassAO>(Leaf("T2"));
    TVRDFields list = SelectList({{"", "VALOR", "", ""}, {"", "", "MAIS", "VALOR + 1"}});
    // The select list must be set before the pair is built over this operator, so that MAIS is
    // among the columns the pair takes from its right side.
    computing->SetSelectList(list, false);
    auto pair = std::make_unique<PairAO>(Leaf("T1"), std::move(computing));
    pair->Left->DataSet->First();
    // Right is the computing operator and its Left is the leaf over T2; the first row there has
    // VALOR 10, which makes MAIS 11.
    pair->Right->Left->DataSet->First();
    TVRDVariant v;
    const int32_t plus = pair->FieldCount() - 1;
    pair->GetFieldValue(v, plus, true);
    EXPECT_EQ(v.GetAsString(), "11");
    pair->RightNull = true;
    // Columns 0 to 2 belong to T1, so 3 is the first column of the right side. The loop reaches
    // MAIS too, which must read null instead of being computed from the row still current below.
    for (int32_t i = 3; i < pair->FieldCount(); ++i) {
        pair->GetFieldValue(v, i, true);
        EXPECT_TRUE(v.IsNull()) << i;
    }
    pair->GetFieldValue(v, 0, true);
    EXPECT_EQ(v.GetAsString(), "1") << "the other side still reads";
    pair->RightNull = false;
    pair->LeftNull = true;
    pair->GetFieldValue(v, 0, true);
    EXPECT_TRUE(v.IsNull());
    pair->GetFieldValue(v, plus, true);
    EXPECT_EQ(v.GetAsString(), "11");
}

TEST_P(ColumnsTest, AColumnOfAnEmptyTableReadsNull) {
    auto leaf = Leaf("VAZIA");
    leaf->DataSet->First();
    TVRDVariant v;
    leaf->GetFieldValue(v, 0, true);
    EXPECT_TRUE(v.IsNull());
}

// Each accessor has its own error code for a bad number, so a failure tells which call was made.
TEST_P(ColumnsTest, InvalidColumnNumbersAndHiddenColumnsRaiseTheirOwnCodes) {
    auto leaf = Leaf("T1");
    leaf->DataSet->First();
    TVRDVariant v;
    const std::vector<std::pair<int32_t, std::function<void(int32_t)>>> cases = {
        {10306, [&](int32_t n) { leaf->GetSourceFieldName(n, false); }},
        {10307, [&](int32_t n) { leaf->GetFieldValue(v, n, true); }},
        {10376, [&](int32_t n) { leaf->GetFieldDataType(n); }},
        {10377, [&](int32_t n) { leaf->GetFieldSize(n); }},
        {10378, [&](int32_t n) { leaf->GetFieldPrecision(n); }},
    };
    for (const auto& [code, call] : cases) {
        // The two values lie just outside the valid range 0 to 2, one on each side.
        for (int32_t n : {-1, 3}) {
            std::string message;
            EXPECT_EQ(NativeErrorOf([&] { call(n); }, &message), code) << n;
            EXPECT_NE(message.find("Invalid field number - FieldNo = " + std::to_string(n) + ", FieldCount = 3"),
                      std::string::npos)
                << message;
        }
    }
    std::string message;
    // No select list has been set, so NOME is still hidden; with false as the last argument the
    // read is refused, and with true it succeeds.
    EXPECT_EQ(NativeErrorOf([&] { leaf->GetFieldValue(v, 1, false); }, &message), 10310);
    EXPECT_NE(message.find("table name = T1, field name = NOME, display name = , FieldNo = 1"), std::string::npos)
        << message;
    leaf->GetFieldValue(v, 1, true);
    EXPECT_EQ(v.GetAsString(), "Ana") << "a bound field may read a hidden column";
    // For the same reason there is no visible column yet, and even position 0 is out of range.
    EXPECT_EQ(NativeErrorOf([&] { leaf->GetVisibleFieldDisplayName(0); }), 20243);
}

// A qualifier binds to a leaf that is named plainly by it (its alias, or its
// table name when it has no alias) before one that has that table name
// under an alias, searching from the innermost operator outward.
TEST_P(ColumnsTest, AQualifierBindsToThePlainlyNamedTableBeforeAnAliasedOne) {
    // (SELECT COUNT(*) FROM T1 AS X WHERE X.B < T1.B), the outer T1 on
    // CODIGO 4 (B 1) and the inner X on CODIGO 1 (B 5): X.B < T1.B must
    // compare the inner row with the outer one (5 < 1, false); bound both
    // to X it would read 5 < 5.
    auto outer = Leaf("T1");
    auto inner = Leaf("T1", "X");
    outer->DataSet->First();
    // Three steps from CODIGO 1 reach CODIGO 4.
    for (int i = 0; i < 3; ++i) outer->DataSet->Next();
    inner->DataSet->First();
    auto condition = Condition("X.B < T1.B");
    condition->AssignAO(inner.get(), outer.get(), nullptr);
    EXPECT_FALSE(condition->IsTrue());
    // The first condition is false under either binding, so this one tells them apart: 5 > 1 is
    // true, whereas 5 > 5 would be false.
    auto greater = Condition("X.B > T1.B");
    greater->AssignAO(inner.get(), outer.get(), nullptr);
    EXPECT_TRUE(greater->IsTrue());

    // With no outer T1 in reach, T1.B still binds to the aliased leaf.
    auto other = Leaf("T2");
    other->DataSet->First();
    auto lenient = Condition("T1.B = X.B");
    lenient->AssignAO(inner.get(), other.get(), nullptr);
    // Both sides read B of the inner leaf, so 5 is compared with itself.
    EXPECT_TRUE(lenient->IsTrue());
    // The same qualifier is resolved in a different pass depending on the operators in reach: with
    // T2 outside, only the aliased leaf fits; with a plain T1 outside, the stricter pass already
    // succeeds.
    EXPECT_EQ(QualifierPassFor({inner.get(), other.get()}, "B", "T1", false), TVRDQualifierPass::AliasedTableName);
    EXPECT_EQ(QualifierPassFor({inner.get(), outer.get()}, "B", "T1", false), TVRDQualifierPass::AliasOrPlainName);

}

TEST_P(ColumnsTest, ASelectListMayQualifyByTheAliasOrTheTableNameButNoOtherTable) {
    for (const std::string qualifier : {"X", "t1"}) {
        // A new leaf for each qualifier keeps the select list of one round from affecting the
        // next.
        auto leaf = Leaf("T1", "X");
        TVRDFields list = SelectList({{qualifier, "B", "", ""}});
        leaf->SetSelectList(list, false);
        EXPECT_EQ(leaf->VisibleColumns, std::vector<int32_t>{2}) << qualifier;
        EXPECT_EQ(Rows(*leaf).substr(0, 4), "5;3;") << qualifier;
    }
    auto leaf = Leaf("T1", "X");
    TVRDFields wrong = SelectList({{"T2", "B", "", ""}});
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { leaf->SetSelectList(wrong, false); }, &message), 30327);
    EXPECT_NE(message.find("Table name = T1, table alias = X, tname = T2"), std::string::npos) << message;

    // Above the leaf the same two qualifiers find the column.
    auto pass = std::make_unique<PassAO>(Leaf("T1", "X"));
    EXPECT_EQ(pass->FindFields("B", "x", false, false, nullptr, false), 1);
    EXPECT_EQ(pass->FindFields("B", "T1", false, false, nullptr, false), 1);
    // An unknown qualifier gives a count of zero here, where the leaf's select list raises an
    // error.
    EXPECT_EQ(pass->FindFields("B", "T2", false, false, nullptr, false), 0);
}

// Runs each test once per storage, in memory and on disk.
INSTANTIATE_TEST_SUITE_P(Storages, ColumnsTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
