// Record pages and BLOB pages of a disk table beside SQLite 3, both on a
// file of this machine's disk:
//   - 1,000,000 records of 100 stored bytes inserted in one session commit
//     (SQLite: a rowid table with a 100-byte BLOB column, one transaction, a
//     prepared statement, 8,192-byte pages), then read in storage order;
//   - BLOB values of 2 KB (20,000 of them) and of 1 MB (40) written with
//     their records and read back, in MB/s of value bytes.
// Ours run unencrypted and with page cipher 0. Our figures leave out the SQL
// layer (they drive the record and BLOB managers directly), SQLite's include
// its SQL statements: the last benchmark prints the ratios with that note.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/table/field_manager.h"
#include "engine/core/table/table_data.h"
#include "tests/engine/storage/disk/disk_table_fixture.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::Backing;
using test::DiskStubTable;
using test::DiskTables;

// The sum of bytes and the row counts checked after both scans depend on this, and the benchmark
// names spell it as 1M, so they need changing together.
constexpr int32_t kRecords = 1000000;
constexpr int32_t kSession = DiskTables::kSession;

// Seconds by measurement, for the ratio lines.
std::map<std::string, double>& Seconds() {
    // Keys have the form "<measurement> <engine>", where the last word is plain, cipher0 or
    // sqlite. BM_RatiosToSqlite pairs entries by splitting at the last space, so the engine word
    // itself must not contain one.
    static std::map<std::string, double> seconds;
    return seconds;
}

// Measures elapsed time rather than CPU time, so waits for the disk count. The clock is monotonic,
// so a change of the system time can't distort a figure. Results of the callable have to leave
// through its captures.
template <typename F>
double Time(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TVRDPassword PasswordFor(bool encrypted) { return encrypted ? TVRDPassword{"bench", 0} : TVRDPassword{}; }
std::string CipherName(bool encrypted) { return encrypted ? "cipher0" : "plain"; }

// The fixed seed makes the bytes repeatable: OursBlobs and SqliteBlobs both pass 11 and so store
// identical values of a given size. Each byte is the low 8 bits of one generator draw.
std::vector<uint8_t> Bytes(int64_t n, uint32_t seed) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    std::mt19937 random(seed);
    for (auto& b : v) b = static_cast<uint8_t>(random());
    return v;
}

// ---------------------------------------------------------------- ours

void OursRecords(benchmark::State& state, bool encrypted) {
    for (auto _ : state) {
        // A new set of files for the iteration, made outside the timed lambdas, so creating the
        // file and the table is not part of the insert figure.
        DiskTables files(8112, PasswordFor(encrypted), Backing::Posix);
        DiskStubTable& table = files.Add(test::FieldsOfStoredSize(100));
        std::vector<uint8_t> buffer = table.NewBuffer();
        const double insert = Time([&] {
            for (int64_t k = 0; k < kRecords; ++k) {
                // One buffer serves all the inserts; just the key changes from record to record.
                test::PutKey(buffer, table, k);
                TVRDRecordId id;
                // SkipWithError marks the run as failed but does not leave the lambda, so the
                // remaining inserts and the scan still run.
                if (!table.Records().InsertRecord(kSession, buffer.data(), id)) state.SkipWithError("insert failed");
            }
            // Inside the timed lambda on purpose: the insert figure includes writing the session's
            // pages at commit, as SQLite's includes its COMMIT.
            files.Commit();
        });
        int64_t read = 0;
        int64_t sum = 0;
        const double scan = Time([&] {
            TVRDNavigationRequest request;
            request.Kind = kNavNext;
            // Together with kNavNext this makes the first GetRecord deliver the first record. The
            // same request is passed again unchanged, so it carries the scan's position from call
            // to call.
            request.BeforeFirst = true;
            request.Buffer = buffer.data();
            // The loop ends at the first result other than kNavFound, whether that is the end of
            // the table or something else. The count check after the scan tells the two apart.
            for (table.Records().GetRecord(kSession, request); request.Result == kNavFound;
                 table.Records().GetRecord(kSession, request)) {
                sum += test::GetKey(buffer, table);
                ++read;
            }
        });
        if (read != kRecords) state.SkipWithError("the scan missed records");
        // Gives the sum of keys a visible use, so the compiler can't drop the key reads from the
        // scan.
        benchmark::DoNotOptimize(sum);
        state.counters["insert_s"] = insert;
        state.counters["read_s"] = scan;
        Seconds()["records insert " + CipherName(encrypted)] = insert;
        Seconds()["records read " + CipherName(encrypted)] = scan;
    }
}

