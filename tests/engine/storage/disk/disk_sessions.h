#pragma once
// Sessions on disk database files for the disk engine's storage tests: the
// polls shortened, a file made as the storage makes one, sessions attached
// as the dataset layer attaches them, and cursors on tables of the ROOMS
// kind (tests/support/disk_rooms.h). Everything is detached and freed when
// the test ends, whatever it left open.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/disk/database_check.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_table.h"
#include "tests/engine/storage/file/storage_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/disk_rooms.h"
#include "tests/support/disk_retries.h"
#include "tests/support/scoped_scan_cursor_factory.h"
#include "tests/support/test_cursor.h"

namespace vrd::test {

// The short polls of every disk test, with the table open and the read lock
// polled as briefly, so that a lock held elsewhere fails fast.
inline TVRDDiskRetries ShortRetries() {
    TVRDDiskRetries r = ShortDiskRetries();
    r.TableOpenTries = 3;
    r.TableOpenDelayMs = 2;
    r.ReadLockTries = 3;
    r.ReadLockDelayMs = 2;
    return r;
}

class DiskSessionsTest : public testing::Test {
protected:
    explicit DiskSessionsTest(Backing backing, TVRDDiskRetries retries = ShortRetries())
        : files_(backing), retries_(retries) {}
    ~DiskSessionsTest() override {
        helpers_.clear();
        cursors_.clear();
        for (auto& s : sessions_) {
            try {
                s->Disconnect();
            } catch (...) {
            }
        }
        sessions_.clear();
        try {
            DatabaseDataList().Clear();
        } catch (...) {
        }
    }

    DiskSettings Settings() {
        DiskSettings s;
        s.FileName = files_.Path("db");
        s.Password = password_;
        s.Retries = retries_;
        return s;
    }
    void CreateDatabase(const TVRDPassword& password = {}) {
        password_ = password;
        TestSession creator;
        creator.Settings() = Settings();
        creator.CreateDatabase();
    }
    TestSession& Connect(bool multiUser = false) {
        sessions_.push_back(std::make_unique<TestSession>());
        sessions_.back()->MultiUser = multiUser;
        sessions_.back()->ConnectFile(Settings());
        return *sessions_.back();
    }
    // Every session leaves, so the file is closed; then one connects again,
    // as a new process would.
    TestSession& Reconnect(bool multiUser = false) {
        cursors_.clear();
        for (auto& s : sessions_) s->Disconnect();
        sessions_.clear();
        return Connect(multiUser);
    }
    // Every session leaves, then the whole file is checked as vrdtool
    // check does.
    TVRDDatabaseCheck CheckFile() {
        cursors_.clear();
        for (auto& s : sessions_) s->Disconnect();
        sessions_.clear();
        return CheckDatabaseFile(files_.Path("db"), password_);
    }
    TestCursor& Cursor(TestSession& session, const std::string& table = "ROOMS") {
        cursors_.push_back(std::make_unique<TestCursor>(&session, table));
        return *cursors_.back();
    }
    // A new table of the ROOMS kind; the cursor is left closed.
    void CreateRooms(TestSession& session, const std::string& table = "ROOMS") {
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        DiskRoomsDefs(fields, indexes, constraints);
        TestCursor creator(&session, table);
        creator.CreateTable(fields, indexes, constraints);
    }
    // A helper process attached to the file in multi-user mode with the
    // given poll, its table open unless table is empty.
    ChildProcess& Helper(int32_t tries, int32_t delayMs, const std::string& table = "ROOMS") {
        helpers_.push_back(std::make_unique<ChildProcess>(ENGINE_HELPER_PATH));
        ChildProcess& h = *helpers_.back();
        EXPECT_EQ(h.Call("retry " + std::to_string(tries) + " " + std::to_string(delayMs)), "ok");
        const std::string reply = h.Call("attach " + files_.Path("db") + " multi");
        EXPECT_EQ(reply.substr(0, 3), "ok ") << reply;
        if (!table.empty()) {
            EXPECT_EQ(h.Call("opentable " + table), "ok");
        }
        return h;
    }
    static TVRDDiskDatabaseData& Storage(TestSession& s) {
        return static_cast<TVRDDiskDatabaseData&>(*s.GetDatabaseData());
    }
    static TVRDDiskTableData& Table(TestCursor& c) { return static_cast<TVRDDiskTableData&>(*c.TableData); }

    StorageFiles files_;
    TVRDPassword password_;
    TVRDDiskRetries retries_;
    ScopedScanCursorFactory factory_;
    std::vector<std::unique_ptr<TestSession>> sessions_;
    std::vector<std::unique_ptr<TestCursor>> cursors_;
    std::vector<std::unique_ptr<ChildProcess>> helpers_;
};

}  // namespace vrd::test
