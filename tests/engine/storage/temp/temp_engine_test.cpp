/*
 * Drives the temporary table engine through cursors, above all where it outgrows memory and moves
 * records, index pages and BLOB values to temporary files. The fixture points TMPDIR at a private
 * folder and sends file calls through a layer that can count or fail them. Tests that need a spill
 * lower the available memory before they create the table, then insert until its limit is passed
 * and read everything back. Others cover memory-only tables, failed inserts, the close step and a
 * process killed in mid-work.
 */
#include "engine/storage/temp/temp_engine.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/blob/compression.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/scan_conditions.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/posix_file_system.h"
#include "platform/rtl/memory_status.h"
#include "tests/support/engine_error.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_scan_cursor_factory.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

using files::FaultFileSystem;
using test::NativeErrorOf;
using test::TestCursor;
using test::TestSession;

// Field numbers, in the order in which CreateRows adds the fields.
constexpr int32_t kId = 0, kName = 1, kNotes = 2;
constexpr int32_t kPage = TVRDTemporaryPageManager::kPageSize;

// Three memory pages' worth: a few hundred records of ROWS stay in memory,
// index pages past the third go to the page file, and the page cache keeps
// one page, so that index reads reach the store.
constexpr uint64_t kLowMemory = 3 * kPage * 10;

// Spreads the names so that they do not follow id order: 13 * 7919 % 100003 = 2944 gives "row
// 2944". Since 100003 is prime, ids below it get distinct names.
std::string NameOf(int64_t id) { return "row " + std::to_string(id * 7919 % 100003); }

// The database "TEMP" with one connected session, temporary files in a
// folder of their own, and a table ROWS of (ID integer, NAME string, NOTES
// BLOB).
class TemporaryEngine : public ::testing::Test {
protected:
    TemporaryEngine() { Session.Connect(&Database); }
    // The cursors must go while the session is still connected. Left to the member destructors,
    // they would be destroyed only after this body, and so after Disconnect.
    ~TemporaryEngine() override {
        cursors_.clear();
        Session.Disconnect();
    }

    // Defines, creates and opens ROWS. The fixture owns the cursor through a unique_ptr, so the
    // returned pointer stays valid when later calls make the vector grow.
    TestCursor* CreateRows(bool inMemory = false, uint8_t algorithm = kCompressionZlib, uint8_t mode = 1,
                           bool withIndex = true) {
        TVRDFieldDefs fields;
        test::AddFields(fields, {{"ID", DataType::Integer}, {"NAME", DataType::String, 20}, {"NOTES", DataType::Blob}});
        fields.GetFieldDef(kNotes)->BlobCompressionAlgorithm = algorithm;
        fields.GetFieldDef(kNotes)->BlobCompressionMode = mode;
        fields.GetFieldDef(kNotes)->BlobBlockSize = 256;
        TVRDIndexDefs indexes;
        if (withIndex) test::AddIndexDef(indexes, "PK", "ID", true);
        TVRDConstraintDefs constraints;
        auto cursor = std::make_unique<TestCursor>(&Session, "ROWS");
        // Set before CreateTable, because the choice belongs to the table being created; it can be
        // read back as InMemory.
        cursor->InMemoryRequest = inMemory;
        cursor->CreateTable(fields, indexes, constraints);
        cursor->OpenTable();
        cursors_.push_back(std::move(cursor));
        return cursors_.back().get();
    }

    // The cast is unchecked. It holds because the fixture's session works on a
    // TVRDTemporaryDatabaseData.
    static TVRDTemporaryTableData* Table(TestCursor* cursor) {
        return static_cast<TVRDTemporaryTableData*>(cursor->TableData);
    }

    void WriteNotes(TestCursor* cursor, const std::string& text) { test::WriteBlobText(*cursor, kNotes, text); }
    // The marker text keeps a null value apart from a stored empty one.
    std::string ReadNotes(TestCursor* cursor) {
        return cursor->IsNull(kNotes) ? "<null>" : test::ReadBlobText(*cursor, kNotes);
    }

