/*
 * Gives callers BLOB streams on a cursor's record and stores what was written when they close. An
 * open call checks the field, takes a short read lock on a shared disk table and asks the table
 * for an engine stream. The cursor keeps that stream in blobStreams_, while the caller owns a thin
 * handle that forwards to it. Closing, by handle, by field or for a whole post, takes the entry
 * off the list, cuts the handle loose and passes a writable stream's value to the table. A handle
 * that outlives its stream answers with zeros instead of failing.
 */
#include <exception>
#include <functional>

#include "engine/core/base/exception.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/table/session.h"
#include "engine/core/table/table_data.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/core/base/scope_guard.h"
#include "engine/storage/disk/disk_table.h"

namespace vrd {

namespace {

constexpr uint8_t kReadLock = 1;

// Every mode except kOpenRead counts as writing, for the one-writer rule at opening and for the
// store at closing.
bool Writes(uint8_t openMode) { return openMode != TVRDLocalBLOBStream::kOpenRead; }

}  // namespace

// ---------------------------------------------------------------- the caller's stream

TVRDCursorBLOBStream::TVRDCursorBLOBStream(TVRDLocalCursor* cursor, TVRDLocalBLOBStream* engineStream)
    : cursor_(cursor), engineStream_(engineStream) {
    BlockSize = engineStream->BlockSize;
}

TVRDCursorBLOBStream::~TVRDCursorBLOBStream() {
    // Null once the cursor has closed the stream; otherwise the cursor must still be alive here.
    // An exception must not leave a destructor, so a failed store survives only as text in
    // LastBlobCloseError. A caller that wants the exception calls CloseBlob before letting the
    // handle go.
    if (engineStream_ == nullptr) return;
    try {
        cursor_->CloseBlob(this);
    } catch (const std::exception& e) {
        cursor_->LastBlobCloseError = e.what();
    } catch (...) {
        cursor_->LastBlobCloseError = "Unknown error";
    }
}

// -1 can't be mistaken for a field, since numbers start at 0.
int32_t TVRDCursorBLOBStream::GetFieldNo() const { return engineStream_ != nullptr ? engineStream_->GetFieldNo() : -1; }

int64_t TVRDCursorBLOBStream::Read(void* buffer, int64_t count) {
    return engineStream_ != nullptr ? engineStream_->Read(buffer, count) : 0;
}

int64_t TVRDCursorBLOBStream::Write(const void* buffer, int64_t count) {
    if (engineStream_ == nullptr) return 0;
    const int64_t written = engineStream_->Write(buffer, count);
    if (written > 0) engineStream_->Modified = true;
    return written;
}

int64_t TVRDCursorBLOBStream::Seek(int64_t offset, int origin) {
    return engineStream_ != nullptr ? engineStream_->Seek(offset, origin) : 0;
}

void TVRDCursorBLOBStream::SetSize(int64_t newSize) {
    if (engineStream_ == nullptr) return;
    engineStream_->SetSize(newSize);
    // A resize counts as a change only if the engine stream really reached the requested size.
    if (engineStream_->GetSize() == newSize) engineStream_->Modified = true;
}

int64_t TVRDCursorBLOBStream::GetSize() { return engineStream_ != nullptr ? engineStream_->GetSize() : 0; }

// ---------------------------------------------------------------- opening

std::unique_ptr<TVRDStream> TVRDLocalCursor::OpenBlob(int32_t fieldNo, uint8_t openMode) {
    // The caller reads the buffer it lent the cursor: no reread.
    return OpenBlob(inserting_, !inserting_, fieldNo, openMode, false);
}

std::unique_ptr<TVRDStream> TVRDLocalCursor::OpenBlob(bool isInsert, bool isEdit, int32_t fieldNo, uint8_t openMode,
                                                      bool isBrowse) {
    if (TableData == nullptr) throw EVRDException(10113, "Nil pointer occured");
    TVRDTableLock lock(TableData);
    TVRDDiskTableData* disk = SharedDiskTable();
    if (disk == nullptr) return OpenBlobStream(isInsert, fieldNo, openMode);
    if (!LockTable(kReadLock, retries_.BlobTries, retries_.BlobDelayMs, true)) return nullptr;
    // The read lock covers the opening only, not the life of the stream.
    TVRDScopeExit release([&] { UnlockTable(kReadLock, true); });
    // The reread is skipped while any stream is open on this cursor, and for records being
    // inserted or edited, whose buffer holds the caller's own values.
    if (isBrowse && !isInsert && !isEdit && blobStreams_.empty()) {
        // The newest version of the record: another process may have
        // changed its BLOB since the dataset read it.
        uint8_t* position = SavePosition();
        // Declared after the lock's guard, so it runs first: the position is put back while the
        // table is still locked, also when the reread finds no record.
        TVRDScopeExit restore([&] {
            RestorePosition(position);
            FreePosition(position);
        });
        if (RereadCurrent() != kNavFound) return nullptr;
        // Posting and comparing later take the record's id from the buffer, so it must match the
        // record just read.
        SetBufferRecordId(CurrentBuffer, CurrentRecordId);
    }
    return OpenBlobStream(isInsert, fieldNo, openMode);
}

std::unique_ptr<TVRDStream> TVRDLocalCursor::OpenBlobStream(bool isInsert, int32_t fieldNo, uint8_t openMode) {
    if (fieldNo < 0 || fieldNo >= FieldDefs.GetCount()) {
        throw EVRDException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {fieldNo, FieldDefs.GetCount()});
    }
    const TVRDFieldDef* def = FieldDefs.GetFieldDef(fieldNo);
    const int32_t number = fieldNo;
    // One writer per field, any number of readers. With field 2 open for writing, a second write
    // on 2 throws 10115, while a read of 2 or a write on 4 goes through.
    if (Writes(openMode)) {
        for (const BlobEntry& entry : blobStreams_) {
            if (entry.stream == nullptr) throw EVRDException(10114, "Nil pointer occured");
            if (entry.stream->GetFieldNo() == number && Writes(entry.stream->GetOpenMode())) {
                throw EVRDException(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                                    {number, def->Name()});
            }
        }
    }
    std::unique_ptr<TVRDStream> opened = TableData->OpenBlobStream(this, isInsert, openMode, number);
    if (opened == nullptr) return nullptr;
    // Cast before release(), so that a stream of another type is still freed by opened when the
    // throw leaves.
    auto* engine = dynamic_cast<TVRDLocalBLOBStream*>(opened.get());
    if (engine == nullptr) throw EVRDException(10113, "Nil pointer occured");
    opened.release();
    BlobEntry entry;
    // The entry owns the engine stream and the caller owns the handle; each side holds only a
    // plain pointer to the other.
    entry.stream.reset(engine);
    auto handle = std::make_unique<TVRDCursorBLOBStream>(this, engine);
    entry.handle = handle.get();
    blobStreams_.push_back(std::move(entry));
    // A stream opened for writing replaces the value: it starts empty and
    // counts as changed, so that closing it unwritten stores the empty value.
    if (openMode == TVRDLocalBLOBStream::kOpenWrite) handle->SetSize(handle->Seek(0, rtl::soFromCurrent));
    return handle;
}

