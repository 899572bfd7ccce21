#pragma once
// TVRDSQLCommand: the base of every SQL statement.
//
// A statement is made over a lexer whose current command holds its text,
// starting at the token its first keyword leaves for it, and parses itself
// at once: a statement object that exists has parsed successfully, and a
// parse error raises from Create and leaves nothing behind. Parsing keeps
// every part of the statement (names, lists, parsed expressions, nested
// statements) in the statement's fields, so it can be executed any number of
// times without reading the text again.
//
// Invariants:
//  1. Statements are made only through Create<T>, which constructs and then
//     runs Parse; the constructors take a key that only Create can make.
//  2. Token is always the copy of the lexer's current token that the last
//     CurrentToken, NextToken or ExpectNextToken read. Past the end of the
//     command it has kind tktNone, empty text, and (from the lexer) the line
//     and column of the command's last token, so a message about a missing
//     token points at where the command stops.
//  3. Parse messages are EVRDException with their native code, filled with
//     the offending token's text, line and column.
//
// The shared parsing steps (ExpectNextToken, ParseTableName, ParseAlias,
// ParseNameList, ParseFieldList) read and leave the lexer as each one's
// comment says; the statements build their grammars from them.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/expr/select_list.h"
#include "engine/core/sqltext/lexer.h"

namespace vrd {

class TVRDAO;
class TVRDBaseQuery;
class TVRDCursor;
class TVRDDatabase;
class TVRDExprNodeConst;
class TVRDSQLCursorCommand;
class TVRDSQLDataChange;
class TVRDTable;

// Reserved-word numbers the statement parsers test: positions in
// ReservedWords, which never change.
namespace sqlword {
enum : int32_t {
    kAll = 3, kAlter = 5, kAnd = 6, kAs = 9, kAsc = 10, kBetween = 16, kBy = 20, kCase = 23, kColumn = 35, kCommit = 36,
    kCorresponding = 43, kCreate = 45, kCross = 46, kDefault = 59, kDelete = 62, kDesc = 63, kDistinct = 68,
    kDrop = 71, kExcept = 76, kExists = 80, kFrom = 90, kFull = 91, kGroup = 97, kHaving = 98,
    kImmediate = 101, kInner = 105, kInsert = 108, kIntersect = 111, kInto = 113, kJoin = 116, kKey = 117,
    kLeft = 121, kMemory = 128, kMinus = 130, kNatural = 136, kNot = 140, kNull = 141, kOn = 146,
    kOrder = 151, kOuter = 152, kPrimary = 161, kRight = 172, kRollback = 173, kSelect = 179, kSet = 182,
    kTable = 194, kTo = 201, kTop = 202, kTransaction = 204, kUnion = 209, kUnique = 210, kUpdate = 212,
    kUsing = 216, kValues = 218, kWhere = 224, kPassword = 230, kBlobBlockSize = 231,
    kBlobCompressionMode = 232, kBlobCompressionAlgorithm = 233, kModify = 235, kIndex = 237, kNoCase = 238,
    kIncrement = 249, kMaxValue = 251, kMinValue = 252, kCycled = 253, kNoMaxValue = 254, kNoMinValue = 255,
    kNoCycled = 256, kInitialValue = 257, kStartValue = 258, kRename = 259, kStart = 260, kFlush = 261,
    kIf = 265, kTruncate = 266,
};
}  // namespace sqlword

// The message patterns the parsers share; each is raised with several codes.
namespace sqlmsg {
inline constexpr std::string_view kUnexpectedEnd = "Unexpected end of SQL command found at line %d, column %d";
inline constexpr std::string_view kTokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kUnexpectedToken = "Unexpected token '%s' found at line %d, column %d";
inline constexpr std::string_view kTableNameExpected = "Table name expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kFieldNameExpected = "Field name expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kFieldNameExpectedExpression =
    "Field name expected, but expression '%s...' found at line %d, column %d";
inline constexpr std::string_view kPseudonymExpected =
    "Field pseudonym expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kPasswordExpected =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";
inline constexpr std::string_view kIntegerExpected = "Integer expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kExpressionExpected = "Expression expected, but '%s' found at line %d, column %d";
inline constexpr std::string_view kEndExpected = "End of SQL command expected, but '%s' found at line %d, column %d";
}  // namespace sqlmsg

// A set of token kinds; the empty set accepts every kind.
class TTokenKinds {
public:
    constexpr TTokenKinds() = default;
    constexpr TTokenKinds(std::initializer_list<TTokenType> kinds) {
        for (TTokenType k : kinds) mask_ |= static_cast<uint16_t>(1u << k);
    }
    constexpr bool Empty() const { return mask_ == 0; }
    constexpr bool Has(TTokenType kind) const { return (mask_ & (1u << kind)) != 0; }

private:
    uint16_t mask_ = 0;
};

// Statements, parenthesised queries and FROM entries, and joins that group
// to the right, nest in one another; beyond this depth parsing stops with
// "Expression is nested too deeply" (30902) before the stack runs out.
inline constexpr int32_t kMaxStatementNesting = 256;

// One level of statement nesting for a scope, on the calling thread.
class TVRDParseNesting {
public:
    explicit TVRDParseNesting(const TToken& at);
    ~TVRDParseNesting();
    TVRDParseNesting(const TVRDParseNesting&) = delete;
    TVRDParseNesting& operator=(const TVRDParseNesting&) = delete;
};

// The kinds a name may be written as.
inline constexpr TTokenKinds kNameKinds{tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                                        tktParameter};

class TVRDSQLCommand {
protected:
    // Only Create makes one, so that every statement has parsed.
    class CreateKey {
        CreateKey() = default;
        friend class TVRDSQLCommand;
    };

public:
    TVRDSQLCommand(CreateKey, TVRDLexer& lexer, TVRDBaseQuery* query);
    virtual ~TVRDSQLCommand();
    TVRDSQLCommand(const TVRDSQLCommand&) = delete;
    TVRDSQLCommand& operator=(const TVRDSQLCommand&) = delete;

