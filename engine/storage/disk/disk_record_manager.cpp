#include "engine/storage/disk/disk_record_manager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/meta/meta_stream.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/table_data.h"
#include "engine/storage/disk/disk_table_link.h"
#include "engine/storage/disk/page_hold.h"
#include "engine/storage/disk/record_page.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/free_space_manager.h"

namespace vrd {

namespace {

constexpr int32_t kRecordPage = record_page::kPageType;
// The highest version a written page can carry; above it a page is freed or
// could not be read.
constexpr int32_t kHighestWrittenVersion = 0x7FFFFFFD;
constexpr int32_t kPageReadFailed = 20299;
// Record pages a walk reads ahead at once: one storage call per run of
// consecutive numbers instead of one per page.
constexpr size_t kWalkReadAheadPages = 32;
// The record pages a table keeps copies of for its reads by id (a megabyte
// of 8 KB pages, the pages of some 20,000 short rows), one slot per page
// number modulo the count.
constexpr size_t kKeptRecordPageSlots = 128;

// Once a walk has passed the pages it read ahead last (ahead, -1 for none),
// the next ones in its direction after pageNo are read in one go; they go
// into the shared cache as the walk's own reads would, a little earlier.
// pages keeps them in the walk's order; true when they were taken anew.
bool ReadRecordPagesAhead(TVRDBTreeRecordPageIndex& index, TVRDDiskPageManager& pageManager, int32_t sessionId,
                          int32_t pageNo, bool next, int32_t& ahead, std::vector<int32_t>& pages) {
    if (ahead != -1 && (next ? pageNo < ahead : pageNo > ahead)) return false;
    if (index.GetRootPageNo() == -1) return false;
    TVRDKeyPath path;
    if (!index.FindNearEntry(sessionId, pageNo, next, path)) return false;
    pages.clear();
    index.CollectKeys(sessionId, path, next, kWalkReadAheadPages, pages);
    ahead = pages.back();
    pageManager.ReadAhead(sessionId, pages, kRecordPage, true);
    return true;
}

}  // namespace

// Each slot names the page last noted in it under the current generation
// (the mark's): a page read once is only noted, and copied at its second
// read, so that reads that never come back to a page copy none. A slot whose
// page is copied stays so until the mark moves; another page of its slot is
// then read from the cache as before.
struct TVRDDiskRecordManager::KeptPages {
    struct Slot {
        int32_t PageNo = -1;
        bool Copied = false;
        uint64_t Generation = 0;
        // Made once, used again for the copies taken under later marks.
        std::vector<uint8_t> Bytes;
        std::unique_ptr<TVRDPage> Page;
    };
    TVRDKeptCopyMark Mark;
    uint64_t Generation = 1;
    std::array<Slot, kKeptRecordPageSlots> Slots;

