// Search planning beside SQLite 3, on the same 100,000 generated rows of
// (ID, CAT, NOME, VALOR) with a unique index on ID and an index on CAT:
//   - Locate, and a filtered walk, with an equality on the unique index
//     (SQLite: SELECT ... WHERE ID = ?, the one row read);
//   - the same with a range on the secondary index, about 500 rows
//     (SQLite: WHERE CAT >= ? AND CAT < ?, every row read);
//   - the same with a filter that no index serves (every record tested).
// Each twice: a MEMORY table beside SQLite ":memory:", and a disk table in a
// database file beside SQLite on a file (default page cache), both in a
// scratch folder of this machine's disk. Ours are read through the test
// cursor, SQLite's through prepared statements, with the same indexes. At
// the end the ratios of searches per second (ours / SQLite) are printed per
// pair; the goal is 1 or more. Both must find the same rows.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expression.h"
#include "engine/storage/memory/memory_engine.h"
#include "tests/support/sql_fakes.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

constexpr int32_t kRows = 100000;
constexpr int32_t kCategories = 1000;
// Five categories: about 500 rows.
constexpr int32_t kRangeWidth = 5;
const char* const kUnindexed = "VALOR > 990 AND NOME LIKE 'A%'";

struct GeneratedRow {
    int32_t id;
    int32_t category;
    std::string name;
    double value;
};

const std::vector<GeneratedRow>& Rows() {
    static const std::vector<GeneratedRow> rows = [] {
        static const char* const first[] = {"Ana", "Bruno", "Carla", "Amanda", "Diego", "Alice", "Eduardo", "Fabio"};
        std::mt19937 rng(24);
        std::vector<GeneratedRow> r;
        r.reserve(kRows);
        // IDs in a shuffled order, so that storage order is not key order.
        std::vector<int32_t> ids(kRows);
        for (int32_t i = 0; i < kRows; ++i) ids[static_cast<size_t>(i)] = i + 1;
        std::shuffle(ids.begin(), ids.end(), rng);
        for (int32_t i = 0; i < kRows; ++i) {
            r.push_back({ids[static_cast<size_t>(i)], static_cast<int32_t>(rng() % kCategories),
                         std::string(first[rng() % 8]) + " " + std::to_string(rng() % 100000),
                         static_cast<double>(rng() % 100000) / 100.0});
        }
        return r;
    }();
    return rows;
}

enum : int32_t { kId = 0, kCategory = 1, kName = 2, kValue = 3 };

// Where a pair of benchmarks runs: in memory, or in files on disk.
enum Place : int { kInMemory = 0, kOnDisk = 1 };
const char* const kPlaceNames[] = {"memory", "disk"};

test::TempDir& Scratch() {
    static test::TempDir* dir = new test::TempDir;
    return *dir;
}

// The generated rows in a table of ours: MEMORY, or a disk table in a new
// database file.
struct OursTable {
    explicit OursTable(Place place) {
        if (place == kInMemory) {
            session.Connect(&memory);
        } else {
            session.Settings().FileName = Scratch().File("search.vrd");
            session.CreateDatabase();
            session.ConnectFile(session.Settings());
        }
        TVRDFieldDefs fields;
        test::AddFields(fields, {{"ID", DataType::Integer},
                                 {"CAT", DataType::Integer},
                                 {"NOME", DataType::String, 30},
                                 {"VALOR", DataType::Float}});
        TVRDIndexDefs indexes;
        test::AddIndexDef(indexes, "PK", "ID", true);
        test::AddIndexDef(indexes, "ICAT", "CAT", false);
        TVRDConstraintDefs constraints;
        cursor = std::make_unique<test::TestCursor>(&session, "BENCH");
        cursor->CreateTable(fields, indexes, constraints);
        cursor->OpenTable();
        // The disk table takes the rows in one transaction (MEMORY has none).
        if (place == kOnDisk) session.StartTransaction();
        TVRDVariant value(BaseType::Float);
        for (const GeneratedRow& row : Rows()) {
            cursor->BeginInsert();
            cursor->SetInt(kId, row.id);
            cursor->SetInt(kCategory, row.category);
            cursor->SetText(kName, row.name);
            value.SetAsDouble(row.value);
            cursor->SetFieldValue(value, kValue, cursor->CurrentBuffer, true);
            cursor->PostRecord();
        }
        if (place == kOnDisk) session.Commit(false);
    }

    test::ScopedScanCursorFactory scanCursors{&test::CreateTestScanCursor};
    TVRDMemoryDatabaseData memory;
    test::TestSession session;
    std::unique_ptr<test::TestCursor> cursor;
};

// Made on first use and kept to the end of the program.
test::TestCursor& Ours(Place place) {
    static OursTable* tables[2] = {};
    if (tables[place] == nullptr) tables[place] = new OursTable(place);
    return *tables[place]->cursor;
}

