#include "platform/files/posix_share_locks.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <random>

namespace vrd::files::share_locks {
namespace {

bool SetLock(int fd, short type, int64_t offset) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether another description holds a lock on the byte; -1 on failure.
int HeldByOthers(int fd, int64_t offset) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return -1;
    return fl.l_type != F_UNLCK ? 1 : 0;
}

struct Row {
    bool applies;
    int64_t mine;
    int64_t theirs;
};

void Pause() {
    // A few milliseconds, different in each process, so that two racing
    // opens do not keep meeting each other.
    static thread_local std::minstd_rand rng(std::random_device{}());
    struct timespec ts = {0, static_cast<long>(1'000'000 + rng() % 4'000'000)};
    ::nanosleep(&ts, nullptr);
}

}  // namespace

bool Acquire(int lockFd, Access access, Share share, int* error) {
    const Row rows[] = {
        {Reads(access), kAccessRead, kDenyRead},
        {Writes(access), kAccessWrite, kDenyWrite},
        {!AllowsRead(share), kDenyRead, kAccessRead},
        {!AllowsWrite(share), kDenyWrite, kAccessWrite},
    };
    auto conflict = [&]() -> int {
        for (const Row& r : rows) {
            if (!r.applies) continue;
            int held = HeldByOthers(lockFd, r.theirs);
            if (held != 0) return held;
        }
        return 0;
    };
    auto release = [&] {
        for (const Row& r : rows)
            if (r.applies) SetLock(lockFd, F_UNLCK, r.mine);
    };
    for (int attempt = 1;; ++attempt) {
        for (const Row& r : rows) {
            if (!r.applies || SetLock(lockFd, F_RDLCK, r.mine)) continue;
            int code = errno;
            release();
            if (IsLockingUnsupported(code)) return true;
            *error = code;
            return false;
        }
        int found = conflict();
        if (found == 0) return true;
        int code = errno;
        release();
        if (found < 0) {
            if (IsLockingUnsupported(code)) return true;
            *error = code;
            return false;
        }
        // Either a handle that is really open, or another open racing this
        // one that is about to back off as well: look again after a pause.
        if (attempt == kAttempts) break;
        Pause();
        if (conflict() != 0) break;
    }
    *error = EBUSY;
    return false;
}

}  // namespace vrd::files::share_locks
