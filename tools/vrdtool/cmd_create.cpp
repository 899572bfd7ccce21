// vrdtool create FILE [--page-size N] [--extent N] [--max-connections N]
//                     [--cipher ID] [--password TEXT | --password-file F] [--replace]
// Creates an empty database through a database component, as the
// application creates one: the file with its system directory, sessions
// file and table list, synced, then its folder synced. Prints nothing.
//
// Defaults: pages of 8,112 bytes (the application's), 8 pages per extent,
// 500 connections. A password encrypts the file with page cipher ID (0 when
// not given); no password, no encryption. An existing FILE is kept unless
// --replace is given; the engine refuses to replace a file another process
// has open.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/storage/cipher/cipher_util.h"
#include "engine/storage/cipher/page_cipher.h"
#include "engine/sql/session/database.h"
#include "platform/files/file.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/database_args.h"
#include "tools/vrdtool/password_input.h"

namespace vrdtool {

int CmdCreate(const Args& args) {
    std::optional<std::string> file, password;
    std::optional<int32_t> cipher;
    int32_t pageSize = kCreatePageSize, extent = kCreateExtent, connections = kCreateConnections;
    bool replace = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        if (arg == "--page-size") {
            pageSize = ParseNumber(arg, value(), 1024, 65535);
        } else if (arg == "--extent") {
            extent = ParseNumber(arg, value(), 1, 1024);
        } else if (arg == "--max-connections") {
            connections = ParseNumber(arg, value(), 1, 65535);
        } else if (arg == "--cipher") {
            cipher = ParseNumber(arg, value(), 0, vrd::kPageCipherCount - 1);
        } else if (arg == "--password" || arg == "--password-file") {
            if (password) throw UsageError{"give one of --password and --password-file"};
            password = arg == "--password" ? value() : PasswordFromFile(value());
        } else if (arg == "--replace") {
            replace = true;
        } else if (!arg.starts_with("--") && !file) {
            file = arg;
        } else {
            throw UsageError{"unexpected argument '" + arg + "'"};
        }
    }
    if (!file) throw UsageError{"FILE is required"};
    if (cipher && !password) throw UsageError{"--cipher needs a password"};
    vrd::files::FileIdentity identity;
    if (!replace && vrd::files::CurrentFileSystem().Identify(*file, &identity, nullptr))
        throw UsageError{"\"" + *file + "\" exists (give --replace to replace it)"};

    vrd::TVRDDatabase database(nullptr);
    database.SilentMode = true;
    database.SetDatabaseName("VRDTOOL_CREATE");
    database.SetDatabaseFileName(*file);
    database.PageSize = pageSize;
    database.PagesPerExtent = extent;
    database.MaxConnections = connections;
    const WipeOnExit wipe{database.Password};
    if (password) {
        database.Password = EnginePassword(*password);
        database.CipherId = uint8_t(cipher.value_or(0));
    }
    database.CreateDatabase();
    return 0;
}

}  // namespace vrdtool
