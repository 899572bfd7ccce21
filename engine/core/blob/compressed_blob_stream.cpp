/*
 * Presents a run of compressed blocks as one seekable stream of plain bytes, or passes calls on to
 * the underlying stream when the algorithm is 0. The constructor loads and checks the block
 * headers, and Read then finds a block by dividing Position by BlockSize and looks up its place in
 * Headers. Write and SetSize depend on each other: a write past the end grows the value through
 * SetSize, which in turn appends zeros through Write. Both finish with UpdateTotals, which brings
 * Descriptor in line with the new size and block count.
 */
#include "engine/core/blob/compressed_blob_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/core/blob/compression.h"
#include "engine/core/base/exception.h"

namespace vrd {

namespace {

constexpr int64_t kHeaderSize = TVRDCompressedStreamBlockHeader::kSize;

// Block numbers are 64-bit but CurrentBlock is 32-bit. The lower bound also turns the -1 that
// Write computes for a value without blocks into 0.
int32_t ClampBlock(int64_t block) { return int32_t(std::clamp<int64_t>(block, 0, INT32_MAX)); }

}  // namespace

// The stream is used at once, so it must not be null, and it has to outlive this object.
// Descriptor is a copy that later writes keep up to date; the caller's own descriptor does not
// change.
TVRDCompressedBLOBStream::TVRDCompressedBLOBStream(rtl::TStream* stream, bool allowShortStream, bool newBlob,
                                                   const TVRDBlobDescriptor& descriptor)
    : Stream(stream),
      Descriptor(descriptor),
      Algorithm(descriptor.Algorithm),
      Mode(descriptor.Mode),
      StartPosition(descriptor.StartPosition),
      AllowShortStream(allowShortStream) {
    SetStreamPosition(*Stream, 10103, StartPosition);
    BlockSize = Descriptor.BlockSize;
    if (Compressed()) {
        // A block size below 1 cannot place a byte: new values take the
        // mode's default, and so does a damaged descriptor (whose blocks
        // then fail the size checks).
        if (newBlob) Descriptor.BlockCount = 0;
        if (BlockSize <= 0) BlockSize = Descriptor.BlockSize = DefaultBlobBlockSize(Mode);
        // LoadHeaders expects the stream to stand at StartPosition, where the seek above left it,
        // and raises 10080 otherwise. For a new value BlockCount is 0 by now, so no header is
        // read.
        LoadHeaders();
        CurrentBlock = 0;
        Position = 0;
    } else {
        if (newBlob) {
            Size = 0;
        } else {
            Size = Descriptor.UncompressedSize;
            // With a start of 100, a size of 500 and a stream of 550 bytes, only 450 bytes are
            // there, so the error asks for at least 600. With AllowShortStream the descriptor's
            // size is kept, and a read near the end returns just the bytes that exist.
            int64_t streamSize = Stream->GetSize();
            // The start was reached, so it is not negative and the
            // difference below cannot wrap, whatever size the descriptor holds.
            if (Size < 0 || (!AllowShortStream && streamSize - StartPosition < Size))
                throw EVRDException(10081, "Stream size = %d too small. Should be at least = %d",
                                    {streamSize, SaturatedAdd(StartPosition, Size)});
        }
        SetStreamPosition(*Stream, 10079, StartPosition);
        Position = 0;
    }
    UpdateTotals();
}

// Walks from header to header, using each distance to find the next one, without touching the
// stored bytes. A header is appended only after its checks pass, so a short stream that is allowed
// ends with the whole blocks found so far.
void TVRDCompressedBLOBStream::LoadHeaders() {
    Size = 0;
    CompressedSize = 0;
    Headers.SetSize(0);
    if (Stream->GetPosition() != StartPosition)
        throw EVRDException(10080, "Cannot set stream position to %d. Position = %d, Size = %d",
                            {StartPosition, Stream->GetPosition(), Stream->GetSize()});
    // Every value read here may be damaged: the sums below saturate or are
    // checked, so a stored distance or size near the 64-bit limit ends in
    // the engine's error, never in a wrapped position. The start position
    // may lie past the end of the stream (a seek there succeeds).
    int64_t streamSize = Stream->GetSize();
    int64_t position = StartPosition;
    for (int64_t i = 0; i < Descriptor.BlockCount; ++i) {
        // Subtracting avoids an overflowing sum, and a start past the end gives a negative
        // difference that fails here too. If the first block ends at 120 in a stream of 130 bytes,
        // the 10 bytes left cannot hold a 20-byte header.
        if (streamSize - position < kHeaderSize) {
            if (AllowShortStream) break;
            throw EVRDException(10082, "Stream size = %d too small. Should be at least = %d",
                                {streamSize, SaturatedAdd(position, kHeaderSize)});
        }
        unsigned char bytes[kHeaderSize];
        SetStreamPosition(*Stream, 10082, position);
        LoadDataFromStream(bytes, kHeaderSize, *Stream, 10082);
        auto header = TVRDCompressedStreamBlockHeader::FromBytes(bytes);
        int64_t left = streamSize - position - kHeaderSize;
        if (header.StoredSize < 1 || header.StoredSize > left) {
            // A block cut off by the end of the stream is dropped when short streams are allowed.
            // A stored size below 1 is damage in either case and still raises.
            if (AllowShortStream && header.StoredSize > left && header.StoredSize >= 1) break;
            throw EVRDException(10082, "Stream size = %d too small. Should be at least = %d",
                                {streamSize, SaturatedAdd(position + kHeaderSize, std::max<int64_t>(header.StoredSize, 1))});
        }
        // From here the stored size fits the bytes left, so the distance
        // that passes this check keeps the next position inside the stream
        // and CompressedSize below its size.
        if (header.Distance != kHeaderSize + header.StoredSize)
            throw EVRDException(10083, "Cannot set stream position to %d. Position = %d, Size = %d",
                                {SaturatedAdd(position, header.Distance), position, streamSize});
        // The uncompressed sizes are checked only once all are loaded; until
        // then their sum must not wrap.
        if (__builtin_add_overflow(Size, int64_t(header.UncompressedSize), &Size))
            throw EVRDException(10083, "Cannot set stream position to %d. Position = %d, Size = %d",
                                {position + header.Distance, position, streamSize});
        CompressedSize += header.StoredSize;
        Headers.Append(header, position);
        position += header.Distance;
        SetStreamPosition(*Stream, 10083, position);
    }
    // The count falls to what was really loaded when a short stream ended the loop early.
    Descriptor.BlockCount = Headers.Count();
    CheckBlockSizes();
}

// The block arithmetic of Read and Write relies on full blocks: a header
// that breaks it is damage, reported as the block's size mismatch.
void TVRDCompressedBLOBStream::CheckBlockSizes() {
    int64_t count = Headers.Count();
    for (int64_t i = 0; i < count; ++i) {
        int32_t u = Headers.Header(i).UncompressedSize;
        // With a block size of 102400, sizes of 102400, 102400 and 45200 pass, while 102400, 45200
        // and 102400 fail at the second block. Dividing a position by BlockSize would otherwise
        // pick the wrong block.
        bool ok = i + 1 < count ? u == BlockSize : (u >= 1 && u <= BlockSize);
        if (!ok)
            throw EVRDException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                                {i + 1 < count ? BlockSize : std::clamp(u, 1, BlockSize), u});
    }
}

