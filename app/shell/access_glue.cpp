/*
 * Binds the user-access component to the program: the constructor gives it the tables, menu items
 * and login limits and hangs handlers on its login events. StartLogin and EfetLogoffExecute run
 * the component's login sequence; a success comes back through OnLoginSucess to LoginSucess, which
 * raises the data module's logged-in flag, starts the message polling, greets, logs the login and
 * shows the security items. The "Config" settings carry the login mode from one run to the next,
 * and the access log doubles as the memory of earlier logins. The context must be started before
 * construction and outlive this object.
 */
#include "app/shell/access_glue.h"

#include "app/admin/desk_network.h"
#include "app/model/room_board.h"
#include "app/services/text.h"
#include "app/shell/app_context.h"
#include "app/shell/toolbar_sync.h"
#include "engine/sql/dataset/table.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"

namespace quarvel {

namespace {

const QString kConfig = QStringLiteral("Config");
// One name for both uses: LoginSucess creates this table when it is missing, and AppMessage polls
// it.
const QString kMessagesTable = QStringLiteral("ACMsg");
// The item names the administration windows and the security menu use; the
// user mail's item is apart, as it hides at every switch-off.
const char* const kSecurityItems[] = {"CadUsers", "PerfUsers", "LogSis", "TrocSenha", "EfetLogoff"};
const char* const kUserMailItem = "CorreioUsuarios";
// The user id that ConfigLogoffExecute looks for in the users table and that alone receives the
// menu grant in MenuIncPermissExecute.
constexpr int kInitialAdministrator = 1;

}  // namespace

AccessGlue::AccessGlue(AppContext& context)
    : AccessControl(context.Svc()), MailAccess(context.Svc(), context.MailSvc()), context_(context) {
    MenuModel& menu = context_.Menu();
    // The component holds a pointer to the sibling member, so the two must live and die together;
    // that is one reason the class can't be copied.
    AccessControl.MailAccessControl = &MailAccess;
    AccessControl.Database = &context_.DM()->IBD();
    AccessControl.ApplicationID = QStringLiteral("Quarvel");
    AccessControl.TableUsers = QStringLiteral("ACUsers");
    AccessControl.TableRights = QStringLiteral("ACPerms");
    AccessControl.LogControl.Active = true;
    AccessControl.LogControl.TableLog = QStringLiteral("ACLog");
    AccessControl.LogControl.MenuItem = menu.Find(QStringLiteral("LogSis"));
    AccessControl.UsersForm.MenuItem = menu.Find(QStringLiteral("CadUsers"));
    AccessControl.UsersProfile.MenuItem = menu.Find(QStringLiteral("PerfUsers"));
    AccessControl.UsersProfile.Active = true;
    AccessControl.ChangePasswordForm.MenuItem = menu.Find(QStringLiteral("TrocSenha"));
    AccessControl.NotAllowedItems = TNaoPermitidos{false, false};
    // The login is run explicitly, by StartLogin, once the window and its callbacks can be in
    // place.
    AccessControl.AutoStart = false;
    AccessControl.Login.AutoLogon = TACAutoLogin{};
    AccessControl.Login.GetLoginName = TGetLoginName::lnNone;
    AccessControl.Login.MaxLoginAttempts = 3;
    AccessControl.Menu = &menu;

    // The popup items and the buttons follow the items the rights set.
    AccessControl.OnApplyRightsMenuIt = [this](TACDefine&, MenuItem&) {
        MenuButVisiv(context_.Menu());
    };
    // OnLoginError doesn't turn the polling on again; LoginSucess does, so a refused attempt
    // leaves it off.
    AccessControl.OnLogin = [this](TACDefine&, QString&, QString&) { AppMessage.SetActive(false); };
    AccessControl.OnLoginSucess = [this](TACDefine&, int id, const QString& login, const QString& nome,
                                         const QString&, const QString& email,
                                         bool) { LoginSucess(id, login, nome, email); };
    // The typed password never reaches the log.
    AccessControl.OnLoginError = [this](TACDefine& access, const QString& login, const QString&) {
        // Level 2 keeps refused attempts out of GreetLogin, whose queries read level 0 only; at
        // level 0 a refusal could pass for an earlier visit.
        access.AddLogEntry(context_.Svc().Tr(Pt("Erro de login do usuário: ")) + QLatin1Char('"') + login +
                               QLatin1Char('"'),
                           2);
    };
    AccessControl.Loaded();
    AppMessage.Interval = 60000;
    AppMessage.TableMessages = kMessagesTable;
    AppMessage.AccessControl = &AccessControl;
    AppMessage.Loaded();
    MenuCommands& commands = context_.Commands();
    // These handlers and the audit pointer refer to this object, so whatever is registered here
    // has to be taken back in the destructor.
    commands.EfetLogoff = [this] { EfetLogoffExecute(); };
    commands.AccessLine = [this](const QString& fixedText) { WriteAccessLine(fixedText); };
    if (model::HotelModel* m = context_.Model()) m->SetAudit(this);
}

// Takes back the registrations made with the context, which would otherwise call into a destroyed
// object. The model belongs to the context's side, so this must run while the context still
// stands; a null model has no audit to clear.
AccessGlue::~AccessGlue() {
    if (model::HotelModel* m = context_.Model()) m->SetAudit(nullptr);
    MenuCommands& commands = context_.Commands();
    commands.EfetLogoff = nullptr;
    commands.AccessLine = nullptr;
}

void AccessGlue::CaptureTexts(const std::function<QString(const QString&)>& base,
                              const std::function<QString(const QString&)>& source, const UserAccessValues& values) {
    CaptureUserTexts(AccessControl.BuiltinTexts, base, source);
    MailAccess.CaptureTexts(base, source, values);
}

bool AccessGlue::UsuarioLogado() const { return context_.DM()->UsuarioLogado; }

// The text is joined to the user's name with no separator, so it must end with its own blank. The
// line gets level 0, the same as a login line, which is why GreetLogin has to tell the two apart
// by their opening words.
void AccessGlue::WriteAccessLine(const QString& fixedText) {
    if (!UsuarioLogado()) return;
    const TUserDef& user = AccessControl.ActiveUser;
    AccessControl.AddLogEntry(fixedText + user.Nome + context_.Svc().Tr(Pt(" nome: ")) + user.Login, 0);
}

// The context has no model when the database isn't connected or lacks the hotel's tables; that
// counts as a closed board.
bool AccessGlue::BoardOpen() const {
    model::HotelModel* m = context_.Model();
    return m != nullptr && m->Board().MQryTBRecep().Active();
}

void AccessGlue::DesligaSecurityMenu() {
    // An empty mode makes StartLogin skip the login. "Email" and "IncPermiss" keep their values.
    SetConfig(QStringLiteral("IncPass"), QString());
    MenuModel& menu = context_.Menu();
    if (MenuItem* item = menu.Find(QString::fromUtf8(kUserMailItem))) item->Visible = false;
    const NetworkWindow* window = context_.DM() != nullptr ? context_.DM()->Rede().Window() : nullptr;
    if (window != nullptr && window->DialogOpen())
        for (const char* name : kSecurityItems)
            if (MenuItem* item = menu.Find(QString::fromUtf8(name))) item->Visible = false;
    MenusChanged();
}

QString AccessGlue::Config(const QString& name) { return context_.Svc().Config().ReadString(kConfig, name); }

void AccessGlue::SetConfig(const QString& name, const QString& value) {
    context_.Svc().Config().WriteString(kConfig, name, value);
}

void AccessGlue::MenusChanged() {
    if (OnMenusChanged) OnMenusChanged();
}

// Options 0 and 1 turn a login mode on, any other choice turns it off. Modes 0 and 1 are stored
// only when user 1 exists or an address for that user is held in "Email"; each early return leaves
// the former mode untouched.
void AccessGlue::ConfigLogoffExecute() {
    Services& services = context_.Svc();
    if (!services.Options().GroupBoxDialog(QStringLiteral("LogoffOPC"))) return;
    const int option = services.Options().OpcaoSelecionada;
    if (option == 0 || option == 1) {
        bool hasAdministrator = false;
        // The table is tested first because the query would have nothing to read before the users
        // table is created.
        if (AccessControl.TableExists(AccessControl.TableUsers)) {
            auto q = AccessControl.OpenQuery(QStringLiteral("Select EMAIL From ACUSERS Where IDUSER = :IdUser"),
                                             {{QStringLiteral("IdUser"), kInitialAdministrator}});
            // The row's existence is what counts, not its address; a query that couldn't be opened
            // is taken as no administrator.
            hasAdministrator = q != nullptr && !q->IsEmpty();
        }
        if (!hasAdministrator) {
            if (services.Dlg().ShowMessageDlg(
                    services.Tr(Pt("Para ativar o controle de usuários, é necessário que forneça o e-mail do "
                                   "administrador do sistema! Você deseja digitar este e-mail agora?")),
                    kMsgConfirme, kButtonsYesNo) != kAnswerYes)
                return;
            // An address left from an earlier visit ends the loop before it asks. Blanks alone are
            // refused with a message and asked for again, while cancelling leaves the whole
            // method.
            while (Config(QStringLiteral("Email")).isEmpty()) {
                QString email;
                if (!services.Dlg().InputMaskWin(services.Tr(Pt("Atenção Administrador do Sistema")),
                                                 services.Tr(Pt("Digite o seu endereço de E-Mail")), QString(), email,
                                                 false))
                    return;
                if (!email.trimmed().isEmpty())
                    SetConfig(QStringLiteral("Email"), email);
                else
                    services.Dlg().ShowMessageDlg(services.Tr(Pt("O email não foi digitado!")), kMsgInformacao,
                                                  kButtonsOK);
            }
        }
        SetConfig(QStringLiteral("IncPass"), QString::number(option));
    } else {
        SetConfig(QStringLiteral("IncPass"), QString());
    }
    services.Dlg().ShowMessageDlg(services.Tr(Pt("Esta alteração estará ativada quando o ")) + QLatin1Char('\'') +
                                      services.Tr(Pt("Perdanova")) + QLatin1Char('\'') +
                                      services.Tr(Pt(" for reaberto!")),
                                  kMsgInformacao, kButtonsOK);
}

// The rights are applied after the sequence because they belong to the user it leaves active.
// During the sequence LoginSucess may already have shown all security items, so the rights must
// have the last word.
void AccessGlue::EfetLogoffExecute() {
    AccessControl.RunLoginSequence();
    AccessControl.ApplyUserRights();
    MenusChanged();
}

void AccessGlue::MenuIncPermissExecute() {
    // Only the first administrator is given the whole menu: any other user
    // keeps the rights an administrator gave.
    if (AccessControl.ActiveUser.IdUser == kInitialAdministrator) {
        // Popup items get no grant of their own; MenuButVisiv makes them follow the main menu.
        for (const auto& item : context_.Menu().Items())
            if (!item->Popup) AccessControl.GrantComponentRight(item.get(), kInitialAdministrator);
    }
    AccessControl.ApplyUserRights();
    if (Config(QStringLiteral("IncPermiss")) != QStringLiteral("51")) SetConfig(QStringLiteral("IncPermiss"), "51");
    MenusChanged();
}

void AccessGlue::StartLogin() {
    context_.DM()->UsuarioLogado = false;
    const QString mode = Config(QStringLiteral("IncPass"));
    // A text comparison: "0" and "1" pass, "2" doesn't. Empty would sort before "1", hence the
    // separate test.
    if (!mode.isEmpty() && mode <= QStringLiteral("1")) {
        const QString email = Config(QStringLiteral("Email"));
        if (!email.isEmpty()) {
            AccessControl.Login.InitialLogin.Email = email;
            // Cleared before the login runs, so a later start doesn't hand it over again. If user
            // 1 still doesn't exist, ConfigLogoffExecute asks for an address anew.
            SetConfig(QStringLiteral("Email"), QString());
        }
        EfetLogoffExecute();
        // The program may be asked to end from within the login; nothing may then be granted or
        // redrawn.
        if (context_.Svc().End().Requested()) return;
        // Also a text comparison: a setting never written is empty, sorts before "50" and leads to
        // the grant, while "51" doesn't. A first login may have run the grant already through
        // GreetLogin, which left "51" and so prevents a second pass here.
        if (Config(QStringLiteral("IncPermiss")) <= QStringLiteral("50")) MenuIncPermissExecute();
    }
    // The buttons and popup items take their menu items' state.
    MenuButVisiv(context_.Menu());
    MenusChanged();
    // The logins after the start's (a logoff, every command in the mode
    // "Logoff em Todas as Janelas") greet nobody.
    startLoginRan_ = true;
}

// The order matters: the messages table must exist before polling starts, and the greeting must
// read the log before this login's own line is added. With the line written first, GreetLogin
// would find the present login as the last one and nobody would ever be welcomed as new.
void AccessGlue::LoginSucess(int idUser, const QString& login, const QString& nome, const QString& email) {
    Services& services = context_.Svc();
    context_.DM()->UsuarioLogado = true;
    if (!AccessControl.TableExists(kMessagesTable)) AccessControl.CreateMessagesTable(kMessagesTable);
    AppMessage.SetActive(true);
    if (!BoardOpen() && !startLoginRan_) GreetLogin(idUser);
    const QString title = QLatin1Char('\'') + services.Tr(Pt("Perdanova")) + QLatin1Char('\'');
    // The line must begin with the phrase LoginLineOpenings collects and carry level 0, or later
    // greetings won't recognise it as a login.
    AccessControl.AddLogEntry(services.Tr(Pt("Conectou-se para utilizar o programa ")) + title +
                                  services.Tr(Pt(" o usuário de número: ")) + QString::number(idUser) +
                                  services.Tr(Pt(" apelido: ")) + login + services.Tr(Pt(" nome: ")) + nome +
                                  services.Tr(Pt(" e-mail: ")) + email,
                              0);
    ShowSecurityItems();
    if (OnUserLine) OnUserLine(services.Tr(Pt("Usuário conectado: ")) + nome);
}

// Every form the login line's opening took: the Portuguese and each
// language's translation of it, so that a line written under another
// language is found as well.
QStringList AccessGlue::LoginLineOpenings() {
    static constexpr Phrase kOpening = Pt("Conectou-se para utilizar o programa ");
    const TranslationLookup& lang = context_.Svc().Lang();
    const QString base = kOpening.Base();
    QStringList openings{base};
    // The dictionary lists run in parallel: if the phrase stands at index 12 of the base list,
    // index 12 of every other list holds its translation. Lists that are too short, blank entries
    // and repeated texts are passed over; a phrase not in the base list leaves just the Portuguese
    // form.
    const QStringList& baseList = lang.ListLangDicionario[static_cast<size_t>(lang.LangBase)].Items;
    for (qsizetype j = 0; j < baseList.size(); ++j) {
        if (baseList[j] != base) continue;
        for (const LangList& list : lang.ListLangDicionario)
            if (j < list.Items.size() && !list.Items[j].trimmed().isEmpty() && !openings.contains(list.Items[j]))
                openings << list.Items[j];
    }
    return openings;
}

// The first login is told by the log itself, whatever language wrote it:
// a user with no line of the login's level (written at each login, and
// for the accesses that follow one) never logged in. The last login is
// the latest login line in any language.
void AccessGlue::GreetLogin(int idUser) {
    Services& services = context_.Svc();
    const QString log = AccessControl.LogControl.TableLog;
    // Gives the newest level 0 date of this user as text, narrowed by the extra condition, or an
    // empty text. The parameters come by value, so adding IdUser doesn't touch the caller's list.
    auto latest = [&](const QString& where, std::vector<SqlParam> params) {
        params.push_back({QStringLiteral("IdUser"), idUser});
        auto q = AccessControl.OpenQuery(QStringLiteral("Select Max(Data) As Data From ") + log +
                                             QStringLiteral(" Where IdUser = :IdUser And Nivel = 0") + where,
                                         params);
        if (q == nullptr || q->IsEmpty()) return QString();
        const vrd::data::TField& data = q->FieldByName("Data");
        // Max without matching rows still returns one row, holding null, so the empty test above
        // isn't enough.
        return data.IsNull() ? QString() : FromEngine(data.AsString());
    };
    const QStringList openings = LoginLineOpenings();
    QStringList likes;
    std::vector<SqlParam> params;
    for (qsizetype i = 0; i < openings.size(); ++i) {
        const QString name = QStringLiteral("P") + QString::number(i);
        likes << QStringLiteral("MSG Like :") + name;
        QString pattern = openings[i];
        // A "%" inside a translation would act as a wildcard for any length; "_" matches exactly
        // one character, the "%" itself included. "100% x" becomes "100_ x%", the last sign
        // standing for the rest of the line.
        pattern.replace(QLatin1Char('%'), QLatin1Char('_'));
        params.push_back({name, pattern + QLatin1Char('%')});
    }
    QString last = latest(QStringLiteral(" And (") + likes.join(QStringLiteral(" Or ")) + QLatin1Char(')'), params);
    // Without a recognised login line, any level 0 line, such as one from WriteAccessLine, still
    // proves an earlier visit.
    if (last.isEmpty()) last = latest(QString(), {});
    // The text is read by position: four digits of year, two each of month, day, hour and minute,
    // twelve in all. The hour and minute are copied as they stand, "14" and "30" giving "14:30".
    // Anything shorter, the empty text included, is treated as a first login.
    if (last.size() >= 12) {
        const auto part = [&](int from, int size) { return static_cast<uint16_t>(last.mid(from, size).toUInt()); };
        const double day = vrd::rtl::EncodeDate(part(0, 4), part(4, 2), part(6, 2));
        services.Dlg().ShowMessageDlg(services.Tr(Pt("Seu último login foi em ")) +
                                          DisplayFormats::FormatDate(services.Formats().DateFormat, day) +
                                          QLatin1Char(' ') + last.mid(8, 2) + QLatin1Char(':') + last.mid(10, 2),
                                      kMsgInformacao, kButtonsOK);
        return;
    }
    // Called for any newcomer, but the grant inside is reserved for user 1; others just have their
    // rights applied.
    MenuIncPermissExecute();
    services.Dlg().ShowMessageDlg(services.Tr(Pt("Bem vindo!")) + QLatin1Char('\n') +
                                      services.Tr(Pt("Este é seu primeiro login no programa ")) + QLatin1Char('\'') +
                                      services.Tr(Pt("Perdanova")) + QLatin1Char('\'') + QLatin1Char('.'),
                                  kMsgInformacao, kButtonsOK);
}

// Undoes the hiding done by DesligaSecurityMenu, whoever logged in. EfetLogoffExecute applies the
// user's rights afterwards.
void AccessGlue::ShowSecurityItems() {
    for (const char* name : kSecurityItems)
        if (MenuItem* item = context_.Menu().Find(QString::fromUtf8(name))) item->Visible = true;
    if (MenuItem* item = context_.Menu().Find(QString::fromUtf8(kUserMailItem))) item->Visible = true;
    MenusChanged();
}

}  // namespace quarvel
