#pragma once
// Pages: the unit in which every storage engine keeps its data.
//
// TVRDPage is one page as the page manager hands it out: a buffer holding the
// page header (when the engine has one) and the page data, with the
// bookkeeping the page manager needs to keep sessions apart. TVRDPageController
// is the thin view through which typed page formats (the B-tree page) reach
// one page. TVRDPageList is the list of pages that the page manager uses for
// its shared cache and for each session's changed pages.
//
// Page header, as a fresh page gets it from InitHeader (only engines whose
// header size is above 0 have one; this layer reads only version and type):
//
//   offset  size  value
//   0       4     signature "VRDP"
//   4       4     int32 version (write counter), 0
//   8       2     int16 page type, 0
//   10      4     int32 next page of an internal file, -1
//   14      4     int32 checksum of the plain data, 0
//   18      4     four zero bytes
//   22      4     int32 -1
//   26      4     int32 -1
//   30      2     int16 0
//
// The remaining bytes up to the header size are the disk format's.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrd {

class TVRDPageManager;
class TVRDPageList;

namespace page_header {
constexpr int32_t kSignatureOffset = 0;
constexpr int32_t kVersionOffset = 4;
constexpr int32_t kTypeOffset = 8;
constexpr int32_t kNextPageOffset = 10;
constexpr int32_t kChecksumOffset = 14;
constexpr int32_t kFreshHeaderSize = 32;
// The version a disk engine reads for a page it cannot check (failed read, or
// the page was freed by another process).
constexpr int32_t kUnknownVersion = 2147483647;
// Page type that matches any type in GetPage.
constexpr int32_t kAnyPageType = 255;
}  // namespace page_header

class TVRDPage {
public:
    explicit TVRDPage(TVRDPageManager* manager);
    ~TVRDPage();
    TVRDPage(const TVRDPage&) = delete;
    TVRDPage& operator=(const TVRDPage&) = delete;

    TVRDPageManager* GetPageManager() const { return manager_; }
    int32_t GetPageNo() const { return pageNo_; }
    void SetPageNo(int32_t pageNo) { pageNo_ = pageNo; }

    uint8_t* GetBuffer() const { return buffer_; }
    // Bytes the buffer holds: the page size, or more while a B-tree page
    // holds one entry beyond its data area between an insert and its split.
    int32_t GetBufferSize() const { return bufferSize_; }
    int32_t GetHeaderSize() const { return headerSize_; }
    int32_t GetPageSize() const { return pageSize_; }
    uint8_t* GetPageData() const { return buffer_ + headerSize_; }
    int32_t GetPageDataSize() const { return pageSize_ - headerSize_; }

    // Page stores that keep the page bytes themselves point the page at their
    // own buffer (owns false) instead of copying.
    void SetBuffer(uint8_t* buffer, int32_t size, bool ownsBuffer);
    bool OwnsBuffer() const { return ownsBuffer_; }

    void InitHeader();
    // A buffer of the page size with a fresh header. A buffer that a read
    // fills whole at once need not be zero-filled first (zeroFill false);
    // its bytes are undefined until then.
    // A buffer the page manager kept from a page it let go serves when
    // there is one.
    void AllocBuffer(bool zeroFill = true);
    void FreeBuffer();
    // Hands an owned buffer of exactly the page size to the caller (the
    // page is left without one); nullptr, and the page unchanged, otherwise.
    uint8_t* TakeBuffer();
    void SetBufferSize(int32_t newSize);

    // Header fields (only meaningful when the header size is above 0).
    int32_t GetVersion() const;
    void SetVersion(int32_t version);
    int32_t GetPageType() const;
    void SetPageType(int32_t pageType);

    bool IsModified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }
    int32_t GetUseCount() const { return useCount_; }
    int32_t GetSessionId() const { return sessionId_; }
    bool IsLoaded() const { return loaded_; }
    void SetLoaded(bool loaded) { loaded_ = loaded; }
    bool IsEnciphered() const { return enciphered_; }
    void SetEnciphered(bool enciphered) { enciphered_ = enciphered; }
    // A copy that another session's commit has replaced while this one was in
    // use: it belongs to no list any more and is dropped on its last release.
    bool IsStale() const { return stale_; }
    TVRDPageList* GetList() const { return list_; }

    bool GetSessionVersion(int32_t sessionId, int32_t& version) const;
    void SetSessionVersion(int32_t sessionId, int32_t version);
    // The sessions the page keeps a version for.
    int32_t GetSessionVersionCount() const { return static_cast<int32_t>(sessionVersions_.size()); }

    // Multi-user disk pages only: checks the version stored for this page and
    // reads the page again when another process wrote it. False when the
    // file holds no such page any more (another process freed it, or the
    // file ends before it): the bytes kept are then nobody's, and the
    // caller must not use them.
    bool Refresh();

