// The engine helper: a second process for the disk engine's tests between
// processes, started with exec so that it shares no open file description
// (and no lock) with the test. It reads one request per line on standard
// input and answers one line on standard output: "ok", "ok VALUE", or
// "error CODE" with the native error code of the engine failure (0 for any
// other failure). It ends at the end of its input. Started with the
// argument "pages", "tables" or "rebuild" it runs the page-level,
// table-level or rebuild crash workload instead, and with "writer" one
// writer of the multi-writer kill workload (crash_modes.h).
//
//   open PATH [single|exclusive]   opens a database file (multi-user unless
//                                   told), with the system directory, the
//                                   sessions file and the table list
//   close                          closes everything
//   retry TRIES MS                 the lock poll of the page manager and
//                                   of the sessions file
//   connect                        -> ok SLOT
//   disconnect SLOT
//   lockall                        -> ok 1 | ok 0
//   unlockall
//   locksessions                   takes the sessions file lock -> ok 1 | ok 0
//   unlocksessions                 -> ok 1 | ok 0
//
// The free-space maps of a file opened without its system files:
//
//   openpages PATH                 opens the file's pages alone, multi-user
//   allocate COUNT                 -> ok P,P,... page numbers handed out
//   free P,P,...                   gives the page numbers back
//
// An engine session (TVRDLocalSession) on the file's disk storage (the polls
// of "retry" apply to the storage it makes):
//
//   attach PATH [multi|single|exclusive] [PASSWORD]
//                                  -> ok SLOT READONLY NEEDSREPAIR
//   detach
//   begin | commit | rollback      the session's transaction
//   locktable START TYPE TRIES DELAY FLAG   -> ok 1 | ok 0 (START: the
//                                  table's locks file)
//   unlocktable START TYPE         -> ok 1 | ok 0
//   lockrecord START NUMBER SUB TRIES DELAY -> ok 1 | ok 0
//   unlockrecord START             -> ok 1 | ok 0
//   locktabledefs | unlocktabledefs
//   addtables PREFIX COUNT         adds tables PREFIX0, PREFIX1, ... to the
//                                  table list, each under the all-tables
//                                  lock and committed
//   findtable NAME                 -> ok OBJECTID
//
// A cursor of that session on a table of the ROOMS kind (disk_rooms.h);
// changes take the dataset layer's write lock, polled as "retry" says:
//
//   createrooms NAME               creates the table (the cursor stays closed)
//   opentable NAME [exclusive] | closetable | emptytable
//   insert ID [CODE]               a room: CODE (default ID), group ID mod 10,
//                                  name "Quarto ID"
//   inserts FROM COUNT             rooms FROM .. FROM + COUNT - 1, one change each
//   update ID GROUP | delete ID
//   get ID                         -> ok GROUP NAME | ok none
//   count                          -> ok N
//   ids                            -> ok ID,ID,... in storage order
//   holdwrite | releasewrite       the table's write lock (type 4)
//   addindex NAME FIELD | dropindex NAME | renamefield OLD NEW
//                                  structure changes, on a table opened
//                                  exclusive as the SQL layer opens it for them
//   definitions                    -> ok NAMES (DefinitionNames, disk_rooms.h)
//
// Steps on a local cursor through a database component: cursor_steps.cpp
// (the cursor's lock retries come from the command line there).

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/storage/disk/sessions_file.h"
#include "engine/storage/disk/system_directory.h"
#include "engine/storage/disk/table_list.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/file/free_space_manager.h"
#include "engine/sql/engine_start.h"
#include "engine/sql/session/local_session.h"
#include "tests/support/disk_rooms.h"
#include "tests/support/engine_helper/crash_modes.h"
#include "tests/support/engine_helper/cursor_steps.h"
#include "tests/support/engine_helper/request_loop.h"
#include "tests/support/scoped_scan_cursor_factory.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

struct Database {
    std::unique_ptr<TVRDDiskPageManager> pageManager;
    std::unique_ptr<TVRDSystemDirectory> directory;
    std::unique_ptr<TVRDActiveSessionsFile> sessions;
    std::unique_ptr<TVRDTableListFile> tables;
    std::unique_ptr<TVRDInternalDBDirectAccessFile> sessionsFile;
    int32_t tries = TVRDDiskPageManager::kLockRetryCount;
    int32_t delayMs = TVRDDiskPageManager::kLockRetryDelayMs;

