// The table leaf: opening its table, projection, the condition as the
// cursor's filter, ORDER BY through indexes, DISTINCT order and table locks.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/cursor/local_cursor.h"
#include "tests/engine/sql/operators/operator_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::NativeErrorOf;

// Checks one table leaf at a time against T1, whose five rows and columns CODIGO, NOME and B give
// the expected strings (rows split by semicolons, values by commas). A test takes a leaf from the
// fixture, sets its list, conditions or order, in most cases opens it, then looks at its rows and
// at the cursor below it. The static helpers read the cursor's index list, which tells a sort by a
// lasting index from one by a temporary index. The last test works on a pair of leaves and follows
// the lock flags of both.
class TableLeafTest : public test::OperatorTest {
protected:
    static std::vector<std::string> IndexNames(TVRDAOTable& leaf) {
        std::vector<std::string> names;
        TVRDIndexDefs& defs = leaf.DataSet->Cursor()->GetIndexDefs();
        for (int32_t i = 0; i < defs.GetCount(); ++i) names.push_back(defs.GetIndexDef(i)->Name());
        return names;
    }
    // Only a name that begins with the prefix counts; rfind with position 0 does not match it
    // further inside a name.
    static bool HasTemporaryIndex(TVRDAOTable& leaf) {
        for (const std::string& name : IndexNames(leaf))
            if (name.rfind("TEMPORARY_INDEX_", 0) == 0) return true;
        return false;
    }
    // The values of one column in reading order.
    static std::vector<std::unique_ptr<TVRDVariant>> Column(TVRDRelationalAO& op, int32_t fieldNo) {
        // The values are kept after the cursor has moved on, so that a caller can compare
        // neighbouring rows.
        std::vector<std::unique_ptr<TVRDVariant>> values;
        for (op.First(); !op.Eof(); op.Next()) {
            auto v = std::make_unique<TVRDVariant>();
            op.GetFieldValue(*v, fieldNo, true);
            values.push_back(std::move(v));
        }
        return values;
    }
};

TEST_P(TableLeafTest, AMissingTableFailsWhenTheTreeIsBuilt) {
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { Leaf("NENHUMA"); }, &message), 10303);
    // Only the start of the message is compared. The InMemory figure follows the storage the test
    // runs on, and the query text after the colon is left open.
    EXPECT_NE(message.find("Error on opening table \"NENHUMA\" (InMemory = " + std::string(InMemory() ? "1" : "0") +
                           ") in SQL query: "),
              std::string::npos)
        << message;
}

TEST_P(TableLeafTest, OnlyAListWithoutStarProjectsTheDataset) {
    auto all = Leaf("T1");
    TVRDFields star = SelectList({{"", "*", "", ""}});
    // The second argument is the DISTINCT flag, here off. A star leaves all three table fields in
    // the dataset.
    all->SetSelectList(star, false);
    ASSERT_EQ(all->DataSet->FieldCount(), 3);
    EXPECT_EQ(all->DataSet->Fields(1).FieldName(), "NOME");
    EXPECT_EQ(all->VisibleColumns, (std::vector<int32_t>{0, 1, 2}));

    auto some = Leaf("T1");
    TVRDFields list = SelectList({{"", "B", "BB", ""}, {"", "CODIGO", "", ""}});
    some->SetSelectList(list, false);
    ASSERT_EQ(some->DataSet->FieldCount(), 2);
    EXPECT_EQ(some->DataSet->Fields(0).FieldName(), "BB");
    EXPECT_EQ(some->DataSet->Fields(1).FieldName(), "CODIGO");
    // Field numbers of the leaf are positions in the table: B stays 2 although it is field 0 of
    // the projected dataset, and NOME, which the list leaves out, stays as field 1 but hidden.
    EXPECT_EQ(some->Field(2).DisplayName, "BB");
    EXPECT_TRUE(some->Field(1).Hidden);
    EXPECT_EQ(Rows(*some), "5,1;3,2;5,3;1,4;null,5") << "the columns still read in the table's numbering";
}

TEST_P(TableLeafTest, TheConditionFiltersTheTableThroughItsCursor) {
    auto leaf = Leaf("T1");
    // Conditions add up as with AND: B = 5 keeps rows 1 and 3, then CODIGO > 1 drops row 1. The
    // record count below is therefore 1 and not the table's 5.
    leaf->AddCondition(Condition("B = 5"));
    leaf->AddCondition(Condition("CODIGO > 1"));
    leaf->Open(true, nullptr, nullptr);
    EXPECT_TRUE(leaf->IsTop);
    EXPECT_EQ(Rows(*leaf), "3,Carla,5");
    EXPECT_EQ(leaf->RecordCount(), 1);
}

TEST_P(TableLeafTest, OrderByAnIndexedFieldUsesThatIndex) {
    auto leaf = Leaf("T1");
    // The name is given in lower case on purpose for the match: the primary key's index is found
    // all the same.
    leaf->SetOrderBy("codigo", "", "");
    leaf->Open(true, nullptr, nullptr);
    EXPECT_EQ(leaf->DataSet->Cursor()->IndexName, "PK");
    EXPECT_FALSE(HasTemporaryIndex(*leaf)) << "no temporary index in the index list";
    EXPECT_FALSE(leaf->OrderFields.has_value()) << "the lists are freed";
}

