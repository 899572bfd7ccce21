#pragma once
// TVRDTableData: the storage of one open table, shared by every cursor open
// on it in the process; the whole interface between the engine's cursor and
// a storage engine. The disk, temporary and in-memory engines derive from it
// and implement its abstract operations; the base holds what every engine
// shares: navigation with ranges, filters and a filter callback, the
// filtered-record bitmap, record numbers, Locate and FindKey, temporary
// indexes, and the definition and index upkeep.
//
// Invariants:
//  1. The table storage owns its four managers (field, index, constraint,
//     record); it never owns the cursors, which register with OpenTable and
//     leave with CloseTable. A table with registered cursors can be neither
//     renamed nor (without force) deleted.
//  2. A cursor's filtered-record bitmap is not built, built (stamped with
//     the record manager's change counter) or outdated (the counter moved
//     on since). Counting and numbering rebuild it when it is outdated, or
//     not built while the cursor filters; the bitmap is never trusted across
//     a change of the counter, which never goes back.
//  3. A navigation that finds nothing leaves the cursor where it was;
//     Locate and FindKey restore the cursor's position when nothing is found
//     or a failure passes.
//  4. Operations marked "locked" take the database lock themselves; the
//     cursor takes it around every other one. The lock is re-entrant.
//
// A record operation travels: cursor (under the database lock) -> table
// storage slot -> record manager (the record), field manager (layout,
// defaults, auto-increment), index manager (keys), constraint manager
// (checks, called by the cursor before a post) -> the table's page manager,
// whose session pages are committed (ApplyChanges) or dropped
// (CancelChanges) after each operation outside a transaction.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/meta/meta_defs.h"
#include "engine/core/pages/record_manager.h"
#include "engine/core/table/search_plan.h"

namespace vrd {

class TVRDBaseConstraintManager;
class TVRDBaseFieldManager;
class TVRDBaseIndexManager;
class TVRDCursor;
class TVRDDatabaseData;
class TVRDBaseExpression;
class TVRDIndex;
class TVRDKeyPath;
class TVRDPageManager;
class TVRDRecordBitmap;
class TVRDScanSearchCondition;
class TVRDScanSearchConditionArray;
class TVRDStream;
struct TVRDIndexPositionCache;

// How ReadBlobData and WriteBlobData hand over a stored BLOB value: the
// same 20 bytes for every engine.
struct TVRDBlobDataRecord {
    int32_t BlockCount = 0;
    int64_t Size = 0;
    int64_t DataLength = 0;
};

// What a walk of a table's records calls for each: the record (in the
// record layout) and its id; true stops the walk.
using TVRDStoredRecordVisit = std::function<bool(const uint8_t* record, const TVRDRecordId& recordId)>;

class TVRDTableData {
public:
    // The storage of a table of databaseData (nullptr for a storage that
    // belongs to no database, as in some tests).
    explicit TVRDTableData(TVRDDatabaseData* databaseData);
    // Frees the four managers.
    virtual ~TVRDTableData();
    TVRDTableData(const TVRDTableData&) = delete;
    TVRDTableData& operator=(const TVRDTableData&) = delete;

    // ---- virtual operations, in slot order

