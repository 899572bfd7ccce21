// INSERT, UPDATE and DELETE run through the query dataset (ExecSQL), on a
// database file and in "MEMORY": the rows written, RowsAffected, the
// refusals, UPDATE's attempts and the automatic transaction.
//
// Besides the operator fixture's tables (operator_fixture.h), read and
// changed through the query fixture (query_fixture.h):
//   NUMS:  ID Integer, A Integer (primary key C_PK$A, index PK):
//          (1, 10) (2, 30) (3, 21)
//   TIPOS: ID Integer, D Date, L Logical, M Memo, G LargeInt, F Float,
//          S String 10; no rows

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/engine_error.h"
#include "engine/sql/statements/sql_command.h"
#include "engine/sql/statements/sql_data_change.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "tests/engine/sql/query/query_fixture.h"
#include "tests/platform/data/fake_dataset.h"

namespace vrd::test {
namespace {

class DataChangeTest : public QueryFixture {
protected:
    void SetUp() override {
        QueryFixture::SetUp();
        TVRDFieldDefs fields;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        AddFields(fields, {{"ID", DataType::Integer}, {"A", DataType::Integer}});
        AddIndexDef(indexes, "PK", "A", true);
        TVRDConstraintDefPrimary* primary = constraints.AddPrimaryKey();
        primary->SetName("C_PK$A");
        primary->SetTargetName("PK");
        primary->Columns.emplace_back().SetFieldName("A");
        CreateTable(*database_, "NUMS", fields, indexes, constraints);
        TVRDFieldDefs types;
        TVRDIndexDefs none;
        TVRDConstraintDefs noConstraints;
        AddFields(types, {{"ID", DataType::Integer},
                          {"D", DataType::Date},
                          {"L", DataType::Logical},
                          {"M", DataType::Memo},
                          {"G", DataType::LargeInt},
                          {"F", DataType::Float},
                          {"S", DataType::String, 10}});
        CreateTable(*database_, "TIPOS", types, none, noConstraints);
        Exec("INSERT INTO NUMS VALUES (1, 10), (2, 30), (3, 21)");
    }
    // What running text raises: "E" and the native code of an engine
    // exception, "R" and the code of a refused record operation, else the
    // message; "ok N" with RowsAffected when it runs.
    std::string Outcome(const std::string& text) {
        try {
            return "ok " + std::to_string(Exec(text));
        } catch (const EVRDException& e) {
            return "E" + std::to_string(e.NativeError);
        } catch (const EVRDEngineError& e) {
            return "R" + std::to_string(e.ErrorCode);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // A statement, the rows it must report, and a query with its rows
    // after it ran; the cases run in order, each on what the ones before
    // left.
    struct Change {
        const char* statement;
        int32_t rows;
        const char* query;
        const char* result;
    };
    void ExpectChanges(std::initializer_list<Change> changes) {
        for (const Change& c : changes) {
            SCOPED_TRACE(c.statement);
            EXPECT_EQ(Exec(c.statement), c.rows);
            EXPECT_EQ(Select(c.query), c.result);
        }
    }
    // A statement and its Outcome.
    struct Refusal {
        const char* statement;
        const char* outcome;
    };
    void ExpectOutcomes(std::initializer_list<Refusal> refusals) {
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.statement);
            EXPECT_EQ(Outcome(r.statement), r.outcome);
        }
    }
};

TEST_P(DataChangeTest, InsertWritesEachRowOfValues) {
    ExpectChanges({
        {"INSERT INTO T3 VALUES (7), (8)", 2, "SELECT * FROM T3", "1;7;8"},
        // By name, in the list's order; the fields not named keep their
        // defaults (null here).
        {"INSERT INTO T1 (B, CODIGO) VALUES (9, 6)", 1, "SELECT * FROM T1 WHERE CODIGO = 6", "6,null,9"},
        {"insert into t1 values (7, 'Zé' , null), (8, 'Li', 2 * 3 + 1)", 2, "SELECT * FROM T1 WHERE CODIGO > 6",
         "7,Zé,null;8,Li,7"},
        // Fewer values than fields fill the first fields.
        {"INSERT INTO T2 VALUES (4)", 1, "SELECT * FROM T2 WHERE CODIGO = 4", "4,null"},
    });
}

TEST_P(DataChangeTest, ValuesTakeTheTypeOfTheirField) {
    // Texts of digits into numbers, an empty text as no date, the truth
    // values as words and as numbers, a text into a MEMO (an empty one
    // stores nothing).
    EXPECT_EQ(Exec("INSERT INTO TIPOS VALUES ('1', '2026-12-25', True, 'nota', 5000000000, '2,5', 12),"
                   " (2, '', False, '', '7', 1, 'x'), (3, null, -1, null, null, null, null), (4, null, 0)"),
              4);
    EXPECT_EQ(Select("SELECT ID, D, L, M, G, F, S FROM TIPOS"),
              "1,25/12/2026,True,nota,5000000000,2,5,12;"
              "2,null,False,null,7,1,x;"
              "3,null,True,null,null,null,null;"
              "4,null,False,null,null,null,null");
}

TEST_P(DataChangeTest, InsertRefusals) {
    ExpectOutcomes({
        // Counts of names and values.
        {"INSERT INTO T3 (CODIGO) VALUES (1, 2)", "E20259"},
        {"INSERT INTO T1 (CODIGO, B) VALUES (20, 1), (21)", "E20259"},
        {"INSERT INTO T3 VALUES (1, 2)", "E20259"},
        {"INSERT INTO T3 (CODIGO) SELECT CODIGO, VALOR FROM T2", "E20259"},
        {"INSERT INTO T3 SELECT * FROM T1", "E20259"},
        // The table's own refusals pass on unchanged.
        {"INSERT INTO NUMS VALUES (4, 30)", "R-8"},
        {"INSERT INTO T3 (NADA) VALUES (1)", "Field 'NADA' not found"},
    });
    // The table's open refuses a table that does not exist.
    EXPECT_EQ(Outcome("INSERT INTO NENHUMA VALUES (1)"), InMemory() ? "E10028" : "E30396");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM T3"), "1");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM T1"), "5");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM NUMS"), "3");
}

