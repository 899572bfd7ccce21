// Commits that reach the disk step by step (a sync after the header marked
// "being written", after the pages, after the header marked consistent),
// and commits that find an unfinished one and refuse to hide it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/file_format.h"
#include "tests/engine/storage/file/storage_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using files::FaultFileSystem;
using test::Backing;
using test::NativeErrorOf;
using test::StorageFiles;

constexpr int32_t kSession = 1;

// The shapes of a commit: pages changed, pages added (growing the file), or
// pages removed.
enum class Shape { Modify, Add, Remove };

// Twelve committed pages for the commits to change.
std::vector<int32_t> CommitPages(TVRDDiskPageManager& pm) {
    std::vector<int32_t> pageNos;
    for (int i = 0; i < 12; ++i) {
        TVRDPage* page = pm.AddPage(kSession, db_format::kTableRecordPage);
        page->GetPageData()[0] = uint8_t(i);
        pageNos.push_back(page->GetPageNo());
        pm.ReleasePage(page);
    }
    pm.ApplyChanges(kSession);
    return pageNos;
}

void Change(TVRDDiskPageManager& pm, Shape shape, const std::vector<int32_t>& pageNos) {
    switch (shape) {
        case Shape::Modify:
            for (int32_t pageNo : {pageNos[0], pageNos[3]}) {
                TVRDPage* page = pm.GetPage(kSession, pageNo, true, db_format::kTableRecordPage);
                ++page->GetPageData()[0];
                page->SetModified(true);
                pm.ReleasePage(page);
            }
            break;
        case Shape::Add:
            for (int i = 0; i < 12; ++i) pm.ReleasePage(pm.AddPage(kSession, db_format::kTableRecordPage));
            break;
        case Shape::Remove:
            // The last ten pages: the free tail is long enough to be cut.
            for (size_t i = 2; i < pageNos.size(); ++i) pm.RemovePage(kSession, pageNos[i]);
            break;
    }
}

uint8_t StoredCommitState(StorageFiles& files, TVRDDiskPageManager& pm) {
    return files.Content("db").at(size_t(pm.HeaderOffset() + db_format::header::kCommitState));
}

bool OpensNeedingRepair(StorageFiles& files) {
    TVRDDiskPageManager pm;
    pm.SetLockRetry(3, 1);
    bool multiUser = true, needsRepair = false, readOnly = false;
    pm.OpenDatabaseFile(files.Path("db"), {}, multiUser, false, needsRepair, readOnly);
    return needsRepair;
}

TEST(DurableCommits, EveryCommitShapeSyncsThreeTimesAndNoneWithTheSwitchOff) {
    for (const Shape shape : {Shape::Modify, Shape::Add, Shape::Remove}) {
        for (const bool durable : {true, false}) {
            SCOPED_TRACE(testing::Message() << "shape " << int(shape) << (durable ? " durable" : " not durable"));
            StorageFiles files(Backing::Fault);
            files.Create("db", 8, 1024)->CloseDatabaseFile();
            auto pm = files.Open("db");
            const std::vector<int32_t> pageNos = CommitPages(*pm);
            pm->SetDurableCommits(durable);
            Change(*pm, shape, pageNos);
            const int64_t syncs = files.Fault().Calls(FaultFileSystem::kSync);
            pm->ApplyChanges(kSession);
            EXPECT_EQ(files.Fault().Calls(FaultFileSystem::kSync) - syncs, durable ? 3 : 0);
            EXPECT_EQ(StoredCommitState(files, *pm), db_format::kCommitConsistent);
        }
    }
}

// What a commit sends to the file, in order: each header write as "H" and
// the commit state it carries, each sync as "S", and the page writes and
// size changes between them as one "P" (a cut as "C").
std::string CommitTrace(const std::vector<FaultFileSystem::LogEntry>& log, const std::string& path,
                        int64_t headerOffset) {
    using E = FaultFileSystem::LogEntry;
    std::string trace;
    for (const E& e : log) {
        if (e.path != path) continue;
        if (e.kind == E::kSync) {
            trace += 'S';
        } else if (e.kind == E::kWrite && e.offset == headerOffset && e.length == db_format::kMainHeaderSize) {
            trace += "H" + std::to_string(int(e.data.at(db_format::header::kCommitState)));
        } else if (e.kind == E::kSetSize) {
            trace += 'C';
        } else if (trace.empty() || trace.back() != 'P') {
            trace += 'P';
        }
    }
    return trace;
}

