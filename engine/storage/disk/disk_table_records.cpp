// The disk table storage's record operations: record numbers, navigation
// under the read lock of multi-user mode, BLOB values, insert, update and
// delete.

#include <cstring>
#include <span>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/base/scope_guard.h"
#include "engine/core/base/streams.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/index_manager.h"
#include "engine/core/table/record_bitmap.h"
#include "engine/core/table/session.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table.h"
#include "engine/storage/disk/table_locks_file.h"
#include "engine/storage/temp/temp_page_manager.h"

namespace vrd {

namespace {

constexpr int32_t kSystemSessionId = -2;

bool InTransaction(const TVRDCursor* cursor) {
    return cursor != nullptr && cursor->Session != nullptr && cursor->Session->InTransaction;
}

void UpkeepBitmap(TVRDTableData& table, TVRDCursor* cursor) {
    TVRDRecordBitmap* bitmap = cursor->RecordBitmap.get();
    if (bitmap == nullptr) return;
    // The bits of a bitmap in storage order that is not built are read by
    // no one (every build starts from an empty one): of a cursor without a
    // range or a filter, which a test of the row could not refuse or make
    // fail, they are not kept (the cursor of INSERT never builds its own).
    if (!bitmap->IsBuilt() && !bitmap->IsIndexOrdered() && !cursor->IsFiltering()) return;
    if (table.IsRecordAccepted(cursor)) {
        bitmap->IncludeRecord(cursor->CurrentRecordId);
    } else {
        bitmap->ExcludeRecord(cursor->CurrentRecordId);
    }
}

}  // namespace

// The state refresh around a read in multi-user mode: the read lock, the
// stored state reread, the table made the session's current one in the
// table pages cache (its cached pages are trusted while the lock lasts and
// the change counter stays), the session's temporary indexes brought up to
// date; the current table and the lock go on every exit. Single-user mode
// does none of it. A read while the session holds a lock on the table
// already (a query's table leaf walking it) takes no second lock and does
// not read the state again while the state in memory is the one the session
// read under that lock or wrote since: no other process can have committed
// to the table meanwhile.
class TVRDDiskTableData::ReadLockScope {
public:
    enum Steps { kWithIndexes, kWithoutIndexes, kStateOnly };

    // Locked tells whether the read lock was had; without it nothing else
    // was done.
    ReadLockScope(TVRDDiskTableData& table, TVRDCursor* cursor, Steps steps)
        : table_(table), sessionId_(SessionIdOf(cursor)) {
        if (!table_.IsMultiUser()) return;
        if (!table_.StateHeldBy(sessionId_)) {
            const TVRDDiskRetries& retries = table_.Database()->Retries();
            if (!table_.LockTable(sessionId_, kTableLockRead, retries.ReadLockTries, retries.ReadLockDelayMs, true)) {
                locked_ = false;
                return;
            }
            held_ = true;
        }
        try {
            if (held_) table_.ReadMostUpdated(sessionId_);
            if (steps != kStateOnly) {
                table_.DiskPages()->TablePagesCache().PushTable(sessionId_, &table_);
                pushed_ = true;
            }
            if (steps == kWithIndexes && cursor != nullptr && table_.GetIndexManager() != nullptr) {
                bool rebuilt = false;
                table_.GetIndexManager()->RefreshTemporaryIndexes(cursor, rebuilt);
                if (rebuilt && table_.TemporaryPages() != nullptr) table_.TemporaryPages()->ApplyChanges(sessionId_);
            }
        } catch (...) {
            // No destructor runs for a scope whose construction failed.
            Release();
            throw;
        }
    }
    ~ReadLockScope() { Release(); }
    ReadLockScope(const ReadLockScope&) = delete;
    ReadLockScope& operator=(const ReadLockScope&) = delete;

    bool Locked() const { return locked_; }

private:
    void Release() noexcept {
        if (pushed_) {
            pushed_ = false;
            table_.DiskPages()->TablePagesCache().PopTable(sessionId_, &table_);
        }
        if (!held_) return;
        held_ = false;
        try {
            table_.UnlockTable(sessionId_, kTableLockRead, false);
        } catch (...) {
            // The read itself is what the caller reports; a lock the release
            // left behind is reported by the close step.
        }
    }

