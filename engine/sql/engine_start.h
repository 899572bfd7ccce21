#pragma once
// The engine's one start-up and one shutdown call; nothing is set up by
// static initialisers.
//
// StartEngine, in order: the storages "MEMORY" and "TEMP" join the
// process-wide storage list, the expressions' default-value hook and the
// subquery statement factory are installed, and the session list is made
// with the default session "Default". Later parts of the SQL layer add their
// registrations here (the scan-cursor factory, the table dataset, the table
// copy of a database rebuild, the runner of a dataset's provider statements).
//
// StopEngine frees the sessions (and so every database component they
// made), removes the registrations, and ends with the storage list's Clear,
// which closes and frees every storage still listed. The engine can start
// again afterwards and finds "MEMORY" empty. Failures of close steps pass
// on after everything is freed.

namespace vrd {

// Nothing when the engine runs already.
void StartEngine();
// Nothing when it does not run.
void StopEngine();
bool EngineStarted();

// Starts the engine for a scope (tools and tests).
class ScopedEngine {
public:
    ScopedEngine() { StartEngine(); }
    // Stops without raising; call StopEngine first to see its failures.
    ~ScopedEngine();
    ScopedEngine(const ScopedEngine&) = delete;
    ScopedEngine& operator=(const ScopedEngine&) = delete;
};

}  // namespace vrd
