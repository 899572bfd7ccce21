/*
 * Stores each file as a node shared by the name table and the handles opened on it. Opening
 * registers the handle's access and share mode under the node's address; the handle then works on
 * the node without the name table, and closing it takes the registration and its range locks back.
 * Names and read-only flags are guarded by the file system's mutex, bytes by the node's; where
 * both are taken, the file system's comes first. Handles keep plain pointers to the file system's
 * share and lock tables, so it must outlive them.
 */
#include "platform/files/memory_file_system.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vrd::files {
namespace {

// Larger files are refused as a full disk would refuse them, so that a
// test's wild offset cannot exhaust memory.
constexpr int64_t kMaxFileSize = int64_t(1) << 32;

// An open handle on one node; a null node_ marks it closed, and most calls then fail with EBADF.
class MemoryFile : public File {
public:
    using Node = MemoryFileSystem::Node;

    MemoryFile(std::shared_ptr<Node> node, ShareRegistry* shares, RangeLocks* locks, Access access, Share share)
        : node_(std::move(node)), shares_(shares), locks_(locks), access_(access), share_(share) {}
    // Skipped after an explicit Close, so the share entry is released exactly once.
    ~MemoryFile() override {
        if (node_) Close();
    }

    int64_t ReadAt(int64_t offset, void* buffer, int64_t count) override {
        if (!Usable(offset, count, Reads(access_))) return -1;
        std::lock_guard lock(node_->mutex);
        int64_t size = static_cast<int64_t>(node_->data.size());
        // Reading at or past the end is no error: it yields 0 bytes.
        if (offset >= size) return 0;
        // Clipped at the end of the data: with 10 bytes, a read of 5 at offset 8 returns 2.
        int64_t n = std::min(count, size - offset);
        if (n > 0) std::memcpy(buffer, node_->data.data() + offset, static_cast<size_t>(n));
        return n;
    }

    int64_t WriteAt(int64_t offset, const void* buffer, int64_t count) override {
        if (!Usable(offset, count, Writes(access_))) return -1;
        // Written as a subtraction because offset + count could overflow; Usable has already ruled
        // out a negative offset.
        if (count > kMaxFileSize - offset) {
            FailErrno(EFBIG);
            return -1;
        }
        std::lock_guard lock(node_->mutex);
        // Growth fills any gap with zeros: 2 bytes written at offset 10 of a 4-byte file make it
        // 12 long, with bytes 4 to 9 zero.
        if (static_cast<int64_t>(node_->data.size()) < offset + count)
            node_->data.resize(static_cast<size_t>(offset + count));
        if (count > 0) std::memcpy(node_->data.data() + offset, buffer, static_cast<size_t>(count));
        return count;
    }

    int64_t GetSize() override {
        if (!node_) {
            FailErrno(EBADF);
            return -1;
        }
        std::lock_guard lock(node_->mutex);
        return static_cast<int64_t>(node_->data.size());
    }

    bool SetSize(int64_t size) override {
        // The zeros pass the range checks, leaving just the tests for an open handle and write
        // access; size is checked separately below.
        if (!Usable(0, 0, Writes(access_))) return false;
        if (size < 0) return FailErrno(EINVAL);
        if (size > kMaxFileSize) return FailErrno(EFBIG);
        std::lock_guard lock(node_->mutex);
        node_->data.resize(static_cast<size_t>(size));
        return true;
    }

    bool Sync() override { return node_ ? true : FailErrno(EBADF); }

    bool Close() override {
        if (!node_) return FailErrno(EBADF);
        // The node must be let go last: its address is the key of both records, and once it is
        // freed a new node could get the same address and meet them.
        locks_->ForgetOwner(Key(), this);
        shares_->Release(Key(), access_, share_);
        node_.reset();
        return true;
    }

    bool TryLockRange(int64_t offset, int64_t count) override {
        if (!node_) return FailErrno(EBADF);
        if (!RangeLocks::ValidRange(offset, count)) return FailErrno(EINVAL);
        // The callback stands where the POSIX file makes its system call; with no system behind
        // this file it just reports success.
        if (locks_->Lock(Key(), this, offset, count, [] { return true; }) != RangeLocks::Result::Done)
            return FailErrno(EAGAIN);
        return true;
    }

