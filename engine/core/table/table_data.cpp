// The table storage's definitions, lifecycle and index upkeep. Navigation,
// searching, bitmaps and record numbers are in table_data_nav.cpp.

#include "engine/core/table/table_data.h"

#include <atomic>

#include "engine/core/table/constraint_manager.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/database_data.h"
#include "engine/core/base/exception.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/pages/page_manager.h"
#include "engine/core/table/session.h"

namespace vrd {

namespace {

// Shared by every storage of the process, so that a storage made at the
// address of a freed one never shows a version a cursor saw before.
std::atomic<uint64_t> lastDefinitionsVersion{0};

}  // namespace

// Drawing a number here gives even a storage without definitions a version of its own. Numbering
// starts at 1, so the field's initial 0 is never seen as a drawn version.
TVRDTableData::TVRDTableData(TVRDDatabaseData* databaseData) : databaseData_(databaseData) {
    DefinitionsChanged();
}

// The atomic increment returns a different value to each caller, so storages changed at the same
// moment on different threads still get different versions.
void TVRDTableData::DefinitionsChanged() { definitionsVersion_ = ++lastDefinitionsVersion; }

// Defined here because the header only forward-declares most manager types, and unique_ptr needs
// the complete type to delete one. Members go in reverse order of declaration, so the field
// manager is the last of the four to be freed.
TVRDTableData::~TVRDTableData() = default;

// A missing cursor and a cursor without a session give the same id, -2, so callers can pass either
// without testing first.
int32_t TVRDTableData::SessionIdOf(const TVRDCursor* cursor) {
    return cursor != nullptr && cursor->Session != nullptr ? cursor->Session->SessionId : -2;
}

// The previous manager is freed by the assignment, so a pointer obtained earlier from
// GetRecordManager must not be used afterwards.
void TVRDTableData::SetRecordManager(std::unique_ptr<TVRDBaseRecordManager> recordManager) {
    recordManager_ = std::move(recordManager);
}
void TVRDTableData::SetFieldManager(std::unique_ptr<TVRDBaseFieldManager> fieldManager) {
    fieldManager_ = std::move(fieldManager);
    DefinitionsChanged();
}
// Draws no version, unlike the field and constraint setters, since an index manager holds neither
// kind of definition. AddIndex and DeleteIndex, which can change constraints too, draw their own.
void TVRDTableData::SetIndexManager(std::unique_ptr<TVRDBaseIndexManager> indexManager) {
    indexManager_ = std::move(indexManager);
}
void TVRDTableData::SetConstraintManager(std::unique_ptr<TVRDBaseConstraintManager> constraintManager) {
    constraintManager_ = std::move(constraintManager);
    DefinitionsChanged();
}

void TVRDTableData::LockDatabaseData() {
    // A storage without a database has no lock to take, so TVRDTableLock does nothing for it.
    if (databaseData_ != nullptr) databaseData_->Lock();
}

void TVRDTableData::UnlockDatabaseData() {
    if (databaseData_ != nullptr) databaseData_->Unlock();
}

void TVRDTableData::AssignObjectIds(TVRDMetaObjectDefs& defs) {
    if (databaseData_ == nullptr) return;
    // The ids are written into the caller's own list, replacing those it had, before the setters
    // hand that list to a manager.
    for (int32_t i = 0; i < defs.GetCount(); ++i) defs.GetItem(i)->ObjectId = databaseData_->NextObjectId();
}

int32_t TVRDTableData::GetRecordBufferSize() const {
    const TVRDBaseFieldManager* fieldManager = GetFieldManager();
    const int32_t count = fieldManager != nullptr ? fieldManager->GetFieldDefs().GetCount() : 0;
    // A missing field manager counts as having no fields. At design time that gives size 0 instead
    // of an error, so an unfinished table can still be measured.
    if (count == 0) {
        if (!IsDesignTime()) throw EVRDException(10131, "Error creating table - no fields were specified");
        return 0;
    }
    return fieldManager->GetFieldDefs().GetMemoryRecordSize();
}

// ---------------------------------------------------------------- definitions

void TVRDTableData::SetFieldDefs(TVRDFieldDefs& fieldDefs) {
    AssignObjectIds(fieldDefs);
    // The field manager has no engine-specific kind: made here when the
    // engine has not made it yet.
    if (!fieldManager_) fieldManager_ = std::make_unique<TVRDBaseFieldManager>(this);
    // The order matters: the layout is computed from the definitions just copied, and the counters
    // are then initialised for those same fields.
    fieldManager_->GetFieldDefs().Assign(fieldDefs);
    fieldManager_->CalculateRecordLayout();
    fieldManager_->InitAutoincValues();
    DefinitionsChanged();
}

void TVRDTableData::SetIndexDefs(TVRDIndexDefs& indexDefs) {
    AssignObjectIds(indexDefs);
    if (indexManager_) indexManager_->SetIndexDefs(indexDefs);
}

void TVRDTableData::SetConstraintDefs(TVRDConstraintDefs& constraintDefs) {
    AssignConstraintDefs(constraintDefs, 30058);
}

void TVRDTableData::AssignConstraintDefs(TVRDConstraintDefs& constraintDefs, int32_t unsupportedKindCode) {
    AssignObjectIds(constraintDefs);
    // The whole list is checked before the manager is touched. If the second of three definitions
    // has a refused kind, the manager keeps its old constraints, but all three already carry new
    // ids and the first already has the table name.
    for (int32_t i = 0; i < constraintDefs.GetCount(); ++i) {
        TVRDConstraintDef* def = constraintDefs.GetConstraintDef(i);
        const uint8_t kind = def->Kind;
        if (kind != ckPrimaryKey && kind != ckUnique && kind != ckNotNull && kind != ckCheck) {
            throw EVRDException(unsupportedKindCode, "Not implemented yet");
        }
        def->SetTableName(tableName_);
    }
    if (!constraintManager_) return;
    // Drawn before the manager changes, so that a failure halfway through still makes cursors see
    // a different version and drop their copies.
    DefinitionsChanged();
    constraintManager_->GetConstraintDefs().Assign(constraintDefs);
    constraintManager_->PrepareConstraints();
    constraintManager_->GenerateConstraintNames();
}

void TVRDTableData::GetRecordSizes(TVRDCursor* cursor) {
    const int32_t size = GetRecordBufferSize();
    const TVRDBaseFieldManager* fieldManager = GetFieldManager();
    // The null bitmap stands at the start of the record, so its size is also the offset of the
    // first field. Without fields there is no bitmap and the offset is 0.
    const int32_t first =
        fieldManager != nullptr && fieldManager->GetFieldDefs().GetCount() > 0
            ? fieldManager->GetFieldDefs().GetNullBitmapSize()
            : 0;
    cursor->SetRecordSizes(size, first);
}

void TVRDTableData::ApplyChanges(int32_t sessionId, bool inTransaction) {
    // Inside a transaction the call does nothing: the session's pages stay pending until the
    // transaction itself ends.
    if (!inTransaction && pageManager_ != nullptr) pageManager_->ApplyChanges(sessionId);
}

void TVRDTableData::ApplyCursorChanges(TVRDCursor* cursor) {
    if (pageManager_ == nullptr) return;
    // Three cases: no cursor commits session -2, a cursor without a session also ends at -2
    // through SessionIdOf, and a cursor whose session is in a transaction commits nothing.
    if (cursor == nullptr) {
        pageManager_->ApplyChanges(-2);
    } else if (cursor->Session == nullptr || !cursor->Session->InTransaction) {
        pageManager_->ApplyChanges(SessionIdOf(cursor));
    }
}

void TVRDTableData::CancelChanges(int32_t sessionId, bool inTransaction) {
    if (!inTransaction && pageManager_ != nullptr) pageManager_->CancelChanges(sessionId);
}

// ---------------------------------------------------------------- table operations

void TVRDTableData::DeleteTable(TVRDCursor* /*cursor*/, bool force) {
    // The base only checks. Every registered cursor counts, the caller's own included, because the
    // cursor parameter is not looked at.
    if (!openCursors_.empty() && !force) {
        throw EVRDException(20017, "Cannot delete table '%s'. Table is open by another dataset", {tableName_});
    }
}

void TVRDTableData::EmptyTable(TVRDCursor* cursor) {
    if (fieldManager_) fieldManager_->InitAutoincValues();
    EmptyAllIndexes(SessionIdOf(cursor));
}

void TVRDTableData::RenameTable(std::string_view newName, TVRDCursor* /*cursor*/) {
    if (!openCursors_.empty()) {
        throw EVRDException(10150, "Cannot rename table '%s'. Table is open by another dataset", {tableName_});
    }
    tableName_ = std::string(newName);
}

// Duplicates are not filtered: a cursor registered twice needs two CloseTable calls before the
// table counts as closed.
void TVRDTableData::OpenTable(TVRDCursor* cursor) { openCursors_.push_back(cursor); }

void TVRDTableData::CloseTable(TVRDCursor* cursor) {
    for (auto it = openCursors_.begin(); it != openCursors_.end(); ++it) {
        if (*it == cursor) {
            // Erasing invalidates the iterator, so the loop must be left at once. A cursor that
            // was never registered is silently ignored.
            openCursors_.erase(it);
            return;
        }
    }
}

void TVRDTableData::RenameField(std::string_view oldName, std::string_view newName) {
    TVRDFieldDef* def = fieldManager_ ? fieldManager_->GetFieldDefs().FindFieldDef(oldName) : nullptr;
    if (def == nullptr) throw EVRDException(30343, "Field '%s' not found", {std::string(oldName)});
    // Renaming a field to exactly its present name also ends here, because the lookup finds the
    // field itself.
    if (fieldManager_->GetFieldDefs().FindFieldDef(newName) != nullptr) {
        throw EVRDException(30344, "Cannot rename field '%s'. Field '%s' already exists",
                            {std::string(oldName), std::string(newName)});
    }
    // Comes after both checks, so a refused rename leaves the version alone and cursors keep their
    // copies.
    DefinitionsChanged();
    def->SetName(newName);
    if (indexManager_) indexManager_->RenameFieldInIndexes(std::string(oldName), std::string(newName));
}

// The search moves the cursor itself, with a borrowed buffer, and then undoes the move. With
// records A, B, C in the cursor's order, deleting B gives C, deleting C gives B, and deleting the
// only record gives false.
bool TVRDTableData::FindDeleteNeighbour(TVRDCursor* cursor, TVRDRecordId& neighbour) {
    uint8_t* keptBuffer = cursor->CurrentBuffer;
    const TVRDRecordId recordId = cursor->CurrentRecordId;
    uint8_t* searchBuffer = cursor->AllocRecordBuffer();
    uint8_t* position = cursor->SavePosition();
    // Everything the search moved goes back on every exit.
    struct Restore {
        TVRDTableData* table;
        TVRDCursor* cursor;
        uint8_t* keptBuffer;
        uint8_t* searchBuffer;
        uint8_t* position;
        TVRDRecordId recordId;
        // Runs on a normal return and on an exception alike. The buffer and record id are set back
        // after RestorePosition, so the values saved at entry are the ones that stay.
        ~Restore() {
            cursor->RestorePosition(position);
            cursor->FreePosition(position);
            cursor->CurrentBuffer = keptBuffer;
            cursor->CurrentRecordId = recordId;
            // ReleaseRecordBuffer is virtual and may throw in an engine. An exception leaving a
            // destructor would end the process, so it is swallowed and the buffer is still freed
            // below.
            try {
                table->ReleaseRecordBuffer(searchBuffer);
            } catch (...) {
            }
            cursor->FreeRecordBuffer(searchBuffer);
        }
    } restore{this, cursor, keptBuffer, searchBuffer, position, recordId};
    cursor->CurrentBuffer = searchBuffer;
    if (GetRecord(cursor, kNavNext) == kNavFound) {
        // Copied out now, because the guard puts the cursor's own record id back on return.
        neighbour = cursor->CurrentRecordId;
        return true;
    }
    // The backward search must start from the original record, not from wherever the forward
    // attempt ended.
    cursor->RestorePosition(position);
    if (GetRecord(cursor, kNavPrior) == kNavFound) {
        neighbour = cursor->CurrentRecordId;
        return true;
    }
    return false;
}

// The base attaches nothing to a record buffer. Engines that do override this; FindDeleteNeighbour
// calls it before freeing its buffer.
void TVRDTableData::ReleaseRecordBuffer(uint8_t* /*recordBuffer*/) {}

void TVRDTableData::FreeBlobCache(uint8_t* /*recordBuffer*/, int32_t /*fieldNo*/) {}

void TVRDTableData::FreeRecordBlobCache(uint8_t* recordBuffer) {
    // Spares tables without BLOB fields the walk over all definitions.
    if (!fieldManager_ || !fieldManager_->HasBlobFields()) return;
    const TVRDFieldDefs& defs = fieldManager_->GetFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        if (IsBlobBaseType(defs.GetFieldDef(i)->BaseType)) FreeBlobCache(recordBuffer, i);
    }
}

