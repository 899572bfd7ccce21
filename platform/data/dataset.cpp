/*
 * Carries a dataset through opening, moving, editing, searching, calculating and closing, with
 * virtual hooks supplying the records. MoveBy and Resync read into a work buffer and swap it with
 * the active one after a good read, so a failed read leaves the shown record intact. Moves,
 * searches and new edits first call CheckBrowseMode, which settles a pending edit; Post, Cancel
 * and Delete finish with Resync, which rereads the record at the cursor. Notices go through
 * DataEvent, which holds them back in temporary states and while controls are disabled. Default
 * fields are built from the definitions, and their memory is kept from one close to the next open.
 */
#include "platform/data/dataset.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "platform/data/data_source.h"

namespace vrd::data {

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
    // Marks the component first. The loop below relies on SetDataSet(nullptr) taking the source
    // off dataSources_; otherwise it would not end.
    Destroying();
    // The data sources forget this dataset (and tell their links).
    while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
}

void TDataSet::Loaded() {
    // The base runs first: as long as IsLoading() holds, SetActive would just store the wish again
    // instead of opening.
    TComponent::Loaded();
    if (streamedActive_) {
        streamedActive_ = false;
        Open();
    }
}

void TDataSet::SetActive(bool value) {
    // While loading, the request is only remembered, because properties read later may still
    // matter to the open; Loaded carries it out.
    if (IsLoading()) {
        streamedActive_ = value;
        return;
    }
    if (value == Active()) return;
    if (value)
        OpenDataSet();
    else
        CloseDataSet();
}

