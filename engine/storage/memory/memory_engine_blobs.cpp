// BLOB values of in-memory tables: blocks in the table's registry, reached
// through the handle a record buffer keeps in the field (memory_engine.h and
// memory_blob_registry.h say when a block is freed).

#include <cstring>

#include "engine/core/table/cursor.h"
#include "engine/core/base/exception.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/base/memory_manager.h"
#include "engine/storage/memory/memory_engine.h"

namespace vrd {

namespace {

// Offset at which the compressed data starts in a block. WriteHeader fills 12 bytes before it: the
// block count at 0 and the uncompressed size at 4.
constexpr int32_t kHeader = TVRDMemoryBlobRegistry::kHeaderSize;

// The copies go through memcpy because the 8-byte size sits at offset 4, where a direct int64
// access could be misaligned. The compressed length is not written, since DataLength derives it
// from the size of the allocation.
void WriteHeader(uint8_t* block, int32_t blockCount, int64_t uncompressedSize) {
    std::memcpy(block, &blockCount, 4);
    std::memcpy(block + 4, &uncompressedSize, 8);
}

void ReadHeader(const uint8_t* block, int32_t& blockCount, int64_t& uncompressedSize) {
    std::memcpy(&blockCount, block, 4);
    std::memcpy(&uncompressedSize, block + 4, 8);
}

// Bytes of compressed-stream data in a block: its size, never its header.
int64_t DataLength(const uint8_t* block) { return MemoryManager().GetMemSize(block) - kHeader; }

}  // namespace

// Doubles as the test for "is this a BLOB field": a missing field manager, a number out of range
// and a field of another type all give nullptr.
const TVRDFieldDef* TVRDMemoryTableData::BlobFieldDef(int32_t fieldNo) const {
    const TVRDBaseFieldManager* fields = GetFieldManager();
    if (fields == nullptr || fieldNo < 0 || fieldNo >= fields->GetFieldDefs().GetCount()) return nullptr;
    const TVRDFieldDef* def = fields->GetFieldDefs().GetFieldDef(fieldNo);
    return IsBlobBaseType(def->BaseType) ? def : nullptr;
}

// The null flag decides before the stored bytes do, so a handle left behind in a field marked null
// is never returned.
uint32_t TVRDMemoryTableData::GetBlobHandle(const uint8_t* recordBuffer, int32_t fieldNo) const {
    const TVRDFieldDef* def = BlobFieldDef(fieldNo);
    if (def == nullptr || recordBuffer == nullptr || IsFieldNull(recordBuffer, fieldNo)) return 0;
    uint32_t handle;
    std::memcpy(&handle, recordBuffer + def->MemoryOffset, 4);
    return handle;
}

// Keeps handle and null flag in step: handle 0 marks the field null, any other value marks it
// non-null. The field must be a BLOB field, as the definition is used unchecked. The block of the
// former handle is not freed here, so callers run FreeBlobCache first.
void TVRDMemoryTableData::SetBlobHandle(uint8_t* recordBuffer, int32_t fieldNo, uint32_t handle) const {
    const TVRDFieldDef* def = BlobFieldDef(fieldNo);
    std::memcpy(recordBuffer + def->MemoryOffset, &handle, 4);
    SetFieldNull(recordBuffer, fieldNo, handle == 0);
}

// Works from the offsets in blobFields_ instead of looking up each definition. UpdateBlob passes
// the result on as the blocks to keep, so a handle missing here would let a block still in use be
// freed.
std::vector<uint32_t> TVRDMemoryTableData::BlobHandlesOf(const uint8_t* record) const {
    std::vector<uint32_t> handles;
    if (record == nullptr) return handles;
    for (const BlobField& field : blobFields_) {
        if (IsFieldNull(record, field.fieldNo)) continue;
        uint32_t handle;
        std::memcpy(&handle, record + field.offset, 4);
        if (handle != 0) handles.push_back(handle);
    }
    return handles;
}

// One stale handle fails the whole record; a record whose BLOB fields are all null passes.
bool TVRDMemoryTableData::BlobsAreLive(const uint8_t* record) const {
    for (const BlobField& field : blobFields_) {
        if (IsFieldNull(record, field.fieldNo)) continue;
        uint32_t handle;
        std::memcpy(&handle, record + field.offset, 4);
        if (blobs_.Find(handle) == nullptr) return false;
    }
    return true;
}

// The caller supplies the error code, so the exception tells which operation failed: 10112 for
// opening a stream, 10511 for reading the data. The block still belongs to the registry, so
// callers copy from it while they hold the table lock.
uint8_t* TVRDMemoryTableData::RequireBlock(const uint8_t* recordBuffer, int32_t fieldNo, int32_t code) const {
    // A handle whose block is gone (a buffer older than the update or delete
    // that released it) is as good as none.
    uint8_t* block = blobs_.Find(GetBlobHandle(recordBuffer, fieldNo));
    if (block == nullptr) throw EVRDException(code, "Nil pointer occured");
    return block;
}

// Leaves the field null whether or not the block itself was freed. UpdateBlob and WriteBlobData
// call this with the table lock already held, so that lock must allow the same thread to enter
// again.
void TVRDMemoryTableData::FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo) {
    TVRDTableLock guard(this);
    if (blobFields_.empty() || BlobFieldDef(fieldNo) == nullptr || recordBuffer == nullptr ||
        IsFieldNull(recordBuffer, fieldNo))
        return;
    const uint32_t handle = GetBlobHandle(recordBuffer, fieldNo);
    // A field marked non-null must carry a handle; the exception leaves the buffer as it was.
    if (handle == 0) throw EVRDException(10118, "Nil pointer occured");
    // Only a block no stored record holds is freed through a buffer; a
    // stored one stays for the record (and for every other copy of it).
    blobs_.FreePending(handle);
    SetFieldNull(recordBuffer, fieldNo, true);
}

