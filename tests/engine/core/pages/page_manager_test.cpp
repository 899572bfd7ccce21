#include "engine/core/pages/page_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "tests/support/engine_error.h"
#include "tests/support/test_page_store.h"

namespace vrd {
namespace {

using test::TestPageStore;

using test::NativeErrorOf;

// A committed page holding the byte value at the start of its data.
int32_t CommittedPage(TestPageStore& store, int32_t sessionId, uint8_t value) {
    TVRDPage* page = store.AddPage(sessionId, 12);
    page->GetPageData()[0] = value;
    const int32_t pageNo = page->GetPageNo();
    store.ReleasePage(page);
    store.ApplyChanges(sessionId);
    return pageNo;
}

uint8_t ByteSeenBy(TestPageStore& store, int32_t sessionId, int32_t pageNo) {
    TVRDPage* page = store.GetPage(sessionId, pageNo, true, 255);
    const uint8_t value = page->GetPageData()[0];
    store.ReleasePage(page);
    return value;
}

void Modify(TestPageStore& store, int32_t sessionId, int32_t pageNo, uint8_t value) {
    TVRDPage* page = store.GetPage(sessionId, pageNo, true, 255);
    page->GetPageData()[0] = value;
    page->SetModified(true);
    store.ReleasePage(page);
}

TEST(PageManager, CacheLimitFollowsAvailableMemory) {
    struct Case {
        int64_t memory;
        int32_t limit;
    } cases[] = {{32LL << 20, 512}, {100LL << 20, 1000}, {1LL << 40, 1000}, {65535, 0}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(TVRDPageManager::ComputeCacheLimit(c.memory), c.limit) << c.memory;
}

TEST(PageManager, ModifiedPageIsInvisibleToOtherSessionsUntilCommit) {
    TestPageStore store;
    const int32_t pageNo = CommittedPage(store, 1, 10);
    Modify(store, 1, pageNo, 20);
    EXPECT_EQ(ByteSeenBy(store, 1, pageNo), 20);
    EXPECT_EQ(ByteSeenBy(store, 2, pageNo), 10);
    store.ApplyChanges(1);
    EXPECT_EQ(ByteSeenBy(store, 2, pageNo), 20);
    EXPECT_EQ(store.Stored(pageNo)[0], 20);
    // The commit left one copy of the page in the cache, not two.
    EXPECT_EQ(store.GetSharedCache().Count(), 1);
}

TEST(PageManager, CopyHeldDuringAnotherSessionsCommitGoesStale) {
    TestPageStore store;
    const int32_t pageNo = CommittedPage(store, 1, 10);
    Modify(store, 1, pageNo, 20);
    TVRDPage* held = store.GetPage(2, pageNo, true, 255);
    EXPECT_EQ(held->GetPageData()[0], 10);
    store.ApplyChanges(1);
    EXPECT_TRUE(held->IsStale());
    EXPECT_EQ(store.GetSharedCache().Find(pageNo)->GetPageData()[0], 20);
    store.ReleasePage(held);  // the stale copy is dropped here
    EXPECT_EQ(ByteSeenBy(store, 2, pageNo), 20);
    EXPECT_EQ(store.GetSharedCache().Count(), 1);
}

TEST(PageManager, ChangesToAStaleCopyAreRefusedOnRelease) {
    TestPageStore store;
    const int32_t pageNo = CommittedPage(store, 1, 10);
    Modify(store, 1, pageNo, 20);
    TVRDPage* held = store.GetPage(2, pageNo, true, 255);
    store.ApplyChanges(1);
    held->GetPageData()[0] = 30;
    held->SetModified(true);
    EXPECT_EQ(NativeErrorOf([&] { store.ReleasePage(held); }), 20703);
    store.ApplyChanges(2);
    EXPECT_EQ(ByteSeenBy(store, 3, pageNo), 20);
}

TEST(PageManager, PageInUseBelongsToOneSession) {
    TestPageStore store;
    const int32_t pageNo = CommittedPage(store, 1, 10);
    TVRDPage* first = store.GetPage(1, pageNo, true, 255);
    TVRDPage* second = store.GetPage(1, pageNo, true, 255);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetUseCount(), 2);
    EXPECT_EQ(NativeErrorOf([&] { store.GetPage(2, pageNo, true, 255); }), 20090);
    store.ReleasePage(first);
    EXPECT_EQ(NativeErrorOf([&] { store.GetPage(2, pageNo, true, 255); }), 20090);
    store.ReleasePage(second);
    EXPECT_EQ(ByteSeenBy(store, 2, pageNo), 10);
    EXPECT_EQ(NativeErrorOf([&] { store.GetPage(-1, pageNo, true, 255); }), 20186);
}

TEST(PageManager, ReleaseWithoutATakeRaises) {
    TestPageStore store;
    const int32_t pageNo = CommittedPage(store, 1, 10);
    TVRDPage* page = store.GetPage(1, pageNo, true, 255);
    store.ReleasePage(page);
    EXPECT_EQ(NativeErrorOf([&] { store.ReleasePage(page); }), 20701);
    EXPECT_EQ(page->GetUseCount(), 0);
}

TEST(PageManager, CommitWithAPageStillHeldIsRefused) {
    TestPageStore store;
    const int32_t pageNo = CommittedPage(store, 1, 10);
    // Held clean: it sits in the shared cache.
    TVRDPage* page = store.GetPage(1, pageNo, true, 255);
    EXPECT_EQ(NativeErrorOf([&] { store.ApplyChanges(1); }), 20152);
    store.ReleasePage(page);
    // Held after a change: it sits in the session's list.
    Modify(store, 1, pageNo, 20);
    page = store.GetPage(1, pageNo, true, 255);
    EXPECT_EQ(NativeErrorOf([&] { store.ApplyChanges(1); }), 20086);
    EXPECT_EQ(NativeErrorOf([&] { store.CancelChanges(1); }), 20088);
    store.ReleasePage(page);
    store.ApplyChanges(1);
    EXPECT_EQ(store.Stored(pageNo)[0], 20);
}

TEST(PageManager, RemovedPageStillHeldIsNotFreed) {
    TestPageStore store;
    TVRDPage* page = store.AddPage(1, 12);
    const int32_t pageNo = page->GetPageNo();
    store.RemovePage(1, pageNo);
    EXPECT_EQ(NativeErrorOf([&] { store.ApplyChanges(1); }), 20702);
    EXPECT_TRUE(store.IsAllocated(pageNo));
    store.ReleasePage(page);
    store.ApplyChanges(1);
    EXPECT_FALSE(store.IsAllocated(pageNo));
    EXPECT_EQ(store.GetSharedCache().Find(pageNo), nullptr);
}

TEST(PageManager, RollbackFreesAddedPagesAndKeepsRemovedOnes) {
    TestPageStore store;
    const int32_t kept = CommittedPage(store, 1, 10);
    Modify(store, 1, kept, 99);
    store.RemovePage(1, kept);
    TVRDPage* added = store.AddPage(1, 12);
    const int32_t addedNo = added->GetPageNo();
    store.ReleasePage(added);
    store.CancelChanges(1);
    EXPECT_FALSE(store.IsAllocated(addedNo));
    EXPECT_TRUE(store.IsAllocated(kept));
    EXPECT_EQ(ByteSeenBy(store, 1, kept), 10);
    EXPECT_TRUE(store.GetAddedPageNos(1).empty());
    EXPECT_TRUE(store.GetRemovedPageNos(1).empty());
    EXPECT_EQ(store.FindModifiedList(1)->Count(), 0);

    // The same removal committed frees the number.
    store.RemovePage(1, kept);
    store.ApplyChanges(1);
    EXPECT_FALSE(store.IsAllocated(kept));
}

// A session's added pages beyond the early-write limit reach the store
// before the commit, least recently released first, and come back from it
// when the session asks again; committed pages it changed wait for the
// commit. A rollback frees the numbers and drops the copies read back.
TEST(PageManager, AddedPagesOverTheLimitAreWrittenEarly) {
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "rolled back");
        TestPageStore store;
        const int32_t committed = CommittedPage(store, 1, 10);
        store.SetEarlyWriteLimit(2);
        Modify(store, 1, committed, 11);  // changed first: the oldest of all
        std::vector<int32_t> added;
        for (uint8_t value = 1; value <= 5; ++value) {
            TVRDPage* page = store.AddPage(1, 12);
            page->GetPageData()[0] = value;
            added.push_back(page->GetPageNo());
            store.ReleasePage(page);
        }
        // Four of the six changed pages went: the four oldest added ones.
        EXPECT_EQ(store.GetEarlyWriteCount(), 4);
        EXPECT_EQ(store.FindModifiedList(1)->Count(), 2);
        EXPECT_EQ(store.Stored(committed)[0], 10) << "committed content waits for the commit";
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(store.Stored(added[i])[0], i + 1);
        EXPECT_EQ(store.Stored(added[4])[0], 0);

