#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/core/base/exact_type_cast.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/exception_message.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expression.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/pages/record_manager.h"
#include "engine/core/table/constraint_manager.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/scan_conditions.h"
#include "engine/core/table/session.h"
#include "engine/core/table/table_data.h"
#include "engine/core/values/variant.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/core/base/scope_guard.h"
#include "engine/storage/disk/disk_table.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {

constexpr uint8_t kEditLock = 2;
constexpr uint8_t kTransactionLock = 3;
constexpr uint8_t kWriteLock = 4;
// The dataset's bookmark flag of a record it inserted.
constexpr uint8_t kInsertedFlag = 3;

// The database storage's lock of a cursor's table for one operation; the
// post and delete loops leave it for their sleeps.
class CursorLock {
public:
    explicit CursorLock(TVRDCursor* cursor) : cursor_(cursor) { cursor_->LockDatabaseData(); }
    ~CursorLock() {
        if (held_) cursor_->UnlockDatabaseData();
    }
    CursorLock(const CursorLock&) = delete;
    CursorLock& operator=(const CursorLock&) = delete;

    void SleepOutside(int32_t milliseconds) {
        cursor_->UnlockDatabaseData();
        held_ = false;
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        cursor_->LockDatabaseData();
        held_ = true;
    }

private:
    TVRDCursor* cursor_;
    bool held_ = true;
};

// A copy of a record buffer, freed on every way out.
class BufferCopy {
public:
    BufferCopy(const uint8_t* source, int32_t size) : size_(size) {
        data_ = static_cast<uint8_t*>(MemoryManager().GetMem(size));
        std::memcpy(data_, source, static_cast<size_t>(size));
    }
    ~BufferCopy() { MemoryManager().FreeAndNillMem(data_); }
    BufferCopy(const BufferCopy&) = delete;
    BufferCopy& operator=(const BufferCopy&) = delete;
    void RestoreTo(uint8_t* target) const { std::memcpy(target, data_, static_cast<size_t>(size_)); }
    const uint8_t* Data() const { return data_; }

private:
    uint8_t* data_;
    int32_t size_;
};

}  // namespace

// ---------------------------------------------------------------- fields

void TVRDLocalCursor::CopyFieldToCursor(int32_t fieldNo, TVRDCursor* target, int32_t targetFieldNo) {
    auto* local = dynamic_cast<TVRDLocalCursor*>(target);
    if (local != nullptr) {
        CopyFieldToCursor(fieldNo, false, local, targetFieldNo);
        return;
    }
    TVRDVariant value;
    GetFieldValue(value, fieldNo, true);
    target->SetFieldValue(value, targetFieldNo, nullptr, true);
}

void TVRDLocalCursor::CopyFieldToCursor(int32_t fieldNo, bool datasetNumbering, TVRDLocalCursor* target,
                                        int32_t targetFieldNo) {
    const TVRDFieldDefs& sourceDefs = datasetNumbering ? VisibleFieldDefs : FieldDefs;
    if (fieldNo < 0 || fieldNo >= sourceDefs.GetCount()) {
        throw EVRDException(10501, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {fieldNo, sourceDefs.GetCount()});
    }
    if (targetFieldNo < 0 || targetFieldNo >= target->FieldDefs.GetCount()) {
        throw EVRDException(10502, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {targetFieldNo, target->FieldDefs.GetCount()});
    }
    const int32_t tableFieldNo = datasetNumbering ? sourceDefs.GetFieldDef(fieldNo)->TableFieldNo : fieldNo;
    const TVRDFieldDef* from = FieldDefs.GetFieldDef(tableFieldNo);
    const TVRDFieldDef* to = target->FieldDefs.GetFieldDef(targetFieldNo);
    if (IsFieldNull(CurrentBuffer, tableFieldNo)) {
        SetFieldNull(target->CurrentBuffer, targetFieldNo, true);
        return;
    }
    if (from->BaseType == to->BaseType && !IsBlobBaseType(from->BaseType) && from->MemorySize == to->MemorySize) {
        SetFieldNull(target->CurrentBuffer, targetFieldNo, false);
        std::memcpy(target->CurrentBuffer + to->MemoryOffset, CurrentBuffer + from->MemoryOffset,
                    static_cast<size_t>(from->MemorySize));
        return;
    }
    if (IsBlobBaseType(from->BaseType) && IsBlobBaseType(to->BaseType) &&
        (from->BlobCompressionAlgorithm != to->BlobCompressionAlgorithm ||
         from->BlobCompressionMode != to->BlobCompressionMode || from->BlobBlockSize != to->BlobBlockSize)) {
        // The stored blocks are compressed for the source field: the value
        // goes through streams and is compressed again for the target.
        CopyBlobThroughStreams(tableFieldNo, target, targetFieldNo);
        return;
    }
    if (IsBlobBaseType(from->BaseType)) {
        void* data = nullptr;
        TVRDBlobDataRecord record;
        // A disk table's value is read in this cursor's session, which may
        // have written it in its transaction.
        if (TVRDDiskTableData* disk = DiskTable(); disk != nullptr)
            disk->ReadBlobData(this, tableFieldNo, data, record, CurrentBuffer);
        else
            TableData->ReadBlobData(tableFieldNo, data, record, CurrentBuffer);
        TVRDScopeExit free([&] { TableData->FreeBlobData(data); });
        target->TableData->WriteBlobData(targetFieldNo, data, record, target->CurrentBuffer);
        return;
    }
    TVRDVariant value;
    GetFieldValue(value, tableFieldNo, true);
    target->SetFieldValue(value, targetFieldNo, nullptr, true);
}

