#pragma once
// Passwords at the tool's edge: read from a file (--password-file, which
// keeps them out of the process list) or taken from an argument, and
// turned into single-byte engine text.

#include <cstddef>
#include <optional>
#include <string>

#include "engine/storage/cipher/page_cipher.h"
#include "tools/vrdtool/commands.h"

namespace vrdtool {

// A password file's content, less one final line break.
std::string PasswordFromFile(const std::string& path);

// The engine text of a UTF-8 password; the UTF-8 text is wiped. A password
// with characters that single-byte engine text cannot hold is a usage
// error.
std::string EnginePassword(std::string& utf8);

// The engine text of an optional password; "" without one.
std::string EngineKey(std::optional<std::string>& utf8);

// The option at args[i] when it is NAME TEXT or NAME-file F (NAME being
// "--password", "--to-password", ...): the password is taken into password
// and i moved to its value, true. A second such option, or one without a
// value, is a usage error; any other argument gives false.
bool TakePassword(const Args& args, size_t& i, const std::string& name, std::optional<std::string>& password);

// FILE and the password options of the subcommands that read a database
// file: FILE [--password TEXT | --password-file F]. The password is wiped
// with the object.
struct FileArgs {
    std::string file;
    vrd::TVRDPassword password;
    FileArgs() = default;
    FileArgs(const FileArgs&) = delete;
    FileArgs& operator=(const FileArgs&) = delete;
    ~FileArgs();
};

void ParseFileArgs(const Args& args, FileArgs& parsed);

// Wipes a text (a password) when the scope ends.
struct WipeOnExit {
    std::string& text;
    ~WipeOnExit();
};

}  // namespace vrdtool
