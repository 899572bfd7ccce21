// Set operations: UNION, INTERSECT and EXCEPT with and without ALL, pairing
// by position, by name and by a list of names, BLOB-like columns, and the
// errors of a union that cannot be built or sorted.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/operators/set_ops_ao.h"
#include "engine/sql/operators/table_expr_ao.h"
#include "tests/engine/sql/operators/operator_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::PassAO;

class SetOpsTest : public test::OperatorTest {
protected:
    // A leaf showing the named fields of its table ("*" for all).
    std::unique_ptr<TVRDAOTable> Input(const std::string& table, const std::vector<std::string>& fields,
                                       const std::string& condition = "") {
        auto leaf = Leaf(table);
        std::vector<Item> items;
        for (const std::string& f : fields) items.push_back({"", f, "", ""});
        TVRDFields list = SelectList(items);
        leaf->SetSelectList(list, false);
        if (!condition.empty()) leaf->AddCondition(Condition(condition));
        return leaf;
    }
    static std::unique_ptr<TVRDAOUnion> Union(std::unique_ptr<TVRDRelationalAO> left, uint8_t kind, bool all,
                                              std::unique_ptr<TVRDRelationalAO> right, bool corresponding = false,
                                              const TVRDFields* by = nullptr) {
        return std::make_unique<TVRDAOUnion>(std::move(left), by, !all, corresponding, nullptr, nullptr, kind,
                                             std::move(right));
    }
    // The rows of an opened operator as Rows gives them, sorted: the result
    // of a set operation is a multiset.
    static std::string Sorted(TVRDRelationalAO& op) {
        std::vector<std::string> rows;
        std::stringstream in(Rows(op));
        for (std::string row; std::getline(in, row, ';');) rows.push_back(row);
        std::sort(rows.begin(), rows.end());
        std::string out;
        for (const std::string& row : rows) out += (out.empty() ? "" : ";") + row;
        return out;
    }
    static std::vector<std::string> Names(TVRDRelationalAO& op) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < op.FieldCount(); ++i) names.push_back(op.Field(i).Name);
        return names;
    }
    size_t TempTableCount() {
        TVRDDatabase* temp = DefaultSession()->OpenDatabase("TEMP");
        std::vector<std::string> tables;
        temp->GetTableNames(tables);
        DefaultSession()->CloseDatabase(temp);
        return tables.size();
    }
    // ANEXOS: CODIGO and one field of each type the engine does not index;
    // two rows, the second repeating the first's code.
    void MakeAttachments() {
        TVRDFieldDefs defs;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        test::AddFields(defs, {{"CODIGO", DataType::Integer},
                               {"DADOS", DataType::Blob},
                               {"FOTO", DataType::Graphic},
                               {"BYTESF", DataType::Bytes, 4},
                               {"VARB", DataType::VarBytes, 8},
                               {"ID", DataType::Guid}});
        test::CreateTable(*database_, "ANEXOS", defs, indexes, constraints);
        std::unique_ptr<TVRDTable> t = Dataset("ANEXOS");
        t->Open();
        for (int32_t codigo : {7, 7}) {
            t->Append();
            t->Fields(0).SetAsInteger(codigo);
            t->Post();
        }
        t->Close();
    }
};

