#pragma once
// The index interface and the index manager.
//
// TVRDIndex is the abstract index: one tree per index definition, kept in
// step with the table's records and walked in key order. Its one
// implementation is the B-tree record index (btree_record_index.h), which
// every engine uses.
//
// TVRDBaseIndexManager keeps a table's index definitions and the indexes
// opened from them (at most one per definition, opened on demand), builds and
// drops indexes, carries every insert, update and delete into each of them,
// serves navigation in key order and keeps temporary indexes fresh.
//
// Temporary indexes (made by a cursor for an ordering or a search) belong to
// the session that made it: no other session's lookup finds them. Their
// pages live on the second page manager given to the constructor (the
// engine's temporary page store), never among the table's pages, and they
// are never written to the table's metadata. Each definition carries a
// change count, raised by one for every insert, update and delete carried
// into its index; a temporary index is stamped with the record manager's
// change counter when made or rebuilt, and is outdated (rebuilt by
// RefreshTemporaryIndexes) when the two differ, as after a rollback.
//
// No lock of its own: it is used under the database lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/pages/key_path.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/pages/record_manager.h"

namespace vrd {

class TVRDCursor;
class TVRDPageManager;
class TVRDRecordBitmap;
class TVRDScanSearchCondition;
class TVRDTableData;
class TVRDBaseIndexManager;
struct TVRDIndexPositionCache;

// Where an index range walk stands between two calls of GetNextRecordInRange.
class TVRDSearchPosition {
public:
    virtual ~TVRDSearchPosition() = default;
    // The key path of the entry the walk stands on, where the index keeps
    // one (nil otherwise): the entry's place in that index without a search.
    virtual const TVRDKeyPath* GetCurrentPath() const { return nullptr; }
};

class TVRDIndex {
public:
    explicit TVRDIndex(TVRDBaseIndexManager* indexManager) : indexManager_(indexManager) {}
    virtual ~TVRDIndex() = default;
    TVRDIndex(const TVRDIndex&) = delete;
    TVRDIndex& operator=(const TVRDIndex&) = delete;

    // Creates the tree and fills it with one entry per record; the root page
    // number goes into the definition. The base keeps an own copy of it.
    virtual void CreateIndex(TVRDCursor* cursor, TVRDIndexDef& definition);
    virtual void DropIndex(int32_t sessionId) = 0;
    virtual void EmptyIndex(int32_t sessionId) = 0;
    // Opens the tree of an existing definition. The base keeps an own copy of it.
    virtual void OpenIndex(const TVRDIndexDef& definition);
    virtual void RebuildIndex(TVRDCursor* cursor) = 0;
    virtual void GetRecord(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                           TVRDIndexPositionCache* cache) = 0;
    virtual void GetRecordNearKey(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                                  TVRDIndexPositionCache* cache) = 0;
    virtual std::unique_ptr<TVRDKeyPath> CreateKeyPath() = 0;
    virtual void FreeKeyPath(std::unique_ptr<TVRDKeyPath>& keyPath) = 0;
    virtual bool FindRecordPath(int32_t sessionId, const TVRDRecordId& recordId, TVRDKeyPath& keyPath,
                                const uint8_t* recordBuffer) = 0;
    virtual int32_t CompareKeyPaths(const TVRDKeyPath* a, const TVRDKeyPath* b) = 0;
    // Position in key order (1-based), -1 when not found.
    virtual int64_t GetRecNo(int32_t sessionId, const TVRDRecordId& recordId, const uint8_t* recordBuffer) = 0;
    virtual void GetRecordByRecNo(int32_t sessionId, TVRDRecordId& recordId, int64_t position) = 0;
    virtual void RemoveDuplicates(int32_t sessionId, TVRDRecordBitmap* bitmap, int32_t keyFieldCount) = 0;
    virtual std::unique_ptr<TVRDSearchPosition> CreateSearchPosition() = 0;
    virtual void FreeSearchPosition(std::unique_ptr<TVRDSearchPosition>& position) = 0;
    virtual bool GetNextRecordInRange(int32_t sessionId, bool fromEdge, TVRDSearchPosition* position,
                                      TVRDRecordId& recordId, const uint8_t* recordBuffer,
                                      const TVRDScanSearchCondition* endCondition,
                                      const TVRDScanSearchCondition* startCondition, bool forward) = 0;
    // The record of the first entry a forward walk from the start's key
    // gives (GetNextRecordInRange from the edge, no end), without keeping
    // the walk's position; false when there is none.
    virtual bool FindFirstInRange(int32_t sessionId, const TVRDScanSearchCondition& start, TVRDRecordId& recordId);
    // Every record a walk from the edge over the range gives
    // (GetNextRecordInRange from the edge, then step after step), in the
    // walk's order, handed to take, which must not read the index or the
    // table's pages. The base steps GetNextRecordInRange.
    virtual void CollectRecordsInRange(int32_t sessionId, const TVRDScanSearchCondition* endCondition,
                                       const TVRDScanSearchCondition* startCondition, bool forward,
                                       const std::function<void(const TVRDRecordId&)>& take);
    virtual int32_t CompareRecordKeys(const uint8_t* a, const uint8_t* b, int32_t keyFieldCount) = 0;
    virtual int32_t GetBoundSide(const TVRDScanSearchCondition* condition) = 0;
    virtual int64_t EstimateRecordCount(int32_t sessionId, const TVRDScanSearchCondition* a,
                                        const TVRDScanSearchCondition* b, int64_t totalRecords) = 0;
    virtual bool IsKeyUnique(int32_t sessionId, const uint8_t* recordBuffer) = 0;
    virtual bool IsKeyUniqueForUpdate(int32_t sessionId, const uint8_t* oldBuffer, const uint8_t* newBuffer) = 0;
    virtual void InsertEntry(TVRDCursor* cursor) = 0;
    // InsertEntry in the same descent as the uniqueness check: on a unique
    // or primary index an entry whose key equals the record's (by the
    // equality IsKeyUnique uses) refuses the insert, and nothing changes.
    // False also for an index without a tree (nothing changes either).
    virtual bool InsertUniqueEntry(TVRDCursor* cursor) = 0;
    virtual void DeleteEntry(TVRDCursor* cursor) = 0;
    // Whether the entries of deleted records may wait in a batch and leave
    // later (DeleteBatch): the index's keys order without reading any
    // record, so the records may be gone by then. False by default.
    virtual bool TakesDeleteBatches() const { return false; }
    // Appends the entry of the cursor's record (its key, then its record id)
    // to a batch of the index's entries.
    virtual void AddToDeleteBatch(TVRDCursor* cursor, std::vector<uint8_t>& batch);
    // Takes every entry of the batch out of the tree (20027 for one that is
    // not there); the batch may be reordered.
    virtual void DeleteBatch(int32_t sessionId, std::vector<uint8_t>& batch);
    // removePhase True takes the entry of the cursor's old buffer out, False
    // puts the entry of its current buffer in; nothing when the keys are equal.
    // True when the keys differ (the entry moved).
    virtual bool UpdateEntry(TVRDCursor* cursor, bool removePhase) = 0;
    virtual int32_t GetEntriesPerPage() = 0;
    virtual void GetRecordIdByPath(int32_t sessionId, const TVRDKeyPath& keyPath, TVRDRecordId& recordId) = 0;

