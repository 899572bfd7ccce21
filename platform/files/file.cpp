/*
 * Supplies the fallback behaviour of the file seam and picks the file system in use. The vectored
 * calls and Allocate are built on the virtual ReadAt, WriteAt, GetSize and SetSize, so an
 * implementation gets them without overriding. They leave the error in the handle's LastError. One
 * process-wide pointer holds the swapped-in file system; while it is null, the POSIX instance
 * serves.
 */
#include "platform/files/file.h"

#include <cerrno>
#include <cstring>

#include "platform/files/posix_file_system.h"

namespace vrd::files {
namespace {

FileSystem* current = nullptr;

}  // namespace

// The check runs both ways, so order of opening gives no privilege: a reader sharing Read refuses
// a newcomer with ReadWrite access, whatever the newcomer shares.
bool SharingAllows(Access openAccess, Share openShare, Access newAccess, Share newShare) {
    if (Reads(newAccess) && !AllowsRead(openShare)) return false;
    if (Writes(newAccess) && !AllowsWrite(openShare)) return false;
    if (Reads(openAccess) && !AllowsRead(newShare)) return false;
    if (Writes(openAccess) && !AllowsWrite(newShare)) return false;
    return true;
}

OsError OsError::FromErrno(int code) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not be in buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return OsError{code, text};
}

OsError SharingViolation() {
    return OsError{EBUSY, "The file is open with a share mode that forbids this access"};
}

bool IsLockingUnsupported(int code) { return code == ENOLCK || code == EOPNOTSUPP || code == ENOSYS; }

bool File::Allocate(int64_t size) {
    // Files in memory have no holes: growing them is reserving.
    if (size < 0) return FailErrno(EINVAL);
    const int64_t now = GetSize();
    // GetSize has already recorded the error, so it is not overwritten here.
    if (now < 0) return false;
    return size <= now || SetSize(size);
}

int64_t File::ReadAtV(int64_t offset, std::span<const ReadSpan> buffers) {
    // Every count is checked before the first transfer, so a bad one moves no data. FailErrno
    // returns false, which makes the result -1.
    for (const ReadSpan& b : buffers)
        if (b.Count < 0) return FailErrno(EINVAL) ? 0 : -1;
    int64_t done = 0;
    for (const ReadSpan& b : buffers) {
        const int64_t n = ReadAt(offset + done, b.Data, b.Count);
        if (n < 0) return -1;
        done += n;
        // With two 4096-byte buffers and 6000 bytes left, the second read gives 1904 and the total
        // is 6000.
        if (n < b.Count) break;  // end of file
    }
    return done;
}

int64_t File::WriteAtV(int64_t offset, std::span<const WriteSpan> buffers) {
    for (const WriteSpan& b : buffers)
        if (b.Count < 0) return FailErrno(EINVAL) ? 0 : -1;
    int64_t done = 0;
    for (const WriteSpan& b : buffers) {
        if (WriteAt(offset + done, b.Data, b.Count) != b.Count) return -1;
        done += b.Count;
    }
    return done;
}

// ENOLCK is a code IsLockingUnsupported accepts, so callers can tell this from a conflict.
bool File::TryLockRange(int64_t, int64_t) { return FailErrno(ENOLCK); }
bool File::UnlockRange(int64_t, int64_t) { return FailErrno(ENOLCK); }
bool File::ProbeRange(int64_t, int64_t, bool*) { return FailErrno(ENOLCK); }

bool File::IdentifyOpen(FileIdentity*, int64_t*) { return false; }

FileSystem& CurrentFileSystem() {
    if (current) return *current;
    return PosixFileSystem::Instance();
}

// Scopes nest through previous_, so they must end in reverse order, and fs must outlive its scope.
ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(current) { current = &fs; }
ScopedFileSystem::~ScopedFileSystem() { current = previous_; }

}  // namespace vrd::files
