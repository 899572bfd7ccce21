// The table pages cache: when a multi-user session trusts its cached pages
// (a lock counted on the table it works on, the table's change counter
// known), and the disk page manager's check of a cached page against it,
// with a second page manager on the same file standing in for another
// process.

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/base/exception.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/file_format.h"
#include "engine/storage/file/table_pages_cache.h"
#include "tests/engine/storage/file/storage_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using files::FaultFileSystem;
using test::Backing;
using test::NativeErrorOf;
using test::StorageFiles;

// Table storages are only compared by address here.
struct Tables {
    alignas(8) char bytes[3] = {};
    const TVRDTableData* operator[](int i) const { return reinterpret_cast<const TVRDTableData*>(&bytes[i]); }
};

// The stamp a session would check pages against, or -1 when it trusts none.
int32_t Current(TVRDDiskTablePagesCacheManager& cache, int32_t session) {
    int32_t version = 0;
    return cache.GetCurrentVersion(session, version) ? version : -1;
}

TEST(TablePagesCache, AVersionIsKeptOnlyWhileALockIsCounted) {
    Tables t;
    TVRDDiskTablePagesCacheManager cache;
    const int32_t s = 5;
    EXPECT_EQ(Current(cache, s), -1) << "no current table";

    // A version read without a lock is not kept: another process may change
    // the table the next moment.
    cache.SetVersion(s, t[0], 10);
    EXPECT_FALSE(cache.IsVersionKnown(s, t[0]));

    cache.IncReadLocks(s, t[0]);
    cache.SetVersion(s, t[0], 10);
    cache.SetVersion(s, t[0], 11);
    EXPECT_TRUE(cache.IsVersionKnown(s, t[0]));
    cache.PushTable(s, t[0]);
    const int32_t stamp10 = Current(cache, s);
    EXPECT_NE(stamp10, -1);

    // The first version wins while any lock is held; the last read lock
    // going while a write lock stays keeps it.
    cache.IncWriteLocks(s, t[0]);
    cache.DecReadLocks(s, t[0]);
    EXPECT_TRUE(cache.IsVersionKnown(s, t[0]));
    EXPECT_EQ(Current(cache, s), stamp10);
    // Releasing both forgets it, and nothing is trusted until a lock is
    // taken and the version read again.
    cache.DecWriteLocks(s, t[0]);
    EXPECT_FALSE(cache.IsVersionKnown(s, t[0]));
    EXPECT_EQ(Current(cache, s), -1);
    // A release of a lock never counted does not go below zero.
    cache.DecReadLocks(s, t[0]);
    cache.IncReadLocks(s, t[0]);
    EXPECT_EQ(Current(cache, s), -1) << "version not read yet";

    // The same counter in a later lock period gives the same stamp, so the
    // pages checked before are trusted; a new counter gives a new one.
    cache.SetVersion(s, t[0], 10);
    EXPECT_EQ(Current(cache, s), stamp10);
    cache.DecReadLocks(s, t[0]);
    cache.IncReadLocks(s, t[0]);
    cache.SetVersion(s, t[0], 11);
    const int32_t stamp11 = Current(cache, s);
    EXPECT_NE(stamp11, -1);
    EXPECT_NE(stamp11, stamp10);
}

