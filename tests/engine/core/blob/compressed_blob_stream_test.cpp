/*
 * Runs values through the block-compressed stream on top of a memory stream and checks round
 * trips, appends, resizes and the errors raised for damaged or cut data. Most tests write a value
 * with Write, which keeps the underlying bytes and the descriptor in a Stored, and then read it
 * through a second stream from Stored::Open. The descriptor is a separate copy, so after a change
 * through an open stream it has to be taken over before the value is opened again. Damage is made
 * by patching the underlying bytes or the descriptor, and is recognised by the message or the
 * native code at its end.
 */
#include "engine/core/blob/compressed_blob_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/blob/compression.h"
#include "engine/core/base/exception.h"
#include "tests/support/engine_error.h"

namespace {

using vrd::TVRDBlobDescriptor;
using vrd::TVRDCompressedBLOBStream;
using vrd::TVRDMemoryStream;
using vrd::test::ErrorOf;

// The same arguments give the same bytes, because the generator is seeded on each call. Tests rely
// on this when they write a value twice and reuse an offset from the first copy.
std::vector<uint8_t> Data(size_t n, bool text, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    static const char* words[] = {"hotel ", "guest ", "room 12 ", "folio ", "night ", "Pousada do Sol\n"};
    std::vector<uint8_t> out;
    out.reserve(n);
    while (out.size() < n) {
        if (text) {
            const char* w = words[rng() % 6];
            out.insert(out.end(), w, w + std::strlen(w));
        } else {
            out.push_back(uint8_t(rng()));
        }
    }
    // The last word can run past n, so the excess is cut off.
    out.resize(n);
    return out;
}

// A blockSize of 0 leaves the choice to the stream, which derives it from the mode.
TVRDBlobDescriptor NewValue(uint8_t alg, uint8_t mode, int32_t blockSize, int64_t start = 0) {
    TVRDBlobDescriptor d;
    d.BlockSize = blockSize;
    d.Algorithm = alg;
    d.Mode = mode;
    d.StartPosition = start;
    return d;
}

// A value written through one stream, as the storage engine keeps it: the
// underlying bytes and the descriptor.
struct Stored {
    std::unique_ptr<TVRDMemoryStream> under = std::make_unique<TVRDMemoryStream>();
    TVRDBlobDescriptor descriptor;