    // Fills the cursor's buffer with row id; true when the table stored it.
    bool TryInsert(TestCursor* cursor, int64_t id, const std::string& notes = "") {
        cursor->BeginInsert();
        cursor->SetInt(kId, id);
        cursor->SetText(kName, NameOf(id));
        // With empty notes nothing is written, so the field stays null.
        if (!notes.empty()) WriteNotes(cursor, notes);
        // Goes straight to the table, so that a refused insert comes back as a result the caller
        // can test.
        const bool stored = cursor->TableData->InsertRecord(cursor);
        // The insert is over: BLOBs open with the stored value again.
        cursor->CancelRecord();
        return stored;
    }
    // The assertion fails the test but returns only from this helper, so the caller's loop carries
    // on.
    void Insert(TestCursor* cursor, int64_t id, const std::string& notes = "") {
        ASSERT_TRUE(TryInsert(cursor, id, notes)) << id;
    }

    // An empty index name walks in storage order. The chosen index stays selected afterwards, so a
    // caller that goes on by record number has to clear it first.
    std::vector<int64_t> Ids(TestCursor* cursor, bool forward, const std::string& index = "") {
        cursor->SetIndexName(index);
        std::vector<int64_t> ids;
        if (forward) {
            cursor->GotoBegin();
        } else {
            cursor->GotoEnd();
        }
        while (cursor->GetRecord(forward ? kNavNext : kNavPrior) == kNavFound) ids.push_back(cursor->GetInt(kId));
        return ids;
    }

    // The record numbers of the index entries whose integer key is value.
    std::vector<int64_t> Lookup(TestCursor* cursor, const std::string& index, int32_t fieldNo, int64_t value) {
        TVRDBaseIndexManager* indexes = cursor->TableData->GetIndexManager();
        // The definition is used without a null check, so the name must be that of an existing
        // index.
        TVRDIndex* found = indexes->GetIndex(indexes->GetIndexDefs().FindIndexDef(index)->ObjectId);
        std::vector<int64_t> numbers;
        // These numbers count from 0, whereas the cursor's record numbers count from 1.
        for (const TVRDRecordId& id : test::IndexEntriesOf(found, *cursor, fieldNo, value))
            numbers.push_back(cursor->TableData->RecordIdToNo(id));
        return numbers;
    }

    // Names in the temporary folder that a temporary file of the engine
    // would have.
    std::vector<std::string> VisibleTemporaryFiles() const {
        // Matches by name prefix, so other entries in the folder do not count.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("VRD", 0) == 0) names.push_back(name);
        }
        return names;
    }
    bool FolderIsEmpty() const { return std::filesystem::is_empty(folder_.Path()); }

    // Member order matters. The folder exists before TMPDIR names it, and the file layer is in
    // place before the database. Destruction runs the other way, so the database is gone before
    // its files and folder are.
    test::TempDir folder_;
    test::ScopedEnv tmpdir_{"TMPDIR", folder_.Path().string()};
    test::ScopedScanCursorFactory factory_;
    // Every file of the tests passes here, to be counted or failed.
    FaultFileSystem files_{files::PosixFileSystem::Instance()};
    files::ScopedFileSystem filesScope_{files_};
    TVRDTemporaryDatabaseData Database;
    TestSession Session{&Database};

private:
    std::vector<std::unique_ptr<TestCursor>> cursors_;
};

TEST_F(TemporaryEngine, DatabaseStorageSessionsAndObjectIds) {
    EXPECT_EQ(Database.GetDatabaseName(), "TEMP");
    EXPECT_EQ(Session.SessionId, 0);
    // Two ids are used up here, which is why the first field of the table created next gets 3.
    EXPECT_EQ(Database.NextObjectId(), 1);
    EXPECT_EQ(Database.NextObjectId(), 2);
    TestCursor* cursor = CreateRows();
    EXPECT_EQ(cursor->FieldDefs.GetFieldDef(kId)->ObjectId, 3) << "the definitions' ids follow";
    EXPECT_EQ(Table(cursor)->GetTableName(), "ROWS");
    EXPECT_FALSE(Table(cursor)->InMemory);

    TVRDFieldDefs noFields;
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    TestCursor empty(&Session, "EMPTY");
    // A table without fields is refused, and the failed creation must not leave its name behind.
    EXPECT_EQ(NativeErrorOf([&] { empty.CreateTable(noFields, indexes, constraints); }), 10132);
    EXPECT_FALSE(Database.TableExists("EMPTY"));
}

