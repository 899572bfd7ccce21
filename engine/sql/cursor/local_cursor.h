#pragma once
// TVRDLocalCursor: the engine cursor every dataset and every table operator
// of the SQL layer works through. It binds to the table storage of its
// engine session's database storage, keeps the definitions the dataset sees,
// and forwards each request to the table storage under the database
// storage's lock.
//
// Record buffers (D = RecordDataSize, from the field definitions):
//
//   offset  size  content
//   0       D     null bitmap (one bit per field), then the fields
//   D       6     TVRDRecordId {Number int32, SubNumber uint16}
//   D + 6   1     the dataset's bookmark flag (3 after an insert)
//   D + 7   ...   the dataset's calculated fields
//
// The dataset owns CurrentBuffer and OldBuffer and sets them before each
// record operation; the cursor owns the rest of its state.
//
// Shared files: in a multi-user database a disk table's record operations
// take table and record locks through the disk table storage:
//
//   lock type  taken by                                 tries (defaults)
//   1          OpenBlob                                 2,250 x 20..39 ms, in the storage
//   2          EditRecord outside a transaction         900 x 50..99 ms, in the storage
//   3          Edit, Post and Delete in a transaction   as for the operation; held until
//                                                       the transaction ends
//   4          PostRecord and DeleteRecord outside one  own loop of single tries: Post
//                                                       2,250 x 40 ms, Delete 900 x 100 ms,
//                                                       the database lock left for each sleep
//   record     EditRecord, DeleteRecord                 15 x 100 ms
//
// Conflicts are not raised: EditRecord, CancelRecord, PostRecord and
// DeleteRecord set LastErrorCode (0, or -1 to -13 as the dataset's engine
// errors read them) and, for -8, LastErrorText. Every lock an operation
// takes is released on each way out unless the protocol keeps it (an edit's
// locks until its post or cancel, type 3 until the transaction ends).
// Single-user databases and the "MEMORY" and "TEMP" storages take no lock
// and reread nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/streams.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/table_data.h"

namespace vrd {

namespace rtl {
class TVariant;
}

class TVRDDatabaseData;
class TVRDExprNode;
class TVRDDiskTableData;
class TVRDLocalBLOBStream;
class TVRDLocalCursor;
class TVRDScanSearchCondition;

// The retry counts and delays of the cursor's lock waits. A storage wait of
// delay d pauses d div 2 plus 0 to d div 2 - 1 ms between tries; the
// cursor's own loops pause exactly d.
struct TVRDCursorLockRetries {
    // EditRecord's table lock (type 2 or 3), through the storage.
    int32_t EditTableTries = 900;
    int32_t EditTableDelayMs = 100;
    // The record lock of EditRecord and DeleteRecord.
    int32_t RecordTries = 15;
    int32_t RecordDelayMs = 100;
    // PostRecord's table lock (type 4 or 3): single tries, own pauses.
    int32_t PostTries = 2250;
    int32_t PostDelayMs = 40;
    // DeleteRecord's table lock (type 4 or 3): single tries, own pauses.
    int32_t DeleteTries = 900;
    int32_t DeleteDelayMs = 100;
    // OpenBlob's table lock (type 1), through the storage.
    int32_t BlobTries = 2250;
    int32_t BlobDelayMs = 40;
};

// The stream a caller of OpenBlob holds: it stands for one engine-side
// stream of the cursor's list and forwards to it. Freeing it closes the
// field's streams through the cursor (CloseBlob); a stream the cursor closed
// first (FreeBlobStreams, CloseTable) is detached and then reads as empty
// and ignores writes. Writes of more than 0 bytes and a SetSize that reaches
// the asked size mark the engine-side stream modified; a stream opened for
// writing is cut at its position when made (it starts empty and modified).
class TVRDCursorBLOBStream : public TVRDStream {
public:
    TVRDCursorBLOBStream(TVRDLocalCursor* cursor, TVRDLocalBLOBStream* engineStream);
    // Closes through the cursor when still attached; a failure of that close
    // is kept by the cursor (LastBlobCloseError) instead of being raised.
    ~TVRDCursorBLOBStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    void SetSize(int64_t newSize) override;
    int64_t GetSize() override;

