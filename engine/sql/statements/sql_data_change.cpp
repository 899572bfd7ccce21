/*
 * Turns the tokens of INSERT, UPDATE and DELETE into statement objects, reading left to right and
 * raising an error at the token that does not fit. INSERT collects its target, an optional column
 * list, and either rows of value expressions or a source SELECT. UPDATE and DELETE write a second
 * token list, "select * from ...", into a lexer of their own and parse it as the Finder, so the
 * table and WHERE go through the SELECT parser. The parse methods share Token and the lexer's
 * position: once an expression or a SELECT has been parsed, CurrentToken must bring Token up to
 * date before it is tested.
 */
#include "engine/sql/statements/sql_data_change.h"

#include "engine/core/base/data_types.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/expr/expr_node.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/values/variant.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/statements/sql_select.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {

constexpr std::string_view kValueParseError = "Error parsing parameter '%s' at line %d, column %d";
// Reserved words count as column names here, so a column called like a keyword can be listed
// without brackets; a parameter cannot stand for a column.
constexpr TTokenKinds kColumnKinds{tktString, tktQuotedString, tktBracketedString, tktReservedWord};

// The type is compared as well as the text, so a quoted string holding "=" is not taken for the
// symbol.
bool IsSymbol(const TToken& token, std::string_view symbol) {
    return token.TokenType == tktString && token.Text == symbol;
}

// A column list takes each column once.
void AddColumn(std::vector<std::string>& columns, std::string name, const TToken& at) {
    // Names are compared without regard to case: (Id, ID) is refused, and the message points at
    // the second one.
    for (const std::string& earlier : columns)
        if (rtl::AnsiUpperCase(earlier) == rtl::AnsiUpperCase(name))
            throw EVRDException(kErrColumnNamedTwice, {name, at.Line, at.Column});
    columns.push_back(std::move(name));
}

// A token list that starts a SELECT written by the statement itself; its
// tokens stand where the statement's first token stands, so that messages
// about them point at the statement.
class TFinderTokens {
public:
    // AddCommand comes first because the tokens added afterwards need a command to go into.
    TFinderTokens(TVRDLexer& lexer, const TToken& at) : lexer_(lexer), at_(at) { lexer_.AddCommand(); }
    void Add(TTokenType kind, std::string text, int16_t word = kNoReservedWord) {
        TToken token;
        token.TokenType = kind;
        token.ReservedWordNo = word;
        token.Text = std::move(text);
        token.Line = at_.Line;
        token.Column = at_.Column;
        lexer_.AddToken(token);
    }
    void Word(int16_t word, std::string text) { Add(tktReservedWord, std::move(text), word); }
    // The rest of the source command, from its token number first on.
    void Move(const TVRDLexer& source, int32_t first) {
        // Moved tokens keep their own line and column, unlike those made by Add, so an error in a
        // WHERE condition points at the place in the user's text. When first equals the token
        // count, nothing is added.
        const TSQLCommand& command = source.Command(source.CurrentCommandNo());
        for (int32_t i = first; i < command.TokenCount(); ++i) lexer_.AddToken(command.Tokens[static_cast<size_t>(i)]);
    }

private:
    TVRDLexer& lexer_;
    TToken at_;
};

// The finder's own token list and its SELECT, parsed from the first token.
std::unique_ptr<TVRDSQLSelect> ParseFinder(TVRDLexer& lexer, TVRDBaseQuery* query) {
    // To be called after the last Add or Move: the SELECT is read from token 0 up to what the list
    // holds by then.
    lexer.SetCurrentTokenNo(0);
    return TVRDSQLCommand::Create<TVRDSQLSelect>(lexer, query);
}