    // The stream works on a raw pointer while this struct keeps ownership, so the Stored has to
    // outlive every stream it opens.
    std::unique_ptr<TVRDCompressedBLOBStream> Open(bool allowShort = false) {
        return std::make_unique<TVRDCompressedBLOBStream>(under.get(), allowShort, false, descriptor);
    }
    uint8_t* Bytes() { return static_cast<uint8_t*>(under->Memory()); }
};

// Fills the bytes before StartPosition with 0xEE so that the value begins exactly there and tests
// can see whether the prefix was touched. The descriptor is copied after the write, when it holds
// the sizes and block count needed to reopen the value.
Stored Write(const std::vector<uint8_t>& data, TVRDBlobDescriptor d) {
    Stored s;
    if (d.StartPosition > 0) {
        std::vector<uint8_t> prefix(size_t(d.StartPosition), 0xEE);
        s.under->Write(prefix.data(), int64_t(prefix.size()));
    }
    TVRDCompressedBLOBStream blob(s.under.get(), false, true, d);
    EXPECT_EQ(blob.Write(data.data(), int64_t(data.size())), int64_t(data.size()));
    s.descriptor = blob.Descriptor;
    return s;
}

// Seeks to the start first, so the caller's position does not matter, but it is moved to the end
// of the value.
std::vector<uint8_t> ReadAll(TVRDCompressedBLOBStream& blob) {
    std::vector<uint8_t> out(size_t(blob.Size));
    blob.Seek(0, vrd::rtl::soFromBeginning);
    // An empty value skips the read, since the vector may then have no buffer to point to.
    int64_t got = out.empty() ? 0 : blob.Read(out.data(), int64_t(out.size()));
    EXPECT_EQ(got, int64_t(out.size()));
    return out;
}

// One algorithm and mode over sizes 0, 1, a block, a block + 1 and 250,000
// bytes, text and random bytes. PPM alternates the kinds to stay fast under
// the sanitizers, and its large levels (40-100 MB models, modes 7-9) get
// small values only; volume is the benchmark's.
class CompressedBLOBRoundTrip : public testing::TestWithParam<std::pair<uint8_t, uint8_t>> {};

TEST_P(CompressedBLOBRoundTrip, EverySize) {
    auto [alg, mode] = GetParam();
    bool ppm = alg == vrd::kCompressionPPM;
    bool bigModel = ppm && mode >= 7;
    // Small blocks for PPM let the block and block + 1 cases cross a block boundary with little
    // data; with modes 7 to 9 the largest value is 3001 bytes.
    int32_t block = bigModel ? 3000 : ppm ? 20000 : 102400;
    std::vector<std::pair<size_t, bool>> cases;
    for (size_t n : {size_t(0), size_t(1), size_t(block), size_t(block) + 1, size_t(250000)}) {
        if (bigModel && n == 250000) continue;
        if (ppm) {
            // With mode 2 the sizes 0, 20000 and 250000 are text while 1 and 20001 are random; an
            // odd mode swaps them, so both kinds are covered across the modes.
            cases.push_back({n, (n + mode) % 2 == 0});
        } else {
            cases.push_back({n, true});
            cases.push_back({n, false});
        }
    }
    for (auto [n, text] : cases) {
        SCOPED_TRACE(testing::Message() << "size " << n << " text " << text);
        auto data = Data(n, text, uint32_t(n + mode));
        Stored s = Write(data, NewValue(alg, mode, block));
        EXPECT_EQ(s.descriptor.UncompressedSize, int64_t(n));
        auto blob = s.Open();
        EXPECT_EQ(blob->Size, int64_t(n));
        EXPECT_EQ(ReadAll(*blob), data);
    }
}

// Four algorithms with ten modes each, less the one pair left out, give 39 parameter sets.
std::vector<std::pair<uint8_t, uint8_t>> EveryAlgorithmAndMode() {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (uint8_t alg = 0; alg <= 3; ++alg)
        for (uint8_t mode = 0; mode <= 9; ++mode)
            if (!(alg == vrd::kCompressionBzip && mode == 0)) out.push_back({alg, mode});  // fails by design, below
    return out;
}

INSTANTIATE_TEST_SUITE_P(AlgorithmAndMode, CompressedBLOBRoundTrip, testing::ValuesIn(EveryAlgorithmAndMode()),
                         [](const auto& info) {
                             // Gives names such as Alg1Mode6. The uint8_t values are promoted to
                             // int here, so they print as digits and not as characters, which a
                             // test name could not hold.
                             return "Alg" + std::to_string(info.param.first) + "Mode" +
                                    std::to_string(info.param.second);
                         });

TEST(CompressedBLOBStream, BzipModeZeroFailsEveryBlock) {
    auto data = Data(1000, true);
    TVRDMemoryStream under;
    TVRDCompressedBLOBStream blob(&under, false, true, NewValue(vrd::kCompressionBzip, 0, 0));
    // The error comes out of Write itself, and InSize shows that the 1000 bytes were handed over
    // as a single block.
    EXPECT_EQ(ErrorOf([&] { blob.Write(data.data(), 1000); }),
              "Compress buffer failed. CompAlg = 2, CompMode = 0, InSize = 1000, OutSize = 0 - Native error: 10085");
}

TEST(CompressedBLOBStream, BlocksOfAValueAndTheirHeaders) {
    auto data = Data(250000, true);
    Stored s = Write(data, NewValue(vrd::kCompressionZlib, 6, 102400));
    auto blob = s.Open();
    ASSERT_EQ(blob->Headers.Count(), 3);
    EXPECT_EQ(blob->Descriptor.BlockCount, 3);
    // Only the last block may be short: 250000 - 2 * 102400 = 45200.
    const int32_t sizes[3] = {102400, 102400, 45200};
    int64_t position = 0, stored = 0;
    for (int i = 0; i < 3; ++i) {
        const auto& h = blob->Headers.Header(i);
        EXPECT_EQ(h.UncompressedSize, sizes[i]);
        // A header takes 20 bytes and its stored bytes follow directly, so Distance leads from one
        // header to the next.
        EXPECT_EQ(h.Distance, 20 + h.StoredSize);
        // The checksum covers the uncompressed bytes of the block, not the stored ones.
        EXPECT_EQ(h.Crc32, vrd::CalculateCRC32(0, data.data() + i * 102400, sizes[i]));
        EXPECT_EQ(blob->Headers.Position(i), position);
        position += h.Distance;
        stored += h.StoredSize;
    }
    EXPECT_EQ(s.under->GetSize(), position);  // no gaps, nothing after the last block
    EXPECT_EQ(blob->CompressedSize, stored);
    // The rate is the percentage saved, and headers do not count: 100000 stored bytes would give
    // 60.
    EXPECT_NEAR(blob->CompressionRate, (1.0 - double(stored) / 250000) * 100, 1e-9);
    // A default block size comes from the mode for a new value.
    TVRDMemoryStream under;
    TVRDCompressedBLOBStream fresh(&under, false, true, NewValue(vrd::kCompressionZlib, 5, 0));
    EXPECT_EQ(fresh.BlockSize, 1048576);
}

TEST(CompressedBLOBStream, AppendingRewritesOnlyThePartialLastBlock) {
    auto data = Data(250000, true);
    Stored s = Write(data, NewValue(vrd::kCompressionPPM, 2, 102400));
    auto blob = s.Open();
    int64_t thirdAt = blob->Headers.Position(2);
    // A raw copy of the first two blocks with their headers, compared after the append to show
    // that they did not change.
    std::vector<uint8_t> firstTwo(s.Bytes(), s.Bytes() + thirdAt);
    blob->Seek(0, vrd::rtl::soFromEnd);
    auto more = Data(10, false, 5);
    EXPECT_EQ(blob->Write(more.data(), 10), 10);
    EXPECT_EQ(blob->Headers.Count(), 3);
    EXPECT_EQ(blob->Headers.Position(2), thirdAt);
    // The last block had room left, so the 10 new bytes join its 45200 and no fourth block is
    // started.
    EXPECT_EQ(blob->Headers.Header(2).UncompressedSize, 45210);
    EXPECT_EQ(std::vector<uint8_t>(s.Bytes(), s.Bytes() + thirdAt), firstTwo);
    data.insert(data.end(), more.begin(), more.end());
    // The append changed the size held in the descriptor; opening with the old one would describe
    // the value before the append.
    s.descriptor = blob->Descriptor;
    EXPECT_EQ(ReadAll(*s.Open()), data);
}

TEST(CompressedBLOBStream, WritesOnlyAppendAndFillGapsWithZeros) {
    auto data = Data(250000, true);
    Stored s = Write(data, NewValue(vrd::kCompressionZlib, 1, 102400));
    auto blob = s.Open();
    blob->Seek(100, vrd::rtl::soFromBeginning);
    // A write inside the existing value is refused by returning 0, without an error and without
    // changing the size.
    EXPECT_EQ(blob->Write("x", 1), 0);
    EXPECT_EQ(blob->Size, 250000);
    // Seeking past the end is allowed and changes nothing by itself. The write that follows fills
    // the 50000 bytes from 250000 to 299999 with zeros.
    EXPECT_EQ(blob->Seek(300000, vrd::rtl::soFromBeginning), 300000);
    EXPECT_EQ(blob->Write("y", 1), 1);
    EXPECT_EQ(blob->Size, 300001);
    EXPECT_EQ(blob->Position, 300001);
    data.resize(300000, 0);
    data.push_back('y');
    EXPECT_EQ(ReadAll(*blob), data);
    // A target before the start stops at 0.
    EXPECT_EQ(blob->Seek(-50, vrd::rtl::soFromBeginning), 0);
}

TEST(CompressedBLOBStream, SetSizeShrinksAndGrows) {
    auto data = Data(250000, true);
    Stored s = Write(data, NewValue(vrd::kCompressionBzip, 9, 102400));
    int64_t underSize = s.under->GetSize();
    {
        auto blob = s.Open();
        // 204800 is exactly two blocks, so the third can be dropped without compressing anything
        // again.
        blob->SetSize(204800);
        EXPECT_EQ(blob->Headers.Count(), 2);
        EXPECT_EQ(blob->Size, 204800);
        EXPECT_EQ(s.under->GetSize(), underSize);  // dropped blocks stay behind
        s.descriptor = blob->Descriptor;
        EXPECT_EQ(ReadAll(*s.Open()), std::vector<uint8_t>(data.begin(), data.begin() + 204800));
    }
    // The assignment frees the old underlying stream, so the stream opened on it must be gone by
    // now; the scope above sees to that.
    s = Write(data, NewValue(vrd::kCompressionBzip, 9, 102400));
    {
        auto blob = s.Open();
        blob->Seek(0, vrd::rtl::soFromEnd);
        // One byte past two blocks: the third block has to be rewritten to hold a single byte.
        // Here the underlying stream is cut right behind it, unlike in the shrink to a block
        // boundary.
        blob->SetSize(204801);
        EXPECT_EQ(blob->Headers.Count(), 3);
        EXPECT_EQ(blob->Headers.Header(2).UncompressedSize, 1);
        // The position stood at 250000, beyond the new end, and is pulled back to it.
        EXPECT_EQ(blob->Position, 204801);
        EXPECT_EQ(s.under->GetSize(), blob->Headers.Position(2) + blob->Headers.Header(2).Distance);
        blob->SetSize(204900);  // grows again with zeros
        s.descriptor = blob->Descriptor;
        auto expected = std::vector<uint8_t>(data.begin(), data.begin() + 204801);
        expected.resize(204900, 0);
        EXPECT_EQ(ReadAll(*s.Open()), expected);
    }
}

TEST(CompressedBLOBStream, DamageIsDetected) {
    auto data = Data(250000, true);
    for (uint8_t alg : {vrd::kCompressionZlib, vrd::kCompressionBzip, vrd::kCompressionPPM}) {
        SCOPED_TRACE(int(alg));
        Stored s = Write(data, NewValue(alg, 1, 102400));
        auto blob = s.Open();
        // Skips the 20-byte header and lands in the middle of block 1's stored bytes, so the
        // header itself stays valid.
        int64_t at = blob->Headers.Position(1) + 20 + blob->Headers.Header(1).StoredSize / 2;
        // The bit is flipped after the stream was opened, so only reading the block can notice it.
        s.Bytes()[at] ^= 0x01;
        std::vector<uint8_t> out(1000);
        blob->Seek(102400, vrd::rtl::soFromBeginning);
        std::string error = ErrorOf([&] { blob->Read(out.data(), 1000); });
        // The algorithms need not notice a flipped bit at the same check, so three codes are
        // accepted.
        EXPECT_TRUE(error.ends_with("10089") || error.ends_with("10087") || error.ends_with("10088")) << error;
        blob->Seek(0, vrd::rtl::soFromBeginning);
        // The failed read must not spoil the stream: block 0 is read through the same object.
        EXPECT_EQ(blob->Read(out.data(), 1000), 1000);  // other blocks still read
    }
}

TEST(CompressedBLOBStream, HeadersAreCheckedBeforeUse) {
    auto data = Data(250000, true);
    Stored clean = Write(data, NewValue(vrd::kCompressionZlib, 6, 102400));
    // The offset from this copy fits each case below, because equal data and settings give the
    // same stored bytes.
    auto header1 = clean.Open()->Headers.Position(1);
    struct Case {
        const char* name;
        int offset;  // within block 1's header
        int32_t value;
        const char* code;
    };
    // The stored size lies at offset 0 of the header, the uncompressed size at 4 and the distance
    // at 12. A distance of 5 would end inside the 20-byte header, and a block of 1000 bytes is
    // allowed only at the end of the value.
    for (Case c : {Case{"stored size past the end", 0, 0x7FFFFFF0, "10082"}, Case{"stored size 0", 0, 0, "10082"},
                   Case{"uncompressed size above the block size", 4, 102401, "10088"},
                   Case{"short middle block", 4, 1000, "10088"}, Case{"distance", 12, 5, "10083"}}) {
        SCOPED_TRACE(c.name);
        // A fresh value for each case keeps the patches from adding up.
        Stored s = Write(data, NewValue(vrd::kCompressionZlib, 6, 102400));
        std::memcpy(s.Bytes() + header1 + c.offset, &c.value, 4);
        // Opening alone has to fail, before any block is read. The second call runs only when the
        // check fails, to print the message.
        EXPECT_TRUE(ErrorOf([&] { s.Open(); }).ends_with(c.code)) << ErrorOf([&] { s.Open(); });
    }
    // A descriptor that promises more blocks than the stream holds.
    Stored s = Write(data, NewValue(vrd::kCompressionZlib, 6, 102400));
    // The blocks present are accepted, and the error asks for 20 bytes more than the stream has:
    // the header of the next promised block.
    s.descriptor.BlockCount = 1000000000;
    EXPECT_EQ(ErrorOf([&] { s.Open(); }),
              "Stream size = " + std::to_string(s.under->GetSize()) +
                  " too small. Should be at least = " + std::to_string(s.under->GetSize() + 20) +
                  " - Native error: 10082");
}

// Stored distances, sizes and start positions near the 64-bit limit: the
// error names the position they lead to instead of a wrapped one.
TEST(CompressedBLOBStream, StoredValuesNearThe64BitLimit) {
    const int64_t limit = INT64_MAX;
    const std::string far = std::to_string(limit);
    auto data = Data(250000, true);
    {
        Stored s = Write(data, NewValue(vrd::kCompressionZlib, 6, 102400));
        int64_t header1 = s.Open()->Headers.Position(1);
        std::memcpy(s.Bytes() + header1 + 12, &limit, 8);  // block 1's distance
        // header1 plus the patched distance would overflow, so the position named is the limit
        // itself.
        EXPECT_EQ(ErrorOf([&] { s.Open(); }), "Cannot set stream position to " + far + ". Position = " +
                                                  std::to_string(header1) + ", Size = " +
                                                  std::to_string(s.under->GetSize()) + " - Native error: 10083");
    }
    {
        // The start lies past the end of the stream, where a seek succeeds.
        Stored s = Write(data, NewValue(vrd::kCompressionZlib, 6, 102400));
        // Adding the 20 bytes of a header to limit - 5 would pass the limit, so the required size
        // is given as the limit.
        s.descriptor.StartPosition = limit - 5;
        EXPECT_EQ(ErrorOf([&] { s.Open(); }), "Stream size = " + std::to_string(s.under->GetSize()) +
                                                  " too small. Should be at least = " + far + " - Native error: 10082");
    }
    {
        Stored s = Write(data, NewValue(vrd::kCompressionNone, 0, 0, 10));
        // The start at 10 plus limit - 5 is 5 too many for 64 bits. The actual size is 10 + 250000
        // = 250010.
        s.descriptor.UncompressedSize = limit - 5;
        EXPECT_EQ(ErrorOf([&] { s.Open(); }),
                  "Stream size = 250010 too small. Should be at least = " + far + " - Native error: 10081");
    }
    // Seeks by a caller's offset stop at the limit too.
    for (uint8_t alg : {vrd::kCompressionNone, vrd::kCompressionZlib}) {
        SCOPED_TRACE(int(alg));
        Stored s = Write(data, NewValue(alg, 6, 102400));
        auto blob = s.Open();
        // The end plus the largest offset has to stop at the limit. A wrapped, negative position
        // could land at the start, and the read would then return a byte instead of 0.
        blob->Seek(limit, vrd::rtl::soFromEnd);
        uint8_t byte = 0;
        EXPECT_EQ(blob->Read(&byte, 1), 0);
        blob->Seek(0, vrd::rtl::soFromBeginning);
        EXPECT_EQ(blob->Read(&byte, 1), 1);
        EXPECT_EQ(byte, data[0]);
    }
}

TEST(CompressedBLOBStream, ShortStreamIsCutWhenAllowed) {
    auto data = Data(250000, true);
    Stored s = Write(data, NewValue(vrd::kCompressionZlib, 6, 102400));
    int64_t third = s.Open()->Headers.Position(2);
    // Leaves 10 of the header's 20 bytes, so the third block cannot even be described.
    s.under->SetSize(third + 10);  // ends inside the third header
    EXPECT_TRUE(ErrorOf([&] { s.Open(false); }).ends_with("10082"));
    // The descriptor still promises three blocks; the stream keeps the two complete ones, 2 *
    // 102400 = 204800 bytes.
    auto blob = s.Open(true);
    EXPECT_EQ(blob->Headers.Count(), 2);
    EXPECT_EQ(blob->Size, 204800);
    EXPECT_EQ(ReadAll(*blob), std::vector<uint8_t>(data.begin(), data.begin() + 204800));
}

TEST(CompressedBLOBStream, ValueInTheMiddleOfTheUnderlyingStream) {
    auto data = Data(150000, true);
    for (uint8_t alg : {vrd::kCompressionNone, vrd::kCompressionPPM}) {
        Stored s = Write(data, NewValue(alg, 3, 102400, 777));
        // The prefix takes bytes 0 to 776, so this is the last one before the value.
        EXPECT_EQ(s.Bytes()[776], 0xEE);
        auto blob = s.Open();
        EXPECT_EQ(ReadAll(*blob), data);
        if (alg == vrd::kCompressionPPM) {
            // Header positions count from the start of the underlying stream, not from the start
            // of the value.
            EXPECT_EQ(blob->Headers.Position(0), 777);
        }
    }
}

TEST(CompressedBLOBStream, UncompressedValueIsItsBytes) {
    auto data = Data(5000, true);
    Stored s = Write(data, NewValue(vrd::kCompressionNone, 0, 0, 10));
    // 10 bytes of prefix and 5000 of data, with no header between or after them.
    EXPECT_EQ(s.under->GetSize(), 5010);
    EXPECT_EQ(0, std::memcmp(s.Bytes() + 10, data.data(), 5000));
    std::vector<uint8_t> tail(500, 0x55);
    s.under->Seek(0, vrd::rtl::soFromEnd);
    s.under->Write(tail.data(), 500);  // whatever follows the value
    // The end of the value comes from the descriptor, so the 500 bytes behind it are not read as
    // part of it.
    auto blob = s.Open();
    EXPECT_EQ(blob->Size, 5000);
    EXPECT_EQ(blob->CompressedSize, 5000);
    EXPECT_EQ(blob->CompressionRate, 0);
    EXPECT_EQ(ReadAll(*blob), data);
    blob->SetSize(100);
    // An uncompressed value cuts the underlying stream at 10 + 100, which also removes the bytes
    // that followed it.
    EXPECT_EQ(s.under->GetSize(), 110);
    // 10 + 9000 = 9010 bytes would be needed, but 110 are left.
    s.descriptor.UncompressedSize = 9000;
    EXPECT_EQ(ErrorOf([&] { s.Open(); }), "Stream size = 110 too small. Should be at least = 9010 - Native error: 10081");
}

// A negative start makes the constructor throw, even for a new value on an empty stream. Only both
// ends of the message are compared.
TEST(CompressedBLOBStream, StartPositionThatCannotBeReached) {
    TVRDMemoryStream under;
    auto d = NewValue(vrd::kCompressionZlib, 1, 0, -4);
    std::string error = ErrorOf([&] { TVRDCompressedBLOBStream blob(&under, false, true, d); });
    EXPECT_TRUE(error.starts_with("Cannot set stream position to -4.")) << error;
    EXPECT_TRUE(error.ends_with(" - Native error: 10103")) << error;
}

}  // namespace
