// Planning time against the size of a query: subqueries nested N deep
// (IN, EXISTS and a scalar subquery inside the select list of the one
// around it) and joins of N tables, all over one-row tables in "MEMORY", so
// that what grows is the work of parsing and building the operator tree,
// not of reading rows.
//
// Each nested form is run as a whole (Open, read, Close) and as its
// planning alone (parse and operator tree); the join as a whole. The figure
// to read is how the time per query grows with N: linear or a little
// above, never a factor per level.
//
// ChainJoin is the other side of planning, the order of a FROM list: 15
// tables of 1,000 rows (C0 ... C14, columns A = 1..1000 and B, a
// permutation of A), listed with commas in a scrambled order and linked by
// a chain of equalities Ci.B = Ci+1.A written in another scrambled order,
// with C7.A fixed: joined as written, most steps would be cross products.
// It should run in well under 100 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/engine_start.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "engine/sql/statements/sql_union.h"
#include "platform/data/field.h"

namespace vrd::bench {
namespace {

constexpr int32_t kMostTables = 200;

void RunInMemory(const std::string& text) {
    TVRDQuery query(nullptr);
    query.SetInMemory(true);
    query.SetSQLText(text);
    query.ExecSQL();
}

// "T" and T0 ... T199, each with one INTEGER column A holding 1.
class OneRowTables {
public:
    OneRowTables() {
        StartEngine();
        database_ = DefaultSession()->OpenDatabase("MEMORY");
        Run("CREATE TABLE T (A INTEGER)");
        Run("INSERT INTO T (A) VALUES (1)");
        for (int32_t i = 0; i < kMostTables; ++i) {
            const std::string name = "T" + std::to_string(i);
            Run("CREATE TABLE " + name + " (A INTEGER)");
            Run("INSERT INTO " + name + " (A) VALUES (1)");
        }
    }
    ~OneRowTables() {
        DefaultSession()->CloseDatabase(database_);
        StopEngine();
    }

private:
    static void Run(const std::string& text) { RunInMemory(text); }
    TVRDDatabase* database_ = nullptr;
};

void NeedTables() { static const OneRowTables tables; }

constexpr int32_t kChainTables = 15;
constexpr int32_t kChainRows = 1000;

// C0 ... C14 for ChainJoin, in "MEMORY" beside the one-row tables.
void NeedChainTables() {
    static const bool made = [] {
        NeedTables();
        std::mt19937 random(7);
        for (int32_t t = 0; t < kChainTables; ++t) {
            const std::string name = "C" + std::to_string(t);
            RunInMemory("CREATE TABLE " + name + " (A INTEGER, B INTEGER)");
            std::vector<int32_t> b(kChainRows);
            std::iota(b.begin(), b.end(), 1);
            std::shuffle(b.begin(), b.end(), random);
            for (int32_t first = 0; first < kChainRows; first += 250) {
                std::string values;
                for (int32_t r = first; r < first + 250; ++r)
                    values += (values.empty() ? "(" : ", (") + std::to_string(r + 1) + ", " +
                              std::to_string(b[static_cast<size_t>(r)]) + ")";
                RunInMemory("INSERT INTO " + name + " (A, B) VALUES " + values);
            }
        }
        return true;
    }();
    (void)made;
}

std::string ChainQuery() {
    std::mt19937 random(11);
    std::vector<int32_t> tables(kChainTables);
    std::iota(tables.begin(), tables.end(), 0);
    std::shuffle(tables.begin(), tables.end(), random);
    std::vector<std::string> links;
    for (int32_t t = 0; t + 1 < kChainTables; ++t)
        links.push_back("C" + std::to_string(t) + ".B = C" + std::to_string(t + 1) + ".A");
    links.push_back("C7.A = 500");
    std::shuffle(links.begin(), links.end(), random);
    std::string query = "SELECT C0.A, C14.B FROM ";
    for (size_t i = 0; i < tables.size(); ++i) query += (i > 0 ? ", C" : "C") + std::to_string(tables[i]);
    for (size_t i = 0; i < links.size(); ++i) query += (i > 0 ? " AND " : " WHERE ") + links[i];
    return query;
}

// Kind 0: IN, 1: EXISTS, 2: scalar, each depth levels around the plain
// SELECT A FROM T.
std::string Nested(int64_t kind, int64_t depth) {
    if (kind == 2) {
        std::string value = "1";
        for (int64_t i = 0; i < depth; ++i) value = "(SELECT MAX(A) + " + value + " FROM T)";
        return "SELECT " + value + " FROM T";
    }
    std::string query = "SELECT A FROM T";
    for (int64_t i = 0; i < depth; ++i)
        query = "SELECT A FROM T WHERE " + std::string(kind == 0 ? "A IN (" : "EXISTS (") + query + ")";
    return query;
}

std::string Joined(int64_t tables) {
    std::string query = "SELECT COUNT(*) FROM T0";
    for (int64_t i = 1; i < tables; ++i) {
        const std::string name = "T" + std::to_string(i), before = "T" + std::to_string(i - 1);
        query += " JOIN " + name + " ON " + name + ".A = " + before + ".A";
    }
    return query;
}

void OpenReadClose(benchmark::State& state, const std::string& text) {
    NeedTables();
    TVRDQuery query(nullptr);
    query.SetInMemory(true);
    query.SetSQLText(text);
    for (auto _ : state) {
        query.Open();
        benchmark::DoNotOptimize(query.Fields(0).AsInteger());
        query.Close();
    }
}

// Arguments: kind (see Nested), depth.
void NestedRun(benchmark::State& state) { OpenReadClose(state, Nested(state.range(0), state.range(1))); }

void NestedPlan(benchmark::State& state) {
    NeedTables();
    const std::string text = Nested(state.range(0), state.range(1));
    TVRDQuery query(nullptr);
    query.SetInMemory(true);
    TVRDSQLProcessor processor(&query);
    processor.SetSQLText(text);
    for (auto _ : state) {
        processor.StartRun();
        processor.ParseNextCommand();
        auto& statement = static_cast<TVRDSQLUnion&>(*processor.GetCommand());
        std::unique_ptr<TVRDRelationalAO> root = statement.BuildAO(&query, false, nullptr, nullptr, false);
        benchmark::DoNotOptimize(root.get());
    }
}

// Argument: the number of tables.
void JoinRun(benchmark::State& state) { OpenReadClose(state, Joined(state.range(0))); }

void ChainJoin(benchmark::State& state) {
    NeedChainTables();
    OpenReadClose(state, ChainQuery());
}

BENCHMARK(NestedRun)
    ->ArgNames({"kind", "depth"})
    ->ArgsProduct({{0, 1, 2}, {1, 5, 10, 14, 20, 50}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(NestedPlan)
    ->ArgNames({"kind", "depth"})
    ->ArgsProduct({{0, 1, 2}, {1, 5, 10, 14, 20, 50}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(JoinRun)->ArgName("tables")->Arg(2)->Arg(10)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(ChainJoin)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrd::bench
