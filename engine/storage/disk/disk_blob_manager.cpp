/*
 * Moves BLOB values between record buffers, the in-memory cache and the pages of a disk table.
 * Reads fill a cache entry from pages on demand; edits only replace the entry and mark it pending,
 * and a flush later deletes the old stored value, writes the new one and updates the reference in
 * the buffer. Small values share pages whose free space pageIndex_ tracks, while a large value has
 * data pages of its own and a list of their numbers. A flush that fills a list of flushed blobs
 * keeps the entries cached until SettleFlushed either frees them or makes them pending again.
 */
#include "engine/storage/disk/disk_blob_manager.h"

#include <algorithm>
#include <memory>
#include <cstring>
#include <span>
#include <unordered_set>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/base/streams.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/meta/meta_stream.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/table_data.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/page_hold.h"
#include "engine/storage/file/disk_page_manager.h"

namespace vrd {

namespace {

constexpr int32_t kBlobPage = blob_page::kPageType;
constexpr int32_t kHandleOffset = TVRDBlobReference::kSize;
// The data pages of a large value read ahead at a time, and the shared
// pages read ahead of values read in storage order.
constexpr size_t kReadAheadPages = 32;
constexpr size_t kSharedReadAheadPages = 16;

[[noreturn]] void RaiseInvalid(int32_t pageNo) { throw EVRDException(kErrBlobDataInvalid, {pageNo}); }

int32_t GetNextPageLink(const TVRDPage* page) {
    return db_format::Get<int32_t>(page->GetBuffer(), db_format::page::kNextPage);
}

}  // namespace

// A large value as its first page and its page list describe it, checked.
struct TVRDDiskBlobManager::LargeValue {
    TVRDBlobEntryHeader Header;
    std::vector<int32_t> DataPages;  // the page list, first page first
    std::vector<int32_t> ListPages;  // the pages holding the list, in order
    // When set, the last data page and the first list page are the same page, which must be freed
    // only once.
    bool ListInLastDataPage = false;
};

TVRDDiskBlobManager::TVRDDiskBlobManager(TVRDDiskPageManager* pageManager, TVRDDiskRecordManager* recordManager,
                                         TVRDBaseFieldManager* fieldManager)
    : pageManager_(pageManager), recordManager_(recordManager), fieldManager_(fieldManager), pageIndex_(pageManager) {}

void TVRDDiskBlobManager::Close() {
    // An entry that is merely a copy of a stored value stops the close too, so the entries of
    // every record buffer have to be freed first.
    if (cache_.Count() > 0) throw EVRDException(20150, "Blob cache not released");
}

void TVRDDiskBlobManager::LoadMetadata(rtl::TStream& stream) {
    // The root page number is all that is kept in the metadata; this read and the write in
    // SaveMetadata must stay in step.
    pageIndex_.SetRootPageNo(meta::ReadI32(stream, kErrDiskTableStreamRead.Code));
}

void TVRDDiskBlobManager::SaveMetadata(rtl::TStream& stream) const {
    meta::WriteI32(stream, pageIndex_.GetRootPageNo(), kErrDiskTableStreamWrite.Code);
}

void TVRDDiskBlobManager::CreatePageIndex() { pageIndex_.CreateIndex(-2); }

// ---------------------------------------------------------------- record buffers

const TVRDFieldDef& TVRDDiskBlobManager::BlobField(int32_t fieldNo) const {
    const TVRDFieldDefs& defs = fieldManager_->GetFieldDefs();
    // This also rejects a field in range that is not a BLOB. Methods that call BlobField and drop
    // the result use it purely as their argument check.
    if (fieldNo < 0 || fieldNo >= defs.GetCount() || !IsBlobBaseType(defs.GetFieldDef(fieldNo)->BaseType))
        throw EVRDException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, defs.GetCount()});
    return *defs.GetFieldDef(fieldNo);
}

TVRDBlobReference TVRDDiskBlobManager::GetBlobReference(const uint8_t* buffer, int32_t fieldNo) const {
    return TVRDBlobReference::ReadFrom(buffer + BlobField(fieldNo).MemoryOffset);
}

void TVRDDiskBlobManager::SetBlobReference(uint8_t* buffer, int32_t fieldNo, const TVRDBlobReference& reference) const {
    reference.WriteTo(buffer + BlobField(fieldNo).MemoryOffset);
}

uint32_t TVRDDiskBlobManager::GetHandle(const uint8_t* buffer, int32_t fieldNo) const {
    uint32_t handle;
    // The handle follows the reference directly and need not lie on a 4-byte boundary, hence
    // memcpy and not a cast.
    std::memcpy(&handle, buffer + BlobField(fieldNo).MemoryOffset + kHandleOffset, 4);
    return handle;
}

void TVRDDiskBlobManager::SetHandle(uint8_t* buffer, int32_t fieldNo, uint32_t handle) const {
    std::memcpy(buffer + BlobField(fieldNo).MemoryOffset + kHandleOffset, &handle, 4);
}

