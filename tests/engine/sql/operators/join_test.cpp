// The join operator: every kind over keys, ON and both, NATURAL and listed
// columns, the null side, the CROSS count, the smaller input outside, its
// construction errors, and the core's condition analysis over real joins.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/operators/join_ao.h"
#include "platform/rtl/errors.h"
#include "tests/engine/sql/operators/operator_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::OptInt;
using test::OptText;

// Rows as Rows gives them, sorted: a multiset that ignores the order.
std::string Sorted(const std::string& rows) {
    std::vector<std::string> list;
    std::stringstream in(rows);
    for (std::string row; std::getline(in, row, ';');) list.push_back(row);
    std::sort(list.begin(), list.end());
    std::string out;
    for (const std::string& row : list) out += (out.empty() ? "" : ";") + row;
    return out;
}

// An input of a given size and no columns, for the CROSS count.
class CountAO : public TVRDRelationalAO {
public:
    explicit CountAO(int64_t count) : TVRDRelationalAO(nullptr, nullptr, "", ""), count_(count) {}
    int64_t RecordCount() override { return count_; }

private:
    int64_t count_;
};

// L and R share the key K, with duplicates on both sides, a null key on
// both sides and keys on one side only:
//   L: K Integer, V String: (1, a) (2, b) (2, c) (null, n1) (4, d)
//   R: K Integer, W String: (2, x) (2, y) (3, z) (null, n2) (4, w)
//   N: K Integer, W String: (null, p) (null, q) (2, r)
class JoinTest : public test::OperatorTest {
protected:
    void SetUp() override {
        OperatorTest::SetUp();
        MakeKeyTable("L", "V", {{1, "a"}, {2, "b"}, {2, "c"}, {std::nullopt, "n1"}, {4, "d"}});
        MakeKeyTable("R", "W", {{2, "x"}, {2, "y"}, {3, "z"}, {std::nullopt, "n2"}, {4, "w"}});
        MakeKeyTable("N", "W", {{std::nullopt, "p"}, {std::nullopt, "q"}, {2, "r"}});
    }

    static TVRDFields Keys(const std::vector<std::pair<std::string, std::string>>& items) {
        TVRDFields list;
        for (const auto& [table, field] : items) list.AddField(table, field);
        return list;
    }

    // A join of two leaves; keys are "T.F" pairs (left, right).
    std::unique_ptr<TVRDAOJoin> Join(const std::string& left, const std::string& right, uint8_t kind,
                                     const std::vector<std::pair<std::string, std::string>>& leftKeys,
                                     const std::vector<std::pair<std::string, std::string>>& rightKeys,
                                     const std::string& on = "") {
        TVRDFields l = Keys(leftKeys);
        TVRDFields r = Keys(rightKeys);
        return std::make_unique<TVRDAOJoin>(Leaf(left), on.empty() ? nullptr : Condition(on), &r, &l, false, kind,
                                            Leaf(right));
    }

    // Every column of the join, after opening it.
    static std::string OpenRows(TVRDAOJoin& join) {
        TVRDFields all;
        join.SetSelectList(all, false);
        join.Open(true, nullptr, nullptr);
        return test::OperatorTest::Rows(join);
    }

private:
    void MakeKeyTable(const std::string& name, const std::string& text,
                      const std::vector<std::pair<OptInt, OptText>>& rows) {
        TVRDFieldDefs defs;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        test::AddFields(defs, {{"K", DataType::Integer}, {text, DataType::String, 10}});
        test::CreateTable(*database_, name, defs, indexes, constraints);
        std::unique_ptr<TVRDTable> t = Dataset(name);
        t->Open();
        for (const auto& [key, value] : rows) {
            t->Append();
            if (key) t->Fields(0).SetAsInteger(*key);
            if (value) t->Fields(1).SetAsString(*value);
            t->Post();
        }
        t->Close();
    }
};

