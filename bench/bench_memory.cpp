// The MEMORY engine beside SQLite 3 in memory (":memory:", prepared
// statements, one transaction), on the same generated rows:
//   - bulk insert of 300,000 rows into a table with two indexes (primary key
//     on ID, secondary index on CODE);
//   - 50,000 point lookups by primary key, and 50,000 by the secondary index,
//     each reading one column of the record found;
//   - 1,000 range scans of 100 rows by primary key, reading one column each.
// SQLite's table is declared with "ID INT PRIMARY KEY", so that its primary
// key is an index beside the table as ours is (not the rowid); ours has the
// primary key as a constraint too, so both check uniqueness on every insert.
//
// Every benchmark runs three times; the summary at the end gives the min and
// median time of each, ours beside SQLite's, and their ratio.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/table/cursor_factory.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/storage/memory/memory_engine.h"
#include "tests/support/table_fixture.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

// Runs the same inserts, lookups and range scans on both engines and compares their times. Rows,
// lookup keys and scan starts come from fixed seeds, so each side does the same work in the same
// order. The insert benchmarks build a new table in each iteration, while the reading ones share a
// table per engine that is filled once. Reads add up the GRP column and count the rows, and a
// wrong count turns the benchmark into an error. The reporter collects the time of each repetition
// by function name, and main looks up those names to print the summary.
constexpr int32_t kRows = 300000;
constexpr int32_t kLookups = 50000;
constexpr int32_t kScans = 1000;
constexpr int32_t kScanLength = 100;
constexpr int kRepetitions = 3;

struct GeneratedRow {
    int32_t id;
    std::string code;
    int32_t group;
    std::string note;
};

// Gives each id its own code, in an order unlike that of the ids. 7919 shares no factor with
// 300,000, so no two ids get the same remainder: id 38 gives 300922, hence C00000922. The product
// needs 64 bits, as 299999 * 7919 is 2,375,692,081, more than an int32_t holds. The nine
// characters fit the 12 of the CODE column.
std::string CodeOf(int32_t id) {
    char code[16];
    std::snprintf(code, sizeof code, "C%08d", static_cast<int>((static_cast<int64_t>(id) * 7919) % kRows));
    return code;
}

// Every row once, in a shuffled order, so that the trees see inserts everywhere.
const std::vector<GeneratedRow>& Rows() {
    // Generated once and then left unchanged. Both engines insert from this vector, and SQLite
    // reads its strings in place.
    static const std::vector<GeneratedRow> rows = [] {
        std::vector<GeneratedRow> r;
        r.reserve(kRows);
        for (int32_t id = 0; id < kRows; ++id)
            r.push_back({id, CodeOf(id), id % 1000, "guest note " + std::to_string(id)});
        std::shuffle(r.begin(), r.end(), std::mt19937(5));
        return r;
    }();
    return rows;
}

// The keys looked up and the starts of the range scans, the same for both.
std::vector<int32_t> RandomIds(int32_t count, uint32_t seed, int32_t limit) {
    std::mt19937 rng(seed);
    std::vector<int32_t> ids(static_cast<size_t>(count));
    for (int32_t& id : ids) id = static_cast<int32_t>(rng() % static_cast<uint32_t>(limit));
    return ids;
}

// ---------------------------------------------------------------- MEMORY

enum : int32_t { kId = 0, kCode = 1, kGroup = 2, kNote = 3 };

