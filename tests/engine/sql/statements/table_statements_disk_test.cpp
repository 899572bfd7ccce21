// The statements where only database files show what they do: COMMIT
// FLUSH writes the file to disk while COMMIT WORK does not (durable commits
// switched off, so the commit itself syncs nothing), a table of another
// file named before the table (a query reading one with its password), and
// CREATE INDEX giving up while another process has the table open.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "engine/sql/session/session_list.h"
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
#include "tests/support/sql_database.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {
namespace {

using files::FaultFileSystem;

class FileStatementTest : public EngineTest {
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
    // A closed component "READER" of the file.
    TVRDDatabase* MakeComponentFor(const std::string& file) {
        auto* reader = data::MakeComponent<TVRDDatabase>(form_.get());
        reader->SetDatabaseName("READER");
        reader->SetDatabaseFileName(file);
        reader->SilentMode = true;
        return reader;
    }

    FaultFileSystem fault_{files::CurrentFileSystem()};
    files::ScopedFileSystem scope_{fault_};
    TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
    std::unique_ptr<TVRDQuery> query_;
};

TEST_F(FileStatementTest, OnlyCommitFlushWritesTheFileToDisk) {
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

// A table of another database file, named before the table: each
// statement opens that file through a component of its own and frees it,
// also when it fails.
// A file deleted, renamed away or replaced under its name while open:
// its writes would vanish with it (or land in a file nobody opens), so the
// next write and the next transaction are refused, each time.
TEST_F(FileStatementTest, AFileGoneFromItsNameTakesNoMoreWrites) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> away;
    };
    const Case cases[] = {
        {"deleted", [](const std::string& path) { std::filesystem::remove(path); }},
        {"renamed away", [](const std::string& path) { std::filesystem::rename(path, path + ".bak"); }},
        {"replaced by a copy",
         [](const std::string& path) {
             std::filesystem::copy_file(path, path + ".new");
             std::filesystem::rename(path + ".new", path);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "GONE" + std::to_string(++n);
        const std::string path = dir_.File(name + ".vdb");
        TVRDDatabase* database = MakeFileDatabase(form_.get(), name, path);
        TVRDQuery q(nullptr);
        q.SetDatabaseName(name);
        auto exec = [&](const std::string& text) {
            q.SetSQLText(text);
            q.ExecSQL();
        };
        exec("CREATE TABLE T (A INTEGER)");
        exec("INSERT INTO T (A) VALUES (1)");
        c.away(path);
        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { exec("INSERT INTO T (A) VALUES (2)"); }, &message), 20923);
        EXPECT_NE(message.find("Database file '" + path + "' was deleted or replaced while in use"), std::string::npos)
            << message;
        EXPECT_EQ(NativeErrorOf([&] { exec("INSERT INTO T (A) VALUES (3)"); }), 20923);
        EXPECT_EQ(NativeErrorOf([&] { database->StartTransaction(); }), 20923);
        EXPECT_FALSE(database->InTransaction());
        database->Close();
    }
}

TEST_F(FileStatementTest, StatementsOnATableOfAnotherFile) {
    const std::string other = dir_.File("other.vdb");
    MakeFileDatabase(form_.get(), "OTHER", other)->Close();
    const std::string t = "[" + other + "].T";
    const int32_t components = DefaultSession()->DatabaseCount();
    Exec("CREATE TABLE " + t + " (A INTEGER)");
    Exec("ALTER TABLE " + t + " ADD (B VARCHAR(5))");
    Exec("CREATE INDEX IX ON " + t + " (B NOCASE)");
    Exec("DROP INDEX [" + other + "].T.IX");
    Exec("RENAME TABLE " + t + " TO U");
    EXPECT_EQ(NativeErrorOf([&] { Exec("CREATE TABLE [" + other + "].U (A INTEGER)"); }), 30247);
    EXPECT_EQ(NativeErrorOf([&] { Exec("ALTER TABLE " + t + " ADD (C INTEGER)"); }), 30265);
    EXPECT_EQ(DefaultSession()->DatabaseCount(), components);
    EXPECT_FALSE(database_->TableExists("U")) << "nothing in the query's own file";
    TVRDDatabase* reader = MakeComponentFor(other);
    std::vector<std::string> names;
    reader->GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"U"});
    TVRDTable u(nullptr);
    u.SetDatabaseName("READER");
    u.SetTableName("U");
    u.Open();
    EXPECT_EQ(u.FieldCount(), 2);
    u.Close();
    Exec("DROP TABLE [" + other + "].U");
    names.clear();
    reader->GetTableNames(names);
    EXPECT_TRUE(names.empty());
}

// A query reads a table of another, encrypted file named with its password
// through a component of its own, freed again; a wrong password opens
// nothing.
TEST_F(FileStatementTest, AQueryReadsATableOfAnotherFileWithItsPassword) {
    const std::string other = dir_.File("other.vdb");
    TVRDDatabase* owner = MakeComponentFor(other);
    owner->Password = "segredo";
    owner->CipherId = 3;
    owner->CreateDatabase();
    owner->Open();
    TVRDQuery filler(nullptr);
    filler.SetDatabaseName("READER");
    for (const char* text : {"CREATE TABLE T (A INTEGER)", "INSERT INTO T VALUES (7), (8)"}) {
        filler.SetSQLText(text);
        filler.ExecSQL();
    }
    owner->Close();
    // The components that have the other file open.
    auto openOnOther = [&] {
        int32_t n = 0;
        for (int32_t i = 0; i < DefaultSession()->DatabaseCount(); ++i) {
            const TVRDDatabase* d = DefaultSession()->Database(i);
            if (d->Connected() && d->DatabaseFileName() == other) ++n;
        }
        return n;
    };
    query_->SetSQLText("SELECT A FROM [" + other + "].T X PASSWORD 'segredo' WHERE X.A > 7");
    query_->Open();
    EXPECT_EQ(openOnOther(), 1) << "the statement's own component";
    ASSERT_FALSE(query_->Eof());
    EXPECT_EQ(query_->Fields(0).AsInteger(), 8);
    query_->Close();
    EXPECT_EQ(openOnOther(), 0);
    query_->SetSQLText("SELECT A FROM [" + other + "].T PASSWORD 'errada'");
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { query_->Open(); }, &message), 10303);
    EXPECT_NE(message.find("Cannot open database - incorrect password"), std::string::npos) << message;
    EXPECT_FALSE(query_->Active());
    EXPECT_EQ(openOnOther(), 0);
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
