/*
 * Opens one stored table through an engine cursor and steers that cursor's order, key search and
 * range for the dataset. Keys are edited as records in dsSetKey; a field count and flags sit
 * behind the record data in the same buffer, and GotoKey and SetCursorRange read them there before
 * handing the buffer to the cursor. An index text is turned into an engine index name by
 * GetIndexParams, at open and at each later switch. A master's values take the same range path:
 * SetLinkRanges writes them into the range buffers and SetCursorRange applies them, so the current
 * index must be settled first.
 */
#include "engine/sql/dataset/table.h"

#include <cstring>
#include <memory>

#include "engine/core/base/exception.h"
#include "engine/core/table/expression.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/values/variant.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/core/base/scope_guard.h"
#include "engine/sql/dataset/nil_guards.h"
#include "engine/sql/defs/def_conversions.h"
#include "engine/sql/session/local_session.h"

namespace vrd {

using namespace data;

namespace {

constexpr std::string_view kTempName = "TEMP";
constexpr int32_t kRepositionLock = 1;

// The empty text counts as blank too: nothing but blanks is found in it, so the search gives npos.
bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

// Both callbacks capture this, which ties them to the object's life; the destructor detaches the
// link once the table is closed.
TVRDTable::TVRDTable(TComponent* owner) : TVRDDataSet(owner) {
    masterLink_.OnMasterChange = [this] { MasterChanged(); };
    masterLink_.OnMasterDisable = [this] { MasterDisabled(); };
}

TVRDTable::~TVRDTable() {
    // The close needs this class's hooks: it runs here, before the base's
    // destructor (which finds the table closed already).
    try {
        SetActive(false);
    } catch (...) {
        // Reporting the failure may raise in its turn, and an exception leaving a destructor would
        // end the program, so the second one is swallowed.
        try {
            HandleCurrentException();
        } catch (...) {
        }
    }
    masterLink_.SetDataSource(nullptr);
}

// ---------------------------------------------------------------- properties

void TVRDTable::SetTableName(std::string_view name) {
    if (IsLoading()) {
        tableName_ = name;
        return;
    }
    // Comes before the check for a closed dataset, so setting the same name again on an open table
    // passes quietly.
    if (tableName_ == name) return;
    CheckInactive();
    tableName_ = name;
    DataEvent(dePropertyChange, nullptr);
}

void TVRDTable::SetExclusive(bool value) {
    CheckInactive();
    exclusive_ = value;
}

void TVRDTable::SetTemporary(bool value) {
    CheckInactive();
    temporary_ = value;
    if (value) SetDatabaseName(kTempName);
}

void TVRDTable::SetMasterSource(TDataSource* source) {
    if (source != nullptr && IsLinkedTo(source)) DatabaseError("Circular datalinks are not allowed");
    masterLink_.SetDataSource(source);
}

void TVRDTable::DataEvent(TDataEvent event, TField* field) {
    // UpdateIndexDefs returns at once while the list is marked as updated, so a changed property
    // has to clear the mark or the old definitions would stay.
    if (event == dePropertyChange) IndexDefs().SetUpdated(false);
    TVRDDataSet::DataEvent(event, field);
}

bool TVRDTable::Exists() {
    if (DatabaseName().empty()) return false;
    try {
        TVRDDatabase* database = Database();
        // Without an attached database component one is opened just for this question. The guard
        // gives it back even when TableExists raises, and an attached one is left alone.
        const bool borrowed = database == nullptr;
        if (borrowed) database = OpenDatabase();
        const TVRDScopeExit giveBack([&] {
            if (borrowed) CloseDatabase(database);
        });
        return database->TableExists(tableName_);
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- cursor and definitions

void TVRDTable::CheckTableName() const {
    if (IsBlank(tableName_)) DatabaseError("Missing TableName property");
}

TVRDLocalCursor* TVRDTable::CreateEngineCursor() {
    CheckTableName();
    IndexDefs().SetUpdated(false);
    TVRDLocalCursor* cursor = ExternalCursor() != nullptr ? ExternalCursor() : OpenEngineCursor();
    // The cursor is installed before the index work because UpdateIndexDefs uses Cursor() when
    // there is one; otherwise it would open the table a second time.
    SetCursor(cursor);
    try {
        if (!indexDefsOnDemand_ || !indexText_.empty()) IndexDefs().Update();
        const std::string indexName = GetIndexParams(indexText_, fieldsIndex_);
        if (!indexName.empty()) cursor->SetIndexName(indexName);
    } catch (...) {
        // The cursor already belongs to the dataset here, so a failed index lookup has to take it
        // down again before the error goes on.
        DestroyEngineCursor();
        throw;
    }
    return cursor;
}

TVRDLocalCursor* TVRDTable::OpenEngineCursor() {
    TVRDDatabase* database = Database();
    if (database == nullptr) throw EVRDException(20001, "Error creating table handle");
    // A table a statement of the transaction kept open would stand in the
    // way of an exclusive open.
    if (exclusive_) database->ReleaseKeptTables();
    // The unique_ptr owns the cursor until release, so a failure in AddFieldDefsOfFieldObjects or
    // OpenTable frees it. Afterwards the caller owns it.
    auto cursor = std::make_unique<TVRDLocalCursor>(database->EngineSession(), tableName_);
    cursor->ExclusiveRequest = exclusive_;
    cursor->InMemoryRequest = InMemoryRequestFor(*database);
    cursor->RepairOnOpen = repair_;
    AddFieldDefsOfFieldObjects();
    cursor->OpenTable();
    if (database->ReadOnly()) SetReadOnly(true);
    return cursor.release();
}

bool TVRDTable::InMemoryRequestFor(const TVRDDatabase& database) const {
    // An in-memory table never writes temporary files; a table of a
    // component that a session made follows its own switch.
    return InMemory() || (database.Temporary() ? disableTempFiles_ : database.DisableTempFiles);
}

void TVRDTable::AddFieldDefsOfFieldObjects() {
    for (int i = 0; i < FieldCount(); ++i) {
        const TField& field = Fields(i);
        // Only data fields stand for stored columns; calculated and lookup fields get no
        // definition. A name already defined keeps the definition it has.
        if (field.FieldKind() == fkData && !FieldDefsContainName(FieldDefs(), field.FieldName()))
            FieldDefs().Add(field.FieldName(), field.DataType(), field.Size(), field.Required());
    }
}

void TVRDTable::InitFieldDefs() {
    if (Cursor() != nullptr) {
        InternalInitFieldDefs();
        return;
    }
    SetDatabaseFlag(kFlagFieldDefs, true);
    // Declared before the cursor, so on every way out the temporary cursor is destroyed first and
    // the database flag is dropped last.
    const TVRDScopeExit release([this] { SetDatabaseFlag(kFlagFieldDefs, false); });
    CheckTableName();
    const std::unique_ptr<TVRDLocalCursor> cursor(OpenEngineCursor());
    FieldDefsFromCursor(*cursor);
}

void TVRDTable::UpdateIndexDefs() {
    if (IndexDefs().Updated()) return;
    SetDatabaseFlag(kFlagIndexDefs, true);
    const TVRDScopeExit release([this] { SetDatabaseFlag(kFlagIndexDefs, false); });
    FieldDefs().Update();
    std::unique_ptr<TVRDLocalCursor> temporary;
    TVRDLocalCursor* cursor = Cursor();
    if (cursor == nullptr) {
        temporary.reset(OpenEngineCursor());
        cursor = temporary.get();
    }
    // The definitions pass from the engine's form to the advanced list and from there to the
    // framework's; the restructure list starts as a copy of the advanced one. The updated mark is
    // set last, so a failure on the way leaves the list to be read again.
    EngineIndexDefsToAdvIndexDefs(cursor->GetIndexDefs(), AdvIndexDefs());
    AdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
    RestructureIndexDefs().Assign(AdvIndexDefs(), false);
    IndexDefs().SetUpdated(true);
}

// ---------------------------------------------------------------- indexes

std::string TVRDTable::GetIndexParams(std::string_view text, bool fieldsIndex) {
    if (text.empty()) return std::string();
    // Clearing the mark forces a fresh read, so an index made or dropped since the last one is
    // taken into account. A plain index name is passed on without looking it up here.
    IndexDefs().SetUpdated(false);
    IndexDefs().Update();
    if (!fieldsIndex) return std::string(text);
    return IndexDefs().FindIndexForFields(text).Name;
}

void TVRDTable::SetIndex(std::string_view textView, bool fieldsIndex) {
    // A copy: the text may be the cursor's own index name, which the switch
    // below replaces.
    const std::string text(textView);
    const bool open = Active();
    if (open) CheckBrowseMode();
    if (indexText_ == text && fieldsIndex_ == fieldsIndex) return;
    // On an open table the cursor is switched before the new text is stored, so a refused index
    // leaves the old text in place. The master range is rebuilt after the switch because its
    // values go into the columns of the new index, and Resync then fetches the records in the new
    // order. A closed table only stores the text, which CreateEngineCursor resolves at the next
    // open.
    if (open) {
        SwitchToIndex(GetIndexParams(text, fieldsIndex));
        CheckMasterRange();
    }
    indexText_ = text;
    fieldsIndex_ = fieldsIndex;
    if (open) Resync(0);
}

TField& TVRDTable::GetIndexField(int32_t i) {
    if (i < 0 || i >= IndexFieldCount()) DatabaseError("Field index out of range");
    // The map gives field numbers, not positions among the field objects. A column may have no
    // field object; its name is then looked up in FieldDefs just for the message.
    const int32_t fieldNo = IndexFieldMap()[static_cast<size_t>(i)];
    if (TField* field = FieldByNumber(fieldNo)) return *field;
    std::string name;
    for (int d = 0; d < FieldDefs().Count(); ++d)
        if (FieldDefs()[d].FieldNo == fieldNo) name = FieldDefs()[d].Name;
    DatabaseErrorFmt("Cannot access index field '%s'", {name});
}

// ---------------------------------------------------------------- keys

int32_t TVRDTable::KeyFieldCount(const uint8_t* keyBuffer) const {
    int32_t count = 0;
    // Copied byte by byte because the count follows record data of arbitrary length and need not
    // be aligned for an int32_t.
    std::memcpy(&count, keyBuffer + Cursor()->RecordDataSize + kKeyFieldCountOffset, sizeof count);
    return count;
}

void TVRDTable::SetKeyFieldCount(uint8_t* keyBuffer, int32_t count) const {
    std::memcpy(keyBuffer + Cursor()->RecordDataSize + kKeyFieldCountOffset, &count, sizeof count);
}

template <typename F>
void TVRDTable::EditKeyBuffer(uint8_t* buffer, F&& edit) {
    // While edit runs, field writes go into buffer instead of the current record. The former key
    // buffer and state come back even when edit raises, for instance on a value that a field
    // refuses.
    uint8_t* savedKey = KeyBuffer();
    const TDataSetState previous = SetTempState(dsSetKey);
    SetKeyBuffer(buffer);
    const TVRDScopeExit restore([&] {
        SetKeyBuffer(savedKey);
        RestoreState(previous);
    });
    edit();
}

void TVRDTable::SetKeyBuffer(TKeyIndex which, bool clear) {
    CheckNotNil(Cursor(), TVRDNilGuard::SetKeyBuffer);
    CheckBrowseMode();
    uint8_t* buffer = KeyBuffers(which);
    SetKeyBuffer(buffer);
    // The copy is taken before any clearing, so that PostKeyBuffer(false) can bring back the key
    // as it was before SetKey as well as before EditKey.
    std::memcpy(KeyBuffers(kiSave), buffer, static_cast<size_t>(Cursor()->KeyBufferSize));
    if (clear) InitKeyBuffer(buffer);
    SetState(dsSetKey);
    // The flag comes from the buffer, where PostKeyBuffer and SetKeyFields leave it, so EditKey
    // carries on with the state of the earlier key.
    SetModified(buffer[Cursor()->RecordDataSize + kKeyModifiedOffset] != 0);
    DataEvent(deDataSetChange, nullptr);
}

void TVRDTable::SetKeyFields(TKeyIndex which, const std::vector<rtl::TVariant>& values) {
    CheckNotNil(Cursor(), TVRDNilGuard::SetKeyFields);
    if (!Cursor()->HasIndex()) DatabaseError("No index currently active");
    uint8_t* buffer = KeyBuffers(which);
    EditKeyBuffer(buffer, [&] {
        InitKeyBuffer(buffer);
        for (size_t i = 0; i < values.size(); ++i) SetIndexField(static_cast<int32_t>(i), values[i]);
        // Two values on a three-column index store 2, and GotoKey then matches the first two
        // columns only. No values store 0, which GotoKey takes as all columns. More values than
        // columns never get here: GetIndexField raises first.
        SetKeyFieldCount(buffer, static_cast<int32_t>(values.size()));
        buffer[Cursor()->RecordDataSize + kKeyModifiedOffset] = Modified() ? 1 : 0;
    });
}

void TVRDTable::PostKeyBuffer(bool commit) {
    CheckNotNil(Cursor(), TVRDNilGuard::PostKeyBuffer);
    // Sent before Modified is read, so that a change to the key made by a listener in answer still
    // counts.
    DataEvent(deCheckBrowseMode, nullptr);
    uint8_t* buffer = KeyBuffer();
    if (commit)
        buffer[Cursor()->RecordDataSize + kKeyModifiedOffset] = Modified() ? 1 : 0;
    else
        std::memcpy(buffer, KeyBuffers(kiSave), static_cast<size_t>(Cursor()->KeyBufferSize));
    SetState(dsBrowse);
    DataEvent(deDataSetChange, nullptr);
}

void TVRDTable::Post() {
    TVRDDataSet::Post();
    if (State() == dsSetKey) PostKeyBuffer(true);
}

void TVRDTable::Cancel() {
    TVRDDataSet::Cancel();
    if (State() == dsSetKey) PostKeyBuffer(false);
}

bool TVRDTable::FindKey(const std::vector<rtl::TVariant>& values) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, values);
    return GotoKey();
}

template <typename F>
void TVRDTable::UnderTableLock(F&& reposition) {
    TVRDLocalCursor* cursor = Cursor();
    // The lock is a help, not a condition: after the last try the reposition runs without it. With
    // the default 900 tries and a delay of 100 ms the wait can reach about 90 seconds.
    if (!cursor->LockTable(kRepositionLock, tableLockTries_, tableLockDelayMs_, true)) {
        reposition();
        return;
    }
    const TVRDScopeExit unlock([cursor] { cursor->UnlockTable(kRepositionLock, false); });
    reposition();
}

bool TVRDTable::GotoKey() {
    CheckNotNil(Cursor(), TVRDNilGuard::GotoKey);
    CheckBrowseMode();
    DoBeforeScroll();
    // FindKey is about to move the engine cursor, so the dataset must stop assuming that it stands
    // on the active record.
    CursorPosChanged();
    TVRDLocalCursor* cursor = Cursor();
    uint8_t* key = KeyBuffers(kiLookup);
    const int32_t count = KeyFieldCount(key);
    cursor->SearchKeyBuffer = key;
    // A stored count of 0 means the whole key: on a three-column index 0 searches by 3 columns,
    // while 2 searches by 2.
    cursor->SearchKeyFieldCount = count != 0 ? count : IndexFieldCount();
    bool found = false;
    {
        // The cursor only borrows the key buffer for this search; the pointer is cleared even when
        // FindKey raises.
        const TVRDScopeExit forget([cursor] { cursor->SearchKeyBuffer = nullptr; });
        found = cursor->FindKey(kCmpEqual);
    }
    if (!found) return false;
    // rmExact raises if the record found has gone in the meantime instead of settling on a
    // neighbour; rmCenter asks for it in the middle of the visible rows.
    UnderTableLock([this] { Resync(rmExact | rmCenter); });
    DoAfterScroll();
    return true;
}

// ---------------------------------------------------------------- ranges

bool TVRDTable::SetCursorRange() {
    CheckNotNil(Cursor(), TVRDNilGuard::SetCursorRange);
    TVRDLocalCursor* cursor = Cursor();
    uint8_t* start = KeyBuffers(kiRangeStart);
    uint8_t* end = KeyBuffers(kiRangeEnd);
    uint8_t* appliedStart = KeyBuffers(kiCurRangeStart);
    uint8_t* appliedEnd = KeyBuffers(kiCurRangeEnd);
    // Bytes after a string's end would make equal keys look different.
    for (uint8_t* buffer : {start, appliedStart, end, appliedEnd}) cursor->ClearStringTails(buffer);
    const auto size = static_cast<size_t>(cursor->KeyBufferSize);
    // An unchanged range is not applied again, and ApplyRange then does not go to the first
    // record. A master event that brings the same values thus leaves the detail where it stands.
    if (std::memcmp(start, appliedStart, size) == 0 && std::memcmp(end, appliedEnd, size) == 0) return false;
    const int32_t at = cursor->RecordDataSize;
    const int32_t startCount = KeyFieldCount(start);
    const int32_t endCount = KeyFieldCount(end);
    // Each end has its own count and exclusive flag. On a two-column index a start count of 1 and
    // an end count of 0 give 1 and 2 columns.
    cursor->SetRange(start, end, start[at + kKeyExclusiveOffset] != 0, end[at + kKeyExclusiveOffset] != 0,
                     startCount != 0 ? startCount : IndexFieldCount(), endCount != 0 ? endCount : IndexFieldCount());
    // Recorded only after SetRange has succeeded; if it raises, the next call still sees a
    // difference and tries again.
    std::memcpy(appliedStart, start, size);
    std::memcpy(appliedEnd, end, size);
    return true;
}

void TVRDTable::ApplyRange() {
    CheckBrowseMode();
    if (SetCursorRange()) UnderTableLock([this] { First(); });
}

void TVRDTable::CancelRange() {
    CheckBrowseMode();
    // Puts the engine cursor on the active record while the range still holds, so that Resync(0)
    // finds that record again once the range is dropped.
    UpdateCursorPos();
    if (ResetRange()) UnderTableLock([this] { Resync(0); });
}

// ---------------------------------------------------------------- master and detail

void TVRDTable::SetLinkRanges(const std::vector<TField*>& masterFields) {
    CheckNotNil(Cursor(), TVRDNilGuard::SetLinkRanges);
    uint8_t* start = KeyBuffers(kiRangeStart);
    EditKeyBuffer(start, [&] {
        InitKeyBuffer(start);
        start[Cursor()->RecordDataSize + kKeyModifiedOffset] = 1;
        // Master field i goes into index column i, so the index needs at least as many columns as
        // there are master fields; otherwise GetIndexField raises.
        for (size_t i = 0; i < masterFields.size(); ++i) GetIndexField(static_cast<int32_t>(i)).Assign(*masterFields[i]);
        SetKeyFieldCount(start, static_cast<int32_t>(masterFields.size()));
    });
    // Equal ends make the range a match: one master field holding 42 gives 42 to 42, which is
    // every detail record with 42 in the first index column.
    std::memcpy(KeyBuffers(kiRangeEnd), start, static_cast<size_t>(Cursor()->KeyBufferSize));
}

void TVRDTable::CheckMasterRange() {
    if (!masterLink_.Active() || masterLink_.Fields().empty()) return;
    SetLinkRanges(masterLink_.Fields());
    // Does not move to a record, unlike ApplyRange: SetIndex resynchronizes afterwards itself, and
    // InitCursor runs as part of opening.
    SetCursorRange();
}

void TVRDTable::MasterChanged() {
    if (!Active()) return;
    CheckBrowseMode();
    SetLinkRanges(masterLink_.Fields());
    ApplyRange();
}

void TVRDTable::MasterDisabled() {
    if (!Active()) return;
    CancelRange();
}

void TVRDTable::DoOnNewRecord() {
    // The master's values are set before the base runs OnNewRecord, so a handler already finds
    // them in the index fields and may change them.
    if (masterLink_.Active() && !masterLink_.Fields().empty()) {
        const std::vector<TField*>& fields = masterLink_.Fields();
        for (size_t i = 0; i < fields.size(); ++i) GetIndexField(static_cast<int32_t>(i)).Assign(*fields[i]);
    }
    TVRDDataSet::DoOnNewRecord();
    ApplyBlobDefaults();
}

std::string TVRDTable::BlobDefaultText(const TVRDFieldDef& def) {
    // The cast gives null both for no expression and for one of another kind. Those cases, a null
    // result and a failed evaluation all end at the stored default, which the caller must have
    // checked for null.
    if (auto* expression = dynamic_cast<TVRDBaseExpression*>(def.DefaultExpression.get())) {
        try {
            if (const TVRDVariant* value = expression->GetValue(true); value != nullptr && !value->IsNull())
                return value->GetAsString();
        } catch (...) {
            // A default that cannot be worked out now falls back to its text.
        }
    }
    return def.DefaultValue->GetAsString();
}

void TVRDTable::ApplyBlobDefaults() {
    // The storage fills the defaults of the other fields itself; BLOB and
    // MEMO values only reach a record through a BLOB stream.
    const TVRDFieldDefs& defs = Cursor()->FieldDefs;
    // Definitions count from 0 and field numbers from 1, so definition 0 belongs to field number
    // 1.
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        const TVRDFieldDef& def = *defs.GetFieldDef(i);
        if (def.BaseType != BaseType::Blob && def.BaseType != BaseType::Memo) continue;
        if (def.DefaultValue == nullptr || def.DefaultValue->IsNull()) continue;
        // By field number, so that a dataset showing only some of the
        // table's fields writes into the right one (or none).
        TField* field = FieldByNumber(i + 1);
        if (field == nullptr || !field->IsBlob()) continue;
        const std::string text = BlobDefaultText(def);
        // The engine's BLOB stream takes the whole text or raises.
        CreateBlobStream(*field, bmWrite)->Write(text.data(), static_cast<int64_t>(text.size()));
    }
}

// ---------------------------------------------------------------- services for the SQL engine

int64_t TVRDTable::GetLastAutoincValue(std::string_view fieldName) {
    const TField& field = FieldByName(fieldName);
    // The search needs no bound, because FieldByName raises for an unknown name and the field it
    // returns is one of this dataset's.
    int32_t index = 0;
    while (&Fields(index) != &field) ++index;
    CheckActive();
    return Cursor()->GetLastAutoincValue(index);
}

std::string TVRDTable::CreateTemporaryIndex(const TStringList& fieldNames, const TStringList& descendingFields,
                                            const TStringList& caseInsensitiveFields) {
    CheckNotNil(Cursor(), TVRDNilGuard::CreateTemporaryIndex);
    return Cursor()->CreateTemporaryIndex(fieldNames, descendingFields, caseInsensitiveFields);
}

bool TVRDTable::HasIndexForFields(const TStringList& fieldNames, const TStringList& descendingFields,
                                  const TStringList& caseInsensitiveFields) {
    CheckNotNil(Cursor(), TVRDNilGuard::HasIndexForFields);
    return Cursor()->HasIndexForFields(fieldNames, descendingFields, caseInsensitiveFields);
}

void TVRDTable::SetOrderFields(const TStringList& fieldNames, const TStringList& descendingFields,
                               const TStringList& caseInsensitiveFields, int32_t scanKeyFieldCount) {
    CheckNotNil(Cursor(), TVRDNilGuard::IndexOrder);
    Cursor()->SetOrderFields(fieldNames, descendingFields, caseInsensitiveFields, scanKeyFieldCount);
    // The cursor chooses its index first and the dataset then takes over that name, so IndexName
    // agrees with the actual order. SetIndex copies the text, as it is the cursor's own string.
    SetIndexName(Cursor()->IndexName);
}

void TVRDTable::CopyIndexState(TVRDTable& other) {
    CheckNotNil(Cursor(), TVRDNilGuard::IndexOrder);
    CheckNotNil(other.Cursor(), TVRDNilGuard::IndexOrder);
    // Both tables must be open. The index is switched first, since the scan key count copied next
    // refers to the columns of that index.
    SetIndexName(other.Cursor()->IndexName);
    Cursor()->ScanKeyFieldCount = other.Cursor()->ScanKeyFieldCount;
    Cursor()->ResetRecordBitmap();
}

}  // namespace vrd
