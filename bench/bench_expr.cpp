// Expressions beside SQLite 3 in memory (":memory:", prepared statements),
// on the same 1,000,000 generated rows of (NOME, VALOR, QTD):
//   - the filter  NOME LIKE 'A%' AND VALOR > 100  tested on every record
//     (SQLite: SELECT COUNT(*) ... WHERE the same);
//   - a CASE-and-arithmetic value computed for the records that pass the
//     filter (SQLite: SELECT that value ... WHERE the filter);
//   - parsing a WHERE-like condition of about 2 KB (ours only).
// Ours reads the records through the test cursor on a MEMORY table and
// evaluates the parsed expression bound to it. At the end the ratios of
// records per second (ours / SQLite) are printed; the goal is 1 or more.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "engine/core/expr/expression.h"
#include "engine/storage/memory/memory_engine.h"
#include "tests/support/table_fixture.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

// Times filter and CASE evaluation in two engines over one shared, generated set of rows. The two
// tables are built on first use and kept for the whole run, so loading stays outside the timed
// loops. Each expression benchmark leaves its last count or sum in a global. After all benchmarks
// have run, main prints the rate ratios from the reporter and then compares those globals, so an
// engine that is fast but finds different records makes the process return 1.
constexpr int32_t kRows = 1000000;
// Both engines take this same text, so it must stay within the syntax they share. SQLite's LIKE
// ignores ASCII case by default, but every generated name starts with a capital, so that cannot
// change the count. Three of the eight first names start with A.
const char* const kFilter = "NOME LIKE 'A%' AND VALOR > 100";
// With VALOR 600 and QTD 10 the first branch gives 600 * 0.9 - 10 = 530. VALOR 500 is not above
// the limit, so with the same QTD it takes ELSE and gives 500 + 20 = 520.
const char* const kValue = "CASE WHEN VALOR > 500 THEN VALOR * 0.9 - QTD ELSE VALOR + QTD * 2 END";

struct GeneratedRow {
    std::string name;
    double value;
    int32_t quantity;
};

const std::vector<GeneratedRow>& Rows() {
    // Built once, on the first call, from a fixed seed. Both tables load from this one vector, and
    // SQLite is given pointers into its strings, so it must not change afterwards.
    static const std::vector<GeneratedRow> rows = [] {
        static const char* const first[] = {"Ana", "Bruno", "Carla", "Amanda", "Diego", "Alice", "Eduardo", "Fabio"};
        std::mt19937 rng(11);
        std::vector<GeneratedRow> r;
        r.reserve(kRows);
        for (int32_t i = 0; i < kRows; ++i) {
            r.push_back({std::string(first[rng() % 8]) + " " + std::to_string(rng() % 100000),
                         static_cast<double>(rng() % 100000) / 100.0, static_cast<int32_t>(rng() % 50)});
        }
        return r;
    }();
    return rows;
}

// Field positions in the order the constructor below passes the columns to AddFields; reordering
// one means reordering the other.
enum : int32_t { kName = 0, kValueField = 1, kQuantity = 2 };

struct MemoryTable {
    MemoryTable() {
        session.Connect(&database);
        TVRDFieldDefs fields;
        test::AddFields(fields,
                        {{"NOME", DataType::String, 30}, {"VALOR", DataType::Float}, {"QTD", DataType::Integer}});
        // Left empty: the table has no index or constraint, so the benchmarks read it by plain
        // scan.
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        cursor = std::make_unique<test::TestCursor>(&session, "BENCH");
        cursor->CreateTable(fields, indexes, constraints);
        cursor->OpenTable();
        // One variant serves every row; only its number is replaced before each SetFieldValue.
        TVRDVariant value(BaseType::Float);
        for (const GeneratedRow& row : Rows()) {
            cursor->BeginInsert();
            cursor->SetText(kName, row.name);
            value.SetAsDouble(row.value);
            cursor->SetFieldValue(value, kValueField, cursor->CurrentBuffer, true);
            cursor->SetInt(kQuantity, row.quantity);
            cursor->PostRecord();
        }
    }