// Turns the edited stream into a new block instead of changing the old one, because stored records
// and their copies may still refer to that one.
void TVRDMemoryTableData::UpdateBlob(TVRDCursor* cursor, int32_t fieldNo, TVRDStream* blobStream) {
    TVRDTableLock guard(this);
    auto* stream = dynamic_cast<TVRDLocalBLOBStream*>(blobStream);
    // A stream that was not modified, or is of another kind, leaves the field and its block alone.
    if (stream == nullptr || !stream->Modified) return;
    uint8_t* buffer = cursor->CurrentBuffer;
    FreeBlobCache(buffer, fieldNo);
    // FreeBlobCache sets only the null flag, and returns early for a field already null. This
    // clears the handle bytes too, so a failure further down leaves a null field.
    SetBlobHandle(buffer, fieldNo, 0);
    // An empty value gets no block and stays null.
    if (stream->GetSize() != 0) {
        rtl::TStream* underlying = stream->GetUnderlyingStream();
        // This is the size of the compressed bytes, not of the value. With 500 of them the block
        // takes 500 + kHeader bytes, and DataLength later gives 500 again.
        const int64_t size = underlying->GetSize();
        auto* block = static_cast<uint8_t*>(MemoryManager().GetMem(size + kHeader));
        const TVRDBlobDescriptor& descriptor = stream->GetBlobStream()->Descriptor;
        WriteHeader(block, static_cast<int32_t>(descriptor.BlockCount), descriptor.UncompressedSize);
        // Writing leaves the position wherever it ended; without the seek the read would start
        // there and come up short.
        underlying->Seek(0, rtl::soFromBeginning);
        const int64_t read = underlying->Read(block + kHeader, size);
        // The registry does not know the block yet, so it has to be freed here.
        if (read != size) {
            MemoryManager().FreeAndNillMem(block);
            throw EVRDException(10117,
                                "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                                {int64_t{0}, size, size, read});
        }
        // From here the registry owns the block. Naming the cursor lets FreePendingOf find it if
        // the edit is dropped.
        SetBlobHandle(buffer, fieldNo, blobs_.Add(block, cursor));
    }
    // A block this cursor made earlier and no longer holds (written again,
    // or left by an edit it cancelled) can never be stored now.
    blobs_.FreePendingOf(cursor, BlobHandlesOf(buffer));
}

// Stacks three streams: a temporary one in memory with the compressed bytes, the compressing one
// over it and the local one the caller gets. Edits touch only this copy and reach the table
// through UpdateBlob.
std::unique_ptr<TVRDStream> TVRDMemoryTableData::OpenBlobStream(TVRDCursor* cursor, bool /*inserting*/,
                                                                uint8_t openMode, int32_t fieldNo) {
    TVRDTableLock guard(this);
    const TVRDFieldDef* def = BlobFieldDef(fieldNo);
    if (def == nullptr)
        throw EVRDException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d",
                            {fieldNo, GetFieldManager() != nullptr ? GetFieldManager()->GetFieldDefs().GetCount() : 0});
    if (def->BlobBlockSize == 0) throw EVRDException(10420, "Stream block size = 0 is not allowed");
    auto underlying = std::make_unique<TVRDTemporaryStream>(InMemory);
    TVRDBlobDescriptor descriptor;
    descriptor.BlockSize = def->BlobBlockSize;
    descriptor.StartPosition = 0;
    descriptor.Algorithm = def->BlobCompressionAlgorithm;
    descriptor.Mode = def->BlobCompressionMode;
    const uint8_t* buffer = cursor != nullptr ? cursor->CurrentBuffer : nullptr;
    // Opening for write starts empty even if the field has a value; the old block stays in place
    // until UpdateBlob replaces it.
    bool newBlob = openMode == TVRDLocalBLOBStream::kOpenWrite || buffer == nullptr || IsFieldNull(buffer, fieldNo);
    if (!newBlob) {
        const uint8_t* block = RequireBlock(buffer, fieldNo, 10112);
        int32_t blockCount;
        ReadHeader(block, blockCount, descriptor.UncompressedSize);
        descriptor.BlockCount = blockCount;
        // Only the data is copied; the header's two values travel in the descriptor.
        underlying->Write(block + kHeader, DataLength(block));
        underlying->Seek(0, rtl::soFromBeginning);
    }
    // The raw pointer is taken before ownership moves in the next statement. The stream object
    // itself stays where it is, so the pointer remains valid as long as the returned stream keeps
    // it.
    auto compressed = std::make_unique<TVRDCompressedBLOBStream>(underlying.get(), false, newBlob, descriptor);
    return std::make_unique<TVRDLocalBLOBStream>(std::move(compressed), std::move(underlying), fieldNo, openMode,
                                                 cursor);
}