    TVRDDiskTableData& table_;
    int32_t sessionId_;
    bool locked_ = true;
    bool held_ = false;
    bool pushed_ = false;
};

// A change (insert, update, delete) in multi-user mode runs under the
// session's write or transaction lock on the table, which keeps every other
// process from committing to it: the table is the session's current one in
// the table pages cache for as long as the change runs, so that a page it
// reaches twice, or that was checked under the same version before, is not
// checked against the file again. Without a lock counted or a known version
// the cache trusts nothing, as before.
class TVRDDiskTableData::ChangeScope {
public:
    ChangeScope(TVRDDiskTableData& table, int32_t sessionId) : table_(table), sessionId_(sessionId) {
        if (!table_.IsMultiUser()) return;
        table_.DiskPages()->TablePagesCache().PushTable(sessionId_, &table_);
        pushed_ = true;
    }
    ~ChangeScope() {
        if (pushed_) table_.DiskPages()->TablePagesCache().PopLastTable(sessionId_, &table_);
    }
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

private:
    TVRDDiskTableData& table_;
    int32_t sessionId_;
    bool pushed_ = false;
};

namespace {

[[noreturn]] void RaiseTableLocked(int32_t code) { throw EVRDException(code, "Table is locked"); }

}  // namespace

void TVRDDiskTableData::CommitChange(TVRDCursor* cursor) {
    const int32_t sessionId = SessionIdOf(cursor);
    const bool inTransaction = InTransaction(cursor);
    if (inTransaction || !IsMultiUser()) {
        ApplyChanges(sessionId, inTransaction);
        return;
    }
    // Outside a transaction the session's pages are this change's alone,
    // all of this table.
    std::vector<int32_t> written;
    if (const TVRDPageList* modified = DiskPages()->FindModifiedList(sessionId)) {
        written.reserve(size_t(modified->Count()));
        modified->ForEach([&](const TVRDPage* page) { written.push_back(page->GetPageNo()); });
    }
    // With no page number reserved, nothing follows the commit's last
    // header write before the database lock goes.
    const bool nothingReserved = DiskPages()->ReservedPageCount() == 0;
    ApplyChanges(sessionId, false);
    // Committed under the lock still held: the pages written are as stored
    // now, and the stamp of the pages checked before stands for the counter
    // this commit wrote (see TVRDDiskTablePagesCacheManager::OwnCommit).
    TVRDDiskTablePagesCacheManager& cache = DiskPages()->TablePagesCache();
    DiskPages()->MarkChecked(sessionId, this, written);
    cache.OwnCommit(sessionId, this, Records()->GetChangeCounter());
    // Changed pages make the page manager commit (or raise): the header it
    // holds now is the one its commit wrote last under the database lock,
    // the file's counter when the lock went. The definitions were the
    // table's when the cursor opened it, and its shared lock, held since,
    // keeps every structure change of the table out; the state was read
    // under the change lock still held, and the session wrote it and
    // committed every change it had. So the storage is the table as the
    // file holds it at that counter: the session's next first open finds it
    // unchanged while the file's counter is still that one (no commit of any
    // process came after), as after a read that checked it (see "Opened
    // unchanged" in disk_table.h).
    if (!written.empty() && nothingReserved && cursor->TableLockHeld && !cursor->ExclusiveRequest && !exclusive_ &&
        !inStructureChange_ && !RepairOnOpen && !GetRepairMode() && loadedGeneration_ != 0 && StateIs(sessionId) &&
        cache.HoldsChangeLock(sessionId, this)) {
        checked_ = true;
        checkedCounter_ = DiskPages()->GetHeader().ChangeCounter;
        checkedSession_ = sessionId;
    }
}

// ---------------------------------------------------------------- record numbers

int64_t TVRDDiskTableData::GetMaxRecordNo(int32_t sessionId) {
    TVRDDiskRecordManager* records = Records();
    if (records == nullptr) return 1;
    int32_t lastPage = -1;
    if (!records->GetPageIndex().GetLastPage(sessionId, lastPage)) return 1;
    return (int64_t{lastPage} + 1) * records->GetRecordsPerPage();
}

int64_t TVRDDiskTableData::RecordIdToNo(const TVRDRecordId& recordId) { return Records()->RecordIdToNo(recordId); }

void TVRDDiskTableData::RecordNoToId(TVRDRecordId& recordId, int64_t recordNo) {
    Records()->RecordNoToId(recordId, recordNo);
}

void TVRDDiskTableData::ReleaseRecordBuffer(uint8_t* recordBuffer) {
    TVRDTableLock guard(this);
    FreeRecordBlobCache(recordBuffer);
}

// ---------------------------------------------------------------- reads

uint8_t TVRDDiskTableData::GetRecord(TVRDCursor* cursor, uint8_t kind) {
    TVRDTableLock guard(this);
    ReadLockScope read(*this, cursor, ReadLockScope::kWithIndexes);
    if (!read.Locked()) return kNavNoRecord;
    return TVRDTableData::GetRecord(cursor, kind);
}

bool TVRDDiskTableData::Locate(TVRDCursor* cursor, TVRDBaseExpression* expression) {
    TVRDTableLock guard(this);
    ReadLockScope read(*this, cursor, ReadLockScope::kWithIndexes);
    if (!read.Locked()) RaiseTableLocked(20214);
    return TVRDTableData::Locate(cursor, expression);
}

bool TVRDDiskTableData::FindKey(TVRDCursor* cursor, uint8_t searchKind) {
    TVRDTableLock guard(this);
    ReadLockScope read(*this, cursor, ReadLockScope::kWithIndexes);
    if (!read.Locked()) RaiseTableLocked(20215);
    return TVRDTableData::FindKey(cursor, searchKind);
}

bool TVRDDiskTableData::FindKeyRecord(TVRDCursor* cursor, uint8_t searchKind, uint8_t& read) {
    TVRDTableLock guard(this);
    ReadLockScope scope(*this, cursor, ReadLockScope::kWithIndexes);
    if (!scope.Locked()) RaiseTableLocked(20215);
    return TVRDTableData::FindKeyRecord(cursor, searchKind, read);
}

bool TVRDDiskTableData::FindEqualKeys(TVRDCursor* cursor, const TVRDScanSearchCondition& condition, bool single,
                                      std::vector<TVRDRecordId>& found) {
    TVRDTableLock guard(this);
    ReadLockScope read(*this, cursor, ReadLockScope::kWithIndexes);
    if (!read.Locked()) return false;
    return TVRDTableData::FindEqualKeys(cursor, condition, single, found);
}

bool TVRDDiskTableData::FindKeysInRange(TVRDCursor* cursor, const TVRDScanSearchCondition& lower,
                                        const TVRDScanSearchCondition& upper, std::vector<TVRDRecordId>& found) {
    TVRDTableLock guard(this);
    ReadLockScope read(*this, cursor, ReadLockScope::kWithIndexes);
    if (!read.Locked()) return false;
    return TVRDTableData::FindKeysInRange(cursor, lower, upper, found);
}

bool TVRDDiskTableData::FindEqualKeyForEdit(TVRDCursor* cursor, const TVRDScanSearchCondition& condition,
                                            std::vector<TVRDRecordId>& found, TVRDCursor* editor, bool& edited) {
    edited = false;
    TVRDTableLock guard(this);
    ReadLockScope read(*this, cursor, ReadLockScope::kWithIndexes);
    if (!read.Locked()) return false;
    if (!TVRDTableData::FindEqualKeys(cursor, condition, true, found)) return false;
    if (found.size() != 1 || editor == nullptr || !IsMultiUser()) return true;
    // The temporary indexes, the state and the table's place in the pages
    // cache are the table's, refreshed above for both cursors.
    const int32_t sessionId = SessionIdOf(editor);
    const TVRDRecordId recordId = found.front();
    if (!LockRecord(sessionId, recordId, 1, 0)) return true;
    // The record lock stays for the edit once the record is read; a read
    // that fails or finds nothing gives it back (a try block instead of a
    // scope guard, which asks the runtime how many exceptions are in flight).
    uint8_t result;
    try {
        editor->CurrentRecordId = recordId;
        editor->BeforeFirst = false;
        editor->AfterLast = false;
        result = TVRDTableData::GetRecord(editor, kNavCurrent);
    } catch (...) {
        try {
            UnlockRecord(sessionId, recordId);
        } catch (...) {
        }
        throw;
    }
    if (result != kNavFound) {
        UnlockRecord(sessionId, recordId);
        return true;
    }
    editor->CurrentRecordId = recordId;
    edited = true;
    return true;
}

bool TVRDDiskTableData::VisitRecordsInStorageOrder(TVRDCursor* cursor, const TVRDStoredRecordVisit& visit) {
    TVRDTableLock guard(this);
    ReadLockScope read(*this, cursor, ReadLockScope::kWithoutIndexes);
    if (!read.Locked()) return false;
    return TVRDTableData::VisitRecordsInStorageOrder(cursor, visit);
}

void TVRDDiskTableData::SetRecNo(TVRDCursor* cursor, int64_t recNo) {
    TVRDTableLock guard(this);
    ReadLockScope read(*this, cursor, ReadLockScope::kWithIndexes);
    if (!read.Locked()) RaiseTableLocked(20216);
    TVRDTableData::SetRecNo(cursor, recNo);
}

int64_t TVRDDiskTableData::GetRecNo(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    ReadLockScope read(*this, cursor, ReadLockScope::kWithIndexes);
    if (!read.Locked()) RaiseTableLocked(20217);
    return TVRDTableData::GetRecNo(cursor);
}

void TVRDDiskTableData::SetRecNoInStorageOrder(TVRDCursor* cursor, int64_t recNo) {
    TVRDTableLock guard(this);
    if (Records() == nullptr) throw EVRDException(20176, "Pointer is nil");
    ReadLockScope read(*this, cursor, ReadLockScope::kWithoutIndexes);
    if (!read.Locked()) RaiseTableLocked(20219);
    Records()->SetRecNoInStorageOrder(SessionIdOf(cursor), cursor->CurrentRecordId, recNo);
}

int64_t TVRDDiskTableData::GetRecNoInStorageOrder(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (Records() == nullptr) throw EVRDException(20176, "Pointer is nil");
    ReadLockScope read(*this, cursor, ReadLockScope::kWithoutIndexes);
    if (!read.Locked()) RaiseTableLocked(20220);
    return Records()->GetRecNoInStorageOrder(SessionIdOf(cursor), cursor->CurrentRecordId);
}

void TVRDDiskTableData::ReadStateAtOpen(TVRDCursor* cursor) {
    // Read without such a lock, a commit of another connection could be
    // rewriting the file's pages meanwhile: a torn page, refused by an
    // encrypted file's check and taken as it is by a plain one.
    const int32_t sessionId = SessionIdOf(cursor);
    if (cursor->ReadLockFromOpen || cursor->ExclusiveRequest || !IsMultiUser()) {
        ReadMostUpdated(sessionId);
        return;
    }
    // A writer holding the table now leaves the state to what follows the
    // open: every read and every change reads it again under its own lock
    // unless the state in memory is the one read under a lock it holds.
    if (!StateHeldBy(sessionId)) ReadStateIfNoWriter(sessionId);
}

bool TVRDDiskTableData::ReadStateIfNoWriter(int32_t sessionId) {
    if (!LockTable(sessionId, kTableLockRead, 1, 0, true)) return false;
    try {
        ReadMostUpdated(sessionId);
    } catch (...) {
        try {
            UnlockTable(sessionId, kTableLockRead, false);
        } catch (...) {
            // The read's failure is what the open reports.
        }
        throw;
    }
    UnlockTable(sessionId, kTableLockRead, false);
    return true;
}

int64_t TVRDDiskTableData::GetStoredRecordCount(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (Records() == nullptr) throw EVRDException(20176, "Pointer is nil");
    ReadLockScope read(*this, cursor, ReadLockScope::kStateOnly);
    if (!read.Locked()) RaiseTableLocked(20218);
    return Records()->GetRecordCount();
}

int64_t TVRDDiskTableData::GetRecordCount(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (!cursor->IsFiltering()) return GetStoredRecordCount(cursor);
    ReadLockScope read(*this, cursor, ReadLockScope::kWithIndexes);
    if (!read.Locked()) RaiseTableLocked(20218);
    return TVRDTableData::GetRecordCount(cursor);
}

int64_t TVRDDiskTableData::GetLastAutoincValue(TVRDCursor* cursor, int32_t fieldNo) {
    TVRDTableLock guard(this);
    return GetFieldManager()->GetLastVal(cursor != nullptr ? cursor->Session : nullptr, fieldNo);
}

void TVRDDiskTableData::Rollback(int32_t sessionId) {
    TVRDTableLock guard(this);
    // A table no cursor has open has nothing of the session in memory.
    if (!IsOpen()) return;
    // The transaction's locks went first: the state is read back under a
    // lock that keeps other connections' commits out, as at an open. While
    // one writes, the state in memory (the transaction's) is no one's any
    // more, and the next read or change reads the state again.
    if (!IsMultiUser() || exclusive_) {
        ReadMostUpdated(sessionId);
    } else if (!ReadStateIfNoWriter(sessionId)) {
        stateSession_ = kNoStateSession;
    }
    if (TemporaryPages() != nullptr) TemporaryPages()->CancelChanges(sessionId);
    TVRDTableData::Rollback(sessionId);
    if (TemporaryPages() != nullptr) TemporaryPages()->ApplyChanges(sessionId);
}

// ---------------------------------------------------------------- BLOB values

void TVRDDiskTableData::UpdateBlob(TVRDCursor* cursor, int32_t fieldNo, TVRDStream* blobStream) {
    TVRDTableLock guard(this);
    Blobs()->StoreBlobStream(cursor->CurrentBuffer, fieldNo, static_cast<TVRDLocalBLOBStream*>(blobStream));
}

void TVRDDiskTableData::FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo) {
    TVRDTableLock guard(this);
    if (Blobs() != nullptr) Blobs()->FreeCacheEntry(recordBuffer, fieldNo, false);
}

