#pragma once
// TVRDDataSet: the common base of the engine's table and query datasets.
// It implements the framework's record hooks (platform/data/dataset.h) over
// one engine cursor, attaches its database component through database-use
// flags, and turns the cursor's refusals into EVRDEngineError.
//
// Record buffer (D = the cursor's RecordDataSize; the cursor allocates whole
// buffers because the dataset adds its calculated-field size to the
// cursor's allocation size when it opens):
//
//   offset  size  content
//   0       D     record data in the engine's layout (null bitmap, fields)
//   D       6     bookmark: the record id (int32 page number, uint16 slot)
//   D + 6   1     bookmark flag: 0 current, 1 before first, 2 after last,
//                 3 inserted
//   D + 7   C     calculated-field area: per calculated or lookup field, at
//                 its Offset, one "has value" byte, then the value; a wide
//                 string there is a uint32 handle into the dataset's text
//                 holders (0: none)
//
// The framework's bookmark is 7 bytes; its data is the 6-byte record id.
// Key buffer: D bytes of record data, a modified byte, an exclusive byte, an
// int32 key field count (0: all columns of the index): D + 6 bytes.
// Multi-byte values in buffers are read and written with memcpy.
//
// Database-use flags (bits 0..15): the dataset holds its database component
// while any is set. 0 while open, 1 a prepared query (never set here), 2 a
// query's ExecSQL, 3 a table created, deleted, emptied or renamed, 4 a
// closed table reading its field definitions, 5 a table's index
// definitions, 10 a provider transaction, 11 a repair copy. Releasing the
// last flag hands the component back to its session under the session
// lock.
//
// Cursor ownership: CreateEngineCursor returns the cursor the dataset works
// on. The dataset frees it when it closes, unless it is ExternalCursor
// (handed in from outside, never freed here).
//
// Calculated wide strings: a record buffer's slot holds a handle into the
// dataset's holder registry; the holder is made on the first assignment and
// reused by later ones. Freeing or clearing the buffer releases its
// holders, closing the dataset releases the rest, so a dataset opened again
// and again does not grow.
//
// Every refusal of the cursor during edit, cancel, post and delete is raised
// as EVRDEngineError with the cursor's LastErrorCode and LastErrorText
// (CheckEngineError); a failed post keeps the state and the old-value
// buffer, so that the edit can be posted again or cancelled.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/meta/meta_defs.h"
#include "engine/sql/defs/adv_defs.h"
#include "engine/sql/session/database.h"
#include "platform/data/dataset.h"

namespace vrd {

class TVRDBaseExpression;
class TVRDBLOBStream;
class TVRDLocalCursor;
class TVRDVariant;
class TVRDStream;

class TVRDDataSet : public data::TDataSet, public TVRDDatabaseClient {
public:
    using TUpdateRecordEvent =
        std::function<void(data::TDataSet& dataSet, data::TUpdateKind kind, data::TUpdateAction& action)>;

    static constexpr std::string_view kCurrentVersion = "7.50 ";
    static constexpr int32_t kBookmarkSize = 7;
    static constexpr int32_t kRecordIdSize = 6;

    // The database-use flags.
    static constexpr int32_t kFlagOpen = 0;
    static constexpr int32_t kFlagPrepared = 1;
    static constexpr int32_t kFlagExecSQL = 2;
    static constexpr int32_t kFlagTableChange = 3;
    static constexpr int32_t kFlagFieldDefs = 4;
    static constexpr int32_t kFlagIndexDefs = 5;
    static constexpr int32_t kFlagProvider = 10;
    static constexpr int32_t kFlagRepair = 11;

    // The six key buffers, in this order.
    enum TKeyIndex : int32_t {
        kiLookup,  // FindKey, GotoKey
        kiRangeStart,
        kiRangeEnd,
        kiCurRangeStart,  // the range applied to the cursor
        kiCurRangeEnd,
        kiSave,  // restored when key editing is cancelled
        kKeyBufferCount,
    };
    // Offsets within a key buffer, after the record data.
    static constexpr int32_t kKeyModifiedOffset = 0;
    static constexpr int32_t kKeyExclusiveOffset = 1;
    static constexpr int32_t kKeyFieldCountOffset = 2;