void TVRDLocalCursor::CopyBlobThroughStreams(int32_t tableFieldNo, TVRDLocalCursor* target, int32_t targetFieldNo) {
    std::unique_ptr<TVRDStream> source =
        TableData->OpenBlobStream(this, false, TVRDLocalBLOBStream::kOpenRead, tableFieldNo);
    std::unique_ptr<TVRDStream> copy =
        target->TableData->OpenBlobStream(target, true, TVRDLocalBLOBStream::kOpenWrite, targetFieldNo);
    std::vector<uint8_t> block(static_cast<size_t>(TVRDStream::kDefaultBlockSize));
    for (;;) {
        const int64_t read = source->Read(block.data(), static_cast<int64_t>(block.size()));
        if (read <= 0) break;
        copy->Write(block.data(), read);
    }
    static_cast<TVRDLocalBLOBStream*>(copy.get())->Modified = true;
    target->TableData->UpdateBlob(target, targetFieldNo, copy.get());
}

// ---------------------------------------------------------------- buffers and navigation

void TVRDLocalCursor::InitRecord(uint8_t* recordBuffer, bool applyDefaults) {
    const int32_t bitmap = FieldDefs.GetCount() > 0 ? FieldDefs.GetNullBitmapSize() : 0;
    std::memset(recordBuffer, 0xFF, static_cast<size_t>(bitmap));
    if (RecordDataSize > bitmap)
        std::memset(recordBuffer + bitmap, 0, static_cast<size_t>(RecordDataSize - bitmap));
    if (applyDefaults && !NoUpkeep && TableData != nullptr && TableData->GetFieldManager() != nullptr)
        TableData->GetFieldManager()->ApplyDefaultValues(nullptr, recordBuffer);
}

bool TVRDLocalCursor::BuffersHoldBlobs() const {
    // The buffers are laid out by the cursor's copy of the definitions;
    // without it the storage is asked, as it always was.
    if (definitionsVersion_ != 0 && blobsAnsweredFor_ == definitionsVersion_) return blobsAnswer_;
    const int32_t count = FieldDefs.GetCount();
    bool blobs = count == 0;
    for (int32_t i = 0; i < count && !blobs; ++i) blobs = IsBlobBaseType(FieldDefs.GetFieldDef(i)->BaseType);
    blobsAnsweredFor_ = definitionsVersion_;
    blobsAnswer_ = blobs;
    return blobs;
}

void TVRDLocalCursor::ReleaseRecordBuffer(uint8_t* recordBuffer) {
    // Only a BLOB field's slot can hold a handle of the storage's BLOB
    // cache: a buffer of a record without one has nothing to give back, and
    // the storage's lock is not taken for it.
    if (recordBuffer != nullptr && TableData != nullptr && BuffersHoldBlobs())
        TableData->ReleaseRecordBuffer(recordBuffer);
}

void TVRDLocalCursor::FreeRecordBuffer(uint8_t*& recordBuffer) {
    if (recordBuffer == nullptr) return;
    try {
        ReleaseRecordBuffer(recordBuffer);
    } catch (...) {
        TVRDCursor::FreeRecordBuffer(recordBuffer);
        throw;
    }
    TVRDCursor::FreeRecordBuffer(recordBuffer);
}

int64_t TVRDLocalCursor::GetRecordCount() {
    CursorLock lock(this);
    return TableData->GetRecordCount(this);
}

uint8_t TVRDLocalCursor::GetRecord(uint8_t kind) {
    CursorLock lock(this);
    // The first step of a kept statement's lookup from an edge: the records
    // of its key are found by the walk of the index that serves it, so that
    // this step and the next ones read them from the cursor's set instead of
    // building and planning the search on every run.
    if (KeepsScanPlan && (kind == kNavNext || kind == kNavPrior) && (BeforeFirst || AfterLast) &&
        RecordBitmap != nullptr && !RecordBitmap->IsBuilt() && !CollectFilterKeyRecords())
        CollectFilterRangeRecords();
    const uint8_t result = TableData->GetRecord(this, kind);
    if (result == kNavFound && CurrentBuffer != nullptr) SetBufferRecordId(CurrentBuffer, CurrentRecordId);
    return result;
}

bool TVRDLocalCursor::VisitRecordsInStorageOrder(const TVRDStoredRecordVisit& visit) {
    CursorLock lock(this);
    return TableData->VisitRecordsInStorageOrder(this, visit);
}

void TVRDLocalCursor::SetRecNo(int64_t recNo) {
    CursorLock lock(this);
    TableData->SetRecNo(this, recNo);
}

int64_t TVRDLocalCursor::GetRecNo() {
    CursorLock lock(this);
    return TableData->GetRecNo(this);
}

void TVRDLocalCursor::GotoBegin() {
    BeforeFirst = true;
    AfterLast = false;
}

void TVRDLocalCursor::GotoEnd() {
    BeforeFirst = false;
    AfterLast = true;
}

int32_t TVRDLocalCursor::CompareBookmarks(const uint8_t* a, const uint8_t* b) {
    const TVRDRecordId first = TVRDRecordId::ReadFrom(a);
    const TVRDRecordId second = TVRDRecordId::ReadFrom(b);
    if (CurrentIndexId != -1) {
        CursorLock lock(this);
        TVRDIndex* index = TableData->GetIndexManager() != nullptr
                               ? TableData->GetIndexManager()->GetIndex(CurrentIndexId)
                               : nullptr;
        if (index != nullptr) {
            uint8_t* position = SavePosition();
            uint8_t* savedBuffer = CurrentBuffer;
            uint8_t* one = AllocRecordBuffer();
            uint8_t* two = AllocRecordBuffer();
            TVRDScopeExit restore([&] {
                CurrentBuffer = savedBuffer;
                RestorePosition(position);
                FreePosition(position);
                FreeRecordBuffer(one);
                FreeRecordBuffer(two);
            });
            auto read = [&](uint8_t* buffer, const TVRDRecordId& id) {
                CurrentBuffer = buffer;
                CurrentRecordId = id;
                BeforeFirst = false;
                AfterLast = false;
                return TableData->GetRecord(this, kNavCurrent) == kNavFound;
            };
            if (!read(one, first)) return -1;
            if (!read(two, second)) return 1;
            const int32_t columns = index->GetDefinition()->GetColumnCount();
            const int32_t keys = index->CompareRecordKeys(one, two, columns);
            if (keys != 0) return keys < 0 ? -1 : 1;
        }
    }
    return CompareRecordIdValues(first, second);
}

