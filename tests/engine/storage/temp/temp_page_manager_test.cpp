#include "engine/storage/temp/temp_page_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/memory/memory_page_manager.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/memory_file_system.h"
#include "platform/rtl/memory_status.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using files::FaultFileSystem;
using test::NativeErrorOf;

constexpr int32_t kPage = TVRDTemporaryPageManager::kPageSize;
constexpr int32_t kSession = -2;
constexpr int32_t kAnyType = page_header::kAnyPageType;

// Enough available memory for pages memory pages.
uint64_t MemoryFor(int64_t pages) { return static_cast<uint64_t>(pages * kPage * 10); }

class PageStore : public TVRDTemporaryPageManager {
public:
    using TVRDTemporaryPageManager::ForgetPageFile;
    using TVRDTemporaryPageManager::TVRDTemporaryPageManager;
};

class TemporaryPages : public ::testing::Test {
protected:
    // A new committed page whose data is filled with fill; its number.
    int32_t Add(TVRDPageManager& pm, uint8_t fill) {
        TVRDPage* page = pm.AddPage(kSession, 0);
        std::memset(page->GetPageData(), fill, kPage);
        const int32_t pageNo = page->GetPageNo();
        pm.ReleasePage(page);
        pm.ApplyChanges(kSession);
        return pageNo;
    }
    // The first byte of the page as the store gives it back, after checking
    // that every byte is that one.
    int Fill(TVRDPageManager& pm, int32_t pageNo) {
        TVRDPage* page = pm.GetPage(kSession, pageNo, false, kAnyType);
        const std::vector<uint8_t> bytes(page->GetPageData(), page->GetPageData() + kPage);
        pm.ReleasePage(page);
        for (uint8_t b : bytes) {
            if (b != bytes[0]) return -1;
        }
        return bytes[0];
    }
    void Free(TVRDPageManager& pm, int32_t pageNo) {
        pm.RemovePage(kSession, pageNo);
        pm.ApplyChanges(kSession);
    }

    files::MemoryFileSystem memory_;
    FaultFileSystem fault_{memory_};
    files::ScopedFileSystem scope_{fault_};
};

TEST(TemporaryPageLimits, ComputedIn64Bits) {
    const struct {
        int64_t available;
        int32_t limit;
    } cases[] = {
        {0, 0},
        {-5, 0},
        {40959, 0},
        {40960, 1},
        {int64_t{50} << 30, 1310720},            // more bytes than an int32 holds
        {int64_t{1} << 50, INT32_MAX},           // more pages than an int32 holds
    };
    for (const auto& c : cases) EXPECT_EQ(TVRDTemporaryPageManager::ComputeMemoryPageLimit(c.available), c.limit);
    // Page numbers past 2^31 / 4,096 lie past 2 GB in the file.
    EXPECT_EQ(TVRDTemporaryPageManager::PageOffset(524288 + 3), int64_t{2147483648} + 3 * kPage);
    EXPECT_EQ(TVRDTemporaryPageManager::PageOffset(INT32_MAX), int64_t{INT32_MAX} * kPage);
    EXPECT_EQ(TVRDTemporaryPageManager::PageFileSizeFor(1000000), int64_t{6144000000});
    EXPECT_EQ(TVRDTemporaryPageManager::PageFileSizeFor(INT32_MAX), int64_t{INT32_MAX} * kPage * 3 / 2);
    rtl::ScopedAvailableMemory available(MemoryFor(77));
    EXPECT_EQ(TVRDTemporaryPageManager(false).GetMemoryPageLimit(), 77);
}

