// Filters, searches and provider support of the engine dataset, on five
// guests (ID 1..5, CODE 100 + ID, NAME "Hospede ID").

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/data/db_errors.h"
#include "platform/data/params.h"
#include "tests/engine/sql/dataset/guests_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::MessageOf;
using test::NativeErrorOf;
using test::TestDataSet;

// Runs an engine dataset of five guests through filter text, record handlers, Find and Locate
// searches, lookups and the calls a provider makes, checking the current record and the visible
// IDs after each step. Most tests take the dataset from OpenGuests, change one setting and compare
// the list from Shown with the IDs expected. Shown walks the dataset itself and then returns by
// bookmark, so the test that counts scroll events checks its count before calling it. Filter
// settings may be given to an open or a closed dataset, and the tests cover both orders.
class DataSetFilterTest : public test::GuestsTest {
protected:
    // First goes back to ID 1 after the appends, so tests can count their moves from there: one
    // Next means ID 2.
    TestDataSet& OpenGuests() {
        TestDataSet& ds = MakeDataSet();
        ds.Open();
        AddGuests(ds, 1, 5);
        ds.First();
        return ds;
    }
    // The IDs the dataset shows, first to last; the position is kept.
    static std::vector<int32_t> Shown(TestDataSet& ds) {
        const data::TBookmark mark = ds.GetBookmark();
        std::vector<int32_t> ids;
        // On an empty view Eof holds straight after First, so nothing is pushed and the result is
        // an empty list.
        for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(CurrentId(ds));
        // An empty mark names no record to return to, so the dataset is then left where the walk
        // ended.
        if (!mark.empty()) ds.GotoBookmark(mark);
        return ids;
    }
    static const data::TDataSet::TFilterRecordEvent OddIds;
};

// ID 3 gives 3 % 2 == 1 and passes, ID 4 gives 0 and is refused.
const data::TDataSet::TFilterRecordEvent DataSetFilterTest::OddIds = [](data::TDataSet& d, bool& accept) {
    accept = d.FieldByName("ID").AsInteger() % 2 == 1;
};

const std::vector<int32_t> kAll = {1, 2, 3, 4, 5};

TEST_F(DataSetFilterTest, FilterTextActsOnlyWhileFiltered) {
    TestDataSet& ds = OpenGuests();
    ds.Next();
    // The current record, ID 2, fails this text, so a dataset that filtered here would have to
    // leave it.
    ds.SetFilter("ID > 2");
    EXPECT_EQ(CurrentId(ds), 2) << "an unfiltered dataset does not move";
    EXPECT_EQ(Shown(ds), kAll);

    ds.SetFiltered(true);
    EXPECT_EQ(CurrentId(ds), 3);
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{3, 4, 5}));

    // ID 5 fails the next filter. Ending on 1 and not on 2, the nearest record that passes, shows
    // that the move is to the first.
    ds.Last();
    ds.SetFilter("ID < 3");
    EXPECT_EQ(CurrentId(ds), 1) << "a filtered dataset moves to the first record that passes";
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{1, 2}));

    // The stored names begin with a capital H, so this text matches nothing while the comparison
    // minds case.
    ds.SetFilter("NAME = 'hospede 4'");
    EXPECT_TRUE(Shown(ds).empty());
    // The new options act on the filter text already set, without a second SetFilter.
    ds.SetFilterOptions(data::foCaseInsensitive);
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{4}));
    ds.SetFilter("NAME = 'Hospede*'");
    EXPECT_EQ(Shown(ds), kAll) << "partial compare is on unless foNoPartialCompare";
    // The star now counts as an ordinary character, and no guest has it in the name.
    ds.SetFilterOptions(data::foNoPartialCompare);
    EXPECT_TRUE(Shown(ds).empty());
}

TEST_F(DataSetFilterTest, SettingFilteredAlwaysMovesFirstOrRefreshes) {
    TestDataSet& ds = OpenGuests();
    int refreshes = 0;
    ds.BeforeRefresh = [&](data::TDataSet&) { ++refreshes; };
    ds.SetFilter("ID > 2");
    ds.SetFiltered(true);
    // Leaves the first visible record, so that the repeated SetFiltered(true) has a move to show.
    ds.Last();
    ds.SetFiltered(true);
    EXPECT_EQ(CurrentId(ds), 3) << "True again still runs First";

    // Goes from 3 to 4. Running First after the filter is dropped would show 1, so staying on 4
    // tells a refresh from a move.
    ds.Next();
    ds.SetFiltered(false);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(CurrentId(ds), 4) << "Refresh keeps the record shown";
    EXPECT_EQ(Shown(ds), kAll);
    ds.SetFiltered(false);
    EXPECT_EQ(refreshes, 2) << "False again still refreshes";
}

