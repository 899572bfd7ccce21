// The engine helper's writer mode, started as "vrd_engine_helper writer":
// one writer of the multi-writer kill workload (multi_writer.h), a database
// component opened multi-user on the real file system behind the
// fault-injecting one, which can kill this process at a chosen call. One
// request per line, one reply each:
//
//   open PATH [PASSWORD]       opens the file as a desk does -> ok
//   killat K                   the K-th write, size change or sync from now
//                              on kills the process before it acts -> ok
//   begin | commit | rollback  the component's transaction -> ok
//   exec SQL                   runs a command -> ok N (rows it changed)
//   memo ID VER SQL            runs a command whose :M is
//                              MultiWriterMemo(ID, VER) -> ok N
//   rows                       W's rows in key order -> ok ID:WR:VER:G,...
//                              (G 1 when M is the memo of ID and VER, else 0)
//   counters                   C's rows -> ok WR:N,...
//   count                      -> ok COUNT(*) of W

#include <memory>
#include <sstream>
#include <string>

#include "engine/sql/engine_start.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/data/component.h"
#include "platform/data/field.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/engine_helper/crash_modes.h"
#include "tests/support/engine_helper/request_loop.h"
#include "tests/support/multi_writer.h"

namespace vrd::test {

int RunWriterHelper() {
    ScopedEngine engine;
    files::FaultFileSystem fault(files::PosixFileSystem::Instance());
    files::ScopedFileSystem scope(fault);
    std::unique_ptr<data::TComponent> owner;
    TVRDDatabase* database = nullptr;
    auto db = [&]() -> TVRDDatabase& {
        if (database == nullptr) throw EVRDException(99998, "No database is open");
        return *database;
    };
    auto query = [&](const std::string& text) {
        auto q = std::make_unique<TVRDQuery>(nullptr);
        q->SetDatabaseName(db().DatabaseName());
        q->SetSQLText(text);
        return q;
    };
    auto rest = [](std::istringstream& in) {
        std::string text;
        std::getline(in >> std::ws, text);
        return text;
    };
    ServeRequests([&](const std::string& name, std::istringstream& in) -> std::string {
        if (name == "open") {
            std::string path, password;
            in >> path >> password;
            owner = std::make_unique<data::TComponent>(nullptr);
            database = data::MakeComponent<TVRDDatabase>(owner.get());
            database->SetDatabaseName("WRITER");
            database->SetDatabaseFileName(path);
            database->MultiUser = true;
            database->SilentMode = true;
            database->Password = password;
            database->Open();
            return "ok";
        }
        if (name == "killat") {
            int64_t k = 0;
            in >> k;
            fault.KillAtCall(kCrashChangingCalls, k);
            return "ok";
        }
        if (name == "begin") {
            db().StartTransaction();
            return "ok";
        }
        if (name == "commit") {
            db().Commit();
            return "ok";
        }
        if (name == "rollback") {
            db().Rollback();
            return "ok";
        }
        if (name == "exec" || name == "memo") {
            int64_t id = 0, ver = 0;
            if (name == "memo") in >> id >> ver;
            auto q = query(rest(in));
            if (name == "memo") q->Params().ParamByName("M").SetAsMemo(MultiWriterMemo(id, ver));
            q->ExecSQL();
            return "ok " + std::to_string(q->RowsAffected());
        }
        if (name == "rows" || name == "counters" || name == "count") {
            auto q = query(name == "rows"       ? "SELECT ID, WR, VER, M FROM W ORDER BY ID"
                           : name == "counters" ? "SELECT WR, N FROM C ORDER BY WR"
                                                : "SELECT COUNT(*) FROM W");
            q->Open();
            std::string out;
            for (q->First(); !q->Eof(); q->Next()) {
                if (!out.empty()) out += ",";
                if (name == "count") {
                    out += q->Fields(0).AsString();
                } else if (name == "counters") {
                    out += q->Fields(0).AsString() + ":" + q->Fields(1).AsString();
                } else {
                    const int64_t id = q->Fields(0).AsLargeInt();
                    const int64_t ver = q->Fields(2).AsLargeInt();
                    const bool good = q->Fields(3).AsString() == MultiWriterMemo(id, ver);
                    out += std::to_string(id) + ":" + q->Fields(1).AsString() + ":" + std::to_string(ver) + ":" +
                           (good ? "1" : "0");
                }
            }
            q->Close();
            return "ok " + out;
        }
        return "unknown";
    });
    fault.KillAtCall(0, 0);
    owner.reset();
    return 0;
}

}  // namespace vrd::test
