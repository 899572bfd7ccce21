#include "platform/files/fault_file_system.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/memory_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/temp_dir.h"

namespace vrd::files {
namespace {

std::string ReadAll(File& f) {
    std::string s(static_cast<size_t>(f.GetSize()), '\0');
    f.ReadAt(0, s.data(), static_cast<int64_t>(s.size()));
    return s;
}

// Over the in-memory and the POSIX file system alike.
class FaultTest : public testing::TestWithParam<bool> {
protected:
    FileSystem& Base() { return GetParam() ? static_cast<FileSystem&>(PosixFileSystem::Instance()) : memory_; }
    // A created file's name is made durable at once: these tests are about
    // its bytes (the names have their own test below).
    std::unique_ptr<File> Open(Disposition d = Disposition::OpenExisting) {
        auto f = fault_.Open(dir_.File("f"), Access::ReadWrite, Share::ReadWrite, d, nullptr);
        EXPECT_TRUE(f);
        if (d == Disposition::CreateAlways) {
            EXPECT_TRUE(fault_.SyncDirectory(dir_.Path().string(), nullptr));
        }
        return f;
    }
    std::string ContentNow() {
        auto f = Base().Open(dir_.File("f"), Access::Read, Share::ReadWrite, Disposition::OpenExisting, nullptr);
        return f ? ReadAll(*f) : "<missing>";
    }
    void Write(File& f, int64_t offset, const std::string& s) {
        ASSERT_EQ(f.WriteAt(offset, s.data(), static_cast<int64_t>(s.size())), static_cast<int64_t>(s.size()));
    }

