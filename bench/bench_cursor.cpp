// The local cursor beside the test cursor on the same table (ROOMS of
// disk_rooms.h, without BLOB values) and the same rows, on "MEMORY" and on a
// disk file in single-user and in multi-user mode:
//   - insert of 20,000 rows, one change each (autocommit);
//   - update of every row in storage order (one field, one change each);
//   - 5,000 lookups by primary key (Locate on ID);
//   - delete of every row in storage order.
// The test cursor takes the dataset layer's write lock around each change in
// multi-user mode (PostLocked, DeleteLocked); the local cursor takes its own
// table and record locks. The difference is what the local cursor adds.

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/engine_start.h"
#include "engine/sql/session/local_session.h"
#include "tests/support/disk_rooms.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

// Rows get the ids 1 to kRows. LookupIds draws from the same range, so its lookups must all
// succeed.
constexpr int64_t kRows = 20000;
constexpr int32_t kLookups = 5000;

// Single and Multi build the same disk file and differ only in the session's MultiUser flag.
enum class Kind { Memory, Single, Multi };

// A started engine and an engine session on "MEMORY" or a new disk file.
struct Engine {
    // The order matters: the engine starts first, the database file exists before the session
    // connects to it, and the table is created last. The creator cursor ends with the constructor,
    // before a run opens its own cursor on ROOMS.
    explicit Engine(Kind kind) {
        StartEngine();
        if (kind == Kind::Memory) {
            session.DatabaseName = "MEMORY";
        } else {
            session.DatabaseName = "BENCH";
            session.DatabaseFileName = dir.File("bench.vdb");
            session.PageSize = 8112;
            session.CreateDatabase();
            session.MultiUser = kind == Kind::Multi;
        }
        session.SetConnected(true);
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        test::DiskRoomsDefs(fields, indexes, constraints);
        TVRDLocalCursor creator(&session, "ROOMS");
        creator.CreateTable(fields, indexes, constraints);
    }
    ~Engine() {
        session.SetConnected(false);
        StopEngine();
    }
    // Declared before session so that it is destroyed after it: the folder outlives the session
    // that has its file open.
    test::TempDir dir;
    TVRDLocalSession session;
};

// Takes the base cursor type, so FillNew sets the fields of the local and the test cursor through
// the same call.
void SetInt(TVRDCursor& c, int32_t field, int64_t value) {
    TVRDVariant v(BaseType::LargeInt);
    v.SetAsLargeInt(value);
    c.SetFieldValue(v, field, nullptr, true);
}

void SetText(TVRDCursor& c, int32_t field, const std::string& text) {
    TVRDVariant v(BaseType::String);
    v.SetAsString(text);
    c.SetFieldValue(v, field, nullptr, true);
}

// Id 123 gives code 123, group 3 and the name "Quarto 123". Groups run from 0 to 9, so the updates
// to 11 change every row. The caller must have begun a new record first, by InitRecord or
// BeginInsert.
void FillNew(TVRDCursor& c, int64_t id) {
    SetInt(c, test::kRoomId, id);
    SetInt(c, test::kRoomCode, id);
    SetInt(c, test::kRoomGroup, id % 10);
    SetText(c, test::kRoomName, "Quarto " + std::to_string(id));
}

// The remainder is 0 to 19,999, and adding 1 turns it into an id that exists. The fixed seed gives
// both cursors the same lookups; an id may occur more than once.
std::vector<int64_t> LookupIds() {
    std::mt19937 rng(5);
    std::vector<int64_t> ids(kLookups);
    for (int64_t& id : ids) id = 1 + static_cast<int64_t>(rng() % kRows);
    return ids;
}

// ---------------------------------------------------------------- the local cursor

struct LocalRun {
    // The cursor works on the engine's session, so the Engine must outlive the run. The two record
    // buffers are allocated once the table is open and are freed before it closes.
    explicit LocalRun(Engine& engine) : cursor(&engine.session, "ROOMS") {
        cursor.OpenTable();
        cursor.CurrentBuffer = cursor.AllocRecordBuffer();
        cursor.OldBuffer = cursor.AllocRecordBuffer();
    }
    ~LocalRun() {
        cursor.FreeRecordBuffer(cursor.CurrentBuffer);
        cursor.FreeRecordBuffer(cursor.OldBuffer);
        cursor.CloseTable();
    }
    void Insert(int64_t id) {
        cursor.InitRecord(cursor.CurrentBuffer, true);
        FillNew(cursor, id);
        cursor.PostRecord(true);
        // PostRecord can leave its failure in LastErrorCode, so the code is checked after each
        // post; otherwise failed inserts would be timed as if they were work done.
        if (cursor.LastErrorCode != 0) throw std::runtime_error("insert " + std::to_string(cursor.LastErrorCode));
    }
    void UpdateAll() {
        cursor.GotoBegin();
        while (cursor.GetRecord(kNavNext) == kNavFound) {
            // The edit overwrites CurrentBuffer, so the row as read has to be copied before
            // SetInt. PostRecord then runs with the old row in OldBuffer and the new one in
            // CurrentBuffer.
            std::memcpy(cursor.OldBuffer, cursor.CurrentBuffer, static_cast<size_t>(cursor.RecordBufferSize));
            cursor.EditRecord();
            SetInt(cursor, test::kRoomGroup, 11);
            cursor.PostRecord(false);
            if (cursor.LastErrorCode != 0) throw std::runtime_error("update");
        }
    }
    void DeleteAll() {
        cursor.GotoBegin();
        while (cursor.GetRecord(kNavNext) == kNavFound) {
            cursor.DeleteRecord();
            if (cursor.LastErrorCode != 0) throw std::runtime_error("delete");
            // Going back to the start makes the next GetRecord fetch the new first row, wherever
            // the delete left the cursor. The loop ends when no row is left.
            cursor.GotoBegin();
        }
    }
    // Succeeds only if the key is located and the row is then read, so a lookup includes fetching
    // the record. The ids go up to 20,000 and fit the 32-bit cast.
    bool Find(int64_t id) {
        return cursor.Locate("ID", rtl::TVariant::Integer(static_cast<int32_t>(id)), false, false) &&
               cursor.GetRecord(kNavCurrent) == kNavFound;
    }
    TVRDLocalCursor cursor;
};

