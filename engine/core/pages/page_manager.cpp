#include "engine/core/pages/page_manager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VRD_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VRD_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VRD_POISON(address, size) ((void)(address), (void)(size))
#define VRD_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"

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

TVRDPageManager::~TVRDPageManager() {
    FreePages();
    FreeSpareBuffers();
}

bool TVRDPageManager::FreePages() {
    ++letGoEpoch_;
    ++contentChanges_;
    bool uncommitted = false;
    std::vector<TVRDPage*> pages;
    for (auto& entry : sessions_) {
        TVRDPageList& list = entry->modified;
        if (list.Count() > 0) uncommitted = true;
        list.SortedPages(pages);
        list.Clear();
        for (TVRDPage* page : pages) delete page;
    }
    sharedCache_.SortedPages(pages);
    sharedCache_.Clear();
    for (TVRDPage* page : pages) delete page;
    FreeSpareBuffers();
    return uncommitted;
}

void TVRDPageManager::FreeSpareBuffers() {
    for (uint8_t* buffer : spareBuffers_) {
        VRD_UNPOISON(buffer, pageSize_);
        try {
            MemoryManager().FreeAndNillMem(buffer);
        } catch (...) {
            // Its guards were whole when it was kept; the memory goes back
            // either way, and nothing is left to report it to.
        }
    }
    spareBuffers_.clear();
}

uint8_t* TVRDPageManager::TakeSpareBuffer() {
    if (spareBuffers_.empty()) return nullptr;
    uint8_t* buffer = spareBuffers_.back();
    spareBuffers_.pop_back();
    VRD_UNPOISON(buffer, pageSize_);
    return buffer;
}

void TVRDPageManager::DisposePage(TVRDPage* page) {
    const auto room = static_cast<size_t>(std::max(cacheLimit_ - sharedCache_.Count(), 0));
    if (spareBuffers_.size() < std::max(room, kMinSpareBuffers)) {
        uint8_t* buffer = page->TakeBuffer();
        if (buffer != nullptr) {
            // A block whose guards were overwritten goes back to the heap,
            // as the page's destructor would give it.
            if (MemoryManager().IsIntact(buffer)) {
                VRD_POISON(buffer, pageSize_);
                spareBuffers_.push_back(buffer);
            } else {
                page->SetBuffer(buffer, pageSize_, true);
            }
        }
    }
    delete page;
}

void TVRDPageManager::Close() {
    if (FreePages()) throw EVRDException(20097, "Cannot free non-commited pages");
}

int32_t TVRDPageManager::ComputeCacheLimit(int64_t availableMemory) {
    return static_cast<int32_t>(std::clamp<int64_t>(availableMemory / kMemoryPerCachedPage, 0, kMaxCachedPages));
}

void TVRDPageManager::SetPageSizes(uint16_t pageSize, uint16_t pageHeaderSize) {
    // Kept buffers fit the old page size only.
    if (pageSize != pageSize_) FreeSpareBuffers();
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

TVRDPageManager::SessionEntry* TVRDPageManager::FindSession(int32_t sessionId) const {
    if (lastSession_ != nullptr && lastSession_->sessionId == sessionId) return lastSession_;
    for (const auto& entry : sessions_) {
        if (entry->sessionId == sessionId) {
            lastSession_ = entry.get();
            return lastSession_;
        }
    }
    return nullptr;
}

TVRDPageManager::SessionEntry& TVRDPageManager::FindOrAddSession(int32_t sessionId) {
    SessionEntry* entry = FindSession(sessionId);
    if (entry != nullptr) return *entry;
    sessions_.push_back(std::make_unique<SessionEntry>(sessionId));
    lastSession_ = sessions_.back().get();
    return *lastSession_;
}

const TVRDPageList* TVRDPageManager::FindModifiedList(int32_t sessionId) const {
    const SessionEntry* entry = FindSession(sessionId);
    return entry != nullptr ? &entry->modified : nullptr;
}

bool TVRDPageManager::HoldsChangedCopy(int32_t sessionId, int32_t pageNo) const {
    const SessionEntry* entry = FindSession(sessionId);
    return entry != nullptr && entry->modified.Find(pageNo) != nullptr;
}

namespace {
std::vector<int32_t> ToVector(const TVRDIntegerArray& array) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < array.Count(); ++i) v.push_back(array[i]);
    return v;
}
}  // namespace

