// The dataset on a multi-user file while an engine helper (a second process,
// started with exec) works on the same table through its own local cursor:
// the helper's record and table locks reach the dataset as engine errors,
// and the dataset's close lets its own record lock go.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/engine_error.h"
#include "platform/data/component.h"
#include "tests/engine/sql/dataset/shared_rooms.h"
#include "tests/engine/sql/session/shared_database.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/cursor_retries.h"
#include "tests/support/dataset/test_dataset.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::ChildProcess;
using test::NativeErrorOf;
using test::ShortCursorRetries;
using test::TestDataSet;

class SharedDataSetTest : public test::SharedRoomsTest {
protected:
    void SetUp() override {
        SharedRoomsTest::SetUp();
        ds_ = data::MakeComponent<TestDataSet>(form_.get());
        ds_->SetDatabaseName("MAIN");
        ds_->SetTableName("ROOMS");
        ds_->OnCursorMade = [](TVRDLocalCursor& cursor) { cursor.SetLockRetries(ShortCursorRetries()); };
        ds_->Open();
        AddRooms(*ds_, 3, 10);
        ds_->First();
    }

    ChildProcess& Helper() { return StartHelper(); }

    TestDataSet* ds_ = nullptr;
};

TEST_F(SharedDataSetTest, ARecordTheHelperEditsIsLockedForTheDataSet) {
    ChildProcess& h = Helper();
    ASSERT_EQ(h.Call("lcseek 1"), "ok");
    ASSERT_EQ(h.Call("lcedit"), "ok");
    ASSERT_EQ(ds_->FieldByName("ID").AsInteger(), 1);
    try {
        ds_->Edit();
        FAIL() << "no error";
    } catch (const EVRDEngineError& e) {
        EXPECT_EQ(e.ErrorCode, -12);
        EXPECT_STREQ(e.what(), "Verdanil Engine Error # -12 Record is locked");
    }
    EXPECT_EQ(ds_->State(), data::dsBrowse);
    EXPECT_EQ(ds_->OldValueBuffer(), nullptr) << "a refused edit keeps no copy";
    // Another record is free.
    ds_->Next();
    ds_->Edit();
    ds_->Cancel();
    ASSERT_EQ(h.Call("lccancel"), "ok");
}

TEST_F(SharedDataSetTest, ATableTheHelperWriteLocksCannotBeRead) {
    ChildProcess& h = Helper();
    ASSERT_EQ(h.Call("lclock 4"), "ok 1");
    EXPECT_EQ(NativeErrorOf([&] { ds_->Next(); }), 10026);
    ASSERT_EQ(h.Call("lcunlock 4"), "ok 1");
    ds_->First();
    ds_->Next();
    EXPECT_EQ(ds_->FieldByName("ID").AsInteger(), 2);
}

TEST_F(SharedDataSetTest, ClosingInEditLetsTheRecordGoAtOnce) {
    ChildProcess& h = Helper();
    ds_->Next();
    ds_->Edit();
    ds_->FieldByName("NAME").SetAsString("Alterado");
    ASSERT_EQ(h.Call("lcseek 2"), "ok");
    EXPECT_EQ(h.Call("lcedit"), "code -12") << "the dataset holds the record";
    ds_->Close();
    // The helper gives up after three short tries: the lock must be gone.
    EXPECT_EQ(h.Call("lcedit"), "ok");
    EXPECT_EQ(h.Call("lcget NAME"), "ok Quarto 2") << "the edit was dropped";
    EXPECT_EQ(h.Call("lccancel"), "ok");
}

// A transaction that wrote the table trusts what it read while its lock
// keeps the helper out; once it ends, the dataset that stayed open through
// it reads what the helper committed since.
TEST_F(SharedDataSetTest, AfterItsTransactionTheDataSetReadsWhatTheHelperCommittedSince) {
    ChildProcess& h = Helper();
    // The helper's edit, begun before the transaction, lets the
    // transaction's lock in; its post must wait for the transaction's end.
    ASSERT_EQ(h.Call("lcseek 2"), "ok");
    ASSERT_EQ(h.Call("lcedit"), "ok");
    ASSERT_EQ(h.Call("lcset NAME Quarto novo"), "ok");
    database_->StartTransaction();
    ds_->First();
    ds_->Edit();
    ds_->FieldByName("NAME").SetAsString("Sala 1");
    ds_->Post();
    EXPECT_EQ(h.Call("lcpost"), "code -13") << "the transaction keeps the helper's post out";
    ds_->Next();
    EXPECT_EQ(ds_->FieldByName("NAME").AsString(), "Quarto 2");
    database_->Commit();
    EXPECT_EQ(h.Call("lcpost"), "ok");
    ASSERT_EQ(h.Call("lcnew 11"), "ok");
    ASSERT_EQ(h.Call("lcpost"), "ok");

    std::vector<std::string> names;
    for (ds_->First(); !ds_->Eof(); ds_->Next()) names.push_back(ds_->FieldByName("NAME").AsString());
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "Sala 1");
    EXPECT_EQ(names[1], "Quarto novo");
    EXPECT_EQ(names[3], "Quarto 11");
}

}  // namespace
}  // namespace vrd
