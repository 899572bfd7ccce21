#include "engine/sql/statements/sql_transaction.h"

#include "engine/core/base/exception.h"

namespace vrd {

void TVRDSQLTransactionCommand::Execute(TVRDBaseQuery* /*query*/, bool /*isTop*/, bool /*requestLive*/,
                                        bool& /*readOnlyResult*/, TVRDAO* /*outerAO*/, TVRDCursor* /*outerCursor*/) {
    throw EVRDException(kErrSqlServiceMissing, {"transaction statements"});
}

void TVRDSQLStartTransaction::Parse() {
    if (!NextToken()) RaisePositionAt(30459, sqlmsg::kUnexpectedEnd, Token);
    if (!IsWord(sqlword::kTransaction)) RaiseExpected(30460, "TRANSACTION", Token);
}

void TVRDSQLCommit::Parse() {
    Flush = false;
    while (NextToken())
        if (IsWord(sqlword::kFlush)) Flush = true;
}

}  // namespace vrd