    TVRDLocalBLOBStream* EngineStream() const { return engineStream_; }
    int32_t GetFieldNo() const;
    void Detach() { engineStream_ = nullptr; }

private:
    TVRDLocalCursor* cursor_;
    TVRDLocalBLOBStream* engineStream_;
};

// How the records of a filter "column = value" are found by the value's
// key (TVRDLocalCursor::PlanFilterKeySeek): the index that serves it, the
// column and the value node.
struct TVRDFilterKeySeek {
    int32_t IndexId = -1;
    // The index is unique over the column alone: a non-null value finds
    // one record at most.
    bool UniqueColumn = false;
    int32_t FieldNo = 0;
    TVRDExprNode* Value = nullptr;
};

class TVRDLocalCursor : public TVRDCursor {
public:
    explicit TVRDLocalCursor(TVRDBaseSession* session = nullptr, std::string_view tableName = {});
    // Closes the table; a failure of that close is dropped (destructors
    // never raise; call CloseTable first to see it).
    ~TVRDLocalCursor() override;

    // ---- tables

    void CreateTable(TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                     TVRDConstraintDefs& constraintDefs) override;
    void DeleteTable(bool force) override;
    void EmptyTable() override;
    void RenameTable(std::string_view newName) override;
    void InitFieldDefs() override;
    // "MEMORY" and "TEMP" tables that do not exist: 10028. Nothing when the
    // table is open already.
    void OpenTable() override;
    // Opens directly on a table storage (the index build's scan cursor).
    void OpenTableData(TVRDTableData* tableData);
    void CloseTable() override;
    // Closes the table for the table storage (a disk table left by its last
    // cursor sleeps and holds no lock) but keeps every definition the
    // cursor holds, for ReopenKeptTable. False, the definitions freed too,
    // when the storage did not stay (it could not sleep, or the cursor had
    // streams open): ReopenKeptTable would only fail.
    bool ReleaseTableKeepingDefinitions();
    // Opens the table again after ReleaseTableKeepingDefinitions: true when
    // the storage shows the definitions the cursor kept (the version they
    // were copied at); false, the table closed and the definitions freed,
    // when they changed meanwhile (another storage, other metadata). With
    // readFollows, the caller takes the read lock next (LockTable(1)): a
    // disk table's open takes it with the shared lock, and that request
    // takes it over.
    bool ReopenKeptTable(bool readFollows = false);
    // A table kept open from one run of a statement to the next starts the
    // next run as ReopenKeptTable leaves it: before the first record, with
    // no record accepted yet.
    void RewindKeptTable();
    // Whether the session holds its transaction's lock on this disk table
    // (TVRDDiskTableData::HoldsTransactionLock).
    bool HoldsTransactionLock();
    // The transaction's lock on this disk table, just taken, counts as the
    // one its changes keep to its end (TVRDDiskTableData::KeepPostedLock):
    // a post of the transaction takes no second one.
    void KeepTransactionLock();
    bool IsOpen() const { return TableData != nullptr; }
    void LockDatabaseData() override;
    void UnlockDatabaseData() override;
    // The database's all-tables lock held by this thread across a structure
    // change of several steps (TVRDDiskDatabaseData::HoldTableDefinitions);
    // nothing on a database of another engine.
    void HoldTableDefinitions();
    void ReleaseTableDefinitions();
    // One try (the caller polls).
    bool LockTable(int32_t lockType) override;
    void UnlockTable(int32_t lockType) override;
    // A disk table's lock of that type for the engine session, tries times
    // with the storage's pauses; true for other table storages.
    bool LockTable(int32_t lockType, int32_t tries, int32_t delayMs, bool flag);
    bool UnlockTable(int32_t lockType, bool flag);
    void RenameField(std::string_view oldName, std::string_view newName) override;
    TVRDIndexDefs& GetIndexDefs() override;
    void AddIndex(TVRDIndexDef& indexDef) override;
    void DeleteIndex(std::string_view indexName) override;
    void DeleteAllIndexes();
    void ReloadIndexDefs() override;
    // Field names of the dataset and of the table are both accepted; the
    // option lists hold "DESC" and "NO_CASE" marks, one per field.
    std::string CreateTemporaryIndex(const TStringList& fieldNames, const TStringList& descendingFields,
                                     const TStringList& caseInsensitiveFields) override;
    std::string CreateTemporaryIndex(const TStringList& fieldNames, const TStringList& descendingFields,
                                     const TStringList& caseInsensitiveFields, bool& created);
    bool HasIndexForFields(const TStringList& fieldNames, const TStringList& descendingFields,
                           const TStringList& caseInsensitiveFields) override;

