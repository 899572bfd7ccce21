// The dataset base: its settings, the database component it holds, its
// cursor, record buffers, bookmarks and navigation.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/nil_guards.h"
#include "engine/sql/session/local_session.h"
#include "tests/engine/sql/dataset/guests_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using data::TBookmark;
using test::MessageOf;
using test::NativeErrorOf;
using test::TestDataSet;

// Exercises a dataset from closed to open and back, checking that what it borrows on the way is
// returned. An open finds a session and a database component, attaches to the component under a
// set of flags, obtains a cursor, then reads field definitions and lays out buffers; a close or a
// failed open undoes the attachment. Many tests therefore compare the component's reference count
// with a baseline taken beforehand. The rest work on an open dataset, where rows added through the
// fixture are reached by record number, bookmark or stepping, and record buffers are checked byte
// by byte against the cursor's data size.
class DataSetBaseTest : public test::GuestsTest {};

TEST_F(DataSetBaseTest, ABlankDatabaseNameIsRefusedAndAttachesNothing) {
    TestDataSet& ds = MakeDataSet("");
    // The session may already hold components, so the check is that the count stays the same, not
    // that it is zero. A component created for the blank name and left behind would raise it.
    const int32_t before = DefaultSession()->DatabaseCount();
    EXPECT_EQ(MessageOf([&] { ds.Open(); }), "DatabaseName property is blank");
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.Database(), nullptr);
    EXPECT_EQ(ds.DatabaseFlags(), 0);
    EXPECT_EQ(DefaultSession()->DatabaseCount(), before);
}

TEST_F(DataSetBaseTest, InMemoryAndDatabaseNameFollowEachOtherAndWaitForTheClose) {
    TestDataSet& ds = MakeDataSet("memory");
    // The name was given in lower case, so the match with the in-memory name ignores case.
    EXPECT_TRUE(ds.InMemory());
    ds.SetDatabaseName("HOTEL");
    EXPECT_FALSE(ds.InMemory());
    ds.SetInMemory(true);
    // Switching the property on writes the name itself, in upper case, replacing HOTEL. The two
    // settings are views of one state and cannot disagree.
    EXPECT_EQ(ds.DatabaseName(), "MEMORY");
    EXPECT_EQ(ds.CurrentVersion(), "7.50 ");
    // The setter accepts a value and drops it: the version reads the same before and after,
    // trailing space included.
    ds.SetCurrentVersion("1.00");
    EXPECT_EQ(ds.CurrentVersion(), "7.50 ");

    ds.Open();
    // All three setters are refused while open, and the two reads after them show that a refused
    // call leaves the old values in place rather than half applying the new ones.
    EXPECT_EQ(MessageOf([&] { ds.SetDatabaseName("HOTEL"); }), "Cannot perform this operation on an open dataset");
    EXPECT_EQ(MessageOf([&] { ds.SetInMemory(false); }), "Cannot perform this operation on an open dataset");
    EXPECT_EQ(MessageOf([&] { ds.SetSessionName("OTHER"); }), "Cannot perform this operation on an open dataset");
    EXPECT_EQ(ds.DatabaseName(), "MEMORY");
    EXPECT_TRUE(ds.InMemory());
    // The same name again is no change.
    EXPECT_NO_THROW(ds.SetDatabaseName("MEMORY"));
}

TEST_F(DataSetBaseTest, TwoDataSetsShareOneComponentUntilTheSecondCloses) {
    TestDataSet& one = MakeDataSet();
    TestDataSet& two = MakeDataSet();
    // Counts are checked as differences from this baseline, because others may hold the component
    // too. It goes to held + 2 with both datasets open, held + 1 after the first close and back to
    // held after the second.
    const int32_t held = memory_->RefCount();
    one.Open();
    two.Open();
    ASSERT_EQ(one.Database(), memory_);
    EXPECT_EQ(two.Database(), memory_);
    EXPECT_EQ(memory_->RefCount(), held + 2);
    EXPECT_EQ(memory_->GetDataSetCount(), 2);

    one.Close();
    EXPECT_EQ(one.Database(), nullptr);
    EXPECT_EQ(one.DatabaseFlags(), 0);
    EXPECT_EQ(memory_->RefCount(), held + 1);
    two.Close();
    EXPECT_EQ(memory_->RefCount(), held);
    EXPECT_EQ(memory_->GetDataSetCount(), 0);
}

