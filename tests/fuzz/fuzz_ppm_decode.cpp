// The PPM decoder on arbitrary bytes, and PPM round trips of arbitrary data.
//
// Input: byte 0 picks the case. Below 0x80 the rest is a compressed buffer
// decoded with an expected size of 1 + bytes 1-2 (little-endian): it must
// decode or fail with the engine's message, never crash or write past the
// expected size. From 0x80 on the rest is compressed at one of the levels
// 1 to 6 (the small models, so that runs stay fast) and must decode back to
// itself.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/blob/ppm_compressor.h"
#include "platform/rtl/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    if (data[0] < 0x80) {
        int32_t expected = 1 + int32_t(data[1] | (data[2] << 8));
        std::vector<uint8_t> out;
        try {
            vrd::PPMDecompressBuffer(data + 3, int32_t(size - 3), out, expected);
            if (expected < 1 || out.size() != size_t(expected) || expected > 1 + 0xFFFF) std::abort();
        } catch (const vrd::rtl::Exception&) {
        }
        return 0;
    }
    int level = (data[0] & 7) % 6 + 1;
    std::vector<uint8_t> packed, back;
    int32_t packedSize = 0;
    int32_t n = int32_t(size - 1);
    try {
        vrd::PPMCompressBuffer(data + 1, n, packed, level, packedSize);
    } catch (const vrd::rtl::Exception&) {
        return 0;  // the data did not fit the output bound
    }
    int32_t backSize = n;
    vrd::PPMDecompressBuffer(packed.data(), packedSize, back, backSize);
    if (backSize != n || std::vector<uint8_t>(data + 1, data + size) != back) std::abort();
    return 0;
}