    // A statement of class T over the lexer, parsed from its current token.
    template <class T>
    static std::unique_ptr<T> Create(TVRDLexer& lexer, TVRDBaseQuery* query) {
        std::unique_ptr<T> statement = std::make_unique<T>(CreateKey{}, lexer, query);
        statement->CurrentToken();
        TVRDParseNesting nesting(statement->Token);
        statement->Parse();
        return statement;
    }

    TVRDLexer* Lexer;
    TToken Token;
    TVRDBaseQuery* Query;
    int32_t RowsAffected = 0;
    // The statement's table was written with MEMORY (a table of the
    // in-memory database).
    bool InMemory = false;

    // ---- virtual operations, in slot order

    // Reads the statement from the lexer's current token.
    virtual void Parse() = 0;
    // Runs the statement. isTop is true when the processor calls it; a query
    // statement stores in readOnlyResult whether its result may be edited.
    // outerAO and outerCursor are the outer operator and cursor of a
    // correlated subquery (none for a statement the processor runs).
    virtual void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                         TVRDCursor* outerCursor) = 0;
    // The engine cursor of the statement's result; none by default.
    virtual TVRDCursor* GetResultCursor() { return nullptr; }
    // Frees what the last Execute left open (its result, the tables it
    // read), keeping the parsed statement for the next Execute.
    virtual void ReleaseResult() {}
    // The statement as a query statement or as a data change, or nullptr:
    // what the processor asks on every run, without a cast through the
    // class tree.
    virtual TVRDSQLCursorCommand* AsCursorCommand() { return nullptr; }
    virtual TVRDSQLDataChange* AsDataChange() { return nullptr; }

    // ---- token reading

    // Copies the lexer's current token into Token; false at the end of the
    // command.
    bool CurrentToken();
    // Moves to the next token and copies it; false at the end.
    bool NextToken();
    // Moves to the next token, which must exist ("Unexpected end of SQL
    // command" (30161) with the line and column of the last token) and be of
    // one of kinds (else format filled with its text, line and column, as
    // code).
    void ExpectNextToken(TTokenKinds kinds, int32_t code, std::string_view format);

