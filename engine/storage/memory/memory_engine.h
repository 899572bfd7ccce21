#pragma once
// The in-memory engine: the tables of the database "MEMORY", kept in the
// engine's heap for the life of the process and seen by every session of it.
//
//   TVRDMemoryDatabaseData  the one database storage "MEMORY": every session
//                           gets id 0, object ids come from a counter
//   TVRDMemoryTableData     one table: records in a TVRDMemoryRecordManager
//                           (record-buffer form, one slot each), index pages
//                           in its own TVRDMemoryPageManager (borrowed, so
//                           index changes are in place at once), BLOB values
//                           as blocks in a TVRDMemoryBlobRegistry
//
// Nothing here is written to disk or undone by a rollback: records and BLOB
// blocks change at once. Inside a transaction the page lists are only
// applied by the next operation outside one.
//
// A BLOB field of a record holds a 32-bit handle into the table's registry.
// Blocks live as the registry's header note says: a stored block goes only
// when the last stored record that holds it is updated or deleted (after the
// record manager accepted the change), a block made for an edit goes when
// the edit gives it up, posts or closes, and emptying or dropping the table
// frees them all. Freeing a buffer's BLOB through a copy of a stored record
// only marks the copy's field null.
//
// Record ids are (slot, 0); record numbers in storage order are slot
// numbers, with gaps where records were deleted, so a filtered-record bitmap
// is built by reading the records, never by marking every position.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/table/database_data.h"
#include "engine/core/table/table_data.h"
#include "engine/storage/memory/memory_blob_registry.h"
#include "engine/storage/memory/memory_page_manager.h"
#include "engine/storage/memory/memory_record_manager.h"

namespace vrd {

class TVRDMemoryTableData : public TVRDTableData {
public:
    static constexpr int32_t kRecordGrowthStep = 1000;

    TVRDMemoryTableData(TVRDDatabaseData* databaseData, std::string_view tableName, int32_t recordGrowthStep);
    // Empties the table, deletes its indexes, applies the page changes and
    // frees the page store: what dropping the table leaves behind.
    ~TVRDMemoryTableData() override;

    void CreateRecordManager() override;
    void SetFieldDefs(TVRDFieldDefs& fieldDefs) override;
    void SetIndexDefs(TVRDIndexDefs& indexDefs) override;
    // Kinds other than 0, 2, 3, 4 raise "Not implemented yet" (30040).
    void SetConstraintDefs(TVRDConstraintDefs& constraintDefs) override;
    // No fields: "Error creating table - no fields were specified" (10025),
    // except at design time.
    void CreateTable(TVRDCursor* cursor, TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                     TVRDConstraintDefs& constraintDefs) override;
    // The base check (20017); the caller then frees the table storage.
    void DeleteTable(TVRDCursor* cursor, bool force) override;
    void EmptyTable(TVRDCursor* cursor) override;
    void OpenTable(TVRDCursor* cursor) override;
    // A closing cursor's unposted BLOB blocks can no longer be stored.
    void CloseTable(TVRDCursor* cursor) override;
    void AddIndex(TVRDIndexDef& indexDef, TVRDCursor* cursor) override;
    void DeleteIndex(int32_t indexId, TVRDCursor* cursor) override;
    // The record count (record numbers are slot numbers and may exceed it;
    // a bitmap grows to the highest one it includes).
    int64_t GetMaxRecordNo(int32_t sessionId) override;
    int64_t RecordIdToNo(const TVRDRecordId& recordId) override { return recordId.Number; }
    void RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) override;

    void UpdateBlob(TVRDCursor* cursor, int32_t fieldNo, TVRDStream* blobStream) override;
    void FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo) override;
    std::unique_ptr<TVRDStream> OpenBlobStream(TVRDCursor* cursor, bool inserting, uint8_t openMode,
                                               int32_t fieldNo) override;
    void ReadBlobData(int32_t fieldNo, void*& data, TVRDBlobDataRecord& blobDataRecord,
                      const uint8_t* recordBuffer) override;
    void WriteBlobData(int32_t fieldNo, const void* data, const TVRDBlobDataRecord& blobDataRecord,
                       uint8_t* recordBuffer) override;
    void FreeBlobData(void*& data) override;

    bool InsertRecord(TVRDCursor* cursor) override;
    bool RefusesDuplicateKeysOnInsert() const override { return true; }
    bool DeleteRecord(TVRDCursor* cursor) override;
    bool UpdateRecord(TVRDCursor* cursor) override;
    void SetRecNoInStorageOrder(TVRDCursor* cursor, int64_t recNo) override;
    int64_t GetRecNoInStorageOrder(TVRDCursor* cursor) override;
    int64_t GetStoredRecordCount(TVRDCursor* cursor) override;
    int64_t GetLastAutoincValue(TVRDCursor* cursor, int32_t fieldNo) override;

    TVRDMemoryRecordManager* Records() const { return static_cast<TVRDMemoryRecordManager*>(GetRecordManager()); }
    TVRDMemoryPageManager* Pages() const { return pageManager_.get(); }
    const TVRDMemoryBlobRegistry& Blobs() const { return blobs_; }

    // The BLOB handle of a field of a record buffer (0 when none).
    uint32_t GetBlobHandle(const uint8_t* recordBuffer, int32_t fieldNo) const;

private:
    struct BlobField {
        int32_t fieldNo;
        int32_t offset;
    };
    const TVRDFieldDef* BlobFieldDef(int32_t fieldNo) const;
    void SetBlobHandle(uint8_t* recordBuffer, int32_t fieldNo, uint32_t handle) const;
    // The handles of the record's non-null BLOB fields.
    std::vector<uint32_t> BlobHandlesOf(const uint8_t* record) const;
    // Every non-null BLOB field of the record refers to a live block.
    bool BlobsAreLive(const uint8_t* record) const;
    uint8_t* RequireBlock(const uint8_t* recordBuffer, int32_t fieldNo, int32_t code) const;
    // The cursor's edit is over: its blocks not in its buffer can go.
    void EndEdit(TVRDCursor* cursor);
    void UpkeepBitmap(TVRDCursor* cursor);
    void EmptyRecords();

    std::unique_ptr<TVRDMemoryPageManager> pageManager_;
    TVRDMemoryBlobRegistry blobs_;
    std::vector<BlobField> blobFields_;
    int32_t recordGrowthStep_;
};

class TVRDMemoryDatabaseData : public TVRDDatabaseData {
public:
    static constexpr const char* kDatabaseName = "MEMORY";

    TVRDMemoryDatabaseData();

    // Every session gets id 0: all of them share one set of page lists.
    void AddSession(TVRDBaseSession* session) override;
    TVRDTableData* CreateTableData(TVRDCursor* cursor) override;
    // Under the database lock: 1 for the first id, then one more each time.
    int32_t NextObjectId() override;

private:
    int32_t lastObjectId_ = 0;
};

}  // namespace vrd
