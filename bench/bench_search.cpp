// Search planning beside SQLite 3, on the same 100,000 generated rows of
// (ID, CAT, NOME, VALOR) with a unique index on ID and an index on CAT:
//   - Locate, and a filtered walk, with an equality on the unique index
//     (SQLite: SELECT ... WHERE ID = ?, the one row read);
//   - the same with a range on the secondary index, about 500 rows
//     (SQLite: WHERE CAT >= ? AND CAT < ?, every row read);
//   - the same with a filter that no index serves (every record tested).
// Ours: a MEMORY table read through the test cursor (disk tables wait for
// their engine); SQLite: ":memory:" with the same indexes, prepared
// statements. At the end the ratios of searches per second (ours / SQLite)
// are printed; the goal is 1 or more. Both must find the same rows.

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

#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expression.h"
#include "engine/storage/memory/memory_engine.h"
#include "tests/support/sql_fakes.h"
#include "tests/support/table_fixture.h"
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

struct MemoryTable {
    MemoryTable() {
        session.Connect(&database);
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
    }

    test::ScopedScanCursorFactory scanCursors{&test::CreateTestScanCursor};
    TVRDMemoryDatabaseData database;
    test::TestSession session{&database};
    std::unique_ptr<test::TestCursor> cursor;
};

MemoryTable& Memory() {
    static MemoryTable* table = new MemoryTable;
    return *table;
}