TEST_F(TemporaryPages, PagesPastTheLimitGoToTheFileAndFreedOnesThereStayUnused) {
    rtl::ScopedAvailableMemory available(MemoryFor(3));
    TVRDTemporaryPageManager pm(false);
    ASSERT_EQ(pm.GetMemoryPageLimit(), 3);
    std::vector<int32_t> numbers;
    for (uint8_t fill = 1; fill <= 6; ++fill) {
        numbers.push_back(Add(pm, fill));
        EXPECT_EQ(pm.HasPageFile(), fill > 3) << int(fill);
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    // Grown by half again of what the first file page needed, then again.
    EXPECT_EQ(pm.GetPageFileSize(), 6 * kPage);
    EXPECT_EQ(Add(pm, 7), 6);
    EXPECT_EQ(pm.GetPageFileSize(), 7 * kPage * 3 / 2);
    // The cache keeps few pages at this memory: most reads go to the store.
    for (int32_t p = 0; p <= 6; ++p) EXPECT_EQ(Fill(pm, p), p + 1) << p;

    Free(pm, 4);
    Free(pm, 1);
    EXPECT_EQ(pm.GetTotalPageCount(), 5);
    EXPECT_FALSE(pm.IsAllocated(4));
    // The end has passed the limit: new pages go to the file's end, and
    // neither a freed file number nor a freed memory number comes back.
    EXPECT_EQ(Add(pm, 8), 7);
    EXPECT_EQ(Add(pm, 9), 8);
    EXPECT_EQ(pm.GetPageNumberEnd(), 9);
    EXPECT_EQ(Fill(pm, 8), 9);
    EXPECT_EQ(Fill(pm, 5), 6);
}

TEST_F(TemporaryPages, MemoryNumbersAreReusedLowestFirstBeforeTheLimit) {
    rtl::ScopedAvailableMemory available(MemoryFor(8));
    TVRDTemporaryPageManager pm(false);
    for (uint8_t fill = 1; fill <= 4; ++fill) Add(pm, fill);
    Free(pm, 2);
    Free(pm, 0);
    EXPECT_EQ(Add(pm, 10), 0);
    EXPECT_EQ(Add(pm, 11), 2);
    EXPECT_EQ(Add(pm, 12), 4);
    EXPECT_EQ(Fill(pm, 2), 11);
    EXPECT_FALSE(pm.HasPageFile());
    EXPECT_TRUE(pm.MemoryPages().IsAllocated(4));
    EXPECT_EQ(pm.GetTotalPageCount(), 5);
}

TEST_F(TemporaryPages, AMemoryOnlyStoreNeverTouchesAFile) {
    rtl::ScopedAvailableMemory available(MemoryFor(2));
    TVRDTemporaryPageManager pm(true);
    for (uint8_t fill = 1; fill <= 60; ++fill) EXPECT_EQ(Add(pm, fill), fill - 1);
    for (int32_t p = 0; p < 60; ++p) EXPECT_EQ(Fill(pm, p), p + 1);
    Free(pm, 40);
    EXPECT_EQ(Add(pm, 99), 40) << "numbers past the limit are memory numbers too";
    EXPECT_FALSE(pm.HasPageFile());
    EXPECT_EQ(fault_.Calls(FaultFileSystem::kAll), 0);
}

TEST_F(TemporaryPages, PagesNotAllocatedAndAMissingFileAreRefused) {
    rtl::ScopedAvailableMemory available(MemoryFor(1));
    PageStore pm(false);
    Add(pm, 1);
    Add(pm, 2);
    for (int32_t pageNo : {2, 5, -1}) {
        TVRDPage page(&pm);
        page.SetPageNo(pageNo);
        EXPECT_EQ(NativeErrorOf([&] { pm.ReadPage(&page); }), 10396) << pageNo;
        EXPECT_EQ(NativeErrorOf([&] { pm.WritePage(&page); }), 10397) << pageNo;
    }
    TVRDPage page(&pm);
    page.SetPageNo(1);
    pm.ForgetPageFile();
    EXPECT_EQ(NativeErrorOf([&] { pm.ReadPage(&page); }), 30482);
}

TEST_F(TemporaryPages, FileFailuresAreReportedAndAllocateNothing) {
    rtl::ScopedAvailableMemory available(MemoryFor(1));
    TVRDTemporaryPageManager pm(false);
    Add(pm, 1);
    fault_.FailCall(FaultFileSystem::kOpen, 1);
    EXPECT_NE(NativeErrorOf([&] { pm.AddPage(kSession, 0); }), 0);
    EXPECT_EQ(pm.GetTotalPageCount(), 1);
    EXPECT_EQ(pm.GetPageNumberEnd(), 1);
    fault_.FailCall(FaultFileSystem::kSetSize, 1);
    EXPECT_ANY_THROW(pm.AddPage(kSession, 0));
    EXPECT_EQ(pm.GetTotalPageCount(), 1);
    fault_.Heal();
    EXPECT_EQ(Add(pm, 2), 1);

    // A full disk at the commit: the page stays in the session's list,
    // and a later commit writes it.
    TVRDPage* page = pm.AddPage(kSession, 0);
    std::memset(page->GetPageData(), 3, kPage);
    pm.ReleasePage(page);
    fault_.FailCall(FaultFileSystem::kWrite, 1, 28 /* ENOSPC */);
    EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(kSession); }), kErrTemporaryPageWrite.Code);
    pm.ApplyChanges(kSession);
    // A read that comes back short fails the read, never gives a page of
    // whatever the buffer held.
    for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(Fill(pm, p), p + 1);
    TVRDPage probe(&pm);
    probe.SetPageNo(2);
    fault_.FailCall(FaultFileSystem::kRead, 1);
    EXPECT_FALSE(pm.ReadPage(&probe));
}

}  // namespace
}  // namespace vrd