int64_t TVRDTableData::GetLastAutoincValue(TVRDCursor* /*cursor*/, int32_t /*fieldNo*/) { return 0; }

// Only the temporary indexes are brought up to date here; dropping the session's pages is the work
// of CancelChanges.
void TVRDTableData::Rollback(int32_t sessionId) { RefreshSessionIndexes(sessionId); }

// ---------------------------------------------------------------- indexes

TVRDIndex* TVRDTableData::RequireIndex(int32_t indexId) {
    if (!indexManager_) throw EVRDException(10380, "Nil pointer occured");
    return indexManager_->GetIndex(indexId);
}

void TVRDTableData::AddIndex(TVRDIndexDef& indexDef, TVRDCursor* cursor) {
    if (!indexManager_) throw EVRDException(10380, "Nil pointer occured");
    // Building an index may move the cursor, so its position is saved first and then restored and
    // freed on both the normal and the failing exit.
    uint8_t* position = cursor != nullptr ? cursor->SavePosition() : nullptr;
    DefinitionsChanged();
    try {
        indexManager_->AddIndex(cursor, indexDef);
        // A call without a cursor counts as wanting upkeep. The matching constraint is added only
        // for a lasting index, never for a temporary one.
        const bool upkeep = cursor == nullptr || !cursor->NoUpkeep;
        if (!indexDef.Temporary && upkeep && constraintManager_) constraintManager_->AddIndexConstraint(indexDef);
    } catch (...) {
        if (position != nullptr) {
            cursor->RestorePosition(position);
            cursor->FreePosition(position);
        }
        throw;
    }
    if (position != nullptr) {
        cursor->RestorePosition(position);
        cursor->FreePosition(position);
    }
}