TEST(TablePagesCache, ATransactionsLocksKeepTheVersionUntilItEnds) {
    Tables t;
    TVRDDiskTablePagesCacheManager cache;
    const int32_t s = 5;
    const int32_t other = 6;
    // The version read under a statement's read lock stays known while the
    // transaction lock taken meanwhile lasts, for as many statements as the
    // transaction runs.
    cache.IncReadLocks(s, t[0]);
    cache.IncTransactionLocks(s, t[0]);
    cache.SetVersion(s, t[0], 10);
    cache.DecReadLocks(s, t[0]);
    cache.IncTransactionLocks(s, t[0]);
    EXPECT_TRUE(cache.IsVersionKnown(s, t[0]));
    cache.IncTransactionLocks(s, t[1]);
    cache.SetVersion(s, t[1], 3);
    cache.IncReadLocks(other, t[0]);
    cache.IncTransactionLocks(other, t[2]);
    cache.SetVersion(other, t[0], 10);
    cache.SetVersion(other, t[2], 4);

    // A release of one of them (an edit that failed) keeps the others.
    cache.DecTransactionLocks(s, t[0]);
    EXPECT_TRUE(cache.IsVersionKnown(s, t[0]));

    // The transaction's end forgets every table's version the session knew
    // only through its transaction locks, and nothing of other sessions
    // nor what a lock still held keeps.
    cache.IncReadLocks(s, t[1]);
    cache.ForgetTransactionLocks(s);
    EXPECT_FALSE(cache.IsVersionKnown(s, t[0]));
    EXPECT_TRUE(cache.IsVersionKnown(s, t[1])) << "its read lock is still held";
    EXPECT_TRUE(cache.IsVersionKnown(other, t[0]));
    EXPECT_TRUE(cache.IsVersionKnown(other, t[2]));
    cache.DecReadLocks(s, t[1]);
    EXPECT_FALSE(cache.IsVersionKnown(s, t[1]));
    // The next statement's lock reads the version again.
    cache.IncReadLocks(s, t[0]);
    EXPECT_FALSE(cache.IsVersionKnown(s, t[0]));
    cache.SetVersion(s, t[0], 12);
    EXPECT_TRUE(cache.IsVersionKnown(s, t[0]));
}

TEST(TablePagesCache, StampsAreApartBetweenTablesAndSessions) {
    Tables t;
    TVRDDiskTablePagesCacheManager cache;
    // Two tables with the same change counter, and one table seen by the
    // internal session -2, session 0 and a connection slot in the thousands.
    std::vector<int32_t> stamps;
    for (const auto& [session, table] : std::vector<std::pair<int32_t, int>>{{0, 0}, {0, 1}, {-2, 0}, {8000, 0}}) {
        cache.IncReadLocks(session, t[table]);
        cache.SetVersion(session, t[table], 3);
        cache.PushTable(session, t[table]);
        stamps.push_back(Current(cache, session));
        cache.PopTable(session, t[table]);
    }
    for (size_t i = 0; i < stamps.size(); ++i)
        for (size_t j = i + 1; j < stamps.size(); ++j) EXPECT_NE(stamps[i], stamps[j]) << i << " " << j;
    EXPECT_EQ(cache.GetSessionCount(), 3);
}

TEST(TablePagesCache, TheLastPushedTableIsCurrentAndPopRemovesOneOccurrence) {
    Tables t;
    TVRDDiskTablePagesCacheManager cache;
    const int32_t s = 1;
    for (int i : {0, 1}) {
        cache.IncReadLocks(s, t[i]);
        cache.SetVersion(s, t[i], 1);
    }
    cache.PushTable(s, t[0]);
    const int32_t first = Current(cache, s);
    cache.PushTable(s, t[1]);
    cache.PushTable(s, t[0]);
    EXPECT_EQ(Current(cache, s), first);
    cache.PopTable(s, t[0]);  // the first occurrence: t[0] stays last
    EXPECT_EQ(Current(cache, s), first);
    cache.PopTable(s, t[0]);
    EXPECT_NE(Current(cache, s), first);
    cache.PopTable(s, t[1]);
    EXPECT_EQ(Current(cache, s), -1);
}

TEST(TablePagesCache, AForgottenTableLeavesNoEntry) {
    Tables t;
    TVRDDiskTablePagesCacheManager cache;
    for (int32_t s : {-2, 4}) {
        cache.IncWriteLocks(s, t[0]);
        cache.SetVersion(s, t[0], 9);
        cache.PushTable(s, t[0]);
        cache.IncReadLocks(s, t[1]);
    }
    cache.ForgetTable(t[0]);
    EXPECT_FALSE(cache.HasTable(t[0]));
    EXPECT_TRUE(cache.HasTable(t[1]));
    // A new storage at the same address starts with no lock and no version.
    EXPECT_FALSE(cache.IsVersionKnown(4, t[0]));
    EXPECT_EQ(Current(cache, 4), -1);
}