// Columns K, V, K_1, W. The same multisets must come from the keys merged
// and from the ON condition L.K = R.K over nested loops.
struct KindCase {
    uint8_t kind;
    const char* rows;
};
const KindCase kKindCases[] = {
    {JoinInner, "2,b,2,x;2,b,2,y;2,c,2,x;2,c,2,y;4,d,4,w"},
    {JoinLeft, "1,a,null,null;2,b,2,x;2,b,2,y;2,c,2,x;2,c,2,y;4,d,4,w;null,n1,null,null"},
    {JoinRight, "2,b,2,x;2,b,2,y;2,c,2,x;2,c,2,y;4,d,4,w;null,null,3,z;null,null,null,n2"},
    {JoinFull,
     "1,a,null,null;2,b,2,x;2,b,2,y;2,c,2,x;2,c,2,y;4,d,4,w;null,n1,null,null;null,null,3,z;null,null,null,n2"},
};

TEST_P(JoinTest, EveryKindPairsByKeysAndByOnAlike) {
    for (const KindCase& c : kKindCases) {
        auto merged = Join("L", "R", c.kind, {{"L", "K"}}, {{"R", "K"}});
        EXPECT_TRUE(merged->HasJoinFields);
        EXPECT_EQ(Sorted(OpenRows(*merged)), c.rows) << "keys, kind " << int(c.kind);
        auto nested = Join("L", "R", c.kind, {}, {}, "L.K = R.K");
        EXPECT_FALSE(nested->HasJoinFields);
        EXPECT_EQ(Sorted(OpenRows(*nested)), c.rows) << "ON, kind " << int(c.kind);
    }
}

TEST_P(JoinTest, FullDeliversEveryNullKeyRowOnceAndNothingForAnEmptySide) {
    struct Case {
        const char *left, *right, *rows;
    };
    const Case cases[] = {
        // Null keys on both sides: each row alone, once.
        {"L", "N", "1,a,null,null;2,b,2,r;2,c,2,r;4,d,null,null;null,n1,null,null;null,null,null,p;null,null,null,q"},
        {"N", "L", "2,r,2,b;2,r,2,c;null,null,1,a;null,null,4,d;null,null,null,n1;null,p,null,null;null,q,null,null"},
        // An empty input has no key to compare, not a null one.
        {"VAZIA", "N", "null,2,r;null,null,p;null,null,q"},
        {"N", "VAZIA", "2,r,null;null,p,null;null,q,null"},
    };
    for (const Case& c : cases) {
        auto join = Join(c.left, c.right, JoinFull, {{c.left, c.left == std::string("VAZIA") ? "CODIGO" : "K"}},
                         {{c.right, c.right == std::string("VAZIA") ? "CODIGO" : "K"}});
        EXPECT_EQ(Sorted(OpenRows(*join)), c.rows) << c.left << " FULL " << c.right;
    }
}

TEST_P(JoinTest, AnOuterJoinsOnPairsWhileItsConditionFiltersTheResult) {
    struct Case {
        uint8_t kind;
        const char* on;
        const char* where;
        const char* rows;
    };
    const Case cases[] = {
        // A partner that fails ON leaves the left row to its other partners,
        // or alone.
        {JoinLeft, "R.W <> 'x'", "", "1,a,null,null;2,b,2,y;2,c,2,y;4,d,4,w;null,n1,null,null"},
        {JoinLeft, "R.W = 'q'", "", "1,a,null,null;2,b,null,null;2,c,null,null;4,d,null,null;null,n1,null,null"},
        // The same test in ON and as the join's condition: the condition
        // drops rows, the null-extended ones too.
        {JoinLeft, "R.W > 'x'", "", "1,a,null,null;2,b,2,y;2,c,2,y;4,d,null,null;null,n1,null,null"},
        {JoinLeft, "", "R.W > 'x'", "2,b,2,y;2,c,2,y"},
        {JoinRight, "L.V <> 'b'", "", "2,c,2,x;2,c,2,y;4,d,4,w;null,null,3,z;null,null,null,n2"},
        // FULL: a right row of a matching run that no left row takes through
        // ON still comes once, alone.
        {JoinFull, "R.W <> 'x'", "",
         "1,a,null,null;2,b,2,y;2,c,2,y;4,d,4,w;null,n1,null,null;null,null,2,x;null,null,3,z;null,null,null,n2"},
        {JoinFull, "L.V = 'q'", "",
         "1,a,null,null;2,b,null,null;2,c,null,null;4,d,null,null;null,n1,null,null;null,null,2,x;null,null,2,y;"
         "null,null,3,z;null,null,4,w;null,null,null,n2"},
    };
    for (const Case& c : cases) {
        auto join = Join("L", "R", c.kind, {{"L", "K"}}, {{"R", "K"}}, c.on);
        if (*c.where != '\0') join->AddCondition(Condition(c.where));
        EXPECT_EQ(Sorted(OpenRows(*join)), c.rows) << int(c.kind) << " ON " << c.on << " WHERE " << c.where;
    }
}

