/*
 * Keeps page images in memory behind the page manager interface. A page number is an index into
 * both the images and their allocation flags, two vectors that grow together and never shrink, so
 * a freed number keeps its place until it is handed out again. Allocation takes the last freed
 * number first and grows the vectors when none is free. Misuse such as freeing a page twice
 * throws, while a failed read is reported by the return value.
 */
#include "tests/support/test_page_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vrd::test {

TestPageStore::TestPageStore(uint16_t pageSize, uint16_t headerSize) { SetPageSizes(pageSize, headerSize); }

void TestPageStore::AllocatePage(TVRDPage* page) {
    int32_t pageNo;
    if (!freeNos_.empty()) {
        pageNo = freeNos_.back();
        freeNos_.pop_back();
    } else {
        pageNo = static_cast<int32_t>(pages_.size());
        pages_.emplace_back(static_cast<size_t>(GetPageSize()));
        allocated_.push_back(false);
    }
    allocated_[static_cast<size_t>(pageNo)] = true;
    // A reused number still holds its former page's bytes, so the image is cleared.
    std::fill(pages_[static_cast<size_t>(pageNo)].begin(), pages_[static_cast<size_t>(pageNo)].end(), 0);
    page->SetPageNo(pageNo);
    page->AllocBuffer();
    // Freed pages stay in this total; AllocatedCount leaves them out.
    SetTotalPageCount(static_cast<int32_t>(pages_.size()));
}

void TestPageStore::FreePageNo(int32_t pageNo) {
    if (!IsAllocated(pageNo)) throw std::logic_error("page " + std::to_string(pageNo) + " freed twice");
    allocated_[static_cast<size_t>(pageNo)] = false;
    freeNos_.push_back(pageNo);
}

bool TestPageStore::ReadPage(TVRDPage* page) {
    ++ReadCount;
    const int32_t pageNo = page->GetPageNo();
    if (!IsAllocated(pageNo) || failingReads_.count(pageNo) != 0) return false;
    if (page->GetBuffer() == nullptr) page->AllocBuffer();
    std::memcpy(page->GetBuffer(), pages_[static_cast<size_t>(pageNo)].data(), static_cast<size_t>(GetPageSize()));
    page->SetLoaded(true);
    return true;
}

void TestPageStore::WritePage(TVRDPage* page) {
    const int32_t pageNo = page->GetPageNo();
    // Thrown before the counters change, so an injected failure leaves WriteCount, Written and the
    // stored image untouched.
    if (failWrites_) throw std::runtime_error("write of page " + std::to_string(pageNo) + " failed");
    ++WriteCount;
    Written.push_back(pageNo);
    if (!IsAllocated(pageNo)) throw std::logic_error("page " + std::to_string(pageNo) + " written while free");
    std::memcpy(pages_[static_cast<size_t>(pageNo)].data(), page->GetBuffer(), static_cast<size_t>(GetPageSize()));
}

bool TestPageStore::IsAllocated(int32_t pageNo) const {
    return pageNo >= 0 && pageNo < static_cast<int32_t>(allocated_.size()) && allocated_[static_cast<size_t>(pageNo)];
}

int32_t TestPageStore::AllocatedCount() const {
    return static_cast<int32_t>(std::count(allocated_.begin(), allocated_.end(), true));
}

}  // namespace vrd::test
