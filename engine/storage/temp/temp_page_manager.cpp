/*
 * Stores index pages by number, the low numbers in a memory page store and the rest in a temporary
 * file. AllocatePage picks the place and the number; reading, writing and freeing then find the
 * place again by comparing the number with the memory page limit, so those comparisons must agree.
 * The allocation bits and the page number end are shared by both places and guard every read and
 * write.
 */
#include "engine/storage/temp/temp_page_manager.h"

#include <algorithm>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/base/streams.h"
#include "engine/storage/memory/memory_page_manager.h"

namespace vrd {

// With 1,073,741,824 bytes available, a tenth is 107,374,182, which gives 26,214 pages. A limit of
// 0 sends even the first page to the file, unless the store is memory only.
int32_t TVRDTemporaryPageManager::ComputeMemoryPageLimit(int64_t availableMemory) {
    if (availableMemory <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>(availableMemory / 10 / kPageSize, INT32_MAX));
}

// Widened before multiplying: page 524,288 already lies at 2,147,483,648, past the range of an
// int32.
int64_t TVRDTemporaryPageManager::PageOffset(int32_t pageNo) { return int64_t{pageNo} * kPageSize; }

// Three pages need 12,288 bytes and get 18,432. Multiplying before halving keeps the half page.
int64_t TVRDTemporaryPageManager::PageFileSizeFor(int32_t pageNumberEnd) {
    return int64_t{kPageSize} * pageNumberEnd * 3 / 2;
}

TVRDTemporaryPageManager::TVRDTemporaryPageManager(bool memoryOnly)
    : memoryPageLimit_(ComputeMemoryPageLimit(MemoryManager().GetAvailableMemory())),
      memoryPages_(std::make_unique<TVRDMemoryPageManager>()),
      memoryOnly_(memoryOnly) {
    SetPageSizes(kPageSize, 0);
    SetTotalPageCount(0);
}

// The base destructor frees the page objects after this body and the
// members are gone; pages of the memory store only borrowed their buffers
// and are not touched then.
TVRDTemporaryPageManager::~TVRDTemporaryPageManager() = default;

bool TVRDTemporaryPageManager::IsAllocated(int32_t pageNo) const {
    return pageNo >= 0 && pageNo < allocated_.BitCount() && allocated_.GetBit(pageNo);
}

int64_t TVRDTemporaryPageManager::GetPageFileSize() const {
    return pageFile_ != nullptr ? pageFile_->GetSize() : 0;
}

void TVRDTemporaryPageManager::EnsurePageFile() {
    if (pageFile_ == nullptr) pageFile_ = TVRDFileStream::CreateTemporary();
}

void TVRDTemporaryPageManager::ForgetPageFile() { pageFile_.reset(); }

// With a limit of 100, pages 0 to 99 go to memory and the next is page 100 in the file, even if
// page 5 has been freed meanwhile.
void TVRDTemporaryPageManager::AllocatePage(TVRDPage* page) {
    if (!memoryOnly_ && pageNumberEnd_ >= memoryPageLimit_) {
        if (pageNumberEnd_ == INT32_MAX) throw EVRDException(20064, "Invalid page number");
        const int32_t pageNo = pageNumberEnd_;
        // The place first: when the file cannot be made or grown, nothing
        // is allocated.
        EnsurePageFile();
        // Offsets count from page 0, so the space of the memory pages is part of the file's size.
        // If page 10 is the first in the file, 45,056 bytes are needed and 67,584 are set.
        if (pageFile_->GetSize() < PageOffset(pageNo + 1)) pageFile_->SetSize(PageFileSizeFor(pageNo + 1));
        if (page->GetBuffer() == nullptr) page->AllocBuffer();
        allocated_.SetSize(pageNo + 1);
        allocated_.SetBit(pageNo, true);
        pageNumberEnd_ = pageNo + 1;
        SetTotalPageCount(GetTotalPageCount() + 1);
        page->SetPageNo(pageNo);
        return;
    }
    memoryPages_->AllocatePage(page);
    const int32_t pageNo = page->GetPageNo();
    // A reused number lies below the end and already has its bit; only a new highest number
    // extends the bits.
    if (pageNo >= pageNumberEnd_) {
        allocated_.SetSize(pageNo + 1);
        pageNumberEnd_ = pageNo + 1;
    }
    allocated_.SetBit(pageNo, true);
    SetTotalPageCount(GetTotalPageCount() + 1);
}

void TVRDTemporaryPageManager::FreePageNo(int32_t pageNo) {
    // Freeing a number twice would make the count lie.
    if (!IsAllocated(pageNo)) return;
    allocated_.SetBit(pageNo, false);
    SetTotalPageCount(GetTotalPageCount() - 1);
    // For a file page the cleared bit is all; a memory page also goes back to the memory store,
    // which can hand its number out again.
    if (!memoryOnly_ && pageNo >= memoryPageLimit_) return;
    memoryPages_->FreePageNo(pageNo);
}

bool TVRDTemporaryPageManager::ReadPage(TVRDPage* page) {
    const int32_t pageNo = page->GetPageNo();
    if (!IsAllocated(pageNo)) throw EVRDException(10396, "Page allocation not released");
    if (memoryOnly_ || pageNo < memoryPageLimit_) return memoryPages_->ReadPage(page);
    if (page->GetBuffer() == nullptr) page->AllocBuffer();
    if (pageFile_ == nullptr) throw EVRDException(30482, "Invalid pointer");
    const int64_t offset = PageOffset(pageNo);
    // A failed seek or a short read answers False instead of raising.
    return pageFile_->Seek(offset, rtl::soFromBeginning) == offset &&
           pageFile_->Read(page->GetBuffer(), kPageSize) == kPageSize;
}

void TVRDTemporaryPageManager::WritePage(TVRDPage* page) {
    const int32_t pageNo = page->GetPageNo();
    if (!IsAllocated(pageNo)) throw EVRDException(10397, "Page allocation not released");
    if (memoryOnly_ || pageNo < memoryPageLimit_) {
        memoryPages_->WritePage(page);
        return;
    }
    EnsurePageFile();
    const int64_t offset = PageOffset(pageNo);
    int64_t written = 0;
    // When the seek fails, written stays 0, so both kinds of failure raise the same error with the
    // byte count reached.
    if (pageFile_->Seek(offset, rtl::soFromBeginning) == offset)
        written = pageFile_->Write(page->GetBuffer(), kPageSize);
    if (written != kPageSize) throw EVRDException(kErrTemporaryPageWrite, {pageNo, written});
}

}  // namespace vrd
