#include "app/shell/ui/desktop.h"

#include "app/services/ui/link_window.h"
#include "app/services/ui/engine_wait_window.h"
#include "app/services/ui/qt_dialogs.h"
#include "app/shell/app_context.h"
#include "app/shell/ui/guarded_application.h"
#include "app/shell/ui/main_window.h"
#include "engine/sql/engine_start.h"

namespace quarvel {

int RunDesktop(int& argc, char** argv) {
    GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Perdanova"));
    QCoreApplication::setApplicationVersion(paths::GetVersion());
    vrd::ScopedEngine engine;
    IniFile settings(paths::SettingsFile(), 0600);
    QtDialogs dialogs;
    QtScreen screen;
    AppContext context(settings, dialogs, screen);
    Services& services = context.Svc();
    dialogs.SetTranslation(&services.Lang());
    // The engine's own dialogs: its progress window drawn here, its
    // questions through the desk's dialogs.
    QtEngineDialogs engineDialogs(services);
    vrd::ScopedEngineDialogs engineDialogsInstalled(engineDialogs);
    QtLinkWindow links(services.Lang());
    context.WebSvc().SetLinkWindow(&links);
    services.End().OnRequest = [](int code) { QCoreApplication::exit(code); };
    try {
        context.Start();
    } catch (const std::exception& e) {
        services.ApplicationEventsException(e);
        return 1;
    }
    if (services.End().Requested()) return services.End().ExitCode();
    // Without a database there is nothing to show: the program ends.
    if (!context.DatabaseConnected()) return 0;
    services.Lang().ResgataCarregaLangListas(false);
    MainWindowStandIn window(services);
    services.Lang().ResgataCarregaLangListas(true);
    window.show();
    // The start-up configuration's locale step.
    services.Formats().InicialConfigLocale();
    return QApplication::exec();
}

}  // namespace quarvel
