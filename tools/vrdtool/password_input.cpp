/*
 * Turns a password option into single-byte engine text. The text of an argument, or a file's
 * content less its line break, waits as UTF-8 in an optional until EnginePassword converts it and
 * wipes that string. ParseFileArgs does the whole job for FILE commands; TakePassword and
 * EngineKey offer the same two steps to callers with an argument loop of their own.
 */
#include "tools/vrdtool/password_input.h"

#include <optional>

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
    // One break goes at most: "abc\n\n" gives "abc\n". "\r\n" is tested first because the "\n"
    // branch alone would leave the '\r' in the password.
    if (text.ends_with("\r\n"))
        text.resize(text.size() - 2);
    else if (text.ends_with("\n"))
        text.resize(text.size() - 1);
    return text;
}

std::string EnginePassword(std::string& utf8) {
    std::string key = vrd::rtl::Utf8ToAnsi(utf8);
    // A character that the conversion lost does not come back in the round trip. The comparison
    // needs utf8 intact, so it precedes the wipe.
    const bool representable = vrd::rtl::AnsiToUtf8(key) == utf8;
    vrd::SecureZero(utf8.data(), utf8.size());
    if (!representable) {
        vrd::SecureZero(key.data(), key.size());
        throw UsageError{"the password has characters that single-byte engine text cannot hold"};
    }
    return key;
}

std::string EngineKey(std::optional<std::string>& utf8) { return utf8 ? EnginePassword(*utf8) : std::string(); }

bool TakePassword(const Args& args, size_t& i, const std::string& name, std::optional<std::string>& password) {
    const std::string& arg = args[i];
    if (arg != name && arg != name + "-file") return false;
    if (password) throw UsageError{"give one of " + name + " and " + name + "-file"};
    if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
    ++i;
    // arg was bound before ++i, so it still refers to the option while args[i] is now its value.
    password = arg == name ? args[i] : PasswordFromFile(args[i]);
    return true;
}

FileArgs::~FileArgs() { vrd::SecureZero(password.Password.data(), password.Password.size()); }

void ParseFileArgs(const Args& args, FileArgs& parsed) {
    std::optional<std::string> file, password;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--password" || arg == "--password-file") {
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            if (password) throw UsageError{"give one of --password and --password-file"};
            password = arg == "--password" ? args[++i] : PasswordFromFile(args[++i]);
        } else if (!arg.starts_with("--") && !file) {
            file = arg;
        } else {
            throw UsageError{"unexpected argument '" + arg + "'"};
        }
    }
    if (!file) throw UsageError{"FILE is required"};
    parsed.file = *file;
    if (password) parsed.password.Password = EnginePassword(*password);
}

WipeOnExit::~WipeOnExit() { vrd::SecureZero(text.data(), text.size()); }

}  // namespace vrdtool
