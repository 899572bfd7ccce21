/*
 * Packs and unpacks buffers with zlib, bzip2 or PPM, chosen by an algorithm id, and computes the
 * CRC that the BLOB blocks carry. CompressBuffer and DecompressBuffer check their arguments, call
 * the chosen routine inside a try block and pass the outcome through Settle, so a failure comes
 * back as false with an empty output. The zlib routines also leave an error text for the calling
 * thread, which GetLastCompressionError returns. CalculateCRC32 chooses between carry-less
 * multiplication, lookup tables and zlib by length and processor support.
 */
#include "engine/core/blob/compression.h"
#include "engine/core/blob/crc32_clmul.h"

#include <bzlib.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/blob/ppm_compressor.h"
#include "platform/rtl/errors.h"

namespace vrd {

namespace {

// Kept per thread: compressions run on several threads at once and each
// reports its own failure.
thread_local std::string lastCompressionError;

// Sizes are reported as int32_t, so a buffer must not grow past that type's maximum.
constexpr int64_t kMaxBuffer = std::numeric_limits<int32_t>::max();

// For n of 0 or more: 1112 in steps of 256 gives 1280, and an exact multiple stays unchanged.
int64_t RoundUp(int64_t n, int64_t step) { return (n + step - 1) / step * step; }

void SetZlibError(const z_stream& z, int code) {
    // zlib does not set msg for every error, so the general text for the code stands in.
    lastCompressionError = z.msg != nullptr ? z.msg : zError(code);
}

bool ZlibCompress(int level, const uint8_t* in, int32_t n, std::vector<uint8_t>& out, int32_t& outSize) {
    z_stream z{};
    int rc = deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        SetZlibError(z, rc);
        return false;
    }
    // Starts with about a tenth more than the input, since data that does not compress grows
    // slightly: 1000 bytes give 1112, rounded up to 1280.
    out.resize(size_t(RoundUp(int64_t(n) + n / 10 + 12, 256)));
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(n);
    for (;;) {
        // Resizing may move the vector's memory, so the output pointer is worked out again each
        // round from the bytes produced so far.
        z.next_out = out.data() + z.total_out;
        z.avail_out = uInt(out.size() - z.total_out);
        rc = deflate(&z, Z_FINISH);
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            SetZlibError(z, rc);
            deflateEnd(&z);
            return false;
        }
        if (int64_t(out.size()) + 256 > kMaxBuffer) {
            deflateEnd(&z);
            return false;
        }
        out.resize(out.size() + 256);
    }
    outSize = int32_t(z.total_out);
    deflateEnd(&z);
    out.resize(size_t(outSize));
    return true;
}

bool ZlibDecompress(const uint8_t* in, int32_t n, int32_t expected, std::vector<uint8_t>& out, int32_t& outSize) {
    z_stream z{};
    int rc = inflateInit(&z);
    if (rc != Z_OK) {
        lastCompressionError = "InflateInit_ error: " + std::to_string(rc);
        return false;
    }
    // A known size gives a buffer of exactly that length and no growth. Otherwise the buffer
    // starts at the input size rounded up to 256 and grows by the same step.
    int64_t step = expected > 0 ? expected : RoundUp(n, 256);
    out.resize(size_t(step));
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(n);
    for (;;) {
        z.next_out = out.data() + z.total_out;
        z.avail_out = uInt(out.size() - z.total_out);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        // A full output buffer means more data is waiting; room left over without the end marker
        // means the input stopped early. With 100 bytes expected, data that unpacks to 120 fills
        // the buffer and is refused.
        bool wantsRoom = (rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_out == 0;
        // More output than the caller expects is damage, not a reason to
        // grow: a block must never decode to an unbounded size.
        if (!wantsRoom || expected > 0 || int64_t(out.size()) + step > kMaxBuffer) {
            if (rc == Z_OK || rc == Z_BUF_ERROR)
                lastCompressionError = wantsRoom ? "output larger than expected" : "unexpected end of data";
            else
                SetZlibError(z, rc);
            inflateEnd(&z);
            return false;
        }
        out.resize(out.size() + size_t(step));
    }
    outSize = int32_t(z.total_out);
    inflateEnd(&z);
    out.resize(size_t(outSize));
    return true;
}

bool BzipCompress(int blockSize, const uint8_t* in, int32_t n, std::vector<uint8_t>& out, int32_t& outSize) {
    // bzip2 asks for 1 percent plus 600 bytes of room to be sure that the result fits: 100000
    // bytes of input get 101600.
    int64_t capacity = std::llround(double(n) * 1.01) + 600;
    if (capacity > kMaxBuffer) return false;
    out.resize(size_t(capacity));
    unsigned int destLen = unsigned(capacity);
    int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &destLen,
                                      const_cast<char*>(reinterpret_cast<const char*>(in)), unsigned(n), blockSize, 0, 0);
    if (rc != BZ_OK) return false;
    outSize = int32_t(destLen);
    out.resize(destLen);
    return true;
}