TEST_F(DataSetFilterTest, AFilterSetBeforeOpeningAppliesAtOpen) {
    TestDataSet& ds = OpenGuests();
    ds.Close();
    // The codes run from 101 to 105, so 104 and 105 pass, which are IDs 4 and 5.
    ds.SetFilter("CODE >= 104");
    ds.SetFiltered(true);
    ds.Open();
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{4, 5}));
    ds.Close();
    // The filter text stays stored; only the switch is turned off before the next open.
    ds.SetFiltered(false);
    ds.Open();
    EXPECT_EQ(Shown(ds), kAll) << "an unfiltered open drops the filter";
}

TEST_F(DataSetFilterTest, ABadFilterTextFailsAndStaysStored) {
    TestDataSet& ds = OpenGuests();
    ds.SetFiltered(true);
    // Filtering is on, so the setter puts the text to work at once and the unknown field raises
    // from SetFilter itself.
    EXPECT_NE(MessageOf([&] { ds.SetFilter("NOSUCH = 1"); }), "no error");
    EXPECT_EQ(ds.Filter(), "NOSUCH = 1");
    // A good text works right after a failed one, with no reopening and no switching of Filtered.
    ds.SetFilter("ID = 2");
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{2}));
}

TEST_F(DataSetFilterTest, FindSearchesWithTheFilterOfAnUnfilteredDataSet) {
    TestDataSet& ds = OpenGuests();
    int afterScroll = 0;
    ds.AfterScroll = [&](data::TDataSet&) { ++afterScroll; };
    // Codes 103 to 105 pass, so the searches below range over IDs 3 to 5 while Filtered stays off.
    ds.SetFilter("CODE >= 103");

    EXPECT_TRUE(ds.FindFirst());
    EXPECT_TRUE(ds.Found());
    EXPECT_EQ(CurrentId(ds), 3);
    EXPECT_TRUE(ds.FindNext());
    EXPECT_EQ(CurrentId(ds), 4);
    EXPECT_TRUE(ds.FindLast());
    EXPECT_EQ(CurrentId(ds), 5);
    EXPECT_FALSE(ds.FindNext());
    EXPECT_FALSE(ds.Found());
    EXPECT_EQ(CurrentId(ds), 5) << "nothing found: the position stays";
    // FindFirst, the first FindNext and FindLast scrolled once each; the FindNext that found
    // nothing added no event.
    EXPECT_EQ(afterScroll, 3);
    EXPECT_TRUE(ds.FindPrior());
    EXPECT_EQ(CurrentId(ds), 4);

    EXPECT_EQ(Shown(ds), kAll) << "afterwards every record shows again";
    EXPECT_EQ(CurrentId(ds), 4);

    // OnFilterRecord chooses too, although the dataset does not filter.
    ds.SetFilter("");
    // ID 2 has code 102, which the earlier text refused, so a hit on it comes from the handler.
    ds.SetOnFilterRecord([](data::TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() == 2; });
    EXPECT_TRUE(ds.FindFirst());
    EXPECT_EQ(CurrentId(ds), 2);
    EXPECT_EQ(Shown(ds), kAll);
}

TEST_F(DataSetFilterTest, FindOnAFilteredDataSetStaysWithinTheFilter) {
    TestDataSet& ds = OpenGuests();
    ds.SetFilter("ID <= 3");
    ds.SetFiltered(true);
    // A record must pass both the text and the handler: the text leaves 1, 2 and 3, the handler
    // drops 2, and so FindPrior goes from 3 straight to 1.
    ds.SetOnFilterRecord(OddIds);
    EXPECT_TRUE(ds.FindLast());
    EXPECT_EQ(CurrentId(ds), 3);
    EXPECT_TRUE(ds.FindPrior());
    EXPECT_EQ(CurrentId(ds), 1);
    EXPECT_FALSE(ds.FindPrior());
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{1, 3}));
}

