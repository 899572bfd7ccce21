#pragma once
// TVRDDatabaseData: the storage of one open database inside the process,
// shared by every session that uses it. The disk, temporary and in-memory
// engines derive from it.
//
// Ownership (nothing here deletes itself):
//  - the process-wide list (DatabaseDataList) owns every database storage;
//    a storage leaves the process when the list drops it, either because it
//    is unused (TVRDDatabaseDataList::FreeIfUnused) or at shutdown (Clear);
//  - a database storage owns its table storages and frees them, first to
//    last, when it is freed; FreeTableData frees one earlier (a dropped
//    table, or one that no cursor has open any more);
//  - sessions are only attached: the storage keeps pointers to them and never
//    frees one.
//
// Locking: one re-entrant lock per database serialises every table and
// database operation of every session on any thread; the operations marked
// "locked" take it themselves, the table storage takes it through
// LockDatabaseData and the cursor around every table operation it forwards.
// The process-wide list has a lock of its own, always taken before (never
// while holding) a database's lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/reentrant_lock.h"

namespace vrd {

class TVRDBaseSession;
class TVRDCursor;
class TVRDPageManager;
class TVRDTableData;

// The engine's design-time flag: while it is set (a dataset or database
// component is being designed) a table without fields is accepted.
bool IsDesignTime();
void SetDesignTime(bool designTime);

class TVRDDatabaseData {
public:
    explicit TVRDDatabaseData(std::string databaseName);
    // Frees every table storage (first of the list until none is left), then
    // the database page manager.
    virtual ~TVRDDatabaseData();
    TVRDDatabaseData(const TVRDDatabaseData&) = delete;
    TVRDDatabaseData& operator=(const TVRDDatabaseData&) = delete;

    // Locked: appends the session and gives it the session id 0 (the disk
    // engine gives distinct ids).
    virtual void AddSession(TVRDBaseSession* session);
    // Locked: removes the session (nothing when it is not attached).
    virtual void RemoveSession(TVRDBaseSession* session);
    // Locked: no session is attached and no cursor has one of its tables
    // open, so the list that owns it may free it.
    virtual bool IsUnused();
    // Locked: appends the name of every table storage, in list order.
    virtual void GetTableNames(std::vector<std::string>& names);
    virtual void CreateDatabase() {}
    // A new table storage of the engine's kind for the cursor's table,
    // appended to the list (AddTableData).
    virtual TVRDTableData* CreateTableData(TVRDCursor* cursor) = 0;
    // Locked: the first table storage whose name equals the cursor's table
    // name, both upper-cased; nullptr when none.
    virtual TVRDTableData* FindTableData(TVRDCursor* cursor);
    // Locked: FindTableData, else CreateTableData.
    virtual TVRDTableData* GetTableData(TVRDCursor* cursor);
    // A new object id, unique within the database, for field, index and
    // constraint definitions.
    virtual int32_t NextObjectId() = 0;
    // Locked: commits the session's pages through the database page manager
    // when there is one; flush is for the engines.
    virtual void Commit(int32_t sessionId, bool flush);
    // Locked: drops the session's pages through the database page manager
    // when there is one, then lets every table storage refresh that
    // session's temporary indexes (TVRDTableData::Rollback).
    virtual void Rollback(int32_t sessionId);
    virtual void Flush() {}
    // The close step, run before the storage is freed: ends what is still
    // open and runs the checks the engine makes on the way out, which may
    // raise. The base closes the database page manager (uncommitted pages:
    // 20097). Destructors never raise; a storage is freed after its close
    // step whether that raised or not.
    virtual void Close();

    // The re-entrant database lock (only the first take of a hold reaches
    // the mutex: a row's read takes it once per layer).
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    // Locked: whether a table storage of that name exists (case-insensitive).
    bool TableExists(std::string_view tableName);

    const std::string& GetDatabaseName() const { return databaseName_; }
    TVRDPageManager* GetPageManager() const { return pageManager_.get(); }

