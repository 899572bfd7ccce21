/*
 * Wraps the PPM coder in a simple format: a 4-byte header, low byte first, then the coded data.
 * The compressor turns a level into a model order and heap size and records both; the decompressor
 * looks them up again, so both sides build the same model. The uncompressed size is not stored and
 * has to come from the caller. When the coder yields 0 bytes, the output is emptied and
 * rtl::Exception thrown.
 */
#include "engine/core/blob/ppm_compressor.h"

#include <algorithm>

#include "engine/core/blob/ppm_model.h"
#include "platform/rtl/errors.h"

namespace vrd {

namespace {

struct PPMLevel {
    int order;
    int megabytes;
};

constexpr PPMLevel kLevels[9] = {{2, 2}, {3, 3}, {4, 7}, {5, 16}, {7, 22}, {8, 25}, {10, 40}, {13, 100}, {16, 100}};
constexpr uint32_t kVariantG = 6;
constexpr uint32_t kMegabyte = 1048576;

// Out-of-range levels are clamped: 0 acts as 1 and 12 as 9.
const PPMLevel& LevelFor(int level) { return kLevels[std::clamp(level, 1, 9) - 1]; }

// The level whose order and memory a header names, or nullptr: a damaged
// header must not make the decoder build a model of its own choosing.
const PPMLevel* LevelOfHeader(uint32_t header) {
    if (((header >> 12) & 0xF) != kVariantG) return nullptr;
    int order = int(header & 0xF) + 1;
    int megabytes = int((header >> 4) & 0xFF) + 1;
    for (const auto& l : kLevels)
        if (l.order == order && l.megabytes == megabytes) return &l;
    return nullptr;
}

}  // namespace

uint32_t PPMHeaderForLevel(int level) {
    const PPMLevel& l = LevelFor(level);
    // Order and megabytes are stored less one, in 4 and 8 bits, so table entries must not exceed
    // 16 and 256. Level 1 (order 2, 2 MB) gives 0x6011.
    return uint32_t(l.order - 1) | (uint32_t(l.megabytes - 1) << 4) | (kVariantG << 12);
}

void PPMCompressBuffer(const uint8_t* input, int32_t inputSize, std::vector<uint8_t>& output, int level,
                       int32_t& outputSize) {
    outputSize = 0;
    size_t n = inputSize > 0 ? size_t(inputSize) : 0;
    // Leaves room for data that grows: 1,000 input bytes get 1,100, header included.
    output.assign(n + n / 20 + 50, 0);
    const PPMLevel& l = LevelFor(level);
    uint32_t header = PPMHeaderForLevel(level);
    for (int i = 0; i < 4; ++i) output[i] = uint8_t(header >> (8 * i));
    size_t coded = ppm::EncodeBuffer(input, n, output.data() + 4, output.size() - 4, l.order,
                                     uint32_t(l.megabytes) * kMegabyte);
    if (coded == 0) {
        output.clear();
        throw rtl::Exception("PPM Compression error");
    }
    outputSize = int32_t(coded + 4);
    output.resize(size_t(outputSize));
}

void PPMDecompressBuffer(const uint8_t* input, int32_t inputSize, std::vector<uint8_t>& output,
                         int32_t& outputSize) {
    if (outputSize <= 0) throw rtl::Exception("PPM DecpmpressBuf: OutSize must be set");
    output.assign(size_t(outputSize), 0);
    size_t decoded = 0;
    // Input too short for a header, or a header matching no level, leaves decoded at 0 and ends in
    // the exception below.
    if (inputSize >= 4) {
        uint32_t header = uint32_t(input[0]) | (uint32_t(input[1]) << 8) | (uint32_t(input[2]) << 16) |
                          (uint32_t(input[3]) << 24);
        if (const PPMLevel* l = LevelOfHeader(header))
            decoded = ppm::DecodeBuffer(input + 4, size_t(inputSize) - 4, output.data(), output.size(), l->order,
                                        uint32_t(l->megabytes) * kMegabyte);
    }
    outputSize = int32_t(decoded);
    if (decoded == 0) {
        output.clear();
        throw rtl::Exception("PPM Decompression error");
    }
    output.resize(decoded);
}

}  // namespace vrd