TVRDBlobCacheEntry* TVRDDiskBlobManager::GetCacheEntry(const uint8_t* buffer, int32_t fieldNo) {
    const uint32_t handle = GetHandle(buffer, fieldNo);
    // A handle other than 0 can still find nothing, when this buffer is a copy that outlived the
    // entry. Callers treat that like a value not loaded yet.
    return handle == 0 ? nullptr : cache_.Find(handle);
}

bool TVRDDiskBlobManager::IsCacheEntryModified(const uint8_t* buffer, int32_t fieldNo) const {
    return cache_.IsPending(GetHandle(buffer, fieldNo));
}

TVRDBlobCacheEntry& TVRDDiskBlobManager::NewCacheEntry(uint8_t* buffer, int32_t fieldNo) {
    BlobField(fieldNo);
    const uint32_t handle = cache_.Add();
    // The handle in the buffer is overwritten without freeing what it named, so callers first free
    // the old entry or make sure there is none. Otherwise it would stay in the cache with no
    // buffer leading to it, and Close would raise.
    SetHandle(buffer, fieldNo, handle);
    return *cache_.Find(handle);
}

void TVRDDiskBlobManager::FreeCacheEntry(uint8_t* buffer, int32_t fieldNo, bool forced) {
    const uint32_t handle = GetHandle(buffer, fieldNo);
    if (handle == 0 || cache_.Find(handle) == nullptr) return;
    // A pending entry is the only place where the edited value exists, so it goes only when the
    // caller forces it, as the methods storing a newer value do.
    if (cache_.IsPending(handle) && !forced) return;
    cache_.Free(handle);
    SetHandle(buffer, fieldNo, 0);
}

void TVRDDiskBlobManager::LoadBlobToCache(int32_t sessionId, uint8_t* buffer, int32_t fieldNo) {
    // An entry already there wins over the pages, so a reader sees an edit that has not been
    // written yet.
    if (GetCacheEntry(buffer, fieldNo) != nullptr) return;
    const TVRDBlobReference reference = GetBlobReference(buffer, fieldNo);
    // No entry is made without a stored value. A field that is not null but has neither a
    // reference nor an entry therefore makes ReadBlobToStream and ReadBlobData raise.
    if (!reference.HasValue()) return;
    TVRDBlobCacheEntry& entry = NewCacheEntry(buffer, fieldNo);
    try {
        ReadBlob(sessionId, entry, reference);
    } catch (...) {
        // An entry that could not be filled would only keep the table from
        // closing.
        cache_.Free(GetHandle(buffer, fieldNo));
        SetHandle(buffer, fieldNo, 0);
        throw;
    }
}

bool TVRDDiskBlobManager::WriteModifiedBlob(int32_t sessionId, uint8_t* buffer, int32_t fieldNo) {
    const uint32_t handle = GetHandle(buffer, fieldNo);
    TVRDBlobCacheEntry* entry = handle == 0 ? nullptr : cache_.Find(handle);
    // False means there was nothing to write. After true the entry is still cached, now as a plain
    // copy, and the caller decides whether to free it.
    if (entry == nullptr || !cache_.IsPending(handle)) return false;
    TVRDBlobReference reference = GetBlobReference(buffer, fieldNo);
    if (reference.HasValue()) {
        DeleteBlob(sessionId, reference);
        // The old value is gone: the buffer must not name it any more, even
        // if the write below fails.
        SetBlobReference(buffer, fieldNo, reference);
    }
    reference = TVRDBlobReference{};
    // A value whose uncompressed size is 0 takes no page; the buffer then gets an empty reference.
    if (entry->Size > 0) WriteBlob(sessionId, *entry, reference);
    SetBlobReference(buffer, fieldNo, reference);
    // Reached only after the write succeeded. If it throws, the entry is still pending and the
    // next flush tries again, this time with no old value to delete.
    cache_.SetPending(handle, false);
    return true;
}

void TVRDDiskBlobManager::FlushBlob(int32_t sessionId, uint8_t* buffer, int32_t fieldNo) {
    // The entry is dropped once its value is on pages; the next read loads it again through the
    // new reference.
    if (WriteModifiedBlob(sessionId, buffer, fieldNo)) FreeCacheEntry(buffer, fieldNo, false);
}

void TVRDDiskBlobManager::FlushRecordBlobs(int32_t sessionId, uint8_t* buffer) {
    const TVRDFieldDefs& defs = fieldManager_->GetFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i)
        if (IsBlobBaseType(defs.GetFieldDef(i)->BaseType)) FlushBlob(sessionId, buffer, i);
}