void TVRDDiskTableData::DiscardRecordBlobs(uint8_t* recordBuffer) {
    TVRDTableLock guard(this);
    if (Blobs() == nullptr || !GetFieldManager()->HasBlobFields()) return;
    const TVRDFieldDefs& defs = GetFieldManager()->GetFieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
        if (IsBlobBaseType(defs.GetFieldDef(i)->BaseType)) Blobs()->FreeCacheEntry(recordBuffer, i, true);
    }
}

std::unique_ptr<TVRDStream> TVRDDiskTableData::OpenBlobStream(TVRDCursor* cursor, bool /*inserting*/,
                                                              uint8_t openMode, int32_t fieldNo) {
    TVRDTableLock guard(this);
    const TVRDFieldDefs& defs = GetFieldManager()->GetFieldDefs();
    const TVRDFieldDef* def = fieldNo >= 0 && fieldNo < defs.GetCount() ? defs.GetFieldDef(fieldNo) : nullptr;
    if (def == nullptr || !IsBlobBaseType(def->BaseType))
        throw EVRDException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, defs.GetCount()});
    if (def->BlobBlockSize == 0) throw EVRDException(20149, "Stream block size = 0 is not allowed");
    TVRDBlobDescriptor descriptor;
    descriptor.BlockSize = def->BlobBlockSize;
    descriptor.BlockCount = 0;
    descriptor.UncompressedSize = 0;
    descriptor.StartPosition = 0;
    descriptor.Algorithm = def->BlobCompressionAlgorithm;
    descriptor.Mode = def->BlobCompressionMode;
    auto underlying = std::make_unique<TVRDTemporaryStream>(InMemory);
    uint8_t* buffer = cursor != nullptr ? cursor->CurrentBuffer : nullptr;
    const bool newBlob = openMode == TVRDLocalBLOBStream::kOpenWrite || buffer == nullptr || IsFieldNull(buffer, fieldNo);
    if (!newBlob) {
        const bool cached = Blobs()->GetCacheEntry(buffer, fieldNo) != nullptr;
        try {
            Blobs()->ReadBlobToStream(SessionIdOf(cursor), buffer, *underlying, descriptor, fieldNo);
            underlying->Seek(0, rtl::soFromBeginning);
            if (descriptor.UncompressedSize < 0) throw EVRDException(20248, "Invalid blob field size");
        } catch (...) {
            try {
                Blobs()->FreeCacheEntry(buffer, fieldNo, true);
            } catch (...) {
            }
            throw;
        }
        // The stream holds its own copy of the value now. A cache entry this
        // read made would be named only by the buffer, which its dataset may
        // move on to another record or let go before the stream is closed
        // (and the close gives back what the buffer active then names): it
        // goes at once, as a read of the value through a scan's buffer does.
        if (!cached) Blobs()->FreeCacheEntry(buffer, fieldNo, false);
    }
    auto compressed = std::make_unique<TVRDCompressedBLOBStream>(underlying.get(), false, newBlob, descriptor);
    return std::make_unique<TVRDLocalBLOBStream>(std::move(compressed), std::move(underlying), fieldNo, openMode,
                                                 cursor);
}

