// Queries through the query dataset: Open and Close of a one-row lookup by
// primary key on 100,000 guests with a new key each time, read-only and
// live, and the same lookup joined with the guest's room (one row).
//
// The phases are measured as cumulative runs of the same statement steps:
// 0 parsing, 1 + building the operator tree, 2 + locking and unlocking its
// tables, 3 the whole Open and Close (+ materialising and the dataset). A
// phase's share is the difference of two neighbours over the whole.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_tables.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/engine_start.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "engine/sql/statements/sql_union.h"
#include "platform/data/component.h"
#include "platform/data/field.h"
#include "tests/support/sql_database.h"
#include "tests/support/temp_dir.h"

namespace vrd::bench {
namespace {

constexpr int32_t kGuests = 100000;
constexpr int32_t kRooms = 500;
constexpr const char* kLookup = "SELECT NOME, SALDO FROM HOSPEDE WHERE COD = :c";
constexpr const char* kJoined =
    "SELECT H.NOME, H.SALDO, Q.ANDAR FROM HOSPEDE H, QUARTO Q WHERE H.COD = :c AND Q.NUMERO = H.QUARTO";

// HOSPEDE (COD primary, NOME, SALDO, QUARTO) and QUARTO (NUMERO primary,
// ANDAR) in a database file or in "MEMORY".
class Hotel {
public:
    explicit Hotel(bool memory) : memory_(memory) {
        StartEngine();
        form_ = std::make_unique<data::TComponent>(nullptr);
        database_ = test::OpenHotelDatabase(memory, form_.get(), dir_.File("hotel.vdb"));
        MakeTable("HOSPEDE",
                  {{"COD", DataType::Integer, 0},
                   {"NOME", DataType::String, 30},
                   {"SALDO", DataType::Float, 0},
                   {"QUARTO", DataType::Integer, 0}},
                  kGuests, [](TVRDTable& t, int32_t i) {
                      t.Fields(0).SetAsInteger(i + 1);
                      t.Fields(1).SetAsString("Hospede " + std::to_string(i + 1));
                      t.Fields(2).SetAsFloat((i + 1) * 1.5);
                      t.Fields(3).SetAsInteger(i % kRooms + 1);
                  });
        MakeTable("QUARTO", {{"NUMERO", DataType::Integer, 0}, {"ANDAR", DataType::Integer, 0}}, kRooms,
                  [](TVRDTable& t, int32_t i) {
                      t.Fields(0).SetAsInteger(i + 1);
                      t.Fields(1).SetAsInteger(i / 50 + 1);
                  });
    }
    ~Hotel() {
        form_.reset();
        if (memory_) DefaultSession()->CloseDatabase(database_);
        StopEngine();
    }
    std::string Name() const { return memory_ ? "MEMORY" : "HOTEL"; }

private:
    template <typename Fill>
    void MakeTable(const std::string& name, std::initializer_list<FieldSpec> fields, int32_t rows, Fill fill) {
        MakeFilledTable(database_, Name(), name, std::span(fields.begin(), fields.size()), rows, fill);
    }

    bool memory_;
    test::TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
};

Hotel& TheHotel(bool memory) {
    static std::unique_ptr<Hotel> hotel;
    static bool hotelMemory = false;
    if (!hotel || hotelMemory != memory) {
        hotel.reset();
        hotel = std::make_unique<Hotel>(memory);
        hotelMemory = memory;
    }
    return *hotel;
}

// Arguments: memory, live, phase (see the head), joined.
void Lookup(benchmark::State& state) {
    const bool memory = state.range(0) != 0;
    const bool live = state.range(1) != 0;
    const int phase = static_cast<int>(state.range(2));
    const char* text = state.range(3) != 0 ? kJoined : kLookup;
    Hotel& hotel = TheHotel(memory);
    TVRDQuery query(nullptr);
    query.SetDatabaseName(hotel.Name());
    query.RequestLive = live;
    query.SetSQLText(text);
    TVRDSQLProcessor processor(&query);
    processor.SetSQLText(text);
    TVRDSQLParam& value = *processor.Params().AddParam();
    value.Name = "c";
    int32_t cod = 0;
    for (auto _ : state) {
        cod = cod % kGuests + 1;
        if (phase == 3) {
            query.Params()[0].SetAsInteger(cod);
            query.Open();
            benchmark::DoNotOptimize(query.Fields(0).AsString());
            query.Close();
            continue;
        }
        value.SetAsInteger(cod);
        processor.StartRun();
        processor.ParseNextCommand();
        if (phase == 0) continue;
        auto& statement = static_cast<TVRDSQLUnion&>(*processor.GetCommand());
        std::unique_ptr<TVRDRelationalAO> root = statement.BuildAO(&query, live, nullptr, nullptr, false);
        if (phase == 2 && statement.LockResultTables(*root)) statement.UnlockResultTables(*root);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Lookup)
    ->ArgNames({"memory", "live", "phase", "joined"})
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1, 2, 3}, {0, 1}})
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vrd::bench
