// vrdtool cipher encrypt|decrypt --id N (--password TEXT | --password-file FILE)
// Enciphers or deciphers standard input as one page buffer, in place, with
// page cipher id N (0 to 7), and writes the bytes to standard output.
//
// The password (UTF-8) becomes single-byte engine text; a password file's
// content is the password, less one final line break. --password shows the
// password to other users of the machine (process list): prefer the file.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/storage/cipher/cipher_util.h"
#include "engine/storage/cipher/page_cipher.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/errors.h"
#include "tools/vrdtool/byte_input.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/password_input.h"

namespace vrdtool {

namespace {

// The engine takes a buffer size as an int32.
constexpr size_t kMaxBuffer = INT32_MAX;

uint8_t ParseCipherId(const std::string& text) {
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError{"--id takes a page cipher id from 0 to 7"};
    int id = std::stoi(text);
    if (id >= vrd::kPageCipherCount) throw UsageError{"--id takes a page cipher id from 0 to 7"};
    return uint8_t(id);
}

}  // namespace

int CmdCipher(const Args& args) {
    std::optional<bool> encrypt;
    std::optional<uint8_t> id;
    std::optional<std::string> password;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        if (arg == "--id") {
            id = ParseCipherId(value());
        } else if (arg == "--password" || arg == "--password-file") {
            if (password) throw UsageError{"give one of --password and --password-file"};
            password = arg == "--password" ? value() : PasswordFromFile(value());
        } else if ((arg == "encrypt" || arg == "decrypt") && !encrypt) {
            encrypt = arg == "encrypt";
        } else {
            throw UsageError{"unexpected argument '" + arg + "'"};
        }
    }
    if (!encrypt) throw UsageError{"expected encrypt or decrypt"};
    if (!id) throw UsageError{"--id is required"};
    if (!password) throw UsageError{"--password or --password-file is required"};

    std::string key = EnginePassword(*password);

    std::string buffer = ReadAllBytes(stdin, "standard input", kMaxBuffer);
    bool ok = *encrypt ? vrd::EncryptPageData(*id, buffer.data(), int32_t(buffer.size()), key)
                       : vrd::DecryptPageData(*id, buffer.data(), int32_t(buffer.size()), key);
    vrd::SecureZero(key.data(), key.size());
    if (!ok) throw vrd::rtl::Exception("the page cipher failed");
    WriteBytes(buffer);
    return 0;
}

}  // namespace vrdtool
