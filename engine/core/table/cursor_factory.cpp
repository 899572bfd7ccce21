#include "engine/core/table/cursor_factory.h"

#include <atomic>

#include "engine/core/table/cursor.h"
#include "platform/rtl/errors.h"

namespace vrd {

namespace {
std::atomic<TVRDScanCursorFactory> scanCursorFactory{nullptr};
}  // namespace

TVRDScanCursorFactory RegisterScanCursorFactory(TVRDScanCursorFactory factory) {
    return scanCursorFactory.exchange(factory);
}

std::unique_ptr<TVRDCursor> CreateScanCursor(TVRDBaseSession* session, std::string_view tableName,
                                             TVRDTableData* tableData) {
    const TVRDScanCursorFactory factory = scanCursorFactory.load();
    if (factory == nullptr) throw rtl::Exception("No scan cursor factory is registered");
    return factory(session, tableName, tableData);
}

}  // namespace vrd
