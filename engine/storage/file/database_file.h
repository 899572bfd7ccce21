#pragma once
// TVRDDatabaseFile: the disk engine's only access to its database file.
//
// Every operation survives a lost handle (a database on a network drive whose
// connection dropped): the operation is tried, the handle is reopened
// (Reconnect) and the operation tried once more before it fails. Positions
// and sizes are int64.
//
// Byte-range locks never wait; callers poll (TVRDDiskPageManager::
// RetryOperation). A lock request has three outcomes:
//
//   outcome                                   LockByte / UnlockByte / IsRegionLocked
//   taken / released / free or locked         True / True / the answer
//   a lock of another holder (conflict)       False / - / True
//   range not locked by this file object      - / False / -
//   the handle is lost or the disk fails      Reconnect and try once more; then
//     and Reconnect cannot cure it            raise (30378 / 30380 / 30381)
//   the file system keeps no locks            raise at once, and at every later
//                                             lock operation of this object
//
// A failure never reads as a lock taken: the engine would otherwise write
// the shared header and maps without the database lock. The operating-system
// failures that count as a lost handle, with the Windows errors of the same
// meaning:
//
//   Windows error                                errno
//   5 access denied, 65 network access denied    EPERM
//   6 invalid handle                             EBADF
//   29 write fault, 30 read fault, 31 general    EIO, ENXIO, ENODEV
//   53 bad network path, 67 bad network name     ESTALE
//   57 adapter hardware error,                   ENETDOWN, ENETUNREACH, ENETRESET,
//   59 unexpected network error                  EHOSTDOWN, EHOSTUNREACH, ETIMEDOUT
//   64 network name deleted                      ENOTCONN, ECONNRESET, ECONNABORTED
//
// and a file system without locks: ENOLCK, EOPNOTSUPP, ENOSYS.
//
// Reconnect takes the locks this object held again on the new handle; when
// another holder took one meanwhile, Reconnect fails, since this object no
// longer owns what its callers believe they hold.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/file.h"

namespace vrd {

// Set while the database component runs inside a form designer: the file
// is then open only during each engine operation. Nothing clears it.
extern bool TransientFileHandles;

class TVRDDatabaseFile {
public:
    static constexpr uint8_t kAccessRead = 0;
    static constexpr uint8_t kAccessReadWrite = 1;
    static constexpr uint8_t kShareNone = 0;
    static constexpr uint8_t kShareReadWrite = 1;
    static constexpr uint8_t kShareRead = 2;
    // Random access, normal attributes: recorded as the platform passes them.
    static constexpr uint32_t kFlagsAndAttributes = 0x08000080;

    // Reconnect reopens up to this many times, pausing after each failed
    // reopen but the last.
    static constexpr int kReconnectTries = 3;
    static constexpr int kReconnectDelayMs = 1000;

    TVRDDatabaseFile();
    ~TVRDDatabaseFile();
    TVRDDatabaseFile(const TVRDDatabaseFile&) = delete;
    TVRDDatabaseFile& operator=(const TVRDDatabaseFile&) = delete;

    // Deletes a file of that name (unless another handle has it open) and
    // creates it empty, read-write and unshared.
    void CreateFile(const std::string& fileName);
    void OpenFile(const std::string& fileName, uint8_t accessMode, uint8_t shareMode);
    void CloseFile();
    void AcquireHandle();
    void ReleaseHandle();

    bool Seek(int64_t position);
    void SetPosition(int64_t position, int32_t nativeCode = 0);
    int64_t GetPosition();
    void SetSize(int64_t size);
    // Grows the file to size bytes with their disk space reserved (no
    // change to a longer file); 30370 when that fails.
    void Allocate(int64_t size);
    int64_t GetSize();
    // Reads count bytes at position; bytes past the end of the file leave
    // the buffer as it was. bytesRead (when given) takes how many were read
    // (0 on failure).
    bool ReadBufferNoRaise(void* buffer, int64_t position, int64_t count, int64_t* bytesRead = nullptr);
    void ReadBuffer(void* buffer, int32_t nativeCode, int64_t position, int64_t count);
    void WriteBuffer(const void* buffer, int32_t nativeCode, int64_t position, int64_t count);
    // Buffers read or written back to back from position in one call (see
    // files::File::ReadAtV): the read gives false on failure and the bytes
    // read in *bytesRead, short only at the end of the file; the write
    // raises as WriteBuffer does.
    bool ReadBuffersNoRaise(std::span<const files::File::ReadSpan> buffers, int64_t position, int64_t* bytesRead);
    void WriteBuffers(std::span<const files::File::WriteSpan> buffers, int32_t nativeCode, int64_t position);
    // One sync of the file, never retried: after a failed fdatasync Linux
    // may drop the dirty pages and report the next one clean, so a second
    // try (after a reconnect) could claim durability it does not have.
    // 30379 when it fails.
    void FlushFileBuffers();

    bool LockByte(int64_t count, int64_t position);
    bool UnlockByte(int64_t count, int64_t position);
    bool IsByteLocked(int64_t position);
    bool IsRegionLocked(int64_t count, int64_t position);

    // Whether the open file is still the file at its name: false once it
    // was deleted (no name left) or another file took its name (a restore
    // or a copy over it). True when the file system cannot tell.
    bool StillAtItsPath();

    // The offset of the main header when it is not at the start of the file.
    bool FindHeader(int64_t& offset);
    bool Reconnect();

    bool IsOpen() const { return open_; }
    const std::string& FileName() const { return fileName_; }
    uint8_t AccessMode() const { return accessMode_; }
    uint8_t ShareMode() const { return shareMode_; }
    bool LockingUnavailable() const { return lockingUnavailable_; }
    // Tests shorten the pause between reopens.
    void SetReconnectDelay(int milliseconds) { reconnectDelayMs_ = milliseconds; }

private:
    enum class LockOp { Lock, Unlock, Probe };

    void CheckOpen(const char* operation) const;
    void CheckClosed(const char* operation) const;
    std::unique_ptr<files::File> OpenHandle(files::OsError* error);
    void Adopt(std::unique_ptr<files::File> handle, const std::string& fileName, uint8_t accessMode,
               uint8_t shareMode);
    // Runs op, and once more after a reconnect when it fails. A template, so
    // that a page read or write builds no heap-held callable.
    template <typename Op>
    bool Attempt(Op&& op);
    [[noreturn]] void RaiseLockError(LockOp op, int64_t position, int64_t count);
    int RawLock(LockOp op, int64_t position, int64_t count, bool* locked);
    bool LockOperation(LockOp op, int64_t position, int64_t count, bool* locked);
    [[gnu::noinline]] bool LockOperationFailed(LockOp op, int64_t position, int64_t count, bool* locked, int code);
    int64_t SizeForMessage();

    std::string fileName_;
    uint8_t accessMode_ = kAccessReadWrite;
    uint8_t shareMode_ = kShareNone;
    uint32_t flagsAndAttributes_ = kFlagsAndAttributes;
    std::unique_ptr<files::File> handle_;
    bool open_ = false;
    int32_t handleUseCount_ = 0;
    bool lockingUnavailable_ = false;

    int64_t position_ = 0;
    files::OsError lastError_;
    // The ranges this object holds locked, to take them again on a new
    // handle after a reconnect.
    std::vector<std::pair<int64_t, int64_t>> held_;
    int reconnectDelayMs_ = kReconnectDelayMs;
};

}  // namespace vrd