std::vector<int32_t> TVRDPageManager::GetAddedPageNos(int32_t sessionId) const {
    const SessionEntry* entry = FindSession(sessionId);
    return entry != nullptr ? ToVector(entry->added) : std::vector<int32_t>{};
}

std::vector<int32_t> TVRDPageManager::GetRemovedPageNos(int32_t sessionId) const {
    const SessionEntry* entry = FindSession(sessionId);
    return entry != nullptr ? ToVector(entry->removed) : std::vector<int32_t>{};
}

bool TVRDPageManager::FindPageInList(const TVRDPageList* list, int32_t pageNo, TVRDPage*& page) {
    page = list == nullptr ? nullptr : list->Find(pageNo);
    return page != nullptr;
}

void TVRDPageManager::RemovePageFromList(TVRDPageList* list, int32_t pageNo) {
    TVRDPage* page;
    if (!FindPageInList(list, pageNo, page)) return;
    if (page->useCount_ > 0) RaisePageInUse(pageNo);
    list->Remove(page);
    delete page;
}

void TVRDPageManager::DropCachedCopy(int32_t pageNo) {
    ++contentChanges_;
    TVRDPage* cached = sharedCache_.Find(pageNo);
    if (cached == nullptr) return;
    sharedCache_.Remove(cached);
    if (cached->useCount_ > 0) {
        // Its holder no longer holds a page of the cache: a stale copy
        // does not stop that session's commit.
        --SessionOf(cached->sessionId_).heldInCache;
        cached->stale_ = true;
        cached->list_ = nullptr;
    } else {
        DisposePage(cached);
    }
}

void TVRDPageManager::DropCachedPages(std::span<const int32_t> pageNos) {
    ++letGoEpoch_;
    for (const int32_t pageNo : pageNos) DropCachedCopy(pageNo);
}

int32_t TVRDPageManager::NextStartVersion() {
    // A generator of this thread's own, seeded from the system, never the
    // process-wide sequence: that one starts alike in every process, so two
    // processes that take a freed page number in turn would give it the
    // same start version, and a third's cached copy of the page's former
    // content would pass the version check as fresh.
    thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<int32_t>(generator() % static_cast<uint32_t>(kStartVersionBound));
}

TVRDPage* TVRDPageManager::AddPage(int32_t sessionId, int32_t pageType) {
    SessionEntry& entry = SessionOf(sessionId);
    ++contentChanges_;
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
    if (earlyWriteLimit_ > 0) entry.addedNos.insert(page->pageNo_);
    return page.release();
}

void TVRDPageManager::FreePageNos(std::span<const int32_t> pageNos) {
    for (const int32_t pageNo : pageNos) FreePageNo(pageNo);
}

void TVRDPageManager::WritePages(std::span<TVRDPage* const> pages, size_t& written) {
    written = 0;
    for (TVRDPage* page : pages) {
        WritePage(page);
        ++written;
    }
}

void TVRDPageManager::ReadPages(std::span<TVRDPage* const> pages, std::vector<bool>& read) {
    read.assign(pages.size(), false);
    for (size_t i = 0; i < pages.size(); ++i) {
        try {
            read[i] = ReadPage(pages[i]);
        } catch (const EVRDException&) {
            // Left to the page's own GetPage, which raises it.
        }
    }
}

void TVRDPageManager::ReadAhead(int32_t sessionId, std::span<const int32_t> pageNos, int32_t pageType,
                                bool ofCurrentTable) {
    if (sessionId == -1 || pageNos.empty()) return;
    SessionEntry& entry = SessionOf(sessionId);
    const size_t most = static_cast<size_t>(std::max(cacheLimit_ / 4, 0));
    std::vector<int32_t> wanted;
    for (int32_t pageNo : pageNos)
        if (entry.modified.Find(pageNo) == nullptr && sharedCache_.Find(pageNo) == nullptr) wanted.push_back(pageNo);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.size() > most) wanted.resize(most);
    if (wanted.empty()) return;

    std::vector<std::unique_ptr<TVRDPage>> fresh;
    std::vector<TVRDPage*> pages;
    for (int32_t pageNo : wanted) {
        fresh.push_back(std::make_unique<TVRDPage>(this));
        fresh.back()->pageNo_ = pageNo;
        fresh.back()->sessionId_ = sessionId;
        pages.push_back(fresh.back().get());
    }
    std::vector<bool> read;
    ReadPages(pages, read);
    for (size_t i = 0; i < fresh.size(); ++i) {
        TVRDPage* page = fresh[i].get();
        const bool whole = i < read.size() && read[i];
        if (!whole || (!skipTypeCheck_ && pageHeaderSize_ > 0 && pageType != page_header::kAnyPageType &&
                       page->GetPageType() != pageType)) {
            page->list_ = nullptr;
            DisposePage(fresh[i].release());
            continue;
        }
        page->loaded_ = false;
        page->list_ = &sharedCache_;
        sharedCache_.Add(page, true);
        sharedCache_.MarkUsed(page);
        fresh[i].release();
        if (ofCurrentTable) SetPageVersionValid(sessionId, page);
    }
    if (sharedCache_.Count() > cacheLimit_) TrimCache();
}

