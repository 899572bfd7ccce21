/*
 * Checks the text, rounding and date-pattern subcommands of vrdtool by running the program and
 * comparing what it prints. Successful cases are rows of arguments and expected output that
 * ExpectOutputs runs one by one; refusals call RunTool directly, because they look at the exit
 * code and standard error. Exit code 1 means that the engine refused a value, and 2 that the
 * command line itself could not be used.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"

namespace {

using vrd::test::RunTool;

struct ToolCase {
    std::vector<std::string> args;
    std::string out;
};

// Each argument is quoted in the failure text so that an empty one still shows, as ''. The checks
// are EXPECT, so a failing row does not hide the rows after it.
void ExpectOutputs(const std::vector<ToolCase>& cases) {
    for (const auto& c : cases) {
        auto r = RunTool(VRDTOOL_PATH, c.args);
        std::string shown;
        for (const auto& a : c.args) shown += " '" + a + "'";
        EXPECT_EQ(r.exitCode, 0) << shown << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << shown;
    }
}

// The third argument is an escape character: with "!", the pattern 100!% wants a real percent
// sign, so "1000" fails. Ignoring case does not ignore accents ("Sao" against "SÃO"), and an
// underscore takes one whole character, even the multi-byte euro sign.
TEST(VrdtoolLike, PrintsWhetherTheTextMatches) {
    ExpectOutputs({
        {{"like", "", "%"}, "True\n"},
        {{"like", "", "%%"}, "False\n"},
        {{"like", "abc", "a_c"}, "True\n"},
        {{"like", "ab", "%a"}, "False\n"},
        {{"like", "100%", "100!%", "!"}, "True\n"},
        {{"like", "1000", "100!%", "!"}, "False\n"},
        {{"like", "ABC", "a%"}, "False\n"},
        {{"like", "ABC", "a%", "--nocase"}, "True\n"},
        {{"like", "São Paulo", "SÃO%", "--nocase"}, "True\n"},
        {{"like", "Sao Paulo", "SÃO%", "--nocase"}, "False\n"},
        {{"like", "Ωμέγα", "ωΜ%", "--nocase", "--wide"}, "True\n"},
        {{"like", "Ωμέγα", "ωΜ%", "--wide"}, "False\n"},
        {{"like", "€5", "_5"}, "True\n"},
    });
}

// A matcher that retried each percent sign at each position would face an explosive number of
// splits here, since no "b" ever ends the search.
TEST(VrdtoolLike, ManyPercentSignsOverALongTextAnswer) {
    auto r = RunTool(VRDTOOL_PATH, {"like", std::string(5000, 'a'), std::string(30, '%') + "b"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "False\n");
}

// Input uses a decimal point and output a comma. The modes differ on ties and signs: -2.5 gives -3
// in HalfUp (away from zero) but -2 in HALFPOS (towards plus infinity). 2.675 has no exact binary
// form and lies slightly lower as a double, so rounding that raw double would miss the expected
// 2,68. Negative digits round left of the point: -2 takes 1250 to hundreds, where HalfEven picks
// 1200 because 12 is even.
TEST(VrdtoolRound, RoundsInEachModeAndPrintsTheEnginesText) {
    ExpectOutputs({
        {{"round", "2.5", "0", "HalfEven"}, "2\n"},
        {{"round", "3.5", "0", "halfeven"}, "4\n"},
        {{"round", "2.675", "2", "HALFEVEN"}, "2,68\n"},
        {{"round", "2.675", "2", "HalfNeg"}, "2,67\n"},
        {{"round", "-2.5", "0", "HALFPOS"}, "-2\n"},
        {{"round", "-2.5", "0", "HalfUp"}, "-3\n"},
        {{"round", "-2.5", "0", "HalfDown"}, "-2\n"},
        {{"round", "2.7", "0", "RndNeg"}, "2\n"},
        {{"round", "2.3", "0", "RNDPOS"}, "3\n"},
        {{"round", "-2.7", "0", "RndDown"}, "-2\n"},
        {{"round", "-2.1", "0", "rndup"}, "-3\n"},
        {{"round", "1250", "-2", "HalfUp"}, "1300\n"},
        {{"round", "1250", "-2", "HalfEven"}, "1200\n"},
        {{"round", "2.675", "2", "None"}, "2,675\n"},
        {{"round", "1e20", "2", "HalfEven"}, "1E20\n"},
    });
}

TEST(VrdtoolRound, RejectsBadArguments) {
    auto bad = RunTool(VRDTOOL_PATH, {"round", "2,5", "0", "HalfEven"});  // a decimal point, not a comma
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "Cannot cast from 'STRING' to 'EXTENDED' - Native error: 30051\n");
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"round", "2.5", "0", "Sideways"}).exitCode, 2);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"round", "2.5", "x", "HalfEven"}).exitCode, 2);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"round", "2.5", "0"}).exitCode, 2);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"like", "a"}).exitCode, 2);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"like", "a", "a", "!!"}).exitCode, 2);
}

}  // namespace

namespace {

// The noon hour prints as 00 with PM, quoted pattern text is copied as it stands, and DW counts
// Monday as 1 (2007-12-31 was a Monday).
TEST(VrdtoolDatePattern, FormatsByPattern) {
    ExpectOutputs({
        {{"datefmt", "DD.MM.YYYY", "2007-03-05"}, "05.03.2007\n"},
        {{"datefmt", "DAY, DD MONTH YYYY", "2007-03-05"}, "segunda-feira, 05 março 2007\n"},
        {{"datefmt", "HH12:NN AMPM", "2007-03-05 12:30:00"}, "00:30 PM\n"},
        {{"datefmt", "'Q'Q RM DY DW", "2007-12-31 23:59:59"}, "Q4 XII 365 1\n"},
        {{"datefmt", "yyyymmdd hh24nnss", "0001-01-01 00:00:00"}, "00010101 000000\n"},
    });
}

// The printed type follows the parts the pattern reads: date, time or both. A quarter stands for
// its first month, so quarter 3 with day 01 gives 1 July, and the two-digit year 30 is read as
// 1930.
TEST(VrdtoolDatePattern, ParsesByPatternAndPrintsTypeAndValue) {
    ExpectOutputs({
        {{"dateparse", "DD.MM.YYYY", "05.03.2007"}, "DATE 2007-03-05\n"},
        {{"dateparse", "HH12:NN AMPM", "00:30 PM"}, "TIME 12:30:00\n"},
        {{"dateparse", "DD/MM/YY HH24:NN", "05/03/30 10:20"}, "DATETIME 1930-03-05 10:20:00\n"},
        {{"dateparse", "YYYY-Q-DD", "2007-3-01"}, "DATE 2007-07-01\n"},
        {{"dateparse", "Q", "2"}, "DATE 1899-12-30\n"},
    });
}

// 2007-02-30 has the right shape but names no real day, hence exit code 1; a date in another
// layout, or with a T before the time, is a usage error, hence 2.
TEST(VrdtoolDatePattern, FailuresAndUsage) {
    auto ampm = RunTool(VRDTOOL_PATH, {"dateparse", "HH:NN AMPM", "10:30 XM"});
    EXPECT_EQ(ampm.exitCode, 1);
    EXPECT_EQ(ampm.err, "AM/PM word expected, but 'XM' found - Native error: 30129\n");
    auto month = RunTool(VRDTOOL_PATH, {"dateparse", "DD/MM/YYYY", "05/13/2007"});
    EXPECT_EQ(month.exitCode, 1);
    EXPECT_EQ(month.err, "Invalid argument to date encode\n");
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"datefmt", "DD", "2007-02-30"}).exitCode, 1);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"datefmt", "DD", "05/03/2007"}).exitCode, 2);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"datefmt", "DD", "2007-03-05T10:00:00"}).exitCode, 2);
    EXPECT_EQ(RunTool(VRDTOOL_PATH, {"dateparse", "DD"}).exitCode, 2);
}

}  // namespace
