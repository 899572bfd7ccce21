// A query against another process that writes its table on a shared
// database file.
//
// A query builds its tree first; building opens every table leaf's dataset
// without reading a row (the leaf reads once its condition is set). The
// statement's lock step then takes the read locks, and a writer that holds
// the write lock (type 4), before the open or between the build and the
// lock step, makes that step try again and give up ("Table is locked",
// 20225) after its tries.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/statements/sql_union.h"
#include "platform/data/component.h"
#include "tests/engine/sql/query/query_fixture.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/engine/sql/session/shared_database.h"
#include "tests/support/child_process.h"
#include "tests/support/dataset/test_dataset.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

class SharedQueryTest : public test::EngineTest {
protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
        database_ = test::OpenSharedDatabase(form_.get(), dir_.File("shared.vdb"), "MAIN");
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        test::AddFields(fields, {{"CODIGO", DataType::Integer}});
        test::CreateTable(*database_, "T1", fields, indexes, constraints);
        helper_ = test::StartSharedHelper(dir_.File("shared.vdb"), "T1");
        query_ = std::make_unique<TVRDQuery>(form_.get());
        query_->SetDatabaseName("MAIN");
        query_->SetSQLText("SELECT CODIGO FROM T1");
    }
    void TearDown() override {
        query_.reset();
        helper_.reset();
        form_.reset();
        test::EngineTest::TearDown();
    }

    test::TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
    std::unique_ptr<test::ChildProcess> helper_;
    std::unique_ptr<TVRDQuery> query_;
};

TEST_F(SharedQueryTest, AWriterBetweenBuildAndLockMakesTheLockStepGiveUp) {
    TVRDSQLProcessor processor(query_.get());
    auto& statement = test::Parsed<TVRDSQLUnion>(processor, "SELECT CODIGO FROM T1");
    statement.SetLockRetry(3, 5);
    std::unique_ptr<TVRDRelationalAO> root = statement.BuildAO(query_.get(), false, nullptr, nullptr, false);

    ASSERT_EQ(helper_->Call("lclock 4"), "ok 1");
    EXPECT_FALSE(statement.LockResultTables(*root)) << "every try met the writer";
    ASSERT_EQ(helper_->Call("lcunlock 4"), "ok 1");

    // Nothing was left held: the writer gets its lock once the query is
    // done with its tries, and the query its locks once the writer is gone.
    ASSERT_TRUE(statement.LockResultTables(*root));
    EXPECT_EQ(helper_->Call("lclock 4"), "ok 0") << "the query holds its read locks";
    statement.UnlockResultTables(*root);
    EXPECT_EQ(helper_->Call("lclock 4"), "ok 1");
    EXPECT_EQ(helper_->Call("lcunlock 4"), "ok 1");
}

TEST_F(SharedQueryTest, AWriterBeforeTheOpenMakesTheLockStepGiveUp) {
    query_->SetLockRetry(3, 5);
    ASSERT_EQ(helper_->Call("lclock 4"), "ok 1");
    try {
        query_->Open();
        ADD_FAILURE() << "the query read a table another process writes";
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 20225);
    }
    EXPECT_FALSE(query_->Active());
    ASSERT_EQ(helper_->Call("lcunlock 4"), "ok 1");
    query_->Open();
    EXPECT_TRUE(query_->Eof());
    query_->Close();
    // The query's locks went with the Open.
    EXPECT_EQ(helper_->Call("lclock 4"), "ok 1");
    EXPECT_EQ(helper_->Call("lcunlock 4"), "ok 1");
}

}  // namespace
}  // namespace vrd
