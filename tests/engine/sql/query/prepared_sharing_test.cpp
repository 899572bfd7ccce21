// A prepared query in this process and another process (vrdtool sql) on the
// same multi-user file: the prepared query reads what the other process
// committed between two runs, outside and inside a transaction, and a table
// the other process restructured is read as it is now, never through the
// definitions the statement last ran with. Each ALTER TABLE makes the table
// anew, and the second one takes the pages the first one freed: their
// versions must differ from those of the pages' former content, which this
// process still has in its cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/local_session.h"
#include "engine/sql/statements/sql_command.h"
#include "engine/sql/statements/sql_cursor_command.h"
#include "engine/storage/disk/disk_database.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table.h"
#include "platform/data/component.h"
#include "platform/data/field.h"
#include "tests/engine/sql/query/shared_file_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/disk_retries.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {
namespace {

class PreparedSharingTest : public SharedFileTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        OpenSharedFile({}, CreateOptions());
        ASSERT_FALSE(HasFatalFailure());
        Other("CREATE TABLE T (ID INTEGER, NOME VARCHAR(10), PRIMARY KEY (ID))");
    }
    virtual std::vector<std::string> CreateOptions() const { return {}; }

    // The rows of the query run with ID = id: "name,value;..." with the
    // column names first.
    static std::string Lookup(TVRDQuery& q, int32_t id) {
        q.Params()[0].SetAsInteger(id);
        return ShownRows(q);
    }

    // Runs a prepared change with ID = id: the rows it affected.
    static int32_t Change(TVRDQuery& q, int32_t id) {
        q.Params()[0].SetAsInteger(id);
        q.ExecSQL();
        return q.RowsAffected();
    }
    static std::string ByName(TVRDQuery& q, const std::string& name) {
        q.Params()[0].SetAsString(name);
        q.Open();
        std::string out = q.Fields(0).FieldName();
        for (q.First(); !q.Eof(); q.Next()) out += ";" + q.Fields(0).AsString();
        q.Close();
        return out;
    }
    // A lookup of T's row 1 prepared after the other process inserted it,
    // with this process's lock polls short enough that a refused lock shows
    // within milliseconds.
    std::unique_ptr<TVRDQuery> KeptLookupOfRowOne() {
        auto* storage = dynamic_cast<TVRDDiskDatabaseData*>(database_->EngineSession()->GetStorage());
        EXPECT_NE(storage, nullptr);
        if (storage != nullptr) storage->SetRetries(test::UniformRetries(20, 2));
        Other("INSERT INTO T VALUES (1, 'B1')");
        auto q = std::make_unique<TVRDQuery>(nullptr);
        q->SetDatabaseName("SHARED");
        q->SetLockRetry(3, 10);
        q->SetSQLText("SELECT NOME FROM T WHERE ID = :id");
        q->Prepare();
        return q;
    }
    // A helper process attached to the shared file, its polls one try each.
    void AttachHelper(test::ChildProcess& helper) const {
        ASSERT_EQ(helper.Call("retry 1 1"), "ok");
        ASSERT_EQ(helper.Call("attach " + file_ + " multi").substr(0, 3), "ok ");
    }
    // The storage of table T while no statement has it open, or nullptr.
    const TVRDDiskTableData* DormantT() const {
        for (const TVRDDiskTableData* table : database_->EngineSession()->GetDiskStorage()->DormantTables())
            if (table->GetTableName() == "T") return table;
        return nullptr;
    }
};

TEST_F(PreparedSharingTest, APreparedLookupSeesRowsTheOtherProcessCommitted) {
    auto q = Prepared("SELECT NOME FROM T WHERE ID = :id");
    EXPECT_EQ(Lookup(*q, 1), "NOME");
    TVRDLexer* kept = q->Processor()->GetLexer();
    Other("INSERT INTO T VALUES (1, 'B1')");
    EXPECT_EQ(Lookup(*q, 1), "NOME;B1");
    EXPECT_EQ(q->Processor()->GetLexer(), kept) << "the text was not tokenised again";

    // In a transaction that has changed nothing yet, every run reads what
    // is committed now.
    database_->StartTransaction();
    EXPECT_EQ(Lookup(*q, 2), "NOME");
    Other("INSERT INTO T VALUES (2, 'B2')");
    EXPECT_EQ(Lookup(*q, 2), "NOME;B2");
    Other("UPDATE T SET NOME = 'B1X' WHERE ID = 1");
    EXPECT_EQ(Lookup(*q, 1), "NOME;B1X");
    Other("DELETE FROM T WHERE ID = 2");
    EXPECT_EQ(Lookup(*q, 2), "NOME");
    database_->Commit();

    // A prepared change after the other process's change: its own check of
    // the key meets the other process's row.
    auto insert = Prepared("INSERT INTO T (ID, NOME) VALUES (:id, 'A')");
    insert->Params()[0].SetAsInteger(3);
    insert->ExecSQL();
    Other("INSERT INTO T VALUES (4, 'B4')");
    insert->Params()[0].SetAsInteger(4);
    EXPECT_ANY_THROW(insert->ExecSQL()) << "a key the other process took";
    insert->Params()[0].SetAsInteger(5);
    insert->ExecSQL();
    EXPECT_EQ(insert->RowsAffected(), 1);
    EXPECT_EQ(Lookup(*q, 4), "NOME;B4");
    EXPECT_EQ(Lookup(*q, 5), "NOME;A");
}

TEST_F(PreparedSharingTest, ATableTheOtherProcessRestructuredIsReadAsItIsNow) {
    Other("INSERT INTO T VALUES (1, 'B1')");
    auto all = Prepared("SELECT * FROM T WHERE ID = :id");
    auto name = Prepared("SELECT NOME FROM T WHERE ID = :id");
    auto insert = Prepared("INSERT INTO T VALUES (:id, 'A')");
    EXPECT_EQ(Lookup(*all, 1), "ID,NOME;1,B1");
    EXPECT_EQ(Lookup(*name, 1), "NOME;B1");
    insert->Params()[0].SetAsInteger(2);
    insert->ExecSQL();

    // Kept prepared, the queries hold no table open: the other process may
    // restructure it.
    Other("ALTER TABLE T ADD (V INTEGER)");
    EXPECT_EQ(Lookup(*all, 1), "ID,NOME,V;1,B1,null");
    Other("UPDATE T SET V = 7 WHERE ID = 2");
    EXPECT_EQ(Lookup(*all, 2), "ID,NOME,V;2,A,7");
    // Two values for three columns now: the third takes its default.
    insert->Params()[0].SetAsInteger(3);
    insert->ExecSQL();
    EXPECT_EQ(Lookup(*all, 3), "ID,NOME,V;3,A,null");

    Other("ALTER TABLE T DROP COLUMN NOME");
    EXPECT_ANY_THROW(Lookup(*name, 1)) << "the column is gone";
    EXPECT_EQ(Lookup(*all, 1), "ID,V;1,null");
    EXPECT_TRUE(all->Prepared());
}

// A kept lookup's fields, made again at every run, take the binding its last
// run worked out (field numbers, column ranges, where each value lies in the
// record) only while the table's definitions are the ones that run read.
// Here the columns shown keep their names, types and sizes while the table
// is made anew with them elsewhere in its records (by the other process, then
// by this one): read through the old places, A would show B and B would
// show A. Whatever a caller set on a field in one run is gone in the next.
TEST_F(PreparedSharingTest, AKeptLookupsFieldsAreBoundToTheTableAsItIsNow) {
    Other("ALTER TABLE T ADD (A INTEGER)");
    Other("ALTER TABLE T ADD (B INTEGER)");
    Other("CREATE INDEX IX ON T (NOME)");
    Other("INSERT INTO T VALUES (1, 'X', 10, 20)");
    Other("INSERT INTO T VALUES (2, 'X', NULL, 40)");
    struct Kept {
        const char* text;
        bool live;
        int32_t id;  // 0: by the name 'X'
    };
    const Kept kept[] = {
        {"SELECT A, B FROM T WHERE ID = :id", false, 1},  {"SELECT A, B FROM T WHERE ID = :id", true, 1},
        {"SELECT A, B FROM T WHERE ID = :id", false, 2},  {"SELECT A, B FROM T WHERE ID = :id", true, 2},
        {"SELECT A, B FROM T WHERE NOME = :n", false, 0}, {"SELECT A, B FROM T WHERE NOME = :n", true, 0},
    };
    std::vector<std::unique_ptr<TVRDQuery>> queries;
    for (const Kept& k : kept) {
        queries.push_back(std::make_unique<TVRDQuery>(nullptr));
        queries.back()->SetDatabaseName("SHARED");
        queries.back()->RequestLive = k.live;
        queries.back()->SetSQLText(k.text);
        queries.back()->Prepare();
    }
    const auto runAll = [&](const std::string& what, const std::vector<std::string>& expected) {
        for (size_t i = 0; i < queries.size(); ++i) {
            TVRDQuery& q = *queries[i];
            SCOPED_TRACE(what + ": " + kept[i].text + (kept[i].live ? " (live)" : "") + " " +
                         std::to_string(kept[i].id));
            if (kept[i].id != 0)
                q.Params()[0].SetAsInteger(kept[i].id);
            else
                q.Params()[0].SetAsString("X");
            EXPECT_EQ(ShownRows(q), expected[kept[i].id == 0 ? 2 : static_cast<size_t>(kept[i].id - 1)]);
            // A run of its own, whose fields the caller changes.
            q.Open();
            for (int f = 0; f < q.FieldCount(); ++f) {
                EXPECT_EQ(q.Fields(f).MinValue, INT32_MIN);
                EXPECT_EQ(q.Fields(f).MaxValue, INT32_MAX);
                EXPECT_FALSE(q.Fields(f).WideText());
                EXPECT_TRUE(q.Fields(f).ReadsDirectly());
                q.Fields(f).MinValue = 1;
                q.Fields(f).MaxValue = 2;
                q.Fields(f).SetWideText(true);
            }
            q.Close();
        }
    };
    for (int round = 0; round < 2; ++round)
        runAll("round " + std::to_string(round), {"A,B;10,20", "A,B;null,40", "A,B;10,20;null,40"});

    // A goes behind B: the same shown columns, each where the other was.
    Other("ALTER TABLE T DROP COLUMN A");
    Other("ALTER TABLE T ADD (A INTEGER)");
    Other("UPDATE T SET A = B + 1 WHERE ID = 1");
    runAll("the other process moved A", {"A,B;21,20", "A,B;null,40", "A,B;21,20;null,40"});
    runAll("again", {"A,B;21,20", "A,B;null,40", "A,B;21,20;null,40"});

    // And back, by this process.
    for (const char* text : {"ALTER TABLE T DROP COLUMN B", "ALTER TABLE T ADD (B INTEGER)",
                             "UPDATE T SET B = 7 WHERE ID = 2"}) {
        TVRDQuery change(nullptr);
        change.SetDatabaseName("SHARED");
        change.SetSQLText(text);
        change.ExecSQL();
    }
    runAll("this process moved B", {"A,B;21,null", "A,B;null,7", "A,B;21,null;null,7"});
    runAll("again", {"A,B;21,null", "A,B;null,7", "A,B;21,null;null,7"});
}

// A kept lookup run again takes its table's read lock as it opens the table,
// with the shared lock. That read lock stops the run while the other process
// holds its write lock, as a read lock taken on its own would, and neither
// lock outlives the run: not after a run that read, nor after one whose open
// found the definitions changed and closed the table again at once.
TEST_F(PreparedSharingTest, AKeptLookupsReadLockWaitsForAWriterAndOutlivesNoRun) {
    auto q = KeptLookupOfRowOne();
    EXPECT_EQ(Lookup(*q, 1), "NOME;B1");
    EXPECT_EQ(Lookup(*q, 2), "NOME");

    test::ChildProcess writer(ENGINE_HELPER_PATH);
    AttachHelper(writer);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(writer.Call("opentable T"), "ok");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Each round starts from a statement kept by the runs before.
        EXPECT_EQ(writer.Call("holdwrite"), "ok 1") << "no read lock of this process is left";
        EXPECT_ANY_THROW(Lookup(*q, 1)) << "the table is locked while the other process writes";
        EXPECT_EQ(writer.Call("releasewrite"), "ok");
        EXPECT_EQ(Lookup(*q, 1), "NOME;B1");
        TVRDLexer* kept = q->Processor()->GetLexer();
        EXPECT_EQ(Lookup(*q, 1), "NOME;B1");
        EXPECT_EQ(q->Processor()->GetLexer(), kept) << "the text was not tokenised again";
    }
    ASSERT_EQ(writer.Call("closetable"), "ok");

    // An index made in place: the next run's open loads new definitions and
    // closes the table again before it reads anything.
    Other("CREATE INDEX IX_NOME ON T (NOME)");
    ASSERT_EQ(writer.Call("opentable T"), "ok");
    EXPECT_EQ(Lookup(*q, 1), "NOME;B1");
    EXPECT_EQ(writer.Call("holdwrite"), "ok 1") << "no read lock of this process is left";
    EXPECT_EQ(writer.Call("releasewrite"), "ok");
    ASSERT_EQ(writer.Call("closetable"), "ok");
    Other("ALTER TABLE T ADD (V INTEGER)");
    EXPECT_EQ(Lookup(*q, 1), "NOME;B1");
}

// A kept lookup places its shared and read locks before it looks at the
// other process's: an exclusive open there (which holds the table's locks
// file lock) refuses the run, and the refused run leaves neither lock, nor
// does a run that read, so that the other process opens the table
// exclusively again at its first try.
TEST_F(PreparedSharingTest, AnExclusiveOpenElsewhereRefusesAKeptLookupAndNoRunLeavesALock) {
    auto q = KeptLookupOfRowOne();
    EXPECT_EQ(Lookup(*q, 1), "NOME;B1");

    test::ChildProcess other(ENGINE_HELPER_PATH);
    AttachHelper(other);
    ASSERT_FALSE(HasFatalFailure());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(other.Call("opentable T exclusive"), "ok") << "no lock of this process is left";
        EXPECT_ANY_THROW(Lookup(*q, 1)) << "the table is open exclusively in the other process";
        ASSERT_EQ(other.Call("closetable"), "ok");
        EXPECT_EQ(Lookup(*q, 1), "NOME;B1");
        EXPECT_EQ(Lookup(*q, 2), "NOME");
    }
    ASSERT_EQ(other.Call("opentable T exclusive"), "ok") << "no lock of this process is left";
    ASSERT_EQ(other.Call("closetable"), "ok");
}