// A value that is one parameter alone, ":p" followed by "," or ")", holding
// a number, a text or a date or time (not null): the constant of its value,
// which is what the value parser makes of it, read without the parser (the
// values of a prepared INSERT are mostly such parameters). The lexer moves
// to the token after it, and tokenNo and type are the parameter's token
// number and its value's base type; false, reading nothing, for any other
// value.
bool ReadLoneParameter(TVRDLexer& lexer, TVRDBaseQuery* query, TVRDExpression& value, int32_t& tokenNo,
                       BaseType& type) {
    const std::vector<TToken>* tokens = CommandTokens(lexer);
    if (tokens == nullptr) return false;
    const int32_t n = lexer.GetCurrentTokenNo();
    const TToken* current = TokenAt(*tokens, n);
    // The token after the parameter decides: ":p," and ":p)" are taken here, while ":p + 1" goes
    // to the value parser.
    const TToken* following = TokenAt(*tokens, n + 1);
    if (current == nullptr || following == nullptr) return false;
    const TToken& token = *current;
    const TToken& next = *following;
    if (token.TokenType != tktParameter || !token.ParamValue || token.ParamValue->IsNull()) return false;
    if (next.TokenType != tktComma && next.TokenType != tktRightParenthesis) return false;
    // type is written before the last test, so it may have changed even when the answer is false;
    // a caller may use it only after true.
    type = token.ParamValue->BaseType();
    if (!IsNumericBaseType(type) && !IsStringBaseType(type) && !IsDateTimeBaseType(type)) return false;
    // Every test is behind us, so value is touched only on success. The fields are filled by hand
    // because the parser that would otherwise receive query and lexer is bypassed.
    value.Clear();
    value.Query = query;
    value.Lexer = &lexer;
    if (query != nullptr) {
        value.DatabaseName = query->GetDatabaseName();
        value.SessionName = query->GetSessionName();
    }
    value.Root = ParameterConstant(token);
    tokenNo = n;
    // The lexer and value.CurrentToken must name the same token, the "," or ")", since the caller
    // goes on from there exactly as after a parsed expression.
    lexer.SetCurrentTokenNo(n + 1);
    value.CurrentToken = next;
    return true;
}

}  // namespace

void TVRDSQLDataChange::ExpectCommandEnd(TVRDLexer& lexer) {
    TToken rest;
    if (lexer.GetCurrentToken(rest)) RaiseAt(20260, sqlmsg::kEndExpected, rest);
}

// ---------------------------------------------------------------- INSERT

TVRDSQLInsert::TVRDSQLInsert(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query)
    : TVRDSQLDataChange(key, lexer, query) {}

TVRDSQLInsert::~TVRDSQLInsert() { DropKeptTarget(); }

