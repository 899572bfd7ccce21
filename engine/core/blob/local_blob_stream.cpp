/*
 * Forwards stream calls to the compressed stream and puts a gate in front of the two that change
 * data. Write and SetSize test the open mode first, so a read-only stream throws before the
 * compressed stream is touched. Read, Seek and GetSize pass through in all three modes.
 */
#include "engine/core/blob/local_blob_stream.h"

#include "engine/core/base/exception.h"

namespace vrd {

TVRDLocalBLOBStream::TVRDLocalBLOBStream(std::unique_ptr<TVRDCompressedBLOBStream> blobStream,
                                         std::unique_ptr<rtl::TStream> underlying, int32_t fieldNo, uint8_t openMode,
                                         TVRDCursor* cursor)
    : underlying_(std::move(underlying)),
      blobStream_(std::move(blobStream)),
      fieldNo_(fieldNo),
      openMode_(openMode),
      cursor_(cursor) {}

TVRDLocalBLOBStream::~TVRDLocalBLOBStream() = default;

int64_t TVRDLocalBLOBStream::Read(void* buffer, int64_t count) { return blobStream_->Read(buffer, count); }

int64_t TVRDLocalBLOBStream::Write(const void* buffer, int64_t count) {
    if (openMode_ == kOpenRead) throw EVRDException(10116, "Cannot write to read only stream");
    int64_t written = blobStream_->Write(buffer, count);
    // Set only once the call has returned, so an exception leaves the flag as it was; a write that
    // returns 0 still sets it.
    Modified = true;
    return written;
}

int64_t TVRDLocalBLOBStream::Seek(int64_t offset, int origin) { return blobStream_->Seek(offset, origin); }

void TVRDLocalBLOBStream::SetSize(int64_t newSize) {
    if (openMode_ == kOpenRead) throw EVRDException(10116, "Cannot write to read only stream");
    blobStream_->SetSize(newSize);
    Modified = true;
}

int64_t TVRDLocalBLOBStream::GetSize() { return blobStream_->GetSize(); }

}  // namespace vrd
