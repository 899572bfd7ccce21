#pragma once
// MIME Base 64 (RFC 2045 alphabet, no line breaks), the text form of binary
// data in two places: the page cipher library's default text format and the
// SQL function MIMETOBIN. Both use this one codec.
//
// The decoder is lenient: it skips every character outside its alphabet and
// supplies missing pad characters, so any text decodes. The output is sized
// from the alphabet characters alone: blanks and line breaks never add bytes.

#include <string>
#include <string_view>

namespace vrd {

// The 64 digits, then the pad character "=" at index 64.
inline constexpr char kMime64CharTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// Four characters for every three bytes (or part of three), padded with "=".
std::string Mime64Encode(std::string_view bytes);
std::string Mime64Decode(std::string_view text);

}  // namespace vrd