// Starts with Token on the statement's first word and reads INTO [MEMORY] [database.]table
// [PASSWORD text] [(columns)], then VALUES rows or a SELECT, bare or in parentheses.
void TVRDSQLInsert::Parse() {
    if (!NextToken()) RaisePositionAt(30205, sqlmsg::kUnexpectedEnd, Token);
    if (!IsWord(sqlword::kInto)) RaiseExpected(30206, "INTO", Token);
    NextToken();
    if (!kNameKinds.Has(Token.TokenType)) RaiseAt(30207, sqlmsg::kTableNameExpected, Token);
    if (IsWord(sqlword::kMemory)) {
        InMemory = true;
        NextToken();
        if (!kNameKinds.Has(Token.TokenType)) RaiseAt(30208, sqlmsg::kTableNameExpected, Token);
    }
    TableName = TokenName();
    if (!NextToken()) RaisePositionAt(30209, sqlmsg::kUnexpectedEnd, Token);
    // Only the dot shows that the name just read was the database: for "db.t", "db" is first
    // stored as the table and moved over here.
    if (Token.TokenType == tktDot) {
        DatabaseName = std::move(TableName);
        NextToken();
        if (!TTokenKinds{tktString, tktQuotedString, tktBracketedString, tktParameter}.Has(Token.TokenType))
            RaiseAt(30493, sqlmsg::kTableNameExpected, Token);
        TableName = TokenName();
        NextToken();
    }
    if (IsWord(sqlword::kPassword)) {
        NextToken();
        if (Token.TokenType != tktQuotedString && Token.TokenType != tktParameter)
            RaiseAt(30210, sqlmsg::kPasswordExpected, Token);
        Password = TokenName();
        if (!NextToken()) RaisePositionAt(30211, sqlmsg::kUnexpectedEnd, Token);
    }
    // "(" opens either a column list or a SELECT, so the next token is looked at without moving. A
    // first column written as the bare word SELECT is therefore read as a query.
    if (Token.TokenType == tktLeftParenthesis) {
        TToken next;
        if (Lexer->LookNextToken(next) && IsReservedWord(next, sqlword::kSelect)) {
            ParseSource();
            // Nothing may follow the closing ")": it would be lost.
            if (Token.TokenType != tktNone) RaisePositionAt(30213, sqlmsg::kUnexpectedEnd, Token);
            return;
        }
        ParseColumns();
    }
    if (IsWord(sqlword::kValues))
        ParseValues();
    else
        ParseSource();
    ExpectCommandEnd(*Lexer);
    if (Source != nullptr) return;
    // The rest prepares running the parsed rows again with new parameter values. That requires
    // each parameter of the command to be a whole value on its own, and no SELECT anywhere in it.
    const std::vector<TToken>* tokens = CommandTokens(*Lexer);
    size_t parameters = 0;
    for (size_t i = 0; tokens != nullptr && i < tokens->size(); ++i) {
        if (IsReservedWord((*tokens)[i], sqlword::kSelect)) return;
        if ((*tokens)[i].TokenType == tktParameter) ++parameters;
    }
    // VALUES (:a, :b + 1) has two parameter tokens but one recorded value, so it does not run
    // again. A parameter used as a password makes the counts differ in the same way. Without
    // parameters, 0 equals 0 and the statement qualifies.
    runsAgain_ = tokens != nullptr && parameters == parameterValues_.size();
    // A run again reads each value through the lexer's mark of its token.
    for (TParameterValue& value : parameterValues_) {
        const TToken* token = tokens != nullptr ? TokenAt(*tokens, value.TokenNo) : nullptr;
        value.MarkNo = token != nullptr ? Lexer->MarkOf(token->ParamValue.get()) : -1;
        if (value.MarkNo < 0) runsAgain_ = false;
    }
    runValues_.clear();
    // One empty slot per value, in the shape of ValueRows, so that the row and column numbers
    // recorded in parameterValues_ fit here too.
    for (const auto& row : ValueRows) runValues_.emplace_back(row.size(), nullptr);
}

void TVRDSQLInsert::ParseColumns() {
    // Token is on "(" at entry and on a comma at each further pass, so each pass steps on to a
    // name first. An empty list "()" is refused, as ")" is no column name.
    for (;;) {
        NextToken();
        if (!kColumnKinds.Has(Token.TokenType)) RaiseAt(2156, sqlmsg::kFieldNameExpected, Token);
        AddColumn(Columns, Token.Text, Token);
        NextToken();
        if (Token.TokenType == tktRightParenthesis) break;
        if (Token.TokenType != tktComma)
            RaiseAt(30212, "')' or ',' symbol expected, but '%s' found at line %d, column %d", Token);
    }
    if (!NextToken()) RaisePositionAt(30213, sqlmsg::kUnexpectedEnd, Token);
}

