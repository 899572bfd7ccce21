#pragma once
// BLOB pages: where a disk table keeps the values of its BLOB, MEMO and
// WIDEMEMO fields, as the bytes of their compressed stream form (nothing
// here compresses or decompresses). D is the page data size.
//
// BLOB reference (the 6 stored bytes of a BLOB field): int32 page number,
// int16 entry id. Page 0 or -1: no value. Entry id -1: a large value whose
// first page is the page number; any other id: an entry of a shared page.
//
// Entry header (22 bytes, packed):
//
//   offset  size  field
//   0       2     int16 entry id (unique within a shared page; -1 in the
//                 header of a large value)
//   2       4     int32 block count of the compressed stream
//   6       8     int64 data length: stored bytes of the value
//   14      8     int64 size: the value's uncompressed size
//
// Shared page (data area): uint16 entry count n at 0, then the n entries
// back to back, each its header and its data length of bytes. A value is
// small (shares a page) when data length + 24 < D.
//
// Large value, first page (data area):
//
//   offset  size     field
//   0       22       entry header
//   22      4        int32 first page of the page list
//   26      2        int16 offset of the list in that page's data area
//   28      4        int32 c: entries of the list = number of data pages
//   32      D - 32   the first bytes of the value
//
// Further data pages hold D bytes each from offset 0, the last up to the
// end of the value; c is exactly the number of pages the data length needs.
// The page list (int32 page numbers, first page first) starts right after
// the value in the last data page when that page has room, else at 0 of a
// new page; each list page holds (D - start) div 4 entries, and a further
// list page is linked through the page header's next-page field.
//
// Reading checks every count, length and link against the page and the file
// before it allocates or follows anything: damage gives "Invalid blob data"
// (20902), never a crash, a loop or an unbounded allocation.

#include <cstdint>
#include <vector>

namespace vrd {

class TVRDPage;

namespace blob_page {
constexpr int32_t kPageType = 11;
constexpr int32_t kEntryHeaderSize = 22;
constexpr int32_t kCountSize = 2;
constexpr int32_t kDescriptorOffset = 22;
constexpr int32_t kDescriptorSize = 10;
constexpr int32_t kFirstDataOffset = kDescriptorOffset + kDescriptorSize;  // 32
constexpr int16_t kLargeEntryId = -1;
// An id a shared page could once hand out, so a reference with it may name
// either kind of value.
constexpr int16_t kAmbiguousEntryId = 255;

// Whether a value of this many stored bytes goes into a shared page.
inline bool IsSmall(int64_t dataLength, int32_t pageDataSize) { return dataLength + 24 < pageDataSize; }
// The data pages a large value of this many bytes needs.
int64_t LargePageCount(int64_t dataLength, int32_t pageDataSize);
// Every page a large value of this many bytes takes: its data pages and
// the pages its list adds (none when the list fits after the data).
int64_t LargeValuePageCount(int64_t dataLength, int32_t pageDataSize);
}  // namespace blob_page

struct TVRDBlobReference {
    static constexpr int32_t kSize = 6;

    int32_t PageNo = -1;
    int16_t EntryId = -1;

    bool HasValue() const { return PageNo != 0 && PageNo != -1; }
    static TVRDBlobReference ReadFrom(const uint8_t* p);
    void WriteTo(uint8_t* p) const;
    friend bool operator==(const TVRDBlobReference&, const TVRDBlobReference&) = default;
};

struct TVRDBlobEntryHeader {
    int16_t EntryId = 0;
    int32_t BlockCount = 0;
    int64_t DataLength = 0;
    int64_t Size = 0;

    static TVRDBlobEntryHeader ReadFrom(const uint8_t* p);
    void WriteTo(uint8_t* p) const;
};

// The page-list descriptor of a large value.
struct TVRDBlobPageList {
    int32_t FirstPageNo = -1;
    int16_t Offset = 0;
    int32_t Count = 0;

    static TVRDBlobPageList ReadFrom(const uint8_t* p);
    void WriteTo(uint8_t* p) const;
};

// The view through which one shared BLOB page is read and changed; it does
// not own the page. Creating it checks that the entry count and every entry
// fit the data area (20902 otherwise), so no later step reads past it.
class TVRDSmallBlobPage {
public:
    explicit TVRDSmallBlobPage(TVRDPage* page);

    int32_t GetEntryCount() const { return count_; }
    // Start of entry k in the data area; entry count gives the end of the
    // last entry.
    int32_t GetEntryOffset(int32_t k) const;
    int32_t GetEntryData(int32_t k) const { return GetEntryOffset(k) + blob_page::kEntryHeaderSize; }
    TVRDBlobEntryHeader GetEntryHeader(int32_t k) const;
    // The entry with an id, -1 when none.
    int32_t FindEntry(int16_t entryId) const;
    // The first id from the entry count upwards (wrapping from 32,767 to
    // -32,768 and from -2 to 0) that no entry has, never 255; none left
    // raises "Invalid blob field ID" (20172).
    int16_t NewEntryId() const;
    // Appends an entry; the caller has checked that it fits.
    int16_t AddEntry(int32_t blockCount, int64_t size, const uint8_t* data, int64_t dataLength);
    // "Cannot find blob field" (20171) when no entry has the id; gives the
    // bytes freed (22 + data length).
    int32_t DeleteEntry(int16_t entryId);
    // The data of entry k.
    const uint8_t* EntryBytes(int32_t k) const;

private:
    uint8_t* Data() const;

    TVRDPage* page_;
    int32_t dataSize_;
    int32_t count_;
    // offsets_[k] is the start of entry k, offsets_[count_] the end of the last.
    std::vector<int32_t> offsets_;
};

}  // namespace vrd
