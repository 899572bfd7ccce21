/*
 * Checks the number and text formatting against tables of inputs and exact expected strings. The
 * format and float tables pass their settings explicitly, so the comma and point forms don't
 * depend on the settings in force. The last test instead goes through the shared current settings,
 * which a scope object replaces and puts back.
 */
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include "platform/rtl/errors.h"
#include "platform/rtl/float_text.h"

namespace vrd::rtl {
namespace {

struct Case {
    const char* format;
    std::initializer_list<TVarRec> args;
    const char* expected;
};

TEST(Format, ProducesThePlatformForms) {
    // These settings decide the decimal comma, the thousands point and the currency sign in the
    // rows below; the integer and string rows don't depend on them.
    TFormatSettings pt;  // Brazilian defaults
    const Case cases[] = {
        {"%d", {42}, "42"},
        {"%.5d", {42}, "00042"},
        {"%.5d", {-42}, "-00042"},
        {"%5d", {42}, "   42"},
        {"%-5d|", {42}, "42   |"},
        {"%.5d", {123456}, "123456"},
        {"%s", {"abc"}, "abc"},
        {"%s", {16384}, "16384"},
        {"%.2s", {"abc"}, "ab"},
        {"%x", {255}, "FF"},
        {"%.4x", {255}, "00FF"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%u", {7}, "7"},
        {"%%", {}, "%"},
        {"%1:s %0:s", {"a", "b"}, "b a"},
        {"%*d", {4, 7}, "   7"},
        {"%f", {1.5}, "1,50"},
        {"%.3f", {-2.0}, "-2,000"},
        {"%n", {1234567.891}, "1.234.567,89"},
        {"%m", {1234.5}, "R$ 1.234,50"},
        {"%m", {-3.0}, "-R$ 3,00"},
        {"%e", {1234.5}, "1,23450000000000E+003"},
        {"%g", {0.5}, "0,5"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.args, pt), c.expected) << c.format;
}

TEST(Format, RejectsMissingAndMismatchedArguments) {
    EXPECT_THROW(Format("%d", {}), EConvertError);
    EXPECT_THROW(Format("%d", {"x"}), EConvertError);
    // An integer argument is not widened for a floating point form: 1 raises here, while 1.5
    // formats in the table above.
    EXPECT_THROW(Format("%f", {1}), EConvertError);
    EXPECT_THROW(Format("%q", {1}), EConvertError);
    EXPECT_THROW(Format("50%", {}), EConvertError);
}

TEST(FloatToStr, GivesFifteenSignificantDigitsInGeneralForm) {
    TFormatSettings pt;
    TFormatSettings en = TFormatSettings::Invariant();
    struct {
        long double value;
        const char* pt;
        const char* en;
    } cases[] = {
        {0, "0", "0"},
        {1.5, "1,5", "1.5"},
        {-0.25, "-0,25", "-0.25"},
        {0.1, "0,1", "0.1"},
        {1.0 / 3.0, "0,333333333333333", "0.333333333333333"},
        {0.0001, "0,0001", "0.0001"},
        {0.00001, "1E-5", "1E-5"},
        {123456789012345.0, "123456789012345", "123456789012345"},
        {1234567890123456.0, "1,23456789012346E15", "1.23456789012346E15"},
        {1e100, "1E100", "1E100"},
    };
    // Both settings must give the same digits and exponent; the rows differ in the separator
    // alone.
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToStr(c.value, pt), c.pt);
        EXPECT_EQ(FloatToStr(c.value, en), c.en);
    }
}

TEST(FormatSettings, ScopedOverrideRestoresThePrevious) {
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
    {
        ScopedFormatSettings scope(TFormatSettings::Invariant());
        EXPECT_EQ(FormatSettings().DecimalSeparator, '.');
        // 2.25 is exact in binary, so this is a true tie: it goes away from zero to 2.3, where
        // half to even would give 2.2.
        EXPECT_EQ(Format("%.1f", {2.25}), "2.3");
    }
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
}

}  // namespace
}  // namespace vrd::rtl
