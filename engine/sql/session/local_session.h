#pragma once
// TVRDLocalSession: the engine session of a connected database component.
// It binds the component to a database storage of DatabaseDataList(): the
// disk storage of its file (found or made here), or one of the process-wide
// storages "MEMORY" and "TEMP" that the engine's start-up installs. It
// carries the connection settings to the storage, receives its session id,
// keeps the transaction flag and forwards table names, transactions,
// flushing, repair mode and database creation.
//
// Which storage serves it (MatchesStorage; the database name decides,
// compared exactly):
//   "MEMORY" / "TEMP"  the storage of that name
//   any other name     the disk storage of the same file and the same
//                      session name (case ignored). The file is the same
//                      when its identity (device and inode) is, so a
//                      relative path, an absolute path and a symbolic link
//                      reach one storage while two names differing only in
//                      case reach two files; a file that does not exist is
//                      matched by its absolute normal path. In single-user
//                      mode the session name is empty, so every component
//                      of the process shares the file's storage; in
//                      multi-user mode each session has its own (and its
//                      own connection slot).
//
// Locks: connecting, disconnecting, creating and every lookup run under the
// storage list's lock; the storage's own lock is taken inside it. Callers
// hold the session lock first (the database component does).
//
// States: unbound (session id -1) --SetConnected(true)--> bound
// --SetConnected(false)--> unbound. A failed connect leaves it unbound and
// detached, and frees a disk storage it left without sessions. The
// destructor disconnects without raising.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/table/session.h"
#include "engine/storage/cipher/page_cipher.h"
#include "engine/storage/disk/disk_database.h"

namespace vrd {

class TVRDDatabaseData;

class TVRDLocalSession : public TVRDBaseSession {
public:
    TVRDLocalSession() = default;
    ~TVRDLocalSession() override;

    // Settings, filled in by the database component; after connecting to a
    // disk storage they hold the file's values.
    std::string DatabaseName;
    std::string DatabaseFileName;
    bool ReadOnly = false;
    int32_t MaxConnections = 500;
    // The component's SessionName in multi-user mode, else empty.
    std::string SessionName;
    TVRDPassword Password;
    int32_t PageSize = 4096;
    int32_t PagesPerExtent = 8;

    bool GetConnected() override { return storage_ != nullptr; }
    // Connects or disconnects; nothing when already in that state.
    void SetConnected(bool connected) override;
    bool GetRepairMode() override;
    void SetRepairMode(bool repairMode) override;
    // Creates the file through a fresh disk storage, freed again afterwards:
    // "Cannot create database. Database is already open" (20092) when a
    // storage of this process has the file.
    void CreateDatabase() override;
    void GetTableNames(std::vector<std::string>& names) override;
    bool TableExists(std::string_view tableName) override;
    // A disk file deleted or replaced meanwhile refuses it (20923).
    void StartTransaction() override;
    // 20229 outside a transaction.
    void Commit(bool flush) override;
    void Rollback() override;
    void Flush() override;

    bool MatchesStorage(TVRDDatabaseData* storage) const;
    // Under the storage list's lock: the first storage that matches.
    TVRDDatabaseData* FindStorage() const;
    // A disk storage of the file with this session's settings, listed.
    TVRDDiskDatabaseData* NewDiskStorage();
    TVRDDatabaseData* FindOrCreateStorage();
    // Cuts the free pages off the end of a disk storage's file.
    void TruncateFile();

    TVRDDatabaseData* GetStorage() const { return storage_; }
    // The bound disk storage, or nullptr.
    TVRDDiskDatabaseData* GetDiskStorage() const;

    // The polls of a disk storage this session makes (tests shorten them).
    void SetRetries(const TVRDDiskRetries& retries) { retries_ = retries; }

private:
    bool IsProcessWide() const;
    void Connect();
    void Disconnect();
    // The bound storage, else the one found; a closed-database error when
    // there is none.
    TVRDDatabaseData* StorageForQuery() const;

    TVRDDatabaseData* storage_ = nullptr;
    TVRDDiskRetries retries_;
};

}  // namespace vrd
