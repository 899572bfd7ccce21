#pragma once
// Internal files: the byte streams of a disk database that are not records,
// BLOBs or index pages, each kept as a chain of pages of one page type
// (layout in engine/storage/file/file_format.h).
//
//   TVRDInternalDBTransactedAccessFile  goes through the page cache and a
//     session's page lists like any table page: enciphered in an encrypted
//     database, maybe compressed, changed only when its session commits
//     (system directory, table list, a table's metadata and most-updated
//     files).
//   TVRDInternalDBDirectAccessFile      read and written in place in the
//     file, never cached, never enciphered, there for its lock bytes
//     (sessions file, table locks files).
//
// Positions, with D the page data size: content byte p lies in chain page
// floor((p + 10) / D) at data offset (p + 10) mod D, the 10 bytes being the
// internal file header at the head of the start page; n bytes of content
// take ceil((n + 10) / D) pages.
//
// A damaged file must give an engine error, never a hang, a crash or an
// unbounded allocation:
//  1. A chain is followed no further than its stored size needs, and never
//     through a page it has already met or a page past the end of the file
//     (TVRDChainWalk).
//  2. Content is read into buffers that grow page by page, so no size read
//     from a page takes memory before the chain has shown the bytes.
//  3. A broken chain reads as a short read (30388) in ReadFile and as
//     "Error getting %d-th table file page" (20300) wherever a page of the
//     chain must exist.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/base/arrays.h"
#include "engine/storage/file/disk_page_manager.h"

namespace vrd {

// Where content byte p of an internal file lies: chain page index and data
// offset in that page.
struct TVRDChainPosition {
    int32_t Index;
    int32_t Offset;
};
TVRDChainPosition GetPagePosition(int64_t position, int32_t dataSize);
// The pages n bytes of content take: ceil((n + 10) / D), at least 1.
int32_t GetPageCount(int64_t size, int32_t dataSize);

// A page taken from a page manager, given back on every exit. Release()
// gives it back at once and lets a failure of the release pass.
class TVRDHeldPage {
public:
    TVRDHeldPage(TVRDPageManager& pageManager, TVRDPage* page) : pageManager_(&pageManager), page_(page) {}
    ~TVRDHeldPage();
    TVRDHeldPage(TVRDHeldPage&& other) noexcept : pageManager_(other.pageManager_), page_(other.page_) {
        other.page_ = nullptr;
    }
    TVRDHeldPage& operator=(TVRDHeldPage&& other) noexcept;
    TVRDHeldPage(const TVRDHeldPage&) = delete;
    TVRDHeldPage& operator=(const TVRDHeldPage&) = delete;

    TVRDPage* operator->() const { return page_; }
    TVRDPage* Get() const { return page_; }
    uint8_t* Data() const { return page_->GetPageData(); }
    int32_t NextPage() const;
    void SetNextPage(int32_t pageNo);
    void Release();

private:
    TVRDPageManager* pageManager_;
    TVRDPage* page_;
};

// Follows the next-page links of one chain: a link is taken only when it
// names a page inside the file that this walk has not met yet.
class TVRDChainWalk {
public:
    TVRDChainWalk(TVRDDiskPageManager& pageManager, int32_t startPage);
    // Whether the link may be followed; a true answer records the page.
    bool Follow(int32_t nextPage);

private:
    TVRDDiskPageManager& pageManager_;
    int32_t startPage_;
    std::unordered_set<int32_t> met_;
    int64_t pagesInFile_ = -1;
};

// The last decompressed content of an internal file, kept with the stored
// bytes it came from. Generation changes whenever other bytes replace them
// (numbers are drawn from one counter for every memo and never drawn twice,
// 0 for a memo that holds nothing yet): whoever took the content at one
// generation knows, while the memo shows it, that every read since found
// the same bytes.
struct TVRDDecompressedMemo {
    uint8_t Algorithm = 0;
    int32_t UncompressedSize = -1;
    uint64_t Generation = 0;
    std::vector<uint8_t> Stored;
    std::vector<uint8_t> Content;
};

class TVRDInternalDBTransactedAccessFile {
public:
    TVRDInternalDBTransactedAccessFile(TVRDDiskPageManager& pageManager, uint16_t pageType);

    // Sets the start page unless it is -1.
    void Open(int32_t startPage);
    bool IsOpen() const { return startPage_ != -1; }
    int32_t GetStartPageNo() const { return startPage_; }
    uint16_t GetPageType() const { return pageType_; }

    // A new start page owned by the session: header 10, sizes 0, no
    // compression. An open file raises 30383.
    void CreateFile(int32_t sessionId);
    // Opens startPage (unless -1) and removes every page of the chain in
    // the session; the file is closed afterwards.
    void DeleteFile(int32_t sessionId, int32_t startPage);
    // The page number of chain index n (20300 when the chain is shorter).
    int32_t GetChainPageNo(int32_t sessionId, int32_t n);

    // Grows or cuts the chain to what storedSize needs and records the
    // sizes and the algorithm in the start page. Pages cut off stay
    // allocated and unreachable until a repair.
    void SetSize(int32_t sessionId, int32_t storedSize, int32_t uncompressedSize, uint8_t algorithm);
    // The start page's sizes and algorithm; loaded tells whether this fetch
    // read the page from the file rather than from the cache.
    void GetSize(int32_t sessionId, int32_t& storedSize, bool validate, bool& loaded, uint8_t& algorithm,
                 int32_t& uncompressedSize);
    int32_t GetUncompressedSize(int32_t sessionId);
    // The page numbers the stored size takes, start page first (20300 when
    // the chain is shorter).
    std::vector<int32_t> ChainPages(int32_t sessionId);