// The flags form a set, and the component is held once for the whole set, not once per flag. It is
// attached when the first flag goes in and released when the last one comes out.
TEST_F(DataSetBaseTest, FlagsHoldTheComponentWhileAnyIsSet) {
    TestDataSet& ds = MakeDataSet();
    const int32_t held = memory_->RefCount();
    ds.SetDatabaseFlag(TVRDDataSet::kFlagFieldDefs, true);
    ds.Open();
    // Two reasons to hold the component are now active, the field definitions flag and the open
    // itself, yet the count has risen by only one.
    EXPECT_EQ(memory_->RefCount(), held + 1);
    ds.Close();
    EXPECT_EQ(ds.Database(), memory_) << "flag 4 still holds it";
    // The flag is already set, so this adds nothing. If setting were counted, the single clear on
    // the next line would leave the component attached.
    ds.SetDatabaseFlag(TVRDDataSet::kFlagFieldDefs, true);
    ds.SetDatabaseFlag(TVRDDataSet::kFlagFieldDefs, false);
    EXPECT_EQ(ds.Database(), nullptr);
    EXPECT_EQ(memory_->RefCount(), held);
    // Clearing a flag that is not set changes nothing.
    EXPECT_NO_THROW(ds.SetDatabaseFlag(TVRDDataSet::kFlagRepair, false));
}

TEST_F(DataSetBaseTest, AComponentThatClosesClosesItsDataSetsFirst) {
    // A session that lets its components go when unused: the dataset is the
    // only user of the component the session makes for it.
    auto* session = data::MakeComponent<TVRDSession>(form_.get());
    session->SetSessionName("RECEPCAO");
    session->KeepConnections = false;
    TestDataSet& ds = MakeDataSet();
    ds.SetSessionName("RECEPCAO");
    ds.Open();
    TVRDDatabase* database = ds.Database();
    ASSERT_NE(database, nullptr);
    // The fixture's component must not be picked up here; otherwise the close below would act on a
    // shared component instead of the temporary one made for this session.
    ASSERT_NE(database, memory_);
    ASSERT_TRUE(database->Temporary());
    // The close starts from the component, not from the dataset. The dataset has to be closed and
    // detached as part of it, and the component is still read afterwards, so it must outlive the
    // loss of its last user.
    database->Close();
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.Database(), nullptr);
    EXPECT_EQ(ds.DatabaseFlags(), 0);
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(database->GetDataSetCount(), 0);
}

TEST_F(DataSetBaseTest, AComponentOfTheDefaultSessionJoinsTheSessionTheDataSetNames) {
    test::TempDir dir;
    auto* hotel = data::MakeComponent<TVRDDatabase>(form_.get());
    hotel->SetDatabaseName("HOTEL");
    hotel->SetDatabaseFileName(dir.File("hotel.vdb"));
    hotel->SilentMode = true;
    hotel->CreateDatabase();
    // Named for a session that does not exist yet: it stays in the default one.
    hotel->SetSessionName("RECEPCAO");
    ASSERT_EQ(hotel->Session(), DefaultSession());
    auto* session = data::MakeComponent<TVRDSession>(form_.get());
    session->SetSessionName("RECEPCAO");

    TestDataSet& ds = MakeDataSet("HOTEL");
    ds.SetSessionName("RECEPCAO");
    // Makes the open fail at the cursor, after the component has been found and attached. The move
    // to the named session can then be checked without needing a table in the new database.
    ds.NoCursor = true;
    EXPECT_EQ(NativeErrorOf([&] { ds.Open(); }), 20001);
    // The component joined the session during the open and stays there although the open failed;
    // only the dataset's hold on it is undone.
    EXPECT_EQ(hotel->Session(), session);
    EXPECT_TRUE(session->Active());
    EXPECT_EQ(hotel->RefCount(), 0) << "handed back after the failed open";
    // The database file lies in dir, a local that is destroyed when the test body ends, while the
    // component belongs to form_. Closing it here ends its use of the file first.
    hotel->Close();
}

