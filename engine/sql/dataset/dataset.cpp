/*
 * Connects the framework's dataset to an engine cursor: an open attaches a database, takes or
 * creates a cursor, and works out field definitions and bindings. Record, bookmark and navigation
 * calls then go to that cursor, which reads into whatever buffer CurrentBuffer points at. Record
 * buffers share one layout (data, bookmark, calculated fields) whose sizes come from the cursor,
 * so it must exist before buffers are made. A close goes the other way, fields first, then cursor,
 * then database, and may keep definitions, bindings and buffers for the next open.
 */
#include "engine/sql/dataset/dataset.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/core/base/ascii_case.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/core/base/scope_guard.h"
#include "engine/sql/dataset/nil_guards.h"
#include "engine/sql/defs/def_conversions.h"
#include "engine/sql/session/session_list.h"

namespace vrd {

using namespace data;

namespace {

// Compared without regard to ASCII case, so "memory" selects an in-memory database as well.
constexpr std::string_view kMemoryName = "MEMORY";

}  // namespace

TVRDDataSet::TVRDDataSet(TComponent* owner) : TDataSet(owner) {}

// Each stage has its own try, so a failure in one does not skip the next. A failed close goes to
// the application's handler, and an exception from that handler is swallowed, because one leaving
// a destructor would end the program.
TVRDDataSet::~TVRDDataSet() {
    Destroying();
    try {
        FreeOldValueBuffer();
        SetActive(false);
    } catch (...) {
        try {
            HandleCurrentException();
        } catch (...) {
        }
    }
    // A failed close may leave a cursor or a flag behind: let both go.
    try {
        DestroyEngineCursor();
    } catch (...) {
    }
    // Runs after the close, because closing hands record buffers back through FreeRecordBuffer,
    // which may add them to the spares.
    FreeSpareRecordBuffers();
    try {
        // The flags are 16 bits wide, hence 0 to 15. Clearing the last one still set also lets the
        // database go.
        for (int32_t flag = 0; flag < 16; ++flag) SetDatabaseFlag(flag, false);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- properties

void TVRDDataSet::SetDatabaseName(std::string_view name) {
    // While the component is loading, the name is stored as it comes, with no check of state and
    // no change event.
    if (IsLoading()) {
        databaseName_ = std::string(name);
        inMemory_ = SameTextAscii(name, kMemoryName);
        return;
    }
    // This comparison is exact, so a name that differs just in case counts as a change and needs
    // an inactive dataset.
    if (name == databaseName_) return;
    CheckInactive();
    if (database_ != nullptr) DatabaseError("Cannot perform this operation on an open database");
    databaseName_ = std::string(name);
    inMemory_ = SameTextAscii(name, kMemoryName);
    DataEvent(dePropertyChange, nullptr);
}

void TVRDDataSet::SetSessionName(std::string_view name) {
    CheckInactive();
    sessionName_ = std::string(name);
    DataEvent(dePropertyChange, nullptr);
}

// Turning this on also renames the database to the memory name; turning it off leaves
// databaseName_ as it was.
void TVRDDataSet::SetInMemory(bool value) {
    CheckInactive();
    inMemory_ = value;
    if (value) databaseName_ = std::string(kMemoryName);
}

// ---------------------------------------------------------------- database component

void TVRDDataSet::DisconnectDataSet() {
    // The component is closing and lets every dataset go itself: the close
    // must not hand it back to its session meanwhile (that could close or
    // free it inside its own close).
    disconnecting_ = true;
    // The guard resets the flag even when Close throws; left set, it would make later closes skip
    // handing the database back to its session.
    const TVRDScopeExit done([this] { disconnecting_ = false; });
    Close();
}

// The bits work as a set of reasons to hold the database. With none set, setting kFlagOpen opens
// and attaches it; setting a second flag just adds a bit. Clearing one of the two keeps the
// database, and clearing the other detaches it. Setting a set flag or clearing a clear one does
// nothing.
void TVRDDataSet::SetDatabaseFlag(int32_t flag, bool value) {
    const auto bit = static_cast<uint16_t>(1u << flag);
    if (value) {
        if ((databaseFlags_ & bit) != 0) return;
        if (databaseFlags_ == 0) {
            BindDatabaseSession();
            database_ = OpenDatabase();
            database_->AttachDataSet(this);
        }
        // Set after the open and attach have succeeded: if OpenDatabase throws, the flags stay 0
        // and the next call tries again.
        databaseFlags_ |= bit;
        return;
    }
    if ((databaseFlags_ & bit) == 0) return;
    databaseFlags_ &= static_cast<uint16_t>(~bit);
    if (databaseFlags_ != 0 || database_ == nullptr) return;
    TVRDDatabase* database = database_;
    // Cleared before the detach and close, so that anything they call back into finds no database
    // here.
    database_ = nullptr;
    if (disconnecting_ || database->Session() == nullptr) {
        database->DetachDataSet(this);
        return;
    }
    // Held over both calls, so that no other holder of the session's lock gets in between the
    // detach and the close.
    const TVRDSessionLock lock(*database->Session());
    database->DetachDataSet(this);
    CloseDatabase(database);
}

TVRDDatabase* TVRDDataSet::OpenDatabase() {
    return Sessions().GetSession(sessionName_)->OpenDatabase(databaseName_, Owner());
}

void TVRDDataSet::CloseDatabase(TVRDDatabase* database) {
    if (database != nullptr && database->Session() != nullptr) database->Session()->CloseDatabase(database);
}

// Runs just before OpenDatabase. If the named session does not know the database but the default
// session does, that database component is told to attach its session first. With a blank session
// or database name, or when the named session is itself the default one, nothing is done.
void TVRDDataSet::BindDatabaseSession() {
    if (sessionName_.empty() || databaseName_.empty()) return;
    TVRDSession* session = Sessions().FindSession(sessionName_);
    if (session == nullptr || session->FindDatabaseOfOwner(databaseName_, this) != nullptr) return;
    TVRDSession* defaultSession = Sessions().DefaultSession();
    if (defaultSession == nullptr || defaultSession == session) return;
    TVRDDatabase* database = defaultSession->FindDatabaseOfOwner(databaseName_, this);
    if (database != nullptr) database->AttachSession(true);
}

// ---------------------------------------------------------------- cursor

TVRDLocalCursor* TVRDDataSet::CreateEngineCursor() {
    // No cursor is made here. Unless cursor_ was set beforehand or an override supplies one,
    // OpenCursor raises 20001.
    return nullptr;
}

// A cursor that came from outside is let go without being closed or freed; one of the dataset's
// own is closed if open, then freed. The members are cleared before CloseTable, so if that throws
// the dataset holds no pointer to a cursor that is being destroyed.
void TVRDDataSet::DestroyEngineCursor() {
    std::unique_ptr<TVRDLocalCursor> owned;
    if (externalCursor_ == nullptr && cursor_ != nullptr) owned.reset(cursor_);
    cursor_ = nullptr;
    externalCursor_ = nullptr;
    keyBuffersDue_ = false;
    if (owned && owned->IsOpen()) owned->CloseTable();
}

void TVRDDataSet::OpenCursor(bool infoQuery) {
    if (databaseName_.empty()) DatabaseError("DatabaseName property is blank");
    try {
        // The database is attached before the cursor is created, and CloseCursor releases the two
        // in the opposite order.
        SetDatabaseFlag(kFlagOpen, true);
        if (cursor_ == nullptr) cursor_ = CreateEngineCursor();
        if (cursor_ == nullptr) throw EVRDException(20001, "Error creating table handle");
        TDataSet::OpenCursor(infoQuery);
    } catch (...) {
        // Whoever opened, nothing stays attached: the framework's own close
        // after a failed open then finds nothing to do.
        try {
            // An error of this cleanup is dropped so that the caller gets the one that made the
            // open fail.
            CloseCursor();
        } catch (...) {
        }
        throw;
    }
}

void TVRDDataSet::CloseCursor() {
    // The guards fix the order: the framework's close runs first, the inner block's end destroys
    // the cursor, and the function's end releases the database. Both guards run even when the
    // framework's close throws, so the cursor does not outlive its database attachment.
    const TVRDScopeExit release([this] {
        SetDatabaseFlag(kFlagOpen, false);
        openFieldNames_.clear();
        openResultNames_.clear();
        projectedAtOpen_ = false;
    });
    {
        const TVRDScopeExit destroy([this] {
            if (cursor_ != nullptr) DestroyEngineCursor();
        });
        TDataSet::CloseCursor();
    }
}

void TVRDDataSet::InternalOpen() {
    if (cursor_ == nullptr) return;
    SetBookmarkSize(kBookmarkSize);
    // Cleared before the definitions are updated, since ReuseKeptDefinitions sets it on success. A
    // value left from an earlier open would let old bindings be restored onto new definitions.
    definitionsReused_ = false;
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    UpdateIndexFieldMap();
    FreeOldValueBuffer();
    // Must come before CreateFields, which builds the default fields from these definitions.
    for (int i = 0; i < FieldDefs().Count(); ++i)
        if (FieldDefs()[i].DataType == rtl::ftGuid) FieldDefs()[i].Size = 38;
    // Fields that existed before the open are bound anew each time; saved bindings serve default
    // fields alone.
    const bool madeFields = FieldCount() == 0;
    if (madeFields) CreateFields();
    // Default fields made from the definitions the last close kept are bound
    // as the open that worked their binding out bound them (the definitions,
    // the cursor's and the record layout are those of that open): a prepared
    // query opened once per key would find every field by name and work out
    // its range and direct read again on each run.
    if (!madeFields || !definitionsReused_ || !RestoreFieldBindings(keptFieldBindings_)) {
        // Worked out anew: whatever was saved is of other definitions (also
        // when this open fails on the way).
        keptFieldBindings_.clear();
        BindFields(true);
        ApplyColumnRules();
        SetDirectReads();
        if (madeFields) SaveFieldBindings(keptFieldBindings_);
    }
    // Makes room for the calculated area behind the bookmark. With 20 bytes of calculated fields
    // the buffer size grows by 20. AllocRecordBuffer uses this size, so it must be final before
    // record buffers are made.
    if (CalcFieldsSize() > 0) cursor_->RecordBufferSize += CalcFieldsSize();
    if (Filtered())
        ApplyFilter();
    else
        CancelFilter();
    // The key buffers are marked as due, not made here. ResetRange copes with that: it reads
    // missing buffers as no range.
    keyBuffersDue_ = true;
    ResetRange();
    InitCursor();
}

void TVRDDataSet::InternalClose() {
    // Both calls depend on the cursor, for instance to free key buffer memory, so they come while
    // it still exists.
    if (cursor_ != nullptr) {
        FreeOldValueBuffer();
        FreeKeyBuffers();
    }
    keyBuffersDue_ = false;
    BindFields(false);
    DestroyFields();
    // Definitions kept by an earlier close and not reused are dropped first, so the swap below
    // does not bring them back into advFieldDefs_.
    DropKeptDefinitions();
    if (KeepsDefinitionsAtClose()) {
        // FieldDefs and the engine's definitions stay; the advanced ones
        // are put aside, so that a closed dataset shows none.
        keptAdvFieldDefs_.Swap(advFieldDefs_);
        // ReuseKeptDefinitions compares against this count: if 5 were kept and FieldDefs now holds
        // 4, it declines.
        keptFieldDefCount_ = FieldDefs().Count();
        definitionsKept_ = true;
    } else {
        // The restructure copy outlives the close: a copy still due takes
        // the definitions themselves.
        if (restructureCopyDue_) {
            restructureFieldDefs_.Swap(advFieldDefs_);
            restructureCopyDue_ = false;
        }
        advFieldDefs_.Clear();
        engineFieldDefs_.Clear();
    }
    // Index definitions and the index field map are cleared in either case; just field definitions
    // can be kept.
    advIndexDefs_.Clear();
    engineIndexDefs_.Clear();
    indexFieldMap_.clear();
    ReleaseAllCalcTexts();
}

// Takes back what the last close put aside instead of converting the cursor's definitions again. A
// false result has changed nothing, and the definitions must then be worked out in full. The
// cursor still builds its own, with ProjectionKept set for that call and put back afterwards.
bool TVRDDataSet::ReuseKeptDefinitions() {
    if (!definitionsKept_ || cursor_ == nullptr || FieldDefs().Count() != keptFieldDefCount_) return false;
    ClearDirectReads();
    // The record sizes the dataset's open adds to come from the cursor's
    // own definitions (the shown ones stay as they are).
    const bool projectionKept = cursor_->ProjectionKept;
    cursor_->ProjectionKept = true;
    const TVRDScopeExit restore([this, projectionKept] { cursor_->ProjectionKept = projectionKept; });
    cursor_->InitFieldDefs();
    // Cleared once InitFieldDefs has succeeded; if that throws, the definitions still count as
    // kept.
    definitionsKept_ = false;
    advFieldDefs_.Swap(keptAdvFieldDefs_);
    definitionsReused_ = true;
    return true;
}

// A restructure copy still due takes the kept definitions by swap before the clear, which would
// otherwise lose them.
void TVRDDataSet::DropKeptDefinitions() {
    if (!definitionsKept_) return;
    definitionsKept_ = false;
    if (restructureCopyDue_) {
        restructureFieldDefs_.Swap(keptAdvFieldDefs_);
        restructureCopyDue_ = false;
    }
    keptAdvFieldDefs_.Clear();
    engineFieldDefs_.Clear();
}

void TVRDDataSet::InternalInitFieldDefs() {
    ClearDirectReads();
    FieldDefs().Clear();
    if (cursor_ == nullptr) return;
    FieldDefsFromCursor(*cursor_);
}

// Applies the projection asked for at open, all or nothing: if the names are ID and Name and the
// cursor has no Name, no projection is set and the cursor's definitions are initialised again in
// the ordinary way. FieldDefs, the engine's copy and the advanced definitions are then all filled
// from the same visible definitions.
void TVRDDataSet::FieldDefsFromCursor(TVRDLocalCursor& cursor) {
    ClearDirectReads();
    FieldDefs().Clear();
    if (!openFieldNames_.empty() && !cursor.ProjectionKept) {
        // The projection replaces the cursor's visible definitions: they are
        // not copied whole first, only when the projection does not apply.
        {
            // The guard may simply set false again, because this branch is entered just when the
            // flag was off.
            cursor.ProjectionKept = true;
            const TVRDScopeExit restore([&cursor] { cursor.ProjectionKept = false; });
            cursor.InitFieldDefs();
        }
        projectedAtOpen_ = std::all_of(openFieldNames_.begin(), openFieldNames_.end(),
                                       [&cursor](const std::string& name) { return cursor.FieldDefs.IndexOf(name) >= 0; });
        if (projectedAtOpen_)
            cursor.SetProjection(openFieldNames_, openResultNames_);
        else
            cursor.InitFieldDefs();
    } else {
        cursor.InitFieldDefs();
    }
    engineFieldDefs_.Assign(cursor.VisibleFieldDefs);
    EngineDefsToFieldDefs(cursor.VisibleFieldDefs, cursor.ConstraintDefs, FieldDefs());
    EngineDefsToAdvFieldDefs(cursor.VisibleFieldDefs, cursor.FieldDefs, cursor.ConstraintDefs, advFieldDefs_);
    // The copy for restructuring is put off; InternalClose or DropKeptDefinitions makes it by
    // swapping, which spares a copy on each open.
    restructureCopyDue_ = true;
}

bool TVRDDataSet::GetCanModify() {
    return TDataSet::GetCanModify() && !readOnly_;
}

bool TVRDDataSet::GetIsIndexField(const TField& field) {
    // The map holds 0 for an index column that was not found among the cursor's definitions;
    // rejecting numbers of 0 and below keeps such an entry from matching a field without a number.
    if (field.FieldNo() <= 0) return false;
    for (const uint16_t no : indexFieldMap_)
        if (no == field.FieldNo()) return true;
    return false;
}

void TVRDDataSet::InternalHandleException() {
    HandleCurrentException();
}

// The framework drops a pending edit or insert when it closes (through
// InternalCancel, before the cursor goes), so the engine lets the record go
// before anything else of the close runs.
void TVRDDataSet::SetActive(bool value) {
    TDataSet::SetActive(value);
}

// ---------------------------------------------------------------- key buffers, range and index

void TVRDDataSet::AllocKeyBuffers() {
    // Makes all the key buffers or none. The slots are overwritten without being freed, so they
    // must be null on entry. Each pointer is stored before InitKeyBuffer runs, so that a failure
    // there lets FreeKeyBuffers free that buffer too.
    CheckNotNil(cursor_, TVRDNilGuard::AllocKeyBuffers);
    try {
        for (uint8_t*& buffer : keyBuffers_) {
            buffer = cursor_->AllocKeyBuffer();
            InitKeyBuffer(buffer);
        }
    } catch (...) {
        FreeKeyBuffers();
        throw;
    }
}

void TVRDDataSet::FreeKeyBuffers() {
    for (uint8_t*& buffer : keyBuffers_) {
        if (buffer == nullptr) continue;
        // The framework's current key buffer may be one of these; it is reset first so that it
        // does not point at freed memory.
        if (KeyBuffer() == buffer) SetKeyBuffer(nullptr);
        // A key buffer has no calculated area and holds no BLOB value: only
        // its memory goes.
        cursor_->TVRDCursor::FreeRecordBuffer(buffer);
        buffer = nullptr;
    }
}

uint8_t* TVRDDataSet::InitKeyBuffer(uint8_t* buffer) {
    CheckNotNil(cursor_, TVRDNilGuard::InitKeyBuffer);
    cursor_->InitKeyBuffer(buffer);
    return buffer;
}

// Returns whether a range was set. Each key buffer has a modified byte kKeyModifiedOffset past the
// record data, and one non-zero byte at either end is enough. The cursor's range is cancelled in
// both cases.
bool TVRDDataSet::ResetRange() {
    CheckNotNil(cursor_, TVRDNilGuard::ResetRange);
    // Key buffers not made yet hold no range.
    uint8_t* start = keyBuffers_[kiCurRangeStart];
    uint8_t* end = keyBuffers_[kiCurRangeEnd];
    const int32_t at = cursor_->RecordDataSize + kKeyModifiedOffset;
    const bool applied = (start != nullptr && start[at] != 0) || (end != nullptr && end[at] != 0);
    if (!applied) {
        cursor_->CancelRange();
        return false;
    }
    // Both pointers are non-null here although the test needs just one: AllocKeyBuffers leaves
    // either all the buffers or none.
    InitKeyBuffer(start);
    InitKeyBuffer(end);
    cursor_->CancelRange();
    return true;
}

// Lists the field numbers of the active index in column order. Numbers start at 1, so a column at
// position 2 of the definitions is stored as 3. Without an index name the map stays empty; a name
// that is not among the index definitions raises 10325.
void TVRDDataSet::UpdateIndexFieldMap() {
    indexFieldMap_.clear();
    if (cursor_ == nullptr || cursor_->IndexName.empty()) return;
    const TVRDIndexDef* index = cursor_->GetIndexDefs().FindIndexDef(cursor_->IndexName);
    if (index == nullptr) throw EVRDException(10325, "Cannot find index %s", {cursor_->IndexName});
    for (int32_t i = 0; i < index->GetColumnCount(); ++i) {
        const int32_t position = cursor_->FieldDefs.IndexOf(index->GetColumn(i)->FieldName());
        indexFieldMap_.push_back(static_cast<uint16_t>(position + 1));
    }
}

// The range goes first, as its key values belong to the old index. The cursor is then put on the
// active record before the order changes, and the map is rebuilt last because it reads the
// cursor's new index name.
void TVRDDataSet::SwitchToIndex(std::string_view indexName) {
    ResetRange();
    UpdateCursorPos();
    cursor_->SetIndexName(indexName);
    UpdateIndexFieldMap();
}

// ---------------------------------------------------------------- record buffers

int32_t TVRDDataSet::BookmarkOffset() const {
    // The bookmark follows the record data. With 100 bytes of data, the record id starts at 100,
    // the flag byte is at 100 + kRecordIdSize, and the calculated fields start at 100 +
    // kBookmarkSize.
    return cursor_->RecordDataSize;
}

uint8_t* TVRDDataSet::CalcArea(uint8_t* buffer) const {
    return buffer + cursor_->RecordDataSize + kBookmarkSize;
}

// Prefers a spare buffer left by FreeRecordBuffer. A spare counts as fitting just when its memory
// size equals the cursor's present RecordBufferSize, which changes with the layout and the
// calculated fields.
uint8_t* TVRDDataSet::AllocRecordBuffer() {
    CheckNotNil(cursor_, TVRDNilGuard::AllocRecordBuffer);
    const int64_t size = cursor_->RecordBufferSize;
    while (!spareRecordBuffers_.empty()) {
        uint8_t* buffer = spareRecordBuffers_.back();
        spareRecordBuffers_.pop_back();
        if (MemoryManager().GetMemSize(buffer) == size) {
            // As a new buffer comes: all zeros.
            std::memset(buffer, 0, static_cast<size_t>(size));
            return buffer;
        }
        // Another layout: none of the spares fits.
        cursor_->TVRDCursor::FreeRecordBuffer(buffer);
        // Empties the list, which ends the loop, and a new buffer comes from the cursor.
        FreeSpareRecordBuffers();
    }
    return cursor_->AllocRecordBuffer();
}

void TVRDDataSet::FreeRecordBuffer(uint8_t*& buffer) {
    CheckNotNil(cursor_, TVRDNilGuard::FreeRecordBuffer);
    if (buffer == nullptr) return;
    ReleaseCalcTexts(buffer);
    // A buffer whose memory is sound is kept, emptied of what the storage
    // holds for it, for the next open of this dataset (a prepared query
    // opened and closed once per key would free and allocate its buffers
    // on every run); one that was written past its end is freed, which
    // reports it.
    if (spareRecordBuffers_.size() < kSpareRecordBuffers && MemoryManager().IsIntact(buffer)) {
        try {
            // A kept buffer must hold nothing of the storage's, since AllocRecordBuffer later
            // zeroes it without releasing anything.
            cursor_->ReleaseRecordBuffer(buffer);
        } catch (...) {
            // The release has already been tried and failed, so the base version frees the memory
            // alone, and the error goes on to the caller.
            cursor_->TVRDCursor::FreeRecordBuffer(buffer);
            throw;
        }
        spareRecordBuffers_.push_back(buffer);
        buffer = nullptr;
        return;
    }
    cursor_->FreeRecordBuffer(buffer);
}

// Goes to the memory manager directly, because the destructor calls it after the cursor is gone.
void TVRDDataSet::FreeSpareRecordBuffers() noexcept {
    for (uint8_t* buffer : spareRecordBuffers_) {
        void* memory = buffer;
        try {
            MemoryManager().FreeAndNillMem(memory);
        } catch (...) {
            // Checked sound when it was kept.
        }
    }
    spareRecordBuffers_.clear();
}

void TVRDDataSet::InternalInitRecord(uint8_t* buffer) {
    CheckNotNil(cursor_, TVRDNilGuard::InternalInitRecord);
    cursor_->InitRecord(buffer, true);
}

// Marks the buffer as a record not yet stored: id -1 with sub-number 0xFFFF and the flag
// bfInserted. GetCurrentRecord relies on the flag to refuse such a record.
void TVRDDataSet::InitRecord(uint8_t* buffer) {
    TDataSet::InitRecord(buffer);
    uint8_t* at = buffer + BookmarkOffset();
    TVRDRecordId none;
    none.Number = -1;
    none.SubNumber = 0xFFFF;
    none.WriteTo(at);
    at[kRecordIdSize] = static_cast<uint8_t>(bfInserted);
}

int32_t TVRDDataSet::GetRecordSize() {
    CheckNotNil(cursor_, TVRDNilGuard::GetRecordSize);
    return cursor_->RecordDataSize;
}

void TVRDDataSet::ClearCalcFields(uint8_t* buffer) {
    CheckNotNil(buffer, TVRDNilGuard::ClearCalcFieldsBuffer);
    CheckNotNil(cursor_, TVRDNilGuard::ClearCalcFieldsCursor);
    if (CalcFieldsSize() <= 0) return;
    // Texts belonging to the buffer are released before its calculated area is zeroed.
    ReleaseCalcTexts(buffer);
    std::memset(CalcArea(buffer), 0, static_cast<size_t>(CalcFieldsSize()));
}

void TVRDDataSet::GetBookmarkData(const uint8_t* buffer, uint8_t* data) {
    CheckNotNil(buffer, TVRDNilGuard::GetBookmarkDataBuffer);
    CheckNotNil(data, TVRDNilGuard::GetBookmarkDataTarget);
    CheckNotNil(cursor_, TVRDNilGuard::GetBookmarkDataCursor);
    // Copies the record id alone; the flag byte behind it is read through GetBookmarkFlag.
    std::memcpy(data, buffer + BookmarkOffset(), kRecordIdSize);
}

void TVRDDataSet::SetBookmarkData(uint8_t* buffer, const uint8_t* data) {
    CheckNotNil(cursor_, TVRDNilGuard::SetBookmarkDataCursor);
    CheckNotNil(buffer, TVRDNilGuard::SetBookmarkDataBuffer);
    // Null data leaves the buffer's present record id in place.
    if (data != nullptr) std::memcpy(buffer + BookmarkOffset(), data, kRecordIdSize);
}

TBookmarkFlag TVRDDataSet::GetBookmarkFlag(const uint8_t* buffer) {
    CheckNotNil(buffer, TVRDNilGuard::GetBookmarkFlagBuffer);
    CheckNotNil(cursor_, TVRDNilGuard::GetBookmarkFlagCursor);
    const uint8_t flag = buffer[BookmarkOffset() + kRecordIdSize];
    // A byte above bfInserted is no valid flag and reads as bfCurrent.
    return flag <= static_cast<uint8_t>(bfInserted) ? static_cast<TBookmarkFlag>(flag) : bfCurrent;
}

void TVRDDataSet::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag flag) {
    CheckNotNil(cursor_, TVRDNilGuard::SetBookmarkFlag);
    CheckNotNil(buffer, TVRDNilGuard::SetBookmarkFlag);
    const auto value = static_cast<uint8_t>(flag);
    // Values above bfInserted are ignored and the old flag stays.
    if (value <= static_cast<uint8_t>(bfInserted)) buffer[BookmarkOffset() + kRecordIdSize] = value;
}

// ---------------------------------------------------------------- navigation

void TVRDDataSet::OpenWithoutFirstRow() {
    // The first GetRecord of the open answers grEOF and clears this flag, so later reads work
    // normally. The guard clears it too when the open fails or fetches nothing.
    openingWithoutRow_ = true;
    const TVRDScopeExit done([this] { openingWithoutRow_ = false; });
    Open();
}

TGetResult TVRDDataSet::GetRecord(uint8_t* buffer, TGetMode mode, bool doCheck) {
    CheckNotNil(cursor_, TVRDNilGuard::GetRecord);
    if (openingWithoutRow_) {
        openingWithoutRow_ = false;
        return grEOF;
    }
    // The cursor has no buffer parameter for the read: it fills CurrentBuffer, which must
    // therefore be set first.
    cursor_->CurrentBuffer = buffer;
    TGetResult result = grError;
    switch (cursor_->GetRecord(static_cast<uint8_t>(mode))) {
        case kNavFound:
            // The id and flag are written with each record read, so that InternalSetToRecord can
            // later find the record from its buffer. The calculated area is cleared before it is
            // computed, as the buffer may still hold another record's values.
            cursor_->SetBufferRecordId(buffer, cursor_->CurrentRecordId);
            buffer[BookmarkOffset() + kRecordIdSize] = static_cast<uint8_t>(bfCurrent);
            ClearCalcFields(buffer);
            GetCalcFields(buffer);
            result = grOK;
            break;
        case kNavBeforeFirst:
            result = grBOF;
            break;
        case kNavAfterLast:
            result = grEOF;
            break;
        default:
            result = grError;
            break;
    }
    // Without doCheck the caller gets grError and must handle it; reaching either end of the data
    // is not an error.
    if (result == grError && doCheck) throw EVRDException(10026, "Cannot retrieve record");
    return result;
}

// Finds a record by key and shows it straight from the work buffer, with no second read. False
// means that no key matched; a key that matched but whose record could not be read raises an error
// instead.
bool TVRDDataSet::FindKeyAndShow(uint8_t searchKind) {
    CheckActive();
    CheckNotNil(cursor_, TVRDNilGuard::GetRecord);
    uint8_t* buffer = WorkBuffer();
    cursor_->CurrentBuffer = buffer;
    // Starts as "no record", so a search that reports success without reading anything still ends
    // in the error below.
    uint8_t read = kNavNoRecord;
    if (!cursor_->FindKeyRecord(searchKind, read)) return false;
    // What GetRecord of the current record and Resync do with the record.
    if (read != kNavFound) data::DatabaseError("Record not found");
    buffer[BookmarkOffset() + kRecordIdSize] = static_cast<uint8_t>(bfCurrent);
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    ShowWorkBuffer(true);
    return true;
}

void TVRDDataSet::InternalFirst() {
    CheckNotNil(cursor_, TVRDNilGuard::InternalFirst);
    cursor_->GotoBegin();
}

void TVRDDataSet::InternalLast() {
    CheckNotNil(cursor_, TVRDNilGuard::InternalLast);
    cursor_->GotoEnd();
}

// Sets the position without reading. Whether the record still exists shows at the next read. Both
// end flags must be cleared, or the cursor would still count as standing outside the records.
void TVRDDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
    CheckNotNil(bookmark, TVRDNilGuard::InternalGotoBookmarkBookmark);
    CheckNotNil(cursor_, TVRDNilGuard::InternalGotoBookmarkCursor);
    cursor_->CurrentRecordId = TVRDRecordId::ReadFrom(bookmark);
    cursor_->BeforeFirst = false;
    cursor_->AfterLast = false;
}

void TVRDDataSet::InternalSetToRecord(uint8_t* buffer) {
    CheckNotNil(cursor_, TVRDNilGuard::InternalSetToRecordCursor);
    CheckNotNil(buffer, TVRDNilGuard::InternalSetToRecordBuffer);
    InternalGotoBookmark(buffer + BookmarkOffset());
}

// A null bookmark sorts after a real one, and two nulls are equal. The cursor's answer is reduced
// to its sign, so 7 becomes 1.
int TVRDDataSet::CompareBookmarks(const uint8_t* a, const uint8_t* b) {
    if (a == nullptr && b == nullptr) return 0;
    if (b == nullptr) return -1;
    if (a == nullptr) return 1;
    CheckNotNil(cursor_, TVRDNilGuard::CompareBookmarks);
    uint8_t first[kRecordIdSize];
    uint8_t second[kRecordIdSize];
    std::memcpy(first, a, kRecordIdSize);
    std::memcpy(second, b, kRecordIdSize);
    const int32_t order = cursor_->CompareBookmarks(first, second);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Tests the bookmark by reading its record into a scratch buffer. The guard puts back the cursor's
// buffer and position even when the read throws.
bool TVRDDataSet::BookmarkValid(const uint8_t* bookmark) {
    if (cursor_ == nullptr || bookmark == nullptr) return false;
    CursorPosChanged();
    uint8_t* position = cursor_->SavePosition();
    uint8_t* savedBuffer = cursor_->CurrentBuffer;
    uint8_t* scratch = nullptr;
    const TVRDScopeExit restore([&] {
        cursor_->CurrentBuffer = savedBuffer;
        cursor_->RestorePosition(position);
        cursor_->FreePosition(position);
        // Freed last, when CurrentBuffer no longer points at it; still null if its allocation
        // failed.
        if (scratch != nullptr) cursor_->FreeRecordBuffer(scratch);
    });
    scratch = cursor_->AllocRecordBuffer();
    cursor_->CurrentBuffer = scratch;
    cursor_->BeforeFirst = false;
    cursor_->AfterLast = false;
    cursor_->CurrentRecordId = TVRDRecordId::ReadFrom(bookmark);
    return cursor_->GetRecord(kNavCurrent) == kNavFound;
}

int64_t TVRDDataSet::GetRecordCount() {
    if (!Active()) return 0;
    CheckNotNil(cursor_, TVRDNilGuard::GetRecordCount);
    return cursor_->GetRecordCount();
}

int64_t TVRDDataSet::GetRecNo() {
    if (State() == dsInsert) return -1;
    // While calculated fields are computed, the record in question is the one in the calculation
    // buffer, which need not be the active one.
    uint8_t* buffer = State() == dsCalcFields ? CalcBuffer() : GetActiveRecordBuffer();
    if (buffer == nullptr) return -1;
    CheckNotNil(cursor_, TVRDNilGuard::GetRecNo);
    // Asking for the number moves the cursor to the buffer's record, so the position is saved here
    // and restored on leaving.
    uint8_t* position = cursor_->SavePosition();
    const TVRDScopeExit restore([&] {
        cursor_->RestorePosition(position);
        cursor_->FreePosition(position);
    });
    cursor_->BeforeFirst = false;
    cursor_->AfterLast = false;
    cursor_->CurrentRecordId = cursor_->GetBufferRecordId(buffer);
    return cursor_->GetRecNo();
}

void TVRDDataSet::SetRecNo(int64_t n) {
    CheckNotNil(cursor_, TVRDNilGuard::SetRecNo);
    CheckBrowseMode();
    // An empty dataset returns before the scroll events, so neither of them fires.
    if (IsEmpty()) return;
    DoBeforeScroll();
    cursor_->SetRecNo(n);
    // The cursor stands on record n now: show exactly that one.
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

// Reads the active record again into the caller's buffer. It returns false when the dataset is
// empty or the active buffer is not flagged bfCurrent, as for a record being inserted. Unlike
// GetRecord, it fills in neither the bookmark nor the calculated fields.
bool TVRDDataSet::GetCurrentRecord(uint8_t* buffer) {
    if (cursor_ == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
    UpdateCursorPos();
    uint8_t* saved = cursor_->CurrentBuffer;
    const TVRDScopeExit restore([&] { cursor_->CurrentBuffer = saved; });
    cursor_->CurrentBuffer = buffer;
    cursor_->BeforeFirst = false;
    cursor_->AfterLast = false;
    return cursor_->GetRecord(kNavCurrent) == kNavFound;
}

}  // namespace vrd
