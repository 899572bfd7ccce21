/*
 * Builds the desktop program, runs it and takes it apart again. RunDesktop creates the
 * application, the engine and the desk, calls Start and then enters the event loop. Start opens
 * the database, creates the window and the user access, binds the menu commands and ends with the
 * login and the database check. The parts reach each other through raw pointers and callbacks that
 * capture the desk, so the destructor detaches them before the objects go. An end of the program
 * is asked for through Services' End, which Start tests after the steps that may raise it.
 */
#include "app/shell/ui/desktop.h"

#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"

#include <QComboBox>

#include "app/access/ui/login_window.h"
#include "app/access/ui/message_windows.h"
#include "app/admin/database_admin.h"
#include "app/admin/desk_network.h"
#include "app/admin/downloads.h"
#include "app/admin/installer.h"
#include "app/services/ui/calculator_window.h"
#include "app/services/ui/display_settings_window.h"
#include "app/services/guard.h"
#include "app/shell/ui/guarded_application.h"
#include "engine/sql/engine_start.h"

namespace quarvel {

DesktopDesk::DesktopDesk(Dialogs* dialogs)
    : settings_(paths::SettingsFile(), 0600),
      context_(settings_, dialogs != nullptr ? *dialogs : dialogs_, screen_),
      engineDialogs_(context_.Svc()),
      links_(context_.Svc().Lang()),
      langWidgets_(context_.Svc()),
      editor_(context_.Svc(), langWidgets_),
      exchange_(context_.Svc(), context_.MailSvc(), context_.WebSvc()),
      translator_(context_.Svc()),
      about_(context_.Svc(), context_.MailSvc(), context_.WebSvc()) {
    // The translation lookup belongs to the services inside context_, so the dialogs can receive
    // it only once context_ has been built.
    dialogs_.SetTranslation(&context_.Svc().Lang());
    context_.Svc().Languages().SetControls(&langWidgets_);
    engineDialogsInstalled_.emplace(engineDialogs_);
    context_.WebSvc().SetLinkWindow(&links_);
    // Set before context_.Start() so that it is in place when the data module appears. The window
    // and the user access do not exist at that point, so the hooks test the pointers each time
    // they are called; until the window exists, MenuCheck refuses.
    context_.OnDataModule = [this](TDM& dm) {
        DatabaseAdmin& admin = dm.Admin();
        adminWindows_ = std::make_unique<QtAdminWindows>(context_.Svc(), admin);
        admin.SetWindows(adminWindows_.get());
        admin.Hooks.MenuCheck = [this](const QString& item) {
            return window_ != nullptr && context_.Commands().Check(item);
        };
        admin.Hooks.DesligaSecurityMenu = [this] {
            if (access_ != nullptr) access_->DesligaSecurityMenu();
        };
    };
}

DesktopDesk::~DesktopDesk() {
    // The poller ends, and nothing reaches the window, before it goes.
    if (TDM* dm = context_.DM()) {
        dm->SetAvisaRede(false);
        dm->Rede().JoinWorkers();
    }
    // Clears the pointers to the window and to the admin windows held by the context, the board
    // and the data module. These objects outlive the window, so this must precede the resets
    // below.
    context_.SetNetworkWindow(nullptr);
    if (model::HotelModel* m = context_.Model()) {
        m->Board().SetWindow(nullptr);
        m->Regs().Board = nullptr;
    }
    if (TDM* dm = context_.DM()) {
        dm->Admin().SetWindows(nullptr);
        dm->Admin().Hooks = {};
    }
    // The capture was given a plain pointer to the user access, so it is unregistered before the
    // object is destroyed. The user access goes before the window because its callbacks use
    // window_.
    if (access_ != nullptr) langWidgets_.Capture().Unregister(access_.get());
    access_.reset();
    window_.reset();
    context_.Svc().Languages().SetControls(nullptr);
    context_.WebSvc().SetLinkWindow(nullptr);
    engineDialogsInstalled_.reset();
}

// Returns true only when the window is up, the login is done and the database check has passed.
// False means the program should finish with ExitCode: an end was requested or no database is
// connected. Window, user access and model hooks are made only after the connection is known to be
// there.
bool DesktopDesk::Start() {
    Services& services = context_.Svc();
    // The language in force before anything is translated.
    services.Languages().IniciaLang();
    context_.Start();
    if (services.End().Requested()) return false;
    // Without a database there is nothing to show: the program ends.
    if (!context_.DatabaseConnected()) return false;
    services.Lang().ResgataCarregaLangListas(false);
    window_ = std::make_unique<MainWindowStandIn>(services);
    access_ = std::make_unique<AccessGlue>(context_);
    // The user access's texts belong to the central form, as its other
    // components do.
    if (langWidgets_.Holder() != nullptr) langWidgets_.Capture().Register(access_.get(), langWidgets_.Holder());
    InstallLoginWindow(access_->AccessControl);
    InstallAccessWindows(access_->AccessControl, &access_->AppMessage);
    // Both callbacks use window_ without a test, which holds because the window is created first
    // and destroyed last.
    access_->OnMenusChanged = [this] { window_->SyncMenus(); };
    access_->OnUserLine = [this](const QString& line) { window_->SetUserLine(line); };
    // Bind wraps the work in the command frame, while BindUnframed is for work that calls Check or
    // Run itself; using Bind for those would repeat the logoff test and the access line. New
    // bindings belong above BindRemainingToNotice, which gives the notice to items that have no
    // command yet.
    MenuCommands& commands = context_.Commands();
    commands.Bind(QStringLiteral("ConfiguracaoLogoff"), [this] { access_->ConfigLogoffExecute(); });
    commands.Bind(QStringLiteral("EfetLogoff"), [this] { access_->EfetLogoffExecute(); });
    commands.Bind(QStringLiteral("CorreioUsuarios"), [this] { access_->CorreioUserExecute(); });
    commands.Bind(QStringLiteral("LogSis"), [this] { access_->AccessControl.ShowLogWindow(); });
    commands.Bind(QStringLiteral("SimboloMonetario"),
                  [this] { CoinSimbolDateFormatWin(context_.Svc(), true, window_.get()); });
    commands.Bind(QStringLiteral("FormatoData"),
                  [this] { CoinSimbolDateFormatWin(context_.Svc(), false, window_.get()); });
    commands.Bind(QStringLiteral("Idioma"), [this] { ChooseLanguage(); });
    commands.BindUnframed(QStringLiteral("Traducao"), [this] { MenuTraducaoExecute(); });
    commands.Bind(QStringLiteral("Sobre"), [this] { about_.MenuAjudaSobreExecute(window_.get()); });
    // The language action goes through Run under the menu item's name, so it obeys the same right
    // and writes the same access line as the menu.
    QObject::connect(window_->CaptButLang(), &QAction::triggered, window_.get(), Guarded([this] {
                         context_.Commands().Run(QStringLiteral("Idioma"), [this] { ChooseLanguage(); });
                     }));
    QObject::connect(window_->CaptButRest(), &QAction::triggered, window_.get(),
                     Guarded([this] { context_.Svc().Languages().BtnLangRestaurarClick(); }));
    commands.Bind(QStringLiteral("Calculadora1"), [this] { MenuUtilCalcExecute(context_.Svc(), window_.get()); });
    // Closing the main window ends the program.
    commands.Bind(QStringLiteral("Sair1"), [this] { window_->close(); });
    // The bound work keeps a reference to this admin object instead of asking the context again,
    // so the object must live as long as the commands can be clicked.
    DatabaseAdmin& admin = context_.DM()->Admin();
    commands.BindUnframed(QStringLiteral("BackUp"), [&admin] { admin.MenuUtilBackUpExecute(); });
    commands.BindUnframed(QStringLiteral("ConfiguraRede"), [&admin] { admin.MenuUtilRedeExecute(); });
    commands.BindUnframed(QStringLiteral("VerificarRepararBD"), [&admin] { admin.MenuUtilReparaExecute(); });
    Downloads* updates = context_.Updates();
    commands.BindUnframed(QStringLiteral("AtualizarSistema"), [updates] { updates->MenuAtualizarSistemaExecute(); });
    // The alert's tick: switched in the frame of its menu, and shown as
    // saved whatever the frame decided.
    commands.BindUnframed(QStringLiteral("AlertarAtualizacaoInternet"), [this] {
        context_.Commands().Run(QStringLiteral("MonitoramentoSistema"),
                                [this] { window_->AlertarAtualizacaoInternetClick(); });
        window_->ReadAlertTick();
    });
    // The items whose command is not built yet show the notice.
    commands.BindRemainingToNotice();
    window_->BuildMenus(context_.Menu());
    window_->ReadAlertTick();
    // Read on the alert's worker, which the window's closing waits for.
    updates->AlertTicked = [window = window_.get()] { return window->AlertTicked(); };
    window_->UpdateAlertBusy = [updates] { return updates->AlertandoAtualizacao(); };
    // The close message is sent only while network notices are on. Start switches them on near its
    // end, so a window closed during the login sends nothing to the other copies.
    window_->OnCloseOthers = [dm = context_.DM()] {
        if (dm->AvisaRede()) dm->Rede().EnviaRedeMSG(QString(), QLatin1String(kFecharAgora));
    };
    services.Lang().ResgataCarregaLangListas(true);
    context_.SetNetworkWindow(window_.get());
    // The window serves the board in two roles: it is told of changes, and it shows the board's
    // query through SetBoardModel. A refresh reopens the query through the data module. The lambda
    // keeps plain pointers to the module and the model, so both must outlive the window's refresh
    // action.
    if (model::HotelModel* m = context_.Model()) {
        // The board learns of changes through its timer and refresh action.
        m->Board().SetWindow(window_.get());
        m->Regs().Board = window_.get();
        window_->SetBoardModel(&m->Board().MQryTBRecep());
        TDM* dm = context_.DM();
        window_->OnBoardRefresh = [dm, m] { dm->FechaAbre(m->Board().QryTBRecep()); };
    }
    window_->show();
    FirstShow();
    // The start-up configuration's locale step.
    services.Formats().InicialConfigLocale();
    // The reception board, loaded.
    if (model::HotelModel* m = context_.Model()) context_.DM()->FechaAbre(m->Board().QryTBRecep());
    // The login, as the login mode asks.
    access_->StartLogin();
    // A login that asked for the end stops here, before the database check, the network notices
    // and the update query start.
    if (services.End().Requested()) return false;
    // A file of another program, or of a newer version, is not used
    // silently.
    context_.DM()->Admin().CheckDatabaseOwner();
    if (services.End().Requested()) return false;
    // Switched on only after the login and the database check have passed, so a start that ends
    // earlier leaves no notices running.
    context_.DM()->SetAvisaRede(true);
    // Once per run: whether a newer program is published.
    context_.DM()->Rede().ThreadXSelect(4);
    return true;
}

// Prepares the language state of the newly shown window. The module's texts and the window's are
// captured in any language, the holder's only while the current language is the base one. The
// visibility of the restore action is read last, after NotBrLang has run.
void DesktopDesk::FirstShow() {
    Services& services = context_.Svc();
    LangSetup& setup = services.Languages();
    TranslationLookup& lang = services.Lang();
    setup.CapturaTextosModulo(setup.Module(), lang.LangBase);
    if (lang.LangAtual == lang.LangBase && langWidgets_.Holder() != nullptr)
        langWidgets_.Capture().CapturaTextosJanela(langWidgets_.Holder());
    langWidgets_.Capture().CapturaTextosJanela(window_.get());
    window_->ShowLanguageFlag(lang.LangAtual);
    window_->CaptButRest()->setIcon(LanguageFlag(TranslationLookup::kDefaultList));
    setup.NotBrLang();
    window_->SetRestoreLanguageVisible(setup.RestoreEnabled());
}

// Offers the entries of the target combo and applies the one chosen. The answer comes back as text
// and is turned into a position: with the entries A, B, C the answer B gives 1, and equal texts
// give the first. Without a combo the list is empty.
void DesktopDesk::ChooseLanguage() {
    Services& services = context_.Svc();
    QComboBox* target = langWidgets_.TargetCombo();
    QStringList items;
    for (int i = 0; target != nullptr && i < target->count(); ++i) items << target->itemText(i);
    QString chosen;
    if (!services.Dlg().InputCombo(services.Tr(Pt("Linguagens")), services.Tr(Pt("Opções:")), items, chosen, target))
        return;
    int index = static_cast<int>(items.indexOf(chosen));
    // Text that matches no entry falls back to the combo's current position; if that is negative
    // too, no language is applied.
    if (index < 0 && target != nullptr) index = target->currentIndex();
    if (index < 0) return;
    services.Languages().SetTarget(index);
    services.Languages().BtnLangAplicarClick();
}

// Bound without the frame, so the right is checked here first. The editor's commands are assigned
// anew on each opening, so a download address or translation page configured in the meantime takes
// effect the next time the item is used.
void DesktopDesk::MenuTraducaoExecute() {
    Services& services = context_.Svc();
    if (!context_.Commands().Check(QStringLiteral("Traducao"))) return;
    // This item's line names the login first.
    if (access_ != nullptr && access_->UsuarioLogado()) {
        const TUserDef& user = access_->AccessControl.ActiveUser;
        access_->AddLogEntry(services.Tr(Pt("Acessou o ítem \"Tradução\" no menu \"Utilitários\" o usuário: ")) +
                                 user.Login + services.Tr(Pt(" nome: ")) + user.Nome,
                             0);
    }
    services.Lang().ResgataCarregaLangListas(true);
    // A reference into the editor itself, so the assignments below change the commands its window
    // will use.
    EditorCommands& c = editor_.Commands;
    c.Export = [this] { exchange_.ExportarLang(); };
    c.Import = [this] { exchange_.ImportarLang(); };
    c.Send = [this] { exchange_.EnviarLang(); };
    // Download is off while no dictionary server is configured.
    c.Download = exchange_.DownloadUrl().isEmpty() ? std::function<void()>() : [this] { exchange_.BaixarLang(); };
    // Created on the first opening and kept for later ones. It must exist before TranslateAll and
    // TranslateLine are set, because their work uses it without a test.
    if (gridTranslation_ == nullptr) {
        gridTranslation_ = std::make_unique<GridTranslation>(services, services.Languages().Grid(), translator_);
        gridTranslation_->EnableWindow = [this](bool enable) { editor_.HabilitaJanelaTraducao(enable); };
        gridTranslation_->FocusCell = [this](int row, int field) { editor_.FocusCell(row, field); };
    }
    // Every phrase would go to a third party: only once a page is named.
    const bool translation = translator_.Enabled();
    // An empty function marks the command as unavailable; TranslationOffHint below carries the
    // text that gives the reason.
    c.TranslateAll = translation ? std::function<void()>([this] { gridTranslation_->TraduzTudoClick(); }) : nullptr;
    c.TranslateLine = translation ? std::function<void()>([this] { gridTranslation_->TraduzLinhaClick(); }) : nullptr;
    c.TranslationOffHint =
        services.Tr(Pt("A tradução pela internet está desligada: o endereço da página de tradução não foi configurado."));
    editor_.AbreJanelaTraducao(window_.get());
}

// Without an end request the code is 0, which includes a Start that stopped because no database
// was connected.
int DesktopDesk::ExitCode() {
    ProgramEnd& end = context_.Svc().End();
    return end.Requested() ? end.ExitCode() : 0;
}

// The locals are destroyed in reverse order, so the desk goes before the engine and the engine
// before the application. Keep this order: the desk owns widgets, which need a living
// QApplication, and a database that runs on the engine.
int RunDesktop(int& argc, char** argv) {
    GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Perdanova"));
    QCoreApplication::setApplicationVersion(paths::GetVersion());
    vrd::ScopedEngine engine;
    DesktopDesk desk;
    Services& services = desk.Svc();
    // This ends the main event loop with the requested code. During Start that loop is not running
    // yet, so a request made then is noticed through Start's false result and its code is read by
    // ExitCode.
    services.End().OnRequest = [](int code) { QCoreApplication::exit(code); };
    try {
        if (!desk.Start()) return desk.ExitCode();
    } catch (const std::exception& e) {
        services.ApplicationEventsException(e);
        return 1;
    }
    // The installer finds this copy through its lock file and closes it
    // through its socket.
    const RunningCopy copy;
    // The window receives the lock file and socket path of copy, a local that stays alive until
    // the event loop has returned.
    desk.Window()->HoldProgramLock(copy.LockFile, copy.SocketPath);
    return QApplication::exec();
}

}  // namespace quarvel
