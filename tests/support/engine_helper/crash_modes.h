#pragma once
// The engine helper's crash modes: each runs a crash workload of its own
// requests (page_crash_mode.cpp, table_crash_mode.cpp, rebuild_crash_mode.cpp)
// on the real file
// system behind the fault-injecting one.

#include "platform/files/fault_file_system.h"

namespace vrd::test {

// The calls at which a crash workload can be killed: those that change the
// file or make it durable.
constexpr unsigned kCrashChangingCalls =
    files::FaultFileSystem::kWrite | files::FaultFileSystem::kSetSize | files::FaultFileSystem::kSync;

// The rebuild's calls add the rename that puts the new file in place.
constexpr unsigned kRebuildCrashCalls = kCrashChangingCalls | files::FaultFileSystem::kRename;

int RunPageCrashHelper();
int RunTableCrashHelper();
int RunRebuildCrashHelper();
// One writer of the multi-writer kill workload (writer_mode.cpp).
int RunWriterHelper();

}  // namespace vrd::test
