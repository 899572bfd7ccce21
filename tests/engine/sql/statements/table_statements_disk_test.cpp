// The index and transaction statements where only a database file shows
// what they do: COMMIT FLUSH writes the file to disk while COMMIT WORK does
// not (durable commits switched off, so the commit itself syncs nothing),
// and CREATE INDEX gives up while another process has the table open.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/file/disk_page_manager.h"
#include "platform/data/component.h"
#include "platform/data/field.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/file.h"
#include "tests/engine/sql/dataset/shared_rooms.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/engine/sql/statements/ddl_test_support.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {
namespace {

using files::FaultFileSystem;

class CommitFlushTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
        database_ = MakeFileDatabase(form_.get(), "HOTEL", dir_.File("hotel.vdb"));
        auto* storage = dynamic_cast<TVRDDiskDatabaseData*>(database_->EngineSession()->GetStorage());
        ASSERT_NE(storage, nullptr);
        storage->DiskPageManager()->SetDurableCommits(false);
        query_ = std::make_unique<TVRDQuery>(nullptr);
        query_->SetDatabaseName("HOTEL");
    }
    void TearDown() override {
        query_.reset();
        form_.reset();
        EngineTest::TearDown();
    }
    void Exec(const std::string& text) {
        query_->SetSQLText(text);
        query_->ExecSQL();
    }
    void AppendRow(int32_t a) {
        TVRDTable t(nullptr);
        t.SetDatabaseName("HOTEL");
        t.SetTableName("T");
        t.Open();
        t.Append();
        t.FieldByName("A").SetAsInteger(a);
        t.Post();
        t.Close();
    }
    int64_t Syncs() const { return fault_.Calls(FaultFileSystem::kSync); }

    FaultFileSystem fault_{files::CurrentFileSystem()};
    files::ScopedFileSystem scope_{fault_};
    TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
    std::unique_ptr<TVRDQuery> query_;
};

TEST_F(CommitFlushTest, OnlyCommitFlushWritesTheFileToDisk) {
    Exec("CREATE TABLE T (A INTEGER)");
    for (const char* commit : {"COMMIT", "COMMIT WORK"}) {
        SCOPED_TRACE(commit);
        Exec("START TRANSACTION");
        AppendRow(1);
        const int64_t before = Syncs();
        Exec(commit);
        EXPECT_EQ(Syncs(), before);
    }
    Exec("START TRANSACTION");
    AppendRow(2);
    const int64_t before = Syncs();
    Exec("COMMIT FLUSH");
    EXPECT_GT(Syncs(), before);
    EXPECT_FALSE(database_->InTransaction());
}

class SharedIndexStatementTest : public SharedRoomsTest {};

TEST_F(SharedIndexStatementTest, CreateIndexGivesUpWhileAnotherProcessHasTheTableOpen) {
    StartHelper();
    TVRDQuery query(nullptr);
    query.SetDatabaseName("MAIN");
    query.SetSQLText("CREATE INDEX BYNAME ON ROOMS (NAME)");
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { query.ExecSQL(); }, &message), 20228);
    EXPECT_EQ(message, "Cannot access table 'ROOMS' in exclusive mode. Table is open by another user - Native error: 20228");
    ASSERT_EQ(helper_->Call("lcclose"), "ok");
    query.ExecSQL();
    TVRDTable rooms(nullptr);
    rooms.SetDatabaseName("MAIN");
    rooms.SetTableName("ROOMS");
    rooms.IndexDefs().Update();
    EXPECT_GE(rooms.IndexDefs().IndexOf("BYNAME"), 0);
}

}  // namespace
}  // namespace vrd::test