void OursBlobs(benchmark::State& state, int64_t size, int32_t count, bool encrypted) {
    const std::vector<uint8_t> value = Bytes(size, 11);
    const std::vector<test::FieldSpec> fields = {{"ID", DataType::Integer}, {"DATA", DataType::Blob}};
    for (auto _ : state) {
        DiskTables files(8112, PasswordFor(encrypted), Backing::Posix);
        DiskStubTable& table = files.Add(fields);
        TVRDDiskBlobManager& blobs = table.Blobs();
        std::vector<uint8_t> buffer = table.NewBuffer();
        const double write = Time([&] {
            for (int32_t i = 0; i < count; ++i) {
                // The buffer is reused, so it is zeroed to keep the previous record's BLOB field
                // out of the next record. ID is not set and stays zeroed as well.
                std::fill(buffer.begin(), buffer.end(), 0);
                // The order matters: the value is attached to the record buffer, flushed, and then
                // the buffer is inserted, so the stored record reflects the flushed BLOB. The last
                // argument, 1, is the position of DATA in the field list.
                blobs.WriteBlobData(buffer.data(), value.data(), TVRDBlobDataRecord{1, size, size}, 1);
                blobs.FlushRecordBlobs(kSession, buffer.data());
                TVRDRecordId id;
                if (!table.Records().InsertRecord(kSession, buffer.data(), id)) state.SkipWithError("insert failed");
            }
            files.Commit();
        });
        int64_t bytes = 0;
        const double read = Time([&] {
            TVRDNavigationRequest request;
            request.Kind = kNavNext;
            request.BeforeFirst = true;
            request.Buffer = buffer.data();
            for (table.Records().GetRecord(kSession, request); request.Result == kNavFound;
                 table.Records().GetRecord(kSession, request)) {
                const void* data;
                TVRDBlobDataRecord record;
                blobs.ReadBlobData(kSession, buffer.data(), data, record, 1);
                bytes += record.DataLength;
                // Touches the last byte so the value counts as used. This needs a length of at
                // least 1, which both sizes used here satisfy.
                benchmark::DoNotOptimize(static_cast<const uint8_t*>(data)[record.DataLength - 1]);
                // Must follow the last use of data, which came from the BLOB manager. Releasing
                // the entry per record also keeps values from piling up during the scan.
                blobs.FreeCacheEntry(buffer.data(), 1, false);
            }
        });
        if (bytes != size * count) state.SkipWithError("the read missed values");
        // Megabytes are decimal: 2,048 bytes x 20,000 gives 40.96, and 1,048,576 x 40 gives about
        // 41.94.
        const double megabytes = static_cast<double>(size) * count / 1e6;
        state.counters["write_MBps"] = megabytes / write;
        state.counters["read_MBps"] = megabytes / read;
        // The size is in units of 1,024 bytes, so the 1 MB case is named "blobs 1024KB ".
        // SqliteBlobs builds the same prefix, and a difference between the two would drop the
        // ratio line.
        const std::string name = "blobs " + std::to_string(size / 1024) + "KB ";
        Seconds()[name + "write " + CipherName(encrypted)] = write;
        Seconds()[name + "read " + CipherName(encrypted)] = read;
    }
}

void BM_OursRecords1MPlain(benchmark::State& state) { OursRecords(state, false); }
void BM_OursRecords1MCipher0(benchmark::State& state) { OursRecords(state, true); }
void BM_OursBlobs2KBPlain(benchmark::State& state) { OursBlobs(state, 2048, 20000, false); }
void BM_OursBlobs2KBCipher0(benchmark::State& state) { OursBlobs(state, 2048, 20000, true); }
void BM_OursBlobs1MBPlain(benchmark::State& state) { OursBlobs(state, 1 << 20, 40, false); }
void BM_OursBlobs1MBCipher0(benchmark::State& state) { OursBlobs(state, 1 << 20, 40, true); }
// One iteration is enough because the body times its own phases and reports them as counters; the
// library's own time also covers setting up the files.
BENCHMARK(BM_OursRecords1MPlain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OursRecords1MCipher0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OursBlobs2KBPlain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OursBlobs2KBCipher0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OursBlobs1MBPlain)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OursBlobs1MBCipher0)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------- SQLite

struct SqliteFile {
    // Declared before db and destroyed after the destructor body, so the connection is closed
    // before the directory goes away.
    test::TempDir dir;
    sqlite3* db = nullptr;

