#pragma once
// TVRDDatabaseFreeSpaceManager: which page numbers of the database file are
// in use. It keeps the PFS pages (one bit per page) and the EAM pages (two
// bits per extent) of the file format, hands out free page numbers, takes
// them back, grows the file when no page is free and cuts free pages off its
// end. It works on the file directly and under the database lock, so every
// process sees the same maps at once; allocation and freeing are not part of
// any session's transaction.
//
// Invariants, held between calls and restored by every call that fails:
//  1. Every map page position below T (the total page count) holds a map
//     page of its type, and its PFS bit is set; the file never ends with a
//     map page.
//  2. A page is handed out only when its PFS bit was clear, and its bit is
//     set before the number leaves AllocatePage; map pages are never handed
//     out, whatever the maps say. Nor is a page whose bit is clear but
//     whose header on disk is neither stamped freed nor all zeros: its bit
//     is set and it is passed over (damaged maps, or a crash's leftover).
//     A failed header write can leave the file's L below such a page; growth
//     passes over used pages, so the page is still never handed out twice.
//  3. The header's T only grows after the map pages of the new pages are
//     written, and only shrinks before the file is cut. A growth that fails
//     before its map pages are written is undone (T, L and the file size).
//  4. The EAM state of an extent is a hint: a stale "has free pages" costs a
//     scan, a stale "full" only hides the extent from the first look; the
//     PFS bits alone decide.
//
// Positions: with D the page data size and E the pages per extent,
//   P = 8 D pages per PFS page, X = 4 D extents per EAM page, Q = X E.
//
// Design note: map pages kept between calls.
//  Reading every map page afresh on every allocation made the maps the
//  largest cost of a write. The manager keeps the map pages it read or
//  wrote, and trusts a kept page only under this rule:
//  1. Every map page write, in any process, happens under the database
//     lock and raises the page's version. A kept page whose stored version
//     (4 bytes, read under the lock) equals the kept one is therefore the
//     page on disk; once checked, it stays valid until the lock goes,
//     since no other process can write it meanwhile. Each call that takes
//     the lock checks again before the first use.
//  2. A cut can take a map page away and a later growth can write a new
//     one at the same place, starting its versions afresh, so a version
//     alone could match a page of an earlier life. A cut that removes a map
//     page therefore raises the header's change counter, and a counter that
//     differs from the one last seen drops every kept page. Kept pages at or
//     past the header's page count are dropped as well.
//  3. A failed write drops the page it wrote: what reached the disk is not
//     known. A page is kept only after it was read or written whole.
//  4. In an exclusive open no other process can write the file, so kept
//     pages are trusted without the version check or the counter.
//  Reads outside the database lock (IsPageUsed from a check or a repair)
//  never use or fill the kept pages.
//
// Design note: several pages in one call.
//  AllocatePages hands out the numbers that as many AllocatePage calls in a
//  row would, under one hold of the database lock: the header is read and
//  written once, and each map page it changes is written once, at the end
//  of the call (its bits change in the kept copy meanwhile). Before those
//  writes nothing of the call is on disk but a growth (new map pages and
//  the file's size, as a single allocation leaves them). A failure hands
//  out nothing: every page the call marked is cleared again, as a failed
//  AllocatePage clears its one page.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "engine/storage/file/disk_page_manager.h"

namespace vrd {

class TVRDDatabaseFreeSpaceManager {
public:
    // Takes E, L and T from the page manager's header and D from its page
    // size. A header with no pages per extent or pages without data raises
    // "Invalid database format" (20237).
    explicit TVRDDatabaseFreeSpaceManager(TVRDDiskPageManager& pageManager);

    int32_t AllocatePage();
    // count page numbers in one call (see the design note), in the order
    // in which single allocations would give them.
    std::vector<int32_t> AllocatePages(int32_t count);
    void FreePage(int32_t pageNo);
    // Frees the pages in their order as as many FreePage calls would (the
    // same bits, last used page and cuts), under one hold of the database
    // lock: the header is read once, and each map page it changes is
    // written once, at the end of the call. A failure writes what the
    // pages before the failing one changed, as FreePage calls would have
    // left it.
    void FreePages(std::span<const int32_t> pageNos);
    // Raises 30434 for a map page. Every page taken asks: the run of page
    // numbers between map pages that the last answer lay in is kept, and a
    // number in it is answered without the divisions.
    void CheckNotMapPage(int32_t pageNo) const {
        if (pageNo >= notMapFrom_ && pageNo < notMapTo_) return;
        CheckNotMapPageOutsideRun(pageNo);
    }
    bool IsPageUsed(int32_t pageNo);