TEST_P(JoinTest, AnInnerJoinWithoutKeysOrOnIsCrossWithTheProductAsCount) {
    TVRDFields none1, none2;
    TVRDAOJoin cross(Leaf("L"), nullptr, &none1, &none2, false, JoinInner, Leaf("T1"));
    EXPECT_TRUE(cross.IsCross);
    EXPECT_EQ(cross.GetJoinKind(), TVRDJoinKind::Inner);
    EXPECT_EQ(cross.RecordCount(), 25) << "before materialising";
    cross.SetSelectList(none1, false);
    cross.Open(true, nullptr, nullptr);
    EXPECT_EQ(cross.RecordCount(), 25);
    std::string rows = test::OperatorTest::Rows(cross);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), ';'), 24);

    // An empty side gives nothing.
    auto empty = Join("VAZIA", "T1", JoinCross, {}, {});
    EXPECT_EQ(empty->RecordCount(), 0);
    EXPECT_EQ(OpenRows(*empty), "");

    // The count is a 32-bit figure: beyond it overflows instead of wrapping.
    TVRDAOJoin fits(std::make_unique<CountAO>(46340), nullptr, nullptr, nullptr, false, JoinCross,
                    std::make_unique<CountAO>(46340));
    EXPECT_EQ(fits.RecordCount(), int64_t{46340} * 46340);
    TVRDAOJoin huge(std::make_unique<CountAO>(65536), nullptr, nullptr, nullptr, false, JoinCross,
                    std::make_unique<CountAO>(65536));
    EXPECT_THROW(huge.RecordCount(), rtl::EIntOverflow);
    TVRDAOJoin inner(std::make_unique<CountAO>(10), nullptr, nullptr, nullptr, false, JoinInner,
                     std::make_unique<CountAO>(10));
    EXPECT_EQ(inner.RecordCount(), 0) << "only CROSS knows its count before materialising";
}

TEST_P(JoinTest, TheSmallerInputGoesOutsideForInnerAndFull) {
    // The result keeps the order the rows were made in: outer row by outer
    // row. T1 has five rows, T2 three.
    auto firstCodigos = [](TVRDAOJoin& join) {
        TVRDFields all;
        join.SetSelectList(all, false);
        join.Open(true, nullptr, nullptr);
        std::string out;
        TVRDVariant v;
        for (join.First(); !join.Eof(); join.Next()) {
            join.GetFieldValue(v, 0);
            out += v.IsNull() ? std::string("-") : v.GetAsString();
        }
        return out;
    };
    auto inner = Join("T1", "T2", JoinInner, {}, {}, "T1.B > 0");
    EXPECT_EQ(firstCodigos(*inner), "123412341234") << "T2 outside";
    auto full = Join("T1", "T2", JoinFull, {}, {}, "T1.CODIGO = T2.CODIGO");
    EXPECT_EQ(firstCodigos(*full), "133245") << "T2 outside, T1's lone rows last";
    auto left = Join("T1", "T2", JoinLeft, {}, {}, "T1.CODIGO = T2.CODIGO");
    EXPECT_EQ(firstCodigos(*left), "123345") << "LEFT keeps its outer input";
    auto same = Join("L", "R", JoinInner, {}, {}, "L.V <> 'q'");
    EXPECT_EQ(firstCodigos(*same).substr(0, 5), "11111") << "equal counts keep the written order";
}

