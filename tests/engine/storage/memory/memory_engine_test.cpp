/*
 * Runs record and BLOB operations of in-memory tables through test cursors and checks the results
 * both at the cursor and in the table behind it. The fixture connects one session to one database;
 * CreateGuests makes and opens a table, Insert posts rows, and further cursors from Open work on
 * the same stored rows with buffers and positions of their own. Rows and BLOB blocks belong to the
 * table, while a cursor's buffer holds only a handle to a block. Many checks therefore count
 * blocks after a post, cancel, delete or close, and the order of those calls decides the expected
 * count.
 */
#include "engine/storage/memory/memory_engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/blob/compression.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/table/record_bitmap.h"
#include "tests/support/engine_error.h"
#include "tests/support/table_fixture.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::TestCursor;
using test::TestExpression;
using test::TestSession;

// Field numbers are positions in the list CreateGuests passes to AddFields, so both must change
// together.
constexpr int32_t kId = 0, kName = 1, kNotes = 2;

// The database "MEMORY" with one connected session, and a table GUESTS of
// (ID integer, NAME string, NOTES BLOB).
class MemoryEngine : public ::testing::Test {
protected:
    MemoryEngine() { Session.Connect(&Database); }
    // The cursors were built on a pointer to Session, so they are destroyed here while it is still
    // connected; left to member destruction, they would go only after Disconnect.
    ~MemoryEngine() override {
        cursors_.clear();
        Session.Disconnect();
    }

    // Makes the table without indexes or constraints, so nothing refuses a repeated ID, and
    // returns an open cursor that the fixture owns.
    TestCursor* CreateGuests(uint8_t algorithm = kCompressionZlib, const std::string& table = "GUESTS") {
        TVRDFieldDefs fields;
        test::AddFields(fields, {{"ID", DataType::Integer}, {"NAME", DataType::String, 30}, {"NOTES", DataType::Blob}});
        fields.GetFieldDef(kNotes)->BlobCompressionAlgorithm = algorithm;
        fields.GetFieldDef(kNotes)->BlobCompressionMode = 1;
        fields.GetFieldDef(kNotes)->BlobBlockSize = 256;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        auto cursor = std::make_unique<TestCursor>(&Session, table);
        cursor->CreateTable(fields, indexes, constraints);
        cursor->OpenTable();
        cursors_.push_back(std::move(cursor));
        return cursors_.back().get();
    }

    // Adds another cursor on a table that must already exist. It has its own buffer, so a row it
    // fetched can be older than what another cursor has posted since.
    TestCursor* Open(const std::string& table = "GUESTS") {
        cursors_.push_back(std::make_unique<TestCursor>(&Session, table));
        cursors_.back()->OpenTable();
        return cursors_.back().get();
    }

    // The cast holds because the fixture's session works on Database, the in-memory one. The
    // result stays usable after the cursor closes, until the table is deleted.
    TVRDMemoryTableData* Table(TestCursor* cursor) { return static_cast<TVRDMemoryTableData*>(cursor->TableData); }

    void WriteNotes(TestCursor* cursor, const std::string& text) { test::WriteBlobText(*cursor, kNotes, text); }
    std::string ReadNotes(TestCursor* cursor) {
        return cursor->IsNull(kNotes) ? "<null>" : test::ReadBlobText(*cursor, kNotes);
    }

    // An empty notes argument leaves NOTES null and stores no block. After the post the cursor
    // stands on the new row, which several tests rely on when they edit or delete right after an
    // insert.
    void Insert(TestCursor* cursor, int32_t id, const std::string& notes = "") {
        cursor->BeginInsert();
        cursor->SetInt(kId, id);
        cursor->SetText(kName, "guest " + std::to_string(id));
        if (!notes.empty()) WriteNotes(cursor, notes);
        cursor->PostRecord();
    }

    // GotoBegin puts the cursor ahead of the first row, so the first kNavNext yields that row. A
    // filter on the cursor applies to the walk too. The cursor is moved, so callers position it
    // again before reading values.
    std::vector<int64_t> IdsInStorageOrder(TestCursor* cursor) {
        std::vector<int64_t> ids;
        cursor->GotoBegin();
        while (cursor->GetRecord(kNavNext) == kNavFound) ids.push_back(cursor->GetInt(kId));
        return ids;
    }

    // Declared ahead of Session, which takes its address, so that it is built first and destroyed
    // last.
    TVRDMemoryDatabaseData Database;
    TestSession Session{&Database};

private:
    // Ownership through unique_ptr keeps the raw pointers handed to the tests valid when the
    // vector grows.
    std::vector<std::unique_ptr<TestCursor>> cursors_;
};

