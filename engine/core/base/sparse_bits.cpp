/*
 * Keeps a set of bit positions in one of two forms and answers membership, rank, select and
 * next-bit searches on whichever is in use. An empty chunks_ map means that few_ holds the bits,
 * and a chunked set is back to an empty list once its last chunk goes. The move to chunks comes
 * from an insertion that finds the list full, or from SetAll. The prefix table and the
 * forward-search hint are caches that const methods write, so even a query can change the object.
 */
#include "engine/core/base/sparse_bits.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "engine/core/base/exception.h"

namespace vrd {
namespace {

[[noreturn]] void RaiseBitNo(int32_t code, int64_t bit, int64_t limit) {
    throw EVRDException(code, "Invalid bit no = %d, number of bits = %d", {bit, limit});
}

// Bits 0..bit of a word.
uint64_t MaskUpTo(int32_t bit) { return bit >= 63 ? ~uint64_t{0} : (uint64_t{1} << (bit + 1)) - 1; }

}  // namespace

void TVRDSparseBits::SetSize(int64_t n) {
    if (n < 0) n = 0;
    if (n < size_ && Few()) {
        few_.erase(std::lower_bound(few_.begin(), few_.end(), n), few_.end());
        count_ = static_cast<int64_t>(few_.size());
    } else if (n < size_) {
        // Rounding up spares the chunk that n cuts through: n = 5000 gives index 2, so chunks from
        // 2 on go whole and chunk 1 is trimmed below. For n = 4096 nothing is left to trim.
        chunks_.erase(chunks_.lower_bound((n + kChunkBits - 1) / kChunkBits), chunks_.end());
        if (n % kChunkBits != 0) {
            auto it = chunks_.find(n / kChunkBits);
            if (it != chunks_.end()) {
                const int32_t keep = static_cast<int32_t>(n % kChunkBits);
                Chunk& chunk = it->second;
                // With n = 5000, keep is 904 = 14 * 64 + 8: words 0 to 13 stay, word 14 keeps its
                // low 8 bits and the rest become 0.
                for (int32_t w = 0; w < kWords; ++w) {
                    const int32_t first = w * 64;
                    if (first >= keep) {
                        chunk.words[w] = 0;
                    } else if (keep - first < 64) {
                        chunk.words[w] &= MaskUpTo(keep - first - 1);
                    }
                }
                chunk.count = 0;
                for (uint64_t word : chunk.words) chunk.count += std::popcount(word);
                if (chunk.count == 0) chunks_.erase(it);
            }
        }
        // The erases may have removed the node the hint points at, and its iterator must not be
        // used after that.
        hint_.valid = false;
        count_ = 0;
        for (const auto& [index, chunk] : chunks_) count_ += chunk.count;
        prefixValid_ = false;
    }
    size_ = n;
}

bool TVRDSparseBits::Get(int64_t p) const {
    if (p < 0 || p >= size_) RaiseBitNo(10394, p, size_);
    if (Few()) return std::binary_search(few_.begin(), few_.end(), p);
    auto it = chunks_.find(p / kChunkBits);
    if (it == chunks_.end()) return false;
    const int64_t bit = p % kChunkBits;
    return (it->second.words[bit / 64] >> (bit % 64)) & 1;
}

void TVRDSparseBits::Set(int64_t p, bool value) {
    if (p < 0 || p >= size_) RaiseBitNo(10395, p, size_);
    if (!Few()) {
        SetInChunks(p, value);
        return;
    }
    auto at = std::lower_bound(few_.begin(), few_.end(), p);
    const bool present = at != few_.end() && *at == p;
    // Besides saving work, this keeps duplicates out of the list and lets a full list take a
    // repeated Set without moving to chunks.
    if (present == value) return;
    if (!value) {
        few_.erase(at);
        --count_;
        return;
    }
    if (few_.size() < kFewBits) {
        // Room for a short range's records at once, not grown a step at a
        // time for each set that is filled anew.
        if (few_.capacity() == 0) {
            few_.reserve(32);
            // The reserve invalidated the iterator; a vector without capacity is empty, so the
            // insertion point is its start.
            at = few_.begin();
        }
        few_.insert(at, p);
        ++count_;
        return;
    }
    // The list is full: its bits move into chunks, and so does this one.
    count_ = 0;
    // SetInChunks counts each bit it sets, hence the restart of count_ from 0. The 129th distinct
    // position gets here, and count_ ends at 129.
    for (int64_t q : few_) SetInChunks(q, true);
    // Positions left in the list would come back as set bits once the last chunk is erased and
    // Few() turns true again.
    few_.clear();
    SetInChunks(p, true);
}

void TVRDSparseBits::SetInChunks(int64_t p, bool value) {
    const int64_t bit = p % kChunkBits;
    const uint64_t mask = uint64_t{1} << (bit % 64);
    auto it = chunks_.find(p / kChunkBits);
    if (it == chunks_.end()) {
        if (!value) return;
        it = chunks_.emplace(p / kChunkBits, Chunk{}).first;
    }
    Chunk& chunk = it->second;
    uint64_t& word = chunk.words[bit / 64];
    if (((word & mask) != 0) == value) return;
    if (value) {
        word |= mask;
        ++chunk.count;
        ++count_;
    } else {
        word &= ~mask;
        --chunk.count;
        --count_;
        if (chunk.count == 0) {
            // Erasing a map node invalidates iterators to that node alone, so a hint to another
            // chunk stays usable.
            if (hint_.valid && hint_.at == it) hint_.valid = false;
            chunks_.erase(it);
        }
    }
    prefixValid_ = false;
}

void TVRDSparseBits::SetAll() {
    hint_.valid = false;
    chunks_.clear();
    few_.clear();
    count_ = 0;
    // Memory grows with the size here, and even a small set takes the chunk form. For size 5000,
    // chunk 0 gets 4,096 bits and chunk 1 gets 904.
    for (int64_t first = 0; first < size_; first += kChunkBits) {
        Chunk chunk;
        const int64_t bits = std::min(kChunkBits, size_ - first);
        for (int32_t w = 0; w < kWords; ++w) {
            const int64_t inWord = std::clamp<int64_t>(bits - w * 64, 0, 64);
            chunk.words[w] = inWord == 0 ? 0 : MaskUpTo(static_cast<int32_t>(inWord - 1));
        }
        chunk.count = static_cast<int32_t>(bits);
        count_ += bits;
        chunks_.emplace(first / kChunkBits, chunk);
    }
    prefixValid_ = false;
}

void TVRDSparseBits::UpdatePrefix() const {
    if (prefixValid_) return;
    prefix_.clear();
    prefix_.reserve(chunks_.size());
    int64_t before = 0;
    // The map yields chunks in index order, and with 10 bits in chunk 0 and 5 in chunk 3 the table
    // is {0, 0}, {3, 10}. Both fields rise, so rank can search by chunk and select by before.
    for (const auto& [index, chunk] : chunks_) {
        prefix_.push_back(Prefix{index, before});
        before += chunk.count;
    }
    prefixValid_ = true;
}

int64_t TVRDSparseBits::CountUpTo(int64_t p) const {
    if (p < 0 || p >= size_) RaiseBitNo(10429, p, size_);
    if (Few()) return std::upper_bound(few_.begin(), few_.end(), p) - few_.begin();
    UpdatePrefix();
    const int64_t chunkIndex = p / kChunkBits;
    auto it = std::upper_bound(prefix_.begin(), prefix_.end(), chunkIndex,
                               [](int64_t c, const Prefix& e) { return c < e.chunk; });
    if (it == prefix_.begin()) return 0;
    --it;  // the last chunk at or below p's chunk
    // p lies in a chunk that is not kept. With the table {0, 0}, {3, 10}, a p in chunk 2 lands on
    // chunk 0 and gets 0 + 10.
    if (it->chunk < chunkIndex) return it->before + chunks_.at(it->chunk).count;
    const Chunk& chunk = chunks_.at(chunkIndex);
    const int32_t bit = static_cast<int32_t>(p % kChunkBits);
    int64_t n = it->before;
    for (int32_t w = 0; w < bit / 64; ++w) n += std::popcount(chunk.words[w]);
    return n + std::popcount(chunk.words[bit / 64] & MaskUpTo(bit % 64));
}

int64_t TVRDSparseBits::FindNthSetBit(int64_t n) const {
    if (n < 0 || n >= count_) RaiseBitNo(10428, n, count_);
    if (Few()) return few_[static_cast<size_t>(n)];
    UpdatePrefix();
    auto it = std::upper_bound(prefix_.begin(), prefix_.end(), n,
                               [](int64_t v, const Prefix& e) { return v < e.before; });
    --it;  // the chunk whose range of ranks holds n
    const Chunk& chunk = chunks_.at(it->chunk);
    // The rank inside the chunk: with {0, 0}, {3, 10}, n = 12 picks chunk 3 and leaves 2, its
    // third set bit.
    int64_t rest = n - it->before;
    for (int32_t w = 0; w < kWords; ++w) {
        uint64_t word = chunk.words[w];
        const int ones = std::popcount(word);
        if (rest < ones) {
            for (; rest > 0; --rest) word &= word - 1;  // drop the lower set bits
            return it->chunk * kChunkBits + w * 64 + std::countr_zero(word);
        }
        rest -= ones;
    }
    RaiseBitNo(10428, n, count_);  // counts disagree with the bits: unreachable
}

bool TVRDSparseBits::ScanChunk(const Chunk& chunk, int32_t from, int32_t to, bool forward, int32_t& bit) {
    // Bits from..to of the chunk (to >= from), the lowest (forward) or the
    // highest (backward) set one. The edge words are masked once, outside
    // the loop: a walk's step mostly passes a few whole words.
    const int32_t first = from / 64;
    // For from = 70 and to = 200 the words are 1 to 3: fromMask drops the low 6 bits of word 1,
    // toMask keeps bits 0 to 8 of word 3.
    const int32_t last = to / 64;
    const uint64_t fromMask = ~uint64_t{0} << (from % 64);
    const uint64_t toMask = MaskUpTo(to % 64);
    if (forward) {
        uint64_t word = chunk.words[first] & fromMask;
        for (int32_t w = first;;) {
            // Tested inside the loop so that a range within a single word gets both masks.
            if (w == last) word &= toMask;
            if (word != 0) {
                bit = w * 64 + std::countr_zero(word);
                return true;
            }
            if (++w > last) return false;
            word = chunk.words[w];
        }
    }
    uint64_t word = chunk.words[last] & toMask;
    for (int32_t w = last;;) {
        if (w == first) word &= fromMask;
        if (word != 0) {
            bit = w * 64 + 63 - std::countl_zero(word);
            return true;
        }
        if (--w < first) return false;
        word = chunk.words[w];
    }
}

bool TVRDSparseBits::FindNextSetBit(bool fromStart, bool forward, int64_t current, int64_t& position) const {
    if (size_ == 0 || count_ == 0) return false;
    int64_t start = fromStart ? (forward ? 0 : size_ - 1) : (forward ? current + 1 : current - 1);
    if (start < 0 || start >= size_) {
        // A start outside the range on the side the walk comes from is pulled to that edge: with
        // size 100, going backward from 250 starts at 99. Beyond the far edge nothing is left to
        // find, and position stays untouched.
        if (forward && start < 0) {
            start = 0;
        } else if (!forward && start >= size_) {
            start = size_ - 1;
        } else {
            return false;
        }
    }
    if (Few()) {
        if (forward) {
            auto at = std::lower_bound(few_.begin(), few_.end(), start);
            if (at == few_.end()) return false;
            position = *at;
        } else {
            auto at = std::upper_bound(few_.begin(), few_.end(), start);
            if (at == few_.begin()) return false;
            position = *std::prev(at);
        }
        return true;
    }
    int32_t bit;
    if (forward) {
        const int64_t startChunk = start / kChunkBits;
        // A walk's next step mostly starts in the chunk of its last find.
        auto it = hint_.valid && hint_.at->first == startChunk ? hint_.at : chunks_.lower_bound(startChunk);
        for (; it != chunks_.end(); ++it) {
            const int32_t from = it->first == startChunk ? static_cast<int32_t>(start % kChunkBits) : 0;
            // Only the start chunk can fail, when its bits all lie before start. Each later chunk
            // holds a bit, so at most two are scanned.
            if (ScanChunk(it->second, from, kChunkBits - 1, true, bit)) {
                position = it->first * kChunkBits + bit;
                hint_.at = it;
                hint_.valid = true;
                return true;
            }
        }
    } else {
        // This is the first chunk above start's, so one step back gives the nearest chunk at or
        // below it, and begin() means there is none.
        auto it = chunks_.upper_bound(start / kChunkBits);
        while (it != chunks_.begin()) {
            --it;
            const int32_t to =
                it->first == start / kChunkBits ? static_cast<int32_t>(start % kChunkBits) : kChunkBits - 1;
            if (ScanChunk(it->second, 0, to, false, bit)) {
                position = it->first * kChunkBits + bit;
                return true;
            }
        }
    }
    return false;
}

}  // namespace vrd
