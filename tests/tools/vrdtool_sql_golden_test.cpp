// The application's SQL as golden scripts: each golden/NAME.sql runs through
// vrdtool sql, on a new database file and in memory, and must end well with
// exactly the standard output of golden/NAME.out. The tool runs under a
// fixed clock (the test build's vrd_fixed_clock_tool, the same subcommands),
// so that a script's output may show Now.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"

namespace {

using vrd::test::RunTool;
using vrd::test::ToolResult;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Now, as every script sees it.
constexpr const char* kNow = "2021-01-01 12:00:00";

std::vector<std::filesystem::path> Scripts() {
    std::vector<std::filesystem::path> scripts;
    for (const auto& entry : std::filesystem::directory_iterator(GOLDEN_DIR))
        if (entry.path().extension() == ".sql") scripts.push_back(entry.path());
    std::sort(scripts.begin(), scripts.end());
    return scripts;
}

TEST(VrdtoolSqlGolden, EveryScriptGivesItsOutputOnDiskAndInMemory) {
    const std::vector<std::filesystem::path> scripts = Scripts();
    ASSERT_FALSE(scripts.empty());
    for (const std::filesystem::path& script : scripts) {
        SCOPED_TRACE(script.filename().string());
        std::filesystem::path expectedPath = script;
        expectedPath.replace_extension(".out");
        const std::string expected = ReadText(expectedPath);
        const std::string input = ReadText(script);
        vrd::test::TempDir dir;
        const std::string file = dir.File("hotel.vdb");
        ToolResult r = RunTool(VRDTOOL_PATH, {"create", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const std::vector<std::string>& target : {std::vector<std::string>{file}, {"--memory"}}) {
            SCOPED_TRACE(target[0]);
            std::vector<std::string> args{kNow, "sql"};
            args.insert(args.end(), target.begin(), target.end());
            r = RunTool(FIXED_CLOCK_TOOL_PATH, args, input);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, expected);
        }
    }
}

}  // namespace
