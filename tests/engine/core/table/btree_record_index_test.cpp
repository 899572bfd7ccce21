#include "engine/core/table/btree_record_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/table/index_manager.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/table/table_data.h"
#include "platform/rtl/collation.h"
#include "tests/support/engine_error.h"
#include "tests/support/table_fixture.h"

namespace vrd {
namespace {

using test::ErrorOf;

// The records of the named index in its order, each as number * 65536 + sub.
std::vector<int64_t> RecordsInOrder(TVRDBaseIndexManager* indexes, int32_t session, const std::string& name) {
    auto* index = static_cast<TVRDBTreeRecordIndex*>(
        indexes->GetIndex(static_cast<TVRDIndexDef*>(indexes->GetIndexDefs().FindIndexDef(name))->ObjectId));
    std::vector<int64_t> records;
    TVRDKeyPath path;
    for (bool more = index->GetFirstPath(session, path); more; more = index->NextPath(session, path)) {
        TVRDRecordId id;
        index->ReadRecordIdAt(session, path, id);
        records.push_back(int64_t{id.Number} * 65536 + id.SubNumber);
    }
    return records;
}

// A table with an integer K (indexed, duplicates allowed) and a long text S
// whose unique index keeps only its first 20 bytes.
struct IndexFixture {
    IndexFixture() {
        c = f.CreateTable("T", {{"K", DataType::Integer}, {"S", DataType::String, 40}});
        Add("IK", "K", false);
        Add("US", "S", true);
        f.Table("T")->Pages().ApplyChanges(Session());
    }
    void Add(const std::string& name, const std::string& field, bool unique) {
        TVRDIndexDef def;
        def.SetName(name);
        def.SetColumns({field}, {""}, {""});
        def.Unique = unique;
        c->AddIndex(def);
        c->ReloadIndexDefs();
    }
    void Insert(int32_t k, const std::string& s) {
        c->BeginInsert();
        c->SetInt(0, k);
        c->SetText(1, s);
        c->PostRecord();
    }
    TVRDIndex* Index(const std::string& name) {
        TVRDBaseIndexManager* indexes = c->TableData->GetIndexManager();
        return indexes->GetIndex(static_cast<TVRDIndexDef*>(indexes->GetIndexDefs().FindIndexDef(name))->ObjectId);
    }
    int32_t Session() const { return c->Session->SessionId; }
    // A key condition on K.
    void SetKey(TVRDScanSearchCondition& condition, int32_t k, uint8_t kind) {
        condition.AllocKeyBuffer(c->RecordBufferSize);
        c->InitRecord(condition.KeyBuffer, false);
        TVRDVariant v(BaseType::Integer);
        v.SetAsInteger(k);
        c->SetFieldValue(v, 0, condition.KeyBuffer, true);
        condition.ComparisonKind = kind;
        condition.KeyFieldCount = 1;
    }

