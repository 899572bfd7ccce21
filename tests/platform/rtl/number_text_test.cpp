/*
 * Pins down how integers, floating point numbers and four-decimal currency amounts are read from
 * text and written back. The reading tests run tables through the Try or TextTo functions, which
 * report failure by their result, and a few cases check the raising forms and their messages.
 * Currency values travel as 64-bit integers scaled by 10000, so their expected values can be
 * compared exactly. Separators come from settings objects passed to the calls, not from shared
 * state.
 */
#include "platform/rtl/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "platform/rtl/errors.h"
#include "platform/rtl/float_text.h"

namespace vrd::rtl {
namespace {

// Decimal text is held to the signed range, but hexadecimal text is taken as a 32-bit pattern:
// 2147483648 fails while $80000000 gives INT32_MIN and $FFFFFFFF gives -1. The value counts, not
// the number of digits, so $000000001 passes and $100000000 fails. Leading spaces are accepted; a
// leading tab or a trailing space is not.
TEST(StrToInt, ReadsThePlatformIntegerForms) {
    struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"123", true, 123},
        {"  42", true, 42},
        {"+7", true, 7},
        {"-7", true, -7},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"$FF", true, 255},
        {"$ff", true, 255},
        {"0x1A", true, 26},
        {"0X1a", true, 26},
        {"-$1", true, -1},
        {"$FFFFFFFF", true, -1},
        {"$80000000", true, INT32_MIN},
        {"$000000001", true, 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999", false, 0},
        {"$100000000", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"12 ", false, 0},
        {"1 2", false, 0},
        {"1.5", false, 0},
        {"1,5", false, 0},
        {"1e3", false, 0},
        {"abc", false, 0},
        {"--1", false, 0},
        {"\t1", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects -99, so finding it afterwards proves that a failed call wrote nothing.
        int32_t v = -99;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
        } else {
            EXPECT_EQ(v, -99) << "a failed parse leaves the target alone: " << c.text;
        }
    }
}

TEST(StrToInt, FailureNamesTheText) {
    try {
        StrToInt("12x");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12x' is not a valid integer value");
    }
    // One above INT64_MAX, the smallest positive decimal that must fail.
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
}