    explicit TVRDDataSet(data::TComponent* owner);
    // Frees the old-value buffer and closes (a failure of the close goes to
    // the application's handler).
    ~TVRDDataSet() override;

    // ---- published properties

    const std::string& DatabaseName() const { return databaseName_; }
    // While loading only stores the name (and InMemory). Otherwise, when it
    // differs: the dataset must be closed (CheckInactive), a dataset still
    // holding its component is refused ("Cannot perform this operation on
    // an open database"); then stored, InMemory set, dePropertyChange sent.
    void SetDatabaseName(std::string_view name);
    const std::string& SessionName() const { return sessionName_; }
    void SetSessionName(std::string_view name);
    // True exactly when DatabaseName is "MEMORY" (case ignored).
    bool InMemory() const { return inMemory_; }
    // CheckInactive; True also stores "MEMORY" as DatabaseName.
    void SetInMemory(bool value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    std::string_view CurrentVersion() const { return kCurrentVersion; }
    // Has no effect: the version is the engine's.
    void SetCurrentVersion(std::string_view) {}
    TUpdateRecordEvent OnUpdateRecord;

    // ---- state

    TVRDLocalCursor* Cursor() const { return cursor_; }
    // FindKey on the cursor (its search key set) and, when it finds, the
    // found record shown as Resync(rmExact) would show it, read under the
    // same lock as the search. False, nothing moved, when nothing is found.
    bool FindKeyAndShow(uint8_t searchKind);
    TVRDLocalCursor* ExternalCursor() const { return externalCursor_; }
    void SetExternalCursor(TVRDLocalCursor* cursor) { externalCursor_ = cursor; }
    TVRDDatabase* Database() const { return database_; }
    uint16_t DatabaseFlags() const { return databaseFlags_; }
    bool HasDatabaseFlag(int32_t flag) const { return (databaseFlags_ & (1u << flag)) != 0; }
    int32_t IndexFieldCount() const { return static_cast<int32_t>(indexFieldMap_.size()); }
    // 1-based field numbers of the current index's columns.
    const std::vector<uint16_t>& IndexFieldMap() const { return indexFieldMap_; }

    data::TIndexDefs& IndexDefs() { return indexDefs_; }
    TVRDFieldDefs& EngineFieldDefs() { return engineFieldDefs_; }
    TVRDIndexDefs& EngineIndexDefs() { return engineIndexDefs_; }
    TVRDAdvIndexDefs& AdvIndexDefs() { return advIndexDefs_; }
    TVRDAdvFieldDefs& AdvFieldDefs() {
        TakeRestructureCopy();
        return advFieldDefs_;
    }
    TVRDAdvIndexDefs& RestructureIndexDefs() { return restructureIndexDefs_; }
    TVRDAdvFieldDefs& RestructureFieldDefs() {
        TakeRestructureCopy();
        return restructureFieldDefs_;
    }
    TVRDConstraintDefs& ConstraintDefs() { return constraintDefs_; }

    // Made on the first use after an open (most opens never set a key or a
    // range); none while closed.
    uint8_t* KeyBuffers(TKeyIndex i) {
        if (keyBuffersDue_ && cursor_ != nullptr) {
            keyBuffersDue_ = false;
            AllocKeyBuffers();
        }
        return keyBuffers_[static_cast<size_t>(i)];
    }

    // Set while CreateBlobStream refreshes the dataset.
    bool BlobRefreshGuard() const { return blobRefreshGuard_; }
    void SetBlobRefreshGuard(bool value) { blobRefreshGuard_ = value; }

    // Live calculated wide-string holders.
    int32_t CalcTextHolderCount() const;

    // ---- own virtual operations

    // Closes the dataset (the database component calls it when it
    // disconnects, and detaches it itself).
    void DisconnectDataSet() override;
    bool IsQueryDataSet() const override { return false; }
    bool IsStatementTable() const override { return statementTable_; }
    // Set by the statement that opens the dataset for itself.
    void MarkStatementTable() { statementTable_ = true; }
    // Opens without reading a first row: the dataset stands at its end
    // (Eof) until First. For a statement's table leaf, which reads its rows
    // through First only once its condition is set; a row read at open
    // would cost a read of its own, under a lock of its own.
    void OpenWithoutFirstRow();
    // Sets or clears one database-use flag (0..15); the first set attaches
    // the database component, the last clear hands it back.
    virtual void SetDatabaseFlag(int32_t flag, bool value);
    // The cursor for an open; the base makes none (nullptr).
    virtual TVRDLocalCursor* CreateEngineCursor();
    // Frees the cursor unless it is ExternalCursor; both become null.
    virtual void DestroyEngineCursor();
    // Called last by InternalOpen; nothing here.
    virtual void InitCursor() {}

    // ---- services for the table, query and BLOB stream

    // The record buffer of the present state (dsBrowse: none when empty;
    // dsSetKey: KeyBuffer; dsOldValue: the old-value buffer; ...).
    uint8_t* GetActiveRecordBuffer() const { return ActiveRecordBuffer(); }
    // Runs use with the fields reading and writing buffer, a record buffer
    // of the cursor's that the dataset does not show (a statement writing
    // rows through the cursor itself), instead of the active record; the
    // state and the record shown are as before when it returns or throws.
    // The fields check what they check on an edit (range, length); a
    // required field left empty fails as a post would fail.
    void UseFieldsOn(uint8_t* buffer, const std::function<void()>& use, bool checkRequired);
    // The six key buffers through the cursor, each initialised; a failure
    // frees those made.
    void AllocKeyBuffers();
    void FreeKeyBuffers();
    // All fields null, flags and count zero; returns buffer.
    uint8_t* InitKeyBuffer(uint8_t* buffer);
    // Drops the cursor's range; true when an applied range was set (its
    // buffers are then initialised).
    bool ResetRange();
    // IndexFieldMap from the cursor's current index; 10325 "Cannot find
    // index %s" when the index is not among the cursor's definitions.
    void UpdateIndexFieldMap();
    // ResetRange, UpdateCursorPos, the cursor's index (empty: none), then
    // UpdateIndexFieldMap.
    void SwitchToIndex(std::string_view indexName);
    // The component named DatabaseName, opened by the session named
    // SessionName (20002 "Invalid session name '%s'" when none).
    TVRDDatabase* OpenDatabase();
    // Hands database back to its session.
    void CloseDatabase(TVRDDatabase* database);
    // With SessionName and DatabaseName set: a component of the default
    // session joins the named session when that session knows none.
    void BindDatabaseSession();

    // The engine BLOB stream of field in the active record, for a
    // TVRDBLOBStream: a write or read-write mode needs dsInsert or dsEdit
    // (10111 "Dataset not in edit or insert mode").
    std::unique_ptr<TVRDStream> OpenBlob(data::TField& field, data::TBlobStreamMode mode);

    // ---- framework operations reachable from outside

    // Closing in dsEdit or dsInsert cancels the engine's edit first.
    void SetActive(bool value) override;
    // Whether the record of bookmark still exists; the position stays.
    bool BookmarkValid(const uint8_t* bookmark) override;
    // (nil, nil) 0, (b, nil) -1, (nil, b) 1, else the cursor's order.
    int CompareBookmarks(const uint8_t* a, const uint8_t* b) override;
    void SetRecNo(int64_t n) override;
    // 10107 "Dataset is in read only mode" for writing into a read-only
    // dataset; else a TVRDBLOBStream of field.
    std::unique_ptr<rtl::TStream> CreateBlobStream(data::TField& field, data::TBlobStreamMode mode) override;
    void CloseBlob(data::TField& field) override;
    // kErrValueTooLong for a BYTES or VARBYTES value beyond the column.
    [[noreturn]] void RefuseLongValue(data::TField& field) override;
    // The cursor's table definition of a data field (nullptr when its number
    // is not one of the cursor's).
    const TVRDFieldDef* EngineFieldDef(const data::TField& field) const;
    // Native form to field form (toNative false) and back: dates, times,
    // SQL time stamps and wide strings; the framework's for the rest.
    void DataConvert(data::TField& field, const void* source, void* target, bool toNative) override;

    // ---- filters (dataset_filters.cpp)
    //
    // The cursor does the filtering: the dataset hands it the Filter text
    // with its options and, while OnFilterRecord is assigned, RecordFilter
    // as the record callback. Changes on an open dataset take effect at
    // once (see each setter).

    // Open: CheckBrowseMode, stored, and when Filtered ApplyFilter and First.
    void SetFilterText(const std::string& text) override;
    void SetFilterOptions(data::TFilterOptions options) override;
    // Open: CheckBrowseMode; a change applies or cancels the filter; then
    // First (True) or Refresh (False), also when the value stays.
    void SetFiltered(bool value) override;
    // Open: CheckBrowseMode; when assigned-ness changes the filter is applied
    // (Filtered) or cancelled; then First when Filtered.
    void SetOnFilterRecord(TFilterRecordEvent handler) override;
    // Filtered with OnFilterRecord assigned (or a search applying the
    // filter for its own duration).
    bool HasRecordFilter() const;

    // ---- provider support (no provider here: tests call them directly)
    bool PSIsSQLBased() override { return true; }
    bool PSIsSQLSupported() override { return true; }
    std::string PSGetQuoteChar() override { return "`"; }
    // Holds database-use flag 10 while the component's transaction runs.
    void PSStartTransaction() override;
    // Commit (flushed) or roll back; flag 10 is released on every way out.
    void PSEndTransaction(bool commit) override;
    // The cursor's engine session has a transaction open.
    bool PSInTransaction() override;
    // Runs the text with a copy of params as a query on this dataset's
    // database, session and in-memory setting, through the runner the SQL
    // layer's start-up registers (30901 without one); the rows the
    // statements changed.
    int32_t PSExecuteStatement(const std::string& sql, const data::TParams& params) override;
    // OnUpdateRecord with the action starting at uaFail: true exactly when
    // the handler set uaApplied (false without a handler).
    bool PSUpdateRecord(data::TUpdateKind kind, data::TDataSet& delta) override;
    // An open dataset is closed and opened again.
    void PSReset() override;

    // ---- services for the query engine (dataset_services.cpp); without a
    // cursor each raises "Nil pointer occured" with its own code. Field
    // numbers count from 0, in the table's numbering or the visible one.

    // Field n of the active record; a BLOB, MEMO or WIDEMEMO value is read
    // whole through a BLOB stream (null when empty).
    void GetFieldValue(TVRDVariant& value, int32_t fieldNo, bool tableNumbering);
    // Into field n of the active record; a non-null value of a BLOB field
    // goes through a BLOB stream in write mode.
    void SetFieldValue(const TVRDVariant& value, int32_t fieldNo, bool tableNumbering);
    // Field n of the active record into the target's active record (target
    // field in the table's numbering); MEMO text into a WIDEMEMO and back is
    // converted.
    void CopyFieldTo(int32_t fieldNo, bool tableNumbering, TVRDDataSet* target, int32_t targetFieldNo);
    // The cursor's extra filter condition, bound to it (nullptr: none).
    void SetFilterExpression(TVRDBaseExpression* condition);
    // The cursor shows the named fields under the result names: the dataset
    // reopens over the same cursor and owns it afterwards. When the reopen
    // fails the dataset ends closed and the cursor freed.
    void SetProjection(const TStringList& fieldNames, const TStringList& resultNames);
    // Before the open: the open shows the named fields under the result
    // names as SetProjection would, without a second open. When the table
    // lacks one of the names the open shows every field. Holds until the
    // dataset closes.
    void SetProjectionAtOpen(TStringList fieldNames, TStringList resultNames);
    // Whether this open shows exactly that projection (SetProjectionAtOpen).
    bool ShowsProjectionAtOpen(const TStringList& fieldNames, const TStringList& resultNames) const {
        return projectedAtOpen_ && fieldNames == openFieldNames_ && resultNames == openResultNames_;
    }
    bool ProjectedAtOpen() const { return projectedAtOpen_; }
    bool HasScanKeyFields() const;
    bool HasCurrentIndex() const;

protected:
    // ---- filters and searches (dataset_filters.cpp)

    // The Filter text (or none) and the record callback to the cursor.
    void ApplyFilter();
    // The cursor's filter text goes; the record callback stays.
    void CancelFilter();
    // The cursor's verdict on one record: OnFilterRecord in dsFilter over
    // buffer; a raising handler goes to the application's handler and the
    // record keeps the verdict so far.
    bool RecordFilter(uint8_t* buffer);
    void SetFilterData(const std::string& text, data::TFilterOptions options);
    // A record filter judges every record again.
    void InternalRefresh() override;
    bool FindRecord(bool restart, bool goForward) override;
    // The cursor's search reads the record found into TempBuffer (never
    // into the buffer shown); 10271 without a cursor.
    bool LocateRecord(std::string_view keyFields, const rtl::TVariant& keyValues,
                      data::TLocateOptions options) override;

    // ---- record buffers
    uint8_t* AllocRecordBuffer() override;
    void FreeRecordBuffer(uint8_t*& buffer) override;
    void InternalInitRecord(uint8_t* buffer) override;
    void InitRecord(uint8_t* buffer) override;
    int32_t GetRecordSize() override;
    void ClearCalcFields(uint8_t* buffer) override;
    void GetBookmarkData(const uint8_t* buffer, uint8_t* data) override;
    void SetBookmarkData(uint8_t* buffer, const uint8_t* data) override;
    data::TBookmarkFlag GetBookmarkFlag(const uint8_t* buffer) override;
    void SetBookmarkFlag(uint8_t* buffer, data::TBookmarkFlag flag) override;

    // ---- navigation
    data::TGetResult GetRecord(uint8_t* buffer, data::TGetMode mode, bool doCheck) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalGotoBookmark(const uint8_t* bookmark) override;
    void InternalSetToRecord(uint8_t* buffer) override;
    int64_t GetRecordCount() override;
    int64_t GetRecNo() override;
    bool GetCurrentRecord(uint8_t* buffer) override;

    // ---- open and close
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() const override { return cursor_ != nullptr; }
    bool GetCanModify() override;
    bool GetIsIndexField(const data::TField& field) override;
    void InternalHandleException() override;

    // ---- field values
    bool GetFieldData(data::TField& field, void* buffer) override;
    void SetFieldData(data::TField& field, const void* buffer) override;

    // ---- editing
    void InternalInsert() override;
    void InternalEdit() override;
    void InternalCancel() override;
    void InternalPost() override;
    void InternalAddRecord(uint8_t* buffer, bool append) override;
    void InternalDelete() override;

    // The cursor of a dataset that makes it inside CreateEngineCursor (so
    // that what follows there already works on it).
    void SetCursor(TVRDLocalCursor* cursor) { cursor_ = cursor; }
    // FieldDefs, EngineFieldDefs, AdvFieldDefs and RestructureFieldDefs from
    // the definitions of cursor.
    void FieldDefsFromCursor(TVRDLocalCursor& cursor);

    // What the framework's field types do not tell of a column: the range
    // of its integer or SINGLE type (a BYTE, a CARDINAL or a SINGLE is a
    // wider field type) and whether a BLOB holds wide text.
    void ApplyColumnRules();

    // The data fields whose column the record buffers hold in the field's
    // own native form read it straight from the buffer (field.h's direct
    // reads), from the cursor's definitions as they stand; the open sets
    // them last. Anything that may change the cursor's definitions or
    // their mapping while open clears them first: the fields then ask
    // GetFieldData again until the next open.
    void SetDirectReads();
    void ClearDirectReads();

    // The calculated-field area of a record buffer.
    uint8_t* CalcArea(uint8_t* buffer) const;
    // The 6 record-id bytes and the flag byte of a record buffer.
    int32_t BookmarkOffset() const;

    // ---- field definitions kept from one open to the next

    // Asked by the close: whether the next open will show a result of the
    // same shape through the same cursor, so that the definitions of this
    // open are kept for it instead of freed (none by default).
    virtual bool KeepsDefinitionsAtClose() { return false; }
    // Puts back the definitions the last close kept, with the cursor's
    // record sizes set again as its own definitions give them: false, with
    // nothing changed, when none were kept.
    bool ReuseKeptDefinitions();
    // Lets go of the definitions the last close kept, as that close would
    // have without keeping them.
    void DropKeptDefinitions();

private:
    friend class TVRDBLOBStream;

    // The definition and the dataset field of field n for the services
    // (nullptr when there is none).
    const TVRDFieldDef* ServiceFieldDef(int32_t fieldNo, bool tableNumbering) const;
    data::TField* ServiceField(int32_t fieldNo, bool tableNumbering) const;
    // The cursor's record callback (dataSet: this dataset).
    static bool RecordFilterCallback(uint8_t* recordBuffer, void* dataSet);
    // Frees the old-value buffer when set.
    void FreeOldValueBuffer();
    // The restructure copy of the field definitions is taken from
    // AdvFieldDefs only when it is asked for (or the close clears them):
    // ALTER and ImportTable read it, a plain open does not.
    void TakeRestructureCopy() {
        if (!restructureCopyDue_) return;
        restructureCopyDue_ = false;
        restructureFieldDefs_.Assign(definitionsKept_ ? keptAdvFieldDefs_ : advFieldDefs_);
    }
    // Releases the holders referenced by a record buffer's calculated area.
    void ReleaseCalcTexts(uint8_t* buffer);
    // Holder registry: handle = index + 1; 0 is none.
    uint32_t AcquireCalcText();
    std::u16string& CalcText(uint32_t handle);
    void ReleaseCalcText(uint32_t handle);
    void ReleaseAllCalcTexts();

    TVRDLocalCursor* cursor_ = nullptr;
    TVRDLocalCursor* externalCursor_ = nullptr;
    TVRDDatabase* database_ = nullptr;
    uint16_t databaseFlags_ = 0;
    std::string databaseName_;
    std::string sessionName_;
    bool inMemory_ = false;
    bool readOnly_ = false;
    bool blobRefreshGuard_ = false;
    bool statementTable_ = false;
    // Set while OpenWithoutFirstRow opens: the open's first read reads nothing.
    bool openingWithoutRow_ = false;
    // Set while the database component disconnects the dataset.
    bool disconnecting_ = false;
    // Set while FindRecord applies the filter to an unfiltered dataset.
    bool searchFiltering_ = false;
    std::vector<uint16_t> indexFieldMap_;
    // SetProjectionAtOpen's lists, and whether the open shows them.
    TStringList openFieldNames_;
    TStringList openResultNames_;
    bool projectedAtOpen_ = false;

    data::TIndexDefs indexDefs_{this};
    TVRDFieldDefs engineFieldDefs_;
    TVRDIndexDefs engineIndexDefs_;
    TVRDAdvIndexDefs advIndexDefs_{this};
    TVRDAdvFieldDefs advFieldDefs_;
    TVRDAdvIndexDefs restructureIndexDefs_{this};
    TVRDAdvFieldDefs restructureFieldDefs_;
    // RestructureFieldDefs is still to be copied from AdvFieldDefs (or,
    // while closed with the definitions kept, from the kept ones).
    bool restructureCopyDue_ = false;
    // The last close kept the field definitions (KeepsDefinitionsAtClose):
    // the advanced ones here, the engine's and FieldDefs in place.
    TVRDAdvFieldDefs keptAdvFieldDefs_;
    bool definitionsKept_ = false;
    int keptFieldDefCount_ = 0;
    // Set by this open's ReuseKeptDefinitions: the definitions are the ones
    // of the open before, and of every open since the one whose default
    // fields' bindings keptFieldBindings_ holds (cleared by an open that
    // bound other fields).
    bool definitionsReused_ = false;
    std::vector<data::TDataSet::TFieldBinding> keptFieldBindings_;
    TVRDConstraintDefs constraintDefs_;

    std::array<uint8_t*, kKeyBufferCount> keyBuffers_{};
    // Set by the open: the key buffers are made at their first use.
    bool keyBuffersDue_ = false;

    std::vector<std::optional<std::u16string>> calcTexts_;
    std::vector<uint32_t> freeCalcTexts_;

    // Record buffers freed by the last close (or earlier), their BLOB cache
    // entries given back: the next open takes them as new ones when they
    // are of its size. As many as an open makes.
    static constexpr size_t kSpareRecordBuffers = 3;
    std::vector<uint8_t*> spareRecordBuffers_;
    void FreeSpareRecordBuffers() noexcept;
};

// Runs statement text with parameters as a query on the dataset's
// database, session and in-memory setting; the rows it changed. The query
// lives above this layer, so the SQL layer's start-up installs the runner;
// returns the one it replaces.
using TVRDStatementRunner = int32_t (*)(const TVRDDataSet& dataSet, const std::string& sql,
                                        const data::TParams& params);
TVRDStatementRunner RegisterStatementRunner(TVRDStatementRunner runner);

}  // namespace vrd
