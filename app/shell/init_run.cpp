/*
 * Starts a desk with console dialogs, reports what it opened and turns each outcome into an exit
 * code. The context lives inside the outer try, so it is destroyed before the outer handlers write
 * their message.
 */
#include "app/shell/init_run.h"

#include <string>
#include <vector>

#include "app/shell/app_context.h"
#include "engine/sql/session/database.h"

namespace quarvel {

int RunInit(const LineWriter& out, const LineWriter& err) {
    try {
        IniFile settings(paths::SettingsFile(), 0600);
        ConsoleDialogs dialogs(err);
        Screen screen;
        AppContext context(settings, dialogs, screen);
        Services& services = context.Svc();
        try {
            // Start has its own handler because FailureText needs the services, which exist only
            // once the context is built.
            context.Start();
        } catch (const std::exception& e) {
            err(services.FailureText(e));
            return 1;
        }
        // An end requested during Start never counts as success: exit code 0 is answered as 1,
        // other codes pass through.
        if (services.End().Requested()) return services.End().ExitCode() != 0 ? services.End().ExitCode() : 1;
        if (!context.DatabaseConnected()) {
            err(services.Tr(Pt("O banco de dados não foi aberto.")));
            return 1;
        }
        std::vector<std::string> tables;
        context.DM()->IBD().GetTableNames(tables);
        out(QStringLiteral("data ") + services.AplicationDataPath());
        out(QStringLiteral("database ") + context.DM()->DatabasePath());
        out(QStringLiteral("tables ") + QString::number(tables.size()));
        return 0;
    } catch (const AppError& e) {
        err(QString::fromUtf8(e.what()));
        return 1;
    } catch (const std::exception& e) {
        err(FromEngine(e.what()));
        return 1;
    }
}

}  // namespace quarvel
