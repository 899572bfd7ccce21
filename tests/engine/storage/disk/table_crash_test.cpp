// Crashes in the middle of table changes (table_crash.h): a helper process
// killed at a write, size change or sync, or inside a write, while it
// inserts (with BLOB values), updates, deletes and commits transactions on
// an encrypted file, long transactions whose pages reach the file before
// their commit among them, and power losses in-process. The file reopened
// without a repair (a commit that died undone from its journal) checks
// sound (leaks allowed), holds every reported change and nothing of an
// unreported one but, whole, the change in flight, and takes new work.
//
// The default run is short (a few kills and power losses);
// VRD_CRASH_RUNS=N makes N random kills, VRD_CRASH_POWER=N N random power
// losses, VRD_CRASH_FULL=1 loses power at every call (scripts/crash-loop.sh).

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/storage/file/rollback_journal.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/memory_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/crash_files.h"
#include "tests/support/scoped_scan_cursor_factory.h"
#include "tests/support/table_crash.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using files::FaultFileSystem;
using test::ChildProcess;

constexpr unsigned kChangingCalls = FaultFileSystem::kWrite | FaultFileSystem::kSetSize | FaultFileSystem::kSync;

class TableCrash : public testing::Test {
protected:
    TableCrash() {
        const std::string setUp = dir_.File("setup.vrd");
        test::SetUpTableCrashFile(setUp);
        setUp_ = test::ReadWholeFile(files::PosixFileSystem::Instance(), setUp);
    }

    // Runs the script in a helper killed at call killAt (0: never), checks
    // the file and returns the changes it reported.
    // bytes >= 0: a write dies inside itself after that many bytes.
    int32_t KillAt(int64_t killAt, int64_t* calls = nullptr, int64_t bytes = -1) {
        const std::string path = dir_.File("crash.vrd");
        test::WriteWholeFile(files::PosixFileSystem::Instance(), path, setUp_);
        // Each run starts as the set-up left the file: no journal beside it.
        files::PosixFileSystem::Instance().Delete(TVRDRollbackJournal::PathFor(path), nullptr);
        int32_t reported = 0;
        {
            ChildProcess helper(ENGINE_HELPER_PATH, {"tables"});
            EXPECT_EQ(helper.Call("run " + path + " " + std::to_string(killAt) + " " + std::to_string(bytes)), "ok")
                << "call " << killAt;
            for (int32_t n = 1; n <= test::kTableCrashChanges; ++n) {
                const std::string reply = helper.Call("change " + std::to_string(n), 60000);
                if (reply == "eof") break;
                EXPECT_EQ(reply, "ok " + std::to_string(n)) << "call " << killAt;
                if (reply != "ok " + std::to_string(n)) break;
                reported = n;
            }
            if (calls != nullptr) *calls = std::atoll(helper.Call("calls").substr(3).c_str());
        }
        bool flagged = false;
        EXPECT_EQ(test::CheckTableCrashFile(path, reported, &flagged), "") << "call " << killAt << ", bytes " << bytes;
        return reported;
    }

    test::TempDir dir_;
    test::ScopedScanCursorFactory factory_;
    std::vector<unsigned char> setUp_;
};

TEST_F(TableCrash, ReportedChangesSurviveAKill) {
    int64_t calls = 0;
    EXPECT_EQ(KillAt(0, &calls), test::kTableCrashChanges);
    ASSERT_GT(calls, 0);
    const int64_t runs = test::CrashEnvNumber("VRD_CRASH_RUNS", 3);
    std::mt19937 rng(uint32_t(test::CrashEnvNumber("VRD_CRASH_SEED", 23)));
    for (int64_t i = 0; i < runs && !HasFailure(); ++i) {
        const int64_t at = 1 + int64_t(rng() % uint64_t(calls));
        // Half the kills land inside a write, after any number of its bytes
        // (a run of pages in one call tears across them).
        const int64_t bytes = rng() % 2 == 0 ? -1 : int64_t(rng() % 65536);
        KillAt(at, nullptr, bytes);
    }
    RecordProperty("random_kills", std::to_string(runs));
}

// Every write, size change and sync from the chosen call on fails (nothing
// more reaches the file), then the unsynced writes are dropped, torn or
// reordered by sector.
TEST_F(TableCrash, ReportedChangesSurviveAPowerLoss) {
    files::MemoryFileSystem memory;
    FaultFileSystem fault(memory);
    files::ScopedFileSystem scope(fault);
    const std::string path = "/tables.vrd";
    const bool full = test::CrashFull();
    int64_t calls = -1;
    std::mt19937 rng(uint32_t(test::CrashEnvNumber("VRD_CRASH_SEED", 29)));
    const int64_t points = full ? -1 : test::CrashEnvNumber("VRD_CRASH_POWER", 4);
    for (int64_t i = 0; calls < 0 || (full ? i <= calls : i <= points); ++i) {
        const int64_t at = i == 0 ? 0 : full ? i : 1 + int64_t(rng() % uint64_t(calls));
        SCOPED_TRACE("call " + std::to_string(at));
        test::WriteWholeFile(fault, path, setUp_);
        fault.Delete(TVRDRollbackJournal::PathFor(path), nullptr);
        int32_t reported = 0;
        {
            test::TableCrashRun run(path);
            const int64_t start = fault.Calls(kChangingCalls);
            if (at > 0) fault.FailCall(kChangingCalls, at, 5, 0);
            try {
                for (int32_t n = 1; n <= test::kTableCrashChanges; ++n) {
                    run.Change(n);
                    reported = n;
                }
            } catch (const EVRDException&) {
            }
            if (at == 0) calls = fault.Calls(kChangingCalls) - start;
            const auto mode = i % 3 == 0   ? FaultFileSystem::Crash::SectorUnsynced
                              : i % 3 == 1 ? FaultFileSystem::Crash::DropUnsynced
                                           : FaultFileSystem::Crash::TearUnsynced;
            fault.SimulateCrash(mode, full ? uint32_t(at + 1) : uint32_t(rng()));
        }
        fault.Heal();
        if (at == 0) {
            EXPECT_EQ(reported, test::kTableCrashChanges);
        }
        bool flagged = false;
        EXPECT_EQ(test::CheckTableCrashFile(path, reported, &flagged), "");
        if (HasFailure()) return;
        RecordProperty("power_losses", std::to_string(i));
    }
}

}  // namespace
}  // namespace vrd
