/*
 * Turns a page type code into its display name through a table indexed by the code itself.
 */
#include "engine/storage/file/file_format.h"

#include "engine/core/base/exception.h"

namespace vrd::db_format {

std::string GetPageTypeName(int32_t pageType) {
    static const char* const kNames[] = {
        "Unknown Page",
        "Empty Page",
        "EAM Page",
        "PFS Page",
        "FileSystemDirectory Page",
        "ActiveSessionList Page",
        "TableList Page",
        "TableLocks Page",
        "TableMetaData Page",
        "TableMostUpdated Page",
        "TableRecord Page",
        "TableBlob Page",
        "TableIndex Page",
    };
    // A page type added without its name, or the reverse, fails to compile here, so the index
    // below cannot pass the table's end.
    static_assert(sizeof kNames / sizeof kNames[0] == kLastPageType + 1);
    if (pageType < 0 || pageType > kLastPageType) throw EVRDException(30382, "Unknown Page Type: (%d)", {pageType});
    return kNames[pageType];
}

}  // namespace vrd::db_format