// Updating the definitions of a closed dataset needs the component for a moment only. Afterwards
// there is no cursor, no attachment and no extra reference, so reading the definitions does not
// count as opening.
TEST_F(DataSetBaseTest, AClosedDataSetReadsItsFieldDefinitionsAndLetsTheComponentGo) {
    TestDataSet& ds = MakeDataSet();
    const int32_t held = memory_->RefCount();
    ds.FieldDefs().Update();
    ASSERT_EQ(ds.FieldDefs().Count(), 7);
    // Definitions are indexed from 0, so with seven fields the last one is at 6, and index 2 is
    // the third field, NAME.
    EXPECT_EQ(ds.FieldDefs()[6].Name, "NOTE");
    EXPECT_EQ(ds.FieldDefs()[6].Size, 8);
    EXPECT_TRUE(ds.FieldDefs()[2].Required) << "NAME is NOT NULL";
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.Cursor(), nullptr);
    EXPECT_EQ(ds.Database(), nullptr);
    EXPECT_EQ(memory_->RefCount(), held);
}

TEST_F(DataSetBaseTest, GetCurrentRecordReadsTheRecordShownIntoAnotherBuffer) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    // The buffer is allocated after the open because its size comes from the cursor; without one
    // the allocation raises a nil pointer error. The caller owns it and frees it below.
    uint8_t* scratch = ds.AllocRecordBuffer();
    EXPECT_FALSE(ds.GetCurrentRecord(scratch)) << "empty";
    AddGuests(ds, 1, 3);
    ds.SetRecNo(2);
    const int32_t d = ds.Cursor()->RecordDataSize;
    ASSERT_TRUE(ds.GetCurrentRecord(scratch));
    // Compares the d data bytes and the six bytes of record id behind them. The bookmark flag at
    // offset d + 6 is left out of the comparison.
    EXPECT_EQ(std::memcmp(scratch, ds.ActiveBuffer(), static_cast<size_t>(d + 6)), 0);
    ds.Append();
    EXPECT_FALSE(ds.GetCurrentRecord(scratch)) << "a new record has none yet";
    ds.Cancel();
    ds.FreeRecordBuffer(scratch);
}

TEST_F(DataSetBaseTest, AnOpenThatCannotMakeItsCursorFailsAndLetsTheComponentGo) {
    TestDataSet& ds = MakeDataSet();
    ds.NoCursor = true;
    const int32_t held = memory_->RefCount();
    // The component is attached before the cursor is asked for, so this failure has to release it
    // again. A missed release would show as held + 1 below.
    EXPECT_EQ(NativeErrorOf([&] { ds.Open(); }), 20001);
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.Database(), nullptr);
    EXPECT_EQ(memory_->RefCount(), held);

    // A table that does not exist fails in the cursor; nothing stays either.
    TestDataSet& missing = MakeDataSet("MEMORY", "NOWHERE");
    // Any engine error will do here; the test only requires that the open fails and that the
    // attachment is undone.
    EXPECT_NE(NativeErrorOf([&] { missing.Open(); }), 0);
    EXPECT_EQ(missing.Database(), nullptr);
    EXPECT_EQ(memory_->RefCount(), held);
}

// The setter takes any name; it is looked up only when the dataset opens. The lookup fails before
// any flag is set, so there is nothing to detach.
TEST_F(DataSetBaseTest, AnUnknownSessionNameIsRefused) {
    TestDataSet& ds = MakeDataSet();
    ds.SetSessionName("NOSUCH");
    EXPECT_EQ(NativeErrorOf([&] { ds.Open(); }), 20002);
    EXPECT_EQ(ds.DatabaseFlags(), 0);
}

