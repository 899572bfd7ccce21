#pragma once
// TVRDLexer: SQL text -> commands (split at ";") -> tokens.
//
// The whole text is tokenised when the lexer is made; every syntax error the
// lexer can find (unbalanced parentheses, an unterminated string, a bad
// character in a number, a parameter without a value) is raised from the
// constructor with its line and column. Parsers then walk the tokens of one
// command at a time: forward, one token of look-ahead, and back to a
// remembered token number to try another reading.
//
// Parameters (":name" and "?") are bound while tokenising: the token carries
// a copy of the value, so later changes to the parameter list do not reach it.
// Token copies share that value (ParamValue), so a copy taken by a parser
// stays valid for as long as the parser keeps it. RebindParams writes the
// present values into those shared copies, so that a text can be parsed
// again with new values without being tokenised again.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/core/sqltext/reserved_words.h"

namespace vrd {

class TVRDVariant;
class TVRDSQLParams;

enum TTokenType : uint8_t {
    tktNone = 0,
    tktString = 1,           // an identifier, a back-quoted name, an operator or any other word
    tktQuotedString = 2,     // a literal in single or double quotes, without them
    tktBracketedString = 3,  // a name in square brackets, without them
    tktInt = 4,
    tktFloat = 5,
    tktReservedWord = 6,
    tktParameter = 7,  // Text is the parameter's name
    tktLeftParenthesis = 8,
    tktRightParenthesis = 9,
    tktComma = 10,
    tktDot = 11,
};

struct TToken {
    TTokenType TokenType = tktNone;
    int16_t ReservedWordNo = kNoReservedWord;
    std::string Text;
    std::shared_ptr<TVRDVariant> ParamValue;  // the bound value of a parameter token
    int32_t Line = 0;                         // 1-based position of the first character
    int32_t Column = 0;
};

struct TSQLCommand {
    std::vector<TToken> Tokens;
    int32_t CurrentTokenNo = 0;
    int32_t TokenCount() const { return static_cast<int32_t>(Tokens.size()); }
};

// What the expression layer learnt about the subquery that starts at a
// token. A statement is parsed again for every binding test, type question
// and run, and each parse makes the nodes of its subqueries anew; without
// these facts every level would parse and plan the levels inside it again
// for each question, a cost exponential in the depth. They hold as long as
// the tokens do (the tables a statement names keep their structure while it
// is parsed and run).
struct TSubqueryFacts {
    // The token after the subquery; -1 until it was parsed once.
    int32_t EndTokenNo = -1;
    bool Correlated = false;
    // A parameter inside it: a run with other values may give its column
    // another type, so the type and size are not kept.
    bool HasParameters = false;
    bool TypeKnown = false;
    DataType Type = DataType::None;
    bool SizeKnown = false;
    int32_t Size = 0;
};

class TVRDLexer {
public:
    // Tokenises sqlText. params may be null; with noParams a name after a
    // colon and a question mark stay plain words.
    TVRDLexer(std::string sqlText, bool noParams, const TVRDSQLParams* params);
    ~TVRDLexer();
    TVRDLexer(const TVRDLexer&) = delete;
    TVRDLexer& operator=(const TVRDLexer&) = delete;

    const std::string& SQLText() const { return sqlText_; }
    const TVRDSQLParams* Params() const { return params_; }
    bool NoParams() const { return noParams_; }
    int32_t CommandCount() const { return static_cast<int32_t>(commands_.size()); }
    const TSQLCommand& Command(int32_t i) const { return commands_.at(static_cast<size_t>(i)); }
    int32_t CurrentCommandNo() const { return currentCommandNo_; }

    // Makes the next command current; false when there is none.
    bool NextCommand();
    // Makes command n current (its own token position kept); false, and
    // nothing changed, when there is no such command.
    bool SetCurrentCommandNo(int32_t n);

    // A copy of the current token; past the end (or with no current command)
    // the copy has type tktNone and the result is false. Past the end of a
    // command the copy keeps the line and column of its last token.
    bool GetCurrentToken(TToken& token) const;
    // A copy of the token after the current one, without moving.
    bool LookNextToken(TToken& token) const;
    // LookNextToken, then the current token number grows by one (also at the end).
    bool GetNextToken(TToken& token);

    int32_t GetCurrentTokenNo() const;
    // Sets the current token number; true when n names a token of the command.
    bool SetCurrentTokenNo(int32_t n);
    bool GoToToken(int32_t n, TToken& token);

    // Building token lists in code: AddCommand appends an empty command and
    // makes it current; AddToken appends a copy to the current command (one
    // is added first when there is none) and makes it current.
    void AddCommand();
    void AddToken(const TToken& token);

    // The facts of the subquery that starts at token tokenNo of command
    // commandNo (empty ones the first time).
    TSubqueryFacts& SubqueryFacts(int32_t commandNo, int32_t tokenNo) { return subqueries_[{commandNo, tokenNo}]; }
    // Binds every mark of the text to the present values of params, as the
    // constructor did: ":name" by name, "?" by position. False, with
    // nothing changed, when a mark has no value now (tokenising the text
    // anew then reports it).
    bool RebindParams(const TVRDSQLParams* params);
    // RebindParams in two steps, for a statement that reads the values
    // where params holds them: FindParamValues looks every mark's value up
    // (false, nothing changed, as above), and the tokens take them only at
    // WriteParamValues. Until then the tokens hold the values of an earlier
    // run; whatever reads a token (a parse, a statement's run from its
    // tokens) writes them first, in the same run: the values found are
    // pointers into params, valid while that list stays as it is.
    // ParamValueOf answers in both states.
    bool FindParamValues(const TVRDSQLParams* params);
    void WriteParamValues();
    bool ParamValuesPending() const { return valuesPending_; }
    // The number of the mark a parameter token's value belongs to (its
    // ParamValue), or -1.
    int32_t MarkOf(const TVRDVariant* tokenValue) const;
    // The present value of mark n: where params holds it while the values
    // found wait to be written, else the token's own copy; nullptr for no
    // such mark.
    const TVRDVariant* ParamValueOf(int32_t n) const;
    // Back to before the first command, every command at its first token.
    // The subquery facts go: a type, a size or a correlation holds for one
    // run only, as the tables and the parameter values of the next run may
    // differ.
    void Rewind();

private:
    TSQLCommand* Current();
    const TSQLCommand* Current() const;
    bool TokenAt(int32_t n, TToken& token) const;

    std::string sqlText_;
    const TVRDSQLParams* params_;
    bool noParams_;
    std::vector<TSQLCommand> commands_;
    int32_t currentCommandNo_ = -1;
    std::map<std::pair<int32_t, int32_t>, TSubqueryFacts> subqueries_;
    // Every mark bound while tokenising: its value, and the parameter's
    // name (":name") or position ("?", numbered from 0).
    struct TParamMark {
        std::shared_ptr<TVRDVariant> Value;
        std::string Name;
        int32_t Position = -1;
    };
    std::vector<TParamMark> marks_;
    // RebindParams' values, kept for the next call, and the list and its
    // version they were found in (none: look them up).
    std::vector<const TVRDVariant*> reboundValues_;
    const TVRDSQLParams* reboundFrom_ = nullptr;
    uint64_t reboundVersion_ = 0;
    // The values found last are not yet in the tokens.
    bool valuesPending_ = false;

    friend class LexerScanner;
};

// The token is a reserved word with number n; n = kNoReservedWord matches any
// reserved word.
bool IsReservedWord(const TToken& token, int32_t n);

}  // namespace vrd