void TVRDDiskTableData::ReadBlobData(int32_t fieldNo, void*& data, TVRDBlobDataRecord& blobDataRecord,
                                     const uint8_t* recordBuffer) {
    ReadBlobDataIn(kSystemSessionId, fieldNo, data, blobDataRecord, recordBuffer);
}

void TVRDDiskTableData::ReadBlobData(TVRDCursor* cursor, int32_t fieldNo, void*& data,
                                     TVRDBlobDataRecord& blobDataRecord, const uint8_t* recordBuffer) {
    ReadBlobDataIn(SessionIdOf(cursor), fieldNo, data, blobDataRecord, recordBuffer);
}

void TVRDDiskTableData::ReadBlobDataIn(int32_t sessionId, int32_t fieldNo, void*& data,
                                       TVRDBlobDataRecord& blobDataRecord, const uint8_t* recordBuffer) {
    TVRDTableLock guard(this);
    data = nullptr;
    auto* buffer = const_cast<uint8_t*>(recordBuffer);
    // A copy, as the other engines hand out. The buffer is a scan's, which
    // its next record overwrites: a cache entry this read makes would be
    // left to nobody and keep the table from closing, so it goes at once.
    const bool cached = Blobs()->GetCacheEntry(buffer, fieldNo) != nullptr;
    const TVRDScopeExit release([&] {
        if (!cached) Blobs()->FreeCacheEntry(buffer, fieldNo, false);
    });
    const void* bytes = nullptr;
    Blobs()->ReadBlobData(sessionId, buffer, bytes, blobDataRecord, fieldNo);
    if (bytes == nullptr || blobDataRecord.DataLength <= 0) return;
    data = MemoryManager().GetMem(blobDataRecord.DataLength);
    std::memcpy(data, bytes, static_cast<size_t>(blobDataRecord.DataLength));
}

