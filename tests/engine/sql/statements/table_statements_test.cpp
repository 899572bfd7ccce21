// The table, index and transaction statements run through the query
// dataset, on a database file and in "MEMORY": what they store (read back
// by a table dataset opened afresh), that rows survive the rebuilds, the
// wrapped failures with the inner message, and the transaction of the
// query's database component shared by every query.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/core/base/exception.h"
#include "engine/core/values/variant.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/component.h"
#include "platform/data/field.h"
#include "tests/engine/sql/dataset/table_helpers.h"
#include "tests/engine/sql/session/hotel_database_fixture.h"
#include "tests/engine/sql/statements/ddl_test_support.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {
namespace {

// Exec changes the database through query_, while Table, Describe, Rows and Append use table
// datasets of their own on the same DatabaseName(), so a test can alternate between statements and
// direct access to the rows. Most tests create a table called T, which is why TearDown has to
// empty the in-memory database between them.
class TableStatementTest : public HotelDatabaseTest {
protected:
    void SetUp() override {
        HotelDatabaseTest::SetUp();
        // The base fixture is set up first because MakeQuery asks it for the database name.
        query_ = MakeQuery();
    }
    void TearDown() override {
        queries_.clear();
        // The query is freed before the tables are deleted and before the base fixture is torn
        // down, so no dataset outlives the database it names.
        query_.reset();
        if (memory_ != nullptr) {
            // A test that stops halfway can leave its transaction open. Definition changes are
            // refused inside one, as DROP TABLE is in the tests below, so it is rolled back before
            // the tables are deleted.
            if (memory_->InTransaction()) memory_->Rollback();
            std::vector<std::string> tables;
            memory_->GetTableNames(tables);
            // The names were copied into a list beforehand, so deleting tables does not disturb
            // the loop.
            for (const std::string& name : tables) {
                TVRDTable t(nullptr);
                t.SetDatabaseName("MEMORY");
                t.SetTableName(name);
                t.DeleteTable();
            }
        }
        HotelDatabaseTest::TearDown();
    }

