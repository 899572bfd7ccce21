// The table locks a query takes through its leaves, against another process
// that writes the same shared database file.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/table_ao.h"
#include "engine/sql/session/database.h"
#include "platform/data/component.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/engine/sql/session/shared_database.h"
#include "tests/support/child_process.h"
#include "tests/support/dataset/test_dataset.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

// Sets one leaf and a helper process against each other over table T1 in a shared file. SetUp
// opens the database and creates the table before a helper is started on it, and the test then
// lets each side take the lock while the other holds it. The helper's answers show what the leaf's
// lock does outside this process, which the leaf's own flag cannot.
class SharedLeafTest : public test::EngineTest {
protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
        database_ = test::OpenSharedDatabase(form_.get(), File(), "MAIN");
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        test::AddFields(fields, {{"CODIGO", DataType::Integer}});
        test::CreateTable(*database_, "T1", fields, indexes, constraints);
    }
    void TearDown() override {
        // The helper goes first, then the component the database was opened with. The directory is
        // a member and outlives both, as it is destroyed only after TearDown.
        helper_.reset();
        form_.reset();
        test::EngineTest::TearDown();
    }
    std::string File() { return dir_.File("shared.vdb"); }
    test::ChildProcess& Helper() {
        // A second call replaces the helper, which leaves a reference from the first one dangling.
        helper_ = test::StartSharedHelper(File(), "T1");
        return *helper_;
    }

    test::TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
    std::unique_ptr<test::ChildProcess> helper_;
};

TEST_F(SharedLeafTest, ALeafHoldsItsReadLockFromLockTablesToUnlockTables) {
    auto table = std::make_unique<TVRDTable>(nullptr);
    table->SetDatabaseName("MAIN");
    table->SetTableName("T1");
    TVRDAOTable leaf("T1", std::move(table), database_, "");
    test::ChildProcess& h = Helper();

    ASSERT_TRUE(leaf.LockTables());
    // The answer "ok 0" means the helper did not get the lock, "ok 1" that it did.
    EXPECT_EQ(h.Call("lclock 4"), "ok 0") << "no writer while the query reads";
    ASSERT_TRUE(leaf.UnlockTables());
    EXPECT_FALSE(leaf.TablesLocked);
    ASSERT_EQ(h.Call("lclock 4"), "ok 1");

    EXPECT_FALSE(leaf.LockTables()) << "two short tries against a writer";
    // A failed try leaves the flag down, so the same leaf can lock again once the helper has let
    // go.
    EXPECT_FALSE(leaf.TablesLocked);
    ASSERT_EQ(h.Call("lcunlock 4"), "ok 1");
    EXPECT_TRUE(leaf.LockTables());
    EXPECT_TRUE(leaf.UnlockTables());
    // The helper can lock once more, which proves that the second UnlockTables released the lock
    // as well.
    EXPECT_EQ(h.Call("lclock 4"), "ok 1");
    EXPECT_EQ(h.Call("lcunlock 4"), "ok 1");
}

}  // namespace
}  // namespace vrd
