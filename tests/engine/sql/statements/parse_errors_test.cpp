// Every parse error of the processor, the shared parsing steps and the
// query statements, each raised by a text, with the offending token's text,
// line and column.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/statements/sql_command.h"
#include "tests/engine/sql/statements/statement_test_support.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

// Feeds malformed query texts to a parser and compares the error that comes back with an expected
// one. The tests build tables of text, message and code; a shared helper parses each text and
// matches the complete message, which a second helper assembles by adding the native error tail to
// the table's wording. The nesting test works apart from the tables: it generates very deep
// queries and compares only the error number. Columns in the expected messages count from 1, so T
// in "(T)" is at column 2.
struct ErrorCase {
    std::string text;
    std::string message;  // without the native error tail
    int32_t code;
};

std::string FullMessage(const ErrorCase& c) {
    std::string code = std::to_string(c.code);
    // The tail shows the code padded with zeros to at least five digits: 960 would read 00960,
    // while 20260 gets no zeros. The min keeps the unsigned subtraction from wrapping round when a
    // code has more than five digits.
    return c.message + " - Native error: " + std::string(5 - std::min<size_t>(5, code.size()), '0') + code;
}

void ExpectErrors(const std::vector<ErrorCase>& cases) {
    // One parser serves the whole table, so from the second case on a text is parsed after earlier
    // ones have failed. A failed parse must therefore leave nothing behind that changes the next
    // error or its position.
    test::StatementParser parser;
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the query
        // text identifies the one that failed.
        EXPECT_EQ(test::ErrorOf([&] { parser.ParseQuery(c.text); }), FullMessage(c)) << c.text;
    }
}

// The text before the reported token is a whole query by itself. HAVING counts as such a leftover
// because it comes after ORDER BY, at column 39, instead of before it.
TEST(ParseErrors, TokensAfterACompleteQuery) {
    ExpectErrors({
        {"SELECT * FROM A WHERE X = 1 Y",
         "End of SQL command expected, but 'Y' found at line 1, column 29", 20260},
        {"(SELECT * FROM A) B", "End of SQL command expected, but 'B' found at line 1, column 19", 20260},
        {"SELECT * FROM A GROUP BY X ORDER BY X HAVING X > 1",
         "End of SQL command expected, but 'HAVING' found at line 1, column 39", 20260},
    });
}

// The first entry of a USING or GROUP BY list and the entries after a comma raise different codes:
// 10408 and 10406 for USING, 10409 and 10410 for GROUP BY. For the first entry the message quotes
// the token that starts the expression, so "A + 1" is reported as 'A...' at column 26, not at the
// 1.
TEST(ParseErrors, SharedSteps) {
    ExpectErrors({
        // ExpectNextToken at the end names the last token.
        {"SELECT * FROM", "Unexpected end of SQL command found at line 1, column 10", 30161},
        {"SELECT * FROM T AS 1", "Field pseudonym expected, but '1' found at line 1, column 20", 30177},
        {"SELECT * FROM A JOIN B USING (1)",
         "Field name expected, but expression '1...' found at line 1, column 31", 10408},
        {"SELECT * FROM A JOIN B USING (X, 1)", "Unexpected token '1' found at line 1, column 34", 10406},
        {"SELECT A FROM T GROUP BY 1", "Field name expected, but expression '1...' found at line 1, column 26",
         10409},
        {"SELECT A FROM T GROUP BY A + 1",
         "Field name expected, but expression 'A...' found at line 1, column 26", 10409},
        {"SELECT A FROM T GROUP BY A, 1", "Unexpected token '1' found at line 1, column 29", 10410},
    });
}