    SqliteFile() {
        sqlite3_open(dir.File("bench.db").c_str(), &db);
        // Has to come before CREATE TABLE, because SQLite fixes the page size when the database's
        // first page is written.
        sqlite3_exec(db, "PRAGMA page_size=8192", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
    }
    ~SqliteFile() { sqlite3_close(db); }

    // Inserts count rows of value (one transaction, one prepared statement).
    void Insert(const std::vector<uint8_t>& value, int32_t count, int64_t keyAt = -1) {
        // A copy, because the key is written over 8 of its bytes. A keyAt of 0 or more needs keyAt
        // + 8 bytes in the row; the default of -1 leaves every row equal to value.
        std::vector<uint8_t> row = value;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t(data) VALUES (?1)", -1, &insert, nullptr);
        for (int64_t k = 0; k < count; ++k) {
            if (keyAt >= 0) std::memcpy(row.data() + keyAt, &k, 8);
            // SQLITE_STATIC means SQLite keeps the pointer instead of copying, so row must not
            // change until the step is done. The next key is written after the reset.
            sqlite3_bind_blob(insert, 1, row.data(), static_cast<int>(row.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        // Comes before the connection is closed, since sqlite3_close refuses while a statement is
        // still open.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }

    // Every row's value; the bytes read.
    int64_t ReadAll() {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT data FROM t", -1, &select, nullptr);
        int64_t bytes = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // The pointer is valid until the next step. An empty value would give a null pointer
            // and n = 0, so the read of data[n - 1] relies on non-empty rows.
            const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
            const int n = sqlite3_column_bytes(select, 0);
            benchmark::DoNotOptimize(data[n - 1]);
            bytes += n;
        }
        sqlite3_finalize(select);
        return bytes;
    }
};

void BM_SqliteRecords1M(benchmark::State& state) {
    for (auto _ : state) {
        SqliteFile file;
        const std::vector<uint8_t> row(100, 0);
        // The key goes into bytes 1 to 8 of the 100, so the rows differ as ours do.
        const double insert = Time([&] { file.Insert(row, kRecords, 1); });
        int64_t bytes = 0;
        const double read = Time([&] { bytes = file.ReadAll(); });
        if (bytes != int64_t{kRecords} * 100) state.SkipWithError("the scan missed rows");
        state.counters["insert_s"] = insert;
        state.counters["read_s"] = read;
        Seconds()["records insert sqlite"] = insert;
        Seconds()["records read sqlite"] = read;
    }
}

void SqliteBlobs(benchmark::State& state, int64_t size, int32_t count) {
    const std::vector<uint8_t> value = Bytes(size, 11);
    for (auto _ : state) {
        SqliteFile file;
        const double write = Time([&] { file.Insert(value, count); });
        int64_t bytes = 0;
        const double read = Time([&] { bytes = file.ReadAll(); });
        if (bytes != size * count) state.SkipWithError("the read missed values");
        const double megabytes = static_cast<double>(size) * count / 1e6;
        state.counters["write_MBps"] = megabytes / write;
        state.counters["read_MBps"] = megabytes / read;
        const std::string name = "blobs " + std::to_string(size / 1024) + "KB ";
        Seconds()[name + "write sqlite"] = write;
        Seconds()[name + "read sqlite"] = read;
    }
}

void BM_SqliteBlobs2KB(benchmark::State& state) { SqliteBlobs(state, 2048, 20000); }
void BM_SqliteBlobs1MB(benchmark::State& state) { SqliteBlobs(state, 1 << 20, 40); }
BENCHMARK(BM_SqliteRecords1M)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteBlobs2KB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteBlobs1MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// Runs last: SQLite's time over ours for every measurement both made (above
// 1 means ours is faster).
void BM_RatiosToSqlite(benchmark::State& state) {
    // The library expects the state loop to be run even when there is nothing to time; the
    // printing follows it.
    for (auto _ : state) {
    }
    std::printf("\nSQLite time / our time (above 1: ours faster; ours without the SQL layer):\n");
    for (const auto& [name, seconds] : Seconds()) {
        // For example, "blobs 2KB write cipher0" splits into the base "blobs 2KB write" and the
        // suffix "cipher0", and its peer is "blobs 2KB write sqlite".
        const std::string suffix = name.substr(name.rfind(' ') + 1);
        if (suffix == "sqlite") continue;
        const std::string base = name.substr(0, name.rfind(' '));
        auto peer = Seconds().find(base + " sqlite");
        // A peer is absent when a filter left out the SQLite benchmark; the line is then skipped.
        // The test on seconds avoids a division by zero.
        if (peer == Seconds().end() || seconds <= 0) continue;
        std::printf("  %-28s %-8s %6.2f\n", base.c_str(), suffix.c_str(), peer->second / seconds);
    }
}
BENCHMARK(BM_RatiosToSqlite)->Iterations(1);

}  // namespace
}  // namespace vrd
