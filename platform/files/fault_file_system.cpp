/*
 * Wraps another file system so that chosen calls fail, kill the process, or are partly lost in a
 * simulated crash. Each FaultFile asks Fails before most operations, forwards them to the base
 * file, and records successful changes with the bytes they replaced in a journal shared by the
 * handles of one path. A sync empties that journal; SimulateCrash closes the open handles and uses
 * what is left in the journals to take changes back. One mutex guards the counters, journals, logs
 * and the set of open handles.
 */
#include "platform/files/fault_file_system.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <span>

#include "platform/files/memory_file_system.h"

namespace vrd::files {

// A handle over a base file. It is open while base_ is set; Close clears base_, and later checked
// calls give EBADF. After a simulated crash dead_ is set and they give EIO.
class FaultFile : public File {
public:
    FaultFile(FaultFileSystem* fs, std::unique_ptr<File> base, std::shared_ptr<FaultFileSystem::Journal> journal,
              std::string path)
        : fs_(fs), base_(std::move(base)), journal_(std::move(journal)), path_(std::move(path)) {}
    // The destructor calls back into the file system, so the file system must outlive its files.
    ~FaultFile() override { fs_->Forget(this); }

    int64_t ReadAt(int64_t offset, void* buffer, int64_t count) override {
        if (!Allowed(FaultFileSystem::kRead)) return -1;
        return Pass(base_->ReadAt(offset, buffer, count));
    }

    int64_t WriteAt(int64_t offset, const void* buffer, int64_t count) override {
        // Stays -1 unless Fails picks this very write as the one to die in; then it holds how many
        // bytes still reach the file.
        int64_t killAfter = -1;
        if (!Allowed(FaultFileSystem::kWrite, &killAfter)) return -1;
        if (killAfter >= 0) DieInside(offset, buffer, count, killAfter);
        return Write(offset, buffer, count);
    }

    // One call, as pwritev is: a kill inside it or a tear may cut it at any
    // byte, across its buffers.
    int64_t WriteAtV(int64_t offset, std::span<const WriteSpan> buffers) override {
        // Negative counts are turned away before Allowed, so such a call is neither counted nor
        // able to trigger a planned fault.
        for (const WriteSpan& b : buffers) {
            if (b.Count < 0) {
                FailErrno(EINVAL);
                return -1;
            }
        }
        int64_t killAfter = -1;
        if (!Allowed(FaultFileSystem::kWrite, &killAfter)) return -1;
        // The buffers are joined so that the write is one change in the journal and one entry in
        // the log.
        std::vector<unsigned char> joined;
        for (const WriteSpan& b : buffers) {
            const auto* bytes = static_cast<const unsigned char*>(b.Data);
            joined.insert(joined.end(), bytes, bytes + b.Count);
        }
        const auto count = static_cast<int64_t>(joined.size());
        if (killAfter >= 0) DieInside(offset, joined.data(), count, killAfter);
        return Write(offset, joined.data(), count);
    }

    // Writes to the base file and journals the change. The old bytes must be read before the write
    // destroys them, and the change is recorded only once the base write has succeeded.
    int64_t Write(int64_t offset, const void* buffer, int64_t count) {
        FaultFileSystem::Change change;
        if (journal_ && offset >= 0 && count > 0) {
            const auto* bytes = static_cast<const unsigned char*>(buffer);
            change.data.assign(bytes, bytes + count);
            change.offset = offset;
            change.length = count;
            // Asks the base file directly, so this bookkeeping is not counted and cannot be made
            // to fail.
            change.oldSize = base_->GetSize();
            // Only bytes inside the old file have a former content: 20 bytes written at 90 into a
            // file of 100 keep 10, and a write starting at or beyond the end keeps none.
            int64_t kept = std::clamp<int64_t>(change.oldSize - offset, 0, count);
            change.old.resize(static_cast<size_t>(kept));
            // A write-only base handle cannot read what it overwrites; the
            // journal then remembers zero bytes.
            if (kept > 0 && base_->ReadAt(offset, change.old.data(), kept) != kept)
                std::fill(change.old.begin(), change.old.end(), 0);
        }
        int64_t done = base_->WriteAt(offset, buffer, count);
        if (done < 0) return Pass(done);
        if (journal_ && count > 0) {
            FaultFileSystem::LogEntry entry{FaultFileSystem::LogEntry::kWrite, path_, offset, count, {}, {}};
            // The log gets a copy because the change itself is moved into the journal next.
            entry.data = change.data;
            fs_->AddToLog(std::move(entry));
            Record(std::move(change));
        }
        return done;
    }

