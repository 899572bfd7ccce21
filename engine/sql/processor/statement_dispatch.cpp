/*
 * Turns the lexer's current command into a parsed statement object. RouteStatement picks a kind
 * from the first token, reading a second one for CREATE, DROP, ALTER and RENAME, and leaves the
 * lexer where the parse begins. The kind is then the index into a constant table that holds each
 * class's name and maker function, and ParseStatement calls that maker. The two steps are tied by
 * the lexer's position, so a change to where a route stops must match what the statement class
 * expects to read first.
 */
#include "engine/sql/processor/statement_dispatch.h"

#include <array>

#include "engine/core/base/exception.h"
#include "engine/sql/statements/ddl_index.h"
#include "engine/sql/statements/ddl_table.h"
#include "engine/sql/statements/sql_command.h"
#include "engine/sql/statements/sql_data_change.h"
#include "engine/sql/statements/sql_transaction.h"
#include "engine/sql/statements/sql_union.h"

namespace vrd {

namespace {

using TVRDStatementMaker = std::unique_ptr<TVRDSQLCommand> (*)(TVRDLexer&, TVRDBaseQuery*);

// Gives every statement class a plain function of one signature, so that its address can stand in
// the constant table although the classes differ.
template <class T>
std::unique_ptr<TVRDSQLCommand> Make(TVRDLexer& lexer, TVRDBaseQuery* query) {
    return TVRDSQLCommand::Create<T>(lexer, query);
}

struct TVRDStatementClass {
    std::string_view Name;
    TVRDStatementMaker Make;  // nullptr: the class is not available yet
};

// In the order of TVRDStatementKind.
constexpr std::array<TVRDStatementClass, 14> kStatementClasses{{
    {"TVRDSQLUnion", &Make<TVRDSQLUnion>},
    {"TVRDSQLInsert", &Make<TVRDSQLInsert>},
    {"TVRDSQLUpdate", &Make<TVRDSQLUpdate>},
    {"TVRDSQLDelete", &Make<TVRDSQLDelete>},
    {"TVRDDDLCreateTable", &Make<TVRDDDLCreateTable>},
    {"TVRDDDLCreateIndex", &Make<TVRDDDLCreateIndex>},
    {"TVRDDDLDropTable", &Make<TVRDDDLDropTable>},
    {"TVRDDDLDropIndex", &Make<TVRDDDLDropIndex>},
    {"TVRDDDLAlterTable", &Make<TVRDDDLAlterTable>},
    {"TVRDDDLRenameTable", &Make<TVRDDDLRenameTable>},
    {"TVRDDDLTruncateTable", &Make<TVRDDDLTruncateTable>},
    {"TVRDSQLStartTransaction", &Make<TVRDSQLStartTransaction>},
    {"TVRDSQLCommit", &Make<TVRDSQLCommit>},
    {"TVRDSQLRollback", &Make<TVRDSQLRollback>},
}};
// Rollback is the last kind, number 13, so the table needs 14 entries. Only the count is checked:
// two entries swapped would still compile and make the wrong statement. A kind added after
// Rollback has to take its place in this line.
static_assert(kStatementClasses.size() == static_cast<size_t>(TVRDStatementKind::Rollback) + 1);

// The index is not checked, so kind must be one of the enumerators; Commit, for example, is number
// 12 and selects the thirteenth entry.
const TVRDStatementClass& ClassOf(TVRDStatementKind kind) { return kStatementClasses[static_cast<size_t>(kind)]; }

// Being noreturn, it can end a case in RouteStatement without a break: control cannot run on into
// the next case.
[[noreturn]] void RaiseObjectTypeExpected(int32_t code, const TToken& token) {
    TVRDSQLCommand::RaiseAt(code, "Object type keyword expected, but '%s' found at line %d, column %d", token);
}

// Moves to the keyword after first; at the end of the command raises
// endCode with first's position.
void NextKeyword(TVRDLexer& lexer, const TToken& first, int32_t endCode, TToken& second) {
    // On success the lexer has moved to second. On failure there is no second token to point at,
    // so the error carries the position of first.
    if (!lexer.GetNextToken(second)) TVRDSQLCommand::RaisePositionAt(endCode, sqlmsg::kUnexpectedEnd, first);
}

}  // namespace

std::string_view StatementClassName(TVRDStatementKind kind) { return ClassOf(kind).Name; }

TVRDStatementKind RouteStatement(TVRDLexer& lexer) {
    TToken first;
    if (!lexer.GetCurrentToken(first)) throw EVRDException(30146, "Blank SQL command");
    // Tested ahead of the reserved word check, which a parenthesis would fail, so that a query may
    // begin with a bracketed SELECT.
    if (first.TokenType == tktLeftParenthesis) return TVRDStatementKind::Query;
    // Separates two errors: a first token that is no reserved word at all raises 30154 here, while
    // a reserved word that cannot begin a statement falls through the switch to 30153.
    if (first.TokenType != tktReservedWord) {
        TVRDSQLCommand::RaiseAt(30154, "SQL token expected, but '%s' found at line %d, column %d", first);
    }
    TToken second;
    switch (first.ReservedWordNo) {
        case sqlword::kSelect: return TVRDStatementKind::Query;
        case sqlword::kInsert: return TVRDStatementKind::Insert;
        case sqlword::kUpdate: return TVRDStatementKind::Update;
        case sqlword::kDelete: return TVRDStatementKind::Delete;
        case sqlword::kTruncate: return TVRDStatementKind::TruncateTable;
        case sqlword::kStart: return TVRDStatementKind::StartTransaction;
        case sqlword::kCommit: return TVRDStatementKind::Commit;
        case sqlword::kRollback: return TVRDStatementKind::Rollback;
        case sqlword::kCreate:
            NextKeyword(lexer, first, 30148, second);
            if (IsReservedWord(second, sqlword::kTable)) return TVRDStatementKind::CreateTable;
            // UNIQUE stays the current token, so the index class still sees whether it was
            // written; with CREATE INDEX the parse starts at INDEX instead.
            if (IsReservedWord(second, sqlword::kUnique) || IsReservedWord(second, sqlword::kIndex))
                return TVRDStatementKind::CreateIndex;
            RaiseObjectTypeExpected(30147, second);
        case sqlword::kDrop:
            NextKeyword(lexer, first, 30150, second);
            if (IsReservedWord(second, sqlword::kTable)) return TVRDStatementKind::DropTable;
            if (IsReservedWord(second, sqlword::kIndex)) return TVRDStatementKind::DropIndex;
            RaiseObjectTypeExpected(30149, second);
        case sqlword::kAlter:
            NextKeyword(lexer, first, 30152, second);
            if (IsReservedWord(second, sqlword::kTable)) return TVRDStatementKind::AlterTable;
            RaiseObjectTypeExpected(30151, second);
        case sqlword::kRename:
            NextKeyword(lexer, first, 30353, second);
            // TABLE is optional: after RENAME TABLE a and after RENAME a alike, the lexer stands
            // on a, so the class needs to handle one form only.
            if (IsReservedWord(second, sqlword::kTable)) lexer.GetNextToken(second);
            return TVRDStatementKind::RenameTable;
        default: break;
    }
    TVRDSQLCommand::RaiseAt(30153, "SQL token expected, but '%s' found at line %d, column %d", first);
}

std::unique_ptr<TVRDSQLCommand> ParseStatement(TVRDLexer& lexer, TVRDBaseQuery* query) {
    const TVRDStatementKind kind = RouteStatement(lexer);
    const TVRDStatementClass& cls = ClassOf(kind);
    // Tested before the call, since a null maker cannot be called; the error names the class from
    // the same table entry.
    if (cls.Make == nullptr) throw EVRDException(kErrSqlServiceMissing, {std::string(cls.Name)});
    std::unique_ptr<TVRDSQLCommand> statement = cls.Make(lexer, query);
    if (kind == TVRDStatementKind::Query) {
        TToken rest;
        // A token still current after the parse is one the query did not use, such as a stray word
        // behind a complete SELECT. It is reported at its own position, and the statement already
        // made is freed as the exception leaves. The other kinds get no such test here.
        if (lexer.GetCurrentToken(rest)) {
            TVRDSQLCommand::RaiseAt(20260, sqlmsg::kEndExpected, rest);
        }
    }
    return statement;
}

}  // namespace vrd