    const TVRDIndexDef* GetDefinition() const { return definition_.get(); }
    TVRDBaseIndexManager* GetIndexManager() const { return indexManager_; }

protected:
    void KeepDefinition(const TVRDIndexDef& definition);
    TVRDIndexDef* Definition() const { return definition_.get(); }

private:
    std::unique_ptr<TVRDIndexDef> definition_;
    TVRDBaseIndexManager* indexManager_;
};

class TVRDBaseIndexManager {
public:
    TVRDBaseIndexManager(TVRDTableData* tableData, TVRDPageManager* temporaryPageManager);
    virtual ~TVRDBaseIndexManager();
    TVRDBaseIndexManager(const TVRDBaseIndexManager&) = delete;
    TVRDBaseIndexManager& operator=(const TVRDBaseIndexManager&) = delete;

    virtual void LoadMetadata(rtl::TStream& stream);
    virtual void SaveMetadata(rtl::TStream& stream);
    virtual void SetIndexDefs(const TVRDIndexDefs& definitions);

    TVRDIndexDefs& GetIndexDefs() { return indexDefs_; }
    TVRDTableData* GetTableData() const { return tableData_; }
    // The temporary page manager for a temporary index, else the table's.
    TVRDPageManager* GetIndexPageManager(const TVRDIndexDef& definition) const;

    // Matching by the definitions' rules (meta_defs.h) for the session; the
    // lists are field names, order marks and case marks of equal length.
    int32_t FindIndex(const TStringList& fieldNames, const TStringList& caseInsensitiveFields,
                      const TVRDFieldDefs& fieldDefs, int32_t sessionId, const TStringList& descendingFields);
    bool IndexExists(const TStringList& fieldNames, const TStringList& caseInsensitiveFields,
                     const TVRDFieldDefs& fieldDefs, int32_t sessionId, const TStringList& descendingFields);

    TVRDIndex* FindOpenIndex(int32_t objectId) const;
    // "Index not found" (20018) for an id without definition.
    TVRDIndex* OpenIndex(int32_t objectId);
    TVRDIndex* GetIndex(int32_t objectId);
    void CloseIndex(int32_t objectId);

