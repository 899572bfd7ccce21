/*
 * Binds a cursor to a table storage that other cursors may share, keeps the cursor's own copies of
 * the field, index and constraint definitions, and passes table, lock and index work on to the
 * storage. Creating, deleting, emptying and renaming first close the cursor's table, then work on
 * a storage fetched under the database lock. Opening takes the database lock, then the storage's
 * lock, and then copies the definitions. Between the runs of a kept statement the storage can be
 * let go while the copies stay. They are reused only if definitionsVersion_ still equals the
 * storage's version, and 0 there means that no usable copy exists.
 */
#include "engine/sql/cursor/local_cursor.h"

#include <cstring>

#include "engine/core/base/exact_type_cast.h"
#include "engine/core/base/exception.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/table/constraint_manager.h"
#include "engine/core/table/database_data.h"
#include "engine/core/table/expression.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/session.h"
#include "engine/core/table/table_data.h"
#include "engine/core/base/scope_guard.h"
#include "engine/sql/session/local_session.h"
#include "engine/storage/disk/disk_table.h"
#include "engine/storage/disk/table_locks_file.h"
#include "engine/storage/temp/temp_engine.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {

// The storage as a disk table's, or nullptr: told by its kind, which a
// kept statement's every run asks, rather than by a cast through the type
// hierarchy.
TVRDDiskTableData* DiskStorage(TVRDTableData* tableData) {
    // The static_cast is right only as long as every storage that reports Disk really is a
    // TVRDDiskTableData. A new storage class must not reuse that kind.
    return tableData != nullptr && tableData->StorageKind() == TVRDTableData::Storage::Disk
               ? static_cast<TVRDDiskTableData*>(tableData)
               : nullptr;
}

// A disk table storage is freed once no cursor has it open; the others stay
// with their database.
void FreeIfUnused(TVRDTableData* tableData) {
    // Does nothing for a storage of another kind or for nullptr. After the call the pointer may be
    // dangling, so callers use it last.
    if (TVRDDiskTableData* disk = DiskStorage(tableData)) disk->FreeIfUnused();
}

bool IsDiskDatabase(TVRDDatabaseData* database) { return dynamic_cast<TVRDDiskDatabaseData*>(database) != nullptr; }

}  // namespace

// Looks nothing up: the name may belong to a table that does not exist yet, as CreateTable needs.
// The storage is bound later, by OpenTable, OpenTableData or ReopenKeptTable.
TVRDLocalCursor::TVRDLocalCursor(TVRDBaseSession* session, std::string_view tableName) {
    Session = session;
    TableName = std::string(tableName);
}

TVRDLocalCursor::~TVRDLocalCursor() {
    try {
        CloseTable();
    } catch (...) {
        // Nothing is left bound either way; CloseTable called before shows
        // the failure.
    }
}

TVRDDatabaseData* TVRDLocalCursor::Database() const {
    // Every kept statement's run reopens its table through here.
    auto* session = ExactTypeFirstCast<TVRDLocalSession>(Session);
    // The session's storage comes first. Without one, an open table still leads to its database,
    // and with neither the call throws, so callers need no null check.
    TVRDDatabaseData* database = session != nullptr ? session->GetStorage() : nullptr;
    if (database == nullptr) {
        if (TableData != nullptr) return TableData->GetDatabaseData();
        throw EVRDException(20151, "Pointer is nil");
    }
    return database;
}

TVRDDiskTableData* TVRDLocalCursor::DiskTable() const { return DiskStorage(TableData); }

// Gives nullptr for an unbound cursor, for a storage not on disk and for a disk table used by a
// single user, so one test tells the caller whether other users must be reckoned with.
TVRDDiskTableData* TVRDLocalCursor::SharedDiskTable() const {
    TVRDDiskTableData* disk = DiskTable();
    return disk != nullptr && disk->IsMultiUser() ? disk : nullptr;
}

bool TVRDLocalCursor::IsTemporaryTable() const {
    return TableData != nullptr && TableData->StorageKind() == TVRDTableData::Storage::Temporary;
}