TEST_F(MemoryEngine, SessionsShareIdZeroAndObjectIdsCount) {
    TestSession other(&Database);
    other.Connect(&Database);
    EXPECT_EQ(Session.SessionId, 0);
    EXPECT_EQ(other.SessionId, 0);
    other.Disconnect();
    EXPECT_EQ(Database.GetDatabaseName(), "MEMORY");
    // The call uses up number 1, so ID, the first field created afterwards, gets 2. Another object
    // id taken before this point would shift both values.
    EXPECT_EQ(Database.NextObjectId(), 1);
    TestCursor* cursor = CreateGuests();
    EXPECT_EQ(cursor->FieldDefs.GetFieldDef(kId)->ObjectId, 2) << "field ids follow";
    EXPECT_TRUE(Table(cursor)->InMemory);
}

TEST_F(MemoryEngine, TableWithoutFieldsIsRefused) {
    TVRDFieldDefs fields;
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    TestCursor cursor(&Session, "EMPTY");
    EXPECT_EQ(NativeErrorOf([&] { cursor.CreateTable(fields, indexes, constraints); }), 10025);
}

TEST_F(MemoryEngine, DeletedRecordsLeaveGapsInNumbersButNotInCounts) {
    TestCursor* cursor = CreateGuests();
    for (int32_t i = 0; i < 10; ++i) Insert(cursor, i);
    TVRDMemoryTableData* table = Table(cursor);
    // The rows went into a fresh table in id order, so id and slot are equal here. The cursor is
    // placed on each slot by hand, with both end flags cleared so that it counts as standing on a
    // row.
    for (int32_t slot : {2, 3, 8}) {
        cursor->CurrentRecordId = TVRDRecordId{slot, 0};
        cursor->BeforeFirst = cursor->AfterLast = false;
        cursor->DeleteRecord();
    }
    EXPECT_EQ(IdsInStorageOrder(cursor), (std::vector<int64_t>{0, 1, 4, 5, 6, 7, 9}));
    // Seven rows remain, though the highest slot in use is 9: this call gives the count, the next
    // one the slot.
    EXPECT_EQ(table->GetMaxRecordNo(0), 7);
    EXPECT_EQ(table->RecordIdToNo(TVRDRecordId{9, 0}), 9) << "record numbers are slots";
    // Numbers in storage order count records, not slots.
    cursor->SetRecNo(5);
    ASSERT_EQ(cursor->GetRecord(kNavCurrent), kNavFound);
    // The remaining ids are 0, 1, 4, 5, 6, 7, 9, so the fifth record is id 6, although slot 5
    // holds id 5.
    EXPECT_EQ(cursor->GetInt(kId), 6);
    EXPECT_EQ(cursor->GetRecNo(), 5);
    cursor->SetRecNo(100);
    cursor->GetRecord(kNavCurrent);
    EXPECT_EQ(cursor->GetInt(kId), 9) << "beyond the count: the last record";
    EXPECT_EQ(cursor->GetRecNo(), 7);
    // A filtered cursor's bitmap marks exactly the records that exist.
    cursor->SetFilterObject(std::make_unique<TestExpression>([](const uint8_t*) { return true; }));
    EXPECT_EQ(cursor->GetRecordCount(), 7);
    cursor->SetRecNo(7);
    cursor->GetRecord(kNavCurrent);
    EXPECT_EQ(cursor->GetInt(kId), 9);
    // The filter is handed the raw record, so it copies the four bytes of ID from the field's
    // offset. Of the seven remaining ids 1, 5, 7 and 9 are odd, hence the count of 4.
    cursor->SetFilterObject(std::make_unique<TestExpression>([this, cursor](const uint8_t* record) {
        int32_t id;
        std::memcpy(&id, record + cursor->FieldDefs.GetFieldDef(kId)->MemoryOffset, 4);
        return id % 2 == 1;
    }));
    EXPECT_EQ(cursor->GetRecordCount(), 4);
    EXPECT_EQ(IdsInStorageOrder(cursor), (std::vector<int64_t>{1, 5, 7, 9}));
}

TEST_F(MemoryEngine, DeleteMovesTheCursorToTheNeighbour) {
    TestCursor* cursor = CreateGuests();
    for (int32_t i = 0; i < 3; ++i) Insert(cursor, i);
    // Record number 2 is id 1, the middle one of 0, 1, 2. Deleting from there covers a row with a
    // next one, then a row with only a prior one, then the last row, which has no neighbour and
    // sets BeforeFirst.
    cursor->SetRecNo(2);
    cursor->DeleteRecord();
    cursor->GetRecord(kNavCurrent);
    EXPECT_EQ(cursor->GetInt(kId), 2) << "the next record";
    cursor->DeleteRecord();
    cursor->GetRecord(kNavCurrent);
    EXPECT_EQ(cursor->GetInt(kId), 0) << "no next: the prior one";
    cursor->DeleteRecord();
    EXPECT_TRUE(cursor->BeforeFirst);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    Insert(cursor, 7);
    EXPECT_EQ(cursor->CurrentRecordId.Number, 0) << "an emptied table numbers from slot 0 again";
}

