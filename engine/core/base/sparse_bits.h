#pragma once
// TVRDSparseBits: a set of 64-bit bit positions with rank and select.
//
// Record bitmaps that follow an index order number their positions by key
// path (entries per page + 1 to the power of the depth): such positions pass
// 2^31 long before a table is large, and most of the range is never used.
// The bits are therefore kept in chunks of 4,096 positions, only for chunks
// that hold a set bit, each with its own count; a prefix of the counts,
// rebuilt after changes, answers rank and select by binary search.
//
// Most sets hold a handful of bits spread over a large range (the records of
// a short index range, by record number): a chunk each would cost a node, its
// zeroing and a walk over its words per step. Up to kFewBits set bits are
// therefore kept as a sorted list of positions instead, and moved into chunks
// when the list outgrows it; the list's memory is kept for the next filling.
//
// Invariants: the bits lie in the list exactly while no chunk is kept; no
// chunk is kept with a count of 0; no bit is set at or beyond the size; the
// total count is the sum of the chunk counts, or the list's length.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace vrd {

class TVRDSparseBits {
public:
    int64_t Size() const { return size_; }
    // Positions at or beyond n are dropped.
    void SetSize(int64_t n);
    int64_t Count() const { return count_; }
    // Chunks kept: what the set's memory grows with, whatever its size.
    int64_t ChunkCount() const { return static_cast<int64_t>(chunks_.size()); }

    // p must lie below the size (10394 / 10395 otherwise).
    bool Get(int64_t p) const;
    void Set(int64_t p, bool value);
    void SetAll();
    // Number of set bits at positions 0 to p (p below the size, else 10429).
    int64_t CountUpTo(int64_t p) const;
    // Position of the set bit of 0-based rank n (n below the count, else 10428).
    int64_t FindNthSetBit(int64_t n) const;
    // The first set bit going forward or backward: from the edge when
    // fromStart is set, else from current + 1 or current - 1.
    bool FindNextSetBit(bool fromStart, bool forward, int64_t current, int64_t& position) const;

private:
    static constexpr int64_t kChunkBits = 4096;
    static constexpr std::size_t kFewBits = 128;
    static constexpr int32_t kWords = kChunkBits / 64;
    struct Chunk {
        std::array<uint64_t, kWords> words{};
        int32_t count = 0;
    };
    struct Prefix {
        int64_t chunk;
        int64_t before;  // set bits in every chunk below this one
    };

    void UpdatePrefix() const;
    static bool ScanChunk(const Chunk& chunk, int32_t from, int32_t to, bool forward, int32_t& bit);
    bool Few() const { return chunks_.empty(); }
    void SetInChunks(int64_t p, bool value);

    std::map<int64_t, Chunk> chunks_;
    std::vector<int64_t> few_;  // the set positions in order, while no chunk is kept
    int64_t size_ = 0;
    int64_t count_ = 0;
    mutable std::vector<Prefix> prefix_;
    mutable bool prefixValid_ = true;
    // The chunk the last forward search found its bit in, while it is kept:
    // a walk's next search starts there, without a search of the map. A
    // copy starts without one (the iterator is into this set's map).
    struct Hint {
        std::map<int64_t, Chunk>::const_iterator at;
        bool valid = false;
        Hint() = default;
        Hint(const Hint&) {}
        Hint& operator=(const Hint&) {
            valid = false;
            return *this;
        }
    };
    mutable Hint hint_;
};

}  // namespace vrd