    int64_t GetSize() override {
        if (!Allowed(FaultFileSystem::kGetSize)) return -1;
        return Pass(base_->GetSize());
    }

    bool SetSize(int64_t size) override {
        if (!Allowed(FaultFileSystem::kSetSize)) return false;
        FaultFileSystem::Change change;
        change.resize = true;
        change.offset = size;
        change.oldSize = base_->GetSize();
        // A shrink saves the tail it cuts off: from 100 to 60 bytes, the 40 bytes from 60 on. A
        // growth has nothing to save.
        if (journal_ && size >= 0 && size < change.oldSize) {
            change.old.resize(static_cast<size_t>(change.oldSize - size));
            if (base_->ReadAt(size, change.old.data(), change.oldSize - size) != change.oldSize - size)
                std::fill(change.old.begin(), change.old.end(), 0);
        }
        if (!base_->SetSize(size)) return Pass(false);
        if (journal_) {
            fs_->AddToLog({FaultFileSystem::LogEntry::kSetSize, path_, size, 0, {}, {}});
            Record(std::move(change));
        }
        return true;
    }

    // A growth, counted and failed among the size changes (kSetSize).
    bool Allocate(int64_t size) override {
        if (!Allowed(FaultFileSystem::kSetSize)) return false;
        FaultFileSystem::Change change;
        change.resize = true;
        change.offset = size;
        change.oldSize = base_->GetSize();
        if (!base_->Allocate(size)) return Pass(false);
        // Only a real growth is recorded, and it needs no old bytes, since cutting back to oldSize
        // undoes it.
        if (journal_ && size > change.oldSize) {
            fs_->AddToLog({FaultFileSystem::LogEntry::kSetSize, path_, size, 0, {}, {}});
            Record(std::move(change));
        }
        return true;
    }

    bool Sync() override {
        if (!Allowed(FaultFileSystem::kSync)) return false;
        if (!base_->Sync()) return Pass(false);
        // AddToLog takes the mutex itself, so it must run before the lock below.
        fs_->AddToLog({FaultFileSystem::LogEntry::kSync, path_, 0, 0, {}, {}});
        std::lock_guard lock(fs_->mutex_);
        // What was changed up to here counts as durable and can no longer be undone by a crash.
        // The journal belongs to the path, so this covers changes made through its other handles
        // too.
        if (journal_) journal_->changes.clear();
        fs_->syncLog_.push_back("file " + path_);
        return true;
    }

    bool Close() override {
        if (!base_) return FailErrno(EBADF);
        bool ok = base_->Close();
        // The error is taken over before base_ goes, because it is read from the base file.
        if (!ok) Fail(base_->LastError());
        base_.reset();
        return ok;
    }

    bool TryLockRange(int64_t offset, int64_t count) override {
        if (!Allowed(FaultFileSystem::kLock)) return false;
        return Pass(base_->TryLockRange(offset, count));
    }
    bool UnlockRange(int64_t offset, int64_t count) override {
        if (!Allowed(FaultFileSystem::kLock)) return false;
        return Pass(base_->UnlockRange(offset, count));
    }
    bool ProbeRange(int64_t offset, int64_t count, bool* locked) override {
        if (!Allowed(FaultFileSystem::kLock)) return false;
        return Pass(base_->ProbeRange(offset, count, locked));
    }
    bool IdentifyOpen(FileIdentity* identity, int64_t* links) override {
        return base_->IdentifyOpen(identity, links);
    }