    test::TempDir dir_;
    MemoryFileSystem memory_;
    FaultFileSystem fault_{Base()};
};

INSTANTIATE_TEST_SUITE_P(Both, FaultTest, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Posix" : "Memory"; });

TEST_P(FaultTest, FailsTheKthCallOfTheChosenOperations) {
    auto f = Open(Disposition::CreateAlways);
    fault_.FailCall(FaultFileSystem::kWrite | FaultFileSystem::kSync, 3, ENOSPC);
    int64_t before = fault_.Calls(FaultFileSystem::kWrite);
    Write(*f, 0, "a");
    char c;
    EXPECT_EQ(f->ReadAt(0, &c, 1), 1) << "reads are not counted";
    EXPECT_TRUE(f->Sync());
    EXPECT_EQ(f->WriteAt(1, "b", 1), -1) << "the third write or sync";
    EXPECT_EQ(f->LastError().code, ENOSPC);
    Write(*f, 1, "c");
    EXPECT_EQ(ReadAll(*f), "ac") << "the failed write changed nothing";
    EXPECT_EQ(fault_.Calls(FaultFileSystem::kWrite) - before, 3);
}

TEST_P(FaultTest, FailsForGoodUntilHealed) {
    auto f = Open(Disposition::CreateAlways);
    fault_.FailCall(FaultFileSystem::kAll, 1, EIO, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->GetSize(), -1);
        EXPECT_FALSE(f->TryLockRange(0, 1));
        EXPECT_EQ(f->LastError().code, EIO);
    }
    OsError error;
    EXPECT_FALSE(fault_.Open(dir_.File("f"), Access::Read, Share::ReadWrite, Disposition::OpenExisting, &error));
    EXPECT_EQ(error.code, EIO);
    fault_.Heal();
    EXPECT_EQ(f->GetSize(), 0);
    EXPECT_TRUE(f->TryLockRange(0, 1));
}

TEST_P(FaultTest, ACrashDropsWhatWasNotSynced) {
    auto f = Open(Disposition::CreateAlways);
    Write(*f, 0, "durable");
    ASSERT_TRUE(f->Sync());
    Write(*f, 0, "DU");
    Write(*f, 20, "grown");
    auto other = Open();
    ASSERT_TRUE(other->SetSize(3));
    ASSERT_TRUE(f->TryLockRange(100, 1));
    fault_.SimulateCrash(FaultFileSystem::Crash::DropUnsynced);
    EXPECT_EQ(ContentNow(), "durable");
    EXPECT_EQ(f->GetSize(), -1) << "the crashed process's handles are gone";
    EXPECT_EQ(f->LastError().code, EIO);
    auto after = Open();
    EXPECT_TRUE(after->TryLockRange(100, 1)) << "and so are its locks";
}

// A growth by Allocate counts among the size changes: it fails on demand,
// and a crash before a sync takes it back.
TEST_P(FaultTest, AllocateFailsAsASizeChangeAndACrashTakesItBack) {
    auto f = Open(Disposition::CreateAlways);
    Write(*f, 0, "abc");
    ASSERT_TRUE(f->Sync());
    fault_.FailCall(FaultFileSystem::kSetSize, 1, ENOSPC);
    EXPECT_FALSE(f->Allocate(4096));
    EXPECT_EQ(f->LastError().code, ENOSPC);
    EXPECT_EQ(f->GetSize(), 3);
    ASSERT_TRUE(f->Allocate(4096));
    EXPECT_EQ(f->GetSize(), 4096);
    fault_.SimulateCrash(FaultFileSystem::Crash::DropUnsynced);
    EXPECT_EQ(ContentNow(), "abc");
}

TEST_P(FaultTest, ASyncOnAnyHandleMakesTheFileDurable) {
    auto f = Open(Disposition::CreateAlways);
    auto g = Open();
    Write(*f, 0, "abc");
    ASSERT_TRUE(g->Sync());
    Write(*f, 1, "X");
    fault_.SimulateCrash(FaultFileSystem::Crash::DropUnsynced);
    EXPECT_EQ(ContentNow(), "abc");
}

TEST_P(FaultTest, ACreateOverAnUnsyncedFileComesBackAtACrash) {
    {
        auto f = Open(Disposition::CreateAlways);
        Write(*f, 0, "old");
        ASSERT_TRUE(f->Sync());
    }
    auto f = Open(Disposition::CreateAlways);
    Write(*f, 0, "n");
    fault_.SimulateCrash(FaultFileSystem::Crash::DropUnsynced);
    EXPECT_EQ(ContentNow(), "old");
}

// A torn crash keeps some writes whole, one in part and none after it; every
// outcome must be one of those states.
TEST_P(FaultTest, ATornCrashLeavesAPrefixOfTheWrites) {
    struct W {
        int64_t offset;
        std::string bytes;
    };
    const std::string base = "0123456789";
    const std::vector<W> writes = {{2, "aaaa"}, {8, "bbbbbb"}, {0, "cc"}, {15, std::string(1200, 'd')}};
    std::set<std::string> possible;
    std::string state = base;
    auto apply = [](std::string s, const W& w, size_t n) {
        if (s.size() < size_t(w.offset) + n) s.resize(std::max(s.size(), size_t(w.offset) + n), '\0');
        s.replace(size_t(w.offset), n, w.bytes.substr(0, n));
        return s;
    };
    for (const W& w : writes) {
        for (size_t n = 0; n <= w.bytes.size(); ++n) possible.insert(apply(state, w, n));
        state = apply(state, w, w.bytes.size());
    }
    std::set<std::string> seen;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        auto f = Open(Disposition::CreateAlways);
        Write(*f, 0, base);
        ASSERT_TRUE(f->Sync());
        for (const W& w : writes) Write(*f, w.offset, w.bytes);
        fault_.SimulateCrash(FaultFileSystem::Crash::TearUnsynced, seed);
        std::string now = ContentNow();
        EXPECT_TRUE(possible.count(now)) << "seed " << seed;
        seen.insert(now);
    }
    EXPECT_GT(seen.size(), 4u) << "different seeds tear at different places";
    EXPECT_FALSE(seen.count(state)) << "the last write is never kept whole";
}

// The sector mode keeps, drops or tears each unsynced write on its own, in
// any combination: every outcome is the synced content with some 512-byte
// pieces of the writes laid over it in the order they were made.
TEST_P(FaultTest, ASectorCrashKeepsDropsOrTearsEachWrite) {
    struct W {
        int64_t offset;
        std::string bytes;
    };
    const std::string base(1000, '.');
    // Three pieces, one, and three growing the file.
    const std::vector<W> writes = {{100, std::string(1000, 'a')}, {700, "bbbbbbbbbb"}, {1500, std::string(600, 'c')}};
    std::vector<std::vector<std::pair<int64_t, int64_t>>> pieces;  // per write: [from, to)
    for (const W& w : writes) {
        pieces.emplace_back();
        const int64_t end = w.offset + int64_t(w.bytes.size());
        for (int64_t at = w.offset; at < end;) {
            const int64_t next = std::min(end, (at / 512 + 1) * 512);
            pieces.back().push_back({at, next});
            at = next;
        }
    }
    size_t pieceCount = 0;
    for (const auto& p : pieces) pieceCount += p.size();
    std::set<std::string> possible;
    for (uint32_t mask = 0; mask < (1u << pieceCount); ++mask) {
        std::string s = base;
        size_t bit = 0;
        for (size_t i = 0; i < writes.size(); ++i) {
            for (const auto& [from, to] : pieces[i]) {
                if (mask & (1u << bit++)) {
                    if (s.size() < size_t(to)) s.resize(size_t(to), '\0');
                    s.replace(size_t(from), size_t(to - from), writes[i].bytes.substr(size_t(from - writes[i].offset),
                                                                                     size_t(to - from)));
                }
            }
        }
        possible.insert(s);
    }
    std::set<std::string> seen;
    bool laterKeptOverEarlierLost = false;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        auto f = Open(Disposition::CreateAlways);
        Write(*f, 0, base);
        ASSERT_TRUE(f->Sync());
        for (const W& w : writes) Write(*f, w.offset, w.bytes);
        fault_.SimulateCrash(FaultFileSystem::Crash::SectorUnsynced, seed);
        const std::string now = ContentNow();
        EXPECT_TRUE(possible.count(now)) << "seed " << seed;
        seen.insert(now);
        if (now.size() >= 2100 && now.substr(1500, 600) == writes[2].bytes && now[100] == '.') laterKeptOverEarlierLost = true;
    }
    EXPECT_GT(seen.size(), 12u) << "different seeds choose differently";
    EXPECT_TRUE(laterKeptOverEarlierLost) << "a later write can survive an earlier one";
}

