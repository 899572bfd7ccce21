/*
 * Lays out blob data on raw page bytes: page counts for large values, small packed records, and
 * shared pages that hold several entries. TVRDSmallBlobPage sees a data area as a count followed
 * by entries without gaps, each a header and its data. Its constructor checks the whole area and
 * records where every entry starts, and the other methods rely on those offsets. AddEntry and
 * DeleteEntry therefore update the bytes, count_ and offsets_ together; if the page is changed by
 * other means, a new object is needed.
 */
#include "engine/storage/disk/blob_page.h"

#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/pages/page.h"

namespace vrd {

namespace {

// Uses memcpy because packed fields can fall on unaligned addresses, such as an eight-byte value
// at offset 6. Values are in the machine's byte order.
template <typename T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// The first page loses kFirstDataOffset bytes to other uses, and adding pageDataSize - 1 rounds
// the rest up. A value of exactly first bytes takes 1 page, first + 1 takes 2, and first +
// pageDataSize still takes 2. An empty value takes one page.
int64_t blob_page::LargePageCount(int64_t dataLength, int32_t pageDataSize) {
    const int64_t first = pageDataSize - kFirstDataOffset;
    if (dataLength <= first) return 1;
    return 1 + (dataLength - first + pageDataSize - 1) / pageDataSize;
}

int64_t blob_page::LargeValuePageCount(int64_t dataLength, int32_t pageDataSize) {
    const int64_t d = pageDataSize;
    const int64_t count = LargePageCount(dataLength, pageDataSize);
    // The list starts right after the value's end, or on a page of its own
    // when the last data page is full; each further list page holds d / 4
    // entries.
    int64_t offset = count == 1 ? kFirstDataOffset + dataLength : dataLength - (d - kFirstDataOffset) - (count - 2) * d;
    int64_t pages = count;
    if (offset >= d) {
        ++pages;
        offset = 0;
    }
    // The list has one four-byte entry for each of the count data pages. With d = 4000, count = 11
    // and the value ending at offset 3990, the 10 bytes left hold 2 entries, 9 remain, and one
    // more page makes 12.
    for (int64_t left = count - (d - offset) / 4; left > 0; left -= d / 4) ++pages;
    return pages;
}

TVRDBlobReference TVRDBlobReference::ReadFrom(const uint8_t* p) {
    return TVRDBlobReference{Load<int32_t>(p), Load<int16_t>(p + 4)};
}

void TVRDBlobReference::WriteTo(uint8_t* p) const {
    Store(p, PageNo);
    Store(p + 4, EntryId);
}

TVRDBlobEntryHeader TVRDBlobEntryHeader::ReadFrom(const uint8_t* p) {
    return TVRDBlobEntryHeader{Load<int16_t>(p), Load<int32_t>(p + 2), Load<int64_t>(p + 6), Load<int64_t>(p + 14)};
}

// Store takes its width from each field's type, so widening a field would run into its neighbour;
// the record is 2 + 4 + 8 + 8 = 22 bytes. The page constructor and FindEntry read offsets 6 and 0
// directly and depend on this layout too.
void TVRDBlobEntryHeader::WriteTo(uint8_t* p) const {
    Store(p, EntryId);
    Store(p + 2, BlockCount);
    Store(p + 6, DataLength);
    Store(p + 14, Size);
}

TVRDBlobPageList TVRDBlobPageList::ReadFrom(const uint8_t* p) {
    return TVRDBlobPageList{Load<int32_t>(p), Load<int16_t>(p + 4), Load<int32_t>(p + 6)};
}

void TVRDBlobPageList::WriteTo(uint8_t* p) const {
    Store(p, FirstPageNo);
    Store(p + 4, Offset);
    Store(p + 6, Count);
}

// ---------------------------------------------------------------- shared pages

TVRDSmallBlobPage::TVRDSmallBlobPage(TVRDPage* page)
    : page_(page), dataSize_(page->GetPageDataSize()), count_(Load<uint16_t>(page->GetPageData())) {
    // Every entry is walked once here: a count or a length that leaves the
    // data area is damage, found before anything is read or allocated.
    const int64_t limit = dataSize_;
    // Even if every entry were empty, the headers alone must fit.
    if (int64_t{blob_page::kCountSize} + int64_t{count_} * blob_page::kEntryHeaderSize > limit)
        throw EVRDException(kErrBlobDataInvalid, {page->GetPageNo()});
    // The extra slot marks the end of the used space, so entry k spans offsets_[k] to offsets_[k +
    // 1], the last entry included.
    offsets_.resize(static_cast<size_t>(count_) + 1);
    int64_t offset = blob_page::kCountSize;
    const uint8_t* data = page->GetPageData();
    for (int32_t k = 0; k < count_; ++k) {
        offsets_[static_cast<size_t>(k)] = static_cast<int32_t>(offset);
        if (offset + blob_page::kEntryHeaderSize > limit) throw EVRDException(kErrBlobDataInvalid, {page->GetPageNo()});
        const int64_t length = Load<int64_t>(data + offset + 6);
        // Compared by subtraction, so a huge stored length cannot overflow a sum with offset.
        if (length < 0 || length > limit - offset - blob_page::kEntryHeaderSize)
            throw EVRDException(kErrBlobDataInvalid, {page->GetPageNo()});
        offset += blob_page::kEntryHeaderSize + length;
    }
    offsets_[static_cast<size_t>(count_)] = static_cast<int32_t>(offset);
}

uint8_t* TVRDSmallBlobPage::Data() const { return page_->GetPageData(); }

// k may equal count_, which gives the start of the free space; beyond that, at() throws
// std::out_of_range.
int32_t TVRDSmallBlobPage::GetEntryOffset(int32_t k) const { return offsets_.at(static_cast<size_t>(k)); }

TVRDBlobEntryHeader TVRDSmallBlobPage::GetEntryHeader(int32_t k) const {
    return TVRDBlobEntryHeader::ReadFrom(Data() + GetEntryOffset(k));
}

const uint8_t* TVRDSmallBlobPage::EntryBytes(int32_t k) const { return Data() + GetEntryData(k); }

int32_t TVRDSmallBlobPage::FindEntry(int16_t entryId) const {
    for (int32_t k = 0; k < count_; ++k)
        if (Load<int16_t>(Data() + offsets_[static_cast<size_t>(k)]) == entryId) return k;
    return -1;
}

int16_t TVRDSmallBlobPage::NewEntryId() const {
    // The count is a free id as long as nothing was deleted: after ids 0, 1 and 2 comes 3. Once id
    // 1 is deleted, the search starts at 2, finds it taken and also gives 3.
    auto id = static_cast<int16_t>(count_);
    for (int32_t tries = 0; tries < 65536; ++tries) {
        // 255 is never handed out: a reference with it could also name a
        // large value, and a wrong guess would read or free foreign pages.
        if (id != -1 && id != blob_page::kAmbiguousEntryId && FindEntry(id) < 0) return id;
        // Steps through the 16-bit range as unsigned, so 32767 is followed by -32768, and -2 skips
        // the excluded -1 and goes to 0.
        id = id == -2 ? int16_t{0} : static_cast<int16_t>(static_cast<uint16_t>(id) + 1u);
    }
    throw EVRDException(20172, "Invalid blob field ID");
}

// The caller must make sure that a header plus dataLength bytes fit behind the last entry. data is
// not read when dataLength is 0.
int16_t TVRDSmallBlobPage::AddEntry(int32_t blockCount, int64_t size, const uint8_t* data, int64_t dataLength) {
    const int16_t id = NewEntryId();
    const int32_t offset = offsets_[static_cast<size_t>(count_)];
    TVRDBlobEntryHeader{id, blockCount, dataLength, size}.WriteTo(Data() + offset);
    if (dataLength > 0)
        std::memcpy(Data() + offset + blob_page::kEntryHeaderSize, data, static_cast<size_t>(dataLength));
    ++count_;
    offsets_.push_back(static_cast<int32_t>(offset + blob_page::kEntryHeaderSize + dataLength));
    Store(Data(), static_cast<uint16_t>(count_));
    page_->SetModified(true);
    return id;
}

int32_t TVRDSmallBlobPage::DeleteEntry(int16_t entryId) {
    const int32_t k = FindEntry(entryId);
    if (k < 0) throw EVRDException(20171, "Cannot find blob field");
    const int32_t start = offsets_[static_cast<size_t>(k)];
    const int32_t next = offsets_[static_cast<size_t>(k) + 1];
    const int32_t freed = next - start;
    // The ranges may overlap, hence memmove. Clearing the last freed bytes afterwards leaves no
    // leftover copy of moved data at the end of the area.
    std::memmove(Data() + start, Data() + next, static_cast<size_t>(dataSize_ - next));
    std::memset(Data() + dataSize_ - freed, 0, static_cast<size_t>(freed));
    offsets_.erase(offsets_.begin() + k);
    // With offsets 2, 32, 62, 92, deleting entry 1 frees 30 bytes: the erase leaves 2, 62, 92 and
    // the loop makes that 2, 32, 62. Later entries keep their ids but move down one index, so an
    // index found earlier is no longer valid.
    for (size_t i = static_cast<size_t>(k); i < offsets_.size(); ++i) offsets_[i] -= freed;
    --count_;
    Store(Data(), static_cast<uint16_t>(count_));
    page_->SetModified(true);
    return freed;
}

}  // namespace vrd