// Reads and unpacks one whole block on every call; nothing is cached, so many small reads within a
// block unpack it again each time. The data is returned only when both its length and its CRC
// match the header, and the CRC is taken over the uncompressed bytes.
std::vector<uint8_t> TVRDCompressedBLOBStream::ReadBlock(int64_t block) {
    const TVRDCompressedStreamBlockHeader header = Headers.Header(block);
    int64_t position = Headers.Position(block);
    std::vector<uint8_t> stored(size_t(header.StoredSize));
    SetStreamPosition(*Stream, 10086, position + kHeaderSize);
    LoadDataFromStream(stored.data(), header.StoredSize, *Stream, 10086);
    std::vector<uint8_t> data;
    // Goes in as the expected size, which caps the output for zlib and bzip, and comes back as the
    // size produced.
    int32_t outSize = header.UncompressedSize;
    if (!DecompressBuffer(Algorithm, stored.data(), header.StoredSize, outSize, data))
        throw EVRDException(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                            {int(Algorithm), header.StoredSize, outSize});
    if (outSize != header.UncompressedSize)
        throw EVRDException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                            {outSize, header.UncompressedSize});
    uint32_t crc = CalculateCRC32(0, data.data(), outSize);
    if (crc != header.Crc32)
        throw EVRDException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d", {crc, header.Crc32});
    return data;
}

