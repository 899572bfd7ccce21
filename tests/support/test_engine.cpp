/*
 * Keeps a table's records in memory as a list of optional byte buffers, where a record's number is
 * its slot index and a deleted record leaves an empty slot behind. Each record change first saves
 * the slot's former content in an undo list per session, which a commit drops and a rollback plays
 * back. The table storage puts these records together with the base field, index and constraint
 * managers. Its insert, update and delete change record and index keys, bring the cursor's record
 * bitmap up to date and then apply the changes, which outside a transaction commits them at once.
 */
#include "tests/support/test_engine.h"

#include <cstring>

#include "engine/core/table/constraint_manager.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/session.h"
#include "tests/support/test_cursor.h"

namespace vrd::test {

// ---------------------------------------------------------------- records

bool TestRecordManager::HasSlot(int64_t slot) const {
    return slot >= 0 && slot < SlotCount() && slots_[static_cast<size_t>(slot)].has_value();
}

// An id with a sub-number other than 0 maps to -1, which HasSlot refuses, so such an id counts as
// a missing record.
int64_t TestRecordManager::SlotOf(const TVRDRecordId& recordId) const {
    return recordId.SubNumber == 0 ? int64_t{recordId.Number} : -1;
}

// Must run before the slot is changed, because it copies the present content. The slot has to be
// in range already, as no check is made here.
void TestRecordManager::Log(int32_t sessionId, int64_t slot) {
    undo_[sessionId].push_back(Undo{slot, slots_[static_cast<size_t>(slot)]});
}

void TestRecordManager::EmptyTable(int32_t sessionId) {
    for (int64_t slot = 0; slot < SlotCount(); ++slot) {
        if (HasSlot(slot)) {
            Log(sessionId, slot);
            // The slot is emptied but not removed, so the slot numbers held in undo entries and
            // record ids stay valid.
            slots_[static_cast<size_t>(slot)].reset();
        }
    }
    recordCount_ = 0;
    ++changeCounter_;
}

bool TestRecordManager::InsertRecord(int32_t sessionId, const uint8_t* recordBuffer, TVRDRecordId& recordId) {
    // The empty slot is appended before Log runs, so the undo entry says "no record" and a
    // rollback empties the slot again. The slot itself stays: with 3 slots an insert takes number
    // 3, and after its rollback the next insert takes 4.
    slots_.emplace_back();
    const int64_t slot = SlotCount() - 1;
    Log(sessionId, slot);
    slots_.back() = std::vector<uint8_t>(recordBuffer, recordBuffer + recordSize_);
    recordId = TVRDRecordId{static_cast<int32_t>(slot), 0};
    ++recordCount_;
    ++changeCounter_;
    return true;
}

bool TestRecordManager::UpdateRecord(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId) {
    const int64_t slot = SlotOf(recordId);
    if (!HasSlot(slot)) return false;
    Log(sessionId, slot);
    slots_[static_cast<size_t>(slot)] = std::vector<uint8_t>(recordBuffer, recordBuffer + recordSize_);
    ++changeCounter_;
    return true;
}

bool TestRecordManager::DeleteRecord(int32_t sessionId, const TVRDRecordId& recordId) {
    const int64_t slot = SlotOf(recordId);
    if (!HasSlot(slot)) return false;
    Log(sessionId, slot);
    slots_[static_cast<size_t>(slot)].reset();
    --recordCount_;
    ++changeCounter_;
    return true;
}

// Copies the found record into the request's buffer and clears both end flags; when nothing is
// found, only Result is set. An empty table answers kNavAfterLast for every kind, kNavPrior
// included.
void TestRecordManager::GetRecord(int32_t, TVRDNavigationRequest& request) {
    ++GetRecordReads;
    if (recordCount_ == 0) {
        request.Result = kNavAfterLast;
        return;
    }
    auto deliver = [&](int64_t slot) {
        request.RecordId = TVRDRecordId{static_cast<int32_t>(slot), 0};
        const auto& data = *slots_[static_cast<size_t>(slot)];
        std::memcpy(request.Buffer, data.data(), data.size());
        request.BeforeFirst = false;
        request.AfterLast = false;
        request.Result = kNavFound;
    };
    const int64_t current = SlotOf(request.RecordId);
    switch (request.Kind) {
        case kNavCurrent:
            if (request.BeforeFirst || request.AfterLast || !HasSlot(current)) {
                request.Result = kNavNoRecord;
            } else {
                deliver(current);
            }
            return;
        case kNavNext: {
            if (request.AfterLast) {
                request.Result = kNavAfterLast;
                return;
            }
            // The starting slot need not hold a record any more, so a scan can go on after
            // deleting its current record: with slots 0 and 2 filled, next from the emptied slot 1
            // gives 2.
            for (int64_t slot = request.BeforeFirst ? 0 : current + 1; slot < SlotCount(); ++slot) {
                if (HasSlot(slot)) return deliver(slot);
            }
            request.Result = kNavAfterLast;
            return;
        }
        case kNavPrior: {
            if (request.BeforeFirst) {
                request.Result = kNavBeforeFirst;
                return;
            }
            // The clamp keeps a position beyond the list from indexing past its end: with 4 slots,
            // position 9 starts at min(9, 4) - 1 = 3, while position 2 starts at 1.
            for (int64_t slot = request.AfterLast ? SlotCount() - 1 : std::min(current, SlotCount()) - 1; slot >= 0;
                 --slot) {
                if (HasSlot(slot)) return deliver(slot);
            }
            request.Result = kNavBeforeFirst;
            return;
        }
        default:
            request.Result = kNavNoRecord;
    }
}

int32_t TestRecordManager::CompareRecordIds(const TVRDRecordId& a, const TVRDRecordId& b) {
    return CompareRecordIdValues(a, b);
}

// Emptied slots are counted too, hence approximate: slot 4 gives 5 even when slots before it are
// empty. GetRecNoInStorageOrder gives the exact position.
int64_t TestRecordManager::GetApproximateRecNo(int32_t, const TVRDRecordId& recordId) {
    return SlotOf(recordId) + 1;
}

void TestRecordManager::Commit(int32_t sessionId) { undo_.erase(sessionId); }

void TestRecordManager::Rollback(int32_t sessionId) {
    auto it = undo_.find(sessionId);
    if (it != undo_.end()) {
        // Newest entry first, so that a slot changed several times ends at its oldest content:
        // after A to B to C the entries hold A and B, and going backwards restores B, then A.
        for (auto u = it->second.rbegin(); u != it->second.rend(); ++u) {
            auto& slot = slots_[static_cast<size_t>(u->slot)];
            // Taken before the slot is overwritten: undoing an insert adds 0 - 1 = -1, undoing a
            // delete 1 - 0 = 1, undoing an update 0.
            recordCount_ += (u->before.has_value() ? 1 : 0) - (slot.has_value() ? 1 : 0);
            slot = u->before;
        }
        undo_.erase(it);
    }
    // The counter goes on rising rather than returning to its former value, so a bitmap stamped
    // before the rollback no longer matches it.
    ++changeCounter_;
}

// ---------------------------------------------------------------- table

TestTableData::TestTableData(TVRDDatabaseData* databaseData, std::string_view tableName)
    : TVRDTableData(databaseData) {
    SetTableName(tableName);
    SetPageManager(pages_.get());
}

void TestTableData::DropIndexManager() { SetIndexManager(nullptr); }

// The record size is fixed here, so the field definitions must be set first; without a field
// manager it is 0.
void TestTableData::CreateRecordManager() {
    const int32_t size = GetFieldManager() != nullptr ? GetFieldManager()->GetFieldDefs().GetMemoryRecordSize() : 0;
    SetRecordManager(std::make_unique<TestRecordManager>(size));
}

void TestTableData::CreateTable(TVRDCursor* cursor, TVRDFieldDefs& fieldDefs, TVRDIndexDefs& indexDefs,
                                TVRDConstraintDefs& constraintDefs) {
    SetFieldManager(std::make_unique<TVRDBaseFieldManager>(this));
    SetIndexManager(std::make_unique<TVRDBaseIndexManager>(this, temporaryPages_.get()));
    SetConstraintManager(std::make_unique<TVRDBaseConstraintManager>(this));
    SetFieldDefs(fieldDefs);
    GetRecordBufferSize();  // refuses a table without fields
    SetIndexDefs(indexDefs);
    SetConstraintDefs(constraintDefs);
    CreateRecordManager();
    GetIndexManager()->CreateIndexes(cursor);
    // Passing false applies the new table's pages even while the session is in a transaction.
    ApplyChanges(SessionIdOf(cursor), false);
}

void TestTableData::EmptyTable(TVRDCursor* cursor) {
    Records()->EmptyTable(SessionIdOf(cursor));
    TVRDTableData::EmptyTable(cursor);
}

// Inside a transaction only the temporary pages are applied; the undo entries and the changed
// pages wait for the commit or rollback of the whole transaction.
void TestTableData::ApplyChanges(int32_t sessionId, bool inTransaction) {
    temporaryPages_->ApplyChanges(sessionId);
    if (inTransaction) return;
    Records()->Commit(sessionId);
    pages_->ApplyChanges(sessionId);
}

void TestTableData::CancelChanges(int32_t sessionId, bool inTransaction) {
    // Temporary pages are applied even when cancelling, so their changes are not undone with the
    // records.
    temporaryPages_->ApplyChanges(sessionId);
    if (inTransaction) return;
    Records()->Rollback(sessionId);
    pages_->CancelChanges(sessionId);
}

// One past the highest slot number, with emptied slots counted, so it can exceed the record count.
int64_t TestTableData::GetMaxRecordNo(int32_t) { return Records()->SlotCount(); }

void TestTableData::RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) {
    recordId = TVRDRecordId{static_cast<int32_t>(recordNo), 0};
}