void TVRDDiskBlobManager::FlushRecordBlobs(int32_t sessionId, uint8_t* buffer, std::vector<TVRDFlushedBlob>& flushed) {
    flushed.clear();
    const TVRDFieldDefs& defs = fieldManager_->GetFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        if (!IsBlobBaseType(defs.GetFieldDef(i)->BaseType)) continue;
        const uint32_t handle = GetHandle(buffer, i);
        if (handle == 0 || !cache_.IsPending(handle)) continue;
        // The reference has to be saved before WriteModifiedBlob replaces it. Since the field is
        // listed before the write, SettleFlushed also handles a field whose write threw.
        flushed.push_back({i, GetBlobReference(buffer, i)});
        WriteModifiedBlob(sessionId, buffer, i);
    }
}

void TVRDDiskBlobManager::SettleFlushed(uint8_t* buffer, const std::vector<TVRDFlushedBlob>& flushed,
                                        bool pagesDropped) {
    for (const TVRDFlushedBlob& field : flushed) {
        const uint32_t handle = GetHandle(buffer, field.FieldNo);
        if (handle == 0 || cache_.Find(handle) == nullptr) continue;
        if (pagesDropped) {
            // The pages written by the flush are gone, so the buffer names the old value again and
            // the entry, still cached with the edited bytes, waits for another flush.
            SetBlobReference(buffer, field.FieldNo, field.Before);
            cache_.SetPending(handle, true);
        } else if (!cache_.IsPending(handle)) {
            // A value whose write failed stays modified: its old value is
            // already gone, and the next try writes it.
            FreeCacheEntry(buffer, field.FieldNo, false);
        }
    }
}

bool TVRDDiskBlobManager::HasBlobColumns() const {
    for (const std::unique_ptr<TVRDMetaObjectDef>& item : fieldManager_->GetFieldDefs().Items()) {
        // The cast is not checked at run time and relies on this collection holding field
        // definitions only.
        const BaseType type = static_cast<const TVRDFieldDef&>(*item).BaseType;
        if (type == BaseType::Blob || type == BaseType::Memo || type == BaseType::WideMemo) return true;
    }
    return false;
}

bool TVRDDiskBlobManager::HasBlobsToFlush(const uint8_t* buffer) const {
    const TVRDFieldDefs& defs = fieldManager_->GetFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        if (!IsBlobBaseType(defs.GetFieldDef(i)->BaseType)) continue;
        const uint32_t handle = GetHandle(buffer, i);
        if (handle != 0 && cache_.IsPending(handle)) return true;
    }
    return false;
}

void TVRDDiskBlobManager::DeleteFieldBlob(int32_t sessionId, uint8_t* buffer, int32_t fieldNo) {
    BlobField(fieldNo);
    if (IsFieldNull(buffer, fieldNo)) return;
    TVRDBlobReference reference = GetBlobReference(buffer, fieldNo);
    if (reference.HasValue()) {
        DeleteBlob(sessionId, reference);
        // DeleteBlob has emptied the reference, and storing it back keeps the buffer from naming
        // pages that may already serve another value.
        SetBlobReference(buffer, fieldNo, reference);
    }
    const uint32_t handle = GetHandle(buffer, fieldNo);
    // The entry keeps its data but no flush will write it any more. It still has to be freed
    // before Close.
    if (handle != 0) cache_.SetPending(handle, false);
}

void TVRDDiskBlobManager::DeleteRecordBlobs(int32_t sessionId, uint8_t* buffer) {
    const TVRDFieldDefs& defs = fieldManager_->GetFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i)
        if (IsBlobBaseType(defs.GetFieldDef(i)->BaseType)) DeleteFieldBlob(sessionId, buffer, i);
}

void TVRDDiskBlobManager::EmptyBlobs(int32_t sessionId) {
    if (!fieldManager_->HasBlobFields()) return;
    // The buffer has to hold the longer of the stored and the in-memory record, because the BLOB
    // fields are reached through their memory offsets.
    const int32_t size = std::max(recordManager_->GetRecordSize(), fieldManager_->GetFieldDefs().GetMemoryRecordSize());
    std::vector<uint8_t> buffer(static_cast<size_t>(size), 0);
    TVRDNavigationRequest request;
    request.Kind = kNavNext;
    request.BeforeFirst = true;
    request.Buffer = buffer.data();
    for (;;) {
        recordManager_->GetRecord(sessionId, request);
        if (request.Result != kNavFound) break;
        // Only this local buffer loses its references. Nothing is written back to the records, so
        // they must not be read for BLOB values afterwards.
        DeleteRecordBlobs(sessionId, buffer.data());
    }
    // The index is emptied after the walk, because DeleteSmall still updates it for each small
    // value it deletes.
    pageIndex_.EmptyIndex(sessionId);
}

void TVRDDiskBlobManager::DropBlobs(int32_t sessionId) {
    if (!fieldManager_->HasBlobFields()) return;
    EmptyBlobs(sessionId);
    pageIndex_.DropIndex(sessionId);
}

