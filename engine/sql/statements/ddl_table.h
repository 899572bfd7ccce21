#pragma once
// The table definition statements: CREATE, DROP, TRUNCATE, ALTER and RENAME
// TABLE, and the column grammar that CREATE TABLE shares with ALTER TABLE
// ... ADD and MODIFY.
//
//   CREATE TABLE [IF NOT EXISTS] table column-list
//   DROP TABLE [IF EXISTS] table
//   TRUNCATE [TABLE] table
//   ALTER TABLE table ADD column-list
//                   | MODIFY column-list
//                   | DROP word name {, name}          (the word is skipped: COLUMN)
//                   | RENAME TO new-table
//                   | RENAME [COLUMN] old TO new
//   RENAME [TABLE] table TO new-table
//
//   column-list  := "(" element {, element} ")"
//   element      := PRIMARY [KEY] [name] index-columns
//                 | [UNIQUE] INDEX [name] index-columns
//                 | [IF NOT EXISTS] name type {option}
//   index-columns:= "(" name {ASC | DESC | CASE | NOCASE} {, ...} ")"
//   type         := type-name ["(" size ")"]                  (text and byte types need the size)
//                 | autoinc-type ["(" autoinc-option {[,] autoinc-option} ")"]
//   autoinc-option := INCREMENT n | INITIALVALUE n | STARTVALUE n | MINVALUE n
//                 | MAXVALUE n | NOMINVALUE | NOMAXVALUE | CYCLED | NOCYCLED
//                 | type-name                                  (the width of plain AUTOINC)
//   option       := NOT NULL | NULL | DEFAULT default | MINVALUE value
//                 | MAXVALUE value | NOMINVALUE | NOMAXVALUE | PRIMARY [KEY]
//                 | UNIQUE | BLOBBLOCKSIZE n | BLOBCOMPRESSIONMODE n
//                 | BLOBCOMPRESSIONALGORITHM name
//                 | any other word, which is passed over
//
// CREATE, DROP and TRUNCATE end with a check that nothing follows the
// current token (so DROP TABLE T X is read with X as an alias and accepted,
// while CREATE TABLE T (A INTEGER) X is refused); ALTER and RENAME make no
// such check.
//
// Defaults. The words NOW, CURRENT_TIMESTAMP, CURRENT_TIME, CURRENT_DATE and
// SYSDATE (bare or quoted) are kept as that word, which the engine evaluates
// whenever it writes a row; a quoted text is kept in double quotes, as a
// wide string; NULL gives a null default; an integer or a float literal is
// kept as a LARGEINT or a FLOAT; any other value expression is evaluated
// once, now, and kept as its wide text. The texts kept for the words and
// the quoted forms are the ones the table's open parses back through the
// default-expression hook (meta_defs.h), and are checked against it here, so
// the default a table gets is the one the statement wrote; double quotes
// inside a quoted text are doubled for that reason.
//
// Running them (ddl_table_run.cpp): each run makes its table dataset anew
// (with a database component of its own when a database file is written)
// and frees it at the end, whatever happened. CREATE fills the advanced
// definitions from the column list; ALTER reads the stored definitions,
// edits the restructure definitions and rebuilds the table once, so a
// failure leaves it as it was. The table operations' failures come back
// inside the statement's own message (30248 creating, 30250 dropping, 30491
// truncating, 30265 altering), the inner message with its native-error
// ending.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/statements/column_defs.h"
#include "engine/sql/statements/sql_command.h"

namespace vrd {

// The base of the table statements: the table, and a column list's
// definitions and index clauses.
class TVRDDDLTableManipulation : public TVRDSQLCommand {
public:
    using TVRDSQLCommand::TVRDSQLCommand;

    std::string Password;
    std::string DatabaseName;
    std::string TableName;
    std::string Alias;  // read by the table name and not used
    TSQLFieldDefs ColumnDefs;
    std::vector<TSQLIndexClause> IndexClauses;

