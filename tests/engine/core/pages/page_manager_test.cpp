#include "engine/core/pages/page_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/core/base/exception.h"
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
}

TEST(SortedPageList, KeepsPageNumberOrderAndUseStamps) {
    TestPageStore store;
    std::vector<std::unique_ptr<TVRDPage>> pages;
    TVRDSortedPageList list;
    EXPECT_EQ(NativeErrorOf([&] { list.Delete(1); }), 20165);
    for (int32_t no : {30, 10, 20, 40}) {
        pages.push_back(std::make_unique<TVRDPage>(&store));
        pages.back()->SetPageNo(no);
        list.Add(pages.back().get());
    }
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(list.Item(i)->GetPageNo(), 10 * (i + 1));
    EXPECT_EQ(list.IndexOf(25), -1);
    EXPECT_EQ(list.SearchPosition(25), 2);
    EXPECT_EQ(list.SearchPosition(50), 4);
    list.MarkUsed(list.Find(30));
    EXPECT_EQ(list.FindOldest()->GetPageNo(), 10);
    EXPECT_EQ(list.FindNextOldest()->GetPageNo(), 20);
    EXPECT_EQ(list.FindNextOldest()->GetPageNo(), 40);
    EXPECT_EQ(list.FindNextOldest()->GetPageNo(), 30);
    EXPECT_EQ(list.FindNextOldest(), nullptr);
    EXPECT_EQ(NativeErrorOf([&] { list.Delete(25); }), 20166);
    TVRDPage stranger(&store);
    stranger.SetPageNo(99);
    EXPECT_EQ(NativeErrorOf([&] { list.MarkUsed(&stranger); }), 20167);
    list.Delete(10);
    list.Delete(40);
    list.Delete(30);
    // A single entry of another number is not deleted in its place.
    EXPECT_EQ(NativeErrorOf([&] { list.Delete(30); }), 20166);
    EXPECT_EQ(list.Count(), 1);
}

TEST(SortedPageList, GrowsAndShrinksInDoublingSteps) {
    TVRDSortedPageList list;
    list.SetCount(1);
    EXPECT_EQ(list.Capacity(), 2000);
    list.SetCount(2001);
    EXPECT_EQ(list.Capacity(), 6000);
    list.SetCount(2500);
    list.SetCount(2400);  // capacity - n = 3600 exceeds the shrink step
    EXPECT_EQ(list.Capacity(), 2400);
    list.SetCount(1000);  // 1400 does not exceed the doubled step (2000)
    EXPECT_EQ(list.Capacity(), 2400);
    list.SetCount(0);
    EXPECT_EQ(list.Capacity(), 0);
}

}  // namespace
}  // namespace vrd
