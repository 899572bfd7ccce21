#include "engine/core/pages/page_manager.h"

#include <algorithm>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "platform/rtl/random.h"

namespace vrd {
namespace {

constexpr int32_t kMaxCachedPages = 1000;
constexpr int64_t kMemoryPerCachedPage = 65536;
// Start versions of new pages are drawn below this bound.
constexpr int32_t kStartVersionBound = 1073741823;

void RaisePageInUse(int32_t pageNo) {
    throw EVRDException(kErrPageFreedInUse, {pageNo});
}

}  // namespace

TVRDPageManager::TVRDPageManager()
    : cacheLimit_(ComputeCacheLimit(MemoryManager().GetAvailableMemory())) {}

TVRDPageManager::~TVRDPageManager() { FreePages(); }

bool TVRDPageManager::FreePages() {
    bool uncommitted = false;
    for (auto& entry : sessions_) {
        TVRDSortedPageList& list = entry->modified;
        if (list.Count() > 0) uncommitted = true;
        for (int32_t i = 0; i < list.Count(); ++i) delete list.Item(i);
        list.SetCount(0);
    }
    for (int32_t i = 0; i < sharedCache_.Count(); ++i) delete sharedCache_.Item(i);
    sharedCache_.SetCount(0);
    return uncommitted;
}

void TVRDPageManager::Close() {
    if (FreePages()) throw EVRDException(20097, "Cannot free non-commited pages");
}

int32_t TVRDPageManager::ComputeCacheLimit(int64_t availableMemory) {
    return static_cast<int32_t>(std::clamp<int64_t>(availableMemory / kMemoryPerCachedPage, 0, kMaxCachedPages));
}

void TVRDPageManager::SetPageSizes(uint16_t pageSize, uint16_t pageHeaderSize) {
    pageSize_ = pageSize;
    pageHeaderSize_ = pageHeaderSize;
    pageDataSize_ = static_cast<uint16_t>(pageSize - pageHeaderSize);
}

int32_t TVRDPageManager::GetTotalPageCount() { return totalPageCount_; }
bool TVRDPageManager::IsPageVersionValid(int32_t, TVRDPage*) { return false; }
void TVRDPageManager::SetPageVersionValid(int32_t, TVRDPage*) {}
void TVRDPageManager::LoadFromStream(TVRDStream*) {}
void TVRDPageManager::SaveToStream(TVRDStream*) {}
int32_t TVRDPageManager::ReadStoredPageVersion(int32_t) { return page_header::kUnknownVersion; }

bool TVRDPageManager::FindSession(int32_t sessionId, int32_t& index) const {
    for (size_t i = 0; i < sessions_.size(); ++i) {
        if (sessions_[i]->sessionId == sessionId) {
            index = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

int32_t TVRDPageManager::AddSessionEntry(int32_t sessionId) {
    sessions_.push_back(std::make_unique<SessionEntry>(sessionId));
    return static_cast<int32_t>(sessions_.size() - 1);
}

TVRDPageManager::SessionEntry& TVRDPageManager::SessionOf(int32_t sessionId) {
    int32_t index;
    if (!FindSession(sessionId, index)) index = AddSessionEntry(sessionId);
    return *sessions_[static_cast<size_t>(index)];
}

const TVRDSortedPageList* TVRDPageManager::FindModifiedList(int32_t sessionId) const {
    int32_t index;
    return FindSession(sessionId, index) ? &sessions_[static_cast<size_t>(index)]->modified : nullptr;
}

namespace {
std::vector<int32_t> ToVector(const TVRDIntegerArray& array) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < array.Count(); ++i) v.push_back(array[i]);
    return v;
}
}  // namespace

std::vector<int32_t> TVRDPageManager::GetAddedPageNos(int32_t sessionId) const {
    int32_t index;
    return FindSession(sessionId, index) ? ToVector(sessions_[static_cast<size_t>(index)]->added)
                                         : std::vector<int32_t>{};
}

std::vector<int32_t> TVRDPageManager::GetRemovedPageNos(int32_t sessionId) const {
    int32_t index;
    return FindSession(sessionId, index) ? ToVector(sessions_[static_cast<size_t>(index)]->removed)
                                         : std::vector<int32_t>{};
}

bool TVRDPageManager::FindPageInList(const TVRDSortedPageList* list, int32_t pageNo, TVRDPage*& page) {
    page = list == nullptr ? nullptr : list->Find(pageNo);
    return page != nullptr;
}

void TVRDPageManager::RemovePageFromList(TVRDSortedPageList* list, int32_t pageNo) {
    TVRDPage* page;
    if (!FindPageInList(list, pageNo, page)) return;
    if (page->useCount_ > 0) RaisePageInUse(pageNo);
    list->Delete(pageNo);
    delete page;
}

void TVRDPageManager::DropCachedCopy(int32_t pageNo) {
    TVRDPage* cached = sharedCache_.Find(pageNo);
    if (cached == nullptr) return;
    sharedCache_.Delete(pageNo);
    if (cached->useCount_ > 0) {
        cached->stale_ = true;
        cached->list_ = nullptr;
    } else {
        delete cached;
    }
}

int32_t TVRDPageManager::NextStartVersion() {
    return rtl::Random(kStartVersionBound);
}

TVRDPage* TVRDPageManager::AddPage(int32_t sessionId, int32_t pageType) {
    SessionEntry& entry = SessionOf(sessionId);
    auto page = std::make_unique<TVRDPage>(this);
    AllocatePage(page.get());
    if (page->pageNo_ == -1) {
        // The storage handed out no number, so there is nothing to give back.
        throw EVRDException(20064, "Invalid page number");
    }
    page->useCount_ = 1;
    page->modified_ = true;
    page->loaded_ = false;
    if (pageHeaderSize_ > 0) {
        page->SetPageType(pageType);
        page->SetVersion(NextStartVersion());
    }
    page->list_ = &entry.modified;
    page->sessionId_ = sessionId;
    DropCachedCopy(page->pageNo_);
    entry.modified.Add(page.get());
    entry.added.Append(page->pageNo_);
    return page.release();
}

TVRDPage* TVRDPageManager::GetPage(int32_t sessionId, int32_t pageNo, bool validate, int32_t pageType) {
    if (sessionId == -1) throw EVRDException(20186, "Invalid Session ID");
    SessionEntry& entry = SessionOf(sessionId);
    TVRDPage* page = entry.modified.Find(pageNo);
    if (page == nullptr) {
        page = sharedCache_.Find(pageNo);
        if (page != nullptr) {
            if (validate && !IsPageVersionValid(sessionId, page)) {
                page->Refresh();
                SetPageVersionValid(sessionId, page);
            }
            page->list_ = &sharedCache_;
        } else {
            auto fresh = std::make_unique<TVRDPage>(this);
            fresh->pageNo_ = pageNo;
            fresh->sessionId_ = sessionId;
            // A page whose read failed never reaches the cache: the next
            // GetPage reads it again instead of trusting a broken buffer.
            if (!ReadPage(fresh.get())) {
                throw EVRDException(20299, "Error reading database file page. Page No: %d, type %d",
                                    {pageNo, pageType});
            }
            if (!skipTypeCheck_ && pageHeaderSize_ > 0 && pageType != page_header::kAnyPageType &&
                fresh->GetPageType() != pageType) {
                throw EVRDException(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                                    {pageType, fresh->GetPageType()});
            }
            page = fresh.release();
            page->list_ = &sharedCache_;
            sharedCache_.Add(page);
            SetPageVersionValid(sessionId, page);
        }
    }
    if (page->useCount_ > 0 && page->sessionId_ != sessionId) {
        throw EVRDException(20090, "Page is used by other session");
    }
    page->sessionId_ = sessionId;
    ++page->useCount_;
    return page;
}

void TVRDPageManager::ReleasePage(TVRDPage* page) {
    if (page->useCount_ <= 0) {
        throw EVRDException(kErrPageReleasedUntaken, {page->pageNo_});
    }
    --page->useCount_;
    if (page->useCount_ == 0) page->loaded_ = false;
    if (page->stale_) {
        if (page->useCount_ > 0) return;
        const bool lostChanges = page->modified_;
        const int32_t pageNo = page->pageNo_;
        delete page;
        if (lostChanges) {
            throw EVRDException(kErrPageChangedBySession, {pageNo});
        }
        return;
    }
    if (page->useCount_ == 0 && page->list_ == &sharedCache_) {
        if (page->modified_) {
            sharedCache_.Delete(page->pageNo_);
            SessionEntry& entry = SessionOf(page->sessionId_);
            entry.modified.Add(page);
            page->list_ = &entry.modified;
        } else {
            sharedCache_.MarkUsed(page);
        }
    }
    if (page->list_ == &sharedCache_ && sharedCache_.Count() > cacheLimit_) TrimCache();
}

void TVRDPageManager::TrimCache() {
    TVRDPage* page = sharedCache_.FindOldest();
    while (page != nullptr && sharedCache_.Count() > cacheLimit_) {
        if (page->useCount_ == 0) {
            sharedCache_.Delete(page->pageNo_);
            delete page;
        }
        page = sharedCache_.FindNextOldest();
    }
}

void TVRDPageManager::RemovePage(int32_t sessionId, int32_t pageNo) { SessionOf(sessionId).removed.Append(pageNo); }

void TVRDPageManager::CheckCanApplyChanges(int32_t sessionId) const {
    for (int32_t i = 0; i < sharedCache_.Count(); ++i) {
        const TVRDPage* page = sharedCache_.Item(i);
        if (page->sessionId_ == sessionId && page->useCount_ > 0) {
            throw EVRDException(20152, "Some session pages not released");
        }
    }
    int32_t index;
    if (!FindSession(sessionId, index)) return;
    const SessionEntry& entry = *sessions_[static_cast<size_t>(index)];
    const TVRDSortedPageList& modified = entry.modified;
    for (int32_t i = 0; i < entry.removed.Count(); ++i) {
        const int32_t pageNo = entry.removed[i];
        const TVRDPage* page = modified.Find(pageNo);
        if (page != nullptr && page->useCount_ > 0) RaisePageInUse(pageNo);
    }
    for (int32_t i = 0; i < modified.Count(); ++i) {
        const TVRDPage* page = modified.Item(i);
        if (!page->modified_) throw EVRDException(20085, "Invalid page");
        if (page->useCount_ >= 1) throw EVRDException(20086, "Cannot write used page");
    }
}

void TVRDPageManager::ApplyChanges(int32_t sessionId) {
    // Checked before anything is written, so that a refused commit leaves
    // every list as it was.
    CheckCanApplyChanges(sessionId);
    int32_t index;
    if (!FindSession(sessionId, index)) return;
    SessionEntry& entry = *sessions_[static_cast<size_t>(index)];
    TVRDSortedPageList& modified = entry.modified;

    for (int32_t i = 0; i < entry.removed.Count(); ++i) {
        const int32_t pageNo = entry.removed[i];
        FreePageNo(pageNo);
        RemovePageFromList(&modified, pageNo);
        DropCachedCopy(pageNo);
    }
    entry.removed.SetSize(0);
    entry.added.SetSize(0);

    int32_t written = 0;
    try {
        for (; written < modified.Count(); ++written) {
            TVRDPage* page = modified.Item(written);
            WritePage(page);
            page->modified_ = false;
            DropCachedCopy(page->pageNo_);
            if (sharedCache_.Count() < cacheLimit_) {
                page->list_ = &sharedCache_;
                sharedCache_.Add(page);
            } else {
                delete page;
            }
        }
    } catch (...) {
        // The pages already written have left the list (cached or freed);
        // the others stay for another commit or a rollback.
        for (int32_t i = 0; i < written; ++i) modified.DeleteAt(0);
        throw;
    }
    modified.Clear();
}

void TVRDPageManager::CancelChanges(int32_t sessionId) {
    int32_t index;
    if (!FindSession(sessionId, index)) return;
    SessionEntry& entry = *sessions_[static_cast<size_t>(index)];
    TVRDSortedPageList& modified = entry.modified;
    for (int32_t i = 0; i < modified.Count(); ++i) {
        const TVRDPage* page = modified.Item(i);
        if (!page->modified_) throw EVRDException(20087, "Invalid index page");
        if (page->useCount_ >= 1) throw EVRDException(20088, "Cannot remove used page");
    }
    for (int32_t i = 0; i < modified.Count(); ++i) delete modified.Item(i);
    modified.Clear();
    const std::vector<int32_t> added = ToVector(entry.added);
    entry.added.SetSize(0);
    entry.removed.SetSize(0);
    for (int32_t pageNo : added) FreePageNo(pageNo);
}

}  // namespace vrd
