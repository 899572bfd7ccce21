#pragma once
// Pages: the unit in which every storage engine keeps its data.
//
// TVRDPage is one page as the page manager hands it out: a buffer holding the
// page header (when the engine has one) and the page data, with the
// bookkeeping the page manager needs to keep sessions apart. TVRDPageController
// is the thin view through which typed page formats (the B-tree page) reach
// one page. TVRDSortedPageList is the ordered list of pages that the page
// manager uses for its shared cache and for each session's changed pages.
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

#include <cstdint>
#include <vector>

namespace vrd {

class TVRDPageManager;
class TVRDSortedPageList;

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
    void AllocBuffer();
    void FreeBuffer();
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
    TVRDSortedPageList* GetList() const { return list_; }

    bool GetSessionVersion(int32_t sessionId, int32_t& version) const;
    void SetSessionVersion(int32_t sessionId, int32_t version);

    // Multi-user disk pages only: checks the version stored for this page and
    // reads the page again when another process wrote it.
    void Refresh();

private:
    friend class TVRDPageManager;

    struct SessionVersion {
        int32_t version = 0;
        bool present = false;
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
    TVRDSortedPageList* list_ = nullptr;
    int32_t sessionId_ = -1;
    bool loaded_ = false;
    bool enciphered_ = true;
    bool stale_ = false;
    std::vector<SessionVersion> sessionVersions_;  // indexed by session id + 2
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

// Pages ordered by page number, each with a use stamp that tells the least
// recently used clean page when the cache must shrink.
class TVRDSortedPageList {
public:
    TVRDSortedPageList() = default;
    TVRDSortedPageList(const TVRDSortedPageList&) = delete;
    TVRDSortedPageList& operator=(const TVRDSortedPageList&) = delete;

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    TVRDPage* Item(int32_t index) const { return entries_[index].page; }

    void Add(TVRDPage* page);
    int32_t SearchPosition(int32_t pageNo) const;
    int32_t IndexOf(int32_t pageNo) const;
    TVRDPage* Find(int32_t pageNo) const;
    void Delete(int32_t pageNo);
    void DeleteAt(int32_t index);
    void MarkUsed(TVRDPage* page);
    TVRDPage* FindOldest();
    TVRDPage* FindNextOldest();
    void SetCount(int32_t n);
    void Clear() { count_ = 0; }

private:
    struct Entry {
        TVRDPage* page = nullptr;
        int64_t stamp = 0;
    };

    static constexpr int32_t kInitialStep = 1000;
    static constexpr int32_t kStepLimit = 10000;

    std::vector<int32_t> pageNos_;  // both arrays hold capacity_ items
    int32_t count_ = 0;
    int32_t growStep_ = kInitialStep;
    int32_t shrinkStep_ = kInitialStep;
    int32_t capacity_ = 0;
    int64_t useCounter_ = 0;
    int64_t lastStamp_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace vrd
