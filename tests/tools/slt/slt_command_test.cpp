// The whole subcommand against the fake engine: the sample script's exact
// output, the engine label, the timeout and the resumption after it, and
// the usage errors.

#include "tools/vrdtool/slt/slt_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/build_paths.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/slt/fake_executor.h"

namespace vrdtool::slt::test {
namespace {

using B = vrd::BaseType;

// What the engine answers to every SQL text of sample.test.
FakeAnswers SampleAnswers() {
    // The fake takes an empty text for null whatever the type, so nulls in text and float columns
    // are written below with their own type.
    const FakeValue null{B::Integer, ""};
    FakeAnswers a;
    // The fake looks texts up by exact match, so line breaks and spaces must be those the runner
    // passes on. The accented letter is UTF-8 in these statements but Windows-1252 in the rows
    // below. An empty answer means success without rows.
    for (const char* sql :
         {"CREATE TABLE t1(a INTEGER,\n  b VARCHAR(20), c FLOAT)", "INSERT INTO t1 VALUES(3, 'three', -2.75)",
          "INSERT INTO t1 VALUES(1, 'one', 1.5)", "INSERT INTO t1 VALUES(2, 'caf\xC3\xA9\ttab', NULL)",
          "INSERT INTO t1 VALUES(NULL, NULL, 0.0626)", "CREATE TABLE t2(d DATE, t TIME, f LOGICAL)",
          "INSERT INTO t2 VALUES('2024-02-29', '00:00:00', TRUE)", "CREATE TABLE t3(x INTEGER)"})
        a[sql] = {};
    // The last two of these errors belong to queries that the engine's own label skips; they are
    // reached when the script runs under another label.
    a["INSERT INTO t9 VALUES(1)"].error = "Table 't9' not found";
    a["SELECT x FROM never_here"].error = "Table 'never_here' not found";
    a["PRAGMA nothing"].error = "Syntax error";
    // Rows in the order they were inserted, as a scan gives them; the text
    // with the accented letter is Windows-1252, as the engine holds it.
    a["SELECT a, b, c FROM t1"] = Rows(3, {{B::Integer, "3"},
                                           {B::String, "three"},
                                           {B::Float, "-2.75"},
                                           {B::Integer, "1"},
                                           {B::String, "one"},
                                           {B::Float, "1.5"},
                                           {B::Integer, "2"},
                                           {B::String, "caf\xE9\ttab"},
                                           {B::Float, ""},
                                           null,
                                           {B::String, ""},
                                           {B::Float, "0.0626"}});
    a["SELECT a FROM t1"] = Rows(1, {{B::Integer, "3"}, {B::Integer, "1"}, {B::Integer, "2"}, null});
    a["SELECT a, b FROM t1 WHERE a IS NOT NULL ORDER BY a DESC"] = Rows(2, {{B::Integer, "3"},
                                                                            {B::String, "three"},
                                                                            {B::Integer, "2"},
                                                                            {B::String, "caf\xE9\ttab"},
                                                                            {B::Integer, "1"},
                                                                            {B::String, "one"}});
    a["SELECT a FROM t1 WHERE a IS NOT NULL ORDER BY a DESC"] =
        Rows(1, {{B::Integer, "3"}, {B::Integer, "2"}, {B::Integer, "1"}});
    a["SELECT a, a * 10 FROM t1 WHERE a IS NOT NULL"] = Rows(2, {{B::Integer, "3"},
                                                                 {B::Integer, "30"},
                                                                 {B::Integer, "1"},
                                                                 {B::Integer, "10"},
                                                                 {B::Integer, "2"},
                                                                 {B::Integer, "20"}});
    a["SELECT c, a, c FROM t1 WHERE a = 3"] = Rows(3, {{B::Float, "-2.75"}, {B::Integer, "3"}, {B::Float, "-2.75"}});
    a["SELECT d, t, f FROM t2"] = Rows(3, {{B::Date, "2024-02-29"}, {B::Time, "00:00:00"}, {B::Logical, "1"}});
    a["SELECT a FROM t1 WHERE a > 100"] = Rows(1, {});
    // The count comes back as a LargeInt, unlike the Integer columns, so the runner meets both
    // types in integer results.
    a["SELECT COUNT(*) FROM t1"] = Rows(1, {{B::LargeInt, "4"}});
    a["SELECT a FROM t1 WHERE a = 1"] = Rows(1, {{B::Integer, "1"}});
    a["SELECT b FROM t1 WHERE a = 1"] = Rows(1, {{B::String, "one"}});
    // These rows assume that INTERSECT binds tighter than UNION: {1} with ({2} and {2} in common)
    // gives 1 and 2. Taken from left to right, {1, 2} intersected with {2} would leave only 2.
    a["SELECT a FROM t1 WHERE a = 1 UNION SELECT a FROM t1 WHERE a = 2\nINTERSECT SELECT a FROM t1 WHERE a = 2"] =
        Rows(1, {{B::Integer, "1"}, {B::Integer, "2"}});
    return a;
}

// What one run leaves behind; the two streams are kept apart so that a test can require an empty
// error text.
struct CommandRun {
    int code;
    std::string out;
    std::string err;
};

// The binding's callbacks write into the engine passed in, so the caller can look at its log,
// openedInMemory and abandonedWith after the run. Runs on the same engine add to one log.
CommandRun RunCommand(FakeEngine& engine, const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = RunSltCommand(args, engine.Binding(), out, err);
    return {code, out.str(), err.str()};
}

// Runs a script given as text, from a scratch file.
CommandRun RunText(FakeEngine& engine, const std::string& script, std::vector<std::string> options = {}) {
    vrd::test::TempDir dir;
    const std::string file = dir.File("script.test");
    // The temporary stream is closed at the end of this statement, so the script is completely on
    // disk before the command opens it.
    std::ofstream(file) << script;
    // The script's path goes before the options, and the scratch folder lives until the run has
    // returned.
    options.insert(options.begin(), file);
    return RunCommand(engine, options);
}

// Path of the sample script, set by the build. The line numbers expected below are those of that
// file, so a line added to it or removed shifts them.
const std::string kSample = SLT_SAMPLE;

// The end of every run of the sample under the engine's own label: the
// records that fail on purpose, and the tally.
const std::string kSampleEnd =
    "failed at line 117: column count 1, expected 2\n"
    "failed at line 123: values differ: value 1 is one, expected uno\n"
    "failed at line 129: values differ: value 1 is 1, expected 2\n"
    "failed at line 135: statement succeeded, expected an error\n"
    "# precedence 1\n"
    "17 passed, 4 failed\n";

TEST(SltCommand, SampleScriptGivesKnownFailuresAndTally) {
    FakeEngine engine(SampleAnswers());
    const CommandRun r = RunCommand(engine, {kSample});
    EXPECT_EQ(r.out, kSampleEnd);
    // Failed records alone give 1: the run went on to its end, unlike the timeout's 3 and the
    // unreadable file's 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(engine.openedInMemory);
    // Nothing after the last halt ran, and nothing guarded away from vrd.
    EXPECT_EQ(engine.log->back(), "CREATE TABLE t3(x INTEGER)");
    for (const auto& sql : *engine.log) {
        EXPECT_NE(sql, "SELECT x FROM never_here");
        EXPECT_NE(sql, "PRAGMA nothing");
    }
}

TEST(SltCommand, VerboseNamesEveryPassingRecord) {
    FakeEngine engine(SampleAnswers());
    const CommandRun r = RunCommand(engine, {"--verbose", kSample, "--memory"});
    EXPECT_TRUE(engine.openedInMemory);
    EXPECT_EQ(r.out,
              "ok at line 7\nok at line 11\nok at line 14\nok at line 18\nok at line 21\nok at line 24\n"
              "ok at line 27\nok at line 43\nok at line 51\nok at line 62\nok at line 67\nok at line 72\n"
              "ok at line 79\nok at line 82\nok at line 86\nok at line 93\nok at line 106\n" +
                  kSampleEnd);
}

TEST(SltCommand, EngineLabelDecidesSkipifOnlyifAndConditionalHalt) {
    FakeEngine engine(SampleAnswers());
    const CommandRun r = RunCommand(engine, {kSample, "--engine", "sqlite"});
    // The fake raises each of its engine errors with the code 99999, hence the number in both
    // lines.
    EXPECT_EQ(r.out,
              "failed at line 96: SQL failed: Table 'never_here' not found - Native error: 99999\n"
              "failed at line 102: SQL failed: Syntax error - Native error: 99999\n"
              "16 passed, 2 failed\n");
    EXPECT_EQ(r.code, 1);
}

// A script whose query at line 8 outlives the timeout.
const char* const kSlowScript =
    "statement ok\n"  // 1
    "CREATE TABLE s(x INTEGER)\n"
    "\n"
    "query I nosort\n"  // 4
    "SELECT x FROM s\n"
    "\n"
    "# slow\n"
    "query I nosort\n"  // 8
    "SELECT slow FROM s\n"
    "----\n"
    "1\n"
    "\n"
    "statement ok\n"  // 13
    "INSERT INTO s VALUES(1)\n"
    "\n"
    "query I nosort\n"  // 16
    "SELECT x FROM s\n"
    "----\n"
    "1\n";

FakeAnswers SlowAnswers() {
    FakeAnswers a;
    a["CREATE TABLE s(x INTEGER)"] = {};
    a["INSERT INTO s VALUES(1)"] = {};
    // The value is the one the script expects, so only the delay can make this record fail. The
    // answer is held until the runner abandons the run and so opens the gate.
    a["SELECT slow FROM s"] = Rows(1, {{B::Integer, "1"}}, true);
    // The fake keeps no table: this answer is the one after the insert, so
    // the first query, which expects none, fails if it ever runs.
    a["SELECT x FROM s"] = Rows(1, {{B::Integer, "1"}});
    return a;
}

TEST(SltCommand, RecordPastTimeoutStopsTheRunWithExitThree) {
    FakeEngine engine(SlowAnswers());
    const CommandRun r = RunText(engine, kSlowScript, {"--timeout", "1"});
    EXPECT_EQ(r.out,
              "failed at line 4: values differ: 1 values, expected 0: value 1 is 1, expected none\n"
              "failed at line 8: timeout\n"
              "1 passed, 2 failed\n");
    EXPECT_EQ(r.code, 3);
    // The tool is told while the engine still works, so that it can end
    // the process; here the told fake lets its answer go, and is waited for.
    EXPECT_EQ(engine.abandonedWith, 3);
    // The slow query is logged before it waits, so it ends the list; the insert after it was never
    // sent.
    EXPECT_EQ(*engine.log,
              (std::vector<std::string>{"CREATE TABLE s(x INTEGER)", "SELECT x FROM s", "SELECT slow FROM s"}));
}

TEST(SltCommand, FromLineRebuildsWithEarlierStatementsAndCountsTheRest) {
    FakeEngine engine(SlowAnswers());
    const CommandRun r = RunText(engine, kSlowScript, {"--timeout", "1", "--from-line", "9"});
    EXPECT_EQ(r.out, "2 passed, 0 failed\n");
    EXPECT_EQ(r.code, 0);
    // Still the initial value: the run was never abandoned.
    EXPECT_EQ(engine.abandonedWith, -1);
    EXPECT_EQ(*engine.log,
              (std::vector<std::string>{"CREATE TABLE s(x INTEGER)", "INSERT INTO s VALUES(1)", "SELECT x FROM s"}));
}

TEST(SltCommand, StatementErrorWantsAnEngineError) {
    FakeAnswers answers;
    answers["BROKEN"].error = "Syntax error";
    FakeEngine engine(std::move(answers));
    const CommandRun r =
        RunText(engine, "statement error\nBROKEN\n\nstatement error\nUNKNOWN\n\nstatement ok\nBROKEN\n");
    // UNKNOWN has no answer: the fake throws something that is not an
    // engine error, and a fault never passes for the error expected.
    EXPECT_EQ(r.out,
              "failed at line 4: SQL failed, but not with an engine error: the fake has no answer for: UNKNOWN\n"
              "failed at line 7: SQL failed: Syntax error - Native error: 99999\n"
              "1 passed, 2 failed\n");
}

// A comment and blank lines hold no record, so both counts are zero and the run succeeds.
TEST(SltCommand, EmptyScriptPasses) {
    FakeEngine engine({});
    const CommandRun r = RunText(engine, "# nothing\n\n");
    EXPECT_EQ(r.out, "0 passed, 0 failed\n");
    EXPECT_EQ(r.code, 0);
}

TEST(SltCommand, UnreadableOrFaultyFileExitsTwo) {
    vrd::test::TempDir dir;
    const std::string faulty = dir.File("faulty.test");
    std::ofstream(faulty) << "statement ok\nCREATE TABLE t(x INTEGER)\n\nquery I sideways\nSELECT x FROM t\n";
    FakeEngine engine({});
    // A missing file, a folder in place of a file, and a script that does not parse; each text
    // need only occur somewhere in the error output.
    const struct {
        std::string file;
        std::string err;
    } cases[] = {
        {dir.File("missing.test"), "cannot read"},
        {dir.Path().string(), "cannot read"},
        {faulty, "line 4: sort mode 'sideways' is not nosort, rowsort or valuesort"},
    };
    for (const auto& c : cases) {
        const CommandRun r = RunCommand(engine, {c.file});
        EXPECT_EQ(r.code, 2) << c.file;
        EXPECT_EQ(r.out, "") << c.file;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // A faulty file runs nothing at all.
    EXPECT_TRUE(engine.log->empty());
}

// Wrong arguments come out as an exception for the caller to handle, not as an exit code, unlike a
// file that cannot be read.
TEST(SltCommand, UsageErrors) {
    FakeEngine engine({});
    // In turn: no script, two scripts, an unknown option, a timeout without a value, then zero,
    // negative and not a number, a starting line of zero, one with trailing text, and an empty
    // engine label.
    const std::vector<std::string> cases[] = {
        {},
        {kSample, kSample},
        {kSample, "--bogus"},
        {kSample, "--timeout"},
        {kSample, "--timeout", "0"},
        {kSample, "--timeout", "-1"},
        {kSample, "--timeout", "soon"},
        {kSample, "--from-line", "0"},
        {kSample, "--from-line", "3x"},
        {kSample, "--engine", ""},
    };
    for (const auto& args : cases) {
        std::ostringstream out, err;
        EXPECT_THROW(RunSltCommand(args, engine.Binding(), out, err), SltUsageError) << ::testing::PrintToString(args);
    }
}

}  // namespace
}  // namespace vrdtool::slt::test