void TDataSet::OpenDataSet() {
    // Fired outside the try block: a handler that raises here leaves the dataset closed with
    // nothing to undo.
    Fire(BeforeOpen);
    try {
        OpenCursor(false);
        AllocBuffers();
        // The first record is read before anyone hears of the new state, so
        // that data links find it there.
        state_ = dsBrowse;
        modified_ = false;
        InternalFirst();
        ReadFirst();
    } catch (...) {
        // Leave closed; a failure while undoing the open is dropped, the
        // open's own failure passes on.
        state_ = dsInactive;
        try {
            CloseCursor();
        } catch (...) {
        }
        hasRecord_ = false;
        bof_ = eof_ = true;
        throw;
    }
    // From here on the dataset counts as open; a listener or AfterOpen handler that raises does
    // not close it again.
    DataEvent(deUpdateState, nullptr);
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseDataSet() {
    // A BeforeClose handler that raises keeps the dataset open, since nothing has been changed
    // yet.
    if (!IsDestroying()) Fire(BeforeClose);
    // Closing drops a pending edit or insert: the concrete dataset lets go of
    // it, without events. A failure there is raised once the dataset is
    // closed.
    std::exception_ptr failure;
    if (state_ == dsEdit || state_ == dsInsert) {
        try {
            InternalCancel();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The cursor closes before anyone hears of the new state, so that a
    // failing listener cannot leave it open.
    state_ = dsInactive;
    modified_ = false;
    // Each closing step catches its own failure so that the later steps still run. The first
    // failure is kept and later ones are dropped.
    try {
        CloseCursor();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    hasRecord_ = false;
    bof_ = eof_ = true;
    try {
        DataEvent(deUpdateState, nullptr);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    // After a failure AfterClose does not fire, although the dataset is closed by now.
    if (failure) std::rethrow_exception(failure);
    if (!IsDestroying()) Fire(AfterClose);
}

void TDataSet::OpenCursor(bool infoQuery) {
    // With infoQuery only the definitions are filled in and InternalOpen is not called, yet
    // InitFieldDefs still ends with CloseCursor. InternalClose must therefore cope with a cursor
    // that InternalOpen never opened.
    if (infoQuery)
        InternalInitFieldDefs();
    else
        InternalOpen();
}

void TDataSet::CloseCursor() {
    FreeBuffers();
    InternalClose();
}

void TDataSet::AllocBuffers() {
    // Freeing first lets a repeated call replace the buffers without leaking. Each new buffer goes
    // straight into its member, so if a later allocation raises, CloseCursor still finds the
    // earlier ones.
    FreeBuffers();
    activeBuffer_ = AllocRecordBuffer();
    tempBuffer_ = AllocRecordBuffer();
    workBuffer_ = AllocRecordBuffer();
}

void TDataSet::FreeBuffers() {
    for (uint8_t** b : {&activeBuffer_, &tempBuffer_, &workBuffer_})
        if (*b != nullptr) FreeRecordBuffer(*b);
    activeBuffer_ = tempBuffer_ = workBuffer_ = nullptr;
    // These two only borrow a record buffer for the length of a calculation or filter call, so
    // they are forgotten, not freed. The key and old value buffers are set by the concrete dataset
    // and left alone here.
    calcBuffer_ = filterBuffer_ = nullptr;
}

void TDataSet::InitFieldDefs() {
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    OpenCursor(true);
    // The definitions are already read at this point, so a failure to close does not spoil the
    // result and is dropped.
    try {
        CloseCursor();
    } catch (...) {
    }
}

// ---- states

void TDataSet::SetState(TDataSetState state) {
    if (state_ == state) return;
    state_ = state;
    // Each real state change starts with an unmodified record; setting the present state again
    // returns above and keeps the flag.
    modified_ = false;
    DataEvent(deUpdateState, nullptr);
}

TDataSetState TDataSet::SetTempState(TDataSetState state) {
    const TDataSetState previous = state_;
    state_ = state;
    // While the depth is above zero DataEvent sends nothing to the data sources. The caller must
    // hand the returned state to RestoreState, innermost first; ScopedState does so even when an
    // exception passes.
    ++tempDepth_;
    return previous;
}

void TDataSet::RestoreState(TDataSetState previous) {
    state_ = previous;
    if (tempDepth_ > 0) --tempDepth_;
}

void TDataSet::CheckActive() const {
    if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
    if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::CheckCanModify() {
    if (!CanModify()) DatabaseError("Cannot modify a read-only dataset");
}

// ---- navigation

void TDataSet::ClearBuffers() {
    // Only the flags change; the buffers stay allocated and keep their bytes. No record means both
    // Bof and Eof.
    hasRecord_ = false;
    bof_ = eof_ = true;
}

void TDataSet::ReadFirst() {
    ClearBuffers();
    // Bof stays true from ClearBuffers. With a single record Bof is true and Eof false, and Eof
    // turns true only when a later move finds nothing more.
    hasRecord_ = GetRecord(activeBuffer_, gmNext, true) == grOK;
    eof_ = !hasRecord_;
}

void TDataSet::First() {
    // A pending edit is posted or cancelled before the cursor leaves its record; if that raises,
    // the position is unchanged.
    CheckBrowseMode();
    DoBeforeScroll();
    InternalFirst();
    ReadFirst();
    DataEvent(deDataSetChange, nullptr);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    InternalLast();
    ClearBuffers();
    // The mirror of ReadFirst: InternalLast puts the cursor behind the last record, so reading
    // backwards gives that record. Eof stays true and Bof is true only when there is none.
    hasRecord_ = GetRecord(activeBuffer_, gmPrior, true) == grOK;
    bof_ = !hasRecord_;
    DataEvent(deDataSetChange, nullptr);
    DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    // On an empty dataset both flags are set, so a move in either direction returns 0 without
    // scroll events.
    if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
    DoBeforeScroll();
    bof_ = eof_ = false;
    // An earlier move may have left the cursor past the end. With five records and the last one
    // shown at Eof, MoveBy(-1) first goes back to record 5 and then reads record 4.
    UpdateCursorPos();
    int moved = 0;
    const TGetMode mode = distance > 0 ? gmNext : gmPrior;
    // From record 3 of 5, MoveBy(5) reads records 4 and 5, fails on the third read, sets Eof and
    // returns 2.
    while (moved != distance) {
        if (GetRecord(workBuffer_, mode, true) != grOK) {
            // The cursor stands past the end now, the last record stays shown.
            (distance > 0 ? eof_ : bof_) = true;
            cursorPosChanged_ = true;
            break;
        }
        // Only pointers change places, so the active buffer holds the last record read well and
        // the older one is free for the next read.
        std::swap(workBuffer_, activeBuffer_);
        moved += distance > 0 ? 1 : -1;
    }
    if (moved != 0) DataEvent(deDataSetScroll, nullptr);
    DoAfterScroll();
    return moved;
}

void TDataSet::UpdateCursorPos() {
    // A record flagged otherwise, such as one being inserted, has no position to return to, so the
    // cursor stays where the hooks left it. Cancelling an insert depends on this.
    if (hasRecord_ && GetBookmarkFlag(activeBuffer_) == bfCurrent) InternalSetToRecord(activeBuffer_);
    cursorPosChanged_ = false;
}

void TDataSet::Resync(TResyncMode mode) {
    CheckActive();
    bool ok;
    if ((mode & rmExact) != 0) {
        // The caller put the cursor on the record to show.
        ok = GetRecord(workBuffer_, gmCurrent, false) == grOK;
        if (!ok) DatabaseError("Record not found");
    } else {
        // Back to the shown record; when it is gone, the next one, else the
        // one before.
        UpdateCursorPos();
        // These reads pass doCheck false, so a vanished record can come back as a result instead
        // of an exception and the neighbours are tried.
        ok = GetRecord(workBuffer_, gmCurrent, false) == grOK;
        if (!ok) ok = GetRecord(workBuffer_, gmNext, false) == grOK;
        if (!ok) ok = GetRecord(workBuffer_, gmPrior, false) == grOK;
    }
    ShowWorkBuffer(ok);
}

void TDataSet::ShowWorkBuffer(bool ok) {
    cursorPosChanged_ = false;
    if (ok) {
        std::swap(workBuffer_, activeBuffer_);
        hasRecord_ = true;
        // Even the first record shows Bof false after a resync; the flag returns once a backward
        // move fails.
        bof_ = eof_ = false;
    } else {
        ClearBuffers();
    }
    DataEvent(deDataSetChange, nullptr);
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    Fire(BeforeRefresh);
    // InternalRefresh starts with the cursor on the shown record, so that Resync can find the same
    // one afterwards.
    UpdateCursorPos();
    InternalRefresh();
    Resync(0);
    Fire(AfterRefresh);
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, nullptr);
    switch (state_) {
        case dsEdit:
        case dsInsert:
            // The data sources must hand over their edits before modified_ is tested: a value
            // typed but not yet delivered sets the flag, and without this call the record would be
            // cancelled instead of posted.
            UpdateRecord();
            if (modified_)
                Post();
            else
                Cancel();
            break;
        case dsSetKey: Post(); break;
        default: break;
    }
}

TBookmark TDataSet::GetBookmark() {
    // An empty bookmark means there is no stored position, as on an empty dataset or for a record
    // not yet posted. GotoBookmark ignores such a bookmark.
    if (!hasRecord_ || state_ == dsInsert || GetBookmarkFlag(activeBuffer_) != bfCurrent) return {};
    TBookmark bookmark(static_cast<size_t>(bookmarkSize_));
    GetBookmarkData(activeBuffer_, bookmark.data());
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty()) return;
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    // The exact mode raises when the bookmarked record cannot be read, rather than showing a
    // neighbour.
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

// ---- editing

void TDataSet::UpdateRecord() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode");
    DataEvent(deUpdateRecord, nullptr);
}

void TDataSet::CheckOperation(void (TDataSet::*op)(), const TDataSetErrorEvent& errorEvent) {
    for (;;) {
        try {
            (this->*op)();
            return;
        } catch (const EDatabaseError& e) {
            // Failing is the default, so without a handler the error passes on. An answer other
            // than daFail or daAbort goes round the loop and runs op again. Exceptions of other
            // kinds are not caught and leave at once.
            TDataAction action = daFail;
            if (errorEvent) errorEvent(*this, e, action);
            if (action == daFail) throw;
            if (action == daAbort) rtl::Abort();
        }
    }
}

void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    // A closed dataset has no record either; it ends up in BeginInsert, where CheckBrowseMode
    // raises.
    if (!hasRecord_) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeEdit);
    CheckOperation(&TDataSet::InternalEdit, OnEditError);
    GetCalcFields(activeBuffer_);
    SetState(dsEdit);
    DataEvent(deRecordChange, nullptr);
    Fire(AfterEdit);
}

void TDataSet::BeginInsert(bool append) {
    CheckBrowseMode();
    CheckCanModify();
    Fire(BeforeInsert);
    DoBeforeScroll();
    // The position must be taken before InitRecord overwrites the active buffer, which holds the
    // bookmark data.
    beforeInsert_ = GetBookmark();
    hadRecordBeforeInsert_ = !beforeInsert_.empty();
    if (append) {
        InternalLast();
        cursorPosChanged_ = true;
    }
    InitRecord(activeBuffer_);
    InternalInsert();
    // The state changes before OnNewRecord fires, so that handlers setting default values write
    // into the active buffer.
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // No new record after all: back to the record shown before.
        try {
            InternalCancel();
        } catch (...) {
        }
        SetState(dsBrowse);
        ReturnFromInsert();
        Resync(0);
        throw;
    }
    // Defaults set in OnNewRecord count as field changes. Clearing the flag makes an insert the
    // user never touched end in Cancel, not Post, when CheckBrowseMode is called.
    modified_ = false;
    DataEvent(deDataSetChange, nullptr);
    Fire(AfterInsert);
    DoAfterScroll();
}

void TDataSet::ReturnFromInsert() {
    // Callers follow this with Resync(0). The active buffer is still flagged bfInserted, so
    // UpdateCursorPos leaves the cursor on the place chosen here. Without a former record the
    // cursor goes before the first one, and Resync's forward read then finds whatever there is.
    if (hadRecordBeforeInsert_)
        InternalGotoBookmark(beforeInsert_.data());
    else
        InternalFirst();
    beforeInsert_.clear();
    hadRecordBeforeInsert_ = false;
}

void TDataSet::InitRecord(uint8_t* buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::Post() {
    UpdateRecord();
    // In dsSetKey the base only collects the edits; leaving that state is up to an override.
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, nullptr);
    Fire(BeforePost);
    CheckOperation(&TDataSet::InternalPost, OnPostError);
    // A posted insert has no place to go back to. This line is reached only when InternalPost
    // succeeded, so a failed post can still be cancelled back to the old record.
    beforeInsert_.clear();
    hadRecordBeforeInsert_ = false;
    SetState(dsBrowse);
    Resync(0);
    Fire(AfterPost);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
    // Read-only fields are skipped because the user could not fill them, and calculated or lookup
    // fields because they are not stored.
    for (const auto& f : fields_)
        if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull())
            DatabaseErrorFmt("Field '%s' must have a value", {f->DisplayName()});
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, nullptr);
    Fire(BeforeCancel);
    // Remembered now, because SetState below overwrites the state that tells an insert from an
    // edit.
    const bool wasInsert = state_ == dsInsert;
    InternalCancel();
    SetState(dsBrowse);
    if (wasInsert) ReturnFromInsert();
    Resync(0);
    Fire(AfterCancel);
}