TVRDPage* TVRDPageManager::GetPage(int32_t sessionId, int32_t pageNo, bool validate, int32_t pageType) {
    if (sessionId == -1) throw EVRDException(20186, "Invalid Session ID");
    SessionEntry& entry = SessionOf(sessionId);
    TVRDPage* page = entry.modified.Find(pageNo);
    if (page == nullptr) {
        page = sharedCache_.Find(pageNo);
        if (page != nullptr) {
            if (validate && !IsPageVersionValid(sessionId, page)) {
                // A page whose stored version is still the one its bytes
                // were read at is not read again: the copies kept under the
                // mark (see "Kept copies") stay what taking it would give.
                const int32_t version = page->GetVersion();
                const bool refreshed = page->Refresh();
                if (!refreshed || page->GetVersion() != version) ++contentChanges_;
                if (!refreshed) {
                    // Whoever reached the page went by an old link: its
                    // bytes must not be handed out, and the next fetch
                    // reads what the file holds then.
                    DropCachedCopy(pageNo);
                    throw EVRDException(20299, "Error reading database file page. Page No: %d, type %d",
                                        {pageNo, pageType});
                }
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
            sharedCache_.Add(fresh.get());
            page = fresh.release();
            page->list_ = &sharedCache_;
            SetPageVersionValid(sessionId, page);
        }
    }
    if (page->useCount_ > 0 && page->sessionId_ != sessionId) {
        throw EVRDException(20090, "Page is used by other session");
    }
    if (page->useCount_ == 0 && page->list_ == &sharedCache_) {
        sharedCache_.MarkInUse(page);
        ++entry.heldInCache;
    } else if (page->useCount_ == 0) {
        // Held pages are no candidates for an early write.
        entry.modified.MarkInUse(page);
    }
    page->sessionId_ = sessionId;
    ++page->useCount_;
    return page;
}

void TVRDPageManager::ReleasePage(TVRDPage* page) {
    if (page->useCount_ <= 0) {
        throw EVRDException(kErrPageReleasedUntaken, {page->pageNo_});
    }
    // A changed page in its session's modified list is that session's
    // alone until the commit: no other session sees its bytes, and its own
    // session keeps no copy of it (see "Kept copies"), so changing it again
    // changes nothing a kept copy stands for.
    if (page->modified_ && (page->list_ == &sharedCache_ || page->list_ == nullptr)) ++contentChanges_;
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
        SessionEntry& entry = SessionOf(page->sessionId_);
        --entry.heldInCache;
        if (page->modified_) {
            sharedCache_.Remove(page);
            entry.modified.Add(page);
            page->list_ = &entry.modified;
        } else if (page->readAhead_ == 1) {
            // The first release of a page read ahead: beyond the share of
            // the sequential reads it is the next to go (see "Sequential
            // reads").
            page->readAhead_ = 2;
            if (sharedCache_.ReadAheadCount() > ReadAheadShare())
                sharedCache_.MarkOldest(page);
            else
                sharedCache_.MarkUsed(page);
        } else {
            sharedCache_.MarkUsed(page);
        }
    }
    if (earlyWriteLimit_ > 0 && page->useCount_ == 0 && page->list_ != &sharedCache_) {
        SessionEntry& entry = SessionOf(page->sessionId_);
        if (page->list_ != &entry.modified) return;
        entry.modified.MarkUsed(page);
        // The page may be written and freed here: it is not looked at again.
        if (entry.modified.Count() > earlyWriteLimit_ && !entry.earlyWritesStopped) WriteAddedPagesEarly(entry);
        return;
    }
    if (page->list_ == &sharedCache_ && sharedCache_.Count() > cacheLimit_) TrimCache();
}