    void Open(const std::string& path, const std::string& mode) {
        Close();
        pageManager = std::make_unique<TVRDDiskPageManager>();
        pageManager->SetLockRetry(tries, delayMs);
        pageManager->DatabaseFile().SetReconnectDelay(0);
        bool multiUser = mode != "single", needsRepair = false, readOnly = false;
        pageManager->OpenDatabaseFile(path, {}, multiUser, mode == "exclusive", needsRepair, readOnly);
        directory = std::make_unique<TVRDSystemDirectory>(*pageManager);
        directory->Load();
        sessions = std::make_unique<TVRDActiveSessionsFile>(*pageManager);
        sessions->SetLockRetry(tries, delayMs);
        sessions->OpenFile(directory->FindEntry(db_format::kDirectorySessions));
        tables = std::make_unique<TVRDTableListFile>(*pageManager);
        tables->OpenFile(directory->FindEntry(db_format::kDirectoryTableList));
        tables->Load();
    }

    void OpenPages(const std::string& path) {
        Close();
        pageManager = std::make_unique<TVRDDiskPageManager>();
        pageManager->SetLockRetry(tries, delayMs);
        pageManager->DatabaseFile().SetReconnectDelay(0);
        bool multiUser = true, needsRepair = false, readOnly = false;
        pageManager->OpenDatabaseFile(path, {}, multiUser, false, needsRepair, readOnly);
    }
    TVRDDatabaseFreeSpaceManager& FreeSpace() {
        if (!pageManager || pageManager->FreeSpaceManager() == nullptr)
            throw EVRDException(99998, "No database is open");
        return *pageManager->FreeSpaceManager();
    }

    void Close() {
        sessionsFile.reset();
        tables.reset();
        sessions.reset();
        directory.reset();
        pageManager.reset();
    }

    // The storage session and its cursor.
    std::unique_ptr<TVRDLocalSession> session;
    std::unique_ptr<test::TestCursor> cursor;

    test::PostPoll Poll() const { return test::PostPoll{tries, delayMs}; }
    test::TestCursor& Cursor() {
        if (!cursor || !cursor->IsOpen()) throw EVRDException(99998, "No table is open");
        return *cursor;
    }
    void OpenRooms(const std::string& name, bool exclusive) {
        Storage();
        cursor = std::make_unique<test::TestCursor>(session.get(), name);
        cursor->ExclusiveRequest = exclusive;
        cursor->OpenTable();
    }
    void CreateRooms(const std::string& name) {
        Storage();
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        test::DiskRoomsDefs(fields, indexes, constraints);
        test::TestCursor creator(session.get(), name);
        creator.CreateTable(fields, indexes, constraints);
    }
    void InsertRoom(int64_t id, int64_t code) { test::InsertRoom(Cursor(), test::PlainRoom(id, code), Poll()); }
    // Positions the cursor on the room, 99998 when it is not there.
    test::TestCursor& Seek(int64_t id) {
        test::TestCursor& c = Cursor();
        if (!test::LocateRoom(c, id)) throw EVRDException(99998, "Record was not deleted");
        return c;
    }
    std::map<int32_t, std::unique_ptr<TVRDTableLocksFile>> locksFiles;

