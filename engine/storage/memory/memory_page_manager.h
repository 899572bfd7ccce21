#pragma once
// TVRDMemoryPageManager: a page store in memory whose pages are lent to the
// page layer without copying.
//
// Invariants:
//  1. Page numbers handed out are below the capacity; bit p of the
//     allocation bits is set exactly while page p is allocated, and the
//     allocated-pages count (the base's total page count) is their number.
//  2. Every page number below the capacity that was ever handed out (or
//     loaded) has a page-size buffer; a buffer, once made, stays until the
//     store is destroyed, also while its page is free, and a freed number
//     keeps its old bytes until it is handed out and rewritten.
//  3. A page object of this store points at the stored buffer itself (own
//     buffer False); only a page that made a private copy (a B-tree page
//     growing its buffer while splitting) owns one, until WritePage copies
//     it back and points the page at the stored buffer again.
//
// Allocation takes the lowest free number first, so freed numbers are
// reused before the store grows; the store grows 50 numbers at a time.
//
// Stream form (little-endian; native error codes 10362..10368 on write,
// 10369..10375 on read, one per row):
//
//   order  size                  field
//   1      4                     capacity, int32
//   2      4                     highest page number, int32
//   3      4                     growth step, int32
//   4      2                     page size, uint16
//   5      2                     page header size, uint16
//   6      4                     allocated pages, int32
//   7      -                     the allocation bits (TVRDBitsArray form)
//   8      capacity * page size  the page buffers 0 .. capacity - 1

#include <cstdint>
#include <vector>

#include "engine/core/base/bits_array.h"
#include "engine/core/pages/page_manager.h"

namespace vrd {

class TVRDMemoryPageManager : public TVRDPageManager {
public:
    static constexpr uint16_t kPageSize = 4096;
    static constexpr int32_t kGrowthStep = 50;

    TVRDMemoryPageManager();
    ~TVRDMemoryPageManager() override;

    // Slots 3 to 8.
    // Every count and size is checked against the bytes present before
    // anything is allocated; damaged input raises the read error of its
    // field and leaves the store as it was.
    void LoadFromStream(TVRDStream* stream) override;
    void SaveToStream(TVRDStream* stream) override;
    // "Page allocation not released" (20037) when the number found is
    // already allocated.
    void AllocatePage(TVRDPage* page) override;
    void FreePageNo(int32_t pageNo) override;
    // The page must be allocated, else "Page allocation not released"
    // (10392 for a read, 10393 for a write).
    bool ReadPage(TVRDPage* page) override;
    void WritePage(TVRDPage* page) override;

    int32_t GetCapacity() const { return capacity_; }
    int32_t GetHighestPageNo() const { return highestPageNo_; }
    bool IsAllocated(int32_t pageNo) const;
    // The stored buffer of a page number that has one, else nullptr.
    uint8_t* StoredBuffer(int32_t pageNo) const;

private:
    void FreeBuffers();
    // Makes buffers up to at least count entries (zero-filled pages).
    void EnsureBuffers(int64_t count);

    TVRDBitsArray allocationBits_;
    int32_t capacity_ = 0;
    int32_t growthStep_ = kGrowthStep;
    int32_t highestPageNo_ = 0;
    std::vector<uint8_t*> buffers_;
};

}  // namespace vrd