        // Read back from the store, and changed again.
        EXPECT_EQ(ByteSeenBy(store, 1, added[0]), 1);
        Modify(store, 1, added[1], 22);
        EXPECT_EQ(ByteSeenBy(store, 1, added[1]), 22);
        EXPECT_EQ(ByteSeenBy(store, 1, committed), 11);

        if (commit) {
            store.ApplyChanges(1);
            const std::vector<uint8_t> expected = {1, 22, 3, 4, 5};
            for (size_t i = 0; i < added.size(); ++i) {
                EXPECT_EQ(store.Stored(added[i])[0], expected[i]);
                EXPECT_EQ(ByteSeenBy(store, 2, added[i]), expected[i]);
            }
            EXPECT_EQ(store.Stored(committed)[0], 11);
        } else {
            store.CancelChanges(1);
            for (int32_t pageNo : added) {
                EXPECT_FALSE(store.IsAllocated(pageNo));
                EXPECT_EQ(store.GetSharedCache().Find(pageNo), nullptr) << "a copy read back stays cached";
            }
            EXPECT_EQ(ByteSeenBy(store, 1, committed), 10);
        }
        EXPECT_TRUE(store.GetAddedPageNos(1).empty());
        if (!commit) continue;
        // Committed now: the next transaction's changes to them wait for
        // its commit.
        const int64_t before = store.GetEarlyWriteCount();
        for (int i = 0; i < 4; ++i) Modify(store, 1, added[i], 50);
        EXPECT_EQ(store.GetEarlyWriteCount(), before);
        EXPECT_EQ(store.Stored(added[0])[0], 1);
        store.CancelChanges(1);
    }
}

// With a limit of 16 pages go two at a time, the least recently released
// first, each pair in page-number order.
TEST(PageManager, EarlyWritesGoInBatchesInPageOrder) {
    TestPageStore store;
    store.SetEarlyWriteLimit(16);
    TVRDPage* low = store.AddPage(1, 12);
    TVRDPage* high = store.AddPage(1, 12);
    const std::vector<int32_t> first = {low->GetPageNo(), high->GetPageNo()};
    ASSERT_LT(first[0], first[1]);
    store.ReleasePage(high);  // the oldest of all
    store.ReleasePage(low);
    std::vector<int32_t> later;
    for (int i = 0; i < 17; ++i) {
        TVRDPage* page = store.AddPage(1, 12);
        later.push_back(page->GetPageNo());
        store.ReleasePage(page);
        // The seventeenth changed page tips it: two go, down to fifteen.
        if (i == 14) {
            EXPECT_EQ(store.Written, first);
            EXPECT_EQ(store.FindModifiedList(1)->Count(), 15);
        }
    }
    EXPECT_EQ(store.Written, (std::vector<int32_t>{first[0], first[1], later[0], later[1]}));
    store.CancelChanges(1);
}

// Pages written early fill the cache only up to the room a commit's worth
// of pages needs: the commit's pages, the last ones used, find it.
TEST(PageManager, PagesWrittenEarlyLeaveTheCacheRoomForTheCommit) {
    TestPageStore store;
    store.SetCacheLimit(10);
    store.SetEarlyWriteLimit(4);
    std::vector<int32_t> added;
    for (int i = 0; i < 20; ++i) {
        TVRDPage* page = store.AddPage(1, 12);
        added.push_back(page->GetPageNo());
        store.ReleasePage(page);
    }
    EXPECT_EQ(store.GetEarlyWriteCount(), 16);
    EXPECT_EQ(store.GetSharedCache().Count(), 6);
    store.ApplyChanges(1);
    EXPECT_EQ(store.GetSharedCache().Count(), 10);
    for (size_t i = 16; i < 20; ++i) EXPECT_NE(store.GetSharedCache().Find(added[i]), nullptr) << i;
}