// The width changes the meaning of hexadecimal text: $FFFFFFFF is 4294967295 here but -1 when read
// as 32 bits. The pattern wraps to -1 only with all sixteen digits set.
TEST(StrToInt64, ReadsTheWholeSixtyFourBitRange) {
    struct {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"2147483648", true, 2147483648LL},
        {"$FFFFFFFFFFFFFFFF", true, -1},
        {"$FFFFFFFF", true, 4294967295LL},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"$10000000000000000", false, 0},
        {"18446744073709551616", false, 0},
    };
    for (const auto& c : cases) {
        int64_t v = 0;
        EXPECT_EQ(TryStrToInt64(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// The other separator is an error, never a thousands mark, so 3.5 fails under the comma settings.
// Unlike the integer forms, spaces are accepted on both sides. Too small and too large differ:
// 1e-6000 succeeds as 0, while 1e4933 fails.
TEST(TextToFloat, FollowsTheGivenDecimalSeparatorOnly) {
    TFormatSettings comma;  // Brazilian defaults
    TFormatSettings point = TFormatSettings::Invariant();
    struct {
        const char* text;
        // A pointer lets rows share the two settings objects above, which must outlive the table.
        const TFormatSettings* settings;
        bool ok;
        long double value;
    } cases[] = {
        {"3,5", &comma, true, 3.5L},
        {"3.5", &point, true, 3.5L},
        {"3.5", &comma, false, 0},
        {"3,5", &point, false, 0},
        {"  -2,25  ", &comma, true, -2.25L},
        {"+1", &comma, true, 1},
        {",5", &comma, true, 0.5L},
        {"5,", &comma, true, 5},
        {"1E3", &comma, true, 1000},
        {"1,5e-2", &comma, true, 0.015L},
        {"2e+2", &point, true, 200},
        {"0", &point, true, 0},
        {"1e-6000", &point, true, 0},
        {"1.18973149535723176502e+4932", &point, true, LDBL_MAX},
        {"1e4933", &point, false, 0},
        {"1e99999999999", &point, false, 0},
        {"", &point, false, 0},
        {".", &point, false, 0},
        {"-", &point, false, 0},
        {"1e", &point, false, 0},
        {"1e+", &point, false, 0},
        {"1.000.5", &point, false, 0},
        {"1.2.3", &point, false, 0},
        {"INF", &point, false, 0},
        {"NAN", &point, false, 0},
        {"0x10", &point, false, 0},
        {"1 2", &point, false, 0},
    };
    for (const auto& c : cases) {
        long double v = -99;
        EXPECT_EQ(TextToFloat(c.text, v, *c.settings), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        } else {
            EXPECT_EQ(v, -99) << c.text;
        }
    }
    // Correctly rounded: the nearest 80-bit real to the decimal text.
    long double tenth;
    // A failed parse leaves the target unwritten, so the test has to stop here rather than compare
    // an uninitialized value.
    ASSERT_TRUE(TextToFloat("0.1", tenth, point));
    // The literal is a long double on purpose: where that type is wider than double, 0.1L and 0.1
    // differ, and a parse that went through double would be caught.
    EXPECT_EQ(tenth, 0.1L);
    try {
        StrToFloat("x", point);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x' is not a valid floating point value");
    }
}

// The expected values are ten-thousandths: 12,5 is 125000. Ties go to the even neighbour: 1,23455
// is 12345.5 and becomes 12346, 1,23445 is 12344.5 and becomes 12344. Any further digit above the
// tie rounds up, as 1,234451 does to 12345.
TEST(TextToCurr, RoundsToFourDecimalsExactly) {
    TFormatSettings comma;
    struct {
        const char* text;
        bool ok;
        int64_t scaled;
    } cases[] = {
        {"12,5", true, 125000},
        {"-0,0001", true, -1},
        {"1,23455", true, 12346},    // tie: to even
        {"1,23445", true, 12344},    // tie: to even
        {"1,234451", true, 12345},   // above the tie
        {"0,00004", true, 0},
        {"0,00005", true, 0},        // tie at zero stays zero
        {"0,00006", true, 1},
        {"1e2", true, 1000000},
        {"922337203685477,5807", true, INT64_MAX},
        {"-922337203685477,5808", true, INT64_MIN},
        {"922337203685477,5808", false, 0},
        {"1e15", false, 0},
        {"12.5", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        int64_t v = -99;
        EXPECT_EQ(TextToCurr(c.text, v, comma), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.scaled) << c.text;
        }
    }
}

TEST(CurrToStr, ShowsAtMostFourDecimalsAndNoExponent) {
    TFormatSettings comma;
    TFormatSettings point = TFormatSettings::Invariant();
    EXPECT_EQ(CurrToStr(125000, comma), "12,5");
    EXPECT_EQ(CurrToStr(125000, point), "12.5");
    EXPECT_EQ(CurrToStr(20000, comma), "2");
    EXPECT_EQ(CurrToStr(-1, comma), "-0,0001");
    EXPECT_EQ(CurrToStr(0, comma), "0");
    EXPECT_EQ(CurrToStr(INT64_MAX, comma), "922337203685477,5807");
    // The magnitude of INT64_MIN doesn't fit a signed 64-bit integer, so writing it by plain
    // negation would overflow.
    EXPECT_EQ(CurrToStr(INT64_MIN, comma), "-922337203685477,5808");
}

TEST(FloatToStr, KeepsTheExtremesReadable) {
    TFormatSettings comma;
    // The sign of a negative zero is dropped.
    EXPECT_EQ(FloatToStr(-0.0L, comma), "0");
    // Widening keeps the error of the float, which shows up within the fifteen digits.
    EXPECT_EQ(FloatToStr(static_cast<long double>(0.1f), comma), "0,100000001490116");
    EXPECT_EQ(FloatToStr(1e15L, comma), "1E15");
    // 1e14 has fifteen digits and is written out; 1e15 has sixteen and switches to the exponent
    // form.
    EXPECT_EQ(FloatToStr(1e14L, comma), "100000000000000");
    EXPECT_EQ(FloatToStr(-1.5e-7L, comma), "-1,5E-7");
    EXPECT_EQ(FloatToStr(LDBL_MAX, comma), "1,18973149535723E4932");
    EXPECT_EQ(FloatToStr(HUGE_VALL, comma), "INF");
    EXPECT_EQ(FloatToStr(-HUGE_VALL, comma), "-INF");
    EXPECT_EQ(FloatToStr(std::nanl(""), comma), "NAN");
    // Rounding to fifteen digits carries through all the nines and has to yield a clean 1.
    EXPECT_EQ(FloatToStr(0.999999999999999999L, comma), "1");
}

}  // namespace
}  // namespace vrd::rtl