TEST_P(JoinTest, NaturalPairsTheColumnsOfTheSameName) {
    auto natural = [&](const std::string& left, const std::string& right, uint8_t kind) {
        return std::make_unique<TVRDAOJoin>(Leaf(left), nullptr, nullptr, nullptr, true, kind, Leaf(right));
    };
    auto lr = natural("L", "R", JoinInner);
    EXPECT_TRUE(lr->HasJoinFields);
    EXPECT_EQ(lr->LeftJoinColumns, std::vector<int32_t>{0});
    EXPECT_EQ(lr->RightJoinColumns, std::vector<int32_t>{2});
    EXPECT_FALSE(lr->Field(0).Hidden);
    EXPECT_FALSE(lr->Field(2).Hidden);
    EXPECT_EQ(Sorted(OpenRows(*lr)), kKindCases[0].rows);

    auto full = natural("T1", "T2", JoinFull);
    EXPECT_EQ(Sorted(OpenRows(*full)),
              "1,Ana,5,1,10;2,bruno,3,null,null;3,Carla,5,3,30;3,Carla,5,3,31;"
              "4,ana,1,null,null;5,null,null,null,null");

    // Nothing in common: every row with every row.
    auto none = natural("T2", "L", JoinInner);
    EXPECT_FALSE(none->HasJoinFields);
    std::string rows = OpenRows(*none);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), ';'), 14);
}

TEST_P(JoinTest, ListedColumnsMustFormPairsAcrossTheInputs) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> left, right;
        int32_t code;
    };
    const Case cases[] = {
        {{{"T1", "CODIGO"}}, {{"T2", "CODIGO"}, {"T2", "VALOR"}}, 10330},
        {{{"T1", "XYZ"}}, {{"T2", "CODIGO"}}, 10331},
        // USING a column the right side lacks.
        {{{"T1", "NOME"}}, {{"T2", "NOME"}}, 10332},
        // Unqualified and in both inputs: two matches.
        {{{"", "CODIGO"}}, {{"T2", "VALOR"}}, 10331},
        {{{"T1", "CODIGO"}}, {{"T1", "B"}}, 10334},
        {{{"T2", "CODIGO"}}, {{"T2", "VALOR"}}, 10334},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { Join("T1", "T2", JoinLeft, c.left, c.right); }, &message), c.code) << message;
    }
    std::string message;
    NativeErrorOf([&] { Join("T1", "T2", JoinInner, {{"T1", "XYZ"}}, {{"T2", "CODIGO"}}); }, &message);
    EXPECT_NE(message.find("Table name = 'T1', FieldName = 'XYZ', i = 0, FieldExists = 0"), std::string::npos)
        << message;

    // A pair written the other way round still joins left to right.
    auto reversed = Join("T1", "T2", JoinLeft, {{"T2", "CODIGO"}}, {{"T1", "CODIGO"}});
    EXPECT_EQ(reversed->LeftJoinColumns, std::vector<int32_t>{0});
    EXPECT_EQ(reversed->RightJoinColumns, std::vector<int32_t>{3});
    EXPECT_EQ(Sorted(OpenRows(*reversed)),
              "1,Ana,5,1,10;2,bruno,3,null,null;3,Carla,5,3,30;3,Carla,5,3,31;"
              "4,ana,1,null,null;5,null,null,null,null");
}

