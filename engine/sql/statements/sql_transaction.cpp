#include "engine/sql/statements/sql_transaction.h"

#include "engine/core/base/exception.h"
#include "engine/sql/session/database.h"
#include "platform/data/db_errors.h"

namespace vrd {

TVRDDatabase& TVRDSQLTransactionCommand::QueryDatabase(TVRDBaseQuery* query) {
    TVRDDatabase* database = QueryDatabaseComponent(query);
    // The query's database is open while it runs; without one there is no
    // transaction to drive, as for a closed component.
    if (database == nullptr) data::DatabaseError("Cannot perform this operation on a closed database");
    return *database;
}

void TVRDSQLStartTransaction::Parse() {
    if (!NextToken()) RaisePositionAt(30459, sqlmsg::kUnexpectedEnd, Token);
    if (!IsWord(sqlword::kTransaction)) RaiseExpected(30460, "TRANSACTION", Token);
}

void TVRDSQLStartTransaction::Execute(TVRDBaseQuery* query, bool /*isTop*/, bool /*requestLive*/,
                                      bool& /*readOnlyResult*/, TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    QueryDatabase(query).StartTransaction();
}

void TVRDSQLCommit::Parse() {
    Flush = false;
    while (NextToken())
        if (IsWord(sqlword::kFlush)) Flush = true;
}

void TVRDSQLCommit::Execute(TVRDBaseQuery* query, bool /*isTop*/, bool /*requestLive*/, bool& /*readOnlyResult*/,
                            TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    QueryDatabase(query).Commit(Flush);
}

void TVRDSQLRollback::Execute(TVRDBaseQuery* query, bool /*isTop*/, bool /*requestLive*/, bool& /*readOnlyResult*/,
                              TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    QueryDatabase(query).Rollback();
}

}  // namespace vrd