    // The process dies inside a write: its first `bytes` bytes (at most all
    // of them) reach the file, the rest never does.
    [[noreturn]] void DieInside(int64_t offset, const void* buffer, int64_t count, int64_t bytes) {
        const int64_t done = std::min(bytes, count);
        if (done > 0) base_->WriteAt(offset, buffer, done);
        ::kill(::getpid(), SIGKILL);
        // The function must not return, and kill is an ordinary call that could as far as the
        // compiler knows.
        std::abort();
    }

    // The process died: the handle is gone, with its locks and shares.
    void Kill() {
        if (base_) base_->Close();
        base_.reset();
        dead_ = true;
    }

private:
    // Gate in front of the checked operations. dead_ is tested first because Kill clears base_ as
    // well, and a crashed handle should answer EIO, not EBADF. Calls on a dead or closed handle do
    // not reach Fails and are not counted.
    bool Allowed(FaultFileSystem::Op op, int64_t* killAfter = nullptr) {
        if (dead_) return FailErrno(EIO);
        if (!base_) return FailErrno(EBADF);
        int code = 0;
        if (fs_->Fails(op, &code, killAfter)) return FailErrno(code);
        return true;
    }
    // Hands a result through and, on failure, copies the base file's error to this handle, where
    // the caller looks for it.
    int64_t Pass(int64_t result) {
        if (result < 0 && base_) Fail(base_->LastError());
        return result;
    }
    bool Pass(bool result) {
        if (!result && base_) Fail(base_->LastError());
        return result;
    }
    // The caller makes sure that journal_ is set; temporary files have none.
    void Record(FaultFileSystem::Change change) {
        std::lock_guard lock(fs_->mutex_);
        journal_->changes.push_back(std::move(change));
    }

    FaultFileSystem* fs_;
    std::unique_ptr<File> base_;
    std::shared_ptr<FaultFileSystem::Journal> journal_;  // none for temporary files
    std::string path_;
    bool dead_ = false;
};

namespace {

// Turns the single bit of an operation into its place in calls_: 8 is halved three times before it
// reaches 1 and gives 3.
int OpIndex(FaultFileSystem::Op op) {
    int i = 0;
    for (unsigned bit = op; bit > 1; bit >>= 1) ++i;
    return i;
}

// Puts back what a change replaced, from byte `from` of the change on (0:
// all of it; for a torn write, the bytes after the part that reached disk).
void Undo(File& file, const FaultFileSystem::Change& c, int64_t from) {
    if (c.resize) {
        // The size comes back first, then the cut tail is written into it: a file cut from 100 to
        // 60 grows to 100 and gets its 40 bytes at 60.
        file.SetSize(c.oldSize);
        if (!c.old.empty()) file.WriteAt(c.offset, c.old.data(), static_cast<int64_t>(c.old.size()));
        return;
    }
    int64_t kept = static_cast<int64_t>(c.old.size());
    // With 10 old bytes and from 4, old bytes 4 to 9 go back and the first 4 new ones stay.
    if (from < kept) file.WriteAt(c.offset + from, c.old.data() + from, kept - from);
    // A torn write may still have lengthened the file. For 20 bytes written at 90 into a file of
    // 100, from 15 leaves a size of 105 and from 0 leaves 100.
    int64_t size = from > 0 ? std::max(c.oldSize, c.offset + from) : c.oldSize;
    if (file.GetSize() > size) file.SetSize(size);
}

// The bytes of a write that reach the disk: all, none, or some of its
// sectors of grain bytes (counted from the start of the file), as rng
// chooses.
void Replay(File& file, const FaultFileSystem::Change& c, std::mt19937& rng, int64_t grain) {
    if (c.resize) {
        // A size change happens whole or not at all, and is kept in two of three draws.
        if (rng() % 3 != 0) file.SetSize(c.offset);
        return;
    }
    const int64_t end = c.offset + static_cast<int64_t>(c.data.size());
    switch (rng() % 3) {
        case 0:  // dropped
            return;
        case 1:  // kept
            file.WriteAt(c.offset, c.data.data(), end - c.offset);
            return;
        default:  // torn
            for (int64_t at = c.offset; at < end;) {
                // The end of the sector that holds at: with grain 512, a write starting at 700 has
                // its first piece end at 1024. Each piece is then kept or lost on its own draw.
                const int64_t next = std::min(end, (at / grain + 1) * grain);
                if (rng() % 2 != 0) file.WriteAt(at, c.data.data() + (at - c.offset), next - at);
                at = next;
            }
    }
}

}  // namespace

FaultFileSystem::FaultFileSystem(FileSystem& base) : base_(base) {}

FaultFileSystem::~FaultFileSystem() = default;

// Arms a failure from the k-th matching call on, where k below 1 counts as 1. With k 3 and times
// 2, two calls pass, the third and fourth fail, and the failure is then disarmed. With times 0 or
// less it lasts until Heal.
void FaultFileSystem::FailCall(unsigned ops, int64_t k, int code, int64_t times) {
    std::lock_guard lock(mutex_);
    failOps_ = ops;
    failCountdown_ = std::max<int64_t>(k, 1);
    failTimes_ = times;
    failCode_ = code;
}

void FaultFileSystem::Heal() {
    std::lock_guard lock(mutex_);
    // Clearing the mask is enough, since Fails tests it before the other failure fields. A planned
    // kill stays armed.
    failOps_ = 0;
}

// Arms a kill at the k-th matching call; k of 0 or less disarms it. With bytes of 0 or more a
// write first puts down that many bytes; with negative bytes the process dies before the write
// starts.
void FaultFileSystem::KillAtCall(unsigned ops, int64_t k, int64_t bytes) {
    std::lock_guard lock(mutex_);
    killOps_ = k > 0 ? ops : 0;
    killCountdown_ = k;
    killBytes_ = bytes;
}

void FaultFileSystem::StartLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
    logging_ = true;
}

