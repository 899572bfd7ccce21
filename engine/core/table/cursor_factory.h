#pragma once
// The engine cursor of the dataset layer, as the core makes one for its own
// work: building an index walks the table with a cursor of the layer above
// (its local cursor), opened directly on the table storage. The layer above
// registers the factory at start-up; the core never names its class.

#include <memory>
#include <string_view>

namespace vrd {

class TVRDBaseSession;
class TVRDCursor;
class TVRDTableData;

// A new cursor in session on tableName, opened directly on tableData.
using TVRDScanCursorFactory = std::unique_ptr<TVRDCursor> (*)(TVRDBaseSession* session, std::string_view tableName,
                                                             TVRDTableData* tableData);

// Process-wide; nullptr unregisters. Returns the factory it replaces.
TVRDScanCursorFactory RegisterScanCursorFactory(TVRDScanCursorFactory factory);
// Raises "SQL layer service not available" (30901) when no factory is
// registered.
std::unique_ptr<TVRDCursor> CreateScanCursor(TVRDBaseSession* session, std::string_view tableName,
                                             TVRDTableData* tableData);

}  // namespace vrd
