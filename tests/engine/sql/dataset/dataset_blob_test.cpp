// BLOB fields of the engine dataset: the streams it gives for a field of
// the active record, what refuses them, when freeing one changes the field,
// and values that go through them and come back, in "MEMORY" and in a
// database file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/blob_stream.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/engine_error.h"
#include "engine/sql/session/session_list.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_table.h"
#include "platform/data/component.h"
#include "tests/engine/sql/dataset/rooms_table.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/cursor_retries.h"
#include "tests/support/dataset/test_dataset.h"
#include "tests/support/disk_retries.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using data::bmRead;
using data::bmReadWrite;
using data::bmWrite;
using test::NativeErrorOf;
using test::TestDataSet;

// Every byte value, in an order that does not compress.
std::string Noise(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

std::string ReadAll(TestDataSet& ds, const char* field) {
    std::unique_ptr<rtl::TStream> stream = ds.CreateBlobStream(ds.FieldByName(field), bmRead);
    std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
    if (!bytes.empty()) {
        EXPECT_EQ(stream->Read(bytes.data(), static_cast<int64_t>(bytes.size())), stream->GetSize());
    }
    return bytes;
}

// Writes in pieces smaller than a BLOB block, so that blocks fill across
// writes.
void WriteAll(TestDataSet& ds, const char* field, const std::string& bytes) {
    std::unique_ptr<rtl::TStream> stream = ds.CreateBlobStream(ds.FieldByName(field), bmWrite);
    for (size_t at = 0; at < bytes.size(); at += 65536) {
        const size_t n = std::min<size_t>(65536, bytes.size() - at);
        ASSERT_EQ(stream->Write(bytes.data() + at, static_cast<int64_t>(n)), static_cast<int64_t>(n));
    }
}

bool SeekRoom(TestDataSet& ds, int32_t id) {
    for (ds.First(); !ds.Eof(); ds.Next())
        if (ds.FieldByName("ID").AsInteger() == id) return true;
    return false;
}

// A ROOMS table (room 1 holds "abc" in NOTES_ZIP) in "MEMORY", in a
// single-user file ("disk") or in a multi-user one ("shared"), and a
// dataset open on it.
class BlobFieldsTest : public test::EngineTest {
protected:
    void Start(const std::string& where) {
        form_ = std::make_unique<data::TComponent>(nullptr);
        TVRDDatabase* database = nullptr;
        if (where == "MEMORY") {
            // Held for the whole test, so that the table outlives the dataset.
            memory_ = DefaultSession()->OpenDatabase("MEMORY");
            database = memory_;
        } else {
            database = data::MakeComponent<TVRDDatabase>(form_.get());
            database->SetDatabaseName("BLOBS");
            database->SetDatabaseFileName(dir_.File("blobs.vdb"));
            database->PageSize = 8112;
            database->MaxConnections = 8;
            database->SilentMode = true;
            database->CreateDatabase();
            database->MultiUser = where == "shared";
            database->SetDiskRetries(test::UniformRetries(20, 5));
            database->Open();
        }
        test::CreateRoomsTable(*database);
        ds_ = data::MakeComponent<TestDataSet>(form_.get());
        ds_->SetDatabaseName(where == "MEMORY" ? "MEMORY" : "BLOBS");
        ds_->SetTableName("ROOMS");
        ds_->OnCursorMade = [](TVRDLocalCursor& cursor) { cursor.SetLockRetries(test::ShortCursorRetries()); };
        ds_->Open();
        AddRoom(1, "abc");
        ASSERT_TRUE(SeekRoom(*ds_, 1));
    }
    void TearDown() override {
        helper_.reset();
        form_.reset();
        if (memory_ != nullptr) DefaultSession()->CloseDatabase(memory_);
        test::EngineTest::TearDown();
    }
    void AddRoom(int32_t id, const std::string& notes) {
        ds_->Append();
        ds_->FieldByName("ID").SetAsInteger(id);
        ds_->FieldByName("CODE").SetAsInteger(id);
        ds_->FieldByName("NAME").SetAsString("Quarto " + std::to_string(id));
        WriteAll(*ds_, "NOTES_ZIP", notes);
        ds_->Post();
    }
    TestDataSet& Ds() { return *ds_; }
    data::TField& Notes() { return ds_->FieldByName("NOTES_ZIP"); }
    test::ChildProcess& Helper() {
        helper_ = std::make_unique<test::ChildProcess>(
            ENGINE_HELPER_PATH, std::vector<std::string>{"cursor-retries", test::kShortHelperCursorRetries});
        EXPECT_EQ(helper_->Call("dbopen " + dir_.File("blobs.vdb")).rfind("ok ", 0), 0u);
        EXPECT_EQ(helper_->Call("lcopen ROOMS"), "ok");
        return *helper_;
    }

    test::TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* memory_ = nullptr;
    TestDataSet* ds_ = nullptr;
    std::unique_ptr<test::ChildProcess> helper_;
};

class DataSetBlobTest : public BlobFieldsTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        BlobFieldsTest::SetUp();
        Start(GetParam());
    }
};

