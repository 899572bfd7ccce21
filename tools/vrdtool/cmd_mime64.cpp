// vrdtool mime64 encode|decode
// encode: standard input's bytes as one line of MIME Base 64, without breaks.
// decode: standard input's text to bytes with the engine's lenient decoder
// (characters outside the alphabet are skipped, missing padding supplied).

#include <cstdio>
#include <string>

#include "engine/storage/cipher/cipher_text_formats.h"
#include "tools/vrdtool/byte_input.h"
#include "tools/vrdtool/commands.h"

namespace vrdtool {

int CmdMime64(const Args& args) {
    if (args.size() != 1 || (args[0] != "encode" && args[0] != "decode"))
        throw UsageError{"expected encode or decode"};
    // Encoding makes four characters of three bytes; keep both in memory.
    std::string input = ReadAllBytes(stdin, "standard input", size_t(1) << 30);
    const auto& mime = vrd::TStringFormat_MIME64::Instance();
    if (args[0] == "encode")
        WriteBytes(mime.EncodeText(input) + "\n");
    else
        WriteBytes(mime.DecodeText(input));
    return 0;
}

}  // namespace vrdtool