TEST_F(MemoryEngine, EmptyingOutdatesBitmapsMadeBefore) {
    TestCursor* cursor = CreateGuests();
    for (int32_t i = 0; i < 5; ++i) Insert(cursor, i);
    cursor->SetFilterObject(std::make_unique<TestExpression>([](const uint8_t*) { return true; }));
    EXPECT_EQ(cursor->GetRecordCount(), 5);
    // The bitmap carries a version that is held against the record manager's change counter.
    // EmptyTable has to move that counter on, or the five old marks would still pass as current.
    const int32_t stamp = cursor->RecordBitmap->GetVersion();
    cursor->EmptyTable();
    EXPECT_NE(Table(cursor)->GetRecordManager()->GetChangeCounter(), stamp);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    // Five new records in the same slots: the old bitmap must not pass as current.
    for (int32_t i = 10; i < 13; ++i) Insert(cursor, i);
    // The old bitmap had marked five slots, so counting through it again would give 5 instead of
    // 3.
    EXPECT_EQ(cursor->GetRecordCount(), 3);
}

TEST_F(MemoryEngine, TablesOutliveTheirSessions) {
    TestCursor* cursor = CreateGuests();
    Insert(cursor, 1, "first");
    // Rows and their blocks belong to Database, so neither closing the cursor nor ending the
    // session takes them away from the next connection.
    cursor->CloseTable();
    Session.Disconnect();
    Session.Connect(&Database);
    TestCursor* again = Open();
    EXPECT_EQ(IdsInStorageOrder(again), (std::vector<int64_t>{1}));
    again->SetRecNo(1);
    again->GetRecord(kNavCurrent);
    EXPECT_EQ(ReadNotes(again), "first");
}

TEST_F(MemoryEngine, DeleteTableWhileAnotherCursorHasItOpen) {
    TestCursor* cursor = CreateGuests();
    Insert(cursor, 1);
    TestCursor* other = Open();
    // With another cursor on the table, the unforced delete fails with 20017. The forced one
    // returns without an error, yet the other cursor can still count its row.
    EXPECT_EQ(NativeErrorOf([&] { Table(cursor)->DeleteTable(cursor, false); }), 20017);
    Table(cursor)->DeleteTable(cursor, true);
    EXPECT_EQ(other->GetRecordCount(), 1) << "a forced delete leaves the table in place";
}

TEST_F(MemoryEngine, StorageOrderRecordNumbersNeedARecordManager) {
    TestCursor* cursor = CreateGuests();
    Insert(cursor, 4);
    TVRDMemoryTableData* table = Table(cursor);
    table->SetRecNoInStorageOrder(cursor, 1);
    EXPECT_EQ(table->GetRecNoInStorageOrder(cursor), 1);
    EXPECT_EQ(table->GetStoredRecordCount(cursor), 1);
    // A number out of range leaves the cursor on slot 0 here, unlike SetRecNo, which goes to the
    // last record.
    table->SetRecNoInStorageOrder(cursor, 9);
    EXPECT_EQ(cursor->CurrentRecordId.Number, 0) << "no such number: the cursor stays";
}

// ---------------------------------------------------------------- BLOBs

