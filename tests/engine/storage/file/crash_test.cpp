// Crashes of the disk page manager's commits: a helper process killed at a
// chosen write, size change or sync, or inside a write after part of its
// bytes (process death over the real file system), and power losses
// in-process (the unsynced writes dropped, torn at a sector or 4 KiB
// boundary, or any subset of them kept). After either, the reopened file
// (a commit that died undone from its journal) holds exactly what the last
// finished commit left (page_crash.h), never flagged for repair.
//
// The default run kills at two calls of every shape, with and without a
// password, and at a few random points, to stay short under the sanitizers;
// VRD_CRASH_FULL=1 kills at every call and tries more power-loss seeds,
// VRD_CRASH_RUNS=N makes N random kills (scripts/crash-loop.sh),
// VRD_CRASH_SEEDS=N tries N power-loss seeds per point of the full run.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/rollback_journal.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/memory_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/crash_files.h"
#include "tests/support/engine_error.h"
#include "tests/support/page_crash.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using files::FaultFileSystem;
using test::ChildProcess;
using test::CrashShape;

constexpr unsigned kChangingCalls = FaultFileSystem::kWrite | FaultFileSystem::kSetSize | FaultFileSystem::kSync;
constexpr CrashShape kShapes[] = {CrashShape::Modify, CrashShape::Add, CrashShape::Remove};

// The set-up file of a shape, made once per run of the tests.
struct CrashSetUp {
    std::vector<unsigned char> bytes;
    int32_t slots = 0;
};

const CrashSetUp& SetUpFile(CrashShape shape, bool encrypted) {
    static std::map<std::pair<CrashShape, bool>, CrashSetUp> made;
    CrashSetUp& s = made[{shape, encrypted}];
    if (s.bytes.empty()) {
        files::MemoryFileSystem memory;
        files::ScopedFileSystem scope(memory);
        s.slots = test::SetUpCrashFile("/setup.vrd", shape, encrypted);
        s.bytes = memory.Content("/setup.vrd");
    }
    return s;
}

std::string Describe(CrashShape shape, bool encrypted, int64_t at) {
    return test::CrashShapeName(shape) + (encrypted ? " encrypted" : " plain") + ", call " + std::to_string(at);
}

// --- Process death -----------------------------------------------------------------------

class PageCrashKill : public testing::Test {
protected:
    // Runs the script in a helper killed at call killAt (0: never); returns
    // the commits it reported and checks the file.
    // bytes >= 0: a write dies inside itself after that many bytes.
    int32_t KillAt(CrashShape shape, bool encrypted, int64_t killAt, bool* killed = nullptr, int64_t bytes = -1) {
        const CrashSetUp& setUp = SetUpFile(shape, encrypted);
        const std::string path = dir_.File("crash.vrd");
        test::WriteWholeFile(files::PosixFileSystem::Instance(), path, setUp.bytes);
        // Each run starts as the set-up left the file: no journal beside it.
        files::PosixFileSystem::Instance().Delete(TVRDRollbackJournal::PathFor(path), nullptr);
        int32_t reported = 0;
        bool died = false;
        {
            ChildProcess helper(ENGINE_HELPER_PATH, {"pages"});
            std::ostringstream run;
            run << "run " << path << " " << test::CrashShapeName(shape) << " " << int(encrypted) << " "
                << setUp.slots << " " << killAt << " " << bytes;
            EXPECT_EQ(helper.Call(run.str()), "ok");
            for (int32_t c = 1; c <= test::kCrashCommits; ++c) {
                const std::string reply = helper.Call("commit " + std::to_string(c));
                if (reply == "eof") {
                    died = true;
                    break;
                }
                EXPECT_EQ(reply, "ok " + std::to_string(c)) << Describe(shape, encrypted, killAt);
                if (reply != "ok " + std::to_string(c)) break;
                reported = c;
            }
            if (killAt == 0) lastCalls_ = std::atoll(helper.Call("calls").substr(3).c_str());
        }
        if (killed != nullptr) *killed = died;
        const test::CrashVerdict verdict =
            test::CheckCrashFile(path, shape, encrypted, setUp.slots, reported);
        EXPECT_EQ(verdict.damage, "") << Describe(shape, encrypted, killAt) << ", reported " << reported;
        return reported;
    }

    test::TempDir dir_;
    int64_t lastCalls_ = 0;
};

