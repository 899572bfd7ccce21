/*
 * Gives the disk engine positioned reads and writes, resizing, syncing and byte-range locks on one
 * database file, and carries on when the system handle dies under it. Two facts are kept apart:
 * open_ says the caller has the file open, while handle_ may be null for a time after a failed
 * reconnect. Data and size calls run through Attempt, which tries again after Reconnect; lock
 * calls run through LockOperation, which first tells a conflict from a dead handle. LockByte and
 * UnlockByte record ranges in held_ so that Reconnect can take them again. Failures travel in
 * lastError_ until a caller raises them.
 */
#include "engine/storage/file/database_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/storage/file/file_format.h"

namespace vrd {

// Within this class the flag changes only UnlockByte, which then neither raises lock errors nor
// returns false.
bool TransientFileHandles = false;

namespace {

using files::Access;
using files::Share;

// Failures that mean the handle is lost or the disk fails (see the table in
// the header).
bool IsLostHandle(int code) {
    // Consulted only for the second failure of a lock operation, after a reconnect: a code listed
    // here raises, and one left out makes the operation return false. EAGAIN is absent because it
    // means a conflict, not a broken handle.
    switch (code) {
        case EPERM:
        case EBADF:
        case EIO:
        case ENXIO:
        case ENODEV:
        case ESTALE:
        case ENETDOWN:
        case ENETUNREACH:
        case ENETRESET:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ETIMEDOUT:
        case ENOTCONN:
        case ECONNRESET:
        case ECONNABORTED:
            return true;
        default:
            return false;
    }
}

Access ToAccess(uint8_t mode) {
    if (mode == TVRDDatabaseFile::kAccessRead) return Access::Read;
    if (mode == TVRDDatabaseFile::kAccessReadWrite) return Access::ReadWrite;
    throw EVRDException(30366, "Unknown Access mode: '%d'", {mode});
}

// The mode numbers do not run in order of strictness: 0 shares nothing, 1 shares reading and
// writing, 2 shares reading only.
Share ToShare(uint8_t mode) {
    if (mode == TVRDDatabaseFile::kShareNone) return Share::None;
    if (mode == TVRDDatabaseFile::kShareReadWrite) return Share::ReadWrite;
    if (mode == TVRDDatabaseFile::kShareRead) return Share::Read;
    throw EVRDException(30367, "Unknown Share mode: '%d'", {mode});
}

constexpr int32_t kHeaderSearchWindow = 10000;
constexpr int32_t kHeaderFirstRead = 92;
// Successive windows overlap by one signature length, so a signature cut by the end of one window
// lies whole in the next. A larger step would miss it.
constexpr int32_t kHeaderWindowStep = kHeaderSearchWindow - db_format::kSignatureSize;

bool IsHeaderAt(const unsigned char* p) {
    return std::memcmp(p, db_format::kSignature, db_format::kSignatureSize) == 0;
}

}  // namespace

TVRDDatabaseFile::TVRDDatabaseFile() = default;

// Closes whatever is open without regard to handleUseCount_. CloseFile can raise, and an exception
// leaving a destructor would end the program.
TVRDDatabaseFile::~TVRDDatabaseFile() {
    if (open_) {
        try {
            CloseFile();
        } catch (...) {
            // A destructor cannot report it; the handle is gone either way.
        }
    }
}

// Tests open_ and not handle_: a file whose handle was lost still counts as open, so that the
// operation can go on to reconnect.
void TVRDDatabaseFile::CheckOpen(const char* operation) const {
    if (!open_) throw EVRDException(30376, "Cannot perform this operation (%s) on a closed file", {operation});
}

void TVRDDatabaseFile::CheckClosed(const char* operation) const {
    if (open_) throw EVRDException(30377, "Cannot perform this operation (%s) on a opened file", {operation});
}

// Reopens with the name and modes recorded by Adopt. OpenExisting matters here: a reconnect must
// find the old database and not put an empty one in its place.
std::unique_ptr<files::File> TVRDDatabaseFile::OpenHandle(files::OsError* error) {
    return files::CurrentFileSystem().Open(fileName_, ToAccess(accessMode_), ToShare(shareMode_),
                                           files::Disposition::OpenExisting, error);
}

void TVRDDatabaseFile::CreateFile(const std::string& fileName) {
    CheckClosed("CreateFile");
    if (fileName.empty()) throw EVRDException(30374, "Cannot create file with blank FileName");
    auto& fs = files::CurrentFileSystem();
    files::OsError error;
    // Deleting the old file must not pull it from under another user: an
    // unlink on Linux succeeds while other processes still have the file
    // open, where Windows refuses it. Holding it unshared proves nobody has.
    auto old = fs.Open(fileName, Access::ReadWrite, Share::None, files::Disposition::OpenExisting, &error);
    // Only EBUSY stops the creation. Another failure, such as a file that does not exist yet,
    // falls through to the creating open, which reports its own error.
    if (!old && error.code == EBUSY)
        throw EVRDException(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                            {fileName, error.code, error.message});
    files::OsError ignored;
    // The unshared handle in old is still held during the delete and is released only afterwards,
    // so no one can open the old file between the check and the unlink. A failed delete is not
    // reported here; the open below decides the outcome.
    fs.Delete(fileName, &ignored);
    old.reset();
    auto handle = fs.Open(fileName, Access::ReadWrite, Share::None, files::Disposition::CreateAlways, &error);
    if (!handle)
        throw EVRDException(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                            {fileName, error.code, error.message});
    Adopt(std::move(handle), fileName, kAccessReadWrite, kShareNone);
}

void TVRDDatabaseFile::OpenFile(const std::string& fileName, uint8_t accessMode, uint8_t shareMode) {
    CheckClosed("OpenFile");
    // Both modes are checked before the file system is touched, so a bad value raises 30366 or
    // 30367 with nothing opened and the object unchanged.
    Access access = ToAccess(accessMode);
    Share share = ToShare(shareMode);
    files::OsError error;
    auto handle = files::CurrentFileSystem().Open(fileName, access, share, files::Disposition::OpenExisting, &error);
    if (!handle)
        throw EVRDException(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                            {fileName, error.code, error.message});
    Adopt(std::move(handle), fileName, accessMode, shareMode);
}

// The single place where the object becomes open, reached only after the system open succeeded.
// The name and modes stored here are what OpenHandle and AcquireHandle use later, and they outlive
// CloseFile. handleUseCount_ is left alone, since only AcquireHandle and ReleaseHandle count uses.
void TVRDDatabaseFile::Adopt(std::unique_ptr<files::File> handle, const std::string& fileName, uint8_t accessMode,
                             uint8_t shareMode) {
    fileName_ = fileName;
    accessMode_ = accessMode;
    shareMode_ = shareMode;
    handle_ = std::move(handle);
    open_ = true;
    position_ = 0;
    held_.clear();
}

// Leaves the object closed even when it raises: the error is copied out before the handle is
// destroyed, and the state is reset before the throw. A handle already lost to a failed reconnect
// counts as closed without error.
void TVRDDatabaseFile::CloseFile() {
    CheckOpen("CloseFile");
    bool ok = !handle_ || handle_->Close();
    files::OsError error = ok ? files::OsError{} : handle_->LastError();
    handle_.reset();
    open_ = false;
    held_.clear();
    if (!ok)
        throw EVRDException(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                            {fileName_, error.code, error.message});
}

// Nested uses share one open file: only the first opens it and only the last ReleaseHandle closes
// it. It reuses the name and modes of an earlier open, so one must have taken place. Calling it
// with count 0 while the file is open through OpenFile raises 30377. The count rises only after a
// successful open.
void TVRDDatabaseFile::AcquireHandle() {
    if (handleUseCount_ == 0) OpenFile(fileName_, accessMode_, shareMode_);
    ++handleUseCount_;
}

void TVRDDatabaseFile::ReleaseHandle() {
    if (handleUseCount_ <= 0) return;
    // The count drops before the close, so it is 0 even if CloseFile raises, and the next
    // AcquireHandle opens afresh. Calls beyond the last use do nothing.
    if (--handleUseCount_ == 0) CloseFile();
}

// The operation may run twice, so op must change the object's state only when it succeeds. The
// callers here advance position_ as their last step, which makes the second run use the same
// offset as the first.
template <typename Op>
bool TVRDDatabaseFile::Attempt(Op&& op) {
    auto once = [&] {
        if (!handle_) {
            lastError_ = files::OsError::FromErrno(EBADF);
            return false;
        }
        if (op()) return true;
        lastError_ = handle_->LastError();
        return false;
    };
    if (once()) return true;
    files::OsError first = lastError_;
    // Reconnect returns true at once when the handle still answers, so a failure on a live handle
    // is simply tried again without reopening.
    if (Reconnect() && once()) return true;
    // With no handle left, lastError_ keeps the error of the failed reopen instead, which tells
    // why the file cannot be reached.
    if (handle_) lastError_ = first;  // report the operation's own failure
    return false;
}

// Makes handle_ usable and returns true only if every recorded lock is held again. It can return
// false with a good new handle in place, when a lock was refused; callers tell the two failures
// apart by testing handle_.
bool TVRDDatabaseFile::Reconnect() {
    // Asking for the size is the test of life: a handle that can still answer is kept, and its
    // locks with it.
    if (handle_ && handle_->GetSize() >= 0) return true;
    for (int attempt = 1; attempt <= kReconnectTries; ++attempt) {
        if (handle_) handle_->Close();
        handle_.reset();
        files::OsError error;
        handle_ = OpenHandle(&error);
        if (handle_) break;
        lastError_ = error;
        // With the default delay of 1000 ms, three failed opens pause after the first and second,
        // 2 seconds in total. A delay of 0 reopens without pausing.
        if (attempt < kReconnectTries && reconnectDelayMs_ > 0) ::usleep(useconds_t(reconnectDelayMs_) * 1000);
    }
    if (!handle_) return false;
    // The old handle's locks went with it; this object's callers still
    // believe they hold them.
    bool all = true;
    // Tries every range even after one is refused, and drops the refused ones from held_, so that
    // the list names only what the new handle really holds.
    std::erase_if(held_, [&](const std::pair<int64_t, int64_t>& r) {
        if (handle_->TryLockRange(r.first, r.second)) return false;
        all = false;
        return true;
    });
    if (!all) lastError_ = files::OsError{EAGAIN, "A lock held before the reconnect was taken by another holder"};
    return all;
}

int64_t TVRDDatabaseFile::SizeForMessage() { return handle_ ? handle_->GetSize() : -1; }

bool TVRDDatabaseFile::Seek(int64_t position) {
    CheckOpen("Seek");
    // The position is this object's own (reads and writes name their
    // offsets), so only a missing handle can make a seek fail.
    if (!handle_ && !Reconnect()) return false;
    if (position < 0) {
        lastError_ = files::OsError::FromErrno(EINVAL);
        return false;
    }
    // No upper limit is applied: a position beyond the end of the file is accepted.
    position_ = position;
    return true;
}

void TVRDDatabaseFile::SetPosition(int64_t position, int32_t nativeCode) {
    CheckOpen("SetPosition");
    if (!Seek(position))
        throw EVRDException(nativeCode != 0 ? nativeCode : 30372,
                            "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                            {position, fileName_, position_, SizeForMessage()});
}

// The position is known without the handle; the size query is there only so that a dead file shows
// up as error 30373 instead of a plausible number.
int64_t TVRDDatabaseFile::GetPosition() {
    CheckOpen("GetPosition");
    if (!Attempt([&] { return handle_->GetSize() >= 0; }))
        throw EVRDException(30373, "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s",
                            {fileName_, lastError_.code, lastError_.message});
    return position_;
}

void TVRDDatabaseFile::SetSize(int64_t size) {
    CheckOpen("SetSize");
    // Moves the position to the new end before resizing: after SetSize(4096) the position is 4096.
    // A negative size is refused here with 30372. If the resize then fails, the position has
    // already moved.
    SetPosition(size);
    if (!Attempt([&] { return handle_->SetSize(size); }))
        throw EVRDException(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                            {fileName_, size, lastError_.code, lastError_.message});
}

void TVRDDatabaseFile::Allocate(int64_t size) {
    CheckOpen("Allocate");
    if (!Attempt([&] { return handle_->Allocate(size); }))
        throw EVRDException(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                            {fileName_, size, lastError_.code, lastError_.message});
}

int64_t TVRDDatabaseFile::GetSize() {
    CheckOpen("GetSize");
    int64_t size = -1;
    if (!Attempt([&] { return (size = handle_->GetSize()) >= 0; }))
        throw EVRDException(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                            {fileName_, lastError_.code, lastError_.message});
    return size;
}

// A short read is a success. Reading 40 bytes at 80 in a file of 100 returns true with 20 in
// bytesRead and the position at 100, so callers that need all the bytes must compare the count.
// The count is zeroed before CheckOpen, so it is 0 even when that raises.
bool TVRDDatabaseFile::ReadBufferNoRaise(void* buffer, int64_t position, int64_t count, int64_t* bytesRead) {
    if (bytesRead != nullptr) *bytesRead = 0;
    CheckOpen("ReadBuffer");
    if (!Seek(position)) return false;
    return Attempt([&] {
        int64_t n = handle_->ReadAt(position_, buffer, count);
        if (n < 0) return false;
        position_ += n;
        if (bytesRead != nullptr) *bytesRead = n;
        return true;
    });
}

void TVRDDatabaseFile::ReadBuffer(void* buffer, int32_t nativeCode, int64_t position, int64_t count) {
    CheckOpen("ReadBuffer");
    // Windows refuses reads of a range another process holds locked; the
    // probe between the reads looks at that range again, as the engine has
    // always done. Its own failures are not this read's to report.
    auto probeAndRead = [&] {
        bool locked;
        // At least one byte is probed, so a read of count 0 at position 500 probes the range 500
        // to 501 and not an empty one.
        RawLock(LockOp::Probe, position, std::max<int64_t>(count, 1), &locked);
        return ReadBufferNoRaise(buffer, position, count);
    };
    if (ReadBufferNoRaise(buffer, position, count)) return;
    if (probeAndRead()) return;
    // Last resort after two rounds, each of which already retried inside Attempt. A Reconnect that
    // fails skips the final read.
    if (Reconnect() && probeAndRead()) return;
    throw EVRDException(nativeCode,
                        "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
                        "ErrorCode:%d. ErrorMessage: %s",
                        {fileName_, position, count, position_, SizeForMessage(), lastError_.code, lastError_.message});
}

void TVRDDatabaseFile::WriteBuffer(const void* buffer, int32_t nativeCode, int64_t position, int64_t count) {
    const files::File::WriteSpan one{buffer, count};
    WriteBuffers({&one, 1}, nativeCode, position);
}

bool TVRDDatabaseFile::ReadBuffersNoRaise(std::span<const files::File::ReadSpan> buffers, int64_t position,
                                          int64_t* bytesRead) {
    *bytesRead = 0;
    CheckOpen("ReadBuffer");
    if (!Seek(position)) return false;
    return Attempt([&] {
        // The offset is this object's position_, which Seek has just set and which moves only on
        // success, so a retry fills the same buffers from the same place.
        const int64_t n = handle_->ReadAtV(position_, buffers);
        if (n < 0) return false;
        position_ += n;
        *bytesRead = n;
        return true;
    });
}

void TVRDDatabaseFile::WriteBuffers(std::span<const files::File::WriteSpan> buffers, int32_t nativeCode,
                                    int64_t position) {
    CheckOpen("WriteBuffer");
    SetPosition(position, nativeCode);
    int64_t count = 0;
    for (const files::File::WriteSpan& b : buffers) count += b.Count;
    bool ok = Attempt([&] {
        // Anything but the full total is a failure, a short write included. Two spans of 4096
        // bytes must return 8192; if fewer were written, the retry writes both again from the
        // unchanged position_, over the part already there.
        if (handle_->WriteAtV(position_, buffers) != count) return false;
        position_ += count;
        return true;
    });
    if (!ok)
        throw EVRDException(nativeCode,
                            "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
                            "ErrorCode:%d. ErrorMessage: %s",
                            {fileName_, position, count, position_, SizeForMessage(), lastError_.code,
                             lastError_.message});
}

void TVRDDatabaseFile::FlushFileBuffers() {
    CheckOpen("FlushFileBuffers");
    bool synced = false;
    // A missing handle is reported as EBADF and not reopened: a new handle could not vouch for
    // writes made through the old one.
    if (!handle_) {
        lastError_ = files::OsError::FromErrno(EBADF);
    } else {
        synced = handle_->Sync();
        if (!synced) lastError_ = handle_->LastError();
    }
    if (!synced)
        throw EVRDException(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                            {fileName_, lastError_.code, lastError_.message});
}

// One lock operation on the current handle: 0 done, else the errno.
int TVRDDatabaseFile::RawLock(LockOp op, int64_t position, int64_t count, bool* locked) {
    if (!handle_) return EBADF;
    bool ok = op == LockOp::Lock     ? handle_->TryLockRange(position, count)
              : op == LockOp::Unlock ? handle_->UnlockRange(position, count)
                                     : handle_->ProbeRange(position, count, locked);
    if (ok) return 0;
    lastError_ = handle_->LastError();
    // A failure whose recorded code is 0 becomes EIO, because 0 means done to the callers and
    // would read as a lock taken.
    return lastError_.code != 0 ? lastError_.code : EIO;
}

// The message takes its code and text from lastError_, so callers must settle that field before
// coming here.
void TVRDDatabaseFile::RaiseLockError(LockOp op, int64_t position, int64_t count) {
    const TVRDOwnError& error = op == LockOp::Lock ? kErrFileLock : op == LockOp::Unlock ? kErrFileUnlock : kErrFileLockTest;
    throw EVRDException(error, {fileName_, position, count, lastError_.code, lastError_.message});
}

// The common rule of the lock operations (see the table in the header):
// true when done, false for a conflict or a range not locked here.
bool TVRDDatabaseFile::LockOperation(LockOp op, int64_t position, int64_t count, bool* locked) {
    if (lockingUnavailable_) RaiseLockError(op, position, count);
    const int code = RawLock(op, position, count, locked);
    return code == 0 || LockOperationFailed(op, position, count, locked, code);
}

// Kept out of LockOperation: the short lock around every read takes the
// path above alone.
bool TVRDDatabaseFile::LockOperationFailed(LockOp op, int64_t position, int64_t count, bool* locked, int code) {
    // A conflict is an ordinary answer for the polling caller, so it skips the reconnect and its
    // pauses.
    if (code == EAGAIN) return false;
    if (files::IsLockingUnsupported(code)) {
        lockingUnavailable_ = true;
        RaiseLockError(op, position, count);
    }
    files::OsError first = lastError_;
    if (!Reconnect()) {
        // A handle that exists here means the reopen worked but an old lock was refused; the
        // operation's first error is then reported. Without a handle the reopen's error stands.
        if (handle_) lastError_ = first;
        RaiseLockError(op, position, count);
    }
    code = RawLock(op, position, count, locked);
    if (code == 0) return true;
    if (files::IsLockingUnsupported(code)) {
        lockingUnavailable_ = true;
        RaiseLockError(op, position, count);
    }
    if (IsLostHandle(code)) RaiseLockError(op, position, count);
    // Reached when the retry ends in a conflict or another code outside IsLostHandle, such as
    // EINVAL: the answer is false, not an exception.
    return false;
}

// Compares the identity of the open handle with that of whatever now bears the name. Doubt counts
// as true: a closed file, a lost handle or a failed query is no proof that the file was replaced.
bool TVRDDatabaseFile::StillAtItsPath() {
    if (!open_ || handle_ == nullptr) return true;
    files::FileIdentity own, atPath;
    int64_t links = 0;
    if (!handle_->IdentifyOpen(&own, &links)) return true;
    // No links left means the file was deleted while open; this is settled before looking at the
    // path, where a new file may already stand.
    if (links == 0) return false;
    files::OsError error;
    if (!files::CurrentFileSystem().Identify(fileName_, &atPath, &error))
        return error.code != ENOENT && error.code != ENOTDIR;
    return atPath == own;
}

// The public lock calls take count first, while LockOperation and held_ use position first;
// swapping them compiles without a warning. The range is recorded only after the lock is granted,
// so a reconnect never claims one that was refused.
bool TVRDDatabaseFile::LockByte(int64_t count, int64_t position) {
    CheckOpen("LockByte");
    if (!LockOperation(LockOp::Lock, position, count, nullptr)) return false;
    held_.emplace_back(position, count);
    return true;
}

bool TVRDDatabaseFile::UnlockByte(int64_t count, int64_t position) {
    CheckOpen("UnlockByte");
    if (TransientFileHandles) {
        // The handle is closed after each operation anyway, taking its locks.
        try {
            LockOperation(LockOp::Unlock, position, count, nullptr);
        } catch (const EVRDException&) {
        }
        std::erase(held_, std::make_pair(position, count));
        return true;
    }
    // A refused unlock leaves held_ as it was, so the range would still be taken again after a
    // reconnect.
    if (!LockOperation(LockOp::Unlock, position, count, nullptr)) return false;
    // The handle refuses a second lock of a locked byte, so the range is
    // recorded once; a short lock is usually the newest.
    const auto range = std::make_pair(position, count);
    for (auto it = held_.end(); it != held_.begin();) {
        // Matches the exact pair: an unlock must name the same position and count as its lock, or
        // the record stays behind.
        if (*--it != range) continue;
        held_.erase(it);
        break;
    }
    return true;
}

bool TVRDDatabaseFile::IsByteLocked(int64_t position) {
    CheckOpen("IsByteLocked");
    return IsRegionLocked(1, position);
}

bool TVRDDatabaseFile::IsRegionLocked(int64_t count, int64_t position) {
    CheckOpen("IsRegionLocked");
    // A probe, not a lock and unlock: unlocking after a successful lock
    // would release a lock the caller itself holds.
    bool locked = false;
    // A probe that gives no answer counts as locked, the cautious side. Errors that LockOperation
    // raises pass through to the caller.
    if (!LockOperation(LockOp::Probe, position, count, &locked)) return true;
    return locked;
}

// Looks first at offset 0, then scans the file window by window for the signature followed by the
// expected size field. On false, offset is untouched. The position is the same afterwards as
// before, whatever the outcome.
bool TVRDDatabaseFile::FindHeader(int64_t& offset) {
    int64_t saved = position_;
    auto& mm = MemoryManager();
    auto* buffer = static_cast<unsigned char*>(mm.GetMem(kHeaderSearchWindow));
    // Restores the position and frees the buffer on every way out, including an exception from
    // GetSize or a read.
    struct Restore {
        TVRDDatabaseFile* file;
        int64_t position;
        unsigned char*& buffer;
        ~Restore() {
            file->position_ = position;
            MemoryManager().FreeAndNillMem(buffer);
        }
    } restore{this, saved, buffer};

    auto sizeFieldIs76 = [&](const unsigned char* window, int64_t read, int64_t at, int64_t fileOffset) {
        int16_t size;
        // The two-byte size field sits 16 bytes after the signature's start. In a full window of
        // 10000, a match at 9982 has its field ending at 10000 and is read from memory; one at
        // 9983 would need byte 10000, so the field is read from the file at fileOffset + 16.
        if (at + 18 <= read) {
            size = db_format::Get<int16_t>(window, at + 16);
        } else {
            // The size field lies past this window: read it from the file.
            unsigned char two[2] = {0, 0};
            if (!ReadBufferNoRaise(two, fileOffset + 16, 2)) return false;
            size = db_format::Get<int16_t>(two, 0);
        }
        return size == db_format::kMainHeaderSize;
    };

    // A file shorter than this read leaves the rest of the buffer untouched, so it is cleared
    // first; otherwise leftover memory would be compared as if it were file content.
    std::memset(buffer, 0, kHeaderFirstRead);
    if (ReadBufferNoRaise(buffer, 0, kHeaderFirstRead) && IsHeaderAt(buffer) &&
        db_format::Get<int16_t>(buffer, 16) == db_format::kMainHeaderSize) {
        offset = 0;
        return true;
    }
    int64_t size = GetSize();
    for (int64_t start = 0; start < size; start += kHeaderWindowStep) {
        if (!ReadBufferNoRaise(buffer, start, kHeaderSearchWindow)) return false;
        // The last window is usually short, and the buffer behind it still holds bytes of the
        // previous one. Limiting the scan to what the file really has keeps those from matching:
        // with 3000 bytes left, only the first 3000 are searched.
        int64_t read = std::min<int64_t>(kHeaderSearchWindow, size - start);
        for (int64_t at = 0; at + db_format::kSignatureSize <= read; ++at) {
            // The one-byte test spares a memcmp at nearly every offset. It relies on the signature
            // beginning with 'V' and must change along with it.
            if (buffer[at] != 'V' || !IsHeaderAt(buffer + at)) continue;
            // A signature without the right size field is taken for chance data, and the scan goes
            // on with the next byte.
            if (sizeFieldIs76(buffer, read, at, start + at)) {
                offset = start + at;
                return true;
            }
        }
    }
    return false;
}

}  // namespace vrd
