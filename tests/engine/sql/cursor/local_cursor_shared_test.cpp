// The local cursor's lock protocol between processes: an engine helper
// started with exec opens the same multi-user file through a database
// component and a local cursor and takes its steps one line at a time,
// while this process works on the table through its own local cursor.
// Every count is shortened but one wait, which keeps the engine's own.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/core/blob/local_blob_stream.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "platform/data/component.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/file.h"
#include "tests/engine/sql/cursor/cursor_rooms.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/cursor_retries.h"
#include "tests/support/disk_retries.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::ChildProcess;
using test::CursorRooms;
using test::kShortHelperCursorRetries;
using test::PlainRoom;
using test::ShortCursorRetries;

class SharedCursorTest : public test::EngineTest {
protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
        TVRDDatabase* creator = Component("CREATOR", false);
        creator->PageSize = 8112;
        creator->MaxConnections = 8;
        creator->CreateDatabase();
        delete creator;
        database_ = Component("MAIN", true);
        database_->Open();
        rooms_ = std::make_unique<CursorRooms>(database_->EngineSession(), "ROOMS");
        rooms_->Create();
        rooms_->Open();
        rooms_->Cursor->SetLockRetries(ShortCursorRetries());
        for (int32_t id = 1; id <= 20; ++id) ASSERT_EQ(rooms_->Insert(PlainRoom(id)), 0);
    }
    void TearDown() override {
        helper_.reset();
        rooms_.reset();
        form_.reset();
        test::EngineTest::TearDown();
    }

    TVRDDatabase* Component(const std::string& name, bool multiUser) {
        auto* database = data::MakeComponent<TVRDDatabase>(form_.get());
        database->SetDatabaseName(name);
        database->SetDatabaseFileName(dir_.File("shared.vdb"));
        database->MultiUser = multiUser;
        database->SilentMode = true;
        database->SetDiskRetries(test::UniformRetries(400, 5));
        return database;
    }
    ChildProcess& Helper() {
        helper_ = std::make_unique<ChildProcess>(ENGINE_HELPER_PATH,
                                                 std::vector<std::string>{"cursor-retries", kShortHelperCursorRetries});
        EXPECT_EQ(helper_->Call("dbopen " + dir_.File("shared.vdb")).rfind("ok ", 0), 0u);
        EXPECT_EQ(helper_->Call("lcopen ROOMS"), "ok");
        return *helper_;
    }
    CursorRooms& Rooms() { return *rooms_; }
    TVRDLocalCursor& Cursor() { return *rooms_->Cursor; }

    test::TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
    std::unique_ptr<CursorRooms> rooms_;
    std::unique_ptr<ChildProcess> helper_;
};

TEST_F(SharedCursorTest, ARecordTheHelperEditsIsLockedAndAnotherEditsAtOnce) {
    ChildProcess& h = Helper();
    ASSERT_EQ(h.Call("lcseek 1"), "ok");
    ASSERT_EQ(h.Call("lcedit"), "ok");
    ASSERT_TRUE(Rooms().Seek(1));
    EXPECT_TRUE(Cursor().IsRecordLocked());
    EXPECT_EQ(Rooms().Edit(), -12);
    ASSERT_TRUE(Rooms().Seek(2));
    EXPECT_FALSE(Cursor().IsRecordLocked());
    EXPECT_EQ(Rooms().Edit(), 0);
    Cursor().CancelRecord(false);
    // A cancelled edit lets the record go: the helper edits it now.
    EXPECT_EQ(h.Call("lccancel"), "ok");
    EXPECT_EQ(h.Call("lcseek 2"), "ok");
    EXPECT_EQ(h.Call("lcedit"), "ok");
    EXPECT_EQ(h.Call("lccancel"), "ok");
}

TEST_F(SharedCursorTest, TheRecordLockWaitKeepsItsBound) {
    ChildProcess& h = Helper();
    ASSERT_EQ(h.Call("lcseek 1"), "ok");
    ASSERT_EQ(h.Call("lcedit"), "ok");
    TVRDCursorLockRetries retries = ShortCursorRetries();
    retries.RecordTries = TVRDCursorLockRetries{}.RecordTries;
    retries.RecordDelayMs = TVRDCursorLockRetries{}.RecordDelayMs;
    Cursor().SetLockRetries(retries);
    ASSERT_TRUE(Rooms().Seek(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Rooms().Edit(), -12);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(1));
    EXPECT_LE(waited, std::chrono::seconds(10));
}

