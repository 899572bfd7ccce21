// BLOB values of temporary tables: appended to the table's BLOB stream as a
// 20-byte record and the value's compressed bytes (temp_engine.h draws the
// layout); a record buffer's BLOB field holds the record's position.

#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/blob/local_blob_stream.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/field_manager.h"
#include "engine/storage/temp/temp_engine.h"

namespace vrd {

namespace {

constexpr const char* kPositionMessage = "Cannot set stream position to %d. Position = %d, Size = %d";
constexpr const char* kReadMessage =
    "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";

// Copies field by field, so any padding the compiler puts into the struct stays out of the stream
// and the record is exactly kBlobRecordSize bytes. The numbers are stored in the machine's own
// byte order.
void EncodeBlobRecord(const TVRDBlobDataRecord& record, uint8_t* bytes) {
    std::memcpy(bytes, &record.BlockCount, 4);
    std::memcpy(bytes + 4, &record.Size, 8);
    std::memcpy(bytes + 12, &record.DataLength, 8);
}

// Mirrors EncodeBlobRecord: the offsets 0, 4 and 12 must change in both functions together.
TVRDBlobDataRecord DecodeBlobRecord(const uint8_t* bytes) {
    TVRDBlobDataRecord record;
    std::memcpy(&record.BlockCount, bytes, 4);
    std::memcpy(&record.Size, bytes + 4, 8);
    std::memcpy(&record.DataLength, bytes + 12, 8);
    return record;
}

}  // namespace

// Answers nullptr without a field manager, for a number outside 0 to count - 1 and for a field
// that is no BLOB, so the caller decides whether that is an error.
const TVRDFieldDef* TVRDTemporaryTableData::BlobField(int32_t fieldNo) const {
    const TVRDBaseFieldManager* fields = GetFieldManager();
    if (fields == nullptr || fieldNo < 0 || fieldNo >= fields->GetFieldDefs().GetCount()) return nullptr;
    const TVRDFieldDef* def = fields->GetFieldDefs().GetFieldDef(fieldNo);
    return IsBlobBaseType(def->BaseType) ? def : nullptr;
}

// The raising form of BlobField. The error carries the field number and the field count, which is
// 0 when there is no field manager.
const TVRDFieldDef& TVRDTemporaryTableData::RequireBlobField(int32_t fieldNo) const {
    const TVRDFieldDef* def = BlobField(fieldNo);
    if (def == nullptr) {
        const TVRDBaseFieldManager* fields = GetFieldManager();
        throw EVRDException(kErrNotBlobField, {fieldNo, fields != nullptr ? fields->GetFieldDefs().GetCount() : 0});
    }
    return *def;
}

// The old stream goes first, even when no new one follows: a table without BLOB fields ends with a
// null blobStream_, which is what the BLOB methods test for before they append or read.
void TVRDTemporaryTableData::CreateBlobStream() {
    FreeBlobStream();
    if (GetFieldManager() == nullptr || !GetFieldManager()->HasBlobFields()) return;
    if (InMemory) {
        blobStream_ = std::make_unique<TVRDMemoryStream>(nullptr, kBlobStreamCapacity);
    } else {
        blobStream_ = std::make_unique<TVRDTemporaryStream>(false);
    }
}

void TVRDTemporaryTableData::FreeBlobStream() { blobStream_.reset(); }

// Appends at the end and returns where the record starts. With 500 bytes in the stream and a data
// length of 100, the record takes 500 to 519, the data 520 to 619, and 500 is returned. The caller
// must have checked that blobStream_ exists, and the bytes given must number record.DataLength,
// because readers find the end of the value by that length alone.
int64_t TVRDTemporaryTableData::AppendBlob(const TVRDBlobDataRecord& record, const void* data, TVRDStream* source,
                                           int32_t positionCode, int32_t writeCode) {
    TVRDStream& stream = *blobStream_;
    // The end is taken from the size, not from the current position, which reads move about. If a
    // write below raises, no position reaches the record buffer, and the next append starts after
    // whatever was written.
    const int64_t position = stream.GetSize();
    SetStreamPosition(stream, positionCode, position);
    uint8_t bytes[kBlobRecordSize];
    EncodeBlobRecord(record, bytes);
    SaveDataToStream(bytes, kBlobRecordSize, stream, writeCode);
    if (source != nullptr) {
        source->SaveToStream(stream);
    } else if (record.DataLength > 0) {
        SaveDataToStream(data, record.DataLength, stream, writeCode);
    }
    return position;
}

// Leaves the stream at the first data byte after the record; ReadBlobData relies on this and loads
// the value without another seek.
TVRDBlobDataRecord TVRDTemporaryTableData::ReadBlobRecord(int64_t position, int32_t positionCode,
                                                          int32_t readCode) {
    TVRDStream& stream = *blobStream_;
    SetStreamPosition(stream, positionCode, position);
    uint8_t bytes[kBlobRecordSize];
    LoadDataFromStream(bytes, kBlobRecordSize, stream, readCode);
    const TVRDBlobDataRecord record = DecodeBlobRecord(bytes);
    // The length read decides an allocation and a copy: it must fit the
    // bytes the stream holds after the record.
    const int64_t present = stream.GetSize() - stream.GetPosition();
    // In a stream of 620 bytes, a record at 500 leaves 100 bytes after it: a length of 100 passes,
    // 101 or a negative one raises with the caller's read code.
    if (record.DataLength < 0 || record.DataLength > present)
        throw EVRDException(readCode, kReadMessage, {stream.GetPosition(), stream.GetSize(), record.DataLength, present});
    return record;
}

namespace {

// memcpy is used because a field can start at an address that is not aligned for an int64. Callers
// test the null bit first, since an empty value has no position to read.
int64_t BlobPosition(const uint8_t* recordBuffer, const TVRDFieldDef& def) {
    int64_t position;
    std::memcpy(&position, recordBuffer + def.MemoryOffset, 8);
    return position;
}

// Position and null bit belong together: with the bit left set, the new value would read as empty.
void SetBlobPosition(uint8_t* recordBuffer, const TVRDFieldDef& def, int32_t fieldNo, int64_t position) {
    std::memcpy(recordBuffer + def.MemoryOffset, &position, 8);
    SetFieldNull(recordBuffer, fieldNo, false);
}

}  // namespace

// Takes over an edited stream: its compressed bytes are appended to the table's stream and the
// cursor's current buffer is pointed at them. Only the buffer changes here, not the stored record.
void TVRDTemporaryTableData::UpdateBlob(TVRDCursor* cursor, int32_t fieldNo, TVRDStream* blobStream) {
    TVRDTableLock guard(this);
    if (blobStream_ == nullptr) throw EVRDException(10144, "Nil pointer occured");
    auto* local = dynamic_cast<TVRDLocalBLOBStream*>(blobStream);
    // An unmodified stream, or one of another class, leaves the field as it is, so an unchanged
    // value is not appended a second time.
    if (local == nullptr || !local->Modified) return;
    const TVRDFieldDef& def = RequireBlobField(fieldNo);
    uint8_t* buffer = cursor->CurrentBuffer;
    if (local->GetSize() == 0) {
        SetFieldNull(buffer, fieldNo, true);
        return;
    }
    // The streams OpenBlobStream makes keep their compressed bytes in an
    // engine stream.
    auto* compressedBytes = dynamic_cast<TVRDStream*>(local->GetUnderlyingStream());
    if (compressedBytes == nullptr) throw EVRDException(10144, "Nil pointer occured");
    TVRDCompressedBLOBStream* compressed = local->GetBlobStream();
    TVRDBlobDataRecord record;
    record.BlockCount = static_cast<int32_t>(compressed->Descriptor.BlockCount);
    record.Size = compressed->Descriptor.UncompressedSize;
    // Size counts the plain bytes, DataLength the compressed ones. A value of 10,000 bytes
    // compressed to 3,000 gets Size 10,000 and DataLength 3,000, and takes 3,020 bytes of the
    // table's stream.
    record.DataLength = compressed->GetCompressedSize();
    const int64_t position = AppendBlob(record, nullptr, compressedBytes, 10422, 10145);
    SetBlobPosition(buffer, def, fieldNo, position);
}

// The stream returned works on its own copy of the compressed bytes, so writing to it leaves the
// table's stream alone until UpdateBlob appends the result.
std::unique_ptr<TVRDStream> TVRDTemporaryTableData::OpenBlobStream(TVRDCursor* cursor, bool inserting,
                                                                   uint8_t openMode, int32_t fieldNo) {
    TVRDTableLock guard(this);
    if (blobStream_ == nullptr) throw EVRDException(10140, "Nil pointer occured");
    const TVRDFieldDef& def = RequireBlobField(fieldNo);
    TVRDBlobDescriptor descriptor;
    descriptor.BlockSize = def.BlobBlockSize;
    descriptor.Algorithm = def.BlobCompressionAlgorithm;
    descriptor.Mode = def.BlobCompressionMode;
    auto work = std::make_unique<TVRDTemporaryStream>(InMemory);
    const uint8_t* buffer = cursor != nullptr ? cursor->CurrentBuffer : nullptr;
    // There is nothing to load when inserting, when opening for write (the old value is replaced
    // whole), without a record buffer, or when the field is null.
    const bool newBlob = inserting || openMode == TVRDLocalBLOBStream::kOpenWrite || buffer == nullptr ||
                         IsFieldNull(buffer, fieldNo);
    if (!newBlob) {
        const int64_t position = BlobPosition(buffer, def);
        const TVRDBlobDataRecord record = ReadBlobRecord(position, 10141, 10142);
        // The copy skips the record and takes the data only. Loading leaves the work stream's
        // position unsettled, hence the seek to the start before the compressed stream is built on
        // it.
        work->LoadFromStreamPart(*blobStream_, record.DataLength, position + kBlobRecordSize);
        work->Seek(0, rtl::soFromBeginning);
        descriptor.BlockCount = record.BlockCount;
        descriptor.UncompressedSize = record.Size;
    }
    // The compressed stream gets a plain pointer to the work stream, whose ownership then passes
    // to the returned stream. Moving the unique_ptr does not move the object, so the pointer stays
    // valid.
    auto compressed = std::make_unique<TVRDCompressedBLOBStream>(work.get(), false, newBlob, descriptor);
    return std::make_unique<TVRDLocalBLOBStream>(std::move(compressed), std::move(work), fieldNo, openMode, cursor);
}

// Hands out the value still compressed, in a block from the engine's memory manager that the
// caller gives back through FreeBlobData. A null field or a missing buffer yields nullptr and a
// default record.
void TVRDTemporaryTableData::ReadBlobData(int32_t fieldNo, void*& data, TVRDBlobDataRecord& blobDataRecord,
                                          const uint8_t* recordBuffer) {
    TVRDTableLock guard(this);
    data = nullptr;
    blobDataRecord = TVRDBlobDataRecord{};
    const TVRDFieldDef& def = RequireBlobField(fieldNo);
    if (recordBuffer == nullptr || IsFieldNull(recordBuffer, fieldNo)) return;
    const int64_t position = BlobPosition(recordBuffer, def);
    if (blobStream_ == nullptr) throw EVRDException(10509, kPositionMessage, {position, int64_t{0}, int64_t{0}});
    TVRDStream& stream = *blobStream_;
    // Kept so that a completed read leaves the shared stream's position as it found it.
    const int64_t kept = stream.GetPosition();
    const TVRDBlobDataRecord record = ReadBlobRecord(position, 10509, 10510);
    if (record.DataLength > 0) {
        void* block = MemoryManager().GetMem(record.DataLength);
        // Until the load succeeds the caller has no pointer to the block, so it has to be freed
        // here before the error goes on.
        try {
            LoadDataFromStream(block, record.DataLength, stream, 10510);
        } catch (...) {
            MemoryManager().FreeAndNillMem(block);
            throw;
        }
        data = block;
    }
    blobDataRecord = record;
    stream.Seek(kept, rtl::soFromBeginning);
}

// Stores the bytes exactly as given, so they must already be compressed, in the form ReadBlobData
// hands out.
void TVRDTemporaryTableData::WriteBlobData(int32_t fieldNo, const void* data, const TVRDBlobDataRecord& blobDataRecord,
                                           uint8_t* recordBuffer) {
    TVRDTableLock guard(this);
    if (blobStream_ == nullptr) throw EVRDException(10506, "Nil pointer occured");
    const TVRDFieldDef& def = RequireBlobField(fieldNo);
    if (blobDataRecord.Size == 0) {
        SetFieldNull(recordBuffer, fieldNo, true);
        return;
    }
    // Checked before anything is appended, so a refused value leaves the stream unchanged.
    if (blobDataRecord.DataLength < 0 || (blobDataRecord.DataLength > 0 && data == nullptr))
        throw EVRDException(10508,
                            "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                            {blobStream_->GetPosition(), blobStream_->GetSize(), blobDataRecord.DataLength, int64_t{0}});
    const int64_t position = AppendBlob(blobDataRecord, data, nullptr, 10507, 10508);
    SetBlobPosition(recordBuffer, def, fieldNo, position);
}

void TVRDTemporaryTableData::FreeBlobData(void*& data) {
    if (data != nullptr) MemoryManager().FreeAndNillMem(data);
}

}  // namespace vrd
