/*
 * Checks a store of fixed-size records that are addressed by slot number. Small helpers build a
 * record, insert it and run one navigation request, so that each case can speak in plain slots and
 * values. The single cases pin the edges: free slots, an empty table, positions outside the slots
 * and the two numbering schemes, slot and record number. The last case plays thousands of random
 * operations against an ordered map and compares the two as it goes.
 */
#include "engine/storage/memory/memory_record_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::NativeErrorOf;

constexpr int32_t kRecordSize = 12;

// The value sits in the first four bytes in native byte order, which is how Navigate copies it
// back. The last byte is value * 7 cut to eight bits: 50 gives 350, stored as 94. The bytes
// between stay zero.
std::vector<uint8_t> Record(int32_t value) {
    std::vector<uint8_t> r(kRecordSize, 0);
    std::memcpy(r.data(), &value, 4);
    r[kRecordSize - 1] = static_cast<uint8_t>(value * 7);
    return r;
}

TVRDRecordId Id(int32_t slot) { return TVRDRecordId{slot, 0}; }

// The id starts as {-1, 9}, values that a successful insert does not report, so the checks show
// that the manager filled in both parts.
int32_t Insert(TVRDMemoryRecordManager& rm, int32_t value) {
    TVRDRecordId id{-1, 9};
    EXPECT_TRUE(rm.InsertRecord(0, Record(value).data(), id));
    EXPECT_EQ(id.SubNumber, 0);
    return id.Number;
}

// A copy of the request after the call. The value is -1 unless a record was found; the tests store
// no negative values, so -1 cannot be mistaken for one.
struct Nav {
    uint8_t result;
    int32_t id;
    int32_t value;
    bool beforeFirst;
    bool afterLast;
};

// Position and edge flags go in through the request and come back through it. The buffer is
// decoded only after kNavFound; in other cases it may still hold the 0xEE filler.
Nav Navigate(TVRDMemoryRecordManager& rm, uint8_t kind, int32_t from, bool beforeFirst = false,
             bool afterLast = false) {
    std::vector<uint8_t> buffer(kRecordSize, 0xEE);
    TVRDNavigationRequest request;
    request.Kind = kind;
    request.RecordId = Id(from);
    request.Buffer = buffer.data();
    request.BeforeFirst = beforeFirst;
    request.AfterLast = afterLast;
    rm.GetRecord(0, request);
    int32_t value = -1;
    if (request.Result == kNavFound) std::memcpy(&value, buffer.data(), 4);
    return {request.Result, request.RecordId.Number, value, request.BeforeFirst, request.AfterLast};
}

TEST(MemoryRecordManager, RecordSizeZeroIsRefusedOutsideDesignTime) {
    EXPECT_EQ(NativeErrorOf([] { TVRDMemoryRecordManager rm(0, 1000); }), 10011);
    // The third argument lets a size of zero through the constructor, but such a manager still
    // refuses inserts and stays empty.
    TVRDMemoryRecordManager designed(0, 1000, true);
    TVRDRecordId id;
    uint8_t byte = 0;
    EXPECT_FALSE(designed.InsertRecord(0, &byte, id));
    EXPECT_EQ(designed.GetRecordCount(), 0);
}

TEST(MemoryRecordManager, DeletedSlotIsSkippedAndNotReused) {
    TVRDMemoryRecordManager rm(kRecordSize, 1000);
    EXPECT_EQ(Insert(rm, 10), 0);
    EXPECT_EQ(Insert(rm, 11), 1);
    EXPECT_EQ(Insert(rm, 12), 2);
    ASSERT_TRUE(rm.DeleteRecord(0, Id(1)));
    // The new record goes one past the highest slot, 3, and does not fill the hole at 1.
    EXPECT_EQ(Insert(rm, 13), 3);
    Nav next = Navigate(rm, kNavNext, 0);
    EXPECT_EQ(next.result, kNavFound);
    EXPECT_EQ(next.id, 2);
    EXPECT_EQ(next.value, 12);
    Nav prior = Navigate(rm, kNavPrior, 2);
    EXPECT_EQ(prior.id, 0);
    // Asking for the current record does not move on from a free slot, unlike next and prior.
    EXPECT_EQ(Navigate(rm, kNavCurrent, 1).result, kNavNoRecord);
    EXPECT_FALSE(rm.DeleteRecord(0, Id(1))) << "already free";
    EXPECT_EQ(rm.GetRecordCount(), 3);
}

