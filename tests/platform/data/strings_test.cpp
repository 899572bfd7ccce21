/*
 * Checks the notices a string list sends around its changes, and how it splits and joins text. A
 * small counting wrapper hooks both callbacks, so the tests can compare totals instead of single
 * calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/strings.h"

namespace vrd::data {
namespace {

struct Counted {
    TStrings list;
    int changing = 0;
    int changed = 0;
    // The callbacks hold this object's address, so it must not be copied or moved after
    // construction.
    Counted() {
        list.OnChanging = [this](TStrings&) { ++changing; };
        list.OnChange = [this](TStrings&) { ++changed; };
    }
};

TEST(Strings, EveryChangeOutsideAnUpdateIsAnnounced) {
    Counted c;
    c.list.Add("a");
    c.list.Insert(0, "b");
    c.list.Put(1, "c");
    c.list.Delete(0);
    c.list.Clear();
    c.list.Clear();  // nothing left to clear: no notice
    EXPECT_EQ(c.changing, 5);
    EXPECT_EQ(c.changed, 5);
}

TEST(Strings, AnUpdateSendsOneNoticeAtItsOutermostEnd) {
    Counted c;
    c.list.BeginUpdate();
    c.list.BeginUpdate();
    c.list.Add("select *");
    c.list.Add("from t");
    c.list.EndUpdate();
    EXPECT_EQ(c.changed, 0);
    // The outer update is still open, so this change shares the one notice with both Adds.
    c.list.Assign(TStrings{"x"});
    c.list.EndUpdate();
    EXPECT_EQ(c.changing, 1);
    EXPECT_EQ(c.changed, 1);
    EXPECT_EQ(c.list.Text(), "x\n");

    c.list.BeginUpdate();  // an update without a change says nothing
    c.list.EndUpdate();
    EXPECT_EQ(c.changed, 1);
}

TEST(Strings, TextSplitsAtEveryKindOfLineBreak) {
    TStrings list;
    list.SetText("one\r\ntwo\nthree\rfour\n");
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list[3], "four");
    // The closing break adds no fifth, empty line.
    EXPECT_EQ(list.Text(), "one\ntwo\nthree\nfour\n");
    list.SetText("a\n\nb");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list[1], "");
    // Case is ignored: B finds b.
    EXPECT_EQ(list.IndexOf("B"), 2);
    EXPECT_EQ(list.IndexOf("c"), -1);
    EXPECT_THROW(list.Get(3), std::out_of_range);
    EXPECT_THROW(list.Insert(5, "x"), std::out_of_range);
}

}  // namespace
}  // namespace vrd::data
