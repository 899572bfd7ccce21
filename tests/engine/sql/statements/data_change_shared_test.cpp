// UPDATE and DELETE on a multi-user file while an engine helper (a second
// process) holds locks on the same table: waiting for the write lock,
// trying UPDATE again after a record lock, DELETE giving up at once, and
// no table lock of their own inside a transaction. The waits are shortened
// per statement so the tests run in well under a second each.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/base/exception.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/engine_error.h"
#include "engine/sql/statements/sql_data_change.h"
#include "platform/data/field.h"
#include "tests/engine/sql/dataset/shared_rooms.h"
#include "tests/support/cursor_retries.h"

namespace vrd {
namespace {

class SharedDataChangeTest : public test::SharedRoomsTest {
protected:
    void SetUp() override {
        SharedRoomsTest::SetUp();
        TVRDTable rooms(nullptr);
        rooms.SetDatabaseName("MAIN");
        rooms.SetTableName("ROOMS");
        rooms.Open();
        AddRooms(rooms, 3, 10);
        rooms.Close();
        StartHelper();
        query_.SetDatabaseName("MAIN");
        retries_.WriteLockTries = 3;
        retries_.WriteLockDelayMs = 5;
        retries_.UpdateRetryDelayMs = 20;
        retries_.CursorRetries = test::ShortCursorRetries();
    }

    // Runs one statement through the processor with retries_; its
    // RowsAffected, or "E" / "R" and the code it failed with.
    std::string Run(const std::string& text) {
        TVRDSQLProcessor processor(&query_);
        processor.SetSQLText(text);
        processor.StartRun();
        if (!processor.ParseNextCommand()) return "nothing";
        auto& statement = dynamic_cast<TVRDSQLDataChange&>(*processor.GetCommand());
        statement.SetRetries(retries_);
        bool readOnly = false;
        try {
            statement.Execute(&query_, true, false, readOnly, nullptr, nullptr);
        } catch (const EVRDException& e) {
            return "E" + std::to_string(e.NativeError);
        } catch (const EVRDEngineError& e) {
            return "R" + std::to_string(e.ErrorCode);
        }
        return std::to_string(statement.RowsAffected);
    }
    // "ID:GRP" of every room, in ID order.
    std::string Groups() {
        TVRDTable rooms(nullptr);
        rooms.SetDatabaseName("MAIN");
        rooms.SetTableName("ROOMS");
        rooms.Open();
        std::string out;
        for (rooms.First(); !rooms.Eof(); rooms.Next()) {
            if (!out.empty()) out += " ";
            out += rooms.FieldByName("ID").AsString() + ":" + rooms.FieldByName("GRP").AsString();
        }
        rooms.Close();
        return out;
    }

