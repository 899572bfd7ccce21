// The dataset's state machine and the order of its events, over the fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/data_source.h"
#include "tests/platform/data/fake_dataset.h"

namespace vrd::data::test {
namespace {

using V = std::vector<std::string>;

// The refusals of the state machine, in one place.
const std::string kClosed = "Cannot perform this operation on a closed dataset";
// Post answers with this text both on a closed dataset and in browse, so "post closed" expects it
// where Edit, Delete and Refresh expect kClosed.
const std::string kNotEditing = "Dataset not in edit or insert mode";
const std::string kEmpty = "Cannot perform this operation on an empty dataset";
const std::string kReadOnly = "Cannot modify a read-only dataset";

// The order matters: Fixture fills its rows by position as integer, string, double, and the reopen
// test compares field i with column i of a fresh copy of this list.
std::vector<FakeColumn> Columns() {
    return {{"ID", rtl::ftInteger}, {"NOME", rtl::ftString, 20}, {"VALOR", rtl::ftFloat}};
}

// The members are destroyed in reverse order: the source goes first, then the dataset it points
// to, and last the log that both write into. Keep log declared first.
struct Fixture {
    V log;
    std::unique_ptr<FakeDataSet> ds;
    TDataSource source{nullptr};

    // Row i holds ID i, NOME "n" plus i and VALOR i * 1.5, so row 2 is 2, "n2", 3.0. The dataset
    // is left closed, and each test opens it when it needs to.
    explicit Fixture(int rows = 3) : ds(std::make_unique<FakeDataSet>(nullptr, Columns())) {
        for (int i = 1; i <= rows; ++i)
            ds->AddRow({rtl::TVariant::Integer(i), rtl::TVariant::String("n" + std::to_string(i)),
                        rtl::TVariant::Double(i * 1.5)});
        // The log is attached after the rows are in, so it starts with nothing from the filling.
        ds->Log = &log;
        source.SetDataSet(ds.get());
        // The handler captures this, so a fixture must stay where it was built. It writes to the
        // same log as the dataset, which lets tests check where the source's notice falls among
        // the dataset's own entries.
        source.OnUpdateData = [this](TDataSource&) { log.push_back("OnUpdateData"); };
    }
};

const char* StateName(TDataSetState s) {
    switch (s) {
        case dsInactive: return "inactive";
        case dsBrowse: return "browse";
        case dsEdit: return "edit";
        case dsInsert: return "insert";
        default: return "other";
    }
}

// A table of operations against starting states. The outcome is one string, either a state name or
// the refusal's message, so a case that should refuse but succeeds shows the state it reached
// instead.
TEST(DataSetStates, OperationByStateGivesTheNewStateOrTheRefusal) {
    // Each row: how to reach the starting state, the operation, and the
    // state after it or the refusal text.
    using Step = std::function<void(FakeDataSet&)>;
    const Step none = [](FakeDataSet&) {};
    const Step open = [](FakeDataSet& d) { d.Open(); };
    const Step edit = [](FakeDataSet& d) {
        d.Open();
        d.Edit();
    };
    // Setting a field marks the record as modified. Close and Insert are tried from here so that
    // they meet a pending change, not just an open edit.
    const Step editModified = [](FakeDataSet& d) {
        d.Open();
        d.Edit();
        d.FieldByName("NOME").SetAsString("x");
    };
    const Step insert = [](FakeDataSet& d) {
        d.Open();
        d.Insert();
    };
    struct Case {
        const char* name;
        int rows;
        Step setup;
        Step op;
        std::string expected;  // a state name or a refusal
    } cases[] = {
        {"open", 3, none, open, "browse"},
        {"edit closed", 3, none, [](FakeDataSet& d) { d.Edit(); }, kClosed},
        {"post closed", 3, none, [](FakeDataSet& d) { d.Post(); }, kNotEditing},
        {"cancel closed", 3, none, [](FakeDataSet& d) { d.Cancel(); }, "inactive"},
        {"delete closed", 3, none, [](FakeDataSet& d) { d.Delete(); }, kClosed},
        {"refresh closed", 3, none, [](FakeDataSet& d) { d.Refresh(); }, kClosed},
        {"edit browse", 3, open, [](FakeDataSet& d) { d.Edit(); }, "edit"},
        {"edit empty", 0, open, [](FakeDataSet& d) { d.Edit(); }, "insert"},
        {"insert browse", 3, open, [](FakeDataSet& d) { d.Insert(); }, "insert"},
        {"append browse", 3, open, [](FakeDataSet& d) { d.Append(); }, "insert"},
        {"post browse", 3, open, [](FakeDataSet& d) { d.Post(); }, kNotEditing},
        {"cancel browse", 3, open, [](FakeDataSet& d) { d.Cancel(); }, "browse"},
        {"delete browse", 3, open, [](FakeDataSet& d) { d.Delete(); }, "browse"},
        {"delete empty", 0, open, [](FakeDataSet& d) { d.Delete(); }, kEmpty},
        {"close browse", 3, open, [](FakeDataSet& d) { d.Close(); }, "inactive"},
        {"edit edit", 3, edit, [](FakeDataSet& d) { d.Edit(); }, "edit"},
        {"post edit", 3, edit, [](FakeDataSet& d) { d.Post(); }, "browse"},
        {"cancel edit", 3, edit, [](FakeDataSet& d) { d.Cancel(); }, "browse"},
        {"delete edit", 3, edit, [](FakeDataSet& d) { d.Delete(); }, "browse"},
        {"close edit", 3, editModified, [](FakeDataSet& d) { d.Close(); }, "inactive"},
        {"insert edit", 3, editModified, [](FakeDataSet& d) { d.Insert(); }, "insert"},
        {"post insert", 3, insert, [](FakeDataSet& d) { d.Post(); }, "browse"},
        {"cancel insert", 3, insert, [](FakeDataSet& d) { d.Cancel(); }, "browse"},
        {"delete insert", 3, insert, [](FakeDataSet& d) { d.Delete(); }, "browse"},
        {"close insert", 3, insert, [](FakeDataSet& d) { d.Close(); }, "inactive"},
        {"edit read-only", 3, [](FakeDataSet& d) { d.ReadOnly = true, d.Open(); },
         [](FakeDataSet& d) { d.Edit(); }, kReadOnly},
        {"insert read-only", 3, [](FakeDataSet& d) { d.ReadOnly = true, d.Open(); },
         [](FakeDataSet& d) { d.Insert(); }, kReadOnly},
    };
    for (const Case& c : cases) {
        // A new dataset for each case, so rows deleted or ReadOnly set by one case do not reach
        // the next.
        Fixture f(c.rows);
        // The setup runs outside the try: an error while reaching the starting state fails the
        // test and cannot pass for the refusal that the case expects.
        c.setup(*f.ds);
        std::string got;
        try {
            c.op(*f.ds);
            got = StateName(f.ds->State());
        } catch (const EDatabaseError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected) << c.name;
        // An open dataset holds 3 record buffers, and an edit takes one more for its copy of the
        // record: "edit browse" ends with 4, "insert browse" with 3, "close edit" with 0. "edit
        // empty" ends in insert, so it counts 3 as well. Refused operations are checked too, so an
        // error that leaks a buffer shows here.
        EXPECT_EQ(f.ds->OpenBuffers(), f.ds->Active() ? 3 + (f.ds->State() == dsEdit ? 1 : 0) : 0) << c.name;
    }
}

TEST(DataSetStates, EditingEndsAsThePartsOfTheRecordSay) {
    Fixture f;
    FakeDataSet& d = *f.ds;
    d.Open();
    // A modified edit is posted by CheckBrowseMode, an unmodified one cancelled.
    d.Edit();
    d.FieldByName("NOME").SetAsString("novo");
    d.CheckBrowseMode();
    EXPECT_EQ(d.State(), dsBrowse);
    EXPECT_EQ(d.FieldByName("NOME").AsString(), "novo");
    d.Edit();
    // Cleared after Edit, so that what follows is the work of CheckBrowseMode alone.
    f.log.clear();
    d.CheckBrowseMode();
    // The source is asked for its data before the edit is cancelled, even though nothing changed.
    // BeforeCancel and AfterCancel are absent because this test does not call RecordEvents.
    EXPECT_EQ(f.log, (V{"OnUpdateData", "InternalCancel"}));

    // Closing in edit drops the change; the row keeps its value.
    d.Edit();
    d.FieldByName("NOME").SetAsString("lost");
    d.Close();
    d.Open();
    EXPECT_EQ(d.FieldByName("NOME").AsString(), "novo");

    // A failed post keeps the state and the buffer; a retry then succeeds.
    d.Edit();
    d.FieldByName("NOME").SetAsString("again");
    // One failure is armed: the first Post throws and uses it up, and the second goes through
    // without the field being set again.
    d.FailPosts = 1;
    EXPECT_THROW(d.Post(), EDatabaseError);
    EXPECT_EQ(d.State(), dsEdit);
    EXPECT_EQ(d.FieldByName("NOME").AsString(), "again");
    d.Post();
    EXPECT_EQ(d.FieldByName("NOME").AsString(), "again");

    // A cancelled insert returns to the record shown before it.
    d.Next();
    d.Insert();
    d.FieldByName("ID").SetAsInteger(99);
    d.Cancel();
    // The reopened dataset stood on record 1 and Next moved it to 2. Getting 2 here, not 99 or 1,
    // shows that the insert's buffer is gone and the position came back.
    EXPECT_EQ(d.FieldByName("ID").AsInteger(), 2);
    EXPECT_EQ(d.RowCount(), 3);
}

TEST(DataSetStates, NavigationKeepsBofAndEofAndReadsEveryRecord) {
    Fixture f(3);
    FakeDataSet& d = *f.ds;
    d.Open();
    EXPECT_TRUE(d.Bof());
    std::vector<int> ids;
    // Eof turns true only when Next finds no further record, not on reaching the last one. With
    // three rows, the third Next stays on record 3 and sets it, so the loop body still sees ID 3.
    while (!d.Eof()) {
        ids.push_back(d.FieldByName("ID").AsInteger());
        d.Next();
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(d.FieldByName("ID").AsInteger(), 3);  // the last record stays shown
    // The cursor still stands on record 3 after Eof, so one step back gives 2, not 3.
    d.Prior();
    EXPECT_EQ(d.FieldByName("ID").AsInteger(), 2);
    d.Last();
    EXPECT_TRUE(d.Eof());
    // MoveBy returns the distance really moved: from record 3 only two records lie before it, so a
    // request for -5 gives -2 and sets Bof.
    EXPECT_EQ(d.MoveBy(-5), -2);
    EXPECT_TRUE(d.Bof());

    // The comma runs Next first, from record 1 to 2, and the bookmark is then taken on record 2.
    const TBookmark second = (d.Next(), d.GetBookmark());
    d.Last();
    d.GotoBookmark(second);
    EXPECT_EQ(d.FieldByName("ID").AsInteger(), 2);
    // Deleting moves to the next record, the last one's deletion to the one before.
    d.Delete();
    EXPECT_EQ(d.FieldByName("ID").AsInteger(), 3);
    d.Delete();
    EXPECT_EQ(d.FieldByName("ID").AsInteger(), 1);
    d.Delete();
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_TRUE(d.Bof() && d.Eof());
}

TEST(DataSetEvents, HappenInTheOrderOfEachOperation) {
    Fixture f;
    FakeDataSet& d = *f.ds;
    d.RecordEvents();
    // The cases share one dataset and run in sequence, each starting from the state the one before
    // left: "open" must come first and "close" last.
    struct Case {
        const char* name;
        std::function<void()> op;
        V expected;
    } cases[] = {
        {"open", [&] { d.Open(); }, {"BeforeOpen", "InternalOpen", "AfterOpen", "AfterScroll"}},
        {"append and post",
         [&] {
             // Append leaves the shown record for a new one, so the scroll events surround it;
             // Edit stays on its record and has none. On Post, OnUpdateData comes before
             // BeforePost, so the source can hand over its data before that handler looks at the
             // record.
             d.Append();
             d.FieldByName("ID").SetAsInteger(4);
             d.Post();
         },
         {"BeforeInsert", "BeforeScroll", "InternalInsert", "OnNewRecord", "AfterInsert", "AfterScroll",
          "OnUpdateData", "BeforePost", "InternalPost", "AfterPost"}},
        {"edit and post",
         [&] {
             d.Edit();
             d.FieldByName("NOME").SetAsString("e");
             d.Post();
         },
         {"BeforeEdit", "InternalEdit", "AfterEdit", "OnUpdateData", "BeforePost", "InternalPost", "AfterPost"}},
        {"cancel",
         [&] {
             // Cancelling does not ask the source for its data, so no OnUpdateData is expected,
             // unlike in the posting cases.
             d.Edit();
             d.Cancel();
         },
         {"BeforeEdit", "InternalEdit", "AfterEdit", "BeforeCancel", "InternalCancel", "AfterCancel"}},
        {"delete",
         [&] { d.Delete(); },
         {"BeforeDelete", "BeforeScroll", "InternalDelete", "AfterDelete", "AfterScroll"}},
        {"close", [&] { d.Close(); }, {"BeforeClose", "InternalClose", "AfterClose"}},
    };
    for (const Case& c : cases) {
        f.log.clear();
        c.op();
        EXPECT_EQ(f.log, c.expected) << c.name;
    }
}

TEST(DataSetEvents, ASilentAbortInBeforePostLeavesTheEdit) {
    Fixture f;
    FakeDataSet& d = *f.ds;
    d.Open();
    // BeforePost runs ahead of InternalPost, so an exception here stops the post before the write.
    // It reaches the caller as EAbort, and the record stays in edit with its change.
    d.BeforePost = [](TDataSet&) { rtl::Abort(); };
    d.Edit();
    d.FieldByName("NOME").SetAsString("kept");
    EXPECT_THROW(d.Post(), rtl::EAbort);
    EXPECT_EQ(d.State(), dsEdit);
    EXPECT_EQ(d.FieldByName("NOME").AsString(), "kept");
}

TEST(DataSetEvents, ErrorEventsRetryAbortOrFail) {
    struct Case {
        TDataAction action;
        bool raisesAbort;
        TDataSetState after;
        // Counts attempts at InternalPost, the failed one included: daRetry fails once and
        // succeeds once, giving 2, while daAbort and daFail stop after the first.
        int posts;
    } cases[] = {
        {daRetry, false, dsBrowse, 2},  // fails once, posts again
        {daAbort, true, dsEdit, 1},
        {daFail, false, dsEdit, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        FakeDataSet& d = *f.ds;
        d.Open();
        std::string seen;
        // The handler answers through the action reference. daAbort turns the error into an
        // EAbort, and daFail lets the original EDatabaseError reach the caller.
        d.OnPostError = [&](TDataSet&, const EDatabaseError& e, TDataAction& action) {
            seen = e.what();
            action = c.action;
        };
        d.Edit();
        d.FieldByName("NOME").SetAsString("v");
        d.FailPosts = 1;
        f.log.clear();
        try {
            d.Post();
            // Post may return normally only in the retry case; for the other two, arriving here is
            // a failure.
            EXPECT_EQ(c.after, dsBrowse);
        } catch (const rtl::EAbort&) {
            EXPECT_TRUE(c.raisesAbort);
        } catch (const EDatabaseError& e) {
            EXPECT_FALSE(c.raisesAbort);
            EXPECT_STREQ(e.what(), "Error adding record");
        }
        EXPECT_EQ(seen, "Error adding record");
        EXPECT_EQ(d.State(), c.after);
        EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "InternalPost"), c.posts);
    }
    // The same for edit and delete.
    Fixture f;
    f.ds->Open();
    int edits = 0, deletes = 0;
    f.ds->OnEditError = [&](TDataSet&, const EDatabaseError&, TDataAction& a) { ++edits, a = daRetry; };
    f.ds->OnDeleteError = [&](TDataSet&, const EDatabaseError&, TDataAction& a) { ++deletes, a = daRetry; };
    // The handler is asked again after each failure: two armed failures mean two calls, and the
    // third attempt enters the edit.
    f.ds->FailEdits = 2;
    f.ds->Edit();
    // Ends the edit first, so that the delete below starts from browse.
    f.ds->Cancel();
    f.ds->FailDeletes = 1;
    f.ds->Delete();
    EXPECT_EQ(edits, 2);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(f.ds->RowCount(), 2);
}

TEST(DataSetEvents, DisabledControlsHearOneDataSetChangeAtTheEnd) {
    Fixture f;
    FakeDataSet& d = *f.ds;
    V heard;
    // A null field means that the whole dataset changed; otherwise the notice concerns that one
    // field.
    f.source.OnDataChange = [&](TDataSource&, TField* field) { heard.push_back(field ? "field" : "data"); };
    f.source.OnStateChange = [&](TDataSource&) { heard.push_back(StateName(f.source.State())); };
    d.Open();
    EXPECT_EQ(heard, V{"browse"});
    heard.clear();
    d.DisableControls();
    d.Next();
    d.Edit();
    d.FieldByName("NOME").SetAsString("x");
    d.Post();
    d.Last();
    EXPECT_TRUE(heard.empty());
    d.EnableControls();
    EXPECT_EQ(heard, V{"data"});  // the state is browse again: no state notice

    heard.clear();
    d.DisableControls();
    d.Edit();
    // Controls were disabled in browse and come back in edit, so the state notice is sent this
    // time, ahead of the data notice.
    d.EnableControls();
    EXPECT_EQ(heard, (V{"edit", "data"}));
}

TEST(DataSetStates, CloseFinishesWhenAListenerFails) {
    Fixture f;
    FakeDataSet& d = *f.ds;
    d.Open();
    d.Edit();
    // Fails only on the change to inactive, so the exception comes out of the middle of Close.
    f.source.OnStateChange = [&](TDataSource& s) {
        if (s.State() == dsInactive) DatabaseError("listener failed");
    };
    EXPECT_THROW(d.Close(), EDatabaseError);
    EXPECT_FALSE(d.Active());
    EXPECT_EQ(d.OpenBuffers(), 0);  // the record buffers and the edit's copy went back
    // Taken off so that neither the reopening nor the end of the fixture can raise from it.
    f.source.OnStateChange = nullptr;
    d.Open();
    EXPECT_EQ(d.FieldByName("ID").AsInteger(), 1);
}

TEST(DataSetFields, RequiredFieldLeftNullStopsThePost) {
    // The fourth value makes ID a required field. Fixture's columns have none, so this test builds
    // its own dataset.
    FakeDataSet d(nullptr, {{"ID", rtl::ftInteger, 0, true}, {"NOME", rtl::ftString, 10}});
    d.Open();
    d.Append();
    d.FieldByName("NOME").SetAsString("a");
    try {
        d.Post();
        // Without this, a Post that wrongly succeeds would skip the catch block and its check of
        // the message.
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'ID' must have a value");
    }
    // The refused post leaves the insert open, so filling in ID and posting again stores the same
    // record, and the count is 1.
    EXPECT_EQ(d.State(), dsInsert);
    d.FieldByName("ID").SetAsInteger(1);
    d.Post();
    EXPECT_EQ(d.RowCount(), 1);
}

// A dataset closed and opened again makes its default fields anew (in the
// memory of the old ones): whatever was set on a field before the close,
// the reopened one starts as a new field of its definition. Three rounds,
// each setting everything a program may set on a field.
TEST(DataSetFields, DefaultFieldsOfAReopenStartAsNewOnes) {
    Fixture f;
    FakeDataSet& d = *f.ds;
    const std::vector<FakeColumn> columns = Columns();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        d.Open();
        ASSERT_TRUE(d.DefaultFields());
        // An ASSERT, since the loop uses the field's index in columns and must not run past its
        // three entries.
        ASSERT_EQ(d.FieldCount(), 3);
        int changes = 0;
        for (int i = 0; i < d.FieldCount(); ++i) {
            TField& field = d.Fields(i);
            const FakeColumn& column = columns[static_cast<size_t>(i)];
            EXPECT_EQ(field.FieldName(), column.Name);
            EXPECT_EQ(field.DataType(), column.Type);
            EXPECT_EQ(field.Size(), column.Size);
            EXPECT_EQ(field.DisplayLabel(), column.Name);
            EXPECT_FALSE(field.ReadOnly());
            EXPECT_TRUE(field.Visible());
            EXPECT_FALSE(field.Required());
            EXPECT_FALSE(field.WideText());
            EXPECT_EQ(field.LookupDataSet, nullptr);
            // The joined text is empty only if all three names are.
            EXPECT_EQ(field.KeyFields + field.LookupKeyFields + field.LookupResultField, "");
            EXPECT_EQ(field.MinValue, 0);
            EXPECT_EQ(field.MaxValue, 0);
            EXPECT_FALSE(field.OnValidate);
            EXPECT_FALSE(field.OnChange);
            // From here on each property checked above that can be set gets a value other than its
            // default, so anything that survives the close fails the checks of the next round.
            // Round 0 sees first-time fields; rounds 1 and 2 do the real test.
            field.SetDisplayLabel("label " + std::to_string(round));
            field.SetReadOnly(true);
            field.SetVisible(false);
            field.SetRequired(true);
            field.SetWideText(true);
            field.LookupDataSet = &d;
            field.KeyFields = field.LookupKeyFields = field.LookupResultField = "ID";
            field.MinValue = 1;
            field.MaxValue = 2;
            // The handlers refer to this round's local counter, so they must be gone before the
            // next round begins; the checks for empty OnValidate and OnChange confirm it.
            field.OnValidate = [&changes](TField&) { ++changes; };
            field.OnChange = [&changes](TField&) { ++changes; };
        }
        EXPECT_EQ(d.FieldByName("ID").AsInteger(), 1);
        d.Close();
        // Closing frees the default fields, so a TField reference taken before it must not be used
        // afterwards.
        EXPECT_EQ(d.FieldCount(), 0);
        // Setting properties, reading a value and closing are not changes of data, so neither
        // handler may have run.
        EXPECT_EQ(changes, 0);
    }
}

}  // namespace
}  // namespace vrd::data::test
