// Prepared INSERTs run again and again as a load does, compared with
// SQLite: keys mostly growing (each goes after the last entry of its
// index), the last key again (refused), keys below it (inserted inside the
// tree), a unique index in descending order over a growing column (each
// new key goes before the first entry) and a plain index whose keys repeat.
// The statements put their parameters in other places than the columns'
// order, beside constants, in one row and in two rows of VALUES, the same
// parameter twice; a null or a value of another kind between the runs
// makes the statement parse again. Every INSERT must succeed or fail as
// SQLite's, alone, committed and rolled back, and the table and its indexes
// must read back as SQLite's rows after every round; the file is checked at
// the end.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/file/disk_page_manager.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "tests/engine/sql/query/shared_file_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/disk_retries.h"
#include "tests/support/run_tool.h"
#include "tests/support/test_size.h"

namespace vrd::test {
namespace {

// A parameter's value for both engines: a number (given to ours as an
// INTEGER, or as a LARGEINT when wide), a text or a null.
struct Value {
    enum Kind { Number, Wide, Text, Null } kind = Null;
    int64_t number = 0;
    std::string text;
};

class PreparedInsertGrowingTest : public SharedFileTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        OpenSharedFile([](TVRDDatabase& database) { database.SetDiskRetries(UniformRetries(2000, 5)); });
        ASSERT_FALSE(HasFatalFailure());
        auto* storage = dynamic_cast<TVRDDiskDatabaseData*>(database_->EngineSession()->GetStorage());
        ASSERT_NE(storage, nullptr);
        storage->DiskPageManager()->SetDurableCommits(false);
        ASSERT_EQ(sqlite3_open(":memory:", &peer_), SQLITE_OK);
    }
    void TearDown() override {
        for (sqlite3_stmt* s : peerStatements_) sqlite3_finalize(s);
        if (peer_ != nullptr) sqlite3_close(peer_);
        SharedFileTest::TearDown();
    }

    void Exec(const std::string& text) {
        auto q = Query(text);
        q->ExecSQL();
    }
    bool PeerExec(const std::string& text) {
        return sqlite3_exec(peer_, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    std::unique_ptr<TVRDQuery> Query(const std::string& text) {
        auto q = std::make_unique<TVRDQuery>(nullptr);
        q->SetDatabaseName("SHARED");
        q->SetSQLText(text);
        return q;
    }
    sqlite3_stmt* PeerPrepare(const std::string& text) {
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(peer_, text.c_str(), -1, &s, nullptr), SQLITE_OK) << text;
        peerStatements_.push_back(s);
        return s;
    }
    // Runs both statements with the values of the named parameters (the
    // same names in both texts); whether each stored its rows.
    std::pair<bool, bool> Run(TVRDQuery& ours, sqlite3_stmt* peer,
                              const std::vector<std::pair<std::string, Value>>& values) {
        sqlite3_reset(peer);
        for (const auto& [name, value] : values) {
            data::TParam& p = ours.Params().ParamByName(name);
            const int at = sqlite3_bind_parameter_index(peer, (":" + name).c_str());
            EXPECT_GT(at, 0) << name;
            switch (value.kind) {
                case Value::Number:
                    p.SetAsInteger(static_cast<int32_t>(value.number));
                    sqlite3_bind_int64(peer, at, value.number);
                    break;
                case Value::Wide:
                    p.SetAsLargeInt(value.number);
                    sqlite3_bind_int64(peer, at, value.number);
                    break;
                case Value::Text:
                    p.SetAsString(value.text);
                    sqlite3_bind_text(peer, at, value.text.c_str(), -1, SQLITE_TRANSIENT);
                    break;
                case Value::Null:
                    p.SetDataType(name == "n" ? rtl::ftString : rtl::ftInteger);
                    p.Clear();
                    sqlite3_bind_null(peer, at);
                    break;
            }
        }
        const bool peerStored = sqlite3_step(peer) == SQLITE_DONE;
        bool stored = true;
        try {
            ours.ExecSQL();
        } catch (const std::exception&) {
            stored = false;
        }
        return {stored, peerStored};
    }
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
    std::vector<std::string> PeerRows(const std::string& text) {
        std::vector<std::string> rows;
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(peer_, text.c_str(), -1, &q, nullptr);
        while (sqlite3_step(q) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(q); ++c) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(q, c));
                row += (c > 0 ? "|" : "") + std::string(t == nullptr ? "\\N" : t);
            }
            rows.push_back(row);
        }
        sqlite3_finalize(q);
        return rows;
    }

    sqlite3* peer_ = nullptr;
    std::vector<sqlite3_stmt*> peerStatements_;
};