// A storage that keeps what it was loaded from while no cursor has it open
// loses its locks and versions but keeps its stamps: pages checked before
// are trusted again once the same counter is read under a new lock.
TEST(TablePagesCache, ForgettingLocksKeepsTheStamps) {
    Tables t;
    TVRDDiskTablePagesCacheManager cache;
    const int32_t s = 4;
    cache.IncReadLocks(s, t[0]);
    cache.IncWriteLocks(s, t[0]);
    cache.SetVersion(s, t[0], 9);
    cache.PushTable(s, t[0]);
    const int32_t stamp9 = Current(cache, s);
    ASSERT_NE(stamp9, -1);
    cache.ForgetLocks(t[0]);
    EXPECT_TRUE(cache.HasTable(t[0]));
    EXPECT_FALSE(cache.IsVersionKnown(s, t[0]));
    EXPECT_EQ(Current(cache, s), -1) << "no longer current, no lock counted";
    cache.PushTable(s, t[0]);
    cache.SetVersion(s, t[0], 9);
    EXPECT_EQ(Current(cache, s), -1) << "a version read without a lock is not kept";

    // The counts start again from zero: one lock taken and released leaves
    // nothing trusted.
    cache.IncReadLocks(s, t[0]);
    cache.SetVersion(s, t[0], 9);
    EXPECT_EQ(Current(cache, s), stamp9);
    cache.DecReadLocks(s, t[0]);
    EXPECT_EQ(Current(cache, s), -1);
    cache.IncReadLocks(s, t[0]);
    cache.SetVersion(s, t[0], 10);
    EXPECT_NE(Current(cache, s), stamp9);
}

// Two page managers on one file: a writer, and a reader in multi-user mode
// whose file reads are counted.
class TablePagesCacheFileTest : public testing::Test {
protected:
    static constexpr int32_t kSession = 3;
    static constexpr int32_t kType = db_format::kTableRecordPage;

    TablePagesCacheFileTest() : files_(Backing::Fault) {
        files_.Create("db", 8, 1024)->CloseDatabaseFile();
        writer_ = files_.Open("db");
        reader_ = files_.Open("db");
        for (int i = 0; i < 3; ++i) {
            TVRDPage* page = writer_->AddPage(kSession, kType);
            page->GetPageData()[0] = uint8_t(10 + i);
            pageNos_.push_back(page->GetPageNo());
            writer_->ReleasePage(page);
        }
        writer_->ApplyChanges(kSession);
    }

    void Write(int32_t pageNo, uint8_t value) {
        TVRDPage* page = writer_->GetPage(kSession, pageNo, true, kType);
        page->GetPageData()[0] = value;
        page->SetModified(true);
        writer_->ReleasePage(page);
        writer_->ApplyChanges(kSession);
    }
    // The reader's validated fetch: the first data byte, and the file reads
    // it took.
    std::pair<int, int64_t> Read(int32_t pageNo) {
        const int64_t before = files_.Fault().Calls(FaultFileSystem::kRead);
        TVRDPage* page = reader_->GetPage(kSession, pageNo, true, kType);
        const int value = page->GetPageData()[0];
        reader_->ReleasePage(page);
        return {value, files_.Fault().Calls(FaultFileSystem::kRead) - before};
    }
    // The reader takes a read lock on the table it works on and reads its
    // change counter.
    void Enter(const TVRDTableData* table, int32_t counter) {
        TVRDDiskTablePagesCacheManager& cache = reader_->TablePagesCache();
        cache.IncReadLocks(kSession, table);
        cache.SetVersion(kSession, table, counter);
        cache.PushTable(kSession, table);
    }
    void Leave(const TVRDTableData* table) {
        reader_->TablePagesCache().PopTable(kSession, table);
        reader_->TablePagesCache().DecReadLocks(kSession, table);
    }