TEST(MemoryRecordManager, NumberingStartsAgainAtSlotZeroOnceEmpty) {
    TVRDMemoryRecordManager rm(kRecordSize, 4);
    // Capacity grows four slots at a time, so six records need two steps and leave it at 8.
    for (int32_t i = 0; i < 6; ++i) Insert(rm, i);
    for (int32_t i = 0; i < 6; ++i) ASSERT_TRUE(rm.DeleteRecord(0, Id(i)));
    EXPECT_EQ(rm.GetLowestId(), 0);
    EXPECT_EQ(rm.GetHighestId(), 0);
    EXPECT_EQ(rm.GetCapacity(), 8) << "capacity and blocks are kept";
    EXPECT_EQ(Insert(rm, 99), 0);
    // With the flag set the move starts ahead of slot 0 and finds it; without the flag it starts
    // on slot 0 and runs off the end.
    EXPECT_EQ(Navigate(rm, kNavNext, 0, true).value, 99);
    EXPECT_EQ(Navigate(rm, kNavNext, 0).result, kNavAfterLast);
    EXPECT_EQ(rm.RecordIdToRecNo(0), 1);
    // Slot 5 is free but lies below the capacity of 8, so it yields the count of records up to it,
    // which is 1.
    EXPECT_EQ(rm.RecordIdToRecNo(5), 1);
    EXPECT_EQ(rm.RecNoToRecordId(0), 0);
}

TEST(MemoryRecordManager, NumbersAfterADeletion) {
    TVRDMemoryRecordManager rm(kRecordSize, 1000);
    for (int32_t i = 0; i < 10; ++i) Insert(rm, i);
    EXPECT_EQ(rm.RecordIdToRecNo(7), 8) << "no deletions: slot + 1";
    ASSERT_TRUE(rm.DeleteRecord(0, Id(8)));
    // The two directions differ by one: this call takes a number counted from 0, while
    // RecordIdToRecNo returns one counted from 1. With slot 8 gone, slot 9 holds the ninth record,
    // hence 8 going in and 9 coming out below.
    EXPECT_EQ(rm.RecNoToRecordId(8), 9);
    EXPECT_EQ(rm.RecordIdToRecNo(9), 9);
    EXPECT_EQ(rm.RecordIdToRecNo(8), 8) << "a free slot gives the number of the record before it";
    EXPECT_EQ(rm.RecNoToRecordId(9), -1);
    EXPECT_EQ(rm.RecNoToRecordId(-1), -1);
    EXPECT_EQ(rm.RecordIdToRecNo(1000), -1) << "beyond the capacity";
    // Slot 999 is the last one within the capacity. It lies above the highest record, so it yields
    // the full count.
    EXPECT_EQ(rm.RecordIdToRecNo(999), 9);
}

TEST(MemoryRecordManager, LowestAndHighestFollowDeletes) {
    TVRDMemoryRecordManager rm(kRecordSize, 1000);
    for (int32_t i = 0; i < 5; ++i) Insert(rm, i);
    // Slot 1 goes before slot 0, so the lowest id has to step over a slot that is already free to
    // reach 2. Deleting 3 and then 4 asks the same of the highest id, downwards.
    ASSERT_TRUE(rm.DeleteRecord(0, Id(1)));
    ASSERT_TRUE(rm.DeleteRecord(0, Id(0)));
    EXPECT_EQ(rm.GetLowestId(), 2);
    ASSERT_TRUE(rm.DeleteRecord(0, Id(3)));
    ASSERT_TRUE(rm.DeleteRecord(0, Id(4)));
    EXPECT_EQ(rm.GetHighestId(), 2);
    EXPECT_FALSE(rm.DeleteRecord(0, Id(4))) << "outside lowest..highest";
    EXPECT_EQ(Insert(rm, 50), 3) << "the top slot is used again";
    // Removing the last two records brings both bounds back to 0 instead of leaving them where the
    // last record was.
    ASSERT_TRUE(rm.DeleteRecord(0, Id(2)));
    ASSERT_TRUE(rm.DeleteRecord(0, Id(3)));
    EXPECT_EQ(rm.GetLowestId(), 0);
    EXPECT_EQ(rm.GetHighestId(), 0);
    EXPECT_EQ(rm.GetRecordCount(), 0);
}

TEST(MemoryRecordManager, ApproximateRecordNumbers) {
    TVRDMemoryRecordManager rm(kRecordSize, 1000);
    EXPECT_EQ(rm.GetApproximateRecNo(0, Id(0)), -1) << "empty";
    Insert(rm, 0);
    EXPECT_EQ(rm.GetApproximateRecNo(0, Id(0)), 1);
    for (int32_t i = 1; i < 10; ++i) Insert(rm, i);
    // The figures are 9 * 9 / 10 = 8.1 and 5 * 9 / 10 = 4.5. The tie goes to the even 4, so slot 5
    // gives 5 and not 6.
    EXPECT_EQ(rm.GetApproximateRecNo(0, Id(9)), 9) << "Round(8.1) + 1";
    EXPECT_EQ(rm.GetApproximateRecNo(0, Id(5)), 5) << "Round(4.5) + 1, ties to even";
    EXPECT_EQ(rm.GetApproximateRecNo(0, Id(10)), -1);
    EXPECT_EQ(rm.GetApproximateRecNo(0, Id(-1)), -1);
}

