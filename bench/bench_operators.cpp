// Relational operator trees built by hand, on a database file on disk and
// in "MEMORY":
//   - ORDER BY of 100,000 rows on an unindexed column: a derived table over
//     the table leaf writes the rows into its result table and sorts it by
//     an index on the text column;
//   - DISTINCT over 100,000 rows of which half repeat (every value twice,
//     the repeats far apart): the result table's unique index refuses the
//     second of each;
//   - a merge join of 200,000 x 200 rows (INNER on K; every big row has
//     one partner): both inputs sorted by K, then merged;
//   - GROUP BY K over 200,000 rows into 200 groups, with COUNT(*) and
//     SUM(V).
// Each reports input rows per second and "write_share": the share of the
// Open spent outside the operator's row logic (reading and pairing or
// grouping the input) and outside the leaves' Open (their ORDER BY index),
// that is on creating, writing and indexing the operator's result table
// (for the merge join, whose class cannot be derived from, the pairing too).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/select_list.h"
#include "engine/core/sqltext/lexer.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/engine_start.h"
#include "engine/sql/operators/group_by_ao.h"
#include "engine/sql/operators/join_ao.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/operators/table_ao.h"
#include "engine/sql/operators/table_expr_ao.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/component.h"
#include "tests/support/sql_database.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using bench::FieldSpec;
using bench::MakeFilledTable;
using Clock = std::chrono::steady_clock;

// Time spent in the operator's own row logic while it is opened.
struct RowTime {
    double seconds = 0;
};

// An operator whose row logic (InternalFirst, InternalNext, InternalEof) is
// timed; the rest of its Open is the result table's.
template <typename Op>
class Timed : public Op {
public:
    template <typename... Args>
    explicit Timed(RowTime& time, Args&&... args) : Op(std::forward<Args>(args)...), time_(time) {}
    void InternalFirst() override { Time([&] { Op::InternalFirst(); }); }
    void InternalNext() override { Time([&] { Op::InternalNext(); }); }
    bool InternalEof() override {
        bool eof = false;
        Time([&] { eof = Op::InternalEof(); });
        return eof;
    }

private:
    // InternalFirst may call InternalNext: only the outer call counts.
    template <typename F>
    void Time(F f) {
        if (depth_++ > 0) {
            f();
            --depth_;
            return;
        }
        const auto start = Clock::now();
        f();
        time_.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        --depth_;
    }
    RowTime& time_;
    int depth_ = 0;
};

// A table leaf whose Open (the ORDER BY index its parent asks for) counts
// as reading the input.
class TimedLeaf : public TVRDAOTable {
public:
    TimedLeaf(RowTime& time, std::string name, std::unique_ptr<TVRDTable> dataSet, TVRDDatabase* database)
        : TVRDAOTable(std::move(name), std::move(dataSet), database, ""), time_(time) {}
    void Open(bool isTop, TVRDCursor* outerCursor, TVRDAO* outerAO) override {
        const auto start = Clock::now();
        TVRDAOTable::Open(isTop, outerCursor, outerAO);
        time_.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    RowTime& time_;
};

// The engine with one database, "MEMORY" or a file on disk.
class Storage {
public:
    explicit Storage(bool inMemory) : inMemory_(inMemory) {
        StartEngine();
        form_ = std::make_unique<data::TComponent>(nullptr);
        database_ = test::OpenHotelDatabase(inMemory, form_.get(), dir_.File("bench.vdb"));
    }
    ~Storage() {
        form_.reset();
        if (inMemory_) DefaultSession()->CloseDatabase(database_);
        StopEngine();
    }

    void MakeTable(const std::string& name, const std::vector<FieldSpec>& fields, int32_t rows,
                   const std::function<void(TVRDTable&, int32_t)>& fill) {
        MakeFilledTable(database_, DatabaseName(), name, fields, rows, fill);
    }
    std::string DatabaseName() const { return inMemory_ ? "MEMORY" : "HOTEL"; }

