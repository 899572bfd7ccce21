#pragma once
// The script runner's binding to the SQL layer (tools/vrdtool/slt has the
// reading, running and tally): every record's SQL is one command of a query
// dataset of its own, opened for a query (all its rows read inside the
// record's time) and executed for a statement; SQL text goes from UTF-8 to
// the engine's single-byte text, and the engine's errors pass on as they are.
//
// The database is new and empty: a single-user file with the settings of
// "vrdtool create" in a folder of its own under $TMPDIR (/tmp when unset),
// removed with the executor; or the in-memory database.

#include <memory>
#include <string_view>

#include "tools/vrdtool/slt/slt_command.h"
#include "tools/vrdtool/slt/slt_executor.h"

namespace vrdtool {

// The file database's name, by which datasets beside the executor reach it.
inline constexpr std::string_view kSltDatabaseName = "VRDTOOL_SLT";

// An executor over a new empty database (call it on the worker thread).
std::unique_ptr<slt::Executor> OpenSltDatabase(bool inMemory);

// What vrdtool slt runs with: OpenSltDatabase, and after a timeout, while
// the engine still works on the record and cannot be stopped, the removal of
// the database's folder, the output flushed and the process ended at once,
// without the destructors that would tear the engine down under that work.
slt::SltEngine SltBinding();

}  // namespace vrdtool
