#pragma once
// A database file in memory (or on disk) with stub disk tables over its page
// manager, for the record and BLOB manager tests.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/meta/meta_defs.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/free_space_manager.h"
#include "tests/engine/storage/file/storage_fixture.h"
#include "tests/support/disk_stub_table.h"

namespace vrd::test {

// One text field: a stored record of storedSize bytes (null bitmap + text),
// at least 10 so that the field holds an 8-byte key.
inline std::vector<FieldSpec> FieldsOfStoredSize(int32_t storedSize) {
    return {{"TEXT", DataType::String, storedSize - 2}};
}

class DiskTables {
public:
    static constexpr int32_t kSession = 1;

    explicit DiskTables(int32_t pageSize = 8112, const TVRDPassword& password = {}, Backing backing = Backing::Memory)
        : password_(password), files_(backing) {
        pages_ = files_.Create(kFileName, 8, pageSize, password);
    }
    ~DiskTables() { Drop(); }
    DiskTables(const DiskTables&) = delete;
    DiskTables& operator=(const DiskTables&) = delete;

    TVRDDiskPageManager& Pages() { return *pages_; }
    StorageFiles& Files() { return files_; }

    DiskStubTable& Add(const std::vector<FieldSpec>& fields) {
        tables_.push_back(std::make_unique<DiskStubTable>(pages_.get(), fields));
        return *tables_.back();
    }

    void Commit(int32_t sessionId = kSession) { pages_->ApplyChanges(sessionId); }
    bool IsPageUsed(int32_t pageNo) { return pages_->FreeSpaceManager()->IsPageUsed(pageNo); }

    // Saves each table's state, closes the file and opens it again with a
    // stub per saved table, as a new process would.
    void Reopen(const std::vector<std::vector<FieldSpec>>& fields) {
        std::vector<DiskStubTable::SavedState> states;
        for (auto& t : tables_) {
            t->Blobs().Close();
            states.push_back(t->Save());
        }
        tables_.clear();
        pages_->CloseDatabaseFile();
        pages_.reset();
        pages_ = files_.Open(kFileName, true, password_);
        for (size_t i = 0; i < states.size(); ++i)
            tables_.push_back(std::make_unique<DiskStubTable>(pages_.get(), fields[i], states[i]));
    }

    DiskStubTable& Table(size_t i) { return *tables_.at(i); }

private:
    static constexpr const char* kFileName = "t.vrd";

    // Whatever a failed test left uncommitted is dropped, so that freeing
    // the page manager reports nothing.
    void Drop() {
        tables_.clear();
        if (!pages_) return;
        for (int32_t session : {-2, kSession, kSession + 1}) {
            try {
                pages_->CancelChanges(session);
            } catch (...) {
            }
        }
        pages_.reset();
    }

    TVRDPassword password_;
    StorageFiles files_;
    std::unique_ptr<TVRDDiskPageManager> pages_;
    std::vector<std::unique_ptr<DiskStubTable>> tables_;
};

// The 8-byte key at the start of a record's text field.
inline void PutKey(std::vector<uint8_t>& buffer, DiskStubTable& table, int64_t key) {
    std::memcpy(buffer.data() + table.FieldDefs().GetFieldDef(0)->MemoryOffset, &key, 8);
}
inline int64_t GetKey(const std::vector<uint8_t>& buffer, DiskStubTable& table) {
    int64_t key;
    std::memcpy(&key, buffer.data() + table.FieldDefs().GetFieldDef(0)->MemoryOffset, 8);
    return key;
}

// A request for the first record of a table and then the next ones, into
// buffer.
inline TVRDNavigationRequest WalkFromTheFirst(std::vector<uint8_t>& buffer) {
    TVRDNavigationRequest request;
    request.Kind = kNavNext;
    request.BeforeFirst = true;
    request.Buffer = buffer.data();
    return request;
}

}  // namespace vrd::test
