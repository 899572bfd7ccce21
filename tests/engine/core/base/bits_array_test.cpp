/*
 * Checks an array of bits that keeps its own count of set bits, and the two free functions that
 * set and read a bit in a raw buffer. Bits are numbered from the lowest bit of byte 0. The count
 * and the unused bits of the last byte must stay right through setting, resizing and loading,
 * since searches, ranks and the stored form depend on them. The stored form is the bit count, the
 * set-bit count and then the data bytes, and both loading and saving report a short stream with a
 * code for the part that failed.
 */
#include "engine/core/base/bits_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/base/streams.h"
#include "tests/support/engine_error.h"
#include "tests/support/limited_stream.h"

namespace vrd {
namespace {

using test::ErrorOf;
using test::LimitedStream;

// Ten bits round up to two bytes, and bit 9 is bit 1 of byte 1, hence 0x02. The count moves only
// when a bit changes value, so setting or clearing twice counts once.
TEST(TVRDBitsArray, TenBitsTakeTwoBytesAndCountEachSetBitOnce) {
    TVRDBitsArray b;
    EXPECT_EQ(b.Buffer(), nullptr);
    b.SetSize(10);
    EXPECT_EQ(MemoryManager().GetMemSize(b.Buffer()), 2);
    b.SetBit(9, true);
    b.SetBit(9, true);
    EXPECT_EQ(b.SetBitCount(), 1);
    EXPECT_TRUE(b.GetBit(9));
    EXPECT_EQ(b.Buffer()[1], 0x02);
    b.SetBit(9, false);
    b.SetBit(9, false);
    EXPECT_EQ(b.SetBitCount(), 0);
}

// FindNthSetBit counts from 0 among the set bits. With one bit set, n = 1 is already outside, and
// its message gives 1, the number of set bits, where the other methods give 10. Each method has
// its own error code.
TEST(TVRDBitsArray, PositionsOutsideTheBitsAreRefused) {
    TVRDBitsArray b;
    b.SetSize(10);
    b.SetBit(2, true);
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { b.GetBit(10); }, "Invalid bit no = 10, number of bits = 10 - Native error: 10394"},
        {[&] { b.GetBit(-1); }, "Invalid bit no = -1, number of bits = 10 - Native error: 10394"},
        {[&] { b.SetBit(10, true); }, "Invalid bit no = 10, number of bits = 10 - Native error: 10395"},
        {[&] { b.FindNthSetBit(1); }, "Invalid bit no = 1, number of bits = 1 - Native error: 10428"},
        {[&] { b.FindNthSetBit(-1); }, "Invalid bit no = -1, number of bits = 1 - Native error: 10428"},
        {[&] { b.GetSetBitRank(10); }, "Invalid bit no = 10, number of bits = 10 - Native error: 10429"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.call), c.message);
    TVRDBitsArray empty;
    EXPECT_EQ(ErrorOf([&] { empty.GetBit(0); }), "Invalid bit no = 0, number of bits = 0 - Native error: 10394");
}

// The rank is the number of set bits up to and including the position, minus one. Before the first
// set bit it is -1, and at a set bit it undoes FindNthSetBit: bit 2 has rank 0, and set bit 0 is
// at 2.
TEST(TVRDBitsArray, RankAndSelectOfASingleBit) {
    TVRDBitsArray b;
    b.SetSize(8);
    b.SetBit(2, true);  // 0000 0100
    EXPECT_EQ(b.FindNthSetBit(0), 2);
    EXPECT_EQ(b.GetSetBitRank(2), 0);
    EXPECT_EQ(b.GetSetBitRank(1), -1);
    EXPECT_EQ(b.GetSetBitRank(7), 0);
}

