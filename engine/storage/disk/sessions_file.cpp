/*
 * Hands out connection slots by locking bytes of an internal file, so a slot's state is its lock
 * and not a stored value. OpenFile must come before the slot operations, which reach the file
 * through File and raise 20156 when it is closed. Each operation tries for the sessions file lock,
 * does its slot work, and releases that lock on the error path too, if it was taken. Connecting
 * and disconnecting do nothing to the file when the page manager is not multi-user.
 */
#include "engine/storage/disk/sessions_file.h"

#include <algorithm>

#include "engine/core/base/exception.h"

namespace vrd {

TVRDActiveSessionsFile::TVRDActiveSessionsFile(TVRDDiskPageManager& pageManager) : pageManager_(pageManager) {}

// Works through a local file object and leaves file_ as it was: OpenFile is still needed before
// slots can be used.
int32_t TVRDActiveSessionsFile::CreateFile(int32_t slots) {
    slotCount_ = slots;
    TVRDInternalDBDirectAccessFile file(pageManager_, db_format::kActiveSessionListPage);
    file.CreateFile(slots);
    return file.GetStartPageNo();
}

void TVRDActiveSessionsFile::OpenFile(int32_t startPage) {
    // The file becomes the member only after it is opened and its sizes are read, so a failure on
    // the way leaves the earlier file and slot count in place.
    auto file = std::make_unique<TVRDInternalDBDirectAccessFile>(pageManager_, db_format::kActiveSessionListPage);
    file->OpenFile(startPage);
    slotCount_ = std::min(file->ReadStoredSize(), file->GetSize());
    file_ = std::move(file);
}

void TVRDActiveSessionsFile::CloseFile() { file_.reset(); }

TVRDInternalDBDirectAccessFile& TVRDActiveSessionsFile::File(const char* operation) {
    if (!file_) throw EVRDException(20156, "Cannot perform this operation (%s) on closed internal file", {operation});
    return *file_;
}

// Uses file_ directly, so callers must have passed File first. False is no error to them: they go
// on without the lock and remember not to release it.
bool TVRDActiveSessionsFile::LockSessionsFile() {
    return TVRDDiskPageManager::RetryOperation(lockRetryCount_, lockRetryDelayMs_, [&] { return file_->LockFile(); });
}

int32_t TVRDActiveSessionsFile::ConnectSession() {
    if (!pageManager_.IsMultiUser()) return 0;
    TVRDInternalDBDirectAccessFile& file = File("ConnectSession");
    // The search goes on without the sessions file lock: the slot bytes
    // decide on their own.
    const bool locked = LockSessionsFile();
    int32_t slot = -1;
    try {
        // Stops at the first byte it can lock: with slots 0 and 1 held elsewhere, the session gets
        // slot 2 and no other byte is left locked by the search.
        for (int32_t s = 0; s < slotCount_ && slot < 0; ++s)
            if (file.LockByte(s)) slot = s;
    } catch (...) {
        if (locked) file.UnlockFile();
        throw;
    }
    if (locked && !file.UnlockFile()) {
        // No session will own the slot: it is given back before the failure
        // is reported.
        if (slot >= 0) file.UnlockByte(slot);
        // With no slot found, the failed unlock is passed over and the more useful 20094 below is
        // raised.
        if (slot >= 0) throw EVRDException(20093, "Cannot unlock sessions file");
    }
    if (slot < 0)
        throw EVRDException(20094,
                            "Cannot connect session. Maximum connections quantity exceeded or database is open in "
                            "single-user mode");
    return slot;
}

void TVRDActiveSessionsFile::DisconnectSession(int32_t slot) {
    if (!pageManager_.IsMultiUser()) return;
    TVRDInternalDBDirectAccessFile& file = File("DisconnectSession");
    const bool locked = LockSessionsFile();
    bool released;
    try {
        released = file.UnlockByte(slot);
    } catch (...) {
        if (locked) file.UnlockFile();
        throw;
    }
    // The file lock is released before either failure is raised, so a slot that could not be freed
    // does not leave it held. If both fail, the slot's error is the one reported.
    const bool unlocked = !locked || file.UnlockFile();
    if (!released) throw EVRDException(20095, "Cannot disconnect session");
    if (!unlocked) throw EVRDException(20096, "Cannot unlock sessions file");
}

int32_t TVRDActiveSessionsFile::HeldSlots() {
    TVRDInternalDBDirectAccessFile& file = File("HeldSlots");
    // Under the sessions file lock no session comes or goes midway.
    const bool locked = LockSessionsFile();
    int32_t held = 0;
    try {
        for (int32_t s = 0; s < slotCount_; ++s)
            if (file.IsByteLocked(s)) ++held;
    } catch (...) {
        if (locked) file.UnlockFile();
        throw;
    }
    if (locked) file.UnlockFile();
    return held;
}

bool TVRDActiveSessionsFile::LockAllSlots() {
    TVRDInternalDBDirectAccessFile& file = File("LockAllSlots");
    const bool locked = LockSessionsFile();
    bool result = false;
    try {
        // The whole range is tested before the first lock is taken: when a slot is in use the
        // answer is False and there is nothing to undo.
        if (!file.IsRegionLocked(0, slotCount_)) {
            for (int32_t s = 0; s < slotCount_; ++s) file.LockByte(s);
            result = true;
        }
    } catch (...) {
        if (locked) file.UnlockFile();
        throw;
    }
    if (locked && !file.UnlockFile()) throw EVRDException(20240, "Cannot unlock sessions file");
    return result;
}

void TVRDActiveSessionsFile::UnlockAllSlots() {
    TVRDInternalDBDirectAccessFile& file = File("UnlockAllSlots");
    // Keeps a slot search that also gets this lock from running while only part of the slots are
    // free.
    const bool locked = LockSessionsFile();
    try {
        for (int32_t s = 0; s < slotCount_; ++s) file.UnlockByte(s);
    } catch (...) {
        if (locked) file.UnlockFile();
        throw;
    }
    if (locked && !file.UnlockFile()) throw EVRDException(20241, "Cannot unlock sessions file");
}

}  // namespace vrd
