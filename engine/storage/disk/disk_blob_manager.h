#pragma once
// TVRDDiskBlobManager: the BLOB values of one disk table. Values are kept in
// their compressed stream form everywhere (pages, cache, streams): the
// manager only moves bytes. Small values share BLOB pages found through the
// table's BLOB page index (page -> bytes its entries use); large values get
// pages of their own and a page list (blob_page.h draws both layouts).
//
// A value read or changed through a record buffer lives in the cache
// (disk_blob_cache.h) until the record is written (FlushBlob) or the
// buffer's values are freed. The table storage flushes every BLOB field
// before it stores a record, so a stored record holds the references of its
// values.
//
// Invariants:
//  1. Every shared page in use has one entry in the BLOB page index whose
//     value is the sum of 22 + data length over its entries; a page left
//     without entries leaves the index and goes back to the free space when
//     the session commits.
//  2. Every page of a large value (data pages and list pages) belongs to that
//     value alone and is freed with it.
//  3. New shared entries never get the id 255, so a reference to a shared
//     entry is never mistaken for a large value. References with 255 that a
//     file already holds are still resolved by looking at the page.
//  4. Nothing read from a page is used before it is checked against the page
//     and the file (20902 otherwise); a large value is checked whole before
//     any of its pages is read for data or freed.
//
// No lock of its own: the table storage calls it under the database lock;
// its pages are the session's until it commits. The check that no cache
// entry is left runs in Close, never in the destructor.

#include <cstdint>
#include <vector>

#include "engine/core/btree/btree_page_index.h"
#include "engine/storage/disk/blob_page.h"
#include "engine/storage/disk/disk_blob_cache.h"

namespace vrd {

namespace rtl {
class TStream;
}
class TVRDBaseFieldManager;
class TVRDDiskPageManager;
class TVRDDiskRecordManager;
class TVRDFieldDef;
class TVRDLocalBLOBStream;
struct TVRDBlobDataRecord;
struct TVRDBlobDescriptor;

// A BLOB field a record's flush wrote, and the reference it held before.
struct TVRDFlushedBlob {
    int32_t FieldNo = 0;
    TVRDBlobReference Before;
};

class TVRDDiskBlobManager {
public:
    // An empty cache and a BLOB page index without a root.
    TVRDDiskBlobManager(TVRDDiskPageManager* pageManager, TVRDDiskRecordManager* recordManager,
                        TVRDBaseFieldManager* fieldManager);
    TVRDDiskBlobManager(const TVRDDiskBlobManager&) = delete;
    TVRDDiskBlobManager& operator=(const TVRDDiskBlobManager&) = delete;

    // The close step: "Blob cache not released" (20150) while the cache
    // holds an entry.
    void Close();

    // The int32 root page of the BLOB page index in the table's metadata.
    void LoadMetadata(rtl::TStream& stream);
    void SaveMetadata(rtl::TStream& stream) const;
    // The index's root, in the table-creation session -2.
    void CreatePageIndex();

    // ---- BLOB fields of record buffers (bytes 0-5 the reference, 6-9 the
    // cache handle); a field number that names no BLOB field raises 10110.

    TVRDBlobReference GetBlobReference(const uint8_t* buffer, int32_t fieldNo) const;
    void SetBlobReference(uint8_t* buffer, int32_t fieldNo, const TVRDBlobReference& reference) const;
    // nullptr when the field's handle is 0 or no longer in the cache.
    TVRDBlobCacheEntry* GetCacheEntry(const uint8_t* buffer, int32_t fieldNo);
    bool IsCacheEntryModified(const uint8_t* buffer, int32_t fieldNo) const;
    // A new empty entry, not modified, its handle put into the field.
    TVRDBlobCacheEntry& NewCacheEntry(uint8_t* buffer, int32_t fieldNo);
    // Frees the field's entry and clears its handle, unless the entry is
    // modified and the free is not forced.
    void FreeCacheEntry(uint8_t* buffer, int32_t fieldNo, bool forced);
    // A new entry read from the field's stored value, when the field has no
    // entry and its reference names a value.
    void LoadBlobToCache(int32_t sessionId, uint8_t* buffer, int32_t fieldNo);

    // Writes the field's modified entry: the old stored value goes, the new
    // one (when its size is above 0) is written, the reference follows and
    // the entry is freed.
    void FlushBlob(int32_t sessionId, uint8_t* buffer, int32_t fieldNo);
    void FlushRecordBlobs(int32_t sessionId, uint8_t* buffer);
    // FlushRecordBlobs for a change that may still fail: the written fields
    // keep their cache entries (no longer modified) until SettleFlushed.
    // Given the fields written, flushed lists every field whose write
    // began, also when one fails.
    void FlushRecordBlobs(int32_t sessionId, uint8_t* buffer, std::vector<TVRDFlushedBlob>& flushed);
    // The change is done, or its pages stay for the transaction's end
    // (pagesDropped false): the entries go, as a plain flush frees them.
    // Its pages were dropped (pagesDropped true): each field names again
    // what it named before and its value is modified again, so that the
    // buffer posted again writes it anew.
    void SettleFlushed(uint8_t* buffer, const std::vector<TVRDFlushedBlob>& flushed, bool pagesDropped);
    // Whether FlushRecordBlobs would write a value of the buffer (a modified
    // entry of some BLOB field).
    bool HasBlobsToFlush(const uint8_t* buffer) const;
    // Whether the table has a BLOB, MEMO or WIDEMEMO field: without one no
    // record has a value to flush. One pass without a call per field, for
    // every insert of a row.
    bool HasBlobColumns() const;
    // Deletes the stored value of a non-null field (its reference becomes
    // (-1, -1)); its entry, if any, stops being modified.
    void DeleteFieldBlob(int32_t sessionId, uint8_t* buffer, int32_t fieldNo);
    void DeleteRecordBlobs(int32_t sessionId, uint8_t* buffer);
    // Every value of every record, then the index keeps only its root.
    void EmptyBlobs(int32_t sessionId);
    // EmptyBlobs, then the index goes too.
    void DropBlobs(int32_t sessionId);