void TDataSet::Delete() {
    CheckActive();
    // A record still being inserted is not stored yet, so deleting it means giving up the insert.
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (!hasRecord_) DatabaseError("Cannot perform this operation on an empty dataset");
    DataEvent(deCheckBrowseMode, nullptr);
    Fire(BeforeDelete);
    DoBeforeScroll();
    // InternalDelete works at the cursor, which must stand on the shown record, or another one
    // would go.
    UpdateCursorPos();
    CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
    SetState(dsBrowse);
    // The deleted record can no longer be read, so Resync shows the next one, else the one before,
    // else an empty dataset.
    Resync(0);
    Fire(AfterDelete);
    DoAfterScroll();
}

// ---- searches

bool TDataSet::Locate(std::string_view keyFields, const rtl::TVariant& keyValues, TLocateOptions options) {
    CheckBrowseMode();
    DoBeforeScroll();
    // The search moves the cursor but not the active record. When nothing is found the old record
    // stays shown, and the next move returns the cursor to it through UpdateCursorPos.
    CursorPosChanged();
    const bool found = LocateRecord(keyFields, keyValues, options);
    if (found) {
        Resync(rmExact | rmCenter);
        DoAfterScroll();
    }
    return found;
}

rtl::TVariant TDataSet::Lookup(std::string_view keyFields, const rtl::TVariant& keyValues,
                               std::string_view resultFields) {
    CheckBrowseMode();
    CursorPosChanged();
    if (!LocateRecord(keyFields, keyValues, 0)) return rtl::TVariant::Null();
    // The record found is in the temporary buffer; it is read as a record
    // being calculated, so its lookup and calculated fields count too.
    const ScopedState calc(*this, dsCalcFields, &calcBuffer_, tempBuffer_);
    CalculateFields(tempBuffer_);
    // The values are taken before calc goes out of scope, while field reads still come from the
    // temporary buffer.
    return FieldValues(resultFields);
}

