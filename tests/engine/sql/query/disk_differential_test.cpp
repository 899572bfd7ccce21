// Random batches of INSERT, UPDATE and DELETE on a disk table, run the same
// on this engine and on SQLite, the whole table compared after every batch:
// rows inserted one by one (up to a batch's allowance of rows; some with
// the plain columns alone) and copied
// by INSERT ... SELECT, ranges and groups updated and deleted (pages
// emptied and refilled, ids reused), MEMO and BLOB values small and large,
// batches alone, in committed transactions and in rolled-back ones; every
// statement must also change as many rows on both. The file checks clean at the end (vrdtool check).
// A variant shares the file with a second process (vrdtool sql) that runs
// every other batch; another opens the file for several processes with no
// second one, so that every batch runs under the locks. Two more run the
// statements an application repeats row by row: UPDATE and DELETE by key (unique, and one that many rows
// share; plain columns set, rows moved to another primary key, indexed
// columns set to what they hold, rows moved to a key another row may hold
// and refused by both), kept prepared from one run to the next, long
// runs of them inside transactions, and DELETE by a scan, alone and with
// the second process writing in between. After every batch,
// queries through filters (alone, in set operations, joins and aggregates)
// must give SQLite's rows too.
//
// CI runs a few seeds of batches of up to 400 rows; VRD_LONG_TESTS=1 runs
// 200 batches of up to 5,000 rows for each of five seeds (VRD_DIFF_SEEDS and
// VRD_DIFF_BATCHES change the figures). The file's commits do not wait for
// the disk: what is compared is the data.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/file/disk_page_manager.h"
#include "engine/storage/disk/database_check.h"
#include "platform/data/component.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/disk_retries.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_size.h"

namespace vrd::test {
namespace {

// A value of a statement: null, an integer, a text (NAME, NOTE) or bytes
// (DATA).
struct Value {
    enum Kind { Null, Integer, Text, Bytes } K = Null;
    int64_t I = 0;
    std::string S;
};

struct Statement {
    std::string Sql;
    std::vector<std::pair<std::string, Value>> Params;  // by name, in order
    // A change a unique key may refuse: both engines refuse it, or neither.
    bool MayFail = false;
};

// One row as both engines show it.
std::string RowText(int64_t id, const Value& grp, const Value& name, const Value& note, const Value& data) {
    auto text = [](const Value& v) {
        switch (v.K) {
            case Value::Null:
                return std::string("\\N");
            case Value::Integer:
                return std::to_string(v.I);
            default:
                return std::to_string(v.S.size()) + ":" + v.S;
        }
    };
    return std::to_string(id) + "|" + text(grp) + "|" + text(name) + "|" + text(note) + "|" + text(data);
}

class SqliteTable {
public:
    SqliteTable() {
        EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        Exec("CREATE TABLE H (ID INTEGER PRIMARY KEY, GRP INTEGER, NAME TEXT, NOTE TEXT, DATA BLOB)");
        Exec("CREATE INDEX H_GRP ON H (GRP)");
        Exec("CREATE INDEX H_GN ON H (GRP, NAME)");
    }
    ~SqliteTable() { sqlite3_close(db_); }
    SqliteTable(const SqliteTable&) = delete;
    SqliteTable& operator=(const SqliteTable&) = delete;

    void Exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << error;
        sqlite3_free(error);
    }
    // The rows the statement changed.
    int64_t Run(const Statement& s) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, s.Sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << s.Sql;
        for (const auto& [name, v] : s.Params) {
            const int at = sqlite3_bind_parameter_index(stmt, (":" + name).c_str());
            switch (v.K) {
                case Value::Null:
                    sqlite3_bind_null(stmt, at);
                    break;
                case Value::Integer:
                    sqlite3_bind_int64(stmt, at, v.I);
                    break;
                case Value::Text:
                    sqlite3_bind_text(stmt, at, v.S.data(), int(v.S.size()), SQLITE_TRANSIENT);
                    break;
                case Value::Bytes:
                    sqlite3_bind_blob(stmt, at, v.S.data(), int(v.S.size()), SQLITE_TRANSIENT);
                    break;
            }
        }
        const int rc = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        // A refused change counts -1.
        if (s.MayFail && (rc & 0xff) == SQLITE_CONSTRAINT) return -1;
        EXPECT_EQ(rc, SQLITE_DONE) << s.Sql << ": " << sqlite3_errmsg(db_);
        return sqlite3_changes(db_);
    }
    // The rows of a query of integer and text columns, in its order.
    std::vector<std::string> Texts(const std::string& sql) {
        std::vector<std::string> rows;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                row += (c > 0 ? "|" : "") + (text == nullptr ? std::string("\\N") : std::string(text));
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        return rows;
    }
    std::vector<std::string> Rows(std::vector<int64_t>* ids = nullptr) {
        std::vector<std::string> rows;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_, "SELECT ID, GRP, NAME, NOTE, DATA FROM H ORDER BY ID", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            Value v[4];
            for (int c = 1; c <= 4; ++c) {
                Value& x = v[c - 1];
                switch (sqlite3_column_type(stmt, c)) {
                    case SQLITE_NULL:
                        break;
                    case SQLITE_INTEGER:
                        x.K = Value::Integer;
                        x.I = sqlite3_column_int64(stmt, c);
                        break;
                    default: {
                        x.K = Value::Text;
                        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, c));
                        x.S.assign(p == nullptr ? "" : p, size_t(sqlite3_column_bytes(stmt, c)));
                    }
                }
            }
            const int64_t id = sqlite3_column_int64(stmt, 0);
            if (ids != nullptr) ids->push_back(id);
            rows.push_back(RowText(id, v[0], v[1], v[2], v[3]));
        }
        sqlite3_finalize(stmt);
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

