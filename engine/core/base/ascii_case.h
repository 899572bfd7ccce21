#pragma once
// ASCII-only upper-casing, the runtime's UpperCase: the lexer, parameter
// names and index column lookups compare names this way, leaving the letters
// of Windows-1252 above 127 as they are (unlike the locale's upper-casing).

#include <string>
#include <string_view>

namespace vrd {

inline char AsciiUpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiUpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = AsciiUpperChar(c);
    return upper;
}

inline bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpperChar(a[i]) != AsciiUpperChar(b[i])) return false;
    return true;
}

}  // namespace vrd