// The result of one key's row is that row as the statement's lock read it,
// as a copy of it would be: moving over it again after the other process
// changed or removed the row, or added another (its key made unique again
// meanwhile), shows what the copy shows. A filter of the dataset's own reads
// the table.
TEST_F(PreparedSharingTest, MovingOverALookupsResultShowsTheRowAsItsStatementRead) {
    Other("INSERT INTO T VALUES (1, 'B1')");
    auto direct = Prepared("SELECT ID, NOME FROM T WHERE ID = :id");
    auto copy = Prepared("SELECT ID, NOME FROM T WHERE ID + 0 = :id");
    const auto walk = [](TVRDQuery& q) {
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) out += q.Fields(0).AsString() + "," + q.Fields(1).AsString() + ";";
        q.Last();
        out += "last " + (q.IsEmpty() ? std::string("none") : q.Fields(1).AsString());
        q.Prior();
        out += q.Bof() ? " bof" : " moved";
        return out;
    };
    struct Step {
        int32_t id;
        const char* change;
        const char* shown;
    };
    const Step steps[] = {
        {1, "UPDATE T SET NOME = 'B2' WHERE ID = 1", "1,B1;last B1 bof"},
        {1, "DELETE FROM T WHERE ID = 1", "1,B2;last B2 bof"},
        {1, "INSERT INTO T VALUES (1, 'B3')", "last none bof"},
        {2, "INSERT INTO T VALUES (2, 'B4')", "last none bof"},
        {2, "UPDATE T SET ID = 3 WHERE ID = 2", "2,B4;last B4 bof"},
    };
    for (const Step& step : steps) {
        for (TVRDQuery* q : {direct.get(), copy.get()}) {
            q->Params()[0].SetAsInteger(step.id);
            q->Open();
        }
        Other(step.change);
        EXPECT_EQ(walk(*direct), step.shown) << step.change;
        EXPECT_EQ(walk(*copy), step.shown) << step.change;
        direct->Close();
        copy->Close();
    }
    Other("UPDATE T SET NOME = 'B1' WHERE ID = 1");
    direct->Params()[0].SetAsInteger(1);
    direct->Open();
    direct->SetFilter("NOME = 'X'");
    direct->SetFiltered(true);
    direct->First();
    EXPECT_TRUE(direct->Eof()) << "the filter rejects the row";
    direct->SetFiltered(false);
    direct->First();
    EXPECT_EQ(direct->Fields(1).AsString(), "B1");
    direct->Close();
}

// The result of a name many rows share is those rows as the statement's
// lock read them, all at its first read, as a copy of them would be: the
// other process changing, removing or adding rows of the name before they
// are walked (forwards, backwards from the end, counted) changes nothing of
// what shows. The lookup by the name's index alone is the table's own
// cursor; the same lookup with a further condition is a copy, read alike.
// A filter of the dataset's own reads the table.
TEST_F(PreparedSharingTest, MovingOverANameLookupsRowsShowsThemAsItsStatementRead) {
    Other("CREATE INDEX IX_NOME ON T (NOME)");
    Other("INSERT INTO T VALUES (1, 'A'), (2, 'B'), (3, 'A'), (4, 'A')");
    auto direct = Prepared("SELECT ID FROM T WHERE NOME = :n");
    auto copy = Prepared("SELECT ID FROM T WHERE NOME = :n AND ID > 0");
    const auto walk = [](TVRDQuery& q) {
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) out += q.Fields(0).AsString() + ";";
        out += "<";
        for (q.Last(); !q.Bof(); q.Prior()) out += q.Fields(0).AsString() + ";";
        return out + "#" + std::to_string(q.RecordCount());
    };
    struct Step {
        const char* name;
        const char* change;
        const char* shown;
    };
    const Step steps[] = {
        {"A", "UPDATE T SET NOME = 'B' WHERE ID = 3", "1;3;4;<4;3;1;#3"},
        {"A", "DELETE FROM T WHERE ID = 1", "1;4;<4;1;#2"},
        {"A", "INSERT INTO T VALUES (5, 'A')", "4;<4;#1"},
        {"B", "DELETE FROM T WHERE NOME = 'B'", "2;3;<3;2;#2"},
        {"B", "INSERT INTO T VALUES (6, 'B'), (7, 'B')", "<#0"},
        {"C", "INSERT INTO T VALUES (8, 'C')", "<#0"},
        {"B", "UPDATE T SET NOME = 'C' WHERE ID = 6", "6;7;<7;6;#2"},
    };
    for (const Step& step : steps) {
        for (TVRDQuery* q : {direct.get(), copy.get()}) {
            q->Params()[0].SetAsString(step.name);
            q->Open();
        }
        const auto* command = dynamic_cast<TVRDSQLCursorCommand*>(direct->Processor()->GetCommand());
        ASSERT_NE(command, nullptr);
        EXPECT_TRUE(command->ResultAO != nullptr && command->ResultAO->IsTableLeaf) << "the table's own rows";
        Other(step.change);
        EXPECT_EQ(walk(*direct), step.shown) << step.change;
        EXPECT_EQ(walk(*copy), step.shown) << step.change;
        direct->Close();
        copy->Close();
    }
    direct->Params()[0].SetAsString("C");
    direct->Open();
    Other("INSERT INTO T VALUES (9, 'C')");
    EXPECT_EQ(walk(*direct), "6;8;<8;6;#2");
    direct->SetFilter("ID > 6");
    direct->SetFiltered(true);
    EXPECT_EQ(walk(*direct), "8;9;<9;8;#2") << "the filter reads the table";
    direct->Close();
}

// Indexes and column names change in the table's own definitions, without
// making the table anew: a lookup read through definitions kept from an
// earlier run would look in an index that is gone, or show the old name.
TEST_F(PreparedSharingTest, DefinitionsTheOtherProcessChangedInPlaceAreReadAsTheyAreNow) {
    Other("CREATE UNIQUE INDEX UX ON T (NOME)");
    Other("INSERT INTO T VALUES (1, 'B1')");
    auto byName = Prepared("SELECT ID FROM T WHERE NOME = :n");
    auto all = Prepared("SELECT * FROM T WHERE ID = :id");
    const auto names = [&](const std::string& nome) {
        byName->Params()[0].SetAsString(nome);
        byName->Open();
        std::string out;
        for (byName->First(); !byName->Eof(); byName->Next()) out += byName->Fields(0).AsString() + ";";
        byName->Close();
        return out;
    };
    EXPECT_EQ(names("B1"), "1;");
    EXPECT_EQ(Lookup(*all, 1), "ID,NOME;1,B1");
    // An open result that is the table's own cursor holds no lock once its
    // row was read: the other process changes that very row meanwhile.
    all->Params()[0].SetAsInteger(1);
    all->Open();
    EXPECT_EQ(all->Fields(1).AsString(), "B1");
    Other("UPDATE T SET NOME = 'B1' WHERE ID = 1");
    all->Close();

    Other("DROP INDEX T.UX");
    Other("INSERT INTO T VALUES (2, 'B1')");
    EXPECT_EQ(names("B1"), "1;2;");
    Other("CREATE INDEX IX ON T (NOME)");
    Other("INSERT INTO T VALUES (3, 'B1')");
    EXPECT_EQ(names("B1"), "1;2;3;");

    Other("ALTER TABLE T RENAME COLUMN NOME TO NOVO");
    EXPECT_EQ(Lookup(*all, 3), "ID,NOVO;3,B1");
    EXPECT_ANY_THROW(names("B1")) << "the column has another name now";

    // The same inside a transaction of this process.
    database_->StartTransaction();
    EXPECT_EQ(Lookup(*all, 2), "ID,NOVO;2,B1");
    Other("ALTER TABLE T RENAME COLUMN NOVO TO NOME");
    EXPECT_EQ(Lookup(*all, 2), "ID,NOME;2,B1");
    database_->Commit();
    EXPECT_EQ(names("B1"), "1;2;3;");
}

// A prepared UPDATE and DELETE by key run again without being parsed, the
// finder's table closed between runs: each run finds the rows the other
// process committed meanwhile, and a table it restructured (in place, or
// made anew) is changed as it is now, never through the definitions an
// earlier run kept.
TEST_F(PreparedSharingTest, APreparedChangeByKeyMeetsWhatTheOtherProcessDidBetweenRuns) {
    Other("ALTER TABLE T ADD (V INTEGER)");
    auto update = Prepared("UPDATE T SET V = V + 1 WHERE ID = :id");
    auto remove = Prepared("DELETE FROM T WHERE ID = :id");
    auto all = Prepared("SELECT * FROM T WHERE ID = :id");
    EXPECT_EQ(Change(*update, 1), 0);
    Other("INSERT INTO T VALUES (1, 'B1', 10)");
    EXPECT_EQ(Change(*update, 1), 1);
    TVRDSQLCommand* parsed = update->Processor()->GetCommand();
    Other("INSERT INTO T VALUES (2, 'B2', 20)");
    EXPECT_EQ(Change(*update, 2), 1);
    EXPECT_EQ(update->Processor()->GetCommand(), parsed) << "run again without parsing";
    EXPECT_EQ(Lookup(*all, 1), "ID,NOME,V;1,B1,11");
    EXPECT_EQ(Lookup(*all, 2), "ID,NOME,V;2,B2,21");

    struct Step {
        const char* other;
        int32_t id;
        int32_t updated;  // -1: the UPDATE fails
        const char* after;
    };
    const Step steps[] = {
        {"UPDATE T SET V = 100 WHERE ID = 1", 1, 1, "ID,NOME,V;1,B1,101"},
        {"CREATE INDEX IXV ON T (V)", 2, 1, "ID,NOME,V;2,B2,22"},
        {"ALTER TABLE T RENAME COLUMN V TO W", 1, -1, "ID,NOME,W;1,B1,101"},
        {"ALTER TABLE T RENAME COLUMN W TO V", 1, 1, "ID,NOME,V;1,B1,102"},
        {"ALTER TABLE T ADD (Z INTEGER)", 2, 1, "ID,NOME,V,Z;2,B2,23,null"},
        {"DROP TABLE T", -1, 0, nullptr},
        {"CREATE TABLE T (ID INTEGER, V INTEGER, PRIMARY KEY (ID))", 1, 0, "ID,V"},
        {"INSERT INTO T VALUES (1, 5)", 1, 1, "ID,V;1,6"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.other);
        Other(step.other);
        if (step.id < 0) continue;
        if (step.updated < 0) {
            EXPECT_ANY_THROW(Change(*update, step.id));
        } else {
            EXPECT_EQ(Change(*update, step.id), step.updated);
        }
        EXPECT_EQ(Lookup(*all, step.id), step.after);
    }

    EXPECT_EQ(Change(*remove, 1), 1);
    Other("INSERT INTO T VALUES (1, 7)");
    Other("INSERT INTO T VALUES (2, 8)");
    EXPECT_EQ(Change(*remove, 1), 1) << "a row the other process made again";
    Other("ALTER TABLE T ADD (Y INTEGER)");
    EXPECT_EQ(Change(*remove, 2), 1);
    EXPECT_EQ(Lookup(*all, 2), "ID,V,Y");
}

// A prepared range on the second column of a composite index whose first
// column an equality fixes, run again with other bounds, reads the rows the
// other process committed between runs: rows inserted into the range,
// moved out of it or into another group, deleted; outside and inside a
// transaction; and after the other process dropped the index, made it again
// with the columns the other way round, or made the second one descending.
TEST_F(PreparedSharingTest, APreparedCompositeRangeSeesWhatTheOtherProcessCommittedBetweenRuns) {
    Other("CREATE TABLE R (ID INTEGER, A INTEGER, B INTEGER, PRIMARY KEY (ID))");
    Other("CREATE INDEX IXAB ON R (A, B)");
    Other("INSERT INTO R VALUES (1, 1, 10)");
    Other("INSERT INTO R VALUES (2, 1, 20)");
    Other("INSERT INTO R VALUES (3, 2, 15)");
    Other("INSERT INTO R VALUES (4, 1, 30)");
    auto q = Prepared("SELECT ID FROM R WHERE A = :a AND B BETWEEN :d AND :e");
    auto range = [&](int32_t a, int32_t d, int32_t e) {
        q->Params().ParamByName("a").SetAsInteger(a);
        q->Params().ParamByName("d").SetAsInteger(d);
        q->Params().ParamByName("e").SetAsInteger(e);
        q->Open();
        std::vector<std::string> ids;
        for (q->First(); !q->Eof(); q->Next()) ids.push_back(q->Fields(0).AsString());
        q->Close();
        std::sort(ids.begin(), ids.end());
        std::string out;
        for (const std::string& id : ids) out += (out.empty() ? "" : ",") + id;
        return out;
    };
    EXPECT_EQ(range(1, 5, 25), "1,2");
    EXPECT_EQ(range(1, 15, 35), "2,4");
    struct Step {
        const char* other;
        int32_t a, d, e;
        const char* ids;
    };
    const Step steps[] = {
        {"INSERT INTO R VALUES (5, 1, 22)", 1, 15, 35, "2,4,5"},
        {"UPDATE R SET B = 50 WHERE ID = 2", 1, 15, 35, "4,5"},
        {"UPDATE R SET A = 2 WHERE ID = 5", 2, 10, 30, "3,5"},
        {"DELETE FROM R WHERE ID = 4", 1, 0, 100, "1,2"},
        {"INSERT INTO R VALUES (6, 1, 12)", 1, 11, 13, "6"},
        {"DROP INDEX R.IXAB", 1, 5, 15, "1,6"},
        {"CREATE INDEX IXBA ON R (B, A)", 1, 5, 60, "1,2,6"},
        {"CREATE INDEX IXAB ON R (A, B DESC)", 2, 14, 22, "3,5"},
        {"DROP INDEX R.IXAB", 1, 10, 12, "1,6"},
        {"CREATE INDEX IXAB ON R (A, B)", 1, 10, 49, "1,6"},
        {"INSERT INTO R VALUES (7, 1, 11)", 1, 10, 12, "1,6,7"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.other);
        Other(step.other);
        EXPECT_EQ(range(step.a, step.d, step.e), step.ids);
    }
    // In a transaction that has changed nothing yet, every run reads what
    // is committed now.
    database_->StartTransaction();
    EXPECT_EQ(range(1, 10, 30), "1,6,7");
    Other("INSERT INTO R VALUES (8, 1, 25)");
    EXPECT_EQ(range(1, 20, 30), "8");
    Other("UPDATE R SET B = 29 WHERE ID = 6");
    EXPECT_EQ(range(1, 20, 30), "6,8");
    Other("DELETE FROM R WHERE ID = 8");
    EXPECT_EQ(range(1, 20, 30), "6");
    database_->Commit();
    EXPECT_EQ(range(1, 0, 100), "1,2,6,7");
}

