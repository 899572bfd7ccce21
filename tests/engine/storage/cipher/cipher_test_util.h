/*
 * Converts between bytes and lower-case hex, so tests can state keys and results as text.
 */
#pragma once
// Hexadecimal helpers for the cipher tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrd::test {

inline std::vector<uint8_t> FromHex(std::string_view hex) {
    std::vector<uint8_t> out;
    // Setting bit 0x20 turns 'A' into 'a', so both give 10. Other characters are not checked.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    // An odd last digit is dropped: "abc" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

inline std::string ToHex(const void* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }

}  // namespace vrd::test