// Makes the batches. Ids are handed out from a counter and, half the time
// for single inserts, taken again from ids that are free now.
class BatchMaker {
public:
    // byKey: the batches change rows mostly one key at a time.
    BatchMaker(uint32_t seed, int32_t maxRows, bool byKey = false)
        : random_(seed), maxRows_(maxRows), byKey_(byKey) {}

    int32_t Pick(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random_); }

    // Statements of one batch over the ids present now; textOnly leaves out
    // parameters (for the other process's script).
    std::vector<Statement> Batch(const std::vector<int64_t>& present, bool textOnly) {
        std::vector<Statement> batch;
        std::set<int64_t> taken(present.begin(), present.end());
        const int32_t statements = Pick(1, 3);
        for (int32_t i = 0; i < statements; ++i) {
            if (byKey_) {
                ByKey(present, taken, textOnly, batch);
                continue;
            }
            if (Pick(0, 5) == 0) {
                // Many rows, one statement each (pages filled one by one).
                for (int32_t n = Rows(); n > 0; --n) batch.push_back(Single(taken, textOnly));
                continue;
            }
            batch.push_back(One(present, taken, textOnly));
        }
        return batch;
    }

private:
    int32_t Rows() {
        // Mostly small, now and then the whole allowance.
        const int32_t roll = Pick(0, 9);
        return roll < 6 ? Pick(1, std::min(40, maxRows_)) : Pick(1, maxRows_);
    }
    std::string Text(int32_t length) {
        static const char kLetters[] = "abcdefghij klmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string s(size_t(length), ' ');
        for (char& c : s) c = kLetters[Pick(0, int32_t(sizeof kLetters) - 2)];
        s.front() = 'x';
        return s;
    }
    Value Note() {
        const int32_t roll = Pick(0, 19);
        if (roll == 0) return {};
        return {Value::Text, 0, Text(roll < 17 ? Pick(1, 200) : Pick(1000, 12000))};
    }
    Value Data() {
        const int32_t roll = Pick(0, 19);
        if (roll == 0) return {};
        std::string bytes(size_t(roll < 18 ? Pick(1, 300) : Pick(4000, 20000)), '\0');
        for (char& c : bytes) c = char(Pick(0, 255));
        return {Value::Bytes, 0, bytes};
    }
    std::string Name() { return "Hospede " + std::to_string(Pick(0, 999)); }
    // A range of present ids (by position) about count long.
    std::pair<int64_t, int64_t> Range(const std::vector<int64_t>& present, int32_t count) {
        if (present.empty()) return {1, 0};
        const int32_t first = Pick(0, int32_t(present.size()) - 1);
        const int32_t last = std::min(int32_t(present.size()) - 1, first + count - 1);
        return {present[size_t(first)], present[size_t(last)]};
    }
    static std::string Between(const std::pair<int64_t, int64_t>& r) {
        return "ID >= " + std::to_string(r.first) + " AND ID <= " + std::to_string(r.second);
    }

    // One row, by parameters or by literals; its id new or one free now.
    Statement Single(std::set<int64_t>& taken, bool textOnly) {
        int64_t id = nextId_;
        if (Pick(0, 1) == 0 && nextId_ > 1) {
            const int64_t reused = Pick(1, int32_t(nextId_ - 1));
            if (taken.count(reused) == 0) id = reused;
        }
        if (id == nextId_) ++nextId_;
        taken.insert(id);
        const int32_t grp = Pick(0, 40);
        if (textOnly) {
            const std::string note = Text(Pick(1, 300));
            return {"INSERT INTO H (ID, GRP, NAME, NOTE) VALUES (" + std::to_string(id) + ", " +
                        std::to_string(grp) + ", '" + Name() + "', '" + note + "')",
                    {}};
        }
        if (Pick(0, 2) == 0) {
            // Plain columns only; the others stay empty.
            return {"INSERT INTO H (ID, GRP, NAME) VALUES (:ID, :GRP, :NAME)",
                    {{"ID", {Value::Integer, id, {}}},
                     {"GRP", {Value::Integer, grp, {}}},
                     {"NAME", {Value::Text, 0, Name()}}}};
        }
        return {"INSERT INTO H (ID, GRP, NAME, NOTE, DATA) VALUES (:ID, :GRP, :NAME, :NOTE, :DATA)",
                {{"ID", {Value::Integer, id, {}}},
                 {"GRP", {Value::Integer, grp, {}}},
                 {"NAME", {Value::Text, 0, Name()}},
                 {"NOTE", Note()},
                 {"DATA", Data()}}};
    }

    // taken: the ids present or inserted earlier in the batch.
    Statement One(const std::vector<int64_t>& present, std::set<int64_t>& taken, bool textOnly) {
        const int32_t kind = present.empty() ? 0 : Pick(0, 7);
        switch (kind) {
            case 0:
            case 1:
                return Single(taken, textOnly);
            case 2: {
                // Rows copied under new ids.
                const auto r = Range(present, Rows());
                const int64_t offset = nextId_ - r.first;
                for (int64_t id = r.first; id <= r.second; ++id) taken.insert(id + offset);
                nextId_ += r.second - r.first + 1;
                return {"INSERT INTO H (ID, GRP, NAME, NOTE, DATA) SELECT ID + " + std::to_string(offset) +
                            ", GRP + 1, NAME, NOTE, DATA FROM H WHERE " + Between(r),
                        {}};
            }
            case 3:
                return {"UPDATE H SET GRP = GRP + 1, NAME = '" + Name() + "' WHERE " + Between(Range(present, Rows())),
                        {}};
            case 4: {
                const std::string where = " WHERE GRP = " + std::to_string(Pick(0, 45));
                if (textOnly) return {"UPDATE H SET NOTE = '" + Text(Pick(1, 500)) + "'" + where, {}};
                return {"UPDATE H SET NOTE = :NOTE, DATA = :DATA" + where, {{"NOTE", Note()}, {"DATA", Data()}}};
            }
            case 5:
                return {"UPDATE H SET NOTE = NULL WHERE " + Between(Range(present, Pick(1, 30))), {}};
            case 6:
                return {"DELETE FROM H WHERE " + Between(Range(present, Rows())), {}};
            default:
                return {"DELETE FROM H WHERE GRP = " + std::to_string(Pick(0, 45)) +
                            " OR GRP = " + std::to_string(Pick(0, 45)),
                        {}};
        }
    }

    // A run of statements by key over the ids present (now and then one
    // that is not), a run of single inserts, a DELETE by a scan of a column
    // no index leads with, or one of the other statements.
    void ByKey(const std::vector<int64_t>& present, std::set<int64_t>& taken, bool textOnly,
               std::vector<Statement>& batch) {
        const int32_t kind = present.empty() ? 0 : Pick(0, 8);
        auto someId = [&] {
            if (Pick(0, 9) == 0) return int64_t(Pick(1, int32_t(nextId_) + 5));
            return present[size_t(Pick(0, int32_t(present.size()) - 1))];
        };
        auto byKey = [&](const std::string& head, int64_t id, const char* name = "ID") -> Statement {
            if (textOnly) return {head + std::to_string(id), {}};
            return {head + ":" + name, {{name, {Value::Integer, id, {}}}}};
        };
        switch (kind) {
            case 0:
                for (int32_t n = Rows(); n > 0; --n) batch.push_back(Single(taken, textOnly));
                return;
            case 1:
            case 2:
                for (int32_t n = Rows(); n > 0; --n)
                    batch.push_back(byKey("UPDATE H SET GRP = GRP + 1 WHERE ID = ", someId()));
                return;
            case 3:
                for (int32_t n = Rows(); n > 0; --n) batch.push_back(byKey("DELETE FROM H WHERE ID = ", someId()));
                return;
            case 4:
                batch.push_back({"DELETE FROM H WHERE NAME < 'Hospede " + std::to_string(Pick(1, 99)) + "'", {}});
                return;
            case 5:
                // A key that many rows share (an index that is not unique),
                // some of them moved to another key by the change; now and
                // then a key no row has, and a delete of a whole key.
                for (int32_t n = Pick(1, 30); n > 0; --n)
                    batch.push_back(byKey(Pick(0, 1) == 0 ? "UPDATE H SET GRP = GRP + 1 WHERE GRP = "
                                                          : "UPDATE H SET NAME = 'Hospede 1' WHERE GRP = ",
                                          Pick(0, 45), "GRP"));
                if (Pick(0, 2) == 0) batch.push_back(byKey("DELETE FROM H WHERE GRP = ", Pick(0, 45), "GRP"));
                return;
            case 6:
                // Plain columns set by key (both indexes move), and rows
                // moved to a primary key of their own. (No NULL NAME: our
                // NAME < 'text' holds for it, SQLite's does not.)
                for (int32_t n = Rows(); n > 0; --n) {
                    const int64_t id = someId();
                    if (Pick(0, 3) == 0) {
                        // A new id of the same counter the inserts use: a copy
                        // of a range may take any id up to it.
                        const int64_t to = nextId_++;
                        taken.insert(to);
                        batch.push_back(
                            {"UPDATE H SET ID = " + std::to_string(to) + " WHERE ID = " + std::to_string(id), {}});
                        continue;
                    }
                    const Value grp{Value::Integer, Pick(0, 45), {}};
                    const Value name{Value::Text, 0, Name()};
                    if (textOnly) {
                        batch.push_back({"UPDATE H SET NAME = '" + name.S + "', GRP = " + std::to_string(grp.I) +
                                             " WHERE ID = " + std::to_string(id),
                                         {}});
                        continue;
                    }
                    batch.push_back({"UPDATE H SET NAME = :NAME, GRP = :GRP WHERE ID = :ID",
                                     {{"NAME", name}, {"GRP", grp}, {"ID", {Value::Integer, id, {}}}}});
                }
                return;
            case 7:
                // Kept statements by key whose SET leaves every indexed
                // column as it was (GRP to itself), changes the column of
                // one index alone (NAME, of H_GN), or moves the row to the
                // next key, which another row may hold: a duplicate of the
                // primary key, refused by both (not for the other
                // process's script, which stops at a failure).
                if (textOnly) {
                    batch.push_back(One(present, taken, textOnly));
                    return;
                }
                for (int32_t n = Rows(); n > 0; --n) {
                    const int64_t id = someId();
                    const int32_t roll = Pick(0, 2);
                    if (roll == 0) {
                        batch.push_back(byKey("UPDATE H SET GRP = GRP WHERE ID = ", id));
                    } else if (roll == 1) {
                        batch.push_back(
                            byKey("UPDATE H SET NAME = 'Hospede " + std::to_string(Pick(0, 3)) + "' WHERE ID = ", id));
                    } else {
                        Statement move = byKey("UPDATE H SET ID = ID + 1 WHERE ID = ", id);
                        move.MayFail = true;
                        // The next key may be free: no insert takes it.
                        taken.insert(id + 1);
                        nextId_ = std::max(nextId_, id + 2);
                        batch.push_back(move);
                    }
                }
                return;
            default:
                batch.push_back(One(present, taken, textOnly));
        }
    }

    std::mt19937 random_;
    int32_t maxRows_;
    bool byKey_;
    int64_t nextId_ = 1;
};