    test::TableFixture f;
    std::unique_ptr<test::TestCursor> c;
};

TEST(TVRDBTreeRecordIndex, NavigationEdges) {
    IndexFixture t;
    for (int32_t k : {3, 1, 2}) t.Insert(k, "S" + std::to_string(k));
    TVRDIndex* index = t.Index("IK");
    std::vector<uint8_t> buffer(static_cast<size_t>(t.c->RecordBufferSize));
    TVRDNavigationRequest request;
    request.Buffer = buffer.data();
    request.Kind = kNavCurrent;
    EXPECT_EQ(ErrorOf([&] { index->GetRecord(t.Session(), request, 0, nullptr); }),
              "Invalid 'get record' mode for index: grmCurrent - Native error: 20053");

    // From before the first record, next and prior both give the first.
    for (uint8_t kind : {kNavNext, kNavPrior}) {
        request = TVRDNavigationRequest{};
        request.Buffer = buffer.data();
        request.Kind = kind;
        request.BeforeFirst = true;
        index->GetRecord(t.Session(), request, 0, nullptr);
        ASSERT_EQ(request.Result, kNavFound);
        EXPECT_FALSE(request.BeforeFirst);
        EXPECT_EQ(request.RecordId.Number, 1);  // K = 1 is the second record stored
    }
    // Prior of the first: before the first record.
    request.Kind = kNavPrior;
    index->GetRecord(t.Session(), request, 0, nullptr);
    EXPECT_EQ(request.Result, kNavBeforeFirst);
    EXPECT_TRUE(request.BeforeFirst);
    EXPECT_FALSE(request.AfterLast);
    // Next of the last: after the last record.
    request = TVRDNavigationRequest{};
    request.Buffer = buffer.data();
    request.Kind = kNavPrior;
    request.AfterLast = true;
    index->GetRecord(t.Session(), request, 0, nullptr);
    ASSERT_EQ(request.RecordId.Number, 0);  // K = 3
    request.Kind = kNavNext;
    index->GetRecord(t.Session(), request, 0, nullptr);
    EXPECT_EQ(request.Result, kNavAfterLast);
    EXPECT_TRUE(request.AfterLast);
}

TEST(TVRDBTreeRecordIndex, RecordNumbersInKeyOrder) {
    IndexFixture t;
    TVRDIndex* index = t.Index("IK");
    TVRDRecordId id;
    EXPECT_EQ(ErrorOf([&] { index->GetRecordByRecNo(t.Session(), id, 1); }),
              "Cannot retrieve record from empty index - Native error: 20074");
    const int32_t n = 700;  // several leaves
    for (int32_t i = 0; i < n; ++i) t.Insert((i * 31) % n, "S" + std::to_string(i));
    index->GetRecordByRecNo(t.Session(), id, 1);
    t.c->CurrentRecordId = id;
    t.c->BeforeFirst = false;
    ASSERT_EQ(t.c->GetRecord(kNavCurrent), kNavFound);
    EXPECT_EQ(t.c->GetInt(0), 0);
    EXPECT_EQ(index->GetRecNo(t.Session(), id, t.c->CurrentBuffer), 1);
    index->GetRecordByRecNo(t.Session(), id, n);
    t.c->CurrentRecordId = id;
    ASSERT_EQ(t.c->GetRecord(kNavCurrent), kNavFound);
    EXPECT_EQ(t.c->GetInt(0), n - 1);
    EXPECT_EQ(index->GetRecNo(t.Session(), id, t.c->CurrentBuffer), n);
    EXPECT_EQ(ErrorOf([&] { index->GetRecordByRecNo(t.Session(), id, n + 1); }),
              "Cannot set RecNo greater than RecordCount - Native error: 20075");
    EXPECT_EQ(index->GetRecNo(t.Session(), TVRDRecordId{99999, 0}, t.c->CurrentBuffer), -1);
}

TEST(TVRDBTreeRecordIndex, EqualityRangeWalksExactlyTheEqualEntriesAndEstimatesStayInBounds) {
    IndexFixture t;
    const int32_t n = 600;
    for (int32_t i = 0; i < n; ++i) t.Insert(i % 60, "S" + std::to_string(i));
    TVRDIndex* index = t.Index("IK");
    TVRDScanSearchCondition equal;
    t.SetKey(equal, 17, kCmpEqual);
    for (bool forward : {true, false}) {
        auto position = index->CreateSearchPosition();
        TVRDRecordId id;
        std::vector<int32_t> slots;
        bool more = index->GetNextRecordInRange(t.Session(), true, position.get(), id, nullptr, nullptr, &equal,
                                                forward);
        while (more) {
            slots.push_back(id.Number);
            more = index->GetNextRecordInRange(t.Session(), false, position.get(), id, nullptr, nullptr, &equal,
                                               forward);
        }
        ASSERT_EQ(slots.size(), 10u);
        for (size_t k = 0; k < slots.size(); ++k) {
            // Equal keys come in record-id order.
            EXPECT_EQ(slots[k] % 60, 17);
            if (k > 0) {
                EXPECT_EQ(slots[k] > slots[k - 1], forward);
            }
        }
        EXPECT_EQ(ErrorOf([&] {
                      index->GetNextRecordInRange(t.Session(), true, position.get(), id, nullptr, nullptr, &equal,
                                                  forward);
                  }),
                  "Index error: invalid params - Native error: 20078");
    }
    TVRDScanSearchCondition low;
    TVRDScanSearchCondition high;
    t.SetKey(low, 0, kCmpGreaterOrEqual);
    t.SetKey(high, 59, kCmpLessOrEqual);
    const int64_t whole = index->EstimateRecordCount(t.Session(), &low, &high, n);
    EXPECT_GE(whole, n * 9 / 10);
    EXPECT_LE(whole, n);
    t.SetKey(low, 100, kCmpGreater);
    EXPECT_EQ(index->EstimateRecordCount(t.Session(), &low, &high, n), 0);
    EXPECT_EQ(index->GetBoundSide(&low), -1);
    EXPECT_EQ(index->GetBoundSide(&high), 1);
    EXPECT_EQ(index->GetBoundSide(&equal), 0);
}

// A range whose start and end are the same key (">=" and "<=" of it, or
// the other way round walking backward) gives exactly the records of that
// key in record-id order, from the edge and resumed from one of them, and
// nothing for a key no record has, at either end of the tree or between.
TEST(TVRDBTreeRecordIndex, PointRangeGivesTheRecordsOfItsKey) {
    IndexFixture t;
    const int32_t n = 900;
    for (int32_t i = 0; i < n; ++i) t.Insert(i % 60 * 2, "S" + std::to_string(i));
    TVRDIndex* index = t.Index("IK");
    for (const int32_t key : {-1, 0, 33, 34, 118, 119}) {
        for (const bool forward : {true, false}) {
            SCOPED_TRACE(testing::Message() << "key " << key << (forward ? " forward" : " backward"));
            TVRDScanSearchCondition start;
            TVRDScanSearchCondition end;
            t.SetKey(start, key, forward ? kCmpGreaterOrEqual : kCmpLessOrEqual);
            t.SetKey(end, key, forward ? kCmpLessOrEqual : kCmpGreaterOrEqual);
            std::vector<int32_t> expected;
            for (int32_t i = 0; i < n; ++i) {
                if (i % 60 * 2 == key) expected.push_back(i);
            }
            if (!forward) std::reverse(expected.begin(), expected.end());
            auto walk = [&](const TVRDRecordId* from) {
                auto position = index->CreateSearchPosition();
                TVRDRecordId id = from != nullptr ? *from : TVRDRecordId{};
                std::vector<uint8_t> buffer(static_cast<size_t>(t.c->RecordBufferSize));
                if (from != nullptr) {
                    t.c->InitRecord(buffer.data(), false);
                    TVRDVariant v(BaseType::Integer);
                    v.SetAsInteger(key);
                    t.c->SetFieldValue(v, 0, buffer.data(), true);
                }
                std::vector<int32_t> got;
                bool more = index->GetNextRecordInRange(t.Session(), from == nullptr, position.get(), id,
                                                        from != nullptr ? buffer.data() : nullptr, &end, &start,
                                                        forward);
                while (more) {
                    got.push_back(id.Number);
                    more = index->GetNextRecordInRange(t.Session(), false, position.get(), id, nullptr, &end, &start,
                                                       forward);
                }
                return got;
            };
            ASSERT_EQ(walk(nullptr), expected);
            if (expected.size() > 2) {
                TVRDRecordId from;
                from.Number = expected[1];
                EXPECT_EQ(walk(&from), std::vector<int32_t>(expected.begin() + 2, expected.end()));
            }
        }
    }
}

// A range's end is told by comparing keys for the first steps of a walk and
// by the end's path after them: walks shorter and longer than that, ends
// that fall inside a run of equal keys or exclude the whole range, both
// ways, from the edge and resumed from a record, give exactly the records
// within both bounds.
TEST(TVRDBTreeRecordIndex, RangeEndsHoldOverShortAndLongWalks) {
    IndexFixture t;
    const int32_t n = 900;
    auto keyOf = [](int32_t i) { return i % 60 * 2; };  // 15 records per key
    for (int32_t i = 0; i < n; ++i) t.Insert(keyOf(i), "S" + std::to_string(i));
    TVRDIndex* index = t.Index("IK");
    struct Range {
        uint8_t startKind;
        int32_t startKey;
        uint8_t endKind;
        int32_t endKey;
        bool forward;
    };
    auto holds = [](uint8_t kind, int32_t k, int32_t key) {
        switch (kind) {
            case kCmpLess: return k < key;
            case kCmpLessOrEqual: return k <= key;
            case kCmpGreater: return k > key;
            default: return k >= key;
        }
    };
    const Range ranges[] = {
        {kCmpGreaterOrEqual, 10, kCmpLess, 12, true},         // 15 records: all by key
        {kCmpGreaterOrEqual, 10, kCmpLessOrEqual, 12, true},  // 30: past the key steps
        {kCmpGreater, 10, kCmpLess, 41, true},                // 225, the end between keys
        {kCmpGreaterOrEqual, 0, kCmpLessOrEqual, 118, true},  // every record
        {kCmpGreaterOrEqual, 10, kCmpLess, 10, true},         // nothing
        {kCmpGreater, 118, kCmpLess, 200, true},              // nothing, past the last key
        {kCmpLessOrEqual, 12, kCmpGreater, 10, false},        // 15 backward
        {kCmpLess, 40, kCmpGreaterOrEqual, 30, false},        // 90 backward
        {kCmpLessOrEqual, 118, kCmpGreater, -5, false},       // every record backward
        {kCmpLess, 10, kCmpGreater, 10, false},               // nothing
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << "start " << int{r.startKind} << " " << r.startKey << ", end "
                                        << int{r.endKind} << " " << r.endKey << (r.forward ? " forward" : " backward"));
        TVRDScanSearchCondition start;
        TVRDScanSearchCondition end;
        t.SetKey(start, r.startKey, r.startKind);
        t.SetKey(end, r.endKey, r.endKind);
        // Key order: by key, then by record id (record ids rise with i here).
        std::vector<int32_t> order(n);
        for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return keyOf(a) < keyOf(b); });
        if (!r.forward) std::reverse(order.begin(), order.end());
        std::vector<int32_t> expected;
        for (int32_t i : order)
            if (holds(r.startKind, keyOf(i), r.startKey) && holds(r.endKind, keyOf(i), r.endKey)) expected.push_back(i);
        auto walk = [&](const int32_t* from) {
            auto position = index->CreateSearchPosition();
            TVRDRecordId id;
            std::vector<uint8_t> buffer(static_cast<size_t>(t.c->RecordBufferSize));
            if (from != nullptr) {
                id.Number = *from;
                t.c->InitRecord(buffer.data(), false);
                TVRDVariant v(BaseType::Integer);
                v.SetAsInteger(keyOf(*from));
                t.c->SetFieldValue(v, 0, buffer.data(), true);
            }
            std::vector<int32_t> got;
            bool more = index->GetNextRecordInRange(t.Session(), from == nullptr, position.get(), id,
                                                    from != nullptr ? buffer.data() : nullptr, &end, &start,
                                                    r.forward);
            while (more) {
                got.push_back(id.Number);
                more = index->GetNextRecordInRange(t.Session(), false, position.get(), id, nullptr, &end, &start,
                                                   r.forward);
            }
            return got;
        };
        ASSERT_EQ(walk(nullptr), expected);
        for (size_t p : {size_t{0}, size_t{3}, size_t{20}}) {
            if (p >= expected.size()) continue;
            EXPECT_EQ(walk(&expected[p]), std::vector<int32_t>(expected.begin() + static_cast<long>(p) + 1,
                                                               expected.end()))
                << "resumed from record " << expected[p];
        }
    }
}