    // Replaces the record manager by a new one of the engine's kind.
    virtual void CreateRecordManager() = 0;
    // New object ids for the definitions, then a copy of them in the field
    // manager, the record layout and the auto-increment counters.
    virtual void SetFieldDefs(TVRDFieldDefs& fieldDefs);
    virtual void SetIndexDefs(TVRDIndexDefs& indexDefs);
    // Kinds other than 0, 2, 3, 4 raise "Not implemented yet" (30058).
    virtual void SetConstraintDefs(TVRDConstraintDefs& constraintDefs);
    // The cursor's record data size, buffer sizes and first field offset.
    virtual void GetRecordSizes(TVRDCursor* cursor);
    // Outside a transaction: commit / drop the session's pages.
    virtual void ApplyChanges(int32_t sessionId, bool inTransaction);
    virtual void CancelChanges(int32_t sessionId, bool inTransaction);
    virtual void CreateTable(TVRDCursor* cursor, TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                             TVRDConstraintDefs& constraintDefs) = 0;
    // 20017 while cursors have the table open, unless forced.
    virtual void DeleteTable(TVRDCursor* cursor, bool force);
    // Restarts the auto-increment counters and empties every index (the
    // cursor's session, -2 without a cursor). Engines empty the records.
    virtual void EmptyTable(TVRDCursor* cursor);
    // 10150 while cursors have the table open. The disk engine opens the
    // table for the cursor to prove nobody else has it open.
    virtual void RenameTable(std::string_view newName, TVRDCursor* cursor);
    virtual void OpenTable(TVRDCursor* cursor);
    virtual void CloseTable(TVRDCursor* cursor);
    // 30343 for an unknown field, 30344 for a name already taken.
    virtual void RenameField(std::string_view oldName, std::string_view newName);
    virtual void AddIndex(TVRDIndexDef& indexDef, TVRDCursor* cursor);
    virtual void DeleteIndex(int32_t indexId, TVRDCursor* cursor);
    // Number of record-number positions (the size of a bitmap over them).
    virtual int64_t GetMaxRecordNo(int32_t sessionId) = 0;
    // The record's zero-based position in storage order, and its inverse.
    virtual int64_t RecordIdToNo(const TVRDRecordId& recordId) = 0;
    virtual void RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) = 0;
    virtual void ReleaseRecordBuffer(uint8_t* recordBuffer);
    // Navigation kind 0 current, 1 next, 2 prior; result 0 found, 1 before
    // the first record, 2 after the last or table empty, 3 no record.
    virtual uint8_t GetRecord(TVRDCursor* cursor, uint8_t kind);
    // Locked; a missing expression raises 10272.
    virtual bool Locate(TVRDCursor* cursor, TVRDBaseExpression* expression);
    // Locked.
    virtual bool FindKey(TVRDCursor* cursor, uint8_t searchKind);
    // Locked: FindKey and, when it finds, the found record read into the
    // cursor's current buffer under the same lock (read: the GetRecord
    // result of kind 0), one call for a search followed by a read.
    virtual bool FindKeyRecord(TVRDCursor* cursor, uint8_t searchKind, uint8_t& read);
    // Locked: every record whose key in the condition's index equals the
    // condition's key (kind kCmpEqual), in storage order; false when the
    // table could not be read (the multi-user read lock was not had).
    // single: the caller knows the key has one record at most (a whole,
    // non-null key of a unique index): the walk ends at the first.
    virtual bool FindEqualKeys(TVRDCursor* cursor, const TVRDScanSearchCondition& condition, bool single,
                               std::vector<TVRDRecordId>& found);
    // Locked: every record whose key in lower's index lies from lower's key
    // (kCmpGreaterOrEqual) to upper's (kCmpLessOrEqual), the two keys of
    // the same index and length, as a planned search walks the range those
    // two conditions bound; in the index's order. False when the table could
    // not be read.
    virtual bool FindKeysInRange(TVRDCursor* cursor, const TVRDScanSearchCondition& lower,
                                 const TVRDScanSearchCondition& upper, std::vector<TVRDRecordId>& found);
    virtual void UpdateBlob(TVRDCursor* cursor, int32_t fieldNo, TVRDStream* blobStream) = 0;
    virtual void FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo);
    virtual void FreeRecordBlobCache(uint8_t* recordBuffer);
    virtual std::unique_ptr<TVRDStream> OpenBlobStream(TVRDCursor* cursor, bool inserting, uint8_t openMode,
                                                       int32_t fieldNo) = 0;
    virtual void ReadBlobData(int32_t fieldNo, void*& data, TVRDBlobDataRecord& blobDataRecord,
                              const uint8_t* recordBuffer) = 0;
    virtual void WriteBlobData(int32_t fieldNo, const void* data, const TVRDBlobDataRecord& blobDataRecord,
                               uint8_t* recordBuffer) = 0;
    virtual void FreeBlobData(void*& data) = 0;
    // Store, remove or overwrite the cursor's current record; engines upkeep
    // indexes and the cursor's bitmap (IsRecordAccepted).
    virtual bool InsertRecord(TVRDCursor* cursor) = 0;
    // Whether InsertRecord honours the cursor's UniqueIndexesToCheck: a
    // refused key gives False with nothing stored, nothing indexed and the
    // table's counters as they were.
    virtual bool RefusesDuplicateKeysOnInsert() const { return false; }
    virtual bool DeleteRecord(TVRDCursor* cursor) = 0;
    virtual bool UpdateRecord(TVRDCursor* cursor) = 0;
    // Locked: 1-based record numbers in the cursor's order.
    virtual void SetRecNo(TVRDCursor* cursor, int64_t recNo);
    virtual int64_t GetRecNo(TVRDCursor* cursor);
    virtual void SetRecNoInStorageOrder(TVRDCursor* cursor, int64_t recNo) = 0;
    virtual int64_t GetRecNoInStorageOrder(TVRDCursor* cursor) = 0;
    virtual int64_t GetStoredRecordCount(TVRDCursor* cursor) = 0;
    virtual int64_t GetLastAutoincValue(TVRDCursor* cursor, int32_t fieldNo);
    // Refreshes the session's outdated temporary indexes.
    virtual void Rollback(int32_t sessionId);
    // Whether every record number from 0 to GetMaxRecordNo - 1 is a record
    // (no deletes leave gaps): a bitmap of all records is then set at once.
    virtual bool RecordNumbersHaveNoGaps() const { return false; }
    // Which storage keeps the table, for the callers that ask on every
    // record (a type test would cost them more than a record's own work).
    enum class Storage : uint8_t { Other, Disk, Temporary };
    virtual Storage StorageKind() const { return Storage::Other; }
    // Locked: every record of the table in storage order, each read into a
    // buffer of the record layout and handed to visit with its id until
    // visit answers true; the records a cursor with no filter, range, scan
    // key or index reads from its first record on, without moving the
    // cursor. visit must not change the table. False, nothing visited,
    // when the records cannot be read now (an engine's lock not had).
    virtual bool VisitRecordsInStorageOrder(TVRDCursor* cursor, const TVRDStoredRecordVisit& visit);

    // ---- managers and state

    virtual TVRDBaseRecordManager* GetRecordManager() const { return recordManager_.get(); }
    virtual TVRDBaseFieldManager* GetFieldManager() const { return fieldManager_.get(); }
    TVRDBaseIndexManager* GetIndexManager() const { return indexManager_.get(); }
    TVRDBaseConstraintManager* GetConstraintManager() const { return constraintManager_.get(); }
    // A number that changes whenever the field or constraint definitions
    // may have changed (a manager replaced, definitions set, loaded or
    // renamed, an index added or deleted). Numbers are drawn from one
    // counter for every storage and never drawn twice, so a cursor that
    // copied the definitions under one number may keep its copy while the
    // storage shows the same number.
    uint64_t DefinitionsVersion() const { return definitionsVersion_; }
    TVRDPageManager* GetPageManager() const { return pageManager_; }
    TVRDDatabaseData* GetDatabaseData() const { return databaseData_; }
    const std::string& GetTableName() const { return tableName_; }
    void SetTableName(std::string_view name) { tableName_ = std::string(name); }
    int32_t GetOpenCursorCount() const { return static_cast<int32_t>(openCursors_.size()); }
    TVRDCursor* GetOpenCursor(int32_t i) const { return openCursors_.at(static_cast<size_t>(i)); }

    bool RepairOnOpen = false;
    bool InMemory = false;

    // ---- non-virtual operations

    void LockDatabaseData();
    void UnlockDatabaseData();
    // New object ids from the database, in list order.
    void AssignObjectIds(TVRDMetaObjectDefs& defs);
    // The memory record size of the field definitions; no fields raises
    // "Error creating table - no fields were specified" (10131) unless at
    // design time.
    virtual int32_t GetRecordBufferSize() const;
    void DeleteAllIndexes(TVRDCursor* cursor);
    void EmptyAllIndexes(int32_t sessionId);
    // Locked: an index matching the fields, or a new temporary one; its name
    // in indexName. The session's pages are applied, or cancelled on failure.
    int32_t FindOrCreateIndex(TVRDCursor* cursor, const TStringList& fieldNames, const TStringList& descendingFields,
                              const TStringList& caseInsensitiveFields, std::string& indexName, bool& created);
    bool IndexExists(TVRDCursor* cursor, const TStringList& fieldNames, const TStringList& descendingFields,
                     const TStringList& caseInsensitiveFields);
    bool IsDuplicateKey(int32_t sessionId, int32_t indexId, bool forInsert, const uint8_t* oldBuffer,
                        const uint8_t* newBuffer);
    bool IsInRange(TVRDCursor* cursor);
    bool IsRecordAccepted(TVRDCursor* cursor);
    bool PrepareBitmap(TVRDRecordBitmap* bitmap, int32_t indexId);
    void RefreshBitmap(TVRDCursor* cursor);
    void BuildBitmap(TVRDCursor* cursor);
    // A filtered cursor's count builds its bitmap: a read of the table, under
    // the storage's read rules where it has any.
    virtual int64_t GetRecordCount(TVRDCursor* cursor);
    bool FindRecordPath(int32_t sessionId, int32_t indexId, TVRDKeyPath& keyPath, const TVRDRecordId& recordId);
    void GetRecordIdByPath(int32_t sessionId, int32_t indexId, TVRDRecordId& recordId, const TVRDKeyPath& keyPath);
    virtual int64_t GetPathPosition(int32_t indexId, const TVRDKeyPath& keyPath);
    virtual void SetPathPosition(int32_t indexId, TVRDKeyPath& keyPath, int64_t position);
    // Errors 10015 (no record manager), 10380 (no index manager), 10016 (no
    // target buffer).
    void ReadRecord(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                    TVRDIndexPositionCache* cache);
    void RefreshSessionIndexes(int32_t sessionId);
    // Locked: the next (or prior) record that passes every restriction of
    // the cursor and the given key expression or key condition; with
    // rebuild, visits every qualifying record to fill the cursor's bitmap.
    bool Search(TVRDCursor* cursor, TVRDBaseExpression* keyExpression, bool rebuild, TVRDRecordBitmap* bitmap,
                TVRDRecordId& recordId, bool forward, bool fromEdge, const TVRDScanSearchCondition* keyCondition);
    // Locked: the first record at or after a key condition (or equal to
    // its key) on the cursor's own index, for a cursor with no other
    // restriction (FindKey).
    bool SeekKey(TVRDCursor* cursor, const TVRDScanSearchCondition& condition, TVRDRecordId& found);
    // FindKey under a lock the caller holds.
    bool SeekCursorKey(TVRDCursor* cursor, uint8_t searchKind);

