/*
 * Runs the installer as an application of its own: it builds the settings, dialogs, services and
 * database utilities on the stack, wires them together, then hands over to WinInstall and returns
 * its exit code. Locals die in reverse order, so each one outlives those built on it.
 */
#include "app/shell/ui/installer_run.h"

#include "app/admin/data_module.h"
#include "app/admin/database_admin.h"
#include "app/admin/installer.h"
#include "app/admin/ui/file_search_window.h"
#include "app/admin/ui/installer_window.h"
#include "app/services/launcher.h"
#include "app/services/lang_setup.h"
#include "app/services/paths.h"
#include "app/services/services.h"
#include "app/services/settings.h"
#include "app/services/ui/lang_widgets.h"
#include "app/services/ui/qt_dialogs.h"
#include "app/shell/app_context.h"
#include "app/shell/ui/guarded_application.h"
#include "engine/sql/engine_start.h"

namespace quarvel {

int RunInstaller(int& argc, char** argv) {
    GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Perdanova"));
    QCoreApplication::setApplicationVersion(paths::GetVersion());
    vrd::ScopedEngine engine;
    IniFile settings(paths::SettingsFile(), 0600);
    QtDialogs dialogs;
    QtScreen screen;
    Services services(settings, dialogs, screen);
    // Services takes the dialogs in its constructor, so their translation can only be set
    // afterwards.
    dialogs.SetTranslation(&services.Lang());
    LangWidgets languages(services);
    services.Languages().SetControls(&languages);
    services.Languages().IniciaLang();
    // The database care without an open database.
    TDM dm(services, kProgramSession);
    SystemLauncher launcher;
    QtAdminWindows windows(services, dm.Admin());
    dm.Admin().SetWindows(&windows);
    dm.Admin().SetLauncher(&launcher);
    RunningCopy running;
    Installer installer(services, dm.Admin(), running, launcher);
    // A std::exception that escapes WinInstall is reported through the services and turns into
    // exit code 1.
    try {
        return WinInstall(services, installer, &windows);
    } catch (const std::exception& e) {
        services.ApplicationEventsException(e);
        return 1;
    }
}

}  // namespace quarvel
