#pragma once
// TVRDBTreeRecordIndex: the one implementation of TVRDIndex. Every index of
// every table, in every engine, temporary ordering indexes included, is a
// B+tree whose leaves map a record's key to its record id.
//
// Invariants:
//  - one leaf entry per record: the key BuildKey makes of the record buffer
//    and the 6-byte record id; entries are ordered by key and, among equal
//    keys, by record id, so every entry is unique and duplicates of a
//    non-unique index stay in record-id order;
//  - the root page number lives in the definition (-1 while the index has no
//    pages) and never changes for the life of the tree;
//  - every operation opens the root for the caller's session and closes every
//    page it opened before it returns, also when an error passes; key buffers
//    and paths it made are freed the same way (a point lookup may search a
//    copy of the root instead, kept while its page manager says taking the
//    page would give the same bytes);
//  - the key reference's column count and partial lengths are narrowed only
//    for the duration of one operation and restored at its end, so one index
//    object serves one operation at a time (the database lock sees to that).

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/table/index_manager.h"

namespace vrd {

class TVRDBTreeKeyRef;
class TVRDPageManager;
class TVRDRecordKeyRef;
class TVRDScanSearchCondition;
class TVRDBTreePage;
struct TVRDBTreeFoundEntry;

// A walk between two conditions in key order, kept by the caller between
// calls of GetNextRecordInRange.
class TVRDBTreeSearchPosition : public TVRDSearchPosition {
public:
    bool Forward = true;
    bool Started = false;
    std::unique_ptr<TVRDKeyPath> BoundPath;  // none until the first step
    // A point lookup (start and end keys equal) keeps the key instead of a
    // bound path: each entry reached is compared with it, so the tree is
    // walked once and not a second time for the end. So does a range whose
    // end compares by key, for its first steps only (KeySteps): a short walk
    // (a Locate) never searches the tree for its end, a long one searches
    // it once and then compares paths, which costs less per step.
    std::vector<uint8_t> BoundKey;
    int32_t BoundKeyColumns = 0;
    uint8_t BoundKind = 0;  // an entry within the bound: its key BoundKind BoundKey
    int32_t KeySteps = -1;  // steps left before the bound path is searched; -1: never
    TVRDKeyPath CurrentPath;

    const TVRDKeyPath* GetCurrentPath() const override { return Started ? &CurrentPath : nullptr; }
};

class TVRDBTreeRecordIndex : public TVRDIndex {
public:
    explicit TVRDBTreeRecordIndex(TVRDBaseIndexManager* indexManager);
    ~TVRDBTreeRecordIndex() override;

    void CreateIndex(TVRDCursor* cursor, TVRDIndexDef& definition) override;
    void DropIndex(int32_t sessionId) override;
    void EmptyIndex(int32_t sessionId) override;
    void OpenIndex(const TVRDIndexDef& definition) override;
    void RebuildIndex(TVRDCursor* cursor) override;
    void GetRecord(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                   TVRDIndexPositionCache* cache) override;
    void GetRecordNearKey(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                          TVRDIndexPositionCache* cache) override;
    std::unique_ptr<TVRDKeyPath> CreateKeyPath() override;
    void FreeKeyPath(std::unique_ptr<TVRDKeyPath>& keyPath) override;
    bool FindRecordPath(int32_t sessionId, const TVRDRecordId& recordId, TVRDKeyPath& keyPath,
                        const uint8_t* recordBuffer) override;
    int32_t CompareKeyPaths(const TVRDKeyPath* a, const TVRDKeyPath* b) override;
    int64_t GetRecNo(int32_t sessionId, const TVRDRecordId& recordId, const uint8_t* recordBuffer) override;
    void GetRecordByRecNo(int32_t sessionId, TVRDRecordId& recordId, int64_t position) override;
    void RemoveDuplicates(int32_t sessionId, TVRDRecordBitmap* bitmap, int32_t keyFieldCount) override;
    std::unique_ptr<TVRDSearchPosition> CreateSearchPosition() override;
    bool FindFirstInRange(int32_t sessionId, const TVRDScanSearchCondition& start, TVRDRecordId& recordId) override;
    // Each leaf of the range opened once: its entries are read one after
    // another and compared with the walk's bound there; the walk's step
    // takes it to the next leaf.
    void CollectRecordsInRange(int32_t sessionId, const TVRDScanSearchCondition* endCondition,
                               const TVRDScanSearchCondition* startCondition, bool forward,
                               const std::function<void(const TVRDRecordId&)>& take) override;
    void FreeSearchPosition(std::unique_ptr<TVRDSearchPosition>& position) override;
    bool GetNextRecordInRange(int32_t sessionId, bool fromEdge, TVRDSearchPosition* position,
                              TVRDRecordId& recordId, const uint8_t* recordBuffer,
                              const TVRDScanSearchCondition* endCondition,
                              const TVRDScanSearchCondition* startCondition, bool forward) override;
    int32_t CompareRecordKeys(const uint8_t* a, const uint8_t* b, int32_t keyFieldCount) override;
    int32_t GetBoundSide(const TVRDScanSearchCondition* condition) override;
    int64_t EstimateRecordCount(int32_t sessionId, const TVRDScanSearchCondition* a,
                                const TVRDScanSearchCondition* b, int64_t totalRecords) override;
    bool IsKeyUnique(int32_t sessionId, const uint8_t* recordBuffer) override;
    bool IsKeyUniqueForUpdate(int32_t sessionId, const uint8_t* oldBuffer, const uint8_t* newBuffer) override;
    void InsertEntry(TVRDCursor* cursor) override;
    bool InsertUniqueEntry(TVRDCursor* cursor) override;
    void DeleteEntry(TVRDCursor* cursor) override;
    bool TakesDeleteBatches() const override;
    void AddToDeleteBatch(TVRDCursor* cursor, std::vector<uint8_t>& batch) override;
    void DeleteBatch(int32_t sessionId, std::vector<uint8_t>& batch) override;
    bool UpdateEntry(TVRDCursor* cursor, bool removePhase) override;
    int32_t GetEntriesPerPage() override;
    void GetRecordIdByPath(int32_t sessionId, const TVRDKeyPath& keyPath, TVRDRecordId& recordId) override;

