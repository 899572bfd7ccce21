#pragma once

namespace quarvel {

// quarvel --install: the installer's window over this user's settings, with
// the database utilities on the file the settings name (the database is not
// opened otherwise). The exit code.
int RunInstaller(int& argc, char** argv);

}  // namespace quarvel