// Needs an open table, and so does the matching UnlockDatabaseData. The table must therefore not
// be closed between the two calls.
void TVRDLocalCursor::LockDatabaseData() {
    if (TableData == nullptr) throw EVRDException(10260, "Nil pointer occured");
    TableData->LockDatabaseData();
}

void TVRDLocalCursor::UnlockDatabaseData() {
    if (TableData == nullptr) throw EVRDException(10261, "Nil pointer occured");
    TableData->UnlockDatabaseData();
}

// Databases that are not on disk have nothing to hold and are passed over silently.
// ReleaseTableDefinitions makes the same test, so callers can pair the two without asking for the
// kind.
void TVRDLocalCursor::HoldTableDefinitions() {
    if (auto* disk = dynamic_cast<TVRDDiskDatabaseData*>(Database())) disk->HoldTableDefinitions();
}

void TVRDLocalCursor::ReleaseTableDefinitions() {
    if (auto* disk = dynamic_cast<TVRDDiskDatabaseData*>(Database())) disk->ReleaseTableDefinitions();
}

// ---------------------------------------------------------------- tables

void TVRDLocalCursor::CreateTable(TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                                  TVRDConstraintDefs& constraintDefs) {
    // The cursor's own table may be the very one that is replaced below, so it is let go first.
    CloseTable();
    TVRDDatabaseData* database = Database();
    // Held from the test for an existing table to the end of the creation, so the steps count as
    // one. DeleteTable takes the same lock again inside it, so the lock has to be re-entrant.
    TVRDDatabaseLock lock(database);
    // Creating a table replaces one of the same name.
    if (database->TableExists(TableName)) DeleteTable(true);
    // Must come after DeleteTable, which may free the old storage of this name.
    TVRDTableData* tableData = database->GetTableData(this);
    if (tableData == nullptr) throw EVRDException(20151, "Pointer is nil");
    try {
        tableData->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
    } catch (...) {
        // A storage whose table was never made is of no use to anybody.
        if (tableData->GetOpenCursorCount() == 0) {
            // A disk storage decides for itself whether it can go. Any other belongs to its
            // database, which has to free it.
            if (IsDiskDatabase(database))
                FreeIfUnused(tableData);
            else
                database->FreeTableData(tableData);
        }
        throw;
    }
    // The cursor is not left open on the new table: TableData is still nullptr here, and a disk
    // storage that nobody has open is let go. OpenTable is a separate step.
    FreeIfUnused(tableData);
}

void TVRDLocalCursor::DeleteTable(bool force) {
    CloseTable();
    TVRDDatabaseData* database = Database();
    TVRDDatabaseLock lock(database);
    if (!database->TableExists(TableName)) throw EVRDException(20132, "Table '%s' not found", {TableName});
    TVRDTableData* tableData = database->GetTableData(this);
    if (tableData == nullptr) throw EVRDException(10027, "Table not found, table name = %s", {TableName});
    // The sequence values of the table's fields end with it.
    if (Session != nullptr && tableData->GetFieldManager() != nullptr) {
        // The ids are read before the table is deleted, while the field definitions are still
        // there to name them.
        const TVRDFieldDefs& defs = tableData->GetFieldManager()->GetFieldDefs();
        for (int32_t i = 0; i < defs.GetCount(); ++i) Session->RemoveNamedObject(defs.GetFieldDef(i)->ObjectId);
    }
    try {
        tableData->DeleteTable(this, force);
    } catch (...) {
        FreeIfUnused(tableData);
        throw;
    }
    // On success a storage outside a disk database is freed as well, since its table no longer
    // exists. After a failure, above, such a storage stays with its database.
    if (IsDiskDatabase(database))
        FreeIfUnused(tableData);
    else
        database->FreeTableData(tableData);
}