// The header marked "being written" reaches the disk before any page, every
// page and cut before the header marked consistent, and that header before
// the commit returns; with the switch off the order stays, without syncs.
TEST(DurableCommits, TheLogShowsHeadersPagesAndSyncsInOrder) {
    struct Case {
        Shape shape;
        bool durable;
        const char* trace;
    };
    const Case cases[] = {
        {Shape::Modify, true, "H1SPSH2S"},   {Shape::Modify, false, "H1PH2"},
        {Shape::Add, true, "H1SPSH2S"},      {Shape::Add, false, "H1PH2"},
        // The cut writes the smaller page count (still marked) before the
        // file is cut.
        {Shape::Remove, true, "H1SPH1CSH2S"}, {Shape::Remove, false, "H1PH1CH2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << int(c.shape) << (c.durable ? " durable" : " not durable"));
        StorageFiles files(Backing::Fault);
        files.Create("db", 8, 1024)->CloseDatabaseFile();
        auto pm = files.Open("db");
        const std::vector<int32_t> pageNos = CommitPages(*pm);
        pm->SetDurableCommits(c.durable);
        Change(*pm, c.shape, pageNos);
        const int32_t pagesBefore = pm->GetTotalPageCount();
        files.Fault().StartLog();
        pm->ApplyChanges(kSession);
        files.Fault().StopLog();
        EXPECT_EQ(CommitTrace(files.Fault().Log(), files.Path("db"), pm->HeaderOffset()), c.trace);
        if (c.shape == Shape::Remove) {
            EXPECT_LT(pm->GetTotalPageCount(), pagesBefore);
        }
    }
}

// The k-th sync of a commit fails: the commit fails with 30379 after that
// one try, the header stays marked "being written", and the next commit and
// the next open report the unfinished commit.
TEST(DurableCommits, AFailedSyncFailsTheCommitOnceAndLeavesTheFileMarked) {
    for (int64_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        StorageFiles files(Backing::Fault);
        files.Create("db", 8, 1024)->CloseDatabaseFile();
        auto pm = files.Open("db");
        const std::vector<int32_t> pageNos = CommitPages(*pm);
        Change(*pm, Shape::Modify, pageNos);
        const int64_t syncs = files.Fault().Calls(FaultFileSystem::kSync);
        files.Fault().FailCall(FaultFileSystem::kSync, k);
        EXPECT_EQ(NativeErrorOf([&] { pm->ApplyChanges(kSession); }), 30379);
        files.Fault().Heal();
        EXPECT_EQ(files.Fault().Calls(FaultFileSystem::kSync) - syncs, k) << "no second try";
        // The last sync follows the consistent header: only the first two
        // leave the mark.
        if (k == 3) continue;
        EXPECT_EQ(StoredCommitState(files, *pm), db_format::kCommitWriting);
        pm->CancelChanges(kSession);
        Change(*pm, Shape::Modify, pageNos);
        EXPECT_EQ(NativeErrorOf([&] { pm->ApplyChanges(kSession); }), kErrPreviousCommitUnfinished.Code);
        EXPECT_EQ(StoredCommitState(files, *pm), db_format::kCommitWriting);
        pm->CancelChanges(kSession);
        EXPECT_TRUE(OpensNeedingRepair(files));
    }
}

// Process A dies between its two headers (stood in for by a page write that
// fails after the "being written" header); B, which had the file open
// already, gets 20901 and writes nothing.
TEST(DurableCommits, ACommitAfterADeadCommitterIsRefusedAndWritesNothing) {
    StorageFiles files(Backing::Fault);
    files.Create("db", 8, 1024)->CloseDatabaseFile();
    auto a = files.Open("db");
    const std::vector<int32_t> pageNos = CommitPages(*a);
    auto b = files.Open("db");
    Change(*a, Shape::Modify, pageNos);
    files.Fault().FailCall(FaultFileSystem::kWrite, 2, 5, 0);
    EXPECT_NE(NativeErrorOf([&] { a->ApplyChanges(kSession); }), 0);
    files.Fault().Heal();
    a->CancelChanges(kSession);
    a.reset();

    Change(*b, Shape::Modify, pageNos);
    const std::vector<unsigned char> before = files.Content("db");
    try {
        b->ApplyChanges(kSession);
        FAIL() << "the commit went over an unfinished one";
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 20901);
        EXPECT_STREQ(e.what(),
                     "Cannot commit changes. A previous commit did not finish. Try to repair database - Native error: "
                     "20901");
    }
    EXPECT_EQ(files.Content("db"), before);
    EXPECT_EQ(StoredCommitState(files, *b), db_format::kCommitWriting);
    EXPECT_EQ(b->DatabaseLockDepth(), 0);
    b->CancelChanges(kSession);
    EXPECT_TRUE(OpensNeedingRepair(files));
}

}  // namespace
}  // namespace vrd
