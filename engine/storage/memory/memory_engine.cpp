#include "engine/storage/memory/memory_engine.h"

#include <algorithm>
#include <cstring>

#include "engine/core/table/constraint_manager.h"
#include "engine/core/table/cursor.h"
#include "engine/core/base/exception.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/session.h"

namespace vrd {

namespace {

bool InTransaction(const TVRDCursor* cursor) {
    return cursor != nullptr && cursor->Session != nullptr && cursor->Session->InTransaction;
}

int32_t SessionOf(const TVRDCursor* cursor) {
    return cursor != nullptr && cursor->Session != nullptr ? cursor->Session->SessionId : -2;
}

// Session ids whose page lists a memory table may hold: every session of
// "MEMORY" has id 0, and operations without a cursor use -2.
constexpr int32_t kSessionIds[] = {0, -2};

}  // namespace

// ---------------------------------------------------------------- table storage

TVRDMemoryTableData::TVRDMemoryTableData(TVRDDatabaseData* databaseData, std::string_view tableName,
                                         int32_t recordGrowthStep)
    : TVRDTableData(databaseData),
      pageManager_(std::make_unique<TVRDMemoryPageManager>()),
      recordGrowthStep_(recordGrowthStep) {
    SetTableName(tableName);
    SetPageManager(pageManager_.get());
    // BLOB work streams of this table never move to a file.
    InMemory = true;
}

TVRDMemoryTableData::~TVRDMemoryTableData() {
    try {
        EmptyRecords();
        if (GetIndexManager() != nullptr) {
            EmptyAllIndexes(-2);
            DeleteAllIndexes(nullptr);
        }
        for (int32_t sessionId : kSessionIds) pageManager_->ApplyChanges(sessionId);
    } catch (...) {
        // A destructor gives the memory back; what failed is dropped with it.
    }
    // The indexes work on the page store: they go before it does.
    SetIndexManager(nullptr);
    SetConstraintManager(nullptr);
    try {
        pageManager_.reset();
    } catch (...) {
        // Uncommitted pages were reported by the page store and freed.
    }
}

void TVRDMemoryTableData::CreateRecordManager() {
    // The records of the old manager go with it, and so do their blocks.
    blobs_.Clear();
    SetRecordManager(nullptr);
    SetRecordManager(std::make_unique<TVRDMemoryRecordManager>(GetRecordBufferSize(), recordGrowthStep_, IsDesignTime()));
}

void TVRDMemoryTableData::SetFieldDefs(TVRDFieldDefs& fieldDefs) {
    SetFieldManager(std::make_unique<TVRDBaseFieldManager>(this));
    TVRDTableData::SetFieldDefs(fieldDefs);
    blobFields_.clear();
    const TVRDFieldDefs& defs = GetFieldManager()->GetFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        const TVRDFieldDef* def = defs.GetFieldDef(i);
        if (IsBlobBaseType(def->BaseType)) blobFields_.push_back({i, def->MemoryOffset});
    }
}

void TVRDMemoryTableData::SetIndexDefs(TVRDIndexDefs& indexDefs) {
    SetIndexManager(nullptr);
    // Temporary indexes live among the table's own pages: nothing of this
    // engine is rolled back, so they need no store of their own.
    SetIndexManager(std::make_unique<TVRDBaseIndexManager>(this, Pages()));
    TVRDTableData::SetIndexDefs(indexDefs);
}

void TVRDMemoryTableData::SetConstraintDefs(TVRDConstraintDefs& constraintDefs) {
    SetConstraintManager(std::make_unique<TVRDBaseConstraintManager>(this));
    AssignConstraintDefs(constraintDefs, 30040);
}

void TVRDMemoryTableData::CreateTable(TVRDCursor* cursor, TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                                      TVRDConstraintDefs& constraintDefs) {
    if (fieldDefs.GetCount() < 1 && !IsDesignTime())
        throw EVRDException(10025, "Error creating table - no fields were specified");
    if (cursor != nullptr) SetTableName(cursor->TableName);
    SetFieldDefs(fieldDefs);
    SetIndexDefs(indexDefs);
    SetConstraintDefs(constraintDefs);
    CreateRecordManager();
    if (cursor != nullptr) GetRecordSizes(cursor);
    GetIndexManager()->CreateIndexes(cursor);
    if (cursor != nullptr && !InTransaction(cursor)) pageManager_->ApplyChanges(SessionOf(cursor));
}

void TVRDMemoryTableData::DeleteTable(TVRDCursor* cursor, bool force) { TVRDTableData::DeleteTable(cursor, force); }