TEST(TVRDBTreeRecordIndex, CutKeysAreSettledByTheFullValues) {
    IndexFixture t;
    const std::string head = "SAME-FIRST-TWENTY-BYTES-";
    t.Insert(1, head + "B");
    t.Insert(2, head + "A");
    t.Insert(3, head + "C");
    t.Insert(4, "SHORT");
    TVRDIndex* unique = t.Index("US");
    t.c->BeginInsert();
    t.c->SetText(1, head + "B");
    EXPECT_FALSE(unique->IsKeyUnique(t.Session(), t.c->CurrentBuffer));
    t.c->SetText(1, head + "D");
    EXPECT_TRUE(unique->IsKeyUnique(t.Session(), t.c->CurrentBuffer));
    t.c->CancelRecord();
    std::vector<int64_t> ks;
    t.c->SetIndexName("US");
    t.c->GotoBegin();
    while (t.c->GetRecord(kNavNext) == kNavFound) ks.push_back(t.c->GetInt(0));
    EXPECT_EQ(ks, (std::vector<int64_t>{2, 1, 3, 4}));
}

// The insert that refuses a key its unique index already holds, where the
// held key is the first entry of the next leaf: the descent for a lower
// record id ends at the end of the leaf before, so only the look across the
// leaf edge finds it. Every answer agrees with the separate search.
TEST(TVRDBTreeRecordIndex, UniqueInsertSeesEqualKeysAcrossLeafEdges) {
    test::TableFixture f;
    std::unique_ptr<test::TestCursor> c = f.CreateTable("E", {{"K", DataType::Integer}});
    TVRDIndexDef def;
    def.SetName("UK");
    def.SetColumns({"K"}, {""}, {""});
    def.Unique = true;
    c->AddIndex(def);
    c->ReloadIndexDefs();
    TVRDBaseIndexManager* indexes = c->TableData->GetIndexManager();
    auto* index = static_cast<TVRDBTreeRecordIndex*>(
        indexes->GetIndex(static_cast<TVRDIndexDef*>(indexes->GetIndexDefs().FindIndexDef("UK"))->ObjectId));
    // Even keys 0, 2, 4, ... in record order: record n holds key 2n.
    const int32_t count = 3 * index->GetEntriesPerPage();
    for (int32_t n = 0; n < count; ++n) {
        c->BeginInsert();
        c->SetInt(0, 2 * n);
        c->PostRecord();
    }
    const int32_t session = c->Session->SessionId;
    // The first leaf edge: the last entry of one leaf and the first of the next.
    TVRDKeyPath path;
    ASSERT_TRUE(index->GetFirstPath(session, path));
    int32_t leaf = path.Leaf().PageNo;
    TVRDRecordId last;
    index->ReadRecordIdAt(session, path, last);
    TVRDRecordId first;
    for (;;) {
        ASSERT_TRUE(index->NextPath(session, path));
        index->ReadRecordIdAt(session, path, first);
        if (path.Leaf().PageNo != leaf) break;
        last = first;
    }
    ASSERT_EQ(first.Number, last.Number + 1);
    const int32_t lastKey = 2 * last.Number;
    const int32_t firstKey = 2 * first.Number;

    auto entries = [&] {
        int32_t n = 0;
        TVRDKeyPath p;
        for (bool more = index->GetFirstPath(session, p); more; more = index->NextPath(session, p)) ++n;
        return n;
    };
    struct Case {
        int32_t key;
        int32_t recordNumber;
        bool inserted;
    };
    const Case cases[] = {
        {firstKey, 0, false},                // the equal key is the next leaf's first entry
        {firstKey, count + 5, false},        // found in the leaf the descent ends in
        {lastKey, 0, false},                 // the leaf's last entry
        {lastKey, count + 5, false},
        {lastKey + 1, count + 6, true},      // between the two leaves: a new key
        {lastKey + 1, 1, false},             // now held, from below
        {-1, 2, true},                       // before the first leaf
        {-1, 3, false},
    };
    int32_t expected = count;
    for (const Case& k : cases) {
        c->BeginInsert();
        c->SetInt(0, k.key);
        EXPECT_EQ(index->IsKeyUnique(session, c->CurrentBuffer), k.inserted) << k.key;
        c->CurrentRecordId = TVRDRecordId{};
        c->CurrentRecordId.Number = k.recordNumber;
        EXPECT_EQ(index->InsertUniqueEntry(c.get()), k.inserted) << k.key << " " << k.recordNumber;
        c->CancelRecord();
        if (k.inserted) ++expected;
        EXPECT_EQ(entries(), expected) << k.key;
    }
}

