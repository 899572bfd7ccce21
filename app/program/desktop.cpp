/*
 * Builds the desktop program, wires its parts to one another and takes them down again. RunDesktop
 * makes the application, the engine and the desk, takes the one-copy lock, then runs Start and the
 * event loop. Start brings up the data module before the window, because the window's hooks, the
 * user access and the menu commands draw on it. The parts call each other through lambdas and
 * plain pointers held in the shared context, so the destructor withdraws these before it frees
 * what they point to. A request to end the program can come during start-up, so Start looks for
 * one after the larger steps and returns false.
 */
#include "app/program/desktop.h"

#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"

#include <QComboBox>
#include <QSessionManager>
#include <QTimer>

#include "app/access/ui/login_window.h"
#include "app/access/ui/message_windows.h"
#include "app/admin/database_admin.h"
#include "app/admin/desk_network.h"
#include "app/admin/downloads.h"
#include "app/admin/installer.h"
#include "app/services/ui/calculator_window.h"
#include "app/services/ui/display_settings_window.h"
#include "app/services/guard.h"
#include "app/shell/desk_shutdown.h"
#include "app/shell/desktop_shortcut.h"
#include "app/shell/help.h"
#include "app/shell/ui/guarded_application.h"
#include "engine/sql/engine_start.h"