    // Positions.
    int64_t PFSPageNo(int64_t k) const { return k * pfsSpan_; }
    int64_t EAMPageNo(int64_t k) const;
    bool IsMapPage(int64_t pageNo) const;
    int32_t LastPFSIndex() const;
    int32_t LastEAMIndex() const;
    int32_t GetGrowthStep() const;
    bool ExtentPFSRange(int64_t extent, int64_t& first, int64_t& last) const;

    int32_t PagesPerExtent() const { return pagesPerExtent_; }
    int32_t PFSSpan() const { return pfsSpan_; }
    int32_t EAMExtentSpan() const { return eamExtentSpan_; }
    int64_t EAMPageSpan() const { return eamPageSpan_; }
    int32_t LastUsedPage() const { return lastUsedPage_; }
    int32_t TotalPageCount() const { return totalPageCount_; }

    // Drops every kept map page: the file's maps were put back to older
    // content (a commit rolled back), whose versions kept pages may match.
    void ForgetKeptPages() {
        kept_.clear();
        counterSeen_ = false;
    }

    bool GetRepairMode() const { return repairMode_; }
    void SetRepairMode(bool value) { repairMode_ = value; }

private:
    void ReadMapPage(TVRDMapPage& page, int64_t pageNo, uint16_t expectedType, int32_t code);
    // The map page at pageNo, checked for its type: a kept page under the
    // database lock (see the design note), a fresh read outside it. The
    // reference lasts until the next call of MapPage outside the lock.
    TVRDMapPage& MapPage(int64_t pageNo, uint16_t expectedType, int32_t code);
    // Writes a modified page (at the end of the call while writes are
    // deferred); a failed write forgets the kept copy.
    void ReleaseMapPage(TVRDMapPage& page);
    // Writes every kept page changed while writes were deferred, in page
    // order.
    void WriteDeferredMapPages();
    // Writes a page made with NewMapPage and keeps it.
    void StoreNewMapPage(TVRDMapPage& page);
    // After the counts were read under the lock: drops kept pages that
    // may be stale and asks for the version check of the others.
    void RefreshKeptPages();
    void ForgetPagesFrom(int32_t pageNo);
    bool TrustKeptPages() const;
    // Clears the bit of the page an allocation marked but never handed out.
    void UndoMark(int32_t pageNo);
    void SetPageBit(int32_t pageNo, bool used);
    // The page's PFS bit, read whatever L says.
    bool PageBitSet(int32_t pageNo);
    void UpdateExtentState(int32_t pageNo);
    void MarkPage(int32_t pageNo, bool used);
    void LoadCounts();
    void SaveCounts();
    int32_t FindFreePage();
    int32_t FindFreePageViaEAM(int64_t eamPageNo);
    int32_t GrowFile();
    void ClearStaleBits(int32_t pfsIndex, int32_t firstNewPage);
    int32_t FindLastUsedPage();
    void ShrinkFile();
    // Runs body under the database lock; the counts are saved and the lock
    // released however body ends.
    template <typename Body>
    void UnderDatabaseLock(int32_t lockedCode, Body body);
    void CheckNotMapPageOutsideRun(int32_t pageNo) const;

    TVRDDiskPageManager& pageManager_;
    int32_t pagesPerExtent_;
    int32_t pfsSpan_;
    int32_t eamExtentSpan_;
    int64_t eamPageSpan_;
    int32_t lastUsedPage_;
    int32_t totalPageCount_;
    // A run of page numbers none of which is a map page (see
    // CheckNotMapPage); empty at first. The spans never change.
    mutable int64_t notMapFrom_ = 0;
    mutable int64_t notMapTo_ = 0;
    bool repairMode_ = false;

    struct KeptMapPage {
        TVRDMapPage Page;
        bool Checked = false;  // its version was checked in this hold
    };
    std::map<int32_t, KeptMapPage> kept_;
    TVRDMapPage unkept_;  // the read outside the lock
    int32_t seenChangeCounter_ = 0;
    bool counterSeen_ = false;
    int32_t lockedCalls_ = 0;  // calls running under the database lock
    int32_t markedPage_ = -1;  // the page the running allocation marked
    bool deferMapWrites_ = false;  // AllocatePages: changed map pages wait
};

}  // namespace vrd