// An index built over stored rows (its entries collected and sorted once)
// holds them in the order of one filled row by row, for keys of one column
// of every integer type, ascending and descending: nulls first (last when
// descending), equal values by record id, the types' extremes and signs in
// their numeric order. So do keys of several integer columns, each
// ascending or descending, and keys on a text of 20 characters (indexed
// whole at the truncated layout), alone, ignoring case, or before a number.
TEST(TVRDBTreeRecordIndex, AnIndexBuiltOverStoredRowsOrdersIntegerKeysAsOneFilledRowByRow) {
    struct Type {
        DataType type;
        int64_t low, high;
    };
    const Type types[] = {
        {DataType::ShortInt, INT8_MIN, INT8_MAX},   {DataType::SmallInt, INT16_MIN, INT16_MAX},
        {DataType::Integer, INT32_MIN, INT32_MAX},  {DataType::LargeInt, INT64_MIN, INT64_MAX},
        {DataType::Byte, 0, UINT8_MAX},             {DataType::Word, 0, UINT16_MAX},
        {DataType::Cardinal, 0, UINT32_MAX},
    };
    std::vector<test::FieldSpec> fields;
    for (const Type& t : types) fields.push_back({"F" + std::to_string(fields.size()), t.type});
    const auto text = static_cast<int32_t>(fields.size());
    fields.push_back({"S", DataType::String, 20});
    test::TableFixture f;
    std::unique_ptr<test::TestCursor> c = f.CreateTable("N", fields);
    auto addColumns = [&](const std::string& name, const TStringList& columns, const TStringList& orders,
                          const TStringList& cases) {
        TVRDIndexDef def;
        def.SetName(name);
        def.SetColumns(columns, orders, cases);
        c->AddIndex(def);
        c->ReloadIndexDefs();
    };
    auto add = [&](const std::string& name, const std::string& field, bool descending) {
        addColumns(name, {field}, {descending ? "DESC" : ""}, {""});
    };
    // Keys of several columns: integer ones of mixed types and orders, and
    // the text alone or before a number.
    struct Composite {
        TStringList columns, orders, cases;
    };
    const Composite composites[] = {
        {{"F2", "F0"}, {"", ""}, {"", ""}},
        {{"F2", "F0"}, {"", "DESC"}, {"", ""}},
        {{"F6", "F1"}, {"DESC", ""}, {"", ""}},
        {{"F5", "F6"}, {"", "DESC"}, {"", ""}},
        {{"F4", "F3", "F1"}, {"DESC", "", "DESC"}, {"", "", ""}},
        {{"F5", "F6", "F2", "F0"}, {"", "", "", ""}, {"", "", "", ""}},
        {{"S"}, {""}, {""}},
        {{"S"}, {"DESC"}, {"NO_CASE"}},
        {{"S", "F2"}, {"", "DESC"}, {"", ""}},
    };
    for (size_t i = 0; i < fields.size(); ++i) {
        if (static_cast<int32_t>(i) == text) continue;
        add("ROWA" + std::to_string(i), fields[i].Name, false);
        add("ROWD" + std::to_string(i), fields[i].Name, true);
    }
    for (size_t i = 0; i < std::size(composites); ++i)
        addColumns("ROWC" + std::to_string(i), composites[i].columns, composites[i].orders, composites[i].cases);
    std::mt19937_64 rng(11);
    const char* const words[] = {"apart", "APART", "Apart 7", "", "reserva-apartamento", "RESERVA-APARTAMENTO-"};
    for (int row = 0; row < 900; ++row) {
        c->BeginInsert();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (static_cast<int32_t>(i) == text) {
                // Few values, equal ones ignoring case, and 20 characters:
                // the whole width the key keeps.
                const uint64_t pick = rng() % 8;
                if (pick == 0)
                    c->SetNull(text);
                else
                    c->SetText(text, words[pick % std::size(words)]);
                continue;
            }
            const Type& t = types[i];
            const uint64_t pick = rng() % 10;
            const auto span = static_cast<uint64_t>(t.high) - static_cast<uint64_t>(t.low);
            if (pick == 0) {
                c->SetNull(static_cast<int32_t>(i));
            } else if (pick <= 2) {
                c->SetInt(static_cast<int32_t>(i), rng() % 2 == 0 ? t.low : t.high);
            } else if (pick <= 5) {
                c->SetInt(static_cast<int32_t>(i), t.low + static_cast<int64_t>(rng() % 5));  // many equal values
            } else {
                const uint64_t offset = span == UINT64_MAX ? rng() : rng() % (span + 1);
                c->SetInt(static_cast<int32_t>(i), static_cast<int64_t>(static_cast<uint64_t>(t.low) + offset));
            }
        }
        c->PostRecord();
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        if (static_cast<int32_t>(i) == text) continue;
        add("BULKA" + std::to_string(i), fields[i].Name, false);
        add("BULKD" + std::to_string(i), fields[i].Name, true);
    }
    for (size_t i = 0; i < std::size(composites); ++i)
        addColumns("BULKC" + std::to_string(i), composites[i].columns, composites[i].orders, composites[i].cases);
    TVRDBaseIndexManager* indexes = c->TableData->GetIndexManager();
    const int32_t session = c->Session->SessionId;
    for (size_t i = 0; i < std::size(composites); ++i) {
        SCOPED_TRACE("composite " + std::to_string(i));
        const std::vector<int64_t> byRow = RecordsInOrder(indexes, session, "ROWC" + std::to_string(i));
        ASSERT_EQ(byRow.size(), 900u);
        EXPECT_EQ(RecordsInOrder(indexes, session, "BULKC" + std::to_string(i)), byRow);
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        if (static_cast<int32_t>(i) == text) continue;
        SCOPED_TRACE(fields[i].Name);
        for (const char* order : {"A", "D"}) {
            const std::vector<int64_t> byRow =
                RecordsInOrder(indexes, session, std::string("ROW") + order + std::to_string(i));
            ASSERT_EQ(byRow.size(), 900u);
            EXPECT_EQ(RecordsInOrder(indexes, session, std::string("BULK") + order + std::to_string(i)), byRow)
                << order;
        }
    }
}