// A prepared INSERT outside a transaction keeps its target from one run to
// the next with the table let go: the other process may restructure the
// table between runs, each run writes the table as it is now (its keys,
// its indexes, its columns), and a change of the definitions here or there
// makes the next run open the table anew.
TEST_F(PreparedSharingTest, APreparedInsertMeetsWhatTheOtherProcessDidBetweenRuns) {
    Other("CREATE INDEX IXN ON T (NOME)");
    auto insert = Prepared("INSERT INTO T (ID, NOME) VALUES (:id, 'A')");
    auto all = Prepared("SELECT * FROM T WHERE ID = :id");
    auto byName = Prepared("SELECT ID FROM T WHERE NOME = :n");
    const auto here = [&](const std::string& text) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName("SHARED");
        q.SetSQLText(text);
        q.ExecSQL();
    };
    // The IDs of the rows named 'A', in ascending order.
    const auto named = [&] {
        const std::string found = ByName(*byName, "A");
        std::vector<int32_t> ids;
        for (size_t at = found.find(';'); at != std::string::npos; at = found.find(';', at + 1))
            ids.push_back(std::stoi(found.substr(at + 1)));
        std::sort(ids.begin(), ids.end());
        std::string out = "ID";
        for (const int32_t id : ids) out += ";" + std::to_string(id);
        return out;
    };
    EXPECT_EQ(Change(*insert, 1), 1);
    TVRDSQLCommand* parsed = insert->Processor()->GetCommand();
    EXPECT_EQ(Change(*insert, 2), 1);
    EXPECT_EQ(insert->Processor()->GetCommand(), parsed) << "run again without parsing";

    struct Step {
        const char* other;  // run by the other process, or by this one after "here:"
        int32_t id;         // the ID the INSERT runs with
        int32_t inserted;   // -1: the INSERT fails
        const char* after;  // Lookup of id afterwards
        const char* named;  // the IDs of the rows named 'A', or nullptr
    };
    const Step steps[] = {
        {"INSERT INTO T VALUES (3, 'B3')", 3, -1, "ID,NOME;3,B3", "ID;1;2"},
        {"DELETE FROM T WHERE ID = 1", 1, 1, "ID,NOME;1,A", "ID;1;2"},
        {"UPDATE T SET NOME = 'A' WHERE ID = 3", 4, 1, "ID,NOME;4,A", "ID;1;2;3;4"},
        {"ALTER TABLE T ADD (V INTEGER)", 5, 1, "ID,NOME,V;5,A,null", "ID;1;2;3;4;5"},
        {"DROP INDEX T.IXN", 6, 1, "ID,NOME,V;6,A,null", "ID;1;2;3;4;5;6"},
        {"CREATE INDEX IXV ON T (V)", 7, 1, "ID,NOME,V;7,A,null", nullptr},
        {"here:DROP INDEX T.IXV", 8, 1, "ID,NOME,V;8,A,null", nullptr},
        {"here:ALTER TABLE T DROP COLUMN V", 11, 1, "ID,NOME;11,A", nullptr},
        {"here:INSERT INTO T VALUES (9, 'H')", 9, -1, "ID,NOME;9,H", nullptr},
        {"ALTER TABLE T DROP COLUMN NOME", 10, -1, "ID", nullptr},
        {"ALTER TABLE T ADD (NOME VARCHAR(4))", 10, 1, "ID,NOME;10,A", nullptr},
        {"DROP TABLE T", 1, -1, nullptr, nullptr},
        {"CREATE TABLE T (NOME VARCHAR(10), ID INTEGER, PRIMARY KEY (ID))", 1, 1, "NOME,ID;A,1", "ID;1"},
        {"CREATE INDEX IXN ON T (NOME)", 2, 1, "NOME,ID;A,2", "ID;1;2"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.other);
        const std::string other = step.other;
        if (other.rfind("here:", 0) == 0)
            here(other.substr(5));
        else
            Other(other);
        if (step.inserted < 0) {
            EXPECT_ANY_THROW(Change(*insert, step.id));
        } else {
            EXPECT_EQ(Change(*insert, step.id), step.inserted);
        }
        if (step.after != nullptr) {
            EXPECT_EQ(Lookup(*all, step.id), step.after);
        }
        if (step.named != nullptr) {
            EXPECT_EQ(named(), step.named);
        }
    }

    // Around a transaction: the run inside it writes through the
    // transaction's own table, and the rolled back row is gone for the
    // runs after it.
    database_->StartTransaction();
    EXPECT_EQ(Change(*insert, 20), 1);
    database_->Rollback();
    EXPECT_EQ(Lookup(*all, 20), "NOME,ID");
    EXPECT_EQ(Change(*insert, 21), 1);
    EXPECT_EQ(Change(*insert, 20), 1);
    EXPECT_EQ(named(), "ID;1;2;20;21");
    Other("DROP TABLE T");
}

// Inside a transaction the finder of a prepared UPDATE or DELETE by key
// keeps its table open from one run to the next. A run that changed no row
// yet (the transaction holds no lock on the table) still finds what the
// other process committed since the last run; the table goes to sleep when
// the transaction ends, committed or rolled back, so that the other process
// can restructure it (which it cannot while this process has it open), and
// the next run changes it as it is now.
TEST_F(PreparedSharingTest, APreparedChangeByKeyInTransactionsLeavesTheTableAtTheirEnd) {
    Other("ALTER TABLE T ADD (V INTEGER)");
    Other("INSERT INTO T VALUES (1, 'B1', 10)");
    auto update = Prepared("UPDATE T SET V = V + 1 WHERE ID = :id");
    auto remove = Prepared("DELETE FROM T WHERE ID = :id");
    auto all = Prepared("SELECT * FROM T WHERE ID = :id");
    database_->StartTransaction();
    EXPECT_EQ(Change(*update, 2), 0);
    EXPECT_EQ(Change(*remove, 3), 0);
    EXPECT_EQ(Change(*update, 4), 0);
    Other("INSERT INTO T VALUES (2, 'B2', 20)");
    Other("INSERT INTO T VALUES (3, 'B3', 30)");
    EXPECT_EQ(Change(*update, 2), 1) << "a row the other process committed between two runs";
    EXPECT_EQ(Change(*remove, 3), 1);
    EXPECT_EQ(Change(*update, 1), 1);
    EXPECT_EQ(Change(*update, 2), 1);
    EXPECT_EQ(Change(*update, 3), 0);
    database_->Commit();
    Other("ALTER TABLE T ADD (Z INTEGER)");
    EXPECT_EQ(Lookup(*all, 1), "ID,NOME,V,Z;1,B1,11,null");
    EXPECT_EQ(Lookup(*all, 2), "ID,NOME,V,Z;2,B2,22,null");
    EXPECT_EQ(Lookup(*all, 3), "ID,NOME,V,Z");

    database_->StartTransaction();
    EXPECT_EQ(Change(*update, 2), 1);
    EXPECT_EQ(Change(*remove, 1), 1);
    EXPECT_EQ(Change(*update, 1), 0);
    database_->Rollback();
    Other("ALTER TABLE T RENAME COLUMN V TO W");
    database_->StartTransaction();
    EXPECT_ANY_THROW(Change(*update, 2));
    EXPECT_EQ(Change(*remove, 2), 1);
    database_->Commit();
    Other("ALTER TABLE T RENAME COLUMN W TO V");
    database_->StartTransaction();
    EXPECT_EQ(Change(*update, 1), 1);
    EXPECT_EQ(Change(*update, 1), 1);
    database_->Commit();
    EXPECT_EQ(Lookup(*all, 1), "ID,NOME,V,Z;1,B1,13,null");
    EXPECT_EQ(Lookup(*all, 2), "ID,NOME,V,Z");
    Other("DROP TABLE T");
}

// Inside a transaction that changed the table, a prepared lookup by key or by
// name keeps the table open from one run to the next: the transaction's lock
// keeps the other process from committing to the table or restructuring it
// until the end anyway. The runs read the transaction's own changes and the
// rows committed before it, and the table goes to sleep when the transaction
// ends, rolled back or committed, also while a run's result is still open:
// the other process may restructure it then, and the next runs read it as it
// is now. Before its first change the transaction holds nothing of the table
// between runs, so the other process may still commit to it.
TEST_F(PreparedSharingTest, ALookupInATransactionThatChangedTheTableKeepsItOpenUntilTheEnd) {
    Other("CREATE INDEX IX ON T (NOME)");
    Other("INSERT INTO T VALUES (1, 'B1')");
    auto byId = Prepared("SELECT NOME FROM T WHERE ID = :id");
    auto byName = Prepared("SELECT ID FROM T WHERE NOME = :n");
    auto insert = Prepared("INSERT INTO T (ID, NOME) VALUES (:id, 'A')");
    auto update = Prepared("UPDATE T SET NOME = 'C' WHERE ID = :id");
    EXPECT_EQ(Lookup(*byId, 1), "NOME;B1");
    EXPECT_EQ(ByName(*byName, "B1"), "ID;1");

    database_->StartTransaction();
    EXPECT_EQ(Lookup(*byId, 2), "NOME");
    EXPECT_EQ(ByName(*byName, "B2"), "ID");
    Other("INSERT INTO T VALUES (2, 'B2')");
    EXPECT_EQ(Lookup(*byId, 2), "NOME;B2");
    EXPECT_EQ(ByName(*byName, "B2"), "ID;2");
    EXPECT_EQ(Change(*insert, 3), 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(Lookup(*byId, 3), "NOME;A");
        EXPECT_EQ(Lookup(*byId, 4), "NOME");
        EXPECT_EQ(Lookup(*byId, 1), "NOME;B1");
        EXPECT_EQ(ByName(*byName, "A"), "ID;3");
        EXPECT_EQ(ByName(*byName, "B2"), "ID;2");
        EXPECT_EQ(ByName(*byName, "X"), "ID");
    }
    EXPECT_EQ(Change(*update, 1), 1);
    EXPECT_EQ(Change(*insert, 4), 1);
    EXPECT_EQ(Lookup(*byId, 1), "NOME;C");
    EXPECT_EQ(Lookup(*byId, 4), "NOME;A");
    EXPECT_EQ(ByName(*byName, "C"), "ID;1");
    EXPECT_EQ(ByName(*byName, "A"), "ID;3;4");
    database_->Rollback();
    Other("ALTER TABLE T ADD (V INTEGER)");
    EXPECT_EQ(Lookup(*byId, 1), "NOME;B1");
    EXPECT_EQ(Lookup(*byId, 3), "NOME");
    EXPECT_EQ(ByName(*byName, "A"), "ID");

    // The transaction ends while a run's result is open.
    database_->StartTransaction();
    EXPECT_EQ(Change(*insert, 5), 1);
    EXPECT_EQ(Lookup(*byId, 5), "NOME;A");
    EXPECT_EQ(ByName(*byName, "A"), "ID;5");
    byId->Params()[0].SetAsInteger(5);
    byId->Open();
    EXPECT_EQ(byId->Fields(0).AsString(), "A");
    database_->Commit();
    EXPECT_EQ(byId->Fields(0).AsString(), "A");
    byId->Close();
    Other("ALTER TABLE T RENAME COLUMN NOME TO NOVO");
    Other("INSERT INTO T VALUES (6, 'A', 60)");
    EXPECT_ANY_THROW(Lookup(*byId, 5)) << "the column has another name now";
    EXPECT_ANY_THROW(ByName(*byName, "A")) << "the column has another name now";
    auto all = Prepared("SELECT * FROM T WHERE ID = :id");
    EXPECT_EQ(Lookup(*all, 5), "ID,NOVO,V;5,A,null");
    EXPECT_EQ(Lookup(*all, 6), "ID,NOVO,V;6,A,60");
}

