#pragma once
// TVRDDiskRecordManager: the record manager of a disk table. Records sit in
// the slots of the table's record pages (record_page.h); the table's record
// page index (a B+tree of page number -> records in the page) finds a page
// with a free slot without reading record pages, and numbers records in
// storage order by adding up page counts.
//
// Invariants (between calls, for committed state):
//  1. Every record page of the table that holds at least one record has one
//     entry in the record page index, whose value is the page's number of
//     occupied slots; a page emptied by a delete leaves the index and is
//     handed back to the free space when the session commits.
//  2. The record count is the sum of the index's values.
//  3. The change counter rises with every insert, update, delete and empty
//     and never goes back: it stamps bitmaps and cached pages, and a stamp
//     that came round again would make stale ones pass as current.
//  4. A record's number in storage order is page x R + slot (64-bit): the
//     numbers of a table whose pages lie high run into the billions, so
//     anything indexed by them must be sparse.
//
// Navigation reads pages of any type and checks them (IsValidRecordPage):
// a page freed, unreadable or taken by another table since the caller's
// record id was handed out gives a result code, never an error.
//
// The manager takes no lock: the table storage calls it under the database
// lock, and pages are the session's until it commits.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/btree/btree_page_index.h"
#include "engine/core/pages/record_manager.h"

namespace vrd {

class TVRDRecordConversion;
struct TVRDKeptCopyMark;

namespace rtl {
class TStream;
}
class TVRDBaseFieldManager;
class TVRDDiskPageManager;
class TVRDDiskTableLink;
class TVRDPage;
class TVRDSmallRecordPage;

class TVRDDiskRecordManager : public TVRDBaseRecordManager {
public:
    // A new record page index over the page manager (no root yet).
    TVRDDiskRecordManager(TVRDDiskPageManager* pageManager, TVRDDiskTableLink* table,
                          TVRDBaseFieldManager* fieldManager);
    ~TVRDDiskRecordManager() override;
    TVRDDiskRecordManager(const TVRDDiskRecordManager&) = delete;
    TVRDDiskRecordManager& operator=(const TVRDDiskRecordManager&) = delete;

    // ---- slots 0 to 6

    // Every record page goes back to the free space (at commit), the index
    // keeps only its root, the record count becomes 0 and the change counter
    // rises.
    void EmptyTable(int32_t sessionId) override;
    // A failure throws the storage's own error; the record count and change
    // counter are then as they were. The session's page changes are the
    // caller's to drop.
    bool InsertRecord(int32_t sessionId, const uint8_t* recordBuffer, TVRDRecordId& recordId) override;
    bool UpdateRecord(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId) override;
    bool DeleteRecord(int32_t sessionId, const TVRDRecordId& recordId) override;
    // Takes back the record InsertRecord just stored, whose keys an index
    // refused: its slot is freed as a delete frees it, and the change counter
    // is counterBefore again (the record count is as before the insert).
    // Nothing else may have changed the table in between. A slot that holds
    // no record: 20146.
    void WithdrawInsert(int32_t sessionId, const TVRDRecordId& recordId, int32_t counterBefore);
    void GetRecord(int32_t sessionId, TVRDNavigationRequest& request) override;
    // The records of one page are read while the page is held once, each
    // converted straight from its slot, instead of fetching the page again
    // for every record: the walk's own steps are GetRecord's.
    void VisitRecords(int32_t sessionId, TVRDNavigationRequest& request, TVRDRecordVisitor visit) override;
    int32_t CompareRecordIds(const TVRDRecordId& a, const TVRDRecordId& b) override;
    void WalkLeaves(int32_t sessionId, const TVRDRecordId& left, const TVRDRecordId& next) override;
    // The record count div 2, for any record.
    int64_t GetApproximateRecNo(int32_t sessionId, const TVRDRecordId& recordId) override;

    // ---- table life

    // The record buffer size and the stored record size S; R follows. A
    // record too large for a page raises 20174. The counters restart at 0.
    void SetRecordSizes(int32_t recordBufferSize, int32_t storedRecordSize);
    // The manager's part of the table's most-updated data: int32 change
    // counter, int32 record count (its low 32 bits). Loading sets the high
    // bits of the count to 0; a buffer too short raises 20164. Each moves
    // offset past 8 bytes.
    void LoadCounters(const uint8_t* buffer, int32_t bufferSize, int32_t& offset);
    void SaveCounters(uint8_t* buffer, int32_t& offset) const;
    // The manager's part of the table's metadata: the int32 root page
    // number of the record page index.
    void LoadMetadata(rtl::TStream& stream);
    void SaveMetadata(rtl::TStream& stream) const;
    // The index's root, in the table-creation session -2.
    void CreatePageIndex();
    // EmptyTable, then the index goes too.
    void DropStorage(int32_t sessionId);