// Orders are checked against the engine's comparison of values (case
// matters unless NO_CASE), not against byte order.
TEST_P(TableLeafTest, OrderByAnUnindexedFieldReadsThroughATemporaryIndex) {
    struct Case {
        std::string fields, desc, noCase;
        int32_t column;
        bool descending, caseInsensitive;
    };
    // The second and third strings name again those fields of the first that sort descending or
    // without regard to case; "nome" shows that case does not matter there either.
    for (const Case& c : {Case{"NOME", "", "", 1, false, false}, Case{"NOME", "nome", "", 1, true, false},
                          Case{"NOME", "", "NOME", 1, false, true}, Case{"B;NOME", "B", "", 2, true, false}}) {
        auto leaf = Leaf("T1");
        leaf->SetOrderBy(c.fields, c.desc, c.noCase);
        leaf->Open(true, nullptr, nullptr);
        EXPECT_TRUE(HasTemporaryIndex(*leaf)) << c.fields;
        // Only the leading column is checked. For "B;NOME" the order of NOME among rows of equal B
        // is not looked at.
        const auto values = Column(*leaf, c.column);
        ASSERT_EQ(values.size(), 5u);
        for (size_t i = 1; i < values.size(); ++i) {
            const uint8_t r = values[i - 1]->Compare(*values[i], false, c.caseInsensitive, false);
            // Result 2 would mean that the earlier value is the greater one, which breaks an
            // ascending order, and 1 that it is the smaller, which breaks a descending one. Equal
            // neighbours, such as the two 5s of B, pass both ways.
            EXPECT_NE(r, c.descending ? 1 : 2) << c.fields << " " << c.desc << " " << c.noCase << " at " << i;
        }
    }
}

TEST_P(TableLeafTest, OrderListsGoToADerivedTableOnlyWhenNoIndexServesThem) {
    TStringList fields, directions, cases;
    auto indexed = Leaf("T1");
    indexed->SetOrderBy("CODIGO", "", "");
    // With an index on CODIGO the call answers false and the leaf keeps its order to carry out
    // itself.
    EXPECT_FALSE(indexed->TakeOrderLists(fields, directions, cases));
    EXPECT_TRUE(indexed->HasOrderFields());

    auto unindexed = Leaf("T1");
    unindexed->SetOrderBy("NOME;B", "B", "NOME");
    ASSERT_TRUE(unindexed->TakeOrderLists(fields, directions, cases));
    // The three lists run in step, one entry per field: NOME is ASC and NO_CASE, B is DESC and
    // CASE.
    EXPECT_EQ(fields, (TStringList{"NOME", "B"}));
    EXPECT_EQ(directions, (TStringList{"ASC", "DESC"}));
    EXPECT_EQ(cases, (TStringList{"NO_CASE", "CASE"}));
    EXPECT_FALSE(unindexed->OrderFields.has_value());
    // Taking the lists has emptied the leaf's own order, so opening it has nothing left to sort
    // by.
    unindexed->Open(true, nullptr, nullptr);
    EXPECT_FALSE(HasTemporaryIndex(*unindexed)) << "the base table gets no index";
}

TEST_P(TableLeafTest, DistinctOrdersTheTableSoThatEqualValuesAreAdjacent) {
    auto leaf = Leaf("T1");
    TVRDFields list = SelectList({{"", "B", "", ""}});
    leaf->SetSelectList(list, true);
    EXPECT_TRUE(leaf->Distinct);
    // The column is numbered by its place in the table (B is 2), not by its place in the select
    // list.
    EXPECT_EQ(leaf->DistinctColumns, std::vector<int32_t>{2});
    leaf->Open(true, nullptr, nullptr);
    // The 5 still comes twice: the leaf only sorts, with null first, and does not drop the
    // repeated row.
    EXPECT_EQ(Rows(*leaf), "null;1;3;5;5");
}

TEST_P(TableLeafTest, TablesAreLockedAndReleasedThroughTheLeaves) {
    auto pair = std::make_unique<test::PairAO>(Leaf("T1"), Leaf("T2"));
    EXPECT_TRUE(pair->OpenTables());
    EXPECT_TRUE(pair->LockTables());
    EXPECT_TRUE(pair->Left->TablesLocked);
    EXPECT_TRUE(pair->Right->TablesLocked);
    EXPECT_TRUE(pair->UnlockTables());
    EXPECT_FALSE(pair->Left->TablesLocked);
    EXPECT_FALSE(pair->Right->TablesLocked);

    // Only the right leaf is closed, so the left one is locked before the walk reaches the
    // failure. A failed LockTables can thus leave locks behind, and UnlockTables is still needed
    // after it.
    pair->Right->DataSet->Close();
    EXPECT_FALSE(pair->LockTables()) << "a closed table cannot be locked";
    EXPECT_TRUE(pair->Left->TablesLocked) << "the walk stops at the failure";
    EXPECT_TRUE(pair->UnlockTables()) << "a leaf without a lock answers True";
}

INSTANTIATE_TEST_SUITE_P(Storages, TableLeafTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd
