// Materialising an operator's rows into its result table.

#include "engine/core/base/exception.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/relational_ao.h"

namespace vrd {

void TVRDRelationalAO::Materialize() {
    if (Materialised) return;
    throw EVRDException(kErrSqlServiceMissing, {"result tables"});
}

void TVRDRelationalAO::DropResultTable() {}

}  // namespace vrd
