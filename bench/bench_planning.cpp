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

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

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
    static void Run(const std::string& text) {
        TVRDQuery query(nullptr);
        query.SetInMemory(true);
        query.SetSQLText(text);
        query.ExecSQL();
    }
    TVRDDatabase* database_ = nullptr;
};

void NeedTables() { static const OneRowTables tables; }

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

BENCHMARK(NestedRun)
    ->ArgNames({"kind", "depth"})
    ->ArgsProduct({{0, 1, 2}, {1, 5, 10, 14, 20, 50}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(NestedPlan)
    ->ArgNames({"kind", "depth"})
    ->ArgsProduct({{0, 1, 2}, {1, 5, 10, 14, 20, 50}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(JoinRun)->ArgName("tables")->Arg(2)->Arg(10)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrd::bench