TEST_P(DataChangeTest, AValueWithoutAnyValueNamesItsField) {
    // The parser never leaves a value empty; one emptied afterwards stands
    // for an expression that yields nothing at all (a null is a value).
    TVRDSQLProcessor processor(query_.get());
    auto& insert = Parsed<TVRDSQLInsert>(processor, "INSERT INTO TIPOS (ID, D) VALUES (1, 2)");
    insert.ValueRows[0][1]->Clear();
    std::string message;
    try {
        Run(insert);
    } catch (const EVRDException& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Parameter Value undefined (FieldName='D', Type='DATE') - Native error: 30356");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM TIPOS"), "0");
}

TEST_P(DataChangeTest, InsertSelectCopiesTheQueryRowsFirst) {
    ExpectChanges({
        // The rows are read before the first one is written.
        {"INSERT INTO T3 SELECT * FROM T3", 1, "SELECT * FROM T3", "1;1"},
        {"INSERT INTO T3 SELECT * FROM T3", 2, "SELECT COUNT(*) FROM T3", "4"},
        {"INSERT INTO VAZIA (CODIGO) SELECT VALOR FROM T2", 3, "SELECT * FROM VAZIA", "10;30;31"},
        // By position without a column list, by name with one; with and
        // without parentheses.
        {"INSERT INTO T2 SELECT CODIGO, B FROM T1 WHERE B = 5", 2, "SELECT * FROM T2 WHERE VALOR = 5", "1,5;3,5"},
        {"INSERT INTO T2 (VALOR, CODIGO) (SELECT CODIGO, B FROM T1 WHERE CODIGO = 2)", 1,
         "SELECT * FROM T2 WHERE VALOR = 2", "3,2"},
        {"INSERT INTO VAZIA (SELECT CODIGO FROM T1 WHERE CODIGO > 3)", 2, "SELECT * FROM VAZIA WHERE CODIGO < 10",
         "4;5"},
        {"INSERT INTO VAZIA SELECT CODIGO FROM T1 WHERE CODIGO > 99", 0, "SELECT COUNT(*) FROM VAZIA", "5"},
        {"INSERT INTO T2 SELECT B, COUNT(*) FROM T1 WHERE B = 5 GROUP BY B", 1, "SELECT * FROM T2 WHERE CODIGO = 5",
         "5,2"},
    });
}