    bool UnlockRange(int64_t offset, int64_t count) override {
        if (!node_) return FailErrno(EBADF);
        if (!RangeLocks::ValidRange(offset, count)) return FailErrno(EINVAL);
        if (locks_->Unlock(Key(), this, offset, count, [] { return true; }) != RangeLocks::Result::Done)
            return FailErrno(EINVAL);
        return true;
    }

    // Overlaps is told no owner, so a range this handle locked itself is reported as locked too.
    bool ProbeRange(int64_t offset, int64_t count, bool* locked) override {
        if (!node_) return FailErrno(EBADF);
        if (!RangeLocks::ValidRange(offset, count)) return FailErrno(EINVAL);
        *locked = locks_->Overlaps(Key(), offset, count);
        return true;
    }

    // Must match the key built in Open and CreateTemporary, or Close would release the wrong
    // entry. Needs an open handle, since it is made from node_.
    ShareRegistry::Key Key() const { return {reinterpret_cast<uintptr_t>(node_.get()), 0}; }

private:
    // The common gate for reads, writes and resizing: a handle lacking the needed access fails
    // with EBADF, like a closed one.
    bool Usable(int64_t offset, int64_t count, bool permitted) {
        if (!node_ || !permitted) return FailErrno(EBADF);
        if (offset < 0 || count < 0) return FailErrno(EINVAL);
        return true;
    }

    std::shared_ptr<Node> node_;
    ShareRegistry* shares_;
    RangeLocks* locks_;
    Access access_;
    Share share_;
};

void SetError(OsError* error, OsError value) {
    if (error) *error = std::move(value);
}

// The folder whose entry a name is: its parent path, "." for a bare name.
std::string FolderOf(const std::string& name) {
    std::string folder = std::filesystem::path(name).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

// Drops from entries the names of folder.
void EraseFolder(std::map<std::string, std::shared_ptr<MemoryFileSystem::Node>>& entries, const std::string& folder) {
    // Compares the direct parent, so erasing "a" drops "a/x" but keeps "a/b/y".
    std::erase_if(entries, [&](const auto& entry) { return FolderOf(entry.first) == folder; });
}

}  // namespace

std::unique_ptr<File> MemoryFileSystem::Open(const std::string& path, Access access, Share share,
                                             Disposition disposition, OsError* error) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    std::shared_ptr<Node> node;
    if (it != files_.end()) {
        node = it->second;
    } else if (disposition == Disposition::CreateAlways && !path.empty()) {
        // Not listed until the share check has passed.
        node = std::make_shared<Node>();
    } else {
        SetError(error, OsError::FromErrno(ENOENT));
        return nullptr;
    }
    // Applies to CreateAlways too, so a read-only file cannot be emptied by creating over it.
    if (node->readOnly && Writes(access)) {
        SetError(error, OsError::FromErrno(EACCES));
        return nullptr;
    }
    ShareRegistry::Key key{reinterpret_cast<uintptr_t>(node.get()), 0};
    // Comes before the clearing below, so a refused create leaves the content to the handles using
    // it.
    if (!shares_.Acquire(key, access, share)) {
        SetError(error, SharingViolation());
        return nullptr;
    }
    files_[path] = node;
    if (disposition == Disposition::CreateAlways) {
        std::lock_guard nodeLock(node->mutex);
        // An existing file keeps its node and loses its bytes, so handles already open on it see
        // it empty.
        node->data.clear();
    }
    return std::make_unique<MemoryFile>(node, &shares_, &locks_, access, share);
}

std::unique_ptr<File> MemoryFileSystem::CreateTemporary(std::string* name, OsError* error) {
    std::lock_guard lock(mutex_);
    auto node = std::make_shared<Node>();
    // The result is not checked: a node made just now has no other handle to conflict with.
    shares_.Acquire({reinterpret_cast<uintptr_t>(node.get()), 0}, Access::ReadWrite, Share::None);
    if (name) *name = "VRD" + std::to_string(++temporaryCount_);
    return std::make_unique<MemoryFile>(node, &shares_, &locks_, Access::ReadWrite, Share::None);
}

