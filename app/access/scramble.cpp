/*
 * Scrambles a password with a running-key XOR followed by a 6-bit text encoding, and undoes the
 * two in reverse order. The XOR keeps the length; the encoding makes the result plain characters.
 * Both directions must start from the same key, because the key at each position depends on the
 * bytes before it.
 */
#include "app/access/scramble.h"

#include <array>

namespace quarvel {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<uint8_t, 256> DecodeTable() {
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    return table;
}

constexpr std::array<uint8_t, 256> kIndex = DecodeTable();

}  // namespace

std::string RunningKeyXor(std::string_view bytes, uint16_t key, bool scrambling) {
    std::string out(bytes.size(), '\0');
    uint16_t k = key;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto in = static_cast<uint8_t>(bytes[i]);
        const auto result = static_cast<uint8_t>(in ^ (k >> 8));
        out[i] = static_cast<char>(result);
        const uint16_t c = scrambling ? result : in;
        // The sum is at most 65535 + 255 = 65790, and 65790 * 52845 + 22719 still fits in 32
        // unsigned bits, so the mask sees the exact value.
        k = static_cast<uint16_t>((static_cast<uint32_t>(k + c) * 52845u + 22719u) & 0xFFFFu);
    }
    return out;
}

std::string Encode6Bit(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() / 3 * 4 + 3);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - at);
        uint32_t v = 0;
        for (size_t j = 0; j < n; ++j) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + j])) << (8 * j);
        // n bytes give n + 1 characters. A lone "A" is 65: its low six bits are 1 and the rest 1,
        // giving "BB"; decoding computes 1 + 1 * 64 = 65.
        for (size_t j = 0; j <= n; ++j) out += kAlphabet[(v >> (6 * j)) & 63u];
    }
    return out;
}

std::string Decode6Bit(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    for (size_t at = 0; at < text.size(); at += 4) {
        const size_t n = std::min<size_t>(4, text.size() - at);
        uint32_t v = 0;
        for (size_t j = 0; j < n; ++j) v |= static_cast<uint32_t>(kIndex[static_cast<uint8_t>(text[at + j])]) << (6 * j);
        for (size_t j = 0; j + 1 < n; ++j) out += static_cast<char>((v >> (8 * j)) & 0xFFu);
    }
    return out;
}

std::string ScramblePassword(std::string_view password, uint16_t key) {
    return Encode6Bit(RunningKeyXor(password, key, true));
}

std::string UnscramblePassword(std::string_view text, uint16_t key) {
    return RunningKeyXor(Decode6Bit(text), key, false);
}

}  // namespace quarvel