int32_t TVRDLocalCursor::CompareWithStored(const uint8_t* image, int32_t missingCode, int32_t changedCode) {
    const TVRDRecordId recordId = GetBufferRecordId(CurrentBuffer);
    BufferCopy copy(CurrentBuffer, RecordBufferSize);
    TVRDScopeExit restore([&] { copy.RestoreTo(CurrentBuffer); });
    CurrentRecordId = recordId;
    if (RereadCurrent() != kNavFound) return missingCode;
    // Field by field: the bytes behind a BLOB field's reference (its cache
    // handle) and the buffer's tail are the buffer's own, not the record's.
    const bool unchanged =
        TableData->GetFieldManager()->IsSameRecord(CurrentBuffer, image != nullptr ? image : copy.Data());
    return unchanged ? 0 : changedCode;
}

uint8_t TVRDLocalCursor::RereadCurrent() {
    BeforeFirst = false;
    AfterLast = false;
    return TableData->GetRecord(this, kNavCurrent);
}

// ---------------------------------------------------------------- editing

bool TVRDLocalCursor::TryTableLockLoop(TVRDDiskTableData* disk, uint8_t lockType, int32_t tries, int32_t delayMs) {
    // The caller holds the database lock once (CursorLock); each sleep
    // leaves it so that other sessions of the process can finish.
    for (int32_t attempt = 0; attempt < tries; ++attempt) {
        if (disk->LockTable(Session->SessionId, lockType, 1, 0, true)) return true;
        // A wait that may be half of a deadlock ends early.
        if (disk->GaveUpTableLockWait(Session->SessionId)) return false;
        if (attempt + 1 < tries) {
            TableData->UnlockDatabaseData();
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            TableData->LockDatabaseData();
        }
    }
    return false;
}

void TVRDLocalCursor::EditRecord() { LockForEdit(false); }

void TVRDLocalCursor::ReadRecordForEdit() { LockForEdit(true); }

void TVRDLocalCursor::LockForEdit(bool read) {
    CursorLock lock(this);
    LastErrorCode = 0;
    LastErrorText.clear();
    inserting_ = false;
    if (IsTemporaryTable()) {
        LastErrorCode = -9;
        return;
    }
    TVRDDiskTableData* disk = SharedDiskTable();
    if (disk == nullptr) {
        if (read && RereadCurrent() != kNavFound) LastErrorCode = -6;
        return;
    }
    const int32_t session = Session->SessionId;
    const bool inTransaction = Session->InTransaction;
    const uint8_t type = inTransaction ? kTransactionLock : kEditLock;
    // A transaction's lock on the table, once taken, is held until the
    // transaction ends (its release there is forced, whatever its count):
    // taking it again would only raise the count.
    const bool held = inTransaction && disk->HoldsTransactionLock(session);
    if (!held && !disk->LockTable(session, type, retries_.EditTableTries, retries_.EditTableDelayMs, true)) {
        LastErrorCode = -13;
        return;
    }
    TVRDScopeExit releaseTable([&] {
        if (!held) disk->UnlockTable(session, type, false);
    });
    const TVRDRecordId recordId = CurrentRecordId;
    if (!disk->LockRecord(session, recordId, retries_.RecordTries, retries_.RecordDelayMs)) {
        LastErrorCode = -12;
        return;
    }
    TVRDScopeExit releaseRecord([&] { disk->UnlockRecord(session, recordId); });
    if (read) {
        if (RereadCurrent() != kNavFound) LastErrorCode = -6;
        CurrentRecordId = recordId;
    } else {
        BufferCopy copy(CurrentBuffer, RecordBufferSize);
        TVRDScopeExit restore([&] { copy.RestoreTo(CurrentBuffer); });
        if (RereadCurrent() != kNavFound) {
            LastErrorCode = -6;
        } else if (!TableData->GetFieldManager()->IsSameRecord(CurrentBuffer, copy.Data())) {
            LastErrorCode = -4;
        }
        CurrentRecordId = recordId;
    }
    if (LastErrorCode == 0) {
        // Both locks stay until the post or cancel.
        releaseRecord.Dismiss();
        releaseTable.Dismiss();
    }
}

void TVRDLocalCursor::CancelRecord() {
    const bool isInsert = inserting_;
    CancelRecord(isInsert);
}

void TVRDLocalCursor::CancelRecord(bool isInsert) {
    CursorLock lock(this);
    LastErrorCode = 0;
    LastErrorText.clear();
    inserting_ = false;
    TVRDDiskTableData* disk = DiskTable();
    TVRDDiskTableData* shared = SharedDiskTable();
    const int32_t session = Session != nullptr ? Session->SessionId : -1;
    const bool inTransaction = Session != nullptr && Session->InTransaction;
    const TVRDRecordId recordId = CurrentRecordId;
    // The edit's locks go whatever happens to the BLOB values.
    TVRDScopeExit releaseLocks([&] {
        if (shared == nullptr || isInsert) return;
        TVRDScopeExit releaseTable([&] {
            if (!inTransaction) shared->UnlockTable(session, kEditLock, true);
        });
        shared->UnlockRecord(session, recordId);
    });
    FreeBlobStreams(true);
    if (CurrentBuffer != nullptr) {
        if (disk != nullptr) disk->DiscardRecordBlobs(CurrentBuffer);
        if (isInsert) TableData->FreeRecordBlobCache(CurrentBuffer);
    }
}

