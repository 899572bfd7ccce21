/*
 * Converts text one character at a time, with a code point as the common form between encodings.
 * NextUtf8 and NextUtf16 read a character and move the position past it; AppendUtf8, AppendUtf16
 * and WideCharToAnsi write one. Both decoders must be called with the position inside the text,
 * and they advance by at least one unit even on malformed input, which is what ends the conversion
 * loops. Single-byte input needs no decoder, as AnsiCharToWide maps each byte by itself.
 */
#include "platform/rtl/codepage.h"

#include <cstdint>

namespace vrd::rtl {
namespace {

// Code points of bytes 0x80 to 0x9F.
constexpr char16_t kHighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Windows-1252 has no byte for it, so WideCharToAnsi turns it into '?'.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character at text[pos] and advances pos. A malformed,
// overlong or truncated sequence, a surrogate or a value past U+10FFFF yields
// U+FFFD and consumes one byte only, so that the rest is read afresh.
char32_t NextUtf8(std::string_view text, size_t& pos) {
    auto b0 = static_cast<uint8_t>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    // The lead byte sets how many continuation bytes follow (extra), the first bits of the value
    // (cp) and the smallest value that needs this length (min).
    int extra;
    char32_t cp, min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        // Continuation bytes without a lead (0x80-0xBF) and 0xF8-0xFF end here.
        ++pos;
        return kReplacement;
    }
    // The sequence needs extra + 1 bytes. For E2 82 at the end of the text, 2 <= 2 holds, so E2 is
    // replaced alone and 82 is replaced by the next call.
    if (text.size() - pos <= static_cast<size_t>(extra)) {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        auto b = static_cast<uint8_t>(text[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        // Each byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 decodes to 0, below the minimum 0x80, and is refused as overlong; F4 90 80 80 gives
    // 0x110000, past the last code point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += extra + 1;
    return cp;
}

// Decodes one UTF-16 character at text[pos] and advances pos; an unpaired
// surrogate yields U+FFFD.
char32_t NextUtf16(std::u16string_view text, size_t& pos) {
    char16_t u = text[pos++];
    if (u < 0xD800 || u > 0xDFFF) return u;
    // The second unit is consumed only when it completes the pair; otherwise it is left for the
    // next call, so a lone high surrogate does not swallow the character after it.
    if (u <= 0xDBFF && pos < text.size() && text[pos] >= 0xDC00 && text[pos] <= 0xDFFF) {
        char16_t low = text[pos++];
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
    }
    return kReplacement;
}

// Does not check cp: its callers pass only decoded characters, which are never surrogates. 0xE9
// takes the second branch and becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // The 20 bits left are split in halves: 0x1F600 becomes 0xF600, whose halves 0x3D and
        // 0x200 give D83D DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

char16_t AnsiCharToWide(char c) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and miss
    // the table.
    auto b = static_cast<uint8_t>(c);
    return b >= 0x80 && b <= 0x9F ? kHighTable[b - 0x80] : b;
}

char WideCharToAnsi(char32_t cp) {
    // 0x80-0x9F is left to the table, because most of those bytes stand for other characters:
    // U+0081 finds itself there, while U+0080 is not found and becomes '?'.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHighTable[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) out += AnsiCharToWide(c);
    return out;
}

std::string WideToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) out += WideCharToAnsi(NextUtf16(text, pos));
    return out;
}

std::string AnsiToUtf8(std::string_view text) {
    std::string out;
    // Only a starting size: a byte such as 0x80 grows to three bytes in UTF-8.
    out.reserve(text.size());
    for (char c : text) AppendUtf8(out, AnsiCharToWide(c));
    return out;
}

std::string Utf8ToAnsi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) out += WideCharToAnsi(NextUtf8(text, pos));
    return out;
}

std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) AppendUtf8(out, NextUtf16(text, pos));
    return out;
}

std::u16string Utf8ToWide(std::string_view text) {
    std::u16string out;
    // Always enough, since no sequence yields more units than it has bytes: four bytes make two
    // units, a malformed byte one.
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) AppendUtf16(out, NextUtf8(text, pos));
    return out;
}

std::string WideToUtf16Bytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        // Shifts and masks fix the order whatever the machine's own: 0x20AC is written as AC 20.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::u16string Utf16BytesToWide(std::string_view bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    // The bytes are made unsigned before they are joined; a negative low byte would otherwise set
    // all the bits of the high one.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] =
            static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return text;
}

}  // namespace vrd::rtl
