// The engine helper: a second process for the disk engine's tests between
// processes, started with exec so that it shares no open file description
// (and no lock) with the test. It reads one request per line on standard
// input and answers one line on standard output: "ok", "ok VALUE", or
// "error CODE" with the native error code of the engine failure (0 for any
// other failure). It ends at the end of its input.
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

    void Close() {
        sessionsFile.reset();
        tables.reset();
        sessions.reset();
        directory.reset();
        pageManager.reset();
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
        {"unlockall",
         [](Database& db, std::istringstream&) {
             db.Sessions().UnlockAllSlots();
             return std::string("ok");
         }},
        {"locksessions", [](Database& db, std::istringstream&) { return Flag(db.SessionsFile().LockFile()); }},
        {"unlocksessions", [](Database& db, std::istringstream&) { return Flag(db.SessionsFile().UnlockFile()); }},
    };
    return commands;
}

}  // namespace
}  // namespace vrd

int main() {
    vrd::Database db;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string name;
        in >> name;
        std::string reply;
        const auto& commands = vrd::Commands();
        auto it = commands.find(name);
        if (it == commands.end()) {
            reply = "unknown";
        } else {
            try {
                reply = it->second(db, in);
            } catch (const vrd::EVRDException& e) {
                reply = "error " + std::to_string(e.NativeError);
            } catch (const std::exception&) {
                reply = "error 0";
            }
        }
        std::cout << reply << std::endl;
    }
    return 0;
}
