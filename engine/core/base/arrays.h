#pragma once
// Growable arrays the whole engine shares: 32-bit integers (page-number
// lists, condition bookkeeping, BLOB page lists) and the block directory of
// the compressed BLOB stream. Each belongs to one owner; nothing locks.
//
// Both grow and shrink by steps that double up to a maximum:
//   - n = 0 frees the storage;
//   - n above the capacity first doubles the grow step (up to the maximum),
//     then the capacity becomes capacity + grow step, or n when that is more;
//   - n below the count releases storage (capacity becomes exactly n, the
//     shrink step doubles) only when more than the shrink step would be
//     left unused; otherwise nothing is released.
// So an array with initial step s first grows by 2s places, then by 4s,
// 8s, ... up to the maximum step.

#include <cstdint>
#include <vector>

namespace vrd {

class TVRDIntegerArray {
public:
    TVRDIntegerArray(int32_t initialCount, int32_t maxStep, int32_t initialStep);

    // New places read as 0. A negative n raises rtl::ERangeError.
    void SetSize(int32_t n);
    void Append(int32_t value);
    // Moves the following items down; the capacity stays (deleting the only
    // item frees the storage). A position outside the items raises
    // rtl::ERangeError.
    void Delete(int32_t position);
    bool Contains(int32_t value) const;

    // Item i; i outside 0..Count-1 raises rtl::ERangeError.
    int32_t& operator[](int32_t i);
    int32_t operator[](int32_t i) const;

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    int32_t GrowStep() const { return growStep_; }
    int32_t ShrinkStep() const { return shrinkStep_; }
    int32_t MaxStep() const { return maxStep_; }

private:
    std::vector<int32_t> items_;  // sized to the capacity
    int32_t count_ = 0;
    int32_t growStep_;
    int32_t shrinkStep_;
    int32_t maxStep_;
    int32_t capacity_ = 0;
};

// The header in front of each block of a compressed BLOB value (20 bytes in
// the stream, little-endian):
//
//   offset  size  field
//   0       4     int32 stored size: compressed bytes after the header
//   4       4     int32 uncompressed size of the block
//   8       4     uint32 CRC-32 of the uncompressed bytes (start value 0)
//   12      8     int64 distance from this header to the next: 20 + stored
struct TVRDCompressedStreamBlockHeader {
    static constexpr int kSize = 20;

    int32_t StoredSize = 0;
    int32_t UncompressedSize = 0;
    uint32_t Crc32 = 0;
    int64_t Distance = 0;

    void ToBytes(unsigned char out[kSize]) const;
    static TVRDCompressedStreamBlockHeader FromBytes(const unsigned char in[kSize]);

    friend bool operator==(const TVRDCompressedStreamBlockHeader&, const TVRDCompressedStreamBlockHeader&) = default;
};

// Per block of a compressed BLOB value its header and the position of that
// header in the underlying stream, positions ascending.
class TVRDCompressedStreamBlockHeadersArray {
public:
    TVRDCompressedStreamBlockHeadersArray() = default;

    // Both arrays resized together; a negative n raises rtl::ERangeError.
    void SetSize(int64_t n);
    void Append(const TVRDCompressedStreamBlockHeader& header, int64_t position);
    // The last block whose position is not above the given one; 0 when the
    // position precedes every block or there is none.
    int64_t FindBlock(int64_t position) const;

    // Block i; i outside 0..Count-1 raises rtl::ERangeError.
    TVRDCompressedStreamBlockHeader& Header(int64_t i);
    const TVRDCompressedStreamBlockHeader& Header(int64_t i) const;
    int64_t& Position(int64_t i);
    int64_t Position(int64_t i) const;

    int64_t Count() const { return count_; }
    int64_t Capacity() const { return capacity_; }

private:
    int64_t growStep_ = 10;
    int64_t shrinkStep_ = 10;
    int64_t maxStep_ = 10000;
    int64_t capacity_ = 0;
    std::vector<TVRDCompressedStreamBlockHeader> headers_;  // sized to the capacity
    std::vector<int64_t> positions_;                        // likewise
    int64_t count_ = 0;
};

// The platform's plain pointer list under the engine's own name: the
// definition lists and the sessions' named-object lists hold their entries
// in it.
class TVRDSortedStringPtrArray : public std::vector<void*> {};

}  // namespace vrd