void TVRDDiskTableData::WriteBlobData(int32_t fieldNo, const void* data, const TVRDBlobDataRecord& blobDataRecord,
                                      uint8_t* recordBuffer) {
    TVRDTableLock guard(this);
    Blobs()->WriteBlobData(recordBuffer, data, blobDataRecord, fieldNo);
}

void TVRDDiskTableData::FreeBlobData(void*& data) {
    if (data != nullptr) MemoryManager().FreeAndNillMem(data);
}

// ---------------------------------------------------------------- changes

bool TVRDDiskTableData::FailChange(TVRDCursor* cursor,
                                   const std::vector<TVRDFlushedBlob>* flushed) noexcept {
    bool dropped = false;
    if (!InTransaction(cursor) && !cursor->AutoTransaction) {
        const int32_t sessionId = SessionIdOf(cursor);
        try {
            CancelChanges(sessionId, false);
            dropped = true;
        } catch (...) {
        }
        try {
            ReadMostUpdated(sessionId);
        } catch (...) {
        }
    }
    if (flushed != nullptr && !flushed->empty()) {
        try {
            Blobs()->SettleFlushed(cursor->CurrentBuffer, *flushed, dropped);
        } catch (...) {
        }
    }
    return dropped;
}

void TVRDDiskTableData::WithdrawInsert(TVRDCursor* cursor, const TVRDRecordId& recordId, int32_t counterBefore,
                                       const std::vector<TVRDFlushedBlob>& flushed) {
    if (!InTransaction(cursor) && !cursor->AutoTransaction) {
        // The session's pages hold this insert only: they all go, and the
        // counters are read back.
        FailChange(cursor, &flushed);
        return;
    }
    // Earlier changes of the transaction share the pages: the slot is freed
    // as a delete frees it. The insert wrote no BLOB value (a record with
    // values to write had its keys searched first).
    Records()->WithdrawInsert(SessionIdOf(cursor), recordId, counterBefore);
}

