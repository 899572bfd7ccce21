// A multi-user session's cached pages of a disk table: trusted while the
// session holds a lock on the table and its change counter has not moved,
// checked against the file otherwise; counted through the file reads of the
// fault-injecting file system.

#include <gtest/gtest.h>

#include <string>

#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_table.h"
#include "engine/storage/disk/table_lock_manager.h"
#include "engine/storage/disk/table_locks_file.h"
#include "tests/engine/storage/disk/disk_sessions.h"
#include "tests/support/disk_rooms.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

using files::FaultFileSystem;
using test::Backing;
using test::TestCursor;
using test::TestSession;

constexpr int32_t kRows = 300;

class DiskTableCacheTest : public test::DiskSessionsTest {
protected:
    DiskTableCacheTest() : DiskSessionsTest(Backing::Fault) { CreateDatabase(); }

    int64_t Reads() { return files_.Fault().Calls(FaultFileSystem::kRead); }
    static int32_t Walk(TestCursor& cursor) {
        cursor.GotoBegin();
        int32_t rows = 0;
        while (cursor.GetRecord(kNavNext) == kNavFound) ++rows;
        return rows;
    }
    // The rooms table with kRows rows, open for a cursor of the session and
    // read once.
    TestCursor& FilledRooms(TestSession& session) {
        CreateRooms(session);
        TestCursor& cursor = Cursor(session);
        cursor.OpenTable();
        for (int64_t id = 1; id <= kRows; ++id) test::InsertRoom(cursor, test::PlainRoom(id), {3, 1});
        EXPECT_EQ(Walk(cursor), kRows);
        return cursor;
    }
    // The stamp the session's cached pages are checked against now, or -1
    // when it trusts none.
    static int32_t Current(TestSession& session) {
        int32_t version = 0;
        return Storage(session).DiskPageManager()->TablePagesCache().GetCurrentVersion(session.SessionId, version)
                   ? version
                   : -1;
    }
};

TEST_F(DiskTableCacheTest, WhileTheReadLockIsHeldCachedPagesAreNotReread) {
    TestSession& session = Connect(true);
    TestCursor& cursor = FilledRooms(session);

    // Each read takes and leaves the read lock: the stored state is checked
    // (the header's commit state, so that a commit that died is undone
    // before any page of it is read, and the version of the most-updated
    // file's page), the rest of the table's pages are trusted while the
    // change counter stays.
    int64_t before = Reads();
    ASSERT_EQ(Walk(cursor), kRows);
    EXPECT_LE(Reads() - before, 2 * (kRows + 1)) << "two file reads per read of the table";
    EXPECT_EQ(Current(session), -1) << "no table stays current after a read";

    // Under a lock held across the reads, the stored state is checked once.
    ASSERT_TRUE(cursor.LockTable(kTableLockRead));
    before = Reads();
    ASSERT_EQ(Walk(cursor), kRows);
    EXPECT_LE(Reads() - before, 2);
    before = Reads();
    ASSERT_EQ(Walk(cursor), kRows);
    EXPECT_EQ(Reads() - before, 0);
    EXPECT_EQ(Current(session), -1) << "the table is current only while a read runs";
    cursor.UnlockTable(kTableLockRead);

    // A change made meanwhile (here by this session) moves the counter:
    // the next reads check the pages again and see it.
    ASSERT_TRUE(test::LocateRoom(cursor, 17));
    cursor.EditRecord();
    cursor.SetInt(test::kRoomGroup, 99);
    test::PostLocked(cursor, {3, 1});
    ASSERT_TRUE(test::LocateRoom(cursor, 17));
    EXPECT_EQ(cursor.GetInt(test::kRoomGroup), 99);
}

