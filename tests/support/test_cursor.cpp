/*
 * Drives the table engine for tests through a light session and cursor. The session attaches to an
 * in-memory database or, through the process-wide list, to a file storage it may share with other
 * sessions; the cursor reaches its table data through the session and forwards operations, many of
 * them under the database lock. A record is changed by BeginInsert or EditRecord, then the field
 * setters, then PostRecord, which checks the constraints and stores it. Closing a cursor or
 * disconnecting a file session offers storage that is no longer used for freeing.
 */
#include "tests/support/test_cursor.h"

#include <cstring>
#include <mutex>
#include <typeinfo>

#include "engine/core/table/constraint_manager.h"
#include "engine/core/table/database_data.h"
#include "engine/core/base/exception.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/expr/expression.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/base/streams.h"
#include "engine/core/table/table_data.h"
#include "engine/sql/session/local_session.h"

namespace vrd::test {

// ---------------------------------------------------------------- session

void TestSession::Connect(TVRDDatabaseData* databaseData) {
    // Set before the call, because SetConnected does nothing while there is no storage.
    databaseData_ = databaseData;
    SetConnected(true);
}

void TestSession::ConnectFile(const DiskSettings& settings) {
    // Held from the lookup until the session is attached, so that another thread using the list
    // cannot add a second storage for the same file, or free this one, in between.
    std::lock_guard<std::recursive_mutex> list(DatabaseDataList().Mutex());
    TVRDDiskDatabaseData* storage = FindDiskDatabase(settings.FileName);
    bool made = false;
    if (storage == nullptr) {
        auto fresh = std::make_unique<TVRDDiskDatabaseData>(settings.FileName);
        // The settings reach the storage when it is made here. One already in the list keeps its
        // own, whatever this session asked for.
        fresh->Password = settings.Password;
        fresh->ReadOnly = settings.ReadOnly;
        fresh->MaxConnections = settings.MaxConnections;
        fresh->PageSize = settings.PageSize;
        fresh->PagesPerExtent = settings.PagesPerExtent;
        fresh->SetRetries(settings.Retries);
        storage = static_cast<TVRDDiskDatabaseData*>(DatabaseDataList().Add(std::move(fresh)));
        made = true;
    } else if (storage->IsOpen() && storage->IsEncrypted() &&
               storage->GetPassword().Password != settings.Password.Password) {
        // An open encrypted storage has its password already, so the session's password is
        // compared with that one before it may join.
        throw EVRDException(20298, "Database password is invalid.");
    }
    disk_ = settings;
    diskStorage_ = true;
    databaseData_ = storage;
    try {
        SetConnected(true);
    } catch (...) {
        // The pointer is dropped first, so the session does not keep a storage that may be freed.
        // A storage found in the list is left alone; one added by this call is offered for
        // freeing.
        databaseData_ = nullptr;
        if (made) DatabaseDataList().FreeIfUnused(storage);
        throw;
    }
    // Takes over what the storage really uses. If the session asked for pages of 8192 bytes and
    // joined a storage with 4096, disk_.PageSize ends as 4096.
    disk_.ReadOnly = storage->ReadOnly;
    disk_.Password = storage->GetPassword();
    disk_.PageSize = storage->PageSize;
    disk_.PagesPerExtent = storage->PagesPerExtent;
    disk_.MaxConnections = storage->MaxConnections;
}

void TestSession::Disconnect() {
    // An in-memory storage is not in the list, so leaving it is a plain SetConnected, which also
    // rolls back an open transaction.
    if (!diskStorage_) {
        SetConnected(false);
        return;
    }
    // Covers both the removal and the freeing, so that no other thread picks the storage from the
    // list between the two.
    std::lock_guard<std::recursive_mutex> list(DatabaseDataList().Mutex());
    TVRDDatabaseData* storage = databaseData_;
    // The storage frees itself from its last session's transaction.
    try {
        if (connected_ && storage != nullptr) storage->RemoveSession(this);
    } catch (...) {
        // Even when the removal fails, the session lets go of the storage and offers it for
        // freeing before the error goes on.
        connected_ = false;
        databaseData_ = nullptr;
        DatabaseDataList().FreeIfUnused(storage);
        throw;
    }
    connected_ = false;
    databaseData_ = nullptr;
    if (storage != nullptr) DatabaseDataList().FreeIfUnused(storage);
}

void TestSession::CreateDatabase() {
    std::lock_guard<std::recursive_mutex> list(DatabaseDataList().Mutex());
    if (FindDiskDatabase(disk_.FileName) != nullptr)
        throw EVRDException(20092, "Cannot create database. Database is already open");
    // A local storage that never enters the list: it writes the file and ends with this method.
    // The session is not connected by it, so ConnectFile has to follow. disk_ must hold the
    // settings beforehand.
    TVRDDiskDatabaseData storage(disk_.FileName);
    storage.Password = disk_.Password;
    storage.MaxConnections = disk_.MaxConnections;
    storage.PageSize = disk_.PageSize;
    storage.PagesPerExtent = disk_.PagesPerExtent;
    storage.SetRetries(disk_.Retries);
    storage.CreateDatabase();
}

void TestSession::SetConnected(bool connected) {
    if (connected == connected_ || databaseData_ == nullptr) return;
    if (connected) {
        databaseData_->AddSession(this);
    } else {
        // The rollback needs the session still attached to the storage, so it comes before
        // RemoveSession.
        if (InTransaction) Rollback();
        databaseData_->RemoveSession(this);
    }
    // Reached when the storage call succeeded; after an exception the old state stands.
    connected_ = connected;
}

void TestSession::GetTableNames(std::vector<std::string>& names) { databaseData_->GetTableNames(names); }

bool TestSession::TableExists(std::string_view tableName) { return databaseData_->TableExists(tableName); }

void TestSession::Commit(bool flush) {
    if (!InTransaction) throw EVRDException(20229, "Database is not within a transaction. Cannot perform operation");
    databaseData_->Commit(SessionId, flush);
    // Cleared after the storage has committed. If the commit throws, the session still counts as
    // in the transaction, and Rollback can be called.
    InTransaction = false;
}

void TestSession::Rollback() {
    if (!InTransaction) throw EVRDException(20229, "Database is not within a transaction. Cannot perform operation");
    databaseData_->Rollback(SessionId);
    InTransaction = false;
}

void TestSession::Flush() { databaseData_->Flush(); }

// ---------------------------------------------------------------- cursor

namespace {

// The database lock around one forwarded table operation.
class Locked {
public:
    // Releases the lock on exceptions too. Guards nest, as when OpenTable calls OpenTableData, so
    // the database lock must let the same thread take it again.
    explicit Locked(TVRDCursor* cursor) : cursor_(cursor) { cursor_->LockDatabaseData(); }
    ~Locked() { cursor_->UnlockDatabaseData(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    TVRDCursor* cursor_;
};

}  // namespace

TestCursor::TestCursor(TVRDBaseSession* session, std::string_view tableName) {
    Session = session;
    TableName = std::string(tableName);
}

TestCursor::~TestCursor() {
    if (IsOpen()) CloseTable();
}

TVRDDatabaseData* TestCursor::Database() const {
    // Asked before every table operation: the exact type is a cheap
    // question, a dynamic_cast that fails a costly one.
    if (Session != nullptr && typeid(*Session) == typeid(TestSession))
        return static_cast<TestSession*>(Session)->GetDatabaseData();
    if (auto* engine = dynamic_cast<TVRDLocalSession*>(Session)) return engine->GetStorage();
    // Reached for classes derived from TestSession. The cast is unchecked, so Session must be
    // non-null and either a TestSession or a TVRDLocalSession.
    return static_cast<TestSession*>(Session)->GetDatabaseData();
}

void TestCursor::LockDatabaseData() { Database()->Lock(); }

void TestCursor::UnlockDatabaseData() { Database()->Unlock(); }

namespace {

bool IsDisk(TVRDDatabaseData* database) { return dynamic_cast<TVRDDiskDatabaseData*>(database) != nullptr; }

// A disk table storage that no cursor has open leaves the process, as the
// dataset layer frees it after closing.
void FreeIfUnused(TVRDTableData* tableData) {
    // For a table that is not on disk the cast gives null and nothing happens, so in-memory tables
    // outlive their cursors.
    if (auto* disk = dynamic_cast<TVRDDiskTableData*>(tableData)) disk->FreeIfUnused();
}

}  // namespace

void TestCursor::CreateTable(TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                             TVRDConstraintDefs& constraintDefs) {
    Locked guard(this);
    TVRDTableData* tableData = Database()->GetTableData(this);
    try {
        tableData->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
    } catch (...) {
        // Drops the table data made for the failed creation, so that a later lookup does not find
        // a table that was never completed.
        Database()->FreeTableData(tableData);
        throw;
    }
    // After success a disk table's storage may go; OpenTable asks the database for it again.
    FreeIfUnused(tableData);
}

void TestCursor::DeleteTable(bool force) {
    Locked guard(this);
    // A disk table need not be open in this process to be dropped.
    TVRDTableData* tableData =
        IsDisk(Database()) ? Database()->GetTableData(this) : Database()->FindTableData(this);
    // An in-memory table that does not exist gives null, and the call ends quietly.
    if (tableData == nullptr) return;
    try {
        tableData->DeleteTable(this, force);
    } catch (...) {
        // The table may still be there after a failure, so its storage is offered for freeing and
        // not dropped outright as after success.
        FreeIfUnused(tableData);
        throw;
    }
    Database()->FreeTableData(tableData);
}

void TestCursor::EmptyTable() {
    Locked guard(this);
    // The disk engine empties a table it opens exclusively for the purpose.
    TVRDTableData* tableData = TableData != nullptr ? TableData : Database()->GetTableData(this);
    try {
        tableData->EmptyTable(this);
    } catch (...) {
        // Table data the cursor has open stays with it until CloseTable; what was fetched for this
        // call alone is offered for freeing.
        if (tableData != TableData) FreeIfUnused(tableData);
        throw;
    }
    if (tableData != TableData) FreeIfUnused(tableData);
}

void TestCursor::RenameTable(std::string_view newName) {
    Locked guard(this);
    TVRDTableData* tableData =
        IsDisk(Database()) ? Database()->GetTableData(this) : Database()->FindTableData(this);
    // As in DeleteTable, a disk table is fetched without having to be open, while an unknown
    // in-memory name is ignored.
    if (tableData == nullptr) return;
    try {
        tableData->RenameTable(newName, this);
    } catch (...) {
        if (tableData != TableData) FreeIfUnused(tableData);
        throw;
    }
    if (tableData != TableData) FreeIfUnused(tableData);
}

void TestCursor::InitFieldDefs() {
    FieldDefs.Assign(TableData->GetFieldManager()->GetFieldDefs());
    FieldDefs.CalculateOffsets();
    // A projection that is kept and not empty survives reopening. Otherwise all fields become
    // visible, and each maps to its own position: visible field 2 is table field 2.
    if (!ProjectionKept || VisibleFieldDefs.GetCount() == 0) {
        VisibleFieldDefs.Assign(FieldDefs);
        for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) VisibleFieldDefs.GetFieldDef(i)->TableFieldNo = i;
    }
}

void TestCursor::OpenTable() {
    Locked guard(this);
    TVRDTableData* tableData = Database()->GetTableData(this);
    try {
        OpenTableData(tableData);
    } catch (...) {
        FreeIfUnused(tableData);
        throw;
    }
}

// Opens the cursor on table data the caller already has, which lets a scan cursor skip the lookup
// by name. The caller deals with the table data if this throws.
void TestCursor::OpenTableData(TVRDTableData* tableData) {
    Locked guard(this);
    // The first cursor on a disk table decides about repair; while others have it open, the
    // setting is left as it is.
    if (dynamic_cast<TVRDDiskTableData*>(tableData) != nullptr && tableData->GetOpenCursorCount() == 0)
        tableData->RepairOnOpen = RepairOnOpen;
    TableData = tableData;
    try {
        TableData->OpenTable(this);
    } catch (...) {
        // Without this the cursor would go on pointing at table data it failed to open and that
        // the caller may free.
        TableData = nullptr;
        throw;
    }
    InitFieldDefs();
    if (TableData->GetIndexManager() != nullptr) IndexDefs.Assign(TableData->GetIndexManager()->GetIndexDefs());
    // The sizes come before the buffers, whose allocation depends on them.
    TableData->GetRecordSizes(this);
    CurrentBuffer = AllocRecordBuffer();
    OldBuffer = AllocRecordBuffer();
    RecordBitmap = std::make_unique<TVRDRecordBitmap>(TableData);
    // The cursor starts ahead of the first record, so CurrentBuffer holds no row until one is
    // read.
    BeforeFirst = true;
    AfterLast = false;
}

// Needs a cursor that is inserting or editing, since the value goes into the record being built
// and is stored with it by PostRecord.
void WriteBlobText(TestCursor& cursor, int32_t fieldNo, const std::string& text) {
    std::unique_ptr<TVRDStream> stream = cursor.OpenBlob(fieldNo, TVRDLocalBLOBStream::kOpenWrite);
    if (!text.empty()) stream->Write(text.data(), static_cast<int64_t>(text.size()));
    // An empty text makes no Write call, so the stream is marked as changed by hand before
    // UpdateBlob takes it.
    static_cast<TVRDLocalBLOBStream*>(stream.get())->Modified = true;
    cursor.TableData->UpdateBlob(&cursor, fieldNo, stream.get());
}

std::string ReadBlobText(TestCursor& cursor, int32_t fieldNo) {
    std::unique_ptr<TVRDStream> stream = cursor.OpenBlob(fieldNo, TVRDLocalBLOBStream::kOpenRead);
    // The length comes from the stream, so zero bytes inside the value are kept.
    std::string text(static_cast<size_t>(stream->GetSize()), '\0');
    if (!text.empty()) stream->Read(text.data(), static_cast<int64_t>(text.size()));
    return text;
}

std::unique_ptr<TVRDCursor> CreateTestScanCursor(TVRDBaseSession* session, std::string_view tableName,
                                                 TVRDTableData* tableData) {
    auto cursor = std::make_unique<TestCursor>(session, tableName);
    cursor->OpenTableData(tableData);
    return cursor;
}

void TestCursor::CloseTable() {
    Locked guard(this);
    // Kept aside because TableData is cleared before the table is closed.
    TVRDTableData* tableData = TableData;
    // The buffers' BLOB values of a disk table go before it can close. An
    // insert or edit left unposted (or whose post failed) is cancelled
    // first, as the dataset layer does before a close: its new values go.
    if (TVRDDiskTableData* disk = DiskTable()) {
        // An error while the BLOB values are released is swallowed, so that the buffers are still
        // freed and the table still closed.
        try {
            if (CurrentBuffer != nullptr) disk->DiscardRecordBlobs(CurrentBuffer);
            tableData->ReleaseRecordBuffer(CurrentBuffer);
            tableData->ReleaseRecordBuffer(OldBuffer);
        } catch (...) {
        }
    }
    FreeRecordBuffer(CurrentBuffer);
    FreeRecordBuffer(OldBuffer);
    RecordBitmap.reset();
    // Cleared ahead of the close, so that a close that throws leaves the cursor without a pointer
    // to storage that may then be freed.
    TableData = nullptr;
    try {
        tableData->CloseTable(this);
    } catch (...) {
        FreeIfUnused(tableData);
        throw;
    }
    FreeIfUnused(tableData);
}

void TestCursor::AddIndex(TVRDIndexDef& indexDef) {
    Locked guard(this);
    TableData->AddIndex(indexDef, this);
}

void TestCursor::DeleteIndex(std::string_view indexName) {
    Locked guard(this);
    // Searches the cursor's own copy of the definitions. An index missing from that copy is not
    // deleted and raises no error; ReloadIndexDefs brings the copy up to date.
    const TVRDIndexDef* def = IndexDefs.FindIndexDef(indexName);
    if (def != nullptr) TableData->DeleteIndex(def->ObjectId, this);
}

void TestCursor::ReloadIndexDefs() {
    if (TableData->GetIndexManager() != nullptr) IndexDefs.Assign(TableData->GetIndexManager()->GetIndexDefs());
}

std::string TestCursor::CreateTemporaryIndex(const TStringList& fieldNames, const TStringList& descendingFields,
                                             const TStringList& caseInsensitiveFields) {
    std::string name;
    bool created = false;
    // An existing index that fits may be returned as well as a new one; the created flag is not
    // passed on.
    TableData->FindOrCreateIndex(this, fieldNames, descendingFields, caseInsensitiveFields, name, created);
    return name;
}

bool TestCursor::HasIndexForFields(const TStringList& fieldNames, const TStringList& descendingFields,
                                   const TStringList& caseInsensitiveFields) {
    return TableData->IndexExists(this, fieldNames, descendingFields, caseInsensitiveFields);
}

void TestCursor::CopyFieldToCursor(int32_t fieldNo, TVRDCursor* target, int32_t targetFieldNo) {
    TVRDVariant value;
    GetFieldValue(value, fieldNo, true);
    target->SetFieldValue(value, targetFieldNo, nullptr, true);
}

void TestCursor::InitRecord(uint8_t* recordBuffer, bool applyDefaults) {
    // Clears RecordDataSize bytes, not the whole buffer, and then marks each field null. Defaults
    // are left out for search keys, which pass false, and for cursors with NoUpkeep.
    std::memset(recordBuffer, 0, static_cast<size_t>(RecordDataSize));
    for (int32_t i = 0; i < FieldDefs.GetCount(); ++i) SetFieldNull(recordBuffer, i, true);
    if (applyDefaults && !NoUpkeep) TableData->GetFieldManager()->ApplyDefaultValues(nullptr, recordBuffer);
}

int64_t TestCursor::GetRecordCount() {
    Locked guard(this);
    return TableData->GetRecordCount(this);
}

uint8_t TestCursor::GetRecord(uint8_t kind) {
    Locked guard(this);
    return TableData->GetRecord(this, kind);
}

void TestCursor::SetRecNo(int64_t recNo) {
    Locked guard(this);
    TableData->SetRecNo(this, recNo);
}

int64_t TestCursor::GetRecNo() {
    Locked guard(this);
    return TableData->GetRecNo(this);
}

int32_t TestCursor::CompareBookmarks(const uint8_t* a, const uint8_t* b) {
    // Bookmarks are record ids in their written form, so the order is the record manager's and not
    // that of the active index.
    const TVRDRecordId x = TVRDRecordId::ReadFrom(a);
    const TVRDRecordId y = TVRDRecordId::ReadFrom(b);
    return TableData->GetRecordManager()->CompareRecordIds(x, y);
}

void TestCursor::GotoBegin() {
    // Reads nothing: the two flags tell the next read where to start and must not both be true.
    BeforeFirst = true;
    AfterLast = false;
}

void TestCursor::GotoEnd() {
    AfterLast = true;
    BeforeFirst = false;
}

void TestCursor::BeginInsert() {
    // Fields the test does not set afterwards keep their default, or null. What CurrentBuffer held
    // before is overwritten.
    InitRecord(CurrentBuffer, true);
    inserting_ = true;
}

void TestCursor::EditRecord() {
    // The unchanged record is what the constraint check later compares with, so this must run
    // after the row is read and before its first field is set.
    std::memcpy(OldBuffer, CurrentBuffer, static_cast<size_t>(RecordBufferSize));
    inserting_ = false;
}

// Ends the insert but leaves CurrentBuffer as it is; BLOB values written into it are discarded
// when the table closes.
void TestCursor::CancelRecord() { inserting_ = false; }

void TestCursor::PostRecord() {
    Locked guard(this);
    bool stored = false;
    const bool inserting = inserting_;
    // Cleared while the record is being stored, and set again below if the insert throws or stores
    // nothing.
    inserting_ = false;
    if (inserting) {
        // A refused insert goes on, as the dataset layer's does: the buffer
        // (its BLOB values included) can be mended and posted again.
        try {
            TVRDDiskTableData* disk = DiskTable();
            // On a file shared with other users the refresh comes before the autoincrement values,
            // so that these follow on from what others have inserted.
            if (disk != nullptr && disk->IsMultiUser()) disk->ReadMostUpdated(Session->SessionId);
            TableData->GetFieldManager()->ApplyAutoincValues(Session, CurrentBuffer);
            stored = InsertChecked();
        } catch (...) {
            inserting_ = true;
            throw;
        }
        inserting_ = !stored;
    } else {
        // A refused constraint check ends the expression, and UpdateRecord is not called.
        stored = CheckConstraints(false) && TableData->UpdateRecord(this);
    }
    // A plain refusal becomes an exception, so a test that expects success cannot miss it.
    if (!stored) throw EVRDException(99999, "Record was not stored");
}

// Stores the new record by one of two routes: a full constraint check followed by the insert, or a
// check without duplicates followed by an insert that looks for them itself.
bool TestCursor::InsertChecked() {
    // As the local cursor: a table that refuses duplicate keys in its own
    // index descent is left the duplicate-key searches.
    TVRDBaseConstraintManager* constraints = TableData->GetConstraintManager();
    if (constraints == nullptr || !TableData->RefusesDuplicateKeysOnInsert())
        return CheckConstraints(true) && TableData->InsertRecord(this);
    std::span<const int32_t> unique;
    if (!constraints->CheckInsertButDuplicates(Session->SessionId, CurrentBuffer, false, CurrentRecordId, unique))
        return false;
    // Hands the insert the unique indexes the check above left open. The span does not own its
    // numbers, so it is emptied again on both ways out and cannot reach a later store.
    UniqueIndexesToCheck = unique;
    bool stored = false;
    try {
        stored = TableData->InsertRecord(this);
    } catch (...) {
        UniqueIndexesToCheck = {};
        throw;
    }
    UniqueIndexesToCheck = {};
    // Nothing was stored: the whole check runs as it did before the store,
    // so that a failure it raises (an index without a tree) still shows.
    if (!stored) CheckConstraints(true);
    return stored;
}

void TestCursor::DeleteRecord() {
    Locked guard(this);
    if (!TableData->DeleteRecord(this)) throw EVRDException(99998, "Record was not deleted");
}

void TestCursor::SetOrderFields(const TStringList& fieldNames, const TStringList& descendingFields,
                                const TStringList& caseInsensitiveFields, int32_t scanKeyFieldCount) {
    // The order matters: the index must exist before the definitions are reloaded, and the cursor
    // must know it before it is chosen by name. The bitmap goes last, as it belongs to the
    // previous scan.
    std::string name = CreateTemporaryIndex(fieldNames, descendingFields, caseInsensitiveFields);
    ReloadIndexDefs();
    SetIndexName(name);
    ScanKeyFieldCount = scanKeyFieldCount;
    ResetRecordBitmap();
}

void TestCursor::SetFilter(std::string_view filterText) {
    auto filter = std::make_unique<TVRDExpression>();
    // Prepared before it replaces the current filter, so a text that fails to parse by exception
    // leaves the old filter in place.
    filter->PrepareFilter(this, filterText, false, false);
    SetFilterObject(std::move(filter));
}

void TestCursor::SetFilterObject(std::unique_ptr<TVRDBaseExpression> filter) {
    FilterExpression1 = std::move(filter);
    ResetRecordBitmap();
}

void TestCursor::CancelFilter() {
    FilterExpression1.reset();
    ResetRecordBitmap();
}

bool TestCursor::Locate(TVRDBaseExpression* condition) {
    Locked guard(this);
    return TableData->Locate(this, condition);
}

bool TestCursor::FindKey(uint8_t searchKind) {
    Locked guard(this);
    return TableData->FindKey(this, searchKind);
}

std::unique_ptr<TVRDStream> TestCursor::OpenBlob(int32_t fieldNo, uint8_t openMode) {
    Locked guard(this);
    // inserting_ tells the table whether the value belongs to a new record or a stored one, so
    // BeginInsert or EditRecord must come first.
    return TableData->OpenBlobStream(this, inserting_, openMode, fieldNo);
}

int64_t TestCursor::GetLastAutoincValue(int32_t fieldNo) {
    Locked guard(this);
    return TableData->GetLastAutoincValue(this, fieldNo);
}

bool TestCursor::LockTable(int32_t lockType) {
    Locked guard(this);
    TVRDDiskTableData* disk = DiskTable();
    // A table that is not on disk has no table locks here, and the request counts as granted.
    return disk == nullptr || disk->LockTable(Session->SessionId, static_cast<uint8_t>(lockType), 1, 0, true);
}

void TestCursor::UnlockTable(int32_t lockType) {
    Locked guard(this);
    if (TVRDDiskTableData* disk = DiskTable()) disk->UnlockTable(Session->SessionId, static_cast<uint8_t>(lockType), true);
}

// Takes no database lock of its own, unlike LockTable, so its tries and the delays between them do
// not run under one.
bool TestCursor::LockRecord(int32_t tries, int32_t delayMs) {
    TVRDDiskTableData* disk = DiskTable();
    return disk == nullptr || disk->LockRecord(Session->SessionId, CurrentRecordId, tries, delayMs);
}

bool TestCursor::UnlockRecord() {
    TVRDDiskTableData* disk = DiskTable();
    return disk == nullptr || disk->UnlockRecord(Session->SessionId, CurrentRecordId);
}

bool TestCursor::IsRecordLocked() {
    TVRDDiskTableData* disk = DiskTable();
    // Differs from the two calls above for tables not on disk: LockRecord answers true there, yet
    // this still answers false.
    return disk != nullptr && disk->IsRecordLocked(Session->SessionId, CurrentRecordId);
}

void TestCursor::CommitAutoTransaction() {
    AutoTransaction = false;
    // Inside an explicit transaction nothing is committed here; the changes wait for the session's
    // Commit.
    if (!Session->InTransaction) Database()->Commit(Session->SessionId, false);
}

void TestCursor::RollbackAutoTransaction() {
    AutoTransaction = false;
    // Inside an explicit transaction the undoing is likewise left to the session's Rollback.
    if (!Session->InTransaction) Database()->Rollback(Session->SessionId);
}

bool TestCursor::CheckConstraints(bool forInsert) {
    TVRDBaseConstraintManager* constraints = TableData->GetConstraintManager();
    // A table without a constraint manager has nothing to refuse, so the record passes.
    if (constraints == nullptr) return true;
    return constraints->CheckConstraints(Session->SessionId, CurrentBuffer, true, false, CurrentRecordId, forInsert,
                                         OldBuffer);
}

void TestCursor::SetInt(int32_t fieldNo, int64_t value) {
    TVRDVariant v(BaseType::LargeInt);
    v.SetAsLargeInt(value);
    SetFieldValue(v, fieldNo, nullptr, true);
}

int64_t TestCursor::GetInt(int32_t fieldNo) {
    TVRDVariant v;
    GetFieldValue(v, fieldNo, true);
    // Null and a stored 0 both come back as 0; IsNull tells them apart.
    if (v.IsNull()) return 0;
    // Lets the same getter read number fields narrower than 64 bits.
    v.ConvertTo(BaseType::LargeInt);
    return v.GetAsLargeInt();
}

void TestCursor::SetText(int32_t fieldNo, const std::string& value) {
    TVRDVariant v(BaseType::String);
    v.SetAsString(value);
    SetFieldValue(v, fieldNo, nullptr, true);
}

std::string TestCursor::GetText(int32_t fieldNo) {
    TVRDVariant v;
    GetFieldValue(v, fieldNo, true);
    // Null and an empty text both give an empty string. Unlike GetInt, nothing is converted first.
    return v.IsNull() ? std::string() : v.GetAsString();
}

void TestCursor::SetNull(int32_t fieldNo) { SetFieldNull(CurrentBuffer, fieldNo, true); }

bool TestCursor::IsNull(int32_t fieldNo) const { return IsFieldNull(CurrentBuffer, fieldNo); }

// ---------------------------------------------------------------- expression

bool TestExpression::IsTrue() {
    // Counted before the predicate runs, and without one too, so a test can see how often the
    // engine asked. An expression with no predicate matches no row.
    ++Evaluations;
    return predicate_ ? predicate_(buffer_) : false;
}

TVRDVariant* TestExpression::GetValue(bool allowNull) {
    if (!valueOf_) return nullptr;
    // The result lives in the expression and is reused, so the returned pointer is good until the
    // next call overwrites the value.
    value_.Clear();
    valueOf_(buffer_, value_);
    // A caller that does not accept null gets false in its place, so an unknown comparison counts
    // as not met.
    if (value_.IsNull() && !allowNull) value_.SetAsBoolean(false);
    return &value_;
}

}  // namespace vrd::test