TEST_F(TemporaryEngine, RecordsSpillToAFileThatNoFolderShows) {
    rtl::ScopedAvailableMemory low(kLowMemory);
    TestCursor* cursor = CreateRows();
    TVRDTemporaryRecordManager* records = Table(cursor)->Records();
    // The limit is read back, not assumed. The two assertions after it keep the test meaningful:
    // large enough to fill memory first, small enough to pass quickly.
    const int64_t limit = records->GetMemoryLimit();
    ASSERT_GT(limit, 50);
    ASSERT_LT(limit, 1000);
    const int64_t count = limit * 3 + 17;
    for (int64_t id = 0; id < count; ++id) {
        Insert(cursor, id);
        // Ids count from 0, so those below the limit fill the memory and the record with id equal
        // to the limit is the one that creates the file.
        EXPECT_EQ(records->HasRecordFile(), id >= limit) << id;
        // Read right after the insert, through the write buffer's flush.
        ASSERT_EQ(cursor->GetRecord(kNavCurrent), kNavFound);
        ASSERT_EQ(cursor->GetText(kName), NameOf(id));
        if (id % 97 == 0) {
            EXPECT_TRUE(FolderIsEmpty()) << id;
        }
    }
    // The file holds just the records past the limit, with nothing added. For a limit of 100 the
    // count is 317, which makes 217 records.
    EXPECT_EQ(records->GetRecordFileSize(), (count - limit) * records->GetRecordSize());
    EXPECT_TRUE(FolderIsEmpty());

    std::vector<int64_t> all(static_cast<size_t>(count));
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(Ids(cursor, true), all);
    EXPECT_EQ(Ids(cursor, false), std::vector<int64_t>(all.rbegin(), all.rend()));
    EXPECT_EQ(Ids(cursor, true, "PK"), all);
    EXPECT_EQ(cursor->GetRecordCount(), count);

    // Storage-order numbers are 1-based record numbers.
    TVRDTemporaryTableData* table = Table(cursor);
    EXPECT_EQ(table->GetStoredRecordCount(cursor), count);
    EXPECT_EQ(table->GetMaxRecordNo(0), count);
    // Pairs of requested record number and expected position from 0. A request for 0 is taken as
    // the first record, the same as 1.
    for (const auto& [recNo, number] : {std::pair{int64_t{0}, int64_t{0}}, {1, 0}, {2, 1}, {count, count - 1}}) {
        table->SetRecNoInStorageOrder(cursor, recNo);
        EXPECT_EQ(table->RecordIdToNo(cursor->CurrentRecordId), number) << recNo;
        EXPECT_EQ(table->GetRecNoInStorageOrder(cursor), number + 1) << recNo;
    }
    // Lands on a record in the file: number limit + 5 counts from 1, so it is the row with id
    // limit + 4.
    cursor->SetRecNo(limit + 5);
    ASSERT_EQ(cursor->GetRecord(kNavCurrent), kNavFound);
    EXPECT_EQ(cursor->GetInt(kId), limit + 4);
    EXPECT_EQ(cursor->GetRecNo(), limit + 5);

    // Only appended to: updates and deletes of single records are refused.
    cursor->EditRecord();
    cursor->SetText(kName, "changed");
    EXPECT_FALSE(table->UpdateRecord(cursor));
    EXPECT_FALSE(table->DeleteRecord(cursor));
    EXPECT_EQ(table->GetStoredRecordCount(cursor), count);

    // Emptying has to clear records, file and index together. Numbering starts over, so the index
    // entry for 42 points to position 0.
    cursor->EmptyTable();
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_FALSE(records->HasRecordFile());
    EXPECT_TRUE(Lookup(cursor, "PK", kId, 3).empty());
    Insert(cursor, 42);
    EXPECT_EQ(Ids(cursor, true), std::vector<int64_t>{42});
    EXPECT_EQ(Lookup(cursor, "PK", kId, 42), std::vector<int64_t>{0});
    EXPECT_TRUE(FolderIsEmpty());
}