void TVRDTableData::DeleteIndex(int32_t indexId, TVRDCursor* cursor) {
    if (!indexManager_) throw EVRDException(10380, "Nil pointer occured");
    DefinitionsChanged();
    if (cursor != nullptr && !cursor->NoUpkeep && constraintManager_) {
        // The definition must be looked up before the index manager deletes the index, since it
        // tells whether the index is temporary and so has no constraint to remove.
        const auto* def = static_cast<const TVRDIndexDef*>(indexManager_->GetIndexDefs().FindByObjectId(indexId));
        if (def != nullptr && !def->Temporary) constraintManager_->DeleteIndexConstraint(indexId);
    }
    indexManager_->DeleteIndex(SessionIdOf(cursor), indexId);
}

void TVRDTableData::DeleteAllIndexes(TVRDCursor* cursor) {
    if (!indexManager_) return;
    // A reference, not a copy: the loop takes item 0 each time and ends only because each
    // DeleteIndex shortens this same list.
    TVRDIndexDefs& defs = indexManager_->GetIndexDefs();
    while (defs.GetCount() > 0) DeleteIndex(defs.GetIndexDef(0)->ObjectId, cursor);
}

void TVRDTableData::EmptyAllIndexes(int32_t sessionId) {
    if (indexManager_) indexManager_->EmptyAllIndexes(sessionId);
}

