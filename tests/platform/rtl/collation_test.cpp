#include "platform/rtl/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using vrd::rtl::AnsiLowerCase;
using vrd::rtl::AnsiUpperCase;
using vrd::rtl::CompareStringAnsi;
using vrd::rtl::CompareStringWide;

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Latin-1 text as Windows-1252 bytes (the two agree from 0xA0 up).
std::string Ansi(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) out += static_cast<char>(u);
    return out;
}

std::vector<std::u16string> SortedWide(std::vector<std::u16string> v, bool ignoreCase = false) {
    std::stable_sort(v.begin(), v.end(), [&](const auto& a, const auto& b) {
        return CompareStringWide(a, b, ignoreCase) < 0;
    });
    return v;
}

TEST(Collation, BrazilianNamesSortWithAccentedLettersBesideTheirBase) {
    std::vector<std::u16string> expected = {u"Ana",     u"André",    u"Ângela",   u"Antônio", u"Bárbara",
                                            u"Beatriz", u"Cecília",  u"Conceição", u"Eduardo", u"Élio",
                                            u"Íris",    u"Isabel",   u"João",     u"Joaquim", u"Óscar",
                                            u"Otávio",  u"Úrsula",   u"Zélia"};
    std::vector<std::u16string> shuffled(expected.rbegin(), expected.rend());
    std::rotate(shuffled.begin(), shuffled.begin() + 7, shuffled.end());
    EXPECT_EQ(SortedWide(shuffled), expected);

    std::vector<std::string> ansi;
    for (const auto& s : shuffled) ansi.push_back(Ansi(s));
    std::sort(ansi.begin(), ansi.end(), [](const auto& a, const auto& b) { return CompareStringAnsi(a, b, true) < 0; });
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ansi[i], Ansi(expected[i])) << i;
}

TEST(Collation, LettersThenAccentsThenCase) {
    // Accents count only when the letters are equal; case only when accents are too.
    std::vector<std::u16string> expected = {u"cafe", u"Cafe", u"café", u"Café", u"cafes", u"cafés"};
    EXPECT_EQ(SortedWide({u"cafés", u"Café", u"cafes", u"café", u"Cafe", u"cafe"}), expected);
    EXPECT_LT(CompareStringWide(u"a", u"á", false), 0);
    EXPECT_LT(CompareStringWide(u"á", u"à", false), 0);
    EXPECT_LT(CompareStringWide(u"à", u"â", false), 0);
    EXPECT_LT(CompareStringWide(u"â", u"ã", false), 0);
    EXPECT_LT(CompareStringWide(u"ã", u"b", false), 0);
    EXPECT_LT(CompareStringWide(u"ação", u"acaso", false), 0);  // letters first: acao < acas
}

TEST(Collation, SymbolsBeforeDigitsBeforeLettersWithStringSort) {
    std::u16string order = u"'- !\"#$%&()*,./:;?@[\\]^_`{|}~+<=>0123456789aAbBzZ";
    for (size_t i = 0; i + 1 < order.size(); ++i)
        EXPECT_LT(CompareStringWide(order.substr(i, 1), order.substr(i + 1, 1), false), 0) << i;
    // The hyphen and the apostrophe are symbols, not skipped.
    EXPECT_LT(CompareStringWide(u"co-op", u"coop", false), 0);
    EXPECT_NE(CompareStringWide(u"dont", u"don't", true), 0);
    EXPECT_LT(CompareStringWide(u"10", u"9", false), 0);  // text, not numbers
}

TEST(Collation, IgnoreCaseDropsCaseButKeepsAccents) {
    struct Case {
        std::u16string a, b;
        int cased, ignoring;
    };
    const Case cases[] = {
        {u"ABC", u"abc", 1, 0},      {u"a", u"A", -1, 0},          {u"É", u"é", 1, 0},
        {u"é", u"E", 1, 1},          {u"ÇÃO", u"ção", 1, 0},        {u"", u"", 0, 0},
        {u"", u"a", -1, -1},         {u"abc", u"ab", 1, 1},        {u"Straße", u"STRASSE", -1, 1},
        {u"ÿ", u"Ÿ", -1, 0},         {u"Ωmega", u"ωMEGA", 1, 0},   {u"ЁЖ", u"ёж", 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(CompareStringWide(c.a, c.b, false)), c.cased) << std::string(c.a.begin(), c.a.end());
        EXPECT_EQ(Sign(CompareStringWide(c.a, c.b, true)), c.ignoring) << std::string(c.a.begin(), c.a.end());
        EXPECT_EQ(Sign(CompareStringWide(c.b, c.a, true)), -c.ignoring);
    }
}

