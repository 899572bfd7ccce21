#pragma once
// TVRDCursor: the engine's cursor, one position in one table for one
// dataset, with the buffers, range, filters, ordering and visible fields
// that the table storage reads. The dataset layer's local cursor implements
// the abstract operations, forwarding most of them to the table storage
// under the database lock; the base provides what does not depend on it:
// record and key buffers, saved positions, field access in both numberings
// (table fields and visible fields), the conversion to and from the dataset
// layer's field buffers, range and filter setters, and the projection.
//
// Buffers (engine memory blocks):
//   record buffer: record data (null bitmap, then the fields at their memory
//                  offsets; RecordDataSize bytes), the 6-byte record id, one
//                  more byte: RecordDataSize + 7 bytes;
//   key buffer:    record data whose leading key columns hold a key, then two
//                  flag bytes and the int32 key field count (filled by the
//                  dataset layer): RecordDataSize + 6 bytes;
//   position:      8 bytes: before-first byte, after-last byte, record id.
//
// Ownership: the cursor owns its definitions, its bitmap, its index position
// cache, filter expression 1 and the record buffers it allocates. Filter
// expression 2, the range keys and the search key belong to the dataset
// layer and are only referenced.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/meta/meta_defs.h"
#include "engine/core/pages/record_manager.h"
#include "engine/core/table/search_plan.h"

namespace vrd {

class TVRDBaseSession;
class TVRDBaseExpression;
class TVRDRecordBitmap;
class TVRDStream;
class TVRDTableData;
class TVRDVariant;
struct TVRDIndexPositionCache;

// The dataset layer's record filter: whether the record in recordBuffer is
// accepted. callbackData is the cursor's CallbackData.
using TVRDFilterCallback = bool (*)(uint8_t* recordBuffer, void* callbackData);

class TVRDCursor {
public:
    TVRDCursor();
    virtual ~TVRDCursor();
    TVRDCursor(const TVRDCursor&) = delete;
    TVRDCursor& operator=(const TVRDCursor&) = delete;

    // ---- virtual operations, in slot order

    virtual void CreateTable(TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                             TVRDConstraintDefs& constraintDefs) = 0;
    virtual void DeleteTable(bool force) = 0;
    virtual void EmptyTable() = 0;
    virtual void RenameTable(std::string_view newName) = 0;
    virtual void InitFieldDefs() = 0;
    virtual void OpenTable() = 0;
    virtual void CloseTable() = 0;
    virtual void LockDatabaseData() = 0;
    virtual void UnlockDatabaseData() = 0;
    virtual bool LockTable(int32_t lockType) = 0;
    virtual void UnlockTable(int32_t lockType) = 0;
    // Renames in the cursor's own field definitions: 30345 for an unknown
    // field, 30346 for a name already taken.
    virtual void RenameField(std::string_view oldName, std::string_view newName);
    virtual TVRDIndexDefs& GetIndexDefs() { return IndexDefs; }
    virtual void AddIndex(TVRDIndexDef& indexDef) = 0;
    virtual void DeleteIndex(std::string_view indexName) = 0;
    virtual void ReloadIndexDefs() = 0;
    virtual std::string CreateTemporaryIndex(const TStringList& fieldNames, const TStringList& descendingFields,
                                             const TStringList& caseInsensitiveFields) = 0;
    virtual bool HasIndexForFields(const TStringList& fieldNames, const TStringList& descendingFields,
                                   const TStringList& caseInsensitiveFields) = 0;
    virtual void CopyFieldToCursor(int32_t fieldNo, TVRDCursor* target, int32_t targetFieldNo) = 0;
    // Every field null, the rest of the record data zero; with applyDefaults
    // (and the no-upkeep flag clear) the field manager's default values.
    virtual void InitRecord(uint8_t* recordBuffer, bool applyDefaults) = 0;
    // Frees a record buffer and sets the reference to none.
    virtual void FreeRecordBuffer(uint8_t*& recordBuffer);
    virtual int64_t GetRecordCount() = 0;
    virtual uint8_t GetRecord(uint8_t kind) = 0;
    virtual void SetRecNo(int64_t recNo) = 0;
    virtual int64_t GetRecNo() = 0;
    virtual int32_t CompareBookmarks(const uint8_t* a, const uint8_t* b) = 0;
    // Before-first set, after-last cleared (and the reverse).
    virtual void GotoBegin() = 0;
    virtual void GotoEnd() = 0;
    virtual void BeginInsert() = 0;
    virtual void EditRecord() = 0;
    virtual void CancelRecord() = 0;
    virtual void PostRecord() = 0;
    virtual void DeleteRecord() = 0;
    virtual bool IsRecordLocked() = 0;
    virtual void SetOrderFields(const TStringList& fieldNames, const TStringList& descendingFields,
                                const TStringList& caseInsensitiveFields, int32_t scanKeyFieldCount) = 0;
    virtual void SetFilter(std::string_view filterText) = 0;
    virtual void CancelFilter() = 0;
    virtual bool Locate(TVRDBaseExpression* condition) = 0;
    virtual bool FindKey(uint8_t searchKind) = 0;
    virtual bool FindFirstByCondition(std::string_view fieldName, uint8_t comparison, const TVRDVariant& value) = 0;
    virtual std::unique_ptr<TVRDStream> OpenBlob(int32_t fieldNo, uint8_t openMode) = 0;
    virtual void CloseBlob(TVRDStream* blobStream) = 0;
    virtual void FreeBlobStreams() = 0;
    virtual int64_t GetLastAutoincValue(int32_t fieldNo) = 0;
    virtual void BeginAutoTransaction() = 0;
    virtual void CommitAutoTransaction() = 0;
    virtual void RollbackAutoTransaction() = 0;
    virtual bool CheckConstraints(bool forInsert) = 0;