TEST_F(SharedCursorTest, ChangesOfTheHelperAfterTheReadAreReportedAndTheBufferKept) {
    ChildProcess& h = Helper();
    struct Case {
        int64_t id;
        const char* step;
        bool deleting;
        int32_t code;
    };
    const Case cases[] = {
        {3, "change", false, -4}, {4, "delete", false, -6}, {5, "change", true, -5}, {6, "delete", true, -7}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        ASSERT_TRUE(Rooms().Seek(k.id));
        ASSERT_EQ(h.Call("lcseek " + std::to_string(k.id)), "ok");
        if (std::string(k.step) == "change") {
            ASSERT_EQ(h.Call("lcedit"), "ok");
            ASSERT_EQ(h.Call("lcset NAME Trocado"), "ok");
            ASSERT_EQ(h.Call("lcpost"), "ok");
        } else {
            ASSERT_EQ(h.Call("lcdelete"), "ok");
        }
        EXPECT_EQ(k.deleting ? Rooms().Delete() : Rooms().Edit(), k.code);
        EXPECT_EQ(Rooms().GetText(test::kRoomName), "Quarto " + std::to_string(k.id));
        EXPECT_FALSE(Cursor().IsRecordLocked());
    }
    // Nothing of the refused edits stays locked.
    EXPECT_EQ(h.Call("lcseek 3"), "ok");
    EXPECT_EQ(h.Call("lcedit"), "ok");
    EXPECT_EQ(h.Call("lccancel"), "ok");
}

TEST_F(SharedCursorTest, ATransactionsLockHoldsEveryChangeUntilItCommits) {
    ChildProcess& h = Helper();
    ASSERT_EQ(h.Call("lcstart"), "ok");
    ASSERT_EQ(h.Call("lcseek 7"), "ok");
    ASSERT_EQ(h.Call("lcedit"), "ok");
    ASSERT_EQ(h.Call("lcset GRP 70"), "ok");
    ASSERT_EQ(h.Call("lcpost"), "ok");
    ASSERT_TRUE(Rooms().Seek(8));
    EXPECT_EQ(Rooms().Edit(), -13);
    EXPECT_EQ(Rooms().Delete(), -13);
    EXPECT_EQ(Rooms().Insert(PlainRoom(30)), -13);
    ASSERT_EQ(h.Call("lccommit"), "ok");
    ASSERT_TRUE(Rooms().Seek(8));
    EXPECT_EQ(Rooms().Edit(), 0);
    Rooms().SetInt(test::kRoomGroup, 80);
    EXPECT_EQ(Rooms().Post(), 0);
    EXPECT_EQ(Rooms().Insert(PlainRoom(30)), 0);
    ASSERT_TRUE(Rooms().Seek(30));
    EXPECT_EQ(Rooms().Delete(), 0);
    ASSERT_TRUE(Rooms().Seek(7));
    EXPECT_EQ(Rooms().GetInt(test::kRoomGroup), 70);
}

TEST_F(SharedCursorTest, ARefusedPostKeepsTheRecordLockAndACorrectedOneGoesThrough) {
    ChildProcess& h = Helper();
    ASSERT_TRUE(Rooms().Seek(9));
    ASSERT_EQ(Rooms().Edit(), 0);
    Rooms().SetNull(test::kRoomName);
    EXPECT_EQ(Rooms().Post(), -8);
    EXPECT_FALSE(Cursor().LastErrorText.empty());
    EXPECT_EQ(h.Call("lcseek 9"), "ok");
    EXPECT_EQ(h.Call("lcedit"), "code -12");
    Rooms().SetText(test::kRoomName, "Suite 9");
    EXPECT_EQ(Rooms().Post(), 0);
    EXPECT_EQ(h.Call("lcseek 9"), "ok");
    EXPECT_EQ(h.Call("lcget NAME"), "ok Suite 9");
    EXPECT_EQ(h.Call("lcedit"), "ok");
    EXPECT_EQ(h.Call("lccancel"), "ok");
}