// ---- calculated fields and filters

void TDataSet::GetCalcFields(uint8_t* buffer) {
    // Datasets without calculated fields or a handler skip the state change, which matters because
    // this may run for each record read.
    if (calcFieldsSize_ == 0 && !OnCalcFields) return;
    const ScopedState calc(*this, dsCalcFields, &calcBuffer_, buffer);
    CalculateFields(buffer);
}

void TDataSet::CalculateFields(uint8_t* buffer) {
    ClearCalcFields(buffer);
    for (const auto& f : fields_) {
        // Only lookup fields with an open lookup dataset are filled here; the others keep the
        // empty value from ClearCalcFields. OnCalcFields fires last, so its handler can use the
        // lookup results.
        if (f->FieldKind() != fkLookup || f->LookupDataSet == nullptr || !f->LookupDataSet->Active()) continue;
        const rtl::TVariant keys = FieldValues(f->KeyFields);
        // One missing part is enough to skip the search: for keys (7, Null) the field stays null.
        bool missing = keys.IsEmptyOrNull();
        if (keys.IsArray())
            for (const rtl::TVariant& k : keys.Items()) missing = missing || k.IsEmptyOrNull();
        if (missing) continue;
        f->SetValue(f->LookupDataSet->Lookup(f->LookupKeyFields, keys, f->LookupResultField));
    }
    Fire(OnCalcFields);
}

