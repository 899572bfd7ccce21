#include "engine/core/base/mime64.h"

#include <algorithm>
#include <cstdint>

namespace vrd {

namespace {

// Value of a table character: 0-63 for a digit, 64 for the pad character,
// -1 for a character outside the table.
struct Mime64Values {
    int8_t Value[256];
    constexpr Mime64Values() : Value() {
        for (int i = 0; i < 256; ++i) Value[i] = -1;
        for (int i = 0; i < 65; ++i) Value[uint8_t(kMime64CharTable[i])] = int8_t(i);
    }
};
constexpr Mime64Values kMime64;

}  // namespace

std::string Mime64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? uint8_t(bytes[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k) out += k <= n ? kMime64CharTable[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

std::string Mime64Decode(std::string_view text) {
    // The text is completed with pad characters to a whole number of groups
    // of four.
    size_t tableChars = 0;
    for (char c : text)
        if (kMime64.Value[uint8_t(c)] >= 0) ++tableChars;
    size_t groups = (tableChars + 3) / 4;
    int64_t expected = int64_t(groups) * 3;
    std::string out(size_t(expected), '\0');
    size_t written = 0;
    size_t pos = 0;
    for (size_t g = 0; g < groups && expected > int64_t(written); ++g) {
        uint32_t v = 0;
        for (int got = 0; got < 4;) {
            int value = 64;  // past the end: a supplied pad character
            if (pos < text.size()) {
                value = kMime64.Value[uint8_t(text[pos++])];
                if (value < 0) continue;
            }
            v <<= 6;
            if (value < 64)
                v |= uint32_t(value);
            else
                --expected;
            ++got;
        }
        out[written] = char(v >> 16);
        out[written + 1] = char(v >> 8);
        out[written + 2] = char(v);
        // A group with pad characters ends the useful output early: only
        // the bytes still expected count.
        int64_t left = expected - int64_t(written);
        written += size_t(std::clamp<int64_t>(left, 0, 3));
    }
    out.resize(written);
    return out;
}

}  // namespace vrd