TEST_F(SharedCursorTest, EditLocksGoWithTheCancelOrStayForTheTransaction) {
    ChildProcess& h = Helper();
    // Outside a transaction an edit holds lock type 2, which refuses
    // another's type 3 asked without the flag; a cancel lets it go.
    ASSERT_TRUE(Rooms().Seek(10));
    ASSERT_EQ(Rooms().Edit(), 0);
    EXPECT_EQ(h.Call("lclock 3 0"), "ok 0");
    Cursor().CancelRecord(false);
    EXPECT_EQ(h.Call("lclock 3 0"), "ok 1");
    EXPECT_EQ(h.Call("lcunlock 3"), "ok 1");
    EXPECT_EQ(h.Call("lcseek 10"), "ok");
    EXPECT_EQ(h.Call("lcedit"), "ok");
    EXPECT_EQ(h.Call("lccancel"), "ok");
    // Inside one, each post keeps its lock until the commit or rollback.
    database_->StartTransaction();
    for (int64_t id : {10, 11}) {
        ASSERT_TRUE(Rooms().Seek(id));
        ASSERT_EQ(Rooms().Edit(), 0);
        Rooms().SetInt(test::kRoomGroup, 100 + id);
        ASSERT_EQ(Rooms().Post(), 0);
        EXPECT_EQ(h.Call("lclock 4"), "ok 0");
    }
    database_->Rollback();
    EXPECT_EQ(h.Call("lclock 4"), "ok 1");
    EXPECT_EQ(h.Call("lcunlock 4"), "ok 1");
    ASSERT_TRUE(Rooms().Seek(11));
    EXPECT_EQ(Rooms().GetInt(test::kRoomGroup), 1);
}

// Inside a transaction the table's transaction lock keeps every other
// editor out; an edit's record lock under it, when nobody else was editing
// the table as the transaction took it, is kept in memory only. What the
// record lock guards still holds between processes: a record the helper was
// already editing is refused, and a record still being edited when the
// transaction commits stays locked to the helper until its post.
TEST_F(SharedCursorTest, RecordsEditedInATransactionStayOutOfTheOtherProcesssReach) {
    ChildProcess& h = Helper();
    ASSERT_EQ(h.Call("lcseek 1"), "ok");
    ASSERT_EQ(h.Call("lcedit"), "ok");
    database_->StartTransaction();
    ASSERT_TRUE(Rooms().Seek(2));
    ASSERT_EQ(Rooms().Edit(), 0);
    EXPECT_EQ(h.Call("lclock 4"), "ok 0") << "the first edit takes the transaction's lock";
    Rooms().SetInt(test::kRoomGroup, 102);
    ASSERT_EQ(Rooms().Post(), 0);
    ASSERT_TRUE(Rooms().Seek(1));
    EXPECT_EQ(Rooms().Edit(), -12) << "the helper edits it";
    EXPECT_EQ(Rooms().Delete(), -12);
    // Refused edits, however many, leave the transaction's lock, which they
    // found held, as it was: no other process writes to the table before
    // the rollback.
    for (int32_t again = 0; again < 3; ++again) EXPECT_EQ(Rooms().Edit(), -12);
    EXPECT_EQ(h.Call("lclock 4"), "ok 0");
    ASSERT_TRUE(Rooms().Seek(3));
    ASSERT_EQ(Rooms().Edit(), 0);
    Rooms().SetInt(test::kRoomGroup, 103);
    ASSERT_EQ(Rooms().Post(), 0);
    EXPECT_EQ(h.Call("lclock 4"), "ok 0");
    database_->Rollback();
    ASSERT_EQ(h.Call("lccancel"), "ok");

    database_->StartTransaction();
    for (int64_t id : {3, 4, 5}) {
        ASSERT_TRUE(Rooms().Seek(id));
        ASSERT_EQ(Rooms().Edit(), 0);
        Rooms().SetInt(test::kRoomGroup, 100 + id);
        if (id != 5) {
            ASSERT_EQ(Rooms().Post(), 0);
        }
    }
    EXPECT_EQ(h.Call("lcseek 6"), "ok");
    EXPECT_EQ(h.Call("lcedit"), "code -13") << "no edit beside the transaction";
    database_->Commit();
    EXPECT_EQ(h.Call("lcseek 5"), "ok");
    EXPECT_EQ(h.Call("lcedit"), "code -12") << "still being edited here";
    EXPECT_EQ(h.Call("lcdelete"), "code -12");
    EXPECT_EQ(h.Call("lcseek 6"), "ok");
    EXPECT_EQ(h.Call("lcedit"), "ok");
    EXPECT_EQ(h.Call("lccancel"), "ok");
    ASSERT_EQ(Rooms().Post(), 0);
    EXPECT_EQ(h.Call("lcseek 5"), "ok");
    EXPECT_EQ(h.Call("lcget GRP"), "ok 105");
    EXPECT_EQ(h.Call("lcedit"), "ok");
    EXPECT_EQ(h.Call("lccancel"), "ok");
}