    // ---- records

    // Table numbering.
    void CopyFieldToCursor(int32_t fieldNo, TVRDCursor* target, int32_t targetFieldNo) override;
    void CopyFieldToCursor(int32_t fieldNo, bool datasetNumbering, TVRDLocalCursor* target, int32_t targetFieldNo);
    void InitRecord(uint8_t* recordBuffer, bool applyDefaults) override;
    void FreeRecordBuffer(uint8_t*& recordBuffer) override;
    // What FreeRecordBuffer gives back to the storage (the buffer's BLOB
    // cache entries), the memory kept: a dataset keeps its record buffers
    // from one open to the next.
    void ReleaseRecordBuffer(uint8_t* recordBuffer);
    int64_t GetRecordCount() override;
    // A record found also gets its id written into the buffer at offset D.
    uint8_t GetRecord(uint8_t kind) override;
    // Every record of the table in storage order, the cursor left where it
    // stands (TVRDTableData::VisitRecordsInStorageOrder): what a walk from
    // the first record reads while the cursor has no filter, range, scan
    // key nor index. False when the table cannot be read now.
    bool VisitRecordsInStorageOrder(const TVRDStoredRecordVisit& visit);
    void SetRecNo(int64_t recNo) override;
    int64_t GetRecNo() override;
    int32_t CompareBookmarks(const uint8_t* a, const uint8_t* b) override;
    void GotoBegin() override;
    void GotoEnd() override;
    // Marks the next PostRecord() or CancelRecord() as ending an insert.
    void BeginInsert() override { inserting_ = true; }
    void EditRecord() override;
    // EditRecord for the record of CurrentRecordId, which the current buffer
    // does not hold yet: under the edit's locks the record is read into the
    // buffer instead of compared with it (-6 when it is gone).
    void ReadRecordForEdit();
    void CancelRecord() override;
    void PostRecord() override;
    void CancelRecord(bool isInsert);
    void PostRecord(bool isInsert);
    // PostRecord of an edit begun by ReadRecordForEdit inside a transaction,
    // with nothing run between but the caller's changes to the buffer (a
    // row of an UPDATE statement): the record was read under the
    // transaction's lock on the table, which lets no other session change
    // the table until the transaction ends, so the stored record is not
    // compared with the image before the edit again, and the table lock is
    // not taken again. Without that lock held now, as PostRecord(false).
    void PostRecordReadUnderTransactionLock();
    void DeleteRecord() override;
    // DeleteRecord of the record of CurrentRecordId while the session holds
    // its transaction's lock on the table (a DELETE statement inside a
    // transaction, from its second row on): no other session can change or
    // remove the record while that lock is held, so the buffer is not
    // compared with the stored record, and the caller need not read the
    // record first: the storage reads the stored record into the buffer for
    // its keys (-3 when there is none). The table lock is not taken again
    // for it; the record lock is, as other sessions' edits may hold one
    // beside that lock. Without the lock held now, as DeleteRecord, which
    // compares the buffer with the stored record.
    void DeleteRecordUnderTransactionLock();
    bool IsRecordLocked() override;
    void SetOrderFields(const TStringList& fieldNames, const TStringList& descendingFields,
                        const TStringList& caseInsensitiveFields, int32_t scanKeyFieldCount) override;
    void SetFilter(std::string_view filterText) override;
    void SetFilter(std::string_view filterText, bool partialCompare, bool caseInsensitive);
    void CancelFilter() override;
    bool Locate(TVRDBaseExpression* condition) override;
    // Each ";"-separated field equal to its value (an array of variants for
    // several fields), the first match from the start.
    bool Locate(std::string_view fieldNames, const rtl::TVariant& keyValues, bool partialKey, bool caseInsensitive);
    bool FindKey(uint8_t searchKind) override;
    // FindKey and the found record read into CurrentBuffer in one call of
    // the table (TVRDTableData::FindKeyRecord); read: the read's result.
    bool FindKeyRecord(uint8_t searchKind, uint8_t& read);
    // Every record whose key in the condition's index equals its key, in
    // storage order (TVRDTableData::FindEqualKeys); false when the table
    // could not be read.
    bool FindEqualKeys(const TVRDScanSearchCondition& condition, bool single, std::vector<TVRDRecordId>& found);
    // The records of a filter that is one comparison "column = value" of
    // this cursor's table, when an index serves it as a planned search would
    // take it (a primary or unique index before another): the entries of the
    // value's key in that index, in storage order (FindEqualKeys), without
    // building the conditions of every index and planning among them. False,
    // nothing found, when the cursor or its filter has another shape, no
    // index serves it, or the table could not be read: a planned search
    // finds them then.
    bool FindFilterKeyRecords(std::vector<TVRDRecordId>& found);
    // Its two halves, for a caller that runs the same filter again and
    // keeps what the first half works out while the cursor, its table's
    // definitions and its filter stay: the index, the column and the value
    // node (false when the filter has another shape or no index serves it);
    // then the records of the value's key, the key written into keyBuffer
    // (a record buffer of this cursor's size, zeroed).
    bool PlanFilterKeySeek(TVRDFilterKeySeek& seek);
    bool FindFilterKeyRecords(const TVRDFilterKeySeek& seek, uint8_t* keyBuffer, std::vector<TVRDRecordId>& found);
    // The second half for an UPDATE through editor (a cursor of this
    // session on the same disk table): when the key holds one record at most
    // and the session's transaction holds its lock on the table, the record
    // found is also locked and read into editor's current buffer as
    // ReadRecordForEdit would, within the search's read of the table
    // (TVRDDiskTableData::FindEqualKeyForEdit). Edited tells whether it was:
    // editor is then in its edit of that record, to post or cancel; else the
    // caller edits each record found as before.
    bool FindFilterKeyRecordsForEdit(const TVRDFilterKeySeek& seek, uint8_t* keyBuffer,
                                     std::vector<TVRDRecordId>& found, TVRDLocalCursor& editor, bool& edited);
    // Those records made the cursor's set of accepted records, as a planned
    // search from the edge makes it on its way: the cursor's steps read the
    // set instead of planning a search. The set carries the table's change
    // counter read before the walk, so that a change met by the walk or made
    // after it outdates the set and the next step plans again. False, the
    // set as it was, where FindFilterKeyRecords finds nothing.
    bool CollectFilterKeyRecords();
    // The same for a filter "A = value AND B BETWEEN low AND high" of this
    // cursor's table, run again with new values, whose last planned search
    // (KeptScanPlan) walked the range from (value, low) to (value, high) of
    // an index on (A, B, ...): the entries of that range make the set
    // (TVRDTableData::FindKeysInRange), without binding, combining and
    // planning the conditions again. Only where the new values make the
    // same range as a plan would (A and B integer columns, each value of its
    // column's own type and not null, low below high, B ascending in the
    // index): else false, the set as it was, and the step plans.
    bool CollectFilterRangeRecords();
    // The records found make the cursor's set, in storage order, under the
    // table's change counter read before they were looked for.
    void FillRecordSet(const std::vector<TVRDRecordId>& found, int32_t version);
    bool FindFirstByCondition(std::string_view fieldName, uint8_t comparison, const TVRDVariant& value) override;
    int64_t GetLastAutoincValue(int32_t fieldNo) override;
    void BeginAutoTransaction() override;
    void CommitAutoTransaction() override;
    void RollbackAutoTransaction() override;
    // Without raising: false when a constraint (keys included) refuses the
    // current buffer.
    bool CheckConstraints(bool forInsert) override;

