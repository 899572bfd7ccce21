/*
 * Checks a path of tree levels, each pushed as a page, a slot and a count, and its packing into
 * one 64-bit number. Encoding turns the slots into digits, and decoding restores the slots but not
 * the pages. The limits on depth and number range are checked through native error codes, where 0
 * means that nothing was raised.
 */
#include "engine/core/pages/key_path.h"

#include <gtest/gtest.h>

#include "engine/core/base/exception.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::NativeErrorOf;

TEST(KeyPath, NumberIsTheSlotsInBaseRadixRootFirst) {
    TVRDKeyPath path;
    path.Push(7, 2, 10);
    path.Push(8, 0, 10);
    path.Push(9, 4, 10);
    // Each digit is the slot plus one, so slots 2, 0, 4 become 3, 1, 5, which gives 363 + 11 + 5 =
    // 379.
    EXPECT_EQ(path.EncodeNumber(11), 3 * 121 + 1 * 11 + 5);
    TVRDKeyPath decoded;
    decoded.DecodeNumber(path.EncodeNumber(11), 11);
    ASSERT_EQ(decoded.GetLevelCount(), 3);
    for (int32_t l = 0; l < 3; ++l) {
        EXPECT_EQ(decoded.GetLevel(l).Slot, path.GetLevel(l).Slot);
        EXPECT_EQ(decoded.GetLevel(l).PageNo, -1);
    }
    EXPECT_DOUBLE_EQ(path.GetPositionFraction(), 2.0 / 10 + 0.0 / 100 + 4.0 / 1000);
}

TEST(KeyPath, HoldsThirtyTwoLevelsAndNoMore) {
    TVRDKeyPath path;
    for (int32_t l = 0; l < TVRDKeyPath::kMaxLevels; ++l) path.Push(l, 0, 1);
    EXPECT_TRUE(path.ContainsPage(31));
    EXPECT_FALSE(path.ContainsPage(32));
    EXPECT_EQ(NativeErrorOf([&] { path.Push(32, 0, 1); }), 20705);
    EXPECT_EQ(path.GetLevelCount(), TVRDKeyPath::kMaxLevels);
    // A number with more than 32 digits in its radix is refused as well.
    TVRDKeyPath decoded;
    // 2^40 has 41 binary digits, more than the 32 levels.
    EXPECT_EQ(NativeErrorOf([&] { decoded.DecodeNumber(int64_t{1} << 40, 2); }), 20705);
    EXPECT_EQ(NativeErrorOf([&] { decoded.DecodeNumber(-1, 10); }), 20706);
}

TEST(KeyPath, NumberThatDoesNotFitIn64BitsRaises) {
    TVRDKeyPath path;
    for (int32_t l = 0; l < 7; ++l) path.Push(l, 250, 300);
    EXPECT_EQ(NativeErrorOf([&] { path.EncodeNumber(301); }), 0);  // 251 * 301^6 < 2^63
    path.Push(7, 250, 300);
    EXPECT_EQ(NativeErrorOf([&] { path.EncodeNumber(301); }), 20707);
}

TEST(KeyPath, GoUpAndDownMoveOnlyTheCurrentLevel) {
    TVRDKeyPath path;
    path.Push(1, 0, 2);
    path.Push(2, 1, 3);
    // The current level starts one past the last pushed page, so the first step up lands on page
    // 2.
    path.GoUp();
    EXPECT_EQ(path.CurrentPage(), 2);
    path.GoUp();
    EXPECT_EQ(path.CurrentPage(), 1);
    EXPECT_EQ(path.GetLevelCount(), 2);
    path.GoDown();
    path.GoDown();
    path.Pop();
    EXPECT_EQ(path.GetLevelCount(), 1);
    EXPECT_EQ(path.GetCurrentLevel(), 1);
}

}  // namespace
}  // namespace vrd
