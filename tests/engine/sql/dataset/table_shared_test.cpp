// The table dataset on a multi-user file while an engine helper (a second
// process, started with exec) works on the same table: the read lock that
// GotoKey, ApplyRange and CancelRange hold while they reposition, going on
// without it while the helper holds the table, an exclusive open, and a
// read-only database component.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "platform/data/component.h"
#include "tests/engine/sql/dataset/rooms_table.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/cursor_retries.h"
#include "tests/support/disk_retries.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::ChildProcess;
using test::MessageOf;
using test::NativeErrorOf;

rtl::TVariant I(int32_t v) { return rtl::TVariant::Integer(v); }

// ROOMS 1..6 on a multi-user file, GRP = ID mod 3. The component's reads
// wait up to two seconds for a lock, so that a lock the helper lets go of
// soon is waited for.
class SharedTableTest : public test::EngineTest {
protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
        {
            TVRDDatabase creator(nullptr);
            creator.SetDatabaseName("CREATOR");
            creator.SetDatabaseFileName(File());
            creator.PageSize = 8112;
            creator.MaxConnections = 8;
            creator.CreateDatabase();
        }
        database_ = data::MakeComponent<TVRDDatabase>(form_.get());
        database_->SetDatabaseName("MAIN");
        database_->SetDatabaseFileName(File());
        database_->MultiUser = true;
        database_->SilentMode = true;
        database_->SetDiskRetries(test::UniformRetries(400, 5));
        database_->Open();
        test::CreateRoomsTable(*database_);
        TVRDTable& t = MakeTable();
        t.Open();
        for (int32_t id = 1; id <= 6; ++id) {
            t.Append();
            t.FieldByName("ID").SetAsInteger(id);
            t.FieldByName("CODE").SetAsInteger(id);
            t.FieldByName("GRP").SetAsInteger(id % 3);
            t.FieldByName("NAME").SetAsString("Quarto " + std::to_string(id));
            t.Post();
        }
        delete &t;
    }
    void TearDown() override {
        helper_.reset();
        form_.reset();
        test::EngineTest::TearDown();
    }

    std::string File() { return dir_.File("shared.vdb"); }
    TVRDTable& MakeTable(const std::string& databaseName = "MAIN") {
        auto* t = data::MakeComponent<TVRDTable>(form_.get());
        t->SetDatabaseName(databaseName);
        t->SetTableName("ROOMS");
        return *t;
    }
    // The helper with the file open, and with ROOMS open when asked.
    ChildProcess& Helper(bool openTable = true) {
        helper_ = std::make_unique<ChildProcess>(
            ENGINE_HELPER_PATH, std::vector<std::string>{"cursor-retries", test::kShortHelperCursorRetries});
        EXPECT_EQ(helper_->Call("dbopen " + File()).rfind("ok ", 0), 0u);
        if (openTable) {
            EXPECT_EQ(helper_->Call("lcopen ROOMS"), "ok");
        }
        return *helper_;
    }
    // Limits t (ordered by IGRP) to the rooms of one group.
    static void ApplyGroupRange(TVRDTable& t, int32_t group) {
        t.SetRangeStart();
        t.FieldByName("GRP").SetAsInteger(group);
        t.SetRangeEnd();
        t.FieldByName("GRP").SetAsInteger(group);
        t.ApplyRange();
    }
    static std::string Ids(TVRDTable& t) {
        std::string out;
        for (t.First(); !t.Eof(); t.Next()) {
            if (!out.empty()) out += ",";
            out += std::to_string(t.FieldByName("ID").AsInteger());
        }
        return out;
    }

    test::TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
    std::unique_ptr<ChildProcess> helper_;
};