// Only disk tables cache BLOB values per record buffer.
class DiskBlobTest : public BlobFieldsTest {
protected:
    void SetUp() override {
        BlobFieldsTest::SetUp();
        Start("disk");
    }
};

TEST_P(DataSetBlobTest, WritingNeedsAnEditAndAWritableDataset) {
    EXPECT_EQ(NativeErrorOf([&] { Ds().CreateBlobStream(Notes(), bmWrite); }), 10111);
    EXPECT_EQ(NativeErrorOf([&] { Ds().CreateBlobStream(Notes(), bmReadWrite); }), 10111);
    EXPECT_EQ(ReadAll(Ds(), "NOTES_ZIP"), "abc");

    Ds().SetReadOnly(true);
    EXPECT_EQ(NativeErrorOf([&] { Ds().CreateBlobStream(Notes(), bmWrite); }), 10107);
    // The stream refuses on its own too, with its own code.
    EXPECT_EQ(NativeErrorOf([&] { TVRDBLOBStream stream(Notes(), bmReadWrite); }), 10106);
    EXPECT_EQ(ReadAll(Ds(), "NOTES_ZIP"), "abc");
}

TEST_P(DataSetBlobTest, FreeingAStreamChangesTheFieldOnlyWhenItWasChanged) {
    int changes = 0;
    Notes().OnChange = [&](data::TField&) { ++changes; };
    struct Case {
        const char* what;
        data::TBlobStreamMode mode;
        void (*use)(rtl::TStream&);
        bool changed;
        const char* stored;
    } cases[] = {
        // A writer replaces the value: it starts empty and counts as a change.
        {"writer left empty", bmWrite, [](rtl::TStream& s) { EXPECT_EQ(s.GetSize(), 0); }, true, ""},
        {"nothing written", bmReadWrite, [](rtl::TStream& s) { EXPECT_EQ(s.Write("x", 0), 0); }, false, "abc"},
        {"size set to itself", bmReadWrite, [](rtl::TStream& s) { s.SetSize(s.GetSize()); }, true, "abc"},
        {"appended", bmReadWrite,
         [](rtl::TStream& s) {
             s.Seek(0, rtl::soFromEnd);
             s.Write("d", 1);
         },
         true, "abcd"},
    };
    for (const Case& c : cases) {
        changes = 0;
        Ds().Edit();
        c.use(*Ds().CreateBlobStream(Notes(), c.mode));
        EXPECT_EQ(changes, c.changed ? 1 : 0) << c.what;
        EXPECT_EQ(Ds().Modified(), c.changed) << c.what;
        Ds().Post();
        EXPECT_EQ(ReadAll(Ds(), "NOTES_ZIP"), c.stored) << c.what;
        // Back to "abc" for the next case.
        Ds().Edit();
        WriteAll(Ds(), "NOTES_ZIP", "abc");
        Ds().Post();
    }
}

TEST_F(DiskBlobTest, FreeingAnUnwrittenStreamKeepsTheValueAndDropsTheCachedCopy) {
    const TVRDDiskBlobCache& cache = Ds().Cursor()->DiskTable()->Blobs()->GetCache();
    const int64_t before = cache.Count();
    for (data::TBlobStreamMode mode : {bmRead, bmReadWrite}) {
        if (mode == bmReadWrite) Ds().Edit();
        {
            std::unique_ptr<rtl::TStream> stream = Ds().CreateBlobStream(Notes(), mode);
            EXPECT_EQ(stream->GetSize(), 3);
        }
        EXPECT_EQ(cache.Count(), before);
    }
    EXPECT_FALSE(Ds().Modified());
    Ds().Post();
    EXPECT_EQ(ReadAll(Ds(), "NOTES_ZIP"), "abc");
}