    std::unique_ptr<TVRDTable> Dataset(const std::string& name) {
        auto t = std::make_unique<TVRDTable>(nullptr);
        t->SetDatabaseName(DatabaseName());
        t->SetTableName(name);
        return t;
    }
    std::unique_ptr<TVRDAOTable> Leaf(const std::string& name, RowTime& time) {
        return std::make_unique<TimedLeaf>(time, name, Dataset(name), database_);
    }

private:
    bool inMemory_;
    test::TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
};

constexpr int32_t kBaseRows = 100000;
constexpr int32_t kBigRows = 200000;
constexpr int32_t kGroups = 200;

// BASE: ID, K (every value twice, shuffled), S String 20 (random).
void MakeBase(Storage& storage) {
    std::mt19937 random(42);
    std::vector<int32_t> keys(kBaseRows);
    std::iota(keys.begin(), keys.end(), 0);
    for (int32_t& k : keys) k /= 2;
    std::shuffle(keys.begin(), keys.end(), random);
    std::string text(12, ' ');
    storage.MakeTable("BASE", {{"ID", DataType::Integer, 0}, {"K", DataType::Integer, 0}, {"S", DataType::String, 20}},
                      kBaseRows, [&](TVRDTable& t, int32_t i) {
                          for (char& ch : text) ch = static_cast<char>('a' + random() % 26);
                          t.Fields(0).SetAsInteger(i + 1);
                          t.Fields(1).SetAsInteger(keys[static_cast<size_t>(i)]);
                          t.Fields(2).SetAsString(text);
                      });
}

// BIG: ID, K (random, 0 to 199), V; SMALL: K (0 to 199), NOME.
void MakeBigAndSmall(Storage& storage) {
    std::mt19937 random(7);
    storage.MakeTable("BIG", {{"ID", DataType::Integer, 0}, {"K", DataType::Integer, 0}, {"V", DataType::Integer, 0}},
                      kBigRows, [&](TVRDTable& t, int32_t i) {
                          t.Fields(0).SetAsInteger(i + 1);
                          t.Fields(1).SetAsInteger(static_cast<int32_t>(random() % kGroups));
                          t.Fields(2).SetAsInteger(static_cast<int32_t>(random() % 1000));
                      });
    storage.MakeTable("SMALL", {{"K", DataType::Integer, 0}, {"NOME", DataType::String, 20}}, kGroups,
                      [&](TVRDTable& t, int32_t i) {
                          t.Fields(0).SetAsInteger(i);
                          t.Fields(1).SetAsString("nome " + std::to_string(i));
                      });
}

TVRDFields Fields(std::initializer_list<std::pair<const char*, const char*>> names) {
    TVRDFields list;
    for (const auto& [table, name] : names) list.AddField(table, name);
    return list;
}

// Opens a tree made by build for every iteration; only the Open is timed
// (the tree and its result table are freed outside the timing).
template <typename Build>
void RunTree(benchmark::State& state, int32_t rows, void (*make)(Storage&), Build build) {
    Storage storage(state.range(0) != 0);
    make(storage);
    double open = 0, logic = 0;
    for (auto _ : state) {
        RowTime time;
        std::unique_ptr<TVRDRelationalAO> tree = build(storage, time);
        const auto start = Clock::now();
        tree->Open(true, nullptr, nullptr);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        open += seconds;
        logic += time.seconds;
        benchmark::DoNotOptimize(tree->RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["write_share"] = open > 0 ? 1 - logic / open : 0;
    state.SetLabel(state.range(0) != 0 ? "MEMORY" : "disk");
}

void OrderByUnindexed(benchmark::State& state) {
    RunTree(state, kBaseRows, MakeBase, [](Storage& storage, RowTime& time) {
        auto op = std::make_unique<Timed<TVRDAOTableExpr>>(time, storage.Leaf("BASE", time));
        TVRDFields list = Fields({{"", "ID"}, {"", "S"}});
        op->SetSelectList(list, false);
        op->SetOrderBy("S", "", "");
        return op;
    });
}
BENCHMARK(OrderByUnindexed)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void DistinctHalfRepeated(benchmark::State& state) {
    RunTree(state, kBaseRows, MakeBase, [](Storage& storage, RowTime& time) {
        auto op = std::make_unique<Timed<TVRDAOTableExpr>>(time, storage.Leaf("BASE", time));
        TVRDFields list = Fields({{"", "K"}});
        op->SetSelectList(list, true);
        return op;
    });
}
BENCHMARK(DistinctHalfRepeated)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void MergeJoin(benchmark::State& state) {
    RunTree(state, kBigRows + kGroups, MakeBigAndSmall, [](Storage& storage, RowTime& time) {
        TVRDFields left = Fields({{"BIG", "K"}});
        TVRDFields right = Fields({{"SMALL", "K"}});
        // The join's class is final, so its row logic cannot be timed apart:
        // its write_share holds the pairing as well.
        auto op = std::make_unique<TVRDAOJoin>(storage.Leaf("BIG", time), nullptr, &right, &left, false, JoinInner,
                                               storage.Leaf("SMALL", time));
        TVRDFields list = Fields({{"BIG", "ID"}, {"BIG", "V"}, {"SMALL", "NOME"}});
        op->SetSelectList(list, false);
        return op;
    });
}
BENCHMARK(MergeJoin)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void GroupBy(benchmark::State& state) {
    RunTree(state, kBigRows, MakeBigAndSmall, [](Storage& storage, RowTime& time) {
        TVRDFields list = Fields({{"", "K"}});
        for (const char* text : {"COUNT(*)", "SUM(V)"}) {
            TVRDSelectListItem item;
            TVRDLexer lexer(text, true, nullptr);
            lexer.NextCommand();
            item.Expression = std::make_unique<TVRDExpression>();
            item.Expression->ParseValueExpression(nullptr, &lexer);
            item.IsExpression = true;
            list.Add(std::move(item));
        }
        TVRDFields groups = Fields({{"", "K"}});
        auto op = std::make_unique<Timed<TVRDAOGroupBy>>(time, storage.Leaf("BIG", time), list, &groups);
        op->SetSelectList(list, false);
        return op;
    });
}
BENCHMARK(GroupBy)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vrd
