// What multi-user mode costs the disk engine, on a database file in a
// temporary folder through the POSIX file layer:
//   - a read lock (type 1) and its release through the table lock manager,
//     the step every read of a disk table pays in multi-user mode: alone,
//     and while another process holds the table open (type 0);
//   - a commit's lock cycle: the transaction lock (type 3), the commit's
//     write lock (type 4) and the release of both;
//   - a connection slot taken and given back.
// Each benchmark also reports the calls to the file layer per cycle (every
// lock call is one fcntl), counted in a second run through the counting
// file layer.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/storage/disk/disk_database.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

// A new database with one table locks file, and one multi-user session.
class Fixture {
public:
    explicit Fixture(files::FileSystem& fs) : scope_(fs) {
        settings_.FileName = dir_.File("bench.vrd");
        creator_.Settings() = settings_;
        creator_.CreateDatabase();
        session_.MultiUser = true;
        session_.ConnectFile(settings_);
        locks_ = std::make_unique<TVRDTableLocksFile>(*Storage().DiskPageManager());
        table_ = locks_->CreateFile(Storage().MaxConnections);
        Storage().DiskPageManager()->ApplyChanges(-2);
    }
    ~Fixture() {
        locks_.reset();
        session_.Disconnect();
    }
    TVRDDiskDatabaseData& Storage() { return static_cast<TVRDDiskDatabaseData&>(*session_.GetDatabaseData()); }
    TVRDDatabaseTableLockManager& Locks() { return *Storage().TableLockManager(); }
    TVRDTableLocksFile& Table() { return *locks_; }
    int32_t TableKey() const { return table_; }
    int32_t Slot() const { return session_.SessionId; }
    const std::string& Path() const { return settings_.FileName; }

private:
    test::TempDir dir_;
    files::ScopedFileSystem scope_;
    test::DiskSettings settings_;
    test::TestSession creator_;
    test::TestSession session_;
    std::unique_ptr<TVRDTableLocksFile> locks_;
    int32_t table_ = -1;
};

// Runs cycle over the POSIX layer for the timing, then a thousand more
// times through the counting layer for the calls per cycle.
template <typename Cycle>
void Measure(benchmark::State& state, bool otherHolder, Cycle cycle) {
    auto run = [&](files::FileSystem& fs, auto&& body) {
        Fixture f(fs);
        std::unique_ptr<test::ChildProcess> other;
        if (otherHolder) {
            other = std::make_unique<test::ChildProcess>(ENGINE_HELPER_PATH);
            other->Call("attach " + f.Path() + " multi");
            other->Call("locktable " + std::to_string(f.TableKey()) + " 0 1 0 0");
        }
        body(f);
    };
    run(files::PosixFileSystem::Instance(), [&](Fixture& f) {
        for (auto _ : state) cycle(f);
    });
    files::FaultFileSystem counting(files::PosixFileSystem::Instance());
    run(counting, [&](Fixture& f) {
        constexpr int kCycles = 1000;
        const int64_t before = counting.Calls(files::FaultFileSystem::kAll);
        for (int i = 0; i < kCycles; ++i) cycle(f);
        state.counters["file_calls_per_cycle"] =
            double(counting.Calls(files::FaultFileSystem::kAll) - before) / kCycles;
    });
}

void ReadLockPair(Fixture& f) {
    f.Locks().LockTable(f.Slot(), kTableLockRead, f.Table(), 1, 0, false, false);
    f.Locks().UnlockTable(f.Slot(), kTableLockRead, f.Table(), false, false);
}

void BM_ReadLockPair(benchmark::State& state) { Measure(state, false, ReadLockPair); }
void BM_ReadLockPairBesideAnOpenTable(benchmark::State& state) { Measure(state, true, ReadLockPair); }

void BM_CommitLockCycle(benchmark::State& state) {
    Measure(state, false, [](Fixture& f) {
        f.Locks().LockTable(f.Slot(), kTableLockTransaction, f.Table(), 1, 0, false, true);
        f.Locks().LockTablesForCommit(f.Slot());
        f.Locks().ReleaseTransactionLocks(f.Slot());
    });
}

void BM_ConnectSession(benchmark::State& state) {
    Measure(state, false, [](Fixture& f) {
        TVRDActiveSessionsFile& sessions = *f.Storage().SessionsFile();
        sessions.DisconnectSession(sessions.ConnectSession());
    });
}

BENCHMARK(BM_ReadLockPair);
BENCHMARK(BM_ReadLockPairBesideAnOpenTable);
BENCHMARK(BM_CommitLockCycle);
BENCHMARK(BM_ConnectSession);

}  // namespace
}  // namespace vrd
