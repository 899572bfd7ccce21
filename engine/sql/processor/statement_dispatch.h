#pragma once
// Which statement a command is: the first keyword (and for CREATE, DROP,
// ALTER and RENAME the second) names the statement class, and the class
// parses the command from the token the route leaves current.
//
//   first token   further token        class                     parse starts at
//   SELECT                             TVRDSQLUnion              SELECT
//   (                                  TVRDSQLUnion              (
//   INSERT                             TVRDSQLInsert             INSERT
//   UPDATE                             TVRDSQLUpdate             UPDATE
//   DELETE                             TVRDSQLDelete             DELETE
//   CREATE        TABLE                TVRDDDLCreateTable        TABLE
//   CREATE        UNIQUE or INDEX      TVRDDDLCreateIndex        UNIQUE or INDEX
//   DROP          TABLE                TVRDDDLDropTable          TABLE
//   DROP          INDEX                TVRDDDLDropIndex          INDEX
//   ALTER         TABLE                TVRDDDLAlterTable         TABLE
//   RENAME        [TABLE]              TVRDDDLRenameTable        the token after RENAME [TABLE]
//   TRUNCATE                           TVRDDDLTruncateTable      TRUNCATE
//   START                              TVRDSQLStartTransaction   START
//   COMMIT                             TVRDSQLCommit             COMMIT
//   ROLLBACK                           TVRDSQLRollback           ROLLBACK
//
// Each class is made through its entry in the class table of
// statement_dispatch.cpp; a class without a maker there raises "SQL layer
// service not available: %s" (30901) naming it.

#include <cstdint>
#include <memory>
#include <string_view>

namespace vrd {

class TVRDBaseQuery;
class TVRDLexer;
class TVRDSQLCommand;

enum class TVRDStatementKind : uint8_t {
    Query,
    Insert,
    Update,
    Delete,
    CreateTable,
    CreateIndex,
    DropTable,
    DropIndex,
    AlterTable,
    RenameTable,
    TruncateTable,
    StartTransaction,
    Commit,
    Rollback,
};

// The class name of a kind ("TVRDSQLUnion", ...).
std::string_view StatementClassName(TVRDStatementKind kind);

// From the first token of the lexer's current command: the statement kind,
// with the lexer moved to the token where that statement's parse starts.
// Raises the dispatch errors: 30147 to 30154 and 30353.
TVRDStatementKind RouteStatement(TVRDLexer& lexer);

// RouteStatement, then the statement made and parsed; a query must use up
// the command (20260 otherwise).
std::unique_ptr<TVRDSQLCommand> ParseStatement(TVRDLexer& lexer, TVRDBaseQuery* query);

}  // namespace vrd
