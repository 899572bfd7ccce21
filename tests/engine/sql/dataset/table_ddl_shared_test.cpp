// Table DDL through TVRDTable on a multi-user file while an engine helper (a
// second process) has the table open: the changes that need the table to
// themselves are refused and change nothing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "platform/data/component.h"
#include "tests/engine/sql/dataset/shared_rooms.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/engine/sql/session/shared_database.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::ChildProcess;
using test::NativeErrorOf;

class SharedTableDdlTest : public test::SharedRoomsTest {
protected:
    void SetUp() override {
        SharedRoomsTest::SetUp();
        TVRDTable& t = Rooms();
        t.Open();
        AddRooms(t, 3);
        t.Close();
        StartHelper();
    }

    TVRDTable& Rooms() {
        auto* t = data::MakeComponent<TVRDTable>(form_.get());
        t->SetDatabaseName("MAIN");
        t->SetTableName("ROOMS");
        return *t;
    }
    // The table as this process sees it: record count and index names.
    std::string State() {
        TVRDTable& t = Rooms();
        t.Open();
        std::string state = std::to_string(t.RecordCount());
        const TVRDIndexDefs& indexes = t.Cursor()->GetIndexDefs();
        for (int32_t i = 0; i < indexes.GetCount(); ++i) state += " " + indexes.GetIndexDef(i)->Name();
        t.Close();
        return state;
    }
};

TEST_F(SharedTableDdlTest, AddIndexGivesUpWhenTheHelperHoldsTheTable) {
    const std::string before = State();
    EXPECT_EQ(before, "3 PK UCODE IGRP");
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "open table" : "closed table");
        TVRDTable& t = Rooms();
        t.SetIndexLockRetries(3, 5);
        if (open) t.Open();
        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { t.AddIndex("BYNAME", "NAME", 0); }, &message), 20228);
        EXPECT_NE(message.find("Cannot access table 'ROOMS' in exclusive mode. Table is open by another user"),
                  std::string::npos)
            << message;
        EXPECT_EQ(t.Active(), open);
        EXPECT_EQ(t.DatabaseFlags(), open ? 1 : 0);
        t.Close();
    }
    EXPECT_EQ(State(), before);
    // The lock was let go: once the helper closes, the index is built.
    ASSERT_EQ(helper_->Call("lcclose"), "ok");
    TVRDTable& t = Rooms();
    t.AddIndex("BYNAME", "NAME", 0);
    EXPECT_EQ(State(), before + " BYNAME");
}

TEST_F(SharedTableDdlTest, TableChangesAreRefusedWhileTheHelperHasTheTableOpen) {
    const std::string before = State();
    struct Case {
        const char* what;
        void (*run)(TVRDTable&);
    };
    const Case cases[] = {
        {"DeleteTable", [](TVRDTable& t) { t.DeleteTable(); }},
        {"EmptyTable", [](TVRDTable& t) { t.EmptyTable(); }},
        {"RenameTable", [](TVRDTable& t) { t.RenameTable("QUARTOS"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVRDTable& t = Rooms();
        EXPECT_EQ(NativeErrorOf([&] { c.run(t); }), 20208);
        EXPECT_EQ(t.TableName(), "ROOMS");
        EXPECT_EQ(t.DatabaseFlags(), 0);
        EXPECT_EQ(State(), before);
        EXPECT_TRUE(database_->TableExists("ROOMS"));
        EXPECT_FALSE(database_->TableExists("QUARTOS"));
        // The helper still reads its records.
        EXPECT_EQ(helper_->Call("lcseek 2"), "ok");
        EXPECT_EQ(helper_->Call("lcget NAME"), "ok Quarto 2");
    }
}

}  // namespace
}  // namespace vrd
