// The lenient MIME64 decoder reads text from SQL (MIMETOBIN): any input must
// decode without fault, never yield more than 3 bytes per 4 table
// characters, and encoded bytes must decode to themselves.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/storage/cipher/cipher_text_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto& mime = vrd::TStringFormat_MIME64::Instance();
    std::string decoded = mime.DecodeText(input);
    size_t tableChars = 0;
    for (char c : input)
        if (c != '\0' && std::string_view(vrd::TStringFormat_MIME64::kCharTable).find(c) != std::string_view::npos)
            ++tableChars;
    if (decoded.size() > (tableChars + 3) / 4 * 3) std::abort();
    if (mime.DecodeText(mime.EncodeText(input)) != input) std::abort();
    return 0;
}
