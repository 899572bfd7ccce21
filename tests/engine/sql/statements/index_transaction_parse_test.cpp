// What CREATE INDEX, DROP INDEX and the transaction statements parse to,
// and their parse errors with positions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/statements/ddl_index.h"
#include "engine/sql/statements/sql_transaction.h"
#include "tests/engine/sql/statements/ddl_test_support.h"

namespace vrd {
namespace {

// Lists the columns in statement order and prints a mark only for DESC and NOCASE. A column
// written with ASC or CASE therefore looks the same as one written with neither.
std::string ColumnsForm(const std::vector<TSQLIndexColumn>& columns) {
    std::string form;
    for (const TSQLIndexColumn& c : columns) {
        if (!form.empty()) form += ", ";
        form += c.Name + (c.Descending ? " desc" : "") + (c.CaseInsensitive ? " nocase" : "");
    }
    return form;
}

TEST(IndexStatementParse, CreateIndexColumnsOptionsAndPassword) {
    test::CommandParser parser;
    // The modifier belongs to the column it follows: A is descending but case-sensitive, and B the
    // reverse.
    auto& plain = parser.ParseAs<TVRDDDLCreateIndex>("CREATE INDEX IX ON T (A DESC, B NOCASE)");
    EXPECT_FALSE(plain.Unique);
    EXPECT_EQ(plain.IndexName + " " + plain.TableName, "IX T");
    EXPECT_EQ(ColumnsForm(plain.Columns), "A desc, B nocase");

    // Keywords are accepted in lower case, and MEMORY comes between ON and the table name, ahead
    // of the database part.
    auto& unique = parser.ParseAs<TVRDDDLCreateIndex>("create unique index UX on MEMORY F.T (A)");
    EXPECT_TRUE(unique.Unique && unique.InMemory);
    EXPECT_EQ(unique.DatabaseName + "." + unique.TableName, "F.T");

    // A password entry names the file's password and is no column; the last
    // of ASC/DESC and of CASE/NOCASE wins, other words are passed over, and
    // nothing after ")" is read.
    auto& mixed = parser.ParseAs<TVRDDDLCreateIndex>(
        "CREATE INDEX IX ON T (A, PASSWORD 'secret', B DESC NOCASE COLLATE ASC CASE, C NOCASE) WITH ANYTHING");
    EXPECT_EQ(mixed.Password, "secret");
    // For B the parser takes DESC and NOCASE, skips COLLATE, and then ASC and CASE undo the first
    // two, so B prints bare. Four entries stand in the list, but the password leaves three
    // columns.
    EXPECT_EQ(ColumnsForm(mixed.Columns), "A, B, C nocase");
}

// The number of dotted parts decides their meaning: two are table and index, three are file, table
// and index. A single name is an error, which the error test below covers with number 30498.
TEST(IndexStatementParse, DropIndexNamesTableAndIndex) {
    test::CommandParser parser;
    struct Case {
        std::string text;
        std::string form;  // file|table|index|password|memory
    };
    // The last case quotes the parts in both styles, with double quotes and with brackets, and
    // each part contains a space. The names must come out without their quotes and be split at the
    // dots alone.
    for (const Case& c : std::vector<Case>{
             {"DROP INDEX T.IX", "|T|IX||0"},
             {"DROP INDEX T.IX PASSWORD 'p'", "|T|IX|p|0"},
             {"DROP INDEX MEMORY T.IX", "|T|IX||1"},
             {"DROP INDEX F.T.IX PASSWORD 'p'", "F|T|IX|p|0"},
             {"DROP INDEX \"My File\".[T 1].\"I 1\"", "My File|T 1|I 1||0"},
         }) {
        auto& drop = parser.ParseAs<TVRDDDLDropIndex>(c.text);
        EXPECT_EQ(drop.DatabaseName + "|" + drop.TableName + "|" + drop.IndexName + "|" + drop.Password + "|" +
                      (drop.InMemory ? "1" : "0"),
                  c.form)
            << c.text;
    }
}

// WORK is optional and changes nothing; FLUSH is recognised directly after COMMIT as well as after
// WORK.
TEST(TransactionStatementParse, CommitFlushesWhenFlushFollows) {
    test::CommandParser parser;
    EXPECT_FALSE(parser.ParseAs<TVRDSQLCommit>("COMMIT").Flush);
    EXPECT_FALSE(parser.ParseAs<TVRDSQLCommit>("COMMIT WORK").Flush);
    EXPECT_TRUE(parser.ParseAs<TVRDSQLCommit>("commit flush").Flush);
    EXPECT_TRUE(parser.ParseAs<TVRDSQLCommit>("COMMIT WORK FLUSH").Flush);
    // Nothing is read from these two statements. ParseAs throws when the text fails to parse or
    // yields another class, so the absence of an exception confirms both, and also that the words
    // after TRANSACTION are accepted.
    EXPECT_NO_THROW(parser.ParseAs<TVRDSQLStartTransaction>("START TRANSACTION ISOLATION LEVEL"));
    EXPECT_NO_THROW(parser.ParseAs<TVRDSQLRollback>("ROLLBACK WORK"));
}

// When the text ends too early, the position is that of the last token present: "DROP INDEX"
// reports column 6, where INDEX starts, and "DROP INDEX F.T." reports column 15, the final dot.
TEST(IndexAndTransactionParse, ParseErrorsWithTheirPositions) {
    struct Case {
        std::string text;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"CREATE UNIQUE X", "'INDEX' keyword expected, but 'X' found at line 1, column 15 - Native error: 30267"},
             {"CREATE UNIQUE TABLE T",
              "'INDEX' keyword expected, but 'TABLE' found at line 1, column 15 - Native error: 30268"},
             {"CREATE INDEX 5 ON T (A)",
              "index name expected, but '5' found at line 1, column 14 - Native error: 30269"},
             {"CREATE INDEX IX T (A)", "'ON' keyword expected, but 'T' found at line 1, column 17 - Native error: 30270"},
             {"CREATE INDEX IX FROM T (A)",
              "'ON' keyword expected, but 'FROM' found at line 1, column 17 - Native error: 30271"},
             {"CREATE INDEX IX ON T, (A)",
              "'(' symbol expected, but ',' found at line 1, column 21 - Native error: 30273"},
             {"CREATE INDEX IX ON T ()", "Field name expected, but ')' found at line 1, column 23 - Native error: 30274"},
             {"CREATE INDEX IX ON T (A, PASSWORD X)",
              "Quoted password expected (for PASSWORD \"passwordData\"), but 'X' found at line 1, column 35 - Native "
              "error: 30275"},
             {"CREATE INDEX IX ON T (PASSWORD 'p' A)",
              "')' or ',' symbol expected, but 'A' found at line 1, column 36 - Native error: 30276"},
             {"DROP INDEX", "Unexpected end of SQL command found at line 1, column 6 - Native error: 30278"},
             {"DROP INDEX F.T.", "Unexpected end of SQL command found at line 1, column 15 - Native error: 30281"},
             {"DROP INDEX F.T.IX PASSWORD X",
              "Quoted password expected (for PASSWORD \"passwordData\"), but 'X' found at line 1, column 28 - Native "
              "error: 30282"},
             {"DROP INDEX IX", "Table name expected, but 'IX' found at line 1, column 12 - Native error: 30498"},
             {"DROP INDEX MEMORY\n  IX", "Table name expected, but 'IX' found at line 2, column 3 - Native error: 30498"},
             {"START", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30459"},
             {"START WORK",
              "Token 'TRANSACTION' expected, but 'WORK' found at line 1, column 7 - Native error: 30460"},
         }) {
        EXPECT_EQ(test::ParseErrorOf(c.text), c.message) << c.text;
    }
}

}  // namespace
}  // namespace vrd