// Packs n bytes in memory and builds their header without touching the stream, so SetSize can call
// it before cutting anything off. n must be at least 1, because CompressBuffer refuses empty
// input. A block that does not shrink is still stored in packed form, so StoredSize may exceed n.
TVRDCompressedStreamBlockHeader TVRDCompressedBLOBStream::CompressBlock(const uint8_t* data, int32_t n,
                                                                        std::vector<uint8_t>& stored) {
    TVRDCompressedStreamBlockHeader header;
    header.UncompressedSize = n;
    header.Crc32 = CalculateCRC32(0, data, n);
    int32_t storedSize = 0;
    if (!CompressBuffer(Algorithm, Mode, data, n, stored, storedSize))
        throw EVRDException(10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                            {int(Algorithm), int(Mode), n, storedSize});
    header.StoredSize = storedSize;
    header.Distance = kHeaderSize + storedSize;
    return header;
}

// Compresses before seeking, so a failed compression leaves the stream unchanged. On return the
// stream stands just behind the stored bytes, which is where Write puts the next header.
TVRDCompressedStreamBlockHeader TVRDCompressedBLOBStream::WriteBlock(const uint8_t* data, int32_t n,
                                                                     int64_t headerPosition) {
    std::vector<uint8_t> stored;
    TVRDCompressedStreamBlockHeader header = CompressBlock(data, n, stored);
    SetStreamPosition(*Stream, 10099, headerPosition);
    unsigned char bytes[kHeaderSize];
    header.ToBytes(bytes);
    SaveDataToStream(bytes, kHeaderSize, *Stream, 10100);
    SaveDataToStream(stored.data(), header.StoredSize, *Stream, 10101);
    return header;
}

void TVRDCompressedBLOBStream::UpdateTotals() {
    if (Compressed()) {
        CompressedSize = 0;
        // Counts stored bytes without the 20-byte headers, so the rate below ignores them as well.
        // With 250 stored bytes for a size of 1000 the rate is 75; it turns negative when the
        // blocks take more room than the data.
        for (int64_t i = 0; i < Headers.Count(); ++i) CompressedSize += Headers.Header(i).StoredSize;
        Descriptor.BlockCount = Headers.Count();
    } else {
        CompressedSize = Size;
    }
    Descriptor.UncompressedSize = Size;
    CompressionRate = (Compressed() && Size > 0) ? (1.0 - double(CompressedSize) / double(Size)) * 100.0 : 0.0;
}

// Takes the position from where the underlying stream really ended up, so a short read or write
// moves Position by the bytes actually transferred.
void TVRDCompressedBLOBStream::SyncPlainPosition() { Position = Stream->GetPosition() - StartPosition; }

