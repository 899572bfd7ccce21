/*
 * Checks how SQL text becomes commands and tokens when a TVRDLexer is constructed, and how callers
 * then read them. Most tests pass a text through Lex, which lexes it without parameters and has
 * Render flatten the result into one string, so a single comparison covers token kinds, texts,
 * command splits and, on request, positions. LexError does the same for texts that must fail,
 * turning the exception into its message. The last tests work on a lexer directly, since they
 * depend on its current command and token, which move from call to call.
 */
#include "engine/core/sqltext/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/base/exception.h"

namespace vrd {
namespace {

// Each token as "TYPE:TEXT@LINE:COLUMN", tokens of a command joined by " ",
// commands by " ; ".
std::string Render(const TVRDLexer& lexer, bool positions = false) {
    // Reads by index through Command, so the current command and token stay where they are and a
    // const lexer is enough.
    std::string out;
    for (int32_t c = 0; c < lexer.CommandCount(); ++c) {
        // The separator goes in before the tokens are looked at, so a command without tokens still
        // shows, as a trailing " ; ".
        if (c > 0) out += " ; ";
        const auto& tokens = lexer.Command(c).Tokens;
        for (size_t t = 0; t < tokens.size(); ++t) {
            if (t > 0) out += ' ';
            // The kind is written as its number, so the expected strings in these tests depend on
            // the numeric values of the token types.
            out += std::to_string(tokens[t].TokenType) + ":" + tokens[t].Text;
            if (positions) out += "@" + std::to_string(tokens[t].Line) + ":" + std::to_string(tokens[t].Column);
        }
    }
    return out;
}

// Parameters are switched off, so ':Name' and '?' come out as plain words instead of failing for
// want of a value.
std::string Lex(const std::string& text, bool positions = false) {
    TVRDLexer lexer(text, true, nullptr);
    return Render(lexer, positions);
}

// The engine message of the failure lexing text gives, or "" when none.
std::string LexError(const std::string& text, bool noParams = true) {
    try {
        // Lexing happens in the constructor, so building the object is enough to raise the error.
        // Only EVRDException is turned into text; another exception would escape and fail the
        // test.
        TVRDLexer lexer(text, noParams, nullptr);
    } catch (const EVRDException& e) {
        return e.what();
    }
    return "";
}

// The less obvious splits: a minus belongs to a number only within its exponent, so '1.5e-3' is
// one token but '1-3' is three; a point followed by a digit starts a number even right after a
// name, as in 'a.5'; and a comment does not end a word, so 'a--x', a line break and 'b' give 'ab',
// while a blank before the comment keeps them apart.
TEST(Lexer, SplitsTokensByKind) {
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"SELECT a.b, 'it''s' FROM [my table];", "6:SELECT 1:a 11:. 1:b 10:, 2:it's 6:FROM 3:my table"},
        {"1.5e-3", "5:1.5e-3"},
        {"1E+5 2e5 7", "5:1E+5 5:2e5 4:7"},
        {"1-3", "4:1 1:- 4:3"},
        {".5", "5:.5"},
        {"a.5", "1:a 5:.5"},
        {"t.*", "1:t 11:. 1:*"},
        {"x <> y", "1:x 1:<> 1:y"},
        {"x>=y", "1:x 1:>= 1:y"},
        {"x<=y x<y x>y x=y", "1:x 1:<= 1:y 1:x 1:< 1:y 1:x 1:> 1:y 1:x 1:= 1:y"},
        {"a||b", "1:a 1:|| 1:b"},
        {"a|b", "1:a 1:| 1:b"},
        {"a+b-c*d/e", "1:a 1:+ 1:b 1:- 1:c 1:* 1:d 1:/ 1:e"},
        {"f(x,y)", "1:f 8:( 1:x 10:, 1:y 9:)"},
        {"\"double \"\"q\"\"\"", "2:double \"q\""},
        {"[a]]b]", "3:a]b"},
        {"`weird name`", "1:weird name"},
        {"`a\\`b` `x``y`", "1:a`b 1:x`y"},
        {"a--x\nb", "1:ab"},
        {"a --x\nb", "1:a 1:b"},
        {"a/* c */b", "1:ab"},
        {"a /* unclosed", "1:a"},
        {"VERDANIL verdanil", "1:VERDANIL 1:verdanil"},
        {"select From", "6:select 6:From"},
        {":Name ?", "1::Name 1:?"},
        {"N'x'", "1:N'x'"},
    };
    for (const auto& c : cases) EXPECT_EQ(Lex(c.text), c.tokens) << c.text;
}