// A lookup of a name many rows share gives a copy of its rows made under the
// statement's lock. Kept between runs with its tree and result table, it is
// filled again at each run: it shows the rows the other process committed,
// changed or removed meanwhile, outside and inside a transaction; a run's
// result never shows what the other process committed after that run; and a
// table the other process restructured or made anew is read as it is now.
// The same lookup kept live (the table's own rows) shows the same rows at
// every run, also after the other process deleted a row and inserted it
// again under its key, or made its name null and back.
TEST_F(PreparedSharingTest, AKeptNameLookupIsFilledAgainWithWhatTheOtherProcessLeft) {
    Other("CREATE INDEX IX ON T (NOME)");
    Other("INSERT INTO T VALUES (1, 'A')");
    Other("INSERT INTO T VALUES (2, 'A')");
    auto byName = Prepared("SELECT ID FROM T WHERE NOME = :n");
    // The same rows by a range lookup, kept as well: the name and a range
    // of IDs that takes them all, but for the one beyond it.
    auto byRange = Prepared("SELECT ID FROM T WHERE NOME = :n AND ID BETWEEN :d AND :e");
    auto byNameLive = std::make_unique<TVRDQuery>(nullptr);
    byNameLive->SetDatabaseName("SHARED");
    byNameLive->RequestLive = true;
    byNameLive->SetSQLText("SELECT ID FROM T WHERE NOME = :n");
    byNameLive->Prepare();
    // The IDs found, in ascending order (a row the other process inserts may
    // take the place of one it deleted).
    const auto idsOf = [](TVRDQuery& q, const std::string& name) {
        q.Params()[0].SetAsString(name);
        if (q.Params().Count() == 3) {
            q.Params()[1].SetAsInteger(0);
            q.Params()[2].SetAsInteger(8);
        }
        q.Open();
        std::vector<int32_t> found;
        for (q.First(); !q.Eof(); q.Next()) found.push_back(q.Fields(0).AsInteger());
        q.Close();
        std::sort(found.begin(), found.end());
        std::string out = "ID";
        for (const int32_t id : found) out += ";" + std::to_string(id);
        return out;
    };
    const auto ids = [&](const std::string& name) {
        std::string inRange;
        try {
            inRange = idsOf(*byRange, name);
        } catch (const std::exception& e) {
            inRange = std::string("failed ") + e.what();
        }
        std::string live;
        try {
            live = idsOf(*byNameLive, name);
        } catch (const std::exception& e) {
            live = std::string("failed ") + e.what();
        }
        const std::string all = idsOf(*byName, name);
        EXPECT_EQ(live, all) << "live";
        std::string expected = all;
        if (const size_t beyond = expected.find(";9"); beyond != std::string::npos) expected.erase(beyond);
        EXPECT_EQ(inRange, expected) << "by range";
        return all;
    };
    EXPECT_EQ(ids("A"), "ID;1;2");
    TVRDSQLCommand* parsed = byName->Processor()->GetCommand();
    TVRDSQLCommand* parsedRange = byRange->Processor()->GetCommand();
    Other("INSERT INTO T VALUES (3, 'A')");
    EXPECT_EQ(ids("A"), "ID;1;2;3");
    Other("DELETE FROM T WHERE ID = 1");
    EXPECT_EQ(ids("A"), "ID;2;3");
    EXPECT_EQ(ids("B"), "ID");
    Other("UPDATE T SET NOME = 'B' WHERE ID = 2");
    EXPECT_EQ(ids("B"), "ID;2");
    EXPECT_EQ(ids("A"), "ID;3");
    EXPECT_EQ(byName->Processor()->GetCommand(), parsed) << "run again without parsing";
    EXPECT_EQ(byRange->Processor()->GetCommand(), parsedRange) << "run again without parsing";

    // The open result is the copy its run made.
    byName->Params()[0].SetAsString("A");
    byName->Open();
    Other("INSERT INTO T VALUES (4, 'A')");
    Other("DELETE FROM T WHERE ID = 3");
    std::string walked;
    for (byName->First(); !byName->Eof(); byName->Next()) walked += byName->Fields(0).AsString() + ";";
    byName->Last();
    walked += "last " + byName->Fields(0).AsString();
    byName->Close();
    EXPECT_EQ(walked, "3;last 3");
    EXPECT_EQ(ids("A"), "ID;4");

    // Inside a transaction of this process, which holds no table between
    // its statements.
    database_->StartTransaction();
    EXPECT_EQ(ids("A"), "ID;4");
    Other("INSERT INTO T VALUES (5, 'A')");
    EXPECT_EQ(ids("A"), "ID;4;5");
    Other("ALTER TABLE T ADD (V INTEGER)");
    Other("INSERT INTO T VALUES (6, 'A', 60)");
    EXPECT_EQ(ids("A"), "ID;4;5;6");
    database_->Commit();

    struct Step {
        const char* other;
        const char* shown;  // nullptr: the lookup fails
    };
    const Step steps[] = {
        {"DROP INDEX T.IX", "ID;4;5;6"},
        {"INSERT INTO T VALUES (7, 'A', 70)", "ID;4;5;6;7"},
        {"CREATE INDEX IX ON T (NOME)", "ID;4;5;6;7"},
        {"ALTER TABLE T RENAME COLUMN NOME TO NOVO", nullptr},
        {"ALTER TABLE T RENAME COLUMN NOVO TO NOME", "ID;4;5;6;7"},
        {"DELETE FROM T WHERE ID > 5", "ID;4;5"},
        {"DROP TABLE T", nullptr},
        {"CREATE TABLE T (ID INTEGER, NOME VARCHAR(10))", "ID"},
        {"INSERT INTO T VALUES (8, 'A')", "ID;8"},
        {"INSERT INTO T VALUES (9, 'A')", "ID;8;9"},
        {"CREATE INDEX IX ON T (NOME)", "ID;8;9"},
        {"DELETE FROM T WHERE ID = 8", "ID;9"},
        {"INSERT INTO T VALUES (8, 'A')", "ID;8;9"},
        {"UPDATE T SET NOME = NULL WHERE ID = 9", "ID;8"},
        {"INSERT INTO T VALUES (10, NULL)", "ID;8"},
        {"UPDATE T SET NOME = 'A' WHERE ID = 9", "ID;8;9"},
        {"INSERT INTO T VALUES (11, 'A')", "ID;8;9;11"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.other);
        Other(step.other);
        if (step.shown == nullptr) {
            EXPECT_ANY_THROW(ids("A"));
        } else {
            EXPECT_EQ(ids("A"), step.shown);
        }
    }
}

// The table's storage stays loaded between statements of this process:
// its definitions are kept while the other process only changes rows, and
// loaded anew when it restructures the table in place, or drops it and
// makes a table of the same name again.
TEST_F(PreparedSharingTest, ATableKeptLoadedBetweenRunsIsReadAsTheOtherProcessLeftIt) {
    Other("INSERT INTO T VALUES (1, 'B1')");
    auto byId = Prepared("SELECT * FROM T WHERE ID = :id");
    ASSERT_EQ(Lookup(*byId, 1), "ID,NOME;1,B1");
    ASSERT_NE(DormantT(), nullptr) << "the table stays loaded between statements";
    const uint64_t loaded = DormantT()->DefinitionsVersion();

    // Rows the other process committed change no definition: the loaded
    // ones are kept, and every row is read as committed now.
    Other("INSERT INTO T VALUES (2, 'B2')");
    EXPECT_EQ(Lookup(*byId, 2), "ID,NOME;2,B2");
    Other("UPDATE T SET NOME = 'B1X' WHERE ID = 1");
    EXPECT_EQ(Lookup(*byId, 1), "ID,NOME;1,B1X");
    database_->StartTransaction();
    Other("DELETE FROM T WHERE ID = 2");
    EXPECT_EQ(Lookup(*byId, 2), "ID,NOME");
    database_->Commit();
    ASSERT_NE(DormantT(), nullptr);
    EXPECT_EQ(DormantT()->DefinitionsVersion(), loaded) << "nothing was loaded again";

    // Each step of the other process, then what this process reads by ID
    // (and by NOVO, where given).
    struct Step {
        const char* other;
        int32_t id;
        const char* expected;
        const char* byNovo;
    };
    const Step steps[] = {
        {"ALTER TABLE T ADD (V INTEGER)", 1, "ID,NOME,V;1,B1X,null", nullptr},
        {"ALTER TABLE T RENAME COLUMN NOME TO NOVO", 1, "ID,NOVO,V;1,B1X,null", "ID"},
        {"CREATE INDEX IX ON T (NOVO)", 1, "ID,NOVO,V;1,B1X,null", "ID"},
        {"INSERT INTO T VALUES (3, 'B3', 30)", 3, "ID,NOVO,V;3,B3,30", "ID;3"},
        {"DROP INDEX T.IX", 3, "ID,NOVO,V;3,B3,30", "ID;3"},
        {"INSERT INTO T VALUES (4, 'B3', 40)", 4, "ID,NOVO,V;4,B3,40", "ID;3;4"},
        // A table made again with the same columns is another table: none
        // of the rows above is in it.
        {"DROP TABLE T", 0, nullptr, nullptr},
        {"CREATE TABLE T (ID INTEGER, NOVO VARCHAR(10), V INTEGER, PRIMARY KEY (ID))", 3, "ID,NOVO,V", "ID"},
        {"INSERT INTO T VALUES (5, 'B3', 50)", 5, "ID,NOVO,V;5,B3,50", "ID;5"},
        {"DROP TABLE T", 0, nullptr, nullptr},
        {"CREATE TABLE T (ID INTEGER, X INTEGER, PRIMARY KEY (ID))", 5, "ID,X", nullptr},
        {"INSERT INTO T VALUES (5, 9)", 5, "ID,X;5,9", nullptr},
    };
    auto byNovo = Prepared("SELECT ID FROM T WHERE NOVO = :n");
    for (const Step& step : steps) {
        Other(step.other);
        if (step.expected == nullptr) continue;
        EXPECT_EQ(Lookup(*byId, step.id), step.expected) << step.other;
        if (step.byNovo != nullptr) {
            EXPECT_EQ(ByName(*byNovo, "B3"), step.byNovo) << step.other;
        }
    }
    EXPECT_ANY_THROW(ByName(*byNovo, "B3")) << "the column is gone";
    ASSERT_NE(DormantT(), nullptr);
    EXPECT_NE(DormantT()->DefinitionsVersion(), loaded);

    Other("DROP TABLE T");
    EXPECT_ANY_THROW(Lookup(*byId, 5)) << "the table is gone";
    EXPECT_EQ(DormantT(), nullptr);
}

// The pages this process read stay cached and are trusted again by its
// later statements while the table's change counter is the one they were
// checked with. The other process's commits move the counter, also while
// the table is closed between statements here: a lookup and a scan over
// pages read before show the rows as the other process left them, outside
// and inside a transaction. A table the other process dropped and made anew,
// whose counter ends where the old one was and whose pages are the ones the
// old table freed, is read as the new table.
TEST_F(PreparedSharingTest, PagesReadBeforeTheOtherProcessCommittedAreReadAgain) {
    constexpr int32_t kRows = 300;
    {
        auto insert = Prepared("INSERT INTO T VALUES (:id, :n)");
        database_->StartTransaction();
        for (int32_t id = 1; id <= kRows; ++id) {
            insert->Params()[0].SetAsInteger(id);
            insert->Params()[1].SetAsString("A" + std::to_string(id));
            insert->ExecSQL();
        }
        database_->Commit();
    }
    auto byId = Prepared("SELECT NOME FROM T WHERE ID = :id");
    auto byName = Prepared("SELECT ID FROM T WHERE NOME = :n");
    ASSERT_EQ(Lookup(*byId, 150), "NOME;A150");
    ASSERT_EQ(ByName(*byName, "A250"), "ID;250");
    ASSERT_NE(DormantT(), nullptr) << "the table stays loaded between statements";

    // Values of the same length: the rows stay where they are, on pages
    // this process has cached.
    Other("UPDATE T SET NOME = 'B150' WHERE ID = 150");
    EXPECT_EQ(Lookup(*byId, 150), "NOME;B150");
    EXPECT_EQ(ByName(*byName, "B150"), "ID;150");
    Other("UPDATE T SET NOME = 'B250' WHERE ID = 250");
    EXPECT_EQ(ByName(*byName, "B250"), "ID;250");
    EXPECT_EQ(Lookup(*byId, 250), "NOME;B250");

    database_->StartTransaction();
    EXPECT_EQ(Lookup(*byId, 20), "NOME;A20");
    EXPECT_EQ(ByName(*byName, "A21"), "ID;21");
    Other("UPDATE T SET NOME = 'B20' WHERE ID = 20");
    EXPECT_EQ(Lookup(*byId, 20), "NOME;B20");
    EXPECT_EQ(ByName(*byName, "B20"), "ID;20");
    Other("DELETE FROM T WHERE ID = 21");
    EXPECT_EQ(ByName(*byName, "A21"), "ID");
    EXPECT_EQ(Lookup(*byId, 21), "NOME");
    database_->Commit();

    // Twice the same steps of the other process: the second table ends
    // with the change counter of the first, on the pages the first freed.
    const auto remake = [&](const std::string& name) {
        Other("DROP TABLE T");
        Other("CREATE TABLE T (ID INTEGER, NOME VARCHAR(10), PRIMARY KEY (ID))");
        Other("INSERT INTO T VALUES (1, '" + name + "')");
    };
    remake("C1");
    EXPECT_EQ(Lookup(*byId, 1), "NOME;C1");
    EXPECT_EQ(ByName(*byName, "C1"), "ID;1");
    ASSERT_NE(DormantT(), nullptr);
    const int32_t counter = DormantT()->Records()->GetChangeCounter();
    remake("D1");
    EXPECT_EQ(Lookup(*byId, 1), "NOME;D1");
    EXPECT_EQ(ByName(*byName, "C1"), "ID");
    ASSERT_NE(DormantT(), nullptr);
    EXPECT_EQ(DormantT()->Records()->GetChangeCounter(), counter) << "the case this guards";
}

// The tests of the kept copies run on the default page size and on the
// smallest one, where the same rows make trees of three levels and more
// leaves than the lookups keep copies of: the descent through kept branch
// pages and the pages opened past the bound are taken too.
class PreparedSharingPagesTest : public PreparedSharingTest, public ::testing::WithParamInterface<int32_t> {
protected:
    std::vector<std::string> CreateOptions() const override {
        if (GetParam() == 0) return {};
        return {"--page-size", std::to_string(GetParam())};
    }
};

INSTANTIATE_TEST_SUITE_P(Pages, PreparedSharingPagesTest, ::testing::Values(0, 1024),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return info.param == 0 ? std::string("default") : std::to_string(info.param);
                         });