// A filtered cursor's count builds its bitmap, a walk of the whole table,
// under one read lock: the stored state is checked, the pages are trusted.
TEST_F(DiskTableCacheTest, AFilteredCountChecksTheStoredStateNotEachPage) {
    TestSession& session = Connect(true);
    TestCursor& cursor = FilledRooms(session);
    test::TestExpression any([](const uint8_t*) { return true; });
    cursor.SetFilterExpression(&any);
    const int64_t before = Reads();
    EXPECT_EQ(cursor.TableData->GetRecordCount(&cursor), kRows);
    EXPECT_LE(Reads() - before, 2) << "the stored state, and no page again";
    EXPECT_EQ(Current(session), -1) << "no table stays current after the count";
    cursor.SetFilterExpression(nullptr);
}

TEST_F(DiskTableCacheTest, AFreedTableStorageLeavesNoCacheEntry) {
    TestSession& session = Connect(true);
    CreateRooms(session);
    TestCursor& cursor = Cursor(session);
    cursor.OpenTable();
    test::InsertRoom(cursor, test::PlainRoom(1), {3, 1});
    ASSERT_TRUE(test::LocateRoom(cursor, 1));
    const TVRDTableData* storage = cursor.TableData;
    TVRDDiskTablePagesCacheManager& cache = Storage(session).DiskPageManager()->TablePagesCache();
    ASSERT_TRUE(cache.HasTable(storage));
    cursor.CloseTable();
    EXPECT_EQ(Current(session), -1) << "no page is trusted while no lock is held";
    // Closed by the last cursor, the storage stays loaded; an exclusive
    // open ends with it freed, and nothing of it is left in the cache.
    TestCursor& exclusive = Cursor(session);
    exclusive.ExclusiveRequest = true;
    exclusive.OpenTable();
    exclusive.CloseTable();
    ASSERT_EQ(Storage(session).GetTableDataCount(), 0);
    EXPECT_FALSE(cache.HasTable(storage));
}

// A table closed by its last cursor stays loaded: its next open trusts the
// pages that earlier lock periods checked, once the change counter read
// under the new lock is the one they were checked with. A change by another
// session while no cursor had the table open moves the counter, and the
// pages are checked again.
TEST_F(DiskTableCacheTest, PagesCheckedBeforeTheTableWasClosedAreTrustedWhileItIsUnchanged) {
    TestSession& session = Connect(true);
    TestCursor& cursor = FilledRooms(session);
    const TVRDDiskTableData* storage = cursor.DiskTable();
    cursor.CloseTable();
    ASSERT_TRUE(storage->IsDormant());

    // The open reads the table-list entry, the metadata and the stored
    // state; the table's own files are not opened again.
    int64_t before = Reads();
    cursor.OpenTable();
    EXPECT_LE(Reads() - before, 3);
    ASSERT_TRUE(cursor.LockTable(kTableLockRead));
    before = Reads();
    ASSERT_EQ(Walk(cursor), kRows);
    EXPECT_LE(Reads() - before, 2) << "the commit state and the change counter, and no page again";
    cursor.UnlockTable(kTableLockRead);
    // The same without a lock held across the reads: each read checks the
    // commit state and the counter, and no page.
    before = Reads();
    ASSERT_EQ(Walk(cursor), kRows);
    EXPECT_LE(Reads() - before, 2 * (kRows + 1));
    cursor.CloseTable();

    TestSession& other = Connect(true);
    TestCursor& changer = Cursor(other);
    changer.OpenTable();
    ASSERT_TRUE(test::LocateRoom(changer, 17));
    changer.EditRecord();
    changer.SetInt(test::kRoomGroup, 99);
    test::PostLocked(changer, {3, 1});
    changer.CloseTable();
    ASSERT_TRUE(storage->IsDormant());

    cursor.OpenTable();
    ASSERT_TRUE(cursor.LockTable(kTableLockRead));
    before = Reads();
    ASSERT_EQ(Walk(cursor), kRows);
    EXPECT_GT(Reads() - before, 2) << "the counter moved: the pages are checked again";
    ASSERT_TRUE(test::LocateRoom(cursor, 17));
    EXPECT_EQ(cursor.GetInt(test::kRoomGroup), 99);
    cursor.UnlockTable(kTableLockRead);
    cursor.CloseTable();
}