TEST_F(TemporaryEngine, AMemoryOnlyTableNeverReachesTheFileLayer) {
    rtl::ScopedAvailableMemory low(kLowMemory);
    TestCursor* cursor = CreateRows(/*inMemory=*/true);
    TVRDTemporaryTableData* table = Table(cursor);
    EXPECT_TRUE(table->InMemory);
    const int64_t limit = table->Records()->GetMemoryLimit();
    // Bytes that do not compress, so that the BLOB work stream passes its
    // threshold too.
    std::string big(TVRDTemporaryStream::kThreshold + 10, '\0');
    std::mt19937 rng(3);
    for (char& c : big) c = static_cast<char>(rng());
    const int64_t count = 2500;
    ASSERT_LT(limit, count);
    // Ids run from 2500 down to 1, so key order is the reverse of storage order. The first row
    // stored carries the large value, and every fiftieth one after it a short one.
    for (int64_t id = 0; id < count; ++id) Insert(cursor, count - id, id == 0 ? big : (id % 50 == 0 ? "n" : ""));
    EXPECT_EQ(table->Records()->GetMemoryRecords(), count);
    EXPECT_EQ(table->Records()->GetMemoryCapacity(), 3000) << "grown 1,000 records at a time";
    // More pages exist than the memory limit allows for, yet no page file may appear: for this
    // table the limits do not cause a spill.
    EXPECT_GT(table->Pages()->GetPageNumberEnd(), table->Pages()->GetMemoryPageLimit());
    EXPECT_NE(dynamic_cast<TVRDMemoryStream*>(table->BlobStream()), nullptr);
    std::vector<int64_t> descending(static_cast<size_t>(count));
    // Holds 1 to 2500 upwards, the order in which the index must return the rows.
    std::iota(descending.begin(), descending.end(), 1);
    EXPECT_EQ(Ids(cursor, true, "PK"), descending);
    // The walk above left PK selected. Record 1 in storage order is the first row inserted, the
    // one with the large value.
    cursor->SetIndexName("");
    cursor->SetRecNo(1);
    cursor->GetRecord(kNavCurrent);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole value.
    EXPECT_TRUE(ReadNotes(cursor) == big);
    EXPECT_FALSE(table->Records()->HasRecordFile());
    EXPECT_FALSE(table->Pages()->HasPageFile());
    // Stronger than looking at the folder: the layer counts calls, so even a file opened and
    // removed again would show.
    EXPECT_EQ(files_.Calls(FaultFileSystem::kAll), 0);
}

TEST_F(TemporaryEngine, IndexesWorkThroughTheSpilledPageStore) {
    rtl::ScopedAvailableMemory low(kLowMemory);
    TestCursor* cursor = CreateRows();
    TVRDTemporaryTableData* table = Table(cursor);
    std::vector<int64_t> ids(3000);
    std::iota(ids.begin(), ids.end(), 0);
    // Random insertion order makes index pages split and fill all over the key range, not just at
    // the end.
    std::shuffle(ids.begin(), ids.end(), std::mt19937(21));
    for (int64_t id : ids) Insert(cursor, id);
    TVRDTemporaryPageManager* pages = table->Pages();
    EXPECT_TRUE(pages->HasPageFile());
    EXPECT_GT(pages->GetPageNumberEnd(), 3 * pages->GetMemoryPageLimit());

    std::vector<int64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Ids(cursor, true, "PK"), sorted);
    EXPECT_EQ(Ids(cursor, false, "PK"), std::vector<int64_t>(sorted.rbegin(), sorted.rend()));
    // Rows are stored in the order of this list, so the id at place k belongs to position k, and
    // the lookup must return exactly that one.
    for (size_t k = 0; k < ids.size(); k += 37) EXPECT_EQ(Lookup(cursor, "PK", kId, ids[k]), std::vector<int64_t>{int64_t(k)});
    EXPECT_TRUE(Lookup(cursor, "PK", kId, 5000).empty());

    // An index added over the filled table is built by a scan and
    // committed with it; deleting it commits the freed pages.
    const int32_t pagesBefore = pages->GetTotalPageCount();
    TVRDIndexDefs extra;
    test::AddIndexDef(extra, "INAME", "NAME", false);
    cursor->AddIndex(*extra.GetIndexDef(0));
    // The definitions are reloaded before the new index is selected by name further down.
    cursor->ReloadIndexDefs();
    // An empty list means that no page changed by the build is still waiting for a commit.
    EXPECT_EQ(pages->FindModifiedList(Session.SessionId)->Count(), 0);
    EXPECT_GT(pages->GetTotalPageCount(), pagesBefore);
    std::vector<std::string> names;
    for (int64_t id : ids) names.push_back(NameOf(id));
    // Names are ordered as text, so "row 10" comes before "row 9"; the index walk must agree with
    // that.
    std::sort(names.begin(), names.end());
    cursor->SetIndexName("INAME");
    cursor->GotoBegin();
    std::vector<std::string> walked;
    while (cursor->GetRecord(kNavNext) == kNavFound) walked.push_back(cursor->GetText(kName));
    EXPECT_EQ(walked, names);
    // The cursor leaves the index before it is deleted.
    cursor->SetIndexName("");
    cursor->DeleteIndex("INAME");
    EXPECT_EQ(pages->FindModifiedList(Session.SessionId)->Count(), 0);
    // Back to the exact count from before, so the deleted index gave back every page it had taken.
    EXPECT_EQ(pages->GetTotalPageCount(), pagesBefore);
    EXPECT_TRUE(FolderIsEmpty());
}

