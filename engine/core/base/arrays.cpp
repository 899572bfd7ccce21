/*
 * Implements an integer array and a paired header/position array, each keeping a live count apart
 * from the size of its vectors. Size changes go through SetSize, which asks NextCapacity for the
 * new capacity, resizes only if that differs, clears places coming into use and sets the count
 * last. Reads and searches stop at the count, since places beyond it hold leftovers. The block
 * header's byte conversion stands apart from this sizing.
 */
#include "engine/core/base/arrays.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/rtl/errors.h"

namespace vrd {
namespace {

// The capacity for n places under the step rule (see arrays.h); the steps
// are updated as the rule says. Returns the capacity unchanged when no
// storage is taken or released.
template <typename Int>
Int NextCapacity(Int n, Int count, Int capacity, Int& growStep, Int& shrinkStep, Int maxStep) {
    if (n < 0) throw rtl::ERangeError();
    if (n == 0) return 0;
    if (n > capacity) {
        // Comparing with half the maximum before doubling keeps the product from overflowing. With
        // step 10, maximum 10000 and capacity 0, n = 1 gives step 20 and capacity 20; n = 21 then
        // gives step 40 and capacity 60.
        growStep = std::min<Int>(growStep > maxStep / 2 ? maxStep : growStep * 2, maxStep);
        Int grown = capacity > std::numeric_limits<Int>::max() - growStep ? std::numeric_limits<Int>::max()
                                                                           : capacity + growStep;
        return grown > n ? grown : n;
    }
    // With count and capacity 60 and shrink step 10, n = 45 leaves 15 unused, so capacity drops to
    // 45 and the step becomes 20. A following n = 30 again leaves 15, which no longer exceeds the
    // step, so capacity stays.
    if (n < count && capacity - n > shrinkStep) {
        shrinkStep = std::min<Int>(shrinkStep > maxStep / 2 ? maxStep : shrinkStep * 2, maxStep);
        return n;
    }
    return capacity;
}

template <typename Int>
void CheckIndex(Int i, Int count) {
    // The bound is the count, not the vector size, because unused places up to the capacity also
    // exist in the vector.
    if (i < 0 || i >= count) throw rtl::ERangeError();
}

}  // namespace

// ---- TVRDIntegerArray ------------------------------------------------------

TVRDIntegerArray::TVRDIntegerArray(int32_t initialCount, int32_t maxStep, int32_t initialStep)
    : growStep_(initialStep), shrinkStep_(initialStep), maxStep_(maxStep) {
    // Count and capacity are still 0 here, so a positive initial count already doubles the grow
    // step.
    SetSize(initialCount);
}

void TVRDIntegerArray::SetSize(int32_t n) {
    int32_t capacity = NextCapacity(n, count_, capacity_, growStep_, shrinkStep_, maxStep_);
    if (capacity != capacity_) {
        items_.resize(static_cast<size_t>(capacity));
        // resize(0) alone leaves the vector's memory allocated.
        if (capacity == 0) items_.shrink_to_fit();
        capacity_ = capacity;
    }
    // Places that come (back) into use read as 0.
    if (n > count_) std::fill(items_.begin() + count_, items_.begin() + n, 0);
    count_ = n;
}

void TVRDIntegerArray::Append(int32_t value) {
    SetSize(count_ + 1);
    items_[count_ - 1] = value;
}

void TVRDIntegerArray::Delete(int32_t position) {
    CheckIndex(position, count_);
    std::copy(items_.begin() + position + 1, items_.begin() + count_, items_.begin() + position);
    // Lowering the count first makes SetSize see n equal to the count, so it releases nothing
    // unless the array is now empty.
    --count_;
    SetSize(count_);
}

bool TVRDIntegerArray::Contains(int32_t value) const {
    return std::find(items_.begin(), items_.begin() + count_, value) != items_.begin() + count_;
}

// The reference lasts only until a size change reallocates or frees the storage.
int32_t& TVRDIntegerArray::operator[](int32_t i) {
    CheckIndex(i, count_);
    return items_[i];
}

int32_t TVRDIntegerArray::operator[](int32_t i) const {
    CheckIndex(i, count_);
    return items_[i];
}

// ---- Block headers -----------------------------------------------------------

void TVRDCompressedStreamBlockHeader::ToBytes(unsigned char out[kSize]) const {
    // Fields are copied singly because the struct may have padding before Distance, while the
    // stream form has none. FromBytes must use the same offsets.
    std::memcpy(out, &StoredSize, 4);
    std::memcpy(out + 4, &UncompressedSize, 4);
    std::memcpy(out + 8, &Crc32, 4);
    std::memcpy(out + 12, &Distance, 8);
}

TVRDCompressedStreamBlockHeader TVRDCompressedStreamBlockHeader::FromBytes(const unsigned char in[kSize]) {
    TVRDCompressedStreamBlockHeader h;
    std::memcpy(&h.StoredSize, in, 4);
    std::memcpy(&h.UncompressedSize, in + 4, 4);
    std::memcpy(&h.Crc32, in + 8, 4);
    std::memcpy(&h.Distance, in + 12, 8);
    return h;
}

void TVRDCompressedStreamBlockHeadersArray::SetSize(int64_t n) {
    int64_t capacity = NextCapacity(n, count_, capacity_, growStep_, shrinkStep_, maxStep_);
    if (capacity != capacity_) {
        headers_.resize(static_cast<size_t>(capacity));
        positions_.resize(static_cast<size_t>(capacity));
        if (capacity == 0) {
            headers_.shrink_to_fit();
            positions_.shrink_to_fit();
        }
        capacity_ = capacity;
    }
    for (int64_t i = count_; i < n; ++i) {
        headers_[i] = {};
        positions_[i] = 0;
    }
    count_ = n;
}

// The order is not checked here: callers must append ascending positions, or the binary search in
// FindBlock fails.
void TVRDCompressedStreamBlockHeadersArray::Append(const TVRDCompressedStreamBlockHeader& header, int64_t position) {
    SetSize(count_ + 1);
    headers_[count_ - 1] = header;
    positions_[count_ - 1] = position;
}

int64_t TVRDCompressedStreamBlockHeadersArray::FindBlock(int64_t position) const {
    // Positions ascend, so the block holding a position is the one before
    // the first block that starts above it.
    auto end = positions_.begin() + count_;
    // With positions 0, 120 and 300, position 119 gives block 0, 120 gives block 1 and 500 gives
    // block 2.
    auto above = std::upper_bound(positions_.begin(), end, position);
    return above == positions_.begin() ? 0 : (above - positions_.begin()) - 1;
}

TVRDCompressedStreamBlockHeader& TVRDCompressedStreamBlockHeadersArray::Header(int64_t i) {
    CheckIndex(i, count_);
    return headers_[i];
}

const TVRDCompressedStreamBlockHeader& TVRDCompressedStreamBlockHeadersArray::Header(int64_t i) const {
    CheckIndex(i, count_);
    return headers_[i];
}

// A write through this reference must keep the positions ascending.
int64_t& TVRDCompressedStreamBlockHeadersArray::Position(int64_t i) {
    CheckIndex(i, count_);
    return positions_[i];
}

int64_t TVRDCompressedStreamBlockHeadersArray::Position(int64_t i) const {
    CheckIndex(i, count_);
    return positions_[i];
}

}  // namespace vrd
