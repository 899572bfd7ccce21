// The engine helper's rebuild crash mode, started as "vrd_engine_helper
// rebuild": the workload of rebuild_crash.h run on the real file system
// behind the fault-injecting one, which kills this process at a chosen
// call. One request per line, one reply each:
//
//   run PATH KILLAT    KILLAT > 0 makes the KILLAT-th write, size change,
//                      sync (of a file or a folder) or rename from now on
//                      kill the process before it acts; then repairs the
//                      set-up file and changes its settings -> ok N, N the
//                      calls the work made (when it was not killed)
//   kinds              the calls of the last run, one letter each: W write,
//                      Z size change, S file sync, D folder sync, R rename

#include "tests/support/engine_helper/crash_modes.h"

#include <sstream>
#include <string>

#include "engine/sql/engine_start.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/engine_helper/request_loop.h"
#include "tests/support/rebuild_crash.h"

namespace vrd::test {

int RunRebuildCrashHelper() {
    ScopedEngine engine;
    files::FaultFileSystem fault(files::PosixFileSystem::Instance());
    files::ScopedFileSystem scope(fault);
    ServeRequests([&](const std::string& name, std::istringstream& in) -> std::string {
        if (name == "run") {
            std::string path;
            int64_t killAt = 0;
            in >> path >> killAt;
            const int64_t start = fault.Calls(kRebuildCrashCalls);
            fault.StartLog();
            fault.KillAtCall(kRebuildCrashCalls, killAt);
            RunRebuildCrashWork(path);
            fault.KillAtCall(0, 0);
            fault.StopLog();
            return "ok " + std::to_string(fault.Calls(kRebuildCrashCalls) - start);
        }
        if (name == "kinds") {
            std::string kinds;
            for (const auto& entry : fault.Log()) kinds += "WZSDR"[entry.kind];
            return "ok " + kinds;
        }
        return "unknown";
    });
    fault.KillAtCall(0, 0);
    return 0;
}

}  // namespace vrd::test