    TVRDDiskDatabaseData& Storage() {
        if (!session || session->GetDiskStorage() == nullptr) throw EVRDException(99998, "No database is open");
        return *session->GetDiskStorage();
    }
    TVRDTableLocksFile& LocksFile(int32_t start) {
        auto& file = locksFiles[start];
        if (!file) {
            file = std::make_unique<TVRDTableLocksFile>(*Storage().DiskPageManager());
            file->OpenFile(start);
        }
        return *file;
    }
    void Attach(const std::string& path, const std::string& mode, const std::string& password) {
        session = std::make_unique<TVRDLocalSession>();
        session->DatabaseName = "DB";
        session->DatabaseFileName = path;
        session->MultiUser = mode != "single" && mode != "exclusive";
        session->Exclusive = mode == "exclusive";
        session->Password.Password = password;
        session->PageSize = 8112;
        TVRDDiskRetries retries;
        retries.LockTries = tries;
        retries.LockDelayMs = delayMs;
        retries.CommitTries = tries;
        retries.CommitDelayMs = delayMs;
        retries.DefinitionTries = tries;
        retries.DefinitionDelayMs = delayMs;
        retries.TableOpenTries = tries;
        retries.TableOpenDelayMs = delayMs;
        retries.ReadLockTries = tries;
        retries.ReadLockDelayMs = delayMs;
        session->SetRetries(retries);
        session->SetConnected(true);
    }
    void Detach() {
        cursor.reset();
        locksFiles.clear();
        if (session) session->SetConnected(false);
        session.reset();
    }
    int32_t AddTable(const std::string& name) {
        TVRDDiskDatabaseData& storage = Storage();
        storage.LockTableDefinitions();
        try {
            const int32_t id = storage.NextObjectId();
            storage.AddTableEntry(id, name, -1, -1, -1);
            storage.DiskPageManager()->ApplyChanges(-2);
            storage.UnlockTableDefinitions();
            return id;
        } catch (...) {
            storage.DiskPageManager()->CancelChanges(-2);
            storage.UnlockTableDefinitions();
            throw;
        }
    }

    TVRDActiveSessionsFile& Sessions() {
        if (!sessions) throw EVRDException(99998, "No database is open");
        return *sessions;
    }

    // The sessions file itself, for its file lock.
    TVRDInternalDBDirectAccessFile& SessionsFile() {
        const int32_t start = Sessions().GetStartPageNo();
        sessionsFile = std::make_unique<TVRDInternalDBDirectAccessFile>(*pageManager, db_format::kActiveSessionListPage);
        sessionsFile->OpenFile(start);
        return *sessionsFile;
    }
};

using Command = std::function<std::string(Database&, std::istringstream&)>;

std::string Flag(bool value) { return value ? "ok 1" : "ok 0"; }

