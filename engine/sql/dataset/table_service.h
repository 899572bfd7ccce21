#pragma once
// The table dataset as the expression engine reaches it (LASTAUTOINC): a
// TVRDTable behind the core's TVRDBaseTable. The engine's start-up
// registers MakeTableDataset as the core's table dataset factory.

#include <memory>

#include "engine/core/expr/sql_services.h"

namespace vrd {

std::unique_ptr<TVRDBaseTable> MakeTableDataset();

}  // namespace vrd
