// vrdtool repair FILE [--password TEXT | --password-file F]
// vrdtool settings FILE [--password TEXT | --password-file F]
//                       [--new-password TEXT | --new-password-file F | --no-password]
//                       [--cipher ID] [--page-size N] [--extent N]
//                       [--max-connections N] [--strict]
// Rebuilds FILE through a database component (silent, single-user): repair
// with the file's own settings, accepting copy errors (RepairDatabase);
// settings with new ones (ChangeDatabaseSettings). Settings not given keep
// the file's values, the password included; copy errors are accepted unless
// --strict. Ranges are those of "vrdtool create"; a cipher needs a
// password.
//
// Output: the rebuild log, one log line per output line (a carriage return
// and line feed become one line feed), then "replaced" (exit 0) when the
// new file took FILE's place, or "not replaced" (exit 1). A failure the
// rebuild raises prints the engine's whole message to standard error (exit
// 1); usage errors exit 2.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/storage/cipher/page_cipher.h"
#include "engine/sql/session/database.h"
#include "platform/files/file.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/database_args.h"
#include "tools/vrdtool/password_input.h"

namespace vrdtool {

namespace {

constexpr std::string_view kDatabaseName = "VRDTOOL_REBUILD";

int PrintResult(const std::string& log, bool replaced) {
    std::fputs(LogLines(log).c_str(), stdout);
    std::puts(replaced ? "replaced" : "not replaced");
    return replaced ? 0 : 1;
}

struct RebuildArgs {
    std::optional<std::string> file, password, newPassword;
    bool noPassword = false, strict = false;
    std::optional<int32_t> cipher, pageSize, extent, connections;
};

RebuildArgs Parse(const Args& args, bool settings) {
    RebuildArgs parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        if (arg == "--password" || arg == "--password-file") {
            if (parsed.password) throw UsageError{"give one of --password and --password-file"};
            parsed.password = arg == "--password" ? value() : PasswordFromFile(value());
        } else if (settings && (arg == "--new-password" || arg == "--new-password-file" || arg == "--no-password")) {
            if (parsed.newPassword || parsed.noPassword)
                throw UsageError{"give one of --new-password, --new-password-file and --no-password"};
            if (arg == "--no-password")
                parsed.noPassword = true;
            else
                parsed.newPassword = arg == "--new-password" ? value() : PasswordFromFile(value());
        } else if (settings && arg == "--cipher") {
            parsed.cipher = ParseNumber(arg, value(), 0, vrd::kPageCipherCount - 1);
        } else if (settings && arg == "--page-size") {
            parsed.pageSize = ParseNumber(arg, value(), 1024, 65535);
        } else if (settings && arg == "--extent") {
            parsed.extent = ParseNumber(arg, value(), 1, 1024);
        } else if (settings && arg == "--max-connections") {
            parsed.connections = ParseNumber(arg, value(), 1, 65535);
        } else if (settings && arg == "--strict") {
            parsed.strict = true;
        } else if (!arg.starts_with("--") && !parsed.file) {
            parsed.file = arg;
        } else {
            throw UsageError{"unexpected argument '" + arg + "'"};
        }
    }
    if (!parsed.file) throw UsageError{"FILE is required"};
    return parsed;
}

std::optional<vrd::files::FileIdentity> IdentityOf(const std::string& file) {
    vrd::files::FileIdentity identity;
    if (!vrd::files::CurrentFileSystem().Identify(file, &identity, nullptr)) return std::nullopt;
    return identity;
}

}  // namespace

int CmdRepair(const Args& args) {
    RebuildArgs parsed = Parse(args, false);
    std::string key = parsed.password ? EnginePassword(*parsed.password) : std::string();
    const WipeOnExit wipeKey{key};

    vrd::TVRDDatabase database(nullptr);
    const WipeOnExit wipeDatabase{database.Password};
    database.SilentMode = true;
    database.SetDatabaseName(kDatabaseName);
    database.SetDatabaseFileName(*parsed.file);
    database.Password = key;
    // The repair answers with its log alone; the new file in FILE's place
    // is what tells that it replaced it.
    const std::optional<vrd::files::FileIdentity> before = IdentityOf(*parsed.file);
    std::string log;
    database.RepairDatabase(log);
    const std::optional<vrd::files::FileIdentity> after = IdentityOf(*parsed.file);
    return PrintResult(log, before && after && !(*before == *after));
}

int CmdSettings(const Args& args) {
    RebuildArgs parsed = Parse(args, true);
    std::string key = parsed.password ? EnginePassword(*parsed.password) : std::string();
    const WipeOnExit wipeKey{key};
    std::string newKey = parsed.newPassword ? EnginePassword(*parsed.newPassword) : std::string();
    const WipeOnExit wipeNewKey{newKey};

    vrd::TVRDDatabase database(nullptr);
    const WipeOnExit wipeDatabase{database.Password};
    database.SilentMode = true;
    database.SetDatabaseName(kDatabaseName);
    database.SetDatabaseFileName(*parsed.file);
    database.Password = key;
    // The file's own settings, for those not given.
    database.Open();
    database.Close();
    if (!parsed.newPassword && !parsed.noPassword) newKey = key;
    if (parsed.cipher && newKey.empty()) throw UsageError{"--cipher needs a password"};
    std::string log;
    const bool replaced = database.ChangeDatabaseSettings(
        log, !parsed.strict, newKey, uint8_t(parsed.cipher.value_or(database.CipherId)),
        parsed.pageSize.value_or(database.PageSize), parsed.extent.value_or(database.PagesPerExtent),
        parsed.connections.value_or(database.MaxConnections));
    return PrintResult(log, replaced);
}

}  // namespace vrdtool