// A prepared lookup join into T's key run again and again while both
// processes change T between the runs: each run looks up hundreds of keys,
// and from its second lookup on it searches the copy of the key's root that
// the lookups keep (see "Kept copies" in page_manager.h). Every change
// splits or merges leaves under that root (odd keys put between the even
// ones, stretches of keys taken out): a copy kept past a commit of the other
// process, or past one of this process's own (which leaves this process
// trusting its pages), or read within our transaction, sends a lookup to a
// leaf that no longer holds its key, and its row goes missing.
TEST_P(PreparedSharingPagesTest, ALookupJoinsKeptRootFollowsEveryCommitOfEitherProcess) {
    Other("CREATE TABLE S (ID INTEGER, K INTEGER, A INTEGER)");
    constexpr int32_t kKeys = 6000, kOuter = 600, kGroups = 3;
    std::mt19937 random(53);
    const auto draw = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    std::map<int32_t, std::string> rows;  // T as both processes left it
    std::vector<std::pair<int32_t, int32_t>> outer;  // S's (K, A) by ID
    auto insertT = Prepared("INSERT INTO T VALUES (:id, :n)");
    auto insertS = Prepared("INSERT INTO S VALUES (:id, :k, :a)");
    const auto ours = [&](int32_t id, const std::string& name) {
        insertT->Params()[0].SetAsInteger(id);
        insertT->Params()[1].SetAsString(name);
        insertT->ExecSQL();
        rows[id] = name;
    };
    database_->StartTransaction();
    for (int32_t id = 0; id < kKeys; id += 2) ours(id, "A" + std::to_string(id));
    for (int32_t id = 0; id < kOuter; ++id) {
        outer.emplace_back(draw(-10, kKeys + 10), draw(0, kGroups - 1));
        insertS->Params()[0].SetAsInteger(id);
        insertS->Params()[1].SetAsInteger(outer.back().first);
        insertS->Params()[2].SetAsInteger(outer.back().second);
        insertS->ExecSQL();
    }
    database_->Commit();

    auto join = Prepared("SELECT S.ID, T.NOME FROM S JOIN T ON T.ID = S.K WHERE S.A = :a");
    const auto check = [&](const std::string& when) {
        for (int32_t a = 0; a < kGroups; ++a) {
            std::vector<std::string> got, want;
            join->Params()[0].SetAsInteger(a);
            join->Open();
            for (join->First(); !join->Eof(); join->Next())
                got.push_back(join->Fields(0).AsString() + "," + join->Fields(1).AsString());
            join->Close();
            for (size_t id = 0; id < outer.size(); ++id) {
                const auto found = rows.find(outer[id].first);
                if (outer[id].second == a && found != rows.end())
                    want.push_back(std::to_string(id) + "," + found->second);
            }
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << when << ", A = " << a;
        }
    };
    const auto removeRange = [&](int32_t lo, int32_t hi) {
        for (auto it = rows.lower_bound(lo); it != rows.end() && it->first <= hi;) it = rows.erase(it);
        return " WHERE ID BETWEEN " + std::to_string(lo) + " AND " + std::to_string(hi);
    };
    check("at the start");
    for (int32_t round = 0; round < 4 && !HasFailure(); ++round) {
        const std::string in = " (round " + std::to_string(round) + ")";
        std::string values;
        for (int32_t id = draw(0, kKeys - 700) | 1, end = id + 600; id < end; id += 2) {
            if (rows.contains(id)) continue;
            const std::string name = "B" + std::to_string(id);
            values += (values.empty() ? "(" : ", (") + std::to_string(id) + ", '" + name + "')";
            rows[id] = name;
        }
        Other("INSERT INTO T VALUES " + values);
        check("after the other process's inserts" + in);
        int32_t lo = draw(0, kKeys - 800);
        Other("DELETE FROM T" + removeRange(lo, lo + 500));
        check("after the other process's delete" + in);
        // Each of ours commits on its own.
        for (int32_t id = draw(0, kKeys - 300) | 1, end = id + 200; id < end; id += 2)
            if (!rows.contains(id)) ours(id, "C" + std::to_string(id));
        check("after our inserts" + in);
        database_->StartTransaction();
        lo = draw(0, kKeys - 800);
        auto remove = Prepared("DELETE FROM T" + removeRange(lo, lo + 400));
        remove->ExecSQL();
        for (int32_t id = lo | 1; id < lo + 200; id += 2) ours(id, "D" + std::to_string(id));
        check("in our transaction" + in);
        database_->Commit();
        check("after our commit" + in);
    }
}

// A prepared lookup join run again and again reads S's rows and T's by
// record id, from the second read of a record page under one mark on from a
// copy of the page (see "Kept copies" in page_manager.h). Every change here
// rewrites rows where they lie (names, join keys, rows deleted and their
// slots taken by new ones) without moving a key of the lookup's index: a
// page copy kept past a commit of the other process or of ours, or read
// within our transaction, shows a row as it was before the change.
TEST_P(PreparedSharingPagesTest, ALookupJoinsKeptRecordPagesFollowEveryCommitOfEitherProcess) {
    Other("CREATE TABLE S (ID INTEGER, K INTEGER, A INTEGER, PRIMARY KEY (ID))");
    constexpr int32_t kKeys = 3000, kOuter = 900, kGroups = 2;
    std::mt19937 random(97);
    const auto draw = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    std::map<int32_t, std::string> rows;  // T as both processes left it
    std::map<int32_t, std::pair<int32_t, int32_t>> outer;  // S's (K, A) by ID
    auto insertT = Prepared("INSERT INTO T VALUES (:id, :n)");
    auto insertS = Prepared("INSERT INTO S VALUES (:id, :k, :a)");
    auto rename = Prepared("UPDATE T SET NOME = :n WHERE ID = :id");
    auto rekey = Prepared("UPDATE S SET K = :k WHERE ID = :id");
    database_->StartTransaction();
    for (int32_t id = 0; id < kKeys; ++id) {
        rows[id] = "A" + std::to_string(id);
        insertT->Params()[0].SetAsInteger(id);
        insertT->Params()[1].SetAsString(rows[id]);
        insertT->ExecSQL();
    }
    for (int32_t id = 0; id < kOuter; ++id) {
        outer[id] = {draw(0, kKeys - 1), draw(0, kGroups - 1)};
        insertS->Params()[0].SetAsInteger(id);
        insertS->Params()[1].SetAsInteger(outer[id].first);
        insertS->Params()[2].SetAsInteger(outer[id].second);
        insertS->ExecSQL();
    }
    database_->Commit();

    auto join = Prepared("SELECT S.ID, T.NOME FROM S JOIN T ON T.ID = S.K WHERE S.A = :a");
    const auto check = [&](const std::string& when) {
        // Each group twice: the second run reads the pages the first copied.
        for (int32_t run = 0; run < 2 * kGroups; ++run) {
            const int32_t a = run % kGroups;
            std::vector<std::string> got, want;
            join->Params()[0].SetAsInteger(a);
            join->Open();
            for (join->First(); !join->Eof(); join->Next())
                got.push_back(join->Fields(0).AsString() + "," + join->Fields(1).AsString());
            join->Close();
            for (const auto& [id, ka] : outer) {
                const auto found = rows.find(ka.first);
                if (ka.second == a && found != rows.end()) want.push_back(std::to_string(id) + "," + found->second);
            }
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << when << ", A = " << a;
        }
    };
    const auto between = [](int32_t lo, int32_t hi) {
        return " WHERE ID BETWEEN " + std::to_string(lo) + " AND " + std::to_string(hi);
    };
    const auto renameOurs = [&](int32_t id, const std::string& name) {
        rename->Params()[0].SetAsString(name);
        rename->Params()[1].SetAsInteger(id);
        rename->ExecSQL();
        rows[id] = name;
    };
    const auto rekeyOurs = [&](int32_t id, int32_t k) {
        rekey->Params()[0].SetAsInteger(k);
        rekey->Params()[1].SetAsInteger(id);
        rekey->ExecSQL();
        outer[id].first = k;
    };
    check("at the start");
    for (int32_t round = 0; round < 3 && !HasFailure(); ++round) {
        const std::string in = " (round " + std::to_string(round) + ")";
        const std::string tag = std::to_string(round);
        int32_t lo = draw(0, kKeys - 400);
        Other("UPDATE T SET NOME = 'O" + tag + "'" + between(lo, lo + 300));
        for (int32_t id = lo; id <= lo + 300; ++id) rows[id] = "O" + tag;
        check("after the other process's renames" + in);
        lo = draw(0, kOuter - 300);
        Other("UPDATE S SET K = K + 1" + between(lo, lo + 200));
        for (int32_t id = lo; id <= lo + 200; ++id) ++outer[id].first;
        check("after the other process's new join keys" + in);
        // The deleted rows' slots are taken by the rows put in after them.
        lo = draw(0, kKeys - 400);
        Other("DELETE FROM T" + between(lo, lo + 200));
        for (int32_t id = lo; id <= lo + 200; ++id) rows.erase(id);
        check("after the other process's delete" + in);
        std::string values;
        for (int32_t id = lo; id <= lo + 200; id += 2) {
            const int32_t moved = kKeys + 1000 * round + id % 1000;
            if (rows.contains(moved)) continue;
            rows[moved] = "N" + std::to_string(id);
            values += (values.empty() ? "(" : ", (") + std::to_string(moved) + ", '" + rows[moved] + "')";
        }
        Other("INSERT INTO T VALUES " + values);
        for (int32_t id = draw(0, kOuter - 100), end = id + 60; id < end; ++id) rekeyOurs(id, draw(0, kKeys + 3000));
        check("after the other process's inserts and our new join keys" + in);
        // Each of ours commits on its own.
        for (int32_t id = draw(0, kKeys - 100), end = id + 60; id < end; ++id)
            if (rows.contains(id)) renameOurs(id, "C" + tag + "-" + std::to_string(id % 100));
        check("after our renames" + in);
        database_->StartTransaction();
        for (int32_t id = draw(0, kKeys - 100), end = id + 60; id < end; ++id)
            if (rows.contains(id)) renameOurs(id, "D" + tag + "-" + std::to_string(id % 100));
        for (int32_t id = draw(0, kOuter - 100), end = id + 60; id < end; ++id) rekeyOurs(id, draw(0, kKeys - 1));
        check("in our transaction" + in);
        database_->Commit();
        check("after our commit" + in);
    }
}

// A lookup by name through a non-unique index of several levels searches
// its root in a kept copy while no change of either process is seen: each
// commit of the other process (new keys that split leaves and the root's
// entries, a range of keys deleted, names changed) and each of ours, in a
// transaction or not, must be found by the very next lookup.
TEST_P(PreparedSharingPagesTest, ANameLookupsKeptRootFollowsEveryCommitOfEitherProcess) {
    Other("CREATE INDEX IX ON T (NOME)");
    constexpr int32_t kRows = 4000, kNames = 700;
    std::mt19937 random(71);
    const auto draw = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    const auto nameOf = [](int32_t n) { return "N" + std::to_string(n); };
    std::map<int32_t, std::string> rows;  // T as both processes left it
    auto insert = Prepared("INSERT INTO T VALUES (:id, :n)");
    const auto ours = [&](int32_t id, const std::string& name) {
        insert->Params()[0].SetAsInteger(id);
        insert->Params()[1].SetAsString(name);
        insert->ExecSQL();
        rows[id] = name;
    };
    database_->StartTransaction();
    for (int32_t id = 0; id < kRows; id += 2) ours(id, nameOf(draw(0, kNames - 1)));
    database_->Commit();

    auto byName = Prepared("SELECT ID FROM T WHERE NOME = :n");
    const auto check = [&](const std::string& when) {
        // Many lookups under one mark (the copy is taken at the second),
        // names with rows and one without.
        for (int32_t k = 0; k < 40 && !HasFailure(); ++k) {
            const std::string name = k == 0 ? "NONE" : nameOf(draw(0, kNames - 1));
            byName->Params()[0].SetAsString(name);
            byName->Open();
            std::vector<int32_t> got, want;
            for (byName->First(); !byName->Eof(); byName->Next()) got.push_back(byName->Fields(0).AsInteger());
            byName->Close();
            for (const auto& [id, n] : rows)
                if (n == name) want.push_back(id);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, want) << when << ", " << name;
        }
    };
    check("at the start");
    for (int32_t round = 0; round < 3 && !HasFailure(); ++round) {
        const std::string in = " (round " + std::to_string(round) + ")";
        std::string values;
        for (int32_t id = draw(0, kRows - 900) | 1, end = id + 800; id < end; id += 2) {
            if (rows.contains(id)) continue;
            rows[id] = nameOf(draw(0, kNames - 1));
            values += (values.empty() ? "(" : ", (") + std::to_string(id) + ", '" + rows[id] + "')";
        }
        Other("INSERT INTO T VALUES " + values);
        check("after the other process's inserts" + in);
        int32_t lo = draw(0, kRows - 1000);
        Other("DELETE FROM T WHERE ID BETWEEN " + std::to_string(lo) + " AND " + std::to_string(lo + 700));
        for (auto it = rows.lower_bound(lo); it != rows.end() && it->first <= lo + 700;) it = rows.erase(it);
        check("after the other process's delete" + in);
        const std::string renamed = nameOf(draw(0, kNames - 1));
        lo = draw(0, kRows - 300);
        Other("UPDATE T SET NOME = '" + renamed + "' WHERE ID BETWEEN " + std::to_string(lo) + " AND " +
              std::to_string(lo + 200));
        for (auto it = rows.lower_bound(lo); it != rows.end() && it->first <= lo + 200; ++it) it->second = renamed;
        check("after the other process's update" + in);
        // Each of ours commits on its own.
        for (int32_t id = draw(0, kRows - 200) | 1, end = id + 100; id < end; id += 2)
            if (!rows.contains(id)) ours(id, nameOf(draw(0, kNames - 1)));
        check("after our inserts" + in);
        database_->StartTransaction();
        lo = draw(0, kRows - 500);
        auto remove = Prepared("DELETE FROM T WHERE ID BETWEEN " + std::to_string(lo) + " AND " +
                               std::to_string(lo + 400));
        remove->ExecSQL();
        for (auto it = rows.lower_bound(lo); it != rows.end() && it->first <= lo + 400;) it = rows.erase(it);
        for (int32_t id = lo | 1; id < lo + 200; id += 2) ours(id, nameOf(draw(0, kNames - 1)));
        check("in our transaction" + in);
        database_->Commit();
        check("after our commit" + in);
    }
}