// ---------------------------------------------------------------- closing

void TVRDLocalCursor::CloseBlob(TVRDStream* blobStream) {
    auto* handle = dynamic_cast<TVRDCursorBLOBStream*>(blobStream);
    if (handle == nullptr || handle->EngineStream() == nullptr) return;
    // Closing goes by field number, so other streams open on the same field close too and their
    // handles are detached.
    CloseBlob(handle->GetFieldNo());
}

void TVRDLocalCursor::CloseBlob(int32_t fieldNo) {
    if (TableData == nullptr) throw EVRDException(10119, "Nil pointer occured");
    if (fieldNo < 0 || fieldNo >= FieldDefs.GetCount()) {
        // The text of 10110, the same refusal at opening (10118 names a
        // missing BLOB in the in-memory engine).
        throw EVRDException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {fieldNo, FieldDefs.GetCount()});
    }
    TVRDTableLock lock(TableData);
    CloseBlobEntries([fieldNo](const TVRDLocalBLOBStream& stream) { return stream.GetFieldNo() == fieldNo; }, 10120);
}

void TVRDLocalCursor::CloseBlobEntries(const std::function<bool(const TVRDLocalBLOBStream&)>& chosen,
                                       int32_t nilCode) {
    // Every chosen stream is closed; the first failure goes on afterwards.
    std::exception_ptr failure;
    // No step forward after a close: CloseBlobEntry erases entry i before anything that may fail.
    // With A, B, C open and A, B chosen, A goes at 0, B slides to 0 and goes, then C is passed
    // over and the loop ends.
    for (size_t i = 0; i < blobStreams_.size();) {
        if (blobStreams_[i].stream == nullptr) throw EVRDException(nilCode, "Nil pointer occured");
        if (!chosen(*blobStreams_[i].stream)) {
            ++i;
            continue;
        }
        try {
            CloseBlobEntry(i);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void TVRDLocalCursor::CloseBlobEntry(size_t i) {
    // Off the list first, so a failing UpdateBlob leaves no half-closed entry behind; the local
    // entry frees the stream on every way out.
    BlobEntry entry = std::move(blobStreams_[i]);
    blobStreams_.erase(blobStreams_.begin() + static_cast<std::ptrdiff_t>(i));
    if (entry.handle != nullptr) entry.handle->Detach();
    TVRDLocalBLOBStream* stream = entry.stream.get();
    // Called for unmodified writable streams as well; Modified is looked at only afterwards.
    if (Writes(stream->GetOpenMode())) TableData->UpdateBlob(this, stream->GetFieldNo(), stream);
    if (!stream->Modified && DiskTable() != nullptr && CurrentBuffer != nullptr)
        TableData->FreeBlobCache(CurrentBuffer, stream->GetFieldNo());
}

// Post and cancel pass true, which leaves read streams open. In a post this runs after the
// constraint checks and before the record is stored, so a refused record keeps its writers open.
void TVRDLocalCursor::FreeBlobStreams(bool onlyWritable) {
    // Every post asks, and most records are posted with no stream open.
    if (blobStreams_.empty()) return;
    CloseBlobEntries(
        [onlyWritable](const TVRDLocalBLOBStream& stream) { return !onlyWritable || Writes(stream.GetOpenMode()); },
        10121);
}

}  // namespace vrd
