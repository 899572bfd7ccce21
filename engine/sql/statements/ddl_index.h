#pragma once
// CREATE INDEX and DROP INDEX.
//
//   CREATE [UNIQUE] INDEX name ON table "(" entry {, entry} ")"
//     entry := column {ASC | DESC | CASE | NOCASE | any other token}
//            | PASSWORD 'text'                (the password of the table's file)
//   DROP INDEX [file .] table . index [PASSWORD 'text']
//
// A column's last ASC or DESC and its last CASE or NOCASE win; other tokens
// of an entry are passed over, and nothing after the closing ")" is read.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/statements/column_defs.h"
#include "engine/sql/statements/sql_command.h"

namespace vrd {

class TVRDDDLCreateIndex : public TVRDSQLCommand {
public:
    using TVRDSQLCommand::TVRDSQLCommand;

    bool Unique = false;
    std::string IndexName;
    std::string DatabaseName;
    std::string TableName;
    std::string Password;
    std::vector<TSQLIndexColumn> Columns;

    void Parse() override;
    // Adds the index to the opened table (a unique one with UNIQUE); the
    // table dataset's refusals pass on unchanged: a name taken, a column
    // the table lacks, a transaction, another user holding the table
    // (20228).
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
};

class TVRDDDLDropIndex : public TVRDSQLCommand {
public:
    using TVRDSQLCommand::TVRDSQLCommand;

    std::string IndexName;
    std::string DatabaseName;
    std::string TableName;
    std::string Password;

    void Parse() override;
    // Removes the index of the opened table; refusals pass on unchanged.
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
};

}  // namespace vrd