void TVRDDiskBlobManager::ReadBlobToStream(int32_t sessionId, uint8_t* buffer, rtl::TStream& stream,
                                           TVRDBlobDescriptor& descriptor, int32_t fieldNo) {
    BlobField(fieldNo);
    if (IsFieldNull(buffer, fieldNo)) {
        // A null field gives a zeroed descriptor and leaves the stream untouched.
        descriptor.BlockCount = 0;
        descriptor.UncompressedSize = 0;
        return;
    }
    LoadBlobToCache(sessionId, buffer, fieldNo);
    const TVRDBlobCacheEntry* entry = GetCacheEntry(buffer, fieldNo);
    if (entry == nullptr) throw EVRDException(20162, "Cannot read BLOB field value");
    // The bytes go out as they are stored. The descriptor filled below gives the block count and
    // the uncompressed size that belong to them.
    if (entry->Data.Length() > 0)
        SaveDataToStream(entry->Data.Get(), entry->Data.Length(), stream, kErrDiskTableStreamWrite.Code);
    descriptor.BlockCount = entry->BlockCount;
    descriptor.UncompressedSize = entry->Size;
}

void TVRDDiskBlobManager::StoreBlobStream(uint8_t* buffer, int32_t fieldNo, TVRDLocalBLOBStream* blobStream) {
    if (blobStream == nullptr || !blobStream->Modified) return;
    BlobField(fieldNo);
    const TVRDBlobDescriptor& descriptor = blobStream->GetBlobStream()->Descriptor;
    rtl::TStream* underlying = blobStream->GetUnderlyingStream();
    const int64_t length = underlying->GetSize();
    // The new bytes are read in full before the old entry is touched, so a failed read leaves the
    // field with its former value.
    TVRDBlobBytes bytes(length);
    if (length > 0) {
        const int64_t position = underlying->GetPosition();
        underlying->Seek(0, rtl::soFromBeginning);
        LoadDataFromStream(bytes.Get(), length, *underlying, kErrDiskTableStreamRead.Code);
        // The caller's position in the stream is put back, as the read had to start from the
        // beginning.
        underlying->Seek(position, rtl::soFromBeginning);
    }
    // Forced, because the entry being replaced may itself be a pending edit. The stored reference
    // stays in the buffer on purpose: the next flush needs it to delete the old value.
    FreeCacheEntry(buffer, fieldNo, true);
    TVRDBlobCacheEntry& entry = NewCacheEntry(buffer, fieldNo);
    entry.BlockCount = static_cast<int32_t>(descriptor.BlockCount);
    entry.Size = descriptor.UncompressedSize;
    entry.Data = std::move(bytes);
    cache_.SetPending(GetHandle(buffer, fieldNo), true);
    SetFieldNull(buffer, fieldNo, blobStream->GetSize() == 0);
}

void TVRDDiskBlobManager::ReadBlobData(int32_t sessionId, uint8_t* buffer, const void*& data,
                                       TVRDBlobDataRecord& dataRecord, int32_t fieldNo) {
    BlobField(fieldNo);
    data = nullptr;
    dataRecord = TVRDBlobDataRecord{};
    if (IsFieldNull(buffer, fieldNo)) return;
    LoadBlobToCache(sessionId, buffer, fieldNo);
    const TVRDBlobCacheEntry* entry = GetCacheEntry(buffer, fieldNo);
    if (entry == nullptr) throw EVRDException(20291, "Cannot read BLOB field value");
    dataRecord.BlockCount = entry->BlockCount;
    dataRecord.Size = entry->Size;
    dataRecord.DataLength = entry->Data.Length();
    // The pointer leads into the cache entry, which keeps ownership. It is valid until that entry
    // is freed, flushed out or replaced, and is null for an empty value.
    data = entry->Data.Get();
}

void TVRDDiskBlobManager::WriteBlobData(uint8_t* buffer, const void* data, const TVRDBlobDataRecord& dataRecord,
                                        int32_t fieldNo) {
    BlobField(fieldNo);
    // A null pointer or a length of 0 or less counts as an empty value, which also makes the field
    // null below.
    const int64_t length = dataRecord.DataLength > 0 && data != nullptr ? dataRecord.DataLength : 0;
    TVRDBlobBytes bytes;
    // The bytes are copied before the old entry is freed, because data may be the pointer that
    // ReadBlobData returned for this very field.
    bytes.Assign(data, length);
    FreeCacheEntry(buffer, fieldNo, true);
    TVRDBlobCacheEntry& entry = NewCacheEntry(buffer, fieldNo);
    entry.BlockCount = dataRecord.BlockCount;
    entry.Size = dataRecord.Size;
    entry.Data = std::move(bytes);
    cache_.SetPending(GetHandle(buffer, fieldNo), true);
    SetFieldNull(buffer, fieldNo, length == 0);
}

// ---------------------------------------------------------------- stored values