void TVRDSQLInsert::ParseValues() {
    constexpr std::string_view kOpenExpected = "'(' symbol expected, but '%s' found at line %d, column %d";
    NextToken();
    if (Token.TokenType != tktLeftParenthesis) RaiseAt(30214, kOpenExpected, Token);
    for (;;) {
        // A copy, because Token moves on while the row is read and the count error below still has
        // to point at the row's "(".
        const TToken open = Token;
        RowStarts.push_back({open.Line, open.Column});
        // The reference holds for this pass only: the next emplace_back may move the rows, and the
        // next pass takes a new one.
        std::vector<std::unique_ptr<TVRDExpression>>& row = ValueRows.emplace_back();
        for (;;) {
            if (!NextToken()) RaisePositionAt(30203, sqlmsg::kUnexpectedEnd, Token);
            auto value = std::make_unique<TVRDExpression>();
            int32_t parameterNo = -1;
            BaseType type = BaseType::None;
            if (ReadLoneParameter(*Lexer, Query, *value, parameterNo, type)) {
                // The row and column are taken before the value is appended: the second value of
                // the first row is recorded as 0, 1. The constant's address stays good because
                // push_back below moves the pointer to the expression, not the expression.
                parameterValues_.push_back({parameterNo, static_cast<TVRDExprNodeConst*>(value->Root.get()), type,
                                            ValueRows.size() - 1, row.size()});
            } else {
                value->ParseValueExpression(Query, Lexer);
            }
            CurrentToken();
            if (value->IsEmpty()) RaiseAt(30357, kValueParseError, Token);
            row.push_back(std::move(value));
            if (Token.TokenType == tktRightParenthesis) break;
            // A value must end at "," or ")": anything else would be lost.
            if (Token.TokenType != tktComma) RaiseAt(30357, kValueParseError, Token);
        }
        // Every row, not only the first: a row of another length would put
        // its values into the table's first fields instead of the named ones.
        if (!Columns.empty() && Columns.size() != row.size()) {
            // With columns (a, b), VALUES (1, 2), (3) fails at the second row with counts 2 and 1.
            // Without a column list the lengths are not compared here.
            throw EVRDException(
                20259, sqlmsg::kFieldCountMismatch,
                {static_cast<int32_t>(Columns.size()), static_cast<int32_t>(row.size()), open.Line, open.Column});
        }
        // Without a comma the rows are finished, and whatever token stands here is left for Parse
        // to refuse. After a comma another "(" is required, so a trailing comma is an error.
        if (!NextToken() || Token.TokenType != tktComma) return;
        NextToken();
        if (Token.TokenType != tktLeftParenthesis) RaiseAt(30214, kOpenExpected, Token);
    }
}

void TVRDSQLInsert::ParseSource() {
    if (Token.TokenType == tktNone) return;
    const bool parenthesised = Token.TokenType == tktLeftParenthesis;
    if (parenthesised) NextToken();
    if (!IsWord(sqlword::kSelect)) RaisePositionAt(30213, sqlmsg::kUnexpectedEnd, Token);
    // Taken after a "(" has been skipped, so the position is that of the word SELECT.
    SourceStart = {Token.Line, Token.Column};
    Source = Create<TVRDSQLSelect>(*Lexer, Query);
    CurrentToken();
    if (!parenthesised) return;
    // What the SELECT did not read must be the closing ")", or it is lost.
    if (Token.TokenType != tktRightParenthesis) RaisePositionAt(20256, "Missing symbol ')' at line %d, column %d", Token);
    // Steps past ")" so that the caller's check for the end of the command sees what follows it.
    NextToken();
}

// ---------------------------------------------------------------- UPDATE

TVRDSQLUpdate::TVRDSQLUpdate(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query)
    : TVRDSQLDataChange(key, lexer, query) {}

TVRDSQLUpdate::~TVRDSQLUpdate() = default;

void TVRDSQLUpdate::Parse() {
    // A copy of the statement's first token, kept because parsing moves Token; the finder's own
    // tokens take their position from it.
    const TToken start = Token;
    ExpectNextToken(kNameKinds, 30217, sqlmsg::kTableNameExpected);
    ParseTableName(DatabaseName, TableName, InMemory, Password, Alias);
    if (!IsWord(sqlword::kSet)) RaiseExpected(30220, "SET", Token);
    NextToken();
    // Two forms: SET (a, b) = (subquery) fills RowValue once for the whole list, while SET a = x,
    // b = y fills Values with one entry per column, at the same index as in Columns.
    if (Token.TokenType == tktLeftParenthesis) {
        RowValueForm = true;
        for (;;) {
            NextToken();
            const TToken name = Token;
            AddColumn(Columns, ParseColumnName(), name);
            if (Token.TokenType == tktRightParenthesis) break;
            if (Token.TokenType != tktComma) RaiseExpected(30494, ")", Token);
        }
        NextToken();
        if (!IsSymbol(Token, "=")) RaiseExpected(30495, "=", Token);
        NextToken();
        RowValue = std::make_unique<TVRDExpression>();
        RowValue->ParseSubquery(Query, Lexer);
        CurrentToken();
        // BuildFinder looks at Token for WHERE, so both forms must end on that word or at the end
        // of the command.
        if (Token.TokenType != tktNone && !IsWord(sqlword::kWhere)) RaiseAt(20260, sqlmsg::kEndExpected, Token);
    } else {
        for (;;) {
            const TToken name = Token;
            AddColumn(Columns, ParseColumnName(), name);
            if (!IsSymbol(Token, "=")) RaiseExpected(30221, "=", Token);
            NextToken();
            auto value = std::make_unique<TVRDExpression>();
            value->ParseValueExpression(Query, Lexer);
            CurrentToken();
            Values.push_back(std::move(value));
            if (Token.TokenType == tktNone || IsWord(sqlword::kWhere)) break;
            if (Token.TokenType != tktComma) RaiseExpected(30222, ",", Token);
            if (!NextToken()) RaisePositionAt(30223, sqlmsg::kUnexpectedEnd, Token);
        }
    }
    BuildFinder(start);
}

