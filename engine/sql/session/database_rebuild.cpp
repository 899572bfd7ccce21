// The rebuild of a database file (repair, change of settings), and the two
// small file operations beside it (delete, truncate). See database.h.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/exception_message.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/base/scope_guard.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/engine_dialogs.h"
#include "engine/sql/session/local_session.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/rollback_journal.h"
#include "platform/files/file.h"
#include "platform/rtl/format.h"
#include "platform/rtl/guid.h"

namespace vrd {

namespace {

constexpr std::string_view kRebuildSuffix = ".tmp";
constexpr std::string_view kRepairingText = "Repairing Database...";
constexpr std::string_view kChangingSettingsText = "Changing Database Settings...";
// Kept in the log after each problem, so that a log of many tables reads
// one problem per line.
constexpr std::string_view kLineBreak = "\r\n";
// The rebuild log's first line when the file's last commit was interrupted
// and could not be undone (no rollback journal counts for it).
constexpr std::string_view kInterruptedCommitNote =
    "The last commit was interrupted and could not be undone (its rollback journal is missing or damaged): the "
    "rebuilt database keeps what the pages held, which may include part of that commit.";
// What a table copy stopped by its progress handler writes last.
constexpr std::string_view kTerminatedLine = "Terminated by User.\r\n";

TVRDRebuildTableCopier& RegisteredCopier() {
    static TVRDRebuildTableCopier copier = nullptr;
    return copier;
}

void DeleteQuietly(const std::string& fileName) {
    files::OsError ignored;
    files::CurrentFileSystem().Delete(fileName, &ignored);
}

std::string FolderOf(const std::string& fileName) {
    std::string folder = std::filesystem::path(fileName).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

[[noreturn]] void ReplaceFailed(const std::string& target, std::string_view step, const std::string& subject,
                                const files::OsError& error) {
    throw EVRDException(kErrDatabaseReplace, {target, std::string(step), subject, error.code, error.message});
}

// The size of the file, opened for reading while others may read and write
// it; -1 when it cannot be had.
int64_t PresentFileSize(const std::string& fileName) {
    files::OsError error;
    auto file = files::CurrentFileSystem().Open(fileName, files::Access::Read, files::Share::ReadWrite,
                                                files::Disposition::OpenExisting, &error);
    return file ? file->GetSize() : -1;
}

}  // namespace

TVRDRebuildTableCopier RegisterRebuildTableCopier(TVRDRebuildTableCopier copier) {
    TVRDRebuildTableCopier previous = RegisteredCopier();
    RegisteredCopier() = copier;
    return previous;
}

// ---------------------------------------------------------------- delete, truncate

void TVRDDatabase::DeleteDatabase() {
    CheckDatabaseName();
    AttachSession(true);
    CheckInactive();
    DeleteQuietly(databaseFileName_);
    // Its journal goes with it: beside a new file of that name it would
    // only be in the way.
    DeleteQuietly(TVRDRollbackJournal::PathFor(databaseFileName_));
}

void TVRDDatabase::TruncateDatabase() {
    CheckDatabaseName();
    AttachSession(true);
    CheckInactive();
    const bool wasExclusive = Exclusive;
    Exclusive = true;
    const TVRDScopeExit restore([&] { Exclusive = wasExclusive; });
    Open();
    try {
        engine_->TruncateFile();
    } catch (...) {
        try {
            Close();
        } catch (...) {
        }
        throw;
    }
    Close();
}

// ---------------------------------------------------------------- handlers

TVRDDatabase::TRebuildHandlers TVRDDatabase::RebuildHandlers(bool repair) {
    TRebuildHandlers handlers;
    const TNotifyEvent& before = repair ? BeforeRepair : BeforeChangeDatabaseSettings;
    const TProgressEvent& progress = repair ? OnRepairProgress : OnChangeDatabaseSettingsProgress;
    const TNotifyEvent& after = repair ? AfterRepair : AfterChangeDatabaseSettings;
    const bool silent = SilentMode;

    if (before) {
        handlers.Before = before;
    } else if (!silent) {
        handlers.Before = [repair](TVRDDatabase& database) {
            TVRDEngineDialogs& dialogs = EngineDialogs();
            dialogs.WaitStart(repair ? kRepairingText : kChangingSettingsText);
            database.waitShown_ = true;
            // A repair shows at once; a change of settings lets the
            // window's timer decide.
            if (repair) {
                dialogs.WaitShow();
                dialogs.ProcessPendingEvents();
            }
        };
    }
    if (progress) {
        handlers.Progress = progress;
    } else if (!silent) {
        handlers.Progress = [repair](TVRDDatabase& database, int32_t percent, bool& continueWork) {
            if (!database.waitShown_) return;
            TVRDEngineDialogs& dialogs = EngineDialogs();
            if (repair) dialogs.WaitShow();
            const bool goOn = dialogs.WaitProgress(percent);
            dialogs.ProcessPendingEvents();
            if (!goOn) continueWork = false;
        };
    }
    if (after) {
        handlers.After = after;
    } else if (!silent) {
        handlers.After = [](TVRDDatabase& database) {
            if (!database.waitShown_) return;
            database.waitShown_ = false;
            EngineDialogs().WaitFinish();
        };
    }
    return handlers;
}

// ---------------------------------------------------------------- rebuild

bool TVRDDatabase::RebuildDatabase(const std::string& newFileName, std::string& log, bool acceptCopyErrors,
                                   const std::string& password, uint8_t cipherId, int32_t pageSize,
                                   int32_t pagesPerExtent, int32_t maxConnections, const TNotifyEvent& before,
                                   const TProgressEvent& progress, const TNotifyEvent& after) {
    CheckDatabaseName();
    AttachSession(true);
    CheckInactive();
    const bool wasExclusive = Exclusive;
    const bool wasSilent = SilentMode;
    log.clear();

    std::unique_ptr<TVRDDatabase> target;
    const TVRDScopeExit finish([&] {
        // The second component goes first: it holds the new file.
        const TVRDScopeExit afterStep([&] {
            Exclusive = wasExclusive;
            SilentMode = wasSilent;
            if (after) after(*this);
        });
        target.reset();
    });

    if (before) before(*this);

    // Enough room for a copy as large as the present file; when the free
    // space cannot be determined the copy is simply tried.
    int64_t freeBytes = 0;
    files::OsError spaceError;
    if (files::CurrentFileSystem().FreeSpace(FolderOf(newFileName), &freeBytes, &spaceError)) {
        const int64_t size = PresentFileSize(databaseFileName_);
        if (size > freeBytes)
            throw EVRDException(20303,
                                "There is not enough free space on drive to perform required operation with the "
                                "database file.");
    }

    target = std::make_unique<TVRDDatabase>(nullptr);
    try {
        target->SetDatabaseFileName(newFileName);
        target->SetDatabaseName("TempDatabase" + rtl::GUIDToString(rtl::CreateGUID()));
        target->SetSessionName(sessionName_);
        target->Password = password;
        target->CipherId = cipherId;
        target->PageSize = pageSize;
        target->PagesPerExtent = pagesPerExtent;
        target->MaxConnections = maxConnections;
        // The table copies reach the new file through components of their
        // own, which must meet this one's storage in the same mode; and a
        // rebuild never prompts for the file it makes.
        target->MultiUser = MultiUser;
        target->SilentMode = true;
        target->SetDiskRetries(retries_);
        target->CreateDatabase();
        target->Open();
    } catch (...) {
        const std::string text = rtl::Format("Create database error: '%s'", {CurrentExceptionMessage()});
        log += text;
        log += kLineBreak;
        if (!acceptCopyErrors) throw EVRDException(30449, text);
        return false;
    }

    Exclusive = true;
    SilentMode = true;
    try {
        Open();
    } catch (...) {
        SilentMode = wasSilent;
        throw;
    }
    SilentMode = wasSilent;

    bool continueWork = true;
    {
        const TVRDScopeExit closeOwn([&] {
            if (engine_ != nullptr) engine_->SetRepairMode(false);
            Close();
        });
        engine_->SetRepairMode(true);
        if (TVRDDiskDatabaseData* disk = engine_->GetDiskStorage();
            disk != nullptr && disk->DiskPageManager() != nullptr &&
            disk->DiskPageManager()->GetHeader().CommitState != db_format::kCommitConsistent) {
            log += kInterruptedCommitNote;
            log += kLineBreak;
        }
        std::vector<std::string> names;
        GetTableNames(names);
        const TVRDRebuildTableCopier copier = RegisteredCopier();
        const int32_t n = static_cast<int32_t>(names.size());
        for (int32_t i = 0; i < n; ++i) {
            const std::string& name = names[static_cast<size_t>(i)];
            std::string tableLog;
            try {
                if (copier == nullptr) throw EVRDException(kErrSqlServiceMissing, {"table copy"});
                TVRDRebuildTableCopy copy{*this, name, newFileName, password, acceptCopyErrors,
                                          static_cast<int32_t>(int64_t(i) * 100 / n),
                                          static_cast<int32_t>(int64_t(i + 1) * 100 / n), nullptr};
                if (progress) {
                    copy.Progress = [&](int32_t percent, bool& goOn) { progress(*this, percent, goOn); };
                }
                copier(copy, tableLog, continueWork);
                // A stop is the caller's own choice, not a problem of the
                // table: a rebuild stopped without problems says so by its
                // empty log.
                if (!continueWork && tableLog.ends_with(kTerminatedLine))
                    tableLog.resize(tableLog.size() - kTerminatedLine.size());
                log += tableLog;
            } catch (...) {
                const std::string text =
                    rtl::Format("Problem occured while copying table '%s': '%s'", {name, CurrentExceptionMessage()});
                log += tableLog;
                log += text;
                log += kLineBreak;
                if (!acceptCopyErrors) throw EVRDException(20199, text);
            }
            if (!continueWork) return false;
        }
    }

    if (progress) {
        bool ignored = true;
        progress(*this, 100, ignored);
    }
    target->Close();
    target->TruncateDatabase();
    return acceptCopyErrors || log.empty();
}

void TVRDDatabase::OpenAndCloseOnce() {
    CheckDatabaseName();
    AttachSession(true);
    CheckInactive();
    // The component rebuilds itself: the open asks no repair question.
    const bool wasRepairing = repairing_;
    repairing_ = true;
    const TVRDScopeExit restore([&] { repairing_ = wasRepairing; });
    Open();
    Close();
}

bool TVRDDatabase::RebuildInPlace(std::string& log, bool acceptCopyErrors, const std::string& password,
                                  uint8_t cipherId, int32_t pageSize, int32_t pagesPerExtent, int32_t maxConnections,
                                  bool repair) {
    const std::string newFileName = databaseFileName_ + std::string(kRebuildSuffix);
    const TRebuildHandlers handlers = RebuildHandlers(repair);
    bool rebuilt = false;
    try {
        rebuilt = RebuildDatabase(newFileName, log, acceptCopyErrors, password, cipherId, pageSize, pagesPerExtent,
                                  maxConnections, handlers.Before, handlers.Progress, handlers.After);
        if (rebuilt) ReplaceDatabaseFile(newFileName);
    } catch (...) {
        DeleteQuietly(newFileName);
        DeleteQuietly(TVRDRollbackJournal::PathFor(newFileName));
        throw;
    }
    if (!rebuilt) DeleteQuietly(newFileName);
    // The new file's commits are all finished and synced: their journal
    // has nothing left to undo.
    DeleteQuietly(TVRDRollbackJournal::PathFor(newFileName));
    return rebuilt;
}

void TVRDDatabase::RepairDatabase(std::string& log) {
    log.clear();
    OpenAndCloseOnce();
    // The settings are the open file's own, read back by the open.
    const std::string password = Password;
    if (!RebuildInPlace(log, true, password, CipherId, PageSize, PagesPerExtent, MaxConnections, true) &&
        log.empty())
        log = "Unknown error";
}

bool TVRDDatabase::ChangeDatabaseSettings(std::string& log, bool acceptCopyErrors, std::string_view newPassword,
                                          uint8_t newCipherId, int32_t newPageSize, int32_t newPagesPerExtent,
                                          int32_t newMaxConnections) {
    OpenAndCloseOnce();
    if (newMaxConnections <= 0) throw EVRDException(20274, "MaxConnections value must be positive ( >= 0)");
    const std::string password(newPassword);
    if (!RebuildInPlace(log, acceptCopyErrors, password, newCipherId, newPageSize, newPagesPerExtent,
                        newMaxConnections, false))
        return false;
    Password = password;
    CipherId = newCipherId;
    return true;
}

// ---------------------------------------------------------------- the replace

void TVRDDatabase::ReplaceDatabaseFile(const std::string& newFileName) {
    files::FileSystem& fs = files::CurrentFileSystem();
    files::OsError error;
    {
        // Everything of the new file on the disk before its name can count.
        auto file = fs.Open(newFileName, files::Access::ReadWrite, files::Share::None,
                            files::Disposition::OpenExisting, &error);
        if (!file) ReplaceFailed(databaseFileName_, "open", newFileName, error);
        if (!file->Sync()) ReplaceFailed(databaseFileName_, "sync", newFileName, file->LastError());
        if (!file->Close()) ReplaceFailed(databaseFileName_, "close", newFileName, file->LastError());
    }
    // Held unshared across the rename: a file renamed over one that another
    // process still has open would live on for that process alone, which
    // would go on writing into a file nobody opens again.
    TVRDDatabaseFile old;
    old.OpenFile(databaseFileName_, TVRDDatabaseFile::kAccessReadWrite, TVRDDatabaseFile::kShareNone);
    if (!fs.Rename(newFileName, databaseFileName_, &error))
        ReplaceFailed(databaseFileName_, "rename", newFileName, error);
    const std::string folder = FolderOf(databaseFileName_);
    if (!fs.SyncDirectory(folder, &error)) ReplaceFailed(databaseFileName_, "sync folder", folder, error);
    old.CloseFile();
}

}  // namespace vrd
