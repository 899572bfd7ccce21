#pragma once
// Shared set-up of the disk engine's file-level tests: a database file on a
// chosen file system (in memory, on disk, or in memory behind the
// fault-injecting one), with the lock poll shortened; and a new database
// with its system files, made as the disk storage makes one.

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/disk/disk_database.h"
#include "engine/storage/file/disk_page_manager.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/memory_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {

enum class Backing { Memory, Posix, Fault };

inline std::string BackingName(Backing b) {
    return b == Backing::Memory ? "Memory" : b == Backing::Posix ? "Posix" : "Fault";
}

class StorageFiles {
public:
    explicit StorageFiles(Backing backing) : backing_(backing), scope_(Fs()) {}

    files::FileSystem& Fs() {
        switch (backing_) {
            case Backing::Memory:
                return memory_;
            case Backing::Posix:
                return files::PosixFileSystem::Instance();
            case Backing::Fault:
                return fault_;
        }
        return memory_;
    }
    files::FaultFileSystem& Fault() { return fault_; }
    std::string Path(const std::string& name) const { return dir_.File(name); }

    // A page manager with a new database file, the lock poll shortened.
    std::unique_ptr<TVRDDiskPageManager> Create(const std::string& name, uint16_t pagesPerExtent, int32_t pageSize,
                                                const TVRDPassword& password = {}) {
        auto pm = std::make_unique<TVRDDiskPageManager>();
        pm->SetLockRetry(3, 1);
        pm->DatabaseFile().SetReconnectDelay(0);
        pm->CreateDatabaseFile(Path(name), password, pagesPerExtent, pageSize);
        return pm;
    }

    // A new database: the file, then the system directory at page 2, the
    // sessions file and the table list, entered in the directory and
    // committed by the internal session -2.
    std::unique_ptr<TVRDDiskPageManager> CreateDatabase(const std::string& name, int32_t maxConnections = 500,
                                                        int32_t pageSize = 8112, uint16_t pagesPerExtent = 8,
                                                        const TVRDPassword& password = {}) {
        auto pm = Create(name, pagesPerExtent, pageSize, password);
        CreateSystemFiles(*pm, maxConnections);
        return pm;
    }

    // A page manager on an existing database file, shared unless exclusive.
    std::unique_ptr<TVRDDiskPageManager> Open(const std::string& name, bool exclusive = false,
                                              const TVRDPassword& password = {}) {
        auto pm = std::make_unique<TVRDDiskPageManager>();
        pm->SetLockRetry(3, 1);
        pm->DatabaseFile().SetReconnectDelay(0);
        bool multiUser = true, needsRepair = false, readOnly = false;
        pm->OpenDatabaseFile(Path(name), password, multiUser, exclusive, needsRepair, readOnly);
        return pm;
    }

    // The whole content of a file, read through the current file system.
    std::vector<unsigned char> Content(const std::string& name) {
        auto f = Fs().Open(Path(name), files::Access::Read, files::Share::ReadWrite, files::Disposition::OpenExisting,
                           nullptr);
        std::vector<unsigned char> bytes(f ? size_t(f->GetSize()) : 0);
        if (f && !bytes.empty()) f->ReadAt(0, bytes.data(), int64_t(bytes.size()));
        return bytes;
    }

    void Write(const std::string& name, const std::vector<unsigned char>& bytes) {
        auto f = Fs().Open(Path(name), files::Access::ReadWrite, files::Share::ReadWrite,
                           files::Disposition::CreateAlways, nullptr);
        f->WriteAt(0, bytes.data(), int64_t(bytes.size()));
    }

private:
    Backing backing_;
    TempDir dir_;
    files::MemoryFileSystem memory_;
    files::FaultFileSystem fault_{memory_};
    files::ScopedFileSystem scope_;
};

}  // namespace vrd::test