// An update or delete runs under the session's write or transaction lock;
// the state is read again unless it is the one the session read under that
// lock or wrote since (StateHeldBy, as for a read).
void TVRDDiskTableData::RefreshBeforeChange(TVRDCursor* cursor, bool rereadState) {
    if (!IsMultiUser()) return;
    if (rereadState) ReadMostUpdated(SessionIdOf(cursor));
    if (GetIndexManager() != nullptr) {
        bool rebuilt = false;
        GetIndexManager()->RefreshTemporaryIndexes(cursor, rebuilt);
    }
}

bool TVRDDiskTableData::InsertRecord(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(20135, "Nil pointer occured");
    if (cursor->CurrentBuffer == nullptr) throw EVRDException(20136, "Nil pointer occured");
    const int32_t sessionId = SessionIdOf(cursor);
    std::span<const int32_t> unique = cursor->UniqueIndexesToCheck;
    std::vector<TVRDFlushedBlob> flushed;
    const ChangeScope scope(*this, sessionId);
    try {
        RefreshBeforeChange(cursor, false);
        // A table without BLOB fields has nothing to flush (most inserts).
        const bool blobColumns = Blobs()->HasBlobColumns();
        if (blobColumns && !unique.empty() && Blobs()->HasBlobsToFlush(cursor->CurrentBuffer)) {
            // The flush below hands the buffer's new BLOB values to the
            // pages, and a refused record must keep them for the next try:
            // the keys are searched before anything is stored.
            for (int32_t indexId : unique)
                if (IsDuplicateKey(sessionId, indexId, true, nullptr, cursor->CurrentBuffer)) return false;
            unique = {};
        }
        // The values go to BLOB pages first, so that the stored record holds
        // their references.
        if (blobColumns) Blobs()->FlushRecordBlobs(sessionId, cursor->CurrentBuffer, flushed);
        const int32_t counterBefore = Records()->GetChangeCounter();
        TVRDRecordId recordId;
        if (!Records()->InsertRecord(sessionId, cursor->CurrentBuffer, recordId)) {
            FailChange(cursor, &flushed);
            return false;
        }
        const TVRDRecordId previousId = cursor->CurrentRecordId;
        cursor->CurrentRecordId = recordId;
        // The keys go in before anything else follows the record, so that a
        // key an index refuses leaves only the record to take back.
        if (GetIndexManager() != nullptr && !GetIndexManager()->InsertKeys(cursor, unique)) {
            cursor->CurrentRecordId = previousId;
            WithdrawInsert(cursor, recordId, counterBefore, flushed);
            return false;
        }
        UpkeepBitmap(*this, cursor);
        cursor->BeforeFirst = false;
        cursor->AfterLast = false;
        WriteMostUpdated(sessionId);
        if (!cursor->AutoTransaction) CommitChange(cursor);
    } catch (...) {
        FailChange(cursor, &flushed);
        throw;
    }
    // Only values flushed above have anything to settle (as for updates).
    if (!flushed.empty()) Blobs()->SettleFlushed(cursor->CurrentBuffer, flushed, false);
    return true;
}