    // The record id at the path's leaf slot (20068 for a path without levels).
    void ReadRecordIdAt(int32_t sessionId, const TVRDKeyPath& path, TVRDRecordId& recordId);
    // Opens the leaf the path ends in and gives the path's slot in it
    // (20068 when the path does not lead to an entry of a leaf).
    int32_t OpenLeafAt(int32_t sessionId, const TVRDKeyPath& path, TVRDBTreePage& leaf);
    // Whether a range from start to end (whose keys, under the current key
    // scope, are startKey and endKey) covers exactly the entries equal to one
    // key; an equality without an end does.
    bool IsPointLookup(int32_t sessionId, const TVRDScanSearchCondition* start, const TVRDScanSearchCondition* end,
                       bool forward, const uint8_t* startKey, const uint8_t* endKey);
    // Whether the end of a range (under the current key scope) can be told
    // by comparing each entry's key with the end's, as well as by its path.
    bool EndComparesByKey(const TVRDScanSearchCondition* start, const TVRDScanSearchCondition* end,
                          bool forward) const;
    // Whether a range without an end runs from its start to the edge of the
    // tree in the walk's direction (a start of "at or after" walked forward,
    // "at or before" walked backward): it has no end to search for.
    bool RunsToTheEdge(const TVRDScanSearchCondition* start, const TVRDScanSearchCondition* end, bool forward) const;
    // False for an empty index; 20121 / 20122 without a root.
    bool GetFirstPath(int32_t sessionId, TVRDKeyPath& path);
    bool GetLastPath(int32_t sessionId, TVRDKeyPath& path);
    // False at the end (the path unchanged).
    bool NextPath(int32_t sessionId, TVRDKeyPath& path);
    bool PriorPath(int32_t sessionId, TVRDKeyPath& path);
    bool MovePath(int32_t sessionId, TVRDKeyPath& path, bool first, bool last, bool next);

    TVRDRecordKeyRef* GetKeyRef() const { return keyRef_.get(); }

private:
    TVRDPageManager* PageManager() const;
    int32_t Root() const;
    bool EdgePath(int32_t sessionId, TVRDKeyPath& path, bool first);
    void SetupKeyRef(const TVRDIndexDef& definition);
    // Fills the new, empty tree with an entry for every record the scan
    // gives, sorted once instead of inserted one by one.
    void LoadSorted(int32_t sessionId, TVRDCursor& scan);
    // Reads the record at the request's id into its buffer, fills the result
    // and the cache after a successful move.
    void FinishFound(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                     TVRDIndexPositionCache* cache, const TVRDKeyPath& path);
    bool FindByCondition(int32_t sessionId, bool forward, TVRDKeyPath& path, int32_t kind, const uint8_t* key,
                         TVRDBTreeFoundEntry* found = nullptr);
    // A forward FindByCondition repeated many times (a join's seek into
    // this index, a lookup by a key of a non-unique one): the root is searched in a copy kept from an earlier
    // lookup while its page manager's mark stands (see "Kept copies" in
    // page_manager.h). A copy is taken at the second lookup under one mark,
    // so that lookups between changes pay for none; from then on each page
    // below the root is copied as a lookup first opens it, up to a bound
    // (kMaxKeptPages), and searched in its copy by the later lookups under
    // the same mark.
    bool FindByConditionFromKeptRoot(int32_t sessionId, TVRDKeyPath& path, int32_t kind, const uint8_t* key,
                                     TVRDBTreeFoundEntry* found);
    // The forward FindByCondition below a node of the kept copies: each
    // child is searched in its kept copy, or opened and (while there is
    // room) copied for the lookups after this one.
    bool FindByConditionInKeptNode(int32_t sessionId, TVRDBTreePage& node, TVRDKeyPath& path, int32_t kind,
                                   const uint8_t* key, TVRDBTreeFoundEntry* found);
    // Inserts or deletes the entry of a record; False when a deleted entry
    // was not there, or when refuseEqualKey found an entry of an equal key
    // (nothing inserted).
    bool ChangeEntry(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId, bool insert,
                     bool refuseEqualKey = false);
    void InsertKey(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId, int32_t noRootCode);
    void DeleteKey(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId, int32_t absentCode);
    int32_t CompareFullKeysOf(const uint8_t* a, const uint8_t* b);

    std::unique_ptr<TVRDRecordKeyRef> keyRef_;
    // The leaf the last insert of a session ended on, while its changed
    // copy is the session's own and nothing was let go since (see
    // TVRDPageManager::GetLetGoEpoch): a key that comes after every entry
    // of the tree goes to the end of it without a descent from the root.
    struct LastLeaf {
        int32_t PageNo = -1;
        int32_t Root = -1;
        int32_t SessionId = -1;
        uint64_t Epoch = 0;
    };
    LastLeaf lastLeaf_;
    // The root copy of FindByConditionFromKeptRoot and the mark it stands
    // under (none until a lookup asks for one).
    struct KeptRoot;
    std::unique_ptr<KeptRoot> keptRoot_;
};

}  // namespace vrd