struct SqliteTable {
    explicit SqliteTable(Place place) {
        const std::string name = place == kInMemory ? ":memory:" : Scratch().File("search.sqlite");
        if (sqlite3_open(name.c_str(), &db) != SQLITE_OK) std::abort();
        Exec("CREATE TABLE BENCH(ID INT, CAT INT, NOME TEXT, VALOR REAL)");
        Exec("BEGIN");
        sqlite3_stmt* insert = Prepare("INSERT INTO BENCH(ID, CAT, NOME, VALOR) VALUES (?, ?, ?, ?)");
        for (const GeneratedRow& row : Rows()) {
            sqlite3_bind_int(insert, 1, row.id);
            sqlite3_bind_int(insert, 2, row.category);
            sqlite3_bind_text(insert, 3, row.name.data(), static_cast<int>(row.name.size()), SQLITE_STATIC);
            sqlite3_bind_double(insert, 4, row.value);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        Exec("CREATE UNIQUE INDEX PK ON BENCH(ID)");
        Exec("CREATE INDEX ICAT ON BENCH(CAT)");
    }
    void Exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }
    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) std::abort();
        return statement;
    }
    sqlite3* db = nullptr;
};

SqliteTable& Sqlite(Place place) {
    static SqliteTable* tables[2] = {};
    if (tables[place] == nullptr) tables[place] = new SqliteTable(place);
    return *tables[place];
}

// Rows found per search by each side, per benchmark; they must agree.
std::map<std::string, double> oursFound, theirsFound;

double PerSearch(int64_t found, const benchmark::State& state) {
    return static_cast<double>(found) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

// The key of search i: IDs and categories spread over the table.
int32_t IdOf(int64_t i) {
    return static_cast<int32_t>((i * 7919) % kRows) + 1;
}
int32_t CategoryOf(int64_t i) {
    return static_cast<int32_t>((i * 131) % (kCategories - kRangeWidth));
}

// Walks the filtered cursor from the start; the rows found. Kept out of
// line so that a profile can count one walk (callgrind --toggle-collect).
[[gnu::noinline]] int64_t WalkFiltered(test::TestCursor& cursor, const std::string& filter) {
    cursor.SetFilter(filter);
    int64_t rows = 0;
    cursor.GotoBegin();
    while (cursor.GetRecord(kNavNext) == kNavFound) ++rows;
    return rows;
}

void BM_OursLocateUnique(benchmark::State& state, Place place) {
    test::TestCursor& cursor = Ours(place);
    cursor.CancelFilter();
    cursor.SetIndexName("");
    int64_t i = 0, found = 0;
    // One condition for every search, as a prepared statement: each search
    // puts its key into the tree built by the first.
    TVRDExpression condition;
    TVRDVariant key(BaseType::Integer);
    for (auto _ : state) {
        key.SetAsInteger(IdOf(i++));
        condition.PrepareFieldCondition(&cursor, "ID", key, kOpEqual);
        found += cursor.Locate(&condition) ? 1 : 0;
    }
    oursFound[std::string("locate unique ") + kPlaceNames[place]] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_OursLocateUnique, memory, kInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OursLocateUnique, disk, kOnDisk)->Unit(benchmark::kMicrosecond);

void BM_OursWalkUnique(benchmark::State& state, Place place) {
    test::TestCursor& cursor = Ours(place);
    cursor.SetIndexName("");
    int64_t i = 0, found = 0;
    for (auto _ : state) found += WalkFiltered(cursor, "ID = " + std::to_string(IdOf(i++)));
    cursor.CancelFilter();
    oursFound[std::string("walk unique ") + kPlaceNames[place]] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_OursWalkUnique, memory, kInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OursWalkUnique, disk, kOnDisk)->Unit(benchmark::kMicrosecond);

void BM_OursLocateRange(benchmark::State& state, Place place) {
    test::TestCursor& cursor = Ours(place);
    cursor.CancelFilter();
    cursor.SetIndexName("ICAT");
    int64_t i = 0, found = 0;
    // CAT >= low AND CAT < high, built once without text; each search puts
    // its bounds into it.
    TVRDExpression condition;
    TVRDVariant low(BaseType::Integer), high(BaseType::Integer);
    const TVRDExpression::FieldTerm terms[] = {{"CAT", kOpGreaterOrEqual, low}, {"CAT", kOpLess, high}};
    for (auto _ : state) {
        const int32_t c = CategoryOf(i++);
        low.SetAsInteger(c);
        high.SetAsInteger(c + kRangeWidth);
        condition.PrepareFieldConditions(&cursor, terms);
        found += cursor.Locate(&condition) ? 1 : 0;
    }
    oursFound[std::string("locate range ") + kPlaceNames[place]] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_OursLocateRange, memory, kInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OursLocateRange, disk, kOnDisk)->Unit(benchmark::kMicrosecond);

void BM_OursWalkRange(benchmark::State& state, Place place) {
    test::TestCursor& cursor = Ours(place);
    cursor.SetIndexName("ICAT");
    int64_t i = 0, found = 0;
    for (auto _ : state) {
        const int32_t c = CategoryOf(i++);
        found += WalkFiltered(cursor, "CAT >= " + std::to_string(c) + " AND CAT < " + std::to_string(c + kRangeWidth));
    }
    cursor.CancelFilter();
    oursFound[std::string("walk range ") + kPlaceNames[place]] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_OursWalkRange, memory, kInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursWalkRange, disk, kOnDisk)->Unit(benchmark::kMillisecond);

void BM_OursWalkUnindexed(benchmark::State& state, Place place) {
    test::TestCursor& cursor = Ours(place);
    cursor.SetIndexName("");
    int64_t found = 0;
    for (auto _ : state) found += WalkFiltered(cursor, kUnindexed);
    cursor.CancelFilter();
    oursFound[std::string("walk unindexed ") + kPlaceNames[place]] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_OursWalkUnindexed, memory, kInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursWalkUnindexed, disk, kOnDisk)->Unit(benchmark::kMillisecond);

// SQLite: the statement stepped through its rows, each row's columns read.
int64_t StepAll(sqlite3_stmt* statement) {
    int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_int(statement, 0));
        ++rows;
    }
    sqlite3_reset(statement);
    return rows;
}