bool BzipDecompress(const uint8_t* in, int32_t n, int32_t expected, std::vector<uint8_t>& out, int32_t& outSize) {
    int64_t step = expected > 0 ? expected : RoundUp(int64_t(n) * 10, 65536);
    int64_t capacity = step;
    // The one-call bzip2 function cannot resume, so each round unpacks from the start into a
    // larger buffer. With a known size there is one attempt, and a full buffer counts as failure.
    for (;;) {
        if (capacity > kMaxBuffer) return false;
        out.resize(size_t(capacity));
        unsigned int destLen = unsigned(capacity);
        int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &destLen,
                                            const_cast<char*>(reinterpret_cast<const char*>(in)), unsigned(n), 0, 0);
        if (rc == BZ_OK) {
            outSize = int32_t(destLen);
            out.resize(destLen);
            return true;
        }
        if (rc != BZ_OUTBUFF_FULL || expected > 0) return false;
        capacity += step;
    }
}

// A call that failed or produced nothing leaves no output behind.
bool Settle(bool ok, int32_t& outputSize, std::vector<uint8_t>& output) {
    if (ok && outputSize > 0) return true;
    outputSize = 0;
    output.clear();
    return false;
}

}  // namespace

// The meaning of mode depends on the algorithm: it is the level for zlib, the block size for bzip2
// and is handed on to the PPM routine. Empty input returns false, so callers must not treat zero
// bytes as a value to compress.
bool CompressBuffer(uint8_t algorithm, int mode, const void* input, int32_t inputSize, std::vector<uint8_t>& output,
                    int32_t& outputSize) {
    outputSize = 0;
    output.clear();
    if (algorithm == kCompressionNone || algorithm > kCompressionPPM || inputSize <= 0 || input == nullptr)
        return false;
    const auto* in = static_cast<const uint8_t*>(input);
    bool ok = false;
    try {
        switch (algorithm) {
            case kCompressionZlib: ok = ZlibCompress(mode, in, inputSize, output, outputSize); break;
            case kCompressionBzip: ok = BzipCompress(mode, in, inputSize, output, outputSize); break;
            case kCompressionPPM:
                PPMCompressBuffer(in, inputSize, output, mode, outputSize);
                ok = true;
                break;
        }
    } catch (const std::exception&) {
        // An exception such as std::bad_alloc from a growing vector becomes an ordinary false, and
        // Settle then clears any partial output.
        ok = false;
    }
    return Settle(ok, outputSize, output);
}

bool DecompressBuffer(uint8_t algorithm, const void* input, int32_t inputSize, int32_t& outputSize,
                      std::vector<uint8_t>& output) {
    output.clear();
    // outputSize carries the expected size in and the real size out, so it is saved before being
    // reset. For zlib and bzip2, 0 or less means that the size is unknown.
    int32_t expected = outputSize;
    outputSize = 0;
    if (algorithm == kCompressionNone || algorithm > kCompressionPPM || inputSize <= 0 || input == nullptr)
        return false;
    const auto* in = static_cast<const uint8_t*>(input);
    bool ok = false;
    try {
        switch (algorithm) {
            case kCompressionZlib: ok = ZlibDecompress(in, inputSize, expected, output, outputSize); break;
            case kCompressionBzip: ok = BzipDecompress(in, inputSize, expected, output, outputSize); break;
            case kCompressionPPM:
                outputSize = expected;
                PPMDecompressBuffer(in, inputSize, output, outputSize);
                ok = true;
                break;
        }
    } catch (const std::exception&) {
        ok = false;
    }
    return Settle(ok, outputSize, output);
}