TEST_F(TemporaryEngine, AFailedInsertReturnsFalseAndKeepsTheCount) {
    // The failure is injected at the spill: the record file cannot be made,
    // then its write buffer cannot be written out.
    rtl::ScopedAvailableMemory low(kLowMemory);
    // With no index and no notes, neither index pages nor BLOB values are written. The failed file
    // call can then only come from the record file.
    TestCursor* cursor = CreateRows(false, kCompressionZlib, 1, /*withIndex=*/false);
    TVRDTemporaryTableData* table = Table(cursor);
    const int64_t limit = table->Records()->GetMemoryLimit();
    for (int64_t id = 0; id < limit; ++id) Insert(cursor, id);
    // Fails the next matching open or write. The record that needs the new file is refused and
    // must not be counted.
    files_.FailCall(FaultFileSystem::kOpen | FaultFileSystem::kWrite, 1, 28 /* ENOSPC */);
    EXPECT_FALSE(TryInsert(cursor, limit));
    EXPECT_EQ(table->GetStoredRecordCount(cursor), limit);
    // These succeed without a Heal, as the failure struck once. They fill the write buffer
    // exactly, so the next insert has to write it out first.
    for (int64_t id = limit; id < limit + TVRDTemporaryTableData::kWriteBufferCapacity; ++id) Insert(cursor, id);
    files_.FailCall(FaultFileSystem::kOpen | FaultFileSystem::kWrite, 1, 28);
    EXPECT_FALSE(TryInsert(cursor, 999999));
    EXPECT_EQ(table->GetStoredRecordCount(cursor), limit + TVRDTemporaryTableData::kWriteBufferCapacity);
    files_.Heal();
    // The same row goes in once writing works again. The walk below then shows that the buffered
    // records survived the failed write and that the refused rows left no trace.
    Insert(cursor, 999999);
    std::vector<int64_t> ids(static_cast<size_t>(limit + TVRDTemporaryTableData::kWriteBufferCapacity));
    std::iota(ids.begin(), ids.end(), 0);
    ids.push_back(999999);
    EXPECT_EQ(Ids(cursor, true), ids);
}

// Runs the BLOB cases once for each compression algorithm; the parameter is the algorithm's code.
class TemporaryEngineBlobs : public TemporaryEngine, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(TemporaryEngineBlobs, ValuesAreAppendedAndReadBack) {
    TestCursor* cursor = CreateRows(false, GetParam(), 1);
    TVRDTemporaryTableData* table = Table(cursor);
    std::string text;
    // The text repeats after 41 words, so the compressing algorithms have something to gain.
    for (int i = 0; i < 300; ++i) text += "room " + std::to_string(i % 41) + ";";