TEST_P(JoinTest, ColumnNamesAndTheNullSide) {
    TVRDFields k1 = Keys({{"T1", "CODIGO"}}), k2 = Keys({{"T2", "CODIGO"}});
    auto inner = std::make_unique<TVRDAOJoin>(Leaf("T1"), nullptr, &k2, &k1, false, JoinLeft, Leaf("T2"));
    TVRDFields k3 = Keys({{"T1", "CODIGO"}}), k4 = Keys({{"T3", "CODIGO"}});
    TVRDAOJoin join(std::move(inner), nullptr, &k4, &k3, false, JoinLeft, Leaf("T3"));
    std::vector<std::string> names;
    for (int32_t i = 0; i < join.FieldCount(); ++i) names.push_back(join.Field(i).Name);
    EXPECT_EQ(names, (std::vector<std::string>{"CODIGO", "NOME", "B", "CODIGO_1", "VALOR", "CODIGO_12"}));

    // An unqualified name that all three tables have is the first table's.
    std::vector<int32_t> found;
    EXPECT_EQ(join.FindFields("CODIGO", "", false, false, &found, false), 3);
    EXPECT_EQ(found.front(), 0);
    TVRDFields list = SelectList({{"", "CODIGO", "", ""},
                                  {"T3", "CODIGO", "C3", ""},
                                  {"", "", "SOMA", "T3.CODIGO + 1"},
                                  {"", "", "DOBRO", "CODIGO * 2"}});
    join.SetSelectList(list, false);
    join.Open(true, nullptr, nullptr);
    // T1 rows without a T3 partner read null on T3's side, computed columns
    // over it too.
    EXPECT_EQ(Rows(join), "1,1,2,2;2,null,null,4;3,null,null,6;3,null,null,6;4,null,null,8;5,null,null,10");
    EXPECT_EQ(join.GetVisibleFieldDisplayName(1), "C3");
}

TEST_P(JoinTest, ARightJoinReadsNullForItsLeftColumnsComputedOnesToo) {
    auto join = Join("T3", "T1", JoinRight, {{"T3", "CODIGO"}}, {{"T1", "CODIGO"}});
    TVRDFields list = SelectList({{"T1", "CODIGO", "", ""}, {"", "", "X", "T3.CODIGO * 10"}});
    join->SetSelectList(list, false);
    join->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*join), "1,10;2,null;3,null;4,null;5,null");
}

// The core moves WHERE conjuncts into the operators through the abstract
// class: an inner join hands them on to its inputs, an outer join keeps them.
TEST_P(JoinTest, ConditionAnalysisPushesConjunctsIntoARealJoin) {
    auto push = [](const std::string& text, TVRDAO& top) {
        std::unique_ptr<TVRDExpression> e = Condition(text);
        e->PushConditionsToAO(&top, nullptr, false, true, nullptr);
        return e->IsEmpty();
    };
    {
        auto t1 = Leaf("T1");
        auto t2 = Leaf("T2");
        TVRDAOTable* a = t1.get();
        TVRDAOTable* b = t2.get();
        TVRDFields none1, none2;
        TVRDAOJoin join(std::move(t1), nullptr, &none1, &none2, false, JoinInner, std::move(t2));
        EXPECT_EQ(join.GetKind(), TVRDAOKind::Join);
        EXPECT_FALSE(join.IsOuterJoin());
        EXPECT_EQ(join.GetJoinOperand(false), a);
        EXPECT_TRUE(push("T1.B = 5 AND T2.VALOR > 10 AND T1.CODIGO = T2.CODIGO", join));
        EXPECT_NE(a->Condition, nullptr);
        EXPECT_NE(b->Condition, nullptr);
        EXPECT_NE(join.Condition, nullptr) << "the equality needs both inputs";
        EXPECT_EQ(Sorted(OpenRows(join)), "3,Carla,5,3,30;3,Carla,5,3,31");
    }
    for (uint8_t kind : {JoinLeft, JoinRight, JoinFull}) {
        auto t1 = Leaf("T1");
        TVRDAOTable* a = t1.get();
        auto join = std::make_unique<TVRDAOJoin>(std::move(t1), nullptr, nullptr, nullptr, false, kind, Leaf("T3"));
        TVRDAOJoin* outer = join.get();
        EXPECT_TRUE(join->IsOuterJoin());
        // An inner join above the outer one hands on, the outer one keeps.
        TVRDAOJoin top(std::move(join), nullptr, nullptr, nullptr, false, JoinInner, Leaf("T2"));
        EXPECT_TRUE(push("T1.B = 5 AND T2.VALOR = 10", top));
        EXPECT_EQ(a->Condition, nullptr) << int(kind);
        EXPECT_NE(outer->Condition, nullptr) << int(kind);
        EXPECT_EQ(top.Condition, nullptr) << int(kind);
    }
    {
        // LEFT: the pushed condition filters the joined rows, null side too.
        auto join = Join("T1", "T2", JoinLeft, {{"T1", "CODIGO"}}, {{"T2", "CODIGO"}});
        EXPECT_TRUE(push("T2.VALOR > 10 OR T1.B = 1", *join));
        EXPECT_EQ(Sorted(OpenRows(*join)), "3,Carla,5,3,30;3,Carla,5,3,31;4,ana,1,null,null");
    }
}

