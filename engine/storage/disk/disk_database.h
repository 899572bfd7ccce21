#pragma once
// TVRDDiskDatabaseData: the database storage of one database file. The
// dataset layer's session finds it (FindDiskDatabase, by the file's
// identity) or makes it, fills in the settings below, and attaches its
// sessions. The storage opens the file with its first session and closes it
// after its last, gives each multi-user session a connection slot, serves
// the table list to the disk table storage, and commits and rolls back
// sessions with the table lock manager taking part in multi-user mode.
//
// States (the function behind each move):
//   closed --AddSession (first)--> open --RemoveSession (last)--> closed
//   open --Close (the list's close step)--> closed
// While open it holds the page manager, the system directory, the sessions
// file, the table list and the table lock manager; closed it holds none.
//
// Invariants:
//  1. Every operation but Flush runs under the storage's lock.
//  2. A multi-user session holds its slot byte from AddSession to
//     RemoveSession; a single-user storage holds every slot byte while any
//     of its sessions is attached, or runs read-only when it could not take
//     them.
//  3. Closing runs the checks the engine makes on the way out (table locks
//     still recorded: 20201; uncommitted pages: 20097) after everything is
//     freed, so a raising close leaves the storage closed. The destructor
//     closes without raising.
//  4. A commit refused because an earlier committer died in the middle
//     makes every session that attaches afterwards report needs repair.
//  5. The table list is reread from the file before every change or
//     lookup, so a process never works on a copy another process has
//     changed since (callers hold the all-tables lock).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/core/table/database_data.h"
#include "engine/storage/disk/internal_file.h"
#include "engine/storage/disk/sessions_file.h"
#include "engine/storage/disk/system_directory.h"
#include "engine/storage/disk/table_list.h"
#include "engine/storage/disk/table_lock_manager.h"
#include "engine/storage/file/disk_page_manager.h"
#include "platform/files/file.h"

namespace vrd {

class TVRDDiskTableData;

// The polls of a storage, with the engine's defaults; tests shorten them.
struct TVRDDiskRetries {
    // Database lock, sessions file lock, lock releases.
    int32_t LockTries = TVRDDiskPageManager::kLockRetryCount;
    int32_t LockDelayMs = TVRDDiskPageManager::kLockRetryDelayMs;
    // The write locks of a commit and the editing locks taken back after it.
    int32_t CommitTries = TVRDDatabaseTableLockManager::kCommitTries;
    int32_t CommitDelayMs = TVRDDatabaseTableLockManager::kCommitDelayMs;
    // The all-tables lock of LockTableDefinitions.
    int32_t DefinitionTries = 200;
    int32_t DefinitionDelayMs = 20;
    // A table's shared or exclusive lock when a cursor opens it.
    int32_t TableOpenTries = 50;
    int32_t TableOpenDelayMs = 100;
    // The read lock around every read of a table's data.
    int32_t ReadLockTries = 2250;
    int32_t ReadLockDelayMs = 40;
};

class TVRDDiskDatabaseData : public TVRDDatabaseData {
public:
    explicit TVRDDiskDatabaseData(std::string fileName);
    ~TVRDDiskDatabaseData() override;

    // Settings filled in before the first session, read back after it.
    TVRDPassword Password;
    int32_t MaxConnections = 500;
    int32_t PageSize = 4096;
    int32_t PagesPerExtent = 8;
    // The session of the dataset layer this storage serves in multi-user
    // mode (each session of a process has its own storage of a file);
    // empty in single-user mode.
    std::string SessionName;

    const std::string& FileName() const { return GetDatabaseName(); }
    bool IsOpen() const { return GetPageManager() != nullptr; }

    void OpenDatabase(TVRDBaseSession* session, bool exclusive, bool& needsRepair);
    void CloseDatabase();

    void AddSession(TVRDBaseSession* session) override;
    void RemoveSession(TVRDBaseSession* session) override;
    void GetTableNames(std::vector<std::string>& names) override;
    // Creates the file with its system files; the storage stays closed.
    void CreateDatabase() override;
    // A disk table storage for the cursor's table, closed until a cursor
    // opens it.
    TVRDTableData* CreateTableData(TVRDCursor* cursor) override;
    int32_t NextObjectId() override;
    void Commit(int32_t sessionId, bool flush) override;
    void Rollback(int32_t sessionId) override;
    void Flush() override;
    void Close() override;