TEST_F(DataSetBaseTest, OpenReadsTheFieldsAndLaysOutBuffers) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 7);
    EXPECT_EQ(ds.FieldByName("NOTE").DataType(), rtl::ftWideString);
    EXPECT_EQ(ds.FieldByName("STAMP").DataType(), rtl::ftDateTime);
    EXPECT_EQ(ds.EngineFieldDefs().GetCount(), 7);
    EXPECT_EQ(ds.AdvFieldDefs().Count(), 7);
    EXPECT_EQ(ds.RestructureFieldDefs().Count(), 7);
    TVRDLocalCursor& cursor = *ds.Cursor();
    // A key buffer has six bytes more than the record data. The per-buffer state, such as the
    // modified mark used by the range test, lies in that tail.
    EXPECT_EQ(cursor.KeyBufferSize, cursor.RecordDataSize + 6);
    // The index is cast straight to the enum, so the key buffer kinds must stay numbered from 0
    // without gaps up to kKeyBufferCount.
    for (int32_t i = 0; i < TVRDDataSet::kKeyBufferCount; ++i)
        EXPECT_NE(ds.KeyBuffers(static_cast<TVRDDataSet::TKeyIndex>(i)), nullptr);

    ds.Close();
    EXPECT_EQ(ds.Cursor(), nullptr);
    EXPECT_EQ(ds.FieldCount(), 0) << "default fields go with the close";
    EXPECT_EQ(ds.EngineFieldDefs().GetCount(), 0);
    // Of the definition lists, only this one survives the close. The engine's list and the default
    // fields are emptied, and the key buffers are released with the cursor.
    EXPECT_EQ(ds.RestructureFieldDefs().Count(), 7) << "kept for a restructure";
    EXPECT_EQ(ds.KeyBuffers(TVRDDataSet::kiLookup), nullptr);
}

// The restructure copy is taken when first asked for, yet it is the copy of
// the definitions as the open read them: a change made to AdvFieldDefs after
// the open does not reach it, with or without a close in between, and a
// restructure edit made before a close stays after it.
TEST_F(DataSetBaseTest, TheRestructureCopyIsTheOpensWhenEverItIsTaken) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    // The edit comes before the first request for the restructure copy. A copy taken from the live
    // list at that request would contain CHANGED.
    ds.AdvFieldDefs().Items(0)->Name = "CHANGED";
    EXPECT_EQ(ds.RestructureFieldDefs().Find("CHANGED"), nullptr);
    ds.Close();
    EXPECT_EQ(ds.RestructureFieldDefs().Count(), 7);
    EXPECT_EQ(ds.RestructureFieldDefs().Find("CHANGED"), nullptr);

    // This round never asks for the copy while open. By the time it is requested the live list is
    // empty, so the close itself must have preserved the seven definitions.
    ds.Open();
    ds.Close();
    EXPECT_EQ(ds.AdvFieldDefs().Count(), 0);
    ASSERT_EQ(ds.RestructureFieldDefs().Count(), 7) << "taken over by the close";
    EXPECT_NE(ds.RestructureFieldDefs().Find("NOTE"), nullptr);

    ds.Open();
    // This edit is made to the copy, so the close must keep it as it is: seven definitions less
    // NOTE leaves six. Taking the definitions over again at the close would bring NOTE back.
    ds.RestructureFieldDefs().Delete("NOTE");
    ds.Close();
    EXPECT_EQ(ds.RestructureFieldDefs().Count(), 6);
    EXPECT_EQ(ds.RestructureFieldDefs().Find("NOTE"), nullptr);
}

