#pragma once
// quarvel without arguments: the desktop program.

namespace quarvel {

// Starts the engine, the desk (settings, data folder, translation state,
// the data module and its database) and, when the database is connected,
// the main window and the event loop. The program's exit code.
int RunDesktop(int& argc, char** argv);

}  // namespace quarvel