enum class Wrap { Alone, Committed, RolledBack };

class DiskDifferential : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
    }
    void TearDown() override {
        prepared_.clear();
        query_.reset();
        form_.reset();
        EngineTest::TearDown();
    }

    // Closes everything that holds the file open, then has the tool and the
    // file check read it whole: the last word of every round.
    void CloseAndCheckFile() {
        prepared_.clear();
        query_.reset();
        form_ = std::make_unique<data::TComponent>(nullptr);
        const ToolResult check = RunTool(VRDTOOL_PATH, {"check", File()});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_TRUE(CheckDatabaseFile(File(), TVRDPassword{}).Sound());
    }

    void OpenFile(bool multiUser) {
        ++fileNo_;
        {
            std::unique_ptr<TVRDDatabase> creator(data::MakeComponent<TVRDDatabase>(form_.get()));
            creator->SetDatabaseName("CREATOR");
            creator->SetDatabaseFileName(File());
            creator->CreateDatabase();
        }
        database_ = data::MakeComponent<TVRDDatabase>(form_.get());
        database_->SetDatabaseName("HOTEL");
        database_->SetDatabaseFileName(File());
        database_->MultiUser = multiUser;
        database_->SilentMode = true;
        if (multiUser) database_->SetDiskRetries(UniformRetries(2000, 5));
        database_->Open();
        // What is compared is the data, not its way to the disk: commits
        // that do not wait for the disk keep thousands of single-row
        // statements quick.
        auto* storage = dynamic_cast<TVRDDiskDatabaseData*>(database_->EngineSession()->GetStorage());
        ASSERT_NE(storage, nullptr);
        storage->DiskPageManager()->SetDurableCommits(false);
        query_ = std::make_unique<TVRDQuery>(nullptr);
        query_->SetDatabaseName("HOTEL");
        Run({"CREATE TABLE H (ID INTEGER, GRP INTEGER, NAME VARCHAR(30), NOTE MEMO, DATA BLOB, PRIMARY KEY (ID))", {}});
        Run({"CREATE INDEX H_GRP ON H (GRP)", {}});
        Run({"CREATE INDEX H_GN ON H (GRP, NAME)", {}});
    }
    std::string File() { return dir_.File("differential" + std::to_string(fileNo_) + ".vdb"); }

    int64_t Run(const Statement& s) {
        TVRDQuery* query = query_.get();
        if (keepPrepared_) {
            // One query per text, prepared once, as an application keeps
            // the statements it repeats.
            std::unique_ptr<TVRDQuery>& kept = prepared_[s.Sql];
            if (kept == nullptr) {
                kept = std::make_unique<TVRDQuery>(nullptr);
                kept->SetDatabaseName("HOTEL");
                kept->SetSQLText(s.Sql);
                kept->Prepare();
            }
            query = kept.get();
        } else {
            query->SetSQLText(s.Sql);
        }
        for (const auto& [name, v] : s.Params) {
            data::TParam& p = query->Params().ParamByName(name);
            switch (v.K) {
                case Value::Null:
                    p.SetDataType(name == "DATA" ? rtl::ftBlob : rtl::ftMemo);
                    p.Clear();
                    break;
                case Value::Integer:
                    p.SetAsInteger(int32_t(v.I));
                    break;
                case Value::Text:
                    p.SetAsMemo(v.S);
                    break;
                case Value::Bytes:
                    p.SetAsBlob(v.S);
                    break;
            }
        }
        query->ExecSQL();
        return query->RowsAffected();
    }

    // Run, or -1 when a change that may fail is refused as a duplicate key.
    int64_t RunOrRefuse(const Statement& s) {
        if (!s.MayFail) return Run(s);
        try {
            return Run(s);
        } catch (const std::exception& e) {
            if (std::string(e.what()).find("Duplicate") == std::string::npos) throw;
            return -1;
        }
    }

    std::vector<std::string> Rows() {
        TVRDTable h(nullptr);
        h.SetDatabaseName("HOTEL");
        h.SetTableName("H");
        h.SetIndexName("");
        h.Open();
        std::vector<std::pair<int64_t, std::string>> rows;
        auto value = [&](const char* field, Value::Kind kind) {
            data::TField& f = h.FieldByName(field);
            Value v;
            if (f.IsNull()) return v;
            v.K = kind;
            if (kind == Value::Integer)
                v.I = f.AsInteger();
            else
                v.S = f.AsString();
            // Both engines show text and bytes alike.
            if (kind == Value::Bytes) v.K = Value::Text;
            return v;
        };
        for (h.First(); !h.Eof(); h.Next()) {
            const int64_t id = h.FieldByName("ID").AsInteger();
            rows.emplace_back(id, RowText(id, value("GRP", Value::Integer), value("NAME", Value::Text),
                                          value("NOTE", Value::Text), value("DATA", Value::Bytes)));
        }
        h.Close();
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> texts;
        for (auto& [id, text] : rows) texts.push_back(std::move(text));
        return texts;
    }

    std::vector<std::string> Texts(const std::string& sql) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName("HOTEL");
        q.SetSQLText(sql);
        q.Open();
        std::vector<std::string> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            for (int c = 0; c < q.FieldCount(); ++c)
                row += (c > 0 ? "|" : "") + (q.Fields(c).IsNull() ? std::string("\\N") : q.Fields(c).AsString());
            rows.push_back(row);
        }
        q.Close();
        return rows;
    }

    // The first rows of a whole-table order no index serves (TOP keeps
    // them while reading the table once), from a start row: ours and
    // SQLite's text of the query.
    static std::pair<std::string, std::string> TopQuery(std::mt19937& random) {
        const auto pick = [&](int32_t low, int32_t high) {
            return std::uniform_int_distribution<int32_t>(low, high)(random);
        };
        const int32_t count = pick(1, 12), first = pick(1, 4);
        const std::string order =
            pick(0, 1) == 0 ? " FROM H ORDER BY GRP DESC, NAME, ID" : " FROM H ORDER BY NAME DESC, ID DESC";
        return {"SELECT TOP " + std::to_string(count) + ", " + std::to_string(first) + " ID, GRP, NAME" + order,
                "SELECT ID, GRP, NAME" + order + " LIMIT " + std::to_string(count) + " OFFSET " +
                    std::to_string(first - 1)};
    }

    // Queries that read H through a filter no index serves, or one an index
    // may serve, with bounds that let no row, some or every row pass: the
    // filtered walk in storage order, alone, on both sides of a set
    // operation (each side read before the statement locks its tables),
    // as a join's filtered side and under aggregates. Ours and SQLite's
    // text; the rows are compared in any order.
    static std::vector<std::string> FilteredQueries(std::mt19937& random) {
        const auto pick = [&](int32_t low, int32_t high) {
            return std::to_string(std::uniform_int_distribution<int32_t>(low, high)(random));
        };
        const std::string a = pick(-1, 48), b = pick(-1, 48), id = pick(-5, 3000);
        const std::string name = "'Hospede " + pick(0, 9) + "%'";
        return {
            "SELECT ID, GRP FROM H WHERE GRP + 0 < " + a,
            "SELECT ID, NAME FROM H WHERE GRP > " + a + " AND ID + 0 > " + id,
            "SELECT ID FROM H WHERE GRP < " + a + " OR GRP > " + b,
            "SELECT ID, GRP FROM H WHERE NOTE IS NULL AND GRP + 0 >= " + a,
            "SELECT ID FROM H WHERE NOTE IS NOT NULL OR NAME LIKE " + name,
            "SELECT GRP FROM H WHERE GRP + 0 < " + a + " UNION SELECT GRP FROM H WHERE GRP + 0 > " + b,
            "SELECT NAME FROM H WHERE ID + 0 < " + id + " UNION SELECT NAME FROM H WHERE NOTE IS NULL",
            "SELECT GRP FROM H WHERE ID + 0 > " + id + " EXCEPT SELECT GRP FROM H WHERE GRP + 0 > " + b,
            "SELECT GRP, NAME FROM H WHERE GRP + 0 <= " + a + " INTERSECT SELECT GRP, NAME FROM H WHERE ID + 0 < " + id,
            "SELECT X.ID, Y.ID, Y.NAME FROM H X JOIN H Y ON Y.ID = X.GRP WHERE Y.GRP + 0 > " + a,
            "SELECT Y.GRP, COUNT(*) FROM H X JOIN H Y ON Y.ID = X.GRP WHERE X.ID + 0 > " + id + " GROUP BY Y.GRP",
            "SELECT COUNT(*), MIN(ID), MAX(NAME) FROM H WHERE GRP + 0 > " + a,
        };
    }

    // Runs the batches of one seed; the other process, when given, runs
    // every other batch as a script of its own. Stops at the first
    // difference.
    // shared: the file is opened for several processes even without a
    // second one, so that every change takes the table and record locks.
    void RunSeed(uint32_t seed, int32_t batches, int32_t maxRows, bool twoProcesses, bool byKey = false,
                 bool shared = false) {
        keepPrepared_ = byKey;
        OpenFile(twoProcesses || shared);
        SqliteTable peer;
        BatchMaker maker(seed, maxRows, byKey);
        std::vector<int64_t> present;
        for (int32_t b = 0; b < batches; ++b) {
            const bool other = twoProcesses && b % 2 == 1;
            const std::vector<Statement> batch = maker.Batch(present, other);
            const auto wrap = static_cast<Wrap>(maker.Pick(0, 2));
            std::string log = "seed " + std::to_string(seed) + " batch " + std::to_string(b) +
                              (wrap == Wrap::Alone ? "" : wrap == Wrap::Committed ? " committed" : " rolled back") +
                              (other ? " (other process)" : "") + ":\n";
            for (size_t i = 0; i < batch.size() && i < 12; ++i) log += "  " + batch[i].Sql + "\n";
            if (batch.size() > 12) log += "  ... " + std::to_string(batch.size()) + " statements\n";
            SCOPED_TRACE(log);
            if (wrap != Wrap::Alone) peer.Exec("BEGIN");
            std::vector<int64_t> expected;
            for (const Statement& s : batch) expected.push_back(peer.Run(s));
            // The first rows of an order, inside the transaction (its own
            // changes read) and after the batch.
            std::mt19937 topRandom(seed * 7919u + uint32_t(b));
            const auto inside = TopQuery(topRandom);
            const auto after = TopQuery(topRandom);
            const std::vector<std::string> insideWant = peer.Texts(inside.second);
            if (wrap != Wrap::Alone) peer.Exec(wrap == Wrap::Committed ? "COMMIT" : "ROLLBACK");
            if (other) {
                std::string script;
                if (wrap != Wrap::Alone) script += "START TRANSACTION;\n";
                for (const Statement& s : batch) script += s.Sql + ";\n";
                if (wrap != Wrap::Alone) script += wrap == Wrap::Committed ? "COMMIT;\n" : "ROLLBACK;\n";
                const ToolResult r = RunTool(VRDTOOL_PATH, {"sql", File()}, script);
                ASSERT_EQ(r.exitCode, 0) << r.err;
                std::string counts;
                for (size_t i = 0; i < batch.size(); ++i) counts += "affected " + std::to_string(expected[i]) + "\n";
                EXPECT_NE(r.out.find(counts), std::string::npos) << r.out;
            } else {
                std::string step = "start";
                try {
                    if (wrap != Wrap::Alone) database_->StartTransaction();
                    for (size_t i = 0; i < batch.size(); ++i) {
                        step = batch[i].Sql;
                        EXPECT_EQ(RunOrRefuse(batch[i]), expected[i]) << batch[i].Sql;
                    }
                    if (wrap != Wrap::Alone) {
                        step = inside.first;
                        EXPECT_EQ(Texts(inside.first), insideWant) << inside.first;
                    }
                    step = "the end of the transaction";
                    if (wrap == Wrap::Committed) database_->Commit();
                    if (wrap == Wrap::RolledBack) database_->Rollback();
                } catch (const std::exception& e) {
                    FAIL() << "at " << step << ": " << e.what();
                }
            }
            present.clear();
            const std::vector<std::string> want = peer.Rows(&present);
            const std::vector<std::string> have = Rows();
            if (have != want) {
                size_t at = 0;
                while (at < have.size() && at < want.size() && have[at] == want[at]) ++at;
                const std::string here = at < have.size() ? have[at] : "-";
                const std::string there = at < want.size() ? want[at] : "-";
                size_t c = 0;
                while (c < here.size() && c < there.size() && here[c] == there[c]) ++c;
                const size_t from = c < 60 ? 0 : c - 60;
                ADD_FAILURE() << have.size() << " rows against " << want.size() << "; first difference in row "
                              << at << " (" << here.size() << " against " << there.size() << " characters), at "
                              << c << ":\n  here: " << here.substr(0, 40) << " ... " << here.substr(from, 120)
                              << "\n  SQLite: " << there.substr(0, 40) << " ... " << there.substr(from, 120);
            }
            EXPECT_EQ(Texts(after.first), peer.Texts(after.second)) << after.first;
            for (const std::string& sql : FilteredQueries(topRandom)) {
                std::vector<std::string> ours = Texts(sql), theirs = peer.Texts(sql);
                std::sort(ours.begin(), ours.end());
                std::sort(theirs.begin(), theirs.end());
                EXPECT_EQ(ours, theirs) << sql;
            }
            if (HasFailure()) return;
        }
        CloseAndCheckFile();
    }

    TempDir dir_;
    int32_t fileNo_ = 0;
    std::unique_ptr<data::TComponent> form_;
    TVRDDatabase* database_ = nullptr;
    std::unique_ptr<TVRDQuery> query_;
    bool keepPrepared_ = false;
    std::map<std::string, std::unique_ptr<TVRDQuery>> prepared_;
};