void TVRDLocalCursor::PostRecord() {
    const bool isInsert = inserting_;
    PostRecord(isInsert);
}

void TVRDLocalCursor::PostRecord(bool isInsert) { PostRecord(isInsert, false); }

void TVRDLocalCursor::PostRecordReadUnderTransactionLock() { PostRecord(false, true); }

void TVRDLocalCursor::PostRecord(bool isInsert, bool readUnderTransactionLock) {
    CursorLock lock(this);
    LastErrorCode = 0;
    LastErrorText.clear();
    inserting_ = false;
    TVRDDiskTableData* disk = SharedDiskTable();
    if (disk == nullptr) {
        WriteRecord(isInsert);
        return;
    }
    const int32_t session = Session->SessionId;
    const bool inTransaction = Session->InTransaction;
    const uint8_t type = inTransaction ? kTransactionLock : kWriteLock;
    // The edit took the transaction's lock, held until the transaction ends.
    const bool held = readUnderTransactionLock && inTransaction && disk->HoldsTransactionLock(session);
    // So did an earlier post of the transaction: its count stays until the
    // end, whatever other locks of the session come and go meanwhile.
    const bool posted = !held && inTransaction && disk->KeepsPostedLock(session);
    if (!held && !posted) {
        if (!TryTableLockLoop(disk, type, retries_.PostTries, retries_.PostDelayMs)) {
            LastErrorCode = -13;
            return;
        }
        if (inTransaction) disk->KeepPostedLock(session);
    }
    const TVRDRecordId recordId = isInsert ? TVRDRecordId{} : GetBufferRecordId(CurrentBuffer);
    const auto releaseWrite = [&] {
        if (!inTransaction) disk->UnlockTable(session, kWriteLock, false);
    };
    const auto release = [&] {
        // A refused record keeps the edit's locks: the edit goes on. An
        // edit read under the transaction's lock took no edit lock on the
        // table (ReadRecordForEdit inside a transaction takes the
        // transaction's): there is none of its own to let go.
        if (isInsert || LastErrorCode == -8) {
            releaseWrite();
            return;
        }
        RunThenExit(
            [&] {
                RunThenExit([&] { disk->UnlockRecord(session, recordId); },
                            [&] {
                                if (!held) disk->UnlockTable(session, kEditLock, inTransaction);
                            });
            },
            releaseWrite);
    };
    RunThenExit([&] { WriteRecord(isInsert, !held); }, release);
}

void TVRDLocalCursor::WriteRecord(bool isInsert, bool compare) {
    const int32_t session = Session->SessionId;
    TVRDBaseConstraintManager* constraints = IsTemporaryTable() ? nullptr : TableData->GetConstraintManager();
    // An insert whose table refuses duplicate keys in its own index descent
    // leaves the duplicate-key searches to it (one descent per index instead
    // of two). Open BLOB streams that write keep the old order: a refused
    // record must leave them open, and they close before the record is stored.
    const bool keysCheckedOnInsert =
        isInsert && constraints != nullptr && TableData->RefusesDuplicateKeysOnInsert() && blobStreams_.empty();
    std::span<const int32_t> uniqueIndexes;
    try {
        if (isInsert) {
            // The stored state (counters, autoinc values) is read again
            // unless the session read or wrote it under the lock it holds
            // now (the post's write or transaction lock, or a lock held
            // since).
            TVRDDiskTableData* disk = SharedDiskTable();
            if (disk != nullptr && !disk->StateHeldBy(session)) disk->ReadMostUpdated(session);
            TableData->GetFieldManager()->ApplyAutoincValues(Session, CurrentBuffer);
        }
        if (keysCheckedOnInsert) {
            constraints->CheckInsertButDuplicates(session, CurrentBuffer, true, CurrentRecordId, uniqueIndexes);
        } else if (constraints != nullptr) {
            const TVRDRecordId recordId = isInsert ? CurrentRecordId : GetBufferRecordId(CurrentBuffer);
            constraints->CheckConstraints(session, CurrentBuffer, true, true, recordId, isInsert, OldBuffer);
        }
    } catch (...) {
        LastErrorCode = -8;
        LastErrorText = CurrentExceptionMessage();
        return;
    }
    FreeBlobStreams(true);
    if (isInsert) {
        bool inserted;
        {
            UniqueIndexesToCheck = uniqueIndexes;
            TVRDScopeExit clear([&] { UniqueIndexesToCheck = {}; });
            inserted = TableData->InsertRecord(this);
        }
        if (!inserted && keysCheckedOnInsert) {
            // A refused key, or a failure the old order would have met only
            // after the check: the whole check says which, as it would have
            // said before anything was stored (nothing was).
            try {
                constraints->CheckConstraints(session, CurrentBuffer, true, true, CurrentRecordId, true, OldBuffer);
            } catch (...) {
                LastErrorCode = -8;
                LastErrorText = CurrentExceptionMessage();
                return;
            }
        }
        LastErrorCode = inserted ? 0 : -1;
        if (LastErrorCode == 0) {
            SetBufferRecordId(CurrentBuffer, CurrentRecordId);
            CurrentBuffer[RecordDataSize + 6] = kInsertedFlag;
        }
        return;
    }
    if (OldBuffer == nullptr) throw EVRDException(10123, "Nil pointer occured");
    if (compare) LastErrorCode = CompareWithStored(OldBuffer, -6, -4);
    if (LastErrorCode != 0) return;
    LastErrorCode = TableData->UpdateRecord(this) ? 0 : -2;
}

void TVRDLocalCursor::DeleteRecord() { DeleteRecord(false); }

void TVRDLocalCursor::DeleteRecordUnderTransactionLock() { DeleteRecord(true); }

