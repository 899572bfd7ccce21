#pragma once
// TVRDTable: the dataset over one stored table. It opens the table by name
// through its own engine cursor, lets the application choose the index that
// orders the records (by name or by its fields), searches by key, limits the
// records to a key range, follows a master dataset, and tells whether the
// table exists.
//
// Index text: one text holds either an index name (IndexName) or a
// ";"-separated field list (IndexFieldNames); setting one clears the other.
//
// Keys and ranges: the key buffers of the dataset base hold the lookup key
// (FindKey, GotoKey), the range being edited (SetRangeStart, SetRangeEnd)
// and the range applied to the cursor. Editing a key puts the dataset in
// dsSetKey with that buffer as the record; Post keeps the key, Cancel brings
// back what the buffer held before. The cursor keeps references to the
// range start and end buffers, not copies.
//
// Master/detail: MasterFields are matched in order to the columns of the
// current index. Each move of the master sets the detail's range to the
// master's values, and a new detail record takes them in its index fields.
//
// Table locks: GotoKey, ApplyRange and CancelRange reposition under the
// table lock of type 1 when it can be had within TableLockTries tries, and
// without it otherwise.
//
// Table DDL (table_ddl.cpp): CreateTable, DeleteTable, EmptyTable and
// RenameTable work through a cursor made for the call only (never opened by
// the dataset) in the attached database component's engine session; each
// holds database-use flag 3 for its duration. AddIndex and DeleteIndex hold
// flag 5 and use the open table's cursor or a temporary one. A definition
// list filled by the caller is the source of CreateTable: the advanced lists
// when they are filled (the SQL engine's way), else the framework's.
//
// Whole-table work (table_copy.cpp): CopyTable, ImportTable and
// RestructureTable create their target and move the records with
// CopyRecords (table_copy.h), appending what they cannot copy to a log.
// Each has a Before, a progress and an After event; a step whose event is
// not assigned shows the engine's wait window instead (engine_dialogs.h),
// unless the database component is silent or the table is temporary.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/dataset/dataset.h"
#include "platform/data/data_source.h"

namespace vrd {

class TVRDTable : public TVRDDataSet {
public:
    static constexpr int32_t kTableLockTries = 900;
    static constexpr int32_t kTableLockDelayMs = 100;
    // The table lock of type 6 that AddIndex needs while it builds.
    static constexpr int32_t kIndexLockTries = 50;
    static constexpr int32_t kIndexLockDelayMs = 100;

    explicit TVRDTable(data::TComponent* owner);
    ~TVRDTable() override;

    // ---- published properties

    const std::string& TableName() const { return tableName_; }
    // While loading only stores; otherwise, when it differs: the dataset
    // must be closed, then stored and dePropertyChange sent.
    void SetTableName(std::string_view name);
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value);
    // The table lives in the temporary storage ("TEMP").
    bool Temporary() const { return temporary_; }
    void SetTemporary(bool value);
    // Whether a table of a component that a session made (such as "TEMP")
    // keeps everything in memory instead of using temporary files.
    void SetDisableTempFiles(bool value) { disableTempFiles_ = value; }
    std::string IndexName() const { return fieldsIndex_ ? std::string() : indexText_; }
    void SetIndexName(std::string_view name) { SetIndex(name, false); }
    std::string IndexFieldNames() const { return fieldsIndex_ ? indexText_ : std::string(); }
    void SetIndexFieldNames(std::string_view fields) { SetIndex(fields, !fields.empty()); }
    data::TDataSource* MasterSource() const { return masterLink_.DataSource(); }
    // "Circular datalinks are not allowed" for a data source that follows
    // this table.
    void SetMasterSource(data::TDataSource* source);
    const std::string& MasterFields() const { return masterLink_.FieldNames(); }
    void SetMasterFields(const std::string& fields) { masterLink_.SetFieldNames(fields); }
    bool StoreDefs = false;

