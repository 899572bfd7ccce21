// The disk table storage as a whole: definitions, its files and stored
// state, creating, opening, closing, emptying, renaming and deleting the
// table, structure changes and table locks. Record operations are in
// disk_table_records.cpp.

#include "engine/storage/disk/disk_table.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/base/scope_guard.h"
#include "engine/core/base/streams.h"
#include "engine/core/table/constraint_manager.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/session.h"
#include "engine/storage/disk/all_steps.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/internal_file.h"
#include "engine/storage/disk/table_locks_file.h"
#include "engine/storage/temp/temp_page_manager.h"

namespace vrd {

namespace {

constexpr int32_t kSystemSession = -2;
// ZLIB at mode 1 for the metadata file; the most-updated file is stored as
// it is.
constexpr uint8_t kMetadataAlgorithm = 1;
constexpr int kMetadataMode = 1;
// The table list's "Table '%s' not exists." of a lookup.
constexpr int32_t kTableNotFound = 30396;

bool InTransaction(const TVRDCursor* cursor) {
    return cursor != nullptr && cursor->Session != nullptr && cursor->Session->InTransaction;
}

// The all-tables lock for a scope; its release failing after a failure
// leaves the first failure to pass.
class DefinitionsLock {
public:
    explicit DefinitionsLock(TVRDDiskDatabaseData* database) : database_(database) {
        database_->LockTableDefinitions();
    }
    ~DefinitionsLock() {
        if (!released_) {
            try {
                database_->UnlockTableDefinitions();
            } catch (...) {
            }
        }
    }
    // The release on the normal path, whose failure raises.
    void Release() {
        released_ = true;
        database_->UnlockTableDefinitions();
    }
    DefinitionsLock(const DefinitionsLock&) = delete;
    DefinitionsLock& operator=(const DefinitionsLock&) = delete;

private:
    TVRDDiskDatabaseData* database_;
    bool released_ = false;
};

// Forces a cursor's exclusive request (and the storage's structure-change
// flag) for a scope.
class ExclusiveScope {
public:
    ExclusiveScope(TVRDCursor* cursor, bool& structureChange, bool setStructureChange)
        : cursor_(cursor), structureChange_(structureChange), savedStructure_(structureChange) {
        saved_ = cursor_->ExclusiveRequest;
        cursor_->ExclusiveRequest = true;
        if (setStructureChange) structureChange_ = true;
    }
    ~ExclusiveScope() {
        cursor_->ExclusiveRequest = saved_;
        structureChange_ = savedStructure_;
    }
    ExclusiveScope(const ExclusiveScope&) = delete;
    ExclusiveScope& operator=(const ExclusiveScope&) = delete;

private:
    TVRDCursor* cursor_;
    bool& structureChange_;
    bool savedStructure_;
    bool saved_ = false;
};

}  // namespace

// ---------------------------------------------------------------- life

TVRDDiskTableData::TVRDDiskTableData(TVRDDiskDatabaseData* database, std::string_view tableName)
    : TVRDTableData(database), database_(database) {
    SetTableName(tableName);
    SetPageManager(database->DiskPageManager());
}

TVRDDiskTableData::~TVRDDiskTableData() {
    // A storage made later at this address must not inherit this one's
    // lock counts or known versions.
    if (TVRDDiskPageManager* pages = database_->DiskPageManager()) pages->TablePagesCache().ForgetTable(this);
    if (dormant_) database_->ForgetDormant(this);
    FreeManagersQuietly();
    locksFile_.reset();
    metadataFile_.reset();
    mostUpdatedFile_.reset();
}

void TVRDDiskTableData::FreeManagersQuietly() noexcept {
    ForgetChecked();
    // The BLOB manager reads through the record manager, and the indexes
    // work on the temporary index pages: each goes before what it uses.
    blobManager_.reset();
    try {
        SetIndexManager(nullptr);
        SetConstraintManager(nullptr);
        SetRecordManager(nullptr);
        SetFieldManager(nullptr);
    } catch (...) {
    }
    temporaryPages_.reset();
    loadedGeneration_ = 0;
}

TVRDDiskPageManager* TVRDDiskTableData::DiskPages() const {
    return static_cast<TVRDDiskPageManager*>(GetPageManager());
}

TVRDDiskRecordManager* TVRDDiskTableData::Records() const {
    return static_cast<TVRDDiskRecordManager*>(GetRecordManager());
}

bool TVRDDiskTableData::GetRepairMode() const { return database_->GetRepairMode(); }

bool TVRDDiskTableData::IsMultiUser() const { return database_->MultiUser; }

bool TVRDDiskTableData::FreeIfUnused() {
    if (GetOpenCursorCount() > 0 || dormant_) return false;
    database_->FreeTableData(this);
    return true;
}

// ---------------------------------------------------------------- definitions

void TVRDDiskTableData::CreateRecordManager() {
    // The BLOB manager reads through the record manager it was made with.
    blobManager_.reset();
    SetRecordManager(nullptr);
    auto records = std::make_unique<TVRDDiskRecordManager>(DiskPages(), this, GetFieldManager());
    records->SetRecordSizes(GetRecordBufferSize(), GetStoredRecordSize());
    SetRecordManager(std::move(records));
}

void TVRDDiskTableData::CreateBlobManager() {
    blobManager_.reset();
    blobManager_ = std::make_unique<TVRDDiskBlobManager>(DiskPages(), Records(), GetFieldManager());
}

void TVRDDiskTableData::SetFieldDefs(TVRDFieldDefs& fieldDefs) {
    SetFieldManager(std::make_unique<TVRDBaseFieldManager>(this));
    TVRDTableData::SetFieldDefs(fieldDefs);
}

void TVRDDiskTableData::NewTemporaryPages() {
    SetIndexManager(nullptr);
    temporaryPages_.reset();
    temporaryPages_ = std::make_unique<TVRDTemporaryPageManager>(InMemory);
}

void TVRDDiskTableData::SetIndexDefs(TVRDIndexDefs& indexDefs) {
    NewTemporaryPages();
    SetIndexManager(std::make_unique<TVRDBaseIndexManager>(this, temporaryPages_.get()));
    TVRDTableData::SetIndexDefs(indexDefs);
}

void TVRDDiskTableData::SetConstraintDefs(TVRDConstraintDefs& constraintDefs) {
    SetConstraintManager(std::make_unique<TVRDBaseConstraintManager>(this));
    AssignConstraintDefs(constraintDefs, 30040);
}

void TVRDDiskTableData::ApplyChanges(int32_t sessionId, bool inTransaction) {
    ForgetChecked();
    TVRDTableData::ApplyChanges(sessionId, inTransaction);
    if (temporaryPages_) temporaryPages_->ApplyChanges(sessionId);
}

void TVRDDiskTableData::CancelChanges(int32_t sessionId, bool inTransaction) {
    // The session's view of the file may go back to an older state.
    stateSession_ = kNoStateSession;
    ForgetChecked();
    TVRDTableData::CancelChanges(sessionId, inTransaction);
    if (temporaryPages_) temporaryPages_->CancelChanges(sessionId);
}

int32_t TVRDDiskTableData::GetStoredRecordSize() const {
    const TVRDBaseFieldManager* fields = GetFieldManager();
    if (fields == nullptr || fields->GetFieldDefs().GetCount() == 0)
        throw EVRDException(20142, "Error creating table - no fields were specified");
    return fields->GetFieldDefs().GetStoredRecordSize();
}

// ---------------------------------------------------------------- files

void TVRDDiskTableData::CreateFiles() {
    TVRDDiskPageManager& pages = *DiskPages();
    auto locks = std::make_unique<TVRDTableLocksFile>(pages);
    locks->CreateFile(database_->MaxConnections);
    auto metadata = std::make_unique<TVRDInternalDBTransactedAccessFile>(pages, db_format::kTableMetaDataPage);
    metadata->CreateFile(kSystemSession);
    auto mostUpdated = std::make_unique<TVRDInternalDBTransactedAccessFile>(pages, db_format::kTableMostUpdatedPage);
    mostUpdated->CreateFile(kSystemSession);
    locksFile_ = std::move(locks);
    metadataFile_ = std::move(metadata);
    mostUpdatedFile_ = std::move(mostUpdated);
}

void TVRDDiskTableData::OpenFiles(int32_t metadataStart, int32_t mostUpdatedStart, int32_t locksStart) {
    TVRDDiskPageManager& pages = *DiskPages();
    auto locks = std::make_unique<TVRDTableLocksFile>(pages);
    locks->OpenFile(locksStart);
    auto metadata = std::make_unique<TVRDInternalDBTransactedAccessFile>(pages, db_format::kTableMetaDataPage);
    metadata->Open(metadataStart);
    auto mostUpdated = std::make_unique<TVRDInternalDBTransactedAccessFile>(pages, db_format::kTableMostUpdatedPage);
    mostUpdated->Open(mostUpdatedStart);
    locksFile_ = std::move(locks);
    metadataFile_ = std::move(metadata);
    mostUpdatedFile_ = std::move(mostUpdated);
}

bool TVRDDiskTableData::IsOpenedAt(const TVRDTableListEntryInfo& entry) const {
    return locksFile_ != nullptr && locksFile_->IsOpen() && metadataFile_ != nullptr && mostUpdatedFile_ != nullptr &&
           locksFile_->GetStartPageNo() == entry.LocksFileStart &&
           metadataFile_->GetStartPageNo() == entry.MetadataFileStart &&
           mostUpdatedFile_->GetStartPageNo() == entry.MostUpdatedFileStart;
}

void TVRDDiskTableData::DeleteFiles() {
    if (locksFile_) locksFile_->DeleteFile();
    if (metadataFile_) metadataFile_->DeleteFile(kSystemSession, metadataFile_->GetStartPageNo());
    if (mostUpdatedFile_) mostUpdatedFile_->DeleteFile(kSystemSession, mostUpdatedFile_->GetStartPageNo());
}

void TVRDDiskTableData::FreeFiles() {
    locksFile_.reset();
    metadataFile_.reset();
    mostUpdatedFile_.reset();
}

// ---------------------------------------------------------------- stored state

void TVRDDiskTableData::LoadMetadata(int32_t sessionId) {
    if (!metadataFile_) throw EVRDException(20176, "Pointer is nil");
    TVRDDecompressedMemo& memo = database_->MetadataMemo(metadataFile_->GetStartPageNo());
    metadataFile_->ReadContentInto(sessionId, true, memo);
    LoadMetadataContent(memo.Content);
}

void TVRDDiskTableData::LoadMetadataContent(const std::vector<uint8_t>& content) {
    TVRDMemoryStream stream;
    if (!content.empty()) stream.Write(content.data(), static_cast<int64_t>(content.size()));
    stream.Seek(0, rtl::soFromBeginning);
    GetFieldManager()->LoadMetadata(stream);
    GetIndexManager()->LoadMetadata(stream);
    GetConstraintManager()->LoadMetadata(stream);
    Records()->LoadMetadata(stream);
    blobManager_->LoadMetadata(stream);
    DefinitionsChanged();
}

void TVRDDiskTableData::SaveMetadata(int32_t sessionId) {
    if (!metadataFile_) throw EVRDException(20176, "Pointer is nil");
    TVRDMemoryStream stream;
    GetFieldManager()->SaveMetadata(stream);
    GetIndexManager()->SaveMetadata(stream);
    GetConstraintManager()->SaveMetadata(stream);
    Records()->SaveMetadata(stream);
    blobManager_->SaveMetadata(stream);
    metadataFile_->WriteFile(sessionId, stream.Memory(), static_cast<int32_t>(stream.GetSize()), kMetadataAlgorithm,
                             kMetadataMode);
}

void TVRDDiskTableData::ReadMostUpdated(int32_t sessionId) {
    if (!mostUpdatedFile_) throw EVRDException(20176, "Pointer is nil");
    // While the session holds a lock under which it read the file already,
    // no other process can have changed it: the cached pages are used as
    // they are.
    TVRDDiskTablePagesCacheManager& cache = DiskPages()->TablePagesCache();
    const bool known = cache.IsVersionKnown(sessionId, this);
    // A repair and an inspection read the pages as they are.
    if (!known && !inspecting_ && !GetRepairMode()) DiskPages()->SettleUnfinishedCommit();
    std::vector<uint8_t> content = mostUpdatedFile_->ReadContent(sessionId, !known);
    stateSession_ = kNoStateSession;
    // The file must be this table's: its field count and its size follow
    // from the definitions, so a damaged file is refused before anything is
    // taken from it.
    const int32_t fieldCount = GetFieldManager()->GetFieldDefs().GetCount();
    const int64_t expected = 12 + 8 * int64_t{fieldCount};
    int32_t storedCount = -1;
    if (content.size() >= 4) std::memcpy(&storedCount, content.data(), 4);
    if (static_cast<int64_t>(content.size()) != expected || storedCount != fieldCount)
        throw EVRDException(20164, "Invalid table header data");
    int32_t offset = 0;
    const int32_t size = static_cast<int32_t>(content.size());
    GetFieldManager()->LoadMostUpdated(content.data(), size, offset);
    Records()->LoadCounters(content.data(), size, offset);
    cache.SetVersion(sessionId, this, Records()->GetChangeCounter());
    // Checked against the file just now, under the lock whose version the
    // content gave: the start page counts as checked under that version,
    // as a page read while it was known would, and the change that follows
    // (which writes the file again) needs no second look at it.
    if (!known) {
        const int32_t start = mostUpdatedFile_->GetStartPageNo();
        DiskPages()->MarkChecked(sessionId, this, {&start, 1});
    }
    stateContent_ = std::move(content);
    KeepStateMarks();
    stateSession_ = sessionId;
}

bool TVRDDiskTableData::StateHeldBy(int32_t sessionId) {
    // A known version means a lock counted since the state was read under
    // it: no other process can have committed to the table meanwhile.
    return stateSession_ == sessionId && mostUpdatedFile_ &&
           DiskPages()->TablePagesCache().IsVersionKnown(sessionId, this) && StateIs(sessionId);
}

void TVRDDiskTableData::KeepStateMarks() {
    stateFields_ = GetFieldManager()->GetStateMark();
    stateRecords_ = Records()->GetStateMark();
}

bool TVRDDiskTableData::StateIs(int32_t sessionId) const {
    if (stateSession_ != sessionId || !mostUpdatedFile_) return false;
    const TVRDBaseFieldManager* fields = GetFieldManager();
    const TVRDDiskRecordManager* records = Records();
    if (fields == nullptr || records == nullptr) return false;
    const bool same = fields->GetStateMark() == stateFields_ && records->GetStateMark() == stateRecords_;
#ifndef NDEBUG
    // A change that moved no mark would let a read trust a state another
    // process may have changed: stop at once where it shows.
    if (same && !StateContentIs()) {
        std::fprintf(stderr, "table '%s': its stored state changed without moving a state mark\n",
                     GetTableName().c_str());
        std::abort();
    }
#endif
    return same;
}

bool TVRDDiskTableData::StateContentIs() const {
    const TVRDBaseFieldManager* fields = GetFieldManager();
    if (fields->GetMostUpdatedSize() + 8 != static_cast<int64_t>(stateContent_.size())) return false;
    std::vector<uint8_t> local(stateContent_.size());
    int32_t offset = 0;
    fields->SaveMostUpdated(local.data(), offset);
    Records()->SaveCounters(local.data(), offset);
    return local == stateContent_;
}

bool TVRDDiskTableData::MarkState(TVRDCursor* cursor, StateMark& mark) {
    TVRDTableLock guard(this);
    if (!IsMultiUser() || !mostUpdatedFile_ || Records() == nullptr || cursor == nullptr ||
        cursor->Session == nullptr || cursor->Session->InTransaction)
        return false;
    mark.Version = mostUpdatedFile_->StartPageVersion(SessionIdOf(cursor));
    mark.Changes = Records()->GetChangeCounter();
    return true;
}

bool TVRDDiskTableData::StateUnchangedSince(TVRDCursor* cursor, const StateMark& mark) {
    TVRDTableLock guard(this);
    if (!IsMultiUser() || !mostUpdatedFile_ || Records() == nullptr || cursor == nullptr ||
        cursor->Session == nullptr || cursor->Session->InTransaction || Records()->GetChangeCounter() != mark.Changes)
        return false;
    return DiskPages()->ReadStoredPageVersion(mostUpdatedFile_->GetStartPageNo()) == mark.Version;
}

void TVRDDiskTableData::WriteMostUpdated(int32_t sessionId) {
    if (!mostUpdatedFile_) throw EVRDException(20176, "Pointer is nil");
    const TVRDBaseFieldManager* fields = GetFieldManager();
    const size_t capacity = static_cast<size_t>(32) * static_cast<size_t>(fields->GetFieldDefs().GetCount() + 1);
    if (fields->GetMostUpdatedSize() + 8 > static_cast<int64_t>(capacity))
        throw EVRDException(20164, "Invalid table header data");
    // Written on every change: a table of up to 15 fields needs no block.
    std::array<uint8_t, 512> local;
    std::vector<uint8_t> large;
    uint8_t* buffer = local.data();
    if (capacity > local.size()) {
        large.resize(capacity);
        buffer = large.data();
    }
    int32_t offset = 0;
    fields->SaveMostUpdated(buffer, offset);
    Records()->SaveCounters(buffer, offset);
    stateSession_ = kNoStateSession;
    ForgetChecked();
    mostUpdatedFile_->WriteFile(sessionId, buffer, offset, 0, 0);
    stateContent_.assign(buffer, buffer + offset);
    KeepStateMarks();
    stateSession_ = sessionId;
}

void TVRDDiskTableData::ResetMostUpdated(int32_t sessionId) {
    if (!mostUpdatedFile_) throw EVRDException(20176, "Pointer is nil");
    stateSession_ = kNoStateSession;
    ForgetChecked();
    mostUpdatedFile_->Reset(sessionId);
}

// ---------------------------------------------------------------- managers

void TVRDDiskTableData::NewManagers() {
    ForgetChecked();
    SetFieldManager(std::make_unique<TVRDBaseFieldManager>(this));
    NewTemporaryPages();
    SetIndexManager(std::make_unique<TVRDBaseIndexManager>(this, temporaryPages_.get()));
    SetConstraintManager(std::make_unique<TVRDBaseConstraintManager>(this));
    blobManager_.reset();
    SetRecordManager(std::make_unique<TVRDDiskRecordManager>(DiskPages(), this, GetFieldManager()));
    CreateBlobManager();
}

void TVRDDiskTableData::CloseStorage() {
    Wake();
    ForgetChecked();
    TVRDAllSteps steps;
    // A BLOB value still cached belongs to a record buffer that was never
    // written or freed: reported once everything is freed.
    if (blobManager_) steps.Run([&] { blobManager_->Close(); });
    FreeManagersQuietly();
    FreeFiles();
    exclusive_ = false;
    steps.Finish();
}

bool TVRDDiskTableData::MayStayDormant() const {
    // An exclusive open was a structure change or a repair; definitions
    // changed since the load (an index added, a field renamed, a temporary
    // index made) may differ from the stored ones or belong to a session.
    if (exclusive_ || RepairOnOpen || GetRepairMode()) return false;
    if (loadedGeneration_ == 0 || DefinitionsVersion() != loadedVersion_) return false;
    if (blobManager_ == nullptr || blobManager_->GetCache().Count() > 0) return false;
    if (GetIndexManager() == nullptr) return false;
    const TVRDIndexDefs& indexes = GetIndexManager()->GetIndexDefs();
    for (int32_t i = 0; i < indexes.GetCount(); ++i)
        if (indexes.GetIndexDef(i)->Temporary) return false;
    return true;
}

void TVRDDiskTableData::CloseOrSleep() {
    if (!MayStayDormant()) {
        CloseStorage();
        return;
    }
    // The file objects stay with the managers: they hold nothing but their
    // start pages, which the next open compares with the table-list entry.
    exclusive_ = false;
    // No lock is left, so no page is trusted until a read takes one again;
    // the stamps stay, so that pages checked under an earlier lock are
    // trusted again once the change counter read under the next lock is the
    // one they were checked with (unless the next open finds the table
    // changed in another way, see LoadDefinitions).
    DiskPages()->TablePagesCache().ForgetLocks(this);
    dormant_ = true;
    database_->KeepDormant(this);
}

void TVRDDiskTableData::Wake() {
    if (!dormant_) return;
    dormant_ = false;
    database_->ForgetDormant(this);
}

// ---------------------------------------------------------------- create

void TVRDDiskTableData::CreateTable(TVRDCursor* cursor, TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                                   TVRDConstraintDefs& constraintDefs) {
    TVRDTableLock guard(this);
    // A storage left dormant by a table of that name that is gone: the new
    // table's managers replace its own, and the storage ends closed.
    Wake();
    if (fieldDefs.GetCount() < 1) throw EVRDException(20128, "Error creating table - no fields were specified");
    if (cursor != nullptr) {
        SetTableName(cursor->TableName);
        InMemory = cursor->InMemoryRequest;
    }
    objectId_ = database_->NextObjectId();
    DefinitionsLock definitions(database_);
    TVRDDiskPageManager& pages = *DiskPages();
    try {
        try {
            CreateFiles();
            SetFieldDefs(fieldDefs);
            SetIndexDefs(indexDefs);
            SetConstraintDefs(constraintDefs);
            CreateRecordManager();
            CreateBlobManager();
            WriteMostUpdated(kSystemSession);
            Records()->CreatePageIndex();
            if (GetFieldManager()->HasBlobFields()) blobManager_->CreatePageIndex();
            GetIndexManager()->CreateIndexes(nullptr);
            SaveMetadata(kSystemSession);
            database_->AddTableEntry(objectId_, GetTableName(), locksFile_->GetStartPageNo(),
                                     mostUpdatedFile_->GetStartPageNo(), metadataFile_->GetStartPageNo());
        } catch (...) {
            FreeFiles();
            throw;
        }
        FreeFiles();
        pages.ApplyChanges(kSystemSession);
    } catch (...) {
        // Nothing of the new table stays: its pages go, and the storage holds
        // no manager of a table that does not exist.
        try {
            pages.CancelChanges(kSystemSession);
        } catch (...) {
        }
        FreeManagersQuietly();
        throw;
    }
    // The table is closed until a cursor opens it.
    FreeManagersQuietly();
    definitions.Release();
}

// ---------------------------------------------------------------- open and close

TVRDDiskTableData::OpenedFiles TVRDDiskTableData::OpenStorageFiles() {
    OpenedFiles files;
    files.WasDormant = dormant_;
    Wake();
    try {
        files.Entry = database_->GetTableEntry(GetTableName());
        const TVRDTableListEntryInfo& entry = files.Entry;
        objectId_ = entry.ObjectId;
        files.SameEntry = entry.ObjectId == loadedEntry_.ObjectId &&
                          entry.MetadataFileStart == loadedEntry_.MetadataFileStart &&
                          entry.MostUpdatedFileStart == loadedEntry_.MostUpdatedFileStart &&
                          entry.LocksFileStart == loadedEntry_.LocksFileStart;
        // A dormant storage kept its file objects: they are the entry's
        // while it names the same start pages.
        if (!(files.WasDormant && files.SameEntry && IsOpenedAt(entry))) {
            FreeFiles();
            OpenFiles(entry.MetadataFileStart, entry.MostUpdatedFileStart, entry.LocksFileStart);
        }
    } catch (...) {
        FreeManagersQuietly();
        FreeFiles();
        throw;
    }
    return files;
}

void TVRDDiskTableData::LoadDefinitions(int32_t sessionId, const OpenedFiles& files, TVRDCursor* repairing,
                                        bool readState, const TVRDCursor* opening) {
    try {
        // The metadata is read afresh on every first open: another process
        // may have changed the definitions, or dropped the table and made
        // one of the same name, since the managers were loaded.
        TVRDDecompressedMemo& memo = database_->MetadataMemo(files.Entry.MetadataFileStart);
        metadataFile_->ReadContentInto(sessionId, true, memo);
        const bool keep = files.WasDormant && repairing == nullptr && files.SameEntry && loadedInMemory_ == InMemory &&
                          loadedGeneration_ != 0 && memo.Generation == loadedGeneration_;
        if (!keep) {
            // Pages checked for what the managers were loaded from prove
            // nothing about another table or other definitions, even at an
            // equal change counter: their stamps go. The read lock the open
            // took with its shared lock stays counted.
            TVRDDiskTablePagesCacheManager& cache = DiskPages()->TablePagesCache();
            cache.ForgetTable(this);
            if (opening != nullptr && opening->ReadLockFromOpen) cache.IncReadLocks(sessionId, this);
            NewManagers();
            LoadMetadataContent(memo.Content);
            Records()->SetRecordSizes(GetRecordBufferSize(), GetStoredRecordSize());
            loadedEntry_ = files.Entry;
            loadedGeneration_ = memo.Generation;
            loadedVersion_ = DefinitionsVersion();
            loadedInMemory_ = InMemory;
        }
        if (repairing != nullptr) {
            OpenWithRepair(repairing);
        } else if (readState) {
            ReadMostUpdated(sessionId);
        }
    } catch (...) {
        FreeManagersQuietly();
        throw;
    }
}

void TVRDDiskTableData::OpenForInspection(int32_t sessionId) {
    TVRDTableLock guard(this);
    const OpenedFiles files = OpenStorageFiles();
    inspecting_ = true;
    try {
        LoadDefinitions(sessionId, files, nullptr, true, nullptr);
    } catch (...) {
        inspecting_ = false;
        FreeFiles();
        throw;
    }
    inspecting_ = false;
}

void TVRDDiskTableData::CloseInspection() {
    TVRDTableLock guard(this);
    CloseStorage();
}

void TVRDDiskTableData::TakeTableLock(TVRDCursor* cursor) {
    const int32_t sessionId = SessionIdOf(cursor);
    const TVRDDiskRetries& retries = database_->Retries();
    if (cursor->ExclusiveRequest) {
        if (!LockTable(sessionId, kTableLockExclusive, retries.TableOpenTries, retries.TableOpenDelayMs, true))
            throw EVRDException(20208, "Cannot access table '%s' in exclusive mode. Table is open by another user",
                                {GetTableName()});
        return;
    }
    // A repair rewrites the table under the open's lock: the read that
    // follows takes its read lock after it.
    if (cursor->ReadLockAtOpenRequest && !RepairOnOpen && IsMultiUser() && locksFile_ && !dormant_) {
        // The shared lock and the read lock of the read that follows at
        // once, under one hold of the locks file's lock instead of two.
        bool readTaken = false;
        if (database_->TableLockManager()->LockTableOpenAndRead(sessionId, *locksFile_, readTaken)) {
            if (readTaken) {
                DiskPages()->TablePagesCache().IncReadLocks(sessionId, this);
                cursor->ReadLockFromOpen = true;
            }
            return;
        }
    }
    if (!LockTable(sessionId, kTableLockOpen, retries.TableOpenTries, retries.TableOpenDelayMs, true))
        throw EVRDException(20209, "Cannot open table '%s'. Table is locked", {GetTableName()});
}

bool TVRDDiskTableData::MayOpenUnchanged(const TVRDCursor* cursor, int32_t sessionId) {
    if (!checked_ || checkedSession_ != sessionId || !dormant_ || inStructureChange_ || RepairOnOpen ||
        cursor->ExclusiveRequest || cursor->InMemoryRequest != loadedInMemory_ || !IsMultiUser() || !locksFile_ ||
        GetRepairMode())
        return false;
    return StateIs(sessionId);
}

bool TVRDDiskTableData::OpenUnchanged(TVRDCursor* cursor, int32_t sessionId, int32_t& counter, bool& counterRead) {
    Wake();
    InMemory = cursor->InMemoryRequest;
    exclusive_ = false;
    TVRDTableData::OpenTable(cursor);
    try {
        TakeTableLock(cursor);
    } catch (...) {
        TVRDTableData::CloseTable(cursor);
        try {
            CloseStorage();
        } catch (...) {
        }
        throw;
    }
    cursor->TableLockHeld = true;
    TVRDDiskPageManager& pages = *DiskPages();
    // In this order: once no structure change runs, none of this table can
    // start while the shared lock is held, so the counter read next also
    // says that this table's entry and metadata are the ones checked. An
    // open for a read must have its read lock with it; one for a change
    // (an insert) takes none: its change lock reads the state again.
    bool unchanged = false;
    try {
        unchanged = (cursor->ReadLockFromOpen || !cursor->ReadLockAtOpenRequest) &&
                    !pages.IsAllTablesLockedByOther() && (counterRead = pages.ReadStoredChangeCounter(counter)) &&
                    counter == checkedCounter_;
    } catch (...) {
        // Opened the usual way below.
    }
    if (unchanged) {
        pages.TablePagesCache().SetVersion(sessionId, this, Records()->GetChangeCounter());
        ++opensUnchanged_;
        return true;
    }
    // Both locks go and the storage sleeps again, as before this open.
    CloseTable(cursor);
    return false;
}

void TVRDDiskTableData::OpenTable(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    const int32_t sessionId = SessionIdOf(cursor);
    const bool first = GetOpenCursorCount() == 0;
    int32_t counter = 0;
    bool counterRead = false;
    if (first && MayOpenUnchanged(cursor, sessionId) && OpenUnchanged(cursor, sessionId, counter, counterRead)) return;
    std::unique_ptr<DefinitionsLock> definitions;
    if (!inStructureChange_) definitions = std::make_unique<DefinitionsLock>(database_);
    if (GetOpenCursorCount() > 0 && cursor->ExclusiveRequest && !exclusive_)
        throw EVRDException(20242, "Cannot access table '%s' in exclusive mode. Table is open by another cursors",
                            {GetTableName()});
    // The stored state is read after the open's table lock (a repair reads
    // it itself). An open for a read that follows at once reads it under the
    // read lock the open takes for it: the state is then known to be the
    // table's until the lock goes, and the read takes it as it is instead of
    // reading it a second time.
    const bool stateAfterLock = first && !RepairOnOpen && cursor->ReadLockAtOpenRequest && IsMultiUser();
    // A later open may skip the checks below while the file's change
    // counter is still the one read before them.
    const bool mayCheck = stateAfterLock && !inStructureChange_ && !cursor->ExclusiveRequest;
    if (mayCheck && !counterRead) counterRead = DiskPages()->ReadStoredChangeCounter(counter);
    // A first open takes its table lock between opening the files and
    // reading the definitions (see LoadDefinitions).
    OpenedFiles files;
    if (first) {
        InMemory = cursor->InMemoryRequest;
        files = OpenStorageFiles();
    }
    TVRDTableData::OpenTable(cursor);
    try {
        TakeTableLock(cursor);
    } catch (...) {
        TVRDTableData::CloseTable(cursor);
        if (GetOpenCursorCount() == 0) {
            try {
                CloseStorage();
            } catch (...) {
            }
        }
        throw;
    }
    cursor->TableLockHeld = true;
    if (first) {
        try {
            LoadDefinitions(sessionId, files, RepairOnOpen ? cursor : nullptr, false, cursor);
            exclusive_ = cursor->ExclusiveRequest;
            if (!RepairOnOpen) ReadStateAtOpen(cursor);
        } catch (...) {
            // Nothing of a storage whose definitions or state could not be
            // read stays, and no lock: without managers the close cannot
            // leave it dormant.
            FreeManagersQuietly();
            try {
                CloseTable(cursor);
            } catch (...) {
            }
            if (GetOpenCursorCount() == 0) {
                try {
                    CloseStorage();
                } catch (...) {
                }
            }
            throw;
        }
    }
    if (stateAfterLock) {
        if (mayCheck && counterRead && cursor->ReadLockFromOpen &&
            !DiskPages()->TablePagesCache().HoldsChangeLock(sessionId, this)) {
            checked_ = true;
            checkedCounter_ = counter;
            checkedSession_ = sessionId;
        }
    }
    if (definitions) definitions->Release();
}

void TVRDDiskTableData::CloseTable(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    bool isOpen = false;
    for (int32_t i = 0; i < GetOpenCursorCount(); ++i) isOpen = isOpen || GetOpenCursor(i) == cursor;
    TVRDAllSteps steps;
    if (isOpen && locksFile_ && cursor->ReadLockFromOpen) {
        // The open's read lock that no read took over.
        steps.Run([&] { UnlockTable(SessionIdOf(cursor), kTableLockRead, false); });
    }
    cursor->ReadLockFromOpen = false;
    if (isOpen && locksFile_ && cursor->TableLockHeld) {
        steps.Run([&] {
            const uint8_t type = cursor->ExclusiveRequest ? kTableLockExclusive : kTableLockOpen;
            UnlockTable(SessionIdOf(cursor), type, false);
        });
        cursor->TableLockHeld = false;
    }
    TVRDTableData::CloseTable(cursor);
    if (GetOpenCursorCount() == 0) steps.Run([&] { CloseOrSleep(); });
    steps.Finish();
}

// ---------------------------------------------------------------- delete, empty, rename

void TVRDDiskTableData::DeleteTable(TVRDCursor* cursor, bool force) {
    TVRDTableLock guard(this);
    TVRDTableData::DeleteTable(cursor, force);
    DefinitionsLock definitions(database_);
    {
        ExclusiveScope exclusive(cursor, inStructureChange_, true);
        OpenTable(cursor);
        const int32_t sessionId = SessionIdOf(cursor);
        TVRDAllSteps steps;
        steps.Run([&] {
            DeleteAllIndexes(nullptr);
            if (blobManager_) blobManager_->DropBlobs(kSystemSession);
            Records()->DropStorage(kSystemSession);
            UnlockTable(sessionId, kTableLockExclusive, false);
            cursor->TableLockHeld = false;
            DeleteFiles();
            FreeFiles();
        });
        // Once opened, the table leaves the list whatever failed above: the
        // pages not freed yet stay allocated until a repair.
        steps.Run([&] { CloseTable(cursor); });
        steps.Run([&] { database_->DeleteTableEntry(GetTableName()); });
        steps.Run([&] { DiskPages()->ApplyChanges(kSystemSession); });
        steps.Finish();
    }
    definitions.Release();
}

void TVRDDiskTableData::EmptyTable(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    bool unusedFlag = false;
    ExclusiveScope exclusive(cursor, unusedFlag, false);
    OpenTable(cursor);
    const int32_t sessionId = SessionIdOf(cursor);
    const bool inTransaction = InTransaction(cursor);
    try {
        TVRDTableData::EmptyTable(cursor);
        if (blobManager_ && GetFieldManager()->HasBlobFields()) blobManager_->EmptyBlobs(sessionId);
        Records()->EmptyTable(sessionId);
        WriteMostUpdated(sessionId);
        ApplyChanges(sessionId, inTransaction);
    } catch (...) {
        // A half-emptied table must not reach a later commit of the session.
        try {
            CancelChanges(sessionId, inTransaction);
        } catch (...) {
        }
        try {
            CloseTable(cursor);
        } catch (...) {
        }
        throw;
    }
    CloseTable(cursor);
}

void TVRDDiskTableData::RenameTable(std::string_view newName, TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    DefinitionsLock definitions(database_);
    {
        ExclusiveScope exclusive(cursor, inStructureChange_, true);
        OpenTable(cursor);
        CloseTable(cursor);
    }
    // Two entries of one name would hide one of the tables for good.
    const int32_t ownId = database_->GetTableEntry(GetTableName()).ObjectId;
    int32_t otherId = ownId;
    try {
        otherId = database_->GetTableEntry(newName).ObjectId;
    } catch (const EVRDException& e) {
        if (e.NativeError != kTableNotFound) throw;
    }
    if (otherId != ownId) throw EVRDException(kErrTableNameTaken, {GetTableName(), std::string(newName)});
    try {
        database_->RenameTableEntry(GetTableName(), newName);
        DiskPages()->ApplyChanges(kSystemSession);
    } catch (...) {
        try {
            DiskPages()->CancelChanges(kSystemSession);
        } catch (...) {
        }
        throw;
    }
    definitions.Release();
}

// ---------------------------------------------------------------- structure changes

void TVRDDiskTableData::RenameField(std::string_view oldName, std::string_view newName) {
    TVRDTableLock guard(this);
    TVRDTableData::RenameField(oldName, newName);
    try {
        SaveMetadata(kSystemSession);
        DiskPages()->ApplyChanges(kSystemSession);
    } catch (...) {
        try {
            DiskPages()->CancelChanges(kSystemSession);
        } catch (...) {
        }
        throw;
    }
}

void TVRDDiskTableData::AddIndex(TVRDIndexDef& indexDef, TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    const int32_t sessionId = SessionIdOf(cursor);
    const bool inTransaction = InTransaction(cursor);
    try {
        {
            // The build reads every record: under one read lock for all of
            // them, no read takes a lock of its own or reads the stored
            // state again. Without it each read tries for itself.
            const TVRDDiskRetries& retries = database_->Retries();
            const bool held = IsMultiUser() && LockTable(sessionId, kTableLockRead, retries.ReadLockTries,
                                                         retries.ReadLockDelayMs, true);
            const TVRDScopeExit release([&] {
                if (held) UnlockTable(sessionId, kTableLockRead, false);
            });
            TVRDTableData::AddIndex(indexDef, cursor);
        }
        SaveMetadata(sessionId);
        ApplyChanges(sessionId, inTransaction);
    } catch (...) {
        try {
            CancelChanges(sessionId, inTransaction);
        } catch (...) {
        }
        throw;
    }
}

void TVRDDiskTableData::DeleteIndex(int32_t indexId, TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    bool temporary = false;
    if (GetIndexManager() != nullptr) {
        const auto* def = static_cast<const TVRDIndexDef*>(GetIndexManager()->GetIndexDefs().FindByObjectId(indexId));
        temporary = def != nullptr && def->Temporary;
    }
    TVRDTableData::DeleteIndex(indexId, cursor);
    if (cursor == nullptr) return;
    const int32_t sessionId = SessionIdOf(cursor);
    if (!temporary) SaveMetadata(sessionId);
    ApplyChanges(sessionId, InTransaction(cursor));
}

// ---------------------------------------------------------------- repair

void TVRDDiskTableData::RepairRecordPageIndex(int32_t sessionId) {
    if (GetStoredRecordSize() >= DiskPages()->GetPageDataSize())
        throw EVRDException(10512, "Cannot repair page index for large table. Table name: \"%s\"", {GetTableName()});
    Records()->RebuildPageIndex(sessionId);
}

void TVRDDiskTableData::OpenWithRepair(TVRDCursor* cursor) {
    const int32_t sessionId = SessionIdOf(cursor);
    try {
        ReadMostUpdated(sessionId);
        Records()->CheckRecordCount(sessionId);
        return;
    } catch (...) {
        // Whatever failed, the table is rebuilt from its record pages below.
    }
    RepairRecordPageIndex(sessionId);
    SaveMetadata(sessionId);
    ResetMostUpdated(sessionId);
    WriteMostUpdated(sessionId);
    ApplyChanges(sessionId, false);
}

void TVRDDiskTableData::CheckRecordCount(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    Records()->CheckRecordCount(SessionIdOf(cursor));
}

// ---------------------------------------------------------------- locks

bool TVRDDiskTableData::LockTable(int32_t sessionId, uint8_t lockType, int32_t tries, int32_t delayMs, bool flag) {
    if (!IsMultiUser()) return true;
    // A dormant storage keeps its locks file object for the next open, but
    // no lock is taken or released through it while no cursor has it open.
    if (!locksFile_ || dormant_) throw EVRDException(20176, "Pointer is nil");
    if (!database_->TableLockManager()->LockTable(sessionId, lockType, *locksFile_, tries, delayMs, false, flag))
        return false;
    // Read, transaction and write locks keep other processes from committing
    // changes to the table: the pages cache counts them.
    if (lockType == kTableLockRead) DiskPages()->TablePagesCache().IncReadLocks(sessionId, this);
    if (lockType == kTableLockTransaction) DiskPages()->TablePagesCache().IncTransactionLocks(sessionId, this);
    if (lockType == kTableLockWrite) DiskPages()->TablePagesCache().IncWriteLocks(sessionId, this);
    return true;
}

bool TVRDDiskTableData::HoldsTransactionLock(int32_t sessionId) {
    return IsMultiUser() && locksFile_ && !dormant_ &&
           DiskPages()->TablePagesCache().HoldsTransactionLock(sessionId, this);
}

void TVRDDiskTableData::KeepPostedLock(int32_t sessionId) {
    if (IsMultiUser() && locksFile_ && !dormant_) DiskPages()->TablePagesCache().KeepPostedLock(sessionId, this);
}

bool TVRDDiskTableData::KeepsPostedLock(int32_t sessionId) {
    return IsMultiUser() && locksFile_ && !dormant_ && DiskPages()->TablePagesCache().KeepsPostedLock(sessionId, this);
}

bool TVRDDiskTableData::GaveUpTableLockWait(int32_t sessionId) const {
    return IsMultiUser() && database_->TableLockManager()->GaveUpWaiting(sessionId);
}

bool TVRDDiskTableData::UnlockTable(int32_t sessionId, uint8_t lockType, bool ignoreMissing) {
    if (!IsMultiUser()) return true;
    if (!locksFile_ || dormant_) throw EVRDException(20176, "Pointer is nil");
    // The count goes first, whatever the release gives: a session that may
    // no longer hold the lock must not go on trusting its cached pages.
    if (lockType == kTableLockRead) DiskPages()->TablePagesCache().DecReadLocks(sessionId, this);
    if (lockType == kTableLockTransaction) DiskPages()->TablePagesCache().DecTransactionLocks(sessionId, this);
    if (lockType == kTableLockWrite) DiskPages()->TablePagesCache().DecWriteLocks(sessionId, this);
    return database_->TableLockManager()->UnlockTable(sessionId, lockType, *locksFile_, false, ignoreMissing);
}

bool TVRDDiskTableData::LockRecord(int32_t sessionId, const TVRDRecordId& recordId, int32_t tries, int32_t delayMs) {
    TVRDTableLock guard(this);
    if (!IsMultiUser()) return true;
    if (!locksFile_ || dormant_) throw EVRDException(20176, "Pointer is nil");
    return database_->TableLockManager()->LockRecord(sessionId, *locksFile_, tries, delayMs, recordId);
}

bool TVRDDiskTableData::UnlockRecord(int32_t sessionId, const TVRDRecordId& recordId) {
    TVRDTableLock guard(this);
    if (!IsMultiUser()) return true;
    if (!locksFile_ || dormant_) throw EVRDException(20176, "Pointer is nil");
    return database_->TableLockManager()->UnlockRecord(sessionId, *locksFile_, recordId);
}

bool TVRDDiskTableData::IsRecordLocked(int32_t sessionId, const TVRDRecordId& recordId) {
    TVRDTableLock guard(this);
    if (!IsMultiUser()) return false;
    if (!locksFile_ || dormant_) throw EVRDException(20176, "Pointer is nil");
    return database_->TableLockManager()->IsRecordLocked(sessionId, *locksFile_, recordId);
}

}  // namespace vrd