namespace quarvel {

// Members are built in the order the header declares them, whatever this list says: settings_,
// dialogs_ and screen_ must stay declared before context_, which takes them, and context_ before
// the members that take its services. startup_ and skins_ are built from context_ too, by their
// initialisers in the header.
DesktopDesk::DesktopDesk(Dialogs* dialogs, ProcessLauncher* launcher)
    : settings_(paths::SettingsFile(), 0600),
      context_(settings_, dialogs != nullptr ? *dialogs : dialogs_, screen_, kProgramSession, launcher),
      engineDialogs_(context_.Svc()),
      links_(context_.Svc().Lang()),
      langWidgets_(context_.Svc()),
      editor_(context_.Svc(), langWidgets_),
      exchange_(context_.Svc(), context_.MailSvc(), context_.WebSvc()),
      translator_(context_.Svc()),
      about_(context_.Svc(), context_.MailSvc(), context_.WebSvc()) {
    // Can only be set here: dialogs_ is built before context_, which owns the translation.
    dialogs_.SetTranslation(&context_.Svc().Lang());
    context_.Svc().Languages().SetControls(&langWidgets_);
    // Held in an optional so that the destructor can end the installation at a moment of its own
    // choosing.
    engineDialogsInstalled_.emplace(engineDialogs_);
    context_.WebSvc().SetLinkWindow(&links_);
    // Has to be set before Start calls context_.Start(), which brings up the data module.
    context_.OnDataModule = [this](TDM& dm) {
        DatabaseAdmin& admin = dm.Admin();
        adminWindows_ = std::make_unique<QtAdminWindows>(context_.Svc(), admin);
        // The data module gets a plain pointer and the desk keeps ownership, so the destructor
        // sets it back to null.
        admin.SetWindows(adminWindows_.get());
        // The hooks are installed before window_ and access_ exist, so each tests its pointer when
        // called. Without a window the menu check answers false; the others do nothing.
        admin.Hooks.MenuCheck = [this](const QString& item) {
            return window_ != nullptr && context_.Commands().Check(item);
        };
        admin.Hooks.DesligaSecurityMenu = [this] {
            if (access_ != nullptr) access_->DesligaSecurityMenu();
        };
        admin.Hooks.MostraPaginaQuartos = [this] {
            if (window_ != nullptr) window_->MostraPaginaQuartos();
        };
        admin.Hooks.ScrollAptsFreeAll = [this] {
            if (window_ != nullptr) window_->ScrollAptsFreeAll();
        };
    };
}

DesktopDesk::~DesktopDesk() {
    // The poller ends, and nothing reaches the window, before it goes.
    if (TDM* dm = context_.DM()) {
        dm->SetAvisaRede(false);
        // Waits for the workers after the notices are switched off, so that none is still running
        // when the window is destroyed below.
        dm->Rede().JoinWorkers();
    }
    // The context and the model outlive the window, which is reset further down, so every pointer
    // or callback to it that they hold is cleared first.
    context_.SetNetworkWindow(nullptr);
    if (model::HotelModel* m = context_.Model()) {
        m->MainFormActive = nullptr;
        m->Board().SetWindow(nullptr);
        m->Regs().Board = nullptr;
    }
    if (TDM* dm = context_.DM()) {
        dm->OnInicialConfig = nullptr;
        dm->Admin().SetWindows(nullptr);
        // Drops the lambdas that captured this desk, since the data module lives until context_ is
        // destroyed.
        dm->Admin().Hooks = {};
    }
    // Unregistering needs the object's address while it is still alive, so it comes before the
    // reset.
    if (access_ != nullptr) langWidgets_.Capture().Unregister(access_.get());
    // Goes before the window: its OnMenusChanged and OnUserLine callbacks use window_ without
    // testing it.
    access_.reset();
    window_.reset();
    // langWidgets_ and links_ are declared after context_ and so are destroyed before it; the
    // services must not keep pointers to them.
    context_.Svc().Languages().SetControls(nullptr);
    context_.WebSvc().SetLinkWindow(nullptr);
    engineDialogsInstalled_.reset();
}

bool DesktopDesk::Start() {
    Services& services = context_.Svc();
    // The language in force before anything is translated.
    services.Languages().IniciaLang();
    // Set before FormCreate, so that the steps startup_ reports land in the same trace as the
    // desk's own, in order.
    startup_.Trace = [this](const char* step) { Step(step); };
    Step("central form");
    startup_.FormCreate();
    skins_.FormCreate();
    Step("data module");
    context_.Start();
    // Both early returns look alike to the caller; ExitCode tells them apart. It gives the
    // requested code if there was a request, and 0 when only the database is missing.
    if (services.End().Requested()) return false;
    // Without a database there is nothing to show: the program ends.
    if (!context_.DatabaseConnected()) return false;
    services.Lang().ResgataCarregaLangListas(false);
    Step("main window");
    // From here on window_ is set for good until the destructor, so the callbacks and commands
    // below use it without a test.
    window_ = std::make_unique<THOTELJanelaMenuPrincipal>(services);
    access_ = std::make_unique<AccessGlue>(context_);
    // startup_ keeps a plain pointer to the access object that the desk owns.
    startup_.Access = access_.get();
    startup_.WindowButtons = [this] { window_->MenuButVisivExecute(); };
    // The routine again after a repair or a switch of file.
    context_.DM()->OnInicialConfig = [this] { startup_.InicialConfig(); };
    // The user access's texts belong to the central form, as its other
    // components do.
    if (langWidgets_.Holder() != nullptr) langWidgets_.Capture().Register(access_.get(), langWidgets_.Holder());
    InstallLoginWindow(access_->AccessControl);
    InstallAccessWindows(access_->AccessControl, &access_->AppMessage);
    access_->OnMenusChanged = [this] { window_->SyncMenus(); };
    access_->OnUserLine = [this](const QString& line) { window_->SetUserLine(line); };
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
    // Bound without the command frame because MenuTraducaoExecute makes its own check and writes
    // its own access line.
    commands.BindUnframed(QStringLiteral("Traducao"), [this] { MenuTraducaoExecute(); });
    commands.Bind(QStringLiteral("Sobre"), [this] { about_.MenuAjudaSobreExecute(window_.get()); });
    // The button runs under the name of the menu item, so both pass through the same command
    // frame.
    QObject::connect(window_->CaptButLang(), &QAction::triggered, window_.get(), Guarded([this] {
                         context_.Commands().Run(QStringLiteral("Idioma"), [this] { ChooseLanguage(); });
                     }));
    QObject::connect(window_->CaptButRest(), &QAction::triggered, window_.get(),
                     Guarded([this] { context_.Svc().Languages().BtnLangRestaurarClick(); }));
    commands.Bind(QStringLiteral("ConfiguracaoSkins"), [this] { skins_.ConfigSkinExecute(); });
    commands.Bind(QStringLiteral("ContedodaAjuda"), [this] { ConteudoAjuda(context_.Svc(), context_.WebSvc()); });
    commands.Bind(QStringLiteral("CriarAtalhoDeskTop"),
                  [this] { CriarAtalhoDeskTop(context_.Svc(), startup_.ProgramFile); });
    commands.Bind(QStringLiteral("Calculadora1"), [this] { MenuUtilCalcExecute(context_.Svc(), window_.get()); });
    // Closing the main window ends the program.
    commands.Bind(QStringLiteral("Sair1"), [this] { window_->close(); });
    // Capturing this reference by reference binds the lambdas to the DatabaseAdmin object, not to
    // the local name. They stay valid after Start returns, for as long as the data module lives.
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
    // Comes after the last binding, so that every item already has its command or the notice when
    // the menus are built.
    window_->BuildMenus(context_.Menu());
    // Read on the alert's worker, which the window's closing waits for.
    updates->AlertTicked = [window = window_.get()] { return window->AlertTicked(); };
    // The worker's callback above holds a plain pointer to the window; through this the window can
    // tell that the worker is still busy before it goes.
    window_->UpdateAlertBusy = [updates] { return updates->AlertandoAtualizacao(); };
    // The other copies are told to close only while the notices are on.
    window_->OnCloseOthers = [dm = context_.DM()] {
        if (dm->AvisaRede()) dm->Rede().EnviaRedeMSG(QString(), QLatin1String(kFecharAgora));
    };
    // The shutdown: the questions while the database is connected, the
    // backup offered while its item is enabled, then the notices off, the
    // waits and the database closed with the weekday backup.
    THOTELJanelaMenuPrincipal::CloseSteps& closing = window_->Closing;
    TDM* dm = context_.DM();
    closing.DatabaseConnected = [this] { return context_.DatabaseConnected(); };
    // Looks the item up at closing time, so a change of rights during the session counts. An item
    // that is not found means no backup is offered.
    closing.BackupEnabled = [this] {
        const MenuItem* item = context_.Menu().Find(QStringLiteral("BackUp"));
        return item != nullptr && item->Enabled && item->Visible;
    };
    closing.MenuUtilBackUp = [dm] { dm->Admin().MenuUtilBackUpExecute(); };
    closing.NoticesOff = [dm] { dm->SetAvisaRede(false); };
    closing.ReadingNotices = [dm] { return dm->Rede().LendoMensagens(); };
    // FreeBoard runs before the window frees its board; if it throws, ScrollAptsFreeAll is not
    // reached and CloseDeskDatabase has to deal with the failure.
    closing.CloseDatabase = [this, dm] {
        CloseDeskDatabase(*dm, [this] {
            if (FreeBoard) FreeBoard();
            window_->ScrollAptsFreeAll();
        });
    };
    services.Lang().ResgataCarregaLangListas(true);
    // Given out only now, when the window's menus and closing steps are in place.
    context_.SetNetworkWindow(window_.get());
    // Without a model the window is still shown, but its board gets no data and no refresh action.
    if (model::HotelModel* m = context_.Model()) {
        // The board learns of changes through its timer and refresh action.
        m->Board().SetWindow(window_.get());
        m->Regs().Board = window_.get();
        window_->SetBoardModel(&m->Board().MQryTBRecep());
        TDM* dm = context_.DM();
        // Captures the data module and the model by pointer. Both belong to the context, which
        // outlives the window holding this lambda.
        window_->OnBoardRefresh = [dm, m] { dm->FechaAbre(m->Board().QryTBRecep()); };
        // An action started from the board takes its room from the board.
        m->MainFormActive = [this] { return window_ != nullptr && QApplication::activeWindow() == window_.get(); };
    }
    // Shown before FirstShow, whose start-up configuration can itself ask for the program's end;
    // that is tested right after.
    window_->show();
    FirstShow();
    if (services.End().Requested()) return false;
    Step("notices");
    // Left until nothing below can stop the start, so an early return never has the notices
    // running. The destructor switches them off again.
    context_.DM()->SetAvisaRede(true);
    Step("close-now timer");
    window_->TimerFecharAgora()->start();
    window_->LoadLogo(services.Config().ReadString(QStringLiteral("Config"), QStringLiteral("Logo")));
    // Once per run, at the first input the window meets: whether a newer
    // program is published.
    window_->OnFirstInput = [dm = context_.DM()] { dm->Rede().ThreadXSelect(4); };
    // The watch starts after its callback is set, so the first input cannot be missed.
    window_->WatchFirstInput();
    return true;
}

void DesktopDesk::Step(const char* name) { trace_ << QString::fromUtf8(name); }

// Captures the texts before the start-up configuration runs, and sets the language buttons after
// it, when the configuration has not asked for the end.
void DesktopDesk::FirstShow() {
    Services& services = context_.Svc();
    LangSetup& setup = services.Languages();
    TranslationLookup& lang = services.Lang();
    Step("text capture");
    setup.CapturaTextosModulo(setup.Module(), lang.LangBase);
    // The central form is captured only while the language in force is the base one; the window's
    // own capture below does not depend on that.
    if (lang.LangAtual == lang.LangBase && langWidgets_.Holder() != nullptr)
        langWidgets_.Capture().CapturaTextosJanela(langWidgets_.Holder());
    langWidgets_.Capture().CapturaTextosJanela(window_.get());
    window_->ReadAlertTick();
    Step("start-up configuration");
    startup_.InicialConfig();
    if (services.End().Requested()) return;
    Step("language buttons");
    window_->ShowLanguageFlag(lang.LangAtual);
    window_->CaptButRest()->setIcon(LanguageFlag(TranslationLookup::kDefaultList));
    setup.NotBrLang();
    window_->SetRestoreLanguageVisible(setup.RestoreEnabled());
}

// Offers the texts of the target combo and turns the chosen text back into a row number. With no
// combo the list is empty.
void DesktopDesk::ChooseLanguage() {
    Services& services = context_.Svc();
    QComboBox* target = langWidgets_.TargetCombo();
    QStringList items;
    for (int i = 0; target != nullptr && i < target->count(); ++i) items << target->itemText(i);
    QString chosen;
    if (!services.Dlg().InputCombo(services.Tr(Pt("Linguagens")), services.Tr(Pt("Opções:")), items, chosen, target))
        return;
    // The first match wins. With the rows A, B and C, choosing C gives 2; a text that is not in
    // the list gives -1.
    int index = static_cast<int>(items.indexOf(chosen));
    // An unknown text falls back to the combo's current row, which is itself -1 when nothing is
    // selected; then the language stays as it is.
    if (index < 0 && target != nullptr) index = target->currentIndex();
    if (index < 0) return;
    services.Languages().SetTarget(index);
    services.Languages().BtnLangAplicarClick();
}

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
    // The commands are set afresh at each opening, so that they follow the addresses configured at
    // that moment.
    EditorCommands& c = editor_.Commands;
    c.Export = [this] { exchange_.ExportarLang(); };
    c.Import = [this] { exchange_.ImportarLang(); };
    c.Send = [this] { exchange_.EnviarLang(); };
    // Download is off while no dictionary server is configured.
    c.Download = exchange_.DownloadUrl().isEmpty() ? std::function<void()>() : [this] { exchange_.BaixarLang(); };
    // Made at the first opening and kept, so later openings reuse the same object and its
    // callbacks into the editor.
    if (gridTranslation_ == nullptr) {
        gridTranslation_ = std::make_unique<GridTranslation>(services, services.Languages().Grid(), translator_);
        gridTranslation_->EnableWindow = [this](bool enable) { editor_.HabilitaJanelaTraducao(enable); };
        gridTranslation_->FocusCell = [this](int row, int field) { editor_.FocusCell(row, field); };
    }
    // Every phrase would go to a third party: only once a page is named.
    const bool translation = translator_.Enabled();
    // An empty function stands for a command that is off, as with Download above.
    c.TranslateAll = translation ? std::function<void()>([this] { gridTranslation_->TraduzTudoClick(); }) : nullptr;
    c.TranslateLine = translation ? std::function<void()>([this] { gridTranslation_->TraduzLinhaClick(); }) : nullptr;
    c.TranslationOffHint =
        services.Tr(Pt("A tradução pela internet está desligada: o endereço da página de tradução não foi configurado."));
    editor_.AbreJanelaTraducao(window_.get());
}