bool TVRDDiskBlobManager::IsLargeBlob(int32_t sessionId, const TVRDBlobReference& reference) {
    try {
        TVRDPageHold page(pageManager_);
        page.Get(sessionId, reference.PageNo, kBlobPage);
        const uint8_t* data = page->GetPageData();
        const int64_t length = TVRDBlobEntryHeader::ReadFrom(data).DataLength;
        const int64_t count = TVRDBlobPageList::ReadFrom(data + blob_page::kDescriptorOffset).Count;
        const int64_t d = pageManager_->GetPageDataSize();
        // Reads the start of the page as if a large value began there and tests whether length and
        // page count fit together. With d = 4000 and count = 3, lengths from 4001 to 11999 pass.
        // The test is necessary but no proof, since bytes of a shared page can pass by chance;
        // ByKind therefore keeps the other kind as a second try.
        return (count - 2) * d < length && length < count * d;
    } catch (...) {
        // A page that cannot be read as a BLOB page is no error here; it just does not count as
        // large.
        return false;
    }
}

template <typename Small, typename Large>
void TVRDDiskBlobManager::ByKind(int32_t sessionId, const TVRDBlobReference& reference, Small&& small,
                                 Large&& large) {
    // The entry id settles the kind unless it is the ambiguous one. Then the page content picks
    // the likelier kind, and the other runs if the first raises an EVRDException; other exceptions
    // pass through. For the second try to start clean, ReadLarge fills the entry only at its end,
    // and DeleteLarge checks the whole list before it frees a page.
    if (reference.EntryId == blob_page::kLargeEntryId) {
        large();
    } else if (reference.EntryId != blob_page::kAmbiguousEntryId) {
        small();
    } else if (IsLargeBlob(sessionId, reference)) {
        try {
            large();
        } catch (const EVRDException&) {
            small();
        }
    } else {
        try {
            small();
        } catch (const EVRDException&) {
            large();
        }
    }
}

void TVRDDiskBlobManager::ReadBlob(int32_t sessionId, TVRDBlobCacheEntry& entry, const TVRDBlobReference& reference) {
    if (!reference.HasValue()) return;
    ByKind(
        sessionId, reference, [&] { ReadSmall(sessionId, entry, reference); },
        [&] { ReadLarge(sessionId, entry, reference.PageNo); });
}

void TVRDDiskBlobManager::DeleteBlob(int32_t sessionId, TVRDBlobReference& reference) {
    if (reference.HasValue()) {
        ByKind(
            sessionId, reference, [&] { DeleteSmall(sessionId, reference); },
            [&] { DeleteLarge(sessionId, reference.PageNo); });
    }
    // Reached only if the delete did not throw; after a failure the caller's reference still names
    // the value.
    reference = TVRDBlobReference{};
}

void TVRDDiskBlobManager::WriteBlob(int32_t sessionId, const TVRDBlobCacheEntry& entry,
                                    TVRDBlobReference& reference) {
    // The stored length decides here, not the uncompressed Size.
    if (blob_page::IsSmall(entry.Data.Length(), pageManager_->GetPageDataSize()))
        WriteSmall(sessionId, entry, reference);
    else
        WriteLarge(sessionId, entry, reference);
}

// ---------------------------------------------------------------- small values

std::vector<int32_t> TVRDDiskBlobManager::ValuePages(int32_t sessionId, const TVRDBlobReference& reference) {
    if (!reference.HasValue()) RaiseInvalid(reference.PageNo);
    if (IsLargeBlob(sessionId, reference)) {
        LargeValue value;
        ReadLargeValue(sessionId, reference.PageNo, value);
        std::vector<int32_t> pages = value.DataPages;
        // If the list starts in the last data page, that page comes twice: data pages 7 and 8 with
        // the list in 8 give 7, 8, 8.
        pages.insert(pages.end(), value.ListPages.begin(), value.ListPages.end());
        return pages;
    }
    TVRDPageHold page(pageManager_);
    page.Get(sessionId, reference.PageNo, kBlobPage);
    const TVRDSmallBlobPage view(page.Get());
    // The page alone is not enough: an entry that is no longer on it is an error here, whereas
    // ReadSmall takes it for an empty value.
    if (view.FindEntry(reference.EntryId) < 0) RaiseInvalid(reference.PageNo);
    return {reference.PageNo};
}

void TVRDDiskBlobManager::ReadSmall(int32_t sessionId, TVRDBlobCacheEntry& entry,
                                    const TVRDBlobReference& reference) {
    ReadSharedPagesAhead(sessionId, reference.PageNo);
    TVRDPageHold page(pageManager_);
    page.Get(sessionId, reference.PageNo, kBlobPage);
    const TVRDSmallBlobPage view(page.Get());
    const int32_t k = view.FindEntry(reference.EntryId);
    if (k < 0) return;  // the entry is gone: an empty value
    const TVRDBlobEntryHeader header = view.GetEntryHeader(k);
    TVRDBlobBytes bytes;
    // EntryBytes points into the page, so the bytes are copied out while the page is still held.
    bytes.Assign(view.EntryBytes(k), header.DataLength);
    entry.BlockCount = header.BlockCount;
    entry.Size = header.Size;
    entry.Data = std::move(bytes);
}

