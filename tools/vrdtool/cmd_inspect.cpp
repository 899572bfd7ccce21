// vrdtool tables FILE [--password TEXT | --password-file F]
//   One line per table, in table-list order:
//   OBJECTID METAPAGE MOSTUPDATEDPAGE LOCKSPAGE NAME (the name is the rest
//   of the line).
// vrdtool check FILE [--password TEXT | --password-file F]
//   Reads the whole file read-only and prints one tab-separated line per
//   problem (database_check.h lists them), then "leaked N" when pages are
//   marked used that nothing reaches, and finally "ok" (exit 0) or
//   "damaged N" (exit 3).

#include <cstdio>
#include <optional>
#include <string>

#include "engine/storage/cipher/cipher_util.h"
#include "engine/storage/disk/database_check.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/password_input.h"

namespace vrdtool {

namespace {

// FILE and the password options, shared by both subcommands.
struct FileArgs {
    std::string file;
    vrd::TVRDPassword password;
    ~FileArgs() { vrd::SecureZero(password.Password.data(), password.Password.size()); }
};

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

}  // namespace

int CmdTables(const Args& args) {
    FileArgs parsed;
    ParseFileArgs(args, parsed);
    for (const vrd::TVRDTableListRow& row : vrd::ReadTableList(parsed.file, parsed.password)) {
        std::printf("%d %d %d %d %s\n", row.ObjectId, row.MetadataStart, row.MostUpdatedStart, row.LocksStart,
                    row.Name.c_str());
    }
    return 0;
}

int CmdCheck(const Args& args) {
    FileArgs parsed;
    ParseFileArgs(args, parsed);
    const vrd::TVRDDatabaseCheck report = vrd::CheckDatabaseFile(parsed.file, parsed.password);
    for (const std::string& line : report.Problems) std::printf("%s\n", line.c_str());
    if (report.Leaked > 0) std::printf("leaked\t%lld\n", static_cast<long long>(report.Leaked));
    if (report.Sound()) {
        std::printf("ok\n");
        return 0;
    }
    std::printf("damaged\t%zu\n", report.Problems.size());
    return 3;
}

}  // namespace vrdtool