// Prepared changes by key in our transactions, each followed at once by the
// lookup of what it changed, while the other process commits between our
// transactions: names set (the transaction's changed pages are data pages,
// and the lookups keep copies of the key's pages meanwhile), rows moved to
// another key (leaves the transaction changed already are changed again),
// our transactions committed or rolled back. A copy of a page kept past the
// other process's commit, or kept of a page our transaction changed and
// searched after it changed that page again, loses a moved row or finds a
// row at a key it left.
TEST_P(PreparedSharingPagesTest, ChangesByKeyInOurTransactionsSeeOursAndTheOtherProcesssCommits) {
    constexpr int32_t kKeys = 5000;
    std::mt19937 random(61);
    const auto draw = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(random); };
    std::map<int32_t, std::string> rows;  // T as both processes left it
    auto insert = Prepared("INSERT INTO T VALUES (:id, :n)");
    database_->StartTransaction();
    for (int32_t id = 0; id < kKeys; id += 2) {
        insert->Params()[0].SetAsInteger(id);
        insert->Params()[1].SetAsString("A" + std::to_string(id));
        insert->ExecSQL();
        rows[id] = "A" + std::to_string(id);
    }
    database_->Commit();
    auto setName = Prepared("UPDATE T SET NOME = :n WHERE ID = :id");
    auto move = Prepared("UPDATE T SET ID = :to WHERE ID = :id");
    auto lookup = Prepared("SELECT NOME FROM T WHERE ID = :id");
    const auto expect = [&](int32_t id) {
        const auto found = rows.find(id);
        return found == rows.end() ? std::string("NOME") : "NOME;" + found->second;
    };
    for (int32_t round = 0; round < 4 && !HasFailure(); ++round) {
        const std::string in = "round " + std::to_string(round);
        // The other process renames a stretch and fills odd keys of
        // another (its leaves split).
        const int32_t lo = draw(0, kKeys - 400);
        Other("UPDATE T SET NOME = 'O" + std::to_string(round) + "' WHERE ID BETWEEN " + std::to_string(lo) + " AND " +
              std::to_string(lo + 300));
        for (auto it = rows.lower_bound(lo); it != rows.end() && it->first <= lo + 300; ++it)
            it->second = "O" + std::to_string(round);
        std::string values;
        for (int32_t id = draw(0, kKeys - 300) | 1, end = id + 200; id < end; id += 2) {
            if (rows.contains(id)) continue;
            values += (values.empty() ? "(" : ", (") + std::to_string(id) + ", 'B" + std::to_string(id) + "')";
            rows[id] = "B" + std::to_string(id);
        }
        if (!values.empty()) Other("INSERT INTO T VALUES " + values);

        const bool rollBack = round == 1;
        const std::map<int32_t, std::string> before = rows;
        database_->StartTransaction();
        for (int32_t n = 0; n < 400 && !HasFailure(); ++n) {
            const int32_t id = draw(-2, kKeys + 2);
            if (draw(0, 3) != 0) {
                const std::string name = "C" + std::to_string(n);
                setName->Params().ParamByName("n").SetAsString(name);
                setName->Params().ParamByName("id").SetAsInteger(id);
                setName->ExecSQL();
                const bool there = rows.contains(id);
                EXPECT_EQ(setName->RowsAffected(), there ? 1 : 0) << in << ", rename " << id;
                if (there) rows[id] = name;
                EXPECT_EQ(Lookup(*lookup, id), expect(id)) << in << ", after renaming " << id;
                continue;
            }
            // To a free key near it (the same leaf or the next).
            int32_t to = id + draw(1, 40);
            while (rows.contains(to)) ++to;
            move->Params().ParamByName("to").SetAsInteger(to);
            move->Params().ParamByName("id").SetAsInteger(id);
            move->ExecSQL();
            const auto from = rows.find(id);
            EXPECT_EQ(move->RowsAffected(), from != rows.end() ? 1 : 0) << in << ", move " << id << " to " << to;
            if (from != rows.end()) {
                rows[to] = from->second;
                rows.erase(from);
            }
            EXPECT_EQ(Lookup(*lookup, to), expect(to)) << in << ", after moving " << id << " to " << to;
            EXPECT_EQ(Lookup(*lookup, id), expect(id)) << in << ", after moving " << id << " to " << to;
        }
        if (rollBack) {
            database_->Rollback();
            rows = before;
        } else {
            database_->Commit();
        }
        auto all = Prepared("SELECT ID, NOME FROM T ORDER BY ID");
        all->Open();
        std::string got, want;
        for (all->First(); !all->Eof(); all->Next())
            got += all->Fields(0).AsString() + "," + all->Fields(1).AsString() + ";";
        all->Close();
        for (const auto& [id, name] : rows) want += std::to_string(id) + "," + name + ";";
        EXPECT_EQ(got, want) << in << (rollBack ? ", rolled back" : ", committed");
    }
}

// Autocommit changes of this process between commits of the other on the
// same rows: the pages this process's last commit wrote, and those it had
// checked before, stay trusted after that commit only while the table's
// change counter is the one it wrote. The rows share their record page and
// the key's index pages, so a page trusted after the other process
// committed would lose that process's row, or its key, at this process's
// next change. Each step is a commit of the other process, right after the
// reads of the step before (which trust what this process's change before
// them wrote), then one change of this process, then the check of every
// row.
TEST_F(PreparedSharingTest, OurChangesAroundTheOtherProcessesCommitsMeetWhatItCommitted) {
    auto insert = Prepared("INSERT INTO T (ID, NOME) VALUES (:id, :n)");
    auto rename = Prepared("UPDATE T SET NOME = :n WHERE ID = :id");
    auto remove = Prepared("DELETE FROM T WHERE ID = :id");
    auto byId = Prepared("SELECT NOME FROM T WHERE ID = :id");
    auto count = Prepared("SELECT COUNT(*), SUM(ID) FROM T");
    std::map<int32_t, std::string> rows;
    const auto ours = [&](char kind, int32_t id, const std::string& name) {
        switch (kind) {
            case 'I':
                insert->Params()[0].SetAsInteger(id);
                insert->Params()[1].SetAsString(name);
                insert->ExecSQL();
                EXPECT_EQ(insert->RowsAffected(), 1);
                rows[id] = name;
                break;
            case 'U':
                rename->Params()[0].SetAsString(name);
                rename->Params()[1].SetAsInteger(id);
                rename->ExecSQL();
                EXPECT_EQ(rename->RowsAffected(), rows.contains(id) ? 1 : 0);
                if (rows.contains(id)) rows[id] = name;
                break;
            default:
                EXPECT_EQ(Change(*remove, id), rows.erase(id) ? 1 : 0);
                break;
        }
    };
    // The other process's change comes first in each step.
    struct Step {
        char ours;  // I insert, U update, D delete
        int32_t id;
        char other;
        int32_t otherId;
    };
    // Values keep their length: rows stay on the pages both processes have.
    const Step steps[] = {
        {'I', 1, 'I', 2}, {'I', 3, 'U', 1}, {'I', 4, 'I', 5}, {'U', 2, 'D', 3}, {'I', 3, 'U', 2},
        {'U', 5, 'I', 6}, {'I', 1, 'D', 1}, {'I', 7, 'D', 4}, {'U', 1, 'U', 7}, {'I', 4, 'I', 8},
        {'D', 6, 'U', 2}, {'I', 6, 'D', 5}, {'I', 5, 'I', 9}, {'U', 9, 'U', 9}, {'I', 9, 'D', 9},
    };
    int32_t n = 0;
    for (const Step& step : steps) {
        ++n;
        const std::string mine = "A" + std::to_string(100 + n);
        const std::string theirs = "B" + std::to_string(100 + n);
        const std::string id = std::to_string(step.otherId);
        std::string other;
        switch (step.other) {
            case 'I':
                other = "INSERT INTO T VALUES (" + id + ", '" + theirs + "')";
                rows[step.otherId] = theirs;
                break;
            case 'U':
                other = "UPDATE T SET NOME = '" + theirs + "' WHERE ID = " + id;
                if (rows.contains(step.otherId)) rows[step.otherId] = theirs;
                break;
            default:
                other = "DELETE FROM T WHERE ID = " + id;
                rows.erase(step.otherId);
                break;
        }
        SCOPED_TRACE(std::to_string(n) + ": " + other + ", then " + std::string(1, step.ours) + " " +
                     std::to_string(step.id));
        Other(other);
        ours(step.ours, step.id, mine);
        int64_t sum = 0;
        for (int32_t key = 1; key <= 9; ++key) {
            const auto row = rows.find(key);
            if (row != rows.end()) sum += key;
            EXPECT_EQ(Lookup(*byId, key), row == rows.end() ? "NOME" : "NOME;" + row->second) << "ID " << key;
        }
        count->Open();
        EXPECT_EQ(count->Fields(0).AsInteger(), static_cast<int32_t>(rows.size()));
        EXPECT_EQ(count->Fields(1).AsInteger(), sum);
        count->Close();
    }
    // The other process sees every row this process committed, by its key.
    for (const auto& [key, name] : rows) {
        const ToolResult r =
            RunTool(VRDTOOL_PATH, {"sql", file_, "-c", "SELECT NOME FROM T WHERE ID = " + std::to_string(key)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(name), std::string::npos) << "ID " << key << ": " << r.out;
    }
}

// A live (editable) lookup is the table's own cursor filtered to the key's
// rows. Kept prepared, it runs again without being parsed, and each run is
// as a run parsed anew would be: it shows the rows the other process
// committed between runs, its edits reach the table, and a table the other
// process restructured is read and edited as it is now.
TEST_F(PreparedSharingTest, AKeptLiveLookupIsEditedAndReadAsTheOtherProcessLeftTheTable) {
    Other("CREATE INDEX IX ON T (NOME)");
    Other("INSERT INTO T VALUES (1, 'A')");
    auto byId = Prepared("SELECT * FROM T WHERE ID = :id");
    auto liveById = std::make_unique<TVRDQuery>(nullptr);
    liveById->SetDatabaseName("SHARED");
    liveById->RequestLive = true;
    liveById->SetSQLText("SELECT * FROM T WHERE ID = :id");
    liveById->Prepare();
    auto liveByName = std::make_unique<TVRDQuery>(nullptr);
    liveByName->SetDatabaseName("SHARED");
    liveByName->RequestLive = true;
    liveByName->SetSQLText("SELECT ID, NOME FROM T WHERE NOME = :n");
    liveByName->Prepare();
    // Opens q for value, checks it is live, sets the NOME of every row it
    // shows to edit (when given) and returns the rows as Lookup does.
    const auto edit = [](TVRDQuery& q, const std::string& value, const char* nome) {
        if (value[0] >= '0' && value[0] <= '9')
            q.Params()[0].SetAsInteger(std::stoi(value));
        else
            q.Params()[0].SetAsString(value);
        q.Open();
        EXPECT_TRUE(q.CanModify()) << q.SQLText();
        std::string out;
        for (int i = 0; i < q.FieldCount(); ++i) out += (i > 0 ? "," : "") + q.Fields(i).FieldName();
        std::vector<int32_t> ids;
        for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsInteger());
        std::sort(ids.begin(), ids.end());
        for (const int32_t id : ids) out += ";" + std::to_string(id);
        if (nome != nullptr) {
            int32_t left = 10;
            for (q.First(); !q.Eof() && left-- > 0;) {
                q.Edit();
                q.FieldByName("NOME").SetAsString(nome);
                q.Post();
                // The row left the filter when its name changed.
                if (value[0] < '0' || value[0] > '9')
                    q.First();
                else
                    q.Next();
            }
        }
        q.Close();
        return out;
    };
    EXPECT_EQ(edit(*liveById, "1", "B"), "ID,NOME;1");
    EXPECT_EQ(edit(*liveByName, "A", nullptr), "ID,NOME");
    // Each query's statement as its last run left it, and whether the other
    // process restructured the table since (the next run parses anew).
    struct Kept {
        TVRDSQLCommand* parsed;
        bool altered = false;
    };
    std::map<TVRDQuery*, Kept> kept = {{liveById.get(), {liveById->Processor()->GetCommand()}},
                                       {liveByName.get(), {liveByName->Processor()->GetCommand()}}};

    struct Step {
        const char* other;  // nullptr: none
        const char* value;
        const char* nome;      // nullptr: no edit
        const char* shown;     // nullptr: the lookup fails
        const char* afterwards;  // ID 1, then 2, read by a read-only lookup
    };
    const Step steps[] = {
        {nullptr, "B", nullptr, "ID,NOME;1", "ID,NOME;1,B|ID,NOME"},
        {"INSERT INTO T VALUES (2, 'B')", "B", "C", "ID,NOME;1;2", "ID,NOME;1,C|ID,NOME;2,C"},
        {"UPDATE T SET NOME = 'D' WHERE ID = 2", "2", "E", "ID,NOME;2", "ID,NOME;1,C|ID,NOME;2,E"},
        {"DELETE FROM T WHERE ID = 1", "1", "F", "ID,NOME", "ID,NOME|ID,NOME;2,E"},
        {"ALTER TABLE T ADD (V INTEGER)", "2", "G", "ID,NOME,V;2", "ID,NOME,V|ID,NOME,V;2,G,null"},
        {"INSERT INTO T VALUES (1, 'G', 10)", "G", "H", "ID,NOME;1;2", "ID,NOME,V;1,H,10|ID,NOME,V;2,H,null"},
        {"ALTER TABLE T RENAME COLUMN NOME TO NOVO", "H", nullptr, nullptr, "ID,NOVO,V;1,H,10|ID,NOVO,V;2,H,null"},
        {"ALTER TABLE T RENAME COLUMN NOVO TO NOME", "1", "I", "ID,NOME,V;1", "ID,NOME,V;1,I,10|ID,NOME,V;2,H,null"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.other != nullptr ? step.other : step.value);
        if (step.other != nullptr) Other(step.other);
        TVRDQuery& q = step.value[0] >= '0' && step.value[0] <= '9' ? *liveById : *liveByName;
        if (step.shown == nullptr) {
            EXPECT_ANY_THROW(edit(q, step.value, step.nome));
        } else {
            EXPECT_EQ(edit(q, step.value, step.nome), step.shown);
        }
        EXPECT_EQ(Lookup(*byId, 1) + "|" + Lookup(*byId, 2), step.afterwards);
        for (auto& [query, k] : kept)
            if (step.other != nullptr && std::string(step.other).rfind("ALTER", 0) == 0) k.altered = true;
        Kept& ran = kept[&q];
        if (!ran.altered && step.shown != nullptr) {
            EXPECT_EQ(q.Processor()->GetCommand(), ran.parsed) << "run again without parsing";
        }
        ran = {q.Processor()->GetCommand()};
    }
}

