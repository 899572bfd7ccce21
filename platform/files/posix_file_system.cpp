#include "platform/files/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files/share_registry.h"

namespace vrd::files {
namespace {

ShareRegistry& Registry() {
    static ShareRegistry registry;
    return registry;
}

class PosixFile : public File {
public:
    PosixFile(int fd, ShareRegistry::Key key, Access access, Share share)
        : fd_(fd), key_(key), access_(access), share_(share) {}
    ~PosixFile() override { Close(); }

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

    bool SetSize(int64_t size) override {
        if (fd_ < 0) return FailErrno(EBADF);
        if (size < 0) return FailErrno(EINVAL);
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
        Registry().Release(key_, access_, share_);
        // The descriptor is gone whatever close says (Linux never reuses a
        // failed close), so it is not retried.
        int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0 && errno != EINTR) return FailErrno(errno);
        return true;
    }

private:
    bool Usable(int64_t offset, int64_t count) {
        if (fd_ < 0) return FailErrno(EBADF);
        if (offset < 0 || count < 0) return FailErrno(EINVAL);
        return true;
    }

    int fd_;
    ShareRegistry::Key key_;
    Access access_;
    Share share_;
};

ShareRegistry::Key KeyOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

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
    if (!Registry().Acquire(KeyOf(st), access, share)) {
        SetError(error, SharingViolation());
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<PosixFile>(fd, KeyOf(st), access, share);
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

std::unique_ptr<File> PosixFileSystem::CreateTemporary(std::string* name, OsError* error) {
    std::string path;
    int fd = MakeTemporary(&path, error);
    if (fd < 0) return nullptr;
    // Gone from the folder at once: the data lives as long as the handle,
    // and nothing is left behind however the process ends.
    ::unlink(path.c_str());
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        SetError(error, OsError::FromErrno(errno));
        ::close(fd);
        return nullptr;
    }
    Registry().Acquire(KeyOf(st), Access::ReadWrite, Share::None);
    if (name) *name = path;
    return std::make_unique<PosixFile>(fd, KeyOf(st), Access::ReadWrite, Share::None);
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

}  // namespace vrd::files
