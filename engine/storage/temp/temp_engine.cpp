/*
 * Builds temporary tables and their database on the shared table layer. Each table owns one page
 * store, lends the base class a plain pointer to it, and puts its index manager on the same store.
 * CreateTable sets up store, definitions, record manager and BLOB stream in that order. An insert
 * then stores the record, updates the cursor's bitmap and the index keys, and applies the
 * session's pages unless a transaction is open. Teardown runs the other way, indexes before the
 * store, and closing the database closes and frees its tables one by one.
 */
#include "engine/storage/temp/temp_engine.h"

#include "engine/core/base/exception.h"
#include "engine/core/table/constraint_manager.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/session.h"

namespace vrd {

namespace {

// A missing cursor or session counts as no transaction, so callers may test any cursor without
// checking it first.
bool InTransaction(const TVRDCursor* cursor) {
    return cursor != nullptr && cursor->Session != nullptr && cursor->Session->InTransaction;
}

// Session ids whose page lists a temporary table may hold: every session of
// "TEMP" has id 0, and operations without a cursor use -2.
constexpr int32_t kSessionIds[] = {0, -2};

}  // namespace

// ---------------------------------------------------------------- life

TVRDTemporaryTableData::TVRDTemporaryTableData(TVRDDatabaseData* databaseData, std::string_view tableName,
                                               int32_t writeBufferCapacity, int32_t growthStep)
    : TVRDTableData(databaseData), writeBufferCapacity_(writeBufferCapacity), growthStep_(growthStep) {
    SetTableName(tableName);
    // CreateTable makes the store the table keeps; until then operations
    // find one that holds nothing.
    ReplacePageManager(false);
}

// Close returns at once if the owner already called it. It leaves the constraint and record
// managers in place, and a throw can stop it halfway, so FreeQuietly always runs after it to
// release what remains.
TVRDTemporaryTableData::~TVRDTemporaryTableData() {
    try {
        Close();
    } catch (...) {
        // Reported by the close step when the owner called it; a destructor
        // only gives everything back.
    }
    FreeQuietly();
}

// Each stage has its own try block, so a failure in one does not keep the next from running.
// Nothing may escape, since an exception leaving a noexcept function ends the program.
void TVRDTemporaryTableData::FreeQuietly() noexcept {
    // The indexes work on the page store: they go before it does.
    try {
        SetIndexManager(nullptr);
    } catch (...) {
    }
    try {
        SetConstraintManager(nullptr);
        SetRecordManager(nullptr);
        blobStream_.reset();
    } catch (...) {
    }
    SetPageManager(nullptr);
    // The pointer is taken out of the unique_ptr because reset() is noexcept: a throwing store
    // destructor would end the program there, while a plain delete lets the catch below receive
    // it.
    if (TVRDTemporaryPageManager* pages = pageManager_.release()) {
        try {
            // Pages a session never committed are dropped with the store.
            for (int32_t sessionId : kSessionIds) pages->CancelChanges(sessionId);
        } catch (...) {
        }
        try {
            delete pages;
        } catch (...) {
            // The store is freed whatever its destructor reports.
        }
    }
}

// Without a store there is nothing to do, which makes a second call harmless. Emptying and index
// deletion need the store, so they come before it is detached. If one of them throws, pageManager_
// is still set and the store remains owned by the table.
void TVRDTemporaryTableData::Close() {
    if (pageManager_ == nullptr) return;
    EmptyAll(false);
    DeleteAllIndexes(nullptr);
    // EmptyAll has applied its own changes already; this call covers what deleting the indexes
    // changed afterwards.
    pageManager_->ApplyChanges(-2);
    SetIndexManager(nullptr);
    SetPageManager(nullptr);
    // The page store's close step reports pages left uncommitted (20097)
    // after freeing everything; the store goes either way.
    std::unique_ptr<TVRDTemporaryPageManager> pages = std::move(pageManager_);
    // The local pointer owns the store by now, so the member is null and the store is freed on
    // return or on a throw.
    pages->Close();
}

void TVRDTemporaryTableData::ReplacePageManager(bool memoryOnly) {
    // Indexes over the old store go first.
    SetIndexManager(nullptr);
    auto pages = std::make_unique<TVRDTemporaryPageManager>(memoryOnly);
    // The base class gets the new pointer while the old store still exists; the move on the next
    // line destroys the old one. In the other order the base would briefly point at freed memory.
    SetPageManager(pages.get());
    pageManager_ = std::move(pages);
}

// ---------------------------------------------------------------- definitions

void TVRDTemporaryTableData::CreateRecordManager() {
    // The old manager goes before the new one is built, so the two never coexist. InMemory and the
    // record buffer size are read here, so CreateTable settles both the mode and the fields first.
    SetRecordManager(nullptr);
    SetRecordManager(std::make_unique<TVRDTemporaryRecordManager>(GetRecordBufferSize(), writeBufferCapacity_,
                                                                  growthStep_, InMemory));
}

void TVRDTemporaryTableData::SetFieldDefs(TVRDFieldDefs& fieldDefs) {
    SetFieldManager(std::make_unique<TVRDBaseFieldManager>(this));
    TVRDTableData::SetFieldDefs(fieldDefs);
}

void TVRDTemporaryTableData::SetIndexDefs(TVRDIndexDefs& indexDefs) {
    SetIndexManager(nullptr);
    // Temporary indexes share the table's store: the table is never rolled
    // back, so they need no store of their own.
    SetIndexManager(std::make_unique<TVRDBaseIndexManager>(this, Pages()));
    TVRDTableData::SetIndexDefs(indexDefs);
}

void TVRDTemporaryTableData::SetConstraintDefs(TVRDConstraintDefs& constraintDefs) {
    SetConstraintManager(nullptr);
    SetConstraintManager(std::make_unique<TVRDBaseConstraintManager>(this));
    TVRDTableData::SetConstraintDefs(constraintDefs);
}

void TVRDTemporaryTableData::CreateTable(TVRDCursor* cursor, TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                                         TVRDConstraintDefs& constraintDefs) {
    // Refused before anything is replaced, so a failed call with no fields leaves the present
    // table as it was.
    if (fieldDefs.GetCount() < 1) throw EVRDException(10132, "Error creating table - no fields were specified");
    if (cursor != nullptr) {
        SetTableName(cursor->TableName);
        // Must precede ReplacePageManager and CreateRecordManager, which both take their storage
        // mode from this member.
        InMemory = cursor->InMemoryRequest;
    }
    FreeBlobStream();
    ReplacePageManager(InMemory);
    SetFieldDefs(fieldDefs);
    SetIndexDefs(indexDefs);
    SetConstraintDefs(constraintDefs);
    CreateRecordManager();
    if (cursor != nullptr) GetRecordSizes(cursor);
    CreateBlobStream();
    GetIndexManager()->CreateIndexes(cursor);
    // Inside a transaction the new pages stay pending under the session's id. Without a cursor
    // nothing is applied here either.
    if (cursor != nullptr && !InTransaction(cursor)) pageManager_->ApplyChanges(SessionIdOf(cursor));
}

// ---------------------------------------------------------------- table operations

void TVRDTemporaryTableData::DeleteTable(TVRDCursor* cursor, bool force) { TVRDTableData::DeleteTable(cursor, force); }

// Runs and applies its changes under id -2, whichever cursor asked for it. pageManager_ must be
// set. Close passes false because a new BLOB stream would be made only to be thrown away with the
// store.
void TVRDTemporaryTableData::EmptyAll(bool remakeBlobStream) {
    FreeBlobStream();
    TVRDTableData::EmptyTable(nullptr);
    if (GetRecordManager() != nullptr) Records()->EmptyTable(-2);
    pageManager_->ApplyChanges(-2);
    // An emptied table takes BLOB values again at once.
    if (remakeBlobStream) CreateBlobStream();
}

void TVRDTemporaryTableData::EmptyTable(TVRDCursor* /*cursor*/) { EmptyAll(true); }

void TVRDTemporaryTableData::OpenTable(TVRDCursor* cursor) {
    if (cursor != nullptr) SetTableName(cursor->TableName);
    TVRDTableData::OpenTable(cursor);
}

void TVRDTemporaryTableData::CloseTable(TVRDCursor* cursor) { TVRDTableData::CloseTable(cursor); }

void TVRDTemporaryTableData::AddIndex(TVRDIndexDef& indexDef, TVRDCursor* cursor) {
    // Held until the changes are applied, so nobody else taking the table lock meets a half-made
    // index.
    TVRDTableLock guard(this);
    TVRDTableData::AddIndex(indexDef, cursor);
    ApplyCursorChanges(cursor);
}

void TVRDTemporaryTableData::DeleteIndex(int32_t indexId, TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    TVRDTableData::DeleteIndex(indexId, cursor);
    ApplyCursorChanges(cursor);
}

int64_t TVRDTemporaryTableData::GetMaxRecordNo(int32_t /*sessionId*/) {
    return GetRecordManager() != nullptr ? GetRecordManager()->GetRecordCount() : 0;
}

int64_t TVRDTemporaryTableData::RecordIdToNo(const TVRDRecordId& recordId) {
    return TVRDTemporaryRecordManager::RecordIdToNumber(recordId);
}

void TVRDTemporaryTableData::RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) {
    recordId = TVRDTemporaryRecordManager::NumberToRecordId(recordNo);
}