bool TDataSet::FilterRecord(uint8_t* buffer) {
    if (!onFilterRecord_) return true;
    const ScopedState filter(*this, dsFilter, &filterBuffer_, buffer);
    // A record is accepted unless the handler says otherwise, also when the handler raises before
    // giving a verdict.
    bool accept = true;
    try {
        onFilterRecord_(*this, accept);
    } catch (...) {
        try {
            InternalHandleException();
        } catch (...) {
        }
    }
    return accept;
}

bool TDataSet::GetCalcFieldData(const TField& field, const uint8_t* area, void* target) {
    const uint8_t* slot = area + field.Offset();
    // The first byte is the value flag. A null field returns false and leaves target untouched; a
    // null target just asks whether there is a value.
    if (slot[0] == 0) return false;
    if (target != nullptr) std::memcpy(target, slot + 1, static_cast<size_t>(field.DataSize()));
    return true;
}

void TDataSet::SetCalcFieldData(const TField& field, uint8_t* area, const void* source) {
    uint8_t* slot = area + field.Offset();
    slot[0] = source != nullptr ? 1 : 0;
    if (source != nullptr)
        std::memcpy(slot + 1, source, static_cast<size_t>(field.DataSize()));
    else
        std::memset(slot + 1, 0, static_cast<size_t>(field.DataSize()));
}

// ---- fields

TField* TDataSet::FindField(std::string_view name) const {
    for (const auto& f : fields_)
        if (SameName(f->FieldName(), name)) return f.get();
    return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
    TField* f = FindField(name);
    if (f == nullptr) DatabaseErrorFmt("Field '%s' not found", {name});
    return *f;
}

TField* TDataSet::FieldByNumber(int32_t fieldNo) const {
    for (const auto& f : fields_)
        if (f->FieldKind() == fkData && f->FieldNo() == fieldNo) return f.get();
    return nullptr;
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view names) const {
    std::vector<TField*> list;
    for (const std::string& name : SplitFieldNames(names)) list.push_back(&FieldByName(name));
    return list;
}

rtl::TVariant TDataSet::FieldValues(std::string_view names) const {
    const std::vector<TField*> list = GetFieldList(names);
    // A single name gives the bare value, while "A;B" gives an array of two in that order.
    // SetFieldValues takes the same shapes.
    if (list.size() == 1) return list[0]->Value();
    std::vector<rtl::TVariant> values;
    values.reserve(list.size());
    for (TField* f : list) values.push_back(f->Value());
    return rtl::TVariant::Array(std::move(values));
}

void TDataSet::SetFieldValues(std::string_view names, const rtl::TVariant& values) {
    const std::vector<TField*> list = GetFieldList(names);
    if (list.size() == 1) {
        list[0]->SetValue(values);
        return;
    }
    // The count is checked before the first assignment, so a wrong number of values changes no
    // field.
    if (!values.IsArray() || values.Items().size() != list.size())
        DatabaseErrorFmt("%d values are needed for fields '%s'", {static_cast<int>(list.size()), names});
    for (size_t i = 0; i < list.size(); ++i) list[i]->SetValue(values.Items()[i]);
}