    // ---- storage order

    // The record of 1-based number n in storage order (20113 beyond the last).
    void SetRecNoInStorageOrder(int32_t sessionId, TVRDRecordId& recordId, int64_t recNo);
    // Its inverse, 1-based.
    int64_t GetRecNoInStorageOrder(int32_t sessionId, const TVRDRecordId& recordId);
    // Record number page x R + slot, and back.
    int64_t RecordIdToNo(const TVRDRecordId& recordId) const;
    void RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) const;

    // ---- repair

    // A new index (the old tree's pages are left alone) and record count from
    // a scan of every page of the file that is used, of type 10 and owned by
    // the table. The change counter is not touched.
    void RebuildPageIndex(int32_t sessionId);
    // 20292 when the index's counts do not add up to the record count.
    void CheckRecordCount(int32_t sessionId);

    // Whether a page read for navigation may be trusted as one of the
    // table's record pages.
    bool IsValidRecordPage(const TVRDPage* page) const;

    int32_t GetRecordsPerPage() const { return recordsPerPage_; }
    int32_t GetStoredRecordSize() const { return storedRecordSize_; }
    TVRDBTreeRecordPageIndex& GetPageIndex() { return pageIndex_; }
    TVRDDiskPageManager* GetPageManager() const { return pageManager_; }

private:
    bool InsertStep(int32_t sessionId, const uint8_t* recordBuffer, TVRDRecordId& recordId);
    // A page read for navigation; nullptr when it cannot be read or fails
    // IsValidRecordPage.
    TVRDPage* GetNavigationPage(int32_t sessionId, int32_t pageNo);
    void Deliver(TVRDNavigationRequest& request, const TVRDSmallRecordPage& view, const TVRDRecordId& id,
                 int32_t readCode);
    // GetRecord without the count of records read.
    void Navigate(int32_t sessionId, TVRDNavigationRequest& request);
    void NavigateFromEdge(int32_t sessionId, TVRDNavigationRequest& request, bool first);
    void NavigateNext(int32_t sessionId, TVRDNavigationRequest& request);
    void NavigatePrior(int32_t sessionId, TVRDNavigationRequest& request);
    // The first record of the next indexed page, or the last of the prior.
    void NavigateToNeighbourPage(int32_t sessionId, TVRDNavigationRequest& request, bool next);
    void NavigateCurrent(int32_t sessionId, TVRDNavigationRequest& request);
    // A stored record into a record buffer, as ConvertRecordFromStorage
    // writes it (see conversion_).
    void ConvertStored(const uint8_t* storedRecord, uint8_t* recordBuffer);
    // conversion_, made again for a new version of the definitions;
    // nullptr for a table that shows no version.
    const TVRDRecordConversion* KeptConversion();
    // KeptConversion when its stored fields fill a slot whole, so that a
    // record is written straight into its slot by it; else nullptr (the
    // record is converted whole into a copy first).
    const TVRDRecordConversion* SlotFillingConversion();
    // Copies of record pages read by id under the page manager's mark (see
    // "Kept copies" in page_manager.h): the page's copy when one was kept
    // under mark, nullptr when it must be taken; Keep notes a page just
    // read, copying it when it is read the second time under the mark.
    // True when it copied the page.
    struct KeptPages;
    TVRDPage* FindKeptPage(const TVRDKeptCopyMark& mark, int32_t pageNo);
    bool KeepPage(const TVRDKeptCopyMark& mark, const TVRDPage& page);
    // The request's record from a record page (held or a kept copy).
    void ReadCurrent(TVRDPage* page, TVRDNavigationRequest& request);

    TVRDDiskPageManager* pageManager_;
    TVRDDiskTableLink* table_;
    TVRDBaseFieldManager* fieldManager_;
    TVRDBTreeRecordPageIndex pageIndex_;
    int32_t recordsPerPage_ = 0;
    int32_t storedRecordSize_ = 0;
    std::vector<uint8_t> work_;  // one stored record
    // The conversion of stored records worked out once for the definitions
    // of the table's DefinitionsVersion it was made under: every change of
    // the field definitions draws a new version, which makes it again.
    std::unique_ptr<TVRDRecordConversion> conversion_;
    uint64_t conversionVersion_ = 0;
    std::unique_ptr<KeptPages> keptPages_;
};

}  // namespace vrd
