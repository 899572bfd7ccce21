#pragma once
// TVRDBitsArray: a bit array that keeps the number of its set bits, for
// record bitmaps and the page maps of the temporary and in-memory engines.
// Bit i is bit (i mod 8) of byte (i div 8), least significant bit first;
// the buffer (an engine memory block, none while empty) holds
// ceil(bit count / 8) bytes.
//
// Invariants: the set-bit count equals the number of set bits below the bit
// count; the bits of the last byte beyond the bit count are always clear,
// so growing never brings back a bit nobody set.
//
// Stream form (little-endian):
//   offset  size                  field
//   0       4                     bit count, int32
//   4       4                     set-bit count, int32
//   8       ceil(bit count / 8)   the bit bytes (absent for 0 bits)

#include <cstdint>

#include "platform/rtl/stream.h"

namespace vrd {

class TVRDBitsArray {
public:
    TVRDBitsArray() = default;
    ~TVRDBitsArray();
    TVRDBitsArray(const TVRDBitsArray&) = delete;
    TVRDBitsArray& operator=(const TVRDBitsArray&) = delete;

    // New bits are clear; 0 frees the buffer. A negative n raises
    // rtl::ERangeError.
    void SetSize(int32_t n);
    // i outside the bits: "Invalid bit no = %d, number of bits = %d" (10394).
    bool GetBit(int32_t i) const;
    // Counts the change; i outside the bits: the same text with 10395.
    void SetBit(int32_t i, bool value);
    void SetAllBits();

    // The lowest position whose bit equals value; false when none.
    bool FindFirstBit(bool value, int32_t& position) const;
    // The first set bit met going forward (or backward) from the edge when
    // fromStart, else from current + 1 (or current - 1); false when none.
    bool FindNextSetBit(bool fromStart, bool forward, int32_t& position, int32_t current) const;
    // The position of the set bit of 0-based rank n; n outside the set
    // bits: "Invalid bit no = %d, number of bits = %d" (10428, n, set bits).
    int32_t FindNthSetBit(int32_t n) const;
    // The number of set bits at positions 0..i, minus 1; i outside the
    // bits: the same text with 10429 (i, bit count).
    int32_t GetSetBitRank(int32_t i) const;

    // Never trusts the stored counts: a negative bit count, or more bytes
    // than the stream holds, raises the stream's short-read error (10402)
    // before anything is allocated; the set bits are counted from the bytes.
    void LoadFromStream(rtl::TStream& stream);
    void SaveToStream(rtl::TStream& stream) const;

    int32_t BitCount() const { return bitCount_; }
    int32_t SetBitCount() const { return setBitCount_; }
    const unsigned char* Buffer() const { return buffer_; }

private:
    int32_t ByteCount() const { return static_cast<int32_t>((int64_t(bitCount_) + 7) / 8); }
    int32_t CountBits(int32_t bits) const;
    void ClearBitsBeyondCount();
    void CheckBit(int32_t i, int32_t code) const;

    unsigned char* buffer_ = nullptr;
    int32_t bitCount_ = 0;
    int32_t setBitCount_ = 0;
};

// Bit i of a raw byte buffer, least significant bit first (record null
// bitmaps, record-page occupancy maps).
bool GetBufferBit(int64_t i, const void* buffer);
void SetBufferBit(bool value, int64_t i, void* buffer);

}  // namespace vrd
