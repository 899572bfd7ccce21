#pragma once
// The file seam in memory, for fast tests: files are byte vectors under
// their names, handles behave as POSIX handles do (a deleted file lives on
// while a handle holds it), and share modes and byte-range locks are
// enforced between its handles as on disk between handles of one process.
//
// Names are kept twice, as a disk keeps directory entries: as they are now,
// and as a power loss would leave them. A create, delete or rename changes
// only the first; syncing the folder (SyncDirectory) makes its entries
// durable, and DropUnsyncedEntries, the power loss, puts every name back to
// its durable state. A file's bytes are not the concern here: they belong
// to its node under whatever name (the fault layer drops unsynced writes).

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
    // Makes the present entries of the folder (the names whose parent path
    // it is, "." for a bare name) the ones a power loss keeps.
    bool SyncDirectory(const std::string& folder, OsError* error) override;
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
    // For a simulated power loss: every name back to what the last sync of
    // its folder made durable (a file created since is gone, one deleted or
    // replaced since is back with its node). Open handles keep their nodes.
    void DropUnsyncedEntries();

    struct Node {
        std::mutex mutex;
        std::vector<unsigned char> data;
        bool readOnly = false;
    };

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Node>> files_;
    std::map<std::string, std::shared_ptr<Node>> durable_;  // as of each folder's last sync
    ShareRegistry shares_;
    RangeLocks locks_;
    unsigned temporaryCount_ = 0;
    int64_t freeSpace_ = -1;
};

}  // namespace vrd::files