    // ---- buffers and positions

    // A zero-filled record buffer.
    uint8_t* AllocRecordBuffer();
    // A key buffer, not filled.
    uint8_t* AllocKeyBuffer();
    // Zero-fills a key buffer, then InitRecord without defaults.
    void InitKeyBuffer(uint8_t* keyBuffer);
    // The record id stored behind the record data of a buffer.
    TVRDRecordId GetBufferRecordId(const uint8_t* recordBuffer) const;
    void SetBufferRecordId(uint8_t* recordBuffer, const TVRDRecordId& recordId) const;

    uint8_t* SavePosition();
    void RestorePosition(const uint8_t* position);
    void FreePosition(uint8_t*& position);

    // ---- ordering, range and filters

    // The index of that name becomes current (-1 when the cursor's index
    // definitions have none).
    void SetIndexName(std::string_view name);
    void ResetRecordBitmap();
    bool HasIndex() const { return CurrentIndexId != -1; }
    bool HasFilter() const;
    bool HasRange() const { return RangeStartKey != nullptr || RangeEndKey != nullptr; }
    bool HasScanKeyFields() const { return ScanKeyFieldCount > 0; }
    // The table storage treats such a cursor as filtering.
    bool IsFiltering() const { return HasFilter() || HasRange() || HasScanKeyFields(); }
    void SetRange(uint8_t* startKey, uint8_t* endKey, bool startExclusive, bool endExclusive,
                  int32_t startKeyFieldCount, int32_t endKeyFieldCount);
    void CancelRange();
    // Filter expression 2 becomes the given one (bound to this cursor).
    void SetFilterExpression(TVRDBaseExpression* expression);
    void SetFilterCallback(TVRDFilterCallback callback, void* callbackData);

    // ---- fields

    // Table numbering (tableNumbering) or visible numbering.
    void GetFieldValue(TVRDVariant& value, int32_t fieldNo, bool tableNumbering);
    void SetFieldValue(const TVRDVariant& value, int32_t fieldNo, uint8_t* recordBuffer, bool tableNumbering);
    // Visible numbering; the dataset layer's field buffer form.
    bool GetFieldData(int32_t fieldNo, void* datasetBuffer, const uint8_t* recordBuffer);
    void SetFieldData(int32_t fieldNo, const void* datasetBuffer, uint8_t* recordBuffer);
    // Zeroes what follows each string's terminator (all of a null string).
    void ClearStringTails(uint8_t* recordBuffer);
    // The visible fields: the named table fields, under the result names.
    void SetProjection(const TStringList& fieldNames, const TStringList& resultNames);
    // Sizes from the field definitions (record data size, buffer sizes, first
    // field offset).
    void SetRecordSizes(int32_t recordDataSize, int32_t firstFieldOffset);

    // ---- state the table storage reads and writes

