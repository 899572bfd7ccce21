#pragma once
// START TRANSACTION, COMMIT and ROLLBACK: the transaction of the query's
// database component, which every dataset working through that component's
// session shares, so one query may start what another commits.
//
//   START TRANSACTION ...        (what follows TRANSACTION is not read)
//   COMMIT ...                   (FLUSH anywhere after COMMIT also writes
//                                 the file to disk)
//   ROLLBACK ...
//
// The component's own refusals (a transaction already open, none to commit
// or roll back) pass on unchanged.

#include "engine/sql/statements/sql_command.h"

namespace vrd {

class TVRDSQLTransactionCommand : public TVRDSQLCommand {
public:
    using TVRDSQLCommand::TVRDSQLCommand;

protected:
    // The query's database component; refused as for a closed one when the
    // query has none.
    static TVRDDatabase& QueryDatabase(TVRDBaseQuery* query);
};

class TVRDSQLStartTransaction : public TVRDSQLTransactionCommand {
public:
    using TVRDSQLTransactionCommand::TVRDSQLTransactionCommand;
    void Parse() override;
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
};

class TVRDSQLCommit : public TVRDSQLTransactionCommand {
public:
    using TVRDSQLTransactionCommand::TVRDSQLTransactionCommand;
    bool Flush = false;
    void Parse() override;
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
};

class TVRDSQLRollback : public TVRDSQLTransactionCommand {
public:
    using TVRDSQLTransactionCommand::TVRDSQLTransactionCommand;
    void Parse() override {}
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
};

}  // namespace vrd
