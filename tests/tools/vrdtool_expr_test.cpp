// vrdtool eval and parse, checked from outside as a script would use them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"

namespace {

using vrd::test::RunTool;

// One run of the tool and its exact result. Expect chooses the stream to compare by the exit code.
struct ToolCase {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // standard output, or for exit 1 and 2 the whole standard error
};

void Expect(const std::vector<ToolCase>& cases) {
    for (const auto& c : cases) {
        auto r = RunTool(VRDTOOL_PATH, c.args);
        std::string shown;
        // Quotes around each argument keep an empty one visible in a failure message, as in 'eval'
        // ''.
        for (const auto& a : c.args) shown += " '" + a + "'";
        EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.err;
        // The whole text is compared, final line break included. On success standard error is not
        // compared, only shown if the exit code is wrong.
        EXPECT_EQ(c.exitCode == 0 ? r.out : r.err, c.out) << shown;
    }
}

TEST(VrdtoolEval, PrintsTheTypeAndTheValue) {
    // Pins rules that are easy to break: 7 / 2 drops the fraction, ROUND(2.5) goes to the even 2,
    // and ROUND with a digit count gives a FLOAT. NOT IN with a NULL in the list is True here, not
    // NULL as in standard SQL. NULL prints as \N, and tabs and backslashes are escaped so that a
    // value stays on one line. --now fixes the clock: the day before 1 March 2024 is 29 February.
    Expect({
        {{"eval", "1 + 2"}, 0, "INTEGER 3\n"},
        {{"eval", "7 / 2"}, 0, "INTEGER 3\n"},
        {{"eval", "ROUND(2.5)"}, 0, "INTEGER 2\n"},
        {{"eval", "ROUND(1234, -2)"}, 0, "FLOAT 1200\n"},
        {{"eval", "1.5 * 2"}, 0, "FLOAT 3\n"},
        {{"eval", "'ab' + 'cd'"}, 0, "STRING abcd\n"},
        {{"eval", "3 NOT IN (1, NULL)"}, 0, "LOGICAL True\n"},
        {{"eval", "NULL"}, 0, "INTEGER \\N\n"},
        {{"eval", "CAST('abcdef' AS VARCHAR(3))"}, 0, "STRING abc\n"},
        {{"eval", "MIMETOBIN('YWJj')"}, 0, "BLOB 616263\n"},
        {{"eval", "(2 + 3) * 4"}, 0, "INTEGER 20\n"},
        {{"eval", "5 - -3"}, 0, "INTEGER 8\n"},
        {{"eval", "- -3"}, 0, "INTEGER 3\n"},
        {{"eval", "LENGTH(NULL)"}, 0, "INTEGER 0\n"},
        {{"eval", "'a\tb\\c'"}, 0, "STRING a\\tb\\\\c\n"},
        {{"eval", "UPPER('a\xC3\xA7\xC3\xA3o')"}, 0, "STRING A\xC3\x87\xC3\x83O\n"},
        {{"eval", "CURRENT_DATE - 1", "--now", "2024-03-01 10:20:30"}, 0, "DATE 29/02/2024\n"},
        {{"eval", "--now", "2024-03-01 10:20:30", "NOW"}, 0, "DATETIME 01/03/2024 10:20:30\n"},
        // A filter ignores what follows the condition.
        {{"eval", "'Ab*' = 'Ab*' xyz", "--filter", "--partial"}, 0, "LOGICAL True\n"},
    });
}

TEST(VrdtoolEval, FailuresAndUsageErrors) {
    // Exit code 1 means that the engine refused the text or the calculation, 2 that text was left
    // over after a complete expression. 2147483646 + 2 is one more than the largest 32-bit
    // integer. In "1; 2" the semicolon is accepted and column 4 is the 2 behind it. Empty text
    // gives a different message with --filter.
    Expect({
        {{"eval", "2147483646 + 2"}, 1, "Arithmetic overflow\n"},
        {{"eval", "ACOS(2)"}, 1, "Invalid floating point operation\n"},
        {{"eval", "Nome = 'x'"}, 1, "Dataset and AO not assigned - Native error: 30196\n"},
        {{"eval", "1 +* 2"}, 2, "trailing text at line 1, column 4\n"},
        {{"eval", "1; 2"}, 2, "trailing text at line 1, column 4\n"},
        {{"eval", ""}, 1, "Unexpected end of SQL command found at line 0, column 0 - Native error: 30118\n"},
        {{"eval", "", "--filter"}, 1, "Blank SQL command - Native error: 30119\n"},
        {{"eval", "x IN (SELECT a FROM t)"}, 1, "Dataset and AO not assigned - Native error: 30196\n"},
    });
    // No expression, two expressions, --nocase without --filter, and a time that cannot be read;
    // just the exit code is checked.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"eval"}, {"eval", "1", "2"}, {"eval", "1", "--nocase"}, {"eval", "1", "--now", "yesterday"}}) {
        EXPECT_EQ(RunTool(VRDTOOL_PATH, args).exitCode, 2) << args.size();
    }
}

TEST(VrdtoolParse, PrintsTheTreeOnOneLine) {
    // The wildcard at the end is taken out of the constant and recorded as pc=1, for LIKE 'Ab%' as
    // for = 'Ab*' with --partial, and --nocase sets ci=1. The constant 1.5 is shown with a decimal
    // comma, and a quote inside a string is escaped to keep the tree readable.
    Expect({
        {{"parse", "a - b * c"}, 0, "(op 21 (field \"a\") (op 23 (op 22 (field \"b\")) (field \"c\")))\n"},
        {{"parse", "Name LIKE 'Ab%'"}, 0, "(op 1 ci=0 pc=1 nm=0 q=0 (field \"Name\") (const STRING \"Ab\"))\n"},
        {{"parse", "Name = 'Ab*'", "--filter", "--partial", "--nocase"},
         0,
         "(op 1 ci=1 pc=1 nm=0 q=0 (field \"Name\") (const STRING \"Ab\"))\n"},
        {{"parse", "t.[Pre\xC3\xA7o] > 1.5"}, 0, "(op 3 ci=0 pc=0 nm=1 q=0 (field \"t\" \"Pre\xC3\xA7o\") (const FLOAT \"1,5\"))\n"},
        {{"parse", "COALESCE(a, 'x\"y')"}, 0, "(coalesce (field \"a\") (const STRING \"x\\\"y\"))\n"},
        {{"parse", "CASE a WHEN 1 THEN 2 END"}, 0, "(case simple (field \"a\") (when (const INTEGER \"1\") (const INTEGER \"2\")))\n"},
        {{"parse", "a b"}, 2, "trailing text at line 1, column 3\n"},
        {{"parse", "CAST(a AS BLOB)"}, 1, "Cannot convert an expression to specified type: 'BLOB' - Native error: 30077\n"},
    });
}

TEST(VrdtoolExpr, HelpListsBoth) {
    auto r = RunTool(VRDTOOL_PATH, {"--help"});
    EXPECT_NE(r.out.find("  eval EXPR"), std::string::npos);
    EXPECT_NE(r.out.find("  parse EXPR"), std::string::npos);
}

}  // namespace