    // The current token is the reserved word word.
    bool IsWord(int32_t word) const { return IsReservedWord(Token, word); }
    // The current token is any reserved word.
    bool IsAnyWord() const { return IsReservedWord(Token, kNoReservedWord); }
    // The current token's text, or for a parameter its value as a string.
    std::string TokenName() const;

    // ---- shared parsing steps

    // From the current token: [MEMORY] name [. name] [alias] [PASSWORD
    // 'text'], leaving the lexer after it. With a dot the first name is the
    // database file's, the second the table's.
    void ParseTableName(std::string& databaseFile, std::string& tableName, bool& inMemory, std::string& password,
                        std::string& alias);
    // AS name, or a bare name (no quoted text) at the current token; false,
    // consuming nothing, when neither is there.
    bool ParseAlias(std::string& alias);
    // name {, name} from the current token (names as written), leaving the
    // lexer after the last one.
    void ParseNameList(std::vector<std::string>& list);
    // field {, field}: each entry a plain, possibly qualified field
    // reference, appended as a plain field item.
    void ParseFieldList(TVRDFields& fields);

    // ---- raising parse errors (EVRDException)

    // format filled with the token's text, line and column.
    [[noreturn]] static void RaiseAt(int32_t code, std::string_view format, const TToken& token);
    // format filled with the token's line and column.
    [[noreturn]] static void RaisePositionAt(int32_t code, std::string_view format, const TToken& token);
    // "Token '%s' expected, but '%s' found ..." for the expected text.
    [[noreturn]] static void RaiseExpected(int32_t code, std::string_view expected, const TToken& token);

    // ---- the table a statement reads or writes

    // A table dataset (not opened) for tableName: of the query's database,
    // or, with databaseFile, of that file through database, a component of
    // its own ("TEMP_DB" and a GUID, silent, with password, taking the
    // query's component's MultiUser and DisableTempFiles), made only then
    // (database is none otherwise); in memory when inMemory or the query
    // is.
    static void OpenStatementTable(TVRDBaseQuery* query, const std::string& databaseFile,
                                   std::unique_ptr<TVRDDatabase>& database, std::unique_ptr<TVRDTable>& table,
                                   bool inMemory, const std::string& password, const std::string& tableName);
    // Frees the table, then the component.
    static void FreeStatementTable(std::unique_ptr<TVRDTable>& table, std::unique_ptr<TVRDDatabase>& database);

private:
    // The component of OpenStatementTable for a file of its own.
    static std::unique_ptr<TVRDDatabase> MakeFileDatabase(TVRDBaseQuery* query, const std::string& databaseFile,
                                                          const std::string& sessionName,
                                                          const std::string& password);
};

// The database component the query names in its session, or none.
TVRDDatabase* QueryDatabaseComponent(TVRDBaseQuery* query);

// QueryDatabaseComponent's answer kept for a statement that runs again: it
// holds while the query gives the same names and no session or database
// component was added, dropped or renamed since.
class TVRDQueryDatabaseLookup {
public:
    TVRDDatabase* Find(TVRDBaseQuery* query);

private:
    std::string sessionName_, databaseName_;
    uint64_t version_ = 0;
    TVRDDatabase* found_ = nullptr;
};

// Token reading for the statements' fast paths, which build from the tokens
// what the expression parser would build for the commonest shapes.
// The tokens of the lexer's current command (none without one).
const std::vector<TToken>* CommandTokens(const TVRDLexer& lexer);
// Token n of the list, or none past either end. Inline: a kept INSERT
// reads each parameter's token twice a run.
inline const TToken* TokenAt(const std::vector<TToken>& tokens, int32_t n) {
    return n >= 0 && n < static_cast<int32_t>(tokens.size()) ? &tokens[static_cast<size_t>(n)] : nullptr;
}
// The constant of a parameter token's value, as the parser makes it.
std::unique_ptr<TVRDExprNodeConst> ParameterConstant(const TToken& parameter);

}  // namespace vrd
