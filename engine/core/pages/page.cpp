/*
 * Manages the buffer and header of a single page, and the lists in which pages are found by number
 * and ordered by last release. A page either owns its buffer or borrows one, and that flag decides
 * whether letting go frees memory or just drops the pointer. A list keeps its links and marks
 * inside the pages themselves, so a page must outlive its listing and keep its number while
 * listed. Adding a page does not put it in the order of use; that takes a separate call.
 */
#include "engine/core/pages/page.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/pages/page_manager.h"

namespace vrd {
namespace {

// Copied bytewise because header fields such as the one at offset 10 are not aligned for their
// type.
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

// Passing the buffer the page already has frees nothing and only updates size and ownership.
void TVRDPage::SetBuffer(uint8_t* buffer, int32_t size, bool ownsBuffer) {
    if (ownsBuffer_ && buffer_ != nullptr && buffer_ != buffer) FreeBuffer();
    buffer_ = buffer;
    bufferSize_ = buffer == nullptr ? 0 : size;
    ownsBuffer_ = ownsBuffer;
}

void TVRDPage::InitHeader() {
    // A page whose header is too small for these fields is left untouched, since writing them
    // would run into its data.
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

void TVRDPage::AllocBuffer(bool zeroFill) {
    if (ownsBuffer_ && buffer_ != nullptr) FreeBuffer();
    buffer_ = manager_->TakeSpareBuffer();
    if (buffer_ == nullptr) {
        buffer_ = static_cast<uint8_t*>(zeroFill ? MemoryManager().AllocMem(GetPageSize())
                                                 : MemoryManager().GetMem(GetPageSize()));
    } else if (zeroFill) {
        // A spare buffer still holds the bytes of its former page, so it has to be cleared here.
        std::memset(buffer_, 0, static_cast<size_t>(GetPageSize()));
    }
    bufferSize_ = GetPageSize();
    ownsBuffer_ = true;
    InitHeader();
}

uint8_t* TVRDPage::TakeBuffer() {
    // A buffer enlarged by SetBufferSize is refused, because whoever reuses a taken buffer counts
    // on exactly the page size.
    if (!ownsBuffer_ || buffer_ == nullptr || bufferSize_ != pageSize_) return nullptr;
    uint8_t* buffer = buffer_;
    buffer_ = nullptr;
    bufferSize_ = 0;
    return buffer;
}

void TVRDPage::FreeBuffer() {
    if (buffer_ == nullptr) return;
    bufferSize_ = 0;
    // A borrowed buffer belongs to its store, so the page only forgets it.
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
        // A borrowed buffer cannot be resized in place, so the page moves to a copy of its own and
        // leaves the store's bytes alone. Only the page size is copied; the bytes beyond it are
        // not set here.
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

// Leaves version unchanged when the session has no entry, so the result must be checked first.
bool TVRDPage::GetSessionVersion(int32_t sessionId, int32_t& version) const {
    for (const SessionVersion& entry : sessionVersions_) {
        if (entry.sessionId == sessionId) {
            version = entry.version;
            return true;
        }
    }
    return false;
}

void TVRDPage::SetSessionVersion(int32_t sessionId, int32_t version) {
    if (sessionId < -2) return;  // no session below the internal one (-2) exists
    for (SessionVersion& entry : sessionVersions_) {
        if (entry.sessionId == sessionId) {
            entry.version = version;
            return;
        }
    }
    sessionVersions_.push_back(SessionVersion{sessionId, version});
}

// Also returns true when there is nothing to compare: a single-user manager, no buffer, or a
// header too small to hold a version.
bool TVRDPage::Refresh() {
    if (!manager_->IsMultiUser() || buffer_ == nullptr || GetHeaderSize() < page_header::kFreshHeaderSize) return true;
    const int32_t stored = manager_->ReadStoredPageVersion(pageNo_);
    if (stored == page_header::kUnknownVersion) return false;
    // Compared for equality, not order: any difference, even a lower stored version, means the
    // bytes must be read again.
    if (stored == GetVersion()) return true;
    if (!manager_->ReadPage(this)) {
        throw EVRDException(20299, "Error reading database file page. Page No: %d, type %d",
                            {pageNo_, GetPageType()});
    }
    return true;
}

// ---------------------------------------------------------------------------
// TVRDPageList

size_t TVRDPageList::SlotOf(int32_t pageNo) const {
    // Fibonacci hashing: consecutive page numbers land far apart.
    return static_cast<size_t>((static_cast<uint32_t>(pageNo) * 0x9E3779B1u) >> shift_);
}

TVRDPage* TVRDPageList::Find(int32_t pageNo) const {
    // Also covers the table without slots, for which the mask below would be meaningless.
    if (count_ == 0) return nullptr;
    const size_t mask = slots_.size() - 1;
    // Ends at an empty slot at the latest, and there is one because Add keeps the table at most
    // half full.
    for (size_t i = SlotOf(pageNo);; i = (i + 1) & mask) {
        TVRDPage* page = slots_[i];
        if (page == nullptr) return nullptr;
        if (page->pageNo_ == pageNo) return page;
    }
}

void TVRDPageList::Rehash(size_t slotCount) {
    std::vector<TVRDPage*> old;
    old.swap(slots_);
    slots_.assign(slotCount, nullptr);
    // The slot is the top bits of the 32-bit hash: 16 slots give a shift of 28, which leaves 4
    // bits, 0 to 15. slotCount must be a power of two for this and for the mask.
    shift_ = 32 - std::countr_zero(slotCount);
    const size_t mask = slotCount - 1;
    for (TVRDPage* page : old) {
        if (page == nullptr) continue;
        size_t i = SlotOf(page->pageNo_);
        while (slots_[i] != nullptr) i = (i + 1) & mask;
        slots_[i] = page;
    }
}

void TVRDPageList::Add(TVRDPage* page, bool readAhead) {
    // Grows before the table would be more than half full: with 16 slots the eighth page still
    // fits (16 > 16 is false), the ninth doubles it to 32.
    if (static_cast<size_t>(count_ + 1) * 2 > slots_.size()) {
        Rehash(std::max<size_t>(kMinSlots, slots_.size() * 2));
    }
    const size_t mask = slots_.size() - 1;
    size_t i = SlotOf(page->pageNo_);
    // The run is walked to its end, so a page with the same number is met before a free slot is
    // taken.
    for (; slots_[i] != nullptr; i = (i + 1) & mask) {
        if (slots_[i]->pageNo_ == page->pageNo_) throw EVRDException(kErrPageListedTwice, {page->pageNo_});
    }
    slots_[i] = page;
    ++count_;
    page->readAhead_ = readAhead ? 1 : 0;
    if (readAhead) ++readAheadCount_;
}

void TVRDPageList::Remove(TVRDPage* page) {
    if (count_ == 0) throw EVRDException(20165, "TSortedPageList.Delete - no elements in array!");
    const size_t mask = slots_.size() - 1;
    size_t i = SlotOf(page->pageNo_);
    // Compares the page itself, not its number, so another page object with the same number is not
    // removed by mistake.
    while (slots_[i] != page) {
        if (slots_[i] == nullptr) {
            throw EVRDException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                                {page->pageNo_, count_});
        }
        i = (i + 1) & mask;
    }
    // Shift back every later entry of the run that may sit there, so that
    // no search stops early at the hole.
    for (size_t j = (i + 1) & mask; slots_[j] != nullptr; j = (j + 1) & mask) {
        const size_t home = SlotOf(slots_[j]->pageNo_);
        // The entry at j may fill the hole at i when its home slot is not
        // in the cyclic range (i, j].
        const bool homeBetween = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        // With the hole at 14 and an entry at 1, home 15 stays, since its search starts after the
        // hole; home 13 moves, since its search would stop at 14.
        if (!homeBetween) {
            slots_[i] = slots_[j];
            // The moved entry leaves a new hole, which later entries are tested against; the last
            // hole is emptied after the loop.
            i = j;
        }
    }
    slots_[i] = nullptr;
    --count_;
    if (page->readAhead_ != 0) --readAheadCount_;
    page->readAhead_ = 0;
    if (page->inUseOrder_) Unlink(page);
    if (count_ == 0 && slots_.size() > kMinSlots) {
        // Emptied (a session's changed pages at each commit): a large table
        // goes back to the heap; a smaller one keeps its memory but shrinks
        // to the least size, so that the next few pages are not looked for
        // among many empty slots (the commit's checks and its page-number
        // order walk every slot).
        if (slots_.size() > kKeptSlots) {
            slots_ = {};
            shift_ = 0;
        } else {
            // Every slot is null by now, so cutting the table loses no page; the shift has to
            // follow the new size.
            slots_.resize(kMinSlots);
            shift_ = 32 - std::countr_zero(static_cast<size_t>(kMinSlots));
        }
    }
}

// Touches each listed page to reset its marks and links, so the pages must still exist: clear the
// list first, then delete them.
void TVRDPageList::Clear() {
    for (TVRDPage* page : slots_) {
        if (page != nullptr) page->readAhead_ = 0;
        if (page != nullptr && page->inUseOrder_) {
            page->older_ = page->newer_ = nullptr;
            page->inUseOrder_ = false;
        }
    }
    slots_ = {};
    shift_ = 0;
    count_ = 0;
    readAheadCount_ = 0;
    oldest_ = newest_ = nullptr;
}

// The result is a copy, so the caller may remove pages from the list while walking it.
void TVRDPageList::SortedPages(std::vector<TVRDPage*>& out) const {
    out.clear();
    out.reserve(static_cast<size_t>(count_));
    for (TVRDPage* page : slots_) {
        if (page != nullptr) out.push_back(page);
    }
    std::sort(out.begin(), out.end(), [](const TVRDPage* a, const TVRDPage* b) { return a->pageNo_ < b->pageNo_; });
}

// Joins the two neighbours, or moves the end of the chain where there is none. The page must be in
// the order: outside it both links are null, and the chain would lose both its ends.
void TVRDPageList::Unlink(TVRDPage* page) {
    (page->older_ != nullptr ? page->older_->newer_ : oldest_) = page->newer_;
    (page->newer_ != nullptr ? page->newer_->older_ : newest_) = page->older_;
    page->older_ = page->newer_ = nullptr;
    page->inUseOrder_ = false;
}

void TVRDPageList::PlaceInOrder(TVRDPage* page, bool newest) {
    // The page manager points a page at the list that holds it (list_), so a
    // page that names this list needs no search; any other is looked for.
    if (page->list_ != this && Find(page->pageNo_) != page) throw EVRDException(20167, "Page not found");
    // A page already in the order is taken out first, so marking it again moves it instead of
    // linking it twice.
    if (page->inUseOrder_) Unlink(page);
    if (newest) {
        page->older_ = newest_;
        (newest_ != nullptr ? newest_->newer_ : oldest_) = page;
        newest_ = page;
    } else {
        page->newer_ = oldest_;
        (oldest_ != nullptr ? oldest_->older_ : newest_) = page;
        oldest_ = page;
    }
    page->inUseOrder_ = true;
}

// Does nothing for a page outside the order, so it may be called repeatedly. The page stays in the
// table and can still be found; only Oldest no longer offers it.
void TVRDPageList::MarkInUse(TVRDPage* page) {
    if (page->inUseOrder_) Unlink(page);
}

}  // namespace vrd
