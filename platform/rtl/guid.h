#pragma once
// GUIDs and their text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <cstdint>
#include <string>
#include <string_view>

namespace vrd::rtl {

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    friend bool operator==(const TGUID&, const TGUID&) = default;
};

// A new random GUID (version 4) from the system's random source.
TGUID CreateGUID();

// Upper-case hexadecimal in braces: D1, D2, D3, then D4 as 2 and 6 bytes.
std::string GUIDToString(const TGUID& guid);

// The inverse of GUIDToString; hexadecimal digits of either case. Any other
// text raises EConvertError "'<text>' is not a valid GUID value".
TGUID StringToGUID(std::string_view text);

}  // namespace vrd::rtl