TField& TDataSet::AddField(std::string name, rtl::TFieldType type, int32_t size, TFieldKind kind) {
    // The list of fields may change only while closed, because bindings and calculated offsets are
    // worked out for an open dataset.
    CheckInactive();
    if (name.empty()) DatabaseError("Field name missing");
    if (FindField(name) != nullptr) DatabaseErrorFmt("Duplicate field name '%s'", {name});
    fields_.push_back(std::make_unique<TField>(*this, std::move(name), type, size, kind));
    return *fields_.back();
}

void TDataSet::RemoveField(TField& field) {
    CheckInactive();
    for (auto it = fields_.begin(); it != fields_.end(); ++it) {
        if (it->get() == &field) {
            fields_.erase(it);
            return;
        }
    }
}

void TDataSet::CreateFields() {
    // Counts the spares used so far. With two spares and three definitions, the first two fields
    // reuse memory and the third is allocated.
    size_t nextSpare = 0;
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        const TFieldDef& def = fieldDefs_[i];
        if (def.DataType == rtl::ftUnknown) continue;
        std::unique_ptr<TField> field;
        if (nextSpare < spareFields_.size()) field = std::move(spareFields_[nextSpare++]);
        if (field != nullptr) {
            // A new field where a spare one was: nothing of the old one
            // (label, events, flags) stays.
            std::destroy_at(field.get());
            // The old field is already destroyed here. If construction fails, the smart pointer
            // must not destroy it again, so it lets go and only the raw memory is freed.
            try {
                std::construct_at(field.get(), *this, def.Name, def.DataType, def.Size, fkData);
            } catch (...) {
                ::operator delete(field.release());
                throw;
            }
        } else {
            field = std::make_unique<TField>(*this, def.Name, def.DataType, def.Size, fkData);
        }
        fields_.push_back(std::move(field));
        fields_.back()->SetRequired(def.Required);
    }
    // Spares left over are freed; both lists keep their room.
    spareFields_.clear();
    // DestroyFields acts only when this is set, which is how fields added with AddField outlast a
    // close.
    defaultFields_ = true;
}

void TDataSet::SetDirectRead(TField& field, int32_t offset, int32_t nullByte, uint8_t nullMask) {
    field.directOffset_ = offset;
    field.directNullByte_ = nullByte;
    field.directNullMask_ = nullMask;
}

void TDataSet::BindFields(bool binding) {
    calcFieldsSize_ = 0;
    for (const auto& f : fields_) {
        f->fieldNo_ = 0;
        f->offset_ = 0;
        ClearDirectRead(*f);
        if (!binding) continue;
        if (f->FieldKind() == fkData) {
            const TFieldDef& def = fieldDefs_.Find(f->FieldName());
            if (def.DataType != f->DataType())
                DatabaseErrorFmt("Type mismatch for field '%s', expecting: %s actual: %s",
                                 {f->DisplayName(), rtl::FieldTypeName(f->DataType()), rtl::FieldTypeName(def.DataType)});
            f->fieldNo_ = def.FieldNo;
            // A size given by the field itself wins; zero means it takes the size of the
            // definition.
            if (f->size_ == 0) f->size_ = def.Size;
        } else {
            // Each slot is one flag byte plus the value. For data sizes 4 and 8 the offsets are 0
            // and 5, and the area takes 14 bytes.
            f->offset_ = calcFieldsSize_;
            calcFieldsSize_ += f->DataSize() + 1;
        }
    }
}

void TDataSet::SaveFieldBindings(std::vector<TFieldBinding>& bindings) const {
    bindings.clear();
    for (const auto& f : fields_)
        bindings.push_back({f->dataType_, f->size_, f->fieldNo_, f->wideText_, f->MinValue, f->MaxValue,
                            f->directOffset_, f->directNullByte_, f->directNullMask_});
}