// A dataset keeps its record buffers from one close to the next open. Each
// open must read its own record's values whatever the buffers held before
// (another record's value, a value written and dropped by the close), and
// no cached BLOB copy may outlive the close that let its buffer go: for a
// table dataset and for a prepared query, opened again and again while the
// first dataset keeps the table's storage open.
TEST_F(DiskBlobTest, ReopensReadTheirOwnRecordAndLeaveNoCachedCopy) {
    const std::vector<std::string> values = {"", Noise(70000), "xyz", Noise(300)};
    for (size_t i = 0; i < values.size(); ++i) AddRoom(10 + static_cast<int32_t>(i), values[i]);
    const TVRDDiskBlobCache& cache = Ds().Cursor()->DiskTable()->Blobs()->GetCache();
    const int64_t before = cache.Count();
    auto* table = data::MakeComponent<TestDataSet>(form_.get());
    table->SetDatabaseName("BLOBS");
    table->SetTableName("ROOMS");
    auto* query = data::MakeComponent<TVRDQuery>(form_.get());
    query->SetDatabaseName("BLOBS");
    query->SetSQLText("SELECT ID, NOTES_ZIP, NAME FROM ROOMS WHERE ID = :id");
    query->Prepare();
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < values.size(); ++i) {
            const int32_t id = 10 + static_cast<int32_t>(i);
            SCOPED_TRACE("round " + std::to_string(round) + ", room " + std::to_string(id));
            table->Open();
            ASSERT_TRUE(SeekRoom(*table, id));
            EXPECT_EQ(ReadAll(*table, "NOTES_ZIP"), values[i]);
            if (round == 1) {
                // A value written, never posted: the close drops it.
                table->Edit();
                WriteAll(*table, "NOTES_ZIP", Noise(5000));
                EXPECT_GT(cache.Count(), before);
            } else if (round == 2) {
                table->Edit();
                EXPECT_EQ(ReadAll(*table, "NOTES_ZIP"), values[i]);
            }
            table->Close();
            EXPECT_EQ(cache.Count(), before);

            query->Params()[0].SetAsInteger(id);
            query->Open();
            ASSERT_FALSE(query->Eof());
            EXPECT_EQ(query->Fields(0).AsInteger(), id);
            EXPECT_EQ(query->Fields(1).AsString(), values[i]);
            EXPECT_EQ(query->Fields(2).AsString(), "Quarto " + std::to_string(id));
            query->Close();
            EXPECT_EQ(cache.Count(), before);
        }
    }
    // What the rounds read is what is stored.
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(SeekRoom(Ds(), 10 + static_cast<int32_t>(i)));
        EXPECT_EQ(ReadAll(Ds(), "NOTES_ZIP"), values[i]);
    }
}

// A record buffer of a disk dataset can name a cached copy of a BLOB value
// (a read of the value through the buffer takes one): freeing the buffer
// gives the copy back, whether the dataset keeps the buffer for its next
// open or frees it, so that nothing is left in the cache once the dataset
// closes. Here every buffer of the dataset names one, one more buffer goes
// while the dataset is open, and the dataset opens and closes again and
// again; the values read stay as stored.
TEST_F(DiskBlobTest, FreeingARecordBufferGivesBackTheCachedCopyItNames) {
    AddRoom(2, Noise(300));
    TVRDDiskTableData* disk = Ds().Cursor()->DiskTable();
    const TVRDDiskBlobCache& cache = disk->Blobs()->GetCache();
    const int64_t before = cache.Count();
    auto* table = data::MakeComponent<TestDataSet>(form_.get());
    table->SetDatabaseName("BLOBS");
    table->SetTableName("ROOMS");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int32_t room = 1 + round % 2;
        table->Open();
        ASSERT_TRUE(SeekRoom(*table, room));
        TVRDLocalCursor& cursor = *table->Cursor();
        const int32_t notes = cursor.FieldDefs.IndexOf("NOTES_ZIP");
        ASSERT_GE(notes, 0);
        const auto size = static_cast<size_t>(cursor.RecordDataSize);
        // Each buffer holds the record and names a copy of its value.
        uint8_t* extra = table->AllocRecordBuffer();
        for (uint8_t* buffer : {table->TempBuffer(), table->WorkBuffer(), extra})
            std::memcpy(buffer, table->ActiveBuffer(), size);
        for (uint8_t* buffer : {table->ActiveBuffer(), table->TempBuffer(), table->WorkBuffer(), extra})
            disk->Blobs()->LoadBlobToCache(cursor.Session->SessionId, buffer, notes);
        EXPECT_EQ(cache.Count(), before + 4);
        table->FreeRecordBuffer(extra);
        EXPECT_EQ(extra, nullptr);
        EXPECT_EQ(cache.Count(), before + 3);
        EXPECT_EQ(ReadAll(*table, "NOTES_ZIP"), room == 1 ? "abc" : Noise(300));
        table->Close();
        EXPECT_EQ(cache.Count(), before);
    }
    // The next open's buffers, some of them kept from the last close, name
    // no copy of their own: its reads read the record as stored.
    table->Open();
    ASSERT_TRUE(SeekRoom(*table, 2));
    EXPECT_EQ(ReadAll(*table, "NOTES_ZIP"), Noise(300));
    table->Close();
    EXPECT_EQ(cache.Count(), before);
}

