// The engine helper's table-level crash mode, started as
// "vrd_engine_helper tables": the workload of table_crash.h run on the real
// file system behind the fault-injecting one, which kills this process at a
// chosen call. One request per line, one reply each:
//
//   run PATH KILLAT [BYTES]   opens the set-up file's ROOMS table; KILLAT >
//                      0 makes the KILLAT-th write, size change or sync from
//                      now on kill the process before it acts, or, for a
//                      write and BYTES >= 0, after its first BYTES bytes -> ok
//   change N           runs change N of the script; the reply means that it
//                      is committed -> ok N
//   calls              writes, size changes and syncs since "run" -> ok N
//   marked             the calls since "run" that come right after a synced
//                      header marked "being written": a kill at one of them
//                      leaves a committer dead between its two headers
//                      -> ok C1,C2,...

#include "tests/support/engine_helper/crash_modes.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sql/engine_start.h"
#include "engine/storage/file/file_format.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/engine_helper/request_loop.h"
#include "tests/support/scoped_scan_cursor_factory.h"
#include "tests/support/table_crash.h"

namespace vrd::test {
namespace {

using LogEntry = files::FaultFileSystem::LogEntry;

bool MarksTheCommit(const LogEntry& e) {
    const int64_t at = db_format::header::kCommitState - e.offset;
    return e.kind == LogEntry::kWrite && at >= 0 && at < int64_t(e.data.size()) &&
           e.data[size_t(at)] == db_format::kCommitWriting;
}

// The numbers of the calls that follow a marked header and its sync, the
// log counting one entry per changing call (renames are not among them).
std::string CallsAfterMarkedHeaders(const std::vector<LogEntry>& log) {
    std::string calls;
    int64_t call = 0;
    bool marked = false;
    for (const LogEntry& e : log) {
        if (e.kind == LogEntry::kRename) continue;
        ++call;
        if (marked && e.kind == LogEntry::kSync) calls += (calls.empty() ? "" : ",") + std::to_string(call + 1);
        marked = MarksTheCommit(e);
    }
    return calls;
}

}  // namespace

int RunTableCrashHelper() {
    ScopedEngine engine;
    // Index builds read the table through the test cursor.
    ScopedScanCursorFactory factory;
    files::FaultFileSystem fault(files::PosixFileSystem::Instance());
    files::ScopedFileSystem scope(fault);
    std::unique_ptr<TableCrashRun> run;
    int64_t callsAtStart = 0;
    ServeRequests([&](const std::string& name, std::istringstream& in) -> std::string {
        if (name == "run") {
            std::string path;
            int64_t killAt = 0, bytes = -1;
            in >> path >> killAt;
            if (!(in >> bytes)) bytes = -1;
            run = std::make_unique<TableCrashRun>(path);
            callsAtStart = fault.Calls(kCrashChangingCalls);
            fault.StartLog();
            fault.KillAtCall(kCrashChangingCalls, killAt, bytes);
            return "ok";
        }
        if (name == "change") {
            int32_t n = 0;
            in >> n;
            if (!run) return "error 0";
            run->Change(n);
            return "ok " + std::to_string(n);
        }
        if (name == "marked") return "ok " + CallsAfterMarkedHeaders(fault.Log());
        if (name == "calls") return "ok " + std::to_string(fault.Calls(kCrashChangingCalls) - callsAtStart);
        return "unknown";
    });
    fault.KillAtCall(0, 0);
    run.reset();
    return 0;
}

}  // namespace vrd::test
