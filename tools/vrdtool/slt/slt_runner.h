#pragma once
// Running a script's records against an executor and tallying the results.
//
// Output, one line each:
//   failed at line L: REASON      a failing record (L: its first line)
//   ok at line L                  a passing record, when verbose
//   # precedence N                after the records, when N > 0 (below)
//   P passed, F failed            always last
// Skipped records (conditions, records before fromLine, hash-threshold)
// count in neither figure.
//
// "# precedence" counts the failed queries whose SQL has an INTERSECT after
// a UNION or EXCEPT in one chain: this engine binds INTERSECT tighter, as the
// SQL standard does, where the published scripts expect the operators to
// apply left to right. Those failures are expected, and shown apart so that
// the other failures stand out; they count in F all the same.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/vrdtool/slt/slt_script.h"
#include "tools/vrdtool/slt/slt_worker.h"

namespace vrdtool::slt {

struct RunOptions {
    std::string engineLabel = "vrd";
    bool verbose = false;
    // Longest wait for one record; none when unset.
    std::optional<double> timeoutSeconds;
    // Records that start before this line run only their statements, and
    // count in neither figure; their queries are skipped.
    int fromLine = 0;
};

struct Tally {
    int passed = 0;
    int failed = 0;
    int precedence = 0;
    bool timedOut = false;  // the run stopped at a record that took too long
};

// Runs the records in order until the end, a halt or a timeout (which
// counts as a failure and ends the run), printing a line per failure.
Tally RunScript(const std::vector<Record>& records, Worker& worker, const RunOptions& options, std::ostream& out);

// The closing lines of a run.
void PrintTally(const Tally& tally, std::ostream& out);

// 0 when nothing failed, 1 when something did, 3 after a timeout.
int ExitCode(const Tally& tally);

}  // namespace vrdtool::slt