// What a SQLite search binds before each step: nothing, the ID of search i,
// or the bounds of its category range.
enum class SqliteKey { kNone, kId, kCategoryRange };

// Runs one SQLite search shape: SELECT of every column with the given tail.
void RunSqlite(benchmark::State& state, Place place, const char* what, const std::string& tail, SqliteKey key) {
    sqlite3_stmt* select = Sqlite(place).Prepare("SELECT ID, CAT, NOME, VALOR FROM BENCH WHERE " + tail);
    int64_t i = 0, found = 0;
    for (auto _ : state) {
        if (key == SqliteKey::kId) {
            sqlite3_bind_int(select, 1, IdOf(i++));
        } else if (key == SqliteKey::kCategoryRange) {
            const int32_t c = CategoryOf(i++);
            sqlite3_bind_int(select, 1, c);
            sqlite3_bind_int(select, 2, c + kRangeWidth);
        }
        found += StepAll(select);
    }
    sqlite3_finalize(select);
    theirsFound[std::string(what) + " " + kPlaceNames[place]] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}

void BM_SqliteLocateUnique(benchmark::State& state, Place place) {
    RunSqlite(state, place, "locate unique", "ID = ? LIMIT 1", SqliteKey::kId);
}
BENCHMARK_CAPTURE(BM_SqliteLocateUnique, memory, kInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SqliteLocateUnique, disk, kOnDisk)->Unit(benchmark::kMicrosecond);

void BM_SqliteWalkUnique(benchmark::State& state, Place place) {
    RunSqlite(state, place, "walk unique", "ID = ?", SqliteKey::kId);
}
BENCHMARK_CAPTURE(BM_SqliteWalkUnique, memory, kInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SqliteWalkUnique, disk, kOnDisk)->Unit(benchmark::kMicrosecond);

void BM_SqliteLocateRange(benchmark::State& state, Place place) {
    RunSqlite(state, place, "locate range", "CAT >= ? AND CAT < ? ORDER BY CAT LIMIT 1", SqliteKey::kCategoryRange);
}
BENCHMARK_CAPTURE(BM_SqliteLocateRange, memory, kInMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SqliteLocateRange, disk, kOnDisk)->Unit(benchmark::kMicrosecond);

void BM_SqliteWalkRange(benchmark::State& state, Place place) {
    RunSqlite(state, place, "walk range", "CAT >= ? AND CAT < ? ORDER BY CAT", SqliteKey::kCategoryRange);
}
BENCHMARK_CAPTURE(BM_SqliteWalkRange, memory, kInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SqliteWalkRange, disk, kOnDisk)->Unit(benchmark::kMillisecond);

void BM_SqliteWalkUnindexed(benchmark::State& state, Place place) {
    RunSqlite(state, place, "walk unindexed", kUnindexed, SqliteKey::kNone);
}
BENCHMARK_CAPTURE(BM_SqliteWalkUnindexed, memory, kInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SqliteWalkUnindexed, disk, kOnDisk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrd

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vrd::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    int status = 0;
    for (const char* place : vrd::kPlaceNames) {
        for (const char* name : {"LocateUnique", "WalkUnique", "LocateRange", "WalkRange", "WalkUnindexed"}) {
            const std::string suffix = std::string(name) + "/" + place;
            auto a = reporter.rates.find("BM_Ours" + suffix);
            auto b = reporter.rates.find("BM_Sqlite" + suffix);
            if (a == reporter.rates.end() || b == reporter.rates.end() || b->second == 0) continue;
            std::printf("%-22s %.2f (ours / SQLite, searches per second)\n", suffix.c_str(), a->second / b->second);
        }
    }
    for (const auto& [what, ours] : vrd::oursFound) {
        auto theirs = vrd::theirsFound.find(what);
        if (theirs == vrd::theirsFound.end()) continue;
        // The same keys, searched in the same order: the rows per search
        // agree within what different run lengths allow.
        if (ours < theirs->second * 0.9 || ours > theirs->second * 1.1) {
            std::printf("MISMATCH in %s: %.1f rows per search ours, %.1f SQLite's\n", what.c_str(), ours,
                        theirs->second);
            status = 1;
        }
    }
    return status;
}
