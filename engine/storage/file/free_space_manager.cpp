#include "engine/storage/file/free_space_manager.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"

namespace vrd {
namespace {

using db_format::kEamPage;
using db_format::kPfsPage;

[[noreturn]] void RaiseWrongType(uint16_t found, uint16_t expected, int32_t code) {
    auto name = [](uint16_t type) {
        // A damaged page may carry any number; its name must not hide the
        // type error behind another one.
        return type <= db_format::kLastPageType ? db_format::GetPageTypeName(type) : std::to_string(type);
    };
    throw EVRDException(code, "Wrong page type. Found '%s', but expecting: '%s'", {name(found), name(expected)});
}

}  // namespace

TVRDDatabaseFreeSpaceManager::TVRDDatabaseFreeSpaceManager(TVRDDiskPageManager& pageManager)
    : pageManager_(pageManager) {
    const TVRDDatabaseHeader& h = pageManager.GetHeader();
    int32_t dataSize = pageManager.GetPageDataSize();
    if (h.PagesPerExtent == 0 || dataSize <= 0) throw EVRDException(20237, "Invalid database format");
    pagesPerExtent_ = h.PagesPerExtent;
    pfsSpan_ = db_format::kPfsPagesPerDataByte * dataSize;
    eamExtentSpan_ = db_format::kEamExtentsPerDataByte * dataSize;
    eamPageSpan_ = int64_t(eamExtentSpan_) * pagesPerExtent_;
    lastUsedPage_ = h.LastUsedPage;
    totalPageCount_ = h.TotalPageCount;
}

int64_t TVRDDatabaseFreeSpaceManager::EAMPageNo(int64_t k) const {
    int64_t pageNo = k * eamPageSpan_;
    return pageNo % pfsSpan_ == 0 ? pageNo + 1 : pageNo;
}

bool TVRDDatabaseFreeSpaceManager::IsMapPage(int64_t a) const {
    return a % pfsSpan_ == 0 || a % eamPageSpan_ == 0 || ((a - 1) % pfsSpan_ == 0 && (a - 1) % eamPageSpan_ == 0);
}

int32_t TVRDDatabaseFreeSpaceManager::LastPFSIndex() const {
    return std::max(totalPageCount_ - 1, 0) / pfsSpan_;
}

int32_t TVRDDatabaseFreeSpaceManager::LastEAMIndex() const {
    return static_cast<int32_t>(std::max(totalPageCount_ - 1, 0) / eamPageSpan_);
}

int32_t TVRDDatabaseFreeSpaceManager::GetGrowthStep() const {
    if (totalPageCount_ == 0) return 6;
    return std::max(totalPageCount_ / 10, pagesPerExtent_);
}

bool TVRDDatabaseFreeSpaceManager::ExtentPFSRange(int64_t extent, int64_t& first, int64_t& last) const {
    first = extent * pagesPerExtent_ / pfsSpan_;
    last = ((extent + 1) * pagesPerExtent_ - 1) / pfsSpan_;
    if (PFSPageNo(first) >= totalPageCount_) return false;
    while (PFSPageNo(last) >= totalPageCount_) --last;
    return last >= first;
}

void TVRDDatabaseFreeSpaceManager::CheckNotMapPageOutsideRun(int32_t pageNo) const {
    if (IsMapPage(pageNo)) throw EVRDException(30434, "Cannot delete PFS or EAM page. PageNo=%d", {pageNo});
    if (pageNo <= 0) return;
    // Between the multiples of the two spans below and above the page, and
    // two past the higher one below (a page right after a multiple of both
    // is a map page too), no page is a map page.
    const int64_t pfsBelow = pageNo / pfsSpan_ * pfsSpan_;
    const int64_t eamBelow = pageNo / eamPageSpan_ * eamPageSpan_;
    notMapFrom_ = std::max(pfsBelow, eamBelow) + 2;
    notMapTo_ = std::min(pfsBelow + pfsSpan_, eamBelow + eamPageSpan_);
}

// --- Map pages ------------------------------------------------------------------

void TVRDDatabaseFreeSpaceManager::ReadMapPage(TVRDMapPage& page, int64_t pageNo, uint16_t expectedType,
                                                int32_t code) {
    page.PageNo = static_cast<int32_t>(pageNo);
    pageManager_.ReadMapPage(page);
    if (page.PageType() != expectedType) RaiseWrongType(page.PageType(), expectedType, code);
}

TVRDMapPage& TVRDDatabaseFreeSpaceManager::MapPage(int64_t pageNo, uint16_t expectedType, int32_t code) {
    if (lockedCalls_ == 0) {
        ReadMapPage(unkept_, pageNo, expectedType, code);
        return unkept_;
    }
    const auto key = static_cast<int32_t>(pageNo);
    auto it = kept_.find(key);
    if (it != kept_.end() && !it->second.Checked) {
        const int32_t kept = db_format::Get<int32_t>(it->second.Page.Buffer.data(), db_format::page::kVersion);
        if (pageManager_.ReadPageVersion(key) == kept) {
            it->second.Checked = true;
        } else {
            kept_.erase(it);
            it = kept_.end();
        }
    }
    if (it == kept_.end()) {
        KeptMapPage fresh;
        ReadMapPage(fresh.Page, pageNo, expectedType, code);
        fresh.Checked = true;
        it = kept_.insert_or_assign(key, std::move(fresh)).first;
    }
    if (it->second.Page.PageType() != expectedType) RaiseWrongType(it->second.Page.PageType(), expectedType, code);
    return it->second.Page;
}

void TVRDDatabaseFreeSpaceManager::ReleaseMapPage(TVRDMapPage& page) {
    if (!page.Modified || deferMapWrites_) return;
    const int32_t pageNo = page.PageNo;
    try {
        pageManager_.WriteMapPage(page);
    } catch (...) {
        // The kept bytes were changed for a write that may not have
        // reached the disk, or only part of it.
        kept_.erase(pageNo);
        throw;
    }
}

void TVRDDatabaseFreeSpaceManager::WriteDeferredMapPages() {
    // A failed write erases its entry: the numbers are taken first. Every
    // page is tried; the first failure is the one reported.
    std::vector<int32_t> changed;
    for (const auto& [pageNo, kept] : kept_)
        if (kept.Page.Modified) changed.push_back(pageNo);
    std::exception_ptr failure;
    for (int32_t pageNo : changed) {
        try {
            ReleaseMapPage(kept_.at(pageNo).Page);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void TVRDDatabaseFreeSpaceManager::StoreNewMapPage(TVRDMapPage& page) {
    kept_.erase(page.PageNo);
    pageManager_.WriteMapPage(page);
    if (lockedCalls_ > 0) kept_.insert_or_assign(page.PageNo, KeptMapPage{page, true});
}

bool TVRDDatabaseFreeSpaceManager::TrustKeptPages() const {
    // Handles that come and go leave the file to others in between.
    return pageManager_.IsExclusive() && !TransientFileHandles;
}

void TVRDDatabaseFreeSpaceManager::RefreshKeptPages() {
    const bool trusted = TrustKeptPages();
    const int32_t counter = pageManager_.GetHeader().ChangeCounter;
    if (!trusted && (!counterSeen_ || counter != seenChangeCounter_)) kept_.clear();
    seenChangeCounter_ = counter;
    counterSeen_ = true;
    ForgetPagesFrom(totalPageCount_);
    for (auto& [pageNo, page] : kept_) page.Checked = trusted;
}

void TVRDDatabaseFreeSpaceManager::ForgetPagesFrom(int32_t pageNo) {
    kept_.erase(kept_.lower_bound(std::max(pageNo, 0)), kept_.end());
}

void TVRDDatabaseFreeSpaceManager::SetPageBit(int32_t pageNo, bool used) {
    if (pageNo < 0 || pageNo >= totalPageCount_)
        throw EVRDException(30430, "Page: %d cannot be addressed. TotalPageCount=%d", {pageNo, totalPageCount_});
    TVRDMapPage& pfs = MapPage(PFSPageNo(pageNo / pfsSpan_), kPfsPage, 30424);
    int32_t bit = pageNo % pfsSpan_;
    unsigned char& byte = pfs.Data()[bit / 8];
    unsigned char mask = static_cast<unsigned char>(1u << (bit % 8));
    bool isSet = (byte & mask) != 0;
    if (used && isSet) throw EVRDException(30425, "Page: %d already used", {pageNo});
    if (!used && !isSet) throw EVRDException(30427, "Page: %d already free", {pageNo});
    byte = used ? byte | mask : byte & ~mask;
    pfs.NoteChange(bit / 8);
    pfs.Modified = true;
    ReleaseMapPage(pfs);
}

bool TVRDDatabaseFreeSpaceManager::IsPageUsed(int32_t pageNo) {
    if (lastUsedPage_ < PFSPageNo(pageNo / pfsSpan_)) return false;
    return PageBitSet(pageNo);
}

bool TVRDDatabaseFreeSpaceManager::PageBitSet(int32_t pageNo) {
    TVRDMapPage& pfs = MapPage(PFSPageNo(pageNo / pfsSpan_), kPfsPage, 30430);
    int32_t bit = pageNo % pfsSpan_;
    return (pfs.Data()[bit / 8] >> (bit % 8)) & 1;
}

void TVRDDatabaseFreeSpaceManager::UpdateExtentState(int32_t pageNo) {
    if (pageNo < 0 || pageNo >= totalPageCount_)
        throw EVRDException(30431, "Page: %d cannot be addressed. TotalPageCount=%d", {pageNo, totalPageCount_});
    int64_t extent = pageNo / pagesPerExtent_;
    bool seenUsed = false, seenFree = false;
    int64_t firstPage = extent * pagesPerExtent_;
    for (int64_t p = firstPage; p < firstPage + pagesPerExtent_ && !(seenUsed && seenFree); ++p) {
        if (IsPageUsed(static_cast<int32_t>(p)))
            seenUsed = true;
        else
            seenFree = true;
    }
    unsigned state = seenUsed && !seenFree ? db_format::kExtentFull
                     : seenUsed || seenFree ? db_format::kExtentHasFree
                                            : db_format::kExtentUnknown;
    // Taken after the bits were read: outside the lock a read of one map
    // page ends the life of the other.
    TVRDMapPage& eam = MapPage(EAMPageNo(pageNo / eamPageSpan_), kEamPage, 30428);
    int64_t inPage = extent % eamExtentSpan_;
    unsigned char& byte = eam.Data()[inPage / 4];
    int shift = static_cast<int>(2 * (inPage % 4));
    unsigned char updated = static_cast<unsigned char>((byte & ~(3u << shift)) | (state << shift));
    if (updated != byte) {
        byte = updated;
        eam.NoteChange(static_cast<int32_t>(inPage / 4));
        eam.Modified = true;
    }
    ReleaseMapPage(eam);
}

void TVRDDatabaseFreeSpaceManager::MarkPage(int32_t pageNo, bool used) {
    SetPageBit(pageNo, used);
    if (used) markedPage_ = pageNo;
    // L covers the page as soon as its bit is set, so that a failure in the
    // extent update cannot leave a used page above L for the next growth
    // to hand out again.
    if (used) lastUsedPage_ = std::max(lastUsedPage_, pageNo);
    UpdateExtentState(pageNo);
}

// --- Counts -----------------------------------------------------------------------

void TVRDDatabaseFreeSpaceManager::LoadCounts() {
    pageManager_.ReadHeader();
    const TVRDDatabaseHeader& h = pageManager_.GetHeader();
    // Counts from the file are checked before they address anything.
    if (h.TotalPageCount < 0 || h.LastUsedPage < -1 || h.LastUsedPage >= h.TotalPageCount)
        throw EVRDException(20237, "Invalid database format");
    lastUsedPage_ = h.LastUsedPage;
    totalPageCount_ = h.TotalPageCount;
    RefreshKeptPages();
}

void TVRDDatabaseFreeSpaceManager::SaveCounts() {
    TVRDDatabaseHeader& h = pageManager_.GetHeader();
    if (h.LastUsedPage == lastUsedPage_ && h.TotalPageCount == totalPageCount_) return;
    int32_t oldLast = h.LastUsedPage, oldTotal = h.TotalPageCount;
    h.LastUsedPage = lastUsedPage_;
    h.TotalPageCount = totalPageCount_;
    try {
        pageManager_.WriteHeader(true);
    } catch (...) {
        h.LastUsedPage = oldLast;
        h.TotalPageCount = oldTotal;
        throw;
    }
}

template <typename Body>
void TVRDDatabaseFreeSpaceManager::UnderDatabaseLock(int32_t lockedCode, Body body) {
    if (!pageManager_.RetryLock([&] { return pageManager_.LockDatabase(); }))
        throw EVRDException(lockedCode, "Database is locked");
    ++lockedCalls_;
    // The counts are saved and the lock released however body ends; the
    // first failure is the one reported.
    std::exception_ptr failure;
    for (const std::function<void()>& step : {std::function<void()>(body), std::function<void()>([&] { SaveCounts(); }),
                                               std::function<void()>([&] { pageManager_.UnlockDatabase(); })}) {
        try {
            step();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    --lockedCalls_;
    if (failure) std::rethrow_exception(failure);
}

// --- Allocation -------------------------------------------------------------------

int32_t TVRDDatabaseFreeSpaceManager::AllocatePage() {
    int32_t result = -1;
    UnderDatabaseLock(20231, [&] {
        LoadCounts();
        const int32_t lastBefore = lastUsedPage_;
        markedPage_ = -1;
        try {
            int32_t r = FindFreePage();
            if (r == -1) r = GrowFile();
            lastUsedPage_ = std::max(lastUsedPage_, r);
            // The counts are part of the allocation: a page whose L never
            // reached the header is not handed out.
            SaveCounts();
            result = r;
        } catch (...) {
            // A page whose undo fails stays above L; growth passes over
            // used pages, so it is still never handed out twice.
            if (markedPage_ >= 0) UndoMark(markedPage_);
            lastUsedPage_ = lastBefore;
            throw;
        }
    });
    return result;
}

std::vector<int32_t> TVRDDatabaseFreeSpaceManager::AllocatePages(int32_t count) {
    std::vector<int32_t> pages;
    if (count <= 0) return pages;
    if (count == 1) {
        pages.push_back(AllocatePage());
        return pages;
    }
    pages.reserve(static_cast<size_t>(count));
    UnderDatabaseLock(20231, [&] {
        LoadCounts();
        const int32_t lastBefore = lastUsedPage_;
        deferMapWrites_ = true;
        try {
            while (static_cast<int32_t>(pages.size()) < count) {
                markedPage_ = -1;
                int32_t r = FindFreePage();
                if (r == -1) r = GrowFile();
                lastUsedPage_ = std::max(lastUsedPage_, r);
                pages.push_back(r);
            }
            deferMapWrites_ = false;
            WriteDeferredMapPages();
            SaveCounts();
        } catch (...) {
            deferMapWrites_ = false;
            // What the steps before the failure changed reaches the disk
            // first (a growth's new map pages have their bits set there),
            // as single allocations would have left it; then the pages are
            // cleared again, the one the failing step marked included.
            try {
                WriteDeferredMapPages();
            } catch (...) {
            }
            if (markedPage_ >= 0 && std::find(pages.begin(), pages.end(), markedPage_) == pages.end())
                pages.push_back(markedPage_);
            for (auto it = pages.rbegin(); it != pages.rend(); ++it) UndoMark(*it);
            pages.clear();
            lastUsedPage_ = lastBefore;
            throw;
        }
    });
    return pages;
}

// A page marked used but never handed out would stay used for good. The
// undo is best effort: when it fails too, the page is a leak that a repair
// finds, never a page handed out twice.
void TVRDDatabaseFreeSpaceManager::UndoMark(int32_t pageNo) {
    try {
        SetPageBit(pageNo, false);
        UpdateExtentState(pageNo);
    } catch (...) {
    }
}

int32_t TVRDDatabaseFreeSpaceManager::FindFreePage() {
    if (lastUsedPage_ == -1) return -1;
    for (;;) {
        const int32_t lastEam = LastEAMIndex();
        int32_t found = FindFreePageViaEAM(EAMPageNo(lastEam));
        for (int32_t k = 0; found == -1 && k < lastEam; ++k) found = FindFreePageViaEAM(EAMPageNo(k));
        if (found == -1) return -1;
        MarkPage(found, true);
        // The maps are trusted only as far as the page agrees. A page they
        // call free that is neither stamped freed nor unwritten is in use
        // under damaged maps, or the leftover of a crash (a free whose stamp
        // never reached the disk, a dead commit's new page): either way it
        // must not be written over. It stays marked used, so that it is
        // looked at once: a leftover becomes a leak that a repair takes
        // back, a page in use gets its bit back. A failure later in the
        // call does not undo that mark.
        if (pageManager_.IsPageFreeOnDisk(found)) return found;
        markedPage_ = -1;
    }
}

int32_t TVRDDatabaseFreeSpaceManager::FindFreePageViaEAM(int64_t eamPageNo) {
    TVRDMapPage& eam = MapPage(eamPageNo, kEamPage, 30423);
    int32_t dataSize = pageManager_.GetPageDataSize();
    int64_t extent = -1;
    // Whole bytes of full extents (or used pages) are passed over from
    // where the last search found the first other one.
    for (int32_t i = eam.FirstNotFull(dataSize); i < dataSize && extent < 0; ++i) {
        unsigned char byte = eam.Data()[i];
        if (byte == 0xFF) continue;
        for (int j = 0; j < 4; ++j) {
            if (!(byte & (1u << (2 * j + 1)))) {
                extent = (eamPageNo / eamPageSpan_) * eamExtentSpan_ + 4 * int64_t(i) + j;
                break;
            }
        }
    }
    if (extent < 0) return -1;
    int64_t first, last;
    if (!ExtentPFSRange(extent, first, last)) return -1;
    int64_t candidate = -1;
    for (int64_t k = first; k <= last; ++k) {
        TVRDMapPage& pfs = MapPage(PFSPageNo(k), kPfsPage, 30423);
        int64_t inPage = -1;
        for (int32_t i = pfs.FirstNotFull(dataSize); i < dataSize && inPage < 0; ++i) {
            unsigned char byte = pfs.Data()[i];
            if (byte == 0xFF) continue;
            for (int bit = 0; bit < 8; ++bit) {
                int64_t pageNo = PFSPageNo(k) + 8 * int64_t(i) + bit;
                // A map page whose bit a failed growth left clear is still
                // never handed out.
                if (!(byte & (1u << bit)) && !IsMapPage(pageNo)) {
                    inPage = pageNo;
                    break;
                }
            }
        }
        if (inPage >= 0) candidate = inPage;
    }
    return candidate >= 0 && candidate < totalPageCount_ ? static_cast<int32_t>(candidate) : -1;
}

int32_t TVRDDatabaseFreeSpaceManager::GrowFile() {
    const bool isNew = lastUsedPage_ == -1;
    const int32_t a0 = isNew ? -1 : LastPFSIndex();
    const int32_t b0 = isNew ? -1 : LastEAMIndex();
    const int32_t lastBefore = lastUsedPage_;
    const int32_t totalBefore = totalPageCount_;

    // The header's L may lag behind a page whose bit was set when the
    // header write of a failed allocation did not reach the file: such a
    // page is passed over like a map page, never handed out again.
    int64_t c = int64_t(lastUsedPage_) + 1;
    while (IsMapPage(c) || (c < totalPageCount_ && PageBitSet(static_cast<int32_t>(c)))) ++c;
    int64_t n = GetGrowthStep();
    if (c >= totalPageCount_ + n) n = c - totalPageCount_ + 1;
    while (IsMapPage(totalPageCount_ + n - 1)) ++n;
    if (totalPageCount_ + n > std::numeric_limits<int32_t>::max())
        throw EVRDException(30430, "Page: %d cannot be addressed. TotalPageCount=%d", {c, totalPageCount_});

    int64_t sizeBefore = -1;
    try {
        sizeBefore = pageManager_.DatabaseFile().GetSize();
        pageManager_.AddPages(static_cast<int32_t>(n));
        totalPageCount_ = pageManager_.GetHeader().TotalPageCount;
        if (!isNew) ClearStaleBits(a0, totalBefore);
        int32_t a1 = LastPFSIndex();
        if (a1 != a0 || isNew) {
            for (int32_t k = a0 + 1; k <= a1; ++k) {
                TVRDMapPage pfs;
                pageManager_.NewMapPage(pfs, static_cast<int32_t>(PFSPageNo(k)), kPfsPage);
                pfs.Data()[0] = 1;
                StoreNewMapPage(pfs);
            }
        }
        int32_t b1 = LastEAMIndex();
        if (b1 != b0 || isNew) {
            for (int32_t k = b0 + 1; k <= b1; ++k) {
                TVRDMapPage eam;
                pageManager_.NewMapPage(eam, static_cast<int32_t>(EAMPageNo(k)), kEamPage);
                eam.Data()[0] = 1;
                StoreNewMapPage(eam);
            }
        }
    } catch (...) {
        // Pages whose map pages were not all written must not count: undo
        // the growth (invariant 3).
        lastUsedPage_ = lastBefore;
        totalPageCount_ = totalBefore;
        pageManager_.GetHeader().TotalPageCount = totalBefore;
        ForgetPagesFrom(totalBefore);
        if (sizeBefore >= 0) {
            try {
                pageManager_.DatabaseFile().SetSize(sizeBefore);
            } catch (...) {
                // A longer file is harmless: pages are addressed by number.
            }
        }
        throw;
    }

    int32_t a1 = LastPFSIndex();
    int32_t b1 = LastEAMIndex();
    lastUsedPage_ = static_cast<int32_t>(c);
    while (IsMapPage(lastUsedPage_)) ++lastUsedPage_;
    for (int32_t k = b0 + 1; k <= b1; ++k) SetPageBit(static_cast<int32_t>(EAMPageNo(k)), true);
    for (int32_t k = a0 + 1; k <= a1; ++k) UpdateExtentState(static_cast<int32_t>(PFSPageNo(k)));
    MarkPage(lastUsedPage_, true);
    return lastUsedPage_;
}

// Pages at and above the header's page count belong to nobody: an
// allocation can only have set their bits in a growth whose header never
// reached the file, and it failed without handing the page out. Their bits
// in the last existing PFS page are cleared before the pages count again.
void TVRDDatabaseFreeSpaceManager::ClearStaleBits(int32_t pfsIndex, int32_t firstNewPage) {
    TVRDMapPage& pfs = MapPage(PFSPageNo(pfsIndex), kPfsPage, 30424);
    int64_t end = std::min<int64_t>(totalPageCount_, PFSPageNo(pfsIndex + 1));
    for (int64_t page = firstNewPage; page < end; ++page) {
        int64_t bit = page - PFSPageNo(pfsIndex);
        unsigned char& byte = pfs.Data()[bit / 8];
        unsigned char mask = static_cast<unsigned char>(1u << (bit % 8));
        if (byte & mask) {
            byte &= static_cast<unsigned char>(~mask);
            pfs.NoteChange(static_cast<int32_t>(bit / 8));
            pfs.Modified = true;
        }
    }
    ReleaseMapPage(pfs);
}

// --- Freeing ------------------------------------------------------------------------

void TVRDDatabaseFreeSpaceManager::FreePage(int32_t pageNo) {
    // Clearing a map page's own bit would let the next allocation overwrite
    // the map.
    CheckNotMapPage(pageNo);
    UnderDatabaseLock(20232, [&] {
        LoadCounts();
        MarkPage(pageNo, false);
        lastUsedPage_ = FindLastUsedPage();
        ShrinkFile();
    });
}

void TVRDDatabaseFreeSpaceManager::FreePages(std::span<const int32_t> pageNos) {
    if (pageNos.empty()) return;
    for (const int32_t pageNo : pageNos) CheckNotMapPage(pageNo);
    UnderDatabaseLock(20232, [&] {
        LoadCounts();
        deferMapWrites_ = true;
        try {
            for (const int32_t pageNo : pageNos) {
                MarkPage(pageNo, false);
                lastUsedPage_ = FindLastUsedPage();
                ShrinkFile();
            }
            deferMapWrites_ = false;
            WriteDeferredMapPages();
        } catch (...) {
            deferMapWrites_ = false;
            // The kept copies hold the changes of the pages freed before
            // the failure (and maybe part of the failing one's): written
            // now, as each FreePage would have written its own.
            try {
                WriteDeferredMapPages();
            } catch (...) {
            }
            throw;
        }
    });
}

// Only bits below the page count count: a growth whose header never
// reached the file can leave bits set past it, and L settling there would
// put the file beyond its own page count for good.
int32_t TVRDDatabaseFreeSpaceManager::FindLastUsedPage() {
    if (lastUsedPage_ == -1 || totalPageCount_ <= 0) return -1;
    const int64_t top = int64_t(totalPageCount_) - 1;
    for (int64_t k = top / pfsSpan_; k >= 0; --k) {
        TVRDMapPage& pfs = MapPage(PFSPageNo(k), kPfsPage, 30432);
        const int64_t first = PFSPageNo(k);
        for (int64_t bit = std::min<int64_t>(top - first, pfsSpan_ - 1); bit >= 0;) {
            const unsigned char byte = pfs.Data()[bit / 8];
            if (byte == 0 && bit % 8 == 7) {
                bit -= 8;
                continue;
            }
            if (((byte >> (bit % 8)) & 1) && !IsMapPage(first + bit)) return static_cast<int32_t>(first + bit);
            --bit;
        }
    }
    return -1;
}

void TVRDDatabaseFreeSpaceManager::ShrinkFile() {
    int32_t n = GetGrowthStep();
    int32_t freeTail = totalPageCount_ - lastUsedPage_ - 1;
    if (freeTail < n) return;
    const int32_t cut = freeTail / n * n;
    // Map pages whose writes wait (FreePages) reach the file before it is
    // cut, as each FreePage's did.
    if (deferMapWrites_) {
        deferMapWrites_ = false;
        WriteDeferredMapPages();
        deferMapWrites_ = true;
    }
    TVRDDatabaseHeader& h = pageManager_.GetHeader();
    h.LastUsedPage = lastUsedPage_;
    // Another process may keep a map page this cut removes, and a later
    // growth writes a new one at its place with versions started afresh:
    // the raised counter makes every process drop its kept map pages.
    bool cutsMapPage = false;
    for (int64_t p = int64_t(totalPageCount_) - cut; p < totalPageCount_ && !cutsMapPage; ++p)
        cutsMapPage = IsMapPage(p);
    if (cutsMapPage) h.ChangeCounter = static_cast<int32_t>((static_cast<uint32_t>(h.ChangeCounter) + 1) & 0x7FFFFFFFu);
    pageManager_.RemovePages(cut);
    seenChangeCounter_ = h.ChangeCounter;
    totalPageCount_ = h.TotalPageCount;
    ForgetPagesFrom(totalPageCount_);
}

}  // namespace vrd