// A vectored write is one call: a torn crash cuts it across its buffers, at
// a boundary of the file's 512-byte sectors or 4 KiB pages (the database's
// pages of 8,112 bytes line up with neither).
TEST_P(FaultTest, AVectoredWriteTearsAcrossItsBuffersAtFileBoundaries) {
    const std::string a(8112, 'a'), b(8112, 'b'), c(8112, 'c');
    const std::string joined = a + b + c;
    constexpr int64_t kAt = 380;
    std::set<int64_t> kept;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        auto f = Open(Disposition::CreateAlways);
        Write(*f, 0, std::string(kAt, '.'));
        ASSERT_TRUE(f->Sync());
        const int64_t calls = fault_.Calls(FaultFileSystem::kWrite);
        const File::WriteSpan spans[] = {{a.data(), 8112}, {b.data(), 8112}, {c.data(), 8112}};
        ASSERT_EQ(f->WriteAtV(kAt, spans), int64_t(joined.size()));
        EXPECT_EQ(fault_.Calls(FaultFileSystem::kWrite) - calls, 1);
        fault_.SimulateCrash(FaultFileSystem::Crash::TearUnsynced, seed);
        const std::string now = ContentNow();
        const int64_t n = int64_t(now.size()) - kAt;
        ASSERT_GE(n, 0);
        ASSERT_LT(n, int64_t(joined.size())) << "the only write is never kept whole";
        EXPECT_EQ(now.substr(size_t(kAt)), joined.substr(0, size_t(n)));
        if (n > 0) {
            EXPECT_EQ((kAt + n) % 512, 0) << "seed " << seed;
        }
        kept.insert(n);
    }
    bool pageCut = false, sectorCut = false, acrossBuffers = false;
    for (const int64_t n : kept) {
        if (n > 0 && (kAt + n) % 4096 == 0) pageCut = true;
        if (n > 0 && (kAt + n) % 4096 != 0) sectorCut = true;
        if (n > 8112) acrossBuffers = true;
    }
    EXPECT_TRUE(pageCut && sectorCut && acrossBuffers);
}