struct MemoryTable {
    MemoryTable() {
        RegisterScanCursorFactory(&test::CreateTestScanCursor);
        session.Connect(&database);
        TVRDFieldDefs fields;
        test::AddFields(fields, {{"ID", DataType::Integer},
                                 {"CODE", DataType::String, 12},
                                 {"GRP", DataType::Integer},
                                 {"NOTE", DataType::String, 30}});
        TVRDIndexDefs indexes;
        test::AddIndexDef(indexes, "PK", "ID", true);
        test::AddIndexDef(indexes, "ICODE", "CODE", false);
        TVRDConstraintDefs constraints;
        // The constraint refers to the index by its name, so the target name must match the PK
        // index defined above.
        TVRDConstraintDefPrimary* primary = constraints.AddPrimaryKey();
        primary->SetName("C_PK$ID");
        primary->SetTargetName("PK");
        primary->Columns.emplace_back().SetFieldName("ID");
        cursor = std::make_unique<test::TestCursor>(&session, "BENCH");
        cursor->CreateTable(fields, indexes, constraints);
        cursor->OpenTable();
    }
    // Takes things down in the reverse order of setup: the table is closed before it is deleted,
    // and the cursor is gone before its session disconnects. The insert benchmark relies on this,
    // since it makes and drops a table in every iteration.
    ~MemoryTable() {
        cursor->CloseTable();
        cursor->DeleteTable(false);
        cursor.reset();
        session.Disconnect();
    }
    void Insert(const GeneratedRow& row) {
        cursor->BeginInsert();
        cursor->SetInt(kId, row.id);
        cursor->SetText(kCode, row.code);
        cursor->SetInt(kGroup, row.group);
        cursor->SetText(kNote, row.note);
        cursor->PostRecord();
    }
    // Finds the definition by name and the index by the definition's ObjectId. The name must be PK
    // or ICODE, the two that the constructor defines.
    TVRDIndex* Index(const std::string& name) {
        TVRDBaseIndexManager* manager = cursor->TableData->GetIndexManager();
        return manager->GetIndex(manager->GetIndexDefs().FindIndexDef(name)->ObjectId);
    }
    // Makes a one-column bound for an index search. The key is laid out like a record, so the
    // buffer has the record's size and is initialised before the field is written. The caller
    // supplies the variant, so the same code serves the integer ID and the string CODE.
    void SetKey(TVRDScanSearchCondition& condition, int32_t field, const TVRDVariant& value, uint8_t kind) {
        condition.AllocKeyBuffer(cursor->RecordBufferSize);
        cursor->InitRecord(condition.KeyBuffer, false);
        cursor->SetFieldValue(value, field, condition.KeyBuffer, true);
        condition.ComparisonKind = kind;
        condition.KeyFieldCount = 1;
    }
    // Reads the record into the cursor's buffer.
    void Read(const TVRDRecordId& id) {
        cursor->CurrentRecordId = id;
        // With a record id assigned by hand, the cursor must not still count as standing before
        // the first or after the last record, or the current record would not be the one just
        // named.
        cursor->BeforeFirst = cursor->AfterLast = false;
        cursor->GetRecord(kNavCurrent);
    }
    // The entries from..to of the index; reads each record and gives how many.
    int64_t Walk(TVRDIndex* index, TVRDScanSearchCondition& from, TVRDScanSearchCondition& to, int64_t& sum) {
        // The position remembers how far the walk has come, so it has to live until the last call.
        auto position = index->CreateSearchPosition();
        TVRDRecordId id;
        int64_t count = 0;
        // Passing true starts at the lower bound; the call in the loop passes false to continue.
        // The upper bound comes before the lower one in the argument list.
        bool more = index->GetNextRecordInRange(session.SessionId, true, position.get(), id, nullptr, &to, &from, true);
        while (more) {
            Read(id);
            // Using a column of each record makes the walk pay for fetching the record and not
            // just the index entry. The sum is added to, not reset, so it runs on over many walks.
            sum += cursor->GetInt(kGroup);
            ++count;
            more = index->GetNextRecordInRange(session.SessionId, false, position.get(), id, nullptr, &to, &from, true);
        }
        return count;
    }

    // session points to database, so database must be declared first and is destroyed last.
    TVRDMemoryDatabaseData database;
    test::TestSession session{&database};
    std::unique_ptr<test::TestCursor> cursor;
};