    Slot& SlotOf(int32_t pageNo) { return Slots[static_cast<uint32_t>(pageNo) % kKeptRecordPageSlots]; }
    void Drop() {
        Mark = TVRDKeptCopyMark{};
        ++Generation;
    }
};

TVRDDiskRecordManager::TVRDDiskRecordManager(TVRDDiskPageManager* pageManager, TVRDDiskTableLink* table,
                                             TVRDBaseFieldManager* fieldManager)
    : pageManager_(pageManager), table_(table), fieldManager_(fieldManager), pageIndex_(pageManager) {}

TVRDDiskRecordManager::~TVRDDiskRecordManager() = default;

// ---------------------------------------------------------------- table life

void TVRDDiskRecordManager::SetRecordSizes(int32_t recordBufferSize, int32_t storedRecordSize) {
    const int32_t r = record_page::RecordsPerPage(pageManager_->GetPageDataSize(), storedRecordSize);
    if (r == 0)
        throw EVRDException(20174,
                            "Cannot create table. Record is too large to fit in current database page. Please increase "
                            "page size of database file or decrease record size");
    recordSize_ = recordBufferSize;
    storedRecordSize_ = storedRecordSize;
    recordsPerPage_ = r;
    pageIndex_.RecordsPerPage = r;
    if (keptPages_) keptPages_->Drop();
    work_.assign(static_cast<size_t>(storedRecordSize), 0);
    recordCount_ = 0;
    changeCounter_ = 0;
}

void TVRDDiskRecordManager::LoadCounters(const uint8_t* buffer, int32_t bufferSize, int32_t& offset) {
    if (offset < 0 || bufferSize - offset < 8) throw EVRDException(20164, "Invalid table header data");
    int32_t counter;
    uint32_t count;
    std::memcpy(&counter, buffer + offset, 4);
    std::memcpy(&count, buffer + offset + 4, 4);
    changeCounter_ = counter;
    recordCount_ = count;
    offset += 8;
}

void TVRDDiskRecordManager::SaveCounters(uint8_t* buffer, int32_t& offset) const {
    const auto count = static_cast<int32_t>(recordCount_);
    const int32_t counter = changeCounter_;
    std::memcpy(buffer + offset, &counter, 4);
    std::memcpy(buffer + offset + 4, &count, 4);
    offset += 8;
}

void TVRDDiskRecordManager::LoadMetadata(rtl::TStream& stream) {
    pageIndex_.SetRootPageNo(meta::ReadI32(stream, kErrDiskTableStreamRead.Code));
}

void TVRDDiskRecordManager::SaveMetadata(rtl::TStream& stream) const {
    meta::WriteI32(stream, pageIndex_.GetRootPageNo(), kErrDiskTableStreamWrite.Code);
}

void TVRDDiskRecordManager::CreatePageIndex() { pageIndex_.CreateIndex(-2); }

void TVRDDiskRecordManager::DropStorage(int32_t sessionId) {
    EmptyTable(sessionId);
    pageIndex_.DropIndex(sessionId);
}

void TVRDDiskRecordManager::EmptyTable(int32_t sessionId) {
    int32_t pageNo;
    if (pageIndex_.GetFirstPage(sessionId, pageNo)) {
        int32_t next = pageNo;
        do {
            pageNo = next;
            pageManager_->RemovePage(sessionId, pageNo);
        } while (pageIndex_.GetNextPage(sessionId, pageNo, next));
    }
    // Raised, never reset: a bitmap or page stamped before the empty must
    // not pass as current once the table has made as many changes again.
    ++changeCounter_;
    pageIndex_.EmptyIndex(sessionId);
    recordCount_ = 0;
}

// ---------------------------------------------------------------- records

bool TVRDDiskRecordManager::InsertRecord(int32_t sessionId, const uint8_t* recordBuffer, TVRDRecordId& recordId) {
    const int64_t count = recordCount_;
    const int32_t counter = changeCounter_;
    try {
        return InsertStep(sessionId, recordBuffer, recordId);
    } catch (...) {
        // The failure itself (a damaged page index, a page that cannot be
        // read or added) is the caller's to report.
        recordCount_ = count;
        changeCounter_ = counter;
        throw;
    }
}

bool TVRDDiskRecordManager::InsertStep(int32_t sessionId, const uint8_t* recordBuffer, TVRDRecordId& recordId) {
    // The record goes into the page held, and is counted.
    // A layout whose stored fields fill the slot whole is written straight
    // into it, by the pieces worked out once for the definitions; any other
    // is converted whole first and copied.
    const TVRDRecordConversion* direct = SlotFillingConversion();
    const auto store = [&](TVRDPageHold& page) {
        TVRDSmallRecordPage view(page.Get(), recordsPerPage_, storedRecordSize_);
        if (direct != nullptr) {
            direct->ApplyToStorage(recordBuffer, view.TakeFreeSlot(recordId));
        } else {
            fieldManager_->ConvertRecordToStorage(recordBuffer, work_.data());
            view.AddRecord(work_.data(), recordId);
        }
        page.Release();
        ++recordCount_;
        ++changeCounter_;
    };
    // A page with a free slot takes it, its count raised in the page index
    // leaf read once for the search and the count (nothing changes the page
    // index in between).
    struct Into final : TVRDPageIndexFill {
        TVRDDiskPageManager* pages;
        int32_t session;
        const decltype(store)& storeIn;
        Into(TVRDDiskPageManager* p, int32_t s, const decltype(store)& i) : pages(p), session(s), storeIn(i) {}
        void Fill(int32_t pageNo) override {
            TVRDPageHold page(pages);
            page.Get(session, pageNo, kRecordPage);
            storeIn(page);
        }
    } fill(pageManager_, sessionId, store);
    if (pageIndex_.FillPageWithFreeSlot(sessionId, fill)) return true;
    TVRDPageHold page(pageManager_);
    pageManager_->ReserveAhead();
    page.Add(sessionId, kRecordPage);
    db_format::Put<int32_t>(page->GetBuffer(), db_format::page::kOwner, table_->GetTableObjectId());
    const int32_t pageNo = page->GetPageNo();
    store(page);
    pageIndex_.IncRecordCount(sessionId, pageNo, 1);
    return true;
}

bool TVRDDiskRecordManager::UpdateRecord(int32_t sessionId, const uint8_t* recordBuffer,
                                         const TVRDRecordId& recordId) {
    TVRDPageHold page(pageManager_);
    page.Get(sessionId, recordId.Number, kRecordPage);
    TVRDSmallRecordPage view(page.Get(), recordsPerPage_, storedRecordSize_);
    // As an insert's record: a layout whose stored fields fill the slot
    // whole is written straight into it, by the pieces worked out once for
    // the definitions, instead of field by field into a copy first.
    if (const TVRDRecordConversion* direct = SlotFillingConversion()) {
        uint8_t* slot = view.SlotToRewrite(recordId);
        if (slot == nullptr) return false;
        direct->ApplyToStorage(recordBuffer, slot);
    } else {
        fieldManager_->ConvertRecordToStorage(recordBuffer, work_.data());
        if (!view.WriteRecord(work_.data(), recordId)) return false;
    }
    ++changeCounter_;
    return true;
}

bool TVRDDiskRecordManager::DeleteRecord(int32_t sessionId, const TVRDRecordId& recordId) {
    TVRDPageHold page(pageManager_);
    page.Get(sessionId, recordId.Number, kRecordPage);
    TVRDSmallRecordPage view(page.Get(), recordsPerPage_, storedRecordSize_);
    if (!view.DeleteRecord(recordId)) return false;
    --recordCount_;
    ++changeCounter_;
    const auto remaining = static_cast<int32_t>(view.GetRecordCount());
    page.Release();
    // An emptied page goes back to the free space when the session commits.
    if (remaining == 0) pageManager_->RemovePage(sessionId, recordId.Number);
    pageIndex_.SetRecordCount(sessionId, recordId.Number, remaining);
    return true;
}

void TVRDDiskRecordManager::WithdrawInsert(int32_t sessionId, const TVRDRecordId& recordId, int32_t counterBefore) {
    if (!DeleteRecord(sessionId, recordId)) throw EVRDException(20146, "Record not found");
    changeCounter_ = counterBefore;
}

int32_t TVRDDiskRecordManager::CompareRecordIds(const TVRDRecordId& a, const TVRDRecordId& b) {
    return CompareRecordIdValues(a, b);
}

void TVRDDiskRecordManager::WalkLeaves(int32_t, const TVRDRecordId& left, const TVRDRecordId& next) {
    // A record id's number is its page: only a step onto another page
    // leaves one behind.
    if (left.Number != next.Number) pageManager_->MarkPassed(left.Number);
}

int64_t TVRDDiskRecordManager::GetApproximateRecNo(int32_t, const TVRDRecordId&) { return recordCount_ / 2; }

// ---------------------------------------------------------------- navigation

bool TVRDDiskRecordManager::IsValidRecordPage(const TVRDPage* page) const {
    if (table_->GetRepairMode()) return true;
    if (pageManager_->GetHeader().FormatVersion < db_format::kOldFormatBelow) return true;
    return page->GetVersion() <= kHighestWrittenVersion && page->GetPageType() == kRecordPage &&
           db_format::Get<int32_t>(page->GetBuffer(), db_format::page::kOwner) == table_->GetTableObjectId();
}

TVRDPage* TVRDDiskRecordManager::GetNavigationPage(int32_t sessionId, int32_t pageNo) {
    TVRDPage* page;
    try {
        page = pageManager_->GetPage(sessionId, pageNo, true, page_header::kAnyPageType);
    } catch (const EVRDException& e) {
        // A page the file no longer has: freed and cut off by another process.
        if (e.NativeError == kPageReadFailed) return nullptr;
        throw;
    }
    if (IsValidRecordPage(page)) return page;
    pageManager_->ReleasePage(page);
    return nullptr;
}

void TVRDDiskRecordManager::Deliver(TVRDNavigationRequest& request, const TVRDSmallRecordPage& view,
                                    const TVRDRecordId& id, int32_t readCode) {
    if (request.Buffer != nullptr) {
        const uint8_t* stored = view.StoredRecord(id);
        if (stored == nullptr) throw EVRDException(readCode, "Record not found");
        ConvertStored(stored, request.Buffer);
    }
    request.RecordId = id;
    request.Result = kNavFound;
    request.BeforeFirst = false;
    request.AfterLast = false;
}

void TVRDDiskRecordManager::NavigateFromEdge(int32_t sessionId, TVRDNavigationRequest& request, bool first) {
    int32_t pageNo;
    if (!(first ? pageIndex_.GetFirstPage(sessionId, pageNo) : pageIndex_.GetLastPage(sessionId, pageNo))) {
        request.Result = kNavNoRecord;
        return;
    }
    TVRDPageHold page(pageManager_, GetNavigationPage(sessionId, pageNo));
    if (!page) {
        request.Result = kNavNoRecord;
        return;
    }
    TVRDSmallRecordPage view(page.Get(), recordsPerPage_, storedRecordSize_);
    TVRDRecordId id;
    if (first) {
        view.FindFirstRecord(id);
        Deliver(request, view, id, 20145);
    } else {
        view.FindLastRecord(id);
        Deliver(request, view, id, 20148);
    }
}

void TVRDDiskRecordManager::NavigateNext(int32_t sessionId, TVRDNavigationRequest& request) {
    request.Result = kNavAfterLast;
    {
        // A page no longer the table's (emptied and freed, or cut off by
        // another process) still has its place in page-number order.
        TVRDPageHold page(pageManager_, GetNavigationPage(sessionId, request.RecordId.Number));
        if (page) {
            TVRDSmallRecordPage view(page.Get(), recordsPerPage_, storedRecordSize_);
            TVRDRecordId id = request.RecordId;
            if (view.FindNextRecord(id)) {
                Deliver(request, view, id, 20145);
                return;
            }
        }
    }
    NavigateToNeighbourPage(sessionId, request, true);
}

void TVRDDiskRecordManager::NavigatePrior(int32_t sessionId, TVRDNavigationRequest& request) {
    request.Result = kNavBeforeFirst;
    {
        // As for next: a page no longer the table's keeps its place.
        TVRDPageHold page(pageManager_, GetNavigationPage(sessionId, request.RecordId.Number));
        if (page) {
            TVRDSmallRecordPage view(page.Get(), recordsPerPage_, storedRecordSize_);
            TVRDRecordId id = request.RecordId;
            if (view.FindPriorRecord(id)) {
                Deliver(request, view, id, 20147);
                return;
            }
        }
    }
    NavigateToNeighbourPage(sessionId, request, false);
}

void TVRDDiskRecordManager::NavigateToNeighbourPage(int32_t sessionId, TVRDNavigationRequest& request, bool next) {
    const int32_t pageNo = request.RecordId.Number;
    int32_t neighbour;
    if (!(next ? pageIndex_.GetNextPage(sessionId, pageNo, neighbour)
               : pageIndex_.GetPriorPage(sessionId, pageNo, neighbour)))
        return;
    TVRDPageHold page(pageManager_);
    page.Get(sessionId, neighbour, kRecordPage);
    // The page index is read at the session's version, as the page is: a
    // page it names that is not the table's is damage, and its records
    // must not pass as the table's.
    if (!IsValidRecordPage(page.Get())) throw EVRDException(kErrRecordPageNotOwn, {neighbour});
    TVRDSmallRecordPage view(page.Get(), recordsPerPage_, storedRecordSize_);
    TVRDRecordId id;
    if (next) {
        view.FindFirstRecord(id);
        Deliver(request, view, id, 20146);
    } else {
        view.FindLastRecord(id);
        Deliver(request, view, id, 20148);
    }
}

const TVRDRecordConversion* TVRDDiskRecordManager::KeptConversion() {
    const TVRDTableData* owner = fieldManager_->GetTableData();
    const uint64_t version = owner != nullptr ? owner->DefinitionsVersion() : 0;
    if (version == 0) return nullptr;
    if (!conversion_ || conversionVersion_ != version) {
        conversion_ = std::make_unique<TVRDRecordConversion>(*fieldManager_);
        conversionVersion_ = version;
    }
    return conversion_.get();
}

const TVRDRecordConversion* TVRDDiskRecordManager::SlotFillingConversion() {
    const TVRDRecordConversion* direct = KeptConversion();
    return direct != nullptr && direct->StoredSize() == storedRecordSize_ ? direct : nullptr;
}

void TVRDDiskRecordManager::ConvertStored(const uint8_t* storedRecord, uint8_t* recordBuffer) {
    // A record read by id (each outer row and key lookup of a join) walked
    // the field definitions again: the pieces are worked out once while the
    // definitions keep their version. A table that shows none converts
    // field by field.
    if (const TVRDRecordConversion* conversion = KeptConversion()) {
        conversion->Apply(storedRecord, recordBuffer);
        return;
    }
    fieldManager_->ConvertRecordFromStorage(storedRecord, recordBuffer);
}

TVRDPage* TVRDDiskRecordManager::FindKeptPage(const TVRDKeptCopyMark& mark, int32_t pageNo) {
    if (!keptPages_ || !(keptPages_->Mark == mark)) return nullptr;
    KeptPages::Slot& slot = keptPages_->SlotOf(pageNo);
    return slot.Copied && slot.PageNo == pageNo && slot.Generation == keptPages_->Generation ? slot.Page.get()
                                                                                             : nullptr;
}

bool TVRDDiskRecordManager::KeepPage(const TVRDKeptCopyMark& mark, const TVRDPage& page) {
    if (!keptPages_) keptPages_ = std::make_unique<KeptPages>();
    KeptPages& kept = *keptPages_;
    if (!(kept.Mark == mark)) {
        kept.Mark = mark;
        ++kept.Generation;
    }
    const int32_t pageNo = page.GetPageNo();
    KeptPages::Slot& slot = kept.SlotOf(pageNo);
    if (slot.Generation != kept.Generation || (!slot.Copied && slot.PageNo != pageNo)) {
        slot.PageNo = pageNo;
        slot.Copied = false;
        slot.Generation = kept.Generation;
        return false;
    }
    if (slot.Copied || slot.PageNo != pageNo) return false;
    // The view takes its header and page sizes from the page it copies.
    if (!slot.Page || slot.Page->GetHeaderSize() != page.GetHeaderSize() ||
        slot.Page->GetPageSize() != page.GetPageSize())
        slot.Page = std::make_unique<TVRDPage>(page.GetPageManager());
    slot.Bytes.assign(page.GetBuffer(), page.GetBuffer() + page.GetBufferSize());
    slot.Page->SetPageNo(pageNo);
    slot.Page->SetBuffer(slot.Bytes.data(), static_cast<int32_t>(slot.Bytes.size()), false);
    slot.Copied = true;
    return true;
}

void TVRDDiskRecordManager::ReadCurrent(TVRDPage* page, TVRDNavigationRequest& request) {
    TVRDSmallRecordPage view(page, recordsPerPage_, storedRecordSize_);
    // Converted from the page's bytes, held until the end: no copy first.
    const uint8_t* stored = view.StoredRecord(request.RecordId);
    if (stored == nullptr) return;
    if (request.Buffer != nullptr) ConvertStored(stored, request.Buffer);
    request.Result = kNavFound;
    request.BeforeFirst = false;
    request.AfterLast = false;
}

void TVRDDiskRecordManager::NavigateCurrent(int32_t sessionId, TVRDNavigationRequest& request) {
    request.Result = kNavNoRecord;
    const int32_t pageNo = request.RecordId.Number;
    // A record read by id (each outer row and each key lookup of a join)
    // took its page from the cache every time: while the mark stands, a
    // page read again is read from its copy (see "Kept copies" in
    // page_manager.h). A repair reads pages that are not the table's, and
    // keeps none.
    TVRDKeptCopyMark mark;
    const bool marked = !table_->GetRepairMode() && pageManager_->GetKeptCopyMark(sessionId, mark);
    if (marked) {
        if (TVRDPage* copy = FindKeptPage(mark, pageNo)) {
            ReadCurrent(copy, request);
            return;
        }
    }
    bool copied = false;
    {
        TVRDPageHold page(pageManager_, GetNavigationPage(sessionId, pageNo));
        if (!page) return;
        ReadCurrent(page.Get(), request);
        // The session's own changed copy of a page may change again without
        // moving the mark (no other session sees it): none is kept.
        if (marked && !pageManager_->HoldsChangedCopy(sessionId, pageNo)) copied = KeepPage(mark, *page.Get());
    }
    // Taking the page may itself be a change the mark counts (a cached copy
    // read again or dropped): a copy is kept only when it was not.
    TVRDKeptCopyMark after;
    if (copied && !(pageManager_->GetKeptCopyMark(sessionId, after) && after == mark)) keptPages_->Drop();
}

void TVRDDiskRecordManager::GetRecord(int32_t sessionId, TVRDNavigationRequest& request) {
    // A failed read is not counted: the error leaves before the count.
    Navigate(sessionId, request);
    if (request.Result == kNavFound) CountRecordRead();
}

void TVRDDiskRecordManager::VisitRecords(int32_t sessionId, TVRDNavigationRequest& request,
                                         TVRDRecordVisitor visit) {
    const bool next = request.Kind == kNavNext;
    if (request.Buffer == nullptr || (!next && request.Kind != kNavPrior)) {
        TVRDBaseRecordManager::VisitRecords(sessionId, request, visit);
        return;
    }
    // The first step, from an edge or a record, is GetRecord's own.
    GetRecord(sessionId, request);
    if (request.Result != kNavFound || visit(request.RecordId)) return;
    const TVRDRecordConversion conversion(*fieldManager_);
    // Pages are read ahead from the walk's second step onto another page
    // on: a walk that ends on the next page reads no more than it needs.
    // The walk's pages do not change under it (the visit only reads), so
    // the page numbers read ahead, taken from the page index in its order,
    // are also the neighbours the walk steps to.
    bool crossed = false;
    int32_t ahead = -1;
    std::vector<int32_t> aheadPages;
    int32_t aheadFrom = -1;
    size_t aheadAt = 0;
    const auto neighbourOf = [&](int32_t pageNo, int32_t& neighbour) {
        if (aheadAt < aheadPages.size() && (aheadAt == 0 ? aheadFrom : aheadPages[aheadAt - 1]) == pageNo) {
            neighbour = aheadPages[aheadAt++];
            return true;
        }
        return next ? pageIndex_.GetNextPage(sessionId, pageNo, neighbour)
                    : pageIndex_.GetPriorPage(sessionId, pageNo, neighbour);
    };
    // The page the walk enters from its edge, -1 while it goes on in the
    // page of the record found last.
    int32_t entering = -1;
    for (;;) {
        {
            TVRDPageHold page(pageManager_);
            TVRDRecordId id = request.RecordId;
            if (entering == -1) {
                // The rest of the page of the record found last, as
                // NavigateNext and NavigatePrior would find it step by step.
                page = TVRDPageHold(pageManager_, GetNavigationPage(sessionId, id.Number));
                // A page no longer the table's: GetRecord's steps say what then.
                if (!page) break;
            } else {
                // As NavigateToNeighbourPage enters it: the page index is read
                // at the session's version, as the page is, so a page it names
                // that is not the table's is damage.
                page.Get(sessionId, entering, kRecordPage);
                if (!IsValidRecordPage(page.Get())) throw EVRDException(kErrRecordPageNotOwn, {entering});
            }
            TVRDSmallRecordPage view(page.Get(), recordsPerPage_, storedRecordSize_);
            if (entering != -1) {
                if (next)
                    view.FindFirstRecord(id);
                else
                    view.FindLastRecord(id);
                entering = -1;
                request.RecordId = id;
                request.Result = kNavFound;
                request.BeforeFirst = false;
                request.AfterLast = false;
                CountRecordRead();
                const uint8_t* stored = view.StoredRecord(id);
                if (visit.Wants(stored)) {
                    conversion.Apply(stored, request.Buffer);
                    if (visit(id)) return;
                }
            }
            // A record the visitor does not want is read in place: the page's
            // bytes, not a copy.
            while (next ? view.FindNextRecord(id) : view.FindPriorRecord(id)) {
                request.RecordId = id;
                CountRecordRead();
                const uint8_t* stored = view.StoredRecord(id);
                if (!visit.Wants(stored)) continue;
                conversion.Apply(stored, request.Buffer);
                if (visit(id)) return;
            }
        }
        request.Result = next ? kNavAfterLast : kNavBeforeFirst;
        const int32_t pageNo = request.RecordId.Number;
        if (crossed && ReadRecordPagesAhead(pageIndex_, *pageManager_, sessionId, pageNo, next, ahead, aheadPages)) {
            aheadFrom = pageNo;
            aheadAt = 0;
        }
        crossed = true;
        if (!neighbourOf(pageNo, entering)) return;
    }
    TVRDBaseRecordManager::VisitRecords(sessionId, request, visit);
}

void TVRDDiskRecordManager::Navigate(int32_t sessionId, TVRDNavigationRequest& request) {
    if (recordCount_ == 0) {
        request.Result = kNavAfterLast;
        return;
    }
    if (request.BeforeFirst) {
        if (request.Kind == kNavNext)
            NavigateFromEdge(sessionId, request, true);
        else
            request.Result = request.Kind == kNavPrior ? kNavBeforeFirst : kNavNoRecord;
        return;
    }
    if (request.AfterLast) {
        if (request.Kind == kNavPrior)
            NavigateFromEdge(sessionId, request, false);
        else
            request.Result = request.Kind == kNavNext ? kNavAfterLast : kNavNoRecord;
        return;
    }
    switch (request.Kind) {
        case kNavNext:
            NavigateNext(sessionId, request);
            return;
        case kNavPrior:
            NavigatePrior(sessionId, request);
            return;
        case kNavCurrent:
            NavigateCurrent(sessionId, request);
            return;
        default:
            request.Result = kNavNoRecord;
    }
}

// ---------------------------------------------------------------- storage order

void TVRDDiskRecordManager::SetRecNoInStorageOrder(int32_t sessionId, TVRDRecordId& recordId, int64_t recNo) {
    int32_t pageNo = 0;
    int32_t position = 0;
    pageIndex_.FindPageByRecNo(sessionId, pageNo, position, recNo - 1);
    TVRDPageHold page(pageManager_);
    page.Get(sessionId, pageNo, kRecordPage);
    TVRDSmallRecordPage view(page.Get(), recordsPerPage_, storedRecordSize_);
    view.FindRecordByIndex(position, recordId);
}

int64_t TVRDDiskRecordManager::GetRecNoInStorageOrder(int32_t sessionId, const TVRDRecordId& recordId) {
    int64_t before;
    {
        TVRDPageHold page(pageManager_);
        page.Get(sessionId, recordId.Number, kRecordPage);
        TVRDSmallRecordPage view(page.Get(), recordsPerPage_, storedRecordSize_);
        before = view.CountRecordsBefore(recordId);
    }
    return pageIndex_.GetRecNo(sessionId, recordId.Number, static_cast<int32_t>(before)) + 1;
}

int64_t TVRDDiskRecordManager::RecordIdToNo(const TVRDRecordId& recordId) const {
    return static_cast<int64_t>(recordId.Number) * recordsPerPage_ + recordId.SubNumber;
}

void TVRDDiskRecordManager::RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) const {
    if (recordsPerPage_ <= 0) {
        recordId = TVRDRecordId{};
        return;
    }
    recordId.Number = static_cast<int32_t>(recordNo / recordsPerPage_);
    recordId.SubNumber = static_cast<uint16_t>(recordNo % recordsPerPage_);
}

