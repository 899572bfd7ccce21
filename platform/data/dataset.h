#pragma once
// TDataSet: the dataset framework. It keeps the state, the record buffers,
// the fields, the events and the data sources; a concrete dataset (the
// engine's table and query, a test's fake) supplies the records through the
// protected hooks below.
//
// Design (what this framework does where the concrete dataset relies on it
// without saying how):
//
//  1. Buffers. Three record buffers come from AllocRecordBuffer when the
//     dataset opens and go back through FreeRecordBuffer before the cursor
//     closes: the active buffer (the current record, or a new one being
//     inserted), the temporary buffer (searches and lookups read into it)
//     and a working buffer for moves. There is no ring: a move reads the
//     next record into the working buffer and swaps it in on success, and
//     Resync rereads the current record. The calculation buffer is whichever
//     buffer is being calculated (dsCalcFields).
//  2. Cursor position. After reading a record the concrete dataset's cursor
//     stands on it. Whatever moves the cursor elsewhere without changing the
//     active record calls CursorPosChanged; UpdateCursorPos then puts the
//     cursor back on the active record (InternalSetToRecord) before the next
//     move.
//  3. States. dsInactive until open; dsBrowse, dsEdit, dsInsert, dsSetKey
//     are the lasting states (SetState announces each change to the data
//     sources); dsCalcFields, dsFilter, dsNewValue, dsOldValue and
//     dsInternalCalc are only entered for one call (SetTempState /
//     RestoreState, without notices). ActiveRecordBuffer gives the buffer of
//     each state.
//  4. Editing. Edit on an empty dataset inserts. Post and Cancel end edit and
//     insert; closing in edit or insert cancels without events. Post runs
//     UpdateRecord (the data sources' OnUpdateData) before BeforePost; a
//     failed post keeps the state and the buffer. InternalEdit, InternalPost
//     and InternalDelete run under the error events: a failure of the
//     framework's kind (EDatabaseError) asks OnEditError, OnPostError or
//     OnDeleteError, whose answer fails (the error passes on), aborts
//     silently (rtl::EAbort) or retries.
//  5. Events. Handler failures pass on, except where a hook sends them to
//     the application's handler (FilterRecord). A silent abort (rtl::Abort)
//     in a Before event stops the operation where it stands.
//  6. Notices. Data events go to the data sources (and their links) unless
//     controls are disabled; EnableControls then sends one deDataSetChange
//     (and deUpdateState when the state changed meanwhile).
//
// A concrete dataset closes itself in its own destructor: the hooks cannot
// be reached from this base's destructor.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/dataset_types.h"
#include "platform/data/db_errors.h"
#include "platform/data/defs.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/variant.h"

namespace vrd::data {

class TDataSource;

class TDataSet : public TComponent, public TDefsUpdater {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
    using TDataSetErrorEvent = std::function<void(TDataSet& dataSet, const EDatabaseError& e, TDataAction& action)>;
    using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;

    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;

    // ---- state
    TDataSetState State() const { return state_; }
    bool Active() const { return state_ != dsInactive; }
    virtual void SetActive(bool value);
    // Opens when Active was set while loading.
    void Loaded() override;
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return !hasRecord_ && state_ != dsInsert; }
    bool Modified() const { return modified_; }
    bool Found() const { return found_; }
    bool CanModify() { return GetCanModify(); }

    // ---- field definitions and fields
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField& Fields(int i) const { return *fields_.at(static_cast<size_t>(i)); }
    TField* FindField(std::string_view name) const;
    // EDatabaseError "Field '%s' not found".
    TField& FieldByName(std::string_view name) const;
    // The data field of that number, or null.
    TField* FieldByNumber(int32_t fieldNo) const;
    // The fields of a ";"-separated list, in its order (FieldByName each).
    std::vector<TField*> GetFieldList(std::string_view names) const;
    // One field's value, or an array of the values of several.
    rtl::TVariant FieldValues(std::string_view names) const;
    void SetFieldValues(std::string_view names, const rtl::TVariant& values);
    // A persistent field, made before the dataset opens.
    TField& AddField(std::string name, rtl::TFieldType type, int32_t size = 0, TFieldKind kind = fkData);
    void RemoveField(TField& field);
    // The fields were made from the field definitions at open.
    bool DefaultFields() const { return defaultFields_; }
    int32_t CalcFieldsSize() const { return calcFieldsSize_; }
    bool AutoCalcFields = true;