int32_t Seeds(int32_t fallback) { return int32_t(EnvNumber("VRD_DIFF_SEEDS", LongTests() ? 5 : fallback)); }
int32_t Batches(int32_t fallback) { return int32_t(EnvNumber("VRD_DIFF_BATCHES", LongTests() ? 200 : fallback)); }
int32_t MaxRows() { return LongTests() ? 5000 : 400; }

// Inserts of a growing key by kept statements, long runs of them in one
// transaction, as a load does: each goes to the end of the tree's last
// leaf without a descent while it can. In between, in the same
// transaction: a row of the last key and one of a key in the middle
// (refused by both, on the primary key), a row of a key a little below the
// last, DELETEs of the top rows and of ranges spread over the table
// (leaves emptied, merged and let go) with their ids inserted again from
// the lowest or the highest; committed or rolled back, on a file of one
// process and on one shared with a second process that appends rows of
// its own between our transactions. Every key must still be found by the
// primary key and the secondary indexes, in SQLite's order.
TEST_F(DiskDifferential, GrowingKeysInTransactionsMatchSqlite) {
    for (const bool twoProcesses : {false, true}) {
        SCOPED_TRACE(twoProcesses ? "two processes" : "one process");
        TearDown();
        SetUp();
        keepPrepared_ = true;
        OpenFile(twoProcesses);
        SqliteTable peer;
        std::mt19937 random(twoProcesses ? 53 : 35);
        auto pick = [&](int64_t low, int64_t high) {
            return std::uniform_int_distribution<int64_t>(low, high)(random);
        };
        int64_t next = 1;
        std::set<int64_t> present;
        auto someId = [&] { return *std::next(present.begin(), pick(0, int64_t(present.size()) - 1)); };
        auto insert = [&](int64_t id, bool mayFail) {
            // The group grows with the id (runs of equal groups) or not.
            const int64_t grp = pick(0, 3) == 0 ? pick(0, 40) : id / 7;
            Statement s{"INSERT INTO H (ID, GRP, NAME) VALUES (:ID, :GRP, :NAME)",
                        {{"ID", {Value::Integer, id, {}}},
                         {"GRP", {Value::Integer, grp, {}}},
                         {"NAME", {Value::Text, 0, "Hospede " + std::to_string(id % 97)}}}};
            s.MayFail = mayFail;
            const int64_t want = peer.Run(s);
            EXPECT_EQ(RunOrRefuse(s), want) << "INSERT " << id;
            if (want == 1) present.insert(id);
        };
        auto remove = [&](int64_t from, int64_t to, std::vector<int64_t>& gone) {
            const std::string del =
                "DELETE FROM H WHERE ID >= " + std::to_string(from) + " AND ID <= " + std::to_string(to);
            const int64_t want = peer.Run({del, {}});
            EXPECT_EQ(Run({del, {}}), want) << del;
            for (auto it = present.lower_bound(from); it != present.end() && *it <= to;) {
                gone.push_back(*it);
                it = present.erase(it);
            }
        };
        for (int32_t round = 0; round < 8 && !HasFailure(); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const bool rollBack = round % 3 == 2;
            const std::set<int64_t> before = present;
            const int64_t nextBefore = next;
            database_->StartTransaction();
            peer.Exec("BEGIN");
            for (int32_t run = 0; run < 3 && !HasFailure(); ++run) {
                for (int64_t n = pick(200, 1500); n > 0; --n) insert(next++, false);
                // The last key again, a key of the middle, a key a little
                // below the last (held or not).
                insert(next - 1, true);
                insert(someId(), true);
                insert(next - 1 - pick(1, 40), true);
                std::vector<int64_t> gone;
                const int64_t roll = pick(0, 2);
                if (roll == 0) {
                    // The top rows: the last leaves emptied and let go, their
                    // ids inserted again from the lowest.
                    remove(std::max<int64_t>(1, next - pick(100, 900)), next, gone);
                    for (const int64_t id : gone) insert(id, false);
                } else if (roll == 1) {
                    // Ranges spread over the table, their ids inserted again
                    // from the highest down.
                    for (int32_t r = 0; r < 5; ++r) {
                        const int64_t from = pick(1, next - 1);
                        remove(from, from + pick(20, 200), gone);
                    }
                    std::sort(gone.rbegin(), gone.rend());
                    for (const int64_t id : gone) insert(id, false);
                }
            }
            if (rollBack) {
                database_->Rollback();
                peer.Exec("ROLLBACK");
                present = before;
                next = nextBefore;
            } else {
                database_->Commit();
                peer.Exec("COMMIT");
            }
            if (twoProcesses) {
                // The other process appends rows after ours between our
                // transactions: its leaves are the ones our next run goes on.
                std::string script = "START TRANSACTION;\n";
                std::string sqlite = "BEGIN;";
                for (int64_t n = pick(50, 400); n > 0; --n, ++next) {
                    const std::string row = "INSERT INTO H (ID, GRP, NAME) VALUES (" + std::to_string(next) + ", " +
                                            std::to_string(next / 7) + ", 'Outro')";
                    script += row + ";\n";
                    sqlite += row + ";";
                    present.insert(next);
                }
                script += "COMMIT;\n";
                peer.Exec(sqlite + "COMMIT;");
                const ToolResult r = RunTool(VRDTOOL_PATH, {"sql", File()}, script);
                ASSERT_EQ(r.exitCode, 0) << r.err;
            }
            EXPECT_EQ(Rows(), peer.Rows());
            // Found by each index, in its order.
            const int64_t g = (next - 20) / 7;
            for (const std::string& sql :
                 {"SELECT ID, GRP FROM H WHERE ID >= " + std::to_string(next - 700) + " ORDER BY ID",
                  "SELECT ID FROM H WHERE ID = " + std::to_string(next - 1),
                  "SELECT ID, NAME FROM H WHERE GRP >= " + std::to_string((next - 300) / 7) + " ORDER BY GRP, ID",
                  "SELECT ID FROM H WHERE GRP = " + std::to_string(g) + " AND NAME = 'Hospede " +
                      std::to_string((g * 7) % 97) + "' ORDER BY ID"})
                EXPECT_EQ(Texts(sql), peer.Texts(sql)) << sql;
            for (int32_t k = 0; k < 40 && !present.empty(); ++k) {
                const std::string sql = "SELECT ID, GRP, NAME FROM H WHERE ID = " + std::to_string(someId());
                EXPECT_EQ(Texts(sql), peer.Texts(sql)) << sql;
            }
        }
        CloseAndCheckFile();
    }
}

