// Deletes that empty record pages, by SQL and through a table dataset,
// inside and outside transactions, on single-user and multi-user files: an
// emptied page leaves the table's page index at once, while the deleting
// cursor (and any other cursor of the session) may still stand on one of
// its records and must move on to the page after or before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/storage/disk/database_check.h"
#include "platform/data/component.h"
#include "platform/data/field.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/disk_retries.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {
namespace {

using Keep = std::function<bool(int32_t)>;

// G (ID AUTOINC primary key, NAME with an index of its own) in a new file,
// opened single-user or multi-user by the parameter.
class MassDeleteTest : public EngineTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
        {
            std::unique_ptr<TVRDDatabase> creator(data::MakeComponent<TVRDDatabase>(form_.get()));
            creator->SetDatabaseName("CREATOR");
            creator->SetDatabaseFileName(File());
            creator->PageSize = 4096;
            creator->CreateDatabase();
        }
        database_ = data::MakeComponent<TVRDDatabase>(form_.get());
        database_->SetDatabaseName("HOTEL");
        database_->SetDatabaseFileName(File());
        database_->MultiUser = GetParam();
        database_->SilentMode = true;
        database_->SetDiskRetries(UniformRetries(20, 5));
        database_->Open();
        query_ = std::make_unique<TVRDQuery>(nullptr);
        query_->SetDatabaseName("HOTEL");
    }
    void TearDown() override {
        query_.reset();
        form_.reset();
        EngineTest::TearDown();
    }

    std::string File() { return dir_.File("deletes.vdb"); }
    int32_t Exec(const std::string& text) {
        query_->SetSQLText(text);
        query_->ExecSQL();
        return query_->RowsAffected();
    }
    // A fresh G with rows 1..count, added in one transaction.
    void MakeTable(int32_t count) {
        Exec("CREATE TABLE G (ID AUTOINC, NAME VARCHAR(40), PRIMARY KEY (ID))");
        Exec("CREATE INDEX G_NAME ON G (NAME)");
        database_->StartTransaction();
        for (int32_t i = 1; i <= count; ++i) Exec("INSERT INTO G (NAME) VALUES ('Hospede " + std::to_string(i) + "')");
        database_->Commit();
    }
    static std::vector<int32_t> Expected(int32_t count, const Keep& keep) {
        std::vector<int32_t> ids;
        for (int32_t i = 1; i <= count; ++i)
            if (keep(i)) ids.push_back(i);
        return ids;
    }
    // G's ids in storage order and in the order of the NAME index (mapped
    // back to ids, sorted): both must hold the same rows.
    std::vector<int32_t> Ids(const std::string& index = "") {
        TVRDTable g(nullptr);
        g.SetDatabaseName("HOTEL");
        g.SetTableName("G");
        if (!index.empty()) g.SetIndexName(index);
        g.Open();
        std::vector<int32_t> ids;
        for (g.First(); !g.Eof(); g.Next()) {
            const int32_t id = g.FieldByName("ID").AsInteger();
            EXPECT_EQ(g.FieldByName("NAME").AsString(), "Hospede " + std::to_string(id));
            ids.push_back(id);
        }
        g.Close();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    void ExpectRows(const std::vector<int32_t>& expected) {
        EXPECT_EQ(Ids(), expected);
        EXPECT_EQ(Ids("G_NAME"), expected);
    }
    // The file checks clean once every component has let it go.
    void ExpectSoundFile() {
        query_.reset();
        form_.reset();
        const TVRDDatabaseCheck check = CheckDatabaseFile(File(), TVRDPassword{});
        for (const std::string& problem : check.Problems) ADD_FAILURE() << problem;
    }

    TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
    std::unique_ptr<TVRDQuery> query_;
};

struct SqlCase {
    const char* Name;
    int32_t Rows;
    const char* Where;  // appended to DELETE FROM G
    Keep KeepRow;
};