bool TVRDDiskTableData::UpdateRecord(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(20138, "Nil pointer occured");
    if (cursor->CurrentBuffer == nullptr) throw EVRDException(20139, "Nil pointer occured");
    const int32_t sessionId = SessionIdOf(cursor);
    std::vector<TVRDFlushedBlob> flushed;
    const ChangeScope scope(*this, sessionId);
    try {
        RefreshBeforeChange(cursor, !StateHeldBy(sessionId));
        TVRDBaseIndexManager* indexes = GetIndexManager();
        if (indexes != nullptr) indexes->UpdateKeys(cursor, true);
        // A table without BLOB fields has nothing to flush (as for inserts).
        const bool blobColumns = Blobs()->HasBlobColumns();
        if (blobColumns) Blobs()->FlushRecordBlobs(sessionId, cursor->CurrentBuffer, flushed);
        const bool updated = Records()->UpdateRecord(sessionId, cursor->CurrentBuffer, cursor->CurrentRecordId);
        if (indexes != nullptr) indexes->UpdateKeys(cursor, false);
        if (!updated) {
            FailChange(cursor, &flushed);
            return false;
        }
        UpkeepBitmap(*this, cursor);
        WriteMostUpdated(sessionId);
        if (!cursor->AutoTransaction) CommitChange(cursor);
    } catch (...) {
        FailChange(cursor, &flushed);
        throw;
    }
    if (!flushed.empty()) Blobs()->SettleFlushed(cursor->CurrentBuffer, flushed, false);
    return true;
}

