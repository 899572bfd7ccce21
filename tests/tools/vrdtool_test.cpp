/*
 * Runs the vrdtool program and checks its command-line contract: help goes to standard output with
 * exit code 0, while an unknown subcommand is reported on standard error with exit code 2.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"

namespace {

TEST(Vrdtool, HelpListsSubcommandsAndExitsZero) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("subcommands:"), std::string::npos);
}

TEST(Vrdtool, EverySubcommandAnswersHelpWithItsUsage) {
    for (const char* name : {"sql", "create", "check", "eval", "types", "slt"}) {
        SCOPED_TRACE(name);
        for (const char* flag : {"--help", "-h"}) {
            auto r = vrd::test::RunTool(VRDTOOL_PATH, {name, flag});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // With a start of 0, rfind can match only at position 0, so this asks that the output
            // begins with the usage text.
            EXPECT_EQ(r.out.rfind(std::string("usage: vrdtool ") + name, 0), 0u) << r.out;
        }
    }
}

TEST(Vrdtool, UnknownSubcommandIsAUsageError) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"no-such-command"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown subcommand"), std::string::npos);
}

}  // namespace