void TestTableData::ReadBlobData(int32_t, void*& data, TVRDBlobDataRecord& record, const uint8_t*) {
    data = nullptr;
    record = TVRDBlobDataRecord{};
}

// The cursor's CurrentRecordId must already name the changed record. With counterBefore 7, a
// bitmap of version 7 is stamped with the new counter 8, while one of version 5 keeps 5. A record
// that the cursor no longer accepts after an update is taken out like a deleted one.
void TestTableData::UpkeepBitmap(TVRDCursor* cursor, int32_t counterBefore, bool deleted) {
    TVRDRecordBitmap* bitmap = cursor->RecordBitmap.get();
    if (bitmap == nullptr || !bitmap->IsBuilt()) return;
    if (!deleted && IsRecordAccepted(cursor)) {
        bitmap->IncludeRecord(cursor->CurrentRecordId);
    } else {
        bitmap->ExcludeRecord(cursor->CurrentRecordId);
    }
    // Valid for the new counter only when this change was the only one since
    // the bitmap was stamped; otherwise it stays outdated.
    if (bitmap->GetVersion() == counterBefore) bitmap->SetVersion(GetRecordManager()->GetChangeCounter());
}

bool TestTableData::InsertRecord(TVRDCursor* cursor) {
    const int32_t sessionId = SessionIdOf(cursor);
    // Read before the record manager raises it, since UpkeepBitmap compares the bitmap's version
    // with the value before the change.
    const int32_t counter = Records()->GetChangeCounter();
    TVRDRecordId recordId;
    if (!Records()->InsertRecord(sessionId, cursor->CurrentBuffer, recordId)) return false;
    // Set before UpkeepBitmap, which includes the record by this id.
    cursor->CurrentRecordId = recordId;
    UpkeepBitmap(cursor, counter, false);
    if (GetIndexManager() != nullptr) GetIndexManager()->InsertKeys(cursor);
    cursor->BeforeFirst = false;
    cursor->AfterLast = false;
    // A cursor without a session counts as outside a transaction, so its change is committed at
    // once.
    ApplyChanges(sessionId, cursor->Session != nullptr && cursor->Session->InTransaction);
    return true;
}