void TVRDLocalCursor::EmptyTable() {
    CloseTable();
    TVRDDatabaseData* database = Database();
    TVRDDatabaseLock lock(database);
    if (!database->TableExists(TableName)) throw EVRDException(20133, "Table '%s' not found", {TableName});
    TVRDTableData* tableData = database->GetTableData(this);
    if (tableData == nullptr) throw EVRDException(10073, "Table not found, table name = %s", {TableName});
    // Declared after the lock and so run before the lock is released, whether the emptying
    // succeeds or throws.
    TVRDScopeExit release([&] { FreeIfUnused(tableData); });
    tableData->EmptyTable(this);
}

void TVRDLocalCursor::RenameTable(std::string_view newName) {
    CloseTable();
    TVRDDatabaseData* database = Database();
    TVRDDatabaseLock lock(database);
    if (!database->TableExists(TableName)) throw EVRDException(20134, "Table '%s' not found", {TableName});
    // A new name that differs only in case, such as "orders" to "Orders", skips the test for an
    // existing table, because the table found could be this one.
    const bool onlyCase = rtl::AnsiUpperCase(newName) == rtl::AnsiUpperCase(TableName);
    if (!onlyCase && database->TableExists(newName))
        throw EVRDException(30451, "Table %s already exists", {std::string(newName)});
    // An identical name also passes as a change of case only, so it has to be refused here.
    if (newName == TableName) throw EVRDException(30452, "Cannot rename table '%s' into itself", {TableName});
    TVRDTableData* tableData = database->GetTableData(this);
    if (tableData == nullptr) throw EVRDException(10151, "Table not found, table name = %s", {TableName});
    {
        // The inner block lets the storage go before the cursor takes the new name. If the
        // renaming throws, TableName keeps the old name.
        TVRDScopeExit release([&] { FreeIfUnused(tableData); });
        tableData->RenameTable(newName, this);
    }
    TableName = std::string(newName);
}

void TVRDLocalCursor::InitFieldDefs() {
    if (TableData == nullptr || TableData->GetFieldManager() == nullptr) throw EVRDException(20151, "Pointer is nil");
    // A dataset opening over this cursor asks again for what the cursor's
    // own open copied a moment before: the copy stands while the storage
    // shows the version it was taken at.
    const uint64_t version = TableData->DefinitionsVersion();
    // 0 stands for no valid copy, so it must be excluded before the versions are compared.
    const bool current = definitionsVersion_ != 0 && definitionsVersion_ == version;
    if (!current) {
        // Cleared before the copying starts: if a step below throws, a half-made copy does not
        // pass for a current one.
        definitionsVersion_ = 0;
        FieldDefs.Assign(TableData->GetFieldManager()->GetFieldDefs());
        FieldDefs.CalculateOffsets();
    }
    const int32_t count = FieldDefs.GetCount();
    // The null bitmap's size goes to SetRecordSizes along with the data size. A table without
    // fields gets 0 for both.
    const int32_t first = count > 0 ? FieldDefs.GetNullBitmapSize() : 0;
    int32_t dataSize = 0;
    if (count > 0) {
        const TVRDFieldDef* last = FieldDefs.GetFieldDef(count - 1);
        // The record ends where its last field ends: an offset of 20 and a size of 4 give 24. This
        // relies on the last definition also being the last in memory.
        dataSize = last->MemoryOffset + last->MemorySize;
    }
    SetRecordSizes(dataSize, first);
    // A kept projection has its own visible fields, which must survive a reopen. Otherwise the
    // visible fields are the table's own, each pointing to the table field of the same number.
    if (!ProjectionKept) {
        VisibleFieldDefs.Assign(FieldDefs);
        for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) VisibleFieldDefs.GetFieldDef(i)->TableFieldNo = i;
    }
    // With an unchanged version the constraint copy is still right too. Only the sizes and the
    // visible fields had to be set again.
    if (current) return;
    ReloadConstraintDefs();
    // Must stay after ReloadConstraintDefs, which sets the version to 0. The stamp says that
    // fields and constraints were both taken at this version.
    definitionsVersion_ = version;
}

