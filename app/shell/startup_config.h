#pragma once
// The start-up configuration of the central form, as one routine in its
// order (InicialConfig), run by the main window's first showing, after a
// repair and after a switch of file (TDM::InicialConfig):
//
//   locale      the formats every screen and SQL text relies on
//   program     "SoftPath" kept current: a new folder without the program
//               or a database in the old one is recorded silently (and
//               the desktop shortcut made again); otherwise the user is
//               asked, and No ends the program once the routine is done
//   version     alone on the database and newer than it (compared part by
//               part): "VERSAO"."NumVers" takes the program's version and
//               the report layouts ("Docs") go, to be written again
//   login       the login the login mode asks for (AccessGlue::StartLogin)
//   buttons     the toolbar follows the menu (MenuButVisiv)
//   help        the manual written while "NewHelp" is at most 20 or it is
//               missing
//   board       the room board loaded
//   owner       a file of another program, or of a newer version, is not
//               used silently (DatabaseAdmin::CheckDatabaseOwner)
//
// And the central form's creation (FormCreate) before the database: the
// desktop shortcut once, "SoftPath" when empty.

#include <QString>
#include <functional>

namespace quarvel {

class AccessGlue;
class AppContext;

class StartupConfig {
public:
    explicit StartupConfig(AppContext& context);

    // The user access, once it exists (the login runs through it).
    AccessGlue* Access = nullptr;
    // The program file (the running one unless set).
    QString ProgramFile;
    QString ProgramFolder() const;
    // The window's part of MenuButVisiv (its toolbar buttons).
    std::function<void()> WindowButtons;
    // Each step's name as it starts (the start-up's trace).
    std::function<void(const char* step)> Trace;

    // The central form's creation: the desktop shortcut once, the program folder recorded.
    void FormCreate();
    void InicialConfig();
    // MarcaPathExecute: the program's folder recorded, the shortcut made.
    void MarcaPath();

private:
    void Step(const char* name);
    void ProgramFolderCheck();
    void VersionSteps();
    void HelpFiles();

    AppContext& context_;
};

}  // namespace quarvel