void TVRDDiskBlobManager::ReadSharedPagesAhead(int32_t sessionId, int32_t pageNo) {
    // Values read in storage order were mostly written in that order, onto
    // shared pages one after another: once the reads step onto the page
    // after the last one, the pages after it are read ahead in one go. Any
    // other order reads nothing ahead. Those pages may hold other tables'
    // values, so a multi-user engine checks each when it is first asked for.
    const bool next = pageNo == lastSharedPage_ + 1;
    lastSharedPage_ = pageNo;
    // If page 10 was read last and 11 is asked for now, pages 11 to 26 are read ahead and
    // readAheadTo_ becomes 27. Steps to 12 up to 26 fall inside that window and do nothing; the
    // step to 27 starts the next one. A second value on the same page is no step and changes
    // nothing.
    if (!next || (pageNo >= readAheadFrom_ && pageNo < readAheadTo_)) return;
    std::vector<int32_t> pages(kSharedReadAheadPages);
    for (size_t i = 0; i < pages.size(); ++i) pages[i] = pageNo + static_cast<int32_t>(i);
    pageManager_->ReadAhead(sessionId, pages, kBlobPage, false);
    readAheadFrom_ = pageNo;
    readAheadTo_ = pageNo + static_cast<int32_t>(pages.size());
}

void TVRDDiskBlobManager::WriteSmall(int32_t sessionId, const TVRDBlobCacheEntry& entry,
                                     TVRDBlobReference& reference) {
    const int64_t length = entry.Data.Length();
    // The entry header takes room on the page too, so the index is asked for, and later charged
    // with, header and data together.
    const auto needed = static_cast<int32_t>(length + blob_page::kEntryHeaderSize);
    const int32_t d = pageManager_->GetPageDataSize();
    TVRDPageHold page(pageManager_);
    int32_t pageNo;
    if (pageIndex_.FindPageWithFreeSpace(sessionId, needed, pageNo)) {
        page.Get(sessionId, pageNo, kBlobPage);
    } else {
        pageManager_->ReserveAhead();
        page.Add(sessionId, kBlobPage);
    }
    pageNo = page->GetPageNo();
    TVRDSmallBlobPage view(page.Get());
    const int32_t count = view.GetEntryCount();
    const int32_t offset = view.GetEntryOffset(count);
    // The page itself has the last word over the index, and it is checked before anything on it
    // changes. With d = 4000 and an offset of 3900, 100 bytes still fit exactly and 101 raise. The
    // sum is taken in 64 bits so that it cannot overflow.
    if (int64_t{offset} + needed > d) {
        const int32_t used = pageIndex_.GetUsedSpace(sessionId, pageNo);
        throw EVRDException(20290,
                            "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, "
                            "SizeInBlobPageIndex=%d",
                            {count, offset, needed, d, used});
    }
    const int16_t id = view.AddEntry(entry.BlockCount, entry.Size, entry.Data.Get(), length);
    page.Release();
    // Uses the number copied above, since the page is no longer held. For a page added in this
    // call, this is the first the index hears of it.
    pageIndex_.AddUsedSpace(sessionId, needed, pageNo);
    reference = TVRDBlobReference{pageNo, id};
}

void TVRDDiskBlobManager::DeleteSmall(int32_t sessionId, const TVRDBlobReference& reference) {
    TVRDPageHold page(pageManager_);
    page.Get(sessionId, reference.PageNo, kBlobPage);
    TVRDSmallBlobPage view(page.Get());
    const int32_t freed = view.DeleteEntry(reference.EntryId);
    // Asked while the page is held, as the view must not be used after Release.
    const bool empty = view.GetEntryCount() == 0;
    page.Release();
    if (empty) {
        pageManager_->RemovePage(sessionId, reference.PageNo);
        // Out of the index whatever it counted: a page on its way back to
        // the free space must never be offered for a new entry.
        pageIndex_.RemoveItem(sessionId, freed, 0, reference.PageNo);
    } else {
        // Other entries remain, so the page stays in the index and only its used space shrinks.
        pageIndex_.FreeUsedSpace(sessionId, freed, reference.PageNo);
    }
}

// ---------------------------------------------------------------- large values

