/*
 * Checks the PPM buffer functions by round trips, by the header bytes for each level, and by the
 * errors for bad input. The tests go through Compress and Decompress, which compare the reported
 * size with the buffer's, while ErrorOf turns an exception into its text. Input is generated from
 * fixed seeds, so compressed results can be compared byte for byte.
 */
#include "engine/core/blob/ppm_compressor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/errors.h"

namespace {

// Repeated words give input that compresses well; the last word is cut to reach exactly n bytes.
std::vector<uint8_t> Text(size_t n) {
    static const char* words[] = {"hotel ", "guest ", "room ", "reservation ", "check-in ", "folio ",
                                  "night ", "rate ",  "breakfast ", "Pousada ", "São ",      "Paulo\n"};
    std::mt19937 rng(7);
    std::vector<uint8_t> out;
    while (out.size() < n) {
        const char* w = words[rng() % 12];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}

std::vector<uint8_t> Random(size_t n, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& in, int level) {
    std::vector<uint8_t> out;
    int32_t size = 0;
    vrd::PPMCompressBuffer(in.data(), int32_t(in.size()), out, level, size);
    EXPECT_EQ(size_t(size), out.size());
    return out;
}

// The decoder needs the uncompressed size in advance, because the compressed data does not supply
// it; afterwards it must match the bytes produced.
std::vector<uint8_t> Decompress(const std::vector<uint8_t>& in, int32_t expected) {
    std::vector<uint8_t> out;
    vrd::PPMDecompressBuffer(in.data(), int32_t(in.size()), out, expected);
    EXPECT_EQ(size_t(expected), out.size());
    return out;
}

// Returns an empty string when nothing is thrown, so a missing error shows up as a mismatch with
// the expected text.
std::string ErrorOf(const std::vector<uint8_t>& in, int32_t expected) {
    try {
        Decompress(in, expected);
    } catch (const vrd::rtl::Exception& e) {
        return e.what();
    }
    return "";
}

TEST(PPMCompressor, HeaderBytesFollowTheLevelTable) {
    // The lowest four bits hold the order less 1, the next eight the memory in MB less 1, and the
    // top four the variant. 0x6011 is order 2 with 2 MB, and 0x663F is order 16 with 0x63 + 1 =
    // 100 MB, both variant 6.
    const uint32_t expected[9] = {0x6011, 0x6022, 0x6063, 0x60F4, 0x6156, 0x6187, 0x6279, 0x663C, 0x663F};
    for (int level = 1; level <= 9; ++level) EXPECT_EQ(vrd::PPMHeaderForLevel(level), expected[level - 1]) << level;
    // The buffers themselves, at the smallest and the largest model.
    std::vector<uint8_t> in = {'x'};
    auto low = Compress(in, 1);
    ASSERT_GE(low.size(), 4u);
    // The header is stored low byte first, so 0x6011 becomes 0x11, 0x60, followed by two zero
    // bytes.
    EXPECT_EQ(std::vector<uint8_t>(low.begin(), low.begin() + 4), (std::vector<uint8_t>{0x11, 0x60, 0x00, 0x00}));
    auto high = Compress(in, 9);
    ASSERT_GE(high.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(high.begin(), high.begin() + 4), (std::vector<uint8_t>{0x3F, 0x66, 0x00, 0x00}));
}

TEST(PPMCompressor, LevelsOutsideOneToNineAreClamped) {
    auto text = Text(500);
    // Equal output, header included, shows that the level itself was replaced: 0 and -3 act as 1,
    // and 12 acts as 9.
    EXPECT_EQ(Compress(text, 0), Compress(text, 1));
    EXPECT_EQ(Compress(text, -3), Compress(text, 1));
    EXPECT_EQ(Compress(text, 12), Compress(text, 9));
}

TEST(PPMCompressor, RoundTripsTextAndRandomDataAtEveryLevel) {
    // The large-model levels (40-100 MB) get two small cases each; volume
    // belongs to the benchmark.
    for (int level = 1; level <= 9; ++level) {
        std::vector<std::pair<size_t, bool>> cases = {{1, false}, {1500, true}};
        if (level <= 6) cases.insert(cases.end(), {{2, true}, {300, false}, {20000, true}, {20000, false}});
        for (auto [n, text] : cases) {
            SCOPED_TRACE(testing::Message() << "level " << level << " size " << n << " text " << text);
            auto in = text ? Text(n) : Random(n, uint32_t(n + level));
            auto packed = Compress(in, level);
            EXPECT_EQ(Decompress(packed, int32_t(n)), in);
            if (text && n >= 1500) {
                // Only longer text has to shrink to under half; short or random input may not
                // shrink at all.
                EXPECT_LT(packed.size(), n / 2);
            }
        }
    }
}

TEST(PPMCompressor, RoundTripsThroughModelRestarts) {
    // Random bytes fill the 2 MB model of level 1 several times over;
    // encoder and decoder must restart at the same symbol. Text after the
    // noise checks the model works again after a restart.
    auto in = Random(250000, 9);
    auto text = Text(20000);
    // Both parts go into one buffer, so the text is coded by the same model that the noise filled.
    in.insert(in.end(), text.begin(), text.end());
    auto packed = Compress(in, 1);
    EXPECT_EQ(Decompress(packed, int32_t(in.size())), in);
}

TEST(PPMCompressor, OneByteRoundTripsWithExpectedSizeOne) {
    std::vector<uint8_t> in = {0xE9};
    EXPECT_EQ(Decompress(Compress(in, 5), 1), in);
}

TEST(PPMCompressor, DecompressionErrors) {
    auto packed = Compress(Text(2000), 3);
    EXPECT_EQ(ErrorOf(packed, 0), "PPM DecpmpressBuf: OutSize must be set");
    EXPECT_EQ(ErrorOf(packed, -5), "PPM DecpmpressBuf: OutSize must be set");

    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int32_t expected;
    };
    auto otherVariant = packed;
    otherVariant[1] = uint8_t((otherVariant[1] & 0x0F) | 0x70);  // variant 7 ("H")
    auto bigModel = packed;
    bigModel[0] = 0xF3;  // order 4 with 16 MB: no level makes that pair
    bigModel[1] = 0x6F;  // 256 MB
    auto truncated = packed;
    truncated.resize(packed.size() / 2);
    // Whatever is wrong with the data, the caller sees one message. The last case has intact data
    // that holds one byte more than the expected size.
    std::vector<Case> cases = {
        {"other variant", otherVariant, 2000},
        {"order and memory of no level", bigModel, 2000},
        {"cut in half", truncated, 2000},
        {"shorter than a header", {0x11, 0x60}, 10},
        {"expected size too small", packed, 1999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf(c.data, c.expected), "PPM Decompression error");
    }
}

TEST(PPMCompressor, DamagedDataNeverDecodesPastTheExpectedSize) {
    auto in = Text(20000);
    auto packed = Compress(in, 2);
    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
        auto damaged = packed;
        // Skips the 4 header bytes, so only coded data is hit. The XOR value lies between 1 and
        // 255, never 0, so the byte really changes.
        damaged[4 + rng() % (damaged.size() - 4)] ^= uint8_t(1 + rng() % 255);
        std::vector<uint8_t> out;
        int32_t size = int32_t(in.size());
        try {
            vrd::PPMDecompressBuffer(damaged.data(), int32_t(damaged.size()), out, size);
            // No exception is needed here: damaged data may decode to wrong bytes, as long as
            // there are not too many of them.
            EXPECT_LE(size, int32_t(in.size()));
        } catch (const vrd::rtl::Exception& e) {
            EXPECT_STREQ(e.what(), "PPM Decompression error");
        }
    }
}