    int32_t GetSessionCount() const { return static_cast<int32_t>(sessions_.size()); }
    TVRDBaseSession* GetSession(int32_t i) const { return sessions_.at(static_cast<size_t>(i)); }
    int32_t GetTableDataCount() const { return static_cast<int32_t>(tableData_.size()); }
    TVRDTableData* GetTableDataAt(int32_t i) const { return tableData_.at(static_cast<size_t>(i)).get(); }
    // Locked: frees one table storage of this database (nothing when it is
    // not one of them). No cursor may still have it open.
    void FreeTableData(TVRDTableData* tableData);

    // The disk engine sets it when the database can only be read.
    bool ReadOnly = false;
    // The disk engine takes it from the first session.
    bool MultiUser = false;

protected:
    // Appends a table storage made by CreateTableData and returns it.
    TVRDTableData* AddTableData(std::unique_ptr<TVRDTableData> tableData);
    // The engine's page manager for the whole database; none by default.
    void SetPageManager(std::unique_ptr<TVRDPageManager> pageManager);
    std::vector<TVRDBaseSession*>& Sessions() { return sessions_; }

private:
    TVRDReentrantLock lock_;
    std::vector<TVRDBaseSession*> sessions_;
    std::string databaseName_;
    // Declared before the table storages so that it outlives them.
    std::unique_ptr<TVRDPageManager> pageManager_;
    std::vector<std::unique_ptr<TVRDTableData>> tableData_;
};

// Holds a database's lock for a scope.
class TVRDDatabaseLock {
public:
    explicit TVRDDatabaseLock(TVRDDatabaseData* databaseData) : databaseData_(databaseData) {
        if (databaseData_ != nullptr) databaseData_->Lock();
    }
    ~TVRDDatabaseLock() {
        if (databaseData_ != nullptr) databaseData_->Unlock();
    }
    TVRDDatabaseLock(const TVRDDatabaseLock&) = delete;
    TVRDDatabaseLock& operator=(const TVRDDatabaseLock&) = delete;

private:
    TVRDDatabaseData* databaseData_;
};

// The process-wide, thread-safe list of database storages; it owns them.
class TVRDDatabaseDataList {
public:
    TVRDDatabaseDataList() = default;
    ~TVRDDatabaseDataList();
    TVRDDatabaseDataList(const TVRDDatabaseDataList&) = delete;
    TVRDDatabaseDataList& operator=(const TVRDDatabaseDataList&) = delete;

    TVRDDatabaseData* Add(std::unique_ptr<TVRDDatabaseData> databaseData);
    // The storage of that database name (exact), or nullptr.
    TVRDDatabaseData* Find(std::string_view databaseName) const;
    // The first storage that match accepts (called under the list's lock),
    // or nullptr.
    TVRDDatabaseData* FindIf(const std::function<bool(TVRDDatabaseData*)>& match) const;
    bool Contains(const TVRDDatabaseData* databaseData) const;
    int32_t Count() const;
    // Frees the storage when it is listed here and unused (IsUnused); true
    // when it was freed. Whoever looks a storage up and attaches a session
    // to it must not race this call (the dataset layer's session does both
    // under its own list's lock). The storage's close step runs first; what
    // it raises passes on after the storage is freed.
    bool FreeIfUnused(TVRDDatabaseData* databaseData);
    // Closes and frees every storage still listed (the dataset layer's
    // shutdown); the first failure of a close step passes on after all are
    // freed.
    void Clear();
    // The lock of the list, for a caller that looks a storage up and
    // attaches a session to it in one step (as database_data.h's list
    // requires). Find and Add take it too: it is re-entrant.
    std::recursive_mutex& Mutex() const { return lock_; }

private:
    mutable std::recursive_mutex lock_;
    std::vector<std::unique_ptr<TVRDDatabaseData>> items_;
};

TVRDDatabaseDataList& DatabaseDataList();

}  // namespace vrd
