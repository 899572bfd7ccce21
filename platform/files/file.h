#pragma once
// The file seam: every file the engine reads or writes, every temporary file
// and every byte-range lock goes through a FileSystem and the File objects it
// opens. Production uses PosixFileSystem; tests swap in MemoryFileSystem or
// FaultFileSystem (fault_file_system.h) with ScopedFileSystem.
//
// Failures are reported the way the engine's callers need them: an operation
// returns false (or -1) and the OsError behind it says the operating system's
// error number and message, which the engine writes into its own messages.
//
// Share modes follow the Windows rule the engine was designed for: a handle
// says what it does (access) and what it lets other handles do (share); an
// open conflicts with a handle already open on the same file when either
// side would do what the other forbids. The seam enforces this between the
// handles of one process (files are identified by device and inode, or by
// the in-memory node) and, on POSIX, between processes too, through locks on
// reserved offsets far beyond any data (posix_share_locks.h).
//
// Byte-range locks follow the Windows rule as well: a lock is exclusive and
// belongs to the handle that took it. Two handles of one process conflict on
// a byte just as two processes do, a lock is not re-entrant (the same handle
// locking a byte again is refused), an unlock must name exactly a range the
// handle locked, and closing a handle releases its own locks and no others.
// Errors of the lock operations (LastError().code):
//
//   errno                        meaning
//   EAGAIN                       another lock holds part of the range (this
//                                handle's own locks included): a conflict
//   EINVAL                       a negative or empty range, one reaching the
//                                reserved offsets, or an unlock of a range
//                                this handle did not lock
//   ENOLCK, EOPNOTSUPP, ENOSYS   the file system keeps no byte-range locks
//   EBADF, EIO and the rest      the handle is closed or lost

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vrd::files {

enum class Access : uint8_t { Read = 1, Write = 2, ReadWrite = 3 };

// What other handles of the same file may do while this one is open.
enum class Share : uint8_t { None = 0, Read = 1, Write = 2, ReadWrite = 3 };

enum class Disposition : uint8_t {
    OpenExisting,  // fails when the file does not exist
    CreateAlways,  // creates the file, or empties an existing one
};

// Byte-range locks may not reach this offset: the bytes from here to the
// largest file offset carry the locks that make share modes visible to other
// processes.
constexpr int64_t kReservedLockOffset = INT64_MAX - 63;

// Whether a lock error means the file system keeps no byte-range locks.
bool IsLockingUnsupported(int code);

inline bool Reads(Access a) { return (static_cast<uint8_t>(a) & 1) != 0; }
inline bool Writes(Access a) { return (static_cast<uint8_t>(a) & 2) != 0; }
inline bool AllowsRead(Share s) { return (static_cast<uint8_t>(s) & 1) != 0; }
inline bool AllowsWrite(Share s) { return (static_cast<uint8_t>(s) & 2) != 0; }

// Whether a handle (access, share) may be opened next to one already open.
bool SharingAllows(Access openAccess, Share openShare, Access newAccess, Share newShare);

// An operating-system failure: errno and its message text.
struct OsError {
    int code = 0;
    std::string message;

    static OsError FromErrno(int code);
};

// The errno value and text of a sharing conflict.
OsError SharingViolation();

// What names a file whatever path leads to it (relative or absolute,
// through a symbolic link): device and inode, or two numbers of the same
// use.
struct FileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// One open file. Not thread-safe: each handle belongs to one owner.
class File {
public:
    virtual ~File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Reads up to count bytes at offset; fewer only at the end of the file.
    // Returns the bytes read, or -1 on failure.
    virtual int64_t ReadAt(int64_t offset, void* buffer, int64_t count) = 0;
    // Writes count bytes at offset, growing the file as needed. Returns
    // count, or -1 on failure.
    virtual int64_t WriteAt(int64_t offset, const void* buffer, int64_t count) = 0;
    // Buffers read or written back to back from one offset: consecutive
    // pages in one call instead of one call each. The defaults go through
    // ReadAt and WriteAt, buffer by buffer. A read stops at the end of the
    // file and returns the bytes read, or -1 on failure; a write returns
    // the bytes of all buffers, or -1 on failure (some may be written).
    struct ReadSpan {
        void* Data;
        int64_t Count;
    };
    struct WriteSpan {
        const void* Data;
        int64_t Count;
    };
    virtual int64_t ReadAtV(int64_t offset, std::span<const ReadSpan> buffers);
    virtual int64_t WriteAtV(int64_t offset, std::span<const WriteSpan> buffers);
    // The file's size, or -1 on failure.
    virtual int64_t GetSize() = 0;
    // Cuts or extends (with zero bytes) the file to size bytes.
    virtual bool SetSize(int64_t size) = 0;
    // Grows the file to size bytes with their disk space reserved, so that
    // a full disk fails here and not in a later write; a file of size bytes
    // or more is left as it is. This default grows through SetSize.
    virtual bool Allocate(int64_t size);
    // Makes the written data durable (fdatasync).
    virtual bool Sync() = 0;
    // Closes the handle; later calls fail. The destructor closes too.
    virtual bool Close() = 0;

    // Takes an exclusive lock on count bytes at offset without waiting.
    virtual bool TryLockRange(int64_t offset, int64_t count);
    // Releases a lock this handle took on exactly this range.
    virtual bool UnlockRange(int64_t offset, int64_t count);
    // Sets *locked to whether any lock of any handle (this one included, in
    // any process) covers part of the range. Takes and releases nothing, so
    // a probe can never undo a lock the caller holds. False on failure.
    virtual bool ProbeRange(int64_t offset, int64_t count, bool* locked);

    // The identity of the open file and its count of names (0 once every
    // name is deleted), to tell whether the file at its path is still this
    // one. False when the file system cannot say (then no check applies).
    virtual bool IdentifyOpen(FileIdentity* identity, int64_t* links);

    // The error of the last failed operation on this handle.
    const OsError& LastError() const { return lastError_; }

protected:
    File() = default;
    bool Fail(OsError error) {
        lastError_ = std::move(error);
        return false;
    }
    bool FailErrno(int code) { return Fail(OsError::FromErrno(code)); }

private:
    OsError lastError_;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens or creates path. On failure returns nullptr and fills *error.
    virtual std::unique_ptr<File> Open(const std::string& path, Access access, Share share,
                                       Disposition disposition, OsError* error) = 0;

    // A new empty temporary file, read-write and unshared, whose directory
    // entry is already gone: nothing is left behind however the process
    // ends. *name receives the name it was created under, or the name
    // messages give a file that never had one.
    virtual std::unique_ptr<File> CreateTemporary(std::string* name, OsError* error) = 0;

    // A new empty file with a unique name in the temporary folder, left in
    // place for the caller to open and delete; "" on failure. Prefer
    // CreateTemporary, which leaves nothing behind even if the process dies.
    virtual std::string CreateTemporaryName(OsError* error) = 0;

    // Removes the name; open handles keep working.
    virtual bool Delete(const std::string& path, OsError* error) = 0;

    // Whether the file carries the read-only attribute: on POSIX, whether
    // this process may not write it (no write permission, a read-only
    // mount). False, with *error filled, when the file cannot be looked at
    // (it does not exist, a folder on the way is missing or closed).
    virtual bool IsReadOnly(const std::string& path, bool* readOnly, OsError* error) = 0;

    // The identity of the file path names. False, with *error filled, when
    // it cannot be looked at.
    virtual bool Identify(const std::string& path, FileIdentity* identity, OsError* error) = 0;

    // Whether path names a regular file (a symbolic link counts by its
    // target): a folder, a dangling link or nothing at all is no file.
    virtual bool FileExists(const std::string& path) = 0;

    // Makes the entries of the folder durable (a new or renamed file in it
    // survives a power loss once its folder is synced too).
    virtual bool SyncDirectory(const std::string& folder, OsError* error) = 0;

    // Gives the file named from the name to in one step (rename(2)): a file
    // already named to is replaced, and at no moment is there no file under
    // to. Handles open on either file keep working. The new entry survives
    // a power loss once the folder is synced (SyncDirectory).
    virtual bool Rename(const std::string& from, const std::string& to, OsError* error) = 0;

    // The bytes this user may still write on the file system that holds
    // folder (statvfs: f_bavail x f_frsize). False, with *error filled, when
    // it cannot be determined.
    virtual bool FreeSpace(const std::string& folder, int64_t* bytes, OsError* error) = 0;
};

// The file system the engine uses: the POSIX one unless a test swapped it.
FileSystem& CurrentFileSystem();

// Makes fs the current file system for the lifetime of this object.
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& fs);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* previous_;
};

}  // namespace vrd::files
