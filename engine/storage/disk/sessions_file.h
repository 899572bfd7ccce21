#pragma once
// TVRDActiveSessionsFile: the connection slots of a database, one content
// byte of a direct internal file per allowed connection. A multi-user
// session holds its slot byte locked for its whole life; a single-user
// storage holds every slot byte. A process that ends loses its locks, which
// frees its slots.
//
// The first byte of the file's start page is the sessions file lock. It
// only keeps the slot searches of processes apart; the slot bytes decide on
// their own, since a byte can be locked by one holder only (and, through
// the file seam's registry, by one handle of a process only: two sessions
// of one process get two slots).
//
// The sessions file lock is released only when it was taken: releasing a
// lock not held fails, and that failure must not be reported after the
// slot work succeeded.

#include <cstdint>
#include <memory>

#include "engine/storage/disk/internal_file.h"

namespace vrd {

class TVRDActiveSessionsFile {
public:
    explicit TVRDActiveSessionsFile(TVRDDiskPageManager& pageManager);

    // A direct file of slots bytes in session -2; its start page.
    int32_t CreateFile(int32_t slots);
    // The slot count is the stored size, or the loaded size when smaller.
    void OpenFile(int32_t startPage);
    void CloseFile();
    bool IsOpen() const { return file_ != nullptr; }
    int32_t SlotCount() const { return slotCount_; }
    int32_t GetStartPageNo() const { return file_ ? file_->GetStartPageNo() : -1; }

    // Multi-user: the first free slot, held locked (20094 when none is
    // free). Single-user: 0, nothing locked.
    int32_t ConnectSession();
    void DisconnectSession(int32_t slot);
    // A single-user storage's claim of the file: every slot byte, when no
    // slot is held by anyone.
    // How many slots a session holds now, in any process (this one's too).
    int32_t HeldSlots();
    bool LockAllSlots();
    void UnlockAllSlots();

    // The poll of the sessions file lock; tests shorten it.
    void SetLockRetry(int32_t tries, int32_t milliseconds) {
        lockRetryCount_ = tries;
        lockRetryDelayMs_ = milliseconds;
    }

private:
    TVRDInternalDBDirectAccessFile& File(const char* operation);
    bool LockSessionsFile();

    TVRDDiskPageManager& pageManager_;
    std::unique_ptr<TVRDInternalDBDirectAccessFile> file_;
    int32_t slotCount_ = 0;
    int32_t lockRetryCount_ = TVRDDiskPageManager::kLockRetryCount;
    int32_t lockRetryDelayMs_ = TVRDDiskPageManager::kLockRetryDelayMs;
};

}  // namespace vrd
