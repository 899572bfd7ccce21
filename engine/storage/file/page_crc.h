#pragma once
// The CRC of an enciphered page's plain data area, kept in its header.
//
// A page is written with the CRC-32 of its data area continued over its
// page number (four bytes, little-endian), so that a page whose bytes stand
// at another page's place (a misdirected write, a copy) fails its check
// even though its content is whole. A page written before pages carried
// their number holds the CRC-32 of the data alone (started with 0), which a
// read still takes: such a page is bound to its place from its next write
// on.

#include <cstdint>

#include "engine/core/blob/compression.h"
#include "engine/storage/file/file_format.h"

namespace vrd {

inline uint32_t PlainPageCrc(const uint8_t* data, int32_t dataSize) { return CalculateCRC32(0, data, dataSize); }

inline uint32_t PlacedPageCrc(uint32_t plainCrc, int32_t pageNo) {
    unsigned char number[4];
    db_format::Put<int32_t>(number, 0, pageNo);
    return CalculateCRC32(plainCrc, number, sizeof number);
}

// Whether the stored CRC holds for the data at that page number.
inline bool PageCrcHolds(uint32_t stored, const uint8_t* data, int32_t dataSize, int32_t pageNo) {
    const uint32_t plain = PlainPageCrc(data, dataSize);
    return stored == PlacedPageCrc(plain, pageNo) || stored == plain;
}

}  // namespace vrd