bool DesktopDesk::HoldProgramLock(const QString& lockFile, const QString& socketPath) {
    auto lock = std::make_unique<ProgramLock>(lockFile, socketPath);
    // When the lock is taken, the local object is dropped on return and programLock_ stays null.
    if (!lock->Hold()) {
        RunningCopy running;
        running.LockFile = lockFile;
        running.SocketPath = socketPath;
        running.Send('2');
        return false;
    }
    // The handler captures the desk and not the lock. Moving the unique_ptr afterwards changes
    // only the owner; the serving object keeps its address.
    lock->Serve([this](char request) { RunGuarded([this, request] { ProgramRequest(request); }); });
    programLock_ = std::move(lock);
    return true;
}

void DesktopDesk::ProgramRequest(char request) {
    if (window_ != nullptr) return window_->ProgramRequest(request);
    // A request that comes before the window exists is only recorded in the services' end state;
    // Start sees it at its next test and returns false.
    if (request == '0' || request == '1') context_.Svc().End().Request(0);
}

int DesktopDesk::ExitCode() {
    ProgramEnd& end = context_.Svc().End();
    return end.Requested() ? end.ExitCode() : 0;
}

// The locals are destroyed in reverse order, so the desk goes first, while the engine and the
// application object still exist. Keep them declared in this order.
int RunDesktop(int& argc, char** argv) {
    GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Perdanova"));
    QCoreApplication::setApplicationVersion(paths::GetVersion());
    vrd::ScopedEngine engine;
    DesktopDesk desk;
    Services& services = desk.Svc();
    // One copy per user; the installer finds it through its lock file and
    // closes it through its socket.
    services.End().OnRequest = [](int code) { QCoreApplication::exit(code); };
    const RunningCopy copy;
    // A second copy has passed its request on and ends with 0, since this is no error.
    if (!desk.HoldProgramLock(copy.LockFile, copy.SocketPath)) return 0;
    try {
        if (!desk.Start()) return desk.ExitCode();
    } catch (const std::exception& e) {
        services.ApplicationEventsException(e);
        return 1;
    }
    // The session's end: the question, then the close without questions.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, desk.Window(), [&desk](QSessionManager& manager) {
        // Qt lets a program show windows during the session's end only after allowsInteraction()
        // returns true; release() then hands that permission back. Without it nothing is asked and
        // the session's end is not cancelled.
        if (manager.allowsInteraction()) {
            if (!desk.Window()->QueryEndSession()) manager.cancel();
            manager.release();
        }
    });
    const int code = QApplication::exec();
    // The session manager ended the loop: the program closes as the end
    // of the session asks.
    if (desk.Window()->isVisible()) desk.Window()->EndSession(true);
    return code;
}

}  // namespace quarvel
