#include "platform/files/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/posix_share_locks.h"
#include "platform/files/range_locks.h"
#include "platform/files/share_registry.h"

namespace vrd::files {
namespace {

ShareRegistry& Registry() {
    static ShareRegistry registry;
    return registry;
}

// Every byte-range lock of the process, so that two handles of one file
// conflict as Windows handles do (range_locks.h).
RangeLocks& Locks() {
    static RangeLocks locks;
    return locks;
}

// A file's identity is its device and inode, and an inode is free again
// once the last descriptor of a deleted file closes: a file another thread
// creates at that moment may get it. A handle's descriptors therefore close
// and its records go under this mutex, and an open records its handle under
// it: the new file never meets the records of the one that had its inode.
std::mutex& IdentityMutex() {
    static std::mutex mutex;
    return mutex;
}

ShareRegistry::Key KeyOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool OfdLock(int fd, int cmd, short type, int64_t offset, int64_t count, struct flock* result = nullptr) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = count;
    if (::fcntl(fd, cmd, &fl) != 0) return false;
    if (result) *result = fl;
    return true;
}

// The operating system's half of a lock or unlock (F_UNLCK) of a range,
// with the error it met.
struct OsLock {
    int fd;
    short type;
    int64_t offset;
    int64_t count;
    int code = 0;
    bool Run() {
        if (OfdLock(fd, F_OFD_SETLK, type, offset, count)) return true;
        code = errno;
        return false;
    }
};

// The descriptor a handle takes its locks on. An exclusive lock needs a
// descriptor open for writing, so a handle opened only for reading (or only
// for writing) reopens its file read-write for its locks, as its own
// description. When the permissions forbid that, the handle's locks are
// shared locks on a readable descriptor: they still exclude every handle of
// this process and every exclusive lock of other processes, but two such
// read-only handles in different processes do not exclude each other.
struct LockDescriptor {
    int fd = -1;
    bool writable = false;
    bool readable = false;
};

int Reopen(int fd, const ShareRegistry::Key& key, int flags) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    int other = ::open(self.c_str(), flags | O_CLOEXEC);
    if (other < 0) return -1;
    struct stat st;
    if (::fstat(other, &st) != 0 || KeyOf(st) != key) {
        ::close(other);
        return -1;
    }
    return other;
}

LockDescriptor LockDescriptorFor(int fd, const ShareRegistry::Key& key, Access access) {
    if (access == Access::ReadWrite) return {fd, true, true};
    if (int other = Reopen(fd, key, O_RDWR); other >= 0) return {other, true, true};
    if (access == Access::Read) return {fd, false, true};
    if (int other = Reopen(fd, key, O_RDONLY); other >= 0) return {other, false, true};
    return {fd, true, false};  // write-only: exclusive locks work, share locks cannot be taken
}

int ConflictCode(int code) { return code == EACCES ? EAGAIN : code; }

class PosixFile : public File {
public:
    PosixFile(int fd, LockDescriptor lock, ShareRegistry::Key key, RangeLocks::Place place, Access access, Share share)
        : fd_(fd), lock_(lock), key_(key), place_(place), access_(access), share_(share) {}
    ~PosixFile() override {
        if (fd_ >= 0) Close();
    }