    // Builds the tree of a definition and copies the result (its root page
    // number) over the listed definition of that id; a failing build deletes
    // the listed definition and the failure goes on.
    void BuildIndex(TVRDCursor* cursor, TVRDIndexDef& definition);
    void CreateIndexes(TVRDCursor* cursor);
    // Gives the definition a new object id, lists a copy and builds it.
    int32_t AddIndex(TVRDCursor* cursor, TVRDIndexDef& definition);
    // A new temporary index of the cursor's session named "TEMPORARY_INDEX_"
    // and a GUID; the lists are field names, order marks and case marks.
    int32_t CreateTemporaryIndex(TVRDCursor* cursor, const TStringList& fieldNames,
                                 const TStringList& descendingFields, const TStringList& caseInsensitiveFields);
    int32_t FindOrCreateIndex(TVRDCursor* cursor, const TStringList& fieldNames, bool& created,
                              const TStringList& descendingFields, const TStringList& caseInsensitiveFields);
    void DeleteIndex(int32_t sessionId, int32_t objectId);
    void EmptyIndex(int32_t sessionId, int32_t objectId);
    void EmptyAllIndexes(int32_t sessionId);

    // After the record manager stored a new record (the cursor holds its id).
    // The indexes the cursor lists in UniqueIndexesToCheck refuse a key they
    // already hold: then the entries made for the record are taken out again,
    // no index keeps one, and the answer is False (the caller withdraws the
    // record). True otherwise, and always when the list is empty.
    bool InsertKeys(TVRDCursor* cursor);
    // The same with the indexes that refuse a key they hold given here.
    bool InsertKeys(TVRDCursor* cursor, std::span<const int32_t> unique);
    // removePhase True (old keys out) before the record manager overwrites
    // the record, False (new keys in) after it. The insert phase puts in
    // only the keys the remove phase just found changed: the record's two
    // buffers are the same in both phases, and most updates change no key.
    void UpdateKeys(TVRDCursor* cursor, bool removePhase);
    // Reads the stored record into the cursor's current buffer first; a
    // record that is gone changes nothing.
    void DeleteKeys(TVRDCursor* cursor);
    // The same for a caller that has just read the stored record into the
    // cursor's current buffer itself: the keys go by that buffer.
    void DeleteKeysOfStored(TVRDCursor* cursor);
    // From BeginDeleteBatch until EndDeleteBatch, DeleteKeysOfStored for a
    // cursor of the session keeps the entries of the indexes that take
    // batches (not temporary ones) and takes them out at the end, each
    // index's in its order, every leaf visited once for all the entries it
    // loses, instead of one search from the root per entry. Nothing may read
    // those indexes for the session in between (a statement's delete of the
    // rows it found). WithdrawLastKeys takes back what the last
    // DeleteKeysOfStored kept, for a record that was not deleted after all.
    void BeginDeleteBatch(int32_t sessionId);
    void EndDeleteBatch();
    void WithdrawLastKeys();
    // Rebuilds every outdated temporary index of the table, whatever session
    // made it.
    void RefreshTemporaryIndexes(TVRDCursor* cursor, bool& rebuilt);
    void RenameFieldInIndexes(const std::string& oldName, const std::string& newName);
    // Navigation in key order from the request's current record, or from the
    // key it left behind when that record is gone.
    void GetRecordByIndex(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                          TVRDIndexPositionCache* cache);

private:
    TVRDIndexDef* FindDefinition(int32_t objectId) const;
    std::unique_ptr<TVRDIndex> NewIndex();

    TVRDTableData* tableData_;
    TVRDIndexDefs indexDefs_;
    std::vector<std::unique_ptr<TVRDIndex>> openIndexes_;
    TVRDPageManager* tablePageManager_;
    TVRDPageManager* temporaryPageManager_;
    bool rebuilding_ = false;
    struct DeleteBatch {
        int32_t ObjectId = 0;
        std::vector<uint8_t> Entries;
        size_t Before = 0;  // the size before the last record's entry
    };
    int32_t batchSession_ = 0;
    bool batching_ = false;
    std::vector<DeleteBatch> deleteBatches_;
    void FlushDeleteBatches();
    // Per index, in the order of the definitions: whether the last remove
    // phase of UpdateKeys moved its entry. Empty outside an update.
    std::vector<uint8_t> keysMoved_;
};

// Keeps the index entries of the records a session deletes in a batch while
// it lives (BeginDeleteBatch), and takes them out when it ends: Finish, or
// the destructor, which swallows a failure (the statement's own failure is
// on its way).
class TVRDIndexDeleteBatch {
public:
    TVRDIndexDeleteBatch(TVRDBaseIndexManager* indexes, int32_t sessionId);
    ~TVRDIndexDeleteBatch();
    TVRDIndexDeleteBatch(const TVRDIndexDeleteBatch&) = delete;
    TVRDIndexDeleteBatch& operator=(const TVRDIndexDeleteBatch&) = delete;
    void Finish();

private:
    TVRDBaseIndexManager* indexes_;
};

}  // namespace vrd
