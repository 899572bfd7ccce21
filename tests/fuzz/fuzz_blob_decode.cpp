// A compressed BLOB value read from arbitrary bytes: every damaged header or
// block must give the engine's error, never a crash, a hang or a large
// allocation.
//
// Input: byte 0: algorithm 1 + (b % 3), bit 7 allows a short stream;
// bytes 1-2: block size 1 + the little-endian value; byte 3: block count;
// the rest is the underlying stream.

#include <cstdint>
#include <vector>

#include "engine/core/blob/compressed_blob_stream.h"
#include "engine/core/base/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    vrd::TVRDBlobDescriptor d;
    d.Algorithm = uint8_t(1 + (data[0] & 0x7F) % 3);
    d.Mode = 1;
    d.BlockSize = 1 + int32_t(data[1] | (data[2] << 8));
    d.BlockCount = data[3];
    vrd::TVRDMemoryStream under;
    if (size > 4) under.Write(data + 4, int64_t(size - 4));
    under.Seek(0, vrd::rtl::soFromBeginning);
    try {
        vrd::TVRDCompressedBLOBStream blob(&under, (data[0] & 0x80) != 0, false, d);
        std::vector<uint8_t> chunk(size_t(blob.BlockSize));
        while (blob.Position < blob.Size) {
            if (blob.Read(chunk.data(), int64_t(chunk.size())) <= 0) break;
        }
        // Appending to what was read must work or fail cleanly too.
        blob.Seek(0, vrd::rtl::soFromEnd);
        blob.Write("tail", 4);
    } catch (const vrd::EVRDException&) {
    }
    return 0;
}