    int64_t ReadAt(int64_t offset, void* buffer, int64_t count) override {
        if (!Usable(offset, count)) return -1;
        auto* out = static_cast<char*>(buffer);
        int64_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(fd_, out + done, static_cast<size_t>(count - done), offset + done);
            if (n < 0) {
                if (errno == EINTR) continue;
                FailErrno(errno);
                return -1;
            }
            if (n == 0) break;  // end of file
            done += n;
        }
        return done;
    }

    int64_t WriteAt(int64_t offset, const void* buffer, int64_t count) override {
        if (!Usable(offset, count)) return -1;
        const auto* in = static_cast<const char*>(buffer);
        int64_t done = 0;
        while (done < count) {
            ssize_t n = ::pwrite(fd_, in + done, static_cast<size_t>(count - done), offset + done);
            if (n < 0) {
                if (errno == EINTR) continue;
                FailErrno(errno);
                return -1;
            }
            done += n;
        }
        return done;
    }

    int64_t ReadAtV(int64_t offset, std::span<const ReadSpan> buffers) override {
        iov_.clear();
        for (const ReadSpan& b : buffers) iov_.push_back({b.Data, static_cast<size_t>(std::max<int64_t>(b.Count, 0))});
        return Transfer(offset, buffers.size(), buffers.empty() ? 0 : MinCount(buffers), false);
    }

    int64_t WriteAtV(int64_t offset, std::span<const WriteSpan> buffers) override {
        iov_.clear();
        for (const WriteSpan& b : buffers)
            iov_.push_back({const_cast<void*>(b.Data), static_cast<size_t>(std::max<int64_t>(b.Count, 0))});
        return Transfer(offset, buffers.size(), buffers.empty() ? 0 : MinCount(buffers), true);
    }

    int64_t GetSize() override {
        struct stat st;
        if (fd_ < 0) {
            FailErrno(EBADF);
            return -1;
        }
        if (::fstat(fd_, &st) != 0) {
            FailErrno(errno);
            return -1;
        }
        return st.st_size;
    }

    bool IdentifyOpen(FileIdentity* identity, int64_t* links) override {
        struct stat st;
        if (fd_ < 0) return FailErrno(EBADF);
        if (::fstat(fd_, &st) != 0) return FailErrno(errno);
        identity->Device = uint64_t(st.st_dev);
        identity->Inode = uint64_t(st.st_ino);
        *links = int64_t(st.st_nlink);
        return true;
    }

    bool SetSize(int64_t size) override {
        if (fd_ < 0) return FailErrno(EBADF);
        if (size < 0) return FailErrno(EINVAL);
        if (::ftruncate(fd_, size) != 0) return FailErrno(errno);
        return true;
    }

    bool Allocate(int64_t size) override {
        if (fd_ < 0) return FailErrno(EBADF);
        if (size < 0) return FailErrno(EINVAL);
        struct stat st;
        if (::fstat(fd_, &st) != 0) return FailErrno(errno);
        if (size <= st.st_size) return true;
        if (::fallocate(fd_, 0, st.st_size, size - st.st_size) == 0) return true;
        // A file system without it gets a sparse growth.
        if (errno != EOPNOTSUPP && errno != ENOSYS) return FailErrno(errno);
        if (::ftruncate(fd_, size) != 0) return FailErrno(errno);
        return true;
    }

    bool Sync() override {
        if (fd_ < 0) return FailErrno(EBADF);
        if (::fdatasync(fd_) != 0) return FailErrno(errno);
        return true;
    }

    bool Close() override {
        if (fd_ < 0) return FailErrno(EBADF);
        // The descriptors are gone whatever close says (Linux never reuses a
        // failed close), so it is not retried. Closing the lock descriptor's
        // description releases this handle's locks and no other handle's.
        int rc, code;
        {
            std::lock_guard identity(IdentityMutex());
            if (lock_.fd != fd_) ::close(lock_.fd);
            rc = ::close(fd_);
            code = errno;
            fd_ = -1;
            Locks().Detach(place_, this);
            Registry().Release(key_, access_, share_);
        }
        if (rc != 0 && code != EINTR) return FailErrno(code);
        return true;
    }

    bool TryLockRange(int64_t offset, int64_t count) override {
        if (fd_ < 0 || !RangeLocks::ValidRange(offset, count)) [[unlikely]]
            return RefuseRange();
        OsLock call{lock_.fd, short(lock_.writable ? F_WRLCK : F_RDLCK), offset, count};
        auto result = Locks().Lock(place_, this, offset, count, [&call] { return call.Run(); });
        if (result == RangeLocks::Result::Done) [[likely]]
            return true;
        return FailErrno(result == RangeLocks::Result::Conflict ? EAGAIN : ConflictCode(call.code));
    }

    bool UnlockRange(int64_t offset, int64_t count) override {
        if (fd_ < 0 || !RangeLocks::ValidRange(offset, count)) [[unlikely]]
            return RefuseRange();
        OsLock call{lock_.fd, F_UNLCK, offset, count};
        auto result = Locks().Unlock(place_, this, offset, count, [&call] { return call.Run(); });
        if (result == RangeLocks::Result::Done) [[likely]]
            return true;
        return FailErrno(result == RangeLocks::Result::Missing ? EINVAL : call.code);
    }

    bool ProbeRange(int64_t offset, int64_t count, bool* locked) override {
        if (fd_ < 0 || !RangeLocks::ValidRange(offset, count)) [[unlikely]]
            return RefuseRange();
        // This process's locks first: the system does not report the ones
        // of this handle's own description.
        if (Locks().Overlaps(place_, offset, count)) {
            *locked = true;
            return true;
        }
        struct flock fl;
        if (!OfdLock(lock_.fd, F_OFD_GETLK, F_WRLCK, offset, count, &fl)) [[unlikely]]
            return FailErrno(errno);
        *locked = fl.l_type != F_UNLCK;
        return true;
    }