protected:
    void SetRecordManager(std::unique_ptr<TVRDBaseRecordManager> recordManager);
    void SetFieldManager(std::unique_ptr<TVRDBaseFieldManager> fieldManager);
    void SetIndexManager(std::unique_ptr<TVRDBaseIndexManager> indexManager);
    void SetConstraintManager(std::unique_ptr<TVRDBaseConstraintManager> constraintManager);
    void SetPageManager(TVRDPageManager* pageManager) { pageManager_ = pageManager; }
    // The cursor's session id, or -2 without a cursor or session.
    static int32_t SessionIdOf(const TVRDCursor* cursor);
    // The constraint definitions of SetConstraintDefs, with the code the
    // engine raises for a kind other than 0, 2, 3, 4: object ids, the table
    // name in each, then a copy prepared and named in the constraint
    // manager (when there is one).
    void AssignConstraintDefs(TVRDConstraintDefs& constraintDefs, int32_t unsupportedKindCode);
    // Where a cursor goes when its record is deleted: the next record in its
    // order, else the prior one (false when neither exists). The search
    // runs in a buffer of its own; the cursor's buffer and position stay.
    bool FindDeleteNeighbour(TVRDCursor* cursor, TVRDRecordId& neighbour);
    // After a structure change made for the cursor: commits the pages of
    // session -2 without a cursor, else of the cursor's session unless it
    // is in a transaction.
    void ApplyCursorChanges(TVRDCursor* cursor);
    // Draws a new DefinitionsVersion; called by every change of the field
    // or constraint definitions, the engines' own included.
    void DefinitionsChanged();

