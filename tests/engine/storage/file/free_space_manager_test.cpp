// Allocation and freeing of page numbers through the PFS and EAM maps, on
// memory, on disk and behind the fault-injecting file system.

#include "engine/storage/file/free_space_manager.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/base/exception.h"
#include "tests/engine/storage/file/storage_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::Backing;
using test::NativeErrorOf;
using test::ErrorOf;
using test::StorageFiles;

// Reads the maps straight from the file and checks the invariants every
// process relies on: every map page below the page count has its type and
// its bit set, the header's counts agree with the bits, and the file holds
// every counted page.
void ExpectMapsConsistent(TVRDDiskPageManager& pm, const std::set<int32_t>& owned, bool lastCoversAll = true) {
    auto& fsm = *pm.FreeSpaceManager();
    pm.ReadHeader();
    int32_t total = pm.GetHeader().TotalPageCount;
    int32_t last = pm.GetHeader().LastUsedPage;
    ASSERT_GE(pm.DatabaseFile().GetSize(), pm.PagesOffset() + int64_t(total) * pm.GetPageSize());
    ASSERT_FALSE(fsm.IsMapPage(total - 1)) << "the file never ends with a map page";
    auto bit = [&](int32_t page) {
        TVRDMapPage pfs;
        pfs.PageNo = int32_t(fsm.PFSPageNo(page / fsm.PFSSpan()));
        pm.ReadMapPage(pfs);
        EXPECT_EQ(pfs.PageType(), db_format::kPfsPage) << "PFS page " << pfs.PageNo;
        int32_t b = page % fsm.PFSSpan();
        return (pfs.Data()[b / 8] >> (b % 8)) & 1;
    };
    int32_t highest = -1;
    for (int32_t page = 0; page < total; ++page) {
        if (fsm.IsMapPage(page)) {
            TVRDMapPage map;
            map.PageNo = page;
            pm.ReadMapPage(map);
            bool pfs = page % fsm.PFSSpan() == 0;
            EXPECT_EQ(map.PageType(), pfs ? db_format::kPfsPage : db_format::kEamPage) << "map page " << page;
            EXPECT_TRUE(bit(page)) << "map page " << page << " is marked used";
        } else if (bit(page)) {
            highest = page;
        }
        if (owned.count(page)) {
            EXPECT_TRUE(bit(page)) << "page " << page << " handed out is marked used";
        }
    }
    if (lastCoversAll) {
        EXPECT_GE(last, highest) << "the last used page covers every used page";
    }
}

// The pages (maps excepted) whose PFS bit is set, below the stored page
// count, read straight from the file.
std::set<int32_t> UsedPages(TVRDDiskPageManager& pm) {
    auto& fsm = *pm.FreeSpaceManager();
    pm.ReadHeader();
    std::set<int32_t> used;
    TVRDMapPage pfs;
    for (int32_t page = 0; page < pm.GetHeader().TotalPageCount; ++page) {
        if (page % fsm.PFSSpan() == 0) {
            pfs.PageNo = page;
            pm.ReadMapPage(pfs);
        }
        const int32_t bit = page % fsm.PFSSpan();
        if (!fsm.IsMapPage(page) && ((pfs.Data()[bit / 8] >> (bit % 8)) & 1)) used.insert(page);
    }
    return used;
}

