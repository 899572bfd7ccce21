// The table storage's navigation: GetRecord with ranges, filters and a
// filter callback, the filtered-record bitmap, record numbers, Locate,
// FindKey and the search behind them.
//
// Search answers from a built bitmap, or plans and runs a scan
// (table_search.cpp).

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/table/cursor.h"
#include "engine/core/base/exception.h"
#include "engine/core/table/expression.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/table/scratch_buffer.h"
#include "engine/core/table/search_plan.h"
#include "engine/core/table/session.h"
#include "engine/core/table/table_data.h"

namespace vrd {

namespace {

// A bitmap walk over more records than this leaves its pages to go first
// from the page cache (a quarter of the largest cache's pages).
constexpr int64_t kLongWalkRecords = 250;

// A cursor's position, put back on every exit unless kept.
class PositionKeeper {
public:
    explicit PositionKeeper(TVRDCursor* cursor) : cursor_(cursor), position_(cursor->SavePosition()) {}
    ~PositionKeeper() {
        if (restore_) cursor_->RestorePosition(position_);
        cursor_->FreePosition(position_);
    }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;
    void Keep() { restore_ = false; }

private:
    TVRDCursor* cursor_;
    uint8_t* position_;
    bool restore_ = true;
};

}  // namespace

void TVRDTableData::ReadRecord(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                               TVRDIndexPositionCache* cache) {
    TVRDBaseRecordManager* recordManager = GetRecordManager();
    if (recordManager == nullptr) throw EVRDException(10015, "Nil pointer occured");
    const bool byIndex = request.IndexId != -1 && request.Kind != kNavCurrent;
    // Only a request served in key order needs the index manager.
    if (byIndex && !indexManager_) throw EVRDException(10380, "Nil pointer occured");
    if (request.Buffer == nullptr) throw EVRDException(10016, "Nil pointer occured");
    if (byIndex) {
        indexManager_->GetRecordByIndex(sessionId, request, changeCounter, cache);
    } else {
        recordManager->GetRecord(sessionId, request);
    }
}

// ---------------------------------------------------------------- navigation

uint8_t TVRDTableData::GetRecord(TVRDCursor* cursor, uint8_t kind) {
    TVRDBaseRecordManager* recordManager = GetRecordManager();
    if (recordManager->GetRecordCount() == 0) return kNavAfterLast;
    uint8_t result = kNavNoRecord;
    const bool useScanKey = cursor->ScanKeyFieldCount > 0 && (kind == kNavNext || kind == kNavPrior) &&
                            !cursor->BeforeFirst && !cursor->AfterLast;
    struct ScanKeyRelease {
        TVRDCursor* cursor;
        ~ScanKeyRelease() {
            if (cursor->ScanKeyBuffer != nullptr) cursor->FreeRecordBuffer(cursor->ScanKeyBuffer);
            cursor->ScanKeyBuffer = nullptr;
        }
    } release{cursor};
    if (useScanKey) {
        cursor->ScanKeyBuffer = cursor->AllocRecordBuffer();
        TVRDNavigationRequest request;
        request.Kind = kNavCurrent;
        request.RecordId = cursor->CurrentRecordId;
        request.Buffer = cursor->ScanKeyBuffer;
        recordManager->GetRecord(SessionIdOf(cursor), request);
        if (request.Result != kNavFound) return result;
    }
    result = GetRecordStep(cursor, kind);
    return result;
}

uint8_t TVRDTableData::GetRecordStep(TVRDCursor* cursor, uint8_t kind) {
    TVRDBaseRecordManager* recordManager = GetRecordManager();
    const int32_t sessionId = SessionIdOf(cursor);
    const bool moving = kind == kNavNext || kind == kNavPrior;
    if (moving && cursor->IsFiltering()) {
        // Nothing lies beyond the edge the cursor stands on.
        if (kind == kNavNext && cursor->AfterLast) return kNavAfterLast;
        if (kind == kNavPrior && cursor->BeforeFirst) return kNavBeforeFirst;
        TVRDRecordId found;
        const bool fromEdge = cursor->BeforeFirst || cursor->AfterLast;
        if (!Search(cursor, nullptr, false, cursor->RecordBitmap.get(), found, kind == kNavNext, fromEdge,
                    nullptr)) {
            return kind == kNavNext ? kNavAfterLast : kNavBeforeFirst;
        }
        // A bitmap in storage order is walked from page to page and never
        // back to a page it left in this direction. Only a walk of many
        // records says so: it would otherwise fill the cache with pages it
        // is done with (the outer side of a join, between lookups into
        // another table), while the pages of a walk of a few records stay
        // in the order of use for the statements that come back to them.
        const TVRDRecordBitmap* bitmap = cursor->RecordBitmap.get();
        if (!fromEdge && bitmap != nullptr && bitmap->IsBuilt() && !bitmap->IsIndexOrdered() &&
            bitmap->GetCount() > kLongWalkRecords)
            recordManager->WalkLeaves(sessionId, cursor->CurrentRecordId, found);
        TVRDNavigationRequest request;
        request.Kind = kNavCurrent;
        request.RecordId = found;
        request.Buffer = cursor->CurrentBuffer;
        ReadRecord(sessionId, request, recordManager->GetChangeCounter(), cursor->PositionCache.get());
        cursor->CurrentRecordId = found;
        cursor->BeforeFirst = false;
        cursor->AfterLast = false;
        return request.Result;
    }
    TVRDNavigationRequest request;
    request.Kind = kind;
    request.IndexId = cursor->CurrentIndexId;
    request.RecordId = cursor->CurrentRecordId;
    request.Buffer = cursor->CurrentBuffer;
    request.BeforeFirst = cursor->BeforeFirst;
    request.AfterLast = cursor->AfterLast;
    ReadRecord(sessionId, request, recordManager->GetChangeCounter(), cursor->PositionCache.get());
    if (request.Result == kNavFound && cursor->IsFiltering() && !IsRecordAccepted(cursor)) return kNavNoRecord;
    cursor->CurrentRecordId = request.RecordId;
    cursor->BeforeFirst = request.BeforeFirst;
    cursor->AfterLast = request.AfterLast;
    return request.Result;
}

bool TVRDTableData::IsInRange(TVRDCursor* cursor) {
    if (cursor->RangeStartKey != nullptr) {
        const int32_t r = RequireIndex(cursor->CurrentIndexId)
                              ->CompareRecordKeys(cursor->CurrentBuffer, cursor->RangeStartKey,
                                                  cursor->StartKeyFieldCount);
        if (cursor->StartExclusive ? r <= 0 : r < 0) return false;
    }
    if (cursor->RangeEndKey != nullptr) {
        const int32_t r = RequireIndex(cursor->CurrentIndexId)
                              ->CompareRecordKeys(cursor->CurrentBuffer, cursor->RangeEndKey, cursor->EndKeyFieldCount);
        if (cursor->EndExclusive ? r >= 0 : r > 0) return false;
    }
    return true;
}

bool TVRDTableData::IsRecordAccepted(TVRDCursor* cursor) {
    if (!IsInRange(cursor)) return false;
    for (TVRDBaseExpression* filter : {cursor->FilterExpression1.get(), cursor->FilterExpression2}) {
        if (filter == nullptr) continue;
        filter->AssignRecordBuffer(cursor->CurrentBuffer, false);
        if (!filter->IsTrue()) return false;
    }
    if (cursor->FilterCallback != nullptr) return cursor->FilterCallback(cursor->CurrentBuffer, cursor->CallbackData);
    return true;
}

// ---------------------------------------------------------------- bitmap

bool TVRDTableData::PrepareBitmap(TVRDRecordBitmap* bitmap, int32_t indexId) {
    bitmap->Reset();
    bitmap->SetVersion(GetRecordManager()->GetChangeCounter());
    bitmap->SetIndexOrdered(indexId != -1);
    return indexId != -1;
}

void TVRDTableData::RefreshBitmap(TVRDCursor* cursor) {
    TVRDRecordBitmap* bitmap = cursor->RecordBitmap.get();
    if ((bitmap->IsBuilt() && bitmap->IsOutdated()) || (!bitmap->IsBuilt() && cursor->IsFiltering())) {
        BuildBitmap(cursor);
    }
}

void TVRDTableData::BuildBitmap(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    TVRDRecordBitmap* bitmap = cursor->RecordBitmap.get();
    bitmap->Reset();
    bitmap->SetSize(GetMaxRecordNo(SessionIdOf(cursor)));
    if (GetRecordManager()->GetRecordCount() == 0) return;
    // The cursor's record and position are set aside for the rebuild.
    TVRDScratchBuffer saved(cursor->RecordBufferSize);
    if (cursor->CurrentBuffer != nullptr) {
        std::memcpy(saved.Get(), cursor->CurrentBuffer, static_cast<size_t>(cursor->RecordBufferSize));
    }
    struct Restore {
        TVRDCursor* cursor;
        const uint8_t* saved;
        ~Restore() {
            if (cursor->CurrentBuffer != nullptr) {
                std::memcpy(cursor->CurrentBuffer, saved, static_cast<size_t>(cursor->RecordBufferSize));
            }
        }
    } restoreBuffer{cursor, saved.Get()};
    PositionKeeper position(cursor);
    cursor->BeforeFirst = true;
    cursor->AfterLast = false;
    TVRDRecordId unused;
    Search(cursor, nullptr, true, bitmap, unused, true, true, nullptr);
}

int64_t TVRDTableData::GetRecordCount(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (!cursor->IsFiltering()) return GetStoredRecordCount(cursor);
    RefreshBitmap(cursor);
    return cursor->RecordBitmap->GetCount();
}

bool TVRDTableData::FindRecordPath(int32_t sessionId, int32_t indexId, TVRDKeyPath& keyPath,
                                   const TVRDRecordId& recordId) {
    TVRDBaseRecordManager* recordManager = GetRecordManager();
    TVRDScratchBuffer buffer(std::max(recordManager->GetRecordSize(), 1));
    TVRDNavigationRequest request;
    request.Kind = kNavCurrent;
    request.RecordId = recordId;
    request.Buffer = buffer.Get();
    recordManager->GetRecord(sessionId, request);
    if (request.Result != kNavFound) return false;
    return RequireIndex(indexId)->FindRecordPath(sessionId, recordId, keyPath, buffer.Get());
}

void TVRDTableData::GetRecordIdByPath(int32_t sessionId, int32_t indexId, TVRDRecordId& recordId,
                                      const TVRDKeyPath& keyPath) {
    RequireIndex(indexId)->GetRecordIdByPath(sessionId, keyPath, recordId);
}

// ---------------------------------------------------------------- search

bool TVRDTableData::Search(TVRDCursor* cursor, TVRDBaseExpression* keyExpression, bool rebuild, TVRDRecordBitmap* bitmap,
                           TVRDRecordId& recordId, bool forward, bool fromEdge,
                           const TVRDScanSearchCondition* keyCondition) {
    TVRDTableLock guard(this);
    if (GetRecordManager()->GetRecordCount() == 0) return false;
    if (bitmap != nullptr && (rebuild || bitmap->IsOutdated())) PrepareBitmap(bitmap, cursor->CurrentIndexId);
    if (bitmap != nullptr && bitmap->IsBuilt()) return SearchBitmap(cursor, bitmap, recordId, forward, fromEdge);

    TVRDScanSearchConditionArray conditions;
    BuildConditions(cursor, conditions, forward, keyExpression, keyCondition);
    const bool found = PlanAndScan(cursor, conditions, rebuild, bitmap, recordId, forward, fromEdge);
    if (rebuild && bitmap != nullptr) bitmap->SetBuilt(true);
    if (fromEdge && bitmap != nullptr && bitmap->IsBuilt() && cursor->HasScanKeyFields()) {
        RequireIndex(cursor->CurrentIndexId)->RemoveDuplicates(SessionIdOf(cursor), bitmap, cursor->ScanKeyFieldCount);
    }
    return found;
}

bool TVRDTableData::SearchBitmap(TVRDCursor* cursor, TVRDRecordBitmap* bitmap, TVRDRecordId& recordId, bool forward,
                                 bool fromEdge) {
    if (!bitmap->IsIndexOrdered()) return bitmap->GetNextRecord(fromEdge, forward, recordId, cursor->CurrentRecordId);
    const int32_t sessionId = SessionIdOf(cursor);
    const int32_t indexId = cursor->CurrentIndexId;
    // A walk stands on the record this bitmap answered last: its position
    // is known, and the index is not searched for it.
    int64_t from = 0;
    if (!fromEdge && !bitmap->RecallPosition(cursor->CurrentRecordId, from)) {
        TVRDKeyPath current;
        if (!FindRecordPath(sessionId, indexId, current, cursor->CurrentRecordId)) return false;
        from = GetPathPosition(indexId, current);
    }
    TVRDKeyPath path;
    int64_t position;
    if (!bitmap->GetNextPosition(fromEdge, forward, indexId, from, path, position)) return false;
    GetRecordIdByPath(sessionId, indexId, recordId, path);
    bitmap->RememberAnswer(recordId, position);
    return true;
}

// ---------------------------------------------------------------- record numbers

void TVRDTableData::SetRecNo(TVRDCursor* cursor, int64_t recNo) {
    TVRDTableLock guard(this);
    const int64_t count = GetRecordCount(cursor);
    if (count == 0) return;
    recNo = std::clamp<int64_t>(recNo, 1, count);
    cursor->BeforeFirst = false;
    cursor->AfterLast = false;
    const int32_t sessionId = SessionIdOf(cursor);
    const int32_t indexId = cursor->CurrentIndexId;
    TVRDRecordId recordId;
    if (cursor->HasIndex()) {
        if (cursor->IsFiltering()) {
            TVRDKeyPath path;
            cursor->RecordBitmap->SetPathByRecNo(indexId, path, recNo);
            GetRecordIdByPath(sessionId, indexId, recordId, path);
        } else {
            RequireIndex(indexId)->GetRecordByRecNo(sessionId, recordId, recNo);
        }
    } else if (cursor->IsFiltering()) {
        cursor->RecordBitmap->GetRecordIdByRecNo(recordId, recNo);
    } else {
        SetRecNoInStorageOrder(cursor, recNo);
        return;
    }
    cursor->CurrentRecordId = recordId;
}

int64_t TVRDTableData::GetRecNo(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (cursor->BeforeFirst || cursor->AfterLast) return -1;
    if (GetRecordCount(cursor) == 0) return -1;
    RefreshBitmap(cursor);
    TVRDRecordBitmap* bitmap = cursor->RecordBitmap.get();
    if (!cursor->HasIndex()) {
        return cursor->IsFiltering() ? bitmap->GetRecNo(cursor->CurrentRecordId) : GetRecNoInStorageOrder(cursor);
    }
    const int32_t sessionId = SessionIdOf(cursor);
    const int32_t indexId = cursor->CurrentIndexId;
    TVRDBaseRecordManager* recordManager = GetRecordManager();
    TVRDScratchBuffer buffer(std::max(recordManager->GetRecordSize(), cursor->RecordBufferSize));
    TVRDNavigationRequest request;
    request.Kind = kNavCurrent;
    request.RecordId = cursor->CurrentRecordId;
    request.Buffer = buffer.Get();
    recordManager->GetRecord(sessionId, request);
    if (request.Result != kNavFound) return -1;
    TVRDIndex* index = RequireIndex(indexId);
    if (!cursor->IsFiltering()) return index->GetRecNo(sessionId, cursor->CurrentRecordId, buffer.Get());
    TVRDKeyPath path;
    if (!index->FindRecordPath(sessionId, cursor->CurrentRecordId, path, buffer.Get())) return -1;
    return bitmap->GetRecNoByPath(indexId, path);
}

// ---------------------------------------------------------------- Locate and FindKey

bool TVRDTableData::Locate(TVRDCursor* cursor, TVRDBaseExpression* expression) {
    TVRDTableLock guard(this);
    if (expression == nullptr) throw EVRDException(10272, "Nil pointer occured");
    PositionKeeper position(cursor);
    TVRDRecordId found;
    if (!Search(cursor, expression, false, nullptr, found, true, true, nullptr)) return false;
    cursor->BeforeFirst = false;
    cursor->AfterLast = false;
    cursor->CurrentRecordId = found;
    GetRecord(cursor, kNavCurrent);
    position.Keep();
    return true;
}

bool TVRDTableData::FindKey(TVRDCursor* cursor, uint8_t searchKind) {
    TVRDTableLock guard(this);
    return SeekCursorKey(cursor, searchKind);
}

bool TVRDTableData::FindKeyRecord(TVRDCursor* cursor, uint8_t searchKind, uint8_t& read) {
    TVRDTableLock guard(this);
    read = kNavNoRecord;
    if (!SeekCursorKey(cursor, searchKind)) return false;
    // What GetRecord of the current record does once its lock is had.
    read = TVRDTableData::GetRecord(cursor, kNavCurrent);
    return true;
}

bool TVRDTableData::SeekCursorKey(TVRDCursor* cursor, uint8_t searchKind) {
    TVRDScanSearchCondition condition(true);
    condition.KeyBuffer = cursor->SearchKeyBuffer;
    condition.KeyBufferSize = cursor->KeyBufferSize;
    condition.KeyFieldCount = cursor->SearchKeyFieldCount;
    condition.ComparisonKind = searchKind;
    condition.IndexId = cursor->CurrentIndexId;
    TVRDRecordId found;
    const bool alone = (searchKind == kCmpGreaterOrEqual || searchKind == kCmpEqual) && condition.IndexId != -1 &&
                       indexManager_ &&
                       cursor->FilterExpression1 == nullptr && cursor->FilterExpression2 == nullptr &&
                       cursor->FilterCallback == nullptr && cursor->RangeStartKey == nullptr &&
                       cursor->RangeEndKey == nullptr && cursor->ScanKeyFieldCount <= 0;
    if (alone) {
        // The walk moves no cursor: the cursor stays where it was unless
        // the key is found.
        if (!SeekKey(cursor, condition, found)) return false;
    } else {
        PositionKeeper position(cursor);
        if (!Search(cursor, nullptr, false, nullptr, found, true, true, &condition)) return false;
        position.Keep();
    }
    cursor->BeforeFirst = false;
    cursor->AfterLast = false;
    cursor->CurrentRecordId = found;
    return true;
}

bool TVRDTableData::SeekKey(TVRDCursor* cursor, const TVRDScanSearchCondition& condition, TVRDRecordId& found) {
    // What a planned search does for this one condition on the cursor's
    // own index (no other condition to combine, the index chosen without
    // an estimate), without building and planning the condition list.
    if (GetRecordManager()->GetRecordCount() == 0) return false;
    TVRDIndex* index = RequireIndex(condition.IndexId);
    if (const auto* def = indexManager_->GetIndexDefs().FindByObjectId(condition.IndexId))
        SetScanPlanName(cursor->LastSearchPlan, TVRDScanKind::Range, def->Name());
    // A walk from the edge finds no current record's place, the one use of
    // a record buffer: none is made.
    return index->FindFirstInRange(SessionIdOf(cursor), condition, found);
}

bool TVRDTableData::FindEqualKeys(TVRDCursor* cursor, const TVRDScanSearchCondition& condition, bool single,
                                  std::vector<TVRDRecordId>& found) {
    // What a planned search of one "column = value" does when it takes this
    // condition's index, for a caller that chose the index once: the walk
    // of the key's entries, without building and planning the condition
    // list on every search.
    TVRDTableLock guard(this);
    found.clear();
    TVRDBaseRecordManager* records = GetRecordManager();
    if (records->GetRecordCount() == 0) return true;
    TVRDIndex* index = RequireIndex(condition.IndexId);
    if (const auto* def = indexManager_->GetIndexDefs().FindByObjectId(condition.IndexId))
        SetScanPlanName(cursor->LastSearchPlan, TVRDScanKind::RecordId, def->Name());
    if (single) {
        // One entry at most: the descent to the key's place finds it or
        // shows there is none, with no walk position and no record buffer.
        TVRDRecordId id;
        if (index->FindFirstInRange(SessionIdOf(cursor), condition, id)) found.push_back(id);
        return true;
    }
    // The walk from the edge needs no record buffer and no position kept
    // after it: the index hands the key's entries over a leaf at a time.
    index->CollectRecordsInRange(SessionIdOf(cursor), nullptr, &condition, true,
                                 [&found](const TVRDRecordId& id) { found.push_back(id); });
    // A planned search without an index of the cursor's own answers in
    // storage order.
    if (found.size() > 1)
        std::sort(found.begin(), found.end(), [records](const TVRDRecordId& a, const TVRDRecordId& b) {
            return records->CompareRecordIds(a, b) < 0;
        });
    return true;
}

bool TVRDTableData::FindKeysInRange(TVRDCursor* cursor, const TVRDScanSearchCondition& lower,
                                    const TVRDScanSearchCondition& upper, std::vector<TVRDRecordId>& found) {
    // What a planned search from the edge does with a range bounded by these
    // two conditions when the cursor has no index of its own (a walk by
    // record id): the entries of the range, a leaf at a time.
    TVRDTableLock guard(this);
    found.clear();
    if (GetRecordManager()->GetRecordCount() == 0) return true;
    TVRDIndex* index = RequireIndex(lower.IndexId);
    if (const auto* def = indexManager_->GetIndexDefs().FindByObjectId(lower.IndexId))
        SetScanPlanName(cursor->LastSearchPlan, TVRDScanKind::RecordId, def->Name());
    index->CollectRecordsInRange(SessionIdOf(cursor), &upper, &lower, true,
                                 [&found](const TVRDRecordId& id) { found.push_back(id); });
    return true;
}

// ---------------------------------------------------------------- walks

bool TVRDTableData::VisitRecordsInStorageOrder(TVRDCursor* cursor, const TVRDStoredRecordVisit& visit) {
    TVRDTableLock guard(this);
    TVRDBaseRecordManager* recordManager = GetRecordManager();
    if (recordManager->GetRecordCount() == 0) return true;
    TVRDScratchBuffer buffer(std::max(recordManager->GetRecordSize(), cursor->RecordBufferSize));
    TVRDNavigationRequest request;
    request.Kind = kNavNext;
    request.IndexId = -1;
    request.Buffer = buffer.Get();
    request.BeforeFirst = true;
    auto step = [&](const TVRDRecordId& id) { return visit(buffer.Get(), id); };
    recordManager->VisitRecords(SessionIdOf(cursor), request, step);
    return true;
}

}  // namespace vrd