// An early write that fails costs the release nothing: the page stays in
// the session's list, early writes stop until the transaction ends, and
// the commit writes everything.
TEST(PageManager, FailedEarlyWriteLeavesThePageToTheCommit) {
    TestPageStore store;
    store.SetEarlyWriteLimit(1);
    store.FailWrites(true);
    std::vector<int32_t> added;
    for (uint8_t value = 1; value <= 4; ++value) {
        TVRDPage* page = store.AddPage(1, 12);
        page->GetPageData()[0] = value;
        added.push_back(page->GetPageNo());
        // The second release asks for the first page's write, which fails.
        EXPECT_EQ(NativeErrorOf([&] { store.ReleasePage(page); }), 0);
        if (value == 2) store.FailWrites(false);
    }
    EXPECT_EQ(store.GetEarlyWriteCount(), 0);
    EXPECT_EQ(store.FindModifiedList(1)->Count(), 4);
    store.ApplyChanges(1);
    for (size_t i = 0; i < added.size(); ++i) EXPECT_EQ(store.Stored(added[i])[0], i + 1);

    // The next transaction writes early again.
    TVRDPage* page = store.AddPage(1, 12);
    store.ReleasePage(page);
    page = store.AddPage(1, 12);
    store.ReleasePage(page);
    EXPECT_EQ(store.GetEarlyWriteCount(), 1);
    store.ApplyChanges(1);
}

TEST(PageManager, FailedReadLeavesNothingInTheCache) {
    TestPageStore store;
    const int32_t pageNo = CommittedPage(store, 1, 10);
    store.SetCacheLimit(0);  // the commit's copy does not stay cached
    Modify(store, 1, pageNo, 11);
    store.ApplyChanges(1);
    ASSERT_EQ(store.GetSharedCache().Count(), 0);
    store.SetCacheLimit(10);
    store.FailReadsOf(pageNo);
    EXPECT_EQ(NativeErrorOf([&] { store.GetPage(1, pageNo, true, 255); }), 20299);
    EXPECT_EQ(store.GetSharedCache().Count(), 0);
    store.StopFailingReads();
    const int64_t reads = store.ReadCount;
    EXPECT_EQ(ByteSeenBy(store, 1, pageNo), 11);
    EXPECT_EQ(store.ReadCount, reads + 1);
    EXPECT_EQ(ByteSeenBy(store, 1, pageNo), 11);
    EXPECT_EQ(store.ReadCount, reads + 1);  // now served from the cache
}

// Pages read ahead are cached as GetPage would cache them: whole, of the
// type asked for, never over the session's own changes; the rest is left to
// its own GetPage, which reads and reports it as before.
TEST(PageManager, ReadAheadCachesOnlyWhatGetPageWouldCache) {
    TestPageStore store(1024, 40);
    std::vector<int32_t> pageNos;
    for (uint8_t value = 1; value <= 6; ++value) pageNos.push_back(CommittedPage(store, 1, value));
    TVRDPage* other = store.AddPage(1, 11);
    const int32_t otherType = other->GetPageNo();
    store.ReleasePage(other);
    store.ApplyChanges(1);
    pageNos.push_back(otherType);
    store.SetCacheLimit(0);  // empties the cache at the next release
    TVRDPage* page = store.GetPage(1, pageNos[0], true, 12);
    store.ReleasePage(page);
    ASSERT_EQ(store.GetSharedCache().Count(), 0);
    store.SetCacheLimit(40);

    Modify(store, 1, pageNos[1], 99);
    store.FailReadsOf(pageNos[2]);
    std::vector<int32_t> asked = pageNos;
    asked.push_back(pageNos[3]);  // named twice, read once
    const int64_t reads = store.ReadCount;
    store.ReadAhead(1, asked, 12, true);
    // Six pages read: not the one the session changed.
    EXPECT_EQ(store.ReadCount, reads + 6);
    EXPECT_EQ(store.GetSharedCache().Count(), 4);
    EXPECT_EQ(store.GetSharedCache().Find(pageNos[2]), nullptr) << "a failed read is not cached";
    EXPECT_EQ(store.GetSharedCache().Find(otherType), nullptr) << "a page of another type is not cached";

    EXPECT_EQ(ByteSeenBy(store, 1, pageNos[1]), 99) << "the session's change stands";
    EXPECT_EQ(ByteSeenBy(store, 2, pageNos[1]), 2);
    for (const size_t i : std::vector<size_t>{0, 3, 4, 5}) EXPECT_EQ(ByteSeenBy(store, 1, pageNos[i]), i + 1);
    EXPECT_EQ(store.ReadCount, reads + 7) << "only session 2's read of the changed page was not ahead";
    EXPECT_EQ(NativeErrorOf([&] { store.GetPage(1, pageNos[2], true, 12); }), 20299);
    EXPECT_EQ(NativeErrorOf([&] { store.GetPage(1, otherType, true, 12); }), 20153);
    store.CancelChanges(1);

    // At most a quarter of the cache limit at once, the lowest numbers first.
    store.SetCacheLimit(0);
    page = store.GetPage(1, pageNos[0], true, 12);
    store.ReleasePage(page);
    store.SetCacheLimit(8);
    store.StopFailingReads();
    store.ReadAhead(1, pageNos, 12, true);
    EXPECT_EQ(store.GetSharedCache().Count(), 2);
    EXPECT_NE(store.GetSharedCache().Find(pageNos[0]), nullptr);
    EXPECT_NE(store.GetSharedCache().Find(pageNos[1]), nullptr);
}

// A multi-user store whose pages count as checked for a session while the
// stamp they were checked under is the current one.
class StampedStore : public TestPageStore {
public:
    StampedStore() : TestPageStore(1024, 40) { SetMultiUser(true); }
    bool IsPageVersionValid(int32_t sessionId, TVRDPage* page) override {
        int32_t checked = 0;
        return page->GetSessionVersion(sessionId, checked) && checked == kStamp;
    }
    void SetPageVersionValid(int32_t sessionId, TVRDPage* page) override { page->SetSessionVersion(sessionId, kStamp); }
    int32_t ReadStoredPageVersion(int32_t pageNo) override {
        int32_t version;
        std::memcpy(&version, Stored(pageNo).data() + page_header::kVersionOffset, sizeof version);
        return version;
    }
    static constexpr int32_t kStamp = 7;
};