// Hands out a copy that the caller releases with FreeBlobData, so it outlasts any later change to
// the block. A null field gives a null pointer and a cleared descriptor record.
void TVRDMemoryTableData::ReadBlobData(int32_t fieldNo, void*& data, TVRDBlobDataRecord& blobDataRecord,
                                       const uint8_t* recordBuffer) {
    TVRDTableLock guard(this);
    data = nullptr;
    blobDataRecord = TVRDBlobDataRecord{};
    if (BlobFieldDef(fieldNo) == nullptr || IsFieldNull(recordBuffer, fieldNo)) return;
    const uint8_t* block = RequireBlock(recordBuffer, fieldNo, 10511);
    ReadHeader(block, blobDataRecord.BlockCount, blobDataRecord.Size);
    blobDataRecord.DataLength = DataLength(block);
    // A block with a header but no data still reports its count and size, with the pointer left
    // null.
    if (blobDataRecord.DataLength > 0) {
        data = MemoryManager().GetMem(blobDataRecord.DataLength);
        std::memcpy(data, block + kHeader, static_cast<size_t>(blobDataRecord.DataLength));
    }
}

// Counterpart of ReadBlobData: builds a new block from the caller's bytes, which stay the
// caller's. A length of 0 or less leaves the field null.
void TVRDMemoryTableData::WriteBlobData(int32_t fieldNo, const void* data, const TVRDBlobDataRecord& blobDataRecord,
                                        uint8_t* recordBuffer) {
    TVRDTableLock guard(this);
    if (BlobFieldDef(fieldNo) == nullptr) return;
    FreeBlobCache(recordBuffer, fieldNo);
    SetBlobHandle(recordBuffer, fieldNo, 0);
    if (blobDataRecord.DataLength <= 0) return;
    auto* block = static_cast<uint8_t*>(MemoryManager().GetMem(blobDataRecord.DataLength + kHeader));
    WriteHeader(block, blobDataRecord.BlockCount, blobDataRecord.Size);
    std::memcpy(block + kHeader, data, static_cast<size_t>(blobDataRecord.DataLength));
    // No cursor is passed to this method, so none is named as the maker of the block, unlike in
    // UpdateBlob.
    SetBlobHandle(recordBuffer, fieldNo, blobs_.Add(block, nullptr));
}

// Accepts the null pointer that ReadBlobData gives for a null field or empty data.
void TVRDMemoryTableData::FreeBlobData(void*& data) {
    TVRDTableLock guard(this);
    if (data != nullptr) MemoryManager().FreeAndNillMem(data);
}

}  // namespace vrd