void TVRDLocalCursor::DeleteRecord(bool underTransactionLock) {
    CursorLock lock(this);
    LastErrorCode = 0;
    LastErrorText.clear();
    TVRDDiskTableData* disk = SharedDiskTable();
    if (disk == nullptr) {
        RemoveRecord();
        return;
    }
    const int32_t session = Session->SessionId;
    const bool inTransaction = Session->InTransaction;
    const uint8_t type = inTransaction ? kTransactionLock : kWriteLock;
    // The transaction's lock is held until the transaction ends: held when
    // the caller found the record, it is held still.
    const bool held = underTransactionLock && inTransaction && disk->HoldsTransactionLock(session);
    if (!held && !TryTableLockLoop(disk, type, retries_.DeleteTries, retries_.DeleteDelayMs)) {
        LastErrorCode = -13;
        return;
    }
    const TVRDRecordId recordId = CurrentRecordId;
    // The table lock taken above goes again when the record's cannot be had.
    // Try blocks instead of scope guards, as for posts: this runs per row of
    // a DELETE statement.
    const auto releaseTable = [&] {
        if (!held) disk->UnlockTable(session, type, false);
    };
    bool recordLocked = false;
    RunThenExit(
        [&] { recordLocked = disk->LockRecord(session, recordId, retries_.RecordTries, retries_.RecordDelayMs); },
        [&] {
            if (!recordLocked) releaseTable();
        });
    if (!recordLocked) {
        LastErrorCode = -12;
        return;
    }
    RunThenExit([&] { RemoveRecord(!held); },
                [&] {
                    RunThenExit([&] { disk->UnlockRecord(session, recordId); },
                                [&] {
                                    if (!inTransaction) disk->UnlockTable(session, kWriteLock, false);
                                });
                });
}

void TVRDLocalCursor::RemoveRecord(bool compare) {
    if (IsTemporaryTable()) {
        LastErrorCode = -10;
        return;
    }
    if (compare) LastErrorCode = CompareWithStored(nullptr, -7, -5);
    if (LastErrorCode != 0) return;
    LastErrorCode = TableData->DeleteRecord(this) ? 0 : -3;
}

bool TVRDLocalCursor::IsRecordLocked() {
    CursorLock lock(this);
    TVRDDiskTableData* disk = DiskTable();
    if (disk == nullptr || CurrentBuffer == nullptr) return false;
    return disk->IsRecordLocked(Session->SessionId, GetBufferRecordId(CurrentBuffer));
}

// ---------------------------------------------------------------- ordering, filters and searches

void TVRDLocalCursor::SetOrderFields(const TStringList& fieldNames, const TStringList& descendingFields,
                                     const TStringList& caseInsensitiveFields, int32_t scanKeyFieldCount) {
    CursorLock lock(this);
    const std::string name = CreateTemporaryIndex(fieldNames, descendingFields, caseInsensitiveFields);
    SetIndexName(name);
    ScanKeyFieldCount = scanKeyFieldCount;
    ResetRecordBitmap();
}

void TVRDLocalCursor::SetFilter(std::string_view filterText) { SetFilter(filterText, false, false); }

void TVRDLocalCursor::SetFilter(std::string_view filterText, bool partialCompare, bool caseInsensitive) {
    FilterExpression1.reset();
    auto filter = std::make_unique<TVRDExpression>();
    filter->PrepareFilter(this, filterText, partialCompare, caseInsensitive);
    FilterExpression1 = std::move(filter);
    ResetRecordBitmap();
}

void TVRDLocalCursor::CancelFilter() {
    FilterExpression1.reset();
    ResetRecordBitmap();
}

bool TVRDLocalCursor::Locate(TVRDBaseExpression* condition) {
    CursorLock lock(this);
    return TableData->Locate(this, condition);
}

namespace {

// The kept condition of a cursor while a search uses it, or a condition of
// the search's own when the kept one is in use already (a search started
// from within a search).
class KeptCondition {
public:
    KeptCondition(std::unique_ptr<TVRDBaseExpression>& kept, bool& busy) : busy_(busy) {
        if (busy) {
            own_ = std::make_unique<TVRDExpression>();
            condition_ = own_.get();
            return;
        }
        if (!kept) kept = std::make_unique<TVRDExpression>();
        condition_ = static_cast<TVRDExpression*>(kept.get());
        busy = true;
        marked_ = true;
    }
    ~KeptCondition() {
        if (marked_) busy_ = false;
    }
    KeptCondition(const KeptCondition&) = delete;
    KeptCondition& operator=(const KeptCondition&) = delete;
    TVRDExpression* operator->() const { return condition_; }
    TVRDExpression* get() const { return condition_; }

private:
    bool& busy_;
    bool marked_ = false;
    std::unique_ptr<TVRDExpression> own_;
    TVRDExpression* condition_ = nullptr;
};

}  // namespace

bool TVRDLocalCursor::Locate(std::string_view fieldNames, const rtl::TVariant& keyValues, bool partialKey,
                             bool caseInsensitive) {
    KeptCondition condition(locateCondition_, locateConditionBusy_);
    condition->PrepareLocate(this, fieldNames, partialKey, caseInsensitive, keyValues);
    return Locate(condition.get());
}

bool TVRDLocalCursor::FindKey(uint8_t searchKind) {
    CursorLock lock(this);
    return TableData->FindKey(this, searchKind);
}

bool TVRDLocalCursor::FindKeyRecord(uint8_t searchKind, uint8_t& read) {
    CursorLock lock(this);
    if (!TableData->FindKeyRecord(this, searchKind, read)) return false;
    if (read == kNavFound && CurrentBuffer != nullptr) SetBufferRecordId(CurrentBuffer, CurrentRecordId);
    return true;
}

bool TVRDLocalCursor::FindEqualKeys(const TVRDScanSearchCondition& condition, bool single,
                                    std::vector<TVRDRecordId>& found) {
    CursorLock lock(this);
    return TableData->FindEqualKeys(this, condition, single, found);
}