    // The declaration order matters: session takes the address of database, and the cursor is
    // created on session. Members are destroyed in reverse, so the cursor goes first and the
    // database last.
    TVRDMemoryDatabaseData database;
    test::TestSession session{&database};
    std::unique_ptr<test::TestCursor> cursor;
};

// The library may call a benchmark function several times while it settles the iteration count.
// The static pointer makes those calls, and the other benchmarks, share one loaded table, which is
// not deleted.
MemoryTable& Memory() {
    static MemoryTable* table = new MemoryTable;
    return *table;
}

struct SqliteTable {
    SqliteTable() {
        sqlite3_open(":memory:", &db);
        Exec("CREATE TABLE BENCH(NOME TEXT, VALOR REAL, QTD INT)");
        // One transaction around the whole load; otherwise each INSERT would commit on its own.
        Exec("BEGIN");
        sqlite3_stmt* insert = Prepare("INSERT INTO BENCH(NOME, VALOR, QTD) VALUES (?, ?, ?)");
        for (const GeneratedRow& row : Rows()) {
            // SQLITE_STATIC tells SQLite not to copy the bytes, which holds because Rows()
            // outlives the statement. Parameters are numbered from 1, unlike the field positions
            // above.
            sqlite3_bind_text(insert, 1, row.name.data(), static_cast<int>(row.name.size()), SQLITE_STATIC);
            sqlite3_bind_double(insert, 2, row.value);
            sqlite3_bind_int(insert, 3, row.quantity);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            // A stepped statement must be reset before it can be bound again.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
    }
    void Exec(const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    }
    // Aborts when the SQL does not compile, so callers get a usable statement. They must finalize
    // it themselves.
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

// The number of records passing the filter, and the sum of the value over
// them, as each engine finds them; both must agree.
int64_t memoryMatches = -1, sqliteMatches = -2;
// main skips the sum check while memorySum is 0.
double memorySum = 0, sqliteSum = 1;

// The records read without evaluating anything: what the scan itself costs.
void BM_MemoryScan1M(benchmark::State& state) {
    MemoryTable& t = Memory();
    int64_t records = 0;
    for (auto _ : state) {
        records = 0;
        // Rewinds the cursor, since the previous iteration left it past the last record.
        t.cursor->GotoBegin();
        while (t.cursor->GetRecord(kNavNext) == kNavFound) ++records;
    }
    // The count restarts in each iteration, so this checks the last scan only.
    if (records != kRows) state.SkipWithError("records missed");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MemoryScan1M)->Unit(benchmark::kMillisecond);

void BM_ExprFilter1M(benchmark::State& state) {
    MemoryTable& t = Memory();
    TVRDExpression filter;
    // Parsing and binding happen before the timed loop. IsTrue takes no record: it tests the one
    // that GetRecord has just loaded into the bound cursor.
    filter.PrepareFilter(t.cursor.get(), kFilter, false, false);
    int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        t.cursor->GotoBegin();
        while (t.cursor->GetRecord(kNavNext) == kNavFound)
            if (filter.IsTrue()) ++matches;
    }
    memoryMatches = matches;
    // Counts the records tested, not those that passed, so the rate compares directly with
    // SQLite's.
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ExprFilter1M)->Unit(benchmark::kMillisecond);

void BM_ExprCaseArithmetic1M(benchmark::State& state) {
    MemoryTable& t = Memory();
    TVRDExpression filter;
    filter.PrepareFilter(t.cursor.get(), kFilter, false, false);
    TVRDExpression value;
    // PrepareFilter also prepares an expression that yields a number; it is then read with
    // GetValue instead of IsTrue.
    value.PrepareFilter(t.cursor.get(), kValue, false, false);
    double sum = 0;
    for (auto _ : state) {
        sum = 0;
        t.cursor->GotoBegin();
        // The value is computed only after the filter passes, as the WHERE clause does in the
        // SQLite query.
        while (t.cursor->GetRecord(kNavNext) == kNavFound)
            if (filter.IsTrue()) sum += value.GetValue(true)->GetAsDouble();
    }
    memorySum = sum;
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ExprCaseArithmetic1M)->Unit(benchmark::kMillisecond);

void BM_SqliteFilter1M(benchmark::State& state) {
    SqliteTable& t = Sqlite();
    sqlite3_stmt* count = t.Prepare(std::string("SELECT COUNT(*) FROM BENCH WHERE ") + kFilter);
    int64_t matches = 0;
    for (auto _ : state) {
        // COUNT(*) returns a single row, so this one step does the whole scan. The reset below
        // lets the next iteration run it again.
        if (sqlite3_step(count) != SQLITE_ROW) std::abort();
        matches = sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
    }
    sqlite3_finalize(count);
    sqliteMatches = matches;
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteFilter1M)->Unit(benchmark::kMillisecond);

void BM_SqliteCaseArithmetic1M(benchmark::State& state) {
    SqliteTable& t = Sqlite();
    sqlite3_stmt* select = t.Prepare(std::string("SELECT ") + kValue + " FROM BENCH WHERE " + kFilter);
    double sum = 0;
    for (auto _ : state) {
        sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) sum += sqlite3_column_double(select, 0);
        // Rewinds the finished query so that the next iteration starts from the first row.
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    sqliteSum = sum;
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteCaseArithmetic1M)->Unit(benchmark::kMillisecond);

// About 2 KB: a WHERE clause as the application writes them, repeated.
std::string LongCondition() {
    std::string text = "(NOME LIKE 'A%' AND VALOR > 100)";
    // The size is tested only after both clauses are added, so the text ends somewhat above 2048:
    // 32 characters and 13 passes of 166 make 2190.
    while (text.size() < 2048) {
        text += " OR (QTD BETWEEN 1 AND 10 AND UPPER(NOME) = 'ANA 1' AND VALOR * 1.1 + QTD <> 3.5)";
        text += " OR (NOME IN ('Bruno 2', 'Carla 3') AND COALESCE(QTD, 0) > 2 AND NOT (VALOR IS NULL))";
    }
    return text;
}

void BM_ExprParse2KCondition(benchmark::State& state) {
    const std::string text = LongCondition();
    for (auto _ : state) {
        // The lexer and the expression are new in each iteration, so the time covers reading the
        // tokens, building the tree and freeing it.
        TVRDLexer lexer(text, true, nullptr);
        lexer.NextCommand();
        TVRDExpression e;
        e.ParseCondition(nullptr, &lexer);
        benchmark::DoNotOptimize(e.Root.get());
    }
    // Reported as bytes of condition text per second, because no records are involved.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ExprParse2KCondition)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vrd

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vrd::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Gives ours divided by SQLite's: 4,000,000 against 2,000,000 records per second prints 2.00.
    // A pair is left out when either benchmark did not run, for example under a name filter, or
    // when the divisor would be zero.
    auto ratio = [&](const char* ours, const char* theirs) {
        auto a = reporter.rates.find(ours), b = reporter.rates.find(theirs);
        if (a == reporter.rates.end() || b == reporter.rates.end() || b->second == 0) return;
        std::printf("%-28s %.2f (ours / SQLite, records per second)\n", ours, a->second / b->second);
    };
    ratio("BM_ExprFilter1M", "BM_SqliteFilter1M");
    ratio("BM_ExprCaseArithmetic1M", "BM_SqliteCaseArithmetic1M");
    // The counts start negative, so a benchmark that did not run takes no part in this check.
    if (vrd::memoryMatches >= 0 && vrd::sqliteMatches >= 0 && vrd::memoryMatches != vrd::sqliteMatches) {
        std::printf("MISMATCH: %lld records pass ours, %lld SQLite's\n", static_cast<long long>(vrd::memoryMatches),
                    static_cast<long long>(vrd::sqliteMatches));
        return 1;
    }
    // The tolerance is relative, as floating-point sums need not agree to the last bit: a sum of
    // 2,000,000 may differ by 2.
    if (vrd::memorySum != 0 && std::abs(vrd::memorySum - vrd::sqliteSum) > 1e-6 * std::abs(vrd::sqliteSum)) {
        std::printf("MISMATCH: the value sums to %.6f in ours, %.6f in SQLite\n", vrd::memorySum, vrd::sqliteSum);
        return 1;
    }
    return 0;
}
