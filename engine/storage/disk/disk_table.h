#pragma once
// TVRDDiskTableData: the storage of one table of a database file, shared by
// every cursor of the process that has the table open. It owns the table's
// three internal files, its record manager, its BLOB manager and the page
// store of its temporary indexes.
//
//   file          page type  kind                   content
//   metadata      8          transacted, ZLIB mode 1 field, index and constraint
//                                                   definitions, then the roots of
//                                                   the record and BLOB page indexes
//   most-updated  9          transacted, stored     the volatile state (below)
//   locks         7          direct                 lock bytes per connection slot
//
// Most-updated file, n = the table's field count, 12 + 8n bytes:
//
//   offset   size  content
//   0        4     int32 n
//   4        8n    int64 last auto-increment value of each field (0 otherwise)
//   4 + 8n   4     int32 change counter
//   8 + 8n   4     int32 record count (low 32 bits)
//
// States (the function behind each move):
//   closed --OpenTable (first cursor)--> open --CloseTable (last cursor)--> dormant or closed
//   dormant --OpenTable (first cursor)--> open
//   dormant --evicted by the database storage, or its close--> freed
// Closed, the storage holds no file object and no manager; the database
// storage frees it (FreeIfUnused) once no cursor is left. Dormant, it holds
// the managers and the file objects its last open loaded, and no lock, no
// temporary index and no cached BLOB; no cached page is trusted until a
// read lock is taken again. The next first open reads the table-list entry
// and the metadata afresh as always (the metadata once it holds its table
// lock, see LoadDefinitions), and keeps the managers only when both
// are those they were loaded from (otherwise it loads new ones, which draws
// a new DefinitionsVersion, and forgets the pages cache's stamps of the
// storage); it keeps the file objects while the entry names their start
// pages. A statement that looks a row up by key then skips building the
// managers, and its reads trust the pages checked by earlier statements
// while the change counter it reads under its lock is the same.
// Opened unchanged: the first open of a dormant storage skips the
// table-definitions lock and the reads of the table-list entry, the metadata
// and the stored state when nothing can have changed since an earlier open
// for a read checked them, or since the session's own commit outside a
// transaction wrote them (see CommitChange). It takes the shared lock, and
// the read lock with it for a read that follows at once (an insert takes
// none: its write lock reads the state again); then, with no other process
// holding the table-definitions lock (no structure change runs, and none of
// this table can start while the shared lock is held), the file's change
// counter must be the one read before that check, or the one that commit
// wrote: every commit raises it (structure changes too), so none ended in
// between, and the locks now held keep any commit to this table out until
// they go. The managers, the stored state and the pages checked then are
// the table's as it is, trusted again; anything else opens the usual way.
// The database storage keeps a few dormant storages (the most recently
// closed) and frees them with itself. CreateTable, DeleteTable, EmptyTable
// and RenameTable open the table for themselves, exclusively, and close it
// again: an exclusive open, a repair or definitions changed while open end
// closed, never dormant.
//
// Invariants:
//  1. Every operation runs under the database storage's lock, taken here or
//     by the cursor.
//  2. The table's state on disk changes only through committed pages:
//     structure changes commit session -2 at once; record changes commit the
//     cursor's session unless it is in a transaction or an auto transaction.
//  3. A failed insert, update or delete outside both drops the session's
//     pages and rereads the counters, so nothing of it reaches a later
//     commit.
//  4. In multi-user mode every cursor holds a shared (0) or exclusive (6)
//     table lock from OpenTable to CloseTable (a first open takes it before
//     it reads the definitions), every read of table data runs
//     under a read lock (1) after rereading the most-updated file, and an
//     update or delete rereads it too. Single-user mode takes no table lock.
//  5. The destructor never raises; the BLOB cache check (20150) runs in
//     CloseTable, after everything is freed.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/base/state_changes.h"
#include "engine/core/table/table_data.h"
#include "engine/storage/disk/disk_table_link.h"
#include "engine/storage/disk/table_list.h"