namespace {

// The index whose key serves a filter of one comparison "column = value"
// on the cursor's table, as a planned search would take it (a primary or
// unique index before another), or nullptr.
const TVRDIndexDef* KeyIndexFor(TVRDLocalCursor& cursor, TVRDExprNodeComparison& equal) {
    TVRDBaseIndexManager* indexes = cursor.TableData != nullptr ? cursor.TableData->GetIndexManager() : nullptr;
    if (indexes == nullptr) return nullptr;
    const int32_t sessionId = cursor.Session != nullptr ? cursor.Session->SessionId : -2;
    const TVRDIndexDefs& defs = indexes->GetIndexDefs();
    const TVRDIndexDef* chosen = nullptr;
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        const auto* def = static_cast<const TVRDIndexDef*>(defs.GetItem(i));
        if (def == nullptr || !equal.CanUseIndex(0, kCmpNone, sessionId, *def)) continue;
        if (def->Primary || def->Unique) return def;
        if (chosen == nullptr) chosen = def;
    }
    return chosen;
}

}  // namespace

bool TVRDLocalCursor::PlanFilterKeySeek(TVRDFilterKeySeek& seek) {
    if (TableData == nullptr || HasIndex() || HasRange() || HasScanKeyFields() || FilterExpression1 != nullptr ||
        FilterCallback != nullptr)
        return false;
    // Every lookup's run plans here: the casts compare the types' identities
    // alone (the three classes are final).
    auto* where = ExactTypeFirstCast<TVRDExpression>(FilterExpression2);
    // The operator first: a filter of another shape (a range, an AND) is
    // planned again on every run, and the cast that refuses it costs more.
    TVRDExprNode* root = where != nullptr ? where->Root.get() : nullptr;
    if (root == nullptr || root->Operator != kOpEqual || root->OperandCount() != 2) return false;
    auto* equal = ExactTypeFirstCast<TVRDExprNodeComparison>(root);
    if (equal == nullptr) return false;
    auto* field = ExactTypeFirstCast<TVRDExprNodeField>(equal->Operand(0));
    TVRDExprNode* value = equal->Operand(1);
    if (field == nullptr || field->IsOuter != 0 || field->Cursor != this || value == nullptr ||
        value->AsConstNode() == nullptr)
        return false;
    const TVRDIndexDef* index = KeyIndexFor(*this, *equal);
    if (index == nullptr) return false;
    seek.IndexId = index->ObjectId;
    // A whole key of a unique index holds one record at most (a null key
    // may repeat).
    seek.UniqueColumn = (index->Primary || index->Unique) && index->GetColumnCount() == 1;
    seek.FieldNo = field->FieldNo;
    seek.Value = value;
    return true;
}

bool TVRDLocalCursor::FindFilterKeyRecords(const TVRDFilterKeySeek& seek, uint8_t* keyBuffer,
                                           std::vector<TVRDRecordId>& found) {
    found.clear();
    TVRDScanSearchCondition key(false);
    key.ComparisonKind = kCmpEqual;
    key.SetKeyBuffer(keyBuffer, RecordBufferSize, true);
    key.IndexId = seek.IndexId;
    key.KeyFieldCount = 1;
    const TVRDVariant& value = seek.Value->GetValue();
    SetFieldValue(value, seek.FieldNo, key.KeyBuffer, true);
    if (FindEqualKeys(key, seek.UniqueColumn && !value.IsNull(), found)) return true;
    found.clear();
    return false;
}

bool TVRDLocalCursor::FindFilterKeyRecordsForEdit(const TVRDFilterKeySeek& seek, uint8_t* keyBuffer,
                                                  std::vector<TVRDRecordId>& found, TVRDLocalCursor& editor,
                                                  bool& edited) {
    edited = false;
    TVRDDiskTableData* disk = SharedDiskTable();
    const TVRDVariant& value = seek.Value->GetValue();
    // Before its first edit the transaction takes its lock on the table
    // (LockForEdit): until then the record is locked and read after the
    // search, as before.
    if (disk == nullptr || editor.SharedDiskTable() != disk || Session == nullptr || editor.Session == nullptr ||
        editor.Session->SessionId != Session->SessionId || !Session->InTransaction || !seek.UniqueColumn ||
        value.IsNull() || editor.IsTemporaryTable() || !disk->HoldsTransactionLock(Session->SessionId))
        return FindFilterKeyRecords(seek, keyBuffer, found);
    found.clear();
    CursorLock lock(this);
    editor.LastErrorCode = 0;
    editor.LastErrorText.clear();
    editor.inserting_ = false;
    TVRDScanSearchCondition key(false);
    key.ComparisonKind = kCmpEqual;
    key.SetKeyBuffer(keyBuffer, RecordBufferSize, true);
    key.IndexId = seek.IndexId;
    key.KeyFieldCount = 1;
    SetFieldValue(value, seek.FieldNo, key.KeyBuffer, true);
    if (disk->FindEqualKeyForEdit(this, key, found, &editor, edited)) return true;
    found.clear();
    return false;
}

bool TVRDLocalCursor::FindFilterKeyRecords(std::vector<TVRDRecordId>& found) {
    found.clear();
    TVRDFilterKeySeek seek;
    if (!PlanFilterKeySeek(seek)) return false;
    std::vector<uint8_t> keyBuffer(static_cast<size_t>(RecordBufferSize), 0);
    return FindFilterKeyRecords(seek, keyBuffer.data(), found);
}

void TVRDLocalCursor::FillRecordSet(const std::vector<TVRDRecordId>& found, int32_t version) {
    TVRDRecordBitmap& bitmap = *RecordBitmap;
    bitmap.Reset();
    bitmap.SetVersion(version);
    bitmap.SetIndexOrdered(false);
    for (const TVRDRecordId& id : found) bitmap.IncludeRecord(id);
    bitmap.SetBuilt(true);
}