TEST_F(DataSetBaseTest, ARecordBufferCarriesTheRecordIdAndTheFlagBehindTheData) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    AddGuests(ds, 1, 2);
    ds.First();
    const TVRDLocalCursor& cursor = *ds.Cursor();
    // With d data bytes, the record id takes offsets d to d + 5 and the bookmark flag sits at d +
    // 6. The offsets below all follow from this layout.
    const int32_t d = cursor.RecordDataSize;
    uint8_t* active = ds.ActiveBuffer();
    uint8_t id[6];
    ds.GetBookmarkData(active, id);
    EXPECT_EQ(std::memcmp(id, active + d, 6), 0);
    EXPECT_EQ(active[d + 6], 0);
    const TBookmark bookmark = ds.GetBookmark();
    // A bookmark is seven bytes long, but only its first six, the record id, are compared with the
    // buffer.
    ASSERT_EQ(bookmark.size(), 7u);
    EXPECT_EQ(std::memcmp(bookmark.data(), id, 6), 0);

    // A new record: flag 3 and record id -1 / -1.
    ds.Append();
    EXPECT_EQ(ds.GetBookmarkFlag(ds.ActiveBuffer()), data::bfInserted);
    const TVRDRecordId none = TVRDRecordId::ReadFrom(ds.ActiveBuffer() + d);
    EXPECT_EQ(none.Number, -1);
    // The sub number reads back unsigned, so the 16-bit pattern of -1 appears as 0xFFFF.
    EXPECT_EQ(none.SubNumber, 0xFFFF);
    ds.Cancel();

    // Flags beyond 3 are neither written nor read.
    uint8_t* scratch = ds.AllocRecordBuffer();
    ds.SetBookmarkFlag(scratch, data::bfEOF);
    // The earlier call stored 2, and this out-of-range 7 is dropped, so the byte stays 2. Writing
    // 9 directly then bypasses the setter, and the getter answers bfCurrent for it.
    ds.SetBookmarkFlag(scratch, static_cast<data::TBookmarkFlag>(7));
    EXPECT_EQ(scratch[d + 6], 2);
    scratch[d + 6] = 9;
    EXPECT_EQ(ds.GetBookmarkFlag(scratch), data::bfCurrent);
    // A nil source writes no bookmark.
    ds.SetBookmarkData(scratch, id);
    ds.SetBookmarkData(scratch, nullptr);
    EXPECT_EQ(std::memcmp(scratch + d, id, 6), 0);
    ds.FreeRecordBuffer(scratch);
}

TEST_F(DataSetBaseTest, CompareBookmarksOrdersNilFirst) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    AddGuests(ds, 1, 2);
    ds.First();
    // Kept in named variables because the table below stores raw pointers into the bookmarks'
    // bytes, which must stay alive until the loop ends.
    const TBookmark first = ds.GetBookmark();
    ds.Next();
    const TBookmark second = ds.GetBookmark();
    struct Case {
        const uint8_t* a;
        const uint8_t* b;
        int expected;
    };
    // Two null bookmarks are equal. A real bookmark against null gives -1 and the reverse gives 1,
    // so null compares as the greater one; two real ones follow record order.
    const Case cases[] = {
        {nullptr, nullptr, 0},           {first.data(), nullptr, -1},       {nullptr, first.data(), 1},
        {first.data(), first.data(), 0}, {first.data(), second.data(), -1}, {second.data(), first.data(), 1}};
    for (const Case& c : cases) EXPECT_EQ(ds.CompareBookmarks(c.a, c.b), c.expected);
}

// Record numbers start at 1, and -1 means there is no numbered record to show: dataset closed,
// table empty or insert in progress. Neither property raises an error on a closed dataset.
TEST_F(DataSetBaseTest, RecNoAndRecordCount) {
    TestDataSet& ds = MakeDataSet();
    EXPECT_EQ(ds.RecordCount(), 0) << "closed";
    EXPECT_EQ(ds.RecNo(), -1);
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_EQ(ds.RecNo(), -1) << "empty";
    AddGuests(ds, 1, 5);
    EXPECT_EQ(ds.RecordCount(), 5);
    ds.First();
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Next();
    ds.Next();
    EXPECT_EQ(ds.RecNo(), 3);
    ds.SetRecNo(5);
    EXPECT_EQ(CurrentId(ds), 5);
    EXPECT_EQ(ds.RecNo(), 5);
    ds.SetRecNo(2);
    EXPECT_EQ(CurrentId(ds), 2);
    // Asking for the number does not move the cursor.
    ds.Next();
    EXPECT_EQ(CurrentId(ds), 3);
    ds.Append();
    EXPECT_EQ(ds.RecNo(), -1) << "inserting";
    ds.Cancel();
}