    // ---- navigation
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves up to distance records; the number of records moved.
    int MoveBy(int distance);
    void Refresh();
    // Reads the current record again; rmExact: the cursor stands on it.
    void Resync(TResyncMode mode);
    // Posts a modified record and cancels an unmodified one (edit, insert);
    // ends key editing.
    void CheckBrowseMode();
    void CursorPosChanged() { cursorPosChanged_ = true; }
    void UpdateCursorPos();
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    virtual bool BookmarkValid(const uint8_t* bookmark) { return false; }
    // <0, 0 or >0 as bookmark a is before, at or after b.
    virtual int CompareBookmarks(const uint8_t* a, const uint8_t* b) { return 0; }
    int64_t RecordCount() { return GetRecordCount(); }
    int64_t RecNo() { return GetRecNo(); }
    virtual void SetRecNo(int64_t n) {}

    // ---- editing
    void Append() { BeginInsert(true); }
    void Insert() { BeginInsert(false); }
    void Edit();
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // The data sources hand their edits over (deUpdateRecord).
    void UpdateRecord();

    // ---- filters and searches
    const std::string& Filter() const { return filterText_; }
    void SetFilter(const std::string& text) { SetFilterText(text); }
    bool Filtered() const { return filtered_; }
    virtual void SetFiltered(bool value) { filtered_ = value; }
    TFilterOptions FilterOptions() const { return filterOptions_; }
    virtual void SetFilterOptions(TFilterOptions options) { filterOptions_ = options; }
    virtual void SetFilterText(const std::string& text) { filterText_ = text; }
    const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
    virtual void SetOnFilterRecord(TFilterRecordEvent handler) { onFilterRecord_ = std::move(handler); }
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    // Moves to the first record whose keyFields (";"-separated) hold
    // keyValues (one value, or an array of one per field).
    virtual bool Locate(std::string_view keyFields, const rtl::TVariant& keyValues, TLocateOptions options);
    // The resultFields of the first record with those key values, or Null;
    // the position does not change.
    virtual rtl::TVariant Lookup(std::string_view keyFields, const rtl::TVariant& keyValues,
                                 std::string_view resultFields);

    // ---- data sources and controls
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }
    // The data source this dataset follows as a detail (null when none).
    virtual TDataSource* GetDataSource() { return nullptr; }
    // Whether dataSource's dataset is this one or follows it through masters.
    bool IsLinkedTo(TDataSource* dataSource);
    virtual void DataEvent(TDataEvent event, TField* field);

    // ---- events
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

    // ---- provider support: no provider calls them here; the engine's
    // datasets override them and tests call them directly.
    virtual void PSStartTransaction() {}
    virtual void PSEndTransaction(bool commit) {}
    virtual bool PSInTransaction() { return false; }
    virtual int32_t PSExecuteStatement(const std::string& sql, const TParams& params) { return 0; }
    virtual bool PSIsSQLBased() { return false; }
    virtual bool PSIsSQLSupported() { return false; }
    virtual std::string PSGetQuoteChar() { return "\""; }
    virtual std::string PSGetTableName() { return std::string(); }
    virtual std::string PSGetKeyFields() { return std::string(); }
    virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
    // The dataset's index definitions of those kinds (see GetIndexDefs).
    virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions kinds) { return nullptr; }
    // Named values a provider passes on with the data; none here.
    virtual void PSGetAttributes(std::vector<std::pair<std::string, rtl::TVariant>>& list) {}
    // The failure a provider reports for an update: the one raised.
    virtual std::exception_ptr PSGetUpdateException(std::exception_ptr e, std::exception_ptr previous) { return e; }
    virtual TParams* PSGetParams() { return nullptr; }
    virtual void PSSetParams(const TParams& params) {}
    virtual void PSSetCommandText(const std::string& text) {}
    virtual void PSExecute() {}
    virtual void PSReset() {}
    virtual bool PSUpdateRecord(TUpdateKind kind, TDataSet& delta) { return false; }

    // ---- definition lists (TDefsUpdater)
    // With the cursor open, InternalInitFieldDefs; else the cursor is opened
    // for the question and closed again.
    void InitFieldDefs() override;
    void UpdateIndexDefs() override {}

    // The record buffer of the present state (null when it has none).
    // Inline: every field read asks it.
    uint8_t* ActiveRecordBuffer() const {
        switch (state_) {
            case dsBrowse: return hasRecord_ ? activeBuffer_ : nullptr;
            case dsEdit:
            case dsInsert: return activeBuffer_;
            case dsSetKey: return keyBuffer_;
            case dsCalcFields: return calcBuffer_;
            case dsFilter: return filterBuffer_;
            case dsOldValue: return oldValueBuffer_;
            default: return nullptr;
        }
    }

