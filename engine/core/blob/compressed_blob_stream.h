#pragma once
// TVRDCompressedBLOBStream: a BLOB value stored as independently compressed
// blocks in an underlying engine stream, presented as a plain stream of the
// uncompressed bytes.
//
// From the descriptor's StartPosition the underlying stream holds, without
// gaps, BlockCount blocks, each a 20-byte header (layout beside
// TVRDCompressedStreamBlockHeader in arrays.h) and its stored bytes. Every
// block but the last holds exactly BlockSize uncompressed bytes, the last 1
// to BlockSize. Without compression (algorithm 0) the value is simply its
// bytes from StartPosition on.
//
// Invariants (with compression):
//  1. Headers holds one entry per block, positions ascending; Size is the
//     sum of their uncompressed sizes, CompressedSize of their stored sizes.
//  2. Writes only append: a write before the end writes nothing; a write
//     past the end first fills the gap with zeros; only the partial last
//     block is ever recompressed.
//  3. Headers read from the underlying stream are checked before use: a
//     stored size lies in 1..the bytes left, the distance is 20 + stored
//     size, an uncompressed size is BlockSize (the last one 1..BlockSize).
//
// Nothing here locks: a stream is used by one thread at a time.

#include <cstdint>
#include <vector>

#include "engine/core/base/arrays.h"
#include "engine/core/base/streams.h"

namespace vrd {

// How the storage engine describes a BLOB value to the stream (by value).
struct TVRDBlobDescriptor {
    int32_t BlockSize = 0;         // uncompressed bytes per block
    int64_t BlockCount = 0;
    int64_t UncompressedSize = 0;  // bytes of the value
    int64_t StartPosition = 0;     // where the value begins in the underlying stream
    uint8_t Algorithm = 0;         // compression id (compression.h)
    uint8_t Mode = 0;
};

class TVRDCompressedBLOBStream : public TVRDStream {
public:
    // stream is not owned. A new value (newBlob) with block size 0 gets the
    // mode's default block size.
    TVRDCompressedBLOBStream(rtl::TStream* stream, bool allowShortStream, bool newBlob,
                             const TVRDBlobDescriptor& descriptor);
    ~TVRDCompressedBLOBStream() override = default;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    void SetSize(int64_t newSize) override;
    int64_t GetSize() override { return Size; }

    // The size of the underlying stream.
    int64_t GetCompressedSize() { return Stream->GetSize(); }

    rtl::TStream* Stream;
    TVRDBlobDescriptor Descriptor;
    uint8_t Algorithm;
    uint8_t Mode;
    int64_t StartPosition;
    bool AllowShortStream;
    TVRDCompressedStreamBlockHeadersArray Headers;
    int64_t Size = 0;
    int64_t CompressedSize = 0;
    double CompressionRate = 0;
    int64_t Position = 0;
    int32_t CurrentBlock = 0;

private:
    bool Compressed() const { return Algorithm != 0; }
    void LoadHeaders();
    void CheckBlockSizes();
    std::vector<uint8_t> ReadBlock(int64_t block);
    TVRDCompressedStreamBlockHeader CompressBlock(const uint8_t* data, int32_t n, std::vector<uint8_t>& stored);
    TVRDCompressedStreamBlockHeader WriteBlock(const uint8_t* data, int32_t n, int64_t headerPosition);
    void UpdateTotals();
    void SyncPlainPosition();
};

}  // namespace vrd