// A read stream holds its own copy of the value, so the record buffer it
// was read through may move on to other records, or go with the dataset's
// close, before the stream is freed: whatever the dataset does in between,
// no cached BLOB copy may be left behind once the dataset closes (one left
// would keep the table's storage from closing), and the values stay as
// stored.
TEST_F(DiskBlobTest, AReadStreamFreedAfterItsRecordMovedOnLeavesNoCachedCopy) {
    AddRoom(2, "xyz");
    AddRoom(3, Noise(300));
    const TVRDDiskBlobCache& cache = Ds().Cursor()->DiskTable()->Blobs()->GetCache();
    const int64_t before = cache.Count();
    using Step = void (*)(TestDataSet&);
    struct Case {
        const char* what;
        Step whileOpen;  // after the stream is opened on room 1
        Step afterFree;  // after the stream is freed
    } cases[] = {
        {"next", [](TestDataSet& t) { t.Next(); }, [](TestDataSet&) {}},
        {"next twice",
         [](TestDataSet& t) {
             t.Next();
             t.Next();
         },
         [](TestDataSet&) {}},
        {"next, then back", [](TestDataSet& t) { t.Next(); },
         [](TestDataSet& t) {
             t.Prior();
             EXPECT_EQ(ReadAll(t, "NOTES_ZIP"), "abc");
         }},
        {"next, then edit and post", [](TestDataSet& t) { t.Next(); },
         [](TestDataSet& t) {
             t.Edit();
             t.FieldByName("NAME").SetAsString("Suite 2");
             t.Post();
         }},
        {"next, then edit and cancel", [](TestDataSet& t) { t.Next(); },
         [](TestDataSet& t) {
             t.Edit();
             WriteAll(t, "NOTES_ZIP", "dropped");
             t.Cancel();
         }},
        {"next, then read the next record's value", [](TestDataSet& t) { t.Next(); },
         [](TestDataSet& t) {
             EXPECT_EQ(ReadAll(t, "NOTES_ZIP"), "xyz");
             t.Next();
         }},
        {"closed before the stream is freed",
         [](TestDataSet& t) {
             t.Next();
             t.Close();
         },
         [](TestDataSet&) {}},
    };
    // Ds keeps the table's storage open while this one opens and closes.
    auto* table = data::MakeComponent<TestDataSet>(form_.get());
    table->SetDatabaseName("BLOBS");
    table->SetTableName("ROOMS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table->Open();
        ASSERT_TRUE(SeekRoom(*table, 1));
        {
            std::unique_ptr<rtl::TStream> stream = table->CreateBlobStream(table->FieldByName("NOTES_ZIP"), bmRead);
            std::string bytes(3, '\0');
            EXPECT_EQ(stream->Read(bytes.data(), 3), 3);
            EXPECT_EQ(bytes, "abc");
            c.whileOpen(*table);
        }
        c.afterFree(*table);
        table->Close();
        EXPECT_EQ(cache.Count(), before);
    }
    const std::vector<std::string> stored = {"abc", "xyz", Noise(300)};
    for (size_t i = 0; i < stored.size(); ++i) {
        ASSERT_TRUE(SeekRoom(Ds(), 1 + static_cast<int32_t>(i)));
        EXPECT_EQ(ReadAll(Ds(), "NOTES_ZIP"), stored[i]);
    }
    EXPECT_EQ(Ds().FieldByName("NAME").AsString(), "Quarto 3");
    ASSERT_TRUE(SeekRoom(Ds(), 2));
    EXPECT_EQ(Ds().FieldByName("NAME").AsString(), "Suite 2");
}