    // The table list for the disk table storage.
    void AddTableEntry(int32_t objectId, std::string_view tableName, int32_t locksFileStart,
                       int32_t mostUpdatedFileStart, int32_t metadataFileStart);
    TVRDTableListEntryInfo GetTableEntry(std::string_view tableName);
    void DeleteTableEntry(std::string_view tableName);
    void RenameTableEntry(std::string_view oldName, std::string_view newName);

    // The all-tables lock, held while a table is created, dropped, renamed
    // or opened.
    void LockTableDefinitions();
    void UnlockTableDefinitions();
    // The all-tables lock held across a structure change of several steps
    // (a table made anew under its name and its rows copied over), so that
    // no other process opens the table half made. The steps themselves take
    // the lock again from the holding thread: such takes are counted, not
    // locked, until the hold is released.
    void HoldTableDefinitions();
    void ReleaseTableDefinitions();
    void TruncateFile();

    // The password record of the open file (with the cipher id stored in
    // it), else the settings'.
    const TVRDPassword& GetPassword() const;
    bool IsEncrypted() const;
    bool GetRepairMode() const;
    void SetRepairMode(bool repairMode);

    // The identity of the storage's file: known from its first open or
    // creation, else looked up now. False when it cannot be had.
    bool Identity(files::FileIdentity& identity) const;

    // The sessions other processes have on the file now, told by the slots
    // of its sessions list (not by anything the application writes): the
    // slots held less those of this process's storages of the file.
    int32_t OtherProcessSessions();

    // Raises kErrDatabaseFileGone when the open file was deleted or
    // replaced under its name (a transaction begun on it would be lost).
    void CheckFileInPlace() const;

    TVRDDiskPageManager* DiskPageManager() const;
    TVRDDatabaseTableLockManager* TableLockManager() const { return lockManager_.get(); }
    TVRDActiveSessionsFile* SessionsFile() const { return sessions_.get(); }
    bool SingleUserSlotsHeld() const { return singleUserSlotsHeld_; }

    // The metadata file of the table whose metadata starts at that page, as
    // its last open decompressed it: opening the table again while its
    // stored definitions are the same skips the decompression. At most
    // kMetadataMemos tables are kept; used under the database's lock.
    TVRDDecompressedMemo& MetadataMemo(int32_t metadataStart);
    static constexpr size_t kMetadataMemos = 256;

    // The dormant table storages (closed by their last cursor, their
    // managers kept for the next open), the most recently closed last. A
    // storage kept beyond kDormantTables frees the one closed longest ago;
    // the rest go with the storage's close. Used under the database's lock.
    void KeepDormant(TVRDDiskTableData* table);
    void ForgetDormant(const TVRDDiskTableData* table);
    const std::vector<TVRDDiskTableData*>& DormantTables() const { return dormantTables_; }
    static constexpr size_t kDormantTables = 16;

    void SetRetries(const TVRDDiskRetries& retries) { retries_ = retries; }
    const TVRDDiskRetries& Retries() const { return retries_; }

private:
    std::unique_ptr<TVRDDiskPageManager> NewPageManager() const;
    TVRDTableListFile& TableList(int32_t code);

    std::unique_ptr<TVRDSystemDirectory> directory_;
    std::unique_ptr<TVRDActiveSessionsFile> sessions_;
    std::unique_ptr<TVRDTableListFile> tableList_;
    std::unique_ptr<TVRDDatabaseTableLockManager> lockManager_;
    bool singleUserSlotsHeld_ = false;
    bool deadCommitter_ = false;
    bool identified_ = false;
    files::FileIdentity identity_;
    TVRDDiskRetries retries_;
    // The thread that holds the all-tables lock through HoldTableDefinitions
    // (none when not held), and the takes it counted since.
    std::thread::id definitionsHolder_;
    int32_t definitionsTakes_ = 0;
    std::unordered_map<int32_t, TVRDDecompressedMemo> metadataMemos_;
    std::vector<TVRDDiskTableData*> dormantTables_;
};

// The system files of a new database on a page manager whose file has no
// page yet: the system directory at page 2, the sessions file and the table
// list, entered in the directory and committed by the internal session -2.
void CreateSystemFiles(TVRDDiskPageManager& pageManager, int32_t maxConnections);

// The disk storage of a file in DatabaseDataList(), found by the file's
// identity (so that two spellings of one path find one storage), or by its
// exact name when the file cannot be looked at; nullptr when none. The
// caller holds the list's lock across the lookup and its use of the result.
TVRDDiskDatabaseData* FindDiskDatabase(const std::string& fileName);

}  // namespace vrd
