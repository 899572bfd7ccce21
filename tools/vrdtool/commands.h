#pragma once
// Subcommands of vrdtool. Each takes the arguments after its own name and
// returns the process exit code: 0 success, 1 engine failure, 2 usage error.

#include <string>
#include <vector>

namespace vrdtool {

using Args = std::vector<std::string>;

struct Command {
    const char* name;
    const char* usage;  // one line for --help
    int (*run)(const Args& args);
};

// Thrown by a subcommand for a usage error (exit code 2).
struct UsageError {
    std::string message;
};

// The table of every subcommand, in the order --help lists them.
const std::vector<Command>& Commands();

// The whole tool: the subcommand named by argv[1] with the arguments after
// it, the engine started around it; returns the exit code.
int Main(int argc, char** argv);

int CmdReserved(const Args& args);
int CmdLex(const Args& args);
int CmdTypes(const Args& args);
int CmdLike(const Args& args);
int CmdRound(const Args& args);
int CmdDateFmt(const Args& args);
int CmdDateParse(const Args& args);
int CmdConvert(const Args& args);
int CmdCompare(const Args& args);
int CmdBlob(const Args& args);
int CmdHash(const Args& args);
int CmdCipher(const Args& args);
int CmdMime64(const Args& args);
int CmdEval(const Args& args);
int CmdParse(const Args& args);
int CmdCreate(const Args& args);
int CmdTables(const Args& args);
int CmdCheck(const Args& args);
int CmdDbInfo(const Args& args);
int CmdPages(const Args& args);
int CmdCopyTable(const Args& args);
int CmdSql(const Args& args);
int CmdRepair(const Args& args);
int CmdSettings(const Args& args);
int CmdSchema(const Args& args);
int CmdSlt(const Args& args);

}  // namespace vrdtool