    // The query has no owner component; the unique_ptr alone frees it. Queries made here name the
    // same database, which the tests with a second query rely on to share one transaction.
    std::unique_ptr<TVRDQuery> MakeQuery() {
        auto q = std::make_unique<TVRDQuery>(nullptr);
        q->SetDatabaseName(DatabaseName());
        return q;
    }
    void Exec(const std::string& text) { Exec(*query_, text); }
    static void Exec(TVRDQuery& q, const std::string& text) {
        q.SetSQLText(text);
        q.ExecSQL();
    }
    // The whole message of what running text raises, or "ok".
    std::string ErrorOf(const std::string& text) {
        // Catches std::exception and not just the engine's class, so messages without a native
        // error ending, such as "Database is already within a transaction", are returned too.
        try {
            Exec(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "ok";
    }
    // The native error that running text raises, or 0 when it runs. The statement is really
    // executed, so a success changes the database. Only EVRDException is turned into a code;
    // another exception escapes and fails the test.
    int32_t CodeOf(const std::string& text) {
        try {
            Exec(text);
        } catch (const EVRDException& e) {
            return e.NativeError;
        }
        return 0;
    }

    // The dataset comes back closed, and the caller opens it. Making a new one for each look means
    // that definitions cached by an earlier dataset cannot hide a change.
    std::unique_ptr<TVRDTable> Table(const std::string& name) {
        auto t = std::make_unique<TVRDTable>(nullptr);
        t->SetDatabaseName(DatabaseName());
        t->SetTableName(name);
        return t;
    }
    bool Exists(const std::string& name) { return Table(name)->Exists(); }

    static std::string ValueText(const TVRDVariant& v) {
        return v.IsNull() ? std::string("null") : v.GetAsString();
    }
    // The stored definitions as a fresh dataset reads them: one line per
    // field (name, type, size for texts, NOT NULL, default), then one per
    // index.
    std::vector<std::string> Describe(const std::string& name) {
        std::unique_ptr<TVRDTable> t = Table(name);
        t->Open();
        std::vector<std::string> lines;
        const TVRDAdvFieldDefs& fields = t->AdvFieldDefs();
        for (int32_t i = 0; i < fields.Count(); ++i) {
            const TVRDAdvFieldDef& f = *fields.Items(i);
            std::string line = f.Name + " " + DataTypeToName(f.DataType);
            // Types without a size carry 0 here and get no brackets: VARCHAR(40) reads
            // "STRING(40)" but INTEGER reads plain "INTEGER".
            if (f.Size != 0) line += "(" + std::to_string(f.Size) + ")";
            if (f.Required) line += " notnull";
            // The default is kept as expression text, so a text default shows its quotes: DEFAULT
            // 'abc' reads default "abc".
            if (!f.DefaultValue->IsNull()) line += " default " + ValueText(*f.DefaultValue);
            lines.push_back(line);
        }
        const TVRDAdvIndexDefs& indexes = t->AdvIndexDefs();
        for (int32_t i = 0; i < indexes.Count(); ++i) {
            const TVRDAdvIndexDef& x = *indexes.Items(i);
            // Temporary indexes are left out, so they cannot upset the comparison with the
            // expected lines.
            if (x.Temporary) continue;
            // Columns are joined by semicolons in index order, and the descending and caseless
            // ones are listed again in their own brackets. In the cases below options is 1 for a
            // primary key, 2 for a unique index and 0 for a plain one.
            lines.push_back("index " + x.Name + " [" + x.Fields + "] desc[" + x.DescFields + "] nocase[" +
                            x.CaseInsFields + "] options=" + std::to_string(x.Options));
        }
        t->Close();
        return lines;
    }
    std::vector<std::string> Rows(const std::string& name) {
        std::unique_ptr<TVRDTable> t = Table(name);
        // The dataset is passed on unopened. Each row comes back as one text with its fields
        // joined by "|" and a null shown as <null>.
        return RowTexts(*t);
    }
    // Appends rows of integers, field by field (null where a row is short).
    void Append(const std::string& name, const std::vector<std::vector<int32_t>>& rows) {
        std::unique_ptr<TVRDTable> t = Table(name);
        t->Open();
        for (const std::vector<int32_t>& row : rows) {
            t->Append();
            // Values go in by position, so a row must not have more values than the table has
            // fields. Fields past its end are never assigned, which lets a column's DEFAULT fill
            // them: {1} on a table whose second column has DEFAULT 5 stores 5 there, not null.
            for (size_t i = 0; i < row.size(); ++i) t->Fields(static_cast<int>(i)).SetAsInteger(row[i]);
            t->Post();
        }
        t->Close();
    }

    std::unique_ptr<TVRDQuery> query_;
    std::vector<std::unique_ptr<TVRDQuery>> queries_;
};

// ---------------------------------------------------------------- CREATE TABLE

TEST_P(TableStatementTest, CreateTableStoresColumnsConstraintsAndIndexes) {
    struct Case {
        const char* text;
        std::vector<std::string> stored;
    };
    // An index without a name gets one built from its kind and columns, so UNIQUE INDEX (A, B)
    // becomes C_Unique$A$B and a primary key on ID becomes C_PK$ID. VARCHAR is stored under the
    // type name STRING, while CHAR keeps its own.
    const Case cases[] = {
        {"CREATE TABLE T (ID AUTOINC, NAME VARCHAR(40) NOT NULL, PRIMARY KEY (ID))",
         {"ID AUTOINC", "NAME STRING(40) notnull", "index C_PK$ID [ID] desc[] nocase[] options=1"}},
        {"CREATE TABLE T (A INTEGER PRIMARY KEY, B CHAR(5) UNIQUE)",
         {"A INTEGER", "B CHAR(5)", "index C_PK$A [A] desc[] nocase[] options=1",
          "index C_Unique$B [B] desc[] nocase[] options=2"}},
        // An option the grammar does not know is passed over word by word.
        {"CREATE TABLE T (A INTEGER CONSTRAINT X NOT NULL)", {"A INTEGER notnull"}},
        {"CREATE TABLE T (A INTEGER, B VARCHAR(10), PRIMARY KEY PK_T (A), INDEX IX_B (B DESC NOCASE), "
         "UNIQUE INDEX (A, B))",
         {"A INTEGER", "B STRING(10)", "index PK_T [A] desc[] nocase[] options=1",
          "index IX_B [B] desc[B] nocase[B] options=0", "index C_Unique$A$B [A;B] desc[] nocase[] options=2"}},
        {"CREATE TABLE T (A AUTOINC(SMALLINT, INCREMENT 2, INITIALVALUE 10, CYCLED))", {"A AUTOINCSMALLINT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Exec(c.text);
        EXPECT_EQ(Describe("T"), c.stored);
        // The next case creates T again, so this one has to go. EXPECT_EQ does not stop the test,
        // so the drop also runs after a mismatch.
        Exec("DROP TABLE T");
    }
}

TEST_P(TableStatementTest, DefaultsAreStoredAsWrittenAndGiveTheValuesOfNewRows) {
    Exec("CREATE TABLE T (ID INTEGER, A VARCHAR(10) DEFAULT 'abc', B INTEGER DEFAULT 5, C INTEGER DEFAULT 2 + 3, "
         "D DATETIME DEFAULT NOW, E VARCHAR(10) DEFAULT 'say \"hi\"')");
    // The constant 2 + 3 is stored as its result, 5, while NOW stays an expression. Texts are
    // stored in double quotes with inner quotes doubled, so say "hi" becomes "say ""hi""".
    EXPECT_EQ(Describe("T"), (std::vector<std::string>{"ID INTEGER", "A STRING(10) default \"abc\"",
                                                       "B INTEGER default 5", "C INTEGER default 5",
                                                       "D DATETIME default NOW",
                                                       "E STRING(10) default \"say \"\"hi\"\"\""}));
    // Only ID is given a value, so the other five columns must take their defaults.
    Append("T", {{1}});
    std::unique_ptr<TVRDTable> t = Table("T");
    t->Open();
    EXPECT_EQ(t->FieldByName("A").AsString(), "abc");
    EXPECT_EQ(t->FieldByName("B").AsInteger(), 5);
    EXPECT_EQ(t->FieldByName("C").AsInteger(), 5);
    EXPECT_FALSE(t->FieldByName("D").IsNull()) << "NOW is worked out when the row is written";
    EXPECT_EQ(t->FieldByName("E").AsString(), "say \"hi\"");
    t->Close();
}

TEST_P(TableStatementTest, AnAutoincrementColumnCountsWithItsOptions) {
    Exec("CREATE TABLE T (A AUTOINC(SMALLINT, INCREMENT 2, INITIALVALUE 10, CYCLED), B INTEGER)");
    std::unique_ptr<TVRDTable> t = Table("T");
    t->Open();
    for (int32_t b = 1; b <= 3; ++b) {
        t->Append();
        // A is left unassigned on purpose, since its value must come from the counter.
        t->FieldByName("B").SetAsInteger(b);
        t->Post();
    }
    t->Close();
    // The initial value is the last one given before the first row: each
    // row gets the one before it plus the increment.
    EXPECT_EQ(Rows("T"), (std::vector<std::string>{"12|1", "14|2", "16|3"}));
}

TEST_P(TableStatementTest, CreateTableOverAnExistingTable) {
    Exec("CREATE TABLE T (A INTEGER)");
    Append("T", {{1}});
    // IF NOT EXISTS looks at the table name alone. The different column list is neither compared
    // nor merged, so T keeps A and its row.
    Exec("CREATE TABLE IF NOT EXISTS T (B VARCHAR(5))");
    EXPECT_EQ(Describe("T"), (std::vector<std::string>{"A INTEGER"}));
    EXPECT_EQ(Rows("T"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(ErrorOf("CREATE TABLE T (B VARCHAR(5))"),
              "Cannot create table. Table 'T' already exists - Native error: 30247");
    EXPECT_EQ(Rows("T"), (std::vector<std::string>{"1"}));
}

TEST_P(TableStatementTest, RefusalsOfTheTableStatements) {
    Exec("CREATE TABLE T (A INTEGER, B INTEGER)");
    struct Case {
        const char* text;
        const char* message;
    };
    // Parse errors name the line and column of the token at fault, while refusals met during
    // execution are wrapped in the statement's own message and code. DROP needs COLUMN or an
    // opening bracket before the column names, which is why DROP A is refused.
    const Case cases[] = {
        {"CREATE TABLE U (A VARCHAR)", "'(' symbol expected, but ')' found at line 1, column 26 - Native error: 30233"},
        {"CREATE TABLE U (A AUTOINC(DOUBLE))",
         "Unsupported Autoinc DataType (DOUBLE) found at line 1, column 27 - Native error: 30295"},
        {"CREATE TABLE U (A INTEGER) X", "Unexpected token 'X' found at line 1, column 28 - Native error: 30246"},
        // The table's refusal, wrapped: the inner message keeps its ending.
        {"CREATE TABLE U (A INTEGER, INDEX IX (NOPE))",
         "Error creating table: 'Cannot find index field 'NOPE' - Native error: 20050' - Native error: 30248"},
        {"TRUNCATE TABLE NOPE", "Error truncating table: 'Table 'NOPE' not found - Native error: 20133' - Native error: 30491"},
        {"ALTER TABLE T ADD (A INTEGER)",
         "Error altering table: 'Field by name 'A' already exists - Native error: 30351' - Native error: 30265"},
        {"ALTER TABLE T MODIFY (NOPE INTEGER)",
         "Error altering table: 'Field 'NOPE' not found - Native error: 30259' - Native error: 30265"},
        {"ALTER TABLE T DROP COLUMN NOPE",
         "Error altering table: 'Field 'NOPE' not found - Native error: 30349' - Native error: 30265"},
        {"ALTER TABLE T DROP A", "Field name expected, but expression '...' found at line 1, column 20 - Native error: 10408"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorOf(c.text), c.message);
    }
    // Each storage words its missing table its own way.
    const std::string missing = ErrorOf("ALTER TABLE NOPE ADD (C INTEGER)");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. With the table name and the outer code it covers what both storages have in common.
    EXPECT_EQ(missing.rfind("Error altering table: 'Table ", 0), 0u) << missing;
    EXPECT_NE(missing.find("NOPE"), std::string::npos) << missing;
    EXPECT_NE(missing.find("' - Native error: 30265"), std::string::npos) << missing;
    // The case with the unknown index field fails after its columns were accepted, and it too must
    // leave no table U behind.
    EXPECT_FALSE(Exists("U"));
    EXPECT_EQ(Describe("T"), (std::vector<std::string>{"A INTEGER", "B INTEGER"}));
}

// ---------------------------------------------------------------- DROP, TRUNCATE

TEST_P(TableStatementTest, DropAndTruncate) {
    Exec("CREATE TABLE T (A INTEGER)");
    Append("T", {{1}, {2}});
    Exec("TRUNCATE TABLE T");
    EXPECT_EQ(Rows("T"), std::vector<std::string>{});
    Append("T", {{3}});
    // The word TABLE may be left out after TRUNCATE.
    Exec("TRUNCATE T");
    EXPECT_EQ(Rows("T"), std::vector<std::string>{});

    // Dropping a missing table raises nothing, with or without IF EXISTS; an exception here would
    // fail the test.
    Exec("DROP TABLE NOPE");
    Exec("DROP TABLE IF EXISTS NOPE");
    Exec("DROP TABLE T X");  // X is read as an alias
    EXPECT_FALSE(Exists("T"));
    Exec("CREATE TABLE T (A INTEGER)");
    Exec("DROP TABLE IF EXISTS T");
    EXPECT_FALSE(Exists("T"));
}

// ---------------------------------------------------------------- ALTER and RENAME

TEST_P(TableStatementTest, AlterTableRebuildsAndKeepsRowsAndIndexes) {
    struct Case {
        const char* text;
        std::vector<std::string> stored;
        std::vector<std::string> rows;
    };
    struct Failure {
        const char* text;
        const char* message;
    };
    // The order matters, as each case starts from the table the one before it left. The first adds
    // C as null and D as 7 to the two existing rows, the second asks for C as VARCHAR(3) but
    // leaves it INTEGER and adds only E, and the third takes C and D away again.
    const Case cases[] = {
        {"ALTER TABLE T ADD (C INTEGER, D INTEGER DEFAULT 7)",
         {"ID INTEGER notnull", "NAME STRING(10) notnull default \"x\"", "C INTEGER", "D INTEGER default 7",
          "index PK_T [ID] desc[] nocase[] options=1"},
         {"1|n1|<null>|7", "2|n2|<null>|7"}},
        // Present already: left as it is.
        {"ALTER TABLE T ADD (IF NOT EXISTS C VARCHAR(3), IF NOT EXISTS E INTEGER)",
         {"ID INTEGER notnull", "NAME STRING(10) notnull default \"x\"", "C INTEGER", "D INTEGER default 7",
          "E INTEGER", "index PK_T [ID] desc[] nocase[] options=1"},
         {"1|n1|<null>|7|<null>", "2|n2|<null>|7|<null>"}},
        {"ALTER TABLE T DROP COLUMN C, D",
         {"ID INTEGER notnull", "NAME STRING(10) notnull default \"x\"", "E INTEGER",
          "index PK_T [ID] desc[] nocase[] options=1"},
         {"1|n1|<null>", "2|n2|<null>"}},
        // Only the type and size change: NOT NULL and the default stay.
        {"ALTER TABLE T MODIFY (NAME VARCHAR(80))",
         {"ID INTEGER notnull", "NAME STRING(80) notnull default \"x\"", "E INTEGER",
          "index PK_T [ID] desc[] nocase[] options=1"},
         {"1|n1|<null>", "2|n2|<null>"}},
        {"ALTER TABLE T MODIFY (NAME VARCHAR(80) NULL, INDEX IX_E (E DESC))",
         {"ID INTEGER notnull", "NAME STRING(80) default \"x\"", "E INTEGER",
          "index PK_T [ID] desc[] nocase[] options=1", "index IX_E [E] desc[E] nocase[] options=0"},
         {"1|n1|<null>", "2|n2|<null>"}},
    };
    // PK_T and the default of NAME are there to be carried along: they must come through each
    // rebuild below unless the statement changes them.
    Exec("CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(10) NOT NULL DEFAULT 'x', PRIMARY KEY PK_T (ID))");
    std::unique_ptr<TVRDTable> t = Table("T");
    t->Open();
    for (int32_t id : {1, 2}) {
        t->Append();
        t->FieldByName("ID").SetAsInteger(id);
        t->FieldByName("NAME").SetAsString("n" + std::to_string(id));
        t->Post();
    }
    t->Close();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Exec(c.text);
        EXPECT_EQ(Describe("T"), c.stored);
        EXPECT_EQ(Rows("T"), c.rows);
    }
    // Definitions the rows or the table refuse: the rebuild fails and the
    // table stays as it was.
    const std::vector<std::string> before = Describe("T");
    // E is null in both rows, so NOT NULL cannot hold. NAME is refused because STRING has no cast
    // to INTEGER, and the last one names an index column that does not exist.
    const Failure failures[] = {
        {"ALTER TABLE T MODIFY (E INTEGER NOT NULL)",
         "Error altering table: 'Field 'E' must have a value' - Native error: 30265"},
        {"ALTER TABLE T MODIFY (NAME INTEGER)",
         "Error altering table: 'Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051' - Native error: 30265"},
        // The new table cannot be made: the rebuild reports it in its log.
        {"ALTER TABLE T ADD (INDEX IX_NOPE (NOPE))",
         "Error altering table: 'Restructure table error: 'Error restructuring table. Cannot create table due to "
         "error: Cannot find index field 'NOPE' - Native error: 20050\r\n' - Native error: 30347' - Native error: "
         "30265"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(ErrorOf(f.text), f.message);
        // Compared after each failure, so a rebuild that left the table half changed shows up at
        // the statement that caused it.
        EXPECT_EQ(Describe("T"), before);
        EXPECT_EQ(Rows("T"), (std::vector<std::string>{"1|n1|<null>", "2|n2|<null>"}));
    }
}

TEST_P(TableStatementTest, DropColumnsIsOneRebuild) {
    Exec("CREATE TABLE T (A INTEGER, C INTEGER, D INTEGER)");
    Append("T", {{1, 2, 3}});
    // The missing column stops the statement before anything changes: C is
    // not dropped by a rebuild of its own.
    EXPECT_EQ(CodeOf("ALTER TABLE T DROP COLUMN C, NOPE"), 30265);
    // The 2 of column C is still there, so the statement did nothing at all.
    EXPECT_EQ(Rows("T"), (std::vector<std::string>{"1|2|3"}));
    Exec("ALTER TABLE T DROP COLUMN C, D");
    EXPECT_EQ(Rows("T"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(Describe("T"), (std::vector<std::string>{"A INTEGER"}));
    // The application's form: the word after DROP is "(".
    Exec("ALTER TABLE T ADD (C INTEGER, D INTEGER, E INTEGER)");
    Exec("ALTER TABLE T DROP (C, E)");
    EXPECT_EQ(Describe("T"), (std::vector<std::string>{"A INTEGER", "D INTEGER"}));
    EXPECT_EQ(Rows("T"), (std::vector<std::string>{"1|<null>"}));
}

TEST_P(TableStatementTest, RenamesAColumnOrTheTable) {
    Exec("CREATE TABLE T (A INTEGER, B INTEGER)");
    Append("T", {{1, 2}});
    // The word COLUMN is optional, as the next statement shows. When TO follows RENAME directly,
    // the table itself is renamed.
    Exec("ALTER TABLE T RENAME COLUMN A TO X");
    Exec("ALTER TABLE T RENAME B TO Y");
    EXPECT_EQ(Describe("T"), (std::vector<std::string>{"X INTEGER", "Y INTEGER"}));
    Exec("ALTER TABLE T RENAME TO U");
    EXPECT_FALSE(Exists("T"));
    EXPECT_EQ(Rows("U"), (std::vector<std::string>{"1|2"}));
    Exec("RENAME TABLE U TO V");
    Exec("RENAME V TO W");
    EXPECT_FALSE(Exists("U"));
    EXPECT_FALSE(Exists("V"));
    EXPECT_EQ(Rows("W"), (std::vector<std::string>{"1|2"}));
    // A missing column gives the same outer code as the other ALTER TABLE failures.
    EXPECT_EQ(CodeOf("ALTER TABLE W RENAME COLUMN NOPE TO Z"), 30265);
}

// ---------------------------------------------------------------- indexes

TEST_P(TableStatementTest, CreateAndDropIndex) {
    Exec("CREATE TABLE T (A INTEGER, B VARCHAR(10))");
    // DESC and NOCASE belong to the single column they follow: A is descending, B caseless, and
    // neither affects the other.
    Exec("CREATE INDEX IX ON T (A DESC, B NOCASE)");
    Exec("CREATE UNIQUE INDEX UX ON T (A)");
    // The password entry sets the file's password and is no column.
    Exec("CREATE INDEX PX ON T (B, PASSWORD 'segredo', A ASC)");
    EXPECT_EQ(Describe("T"), (std::vector<std::string>{"A INTEGER", "B STRING(10)",
                                                       "index IX [A;B] desc[A] nocase[B] options=0",
                                                       "index UX [A] desc[] nocase[] options=2",
                                                       "index PX [B;A] desc[] nocase[] options=0"}));
    // This row holds A = 1, so the second 1 appended below breaks UX when it is posted.
    Append("T", {{1}});
    std::unique_ptr<TVRDTable> t = Table("T");
    t->Open();
    t->Append();
    t->FieldByName("A").SetAsInteger(1);
    EXPECT_THROW(t->Post(), std::exception) << "UX is unique";
    // The refused row is still being edited after the failed Post, so it is discarded before the
    // dataset is closed.
    t->Cancel();
    t->Close();

    Exec("DROP INDEX T.IX");
    EXPECT_EQ(Describe("T"), (std::vector<std::string>{"A INTEGER", "B STRING(10)",
                                                       "index UX [A] desc[] nocase[] options=2",
                                                       "index PX [B;A] desc[] nocase[] options=0"}));
    // An index is dropped by table and index name together. UX alone has no table part, so parsing
    // fails before any index is touched.
    EXPECT_EQ(ErrorOf("DROP INDEX UX"), "Table name expected, but 'UX' found at line 1, column 12 - Native error: 30498");
    // CodeOf returns 0 only when the statement ran, so any other value means it was refused. The
    // code itself is left open here.
    EXPECT_NE(CodeOf("CREATE INDEX UX ON T (B)"), 0) << "a name taken is refused";
    EXPECT_NE(CodeOf("DROP INDEX T.NOPE"), 0);
}

// ---------------------------------------------------------------- transactions

TEST_P(TableStatementTest, DefinitionStatementsAreRefusedInsideATransactionButTruncateRuns) {
    // The table, its index and its rows are made before the transaction starts, since the
    // statements creating them would be refused inside it.
    Exec("CREATE TABLE T (A INTEGER)");
    Exec("CREATE INDEX IX ON T (A)");
    Append("T", {{1}, {2}});
    Exec("START TRANSACTION");
    struct Case {
        const char* text;
        int32_t code;
    };
    const Case cases[] = {
        {"CREATE TABLE U (A INTEGER)", 30248}, {"ALTER TABLE T ADD (B INTEGER)", 30265},
        {"ALTER TABLE T RENAME A TO B", 30265}, {"ALTER TABLE T RENAME TO U", 30265},
        {"RENAME TABLE T TO U", 30265},         {"DROP TABLE T", 30250},
        {"CREATE INDEX IY ON T (A)", 20175},    {"DROP INDEX T.IX", 20177},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text runs twice, here and again in CodeOf. That works only because a refusal
        // changes nothing and leaves the transaction open, so the second run meets the same state.
        const std::string message = ErrorOf(c.text);
        // Only the shared part of the message is compared, because the wording around it and the
        // code depend on the statement.
        EXPECT_NE(message.find("operation on a database in transaction"), std::string::npos) << message;
        EXPECT_EQ(CodeOf(c.text), c.code);
    }
    // None of the refusals may have ended the transaction, or the TRUNCATE below would run outside
    // it and prove nothing.
    EXPECT_TRUE(database_->InTransaction());
    Exec("TRUNCATE TABLE T");
    EXPECT_EQ(Rows("T"), std::vector<std::string>{});
    Exec("COMMIT");
    EXPECT_FALSE(database_->InTransaction());
    EXPECT_FALSE(Exists("U"));
    // TRUNCATE removes the rows but keeps the columns and the index IX.
    EXPECT_EQ(Describe("T"), (std::vector<std::string>{"A INTEGER", "index IX [A] desc[] nocase[] options=0"}));
    EXPECT_EQ(Rows("T"), std::vector<std::string>{});
}

TEST_P(TableStatementTest, OneTransactionForEveryQueryOfTheComponent) {
    Exec("CREATE TABLE T (A INTEGER)");
    Append("T", {{1}});
    std::unique_ptr<TVRDQuery> other = MakeQuery();
    Exec("START TRANSACTION");
    EXPECT_TRUE(database_->InTransaction());
    EXPECT_EQ(ErrorOf("START TRANSACTION"), "Database is already within a transaction");
    // The row goes in through a table dataset on the same database while the transaction is open,
    // so the other query's COMMIT has to cover it as well.
    Append("T", {{2}});
    Exec(*other, "COMMIT WORK");
    EXPECT_FALSE(database_->InTransaction()) << "the other query's COMMIT ended it";
    EXPECT_EQ(Rows("T"), (std::vector<std::string>{"1", "2"}));
    // The first COMMIT already ended the transaction. ErrorOf returns "ok" only when nothing was
    // raised, so the wording of the refusal is not fixed here.
    EXPECT_NE(ErrorOf("COMMIT"), "ok") << "no transaction to commit";
}

TEST_P(TableStatementTest, RollbackUndoesWhatEveryQueryDidSinceTheStart) {
    if (InMemory()) GTEST_SKIP() << "a rollback of the in-memory storage undoes nothing";
    Exec("CREATE TABLE T (A INTEGER)");
    Append("T", {{1}, {2}});
    std::unique_ptr<TVRDQuery> other = MakeQuery();
    Exec("START TRANSACTION");
    Append("T", {{3}});
    // The changes alternate between a table dataset and the second query: 3 is added, all three
    // rows are removed, then 4 is added. Undoing them all must bring back 1 and 2 and lose both 3
    // and 4.
    Exec(*other, "TRUNCATE TABLE T");
    Append("T", {{4}});
    Exec(*other, "ROLLBACK");
    EXPECT_FALSE(database_->InTransaction());
    EXPECT_EQ(Rows("T"), (std::vector<std::string>{"1", "2"}));
}

// Each TEST_P above runs once per value, so its expectations must hold for both storages. Only the
// rollback test skips the in-memory one.
INSTANTIATE_TEST_SUITE_P(Storages, TableStatementTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