TEST(Collation, LigaturesExpandAndCombiningMarksJoinTheirLetter) {
    EXPECT_LT(CompareStringWide(u"ad", u"æ", false), 0);
    EXPECT_LT(CompareStringWide(u"ae", u"æ", false), 0);
    EXPECT_LT(CompareStringWide(u"æ", u"af", false), 0);
    EXPECT_LT(CompareStringWide(u"sr", u"ß", false), 0);
    EXPECT_LT(CompareStringWide(u"ß", u"st", false), 0);
    EXPECT_LT(CompareStringWide(u"oe", u"œuvre", false), 0);
    EXPECT_EQ(CompareStringWide(u"e\u0301", u"é", false), 0);
    EXPECT_EQ(CompareStringWide(u"Sa\u0303o", u"São", false), 0);
    EXPECT_LT(CompareStringWide(u"o", u"ø", false), 0);
    EXPECT_LT(CompareStringWide(u"ø", u"p", false), 0);
    EXPECT_LT(CompareStringWide(u"2", u"²", false), 0);
    EXPECT_LT(CompareStringWide(u"²", u"3", false), 0);
    EXPECT_LT(CompareStringWide(u"z", u"þ", false), 0);
    EXPECT_LT(CompareStringWide(u"α", u"β", false), 0);
    EXPECT_LT(CompareStringWide(u"z", u"α", false), 0);
    EXPECT_LT(CompareStringWide(u"α", u"а", false), 0);  // Greek before Cyrillic
}

// Every single-byte text: the order is a total order, single-byte text
// compares as its wide form, and the whole order is pinned: stored index
// keys depend on it, so a change here breaks databases.
TEST(Collation, SingleByteOrderIsTotalAndFrozen) {
    std::vector<std::string> all;
    for (int c = 1; c < 256; ++c) all.emplace_back(1, static_cast<char>(c));
    for (const auto& a : all)
        for (const auto& b : all) {
            int ab = Sign(CompareStringAnsi(a, b, false));
            ASSERT_EQ(ab, -Sign(CompareStringAnsi(b, a, false))) << a << b;
            ASSERT_EQ(ab == 0, a == b);
        }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return CompareStringAnsi(a, b, false) < 0; });
    std::string order;
    for (const auto& s : all) order += s;
    for (size_t i = 0; i + 1 < all.size(); ++i) ASSERT_LT(CompareStringAnsi(all[i], all[i + 1], false), 0);
    const std::string frozen =
        "\x01""\x02""\x03""\x04""\x05""\x06""\x07""\x08""\x09""\x0A""\x0B""\x0C""\x0D""\x0E""\x0F""\x10""\x11""\x12""\x13""\x14""\x15""\x16""\x17""\x18""\x19""\x1A""\x1B""\x1C""\x1D""\x1E""\x1F""\x7F""\x81""\x8D""\x8F""\x90""\x9D""'- "
        "\xA0""\xB4""\x98""\xA8""\xB8""\xAF""!\x22""#$%&()*,.\x85""/:;\x3F""@[\x5C""]^_`{|}~+<=>\xA1""\xA2""\xA3"""
        "\xA4""\xA5""\xA6""\xA7""\xA9""\xAB""\xAC""\xAD""\xAE""\xB0""\xB1""\xB6""\xB7""\xBB""\xBF""\xD7""\xF7""\x88""\x96""\x97""\x91""\x92""\x82""\x93""\x94""\x84""\x86""\x87""\x95""\x89""\x8B""\x9B""\x80""01\xB9""\xBD""\xBC""2\xB2"""
        "3\xB3""\xBE""456789aA\xAA""\xE1""\xC1""\xE0""\xC0""\xE2""\xC2""\xE3""\xC3""\xE4""\xC4""\xE5""\xC5""\xE6""\xC6""bBcC\xE7""\xC7""dD\xF0""\xD0""eE\xE9""\xC9"""
        "\xE8""\xC8""\xEA""\xCA""\xEB""\xCB""fF\x83""gGhHiI\xED""\xCD""\xEC""\xCC""\xEE""\xCE""\xEF""\xCF""jJkKlLmMnN\xF1""\xD1""oO\xBA""\xF3""\xD3"""
        "\xF2""\xD2""\xF4""\xD4""\xF5""\xD5""\xF6""\xD6""\xF8""\xD8""\x9C""\x8C""pPqQrRsS\x9A""\x8A""\xDF""tT\x99""uU\xFA""\xDA""\xF9""\xD9""\xFB""\xDB""\xFC""\xDC""vVwW"
        "xXyY\xFD""\xDD""\xFF""\x9F""zZ\x9E""\x8E""\xFE""\xDE""\xB5""";
    EXPECT_EQ(order, frozen);
}

