// vrdtool slt from outside, as a script runs it: --help names it and tells
// of the decimal point, a usage error exits 2 with the usage line, and a run
// over the tool's own new database (a file under $TMPDIR, or in memory)
// gives the engine's answers and leaves nothing in $TMPDIR.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(VrdtoolSlt, HelpAndUsage) {
    const vrd::test::ToolResult help = vrd::test::RunTool(VRDTOOL_PATH, {"--help"});
    EXPECT_NE(help.out.find("\n  slt FILE.test [--memory]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("slt prints R and T values with a decimal point"), std::string::npos);

    const vrd::test::ToolResult usage = vrd::test::RunTool(VRDTOOL_PATH, {"slt", "--timeout", "0", "x.test"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.out, "");
    const std::string expected =
        "vrdtool slt: --timeout needs a number of seconds above 0\nusage: vrdtool slt FILE.test";
    EXPECT_EQ(usage.err.rfind(expected, 0), 0u) << usage.err;
}

TEST(VrdtoolSlt, RunsOnANewDatabaseAndLeavesNothingBehind) {
    vrd::test::TempDir dir;
    const std::string script = dir.File("small.test");
    std::ofstream(script) << "statement error\nTHIS IS NOT SQL\n\n"
                             "query I nosort\nSELECT a FROM nothing_here\n----\n1\n";
    const std::filesystem::path tmp = dir.Path() / "tmp";
    std::filesystem::create_directory(tmp);
    vrd::test::ScopedEnv tmpdir("TMPDIR", tmp.string());
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "file");
        std::vector<std::string> args = {"slt", script};
        if (inMemory) args.push_back("--memory");
        const vrd::test::ToolResult r = vrd::test::RunTool(VRDTOOL_PATH, args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.out.rfind("failed at line 4: SQL failed: Error on opening table \"nothing_here\"", 0), 0u) << r.out;
        EXPECT_TRUE(r.out.ends_with("\n1 passed, 1 failed\n")) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the database's folder is removed";
    }
}

}  // namespace
