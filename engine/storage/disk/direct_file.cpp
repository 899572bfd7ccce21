// TVRDInternalDBDirectAccessFile: an internal file read and written in place,
// there for its lock bytes.
//
// Byte-range locks on Linux are advisory: a locked byte can still be read.
// The start page's byte 0 (the file lock) is still skipped where another
// process may hold it, as the format expects of every reader, but nothing
// here relies on a read of a locked byte failing.

#include <algorithm>
#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/storage/disk/internal_file.h"

namespace vrd {
namespace {

using db_format::Get;
using db_format::Put;

// Offsets handed to the page manager count from the start of the page, header included, while
// chain positions count data bytes only, so kHeader is added wherever one becomes the other.
constexpr int32_t kHeader = db_format::kPageHeaderSize;

// The number in the message is the count of links tried, so 0 means that the start page itself
// gave a negative stored size.
[[noreturn]] void RaiseChainBroken(int32_t linksFollowed) {
    throw EVRDException(20300, "Error getting %d-th table file page. Probably database is corrupted and needs repair.",
                        {linksFollowed});
}

}  // namespace

TVRDInternalDBDirectAccessFile::TVRDInternalDBDirectAccessFile(TVRDDiskPageManager& pageManager, uint16_t pageType)
    : pageManager_(pageManager), pageType_(pageType) {}

void TVRDInternalDBDirectAccessFile::CheckOpen(const char* operation) const {
    if (!IsOpen())
        throw EVRDException(20156, "Cannot perform this operation (%s) on closed internal file", {operation});
}

// Builds the chain page by page under the fixed session number -2, which DeleteFile also uses to
// remove pages. The start page always exists, even for size 0, because the loop below adds only
// the second and later pages. The new file is left open.
void TVRDInternalDBDirectAccessFile::CreateFile(int32_t size) {
    if (IsOpen())
        throw EVRDException(20157, "Cannot create Internal file. File already exists. StartPageNo=%d", {startPage_});
    const int32_t dataSize = pageManager_.GetPageDataSize();
    if (dataSize <= db_format::kInternalFileHeaderSize || size < 0)
        throw EVRDException(20237, "Invalid database format");
    constexpr int32_t kSession = -2;
    pageNumbers_.SetSize(0);
    TVRDHeldPage previous(pageManager_, pageManager_.AddPage(kSession, pageType_));
    uint8_t* data = previous.Data();
    // The internal file header opens the data area of the start page: its own length in byte 0,
    // then the file size as an int32 at offset 1, where ReadStoredSize looks for it.
    data[0] = db_format::kInternalFileHeaderSize;
    Put<int32_t>(data, 1, size);
    previous->SetModified(true);
    // Pages of a direct file stay plain, because later reads and writes touch a few bytes in place
    // and do not pass through the cipher for whole pages.
    previous->SetEnciphered(false);
    pageNumbers_.Append(previous->GetPageNo());
    const int32_t pages = GetPageCount(size, dataSize);
    for (int32_t i = 1; i < pages; ++i) {
        TVRDHeldPage added(pageManager_, pageManager_.AddPage(kSession, pageType_));
        added->SetEnciphered(false);
        // The previous page is held until its successor has a number, since only then can the link
        // be stored in it. It is released right after, so no more than two pages are held at once.
        previous.SetNextPage(added->GetPageNo());
        previous->SetModified(true);
        previous.Release();
        pageNumbers_.Append(added->GetPageNo());
        previous = std::move(added);
    }
    previous.Release();
    // Set only once the whole chain stands, so a failure while adding pages does not record a
    // start page.
    startPage_ = pageNumbers_[0];
    size_ = size;
}

// With skipFirstByte the read starts at byte 1 of the page and the skipped byte stays zero in the
// buffer, so the file lock byte is not touched. The type check stops a wrong link from being taken
// for a page of this file.
TVRDInternalDBDirectAccessFile::PageHeader TVRDInternalDBDirectAccessFile::ReadPageHeader(int32_t pageNo,
                                                                                         bool skipFirstByte) {
    uint8_t bytes[kHeader] = {};
    const int32_t from = skipFirstByte ? 1 : 0;
    pageManager_.ReadFromPage(bytes + from, pageNo, kHeader - from, from);
    PageHeader header;
    header.PageType = Get<uint16_t>(bytes, db_format::page::kType);
    header.NextPage = Get<int32_t>(bytes, db_format::page::kNextPage);
    if (header.PageType != pageType_)
        throw EVRDException(20155, "Invalid PageType found: %d but expecting: %d", {header.PageType, pageType_});
    return header;
}

// Reads the size from disk through startPage_, so OpenFile has to set that field before it calls
// this.
int32_t TVRDInternalDBDirectAccessFile::ReadStoredSize() {
    CheckOpen("GetSize");
    uint8_t bytes[db_format::kInternalFileHeaderSize] = {};
    pageManager_.ReadFromPage(bytes, startPage_, sizeof bytes, kHeader);
    return Get<int32_t>(bytes, 1);
}

// Gives the size in memory, which for an opened one-page file is the room in its data area and not
// the stored number.
int32_t TVRDInternalDBDirectAccessFile::GetSize() const {
    CheckOpen("GetSize");
    return size_;
}

std::vector<int32_t> TVRDInternalDBDirectAccessFile::ChainPages() const {
    CheckOpen("ChainPages");
    std::vector<int32_t> pages;
    for (int32_t i = 0; i < pageNumbers_.Count(); ++i) pages.push_back(pageNumbers_[i]);
    return pages;
}

// Loads the page list that later calls use to turn positions into pages. The stored size decides
// how many pages are expected, and each one must have the right type. Any failure leaves the
// object closed with an empty list.
void TVRDInternalDBDirectAccessFile::OpenFile(int32_t startPage) {
    startPage_ = startPage;
    pageNumbers_.SetSize(0);
    try {
        const int32_t dataSize = pageManager_.GetPageDataSize();
        if (dataSize <= db_format::kInternalFileHeaderSize) throw EVRDException(20237, "Invalid database format");
        const int32_t stored = ReadStoredSize();
        if (stored < 0) RaiseChainBroken(0);
        const int32_t pages = GetPageCount(stored, dataSize);
        TVRDChainWalk walk(pageManager_, startPage);
        int32_t pageNo = startPage;
        for (int32_t i = 0; i < pages; ++i) {
            const PageHeader header = ReadPageHeader(pageNo, true);
            pageNumbers_.Append(pageNo);
            // With a data area of 4000 bytes and a stored size of 10, size_ becomes 4000 less the
            // internal file header, not 10.
            if (i == 0 && header.NextPage == -1) {
                // A one-page file offers its whole data area to positions.
                size_ = dataSize - db_format::kInternalFileHeaderSize;
                return;
            }
            // The link of the last expected page is not followed, so the list ends where the
            // stored size ends.
            if (i + 1 == pages) break;
            // If the size calls for three pages and the second has no next page, i is 1 here and
            // the error names link 2.
            if (header.NextPage == -1 || !walk.Follow(header.NextPage)) RaiseChainBroken(i + 1);
            pageNo = header.NextPage;
        }
        size_ = stored;
    } catch (...) {
        // Undoes the early assignment of startPage_, so that a failed open is not taken for an
        // open file.
        startPage_ = -1;
        pageNumbers_.SetSize(0);
        size_ = 0;
        throw;
    }
}

// Passing -1 deletes the file that is already open, and does nothing when none is. Any other
// number is opened first, which checks the chain before a page is removed. The walk then follows
// the stored links to their end instead of the loaded list.
void TVRDInternalDBDirectAccessFile::DeleteFile(int32_t startPage) {
    if (startPage != -1) OpenFile(startPage);
    if (!IsOpen()) return;
    TVRDChainWalk walk(pageManager_, startPage_);
    int32_t pageNo = startPage_;
    for (int32_t links = 0;; ++links) {
        // The header has to be read before the page is removed, because it holds the only link
        // used to reach the next page.
        const PageHeader header = ReadPageHeader(pageNo, false);
        pageManager_.RemovePage(-2, pageNo);
        if (header.NextPage == -1) break;
        if (!walk.Follow(header.NextPage)) RaiseChainBroken(links + 1);
        pageNo = header.NextPage;
    }
    startPage_ = -1;
    pageNumbers_.SetSize(0);
    size_ = 0;
}

// Turns a position into an index in the page list and an offset from the start of that page. A
// position equal to size_ is accepted as long as it still falls on a page of the chain.
void TVRDInternalDBDirectAccessFile::Locate(int32_t position, int32_t& index, int32_t& offset) const {
    const TVRDChainPosition at = GetPagePosition(position, pageManager_.GetPageDataSize());
    // A position at the very end of a full last page lies on no page.
    if (position < 0 || position > size_ || at.Index >= pageNumbers_.Count())
        throw EVRDException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                            {size_, position});
    index = at.Index;
    offset = at.Offset + kHeader;
}

