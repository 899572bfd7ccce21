#include "engine/core/values/decimal_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using vrd::RoundDecimalDefault;

struct RoundCase {
    double value;
    int digits;
    uint8_t mode;
    long double expected;
};

// Expected results are written as the routine forms them: a whole number
// divided (or multiplied) by the power of ten.
const RoundCase kCases[] = {
    // Ties to even; a tie within the tolerance counts as a tie.
    {2.5, 0, 1, 2}, {3.5, 0, 1, 4}, {-2.5, 0, 1, -2}, {-3.5, 0, 1, -4}, {2.4, 0, 1, 2}, {2.6, 0, 1, 3},
    {2.675, 2, 1, 268.0L / 100}, {2.665, 2, 1, 266.0L / 100}, {1250, -2, 1, 1200}, {1350, -2, 1, 1400},
    // 2.675 is stored a little below 2.675 and still rounds as a tie.
    {2.675, 2, 2, 268.0L / 100}, {2.675, 2, 5, 268.0L / 100}, {2.675, 2, 3, 267.0L / 100}, {2.675, 2, 4, 267.0L / 100},
    // Ties of negative values by mode.
    {-2.5, 0, 2, -2}, {-2.5, 0, 3, -3}, {-2.5, 0, 4, -2}, {-2.5, 0, 5, -3},
    {2.5, 0, 2, 3}, {2.5, 0, 3, 2}, {2.5, 0, 4, 2}, {2.5, 0, 5, 3},
    // Not ties: every half mode goes to the nearest.
    {-2.6, 0, 2, -3}, {-2.4, 0, 3, -2}, {-2.6, 0, 4, -3}, {-2.4, 0, 5, -2},
    // Directed modes.
    {2.7, 0, 6, 2}, {-2.3, 0, 6, -3}, {3.0, 0, 6, 3}, {2.3, 0, 7, 3}, {3.0, 0, 7, 3}, {-2.7, 0, 7, -2},
    {-2.7, 0, 8, -2}, {2.7, 0, 8, 2}, {2.1, 0, 9, 3}, {-2.1, 0, 9, -3}, {3.0, 0, 9, 3},
    {1.005, 2, 9, 101.0L / 100}, {0.1 + 0.2, 1, 7, 3.0L / 10},  // 0.30000000000000004 is 0.3 within the tolerance
    {1250, -2, 5, 1300}, {1201, -2, 9, 1300}, {-1299, -2, 8, -1200},
    // Large values: a tolerance of half a unit would move whole numbers.
    {1e13, 2, 1, 1e15L / 100}, {1e15, 2, 5, 1e17L / 100}, {1e20, 2, 1, 1e22L / 100},
    {-1e13, 2, 9, -1e15L / 100}, {4503599627370497.0, 0, 1, 4503599627370497.0L},
    {8e14 + 0.5, 0, 1, 8e14L}, {8e14 + 1.5, 0, 1, 8e14L + 2},
    // A mode above 9 rounds to the nearest with no tolerance.
    {2.5, 0, 10, 2}, {2.6, 0, 200, 3},
};

TEST(DecimalRounding, ModesGiveTheirResultsTiesIncluded) {
    for (const auto& c : kCases)
        EXPECT_EQ(RoundDecimalDefault(c.value, c.digits, c.mode), c.expected)
            << c.value << " digits " << c.digits << " mode " << int(c.mode);
}

TEST(DecimalRounding, NoneNanInfinityAndUnscalableValuesComeBackUnchanged) {
    EXPECT_EQ(RoundDecimalDefault(2.675, 2, 0), static_cast<long double>(2.675));
    const long double inf = std::numeric_limits<long double>::infinity();
    for (uint8_t mode = 0; mode <= 9; ++mode) {
        EXPECT_EQ(vrd::RoundDecimal(inf, 2, vrd::kDefaultMaxRelErr, mode), inf);
        EXPECT_EQ(vrd::RoundDecimal(-inf, 2, vrd::kDefaultMaxRelErr, mode), -inf);
        EXPECT_TRUE(std::isnan(vrd::RoundDecimal(NAN, 2, vrd::kDefaultMaxRelErr, mode)));
        // Beyond the range of the scaling, or of a 64-bit whole number.
        EXPECT_EQ(vrd::RoundDecimal(1e4930L, 10, vrd::kDefaultMaxRelErr, mode), 1e4930L);
        EXPECT_EQ(vrd::RoundDecimal(0x1p70L, 0, 0, mode), 0x1p70L) << int(mode);
        EXPECT_EQ(vrd::RoundDecimal(-0x1p70L, 0, 0, mode), -0x1p70L) << int(mode);
        EXPECT_EQ(vrd::RoundDecimal(2.5L, std::numeric_limits<int32_t>::max(), 0, mode), 2.5L);
    }
    // Rounding to a power of ten beyond the range leaves nothing.
    for (uint8_t mode = 1; mode <= 9; ++mode)
        EXPECT_EQ(vrd::RoundDecimal(2.5L, std::numeric_limits<int32_t>::min(), 0, mode), 0) << int(mode);
    EXPECT_TRUE(vrd::IsNanOrInfinite(inf));
    EXPECT_TRUE(vrd::IsNanOrInfinite(NAN));
    EXPECT_FALSE(vrd::IsNanOrInfinite(std::numeric_limits<long double>::max()));
    EXPECT_FALSE(vrd::IsNanOrInfinite(0.0L));
}

TEST(DecimalRounding, NamesAndDescriptionsAsTheEngineKeepsThem) {
    EXPECT_STREQ(vrd::RoundingModeNames[0].Name, "None");
    EXPECT_STREQ(vrd::RoundingModeNames[1].Description, "Round to nearest or to even whole number (a.k.a Bankers) ");
    EXPECT_STREQ(vrd::RoundingModeNames[7].Description, "Round toward positive. (a.k.a. Ceil ) ");
    EXPECT_STREQ(vrd::RoundingModeNames[9].Name, "RndUp");
}

}  // namespace