    bool ProjectionKept = false;
    // The dataset's request that a table it creates keep everything in
    // memory (no temporary files), read by the storages' CreateTable.
    bool InMemoryRequest = false;
    // The dataset's request to open its table exclusively (the disk engine
    // forces it on for its own structure changes).
    bool ExclusiveRequest = false;
    // Copied into the table storage before it is opened: rebuild what a
    // damaged table needs while the database is repaired.
    bool RepairOnOpen = false;
    // Set between BeginAutoTransaction and its commit or rollback: the disk
    // engine then leaves the session's pages uncommitted after a change.
    bool AutoTransaction = false;
    // Set by the disk engine's OpenTable when it took the cursor's shared or
    // exclusive table lock, cleared when CloseTable lets it go.
    bool TableLockHeld = false;
    // Set by a caller around an open whose read follows at once (a kept
    // statement run again): the disk engine then takes the read lock (1)
    // with the shared table lock, under one hold of the locks file's lock.
    bool ReadLockAtOpenRequest = false;
    // Set by the disk engine's OpenTable when it took that read lock too:
    // the cursor's next request of a read lock takes it over instead of
    // taking one more, and CloseTable lets it go when none did.
    bool ReadLockFromOpen = false;
    // Set only around one InsertRecord: the indexes (object ids) that refuse
    // a key they already hold while the record's keys go in, so that the
    // uniqueness check and the insert share one descent. Empty otherwise.
    std::span<const int32_t> UniqueIndexesToCheck;
    std::string TableName;
    std::string IndexName;
    int32_t CurrentIndexId = -1;
    bool NoUpkeep = false;
    // Set by a caller that goes to each record it deletes by the record's
    // id and reads no position after a delete (a DELETE statement): the
    // storage's DeleteRecord then leaves the cursor before the first
    // record instead of looking for the deleted record's neighbour.
    bool NoPositionAfterDelete = false;
    TVRDBaseSession* Session = nullptr;
    TVRDTableData* TableData = nullptr;
    uint8_t* CurrentBuffer = nullptr;
    uint8_t* ScanKeyBuffer = nullptr;
    uint8_t* OldBuffer = nullptr;
    TVRDConstraintDefs ConstraintDefs;
    TVRDFieldDefs FieldDefs;
    TVRDFieldDefs VisibleFieldDefs;
    TVRDIndexDefs IndexDefs;
    std::unique_ptr<TVRDRecordBitmap> RecordBitmap;
    std::unique_ptr<TVRDIndexPositionCache> PositionCache;
    int32_t RecordBufferSize = 7;
    int32_t KeyBufferSize = 6;
    int32_t RecordDataSize = 0;
    int32_t FirstFieldOffset = 0;
    uint8_t* SearchKeyBuffer = nullptr;
    int32_t SearchKeyFieldCount = 0;
    std::unique_ptr<TVRDBaseExpression> FilterExpression1;
    TVRDBaseExpression* FilterExpression2 = nullptr;
    // Counts every change of FilterExpression2 to another pointer: what is
    // worked out from a filter is known to be of the filter set now while
    // this count is the one it was worked out under, even where a new tree
    // lands at the address of a dropped one.
    uint64_t FilterChanges = 0;
    uint8_t* RangeStartKey = nullptr;
    uint8_t* RangeEndKey = nullptr;
    bool StartExclusive = false;
    bool EndExclusive = false;
    int32_t StartKeyFieldCount = 0;
    int32_t EndKeyFieldCount = 0;
    int32_t ScanKeyFieldCount = 0;
    TVRDRecordId CurrentRecordId;
    bool BeforeFirst = true;
    bool AfterLast = false;
    TVRDFilterCallback FilterCallback = nullptr;
    void* CallbackData = nullptr;
    // How the cursor's last planned search walked the table ("scan none",
    // "scan storage", "scan range INDEX", "scan record-id INDEX",
    // "scan key-path INDEX"); empty before one.
    std::string LastSearchPlan;
    // Set by the owner of searches that run again with new values in the
    // same filter (a prepared statement): the table storage keeps the
    // index it chose in KeptScanPlan and uses it again while the
    // conditions keep their shape (see TVRDKeptScanPlan).
    bool KeepsScanPlan = false;
    TVRDKeptScanPlan KeptScanPlan;

private:
    const TVRDFieldDef* TableFieldOf(int32_t fieldNo, bool tableNumbering, int32_t codeTable, int32_t codeVisible,
                                     int32_t& tableFieldNo) const;
};

}  // namespace vrd