// Under a lock held across its reads a session takes no second lock and
// trusts the stored state it read, but the state in memory is shared by
// the process's sessions: once another session (or a change of its own)
// put its state there, the session's next read has its own view again.
TEST_F(DiskTableCacheTest, UnderAHeldLockEachSessionReadsItsOwnStoredState) {
    struct Case {
        const char* name;
        bool otherSession;  // the change is made by another session, else by the reader
        bool inTransaction;
        bool rolledBack;
    };
    const Case cases[] = {
        {"another session's insert in its transaction", true, true, true},
        {"another session's insert, committed after the reader let go", true, true, false},
        {"the reader's own insert", false, false, false},
        {"the reader's own insert, rolled back", false, true, true},
    };
    TestSession& reader = Connect(true);
    TestSession& other = Connect(true);
    int32_t tableNo = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string table = "ROOMS" + std::to_string(++tableNo);
        CreateRooms(reader, table);
        TestCursor& cursor = Cursor(reader, table);
        cursor.OpenTable();
        for (int64_t id = 1; id <= kRows; ++id) test::InsertRoom(cursor, test::PlainRoom(id), {3, 1});
        TestCursor& changer = Cursor(other, table);
        changer.OpenTable();
        TestSession& writer = c.otherSession ? other : reader;
        TestCursor& writing = c.otherSession ? changer : cursor;
        const auto Count = [](TestCursor& on) { return Table(on).GetStoredRecordCount(&on); };

        ASSERT_TRUE(cursor.LockTable(kTableLockRead));
        ASSERT_EQ(Walk(cursor), kRows);
        if (c.inTransaction) writer.StartTransaction();
        test::InsertRoom(writing, test::PlainRoom(kRows + 1), {3, 1});
        const int64_t seen = c.otherSession ? kRows : kRows + 1;
        EXPECT_EQ(Count(writing), kRows + 1) << "the writer sees its change";
        EXPECT_EQ(Count(cursor), seen);
        EXPECT_EQ(Walk(cursor), seen);
        if (c.otherSession) {
            EXPECT_EQ(Count(changer), kRows + 1);
            EXPECT_EQ(Walk(cursor), kRows) << "read again after the other session's own read";
        }
        if (c.rolledBack) {
            writer.Rollback();
            EXPECT_EQ(Count(cursor), kRows);
            EXPECT_EQ(Walk(cursor), kRows);
            cursor.UnlockTable(kTableLockRead);
        } else if (c.otherSession) {
            cursor.UnlockTable(kTableLockRead);
            writer.Commit(false);
            ASSERT_TRUE(cursor.LockTable(kTableLockRead));
            EXPECT_EQ(Walk(cursor), kRows + 1) << "the commit is seen once the lock is taken again";
            cursor.UnlockTable(kTableLockRead);
        } else {
            EXPECT_EQ(Walk(cursor), kRows + 1);
            cursor.UnlockTable(kTableLockRead);
        }
        EXPECT_EQ(Walk(cursor), c.rolledBack ? kRows : kRows + 1);
    }
}


// An index build reads every record under one read lock: the stored state
// is read once for the build, not once per record, and the lock goes with
// the build.
TEST_F(DiskTableCacheTest, AnIndexBuildReadsUnderOneReadLock) {
    TestSession& session = Connect(true);
    TestCursor& cursor = FilledRooms(session);
    const TVRDTableLockList& locks = Storage(session).TableLockManager()->ListOf(session.SessionId);
    const size_t held = locks.Entries().size();

    TVRDIndexDef byName;
    byName.SetName("INAME");
    byName.SetColumns({"NAME"}, {""}, {""});
    const int64_t before = Reads();
    cursor.AddIndex(byName);
    EXPECT_LT(Reads() - before, kRows / 10) << "not a read of the stored state per record";
    EXPECT_EQ(locks.Entries().size(), held);
    EXPECT_EQ(Current(session), -1) << "no lock is left to trust the pages by";
    cursor.ReloadIndexDefs();
    ASSERT_NE(cursor.IndexDefs.FindIndexDef("INAME"), nullptr);
    EXPECT_EQ(Walk(cursor), kRows);
}

}  // namespace
}  // namespace vrd