TEST_F(PageCrashKill, EveryShapeSurvivesAKillAtItsCalls) {
    const bool full = test::CrashFull();
    for (const CrashShape shape : kShapes) {
        for (const bool encrypted : {false, true}) {
            // A run without a kill finishes every commit and counts the calls.
            EXPECT_EQ(KillAt(shape, encrypted, 0), test::kCrashCommits);
            const int64_t calls = lastCalls_;
            ASSERT_GT(calls, 0);
            // Every call in the full run; else one in the middle and the
            // last (random points are RandomKills' part).
            std::vector<int64_t> points;
            if (full) {
                for (int64_t at = 1; at <= calls; ++at) points.push_back(at);
            } else {
                points = {std::max<int64_t>(1, calls / 2), calls};
            }
            for (const int64_t at : points) {
                // Before the call, and inside it after a part of a page.
                for (const int64_t bytes : {int64_t(-1), int64_t(test::kCrashPageSize / 2 + 7)}) {
                    bool killed = false;
                    KillAt(shape, encrypted, at, &killed, bytes);
                    EXPECT_TRUE(killed) << Describe(shape, encrypted, at);
                }
            }
        }
    }
}

TEST_F(PageCrashKill, RandomKills) {
    const int64_t runs = test::CrashEnvNumber("VRD_CRASH_RUNS", 4);
    std::mt19937 rng(uint32_t(test::CrashEnvNumber("VRD_CRASH_SEED", 17)));
    std::map<std::pair<CrashShape, bool>, int64_t> calls;
    for (const CrashShape shape : kShapes)
        for (const bool encrypted : {false, true}) {
            if (runs < 20 && encrypted) continue;  // a short run counts the plain shapes only
            KillAt(shape, encrypted, 0);
            calls[{shape, encrypted}] = lastCalls_;
        }
    std::vector<std::pair<CrashShape, bool>> kinds;
    for (const auto& [kind, n] : calls) kinds.push_back(kind);
    int64_t finished = 0;
    for (int64_t i = 0; i < runs; ++i) {
        const auto [shape, encrypted] = kinds[rng() % kinds.size()];
        const int64_t at = 1 + int64_t(rng() % uint64_t(calls[{shape, encrypted}]));
        // Half the kills land inside a write, after any number of its bytes.
        const int64_t bytes = rng() % 2 == 0 ? -1 : int64_t(rng() % (8 * test::kCrashPageSize));
        finished += KillAt(shape, encrypted, at, nullptr, bytes);
        if (HasFailure()) break;
    }
    RecordProperty("random_kills", std::to_string(runs));
    RecordProperty("commits_reported", std::to_string(finished));
}

// A read fails while a commit runs (once, or for good from then on): while
// the commit copies the pages it will overwrite into the journal, while it
// or the free space maps read the header, anywhere. The commit either fails
// before it writes a page or finishes; then the process dies at a call of
// that commit. The reopened file holds what the last finished commit left:
// a failed read never becomes zeros in the journal for the undo to put
// back, nor a zeroed header in memory for the file to get.
TEST_F(PageCrashKill, AReadThatFailsInACommitNeverPutsZerosBack) {
    const bool full = test::CrashFull();
    for (const CrashShape shape : kShapes) {
        for (const bool encrypted : {false, true}) {
            if (!full && encrypted) continue;
            const CrashSetUp& setUp = SetUpFile(shape, encrypted);
            const std::string path = dir_.File("reads.vrd");
            auto fresh = [&] {
                test::WriteWholeFile(files::PosixFileSystem::Instance(), path, setUp.bytes);
                files::PosixFileSystem::Instance().Delete(TVRDRollbackJournal::PathFor(path), nullptr);
            };
            auto start = [&](ChildProcess& helper, int64_t killAt) {
                return helper.Call("run " + path + " " + test::CrashShapeName(shape) + " " +
                                   std::to_string(int(encrypted)) + " " + std::to_string(setUp.slots) + " " +
                                   std::to_string(killAt));
            };
            // The reads and the changing calls of the first commit.
            int64_t reads = 0, calls = 0;
            {
                fresh();
                ChildProcess helper(ENGINE_HELPER_PATH, {"pages"});
                ASSERT_EQ(start(helper, 0), "ok");
                const int64_t readsBefore = std::atoll(helper.Call("reads").substr(3).c_str());
                ASSERT_EQ(helper.Call("commit 1"), "ok 1");
                reads = std::atoll(helper.Call("reads").substr(3).c_str()) - readsBefore;
                calls = std::atoll(helper.Call("calls").substr(3).c_str());
            }
            ASSERT_GT(reads, 0);
            ASSERT_GT(calls, 2);
            for (int64_t read = 1; read <= reads; ++read) {
                for (const int64_t times : {int64_t(1), int64_t(0)}) {
                    // A kill among the page writes in CI (the middle of the
                    // commit's calls), at each of its calls in the full run.
                    std::vector<int64_t> kills{calls / 2 + 1};
                    if (full)
                        for (int64_t at = 1; at <= calls; ++at) kills.push_back(at);
                    for (const int64_t killAt : kills) {
                        const std::string where = Describe(shape, encrypted, killAt) + ", read " +
                                                  std::to_string(read) + (times == 0 ? " and on" : " once");
                        fresh();
                        int32_t reported = 0;
                        {
                            ChildProcess helper(ENGINE_HELPER_PATH, {"pages"});
                            ASSERT_EQ(start(helper, killAt), "ok");
                            ASSERT_EQ(helper.Call("failread " + std::to_string(read) + " " + std::to_string(times)),
                                      "ok");
                            if (helper.Call("commit 1") == "ok 1") reported = 1;
                        }
                        const test::CrashVerdict verdict =
                            test::CheckCrashFile(path, shape, encrypted, setUp.slots, reported);
                        EXPECT_EQ(verdict.damage, "") << where;
                        if (HasFailure()) return;
                    }
                }
            }
        }
    }
}

