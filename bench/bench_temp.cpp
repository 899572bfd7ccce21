// The TEMP engine beside SQLite's temporary tables, on the same rows:
// 1,000,000 records of 100 bytes appended, then read back in storage order
// and at random (each record once, in a shuffled order).
//   - memory only (the cursor's in-memory request) against SQLite with
//     temp_store=MEMORY;
//   - spilling, with the record limit lowered to 100,000 records through
//     the available memory, against SQLite with temp_store=FILE and a page
//     cache of about the same size (10 MB).
// Records per second and MB/s are Google Benchmark's items and bytes; the
// ratios (our records per second over SQLite's) are printed at the end.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/temp/temp_engine.h"
#include "platform/rtl/memory_status.h"
#include "tests/support/scoped_scan_cursor_factory.h"
#include "tests/support/table_fixture.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

constexpr int64_t kRecords = 1000000;
constexpr int64_t kRecordBytes = 100;
constexpr int64_t kSpillLimit = 100000;
// A string of 94 characters takes 95 bytes; with the integer and the null
// bitmap a record is 100 bytes.
constexpr int32_t kPayloadSize = 94;

enum : int32_t { kId = 0, kPayload = 1 };

std::string PayloadOf(int64_t id) {
    std::string text = "payload " + std::to_string(id) + " ";
    while (text.size() < kPayloadSize) text += static_cast<char>('a' + text.size() % 26);
    return text;
}

const std::vector<std::string>& Payloads() {
    static const std::vector<std::string> payloads = [] {
        std::vector<std::string> p;
        p.reserve(kRecords);
        for (int64_t id = 0; id < kRecords; ++id) p.push_back(PayloadOf(id));
        return p;
    }();
    return payloads;
}

const std::vector<int64_t>& RandomOrder() {
    static const std::vector<int64_t> order = [] {
        std::vector<int64_t> o(kRecords);
        std::iota(o.begin(), o.end(), 0);
        std::shuffle(o.begin(), o.end(), std::mt19937(31));
        return o;
    }();
    return order;
}

// Nanoseconds per record of each measured phase, for the ratios.
std::map<std::string, double>& Timings() {
    // Never destroyed: the printer reads it while the program ends.
    static auto* timings = new std::map<std::string, double>;
    return *timings;
}

struct RatioPrinter {
    ~RatioPrinter() {
        const std::map<std::string, double>& t = Timings();
        const char* phases[] = {"append", "sequential", "random"};
        const std::pair<const char*, const char*> pairs[] = {{"TEMP memory only", "SQLite temp_store=MEMORY"},
                                                             {"TEMP spilling", "SQLite temp_store=FILE"}};
        std::printf("\nRecords per second, TEMP over SQLite (above 1: TEMP is faster)\n");
        for (const auto& [ours, theirs] : pairs) {
            for (const char* phase : phases) {
                auto a = t.find(std::string(ours) + "/" + phase);
                auto b = t.find(std::string(theirs) + "/" + phase);
                if (a == t.end() || b == t.end()) continue;
                std::printf("  %-17s %-11s %6.2f  (%.0f ns against %.0f ns a record)\n", ours, phase,
                            b->second / a->second, a->second, b->second);
            }
        }
    }
} ratioPrinter;

// Runs body count times per iteration; records/s, MB/s and the timing.
template <typename Body>
void Measure(benchmark::State& state, const std::string& name, int64_t count, Body body) {
    double best = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        best = best == 0 ? ns : std::min(best, ns);
    }
    Timings()[name] = best / static_cast<double>(count);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * count * kRecordBytes);
}

// ---------------------------------------------------------------- TEMP

struct TempTable {
    explicit TempTable(bool memoryOnly) {
        session.Connect(&database);
        TVRDFieldDefs fields;
        test::AddFields(fields, {{"ID", DataType::Integer}, {"PAYLOAD", DataType::String, kPayloadSize}});
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        cursor = std::make_unique<test::TestCursor>(&session, "BENCH");
        cursor->InMemoryRequest = memoryOnly;
        {
            // The limit is taken when the record manager is made.
            std::unique_ptr<rtl::ScopedAvailableMemory> lowered;
            if (!memoryOnly) lowered = std::make_unique<rtl::ScopedAvailableMemory>(kSpillLimit * kRecordBytes * 10);
            cursor->CreateTable(fields, indexes, constraints);
        }
        cursor->OpenTable();
        auto* table = static_cast<TVRDTemporaryTableData*>(cursor->TableData);
        if (table->Records()->GetRecordSize() != kRecordBytes) std::abort();
        if (!memoryOnly && table->Records()->GetMemoryLimit() != kSpillLimit) std::abort();
    }
    ~TempTable() {
        cursor->CloseTable();
        cursor->DeleteTable(false);
        cursor.reset();
        session.Disconnect();
    }
    void AppendAll() {
        const std::vector<std::string>& payloads = Payloads();
        for (int64_t id = 0; id < kRecords; ++id) {
            cursor->BeginInsert();
            cursor->SetInt(kId, id);
            cursor->SetText(kPayload, payloads[static_cast<size_t>(id)]);
            cursor->PostRecord();
        }
    }
    int64_t ReadSequential() {
        int64_t sum = 0;
        cursor->GotoBegin();
        while (cursor->GetRecord(kNavNext) == kNavFound) sum += cursor->GetInt(kId);
        return sum;
    }
    int64_t ReadRandom() {
        int64_t sum = 0;
        for (int64_t n : RandomOrder()) {
            cursor->CurrentRecordId = TVRDTemporaryRecordManager::NumberToRecordId(n);
            cursor->BeforeFirst = cursor->AfterLast = false;
            if (cursor->GetRecord(kNavCurrent) != kNavFound) std::abort();
            sum += cursor->GetInt(kId);
        }
        return sum;
    }