bool TVRDLocalCursor::CollectFilterKeyRecords() {
    if (TableData == nullptr || RecordBitmap == nullptr) return false;
    CursorLock lock(this);
    const int32_t version = TableData->GetRecordManager()->GetChangeCounter();
    KeptFilterSeek& kept = keptFilterSeek_;
    std::vector<TVRDRecordId>& found = kept.Found;
    found.clear();
    const int32_t sessionId = Session != nullptr ? Session->SessionId : -2;
    const uint64_t definitions = TableData->DefinitionsVersion();
    const bool known = kept.Table == TableData && definitions != 0 && kept.Definitions == definitions &&
                       kept.SessionId == sessionId && kept.Filter == FilterExpression2 &&
                       kept.FilterChanges == FilterChanges;
    if (!known) {
        kept.Table = nullptr;
        if (!PlanFilterKeySeek(kept.Plan)) return false;
        kept.Table = TableData;
        kept.Definitions = definitions;
        kept.SessionId = sessionId;
        kept.Filter = FilterExpression2;
        kept.FilterChanges = FilterChanges;
    } else if (HasIndex() || HasRange() || HasScanKeyFields() || FilterExpression1 != nullptr ||
               FilterCallback != nullptr) {
        return false;
    }
    kept.Key.assign(static_cast<size_t>(RecordBufferSize), 0);
    if (!FindFilterKeyRecords(kept.Plan, kept.Key.data(), found)) return false;
    FillRecordSet(found, version);
    return true;
}

namespace {

// An inner field of cursor of an integer type, or nullptr: a value of the
// column's own integer type goes into the key unchanged and orders as the
// keys do.
TVRDExprNodeField* IntegerFieldOf(TVRDExprNode* node, const TVRDCursor* cursor) {
    TVRDExprNodeField* field = node != nullptr ? node->AsFieldNode() : nullptr;
    if (field == nullptr || field->IsOuter != 0 || field->Cursor != cursor || !IsIntegerBaseType(field->BaseType))
        return nullptr;
    return field;
}

bool IsConstant(TVRDExprNode* node) { return node != nullptr && node->AsConstNode() != nullptr; }

bool SameColumnName(const std::string& column, const std::string& field) {
    return column.size() == field.size() && (column == field || rtl::AnsiSameUpperCase(column, field));
}

// Whether the kept plan walked, as a search from the edge in a cursor
// without an index, the range between the two-column bounds of one index
// built from the expression filter alone: the pair an equality of the
// index's first column makes with a BETWEEN of its second
// (TVRDScanSearchConditionArray::ExtendKey).
bool PlanWalksPairRange(const TVRDKeptScanPlan& plan, const TVRDTableData* table, uint64_t definitions,
                        const TVRDBaseExpression* filter) {
    if (plan.Empty() || plan.Table != table || definitions == 0 || plan.DefinitionsVersion != definitions ||
        plan.CursorIndexId != -1 || !plan.Forward || !plan.FromEdge || plan.Callback)
        return false;
    const auto count = static_cast<int32_t>(plan.Shape.size());
    if (plan.Main < 0 || plan.Second < 0 || plan.Main >= count || plan.Second >= count || plan.Main == plan.Second)
        return false;
    const TVRDKeptScanPlan::Condition& lower = plan.Shape[static_cast<size_t>(plan.Main)];
    const TVRDKeptScanPlan::Condition& upper = plan.Shape[static_cast<size_t>(plan.Second)];
    auto bound = [](const TVRDKeptScanPlan::Condition& c, uint8_t kind) {
        return c.Expression == nullptr && c.IndexId >= 0 && c.KeyFieldCount == 2 && c.ComparisonKind == kind &&
               c.BuiltFromExpression && !c.PartialKey;
    };
    if (!bound(lower, kCmpGreaterOrEqual) || !bound(upper, kCmpLessOrEqual) || lower.IndexId != upper.IndexId)
        return false;
    bool filtered = false;
    for (const TVRDKeptScanPlan::Condition& c : plan.Shape) {
        if (c.Expression == nullptr) continue;
        if (c.Expression != filter) return false;
        filtered = true;
    }
    return filtered;
}

}  // namespace