namespace vrd {

class TVRDDiskBlobManager;
struct TVRDFlushedBlob;
class TVRDDiskDatabaseData;
class TVRDDiskPageManager;
class TVRDDiskRecordManager;
class TVRDInternalDBTransactedAccessFile;
class TVRDTableLocksFile;
class TVRDTemporaryPageManager;

class TVRDDiskTableData : public TVRDTableData, public TVRDDiskTableLink {
public:
    TVRDDiskTableData(TVRDDiskDatabaseData* database, std::string_view tableName);
    ~TVRDDiskTableData() override;
    Storage StorageKind() const override { return Storage::Disk; }

    // ---- definitions (the storage's own managers)

    void CreateRecordManager() override;
    void SetFieldDefs(TVRDFieldDefs& fieldDefs) override;
    void SetIndexDefs(TVRDIndexDefs& indexDefs) override;
    // Kinds other than 0, 2, 3, 4 raise "Not implemented yet" (30040).
    void SetConstraintDefs(TVRDConstraintDefs& constraintDefs) override;
    // The base body, then the temporary index pages (even in a transaction).
    void ApplyChanges(int32_t sessionId, bool inTransaction) override;
    void CancelChanges(int32_t sessionId, bool inTransaction) override;

    // ---- the table as a whole

    // No fields: 20128. A name in use: 30395. Nothing is left on failure.
    void CreateTable(TVRDCursor* cursor, TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                     TVRDConstraintDefs& constraintDefs) override;
    // Opens the table exclusively, frees its pages and files, and always
    // removes it from the table list once it was opened.
    void DeleteTable(TVRDCursor* cursor, bool force) override;
    // Exclusively: auto-increment restarted, indexes, BLOBs and records
    // emptied, the change counter raised.
    void EmptyTable(TVRDCursor* cursor) override;
    // An exclusive open and close prove nobody else has the table open; the
    // new name must not name another table (30395).
    void RenameTable(std::string_view newName, TVRDCursor* cursor) override;
    // 30396 for an unknown table, 20242 / 20208 / 20209 for lock conflicts.
    void OpenTable(TVRDCursor* cursor) override;
    void CloseTable(TVRDCursor* cursor) override;
    // Under the caller's exclusive table lock; the metadata is rewritten.
    void RenameField(std::string_view oldName, std::string_view newName) override;
    void AddIndex(TVRDIndexDef& indexDef, TVRDCursor* cursor) override;
    void DeleteIndex(int32_t indexId, TVRDCursor* cursor) override;

    // ---- records (disk_table_records.cpp)

