/*
 * Creates GUIDs, writes them as text and reads them back. Creation and parsing both gather sixteen
 * bytes in the order the text shows them and leave it to FromTextOrder to build the fields. Shifts
 * and printing by value keep the result independent of the machine's byte order.
 */
#include "platform/rtl/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>

#include "platform/rtl/errors.h"
#include "platform/rtl/format.h"

namespace vrd::rtl {
namespace {

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
// continues until the buffer is full. Other errors raise EOSError.
void FillRandom(uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = getrandom(bytes + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EOSError(errno, "Cannot create a GUID: no random source");
        }
        done += static_cast<size_t>(n);
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The GUID whose text form shows these 16 bytes in order.
TGUID FromTextOrder(const uint8_t (&b)[16]) {
    TGUID g;
    // The casts come before the shifts because a uint8_t would otherwise be promoted to a signed
    // int, too small for a top byte of 0x80 or more. Bytes 01 02 03 04 give 0x01020304.
    g.D1 =
        static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
    g.D2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
    g.D3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
    for (int i = 0; i < 8; ++i) g.D4[i] = b[8 + i];
    return g;
}

}  // namespace

TGUID CreateGUID() {
    uint8_t b[16];
    FillRandom(b, sizeof b);
    // Version 4 (random) in the top nibble of D3, variant 10xx in D4[0].
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    // The fourth group of the text therefore begins with 8, 9, A or B.
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    return FromTextOrder(b);
}

std::string GUIDToString(const TGUID& g) {
    // 38 characters and the terminator.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3, g.D4[0],
                  g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
    return text;
}

TGUID StringToGUID(std::string_view text) {
    auto fail = [&] { return EConvertError(Format("'%s' is not a valid GUID value", {text})); };
    // The fixed length also keeps text[pos + 1] below in range.
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') throw fail();
    // The 32 digits, skipping the hyphens at their fixed places.
    uint8_t bytes[16];
    // Starts after the brace. Four bytes of two digits bring pos to 9, the first hyphen; the
    // others are met before bytes 6, 8 and 10.
    size_t pos = 1;
    for (int i = 0; i < 16; ++i) {
        if (pos == 9 || pos == 14 || pos == 19 || pos == 24) {
            if (text[pos] != '-') throw fail();
            ++pos;
        }
        int hi = HexValue(text[pos]), lo = HexValue(text[pos + 1]);
        if (hi < 0 || lo < 0) throw fail();
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
        pos += 2;
    }
    return FromTextOrder(bytes);
}

}  // namespace vrd::rtl