void TVRDPageManager::MarkPassed(int32_t pageNo) {
    TVRDPage* page = sharedCache_.Find(pageNo);
    if (page == nullptr || page->useCount_ > 0 || page->modified_ || page->stale_) return;
    // Still the most recently used: nothing read between the walk's steps
    // needs protecting from it.
    if (page->newer_ == nullptr) return;
    sharedCache_.MarkOldest(page);
}

void TVRDPageManager::WriteAddedPagesEarly(SessionEntry& entry) {
    TVRDPageList& modified = entry.modified;
    // Pages go in batches of an eighth of the limit, written in page-number
    // order: down to the limit less a batch, plus the page that tipped it.
    const int32_t keep = earlyWriteLimit_ - std::max(earlyWriteLimit_ / 8, 1) + 1;
    earlyBatch_.clear();
    while (modified.Count() - static_cast<int32_t>(earlyBatch_.size()) > keep) {
        TVRDPage* page = modified.Oldest();
        if (page == nullptr) break;
        // Out of the order either way: committed content waits for the
        // commit, and a page of the batch is not taken twice.
        modified.MarkInUse(page);
        if (page->modified_ && entry.addedNos.count(page->pageNo_) != 0) earlyBatch_.push_back(page);
    }
    std::sort(earlyBatch_.begin(), earlyBatch_.end(),
              [](const TVRDPage* a, const TVRDPage* b) { return a->pageNo_ < b->pageNo_; });
    size_t written = 0;
    try {
        WritePages(earlyBatch_, written);
    } catch (...) {
        // The pages not written stay changed in the list: the commit
        // writes them and reports what fails then.
        entry.earlyWritesStopped = true;
        for (size_t j = written; j < earlyBatch_.size(); ++j) modified.MarkUsed(earlyBatch_[j]);
    }
    for (size_t i = 0; i < written; ++i) {
        TVRDPage* page = earlyBatch_[i];
        ++earlyWriteCount_;
        page->modified_ = false;
        modified.Remove(page);
        // Its stored copy is current now: it stays as a clean cached page
        // while the cache has room, like a committed one (any other copy
        // is old); otherwise its buffer serves the next new page while
        // still warm. Room for the pages the commit will write is left:
        // they are the ones in use last, and a read that starts by
        // missing them would make its every miss push out the next cached
        // page it is about to read.
        DropCachedCopy(page->pageNo_);
        if (sharedCache_.Count() < cacheLimit_ - earlyWriteLimit_) {
            page->list_ = &sharedCache_;
            sharedCache_.Add(page);
            sharedCache_.MarkUsed(page);
        } else {
            page->list_ = nullptr;
            DisposePage(page);
        }
    }
}

void TVRDPageManager::ForgetAddedPages(SessionEntry& entry) {
    entry.added.SetSize(0);
    // Clearing zeroes every bucket the set ever grew, even when it holds
    // nothing (it is filled only while early writes are on): each commit
    // would pay for the largest transaction before it.
    if (!entry.addedNos.empty()) entry.addedNos.clear();
    entry.earlyWritesStopped = false;
}

void TVRDPageManager::TrimCache() {
    // Pages in use are not in the order of use, so the oldest is always one
    // that may go.
    while (sharedCache_.Count() > cacheLimit_) {
        TVRDPage* page = sharedCache_.Oldest();
        if (page == nullptr) break;
        sharedCache_.Remove(page);
        DisposePage(page);
    }
}

void TVRDPageManager::RemovePage(int32_t sessionId, int32_t pageNo) {
    ++letGoEpoch_;
    ++contentChanges_;
    SessionOf(sessionId).removed.Append(pageNo);
}

bool TVRDPageManager::GetKeptCopyMark(int32_t, TVRDKeptCopyMark&) { return false; }