TEST(Lexer, ReservedWordNumbers) {
    TVRDLexer lexer("SELECT verdanil `select` [from] password truncate name", true, nullptr);
    ASSERT_TRUE(lexer.NextCommand());
    const auto& t = lexer.Command(0).Tokens;
    // Stops the test here on a wrong count, since the checks below index up to t[6].
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0].ReservedWordNo, 179);
    EXPECT_EQ(t[1].TokenType, tktString);  // entry 0 is never reserved
    EXPECT_EQ(t[1].ReservedWordNo, 292);
    EXPECT_EQ(t[2].TokenType, tktReservedWord);  // back-quoted: a keyword without a number
    EXPECT_EQ(t[2].ReservedWordNo, 292);
    // Given kNoReservedWord, IsReservedWord accepts any token of the keyword kind, even one
    // without a number of its own; given a number, it needs that very keyword.
    EXPECT_TRUE(IsReservedWord(t[2], kNoReservedWord));
    EXPECT_FALSE(IsReservedWord(t[2], 179));
    EXPECT_EQ(t[3].TokenType, tktBracketedString);
    EXPECT_EQ(t[3].ReservedWordNo, 292);
    EXPECT_EQ(t[4].ReservedWordNo, 230);
    EXPECT_EQ(t[5].ReservedWordNo, 266);
    EXPECT_EQ(t[6].ReservedWordNo, 292);
    EXPECT_TRUE(IsReservedWord(t[0], 179));
    EXPECT_TRUE(IsReservedWord(t[0], kNoReservedWord));
    EXPECT_FALSE(IsReservedWord(t[0], 90));
    EXPECT_FALSE(IsReservedWord(t[6], kNoReservedWord));
}

TEST(Lexer, LinesAndColumns) {
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"a --c\nb", "1:a@1:1 1:b@2:1"},
        {"\tx\r\n  y", "1:x@1:2 1:y@2:3"},  // a tab takes a column, a carriage return none
        {"a /* 1\n2 */ b", "1:a@1:1 1:b@2:6"},
        {"'x\ny' z", "2:x\ny@1:1 1:z@2:4"},
        {"--only\n--comments\nq", "1:q@3:1"},
        {"--x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Lex(c.text, true), c.tokens) << c.text;
}

// A semicolon inside quotes does not split, and stretches holding only blanks or comments make no
// command. Columns run on across commands, so the b of 'a;b' is at column 3.
TEST(Lexer, CommandsAreSplitAtSemicolons) {
    EXPECT_EQ(Lex("a;; b ;"), "1:a ; 1:b");
    EXPECT_EQ(Lex("a;;b"), "1:a ; 1:b");
    EXPECT_EQ(Lex(" ; -- x\n ; /* */"), "");
    EXPECT_EQ(Lex("'a;b'"), "2:a;b");
    EXPECT_EQ(Lex("a;b", true), "1:a@1:1 ; 1:b@1:3");
}

// Unterminated text is reported where it opens, a bad number at the offending character. For
// parentheses the position is that of the last one of the surplus kind: 'f((a)' names column 3,
// although that one is closed. In 'f(a;)' the semicolon ends the first command with one still
// open, so the later ')' cannot make up for it.
TEST(Lexer, SyntaxErrors) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"12abc", "Invalid numeric symbol 'a' at line 1, column 3 - Native error: 30062"},
        {"x\n 1.2_", "Invalid numeric symbol '_' at line 2, column 5 - Native error: 30062"},
        {"f((a)", "Missing symbol ')' at line 1, column 3 - Native error: 30059"},
        {"f(a))", "Unexpected symbol ')' found at line 1, column 5 - Native error: 30060"},
        {"f(a;)", "Missing symbol ')' at line 1, column 2 - Native error: 30059"},
        {"'never closed", "Unterminated string at line 1, column 1 - Native error: 30061"},
        {"a\n  [name", "Unterminated string at line 2, column 3 - Native error: 30061"},
        {"`a\\", "Unterminated string at line 1, column 1 - Native error: 30061"},
    };
    for (const auto& c : cases) EXPECT_EQ(LexError(c.text), c.message) << c.text;
    // Only the balance at the end of a command counts.
    EXPECT_EQ(LexError(")("), "");
    EXPECT_EQ(LexError("f(a); g(b)"), "");
}