bool TVRDLocalCursor::CollectFilterRangeRecords() {
    if (TableData == nullptr || RecordBitmap == nullptr || TableData->GetIndexManager() == nullptr || HasIndex() ||
        HasRange() || HasScanKeyFields() || FilterExpression1 != nullptr || FilterCallback != nullptr ||
        FilterExpression2 == nullptr)
        return false;
    CursorLock lock(this);
    const uint64_t definitions = TableData->DefinitionsVersion();
    if (!PlanWalksPairRange(KeptScanPlan, TableData, definitions, FilterExpression2)) return false;
    const int32_t indexId = KeptScanPlan.Shape[static_cast<size_t>(KeptScanPlan.Main)].IndexId;
    const auto* index =
        static_cast<const TVRDIndexDef*>(TableData->GetIndexManager()->GetIndexDefs().FindByObjectId(indexId));
    if (index == nullptr || index->GetColumnCount() < 2 || index->GetColumn(1)->Descending) return false;
    const int32_t sessionId = Session != nullptr ? Session->SessionId : -2;
    KeptFilterRange& kept = keptFilterRange_;
    const bool known = kept.Table == TableData && kept.Definitions == definitions && kept.SessionId == sessionId &&
                       kept.Filter == FilterExpression2 && kept.FilterChanges == FilterChanges;
    if (!known) {
        kept.Table = nullptr;
        // "A = value AND B BETWEEN low AND high" (in either order), A and B
        // integer columns of this cursor's table.
        auto* where = dynamic_cast<TVRDExpression*>(FilterExpression2);
        TVRDExprNode* root = where != nullptr ? where->Root.get() : nullptr;
        if (root == nullptr || root->Operator != kOpAnd || dynamic_cast<TVRDExprNodeBoolean*>(root) == nullptr ||
            root->OperandCount() != 2)
            return false;
        TVRDExprNode* equal = nullptr;
        TVRDExprNode* between = nullptr;
        for (size_t i = 0; i < 2; ++i) {
            TVRDExprNode* node = root->Operand(i);
            if (node == nullptr) return false;
            if (node->Operator == kOpEqual && dynamic_cast<TVRDExprNodeComparison*>(node) != nullptr)
                equal = node;
            else if (node->Operator == kOpBetween && dynamic_cast<TVRDExprNodeBoolean*>(node) != nullptr)
                between = node;
        }
        if (equal == nullptr || between == nullptr) return false;
        const auto* comparison = static_cast<TVRDExprNodeComparison*>(equal);
        if (comparison->Quantifier != TVRDExprNodeComparison::kQuantifierNone || equal->PartialCompare != 0 ||
            equal->OperandCount() != 2 || between->OperandCount() != 3 || !IsConstant(equal->Operand(1)) ||
            !IsConstant(between->Operand(1)) || !IsConstant(between->Operand(2)))
            return false;
        TVRDExprNodeField* keyField = IntegerFieldOf(equal->Operand(0), this);
        TVRDExprNodeField* rangeField = IntegerFieldOf(between->Operand(0), this);
        if (keyField == nullptr || rangeField == nullptr ||
            !SameColumnName(index->GetColumn(0)->FieldName(), keyField->FieldName) ||
            !SameColumnName(index->GetColumn(1)->FieldName(), rangeField->FieldName))
            return false;
        kept.EqualField = keyField->FieldNo;
        kept.RangeField = rangeField->FieldNo;
        kept.EqualType = keyField->BaseType;
        kept.RangeType = rangeField->BaseType;
        kept.Value = equal->Operand(1);
        kept.Low = between->Operand(1);
        kept.High = between->Operand(2);
        kept.Table = TableData;
        kept.Definitions = definitions;
        kept.SessionId = sessionId;
        kept.Filter = FilterExpression2;
        kept.FilterChanges = FilterChanges;
    }
    // The plan's range only where every value is one the plan's nodes take
    // into the keys as they are: not null, of its column's type, and a low
    // end below the high one (an empty or one-value range is planned
    // otherwise).
    const TVRDVariant& value = kept.Value->GetValue();
    const TVRDVariant& low = kept.Low->GetValue();
    const TVRDVariant& high = kept.High->GetValue();
    if (value.IsNull() || low.IsNull() || high.IsNull() || value.BaseType() != kept.EqualType ||
        low.BaseType() != kept.RangeType || high.BaseType() != kept.RangeType ||
        low.GetAsLargeInt() >= high.GetAsLargeInt())
        return false;
    const int32_t version = TableData->GetRecordManager()->GetChangeCounter();
    kept.Lower.assign(static_cast<size_t>(RecordBufferSize), 0);
    kept.Upper.assign(static_cast<size_t>(RecordBufferSize), 0);
    SetFieldValue(value, kept.EqualField, kept.Lower.data(), true);
    SetFieldValue(low, kept.RangeField, kept.Lower.data(), true);
    SetFieldValue(value, kept.EqualField, kept.Upper.data(), true);
    SetFieldValue(high, kept.RangeField, kept.Upper.data(), true);
    TVRDScanSearchCondition lower(true), upper(true);
    for (auto [condition, key, kind] : {std::tuple{&lower, kept.Lower.data(), kCmpGreaterOrEqual},
                                        std::tuple{&upper, kept.Upper.data(), kCmpLessOrEqual}}) {
        condition->SetKeyBuffer(key, RecordBufferSize, true);
        condition->ComparisonKind = kind;
        condition->IndexId = indexId;
        condition->KeyFieldCount = 2;
    }
    std::vector<TVRDRecordId>& found = kept.Found;
    if (!TableData->FindKeysInRange(this, lower, upper, found)) {
        found.clear();
        return false;
    }
    FillRecordSet(found, version);
    return true;
}

bool TVRDLocalCursor::FindFirstByCondition(std::string_view fieldName, uint8_t comparison, const TVRDVariant& value) {
    KeptCondition condition(fieldCondition_, fieldConditionBusy_);
    condition->PrepareFieldCondition(this, fieldName, value, comparison);
    return Locate(condition.get());
}

int64_t TVRDLocalCursor::GetLastAutoincValue(int32_t fieldNo) {
    CursorLock lock(this);
    return TableData->GetLastAutoincValue(this, fieldNo);
}

// ---------------------------------------------------------------- auto transactions and constraints

void TVRDLocalCursor::BeginAutoTransaction() {
    if (Session != nullptr && !Session->InTransaction) AutoTransaction = true;
}

void TVRDLocalCursor::CommitAutoTransaction() {
    const bool pending = AutoTransaction && Session != nullptr && !Session->InTransaction;
    AutoTransaction = false;
    if (!pending || DiskTable() == nullptr) return;
    CursorLock lock(this);
    TableData->ApplyChanges(Session->SessionId, false);
}

void TVRDLocalCursor::RollbackAutoTransaction() {
    const bool pending = AutoTransaction && Session != nullptr && !Session->InTransaction;
    AutoTransaction = false;
    if (!pending || DiskTable() == nullptr) return;
    CursorLock lock(this);
    TableData->CancelChanges(Session->SessionId, false);
}

bool TVRDLocalCursor::CheckConstraints(bool forInsert) {
    CursorLock lock(this);
    TVRDBaseConstraintManager* constraints = TableData->GetConstraintManager();
    if (constraints == nullptr) return true;
    return constraints->CheckConstraints(Session->SessionId, CurrentBuffer, true, false, CurrentRecordId, forInsert,
                                         OldBuffer);
}

}  // namespace vrd