TEST_F(DiskDifferential, RandomBatchesMatchSqlite) {
    const int32_t seeds = Seeds(3);
    for (int32_t s = 0; s < seeds && !HasFailure(); ++s) {
        TearDown();
        SetUp();
        RunSeed(uint32_t(1000 + s), Batches(60), MaxRows(), false);
    }
}

// One process on a file opened for several: inside a transaction the
// statements run under the transaction's lock on the table, which a
// statement's later rows find held already (large deletes by a scan that
// empty pages, refilled by the next inserts, committed and rolled back).
TEST_F(DiskDifferential, RandomBatchesOnASharedFileMatchSqlite) {
    const int32_t seeds = Seeds(1);
    for (int32_t s = 0; s < seeds && !HasFailure(); ++s) {
        TearDown();
        SetUp();
        RunSeed(uint32_t(5000 + s), Batches(60), MaxRows(), false, false, true);
    }
}

TEST_F(DiskDifferential, ChangesByKeyOnASharedFileMatchSqlite) {
    const int32_t seeds = Seeds(1);
    for (int32_t s = 0; s < seeds && !HasFailure(); ++s) {
        TearDown();
        SetUp();
        RunSeed(uint32_t(6000 + s), Batches(60), MaxRows(), false, true, true);
    }
}

