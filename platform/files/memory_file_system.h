#pragma once
// The file seam in memory, for fast tests: files are byte vectors under
// their names, handles behave as POSIX handles do (a deleted file lives on
// while a handle holds it), and share modes and byte-range locks are
// enforced between its handles as on disk between handles of one process.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/range_locks.h"
#include "platform/files/share_registry.h"

namespace vrd::files {

class MemoryFileSystem : public FileSystem {
public:
    std::unique_ptr<File> Open(const std::string& path, Access access, Share share, Disposition disposition,
                               OsError* error) override;
    // Named "VRD" and a running number, listed nowhere.
    std::unique_ptr<File> CreateTemporary(std::string* name, OsError* error) override;
    // A listed empty file "VRD" and a running number.
    std::string CreateTemporaryName(OsError* error) override;
    bool Delete(const std::string& path, OsError* error) override;
    // The node's flag: opening a read-only file for writing fails (EACCES).
    bool IsReadOnly(const std::string& path, bool* readOnly, OsError* error) override;
    // The node: every name of a file here is its one exact path.
    bool Identify(const std::string& path, FileIdentity* identity, OsError* error) override;
    bool FileExists(const std::string& path) override;
    // Nothing to make durable in memory.
    bool SyncDirectory(const std::string& folder, OsError* error) override { return true; }
    // Moves the node to the new name, replacing what was there.
    bool Rename(const std::string& from, const std::string& to, OsError* error) override;
    // The figure set by SetFreeSpace; unknown (ENOSYS) until one is set.
    bool FreeSpace(const std::string& folder, int64_t* bytes, OsError* error) override;
    // For tests: the free space every folder reports; below 0 unknown.
    void SetFreeSpace(int64_t bytes);
    // For tests: sets or clears a file's read-only flag; false when missing.
    bool SetReadOnly(const std::string& path, bool readOnly);

    // For tests: whether a name exists, and a copy of a file's content.
    bool Exists(const std::string& path) const;
    std::vector<unsigned char> Content(const std::string& path) const;
    // The names present, in order.
    std::vector<std::string> Names() const;

    struct Node {
        std::mutex mutex;
        std::vector<unsigned char> data;
        bool readOnly = false;
    };

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Node>> files_;
    ShareRegistry shares_;
    RangeLocks locks_;
    unsigned temporaryCount_ = 0;
    int64_t freeSpace_ = -1;
};

}  // namespace vrd::files
