// Two processes (vrdtool sql, multi-user) run the same statement over one
// file at once, each statement reading the very table it changes: the way
// the application takes new ids (MAX + 1) and the same shape for UPDATE and
// DELETE. Each statement must be one step between the processes, so no id
// is taken twice, no increment is lost and no row is deleted twice; inside
// a transaction (one statement or five to a transaction, as the application
// takes its ids) a statement reads what it changes under the lock the
// transaction keeps to its end, so no id is taken twice there either.
// VRD_LONG_TESTS runs 300 statements a process, five times over.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_size.h"

namespace vrd::test {
namespace {

ToolResult Sql(const std::string& file, const std::string& input) {
    return RunTool(VRDTOOL_PATH, {"sql", file}, input);
}

// The one result row of a query, its values joined by a tab.
std::string Row(const std::string& file, const std::string& query) {
    const ToolResult r = RunTool(VRDTOOL_PATH, {"sql", file, "-c", query});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t header = r.out.find('\n');
    if (header == std::string::npos) return "";
    std::string row = r.out.substr(header + 1);
    while (!row.empty() && row.back() == '\n') row.pop_back();
    return row;
}

struct RaceCase {
    const char* Name;
    std::string Setup;      // given the number of statements per process
    std::string Statement;  // run that often by each process
    std::string Check;      // a query over the result
    std::string Expected;   // its row, given the number of statements per process
    int32_t PerRun;         // changes the statement makes, each of one row
};

std::string Repeated(const std::string& text, int32_t times) {
    std::string out;
    for (int32_t i = 0; i < times; ++i) out += text;
    return out;
}

std::vector<RaceCase> Cases(int32_t n) {
    std::string rows;
    for (int32_t i = 1; i <= 2 * n + 10; ++i) rows += "INSERT INTO D VALUES (" + std::to_string(i) + ");\n";
    return {
        {"INSERT SELECT MAX + 1", "CREATE TABLE T (ID INTEGER, PRIMARY KEY (ID));\nINSERT INTO T VALUES (1);\n",
         "INSERT INTO T (ID) SELECT MAX(ID) + 1 FROM T;\n", "SELECT COUNT(*), COUNT(DISTINCT ID), MAX(ID) FROM T",
         std::to_string(2 * n + 1) + "\t" + std::to_string(2 * n + 1) + "\t" + std::to_string(2 * n + 1), 1},
        {"UPDATE from its own MAX",
         "CREATE TABLE C (ID INTEGER, V INTEGER);\nINSERT INTO C VALUES (1, 0);\nINSERT INTO C VALUES (2, 0);\n",
         "UPDATE C SET V = (SELECT MAX(V) FROM C) + 1 WHERE ID = 1;\n", "SELECT MAX(V), MIN(V) FROM C",
         std::to_string(2 * n) + "\t0", 1},
        {"DELETE its own MIN", "CREATE TABLE D (ID INTEGER);\nSTART TRANSACTION;\n" + rows + "COMMIT;\n",
         "DELETE FROM D WHERE ID = (SELECT MIN(ID) FROM D);\n", "SELECT COUNT(*), MIN(ID) FROM D",
         "10\t" + std::to_string(2 * n + 1), 1},
        // A table without a key: nothing but the lock keeps its ids apart.
        {"INSERT SELECT MAX + 1, a transaction each", "CREATE TABLE S (ID INTEGER, WHO VARCHAR(4));\nINSERT INTO S VALUES (1, 'a');\n",
         "START TRANSACTION;\nINSERT INTO S (ID, WHO) SELECT MAX(ID) + 1, 'p' FROM S;\nCOMMIT;\n",
         "SELECT COUNT(*), COUNT(DISTINCT ID), MAX(ID) FROM S",
         std::to_string(2 * n + 1) + "\t" + std::to_string(2 * n + 1) + "\t" + std::to_string(2 * n + 1), 1},
        {"INSERT SELECT MAX + 1, five to a transaction",
         "CREATE TABLE S (ID INTEGER, WHO VARCHAR(4));\nINSERT INTO S VALUES (1, 'a');\n",
         "START TRANSACTION;\n" + Repeated("INSERT INTO S (ID, WHO) SELECT MAX(ID) + 1, 'p' FROM S;\n", 5) + "COMMIT;\n",
         "SELECT COUNT(*), COUNT(DISTINCT ID), MAX(ID) FROM S",
         std::to_string(10 * n + 1) + "\t" + std::to_string(10 * n + 1) + "\t" + std::to_string(10 * n + 1), 5},
    };
}

TEST(IdRace, StatementsThatReadTheirOwnTargetAreOneStepBetweenProcesses) {
    const int32_t n = LongTests() ? 300 : 40;
    const int32_t runs = LongTests() ? 5 : 1;
    for (const RaceCase& c : Cases(n)) {
        for (int32_t run = 0; run < runs; ++run) {
            SCOPED_TRACE(std::string(c.Name) + ", run " + std::to_string(run));
            TempDir dir;
            const std::string file = dir.File("race.vdb");
            ASSERT_EQ(RunTool(VRDTOOL_PATH, {"create", file}).exitCode, 0);
            const ToolResult setup = Sql(file, c.Setup);
            ASSERT_EQ(setup.exitCode, 0) << setup.err;
            std::string script;
            for (int32_t i = 0; i < n; ++i) script += c.Statement;
            ToolResult first;
            ToolResult second;
            std::thread other([&] { second = Sql(file, script); });
            first = Sql(file, script);
            other.join();
            EXPECT_EQ(first.exitCode, 0) << first.err;
            EXPECT_EQ(second.exitCode, 0) << second.err;
            // Every statement changed exactly one row.
            for (const ToolResult* r : {&first, &second}) {
                size_t ones = 0;
                for (size_t at = r->out.find("affected 1\n"); at != std::string::npos;
                     at = r->out.find("affected 1\n", at + 1))
                    ++ones;
                EXPECT_EQ(ones, static_cast<size_t>(n * c.PerRun));
            }
            EXPECT_EQ(Row(file, c.Check), c.Expected);
            const ToolResult check = RunTool(VRDTOOL_PATH, {"check", file});
            EXPECT_EQ(check.exitCode, 0) << check.out;
        }
    }
}

}  // namespace
}  // namespace vrd::test