// Pages read ahead for the table the session works in count as checked, as
// GetPage's own reads do; pages read ahead that may be another table's are
// checked against storage when first asked for, so another process's
// commit in between is seen.
TEST(PageManager, PagesReadAheadOfUnknownTablesAreCheckedBeforeUse) {
    for (const bool ofCurrentTable : {true, false}) {
        SCOPED_TRACE(ofCurrentTable ? "current table" : "unknown table");
        StampedStore store;
        const int32_t pageNo = CommittedPage(store, 1, 10);
        store.SetCacheLimit(0);
        TVRDPage* page = store.GetPage(1, pageNo, false, 12);
        store.ReleasePage(page);
        store.SetCacheLimit(40);
        const int32_t asked[] = {pageNo};
        store.ReadAhead(1, asked, 12, ofCurrentTable);
        ASSERT_NE(store.GetSharedCache().Find(pageNo), nullptr);

        std::vector<uint8_t> image = store.Stored(pageNo);
        int32_t version;
        std::memcpy(&version, image.data() + page_header::kVersionOffset, sizeof version);
        ++version;
        std::memcpy(image.data() + page_header::kVersionOffset, &version, sizeof version);
        image[40] = 20;
        store.Overwrite(pageNo, image);
        // Under the current table's stamp the copy counts as checked (the
        // table's stamp would have moved with such a commit); otherwise the
        // stored version shows the change.
        EXPECT_EQ(ByteSeenBy(store, 1, pageNo), ofCurrentTable ? 10 : 20);
    }
}

// A walk over a table as a disk table walks it: a run of its pages read
// ahead, then each page taken and released in order.
void Walk(TestPageStore& store, int32_t sessionId, const std::vector<int32_t>& pageNos, size_t run) {
    for (size_t i = 0; i < pageNos.size(); i += run) {
        const std::span<const int32_t> ahead(pageNos.data() + i, std::min(run, pageNos.size() - i));
        store.ReadAhead(sessionId, ahead, 12, true);
        for (const int32_t pageNo : ahead) store.ReleasePage(store.GetPage(sessionId, pageNo, true, 12));
        ASSERT_LE(store.GetSharedCache().Count(), store.GetCacheLimit());
    }
}

// Pages read from storage by getting each of them once.
int64_t ReadsToGet(TestPageStore& store, int32_t sessionId, const std::vector<int32_t>& pageNos) {
    const int64_t before = store.ReadCount;
    for (const int32_t pageNo : pageNos) store.ReleasePage(store.GetPage(sessionId, pageNo, true, 12));
    return store.ReadCount - before;
}

// A table walked again and again that is larger than the cache keeps its
// first pages, up to the share of the pages read ahead, cached: each walk
// after the first reads only the rest, the same number each time. The pages
// of other tables used between the walks stay cached through them. And the
// share pins nothing: pages read ahead that nothing uses again age out as
// any page does.
TEST(PageManager, RepeatedWalksOverALargeTableKeepPartOfItAndTheOtherPagesCached) {
    constexpr int32_t kLimit = 40;
    constexpr size_t kRun = 8;
    for (const size_t tableSize : {size_t{60}, size_t{100}, size_t{400}}) {
        SCOPED_TRACE(tableSize);
        TestPageStore store(1024, 40);
        std::vector<int32_t> table, others, later;
        for (size_t i = 0; i < tableSize; ++i) table.push_back(CommittedPage(store, 1, 1));
        for (int i = 0; i < 6; ++i) others.push_back(CommittedPage(store, 1, 2));
        for (int i = 0; i < 2 * kLimit; ++i) later.push_back(CommittedPage(store, 1, 3));
        store.SetCacheLimit(0);  // empties the cache at the next release
        ReadsToGet(store, 1, {table[0]});
        ASSERT_EQ(store.GetSharedCache().Count(), 0);
        store.SetCacheLimit(kLimit);
        const int32_t share = store.ReadAheadShare();
        ASSERT_LT(share, kLimit);

        ASSERT_EQ(ReadsToGet(store, 1, others), 6);
        int64_t reads = 0;
        for (int walk = 0; walk < 4; ++walk) {
            const int64_t before = store.ReadCount;
            Walk(store, 1, table, kRun);
            const int64_t walkReads = store.ReadCount - before;
            if (walk == 0) {
                EXPECT_EQ(walkReads, static_cast<int64_t>(tableSize));
            } else {
                // At least the share less two runs stays for the next walk.
                EXPECT_LE(walkReads, static_cast<int64_t>(tableSize) - share + 2 * static_cast<int64_t>(kRun)) << walk;
                if (walk > 1) {
                    EXPECT_EQ(walkReads, reads) << walk;
                }
            }
            reads = walkReads;
            EXPECT_EQ(ReadsToGet(store, 1, others), 0) << "walk " << walk << " pushed out the other pages";
        }
        // Other pages used once each, more than the cache holds: the walk's
        // pages go as any unused page would.
        ReadsToGet(store, 1, later);
        for (const int32_t pageNo : table) EXPECT_EQ(store.GetSharedCache().Find(pageNo), nullptr) << pageNo;
        EXPECT_EQ(store.GetSharedCache().ReadAheadCount(), 0);
    }
}

// The outer side of a join walked page by page through its records, each
// step followed by a lookup into another table: the looked-up pages fit the
// cache, the two together do not. Pages the walk marks as passed go first,
// so from the second walk on the lookups read nothing and the walk reads
// only its own pages; without the marks (plain least recently used) each
// walk pushes the lookups' pages out.
TEST(PageManager, PagesAWalkHasPassedGoBeforeThePagesItsLookupsNeed) {
    constexpr int32_t kLimit = 40;
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked);
        TestPageStore store(1024, 40);
        std::vector<int32_t> walked, looked;
        for (int i = 0; i < 30; ++i) walked.push_back(CommittedPage(store, 1, 1));
        for (int i = 0; i < 30; ++i) looked.push_back(CommittedPage(store, 1, 2));
        store.SetCacheLimit(0);  // empties the cache at the next release
        ReadsToGet(store, 1, {walked[0]});
        ASSERT_EQ(store.GetSharedCache().Count(), 0);
        store.SetCacheLimit(kLimit);
        for (int round = 0; round < 3; ++round) {
            const int64_t before = store.ReadCount;
            int64_t lookupReads = 0;
            for (size_t i = 0; i < walked.size(); ++i) {
                // Each step leaves the page before, then reads its own.
                if (marked && i > 0) store.MarkPassed(walked[i - 1]);
                store.ReleasePage(store.GetPage(1, walked[i], true, 12));
                lookupReads += ReadsToGet(store, 1, {looked[i]});
            }
            if (round == 0) continue;
            if (marked) {
                EXPECT_EQ(lookupReads, 0) << round;
                // The room the lookups leave keeps the walk's last pages.
                EXPECT_EQ(store.ReadCount - before, static_cast<int64_t>(walked.size() + looked.size()) - kLimit)
                    << round;
            } else {
                EXPECT_GT(lookupReads, 0) << round;
            }
        }
    }
    // A walk with the cache to itself keeps the plain order of use: its
    // pages, last used, push out older ones and the next walk finds them.
    TestPageStore store(1024, 40);
    std::vector<int32_t> walked, older;
    for (int i = 0; i < 30; ++i) walked.push_back(CommittedPage(store, 1, 1));
    for (int i = 0; i < 30; ++i) older.push_back(CommittedPage(store, 1, 2));
    store.SetCacheLimit(0);
    ReadsToGet(store, 1, {walked[0]});
    store.SetCacheLimit(kLimit);
    ReadsToGet(store, 1, older);
    for (size_t i = 0; i < walked.size(); ++i) {
        if (i > 0) store.MarkPassed(walked[i - 1]);
        store.ReleasePage(store.GetPage(1, walked[i], true, 12));
    }
    EXPECT_EQ(ReadsToGet(store, 1, walked), 0);
}

