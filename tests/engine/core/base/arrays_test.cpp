/*
 * Checks the engine's growable arrays: one of 32-bit integers, and one that pairs block headers
 * with their stream positions. Both grow by steps that double, so the tests follow Capacity()
 * beside Count() to pin when memory is taken and when it is given back. Indexes are held to the
 * count, not to the capacity. The header array is also searched by position, and a single header
 * is checked in its 20-byte stored form.
 */
#include "engine/core/base/arrays.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/rtl/errors.h"

namespace vrd {
namespace {

// The step starts at 10 and is doubled before each use, up to 100: capacity goes 0 + 20 = 20, + 40
// = 60, + 80 = 140, then + 100 = 240 and + 100 = 340.
TEST(TVRDIntegerArray, GrowthStepsDoubleUpToTheMaximum) {
    TVRDIntegerArray a(0, 100, 10);
    EXPECT_EQ(a.Capacity(), 0);
    struct Step {
        int32_t count, capacity;
    } steps[] = {{1, 20}, {20, 20}, {21, 60}, {60, 60}, {61, 140}, {141, 240}, {241, 340}};
    // The same array grows on through the steps. Each item holds three times its index, so one
    // lost or moved by a reallocation shows in the last loop.
    for (const auto& step : steps) {
        while (a.Count() < step.count) a.Append(a.Count() * 3);
        EXPECT_EQ(a.Capacity(), step.capacity) << "after " << step.count << " appends";
    }
    for (int32_t i = 0; i < a.Count(); ++i) ASSERT_EQ(a[i], i * 3);
}

TEST(TVRDIntegerArray, InitialCountIsZeroFilled) {
    TVRDIntegerArray a(5, 100, 10);
    EXPECT_EQ(a.Count(), 5);
    EXPECT_EQ(a.Capacity(), 20);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0);
}

TEST(TVRDIntegerArray, DeleteMovesItemsDownAndKeepsTheCapacityUntilTheLastGoes) {
    TVRDIntegerArray a(0, 100, 10);
    for (int32_t v : {10, 20, 30, 40}) a.Append(v);
    a.Delete(1);
    ASSERT_EQ(a.Count(), 3);
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(a[1], 30);
    EXPECT_EQ(a[2], 40);
    a.Delete(2);
    a.Delete(0);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(a[0], 30);
    // Count 1 leaves 19 places unused, more than the shrink step of 10, yet Delete keeps them;
    // SetSize would release them.
    EXPECT_EQ(a.Capacity(), 20);
    a.Delete(0);
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Capacity(), 0);
}

TEST(TVRDIntegerArray, ShrinkingReleasesOnlyMoreThanTheShrinkStep) {
    TVRDIntegerArray a(141, 100, 10);
    EXPECT_EQ(a.Capacity(), 141) << "one growth: 0 + 20 is not enough, so exactly n";
    a.SetSize(130);  // 11 unused > shrink step 10: released, step doubles
    EXPECT_EQ(a.Capacity(), 130);
    EXPECT_EQ(a.ShrinkStep(), 20);
    a.SetSize(111);  // 19 unused, not above 20: kept
    EXPECT_EQ(a.Capacity(), 130);
    EXPECT_EQ(a.ShrinkStep(), 20);
    a.SetSize(0);
    EXPECT_EQ(a.Capacity(), 0);
}

TEST(TVRDIntegerArray, ContainsAndRangeChecks) {
    TVRDIntegerArray a(0, 100, 10);
    a.Append(-7);
    a.Append(42);
    EXPECT_TRUE(a.Contains(42));
    EXPECT_TRUE(a.Contains(-7));
    EXPECT_FALSE(a.Contains(0)) << "unused places are not searched";
    // Index 2 equals the count and is refused, though the capacity reaches further. The final
    // count shows that refused calls change nothing.
    EXPECT_THROW(a[2], rtl::ERangeError);
    EXPECT_THROW(a[-1], rtl::ERangeError);
    EXPECT_THROW(a.Delete(2), rtl::ERangeError);
    EXPECT_THROW(a.SetSize(-1), rtl::ERangeError);
    EXPECT_EQ(a.Count(), 2);
}

TEST(TVRDCompressedStreamBlockHeadersArray, StartsEmptyAndGrowsByDoubledSteps) {
    TVRDCompressedStreamBlockHeadersArray d;
    EXPECT_EQ(d.Count(), 0);
    EXPECT_EQ(d.Capacity(), 0);
    TVRDCompressedStreamBlockHeader h{7, 100, 0xDEADBEEF, 27};
    d.Append(h, 5);
    EXPECT_EQ(d.Capacity(), 20);
    EXPECT_EQ(d.Header(0), h);
    EXPECT_EQ(d.Position(0), 5);
    // Header() gives a reference into the array, so this write changes the stored header.
    d.Header(0).StoredSize = 9;
    EXPECT_EQ(d.Header(0).StoredSize, 9);
    d.SetSize(0);
    EXPECT_EQ(d.Capacity(), 0);
    EXPECT_THROW(d.Header(0), rtl::ERangeError);
}

// The answer is the last block starting at or before the position. Positions ahead of the first
// block give 0, and so does an empty array, so a caller must check Count() to tell them apart.
TEST(TVRDCompressedStreamBlockHeadersArray, FindBlockGivesTheBlockHoldingAPosition) {
    TVRDCompressedStreamBlockHeadersArray d;
    EXPECT_EQ(d.FindBlock(123), 0) << "empty";
    for (int64_t p : {0, 100, 250}) d.Append({}, p);
    struct Case {
        int64_t position, block;
    } cases[] = {{-5, 0}, {0, 0}, {50, 0}, {99, 0}, {100, 1}, {249, 1}, {250, 2}, {1000, 2}};
    for (const auto& c : cases) EXPECT_EQ(d.FindBlock(c.position), c.block) << c.position;

    // Against a plain walk, over many blocks of random sizes.
    std::mt19937 rng(7);
    TVRDCompressedStreamBlockHeadersArray big;
    std::vector<int64_t> starts;
    // The first block starts at 40 and the gaps are 20 to 519, so the random positions also fall
    // before the first start and past the last.
    for (int64_t p = 40; starts.size() < 1000; p += 20 + rng() % 500) {
        starts.push_back(p);
        big.Append({}, p);
    }
    for (int k = 0; k < 2000; ++k) {
        int64_t position = rng() % (starts.back() + 1000);
        int64_t want = 0;
        for (size_t i = 0; i < starts.size(); ++i)
            if (starts[i] <= position) want = static_cast<int64_t>(i);
        ASSERT_EQ(big.FindBlock(position), want) << position;
    }
}

TEST(TVRDCompressedStreamBlockHeader, HasTheTwentyByteLittleEndianForm) {
    // Three 4-byte fields and one of 8 make 20 bytes with no padding. All the byte values differ,
    // so any swap of order shows.
    TVRDCompressedStreamBlockHeader h{0x01020304, 0x0A0B0C0D, 0xCAFEBABE, 0x1122334455667788};
    unsigned char bytes[20];
    h.ToBytes(bytes);
    const unsigned char want[20] = {0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0xBE, 0xBA,
                                    0xFE, 0xCA, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 20), std::vector<unsigned char>(want, want + 20));
    EXPECT_EQ(TVRDCompressedStreamBlockHeader::FromBytes(bytes), h);
}

}  // namespace
}  // namespace vrd