TEST_P(DataChangeTest, InsertSelectWritesAllRowsOrNone) {
    // T2 holds CODIGO 3 twice: the third row breaks NUMS's primary key.
    EXPECT_EQ(Outcome("INSERT INTO NUMS (A, ID) SELECT CODIGO, VALOR FROM T2"), "R-8");
    // The automatic transaction undoes the first rows on disk; on "MEMORY",
    // which keeps nothing to roll back, they are deleted again.
    EXPECT_EQ(Select("SELECT ID FROM NUMS"), "1;2;3");
    EXPECT_EQ(Outcome("INSERT INTO NUMS (A, ID) VALUES (40, 4), (50, 5), (10, 6)"), "R-8");
    EXPECT_EQ(Select("SELECT ID FROM NUMS"), "1;2;3");
}

TEST_P(DataChangeTest, AnImportThatLogsAFailureStopsTheInsert) {
    // A column the engine has no type for: the copy cannot make its table.
    data::test::FakeDataSet source(nullptr, {{"ID", rtl::ftInteger}, {"X", rtl::ftADT}});
    source.AddRow({rtl::TVariant::Integer(1), rtl::TVariant()});
    source.Open();
    TVRDTable rows(nullptr);
    rows.SetTemporary(true);
    rows.SetTableName("TmpTableForInsertTest");
    std::string message;
    try {
        CopyRowsForInsert(source, rows, "NUMS");
        ADD_FAILURE() << "the copy reported success";
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 10403);
        message = e.what();
    }
    EXPECT_EQ(
        message.rfind("Error importing table. Cannot copy data due to error: Error importing table. Cannot create "
                      "table due to error: ",
                      0),
        0u)
        << message;
    EXPECT_EQ(message.find("TmpTableForInsert"), std::string::npos) << message;
    EXPECT_FALSE(rows.Exists());
}

TEST_P(DataChangeTest, UpdateReadsTheRowItChanges) {
    ExpectChanges({
        {"UPDATE T1 SET B = B + 1 WHERE B = 5", 2, "SELECT CODIGO, B FROM T1 WHERE CODIGO < 5", "1,6;2,3;3,6;4,1"},
        {"UPDATE T1 SET T1.NOME = 'Bia', B = CODIGO * 10 WHERE NOME = 'bruno'", 1, "SELECT * FROM T1 WHERE CODIGO = 2",
         "2,Bia,20"},
        // Every value comes from the row as it was: the two columns swap.
        {"UPDATE T2 SET CODIGO = VALOR, VALOR = CODIGO WHERE CODIGO = 1", 1, "SELECT * FROM T2", "10,1;3,30;3,31"},
        {"UPDATE T1 X SET NOME = NULL WHERE X.CODIGO = 1", 1, "SELECT NOME FROM T1 WHERE CODIGO = 1", "null"},
        {"UPDATE T3 SET CODIGO = 2", 1, "SELECT * FROM T3", "2"},
        {"UPDATE VAZIA SET CODIGO = 2", 0, "SELECT COUNT(*) FROM VAZIA", "0"},
        // A change that moves the row ahead in the index the search walks
        // does not find it again.
        {"UPDATE NUMS SET A = A + 100 WHERE A >= 10", 3, "SELECT A FROM NUMS", "110;130;121"},
    });
}

TEST_P(DataChangeTest, UpdateTakesARowValueFromItsSubquery) {
    EXPECT_EQ(Exec("UPDATE T2 SET (CODIGO, VALOR) = (SELECT CODIGO, B FROM T1 WHERE T1.CODIGO = T2.CODIGO)"
                   " WHERE VALOR = 10"),
              1);
    EXPECT_EQ(Select("SELECT * FROM T2"), "1,5;3,30;3,31");
    // Several rows: the first one's values.
    EXPECT_EQ(Exec("UPDATE T3 SET (CODIGO) = (SELECT VALOR FROM T2 WHERE CODIGO = 3)"), 1);
    EXPECT_EQ(Select("SELECT * FROM T3"), "30");
    // No row at all is no value.
    EXPECT_EQ(Outcome("UPDATE T3 SET (CODIGO) = (SELECT VALOR FROM T2 WHERE CODIGO = 99)"), "E30359");
    EXPECT_EQ(Select("SELECT * FROM T3"), "30");
}

