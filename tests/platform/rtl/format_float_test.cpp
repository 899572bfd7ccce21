// Numbers by display pattern: the patterns the program uses for money,
// quantities and percentages, the sections, and the rounding of binary and
// exact amounts.

#include "platform/rtl/format_float.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vrd::rtl {
namespace {

TEST(FormatFloatTest, PatternsOfTheProgram) {
    struct Case {
        const char* format;
        long double value;
        const char* text;
    };
    const Case cases[] = {
        {",0.00", 1234.5L, "1.234,50"},
        {",0.00", -1234.5L, "-1.234,50"},
        {",0.00", 0.5L, "0,50"},
        {",0.00", 0, "0,00"},
        {",0.00", 1234567.891L, "1.234.567,89"},
        {",0.00", 999.999L, "1.000,00"},
        {",0.00", 100, "100,00"},
        {"###,###,##0.00", 1234.5L, "1.234,50"},
        {"###,###,##0.00", 0.07L, "0,07"},
        // Digits beyond the placeholders go before the first one.
        {"###,###,##0.00", 12345678901.0L, "12.345.678.901,00"},
        {"R$ ,0.00", 1234.5L, "R$ 1.234,50"},
        {"R$ ,0.00", -2, "-R$ 2,00"},
        {",0.00 \x80", 1234.5L, "1.234,50 \x80"},
        {"###,###,##0.00US$", 1234.5L, "1.234,50US$"},
        {"US$###,###,##0.00", 1234.5L, "US$1.234,50"},
        {",0.000", 2.5L, "2,500"},
        {",0.00 %", 12.345L, "12,35 %"},
        {"##0.00 %", 7, "7,00 %"},
        {"##0.0000", 0.12345L, "0,1235"},
        {"0.##", 1234.5L, "1234,5"},
        {"0.##", 3, "3"},
        {"#.##", 0.5L, ",5"},
        {"000", 7, "007"},
        {"'Total: '0", 42, "Total: 42"},
        {"\"0#.,\"0", 5, "0#.,5"},
        // Halves away from zero on the decimal digits.
        {"0.00", 0.125L, "0,13"},
        {"0.00", -0.125L, "-0,13"},
        {"0", 2.5L, "3"},
        // A negative amount that rounds to zero shows no sign.
        {"0.00", -0.001L, "0,00"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.text) << c.format << " " << (double)c.value;
}

TEST(FormatFloatTest, SectionsForNegativeAndZero) {
    const char* format = "#,##0.00;(#,##0.00);zero";
    EXPECT_EQ(FormatFloat(format, 1234.5L), "1.234,50");
    EXPECT_EQ(FormatFloat(format, -1234.5L), "(1.234,50)");
    EXPECT_EQ(FormatFloat(format, 0.001L), "zero");
    // An empty negative section: the first one with its sign.
    EXPECT_EQ(FormatFloat("0.0;;nada", -1.25L), "-1,3");
    EXPECT_EQ(FormatFloat("0.0;;nada", 0), "nada");
    // A ";" inside quotes is text.
    EXPECT_EQ(FormatFloat("0';'0", 12), "1;2");
}

TEST(FormatFloatTest, SeparatorsComeFromTheSettings) {
    TFormatSettings english = TFormatSettings::Invariant();
    english.ThousandSeparator = ',';
    EXPECT_EQ(FormatFloat(",0.00", 1234567.5L, english), "1,234,567.50");
    ScopedFormatSettings scope(english);
    EXPECT_EQ(FormatFloat(",0.00", 1234.5L), "1,234.50");
}

TEST(FormatFloatTest, ExactAmountsRoundExactly) {
    // 1.005 has no exact binary form and lies just below the half.
    EXPECT_EQ(FormatFloat("0.00", 1.005), "1,00");
    EXPECT_EQ(FormatScaled("0.00", 1005, 3), "1,01");
    EXPECT_EQ(FormatScaled(",0.00", 123456789, 2), "1.234.567,89");
    EXPECT_EQ(FormatScaled(",0.00", -5, 2), "-0,05");
    EXPECT_EQ(FormatScaled(",0.00", 0, 2), "0,00");
    EXPECT_EQ(FormatScaled(",0.00", INT64_MIN, 2), "-92.233.720.368.547.758,08");
    EXPECT_EQ(FormatScaled("0", 7, 0), "7");
}

// The money patterns against a plain model over random amounts of every
// size: digits grouped by threes from the point, two decimals, the sign in
// front; and a binary amount agrees with its exactly rounded cents.
TEST(FormatFloatTest, MoneyPatternsMatchAPlainModelOverRandomAmounts) {
    std::mt19937_64 random(20261214);
    auto model = [](int64_t cents) {
        const bool negative = cents < 0;
        const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
        const std::string whole = std::to_string(magnitude / 100);
        std::string grouped;
        for (size_t i = 0; i < whole.size(); ++i) {
            if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
            grouped += whole[i];
        }
        const int fraction = static_cast<int>(magnitude % 100);
        return std::string(negative ? "-" : "") + grouped + "," + (fraction < 10 ? "0" : "") + std::to_string(fraction);
    };
    for (int i = 0; i < 20000; ++i) {
        const int digits = static_cast<int>(random() % 17) + 1;
        int64_t cents = static_cast<int64_t>(random() % 1000000000000000000ULL);
        for (int d = digits; d < 18; ++d) cents /= 10;
        if (random() % 2 != 0) cents = -cents;
        const std::string expected = model(cents);
        ASSERT_EQ(FormatScaled(",0.00", cents, 2), expected) << cents;
        ASSERT_EQ(FormatScaled("###,###,##0.00", cents, 2), expected) << cents;
        if (cents > -(1LL << 50) && cents < (1LL << 50)) {
            // A double near the amount: halfway between this cent and the
            // next never rounds to a third value.
            const long double value = static_cast<long double>(cents) / 100.0L;
            ASSERT_EQ(FormatFloat(",0.00", static_cast<double>(value)), expected) << cents;
        }
    }
}

}  // namespace
}  // namespace vrd::rtl
