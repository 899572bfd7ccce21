/*
 * Tests a sparse set of bit positions and a record bitmap that addresses records by record id or
 * by key path. Most tests apply the same random changes to the code under test and to a std::set,
 * then demand equal counts, ranks, selections and neighbours. Many positions lie above 2^31, so
 * arithmetic cut to 32 bits would show. The two ways of addressing a bitmap do not mix: the path
 * tests mark it as index ordered first, and including a record id in such a bitmap empties it.
 */
#include "engine/core/table/record_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>

#include "engine/core/base/exception.h"
#include "tests/support/engine_error.h"
#include "engine/core/pages/key_path.h"
#include "tests/support/stub_table.h"

namespace vrd {
namespace {

using test::NativeErrorOf;

// The model: a sorted set of positions and a size.
struct Model {
    std::set<int64_t> bits;
    int64_t size = 0;
    // The position itself is counted: with bits 2 and 5 set, CountUpTo(5) is 2 and CountUpTo(4) is
    // 1.
    int64_t CountUpTo(int64_t p) const { return std::distance(bits.begin(), bits.upper_bound(p)); }
};

// A failing ASSERT leaves only this helper, and the calling test goes on with its next change. The
// probes draw from the caller's generator, so a change in their number alters the random
// operations that follow.
void ExpectAgrees(const TVRDSparseBits& bits, const Model& model, std::mt19937_64& rng, int64_t base, int64_t span) {
    ASSERT_EQ(bits.Count(), static_cast<int64_t>(model.bits.size()));
    ASSERT_EQ(bits.Size(), model.size);
    int64_t rank = 0;
    for (int64_t p : model.bits) {
        ASSERT_TRUE(bits.Get(p));
        // Selection counts from 0 and CountUpTo from 1. For the first set bit FindNthSetBit gets
        // 0, and the next line raises rank to 1 before comparing.
        ASSERT_EQ(bits.FindNthSetBit(rank), p);
        ASSERT_EQ(bits.CountUpTo(p), ++rank);
    }
    for (int i = 0; i < 200; ++i) {
        const int64_t p = base + static_cast<int64_t>(rng() % static_cast<uint64_t>(span));
        // After a cut, part of the probed range lies beyond the size, where Get raises an error
        // instead of answering false.
        if (p >= model.size) continue;
        ASSERT_EQ(bits.Get(p), model.bits.count(p) == 1) << p;
        ASSERT_EQ(bits.CountUpTo(p), model.CountUpTo(p)) << p;
        int64_t found = -1;
        auto next = model.bits.upper_bound(p);
        // The search goes strictly beyond p, so a set bit at p itself is not the answer. This
        // matches upper_bound in the model.
        ASSERT_EQ(bits.FindNextSetBit(false, true, p, found), next != model.bits.end()) << p;
        if (next != model.bits.end()) {
            ASSERT_EQ(found, *next);
        }
        // lower_bound finds the first bit not below p, so the one before it is strictly smaller
        // than p. If it is the first element, there is no prior bit.
        auto prior = model.bits.lower_bound(p);
        const bool hasPrior = prior != model.bits.begin();
        ASSERT_EQ(bits.FindNextSetBit(false, false, p, found), hasPrior) << p;
        if (hasPrior) {
            ASSERT_EQ(found, *std::prev(prior));
        }
    }
    // A walk from the edge, each step from the bit found last, as a
    // bitmap's reader steps.
    int64_t at = -1;
    for (int64_t p : model.bits) {
        // The same variable is both start and result, so the search must be done with the start
        // before it stores what it found.
        ASSERT_TRUE(bits.FindNextSetBit(at == -1, true, at, at));
        ASSERT_EQ(at, p);
    }
    if (at != -1) {
        ASSERT_FALSE(bits.FindNextSetBit(false, true, at, at));
    }
    int64_t edge = -1;
    ASSERT_EQ(bits.FindNextSetBit(true, true, 0, edge), !model.bits.empty());
    if (!model.bits.empty()) {
            ASSERT_EQ(edge, *model.bits.begin());
        }
    // When searching from the edge the given position does not matter: going backward with 0 must
    // still find the last bit.
    ASSERT_EQ(bits.FindNextSetBit(true, false, 0, edge), !model.bits.empty());
    if (!model.bits.empty()) {
            ASSERT_EQ(edge, *model.bits.rbegin());
        }
}

TEST(SparseBits, AgreesWithASetModelAtLowAndHighPositions) {
    // A few bits are kept as a list and many in chunks: the smaller rows
    // stay in the list, or outgrow it within a round (a wide range, one
    // chunk's span), and every odd round clears all bits one by one and
    // fills the set again from empty.
    struct Range {
        // Positions are drawn from base up to base + span - 1. The range that starts at 2^31 -
        // 5000 with a span of 10000 has half its positions on each side of 2^31.
        int64_t base;
        int64_t span;
        int ops;
    } ranges[] = {{0, 20000, 3000},        {(int64_t{1} << 31) - 5000, 10000, 3000}, {int64_t{1} << 40, 1 << 20, 3000},
                  {0, 200000, 60},         {int64_t{1} << 40, 1 << 20, 190},          {0, 3000, 300},
                  {(int64_t{1} << 31) - 100, 200, 150}};
    std::mt19937_64 rng(7);
    for (const Range& r : ranges) {
        TVRDSparseBits bits;
        Model model;
        for (int round = 0; round < 4; ++round) {
            // This undoes the cut of the previous round. Bits below the cut stay set, so even
            // rounds hand their contents on to the next.
            bits.SetSize(r.base + r.span);
            model.size = r.base + r.span;
            for (int i = 0; i < r.ops; ++i) {
                const int64_t p = r.base + static_cast<int64_t>(rng() % static_cast<uint64_t>(r.span));
                // Two of three operations set a bit, so the set grows while clearing still happens
                // often.
                const bool value = rng() % 3 != 0;
                bits.Set(p, value);
                if (value) {
                    model.bits.insert(p);
                } else {
                    model.bits.erase(p);
                }
            }
            ExpectAgrees(bits, model, rng, r.base, r.span);
            // Cutting the size drops the positions beyond it.
            const int64_t cut = model.size - static_cast<int64_t>(rng() % static_cast<uint64_t>(r.span / 8 + 1));
            bits.SetSize(cut);
            model.size = cut;
            // Valid positions end at cut - 1, so the bit at cut itself goes too.
            model.bits.erase(model.bits.lower_bound(cut), model.bits.end());
            ExpectAgrees(bits, model, rng, r.base, r.span);
            if (round % 2 == 1) {
                // The loop runs over a copy, because erasing from the set being iterated would
                // invalidate the iterator in use.
                for (int64_t p : std::set<int64_t>(model.bits)) {
                    bits.Set(p, false);
                    model.bits.erase(p);
                    // A full comparison after every removal would be slow. This one runs at sizes
                    // such as 107, 57 and 7, and so includes nearly empty sets.
                    if (model.bits.size() % 50 == 7) ExpectAgrees(bits, model, rng, r.base, r.span);
                }
                ExpectAgrees(bits, model, rng, r.base, r.span);
            }
        }
    }
}

TEST(SparseBits, AWalkFollowsBitsSetAndClearedBetweenItsSteps) {
    // A reader walks the set forward while bits change between its steps:
    // in the chunk it stands in (emptied, so the chunk goes, and filled
    // again), ahead of it and behind it; after a cut of the size and after
    // SetAll. Each step must find the model's next bit.
    std::mt19937_64 rng(11);
    for (int round = 0; round < 40; ++round) {
        // With the chunk size of 4096 used below, 9000 positions span three chunks and 60000 span
        // fifteen.
        const int64_t span = round % 4 == 0 ? 9000 : 60000;
        TVRDSparseBits bits;
        Model model;
        bits.SetSize(span);
        model.size = span;
        for (int i = 0; i < 400; ++i) {
            const int64_t p = static_cast<int64_t>(rng() % static_cast<uint64_t>(span));
            bits.Set(p, true);
            model.bits.insert(p);
        }
        int64_t at = -1;
        for (int step = 0; step < 600; ++step) {
            // The expected bit is looked up anew in each step, because the change made after the
            // previous step may have removed or added it.
            const auto next = at == -1 ? model.bits.begin() : model.bits.upper_bound(at);
            int64_t found = -1;
            ASSERT_EQ(bits.FindNextSetBit(at == -1, true, at, found), next != model.bits.end()) << round << " " << step;
            if (next == model.bits.end()) break;
            ASSERT_EQ(found, *next) << round << " " << step;
            at = found;
            const uint64_t change = rng() % 8;
            if (change == 0) {
                // The chunk of the bit found is emptied, then given one bit
                // again at or after it.
                const int64_t first = at / 4096 * 4096;
                for (auto it = model.bits.lower_bound(first); it != model.bits.end() && *it < first + 4096;) {
                    bits.Set(*it, false);
                    // The position is cleared in the bit set before erase invalidates the
                    // iterator, and erase returns the next one to go on with.
                    it = model.bits.erase(it);
                }
                if (rng() % 2 == 0) {
                    const int64_t p = std::min(at + static_cast<int64_t>(rng() % 64), model.size - 1);
                    bits.Set(p, true);
                    model.bits.insert(p);
                }
            } else if (change == 1) {
                // The size is cut somewhere ahead.
                const int64_t cut = at + 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(model.size - at));
                bits.SetSize(cut);
                model.size = cut;
                model.bits.erase(model.bits.lower_bound(cut), model.bits.end());
            } else if (change == 2 && round % 10 == 9) {
                // Filling the model takes one insert per position, so this runs only in every
                // tenth round. In the other rounds the same draw falls through to the single-bit
                // change.
                bits.SetAll();
                for (int64_t p = 0; p < model.size; ++p) model.bits.insert(p);
            } else {
                // A bit set or cleared near the walk, ahead or behind.
                const int64_t p = std::clamp<int64_t>(at + static_cast<int64_t>(rng() % 9000) - 3000, 0, model.size - 1);
                const bool value = rng() % 2 == 0;
                bits.Set(p, value);
                if (value)
                    model.bits.insert(p);
                else
                    model.bits.erase(p);
            }
        }
    }
}

TEST(SparseBits, SetAllAndErrorsAtTheEdges) {
    TVRDSparseBits bits;
    bits.SetSize(10000);
    bits.SetAll();
    EXPECT_EQ(bits.Count(), 10000);
    EXPECT_EQ(bits.FindNthSetBit(9999), 9999);
    // Positions 0 to 4096 are 4097 bits, one more than a full chunk, so the count crosses a chunk
    // border.
    EXPECT_EQ(bits.CountUpTo(4096), 4097);
    bits.Set(9, false);
    // Clearing a bit that is already clear must not lower the count a second time.
    bits.Set(9, false);
    EXPECT_EQ(bits.Count(), 9999);
    EXPECT_EQ(NativeErrorOf([&] { bits.Get(10000); }), 10394);
    EXPECT_EQ(NativeErrorOf([&] { bits.Set(10000, true); }), 10395);
    // One bit has been cleared, so 9999 remain with the ranks 0 to 9998, and rank 9999 is the
    // first one out of range.
    EXPECT_EQ(NativeErrorOf([&] { bits.FindNthSetBit(9999); }), 10428);
    EXPECT_EQ(NativeErrorOf([&] { bits.CountUpTo(-1); }), 10429);
    bits.SetSize(0);
    int64_t p;
    // On an empty set the search answers false instead of raising an error, and p is never read.
    EXPECT_FALSE(bits.FindNextSetBit(true, true, 0, p));
    EXPECT_EQ(bits.Count(), 0);
}

class RecordBitmapTest : public ::testing::Test {
protected:
    // The record manager has to be declared before the table, which receives its address.
    test::StubRecordManager records{8};
    test::StubTableData table{&records, nullptr, 8, 201};
};

TEST_F(RecordBitmapTest, NeedsATableData) {
    EXPECT_EQ(NativeErrorOf([] { TVRDRecordBitmap bitmap(nullptr); }), 10425);
    TVRDRecordBitmap bitmap(&table);
    EXPECT_FALSE(bitmap.IsBuilt());
    EXPECT_FALSE(bitmap.IsIndexOrdered());
    // A new bitmap starts at version -1 and counts as outdated until it is given the record
    // manager's current change counter.
    EXPECT_EQ(bitmap.GetVersion(), -1);
    EXPECT_TRUE(bitmap.IsOutdated());
    bitmap.SetVersion(records.GetChangeCounter());
    EXPECT_FALSE(bitmap.IsOutdated());
}

TEST_F(RecordBitmapTest, RecordIdsIncludeExcludeRankAndSelect) {
    TVRDRecordBitmap bitmap(&table);
    std::set<int64_t> model;
    std::mt19937 rng(3);
    // Record numbers of this table are number << 16 | sub: ids above 32,767
    // give positions above 2^31.
    for (int i = 0; i < 4000; ++i) {
        const TVRDRecordId id{static_cast<int32_t>(rng() % 70000), static_cast<uint16_t>(rng() % 3)};
        // Two ids with the same number differ only in the low 16 bits, so the model's ascending
        // order is by number first and by sub second.
        const int64_t no = table.RecordIdToNo(id);
        if (rng() % 4 != 0) {
            bitmap.IncludeRecord(id);
            model.insert(no);
        } else {
            bitmap.ExcludeRecord(id);
            model.erase(no);
        }
    }
    ASSERT_GT(bitmap.GetSize(), int64_t{1} << 31);
    ASSERT_EQ(bitmap.GetCount(), static_cast<int64_t>(model.size()));
    int64_t recNo = 0;
    TVRDRecordId previous{};
    bool first = true;
    for (int64_t no : model) {
        TVRDRecordId id;
        table.RecordNoToId(id, no);
        ++recNo;
        // The record number is the rank of the bit, starting at 1, and the next lookup must turn
        // it back into the same id.
        ASSERT_EQ(bitmap.GetRecNo(id), recNo);
        TVRDRecordId byNo;
        bitmap.GetRecordIdByRecNo(byNo, recNo);
        ASSERT_EQ(byNo, id);
        TVRDRecordId next;
        // On the first pass the search starts from the edge, so the empty previous id plays no
        // part. Later passes go on from the id found last.
        ASSERT_TRUE(bitmap.GetNextRecord(first, true, next, previous));
        ASSERT_EQ(next, id);
        previous = id;
        first = false;
    }
    TVRDRecordId none;
    EXPECT_FALSE(bitmap.GetNextRecord(false, true, none, previous));
    // A record whose bit is clear gets the number of the one before it; a
    // record beyond the size gets -1.
    const TVRDRecordId beyond{100000, 0};
    EXPECT_EQ(bitmap.GetRecNo(beyond), -1);
    // The loop left recNo at the number of included records, so one more is just past the end.
    EXPECT_EQ(NativeErrorOf([&] { bitmap.GetRecordIdByRecNo(none, recNo + 1); }), 10428);
}

TEST_F(RecordBitmapTest, FirstSetBitMapsToItsStoragePosition) {
    TVRDRecordBitmap bitmap(&table);
    const TVRDRecordId id{0, 7};
    bitmap.IncludeRecord(id);
    TVRDRecordId first;
    bitmap.GetRecordIdByRecNo(first, 1);
    EXPECT_EQ(first, id);
    // This position is inside the size but before the only set bit, so the number is 0, unlike the
    // -1 for a record beyond the size.
    EXPECT_EQ(bitmap.GetRecNo(TVRDRecordId{0, 5}), 0);
}

TEST_F(RecordBitmapTest, KeyPathPositionsAboveTwoToThe31) {
    TVRDRecordBitmap bitmap(&table);
    // The order mode is set before the first path goes in, as the bitmap is addressed by key path
    // from here on.
    bitmap.SetIndexOrdered(true);
    std::set<int64_t> model;
    std::mt19937 rng(11);
    // Five levels of up to 200 entries (radix 201): numbers up to 201^5.
    for (int i = 0; i < 3000; ++i) {
        TVRDKeyPath path;
        for (int l = 0; l < 5; ++l) path.Push(100 + l, static_cast<int32_t>(rng() % 200), 200);
        const int64_t position = table.GetPathPosition(0, path);
        bitmap.IncludeRecordByPath(0, path);
        // Random paths can repeat. The set absorbs duplicates, and the bitmap's count must do the
        // same.
        model.insert(position);
        EXPECT_TRUE(bitmap.IsIncludedByPath(0, path));
    }
    ASSERT_GT(*model.rbegin(), int64_t{1} << 31);
    ASSERT_EQ(bitmap.GetCount(), static_cast<int64_t>(model.size()));
    int64_t recNo = 0;
    TVRDKeyPath current;
    for (int64_t position : model) {
        TVRDKeyPath path;
        table.SetPathPosition(0, path, position);
        // recNo is raised inside this assertion, so the lines below already use the new number,
        // and recNo == 1 there marks the first step, taken from the edge.
        ASSERT_EQ(bitmap.GetRecNoByPath(0, path), ++recNo);
        TVRDKeyPath byNo;
        bitmap.SetPathByRecNo(0, byNo, recNo);
        ASSERT_EQ(table.GetPathPosition(0, byNo), position);
        TVRDKeyPath next;
        ASSERT_TRUE(bitmap.GetNextRecordByPath(recNo == 1, true, 0, next, current));
        ASSERT_EQ(table.GetPathPosition(0, next), position);
        current = next;
    }
    // Backward from the edge gives the last position.
    TVRDKeyPath last;
    ASSERT_TRUE(bitmap.GetNextRecordByPath(true, false, 0, last, current));
    EXPECT_EQ(table.GetPathPosition(0, last), *model.rbegin());
    // Excluding by path clears exactly that bit.
    TVRDKeyPath firstPath;
    table.SetPathPosition(0, firstPath, *model.begin());
    bitmap.ExcludeRecordByPath(0, firstPath);
    EXPECT_FALSE(bitmap.IsIncludedByPath(0, firstPath));
    EXPECT_EQ(bitmap.GetCount(), static_cast<int64_t>(model.size()) - 1);
}

TEST_F(RecordBitmapTest, IncludingARecordIdOnAnIndexOrderedBitmapResetsIt) {
    TVRDRecordBitmap bitmap(&table);
    bitmap.SetIndexOrdered(true);
    TVRDKeyPath path;
    path.Push(1, 3, 10);
    bitmap.IncludeRecordByPath(0, path);
    // Marked as built so that the check below shows the reset taking the mark away again.
    bitmap.SetBuilt(true);
    // The reset also discards the path entry, and the given id is not kept either: count and size
    // are both 0 afterwards.
    bitmap.IncludeRecord(TVRDRecordId{1, 0});
    EXPECT_FALSE(bitmap.IsBuilt());
    EXPECT_EQ(bitmap.GetCount(), 0);
    EXPECT_EQ(bitmap.GetSize(), 0);
}

}  // namespace
}  // namespace vrd