void TVRDInternalDBDirectAccessFile::SeekPosition(int32_t position, int32_t& pageNo, int32_t& offset) const {
    int32_t index;
    Locate(position, index, offset);
    pageNo = pageNumbers_[index];
}

// Gives the absolute file offset of a run that lies within one page, else -1. A run across two
// pages has no single offset, since neighbours in the chain need not be neighbours in the file.
// The sum is taken in 64 bits so that a position near the int32 limit cannot wrap past the size
// check.
int64_t TVRDInternalDBDirectAccessFile::FileOffsetOfRun(int32_t position, int32_t count) const {
    // Never raises: a run it cannot place is left to the calls that locate
    // each byte, with their errors.
    if (!IsOpen() || position < 0 || count < 1 || int64_t(position) + count > size_) return -1;
    const int32_t dataSize = pageManager_.GetPageDataSize();
    const TVRDChainPosition first = GetPagePosition(position, dataSize);
    const TVRDChainPosition last = GetPagePosition(int64_t(position) + count - 1, dataSize);
    if (first.Index != last.Index || first.Index >= pageNumbers_.Count() || pageNumbers_[first.Index] < 0) return -1;
    return pageManager_.GetPageOffset(pageNumbers_[first.Index]) + first.Offset + kHeader;
}

// Only the start position is checked against the size. A read that runs beyond the last page stops
// there without an error and leaves the rest of the buffer as it was.
void TVRDInternalDBDirectAccessFile::DirectReadBuffer(void* buffer, int32_t count, int32_t position) {
    CheckOpen("DirectReadBuffer");
    if (count <= 0) return;
    int32_t index, offset;
    Locate(position, index, offset);
    auto* out = static_cast<uint8_t*>(buffer);
    const int32_t pageSize = pageManager_.GetPageSize();
    int32_t done = 0;
    // The chain was checked when it was loaded; its page numbers lead.
    for (; done < count && index < pageNumbers_.Count(); ++index, offset = kHeader) {
        const int32_t pageNo = pageNumbers_[index];
        // Called for its type check alone; the header it returns is not needed.
        ReadPageHeader(pageNo, false);
        // With 4096-byte pages, a read of 200 bytes at offset 4000 takes 96 bytes here and the
        // other 104 from the next page, starting just after its header.
        const int32_t n = std::min(pageSize - offset, count - done);
        pageManager_.ReadFromPage(out + done, pageNo, n, offset);
        done += n;
    }
}