void TVRDDiskBlobManager::ReadLargeValue(int32_t sessionId, int32_t firstPageNo, LargeValue& value) {
    const int64_t d = pageManager_->GetPageDataSize();
    const int32_t total = pageManager_->GetTotalPageCount();
    TVRDBlobPageList list;
    {
        TVRDPageHold first(pageManager_);
        first.Get(sessionId, firstPageNo, kBlobPage);
        // Header and list descriptor are copied out, so the hold on the first page ends before the
        // list is followed.
        value.Header = TVRDBlobEntryHeader::ReadFrom(first->GetPageData());
        list = TVRDBlobPageList::ReadFrom(first->GetPageData() + blob_page::kDescriptorOffset);
    }
    // The data length and the page count must agree, and the pages must
    // exist: nothing larger than the file is ever allocated.
    const int64_t length = value.Header.DataLength;
    const int64_t count = list.Count;
    if (length < 0 || count < 1 || count >= total || count != blob_page::LargePageCount(length, static_cast<int32_t>(d)))
        RaiseInvalid(firstPageNo);
    // Where the value ends within its last data page. If d were 1000 and kFirstDataOffset 40, a
    // length of 2500 would put 960 bytes on the first page and 1000 on the second, leaving an end
    // of 540 on the third. With a single page it is simply 40 plus the length.
    const int64_t lastEnd = count == 1 ? blob_page::kFirstDataOffset + length
                                       : length - (d - blob_page::kFirstDataOffset) - (count - 2) * d;
    // The descriptor keeps the offset in 16 signed bits, so one above 32767 reads as negative:
    // 40000 is stored as -25536. The cast brings 40000 back.
    int64_t offset = static_cast<uint16_t>(list.Offset);
    value.DataPages.clear();
    value.ListPages.clear();
    value.DataPages.reserve(static_cast<size_t>(count));
    std::unordered_set<int32_t> listPages;
    int32_t listPageNo = list.FirstPageNo;
    while (static_cast<int64_t>(value.DataPages.size()) < count) {
        // Each pass has to reach a list page not seen before, so links that form a circle raise
        // instead of looping for ever.
        if (listPageNo <= 0 || listPageNo >= total || offset >= d || !listPages.insert(listPageNo).second)
            RaiseInvalid(firstPageNo);
        value.ListPages.push_back(listPageNo);
        TVRDPageHold page(pageManager_);
        page.Get(sessionId, listPageNo, kBlobPage);
        // Must be the same sum as in WriteLarge. It can be 0 near the end of a page, and then this
        // page adds no numbers and only its link is followed.
        const int64_t room = (d - offset) / 4;
        const int64_t take = std::min(room, count - static_cast<int64_t>(value.DataPages.size()));
        const uint8_t* at = page->GetPageData() + offset;
        for (int64_t i = 0; i < take; ++i) value.DataPages.push_back(db_format::Get<int32_t>(at, 4 * i));
        // Only the first list page can start in the middle; those linked from it start at 0.
        listPageNo = GetNextPageLink(page.Get());
        offset = 0;
    }
    // The list names the first page first, each data page once, and no
    // page that holds the list, except the last data page when the list
    // starts right after the value's end there.
    std::unordered_set<int32_t> dataPages;
    for (int32_t p : value.DataPages)
        if (p <= 0 || p >= total || !dataPages.insert(p).second) RaiseInvalid(firstPageNo);
    // The list has to belong to the value asked for. DeleteLarge also relies on this when it skips
    // the check of the first data page.
    if (value.DataPages.front() != firstPageNo) RaiseInvalid(firstPageNo);
    value.ListInLastDataPage = value.ListPages.front() == value.DataPages.back();
    if (value.ListInLastDataPage ? static_cast<uint16_t>(list.Offset) != lastEnd : list.Offset != 0)
        RaiseInvalid(firstPageNo);
    for (size_t i = value.ListInLastDataPage ? 1 : 0; i < value.ListPages.size(); ++i)
        if (dataPages.count(value.ListPages[i]) != 0) RaiseInvalid(firstPageNo);
}

void TVRDDiskBlobManager::ReadLarge(int32_t sessionId, TVRDBlobCacheEntry& entry, int32_t firstPageNo) {
    LargeValue value;
    ReadLargeValue(sessionId, firstPageNo, value);
    const int64_t d = pageManager_->GetPageDataSize();
    const int64_t length = value.Header.DataLength;
    TVRDBlobBytes bytes(length);
    int64_t done = 0;
    const std::span<const int32_t> pages(value.DataPages);
    // The check against length ends the copy at the last byte. With 70 pages the read-ahead
    // windows start at 0, 32 and 64 and take 32, 32 and 6 pages.
    for (size_t i = 0; i < pages.size() && done < length; ++i) {
        // The pages of a value mostly lie side by side: a window of them is
        // read ahead in one go instead of a read per page.
        if (i % kReadAheadPages == 0)
            pageManager_->ReadAhead(sessionId, pages.subspan(i, std::min(kReadAheadPages, pages.size() - i)),
                                    kBlobPage, true);
        TVRDPageHold page(pageManager_);
        page.Get(sessionId, value.DataPages[i], kBlobPage);
        // On the first page the data starts behind the header and the list descriptor. If d were
        // 1000 and that offset 40, a length of 2500 would be copied as 960, 1000 and 540 bytes.
        const int64_t from = i == 0 ? blob_page::kFirstDataOffset : 0;
        const int64_t n = std::min(d - from, length - done);
        std::memcpy(bytes.Get() + done, page->GetPageData() + from, static_cast<size_t>(n));
        done += n;
    }
    // The entry is filled only after every page was read, so a failure on the way leaves it as it
    // was.
    entry.BlockCount = value.Header.BlockCount;
    entry.Size = value.Header.Size;
    entry.Data = std::move(bytes);
}

