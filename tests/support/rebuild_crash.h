#pragma once
// The rebuild crash workload shared by the crash tests and the engine
// helper: a small hotel file (GUESTS and ROOMS with rows, under a
// password) repaired and then given new settings (password, cipher, page
// size, extent, connections). Whenever the work stops, by a kill or a power
// loss, the file under the database's name must open and hold either the
// old settings or the new ones, with every table and every row; a leftover
// ".tmp" file does no harm, and a second rebuild succeeds.

#include <string>

namespace vrd::test {

// Makes the file with its tables and rows (the engine must run).
void SetUpRebuildCrashFile(const std::string& path);

// RepairDatabase, then ChangeDatabaseSettings, on the file; what they raise
// passes on.
void RunRebuildCrashWork(const std::string& path);

// Checks the file after the work stopped, then rebuilds it once more and
// checks again: "" when sound, else what is wrong. *changed says whether it
// holds the new settings.
std::string CheckRebuildCrashFile(const std::string& path, bool* changed = nullptr);

}  // namespace vrd::test