// The first benchmark that needs the table fills it before its timed loop; later ones and further
// repetitions reuse it. It is not deleted.
MemoryTable& FilledMemory() {
    static MemoryTable* table = [] {
        auto* t = new MemoryTable;
        for (const GeneratedRow& row : Rows()) t->Insert(row);
        return t;
    }();
    return *table;
}

void BM_MemoryInsert300kTwoIndexes(benchmark::State& state) {
    const std::vector<GeneratedRow>& rows = Rows();
    for (auto _ : state) {
        // Setting up the table and dropping it at the end of the iteration count towards the time,
        // as opening and closing the database do in the SQLite version.
        MemoryTable t;
        for (const GeneratedRow& row : rows) t.Insert(row);
        benchmark::DoNotOptimize(t.cursor->GetRecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
// One iteration per repetition, so each of the three samples is one complete load into an empty
// table.
BENCHMARK(BM_MemoryInsert300kTwoIndexes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);

// Point lookups through the primary key, or through the code index.
void MemoryLookups(benchmark::State& state, bool byCode) {
    MemoryTable& t = FilledMemory();
    TVRDIndex* index = t.Index(byCode ? "ICODE" : "PK");
    // The seed, count and limit must stay equal to those in SqliteLookups, or the two sides would
    // look up different keys.
    const std::vector<int32_t> keys = RandomIds(kLookups, 9, kRows);
    int64_t found = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        for (int32_t key : keys) {
            TVRDScanSearchCondition from;
            TVRDScanSearchCondition to;
            TVRDVariant v(byCode ? BaseType::String : BaseType::Integer);
            if (byCode) {
                // The code is built inside the timed loop here and in the SQLite version, so both
                // carry that cost.
                v.SetAsString(CodeOf(key));
            } else {
                v.SetAsInteger(key);
            }
            // A point lookup is a range whose two bounds are equal. Ids and codes are unique, so
            // each walk finds one record, which the check on found depends on.
            t.SetKey(from, byCode ? kCode : kId, v, kCmpGreaterOrEqual);
            t.SetKey(to, byCode ? kCode : kId, v, kCmpLessOrEqual);
            found += t.Walk(index, from, to, sum);
        }
    }
    benchmark::DoNotOptimize(sum);
    if (found != state.iterations() * kLookups) state.SkipWithError("a lookup missed");
    state.SetItemsProcessed(state.iterations() * kLookups);
}
void BM_MemoryLookup50kPrimaryKey(benchmark::State& state) { MemoryLookups(state, false); }
void BM_MemoryLookup50kSecondary(benchmark::State& state) { MemoryLookups(state, true); }
BENCHMARK(BM_MemoryLookup50kPrimaryKey)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_MemoryLookup50kSecondary)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

void BM_MemoryRangeScan1000x100(benchmark::State& state) {
    MemoryTable& t = FilledMemory();
    TVRDIndex* pk = t.Index("PK");
    // The limit leaves room for a full scan at the end: the highest start is 299,899, and its last
    // id, 299,998, still exists.
    const std::vector<int32_t> starts = RandomIds(kScans, 13, kRows - kScanLength);
    int64_t walked = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        for (int32_t start : starts) {
            TVRDScanSearchCondition from;
            TVRDScanSearchCondition to;
            TVRDVariant low(BaseType::Integer);
            low.SetAsInteger(start);
            TVRDVariant high(BaseType::Integer);
            // Both bounds are inclusive, hence the - 1: a start of 500 reads ids 500 to 599, which
            // is 100 rows.
            high.SetAsInteger(start + kScanLength - 1);
            t.SetKey(from, kId, low, kCmpGreaterOrEqual);
            t.SetKey(to, kId, high, kCmpLessOrEqual);
            walked += t.Walk(pk, from, to, sum);
        }
    }
    benchmark::DoNotOptimize(sum);
    if (walked != state.iterations() * kScans * kScanLength) state.SkipWithError("a scan missed rows");
    state.SetItemsProcessed(walked);
}
BENCHMARK(BM_MemoryRangeScan1000x100)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