// A live lookup is read afresh as it is walked: the other process's change
// between the open and the walk shows. A lookup of one key (every column of
// the primary key, or of a unique index, fixed) ends at its row: moving on
// from it finds no other row, forwards or backwards; a lookup of a name
// through an index that repeats names finds every row of the name. The
// result stays editable after its end was met.
TEST_F(PreparedSharingTest, ALiveLookupIsWalkedAsTheTableIsAndEndsAtTheOneRowOfItsKey) {
    Other("ALTER TABLE T ADD (C INTEGER)");
    Other("CREATE INDEX IX ON T (NOME)");
    Other("CREATE UNIQUE INDEX UX ON T (NOME, C)");
    Other("INSERT INTO T VALUES (1, 'A', 1)");
    Other("INSERT INTO T VALUES (2, 'A', 2)");
    const auto live = [](const char* text) {
        auto q = std::make_unique<TVRDQuery>(nullptr);
        q->SetDatabaseName("SHARED");
        q->RequestLive = true;
        q->SetSQLText(text);
        q->Prepare();
        return q;
    };
    auto byId = live("SELECT ID, NOME FROM T WHERE ID = :id");
    auto byName = live("SELECT ID, NOME FROM T WHERE NOME = :n");
    auto byUnique = live("SELECT ID, NOME FROM T WHERE NOME = :n AND C = :c");
    auto byPart = live("SELECT ID, NOME FROM T WHERE NOME = :n AND ID > :id");
    auto read = Prepared("SELECT NOME FROM T WHERE ID = :id");
    // The rows forwards from First, then backwards from Last.
    const auto walk = [](TVRDQuery& q) {
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) out += q.Fields(0).AsString() + ":" + q.Fields(1).AsString() + ";";
        out += " |";
        for (q.Last(); !q.Bof(); q.Prior()) out += " " + q.Fields(0).AsString();
        return out;
    };
    // A change made by this process through another query.
    const auto here = [](const char* text) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName("SHARED");
        q.SetSQLText(text);
        q.ExecSQL();
    };
    struct Step {
        TVRDQuery* q;
        std::vector<std::string> values;  // a digit first: a number
        const char* other;                // between the open and the walk; nullptr: none
        const char* shown;
        const char* here = nullptr;  // by this process, after the other's
        bool inTransaction = false;  // the open, the changes and the walks
    };
    const Step steps[] = {
        {byId.get(), {"1"}, nullptr, "1:A; | 1"},
        {byId.get(), {"1"}, "UPDATE T SET NOME = 'B' WHERE ID = 1", "1:B; | 1"},
        {byId.get(), {"2"}, "DELETE FROM T WHERE ID = 2", " |"},
        {byId.get(), {"2"}, "INSERT INTO T VALUES (2, 'A', 2)", "2:A; | 2"},
        {byName.get(), {"A"}, "INSERT INTO T VALUES (3, 'A', 3)", "2:A;3:A; | 3 2"},
        {byName.get(), {"A"}, "UPDATE T SET NOME = 'A' WHERE ID = 1", "1:A;2:A;3:A; | 3 2 1"},
        {byName.get(), {"B"}, nullptr, " |"},
        {byUnique.get(), {"A", "2"}, "UPDATE T SET C = 5 WHERE ID = 3", "2:A; | 2"},
        {byUnique.get(), {"A", "5"}, nullptr, "3:A; | 3"},
        {byPart.get(), {"A", "1"}, nullptr, "2:A;3:A; | 3 2"},
        {byId.get(), {"3"}, "UPDATE T SET ID = 4 WHERE ID = 3", " |"},
        {byId.get(), {"4"}, nullptr, "4:A; | 4"},
        {byId.get(), {"4"}, nullptr, "4:D; | 4", "UPDATE T SET NOME = 'D' WHERE ID = 4"},
        {byName.get(), {"A"}, nullptr, "1:A;2:A; | 2 1", "UPDATE T SET NOME = 'E' WHERE ID = 4"},
        {byId.get(), {"4"}, nullptr, "4:A; | 4", "UPDATE T SET NOME = 'A' WHERE ID = 4", true},
        {byName.get(), {"A"}, nullptr, "1:A;2:A;4:A; | 4 2 1", "UPDATE T SET C = 9 WHERE ID = 4", true},
        {byId.get(), {"5"}, nullptr, "5:G; | 5", "INSERT INTO T VALUES (5, 'G', 5)", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.q->SQLText() + " " + step.values[0]);
        for (size_t i = 0; i < step.values.size(); ++i) {
            const std::string& v = step.values[i];
            if (v[0] >= '0' && v[0] <= '9')
                step.q->Params()[static_cast<int>(i)].SetAsInteger(std::stoi(v));
            else
                step.q->Params()[static_cast<int>(i)].SetAsString(v);
        }
        if (step.inTransaction) database_->StartTransaction();
        step.q->Open();
        if (step.other != nullptr) Other(step.other);
        if (step.here != nullptr) here(step.here);
        EXPECT_EQ(walk(*step.q), step.shown);
        EXPECT_EQ(walk(*step.q), step.shown) << "walked again";
        // Edited after its end was met: the change reaches the table, and
        // the row is still the key's only one.
        if (step.q == byId.get() && !step.q->IsEmpty()) {
            step.q->Last();
            const int32_t id = step.q->Fields(0).AsInteger();
            const std::string nome = step.q->Fields(1).AsString();
            step.q->Next();
            EXPECT_TRUE(step.q->Eof());
            step.q->Edit();
            step.q->FieldByName("NOME").SetAsString("X");
            step.q->Post();
            EXPECT_EQ(Lookup(*read, id), "NOME;X");
            step.q->Next();
            EXPECT_TRUE(step.q->Eof());
            EXPECT_EQ(walk(*step.q), std::to_string(id) + ":X; | " + std::to_string(id));
            step.q->Edit();
            step.q->FieldByName("NOME").SetAsString(nome);
            step.q->Post();
            EXPECT_EQ(Lookup(*read, id), "NOME;" + nome);
        }
        step.q->Close();
        if (step.inTransaction) database_->Commit();
    }
}

