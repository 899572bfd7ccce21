// vrdtool tables FILE [--password TEXT | --password-file F]
//   One line per table, in table-list order:
//   OBJECTID METAPAGE MOSTUPDATEDPAGE LOCKSPAGE NAME (the name is the rest
//   of the line).
// vrdtool check FILE [--password TEXT | --password-file F]
//   Reads the whole file read-only and prints one tab-separated line per
//   problem (database_check.h lists them), then "leaked N" when pages are
//   marked used that nothing reaches, and finally "ok" (exit 0) or
//   "damaged N" (exit 3). A file whose unfinished commit its journal
//   undoes prints the one line "recoverable" (exit 3): the next open that
//   may write undoes it.

#include <cstdio>
#include <string>
#include <vector>

#include "engine/storage/disk/database_check.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/password_input.h"

namespace vrdtool {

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
    if (report.Problems == std::vector<std::string>{"recoverable"}) return 3;
    std::printf("damaged\t%zu\n", report.Problems.size());
    return 3;
}

}  // namespace vrdtool