void FaultFileSystem::StopLog() {
    std::lock_guard lock(mutex_);
    logging_ = false;
}

std::vector<FaultFileSystem::LogEntry> FaultFileSystem::Log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void FaultFileSystem::AddToLog(LogEntry entry) {
    std::lock_guard lock(mutex_);
    if (logging_) log_.push_back(std::move(entry));
}

// Sums the counters of the operations in the mask. Calls that were made to fail are included,
// because Fails counts before it decides.
int64_t FaultFileSystem::Calls(unsigned ops) const {
    std::lock_guard lock(mutex_);
    int64_t n = 0;
    for (int i = 0; i < 8; ++i)
        if (ops & (1u << i)) n += calls_[i];
    return n;
}

// Counts one call and decides its fate, the kill before the failure. True means the caller must
// fail with *code.
bool FaultFileSystem::Fails(Op op, int* code, int64_t* killAfter) {
    std::lock_guard lock(mutex_);
    ++calls_[OpIndex(op)];
    if ((killOps_ & op) && --killCountdown_ == 0) {
        // A write dies inside itself, its caller putting part of it down.
        if (op == kWrite && killBytes_ >= 0 && killAfter != nullptr) {
            *killAfter = killBytes_;
            // Returning false lets the write go on to DieInside, which ends the process after the
            // chosen bytes.
            return false;
        }
        ::kill(::getpid(), SIGKILL);
    }
    if (!(failOps_ & op)) return false;
    // Matching calls before the chosen one only lower the countdown. It stays at 1 afterwards, so
    // the following calls fail as well.
    if (failCountdown_ > 1) {
        --failCountdown_;
        return false;
    }
    *code = failCode_;
    if (failTimes_ > 0 && --failTimes_ == 0) failOps_ = 0;
    return true;
}

void FaultFileSystem::Forget(FaultFile* file) {
    std::lock_guard lock(mutex_);
    open_.erase(file);
}