TEST(Collation, WideCaseMappingIsOneUnitPerUnit) {
    EXPECT_EQ(vrd::rtl::WideUpperCase(u""), u"");
    EXPECT_EQ(vrd::rtl::WideUpperCase(u"ação ÿ ß µ œ ǆ ω ё"), u"AÇÃO Ÿ ß Μ Œ Ǆ Ω Ё");
    EXPECT_EQ(vrd::rtl::WideLowerCase(u"AÇÃO Ÿ SS Œ Ω Ё İ"), u"ação ÿ ss œ ω ё i");
    std::u16string surrogates = u"\U0001D400x";
    EXPECT_EQ(vrd::rtl::WideUpperCase(surrogates), u"\U0001D400X");
}

TEST(Collation, SingleByteCaseMappingStaysInTheCodePage) {
    // š œ ž ÿ have their capitals in 0x8A 0x8C 0x8E 0x9F; µ and ß have none.
    EXPECT_EQ(AnsiUpperCase("a\xE7\xE3o \x9A\x9C\x9E\xFF \xB5\xDF \xF7"), "A\xC7\xC3O \x8A\x8C\x8E\x9F \xB5\xDF \xF7");
    EXPECT_EQ(AnsiLowerCase("A\xC7\xC3O \x8A\x8C\x8E\x9F \xB5\xDF \xD7"), "a\xE7\xE3o \x9A\x9C\x9E\xFF \xB5\xDF \xD7");
    EXPECT_EQ(AnsiUpperCase(""), "");
    EXPECT_EQ(AnsiUpperCase("tabela_01"), "TABELA_01");
}

TEST(Collation, SingleCharacterEquality) {
    EXPECT_TRUE(vrd::rtl::AnsiCharsEqual('a', 'A', true));
    EXPECT_FALSE(vrd::rtl::AnsiCharsEqual('a', 'A', false));
    EXPECT_FALSE(vrd::rtl::AnsiCharsEqual('e', '\xE9', true));
    EXPECT_TRUE(vrd::rtl::AnsiCharsEqual('\xC9', '\xE9', true));
    EXPECT_TRUE(vrd::rtl::WideCharsEqual(u'æ', u'Æ', true));
    EXPECT_FALSE(vrd::rtl::WideCharsEqual(u'æ', u'a', true));
    EXPECT_TRUE(vrd::rtl::WideCharsEqual(u'\u212B', u'Å', false));  // the Angstrom sign is Å
}

TEST(Collation, PrimaryComparisonTellsWhereTheLettersDecide) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
        int shorter;
    };
    const Case cases[] = {
        {"JOS\xC9", "JOSE", 0, 0},  // accents and case are not letters
        {"aB", "ab", 0, 0},
        {"ab", "abc", 0, -1},
        {"abc", "AB", 0, 1},
        {"abd", "abc", 1, 0},
        {"JOS\xC9 A", "JOSUE", -1, 0},
        {"\xE6" "b", "aeb", 0, 0},  // æ weighs a e
        {"\xE6", "af", -1, 0},
        {"", "a", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        int shorter = 9;
        EXPECT_EQ(Sign(vrd::rtl::ComparePrimaryAnsi(c.a, c.b, shorter)), c.sign);
        if (c.sign == 0) {
            EXPECT_EQ(shorter, c.shorter);
        } else {
            // Wherever the letters decide, the whole comparison agrees.
            EXPECT_EQ(Sign(CompareStringAnsi(c.a, c.b, false)), c.sign);
        }
    }
    int shorter = 9;
    EXPECT_EQ(vrd::rtl::ComparePrimaryWide(u"e\u0301x", u"\u00E9x", shorter), 0);  // a mark weighs no letter
    EXPECT_EQ(shorter, 0);
    EXPECT_EQ(vrd::rtl::ComparePrimaryWide(u"ab", u"Abc", shorter), 0);
    EXPECT_EQ(shorter, -1);
}