TEST_P(DataChangeTest, UpdateRewritesEveryColumnAroundAMemo) {
    // A MEMO keeps a short reference in the stored row where the record
    // buffer holds more: every column after it must be stored where it is
    // read back, whichever columns a change sets, to values or to null, and
    // the other row of the page must stay as it was.
    Exec("INSERT INTO TIPOS VALUES (1, '2026-12-25', True, 'um', 11, 1, 'a'), (2, null, False, null, 22, 2, 'b')");
    ExpectChanges({
        {"UPDATE TIPOS SET G = G + 100, S = 'novo' WHERE ID = 1", 1, "SELECT * FROM TIPOS",
         "1,25/12/2026,True,um,111,1,novo;2,null,False,null,22,2,b"},
        {"UPDATE TIPOS SET M = 'dois', F = NULL WHERE ID = 2", 1, "SELECT * FROM TIPOS",
         "1,25/12/2026,True,um,111,1,novo;2,null,False,dois,22,null,b"},
        {"UPDATE TIPOS SET D = NULL, L = False, M = NULL, G = NULL, S = NULL WHERE ID = 1", 1, "SELECT * FROM TIPOS",
         "1,null,False,null,null,1,null;2,null,False,dois,22,null,b"},
        {"UPDATE TIPOS SET G = 7, F = 3, S = 'x', M = 'tres' WHERE ID = 1", 1, "SELECT * FROM TIPOS",
         "1,null,False,tres,7,3,x;2,null,False,dois,22,null,b"},
        {"UPDATE TIPOS SET F = ID + 40", 2, "SELECT * FROM TIPOS",
         "1,null,False,tres,7,41,x;2,null,False,dois,22,42,b"},
    });
}

TEST_P(DataChangeTest, UpdateRefusals) {
    ExpectOutcomes({
        {"UPDATE T1 X SET X.B = 1", "E30221"},
        {"UPDATE T1 SET B = WHERE CODIGO = 1", "E30359"},
        {"UPDATE T1 SET NADA = 1 WHERE CODIGO = 1", "Field 'NADA' not found"},
        {"UPDATE NUMS SET A = 30 WHERE ID = 1", "R-8"},
        {"UPDATE T1 SET B = 1 WHERE NADA = 1", "E30144"},
        {"UPDATE NENHUMA SET B = 1", "E10303"},
    });
    EXPECT_EQ(Select("SELECT * FROM T1 WHERE CODIGO < 3"), "1,Ana,5;2,bruno,3");
    EXPECT_EQ(Select("SELECT * FROM NUMS"), "1,10;2,30;3,21");
}

TEST_P(DataChangeTest, AConstraintFailureInUpdateIsNotTriedAgain) {
    // The second row's new value (21) is the third row's: a unique key
    // failure after the first row changed.
    TVRDSQLProcessor processor(query_.get());
    auto& update = Parsed<TVRDSQLUpdate>(processor, "UPDATE NUMS SET A = A - 9");
    TVRDDataChangeRetries retries;
    retries.UpdateRetryDelayMs = 0;
    update.SetRetries(retries);
    try {
        Run(update);
        ADD_FAILURE() << "the update succeeded";
    } catch (const EVRDEngineError& e) {
        EXPECT_EQ(e.ErrorCode, -8);
    }
    // On disk the automatic transaction undoes the first row; in "MEMORY"
    // its value is put back.
    EXPECT_EQ(Select("SELECT * FROM NUMS"), "1,10;2,30;3,21");
}