TEST_P(FaultTest, TheLogRecordsWritesSizeChangesAndSyncsInOrder) {
    auto f = Open(Disposition::CreateAlways);
    Write(*f, 0, "before the log");
    fault_.StartLog();
    Write(*f, 3, "abc");
    ASSERT_TRUE(f->SetSize(10));
    fault_.FailCall(FaultFileSystem::kWrite, 1);
    EXPECT_EQ(f->WriteAt(0, "x", 1), -1);
    fault_.Heal();
    ASSERT_TRUE(f->Sync());
    ASSERT_TRUE(fault_.SyncDirectory(dir_.Path().string(), nullptr));
    fault_.StopLog();
    Write(*f, 0, "after");
    using E = FaultFileSystem::LogEntry;
    const std::vector<E> log = fault_.Log();
    ASSERT_EQ(log.size(), 4u) << "the failed write is not in it";
    EXPECT_EQ(log[0].kind, E::kWrite);
    EXPECT_EQ(log[0].path, dir_.File("f"));
    EXPECT_EQ(log[0].offset, 3);
    EXPECT_EQ(log[0].length, 3);
    EXPECT_EQ(std::string(log[0].data.begin(), log[0].data.end()), "abc");
    EXPECT_EQ(log[1].kind, E::kSetSize);
    EXPECT_EQ(log[1].offset, 10);
    EXPECT_EQ(log[2].kind, E::kSync);
    EXPECT_EQ(log[2].path, dir_.File("f"));
    EXPECT_EQ(log[3].kind, E::kSyncDirectory);
    EXPECT_EQ(log[3].path, dir_.Path().string());
}

TEST_P(FaultTest, ARenameCarriesTheUnsyncedWritesAndCanFail) {
    auto f = Open(Disposition::CreateAlways);
    Write(*f, 0, "synced");
    ASSERT_TRUE(f->Sync());
    Write(*f, 0, "SYNCED");
    f.reset();
    auto target = fault_.Open(dir_.File("g"), Access::ReadWrite, Share::ReadWrite, Disposition::CreateAlways,
                              nullptr);
    Write(*target, 0, "replaced, unsynced");
    target.reset();

    fault_.FailCall(FaultFileSystem::kRename, 1, EXDEV);
    OsError error;
    EXPECT_FALSE(fault_.Rename(dir_.File("f"), dir_.File("g"), &error));
    EXPECT_EQ(error.code, EXDEV);
    EXPECT_EQ(ContentNow(), "SYNCED") << "the failed rename changed nothing";
    fault_.StartLog();
    ASSERT_TRUE(fault_.Rename(dir_.File("f"), dir_.File("g"), &error));
    EXPECT_EQ(fault_.Calls(FaultFileSystem::kRename), 2);
    const auto log = fault_.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, FaultFileSystem::LogEntry::kRename);
    EXPECT_EQ(log[0].path, dir_.File("f"));
    EXPECT_EQ(log[0].target, dir_.File("g"));

    // The crash drops what was not synced, at the file's new name (the
    // rename itself made durable by the folder's sync).
    ASSERT_TRUE(fault_.SyncDirectory(dir_.Path().string(), nullptr));
    fault_.SimulateCrash(FaultFileSystem::Crash::DropUnsynced);
    auto g = Base().Open(dir_.File("g"), Access::Read, Share::ReadWrite, Disposition::OpenExisting, nullptr);
    ASSERT_TRUE(g);
    EXPECT_EQ(ReadAll(*g), "synced");
    EXPECT_EQ(ContentNow(), "<missing>");
}

