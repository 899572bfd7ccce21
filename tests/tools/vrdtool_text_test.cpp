#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace {

using vrd::test::RunTool;

struct ToolCase {
    std::vector<std::string> args;
    std::string out;
};

void ExpectOutputs(const std::vector<ToolCase>& cases) {
    for (const auto& c : cases) {
        auto r = RunTool(VRDTOOL_PATH, c.args);
        std::string shown;
        for (const auto& a : c.args) shown += " '" + a + "'";
        EXPECT_EQ(r.exitCode, 0) << shown << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << shown;
    }
}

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

TEST(VrdtoolLike, ManyPercentSignsOverALongTextAnswer) {
    auto r = RunTool(VRDTOOL_PATH, {"like", std::string(5000, 'a'), std::string(30, '%') + "b"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "False\n");
}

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