// Every search against a plain vector of bools, over patterns from sparse to
// full, including a last partial byte.
TEST(TVRDBitsArray, SearchesAgreeWithAPlainWalk) {
    // The fixed seed repeats the same patterns on each run. Densities 0 and 100 give exactly all
    // clear and all set, and the sizes 7, 8 and 9 sit around a byte's edge.
    std::mt19937 rng(11);
    for (int density : {0, 3, 50, 97, 100}) {
        for (int32_t size : {1, 7, 8, 9, 100, 333}) {
            SCOPED_TRACE(testing::Message() << size << " bits, " << density << "% set");
            TVRDBitsArray b;
            b.SetSize(size);
            std::vector<bool> ref(size);
            for (int32_t i = 0; i < size; ++i) {
                ref[i] = static_cast<int>(rng() % 100) < density;
                b.SetBit(i, ref[i]);
            }
            std::vector<int32_t> set;
            for (int32_t i = 0; i < size; ++i)
                if (ref[i]) set.push_back(i);
            ASSERT_EQ(b.SetBitCount(), int32_t(set.size()));
            for (size_t n = 0; n < set.size(); ++n) ASSERT_EQ(b.FindNthSetBit(n), set[n]);
            int32_t rank = -1;
            for (int32_t i = 0; i < size; ++i) {
                rank += ref[i];
                ASSERT_EQ(b.GetSetBitRank(i), rank) << i;
            }
            for (bool value : {false, true}) {
                int32_t pos = -1;
                int32_t want = -1;
                // Walking down from the top leaves the lowest match in want, or -1 if no bit has
                // the value.
                for (int32_t i = size - 1; i >= 0; --i)
                    if (ref[i] == value) want = i;
                EXPECT_EQ(b.FindFirstBit(value, pos), want >= 0);
                if (want >= 0) {
                    EXPECT_EQ(pos, want);
                }
            }
            // Walk forward and backward from the edges.
            std::vector<int32_t> forward, backward;
            int32_t pos = -1;
            // The first argument true starts at the edge and ignores the current position; after
            // that the search begins beyond the current position, otherwise it would find the same
            // bit for ever. pos is both the result and the next current position.
            for (bool more = b.FindNextSetBit(true, true, pos, 0); more; more = b.FindNextSetBit(false, true, pos, pos))
                forward.push_back(pos);
            // Going backward, the first call starts at the last bit although 0 is passed.
            // Inserting at the front puts the positions in ascending order, ready to compare with
            // set.
            for (bool more = b.FindNextSetBit(true, false, pos, 0); more; more = b.FindNextSetBit(false, false, pos, pos))
                backward.insert(backward.begin(), pos);
            EXPECT_EQ(forward, set);
            EXPECT_EQ(backward, set);
        }
    }
}

TEST(TVRDBitsArray, EmptyArrayFindsNothing) {
    TVRDBitsArray b;
    int32_t pos = 99;
    EXPECT_FALSE(b.FindFirstBit(false, pos));
    EXPECT_FALSE(b.FindNextSetBit(true, true, pos, 0));
    EXPECT_FALSE(b.FindNextSetBit(true, false, pos, 0));
    // A search that finds nothing leaves the caller's pos as it was, so the return value has to be
    // tested first.
    EXPECT_EQ(pos, 99);
    b.SetSize(4);
    // A current position outside the bits gives false here, not the error that GetBit raises.
    EXPECT_FALSE(b.FindNextSetBit(false, true, pos, 50)) << "a current position beyond the bits";
    EXPECT_FALSE(b.FindNextSetBit(false, false, pos, -10));
}