// Left T1.B (5, 3, 5, 1, null), right T2.CODIGO (1, 3, 3) and the other way
// round; a right input filtered to B = 5. INTERSECT and EXCEPT keep or drop
// every left row by whether an equal right row exists; without ALL one row
// per value remains. Nulls are equal to each other.
TEST_P(SetOpsTest, EachKindGivesItsMultiset) {
    struct Case {
        std::string left, right, rightCondition;
        uint8_t kind;
        bool all;
        std::string rows;
    };
    const uint8_t U = TVRDAOUnion::kUnion, I = TVRDAOUnion::kIntersect, E = TVRDAOUnion::kExcept;
    for (const Case& c : {
             Case{"T1.B", "T2.CODIGO", "", U, true, "1;1;3;3;3;5;5;null"},
             Case{"T1.B", "T2.CODIGO", "", U, false, "1;3;5;null"},
             Case{"T1.B", "T2.CODIGO", "", I, true, "1;3"},
             Case{"T1.B", "T2.CODIGO", "", I, false, "1;3"},
             Case{"T2.CODIGO", "T1.B", "", I, true, "1;3;3"},
             Case{"T2.CODIGO", "T1.B", "", I, false, "1;3"},
             Case{"T1.B", "T2.CODIGO", "", E, true, "5;5;null"},
             Case{"T1.B", "T2.CODIGO", "", E, false, "5;null"},
             Case{"T1.B", "T1.B", "B = 5", E, true, "1;3;null"},
             Case{"T1.B", "T1.B", "B = 5", I, true, "5;5"},
             Case{"T1.B", "T1.B", "", I, false, "1;3;5;null"},
             Case{"T2.CODIGO", "T1.B", "", E, true, ""},
             Case{"T1.B", "VAZIA.CODIGO", "", E, false, "1;3;5;null"},
         }) {
        auto split = [](const std::string& s) {
            return std::make_pair(s.substr(0, s.find('.')), s.substr(s.find('.') + 1));
        };
        const auto [lt, lf] = split(c.left);
        const auto [rt, rf] = split(c.right);
        auto op = Union(Input(lt, {lf}), c.kind, c.all, Input(rt, {rf}, c.rightCondition));
        op->Open(true, nullptr, nullptr);
        EXPECT_EQ(Sorted(*op), c.rows) << c.left << " " << int(c.kind) << (c.all ? " ALL " : " ") << c.right << " "
                                       << c.rightCondition;
        EXPECT_EQ(op->RecordCount(),
                  static_cast<int64_t>(c.rows.empty() ? 0 : std::count(c.rows.begin(), c.rows.end(), ';') + 1));
    }
}

TEST_P(SetOpsTest, UnionAllOfATableWithItselfDoublesItAndUnionUndoesThat) {
    auto all = Union(Input("T1", {"*"}), TVRDAOUnion::kUnion, true, Input("T1", {"*"}));
    EXPECT_EQ(Names(*all), (std::vector<std::string>{"CODIGO", "NOME", "B"}));
    all->Open(true, nullptr, nullptr);
    const std::string t1 = "1,Ana,5;2,bruno,3;3,Carla,5;4,ana,1;5,null,null";
    EXPECT_EQ(Rows(*all), t1 + ";" + t1) << "every left row, then every right row";
    EXPECT_EQ(all->DataSet->TableName().rfind("TEMPORARY_TABLE_", 0), 0u);
    EXPECT_EQ(all->Left, nullptr) << "the inputs are freed";

    auto distinct = Union(Input("T1", {"*"}), TVRDAOUnion::kUnion, false, Input("T1", {"*"}));
    distinct->Open(true, nullptr, nullptr);
    EXPECT_EQ(distinct->RecordCount(), 5);
    EXPECT_EQ(Sorted(*distinct), "1,Ana,5;2,bruno,3;3,Carla,5;4,ana,1;5,null,null") << "letter case tells names apart";
}

TEST_P(SetOpsTest, UnionRemovesRepeatsInsideOneInputAndAcrossBoth) {
    // B repeats 5 on the left; the right (T3's 1, then B where CODIGO > 2:
    // 5, 1, null) repeats 1 within itself and 5, 1 and null of the left.
    auto op = std::make_unique<TVRDAOUnion>(
        Input("T1", {"B"}), nullptr, true, false, nullptr, nullptr, TVRDAOUnion::kUnion,
        Union(Input("T3", {"CODIGO"}), TVRDAOUnion::kUnion, true, Input("T1", {"B"}, "CODIGO > 2")));
    op->SetOrderBy("B", "B", "");
    op->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*op), "5;3;1;null") << "one row per value, in the union's own order";
}

