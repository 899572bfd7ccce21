#pragma once
// Wide case mapping and the LIKE matching of single-byte and wide text.
//
// The wide compare, upper-case and lower-case entries are always our own
// routines (platform/rtl/collation.h): no compatibility library is ever
// looked for or loaded, so there is nothing to choose at start-up.
//
// LIKE: the whole text must match the whole pattern. "%" matches any run of
// characters, "_" exactly one, and with an escape character the next pattern
// character matches itself. Characters compare one at a time by the locale
// comparison (string sort, ignoring case when asked). Texts and patterns end
// at their first zero character, as the zero-terminated texts of the engine
// do. The results keep the engine's established quirks:
//   - "%" as the whole rest of the pattern matches anything, also nothing;
//     otherwise "%" needs at least one character of text before the text
//     ends, so "%%" does not match the empty text but matches any other;
//   - "%" and "_" are recognised before the escape character, so an escape
//     character equal to either has no escaping effect;
//   - an escape character at the very end of the pattern fails every text
//     that reaches it.
//
// Matching runs in O(text length x pattern length) time and O(pattern
// length) memory, however many "%" the pattern has (see wide_text.cpp).

#include <string>
#include <string_view>

namespace vrd {

std::u16string WideToUpper(std::u16string_view text);
std::u16string WideToLower(std::u16string_view text);

bool LikeMatch(std::string_view text, std::string_view pattern, bool escapeUsed, char escapeChar,
               bool caseInsensitive);
bool WideLikeMatch(std::u16string_view text, std::u16string_view pattern, bool escapeUsed, char16_t escapeChar,
                   bool caseInsensitive);

}  // namespace vrd
