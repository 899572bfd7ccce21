// The processor's walk over the commands of a text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/statements/sql_union.h"
#include "engine/sql/statements/statement_text.h"
#include "tests/engine/sql/statements/statement_test_support.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

// Drives the processor by hand: set the text, start a run, then parse command by command, with the
// current statement read from the processor after each step. The tests pin down how long that
// statement lives, both after a run that reaches the end and after one that breaks off in an
// error.
TEST(SQLProcessor, ParsesOneCommandAfterAnother) {
    test::StatementParser parser;
    TVRDSQLProcessor& processor = parser.Processor();
    // The commands differ in letter case, spacing and parentheses, yet give the same form of tree;
    // only the table name keeps its spelling.
    processor.SetSQLText("select * from a;\nSELECT * FROM B ; (SELECT * FROM C)");
    processor.StartRun();
    std::vector<std::string> forms;
    while (processor.ParseNextCommand()) {
        auto* query = dynamic_cast<TVRDSQLUnion*>(processor.GetCommand());
        ASSERT_NE(query, nullptr);
        forms.push_back(QueryText(*query));
    }
    EXPECT_EQ(forms, (std::vector<std::string>{"(query (select (items *) (from (table \"a\"))))",
                                               "(query (select (items *) (from (table \"B\"))))",
                                               "(query (select (items *) (from (table \"C\"))))"}));
    // The last statement stays until the next run.
    EXPECT_NE(processor.GetCommand(), nullptr);
    processor.StartRun();
    EXPECT_EQ(processor.GetCommand(), nullptr);
}

TEST(SQLProcessor, AFailedParseLeavesNoStatement) {
    test::StatementParser parser;
    TVRDSQLProcessor& processor = parser.Processor();
    // The first command is sound; the second goes wrong at Y, which follows a complete condition.
    processor.SetSQLText("SELECT * FROM A; SELECT * FROM B WHERE X = 1 Y");
    processor.StartRun();
    ASSERT_TRUE(processor.ParseNextCommand());
    EXPECT_EQ(test::NativeErrorOf([&] { processor.ParseNextCommand(); }), 20260);
    // The statement of the first command is gone too, so a caller cannot run it again by mistake
    // after the error.
    EXPECT_EQ(processor.GetCommand(), nullptr);
}

}  // namespace
}  // namespace vrd