// Process A dies between its two headers, among its page writes; B,
// which had the file open already, undoes A's commit from its journal and
// commits (once it made again the change it had based on A's first page). Without the journal B is refused with 20901 and writes nothing,
// and the file stays marked.
TEST_F(PageCrashKill, ACommitterThatDiedBetweenItsHeadersIsUndoneOrNeverHidden) {
    for (const bool keepJournal : {true, false}) {
        SCOPED_TRACE(keepJournal ? "journal kept" : "journal removed");
        const CrashSetUp& setUp = SetUpFile(CrashShape::Modify, false);
        const std::string path = dir_.File(keepJournal ? "dead.vrd" : "dead-nojournal.vrd");
        test::WriteWholeFile(files::PosixFileSystem::Instance(), path, setUp.bytes);
        bool needsRepair = false;
        auto b = test::OpenCrashFile(path, false, needsRepair);
        ASSERT_FALSE(needsRepair);
        std::map<int32_t, int32_t> pages = test::CurrentCrashPages(*b);
        {
            // A's first commit: the journal made (its folder synced),
            // written and synced, the marked header and its sync, then the
            // first page write, where A dies.
            ChildProcess a(ENGINE_HELPER_PATH, {"pages"});
            EXPECT_EQ(a.Call("run " + path + " modify 0 " + std::to_string(setUp.slots) + " 7"), "ok");
            EXPECT_EQ(a.Call("commit 1"), "eof");
        }
        const std::vector<unsigned char> before = test::ReadWholeFile(files::PosixFileSystem::Instance(), path);
        ASSERT_GT(before.size(), size_t(db_format::header::kCommitState));
        EXPECT_EQ(before[db_format::header::kCommitState], db_format::kCommitWriting);
        if (keepJournal) {
            // B read A's first page as A wrote it: its commit undoes A's,
            // then refuses to write over the undo a change based on that
            // page; made again, it commits.
            EXPECT_EQ(test::NativeErrorOf([&] { test::RunCrashCommit(*b, CrashShape::Modify, setUp.slots, 1, pages); }),
                      kErrPageChangedBySession.Code);
            b->CancelChanges(test::kCrashSession);
            test::RunCrashCommit(*b, CrashShape::Modify, setUp.slots, 1, pages);
            b.reset();
            EXPECT_EQ(test::CheckCrashFile(path, CrashShape::Modify, false, setUp.slots, 1).damage, "");
            continue;
        }
        ASSERT_TRUE(files::PosixFileSystem::Instance().Delete(TVRDRollbackJournal::PathFor(path), nullptr));
        EXPECT_EQ(test::NativeErrorOf([&] { test::RunCrashCommit(*b, CrashShape::Modify, setUp.slots, 1, pages); }),
                  20901);
        b->CancelChanges(test::kCrashSession);
        EXPECT_EQ(test::ReadWholeFile(files::PosixFileSystem::Instance(), path), before) << "B wrote nothing";
        b.reset();
        const test::CrashVerdict verdict = test::CheckCrashFile(path, CrashShape::Modify, false, setUp.slots, 0);
        EXPECT_TRUE(verdict.needsRepair);
    }
}

