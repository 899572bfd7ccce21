#pragma once
// TestPageStore: a page manager whose storage is a vector of page images in
// memory, with counters and a read fault, for the page layer's and the
// B-tree's tests and benchmarks.

#include <cstdint>
#include <set>
#include <vector>

#include "engine/core/pages/page_manager.h"

namespace vrd::test {

class TestPageStore : public TVRDPageManager {
public:
    explicit TestPageStore(uint16_t pageSize = 1024, uint16_t headerSize = 0);

    void AllocatePage(TVRDPage* page) override;
    void FreePageNo(int32_t pageNo) override;
    bool ReadPage(TVRDPage* page) override;
    void WritePage(TVRDPage* page) override;

    using TVRDPageManager::SetCacheLimit;
    using TVRDPageManager::GetQuietMark;

    // ReadPage of this page number fails (returns False) while set.
    void FailReadsOf(int32_t pageNo) { failingReads_.insert(pageNo); }
    void StopFailingReads() { failingReads_.clear(); }
    // WritePage raises while set.
    void FailWrites(bool fail) { failWrites_ = fail; }

    bool IsAllocated(int32_t pageNo) const;
    int32_t AllocatedCount() const;
    // The stored image of a page (page size bytes).
    const std::vector<uint8_t>& Stored(int32_t pageNo) const { return pages_.at(static_cast<size_t>(pageNo)); }
    // Replaces the stored image, as another process's commit would.
    void Overwrite(int32_t pageNo, const std::vector<uint8_t>& image) { pages_.at(static_cast<size_t>(pageNo)) = image; }

    int64_t ReadCount = 0;
    int64_t WriteCount = 0;
    // The page numbers written, in order.
    std::vector<int32_t> Written;

private:
    std::vector<std::vector<uint8_t>> pages_;
    std::vector<bool> allocated_;
    std::vector<int32_t> freeNos_;
    std::set<int32_t> failingReads_;
    bool failWrites_ = false;
};

}  // namespace vrd::test
