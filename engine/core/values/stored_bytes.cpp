/*
 * Packs binary values into a buffer of size + 1 bytes and reads them back. BYTES start at the
 * first byte with zeros behind them; VARBYTES put a two-byte length, low byte first, before the
 * data. That leaves room for size - 1 data bytes, so a full VARBYTES value keeps its first byte
 * and the mark 0xFF in the length field instead.
 */
#include "engine/core/values/stored_bytes.h"

#include <algorithm>
#include <cstring>

namespace vrd {

namespace {

constexpr uint8_t kFullMark = 0xFF;
// The largest VARBYTES size whose shorter lengths stay below the mark.
constexpr int32_t kMaxMarkedSize = 0xFF00;

uint16_t LoadLength(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

bool IsStoredBytesType(BaseType type) {
    return type == BaseType::Bytes || type == BaseType::VarBytes;
}

int32_t MaxStoredBytesLength(BaseType type, int32_t size) {
    if (size < 0) return 0;
    if (type == BaseType::Bytes) return size;
    // Above the limit a high length byte of 0xFF can belong to a real length, so a full value
    // could not be told apart and the maximum drops by one.
    return size <= kMaxMarkedSize ? size : size - 1;
}

std::string ReadStoredBytes(BaseType type, const uint8_t* stored, int32_t size) {
    if (size <= 0) return std::string();
    const auto* bytes = reinterpret_cast<const char*>(stored);
    if (type == BaseType::Bytes) return std::string(bytes, static_cast<size_t>(size));
    const uint16_t prefix = LoadLength(stored);
    if (stored[1] == kFullMark && prefix >= size && size <= kMaxMarkedSize) {
        std::string value(1, bytes[0]);
        value.append(bytes + 2, static_cast<size_t>(size) - 1);
        return value;
    }
    // A length the field cannot hold (a full value written before the mark
    // existed kept only its first n - 1 bytes) reads as what is there.
    const size_t n = std::min(static_cast<size_t>(prefix), static_cast<size_t>(size - 1));
    return std::string(bytes + 2, n);
}

bool WriteStoredBytes(BaseType type, std::string_view value, uint8_t* stored, int32_t size) {
    if (size < 0 || value.size() > static_cast<size_t>(MaxStoredBytesLength(type, size))) return false;
    // Clearing first also stores the empty value, as VARBYTES then hold length 0, and it keeps
    // unused bytes zero.
    std::memset(stored, 0, static_cast<size_t>(size) + 1);
    if (value.empty()) return true;
    if (type == BaseType::Bytes) {
        std::memcpy(stored, value.data(), value.size());
        return true;
    }
    const auto length = static_cast<uint16_t>(value.size());
    if (value.size() < static_cast<size_t>(size)) {
        stored[0] = static_cast<uint8_t>(length & 0xFF);
        stored[1] = static_cast<uint8_t>(length >> 8);
        std::memcpy(stored + 2, value.data(), value.size());
        return true;
    }
    // With size 3, the bytes 41 42 43 become 41 FF 42 43.
    stored[0] = static_cast<uint8_t>(value[0]);
    stored[1] = kFullMark;
    std::memcpy(stored + 2, value.data() + 1, value.size() - 1);
    return true;
}

}  // namespace vrd
