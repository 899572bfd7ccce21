// The TOP operator.

#include "engine/sql/operators/top_ao.h"

#include <limits>
#include <utility>

namespace vrd {

TVRDAOSQLTopRowCount::TVRDAOSQLTopRowCount(std::unique_ptr<TVRDRelationalAO> input)
    : TVRDRelationalAO(std::move(input), nullptr, "", "") {
    Materialised = false;
    if (Left->SelectListSet && !Left->VisibleColumns.empty()) {
        for (int32_t column : Left->VisibleColumns) AddChildColumn(column, true);
    } else {
        for (int32_t i = 0; i < Left->FieldCount(); ++i) AddChildColumn(i, true);
    }
}

void TVRDAOSQLTopRowCount::SetTopRowCount(int64_t firstRow, int64_t rowCount) {
    TVRDRelationalAO::SetTopRowCount(firstRow, rowCount);
    if (TopCount < 0) return;
    // Rows 1 to m + n - 1 below, the first m - 1 of them skipped here.
    const int64_t first = FirstRow < 1 ? 1 : FirstRow;
    const int64_t last = TopCount > std::numeric_limits<int64_t>::max() - first ? std::numeric_limits<int64_t>::max()
                                                                                : first - 1 + TopCount;
    Left->SetTopRowCount(1, last);
}

}  // namespace vrd