// ---------------------------------------------------------------- records

bool TVRDTemporaryTableData::InsertRecord(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(10134, "Nil pointer occured");
    if (cursor->CurrentBuffer == nullptr) throw EVRDException(10135, "Nil pointer occured");
    TVRDRecordId recordId;
    bool stored = false;
    // An exception from the record manager is reported as a plain refusal. The cursor has not been
    // touched yet, so it keeps its old position when false is returned.
    try {
        stored = Records()->InsertRecord(SessionIdOf(cursor), cursor->CurrentBuffer, recordId);
    } catch (...) {
        stored = false;
    }
    if (!stored) return false;
    // Set before the filter test and InsertKeys, which receive only the cursor and have no other
    // way to learn the new record's id.
    cursor->CurrentRecordId = recordId;
    if (TVRDRecordBitmap* bitmap = cursor->RecordBitmap.get()) {
        if (IsRecordAccepted(cursor)) {
            bitmap->IncludeRecord(recordId);
        } else {
            bitmap->ExcludeRecord(recordId);
        }
    }
    if (GetIndexManager() != nullptr) GetIndexManager()->InsertKeys(cursor);
    // The cursor now stands on a record. Flags left over would make the next GetRecord navigate
    // from an end of the table instead.
    cursor->BeforeFirst = false;
    cursor->AfterLast = false;
    if (!InTransaction(cursor)) pageManager_->ApplyChanges(SessionIdOf(cursor));
    return true;
}

