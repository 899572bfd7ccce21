#pragma once
// Small helpers of the disk engine's tests: a database made as the storage
// makes one, reopened as another process would see it, and raw access to
// page bytes for checks and planted damage.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/file/disk_page_manager.h"
#include "tests/engine/storage/file/storage_fixture.h"

namespace vrd::test {

// A database file with its system files, and one page manager on it.
class DiskDatabase {
public:
    explicit DiskDatabase(Backing backing, int32_t maxConnections = 500, int32_t pageSize = 8112,
                          const TVRDPassword& password = {})
        : files_(backing), password_(password) {
        pm_ = files_.CreateDatabase("db", maxConnections, pageSize, 8, password);
    }
    ~DiskDatabase() { Drop(); }
    DiskDatabase(const DiskDatabase&) = delete;
    DiskDatabase& operator=(const DiskDatabase&) = delete;

    TVRDDiskPageManager& Pm() { return *pm_; }
    StorageFiles& Files() { return files_; }
    std::string Path() const { return files_.Path("db"); }

    // A fresh page manager on the file: nothing cached, as another process
    // sees it.
    void Reopen() {
        Drop();
        pm_ = files_.Open("db", false, password_);
    }

    // Raw bytes of a page, as stored (enciphered data stays enciphered).
    std::vector<uint8_t> RawPage(int32_t pageNo) {
        std::vector<uint8_t> bytes(size_t(pm_->GetPageSize()));
        pm_->ReadFromPage(bytes.data(), pageNo, int32_t(bytes.size()), 0);
        return bytes;
    }
    template <typename T>
    T RawGet(int32_t pageNo, int32_t offset) {
        T v{};
        pm_->ReadFromPage(&v, pageNo, sizeof v, offset);
        return v;
    }
    template <typename T>
    void RawPut(int32_t pageNo, int32_t offset, T v) {
        pm_->WriteToPage(&v, pageNo, sizeof v, offset);
    }

private:
    // Uncommitted pages of a failed step are dropped before the manager
    // goes.
    void Drop() {
        if (!pm_) return;
        try {
            pm_->CancelChanges(-2);
            for (int32_t s = 0; s < 4; ++s) pm_->CancelChanges(s);
        } catch (...) {
        }
        pm_.reset();
    }

    StorageFiles files_;
    TVRDPassword password_;
    std::unique_ptr<TVRDDiskPageManager> pm_;
};

}  // namespace vrd::test