    // A value is appended as its 20-byte record and its stored bytes.
    cursor->BeginInsert();
    cursor->SetInt(kId, 1);
    WriteNotes(cursor, "first draft");
    // Marks where the first value ends. The second write within the same insert must begin here
    // and not replace the first.
    const int64_t firstEnd = table->BlobStream()->GetSize();
    WriteNotes(cursor, text);
    ASSERT_TRUE(table->InsertRecord(cursor));
    cursor->CancelRecord();
    void* data = nullptr;
    TVRDBlobDataRecord record;
    // Fills in a buffer that the caller has to give back with FreeBlobData. It is kept until the
    // same bytes have been written to row 3.
    table->ReadBlobData(kNotes, data, record, cursor->CurrentBuffer);
    EXPECT_EQ(record.Size, int64_t(text.size()));
    // Without compression the value is stored as it is: no blocks, and stored length equal to
    // size. The other algorithms divide it into blocks.
    if (GetParam() == kCompressionNone) {
        EXPECT_EQ(record.BlockCount, 0);
        EXPECT_EQ(record.DataLength, record.Size);
    } else {
        EXPECT_GT(record.BlockCount, 0);
    }
    EXPECT_EQ(table->BlobStream()->GetSize(), firstEnd + 20 + record.DataLength)
        << "the second value follows the first, which stays";
    int64_t position;
    // The first eight bytes of the field's place in the record buffer hold the value's position in
    // the BLOB stream.
    std::memcpy(&position, cursor->CurrentBuffer + cursor->FieldDefs.GetFieldDef(kNotes)->MemoryOffset, 8);
    EXPECT_EQ(position, firstEnd) << "the record points to the last value";

    // Written back through the data record, read through a stream.
    Insert(cursor, 2);
    EXPECT_EQ(ReadNotes(cursor), "<null>");
    cursor->BeginInsert();
    cursor->SetInt(kId, 3);
    table->WriteBlobData(kNotes, data, record, cursor->CurrentBuffer);
    table->FreeBlobData(data);
    EXPECT_EQ(data, nullptr);
    ASSERT_TRUE(table->InsertRecord(cursor));
    cursor->CancelRecord();
    Insert(cursor, 4, "short");
    // One entry per row in storage order: the original, the row without notes, the copy written
    // through the data record, and the short value.
    const std::vector<std::string> expected = {text, "<null>", text, "short"};
    cursor->GotoBegin();
    for (const std::string& value : expected) {
        ASSERT_EQ(cursor->GetRecord(kNavNext), kNavFound);
        EXPECT_EQ(ReadNotes(cursor), value) << cursor->GetInt(kId);
    }
    // A value being inserted starts empty, whatever the buffer holds.
    std::unique_ptr<TVRDStream> fresh = table->OpenBlobStream(cursor, true, TVRDLocalBLOBStream::kOpenReadWrite, kNotes);
    EXPECT_EQ(fresh->GetSize(), 0);

    // An emptied table takes values again at once.
    cursor->EmptyTable();
    EXPECT_EQ(table->BlobStream()->GetSize(), 0);
    Insert(cursor, 5, "after emptying");
    EXPECT_EQ(ReadNotes(cursor), "after emptying");
}

INSTANTIATE_TEST_SUITE_P(Algorithms, TemporaryEngineBlobs,
                         ::testing::Values(kCompressionNone, kCompressionZlib, kCompressionBzip, kCompressionPPM));

TEST_F(TemporaryEngine, BlobStreamPastItsThresholdMovesToANamelessFile) {
    // Compression is off so that the stored size equals the value's size and surely passes the
    // threshold.
    TestCursor* cursor = CreateRows(false, kCompressionNone, 0);
    std::string big(TVRDTemporaryStream::kThreshold + 4096, '\0');
    // The pattern repeats every 251 bytes. As 251 is odd and prime, data read from a place that is
    // off by a power of two would not match.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    Insert(cursor, 1, big);
    Insert(cursor, 2, "small");
    auto* stream = dynamic_cast<TVRDTemporaryStream*>(Table(cursor)->BlobStream());
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(stream->InMemory());
    EXPECT_TRUE(FolderIsEmpty());
    cursor->SetRecNo(1);
    cursor->GetRecord(kNavCurrent);
    EXPECT_TRUE(ReadNotes(cursor) == big);
    // NAME is a string field, so opening it as a BLOB is an error.
    EXPECT_EQ(NativeErrorOf([&] { Table(cursor)->OpenBlobStream(cursor, false, 1, kName); }), kErrNotBlobField.Code);
}