TEST_F(DataSetBaseTest, NavigationWalksTheTableBothWays) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    AddGuests(ds, 1, 4);
    std::vector<int32_t> ids;
    // Eof turns true only when a step is tried past the last record, not on reaching it. That is
    // why 4 is still collected here, and why the backward loop still collects 1 before Bof stops
    // it.
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(CurrentId(ds));
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4}));
    ids.clear();
    for (ds.Last(); !ds.Bof(); ds.Prior()) ids.push_back(CurrentId(ds));
    EXPECT_EQ(ids, (std::vector<int32_t>{4, 3, 2, 1}));
    ds.SetRecNo(3);
    const TBookmark third = ds.GetBookmark();
    ds.First();
    ds.GotoBookmark(third);
    EXPECT_EQ(CurrentId(ds), 3);
}

TEST_F(DataSetBaseTest, ABookmarkOfARecordAnotherDataSetDeletedIsNotValid) {
    TestDataSet& one = MakeDataSet();
    TestDataSet& two = MakeDataSet();
    one.Open();
    AddGuests(one, 1, 3);
    two.Open();
    one.SetRecNo(2);
    const TBookmark second = one.GetBookmark();
    one.First();
    const TBookmark first = one.GetBookmark();

    two.SetRecNo(2);
    ASSERT_EQ(CurrentId(two), 2);
    two.Delete();

    // Copied by value, so it can be compared after the checks. Testing a bookmark may have to move
    // the cursor to look for the record, and the position must be the same again afterwards.
    const TVRDRecordId before = one.Cursor()->CurrentRecordId;
    EXPECT_FALSE(one.BookmarkValid(second.data()));
    EXPECT_TRUE(one.BookmarkValid(first.data()));
    EXPECT_FALSE(one.BookmarkValid(nullptr));
    EXPECT_EQ(one.Cursor()->CurrentRecordId.Number, before.Number);
    EXPECT_EQ(one.Cursor()->CurrentRecordId.SubNumber, before.SubNumber);
    // The position is the record shown: the next one is 3.
    EXPECT_EQ(CurrentId(one), 1);
    // Stepping on from record 1 lands on 3, since 2 was deleted through the other dataset. A
    // cursor left elsewhere by the validity checks would show up here.
    one.Next();
    EXPECT_EQ(CurrentId(one), 3);
}

TEST_F(DataSetBaseTest, IndexFieldMapFollowsTheCurrentIndex) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    EXPECT_EQ(ds.IndexFieldCount(), 0);
    ds.SwitchToIndex("UCODE");
    ASSERT_EQ(ds.IndexFieldMap(), (std::vector<uint16_t>{2}));
    ds.SwitchToIndex("");
    EXPECT_EQ(ds.IndexFieldCount(), 0);
    // The failed switch still leaves NOPE as the index name: the call on the next line takes no
    // argument and yet complains about NOPE.
    EXPECT_EQ(NativeErrorOf([&] { ds.SwitchToIndex("NOPE"); }), 10325);
    // Finding the text at position 0 makes this a prefix test, so whatever follows the index name
    // in the message is left open.
    EXPECT_EQ(MessageOf([&] { ds.UpdateIndexFieldMap(); }).rfind("Cannot find index NOPE", 0), 0u);
}