TEST_F(DataSetFilterTest, ARecordHandlerJudgesAtOnceOnAFilteredDataSet) {
    TestDataSet& ds = OpenGuests();
    ds.SetFiltered(true);
    // ID 5 is odd and would pass, so ending on 1 shows that setting a handler moves to the first
    // record even when the current one is still accepted.
    ds.Last();
    ds.SetOnFilterRecord(OddIds);
    EXPECT_EQ(CurrentId(ds), 1);
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{1, 3, 5}));

    // Another handler in place of the first judges every record anew.
    ds.SetOnFilterRecord([](data::TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() % 2 == 0; });
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{2, 4}));

    ds.SetOnFilterRecord(nullptr);
    EXPECT_EQ(Shown(ds), kAll);

    ds.SetOnFilterRecord([](data::TDataSet&, bool&) {});
    EXPECT_EQ(Shown(ds), kAll) << "a handler that never sets accept accepts";

    // Unfiltered, a handler changes nothing until Filtered.
    ds.SetFiltered(false);
    ds.SetOnFilterRecord(OddIds);
    EXPECT_EQ(Shown(ds), kAll);
    ds.SetFiltered(true);
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{1, 3, 5}));
}

TEST_F(DataSetFilterTest, ARaisingHandlerReachesTheExceptionHandlerOncePerRecord) {
    TestDataSet& ds = OpenGuests();
    std::vector<std::string> reported;
    // Declared after the list it fills, so it is gone before the list is destroyed. It copies the
    // message text and does not keep the exception.
    const data::ScopedExceptionHandler handler([&](const std::exception& e) { reported.push_back(e.what()); });
    ds.SetFiltered(true);
    ds.SetOnFilterRecord([](data::TDataSet& d, bool& accept) {
        const int32_t id = d.FieldByName("ID").AsInteger();
        // Throws before touching accept, which is true on entry, so guest 2 stays visible. Guest 4
        // sets it to false first and is hidden, although both raise.
        if (id == 2) throw std::runtime_error("guest 2");
        if (id == 4) {
            accept = false;
            throw std::runtime_error("guest 4");
        }
    });
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{1, 2, 3, 5})) << "the scan goes on; accept keeps its value";
    // Setting the handler and walking in Shown both pass over records, yet each message comes
    // once: a verdict is kept, not asked for again.
    EXPECT_EQ(reported, (std::vector<std::string>{"guest 2", "guest 4"}));
}

TEST_F(DataSetFilterTest, RefreshJudgesTheRecordsAgain) {
    TestDataSet& ds = OpenGuests();
    int32_t limit = 2;
    ds.SetFiltered(true);
    ds.SetOnFilterRecord([&](data::TDataSet& d, bool& accept) { accept = d.FieldByName("ID").AsInteger() <= limit; });
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{1, 2}));
    // The dataset cannot notice this change. The refusals of 3 and 4 were reached with limit 2 and
    // are judged again only through Refresh.
    limit = 4;
    ds.Refresh();
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(DataSetFilterTest, LocateMatchesByTheOptions) {
    TestDataSet& ds = OpenGuests();
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(6);
    ds.FieldByName("CODE").SetAsInteger(106);
    // A name unlike the other five, so a key starting with "ab" can match this record alone.
    ds.FieldByName("NAME").SetAsString("abc");
    ds.Post();
    struct Case {
        const char* key;
        data::TLocateOptions options;
        bool found;
    };
    // Each option lifts one condition: loPartialKey the full length, loCaseInsensitive the case.
    // "AB" fails on both counts against "abc" and so needs both flags.
    const Case cases[] = {
        {"abc", 0, true},
        {"ABC", 0, false},
        {"ABC", data::loCaseInsensitive, true},
        {"ab", 0, false},
        {"ab", data::loPartialKey, true},
        {"AB", data::loPartialKey, false},
        {"AB", data::loPartialKey | data::loCaseInsensitive, true},
    };
    for (const Case& c : cases) {
        // Starts each case on ID 1, so that a miss must still show 1 and a hit must show 6,
        // whatever the case before it left.
        ds.First();
        EXPECT_EQ(ds.Locate("NAME", rtl::TVariant::String(c.key), c.options), c.found)
            << c.key << " options " << int(c.options);
        EXPECT_EQ(CurrentId(ds), c.found ? 6 : 1) << c.key;
    }
    // Key values pair with the field names by position, and one record has to match them all.
    EXPECT_TRUE(
        ds.Locate("CODE;NAME", rtl::VarArrayOf({rtl::TVariant::Integer(103), rtl::TVariant::String("Hospede 3")}), 0));
    EXPECT_EQ(CurrentId(ds), 3);
    ds.Next();
    EXPECT_EQ(CurrentId(ds), 4) << "moves go on from the record found";
}