// ---------------------------------------------------------------- repair

void TVRDDiskRecordManager::RebuildPageIndex(int32_t sessionId) {
    pageIndex_.CreateIndex(sessionId);
    recordCount_ = 0;
    const int32_t total = pageManager_->GetTotalPageCount();
    const int32_t objectId = table_->GetTableObjectId();
    for (int32_t p = 1; p < total; ++p) {
        TVRDPage* page;
        try {
            page = pageManager_->GetPage(sessionId, p, true, kRecordPage);
        } catch (const EVRDException&) {
            continue;  // unreadable, a map page or a page of another type
        }
        int64_t count = 0;
        bool take = false;
        try {
            take = page->GetPageType() == kRecordPage &&
                   db_format::Get<int32_t>(page->GetBuffer(), db_format::page::kOwner) == objectId &&
                   IsValidRecordPage(page) && pageManager_->FreeSpaceManager()->IsPageUsed(p);
            if (take) count = TVRDSmallRecordPage(page, recordsPerPage_, storedRecordSize_).GetRecordCount();
        } catch (...) {
            try {
                pageManager_->ReleasePage(page);
            } catch (...) {
            }
            throw;
        }
        try {
            pageManager_->ReleasePage(page);
        } catch (...) {
        }
        // A page of the table with no record left holds nothing to index
        // (and the index keeps no page at 0).
        if (!take || count == 0) continue;
        pageIndex_.IncRecordCount(sessionId, p, static_cast<int32_t>(count));
        recordCount_ += count;
    }
}

void TVRDDiskRecordManager::CheckRecordCount(int32_t sessionId) {
    pageIndex_.CheckRecordCount(sessionId, static_cast<int32_t>(recordCount_));
}

}  // namespace vrd