struct SqliteTable {
    SqliteTable() {
        sqlite3_open(":memory:", &db);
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

SqliteTable& Sqlite() {
    static SqliteTable* table = new SqliteTable;
    return *table;
}

// Rows found per search by each side, per benchmark; they must agree.
std::map<std::string, double> oursFound, theirsFound;

double PerSearch(int64_t found, const benchmark::State& state) {
    return static_cast<double>(found) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

// The key of search i: IDs and categories spread over the table.
int32_t IdOf(int64_t i) { return static_cast<int32_t>((i * 7919) % kRows) + 1; }
int32_t CategoryOf(int64_t i) { return static_cast<int32_t>((i * 131) % (kCategories - kRangeWidth)); }

// Walks the filtered cursor from the start; the rows found.
int64_t WalkFiltered(test::TestCursor& cursor, const std::string& filter) {
    cursor.SetFilter(filter);
    int64_t rows = 0;
    cursor.GotoBegin();
    while (cursor.GetRecord(kNavNext) == kNavFound) ++rows;
    return rows;
}

void BM_OursLocateUnique(benchmark::State& state) {
    test::TestCursor& cursor = *Memory().cursor;
    cursor.CancelFilter();
    cursor.SetIndexName("");
    int64_t i = 0, found = 0;
    for (auto _ : state) {
        TVRDVariant key(BaseType::Integer);
        key.SetAsInteger(IdOf(i++));
        TVRDExpression condition;
        condition.PrepareFieldCondition(&cursor, "ID", key, kOpEqual);
        found += cursor.Locate(&condition) ? 1 : 0;
    }
    oursFound["locate unique"] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OursLocateUnique)->Unit(benchmark::kMicrosecond);

void BM_OursWalkUnique(benchmark::State& state) {
    test::TestCursor& cursor = *Memory().cursor;
    cursor.SetIndexName("");
    int64_t i = 0, found = 0;
    for (auto _ : state) found += WalkFiltered(cursor, "ID = " + std::to_string(IdOf(i++)));
    cursor.CancelFilter();
    oursFound["walk unique"] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OursWalkUnique)->Unit(benchmark::kMicrosecond);

void BM_OursLocateRange(benchmark::State& state) {
    test::TestCursor& cursor = *Memory().cursor;
    cursor.CancelFilter();
    cursor.SetIndexName("ICAT");
    int64_t i = 0, found = 0;
    for (auto _ : state) {
        TVRDExpression condition;
        const int32_t c = CategoryOf(i++);
        condition.PrepareFilter(&cursor, "CAT >= " + std::to_string(c) + " AND CAT < " + std::to_string(c + kRangeWidth),
                                false, false);
        found += cursor.Locate(&condition) ? 1 : 0;
    }
    oursFound["locate range"] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OursLocateRange)->Unit(benchmark::kMicrosecond);

void BM_OursWalkRange(benchmark::State& state) {
    test::TestCursor& cursor = *Memory().cursor;
    cursor.SetIndexName("ICAT");
    int64_t i = 0, found = 0;
    for (auto _ : state) {
        const int32_t c = CategoryOf(i++);
        found += WalkFiltered(cursor, "CAT >= " + std::to_string(c) + " AND CAT < " + std::to_string(c + kRangeWidth));
    }
    cursor.CancelFilter();
    oursFound["walk range"] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OursWalkRange)->Unit(benchmark::kMillisecond);

void BM_OursWalkUnindexed(benchmark::State& state) {
    test::TestCursor& cursor = *Memory().cursor;
    cursor.SetIndexName("");
    int64_t found = 0;
    for (auto _ : state) found += WalkFiltered(cursor, kUnindexed);
    cursor.CancelFilter();
    oursFound["walk unindexed"] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OursWalkUnindexed)->Unit(benchmark::kMillisecond);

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

void BM_SqliteLocateUnique(benchmark::State& state) {
    sqlite3_stmt* select = Sqlite().Prepare("SELECT ID, CAT, NOME, VALOR FROM BENCH WHERE ID = ? LIMIT 1");
    int64_t i = 0, found = 0;
    for (auto _ : state) {
        sqlite3_bind_int(select, 1, IdOf(i++));
        found += StepAll(select);
    }
    sqlite3_finalize(select);
    theirsFound["locate unique"] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteLocateUnique)->Unit(benchmark::kMicrosecond);

void BM_SqliteWalkUnique(benchmark::State& state) {
    sqlite3_stmt* select = Sqlite().Prepare("SELECT ID, CAT, NOME, VALOR FROM BENCH WHERE ID = ?");
    int64_t i = 0, found = 0;
    for (auto _ : state) {
        sqlite3_bind_int(select, 1, IdOf(i++));
        found += StepAll(select);
    }
    sqlite3_finalize(select);
    theirsFound["walk unique"] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteWalkUnique)->Unit(benchmark::kMicrosecond);

void BM_SqliteLocateRange(benchmark::State& state) {
    sqlite3_stmt* select =
        Sqlite().Prepare("SELECT ID, CAT, NOME, VALOR FROM BENCH WHERE CAT >= ? AND CAT < ? ORDER BY CAT LIMIT 1");
    int64_t i = 0, found = 0;
    for (auto _ : state) {
        const int32_t c = CategoryOf(i++);
        sqlite3_bind_int(select, 1, c);
        sqlite3_bind_int(select, 2, c + kRangeWidth);
        found += StepAll(select);
    }
    sqlite3_finalize(select);
    theirsFound["locate range"] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteLocateRange)->Unit(benchmark::kMicrosecond);

void BM_SqliteWalkRange(benchmark::State& state) {
    sqlite3_stmt* select =
        Sqlite().Prepare("SELECT ID, CAT, NOME, VALOR FROM BENCH WHERE CAT >= ? AND CAT < ? ORDER BY CAT");
    int64_t i = 0, found = 0;
    for (auto _ : state) {
        const int32_t c = CategoryOf(i++);
        sqlite3_bind_int(select, 1, c);
        sqlite3_bind_int(select, 2, c + kRangeWidth);
        found += StepAll(select);
    }
    sqlite3_finalize(select);
    theirsFound["walk range"] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteWalkRange)->Unit(benchmark::kMillisecond);

void BM_SqliteWalkUnindexed(benchmark::State& state) {
    sqlite3_stmt* select = Sqlite().Prepare(std::string("SELECT ID, CAT, NOME, VALOR FROM BENCH WHERE ") + kUnindexed);
    int64_t found = 0;
    for (auto _ : state) found += StepAll(select);
    sqlite3_finalize(select);
    theirsFound["walk unindexed"] = PerSearch(found, state);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqliteWalkUnindexed)->Unit(benchmark::kMillisecond);

// Keeps the searches per second of every run, to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace
}  // namespace vrd

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vrd::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    int status = 0;
    for (const char* name : {"LocateUnique", "WalkUnique", "LocateRange", "WalkRange", "WalkUnindexed"}) {
        auto a = reporter.rates.find(std::string("BM_Ours") + name);
        auto b = reporter.rates.find(std::string("BM_Sqlite") + name);
        if (a == reporter.rates.end() || b == reporter.rates.end() || b->second == 0) continue;
        std::printf("%-16s %.2f (ours / SQLite, searches per second)\n", name, a->second / b->second);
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