bool TVRDDiskTableData::DeleteRecord(TVRDCursor* cursor) {
    TVRDTableLock guard(this);
    if (GetRecordManager() == nullptr) throw EVRDException(20137, "Nil pointer occured");
    const int32_t sessionId = SessionIdOf(cursor);
    const TVRDRecordId recordId = cursor->CurrentRecordId;
    // Entries a delete batch kept for this record stay in their indexes
    // when the record does.
    bool keysTaken = false;
    auto fail = [&] {
        if (keysTaken && GetIndexManager() != nullptr) GetIndexManager()->WithdrawLastKeys();
        FailChange(cursor);
    };
    const ChangeScope scope(*this, sessionId);
    try {
        RefreshBeforeChange(cursor, !StateHeldBy(sessionId));

        // The record's neighbour in the cursor's order becomes its position,
        // unless the cursor reads none.
        TVRDRecordId neighbour;
        const bool hasNeighbour = !cursor->NoPositionAfterDelete && FindDeleteNeighbour(cursor, neighbour);

        // Keys and BLOB values go by the stored record, whatever the buffer
        // held: a buffer another process made stale would name values that
        // are no longer the record's. A table without BLOB fields has none
        // to let go (as for inserts).
        const bool blobColumns = Blobs()->HasBlobColumns();
        if (blobColumns) DiscardRecordBlobs(cursor->CurrentBuffer);
        TVRDNavigationRequest stored;
        stored.Kind = kNavCurrent;
        stored.RecordId = recordId;
        stored.Buffer = cursor->CurrentBuffer;
        Records()->GetRecord(sessionId, stored);
        if (stored.Result != kNavFound) {
            FailChange(cursor);
            return false;
        }
        keysTaken = true;
        if (GetIndexManager() != nullptr) GetIndexManager()->DeleteKeysOfStored(cursor);
        if (blobColumns) Blobs()->DeleteRecordBlobs(sessionId, cursor->CurrentBuffer);
        const int32_t counterBefore = Records()->GetChangeCounter();
        if (!Records()->DeleteRecord(sessionId, recordId)) {
            fail();
            return false;
        }
        WriteMostUpdated(sessionId);
        if (!cursor->AutoTransaction) CommitChange(cursor);
        if (TVRDRecordBitmap* bitmap = cursor->RecordBitmap.get()) {
            bitmap->ExcludeRecord(recordId);
            if (bitmap->GetVersion() == counterBefore && !cursor->HasScanKeyFields())
                bitmap->SetVersion(Records()->GetChangeCounter());
        }
        if (hasNeighbour) {
            cursor->BeforeFirst = false;
            cursor->AfterLast = false;
            cursor->CurrentRecordId = neighbour;
        } else {
            cursor->BeforeFirst = true;
            cursor->AfterLast = false;
        }
    } catch (...) {
        fail();
        throw;
    }
    return true;
}

}  // namespace vrd