TEST_F(PreparedInsertGrowingTest, GrowingKeysTheLastKeyAgainAndParametersInAnyPlaceMatchSqlite) {
    Exec("CREATE TABLE G (ID INTEGER, A INTEGER, B INTEGER, NAME VARCHAR(10), PRIMARY KEY (ID))");
    Exec("CREATE UNIQUE INDEX G_B ON G (B DESC)");
    Exec("CREATE INDEX G_A ON G (A)");
    ASSERT_TRUE(PeerExec("CREATE TABLE G (ID INTEGER PRIMARY KEY, A INTEGER, B INTEGER NOT NULL UNIQUE, NAME TEXT)"));

    // The parameters stand in another order than the columns', beside
    // constants; :a twice in the two-row statement.
    const std::string one = "INSERT INTO G (NAME, B, ID, A) VALUES (:n, :b, :id, :a)";
    const std::string two = "INSERT INTO G (ID, A, B, NAME) VALUES (:id, :a, :b, 'R1'), (:id2, :a, :b2, :n)";
    auto oursOne = Query(one);
    auto oursTwo = Query(two);
    oursOne->Prepare();
    oursTwo->Prepare();
    sqlite3_stmt* peerOne = PeerPrepare(one);
    sqlite3_stmt* peerTwo = PeerPrepare(two);
    ASSERT_EQ(oursOne->Params().Count(), 4);
    ASSERT_EQ(oursTwo->Params().Count(), 6);

    std::mt19937 random(1053);
    const auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    int64_t lastId = 0, lastB = 0;
    // A key: mostly past the last one, at times the last one again or one
    // below it.
    const auto nextKey = [&](int64_t& last) {
        const int32_t way = pick(0, 9);
        if (way == 0) return last;
        if (way == 1) return std::max<int64_t>(1, last - pick(1, 40));
        last += pick(1, 3);
        return last;
    };
    const auto number = [](int64_t n) { return Value{Value::Number, n, {}}; };
    const auto text = [](std::string t) { return Value{Value::Text, 0, std::move(t)}; };
    const Value null{};

    enum class Wrap { Alone, Committed, RolledBack };
    const int32_t rounds = LongTests() ? 40 : 10;
    const std::string byId = "SELECT ID, A, B, NAME FROM G ORDER BY ID";
    const std::string byB = "SELECT B, ID FROM G WHERE B > 0 ORDER BY B DESC";
    const std::string byA = "SELECT A, ID FROM G WHERE A >= -2 ORDER BY A, ID";
    for (int32_t round = 0; round < rounds && !HasFailure(); ++round) {
        const auto wrap = static_cast<Wrap>(pick(0, 2));
        SCOPED_TRACE("round " + std::to_string(round) +
                     (wrap == Wrap::Alone       ? " alone"
                      : wrap == Wrap::Committed ? " committed"
                                                : " rolled back"));
        if (wrap != Wrap::Alone) {
            database_->StartTransaction();
            ASSERT_TRUE(PeerExec("BEGIN"));
        }
        // A rolled back round leaves the keys where they were.
        const int64_t idBefore = lastId, bBefore = lastB;
        for (int32_t i = 0; i < 300; ++i) {
            const int64_t id = nextKey(lastId);
            const int64_t b = nextKey(lastB);
            // A few values repeat, so that the plain index has equal keys.
            const int32_t aWay = pick(0, 15);
            Value a = aWay == 0 ? null : number(pick(-2, 5));
            if (aWay == 1) a.kind = Value::Wide;
            const int32_t nameWay = pick(0, 9);
            const Value n = nameWay == 0 ? null : text("N" + std::to_string(pick(0, 99999)));
            // Two rows go in whole or not at all: only alone, as SQLite's
            // statement does it.
            const bool twoRows = wrap == Wrap::Alone && pick(0, 2) == 0;
            std::pair<bool, bool> stored;
            std::string shown = std::to_string(id) + ", " + std::to_string(b);
            if (twoRows) {
                const int64_t id2 = nextKey(lastId);
                const int64_t b2 = nextKey(lastB);
                shown += ", " + std::to_string(id2) + ", " + std::to_string(b2);
                stored = Run(*oursTwo, peerTwo,
                             {{"id", number(id)},
                              {"a", a},
                              {"b", number(b)},
                              {"id2", number(id2)},
                              {"b2", number(b2)},
                              {"n", n}});
            } else {
                stored = Run(*oursOne, peerOne, {{"n", n}, {"b", number(b)}, {"id", number(id)}, {"a", a}});
            }
            ASSERT_EQ(stored.first, stored.second) << (twoRows ? "two rows " : "one row ") << shown;
        }
        if (wrap != Wrap::Alone) {
            if (wrap == Wrap::Committed) {
                database_->Commit();
            } else {
                database_->Rollback();
                lastId = idBefore;
                lastB = bBefore;
            }
            ASSERT_TRUE(PeerExec(wrap == Wrap::Committed ? "COMMIT" : "ROLLBACK"));
        }
        ASSERT_EQ(Rows(byId), PeerRows(byId));
        ASSERT_EQ(Rows(byB), PeerRows(byB));
        ASSERT_EQ(Rows(byA), PeerRows(byA));
    }
    oursOne.reset();
    oursTwo.reset();
    form_.reset();
    database_ = nullptr;
    const ToolResult check = RunTool(VRDTOOL_PATH, {"check", file_});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

}  // namespace
}  // namespace vrd::test
