/*
 * Checks conversions between Windows-1252 bytes, UTF-16 and UTF-8 against tables of exact results.
 * Text goes from one encoding to another directly or by way of the third, and both routes must
 * agree. Characters with no byte in the code page become '?', while malformed input becomes U+FFFD
 * in Unicode output and so ends as '?' in the code page.
 */
#include "platform/rtl/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace vrd::rtl {
namespace {

TEST(Codepage, EveryByteMapsAndRoundTrips) {
    // The code page's own characters at 0x80-0x9F, the undefined bytes to
    // their own code points.
    const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                               0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                               0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string all;
    std::u16string expected;
    // The counter is an int because an unsigned char could never reach 256. The text starts with a
    // zero byte, so the conversions must go by length and not stop at a terminator.
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
        // Byte 0x80 takes high[0], U+20AC, while 0xE7 lies outside the table and maps to U+00E7.
        expected += b >= 0x80 && b <= 0x9F ? high[b - 0x80] : static_cast<char16_t>(b);
    }
    EXPECT_EQ(AnsiToWide(all), expected);
    EXPECT_EQ(WideToAnsi(expected), all);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
    EXPECT_EQ(Utf8ToWide(AnsiToUtf8(all)), expected);
    EXPECT_EQ(WideToUtf8(expected), AnsiToUtf8(all));
}

TEST(Codepage, ConvertsTypicalText) {
    // "Ação €5 – “ok”" in Windows-1252 and UTF-8.
    const std::string ansi =
        "A\xE7\xE3o \x80"
        "5 \x96 \x93ok\x94";
    // The literal is split before the 5 because a hex escape takes in all hex digits that follow
    // it.
    const std::string utf8 =
        "A\xC3\xA7\xC3\xA3o \xE2\x82\xAC"
        "5 \xE2\x80\x93 \xE2\x80\x9Cok\xE2\x80\x9D";
    EXPECT_EQ(AnsiToUtf8(ansi), utf8);
    EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
    EXPECT_EQ(AnsiToWide(ansi), u"A\u00E7\u00E3o \u20AC5 \u2013 \u201Cok\u201D");
}

TEST(Codepage, UnmappableCharactersBecomeQuestionMarks) {
    const struct {
        std::u16string wide;
        std::string ansi;
    } cases[] = {
        {u"\u0100x", "?x"},                        // Latin A with macron: not in the code page
        {u"\u0080\u009F", "??"},                   // C1 controls other than the five undefined bytes
        {u"\u4E2D\u6587", "??"},                   // CJK
        {u"a\U0001F600b", "a?b"},                  // one character outside the BMP: one '?'
        {std::u16string(1, 0xD800) + u"z", "?z"},  // unpaired surrogate
        {std::u16string(1, 0xDC00), "?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToAnsi(c.wide), c.ansi);
        // The way through UTF-8 must lose no more and no less: a lone 0xD800 first becomes U+FFFD,
        // which has no byte in the code page either and gives the same '?'.
        EXPECT_EQ(Utf8ToAnsi(WideToUtf8(c.wide)), c.ansi);
    }
}

TEST(Codepage, MalformedUtf8IsReplacedByteByByte) {
    const struct {
        std::string utf8;
        std::u16string wide;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xC3", u"\uFFFD"},                                // truncated at the end
        {"\xC3(", u"\uFFFD("},                              // bad continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xE2\x82\xAC", u"\u20AC"},
    };
    // After a bad byte, decoding resumes at the very next one. For C3 followed by '(' the first
    // gives U+FFFD and the parenthesis survives, and an encoded surrogate of three bytes gives
    // three replacements.
    for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(Utf8ToAnsi("a\xFF"
                         "b"),
              "a?b");
}

TEST(Codepage, Utf16AndUtf8RoundTripEveryPlane) {
    const std::u16string wide = u"\u0000\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
    EXPECT_EQ(WideToUtf8(u"\U0010FFFF"), "\xF4\x8F\xBF\xBF");
    // A high surrogate at the end of the text has no partner, so it is written as EF BF BD, the
    // UTF-8 form of U+FFFD.
    EXPECT_EQ(WideToUtf8(std::u16string(1, 0xDBFF)), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vrd::rtl
