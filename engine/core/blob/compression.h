#pragma once
// Compression dispatch: compress and decompress a buffer with the algorithm
// an id names, and the engine's one checksum routine.
//
//   | id | name   | mode means                                          |
//   |----|--------|-----------------------------------------------------|
//   | 0  | "NONE" | -                                                   |
//   | 1  | "ZLIB" | zlib level (RFC 1950 stream, window 15, memlevel 8) |
//   | 2  | "BZIP" | bzip2 block size x 100,000 (1..9; 0 always fails)   |
//   | 3  | "PPM"  | PPMd variant G level (ppm_compressor.h)             |
//
// The routines never raise: a failure inside a library gives false.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vrd {

constexpr uint8_t kCompressionNone = 0;
constexpr uint8_t kCompressionZlib = 1;
constexpr uint8_t kCompressionBzip = 2;
constexpr uint8_t kCompressionPPM = 3;

// output becomes the compressed bytes and outputSize their number. False
// (outputSize 0) for algorithm 0 or above 3, an empty input, or a failure.
bool CompressBuffer(uint8_t algorithm, int mode, const void* input, int32_t inputSize, std::vector<uint8_t>& output,
                    int32_t& outputSize);

// outputSize is the expected size on entry (0 when not known; PPM needs
// it) and the real size on return. With an expected size the output never
// grows past it: data that would decode to more fails.
bool DecompressBuffer(uint8_t algorithm, const void* input, int32_t inputSize, int32_t& outputSize,
                      std::vector<uint8_t>& output);

// The reflected CRC-32 (polynomial 0xEDB88320) from start, without the
// inversions at the start and the end that zlib's crc32 applies.
uint32_t CalculateCRC32(uint32_t start, const void* buffer, int64_t length);

// "NONE", "ZLIB", "BZIP", "PPM" in any case give 0..3; any other name 0.
uint8_t GetCompressionAlgorithmByName(std::string_view name);

// The text of this thread's last failed zlib operation ("" until one fails).
std::string GetLastCompressionError();

// Block size of a new compressed value that arrives with block size 0.
int32_t DefaultBlobBlockSize(int mode);

}  // namespace vrd