// Over the memory file system a power loss also takes back the creates,
// deletes and renames of a folder not synced since: the rename of a new file
// over an old one counts only once the folder is synced. A sync of another
// folder does not help, and a later change after a sync is lost on its own.
TEST(FaultDirectories, ACrashUndoesTheEntriesOfAFolderNotSyncedSince) {
    for (const char* syncs : {"none", "other", "own"}) {
        SCOPED_TRACE(std::string("folder synced: ") + syncs);
        MemoryFileSystem memory;
        FaultFileSystem fault(memory);
        auto make = [&](const std::string& path, const std::string& text) {
            auto f = fault.Open(path, Access::ReadWrite, Share::ReadWrite, Disposition::CreateAlways, nullptr);
            ASSERT_TRUE(f);
            ASSERT_EQ(f->WriteAt(0, text.data(), int64_t(text.size())), int64_t(text.size()));
            ASSERT_TRUE(f->Sync());
        };
        auto content = [&](const std::string& path) {
            if (!memory.Exists(path)) return std::string("<missing>");
            const auto bytes = memory.Content(path);
            return std::string(bytes.begin(), bytes.end());
        };
        make("/db/old", "old");
        make("/db/gone", "gone");
        make("/db/new.tmp", "new");
        ASSERT_TRUE(fault.SyncDirectory("/db", nullptr));

        make("/db/created", "created");
        ASSERT_TRUE(fault.Rename("/db/new.tmp", "/db/old", nullptr));
        ASSERT_TRUE(fault.Delete("/db/gone", nullptr));
        if (std::string(syncs) == "other") {
            make("/elsewhere/x", "x");
            ASSERT_TRUE(fault.SyncDirectory("/elsewhere", nullptr));
        }
        if (std::string(syncs) == "own") {
            ASSERT_TRUE(fault.SyncDirectory("/db/", nullptr));
        }
        make("/db/after", "after");  // never synced in its folder
        fault.SimulateCrash(FaultFileSystem::Crash::DropUnsynced);

        const bool durable = std::string(syncs) == "own";
        EXPECT_EQ(content("/db/old"), durable ? "new" : "old");
        EXPECT_EQ(content("/db/new.tmp"), durable ? "<missing>" : "new") << "the file the rename moved";
        EXPECT_EQ(content("/db/created"), durable ? "created" : "<missing>");
        EXPECT_EQ(content("/db/gone"), durable ? "<missing>" : "gone");
        EXPECT_EQ(content("/db/after"), "<missing>");
        if (std::string(syncs) == "other") {
            EXPECT_EQ(content("/elsewhere/x"), "x");
        }
    }
}

// Runs body in a child process over a fault-injecting POSIX file system on
// a new file at path; body must die by the kill plan. What the file holds
// after the death.
std::string ContentAfterKill(const std::string& path,
                             const std::function<bool(FaultFileSystem&, File&)>& body) {
    const pid_t child = ::fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
        FaultFileSystem fault(PosixFileSystem::Instance());
        auto f = fault.Open(path, Access::ReadWrite, Share::ReadWrite, Disposition::CreateAlways, nullptr);
        ::_exit(f && body(fault, *f) ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    auto f = PosixFileSystem::Instance().Open(path, Access::Read, Share::ReadWrite, Disposition::OpenExisting, nullptr);
    return f ? ReadAll(*f) : "<missing>";
}

// The kill plan ends the process at the k-th call, before that call does
// anything; what the earlier calls wrote stays in the file.
TEST(FaultKill, TheKthCallKillsTheProcessBeforeItActs) {
    test::TempDir dir;
    EXPECT_EQ(ContentAfterKill(dir.File("f"),
                               [](FaultFileSystem& fault, File& f) {
                                   fault.KillAtCall(FaultFileSystem::kWrite | FaultFileSystem::kSync, 3);
                                   return f.WriteAt(0, "a", 1) == 1 && f.Sync() && f.WriteAt(1, "b", 1) == 1;
                               }),
              "a");
}

// A kill plan with a byte count ends the process inside the chosen write,
// a vectored one included, after that many of its bytes (across its
// buffers); a count past the write's end writes it whole first.
TEST(FaultKill, AWriteKilledInsideLeavesItsFirstBytes) {
    const std::string a(3000, 'a'), b(3000, 'b');
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {0, ""}, {4500, a + b.substr(0, 1500)}, {1000000, a + b}};
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(bytes);
        test::TempDir dir;
        EXPECT_EQ(ContentAfterKill(dir.File("f"),
                                   [&, bytes = bytes](FaultFileSystem& fault, File& f) {
                                       fault.KillAtCall(FaultFileSystem::kWrite, 1, bytes);
                                       const File::WriteSpan spans[] = {{a.data(), 3000}, {b.data(), 3000}};
                                       return f.WriteAtV(0, spans) >= 0;
                                   }),
                  expected);
    }
}

}  // namespace
}  // namespace vrd::files
