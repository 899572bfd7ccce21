/*
 * Checks the numeric form of dates and times: a count of days from 30 December 1899 whose fraction
 * is the time of day. Fields are encoded and decoded both ways at exact values, at the ends of the
 * range and over each day between them, and then impossible input is tried. The Try encoders
 * report failure by their result and leave the output alone, while the plain ones throw
 * EConvertError. The last test swaps the clock for a fixed one within a scope.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/rtl/errors.h"

namespace vrd::rtl {
namespace {

// Calendar fields and the one value they stand for, used in both directions. Fractions are halves
// and quarters, which a double holds exactly.
struct DateTimeCase {
    uint16_t y, mo, d, h, mi, s, ms;
    TDateTime value;
};

// Encodings whose value is exact in binary, so they compare with ==.
const DateTimeCase kDateTimes[] = {
    {1899, 12, 30, 0, 0, 0, 0, 0.0},
    {1899, 12, 30, 12, 0, 0, 0, 0.5},
    {1899, 12, 31, 0, 0, 0, 0, 1.0},
    {1900, 1, 1, 0, 0, 0, 0, 2.0},
    {2000, 1, 1, 0, 0, 0, 0, 36526.0},
    {2000, 1, 1, 18, 0, 0, 0, 36526.75},
    {1899, 12, 29, 0, 0, 0, 0, -1.0},
    // Before 30 December 1899 the time fraction keeps the sign of the value.
    {1899, 12, 29, 6, 0, 0, 0, -1.25},
    {1899, 12, 29, 18, 0, 0, 0, -1.75},
    {1600, 2, 29, 0, 0, 0, 0, -109512.0},
    {1, 1, 1, 0, 0, 0, 0, -693593.0},
    {1, 1, 1, 12, 0, 0, 0, -693593.5},
    {9999, 12, 31, 0, 0, 0, 0, 2958465.0},
    {9999, 12, 31, 12, 0, 0, 0, 2958465.5},
};

TEST(DateTime, EncodesAndDecodesTheTable) {
    for (const auto& c : kDateTimes) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms), c.value);
        uint16_t y, mo, d, h, mi, s, ms;
        DecodeDateTime(c.value, y, mo, d, h, mi, s, ms);
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the arrays.
        EXPECT_EQ((std::array<uint16_t, 7>{y, mo, d, h, mi, s, ms}),
                  (std::array<uint16_t, 7>{c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms}));
    }
}

TEST(DateTime, NegativeFractionUnderADayFallsOnTheBaseDate) {
    // The day is truncated toward zero: -0.25 is 30 December 1899, 06:00.
    uint16_t y, mo, d, h, mi, s, ms;
    // The size of the fraction gives the time: 0.25 * 24 = 6 hours. The sign has no effect here,
    // since the whole day is 0.
    DecodeDateTime(-0.25, y, mo, d, h, mi, s, ms);
    EXPECT_EQ(y, 1899);
    EXPECT_EQ(mo, 12);
    EXPECT_EQ(d, 30);
    EXPECT_EQ(h, 6);
}

TEST(DateTime, DecodesThroughRoundedMilliseconds) {
    uint16_t y, mo, d, h, mi, s, ms;
    // The last millisecond of 9999-12-31 survives a round trip.
    TDateTime last = EncodeDateTime(9999, 12, 31, 23, 59, 59, 999);
    // Near 2958465 neighbouring doubles lie about 0.04 ms apart, so the stored value can fall
    // slightly below the millisecond meant. Decoding has to round, as cutting off could give 998.
    DecodeDateTime(last, y, mo, d, h, mi, s, ms);
    EXPECT_EQ((std::array<uint16_t, 7>{y, mo, d, h, mi, s, ms}),
              (std::array<uint16_t, 7>{9999, 12, 31, 23, 59, 59, 999}));
    // Less than half a millisecond before midnight is already the next day.
    DecodeDateTime(36526.0 - 0.4 / MSecsPerDay, y, mo, d, h, mi, s, ms);
    // The time rounds up to 86,400,000 ms, a full day, which must carry into the date; otherwise
    // the result would be 31 December at hour 24.
    EXPECT_EQ((std::array<uint16_t, 7>{y, mo, d, h, mi, s, ms}), (std::array<uint16_t, 7>{2000, 1, 1, 0, 0, 0, 0}));
    DecodeDateTime(EncodeTime(13, 14, 15, 16), y, mo, d, h, mi, s, ms);
    EXPECT_EQ((std::array<uint16_t, 4>{h, mi, s, ms}), (std::array<uint16_t, 4>{13, 14, 15, 16}));
}

// Walks 3,652,059 days, from 1 January of year 1 to 31 December 9999. Each decoded date must
// directly follow the one before it, while encoding back is tried on one day in 101.
TEST(DateTime, EveryDayOfTheRangeRoundTrips) {
    uint16_t py = 0, pm = 0, pd = 0;
    for (int32_t day = -693593; day <= 2958465; ++day) {
        uint16_t y, m, d;
        DecodeDate(day, y, m, d);
        // Consecutive values are consecutive dates.
        bool next = (y == py && m == pm && d == pd + 1) ||
                    (y == py && m == pm + 1 && d == 1 && pd == DaysInMonth(py, pm)) ||
                    (y == py + 1 && m == 1 && d == 1 && pm == 12 && pd == 31);
        // The first day has no predecessor, as py, pm and pd still hold zeros, so it is left out.
        if (day > -693593 && !next) FAIL() << day << " decodes to " << y << "-" << m << "-" << d;
        if (day % 101 == 0 && EncodeDate(y, m, d) != day) FAIL() << day;
        py = y, pm = m, pd = d;
    }
    EXPECT_EQ(py, 9999);
    EXPECT_EQ(pd, 31);
}

TEST(DateTime, ValuesBeforeTheYearOneDecodeAsZeros) {
    // Starting from 1 shows that the zeros were written by the call. The value used is one day
    // before the first valid one, -693593.
    uint16_t y = 1, m = 1, d = 1;
    DecodeDate(-693594.0, y, m, d);
    EXPECT_EQ(y + m + d, 0);
}

// 1900 is no leap year because it divides by 100 but not by 400; 2000 divides by 400, so its 29
// February is accepted below.
TEST(DateTime, RejectsImpossibleDates) {
    const uint16_t bad[][3] = {{0, 1, 1},     {10000, 1, 1}, {2000, 0, 1},  {2000, 13, 1}, {2000, 1, 0},
                               {2000, 1, 32}, {2001, 2, 29}, {1900, 2, 29}, {2000, 4, 31}};
    for (const auto& b : bad) {
        TDateTime v = 123;
        EXPECT_FALSE(TryEncodeDate(b[0], b[1], b[2], v));
        EXPECT_EQ(v, 123);
        try {
            EncodeDate(b[0], b[1], b[2]);
            ADD_FAILURE() << b[0] << "-" << b[1] << "-" << b[2];
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to date encode");
        }
    }
    TDateTime v;
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
}

TEST(DateTime, RejectsImpossibleTimes) {
    const uint16_t bad[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}};
    for (const auto& b : bad) {
        TDateTime v = 123;
        EXPECT_FALSE(TryEncodeTime(b[0], b[1], b[2], b[3], v));
        EXPECT_EQ(v, 123);
        try {
            EncodeTime(b[0], b[1], b[2], b[3]);
            ADD_FAILURE() << b[0] << ":" << b[1] << ":" << b[2] << "." << b[3];
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), "Invalid argument to time encode");
        }
    }
    EXPECT_THROW(EncodeDateTime(2000, 1, 1, 25, 0, 0, 0), EConvertError);
    // The expected value is a single division, 86,399,999 / 86,400,000. Adding separate fractions
    // for hours, minutes and seconds could miss it in the last bit.
    EXPECT_EQ(EncodeTime(23, 59, 59, 999), (MSecsPerDay - 1) / static_cast<double>(MSecsPerDay));
}

// Converting such values to an integer is undefined in C++, so they must be caught beforehand.
// They raise, unlike a date just before year 1, which decodes as zeros.
TEST(DateTime, DecodingAValueOutsideAnyIntegerRaises) {
    uint16_t y, m, d;
    EXPECT_THROW(DecodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d), EInvalidOp);
    EXPECT_THROW(DecodeDate(1e300, y, m, d), EInvalidOp);
    EXPECT_THROW(DayOfWeek(-std::numeric_limits<double>::infinity()), EInvalidOp);
}

// The fraction is dropped toward zero: -1.25 counts as day -1, a Friday, where rounding down would
// give Thursday. For negative days the remainder by 7 is negative in C++ and needs shifting:
// -693593 % 7 is -5, which stands for the same weekday as 2, a Monday.
TEST(DateTime, DayOfWeekStartsOnSunday) {
    const std::pair<TDateTime, int> cases[] = {
        {0.0, 7},                            // Saturday 30 December 1899
        {-1.25, 6},                          // Friday 29 December 1899
        {EncodeDate(2000, 1, 2), 1},         // Sunday
        {EncodeDate(2024, 2, 29) + 0.9, 5},  // Thursday
        {EncodeDate(1, 1, 1), 2},            // Monday
    };
    for (const auto& [value, dow] : cases) EXPECT_EQ(DayOfWeek(value), dow) << value;
}

TEST(DateTime, LeapYearsAndMonthLengths) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 2), 28);
    // A month outside the year gives 0 days and no error.
    EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(DateTime, ClockCanBeReplaced) {
    {
        // Now, Date and Time all read this value: 36526.75 splits into day 36526 and time 0.75.
        // The inner block ends the replacement before the real clock is checked.
        ScopedClock clock(36526.75);
        EXPECT_EQ(Now(), 36526.75);
        EXPECT_EQ(Date(), 36526.0);
        EXPECT_EQ(Time(), 0.75);
    }
    // The real clock is back, and it is local time after the year 2000.
    EXPECT_GT(Now(), 36526.0);
    // 2958466 is the day after 31 December 9999, the first value past the range.
    EXPECT_LT(Now(), 2958466.0);
}

}  // namespace
}  // namespace vrd::rtl