    // The end check of CREATE, DROP and TRUNCATE: a token after the current
    // one raises "Unexpected token" (30246) naming it.
    void Parse() override;

protected:
    // The table dataset the statement works on (not opened), with its own
    // database component when a database file was written (else none is
    // used): of the query's database and session, in memory when MEMORY was
    // written or the query is. With copyColumns its advanced field
    // definitions are the column definitions, in order.
    void PrepareTable(TVRDBaseQuery* query, std::unique_ptr<TVRDTable>& table, bool copyColumns,
                      std::unique_ptr<TVRDDatabase>& database);
    // The framework's index definitions cleared; each index clause, in
    // order, added to the advanced and to the restructure index definitions.
    void ApplyIndexClauses(TVRDTable& table);

    // "(" elements ")" from the current token; leaves the ")" current.
    void ParseColumnList();
    // The next token, of any kind; at the end of the command 30161.
    void ExpectAnyNextToken() { ExpectNextToken({}, 30161, sqlmsg::kUnexpectedEnd); }

private:
    void ParsePrimaryKeyClause();
    void ParseIndexClause();
    void ParseIndexColumns(TSQLIndexClause& clause);
    void ParseColumnDef();
    void ParseDataType(TSQLFieldDef& def);
    void ParseAutoincOptions(TSQLFieldDef& def);
    // An option at the current token; true when it left its last token
    // current (the caller then moves on), false when it already stands on
    // the token after it. Not an option: true, reading nothing.
    bool ParseColumnOption(TSQLFieldDef& def);
    bool ParseDefault(TSQLFieldDef& def);
    // The next token as a tktInt of 64 bits (30292 another kind, 30291 out
    // of range; the end of the command endCode).
    int64_t ReadNextInteger(int32_t endCode);
};

class TVRDDDLCreateTable : public TVRDDDLTableManipulation {
public:
    using TVRDDDLTableManipulation::TVRDDDLTableManipulation;
    bool IfNotExists = false;
    void Parse() override;
    // An existing table: nothing with IF NOT EXISTS, else "Cannot create
    // table" (30247). A failure of the creation: "Error creating table"
    // (30248) with its message.
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
};

class TVRDDDLDropTable : public TVRDDDLTableManipulation {
public:
    using TVRDDDLTableManipulation::TVRDDDLTableManipulation;
    void Parse() override;
    // A missing table is no error; a failure of the deletion: "Error
    // dropping table" (30250) with its message.
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
};

class TVRDDDLTruncateTable : public TVRDDDLTableManipulation {
public:
    using TVRDDDLTableManipulation::TVRDDDLTableManipulation;
    void Parse() override;
    // Every row deleted (inside a transaction too); any failure, a missing
    // table included: "Error truncating table" (30491) with its message.
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
};

enum class TVRDAlterAction : uint8_t {
    Add = 0,
    Drop = 1,
    Modify = 2,
    RenameColumn = 3,
    RenameTable = 4,
};

class TVRDDDLAlterTable : public TVRDDDLTableManipulation {
public:
    using TVRDDDLTableManipulation::TVRDDDLTableManipulation;
    TVRDAlterAction Action = TVRDAlterAction::Add;
    std::vector<std::string> DropColumns;
    std::vector<std::string> RenameFrom;  // one entry
    std::vector<std::string> RenameTo;    // one entry
    std::string NewTableName;
    void Parse() override;
    // Loads the stored definitions, then: ADD and MODIFY edit the
    // restructure definitions with the column list and its index clauses,
    // DROP removes the columns from them, and the table is rebuilt once;
    // RENAME renames a column or the table. Any failure: "Error altering
    // table" (30265) with its message.
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;

private:
    // The restructure definitions edited by ADD, DROP or MODIFY.
    void EditColumns(TVRDTable& table);
};

// RENAME [TABLE] old TO new: always the action RenameTable.
class TVRDDDLRenameTable : public TVRDDDLAlterTable {
public:
    using TVRDDDLAlterTable::TVRDDDLAlterTable;
    void Parse() override;
};

}  // namespace vrd
