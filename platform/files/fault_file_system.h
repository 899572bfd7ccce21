#pragma once
// The file seam with failures on demand, for tests of what the engine does
// when the disk does not: it wraps another file system (in memory or on
// disk) and passes every call through, except
//
// - the k-th call of chosen operations, which fails with a chosen errno
//   (once, a number of times in a row, or for good), and
// - a simulated crash, which ends every open handle as the death of the
//   process would (their locks and share modes are released, later calls
//   fail with EIO) and then drops the writes not yet made durable by a
//   Sync of the file, or tears them: the writes before a randomly chosen one
//   stay, that one reaches the disk only up to a random boundary of the
//   file's 512-byte sectors or 4 KiB pages, and the later ones are lost; or,
//   in the sector mode, each of them is kept, dropped or torn (some of its
//   sectors or pages reach the disk, the others not), as a disk that
//   reorders its writes may leave them: any subset survives.
//   Over a memory file system the crash also undoes the creates, deletes
//   and renames whose folder was not synced since
//   (MemoryFileSystem::DropUnsyncedEntries), after the writes; over the
//   disk, directory entries stay as they are.
//
// A kill plan ends the process itself (SIGKILL) at the k-th call of chosen
// operations, before that call does anything or, for a write, after any
// number of its bytes: the death of a process at that point, for tests that
// run the engine in a helper process over the real file system. A log, once started, records every write, size change
// and sync in order, so tests can check the order of what reaches the disk,
// not only how often it is synced.
//
// Writes count as durable once any handle of the same file syncs, as
// fdatasync makes the whole file durable. A failed call changes nothing.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/files/file.h"

namespace vrd::files {

class FaultFileSystem : public FileSystem {
public:
    // Operation kinds, combined as a mask.
    enum Op : unsigned {
        kOpen = 1,      // FileSystem::Open and CreateTemporary
        kRead = 2,      // ReadAt
        kWrite = 4,     // WriteAt
        kGetSize = 8,   // GetSize
        kSetSize = 16,  // SetSize and Allocate
        kSync = 32,     // Sync
        kLock = 64,     // TryLockRange, UnlockRange, ProbeRange
        kRename = 128,  // FileSystem::Rename
        kAll = 255,
    };

    enum class Crash { DropUnsynced, TearUnsynced, SectorUnsynced };

    explicit FaultFileSystem(FileSystem& base);
    ~FaultFileSystem() override;

    // From now on, the k-th call (k = 1: the next one) among the operations
    // of ops fails with errno code, and so do the next times - 1 calls among
    // them; times 0 makes every call from the k-th on fail. Replaces an
    // earlier plan.
    void FailCall(unsigned ops, int64_t k, int code = 5 /* EIO */, int64_t times = 1);
    // Ends the failure plan.
    void Heal();
    // From now on, the k-th call (k = 1: the next one) among the operations
    // of ops kills the process (SIGKILL) before it does anything; when that
    // call is a write and bytes is 0 or more, the process dies inside it,
    // after its first `bytes` bytes (at most all) reached the file. A
    // vectored write is one call. Replaces an earlier kill plan; k 0 ends
    // it.
    void KillAtCall(unsigned ops, int64_t k, int64_t bytes = -1);
    // Calls of the operations of ops seen since the file system was made,
    // failed ones included.
    int64_t Calls(unsigned ops) const;

    // Ends every open handle and drops or tears the unsynced writes of every
    // named file. The seed chooses where a write tears.
    void SimulateCrash(Crash mode, uint32_t seed = 1);

    std::unique_ptr<File> Open(const std::string& path, Access access, Share share, Disposition disposition,
                               OsError* error) override;
    std::unique_ptr<File> CreateTemporary(std::string* name, OsError* error) override;
    std::string CreateTemporaryName(OsError* error) override;
    bool Delete(const std::string& path, OsError* error) override;
    // Passed through; a query, so never among the failing calls.
    bool IsReadOnly(const std::string& path, bool* readOnly, OsError* error) override;
    bool Identify(const std::string& path, FileIdentity* identity, OsError* error) override;
    bool FileExists(const std::string& path) override;
    // A sync (kSync) of the folder: it may fail, and it is logged.
    bool SyncDirectory(const std::string& folder, OsError* error) override;
    // A rename (kRename): it may fail or kill, and it is logged. The
    // unsynced writes of the file go with it to its new name; those of the
    // file it replaced are forgotten with that file (should a crash bring
    // the replaced file back, it keeps them, as a deleted one does).
    bool Rename(const std::string& from, const std::string& to, OsError* error) override;
    // Passed through; a query, so never among the failing calls.
    bool FreeSpace(const std::string& folder, int64_t* bytes, OsError* error) override;

    // One entry of the log: a write (offset, length and the bytes), a size
    // change (offset: the new size), a file's sync, a folder's sync (path:
    // the folder) or a rename (path: the old name, target: the new one).
    // Only successful calls are logged.
    struct LogEntry {
        enum Kind { kWrite, kSetSize, kSync, kSyncDirectory, kRename };
        Kind kind = kWrite;
        std::string path;
        int64_t offset = 0;
        int64_t length = 0;
        std::vector<unsigned char> data;
        std::string target;
    };
    // Empties the log and records from now on.
    void StartLog();
    void StopLog();
    std::vector<LogEntry> Log() const;

    // The successful syncs, in order: "file PATH" for a file's Sync,
    // "directory FOLDER" for SyncDirectory.
    std::vector<std::string> SyncLog() const;

    // One write or size change not yet durable, with what it replaced.
    struct Change {
        bool resize = false;
        int64_t offset = 0;            // write: where; resize: the new size
        int64_t length = 0;            // bytes written
        int64_t oldSize = 0;           // the file's size before the change
        std::vector<unsigned char> old;  // bytes it overwrote (or cut off)
        std::vector<unsigned char> data;  // write: the bytes written
    };
    struct Journal {
        std::vector<Change> changes;
    };

private:
    friend class FaultFile;
    // Counts the call; true (and *code) when it must fail. A write the kill
    // plan ends inside gets false and *killAfter, the bytes to put first.
    bool Fails(Op op, int* code, int64_t* killAfter = nullptr);
    void AddToLog(LogEntry entry);
    void Forget(class FaultFile* file);

    FileSystem& base_;
    mutable std::mutex mutex_;
    int64_t calls_[8] = {};
    unsigned failOps_ = 0;
    int64_t failCountdown_ = 0;
    int64_t failTimes_ = 0;
    int failCode_ = 0;
    unsigned killOps_ = 0;
    int64_t killCountdown_ = 0;
    int64_t killBytes_ = -1;
    bool logging_ = false;
    std::vector<LogEntry> log_;
    std::set<class FaultFile*> open_;
    std::map<std::string, std::shared_ptr<Journal>> journals_;
    std::vector<std::string> syncLog_;
};

}  // namespace vrd::files