namespace {

// The CRC register after a few bytes (a fold's last ones, a journal entry's
// head), by tables eight bytes a step: for a dozen bytes the call into zlib
// and its set-up cost more than the bytes themselves.
struct TShortCrcTables {
    // Table[k][b] is the register after byte b followed by k zero bytes, which lets eight bytes be
    // looked up separately and combined with XOR.
    uint32_t Table[8][256];
};

constexpr TShortCrcTables MakeShortCrcTables() {
    TShortCrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t crc = n;
        // Shifts one bit at a time through the reflected CRC-32 polynomial. For n = 128, seven
        // shifts leave 1 and the eighth gives 0xEDB88320.
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        t.Table[0][n] = crc;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < 8; ++k) t.Table[k][n] = (t.Table[k - 1][n] >> 8) ^ t.Table[0][t.Table[k - 1][n] & 0xFF];
    return t;
}

constexpr TShortCrcTables kShortCrc = MakeShortCrcTables();

uint32_t ShortCrc32(uint32_t crc, const uint8_t* bytes, size_t length) {
    const auto& t = kShortCrc.Table;
    // The loop needs the first byte in the low bits of each word. On a big-endian machine the byte
    // loop below does all the work.
    if constexpr (std::endian::native == std::endian::little) {
        for (; length >= 8; length -= 8, bytes += 8) {
            uint32_t low, high;
            std::memcpy(&low, bytes, 4);
            std::memcpy(&high, bytes + 4, 4);
            low ^= crc;
            // The first byte has seven more behind it and uses table 7; the last has none and uses
            // table 0.
            crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
                  t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
        }
    }
    for (; length > 0; --length, ++bytes) crc = (crc >> 8) ^ t[0][(crc ^ *bytes) & 0xFF];
    return crc;
}

}  // namespace

// Works on the bare register without the usual inversions, so a result can be passed as start to
// continue over the next piece of data. A length of 0 or less returns start unchanged.
uint32_t CalculateCRC32(uint32_t start, const void* buffer, int64_t length) {
    if (length <= 0) return start;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (length >= 64 && HasCarrylessMultiply()) {
        // Folding takes whole groups of 16 bytes: of 100 bytes, 96 are folded and the other 4 go
        // to ShortCrc32.
        const auto folded = static_cast<size_t>(length) & ~size_t{15};
        start = Crc32Carryless(start, bytes, folded);
        bytes += folded;
        length -= static_cast<int64_t>(folded);
        if (length == 0) return start;
    }
    if (length < 64) return ShortCrc32(start, bytes, static_cast<size_t>(length));
    // zlib's crc32 is the same polynomial with the register inverted on the
    // way in and out; undoing both gives this CRC, several bytes a step.
    return ~static_cast<uint32_t>(crc32_z(~start, bytes, static_cast<z_size_t>(length)));
}

uint8_t GetCompressionAlgorithmByName(std::string_view name) {
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // The index in this list is the id returned, so the order matters. An unknown name gives 0,
    // the same as NONE.
    static constexpr std::string_view kNames[] = {"NONE", "ZLIB", "BZIP", "PPM"};
    for (uint8_t i = 0; i < 4; ++i)
        if (upper == kNames[i]) return i;
    return 0;
}

// A later success does not clear the text, so it should be read right after a zlib failure and on
// the same thread.
std::string GetLastCompressionError() { return lastCompressionError; }

// Modes 1 to 3, 4 to 6 and 7 upwards get larger blocks step by step. A larger block also makes
// small reads dearer, since TVRDCompressedBLOBStream unpacks a whole block for each.
int32_t DefaultBlobBlockSize(int mode) {
    if (mode <= 0) return 102400;
    if (mode <= 3) return 524288;
    if (mode <= 6) return 1048576;
    return 1572864;
}

}  // namespace vrd