TEST_F(SharedCursorTest, ABlobStaysUnopenedWhileTheTableIsWriteLocked) {
    ChildProcess& h = Helper();
    ASSERT_TRUE(Rooms().Seek(12));
    ASSERT_EQ(h.Call("lclock 4"), "ok 1");
    EXPECT_EQ(Cursor().OpenBlob(false, false, test::kRoomNotesZip, TVRDLocalBLOBStream::kOpenRead, true), nullptr);
    ASSERT_EQ(h.Call("lcunlock 4"), "ok 1");
    EXPECT_NE(Cursor().OpenBlob(false, false, test::kRoomNotesZip, TVRDLocalBLOBStream::kOpenRead, true), nullptr);
    // A record the helper deleted gives no stream while browsing.
    ASSERT_EQ(h.Call("lcseek 12"), "ok");
    ASSERT_EQ(h.Call("lcdelete"), "ok");
    EXPECT_EQ(Cursor().OpenBlob(false, false, test::kRoomNotesZip, TVRDLocalBLOBStream::kOpenRead, true), nullptr);
}

TEST_F(SharedCursorTest, RowsOfAnAutoTransactionAppearAtItsCommit) {
    ChildProcess& h = Helper();
    Cursor().BeginAutoTransaction();
    ASSERT_EQ(Rooms().Insert(PlainRoom(40)), 0);
    EXPECT_EQ(h.Call("lcseek 40"), "ok none");
    Cursor().CommitAutoTransaction();
    EXPECT_EQ(h.Call("lcseek 40"), "ok");
    Cursor().BeginAutoTransaction();
    ASSERT_EQ(Rooms().Insert(PlainRoom(41)), 0);
    Cursor().RollbackAutoTransaction();
    EXPECT_FALSE(Rooms().Seek(41));
    EXPECT_EQ(h.Call("lcseek 41"), "ok none");
    // Inside a real transaction the auto transaction does nothing.
    database_->StartTransaction();
    Cursor().BeginAutoTransaction();
    EXPECT_FALSE(Cursor().AutoTransaction);
    ASSERT_EQ(Rooms().Insert(PlainRoom(42)), 0);
    Cursor().RollbackAutoTransaction();
    EXPECT_TRUE(Rooms().Seek(42));
    database_->Commit();
    EXPECT_EQ(h.Call("lcseek 42"), "ok");
}

// Every way out of a post outside a transaction gives the table back to
// the other process: accepted, refused (a duplicate key), or raised from a
// write the disk refused, for an insert and for an edit. The helper then
// takes the write lock at once and edits the record; a raised post leaves
// nothing of its change.
class SharedCursorFaultTest : public SharedCursorTest {
protected:
    files::FaultFileSystem fault_{files::CurrentFileSystem()};
    files::ScopedFileSystem scope_{fault_};
};