    TVRDQuery query_{nullptr};
    TVRDDataChangeRetries retries_;
};

TEST_F(SharedDataChangeTest, UpdateWaitsForTheHelpersTransaction) {
    // The helper changes room 2 in a transaction: it holds lock type 3
    // until it commits.
    ASSERT_EQ(helper_->Call("lcstart"), "ok");
    ASSERT_EQ(helper_->Call("lcseek 2"), "ok");
    ASSERT_EQ(helper_->Call("lcedit"), "ok");
    ASSERT_EQ(helper_->Call("lcset GRP 7"), "ok");
    ASSERT_EQ(helper_->Call("lcpost"), "ok");
    // Past its tries the statement gives up and changes nothing.
    EXPECT_EQ(Run("UPDATE ROOMS SET GRP = GRP + 1"), "E20223");
    EXPECT_EQ(Run("DELETE FROM ROOMS WHERE ID = 1"), "E20223");
    EXPECT_EQ(Groups(), "1:1 2:2 3:3");
    // The helper commits while the statement waits: it then changes every
    // row once, the helper's change included.
    ASSERT_TRUE(helper_->Send("hold 150"));
    ASSERT_TRUE(helper_->Send("lccommit"));
    retries_.WriteLockTries = 400;
    EXPECT_EQ(Run("UPDATE ROOMS SET GRP = GRP + 1"), "3");
    EXPECT_EQ(helper_->Reply(), "ok");
    EXPECT_EQ(helper_->Reply(), "ok");
    EXPECT_EQ(Groups(), "1:2 2:8 3:4");
}

TEST_F(SharedDataChangeTest, UpdateTriesAgainWhileARecordIsLocked) {
    // The helper edits room 2: its record lock stays until it cancels.
    ASSERT_EQ(helper_->Call("lcseek 2"), "ok");
    ASSERT_EQ(helper_->Call("lcedit"), "ok");
    // One attempt: the record lock ends it, room 1's change is undone.
    retries_.UpdateAttempts = 1;
    EXPECT_EQ(Run("UPDATE ROOMS SET GRP = GRP + 1"), "R-12");
    EXPECT_EQ(Groups(), "1:1 2:2 3:3");
    // DELETE is never tried again.
    retries_.UpdateAttempts = 100;
    EXPECT_EQ(Run("DELETE FROM ROOMS"), "R-12");
    EXPECT_EQ(Groups(), "1:1 2:2 3:3");
    // With attempts to spare UPDATE outlasts the helper's edit, and each
    // row changes once: the failed attempts were rolled back.
    ASSERT_TRUE(helper_->Send("hold 150"));
    ASSERT_TRUE(helper_->Send("lccancel"));
    EXPECT_EQ(Run("UPDATE ROOMS SET GRP = GRP + 1"), "3");
    EXPECT_EQ(helper_->Reply(), "ok");
    EXPECT_EQ(helper_->Reply(), "ok");
    EXPECT_EQ(Groups(), "1:2 2:3 3:4");
}

TEST_F(SharedDataChangeTest, InsideATransactionTheStatementsTakeNoTableLock) {
    // The helper reads the table: lock type 1 keeps out lock type 4, which
    // the statements take outside a transaction, but not type 3, which a
    // transaction's changes take.
    ASSERT_EQ(helper_->Call("lclock 1"), "ok 1");
    EXPECT_EQ(Run("UPDATE ROOMS SET GRP = 0 WHERE ID = 1"), "E20223");
    EXPECT_EQ(Run("INSERT INTO ROOMS (ID, CODE, NAME) SELECT ID, CODE, NAME FROM ROOMS WHERE ID = 99"), "E20224");
    database_->StartTransaction();
    EXPECT_EQ(Run("UPDATE ROOMS SET GRP = 0 WHERE ID = 1"), "1");
    EXPECT_EQ(Run("DELETE FROM ROOMS WHERE ID = 3"), "1");
    // A commit writes under lock type 4: the helper lets its read go first.
    ASSERT_EQ(helper_->Call("lcunlock 1"), "ok 1");
    database_->Commit();
    EXPECT_EQ(Groups(), "1:0 2:2");
}

// A DELETE of many rows inside a transaction takes the transaction's lock on
// the table with its first row and deletes the later rows under it without
// reading each first: the record lock of the helper's edit still stops it at
// the edited row (room 5, after two rows deleted under that lock), and the
// rollback brings every row back. Once the edit is cancelled, the same
// statement deletes the rows, and the helper reads the table without them
// after the commit.
TEST_F(SharedDataChangeTest, ADeleteInATransactionStopsAtARowTheHelperEdits) {
    TVRDTable rooms(nullptr);
    rooms.SetDatabaseName("MAIN");
    rooms.SetTableName("ROOMS");
    rooms.Open();
    rooms.Last();
    for (int32_t id = 4; id <= 6; ++id) {
        rooms.Append();
        rooms.FieldByName("ID").SetAsInteger(id);
        rooms.FieldByName("CODE").SetAsInteger(id);
        rooms.FieldByName("GRP").SetAsInteger(id);
        rooms.FieldByName("NAME").SetAsString("Quarto " + std::to_string(id));
        rooms.Post();
    }
    rooms.Close();
    ASSERT_EQ(helper_->Call("lcseek 5"), "ok");
    ASSERT_EQ(helper_->Call("lcedit"), "ok");
    database_->StartTransaction();
    EXPECT_EQ(Run("DELETE FROM ROOMS WHERE ID >= 2"), "R-12");
    database_->Rollback();
    EXPECT_EQ(Groups(), "1:1 2:2 3:3 4:4 5:5 6:6");
    ASSERT_EQ(helper_->Call("lccancel"), "ok");
    database_->StartTransaction();
    EXPECT_EQ(Run("DELETE FROM ROOMS WHERE ID >= 2 AND ID <> 4"), "4");
    EXPECT_EQ(Run("DELETE FROM ROOMS WHERE ID >= 2"), "1");
    database_->Commit();
    EXPECT_EQ(Groups(), "1:1");
    EXPECT_EQ(helper_->Call("lcseek 2"), "ok none");
    EXPECT_EQ(helper_->Call("lcseek 1"), "ok");
}

// A prepared UPDATE by key run again inside a transaction finds, locks and
// reads its row in one read of the table once the transaction holds its lock
// on it: a dataset of the same session that edits a row still makes the
// UPDATE of that row refuse it (the record lock), the edit then goes on, and
// each run reads the row as it is now (its own earlier runs and the
// dataset's post). The same for the CODE key (a unique index, not the
// primary one).
TEST_F(SharedDataChangeTest, APreparedUpdateByKeyInATransactionRefusesARowTheSessionEdits) {
    struct Case {
        const char* column;
        int32_t first, edited;
    };
    for (const Case& c : {Case{"ID", 1, 2}, Case{"CODE", 3, 1}}) {
        SCOPED_TRACE(c.column);
        const std::string before = Groups();
        database_->StartTransaction();
        TVRDQuery update(nullptr);
        update.SetDatabaseName("MAIN");
        update.SetSQLText(std::string("UPDATE ROOMS SET GRP = GRP + 10 WHERE ") + c.column + " = :k");
        update.Prepare();
        auto run = [&](int32_t key) -> std::string {
            update.Params()[0].SetAsInteger(key);
            try {
                update.ExecSQL();
            } catch (const EVRDEngineError& e) {
                return "R" + std::to_string(e.ErrorCode);
            } catch (const std::exception& e) {
                return std::string("X ") + e.what();
            }
            return std::to_string(update.RowsAffected());
        };
        // The first run takes the transaction's lock; the later ones read
        // their row within the search.
        for (int32_t again = 0; again < 3; ++again) EXPECT_EQ(run(c.first), "1");
        TVRDTable rooms(nullptr);
        rooms.SetDatabaseName("MAIN");
        rooms.SetTableName("ROOMS");
        rooms.Open();
        ASSERT_TRUE(rooms.Locate("ID", rtl::TVariant::Integer(c.edited), {}));
        rooms.Edit();
        for (int32_t again = 0; again < 2; ++again) EXPECT_EQ(run(c.edited), "R-12") << "the dataset edits the row";
        rooms.FieldByName("GRP").SetAsInteger(5);
        rooms.Post();
        EXPECT_EQ(run(c.edited), "1");
        EXPECT_EQ(run(c.edited), "1");
        EXPECT_EQ(run(99), "0");
        rooms.Close();
        database_->Commit();
        EXPECT_EQ(Groups(), c.column == std::string("ID") ? "1:31 2:25 3:3" : "1:25 2:2 3:33") << before;
        // Back to 1:1 2:2 3:3 for the next case.
        database_->StartTransaction();
        EXPECT_EQ(Run("UPDATE ROOMS SET GRP = ID"), "3");
        database_->Commit();
    }
}

}  // namespace
}  // namespace vrd