TEST_F(DiskDifferential, TwoProcessesWritingInTurnMatchSqlite) {
    const int32_t seeds = Seeds(1);
    for (int32_t s = 0; s < seeds && !HasFailure(); ++s) {
        TearDown();
        SetUp();
        RunSeed(uint32_t(2000 + s), Batches(30), MaxRows(), true);
    }
}

TEST_F(DiskDifferential, ChangesByKeyKeptPreparedMatchSqlite) {
    const int32_t seeds = Seeds(2);
    for (int32_t s = 0; s < seeds && !HasFailure(); ++s) {
        TearDown();
        SetUp();
        RunSeed(uint32_t(3000 + s), Batches(60), MaxRows(), false, true);
    }
}

// The same on a file opened for several, by one process: inside a
// transaction a statement run again by key finds, locks and reads its row
// within one read of the table once the transaction holds its lock on it.
TEST_F(DiskDifferential, ChangesByKeyKeptPreparedOnASharedFileMatchSqlite) {
    const int32_t seeds = Seeds(1);
    for (int32_t s = 0; s < seeds && !HasFailure(); ++s) {
        TearDown();
        SetUp();
        RunSeed(uint32_t(6000 + s), Batches(60), MaxRows(), false, true, true);
    }
}

TEST_F(DiskDifferential, ChangesByKeyWithAnotherProcessInTurnMatchSqlite) {
    const int32_t seeds = Seeds(1);
    for (int32_t s = 0; s < seeds && !HasFailure(); ++s) {
        TearDown();
        SetUp();
        RunSeed(uint32_t(4000 + s), Batches(30), MaxRows(), true, true);
    }
}

}  // namespace
}  // namespace vrd::test