bool TDataSet::RestoreFieldBindings(const std::vector<TFieldBinding>& bindings) {
    if (bindings.size() != fields_.size()) return false;
    // All fields are compared before one is written, so that returning false leaves the fields as
    // they were.
    for (size_t i = 0; i < fields_.size(); ++i) {
        const TField& f = *fields_[i];
        if (f.kind_ != fkData || f.dataType_ != bindings[i].DataType || f.size_ != bindings[i].Size) return false;
    }
    // Only data fields pass the check above, so there is no calculated area.
    calcFieldsSize_ = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        TField& f = *fields_[i];
        const TFieldBinding& b = bindings[i];
        f.fieldNo_ = b.FieldNo;
        f.offset_ = 0;
        f.wideText_ = b.WideText;
        f.MinValue = b.MinValue;
        f.MaxValue = b.MaxValue;
        f.directOffset_ = b.DirectOffset;
        f.directNullByte_ = b.DirectNullByte;
        f.directNullMask_ = b.DirectNullMask;
    }
    return true;
}

void TDataSet::DestroyFields() {
    if (!defaultFields_) return;
    spareFields_.clear();
    // The fields stay constructed in the spare list but can no longer be found by name;
    // CreateFields destroys each one when it reuses its memory.
    for (std::unique_ptr<TField>& field : fields_) spareFields_.push_back(std::move(field));
    fields_.clear();
    defaultFields_ = false;
}

std::unique_ptr<rtl::TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
    DatabaseErrorFmt("Field '%s' has no BLOB stream", {field.DisplayName()});
}

void TDataSet::RefuseLongValue(TField& field) {
    DatabaseErrorFmt("Value of field '%s' is too long", {field.DisplayName()});
}

// ---- data sources and controls

void TDataSet::DisableControls() {
    // Calls nest, and the outermost one records the state: two calls need two EnableControls
    // before notices flow again.
    if (disableCount_++ == 0) disableState_ = state_;
}

void TDataSet::EnableControls() {
    // A call without a matching DisableControls is ignored, so the count never drops below zero.
    if (disableCount_ == 0 || --disableCount_ > 0) return;
    if (disableState_ != state_) SendToSources(deUpdateState, nullptr);
    if (state_ != dsInactive) SendToSources(deDataSetChange, nullptr);
}

bool TDataSet::IsLinkedTo(TDataSource* dataSource) {
    // Master links may form a ring that does not include this dataset. Remembering the ones
    // visited ends the walk there.
    std::vector<TDataSet*> seen;
    while (dataSource != nullptr) {
        TDataSet* ds = dataSource->DataSet();
        if (ds == nullptr) return false;
        if (ds == this) return true;
        if (std::find(seen.begin(), seen.end(), ds) != seen.end()) return false;
        seen.push_back(ds);
        dataSource = ds->GetDataSource();
    }
    return false;
}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
    if (event == deFieldChange && field != nullptr) {
        // Calculated and lookup fields do not count, as they are derived from the record and
        // nothing of them is posted.
        if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
        if (state_ != dsSetKey) {
            // Recalculation runs before field->Change(), so change handlers see fresh results.
            // During it the state is dsCalcFields, so a field set by the calculation cannot start
            // another one.
            if (AutoCalcFields && field->FieldKind() == fkData && calcFieldsSize_ > 0 &&
                (state_ == dsEdit || state_ == dsInsert))
                GetCalcFields(activeBuffer_);
            field->Change();
        }
    }
    // Only the notices are held back; the modified flag and recalculation above still take place
    // with controls disabled.
    if (tempDepth_ > 0 || disableCount_ > 0) return;
    SendToSources(event, field);
}

void TDataSet::SendToSources(TDataEvent event, TField* field) {
    // Most datasets (a statement's tables, a query read in code) have no
    // data source: every move and state change would copy an empty list.
    if (dataSources_.empty()) return;
    // A listener may attach or detach sources while being told. The loop walks a copy and calls a
    // source only if it is still in the live list, so one that left meanwhile is compared by
    // address and not touched.
    const std::vector<TDataSource*> sources = dataSources_;
    for (TDataSource* s : sources)
        if (std::find(dataSources_.begin(), dataSources_.end(), s) != dataSources_.end()) s->DataEvent(event, field);
}

void TDataSet::AddDataSource(TDataSource* source) {
    if (std::find(dataSources_.begin(), dataSources_.end(), source) == dataSources_.end())
        dataSources_.push_back(source);
}

void TDataSet::RemoveDataSource(TDataSource* source) {
    auto it = std::find(dataSources_.begin(), dataSources_.end(), source);
    if (it != dataSources_.end()) dataSources_.erase(it);
}

}  // namespace vrd::data