private:
    // A closed handle or a range outside the lockable bytes, kept out of the
    // lock calls every statement makes.
    [[gnu::cold, gnu::noinline]] bool RefuseRange() { return FailErrno(fd_ < 0 ? EBADF : EINVAL); }

    template <typename Span>
    static int64_t MinCount(std::span<const Span> buffers) {
        int64_t least = buffers.front().Count;
        for (const Span& b : buffers) least = std::min(least, b.Count);
        return least;
    }

    // preadv or pwritev over iov_, IOV_MAX entries at a time, carrying on
    // after a short transfer; a read stops at the end of the file.
    int64_t Transfer(int64_t offset, size_t count, int64_t leastCount, bool write) {
        if (!Usable(offset, leastCount)) return -1;
        size_t first = 0;
        int64_t done = 0;
        while (first < count) {
            if (iov_[first].iov_len == 0) {
                ++first;
                continue;
            }
            const int n = static_cast<int>(std::min<size_t>(count - first, IOV_MAX));
            const ssize_t moved = write ? ::pwritev(fd_, iov_.data() + first, n, offset + done)
                                        : ::preadv(fd_, iov_.data() + first, n, offset + done);
            if (moved < 0) {
                if (errno == EINTR) continue;
                FailErrno(errno);
                return -1;
            }
            if (moved == 0) {
                if (!write) break;  // end of file
                // A write that moves nothing would loop for ever.
                FailErrno(EIO);
                return -1;
            }
            done += moved;
            for (size_t left = static_cast<size_t>(moved); left > 0;) {
                iovec& v = iov_[first];
                const size_t step = std::min(left, v.iov_len);
                v.iov_base = static_cast<char*>(v.iov_base) + step;
                v.iov_len -= step;
                left -= step;
                if (v.iov_len == 0) ++first;
            }
        }
        return done;
    }

    bool Usable(int64_t offset, int64_t count) {
        if (fd_ < 0) return FailErrno(EBADF);
        if (offset < 0 || count < 0) return FailErrno(EINVAL);
        return true;
    }

    int fd_;
    std::vector<iovec> iov_;
    LockDescriptor lock_;
    ShareRegistry::Key key_;
    // This handle's record in the process's lock table (Locks()).
    RangeLocks::Place place_;
    Access access_;
    Share share_;
};

void SetError(OsError* error, OsError value) {
    if (error) *error = std::move(value);
}

}  // namespace

PosixFileSystem& PosixFileSystem::Instance() {
    static PosixFileSystem fs;
    return fs;
}

std::unique_ptr<File> PosixFileSystem::Open(const std::string& path, Access access, Share share,
                                            Disposition disposition, OsError* error) {
    int flags = O_CLOEXEC;
    flags |= access == Access::ReadWrite ? O_RDWR : access == Access::Write ? O_WRONLY : O_RDONLY;
    // A file is emptied only after the share check: a refused create must
    // not destroy the content another handle is using.
    if (disposition == Disposition::CreateAlways) flags |= O_CREAT;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        SetError(error, OsError::FromErrno(errno));
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        SetError(error, OsError::FromErrno(errno));
        ::close(fd);
        return nullptr;
    }
    RangeLocks::Place place;
    if (std::lock_guard identity(IdentityMutex()); Registry().Acquire(KeyOf(st), access, share)) {
        place = Locks().Attach(KeyOf(st));
    } else {
        SetError(error, SharingViolation());
        ::close(fd);
        return nullptr;
    }
    LockDescriptor lock = LockDescriptorFor(fd, KeyOf(st), access);
    // From here the handle owns both descriptors, its share entry and its
    // place among the process's locks.
    auto file = std::make_unique<PosixFile>(fd, lock, KeyOf(st), place, access, share);
    int code = 0;
    if (lock.readable && !share_locks::Acquire(lock.fd, access, share, &code)) {
        SetError(error, code == EBUSY ? SharingViolation() : OsError::FromErrno(code));
        return nullptr;
    }
    if (disposition == Disposition::CreateAlways && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        SetError(error, OsError::FromErrno(errno));
        return nullptr;
    }
    return file;
}

