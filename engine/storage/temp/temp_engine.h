#pragma once
// The temporary engine: the tables of the database "TEMP", which hold the
// intermediate results of the SQL layer for as long as the process uses
// them. Nothing is shared with other processes and no lock is taken beyond
// the database storage's own.
//
//   TVRDTemporaryDatabaseData  the one database storage "TEMP": every
//                              session gets id 0, object ids count up from 1
//   TVRDTemporaryTableData     one table: records appended in a
//                              TVRDTemporaryRecordManager, index pages in
//                              its own TVRDTemporaryPageManager, BLOB values
//                              appended to one BLOB stream
//
// A temporary table only grows: records are appended and never updated or
// deleted one by one (UpdateRecord and DeleteRecord answer False); it is
// emptied or dropped as a whole. Records and index pages stay in memory up
// to a tenth of the available memory and go to temporary files beyond it;
// the BLOB stream stays in memory up to 1,048,576 bytes. A table the
// creating cursor asked to keep in memory (its in-memory request) never
// touches a file. Temporary files never have a name in any folder, so
// nothing is left behind however the process ends.
//
// BLOB values. The BLOB stream holds, for every value stored, a 20-byte
// record and the value's bytes in compressed stream form:
//
//   offset  size         field
//   0       4            block count, int32
//   4       8            uncompressed size, int64
//   12      8            data length (the bytes that follow), int64
//   20      data length  the compressed stream's bytes
//
// A BLOB field of a record buffer holds the int64 position of its record in
// the stream (the first 8 of its 10 bytes); its null bit is set for an
// empty value. A changed value is appended again: the old bytes stay until
// the table is emptied or freed. An emptied table with BLOB fields gets a
// new, empty stream at once.
//
// Closing. Freeing a table or the database never raises: the destructors
// give everything back quietly. The checks that freeing makes (uncommitted
// pages, 20097; a table still open, 20017) run in the explicit close step,
// Close, which the owner calls first and which may raise.

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/core/base/streams.h"
#include "engine/core/table/database_data.h"
#include "engine/core/table/table_data.h"
#include "engine/storage/temp/temp_page_manager.h"
#include "engine/storage/temp/temp_record_manager.h"

namespace vrd {

class TVRDFieldDef;

class TVRDTemporaryTableData : public TVRDTableData {
public:
    static constexpr int32_t kWriteBufferCapacity = 10;
    static constexpr int32_t kGrowthStep = 1000;
    // The initial capacity of a memory-only table's BLOB stream.
    static constexpr int64_t kBlobStreamCapacity = 1048576;
    // Bytes of the record before each stored BLOB value.
    static constexpr int64_t kBlobRecordSize = 20;

    TVRDTemporaryTableData(TVRDDatabaseData* databaseData, std::string_view tableName,
                           int32_t writeBufferCapacity, int32_t growthStep);
    // Everything Close does, without raising.
    ~TVRDTemporaryTableData() override;
    // Records are only appended (emptying restarts the numbers at 0).
    bool RecordNumbersHaveNoGaps() const override { return true; }
    Storage StorageKind() const override { return Storage::Temporary; }

    // The close step: empties the table, deletes its indexes, applies the
    // page changes and frees the page store, raising what fails (20097 for
    // pages a session never committed). The table is unusable afterwards.
    void Close();

    void CreateRecordManager() override;
    void SetFieldDefs(TVRDFieldDefs& fieldDefs) override;
    void SetIndexDefs(TVRDIndexDefs& indexDefs) override;
    void SetConstraintDefs(TVRDConstraintDefs& constraintDefs) override;
    // No fields: "Error creating table - no fields were specified" (10132).
    // Takes the cursor's table name and in-memory request.
    void CreateTable(TVRDCursor* cursor, TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                     TVRDConstraintDefs& constraintDefs) override;
    // The base check (20017); the caller then frees the table storage.
    void DeleteTable(TVRDCursor* cursor, bool force) override;
    void EmptyTable(TVRDCursor* cursor) override;
    void OpenTable(TVRDCursor* cursor) override;
    void CloseTable(TVRDCursor* cursor) override;
    // Locked; the pages are applied outside a transaction.
    void AddIndex(TVRDIndexDef& indexDef, TVRDCursor* cursor) override;
    void DeleteIndex(int32_t indexId, TVRDCursor* cursor) override;
    int64_t GetMaxRecordNo(int32_t sessionId) override;
    int64_t RecordIdToNo(const TVRDRecordId& recordId) override;
    void RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) override;

