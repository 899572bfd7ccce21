#pragma once
// Compression algorithm 3 ("PPM"): PPMd variant G with the engine's framing.
//
// Compressed buffer:
//
//   | offset | bytes | content                                              |
//   |--------|-------|------------------------------------------------------|
//   | 0      | 4     | int32 LE: bits 0-3 model order - 1, bits 4-11 model |
//   |        |       | memory in MB - 1, bits 12-15 variant 6 ("G"),        |
//   |        |       | bits 16-31 zero                                      |
//   | 4      | rest  | range coder output, ended by the end-of-data symbol  |
//
// Level (the BLOB field's compression mode; below 1 counts as 1, above 9 as
// 9) to model order and memory:
//
//   | level | 1 | 2 | 3 | 4  | 5  | 6  | 7  | 8   | 9   |
//   | order | 2 | 3 | 4 | 5  | 7  | 8  | 10 | 13  | 16  |
//   | MB    | 2 | 3 | 7 | 16 | 22 | 25 | 40 | 100 | 100 |
//
// Every call builds its own model and frees it at the end, so calls from
// several threads run at once and nothing of one buffer's model reaches the
// next.

#include <cstdint>
#include <vector>

namespace vrd {

// Compresses input[0, inputSize) at the given level. output becomes a buffer
// of inputSize + inputSize div 20 + 50 bytes cut to outputSize, the bytes
// produced (header included). Raises rtl::Exception "PPM Compression error"
// when nothing could be produced (no memory, or the data would not fit).
void PPMCompressBuffer(const uint8_t* input, int32_t inputSize, std::vector<uint8_t>& output, int level,
                       int32_t& outputSize);

// Decompresses input[0, inputSize). outputSize must hold the expected size
// on entry ("PPM DecpmpressBuf: OutSize must be set" otherwise); output
// becomes a buffer of that size and outputSize the bytes decoded. A header
// that is not one the level table makes, damaged data, or data that decodes
// to more than the expected size raise "PPM Decompression error".
void PPMDecompressBuffer(const uint8_t* input, int32_t inputSize, std::vector<uint8_t>& output,
                         int32_t& outputSize);

// The 4-byte header word for a level (clamped to 1..9).
uint32_t PPMHeaderForLevel(int level);

}  // namespace vrd
