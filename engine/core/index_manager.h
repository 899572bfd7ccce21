#pragma once
// The index interface and the index manager as the table storage calls
// them.
//
// TVRDIndex is the abstract index: one tree per index definition, kept in
// step with the table's records and walked in key order. TVRDBaseIndexManager
// keeps a table's index definitions and the indexes opened from them,
// builds and drops indexes, carries every insert, update and delete into
// them and serves navigation in key order. The B-tree record index and the
// index manager's bodies implement these operations; a table storage
// without an index manager (none yet) refuses the operations that need one.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/key_path.h"
#include "engine/core/meta_defs.h"
#include "engine/core/record_manager.h"

namespace vrd {

class TVRDCursor;
class TVRDRecordBitmap;
class TVRDScanSearchCondition;
class TVRDTableData;
struct TVRDIndexPositionCache;

// Where an index range walk stands between two calls of GetNextRecordInRange.
class TVRDSearchPosition {
public:
    virtual ~TVRDSearchPosition() = default;
};

class TVRDIndex {
public:
    virtual ~TVRDIndex() = default;
    TVRDIndex() = default;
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
    virtual int32_t CompareKeyPaths(const TVRDKeyPath& a, const TVRDKeyPath& b) = 0;
    // Position in key order, -1 when not found.
    virtual int64_t GetRecNo(int32_t sessionId, const TVRDRecordId& recordId, const uint8_t* recordBuffer) = 0;
    virtual void GetRecordByRecNo(int32_t sessionId, TVRDRecordId& recordId, int64_t position) = 0;
    virtual void RemoveDuplicates(int32_t sessionId, TVRDRecordBitmap* bitmap, int32_t keyFieldCount) = 0;
    virtual std::unique_ptr<TVRDSearchPosition> CreateSearchPosition() = 0;
    virtual void FreeSearchPosition(std::unique_ptr<TVRDSearchPosition>& position) = 0;
    virtual bool GetNextRecordInRange(int32_t sessionId, bool fromEdge, TVRDSearchPosition* position,
                                      TVRDRecordId& recordId, uint8_t* recordBuffer,
                                      const TVRDScanSearchCondition* secondCondition,
                                      const TVRDScanSearchCondition* mainCondition, bool forward) = 0;
    virtual int32_t CompareRecordKeys(const uint8_t* a, const uint8_t* b, int32_t keyFieldCount) = 0;
    virtual int32_t GetBoundSide(const TVRDScanSearchCondition* a, const TVRDScanSearchCondition* b) = 0;
    virtual int64_t EstimateRecordCount(int32_t sessionId, const TVRDScanSearchCondition* a,
                                        const TVRDScanSearchCondition* b, int64_t totalRecords) = 0;
    virtual bool IsKeyUnique(int32_t sessionId, const uint8_t* recordBuffer) = 0;
    virtual bool IsKeyUniqueForUpdate(int32_t sessionId, const uint8_t* oldBuffer, const uint8_t* newBuffer) = 0;
    virtual void InsertEntry(TVRDCursor* cursor) = 0;
    virtual void DeleteEntry(TVRDCursor* cursor) = 0;
    virtual void UpdateEntry(TVRDCursor* cursor, bool removePhase) = 0;
    virtual int32_t GetEntriesPerPage() = 0;
    virtual void GetRecordIdByPath(int32_t sessionId, const TVRDKeyPath& keyPath, TVRDRecordId& recordId) = 0;

    const TVRDIndexDef* GetDefinition() const { return definition_.get(); }

protected:
    void KeepDefinition(const TVRDIndexDef& definition);

private:
    std::unique_ptr<TVRDIndexDef> definition_;
};

class TVRDBaseIndexManager {
public:
    virtual ~TVRDBaseIndexManager() = default;

    virtual void LoadMetadata(rtl::TStream& stream) = 0;
    virtual void SaveMetadata(rtl::TStream& stream) = 0;
    virtual void SetIndexDefs(const TVRDIndexDefs& definitions) = 0;

    virtual TVRDIndexDefs& GetIndexDefs() = 0;
    // The open index of that definition, opened on demand; "Index not found"
    // (20018) for an id without definition.
    virtual TVRDIndex* GetIndex(int32_t objectId) = 0;
    // Matching by the definitions' rules for the session; -1 / false when
    // none matches.
    virtual int32_t FindIndex(const TStringList& fieldNames, const TStringList& caseInsensitiveFields,
                              const TVRDFieldDefs& fieldDefs, int32_t sessionId,
                              const TStringList& descendingFields) = 0;
    virtual bool IndexExists(const TStringList& fieldNames, const TStringList& caseInsensitiveFields,
                             const TVRDFieldDefs& fieldDefs, int32_t sessionId,
                             const TStringList& descendingFields) = 0;
    // An index matching the fields, or a new temporary one (created true).
    virtual int32_t FindOrCreateIndex(TVRDCursor* cursor, const TStringList& fieldNames, bool& created,
                                      const TStringList& descendingFields,
                                      const TStringList& caseInsensitiveFields) = 0;
    virtual int32_t AddIndex(TVRDCursor* cursor, TVRDIndexDef& definition) = 0;
    virtual void DeleteIndex(int32_t sessionId, int32_t objectId) = 0;
    virtual void EmptyAllIndexes(int32_t sessionId) = 0;
    virtual void InsertKeys(TVRDCursor* cursor) = 0;
    virtual void UpdateKeys(TVRDCursor* cursor, bool removePhase) = 0;
    virtual void DeleteKeys(TVRDCursor* cursor) = 0;
    virtual void RefreshTemporaryIndexes(TVRDCursor* cursor, bool& rebuilt) = 0;
    virtual void RenameFieldInIndexes(const std::string& oldName, const std::string& newName) = 0;
    virtual void GetRecordByIndex(int32_t sessionId, TVRDNavigationRequest& request, int32_t changeCounter,
                                  TVRDIndexPositionCache* cache) = 0;
};

}  // namespace vrd