TEST_P(SetOpsTest, IntersectEndsAtOnceOnAnEmptyRightInputAndFindsNothingInDisjointOnes) {
    auto empty = Union(Input("T1", {"CODIGO"}), TVRDAOUnion::kIntersect, true, Input("VAZIA", {"CODIGO"}));
    empty->InternalFirst();
    EXPECT_TRUE(empty->InternalEof());
    EXPECT_FALSE(empty->Left->Eof()) << "the left input is not read through";
    empty->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*empty), "");

    auto disjoint = Union(Input("T2", {"VALOR"}), TVRDAOUnion::kIntersect, false, Input("T1", {"CODIGO"}));
    disjoint->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*disjoint), "");
    EXPECT_EQ(disjoint->RecordCount(), 0);
}

TEST_P(SetOpsTest, AnInputInAnOrderOfItsOwnIsReadInTheOrderOfThePairs) {
    // TOP 3 ORDER BY CODIGO DESC: its result table reads 5, 4, 3.
    auto top = std::make_unique<PassAO>(Input("T1", {"CODIGO"}));
    TVRDFields list = SelectList({{"", "CODIGO", "", ""}});
    top->SetSelectList(list, false);
    top->SetTopRowCount(-1, 3);
    top->SetOrderBy("CODIGO", "CODIGO", "");
    auto op = Union(std::move(top), TVRDAOUnion::kIntersect, true, Input("T1", {"CODIGO"}));
    op->Open(true, nullptr, nullptr);
    EXPECT_EQ(Sorted(*op), "3;4;5");
}

TEST_P(SetOpsTest, ColumnsPairByPositionOrByName) {
    // T2 (CODIGO, VALOR) against T1 shown as (B, CODIGO, NOME).
    auto byPosition = Union(Input("T2", {"*"}), TVRDAOUnion::kUnion, true, Input("T1", {"B", "CODIGO", "NOME"}));
    EXPECT_EQ(Names(*byPosition), (std::vector<std::string>{"CODIGO", "VALOR"}));
    EXPECT_EQ(byPosition->RightUnionFields, (std::vector<int32_t>{0, 1})) << "the third right field has no partner";
    byPosition->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*byPosition), "1,10;3,30;3,31;5,1;3,2;5,3;1,4;null,5");

    auto byName = Union(Input("T2", {"*"}), TVRDAOUnion::kUnion, true, Input("T1", {"B", "CODIGO", "NOME"}), true);
    EXPECT_EQ(Names(*byName), (std::vector<std::string>{"CODIGO"}));
    EXPECT_EQ(byName->RightUnionFields, (std::vector<int32_t>{1}));
    byName->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*byName), "1;3;3;1;2;3;4;5");

    // A left input with more fields contributes as many as the right has.
    auto narrow = Union(Input("T1", {"NOME", "B"}), TVRDAOUnion::kExcept, false, Input("T1", {"NOME"}));
    EXPECT_EQ(Names(*narrow), (std::vector<std::string>{"NOME"}));
    narrow->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*narrow), "");
}

TEST_P(SetOpsTest, CorrespondingByPairsTheListedNamesFoundOnBothSides) {
    TVRDFields by;
    by.AddField("", "valor");
    by.AddField("", "codigo");
    // VALOR exists only on the left: CODIGO alone pairs.
    auto op = Union(Input("T2", {"*"}), TVRDAOUnion::kUnion, false, Input("T1", {"*"}), true, &by);
    EXPECT_EQ(Names(*op), (std::vector<std::string>{"CODIGO"}));
    op->Open(true, nullptr, nullptr);
    EXPECT_EQ(Sorted(*op), "1;2;3;4;5");
}

