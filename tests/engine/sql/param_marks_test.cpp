// The framework and the lexer agree on where the parameter marks of a text
// are: every parameter ParseSQL makes is one the lexer binds, and no other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/sqltext/lexer.h"
#include "engine/core/sqltext/sql_params.h"
#include "platform/data/params.h"
#include "tests/support/param_mark_cases.h"

namespace vrd {
namespace {

// The names of the lexer's named parameter tokens, in order. Every name of
// `known` gets a value; a mark the lexer finds beyond them fails with 30358.
std::vector<std::string> LexerMarks(const std::string& text, const std::vector<std::string>& known) {
    TVRDSQLParams params;
    for (const std::string& name : known) {
        TVRDSQLParam* p = params.AddParam();
        p->Name = name;
        p->SetAsString("v");
    }
    TVRDLexer lexer(text, false, &params);
    std::vector<std::string> marks;
    int positional = 0;
    for (int32_t c = 0; c < lexer.CommandCount(); ++c) {
        for (const TToken& t : lexer.Command(c).Tokens) {
            if (t.TokenType != tktParameter) continue;
            if (t.Text == "Param" + std::to_string(positional + 1)) {
                ++positional;  // a "?" mark
                continue;
            }
            marks.push_back(t.Text);
        }
    }
    return marks;
}

TEST(ParamMarks, ParseSQLFindsTheMarksTheLexerBinds) {
    for (const test::ParamMarkCase& c : test::ParamMarkCases()) {
        SCOPED_TRACE(c.Text);
        data::TParams params;
        params.ParseSQL(c.Text, true);
        std::vector<std::string> created;
        for (int i = 0; i < params.Count(); ++i) created.push_back(params[i].Name());
        EXPECT_EQ(created, test::DistinctMarks(c.Marks));
        try {
            EXPECT_EQ(LexerMarks(c.Text, created), c.Marks);
        } catch (const EVRDException& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

}  // namespace
}  // namespace vrd