TEST(MemoryRecordManager, NavigationFlagsAndEmptyTable) {
    TVRDMemoryRecordManager rm(kRecordSize, 1000);
    // The empty table wins over kind and flag: even a move to the prior record reports the end,
    // not the beginning.
    for (uint8_t kind : {kNavCurrent, kNavNext, kNavPrior})
        EXPECT_EQ(Navigate(rm, kind, 0, true).result, kNavAfterLast) << "empty table, kind " << int(kind);
    Insert(rm, 5);
    Insert(rm, 6);
    // A flag overrides the position passed in, which is slot 0 throughout. Kind 7 is none of the
    // three used elsewhere here and must find nothing.
    struct Case {
        uint8_t kind;
        bool beforeFirst, afterLast;
        uint8_t result;
        int32_t value;
    } cases[] = {
        {kNavPrior, true, false, kNavBeforeFirst, -1}, {kNavNext, true, false, kNavFound, 5},
        {kNavNext, false, true, kNavAfterLast, -1},    {kNavPrior, false, true, kNavFound, 6},
        {kNavCurrent, true, false, kNavNoRecord, -1},  {kNavCurrent, false, true, kNavNoRecord, -1},
        {7, false, false, kNavNoRecord, -1},
    };
    for (const Case& c : cases) {
        Nav nav = Navigate(rm, c.kind, 0, c.beforeFirst, c.afterLast);
        EXPECT_EQ(nav.result, c.result) << int(c.kind) << c.beforeFirst << c.afterLast;
        EXPECT_EQ(nav.value, c.value);
        // A hit clears both flags, so a further move with the same request would start from the
        // record and not from the edge.
        if (c.result == kNavFound) {
            EXPECT_FALSE(nav.beforeFirst || nav.afterLast);
        }
    }
    EXPECT_EQ(Navigate(rm, kNavNext, 1).result, kNavAfterLast);
    EXPECT_EQ(Navigate(rm, kNavPrior, 0).result, kNavBeforeFirst);
    // Far outside the slots: no read beyond the blocks.
    EXPECT_EQ(Navigate(rm, kNavNext, -50).id, 0);
    // A position above the slots is pulled back to the highest record, just as -50 led to the
    // lowest.
    EXPECT_EQ(Navigate(rm, kNavPrior, 1 << 30).id, 1);
    EXPECT_EQ(Navigate(rm, kNavCurrent, 1 << 30).result, kNavNoRecord);
}

TEST(MemoryRecordManager, FoundRecordNeedsATargetBuffer) {
    TVRDMemoryRecordManager rm(kRecordSize, 1000);
    Insert(rm, 1);
    TVRDNavigationRequest request;
    // No buffer is set. The record is found, but there is nowhere to copy it, so the call raises
    // an error.
    request.Kind = kNavCurrent;
    EXPECT_EQ(NativeErrorOf([&] { rm.GetRecord(0, request); }), 10019);
}

TEST(MemoryRecordManager, UpdateOverwritesOnlyStoredRecords) {
    TVRDMemoryRecordManager rm(kRecordSize, 1000);
    Insert(rm, 1);
    Insert(rm, 2);
    Insert(rm, 3);
    ASSERT_TRUE(rm.DeleteRecord(0, Id(1)));
    // Read after the delete, so that only the updates count: one succeeds and two are refused,
    // which must add exactly one.
    int32_t counter = rm.GetChangeCounter();
    EXPECT_TRUE(rm.UpdateRecord(0, Record(20).data(), Id(2)));
    EXPECT_EQ(Navigate(rm, kNavCurrent, 2).value, 20);
    EXPECT_FALSE(rm.UpdateRecord(0, Record(9).data(), Id(1))) << "a free slot holds no record";
    EXPECT_FALSE(rm.UpdateRecord(0, Record(9).data(), Id(3)));
    EXPECT_EQ(rm.GetChangeCounter(), counter + 1);
    EXPECT_EQ(CompareRecordIdValues(Id(1), Id(2)), rm.CompareRecordIds(Id(1), Id(2)));
    EXPECT_EQ(rm.CompareRecordIds(Id(4), Id(4)), 0);
    EXPECT_EQ(rm.CompareRecordIds(Id(5), Id(4)), 1);
}