bool TVRDPageManager::GetQuietMark(int32_t sessionId, TVRDKeptCopyMark& mark) const {
    if (sessionId == -1) return false;
    // Changed pages of the session's own do not stop a mark: each moved into
    // its modified list with a change counted, so the list stays as it is
    // under one mark, and a copy is never taken of a page in it. Added or
    // removed pages do (an added page written early goes to the shared
    // cache with the session's bytes).
    if (const SessionEntry* entry = FindSession(sessionId)) {
        if (entry->heldInCache > 0 || entry->added.Count() > 0 || entry->removed.Count() > 0) return false;
    }
    mark.Changes = contentChanges_;
    mark.SessionId = sessionId;
    mark.Stamp = 0;
    return true;
}

void TVRDPageManager::CheckCanApplyChanges(int32_t sessionId) const {
    const SessionEntry* entry = FindSession(sessionId);
    if (entry == nullptr) return;
    if (entry->heldInCache > 0) throw EVRDException(20152, "Some session pages not released");
    const TVRDPageList& modified = entry->modified;
    for (int32_t i = 0; i < entry->removed.Count(); ++i) {
        const int32_t pageNo = entry->removed[i];
        const TVRDPage* page = modified.Find(pageNo);
        if (page != nullptr && page->useCount_ > 0) RaisePageInUse(pageNo);
    }
    // The page the commit would stop at: the lowest-numbered one it cannot
    // write (the commit writes in page-number order).
    const TVRDPage* refused = nullptr;
    modified.ForEach([&](const TVRDPage* page) {
        if ((!page->modified_ || page->useCount_ >= 1) && (refused == nullptr || page->pageNo_ < refused->pageNo_))
            refused = page;
    });
    if (refused == nullptr) return;
    if (!refused->modified_) throw EVRDException(20085, "Invalid page");
    throw EVRDException(20086, "Cannot write used page");
}

void TVRDPageManager::ApplyChanges(int32_t sessionId) {
    ++letGoEpoch_;
    // Checked before anything is written, so that a refused commit leaves
    // every list as it was.
    CheckCanApplyChanges(sessionId);
    ++contentChanges_;
    SessionEntry* found = FindSession(sessionId);
    if (found == nullptr) return;
    SessionEntry& entry = *found;
    TVRDPageList& modified = entry.modified;

    if (entry.removed.Count() > 0) {
        FreePageNos(std::span<const int32_t>(&entry.removed[0], size_t(entry.removed.Count())));
        for (int32_t i = 0; i < entry.removed.Count(); ++i) {
            const int32_t pageNo = entry.removed[i];
            RemovePageFromList(&modified, pageNo);
            DropCachedCopy(pageNo);
        }
    }
    entry.removed.SetSize(0);
    ForgetAddedPages(entry);

    // The pages in page-number order; a page leaves the list once written,
    // so a failing write leaves the others for another commit or a rollback.
    modified.SortedPages(commitOrder_);
    size_t written = 0;
    std::exception_ptr failure;
    try {
        WritePages(commitOrder_, written);
    } catch (...) {
        failure = std::current_exception();
    }
    for (size_t i = 0; i < written; ++i) {
        TVRDPage* page = commitOrder_[i];
        page->modified_ = false;
        modified.Remove(page);
        DropCachedCopy(page->pageNo_);
        if (sharedCache_.Count() < cacheLimit_) {
            page->list_ = &sharedCache_;
            sharedCache_.Add(page);
            sharedCache_.MarkUsed(page);
        } else {
            DisposePage(page);
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void TVRDPageManager::CancelChanges(int32_t sessionId) {
    ++letGoEpoch_;
    ++contentChanges_;
    SessionEntry* found = FindSession(sessionId);
    if (found == nullptr) return;
    SessionEntry& entry = *found;
    TVRDPageList& modified = entry.modified;
    modified.SortedPages(commitOrder_);
    for (const TVRDPage* page : commitOrder_) {
        if (!page->modified_) throw EVRDException(20087, "Invalid index page");
        if (page->useCount_ >= 1) throw EVRDException(20088, "Cannot remove used page");
    }
    modified.Clear();
    for (TVRDPage* page : commitOrder_) DisposePage(page);
    const std::vector<int32_t> added = ToVector(entry.added);
    ForgetAddedPages(entry);
    entry.removed.SetSize(0);
    for (int32_t pageNo : added) {
        // A page written early and read back has a copy in the shared cache.
        DropCachedCopy(pageNo);
        FreePageNo(pageNo);
    }
}

}  // namespace vrd
