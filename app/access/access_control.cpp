/*
 * Takes the application from its settings to a logged-in user with rights applied. Loaded binds
 * the administration items and may start a timer; RunLoginSequence then makes the tables, ensures
 * a first administrator, logs someone in and applies the rights. Each login attempt goes through
 * CheckLogin, CheckRow and CheckPasswordPart, whose result number also decides whether the row is
 * written again, and Activate then fills ActiveUser. A login by reset code leaves resetLogin_ set
 * for FinishResetLogin, which runs once the login is over. ExecuteSQL and OpenQuery do nothing
 * here, so a derived class has to supply the database.
 */
#include "app/access/access_control.h"

#include <QTimer>
#include <exception>

#include "app/access/log_viewer.h"
#include "app/access/row_values.h"
#include "app/access/scramble.h"
#include "app/services/guard.h"
#include "app/services/services.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace quarvel {

namespace {

const QString kSecurity = QStringLiteral("Security");

// The component's texts take one value where "%s" or "%d" stands.
QString FormatText(QString text, const QString& value) {
    text.replace(QStringLiteral("%s"), value);
    text.replace(QStringLiteral("%d"), value);
    return text;
}

// The platform's text-to-Boolean rule: 0 False, any other integer True,
// and the words True and False.
bool TextToBool(const QString& text) {
    bool isNumber = false;
    const qlonglong n = text.trimmed().toLongLong(&isNumber);
    // A number is judged by value alone, so the -1 that InsertUser stores for a privileged user
    // reads as True. Empty text is neither a number nor the word True and gives False.
    if (isNumber) return n != 0;
    return text.trimmed().compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
}

// The key of the old scrambling, when the settings give one.
bool LegacyKey(Settings& settings, uint16_t& key) {
    bool ok = false;
    const uint value = settings.ReadString(kSecurity, QStringLiteral("LegacyEncryptKey")).trimmed().toUInt(&ok);
    // Missing, non-numeric and negative settings fail the conversion. The range check comes before
    // the cast because 65536 would otherwise wrap to key 0. On false, key keeps the caller's
    // value.
    if (!ok || value > 0xFFFFu) return false;
    key = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

TACDefine::TACDefine(Services& services) : services_(services) {
    Settings& config = services.Config();
    Login.InitialLogin.User = config.ReadString(kSecurity, QStringLiteral("InitialUser"), QStringLiteral("pelvon"));
    // The default above may not cover a setting that is present but blank, and an empty login must
    // not become the administrator's.
    if (Login.InitialLogin.User.isEmpty()) Login.InitialLogin.User = QStringLiteral("pelvon");
    ChangePasswordForm.ForcePassword = config.ReadInteger(kSecurity, QStringLiteral("ForcePassword"), 0) != 0;
    // A negative setting counts as no minimum: -5 becomes 0.
    ChangePasswordForm.MinPasswordLength =
        std::max(0, config.ReadInteger(kSecurity, QStringLiteral("MinPasswordLength"), 0));
    SetDefaultTexts();
}

// Defined here because the header only forward-declares QTimer, and the unique_ptr holding the
// timer needs the complete type to delete it.
TACDefine::~TACDefine() = default;

TranslationLookup& TACDefine::lang() { return services_.Lang(); }

QString TACDefine::Table(const QString& name) {
    // A table name cannot be a bound parameter, so it is joined into the SQL text; the check has
    // to come before that.
    CheckSqlName(name);
    return name;
}

// ---------------------------------------------------------------- start

void TACDefine::BindAdminItem(const TAdminItem& item, const QString& missing, const std::function<void()>& opener) {
    // One of the two is enough, and when both are set they get the same opener. The openers made
    // in Loaded capture this, so the component must outlive the items' use of them.
    if (item.MenuItem == nullptr && item.Action == nullptr) throw AppError({missing});
    if (item.MenuItem != nullptr) item.MenuItem->OnClick = opener;
    if (item.Action != nullptr) item.Action->OnExecute = opener;
}

void TACDefine::Loaded() {
    // Each copy replaces the whole of BuiltinTexts, so with several settings components the last
    // non-null one wins. This runs before the bindings.
    for (const TACSettings* s : OwnerSettings)
        if (s != nullptr) CopySettingsTexts(*s);
    BindAdminItem(UsersForm,
                  services_.Tr(Pt("Informe na propriedade UsersForm.MenuItem ou UsersForm.Action o Item responsável "
                                  "pelo controle de usuários")),
                  [this] { ShowUsersWindow(); });
    if (UsersProfile.Active)
        BindAdminItem(UsersProfile,
                      services_.Tr(Pt("Informe na propriedade UsersProfile.MenuItem ou UsersProfile.Action o Item "
                                      "responsável pelo controle de Perfil de usuários")),
                      [this] { ShowProfilesWindow(); });
    BindAdminItem(ChangePasswordForm,
                  services_.Tr(Pt("Informe na propriedade ChangePasswordForm.MenuItem or .Action o Item que permite "
                                  "ao usuário alterar sua senha")),
                  [this] { ShowChangePasswordWindow(); });
    if (LogControl.Active)
        BindAdminItem(TAdminItem{LogControl.MenuItem, LogControl.Action}, services_.Tr(Pt("Informe o menu/action do Log")),
                      [this] { ShowLogWindow(); });
    if (ApplicationID.isEmpty())
        throw AppError({Pt("Na propriedade ApplicationID informe um nome para identificar a aplicação na tabela de "
                           "permissões")});
    if (TableUsers.isEmpty())
        throw AppError({Pt("Na propriedade TableUsers informe o nome da tabela que será criada para armazenar os "
                           "dados dos usuários")});
    if (TableRights.isEmpty())
        throw AppError({Pt("Na propriedade TableRights informe o nome da tabela que será criada para armazenar as "
                           "permissões dos usuários")});
    // The handler runs before AutoStart is read, so it can still turn the automatic start on or
    // off. The checks above have already passed and are not repeated for values it changes.
    if (OnStartApplication) OnStartApplication(*this);
    if (AutoStart) {
        // The start waits for the database on the user-interface thread:
        // every 50 ms it asks whether the database is connected.
        startTimer_ = std::make_unique<QTimer>();
        startTimer_->setInterval(50);
        QObject::connect(startTimer_.get(), &QTimer::timeout, [this] { RunAutoStartTick(); });
        startTimer_->start();
    }
}

// False before Loaded has made the timer, when AutoStart is off, and from the moment
// RunLoginSequence stops it.
bool TACDefine::StartTimerActive() const { return startTimer_ != nullptr && startTimer_->isActive(); }

void TACDefine::RunAutoStartTick() {
    RunGuarded([this] {
        // Returning here leaves the timer running, so the question is asked again at the next
        // tick.
        if (!IsConnected()) return;
        // The sequence stops the timer first, so a failure does not repeat.
        RunLoginSequence();
    });
}

void TACDefine::RunLoginSequence() {
    // The steps below show modal windows, during which timer events can still arrive; a running
    // timer could then start a second sequence inside the first. The pointer is null when the
    // sequence is called without AutoStart.
    if (startTimer_ != nullptr) startTimer_->stop();
    std::exception_ptr failure;
    try {
        // The rights tables come before EnsureInitialLogin, which queries TableRights and grants
        // into it. The second table has the same name with EX added, so ACPerms goes with
        // ACPermsEX.
        if (!TableExists(TableRights)) CreateRightsTable(false);
        if (!TableExists(TableRights + QStringLiteral("EX"))) CreateRightsTable(true);
        if (LogControl.Active && !TableExists(LogControl.TableLog)) CreateLogTable();
        EnsureInitialLogin(TableExists(TableUsers));
    } catch (...) {
        // The first failure skips the remaining steps of the block, including the check for the
        // first administrator. It is kept, not thrown, so that people can still log in to a
        // database that was only partly prepared.
        failure = std::current_exception();
    }
    // The first start cancelled: the program ends without a login.
    if (!services_.End().Requested()) {
        if (Login.AutoLogon.Active)
            DoAutoLogon();
        else
            ShowLoginWindow();
        // Runs after either kind of login, also when the login window closed without a user.
        ApplyUserRights();
    }
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- users

bool TACDefine::AskInitialPassword(QString& password) {
    const QString caption = FormatText(BuiltinTexts.ResetPassword.WindowCaption, Login.InitialLogin.User);
    for (;;) {
        QString current;
        // Cleared on each round so that a refused password is not carried into the next one.
        password.clear();
        if (!services_.Dlg().NewPassword(caption, kInitialPasswordLength, false, current, password)) return false;
        // Seven characters bring up the message and another round, eight are accepted. The only
        // other way out of the loop is the dialog returning false, which the caller takes as a
        // cancelled start.
        if (password.size() >= kInitialPasswordLength) return true;
        services_.Dlg().ShowMessageDlg(FormatText(BuiltinTexts.CommonMessages.ChangePasswordError.MinPasswordLength,
                                                  QString::number(kInitialPasswordLength)),
                                       kMsgAtencao, kButtonsOK);
    }
}

void TACDefine::EnsureInitialLogin(bool usersTableExists) {
    const QString users = Table(TableUsers);
    if (!usersTableExists)
        ExecuteSQL(QStringLiteral("Create Table ") + users +
                   QStringLiteral(" ( IdUser Integer, Nome varchar(30), Login varchar(15), Senha varchar(255), "
                                  "Email varchar(100), Privilegiado Integer, Tipo char(1), Perfil Integer )"));
    const QString& user = Login.InitialLogin.User;
    // 0 stands for "no such user". It cannot clash with a row made by InsertUser on an empty
    // table, since the ids there start at 1.
    int id = 0;
    {
        auto q = OpenQuery(QStringLiteral("Select iduser from ") + users + QStringLiteral(" where login = :login"),
                           {{QStringLiteral("login"), user}});
        // The braces close this query before the insert below. A null query, which the base class
        // returns, counts as no row found.
        if (q != nullptr && !q->Eof()) id = RowInteger(*q, "iduser");
    }
    if (id == 0) {
        QString password;
        if (!AskInitialPassword(password)) {
            // Nothing is inserted; the next start asks again.
            services_.End().Request(0);
            return;
        }
        id = InsertUser(user, password, user, Login.InitialLogin.Email, 0, true);
    }
    {
        auto q = OpenQuery(QStringLiteral("Select iduser from ") + Table(TableRights) +
                               QStringLiteral(" where idUser = :id and Modulo = :modulo"),
                           {{QStringLiteral("id"), id}, {QStringLiteral("modulo"), ApplicationID}});
        // One rights row for this user and this ApplicationID is enough to leave everything as it
        // is, so rights taken away later are not granted again at each start. An existing
        // administrator with no rows under a new ApplicationID goes on to the grants and the
        // message.
        if (q != nullptr && !q->Eof()) return;
    }
    // Either pointer of a pair can be null, because BindAdminItem asks for only one of them. The
    // argument's type selects the menu or the action overload.
    GrantComponentRight(UsersForm.MenuItem, id);
    GrantComponentRight(UsersForm.Action, id);
    GrantComponentRight(UsersProfile.MenuItem, id);
    GrantComponentRight(UsersProfile.Action, id);
    GrantComponentRight(ChangePasswordForm.MenuItem, id);
    GrantComponentRight(ChangePasswordForm.Action, id);
    if (LogControl.Active) {
        GrantComponentRight(LogControl.MenuItem, id);
        GrantComponentRight(LogControl.Action, id);
    }
    for (const QString& name : Login.InitialLogin.InitialRights) {
        // The menu is searched first, so a name found in both places is granted for the menu item
        // only. A name found in neither is passed over without an error.
        if (MenuItem* item = Menu != nullptr ? Menu->Find(name) : nullptr)
            GrantComponentRight(item, id);
        else if (ActionItem* action = Actions != nullptr ? Actions->Find(name) : nullptr)
            GrantComponentRight(action, id);
    }
    ShowInitialMessage();
}

void TACDefine::ShowInitialMessage() {
    // Works on a copy, so the texts in BuiltinTexts keep their placeholders.
    QStringList lines = BuiltinTexts.CommonMessages.InitialMessage;
    for (QString& line : lines) {
        line.replace(QStringLiteral(":user"), Login.InitialLogin.User);
        // The password is never shown.
        line.replace(QStringLiteral(":password"), QStringLiteral("********"));
    }
    std::unique_ptr<AccessWindow> form;
    // The handler sees the lines with the placeholders already filled. It may give its own window,
    // or only change the lines and leave the standard message to show them.
    if (OnCustomInitialMsg) OnCustomInitialMsg(*this, form, lines);
    if (form != nullptr)
        ShowWindow(std::move(form));
    else
        services_.Dlg().ShowMessageDlg(lines.join(QLatin1Char('\n')), kMsgInformacao, kButtonsOK);
}

// Takes ownership, so the window is destroyed as soon as it has been closed.
void TACDefine::ShowWindow(std::unique_ptr<AccessWindow> window) { window->ShowModal(); }

int TACDefine::InsertUser(const QString& login, const QString& password, const QString& name, const QString& email,
                          int profile, bool privileged) {
    const QString users = Table(TableUsers);
    // An empty password stays empty: it matches only an empty one.
    const QString stored = password.isEmpty()
                               ? QString()
                               : QString::fromLatin1(HashPassword(password, HashCost::FromSettings(services_.Config())));
    int id = 0;
    // Reading the highest id and inserting the row must stay under one lock, or two desks could
    // read the same maximum and store the same id.
    WithTableWriteLock(users, [&] {
        {
            auto q = OpenQuery(QStringLiteral("Select Max(IdUser) as IdUser from ") + users);
            // Users and profiles share this table and therefore one run of ids: with 7 as the
            // highest, the new row gets 8. With no row to read, the first id is 1. The query is
            // closed before the insert.
            id = (q != nullptr && !q->Eof() ? RowInteger(*q, "IdUser") : 0) + 1;
        }
        // Tipo U marks a user row. CheckLogin skips rows marked P, and WriteStoredPassword changes
        // only rows marked U.
        ExecuteSQL(QStringLiteral("Insert into ") + users +
                       QStringLiteral("(IdUser, Nome, Login, Senha, Email, Privilegiado, Perfil, Tipo)"
                                      "Values (:IdUser, :Nome, :Login, :Senha, :Email, :Privilegiado, :Perfil, :Tipo)"),
                   {{QStringLiteral("IdUser"), id},
                    {QStringLiteral("Nome"), name},
                    {QStringLiteral("Login"), login},
                    {QStringLiteral("Senha"), stored},
                    {QStringLiteral("Email"), email},
                    {QStringLiteral("Privilegiado"), privileged ? -1 : 0},
                    {QStringLiteral("Perfil"), profile},
                    {QStringLiteral("Tipo"), QStringLiteral("U")}});
    });
    if (OnAddUser) {
        QString l = login, p, n = name, m = email;
        int pr = profile;
        bool pv = privileged;
        OnAddUser(*this, l, p, n, m, pr, pv);
    }
    return id;
}

// 0: the password does not match the row; 1: it does; 2: it does and the
// row is to be stored again (a hash with the current costs, a pending
// reset code dropped); 3: a pending reset code matches.
int TACDefine::CheckRow(vrd::data::TDataSet& row, const QString& password) {
    const vrd::data::TField& f = row.FieldByName("Senha");
    const StoredPassword stored =
        StoredPassword::Split(f.IsNull() ? QString() : QString::fromStdString(f.AsString()));
    const int match = CheckPasswordPart(stored.Password, password);
    // The password is tried before the code. Knowing it while a code is pending gives 2 even for a
    // current hash, because RehashRow then writes the password part alone and so drops the code.
    if (match != 0) return stored.HasCode() ? 2 : match;
    // The times are compared as text, and a code stops working once the first 12 characters of the
    // present stamp equal its Expiry. The empty password is ruled out before the code's hash is
    // tried.
    if (stored.HasCode() && !password.isEmpty() && LogStampOf(vrd::rtl::Now()).left(12) < stored.Expiry &&
        VerifyPasswordHash(stored.CodeHash.toStdString(), password))
        return 3;
    return 0;
}

int TACDefine::CheckPasswordPart(const QString& storedText, const QString& password) {
    const std::string stored = storedText.toStdString();
    // An empty stored password is decided here, so it never reaches the hash or the old
    // scrambling.
    if (stored.empty()) return password.isEmpty() ? 1 : 0;
    if (IsPasswordHash(stored)) {
        if (!VerifyPasswordHash(stored, password)) return 0;
        return NeedsRehash(stored, HashCost::FromSettings(services_.Config())) ? 2 : 1;
    }
    uint16_t key = 0;
    if (!LegacyKey(services_.Config(), key)) return 0;
    // Text that is not a hash can match only when a key is configured. A match always gives 2, so
    // CheckLogin replaces the scrambled text with a hash at that first login.
    return ScramblePassword(ToEngine(password), key) == stored ? 2 : 0;
}

// Uses the same HashCost settings that CheckPasswordPart compares a stored hash with.
void TACDefine::RehashRow(int idUser, const QString& password) {
    // An empty password stays empty.
    WriteStoredPassword(idUser, password.isEmpty() ? QString()
                                                   : QString::fromLatin1(HashPassword(
                                                         password, HashCost::FromSettings(services_.Config()))));
}

StoredPassword TACDefine::ReadStoredPassword(int idUser) {
    auto q = OpenQuery(QStringLiteral("Select Senha from ") + Table(TableUsers) + QStringLiteral(" Where IdUser = :IdUser"),
                       {{QStringLiteral("IdUser"), idUser}});
    // A user that is not found looks the same as one with an empty password and no code.
    if (q == nullptr || q->Eof()) return {};
    const vrd::data::TField& f = q->FieldByName("Senha");
    return StoredPassword::Split(f.IsNull() ? QString() : QString::fromStdString(f.AsString()));
}

void TACDefine::WriteStoredPassword(int idUser, const QString& stored) {
    InTransaction([&] {
        // The condition on Tipo keeps a profile's row from being given a password, even if a
        // profile's id is passed in.
        ExecuteSQL(QStringLiteral("Update ") + Table(TableUsers) +
                       QStringLiteral(" Set Senha = :Senha Where IdUser = :IdUser and Tipo = :Tipo"),
                   {{QStringLiteral("Senha"), stored},
                    {QStringLiteral("IdUser"), idUser},
                    {QStringLiteral("Tipo"), QStringLiteral("U")}});
    });
}

bool TACDefine::CheckLogin(const QString& login, const QString& password) {
    auto q = OpenQuery(QStringLiteral("Select * from ") + Table(TableUsers) + QStringLiteral(" Where Login = :Login"),
                       {{QStringLiteral("Login"), login}});
    int match = 0;
    // Several rows may carry the same login; the first whose password matches wins. The break
    // leaves the query standing on that row for ReadUser below.
    for (; q != nullptr && !q->Eof(); q->Next()) {
        // Profile rows have no login of their own.
        if (RowText(*q, "Tipo").trimmed().compare(QStringLiteral("P"), Qt::CaseInsensitive) == 0) continue;
        match = CheckRow(*q, password);
        if (match != 0) break;
    }
    // A missing query and an unknown login end here like a wrong password. Past this point match
    // was set inside the loop, so q is open and on a row.
    if (match == 0) {
        q.reset();
        if (OnLoginError) OnLoginError(*this, login, QString());
        return false;
    }
    const TUserDef user = ReadUser(*q);
    // The query is closed before the row is written again.
    q.reset();
    if (match == 2) RehashRow(user.IdUser, password);
    // The code is removed before Activate, so if the write fails the exception passes on and
    // nobody is logged in with a code that could serve again.
    if (match == 3) {
        // A code serves once: it goes, and the password stays as it was
        // until the new one is saved.
        StoredPassword stored = ReadStoredPassword(user.IdUser);
        stored.Expiry.clear();
        stored.CodeHash.clear();
        WriteStoredPassword(user.IdUser, stored.Join());
        resetLogin_ = true;
    }
    Activate(user);
    return true;
}

TUserDef TACDefine::ReadUser(const vrd::data::TDataSet& row) {
    TUserDef user;
    user.IdUser = RowInteger(row, "IdUser");
    user.Nome = RowText(row, "Nome");
    user.Login = RowText(row, "Login");
    user.Email = RowText(row, "Email");
    user.Privilegiado = TextToBool(RowText(row, "Privilegiado"));
    user.Perfil = RowInteger(row, "Perfil");
    return user;
}

void TACDefine::Activate(const TUserDef& user) {
    // Set before the event is raised, so the handler already finds the new user here.
    // LoginWindowCanClose also depends on it.
    ActiveUser = user;
    if (OnLoginSucess)
        OnLoginSucess(*this, user.IdUser, user.Login, user.Nome, QString(), user.Email, user.Privilegiado);
}

void TACDefine::LoadActiveUser(vrd::data::TDataSet& row) { Activate(ReadUser(row)); }

void TACDefine::ShowLoginWindow() {
    // The attempts are counted per window, so each time it is shown the full number is available
    // again.
    failedLogins_ = 0;
    std::unique_ptr<AccessWindow> form;
    // The application's handler comes first, then the windows layer's factory. Having neither is
    // an error, since there would be no way to log in.
    if (OnCustomLoginForm) OnCustomLoginForm(*this, form);
    if (form == nullptr && LoginWindowFactory) form = LoginWindowFactory(*this);
    if (form == nullptr) throw AppError({Pt("A janela de login não está disponível.")});
    // Clears loginWindow_ when ShowModal throws. It is declared after form and so destroyed before
    // it, which means the member never points to a deleted window.
    struct Forget {
        AccessWindow*& window;
        ~Forget() { window = nullptr; }
    } forget{loginWindow_};
    loginWindow_ = form.get();
    form->ShowModal();
    // On the normal path the pointer is cleared and the window destroyed by hand, so that both are
    // gone before FinishResetLogin asks for a new password.
    loginWindow_ = nullptr;
    form.reset();
    FinishResetLogin();
}

void TACDefine::DoAutoLogon() {
    // Goes straight to CheckLogin, so OnLogin is not raised and a failure does not count as an
    // attempt. When it fails, the user gets the ordinary login window.
    if (CheckLogin(Login.AutoLogon.User, Login.AutoLogon.Password)) {
        FinishResetLogin();
        return;
    }
    if (Login.AutoLogon.MessageOnError)
        services_.Dlg().ShowMessageDlg(BuiltinTexts.CommonMessages.AutoLogonError, kMsgAtencao, kButtonsOK);
    ShowLoginWindow();
}

bool TACDefine::ConfirmLogin(QString user, QString password) {
    // The handler receives the two local copies by reference, so what it puts there is what gets
    // checked.
    if (OnLogin) OnLogin(*this, user, password);
    if (CheckLogin(user, password)) {
        if (loginWindow_ != nullptr) loginWindow_->Close();
        return true;
    }
    services_.Dlg().ShowMessageDlg(BuiltinTexts.CommonMessages.InvalidLogin, kMsgAtencao, kButtonsOK);
    ++failedLogins_;
    // With MaxLoginAttempts at 3, the first two failures show only the invalid-login message; the
    // third also shows the limit message, requests the program's end and closes the window. At 0
    // or less this branch is not taken.
    if (Login.MaxLoginAttempts > 0 && Login.MaxLoginAttempts == failedLogins_) {
        services_.Dlg().ShowMessageDlg(
            FormatText(BuiltinTexts.CommonMessages.MaxLoginAttemptsError, QString::number(Login.MaxLoginAttempts)),
            kMsgProblema, kButtonsOK);
        services_.End().Request(0);
        if (loginWindow_ != nullptr) loginWindow_->Close();
    }
    return false;
}

// ---------------------------------------------------------------- texts

void TACDefine::CopySettingsTexts(const TACSettings& settings) { BuiltinTexts = settings.Texts; }

// ---------------------------------------------------------------- database

void TACDefine::ExecuteSQL(const QString&, const std::vector<SqlParam>&) {}

int TACDefine::ExecuteSQLRows(const QString& sql, const std::vector<SqlParam>& params) {
    // Runs the overridden ExecuteSQL, so a connector that replaces only that one still executes
    // the statement. The -1 means "not known" and must not be read as "no rows".
    ExecuteSQL(sql, params);
    return -1;
}

std::unique_ptr<vrd::data::TDataSet> TACDefine::OpenQuery(const QString&, const std::vector<SqlParam>&) {
    return nullptr;
}

}  // namespace quarvel