void TVRDDiskBlobManager::WriteLarge(int32_t sessionId, const TVRDBlobCacheEntry& entry,
                                     TVRDBlobReference& reference) {
    const int32_t d = pageManager_->GetPageDataSize();
    const int64_t length = entry.Data.Length();
    const uint8_t* data = entry.Data.Get();
    // Every page number the value takes, from the maps in one call.
    pageManager_->ReservePages(static_cast<int32_t>(blob_page::LargeValuePageCount(length, d)));

    TVRDPageHold first(pageManager_);
    first.Add(sessionId, kBlobPage);
    const int32_t firstPageNo = first->GetPageNo();
    TVRDBlobEntryHeader{blob_page::kLargeEntryId, entry.BlockCount, length, entry.Size}.WriteTo(
        first->GetPageData());
    // The first page takes what fits behind its header; for a short value that is everything, and
    // the loop below does not run.
    int64_t done = std::min<int64_t>(length, d - blob_page::kFirstDataOffset);
    std::memcpy(first->GetPageData() + blob_page::kFirstDataOffset, data, static_cast<size_t>(done));
    std::vector<int32_t> pages{firstPageNo};
    int64_t lastEnd = blob_page::kFirstDataOffset + done;

    // The last data page stays held: the list may start in it.
    TVRDPageHold tail(pageManager_);
    while (done < length) {
        tail.Add(sessionId, kBlobPage);
        const int64_t n = std::min<int64_t>(length - done, d);
        std::memcpy(tail->GetPageData(), data + done, static_cast<size_t>(n));
        pages.push_back(tail->GetPageNo());
        done += n;
        lastEnd = n;
    }

    // tail is empty when the whole value fitted on the first page, and the list then starts there.
    TVRDPage* listPage = tail ? tail.Get() : first.Get();
    TVRDPageHold fresh(pageManager_);
    int64_t offset = lastEnd;
    // The value ends exactly at the end of the page, so no byte is left for the list and it starts
    // at 0 in a page of its own. If d were 1000 and kFirstDataOffset 40, a length of 1960 would do
    // this.
    if (offset >= d) {
        fresh.Add(sessionId, kBlobPage);
        listPage = fresh.Get();
        offset = 0;
    }
    // Built now, while listPage is still the first page of the list; the loop below moves it on.
    const TVRDBlobPageList list{listPage->GetPageNo(), static_cast<int16_t>(offset), static_cast<int32_t>(pages.size())};
    size_t written = 0;
    for (;;) {
        // Whole 4-byte numbers only. With d = 1000 and an offset of 998 the room is 0: nothing is
        // written here and the list begins in the page linked next, which ReadLargeValue follows
        // in the same way.
        const int64_t room = (d - offset) / 4;
        for (int64_t i = 0; i < room && written < pages.size(); ++i, ++written)
            db_format::Put<int32_t>(listPage->GetPageData(), offset + 4 * i, pages[written]);
        listPage->SetModified(true);
        if (written == pages.size()) break;
        // More entries than the page holds: the list goes on in a new page,
        // linked from this one. The page before stays held until linked.
        TVRDPageHold next(pageManager_);
        next.Add(sessionId, kBlobPage);
        db_format::Put<int32_t>(listPage->GetBuffer(), db_format::page::kNextPage, next->GetPageNo());
        listPage = next.Get();
        // Moving the hold keeps the new page held beyond this pass, so listPage stays usable, and
        // lets go of the list page held in fresh before. A first list page that is also a data
        // page stays held by first or tail.
        fresh = std::move(next);
        offset = 0;
    }
    list.WriteTo(first->GetPageData() + blob_page::kDescriptorOffset);
    first->SetModified(true);
    // Set last, so a write that throws leaves the caller's reference as it was.
    reference = TVRDBlobReference{firstPageNo, blob_page::kLargeEntryId};
}

void TVRDDiskBlobManager::DeleteLarge(int32_t sessionId, int32_t firstPageNo) {
    LargeValue value;
    ReadLargeValue(sessionId, firstPageNo, value);
    // Every data page must be a BLOB page before any page is freed: a
    // damaged list stops here, with nothing freed.
    for (size_t i = 1; i < value.DataPages.size(); ++i) {
        // The loop starts at 1 because ReadLargeValue has already fetched the first page as a BLOB
        // page, and the list pages as well.
        TVRDPageHold page(pageManager_);
        page.Get(sessionId, value.DataPages[i], kBlobPage);
    }
    // All numbers are in memory by now, so freeing a data page that also holds the list loses
    // nothing the next loop needs. That loop skips the shared page, which would otherwise be
    // removed twice.
    for (int32_t p : value.DataPages) pageManager_->RemovePage(sessionId, p);
    for (size_t i = value.ListInLastDataPage ? 1 : 0; i < value.ListPages.size(); ++i)
        pageManager_->RemovePage(sessionId, value.ListPages[i]);
}

}  // namespace vrd