void FaultFileSystem::SimulateCrash(Crash mode, uint32_t seed) {
    std::map<std::string, std::shared_ptr<Journal>> journals;
    {
        std::lock_guard lock(mutex_);
        // The handles are closed before the files are opened again below, so that their shares and
        // locks no longer stand in the way.
        for (FaultFile* f : open_) f->Kill();
        // Swapping leaves an empty map, so files opened after the crash start with new journals.
        journals.swap(journals_);
    }
    // The seed settles the draws and the map is walked in path order, so the same seed over the
    // same journals gives the same damage.
    std::mt19937 rng(seed);
    // Disks keep or lose whole sectors of 512 bytes; the page cache writes
    // back whole pages of 4 KiB. Neither lines up with the database's pages.
    const int64_t grain = rng() % 2 == 0 ? 512 : 4096;
    for (auto& [path, journal] : journals) {
        auto& changes = journal->changes;
        if (changes.empty()) continue;
        auto file = base_.Open(path, Access::ReadWrite, Share::ReadWrite, Disposition::OpenExisting, nullptr);
        if (!file) continue;  // deleted meanwhile: nothing to put back
        if (mode == Crash::SectorUnsynced) {
            // Back to what the last sync made durable, then each change
            // again as the seed chooses, in the order they were made.
            for (size_t i = changes.size(); i-- > 0;) Undo(*file, changes[i], 0);
            for (const Change& c : changes) Replay(*file, c, rng, grain);
            file->Sync();
            continue;
        }
        // With neither of the two modes that draw numbers, both stay 0 and every unsynced change
        // is undone.
        size_t keep = 0;      // changes that reached the disk whole
        int64_t tornAt = 0;   // bytes of the next change that did
        if (mode == Crash::TearUnsynced) {
            // The draw is below the number of changes, so at least the last one is undone or torn.
            keep = rng() % changes.size();
            const Change& torn = changes[keep];
            if (!torn.resize && torn.length > 1) {
                // Less than the full length, so the write never survives whole. With offset 1000,
                // length 2000, grain 512 and a draw of 700, byte 1700 rounds down to 1536 and 536
                // bytes stay; a draw of 10 rounds to before the offset and gives 0.
                tornAt = static_cast<int64_t>(rng() % static_cast<uint64_t>(torn.length));
                // A write longer than a sector tears at a boundary of the
                // file's sectors (or pages of the cache).
                if (torn.length > grain) tornAt = std::max<int64_t>(0, (torn.offset + tornAt) / grain * grain - torn.offset);
            }
        }
        // Newest first, because each change saved the state that the earlier ones had left. Only
        // the change at keep can retain a part.
        for (size_t i = changes.size(); i-- > keep;) Undo(*file, changes[i], i == keep ? tornAt : 0);
        // What remains is on the disk now.
        file->Sync();
    }
    // The bytes went back under the names they had at the crash; now the
    // names go back to their folders' last sync.
    if (auto* memory = dynamic_cast<MemoryFileSystem*>(&base_)) memory->DropUnsyncedEntries();
}

std::unique_ptr<File> FaultFileSystem::Open(const std::string& path, Access access, Share share,
                                            Disposition disposition, OsError* error) {
    int code = 0;
    // A planned failure returns before the base is touched, so CreateAlways has not emptied the
    // file.
    if (Fails(kOpen, &code)) {
        if (error) *error = OsError::FromErrno(code);
        return nullptr;
    }
    int64_t sizeBefore = -1;
    if (disposition == Disposition::CreateAlways) {
        // What an empty-on-create destroys belongs to the unsynced state too.
        if (auto probe = base_.Open(path, Access::Read, Share::ReadWrite, Disposition::OpenExisting, nullptr))
            sizeBefore = probe->GetSize();
    }
    // The old content has to be read before the base open below empties the file. If it cannot be
    // read in full, no cut is recorded.
    std::vector<unsigned char> before;
    if (sizeBefore > 0) {
        if (auto probe = base_.Open(path, Access::Read, Share::ReadWrite, Disposition::OpenExisting, nullptr)) {
            before.resize(static_cast<size_t>(sizeBefore));
            if (probe->ReadAt(0, before.data(), sizeBefore) != sizeBefore) before.clear();
        }
    }
    auto file = base_.Open(path, access, share, disposition, error);
    if (!file) return nullptr;
    std::lock_guard lock(mutex_);
    // Handles of the same path share one journal. It stays in the map when they close, as closing
    // is not syncing and a crash may still take those changes back.
    auto& journal = journals_[path];
    if (!journal) journal = std::make_shared<Journal>();
    if (sizeBefore > 0 && !before.empty()) {
        // The emptying is recorded as a resize to 0 that holds the whole old content, so Undo
        // restores it like any other shrink.
        Change cut;
        cut.resize = true;
        cut.offset = 0;
        cut.oldSize = sizeBefore;
        cut.old = std::move(before);
        journal->changes.push_back(std::move(cut));
    }
    auto fault = std::make_unique<FaultFile>(this, std::move(file), journal, path);
    open_.insert(fault.get());
    return fault;
}

