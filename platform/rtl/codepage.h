#pragma once
// Windows-1252 (the engine's single-byte text) to and from Unicode, as UTF-16
// (wide text) and UTF-8 (the edges: files, terminals, the tool).
//
// Bytes 0x00-0x7F and 0xA0-0xFF are the code points of the same number;
// 0x80-0x9F carry the typographic characters of the code page, and its five
// undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the code point of the
// same number both ways, as the system's conversion does.
//
// A character the code page lacks becomes '?' (one per character, also for
// characters outside the Basic Multilingual Plane). Malformed input is
// replaced, never rejected: an unpaired surrogate becomes U+FFFD in UTF-8, and
// each byte of a malformed UTF-8 sequence becomes U+FFFD in UTF-16 and '?' in
// Windows-1252.

#include <string>
#include <string_view>

namespace vrd::rtl {

std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

std::string AnsiToUtf8(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);

std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view text);

// UTF-16 text as bytes, two a unit, low byte first (wide text kept in a
// BLOB), and back; an odd last byte is no unit and is dropped.
std::string WideToUtf16Bytes(std::u16string_view text);
std::u16string Utf16BytesToWide(std::string_view bytes);

// The code point of one Windows-1252 byte, and the byte of one code point
// ('?' when the code page lacks it).
char16_t AnsiCharToWide(char c);
char WideCharToAnsi(char32_t codePoint);

}  // namespace vrd::rtl
