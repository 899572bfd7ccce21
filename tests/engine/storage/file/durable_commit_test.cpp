// Commits that reach the disk step by step (the journal of the pages they
// overwrite, the header marked "being written", the pages, the header
// marked consistent, each with its sync, then the journal zeroed), commits that
// fail and are undone at once, commits that find a dead committer's and
// undo it from its journal, and those that find one without a journal and
// refuse to hide it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/file_format.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/storage/file/rollback_journal.h"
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

bool OpensNeedingRepair(StorageFiles& files, const TVRDPassword& password = {}) {
    TVRDDiskPageManager pm;
    pm.SetLockRetry(3, 1);
    bool multiUser = true, needsRepair = false, readOnly = false;
    pm.OpenDatabaseFile(files.Path("db"), password, multiUser, false, needsRepair, readOnly);
    return needsRepair;
}

TEST(DurableCommits, EveryCommitShapeSyncsFourTimesAndNoneWithTheSwitchOff) {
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
            EXPECT_EQ(files.Fault().Calls(FaultFileSystem::kSync) - syncs, durable ? 4 : 0);
            EXPECT_EQ(StoredCommitState(files, *pm), db_format::kCommitConsistent);
        }
    }
}

// What a commit sends to the file and its journal, in order: each header
// write as "H" and the commit state it carries, each sync of the file as
// "S", and the page writes and size changes between them as one "P" (a
// cut as "C"); the journal's writes as one "J", its header zeroed as "Z",
// its sync as "s".
std::string CommitTrace(const std::vector<FaultFileSystem::LogEntry>& log, const std::string& path,
                        int64_t headerOffset) {
    using E = FaultFileSystem::LogEntry;
    const std::string journal = TVRDRollbackJournal::PathFor(path);
    std::string trace;
    for (const E& e : log) {
        if (e.path == journal) {
            const bool zeroed = e.kind == E::kWrite && e.offset == 0 &&
                                std::all_of(e.data.begin(), e.data.end(), [](unsigned char b) { return b == 0; });
            if (e.kind == E::kSync) {
                trace += 's';
            } else if (zeroed) {
                trace += 'Z';
            } else if (trace.empty() || trace.back() != 'J') {
                trace += 'J';
            }
            continue;
        }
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

// The journal reaches the disk before the header marked "being written",
// that header before any page, every page and cut before the header marked
// consistent, that header before the journal is zeroed (no sync: a
// consistent header ignores any journal) and the commit returns; with the
// switch off the order stays, without syncs.
TEST(DurableCommits, TheLogShowsHeadersPagesAndSyncsInOrder) {
    struct Case {
        Shape shape;
        bool durable;
        const char* trace;
    };
    const Case cases[] = {
        {Shape::Modify, true, "JsH1SPSH2SZ"},    {Shape::Modify, false, "JH1PH2Z"},
        {Shape::Add, true, "JsH1SPSH2SZ"},       {Shape::Add, false, "JH1PH2Z"},
        // The cut writes the smaller page count (still marked) before the
        // file is cut.
        {Shape::Remove, true, "JsH1SPH1CSH2SZ"}, {Shape::Remove, false, "JH1PH1CH2Z"},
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

// The bytes of the committed pages, read through a page manager of its own.
std::vector<uint8_t> FirstBytes(StorageFiles& files, const std::vector<int32_t>& pageNos,
                                const TVRDPassword& password = {}) {
    auto pm = files.Open("db", false, password);
    std::vector<uint8_t> bytes;
    for (int32_t pageNo : pageNos) {
        if (!pm->FreeSpaceManager()->IsPageUsed(pageNo)) {
            bytes.push_back(0xEE);
            continue;
        }
        TVRDPage* page = pm->GetPage(2, pageNo, true, db_format::kTableRecordPage);
        bytes.push_back(page->GetPageData()[0]);
        pm->ReleasePage(page);
    }
    return bytes;
}

// A step of a commit fails: the commit fails, and what it wrote is undone;
// the file holds the pages as before, opens without asking for a repair,
// and the same change commits next. A failed sync is not tried again, so
// the commit undoes itself at once; a write is tried again after a
// reconnect, so here writes fail for good from the k-th on: the undo fails
// too, and the next open does it. A failure to zero the journal after the
// consistent header fails nothing: the commit is whole.
TEST(DurableCommits, AFailedStepFailsTheCommitAndLeavesTheFileAsItWas) {
    struct Case {
        unsigned op;
        int64_t k;
        int32_t code;  // 0: any
    };
    // Syncs: the journal, the marked header, the pages, the consistent
    // header. Writes: the journal (its images and header in one write), the
    // marked header, the first page (or freed page's version), the next.
    const Case cases[] = {
        {FaultFileSystem::kSync, 1, kErrJournalWrite.Code},  {FaultFileSystem::kSync, 2, 30379},
        {FaultFileSystem::kSync, 3, 30379},                  {FaultFileSystem::kSync, 4, 30379},
        {FaultFileSystem::kWrite, 1, kErrJournalWrite.Code}, {FaultFileSystem::kWrite, 2, 10462},
        {FaultFileSystem::kWrite, 3, 0},                     {FaultFileSystem::kWrite, 4, 0},
    };
    for (const Shape shape : {Shape::Modify, Shape::Remove}) {
        for (const Case& c : cases) {
            const bool sync = c.op == FaultFileSystem::kSync;
            SCOPED_TRACE(testing::Message() << "shape " << int(shape) << (sync ? " sync " : " write ") << c.k);
            StorageFiles files(Backing::Fault);
            files.Create("db", 8, 1024)->CloseDatabaseFile();
            auto pm = files.Open("db");
            const std::vector<int32_t> pageNos = CommitPages(*pm);
            const std::vector<uint8_t> before = FirstBytes(files, pageNos);
            const size_t sizeBefore = files.Content("db").size();
            Change(*pm, shape, pageNos);
            files.Fault().FailCall(c.op, c.k, 5, sync ? 1 : 0);
            const int32_t code = NativeErrorOf([&] { pm->ApplyChanges(kSession); });
            files.Fault().Heal();
            if (c.code != 0) {
                EXPECT_EQ(code, c.code);
            } else {
                EXPECT_NE(code, 0);
            }
            if (sync) {
                EXPECT_EQ(StoredCommitState(files, *pm), db_format::kCommitConsistent);
            }
            EXPECT_EQ(pm->DatabaseLockDepth(), 0);
            pm->CancelChanges(kSession);
            EXPECT_FALSE(OpensNeedingRepair(files));
            EXPECT_EQ(StoredCommitState(files, *pm), db_format::kCommitConsistent);
            EXPECT_EQ(FirstBytes(files, pageNos), before);
            // The undo gives the file back its size, no page more or less.
            EXPECT_EQ(files.Content("db").size(), sizeBefore);
            Change(*pm, shape, pageNos);
            pm->ApplyChanges(kSession);
            EXPECT_NE(FirstBytes(files, pageNos), before);
        }
    }
    // The journal's zeroing, a commit's last write, fails: the commit
    // stands beside a journal that still counts.
    StorageFiles files(Backing::Fault);
    files.Create("db", 8, 1024)->CloseDatabaseFile();
    auto pm = files.Open("db");
    const std::vector<int32_t> pageNos = CommitPages(*pm);
    Change(*pm, Shape::Modify, pageNos);
    const int64_t writesBefore = files.Fault().Calls(FaultFileSystem::kWrite);
    pm->ApplyChanges(kSession);
    const int64_t writesOfACommit = files.Fault().Calls(FaultFileSystem::kWrite) - writesBefore;
    const std::vector<uint8_t> before = FirstBytes(files, pageNos);
    Change(*pm, Shape::Modify, pageNos);
    files.Fault().FailCall(FaultFileSystem::kWrite, writesOfACommit);
    pm->ApplyChanges(kSession);
    files.Fault().Heal();
    const std::vector<unsigned char> journal = files.Content(TVRDRollbackJournal::PathFor("db"));
    ASSERT_GE(journal.size(), 8u);
    EXPECT_EQ(std::string(journal.begin(), journal.begin() + 8), "VRDJRNL1");
    EXPECT_NE(FirstBytes(files, pageNos), before);
    EXPECT_FALSE(OpensNeedingRepair(files));
}

// The sync after the consistent header fails, and so does every write
// after it, the undo's among them: the commit's last header is in the file
// and nothing takes it back, so the caller hears that the commit may have
// been applied (20909), not a plain failure (when the undo runs, the
// failed sync's own 30379 stands: AFailedStepFailsTheCommit...).
TEST(DurableCommits, AFailedLastSyncThatCannotBeUndoneSaysTheCommitMayStand) {
    StorageFiles files(Backing::Fault);
    files.Create("db", 8, 1024)->CloseDatabaseFile();
    auto pm = files.Open("db");
    const std::vector<int32_t> pageNos = CommitPages(*pm);
    constexpr unsigned kOps = FaultFileSystem::kSync | FaultFileSystem::kWrite;
    Change(*pm, Shape::Modify, pageNos);
    const int64_t before = files.Fault().Calls(kOps);
    pm->ApplyChanges(kSession);
    // The commit's writes and syncs end with the last sync and the
    // journal's zeroing.
    const int64_t calls = files.Fault().Calls(kOps) - before;
    Change(*pm, Shape::Modify, pageNos);
    files.Fault().FailCall(kOps, calls - 1, 5, 0);
    try {
        pm->ApplyChanges(kSession);
        ADD_FAILURE() << "the commit reported no failure";
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, kErrCommitMayStand.Code) << e.what();
    }
    files.Fault().Heal();
    pm->CancelChanges(kSession);
    EXPECT_EQ(pm->DatabaseLockDepth(), 0);
    EXPECT_EQ(StoredCommitState(files, *pm), db_format::kCommitConsistent);
}

// The journal a commit of another file left when it died, that file made
// as "db" was, with one commit more.
std::vector<unsigned char> JournalOfAnotherFile(StorageFiles& files, const TVRDPassword& password) {
    files.Create("other", 8, 1024, password)->CloseDatabaseFile();
    auto pm = files.Open("other", false, password);
    const std::vector<int32_t> pageNos = CommitPages(*pm);
    for (int i = 0; i < 2; ++i) {
        Change(*pm, Shape::Modify, pageNos);
        pm->ApplyChanges(kSession);
    }
    Change(*pm, Shape::Modify, pageNos);
    files.Fault().FailCall(FaultFileSystem::kWrite, 3, 5, 0);
    EXPECT_NE(NativeErrorOf([&] { pm->ApplyChanges(kSession); }), 0);
    files.Fault().Heal();
    pm->CancelChanges(kSession);
    return files.Content(TVRDRollbackJournal::PathFor("other"));
}

// Process A dies between its two headers, half way through its pages
// (stood in for by writes that fail for good from its second page on, so
// that its own undo fails too). B, which had the file open already, undoes
// A's commit from the journal; a change B based on a page A had written is
// refused (20703), and made again it commits; without a journal that counts
// for A's commit, B gets 20901 and writes nothing. A journal counts for
// that commit alone: not one left by another file, nor by a twin of the
// file (a copy made at the same change counter, whose commit died too), nor
// by the commit before A's (its journal kept, as a failed zeroing or a
// power loss leaves it): each would undo other pages, or a finished commit.
TEST(DurableCommits, ACommitAfterADeadCommitterUndoesItOrRefusesWithoutAJournal) {
    enum class Journal { Kept, Missing, Zeroed, ImageDamaged, OfAnotherFile, OfATwin, OfThePreviousCommit };
    const char* const names[] = {"kept", "missing", "zeroed", "image damaged", "of another file", "of a twin",
                                 "of the previous commit"};
    for (const TVRDPassword& password : {TVRDPassword{}, TVRDPassword{"senha", 0}}) {
    for (const Journal journal : {Journal::Kept, Journal::Missing, Journal::Zeroed, Journal::ImageDamaged,
                                  Journal::OfAnotherFile, Journal::OfATwin, Journal::OfThePreviousCommit}) {
        SCOPED_TRACE(testing::Message() << names[int(journal)] << (password.Password.empty() ? ", plain" : ", encrypted"));
        StorageFiles files(Backing::Fault);
        files.Create("db", 8, 1024, password)->CloseDatabaseFile();
        auto a = files.Open("db", false, password);
        const std::vector<int32_t> pageNos = CommitPages(*a);
        Change(*a, Shape::Modify, pageNos);
        const int64_t writesBefore = files.Fault().Calls(FaultFileSystem::kWrite);
        a->ApplyChanges(kSession);
        const int64_t writesOfACommit = files.Fault().Calls(FaultFileSystem::kWrite) - writesBefore;
        std::vector<unsigned char> previous;
        if (journal == Journal::OfThePreviousCommit) {
            // One commit more, whose journal stays: its zeroing fails.
            Change(*a, Shape::Modify, pageNos);
            files.Fault().FailCall(FaultFileSystem::kWrite, writesOfACommit);
            a->ApplyChanges(kSession);
            files.Fault().Heal();
            previous = files.Content(TVRDRollbackJournal::PathFor("db"));
        }
        std::vector<unsigned char> twin;
        if (journal == Journal::OfATwin) {
            // The copy changes other pages than A will, and dies the same way.
            files.Write("twin", files.Content("db"));
            auto t = files.Open("twin", false, password);
            Change(*t, Shape::Remove, pageNos);
            files.Fault().FailCall(FaultFileSystem::kWrite, 4, 5, 0);
            EXPECT_NE(NativeErrorOf([&] { t->ApplyChanges(kSession); }), 0);
            files.Fault().Heal();
            t->CancelChanges(kSession);
            twin = files.Content(TVRDRollbackJournal::PathFor("twin"));
        }
        auto b = files.Open("db", false, password);
        const std::vector<uint8_t> committed = FirstBytes(files, pageNos, password);
        Change(*a, Shape::Modify, pageNos);
        files.Fault().FailCall(FaultFileSystem::kWrite, 4, 5, 0);
        EXPECT_NE(NativeErrorOf([&] { a->ApplyChanges(kSession); }), 0);
        files.Fault().Heal();
        a->CancelChanges(kSession);
        a.reset();
        ASSERT_EQ(StoredCommitState(files, *b), db_format::kCommitWriting);

        const std::string journalName = TVRDRollbackJournal::PathFor("db");
        std::vector<unsigned char> bytes = files.Content(journalName);
        ASSERT_GT(bytes.size(), size_t(TVRDRollbackJournal::kHeaderSize + 100));
        switch (journal) {
            case Journal::Kept:
                break;
            case Journal::Missing:
                files.Fs().Delete(files.Path(journalName), nullptr);
                break;
            case Journal::Zeroed:
                std::fill(bytes.begin(), bytes.begin() + TVRDRollbackJournal::kHeaderSize, 0);
                files.Write(journalName, bytes);
                break;
            case Journal::ImageDamaged:
                bytes[TVRDRollbackJournal::kHeaderSize + 100] ^= 1;
                files.Write(journalName, bytes);
                break;
            case Journal::OfAnotherFile:
                files.Write(journalName, JournalOfAnotherFile(files, password));
                break;
            case Journal::OfATwin:
                files.Write(journalName, twin);
                break;
            case Journal::OfThePreviousCommit:
                files.Write(journalName, previous);
                break;
        }
        Change(*b, Shape::Modify, pageNos);
        const std::vector<unsigned char> before = files.Content("db");
        if (journal == Journal::Kept) {
            // B read page 0 as A's half-written commit left it: its commit
            // undoes A's, then refuses to write a change based on it.
            EXPECT_EQ(NativeErrorOf([&] { b->ApplyChanges(kSession); }), kErrPageChangedBySession.Code);
            EXPECT_EQ(StoredCommitState(files, *b), db_format::kCommitConsistent);
            EXPECT_EQ(FirstBytes(files, pageNos, password), committed);
            b->CancelChanges(kSession);
            Change(*b, Shape::Modify, pageNos);
            b->ApplyChanges(kSession);
            EXPECT_EQ(StoredCommitState(files, *b), db_format::kCommitConsistent);
            // A's change was undone, then B's (the same change) applied.
            std::vector<uint8_t> expected = committed;
            expected[0] = uint8_t(expected[0] + 1);
            expected[3] = uint8_t(expected[3] + 1);
            EXPECT_EQ(FirstBytes(files, pageNos, password), expected);
            EXPECT_FALSE(OpensNeedingRepair(files, password));
            continue;
        }
        try {
            b->ApplyChanges(kSession);
            ADD_FAILURE() << "the commit went over an unfinished one";
            continue;
        } catch (const EVRDException& e) {
            EXPECT_EQ(e.NativeError, 20901);
            EXPECT_STREQ(e.what(),
                         "Cannot commit changes. A previous commit did not finish. Try to repair database - Native "
                         "error: 20901");
        }
        EXPECT_EQ(files.Content("db"), before);
        EXPECT_EQ(b->DatabaseLockDepth(), 0);
        b->CancelChanges(kSession);
        EXPECT_TRUE(OpensNeedingRepair(files, password));
    }
    }
}

// A journal of a few images and ones of several write chunks (images of a
// page each: all in memory at the end, one write chunk and an image more,
// up to a dozen chunks and a part) come back whole, each image at
// its offset and the header's contents as written; the same journal cut
// anywhere, or with one byte of its last image changed, does not count.
TEST(RollbackJournal, ImagesComeBackWholeAndACutOrChangedJournalDoesNotCount) {
    struct Case {
        int32_t count;
        int32_t length;
    };
    const Case cases[] = {{0, 0},      {1, 100},    {4, 8112},   {32, 8112}, {33, 8112},
                          {129, 8112}, {130, 8112}, {400, 8112}, {3, 0}};
    // How the images go in: copied one by one (Add), or read straight into
    // room the journal makes for runs of them (PlaceImages, SealImages), as
    // a commit reads runs of consecutive pages; runs of 1, 5 and 64 images
    // in turn, or runs and single copies in turn.
    enum class Way { Copied, Placed, Mixed };
    for (const Case& c : cases)
    for (const Way way : {Way::Copied, Way::Placed, Way::Mixed}) {
        SCOPED_TRACE(testing::Message() << c.count << " images of " << c.length << " bytes, way " << int(way));
        StorageFiles files(Backing::Fault);
        auto imageByte = [&](int32_t i, int32_t k) {
            return static_cast<unsigned char>((i * 131 + k * 7 + c.count) & 0xFF);
        };
        auto offsetOf = [](int32_t i) { return int64_t(1000) + int64_t(i) * 9000 + (i % 3); };
        TVRDRollbackJournal::Contents written;
        written.FileSize = 123456789;
        written.HeaderOffset = 380;
        for (int32_t k = 0; k < db_format::kMainHeaderSize; ++k) written.Header[k] = static_cast<unsigned char>(k + 1);
        {
            TVRDRollbackJournal journal(files.Path("j"));
            journal.Start();
            std::vector<unsigned char> image(size_t(c.length) + 1);
            const int32_t runs[] = {1, 5, 64};
            int32_t turn = 0;
            for (int32_t i = 0; i < c.count; ++turn) {
                if (way == Way::Copied || (way == Way::Mixed && turn % 2 == 1)) {
                    for (int32_t k = 0; k < c.length; ++k) image[size_t(k)] = imageByte(i, k);
                    journal.Add(offsetOf(i), image.data(), c.length);
                    ++i;
                    continue;
                }
                const int32_t n = std::min(runs[turn % 3], c.count - i);
                std::vector<int64_t> offsets;
                for (int32_t j = 0; j < n; ++j) offsets.push_back(offsetOf(i + j));
                unsigned char* first = journal.PlaceImages(offsets, c.length);
                for (int32_t j = 0; j < n; ++j)
                    for (int32_t k = 0; k < c.length; ++k)
                        first[TVRDRollbackJournal::ImageStride(c.length) * j + k] = imageByte(i + j, k);
                journal.SealImages();
                i += n;
            }
            journal.Finish(written, false);
        }
        // Reads the journal at name: whether it counts, and checks what it
        // gives back when it does.
        auto readsWhole = [&](const std::string& name) {
            TVRDRollbackJournal journal(files.Path(name));
            TVRDRollbackJournal::Contents read;
            int32_t seen = 0;
            bool same = true;
            const bool counts = journal.Read(read, [&](int64_t offset, const unsigned char* bytes, int32_t length) {
                same = same && offset == offsetOf(seen) && length == c.length;
                for (int32_t k = 0; same && k < length; ++k) same = bytes[k] == imageByte(seen, k);
                ++seen;
            });
            if (counts) {
                EXPECT_TRUE(same);
                EXPECT_EQ(seen, c.count);
                EXPECT_EQ(read.FileSize, written.FileSize);
                EXPECT_EQ(read.HeaderOffset, written.HeaderOffset);
                EXPECT_EQ(std::memcmp(read.Header, written.Header, db_format::kMainHeaderSize), 0);
            }
            return counts;
        };
        EXPECT_TRUE(readsWhole("j"));
        const std::vector<unsigned char> whole = files.Content("j");
        ASSERT_EQ(whole.size(), size_t(TVRDRollbackJournal::kHeaderSize) + size_t(c.count) * (16 + size_t(c.length)));
        if (c.count == 0) continue;
        for (const size_t cut : {whole.size() - 1, whole.size() - size_t(c.length) / 2 - 1, whole.size() / 2,
                                 size_t(TVRDRollbackJournal::kHeaderSize) + 8}) {
            SCOPED_TRACE(testing::Message() << "cut at " << cut);
            files.Write("cut", std::vector<unsigned char>(whole.begin(), whole.begin() + std::ptrdiff_t(cut)));
            EXPECT_FALSE(readsWhole("cut"));
        }
        std::vector<unsigned char> changed = whole;
        changed[changed.size() - 1] ^= 0x40;
        files.Write("changed", changed);
        EXPECT_FALSE(readsWhole("changed"));
    }
}

// A journal written where an earlier one stood may reach the disk only in
// part: its header and some sectors, the earlier journal's images left in
// the rest of their places. Those images must not count for the new header,
// neither when the earlier journal was this process's previous commit (one
// journal object, written again and again) nor another process's: each
// journal salts its checks with a number of its own. Every pair of journals
// in turn is spliced both ways (one's header, the other's images, of the
// same places and lengths).
TEST(RollbackJournal, ImagesOfAnEarlierJournalNeverCountForALaterHeader) {
    StorageFiles files(Backing::Fault);
    constexpr int32_t kImages = 3, kLength = 200;
    TVRDRollbackJournal::Contents contents;
    contents.FileSize = 81120;
    contents.HeaderOffset = 380;
    // Journal n of the object: the same places and lengths, other bytes.
    auto write = [&](TVRDRollbackJournal& journal, const std::string& name, int32_t n) {
        journal.Start();
        std::vector<unsigned char> image(kLength);
        for (int32_t i = 0; i < kImages; ++i) {
            for (int32_t k = 0; k < kLength; ++k) image[size_t(k)] = static_cast<unsigned char>(n * 31 + i * 7 + k);
            journal.Add(int64_t(1000) + int64_t(i) * 8112, image.data(), kLength);
        }
        journal.Finish(contents, false);
        return files.Content(name);
    };
    std::vector<std::vector<unsigned char>> written;
    {
        TVRDRollbackJournal ours(files.Path("ours"));
        for (int32_t n = 0; n < 12; ++n) written.push_back(write(ours, "ours", n));
    }
    TVRDRollbackJournal other(files.Path("other"));
    written.push_back(write(other, "other", 12));
    auto counts = [&](const std::vector<unsigned char>& bytes) {
        files.Write("spliced", bytes);
        TVRDRollbackJournal journal(files.Path("spliced"));
        TVRDRollbackJournal::Contents read;
        return journal.Read(read, nullptr);
    };
    const auto header = std::ptrdiff_t(TVRDRollbackJournal::kHeaderSize);
    for (size_t a = 0; a < written.size(); ++a) {
        SCOPED_TRACE(testing::Message() << "journal " << a);
        ASSERT_TRUE(counts(written[a]));
        for (size_t b = a + 1; b < written.size(); ++b) {
            ASSERT_EQ(written[a].size(), written[b].size());
            std::vector<unsigned char> later(written[b].begin(), written[b].begin() + header);
            later.insert(later.end(), written[a].begin() + header, written[a].end());
            EXPECT_FALSE(counts(later)) << "journal " << b << "'s header over " << a << "'s images";
            std::vector<unsigned char> earlier(written[a].begin(), written[a].begin() + header);
            earlier.insert(earlier.end(), written[b].begin() + header, written[b].end());
            EXPECT_FALSE(counts(earlier)) << "journal " << a << "'s header over " << b << "'s images";
        }
    }
}

// A run of images sealed against what will be written over them keeps, of
// each, the blocks the write changes and the head the writer changes later
// (or all of it, without a write to compare): applied over the page as any
// write cut short at sector bounds leaves it (sectors of the write kept or
// lost in any mix, the head changed too), the journal gives back every
// byte that stood there, and keeps just the blocks expected.
TEST(RollbackJournal, ChangedImagesPutBackEveryByteATornWriteTouched) {
    constexpr int32_t kHead = db_format::kPageHeaderSize;
    constexpr int32_t kBlock = TVRDRollbackJournal::kChangeBlock;
    struct Case {
        const char* name;
        int32_t length;
        std::vector<int32_t> changed;  // bytes the write changes besides the head
        std::vector<std::pair<int32_t, int32_t>> kept;  // the runs expected
        bool whole = false;                             // nothing to compare with
    };
    auto byteRange = [](int32_t from, int32_t to) {
        std::vector<int32_t> v;
        for (int32_t i = from; i < to; ++i) v.push_back(i);
        return v;
    };
    const Case cases[] = {
        {"nothing changed", 8112, {}, {{0, 64}}},
        {"a byte in the head's block", 8112, {kHead + 3}, {{0, 64}}},
        {"the first byte of a block", 8112, {64}, {{0, 128}}},
        {"the last byte of a block", 8112, {5 * kBlock - 1}, {{0, 64}, {256, 320}}},
        {"a count and a record far apart", 8112, {54, 6590, 6591}, {{0, 64}, {6528, 6592}}},
        {"a block left between", 8112, {130, 260}, {{0, 64}, {128, 192}, {256, 320}}},
        {"the last byte, in the part block", 8112, {8111}, {{0, 64}, {8064, 8112}}},
        {"the byte before the part block", 8112, {8063}, {{0, 64}, {8000, 8064}}},
        {"runs across the four-block steps", 8112, byteRange(200, 1100), {{0, 64}, {192, 1152}}},
        {"every byte", 8112, byteRange(0, 8112), {{0, 8112}}},
        {"a page of whole blocks", 8192, {8191, 4000}, {{0, 64}, {3968, 4032}, {8128, 8192}}},
        {"a page shorter than a block", 40, {39}, {{0, 40}}},
        {"a small page", 256, {70, 250}, {{0, 128}, {192, 256}}},
        {"kept whole", 8112, {100}, {{0, 8112}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StorageFiles files(Backing::Fault);
        const int32_t n = c.length;
        // Three pages of the case side by side in one run, the middle one
        // kept whole (its write is not compared), then the case's.
        const int32_t images = 3;
        std::vector<std::vector<unsigned char>> before(images), after(images);
        std::mt19937 fill(uint32_t(n) * 7 + uint32_t(c.changed.size()));
        for (int32_t p = 0; p < images; ++p) {
            before[size_t(p)].resize(size_t(n));
            for (auto& b : before[size_t(p)]) b = static_cast<unsigned char>(fill());
            after[size_t(p)] = before[size_t(p)];
            for (const int32_t i : c.changed) after[size_t(p)][size_t(i)] ^= 0x5A;
        }
        auto offsetOf = [&](int32_t p) { return int64_t(4096) + int64_t(p) * n; };
        {
            TVRDRollbackJournal journal(files.Path("j"));
            journal.Start();
            std::vector<int64_t> offsets;
            for (int32_t p = 0; p < images; ++p) offsets.push_back(offsetOf(p));
            unsigned char* first = journal.PlaceImages(offsets, n);
            for (int32_t p = 0; p < images; ++p)
                std::memcpy(first + TVRDRollbackJournal::ImageStride(n) * p, before[size_t(p)].data(), size_t(n));
            std::vector<const unsigned char*> over;
            for (int32_t p = 0; p < images; ++p)
                over.push_back(c.whole || p == 1 ? nullptr : after[size_t(p)].data());
            journal.SealChangedImages(over, kHead);
            journal.Finish({}, false);
        }
        struct Image {
            int64_t offset;
            std::vector<unsigned char> bytes;
        };
        std::vector<Image> kept;
        TVRDRollbackJournal journal(files.Path("j"));
        TVRDRollbackJournal::Contents contents;
        ASSERT_TRUE(journal.Read(contents, [&](int64_t offset, const unsigned char* bytes, int32_t length) {
            kept.push_back({offset, std::vector<unsigned char>(bytes, bytes + length)});
        }));
        // The runs kept of the first and last page, and the middle one whole.
        std::vector<std::pair<int64_t, int64_t>> runs, expected;
        for (const Image& image : kept) runs.emplace_back(image.offset, image.offset + int64_t(image.bytes.size()));
        for (int32_t p = 0; p < images; ++p) {
            if (p == 1 && !c.whole) {
                expected.emplace_back(offsetOf(p), offsetOf(p) + n);
                continue;
            }
            for (const auto& [from, to] : c.kept) expected.emplace_back(offsetOf(p) + from, offsetOf(p) + to);
        }
        EXPECT_EQ(runs, expected);
        // The page as a torn write leaves it: each 512-byte sector of the
        // written page (its head changed too) kept or lost, in every mix
        // over a few seeds; the images put back over it give the page as
        // it stood.
        for (uint32_t seed = 0; seed < 8; ++seed) {
            std::mt19937 tear(seed);
            std::vector<unsigned char> disk(size_t(offsetOf(images)), 0);
            for (int32_t p = 0; p < images; ++p) {
                std::vector<unsigned char> written = after[size_t(p)];
                for (int32_t i = 0; i < std::min(kHead, n); ++i) written[size_t(i)] ^= 0xC3;
                for (int32_t at = 0; at < n; at += 512) {
                    const std::vector<unsigned char>& from = seed == 0 || tear() % 2 ? written : before[size_t(p)];
                    std::copy(from.begin() + at, from.begin() + std::min(n, at + 512),
                              disk.begin() + offsetOf(p) + at);
                }
            }
            for (const Image& image : kept) std::copy(image.bytes.begin(), image.bytes.end(), disk.begin() + image.offset);
            for (int32_t p = 0; p < images; ++p)
                EXPECT_TRUE(std::equal(before[size_t(p)].begin(), before[size_t(p)].end(), disk.begin() + offsetOf(p)))
                    << "page " << p << ", seed " << seed;
        }
    }
}

// Every width of the block compare (the processor's widest stands in for
// one it lacks) finds the first changed block from any start as a byte by
// byte look does: over random pages with none, one or many blocks changed
// in one byte anywhere in the block, counts across the steps of several
// blocks each width takes at once.
TEST(RollbackJournal, EveryCompareWidthFindsTheFirstChangedBlock) {
    constexpr size_t kBlock = TVRDRollbackJournal::kChangeBlock;
    std::mt19937 random(29);
    for (int round = 0; round < 400; ++round) {
        const size_t count = random() % 140;
        std::vector<unsigned char> a(count * kBlock + 1), b;
        for (auto& x : a) x = static_cast<unsigned char>(random());
        b = a;
        const int changes = round % 4 == 0 ? 0 : int(random() % 5) + 1;
        for (int k = 0; k < changes && count > 0; ++k) b[random() % (count * kBlock)] ^= uint8_t(1u << (random() % 8));
        // The byte past the last block differs too: it must never count.
        b[count * kBlock] ^= 0xFF;
        const size_t from = count == 0 ? 0 : random() % (count + 1);
        size_t expected = count;
        for (size_t i = from * kBlock; i < count * kBlock; ++i) {
            if (a[i] != b[i]) {
                expected = i / kBlock;
                break;
            }
        }
        for (const int width : {1, 2, 3, 0})
            EXPECT_EQ(TVRDRollbackJournal::FirstChangedBlock(a.data(), b.data(), from, count, width), expected)
                << "round " << round << ", width " << width << ", " << count << " blocks from " << from;
    }
}

}  // namespace
}  // namespace vrd
