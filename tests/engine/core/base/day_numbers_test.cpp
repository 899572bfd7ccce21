/*
 * Checks the conversion between a floating date-time and a stamp made of a day number and
 * milliseconds, and the parsing of fixed-form date and time texts. Day 1 is 1 January of year 1,
 * and the date-time 0.0 is day 693594. Before that base date the fraction of a date-time counts
 * away from zero, so the milliseconds are negative there. The parsers read digit groups one after
 * another through a shared position, and report a wrong form by returning false but an impossible
 * date or time by raising.
 */
#include "engine/core/base/day_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/errors.h"

namespace vrd {
namespace {

using rtl::EncodeDate;
using rtl::EncodeDateTime;
using rtl::EncodeTime;

// The whole part gives the day and the fraction gives the milliseconds, with its sign kept. For
// -1.25 the day is 693594 - 1 = 693593 and the time is -0.25 * 86400000 = -21600000, which stands
// for 06:00 and not 18:00. Rounding down instead of cutting off the fraction would give the wrong
// day.
TEST(DayNumbers, ConvertAtTheEdges) {
    const struct {
        const char* what;
        TDateTime value;
        TVRDDateTimeStamp stamp;
    } cases[] = {
        {"base date", 0.0, {693594, 0}},
        {"base date noon", EncodeDateTime(1899, 12, 30, 12, 0, 0, 0), {693594, 43200000}},
        {"2000-01-01", EncodeDate(2000, 1, 1), {730120, 0}},
        {"year 1", EncodeDate(1, 1, 1), {1, 0}},
        {"year 1 noon", EncodeDateTime(1, 1, 1, 12, 0, 0, 0), {1, -43200000}},
        {"year 9999 last ms", EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), {3652059, 86399999}},
        {"year 9999 first ms", EncodeDateTime(9999, 12, 31, 0, 0, 0, 1), {3652059, 1}},
        {"1899-12-29 06:00", -1.25, {693593, -21600000}},
        {"1899-12-29 18:00", -1.75, {693593, -64800000}},
        {"1899-12-29 last ms", EncodeDateTime(1899, 12, 29, 23, 59, 59, 999), {693593, -86399999}},
        {"1850-06-15 06:30", EncodeDateTime(1850, 6, 15, 6, 30, 0, 0), {675499, -23400000}},
        {"last ms of a day", EncodeDateTime(2024, 2, 29, 23, 59, 59, 999), {738945, 86399999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DateToDayNumber(c.value), c.stamp.Day);
        EXPECT_EQ(TimeToMSecs(c.value), c.stamp.MSecs);
        EXPECT_EQ(DateTimeToStamp(c.value), c.stamp);
        // Back to the date-time, and that again to the same stamp.
        EXPECT_NEAR(StampToDateTime(c.stamp), c.value, 1e-9);
        // The tolerance above is 1e-9 days, about 0.09 milliseconds, so the second conversion must
        // land on exactly the same stamp.
        EXPECT_EQ(DateTimeToStamp(StampToDateTime(c.stamp)), c.stamp);
    }
    // Subtracts 693594 from the day: 730120 - 693594 = 36526. The empty day gives a result below
    // the 32-bit range, so the subtraction cannot be done in an int32_t.
    EXPECT_EQ(DayNumberToDate(730120), 36526.0);
    EXPECT_EQ(DayNumberToDate(693594), 0.0);
    EXPECT_EQ(DayNumberToDate(1), -693593.0);
    // The empty date has no date-time, but converting it is harmless.
    EXPECT_EQ(DayNumberToDate(EmptyDayNumber), -2148177242.0);
}

// Whole days are dropped and the remainder keeps its sign: 108000000 leaves 21600000, which is
// 0.25. The smallest int32_t is 24 days and 73883648 milliseconds below zero, so it gives about
// -0.855.
TEST(DayNumbers, MillisecondsWrapAndKeepTheirSign) {
    const std::pair<int32_t, TDateTime> cases[] = {
        {0, 0.0},
        {43200000, 0.5},
        {86400000, 0.0},  // a whole day wraps to midnight
        {86400000 + 21600000, 0.25},
        {-21600000, -0.25},
        {-86400000, 0.0},
    };
    for (const auto& [ms, time] : cases) EXPECT_EQ(MSecsToTime(ms), time) << ms;
    EXPECT_NEAR(MSecsToTime(86399999) * 86400000.0, 86399999.0, 1e-6);
    EXPECT_NEAR(MSecsToTime(std::numeric_limits<int32_t>::min()), -(2147483648.0 - 24 * 86400000.0) / 86400000.0,
                1e-15);
}

// A time just short of midnight can round up to 86400000, a full day, and the result is neither
// wrapped to 0 nor cut to 86399999. Callers must be ready for that value.
TEST(DayNumbers, TimeToMSecsRoundsHalvesToEven) {
    EXPECT_EQ(TimeToMSecs(EncodeTime(12, 0, 0, 0)), 43200000);
    EXPECT_EQ(TimeToMSecs(EncodeTime(23, 59, 59, 999)), 86399999);
    // Within half a millisecond of the next midnight: 86400000.
    EXPECT_EQ(TimeToMSecs(1.0 - 0.4 / 86400000.0), 86400000);
    EXPECT_EQ(TimeToMSecs(36526.0 + 0.6 / 86400000.0), 1);
    // Fractions whose product is exactly a half.
    for (double half : {1.5, 2.5, 43200000.5}) {
        double fraction = half / 86400000.0;
        // Makes sure that the division and multiplication really return the exact half; otherwise
        // the case would not test a tie at all.
        ASSERT_EQ(fraction * 86400000.0, half);
        EXPECT_EQ(TimeToMSecs(fraction), static_cast<int32_t>(std::nearbyint(half))) << half;
    }
    EXPECT_EQ(TimeToMSecs(1.5 / 86400000.0), 2);
    EXPECT_EQ(TimeToMSecs(2.5 / 86400000.0), 2);
}

// Finite values whose day leaves the 32-bit range, such as 3e9, raise EIntOverflow. NaN, infinity
// and the huge 1e300 raise EInvalidOp instead.
TEST(DayNumbers, RefuseValuesWithoutADayNumber) {
    EXPECT_THROW(DateToDayNumber(3e9), rtl::EIntOverflow);
    EXPECT_THROW(DateToDayNumber(-3e9), rtl::EIntOverflow);
    EXPECT_THROW(DateToDayNumber(1e300), rtl::EInvalidOp);
    EXPECT_THROW(DateToDayNumber(std::numeric_limits<double>::quiet_NaN()), rtl::EInvalidOp);
    EXPECT_THROW(TimeToMSecs(std::numeric_limits<double>::infinity()), rtl::EInvalidOp);
    EXPECT_THROW(DateTimeToStamp(std::numeric_limits<double>::quiet_NaN()), rtl::EInvalidOp);
    // The largest whole date-time that still fits.
    EXPECT_EQ(DateToDayNumber(2147483647.0 - 693594), 2147483647);
}

// Positions count from 1. In "12-34" the first group covers 1 and 2, the separator is at 3, and
// the position moves to 4. It moves on even when the group has the wrong length: "123-4" fails but
// still ends at 5, after its separator.
TEST(DayNumbers, ReadDigitGroupAdvancesPastTheSeparator) {
    const struct {
        const char* text;
        size_t start;
        int count;
        bool ok;
        uint16_t value;
        size_t next;
    } cases[] = {
        {"12-34", 1, 2, true, 12, 4}, {"12-34", 4, 2, true, 34, 7},  // the run ends the text: length + 2
        {"123-4", 1, 2, false, 0, 5}, {"1-34", 1, 2, false, 0, 3},  {"2005", 1, 4, true, 2005, 6},
        {"", 1, 2, false, 0, 2},      {"-12", 1, 2, false, 0, 2},  // an empty run still skips its separator
        {"12", 4, 2, false, 0, 5},                                 // already past the end
    };
    for (const auto& c : cases) {
        uint16_t value = 0;
        size_t position = c.start;
        EXPECT_EQ(ReadDigitGroup(c.text, c.count, value, position), c.ok) << c.text << " @" << c.start;
        EXPECT_EQ(value, c.value) << c.text << " @" << c.start;
        EXPECT_EQ(position, c.next) << c.text << " @" << c.start;
    }
}

// The groups must have exactly 4, 2 and 2 digits, while the separators may differ. One extra
// character after the last group is accepted, two are not, and a third day digit makes the group
// too long.
TEST(DayNumbers, ParsesFixedFormDates) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"2005-01-31", true}, {"2005/01/31", true}, {"2005-01-31X", true},   {"2005.01.31 ", true},
        {"2005-1-31", false}, {"05-01-31", false},  {"2005-01-31XY", false}, {"", false},
        {"2005-01", false},   {"20050131", false},  {"2005--01-31", false},  {"2005-01-311", false},
    };
    for (const auto& c : cases) {
        // A value that no case produces, so the check below shows that a refused text leaves the
        // caller's variable untouched.
        TDateTime value = -7;
        EXPECT_EQ(TryParseIsoDate(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? EncodeDate(2005, 1, 31) : -7) << c.text;
    }
    // The form is right here but the date does not exist (month 13, or 29 February in a common
    // year), so the call raises instead of returning false.
    TDateTime value;
    try {
        TryParseIsoDate("2005-13-01", value);
        ADD_FAILURE();
    } catch (const rtl::EConvertError& e) {
        EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
    EXPECT_THROW(TryParseIsoDate("2005-02-29", value), rtl::EConvertError);
}

TEST(DayNumbers, ParsesFixedFormTimesAndDateTimes) {
    TDateTime value = 0;
    EXPECT_TRUE(TryParseIsoTime("12:34:56", value));
    EXPECT_EQ(value, EncodeTime(12, 34, 56, 0));
    EXPECT_TRUE(TryParseIsoTime("00:00:00Z", value));
    EXPECT_EQ(value, 0.0);
    EXPECT_FALSE(TryParseIsoTime("1:34:56", value));
    EXPECT_FALSE(TryParseIsoTime("12:34", value));
    EXPECT_THROW(TryParseIsoTime("25:00:00", value), rtl::EConvertError);

    EXPECT_TRUE(TryParseIsoDateTime("2005-01-31 12:34:56", value));
    EXPECT_EQ(value, EncodeDateTime(2005, 1, 31, 12, 34, 56, 0));
    EXPECT_FALSE(TryParseIsoDateTime("2005-01-31 12:34", value));
    EXPECT_FALSE(TryParseIsoDateTime("2005-01-31", value));
    // Before 30 December 1899 the time of day survives.
    EXPECT_TRUE(TryParseIsoDateTime("1850-06-15T06:30:00", value));
    // The date part is -18095 and 06:30 is about 0.27 of a day. The time has to extend the
    // negative value to -18095.27; adding it would give -18094.73, another day and time.
    EXPECT_EQ(DateTimeToStamp(value), (TVRDDateTimeStamp{675499, -23400000}));
    uint16_t h, m, s, ms;
    rtl::DecodeTime(value, h, m, s, ms);
    EXPECT_EQ(h * 60 + m, 6 * 60 + 30);
}

}  // namespace
}  // namespace vrd