TEST(Lexer, WalksTokensForwardAndBack) {
    TVRDLexer lexer("a b c; d", true, nullptr);
    TToken t;
    // A new lexer stands before its first command, so there is no current token until NextCommand
    // is called.
    EXPECT_EQ(lexer.CurrentCommandNo(), -1);
    EXPECT_FALSE(lexer.GetCurrentToken(t));
    EXPECT_EQ(t.TokenType, tktNone);
    ASSERT_TRUE(lexer.NextCommand());
    ASSERT_TRUE(lexer.GetCurrentToken(t));
    EXPECT_EQ(t.Text, "a");
    // Looking ahead fills t but leaves the current token at 0, as the number checked below shows.
    ASSERT_TRUE(lexer.LookNextToken(t));
    EXPECT_EQ(t.Text, "b");
    EXPECT_EQ(lexer.GetCurrentTokenNo(), 0);
    ASSERT_TRUE(lexer.GetNextToken(t));
    EXPECT_EQ(t.Text, "b");
    const int32_t saved = lexer.GetCurrentTokenNo();
    ASSERT_TRUE(lexer.GetNextToken(t));
    EXPECT_EQ(t.Text, "c");
    EXPECT_FALSE(lexer.GetNextToken(t));  // moves past the end all the same
    EXPECT_EQ(t.TokenType, tktNone);
    EXPECT_EQ(t.Text, "");
    // Where the command stops: the last token's position.
    EXPECT_EQ(t.Line, 1);
    EXPECT_EQ(t.Column, 5);
    // The failed step still moved the number to 3, one past the last token, so a caller that wants
    // to go on from an earlier place must save the number first, as done with saved.
    EXPECT_EQ(lexer.GetCurrentTokenNo(), 3);
    EXPECT_FALSE(lexer.GetCurrentToken(t));
    ASSERT_TRUE(lexer.GoToToken(saved, t));
    EXPECT_EQ(t.Text, "b");
    // The command has tokens 0 to 2, so 3 is refused here, although stepping forward could reach
    // it.
    EXPECT_FALSE(lexer.SetCurrentTokenNo(3));
    EXPECT_TRUE(lexer.SetCurrentTokenNo(2));
    // The next command starts at its own first token, wherever the walk stood in the previous one.
    ASSERT_TRUE(lexer.NextCommand());
    ASSERT_TRUE(lexer.GetCurrentToken(t));
    EXPECT_EQ(t.Text, "d");
    EXPECT_FALSE(lexer.NextCommand());
}

TEST(Lexer, BuildsTokenListsInCode) {
    TVRDLexer lexer("", true, nullptr);
    EXPECT_EQ(lexer.CommandCount(), 0);
    TToken t;
    t.TokenType = tktString;
    t.Text = "x";
    lexer.AddToken(t);  // no command yet: one is made
    // Reusing t is fine because the lexer keeps its own copy: the first token still renders as x.
    t.Text = "y";
    lexer.AddToken(t);
    // Adding a token makes it the current one, so the number is 1 after two of them.
    EXPECT_EQ(lexer.GetCurrentTokenNo(), 1);
    lexer.AddCommand();
    EXPECT_EQ(lexer.CurrentCommandNo(), 1);
    // The added command is empty but counted, hence the separator with nothing after it; lexing
    // text, by contrast, drops empty commands.
    EXPECT_EQ(Render(lexer), "1:x 1:y ; ");
}

}  // namespace
}  // namespace vrd
