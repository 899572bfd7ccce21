#pragma once
// START TRANSACTION, COMMIT and ROLLBACK: the transaction of the query's
// database component, which every dataset working through that component's
// session shares, so one query may start what another commits.
//
//   START TRANSACTION ...        (what follows TRANSACTION is not read)
//   COMMIT ...                   (FLUSH anywhere after COMMIT also flushes)
//   ROLLBACK ...

#include "engine/sql/statements/sql_command.h"

namespace vrd {

// Until the database component exists, running one of these raises "SQL
// layer service not available" (30901).
class TVRDSQLTransactionCommand : public TVRDSQLCommand {
public:
    using TVRDSQLCommand::TVRDSQLCommand;
    void Execute(TVRDBaseQuery* query, bool isTop, bool requestLive, bool& readOnlyResult, TVRDAO* outerAO,
                 TVRDCursor* outerCursor) override;
};

class TVRDSQLStartTransaction : public TVRDSQLTransactionCommand {
public:
    using TVRDSQLTransactionCommand::TVRDSQLTransactionCommand;
    void Parse() override;
};

class TVRDSQLCommit : public TVRDSQLTransactionCommand {
public:
    using TVRDSQLTransactionCommand::TVRDSQLTransactionCommand;
    bool Flush = false;
    void Parse() override;
};

class TVRDSQLRollback : public TVRDSQLTransactionCommand {
public:
    using TVRDSQLTransactionCommand::TVRDSQLTransactionCommand;
    void Parse() override {}
};

}  // namespace vrd