class MemoryEngineBlobs : public MemoryEngine, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(MemoryEngineBlobs, ValuesTravelCompressedAndComeBack) {
    TestCursor* cursor = CreateGuests(GetParam());
    std::string big;
    // The 800 pieces make 6310 bytes, many times the block size of 256, and repeat after 97
    // pieces, so there is something to compress.
    for (int i = 0; i < 800; ++i) big += "room " + std::to_string(i % 97) + ";";
    Insert(cursor, 1, big);
    Insert(cursor, 2, "x");
    Insert(cursor, 3);
    cursor->SetRecNo(1);
    cursor->GetRecord(kNavCurrent);
    EXPECT_EQ(ReadNotes(cursor), big);
    cursor->GetRecord(kNavNext);
    EXPECT_EQ(ReadNotes(cursor), "x");
    cursor->GetRecord(kNavNext);
    EXPECT_EQ(ReadNotes(cursor), "<null>");
    // Round trip through the BLOB data record.
    cursor->SetRecNo(1);
    cursor->GetRecord(kNavCurrent);
    TVRDMemoryTableData* table = Table(cursor);
    // ReadBlobData hands out a buffer that the caller must give back through FreeBlobData, which
    // also sets the pointer to null.
    void* data = nullptr;
    TVRDBlobDataRecord record;
    table->ReadBlobData(kNotes, data, record, cursor->CurrentBuffer);
    EXPECT_EQ(record.Size, static_cast<int64_t>(big.size()));
    ASSERT_NE(data, nullptr);
    cursor->EditRecord();
    // The value is stored from data during this call: the buffer is freed before the post, and the
    // text still reads back whole.
    table->WriteBlobData(kNotes, data, record, cursor->CurrentBuffer);
    table->FreeBlobData(data);
    EXPECT_EQ(data, nullptr);
    cursor->PostRecord();
    EXPECT_EQ(ReadNotes(cursor), big);
    // Rows 1 and 2 have one block each and row 3 is null. Row 1's former block went with the post;
    // otherwise the count would be 3.
    EXPECT_EQ(table->Blobs().Count(), 2);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, MemoryEngineBlobs,
                         ::testing::Values(kCompressionNone, kCompressionZlib, kCompressionBzip, kCompressionPPM));

TEST_F(MemoryEngine, CancelledBlobChangeLeavesTheStoredValue) {
    TestCursor* cursor = CreateGuests();
    Insert(cursor, 1, "original");
    TVRDMemoryTableData* table = Table(cursor);
    cursor->EditRecord();
    WriteNotes(cursor, "replacement");
    cursor->CancelRecord();
    cursor->GetRecord(kNavCurrent);  // the dataset rereads the record
    EXPECT_EQ(ReadNotes(cursor), "original");
    EXPECT_EQ(table->Blobs().Count(), 2) << "the cancelled block waits for the cursor's next post";
    // A second cursor that shares the stored handle frees nothing through it.
    TestCursor* other = Open();
    other->SetRecNo(1);
    other->GetRecord(kNavCurrent);
    // Only the field in this cursor's buffer becomes null; the block stays because the stored
    // record still refers to it.
    table->FreeBlobCache(other->CurrentBuffer, kNotes);
    EXPECT_TRUE(IsFieldNull(other->CurrentBuffer, kNotes));
    EXPECT_EQ(ReadNotes(cursor), "original");
    // This post, though for a different row, clears the cancelled block: the count drops from 2 to
    // 1 and nothing stays pending.
    Insert(cursor, 2);
    EXPECT_EQ(table->Blobs().Count(), 1);
    EXPECT_EQ(table->Blobs().PendingCount(), 0);
}

TEST_F(MemoryEngine, AcceptedBlobChangeFreesTheOldBlock) {
    TestCursor* cursor = CreateGuests();
    Insert(cursor, 1, "original");
    TVRDMemoryTableData* table = Table(cursor);
    const uint32_t oldHandle = table->GetBlobHandle(cursor->CurrentBuffer, kNotes);
    // The reader fetches its copy before the update, so its buffer keeps the old handle after the
    // block behind it is freed.
    TestCursor* reader = Open();
    reader->SetRecNo(1);
    reader->GetRecord(kNavCurrent);
    cursor->EditRecord();
    WriteNotes(cursor, "first try");
    WriteNotes(cursor, "second try");
    // The two blocks are the stored original, kept in case the edit is cancelled, and the second
    // try.
    EXPECT_EQ(table->Blobs().Count(), 2) << "the first try is given up at once";
    cursor->PostRecord();
    EXPECT_EQ(table->Blobs().Find(oldHandle), nullptr);
    EXPECT_EQ(table->Blobs().Count(), 1);
    EXPECT_EQ(ReadNotes(cursor), "second try");
    // The reader's copy is older than the update: its handle reads as gone.
    EXPECT_EQ(NativeErrorOf([&] { reader->OpenBlob(kNotes, TVRDLocalBLOBStream::kOpenRead); }), 10112);
    // The reader's unposted row takes over the handle to "second try" with the copied buffer. A
    // handle in a buffer does not keep a block alive, so the update below frees it before the
    // reader posts.
    reader->BeginInsert();
    std::memcpy(reader->CurrentBuffer, cursor->CurrentBuffer, static_cast<size_t>(reader->RecordDataSize));
    reader->SetInt(kId, 2);
    // An update that sets the value null.
    cursor->EditRecord();
    WriteNotes(cursor, "");
    EXPECT_TRUE(cursor->IsNull(kNotes));
    cursor->PostRecord();
    EXPECT_EQ(table->Blobs().Count(), 0);
    // The reader's insert refers to a block that is gone: refused.
    EXPECT_EQ(NativeErrorOf([&] { reader->PostRecord(); }), 99999);
}