void TVRDLocalCursor::ReloadConstraintDefs() {
    // Taken alone, the copy no longer pairs with the field definitions'.
    definitionsVersion_ = 0;
    ConstraintDefs.Clear();
    if (TableData != nullptr && TableData->GetConstraintManager() != nullptr)
        ConstraintDefs.Assign(TableData->GetConstraintManager()->GetConstraintDefs());
}

// Leaves definitionsVersion_ at 0, so the next InitFieldDefs copies the fields again and a release
// followed by ReopenKeptTable does not accept the old copies.
void TVRDLocalCursor::ReloadDefinitions() {
    ReloadIndexDefs();
    ReloadConstraintDefs();
}

void TVRDLocalCursor::OpenTable() {
    if (TableData != nullptr) return;
    TVRDDatabaseData* database = Database();
    // CloseTable takes the same lock before it frees a storage, so one found here cannot vanish
    // before it is opened.
    TVRDDatabaseLock lock(database);
    TVRDTableData* tableData = database->FindTableData(this);
    if (tableData == nullptr) {
        // Only a disk database can make a storage for a table that is not loaded. In the others a
        // table without a storage does not exist.
        if (!IsDiskDatabase(database))
            throw EVRDException(10028, "Table not found, table name = %s", {TableName});
        tableData = database->CreateTableData(this);
    }
    try {
        OpenTableData(tableData);
    } catch (...) {
        FreeIfUnused(tableData);
        throw;
    }
}

void TVRDLocalCursor::OpenTableData(TVRDTableData* tableData) {
    if (TableData != nullptr) return;
    TVRDTableLock lock(tableData);
    // The repair setting follows the first cursor to open the table. Later ones do not change it
    // under a storage already in use.
    if (tableData->GetOpenCursorCount() == 0) tableData->RepairOnOpen = RepairOnOpen;
    tableData->OpenTable(this);
    // Set once the storage has counted this cursor in: if OpenTable throws, the cursor is still
    // unbound and has nothing to close.
    TableData = tableData;
    try {
        BeforeFirst = true;
        AfterLast = false;
        ReloadIndexDefs();
        InitFieldDefs();
        RecordBitmap = std::make_unique<TVRDRecordBitmap>(TableData);
    } catch (...) {
        try {
            CloseTable();
        } catch (...) {
        }
        throw;
    }
}

// Drops what depends on the table and sets the version to 0, which makes ReopenKeptTable answer
// false. The visible fields of a kept projection stay.
void TVRDLocalCursor::FreeDefinitions() {
    definitionsVersion_ = 0;
    RecordBitmap.reset();
    keptBitmap_.reset();
    FilterExpression1.reset();
    FieldDefs.Clear();
    if (!ProjectionKept) VisibleFieldDefs.Clear();
    IndexDefs.Clear();
    ConstraintDefs.Clear();
}

