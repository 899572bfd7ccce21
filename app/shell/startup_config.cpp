/*
 * Brings settings, database and window into step at program start. InicialConfig walks its steps
 * in a fixed order and reports each through Trace; FormCreate is the smaller part that needs no
 * database. The steps talk to each other through stored state: the "SoftPath" setting, the VERSAO
 * row and the end request held by Services. InicialConfig goes through the data module without a
 * null test, so that module must exist before it is called, whereas the room model and the Access
 * and WindowButtons hooks may be missing.
 */
#include "app/shell/startup_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/admin/data_module.h"
#include "app/admin/database_admin.h"
#include "app/admin/desk_network.h"
#include "app/model/room_board.h"
#include "app/services/paths.h"
#include "app/services/services.h"
#include "app/shell/access_glue.h"
#include "app/shell/app_context.h"
#include "app/shell/desktop_shortcut.h"
#include "app/shell/help.h"
#include "engine/sql/query/query.h"

namespace quarvel {

namespace {

const QString kConfig = QStringLiteral("Config");

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

}  // namespace

StartupConfig::StartupConfig(AppContext& context)
    : ProgramFile(QCoreApplication::applicationFilePath()), context_(context) {}

// The closing slash is part of the value: the folder is compared as plain text with "SoftPath",
// and file names are appended to it directly. A program at /opt/q/app gives /opt/q/.
QString StartupConfig::ProgramFolder() const { return QFileInfo(ProgramFile).absolutePath() + QLatin1Char('/'); }

void StartupConfig::Step(const char* name) {
    if (Trace) Trace(name);
}

void StartupConfig::FormCreate() {
    Services& services = context_.Svc();
    Settings& config = services.Config();
    if (config.ReadString(kConfig, QStringLiteral("CriaIcon")).isEmpty()) {
        Step("shortcut");
        CriarAtalhoDeskTop(services, ProgramFile);
    }
    // A folder already recorded is left alone even when it differs, so that ProgramFolderCheck can
    // still notice the move and ask.
    if (config.ReadString(kConfig, QStringLiteral("SoftPath")).isEmpty())
        config.WriteString(kConfig, QStringLiteral("SoftPath"), ProgramFolder());
}

void StartupConfig::MarcaPath() {
    context_.Svc().Config().WriteString(kConfig, QStringLiteral("SoftPath"), ProgramFolder());
    CriarAtalhoDeskTop(context_.Svc(), ProgramFile);
}

void StartupConfig::InicialConfig() {
    Services& services = context_.Svc();
    Step("locale");
    services.Formats().InicialConfigLocale();
    Step("program folder");
    ProgramFolderCheck();
    Step("version");
    VersionSteps();
    // An end asked before (No to the folder question) comes once the
    // routine has finished; a login cancelled ends it here.
    const bool ending = services.End().Requested();
    Step("login");
    if (Access != nullptr) Access->StartLogin();
    // Only a request that first appears during the login stops here. If one was already pending,
    // ending is true and the remaining steps run.
    if (!ending && services.End().Requested()) return;
    Step("buttons");
    if (WindowButtons) WindowButtons();
    Step("help");
    HelpFiles();
    TDM& dm = *context_.DM();
    if (model::HotelModel* m = context_.Model()) {
        Step("board");
        dm.FechaAbre(m->Board().QryTBRecep());
    }
    Step("owner");
    dm.Admin().CheckDatabaseOwner();
}

// Compares the recorded folder with the running one, and asks only if the old folder still holds a
// program file of the same name or the .VRD database. An empty record counts as holding neither,
// so it goes straight to MarcaPath.
void StartupConfig::ProgramFolderCheck() {
    Services& services = context_.Svc();
    const QString recorded = services.Config().ReadString(kConfig, QStringLiteral("SoftPath"));
    const QString folder = ProgramFolder();
    if (recorded == folder) return;
    const bool programThere = !recorded.isEmpty() && QFileInfo::exists(recorded + QFileInfo(ProgramFile).fileName());
    const bool databaseThere =
        !recorded.isEmpty() && QFileInfo::exists(recorded + QLatin1String(kDatabaseName) + QStringLiteral(".VRD"));
    if (!programThere && !databaseThere) return MarcaPath();
    const QString title = QLatin1Char('\'') + services.Tr(Pt("Perdanova")) + QLatin1Char('\'');
    if (services.Dlg().ShowMessageDlg(services.Tr(Pt("O programa ")) + title +
                                          services.Tr(Pt(" está registrado na pasta ")) + Quoted(recorded) +
                                          services.Tr(Pt(" mas foi aberto da pasta ")) + Quoted(folder) +
                                          services.Tr(Pt(". Deseja usar o programa desta pasta de agora em diante?")),
                                      kMsgConfirme, kButtonsYesNo) == kAnswerYes)
        MarcaPath();
    else
        services.End().Request(0);
}

// Does nothing unless the connection count is exactly 1, so neither the row nor the layouts change
// while other connections are open.
void StartupConfig::VersionSteps() {
    TDM& dm = *context_.DM();
    if (dm.Rede().GetDBConnectionsCount() != 1) return;
    QString stored;
    vrd::TVRDQuery& q = dm.Qry0();
    dm.ProcessaSQL(q, QStringLiteral("Select NumVers From VERSAO"), false);
    // An inactive or empty result, or an error while reading it, leaves the stored version and the
    // layouts as they are. The ProcessaSQL call above lies outside this guard.
    try {
        if (!q.Active() || q.IsEmpty()) return;
        stored = FromEngine(q.Fields(0).AsString());
        q.Close();
    } catch (...) {
        return;
    }
    const QString program = context_.Svc().GetVersion();
    // An equal or older program stops here, so the version row is not lowered.
    if (paths::CompareVersions(program, stored) <= 0) return;
    dm.ProcessaSQL(dm.StrucSQL(), QStringLiteral("Update VERSAO Set NumVers = :version"), true,
                   {{QStringLiteral("version"), program}});
    // The report layouts of the older program go; they are written again
    // from the built-in ones when next needed.
    QDir(context_.Svc().AplicationDataPath() + QStringLiteral("Docs")).removeRecursively();
}

void StartupConfig::HelpFiles() {
    Services& services = context_.Svc();
    // A missing "NewHelp" reads as 0 and so writes the manual. The test below looks at the file
    // itself, for the case where the number is above 20 but the manual is gone.
    if (services.Config().ReadInteger(kConfig, QStringLiteral("NewHelp"), 0) <= 20) CriarAjuda(services);
    if (!QFileInfo::exists(ManualPath(services))) CriarAjuda(services);
}

}  // namespace quarvel
