#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/core/sqltext/lexer.h"
#include "engine/core/sqltext/sql_params.h"
#include "platform/rtl/errors.h"

namespace vrd {
namespace {

class LexerParams : public ::testing::Test {
protected:
    TVRDSQLParam* Add(const std::string& name, const std::string& value) {
        TVRDSQLParam* p = params.AddParam();
        p->Name = name;
        p->SetAsString(value);
        return p;
    }

    std::string Error(const std::string& text) {
        try {
            TVRDLexer lexer(text, false, &params);
        } catch (const EVRDException& e) {
            return e.what();
        }
        return "";
    }

    TVRDSQLParams params;
};

TEST_F(LexerParams, QuestionMarksBindByPositionAcrossCommands) {
    Add("first", "one");
    Add("second", "two");
    TVRDLexer lexer("select ?; update x set y = ?", false, &params);
    const TToken& a = lexer.Command(0).Tokens[1];
    const TToken& b = lexer.Command(1).Tokens[5];
    EXPECT_EQ(a.TokenType, tktParameter);
    EXPECT_EQ(a.Text, "Param1");
    EXPECT_EQ(a.ParamValue->GetAsString(), "one");
    EXPECT_EQ(b.Text, "Param2");
    EXPECT_EQ(b.ParamValue->GetAsString(), "two");
    EXPECT_EQ(Error("? ? ?"), "Value for parameter 'Param3' not found - Native error: 30358");
}

TEST_F(LexerParams, NamedParametersIgnoreAsciiCase) {
    Add("Name", "Ana");
    TVRDLexer lexer("a = :NAME or b = :[name] or c = :\"nAmE\"", false, &params);
    const auto& t = lexer.Command(0).Tokens;
    for (size_t i : {2u, 6u, 10u}) {
        EXPECT_EQ(t[i].TokenType, tktParameter) << i;
        EXPECT_EQ(t[i].ParamValue->GetAsString(), "Ana") << i;
    }
    EXPECT_EQ(t[2].Text, "NAME");
    EXPECT_EQ(t[6].Text, "name");
    EXPECT_EQ(Error(":other"), "Value for parameter 'other' not found - Native error: 30358");
}

TEST_F(LexerParams, ValuesAreCopiedWhenTheLexerIsMade) {
    TVRDSQLParam* p = Add("p", "before");
    TVRDLexer lexer(":p", false, &params);
    TToken copy;
    lexer.NextCommand();
    lexer.GetCurrentToken(copy);
    p->SetAsString("after");
    EXPECT_EQ(lexer.Command(0).Tokens[0].ParamValue->GetAsString(), "before");
    EXPECT_EQ(copy.ParamValue->GetAsString(), "before");
}

TEST_F(LexerParams, NoParamsLeavesMarksAsWords) {
    TVRDLexer lexer(":Name ?", true, &params);
    EXPECT_EQ(lexer.Command(0).Tokens[0].TokenType, tktString);
    EXPECT_EQ(lexer.Command(0).Tokens[0].Text, ":Name");
    EXPECT_EQ(lexer.Command(0).Tokens[1].Text, "?");
    EXPECT_EQ(lexer.Command(0).Tokens[0].ParamValue, nullptr);
    // Without a list every mark is missing its value.
    try {
        TVRDLexer none("?", false, nullptr);
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 30358);
    }
}

TEST_F(LexerParams, BackQuotedNamesAreNeverMarks) {
    // No parameter is given: a mark would fail for want of a value.
    TVRDLexer lexer("select `:a`, `?` from t", false, &params);
    const auto& t = lexer.Command(0).Tokens;
    EXPECT_EQ(t[1].TokenType, tktString);
    EXPECT_EQ(t[1].Text, ":a");
    EXPECT_EQ(t[3].TokenType, tktString);
    EXPECT_EQ(t[3].Text, "?");
}

TEST(SQLParams, ListOperations) {
    TVRDSQLParams params;
    EXPECT_EQ(params.FindParam("x"), nullptr);
    TVRDSQLParam* p = params.AddParam();
    p->Name = "Code";
    EXPECT_TRUE(p->IsNull());
    params.AddParam()->Name = "code";
    EXPECT_EQ(params.GetCount(), 2);
    EXPECT_EQ(params.FindParam("CODE"), p);  // the first of that name
    params.Clear();
    EXPECT_EQ(params.GetCount(), 0);
}

// Each place of the list is its own parameter; a place before or past it
// raises instead of reading beside the list, also on an empty list.
TEST(SQLParams, APlaceOutsideTheListRaises) {
    TVRDSQLParams params;
    EXPECT_THROW(params.GetParam(0), rtl::ERangeError);
    TVRDSQLParam* first = params.AddParam();
    TVRDSQLParam* second = params.AddParam();
    const struct {
        int32_t place;
        TVRDSQLParam* found;  // null: raises
    } cases[] = {{-1, nullptr}, {0, first}, {1, second}, {2, nullptr}, {1 << 20, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        if (c.found == nullptr) {
            EXPECT_THROW(params.GetParam(c.place), rtl::ERangeError);
        } else {
            EXPECT_EQ(params.GetParam(c.place), c.found);
        }
    }
}

}  // namespace
// Binding again follows the list as it is at each call: new values of the
// same parameters, the list cleared and made again in another order, a
// list of its own, a name no longer given, and then given again. Each step
// checks every mark (named and positional) against its parameter now.
TEST_F(LexerParams, RebindingFollowsTheListAsItIsNow) {
    Add("a", "1");
    Add("b", "2");
    TVRDLexer lexer("x = :a and y = :B and z = ? and w = :a", false, &params);
    const auto& t = lexer.Command(0).Tokens;
    auto marks = [&] {
        return t[2].ParamValue->GetAsString() + t[6].ParamValue->GetAsString() + t[10].ParamValue->GetAsString() +
               t[14].ParamValue->GetAsString();
    };
    ASSERT_EQ(marks(), "1211");
    TVRDSQLParams other;
    struct Step {
        const char* what;
        std::function<void()> change;
        TVRDSQLParams* list;
        bool bound;
        const char* expected;
    };
    const Step steps[] = {
        {"new values", [&] { params.GetParam(0)->SetAsString("3"), params.GetParam(1)->SetAsString("4"); }, &params,
         true, "3433"},
        {"unchanged", [] {}, &params, true, "3433"},
        {"made again in another order",
         [&] {
             params.Clear();
             Add("B", "5");
             Add("A", "6");
         },
         &params, true, "6556"},
        {"another list",
         [&] {
             other.AddParam()->Name = "b";
             other.GetParam(0)->SetAsString("7");
             other.AddParam()->Name = "a";
             other.GetParam(1)->SetAsString("8");
         },
         &other, true, "8778"},
        {"the first list again", [] {}, &params, true, "6556"},
        {"a name no longer given",
         [&] {
             params.Clear();
             Add("a", "9");
         },
         &params, false, "6556"},
        {"given again", [&] { Add("b", "0"); }, &params, true, "9099"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(lexer.RebindParams(step.list), step.bound);
        EXPECT_EQ(marks(), step.expected);
    }
}

// Binding in two steps: the values found are read where the list holds
// them (ParamValueOf) while the tokens keep those of the last write, and
// reach the tokens only when written. Values found and never written are
// of a list that may change or go before the next find: that find (on
// the list cleared and made again, or failing for a name no longer given)
// must not write them, and a write after a failed find writes nothing.
TEST_F(LexerParams, FoundValuesReachTheTokensOnlyWhenWritten) {
    Add("a", "1");
    Add("b", "2");
    TVRDLexer lexer("x = :a and y = :B and z = ? and w = :a", false, &params);
    const auto& t = lexer.Command(0).Tokens;
    const int32_t tokenNos[] = {2, 6, 10, 14};
    int32_t markNos[4];
    for (int i = 0; i < 4; ++i) {
        markNos[i] = lexer.MarkOf(t[static_cast<size_t>(tokenNos[i])].ParamValue.get());
        ASSERT_GE(markNos[i], 0);
    }
    EXPECT_EQ(lexer.MarkOf(nullptr), -1);
    EXPECT_EQ(lexer.ParamValueOf(-1), nullptr);
    EXPECT_EQ(lexer.ParamValueOf(4), nullptr);
    const auto tokens = [&] {
        std::string s;
        for (int32_t n : tokenNos) s += t[static_cast<size_t>(n)].ParamValue->GetAsString();
        return s;
    };
    const auto present = [&] {
        std::string s;
        for (int32_t n : markNos) s += lexer.ParamValueOf(n)->GetAsString();
        return s;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        bool found;  // what FindParamValues answers
        bool write;
        const char* present;  // after the find (and the write)
        const char* tokens;
    };
    const Step steps[] = {
        {"new values, found", [&] { params.GetParam(0)->SetAsString("3"), params.GetParam(1)->SetAsString("4"); }, true,
         false, "3433", "1211"},
        {"changed again in the list", [&] { params.GetParam(1)->SetAsString("5"); }, true, false, "3533", "1211"},
        {"written", [] {}, true, true, "3533", "3533"},
        {"found, the list then made again", [&] { params.GetParam(0)->SetAsString("6"); }, true, false, "6566", "3533"},
        {"found in the list made again",
         [&] {
             params.Clear();
             Add("B", "7");
             Add("A", "8");
         },
         true, false, "8778", "3533"},
        {"written after the list changed", [] {}, true, true, "8778", "8778"},
        {"found, then a name no longer given", [&] { params.GetParam(0)->SetAsString("9"); }, true, false, "8998",
         "8778"},
        {"a name no longer given",
         [&] {
             params.Clear();
             Add("a", "0");
         },
         false, true, "8778", "8778"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(lexer.FindParamValues(&params), step.found);
        EXPECT_EQ(lexer.ParamValuesPending(), step.found);
        if (step.write) lexer.WriteParamValues();
        EXPECT_FALSE(step.write && lexer.ParamValuesPending());
        EXPECT_EQ(present(), step.present);
        EXPECT_EQ(tokens(), step.tokens);
    }
}

}  // namespace vrd
