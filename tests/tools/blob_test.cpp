/*
 * Runs the tool's blob subcommand on generated text and checks its exit code, output and error
 * text. The tests cover the round trip through compress and decompress, the exact layout of the
 * blocks written, and two kinds of failure: exit code 1 when the engine refuses the data or mode,
 * 2 when the arguments are wrong.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/blob/compression.h"
#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"

namespace {

using vrd::test::RunTool;

// Repeats a numbered phrase, the number running from 0 to 96 and round again, then cuts the result
// to exactly n bytes, if need be in the middle of a phrase.
std::string Text(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += "Quarto " + std::to_string(i % 97) + ", hóspede confirmado; ";
    s.resize(n);
    return s;
}

// Copies the bytes because an offset into the output need not be aligned for T. Nothing checks the
// range: the caller must know that offset + sizeof(T) bytes are there.
template <typename T>
T At(const std::string& s, size_t offset) {
    T v;
    std::memcpy(&v, s.data() + offset, sizeof(T));
    return v;
}

TEST(VrdtoolBlob, CompressThenDecompressGivesTheInputBack) {
    std::string input = Text(5000);
    for (const char* alg : {"none", "zlib", "bzip", "ppm"}) {
        SCOPED_TRACE(alg);
        // 5000 bytes at a block size of 1500 make three full blocks and a last one of 500.
        auto packed = RunTool(VRDTOOL_PATH, {"blob", "compress", "--alg", alg, "--mode", "2", "--block-size", "1500"},
                              input);
        ASSERT_EQ(packed.exitCode, 0) << packed.err;
        auto back = RunTool(VRDTOOL_PATH, {"blob", "decompress", "--alg", alg}, packed.out);
        ASSERT_EQ(back.exitCode, 0) << back.err;
        EXPECT_EQ(back.out, input);
    }
}

TEST(VrdtoolBlob, WritesExactlyTheBlockSequence) {
    std::string input = Text(3500);
    auto r = RunTool(VRDTOOL_PATH, {"blob", "compress", "--alg", "ppm", "--mode", "1", "--block-size", "1500"}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    size_t position = 0;
    const int32_t sizes[3] = {1500, 1500, 500};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each block starts with 20 bytes: stored size at 0, input size at 4, CRC of the
        // uncompressed input at 8, and at 12 the block's whole length, header included. The
        // assertion keeps the reads below inside the output.
        ASSERT_LE(position + 20, r.out.size());
        int32_t stored = At<int32_t>(r.out, position);
        EXPECT_EQ(At<int32_t>(r.out, position + 4), sizes[i]);
        EXPECT_EQ(At<uint32_t>(r.out, position + 8), vrd::CalculateCRC32(0, input.data() + i * 1500, sizes[i]));
        EXPECT_EQ(At<int64_t>(r.out, position + 12), 20 + stored);
        EXPECT_EQ(r.out.substr(position + 20, 4), std::string("\x11\x60\x00\x00", 4));  // PPM level 1 header
        position += 20 + size_t(stored);
    }
    EXPECT_EQ(position, r.out.size());
    // None copies; an empty input gives nothing; the default block size
    // follows the mode (mode 0: 102,400).
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"blob", "compress", "--alg", "none", "--mode", "0"}, input).out, input);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"blob", "compress", "--alg", "zlib", "--mode", "5"}, "").out, "");
    // One byte more than the default block size, so the first block must be full and its input
    // size shows the default, not the length of the input.
    auto big = RunTool(VRDTOOL_PATH, {"blob", "compress", "--alg", "zlib", "--mode", "0"}, Text(102401));
    EXPECT_EQ(At<int32_t>(big.out, 4), 102400);
}

TEST(VrdtoolBlob, EngineFailuresExitOne) {
    std::string input = Text(3000);
    auto bzip0 = RunTool(VRDTOOL_PATH, {"blob", "compress", "--alg", "bzip", "--mode", "0"}, input);
    EXPECT_EQ(bzip0.exitCode, 1);
    EXPECT_EQ(bzip0.err, "Compress buffer failed. CompAlg = 2, CompMode = 0, InSize = 3000, OutSize = 0 - Native "
                         "error: 10085\n");
    auto packed = RunTool(VRDTOOL_PATH, {"blob", "compress", "--alg", "zlib", "--mode", "9"}, input).out;
    // Seven bytes are too few for a 20-byte block header, so decompression must fail even though
    // the blocks before them are whole.
    auto fragment = RunTool(VRDTOOL_PATH, {"blob", "decompress", "--alg", "zlib"}, packed + std::string(7, '\0'));
    EXPECT_EQ(fragment.exitCode, 1);
    EXPECT_NE(fragment.err.find("Native error: 10082"), std::string::npos) << fragment.err;
    std::string flipped = packed;
    // Byte 30 lies past the first block's 20-byte header, so the damage is in its compressed data;
    // either of two error codes is accepted.
    flipped[30] = char(flipped[30] ^ 0x40);
    auto damaged = RunTool(VRDTOOL_PATH, {"blob", "decompress", "--alg", "zlib"}, flipped);
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_TRUE(damaged.err.find("10087") != std::string::npos || damaged.err.find("10089") != std::string::npos)
        << damaged.err;
}

TEST(VrdtoolBlob, UsageErrorsExitTwo) {
    // In turn: no action, an unknown action, an unknown algorithm, no mode, a mode out of range (9
    // is accepted above), no algorithm, and a mode given to decompress.
    for (auto args : std::vector<std::vector<std::string>>{{"blob"},
                                                           {"blob", "squeeze", "--alg", "zlib"},
                                                           {"blob", "compress", "--alg", "lzma", "--mode", "1"},
                                                           {"blob", "compress", "--alg", "zlib"},
                                                           {"blob", "compress", "--alg", "zlib", "--mode", "10"},
                                                           {"blob", "compress", "--mode", "1"},
                                                           {"blob", "decompress", "--alg", "ppm", "--mode", "1"}}) {
        auto r = RunTool(VRDTOOL_PATH, args, "abc");
        EXPECT_EQ(r.exitCode, 2) << args.size();
    }
}

}  // namespace
