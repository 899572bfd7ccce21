#include <gtest/gtest.h>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"

namespace {

TEST(Vrdtool, HelpListsSubcommandsAndExitsZero) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("subcommands:"), std::string::npos);
}

TEST(Vrdtool, UnknownSubcommandIsAUsageError) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"no-such-command"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown subcommand"), std::string::npos);
}

}  // namespace
