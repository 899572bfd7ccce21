// A prepared INSERT run again and again on a multi-user disk file while
// another process (vrdtool sql) writes to the same table between the runs:
// inside a transaction the table's stored state (record count, autoinc
// counter, the pages) is read once its transaction lock is taken and
// trusted while that lock lasts; a state kept past the transaction's end
// would lose the other process's rows or refuse its keys wrongly.
//
// The long form compares thousands of INSERTs with SQLite: nulls, repeated
// values and key violations on the primary key and on a unique index, in
// transactions committed and rolled back and alone; every INSERT must
// succeed or fail as SQLite's and the table must hold SQLite's rows after
// every round. VRD_LONG_TESTS=1 runs four times the rounds.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/file/disk_page_manager.h"
#include "platform/data/component.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "tests/engine/sql/query/shared_file_fixture.h"
#include "tests/support/disk_retries.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {
namespace {

bool LongRun() {
    const char* value = std::getenv("VRD_LONG_TESTS");
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

class PreparedInsertTest : public SharedFileTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        OpenSharedFile([](TVRDDatabase& database) { database.SetDiskRetries(UniformRetries(2000, 5)); });
        ASSERT_FALSE(HasFatalFailure());
        // What is compared is the data, not its way to the disk.
        auto* storage = dynamic_cast<TVRDDiskDatabaseData*>(database_->EngineSession()->GetStorage());
        ASSERT_NE(storage, nullptr);
        storage->DiskPageManager()->SetDurableCommits(false);
    }

    // Runs text in the other process, which must succeed.
    void Other(const std::string& text) {
        const ToolResult r = RunTool(VRDTOOL_PATH, {"sql", file_}, text);
        ASSERT_EQ(r.exitCode, 0) << text << ": " << r.err;
    }
    std::unique_ptr<TVRDQuery> Query(const std::string& text) {
        auto q = std::make_unique<TVRDQuery>(nullptr);
        q->SetDatabaseName("SHARED");
        q->SetSQLText(text);
        return q;
    }
    // The rows of text, fields joined by "|", null as "\N".
    std::vector<std::string> Rows(const std::string& text) {
        auto q = Query(text);
        q->Open();
        std::vector<std::string> rows;
        for (q->First(); !q->Eof(); q->Next()) {
            std::string row;
            for (int c = 0; c < q->FieldCount(); ++c)
                row += (c > 0 ? "|" : "") + (q->Fields(c).IsNull() ? std::string("\\N") : q->Fields(c).AsString());
            rows.push_back(row);
        }
        q->Close();
        return rows;
    }
    // The table open in a dataset of this process, as a window shows it:
    // its storage stays loaded between the statements and transactions.
    std::unique_ptr<TVRDTable> Shown(const std::string& name) {
        auto table = std::make_unique<TVRDTable>(nullptr);
        table->SetDatabaseName("SHARED");
        table->SetTableName(name);
        table->Open();
        return table;
    }
    void CheckFile() {
        form_.reset();
        database_ = nullptr;
        const ToolResult check = RunTool(VRDTOOL_PATH, {"check", file_});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }
};

// The autoinc counter and the record count a transaction starts from are
// the ones the other process left, after a commit and after a rollback.
TEST_F(PreparedInsertTest, ATransactionStartsFromWhatTheOtherProcessCommittedBefore) {
    Other("CREATE TABLE G (ID AUTOINC, NOME VARCHAR(10), PRIMARY KEY (ID))");
    std::unique_ptr<TVRDTable> shown = Shown("G");
    auto insert = Query("INSERT INTO G (NOME) VALUES (:n)");
    insert->Prepare();
    const auto insertRows = [&](const std::string& prefix, int32_t n) {
        for (int32_t i = 1; i <= n; ++i) {
            insert->Params()[0].SetAsString(prefix + std::to_string(i));
            insert->ExecSQL();
        }
    };
    const auto countAndMax = [&] { return Rows("SELECT COUNT(*), MAX(ID) FROM G"); };
    using Rows_ = std::vector<std::string>;
    database_->StartTransaction();
    insertRows("A", 3);
    EXPECT_EQ(countAndMax(), Rows_{"3|3"});
    database_->Commit();

    Other("INSERT INTO G (NOME) VALUES ('B1'); INSERT INTO G (NOME) VALUES ('B2');");
    database_->StartTransaction();
    insertRows("C", 2);
    EXPECT_EQ(countAndMax(), Rows_{"7|7"}) << "the new transaction starts from the other process's rows";
    database_->Rollback();
    EXPECT_EQ(countAndMax(), Rows_{"5|5"});

    Other("INSERT INTO G (NOME) VALUES ('D1');");
    const std::vector<std::string> before = Rows("SELECT ID, NOME FROM G ORDER BY ID");
    database_->StartTransaction();
    insertRows("E", 2);
    database_->Commit();
    std::vector<std::string> after = Rows("SELECT ID, NOME FROM G ORDER BY ID");
    ASSERT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + long(before.size())), before);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM G WHERE NOME LIKE 'E%'"), Rows_{"2"});
    insert.reset();
    shown.reset();
    CheckFile();
}

