// Which statement each command becomes, where its parse starts, and the
// errors of a command no statement starts with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/sqltext/lexer.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/processor/statement_dispatch.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

// Feeds short commands to the routing step and checks both of its results: the statement class it
// picks and the token it leaves the lexer on, from which that class goes on parsing. Good commands
// go straight through a lexer, while most bad ones go through the processor, so that the full
// message with its position is seen as a caller gets it. The last test reaches the one blank case
// that needs a command built by hand.
TEST(StatementDispatch, EachFirstKeywordReachesItsStatementClass) {
    struct Case {
        std::string text;
        std::string className;
        std::string startsAt;  // the token the statement's parse starts at
    };
    const std::vector<Case> cases = {
        {"SELECT * FROM T", "TVRDSQLUnion", "SELECT"},
        {"(SELECT * FROM T)", "TVRDSQLUnion", "("},
        {"insert into T values (1)", "TVRDSQLInsert", "insert"},
        {"Update T set A = 1", "TVRDSQLUpdate", "Update"},
        {"DELETE FROM T", "TVRDSQLDelete", "DELETE"},
        {"CREATE TABLE T (A INTEGER)", "TVRDDDLCreateTable", "TABLE"},
        {"create unique index I on T (A)", "TVRDDDLCreateIndex", "unique"},
        {"CREATE INDEX I ON T (A)", "TVRDDDLCreateIndex", "INDEX"},
        {"DROP TABLE T", "TVRDDDLDropTable", "TABLE"},
        {"DROP INDEX T.I", "TVRDDDLDropIndex", "INDEX"},
        {"ALTER TABLE T ADD (B INTEGER)", "TVRDDDLAlterTable", "TABLE"},
        {"RENAME TABLE T TO U", "TVRDDDLRenameTable", "T"},
        {"RENAME T TO U", "TVRDDDLRenameTable", "T"},
        {"TRUNCATE TABLE T", "TVRDDDLTruncateTable", "TRUNCATE"},
        {"START TRANSACTION", "TVRDSQLStartTransaction", "START"},
        {"COMMIT", "TVRDSQLCommit", "COMMIT"},
        {"rollback", "TVRDSQLRollback", "rollback"},
    };
    for (const auto& c : cases) {
        TVRDLexer lexer(c.text, true, nullptr);
        // The lexer has to be moved onto its first command before the routing can look at a token.
        ASSERT_TRUE(lexer.NextCommand()) << c.text;
        // Routing also moves the lexer, so it has to come before the current token is read below.
        EXPECT_EQ(StatementClassName(RouteStatement(lexer)), c.className) << c.text;
        TToken start;
        lexer.GetCurrentToken(start);
        // How far the lexer moves depends on the command: CREATE, DROP and ALTER are passed over,
        // while TRUNCATE stays current. RENAME skips the optional TABLE as well, so both of its
        // spellings start at T.
        EXPECT_EQ(start.Text, c.startsAt) << c.text;
    }
}

TEST(StatementDispatch, CommandsNoStatementStartsWith) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", "Blank SQL command - Native error: 30145"},
        {"  -- nothing\n", "Blank SQL command - Native error: 30145"},
        {"CREATE VIEW V", "Object type keyword expected, but 'VIEW' found at line 1, column 8 - Native error: 30147"},
        {"CREATE", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30148"},
        {"drop view V", "Object type keyword expected, but 'view' found at line 1, column 6 - Native error: 30149"},
        {"\n  DROP", "Unexpected end of SQL command found at line 2, column 3 - Native error: 30150"},
        {"ALTER INDEX I", "Object type keyword expected, but 'INDEX' found at line 1, column 7 - Native error: 30151"},
        {"ALTER", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30152"},
        {"RENAME", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30353"},
        {"GRANT SELECT ON T TO U", "SQL token expected, but 'GRANT' found at line 1, column 1 - Native error: 30153"},
        {"HELLO", "SQL token expected, but 'HELLO' found at line 1, column 1 - Native error: 30154"},
        {"42", "SQL token expected, but '42' found at line 1, column 1 - Native error: 30154"},
    };
    // One processor serves all cases, so each also shows that the error before it does not disturb
    // the next text.
    TVRDSQLProcessor processor(nullptr);
    for (const auto& c : cases) {
        processor.SetSQLText(c.text);
        // Both calls are inside the lambda, so the error is caught whichever of them raises it.
        EXPECT_EQ(test::ErrorOf([&] {
                      processor.StartRun();
                      processor.ParseNextCommand();
                  }),
                  c.message)
            << c.text;
        EXPECT_EQ(processor.GetCommand(), nullptr) << c.text;
    }
}

TEST(StatementDispatch, ACommandWithoutTokensIsBlank) {
    TVRDLexer lexer("", true, nullptr);
    // This adds a command that holds no tokens. Blank text given to the processor ends in 30145
    // instead, so the two numbers tell the cases apart.
    lexer.AddCommand();
    EXPECT_EQ(test::ErrorOf([&] { RouteStatement(lexer); }), "Blank SQL command - Native error: 30146");
}

}  // namespace
}  // namespace vrd