int32_t TVRDTableData::FindOrCreateIndex(TVRDCursor* cursor, const TStringList& fieldNames,
                                         const TStringList& descendingFields, const TStringList& caseInsensitiveFields,
                                         std::string& indexName, bool& created) {
    TVRDTableLock guard(this);
    if (!indexManager_) throw EVRDException(10380, "Nil pointer occured");
    const int32_t sessionId = SessionIdOf(cursor);
    // The cursor must not be null here, although SessionIdOf would accept that. The transaction
    // state is read once, so that applying and cancelling follow the same rule.
    const bool inTransaction = cursor->Session != nullptr && cursor->Session->InTransaction;
    uint8_t* position = cursor->SavePosition();
    int32_t indexId = -1;
    try {
        indexId = indexManager_->FindOrCreateIndex(cursor, fieldNames, created, descendingFields,
                                                   caseInsensitiveFields);
        const TVRDMetaObjectDef* def = indexManager_->GetIndexDefs().FindByObjectId(indexId);
        // Raised inside the try block, so a missing definition also cancels the session's pages
        // and restores the cursor.
        if (def == nullptr) throw EVRDException(10324, "Cannot find index by ID = %d", {indexId});
        indexName = def->Name();
        ApplyChanges(sessionId, inTransaction);
    } catch (...) {
        CancelChanges(sessionId, inTransaction);
        cursor->RestorePosition(position);
        cursor->FreePosition(position);
        throw;
    }
    cursor->RestorePosition(position);
    cursor->FreePosition(position);
    return indexId;
}

