/*
 * Checks the tool's reserved command both ways: without arguments it lists the table of words with
 * their codes, and with words it prints only the code of each, in the order given.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(VrdtoolReserved, ListsTheWholeTableInCodeOrder) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"reserved"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 292u);
    EXPECT_EQ(lines[0], "0 VERDANIL");
    EXPECT_EQ(lines[179], "179 SELECT");
    EXPECT_EQ(lines[230], "230 PASSWORD");
    EXPECT_EQ(lines[266], "266 TRUNCATE");
    EXPECT_EQ(lines[291], "291 RNDUP");
}

TEST(VrdtoolReserved, GivesTheCodeOfEachWord) {
    auto r = vrd::test::RunTool(VRDTOOL_PATH, {"reserved", "select", "PASSWORD", "Truncate", "customer", "verdanil"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Case does not matter in the lookup. The table's codes run from 0 to 291, so customer, which
    // is not reserved, gets 292, one past the last.
    EXPECT_EQ(r.out, "179\n230\n266\n292\n0\n");
}

}  // namespace
