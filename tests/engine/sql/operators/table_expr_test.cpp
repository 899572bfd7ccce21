// The derived table: its columns passed through from the input, ORDER BY
// taken over from a table leaf and sorted in the copy, and TOP n, m.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/operators/set_ops_ao.h"
#include "engine/sql/operators/table_expr_ao.h"
#include "tests/engine/sql/operators/operator_fixture.h"

namespace vrd {
namespace {

using test::PassAO;

class TableExprTest : public test::OperatorTest {
protected:
    std::unique_ptr<TVRDAOTable> Input(const std::string& table, const std::vector<Item>& items) {
        auto leaf = Leaf(table);
        TVRDFields list = SelectList(items);
        leaf->SetSelectList(list, false);
        return leaf;
    }
    static void Select(TVRDRelationalAO& op, const std::vector<Item>& items) {
        TVRDFields list = SelectList(items);
        op.SetSelectList(list, false);
    }
    // Whether T1 has a temporary index, as a dataset opened now sees it.
    bool BaseTableHasTemporaryIndex() {
        std::unique_ptr<TVRDTable> t = Dataset("T1");
        t->Open();
        TVRDIndexDefs& defs = t->Cursor()->GetIndexDefs();
        for (int32_t i = 0; i < defs.GetCount(); ++i)
            if (defs.GetIndexDef(i)->Name().rfind("TEMPORARY_INDEX_", 0) == 0) return true;
        return false;
    }
    // T1's codes in the order of its names under the engine's comparison.
    static std::string CodesByName(bool descending, bool caseInsensitive) {
        struct Row {
            int32_t codigo;
            std::unique_ptr<TVRDVariant> nome;
        };
        std::vector<Row> rows;
        const char* names[] = {"Ana", "bruno", "Carla", "ana", nullptr};
        for (int32_t i = 0; i < 5; ++i) {
            auto v = std::make_unique<TVRDVariant>(BaseType::String);
            if (names[i] != nullptr)
                v->SetAsString(names[i]);
            else
                v->SetNull();
            rows.push_back({i + 1, std::move(v)});
        }
        std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            return a.nome->Compare(*b.nome, false, caseInsensitive, false) == (descending ? 2 : 1);
        });
        std::string out;
        for (const Row& r : rows) out += (out.empty() ? "" : ";") + std::to_string(r.codigo);
        return out;
    }
};

TEST_P(TableExprTest, ColumnsPassTheInputsVisibleColumnsThrough) {
    auto shown = std::make_unique<TVRDAOTableExpr>(Input("T1", {{"", "NOME", "N", ""}, {"", "CODIGO", "", ""}}));
    ASSERT_EQ(shown->FieldCount(), 2) << "hidden input columns are skipped";
    EXPECT_EQ(shown->Field(0).Name, "N");
    shown->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*shown), "Ana,1;bruno,2;Carla,3;ana,4;null,5");
    EXPECT_EQ(shown->DataSet->TableName().rfind("TEMPORARY_TABLE_", 0), 0u) << "a copy of its own";

    // Without a select list below, every input column comes, hidden until
    // the derived table's own list names it.
    auto all = std::make_unique<TVRDAOTableExpr>(Leaf("T1"));
    ASSERT_EQ(all->FieldCount(), 3);
    EXPECT_TRUE(all->Field(2).Hidden);
    Select(*all, {{"", "B", "", ""}});
    all->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*all), "5;3;5;1;null");

    // "*" over a set operation names its columns.
    auto overUnion = std::make_unique<TVRDAOTableExpr>(
        std::make_unique<TVRDAOUnion>(Input("T3", {{"", "*", "", ""}}), nullptr, false, false, nullptr, nullptr,
                                      TVRDAOUnion::kUnion, Input("T2", {{"", "CODIGO", "", ""}})));
    Select(*overUnion, {{"", "*", "", ""}});
    overUnion->Open(true, nullptr, nullptr);
    EXPECT_EQ(Rows(*overUnion), "1;1;3;3");
}

// The leaf's ORDER BY on an unindexed field goes to the derived table, whose
// copy is sorted; the base table gets no temporary index, whether the field
// is shown (under an alias), hidden in the derived table, or not shown by
// the leaf at all.
TEST_P(TableExprTest, OrderByAnUnindexedFieldSortsTheCopyAndLeavesTheBaseTableAlone) {
    struct Case {
        std::vector<Item> leafList;  // none: no select list on the leaf
        std::vector<Item> ownList;   // none: no select list of its own
        std::string desc, noCase;
        size_t shownFields;
    };
    for (const Case& c : {
             Case{{{"", "CODIGO", "", ""}, {"", "NOME", "N", ""}}, {}, "", "", 2},
             Case{{}, {{"", "CODIGO", "", ""}}, "NOME", "", 1},
             Case{{{"", "CODIGO", "", ""}}, {{"", "CODIGO", "", ""}}, "", "NOME", 1},
         }) {
        auto leaf = Leaf("T1");
        if (!c.leafList.empty()) {
            TVRDFields list = SelectList(c.leafList);
            leaf->SetSelectList(list, false);
        }
        leaf->SetOrderBy("NOME", c.desc, c.noCase);
        auto derived = std::make_unique<TVRDAOTableExpr>(std::move(leaf));
        if (!c.ownList.empty()) Select(*derived, c.ownList);
        derived->Open(true, nullptr, nullptr);
        const std::string label = c.desc + "/" + c.noCase + "/" + std::to_string(c.shownFields);
        std::string codes;
        TVRDVariant v;
        for (derived->First(); !derived->Eof(); derived->Next()) {
            derived->GetFieldValue(v, derived->GetVisibleFieldNo(0), false);
            codes += (codes.empty() ? "" : ";") + v.GetAsString();
        }
        EXPECT_EQ(codes, CodesByName(!c.desc.empty(), !c.noCase.empty())) << label;
        EXPECT_EQ(static_cast<size_t>(derived->DataSet->FieldCount()), c.shownFields) << label;
        EXPECT_FALSE(BaseTableHasTemporaryIndex()) << label;
    }
    // Read straight from the leaf, the same order needs an index on T1.
    auto leaf = Leaf("T1");
    leaf->SetOrderBy("NOME", "", "");
    leaf->Open(true, nullptr, nullptr);
    EXPECT_TRUE(BaseTableHasTemporaryIndex());
}

// TOP n, m gives rows m to m + n - 1 exactly once: an input that writes a
// result table of its own stops after row m + n - 1, and the start row is
// applied by the derived table alone.
TEST_P(TableExprTest, TopWithAStartRowCountsOnce) {
    struct Case {
        int64_t first, count;
        std::string rows;
    };
    for (const bool materialisingInput : {false, true}) {
        for (const Case& c : {Case{2, 2, "2;3"}, Case{4, 3, "4;5"}, Case{-1, 0, ""}, Case{-1, 1, "1"}}) {
            std::unique_ptr<TVRDRelationalAO> input = Input("T1", {{"", "CODIGO", "", ""}});
            if (materialisingInput) {
                input = std::make_unique<PassAO>(std::move(input));
                Select(*input, {{"", "CODIGO", "", ""}});
            }
            auto derived = std::make_unique<TVRDAOTableExpr>(std::move(input));
            derived->SetTopRowCount(c.first, c.count);
            if (materialisingInput) {
                EXPECT_EQ(derived->Left->TopCount, std::max<int64_t>(c.first, 1) - 1 + c.count);
            }
            derived->Open(true, nullptr, nullptr);
            EXPECT_EQ(Rows(*derived), c.rows) << materialisingInput << " " << c.first << ", " << c.count;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, TableExprTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