protected:
    // The buffer a read for Resync goes into, and the end of Resync once it
    // was read (ok) or not: a dataset that put its cursor on a record and
    // read it in one step shows it without a second read.
    uint8_t* WorkBuffer() const { return workBuffer_; }
    void ShowWorkBuffer(bool ok);

    // ---- hooks of the concrete dataset
    virtual uint8_t* AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(uint8_t*& buffer) = 0;
    // Reads the current, next or prior record of the cursor into buffer;
    // with doCheck a failure to read raises instead of giving grError.
    virtual TGetResult GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() {}
    virtual void InternalInitRecord(uint8_t* buffer) = 0;
    // A new record: InternalInitRecord, an empty calculated area, flag bfInserted.
    virtual void InitRecord(uint8_t* buffer);
    virtual void InternalHandleException() { HandleCurrentException(); }
    virtual void GetBookmarkData(const uint8_t* buffer, uint8_t* data) = 0;
    virtual void SetBookmarkData(uint8_t* buffer, const uint8_t* data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(const uint8_t* buffer) = 0;
    virtual void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) = 0;
    virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
    virtual void InternalSetToRecord(uint8_t* buffer) = 0;
    virtual void InternalAddRecord(uint8_t* buffer, bool append) {}
    virtual void InternalInsert() {}
    virtual void InternalEdit() {}
    virtual void InternalCancel() {}
    virtual void InternalDelete() = 0;
    // The base checks the required fields ("Field '%s' must have a value").
    virtual void InternalPost();
    virtual void InternalRefresh() {}
    virtual int64_t GetRecordCount() { return -1; }
    virtual int64_t GetRecNo() { return -1; }
    virtual int32_t GetRecordSize() { return 0; }
    virtual bool GetCanModify() { return true; }
    virtual bool GetFieldData(TField& field, void* buffer) = 0;
    virtual void SetFieldData(TField& field, const void* buffer) = 0;
    // Native form to field form (toNative false) and back; see field.h.
    virtual void DataConvert(TField& field, const void* source, void* target, bool toNative);
    // EDatabaseError unless a dataset supplies BLOB streams.
    virtual std::unique_ptr<rtl::TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
    virtual void CloseBlob(TField& field) {}
    // A value longer than a bytes field holds: EDatabaseError unless the
    // dataset refuses it in its own words. Never returns.
    [[noreturn]] virtual void RefuseLongValue(TField& field);
    virtual void ClearCalcFields(uint8_t* buffer) {}
    virtual bool GetCurrentRecord(uint8_t* buffer) { return false; }
    virtual bool GetIsIndexField(const TField& field) { return false; }
    virtual bool FindRecord(bool restart, bool goForward) { return false; }
    // Positions the cursor on the first record with those key values,
    // reading it into TempBuffer; the base finds nothing.
    virtual bool LocateRecord(std::string_view keyFields, const rtl::TVariant& keyValues, TLocateOptions options) {
        return false;
    }
    virtual void OpenCursor(bool infoQuery);
    virtual void CloseCursor();
    virtual void DoOnNewRecord();
    // Sets the calculated and lookup fields of buffer (OnCalcFields).
    virtual void CalculateFields(uint8_t* buffer);

    // ---- services for the concrete dataset
    // Enters a state for one call, with buffer (when given) as the record
    // buffer of that state in *slot; leaving restores both, however it
    // leaves.
    class ScopedState {
    public:
        ScopedState(TDataSet& dataSet, TDataSetState state, uint8_t** slot = nullptr, uint8_t* buffer = nullptr)
            : dataSet_(dataSet), slot_(slot), saved_(slot != nullptr ? *slot : nullptr) {
            previous_ = dataSet_.SetTempState(state);
            if (slot_ != nullptr) *slot_ = buffer;
        }
        ~ScopedState() {
            if (slot_ != nullptr) *slot_ = saved_;
            dataSet_.RestoreState(previous_);
        }
        ScopedState(const ScopedState&) = delete;
        ScopedState& operator=(const ScopedState&) = delete;

    private:
        TDataSet& dataSet_;
        uint8_t** slot_;
        uint8_t* saved_;
        TDataSetState previous_ = dsInactive;
    };
    uint8_t* ActiveBuffer() const { return activeBuffer_; }
    uint8_t* TempBuffer() const { return tempBuffer_; }
    uint8_t* CalcBuffer() const { return calcBuffer_; }
    uint8_t* FilterBuffer() const { return filterBuffer_; }
    void SetFilterBuffer(uint8_t* buffer) { filterBuffer_ = buffer; }
    uint8_t* OldValueBuffer() const { return oldValueBuffer_; }
    void SetOldValueBuffer(uint8_t* buffer) { oldValueBuffer_ = buffer; }
    uint8_t* KeyBuffer() const { return keyBuffer_; }
    void SetKeyBuffer(uint8_t* buffer) { keyBuffer_ = buffer; }
    int32_t BookmarkSize() const { return bookmarkSize_; }
    void SetBookmarkSize(int32_t size) { bookmarkSize_ = size; }
    void SetState(TDataSetState state);
    TDataSetState SetTempState(TDataSetState state);
    void RestoreState(TDataSetState previous);
    void SetModified(bool value) { modified_ = value; }
    void SetFound(bool value) { found_ = value; }
    // Computes the calculated and lookup fields of buffer in dsCalcFields.
    void GetCalcFields(uint8_t* buffer);
    // OnFilterRecord's verdict on buffer, in dsFilter; a handler failure goes
    // to the application's handler and the record keeps the verdict so far.
    bool FilterRecord(uint8_t* buffer);
    // The slot of a calculated field in a calculated-field area: one byte
    // that says whether there is a value, then the native value.
    static bool GetCalcFieldData(const TField& field, const uint8_t* area, void* target);
    static void SetCalcFieldData(const TField& field, uint8_t* area, const void* source);
    // Fields from the field definitions (default fields), their binding to
    // the definitions (field numbers, calculated offsets), their removal.
    void CreateFields();
    // Binding (and unbinding) also takes back every direct read.
    void BindFields(bool binding);
    // A data field's direct read (field.h): its native form lies at offset
    // in every record buffer this dataset shows, and the field is null when
    // bit nullMask of byte nullByte is set. The dataset must take it back
    // (ClearDirectRead, BindFields) before its layout may change.
    static void SetDirectRead(TField& field, int32_t offset, int32_t nullByte, uint8_t nullMask);
    static void ClearDirectRead(TField& field) { field.directOffset_ = -1; }
    // What binding a default field and the concrete dataset's settings
    // after it (its column's range and wide text, its direct read) gave it.
    struct TFieldBinding {
        rtl::TFieldType DataType;
        int32_t Size;
        int32_t FieldNo;
        bool WideText;
        double MinValue;
        double MaxValue;
        int32_t DirectOffset;
        int32_t DirectNullByte;
        uint8_t DirectNullMask;
    };
    // The bindings of the fields as they stand, in field order.
    void SaveFieldBindings(std::vector<TFieldBinding>& bindings) const;
    // Gives the data fields CreateFields has just made the bindings saved
    // when fields were made from these very definitions, as BindFields and
    // the settings after it would give them again: false, nothing changed,
    // when the fields are not of the saved count, kinds, types and sizes.
    bool RestoreFieldBindings(const std::vector<TFieldBinding>& bindings);
    void DestroyFields();
    void CheckActive() const;
    void CheckInactive() const;
    void CheckCanModify();
    void DoBeforeScroll() { Fire(BeforeScroll); }
    void DoAfterScroll() { Fire(AfterScroll); }

