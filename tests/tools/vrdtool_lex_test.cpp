/*
 * Feeds SQL text to the tool's lex command and compares the complete output. The cases go from
 * plain tokens through escapes and parameters to the two failure codes, and each runs the tool
 * afresh.
 */
#include <gtest/gtest.h>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"

namespace {

TEST(VrdtoolLex, PrintsTypeLineColumnAndText) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"lex"}, "SELECT a.b, 'it''s'\nFROM [my table];;`select`");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The two semicolons give one bare ";" line, yet both count as columns, so the last token
    // stands at 18. Its back quotes leave it type 6, like the bare SELECT.
    EXPECT_EQ(r.out,
              "6 1 1 SELECT\n"
              "1 1 8 a\n"
              "11 1 9 .\n"
              "1 1 10 b\n"
              "10 1 11 ,\n"
              "2 1 13 it's\n"
              "6 2 1 FROM\n"
              "3 2 6 my table\n"
              ";\n"
              "6 2 18 select\n");
}

TEST(VrdtoolLex, EscapesControlCharactersAndKeepsUtf8) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"lex"}, "'a\tb\\c\r\nd' \"ação\"");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "2 1 1 a\\tb\\\\c\\r\\nd\n2 2 4 ação\n");
}

TEST(VrdtoolLex, BindsParametersAsStrings) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"lex", "--param", "name=Ana", "--arg", "1", "--arg", "2"},
                                "? :NAME ?");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A parameter given as name serves :NAME, so case does not matter.
    EXPECT_EQ(r.out, "7 1 1 Param1\n7 1 3 NAME\n7 1 9 Param2\n");
    r = vrd::test::RunTool(VRDTOOL_PATH, {"lex", "--noparams"}, ":x ?");
    EXPECT_EQ(r.out, "1 1 1 :x\n1 1 4 ?\n");
}

TEST(VrdtoolLex, EngineErrorsExitOneUsageErrorsTwo) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"lex"}, "select ?");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Value for parameter 'Param1' not found - Native error: 30358\n");
    r = vrd::test::RunTool(VRDTOOL_PATH, {"lex"}, "f(a");
    EXPECT_EQ(r.exitCode, 1);
    // Column 2 is the opening parenthesis left unclosed, not the end of the text.
    EXPECT_EQ(r.err, "Missing symbol ')' at line 1, column 2 - Native error: 30059\n");
    EXPECT_EQ(vrd::test::RunTool(VRDTOOL_PATH, {"lex", "--param", "novalue"}).exitCode, 2);
    EXPECT_EQ(vrd::test::RunTool(VRDTOOL_PATH, {"lex", "--arg"}).exitCode, 2);
    EXPECT_EQ(vrd::test::RunTool(VRDTOOL_PATH, {"lex", "--bogus"}).exitCode, 2);
}

}  // namespace