TEST(PageManager, OneReleaseTrimsTheCacheBackToItsLimit) {
    TestPageStore store;
    store.SetCacheLimit(10);
    int32_t pageNos[6];
    for (int32_t& n : pageNos) n = CommittedPage(store, 1, 1);
    ASSERT_EQ(store.GetSharedCache().Count(), 6);
    store.SetCacheLimit(3);  // over the limit by three unused pages
    TVRDPage* held = store.GetPage(1, pageNos[0], true, 255);
    EXPECT_EQ(ByteSeenBy(store, 1, pageNos[5]), 1);
    EXPECT_EQ(store.GetSharedCache().Count(), 3);
    // The page in use survived the trim; the least recently used went.
    EXPECT_EQ(store.GetSharedCache().Find(pageNos[0]), held);
    EXPECT_NE(store.GetSharedCache().Find(pageNos[5]), nullptr);
    EXPECT_EQ(store.GetSharedCache().Find(pageNos[1]), nullptr);
    store.ReleasePage(held);
}

TEST(PageManager, PageTypesAndStartVersionsNeedAHeader) {
    TestPageStore withHeader(1024, 40);
    TVRDPage* page = withHeader.AddPage(1, 12);
    EXPECT_EQ(page->GetPageType(), 12);
    EXPECT_GE(page->GetVersion(), 0);
    EXPECT_LT(page->GetVersion(), 1073741823);
    EXPECT_EQ(std::memcmp(page->GetBuffer(), "VRDP", 4), 0);
    const int32_t pageNo = page->GetPageNo();
    withHeader.ReleasePage(page);
    withHeader.ApplyChanges(1);
    withHeader.SetCacheLimit(0);
    Modify(withHeader, 1, pageNo, 5);  // drops the cached copy at commit
    withHeader.ApplyChanges(1);
    EXPECT_EQ(NativeErrorOf([&] { withHeader.GetPage(1, pageNo, true, 13); }), 20153);
    withHeader.SetSkipTypeCheck(true);
    EXPECT_EQ(ByteSeenBy(withHeader, 1, pageNo), 5);

    TestPageStore without(1024, 0);
    page = without.AddPage(1, 12);
    EXPECT_EQ(page->GetPageDataSize(), 1024);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(page->GetBuffer()[i], 0) << i;
    without.ReleasePage(page);
    without.ApplyChanges(1);
}

// Pages let go leave their buffers to the manager, up to the room left in
// the cache and at least kMinSpareBuffers of them, and the next pages take
// them: a new page from a kept buffer
// holds zeros past its fresh header and a read one exactly the stored
// bytes, never the bytes of the page that had the buffer before. A buffer
// grown past the page size is not kept.
TEST(PageManager, BuffersOfPagesLetGoServeLaterPagesWithoutTheirOldBytes) {
    TestPageStore store(1024, 40);
    store.SetCacheLimit(30);
    std::vector<int32_t> pageNos;
    for (int i = 0; i < 24; ++i) {
        TVRDPage* page = store.AddPage(1, 12);
        std::memset(page->GetPageData(), 0xA0 + i % 16, static_cast<size_t>(page->GetPageDataSize()));
        pageNos.push_back(page->GetPageNo());
        store.ReleasePage(page);
    }
    store.ApplyChanges(1);
    TVRDPage* grown = store.GetPage(1, pageNos[0], true, 255);
    grown->SetBufferSize(1100);
    grown->SetModified(true);
    store.ReleasePage(grown);
    store.ApplyChanges(1);
    // Order of use, oldest first: the grown page, then the others.
    for (int i = 1; i < 24; ++i) ASSERT_EQ(ByteSeenBy(store, 1, pageNos[size_t(i)]), 0xA0 + i % 16);
    ASSERT_EQ(store.GetSharedCache().Count(), 24);
    ASSERT_EQ(store.GetSpareBufferCount(), 0u);

    // The trim lets go of the ten oldest: nine buffers are kept.
    store.SetCacheLimit(14);
    EXPECT_EQ(ByteSeenBy(store, 1, pageNos[23]), 0xA0 + 23 % 16);
    EXPECT_EQ(store.GetSharedCache().Count(), 14);
    EXPECT_EQ(store.GetSpareBufferCount(), 9u);

    TVRDPage* fresh = store.AddPage(1, 13);
    EXPECT_EQ(store.GetSpareBufferCount(), 8u);
    EXPECT_EQ(std::memcmp(fresh->GetBuffer(), "VRDP", 4), 0);
    EXPECT_EQ(fresh->GetPageType(), 13);
    for (int32_t i = 0; i < fresh->GetPageDataSize(); ++i) ASSERT_EQ(fresh->GetPageData()[i], 0) << i;
    store.ReleasePage(fresh);
    store.CancelChanges(1);  // a rollback keeps the buffer too
    EXPECT_EQ(store.GetSpareBufferCount(), 9u);

    store.SetCacheLimit(30);
    for (int32_t pageNo : {pageNos[0], pageNos[1], pageNos[7]}) {
        SCOPED_TRACE(pageNo);
        TVRDPage* read = store.GetPage(1, pageNo, true, 255);
        EXPECT_EQ(std::vector<uint8_t>(read->GetBuffer(), read->GetBuffer() + 1024), store.Stored(pageNo));
        store.ReleasePage(read);
    }
    EXPECT_EQ(store.GetSpareBufferCount(), 6u);

    // Letting go of every cached page keeps no more than the least.
    store.SetCacheLimit(0);
    EXPECT_EQ(ByteSeenBy(store, 1, pageNos[5]), 0xA0 + 5);
    EXPECT_EQ(store.GetSharedCache().Count(), 0);
    EXPECT_EQ(store.GetSpareBufferCount(), TestPageStore::kMinSpareBuffers);
}