private:
    uint8_t GetRecordStep(TVRDCursor* cursor, uint8_t kind);
    TVRDIndex* RequireIndex(int32_t indexId);
    bool SearchBitmap(TVRDCursor* cursor, TVRDRecordBitmap* bitmap, TVRDRecordId& recordId, bool forward,
                      bool fromEdge);

    // ---- search planning and scans (table_search.cpp)
    struct ScanContext;
    void BuildConditions(TVRDCursor* cursor, TVRDScanSearchConditionArray& conditions, bool forward,
                         TVRDBaseExpression* keyExpression, const TVRDScanSearchCondition* keyCondition);
    // Binds, combines, chooses and scans; the plan goes to the cursor's
    // LastSearchPlan.
    bool PlanAndScan(TVRDCursor* cursor, TVRDScanSearchConditionArray& conditions, bool rebuild,
                     TVRDRecordBitmap* bitmap, TVRDRecordId& recordId, bool forward, bool fromEdge);
    // False when the conditions cannot hold together.
    bool CombineConditions(TVRDScanSearchConditionArray& conditions);
    // One pass of CombineConditions: each key condition intersected with
    // those kept before it on its index.
    bool CombinePass(TVRDScanSearchConditionArray& conditions);
    void RemoveDuplicateConditions(TVRDScanSearchConditionArray& conditions);
    void ChooseIndex(TVRDCursor* cursor, TVRDScanSearchConditionArray& conditions, int32_t& main, int32_t& second,
                     bool forward, bool fromEdge);
    // The chosen pair's bounds in the walk's order: main is where it starts.
    // What a kept choice (TVRDKeptScanPlan) is kept for, from this search;
    // and whether the one kept answers it.
    TVRDKeptScanPlan ScanPlanKey(const TVRDCursor* cursor, const TVRDScanSearchConditionArray& conditions, bool forward,
                                 bool fromEdge) const;
    bool KeptPlanAnswers(const TVRDKeptScanPlan& kept, const TVRDKeptScanPlan& key) const;
    void OrderBounds(TVRDScanSearchConditionArray& conditions, int32_t& main, int32_t& second, bool forward);
    // The cost of walking condition i (with j, or -1) by the index's
    // estimate of its records; with everyRecord, as if every record were in
    // its range: the most the estimate can give (no index search then).
    double EstimateCost(TVRDCursor* cursor, TVRDScanSearchConditionArray& conditions, int32_t i, int32_t j,
                        bool everyRecord = false);
    double FullScanCost(TVRDCursor* cursor, bool forward, bool fromEdge);
    double RecordPagesPerRecord() const;
    int32_t PageDataSize() const;
    // Whether anything besides the main and second conditions is left to
    // test on a record.
    bool NeedsRecordCheck(const TVRDCursor* cursor, const TVRDScanSearchConditionArray& conditions, int32_t main,
                          int32_t second) const;
    // Every condition but the main and second ones, then the callback; the
    // expressions are bound to the record buffer first unless bindBuffer is
    // clear (they are bound to it already).
    bool EvaluateConditions(TVRDCursor* cursor, TVRDScanSearchConditionArray& conditions, uint8_t* recordBuffer,
                            const TVRDRecordId& recordId, int32_t main, int32_t second, bool bindBuffer = true);
    // EvaluateConditions for a scan's candidate in the scan's buffer.
    bool Qualifies(ScanContext& s, uint8_t* buffer, const TVRDRecordId& recordId);
    bool ReadStored(int32_t sessionId, const TVRDRecordId& recordId, uint8_t* buffer);
    void IncludeInBitmap(ScanContext& s, const TVRDRecordId& recordId);
    bool Scan(ScanContext& s, TVRDRecordId& recordId);
    bool ScanStorageOrder(ScanContext& s, TVRDRecordId& recordId);
    bool ScanIndexRange(ScanContext& s, TVRDRecordId& recordId);
    bool ScanByRecordId(ScanContext& s, TVRDRecordId& recordId);
    bool ScanByKeyPath(ScanContext& s, TVRDRecordId& recordId);
    // Whether a scan from the edge fills the cursor's bitmap on its way
    // (and marks it built), so that later steps of a walk read the bitmap.
    bool CollectsOnTheWay(const ScanContext& s) const;

    TVRDPageManager* pageManager_ = nullptr;
    TVRDDatabaseData* databaseData_;
    std::string tableName_;
    std::unique_ptr<TVRDBaseFieldManager> fieldManager_;
    std::unique_ptr<TVRDBaseConstraintManager> constraintManager_;
    std::unique_ptr<TVRDBaseIndexManager> indexManager_;
    std::unique_ptr<TVRDBaseRecordManager> recordManager_;
    uint64_t definitionsVersion_ = 0;
    std::vector<TVRDCursor*> openCursors_;
};

// Holds a table's database lock for a scope.
class TVRDTableLock {
public:
    explicit TVRDTableLock(TVRDTableData* tableData) : tableData_(tableData) { tableData_->LockDatabaseData(); }
    ~TVRDTableLock() { tableData_->UnlockDatabaseData(); }
    TVRDTableLock(const TVRDTableLock&) = delete;
    TVRDTableLock& operator=(const TVRDTableLock&) = delete;

private:
    TVRDTableData* tableData_;
};

}  // namespace vrd