const std::map<std::string, Command>& Commands() {
    static const std::map<std::string, Command> commands = {
        {"open",
         [](Database& db, std::istringstream& in) {
             std::string path, mode;
             in >> path >> mode;
             db.Open(path, mode);
             return std::string("ok");
         }},
        {"close",
         [](Database& db, std::istringstream&) {
             db.Close();
             return std::string("ok");
         }},
        {"retry",
         [](Database& db, std::istringstream& in) {
             in >> db.tries >> db.delayMs;
             if (db.pageManager) db.pageManager->SetLockRetry(db.tries, db.delayMs);
             if (db.sessions) db.sessions->SetLockRetry(db.tries, db.delayMs);
             return std::string("ok");
         }},
        {"connect",
         [](Database& db, std::istringstream&) { return "ok " + std::to_string(db.Sessions().ConnectSession()); }},
        {"disconnect",
         [](Database& db, std::istringstream& in) {
             int32_t slot = -1;
             in >> slot;
             db.Sessions().DisconnectSession(slot);
             return std::string("ok");
         }},
        {"lockall", [](Database& db, std::istringstream&) { return Flag(db.Sessions().LockAllSlots()); }},
        {"attach",
         [](Database& db, std::istringstream& in) {
             std::string path, mode, password;
             in >> path >> mode >> password;
             db.Attach(path, mode, password);
             return "ok " + std::to_string(db.session->SessionId) + " " + std::to_string(int(db.Storage().ReadOnly)) +
                    " " + std::to_string(int(db.session->NeedsRepair));
         }},
        {"detach",
         [](Database& db, std::istringstream&) {
             db.Detach();
             return std::string("ok");
         }},
        {"begin",
         [](Database& db, std::istringstream&) {
             db.Storage();
             db.session->StartTransaction();
             return std::string("ok");
         }},
        {"commit",
         [](Database& db, std::istringstream&) {
             db.Storage();
             db.session->Commit(false);
             return std::string("ok");
         }},
        {"rollback",
         [](Database& db, std::istringstream&) {
             db.Storage();
             db.session->Rollback();
             return std::string("ok");
         }},
        {"locktable",
         [](Database& db, std::istringstream& in) {
             int32_t start = -1, type = 0, tries = 1, delay = 0, flag = 0;
             in >> start >> type >> tries >> delay >> flag;
             return Flag(db.Storage().TableLockManager()->LockTable(db.session->SessionId, uint8_t(type),
                                                                    db.LocksFile(start), tries, delay, false, flag != 0));
         }},
        {"unlocktable",
         [](Database& db, std::istringstream& in) {
             int32_t start = -1, type = 0;
             in >> start >> type;
             return Flag(db.Storage().TableLockManager()->UnlockTable(db.session->SessionId, uint8_t(type),
                                                                      db.LocksFile(start), false, false));
         }},
        {"lockrecord",
         [](Database& db, std::istringstream& in) {
             int32_t start = -1, number = 0, sub = 0, tries = 1, delay = 0;
             in >> start >> number >> sub >> tries >> delay;
             const TVRDRecordId id{number, uint16_t(sub)};
             return Flag(db.Storage().TableLockManager()->LockRecord(db.session->SessionId, db.LocksFile(start), tries,
                                                                     delay, id));
         }},
        {"unlockrecord",
         [](Database& db, std::istringstream& in) {
             int32_t start = -1;
             in >> start;
             return Flag(db.Storage().TableLockManager()->UnlockRecord(db.session->SessionId, db.LocksFile(start), {}));
         }},
        {"locktabledefs",
         [](Database& db, std::istringstream&) {
             db.Storage().LockTableDefinitions();
             return std::string("ok");
         }},
        {"unlocktabledefs",
         [](Database& db, std::istringstream&) {
             db.Storage().UnlockTableDefinitions();
             return std::string("ok");
         }},
        {"addtables",
         [](Database& db, std::istringstream& in) {
             std::string prefix;
             int32_t count = 0;
             in >> prefix >> count;
             for (int32_t i = 0; i < count; ++i) db.AddTable(prefix + std::to_string(i));
             return std::string("ok");
         }},
        {"findtable",
         [](Database& db, std::istringstream& in) {
             std::string name;
             in >> name;
             return "ok " + std::to_string(db.Storage().GetTableEntry(name).ObjectId);
         }},
        {"createrooms",
         [](Database& db, std::istringstream& in) {
             std::string name;
             in >> name;
             db.CreateRooms(name);
             return std::string("ok");
         }},
        {"opentable",
         [](Database& db, std::istringstream& in) {
             std::string name, mode;
             in >> name >> mode;
             db.OpenRooms(name, mode == "exclusive");
             return std::string("ok");
         }},
        {"closetable",
         [](Database& db, std::istringstream&) {
             db.cursor.reset();
             return std::string("ok");
         }},
        {"emptytable",
         [](Database& db, std::istringstream&) {
             db.Cursor().CloseTable();
             db.cursor->EmptyTable();
             db.cursor->OpenTable();
             return std::string("ok");
         }},
        {"insert",
         [](Database& db, std::istringstream& in) {
             int64_t id = 0, code = -1;
             in >> id;
             if (!(in >> code)) code = id;
             db.InsertRoom(id, code);
             return std::string("ok");
         }},
        {"inserts",
         [](Database& db, std::istringstream& in) {
             int64_t from = 0, count = 0;
             in >> from >> count;
             for (int64_t id = from; id < from + count; ++id) db.InsertRoom(id, id);
             return std::string("ok");
         }},
        {"update",
         [](Database& db, std::istringstream& in) {
             int64_t id = 0, group = 0;
             in >> id >> group;
             test::TestCursor& c = db.Seek(id);
             c.EditRecord();
             c.SetInt(test::kRoomGroup, group);
             test::PostLocked(c, db.Poll());
             return std::string("ok");
         }},
        {"delete",
         [](Database& db, std::istringstream& in) {
             int64_t id = 0;
             in >> id;
             test::DeleteLocked(db.Seek(id), db.Poll());
             return std::string("ok");
         }},
        {"get",
         [](Database& db, std::istringstream& in) {
             int64_t id = 0;
             in >> id;
             test::TestCursor& c = db.Cursor();
             if (!test::LocateRoom(c, id)) return std::string("ok none");
             return "ok " + std::to_string(c.GetInt(test::kRoomGroup)) + " " + c.GetText(test::kRoomName);
         }},
        {"count", [](Database& db, std::istringstream&) { return "ok " + std::to_string(db.Cursor().GetRecordCount()); }},
        {"ids",
         [](Database& db, std::istringstream&) {
             test::TestCursor& c = db.Cursor();
             c.GotoBegin();
             std::string ids;
             while (c.GetRecord(kNavNext) == kNavFound) {
                 if (!ids.empty()) ids += ",";
                 ids += std::to_string(c.GetInt(test::kRoomId));
             }
             return "ok " + ids;
         }},
        {"holdwrite", [](Database& db, std::istringstream&) { return Flag(db.Cursor().LockTable(kTableLockWrite)); }},
        {"releasewrite",
         [](Database& db, std::istringstream&) {
             db.Cursor().UnlockTable(kTableLockWrite);
             return std::string("ok");
         }},
        {"addindex",
         [](Database& db, std::istringstream& in) {
             std::string name, field;
             in >> name >> field;
             TVRDIndexDef def;
             def.SetName(name);
             def.SetColumns({field}, {""}, {""});
             db.Cursor().AddIndex(def);
             return std::string("ok");
         }},
        {"dropindex",
         [](Database& db, std::istringstream& in) {
             std::string name;
             in >> name;
             db.Cursor().DeleteIndex(name);
             return std::string("ok");
         }},
        {"renamefield",
         [](Database& db, std::istringstream& in) {
             std::string from, to;
             in >> from >> to;
             TVRDTableLock guard(db.Cursor().TableData);
             db.Cursor().TableData->RenameField(from, to);
             return std::string("ok");
         }},
        {"definitions",
         [](Database& db, std::istringstream&) { return "ok " + test::DefinitionNames(*db.Cursor().TableData); }},
        {"unlockall",
         [](Database& db, std::istringstream&) {
             db.Sessions().UnlockAllSlots();
             return std::string("ok");
         }},
        {"openpages",
         [](Database& db, std::istringstream& in) {
             std::string path;
             in >> path;
             db.OpenPages(path);
             return std::string("ok");
         }},
        {"allocate",
         [](Database& db, std::istringstream& in) {
             int32_t count = 0;
             in >> count;
             std::string pages;
             for (int32_t i = 0; i < count; ++i) {
                 if (i > 0) pages += ',';
                 pages += std::to_string(db.FreeSpace().AllocatePage());
             }
             return "ok " + pages;
         }},
        {"free",
         [](Database& db, std::istringstream& in) {
             std::string item;
             db.FreeSpace();
             while (std::getline(in >> std::ws, item, ',')) db.pageManager->FreePageNo(std::stoi(item));
             return std::string("ok");
         }},
        {"locksessions", [](Database& db, std::istringstream&) { return Flag(db.SessionsFile().LockFile()); }},
        {"unlocksessions", [](Database& db, std::istringstream&) { return Flag(db.SessionsFile().UnlockFile()); }},
    };
    return commands;
}

}  // namespace
}  // namespace vrd