TEST_P(DataChangeTest, UpdateAndDeleteChangeOnlyTheTableItself) {
    // The search's result is not the table's own rows: refused before any
    // row changes.
    const char* const statements[] = {
        "DELETE FROM T1, T2 WHERE T1.CODIGO = T2.CODIGO",
        "DELETE FROM T2 GROUP BY CODIGO",
        "DELETE FROM (SELECT * FROM T2) X",
    };
    for (const char* statement : statements) {
        SCOPED_TRACE(statement);
        std::string message;
        try {
            Exec(statement);
        } catch (const EVRDException& e) {
            EXPECT_EQ(e.NativeError, 30914);
            message = e.what();
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_NE(message.find("Statement cannot change table '"), std::string::npos) << message;
    }
    EXPECT_EQ(Select("SELECT COUNT(*) FROM T2"), "3");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM T1"), "5");
}

TEST_P(DataChangeTest, DeleteRemovesTheFoundRows) {
    ExpectChanges({
        {"DELETE FROM T1 WHERE B = 5", 2, "SELECT CODIGO FROM T1", "2;4;5"},
        {"DELETE FROM T1 WHERE B IS NULL OR (NOME = 'ana' AND B < 3)", 2, "SELECT CODIGO FROM T1", "2"},
        {"DELETE FROM NUMS WHERE A > 15", 2, "SELECT * FROM NUMS", "1,10"},
        {"DELETE FROM T2", 3, "SELECT COUNT(*) FROM T2", "0"},
        {"DELETE FROM T2", 0, "SELECT COUNT(*) FROM T2", "0"},
    });
    EXPECT_EQ(Outcome("DELETE T3 WHERE CODIGO > 5"), "E30184");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM T3"), "1");
}

TEST_P(DataChangeTest, InsideATransactionNothingIsTriedAgainAndRollbackUndoesAll) {
    if (InMemory()) GTEST_SKIP() << "a transaction of the in-memory database undoes nothing";
    database_->StartTransaction();
    EXPECT_EQ(Exec("INSERT INTO T3 VALUES (5)"), 1);
    EXPECT_EQ(Exec("INSERT INTO T3 SELECT CODIGO FROM T2"), 3);
    EXPECT_EQ(Exec("UPDATE T1 SET B = 0 WHERE CODIGO < 3"), 2);
    EXPECT_EQ(Exec("DELETE FROM T2 WHERE CODIGO = 3"), 2);
    // A failing UPDATE passes on at once; the transaction stays open.
    EXPECT_EQ(Outcome("UPDATE NUMS SET A = A - 9"), "R-8");
    EXPECT_TRUE(database_->InTransaction());
    EXPECT_EQ(Select("SELECT COUNT(*) FROM T3"), "5");
    database_->Rollback();
    EXPECT_EQ(Select("SELECT * FROM T3"), "1");
    EXPECT_EQ(Select("SELECT B FROM T1 WHERE CODIGO < 3"), "5;3");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM T2"), "3");
    EXPECT_EQ(Select("SELECT * FROM NUMS"), "1,10;2,30;3,21");
}

TEST_P(DataChangeTest, AnInsertTargetKeptOpenInATransactionGoesWhenTheTransactionEnds) {
    if (InMemory()) GTEST_SKIP() << "a transaction of the in-memory database undoes nothing";
    // Inside a transaction an INSERT leaves its target open for the next
    // one; nothing of it may outlast the transaction or stand in the way of
    // what the transaction does next.
    const auto exclusiveOpen = [this](const char* table) {
        TVRDTable t(nullptr);
        t.SetDatabaseName(DatabaseName());
        t.SetTableName(table);
        t.SetExclusive(true);
        try {
            t.Open();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        const std::string rows = std::to_string(t.RecordCount());
        t.Close();
        return rows;
    };
    const auto insert = [this](std::initializer_list<int32_t> values) {
        query_->SetSQLText("INSERT INTO T3 VALUES (:V)");
        for (int32_t v : values) {
            query_->Params()[0].SetAsInteger(v);
            query_->ExecSQL();
        }
    };
    database_->StartTransaction();
    insert({4, 6, 8});
    // A refused row lets the kept tables go; the next INSERT opens again.
    EXPECT_EQ(Outcome("INSERT INTO NUMS VALUES (9, 10)"), "R-8");
    EXPECT_EQ(Exec("INSERT INTO NUMS VALUES (9, 11)"), 1);
    EXPECT_EQ(Select("SELECT * FROM T3"), "1;4;6;8");
    database_->Rollback();
    EXPECT_EQ(Select("SELECT * FROM T3"), "1");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM NUMS"), "3");
    // After a commit no table is left open: an exclusive open succeeds, as
    // it does inside the transaction after an INSERT.
    database_->StartTransaction();
    insert({5});
    database_->Commit();
    EXPECT_EQ(exclusiveOpen("T3"), "2");
    database_->StartTransaction();
    insert({7});
    EXPECT_EQ(exclusiveOpen("T3"), "3");
    insert({9});
    database_->Commit();
    EXPECT_EQ(Select("SELECT * FROM T3"), "1;5;7;9");
    // Closing the database in a transaction closes a kept table first and
    // undoes the transaction.
    database_->StartTransaction();
    insert({11});
    query_->Close();
    database_->Close();
    database_->Open();
    EXPECT_EQ(Select("SELECT * FROM T3"), "1;5;7;9");
}

TEST_P(DataChangeTest, InsertsOfATransactionFindTheirKeptTargetsAgain) {
    if (InMemory()) GTEST_SKIP() << "a transaction of the in-memory database undoes nothing";
    // Each INSERT of a transaction finds the table it or an INSERT before
    // it left open: a target not found again would be opened and kept once
    // more for every row, each copy holding its table open to the end.
    const auto insert = [this](const char* text, int32_t v) {
        query_->SetSQLText(text);
        query_->Params()[0].SetAsInteger(v);
        query_->ExecSQL();
    };
    database_->StartTransaction();
    insert("INSERT INTO T3 VALUES (:V)", 100);
    insert("INSERT INTO NUMS VALUES (1, :V)", 100);
    const uint64_t kept = database_->KeptTablesVersion();
    for (int32_t v = 101; v < 140; ++v) {
        insert("INSERT INTO T3 VALUES (:V)", v);
        insert("INSERT INTO NUMS VALUES (1, :V)", v);
    }
    EXPECT_EQ(database_->KeptTablesVersion(), kept);
    database_->Commit();
    EXPECT_EQ(Select("SELECT COUNT(*) FROM T3"), "41");
    EXPECT_EQ(Select("SELECT COUNT(*) FROM NUMS"), "43");
}

TEST_P(DataChangeTest, StatementsRunAgainFromTheirParsedForm) {
    // One parse, several runs: each run reads the values and the rows anew.
    query_->SetSQLText("INSERT INTO T3 VALUES (:V)");
    query_->Params()[0].SetAsInteger(4);
    query_->ExecSQL();
    query_->Params()[0].SetAsInteger(6);
    query_->ExecSQL();
    EXPECT_EQ(Select("SELECT * FROM T3"), "1;4;6");
    EXPECT_EQ(Exec("UPDATE T3 SET CODIGO = CODIGO + 1 WHERE CODIGO > (SELECT MIN(CODIGO) FROM T3)"), 2);
    EXPECT_EQ(Select("SELECT * FROM T3"), "1;5;7");
}

TEST_P(DataChangeTest, AKeptDatabaseLookupFollowsTheNamesTheQueryGives) {
    // A statement run again finds its query's database component through a
    // lookup that keeps its last answer: after each change of the names the
    // query gives it must answer as a search from nothing does. Names of
    // the same length as the right ones, and one differing only in case,
    // are among them.
    TVRDDatabase* temp = DefaultSession()->OpenDatabase("TEMP");
    TVRDQuery query(nullptr);
    TVRDQueryDatabaseLookup lookup;
    const std::string session = query.GetSessionName();
    const std::string own = DatabaseName();
    // The name with its last letter changed (a query names no session of
    // its own at first: then one letter).
    auto lastChanged = [](std::string name) {
        if (name.empty()) return std::string("X");
        name.back() = name.back() == 'X' ? 'Y' : 'X';
        return name;
    };
    std::string lowered = own;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Step {
        std::string session;
        std::string database;
        TVRDDatabase* expected;
    };
    const std::vector<Step> steps = {
        {session, own, database_},
        {session, "TEMP", temp},
        {session, own, database_},
        {session, lastChanged(own), nullptr},
        {session, own, database_},
        {lastChanged(session), own, nullptr},
        {session, own, database_},
        {session, "TEMX", nullptr},
        {session, "TEMP", temp},
        {session, lowered, DefaultSession()->FindDatabase(lowered)},
        {session, own, database_},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.session + " / " + step.database);
        query.SetSessionName(step.session);
        query.SetDatabaseName(step.database);
        EXPECT_EQ(lookup.Find(&query), QueryDatabaseComponent(&query));
        EXPECT_EQ(lookup.Find(&query), step.expected);
    }
    DefaultSession()->CloseDatabase(temp);
}

INSTANTIATE_TEST_SUITE_P(Storages, DataChangeTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
