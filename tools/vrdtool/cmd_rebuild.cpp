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
        if (TakePassword(args, i, "--password", parsed.password)) continue;
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        if (settings && (arg == "--new-password" || arg == "--new-password-file" || arg == "--no-password")) {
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

// The parsed arguments and FILE's component with the password's engine
// key, both wiped at the end.
struct Rebuild {
    RebuildArgs parsed;
    std::string key;
    vrd::TVRDDatabase database{nullptr};
    WipeOnExit wipeKey{key};
    WipeOnExit wipeDatabase{database.Password};

    Rebuild(const Args& args, bool settings) : parsed(Parse(args, settings)), key(EngineKey(parsed.password)) {
        SetUpDatabase(database, kDatabaseName, *parsed.file, key);
    }
};

}  // namespace

int CmdRepair(const Args& args) {
    Rebuild rebuild(args, false);
    // The repair answers with its log alone; the new file in FILE's place
    // is what tells that it replaced it.
    const std::string& file = *rebuild.parsed.file;
    const std::optional<vrd::files::FileIdentity> before = IdentityOf(file);
    std::string log;
    rebuild.database.RepairDatabase(log);
    const std::optional<vrd::files::FileIdentity> after = IdentityOf(file);
    return PrintResult(log, before && after && !(*before == *after));
}

int CmdSettings(const Args& args) {
    Rebuild rebuild(args, true);
    const RebuildArgs& parsed = rebuild.parsed;
    vrd::TVRDDatabase& database = rebuild.database;
    std::string newKey = EngineKey(rebuild.parsed.newPassword);
    const WipeOnExit wipeNewKey{newKey};
    // The file's own settings, for those not given.
    database.Open();
    database.Close();
    if (!parsed.newPassword && !parsed.noPassword) newKey = rebuild.key;
    if (parsed.cipher && newKey.empty()) throw UsageError{"--cipher needs a password"};
    std::string log;
    const bool replaced = database.ChangeDatabaseSettings(
        log, !parsed.strict, newKey, uint8_t(parsed.cipher.value_or(database.CipherId)),
        parsed.pageSize.value_or(database.PageSize), parsed.extent.value_or(database.PagesPerExtent),
        parsed.connections.value_or(database.MaxConnections));
    return PrintResult(log, replaced);
}

}  // namespace vrdtool