TEST_F(MemoryEngine, RecordsSharingABlobKeepItUntilTheLastGoes) {
    TestCursor* cursor = CreateGuests();
    Insert(cursor, 1, "shared");
    // A copy of the record, handle included, inserted as a second record.
    std::vector<uint8_t> copy(cursor->CurrentBuffer, cursor->CurrentBuffer + cursor->RecordDataSize);
    cursor->BeginInsert();
    // Copying the buffer copies the handle and not the text, so both rows end up referring to one
    // block.
    std::memcpy(cursor->CurrentBuffer, copy.data(), copy.size());
    cursor->SetInt(kId, 2);
    cursor->PostRecord();
    TVRDMemoryTableData* table = Table(cursor);
    EXPECT_EQ(table->Blobs().Count(), 1);
    // The cursor stands on row 2, just inserted. With no next row it moves back to row 1, whose
    // handle must still find the block.
    cursor->DeleteRecord();
    cursor->GetRecord(kNavCurrent);
    EXPECT_EQ(ReadNotes(cursor), "shared");
    cursor->DeleteRecord();
    EXPECT_EQ(table->Blobs().Count(), 0);
}

TEST_F(MemoryEngine, DeleteEmptyAndDropFreeEveryBlock) {
    TestCursor* cursor = CreateGuests(kCompressionBzip);
    for (int32_t i = 0; i < 20; ++i) Insert(cursor, i, "notes of " + std::to_string(i));
    TVRDMemoryTableData* table = Table(cursor);
    cursor->SetRecNo(3);
    cursor->DeleteRecord();
    EXPECT_EQ(table->Blobs().Count(), 19);
    // The edit is left open on purpose, so that EmptyTable meets both the 19 stored blocks and one
    // that was never posted.
    cursor->EditRecord();
    WriteNotes(cursor, "unposted");
    cursor->EmptyTable();
    EXPECT_EQ(table->Blobs().Count(), 0);
    for (int32_t i = 0; i < 5; ++i) Insert(cursor, i, "again");
    cursor->EditRecord();
    WriteNotes(cursor, "unposted");
    // Closing has to come before the unforced drop below, which is refused while another cursor
    // has the table open. The table pointer outlives the close but not the drop.
    cursor->CloseTable();
    EXPECT_EQ(table->Blobs().Count(), 5) << "a closing cursor's unposted block goes";
    // Dropping the table frees the rest (the sanitizer build sees any leak).
    TestCursor dropper(&Session, "GUESTS");
    dropper.DeleteTable(false);
    EXPECT_FALSE(Database.TableExists("GUESTS"));
    TestCursor* recreated = CreateGuests();
    EXPECT_EQ(recreated->GetRecordCount(), 0);
}

TEST_F(MemoryEngine, BlobFieldErrors) {
    TestCursor* cursor = CreateGuests();
    Insert(cursor, 1);
    TVRDMemoryTableData* table = Table(cursor);
    EXPECT_EQ(NativeErrorOf([&] { cursor->OpenBlob(kId, TVRDLocalBLOBStream::kOpenRead); }), 10110);
    // A non-null field without a handle.
    SetFieldNull(cursor->CurrentBuffer, kNotes, false);
    EXPECT_EQ(NativeErrorOf([&] { cursor->OpenBlob(kNotes, TVRDLocalBLOBStream::kOpenRead); }), 10112);
    void* data = nullptr;
    TVRDBlobDataRecord record;
    // The same state, not null but without a handle, gives a different error from each entry
    // point: 10112 on opening, 10511 here and 10118 on freeing.
    EXPECT_EQ(NativeErrorOf([&] { table->ReadBlobData(kNotes, data, record, cursor->CurrentBuffer); }), 10511);
    EXPECT_EQ(NativeErrorOf([&] { table->FreeBlobCache(cursor->CurrentBuffer, kNotes); }), 10118);
    // Write mode opens an empty stream even over a stored value.
    SetFieldNull(cursor->CurrentBuffer, kNotes, true);
    WriteNotes(cursor, "value");
    std::unique_ptr<TVRDStream> stream = cursor->OpenBlob(kNotes, TVRDLocalBLOBStream::kOpenWrite);
    EXPECT_EQ(stream->GetSize(), 0);
    // An unmodified stream stores nothing.
    table->UpdateBlob(cursor, kNotes, stream.get());
    EXPECT_EQ(ReadNotes(cursor), "value");
}

}  // namespace
}  // namespace vrd