// The same mistake has its own code depending on where it stands: a missing table name is 30180 at
// the start of FROM, 30181 after a comma and 30176 after JOIN. A TOP number too large for 32 bits
// gives the same error as a word. Where the text ends too early the token is empty and the column
// is that of the last token, 17 for a closing LEFT. Nested aggregates are reported at the outer
// one, even when the inner sits deeper in an expression.
TEST(ParseErrors, Select) {
    ExpectErrors({
        {"SELECT TOP X * FROM T", "Integer expected, but 'X' found at line 1, column 12", 30158},
        {"SELECT TOP 99999999999 * FROM T", "Integer expected, but '99999999999' found at line 1, column 12",
         30158},
        {"SELECT TOP 5, 1.5 * FROM T", "Integer expected, but '1.5' found at line 1, column 15", 30159},
        {"SELECT FROM T", "Expression expected, but 'FROM' found at line 1, column 8", 30160},
        {"SELECT A, FROM T", "Expression expected, but 'FROM' found at line 1, column 11", 30160},
        {"SELECT A AS 1 FROM T", "Field pseudonym expected, but '1' found at line 1, column 13", 30162},
        {"SELECT * INTO (X) FROM T", "Table name expected, but '(' found at line 1, column 15", 30165},
        {"SELECT * INTO D.,X FROM T", "Table name expected, but ',' found at line 1, column 17", 30166},
        {"SELECT * FROM A JOIN B USING X", "Token '(' expected, but 'X' found at line 1, column 30", 30167},
        {"SELECT * FROM A CROSS B", "Unexpected token 'B' found at line 1, column 23", 30168},
        {"SELECT * FROM A NATURAL B", "Unexpected token 'B' found at line 1, column 25", 30169},
        {"SELECT * FROM A INNER B", "Unexpected token 'B' found at line 1, column 23", 30170},
        {"SELECT * FROM A LEFT B", "Unexpected token 'B' found at line 1, column 22", 30171},
        {"SELECT * FROM A RIGHT B", "Unexpected token 'B' found at line 1, column 23", 30172},
        {"SELECT * FROM A FULL B", "Unexpected token 'B' found at line 1, column 22", 30173},
        {"SELECT * FROM A LEFT OUTER B", "Unexpected token 'B' found at line 1, column 28", 30174},
        {"SELECT * FROM A LEFT", "Unexpected token '' found at line 1, column 17", 30171},
        {"SELECT * FROM A LEFT WHERE X = 1", "Token 'JOIN' expected, but 'WHERE' found at line 1, column 22",
         30175},
        {"SELECT * FROM A JOIN , B", "Table name expected, but ',' found at line 1, column 22", 30176},
        {"SELECT * FROM A PASSWORD X", "Quoted password expected (for PASSWORD \"passwordData\"), but 'X' found "
                                       "at line 1, column 26",
         30178},
        {"SELECT * FROM (, A)", "Field name expected, but ',' found at line 1, column 16", 30179},
        {"SELECT * FROM , A", "Table name expected, but ',' found at line 1, column 15", 30180},
        {"SELECT * FROM A, , B", "Table name expected, but ',' found at line 1, column 18", 30181},
        {"SELECT * WHERE X = 1", "Token 'FROM' expected, but 'WHERE' found at line 1, column 10", 30184},
        {"SELECT *", "Token 'FROM' expected, but '' found at line 1, column 8", 30184},
        {"SELECT A FROM T GROUP A", "Token 'BY' expected, but 'A' found at line 1, column 23", 30185},
        // The conditions' own messages name where the command stops, too.
        {"SELECT A FROM T WHERE", "Unexpected end of SQL command found at line 1, column 17", 30118},
        {"SELECT A FROM T GROUP BY", "Unexpected end of SQL command found at line 1, column 23", 30136},
        // No group holds a value of an aggregate to aggregate again.
        {"SELECT MAX(COUNT(*)) FROM T GROUP BY A",
         "Aggregate function 'MAX' cannot contain another aggregate at line 1, column 8", 30904},
        {"SELECT COUNT(MAX(X)) FROM T", "Aggregate function 'COUNT' cannot contain another aggregate at line 1, column 8",
         30904},
        {"SELECT A, AVG(1 + SUM(X)) FROM T GROUP BY A",
         "Aggregate function 'AVG' cannot contain another aggregate at line 1, column 11", 30904},
        {"SELECT SUM(X) + MIN(DISTINCT COUNT(X)) FROM T",
         "Aggregate function 'MIN' cannot contain another aggregate at line 1, column 17", 30904},
    });
}