    // ---- BLOB streams

    // Browsing, not inserting nor editing (the table's current record is
    // read again first on a shared disk table when no stream is open).
    std::unique_ptr<TVRDStream> OpenBlob(int32_t fieldNo, uint8_t openMode) override;
    // The stream of table field fieldNo of the current record, or nullptr
    // when a shared table stays locked or the record is gone.
    std::unique_ptr<TVRDStream> OpenBlob(bool isInsert, bool isEdit, int32_t fieldNo, uint8_t openMode,
                                         bool isBrowse);
    // Closes the streams of the stream's field.
    void CloseBlob(TVRDStream* blobStream) override;
    void CloseBlob(int32_t fieldNo);
    void FreeBlobStreams() override { FreeBlobStreams(false); }
    void FreeBlobStreams(bool onlyWritable);
    int32_t GetBlobStreamCount() const { return static_cast<int32_t>(blobStreams_.size()); }

    // ---- state

    int32_t LastErrorCode = 0;
    std::string LastErrorText;
    // The message of a close that a freed stream could not raise.
    std::string LastBlobCloseError;

    void SetLockRetries(const TVRDCursorLockRetries& retries) { retries_ = retries; }
    const TVRDCursorLockRetries& GetLockRetries() const { return retries_; }

    // The database storage of the engine session (20151 without one).
    TVRDDatabaseData* Database() const;
    // The bound disk table storage, or nullptr.
    TVRDDiskTableData* DiskTable() const;

private:
    friend class TVRDCursorBLOBStream;

