#pragma once
// The reflected CRC-32 (polynomial 0xEDB88320) by carry-less multiplication:
// the bytes are folded 64 at a time into four 128-bit lanes (256 at a time
// into sixteen where the processor multiplies 512 bits at once), the lanes
// into one, and that one reduced to 32 bits (Barrett reduction). Every enciphered
// page is checked with this CRC on each read and write, where the table
// method cost as much as the cipher itself.

#include <cstddef>
#include <cstdint>

namespace vrd {

// Whether this processor multiplies without carries (PCLMULQDQ with SSE4.1).
bool HasCarrylessMultiply();

// The CRC register after the bytes, from crc (no inversions); length is a
// multiple of 16 and at least 64. Only when HasCarrylessMultiply().
uint32_t Crc32Carryless(uint32_t crc, const uint8_t* bytes, size_t length);

}  // namespace vrd