void TVRDMemoryTableData::EmptyRecords() {
    // Every block goes with the records, also those of unposted edits:
    // nothing can store them any more.
    blobs_.Clear();
    if (GetRecordManager() != nullptr) Records()->EmptyTable(-2);
}

void TVRDMemoryTableData::EmptyTable(TVRDCursor* cursor) {
    TVRDTableData::EmptyTable(cursor);
    EmptyRecords();
    pageManager_->ApplyChanges(-2);
    if (cursor != nullptr && !InTransaction(cursor)) pageManager_->ApplyChanges(SessionOf(cursor));
}

void TVRDMemoryTableData::OpenTable(TVRDCursor* cursor) {
    if (cursor != nullptr && GetTableName().empty()) SetTableName(cursor->TableName);
    TVRDTableData::OpenTable(cursor);
}

void TVRDMemoryTableData::CloseTable(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    TVRDTableData::CloseTable(cursor);
    blobs_.FreePendingOf(cursor, {});
}

void TVRDMemoryTableData::AddIndex(TVRDIndexDef& indexDef, TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    TVRDTableData::AddIndex(indexDef, cursor);
    ApplyCursorChanges(cursor);
}

void TVRDMemoryTableData::DeleteIndex(int32_t indexId, TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    TVRDTableData::DeleteIndex(indexId, cursor);
    ApplyCursorChanges(cursor);
}

int64_t TVRDMemoryTableData::GetMaxRecordNo(int32_t /*sessionId*/) {
    return GetRecordManager() != nullptr ? GetRecordManager()->GetRecordCount() : 0;
}

void TVRDMemoryTableData::RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) {
    recordId.Number = static_cast<int32_t>(recordNo);
    recordId.SubNumber = 0;
}

// ---------------------------------------------------------------- records

void TVRDMemoryTableData::UpkeepBitmap(TVRDCursor* cursor) {
    TVRDRecordBitmap* bitmap = cursor->RecordBitmap.get();
    if (bitmap == nullptr) return;
    if (IsRecordAccepted(cursor)) {
        bitmap->IncludeRecord(cursor->CurrentRecordId);
    } else {
        bitmap->ExcludeRecord(cursor->CurrentRecordId);
    }
}

void TVRDMemoryTableData::EndEdit(TVRDCursor* cursor) { blobs_.FreePendingOf(cursor, BlobHandlesOf(cursor->CurrentBuffer)); }

bool TVRDMemoryTableData::InsertRecord(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(10010, "Nil pointer occured");
    if (cursor->CurrentBuffer == nullptr) throw EVRDException(10018, "Nil pointer occured");
    // A buffer that refers to a block that is gone would store a handle to
    // nothing.
    if (!BlobsAreLive(cursor->CurrentBuffer)) return false;
    TVRDRecordId recordId;
    if (!Records()->InsertRecord(SessionOf(cursor), cursor->CurrentBuffer, recordId)) return false;
    const TVRDRecordId previousId = cursor->CurrentRecordId;
    cursor->CurrentRecordId = recordId;
    // The keys go in before anything else follows the record, so that a key
    // an index refuses leaves only the record to withdraw.
    if (GetIndexManager() != nullptr && !GetIndexManager()->InsertKeys(cursor)) {
        const bool withdrawn = Records()->WithdrawLastInsert(recordId);
        cursor->CurrentRecordId = previousId;
        if (!withdrawn) {
            // Cannot happen under the table lock; were it to, the record goes
            // the ordinary way rather than stay without its keys.
            Records()->DeleteRecord(SessionOf(cursor), recordId);
        }
        // Index pages that took and gave back an entry.
        ApplyChanges(SessionOf(cursor), InTransaction(cursor));
        return false;
    }
    for (uint32_t handle : BlobHandlesOf(cursor->CurrentBuffer)) blobs_.AddStoredReference(handle);
    EndEdit(cursor);
    UpkeepBitmap(cursor);
    cursor->BeforeFirst = false;
    cursor->AfterLast = false;
    ApplyChanges(SessionOf(cursor), InTransaction(cursor));
    return true;
}