TEST(PPMCompressor, RandomDataFitsTheOutputBound) {
    auto in = Random(100000, 5);
    auto packed = Compress(in, 4);
    // Random bytes can grow when coded. For 100000 bytes the limit is 100000 + 5000 + 50 = 105050.
    EXPECT_LE(packed.size(), in.size() + in.size() / 20 + 50);
    EXPECT_EQ(Decompress(packed, int32_t(in.size())), in);
}

TEST(PPMCompressor, ThreadsCompressAtOnceWithTheirOwnModels) {
    auto a = Text(50000);
    auto b = Random(30000, 4);
    // The expected results are made on one thread first; model state shared between the threads
    // below would make their output differ.
    auto expectA = Compress(a, 4);
    auto expectB = Compress(b, 3);
    std::vector<uint8_t> gotA, gotB;
    std::thread t1([&] {
        int32_t s;
        vrd::PPMCompressBuffer(a.data(), int32_t(a.size()), gotA, 4, s);
    });
    std::thread t2([&] {
        int32_t s;
        vrd::PPMCompressBuffer(b.data(), int32_t(b.size()), gotB, 3, s);
    });
    // Both threads write to buffers of this function, so they must have ended before the results
    // are compared.
    t1.join();
    t2.join();
    EXPECT_EQ(gotA, expectA);
    EXPECT_EQ(gotB, expectB);
}

}  // namespace
