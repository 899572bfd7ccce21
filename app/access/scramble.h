#pragma once
// The old reversible password scrambling, kept only to check rows written
// before passwords were hashed (a legacy row is rehashed at its first
// successful login). Bytes in, bytes out (Windows-1252 text).
//
// Two halves, each its own routine:
//   running-key XOR  k starts at the key; each byte is XORed with k's high
//                    byte, then k := ((k + c) * 52845 + 22719) mod 65536,
//                    c being the enciphered byte (the output when
//                    scrambling, the input when unscrambling);
//   6-bit encoding   groups of three bytes read as a little-endian number,
//                    written low six bits first with the alphabet
//                    "A-Za-z0-9+/": 3 bytes give 4 characters, 2 give 3,
//                    1 gives 2; no padding. Decoding reads groups of four
//                    (a lone last character gives nothing); a character
//                    outside the alphabet counts as 0.
//
// Anyone with the key can recover a password: nothing new is stored this
// way.

#include <cstdint>
#include <string>
#include <string_view>

namespace quarvel {

std::string RunningKeyXor(std::string_view bytes, uint16_t key, bool scrambling);
std::string Encode6Bit(std::string_view bytes);
std::string Decode6Bit(std::string_view text);

// XOR, then the encoding.
std::string ScramblePassword(std::string_view password, uint16_t key);
// The decoding, then XOR; only the round-trip checks use it.
std::string UnscramblePassword(std::string_view text, uint16_t key);

}  // namespace quarvel