std::unique_ptr<File> FaultFileSystem::CreateTemporary(std::string* name, OsError* error) {
    int code = 0;
    if (Fails(kOpen, &code)) {
        if (error) *error = OsError::FromErrno(code);
        return nullptr;
    }
    auto file = base_.CreateTemporary(name, error);
    if (!file) return nullptr;
    std::lock_guard lock(mutex_);
    // Without a journal a crash restores nothing in this file; the handle is still registered, so
    // the crash kills it.
    auto fault = std::make_unique<FaultFile>(this, std::move(file), nullptr, name != nullptr ? *name : std::string());
    open_.insert(fault.get());
    return fault;
}

std::string FaultFileSystem::CreateTemporaryName(OsError* error) {
    int code = 0;
    if (Fails(kOpen, &code)) {
        if (error) *error = OsError::FromErrno(code);
        return "";
    }
    return base_.CreateTemporaryName(error);
}

bool FaultFileSystem::Delete(const std::string& path, OsError* error) {
    if (!base_.Delete(path, error)) return false;
    std::lock_guard lock(mutex_);
    // A new file of this name must not inherit the changes of the deleted one.
    journals_.erase(path);
    return true;
}

bool FaultFileSystem::IsReadOnly(const std::string& path, bool* readOnly, OsError* error) {
    return base_.IsReadOnly(path, readOnly, error);
}

bool FaultFileSystem::FileExists(const std::string& path) { return base_.FileExists(path); }

bool FaultFileSystem::Identify(const std::string& path, FileIdentity* identity, OsError* error) {
    return base_.Identify(path, identity, error);
}

bool FaultFileSystem::SyncDirectory(const std::string& folder, OsError* error) {
    int code = 0;
    // Directory syncs count and fail together with file syncs, under kSync.
    if (Fails(kSync, &code)) {
        if (error) *error = OsError::FromErrno(code);
        return false;
    }
    if (!base_.SyncDirectory(folder, error)) return false;
    AddToLog({LogEntry::kSyncDirectory, folder, 0, 0, {}, {}});
    std::lock_guard lock(mutex_);
    syncLog_.push_back("directory " + folder);
    return true;
}

bool FaultFileSystem::Rename(const std::string& from, const std::string& to, OsError* error) {
    int code = 0;
    if (Fails(kRename, &code)) {
        if (error) *error = OsError::FromErrno(code);
        return false;
    }
    if (!base_.Rename(from, to, error)) return false;
    {
        std::lock_guard lock(mutex_);
        if (from != to) {
            // The unsynced changes follow the file to its new name. The journal object stays the
            // same, so handles already open keep recording into it.
            auto moved = journals_.extract(from);
            // The rename has replaced the file at to, so its changes no longer apply; the insert
            // below would also do nothing while that key existed.
            journals_.erase(to);
            if (!moved.empty()) {
                moved.key() = to;
                journals_.insert(std::move(moved));
            }
        }
    }
    AddToLog({LogEntry::kRename, from, 0, 0, {}, to});
    return true;
}

bool FaultFileSystem::FreeSpace(const std::string& folder, int64_t* bytes, OsError* error) {
    return base_.FreeSpace(folder, bytes, error);
}

// Successful syncs are listed here in order whether or not StartLog was called, and StartLog does
// not clear them.
std::vector<std::string> FaultFileSystem::SyncLog() const {
    std::lock_guard lock(mutex_);
    return syncLog_;
}

}  // namespace vrd::files