// INTO is refused in either branch of a UNION with the same message, which carries no line or
// column. ORDER BY separates its first entry (30187) from later ones (30189), and a missing SELECT
// gives 30194 both after UNION and inside an opening parenthesis.
TEST(ParseErrors, QueryStatements) {
    ExpectErrors({
        {"SELECT A FROM T ORDER BY T.,A", "Unexpected token ',' found at line 1, column 28", 30186},
        {"SELECT A FROM T ORDER BY (A)", "Field name expected, but '(' found at line 1, column 26", 30187},
        {"SELECT A FROM T ORDER A", "Token 'BY' expected, but 'A' found at line 1, column 23", 30188},
        {"SELECT A FROM T ORDER BY A, (B)", "Unexpected token '(' found at line 1, column 29", 30189},
        {"SELECT A FROM T UNION CORRESPONDING BY A SELECT A FROM U",
         "Token '(' expected, but 'A' found at line 1, column 40", 30193},
        {"SELECT A FROM T UNION U", "Token 'SELECT' expected, but 'U' found at line 1, column 23", 30194},
        {"(T)", "Token 'SELECT' expected, but 'T' found at line 1, column 2", 30194},
        {"SELECT A INTO X FROM T UNION SELECT A FROM U",
         "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) "
         "instead",
         20272},
        {"SELECT A FROM T UNION SELECT A INTO X FROM U",
         "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) "
         "instead",
         20272},
    });
}

TEST(ParseErrors, NestingStopsBeforeTheStackRunsOut) {
    // Ten levels past the limit, so a shape that counts a level or so fewer than its loop suggests
    // still exceeds it.
    const int depth = kMaxStatementNesting + 10;
    std::string query;
    for (int i = 0; i < depth; ++i) query += "(";
    query += "SELECT * FROM T";
    for (int i = 0; i < depth; ++i) query += ")";
    std::string from = "SELECT * FROM ";
    for (int i = 0; i < depth; ++i) from += "(";
    from += "T";
    for (int i = 0; i < depth; ++i) from += ")";
    // No parentheses here: joins without ON group to the right, so each further CROSS JOIN lies
    // one level deeper. The loop starts at 1 because T0 is already written; a depth of 3 would
    // give T0, T1 and T2 with two joins.
    std::string joins = "SELECT * FROM T0";
    for (int i = 1; i < depth; ++i) joins += " CROSS JOIN T" + std::to_string(i);
    std::string subqueries = "SELECT * FROM T WHERE A IN (SELECT A FROM T WHERE A IN ";
    for (int i = 0; i < depth; ++i) subqueries += "(SELECT A FROM T WHERE A IN ";
    subqueries += "(1)";
    // One more parenthesis than the loop above opened, for the subquery in the starting text;
    // "(1)" closes itself. With a depth of 3 there would be four subqueries and four closing
    // parentheses.
    for (int i = 0; i < depth + 1; ++i) subqueries += ")";

    // Shared by the four refused texts and the shallow one at the end, which parses only if the
    // nesting count is back at its start after each refusal.
    test::StatementParser parser;
    for (const std::string& text : {query, from, joins, subqueries}) {
        // Just the first 60 characters label a failure, since the generated texts grow with the
        // limit.
        EXPECT_EQ(test::NativeErrorOf([&] { parser.ParseQuery(text); }), 30902) << text.substr(0, 60);
    }
    // Well within the limit the same shapes parse.
    EXPECT_EQ(test::NativeErrorOf([&] { parser.ParseQuery("((SELECT * FROM ((T))))"); }), 0);
}

}  // namespace
}  // namespace vrd
