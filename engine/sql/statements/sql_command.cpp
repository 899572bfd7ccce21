/*
 * Supplies the token reading, shared grammar steps and error raising that statement parsers are
 * built from. The steps work on Token, a copy of the lexer's current token, and leave it on the
 * first token they did not consume, so they can be chained. Code that moves the lexer directly
 * makes that copy stale until CurrentToken is called.
 */
#include "engine/sql/statements/sql_command.h"

#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/values/variant.h"

namespace vrd {

namespace {
// Counted per thread, so parses running on different threads do not use up each other's depth.
thread_local int32_t statementNesting = 0;
}  // namespace

// The limit is tested before counting, because a constructor that throws gets no destructor call.
// Level 256 is accepted and level 257 raises.
TVRDParseNesting::TVRDParseNesting(const TToken& at) {
    if (statementNesting >= kMaxStatementNesting) throw EVRDException(kErrExpressionTooDeep, {at.Line, at.Column});
    ++statementNesting;
}

// Runs during unwinding too, so a parse error deep inside gives back its levels.
TVRDParseNesting::~TVRDParseNesting() { --statementNesting; }

// Parsing cannot start here, since a virtual call in a base constructor would not reach the
// derived Parse.
TVRDSQLCommand::TVRDSQLCommand(CreateKey, TVRDLexer& lexer, TVRDBaseQuery* query) : Lexer(&lexer), Query(query) {}

TVRDSQLCommand::~TVRDSQLCommand() = default;

bool TVRDSQLCommand::CurrentToken() { return Lexer->GetCurrentToken(Token); }

bool TVRDSQLCommand::NextToken() { return Lexer->GetNextToken(Token); }

// On a wrong kind the lexer has already moved, and Token is the offending token.
void TVRDSQLCommand::ExpectNextToken(TTokenKinds kinds, int32_t code, std::string_view format) {
    if (!NextToken()) RaisePositionAt(30161, sqlmsg::kUnexpectedEnd, Token);
    if (!kinds.Empty() && !kinds.Has(Token.TokenType)) RaiseAt(code, format, Token);
}

std::string TVRDSQLCommand::TokenName() const {
    if (Token.TokenType == tktParameter) return Token.ParamValue ? Token.ParamValue->GetAsString() : std::string();
    return Token.Text;
}

// The outputs are cleared first, so nothing from an earlier call survives.
void TVRDSQLCommand::ParseTableName(std::string& databaseFile, std::string& tableName, bool& inMemory,
                                    std::string& password, std::string& alias) {
    databaseFile.clear();
    tableName.clear();
    inMemory = false;
    password.clear();
    alias.clear();
    if (!kNameKinds.Has(Token.TokenType)) RaiseAt(30230, sqlmsg::kTableNameExpected, Token);
    // Tested before the name is read, because kNameKinds also accepts reserved words and would
    // take MEMORY as the table.
    if (IsWord(sqlword::kMemory)) {
        inMemory = true;
        NextToken();
        if (!kNameKinds.Has(Token.TokenType)) RaiseAt(30231, sqlmsg::kTableNameExpected, Token);
    }
    tableName = TokenName();
    NextToken();
    if (Token.TokenType == tktDot) {
        // For db.t the first name read was the file's: databaseFile becomes db and tableName is
        // read again as t.
        databaseFile = std::move(tableName);
        NextToken();
        tableName = TokenName();
        NextToken();
    }
    // A bare alias cannot be a reserved word, so PASSWORD is left for the test below.
    ParseAlias(alias);
    if (IsWord(sqlword::kPassword)) {
        NextToken();
        if (Token.TokenType != tktQuotedString && Token.TokenType != tktParameter)
            RaiseAt(30238, sqlmsg::kPasswordExpected, Token);
        password = TokenName();
        NextToken();
    }
}

bool TVRDSQLCommand::ParseAlias(std::string& alias) {
    if (IsWord(sqlword::kAs)) {
        NextToken();
        if (!TTokenKinds{tktString, tktQuotedString, tktBracketedString, tktParameter}.Has(Token.TokenType))
            RaiseAt(30177, sqlmsg::kPseudonymExpected, Token);
    } else if (!TTokenKinds{tktString, tktBracketedString, tktParameter}.Has(Token.TokenType)) {
        return false;
    }
    alias = TokenName();
    NextToken();
    return true;
}

// Appends without clearing the list. Parameters are refused here, so the raw token text is enough.
void TVRDSQLCommand::ParseNameList(std::vector<std::string>& list) {
    constexpr TTokenKinds kinds{tktString, tktQuotedString, tktBracketedString};
    if (!kinds.Has(Token.TokenType)) RaiseAt(10408, sqlmsg::kFieldNameExpectedExpression, Token);
    list.push_back(Token.Text);
    NextToken();
    while (Token.TokenType == tktComma) {
        ExpectNextToken(kinds, 10406, sqlmsg::kUnexpectedToken);
        list.push_back(Token.Text);
        NextToken();
    }
}

void TVRDSQLCommand::ParseFieldList(TVRDFields& fields) {
    for (;;) {
        // Kept because parsing the expression moves on, while the message must point at where the
        // entry begins.
        const TToken first = Token;
        TVRDExpression expression;
        expression.ParseValueExpression(Query, Lexer);
        if (!expression.IsField()) RaiseAt(10409, sqlmsg::kFieldNameExpectedExpression, first);
        std::string tableName;
        std::string fieldName;
        expression.GetFieldReference(tableName, fieldName);
        fields.AddField(std::move(tableName), std::move(fieldName));
        // The expression parser moved the lexer itself, so Token is read again before looking for
        // a comma.
        CurrentToken();
        if (Token.TokenType != tktComma) return;
        ExpectNextToken({tktString, tktQuotedString, tktBracketedString, tktReservedWord}, 10410,
                        sqlmsg::kUnexpectedToken);
    }
}

void TVRDSQLCommand::RaiseAt(int32_t code, std::string_view format, const TToken& token) {
    throw EVRDException(code, format, {token.Text, token.Line, token.Column});
}

void TVRDSQLCommand::RaisePositionAt(int32_t code, std::string_view format, const TToken& token) {
    throw EVRDException(code, format, {token.Line, token.Column});
}

void TVRDSQLCommand::RaiseExpected(int32_t code, std::string_view expected, const TToken& token) {
    throw EVRDException(code, sqlmsg::kTokenExpected, {std::string(expected), token.Text, token.Line, token.Column});
}

// The result points into the lexer's own list and must not outlive it.
const std::vector<TToken>* CommandTokens(const TVRDLexer& lexer) {
    const int32_t commandNo = lexer.CurrentCommandNo();
    if (commandNo < 0 || commandNo >= lexer.CommandCount()) return nullptr;
    return &lexer.Command(commandNo).Tokens;
}

// The token must carry a value: ParamValue is dereferenced without the null test that TokenName
// makes.
std::unique_ptr<TVRDExprNodeConst> ParameterConstant(const TToken& parameter) {
    auto constant = std::make_unique<TVRDExprNodeConst>();
    constant->Value.Assign(*parameter.ParamValue, true);
    return constant;
}

}  // namespace vrd