    // (last page of the record page index + 1) x records per page; 1 when
    // the table has no record page.
    int64_t GetMaxRecordNo(int32_t sessionId) override;
    int64_t RecordIdToNo(const TVRDRecordId& recordId) override;
    void RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) override;
    void ReleaseRecordBuffer(uint8_t* recordBuffer) override;
    // Multi-user: 3 when the read lock cannot be had.
    uint8_t GetRecord(TVRDCursor* cursor, uint8_t kind) override;
    // Multi-user: "Table is locked" 20214, 20215, 20216, 20217.
    bool Locate(TVRDCursor* cursor, TVRDBaseExpression* expression) override;
    bool FindKey(TVRDCursor* cursor, uint8_t searchKind) override;
    bool FindKeyRecord(TVRDCursor* cursor, uint8_t searchKind, uint8_t& read) override;
    bool FindEqualKeys(TVRDCursor* cursor, const TVRDScanSearchCondition& condition, bool single,
                       std::vector<TVRDRecordId>& found) override;
    bool FindKeysInRange(TVRDCursor* cursor, const TVRDScanSearchCondition& lower,
                         const TVRDScanSearchCondition& upper, std::vector<TVRDRecordId>& found) override;
    // FindEqualKeys for one entry at most (a whole key of a unique index),
    // whose record, when there is one, is then locked for editor's edit and
    // read by its id into editor's current buffer within the same read:
    // one descent, one state check, one read lock. Editor is a cursor of the
    // same session on this table whose transaction holds its lock on it
    // (the caller checks), so that no other process can change the record
    // between the search and the read. Edited tells whether the record was
    // locked and read; when its lock cannot be had at once, or the read
    // fails, nothing stays locked and the caller locks and reads as an edit
    // does (with its waits and its errors). False as FindEqualKeys.
    bool FindEqualKeyForEdit(TVRDCursor* cursor, const TVRDScanSearchCondition& condition,
                             std::vector<TVRDRecordId>& found, TVRDCursor* editor, bool& edited);
    // Multi-user: false when the read lock cannot be had.
    bool VisitRecordsInStorageOrder(TVRDCursor* cursor, const TVRDStoredRecordVisit& visit) override;
    void SetRecNo(TVRDCursor* cursor, int64_t recNo) override;
    int64_t GetRecNo(TVRDCursor* cursor) override;
    void UpdateBlob(TVRDCursor* cursor, int32_t fieldNo, TVRDStream* blobStream) override;
    void FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo) override;
    // Block size 0: 20149; a negative stored size: 20248.
    std::unique_ptr<TVRDStream> OpenBlobStream(TVRDCursor* cursor, bool inserting, uint8_t openMode,
                                               int32_t fieldNo) override;
    // The data handed out is a copy, freed by FreeBlobData; a cache entry
    // the read had to make for the buffer is freed at once. Read as the
    // committed file holds it.
    void ReadBlobData(int32_t fieldNo, void*& data, TVRDBlobDataRecord& blobDataRecord,
                      const uint8_t* recordBuffer) override;
    // The same in the cursor's session: a value its transaction wrote is
    // read from the transaction's own pages.
    void ReadBlobData(TVRDCursor* cursor, int32_t fieldNo, void*& data, TVRDBlobDataRecord& blobDataRecord,
                      const uint8_t* recordBuffer);
    void WriteBlobData(int32_t fieldNo, const void* data, const TVRDBlobDataRecord& blobDataRecord,
                       uint8_t* recordBuffer) override;
    void FreeBlobData(void*& data) override;
    // Without a record manager: 20135 / 20138 / 20137; without a current
    // buffer: 20136 / 20139.
    // Honours the cursor's UniqueIndexesToCheck: a refused key is found in
    // the insert's own descent of the index, and the record is taken back.
    bool InsertRecord(TVRDCursor* cursor) override;
    bool RefusesDuplicateKeysOnInsert() const override { return true; }
    bool DeleteRecord(TVRDCursor* cursor) override;
    bool UpdateRecord(TVRDCursor* cursor) override;
    // Multi-user: "Table is locked" 20219, 20220, 20218.
    void SetRecNoInStorageOrder(TVRDCursor* cursor, int64_t recNo) override;
    int64_t GetRecNoInStorageOrder(TVRDCursor* cursor) override;
    int64_t GetStoredRecordCount(TVRDCursor* cursor) override;
    // A filtered count walks the index or the records under one read lock,
    // their pages trusted while it lasts, instead of each page's version
    // read from the file. Multi-user: "Table is locked" 20218.
    int64_t GetRecordCount(TVRDCursor* cursor) override;
    int64_t GetLastAutoincValue(TVRDCursor* cursor, int32_t fieldNo) override;
    // The stored state reread, the session's temporary indexes refreshed.
    void Rollback(int32_t sessionId) override;

    // ---- the table's link for its managers

    int32_t GetTableObjectId() const override { return objectId_; }
    bool GetRepairMode() const override;

    // ---- files and stored state

    // Frees the storage when no cursor has it open and it is not dormant;
    // true when it was freed (the object is gone then).
    bool FreeIfUnused();
    // Closed by its last cursor with its managers kept for the next open.
    bool IsDormant() const { return dormant_; }
    void CreateFiles();
    void OpenFiles(int32_t metadataStart, int32_t mostUpdatedStart, int32_t locksStart);
    void DeleteFiles();
    void FreeFiles();
    // The file objects are open at the entry's start pages.
    bool IsOpenedAt(const TVRDTableListEntryInfo& entry) const;
    void LoadMetadata(int32_t sessionId);
    // The managers' definitions and roots from the metadata's content.
    void LoadMetadataContent(const std::vector<uint8_t>& content);
    void SaveMetadata(int32_t sessionId);
    // Without the file: "Pointer is nil" (20176). A content whose field count
    // or size does not fit the table: "Invalid table header data" (20164).
    void ReadMostUpdated(int32_t sessionId);
    // The first open's read of the stored state, after the open's table
    // lock: every commit to the table rewrites that file, so it is read
    // under a lock that keeps them out (the open's read lock or exclusive
    // lock, else a read lock taken for the read alone when it can be had at
    // once; otherwise the read or change that follows reads it).
    void ReadStateAtOpen(TVRDCursor* cursor);
    // Reads the stored state under a read lock taken for it when one can be
    // had at once; false, nothing read, while another connection writes the
    // table.
    bool ReadStateIfNoWriter(int32_t sessionId);
    void WriteMostUpdated(int32_t sessionId);
    void ResetMostUpdated(int32_t sessionId);
    // Whether a read of the session may go on without taking the read lock
    // and rereading the stored state: the session holds a lock on the table
    // already (counted in the pages cache) under which it read the state,
    // and the state in memory is still what the session last read or wrote
    // (another session of the process may have loaded its own since).
    bool StateHeldBy(int32_t sessionId);
    // Whether the state in memory is what the session last read or wrote:
    // the managers' state marks are the ones taken then (every change of
    // a value the file holds moves one of them).
    bool StateIs(int32_t sessionId) const;
    // Whether the session holds its transaction's lock on the table (multi
    // user only): no other session can commit to the table before the
    // transaction ends, so no write lock of another is there to wait for.
    bool HoldsTransactionLock(int32_t sessionId);
    // A post of the session's transaction took the transaction's lock on the
    // table, which stays until the transaction ends: the posts after it in
    // the transaction hold it already (KeepsPostedLock), and need not count
    // it again. Any release of a transaction lock of the session on the
    // table, and the transaction's end, forget the mark.
    void KeepPostedLock(int32_t sessionId);
    bool KeepsPostedLock(int32_t sessionId);
    // No fields: 20142.
    int32_t GetStoredRecordSize() const;
    void CreateBlobManager();
    // Records too large for a page: 10512.
    void RepairRecordPageIndex(int32_t sessionId);
    void OpenWithRepair(TVRDCursor* cursor);
    void CheckRecordCount(TVRDCursor* cursor);

    // ---- inspection from outside (database_check.h)

    // The table's files and managers as a first OpenTable makes them, its
    // definitions and stored state read, without a cursor and without any
    // lock; CloseInspection frees them again.
    void OpenForInspection(int32_t sessionId);
    void CloseInspection();

    // ---- locks (single-user mode: granted at once)

    bool LockTable(int32_t sessionId, uint8_t lockType, int32_t tries, int32_t delayMs, bool flag);
    // Whether the session's last LockTable gave up waiting for another
    // writer while it holds write locks itself (a possible deadlock, see
    // table_lock_manager.h): a caller's own poll stops.
    bool GaveUpTableLockWait(int32_t sessionId) const;
    bool UnlockTable(int32_t sessionId, uint8_t lockType, bool ignoreMissing);
    bool LockRecord(int32_t sessionId, const TVRDRecordId& recordId, int32_t tries, int32_t delayMs);
    bool UnlockRecord(int32_t sessionId, const TVRDRecordId& recordId);
    // Whether another connection holds the record's lock (never in
    // single-user mode).
    bool IsRecordLocked(int32_t sessionId, const TVRDRecordId& recordId);
    // Forgets the BLOB values of a cancelled edit or insert.
    void DiscardRecordBlobs(uint8_t* recordBuffer);

    TVRDDiskDatabaseData* Database() const { return database_; }
    TVRDDiskPageManager* DiskPages() const;
    TVRDDiskRecordManager* Records() const;
    TVRDDiskBlobManager* Blobs() const { return blobManager_.get(); }
    TVRDTemporaryPageManager* TemporaryPages() const { return temporaryPages_.get(); }
    TVRDTableLocksFile* LocksFile() const { return locksFile_.get(); }
    TVRDInternalDBTransactedAccessFile* MetadataFile() const { return metadataFile_.get(); }
    TVRDInternalDBTransactedAccessFile* MostUpdatedFile() const { return mostUpdatedFile_.get(); }
    // A cursor has the table open (a dormant storage keeps its file objects
    // but is not open).
    bool IsOpen() const { return mostUpdatedFile_ != nullptr && !dormant_; }
    bool IsExclusive() const { return exclusive_; }
    // The first opens that found the storage as it was checked (for tests).
    int64_t OpensUnchanged() const { return opensUnchanged_; }
    bool IsMultiUser() const;

    // What a read under the table's lock saw of the table: the version of
    // the page of its stored state (which every commit that changes the
    // table writes anew) and its change counter.
    struct StateMark {
        int32_t Version = 0;
        int32_t Changes = 0;
    };
    // The mark of the table as the cursor's session holds it now, just read
    // under the table's lock; false when no mark serves: a table of one
    // user, or a session in a transaction (whose own changes the file does
    // not show yet).
    bool MarkState(TVRDCursor* cursor, StateMark& mark);
    // Whether nothing changed the table since mark: no commit of any
    // process has written its stored state, and this process changed
    // nothing. One read of the file's page version and no lock: a commit
    // still being written is one that ends after this check.
    bool StateUnchangedSince(TVRDCursor* cursor, const StateMark& mark);