TEST_P(SetOpsTest, AUnionThatCannotBeBuiltSaysWhy) {
    TVRDFields empty;
    TVRDFields missing;
    missing.AddField("", "NADA");
    struct Case {
        const TVRDFields* by;
        bool corresponding;
        uint8_t kind;
        std::vector<std::string> rightFields;
        int32_t code;
    };
    for (const Case& c :
         {Case{&empty, true, TVRDAOUnion::kUnion, {"*"}, 10337},
          Case{&missing, true, TVRDAOUnion::kUnion, {"*"}, 10339},
          Case{nullptr, true, TVRDAOUnion::kUnion, {"NOME"}, 10339}, Case{nullptr, false, 3, {"*"}, 10336}}) {
        std::string message;
        EXPECT_EQ(NativeErrorOf(
                      [&] {
                          auto op = std::make_unique<TVRDAOUnion>(Input("T2", {"*"}), c.by, true, c.corresponding,
                                                                  nullptr, nullptr, c.kind, Input("T1", c.rightFields));
                      },
                      &message),
                  c.code)
            << message;
    }
}

TEST_P(SetOpsTest, UnindexableColumnsDropOutUnlessUnionRemovesDuplicates) {
    MakeAttachments();
    for (const auto& [kind, rows] : {std::pair<uint8_t, std::string>{TVRDAOUnion::kUnion, "7;7;7;7"},
                                     {TVRDAOUnion::kIntersect, "7;7"},
                                     {TVRDAOUnion::kExcept, ""}}) {
        auto op = Union(Input("ANEXOS", {"*"}), kind, true, Input("ANEXOS", {"*"}));
        EXPECT_EQ(Names(*op), (std::vector<std::string>{"CODIGO"})) << int(kind);
        op->Open(true, nullptr, nullptr);
        EXPECT_EQ(Rows(*op), rows) << int(kind);
    }
    auto kept = Union(Input("ANEXOS", {"*"}), TVRDAOUnion::kUnion, false, Input("ANEXOS", {"*"}));
    EXPECT_EQ(kept->FieldCount(), 6) << "UNION without ALL keeps every pair";
}

// UNION without ALL sorts both inputs by every pair it can index and keeps
// one row per combination of them through a unique index. The engine
// indexes BYTES, VARBYTES and GUID fields, so such a pair takes part like
// any other; a BLOB or GRAPHIC pair stays a column of the result but no
// part of the key. Every result table made on the way (the inputs' copies
// included) goes with the tree.
TEST_P(SetOpsTest, UnionWithoutAllOverBlobLikePairs) {
    MakeAttachments();
    struct Case {
        std::string field;
        int32_t code;
    };
    for (const Case& c : {Case{"DADOS", 0}, Case{"FOTO", 0}, Case{"BYTESF", 0}, Case{"VARB", 0}, Case{"ID", 0}}) {
        auto leaves = Union(Input("ANEXOS", {"CODIGO", c.field}), TVRDAOUnion::kUnion, false,
                            Input("ANEXOS", {"CODIGO", c.field}));
        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { leaves->Open(true, nullptr, nullptr); }, &message), c.code) << message;
        if (c.code == 0) {
            EXPECT_EQ(Rows(*leaves), "7,null") << c.field;
        }
        leaves.reset();

        auto copy = [&] {
            auto derived = std::make_unique<TVRDAOTableExpr>(Input("ANEXOS", {"CODIGO", c.field}));
            TVRDFields star = SelectList({{"", "*", "", ""}});
            derived->SetSelectList(star, false);
            return derived;
        };
        auto copies = Union(copy(), TVRDAOUnion::kUnion, false, copy());
        EXPECT_EQ(TempTableCount(), 2u) << "each input made its copy";
        EXPECT_EQ(NativeErrorOf([&] { copies->Open(true, nullptr, nullptr); }, &message), c.code) << message;
        copies.reset();
        EXPECT_EQ(TempTableCount(), 0u) << c.field;
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, SetOpsTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
