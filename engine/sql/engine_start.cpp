#include "engine/sql/engine_start.h"

#include <exception>

#include "engine/core/expr/expression.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/table/cursor_factory.h"
#include "engine/core/table/database_data.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/dataset.h"
#include "engine/sql/dataset/table_copy.h"
#include "engine/sql/dataset/table_service.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statements/sql_union.h"
#include "engine/storage/memory/memory_engine.h"
#include "engine/storage/temp/temp_engine.h"

namespace vrd {

namespace {
// The factory registered before the start-up, put back at shutdown.
TVRDScanCursorFactory previousScanCursorFactory = nullptr;
TVRDTableDatasetFactory previousTableDatasetFactory = nullptr;
TVRDRebuildTableCopier previousRebuildTableCopier = nullptr;
TVRDStatementRunner previousStatementRunner = nullptr;

// A provider's statement: a query of its own on the dataset's database.
int32_t RunStatementForDataSet(const TVRDDataSet& dataSet, const std::string& sql, const data::TParams& params) {
    TVRDQuery query(nullptr);
    query.SetDatabaseName(dataSet.DatabaseName());
    query.SetSessionName(dataSet.SessionName());
    if (dataSet.InMemory()) query.SetInMemory(true);
    query.SetSQLText(sql);
    query.Params().Assign(params);
    query.ExecSQL();
    return query.RowsAffected();
}
}  // namespace

bool EngineStarted() { return HasSessionList(); }

void StartEngine() {
    if (EngineStarted()) return;
    DatabaseDataList().Add(std::make_unique<TVRDMemoryDatabaseData>());
    DatabaseDataList().Add(std::make_unique<TVRDTemporaryDatabaseData>());
    InstallDefaultExpressionHook();
    RegisterSQLUnionFactory(&MakeSQLUnion);
    // Index builds over existing rows walk the table with a local cursor.
    previousScanCursorFactory = RegisterScanCursorFactory(&CreateLocalScanCursor);
    // LASTAUTOINC reads the table through a table dataset.
    previousTableDatasetFactory = RegisterTableDatasetFactory(&MakeTableDataset);
    // A database rebuild copies its tables through table datasets.
    previousRebuildTableCopier = RegisterRebuildTableCopier(&CopyTableForRebuild);
    // A dataset's provider statements run through a query.
    previousStatementRunner = RegisterStatementRunner(&RunStatementForDataSet);
    MakeSessionList();
}

void StopEngine() {
    if (!EngineStarted()) return;
    std::exception_ptr failure;
    try {
        FreeSessionList();
    } catch (...) {
        failure = std::current_exception();
    }
    SetDefaultExpressionHook(TDefaultExpressionHook{});
    RegisterSQLUnionFactory(nullptr);
    RegisterScanCursorFactory(previousScanCursorFactory);
    previousScanCursorFactory = nullptr;
    RegisterTableDatasetFactory(previousTableDatasetFactory);
    previousTableDatasetFactory = nullptr;
    RegisterRebuildTableCopier(previousRebuildTableCopier);
    previousRebuildTableCopier = nullptr;
    RegisterStatementRunner(previousStatementRunner);
    previousStatementRunner = nullptr;
    try {
        DatabaseDataList().Clear();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}

ScopedEngine::~ScopedEngine() {
    try {
        StopEngine();
    } catch (...) {
    }
}

}  // namespace vrd