    // The value's stored bytes appended to stream; the descriptor gets its
    // block count and uncompressed size (0 and nothing for a null field).
    // No value to read: "Cannot read BLOB field value" (20162).
    void ReadBlobToStream(int32_t sessionId, uint8_t* buffer, rtl::TStream& stream, TVRDBlobDescriptor& descriptor,
                          int32_t fieldNo);
    // A modified BLOB stream's value becomes the field's new modified entry;
    // the null bit follows its size.
    void StoreBlobStream(uint8_t* buffer, int32_t fieldNo, TVRDLocalBLOBStream* blobStream);
    // The value's data record and its bytes (the cache entry's own, valid
    // until the entry is freed); none to read: 20291.
    void ReadBlobData(int32_t sessionId, uint8_t* buffer, const void*& data, TVRDBlobDataRecord& dataRecord,
                      int32_t fieldNo);
    void WriteBlobData(uint8_t* buffer, const void* data, const TVRDBlobDataRecord& dataRecord, int32_t fieldNo);

    // ---- stored values

    // Fills the entry (not modified) from the value a reference names; a
    // shared page without the entry leaves it as it is.
    void ReadBlob(int32_t sessionId, TVRDBlobCacheEntry& entry, const TVRDBlobReference& reference);
    void WriteBlob(int32_t sessionId, const TVRDBlobCacheEntry& entry, TVRDBlobReference& reference);
    // Frees the value's space; the reference becomes (-1, -1).
    void DeleteBlob(int32_t sessionId, TVRDBlobReference& reference);
    // Whether the page a reference names reads as the first page of a large
    // value; any failure gives False.
    bool IsLargeBlob(int32_t sessionId, const TVRDBlobReference& reference);
    // The pages a stored value holds: its shared page, or a large value's
    // data and list pages, checked as a read checks them. A reference that
    // names no value raises 20902.
    std::vector<int32_t> ValuePages(int32_t sessionId, const TVRDBlobReference& reference);

    const TVRDDiskBlobCache& GetCache() const { return cache_; }
    TVRDBTreeBlobPageIndex& GetPageIndex() { return pageIndex_; }

private:
    struct LargeValue;

    const TVRDFieldDef& BlobField(int32_t fieldNo) const;
    uint32_t GetHandle(const uint8_t* buffer, int32_t fieldNo) const;
    void SetHandle(uint8_t* buffer, int32_t fieldNo, uint32_t handle) const;
    // Writes the field's modified entry (FlushBlob) and leaves the entry,
    // no longer modified, in the cache; False when there was none to write.
    bool WriteModifiedBlob(int32_t sessionId, uint8_t* buffer, int32_t fieldNo);
    // Runs the reading (or freeing) that the reference's id calls for; for
    // the id 255 the page decides, and the other kind is tried on failure.
    template <typename Small, typename Large>
    void ByKind(int32_t sessionId, const TVRDBlobReference& reference, Small&& small, Large&& large);
    void ReadLargeValue(int32_t sessionId, int32_t firstPageNo, LargeValue& value);
    void ReadSmall(int32_t sessionId, TVRDBlobCacheEntry& entry, const TVRDBlobReference& reference);
    void ReadLarge(int32_t sessionId, TVRDBlobCacheEntry& entry, int32_t firstPageNo);
    void WriteSmall(int32_t sessionId, const TVRDBlobCacheEntry& entry, TVRDBlobReference& reference);
    void WriteLarge(int32_t sessionId, const TVRDBlobCacheEntry& entry, TVRDBlobReference& reference);
    void DeleteSmall(int32_t sessionId, const TVRDBlobReference& reference);
    void DeleteLarge(int32_t sessionId, int32_t firstPageNo);
    // Reads the shared pages after pageNo ahead when values are being read
    // page after page.
    void ReadSharedPagesAhead(int32_t sessionId, int32_t pageNo);

    TVRDDiskPageManager* pageManager_;
    TVRDDiskRecordManager* recordManager_;
    TVRDBaseFieldManager* fieldManager_;
    TVRDDiskBlobCache cache_;
    TVRDBTreeBlobPageIndex pageIndex_;
    // The shared page read last, and the pages last read ahead [from, to).
    int32_t lastSharedPage_ = -2;
    int32_t readAheadFrom_ = 0;
    int32_t readAheadTo_ = 0;
};

}  // namespace vrd