    // A disk table of a multi-user database: the only kind that locks.
    TVRDDiskTableData* SharedDiskTable() const;
    bool IsTemporaryTable() const;
    // Whether the cursor's record buffers have a BLOB field's slot.
    bool BuffersHoldBlobs() const;
    // The record bitmap of a table given up with its definitions kept
    // (ReleaseTableKeepingDefinitions): never used until ReopenKeptTable
    // makes it anew for the storage it opens.
    std::unique_ptr<TVRDRecordBitmap> keptBitmap_;
    void FreeDefinitions();
    void ReloadConstraintDefs();
    // Index and constraint definitions, after an index was added or deleted.
    void ReloadDefinitions();
    // Table names of the list turned into the table's own field names.
    TStringList TableFieldNames(const TStringList& fieldNames) const;
    // Reads the record of CurrentRecordId again into the current buffer.
    uint8_t RereadCurrent();
    // The record of the buffer's id read again and compared with image (the
    // buffer itself when nullptr): 0, or missingCode / changedCode. The
    // buffer keeps its content either way.
    int32_t CompareWithStored(const uint8_t* image, int32_t missingCode, int32_t changedCode);
    void CopyBlobThroughStreams(int32_t tableFieldNo, TVRDLocalCursor* target, int32_t targetFieldNo);
    void PostRecord(bool isInsert, bool readUnderTransactionLock);
    // compare: whether a changed record is compared with the stored one
    // first.
    void WriteRecord(bool isInsert, bool compare = true);
    void DeleteRecord(bool underTransactionLock);
    // compare: whether the buffer is compared with the stored record first.
    void RemoveRecord(bool compare = true);
    bool TryTableLockLoop(TVRDDiskTableData* disk, uint8_t lockType, int32_t tries, int32_t delayMs);
    // EditRecord, or ReadRecordForEdit when read.
    void LockForEdit(bool read);
    std::unique_ptr<TVRDStream> OpenBlobStream(bool isInsert, int32_t fieldNo, uint8_t openMode);
    // Closes entry i and removes it from the list.
    void CloseBlobEntry(size_t i);
    // Closes the chosen entries (an empty one: nilCode).
    void CloseBlobEntries(const std::function<bool(const TVRDLocalBLOBStream&)>& chosen, int32_t nilCode);

