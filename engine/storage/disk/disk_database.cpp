/*
 * Opens, shares and closes one database file on disk, and hands the work to the objects that own
 * its parts: the page manager, the system directory, the session slots, the table list and the
 * table locks. The first session added opens the file and the last one removed closes it; in
 * between, the sessions share one set of these objects. Commit takes the table locks, writes, and
 * then releases them, while a failed commit leaves them to Rollback. Some methods call others that
 * take the database lock again, as AddSession does with OpenDatabase, so that lock has to be
 * re-entrant.
 */
#include "engine/storage/disk/disk_database.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/session.h"
#include "engine/storage/disk/all_steps.h"
#include "engine/storage/disk/disk_table.h"
#include "engine/storage/file/free_space_manager.h"

namespace vrd {
namespace {

// CreateSystemFiles applies its page changes under this id because it runs without a connected
// session. Single-user sessions have the id 0, so the two stay apart.
constexpr int32_t kSystemSession = -2;

// A bare name such as "data.db" has an empty parent path; "." stands in for it, so that the
// directory sync in CreateDatabase still gets a folder. "/db/data.db" gives "/db".
std::string FolderOf(const std::string& fileName) {
    const std::string folder = std::filesystem::path(fileName).parent_path().string();
    return folder.empty() ? "." : folder;
}

}  // namespace

TVRDDiskDatabaseData::TVRDDiskDatabaseData(std::string fileName) : TVRDDatabaseData(std::move(fileName)) {}

TVRDDiskDatabaseData::~TVRDDiskDatabaseData() {
    try {
        // An exception that left a destructor would end the process. A caller that wants to hear
        // of a failure has to call Close before it frees the object.
        CloseDatabase();
    } catch (...) {
        // The close step reports; a destructor only frees.
    }
}

TVRDDiskPageManager* TVRDDiskDatabaseData::DiskPageManager() const {
    // The cast is unchecked and holds because OpenDatabase installs only what NewPageManager
    // makes. A null pointer stays null, which the callers here take as "not open".
    return static_cast<TVRDDiskPageManager*>(GetPageManager());
}

std::unique_ptr<TVRDDiskPageManager> TVRDDiskDatabaseData::NewPageManager() const {
    auto pm = std::make_unique<TVRDDiskPageManager>();
    // Set before the manager touches a file, so that opening and creating both run with the
    // configured retries.
    pm->SetLockRetry(retries_.LockTries, retries_.LockDelayMs);
    return pm;
}

// --- Open and close ---------------------------------------------------------------------

void TVRDDiskDatabaseData::OpenDatabase(TVRDBaseSession* session, bool exclusive, bool& needsRepair) {
    TVRDDatabaseLock guard(this);
    MultiUser = session->MultiUser;
    try {
        SetPageManager(NewPageManager());
        TVRDDiskPageManager& pm = *DiskPageManager();
        // The locals carry the wanted modes in and the modes in effect out. A throw skips the two
        // assignments back, so the members change only after a successful open.
        bool multiUser = MultiUser, readOnly = ReadOnly;
        pm.OpenDatabaseFile(FileName(), Password, multiUser, exclusive, needsRepair, readOnly);
        MultiUser = multiUser;
        ReadOnly = readOnly;
        Password = pm.GetPassword();
        PageSize = pm.GetPageSize();
        PagesPerExtent = pm.GetHeader().PagesPerExtent;
        // Taken once and kept after a close, so that Identity need not ask the file system again.
        // If it fails, identified_ stays false and Identity asks on each call.
        if (!identified_) identified_ = files::CurrentFileSystem().Identify(FileName(), &identity_, nullptr);

        // The order matters from here on: the directory must be loaded before it can say where the
        // sessions file and the table list start, and the slot count of the sessions file sets
        // MaxConnections, which sizes the lock manager.
        directory_ = std::make_unique<TVRDSystemDirectory>(pm);
        directory_->Load();
        sessions_ = std::make_unique<TVRDActiveSessionsFile>(pm);
        sessions_->SetLockRetry(retries_.LockTries, retries_.LockDelayMs);
        sessions_->OpenFile(directory_->FindEntry(db_format::kDirectorySessions));
        MaxConnections = sessions_->SlotCount();
        tableList_ = std::make_unique<TVRDTableListFile>(pm);
        tableList_->OpenFile(directory_->FindEntry(db_format::kDirectoryTableList));
        tableList_->Load();
        lockManager_ = std::make_unique<TVRDDatabaseTableLockManager>(MaxConnections, pm);
        lockManager_->SetReleaseRetry(retries_.LockTries, retries_.LockDelayMs);
        lockManager_->SetCommitRetry(retries_.CommitTries, retries_.CommitDelayMs);
    } catch (...) {
        try {
            // CloseDatabase tests the lock manager and the page manager for null, so it can undo
            // an open that stopped at any of the steps above.
            CloseDatabase();
        } catch (...) {
            // The open's own failure is the one to report.
        }
        throw;
    }
}

// Steps that can fail run through steps, so that one failure does not keep the later ones from
// running; Finish reports once everything is released. On a database that is already closed there
// is nothing left to do.
void TVRDDiskDatabaseData::CloseDatabase() {
    TVRDDatabaseLock guard(this);
    TVRDAllSteps steps;
    // No session is left, so no cursor has a table open.
    while (GetTableDataCount() > 0) FreeTableData(GetTableDataAt(0));
    // Comes after the tables are freed and before the lock manager goes, since it asks that
    // manager whether a lock is left.
    if (lockManager_) steps.Run([&] { lockManager_->CheckNoLocks(); });
    // These objects were built on a reference to the page manager, so they must go before
    // SetPageManager(nullptr) below.
    directory_.reset();
    tableList_.reset();
    sessions_.reset();
    lockManager_.reset();
    singleUserSlotsHeld_ = false;
    if (TVRDDiskPageManager* pm = DiskPageManager()) {
        steps.Run([&] { pm->Close(); });
        steps.Run([&] { pm->CloseDatabaseFile(); });
        SetPageManager(nullptr);
    }
    steps.Finish();
}

void TVRDDiskDatabaseData::Close() { CloseDatabase(); }

// --- Sessions ------------------------------------------------------------------------------

void TVRDDiskDatabaseData::AddSession(TVRDBaseSession* session) {
    TVRDDatabaseLock guard(this);
    // Adding a session twice changes nothing; it keeps the id it has.
    if (std::find(Sessions().begin(), Sessions().end(), session) != Sessions().end()) return;
    if (!IsOpen()) {
        bool needsRepair = false;
        OpenDatabase(session, session->Exclusive, needsRepair);
        session->NeedsRepair = needsRepair;
        // The open may have settled on another mode than the session asked for. Without this copy
        // the check below would refuse the very session that opened the file.
        session->MultiUser = MultiUser;
    }
    try {
        if (session->MultiUser != MultiUser)
            throw EVRDException(20235, "Cannot open database in multi-user and signle-user mode at the same time");
        if (MultiUser) {
            // In multi-user mode the session's id is its slot in the sessions file. In single-user
            // mode every session has the id 0, and the first one takes all slots on behalf of
            // those that follow.
            session->SessionId = sessions_->ConnectSession();
        } else {
            session->SessionId = 0;
            if (!singleUserSlotsHeld_) {
                singleUserSlotsHeld_ = sessions_->LockAllSlots();
                // A process is connected in multi-user mode: this one reads.
                if (!singleUserSlotsHeld_) ReadOnly = true;
            }
        }
    } catch (...) {
        // The session is not in the list yet, so an empty list means that nobody else uses the
        // database and it can be closed. With other sessions present it stays open for them.
        if (Sessions().empty()) {
            try {
                CloseDatabase();
            } catch (...) {
            }
        }
        throw;
    }
    // Set by Commit when it met an unfinished earlier commit; sessions that connect after that are
    // told as well.
    if (deadCommitter_) session->NeedsRepair = true;
    Sessions().push_back(session);
}

void TVRDDiskDatabaseData::RemoveSession(TVRDBaseSession* session) {
    TVRDDatabaseLock guard(this);
    auto it = std::find(Sessions().begin(), Sessions().end(), session);
    if (it == Sessions().end()) return;
    // The session leaves however its slot's release ends: the caller frees
    // it next, and a storage must not keep a pointer to it.
    TVRDAllSteps steps;
    steps.Run([&] {
        if (!IsOpen()) return;
        if (MultiUser) {
            // Each multi-user session gives back its own slot. The single-user slots belong to all
            // sessions together, so only the last one (size 1, as it is still in the list) unlocks
            // them.
            sessions_->DisconnectSession(session->SessionId);
        } else if (singleUserSlotsHeld_ && Sessions().size() == 1) {
            singleUserSlotsHeld_ = false;
            sessions_->UnlockAllSlots();
        }
    });
    // With transient file handles, a failure to release the slot is dropped here. Failures of the
    // rollback and the close below are still reported.
    if (TransientFileHandles) steps = TVRDAllSteps();
    Sessions().erase(it);
    if (Sessions().empty()) {
        // The rollback needs the page manager and the lock manager, so it runs before
        // CloseDatabase frees them.
        if (session->InTransaction) steps.Run([&] { session->Rollback(); });
        steps.Run([&] { CloseDatabase(); });
    }
    steps.Finish();
}

// --- Creation ---------------------------------------------------------------------------------

void TVRDDiskDatabaseData::CreateDatabase() {
    TVRDDatabaseLock guard(this);
    // A page manager of its own, never installed in this object: the database is created and
    // closed again, and the first AddSession opens it.
    auto pm = NewPageManager();
    pm->CreateDatabaseFile(FileName(), Password, uint16_t(PagesPerExtent), PageSize);
    try {
        CreateSystemFiles(*pm, MaxConnections);
        // A new database survives a power loss: its bytes, then its name.
        pm->DatabaseFile().FlushFileBuffers();
    } catch (...) {
        pm->Close();
        pm->CloseDatabaseFile();
        throw;
    }
    // Asked anew even if an identity is already known, because the name now stands for a newly
    // created file.
    identified_ = files::CurrentFileSystem().Identify(FileName(), &identity_, nullptr);
    pm->CloseDatabaseFile();
    const std::string folder = FolderOf(FileName());
    files::OsError error;
    if (!files::CurrentFileSystem().SyncDirectory(folder, &error))
        throw EVRDException(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                            {folder, error.code, error.message});
}

TVRDTableData* TVRDDiskDatabaseData::CreateTableData(TVRDCursor* cursor) {
    TVRDDatabaseLock guard(this);
    if (!IsOpen()) throw EVRDException(30399, "Error - database file is not opened.");
    // The table data list takes ownership; the caller gets a plain pointer that is valid until
    // FreeTableData or the close.
    return AddTableData(std::make_unique<TVRDDiskTableData>(this, cursor->TableName));
}

int32_t TVRDDiskDatabaseData::NextObjectId() {
    TVRDDatabaseLock guard(this);
    if (!IsOpen()) throw EVRDException(30399, "Error - database file is not opened.");
    return DiskPageManager()->GetNextObjectID();
}

// --- Commit and rollback ------------------------------------------------------------------------

namespace {

// The locks a transaction took go at its end; first no page is trusted on
// the strength of them any more.
void ReleaseTransactionLocks(TVRDDiskPageManager* pages, TVRDDatabaseTableLockManager& locks, int32_t sessionId) {
    if (pages != nullptr) pages->TablePagesCache().ForgetTransactionLocks(sessionId);
    locks.ReleaseTransactionLocks(sessionId);
}

}  // namespace

// The locks of the modified tables are taken before the first write and held until the write, and
// the flush if asked for, are done. On failure the exception goes on to the caller, who has to
// call Rollback.
void TVRDDiskDatabaseData::Commit(int32_t sessionId, bool flush) {
    TVRDDatabaseLock guard(this);
    if (MultiUser && lockManager_ && !lockManager_->LockTablesForCommit(sessionId))
        throw EVRDException(20233, "Cannot commit changes. Locks of modified tables failed");
    try {
        TVRDDatabaseData::Commit(sessionId, flush);
        if (flush && IsOpen()) DiskPageManager()->DatabaseFile().FlushFileBuffers();
    } catch (const EVRDException& e) {
        // The transaction locks stay until the rollback releases them.
        if (e.NativeError == kErrPreviousCommitUnfinished.Code) deadCommitter_ = true;
        throw;
    }
    if (MultiUser && lockManager_) ReleaseTransactionLocks(DiskPageManager(), *lockManager_, sessionId);
}

void TVRDDiskDatabaseData::Rollback(int32_t sessionId) {
    TVRDDatabaseLock guard(this);
    if (MultiUser && lockManager_) ReleaseTransactionLocks(DiskPageManager(), *lockManager_, sessionId);
    TVRDDatabaseData::Rollback(sessionId);
}

void TVRDDiskDatabaseData::Flush() {
    if (TVRDDiskPageManager* pm = DiskPageManager()) pm->DatabaseFile().FlushFileBuffers();
}

// --- Table list -----------------------------------------------------------------------------------

TVRDTableListFile& TVRDDiskDatabaseData::TableList(int32_t code) {
    // The code lets each operation keep its own error number: 20129 for adding and looking up,
    // 20130 for deleting, 20131 for renaming.
    if (!tableList_) throw EVRDException(code, "Pointer is nil");
    return *tableList_;
}

// Appends to names, so what the caller already collected stays. A closed database adds nothing,
// where the entry methods below raise an error.
void TVRDDiskDatabaseData::GetTableNames(std::vector<std::string>& names) {
    TVRDDatabaseLock guard(this);
    if (!tableList_) return;
    std::vector<std::string> listed;
    tableList_->GetTableNames(listed);
    names.insert(names.end(), listed.begin(), listed.end());
}

void TVRDDiskDatabaseData::AddTableEntry(int32_t objectId, std::string_view tableName, int32_t locksFileStart,
                                         int32_t mostUpdatedFileStart, int32_t metadataFileStart) {
    TVRDDatabaseLock guard(this);
    TVRDTableListFile& list = TableList(20129);
    // Loaded again first, so that the change is made to the list as the file holds it now and not
    // to the copy read at the open. Deleting and renaming do the same.
    list.Load();
    list.AddTable(objectId, tableName, locksFileStart, mostUpdatedFileStart, metadataFileStart);
    list.Save();
}

TVRDTableListEntryInfo TVRDDiskDatabaseData::GetTableEntry(std::string_view tableName) {
    TVRDDatabaseLock guard(this);
    TVRDTableListFile& list = TableList(20129);
    list.Load();
    return list.GetTableInfo(tableName);
}

TVRDDecompressedMemo& TVRDDiskDatabaseData::MetadataMemo(int32_t metadataStart) {
    // A full cache is emptied as a whole, but only for a start it does not know; a known one is
    // returned as it is. Emptying ends every reference given out before, so a caller must not keep
    // one across a call for another start.
    if (metadataMemos_.size() >= kMetadataMemos && !metadataMemos_.contains(metadataStart)) metadataMemos_.clear();
    return metadataMemos_[metadataStart];
}

// Keeps the tables in order of last use, the newest at the back, and frees from the front. With a
// limit of 2, keeping A, B and then A again gives B, A; keeping C then frees B.
void TVRDDiskDatabaseData::KeepDormant(TVRDDiskTableData* table) {
    TVRDDatabaseLock guard(this);
    // Without this a table kept twice would be listed twice, and the second pointer would outlive
    // the table.
    ForgetDormant(table);
    dormantTables_.push_back(table);
    while (dormantTables_.size() > kDormantTables) {
        TVRDDiskTableData* oldest = dormantTables_.front();
        // The pointer leaves the list before the table is freed, so the list never names a freed
        // table.
        dormantTables_.erase(dormantTables_.begin());
        FreeTableData(oldest);
    }
}

// Drops only the pointer, not the table; one that is not listed is ignored. A table taken into use
// again has to leave the list, or KeepDormant could free it.
void TVRDDiskDatabaseData::ForgetDormant(const TVRDDiskTableData* table) {
    std::erase(dormantTables_, table);
}

void TVRDDiskDatabaseData::DeleteTableEntry(std::string_view tableName) {
    TVRDDatabaseLock guard(this);
    TVRDTableListFile& list = TableList(20130);
    list.Load();
    list.DeleteTable(tableName);
    list.Save();
}

void TVRDDiskDatabaseData::RenameTableEntry(std::string_view oldName, std::string_view newName) {
    TVRDDatabaseLock guard(this);
    TVRDTableListFile& list = TableList(20131);
    list.Load();
    list.RenameTable(oldName, newName);
    list.Save();
}

// --- Locks and file ----------------------------------------------------------------------------------

void TVRDDiskDatabaseData::LockTableDefinitions() {
    TVRDDatabaseLock guard(this);
    // The thread that holds the definitions already has the file lock, so its further calls are
    // only counted. Other threads go on to the real lock.
    if (definitionsHolder_ == std::this_thread::get_id()) {
        ++definitionsTakes_;
        return;
    }
    TVRDDiskPageManager* pm = DiskPageManager();
    if (pm == nullptr ||
        !TVRDDiskPageManager::RetryOperation(retries_.DefinitionTries, retries_.DefinitionDelayMs,
                                             [&] { return pm->LockAllTables(); }))
        throw EVRDException(20210, "Database tables are locked");
}

void TVRDDiskDatabaseData::UnlockTableDefinitions() {
    TVRDDatabaseLock guard(this);
    // Mirrors LockTableDefinitions. After Hold the count is 0; a nested Lock makes it 1 and its
    // Unlock brings it back to 0, all without touching the file lock.
    if (definitionsHolder_ == std::this_thread::get_id() && definitionsTakes_ > 0) {
        --definitionsTakes_;
        return;
    }
    TVRDDiskPageManager* pm = DiskPageManager();
    if (pm == nullptr || !pm->UnlockAllTables()) throw EVRDException(20211, "Cannot unlock database tables");
}

void TVRDDiskDatabaseData::HoldTableDefinitions() {
    TVRDDatabaseLock guard(this);
    LockTableDefinitions();
    // Recorded only after the lock is obtained, so a failed lock leaves no holder behind. Holds do
    // not nest: a second one sets the count back to 0, and the first Release gives up the lock.
    definitionsHolder_ = std::this_thread::get_id();
    definitionsTakes_ = 0;
}

void TVRDDiskDatabaseData::ReleaseTableDefinitions() {
    TVRDDatabaseLock guard(this);
    // The holder is cleared first; otherwise UnlockTableDefinitions could take the call for a
    // nested one and only lower the count.
    definitionsHolder_ = std::thread::id();
    definitionsTakes_ = 0;
    UnlockTableDefinitions();
}

void TVRDDiskDatabaseData::TruncateFile() {
    TVRDDatabaseLock guard(this);
    if (TVRDDiskPageManager* pm = DiskPageManager()) pm->TruncateFile();
}

const TVRDPassword& TVRDDiskDatabaseData::GetPassword() const {
    const TVRDDiskPageManager* pm = DiskPageManager();
    // While the file is open the page manager's password counts; the member serves before the open
    // and after the close.
    return pm != nullptr ? pm->GetPassword() : Password;
}

bool TVRDDiskDatabaseData::IsEncrypted() const {
    const TVRDDiskPageManager* pm = DiskPageManager();
    // False also for a closed database, so it tells about the file only while that is open.
    return pm != nullptr && pm->IsEncrypted();
}

bool TVRDDiskDatabaseData::GetRepairMode() const {
    TVRDDiskPageManager* pm = DiskPageManager();
    return pm != nullptr && pm->FreeSpaceManager() != nullptr && pm->FreeSpaceManager()->GetRepairMode();
}

void TVRDDiskDatabaseData::SetRepairMode(bool repairMode) {
    TVRDDiskPageManager* pm = DiskPageManager();
    if (pm != nullptr && pm->FreeSpaceManager() != nullptr) pm->FreeSpaceManager()->SetRepairMode(repairMode);
}

// Counts the slots held in the file and takes off those of this process. With 5 held, 2 sessions
// here and 1 in another storage of this process on the same file, the result is 5 - 3 = 2.
int32_t TVRDDiskDatabaseData::OtherProcessSessions() {
    if (!IsOpen() || sessions_ == nullptr) return 0;
    const int32_t held = sessions_->HeldSlots();
    files::FileIdentity mine;
    const bool known = Identity(mine);
    // A multi-user storage holds one slot a session; a single-user one
    // holds them all.
    int32_t own = 0;
    std::lock_guard<std::recursive_mutex> list(DatabaseDataList().Mutex());
    // FindIf serves as a plain loop: the callback returns false for each item, so the whole list
    // is visited.
    DatabaseDataList().FindIf([&](TVRDDatabaseData* item) {
        auto* disk = dynamic_cast<TVRDDiskDatabaseData*>(item);
        if (disk == nullptr || !disk->IsOpen()) return false;
        files::FileIdentity other;
        // This storage counts even when its identity cannot be read; others count only when both
        // identities are known and equal.
        if (disk != this && !(known && disk->Identity(other) && other == mine)) return false;
        own += disk->MultiUser ? static_cast<int32_t>(disk->Sessions().size())
                               : (disk->singleUserSlotsHeld_ ? disk->MaxConnections : 0);
        return false;
    });
    // The held slots were read before the list was walked, so a session added in between can make
    // own the larger number.
    return std::max(0, held - own);
}

void TVRDDiskDatabaseData::CheckFileInPlace() const {
    TVRDDiskPageManager* pm = DiskPageManager();
    if (pm != nullptr && !pm->DatabaseFile().StillAtItsPath())
        throw EVRDException(kErrDatabaseFileGone, {FileName()});
}

bool TVRDDiskDatabaseData::Identity(files::FileIdentity& identity) const {
    if (identified_) {
        identity = identity_;
        return true;
    }
    return files::CurrentFileSystem().Identify(FileName(), &identity, nullptr);
}

// Each CreateFile returns where its file starts, and the directory keeps that under the key
// OpenDatabase later looks up. The directory is therefore saved after both entries are in, and the
// pages are applied last.
void CreateSystemFiles(TVRDDiskPageManager& pageManager, int32_t maxConnections) {
    TVRDSystemDirectory directory(pageManager);
    TVRDActiveSessionsFile sessions(pageManager);
    TVRDTableListFile tables(pageManager);
    directory.CreateDirectory();
    directory.AddEntry(db_format::kDirectorySessions, sessions.CreateFile(maxConnections));
    directory.AddEntry(db_format::kDirectoryTableList, tables.CreateFile());
    directory.Save();
    pageManager.ApplyChanges(kSystemSession);
}

// An equal name matches at once, even if the file cannot be identified. Otherwise the file's
// identity decides, so two spellings of one path find the same database. Returns null when none
// matches.
TVRDDiskDatabaseData* FindDiskDatabase(const std::string& fileName) {
    files::FileIdentity wanted;
    const bool known = files::CurrentFileSystem().Identify(fileName, &wanted, nullptr);
    TVRDDatabaseData* found = DatabaseDataList().FindIf([&](TVRDDatabaseData* item) {
        auto* disk = dynamic_cast<TVRDDiskDatabaseData*>(item);
        if (disk == nullptr) return false;
        if (disk->FileName() == fileName) return true;
        files::FileIdentity identity;
        return known && disk->Identity(identity) && identity == wanted;
    });
    return static_cast<TVRDDiskDatabaseData*>(found);
}

}  // namespace vrd