int main(int argc, char** argv) {
    // Crash modes run their own requests (their files say which).
    if (argc > 1 && std::string(argv[1]) == "pages") return vrd::test::RunPageCrashHelper();
    if (argc > 1 && std::string(argv[1]) == "tables") return vrd::test::RunTableCrashHelper();
    if (argc > 1 && std::string(argv[1]) == "rebuild") return vrd::test::RunRebuildCrashHelper();
    if (argc > 1 && std::string(argv[1]) == "writer") return vrd::test::RunWriterHelper();
    vrd::ScopedEngine engine;
    // Index builds read the table through the test cursor.
    vrd::test::ScopedScanCursorFactory factory;
    vrd::Database db;
    vrd::test::CursorSteps steps;
    if (argc == 3 && std::string(argv[1]) == "cursor-retries" && !steps.ParseRetries(argv[2])) {
        std::cerr << "cursor-retries: ten numbers expected" << std::endl;
        return 2;
    }
    vrd::test::ServeRequests([&](const std::string& name, std::istringstream& in) {
        std::string reply;
        // A step of the local cursor makes its own reply.
        if (steps.Run(name, in, reply)) return reply;
        const auto& commands = vrd::Commands();
        auto it = commands.find(name);
        return it == commands.end() ? std::string("unknown") : it->second(db, in);
    });
    try {
        db.Detach();
    } catch (...) {
    }
    return 0;
}