    struct BlobEntry {
        std::unique_ptr<TVRDLocalBLOBStream> stream;
        TVRDCursorBLOBStream* handle = nullptr;
    };
    std::vector<BlobEntry> blobStreams_;
    // The storage's DefinitionsVersion when FieldDefs and ConstraintDefs
    // were last copied from it; 0 when they hold no copy.
    uint64_t definitionsVersion_ = 0;
    // BuffersHoldBlobs' answer for the copy of the definitions of that
    // version (versions are never reused): every buffer a statement frees
    // asks it again.
    mutable uint64_t blobsAnsweredFor_ = 0;
    mutable bool blobsAnswer_ = true;
    TVRDCursorLockRetries retries_;
    bool inserting_ = false;
    // The conditions of the last Locate by field names and of the last
    // FindFirstByCondition (TVRDExpression): the next search of the same
    // shape puts its values into the tree instead of building it. Busy while
    // a search uses it; a search started meanwhile builds its own.
    std::unique_ptr<TVRDBaseExpression> locateCondition_;
    std::unique_ptr<TVRDBaseExpression> fieldCondition_;
    bool locateConditionBusy_ = false;
    bool fieldConditionBusy_ = false;
    // What CollectFilterKeyRecords worked out from the filter (the index,
    // the column and the value node) and the key buffer it writes the value
    // into, kept while the table's definitions, the session and the filter
    // are the ones of that time: a kept statement's run again only writes
    // its new value into the key.
    struct KeptFilterSeek {
        const TVRDTableData* Table = nullptr;
        uint64_t Definitions = 0;
        int32_t SessionId = 0;
        const TVRDBaseExpression* Filter = nullptr;
        uint64_t FilterChanges = 0;
        TVRDFilterKeySeek Plan;
        std::vector<uint8_t> Key;
        std::vector<TVRDRecordId> Found;
    };
    KeptFilterSeek keptFilterSeek_;
    // What CollectFilterRangeRecords found in the filter (its nodes and
    // fields), kept under the same terms as keptFilterSeek_, with the two
    // key buffers the values are written into.
    struct KeptFilterRange {
        const TVRDTableData* Table = nullptr;
        uint64_t Definitions = 0;
        int32_t SessionId = 0;
        const TVRDBaseExpression* Filter = nullptr;
        uint64_t FilterChanges = 0;
        int32_t EqualField = -1;
        int32_t RangeField = -1;
        BaseType EqualType = BaseType::None;
        BaseType RangeType = BaseType::None;
        TVRDExprNode* Value = nullptr;
        TVRDExprNode* Low = nullptr;
        TVRDExprNode* High = nullptr;
        std::vector<uint8_t> Lower;
        std::vector<uint8_t> Upper;
        std::vector<TVRDRecordId> Found;
    };
    KeptFilterRange keptFilterRange_;
};

// The scan-cursor factory the engine's start-up registers: a local cursor
// in session on tableName, opened directly on tableData.
std::unique_ptr<TVRDCursor> CreateLocalScanCursor(TVRDBaseSession* session, std::string_view tableName,
                                                  TVRDTableData* tableData);

}  // namespace vrd