// Each case empties pages in the middle, at the end or everywhere; the
// statement runs alone (its own automatic transaction), inside START
// TRANSACTION ... COMMIT, and inside one rolled back.
TEST_P(MassDeleteTest, SqlDeletesOfAnySize) {
    const std::vector<SqlCase> cases = {
        {"the tail of 200", 200, " WHERE ID > 165", [](int32_t id) { return id <= 165; }},
        {"all of 180", 180, "", [](int32_t) { return false; }},
        {"all of 400", 400, "", [](int32_t) { return false; }},
        {"the middle of 400", 400, " WHERE ID > 60 AND ID <= 340", [](int32_t id) { return id <= 60 || id > 340; }},
        {"the head of 400", 400, " WHERE ID <= 390", [](int32_t id) { return id > 390; }},
        {"every other of 400", 400, " WHERE NAME LIKE '%0' OR NAME LIKE '%2' OR NAME LIKE '%4' OR NAME LIKE '%6' OR "
                                    "NAME LIKE '%8'",
         [](int32_t id) { return id % 2 == 1; }},
    };
    for (const SqlCase& c : cases) {
        for (const char* mode : {"alone", "committed", "rolled back"}) {
            SCOPED_TRACE(std::string(c.Name) + ", " + mode);
            MakeTable(c.Rows);
            const std::string mode_name = mode;
            if (mode_name != "alone") Exec("START TRANSACTION");
            const int32_t kept = static_cast<int32_t>(Expected(c.Rows, c.KeepRow).size());
            EXPECT_EQ(Exec(std::string("DELETE FROM G") + c.Where), c.Rows - kept);
            if (mode_name == "committed") Exec("COMMIT");
            if (mode_name == "rolled back") Exec("ROLLBACK");
            ExpectRows(Expected(c.Rows, mode_name == "rolled back" ? Keep([](int32_t) { return true; }) : c.KeepRow));
            // The freed pages take new rows.
            Exec("INSERT INTO G (NAME) SELECT NAME FROM G WHERE ID <= 20");
            Exec("DROP TABLE G");
        }
    }
    ExpectSoundFile();
}

// A dataset walks the table in a transaction and deletes as it goes (the
// night audit's loop), committed or rolled back; then once more outside a
// transaction.
TEST_P(MassDeleteTest, ADatasetDeletesPageAfterPageInATransaction) {
    struct LoopCase {
        const char* Name;
        Keep KeepRow;
    };
    const std::vector<LoopCase> cases = {
        {"every row", [](int32_t) { return false; }},
        {"all but every seventh", [](int32_t id) { return id % 7 == 0; }},
        {"rows 90 to 310", [](int32_t id) { return id < 90 || id > 310; }},
    };
    constexpr int32_t kRows = 400;
    for (const LoopCase& c : cases) {
        for (const char* mode : {"committed", "rolled back", "outside"}) {
            SCOPED_TRACE(std::string(c.Name) + ", " + mode);
            const std::string mode_name = mode;
            MakeTable(kRows);
            TVRDTable g(nullptr);
            g.SetDatabaseName("HOTEL");
            g.SetTableName("G");
            g.Open();
            if (mode_name != "outside") database_->StartTransaction();
            int32_t deleted = 0;
            for (g.First(); !g.Eof();) {
                if (c.KeepRow(g.FieldByName("ID").AsInteger())) {
                    g.Next();
                } else {
                    g.Delete();
                    ++deleted;
                }
            }
            const std::vector<int32_t> kept = Expected(kRows, c.KeepRow);
            EXPECT_EQ(deleted, kRows - static_cast<int32_t>(kept.size()));
            // Backwards over what is left, in the same transaction.
            int32_t back = 0;
            for (g.Last(); !g.Bof(); g.Prior()) ++back;
            EXPECT_EQ(back, static_cast<int32_t>(kept.size()));
            g.Close();
            if (mode_name == "committed") database_->Commit();
            if (mode_name == "rolled back") database_->Rollback();
            ExpectRows(mode_name == "rolled back" ? Expected(kRows, [](int32_t) { return true; }) : kept);
            Exec("DROP TABLE G");
        }
    }
    ExpectSoundFile();
}