int64_t TVRDCompressedBLOBStream::Read(void* buffer, int64_t count) {
    if (!Compressed()) {
        // The value ends at Size even when the underlying stream goes on.
        Stream->Seek(StartPosition + Position, rtl::soFromBeginning);
        int64_t n = std::min(count, Size - Position);
        int64_t got = n > 0 ? Stream->Read(buffer, n) : 0;
        SyncPlainPosition();
        return got;
    }
    if (count <= 0 || Position < 0 || Position >= Size) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t delivered = 0;
    // With blocks of 102400, a size of 250000 and a position of 102500, a read of 200000 bytes
    // starts in block 1 at offset 100 and takes 102300 bytes. Block 2 then gives its 45200 bytes,
    // and the call returns 147500.
    int64_t block = Position / BlockSize;
    CurrentBlock = ClampBlock(block);
    while (Position < Size && delivered < count) {
        std::vector<uint8_t> data = ReadBlock(block);
        int64_t offset = Position % BlockSize;
        int64_t n = std::min({int64_t(BlockSize) - offset, count - delivered, Size - Position,
                              int64_t(data.size()) - offset});
        if (n <= 0) throw EVRDException(10090, "Cannot read from stream. ReadSize = %d", {n});
        std::memcpy(out + delivered, data.data() + offset, size_t(n));
        Position += n;
        delivered += n;
        if (delivered < count) CurrentBlock = ClampBlock(++block);
    }
    return delivered;
}