bool TVRDMemoryTableData::UpdateRecord(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(10014, "Nil pointer occured");
    if (cursor->CurrentBuffer == nullptr) throw EVRDException(10017, "Nil pointer occured");
    // Checked before the keys move, so that a refused update leaves the
    // indexes as they were.
    const uint8_t* stored = Records()->StoredRecord(cursor->CurrentRecordId.Number);
    if (stored == nullptr || !BlobsAreLive(cursor->CurrentBuffer)) return false;
    const std::vector<uint32_t> oldHandles = BlobHandlesOf(stored);
    if (GetIndexManager() != nullptr) GetIndexManager()->UpdateKeys(cursor, true);
    const bool updated = Records()->UpdateRecord(SessionOf(cursor), cursor->CurrentBuffer, cursor->CurrentRecordId);
    if (GetIndexManager() != nullptr) GetIndexManager()->UpdateKeys(cursor, false);
    if (!updated) return false;
    // The new handles are taken before the old ones are given up: a BLOB
    // the update kept is held throughout.
    for (uint32_t handle : BlobHandlesOf(cursor->CurrentBuffer)) blobs_.AddStoredReference(handle);
    for (uint32_t handle : oldHandles) blobs_.ReleaseStoredReference(handle);
    EndEdit(cursor);
    UpkeepBitmap(cursor);
    ApplyChanges(SessionOf(cursor), InTransaction(cursor));
    return true;
}

bool TVRDMemoryTableData::DeleteRecord(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(10013, "Nil pointer occured");
    const TVRDRecordId recordId = cursor->CurrentRecordId;
    if (Records()->StoredRecord(recordId.Number) == nullptr) return false;

    // The record's neighbour in the cursor's order becomes its position,
    // unless the cursor reads none.
    TVRDRecordId neighbour;
    const bool hasNeighbour = !cursor->NoPositionAfterDelete && FindDeleteNeighbour(cursor, neighbour);

    const std::vector<uint32_t> oldHandles = BlobHandlesOf(Records()->StoredRecord(recordId.Number));
    if (GetIndexManager() != nullptr) GetIndexManager()->DeleteKeys(cursor);
    const int32_t counterBefore = Records()->GetChangeCounter();
    const bool deleted = Records()->DeleteRecord(SessionOf(cursor), recordId);
    if (deleted) {
        for (uint32_t handle : oldHandles) blobs_.ReleaseStoredReference(handle);
        TVRDRecordBitmap* bitmap = cursor->RecordBitmap.get();
        if (bitmap != nullptr) {
            bitmap->ExcludeRecord(recordId);
            if (bitmap->GetVersion() == counterBefore && !cursor->HasScanKeyFields())
                bitmap->SetVersion(Records()->GetChangeCounter());
        }
        if (hasNeighbour) {
            cursor->BeforeFirst = false;
            cursor->AfterLast = false;
            cursor->CurrentRecordId = neighbour;
        } else {
            cursor->BeforeFirst = true;
            cursor->AfterLast = false;
        }
        ApplyChanges(SessionOf(cursor), InTransaction(cursor));
    }
    return deleted;
}

void TVRDMemoryTableData::SetRecNoInStorageOrder(TVRDCursor* cursor, int64_t recNo) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(10074, "Nil pointer occured");
    const int64_t slot = Records()->RecNoToRecordId(recNo - 1);
    if (slot != -1) cursor->CurrentRecordId = TVRDRecordId{static_cast<int32_t>(slot), 0};
}

int64_t TVRDMemoryTableData::GetRecNoInStorageOrder(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(10033, "Nil pointer occured");
    return Records()->RecordIdToRecNo(cursor->CurrentRecordId.Number);
}

int64_t TVRDMemoryTableData::GetStoredRecordCount(TVRDCursor* /*cursor*/) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(10009, "Nil pointer occured");
    return GetRecordManager()->GetRecordCount();
}

int64_t TVRDMemoryTableData::GetLastAutoincValue(TVRDCursor* cursor, int32_t fieldNo) {
    return GetFieldManager()->GetLastVal(cursor != nullptr ? cursor->Session : nullptr, fieldNo);
}

// ---------------------------------------------------------------- database storage

TVRDMemoryDatabaseData::TVRDMemoryDatabaseData() : TVRDDatabaseData(kDatabaseName) {}

void TVRDMemoryDatabaseData::AddSession(TVRDBaseSession* session) {
    session->SessionId = 0;
    TVRDDatabaseData::AddSession(session);
}

TVRDTableData* TVRDMemoryDatabaseData::CreateTableData(TVRDCursor* cursor) {
    return AddTableData(
        std::make_unique<TVRDMemoryTableData>(this, cursor->TableName, TVRDMemoryTableData::kRecordGrowthStep));
}

int32_t TVRDMemoryDatabaseData::NextObjectId() {
    TVRDDatabaseLock guard(this);
    return ++lastObjectId_;
}

}  // namespace vrd