private:
    friend class TField;

    void Fire(const TDataSetNotifyEvent& event) {
        if (event) event(*this);
    }
    void OpenDataSet();
    void CloseDataSet();
    void AllocBuffers();
    void FreeBuffers();
    // Reads the first record (after InternalFirst) into the active buffer.
    void ReadFirst();
    void ClearBuffers();
    void BeginInsert(bool append);
    void ReturnFromInsert();
    // Runs op, asking errorEvent about failures until it succeeds or gives up.
    void CheckOperation(void (TDataSet::*op)(), const TDataSetErrorEvent& errorEvent);
    void CheckRequiredFields();
    void SendToSources(TDataEvent event, TField* field);

    friend class TDataSource;
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);

    TDataSetState state_ = dsInactive;
    bool bof_ = true;
    bool eof_ = true;
    bool hasRecord_ = false;
    bool modified_ = false;
    bool found_ = false;
    bool cursorPosChanged_ = false;
    bool streamedActive_ = false;
    int tempDepth_ = 0;

    TFieldDefs fieldDefs_{this};
    std::vector<std::unique_ptr<TField>> fields_;
    // The default fields of the last close: the next CreateFields makes its
    // fields anew in their memory, so that a dataset opened and closed
    // again and again (a prepared query run once per key) does not allocate
    // and free them each time.
    std::vector<std::unique_ptr<TField>> spareFields_;
    bool defaultFields_ = false;
    int32_t calcFieldsSize_ = 0;

    uint8_t* activeBuffer_ = nullptr;
    uint8_t* tempBuffer_ = nullptr;
    uint8_t* workBuffer_ = nullptr;
    uint8_t* calcBuffer_ = nullptr;
    uint8_t* filterBuffer_ = nullptr;
    uint8_t* oldValueBuffer_ = nullptr;
    uint8_t* keyBuffer_ = nullptr;
    int32_t bookmarkSize_ = 0;
    // Where to return when an insert is cancelled or fails to start.
    TBookmark beforeInsert_;
    bool hadRecordBeforeInsert_ = false;

    std::string filterText_;
    bool filtered_ = false;
    TFilterOptions filterOptions_ = 0;
    TFilterRecordEvent onFilterRecord_;

    int disableCount_ = 0;
    TDataSetState disableState_ = dsInactive;
    std::vector<TDataSource*> dataSources_;
};

}  // namespace vrd::data
