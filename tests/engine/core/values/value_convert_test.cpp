/*
 * Checks the conversion of raw values from one base type to another, including the native error
 * code of a failure. The case tables pair a source value with a target type and the expected text,
 * and RunCases goes through them twice, under decimal-comma and decimal-point settings, because
 * reading and writing text depends on the settings in force. Conv converts, renders the resulting
 * block and frees it, so results and failures alike compare as strings. Code 30051 stands for a
 * value its rule cannot take, 30052 for a pair without a rule and also for an empty memo. A matrix
 * of type pairs pins down which rules exist.
 */
#include "engine/core/values/value_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "platform/rtl/format_settings.h"
#include "tests/engine/core/values/value_samples.h"

namespace vrd {
namespace {

using namespace vrd::test;

// Day 730120 is 1 January 2000; 366 + 3 * 365 + 366 = 1827 days lead to 1 January 2005, and 30
// more to 731977.
constexpr int32_t kDay20050131 = 731977;
// Milliseconds since midnight: (10 * 3600 + 20 * 60 + 30) * 1000 = 37230000.
constexpr int32_t kMs102030 = 37230000;

// The result rendered, or "E" and the native code of the failure.
std::string Conv(const Sample& s, B to, int32_t sourceSize) {
    // Other exception types are not caught here, so they fail the test instead of passing for an
    // expected error code.
    try {
        // Starts at an impossible size: if the conversion left it alone, a text result would
        // render with a size mark and miss its expectation. Numeric results render without a look
        // at the size.
        int32_t size = -7;
        void* p = ConvertValue(s.bytes.data(), sourceSize, s.type, size, to);
        std::string r = Render(to, p, size);
        // The block belongs to the caller and can go once r holds its text. When ConvertValue
        // throws, p was never set and there is nothing to free.
        MemoryManager().FreeAndNillMem(p);
        return r;
    } catch (const EVRDException& e) {
        return "E" + std::to_string(e.NativeError);
    }
}
// Passes the whole byte count, which for text includes the terminating zero and for memos is the
// bare length. A test that needs an unknown size calls the three-argument form with -1.
std::string Conv(const Sample& s, B to) { return Conv(s, to, s.size()); }

rtl::TFormatSettings DecimalPointSettings() { return rtl::TFormatSettings::Invariant(); }

struct Case {
    Sample source;
    B to;
    const char* comma;  // Brazilian settings: decimal comma, dd/mm/yyyy
    const char* point;  // decimal point, m/d/yyyy, 12-hour times; nullptr: as comma
};

void RunCases(const std::vector<Case>& cases) {
    const rtl::TFormatSettings comma;
    const rtl::TFormatSettings point = DecimalPointSettings();
    for (const auto& c : cases) {
        // Render works with fixed settings of its own, so the label reads the same in both passes.
        const std::string what = BaseTypeToName(c.source.type) + " " + Render(c.source.type, c.source.bytes.data(),
                                                                              c.source.size()) +
                                 " to " + BaseTypeToName(c.to);
        {
            // The scope lives as long as the inner block, so the comma settings are gone before
            // the point settings are installed.
            rtl::ScopedFormatSettings scope(comma);
            EXPECT_EQ(Conv(c.source, c.to), c.comma) << what << " (decimal comma)";
        }
        {
            rtl::ScopedFormatSettings scope(point);
            // A null point expectation still asserts something: the result must not change with
            // the settings.
            EXPECT_EQ(Conv(c.source, c.to), c.point ? c.point : c.comma) << what << " (decimal point)";
        }
    }
}

// Integer targets narrower than 32 bits keep the low bits of the parsed number, so "300" becomes
// 300 - 256 = 44 as BYTE, while "9999999999" does not fit 32 bits and fails for INTEGER but not
// for LARGEINT. Text that is no truth word gives false rather than an error, and the trailing
// space in "TRUE " is enough for that.
TEST(ConvertValue, FromSingleByteText) {
    // With the decimal comma, points may group thousands, but the groups must be well formed:
    // "-1.234,5" is -1234.5 and "1.23,5" fails. "1.234" holds a single point and reads as 1.234
    // under both settings. Dates written year first are read under both settings, whereas
    // "31/01/2005" needs the day-first order. CURRENCY rounds to four decimals, so "1,23456" ends
    // as 1.2346.
    RunCases({
        {Str("abc"), B::String, "abc", nullptr},
        {Str("abc"), B::Char, "abc", nullptr},
        {Str("abc"), B::WideString, "w:abc", nullptr},
        {Str("A\xE7\xE3o"), B::WideChar, "w:A\xE7\xE3o", nullptr},
        {Str("abc"), B::Blob, "abc\\0", nullptr},
        {Str(""), B::String, "", nullptr},
        {Str("123"), B::ShortInt, "123", nullptr},
        {Str("123"), B::SmallInt, "123", nullptr},
        {Str("123"), B::Integer, "123", nullptr},
        {Str("123"), B::LargeInt, "123", nullptr},
        {Str("123"), B::Word, "123", nullptr},
        {Str("300"), B::Byte, "44", nullptr},
        {Str("-1"), B::Cardinal, "4294967295", nullptr},
        {Str("$FF"), B::Integer, "255", nullptr},
        {Str("9999999999"), B::Integer, "E30051", nullptr},
        {Str("9999999999"), B::LargeInt, "9999999999", nullptr},
        {Str("abc"), B::Integer, "E30051", nullptr},
        {Str(""), B::Integer, "E30051", nullptr},
        {Str("3.5"), B::Float, "3.5", nullptr},
        {Str("3.5"), B::Single, "3.5", nullptr},
        {Str("3.5"), B::Extended, "3.5", nullptr},
        // A number written as text in the plain form or in the regional one
        // reads back, whichever the settings are.
        {Str("3,5"), B::Float, "3.5", "E30051"},
        {Str("-1.234,5"), B::Float, "-1234.5", "E30051"},
        {Str("1.234.567"), B::Float, "1234567", "E30051"},
        {Str("1.234"), B::Float, "1.234", nullptr},
        {Str("1,5E2"), B::Float, "150", "E30051"},
        {Str("1.23,5"), B::Float, "E30051", nullptr},
        {Str(".234,5"), B::Float, "E30051", nullptr},
        {Str("1,2,3"), B::Float, "E30051", nullptr},
        {Str("1e300"), B::Single, "E30051", nullptr},
        {Str("1e300"), B::Float, "1E300", nullptr},
        {Str("1e400"), B::Float, "E30051", nullptr},
        {Str("1e400"), B::Extended, "1E400", nullptr},
        {Str("2005-01-31 10:20:30"), B::Date, "d731977", nullptr},
        {Str("2005-01-31 10:20:30"), B::DateTime, "(731977,37230000)", nullptr},
        {Str("2005-01-31"), B::DateTime, "(731977,0)", nullptr},
        {Str("2005/01/31"), B::Date, "d731977", nullptr},
        {Str("2005-02-30"), B::Date, "E30051", nullptr},
        {Str("31/01/2005"), B::Date, "d731977", "E30051"},
        {Str("1/31/2005"), B::Date, "E30051", "d731977"},
        {Str("10:20:30"), B::Time, "t37230000", nullptr},
        {Str("10:20"), B::Time, "t37200000", nullptr},
        {Str("10:20 PM"), B::Time, "t80400000", nullptr},
        {Str("31/01/2005 10:20:30"), B::DateTime, "(731977,37230000)", "E30051"},
        {Str("true"), B::Logical, "L-1", nullptr},
        {Str("1"), B::Logical, "L-1", nullptr},
        {Str("yes"), B::Logical, "L0", nullptr},
        {Str("TRUE "), B::Logical, "L0", nullptr},
        {Str(""), B::Logical, "L0", nullptr},
        {Str("12,5"), B::Currency, "12.5", "E30051"},
        {Str("12.5"), B::Currency, "12.5", nullptr},
        {Str("1.234,5"), B::Currency, "1234.5", "E30051"},
        {Str("1,23456"), B::Currency, "1.2346", "E30051"},
    });
}

// Wide text differs from single-byte text in one rule: dates written year first are refused with
// 30051, and a date has to follow the settings. A BLOB takes over the terminator too, so "ab"
// gives six bytes, two for each character and two zeros.
TEST(ConvertValue, FromWideText) {
    RunCases({
        {WStr("abc"), B::String, "abc", nullptr},
        {WStr("abc"), B::WideChar, "w:abc", nullptr},
        {WStr("A\xE7\xE3o"), B::Char, "A\xE7\xE3o", nullptr},
        {WStr("ab"), B::Blob, "a\\0b\\0\\0\\0", nullptr},
        {WStr("42"), B::Integer, "42", nullptr},
        {WStr("9999999999"), B::LargeInt, "9999999999", nullptr},
        {WStr("3.5"), B::Float, "3.5", nullptr},
        {WStr("2005-01-31 10:20:30"), B::DateTime, "E30051", nullptr},
        {WStr("2005-01-31"), B::Date, "E30051", nullptr},
        {WStr("31/01/2005 10:20:30"), B::DateTime, "(731977,37230000)", "E30051"},
        {WStr("10:20:30"), B::Time, "t37230000", nullptr},
        {WStr("TRUE"), B::Logical, "L-1", nullptr},
        {WStr("2,5"), B::Currency, "2.5", "E30051"},
    });
}

// Integers convert by their bits, without a range check. SMALLINT -1 is sign-extended first and
// becomes 4294967295 as CARDINAL; 200 as SHORTINT is 200 - 256 = -56; 4294967301 is 2^32 + 5 and
// leaves 5 in 32 bits. DATE takes the number as a day and TIME as milliseconds, while DATETIME
// takes it as a day with time 0. A nonzero number becomes the logical -1, even from -3.
TEST(ConvertValue, FromIntegers) {
    RunCases({
        {Int(B::SmallInt, -1), B::Word, "65535", nullptr},
        {Int(B::SmallInt, -1), B::Cardinal, "4294967295", nullptr},
        {Int(B::SmallInt, -1), B::LargeInt, "-1", nullptr},
        {Int(B::SmallInt, -1), B::String, "-1", nullptr},
        {Int(B::SmallInt, -1), B::WideString, "w:-1", nullptr},
        {Int(B::Integer, 300), B::Byte, "44", nullptr},
        {Int(B::Integer, 300), B::ShortInt, "44", nullptr},
        {Int(B::Integer, 200), B::ShortInt, "-56", nullptr},
        {Int(B::Byte, 200), B::Integer, "200", nullptr},
        {Int(B::Cardinal, 4294967295), B::String, "4294967295", nullptr},
        {Int(B::Cardinal, 4294967295), B::Integer, "-1", nullptr},
        {Int(B::Cardinal, 4294967295), B::LargeInt, "4294967295", nullptr},
        {Int(B::Cardinal, 4294967295), B::Float, "4294967295", nullptr},
        {Int(B::LargeInt, 4294967301), B::Integer, "5", nullptr},
        {Int(B::LargeInt, 4294967301), B::Date, "d5", nullptr},
        {Int(B::LargeInt, INT64_MIN), B::String, "-9223372036854775808", nullptr},
        {Int(B::Integer, 730120), B::Date, "d730120", nullptr},
        {Int(B::Integer, 730120), B::Time, "t730120", nullptr},
        {Int(B::Integer, 730120), B::DateTime, "(730120,0)", nullptr},
        {Int(B::Integer, 7), B::Single, "7", nullptr},
        {Int(B::Integer, 7), B::Extended, "7", nullptr},
        {Int(B::ShortInt, -3), B::Currency, "-3", nullptr},
        {Int(B::ShortInt, -3), B::Logical, "L-1", nullptr},
        {Int(B::Byte, 0), B::Logical, "L0", nullptr},
        {Int(B::Integer, 1), B::Blob, "E30052", nullptr},
    });
}

// Reals are cut toward zero before they become integers: -2.7 gives -2, which as BYTE is 256 - 2 =
// 254. NAN and 1e30 have no integer form and fail. TIME keeps the remainder of a day of 86400000
// ms with its sign, so 86400001.5 gives 1. DATETIME splits off the fraction as time: 1.5 is day 1
// and 0.5 * 86400000 = 43200000 ms. A finite value too large for SINGLE fails, but infinity passes
// through.
TEST(ConvertValue, FromReals) {
    RunCases({
        {Real(B::Float, 3.5), B::String, "3,5", "3.5"},
        {Real(B::Float, 3.5), B::WideString, "w:3,5", "w:3.5"},
        {Real(B::Float, 1e20), B::String, "1E20", nullptr},
        {Real(B::Float, 1.0 / 3), B::String, "0,333333333333333", "0.333333333333333"},
        {Real(B::Single, 0.1), B::String, "0,100000001490116", "0.100000001490116"},
        {Real(B::Float, NAN), B::String, "NAN", nullptr},
        {Real(B::Float, -2.7), B::Integer, "-2", nullptr},
        {Real(B::Float, -2.7), B::Byte, "254", nullptr},
        {Real(B::Float, 1e30), B::Integer, "E30051", nullptr},
        {Real(B::Float, NAN), B::LargeInt, "E30051", nullptr},
        {Real(B::Float, 1.5), B::Date, "d1", nullptr},
        {Real(B::Float, 1.5), B::Time, "t1", nullptr},
        {Real(B::Float, 86400001.5), B::Time, "t1", nullptr},
        {Real(B::Float, -86400001.5), B::Time, "t-1", nullptr},
        {Real(B::Float, 1.5), B::DateTime, "(1,43200000)", nullptr},
        {Real(B::Float, -1.5), B::DateTime, "(-1,-43200000)", nullptr},
        {Real(B::Extended, 1e300), B::Single, "E30051", nullptr},
        {Real(B::Extended, 1e300), B::Float, "1E300", nullptr},
        {Real(B::Extended, 1e4000L), B::Float, "E30051", nullptr},
        {Real(B::Float, INFINITY), B::Single, "INF", nullptr},
        {Real(B::Float, 2.5), B::Currency, "2.5", nullptr},
        {Real(B::Float, 0), B::Logical, "L0", nullptr},
        {Real(B::Float, 0.5), B::Logical, "L-1", nullptr},
        {Real(B::Single, 1), B::Blob, "E30052", nullptr},
    });
}

// An empty day renders as empty text and counts as false, and so does a TIME of 0. A TIME turned
// into DATETIME gets the empty day, -2147483648; turned into TIME, that day leaves -2147483648 +
// 24 * 86400000 = -73883648. SMALLINT keeps the low 16 bits of a day: 730120 - 11 * 65536 = 9224.
// In a DATETIME the time counts as a fraction of the day, and as CURRENCY one millisecond vanishes
// in the rounding to four decimals.
TEST(ConvertValue, FromDatesAndTimes) {
    RunCases({
        {Day(730120), B::String, "01/01/2000", "1/1/2000"},
        {Day(730120), B::WideString, "w:01/01/2000", "w:1/1/2000"},
        {Day(730120), B::Integer, "730120", nullptr},
        {Day(730120), B::SmallInt, "9224", nullptr},
        {Day(730120), B::Float, "730120", nullptr},
        {Day(730120), B::Currency, "730120", nullptr},
        {Day(730120), B::Time, "t730120", nullptr},
        {Day(730120), B::DateTime, "(730120,0)", nullptr},
        {Day(730120), B::Logical, "L-1", nullptr},
        {Day(EmptyDayNumber), B::String, "", nullptr},
        {Day(EmptyDayNumber), B::WideChar, "w:", nullptr},
        {Day(EmptyDayNumber), B::Logical, "L0", nullptr},
        {Day(EmptyDayNumber), B::Time, "t-73883648", nullptr},
        {Day(1), B::Blob, "E30052", nullptr},
        {MSecs(kMs102030), B::String, "10:20:30", "10:20:30 AM"},
        {MSecs(kMs102030), B::Integer, "37230000", nullptr},
        {MSecs(kMs102030), B::Float, "37230000", nullptr},
        {MSecs(kMs102030), B::Date, "d37230000", nullptr},
        {MSecs(kMs102030), B::DateTime, "(-2147483648,37230000)", nullptr},
        {MSecs(kMs102030), B::Logical, "L-1", nullptr},
        {MSecs(0), B::String, "", nullptr},
        {MSecs(0), B::Logical, "L0", nullptr},
        {Stamp(730120, 43200000), B::Float, "730120.5", nullptr},
        {Stamp(730120, 43200000), B::Currency, "730120.5", nullptr},
        {Stamp(730120, 43200000), B::String, "01/01/2000 12:00:00", "1/1/2000 12:00:00 PM"},
        {Stamp(730120, 43200000), B::Integer, "730120", nullptr},
        {Stamp(730120, 43200000), B::Date, "d730120", nullptr},
        {Stamp(730120, 43200000), B::Time, "t43200000", nullptr},
        {Stamp(730120, 43200000), B::Logical, "L-1", nullptr},
        {Stamp(730120, 0), B::String, "01/01/2000", "1/1/2000"},
        {Stamp(kDay20050131, kMs102030), B::WideString, "w:31/01/2005 10:20:30", "w:1/31/2005 10:20:30 AM"},
        {Stamp(1, 1), B::Currency, "1", nullptr},
        {Stamp(EmptyDayNumber, 0), B::String, "", nullptr},
        {Stamp(EmptyDayNumber, 0), B::Logical, "L0", nullptr},
        {Stamp(EmptyDayNumber, 0), B::Float, "0", nullptr},
        {Stamp(EmptyDayNumber, kMs102030), B::String, "10:20:30", "10:20:30 AM"},
        {Stamp(EmptyDayNumber, kMs102030), B::Logical, "L-1", nullptr},
    });
}

// A nonzero LOGICAL becomes 1 as a number, although true is stored as -1, but LOGICAL to LOGICAL
// keeps the raw value, so 5 stays 5. CURRENCY is rounded to four decimals as text and cut toward
// zero as an integer: -2.75 gives -2. An amount of 1e30 has a rule for STRING but is too large for
// it, hence 30051 and not 30052.
TEST(ConvertValue, FromLogicalAndCurrency) {
    RunCases({
        {Logical(-1), B::String, "True", nullptr},
        {Logical(0), B::WideString, "w:False", nullptr},
        {Logical(-1), B::Integer, "1", nullptr},
        {Logical(5), B::Byte, "1", nullptr},
        {Logical(0), B::LargeInt, "0", nullptr},
        {Logical(-1), B::Float, "1", nullptr},
        {Logical(5), B::Logical, "L5", nullptr},
        {Logical(-1), B::Currency, "E30052", nullptr},
        {Logical(-1), B::Date, "E30052", nullptr},
        {Logical(-1), B::DateTime, "E30052", nullptr},
        {Curr(12.5), B::String, "12,5", "12.5"},
        {Curr(1.23456), B::String, "1,2346", "1.2346"},
        {Curr(-2.75), B::Integer, "-2", nullptr},
        {Curr(12.5), B::Float, "12.5", nullptr},
        {Curr(12.5), B::Logical, "L-1", nullptr},
        {Curr(0), B::Logical, "L0", nullptr},
        {Curr(1e30), B::String, "E30051", nullptr},
        {Curr(12.5), B::Time, "E30052", nullptr},
    });
}

// A memo has no terminator, so its size decides where it ends. With a zero inside, the STRING
// block still has room for all 5 bytes and a terminator, 6 in all, though its text stops at "ab";
// the WIDESTRING and BLOB results are sized by the shortened text. LARGEINT refuses "9999999999"
// from a memo although it accepts it from plain text. An empty memo raises 30052, as if the pair
// had no rule.
TEST(ConvertValue, FromMemos) {
    RunCases({
        {Memo("abc"), B::String, "abc", nullptr},
        {Memo("abc"), B::Char, "abc", nullptr},
        {Memo(std::string("ab\0cd", 5)), B::String, "ab<size 6>", nullptr},
        {Memo(std::string("ab\0cd", 5)), B::WideString, "w:ab", nullptr},
        {Memo(std::string("ab\0cd", 5)), B::Blob, "ab\\0", nullptr},
        {Memo("42"), B::LargeInt, "42", nullptr},
        {Memo("9999999999"), B::LargeInt, "E30051", nullptr},
        {Memo("3.5"), B::Float, "3.5", nullptr},
        {Memo("2005-01-31"), B::Date, "E30051", nullptr},
        {Memo("31/01/2005"), B::Date, "d731977", "E30051"},
        {Memo("TRUE"), B::Logical, "L-1", nullptr},
        {Memo(""), B::String, "E30052", nullptr},
        {WideMemo("abc"), B::String, "abc", nullptr},
        {WideMemo("abc"), B::WideString, "w:abc", nullptr},
        {WideMemo("ab"), B::Blob, "a\\0b\\0\\0\\0", nullptr},
        {WideMemo("42"), B::Integer, "42", nullptr},
        {WideMemo("9999999999"), B::LargeInt, "E30051", nullptr},
        {WideMemo(""), B::WideString, "E30052", nullptr},
    });
    // Stands outside the table because RunCases passes the real size of the sample.
    EXPECT_EQ(Conv(Memo("abc"), B::String, -1), "E30052") << "a MEMO of unknown size";
}

// Every pair of base types either has a rule (the conversion succeeds or, for
// a value it cannot take, fails with 30051) or raises 30052.
TEST(ConvertValue, MatrixOfPairsIsComplete) {
    // Rows are source types and columns target types, both in the numeric order of the base types
    // from 1 to 24; 'c' marks a pair with a rule. A new base type needs a row and a column here as
    // well as new loop bounds.
    const char* const rules[24] = {
        "cccccccccccccccccc--cc--",  // CHAR
        "cccccccccccccccccc--cc--",  // WIDECHAR
        "cccccccccccccccccc--cc--",  // STRING
        "cccccccccccccccccc--cc--",  // WIDESTRING
        "ccccccccccccccccc---cc--",  // SHORTINT
        "ccccccccccccccccc---cc--",  // SMALLINT
        "ccccccccccccccccc---cc--",  // INTEGER
        "ccccccccccccccccc---cc--",  // LARGEINT
        "ccccccccccccccccc---cc--",  // BYTE
        "ccccccccccccccccc---cc--",  // WORD
        "ccccccccccccccccc---cc--",  // CARDINAL
        "ccccccccccccccccc---cc--",  // SINGLE
        "ccccccccccccccccc---cc--",  // FLOAT
        "ccccccccccccccccc---cc--",  // EXTENDED
        "ccccccccccccccccc---cc--",  // DATE
        "ccccccccccccccccc---cc--",  // TIME
        "ccccccccccccccccc---cc--",  // DATETIME
        "------------------------",  // BLOB
        "cccccccccccccccccc--cc--",  // MEMO
        "cccccccccccccccccc--cc--",  // WIDEMEMO
        "cccccccccccccc------c---",  // LOGICAL
        "cccccccccccccc------cc--",  // CURRENCY
        "------------------------",  // BYTES
        "------------------------",  // VARBYTES
    };
    // Gives a plain nonzero value of each type. The memos must not be empty, since an empty one
    // raises 30052 and would look like a pair without a rule.
    auto sample = [](B t) -> Sample {
        switch (t) {
            case B::Char:
            case B::String:
            case B::WideChar:
            case B::WideString: return Text(t, "1");
            case B::Memo: return Memo("1");
            case B::WideMemo: return WideMemo("1");
            case B::Date: return Day(730120);
            case B::Time: return MSecs(1000);
            case B::DateTime: return Stamp(730120, 1000);
            case B::Logical: return Logical(-1);
            case B::Currency: return Curr(1);
            case B::Single:
            case B::Float:
            case B::Extended: return Real(t, 1);
            case B::Blob: return Blob("ab");
            case B::Bytes:
            case B::VarBytes: return {t, std::string(16, '\1')};
            default: return Int(t, 1);
        }
    };
    for (int f = 1; f <= 24; ++f) {
        for (int t = 1; t <= 24; ++t) {
            const B from = static_cast<B>(f), to = static_cast<B>(t);
            const std::string result = Conv(sample(from), to);
            const bool hasRule = rules[f - 1][t - 1] == 'c';
            // HasConversion must agree with what ConvertValue does, so both are held against the
            // same table entry.
            EXPECT_EQ(HasConversion(from, to), hasRule) << f << " to " << t;
            // Anything but 30052 will do here: "1" need not be a valid value for the target, and a
            // 30051 still proves that the rule exists.
            if (hasRule)
                EXPECT_NE(result, "E30052") << BaseTypeToName(from) << " to " << BaseTypeToName(to);
            else
                EXPECT_EQ(result, "E30052") << BaseTypeToName(from) << " to " << BaseTypeToName(to);
        }
    }
    for (int outside : {0, 25, 255}) {
        EXPECT_EQ(Conv(Int(B::Integer, 1), static_cast<B>(outside)), "E30052");
        EXPECT_EQ(Conv(Int(B::Integer, 1), static_cast<B>(outside)), "E30052");
    }
}

TEST(ConvertValue, FailuresNameBothTypes) {
    int32_t size = 0;
    const Sample blob = Blob("ab");
    try {
        ConvertValue(blob.bytes.data(), 2, B::Blob, size, B::String);
        // Reached when no exception came; without it a conversion that wrongly succeeds would pass
        // unnoticed.
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Cannot cast from 'BLOB' to 'STRING' - Native error: 30052");
    }
    const Sample text = Str("x1");
    try {
        // With a size of -1 the end of the text is found by its terminating zero, which the sample
        // includes.
        ConvertValue(text.bytes.data(), -1, B::String, size, B::Integer);
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051");
    }
    try {
        // Type number 0 has no name of its own, and the message shows it as 'Unknown'.
        ConvertValue(text.bytes.data(), -1, B::String, size, static_cast<B>(0));
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Cannot cast from 'STRING' to 'Unknown' - Native error: 30052");
    }
}

TEST(ConvertValue, ResultIsAnOwnedBlockOfTheTargetSize) {
    const Sample s = Str("12");
    int32_t size = 0;
    void* p = ConvertValue(s.bytes.data(), -1, B::String, size, B::Extended);
    // EXTENDED takes 10 bytes in a block, whatever sizeof(long double) is on the platform.
    EXPECT_EQ(size, 10);
    EXPECT_EQ(MemoryManager().GetMemSize(p), 10);
    // Freed before p is reused for the second result; otherwise the first block would be lost.
    MemoryManager().FreeAndNillMem(p);
    p = ConvertBuffer(s.bytes.data(), -1, B::String, B::WideString);
    // Two characters and the terminator at two bytes each: (2 + 1) * 2 = 6.
    EXPECT_EQ(MemoryManager().GetMemSize(p), 6);
    MemoryManager().FreeAndNillMem(p);
}

}  // namespace
}  // namespace vrd
