#pragma once
// BYTES(n) and VARBYTES(n) values as a record keeps them, in n + 1 bytes,
// and as values (TVRDVariant of base type BYTES or VARBYTES: the bytes
// themselves, their count the value's size).
//
//   BYTES(n)     the n bytes, a shorter value padded with zeros, then one
//                spare zero byte. The value read is always n bytes.
//   VARBYTES(n)  a value of up to n - 1 bytes: uint16 length, then the data,
//                then zeros. A value of the full n bytes has no room for its
//                length: its first byte goes where the length's low byte
//                is, 0xFF where its high byte is (no shorter value's length
//                reaches it while n is at most 0xFF00), then the other
//                n - 1 bytes. A VARBYTES wider than 0xFF00 keeps at most
//                n - 1 bytes.
//
// Index keys compare these stored bytes, so the layout must not change.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/base/data_types.h"

namespace vrd {

bool IsStoredBytesType(BaseType type);  // BYTES, VARBYTES

// The longest value a field of the type and declared size keeps.
int32_t MaxStoredBytesLength(BaseType type, int32_t size);

// The value of the n + 1 stored bytes of a field of declared size n.
std::string ReadStoredBytes(BaseType type, const uint8_t* stored, int32_t size);

// The value into the field's n + 1 stored bytes; false, with the stored
// bytes untouched, when it is longer than the field keeps.
bool WriteStoredBytes(BaseType type, std::string_view value, uint8_t* stored, int32_t size);

}  // namespace vrd