    // Reads the first count bytes of the (uncompressed) content.
    void ReadFile(int32_t sessionId, void* buffer, bool validate, int32_t count);
    // The whole uncompressed content; nothing is allocated for a size the
    // chain does not hold. With a memo, ReadContentInto's: bytes equal to
    // the ones the memo holds give its content without decompressing (the
    // bytes are still read, validated as asked).
    std::vector<uint8_t> ReadContent(int32_t sessionId, bool validate, TVRDDecompressedMemo* memo = nullptr);
    // The whole content read into the memo, stored as it is or compressed:
    // bytes equal to the memo's leave it as it is, other bytes replace its
    // content and draw a new generation.
    void ReadContentInto(int32_t sessionId, bool validate, TVRDDecompressedMemo& memo);
    // Replaces the content with size bytes, compressed with algorithm (0:
    // stored as they are) at mode.
    void WriteFile(int32_t sessionId, const void* buffer, int32_t size, uint8_t algorithm, int mode);
    // The version of the start page as the session's cache holds it (read
    // from the file when it holds none).
    int32_t StartPageVersion(int32_t sessionId);
    // Table repair: reinitialises the start page, damaged or not, as an
    // empty file. The page is not marked modified (the caller's WriteFile
    // does that); the former chain pages stay allocated.
    void Reset(int32_t sessionId);

private:
    void CheckOpen(const char* operation) const;
    TVRDHeldPage Fetch(int32_t sessionId, int32_t pageNo, bool validate);
    // Reads up to want bytes of stored content along the chain, handing
    // each piece to sink; the bytes read (fewer when the chain ends early).
    template <typename Sink>
    int64_t ReadChain(int32_t sessionId, bool validate, int64_t want, Sink sink);
    // Decompresses stored bytes; fewer than atLeast bytes out raises 20189.
    std::vector<uint8_t> Decompress(uint8_t algorithm, const std::vector<uint8_t>& stored, int32_t uncompressedSize,
                                    int32_t atLeast);

    TVRDDiskPageManager& pageManager_;
    int32_t startPage_ = -1;
    uint16_t pageType_;
};

class TVRDInternalDBDirectAccessFile {
public:
    TVRDInternalDBDirectAccessFile(TVRDDiskPageManager& pageManager, uint16_t pageType);

    // A chain of pages for size bytes added in session -2, never
    // enciphered; they reach the file when session -2 commits. An open
    // file raises 20157.
    void CreateFile(int32_t size);
    // Reads the chain's page numbers straight from the file. A file of one
    // page counts its whole data area (D - 10 bytes) as its size.
    void OpenFile(int32_t startPage);
    // Opens startPage (unless -1), removes every page of the chain in
    // session -2, and closes the file.
    void DeleteFile(int32_t startPage);
    bool IsOpen() const { return startPage_ != -1; }
    int32_t GetStartPageNo() const { return startPage_; }

    // The size as loaded (CreateFile or OpenFile).
    int32_t GetSize() const;
    // The chain's page numbers as loaded, start page first.
    std::vector<int32_t> ChainPages() const;
    // The size stored in the start page, read from the file.
    int32_t ReadStoredSize();

    void DirectReadBuffer(void* buffer, int32_t count, int32_t position);
    void DirectWriteBuffer(const void* buffer, int32_t count, int32_t position);

    // Byte-range locks, none of which waits. The file lock is the first
    // byte of the start page.
    bool LockFile();
    bool UnlockFile();
    // Whether any handle holds the file lock (this one's own included).
    bool IsFileLocked();
    bool LockByte(int32_t position);
    bool UnlockByte(int32_t position);
    bool IsByteLocked(int32_t position);
    bool IsRegionLocked(int32_t position, int32_t count);

    // Page number and offset in that page (page header included) of a
    // content position.
    void SeekPosition(int32_t position, int32_t& pageNo, int32_t& offset) const;
    // Where in the database file count content bytes from position lie,
    // when they lie on one page; -1, without raising, when they cross a page
    // boundary or cannot be placed (no open file, a run outside the
    // content): the calls that locate each byte then give their errors.
    int64_t FileOffsetOfRun(int32_t position, int32_t count) const;

private:
    struct PageHeader {
        uint16_t PageType = 0;
        int32_t NextPage = -1;
    };
    void CheckOpen(const char* operation) const;
    // The 40 header bytes straight from the file; byte 0 is skipped when
    // it may be another process's lock byte. A wrong type raises 20155.
    PageHeader ReadPageHeader(int32_t pageNo, bool skipFirstByte);
    // Chain index and offset in page of a content position (20159 past the
    // size or the chain).
    void Locate(int32_t position, int32_t& index, int32_t& offset) const;

    TVRDDiskPageManager& pageManager_;
    int32_t startPage_ = -1;
    uint16_t pageType_;
    int32_t size_ = 0;
    TVRDIntegerArray pageNumbers_{0, 100, 10};
};

}  // namespace vrd