// The buffers kept fill the room the cache has, so that a cache emptied by
// a rollback (or by pages written early) refills without fresh memory.
TEST(PageManager, KeptBuffersFillTheRoomOfTheCache) {
    for (const auto& [cacheLimit, kept] : {std::pair{30, 25u}, {10, 16u}}) {
        SCOPED_TRACE(cacheLimit);
        TestPageStore store;
        store.SetCacheLimit(cacheLimit);
        for (int i = 0; i < 25; ++i) store.ReleasePage(store.AddPage(1, 12));
        store.CancelChanges(1);
        EXPECT_EQ(store.GetSpareBufferCount(), kept);
    }
}

// Three sessions get, change, hold, add and remove pages of a store whose
// cache keeps only four, and commit or roll back at random, against a model
// of what each session must see: the last committed byte of a page, or its
// own uncommitted one. Commits refused while a page is held must leave
// everything as it was; copies held across another session's commit go
// stale and lose their changes.
TEST(PageManager, SessionsSeeCommittedOrOwnChangesUnderRandomWork) {
    // With early writes on, added pages beyond two per session go to the
    // store before their commit. Every step also checks the copies each
    // session kept of what it read against what it sees.
    for (const auto& [seed, earlyWriteLimit] : {std::pair{1u, 0}, {2u, 0}, {3u, 0}, {4u, 2}, {5u, 2}}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", early-write limit " << earlyWriteLimit);
        TestPageStore store;
        store.SetCacheLimit(4);
        store.SetEarlyWriteLimit(earlyWriteLimit);
        std::mt19937 rng(seed);
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        constexpr int32_t kSessions = 3;
        std::map<int32_t, uint8_t> committed;  // page number -> byte
        std::map<int32_t, uint8_t> pending[kSessions + 1];
        std::set<int32_t> added[kSessions + 1];
        std::set<int32_t> removing[kSessions + 1];
        std::map<TVRDPage*, int32_t> held;  // page -> holding session
        for (int i = 0; i < 12; ++i) committed[CommittedPage(store, 1, static_cast<uint8_t>(i))] = static_cast<uint8_t>(i);

        auto seenBy = [&](int32_t s, int32_t pageNo) {
            auto own = pending[s].find(pageNo);
            return own != pending[s].end() ? own->second : committed.at(pageNo);
        };
        // A page some session may touch: committed and not being removed.
        auto publicPage = [&](int32_t& pageNo) {
            std::vector<int32_t> choices;
            for (const auto& [no, value] : committed) {
                bool busy = false;
                for (int32_t t = 1; t <= kSessions; ++t) busy = busy || removing[t].count(no) > 0;
                if (!busy) choices.push_back(no);
            }
            if (choices.empty()) return false;
            pageNo = choices[pick(choices.size())];
            return true;
        };
        // Whether a commit (any held page) or a rollback (a held page of the
        // session's own list) is refused; a stale copy is in no list and
        // stops neither.
        auto refuses = [&](int32_t s, bool commit) {
            for (const auto& [page, holder] : held) {
                if (holder == s && !page->IsStale() && (commit || page->GetList() != &store.GetSharedCache()))
                    return true;
            }
            return false;
        };

        // Copies of pages read, kept under the mark of their read (see
        // "Kept copies"): while a session's mark is the one a copy was
        // taken under, the copy must hold what the session sees.
        struct KeptCopy {
            TVRDKeptCopyMark mark;
            uint8_t value;
        };
        std::map<int32_t, KeptCopy> kept[kSessions + 1];
        int64_t keptChecks = 0;
        auto checkKept = [&] {
            for (int32_t t = 1; t <= kSessions; ++t) {
                TVRDKeptCopyMark now;
                if (!store.GetQuietMark(t, now)) continue;
                for (const auto& [no, copy] : kept[t]) {
                    if (!(copy.mark == now)) continue;
                    ++keptChecks;
                    ASSERT_TRUE(committed.contains(no)) << "page " << no << " kept by session " << t;
                    ASSERT_EQ(copy.value, seenBy(t, no)) << "page " << no << " kept by session " << t;
                }
            }
        };

        for (int step = 0; step < 3000; ++step) {
            const auto s = static_cast<int32_t>(1 + pick(kSessions));
            const size_t op = pick(10);
            int32_t pageNo = 0;
            checkKept();
            if (HasFatalFailure()) return;
            if (op <= 4 && publicPage(pageNo)) {
                // Read, maybe change, and either release or hold.
                TVRDKeptCopyMark before;
                const bool quiet = store.GetQuietMark(s, before);
                TVRDPage* page = nullptr;
                const int code = NativeErrorOf([&] { page = store.GetPage(s, pageNo, true, 255); });
                // Only the shared copy is refused (a session with changes of
                // its own gets its own copy); another session's changed copy
                // is private to it.
                bool heldByOther = false;
                for (const auto& [p, holder] : held) {
                    if (pending[s].count(pageNo) > 0) break;
                    heldByOther = heldByOther || (p->GetPageNo() == pageNo && holder != s &&
                                                  p->GetList() == &store.GetSharedCache());
                }
                if (heldByOther) {
                    ASSERT_EQ(code, 20090);
                    continue;
                }
                ASSERT_EQ(code, 0);
                ASSERT_EQ(page->GetPageData()[0], seenBy(s, pageNo)) << "page " << pageNo;
                if (op <= 2) {
                    const auto value = static_cast<uint8_t>(rng());
                    page->GetPageData()[0] = value;
                    page->SetModified(true);
                    pending[s][pageNo] = value;
                }
                const uint8_t read = page->GetPageData()[0];
                if (op == 4 && held.count(page) == 0) {
                    held[page] = s;
                } else {
                    store.ReleasePage(page);
                }
                // Kept only when nothing changed while it was taken, and
                // never of the session's own changed copy: changing that
                // again is no change another session could see.
                TVRDKeptCopyMark after;
                if (quiet && store.GetQuietMark(s, after) && after == before && !store.HoldsChangedCopy(s, pageNo))
                    kept[s][pageNo] = {before, read};
            } else if (op == 5 && !held.empty()) {
                auto it = held.begin();
                std::advance(it, static_cast<std::ptrdiff_t>(pick(held.size())));
                TVRDPage* page = it->first;
                held.erase(it);
                // A stale copy goes; changes made to it are refused.
                const bool lost = page->IsStale() && page->IsModified();
                ASSERT_EQ(NativeErrorOf([&] { store.ReleasePage(page); }), lost ? 20703 : 0);
            } else if (op == 6) {
                TVRDPage* page = store.AddPage(s, 12);
                const auto value = static_cast<uint8_t>(rng());
                page->GetPageData()[0] = value;
                pending[s][page->GetPageNo()] = value;
                added[s].insert(page->GetPageNo());
                store.ReleasePage(page);
            } else if (op == 7 && publicPage(pageNo) && committed.size() > 4) {
                bool touched = false;
                for (int32_t t = 1; t <= kSessions; ++t) touched = touched || pending[t].count(pageNo) > 0;
                for (const auto& [p, holder] : held) touched = touched || p->GetPageNo() == pageNo;
                if (touched) continue;
                store.RemovePage(s, pageNo);
                removing[s].insert(pageNo);
            } else if (op == 8 || op == 9) {
                const bool commit = op == 8;
                if (refuses(s, commit)) {
                    // Refused: the lists stay as they were and the session
                    // goes on seeing its own changes.
                    const int code = NativeErrorOf([&] {
                        if (commit) {
                            store.ApplyChanges(s);
                        } else {
                            store.CancelChanges(s);
                        }
                    });
                    ASSERT_TRUE(code == 20152 || code == 20086 || code == 20088) << code;
                    continue;
                }
                // A rollback does not look at the shared copies a session
                // holds (pages are released before a rollback).
                if (!commit && refuses(s, true)) continue;
                if (commit) {
                    store.ApplyChanges(s);
                    for (const auto& [no, value] : pending[s]) committed[no] = value;
                    for (int32_t no : removing[s]) committed.erase(no);
                    // Changes another session made to a shared copy it still
                    // holds were made on old content: they are gone.
                    for (const auto& [page, holder] : held) {
                        if (page->IsStale() && page->IsModified()) pending[holder].erase(page->GetPageNo());
                    }
                } else {
                    store.CancelChanges(s);
                    for (int32_t no : added[s]) ASSERT_FALSE(store.IsAllocated(no));
                }
                pending[s].clear();
                added[s].clear();
                removing[s].clear();
            }
            ASSERT_LE(store.GetSharedCache().Count(), 4 + static_cast<int32_t>(held.size()));
        }

        // Some marks stood across reads: copies were checked (most steps
        // change a page, so few do).
        EXPECT_GT(keptChecks, 10);
        for (const auto& [page, holder] : held) {
            const bool lost = page->IsStale() && page->IsModified();
            ASSERT_EQ(NativeErrorOf([&] { store.ReleasePage(page); }), lost ? 20703 : 0);
        }
        for (int32_t s = 1; s <= kSessions; ++s) {
            store.ApplyChanges(s);
            for (const auto& [no, value] : pending[s]) committed[no] = value;
            for (int32_t no : removing[s]) committed.erase(no);
        }
        EXPECT_EQ(store.AllocatedCount(), static_cast<int32_t>(committed.size()));
        EXPECT_EQ(store.GetEarlyWriteCount() > 0, earlyWriteLimit > 0);
        for (const auto& [no, value] : committed) {
            ASSERT_EQ(store.Stored(no)[0], value);
            ASSERT_EQ(ByteSeenBy(store, 2, no), value);
        }
    }
}