TEST_F(SharedCursorFaultTest, EveryWayOutOfAPostLetsTheTableGo) {
    struct Case {
        const char* name;
        bool insert;
        int64_t id;
        bool diskRefuses;
        const char* outcome;  // "0", "refused" or "raised"
    };
    const Case cases[] = {
        {"new row", true, 50, false, "0"},        {"duplicate key", true, 5, false, "refused"},
        {"refused write", true, 51, true, "raised"}, {"edit", false, 6, false, "0"},
        {"edit, refused write", false, 7, true, "raised"},
    };
    ChildProcess& h = Helper();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.insert) {
            ASSERT_TRUE(Rooms().Seek(c.id));
            ASSERT_EQ(Rooms().Edit(), 0);
            Rooms().SetInt(test::kRoomGroup, 500 + c.id);
        } else {
            Cursor().InitRecord(Cursor().CurrentBuffer, true);
            Rooms().SetInt(test::kRoomId, c.id);
            Rooms().SetInt(test::kRoomCode, c.id);
            Rooms().SetInt(test::kRoomGroup, 500 + c.id);
            Rooms().SetText(test::kRoomName, "Quarto " + std::to_string(c.id));
        }
        if (c.diskRefuses) fault_.FailCall(files::FaultFileSystem::kWrite, 1, 5, 0);
        std::string outcome;
        try {
            Cursor().PostRecord(c.insert);
            outcome = Cursor().LastErrorCode == 0 ? "0" : "refused";
        } catch (const std::exception&) {
            outcome = "raised";
        }
        fault_.Heal();
        EXPECT_EQ(outcome, c.outcome);
        if (outcome != "0") Cursor().CancelRecord(c.insert);
        EXPECT_EQ(h.Call("lclock 3 0"), "ok 1");
        EXPECT_EQ(h.Call("lcunlock 3"), "ok 1");
        // The record is there when the post went through or it was there
        // before; it holds the new group only when the post went through.
        const bool posted = std::string(c.outcome) == "0";
        const bool stored = posted || !c.insert || std::string(c.outcome) == "refused";
        EXPECT_EQ(h.Call("lcseek " + std::to_string(c.id)), stored ? "ok" : "ok none");
        if (!stored) continue;
        EXPECT_EQ(h.Call("lcedit"), "ok");
        EXPECT_EQ(h.Call("lcget GRP"), "ok " + std::to_string(posted ? 500 + c.id : c.id % 10));
        EXPECT_EQ(h.Call("lccancel"), "ok");
    }
}

// Where no other process can be: no lock is taken and nothing is read
// again when an edit begins, in a single-user file and in "MEMORY".
class UnsharedCursorTest : public test::EngineTest, public testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
        if (GetParam() == "disk") {
            auto* creator = data::MakeComponent<TVRDDatabase>(form_.get());
            creator->SetDatabaseName("CREATOR");
            creator->SetDatabaseFileName(dir_.File("single.vdb"));
            creator->SilentMode = true;
            creator->CreateDatabase();
            delete creator;
            database_ = data::MakeComponent<TVRDDatabase>(form_.get());
            database_->SetDatabaseName("SINGLE");
            database_->SetDatabaseFileName(dir_.File("single.vdb"));
            database_->SilentMode = true;
            database_->Open();
            session_ = database_->EngineSession();
        } else {
            engine_.DatabaseName = GetParam();
            engine_.SetConnected(true);
            session_ = &engine_;
        }
    }
    void TearDown() override {
        form_.reset();
        engine_.SetConnected(false);
        test::EngineTest::TearDown();
    }

    files::FaultFileSystem fault_{files::CurrentFileSystem()};
    files::ScopedFileSystem scope_{fault_};
    test::TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
    TVRDLocalSession engine_;
    TVRDBaseSession* session_ = nullptr;
};

TEST_P(UnsharedCursorTest, EditTakesNoLockAndReadsNothingAgain) {
    CursorRooms rooms(session_, "ROOMS");
    rooms.Create();
    rooms.Open();
    for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(rooms.Insert(PlainRoom(id)), 0);
    ASSERT_TRUE(rooms.Seek(2));
    const int64_t locks = fault_.Calls(files::FaultFileSystem::kLock);
    const int64_t reads = rooms.Cursor->TableData->GetRecordManager()->GetRecordReadCount();
    EXPECT_EQ(rooms.Edit(), 0);
    EXPECT_EQ(rooms.Cursor->TableData->GetRecordManager()->GetRecordReadCount(), reads);
    EXPECT_EQ(fault_.Calls(files::FaultFileSystem::kLock), locks);
    EXPECT_FALSE(rooms.Cursor->IsRecordLocked());
    rooms.SetText(test::kRoomName, "Suite");
    EXPECT_EQ(rooms.Post(), 0);
    ASSERT_TRUE(rooms.Seek(3));
    EXPECT_EQ(rooms.Delete(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, UnsharedCursorTest, testing::Values("MEMORY", "disk"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace vrd