TEST(TVRDBitsArray, ResizingRecountsAndNeverRevivesOldBits) {
    TVRDBitsArray b;
    b.SetSize(12);
    b.SetAllBits();
    EXPECT_EQ(b.SetBitCount(), 12);
    // Bits 8 to 11 are the low four of byte 1; its upper four lie past the count and must not be
    // set.
    EXPECT_EQ(b.Buffer()[1], 0x0F) << "bits beyond the count stay clear";
    b.SetSize(5);
    EXPECT_EQ(b.SetBitCount(), 5);
    // Five bits still need the byte whose bits 5 to 7 were set before. If those were not cleared,
    // growing to 16 would bring them back and the count would be 8.
    b.SetSize(16);
    EXPECT_EQ(b.SetBitCount(), 5);
    for (int32_t i = 5; i < 16; ++i) EXPECT_FALSE(b.GetBit(i)) << i;
    int32_t pos;
    ASSERT_TRUE(b.FindFirstBit(false, pos));
    EXPECT_EQ(pos, 5);
    b.SetSize(0);
    EXPECT_EQ(b.Buffer(), nullptr);
    EXPECT_EQ(b.SetBitCount(), 0);
    b.SetAllBits();
    EXPECT_EQ(b.SetBitCount(), 0);
}

std::string Saved(const TVRDBitsArray& b) {
    TVRDMemoryStream s;
    b.SaveToStream(s);
    std::string out(static_cast<size_t>(s.GetSize()), '\0');
    std::memcpy(out.data(), s.Memory(), out.size());
    return out;
}

TEST(TVRDBitsArray, StreamFormRoundTrips) {
    TVRDBitsArray empty;
    // An empty array still writes its two counts, 4 bytes each, and no data.
    EXPECT_EQ(Saved(empty), std::string(8, '\0'));

    TVRDBitsArray b;
    b.SetSize(13);
    for (int32_t i : {0, 3, 12}) b.SetBit(i, true);
    // 13 bits, 3 of them set. Bits 0 and 3 make 0x01 + 0x08 = 0x09, and bit 12 is bit 4 of byte 1,
    // 0x10. The length is given because the text contains zero bytes.
    EXPECT_EQ(Saved(b), std::string("\x0D\0\0\0\x03\0\0\0\x09\x10", 10));

    TVRDMemoryStream s;
    b.SaveToStream(s);
    s.Seek(0, rtl::soFromBeginning);
    TVRDBitsArray loaded;
    // The target starts larger and full, so anything the load failed to replace would show.
    loaded.SetSize(100);
    loaded.SetAllBits();
    loaded.LoadFromStream(s);
    EXPECT_EQ(loaded.BitCount(), 13);
    EXPECT_EQ(loaded.SetBitCount(), 3);
    EXPECT_EQ(Saved(loaded), Saved(b));
    // 4 + 4 + 2 bytes: loading stops right after its own data.
    EXPECT_EQ(s.GetPosition(), 10);
}