TEST_F(DataSetBaseTest, ResetRangeClearsOnlyAnAppliedRange) {
    TestDataSet& ds = MakeDataSet();
    ds.Open();
    EXPECT_FALSE(ds.ResetRange());
    uint8_t* start = ds.KeyBuffers(TVRDDataSet::kiCurRangeStart);
    const int32_t d = ds.Cursor()->RecordDataSize;
    // Marks the range start as modified by hand, which is what ResetRange looks at to decide
    // whether a range is applied. The same pointer is read after the reset, so the buffer is
    // initialised in place and not reallocated.
    start[d + TVRDDataSet::kKeyModifiedOffset] = 1;
    EXPECT_TRUE(ds.ResetRange());
    EXPECT_EQ(start[d + TVRDDataSet::kKeyModifiedOffset], 0) << "initialised again";
    EXPECT_FALSE(ds.ResetRange());
}

TEST_F(DataSetBaseTest, OperationsWithoutCursorRaiseTheirOwnNilPointerCodes) {
    TestDataSet& ds = MakeDataSet();
    // A non-null buffer for calls that check their argument before the cursor. GetBookmarkFlag
    // shows the difference: null raises the buffer's code, while this array gets past that check
    // and raises the cursor's.
    uint8_t bookmark[7] = {};
    struct Case {
        TVRDNilGuard guard;
        std::function<void()> call;
    };
    const Case cases[] = {
        {TVRDNilGuard::AllocRecordBuffer, [&] { ds.AllocRecordBuffer(); }},
        {TVRDNilGuard::GetRecord, [&] { ds.GetRecord(bookmark, data::gmNext, true); }},
        {TVRDNilGuard::InternalFirst, [&] { ds.InternalFirst(); }},
        {TVRDNilGuard::GetBookmarkFlagBuffer, [&] { ds.GetBookmarkFlag(nullptr); }},
        {TVRDNilGuard::GetBookmarkFlagCursor, [&] { ds.GetBookmarkFlag(bookmark); }},
        {TVRDNilGuard::InternalGotoBookmarkBookmark, [&] { ds.InternalGotoBookmark(nullptr); }},
        {TVRDNilGuard::ClearCalcFieldsCursor, [&] { ds.ClearCalcFields(bookmark); }},
        {TVRDNilGuard::AllocKeyBuffers, [&] { ds.AllocKeyBuffers(); }},
        {TVRDNilGuard::ResetRange, [&] { ds.ResetRange(); }},
    };
    // The expected codes come from NilGuardCode itself, so this loop would not notice a renumbered
    // table. The literal numbers after it pin that down.
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(NativeErrorOf(c.call, &message), NilGuardCode(c.guard));
        EXPECT_EQ(message.rfind("Nil pointer occured", 0), 0u) << message;
    }
    // A sample of the table itself.
    EXPECT_EQ(NilGuardCode(TVRDNilGuard::GetRecordCount), 10056);
    EXPECT_EQ(NilGuardCode(TVRDNilGuard::InternalDeleteBuffer), 10071);
    EXPECT_EQ(NilGuardCode(TVRDNilGuard::Blob), 10108);
}

TEST_F(DataSetBaseTest, AnExternalCursorIsUsedButNotFreed) {
    TVRDLocalCursor external(memory_->EngineSession(), "GUESTS");
    external.OpenTable();
    {
        TestDataSet& writer = MakeDataSet();
        writer.Open();
        AddGuests(writer, 1, 2);
        // Leaving the block ends only the reference, not the dataset, so the writer has to be
        // closed explicitly before the external cursor is put to use.
        writer.Close();
    }
    TestDataSet& ds = MakeDataSet();
    ds.SetExternalCursor(&external);
    ds.Open();
    EXPECT_EQ(ds.Cursor(), &external);
    // The rows were written through another cursor after this one was opened, and they are counted
    // all the same.
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.Close();
    EXPECT_EQ(ds.Cursor(), nullptr);
    // The close also forgets the external cursor, so it has to be handed in again before another
    // open that should use it.
    EXPECT_EQ(ds.ExternalCursor(), nullptr);
    EXPECT_TRUE(external.IsOpen()) << "the cursor still belongs to whoever handed it in";
    // The cursor is a local of this test and the dataset did not close it, so its table is closed
    // here by its owner.
    external.CloseTable();
}

}  // namespace
}  // namespace vrd
