// The engine helper's page-level crash mode, started as
// "vrd_engine_helper pages": the crash workload of page_crash.h run on
// the real file system behind the fault-injecting one, which kills this
// process at a chosen call. One request per line, one reply each ("ok ...",
// or "error CODE" for an engine failure):
//
//   run PATH SHAPE ENCRYPTED SLOTS KILLAT [BYTES]   opens the set-up file
//                      (SHAPE: modify, add or remove; ENCRYPTED 0 or 1;
//                      SLOTS: the set-up's slot count); KILLAT > 0 makes the
//                      KILLAT-th write, size change or sync from now on kill
//                      the process before it acts, or, for a write and
//                      BYTES >= 0, after its first BYTES bytes -> ok
//   failread K TIMES   from now on the K-th read fails (EIO), and the next
//                      TIMES - 1 reads with it (TIMES 0: every read from
//                      the K-th on) -> ok
//   commit C           runs commit C of the script; the reply means that
//                      ApplyChanges returned -> ok C
//   calls              writes, size changes and syncs since "run" -> ok N
//   reads              reads since "run" -> ok N
//   objectids PATH N   opens the file on its own and draws N object ids
//                      -> ok ID,ID,...
//
// A killed helper answers nothing: the parent reads the end of its output.

#include "tests/support/engine_helper/crash_modes.h"

#include <memory>
#include <sstream>
#include <string>

#include "platform/files/fault_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/engine_helper/request_loop.h"
#include "tests/support/page_crash.h"

namespace vrd::test {
namespace {

struct PageCrashRun {
    files::FaultFileSystem fault{files::PosixFileSystem::Instance()};
    files::ScopedFileSystem scope{fault};
    std::unique_ptr<TVRDDiskPageManager> pm;
    CrashShape shape = CrashShape::Modify;
    int32_t slots = 0;
    std::map<int32_t, int32_t> pages;
    int64_t callsAtStart = 0;
    int64_t readsAtStart = 0;

    std::string Run(std::istringstream& in) {
        std::string path, shapeName;
        int encrypted = 0;
        int64_t killAt = 0, bytes = -1;
        in >> path >> shapeName >> encrypted >> slots >> killAt;
        if (!(in >> bytes)) bytes = -1;
        if (!ParseCrashShape(shapeName, shape)) return "error 0";
        bool needsRepair = false;
        pm = OpenCrashFile(path, encrypted != 0, needsRepair);
        pages = CurrentCrashPages(*pm);
        callsAtStart = fault.Calls(kCrashChangingCalls);
        readsAtStart = fault.Calls(files::FaultFileSystem::kRead);
        fault.KillAtCall(kCrashChangingCalls, killAt, bytes);
        return "ok";
    }
    std::string Commit(std::istringstream& in) {
        int32_t commit = 0;
        in >> commit;
        if (!pm) return "error 0";
        RunCrashCommit(*pm, shape, slots, commit, pages);
        return "ok " + std::to_string(commit);
    }
};

}  // namespace

int RunPageCrashHelper() {
    PageCrashRun run;
    ServeRequests([&](const std::string& name, std::istringstream& in) -> std::string {
        if (name == "run") return run.Run(in);
        if (name == "commit") return run.Commit(in);
        if (name == "calls") return "ok " + std::to_string(run.fault.Calls(kCrashChangingCalls) - run.callsAtStart);
        if (name == "reads")
            return "ok " + std::to_string(run.fault.Calls(files::FaultFileSystem::kRead) - run.readsAtStart);
        if (name == "failread") {
            int64_t k = 0, times = 1;
            in >> k >> times;
            run.fault.FailCall(files::FaultFileSystem::kRead, k, 5, times);
            return std::string("ok");
        }
        if (name == "objectids") {
            std::string path;
            int32_t count = 0;
            in >> path >> count;
            bool needsRepair = false;
            auto pm = OpenCrashFile(path, false, needsRepair);
            // The other process holds the lock a moment at a time.
            pm->SetLockRetry(20000, 1);
            std::string reply = "ok ";
            for (int32_t i = 0; i < count; ++i) reply += (i > 0 ? "," : "") + std::to_string(pm->GetNextObjectID());
            return reply;
        }
        return "unknown";
    });
    return 0;
}

}  // namespace vrd::test
