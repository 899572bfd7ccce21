#pragma once
// Runs a program with arguments and standard input; collects its output.

#include <string>
#include <vector>

namespace vrd::test {

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args, const std::string& input = "");

}  // namespace vrd::test
