#pragma once
// Stand-ins for a table storage: a record manager that keeps records in a
// map by record id, and a table data over it. Record numbers are the record
// id's 32-bit number shifted left by 16 bits plus its 16-bit number; key
// path positions are the path's number with a fixed radix.

#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/pages/key_path.h"
#include "engine/core/pages/record_manager.h"
#include "engine/core/base/streams.h"
#include "engine/core/table/table_data.h"

namespace vrd::test {

struct RecordIdLess {
    bool operator()(const TVRDRecordId& a, const TVRDRecordId& b) const { return CompareRecordIdValues(a, b) < 0; }
};

class StubRecordManager : public TVRDBaseRecordManager {
public:
    explicit StubRecordManager(int32_t recordSize);

    void EmptyTable(int32_t sessionId) override;
    bool InsertRecord(int32_t sessionId, const uint8_t* recordBuffer, TVRDRecordId& recordId) override;
    bool UpdateRecord(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId) override;
    bool DeleteRecord(int32_t sessionId, const TVRDRecordId& recordId) override;
    void GetRecord(int32_t sessionId, TVRDNavigationRequest& request) override;
    int32_t CompareRecordIds(const TVRDRecordId& a, const TVRDRecordId& b) override;
    int64_t GetApproximateRecNo(int32_t sessionId, const TVRDRecordId& recordId) override;

    // Stores a record under a given id (replacing one of that id).
    void Put(const TVRDRecordId& recordId, const uint8_t* recordBuffer);
    int64_t GetRecordReads = 0;

private:
    void Deliver(TVRDNavigationRequest& request, std::map<TVRDRecordId, std::vector<uint8_t>, RecordIdLess>::iterator it);

    std::map<TVRDRecordId, std::vector<uint8_t>, RecordIdLess> records_;
    int32_t nextNumber_ = 1;
};

// A table storage of no database whose cursor-level operations do nothing:
// the base of stubs that serve the managers and the framework's own bodies.
class NoStorageTableData : public TVRDTableData {
public:
    NoStorageTableData() : TVRDTableData(nullptr) {}

    void CreateRecordManager() override {}
    void CreateTable(TVRDCursor*, TVRDFieldDefs&, TVRDIndexDefs&, TVRDConstraintDefs&) override {}
    int64_t GetMaxRecordNo(int32_t) override { return 0; }
    void UpdateBlob(TVRDCursor*, int32_t, TVRDStream*) override {}
    std::unique_ptr<TVRDStream> OpenBlobStream(TVRDCursor*, bool, uint8_t, int32_t) override { return nullptr; }
    void ReadBlobData(int32_t, void*&, TVRDBlobDataRecord&, const uint8_t*) override {}
    void WriteBlobData(int32_t, const void*, const TVRDBlobDataRecord&, uint8_t*) override {}
    void FreeBlobData(void*&) override {}
    bool InsertRecord(TVRDCursor*) override { return false; }
    bool DeleteRecord(TVRDCursor*) override { return false; }
    bool UpdateRecord(TVRDCursor*) override { return false; }
    void SetRecNoInStorageOrder(TVRDCursor*, int64_t) override {}
    int64_t GetRecNoInStorageOrder(TVRDCursor*) override { return -1; }
};

class StubTableData : public NoStorageTableData {
public:
    StubTableData(TVRDBaseRecordManager* recordManager, TVRDBaseFieldManager* fieldManager, int32_t recordBufferSize,
                  int32_t pathRadix = 100)
        : recordManager_(recordManager),
          fieldManager_(fieldManager),
          recordBufferSize_(recordBufferSize),
          pathRadix_(pathRadix) {}

    TVRDBaseRecordManager* GetRecordManager() const override { return recordManager_; }
    TVRDBaseFieldManager* GetFieldManager() const override { return fieldManager_; }
    int32_t GetRecordBufferSize() const override { return recordBufferSize_; }
    int64_t RecordIdToNo(const TVRDRecordId& recordId) override;
    void RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) override;
    int64_t GetPathPosition(int32_t indexId, const TVRDKeyPath& path) override;
    void SetPathPosition(int32_t indexId, TVRDKeyPath& path, int64_t position) override;

    int64_t GetStoredRecordCount(TVRDCursor*) override { return recordManager_->GetRecordCount(); }

private:
    TVRDBaseRecordManager* recordManager_;
    TVRDBaseFieldManager* fieldManager_;
    int32_t recordBufferSize_;
    int32_t pathRadix_;
};

}  // namespace vrd::test
