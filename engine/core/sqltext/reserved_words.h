#pragma once
// The engine's reserved words.
//
// A word's position in ReservedWords is its reserved-word number: the lexer
// stamps it on every token it recognises and the statement and expression
// parsers test tokens by these numbers. Count and order are therefore part of
// the engine's interface and never change: a new word can only ever be added
// at the end (which would move kNoReservedWord, so it is not done either).
//
// Entry 0 is a marker, not a keyword: the lexer never classifies it as
// reserved, so no parser sees it.

#include <array>
#include <cstdint>
#include <string_view>

namespace vrd {

inline constexpr int32_t kReservedWordCount = 292;

// The number a token carries when it is no reserved word. In a test
// (IsReservedWord) it stands for "any reserved word".
inline constexpr int16_t kNoReservedWord = 292;

extern const std::array<std::string_view, kReservedWordCount> ReservedWords;

// The position of the first entry equal to text after ASCII upper-casing, or
// -1 when the text is no entry (0 for the marker word itself).
int32_t FindReservedWord(std::string_view text);

}  // namespace vrd