// While editing, the buffer's cached value is the written one, waiting for
// the post: reading it through streams, again and again, neither drops it
// nor leaves a copy of its own.
TEST_F(DiskBlobTest, ReadStreamsDuringAnEditLeaveTheWrittenValueForThePost) {
    const TVRDDiskBlobCache& cache = Ds().Cursor()->DiskTable()->Blobs()->GetCache();
    const int64_t before = cache.Count();
    Ds().Edit();
    WriteAll(Ds(), "NOTES_ZIP", "new");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ReadAll(Ds(), "NOTES_ZIP"), "new") << "read " << i;
    Ds().Post();
    EXPECT_EQ(cache.Count(), before);
    EXPECT_EQ(ReadAll(Ds(), "NOTES_ZIP"), "new");
    EXPECT_EQ(cache.Count(), before);
}

TEST_P(DataSetBlobTest, ValuesRoundTrip) {
    const std::vector<std::string> values = {"", "\x7f", Noise(1 << 20)};
    for (size_t i = 0; i < values.size(); ++i) {
        AddRoom(10 + static_cast<int32_t>(i), values[i]);
    }
    // Read from the stored records, not from what the posts left behind.
    Ds().Close();
    Ds().Open();
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(SeekRoom(Ds(), 10 + static_cast<int32_t>(i)));
        EXPECT_EQ(ReadAll(Ds(), "NOTES_ZIP"), values[i]) << values[i].size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DataSetBlobTest, testing::Values("MEMORY", "disk"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// While editing, a BLOB the shared table's lock keeps closed is refused:
// its writes would be lost, and the edit (here an insert not yet touched)
// stays as it was.
class SharedBlobTest : public BlobFieldsTest {
protected:
    void SetUp() override {
        BlobFieldsTest::SetUp();
        Start("shared");
    }
};

TEST_F(SharedBlobTest, AWriterTheTableLockKeepsOutIsRefusedAndTheInsertStays) {
    test::ChildProcess& h = Helper();
    Ds().Append();
    ASSERT_EQ(h.Call("lclock 4"), "ok 1");
    try {
        Ds().CreateBlobStream(Notes(), bmWrite);
        FAIL() << "no error";
    } catch (const EVRDEngineError& e) {
        EXPECT_EQ(e.ErrorCode, -13);
    }
    EXPECT_EQ(Ds().State(), data::dsInsert);
    ASSERT_EQ(h.Call("lcunlock 4"), "ok 1");
    Ds().FieldByName("ID").SetAsInteger(2);
    Ds().FieldByName("CODE").SetAsInteger(2);
    Ds().FieldByName("NAME").SetAsString("Quarto 2");
    WriteAll(Ds(), "NOTES_ZIP", "xyz");
    Ds().Post();
    ASSERT_TRUE(SeekRoom(Ds(), 2));
    EXPECT_EQ(ReadAll(Ds(), "NOTES_ZIP"), "xyz");
}

// Browsing a shared table, the BLOB comes from the newest version of the
// active record, whichever record the cursor was moved to meanwhile.
TEST_F(SharedBlobTest, AReaderGetsTheBlobOfTheActiveRecordAfterTheCursorMoved) {
    AddRoom(2, "xyz");
    ASSERT_TRUE(SeekRoom(Ds(), 2));
    const TVRDRecordId room2 = Ds().Cursor()->CurrentRecordId;
    ASSERT_TRUE(SeekRoom(Ds(), 1));
    // Another dataset changes room 1 after this one read it.
    auto* other = data::MakeComponent<TestDataSet>(form_.get());
    other->SetDatabaseName("BLOBS");
    other->SetTableName("ROOMS");
    other->Open();
    ASSERT_TRUE(SeekRoom(*other, 1));
    other->Edit();
    WriteAll(*other, "NOTES_ZIP", "novo");
    other->Post();
    // The cursor stands on room 2, as after a search, the dataset on room 1.
    Ds().Cursor()->CurrentRecordId = room2;
    EXPECT_EQ(ReadAll(Ds(), "NOTES_ZIP"), "novo");
}

}  // namespace
}  // namespace vrd
