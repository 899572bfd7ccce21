/*
 * Turns integers, booleans and names into the little-endian bytes of the metadata form and back.
 * Integer traffic goes through one template pair, and the string routines build on the byte and
 * integer helpers. The raw transfers end in SaveDataToStream and LoadDataFromStream, which receive
 * the caller's code, so a failure can be tied to the item being handled. Nothing is kept between
 * calls: the stream position is the only shared state, so items must be read in the order they
 * were written.
 */
#include "engine/core/meta/meta_stream.h"

#include <algorithm>

#include "engine/core/base/exception.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/base/streams.h"
#include "platform/rtl/stream.h"

namespace vrd::meta {

int64_t Remaining(rtl::TStream& stream) {
    // A position beyond the end would give a negative difference; it counts as zero bytes left.
    return std::max<int64_t>(0, stream.GetSize() - stream.GetPosition());
}

void RaiseImpossible(rtl::TStream& stream, int32_t code, int64_t needed) {
    // The same message a short read gives: the item could not be read whole.
    throw EVRDException(code,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {stream.GetPosition(), stream.GetSize(), needed, Remaining(stream)});
}

void WriteBytes(rtl::TStream& stream, const void* data, int32_t count, int32_t code) {
    SaveDataToStream(data, count, stream, code);
}

void ReadBytes(rtl::TStream& stream, void* data, int32_t count, int32_t code) {
    LoadDataFromStream(data, count, stream, code);
}

namespace {

template <typename T>
void WriteLE(rtl::TStream& stream, T value, int32_t code) {
    uint8_t bytes[sizeof(T)];
    auto u = static_cast<std::make_unsigned_t<T>>(value);
    // Shifting the unsigned value gives the same order on every host: int32 258 becomes 02 01 00
    // 00.
    for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(u >> (8 * i));
    SaveDataToStream(bytes, sizeof(T), stream, code);
}

template <typename T>
T ReadLE(rtl::TStream& stream, int32_t code) {
    uint8_t bytes[sizeof(T)];
    LoadDataFromStream(bytes, sizeof(T), stream, code);
    std::make_unsigned_t<T> u = 0;
    // Each byte is widened before the shift; as a plain int it could not be shifted by the 32 to
    // 56 bits an int64 needs.
    for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
    return static_cast<T>(u);
}

}  // namespace

void WriteU8(rtl::TStream& stream, uint8_t value, int32_t code) { WriteLE<uint8_t>(stream, value, code); }
void WriteBool(rtl::TStream& stream, bool value, int32_t code) { WriteU8(stream, value ? 255 : 0, code); }
void WriteI32(rtl::TStream& stream, int32_t value, int32_t code) { WriteLE<int32_t>(stream, value, code); }
void WriteI64(rtl::TStream& stream, int64_t value, int32_t code) { WriteLE<int64_t>(stream, value, code); }
uint8_t ReadU8(rtl::TStream& stream, int32_t code) { return ReadLE<uint8_t>(stream, code); }
bool ReadBool(rtl::TStream& stream, int32_t code) { return ReadU8(stream, code) != 0; }
int32_t ReadI32(rtl::TStream& stream, int32_t code) { return ReadLE<int32_t>(stream, code); }
int64_t ReadI64(rtl::TStream& stream, int32_t code) { return ReadLE<int64_t>(stream, code); }

void WriteShortString(rtl::TStream& stream, const std::string& text, int32_t lengthCode, int32_t textCode) {
    // Every holder of a short name cuts it on assignment; this is the last guard.
    const size_t n = std::min<size_t>(text.size(), kMaxShortNameLength);
    WriteU8(stream, static_cast<uint8_t>(n), lengthCode);
    WriteBytes(stream, text.data(), static_cast<int32_t>(n), textCode);
}

std::string ReadShortString(rtl::TStream& stream, int32_t lengthCode, int32_t textCode) {
    const uint8_t n = ReadU8(stream, lengthCode);
    // The length comes from one byte, so a damaged stream can make this allocate 255 characters at
    // most.
    std::string text(n, '\0');
    ReadBytes(stream, text.data(), n, textCode);
    return text;
}

void WriteCountedString(rtl::TStream& stream, const std::string& text, bool wideCount, int32_t countCode,
                        int32_t textCode) {
    const size_t n = std::min<size_t>(text.size(), kMaxShortNameLength);
    // The count includes the length byte: "ID" has n = 2 and k = 3, stored narrow as 03 02 'I' 'D'
    // and wide as 03 00 00 00 02 'I' 'D'. An empty name still has k = 1.
    const int32_t k = static_cast<int32_t>(n) + 1;
    if (wideCount) {
        WriteI32(stream, k, countCode);
    } else {
        // A one-byte count holds names of at most 254 characters; the
        // constraints that use it refuse longer names when they are given them.
        if (k > 255)
            throw EVRDException(kErrConstraintNameTooLong, {text, 254});
        // The limit is tested before this write, so a refused name leaves no partial item in the
        // stream.
        WriteU8(stream, static_cast<uint8_t>(k), countCode);
    }
    std::string bytes;
    bytes.reserve(static_cast<size_t>(k));
    bytes += static_cast<char>(n);
    bytes.append(text, 0, n);
    WriteBytes(stream, bytes.data(), k, textCode);
}

std::string ReadCountedString(rtl::TStream& stream, bool wideCount, int32_t countCode, int32_t textCode) {
    const int32_t k = wideCount ? ReadI32(stream, countCode) : ReadU8(stream, countCode);
    // k covers the length byte and the characters of a name of 0..255.
    if (k < 1 || k > kMaxShortNameLength + 1) RaiseImpossible(stream, countCode, k);
    // The buffer holds the largest k accepted above; that range check is what keeps the read
    // inside it.
    uint8_t bytes[kMaxShortNameLength + 1];
    ReadBytes(stream, bytes, k, textCode);
    const uint8_t length = bytes[0];
    // A smaller length is accepted: with k = 6 and length 3, three characters are returned and the
    // other two are dropped, though the stream has moved past all six bytes. With k = 3, length 5
    // is refused.
    if (length > k - 1) {
        // The length byte claims characters the count did not cover.
        throw EVRDException(textCode,
                            "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                            {stream.GetPosition(), stream.GetSize(), length + 1, k});
    }
    return std::string(reinterpret_cast<const char*>(bytes + 1), length);
}

}  // namespace vrd::meta