TEST_F(DataSetFilterTest, LookupLeavesTheRecordShownAlone) {
    TestDataSet& ds = OpenGuests();
    ds.Next();
    // A key that matches nothing gives a null value and raises no error.
    EXPECT_TRUE(ds.Lookup("ID", rtl::TVariant::Integer(9), "NAME").IsNull());
    EXPECT_EQ(CurrentId(ds), 2);

    EXPECT_EQ(ds.Lookup("ID", rtl::TVariant::Integer(4), "NAME").AsString(), "Hospede 4");
    // The record shown reads as before: the search read into its own buffer.
    EXPECT_EQ(CurrentId(ds), 2);
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "Hospede 2");
    // Several result fields come back as an array in the order they are named, here ID at 0 and
    // NAME at 1.
    const rtl::TVariant both = ds.Lookup("CODE", rtl::TVariant::Integer(105), "ID;NAME");
    ASSERT_TRUE(both.IsArray());
    // ASSERT ends the test here on a wrong size, before an element past the end could be read.
    ASSERT_EQ(both.Items().size(), 2u);
    EXPECT_EQ(both.Items()[1].AsString(), "Hospede 5");
    ds.Next();
    EXPECT_EQ(CurrentId(ds), 3) << "the cursor went back to the record shown";
    // The edit of record 3 is still pending when Lookup starts. Lookup posts it, which is why it
    // can read "Outro" and why the state is dsBrowse afterwards.
    ds.Edit();
    ds.FieldByName("NAME").SetAsString("Outro");
    EXPECT_EQ(ds.Lookup("ID", rtl::TVariant::Integer(3), "NAME").AsString(), "Outro") << "posted first";
    EXPECT_EQ(ds.State(), data::dsBrowse);
}

TEST_F(DataSetFilterTest, SearchesWithoutACursorAreRefused) {
    TestDataSet& ds = MakeDataSet();
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { ds.LocateRecord("ID", rtl::TVariant::Integer(1), 0); }, &message), 10271);
    EXPECT_NE(message.find("Cannot perform LOCATE on a closed dataset"), std::string::npos) << message;
    EXPECT_EQ(NativeErrorOf([&] { ds.FindFirst(); }), 10268);
    // A closed dataset only stores what it is given.
    ds.SetFilter("ID > 3");
    ds.SetFiltered(true);
    ds.SetOnFilterRecord(OddIds);
    EXPECT_TRUE(ds.Filtered());
    ds.Open();
    // The guests are appended while the text and the handler both act: 4 passes "ID > 3" but is
    // even, so only 5 remains.
    AddGuests(ds, 1, 5);
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{5}));
}

TEST_F(DataSetFilterTest, UpdateRecordIsHandledOnlyWhenTheHandlerSaysApplied) {
    TestDataSet& ds = OpenGuests();
    EXPECT_FALSE(ds.PSUpdateRecord(data::ukModify, ds)) << "no handler";
    struct Case {
        data::TUpdateAction set;
        bool handled;
    };
    const Case cases[] = {{data::uaFail, false},
                          {data::uaSkip, false},
                          {data::uaAbort, false},
                          {data::uaRetry, false},
                          {data::uaApplied, true}};
    for (const Case& c : cases) {
        // Both variables start at values other than those expected below, so the checks also prove
        // that the handler was called and given its arguments.
        data::TUpdateAction seen = data::uaApplied;
        data::TUpdateKind kindSeen = data::ukModify;
        ds.OnUpdateRecord = [&](data::TDataSet&, data::TUpdateKind kind, data::TUpdateAction& action) {
            seen = action;
            kindSeen = kind;
            action = c.set;
        };
        EXPECT_EQ(ds.PSUpdateRecord(data::ukDelete, ds), c.handled) << int(c.set);
        EXPECT_EQ(seen, data::uaFail) << "the action starts at fail";
        EXPECT_EQ(kindSeen, data::ukDelete);
    }
}