    // Whether the table exists in the database; False for any failure.
    bool Exists();

    // The index definitions of the dataset (IndexDefs, AdvIndexDefs and
    // RestructureIndexDefs) are made when first asked for through
    // IndexDefs().Update(), not at every open: for a table a query only
    // reads, whose cursor answers every question about indexes itself.
    void SetIndexDefsOnDemand(bool value) { indexDefsOnDemand_ = value; }

    // ---- copy, import and restructure (table_copy.cpp)

    // The source dataset, the percentage done and whether to go on (the
    // handler clears it to stop).
    using TCopyProgressEvent = std::function<void(data::TDataSet& source, int32_t percentDone, bool& continueWork)>;
    TDataSetNotifyEvent BeforeCopy, AfterCopy;
    TCopyProgressEvent OnCopyProgress;
    TDataSetNotifyEvent BeforeImport, AfterImport;
    TCopyProgressEvent OnImportProgress;
    TDataSetNotifyEvent BeforeRestructure, AfterRestructure;
    TCopyProgressEvent OnRestructureProgress;

    // Copies the table, definitions and records, into a new table of this
    // database (targetFile empty), of the in-memory storage ("MEMORY") or of
    // another database file. With ignoreErrors the refusals go to the log
    // and the answer is False; record failures are logged and skipped and
    // the answer stays True. The table ends as it was found (open at the
    // same record, or closed).
    bool CopyTable(std::string_view newTableName, std::string& log, bool& continueWork,
                   std::string_view targetFile = {}, std::string_view targetPassword = {}, bool ignoreErrors = false,
                   bool overwrite = false, bool copyIndexes = true, int32_t progressLow = 0,
                   int32_t progressHigh = 100);
    // Creates this (closed) table with the definitions of source (its
    // engine definitions when it is an engine dataset, else its field
    // definitions and those of indexDefs that have fields) and copies its
    // records. True exactly when nothing was logged.
    bool ImportTable(data::TDataSet& source, std::string& log, const data::TIndexDefs* indexDefs = nullptr);
    // Rebuilds this (closed) table from RestructureFieldDefs and
    // RestructureIndexDefs, keeping the records (fields matched by FieldId).
    // The table ends closed under its name: the new structure when the
    // answer is True, the old table otherwise.
    bool RestructureTable(std::string& log);
    // Opens the table once with the storage's repair switch, so that a
    // repair copy reads what can still be read.
    void PrepareRepair();

    // Lock waits of GotoKey, ApplyRange and CancelRange.
    void SetTableLockRetries(int32_t tries, int32_t delayMs) {
        tableLockTries_ = tries;
        tableLockDelayMs_ = delayMs;
    }

    // Lock waits of AddIndex.
    void SetIndexLockRetries(int32_t tries, int32_t delayMs) {
        indexLockTries_ = tries;
        indexLockDelayMs_ = delayMs;
    }

    // ---- table DDL (table_ddl.cpp)

    // Creates the table from its definitions (refused in a transaction:
    // 20182). Invalid definitions are refused before anything is made
    // (30499, 30453, 20257).
    void CreateTable();
    // Closes the table first; refused in a transaction (20183).
    void DeleteTable();
    // All records deleted, auto-increment values restarted; the table must
    // be closed. Works inside a transaction too.
    void EmptyTable();
    // Refused in a transaction (20181); TableName takes the new name.
    void RenameTable(std::string_view newName);
    // Opens the table exclusively for the change (refused in a transaction:
    // 20179); the index columns follow the new name.
    void RenameField(std::string_view oldName, std::string_view newName);
    // Builds an index over fields under the table lock of type 6 (20228 when
    // another user holds the table). A column is descending when the
    // descending list names it, or when that list is empty and options say
    // so; the same for case-insensitive. Refused: an empty name (20046),
    // no fields (20047), a transaction (20175).
    void AddIndex(std::string_view name, std::string_view fields, data::TIndexOptions options,
                  std::string_view descFields = {}, std::string_view caseInsFields = {});
    // Refused in a transaction (20177).
    void DeleteIndex(std::string_view name);