class FreeSpaceTest : public testing::TestWithParam<Backing> {
protected:
    StorageFiles files_{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(All, FreeSpaceTest, testing::Values(Backing::Memory, Backing::Posix, Backing::Fault),
                         [](const auto& info) { return test::BackingName(info.param); });

TEST_P(FreeSpaceTest, ANewFileGrowsToSixPagesAndHandsOutPageTwo) {
    auto pm = files_.Create("db", 8, 8112);
    auto& fsm = *pm->FreeSpaceManager();
    EXPECT_EQ(fsm.GetGrowthStep(), 6);
    EXPECT_EQ(fsm.AllocatePage(), 2);
    EXPECT_EQ(fsm.TotalPageCount(), 6);
    EXPECT_EQ(fsm.LastUsedPage(), 2);
    for (int32_t page : {0, 1, 2}) EXPECT_TRUE(fsm.IsPageUsed(page)) << page;
    for (int32_t page : {3, 4, 5}) EXPECT_FALSE(fsm.IsPageUsed(page)) << page;
    EXPECT_EQ(fsm.AllocatePage(), 3);
    EXPECT_EQ(fsm.AllocatePage(), 4);
    EXPECT_EQ(fsm.AllocatePage(), 5);
    EXPECT_EQ(fsm.TotalPageCount(), 6);
    EXPECT_EQ(fsm.AllocatePage(), 6) << "a full file grows";
    EXPECT_EQ(fsm.TotalPageCount(), 14) << "by one extent: a tenth of 6 pages is less";
    ExpectMapsConsistent(*pm, {2, 3, 4, 5, 6});
}

TEST_P(FreeSpaceTest, FreedPagesAreHandedOutAgainFirstFreeFirst) {
    auto pm = files_.Create("db", 8, 8112);
    auto& fsm = *pm->FreeSpaceManager();
    for (int i = 2; i <= 7; ++i) ASSERT_EQ(fsm.AllocatePage(), i);
    pm->FreePageNo(4);
    pm->FreePageNo(3);
    EXPECT_EQ(pm->ReadPageVersion(4), db_format::kFreedPageVersion) << "other processes see the page freed";
    EXPECT_EQ(fsm.AllocatePage(), 3);
    EXPECT_EQ(fsm.AllocatePage(), 4);
    EXPECT_EQ(fsm.AllocatePage(), 8);
    ExpectMapsConsistent(*pm, {2, 3, 4, 5, 6, 7, 8});
}

TEST_P(FreeSpaceTest, DoubleFreesMapPagesAndPagesOutsideTheFileAreRefused) {
    auto pm = files_.Create("db", 8, 8112);
    auto& fsm = *pm->FreeSpaceManager();
    ASSERT_EQ(fsm.AllocatePage(), 2);
    ASSERT_EQ(fsm.AllocatePage(), 3);
    pm->FreePageNo(3);
    try {
        pm->FreePageNo(3);
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Page: 3 already free - Native error: 30427");
    }
    for (int32_t page : {0, 1}) {
        try {
            pm->FreePageNo(page);
            FAIL();
        } catch (const EVRDException& e) {
            EXPECT_EQ(e.what(), "Cannot delete PFS or EAM page. PageNo=" + std::to_string(page) +
                                    " - Native error: 30434");
        }
        EXPECT_EQ(NativeErrorOf([&] { fsm.FreePage(page); }), 30434);
    }
    EXPECT_EQ(NativeErrorOf([&] { fsm.FreePage(6); }), 30430) << "beyond the file";
    EXPECT_EQ(NativeErrorOf([&] { fsm.FreePage(-5); }), 30430);
    EXPECT_EQ(pm->DatabaseLockDepth(), 0) << "every failure released the database lock";
    ExpectMapsConsistent(*pm, {2});
}

// 110 pages, the last used one freed while pages up to 9 stay used: 100
// free pages at the end, growth step 11, so nine steps (99 pages) go.
TEST_P(FreeSpaceTest, FreeingCutsTheFreeTailInWholeGrowthSteps) {
    auto pm = files_.Create("db", 8, 1024);
    auto& fsm = *pm->FreeSpaceManager();
    ASSERT_EQ(fsm.AllocatePage(), 2);
    pm->AddPages(104);
    pm->WriteHeader(true);
    for (int32_t page = 3; page <= 109; ++page) ASSERT_EQ(fsm.AllocatePage(), page);
    ASSERT_EQ(fsm.TotalPageCount(), 110);
    for (int32_t page = 10; page <= 108; ++page) {
        pm->FreePageNo(page);
        ASSERT_EQ(fsm.TotalPageCount(), 110) << "no free tail while page 109 is used";
    }
    pm->FreePageNo(109);
    EXPECT_EQ(fsm.LastUsedPage(), 9);
    EXPECT_EQ(fsm.TotalPageCount(), 11);
    EXPECT_EQ(pm->DatabaseFile().GetSize(), 380 + 11 * 1024);
    pm->ReadHeader();
    EXPECT_EQ(pm->GetHeader().TotalPageCount, 11);
    EXPECT_EQ(pm->GetHeader().LastUsedPage, 9);
    ExpectMapsConsistent(*pm, {2, 3, 4, 5, 6, 7, 8, 9});
}

TEST_P(FreeSpaceTest, GrowthStepIsATenthOfTheFileAndAtLeastOneExtent) {
    auto pm = files_.Create("db", 8, 1024);
    auto& fsm = *pm->FreeSpaceManager();
    ASSERT_EQ(fsm.AllocatePage(), 2);
    struct Case {
        int32_t total, step;
    } cases[] = {{6, 8}, {50, 8}, {89, 8}, {90, 9}, {1000, 100}};
    for (const auto& c : cases) {
        pm->AddPages(c.total - fsm.TotalPageCount());
        pm->WriteHeader(true);
        pm->FreeSpaceManager()->AllocatePage();  // rereads the counts
        EXPECT_EQ(fsm.GetGrowthStep(), c.step) << c.total;
    }
}

// With 48-byte pages the maps repeat every 64 pages: P = 64, X = 32 and,
// with 8 pages per extent, Q = 256, so the second EAM page is page 257.
TEST_P(FreeSpaceTest, GrowthAcrossMapBoundariesSkipsTheMapPages) {
    auto pm = files_.Create("db", 8, 48);
    auto& fsm = *pm->FreeSpaceManager();
    ASSERT_EQ(fsm.PFSSpan(), 64);
    ASSERT_EQ(fsm.EAMPageSpan(), 256);
    std::set<int32_t> owned;
    std::vector<int32_t> order;
    while (fsm.TotalPageCount() < 600) {
        int32_t page = fsm.AllocatePage();
        ASSERT_FALSE(fsm.IsMapPage(page)) << page;
        ASSERT_TRUE(owned.insert(page).second) << "handed out twice: " << page;
        order.push_back(page);
    }
    EXPECT_EQ(*std::next(std::find(order.begin(), order.end(), 63)), 65) << "the page after a PFS position skips it";
    // Growing past the second EAM page (257) hands out a page of its range
    // first: the last EAM page is always asked first.
    EXPECT_EQ(*std::next(std::find(order.begin(), order.end(), 236)), 258);
    for (int32_t page = 2; page <= *owned.rbegin(); ++page)
        EXPECT_NE(owned.count(page), size_t(fsm.IsMapPage(page))) << "every page but the maps, once: " << page;
    ExpectMapsConsistent(*pm, owned);
    // Freed pages behind several maps come back from the right ones, once
    // the file has no free page at its end.
    while (fsm.AllocatePage() != fsm.TotalPageCount() - 1) {
    }
    for (int32_t page : {70, 300, 520}) pm->FreePageNo(page);
    std::set<int32_t> again;
    for (int i = 0; i < 3; ++i) again.insert(fsm.AllocatePage());
    EXPECT_EQ(again, (std::set<int32_t>{70, 300, 520}));
}

// Pages taken several at a time are the pages single allocations would
// give, in their order, and leave the same maps and counts: from a new file,
// across map boundaries (48-byte pages: maps every 64 pages), and with holes
// freed before. The model is a second file that allocates one at a time.
TEST_P(FreeSpaceTest, SeveralPagesAtOnceAreThePagesSingleAllocationsGive) {
    struct Case {
        const char* name;
        int32_t before;              // single allocations first
        std::vector<int32_t> holes;  // then freed
        std::vector<int32_t> batches;
    };
    const Case cases[] = {
        {"new file", 0, {}, {1, 2, 5, 60}},
        {"across the maps", 50, {}, {100, 300, 7}},
        {"holes first", 120, {9, 10, 40, 70, 71, 100}, {3, 8, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StorageFiles modelFiles(GetParam());
        auto model = modelFiles.Create("model", 2, 48);
        auto pm = files_.Create(std::string("db ") + c.name, 2, 48);
        for (TVRDDiskPageManager* m : {model.get(), pm.get()}) {
            for (int i = 0; i < c.before; ++i) m->FreeSpaceManager()->AllocatePage();
            for (int32_t hole : c.holes) m->FreePageNo(hole);
        }
        std::set<int32_t> owned = UsedPages(*pm);
        for (int32_t count : c.batches) {
            std::vector<int32_t> single;
            for (int i = 0; i < count; ++i) single.push_back(model->FreeSpaceManager()->AllocatePage());
            const std::vector<int32_t> batch = pm->FreeSpaceManager()->AllocatePages(count);
            ASSERT_EQ(batch, single) << count << " pages";
            owned.insert(batch.begin(), batch.end());
            EXPECT_EQ(UsedPages(*pm), UsedPages(*model));
            pm->ReadHeader();
            model->ReadHeader();
            EXPECT_EQ(pm->GetHeader().TotalPageCount, model->GetHeader().TotalPageCount);
            EXPECT_EQ(pm->GetHeader().LastUsedPage, model->GetHeader().LastUsedPage);
            EXPECT_EQ(pm->DatabaseLockDepth(), 0);
        }
        ExpectMapsConsistent(*pm, owned);
        pm.reset();
        ExpectMapsConsistent(*files_.Open(std::string("db ") + c.name), owned);
    }
}

// Pages freed several at a time leave what freeing them one by one leaves:
// the same bits, last used page, page count (cuts made on the way, the
// growth step shrinking with the file), change counter and file size, each
// freed page below the count stamped freed, and the next allocations give
// the same pages. Holes only, the top pages downwards (a cut at nearly
// every step), upwards (one cut at the end), across the maps (48-byte
// pages: maps every 64 pages, so cuts take map pages), and in a random
// order. The model is a second file that frees one page at a time.
TEST_P(FreeSpaceTest, SeveralPagesFreedAtOnceLeaveWhatSingleFreesLeave) {
    struct Case {
        const char* name;
        int32_t used;  // pages allocated first, from a new file
        std::vector<int32_t> freed;
    };
    std::vector<int32_t> down, up, scattered;
    for (int32_t page = 299; page >= 150; --page) down.push_back(page);
    for (int32_t page = 120; page <= 299; ++page) up.push_back(page);
    for (int32_t page = 2; page < 300; ++page) scattered.push_back(page);
    std::mt19937_64 rng(5);
    std::shuffle(scattered.begin(), scattered.end(), rng);
    scattered.resize(200);
    const Case cases[] = {
        {"holes", 300, {9, 10, 40, 70, 71, 100, 230}},
        {"top pages downwards", 300, down},
        {"top pages upwards", 300, up},
        {"random order", 300, scattered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StorageFiles modelFiles(GetParam());
        auto model = modelFiles.Create("model", 2, 48);
        auto pm = files_.Create(std::string("db ") + c.name, 2, 48);
        std::set<int32_t> owned;
        for (TVRDDiskPageManager* m : {model.get(), pm.get()}) {
            while (m->FreeSpaceManager()->LastUsedPage() < c.used - 1)
                owned.insert(m->FreeSpaceManager()->AllocatePage());
        }
        std::vector<int32_t> freed;
        for (const int32_t page : c.freed)
            if (owned.erase(page) > 0) freed.push_back(page);
        ASSERT_FALSE(freed.empty());
        for (const int32_t page : freed) model->FreePageNo(page);
        pm->FreePageNos(freed);
        EXPECT_EQ(pm->DatabaseLockDepth(), 0);
        EXPECT_EQ(UsedPages(*pm), UsedPages(*model));
        pm->ReadHeader();
        model->ReadHeader();
        EXPECT_EQ(pm->GetHeader().TotalPageCount, model->GetHeader().TotalPageCount);
        EXPECT_EQ(pm->GetHeader().LastUsedPage, model->GetHeader().LastUsedPage);
        EXPECT_EQ(pm->GetHeader().ChangeCounter, model->GetHeader().ChangeCounter);
        EXPECT_EQ(pm->DatabaseFile().GetSize(), model->DatabaseFile().GetSize());
        for (const int32_t page : freed) {
            if (page < pm->GetHeader().TotalPageCount) {
                EXPECT_TRUE(pm->IsPageFreeOnDisk(page)) << page;
            }
        }
        ExpectMapsConsistent(*pm, owned);
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(pm->FreeSpaceManager()->AllocatePage(), model->FreeSpaceManager()->AllocatePage());
        pm.reset();
        ExpectMapsConsistent(*files_.Open(std::string("db ") + c.name), owned);
    }
}

// Growth reserves the disk space of its pages, so that a full disk fails
// the growth and not a page write in a commit.
TEST(FreeSpaceGrowth, GrownPagesHaveTheirDiskSpace) {
    StorageFiles files(Backing::Posix);
    auto pm = files.Create("db", 8, 4096);
    auto& fsm = *pm->FreeSpaceManager();
    while (fsm.TotalPageCount() < 300) fsm.AllocatePage();
    struct stat st;
    ASSERT_EQ(::stat(files.Path("db").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, pm->PagesOffset() + int64_t(fsm.TotalPageCount()) * 4096);
    EXPECT_GE(int64_t(st.st_blocks) * 512, st.st_size - 4096) << "no hole where the pages are";
}

TEST_P(FreeSpaceTest, ALockedDatabaseRefusesAllocationAndFreeing) {
    files_.Create("db", 8, 1024)->FreeSpaceManager()->AllocatePage();
    auto pm = files_.Open("db");
    auto& fsm = *pm->FreeSpaceManager();
    ASSERT_EQ(fsm.AllocatePage(), 3);
    auto other = files_.Fs().Open(files_.Path("db"), files::Access::Read, files::Share::ReadWrite,
                                  files::Disposition::OpenExisting, nullptr);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->TryLockRange(360, 1));
    try {
        fsm.AllocatePage();
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Database is locked - Native error: 20231");
    }
    EXPECT_EQ(NativeErrorOf([&] { fsm.FreePage(2); }), 20232);
    EXPECT_EQ(pm->DatabaseLockDepth(), 0);
    ASSERT_TRUE(other->UnlockRange(360, 1));
    EXPECT_EQ(fsm.AllocatePage(), 4);
    pm->FreePageNo(2);
}

// Positions with 8,112-byte pages and 8 pages per extent.
TEST(FreeSpacePositions, MapPagesOfTheApplicationsGeometry) {
    StorageFiles files(Backing::Memory);
    auto pm = files.Create("db", 8, 8112);
    auto& fsm = *pm->FreeSpaceManager();
    EXPECT_EQ(fsm.PFSSpan(), 64576);
    EXPECT_EQ(fsm.EAMExtentSpan(), 32288);
    EXPECT_EQ(fsm.EAMPageSpan(), 258304);
    struct Case {
        int64_t page;
        bool map;
    } pages[] = {{0, true},       {1, true},       {2, false},      {64575, false}, {64576, true},
                 {64577, false},  {129152, true},  {258304, true},  {258305, true}, {258306, false},
                 {322880, true},  {516608, true},  {516609, true}};
    for (const auto& c : pages) EXPECT_EQ(fsm.IsMapPage(c.page), c.map) << c.page;
    EXPECT_EQ(fsm.PFSPageNo(1), 64576);
    EXPECT_EQ(fsm.EAMPageNo(0), 1);
    EXPECT_EQ(fsm.EAMPageNo(1), 258305) << "right after the PFS page at 4 P";
    EXPECT_EQ(fsm.EAMPageNo(2), 516609);
}

TEST(FreeSpacePositions, AnEamPageNotOnAPfsPositionSitsAtItsOwnSpan) {
    // 3 pages per extent with 48-byte pages: P = 64, Q = 96.
    StorageFiles files(Backing::Memory);
    auto pm = files.Create("db", 3, 48);
    auto& fsm = *pm->FreeSpaceManager();
    EXPECT_EQ(fsm.EAMPageNo(1), 96);
    EXPECT_EQ(fsm.EAMPageNo(2), 193) << "192 is also a PFS position";
    EXPECT_TRUE(fsm.IsMapPage(96));
    EXPECT_FALSE(fsm.IsMapPage(97));
    EXPECT_TRUE(fsm.IsMapPage(193));
    EXPECT_FALSE(fsm.IsMapPage(65)) << "65 follows a PFS page but no EAM page";
}

TEST(FreeSpacePositions, TheMapPageCheckAgreesWithThePositionsInAnyOrderOfPages) {
    // The check keeps the run between map pages its last answer lay in: in
    // both geometries, pages asked for going up, going down and in a shuffled
    // order (hopping between runs, landing right after a page that is both a
    // PFS and an EAM position) are refused exactly when they are map pages.
    struct Geometry {
        int32_t pagesPerExtent;
        int32_t pageSize;
        std::vector<int64_t> near;  // positions whose neighbours are asked for
    } geometries[] = {{3, 48, {0, 64, 96, 128, 192, 256, 288, 384, 576}},
                      {8, 8112, {0, 64576, 129152, 258304, 322880, 516608}}};
    std::mt19937 rng(5);
    for (const Geometry& g : geometries) {
        StorageFiles files(Backing::Memory);
        auto pm = files.Create("db", g.pagesPerExtent, g.pageSize);
        auto& fsm = *pm->FreeSpaceManager();
        std::vector<int32_t> pages;
        for (const int64_t at : g.near)
            for (int64_t p = std::max<int64_t>(at - 3, 0); p <= at + 3; ++p) pages.push_back(static_cast<int32_t>(p));
        if (g.pageSize == 48)
            for (int32_t p = 0; p < 600; ++p) pages.push_back(p);
        std::vector<int32_t> down(pages.rbegin(), pages.rend());
        std::vector<int32_t> shuffled = pages;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        for (const auto* order : {&pages, &down, &shuffled}) {
            for (const int32_t page : *order) {
                ASSERT_EQ(NativeErrorOf([&] { fsm.CheckNotMapPage(page); }), fsm.IsMapPage(page) ? 30434 : 0)
                    << g.pageSize << " " << page;
            }
        }
    }
}

TEST(FreeSpacePositions, ExtentPfsRanges) {
    StorageFiles files(Backing::Memory);
    auto pm = files.Create("db", 3, 48);  // P = 64, 3 pages per extent
    auto& fsm = *pm->FreeSpaceManager();
    while (fsm.TotalPageCount() < 100) fsm.AllocatePage();
    int32_t total = fsm.TotalPageCount();
    ASSERT_LT(total, 128);
    struct Case {
        int64_t extent;
        bool ok;
        int64_t first, last;
    } cases[] = {
        {0, true, 0, 0},
        {21, true, 0, 1},   // pages 63 to 65 straddle PFS pages 0 and 1
        {42, true, 1, 1},   // pages 126 to 128: PFS page 2 (page 128) lies beyond the file
        {50, false, 2, 2},  // pages 150 to 152: no PFS page of theirs exists
    };
    for (const auto& c : cases) {
        int64_t first = -1, last = -1;
        EXPECT_EQ(fsm.ExtentPFSRange(c.extent, first, last), c.ok) << c.extent;
        EXPECT_EQ(first, c.first) << c.extent;
        if (c.ok) {
            EXPECT_EQ(last, c.last) << c.extent;
        }
    }
}

// Every write or size change of an allocation or freeing fails in turn; the
// operation raises the engine's error, and afterwards the maps are
// consistent and no page is handed out twice.
TEST(FreeSpaceFaults, InjectedWriteFailuresLeaveTheMapsConsistent) {
    for (int64_t k = 1; k <= 60; ++k) {
        SCOPED_TRACE(k);
        StorageFiles files(Backing::Fault);
        auto pm = files.Create("db", 2, 48);  // maps every 64 pages: growth crosses them
        auto& fsm = *pm->FreeSpaceManager();
        std::set<int32_t> owned;
        for (int i = 0; i < 60; ++i) owned.insert(fsm.AllocatePage());
        files.Fault().FailCall(files::FaultFileSystem::kWrite | files::FaultFileSystem::kSetSize, k, EIO,
                               k % 3 == 0 ? 0 : 2);  // one failure alone is cured by the retry
        int failures = 0;
        for (int i = 0; i < 40; ++i) {
            int32_t victim = -1;
            try {
                if (i % 4 == 3 && !owned.empty()) {
                    victim = *std::next(owned.begin(), int(owned.size()) / 2);
                    pm->FreePageNo(victim);
                    owned.erase(victim);
                } else {
                    int32_t page = fsm.AllocatePage();
                    ASSERT_TRUE(owned.insert(page).second) << "handed out twice: " << page;
                    ASSERT_FALSE(fsm.IsMapPage(page));
                }
            } catch (const EVRDException& e) {
                ++failures;
                EXPECT_EQ(pm->DatabaseLockDepth(), 0) << e.what();
                // A freeing that failed after clearing the page's bit (while
                // cutting the file) has freed it all the same.
                if (victim >= 0 && !fsm.IsPageUsed(victim)) owned.erase(victim);
            }
        }
        files.Fault().Heal();
        EXPECT_GT(failures, 0);
        // A header write that failed may have left the stored L behind a
        // used page; the maps themselves are whole.
        ExpectMapsConsistent(*pm, owned, false);
        // Frees between the failed growth and the next one: the search for
        // the last used page must not settle on a bit past the page count.
        for (int i = 0; i < 6 && owned.size() > 4; ++i) {
            const int32_t victim = *std::prev(owned.end(), 1 + i % 3);
            pm->FreePageNo(victim);
            owned.erase(victim);
        }
        for (int i = 0; i < 80; ++i) {
            int32_t page = fsm.AllocatePage();
            ASSERT_TRUE(owned.insert(page).second) << "handed out twice after healing: " << page;
            ASSERT_FALSE(fsm.IsMapPage(page));
        }
        ExpectMapsConsistent(*pm, owned);
        // The file as the next process finds it.
        pm.reset();
        auto reopened = files.Open("db");
        ExpectMapsConsistent(*reopened, owned);
        const int32_t last = *owned.rbegin();
        reopened->FreePageNo(last);
        owned.erase(last);
        ASSERT_TRUE(owned.insert(reopened->FreeSpaceManager()->AllocatePage()).second);
    }
}

// A batch of frees whose k-th write fails (once, cured by the retry, or for
// good until healed): the pages it cleared are free, the others stay
// marked used (leaks), and afterwards no page still in use is handed out,
// in this process or the next. The batch holds holes and the free tail,
// across map pages (48-byte pages: maps every 64 pages).
TEST(FreeSpaceFaults, AFailedMultiPageFreeingHandsNoPageOutTwice) {
    for (int64_t k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        StorageFiles files(Backing::Fault);
        auto pm = files.Create("db", 2, 48);
        auto& fsm = *pm->FreeSpaceManager();
        std::set<int32_t> owned;
        for (int i = 0; i < 150; ++i) owned.insert(fsm.AllocatePage());
        std::vector<int32_t> batch;
        for (auto it = owned.rbegin(); it != owned.rend() && batch.size() < 40; ++it) batch.push_back(*it);
        for (int32_t page : {5, 30, 70, 71}) batch.push_back(page);
        files.Fault().FailCall(files::FaultFileSystem::kWrite | files::FaultFileSystem::kSetSize, k, EIO,
                               k % 3 == 0 ? 0 : 2);
        try {
            fsm.FreePages(batch);
        } catch (const EVRDException& e) {
            EXPECT_EQ(pm->DatabaseLockDepth(), 0) << e.what();
        }
        files.Fault().Heal();
        for (int32_t page : batch) {
            if (!fsm.IsPageUsed(page)) owned.erase(page);
        }
        ExpectMapsConsistent(*pm, owned, false);
        for (int i = 0; i < 60; ++i) ASSERT_TRUE(owned.insert(fsm.AllocatePage()).second) << "handed out twice";
        ExpectMapsConsistent(*pm, owned);
        pm.reset();
        auto reopened = files.Open("db");
        ExpectMapsConsistent(*reopened, owned);
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(owned.insert(reopened->FreeSpaceManager()->AllocatePage()).second) << "handed out twice";
    }
}

// A process dies between its growth's map writes and the header with the
// new page count: every write from the k-th on fails, so nothing is undone.
// The next process frees pages and grows the file; no call may meet
// "Invalid database format" and no page may be handed out twice.
TEST(FreeSpaceFaults, AProcessThatDiesInItsGrowthLeavesMapsTheNextOneCanUse) {
    for (int32_t before : {4, 30, 58, 61, 62}) {
        for (int64_t k = 1; k <= 8; ++k) {
            SCOPED_TRACE(testing::Message() << before << " pages, write " << k);
            StorageFiles files(Backing::Fault);
            std::set<int32_t> owned;
            {
                auto dying = files.Create("db", 2, 48);
                auto& fsm = *dying->FreeSpaceManager();
                for (int i = 0; i < before; ++i) owned.insert(fsm.AllocatePage());
                files.Fault().FailCall(files::FaultFileSystem::kWrite | files::FaultFileSystem::kSetSize, k, EIO, 0);
                for (int i = 0; i < 12; ++i) {
                    try {
                        ASSERT_TRUE(owned.insert(fsm.AllocatePage()).second);
                    } catch (const EVRDException&) {
                        break;
                    }
                }
            }
            files.Fault().Heal();
            auto next = files.Open("db");
            auto& fsm = *next->FreeSpaceManager();
            for (int i = 0; i < 5 && owned.size() > 2; ++i) {
                const int32_t victim = *std::prev(owned.end());
                ASSERT_NO_THROW(next->FreePageNo(victim)) << victim;
                owned.erase(victim);
            }
            for (int i = 0; i < 90; ++i) {
                int32_t page = -1;
                ASSERT_NO_THROW(page = fsm.AllocatePage());
                ASSERT_TRUE(owned.insert(page).second) << "handed out twice: " << page;
            }
            ExpectMapsConsistent(*next, owned);
            ExpectMapsConsistent(*files.Open("db"), owned);
        }
    }
}

// An allocation that fails after marking its page gives the page back: the
// maps hold exactly the pages handed out, and the next allocation takes the
// same page. Each write of the allocation fails in turn (with its retry),
// for a page from a hole and for a page from a growth.
TEST(FreeSpaceFaults, AFailedAllocationLeavesNoPageMarked) {
    for (bool growth : {false, true}) {
        for (int64_t k = 1; k <= 8; ++k) {
            SCOPED_TRACE(testing::Message() << (growth ? "growth" : "hole") << ", write " << k);
            StorageFiles files(Backing::Fault);
            auto pm = files.Create("db", 2, 48);
            auto& fsm = *pm->FreeSpaceManager();
            while (fsm.TotalPageCount() < 20 || fsm.LastUsedPage() < fsm.TotalPageCount() - 1) fsm.AllocatePage();
            if (!growth) pm->FreePageNo(9);
            const std::set<int32_t> before = UsedPages(*pm);
            files.Fault().FailCall(files::FaultFileSystem::kWrite | files::FaultFileSystem::kSetSize, k, EIO, 2);
            int32_t page = -1;
            try {
                page = fsm.AllocatePage();
            } catch (const EVRDException&) {
            }
            files.Fault().Heal();
            EXPECT_EQ(pm->DatabaseLockDepth(), 0);
            std::set<int32_t> expected = before;
            if (page >= 0) expected.insert(page);
            EXPECT_EQ(UsedPages(*pm), expected) << "handed out: " << page;
            if (page < 0) {
                page = fsm.AllocatePage();
                if (!growth) {
                    EXPECT_EQ(page, 9) << "the hole's page comes back";
                }
                EXPECT_EQ(before.count(page), 0u);
            }
            ExpectMapsConsistent(*pm, expected);
        }
    }
}

// The same for pages taken several at a time: a call whose k-th write
// fails (with its retry) hands out none of its pages and leaves none
// marked, whether its pages come from holes, from growths across the maps,
// or both; the pages before it stay as they were.
TEST(FreeSpaceFaults, AFailedMultiPageAllocationLeavesNoPageMarked) {
    for (int32_t count : {5, 40}) {
        for (int64_t k = 1; k <= 12; ++k) {
            SCOPED_TRACE(testing::Message() << count << " pages, write " << k);
            StorageFiles files(Backing::Fault);
            auto pm = files.Create("db", 2, 48);
            auto& fsm = *pm->FreeSpaceManager();
            while (fsm.TotalPageCount() < 20 || fsm.LastUsedPage() < fsm.TotalPageCount() - 1) fsm.AllocatePage();
            for (int32_t hole : {5, 9, 13}) pm->FreePageNo(hole);
            const std::set<int32_t> before = UsedPages(*pm);
            files.Fault().FailCall(files::FaultFileSystem::kWrite | files::FaultFileSystem::kSetSize, k, EIO, 2);
            std::vector<int32_t> pages;
            bool failed = false;
            try {
                pages = fsm.AllocatePages(count);
            } catch (const EVRDException&) {
                failed = true;
            }
            files.Fault().Heal();
            EXPECT_EQ(pm->DatabaseLockDepth(), 0);
            std::set<int32_t> expected = before;
            if (!failed) {
                ASSERT_EQ(static_cast<int32_t>(pages.size()), count);
                expected.insert(pages.begin(), pages.end());
                EXPECT_EQ(expected.size(), before.size() + pages.size()) << "a page handed out twice";
            }
            EXPECT_EQ(UsedPages(*pm), expected);
            ExpectMapsConsistent(*pm, expected);
            if (failed) {
                pages = fsm.AllocatePages(count);
                EXPECT_EQ(pages.front(), 5) << "the first hole comes back";
                for (int32_t page : pages) EXPECT_EQ(before.count(page), 0u) << page;
            }
        }
    }
}

// Map pages kept between calls, with two page managers on one file (each
// holding its own locks, as two processes do).
TEST(KeptMapPages, EachManagerSeesTheOthersAllocationsAndFrees) {
    StorageFiles files(Backing::Memory);
    files.Create("db", 2, 48).reset();  // made unshared; opened again shared
    auto a = files.Open("db");
    auto b = files.Open("db");
    std::set<int32_t> owned;
    for (int i = 0; i < 150; ++i) {
        for (TVRDDiskPageManager* pm : {a.get(), b.get()}) {
            const int32_t page = pm->FreeSpaceManager()->AllocatePage();
            ASSERT_TRUE(owned.insert(page).second) << "handed out twice: " << page;
        }
    }
    ExpectMapsConsistent(*a, owned);
    // Once the file has no free page at its end, a page one frees is the
    // first the other hands out.
    while (a->FreeSpaceManager()->AllocatePage() != a->FreeSpaceManager()->TotalPageCount() - 1) {
    }
    for (int32_t page : {20, 90, 150}) {
        b->FreePageNo(page);
        EXPECT_EQ(a->FreeSpaceManager()->AllocatePage(), page);
        a->FreePageNo(page);
        EXPECT_EQ(b->FreeSpaceManager()->AllocatePage(), page);
    }
}

// A cut takes map page 128 away and the other manager's growth writes a new
// one there, whose version comes to equal the one the first manager kept of
// the old page. The kept copy, which shows page 132 free, must not be
// trusted: page 132 belongs to the other manager now.
TEST(KeptMapPages, AMapPageCutAndWrittenAgainIsNotTakenForTheKeptOne) {
    StorageFiles files(Backing::Memory);
    files.Create("db", 2, 48).reset();
    auto a = files.Open("db");
    auto& fsm = *a->FreeSpaceManager();
    ASSERT_EQ(fsm.PFSSpan(), 64);
    std::set<int32_t> ownedByA;
    while (fsm.TotalPageCount() <= 141) ownedByA.insert(fsm.AllocatePage());
    a->FreePageNo(132);
    ownedByA.erase(132);
    const int32_t keptVersion = a->ReadPageVersion(128);

    auto b = files.Open("db");
    for (auto it = ownedByA.lower_bound(70); it != ownedByA.end();) {
        b->FreePageNo(*it);
        it = ownedByA.erase(it);
    }
    b->ReadHeader();
    ASSERT_LE(b->GetHeader().TotalPageCount, 128) << "the cut took page 128 away";
    std::set<int32_t> ownedByB;
    for (int i = 0; i < 300 && !(ownedByB.count(132) && b->ReadPageVersion(128) == keptVersion); ++i)
        ownedByB.insert(b->FreeSpaceManager()->AllocatePage());
    ASSERT_TRUE(ownedByB.count(132));
    ASSERT_EQ(b->ReadPageVersion(128), keptVersion) << "the new page 128 carries the kept version";

    for (int i = 0; i < 20; ++i) {
        const int32_t page = fsm.AllocatePage();
        ASSERT_EQ(ownedByB.count(page), 0u) << "a page of the other manager handed out again: " << page;
        ownedByA.insert(page);
    }
    std::set<int32_t> all = ownedByA;
    all.insert(ownedByB.begin(), ownedByB.end());
    ExpectMapsConsistent(*a, all);
}

// Between processes: the engine helper allocates and frees on the same file
// while this process does.
class KeptMapPagesShared : public testing::Test {
protected:
    void SetUp() override {
        files_.Create("db", 2, 48).reset();
        pm_ = files_.Open("db");
        pm_->SetLockRetry(20000, 1);
        helper_ = std::make_unique<test::ChildProcess>(ENGINE_HELPER_PATH);
        ASSERT_EQ(helper_->Call("retry 20000 1"), "ok");
        ASSERT_EQ(helper_->Call("openpages " + files_.Path("db")), "ok");
    }
    // The page numbers of an "ok P,P,..." reply.
    static std::vector<int32_t> Pages(const std::string& reply) {
        std::vector<int32_t> pages;
        if (reply.rfind("ok ", 0) != 0) {
            ADD_FAILURE() << reply;
            return pages;
        }
        std::istringstream in(reply.substr(3));
        std::string item;
        while (std::getline(in, item, ',')) pages.push_back(std::stoi(item));
        return pages;
    }

    StorageFiles files_{Backing::Posix};
    std::unique_ptr<TVRDDiskPageManager> pm_;
    std::unique_ptr<test::ChildProcess> helper_;
};

TEST_F(KeptMapPagesShared, TwoProcessesAllocatingAtOnceNeverGetTheSamePage) {
    std::string reply;
    std::thread other([&] { reply = helper_->Call("allocate 400", 120000); });
    std::vector<int32_t> mine;
    for (int i = 0; i < 400; ++i) mine.push_back(pm_->FreeSpaceManager()->AllocatePage());
    other.join();
    std::set<int32_t> all(mine.begin(), mine.end());
    for (int32_t page : Pages(reply)) EXPECT_TRUE(all.insert(page).second) << "handed out twice: " << page;
    EXPECT_EQ(all.size(), 800u);
    ExpectMapsConsistent(*pm_, all);
}

TEST_F(KeptMapPagesShared, PagesAnotherProcessFreedAreHandedOutAgain) {
    // A file with no free page at its end: freed pages are the only ones.
    std::set<int32_t> mine;
    auto& fsm = *pm_->FreeSpaceManager();
    while (mine.size() < 100 || *mine.rbegin() != fsm.TotalPageCount() - 1) mine.insert(fsm.AllocatePage());
    ASSERT_EQ(helper_->Call("free 10,40,66,90"), "ok");
    for (int32_t page : {10, 40, 66, 90}) mine.erase(page);
    std::set<int32_t> again;
    for (int i = 0; i < 4; ++i) again.insert(fsm.AllocatePage());
    EXPECT_EQ(again, (std::set<int32_t>{10, 40, 66, 90}));
    mine.insert(again.begin(), again.end());
    // And pages it took are not handed out here.
    const std::vector<int32_t> theirs = Pages(helper_->Call("allocate 30"));
    std::set<int32_t> all = mine;
    for (int32_t page : theirs) ASSERT_TRUE(all.insert(page).second) << page;
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(all.insert(fsm.AllocatePage()).second);
    ExpectMapsConsistent(*pm_, all);
}

}  // namespace
}  // namespace vrd
