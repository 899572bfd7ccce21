#pragma once
// `vrdtool slt FILE.test [--memory] [--engine LABEL] [--verbose]
//                         [--timeout S] [--from-line L]`
// Runs a sqllogictest script against the engine and prints the failures and
// the tally (slt_runner.h). Exit codes: 0 nothing failed, 1 something did
// (or the database could not be made), 2 a usage error or a file that cannot
// be read or does not follow the format, 3 a record ran past the timeout.
//
// The command reaches the SQL layer only through SltEngine, which the tool
// binds and tests replace with a fake.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/vrdtool/slt/slt_executor.h"

namespace vrdtool::slt {

struct SltEngine {
    // An executor over a new empty database: the in-memory database when
    // inMemory, else a new single-user database file in $TMPDIR that the
    // executor removes when it is destroyed. Runs on the worker thread.
    std::function<std::unique_ptr<Executor>(bool inMemory)> open;
    // Called with the exit code after a timeout, once the output is flushed,
    // while the engine still works on the record: the tool ends the process
    // here. When unset, the command waits for the work to end.
    std::function<void(int exitCode)> abandon;
};

// The line --help shows for the subcommand, and what it adds about the
// decimal point.
extern const char* const kSltUsage;
extern const char* const kSltHelpNote;

// A command line the subcommand cannot take (exit code 2); the tool shows
// it with the usage line.
struct SltUsageError {
    std::string message;
};

// args are those after the subcommand's name. Usage errors throw
// SltUsageError; other failures are written to err.
int RunSltCommand(const std::vector<std::string>& args, const SltEngine& engine, std::ostream& out, std::ostream& err);

}  // namespace vrdtool::slt