    // ---- indexes and keys

    // The field of column i of the current index ("Field index out of
    // range", "Cannot access index field '%s'").
    data::TField& GetIndexField(int32_t i);
    void SetIndexField(int32_t i, const rtl::TVariant& value) { GetIndexField(i).SetValue(value); }

    // Key editing of the lookup key (SetKey clears it, EditKey keeps it).
    void SetKey() { SetKeyBuffer(kiLookup, true); }
    void EditKey() { SetKeyBuffer(kiLookup, false); }
    void SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
    void SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
    void EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
    void EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }
    // Moves to the record whose leading index columns hold values ("No
    // index currently active" without a current index).
    bool FindKey(const std::vector<rtl::TVariant>& values);
    // Moves to the record of the lookup key; False (no move) when none.
    bool GotoKey();
    // Limits the records to the edited range and goes to the first.
    void ApplyRange();
    // Drops the range; the current record stays.
    void CancelRange();

    void Post() override;
    void Cancel() override;

    // ---- services for the SQL engine

    // The last value the table's autoincrement field of that name gave out
    // (the field must have a field object: FieldByName).
    int64_t GetLastAutoincValue(std::string_view fieldName);
    // Finds or makes a temporary index over the fields; its name.
    std::string CreateTemporaryIndex(const TStringList& fieldNames, const TStringList& descendingFields,
                                     const TStringList& caseInsensitiveFields);
    bool HasIndexForFields(const TStringList& fieldNames, const TStringList& descendingFields,
                           const TStringList& caseInsensitiveFields);
    // Orders the cursor by the fields and makes its index the current one.
    void SetOrderFields(const TStringList& fieldNames, const TStringList& descendingFields,
                        const TStringList& caseInsensitiveFields, int32_t scanKeyFieldCount = 0);
    // Reads in the other table's order (its index and scan key count).
    void CopyIndexState(TVRDTable& other);

    // ---- provider support (table_provider.cpp; no provider here: tests
    // call them directly)

    std::string PSGetTableName() override;
    // A non-empty text becomes TableName.
    void PSSetCommandText(const std::string& text) override;
    // The index definitions with one of the kinds' options (all for 0).
    std::unique_ptr<data::TIndexDefs> PSGetIndexDefs(data::TIndexOptions kinds) override;
    // A copy of the current index's definition, else of the first primary,
    // else of the first unique index, each only when every one of its
    // fields has a field object; nullptr when none qualifies.
    std::unique_ptr<data::TIndexDef> PSGetDefaultOrder() override;
    // The fields of the first primary or unique index whose fields all have
    // field objects (any, when there are no field objects); else every
    // field. Empty for a table that does not exist.
    std::string PSGetKeyFields() override;
    // Parameters (by name: that field; unnamed: index field i) limit the
    // records to that key; none cancels the range. The table is reset.
    void PSSetParams(const data::TParams& params) override;

    // ---- framework and base operations

    data::TDataSource* GetDataSource() override { return masterLink_.DataSource(); }
    void DataEvent(data::TDataEvent event, data::TField* field) override;
    void InitFieldDefs() override;
    void UpdateIndexDefs() override;
    TVRDLocalCursor* CreateEngineCursor() override;
    void InitCursor() override { CheckMasterRange(); }