// The quick comparisons give the full comparisons' answers: random texts
// over letters of both cases, accented letters, expansions (æ, ß, the
// ligature), marks, digits and symbols, many sharing long prefixes so that
// the quick walk starts deep inside them.
TEST(Collation, QuickComparisonsAnswerAsTheFullOnes) {
    const std::u16string units = u"aAbBeEzZ09 -.,'\u00E9\u00C9\u00E7\u00C7\u00E3\u00C3\u00E6\u00C6\u00DF\u00B9\u00F1"
                                 u"\u0301\u0327\uFB01\uFF26";
    std::mt19937 random(20261216);
    const auto text = [&](size_t maxUnits, bool wide) {
        std::u16string t;
        const size_t n = random() % (maxUnits + 1);
        const size_t choices = wide ? units.size() : units.size() - 4;  // the last four are not single-byte
        for (size_t k = 0; k < n; ++k) t += units[random() % choices];
        return t;
    };
    int checked = 0;
    for (int round = 0; round < 20000; ++round) {
        const bool wide = round % 2 == 1;
        const std::u16string prefix = text(random() % 3 == 0 ? 0 : 12, wide);
        const std::u16string a = prefix + text(4, wide);
        const std::u16string b = random() % 5 == 0 ? a : prefix + text(4, wide);
        for (const bool ignoreCase : {false, true}) {
            if (wide) {
                ASSERT_EQ(Sign(vrd::rtl::CompareStringWideQuick(a.data(), a.size(), b.data(), b.size(), ignoreCase)),
                          Sign(CompareStringWide(a, b, ignoreCase)))
                    << "round " << round;
            } else {
                const std::string x = Ansi(a), y = Ansi(b);
                ASSERT_EQ(Sign(vrd::rtl::CompareStringAnsiQuick(x, y, ignoreCase)),
                          Sign(CompareStringAnsi(x, y, ignoreCase)))
                    << "round " << round;
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 40000);
}

// Two texts that share a long start and differ first at one place, and
// then again the other way round at their last letter: the quick comparison finds
// the first place eight bytes at a time, and answers as the full one
// wherever it lies (inside the first word, on a word's first or last byte,
// in the bytes after the last whole word) and whichever side is shorter or
// holds the larger letter there. A walk that started past the first place
// would answer by the second.
TEST(Collation, QuickComparisonOfTextsSharingALongStartAnswersAsTheFullOne) {
    const std::string base = "HOSPEDE 1234567-ab.CD ef,0123456789xyzXYZ";
    // Pairs of letters at the first difference, both orders: digits, case,
    // an accented letter against its plain one, an end of text.
    const std::pair<char, char> pairs[] = {{'1', '2'}, {'a', 'B'}, {'e', '\xE9'}, {'Z', ' '}, {'x', '\0'}};
    int checked = 0;
    for (size_t at = 0; at < base.size(); ++at) {
        for (const auto& [x, y] : pairs) {
            for (const bool swap : {false, true}) {
                const std::string middle = base.substr(at + 1);
                std::string a = base.substr(0, at) + x + middle + '9';
                std::string b = base.substr(0, at) + y + middle + '1';
                if (x == '\0') a.resize(at);  // a ends where b goes on
                if (swap) std::swap(a, b);
                for (const bool ignoreCase : {false, true}) {
                    ASSERT_EQ(Sign(vrd::rtl::CompareStringAnsiQuick(a, b, ignoreCase)),
                              Sign(CompareStringAnsi(a, b, ignoreCase)))
                        << "difference at " << at << " '" << a << "' / '" << b << "'";
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(checked, int(base.size()) * 20);
    EXPECT_EQ(vrd::rtl::CompareStringAnsiQuick(base, base, false), 0);
    EXPECT_LT(vrd::rtl::CompareStringAnsiQuick("HOSPEDE 12345670", "HOSPEDE 12345671", false), 0);
    EXPECT_GT(vrd::rtl::CompareStringAnsiQuick("HOSPEDE 12345679", "HOSPEDE 1234567", false), 0);
}

}  // namespace
