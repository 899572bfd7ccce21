#include "engine/core/blob/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Sample(size_t n) {
    std::mt19937 rng(11);
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i % 3 == 0 ? rng() : 'a' + (i / 7) % 26);
    return out;
}

TEST(CalculateCRC32, MatchesItsOwnVectors) {
    auto abc = Bytes("abc");
    EXPECT_EQ(vrd::CalculateCRC32(0, abc.data(), 3), 0xCA6598D0u);
    // Not zlib's crc32: that one inverts at both ends. With an inverted
    // start and result they agree, which pins the table.
    auto digits = Bytes("123456789");
    EXPECT_EQ(~vrd::CalculateCRC32(0xFFFFFFFF, digits.data(), 9), 0xCBF43926u);
    EXPECT_NE(vrd::CalculateCRC32(0, digits.data(), 9), uint32_t(crc32(0, digits.data(), 9)));
    // Running on: the CRC of a whole equals the CRC of its tail started
    // from the CRC of its head.
    auto data = Sample(1000);
    EXPECT_EQ(vrd::CalculateCRC32(vrd::CalculateCRC32(0, data.data(), 400), data.data() + 400, 600),
              vrd::CalculateCRC32(0, data.data(), 1000));
    EXPECT_EQ(vrd::CalculateCRC32(0x1234, data.data(), 0), 0x1234u);
}

// The CRC runs several bytes a step, with separate paths for short runs,
// unaligned heads and tails and long runs: each must give what the plain
// one-byte-a-step definition gives, from any start value.
TEST(CalculateCRC32, AgreesWithTheBytewiseDefinitionAtEveryLengthAndAlignment) {
    auto bytewise = [](uint32_t crc, const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        return crc;
    };
    const auto data = Sample(70000);
    // 63 to 129 straddle the 64-byte folds and the 16-byte steps of the
    // carry-less path (where the processor has one); 255 to 1039 the
    // 256-byte folds of the 512-bit path, its 64-byte steps after them and
    // its 16-byte tail; 8080 is a page's data.
    for (size_t length :
         {size_t(1),    size_t(3),    size_t(8),    size_t(12),   size_t(15),   size_t(16),  size_t(31),  size_t(63),
          size_t(64),   size_t(65),   size_t(79),   size_t(80),   size_t(127),  size_t(128), size_t(129), size_t(255),
          size_t(256),  size_t(257),  size_t(271),  size_t(320),  size_t(335),  size_t(511), size_t(512), size_t(767),
          size_t(1039), size_t(8080), size_t(8152), size_t(8208), size_t(65537)}) {
        for (size_t offset = 0; offset < 8; ++offset) {
            for (uint32_t start : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
                SCOPED_TRACE(testing::Message() << length << " bytes at " << offset << " from " << start);
                EXPECT_EQ(vrd::CalculateCRC32(start, data.data() + offset, int64_t(length)),
                          bytewise(start, data.data() + offset, length));
            }
        }
    }
    EXPECT_EQ(vrd::CalculateCRC32(0x1234, data.data(), -5), 0x1234u) << "a negative length reads nothing";
}

TEST(GetCompressionAlgorithmByName, IgnoresCaseAndGivesZeroForOthers) {
    EXPECT_EQ(vrd::GetCompressionAlgorithmByName("NONE"), 0);
    EXPECT_EQ(vrd::GetCompressionAlgorithmByName("zlib"), 1);
    EXPECT_EQ(vrd::GetCompressionAlgorithmByName("Bzip"), 2);
    EXPECT_EQ(vrd::GetCompressionAlgorithmByName("ppm"), 3);
    EXPECT_EQ(vrd::GetCompressionAlgorithmByName("LZMA"), 0);
    EXPECT_EQ(vrd::GetCompressionAlgorithmByName(""), 0);
}

TEST(DefaultBlobBlockSize, FollowsTheMode) {
    const int32_t expected[10] = {102400, 524288, 524288, 524288, 1048576, 1048576, 1048576, 1572864, 1572864, 1572864};
    for (int mode = 0; mode <= 9; ++mode) EXPECT_EQ(vrd::DefaultBlobBlockSize(mode), expected[mode]) << mode;
}