bool TVRDTableData::IndexExists(TVRDCursor* cursor, const TStringList& fieldNames,
                                const TStringList& descendingFields, const TStringList& caseInsensitiveFields) {
    TVRDTableLock guard(this);
    if (!indexManager_) return false;
    return indexManager_->IndexExists(fieldNames, caseInsensitiveFields, cursor->FieldDefs, SessionIdOf(cursor),
                                      descendingFields);
}

bool TVRDTableData::IsDuplicateKey(int32_t sessionId, int32_t indexId, bool forInsert, const uint8_t* oldBuffer,
                                   const uint8_t* newBuffer) {
    // An empty table cannot hold a duplicate. This answer comes before RequireIndex, so it is
    // given even without an index manager.
    if (GetRecordManager()->GetRecordCount() == 0) return false;
    TVRDIndex* index = RequireIndex(indexId);
    // An insert tests the new key alone and ignores oldBuffer. An update passes both buffers, so
    // that the record being changed can be told from a real duplicate.
    return forInsert ? !index->IsKeyUnique(sessionId, newBuffer)
                     : !index->IsKeyUniqueForUpdate(sessionId, oldBuffer, newBuffer);
}

void TVRDTableData::RefreshSessionIndexes(int32_t sessionId) {
    if (!indexManager_) return;
    // A copy: a rebuild may open a scan cursor on this table.
    const std::vector<TVRDCursor*> cursors = openCursors_;
    for (TVRDCursor* cursor : cursors) {
        // Cursors of other sessions are skipped, since temporary indexes are refreshed per
        // session. A session with two cursors on the table is handled once for each.
        if (cursor->Session != nullptr && cursor->Session->SessionId == sessionId) {
            bool rebuilt = false;
            indexManager_->RefreshTemporaryIndexes(cursor, rebuilt);
        }
    }
}

int64_t TVRDTableData::GetPathPosition(int32_t indexId, const TVRDKeyPath& keyPath) {
    // The path becomes one number in a base of entries per page plus one: 99 entries give base
    // 100. SetPathPosition must use the same base, so a position is only meaningful with the index
    // it came from.
    return keyPath.EncodeNumber(RequireIndex(indexId)->GetEntriesPerPage() + 1);
}

void TVRDTableData::SetPathPosition(int32_t indexId, TVRDKeyPath& keyPath, int64_t position) {
    keyPath.DecodeNumber(position, RequireIndex(indexId)->GetEntriesPerPage() + 1);
}

}  // namespace vrd
