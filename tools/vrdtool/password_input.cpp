#include "tools/vrdtool/password_input.h"

#include "engine/storage/cipher/cipher_util.h"
#include "platform/rtl/codepage.h"
#include "tools/vrdtool/byte_input.h"
#include "tools/vrdtool/commands.h"

namespace vrdtool {
namespace {

// A password is text, not a document.
constexpr size_t kMaxPasswordFile = 1 << 20;

}  // namespace

std::string PasswordFromFile(const std::string& path) {
    std::string text = ReadAllBytes(OpenForReading(path).get(), "\"" + path + "\"", kMaxPasswordFile);
    if (text.ends_with("\r\n"))
        text.resize(text.size() - 2);
    else if (text.ends_with("\n"))
        text.resize(text.size() - 1);
    return text;
}

std::string EnginePassword(std::string& utf8) {
    std::string key = vrd::rtl::Utf8ToAnsi(utf8);
    const bool representable = vrd::rtl::AnsiToUtf8(key) == utf8;
    vrd::SecureZero(utf8.data(), utf8.size());
    if (!representable) {
        vrd::SecureZero(key.data(), key.size());
        throw UsageError{"the password has characters that single-byte engine text cannot hold"};
    }
    return key;
}

}  // namespace vrdtool