    // Without a BLOB stream: "Nil pointer occured" (10144). Stream errors:
    // 10422 (position), 10145 (write).
    void UpdateBlob(TVRDCursor* cursor, int32_t fieldNo, TVRDStream* blobStream) override;
    // Without a BLOB stream: 10140. Stream errors: 10141, 10142.
    std::unique_ptr<TVRDStream> OpenBlobStream(TVRDCursor* cursor, bool inserting, uint8_t openMode,
                                               int32_t fieldNo) override;
    // Stream errors: 10509 (position), 10510 (read).
    void ReadBlobData(int32_t fieldNo, void*& data, TVRDBlobDataRecord& blobDataRecord,
                      const uint8_t* recordBuffer) override;
    // Without a BLOB stream: 10506. Stream errors: 10507, 10508.
    void WriteBlobData(int32_t fieldNo, const void* data, const TVRDBlobDataRecord& blobDataRecord,
                       uint8_t* recordBuffer) override;
    void FreeBlobData(void*& data) override;

    // Without a record manager: 10134; without a current buffer: 10135.
    // False, with the record count unchanged, when the record cannot be
    // stored.
    bool InsertRecord(TVRDCursor* cursor) override;
    // A cursor in storage order that nothing narrows (a statement's result
    // read back) steps straight over the stored records; any other takes
    // the general navigation.
    uint8_t GetRecord(TVRDCursor* cursor, uint8_t kind) override;
    // Whether AppendPrivately may store the cursor's records: a table one
    // cursor fills while nothing else reads it (a statement's own result
    // table), with no index, no AUTOINC or BLOB field, and a cursor that
    // neither filters nor holds a built bitmap. Asked once before the rows.
    bool TakesPrivateAppends(const TVRDCursor* cursor);
    // InsertRecord for such a table without what cannot apply to it: the
    // database's lock (no other cursor reaches the table), the bitmap's bit
    // (none is built, and the insert outdates it), the keys (there are none)
    // and the page changes (nothing but index pages has any; the caller ends
    // with FinishPrivateAppends). False, with nothing stored, when the
    // record cannot be stored.
    bool AppendPrivately(TVRDCursor* cursor);
    void FinishPrivateAppends(TVRDCursor* cursor);
    bool DeleteRecord(TVRDCursor* cursor) override;
    bool UpdateRecord(TVRDCursor* cursor) override;
    // Without a record manager: 10136, 10137, 10133.
    void SetRecNoInStorageOrder(TVRDCursor* cursor, int64_t recNo) override;
    int64_t GetRecNoInStorageOrder(TVRDCursor* cursor) override;
    int64_t GetStoredRecordCount(TVRDCursor* cursor) override;

    // For a table with BLOB fields: a new, empty BLOB stream in place of the
    // old one. FreeBlobStream drops it.
    void CreateBlobStream();
    void FreeBlobStream();

    TVRDTemporaryRecordManager* Records() const {
        return static_cast<TVRDTemporaryRecordManager*>(GetRecordManager());
    }
    TVRDTemporaryPageManager* Pages() const { return pageManager_.get(); }
    TVRDStream* BlobStream() const { return blobStream_.get(); }

private:
    const TVRDFieldDef& RequireBlobField(int32_t fieldNo) const;
    const TVRDFieldDef* BlobField(int32_t fieldNo) const;
    // Appends a BLOB record and count bytes of data (or of source when data
    // is nullptr) to the BLOB stream; returns the record's position.
    int64_t AppendBlob(const TVRDBlobDataRecord& record, const void* data, TVRDStream* source,
                       int32_t positionCode, int32_t writeCode);
    // Reads the BLOB record at position, checked against the stream's size.
    TVRDBlobDataRecord ReadBlobRecord(int64_t position, int32_t positionCode, int32_t readCode);
    void ReplacePageManager(bool memoryOnly);
    void EmptyAll(bool remakeBlobStream);
    void FreeQuietly() noexcept;

    std::unique_ptr<TVRDTemporaryPageManager> pageManager_;
    std::unique_ptr<TVRDStream> blobStream_;
    int32_t writeBufferCapacity_;
    int32_t growthStep_;
};

class TVRDTemporaryDatabaseData : public TVRDDatabaseData {
public:
    static constexpr const char* kDatabaseName = "TEMP";

    TVRDTemporaryDatabaseData();
    // Frees the tables left, without raising.
    ~TVRDTemporaryDatabaseData() override;

    // The close step: deletes every table (20017 while a cursor has one
    // open, and that table and those after it stay) and closes it.
    void Close();

    TVRDTableData* CreateTableData(TVRDCursor* cursor) override;
    // Under the database lock: 1 for the first id, then one more each time.
    int32_t NextObjectId() override;

private:
    int32_t objectIdCounter_ = 0;
};

}  // namespace vrd