void TVRDInternalDBDirectAccessFile::DirectWriteBuffer(const void* buffer, int32_t count, int32_t position) {
    CheckOpen("DirectWriteBuffer");
    // The whole range is checked before the first byte is written, so a write that is too long
    // changes nothing, and writing never makes the file grow.
    if (int64_t(position) + count > size_)
        throw EVRDException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                            {size_, position, count});
    if (count <= 0) return;
    int32_t index, offset;
    Locate(position, index, offset);
    const auto* in = static_cast<const uint8_t*>(buffer);
    const int32_t pageSize = pageManager_.GetPageSize();
    int32_t done = 0;
    for (; done < count; ++index, offset = kHeader) {
        if (index >= pageNumbers_.Count())
            throw EVRDException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                                {size_, position, count});
        const int32_t pageNo = pageNumbers_[index];
        ReadPageHeader(pageNo, false);
        const int32_t n = std::min(pageSize - offset, count - done);
        pageManager_.WriteToPage(in + done, pageNo, n, offset);
        done += n;
    }
}

// --- Locks -----------------------------------------------------------------------------

bool TVRDInternalDBDirectAccessFile::LockFile() {
    CheckOpen("LockFile");
    // Byte 0 belongs to the page header, and Locate gives offsets from kHeader upwards, so the
    // file lock cannot collide with a lock taken by LockByte.
    return pageManager_.LockPageByte(startPage_, 0);
}

bool TVRDInternalDBDirectAccessFile::UnlockFile() {
    CheckOpen("UnlockFile");
    return pageManager_.UnlockPageByte(startPage_, 0);
}

bool TVRDInternalDBDirectAccessFile::IsFileLocked() {
    CheckOpen("IsFileLocked");
    return pageManager_.IsPageByteLocked(startPage_, 0);
}

// The position is a data position like that of a read or write, and one outside the file raises an
// error instead of returning false. UnlockByte and IsByteLocked map it the same way, so the same
// position names the same byte.
bool TVRDInternalDBDirectAccessFile::LockByte(int32_t position) {
    CheckOpen("LockByte");
    int32_t pageNo, offset;
    SeekPosition(position, pageNo, offset);
    return pageManager_.LockPageByte(pageNo, offset);
}

bool TVRDInternalDBDirectAccessFile::UnlockByte(int32_t position) {
    CheckOpen("UnlockByte");
    int32_t pageNo, offset;
    SeekPosition(position, pageNo, offset);
    return pageManager_.UnlockPageByte(pageNo, offset);
}

bool TVRDInternalDBDirectAccessFile::IsByteLocked(int32_t position) {
    CheckOpen("IsByteLocked");
    int32_t pageNo, offset;
    SeekPosition(position, pageNo, offset);
    return pageManager_.IsPageByteLocked(pageNo, offset);
}

// Both ends of the region must lie in the file, else Locate raises. An empty region counts as
// unlocked.
bool TVRDInternalDBDirectAccessFile::IsRegionLocked(int32_t position, int32_t count) {
    CheckOpen("IsRegionLocked");
    if (count <= 0) return false;
    int32_t first, firstOffset, last, lastOffset;
    Locate(position, first, firstOffset);
    Locate(position + count - 1, last, lastOffset);
    if (first == last) return pageManager_.IsPageRegionLocked(pageNumbers_[first], firstOffset, count);
    const int32_t pageSize = pageManager_.GetPageSize();
    for (int32_t index = first; index <= last; ++index) {
        // Each page is asked only for its own share, leaving out the headers between. With
        // 4096-byte pages, 10 bytes from offset 4090 become 6 bytes on the first page and 4 bytes
        // from kHeader on the second.
        const int32_t from = index == first ? firstOffset : kHeader;
        const int32_t to = index == last ? lastOffset + 1 : pageSize;
        if (pageManager_.IsPageRegionLocked(pageNumbers_[index], from, to - from)) return true;
    }
    return false;
}

}  // namespace vrd
