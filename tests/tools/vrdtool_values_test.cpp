/*
 * Checks how vrdtool converts a value between two engine types and how it compares two values of
 * one type, through rows of arguments, exit code and expected text. Expect runs the rows and picks
 * the stream to compare from the expected exit code. Non-ASCII text is written as UTF-8 bytes in
 * hex escapes; such an escape swallows each hex digit that follows it, so a letter from a to f
 * straight after one needs a split literal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"

namespace {

using vrd::test::RunTool;

struct ValueCase {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // standard output, or for exit 1 the whole standard error
};

// For exit code 1 the whole standard error must match. For other codes standard output is
// compared, so a usage case with code 2 and empty text asks only that nothing was printed there.
void Expect(const std::vector<ValueCase>& cases) {
    for (const auto& c : cases) {
        auto r = RunTool(VRDTOOL_PATH, c.args);
        std::string shown;
        for (const auto& a : c.args) shown += " '" + a + "'";
        EXPECT_EQ(r.exitCode, c.exitCode) << shown << "\n" << r.err;
        EXPECT_EQ(c.exitCode == 1 ? r.err : r.out, c.out) << shown;
    }
}

// Text may use a point or a comma for decimals, but output uses a comma and day/month/year. Dates
// convert to a day count in which 1 January of year 1 is day 1, so 01/01/2000 is 730120. Narrowing
// wraps without an error: 300 to BYTE is 300 - 256 = 44, and -1 to WORD is 65535. A character that
// STRING cannot hold becomes a question mark, and empty input prints an empty line.
TEST(VrdtoolConvert, ConvertsByTheEngineRulesUnderBrazilianSettings) {
    Expect({
        {{"convert", "STRING", "FLOAT", "3.5"}, 0, "3,5\n"},
        {{"convert", "STRING", "FLOAT", "3,5"}, 0, "3,5\n"},
        {{"convert", "FLOAT", "STRING", "3.5"}, 0, "3,5\n"},
        {{"convert", "varchar", "double", "1e20"}, 0, "1E20\n"},
        {{"convert", "STRING", "DATE", "2005-01-31 10:20:30"}, 0, "31/01/2005\n"},
        {{"convert", "STRING", "TIMESTAMP", "2005-01-31 10:20:30"}, 0, "31/01/2005 10:20:30\n"},
        {{"convert", "WIDESTRING", "DATETIME", "31/01/2005 10:20"}, 0, "31/01/2005 10:20:00\n"},
        {{"convert", "INTEGER", "DATE", "730120"}, 0, "01/01/2000\n"},
        {{"convert", "DATE", "INTEGER", "01/01/2000"}, 0, "730120\n"},
        {{"convert", "FLOAT", "TIME", "1.5"}, 0, "00:00:00\n"},
        {{"convert", "SMALLINT", "WORD", "-1"}, 0, "65535\n"},
        {{"convert", "INTEGER", "BYTE", "300"}, 0, "44\n"},
        {{"convert", "STRING", "LOGICAL", "yes"}, 0, "False\n"},
        {{"convert", "STRING", "BOOLEAN", "true"}, 0, "True\n"},
        {{"convert", "MONEY", "STRING", "12,5"}, 0, "12,5\n"},
        {{"convert", "STRING", "WIDESTRING", "S\xC3\xA3o Jos\xC3\xA9"}, 0, "S\xC3\xA3o Jos\xC3\xA9\n"},
        {{"convert", "WIDESTRING", "WIDESTRING", "\xCE\xA9mega"}, 0, "\xCE\xA9mega\n"},
        {{"convert", "WIDESTRING", "STRING", "\xCE\xA9mega"}, 0, "?mega\n"},
        {{"convert", "MEMO", "INTEGER", "42"}, 0, "42\n"},
        {{"convert", "INTEGER", "STRING", ""}, 0, "\n"},
    });
}

// Error 30051 means that the text cannot be read as the target type, and 30052 that the pair of
// types has no conversion, which is why even an empty string is refused for BYTES. An unknown type
// name is a usage error instead.
TEST(VrdtoolConvert, RefusesWithTheEngineError) {
    Expect({
        {{"convert", "STRING", "INTEGER", "abc"}, 1, "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051\n"},
        {{"convert", "STRING", "FLOAT", "3,5,1"}, 1, "Cannot cast from 'STRING' to 'FLOAT' - Native error: 30051\n"},
        {{"convert", "STRING", "BLOB", "abc"}, 1, "Cannot cast from 'BLOB' to 'STRING' - Native error: 30052\n"},
        {{"convert", "STRING", "MEMO", "abc"}, 1, "Cannot cast from 'STRING' to 'MEMO' - Native error: 30052\n"},
        {{"convert", "STRING", "BYTES", ""}, 1, "Cannot cast from 'STRING' to 'BYTES' - Native error: 30052\n"},
        {{"convert", "LOGICAL", "DATE", "1"}, 1, "Cannot cast from 'LOGICAL' to 'DATE' - Native error: 30052\n"},
        {{"convert", "NOSUCH", "STRING", "1"}, 2, ""},
        {{"convert", "STRING", "FLOAT"}, 2, ""},
    });
}

// The type decides the order: 9 is below 10 as INTEGER but above it as STRING, where "9" meets "1"
// first. Strings do not follow byte order, since "abc" comes before "ABC" and "José" before
// "Josefa". With --nocase an accent still breaks a tie, and an empty value sorts before any number
// shown here and equals another empty one.
TEST(VrdtoolCompare, PrintsTheSignOfTheEngineComparison) {
    Expect({
        {{"compare", "INTEGER", "9", "10"}, 0, "-1\n"},
        {{"compare", "STRING", "9", "10"}, 0, "1\n"},
        {{"compare", "STRING", "abc", "ABC"}, 0, "-1\n"},
        {{"compare", "STRING", "abc", "ABC", "--nocase"}, 0, "0\n"},
        {{"compare", "STRING", "Jos\xC3\xA9", "Josefa"}, 0, "-1\n"},
        {{"compare", "STRING", "\xC3\x81gua", "agua", "--nocase"}, 0, "1\n"},
        {{"compare", "DATE", "2005-01-31", "31/01/2005"}, 0, "0\n"},
        {{"compare", "FLOAT", "2.5", "2.50"}, 0, "0\n"},
        {{"compare", "LOGICAL", "TRUE", "1"}, 0, "0\n"},
        {{"compare", "INTEGER", "", "5"}, 0, "-1\n"},
        {{"compare", "INTEGER", "", ""}, 0, "0\n"},
        {{"compare", "WIDESTRING", "\xCE\xB1", "\xCE\xB2"}, 0, "-1\n"},
    });
}

// BLOB is refused although both operands are equal, so the type is checked before the values can
// settle the answer.
TEST(VrdtoolCompare, RefusesWithTheEngineError) {
    Expect({
        {{"compare", "BLOB", "a", "a"}, 1, "Unknown DataType: 'BLOB' - Native error: 30047\n"},
        {{"compare", "INTEGER", "x", "1"}, 1, "Cannot cast from 'STRING' to 'INTEGER' - Native error: 30051\n"},
        {{"compare", "INTEGER", "1"}, 2, ""},
    });
}

}  // namespace
