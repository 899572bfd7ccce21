#pragma once
// The file seam on POSIX: pread and pwrite at explicit offsets, fdatasync,
// descriptors opened close-on-exec, temporary files from mkstemp.

#include "platform/files/file.h"

namespace vrd::files {

class PosixFileSystem : public FileSystem {
public:
    static PosixFileSystem& Instance();

    std::unique_ptr<File> Open(const std::string& path, Access access, Share share, Disposition disposition,
                               OsError* error) override;
    // A nameless file (O_TMPFILE) in $TMPDIR (or /tmp), reported as "VRD"
    // and its inode number; where the file system cannot make one, "VRD"
    // followed by six random characters, unlinked as soon as it exists.
    std::unique_ptr<File> CreateTemporary(std::string* name, OsError* error) override;
    std::string CreateTemporaryName(OsError* error) override;
    bool Delete(const std::string& path, OsError* error) override;
    // Write permission for the process's effective ids (faccessat W_OK).
    bool IsReadOnly(const std::string& path, bool* readOnly, OsError* error) override;
    // Device and inode of the file (symbolic links followed).
    bool Identify(const std::string& path, FileIdentity* identity, OsError* error) override;
    bool FileExists(const std::string& path) override;
    // fsync of the folder.
    bool SyncDirectory(const std::string& folder, OsError* error) override;
    bool Rename(const std::string& from, const std::string& to, OsError* error) override;
    bool FreeSpace(const std::string& folder, int64_t* bytes, OsError* error) override;

    // The folder temporary files go to: $TMPDIR when set, else /tmp.
    static std::string TemporaryFolder();
};

}  // namespace vrd::files