void TVRDLocalCursor::CloseTable() {
    if (TableData == nullptr) {
        // There may still be copies kept by ReleaseTableKeepingDefinitions. Closing an unbound
        // cursor drops them, and calling it twice does no harm.
        FreeDefinitions();
        return;
    }
    TVRDTableData* tableData = TableData;
    // The database's lock, not the table storage's: the storage may be
    // freed below.
    TVRDDatabaseLock lock(tableData->GetDatabaseData());
    // The first failure is kept while the remaining steps still run, and it is rethrown at the
    // end. Leaving early would keep the cursor counted as open in the storage.
    std::exception_ptr failure;
    try {
        FreeBlobStreams(false);
    } catch (...) {
        failure = std::current_exception();
    }
    // What a failed close left is dropped; its callers' streams read as empty.
    for (BlobEntry& entry : blobStreams_)
        if (entry.handle != nullptr) entry.handle->Detach();
    blobStreams_.clear();
    // Cleared before the steps that can still fail, so the cursor is unbound whatever happens. The
    // local tableData carries the rest of the work.
    TableData = nullptr;
    FreeDefinitions();
    try {
        tableData->CloseTable(this);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        // Must follow the storage's CloseTable: until then this cursor counts as open and the
        // storage would not be freed.
        FreeIfUnused(tableData);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

// The lighter form of CloseTable between the runs of a kept statement. True means that the copies
// are still held and ReopenKeptTable is worth trying. False means that they are gone and OpenTable
// is needed.
bool TVRDLocalCursor::ReleaseTableKeepingDefinitions() {
    if (TableData == nullptr) return definitionsVersion_ != 0;
    // Open blob streams need the full close with its flushing and detaching, and that drops the
    // definitions too.
    if (!blobStreams_.empty()) {
        CloseTable();
        return false;
    }
    TVRDTableData* tableData = TableData;
    TVRDDatabaseLock lock(tableData->GetDatabaseData());
    TableData = nullptr;
    // It refers to the storage, which may be freed while the table sleeps:
    // it is put aside, unused, until the next open makes it anew.
    keptBitmap_ = std::move(RecordBitmap);
    std::exception_ptr failure;
    try {
        tableData->CloseTable(this);
    } catch (...) {
        failure = std::current_exception();
    }
    // A storage that neither sleeps nor serves another cursor is freed
    // below: the next open would load another one, whose definitions are
    // never the kept ones.
    const TVRDDiskTableData* disk = DiskStorage(tableData);
    // Asked before FreeIfUnused, after which the storage may no longer exist. It stays if another
    // cursor has it open, if it is not a disk table or if it is dormant.
    const bool stays = tableData->GetOpenCursorCount() > 0 || disk == nullptr || disk->IsDormant();
    try {
        FreeIfUnused(tableData);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    // Copies whose storage is gone could not match any later version, so they are dropped at once.
    if (failure || !stays) FreeDefinitions();
    if (failure) std::rethrow_exception(failure);
    return stays;
}

bool TVRDLocalCursor::ReopenKeptTable(bool readFollows) {
    // On an open table nothing is reopened and the position does not change. The answer only tells
    // whether the copies are still current.
    if (TableData != nullptr) return definitionsVersion_ != 0 && TableData->DefinitionsVersion() == definitionsVersion_;
    if (definitionsVersion_ == 0) return false;
    TVRDDatabaseData* database = Database();
    TVRDDatabaseLock lock(database);
    TVRDTableData* tableData = database->FindTableData(this);
    if (tableData == nullptr) {
        if (!IsDiskDatabase(database)) return false;
        tableData = database->CreateTableData(this);
    }
    try {
        TVRDTableLock tableLock(tableData);
        if (tableData->GetOpenCursorCount() == 0) tableData->RepairOnOpen = RepairOnOpen;
        // The request must be visible to the storage during OpenTable and at no other time, so the
        // guard below clears it even when the open throws. A lock taken this way is later handed
        // over by LockTable.
        ReadLockAtOpenRequest = readFollows;
        const TVRDScopeExit noRequest([&] { ReadLockAtOpenRequest = false; });
        tableData->OpenTable(this);
        TableData = tableData;
    } catch (...) {
        // Outside the storage's lock: the storage may be freed here.
        FreeIfUnused(tableData);
        throw;
    }
    // A storage loaded anew, or one whose definitions changed, draws a new
    // version: versions are never reused.
    if (tableData->DefinitionsVersion() != definitionsVersion_) {
        // The close also drops the outdated copies. The caller gets false with the cursor unbound
        // and can go on with OpenTable.
        CloseTable();
        return false;
    }
    BeforeFirst = true;
    AfterLast = false;
    if (keptBitmap_ != nullptr) {
        // The bitmap put aside still refers to the storage of the last run, so it is tied to the
        // present one before it is used again.
        keptBitmap_->Renew(TableData);
        RecordBitmap = std::move(keptBitmap_);
    } else {
        RecordBitmap = std::make_unique<TVRDRecordBitmap>(TableData);
    }
    return true;
}

// Starts another run on a table that stayed open: the position goes back before the first record
// and the bitmap is reset, while the definitions and the binding stay as they are.
void TVRDLocalCursor::RewindKeptTable() {
    if (TableData == nullptr) throw EVRDException(20221, "Pointer is nil");
    BeforeFirst = true;
    AfterLast = false;
    if (RecordBitmap != nullptr)
        RecordBitmap->Reset();
    else
        RecordBitmap = std::make_unique<TVRDRecordBitmap>(TableData);
}

// Without a disk table or a session there is no such lock, and the answer is false. The disk
// storage is asked under the database's lock, by session id.
bool TVRDLocalCursor::HoldsTransactionLock() {
    TVRDDiskTableData* disk = DiskTable();
    if (disk == nullptr || Session == nullptr) return false;
    TVRDDatabaseLock lock(TableData->GetDatabaseData());
    return disk->HoldsTransactionLock(Session->SessionId);
}

// Passes over the same cases as HoldsTransactionLock, so it may be called for any cursor.
void TVRDLocalCursor::KeepTransactionLock() {
    TVRDDiskTableData* disk = DiskTable();
    if (disk == nullptr || Session == nullptr) return;
    TVRDDatabaseLock lock(TableData->GetDatabaseData());
    disk->KeepPostedLock(Session->SessionId);
}

// ---------------------------------------------------------------- table locks

bool TVRDLocalCursor::LockTable(int32_t lockType) { return LockTable(lockType, 1, 0, true); }

void TVRDLocalCursor::UnlockTable(int32_t lockType) { UnlockTable(lockType, true); }

bool TVRDLocalCursor::LockTable(int32_t lockType, int32_t tries, int32_t delayMs, bool flag) {
    if (TableData == nullptr) throw EVRDException(20221, "Pointer is nil");
    TVRDDiskTableData* disk = DiskTable();
    // Tables not on disk have no table locks. Reporting success lets callers treat every kind of
    // table alike.
    if (disk == nullptr) return true;
    if (lockType == kTableLockRead && ReadLockFromOpen) {
        // Taken by the open (ReopenKeptTable): it is this request's now.
        ReadLockFromOpen = false;
        return true;
    }
    return disk->LockTable(Session->SessionId, static_cast<uint8_t>(lockType), tries, delayMs, flag);
}

bool TVRDLocalCursor::UnlockTable(int32_t lockType, bool flag) {
    if (TableData == nullptr) throw EVRDException(20222, "Pointer is nil");
    TVRDDiskTableData* disk = DiskTable();
    if (disk == nullptr) return true;
    return disk->UnlockTable(Session->SessionId, static_cast<uint8_t>(lockType), flag);
}

// ---------------------------------------------------------------- fields and indexes

void TVRDLocalCursor::RenameField(std::string_view oldName, std::string_view newName) {
    if (TableData == nullptr) throw EVRDException(20151, "Pointer is nil");
    TVRDTableLock lock(TableData);
    TableData->RenameField(oldName, newName);
}

void TVRDLocalCursor::ReloadIndexDefs() {
    IndexDefs.Clear();
    if (TableData != nullptr && TableData->GetIndexManager() != nullptr)
        IndexDefs.Assign(TableData->GetIndexManager()->GetIndexDefs());
}

// On an open table each call copies the definitions anew, so pointers taken from an earlier result
// are no longer valid. On an unbound cursor the last copy is returned, which is empty after
// CloseTable.
TVRDIndexDefs& TVRDLocalCursor::GetIndexDefs() {
    if (TableData != nullptr) {
        TVRDTableLock lock(TableData);
        ReloadIndexDefs();
    }
    return IndexDefs;
}

void TVRDLocalCursor::AddIndex(TVRDIndexDef& indexDef) {
    if (TableData == nullptr) throw EVRDException(20151, "Pointer is nil");
    if (IndexDefs.FindIndexDef(indexDef.Name()) != nullptr)
        throw EVRDException(20022, "Cannot create index '%s'. Index already exists", {indexDef.Name()});
    TVRDTableLock lock(TableData);
    // Runs before the table lock is released, also when the storage throws, so the copies show
    // what the storage holds after the attempt.
    TVRDScopeExit reload([&] { ReloadDefinitions(); });
    TableData->AddIndex(indexDef, this);
}

void TVRDLocalCursor::DeleteIndex(std::string_view indexName) {
    if (TableData == nullptr) throw EVRDException(20151, "Pointer is nil");
    const TVRDIndexDef* def = IndexDefs.FindIndexDef(indexName);
    if (def == nullptr)
        throw EVRDException(20021, "Cannot delete index '%s'. Index not found", {std::string(indexName)});
    // Copied out because def points into IndexDefs, whose entries are replaced whenever the
    // definitions are reloaded.
    const int32_t objectId = def->ObjectId;
    TVRDTableLock lock(TableData);
    TVRDScopeExit reload([&] { ReloadDefinitions(); });
    if (CurrentIndexId == objectId) SetIndexName("");
    TableData->DeleteIndex(objectId, this);
}

void TVRDLocalCursor::DeleteAllIndexes() {
    if (TableData == nullptr) throw EVRDException(20151, "Pointer is nil");
    TVRDTableLock lock(TableData);
    TVRDScopeExit reload([&] { ReloadDefinitions(); });
    SetIndexName("");
    TableData->DeleteAllIndexes(this);
}

// Translates the names of visible columns into those of table fields. A name the table knows is
// kept as it is. If a visible "Total" has TableFieldNo 2, it becomes the name of table field 2.
TStringList TVRDLocalCursor::TableFieldNames(const TStringList& fieldNames) const {
    TStringList names = fieldNames;
    for (std::string& name : names) {
        if (FieldDefs.IndexOf(name) >= 0) continue;
        const int32_t visible = VisibleFieldDefs.IndexOf(name);
        // An unknown name, like a column whose TableFieldNo is out of range below, passes
        // unchanged and is left to the storage to judge.
        if (visible < 0) continue;
        const int32_t t = VisibleFieldDefs.GetFieldDef(visible)->TableFieldNo;
        if (t >= 0 && t < FieldDefs.GetCount()) name = FieldDefs.GetFieldDef(t)->Name();
    }
    return names;
}

std::string TVRDLocalCursor::CreateTemporaryIndex(const TStringList& fieldNames, const TStringList& descendingFields,
                                                  const TStringList& caseInsensitiveFields) {
    bool created = false;
    return CreateTemporaryIndex(fieldNames, descendingFields, caseInsensitiveFields, created);
}

std::string TVRDLocalCursor::CreateTemporaryIndex(const TStringList& fieldNames, const TStringList& descendingFields,
                                                  const TStringList& caseInsensitiveFields, bool& created) {
    if (TableData == nullptr) throw EVRDException(20151, "Pointer is nil");
    TVRDTableLock lock(TableData);
    std::string name;
    created = false;
    TableData->FindOrCreateIndex(this, TableFieldNames(fieldNames), descendingFields, caseInsensitiveFields, name,
                                 created);
    // Needed even when an existing index was found: it may have been added through another cursor,
    // after this one copied its definitions.
    ReloadIndexDefs();
    return name;
}

// Translates the names just as CreateTemporaryIndex does, so both ask about the same fields, but
// this one creates nothing.
bool TVRDLocalCursor::HasIndexForFields(const TStringList& fieldNames, const TStringList& descendingFields,
                                        const TStringList& caseInsensitiveFields) {
    if (TableData == nullptr) throw EVRDException(20151, "Pointer is nil");
    TVRDTableLock lock(TableData);
    return TableData->IndexExists(this, TableFieldNames(fieldNames), descendingFields, caseInsensitiveFields);
}

std::unique_ptr<TVRDCursor> CreateLocalScanCursor(TVRDBaseSession* session, std::string_view tableName,
                                                  TVRDTableData* tableData) {
    auto cursor = std::make_unique<TVRDLocalCursor>(session, tableName);
    // The caller supplies the storage, so no lookup by name takes place and the database lock is
    // not taken here. The storage must stay alive until this call has opened it. If the open
    // throws, the new cursor is destroyed with the unique_ptr.
    cursor->OpenTableData(tableData);
    return cursor;
}

}  // namespace vrd