TEST(PageManager, ClosingWithUncommittedPagesIsReportedAndFreesThem) {
    auto store = std::make_unique<TestPageStore>();
    TVRDPage* page = store->AddPage(1, 12);
    store->ReleasePage(page);
    EXPECT_EQ(NativeErrorOf([&] { store->Close(); }), 20097);
    EXPECT_EQ(store->FindModifiedList(1)->Count(), 0);
    EXPECT_EQ(NativeErrorOf([&] { store->Close(); }), 0) << "nothing is left to report";
    // The destructor of a manager with uncommitted pages frees them silently.
    page = store->AddPage(1, 12);
    store->ReleasePage(page);
    EXPECT_EQ(NativeErrorOf([&] { store.reset(); }), 0);
}

TEST(Page, BufferResizeKeepsContentAndCopiesBorrowedBuffers) {
    TestPageStore store(256, 0);
    TVRDPage page(&store);
    EXPECT_EQ(NativeErrorOf([&] { page.SetBufferSize(300); }), 20038);
    uint8_t borrowed[256] = {7, 8, 9};
    page.SetBuffer(borrowed, 256, false);
    EXPECT_EQ(NativeErrorOf([&] { page.SetBufferSize(255); }), 20039);
    page.SetBufferSize(300);
    EXPECT_TRUE(page.OwnsBuffer());
    EXPECT_NE(page.GetBuffer(), borrowed);
    EXPECT_EQ(page.GetBuffer()[2], 9);
    EXPECT_EQ(page.GetBufferSize(), 300);
    page.SetBufferSize(400);
    EXPECT_EQ(page.GetBuffer()[1], 8);
}

TEST(Page, SessionVersionsAreKeptPerSession) {
    TestPageStore store;
    TVRDPage page(&store);
    int32_t version = 0;
    EXPECT_FALSE(page.GetSessionVersion(3, version));
    page.SetSessionVersion(3, 77);
    page.SetSessionVersion(-2, 5);
    EXPECT_TRUE(page.GetSessionVersion(3, version));
    EXPECT_EQ(version, 77);
    EXPECT_TRUE(page.GetSessionVersion(-2, version));
    EXPECT_EQ(version, 5);
    EXPECT_FALSE(page.GetSessionVersion(2, version));
    // Connection slots run into the thousands: one entry per session that
    // validated the page, however high its id.
    page.SetSessionVersion(8000, 9);
    page.SetSessionVersion(8000, 10);
    page.SetSessionVersion(-3, 1);  // below the internal session: ignored
    EXPECT_TRUE(page.GetSessionVersion(8000, version));
    EXPECT_EQ(version, 10);
    EXPECT_FALSE(page.GetSessionVersion(-3, version));
    EXPECT_EQ(page.GetSessionVersionCount(), 3);
}

