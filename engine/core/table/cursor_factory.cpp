/*
 * Holds the registered factory in one atomic pointer; registration swaps it, creation loads it and
 * forwards the arguments unchanged.
 */
#include "engine/core/table/cursor_factory.h"

#include <atomic>

#include "engine/core/table/cursor.h"
#include "engine/core/base/exception.h"

namespace vrd {

namespace {
std::atomic<TVRDScanCursorFactory> scanCursorFactory{nullptr};
}  // namespace

TVRDScanCursorFactory RegisterScanCursorFactory(TVRDScanCursorFactory factory) {
    return scanCursorFactory.exchange(factory);
}

std::unique_ptr<TVRDCursor> CreateScanCursor(TVRDBaseSession* session, std::string_view tableName,
                                             TVRDTableData* tableData) {
    // One load, so the pointer tested is the pointer called even if another thread swaps it in
    // between.
    const TVRDScanCursorFactory factory = scanCursorFactory.load();
    if (factory == nullptr) throw EVRDException(kErrSqlServiceMissing, {"scan cursor"});
    return factory(session, tableName, tableData);
}

}  // namespace vrd