int64_t TVRDCompressedBLOBStream::Write(const void* buffer, int64_t count) {
    if (!Compressed()) {
        Stream->Seek(StartPosition + Position, rtl::soFromBeginning);
        int64_t written = Stream->Write(buffer, count);
        // An uncompressed value is taken to run to the end of the underlying stream, so after a
        // write its size follows from that stream's size.
        Size = Stream->GetSize() - StartPosition;
        SyncPlainPosition();
        UpdateTotals();
        return written;
    }
    // Data already written cannot be overwritten; the caller sees 0 bytes written, not an
    // exception.
    if (count < 1 || Position < Size) return 0;
    if (Position > Size) {
        int64_t target = Position;
        // Fills the gap with zeros and leaves Position at the new end. SetSize calls Write again,
        // but with Position equal to Size, so that inner call does not come back here.
        SetSize(target);
        if (Position != target)
            throw EVRDException(10091, "Cannot set stream position to %d. Position = %d, Size = %d",
                                {target, Position, Size});
        if (Size != target) throw EVRDException(10092, "Invalid stream size = %d. Should be = %d", {Size, target});
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t written = 0;
    int64_t blocks = Headers.Count();
    CurrentBlock = ClampBlock(blocks - 1);
    int64_t offset = Position % BlockSize;
    // Position equals Size here, so a non-zero offset means that the last block is partly filled.
    // With blocks of 102400 and a size of 250000 the offset is 45200: a write of 100000 bytes
    // first adds 57200 to that block and leaves 42800 for a new one.
    if (offset > 0 && blocks > 0) {
        std::vector<uint8_t> data = ReadBlock(blocks - 1);
        // Makes room for a full block; only the first offset + take bytes are compressed.
        data.resize(size_t(BlockSize));
        int64_t take = std::min(count, int64_t(BlockSize) - offset);
        std::memcpy(data.data() + offset, in, size_t(take));
        // The block keeps its header position, but its stored size and distance may change, so its
        // entry in Headers is replaced before the next block's position is worked out from it.
        Headers.Header(blocks - 1) = WriteBlock(data.data(), int32_t(offset + take), Headers.Position(blocks - 1));
        written = take;
    }
    if (written < count) {
        int64_t position = StartPosition;
        if (blocks > 0) position = Headers.Position(blocks - 1) + Headers.Header(blocks - 1).Distance;
        SetStreamPosition(*Stream, 10102, position);
        while (written < count) {
            int32_t n = int32_t(std::min(count - written, int64_t(BlockSize)));
            int64_t headerPosition = Stream->GetPosition();
            Headers.Append(WriteBlock(in + written, n, headerPosition), headerPosition);
            written += n;
        }
        CurrentBlock = ClampBlock(Headers.Count() - 1);
    }
    Size += count;
    Position += count;
    UpdateTotals();
    return count;
}

// Clamps a target below 0 to 0 but allows one past the end, unlike a plain cut at Size. With
// compression, a read there returns 0 bytes and a write first fills the gap. An unknown origin
// leaves the position as it was.
int64_t TVRDCompressedBLOBStream::Seek(int64_t offset, int origin) {
    int64_t target = Position;
    switch (origin) {
        case rtl::soFromBeginning: target = offset; break;
        case rtl::soFromCurrent: target = SaturatedAdd(Position, offset); break;
        case rtl::soFromEnd: target = SaturatedAdd(Size, offset); break;
        default: break;
    }
    if (!Compressed()) {
        Stream->Seek(SaturatedAdd(StartPosition, std::max<int64_t>(target, 0)), rtl::soFromBeginning);
        SyncPlainPosition();
        return Position;
    }
    if (target <= 0) {
        Position = 0;
        CurrentBlock = 0;
    } else {
        Position = target;
        CurrentBlock = Size == 0 ? 0 : ClampBlock(target / BlockSize);
    }
    return Position;
}

void TVRDCompressedBLOBStream::SetSize(int64_t newSize) {
    newSize = std::max<int64_t>(newSize, 0);
    if (!Compressed()) {
        Stream->SetSize(StartPosition + newSize);
        Size = newSize;
    } else if (newSize > Size) {
        // Write accepts data only from the end on, so growing starts there. As a result Position
        // ends at the new size, wherever it stood before.
        Seek(Size, rtl::soFromBeginning);
        int64_t extension = newSize - Size;
        if (extension <= 0)
            throw EVRDException(10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                                {newSize, Size, extension});
        // One buffer of at most a block serves all rounds, which bounds the memory used by a large
        // extension. Growing by 210000 with blocks of 102400 writes 102400, 102400 and 5200 zeros.
        std::vector<uint8_t> zeros(size_t(std::min<int64_t>(BlockSize, extension)), 0);
        while (extension > 0) {
            int64_t chunk = std::min<int64_t>(int64_t(zeros.size()), extension);
            int64_t position = Position;
            int64_t written = Write(zeros.data(), chunk);
            if (written != chunk)
                throw EVRDException(10097, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                                    {position, Size, chunk, written});
            extension -= chunk;
        }
    } else if (newSize < Size) {
        // Shrinking to 150000 with blocks of 102400 gives last 1, rest 47600 and kept 2: block 0
        // stays as it is and block 1 is packed again from its first 47600 bytes.
        int64_t last = newSize / BlockSize;
        int64_t rest = newSize % BlockSize;
        int64_t kept = last + (rest > 0 ? 1 : 0);
        if (rest > 0) {
            std::vector<uint8_t> data = ReadBlock(last);
            int64_t headerPosition = Headers.Position(last);
            std::vector<uint8_t> stored;
            // Has to come before the stream is cut at this block's header, because the block's old
            // bytes are gone after that.
            TVRDCompressedStreamBlockHeader header = CompressBlock(data.data(), int32_t(rest), stored);
            Stream->SetSize(headerPosition);
            if (Stream->GetSize() != headerPosition)
                throw EVRDException(10093, "Invalid stream size = %d. Should be = %d", {Stream->GetSize(), headerPosition});
            SetStreamPosition(*Stream, 10094, headerPosition);
            unsigned char bytes[kHeaderSize];
            header.ToBytes(bytes);
            if (Stream->Write(bytes, kHeaderSize) != kHeaderSize) throw EVRDException(10095, "Error writing to stream");
            if (Stream->Write(stored.data(), header.StoredSize) != header.StoredSize)
                throw EVRDException(10096, "Error writing to stream");
            Headers.Header(last) = header;
        }
        Headers.SetSize(kept);
    }
    Size = newSize;
    if (Position > newSize) Position = newSize;
    // Using Size - 1 keeps a position at the very end inside the last block: at 204800 of 204800
    // bytes with blocks of 102400 the result is 1, not 2.
    if (Compressed()) CurrentBlock = Size == 0 ? 0 : ClampBlock(std::min(Position, Size - 1) / BlockSize);
    UpdateTotals();
}

}  // namespace vrd
