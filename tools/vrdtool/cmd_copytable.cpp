// vrdtool copytable FILE TABLE NEWNAME [--password TEXT | --password-file F]
//                   [--single-user] [--exclusive]
//                   [--to FILE2 [--to-password TEXT | --to-password-file F]]
//                   [--overwrite] [--ignore-errors] [--no-indexes]
// Opens FILE as the application does (a database component, silent,
// multi-user unless --single-user) and copies TABLE, definitions and
// records, into NEWNAME of FILE2, or of FILE when --to is absent ("MEMORY"
// names the in-memory storage), with progress from 0 to 100. Without
// --to-password the target takes FILE's password.
//
// Output: the copy log as it stands, one log line per output line (a
// carriage return and line feed become one line feed), then "copied" (exit
// 0) when the copy answered True, or "not copied" (exit 1) when it answered
// False. A failure the copy raises prints the engine's whole message to
// standard error (exit 1).

#include <cstdio>
#include <optional>
#include <vector>
#include <string>

#include "engine/storage/cipher/cipher_util.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "platform/rtl/codepage.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/database_args.h"
#include "tools/vrdtool/password_input.h"

namespace vrdtool {

namespace {

constexpr std::string_view kDatabaseName = "VRDTOOL_COPYTABLE";

}  // namespace

int CmdCopyTable(const Args& args) {
    std::vector<std::string> names;
    std::optional<std::string> password, target, targetPassword;
    bool singleUser = false, exclusive = false, overwrite = false, ignoreErrors = false, noIndexes = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (TakePassword(args, i, "--password", password) || TakePassword(args, i, "--to-password", targetPassword))
            continue;
        const std::string& arg = args[i];
        if (arg == "--to") {
            if (target) throw UsageError{"give --to once"};
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            target = args[++i];
        } else if (arg == "--single-user") {
            singleUser = true;
        } else if (arg == "--exclusive") {
            exclusive = true;
        } else if (arg == "--overwrite") {
            overwrite = true;
        } else if (arg == "--ignore-errors") {
            ignoreErrors = true;
        } else if (arg == "--no-indexes") {
            noIndexes = true;
        } else if (!arg.starts_with("--") && names.size() < 3) {
            names.push_back(arg);
        } else {
            throw UsageError{"unexpected argument '" + arg + "'"};
        }
    }
    if (names.size() < 3) throw UsageError{"FILE, TABLE and NEWNAME are required"};
    if (targetPassword && !target) throw UsageError{"--to-password needs --to"};
    if (target && target->empty()) throw UsageError{"--to needs a file name"};
    const std::string& file = names[0];
    const std::string tableName = vrd::rtl::Utf8ToAnsi(names[1]);
    const std::string newName = vrd::rtl::Utf8ToAnsi(names[2]);

    std::string sourceKey = EngineKey(password);
    const WipeOnExit wipeSource{sourceKey};
    std::string targetKey = targetPassword ? EnginePassword(*targetPassword) : sourceKey;
    const WipeOnExit wipeTarget{targetKey};

    vrd::TVRDDatabase database(nullptr);
    const WipeOnExit wipeDatabase{database.Password};
    OpenDatabase(database, kDatabaseName, file, sourceKey, singleUser, exclusive);

    vrd::TVRDTable table(nullptr);
    table.SetDatabaseName(kDatabaseName);
    table.SetTableName(tableName);
    std::string log;
    bool goOn = true;
    const bool copied = table.CopyTable(newName, log, goOn, target ? *target : file, targetKey, ignoreErrors,
                                        overwrite, !noIndexes, 0, 100);
    std::fputs(LogLines(log).c_str(), stdout);
    std::puts(copied ? "copied" : "not copied");
    return copied ? 0 : 1;
}

}  // namespace vrdtool
