/*
 * Checks LIKE matching on ANSI and UTF-16 text, and the case mapping of wide text. Fixed cases
 * state their answers and a recursive walk supplies them for random small inputs; both sets go
 * through LikeMatch and, converted by AnsiToWide, through WideLikeMatch, so the two forms must
 * agree. Long runs of % then try inputs that the walk could not finish.
 */
#include "engine/core/values/wide_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/rtl/codepage.h"

namespace {

using vrd::LikeMatch;
using vrd::WideLikeMatch;

// The matching walk as first written: recursive at every "%", exponential in
// the count of "%". Kept as the reference that the memoised matcher must
// agree with on every small case.
bool ReferenceLike(const char* t, const char* p, bool escapeUsed, char escape) {
    for (;;) {
        // A last % matches whatever is left, even nothing, so this test stands before the one for
        // the end of the text: "" LIKE "%" is true. In "%%" the first % is not last, and an empty
        // text fails on the next line.
        if (p[0] == '%' && p[1] == 0) return true;
        if (*t == 0) return *p == 0;
        if (*p == '%') {
            // Only non-empty rests of the text are tried, so a % that is not last needs a
            // character to stand at. For "ba" LIKE "%a" the rest "ba" fails on its b, then "a"
            // matches.
            for (const char* s = t; *s; ++s)
                if (ReferenceLike(s, p + 1, escapeUsed, escape)) return true;
            return false;
        }
        if (*p != '_') {
            // The wildcards were tested first, so an escape of % or _ keeps its wildcard meaning.
            // After the step over the escape the next character is compared literally: in "100!%"
            // the % must equal the text's own.
            if (escapeUsed && *p == escape) ++p;
            if (*p != *t) return false;  // also the end of the pattern against a character
        }
        ++t;
        ++p;
    }
}

struct LikeCase {
    const char* text;
    const char* pattern;
    bool escapeUsed;
    char escape;
    bool caseInsensitive;
    bool expected;
};

const LikeCase kCases[] = {
    {"", "%", false, 0, false, true},
    {"", "%%", false, 0, false, false},
    {"x", "%%", false, 0, false, true},
    {"", "", false, 0, false, true},
    {"a", "", false, 0, false, false},
    {"", "_", false, 0, false, false},
    {"a", "a%", false, 0, false, true},
    {"abc", "a%", false, 0, false, true},
    {"ba", "%a", false, 0, false, true},
    {"ab", "%a", false, 0, false, false},
    {"abc", "a_c", false, 0, false, true},
    {"ac", "a_c", false, 0, false, false},
    {"a", "a%%", false, 0, false, false},  // "%%" after the text's end needs a character
    {"100%", "100!%", true, '!', false, true},
    {"1000", "100!%", true, '!', false, false},
    {"a_c", "a!_c", true, '!', false, true},
    {"abc", "a!_c", true, '!', false, false},
    {"a!", "a!!", true, '!', false, true},
    {"a", "a!", true, '!', false, false},    // escape at the end: fails when reached
    {"ab", "a!", true, '!', false, false},
    {"b", "a!", true, '!', false, false},
    {"axc", "a%c", true, '%', false, true},  // "%" as escape character does not escape
    {"ABC", "a%", false, 0, true, true},
    {"ABC", "a%", false, 0, false, false},
    {"S\xC3O PAULO", "s\xE3o%", false, 0, true, true},
    {"SAO PAULO", "s\xE3o%", false, 0, true, false},  // accents still count
    {"Jo\xE3o", "Jo_o", false, 0, false, true},
};

TEST(LikeMatch, GivesTheEstablishedResults) {
    for (const auto& c : kCases) {
        std::string text = c.text;
        EXPECT_EQ(LikeMatch(text, c.pattern, c.escapeUsed, c.escape, c.caseInsensitive), c.expected)
            << "'" << c.text << "' LIKE '" << c.pattern << "'";
        // Going through unsigned char keeps an escape above 0x7F at its value; a signed 0xE3 would
        // widen to 0xFFE3.
        EXPECT_EQ(WideLikeMatch(vrd::rtl::AnsiToWide(text), vrd::rtl::AnsiToWide(c.pattern), c.escapeUsed,
                                static_cast<char16_t>(static_cast<unsigned char>(c.escape)), c.caseInsensitive),
                  c.expected)
            << "wide '" << c.text << "' LIKE '" << c.pattern << "'";
    }
}

TEST(LikeMatch, TextsEndAtTheirFirstZero) {
    // The length is passed because a string built from the bare literal would stop at the zero by
    // itself.
    EXPECT_TRUE(LikeMatch(std::string("abc\0def", 7), "abc", false, 0, false));
    EXPECT_TRUE(LikeMatch("abc", std::string("a%\0x", 4), false, 0, false));
    EXPECT_TRUE(WideLikeMatch(std::u16string(u"ab\0c", 4), u"ab", false, 0, false));
}

TEST(LikeMatch, AgreesWithTheRecursiveWalkOnEverySmallCase) {
    std::mt19937 random(20240501);
    const char alphabet[] = "ab%_!";
    // Draws 0 to maxLength characters from the first entries of the alphabet: 3 symbols give a, b
    // and %, 5 add _ and !. The short limits keep the exponential reference affordable.
    auto make = [&](size_t maxLength, int symbols) {
        std::string s(random() % (maxLength + 1), ' ');
        for (auto& ch : s) ch = alphabet[random() % symbols];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string text = make(7, 3);  // text may hold "%" too
        std::string pattern = make(8, 5);
        bool escapeUsed = random() % 2;
        char escape = "!%_a"[random() % 4];
        bool expected = ReferenceLike(text.c_str(), pattern.c_str(), escapeUsed, escape);
        ASSERT_EQ(LikeMatch(text, pattern, escapeUsed, escape, false), expected)
            << "'" << text << "' LIKE '" << pattern << "' escape " << escapeUsed << escape;
        ASSERT_EQ(WideLikeMatch(vrd::rtl::AnsiToWide(text), vrd::rtl::AnsiToWide(pattern), escapeUsed,
                                static_cast<char16_t>(escape), false),
                  expected);
    }
}

// Walked naively, 40 "%" over 20,000 characters would try on the order of
// 20,000^40 paths before failing; memoised it answers at once.
TEST(LikeMatch, ManyPercentSignsOverALongTextAnswerWithoutBacktracking) {
    std::string text(20000, 'a');
    std::string pattern(40, '%');
    EXPECT_FALSE(LikeMatch(text, pattern + "b", false, 0, false));
    EXPECT_TRUE(LikeMatch(text, pattern + "a", false, 0, false));
    EXPECT_TRUE(LikeMatch(text + "b", pattern + "b", false, 0, true));
    std::string interleaved;
    for (int i = 0; i < 40; ++i) interleaved += "%a";
    // With no c in the text, every placement of the forty "%a" has to be ruled out. With a closing
    // % instead, forty letters are enough and the % takes the rest.
    EXPECT_FALSE(WideLikeMatch(std::u16string(20000, u'a'), vrd::rtl::AnsiToWide(interleaved + "%c"), false, 0, false));
    EXPECT_TRUE(WideLikeMatch(std::u16string(20000, u'a'), vrd::rtl::AnsiToWide(interleaved + "%"), false, 0, false));
}

TEST(WideText, CaseMappingOfWideText) {
    EXPECT_EQ(vrd::WideToUpper(u""), u"");
    EXPECT_EQ(vrd::WideToUpper(u"São Paulo"), u"SÃO PAULO");
    EXPECT_EQ(vrd::WideToLower(u"ÁRVORE Ω"), u"árvore ω");
    // The pattern matches the first three letters across case, accent included, and % takes the
    // last two.
    EXPECT_TRUE(WideLikeMatch(u"ΑΘΉΝΑ", u"αθή%", false, 0, true));
}

}  // namespace