// An index of one text built over stored rows (its entries sorted once)
// holds them in the order of one filled row by row, ascending or
// descending, with or without case: the texts mix letters in both cases
// and with accents, characters the comparison passes over (hyphen,
// apostrophe, soft hyphen), ones that expand (æ, œ, ß) beside what they
// expand to, digits and spaces, texts that begin others, empty texts and
// nulls, so that many pairs agree on their letters and only the full
// comparison (or the record id) orders them. So do texts that all begin
// with the same words, as names made by a program do.
TEST(TVRDBTreeRecordIndex, AnIndexBuiltOverStoredRowsOrdersTextKeysAsOneFilledRowByRow) {
    struct Order {
        const char* suffix;
        const char* order;
        const char* cases;
    };
    const Order orders[] = {{"A", "", ""}, {"D", "DESC", ""}, {"AN", "", "NO_CASE"}, {"DN", "DESC", "NO_CASE"}};
    // Pieces in Windows-1252: é É á Á, æ œ ß and what they expand to, the
    // soft hyphen.
    const char* const pieces[] = {"a", "A", "b", "B", "e", "E", "\xE9", "\xC9", "\xE1", "\xC1", "ae", "\xE6",
                                  "oe", "\x9C", "ss", "\xDF", "-", "'", "\xAD", " ", "1", "2", "z", "Z"};
    // "Hóspede-" before every text, or nothing.
    for (const std::string prefix : {"", "H\xF3spede-"}) {
        SCOPED_TRACE("prefix " + prefix);
        test::TableFixture f;
        std::unique_ptr<test::TestCursor> c = f.CreateTable("A", {{"S", DataType::String, 20}});
        auto add = [&](const std::string& name, const Order& o) {
            TVRDIndexDef def;
            def.SetName(name);
            def.SetColumns({"S"}, {o.order}, {o.cases});
            c->AddIndex(def);
            c->ReloadIndexDefs();
        };
        for (const Order& o : orders) add(std::string("ROW") + o.suffix, o);
        std::mt19937_64 rng(29);
        std::vector<std::string> made;
        constexpr int kRows = 1500;
        for (int row = 0; row < kRows; ++row) {
            c->BeginInsert();
            const uint64_t pick = rng() % 16;
            if (pick == 0) {
                c->SetNull(0);
            } else if (pick <= 3 && !made.empty()) {
                // A text made before, or its start (the prefix kept).
                std::string again = made[rng() % made.size()];
                again.resize(prefix.size() + rng() % (again.size() - prefix.size() + 1));
                c->SetText(0, again);
            } else {
                std::string text = prefix;
                const uint64_t length = rng() % 9;
                for (uint64_t i = 0; i < length; ++i) text += pieces[rng() % std::size(pieces)];
                text.resize(std::min<size_t>(text.size(), 20));
                made.push_back(text);
                c->SetText(0, text);
            }
            c->PostRecord();
        }
        for (const Order& o : orders) add(std::string("BULK") + o.suffix, o);
        TVRDBaseIndexManager* indexes = c->TableData->GetIndexManager();
        const int32_t session = c->Session->SessionId;
        for (const Order& o : orders) {
            SCOPED_TRACE(o.suffix);
            const std::vector<int64_t> byRow = RecordsInOrder(indexes, session, std::string("ROW") + o.suffix);
            ASSERT_EQ(byRow.size(), static_cast<size_t>(kRows));
            EXPECT_EQ(RecordsInOrder(indexes, session, std::string("BULK") + o.suffix), byRow);
        }
    }
}