bool TestTableData::UpdateRecord(TVRDCursor* cursor) {
    const int32_t sessionId = SessionIdOf(cursor);
    const int32_t counter = Records()->GetChangeCounter();
    // The two UpdateKeys calls enclose the store: at the first the slot still holds the old
    // record, at the second the new one.
    if (GetIndexManager() != nullptr) GetIndexManager()->UpdateKeys(cursor, true);
    if (!Records()->UpdateRecord(sessionId, cursor->CurrentBuffer, cursor->CurrentRecordId)) return false;
    if (GetIndexManager() != nullptr) GetIndexManager()->UpdateKeys(cursor, false);
    UpkeepBitmap(cursor, counter, false);
    ApplyChanges(sessionId, cursor->Session != nullptr && cursor->Session->InTransaction);
    return true;
}

bool TestTableData::DeleteRecord(TVRDCursor* cursor) {
    const int32_t sessionId = SessionIdOf(cursor);
    const int32_t counter = Records()->GetChangeCounter();
    // Runs while the record is still in its slot.
    if (GetIndexManager() != nullptr) GetIndexManager()->DeleteKeys(cursor);
    if (!Records()->DeleteRecord(sessionId, cursor->CurrentRecordId)) return false;
    UpkeepBitmap(cursor, counter, true);
    ApplyChanges(sessionId, cursor->Session != nullptr && cursor->Session->InTransaction);
    return true;
}