// Many pages in a shuffled order, half of them removed again: every search
// answers, the order of use and the page-number order stay true.
TEST(PageList, FindsPagesByNumberThroughGrowthAndRemovals) {
    TestPageStore store;
    constexpr int32_t kPages = 3000;
    std::vector<std::unique_ptr<TVRDPage>> pages;
    for (int32_t i = 0; i < kPages; ++i) {
        pages.push_back(std::make_unique<TVRDPage>(&store));
        // Numbers far apart and close together, so that runs in the table
        // wrap and collide.
        pages.back()->SetPageNo(i % 2 == 0 ? i : i * 4096 + 7);
    }
    std::vector<TVRDPage*> shuffled;
    for (auto& page : pages) shuffled.push_back(page.get());
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    TVRDPageList list;
    for (TVRDPage* page : shuffled) list.Add(page);
    for (TVRDPage* page : shuffled) list.MarkUsed(page);
    ASSERT_EQ(list.Count(), kPages);
    std::set<TVRDPage*> kept(shuffled.begin(), shuffled.end());
    for (size_t i = 0; i < shuffled.size(); i += 2) {
        list.Remove(shuffled[i]);
        kept.erase(shuffled[i]);
    }
    EXPECT_EQ(list.Count(), kPages / 2);
    for (auto& page : pages) {
        EXPECT_EQ(list.Find(page->GetPageNo()), kept.count(page.get()) ? page.get() : nullptr) << page->GetPageNo();
    }
    EXPECT_EQ(list.Find(-5), nullptr);
    // The oldest left is the second page marked used.
    EXPECT_EQ(list.Oldest(), shuffled[1]);
    std::vector<TVRDPage*> sorted;
    list.SortedPages(sorted);
    ASSERT_EQ(sorted.size(), kept.size());
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                               [](const TVRDPage* a, const TVRDPage* b) { return a->GetPageNo() < b->GetPageNo(); }));
    for (TVRDPage* page : kept) list.Remove(page);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Oldest(), nullptr);
    EXPECT_EQ(list.Find(shuffled[1]->GetPageNo()), nullptr);
}

// A list emptied and filled again, as a session's changed pages are at
// every commit, after fills of every size (its table kept, shrunk, given
// back or grown again): each fill is found whole, by number and in order.
TEST(PageList, FindsEveryPageOfEachFillAfterBeingEmptied) {
    TestPageStore store;
    TVRDPageList list;
    std::mt19937 random(11);
    int32_t round = 0;
    for (const int32_t fill : {300, 4, 40, 3000, 20, 300, 9, 600, 1, 17}) {
        ++round;
        std::vector<std::unique_ptr<TVRDPage>> pages;
        for (int32_t i = 0; i < fill; ++i) {
            pages.push_back(std::make_unique<TVRDPage>(&store));
            pages.back()->SetPageNo(i % 3 == 0 ? i * 8192 + round : i + round * 5);
        }
        for (auto& page : pages) list.Add(page.get());
        for (auto& page : pages) list.MarkUsed(page.get());
        ASSERT_EQ(list.Count(), fill) << fill;
        for (auto& page : pages) ASSERT_EQ(list.Find(page->GetPageNo()), page.get()) << fill;
        EXPECT_EQ(list.Find(-1), nullptr);
        std::vector<TVRDPage*> sorted;
        list.SortedPages(sorted);
        ASSERT_EQ(sorted.size(), pages.size()) << fill;
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const TVRDPage* a, const TVRDPage* b) {
            return a->GetPageNo() < b->GetPageNo();
        }));
        size_t visited = 0;
        list.ForEach([&](TVRDPage*) { ++visited; });
        EXPECT_EQ(visited, pages.size());
        std::shuffle(pages.begin(), pages.end(), random);
        for (auto& page : pages) list.Remove(page.get());
        ASSERT_EQ(list.Count(), 0) << fill;
        EXPECT_EQ(list.Oldest(), nullptr);
        for (auto& page : pages) EXPECT_EQ(list.Find(page->GetPageNo()), nullptr);
    }
}

TEST(PageList, KeepsTheOrderOfUseOfUnusedPages) {
    TestPageStore store;
    std::vector<std::unique_ptr<TVRDPage>> pages;
    TVRDPageList list;
    for (int32_t no : {30, 10, 20, 40}) {
        pages.push_back(std::make_unique<TVRDPage>(&store));
        pages.back()->SetPageNo(no);
        list.Add(pages.back().get());
        list.MarkUsed(pages.back().get());
    }
    auto oldestNo = [&] { return list.Oldest() == nullptr ? -1 : list.Oldest()->GetPageNo(); };
    EXPECT_EQ(oldestNo(), 30);
    list.MarkUsed(list.Find(30));  // now the newest
    EXPECT_EQ(oldestNo(), 10);
    list.MarkInUse(list.Find(10));  // held: out of the order, still listed
    EXPECT_EQ(oldestNo(), 20);
    EXPECT_EQ(list.Find(10)->GetPageNo(), 10);
    list.Remove(list.Find(20));
    EXPECT_EQ(oldestNo(), 40);
    list.Remove(list.Find(40));
    EXPECT_EQ(oldestNo(), 30);
    list.Remove(list.Find(30));
    EXPECT_EQ(oldestNo(), -1);
    EXPECT_EQ(list.Count(), 1);
    list.MarkUsed(list.Find(10));
    EXPECT_EQ(oldestNo(), 10);
}

TEST(PageList, RefusesWhatWouldBreakIt) {
    TestPageStore store;
    TVRDPageList list;
    TVRDPage page(&store);
    page.SetPageNo(7);
    EXPECT_EQ(NativeErrorOf([&] { list.Remove(&page); }), 20165);
    list.Add(&page);
    TVRDPage twin(&store);
    twin.SetPageNo(7);
    // A second page object of a listed number is neither added nor taken
    // for the one listed.
    EXPECT_EQ(NativeErrorOf([&] { list.Add(&twin); }), kErrPageListedTwice.Code);
    EXPECT_EQ(NativeErrorOf([&] { list.Remove(&twin); }), 20166);
    EXPECT_EQ(NativeErrorOf([&] { list.MarkUsed(&twin); }), 20167);
    TVRDPage stranger(&store);
    stranger.SetPageNo(8);
    EXPECT_EQ(NativeErrorOf([&] { list.Remove(&stranger); }), 20166);
    EXPECT_EQ(list.Find(7), &page);
    EXPECT_EQ(list.Count(), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace vrd
