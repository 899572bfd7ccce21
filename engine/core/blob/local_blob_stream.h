#pragma once
// TVRDLocalBLOBStream: the engine side of one BLOB field stream of a
// cursor's current record, as the table storages hand it to the dataset
// layer (OpenBlobStream). It owns the compressed BLOB stream and the stream
// under it; reads, writes, seeks and size changes go to the compressed
// stream, so the dataset layer always sees the uncompressed value.
//
// Open modes: 0 write from scratch, 1 read only, 2 read and write. A stream
// opened read only refuses Write and SetSize ("Cannot write to read only
// stream", 10116: one code for one text; 10115 is the cursor's refusal of a
// field opened twice for writing).
//
// Modified starts False and is set by every write and size change; a table
// storage's UpdateBlob stores the value only when it is set.

#include <cstdint>
#include <memory>

#include "engine/core/blob/compressed_blob_stream.h"
#include "engine/core/base/streams.h"

namespace vrd {

class TVRDCursor;

class TVRDLocalBLOBStream : public TVRDStream {
public:
    static constexpr uint8_t kOpenWrite = 0;
    static constexpr uint8_t kOpenRead = 1;
    static constexpr uint8_t kOpenReadWrite = 2;

    TVRDLocalBLOBStream(std::unique_ptr<TVRDCompressedBLOBStream> blobStream, std::unique_ptr<rtl::TStream> underlying,
                        int32_t fieldNo, uint8_t openMode, TVRDCursor* cursor);
    ~TVRDLocalBLOBStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    void SetSize(int64_t newSize) override;
    int64_t GetSize() override;

    TVRDCompressedBLOBStream* GetBlobStream() const { return blobStream_.get(); }
    // The stream holding the compressed blocks.
    rtl::TStream* GetUnderlyingStream() const { return underlying_.get(); }
    int32_t GetFieldNo() const { return fieldNo_; }
    uint8_t GetOpenMode() const { return openMode_; }
    TVRDCursor* GetCursor() const { return cursor_; }

    bool Modified = false;

private:
    // Declared first so that it is freed last: the compressed stream reads it.
    std::unique_ptr<rtl::TStream> underlying_;
    std::unique_ptr<TVRDCompressedBLOBStream> blobStream_;
    int32_t fieldNo_;
    uint8_t openMode_;
    TVRDCursor* cursor_;
};

}  // namespace vrd