    TVRDTemporaryDatabaseData database;
    test::TestSession session{&database};
    std::unique_ptr<test::TestCursor> cursor;
};

// ---------------------------------------------------------------- SQLite

struct SqliteTable {
    explicit SqliteTable(bool memory) {
        // A private database on disk, so that temp_store decides where the
        // temporary table lives.
        if (sqlite3_open("", &db) != SQLITE_OK) std::abort();
        if (memory) {
            Exec("PRAGMA temp_store=MEMORY");
        } else {
            Exec("PRAGMA temp_store=FILE");
            // About our record limit: 100,000 records of 100 bytes.
            Exec("PRAGMA temp.cache_size=-9766");
        }
        Exec("CREATE TEMP TABLE BENCH(ID INTEGER PRIMARY KEY, PAYLOAD TEXT)");
    }
    ~SqliteTable() { sqlite3_close(db); }
    void Exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
        return statement;
    }
    void AppendAll() {
        const std::vector<std::string>& payloads = Payloads();
        Exec("BEGIN");
        sqlite3_stmt* insert = Prepare("INSERT INTO BENCH(ID, PAYLOAD) VALUES (?, ?)");
        for (int64_t id = 0; id < kRecords; ++id) {
            const std::string& payload = payloads[static_cast<size_t>(id)];
            sqlite3_bind_int64(insert, 1, id);
            sqlite3_bind_text(insert, 2, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
    }
    int64_t ReadSequential() {
        sqlite3_stmt* select = Prepare("SELECT ID, PAYLOAD FROM BENCH");
        int64_t sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_int64(select, 0);
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
        }
        sqlite3_finalize(select);
        return sum;
    }
    int64_t ReadRandom() {
        sqlite3_stmt* select = Prepare("SELECT ID, PAYLOAD FROM BENCH WHERE ID = ?");
        int64_t sum = 0;
        Exec("BEGIN");
        for (int64_t n : RandomOrder()) {
            sqlite3_bind_int64(select, 1, n);
            if (sqlite3_step(select) != SQLITE_ROW) std::abort();
            sum += sqlite3_column_int64(select, 0);
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            sqlite3_reset(select);
        }
        Exec("COMMIT");
        sqlite3_finalize(select);
        return sum;
    }

    sqlite3* db = nullptr;
};

// ---------------------------------------------------------------- cases

// The table the append of a case left, read by the case's read benchmarks.
// Never destroyed: the engine's own statics may be gone when the program
// ends, and a temporary table leaves nothing behind anyway.
template <typename Table>
std::unique_ptr<Table>& Kept(const std::string& name) {
    static auto* kept = new std::map<std::string, std::unique_ptr<Table>>;
    return (*kept)[name];
}

template <typename Table>
void Append(benchmark::State& state, const std::string& name, bool flag) {
    test::ScopedScanCursorFactory factory;
    Payloads();
    std::unique_ptr<Table>& kept = Kept<Table>(name);
    kept.reset();
    Measure(state, name + "/append", kRecords, [&] {
        kept.reset();
        kept = std::make_unique<Table>(flag);
        kept->AppendAll();
    });
}

template <typename Table>
void Read(benchmark::State& state, const std::string& name, bool random) {
    std::unique_ptr<Table>& kept = Kept<Table>(name);
    if (kept == nullptr) {
        state.SkipWithError("run the append first");
        return;
    }
    RandomOrder();
    const int64_t expected = kRecords * (kRecords - 1) / 2;
    Measure(state, name + (random ? "/random" : "/sequential"), kRecords, [&] {
        const int64_t sum = random ? kept->ReadRandom() : kept->ReadSequential();
        if (sum != expected) std::abort();
    });
}

#define TEMP_BENCH_CASE(Id, Table, Name, Flag)                                                          \
    void BM_Append1M_##Id(benchmark::State& state) { Append<Table>(state, Name, Flag); }                \
    void BM_ReadSequential1M_##Id(benchmark::State& state) { Read<Table>(state, Name, false); }         \
    void BM_ReadRandom1M_##Id(benchmark::State& state) { Read<Table>(state, Name, true); }              \
    BENCHMARK(BM_Append1M_##Id)->Unit(benchmark::kMillisecond)->Iterations(1);                          \
    BENCHMARK(BM_ReadSequential1M_##Id)->Unit(benchmark::kMillisecond)->Iterations(3);                  \
    BENCHMARK(BM_ReadRandom1M_##Id)->Unit(benchmark::kMillisecond)->Iterations(2);

TEMP_BENCH_CASE(TempMemoryOnly, TempTable, "TEMP memory only", true)
TEMP_BENCH_CASE(SqliteTempStoreMemory, SqliteTable, "SQLite temp_store=MEMORY", true)
TEMP_BENCH_CASE(TempSpilling, TempTable, "TEMP spilling", false)
TEMP_BENCH_CASE(SqliteTempStoreFile, SqliteTable, "SQLite temp_store=FILE", false)

}  // namespace
}  // namespace vrd
