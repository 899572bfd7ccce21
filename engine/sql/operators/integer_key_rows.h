#pragma once
// TVRDIntegerKeyRows: the rows of a hash join's kept table by their join
// key, a fixed number of integer values. Rows are added in order with their
// keys, then linked once all are in; a lookup gives the rows of a key in the
// order they were added. Keys and links live in flat arrays: nothing is
// allocated per key or per row, so a table of many distinct keys (a join on
// a primary key) costs a few arrays instead of a node, a key string and a
// row list per key, and a probe walks a short chain in contiguous memory.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrd {

class TVRDIntegerKeyRows {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Empties the table for keys of the given number of values.
    void Reset(size_t width) {
        width_ = width == 0 ? 1 : width;
        keys_.clear();
        next_.clear();
        heads_.clear();
        mask_ = 0;
    }
    // Adds the next row (number RowCount() before the call) with its key.
    void Add(const int64_t* key) { keys_.insert(keys_.end(), key, key + width_); }
    size_t RowCount() const { return keys_.size() / width_; }
    bool Empty() const { return keys_.empty(); }
    // Links the rows added so far by key; Find and Next answer from then on.
    void Link() {
        const size_t rows = RowCount();
        size_t buckets = 16;
        while (buckets < 2 * rows) buckets <<= 1;
        heads_.assign(buckets, kNone);
        next_.assign(rows, kNone);
        mask_ = buckets - 1;
        // From the last row back, each put at its chain's head, so that a
        // chain runs in the order the rows were added.
        for (size_t row = rows; row-- > 0;) {
            const size_t bucket = Hash(&keys_[row * width_]) & mask_;
            next_[row] = heads_[bucket];
            heads_[bucket] = static_cast<uint32_t>(row);
        }
    }
    // The first row of the key, or kNone.
    uint32_t Find(const int64_t* key) const {
        if (heads_.empty()) return kNone;
        return Match(heads_[Hash(key) & mask_], key);
    }
    // The row of the same key after the given one, or kNone.
    uint32_t Next(uint32_t row, const int64_t* key) const { return Match(next_[row], key); }

private:
    uint32_t Match(uint32_t row, const int64_t* key) const {
        while (row != kNone && !Equal(row, key)) row = next_[row];
        return row;
    }
    bool Equal(uint32_t row, const int64_t* key) const {
        const int64_t* stored = &keys_[size_t{row} * width_];
        for (size_t i = 0; i < width_; ++i)
            if (stored[i] != key[i]) return false;
        return true;
    }
    // Every bit of every value reaches the low bits the mask keeps, so keys
    // that differ only high up (multiples of a large step) spread too.
    size_t Hash(const int64_t* key) const {
        uint64_t h = 0;
        for (size_t i = 0; i < width_; ++i) {
            h ^= static_cast<uint64_t>(key[i]);
            h ^= h >> 33;
            h *= 0xff51afd7ed558ccdULL;
            h ^= h >> 33;
            h *= 0xc4ceb9fe1a85ec53ULL;
            h ^= h >> 33;
        }
        return static_cast<size_t>(h);
    }

    size_t width_ = 1;
    std::vector<int64_t> keys_;
    std::vector<uint32_t> next_;
    std::vector<uint32_t> heads_;
    size_t mask_ = 0;
};

}  // namespace vrd