// Two processes draw object ids at once from one file.
TEST_F(PageCrashKill, TwoProcessesNeverDrawTheSameObjectId) {
    const std::string path = dir_.File("ids.vrd");
    test::WriteWholeFile(files::PosixFileSystem::Instance(), path, SetUpFile(CrashShape::Modify, false).bytes);
    constexpr int kIds = 300;
    ChildProcess a(ENGINE_HELPER_PATH, {"pages"});
    ChildProcess b(ENGINE_HELPER_PATH, {"pages"});
    std::string replyA, replyB;
    const std::string request = "objectids " + path + " " + std::to_string(kIds);
    std::thread ta([&] { replyA = a.Call(request, 60000); });
    std::thread tb([&] { replyB = b.Call(request, 60000); });
    ta.join();
    tb.join();
    ASSERT_TRUE(replyA.starts_with("ok ")) << replyA;
    ASSERT_TRUE(replyB.starts_with("ok ")) << replyB;
    std::set<int64_t> ids;
    for (const std::string& reply : {replyA, replyB}) {
        std::istringstream in(reply.substr(3));
        int64_t last = 0;
        for (std::string id; std::getline(in, id, ',');) {
            const int64_t value = std::atoll(id.c_str());
            EXPECT_GT(value, last) << "each process's ids rise";
            last = value;
            EXPECT_TRUE(ids.insert(value).second) << "id " << value << " drawn twice";
        }
    }
    EXPECT_EQ(ids.size(), size_t(2 * kIds));
    EXPECT_EQ(*ids.rbegin(), 2 * kIds) << "no id skipped";
}

// --- Power loss ----------------------------------------------------------------------------

// The script runs in-process until the k-th changing call, from which every
// write, size change and sync fails (nothing more reaches the file, as when
// the power goes); then the unsynced writes are dropped, torn or reordered
// by sector. Every commit that returned must be there.
TEST(PageCrashPowerLoss, ReportedCommitsSurviveEveryCrashPoint) {
    const bool full = test::CrashFull();
    int64_t losses = 0;
    for (const CrashShape shape : kShapes) {
        for (const bool encrypted : {false, true}) {
            const CrashSetUp& setUp = SetUpFile(shape, encrypted);
            files::MemoryFileSystem memory;
            FaultFileSystem fault(memory);
            files::ScopedFileSystem scope(fault);
            const std::string path = "/power.vrd";
            int64_t calls = -1;  // known after the first run, which has no failure
            for (int64_t at = 0; calls < 0 || at <= calls; ++at) {
                const int seeds = at == 0 ? 1 : full ? int(test::CrashEnvNumber("VRD_CRASH_SEEDS", 6)) : 2;
                for (int seed = 1; seed <= seeds; ++seed) {
                    SCOPED_TRACE(Describe(shape, encrypted, at) + ", seed " + std::to_string(seed));
                    test::WriteWholeFile(fault, path, setUp.bytes);
                    fault.Delete(TVRDRollbackJournal::PathFor(path), nullptr);
                    int32_t reported = 0;
                    {
                        bool needsRepair = false;
                        auto pm = test::OpenCrashFile(path, encrypted, needsRepair);
                        std::map<int32_t, int32_t> pages = test::CurrentCrashPages(*pm);
                        const int64_t start = fault.Calls(kChangingCalls);
                        if (at > 0) fault.FailCall(kChangingCalls, at, 5, 0);
                        try {
                            for (int32_t c = 1; c <= test::kCrashCommits; ++c) {
                                test::RunCrashCommit(*pm, shape, setUp.slots, c, pages);
                                reported = c;
                            }
                        } catch (const EVRDException&) {
                        }
                        if (at == 0) calls = fault.Calls(kChangingCalls) - start;
                        const auto mode = seed % 3 == 0   ? FaultFileSystem::Crash::DropUnsynced
                                          : seed % 3 == 1 ? FaultFileSystem::Crash::SectorUnsynced
                                                          : FaultFileSystem::Crash::TearUnsynced;
                        fault.SimulateCrash(mode, uint32_t(seed * 7919 + at));
                        ++losses;
                        fault.Heal();
                    }
                    if (at == 0) {
                        EXPECT_EQ(reported, test::kCrashCommits);
                    }
                    const test::CrashVerdict verdict = test::CheckCrashFile(path, shape, encrypted, setUp.slots, reported);
                    EXPECT_EQ(verdict.damage, "");
                    if (HasFailure()) return;
                }
                if (!full && at > 0 && calls > 12) at += calls / 12;  // a spread of points by default
            }
        }
    }
    RecordProperty("power_losses", std::to_string(losses));
}

}  // namespace
}  // namespace vrd
