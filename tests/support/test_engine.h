#pragma once
// A small storage engine for the framework's tests and benchmarks: records
// kept in memory, one slot per record in insertion order (a deleted slot
// stays empty, so record numbers have gaps as the in-memory engine's do),
// and a per-session undo log for rollback.
//
//   TestRecordManager   records by slot; record id = (slot, 0)
//   TestTableData       the table storage over it
//   TestDatabaseData    object ids from a counter; commit and rollback go to
//                       every table's undo log
//
// Emptying a table and rolling back raise the change counter, as counters
// that stamp bitmaps must never go back.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/table/database_data.h"
#include "engine/core/pages/record_manager.h"
#include "engine/core/base/streams.h"
#include "engine/core/table/table_data.h"
#include "tests/support/test_page_store.h"

namespace vrd::test {

class TestRecordManager : public TVRDBaseRecordManager {
public:
    explicit TestRecordManager(int32_t recordSize) { recordSize_ = recordSize; }

    void EmptyTable(int32_t sessionId) override;
    bool InsertRecord(int32_t sessionId, const uint8_t* recordBuffer, TVRDRecordId& recordId) override;
    bool UpdateRecord(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId) override;
    bool DeleteRecord(int32_t sessionId, const TVRDRecordId& recordId) override;
    void GetRecord(int32_t sessionId, TVRDNavigationRequest& request) override;
    int32_t CompareRecordIds(const TVRDRecordId& a, const TVRDRecordId& b) override;
    int64_t GetApproximateRecNo(int32_t sessionId, const TVRDRecordId& recordId) override;

    int64_t SlotCount() const { return static_cast<int64_t>(slots_.size()); }
    bool HasSlot(int64_t slot) const;
    // Forgets the session's undo log (its changes stay).
    void Commit(int32_t sessionId);
    // Undoes the session's changes, newest first, and raises the change counter.
    void Rollback(int32_t sessionId);
    int64_t GetRecordReads = 0;

private:
    struct Undo {
        int64_t slot;
        std::optional<std::vector<uint8_t>> before;  // none: the slot was empty
    };
    void Log(int32_t sessionId, int64_t slot);
    int64_t SlotOf(const TVRDRecordId& recordId) const;

    std::vector<std::optional<std::vector<uint8_t>>> slots_;
    std::map<int32_t, std::vector<Undo>> undo_;
};

class TestTableData : public TVRDTableData {
public:
    TestTableData(TVRDDatabaseData* databaseData, std::string_view tableName);

    void CreateRecordManager() override;
    void CreateTable(TVRDCursor* cursor, TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                     TVRDConstraintDefs& constraintDefs) override;
    void EmptyTable(TVRDCursor* cursor) override;
    void ApplyChanges(int32_t sessionId, bool inTransaction) override;
    void CancelChanges(int32_t sessionId, bool inTransaction) override;
    int64_t GetMaxRecordNo(int32_t sessionId) override;
    int64_t RecordIdToNo(const TVRDRecordId& recordId) override { return recordId.Number; }
    void RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) override;
    void UpdateBlob(TVRDCursor*, int32_t, TVRDStream*) override {}
    std::unique_ptr<TVRDStream> OpenBlobStream(TVRDCursor*, bool, uint8_t, int32_t) override { return nullptr; }
    void ReadBlobData(int32_t, void*& data, TVRDBlobDataRecord& record, const uint8_t*) override;
    void WriteBlobData(int32_t, const void*, const TVRDBlobDataRecord&, uint8_t*) override {}
    void FreeBlobData(void*& data) override { data = nullptr; }
    bool InsertRecord(TVRDCursor* cursor) override;
    bool DeleteRecord(TVRDCursor* cursor) override;
    bool UpdateRecord(TVRDCursor* cursor) override;
    void SetRecNoInStorageOrder(TVRDCursor* cursor, int64_t recNo) override;
    int64_t GetRecNoInStorageOrder(TVRDCursor* cursor) override;
    int64_t GetStoredRecordCount(TVRDCursor* cursor) override;
    int64_t GetLastAutoincValue(TVRDCursor* cursor, int32_t fieldNo) override;
    void Rollback(int32_t sessionId) override;

    TestRecordManager* Records() const { return static_cast<TestRecordManager*>(GetRecordManager()); }
    // The table's index pages, and the pages of temporary indexes (kept apart
    // from the table's and never rolled back: an outdated temporary index is
    // rebuilt instead).
    TestPageStore& Pages() { return *pages_; }
    TestPageStore& TemporaryPages() { return *temporaryPages_; }
    // A storage without indexes, as some engines' tables are.
    void DropIndexManager();

private:
    std::unique_ptr<TestPageStore> pages_ = std::make_unique<TestPageStore>(4096);
    std::unique_ptr<TestPageStore> temporaryPages_ = std::make_unique<TestPageStore>(4096);

    // Includes or excludes the cursor's record in its built bitmap.
    void UpkeepBitmap(TVRDCursor* cursor, int32_t counterBefore, bool deleted);
};

class TestDatabaseData : public TVRDDatabaseData {
public:
    explicit TestDatabaseData(std::string name = "TESTDB") : TVRDDatabaseData(std::move(name)) {}

    TVRDTableData* CreateTableData(TVRDCursor* cursor) override;
    int32_t NextObjectId() override { return ++lastObjectId_; }
    void Commit(int32_t sessionId, bool flush) override;

    int32_t FlushCount = 0;
    void Flush() override { ++FlushCount; }

private:
    int32_t lastObjectId_ = 0;
};

}  // namespace vrd::test
