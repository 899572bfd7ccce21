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

#include <algorithm>
#include <cstdio>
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
#include "tests/support/build_paths.h"
#include "tests/support/disk_retries.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_size.h"

namespace vrd::test {
namespace {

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
    // Ends this process's transaction and SQLite's the same way.
    void EndBoth(sqlite3* peer, bool commit) {
        if (commit)
            database_->Commit();
        else
            database_->Rollback();
        EXPECT_EQ(sqlite3_exec(peer, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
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
    const int32_t rounds = LongTests() ? 48 : 12;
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
        if (wrap != Wrap::Alone) EndBoth(peer, wrap == Wrap::Committed);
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

// Two prepared INSERTs with different column lists share one table kept
// open through each transaction, their parameters changing kind from run
// to run (INTEGER, LARGEINT, SMALLINT and FLOAT values into INTEGER and
// FLOAT columns, nulls), against SQLite: keys ascending and at random
// (leaf splits, key violations), thousands of rows rolled back, ranges
// deleted and filled again, and the table made anew with its columns in
// another order between transactions while the statements stay prepared.
TEST_F(PreparedInsertTest, StatementsSharingAKeptTableWithChangingParameterKindsMatchSqlite) {
    const char* kShapes[] = {"CREATE TABLE M (ID INTEGER, A INTEGER, F FLOAT, S VARCHAR(12), PRIMARY KEY (ID))",
                             "CREATE TABLE M (S VARCHAR(12), F FLOAT, ID INTEGER, A INTEGER, PRIMARY KEY (ID))"};
    const char* kPeerShapes[] = {"CREATE TABLE M (ID INTEGER PRIMARY KEY, A INTEGER, F REAL, S TEXT)",
                                 "CREATE TABLE M (S TEXT, F REAL, ID INTEGER PRIMARY KEY, A INTEGER)"};
    sqlite3* peer = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &peer), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closePeer(peer, sqlite3_close);
    const auto peerExec = [&](const std::string& sql) {
        return sqlite3_exec(peer, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    const auto ownExec = [&](const std::string& sql) {
        auto q = Query(sql);
        q->ExecSQL();
    };
    ownExec(kShapes[0]);
    ASSERT_TRUE(peerExec(kPeerShapes[0]));
    const std::string kRead = "SELECT ID, A, F, S FROM M ORDER BY ID";
    const auto number = [](double v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    const auto ownRows = [&] {
        auto q = Query(kRead);
        q->Open();
        std::vector<std::string> rows;
        for (q->First(); !q->Eof(); q->Next()) {
            std::string row;
            for (int c = 0; c < 4; ++c) {
                const data::TField& f = q->Fields(c);
                row += (c > 0 ? "|" : "") + (f.IsNull() ? std::string("\\N") : c < 3 ? number(f.AsFloat()) : f.AsString());
            }
            rows.push_back(row);
        }
        q->Close();
        return rows;
    };
    const auto peerRows = [&] {
        std::vector<std::string> rows;
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(peer, kRead.c_str(), -1, &q, nullptr);
        while (sqlite3_step(q) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < 4; ++c) {
                std::string value = "\\N";
                if (sqlite3_column_type(q, c) != SQLITE_NULL)
                    value = c < 3 ? number(sqlite3_column_double(q, c))
                                  : reinterpret_cast<const char*>(sqlite3_column_text(q, c));
                row += (c > 0 ? "|" : "") + value;
            }
            rows.push_back(row);
        }
        sqlite3_finalize(q);
        return rows;
    };

    // Statement 0 names every column, statement 1 leaves A out and names
    // the others in another order.
    auto full = Query("INSERT INTO M (ID, A, F, S) VALUES (:id, :a, :f, :s)");
    auto part = Query("INSERT INTO M (S, F, ID) VALUES (:s, :f, :id)");
    full->Prepare();
    part->Prepare();
    std::mt19937 random(5353);
    const auto pick = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    // A number in one of the kinds a parameter takes; SQLite gets the same
    // value. Whole numbers only for the INTEGER column.
    const auto setNumber = [&](data::TParam& param, sqlite3_stmt* peerInsert, int at, bool fraction) {
        const int32_t kind = pick(0, fraction ? 4 : 3);
        const int32_t whole = pick(-30000, 30000);
        switch (kind) {
            case 0:
                param.SetDataType(rtl::ftInteger);
                param.Clear();
                sqlite3_bind_null(peerInsert, at);
                return;
            case 1: param.SetAsInteger(whole); break;
            case 2: param.SetAsLargeInt(whole); break;
            case 3: param.SetAsSmallInt(static_cast<int16_t>(whole / 2)); break;
            default: {
                const double v = whole / 4.0;
                param.SetAsFloat(v);
                sqlite3_bind_double(peerInsert, at, v);
                return;
            }
        }
        sqlite3_bind_int64(peerInsert, at, kind == 3 ? whole / 2 : whole);
    };
    enum class Wrap { Alone, Committed, RolledBack };
    int32_t nextKey = 1, shape = 0;
    const int32_t rounds = LongTests() ? 40 : 12;
    for (int32_t round = 0; round < rounds && !HasFailure(); ++round) {
        // Round 2 rolls back thousands of ascending rows; the others are
        // mostly in transactions, ascending or at random.
        const auto wrap = round == 2 ? Wrap::RolledBack : static_cast<Wrap>(pick(0, 2));
        const bool ascending = round == 2 || pick(0, 1) == 0;
        const int32_t statements = round == 2 ? 4000 : wrap == Wrap::Alone ? 60 : 700;
        SCOPED_TRACE("round " + std::to_string(round) + (ascending ? " ascending" : " random"));
        if (wrap != Wrap::Alone) {
            database_->StartTransaction();
            ASSERT_TRUE(peerExec("BEGIN"));
        }
        const int32_t firstKey = nextKey;
        for (int32_t i = 0; i < statements; ++i) {
            const bool useFull = pick(0, 2) != 0;
            const int32_t id = ascending ? nextKey++ : pick(1, nextKey + 50);
            const bool nullS = pick(0, 7) == 0;
            const std::string s = "T" + std::to_string(pick(0, 99999));
            TVRDQuery& insert = useFull ? *full : *part;
            sqlite3_stmt* peerInsert = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(peer,
                                         useFull ? "INSERT INTO M (ID, A, F, S) VALUES (?, ?, ?, ?)"
                                                 : "INSERT INTO M (S, F, ID) VALUES (?, ?, ?)",
                                         -1, &peerInsert, nullptr),
                      SQLITE_OK);
            const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalize(peerInsert, sqlite3_finalize);
            data::TParams& params = insert.Params();
            const int idAt = useFull ? 1 : 3, fAt = useFull ? 3 : 2, sAt = useFull ? 4 : 1;
            params.ParamByName("id").SetAsInteger(id);
            sqlite3_bind_int(peerInsert, idAt, id);
            if (useFull) setNumber(params.ParamByName("a"), peerInsert, 2, false);
            setNumber(params.ParamByName("f"), peerInsert, fAt, true);
            if (nullS) {
                params.ParamByName("s").SetDataType(rtl::ftString);
                params.ParamByName("s").Clear();
                sqlite3_bind_null(peerInsert, sAt);
            } else {
                params.ParamByName("s").SetAsString(s);
                sqlite3_bind_text(peerInsert, sAt, s.c_str(), -1, SQLITE_TRANSIENT);
            }
            const bool peerStored = sqlite3_step(peerInsert) == SQLITE_DONE;
            bool stored = true;
            try {
                insert.ExecSQL();
            } catch (const std::exception&) {
                stored = false;
            }
            ASSERT_EQ(stored, peerStored) << "INSERT of key " << id << (useFull ? " with A" : " without A");
        }
        if (wrap != Wrap::Alone) EndBoth(peer, wrap == Wrap::Committed);
        if (wrap == Wrap::RolledBack && ascending) nextKey = firstKey;
        ASSERT_EQ(ownRows(), peerRows());
        // Every third round a range of keys goes, emptying pages that the
        // random keys of later rounds fill again.
        if (round % 3 == 1) {
            const int32_t from = pick(1, std::max(1, nextKey - 600));
            const std::string del =
                "DELETE FROM M WHERE ID BETWEEN " + std::to_string(from) + " AND " + std::to_string(from + 500);
            ownExec(del);
            ASSERT_TRUE(peerExec(del));
        }
        // Twice the table is made anew with its columns in the other order,
        // the rows carried over, while both statements stay prepared.
        if (round == 4 || round == 8) {
            shape = 1 - shape;
            const std::string copy = "INSERT INTO M2 (ID, A, F, S) SELECT ID, A, F, S FROM M";
            for (const std::string& step :
                 {std::string(kShapes[shape]).replace(13, 1, "M2"), copy, std::string("DROP TABLE M")}) {
                ownExec(step);
            }
            ownExec("RENAME TABLE M2 TO M");
            for (const std::string& step : {std::string(kPeerShapes[shape]).replace(13, 1, "M2"), copy,
                                            std::string("DROP TABLE M"), std::string("ALTER TABLE M2 RENAME TO M")})
                ASSERT_TRUE(peerExec(step)) << step;
            ASSERT_EQ(ownRows(), peerRows());
        }
    }
    full.reset();
    part.reset();
    CheckFile();
}


// Integers of every parameter kind into INTEGER, LARGEINT and SMALLINT
// columns of a prepared INSERT run again and again, alone and in a
// transaction: each value lands whole in its column's width, a value past
// an INTEGER's range is refused naming it and leaves no row, a null stays
// null and a text converts.
TEST_F(PreparedInsertTest, IntegersOfEveryKindLandWholeOrAreRefusedByTheirColumnsRange) {
    ASSERT_NO_THROW(
        Query("CREATE TABLE N (ID INTEGER, I INTEGER, L LARGEINT, S SMALLINT, PRIMARY KEY (ID))")->ExecSQL());
    auto insert = Query("INSERT INTO N (ID, I, L, S) VALUES (:id, :i, :l, :s)");
    insert->Prepare();
    enum Kind { Int, Large, Small, Null, Text };
    struct Value {
        Kind kind;
        int64_t number;
    };
    struct Case {
        Value i, l, s;
        const char* row;      // the stored row after the ID, or "" when refused
        const char* refusal;  // part of the refusal's message
    };
    const Case cases[] = {
        {{Int, 2147483647}, {Large, int64_t{1} << 40}, {Int, -5}, "2147483647|1099511627776|-5", ""},
        {{Int, -2147483647 - 1}, {Large, -(int64_t{1} << 62)}, {Small, 7}, "-2147483648|-4611686018427387904|7", ""},
        {{Large, 123456}, {Int, -1}, {Large, -32768}, "123456|-1|-32768", ""},
        {{Large, 9223372036854775807}, {Int, 1}, {Int, 1}, "",
         "is not a valid value for field 'I'. The allowed range is -2147483648 to 2147483647"},
        {{Large, 2147483648}, {Int, 1}, {Int, 1}, "",
         "2147483648 is not a valid value for field 'I'. The allowed range is -2147483648 to 2147483647"},
        {{Large, -2147483649}, {Int, 1}, {Int, 1}, "", "-2147483649 is not a valid value for field 'I'"},
        {{Int, 1}, {Int, 1}, {Int, 40000}, "", "40000 is not a valid value for field 'S'"},
        {{Null, 0}, {Large, 9223372036854775807}, {Null, 0}, "\\N|9223372036854775807|\\N", ""},
        {{Text, 12}, {Text, -77}, {Text, 3}, "12|-77|3", ""},
        {{Small, -300}, {Null, 0}, {Int, 0}, "-300|\\N|0", ""},
    };
    const auto set = [](data::TParam& param, const Value& v) {
        switch (v.kind) {
            case Int: param.SetAsInteger(static_cast<int32_t>(v.number)); break;
            case Large: param.SetAsLargeInt(v.number); break;
            case Small: param.SetAsSmallInt(static_cast<int16_t>(v.number)); break;
            case Null:
                param.SetDataType(rtl::ftInteger);
                param.Clear();
                break;
            case Text: param.SetAsString(std::to_string(v.number)); break;
        }
    };
    std::vector<std::string> expected;
    for (int32_t pass = 0; pass < 2; ++pass) {
        if (pass == 1) database_->StartTransaction();
        for (size_t c = 0; c < std::size(cases); ++c) {
            const Case& k = cases[c];
            const int32_t id = pass * 100 + static_cast<int32_t>(c);
            SCOPED_TRACE("pass " + std::to_string(pass) + ", case " + std::to_string(c));
            insert->Params().ParamByName("id").SetAsInteger(id);
            set(insert->Params().ParamByName("i"), k.i);
            set(insert->Params().ParamByName("l"), k.l);
            set(insert->Params().ParamByName("s"), k.s);
            std::string refusal;
            try {
                insert->ExecSQL();
            } catch (const std::exception& e) {
                refusal = e.what();
            }
            if (*k.refusal != '\0') {
                EXPECT_NE(refusal.find(k.refusal), std::string::npos) << refusal;
                continue;
            }
            EXPECT_EQ(refusal, "");
            expected.push_back(std::to_string(id) + "|" + k.row);
        }
        if (pass == 1) database_->Commit();
        EXPECT_EQ(Rows("SELECT ID, I, L, S FROM N ORDER BY ID"), expected);
    }
}

// Texts of every length into the VARCHAR columns of a prepared INSERT run
// again and again, alone and in a transaction, land as the dataset's own
// write stores them: cut to the column's size (in bytes, a cut through a
// character included), an empty text or one that starts with its
// terminator null, a null over a long default, a wide text and a number
// converted. Each row goes in twice, by the statement and by a dataset's
// Append and Post, and the two must read back the same, compare equal to
// the expected text (and to no other), and keep a unique index on the
// column: a byte of the default left after a shorter text would be a
// different key.
TEST_F(PreparedInsertTest, TextsOfEveryLengthLandAsTheDatasetWritesThem) {
    ASSERT_NO_THROW(Query("CREATE TABLE T (ID INTEGER, A VARCHAR(6) DEFAULT 'ZZZZZZ', B VARCHAR(1), "
                          "PRIMARY KEY (ID))")
                        ->ExecSQL());
    auto insert = Query("INSERT INTO T (ID, A, B) VALUES (:id, :a, :b)");
    insert->Prepare();
    enum Kind { Text, Wide, Number, Null };
    struct Value {
        Kind kind;
        std::string text;
    };
    struct Case {
        Value a, b;
        const char* row;  // A and B as read back
    };
    const std::string nul("\0xy", 3);
    const Case cases[] = {
        {{Text, ""}, {Text, ""}, "\\N|\\N"},
        {{Text, "x"}, {Text, "y"}, "x|y"},
        {{Text, "ab"}, {Text, "yz"}, "ab|y"},
        {{Text, "abcde"}, {Null, ""}, "abcde|\\N"},
        {{Text, "abcdef"}, {Text, "q"}, "abcdef|q"},
        {{Text, "abcdefg"}, {Text, "long one"}, "abcdef|l"},
        {{Text, std::string(300, 'w')}, {Text, "w"}, "wwwwww|w"},
        {{Text, "a\xc3\xa7\xc3\xa3o"}, {Text, "\xc3\xa7"}, "a\xc3\xa7\xc3\xa3o|\xc3"},
        {{Text, "abcde\xc3\xa7"}, {Text, "\xe2\x82\xac"}, "abcde\xc3|\xe2"},
        {{Text, nul}, {Text, "ab" + nul}, "\\N|a"},
        {{Null, ""}, {Text, "n"}, "\\N|n"},
        {{Wide, "wide"}, {Wide, "wz"}, "wide|w"},
        {{Number, "12345678"}, {Number, "7"}, "123456|7"},
        {{Text, "ZZZ"}, {Text, "Z"}, "ZZZ|Z"},
        {{Text, "Z"}, {Text, ""}, "Z|\\N"},
    };
    const auto set = [](data::TParam& param, const Value& v) {
        switch (v.kind) {
            case Text: param.SetAsString(v.text); break;
            case Wide: param.SetAsWideString(std::u16string(v.text.begin(), v.text.end())); break;
            case Number: param.SetAsLargeInt(std::stoll(v.text)); break;
            case Null:
                param.SetDataType(rtl::ftString);
                param.Clear();
                break;
        }
    };
    const auto write = [](data::TField& field, const Value& v) {
        switch (v.kind) {
            case Text: field.SetAsString(v.text); break;
            case Wide: field.SetAsWideString(std::u16string(v.text.begin(), v.text.end())); break;
            case Number: field.SetAsLargeInt(std::stoll(v.text)); break;
            case Null: field.Clear(); break;
        }
    };
    std::vector<std::string> expected;
    for (int32_t pass = 0; pass < 2; ++pass) {
        if (pass == 1) database_->StartTransaction();
        auto shown = Shown("T");
        for (size_t c = 0; c < std::size(cases); ++c) {
            const Case& k = cases[c];
            const int32_t id = pass * 100 + static_cast<int32_t>(c);
            SCOPED_TRACE("pass " + std::to_string(pass) + ", case " + std::to_string(c));
            insert->Params().ParamByName("id").SetAsInteger(id);
            set(insert->Params().ParamByName("a"), k.a);
            set(insert->Params().ParamByName("b"), k.b);
            ASSERT_NO_THROW(insert->ExecSQL());
            shown->Append();
            shown->FieldByName("ID").SetAsInteger(id + 1000);
            write(shown->FieldByName("A"), k.a);
            write(shown->FieldByName("B"), k.b);
            ASSERT_NO_THROW(shown->Post());
            expected.push_back(std::to_string(id) + "|" + k.row);
        }
        shown.reset();
        if (pass == 1) database_->Commit();
        EXPECT_EQ(Rows("SELECT ID, A, B FROM T WHERE ID < 1000 ORDER BY ID"), expected);
        std::vector<std::string> twins;
        for (const std::string& row : Rows("SELECT ID - 1000, A, B FROM T WHERE ID >= 1000 ORDER BY ID"))
            twins.push_back(row);
        EXPECT_EQ(twins, expected);
    }
    // An empty text is null to SQL as well.
    size_t nulls = 0, emptyB = 0;
    for (const Case& k : cases) {
        const std::string row = k.row;
        nulls += row.substr(0, row.find('|')) == "\\N";
        emptyB += row.substr(row.find('|') + 1) == "\\N";
    }
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM T WHERE A IS NULL"), std::vector<std::string>{std::to_string(4 * nulls)});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM T WHERE B IS NULL"), std::vector<std::string>{std::to_string(4 * emptyB)});
    // Each text equals itself and its twin only, as a value and as a key.
    for (size_t c = 0; c < std::size(cases); ++c) {
        const std::string row = cases[c].row;
        const std::string a = row.substr(0, row.find('|'));
        if (a == "\\N") continue;
        SCOPED_TRACE("case " + std::to_string(c));
        std::string quoted;
        for (const char ch : a) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        const auto same = Rows("SELECT COUNT(*) FROM T WHERE A = '" + quoted + "'");
        size_t twins = 0;
        for (const Case& k : cases) twins += std::string(k.row).substr(0, std::string(k.row).find('|')) == a;
        EXPECT_EQ(same, std::vector<std::string>{std::to_string(4 * twins)});
    }
    ASSERT_NO_THROW(Query("DELETE FROM T WHERE ID >= 100 OR A IS NULL OR ID = 4")->ExecSQL());  // 4 and 5: abcdef
    EXPECT_NO_THROW(Query("CREATE UNIQUE INDEX IX_A ON T (A)")->ExecSQL());
    // The statement, still prepared, fills a wider table of the same name
    // made after it: its rows are as wide as the new table's.
    ASSERT_NO_THROW(Query("DROP TABLE T")->ExecSQL());
    ASSERT_NO_THROW(Query("CREATE TABLE T (ID INTEGER, Z VARCHAR(200), A VARCHAR(250), B VARCHAR(3), "
                          "PRIMARY KEY (ID))")
                        ->ExecSQL());
    const std::string wide(240, 'v');
    for (int32_t id = 1; id <= 3; ++id) {
        insert->Params().ParamByName("id").SetAsInteger(id);
        insert->Params().ParamByName("a").SetAsString(wide + std::to_string(id));
        insert->Params().ParamByName("b").SetAsString("bbbb");
        ASSERT_NO_THROW(insert->ExecSQL());
    }
    EXPECT_EQ(Rows("SELECT ID, Z, A, B FROM T ORDER BY ID"),
              (std::vector<std::string>{"1|\\N|" + wide + "1|bbb", "2|\\N|" + wide + "2|bbb",
                                        "3|\\N|" + wide + "3|bbb"}));
    insert.reset();
    CheckFile();
}

// A prepared UPDATE by key run again and again, alone and in a
// transaction, stores what the dataset's edit of the row would: over a row
// whose VARCHAR columns are full, a shorter text leaves none of the old
// bytes (as a value and as a key of the index on the column), an empty
// text or one that starts with its terminator is null, a long one is cut
// to the column's size; an integer lands whole or is refused by its
// column's range, leaving the row as it was, and a null or a text into an
// integer column is stored as the dataset converts it.
TEST_F(PreparedInsertTest, AnUpdateByKeyStoresWhatTheDatasetsEditWould) {
    ASSERT_NO_THROW(Query("CREATE TABLE U (ID INTEGER, A VARCHAR(6), B VARCHAR(1), I INTEGER, S SMALLINT, "
                          "PRIMARY KEY (ID))")
                        ->ExecSQL());
    ASSERT_NO_THROW(Query("CREATE INDEX IX_UA ON U (A)")->ExecSQL());
    auto update = Query("UPDATE U SET A = :a, B = :b, I = :i, S = :s WHERE ID = :id");
    update->Prepare();
    enum Kind { Text, Int, Large, Null };
    struct Value {
        Kind kind;
        std::string text;
        int64_t number = 0;
    };
    struct Case {
        Value a, b, i, s;
        const char* row;      // A, B, I and S as read back
        const char* refusal;  // part of the refusal's message, the row left as it was
    };
    const std::string full = "ZZZZZZ|Z|99|9";
    const std::string nul("\0xy", 3);
    const Case cases[] = {
        {{Text, "ab"}, {Text, "y"}, {Int, "", 5}, {Int, "", 1}, "ab|y|5|1", ""},
        {{Text, ""}, {Text, ""}, {Null, "", 0}, {Null, "", 0}, "\\N|\\N|\\N|\\N", ""},
        {{Text, "abcdefg"},
         {Text, "long"},
         {Large, "", 2147483647},
         {Int, "", -32768},
         "abcdef|l|2147483647|-32768",
         ""},
        {{Text, nul}, {Text, "q"}, {Large, "", -2147483647 - 1}, {Int, "", 0}, "\\N|q|-2147483648|0", ""},
        {{Text, "x"},
         {Text, "x"},
         {Large, "", 2147483648},
         {Int, "", 1},
         "",
         "2147483648 is not a valid value for field 'I'"},
        {{Text, "x"}, {Text, "x"}, {Int, "", 1}, {Int, "", 40000}, "", "40000 is not a valid value for field 'S'"},
        {{Text, "Z"}, {Null, "", 0}, {Text, "12", 0}, {Text, "-3", 0}, "Z|\\N|12|-3", ""},
        {{Text, "ZZZZZZ"}, {Text, "Z"}, {Int, "", 99}, {Int, "", 9}, "ZZZZZZ|Z|99|9", ""},
    };
    const auto set = [](data::TParam& param, const Value& v) {
        switch (v.kind) {
            case Text:
                param.SetAsString(v.text);
                break;
            case Int:
                param.SetAsInteger(static_cast<int32_t>(v.number));
                break;
            case Large:
                param.SetAsLargeInt(v.number);
                break;
            case Null:
                param.SetDataType(rtl::ftString);
                param.Clear();
                break;
        }
    };
    std::vector<std::string> expected;
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (size_t c = 0; c < std::size(cases); ++c)
            ASSERT_NO_THROW(Query("INSERT INTO U VALUES (" + std::to_string(pass * 100 + static_cast<int32_t>(c)) +
                                  ", 'ZZZZZZ', 'Z', 99, 9)")
                                ->ExecSQL());
        if (pass == 1) database_->StartTransaction();
        for (size_t c = 0; c < std::size(cases); ++c) {
            const Case& k = cases[c];
            const int32_t id = pass * 100 + static_cast<int32_t>(c);
            SCOPED_TRACE("pass " + std::to_string(pass) + ", case " + std::to_string(c));
            update->Params().ParamByName("id").SetAsInteger(id);
            set(update->Params().ParamByName("a"), k.a);
            set(update->Params().ParamByName("b"), k.b);
            set(update->Params().ParamByName("i"), k.i);
            set(update->Params().ParamByName("s"), k.s);
            std::string refusal;
            try {
                update->ExecSQL();
            } catch (const std::exception& e) {
                refusal = e.what();
            }
            if (*k.refusal != '\0') {
                EXPECT_NE(refusal.find(k.refusal), std::string::npos) << refusal;
                expected.push_back(std::to_string(id) + "|" + full);
                continue;
            }
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(update->RowsAffected(), 1);
            expected.push_back(std::to_string(id) + "|" + k.row);
        }
        if (pass == 1) database_->Commit();
        EXPECT_EQ(Rows("SELECT ID, A, B, I, S FROM U ORDER BY ID"), expected);
    }
    // Each text equals the rows that hold it and no other, through the
    // index on A and by a scan: a byte left of the old value would be a
    // different key.
    for (const char* a : {"ab", "abcdef", "Z", "ZZZZZZ", "x"}) {
        SCOPED_TRACE(a);
        size_t holding = 0;
        for (const std::string& row : expected) {
            const size_t from = row.find('|') + 1;
            holding += row.substr(from, row.find('|', from) - from) == a;
        }
        const std::vector<std::string> want{std::to_string(holding)};
        EXPECT_EQ(Rows(std::string("SELECT COUNT(*) FROM U WHERE A = '") + a + "'"), want);
        EXPECT_EQ(Rows(std::string("SELECT COUNT(*) FROM U WHERE A || '' = '") + a + "'"), want);
    }
    update.reset();
    CheckFile();
}

// Rows refused now and then (a key met again, a number beyond its column)
// by a prepared INSERT on tables with and without a BLOB column, alone and
// in a transaction: the runs around each refusal store their rows, the
// statement's row buffer and the one a BLOB table's run takes from its
// cursor are given back on every way out, and the table kept open for the
// transaction takes an UPDATE, a DELETE and more rows after the statement
// is gone.
TEST_F(PreparedInsertTest, RefusedRowsLeaveTheTargetAsItWasForWhatFollows) {
    struct Case {
        const char* table;
        bool blob;
        bool inTransaction;
    };
    const Case cases[] = {{"P1", false, false}, {"P2", false, true}, {"B1", true, false}, {"B2", true, true}};
    for (const Case& k : cases) {
        const std::string table = k.table;
        SCOPED_TRACE(table + (k.inTransaction ? " in a transaction" : " alone"));
        ASSERT_NO_THROW(Query("CREATE TABLE " + table + " (ID INTEGER, S SMALLINT, NAME VARCHAR(8)" +
                              (k.blob ? ", DATA BLOB" : "") + ", PRIMARY KEY (ID))")
                            ->ExecSQL());
        if (k.inTransaction) database_->StartTransaction();
        auto insert = Query("INSERT INTO " + table + " (ID, S, NAME) VALUES (:id, :s, :n)");
        insert->Prepare();
        std::vector<std::string> expected;
        // Every third run meets the first row's key, every fifth a SMALLINT
        // beyond its range; the rest are stored.
        for (int32_t run = 1; run <= 30; ++run) {
            const bool again = run % 3 == 0, wide = run % 5 == 0;
            const int32_t id = again ? 1 : run;
            insert->Params()[0].SetAsInteger(id);
            insert->Params()[1].SetAsInteger(wide ? 40000 : run);
            insert->Params()[2].SetAsString("N" + std::to_string(run));
            bool refused = false;
            try {
                insert->ExecSQL();
            } catch (const std::exception&) {
                refused = true;
            }
            EXPECT_EQ(refused, again || wide) << "run " << run;
            const std::string number = std::to_string(run);
            if (!refused) expected.push_back(number + "|" + number + "|N" + number);
        }
        insert.reset();
        ASSERT_NO_THROW(Query("UPDATE " + table + " SET NAME = 'U' WHERE ID = 1")->ExecSQL());
        ASSERT_NO_THROW(Query("DELETE FROM " + table + " WHERE ID = 2")->ExecSQL());
        ASSERT_NO_THROW(Query("INSERT INTO " + table + " (ID, S, NAME) VALUES (100, 1, 'Z')")->ExecSQL());
        if (k.inTransaction) database_->Commit();
        expected[0] = "1|1|U";
        expected.erase(expected.begin() + 1);
        expected.push_back("100|1|Z");
        EXPECT_EQ(Rows("SELECT ID, S, NAME FROM " + table + " ORDER BY ID"), expected);
    }
    CheckFile();
}

}  // namespace
}  // namespace vrd::test