// ---------------------------------------------------------------- SQLite

struct SqliteTable {
    SqliteTable() {
        sqlite3_open(":memory:", &db);
        Exec("CREATE TABLE BENCH(ID INT NOT NULL PRIMARY KEY, CODE TEXT, GRP INT, NOTE TEXT)");
        // The index exists before any row is inserted, so each insert maintains it, as on our
        // side.
        Exec("CREATE INDEX ICODE ON BENCH(CODE)");
    }
    // sqlite3_close refuses to close while statements are open, so each one must be finalized
    // before this runs.
    ~SqliteTable() { sqlite3_close(db); }
    void Exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
        return statement;
    }
    void InsertAll(const std::vector<GeneratedRow>& rows) {
        // A single transaction covers all rows; without it every INSERT would commit separately.
        Exec("BEGIN");
        sqlite3_stmt* insert = Prepare("INSERT INTO BENCH(ID, CODE, GRP, NOTE) VALUES (?, ?, ?, ?)");
        for (const GeneratedRow& row : rows) {
            sqlite3_bind_int(insert, 1, row.id);
            // SQLITE_STATIC avoids a copy. The rows must therefore stay in place until the
            // statement has been stepped, which the caller's vector ensures.
            sqlite3_bind_text(insert, 2, row.code.data(), static_cast<int>(row.code.size()), SQLITE_STATIC);
            sqlite3_bind_int(insert, 3, row.group);
            sqlite3_bind_text(insert, 4, row.note.data(), static_cast<int>(row.note.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
    }
    // Steps the bound statement through its rows; sums column 0.
    static int64_t Rows(sqlite3_stmt* statement, int64_t& sum) {
        int64_t count = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // The caller's sum goes on growing from call to call; only the count is per call.
            sum += sqlite3_column_int(statement, 0);
            ++count;
        }
        // Without the reset the caller could not bind the next key to the statement.
        sqlite3_reset(statement);
        return count;
    }

    sqlite3* db = nullptr;
};

SqliteTable& FilledSqlite() {
    static SqliteTable* table = [] {
        auto* t = new SqliteTable;
        t->InsertAll(Rows());
        return t;
    }();
    return *table;
}

void BM_SqliteInsert300kTwoIndexes(benchmark::State& state) {
    const std::vector<GeneratedRow>& rows = Rows();
    for (auto _ : state) {
        // A new database in each iteration, so the inserts start from empty tables; its opening
        // and closing are timed too.
        SqliteTable t;
        t.InsertAll(rows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteInsert300kTwoIndexes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions);

void SqliteLookups(benchmark::State& state, bool byCode) {
    SqliteTable& t = FilledSqlite();
    sqlite3_stmt* select = t.Prepare(byCode ? "SELECT GRP FROM BENCH WHERE CODE = ?"
                                            : "SELECT GRP FROM BENCH WHERE ID = ?");
    const std::vector<int32_t> keys = RandomIds(kLookups, 9, kRows);
    int64_t found = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        // One transaction around all lookups of an iteration, so that SQLite does not start and
        // end a read transaction for each of them.
        t.Exec("BEGIN");
        for (int32_t key : keys) {
            if (byCode) {
                const std::string code = CodeOf(key);
                // The string is gone at the end of this block, before the statement is stepped, so
                // SQLITE_TRANSIENT has SQLite make its own copy.
                sqlite3_bind_text(select, 1, code.data(), static_cast<int>(code.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int(select, 1, key);
            }
            found += SqliteTable::Rows(select, sum);
        }
        t.Exec("COMMIT");
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(sum);
    if (found != state.iterations() * kLookups) state.SkipWithError("a lookup missed");
    state.SetItemsProcessed(state.iterations() * kLookups);
}
void BM_SqliteLookup50kPrimaryKey(benchmark::State& state) { SqliteLookups(state, false); }
void BM_SqliteLookup50kSecondary(benchmark::State& state) { SqliteLookups(state, true); }
BENCHMARK(BM_SqliteLookup50kPrimaryKey)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
BENCHMARK(BM_SqliteLookup50kSecondary)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

void BM_SqliteRangeScan1000x100(benchmark::State& state) {
    SqliteTable& t = FilledSqlite();
    sqlite3_stmt* select = t.Prepare("SELECT GRP FROM BENCH WHERE ID BETWEEN ? AND ?");
    // The same arguments as in the MEMORY range scan, so both engines read the same ranges.
    const std::vector<int32_t> starts = RandomIds(kScans, 13, kRows - kScanLength);
    int64_t walked = 0;
    int64_t sum = 0;
    for (auto _ : state) {
        t.Exec("BEGIN");
        for (int32_t start : starts) {
            sqlite3_bind_int(select, 1, start);
            // BETWEEN includes both ends, which again gives kScanLength rows from each start.
            sqlite3_bind_int(select, 2, start + kScanLength - 1);
            walked += SqliteTable::Rows(select, sum);
        }
        t.Exec("COMMIT");
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(sum);
    if (walked != state.iterations() * kScans * kScanLength) state.SkipWithError("a scan missed rows");
    state.SetItemsProcessed(walked);
}
BENCHMARK(BM_SqliteRangeScan1000x100)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);

// Keeps the time per iteration of every repetition, by benchmark.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Prints the usual console output, then stores the times. With repetitions the library also
    // reports aggregates such as mean and median; only real iteration runs without an error are
    // kept, so those do not enter the samples. The key is the bare function name, without the
    // suffixes that iterations and repetitions add to the full name.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
    }
    // Times are in the unit set on the benchmark, which is milliseconds for all those registered
    // here.
    std::map<std::string, std::vector<double>> times;
};

struct MinMedian {
    double min = 0;
    double median = 0;
};

// Takes the times by value because it sorts them. The list must not be empty. For 30, 10 and 20
// the minimum is 10 and the median 20; an even number of times gives the mean of the middle two.
MinMedian Summarize(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return {times.front(), n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2};
}

}  // namespace
}  // namespace vrd

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vrd::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n%-16s %21s %21s %15s\n", "", "ours min / median", "SQLite min / median", "ratio (median)");
    // A row label and the two functions to compare. The names must be spelled exactly like the
    // registered functions, since they are the keys into the reporter's times.
    const char* pairs[][3] = {
        {"inserts", "BM_MemoryInsert300kTwoIndexes", "BM_SqliteInsert300kTwoIndexes"},
        {"primary lookups", "BM_MemoryLookup50kPrimaryKey", "BM_SqliteLookup50kPrimaryKey"},
        {"secondary", "BM_MemoryLookup50kSecondary", "BM_SqliteLookup50kSecondary"},
        {"range scans", "BM_MemoryRangeScan1000x100", "BM_SqliteRangeScan1000x100"},
    };
    for (const auto& [label, ours, theirs] : pairs) {
        auto a = reporter.times.find(ours);
        auto b = reporter.times.find(theirs);
        // A pair is skipped when either side has no times, because it was filtered out or ended in
        // an error. This also keeps empty lists away from Summarize.
        if (a == reporter.times.end() || b == reporter.times.end() || a->second.empty() || b->second.empty())
            continue;
        const vrd::MinMedian x = vrd::Summarize(a->second);
        const vrd::MinMedian y = vrd::Summarize(b->second);
        // The ratio divides times, not rates, so below 1 means ours is faster: medians of 5 ms and
        // 10 ms print 0.50.
        std::printf("%-16s %9.1f / %6.1f ms %9.1f / %6.1f ms %15.2f\n", label, x.min, x.median, y.min, y.median,
                    x.median / y.median);
    }
    return 0;
}