private:
    class ReadLockScope;
    class ChangeScope;

    // The commit of an insert, update or delete: outside a transaction, in
    // multi-user mode, what it wrote and what was checked before it stay
    // trusted under the table's lock for the counter it wrote.
    void CommitChange(TVRDCursor* cursor);

    void ReadBlobDataIn(int32_t sessionId, int32_t fieldNo, void*& data, TVRDBlobDataRecord& blobDataRecord,
                        const uint8_t* recordBuffer);

    // Field, index, constraint, record and BLOB managers of a table being
    // opened (before its metadata is read).
    void NewManagers();
    // The first open's table-list entry, the storage awake and its files
    // open at that entry (a dormant storage's kept ones while they are the
    // entry's); on failure no file is left.
    struct OpenedFiles {
        TVRDTableListEntryInfo Entry;
        bool WasDormant = false;
        bool SameEntry = false;
    };
    OpenedFiles OpenStorageFiles();
    // The definitions read from the files and the managers made from them
    // (those of a dormant storage kept while the definitions are the ones
    // they were loaded from), then the table repaired for the cursor given
    // or, with readState, its stored state read. A structure change of
    // another process rewrites the definitions under the table's exclusive
    // lock alone, so an open reads them only under its own lock on the
    // table (opening, which may hold the read lock with it). On failure the
    // managers go and the files stay, for the caller to let the lock go.
    void LoadDefinitions(int32_t sessionId, const OpenedFiles& files, TVRDCursor* repairing, bool readState,
                         const TVRDCursor* opening);
    // Frees the managers and the file objects; the BLOB cache check (20150)
    // raises after everything is freed.
    void CloseStorage();
    // The close of the last cursor: dormant when the managers are still
    // those loaded from the stored definitions and hold nothing of the
    // cursors' (no temporary index, no cached BLOB), else CloseStorage.
    void CloseOrSleep();
    bool MayStayDormant() const;
    // Out of the dormant state (and the database storage's list of them),
    // the managers left as they are.
    void Wake();
    void FreeManagersQuietly() noexcept;
    void NewTemporaryPages();
    // The end of a failed insert, update or delete: outside a transaction
    // and an auto transaction the session's pages go and the stored state
    // is read again; inside, the rollback drops them. The BLOB values the
    // change wrote (flushed) are settled with the pages: when these went,
    // the buffer gets its values back to write again. True when the pages
    // went.
    bool FailChange(TVRDCursor* cursor, const std::vector<TVRDFlushedBlob>* flushed = nullptr) noexcept;
    // Takes back an insert whose keys an index refused (the record stored,
    // no key left): outside a transaction and an auto transaction as a failed
    // change; inside, the record's slot is freed and the change counter is
    // counterBefore again, the transaction's other changes kept.
    void WithdrawInsert(TVRDCursor* cursor, const TVRDRecordId& recordId, int32_t counterBefore,
                        const std::vector<TVRDFlushedBlob>& flushed);
    void TakeTableLock(TVRDCursor* cursor);
    // The first open of a dormant storage (see "Opened unchanged" above):
    // true when the cursor has the table open with its shared lock (and
    // the read lock, when asked for) and the storage was found as it was
    // checked. False otherwise, the storage left dormant (or closed) and no
    // lock held; counter is then the file's change counter when it was
    // read (counterRead).
    bool OpenUnchanged(TVRDCursor* cursor, int32_t sessionId, int32_t& counter, bool& counterRead);
    // Whether the first open of cursor may take that way.
    bool MayOpenUnchanged(const TVRDCursor* cursor, int32_t sessionId);
    void ForgetChecked() { checked_ = false; }
    // Multi-user mode, before a change: the stored state reread (for an
    // update or delete) and the temporary indexes brought up to date.
    void RefreshBeforeChange(TVRDCursor* cursor, bool rereadState);

    TVRDDiskDatabaseData* database_;
    int32_t objectId_ = -1;
    std::unique_ptr<TVRDTableLocksFile> locksFile_;
    std::unique_ptr<TVRDInternalDBTransactedAccessFile> metadataFile_;
    std::unique_ptr<TVRDInternalDBTransactedAccessFile> mostUpdatedFile_;
    std::unique_ptr<TVRDDiskBlobManager> blobManager_;
    std::unique_ptr<TVRDTemporaryPageManager> temporaryPages_;
    bool exclusive_ = false;
    // OpenForInspection runs: the state is read as the file holds it, a
    // commit found unfinished included (the check reports it).
    bool inspecting_ = false;
    bool inStructureChange_ = false;
    bool dormant_ = false;
    // What the present managers were loaded from: the table-list entry, the
    // metadata memo's generation (0: not loaded from the metadata), the
    // DefinitionsVersion the load drew and the in-memory flag of the
    // temporary index pages.
    TVRDTableListEntryInfo loadedEntry_;
    uint64_t loadedGeneration_ = 0;
    uint64_t loadedVersion_ = 0;
    bool loadedInMemory_ = false;
    // The most-updated content as last read or written, the managers' state
    // marks when it was, and the session whose view of the file it was
    // (kNoStateSession: none to trust).
    static constexpr int32_t kNoStateSession = -1000;
    int32_t stateSession_ = kNoStateSession;
    std::vector<uint8_t> stateContent_;
    TVRDStateChanges::Mark stateFields_;
    TVRDStateChanges::Mark stateRecords_;
    // The marks of the managers there are now, taken with the content.
    void KeepStateMarks();
    // Whether the managers' values are still the content (the check the
    // marks stand for, kept to catch a change that moved no mark).
    bool StateContentIs() const;
    // The file's change counter read before the last first open that checked
    // the entry, the metadata and the state (the latter under the read lock)
    // for checkedSession_, which held no change of its own to the table, or
    // written by that session's last commit outside a transaction (see
    // CommitChange); forgotten when the managers or the state change here.
    bool checked_ = false;
    int32_t checkedCounter_ = 0;
    int32_t checkedSession_ = kNoStateSession;
    int64_t opensUnchanged_ = 0;
};

}  // namespace vrd