// Plain storage order, with no index (id -1) and no filter, is read straight from the record
// manager; anything else takes the general path of the base class.
uint8_t TVRDTemporaryTableData::GetRecord(TVRDCursor* cursor, uint8_t kind) {
    TVRDTemporaryRecordManager* records = Records();
    if (records == nullptr || cursor->CurrentIndexId != -1 || cursor->IsFiltering())
        return TVRDTableData::GetRecord(cursor, kind);
    // Tested before the buffer, so reading an empty table needs no buffer and gives the same
    // answer for every kind of move.
    if (records->GetRecordCount() == 0) return kNavAfterLast;
    if (cursor->CurrentBuffer == nullptr) throw EVRDException(10016, "Nil pointer occured");
    TVRDNavigationRequest request;
    request.Kind = kind;
    request.RecordId = cursor->CurrentRecordId;
    request.Buffer = cursor->CurrentBuffer;
    request.BeforeFirst = cursor->BeforeFirst;
    request.AfterLast = cursor->AfterLast;
    records->GetRecord(SessionIdOf(cursor), request);
    // Position and flags are copied back whatever the result, so the cursor follows the record
    // manager even when no record was found.
    cursor->CurrentRecordId = request.RecordId;
    cursor->BeforeFirst = request.BeforeFirst;
    cursor->AfterLast = request.AfterLast;
    return request.Result;
}

