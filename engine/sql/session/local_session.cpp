#include "engine/sql/session/local_session.h"

#include <exception>
#include <filesystem>
#include <mutex>

#include "engine/core/base/ascii_case.h"
#include "engine/core/base/exception.h"
#include "engine/core/table/database_data.h"
#include "platform/data/db_errors.h"
#include "platform/files/file.h"

namespace vrd {

namespace {

constexpr std::string_view kMemoryName = "MEMORY";
constexpr std::string_view kTempName = "TEMP";

std::string NormalPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// Whether the storage has the file: the same identity, or, when either
// cannot be looked at, the same absolute normal path.
bool SameFile(TVRDDiskDatabaseData& storage, const std::string& fileName) {
    files::FileIdentity wanted;
    files::FileIdentity held;
    if (files::CurrentFileSystem().Identify(fileName, &wanted, nullptr) && storage.Identity(held)) {
        return wanted == held;
    }
    return NormalPath(storage.FileName()) == NormalPath(fileName);
}

[[noreturn]] void NotInTransaction() {
    throw EVRDException(20229, "Database is not within a transaction. Cannot perform operation");
}

}  // namespace

TVRDLocalSession::~TVRDLocalSession() {
    try {
        SetConnected(false);
    } catch (...) {
        // The storage let the session go and was freed; what its close step
        // raised has no caller left to tell.
    }
}

bool TVRDLocalSession::IsProcessWide() const { return DatabaseName == kMemoryName || DatabaseName == kTempName; }

bool TVRDLocalSession::MatchesStorage(TVRDDatabaseData* storage) const {
    if (DatabaseName == kMemoryName || DatabaseName == kTempName) {
        return dynamic_cast<TVRDDiskDatabaseData*>(storage) == nullptr &&
               SameTextAscii(storage->GetDatabaseName(), DatabaseName);
    }
    auto* disk = dynamic_cast<TVRDDiskDatabaseData*>(storage);
    return disk != nullptr && SameTextAscii(disk->SessionName, SessionName) && SameFile(*disk, DatabaseFileName);
}

void TVRDLocalSession::StartTransaction() {
    if (TVRDDiskDatabaseData* disk = GetDiskStorage()) disk->CheckFileInPlace();
    InTransaction = true;
}

TVRDDatabaseData* TVRDLocalSession::FindStorage() const {
    std::lock_guard<std::recursive_mutex> list(DatabaseDataList().Mutex());
    return DatabaseDataList().FindIf([this](TVRDDatabaseData* storage) { return MatchesStorage(storage); });
}

TVRDDiskDatabaseData* TVRDLocalSession::NewDiskStorage() {
    auto storage = std::make_unique<TVRDDiskDatabaseData>(DatabaseFileName);
    storage->ReadOnly = ReadOnly;
    storage->MaxConnections = MaxConnections;
    storage->Password = Password;
    storage->PageSize = PageSize;
    storage->PagesPerExtent = PagesPerExtent;
    storage->SessionName = SessionName;
    storage->SetRetries(retries_);
    return static_cast<TVRDDiskDatabaseData*>(DatabaseDataList().Add(std::move(storage)));
}

TVRDDatabaseData* TVRDLocalSession::FindOrCreateStorage() {
    std::lock_guard<std::recursive_mutex> list(DatabaseDataList().Mutex());
    TVRDDatabaseData* storage = FindStorage();
    if (storage != nullptr) return storage;
    // "MEMORY" and "TEMP" exist once the engine has started; no session
    // makes them.
    if (IsProcessWide()) data::DatabaseErrorFmt("Database '%s' is not available", {DatabaseName});
    return NewDiskStorage();
}

TVRDDiskDatabaseData* TVRDLocalSession::GetDiskStorage() const {
    return dynamic_cast<TVRDDiskDatabaseData*>(storage_);
}

void TVRDLocalSession::SetConnected(bool connected) {
    if (connected == GetConnected()) return;
    if (connected) {
        Connect();
    } else {
        Disconnect();
    }
}

void TVRDLocalSession::Connect() {
    std::lock_guard<std::recursive_mutex> list(DatabaseDataList().Mutex());
    // Each multi-user session has a storage of its own, so a storage cannot
    // see every session of the process on its file: the mode is checked
    // against all of them.
    if (!IsProcessWide() && DatabaseDataList().FindIf([this](TVRDDatabaseData* other) {
            auto* disk = dynamic_cast<TVRDDiskDatabaseData*>(other);
            return disk != nullptr && disk->IsOpen() && disk->MultiUser != MultiUser &&
                   SameFile(*disk, DatabaseFileName);
        }) != nullptr) {
        throw EVRDException(20235, "Cannot open database in multi-user and signle-user mode at the same time");
    }
    TVRDDatabaseData* storage = FindOrCreateStorage();
    auto* disk = dynamic_cast<TVRDDiskDatabaseData*>(storage);
    // A second session on an encrypted file must know its password (a first
    // one is checked against the file's cipher block: 30445).
    if (disk != nullptr && disk->IsOpen() && disk->IsEncrypted() && !disk->GetPassword().Password.empty() &&
        disk->GetPassword().Password != Password.Password) {
        throw EVRDException(20298, "Database password is invalid.");
    }
    try {
        storage->AddSession(this);
    } catch (...) {
        if (disk != nullptr) DatabaseDataList().FreeIfUnused(disk);
        throw;
    }
    storage_ = storage;
    ReadOnly = storage->ReadOnly;
    if (disk != nullptr) {
        Password = disk->GetPassword();
        // A plain file keeps the cipher id of its cipher block too.
        if (!disk->IsEncrypted()) Password.CipherId = disk->DiskPageManager()->GetCipherBlock().CipherId;
        PageSize = disk->PageSize;
        PagesPerExtent = disk->PagesPerExtent;
        MaxConnections = disk->MaxConnections;
    }
}

void TVRDLocalSession::Disconnect() {
    std::lock_guard<std::recursive_mutex> list(DatabaseDataList().Mutex());
    TVRDDatabaseData* storage = storage_;
    auto* disk = dynamic_cast<TVRDDiskDatabaseData*>(storage);
    // Every step runs whatever the one before raised, and the first failure
    // passes on at the end: the storage must not keep a session its owner
    // frees next, and a storage left without sessions is freed.
    std::exception_ptr failure;
    auto step = [&failure](const auto& work) {
        try {
            work();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    };
    // A transaction still open is undone here, also when other sessions stay
    // in the storage (the storage itself undoes only its last session's).
    if (InTransaction) step([this] { Rollback(); });
    InTransaction = false;
    step([&] { storage->RemoveSession(this); });
    storage_ = nullptr;
    SessionId = -1;
    // "MEMORY" and "TEMP" stay for the life of the engine.
    if (disk != nullptr) step([disk] { DatabaseDataList().FreeIfUnused(disk); });
    if (failure) std::rethrow_exception(failure);
}

bool TVRDLocalSession::GetRepairMode() {
    TVRDDiskDatabaseData* disk = GetDiskStorage();
    return disk != nullptr && disk->GetRepairMode();
}

void TVRDLocalSession::SetRepairMode(bool repairMode) {
    if (TVRDDiskDatabaseData* disk = GetDiskStorage()) disk->SetRepairMode(repairMode);
}

void TVRDLocalSession::CreateDatabase() {
    std::lock_guard<std::recursive_mutex> list(DatabaseDataList().Mutex());
    // Any storage of the file, whatever session it serves: creating would
    // write over a file that is open.
    if (FindStorage() != nullptr || FindDiskDatabase(DatabaseFileName) != nullptr) {
        throw EVRDException(20092, "Cannot create database. Database is already open");
    }
    TVRDDiskDatabaseData storage(DatabaseFileName);
    storage.Password = Password;
    storage.MaxConnections = MaxConnections;
    storage.PageSize = PageSize;
    storage.PagesPerExtent = PagesPerExtent;
    storage.SetRetries(retries_);
    storage.CreateDatabase();
}

TVRDDatabaseData* TVRDLocalSession::StorageForQuery() const {
    if (storage_ != nullptr) return storage_;
    TVRDDatabaseData* found = FindStorage();
    if (found == nullptr) data::DatabaseError("Cannot perform this operation on a closed database");
    return found;
}

void TVRDLocalSession::GetTableNames(std::vector<std::string>& names) {
    std::lock_guard<std::recursive_mutex> list(DatabaseDataList().Mutex());
    StorageForQuery()->GetTableNames(names);
}

bool TVRDLocalSession::TableExists(std::string_view tableName) {
    std::lock_guard<std::recursive_mutex> list(DatabaseDataList().Mutex());
    return StorageForQuery()->TableExists(tableName);
}

void TVRDLocalSession::Commit(bool flush) {
    if (!InTransaction) NotInTransaction();
    storage_->Commit(SessionId, flush);
    InTransaction = false;
}

void TVRDLocalSession::Rollback() {
    if (!InTransaction) NotInTransaction();
    storage_->Rollback(SessionId);
    InTransaction = false;
}

void TVRDLocalSession::Flush() {
    if (storage_ != nullptr) storage_->Flush();
}

void TVRDLocalSession::TruncateFile() {
    if (TVRDDiskDatabaseData* disk = GetDiskStorage()) disk->TruncateFile();
}

}  // namespace vrd