protected:
    // The master's values (detail), OnNewRecord, then ApplyBlobDefaults.
    void DoOnNewRecord() override;
    // Writes the default of each BLOB and MEMO field that has one into the
    // new record: the value of its default expression (its stored text when
    // that cannot be worked out), else the stored default, as text.
    void ApplyBlobDefaults();

    // "Missing TableName property" for a name of blanks.
    void CheckTableName() const;
    // A new cursor with the table open; freed again on any failure.
    TVRDLocalCursor* OpenEngineCursor();
    // Adds a definition for every data field object that FieldDefs lacks.
    void AddFieldDefsOfFieldObjects();
    // Whether a cursor of this table keeps everything in memory.
    bool InMemoryRequestFor(const TVRDDatabase& database) const;

    // Steps of CreateTable over AdvFieldDefs / AdvIndexDefs.
    // Empty-text defaults and limits become none, the others take the
    // field's base type; sizes only where a size means something.
    void NormalizeAdvFieldDefs();
    void ValidateAdvFieldDefs();
    // Index columns over fields that are not texts or byte arrays, and
    // columns without a positive length, get the default indexed length.
    void FixIndexColumnSizes();
    // The engine index name of an index text: the name itself, or the
    // index over a field list ("No index for fields '%s'").
    std::string GetIndexParams(std::string_view text, bool fieldsIndex);
    void SetIndex(std::string_view text, bool fieldsIndex);

    using TVRDDataSet::SetKeyBuffer;
    void SetKeyBuffer(TKeyIndex which, bool clear);
    void SetKeyFields(TKeyIndex which, const std::vector<rtl::TVariant>& values);
    void PostKeyBuffer(bool commit);
    // Hands the edited range to the cursor; False when it is the one
    // applied already.
    bool SetCursorRange();
    void SetLinkRanges(const std::vector<data::TField*>& masterFields);
    void CheckMasterRange();

private:
    enum class TLongWork { Copy, Import, Restructure };
    // Before, progress and after step of a long work: the event when
    // assigned, else the wait window when the table may show one.
    void DoBeforeLongWork(TLongWork work);
    TCopyProgressEvent LongWorkProgress(TLongWork work);
    void DoAfterLongWork(TLongWork work);
    bool MayShowWaitWindow();
    // Whether targetFile names the file (or storage) this table lives in.
    bool IsOwnDatabaseFile(std::string_view targetFile);
    std::string OwnDatabaseFileText();

    void MasterChanged();
    void MasterDisabled();
    // Runs reposition under the table lock of type 1 when it can be had.
    template <typename F>
    void UnderTableLock(F&& reposition);
    // Runs edit in a temporary dsSetKey state with buffer as the key buffer.
    template <typename F>
    void EditKeyBuffer(uint8_t* buffer, F&& edit);
    static std::string BlobDefaultText(const TVRDFieldDef& def);
    int32_t KeyFieldCount(const uint8_t* keyBuffer) const;
    void SetKeyFieldCount(uint8_t* keyBuffer, int32_t count) const;

    std::string tableName_;
    bool exclusive_ = false;
    bool temporary_ = false;
    std::string indexText_;
    bool fieldsIndex_ = false;
    data::TMasterDataLink masterLink_{*this};
    // Passed to the cursor for a table of a component made by a session.
    bool disableTempFiles_ = false;
    bool repair_ = false;
    bool indexDefsOnDemand_ = false;
    // The wait window of a long work is shown.
    bool waitShown_ = false;
    int32_t tableLockTries_ = kTableLockTries;
    int32_t tableLockDelayMs_ = kTableLockDelayMs;
    int32_t indexLockTries_ = kIndexLockTries;
    int32_t indexLockDelayMs_ = kIndexLockDelayMs;

    // The cursor for one DDL call: not opened, exclusive.
    std::unique_ptr<TVRDLocalCursor> MakeCallCursor(bool creating);
    // Runs change with such a cursor under database-use flag 3.
    template <typename F>
    void WithCallCursor(bool creating, F&& change);
    void CreateTableWith(TVRDLocalCursor& cursor);
    // Runs change under database-use flag 5 with the open table's cursor
    // or a temporary one; the index definitions are read again afterwards.
    template <typename F>
    void WithIndexCursor(F&& change);
};

}  // namespace vrd