TEST_F(SharedTableTest, RepositioningHoldsTheReadLock) {
    ChildProcess& h = Helper();
    // A calculated field asks the helper for the write lock each time a
    // record is read: the read lock held around a reposition refuses it.
    TVRDTable& t = MakeTable();
    t.AddField("ID", rtl::ftInteger);
    t.AddField("GRP", rtl::ftInteger);
    t.AddField("PROBE", rtl::ftInteger, 0, data::fkCalculated);
    bool probing = false;
    std::vector<std::string> replies;
    t.OnCalcFields = [&](data::TDataSet&) {
        if (!probing) return;
        const std::string reply = h.Call("lclock 4");
        replies.push_back(reply);
        if (reply == "ok 1") {
            EXPECT_EQ(h.Call("lcunlock 4"), "ok 1");
        }
    };
    t.SetIndexName("IGRP");
    t.Open();
    const auto probe = [&](auto&& step) {
        replies.clear();
        probing = true;
        step();
        probing = false;
        EXPECT_FALSE(replies.empty());
        for (const std::string& reply : replies) EXPECT_EQ(reply, "ok 0");
    };
    {
        SCOPED_TRACE("GotoKey");
        probe([&] { EXPECT_TRUE(t.FindKey({I(2)})); });
        EXPECT_EQ(t.FieldByName("ID").AsInteger(), 2);
    }
    {
        SCOPED_TRACE("ApplyRange");
        probe([&] { ApplyGroupRange(t, 1); });
        EXPECT_EQ(t.FieldByName("ID").AsInteger(), 1);
    }
    {
        SCOPED_TRACE("CancelRange");
        t.Next();
        probe([&] { t.CancelRange(); });
        EXPECT_EQ(t.FieldByName("ID").AsInteger(), 4);
    }
    // Moving on its own takes no lock beyond the read itself.
    probing = true;
    replies.clear();
    t.Next();
    probing = false;
    EXPECT_EQ(replies, std::vector<std::string>{"ok 1"});
}

TEST_F(SharedTableTest, RepositioningGoesOnWithoutTheLockWhileTheHelperHoldsTheTable) {
    ChildProcess& h = Helper();
    TVRDTable& t = MakeTable();
    t.SetTableLockRetries(2, 1);
    t.SetIndexName("IGRP");
    t.Open();
    // The helper holds the write lock for a while: the table's own lock
    // attempt gives up at once, the reads wait until the helper lets go.
    const auto whileHelperHolds = [&](auto&& step) {
        ASSERT_EQ(h.Call("lclock 4"), "ok 1");
        ASSERT_TRUE(h.Send("hold 300"));
        ASSERT_TRUE(h.Send("lcunlock 4"));
        step();
        EXPECT_EQ(h.Reply(), "ok");
        EXPECT_EQ(h.Reply(), "ok 1");
    };
    whileHelperHolds([&] { ApplyGroupRange(t, 2); });
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 2);
    EXPECT_EQ(Ids(t), "2,5");
    t.Last();
    whileHelperHolds([&] { t.CancelRange(); });
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 5);
    EXPECT_EQ(Ids(t), "3,6,1,4,2,5");
}

TEST_F(SharedTableTest, AnExclusiveTableIsTheDataSetsAlone) {
    ChildProcess& h = Helper(false);
    TVRDTable& t = MakeTable();
    t.SetExclusive(true);
    t.Open();
    EXPECT_EQ(h.Call("lcopen ROOMS").rfind("error ", 0), 0u);
    EXPECT_EQ(MessageOf([&] { t.SetExclusive(false); }), "Cannot perform this operation on an open dataset");
    t.Close();
    ASSERT_EQ(h.Call("lcopen ROOMS"), "ok");

    // The other way round: a table the helper has open cannot be had alone.
    EXPECT_NE(NativeErrorOf([&] { t.Open(); }), 0);
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.Cursor(), nullptr);
    t.SetExclusive(false);
    t.Open();
    EXPECT_EQ(Ids(t), "1,2,3,4,5,6");
}

TEST_F(SharedTableTest, AReadOnlyComponentMakesTheTableReadOnly) {
    // Alone on the file: a component would share the open one's storage.
    database_->Close();
    auto* reader = data::MakeComponent<TVRDDatabase>(form_.get());
    reader->SetDatabaseName("READER");
    reader->SetDatabaseFileName(File());
    reader->MultiUser = true;
    reader->SilentMode = true;
    reader->SetReadOnly(true);
    TVRDTable& t = MakeTable("READER");
    EXPECT_FALSE(t.ReadOnly());
    t.Open();
    EXPECT_TRUE(t.ReadOnly());
    EXPECT_FALSE(t.CanModify());
    EXPECT_EQ(MessageOf([&] { t.Append(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(MessageOf([&] { t.Edit(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(Ids(t), "1,2,3,4,5,6");
}

}  // namespace
}  // namespace vrd
