#pragma once
// quarvel without arguments: the desktop program.

#include <memory>
#include <optional>

#include "app/admin/program_lock.h"
#include "app/admin/ui/file_search_window.h"
#include "app/services/grid_translation.h"
#include "app/services/lang_exchange.h"
#include "app/services/web_translate.h"
#include "app/services/settings.h"
#include "app/services/ui/engine_wait_window.h"
#include "app/services/ui/lang_widgets.h"
#include "app/services/ui/link_window.h"
#include "app/services/ui/about_window.h"
#include "app/services/ui/qt_dialogs.h"
#include "app/services/ui/translation_editor.h"
#include "app/shell/access_glue.h"
#include "app/shell/app_context.h"
#include "app/shell/startup_config.h"
#include "app/shell/ui/grid_finders.h"
#include "app/shell/ui/main_window.h"
#include "app/shell/ui/skins.h"
#include "engine/sql/session/engine_dialogs.h"

namespace quarvel {

// One desk of the desktop program with its real windows: the settings
// file, the Qt dialogs, the engine's dialogs installed, the desk's context
// and, once started, its main window. The engine must run (program main,
// or a test's ScopedEngine).
class DesktopDesk {
public:
    // dialogs: the desk's shared dialogs (a test's scripted ones); its own
    // Qt dialogs when null.
    // launcher: what starts other programs (a test's recording one).
    explicit DesktopDesk(Dialogs* dialogs = nullptr, ProcessLauncher* launcher = nullptr);
    ~DesktopDesk();
    DesktopDesk(const DesktopDesk&) = delete;
    DesktopDesk& operator=(const DesktopDesk&) = delete;

    // Makes the data module (which finds or creates the database and opens
    // it); when the database is connected, the main window, shown, and the
    // start-up configuration's locale step. False when the program is to
    // end: ExitCode then says how. Failures pass on.
    bool Start();
    int ExitCode();

    // One copy per user: takes the program's lock file and serves its
    // socket (program_lock.h) from now on, before the database is opened.
    // False when another copy holds it: that copy was told ("2"), and this
    // one is to end. Requests reach the main window once it exists; before
    // it, "0" and "1" end the program and "2" is left (the starting copy
    // shows itself soon).
    bool HoldProgramLock(const QString& lockFile, const QString& socketPath);
    void ProgramRequest(char request);

    AppContext& Context() { return context_; }
    Services& Svc() { return context_.Svc(); }
    // Null before Start.
    THOTELJanelaMenuPrincipal* Window() { return window_.get(); }
    // The user access; null before Start.
    AccessGlue* Access() { return access_.get(); }
    // The record browsers and lookup dialogs the commands find their grid
    // in.
    GridFinders& Finders() { return finders_; }
    // The language set-up's controls and the windows' text capture.
    LangWidgets& Languages() { return langWidgets_; }
    // CaptButLangClick's work (the command "Idioma"): the target language
    // chosen in "Linguagens" and put in force.
    void ChooseLanguage();
    // MenuTraducaoExecute (the command "Traducao"): the frame's checks, the
    // access line, the phrases met merged, then the translation editor.
    void MenuTraducaoExecute();
    TranslationEditor& Editor() { return editor_; }
    WebTranslator& Translator() { return translator_; }
    // The start-up's steps in the order they ran ("central form", "data
    // module", "main window", "text capture", "start-up configuration",
    // its steps, "language buttons", "notices", "close-now timer").
    const QStringList& StartTrace() const { return trace_; }
    StartupConfig& Startup() { return startup_; }
    Skins& SkinSet() { return skins_; }
    // Tests: runs where the shutdown frees the room board (a failure there
    // closes the database component itself).
    std::function<void()> FreeBoard;
    // The database care's windows; null before Start.
    QtAdminWindows* AdminWindows() { return adminWindows_.get(); }

private:
    // The main window's first show: the data module's labels, the central
    // form (in Portuguese only) and the window itself captured, then the
    // language buttons and the Brazil-only features.
    void FirstShow();
    void Step(const char* name);
    IniFile settings_;
    QtDialogs dialogs_;
    QtScreen screen_;
    AppContext context_;
    // The engine's own dialogs: its progress window drawn here, its
    // questions through the desk's dialogs.
    QtEngineDialogs engineDialogs_;
    std::optional<vrd::ScopedEngineDialogs> engineDialogsInstalled_;
    QtLinkWindow links_;
    LangWidgets langWidgets_;
    TranslationEditor editor_;
    LangExchange exchange_;
    WebTranslator translator_;
    AboutBox about_;
    std::unique_ptr<GridTranslation> gridTranslation_;
    std::unique_ptr<THOTELJanelaMenuPrincipal> window_;
    std::unique_ptr<AccessGlue> access_;
    GridFinders finders_;
    std::unique_ptr<QtAdminWindows> adminWindows_;
    std::unique_ptr<ProgramLock> programLock_;
    StartupConfig startup_{context_};
    Skins skins_{context_.Svc(), context_.WebSvc()};
    QStringList trace_;
};

// Starts the engine, the desk (settings, data folder, translation state,
// the data module and its database) and, when the database is connected,
// the main window and the event loop. The program's exit code.
int RunDesktop(int& argc, char** argv);

}  // namespace quarvel