TEST_F(PreparedInsertTest, ThousandsOfRunsMatchSqlite) {
    Other(
        "CREATE TABLE K (ID INTEGER, U INTEGER, G INTEGER, NAME VARCHAR(12), PRIMARY KEY (ID));"
        "CREATE UNIQUE INDEX K_U ON K (U); CREATE INDEX K_G ON K (G);");
    sqlite3* peer = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &peer), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closePeer(peer, sqlite3_close);
    const auto peerExec = [&](const std::string& sql) {
        return sqlite3_exec(peer, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    ASSERT_TRUE(peerExec("CREATE TABLE K (ID INTEGER PRIMARY KEY, U INTEGER NOT NULL UNIQUE, G INTEGER, NAME TEXT)"));
    sqlite3_stmt* peerInsert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(peer, "INSERT INTO K VALUES (?, ?, ?, ?)", -1, &peerInsert, nullptr), SQLITE_OK);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalize(peerInsert, sqlite3_finalize);
    const auto peerRows = [&] {
        std::vector<std::string> rows;
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(peer, "SELECT ID, U, G, NAME FROM K ORDER BY ID", -1, &q, nullptr);
        while (sqlite3_step(q) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < 4; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q, c));
                row += (c > 0 ? "|" : "") + std::string(text == nullptr ? "\\N" : text);
            }
            rows.push_back(row);
        }
        sqlite3_finalize(q);
        return rows;
    };

    std::unique_ptr<TVRDTable> shown = Shown("K");
    auto insert = Query("INSERT INTO K VALUES (:id, :u, :g, :n)");
    insert->Prepare();
    std::mt19937 random(53);
    const auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    enum class Wrap { Alone, Committed, RolledBack };
    const int32_t rounds = LongRun() ? 48 : 12;
    int32_t otherId = 100000;
    for (int32_t round = 0; round < rounds && !HasFailure(); ++round) {
        const auto wrap = static_cast<Wrap>(pick(0, 2));
        SCOPED_TRACE("round " + std::to_string(round) +
                     (wrap == Wrap::Alone       ? " alone"
                      : wrap == Wrap::Committed ? " committed"
                                                : " rolled back"));
        if (wrap != Wrap::Alone) {
            database_->StartTransaction();
            ASSERT_TRUE(peerExec("BEGIN"));
        }
        const int32_t statements = wrap == Wrap::Alone ? 25 : 250;
        for (int32_t i = 0; i < statements; ++i) {
            // Ids and unique values from a small range repeat: key
            // violations grow common as the table fills.
            const int32_t id = pick(1, 3000);
            const int32_t u = pick(1, 6000);
            const bool nullG = pick(0, 4) == 0, nullName = pick(0, 6) == 0;
            const int32_t g = pick(-3, 3);
            const std::string name = "N" + std::to_string(pick(0, 999));
            data::TParams& params = insert->Params();
            params[0].SetAsInteger(id);
            params[1].SetAsInteger(u);
            if (nullG) {
                params[2].SetDataType(rtl::ftInteger);
                params[2].Clear();
            } else {
                params[2].SetAsInteger(g);
            }
            if (nullName) {
                params[3].SetDataType(rtl::ftString);
                params[3].Clear();
            } else {
                params[3].SetAsString(name);
            }
            sqlite3_reset(peerInsert);
            sqlite3_bind_int(peerInsert, 1, id);
            sqlite3_bind_int(peerInsert, 2, u);
            if (nullG)
                sqlite3_bind_null(peerInsert, 3);
            else
                sqlite3_bind_int(peerInsert, 3, g);
            if (nullName)
                sqlite3_bind_null(peerInsert, 4);
            else
                sqlite3_bind_text(peerInsert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
            const bool peerStored = sqlite3_step(peerInsert) == SQLITE_DONE;
            bool stored = true;
            try {
                insert->ExecSQL();
            } catch (const std::exception&) {
                stored = false;
            }
            ASSERT_EQ(stored, peerStored)
                << "INSERT " << id << ", " << u << ", " << (nullG ? std::string("null") : std::to_string(g)) << ", "
                << (nullName ? std::string("null") : name);
        }
        if (wrap == Wrap::Committed) {
            database_->Commit();
            ASSERT_TRUE(peerExec("COMMIT"));
        } else if (wrap == Wrap::RolledBack) {
            database_->Rollback();
            ASSERT_TRUE(peerExec("ROLLBACK"));
        }
        ASSERT_EQ(Rows("SELECT ID, U, G, NAME FROM K ORDER BY ID"), peerRows());
        // The other process adds rows of its own, and one whose key this
        // process's next INSERTs may meet.
        std::string script;
        for (int32_t k = 0; k < 3; ++k) {
            ++otherId;
            const std::string values = std::to_string(otherId) + ", " + std::to_string(otherId) + ", 9, 'P'";
            script += "INSERT INTO K VALUES (" + values + ");\n";
            ASSERT_TRUE(peerExec("INSERT INTO K VALUES (" + values + ")"));
        }
        const std::string values =
            std::to_string(pick(1, 3000)) + ", " + std::to_string(6000 + round + 1) + ", NULL, 'Q'";
        if (peerExec("INSERT INTO K VALUES (" + values + ")")) script += "INSERT INTO K VALUES (" + values + ");\n";
        Other(script);
        ASSERT_EQ(Rows("SELECT ID, U, G, NAME FROM K ORDER BY ID"), peerRows());
    }
    insert.reset();
    shown.reset();
    CheckFile();
}

}  // namespace
}  // namespace vrd::test