// Leaves Token on the token after the name and returns the bare column: T.Price gives Price when
// the target is T, in any case. After another qualifier the dot stays unread, and the caller
// refuses it where it expects "=", "," or ")".
std::string TVRDSQLUpdate::ParseColumnName() {
    std::string name = Token.Text;
    NextToken();
    if (Token.TokenType == tktDot && rtl::AnsiUpperCase(name) == rtl::AnsiUpperCase(TableName)) {
        NextToken();
        name = Token.Text;
        NextToken();
    }
    return name;
}

// UPDATE t SET a = 1 WHERE b = 2 gives: select * from [t] WHERE b = 2. The parts are added in the
// order the SELECT parser reads them.
void TVRDSQLUpdate::BuildFinder(const TToken& start) {
    FinderLexer = std::make_unique<TVRDLexer>(std::string(), true, nullptr);
    TFinderTokens tokens(*FinderLexer, start);
    tokens.Word(sqlword::kSelect, "select");
    tokens.Add(tktString, "*");
    tokens.Word(sqlword::kFrom, "from");
    if (InMemory) tokens.Word(sqlword::kMemory, "MEMORY");
    if (!DatabaseName.empty()) {
        tokens.Add(tktQuotedString, DatabaseName);
        tokens.Add(tktDot, ".");
    }
    // Brackets keep a name that is a reserved word, or holds blanks, a name.
    tokens.Add(tktBracketedString, TableName);
    // The alias goes along because the moved WHERE condition may use it to qualify columns.
    if (!Alias.empty()) tokens.Add(tktBracketedString, Alias);
    if (!Password.empty()) {
        tokens.Word(sqlword::kPassword, "PASSWORD");
        tokens.Add(tktQuotedString, Password);
    }
    // Without WHERE nothing is moved, and the finder selects every row of the table.
    if (IsWord(sqlword::kWhere)) tokens.Move(*Lexer, Lexer->GetCurrentTokenNo());
    Finder = ParseFinder(*FinderLexer, Query);
    // The end is checked on the finder's lexer, since the statement's own lexer still stands at
    // WHERE; tokens the SELECT left over show up here.
    ExpectCommandEnd(*FinderLexer);
}

// ---------------------------------------------------------------- DELETE

TVRDSQLDelete::TVRDSQLDelete(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query)
    : TVRDSQLDataChange(key, lexer, query) {}

TVRDSQLDelete::~TVRDSQLDelete() = default;

void TVRDSQLDelete::Parse() {
    if (Token.TokenType == tktNone) RaisePositionAt(30224, sqlmsg::kUnexpectedEnd, Token);
    FinderLexer = std::make_unique<TVRDLexer>(std::string(), true, nullptr);
    TFinderTokens tokens(*FinderLexer, Token);
    tokens.Word(sqlword::kSelect, "select");
    tokens.Add(tktString, "*");
    // The + 1 skips the word DELETE: DELETE FROM t WHERE b = 2 becomes select * FROM t WHERE b =
    // 2. FROM and the table name are not checked here but by the SELECT parser.
    tokens.Move(*Lexer, Lexer->GetCurrentTokenNo() + 1);
    Finder = ParseFinder(*FinderLexer, Query);
    ExpectCommandEnd(*FinderLexer);
}

}  // namespace vrd