// Range walks on an index of (S, K) whose conditions name S alone, S being
// cut at 20 bytes and many values agreeing on all of them: the walks with
// `<` and `>` bounds give the model's records, and a walk resumed from any
// record (in the range, before it or past it) goes on with the records that
// follow it in the tree's order of (S, K, record id).
TEST(TVRDBTreeRecordIndex, RangeWalkResumedFromARecordGoesOnInKeyOrder) {
    test::TableFixture f;
    std::unique_ptr<test::TestCursor> c =
        f.CreateTable("W", {{"K", DataType::Integer}, {"S", DataType::String, 40}});
    TVRDIndexDef def;
    def.SetName("SK");
    def.SetColumns({"S", "K"}, {"", ""}, {"", ""});
    c->AddIndex(def);
    c->ReloadIndexDefs();
    TVRDBaseIndexManager* indexes = c->TableData->GetIndexManager();
    TVRDIndex* index =
        indexes->GetIndex(static_cast<TVRDIndexDef*>(indexes->GetIndexDefs().FindIndexDef("SK"))->ObjectId);
    const int32_t session = c->Session->SessionId;

    struct Row {
        std::string s;
        int32_t k;
        TVRDRecordId id;
        std::vector<uint8_t> buffer;
    };
    // Two heads of exactly the cut, tails past it, and a value that ends
    // before it; K repeats in each value, so (S, K) differs from (S, id).
    const std::vector<std::string> values = {"RESERVA",
                                             "RESERVA-APARTAMENTO-",
                                             "RESERVA-APARTAMENTO-A",
                                             "RESERVA-APARTAMENTO-B",
                                             "RESERVA-APARTAMENTO-BA",
                                             "RESERVA-APARTAMENTO-C",
                                             "RESERVA-APARTAMENTO_",
                                             "RESERVA-APARTAMENTO_B"};
    std::mt19937 random(15);
    std::vector<Row> rows;
    for (int32_t i = 0; i < 900; ++i) {
        Row row{values[random() % values.size()], static_cast<int32_t>(random() % 40), {}, {}};
        c->BeginInsert();
        c->SetInt(0, row.k);
        c->SetText(1, row.s);
        c->PostRecord();
        row.id = c->CurrentRecordId;
        row.buffer.assign(c->CurrentBuffer, c->CurrentBuffer + c->RecordBufferSize);
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const int r = rtl::CompareStringAnsi(a.s, b.s, false);
        if (r != 0) return r < 0;
        if (a.k != b.k) return a.k < b.k;
        return CompareRecordIdValues(a.id, b.id) < 0;
    });

    struct Bound {
        uint8_t kind;
        std::string s;
    };
    auto holds = [](const Bound& b, const std::string& s) {
        const int r = rtl::CompareStringAnsi(s, b.s, false);
        switch (b.kind) {
            case kCmpLess: return r < 0;
            case kCmpGreater: return r > 0;
            case kCmpLessOrEqual: return r <= 0;
            default: return r >= 0;
        }
    };
    auto makeCondition = [&](TVRDScanSearchCondition& condition, const Bound& b) {
        condition.AllocKeyBuffer(c->RecordBufferSize);
        c->InitRecord(condition.KeyBuffer, false);
        TVRDVariant v(BaseType::String);
        v.SetAsString(b.s);
        c->SetFieldValue(v, 1, condition.KeyBuffer, true);
        condition.ComparisonKind = b.kind;
        condition.KeyFieldCount = 1;
    };
    struct Walk {
        Bound start;
        std::optional<Bound> end;
        bool forward;
    };
    const Walk walks[] = {
        {{kCmpGreater, "RESERVA-APARTAMENTO-A"}, std::nullopt, true},
        {{kCmpLess, "RESERVA-APARTAMENTO-BA"}, std::nullopt, false},
        {{kCmpGreater, "RESERVA-APARTAMENTO-"}, Bound{kCmpLess, "RESERVA-APARTAMENTO-C"}, true},
        {{kCmpLess, "RESERVA-APARTAMENTO_"}, Bound{kCmpGreater, "RESERVA-APARTAMENTO-A"}, false},
        {{kCmpGreaterOrEqual, "RESERVA-APARTAMENTO-B"}, Bound{kCmpLess, "RESERVA-APARTAMENTO_"}, true},
        {{kCmpLessOrEqual, "RESERVA-APARTAMENTO-B"}, Bound{kCmpGreater, "RESERVA"}, false},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(testing::Message() << "start " << int{w.start.kind} << " '" << w.start.s << "', "
                                        << (w.forward ? "forward" : "backward"));
        TVRDScanSearchCondition start;
        TVRDScanSearchCondition end;
        makeCondition(start, w.start);
        if (w.end) makeCondition(end, *w.end);
        const TVRDScanSearchCondition* endCondition = w.end ? &end : nullptr;
        // Every row in walk order, and the numbers of those in the range.
        std::vector<const Row*> order;
        for (const Row& row : rows) order.push_back(&row);
        if (!w.forward) std::reverse(order.begin(), order.end());
        auto inRange = [&](const Row* row) { return holds(w.start, row->s) && (!w.end || holds(*w.end, row->s)); };
        auto walkFrom = [&](const Row* from, size_t limit) {
            auto position = index->CreateSearchPosition();
            std::vector<int32_t> got;
            TVRDRecordId id = from != nullptr ? from->id : TVRDRecordId{};
            const uint8_t* buffer = from != nullptr ? from->buffer.data() : nullptr;
            bool more = index->GetNextRecordInRange(session, from == nullptr, position.get(), id, buffer, endCondition,
                                                    &start, w.forward);
            while (more && got.size() < limit) {
                got.push_back(id.Number);
                more = index->GetNextRecordInRange(session, false, position.get(), id, nullptr, endCondition, &start,
                                                   w.forward);
            }
            return got;
        };
        std::vector<int32_t> expected;
        for (const Row* row : order) {
            if (inRange(row)) expected.push_back(row->id.Number);
        }
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(walkFrom(nullptr, rows.size()), expected);
        for (size_t p = 0; p < order.size(); p += 5) {
            std::vector<int32_t> following;
            for (size_t q = p + 1; q < order.size() && following.size() < 4; ++q) {
                if (inRange(order[q])) following.push_back(order[q]->id.Number);
            }
            ASSERT_EQ(walkFrom(order[p], 4), following) << "resumed from record " << order[p]->id.Number;
        }
    }
}

TEST(TVRDBTreeRecordIndex, KeyPathComparisonChecksItsArguments) {
    IndexFixture t;
    TVRDIndex* index = t.Index("IK");
    TVRDKeyPath a;
    TVRDKeyPath b;
    a.Push(5, 1, 3);
    EXPECT_EQ(ErrorOf([&] { index->CompareKeyPaths(nullptr, &b); }), "Nil pointer occured - Native error: 10384");
    EXPECT_EQ(ErrorOf([&] { index->CompareKeyPaths(&a, nullptr); }), "Nil pointer occured - Native error: 10385");
    EXPECT_EQ(ErrorOf([&] { index->CompareKeyPaths(&a, &b); }), "Invalid index key path - Native error: 20051");
    b.Push(6, 1, 3);
    EXPECT_EQ(ErrorOf([&] { index->CompareKeyPaths(&a, &b); }), "Invalid index key path - Native error: 20052");
    b.Clear();
    b.Push(5, 2, 3);
    EXPECT_EQ(index->CompareKeyPaths(&a, &b), -1);
    EXPECT_EQ(index->CompareKeyPaths(&b, &a), 1);
    EXPECT_EQ(index->CompareKeyPaths(&a, &a), 0);
}

}  // namespace
}  // namespace vrd