TEST(MemoryRecordManager, EmptyTableRaisesTheChangeCounter) {
    TVRDMemoryRecordManager rm(kRecordSize, 1000);
    Insert(rm, 1);
    ASSERT_TRUE(rm.DeleteRecord(0, Id(0)));
    Insert(rm, 2);
    int32_t counter = rm.GetChangeCounter();
    // Unlike deleting the last record, emptying also gives up the capacity.
    rm.EmptyTable(0);
    EXPECT_GT(rm.GetChangeCounter(), counter);
    EXPECT_EQ(rm.GetRecordCount(), 0);
    EXPECT_EQ(rm.GetCapacity(), 0);
    // The flag was cleared by the delete above. Numbering must still be right with it cleared,
    // which the last check confirms.
    EXPECT_FALSE(rm.HasNoDeletions()) << "emptying keeps the flag";
    EXPECT_EQ(Insert(rm, 3), 0);
    EXPECT_EQ(rm.RecordIdToRecNo(0), 1);
}

// Record numbers and ids against a plain ordered set of occupied slots,
// through deletes anywhere, reuse of the top slot and emptying.
TEST(MemoryRecordManager, NumberingAgreesWithAModel) {
    // The fixed seed makes a failing run repeat step for step.
    std::mt19937 random(20240611);
    TVRDMemoryRecordManager rm(kRecordSize, 37);
    // The map keeps its keys sorted, so its two ends are the lowest and highest slots.
    std::map<int32_t, int32_t> model;  // slot -> value
    int32_t capacity = 0;
    int32_t nextValue = 0;
    auto check = [&] {
        ASSERT_EQ(rm.GetRecordCount(), static_cast<int64_t>(model.size()));
        ASSERT_EQ(rm.GetCapacity(), capacity);
        int64_t number = 0;
        // A free slot takes the running count: with slots 0 and 2 occupied the numbers are 1, 1,
        // 2. Three slots past the capacity are tried as well and must give -1.
        for (int32_t slot = 0; slot < capacity + 3; ++slot) {
            if (model.count(slot) != 0) ++number;
            ASSERT_EQ(rm.RecordIdToRecNo(slot), slot < capacity ? number : -1) << "slot " << slot;
        }
        int64_t r = 0;
        for (const auto& [slot, value] : model) {
            ASSERT_EQ(rm.RecNoToRecordId(r++), slot);
            ASSERT_EQ(Navigate(rm, kNavCurrent, slot).value, value);
        }
        ASSERT_EQ(rm.RecNoToRecordId(r), -1);
        // The bounds are compared only when there are records, since an empty map has no first or
        // last entry to read.
        if (!model.empty()) {
            ASSERT_EQ(rm.GetLowestId(), model.begin()->first);
            ASSERT_EQ(rm.GetHighestId(), model.rbegin()->first);
        }
    };
    for (int32_t step = 0; step < 3000; ++step) {
        uint32_t op = random() % 100;
        // Also taken when the model is empty, so that the delete and update branches below have a
        // record to pick.
        if (op < 55 || model.empty()) {
            // An insert goes one past the top, or to slot 0 when empty. Capacity follows in steps
            // of 37: slot 37 raises it from 37 to 74.
            int32_t expected = model.empty() ? 0 : model.rbegin()->first + 1;
            while (expected >= capacity) capacity += 37;
            ASSERT_EQ(Insert(rm, nextValue), expected);
            model[expected] = nextValue++;
        } else if (op < 75) {
            auto it = model.begin();
            std::advance(it, random() % model.size());
            ASSERT_TRUE(rm.DeleteRecord(0, Id(it->first)));
            model.erase(it);
        } else if (op < 90) {
            // The top record goes, and the next insert takes its slot again.
            ASSERT_TRUE(rm.DeleteRecord(0, Id(model.rbegin()->first)));
            model.erase(std::prev(model.end()));
        } else if (op < 99) {
            auto it = model.begin();
            std::advance(it, random() % model.size());
            ASSERT_TRUE(rm.UpdateRecord(0, Record(nextValue).data(), Id(it->first)));
            it->second = nextValue++;
        } else {
            // Only this branch resets the expected capacity; deletes leave it alone, even when the
            // last record goes.
            rm.EmptyTable(0);
            model.clear();
            capacity = 0;
        }
        if (step % 50 == 0) check();
    }
    check();
    // Walking forward and back visits exactly the model's slots.
    std::vector<int32_t> forward, backward;
    for (Nav nav = Navigate(rm, kNavNext, 0, true); nav.result == kNavFound; nav = Navigate(rm, kNavNext, nav.id))
        forward.push_back(nav.id);
    // Ids are put in at the front, so the backward walk can be compared with the same ascending
    // list.
    for (Nav nav = Navigate(rm, kNavPrior, 0, false, true); nav.result == kNavFound;
         nav = Navigate(rm, kNavPrior, nav.id))
        backward.insert(backward.begin(), nav.id);
    std::vector<int32_t> slots;
    for (const auto& entry : model) slots.push_back(entry.first);
    EXPECT_EQ(forward, slots);
    EXPECT_EQ(backward, slots);
}

}  // namespace
}  // namespace vrd
