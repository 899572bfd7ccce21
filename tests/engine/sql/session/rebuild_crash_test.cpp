// Crashes in the middle of a database rebuild (rebuild_crash.h): a helper
// process repairs a small hotel file and then changes its settings, and is
// killed at a write, size change, sync (of a file or its folder) or rename;
// power losses in-process drop, tear or reorder what was not synced. After
// every crash the file under the database's name opens with either the old
// or the new settings and holds every table and row, and a second rebuild
// succeeds over what the crashed one left.
//
// The default run kills at the fixed points (the calls around both
// renames, and the first and the last call) and at VRD_CRASH_RUNS random
// calls (4 by default; the crash budget's 50 as VRD_CRASH_RUNS=50);
// VRD_CRASH_FULL=1 kills at every call and loses power at every call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/expr/expression.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/memory_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/crash_files.h"
#include "tests/support/rebuild_crash.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using files::FaultFileSystem;
using test::ChildProcess;

constexpr unsigned kCalls =
    FaultFileSystem::kWrite | FaultFileSystem::kSetSize | FaultFileSystem::kSync | FaultFileSystem::kRename;

class RebuildCrash : public test::EngineTest {
protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        InstallDefaultExpressionHook();
    }

    // A fresh copy of the set-up file, made once per test.
    void FreshFile(files::FileSystem& fs, const std::string& path) {
        if (setUp_.empty()) {
            test::SetUpRebuildCrashFile(path);
            setUp_ = test::ReadWholeFile(fs, path);
            return;
        }
        files::OsError ignored;
        fs.Delete(path + ".tmp", &ignored);
        test::WriteWholeFile(fs, path, setUp_);
    }

    // Runs the work in a helper killed at call killAt (0: never) and checks
    // the file; the reply of a whole run.
    std::string KillAt(int64_t killAt) {
        const std::string path = dir_.File("hotel.vrd");
        FreshFile(files::PosixFileSystem::Instance(), path);
        std::string reply;
        {
            ChildProcess helper(ENGINE_HELPER_PATH, {"rebuild"});
            reply = helper.Call("run " + path + " " + std::to_string(killAt), 120000);
            if (killAt == 0) kinds_ = helper.Call("kinds");
        }
        bool changed = false;
        EXPECT_EQ(test::CheckRebuildCrashFile(path, &changed), "") << "killed at call " << killAt;
        if (killAt == 0) {
            EXPECT_TRUE(changed) << "a whole run changes the settings";
        }
        return reply;
    }

    test::TempDir dir_;
    std::vector<unsigned char> setUp_;
    std::string kinds_;
};

TEST_F(RebuildCrash, TheFileSurvivesAKillAtAnyCall) {
    const std::string whole = KillAt(0);
    ASSERT_EQ(whole.rfind("ok ", 0), 0u) << whole;
    const int64_t calls = std::atoll(whole.substr(3).c_str());
    ASSERT_EQ(kinds_.rfind("ok ", 0), 0u) << kinds_;
    const std::string kinds = kinds_.substr(3);
    ASSERT_EQ(int64_t(kinds.size()), calls) << "one letter per call";

    std::set<int64_t> points;
    if (test::CrashFull()) {
        for (int64_t k = 1; k <= calls; ++k) points.insert(k);
    } else {
        // Each rebuild ends with sync, rename and folder sync; the calls
        // around the two renames, and the first and last call.
        for (int64_t k = 1; k <= calls; ++k) {
            if (kinds[size_t(k - 1)] != 'R') continue;
            for (int64_t near = k - 3; near <= k + 2; ++near)
                if (near >= 1 && near <= calls) points.insert(near);
        }
        points.insert(1);
        points.insert(calls);
        std::mt19937 rng(uint32_t(test::CrashEnvNumber("VRD_CRASH_SEED", 34)));
        for (int64_t i = test::CrashEnvNumber("VRD_CRASH_RUNS", 4); i > 0; --i)
            points.insert(1 + int64_t(rng() % uint64_t(calls)));
    }
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'R'), 2) << kinds;
    for (int64_t k : points) {
        KillAt(k);
        if (HasFailure()) break;
    }
    RecordProperty("kill_points", std::to_string(points.size()));
}

// Every change from the chosen call on fails (nothing more reaches the
// file), then the unsynced writes are dropped, torn or reordered by sector.
TEST_F(RebuildCrash, TheFileSurvivesAPowerLoss) {
    files::MemoryFileSystem memory;
    FaultFileSystem fault(memory);
    files::ScopedFileSystem scope(fault);
    const std::string path = "/hotel.vrd";
    const bool full = test::CrashFull();
    std::mt19937 rng(uint32_t(test::CrashEnvNumber("VRD_CRASH_SEED", 43)));
    int64_t calls = -1;
    const int64_t points = full ? -1 : 12;
    for (int64_t i = 0; calls < 0 || (full ? i <= calls : i <= points); ++i) {
        const int64_t at = i == 0 ? 0 : full ? i : 1 + int64_t(rng() % uint64_t(calls));
        SCOPED_TRACE("power lost from call " + std::to_string(at));
        FreshFile(fault, path);
        const int64_t start = fault.Calls(kCalls);
        if (at > 0) fault.FailCall(kCalls, at, 5, 0);
        try {
            test::RunRebuildCrashWork(path);
        } catch (const std::exception&) {
        }
        if (at == 0) calls = fault.Calls(kCalls) - start;
        EXPECT_EQ(DatabaseDataList().Count(), 2) << "a failed rebuild leaves no storage open";
        const auto mode = i % 3 == 0   ? FaultFileSystem::Crash::SectorUnsynced
                          : i % 3 == 1 ? FaultFileSystem::Crash::DropUnsynced
                                       : FaultFileSystem::Crash::TearUnsynced;
        fault.SimulateCrash(mode, uint32_t(at + 1));
        fault.Heal();
        EXPECT_EQ(test::CheckRebuildCrashFile(path), "");
        if (HasFailure()) return;
    }
}

// A rebuild that returned has replaced the file for good: a power loss
// right after it finds the new file under the database's name, as the
// folder was synced after the rename (without that sync the old name would
// come back with the old file).
TEST_F(RebuildCrash, AFinishedRebuildSurvivesAPowerLoss) {
    files::MemoryFileSystem memory;
    FaultFileSystem fault(memory);
    files::ScopedFileSystem scope(fault);
    const std::string path = "/hotel.vrd";
    FreshFile(fault, path);
    test::RunRebuildCrashWork(path);
    fault.SimulateCrash(FaultFileSystem::Crash::DropUnsynced);
    EXPECT_FALSE(memory.Exists(path + ".tmp"));
    bool changed = false;
    EXPECT_EQ(test::CheckRebuildCrashFile(path, &changed), "");
    EXPECT_TRUE(changed) << "the new settings survive";
}

}  // namespace
}  // namespace vrd