// Damaged stream forms: the stored counts are checked against the data.
TEST(TVRDBitsArray, LoadNeverTrustsStoredCounts) {
    // The data size comes from the bit count: 0x7FFFFFFF bits need 268435456 bytes, and 9 bits
    // need 2. When the stream holds fewer, the load fails with no data byte read. The stored
    // set-bit count is not believed: 0x63 says 99, but 0x03 and 0x01 hold 3 bits. With 9 bits over
    // 0x00 and 0xFF, bit 8 alone counts.
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;  // nullptr: loads
        int32_t bits = 0, setBits = 0;
    } cases[] = {
        {"negative bit count", std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8),
         "Cannot read from stream. Position = 8, Stream size = 8, Block size = -1, Bytes Read = 0 - Native error: 10402"},
        {"huge bit count", std::string("\xFF\xFF\xFF\x7F\0\0\0\0\x01", 9),
         "Cannot read from stream. Position = 8, Stream size = 9, Block size = 268435456, Bytes Read = 0 - Native error: 10402"},
        {"one byte missing", std::string("\x09\0\0\0\x01\0\0\0\x01", 9),
         "Cannot read from stream. Position = 8, Stream size = 9, Block size = 2, Bytes Read = 0 - Native error: 10402"},
        {"no set-bit count", std::string("\x09\0\0\0\x01\0", 6),
         "Cannot read from stream. Position = 4, Stream size = 6, Block size = 4, Bytes Read = 2 - Native error: 10426"},
        {"no bit count", std::string("\x09\0", 2),
         "Cannot read from stream. Position = 0, Stream size = 2, Block size = 4, Bytes Read = 2 - Native error: 10401"},
        {"wrong set-bit count", std::string("\x09\0\0\0\x63\0\0\0\x03\x01", 10), nullptr, 9, 3},
        {"stray bits past the count", std::string("\x09\0\0\0\x02\0\0\0\x00\xFF", 10), nullptr, 9, 1},
        {"negative set-bit count", std::string("\x08\0\0\0\xFF\xFF\xFF\xFF\x81", 9), nullptr, 8, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVRDMemoryStream s;
        s.Write(c.bytes.data(), c.bytes.size());
        s.Seek(0, rtl::soFromBeginning);
        TVRDBitsArray b;
        // Known contents from before the load, so that a refused load can be seen to leave them
        // alone.
        b.SetSize(3);
        b.SetBit(1, true);
        std::string error = ErrorOf([&] { b.LoadFromStream(s); });
        if (c.error) {
            EXPECT_EQ(error, c.error);
            // Selects the negative and the huge bit count, whose streams hold both counts but not
            // the data asked for.
            if (std::string(c.name).find("count") != std::string::npos && c.bytes.size() >= 8) {
                EXPECT_EQ(b.BitCount(), 3) << "nothing changed before the check";
                EXPECT_EQ(b.SetBitCount(), 1);
            }
            continue;
        }
        EXPECT_EQ(error, "no error");
        EXPECT_EQ(b.BitCount(), c.bits);
        EXPECT_EQ(b.SetBitCount(), c.setBits);
        int32_t counted = 0;
        // Counted bit by bit, apart from the total the array keeps.
        for (int32_t i = 0; i < b.BitCount(); ++i) counted += b.GetBit(i);
        EXPECT_EQ(counted, c.setBits);
        if (c.bits == 9) {
            // Sixteen bits fit the same two bytes and bring bits 9 to 15 into range, so a stray
            // bit left by the load would now be counted.
            b.SetSize(16);
            EXPECT_EQ(b.SetBitCount(), c.setBits) << "growing shows no stray bit";
        }
    }
}


// Twenty bits are stored in 4 + 4 + 3 = 11 bytes. Room for 2, 6 or 9 runs out in the bit count,
// the set-bit count or the data, and each has its own code.
TEST(TVRDBitsArray, SaveReportsEachShortWriteWithItsCode) {
    TVRDBitsArray b;
    b.SetSize(20);
    struct Case {
        int64_t room;
        int32_t code;
    } cases[] = {{2, 10398}, {6, 10427}, {9, 10400}};
    for (const auto& c : cases) {
        LimitedStream s(c.room);
        try {
            b.SaveToStream(s);
            ADD_FAILURE() << c.room;
        } catch (const EVRDException& e) {
            EXPECT_EQ(e.NativeError, c.code);
        }
    }
}

// Bit n is in byte n / 8 under the mask 1 << (n % 8): bit 13 gives byte 1 and 1 << 5 = 0x20.
TEST(BufferBits, LeastSignificantBitFirst) {
    unsigned char buf[3] = {};
    struct Case {
        int64_t bit;
        int byte;
        unsigned char mask;
    } cases[] = {{0, 0, 0x01}, {7, 0, 0x80}, {8, 1, 0x01}, {13, 1, 0x20}, {23, 2, 0x80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        SetBufferBit(true, c.bit, buf);
        EXPECT_EQ(buf[c.byte], c.mask);
        EXPECT_TRUE(GetBufferBit(c.bit, buf));
        // The bit below must stay clear; bit 0 has none below, so bit 1 is read instead.
        EXPECT_FALSE(GetBufferBit(c.bit == 0 ? 1 : c.bit - 1, buf));
        // Clearing returns the buffer to zeros, which the exact comparison in the next case needs.
        SetBufferBit(false, c.bit, buf);
        EXPECT_EQ(buf[c.byte], 0);
    }
}

}  // namespace
}  // namespace vrd