std::string PosixFileSystem::TemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// Creates "VRD" + six random characters in the temporary folder.
int MakeTemporary(std::string* path, OsError* error) {
    *path = PosixFileSystem::TemporaryFolder();
    if (path->back() != '/') *path += '/';
    *path += "VRDXXXXXX";
    int fd = ::mkostemp(path->data(), O_CLOEXEC);
    if (fd < 0) SetError(error, OsError::FromErrno(errno));
    return fd;
}

// A file with no name at all (O_TMPFILE) in the temporary folder: it never
// shows in the folder, not even for the moment between creating a named
// file and unlinking it, in which a killed process would leave it behind.
// -1 with errno when the folder's file system cannot make one.
int MakeNameless(std::string* path) {
    *path = PosixFileSystem::TemporaryFolder();
    if (path->back() != '/') *path += '/';
    return ::open(path->c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

std::unique_ptr<File> PosixFileSystem::CreateTemporary(std::string* name, OsError* error) {
    std::string path;
    int fd = MakeNameless(&path);
    const bool nameless = fd >= 0;
    if (!nameless) {
        // Older kernels and some file systems refuse O_TMPFILE; a missing
        // or closed folder is the answer as it is.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            SetError(error, OsError::FromErrno(errno));
            return nullptr;
        }
        fd = MakeTemporary(&path, error);
        if (fd < 0) return nullptr;
        // Gone from the folder at once: the data lives as long as the handle,
        // and nothing is left behind however the process ends.
        ::unlink(path.c_str());
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        SetError(error, OsError::FromErrno(errno));
        ::close(fd);
        return nullptr;
    }
    // A nameless file is named for messages after its inode, which no
    // other open temporary file of the folder shares.
    if (nameless) path += "VRD" + std::to_string(static_cast<uint64_t>(st.st_ino));
    RangeLocks::Place place;
    {
        std::lock_guard identity(IdentityMutex());
        Registry().Acquire(KeyOf(st), Access::ReadWrite, Share::None);
        place = Locks().Attach(KeyOf(st));
    }
    if (name) *name = path;
    return std::make_unique<PosixFile>(fd, LockDescriptor{fd, true, true}, KeyOf(st), place, Access::ReadWrite,
                                       Share::None);
}

std::string PosixFileSystem::CreateTemporaryName(OsError* error) {
    std::string path;
    int fd = MakeTemporary(&path, error);
    if (fd < 0) return "";
    ::close(fd);
    return path;
}

bool PosixFileSystem::Delete(const std::string& path, OsError* error) {
    if (::unlink(path.c_str()) != 0) {
        SetError(error, OsError::FromErrno(errno));
        return false;
    }
    return true;
}

bool PosixFileSystem::IsReadOnly(const std::string& path, bool* readOnly, OsError* error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        SetError(error, OsError::FromErrno(errno));
        return false;
    }
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) {
        *readOnly = false;
        return true;
    }
    int code = errno;
    // What forbids writing is the answer; anything else is a failed query.
    if (code == EACCES || code == EROFS || code == EPERM || code == ETXTBSY) {
        *readOnly = true;
        return true;
    }
    SetError(error, OsError::FromErrno(code));
    return false;
}

bool PosixFileSystem::Identify(const std::string& path, FileIdentity* identity, OsError* error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        SetError(error, OsError::FromErrno(errno));
        return false;
    }
    identity->Device = uint64_t(st.st_dev);
    identity->Inode = uint64_t(st.st_ino);
    return true;
}

bool PosixFileSystem::FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixFileSystem::SyncDirectory(const std::string& folder, OsError* error) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, OsError::FromErrno(errno));
        return false;
    }
    bool ok = ::fsync(fd) == 0;
    if (!ok) SetError(error, OsError::FromErrno(errno));
    ::close(fd);
    return ok;
}

bool PosixFileSystem::Rename(const std::string& from, const std::string& to, OsError* error) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        SetError(error, OsError::FromErrno(errno));
        return false;
    }
    return true;
}

bool PosixFileSystem::FreeSpace(const std::string& folder, int64_t* bytes, OsError* error) {
    struct statvfs st;
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0) {
        SetError(error, OsError::FromErrno(errno));
        return false;
    }
    const unsigned __int128 total = static_cast<unsigned __int128>(st.f_bavail) * st.f_frsize;
    *bytes = total > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(total);
    return true;
}

}  // namespace vrd::files