TEST_F(DataSetFilterTest, ProviderTransactionsHoldTheComponent) {
    TestDataSet& ds = OpenGuests();
    EXPECT_TRUE(ds.PSIsSQLBased());
    EXPECT_TRUE(ds.PSIsSQLSupported());
    EXPECT_EQ(ds.PSGetQuoteChar(), "`");
    EXPECT_FALSE(ds.PSInTransaction());

    // Starting sets kFlagProvider on the dataset, and ending clears it whether the argument is
    // true or false.
    ds.PSStartTransaction();
    EXPECT_TRUE(ds.HasDatabaseFlag(TVRDDataSet::kFlagProvider));
    EXPECT_TRUE(ds.PSInTransaction());
    ds.PSEndTransaction(false);
    EXPECT_FALSE(ds.HasDatabaseFlag(TVRDDataSet::kFlagProvider));
    EXPECT_FALSE(ds.PSInTransaction());

    ds.PSStartTransaction();
    // Guest 6 is added inside the transaction and must still be there after it ends with true.
    AddGuests(ds, 6, 1);
    ds.PSEndTransaction(true);
    EXPECT_FALSE(ds.HasDatabaseFlag(TVRDDataSet::kFlagProvider));
    EXPECT_FALSE(ds.PSInTransaction());
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));

    // Ending a transaction that is not open fails and holds nothing.
    EXPECT_NE(MessageOf([&] { ds.PSEndTransaction(true); }), "no error");
    EXPECT_FALSE(ds.HasDatabaseFlag(TVRDDataSet::kFlagProvider));

    int opens = 0;
    ds.AfterOpen = [&](data::TDataSet&) { ++opens; };
    // On an open dataset PSReset opens it again, seen by the one AfterOpen; on a closed one,
    // further down, it leaves it closed.
    ds.PSReset();
    EXPECT_EQ(opens, 1);
    EXPECT_TRUE(ds.Active());
    ds.Close();
    ds.PSReset();
    EXPECT_FALSE(ds.Active());
    EXPECT_FALSE(ds.PSInTransaction()) << "no cursor";
}

// A provider's statement runs as a query on the dataset's own database,
// with its parameters, and answers the rows it changed; a failing one
// fails instead of answering 0.
TEST_F(DataSetFilterTest, ProviderStatementsRunAsQueriesOnTheDatasetsDatabase) {
    TestDataSet& ds = OpenGuests();
    data::TParams params;
    params.CreateParam(rtl::ftInteger, "STEP").SetAsInteger(1000);
    params.CreateParam(rtl::ftInteger, "LOW").SetAsInteger(3);
    // Parameters are found by name. With LOW at 3 only IDs 4 and 5 change, so the answer is 2 and
    // their codes become 104 + 1000 = 1104 and 1105.
    EXPECT_EQ(ds.PSExecuteStatement("UPDATE GUESTS SET CODE = CODE + :STEP WHERE ID > :LOW", params), 2);
    // The rows were changed by a separate query and not through this dataset, so they are read
    // again before the check.
    ds.Refresh();
    std::vector<int32_t> codes;
    for (ds.First(); !ds.Eof(); ds.Next()) codes.push_back(ds.FieldByName("CODE").AsInteger());
    EXPECT_EQ(codes, (std::vector<int32_t>{101, 102, 103, 1104, 1105}));

    EXPECT_EQ(ds.PSExecuteStatement("DELETE FROM GUESTS WHERE ID <= 2", data::TParams()), 2);
    ds.Refresh();
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{3, 4, 5}));

    EXPECT_EQ(NativeErrorOf([&] { ds.PSExecuteStatement("DELETE FROM NO_SUCH_TABLE", data::TParams()); }), 10303);
    // The parameter list is empty, so :MISSING has no value and the call has to raise.
    EXPECT_NE(MessageOf([&] { ds.PSExecuteStatement("UPDATE GUESTS SET CODE = :MISSING", data::TParams()); }),
              "no error");
    EXPECT_EQ(Shown(ds), (std::vector<int32_t>{3, 4, 5}));
}

}  // namespace
}  // namespace vrd
