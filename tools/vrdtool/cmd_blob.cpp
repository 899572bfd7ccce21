// vrdtool blob: a value through the compressed BLOB stream, bytes in and out.
//
//   blob compress --alg none|zlib|bzip|ppm --mode N [--block-size N]
//       standard input as one new value; standard output receives exactly
//       the block sequence from offset 0 (no descriptor, nothing after the
//       last block); --alg none copies the input. Block size 0 or omitted is
//       the mode's default.
//   blob decompress --alg none|zlib|bzip|ppm
//       walks the block headers of standard input to its end and writes the
//       content; a trailing fragment shorter than a header is an error.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/blob/compressed_blob_stream.h"
#include "engine/core/blob/compression.h"
#include "tools/vrdtool/commands.h"

namespace vrdtool {

namespace {

std::vector<uint8_t> ReadStdin() {
    std::vector<uint8_t> data;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), stdin)) > 0) data.insert(data.end(), buffer, buffer + n);
    return data;
}

void WriteStdout(const void* data, size_t n) {
    if (n > 0 && std::fwrite(data, 1, n, stdout) != n) throw std::runtime_error("cannot write standard output");
}

int ParseNumber(const std::string& option, const std::string& text, int low, int high) {
    size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (...) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value < low || value > high)
        throw UsageError{option + " wants a number from " + std::to_string(low) + " to " + std::to_string(high)};
    return value;
}

struct BlobArgs {
    std::string action;
    int alg = -1;
    int mode = -1;
    int blockSize = 0;
};

BlobArgs Parse(const Args& args) {
    BlobArgs out;
    if (args.empty()) throw UsageError{"compress or decompress?"};
    out.action = args[0];
    if (out.action != "compress" && out.action != "decompress")
        throw UsageError{"unknown action '" + out.action + "'"};
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) throw UsageError{"missing value after " + a};
        const std::string& v = args[++i];
        if (a == "--alg") {
            uint8_t id = vrd::GetCompressionAlgorithmByName(v);
            if (id == 0 && v != "none" && v != "NONE") throw UsageError{"unknown algorithm '" + v + "'"};
            out.alg = id;
        } else if (a == "--mode" && out.action == "compress") {
            out.mode = ParseNumber(a, v, 0, 9);
        } else if (a == "--block-size" && out.action == "compress") {
            out.blockSize = ParseNumber(a, v, 0, 0x7FFFFFFF);
        } else {
            throw UsageError{"unknown option " + a};
        }
    }
    if (out.alg < 0) throw UsageError{"--alg is required"};
    if (out.action == "compress" && out.mode < 0) throw UsageError{"--mode is required"};
    return out;
}

int Compress(const BlobArgs& a, const std::vector<uint8_t>& input) {
    vrd::TVRDMemoryStream under;
    vrd::TVRDBlobDescriptor d;
    d.BlockSize = a.blockSize;
    d.Algorithm = uint8_t(a.alg);
    d.Mode = uint8_t(a.mode);
    vrd::TVRDCompressedBLOBStream blob(&under, false, true, d);
    if (!input.empty()) blob.Write(input.data(), int64_t(input.size()));
    WriteStdout(under.Memory(), size_t(under.GetSize()));
    return 0;
}

int Decompress(const BlobArgs& a, std::vector<uint8_t>& input) {
    if (a.alg == vrd::kCompressionNone) {
        WriteStdout(input.data(), input.size());
        return 0;
    }
    // Count the blocks by walking the headers; the stream checks each one
    // again, and a walk that stops early leaves the rest for it to report.
    vrd::TVRDBlobDescriptor d;
    d.Algorithm = uint8_t(a.alg);
    int64_t size = int64_t(input.size());
    int64_t position = 0;
    while (position < size) {
        ++d.BlockCount;
        if (size - position < vrd::TVRDCompressedStreamBlockHeader::kSize) break;
        auto h = vrd::TVRDCompressedStreamBlockHeader::FromBytes(input.data() + position);
        if (d.BlockCount == 1) d.BlockSize = h.UncompressedSize;
        if (h.StoredSize < 1 || h.Distance != 20 + int64_t(h.StoredSize)) break;
        position += h.Distance;
    }
    d.UncompressedSize = 0;
    vrd::TVRDMemoryStream under;
    if (!input.empty()) under.Write(input.data(), size);
    under.Seek(0, vrd::rtl::soFromBeginning);
    if (d.BlockSize <= 0) d.BlockSize = 1;  // no usable first header: the checks report it
    vrd::TVRDCompressedBLOBStream blob(&under, false, false, d);
    std::vector<uint8_t> chunk(size_t(std::max(blob.BlockSize, 1)));
    while (blob.Position < blob.Size) {
        int64_t n = blob.Read(chunk.data(), int64_t(chunk.size()));
        if (n <= 0) break;
        WriteStdout(chunk.data(), size_t(n));
    }
    return 0;
}

}  // namespace

int CmdBlob(const Args& args) {
    BlobArgs a = Parse(args);
    std::vector<uint8_t> input = ReadStdin();
    int rc = a.action == "compress" ? Compress(a, input) : Decompress(a, input);
    std::fflush(stdout);
    return rc;
}

}  // namespace vrdtool
