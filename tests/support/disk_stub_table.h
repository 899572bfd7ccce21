#pragma once
// A disk table without the disk table storage: the record and BLOB managers
// straight on a disk page manager, for the managers' tests and benchmarks.
// It takes its object id from the file's object-id counter, keeps the field
// definitions and the repair-mode flag, and hands its saved state (the
// managers' metadata and counters) to a stub made over the reopened file.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table_link.h"
#include "tests/support/stub_table.h"
#include "tests/support/table_fixture.h"

namespace vrd {
class TVRDDiskPageManager;
}

namespace vrd::test {

class DiskStubTable : public NoStorageTableData, public TVRDDiskTableLink {
public:
    // What a reopened stub needs of the table as it was.
    struct SavedState {
        int32_t ObjectId = -1;
        std::vector<uint8_t> Metadata;  // record manager's part, then the BLOB manager's
        std::vector<uint8_t> Counters;
    };

    // A new table: object id from the file, both page indexes created and
    // committed in session -2.
    DiskStubTable(TVRDDiskPageManager* pageManager, const std::vector<FieldSpec>& fields);
    // The table as saved, on a page manager of the same file.
    DiskStubTable(TVRDDiskPageManager* pageManager, const std::vector<FieldSpec>& fields, const SavedState& state);
    ~DiskStubTable() override;

    SavedState Save() const;

    TVRDDiskRecordManager& Records() const { return *records_; }
    TVRDDiskBlobManager& Blobs() const { return *blobs_; }
    TVRDDiskPageManager& Pages() const { return *diskPages_; }
    TVRDFieldDefs& FieldDefs() const;
    // A zeroed record buffer of the table's size.
    std::vector<uint8_t> NewBuffer() const;

    int32_t GetTableObjectId() const override { return objectId_; }
    bool GetRepairMode() const override { return RepairMode; }
    bool RepairMode = false;

    int64_t RecordIdToNo(const TVRDRecordId& recordId) override { return records_->RecordIdToNo(recordId); }
    void RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) override { records_->RecordNoToId(recordId, recordNo); }

    int64_t GetStoredRecordCount(TVRDCursor*) override { return records_->GetRecordCount(); }

private:
    void Build(const std::vector<FieldSpec>& fields);

    TVRDDiskPageManager* diskPages_;
    int32_t objectId_ = -1;
    TVRDDiskRecordManager* records_ = nullptr;  // owned by the base
    std::unique_ptr<TVRDDiskBlobManager> blobs_;
};

}  // namespace vrd::test