TEST_F(TemporaryEngine, TheCloseStepReportsWhatFreeingFound) {
    TestCursor* cursor = CreateRows();
    Insert(cursor, 1, "x");
    EXPECT_EQ(NativeErrorOf([&] { Database.Close(); }), 20017);
    EXPECT_EQ(Database.GetTableDataCount(), 1) << "an open table stays";
    // Once its cursor is closed, the same Close call succeeds and frees the table.
    cursor->CloseTable();
    Database.Close();
    EXPECT_EQ(Database.GetTableDataCount(), 0);

    // Pages a transaction never committed are reported by the close step,
    // and a storage freed without it says nothing.
    TestCursor* again = CreateRows();
    // The insert changes index pages inside a transaction that is never committed, which is the
    // state the close step has to report.
    Session.StartTransaction();
    Insert(again, 1);
    // Fetched while the cursor is open, because the table is closed and freed directly after the
    // cursor has let go of it.
    TVRDTemporaryTableData* table = Table(again);
    again->CloseTable();
    EXPECT_EQ(NativeErrorOf([&] { table->Close(); }), 20097);
    Database.FreeTableData(table);
    // Neither commit nor rollback ran, so the flag is cleared by hand before the fixture
    // disconnects.
    Session.InTransaction = false;
    // Sets up the same uncommitted state in a second database, this time without a Close. Cursor,
    // session and database are destroyed in that order at the end of the test, and this must raise
    // nothing.
    TVRDTemporaryDatabaseData other;
    TestSession otherSession(&other);
    otherSession.Connect(&other);
    TestCursor left(&otherSession, "LEFT");
    TVRDFieldDefs fields;
    test::AddFields(fields, {{"ID", DataType::Integer}});
    TVRDIndexDefs indexes;
    test::AddIndexDef(indexes, "PK", "ID", true);
    TVRDConstraintDefs constraints;
    left.CreateTable(fields, indexes, constraints);
    left.OpenTable();
    otherSession.StartTransaction();
    left.BeginInsert();
    left.SetInt(0, 1);
    ASSERT_TRUE(left.TableData->InsertRecord(&left));
    left.CloseTable();
    otherSession.InTransaction = false;
    otherSession.Disconnect();
}

TEST_F(TemporaryEngine, AKilledProcessLeavesNoFileBehind) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child inherits TMPDIR, so its files belong to the folder checked below. It leaves
    // through _exit or the kill, and so never runs the test framework's or the fixture's cleanup.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Spill, empty and spill again until killed: records, index pages
        // and BLOB values all go to temporary files.
        ::close(ready[0]);
        rtl::ScopedAvailableMemory low(kLowMemory);
        TestCursor* cursor = CreateRows();
        const std::string big(TVRDTemporaryStream::kThreshold / 4, 'k');
        for (int64_t round = 0;; ++round) {
            for (int64_t id = 0; id < 1500; ++id) {
                // The exit codes tell a failed insert from a failed write to the pipe. Either way
                // the child ends without a signal, and the WIFSIGNALED check fails.
                if (!TryInsert(cursor, id, id % 200 == 0 ? big : "")) ::_exit(2);
            }
            // Sent once, after the first full round and before the table is emptied, so the parent
            // knows that a spill has already happened.
            if (round == 0 && ::write(ready[1], "r", 1) != 1) ::_exit(3);
            cursor->EmptyTable();
        }
    }
    ::close(ready[1]);
    // The parent has closed its own write end, so if the child dies early the read returns 0
    // instead of waiting for ever.
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1) << "the helper spilled";
    ::close(ready[0]);
    // Gives the child time to go on with its rounds, so that the kill lands at an arbitrary point
    // of spilling or emptying.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the helper ran until it was killed";
    // Checked only after waitpid, when the child is gone and can no longer create or remove files.
    EXPECT_EQ(VisibleTemporaryFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vrd
