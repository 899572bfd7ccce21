// Indexes on the test engine: 100,000 inserts into a table with a primary
// key, a unique and a plain index; then 100,000 point lookups through the
// primary key and 1,000 range walks of 100 entries through the plain index.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "engine/core/table/btree_record_index.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/table/table_data.h"
#include "tests/support/table_fixture.h"

namespace vrd {
namespace {

// Measures what three indexes cost on insert and how fast they are read through search positions.
// The insert benchmark builds and fills its own table inside the timed loop. The lookup and the
// range walk share one filled table, which they only read. Both describe their bounds as key
// conditions holding a record image, and both compare the number of entries found with the number
// that must exist, so a wrong result is reported as an error and not as a fast time.
constexpr int32_t kRows = 100000;

struct IndexedTable {
    // The indexes are added while the table is empty, so every later insert has to maintain all
    // three.
    IndexedTable() {
        cursor = fixture.CreateTable("BENCH", {{"ID", DataType::Integer},
                                               {"CODE", DataType::String, 12},
                                               {"GROUPNO", DataType::Integer},
                                               {"NOTE", DataType::String, 30}});
        AddIndex("PK", {"ID"}, true, false);
        AddIndex("UCODE", {"CODE"}, false, true);
        AddIndex("IGROUP", {"GROUPNO"}, false, false);
    }
    void AddIndex(const std::string& name, const TStringList& fields, bool primary, bool unique) {
        TVRDIndexDef def;
        def.SetName(name);
        def.SetColumns(fields, TStringList(fields.size()), TStringList(fields.size()));
        def.Primary = primary;
        def.Unique = unique;
        cursor->AddIndex(def);
        cursor->ReloadIndexDefs();
    }
    // The unique index needs distinct codes. 7919 shares no factor with 100,000, so the remainders
    // do not repeat over the ids: id 13 gives 102947, hence C2947. The largest product, 99999 *
    // 7919, still fits in 32 bits. The group number puts exactly 100 ids in each of 1000 groups.
    void Insert(int32_t id) {
        cursor->BeginInsert();
        cursor->SetInt(0, id);
        cursor->SetText(1, "C" + std::to_string(id * 7919 % kRows));
        cursor->SetInt(2, id % 1000);
        cursor->SetText(3, "note");
        cursor->PostRecord();
    }
    // Goes from the name to the definition, and by its ObjectId to the index itself. The name must
    // be one of those added in the constructor.
    TVRDIndex* Index(const std::string& name) {
        TVRDBaseIndexManager* indexes = cursor->TableData->GetIndexManager();
        return indexes->GetIndex(static_cast<TVRDIndexDef*>(indexes->GetIndexDefs().FindIndexDef(name))->ObjectId);
    }

    test::TableFixture fixture;
    std::unique_ptr<test::TestCursor> cursor;
};

// Ids in a shuffled order, so that the trees see inserts everywhere.
std::vector<int32_t> ShuffledIds() {
    std::vector<int32_t> ids(kRows);
    for (int32_t i = 0; i < kRows; ++i) ids[static_cast<size_t>(i)] = i;
    // The fixed seed repeats the same insert order on every call.
    std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
    return ids;
}

// Filled on the first call, before the caller's timed loop starts, and kept until the process
// ends.
IndexedTable& Filled() {
    static IndexedTable* table = [] {
        auto* t = new IndexedTable;
        for (int32_t id : ShuffledIds()) t->Insert(id);
        return t;
    }();
    return *table;
}

// A key condition over one integer column of the table's record buffer.
void SetKey(IndexedTable& t, TVRDScanSearchCondition& condition, int32_t field, int32_t value, uint8_t kind) {
    // The key is a buffer as large as a whole record. It is initialised first and the one field
    // set afterwards; in the other order InitRecord would work over the value.
    condition.AllocKeyBuffer(t.cursor->RecordBufferSize);
    t.cursor->InitRecord(condition.KeyBuffer, false);
    TVRDVariant v(BaseType::Integer);
    v.SetAsInteger(value);
    t.cursor->SetFieldValue(v, field, condition.KeyBuffer, true);
    condition.ComparisonKind = kind;
    // Only one column takes part in the comparison; the indexes here have one column each.
    condition.KeyFieldCount = 1;
}

void BM_Insert100kThreeIndexes(benchmark::State& state) {
    const std::vector<int32_t> ids = ShuffledIds();
    for (auto _ : state) {
        // Creating the table, adding its indexes and destroying it all fall within the measured
        // time.
        IndexedTable t;
        for (int32_t id : ids) t.Insert(id);
        benchmark::DoNotOptimize(t.cursor->GetRecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Insert100kThreeIndexes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PointLookup100k(benchmark::State& state) {
    IndexedTable& t = Filled();
    TVRDIndex* pk = t.Index("PK");
    const int32_t session = t.cursor->Session->SessionId;
    std::mt19937 rng(9);
    int64_t found = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kRows; ++i) {
            // Building the key and the search position is part of each lookup's time.
            TVRDScanSearchCondition key;
            // Keys are drawn from 0 to 99,999, all of which were inserted, so each lookup must add
            // exactly 1 to found. Repeated keys do no harm.
            SetKey(t, key, 0, static_cast<int32_t>(rng() % kRows), kCmpEqual);
            auto position = pk->CreateSearchPosition();
            TVRDRecordId id;
            found += pk->GetNextRecordInRange(session, true, position.get(), id, nullptr, nullptr, &key, true);
        }
    }
    if (found != state.iterations() * kRows) state.SkipWithError("a lookup missed");
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PointLookup100k)->Unit(benchmark::kMillisecond);

void BM_RangeWalk1000(benchmark::State& state) {
    IndexedTable& t = Filled();
    TVRDIndex* groups = t.Index("IGROUP");
    const int32_t session = t.cursor->Session->SessionId;
    int64_t walked = 0;
    for (auto _ : state) {
        for (int32_t w = 0; w < 1000; ++w) {
            // Group w holds 100 rows.
            TVRDScanSearchCondition from;
            TVRDScanSearchCondition to;
            // Both bounds carry the same group number, so the range is exactly the entries equal
            // to w.
            SetKey(t, from, 2, w, kCmpGreaterOrEqual);
            SetKey(t, to, 2, w, kCmpLessOrEqual);
            auto position = groups->CreateSearchPosition();
            TVRDRecordId id;
            // The second argument is true to start the range and false below to go on from where
            // position stands, so the same position object must serve the whole walk.
            bool more = groups->GetNextRecordInRange(session, true, position.get(), id, nullptr, &to, &from, true);
            while (more) {
                ++walked;
                more = groups->GetNextRecordInRange(session, false, position.get(), id, nullptr, &to, &from, true);
            }
        }
    }
    // 1000 groups of 100 rows make kRows entries in each iteration.
    if (walked != state.iterations() * kRows) state.SkipWithError("a walk missed rows");
    state.SetItemsProcessed(walked);
}
BENCHMARK(BM_RangeWalk1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrd
