// Relational operator trees built by hand, on a database file on disk and
// in "MEMORY":
//   - ORDER BY of 100,000 rows on an unindexed column: a pass-through
//     operator over the table leaf writes the rows into its result table
//     and sorts it by an index on the text column;
//   - DISTINCT over 100,000 rows of which half repeat (every value twice,
//     the repeats far apart): the result table's unique index refuses the
//     second of each.
// Each reports input rows per second and "write_share": the share of the
// Open spent outside the operator's row logic (reading the input), that
// is on creating, writing and indexing its result table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/core/expr/select_list.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/engine_start.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/operators/table_ao.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/component.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kRows = 100000;

// Time spent in the operator's own row logic while it is opened.
struct RowTime {
    double seconds = 0;
};

// Passes its input's rows through, timing every step of the row logic.
class TimedPass : public TVRDRelationalAO {
public:
    TimedPass(std::unique_ptr<TVRDRelationalAO> input, RowTime& time)
        : TVRDRelationalAO(std::move(input), nullptr, "", ""), time_(time) {
        for (int32_t i = 0; i < Left->FieldCount(); ++i) AddChildColumn(i, true);
        Materialised = false;
    }
    void InternalFirst() override { Timed([&] { Left->First(); }); }
    void InternalNext() override { Timed([&] { Left->Next(); }); }
    bool InternalEof() override {
        bool eof = false;
        Timed([&] { eof = Left->Eof(); });
        return eof;
    }

private:
    template <typename F>
    void Timed(F f) {
        const auto start = Clock::now();
        f();
        time_.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    RowTime& time_;
};

// The engine with one database, "MEMORY" or a file on disk, holding BASE:
// ID Integer (primary), K Integer (every value twice, shuffled), S String
// 20 (random, unindexed).
class Storage {
public:
    explicit Storage(bool inMemory) : inMemory_(inMemory) {
        StartEngine();
        form_ = std::make_unique<data::TComponent>(nullptr);
        if (inMemory) {
            database_ = DefaultSession()->OpenDatabase("MEMORY");
        } else {
            database_ = data::MakeComponent<TVRDDatabase>(form_.get());
            database_->SetDatabaseName("BENCH");
            database_->SetDatabaseFileName(dir_.File("bench.vdb"));
            database_->SilentMode = true;
            database_->CreateDatabase();
            database_->Open();
        }
        auto table = Dataset();
        auto add = [&](const char* name, DataType type, int32_t size) {
            TVRDAdvFieldDef* def = table->AdvFieldDefs().Add();
            def->Name = name;
            def->DataType = type;
            def->Size = size;
        };
        add("ID", DataType::Integer, 0);
        add("K", DataType::Integer, 0);
        add("S", DataType::String, 20);
        TVRDAdvIndexDef* pk = table->AdvIndexDefs().Add();
        pk->Name = "PK";
        pk->Fields = "ID";
        pk->Options = data::ixPrimary | data::ixUnique;
        table->CreateTable();
        table->Open();
        std::mt19937 random(42);
        std::vector<int32_t> keys(kRows);
        std::iota(keys.begin(), keys.end(), 0);
        for (int32_t& k : keys) k /= 2;
        std::shuffle(keys.begin(), keys.end(), random);
        std::string text(12, ' ');
        for (int32_t i = 0; i < kRows; ++i) {
            // A commit per 10,000 rows rather than per row.
            if (i % 10000 == 0) {
                if (i > 0) database_->Commit();
                database_->StartTransaction();
            }
            for (char& ch : text) ch = static_cast<char>('a' + random() % 26);
            table->Append();
            table->Fields(0).SetAsInteger(i + 1);
            table->Fields(1).SetAsInteger(keys[static_cast<size_t>(i)]);
            table->Fields(2).SetAsString(text);
            table->Post();
        }
        database_->Commit();
        table->Close();
    }
    ~Storage() {
        form_.reset();
        if (inMemory_) DefaultSession()->CloseDatabase(database_);
        StopEngine();
    }

    std::unique_ptr<TVRDTable> Dataset() {
        auto t = std::make_unique<TVRDTable>(nullptr);
        t->SetDatabaseName(inMemory_ ? "MEMORY" : "BENCH");
        t->SetTableName("BASE");
        return t;
    }
    std::unique_ptr<TVRDAOTable> Leaf() { return std::make_unique<TVRDAOTable>("BASE", Dataset(), database_, ""); }

private:
    bool inMemory_;
    test::TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
};

TVRDFields Fields(std::initializer_list<const char*> names) {
    TVRDFields list;
    for (const char* name : names) list.AddField("", name);
    return list;
}

// Opens a tree made by build for every iteration; only the Open is timed
// (the tree and its result table are freed outside the timing).
template <typename Build>
void RunTree(benchmark::State& state, Build build) {
    Storage storage(state.range(0) != 0);
    double open = 0, rows = 0;
    for (auto _ : state) {
        RowTime time;
        std::unique_ptr<TVRDRelationalAO> tree = build(storage, time);
        const auto start = Clock::now();
        tree->Open(true, nullptr, nullptr);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        open += seconds;
        rows += time.seconds;
        benchmark::DoNotOptimize(tree->RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["write_share"] = open > 0 ? 1 - rows / open : 0;
    state.SetLabel(state.range(0) != 0 ? "MEMORY" : "disk");
}

void OrderByUnindexed(benchmark::State& state) {
    RunTree(state, [](Storage& storage, RowTime& time) {
        auto op = std::make_unique<TimedPass>(storage.Leaf(), time);
        TVRDFields list = Fields({"ID", "S"});
        op->SetSelectList(list, false);
        op->SetOrderBy("S", "", "");
        return op;
    });
}
BENCHMARK(OrderByUnindexed)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void DistinctHalfRepeated(benchmark::State& state) {
    RunTree(state, [](Storage& storage, RowTime& time) {
        auto op = std::make_unique<TimedPass>(storage.Leaf(), time);
        TVRDFields list = Fields({"K"});
        op->SetSelectList(list, true);
        return op;
    });
}
BENCHMARK(DistinctHalfRepeated)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vrd