// Counts filled slots from 1: with slots 0, 2 and 3 filled, recNo 2 selects slot 2. A number below
// 1 or above the record count leaves the cursor's position unchanged. Only the id is set; the
// record is not read into the buffer.
void TestTableData::SetRecNoInStorageOrder(TVRDCursor* cursor, int64_t recNo) {
    int64_t seen = 0;
    for (int64_t slot = 0; slot < Records()->SlotCount(); ++slot) {
        if (Records()->HasSlot(slot) && ++seen == recNo) {
            cursor->CurrentRecordId = TVRDRecordId{static_cast<int32_t>(slot), 0};
            return;
        }
    }
}

// The reverse of SetRecNoInStorageOrder: with slots 0, 2 and 3 filled, slot 3 gives 3. An emptied
// or missing slot gives -1.
int64_t TestTableData::GetRecNoInStorageOrder(TVRDCursor* cursor) {
    const int64_t current = cursor->CurrentRecordId.Number;
    if (!Records()->HasSlot(current)) return -1;
    int64_t n = 0;
    for (int64_t slot = 0; slot <= current; ++slot) n += Records()->HasSlot(slot) ? 1 : 0;
    return n;
}

int64_t TestTableData::GetStoredRecordCount(TVRDCursor*) { return Records()->GetRecordCount(); }

int64_t TestTableData::GetLastAutoincValue(TVRDCursor* cursor, int32_t fieldNo) {
    return GetFieldManager()->GetLastVal(cursor != nullptr ? cursor->Session : nullptr, fieldNo);
}

void TestTableData::Rollback(int32_t sessionId) {
    Records()->Rollback(sessionId);
    pages_->CancelChanges(sessionId);
    temporaryPages_->ApplyChanges(sessionId);
    TVRDTableData::Rollback(sessionId);
    // Applied again after the base class's rollback, so that changes it may leave pending in the
    // temporary pages are kept as well.
    temporaryPages_->ApplyChanges(sessionId);
}

// ---------------------------------------------------------------- database

TVRDTableData* TestDatabaseData::CreateTableData(TVRDCursor* cursor) {
    return AddTableData(std::make_unique<TestTableData>(this, cursor->TableName));
}

// The database lock is held until the last table is done. The cast relies on CreateTableData,
// which adds only TestTableData objects to the list.
void TestDatabaseData::Commit(int32_t sessionId, bool flush) {
    TVRDDatabaseLock guard(this);
    TVRDDatabaseData::Commit(sessionId, flush);
    for (int32_t i = 0; i < GetTableDataCount(); ++i) {
        auto* table = static_cast<TestTableData*>(GetTableDataAt(i));
        table->Records()->Commit(sessionId);
        table->Pages().ApplyChanges(sessionId);
        table->TemporaryPages().ApplyChanges(sessionId);
    }
}

}  // namespace vrd::test
