/*
 * Exercises the field and index definition lists, both standing alone and attached to a dataset
 * that fills them on request. The attached lists call back into Filler, whose counters show when a
 * refill really happened. Other cases cover name lookup, copying, the choice of an index for given
 * columns and the splitting of column lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/db_errors.h"
#include "platform/data/defs.h"

namespace vrd::data {
namespace {

// A dataset stand-in that fills the lists when asked and counts the asks.
class Filler : public TDefsUpdater {
public:
    TFieldDefs fieldDefs{this};
    TIndexDefs indexDefs{this};
    int fieldFills = 0;
    int indexFills = 0;

    void InitFieldDefs() override {
        ++fieldFills;
        // Clearing first lets a refill replace the old entries; without it the second fill would
        // leave four definitions, not two.
        fieldDefs.Clear();
        fieldDefs.Add("CODIGO", rtl::ftInteger, 0, true);
        fieldDefs.Add("NOME", rtl::ftString, 40);
    }
    void UpdateIndexDefs() override {
        ++indexFills;
        indexDefs.Clear();
        indexDefs.Add("PK", "CODIGO", ixPrimary | ixUnique);
    }
};

// Returns the text of an EDatabaseError raised by f; other exception types pass through and fail
// the test.
std::string Message(auto&& f) {
    try {
        f();
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return "no error";
}

TEST(FieldDefs, NumbersFindsAndCopies) {
    TFieldDefs defs;
    defs.Add("Codigo", rtl::ftAutoInc);
    defs.Add("Nome", rtl::ftString, 60, true);
    EXPECT_EQ(defs[1].FieldNo, 2);
    EXPECT_EQ(defs.IndexOf("NOME"), 1);
    EXPECT_EQ(defs.Find("nome").Size, 60);
    EXPECT_EQ(Message([&] { defs.Find("Idade"); }), "Field 'Idade' not found");

    TFieldDefs copy;
    copy.Assign(defs);
    // Changed after Assign to prove that the copy holds its own definitions.
    defs[1].Size = 1;
    EXPECT_EQ(copy[1].Size, 60);
    EXPECT_TRUE(copy[1].Required);
    copy.Delete(0);
    EXPECT_EQ(copy.Count(), 1);
    // One definition is left after the deletion, so index 1 is just past the end.
    EXPECT_THROW(copy.Delete(1), std::out_of_range);
}

TEST(Defs, ListsMarkedNotUpdatedAreFilledAgainByTheDataSet) {
    Filler ds;
    ds.fieldDefs.Update();
    ds.fieldDefs.Update();
    EXPECT_EQ(ds.fieldFills, 1);
    EXPECT_EQ(ds.fieldDefs.Count(), 2);
    ds.fieldDefs.SetUpdated(false);
    ds.fieldDefs.Update();
    EXPECT_EQ(ds.fieldFills, 2);
    EXPECT_EQ(ds.fieldDefs.Count(), 2);

    // Looking for an index updates the index list first.
    EXPECT_EQ(ds.indexDefs.FindIndexForFields("codigo").Name, "PK");
    EXPECT_EQ(ds.indexDefs.FindIndexForFields("CODIGO").Options, ixPrimary | ixUnique);
    EXPECT_EQ(ds.indexDefs.Updated(), true);
    EXPECT_EQ(ds.indexFills, 1);
}

TEST(IndexDefs, FindIndexForFieldsPrefersExactColumnsThenLeadingOnes) {
    TIndexDefs defs;
    defs.SetUpdated(true);
    defs.Add("ABC", "A;B;C", 0);
    defs.Add("AB_DESC", "A;B", ixDescending);
    defs.Add("AB_DESCFIELD", "A;B", 0).DescFields = "B";
    defs.Add("AB", "A; B", ixUnique);
    defs.Add("B", "B", ixCaseInsensitive);

    // ABC merely begins with these columns, and the two descending indexes are passed over, so AB
    // wins although it was added after them.
    EXPECT_EQ(defs.FindIndexForFields("a;b").Name, "AB");
    EXPECT_EQ(defs.FindIndexForFields("A").Name, "ABC");  // the first that begins with A
    EXPECT_EQ(defs.FindIndexForFields(" B ").Name, "B");
    // C is a column of ABC but not its leading one, which is not enough.
    EXPECT_EQ(defs.GetIndexForFields("C"), nullptr);
    EXPECT_EQ(defs.GetIndexForFields(""), nullptr);
    // Column order counts: indexes on A;B do not serve B;A.
    EXPECT_EQ(Message([&] { defs.FindIndexForFields("B;A"); }), "No index for fields 'B;A'");
    EXPECT_EQ(Message([&] { defs.Find("X"); }), "Index 'X' not found");

    TIndexDefs copy;
    copy.Assign(defs);
    EXPECT_EQ(copy.Find("ab_descfield").DescFields, "B");
    EXPECT_EQ(copy[1].Options, ixDescending);
    EXPECT_EQ(copy[4].Options, ixCaseInsensitive);
}

TEST(FieldNames, SplitAtSemicolonsWithoutBlanks) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitFieldNames("A; B ;C"), (V{"A", "B", "C"}));
    // A trailing semicolon adds no empty name, while two in a row, as below, do.
    EXPECT_EQ(SplitFieldNames("A;"), V{"A"});
    EXPECT_EQ(SplitFieldNames("A;;B"), (V{"A", "", "B"}));
    EXPECT_EQ(SplitFieldNames(""), V{});
}

}  // namespace
}  // namespace vrd::data