// True when an insert comes down to storing the buffer: no filter, built bitmap or index to keep
// up to date, and no autoincrement or BLOB field. One BLOB field among ten is enough for false.
bool TVRDTemporaryTableData::TakesPrivateAppends(const TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr || GetFieldManager() == nullptr || cursor == nullptr) return false;
    if (cursor->IsFiltering() || (cursor->RecordBitmap != nullptr && cursor->RecordBitmap->IsBuilt())) return false;
    if (GetIndexManager() != nullptr && GetIndexManager()->GetIndexDefs().GetCount() > 0) return false;
    const TVRDFieldDefs& fields = GetFieldManager()->GetFieldDefs();
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
        const DataType type = fields.GetFieldDef(i)->DataType;
        if (IsAutoincDataType(type) || IsBlobDataType(type)) return false;
    }
    return true;
}

// InsertRecord without the lock, null checks, bitmap, index keys and page commit. Call it only
// after TakesPrivateAppends returned true, with CurrentBuffer set and nobody else using the table,
// and end the run with FinishPrivateAppends.
bool TVRDTemporaryTableData::AppendPrivately(TVRDCursor* cursor) {
    TVRDRecordId recordId;
    try {
        if (!Records()->InsertRecord(SessionIdOf(cursor), cursor->CurrentBuffer, recordId)) return false;
    } catch (...) {
        return false;
    }
    cursor->CurrentRecordId = recordId;
    cursor->BeforeFirst = false;
    cursor->AfterLast = false;
    return true;
}

void TVRDTemporaryTableData::FinishPrivateAppends(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    // One commit serves the whole run of appends; in a transaction the pages stay pending, as
    // after InsertRecord.
    if (!InTransaction(cursor)) pageManager_->ApplyChanges(SessionIdOf(cursor));
}

// Single records are neither deleted nor changed here: a stored record stays until the table is
// emptied, recreated or closed.
bool TVRDTemporaryTableData::DeleteRecord(TVRDCursor* /*cursor*/) { return false; }

bool TVRDTemporaryTableData::UpdateRecord(TVRDCursor* /*cursor*/) { return false; }

void TVRDTemporaryTableData::SetRecNoInStorageOrder(TVRDCursor* cursor, int64_t recNo) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(10136, "Nil pointer occured");
    // Record numbers start at 1 and stored numbers at 0: 5 becomes 4, while 1, 0 and negative
    // values all become 0. There is no check against the record count.
    cursor->CurrentRecordId = TVRDTemporaryRecordManager::NumberToRecordId(recNo < 2 ? 0 : recNo - 1);
}

int64_t TVRDTemporaryTableData::GetRecNoInStorageOrder(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(10137, "Nil pointer occured");
    // The reverse step: stored number 4 is reported as record 5.
    return TVRDTemporaryRecordManager::RecordIdToNumber(cursor->CurrentRecordId) + 1;
}

int64_t TVRDTemporaryTableData::GetStoredRecordCount(TVRDCursor* /*cursor*/) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(10133, "Nil pointer occured");
    return GetRecordManager()->GetRecordCount();
}

// ---------------------------------------------------------------- database storage

TVRDTemporaryDatabaseData::TVRDTemporaryDatabaseData() : TVRDDatabaseData(kDatabaseName) {}

TVRDTemporaryDatabaseData::~TVRDTemporaryDatabaseData() = default;

void TVRDTemporaryDatabaseData::Close() {
    TVRDDatabaseLock guard(this);
    // Always takes table 0, relying on FreeTableData to remove it from the list so that the count
    // falls.
    while (GetTableDataCount() > 0) {
        auto* table = static_cast<TVRDTemporaryTableData*>(GetTableDataAt(0));
        table->DeleteTable(nullptr, false);
        try {
            table->Close();
        } catch (...) {
            // The failing table is freed before the error goes on, so a repeated Close carries on
            // with the tables still listed.
            FreeTableData(table);
            throw;
        }
        FreeTableData(table);
    }
}

TVRDTableData* TVRDTemporaryDatabaseData::CreateTableData(TVRDCursor* cursor) {
    return AddTableData(std::make_unique<TVRDTemporaryTableData>(this, cursor->TableName,
                                                                 TVRDTemporaryTableData::kWriteBufferCapacity,
                                                                 TVRDTemporaryTableData::kGrowthStep));
}

int32_t TVRDTemporaryDatabaseData::NextObjectId() {
    TVRDDatabaseLock guard(this);
    // Incremented under the database lock, so two callers never receive the same id.
    return ++objectIdCounter_;
}

}  // namespace vrd