// Another dataset of the session stands on a row whose page the session
// empties; from there it moves on to the rows after and before the gap.
TEST_P(MassDeleteTest, AnotherCursorMovesOffAnEmptiedPage) {
    constexpr int32_t kLow = 100;
    constexpr int32_t kHigh = 300;
    for (bool inTransaction : {true, false}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside");
        MakeTable(400);
        TVRDTable watcher(nullptr);
        watcher.SetDatabaseName("HOTEL");
        watcher.SetTableName("G");
        watcher.Open();
        ASSERT_TRUE(watcher.Locate("ID", rtl::TVariant::Integer(200), {}));
        if (inTransaction) database_->StartTransaction();
        Exec("DELETE FROM G WHERE ID >= " + std::to_string(kLow) + " AND ID <= " + std::to_string(kHigh));
        watcher.Next();
        ASSERT_FALSE(watcher.Eof());
        EXPECT_EQ(watcher.FieldByName("ID").AsInteger(), kHigh + 1);
        ASSERT_TRUE(watcher.Locate("ID", rtl::TVariant::Integer(kHigh + 1), {}));
        watcher.Prior();
        watcher.Prior();
        EXPECT_EQ(watcher.FieldByName("ID").AsInteger(), kLow - 2);
        watcher.Close();
        if (inTransaction) database_->Commit();
        Exec("DROP TABLE G");
    }
    ExpectSoundFile();
}

// Rows with MEMO values deleted by SQL inside a transaction (committed or
// rolled back) and alone: the rows deleted under the transaction's lock give
// their values' space back as the first one does, the rows left keep their
// values, and the file checks clean.
TEST_P(MassDeleteTest, SqlDeletesOfRowsWithMemos) {
    constexpr int32_t kRows = 240;
    const auto note = [](int32_t id) { return std::string(static_cast<size_t>(100 + id % 50), 'a' + id % 26); };
    const Keep keep = [](int32_t id) { return id <= 40 || id > 200; };
    for (const char* mode : {"committed", "rolled back", "alone"}) {
        SCOPED_TRACE(mode);
        const std::string mode_name = mode;
        Exec("CREATE TABLE M (ID INTEGER, NOTE MEMO, PRIMARY KEY (ID))");
        database_->StartTransaction();
        for (int32_t i = 1; i <= kRows; ++i)
            Exec("INSERT INTO M (ID, NOTE) VALUES (" + std::to_string(i) + ", '" + note(i) + "')");
        database_->Commit();
        if (mode_name != "alone") Exec("START TRANSACTION");
        const auto kept = static_cast<int32_t>(Expected(kRows, keep).size());
        EXPECT_EQ(Exec("DELETE FROM M WHERE ID > 40 AND ID <= 200"), kRows - kept);
        if (mode_name == "committed") Exec("COMMIT");
        if (mode_name == "rolled back") Exec("ROLLBACK");
        const std::vector<int32_t> expected =
            Expected(kRows, mode_name == "rolled back" ? Keep([](int32_t) { return true; }) : keep);
        query_->SetSQLText("SELECT ID, NOTE FROM M ORDER BY ID");
        query_->Open();
        std::vector<int32_t> ids;
        for (; !query_->Eof(); query_->Next()) {
            const int32_t id = query_->FieldByName("ID").AsInteger();
            EXPECT_EQ(query_->FieldByName("NOTE").AsString(), note(id)) << id;
            ids.push_back(id);
        }
        query_->Close();
        EXPECT_EQ(ids, expected);
        Exec("DROP TABLE M");
    }
    ExpectSoundFile();
}

INSTANTIATE_TEST_SUITE_P(Files, MassDeleteTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "MultiUser" : "SingleUser"; });

}  // namespace
}  // namespace vrd::test
