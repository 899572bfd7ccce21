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

// Rows posted through the dataset show in its next walk, count and record
// numbers at once, whether the walk before built the set of the cursor's
// rows or not, with and without a filter, and a rolled back transaction's
// rows go again: the dataset keeps no record of a row of its own apart
// from the table.
TEST_F(SharedDataSetTest, RowsPostedThroughTheDataSetShowInItsNextWalkAndCount) {
    std::vector<int32_t> stored = {1, 2, 3};
    const auto post = [&](int32_t from, int32_t to) {
        for (int32_t id = from; id <= to; ++id) {
            ds_->Append();
            ds_->FieldByName("ID").SetAsInteger(id);
            ds_->FieldByName("CODE").SetAsInteger(id);
            ds_->FieldByName("GRP").SetAsInteger(id % 10);
            ds_->FieldByName("NAME").SetAsString("Quarto " + std::to_string(id));
            ds_->Post();
        }
    };
    const auto shown = [&] {
        std::vector<int32_t> ids;
        for (ds_->First(); !ds_->Eof(); ds_->Next()) ids.push_back(ds_->FieldByName("ID").AsInteger());
        return ids;
    };
    const auto passing = [&](bool filtered) {
        std::vector<int32_t> ids;
        for (int32_t id : stored)
            if (!filtered || id % 10 == 1) ids.push_back(id);
        return ids;
    };
    struct Step {
        const char* what;
        int32_t from, to;
        bool filtered, rollback;
    } steps[] = {{"a few after a walk", 4, 6, false, false},
                 {"many more", 7, 300, false, false},
                 {"filtered", 301, 340, true, false},
                 {"filtered, rolled back", 341, 380, true, true},
                 {"unfiltered, rolled back", 381, 420, false, true},
                 {"unfiltered after a rollback", 421, 430, false, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ds_->SetFilter("GRP = 1");
        ds_->SetFiltered(step.filtered);
        ASSERT_EQ(shown(), passing(step.filtered));
        ASSERT_EQ(ds_->RecordCount(), static_cast<int>(passing(step.filtered).size()));
        if (step.rollback) database_->StartTransaction();
        post(step.from, step.to);
        const std::vector<int32_t> before = stored;
        for (int32_t id = step.from; id <= step.to; ++id) stored.push_back(id);
        EXPECT_EQ(ds_->RecordCount(), static_cast<int>(passing(step.filtered).size()));
        EXPECT_EQ(shown(), passing(step.filtered));
        ds_->Last();
        EXPECT_EQ(ds_->RecNo(), static_cast<int>(passing(step.filtered).size()));
        if (step.rollback) {
            database_->Rollback();
            stored = before;
            ds_->Refresh();
            EXPECT_EQ(ds_->RecordCount(), static_cast<int>(passing(step.filtered).size()));
            EXPECT_EQ(shown(), passing(step.filtered));
        }
    }
}

}  // namespace
}  // namespace vrd