    StorageFiles files_;
    std::unique_ptr<TVRDDiskPageManager> writer_;
    std::unique_ptr<TVRDDiskPageManager> reader_;
    std::vector<int32_t> pageNos_;
    Tables tables_;
};

TEST_F(TablePagesCacheFileTest, WithoutACurrentTableEveryFetchChecksTheFile) {
    ASSERT_TRUE(reader_->IsMultiUser());
    const int32_t p = pageNos_[1];
    EXPECT_EQ(Read(p).first, 11);
    for (uint8_t value : {21, 22}) {
        Write(p, value);
        const auto [seen, reads] = Read(p);
        EXPECT_EQ(seen, value);
        EXPECT_EQ(reads, 2) << "the stored version, then the page";
    }
    EXPECT_EQ(Read(p), std::make_pair(22, int64_t{1})) << "unchanged: the version only";
}

TEST_F(TablePagesCacheFileTest, UnderALockWithAKnownVersionCachedPagesAreTrusted) {
    const int32_t p = pageNos_[0];
    const TVRDTableData* table = tables_[0];
    Enter(table, 7);
    EXPECT_EQ(Read(p), std::make_pair(10, int64_t{1})) << "first fetch: read";
    EXPECT_EQ(Read(p), std::make_pair(10, int64_t{0}));
    // What another process commits is not looked for while the lock lasts
    // (a real writer could not commit under it), nor in a later lock period
    // whose change counter is the same ...
    Write(p, 30);
    EXPECT_EQ(Read(p), std::make_pair(10, int64_t{0}));
    Leave(table);
    Enter(table, 7);
    EXPECT_EQ(Read(p), std::make_pair(10, int64_t{0}));
    Leave(table);
    // ... but a new counter, another table with the same counter, or the lock
    // gone make the page checked again.
    Enter(table, 8);
    EXPECT_EQ(Read(p), std::make_pair(30, int64_t{2}));
    Leave(table);
    Write(p, 31);
    Enter(tables_[1], 8);
    EXPECT_EQ(Read(p), std::make_pair(31, int64_t{2}));
    reader_->TablePagesCache().DecReadLocks(kSession, tables_[1]);
    Write(p, 32);
    EXPECT_EQ(Read(p), std::make_pair(32, int64_t{2})) << "pushed, but no lock counted";
    reader_->TablePagesCache().PopTable(kSession, tables_[1]);
}

TEST_F(TablePagesCacheFileTest, APageAnotherProcessFreedIsNotHandedOut) {
    const int32_t p = pageNos_[2];
    EXPECT_EQ(Read(p).first, 12);
    writer_->RemovePage(kSession, p);
    writer_->ApplyChanges(kSession);
    ASSERT_EQ(reader_->ReadPageVersion(p), db_format::kFreedPageVersion);
    EXPECT_EQ(NativeErrorOf([&] { reader_->GetPage(kSession, p, true, kType); }), 20299);
    EXPECT_EQ(reader_->GetSharedCache().Find(p), nullptr) << "the old bytes left the cache";
    // Used again by the other process: read afresh.
    TVRDPage* page = writer_->AddPage(kSession, kType);
    ASSERT_EQ(page->GetPageNo(), p);
    page->GetPageData()[0] = 44;
    writer_->ReleasePage(page);
    writer_->ApplyChanges(kSession);
    EXPECT_EQ(Read(p).first, 44);
}

TEST_F(TablePagesCacheFileTest, SingleUserTrustsItsCache) {
    reader_->SetMultiUser(false);
    const int32_t p = pageNos_[0];
    EXPECT_EQ(Read(p).first, 10);
    Write(p, 50);
    EXPECT_EQ(Read(p), std::make_pair(10, int64_t{0}));
}

}  // namespace
}  // namespace vrd