private:
    friend class TVRDPageManager;
    friend class TVRDPageList;

    struct SessionVersion {
        int32_t sessionId;
        int32_t version;
    };

    TVRDPageManager* manager_;
    // The manager's sizes, fixed before it hands out pages.
    int32_t headerSize_;
    int32_t pageSize_;
    int32_t pageNo_ = -1;
    uint8_t* buffer_ = nullptr;
    int32_t bufferSize_ = 0;
    bool ownsBuffer_ = true;
    bool modified_ = false;
    int32_t useCount_ = 0;
    TVRDPageList* list_ = nullptr;
    // The neighbours in the order of use of the page's list (see
    // TVRDPageList), while inUseOrder_ is set.
    TVRDPage* older_ = nullptr;
    TVRDPage* newer_ = nullptr;
    bool inUseOrder_ = false;
    // Listed as read ahead (see TVRDPageList::Add): 0 no, else 1 until its
    // first release, 2 after it.
    uint8_t readAhead_ = 0;
    int32_t sessionId_ = -1;
    bool loaded_ = false;
    bool enciphered_ = true;
    bool stale_ = false;
    // One entry per session that validated the page, in no order: a page is
    // seen by a few sessions, whose ids (connection slots) run into the
    // thousands, so a table indexed by id would be mostly empty.
    std::vector<SessionVersion> sessionVersions_;
};

// The view through which a page format reaches one page.
class TVRDPageController {
public:
    explicit TVRDPageController(TVRDPage* page) : page_(page) {}
    // Views may give their page back on the way out (see TVRDBTreePage).
    virtual ~TVRDPageController() noexcept(false) = default;

    TVRDPage* GetPage() const { return page_; }
    void SetPageNo(int32_t pageNo) { page_->SetPageNo(pageNo); }
    int32_t GetPageNo() const { return page_->GetPageNo(); }
    int32_t GetPageSize() const { return page_->GetPageSize(); }
    void SetModified() { page_->SetModified(true); }
    uint8_t* GetPageData() const { return page_->GetPageData(); }
    int32_t GetPageDataSize() const { return page_->GetPageDataSize(); }
    void SetBufferSize(int32_t newSize) { page_->SetBufferSize(newSize); }

protected:
    TVRDPage* page_;
};

// The pages of one list (the shared cache, or one session's changed pages)
// found by page number, and the unused ones among them in the order in which
// they were last released, so the least recently used one can go first.
//
// Every operation takes constant time whatever the number of pages: the
// numbers are kept in a hash table (open addressing, linear probing, at most
// half full, entries shifted back on removal so no tombstones build up), and
// the order of use is a doubly linked chain through the pages themselves.
// Only SortedPages, which a commit uses to write in page-number order, looks
// at every page.
//
// Invariants: no two pages of one number; a page is in the order of use only
// while it is in the list (Remove takes it out of both); the pages listed as
// read ahead are counted, and a page is marked read ahead only while it is
// listed so.
class TVRDPageList {
public:
    TVRDPageList() = default;
    TVRDPageList(const TVRDPageList&) = delete;
    TVRDPageList& operator=(const TVRDPageList&) = delete;

    int32_t Count() const { return count_; }
    TVRDPage* Find(int32_t pageNo) const;
    // A number already listed raises kErrPageListedTwice. readAhead: the
    // page came by a read-ahead (a sequential read), counted apart while
    // listed.
    void Add(TVRDPage* page, bool readAhead = false);
    int32_t ReadAheadCount() const { return readAheadCount_; }
    // "TSortedPageList.Delete - no elements in array!" (20165) on an empty
    // list, "TSortedPageList.Delete - element not found, ..." (20166) when
    // this page is not the one listed under its number.
    void Remove(TVRDPage* page);
    // Forgets every page (the page objects are the caller's).
    void Clear();
    // The pages in ascending page-number order.
    void SortedPages(std::vector<TVRDPage*>& out) const;
    // Calls visit(page) for every page, in no particular order.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        for (TVRDPage* page : slots_) {
            if (page != nullptr) visit(page);
        }
    }

    // The order of use: MarkUsed makes a listed page the most recently used
    // one ("Page not found" (20167) when it is not listed); MarkInUse takes
    // it out of the order while a session holds it. Oldest gives the least
    // recently used page still in the order, nullptr when none.
    void MarkUsed(TVRDPage* page) { PlaceInOrder(page, true); }
    void MarkInUse(TVRDPage* page);
    // Makes a listed page the least recently used one (the next to go).
    void MarkOldest(TVRDPage* page) { PlaceInOrder(page, false); }
    TVRDPage* Oldest() const { return oldest_; }

private:
    static constexpr int32_t kMinSlots = 16;
    // A table this large is given back when its list empties; a smaller
    // one shrinks to kMinSlots then and keeps its memory.
    static constexpr int32_t kKeptSlots = 1024;

    size_t SlotOf(int32_t pageNo) const;
    void Rehash(size_t slotCount);
    void Unlink(TVRDPage* page);
    // Puts a listed page at the newest or the oldest end of the order.
    void PlaceInOrder(TVRDPage* page, bool newest);

    std::vector<TVRDPage*> slots_;  // empty, or a power of two entries
    int32_t count_ = 0;
    int32_t readAheadCount_ = 0;
    int shift_ = 0;  // 32 - log2(slot count)
    TVRDPage* oldest_ = nullptr;
    TVRDPage* newest_ = nullptr;
};

}  // namespace vrd