// ---------------------------------------------------------------- the test cursor

struct TestRun {
    // Offers the same Insert, UpdateAll, DeleteAll and Find as LocalRun, so that Changes can drive
    // either one. The loops must stay alike, or the difference would no longer be that of the
    // cursors.
    explicit TestRun(Engine& engine) : cursor(&engine.session, "ROOMS") { cursor.OpenTable(); }
    void Insert(int64_t id) {
        cursor.BeginInsert();
        FillNew(cursor, id);
        test::PostLocked(cursor);
    }
    void UpdateAll() {
        cursor.GotoBegin();
        while (cursor.GetRecord(kNavNext) == kNavFound) {
            cursor.EditRecord();
            cursor.SetInt(test::kRoomGroup, 11);
            test::PostLocked(cursor);
        }
    }
    void DeleteAll() {
        cursor.GotoBegin();
        while (cursor.GetRecord(kNavNext) == kNavFound) {
            test::DeleteLocked(cursor);
            cursor.GotoBegin();
        }
    }
    bool Find(int64_t id) { return test::LocateRoom(cursor, id); }
    test::TestCursor cursor;
};

// Step 0 inserts, 1 updates, 2 looks up and any other value deletes. Each iteration gets a new
// engine and table; for steps other than 0 the rows are inserted while the timer is paused, so
// only the chosen step is measured.
template <typename Run>
void Changes(benchmark::State& state, Kind kind, int step) {
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<Engine>(kind);
        auto run = std::make_unique<Run>(*engine);
        if (step > 0)
            for (int64_t id = 1; id <= kRows; ++id) run->Insert(id);
        state.ResumeTiming();
        if (step == 0) {
            for (int64_t id = 1; id <= kRows; ++id) run->Insert(id);
        } else if (step == 1) {
            run->UpdateAll();
        } else if (step == 2) {
            for (int64_t id : LookupIds())
                if (!run->Find(id)) throw std::runtime_error("lookup");
        } else {
            run->DeleteAll();
        }
        state.PauseTiming();
        // The run closes its table through the engine's session, so it has to go before the
        // engine. Both are freed with the timer paused.
        run.reset();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (step == 2 ? kLookups : kRows));
}

// Defines and registers eight benchmarks for one storage kind, the test cursor's directly before
// the local cursor's for each step. name becomes part of the function names and kind picks the
// enumerator: (DiskMulti, Multi) yields BM_LocalDiskMultiInsert, which runs with Kind::Multi. One
// iteration does the whole step, and the three repetitions show how much the times vary.
#define CURSOR_BENCH(name, kind)                                                                       \
    void BM_Local##name##Insert(benchmark::State& s) { Changes<LocalRun>(s, Kind::kind, 0); }          \
    void BM_Test##name##Insert(benchmark::State& s) { Changes<TestRun>(s, Kind::kind, 0); }            \
    void BM_Local##name##Update(benchmark::State& s) { Changes<LocalRun>(s, Kind::kind, 1); }          \
    void BM_Test##name##Update(benchmark::State& s) { Changes<TestRun>(s, Kind::kind, 1); }            \
    void BM_Local##name##Lookup(benchmark::State& s) { Changes<LocalRun>(s, Kind::kind, 2); }          \
    void BM_Test##name##Lookup(benchmark::State& s) { Changes<TestRun>(s, Kind::kind, 2); }            \
    void BM_Local##name##Delete(benchmark::State& s) { Changes<LocalRun>(s, Kind::kind, 3); }          \
    void BM_Test##name##Delete(benchmark::State& s) { Changes<TestRun>(s, Kind::kind, 3); }            \
    BENCHMARK(BM_Test##name##Insert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);  \
    BENCHMARK(BM_Local##name##Insert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3); \
    BENCHMARK(BM_Test##name##Update)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);  \
    BENCHMARK(BM_Local##name##Update)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3); \
    BENCHMARK(BM_Test##name##Lookup)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);  \
    BENCHMARK(BM_Local##name##Lookup)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3); \
    BENCHMARK(BM_Test##name##Delete)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);  \
    BENCHMARK(BM_Local##name##Delete)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

CURSOR_BENCH(Memory, Memory)
CURSOR_BENCH(DiskSingle, Single)
CURSOR_BENCH(DiskMulti, Multi)

}  // namespace
}  // namespace vrd