// Two tables side by side: equalities between them make a merge INNER join,
// without one they are a CROSS join filtered by its condition; both give the
// same rows.
TEST_P(JoinTest, WhereEqualitiesBecomeTheKeysOfAnInnerJoin) {
    const std::string where = "T2.CODIGO = T1.CODIGO AND T1.B = 5";
    auto t1 = Leaf("T1");
    auto t2 = Leaf("T2");
    std::unique_ptr<TVRDExpression> e = Condition(where);
    TVRDFields first, second;
    EXPECT_EQ(e->ExtractJoinEqualities(t1.get(), t2.get(), first, second), 1);
    TVRDAOJoin merged(std::move(t1), nullptr, &second, &first, false, JoinInner, std::move(t2));
    EXPECT_TRUE(merged.HasJoinFields);
    EXPECT_FALSE(merged.IsCross);
    merged.AddCondition(std::move(e));

    TVRDFields none1, none2;
    TVRDAOJoin cross(Leaf("T1"), nullptr, &none1, &none2, false, JoinInner, Leaf("T2"));
    EXPECT_TRUE(cross.IsCross);
    cross.AddCondition(Condition(where));
    const std::string rows = "1,Ana,5,1,10;3,Carla,5,3,30;3,Carla,5,3,31";
    EXPECT_EQ(Sorted(OpenRows(merged)), rows);
    EXPECT_EQ(Sorted(OpenRows(cross)), rows);
}

TEST_P(JoinTest, DistinctThinsOutAJoinInputOnlyWithoutACondition) {
    for (bool withCondition : {false, true}) {
        TVRDFields k1 = Keys({{"T1", "CODIGO"}}), k2 = Keys({{"T2", "CODIGO"}});
        auto inner = std::make_unique<TVRDAOJoin>(Leaf("T1"), nullptr, &k2, &k1, false, JoinLeft, Leaf("T2"));
        TVRDAOJoin* below = inner.get();
        TVRDAOJoin top(std::move(inner), nullptr, nullptr, nullptr, false, JoinCross, Leaf("T3"));
        if (withCondition) top.AddCondition(Condition("T3.CODIGO = 1"));
        TVRDFields list = SelectList({{"T1", "NOME", "", ""}});
        top.SetSelectList(list, true);
        EXPECT_EQ(below->Distinct, !withCondition);
        if (!withCondition) {
            EXPECT_EQ(below->DistinctFieldList, "CODIGO;NOME;CODIGO_1");
        }
        top.Open(true, nullptr, nullptr);
        EXPECT_EQ(Sorted(Rows(top)), "Ana;Carla;ana;bruno;null") << withCondition;
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, JoinTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
