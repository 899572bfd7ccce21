#include "engine/core/pages/page.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/pages/page_manager.h"

namespace vrd {
namespace {

void PutInt32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
void PutInt16(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }

}  // namespace

// ---------------------------------------------------------------------------
// TVRDPage

TVRDPage::TVRDPage(TVRDPageManager* manager)
    : manager_(manager), headerSize_(manager->GetPageHeaderSize()), pageSize_(manager->GetPageSize()) {}

TVRDPage::~TVRDPage() {
    if (ownsBuffer_ && buffer_ != nullptr) {
        try {
            MemoryManager().FreeAndNillMem(buffer_);
        } catch (...) {
            // A damaged guard is reported where the buffer is freed on
            // purpose (FreeBuffer); a destructor only gives the memory back.
        }
    }
}

void TVRDPage::SetBuffer(uint8_t* buffer, int32_t size, bool ownsBuffer) {
    if (ownsBuffer_ && buffer_ != nullptr && buffer_ != buffer) FreeBuffer();
    buffer_ = buffer;
    bufferSize_ = buffer == nullptr ? 0 : size;
    ownsBuffer_ = ownsBuffer;
}

void TVRDPage::InitHeader() {
    if (GetHeaderSize() < page_header::kFreshHeaderSize) return;
    uint8_t* h = buffer_;
    std::memcpy(h + page_header::kSignatureOffset, "VRDP", 4);
    PutInt32(h + page_header::kVersionOffset, 0);
    PutInt16(h + page_header::kTypeOffset, 0);
    PutInt32(h + page_header::kNextPageOffset, -1);
    PutInt32(h + page_header::kChecksumOffset, 0);
    PutInt32(h + 18, 0);
    PutInt32(h + 22, -1);
    PutInt32(h + 26, -1);
    PutInt16(h + 30, 0);
}

void TVRDPage::AllocBuffer() {
    if (ownsBuffer_ && buffer_ != nullptr) FreeBuffer();
    buffer_ = static_cast<uint8_t*>(MemoryManager().AllocMem(GetPageSize()));
    bufferSize_ = GetPageSize();
    ownsBuffer_ = true;
    InitHeader();
}

void TVRDPage::FreeBuffer() {
    if (buffer_ == nullptr) return;
    bufferSize_ = 0;
    if (ownsBuffer_) {
        MemoryManager().FreeAndNillMem(buffer_);
    } else {
        buffer_ = nullptr;
    }
}

void TVRDPage::SetBufferSize(int32_t newSize) {
    if (buffer_ == nullptr) throw EVRDException(20038, "Invalid page buffer. Buffer is Nil");
    if (newSize < GetPageSize()) throw EVRDException(20039, "Invalid page modification");
    if (ownsBuffer_) {
        MemoryManager().ReallocMem(buffer_, false, newSize);
    } else {
        auto* copy = static_cast<uint8_t*>(MemoryManager().GetMem(newSize));
        std::memcpy(copy, buffer_, GetPageSize());
        buffer_ = copy;
        ownsBuffer_ = true;
    }
    bufferSize_ = newSize;
}

int32_t TVRDPage::GetVersion() const {
    int32_t v;
    std::memcpy(&v, buffer_ + page_header::kVersionOffset, 4);
    return v;
}

void TVRDPage::SetVersion(int32_t version) { PutInt32(buffer_ + page_header::kVersionOffset, version); }

int32_t TVRDPage::GetPageType() const {
    int16_t t;
    std::memcpy(&t, buffer_ + page_header::kTypeOffset, 2);
    return t;
}

void TVRDPage::SetPageType(int32_t pageType) {
    PutInt16(buffer_ + page_header::kTypeOffset, static_cast<int16_t>(pageType));
}

bool TVRDPage::GetSessionVersion(int32_t sessionId, int32_t& version) const {
    const int64_t index = int64_t{sessionId} + 2;
    if (index < 0 || index >= static_cast<int64_t>(sessionVersions_.size())) return false;
    const SessionVersion& entry = sessionVersions_[static_cast<size_t>(index)];
    version = entry.version;
    return entry.present;
}

void TVRDPage::SetSessionVersion(int32_t sessionId, int32_t version) {
    const int64_t index = int64_t{sessionId} + 2;
    if (index < 0) return;  // no session below the internal one (-2) exists
    if (index >= static_cast<int64_t>(sessionVersions_.size())) {
        sessionVersions_.resize(static_cast<size_t>(int64_t{sessionId} + 3));
    }
    sessionVersions_[static_cast<size_t>(index)] = SessionVersion{version, true};
}

void TVRDPage::Refresh() {
    if (!manager_->IsMultiUser() || buffer_ == nullptr || GetHeaderSize() < page_header::kFreshHeaderSize) return;
    const int32_t stored = manager_->ReadStoredPageVersion(pageNo_);
    if (stored == page_header::kUnknownVersion || stored == GetVersion()) {
        SetVersion(stored);
        return;
    }
    if (!manager_->ReadPage(this)) {
        throw EVRDException(20299, "Error reading database file page. Page No: %d, type %d",
                            {pageNo_, GetPageType()});
    }
}

// ---------------------------------------------------------------------------
// TVRDSortedPageList

void TVRDSortedPageList::SetCount(int32_t n) {
    if (n == 0) {
        pageNos_ = {};
        entries_ = {};
        capacity_ = 0;
        count_ = 0;
        return;
    }
    if (n > capacity_) {
        growStep_ = std::min(growStep_ * 2, kStepLimit);
        capacity_ = capacity_ + growStep_ > n ? capacity_ + growStep_ : n;
        pageNos_.resize(static_cast<size_t>(capacity_));
        entries_.resize(static_cast<size_t>(capacity_));
    } else if (n < count_ && capacity_ - n > shrinkStep_) {
        shrinkStep_ = std::min(shrinkStep_ * 2, kStepLimit);
        capacity_ = n;
        pageNos_.resize(static_cast<size_t>(n));
        pageNos_.shrink_to_fit();
        entries_.resize(static_cast<size_t>(n));
        entries_.shrink_to_fit();
    }
    count_ = n;
}

int32_t TVRDSortedPageList::SearchPosition(int32_t pageNo) const {
    int32_t lo = 0;
    int32_t hi = count_ - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (pageNos_[mid] == pageNo) return mid;
        if (pageNos_[mid] < pageNo) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

void TVRDSortedPageList::Add(TVRDPage* page) {
    const int32_t pageNo = page->GetPageNo();
    int32_t pos;
    if (count_ == 0) {
        pos = 0;
    } else if (count_ == 1) {
        pos = pageNo < pageNos_[0] ? 0 : 1;
    } else {
        pos = SearchPosition(pageNo);
    }
    SetCount(count_ + 1);
    for (int32_t i = count_ - 1; i > pos; --i) {
        pageNos_[i] = pageNos_[i - 1];
        entries_[i] = entries_[i - 1];
    }
    pageNos_[pos] = pageNo;
    entries_[pos] = Entry{page, ++useCounter_};
}

int32_t TVRDSortedPageList::IndexOf(int32_t pageNo) const {
    const int32_t pos = SearchPosition(pageNo);
    return pos < count_ && pageNos_[pos] == pageNo ? pos : -1;
}

TVRDPage* TVRDSortedPageList::Find(int32_t pageNo) const {
    const int32_t index = IndexOf(pageNo);
    return index < 0 ? nullptr : entries_[index].page;
}

void TVRDSortedPageList::Delete(int32_t pageNo) {
    if (count_ == 0) throw EVRDException(20165, "TSortedPageList.Delete - no elements in array!");
    // A single entry of another number is not taken for the one asked for:
    // deleting it would lose a page that is still listed nowhere else.
    const int32_t index = IndexOf(pageNo);
    if (index < 0) {
        throw EVRDException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                            {pageNo, count_});
    }
    DeleteAt(index);
}

void TVRDSortedPageList::DeleteAt(int32_t index) {
    for (int32_t i = index; i < count_ - 1; ++i) {
        pageNos_[i] = pageNos_[i + 1];
        entries_[i] = entries_[i + 1];
    }
    SetCount(count_ - 1);
}

void TVRDSortedPageList::MarkUsed(TVRDPage* page) {
    const int32_t index = IndexOf(page->GetPageNo());
    if (index < 0) throw EVRDException(20167, "Page not found");
    entries_[index].stamp = ++useCounter_;
}

TVRDPage* TVRDSortedPageList::FindOldest() {
    TVRDPage* found = nullptr;
    int64_t best = 0;
    for (int32_t i = 0; i < count_; ++i) {
        if (found == nullptr || entries_[i].stamp < best) {
            found = entries_[i].page;
            best = entries_[i].stamp;
        }
    }
    if (found != nullptr) lastStamp_ = best;
    return found;
}

TVRDPage* TVRDSortedPageList::FindNextOldest() {
    TVRDPage* found = nullptr;
    int64_t best = 0;
    for (int32_t i = 0; i < count_; ++i) {
        const int64_t stamp = entries_[i].stamp;
        if (stamp > lastStamp_ && (found == nullptr || stamp < best)) {
            found = entries_[i].page;
            best = stamp;
        }
    }
    if (found != nullptr) lastStamp_ = best;
    return found;
}

}  // namespace vrd