TEST(CompressBuffer, RoundTripsEveryAlgorithm) {
    auto data = Sample(70000);
    for (uint8_t alg : {vrd::kCompressionZlib, vrd::kCompressionBzip, vrd::kCompressionPPM}) {
        for (int32_t expectedGiven : {1, 0}) {
            if (alg == vrd::kCompressionPPM && expectedGiven == 0) continue;  // PPM needs the size
            SCOPED_TRACE(testing::Message() << "alg " << int(alg) << " size known " << expectedGiven);
            std::vector<uint8_t> packed, back;
            int32_t packedSize = -1;
            ASSERT_TRUE(vrd::CompressBuffer(alg, 3, data.data(), int32_t(data.size()), packed, packedSize));
            EXPECT_EQ(size_t(packedSize), packed.size());
            EXPECT_LT(packedSize, int32_t(data.size()));
            int32_t size = expectedGiven ? int32_t(data.size()) : 0;
            ASSERT_TRUE(vrd::DecompressBuffer(alg, packed.data(), packedSize, size, back));
            EXPECT_EQ(size, int32_t(data.size()));
            EXPECT_EQ(back, data);
        }
    }
}

TEST(CompressBuffer, ZlibProducesAnRfc1950StreamAtTheModeLevel) {
    auto data = Sample(5000);
    std::vector<uint8_t> packed;
    int32_t size;
    ASSERT_TRUE(vrd::CompressBuffer(vrd::kCompressionZlib, 9, data.data(), 5000, packed, size));
    EXPECT_EQ(packed[0], 0x78);  // deflate, 32 KB window
    EXPECT_EQ(packed[1], 0xDA);  // best compression
    std::vector<uint8_t> back(5000);
    uLongf backSize = 5000;
    ASSERT_EQ(uncompress(back.data(), &backSize, packed.data(), uLong(size)), Z_OK);
    EXPECT_EQ(back, data);
}

TEST(CompressBuffer, RefusesWhatItCannotDo) {
    auto data = Sample(100);
    std::vector<uint8_t> out;
    int32_t size = 5;
    struct Case {
        uint8_t alg;
        int mode;
        int32_t n;
    };
    for (Case c : {Case{0, 5, 100}, Case{4, 5, 100}, Case{1, 5, 0}, Case{2, 0, 100}, Case{1, 12, 100}}) {
        SCOPED_TRACE(testing::Message() << int(c.alg) << "/" << c.mode << "/" << c.n);
        EXPECT_FALSE(vrd::CompressBuffer(c.alg, c.mode, data.data(), c.n, out, size));
        EXPECT_EQ(size, 0);
        EXPECT_TRUE(out.empty());
    }
}

TEST(DecompressBuffer, FailsOnDamageWithoutGrowingPastTheExpectedSize) {
    auto data = Sample(20000);
    for (uint8_t alg : {vrd::kCompressionZlib, vrd::kCompressionBzip, vrd::kCompressionPPM}) {
        SCOPED_TRACE(int(alg));
        std::vector<uint8_t> packed, out;
        int32_t packedSize;
        ASSERT_TRUE(vrd::CompressBuffer(alg, 2, data.data(), 20000, packed, packedSize));
        int32_t size = 19999;  // one byte less than the data holds
        EXPECT_FALSE(vrd::DecompressBuffer(alg, packed.data(), packedSize, size, out));
        EXPECT_EQ(size, 0);
        EXPECT_TRUE(out.empty());
        size = 20000;
        EXPECT_FALSE(vrd::DecompressBuffer(alg, packed.data(), packedSize / 2, size, out));
        size = 20000;
        EXPECT_FALSE(vrd::DecompressBuffer(0, packed.data(), packedSize, size, out));
    }
}

TEST(GetLastCompressionError, KeepsTheZlibTextOfTheLastFailure) {
    std::vector<uint8_t> garbage = {0x12, 0x34, 0x56, 0x78, 0x9A};
    std::vector<uint8_t> out;
    int32_t size = 100;
    EXPECT_FALSE(vrd::DecompressBuffer(vrd::kCompressionZlib, garbage.data(), 5, size, out));
    EXPECT_EQ(vrd::GetLastCompressionError(), "incorrect header check");
    // Per thread: another thread's failure does not change ours.
    std::thread([] {
        std::vector<uint8_t> o;
        int32_t s = 0;
        std::vector<uint8_t> bad = {0x78, 0x9C, 0xFF, 0xFF};
        vrd::DecompressBuffer(vrd::kCompressionZlib, bad.data(), 4, s, o);
    }).join();
    EXPECT_EQ(vrd::GetLastCompressionError(), "incorrect header check");
}

}  // namespace