// A live lookup of a name that may repeat learns at its first read whether
// the row found is the name's only one. Moving on from that row still meets
// a row of the name that a commit (of the other process or of this one)
// added after that read, and after the change, the first read from the
// start finds the new row also.
TEST_F(PreparedSharingTest, ALiveLookupsOnlyRowIsFollowedByTheRowsCommittedAfterItsRead) {
    Other("CREATE INDEX IX ON T (NOME)");
    Other("INSERT INTO T VALUES (1, 'A')");
    Other("INSERT INTO T VALUES (5, 'G')");
    auto q = std::make_unique<TVRDQuery>(nullptr);
    q->SetDatabaseName("SHARED");
    q->RequestLive = true;
    q->SetSQLText("SELECT ID, NOME FROM T WHERE NOME = :n");
    q->Prepare();
    const auto here = [](const std::string& text) {
        TVRDQuery change(nullptr);
        change.SetDatabaseName("SHARED");
        change.SetSQLText(text);
        change.ExecSQL();
    };
    // The ids from First on, then from Last back.
    const auto walk = [&q] {
        std::string out;
        for (q->First(); !q->Eof(); q->Next()) out += q->Fields(0).AsString() + " ";
        out += "|";
        for (q->Last(); !q->Bof(); q->Prior()) out += " " + q->Fields(0).AsString();
        return out;
    };
    struct Case {
        const char* name;
        std::string change;  // committed between the first row and the next read
        bool byOther;
        const char* next;  // the id Next shows then, "" for the end
        const char* walked;
    };
    const Case cases[] = {
        {"G", "", false, "", "5 | 5"},
        {"G", "INSERT INTO T VALUES (6, 'G')", true, "6", "5 6 | 6 5"},
        {"A", "INSERT INTO T VALUES (2, 'A')", false, "2", "1 2 | 2 1"},
        // Rows of one name come in the order of their records.
        {"A", "UPDATE T SET NOME = 'A' WHERE ID = 6", true, "6", "1 6 2 | 2 6 1"},
        {"G", "UPDATE T SET NOME = 'H' WHERE ID = 5", true, "", "|"},
        {"H", "DELETE FROM T WHERE ID = 5", false, "", "|"},
        {"H", "", false, "", "|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.change);
        q->Params()[0].SetAsString(c.name);
        q->Open();
        if (!q->IsEmpty()) {
            q->First();
            const std::string first = q->Fields(0).AsString();
            if (!c.change.empty()) {
                if (c.byOther)
                    Other(c.change);
                else
                    here(c.change);
            }
            q->Next();
            EXPECT_EQ(q->Eof() ? std::string() : q->Fields(0).AsString(), c.next) << "after " << first;
        }
        EXPECT_EQ(walk(), c.walked);
        EXPECT_EQ(walk(), c.walked) << "walked again";
        q->Close();
    }
}

// A prepared query run again on its kept result keeps the field definitions
// of its last open. Whatever could have made them stale between two opens
// shows the result as a query opened afresh shows it (names, types, sizes,
// values and whether it can be edited): a table restructured by this process
// or by the other one, with as many columns as before or not, another text on
// the same query, a statement run between the opens, a run turned live or
// read-only, a lookup by name.
TEST_F(PreparedSharingTest, KeptFieldDefinitionsNeverOutliveWhatTheyDescribe) {
    Other("ALTER TABLE T ADD (N INTEGER)");
    Other("CREATE INDEX IX ON T (NOME)");
    Other("INSERT INTO T VALUES (1, 'B1', 10)");
    Other("INSERT INTO T VALUES (2, 'B2', 20)");
    const auto here = [&](const std::string& text) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName("SHARED");
        q.SetSQLText(text);
        q.ExecSQL();
    };
    // The result of q opened for value: each column's name, type, size and
    // read-only flag, then the rows, then whether it can be edited.
    const auto shown = [](TVRDQuery& q, const std::string& value) {
        if (value[0] >= '0' && value[0] <= '9')
            q.Params()[0].SetAsInteger(std::stoi(value));
        else
            q.Params()[0].SetAsString(value);
        q.Open();
        std::string out;
        for (int i = 0; i < q.FieldCount(); ++i) {
            const data::TField& f = q.Fields(i);
            out += f.FieldName() + ":" + std::to_string(static_cast<int>(f.DataType())) + ":" +
                   std::to_string(f.Size()) + (f.ReadOnly() ? ":ro" : "") + ",";
        }
        for (q.First(); !q.Eof(); q.Next()) {
            out += ";";
            for (int i = 0; i < q.FieldCount(); ++i)
                out += (q.Fields(i).IsNull() ? std::string("null") : q.Fields(i).AsString()) + ",";
        }
        out += q.CanModify() ? " live" : " read-only";
        q.Close();
        return out;
    };
    const auto fresh = [&](const std::string& text, bool live, const std::string& value) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName("SHARED");
        q.RequestLive = live;
        q.SetSQLText(text);
        return shown(q, value);
    };

    auto q = std::make_unique<TVRDQuery>(nullptr);
    q->SetDatabaseName("SHARED");
    bool live = false;
    enum class Between { Nothing, Here, Other, ExecSelf, Text, LiveRun, LiveQuery };
    struct Step {
        Between between;
        const char* what;   // the statement run, or the query's new text
        const char* value;  // the lookup's value (a digit first: an ID)
        bool live = false;  // LiveRun, LiveQuery: the runs from now on
    };
    const char* all = "SELECT * FROM T WHERE ID = :id";
    const Step steps[] = {
        {Between::Text, all, "1"},
        {Between::Nothing, nullptr, "2"},
        {Between::Here, "INSERT INTO T VALUES (3, 'B3', 30)", "3"},
        {Between::Here, "UPDATE T SET NOME = 'B1X' WHERE ID = 1", "1"},
        {Between::ExecSelf, nullptr, "2"},
        {Between::Here, "ALTER TABLE T ADD (V INTEGER)", "1"},
        {Between::Other, "ALTER TABLE T ADD (W VARCHAR(5))", "2"},
        {Between::Here, "ALTER TABLE T RENAME COLUMN V TO V2", "1"},
        {Between::Other, "ALTER TABLE T RENAME COLUMN W TO W2", "2"},
        {Between::Here, "ALTER TABLE T MODIFY (V2 FLOAT)", "1"},
        {Between::Other, "ALTER TABLE T MODIFY (W2 VARCHAR(40))", "2"},
        {Between::Here, "ALTER TABLE T MODIFY (NOME VARCHAR(30))", "1"},
        {Between::Other, "ALTER TABLE T MODIFY (N FLOAT)", "2"},
        {Between::Here, "ALTER TABLE T DROP COLUMN V2", "1"},
        {Between::Other, "ALTER TABLE T DROP COLUMN W2", "2"},
        // One column of another type each time.
        {Between::Text, "SELECT N FROM T WHERE ID = :id", "1"},
        {Between::Text, "SELECT NOME FROM T WHERE ID = :id", "1"},
        {Between::Nothing, nullptr, "2"},
        {Between::Other, "ALTER TABLE T RENAME COLUMN N TO M", "2"},
        {Between::Text, "SELECT M FROM T WHERE ID = :id", "2"},
        {Between::Here, "ALTER TABLE T MODIFY (M VARCHAR(8))", "1"},
        {Between::Other, "ALTER TABLE T MODIFY (M INTEGER)", "1"},
        // A lookup by name (a copy of the rows).
        {Between::Text, "SELECT ID, M FROM T WHERE NOME = :n", "B2"},
        {Between::Nothing, nullptr, "B3"},
        {Between::Other, "ALTER TABLE T MODIFY (M FLOAT)", "B2"},
        {Between::Text, "SELECT * FROM T WHERE NOME = :n", "B3"},
        {Between::Here, "ALTER TABLE T RENAME COLUMN M TO N", "B3"},
        {Between::Other, "ALTER TABLE T MODIFY (N INTEGER)", "B2"},
        // Live and read-only runs of the same statement.
        {Between::Text, all, "1"},
        {Between::LiveRun, nullptr, "2", true},
        {Between::Nothing, nullptr, "1", true},
        {Between::Other, "ALTER TABLE T MODIFY (NOME VARCHAR(12))", "2", true},
        {Between::LiveRun, nullptr, "1", false},
        {Between::LiveQuery, nullptr, "2", true},
        {Between::Here, "ALTER TABLE T ADD (X INTEGER)", "1", true},
        {Between::LiveQuery, nullptr, "2", false},
        {Between::Other, "ALTER TABLE T DROP COLUMN X", "1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.what != nullptr ? step.what : "") + " " + step.value);
        const TVRDSQLCommand* before = q->Processor() != nullptr ? q->Processor()->GetCommand() : nullptr;
        try {
            switch (step.between) {
                case Between::Nothing:
                    break;
                case Between::Here:
                    here(step.what);
                    break;
                case Between::Other:
                    Other(step.what);
                    break;
                case Between::ExecSelf:
                    q->ExecSQL();
                    break;
                case Between::Text:
                    q->SetSQLText(step.what);
                    q->RequestLive = live;
                    q->Prepare();
                    break;
                case Between::LiveRun:
                    // The same processor, asked for the other kind of result.
                    live = step.live;
                    q->Processor()->RequestLive = live;
                    break;
                case Between::LiveQuery:
                    live = step.live;
                    q->Unprepare();
                    q->RequestLive = live;
                    q->Prepare();
                    break;
            }
            const std::string text = q->SQLText();
            EXPECT_EQ(shown(*q, step.value), fresh(text, live, step.value));
            if (step.between == Between::Nothing || step.between == Between::ExecSelf) {
                EXPECT_EQ(q->Processor()->GetCommand(), before) << "run again on the kept result";
            }
            // Once more on what the run just kept.
            const std::string again = std::isdigit(static_cast<unsigned char>(step.value[0])) ? "1" : "B1X";
            EXPECT_EQ(shown(*q, again), fresh(text, live, again));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Lookups in a transaction that only reads: a run may open the table
// without checking its entry, metadata and stored state again while the
// file's change counter shows no commit since they were checked. Every
// change of the other process between two runs (rows of T, T restructured
// or made anew, another table made or dropped) is a commit: each run reads
// the table exactly as committed now, and the other process's ALTER TABLE
// is never refused between two runs. Against a model of T, over random
// steps; then runs in a row with nothing committed between them take the
// short way.
// The first insert of a transaction into a table takes the transaction's
// lock on it, which stays until the transaction ends; the inserts after it
// count on that lock instead of taking it again. So between two inserts,
// and between two statements, the other process can take no write lock on
// any table the transaction inserted into, and the next transaction (after
// a commit or a rollback) takes each table's lock again with its first
// insert into it.
TEST_F(PreparedSharingTest, InsertsOfATransactionHoldEachTableUntilItsEndAndTheNextAsksAgain) {
    auto* storage = dynamic_cast<TVRDDiskDatabaseData*>(database_->EngineSession()->GetStorage());
    ASSERT_NE(storage, nullptr);
    storage->SetRetries(test::UniformRetries(20, 2));
    Other("CREATE TABLE U (ID INTEGER, PRIMARY KEY (ID))");
    auto intoT = Prepared("INSERT INTO T (ID, NOME) VALUES (:id, 'A')");
    auto intoU = Prepared("INSERT INTO U (ID) VALUES (:id)");
    intoT->SetLockRetry(3, 10);
    intoU->SetLockRetry(3, 10);
    test::ChildProcess writer(ENGINE_HELPER_PATH);
    ASSERT_EQ(writer.Call("retry 1 1"), "ok");
    ASSERT_EQ(writer.Call("attach " + file_ + " multi").substr(0, 3), "ok ");
    // Whether the other process can take (and then lets go) the table's
    // write lock.
    const auto writable = [&](const std::string& table) {
        EXPECT_EQ(writer.Call("opentable " + table), "ok");
        const std::string held = writer.Call("holdwrite");
        if (held == "ok 1") {
            EXPECT_EQ(writer.Call("releasewrite"), "ok");
        }
        EXPECT_EQ(writer.Call("closetable"), "ok");
        return held == "ok 1";
    };
    auto name = Prepared("SELECT NOME FROM T WHERE ID = :id");
    int32_t id = 0;
    std::vector<int32_t> committed;
    for (const bool commit : {true, false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        std::vector<int32_t> ids;
        database_->StartTransaction();
        for (int32_t i = 0; i < 3; ++i) {
            ids.push_back(++id);
            EXPECT_EQ(Change(*intoT, id), 1);
            // A statement whose own lock comes and goes between the inserts.
            EXPECT_EQ(Lookup(*name, id), "NOME;A");
        }
        EXPECT_FALSE(writable("T")) << "held between the transaction's statements";
        EXPECT_TRUE(writable("U")) << "no insert into U yet";
        EXPECT_EQ(Change(*intoU, id), 1);
        EXPECT_FALSE(writable("U")) << "U's own lock, not T's";
        ids.push_back(++id);
        EXPECT_EQ(Change(*intoT, id), 1);
        EXPECT_FALSE(writable("T"));
        EXPECT_FALSE(writable("U"));
        if (commit) {
            database_->Commit();
            committed.insert(committed.end(), ids.begin(), ids.end());
        } else {
            database_->Rollback();
        }
        EXPECT_TRUE(writable("T")) << "the transaction's end let T go";
        EXPECT_TRUE(writable("U"));
    }
    for (int32_t i = 1; i <= id; ++i)
        EXPECT_EQ(Lookup(*name, i), std::count(committed.begin(), committed.end(), i) > 0 ? "NOME;A" : "NOME") << i;
    Other("INSERT INTO T VALUES (" + std::to_string(id + 1) + ", 'B')");
    EXPECT_EQ(Lookup(*name, id + 1), "NOME;B");
}

TEST_F(PreparedSharingTest, ReadOnlyTransactionLookupsFollowEachCommitOfTheOtherProcess) {
    constexpr int32_t kRows = 12;
    std::vector<std::string> columns = {"ID", "NOME"};
    std::map<int32_t, std::vector<std::string>> rows;
    for (int32_t id = 1; id <= kRows; ++id) {
        const std::string nome = "N" + std::to_string(id);
        Other("INSERT INTO T VALUES (" + std::to_string(id) + ", '" + nome + "')");
        rows[id] = {std::to_string(id), nome};
    }
    const auto expected = [&](int32_t id) {
        std::string out;
        for (size_t i = 0; i < columns.size(); ++i) out += (i > 0 ? "," : "") + columns[i];
        const auto row = rows.find(id);
        if (row == rows.end()) return out;
        out += ";";
        for (size_t i = 0; i < row->second.size(); ++i) out += (i > 0 ? "," : "") + row->second[i];
        return out;
    };
    auto all = Prepared("SELECT * FROM T WHERE ID = :id");
    std::mt19937 rng(53);
    int32_t added = 0;
    database_->StartTransaction();
    for (int32_t step = 0; step < 40; ++step) {
        const int32_t id = 1 + static_cast<int32_t>(rng() % (kRows + 2));
        std::string change;
        switch (rng() % 6) {
            case 0: {
                const std::string v = "S" + std::to_string(step);
                change = "UPDATE T SET NOME = '" + v + "' WHERE ID = " + std::to_string(id);
                if (rows.contains(id)) rows[id][1] = v;
                break;
            }
            case 1:
                if (rows.contains(id)) {
                    change = "DELETE FROM T WHERE ID = " + std::to_string(id);
                    rows.erase(id);
                } else {
                    change =
                        "INSERT INTO T (ID, NOME) VALUES (" + std::to_string(id) + ", 'I" + std::to_string(step) + "')";
                    rows[id] = {std::to_string(id), "I" + std::to_string(step)};
                    rows[id].resize(columns.size(), "null");
                }
                break;
            case 2:
                if (columns.size() < 4) {
                    const std::string c = "C" + std::to_string(++added);
                    change = "ALTER TABLE T ADD (" + c + " INTEGER)";
                    columns.push_back(c);
                    for (auto& [key, row] : rows) row.push_back("null");
                } else {
                    change = "ALTER TABLE T DROP COLUMN " + columns.back();
                    columns.pop_back();
                    for (auto& [key, row] : rows) row.pop_back();
                }
                break;
            case 3:
                if (columns.size() > 2) {
                    const std::string v = std::to_string(step);
                    change = "UPDATE T SET " + columns.back() + " = " + v;
                    for (auto& [key, row] : rows) row.back() = v;
                }
                break;
            case 4:
                change = step % 2 == 0 ? "CREATE TABLE U" + std::to_string(step) + " (A INTEGER)"
                                       : "DROP TABLE U" + std::to_string(step - 1);
                break;
            default:
                break;  // nothing between two runs
        }
        SCOPED_TRACE(std::to_string(step) + ": " + change);
        if (!change.empty()) Other(change);
        EXPECT_EQ(Lookup(*all, id), expected(id));
        const int32_t other = 1 + (id % kRows);
        EXPECT_EQ(Lookup(*all, other), expected(other));
    }
    const TVRDDiskTableData* t = DormantT();
    ASSERT_NE(t, nullptr);
    const int64_t before = t->OpensUnchanged();
    for (int32_t id = 1; id <= kRows; ++id) EXPECT_EQ(Lookup(*all, id), expected(id));
    EXPECT_GE(DormantT()->OpensUnchanged() - before, kRows) << "nothing was committed between these runs";
    database_->Commit();
    Other("ALTER TABLE T ADD (LAST INTEGER)");
}

// The other process commits to T and makes and drops other tables while
// this process looks rows up in a transaction that only reads. Each commit
// to T sets A and B of every row to the same new, larger value, so a run
// that read anything but one committed state shows A and B apart, and a run
// that read an older state than an earlier run shows a smaller value. Once
// the other process is done a run reads its last commit. ALTER TABLE makes
// T anew under its name and copies its rows over, in several steps: no run
// may land between them and find T still empty or half filled.
TEST_F(PreparedSharingTest, ReadOnlyTransactionLookupsRacingTheOtherProcessReadCommittedStates) {
    Other("ALTER TABLE T ADD (A INTEGER, B INTEGER)");
    constexpr int32_t kRows = 8;
    for (int32_t id = 1; id <= kRows; ++id) Other("INSERT INTO T VALUES (" + std::to_string(id) + ", 'N', 0, 0)");
    // Rows besides the ones looked up (64 in all) give each ALTER's copy
    // some length.
    std::vector<std::string> args = {"sql", file_};
    for (int32_t round = 0; round < 3; ++round)
        args.insert(args.end(), {"-c", "INSERT INTO T SELECT ID + " + std::to_string(1000 << round) + ", NOME, A, B FROM T"});
    const ToolResult filled = RunTool(VRDTOOL_PATH, args);
    ASSERT_EQ(filled.exitCode, 0) << filled.err;
    args = {"sql", file_};
    constexpr int32_t kCommits = 80;
    for (int32_t k = 1; k <= kCommits; ++k) {
        args.insert(args.end(), {"-c", "UPDATE T SET A = " + std::to_string(k) + ", B = " + std::to_string(k)});
        // Commits that leave T as it is raise the file's counter too.
        if (k % 10 == 3) args.insert(args.end(), {"-c", "CREATE TABLE U" + std::to_string(k) + " (A INTEGER)"});
        if (k % 10 == 7) args.insert(args.end(), {"-c", "DROP TABLE U" + std::to_string(k - 4)});
        if (k % 20 == 5) args.insert(args.end(), {"-c", "ALTER TABLE T ADD (X" + std::to_string(k) + " INTEGER)"});
        if (k % 20 == 15) args.insert(args.end(), {"-c", "ALTER TABLE T DROP COLUMN X" + std::to_string(k - 10)});
    }
    auto q = Prepared("SELECT A, B FROM T WHERE ID = :id");
    database_->StartTransaction();
    std::atomic<bool> done{false};
    ToolResult other;
    std::thread racer([&] {
        other = RunTool(VRDTOOL_PATH, args);
        done = true;
    });
    int32_t seen = 0, runs = 0, failures = 0;
    for (int32_t id = 1; !done || runs < 50; id = 1 + id % kRows, ++runs) {
        std::string row;
        try {
            row = Lookup(*q, id);
        } catch (const std::exception& e) {
            ++failures;
            ADD_FAILURE() << "run " << runs << ": " << e.what();
            if (failures > 3) break;
            continue;
        }
        // The racer is joined below whatever a run showed.
        const size_t semicolon = row.find(';'), comma = row.find(',', semicolon);
        if (semicolon == std::string::npos || comma == std::string::npos) {
            ADD_FAILURE() << "run " << runs << " found no row: " << row;
            break;
        }
        const int32_t a = std::stoi(row.substr(semicolon + 1, comma - semicolon - 1));
        const int32_t b = std::stoi(row.substr(comma + 1));
        if (a != b || a < seen) {
            ADD_FAILURE() << "run " << runs << " read " << row << " after a run that read " << seen;
            break;
        }
        seen = a;
    }
    racer.join();
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(Lookup(*q, 1), "A,B;" + std::to_string(kCommits) + "," + std::to_string(kCommits));
    database_->Commit();
}

}  // namespace
}  // namespace vrd::test