std::string MemoryFileSystem::CreateTemporaryName(OsError*) {
    std::lock_guard lock(mutex_);
    std::string name = "VRD" + std::to_string(++temporaryCount_);
    files_[name] = std::make_shared<Node>();
    return name;
}

bool MemoryFileSystem::Delete(const std::string& path, OsError* error) {
    std::lock_guard lock(mutex_);
    // Removes the name alone; open handles and durable_ may still hold the node.
    if (files_.erase(path) == 0) {
        SetError(error, OsError::FromErrno(ENOENT));
        return false;
    }
    return true;
}

bool MemoryFileSystem::Rename(const std::string& from, const std::string& to, OsError* error) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(from);
    if (it == files_.end()) {
        SetError(error, OsError::FromErrno(ENOENT));
        return false;
    }
    // Tested after the lookup, so renaming a missing file to itself still fails with ENOENT.
    if (from == to) return true;
    // Takes its own reference first, because erasing the entry invalidates the iterator and drops
    // the table's.
    std::shared_ptr<Node> node = it->second;
    files_.erase(it);
    files_[to] = std::move(node);
    return true;
}

bool MemoryFileSystem::SyncDirectory(const std::string& folder, OsError*) {
    std::lock_guard lock(mutex_);
    // Trailing slashes go so that the key compares equal to FolderOf's result: "data/" becomes
    // "data", while "/" stays.
    std::string key = folder.empty() ? std::string(".") : folder;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    // Erasing before copying is what makes deletions durable. A rename between folders needs both
    // synced: with only the target synced, a durable old name survives beside the new one.
    EraseFolder(durable_, key);
    for (const auto& [name, node] : files_)
        if (FolderOf(name) == key) durable_[name] = node;
    return true;
}

void MemoryFileSystem::DropUnsyncedEntries() {
    std::lock_guard lock(mutex_);
    // Copied, not moved, so a later loss can restore the same names again.
    files_ = durable_;
}

bool MemoryFileSystem::FreeSpace(const std::string&, int64_t* bytes, OsError* error) {
    std::lock_guard lock(mutex_);
    // Zero is a real answer, a full disk; only negative values mean unknown.
    if (freeSpace_ < 0) {
        SetError(error, OsError::FromErrno(ENOSYS));
        return false;
    }
    *bytes = freeSpace_;
    return true;
}

void MemoryFileSystem::SetFreeSpace(int64_t bytes) {
    std::lock_guard lock(mutex_);
    freeSpace_ = bytes;
}

bool MemoryFileSystem::IsReadOnly(const std::string& path, bool* readOnly, OsError* error) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) {
        SetError(error, OsError::FromErrno(ENOENT));
        return false;
    }
    *readOnly = it->second->readOnly;
    return true;
}

bool MemoryFileSystem::FileExists(const std::string& path) {
    std::lock_guard lock(mutex_);
    return files_.count(path) != 0;
}

bool MemoryFileSystem::Identify(const std::string& path, FileIdentity* identity, OsError* error) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) {
        SetError(error, OsError::FromErrno(ENOENT));
        return false;
    }
    identity->Device = 0;
    // The address follows the node through renames, but may be reused once the node is freed.
    identity->Inode = uint64_t(reinterpret_cast<uintptr_t>(it->second.get()));
    return true;
}

bool MemoryFileSystem::SetReadOnly(const std::string& path, bool readOnly) {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) return false;
    // Affects later opens only; a handle already open for writing keeps writing.
    it->second->readOnly = readOnly;
    return true;
}

bool MemoryFileSystem::Exists(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return files_.count(path) != 0;
}

std::vector<unsigned char> MemoryFileSystem::Content(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    // A missing file and an empty one look alike here; Exists tells them apart.
    if (it == files_.end()) return {};
    // Needed besides mutex_, since handles change the bytes under the node's mutex alone.
    std::lock_guard nodeLock(it->second->mutex);
    return it->second->data;
}

std::vector<std::string> MemoryFileSystem::Names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, node] : files_) names.push_back(name);
    return names;
}

}  // namespace vrd::files
