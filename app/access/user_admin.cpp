/*
 * Keeps the users and the profiles, which share one table and are told apart by Tipo, "U" or "P";
 * a user's Perfil holds the IdUser of a profile. UserAdmin and ProfileAdmin hold open lists and
 * act on the row a list stands on, so grid and operations share one cursor. Adding, changing and
 * deleting run their checks and questions first, then a hook if one is set, then the transaction,
 * and last reopen the list. AppendRow numbers both kinds of row, and GuardInitialLogin limits what
 * is offered on the first administrator's row. The two openers run a custom window or build these
 * classes for the standard one.
 */
#include "app/access/user_admin.h"

#include "app/access/account_mail.h"
#include "app/access/row_values.h"
#include "app/services/failure_words.h"
#include "app/services/services.h"
#include "app/services/sql_values.h"
#include "app/services/text.h"
#include "platform/data/dataset.h"
#include "platform/rtl/variant.h"

namespace quarvel {

namespace {

// Passwords are typed in boxes of at most this many characters.
constexpr int kPasswordLength = 64;

// Replaces each %s with the same value; a text without one comes back unchanged, so a configured
// text may leave the name out.
QString Formatted(QString text, const QString& value) {
    text.replace(QStringLiteral("%s"), value);
    return text;
}

// A table name cannot be a bound parameter and is joined into the statement text, so it goes
// through CheckSqlName before any SQL is built with it.
QString UsersTable(TACDefine& access) {
    CheckSqlName(access.TableUsers);
    return access.TableUsers;
}

QString RightsTable(TACDefine& access) {
    CheckSqlName(access.TableRights);
    return access.TableRights;
}

// Whether a field the row needs holds more than blanks; else the refusal
// naming it.
bool Filled(TACDefine& access, const QString& value, const QString& field) {
    // Trimming only decides the answer: the value itself is not changed, and the caller goes on
    // with it as typed.
    if (!value.trimmed().isEmpty()) return true;
    access.services().Dlg().ShowMessageDlg(FieldRequiredWords(field, access.services().Lang()), kMsgAtencao,
                                           kButtonsOK);
    return false;
}

// Whether another user (not the row id) logs in with login.
bool LoginTaken(TACDefine& access, const QString& login, int id) {
    // The id is left out of the search so that a user who keeps his login does not clash with
    // himself. For a new user Save passes 0, which matches no row numbered by AppendRow, as those
    // start at 1. Profiles are not searched, since the query asks for Tipo "U".
    auto q = access.OpenQuery(QStringLiteral("Select IdUser from ") + UsersTable(access) +
                                  QStringLiteral(" Where Tipo = :Tipo and Login = :Login and IdUser <> :IdUser"),
                              {{QStringLiteral("Tipo"), QStringLiteral("U")},
                               {QStringLiteral("Login"), login},
                               {QStringLiteral("IdUser"), id}});
    return q != nullptr && !q->Eof();
}

// Reads one kind of row from the shared table. The order text is appended as it stands, so it must
// begin with a blank, or be empty for no fixed order. A missing dataset ends in an AppError here,
// so the classes below use their lists without testing for null.
std::unique_ptr<vrd::data::TDataSet> OpenList(TACDefine& access, const char* tipo, const char* order) {
    auto q = access.OpenQuery(QStringLiteral("Select * from ") + UsersTable(access) + QStringLiteral(" Where Tipo = :Tipo") +
                                  QString::fromLatin1(order),
                              {{QStringLiteral("Tipo"), QString::fromLatin1(tipo)}});
    if (q == nullptr) throw AppError({Pt("A lista de usuários não está disponível.")});
    return q;
}

// Inserts one row of the users table under a new id: the greatest id of
// users and profiles plus one, taken while no other desk can write the
// table, and the row written in one transaction.
int AppendRow(TACDefine& access, std::vector<SqlParam> values) {
    const QString table = UsersTable(access);
    int id = 0;
    // The lock encloses the transaction, so the insert is finished before another desk can read
    // the greatest id. The other way round, the lock would be given up first and a second desk
    // could work out the same number.
    access.WithTableWriteLock(table, [&] {
        access.InTransaction([&] {
            {
                // With 7 as the greatest id the new row gets 8; no row read counts as 0 and gives
                // 1. The inner block releases the query before the insert runs.
                auto q = access.OpenQuery(QStringLiteral("Select Max(IdUser) as IdUser from ") + table);
                id = (q != nullptr && !q->Eof() ? RowInteger(*q, "IdUser") : 0) + 1;
            }
            QStringList columns{QStringLiteral("IdUser")}, marks{QStringLiteral(":IdUser")};
            // Columns and marks grow in step: Nome and Tipo give "(IdUser, Nome, Tipo) Values
            // (:IdUser, :Nome, :Tipo)". The names become part of the SQL text, so callers pass
            // fixed column names; the values are bound.
            for (const SqlParam& p : values) {
                columns << p.Name;
                marks << QLatin1Char(':') + p.Name;
            }
            // Added after the loop, because IdUser already heads both lists and would otherwise
            // appear twice.
            values.push_back({QStringLiteral("IdUser"), id});
            access.ExecuteSQL(QStringLiteral("Insert into ") + table + QStringLiteral(" (") +
                                  columns.join(QStringLiteral(", ")) + QStringLiteral(") Values (") +
                                  marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                              values);
        });
    });
    return id;
}

// A password of 64 passes and one of 65 is refused with a message. The count is in UTF-16 units,
// so a character outside the basic plane counts as two. Save and SetPassword both ask here before
// they store anything.
bool TooLong(TACDefine& access, const QString& password) {
    if (password.size() <= kPasswordLength) return false;
    access.services().Dlg().ShowMessageDlg(
        access.services().Tr(Pt("A senha pode ter no máximo 64 caracteres.")), kMsgAtencao, kButtonsOK);
    return true;
}

// Closing and opening runs the query again, which brings in what was just written. The cursor is
// then put back by id, since a changed login can move the row in the order. An id of 0 means there
// is no row to return to, as after a delete.
void Reposition(vrd::data::TDataSet& list, int id) {
    list.Close();
    list.Open();
    if (id > 0) list.Locate("IdUser", vrd::rtl::TVariant::Integer(id), {});
}

}  // namespace

UserCommands GuardInitialLogin(const QString& rowLogin, const QString& currentLogin, const QString& initialLogin,
                               bool guard) {
    // Commands built by default allow everything, so the guard only takes away. Logins are
    // compared exactly, upper and lower case included.
    if (!guard || rowLogin != initialLogin) return {};
    // The values follow the order of the fields: Delete, Password, Rights, Edit. With the initial
    // login "admin", the row "admin" seen by "ana" gives false four times; seen by "admin" it
    // gives false, false, true, true.
    return UserCommands{false, false, currentLogin == initialLogin, currentLogin == initialLogin};
}

// ---------------------------------------------------------------- users

UserAdmin::UserAdmin(TACDefine& access)
    : Guard(access.UsersForm.ProtectAdmin),
      access_(access),
      users_(OpenList(access, "U", " ORDER BY Login")),
      profiles_(OpenList(access, "P", " ORDER BY Nome")) {}

// Defined here, where TDataSet is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
UserAdmin::~UserAdmin() = default;

// A closed list counts as empty, so code that asks here first does not read fields from a closed
// dataset.
bool UserAdmin::Empty() const { return !users_->Active() || users_->IsEmpty(); }

// An empty list gives the defaults, all four true, so this answer does not say that there is a
// row; the operations below test Empty first. The guard used is the copy in Guard, while
// LoginLocked reads the setting itself.
UserCommands UserAdmin::Commands() const {
    if (Empty()) return {};
    return GuardInitialLogin(RowText(*users_, "Login"), access_.ActiveUser.Login, access_.Login.InitialLogin.User,
                             Guard);
}

UserValues UserAdmin::Current() const {
    UserValues v;
    if (Empty()) return v;
    v.Nome = RowText(*users_, "Nome");
    v.Login = RowText(*users_, "Login");
    v.Email = RowText(*users_, "Email");
    v.Perfil = RowInteger(*users_, "Perfil");
    // Any value but 0 means privileged; Save writes -1 for it.
    v.Privilegiado = RowInteger(*users_, "Privilegiado") != 0;
    return v;
}

bool UserAdmin::LoginLocked(const QString& login) const {
    return access_.UsersForm.ProtectAdmin && login == access_.Login.InitialLogin.User;
}

QString UserAdmin::ProposePassword() { return RandomSecret(10); }

// Adding and changing share the checks at the top. After them a new user is given a password,
// while a change leaves the stored one alone, as SetPassword is the way to replace it. Each return
// of false comes before the hook and before any writing statement, so the dialog can stay open
// with its values.
bool UserAdmin::Save(const UserValues& typed, bool changeMode) {
    Dialogs& dlg = access_.services().Dlg();
    const TUserSettings& texts = access_.BuiltinTexts;
    QString login = typed.Login, name = typed.Nome, mail = typed.Email;
    int profile = typed.Perfil;
    bool privileged = typed.Privilegiado;
    int id = 0;
    // Nobody could log in as a user without a login, be told of anything
    // without an e-mail, or tell two users of one login apart.
    if (!Filled(access_, name, texts.UsersForm.ColName) || !Filled(access_, login, texts.UsersForm.ColLogin) ||
        !Filled(access_, mail, texts.UsersForm.ColEmail))
        return false;
    if (changeMode && Empty()) return false;
    // The login is compared without its outer blanks, in the form the code goes on with: " ana "
    // clashes with "ana".
    if (LoginTaken(access_, login.trimmed(), changeMode ? RowInteger(*users_, "IdUser") : 0)) {
        dlg.ShowMessageDlg(access_.services().Tr(Pt("O login ")) + QLatin1Char('\'') + login.trimmed() +
                               access_.services().Tr(Pt("' já é usado por outro usuário; escolha outro.")),
                           kMsgAtencao, kButtonsOK);
        return false;
    }
    login = login.trimmed();
    if (!changeMode) {
        // The box opens with a proposed password, which can be kept or typed over.
        QString password = ProposePassword();
        const bool ok = dlg.InputBox(Formatted(texts.ResetPassword.WindowCaption, login),
                                     texts.ResetPassword.LabelPassword, password);
        // Cancelling the box does not call off the new user. It drops the proposal, so the user is
        // stored without a password and a message says so; with ForcePassword an empty password,
        // cancelled or typed, ends the save.
        if (!ok) password.clear();
        if (password.isEmpty() && access_.ChangePasswordForm.ForcePassword) {
            dlg.ShowMessageDlg(texts.CommonMessages.ChangePasswordError.PasswordRequired, kMsgAtencao, kButtonsOK);
            return false;
        }
        if (!ok) dlg.MessageBox(Formatted(texts.CommonMessages.BlankPassword, login), QString(), kButtonsOK);
        if (TooLong(access_, password)) return false;
        // The hook is not given the typed password; an empty string goes in after the login.
        if (access_.OnAddUser) {
            QString unused;
            access_.OnAddUser(access_, login, unused, name, mail, profile, privileged);
        }
        // An empty password stays empty and is not hashed; any other is hashed at the cost read
        // from the configuration.
        const QString stored =
            password.isEmpty()
                ? QString()
                : QString::fromLatin1(HashPassword(password, HashCost::FromSettings(access_.services().Config())));
        id = AppendRow(access_, {{QStringLiteral("Nome"), name},
                                 {QStringLiteral("Login"), login},
                                 {QStringLiteral("Senha"), stored},
                                 {QStringLiteral("Email"), mail},
                                 {QStringLiteral("Privilegiado"), privileged ? -1 : 0},
                                 {QStringLiteral("Tipo"), QStringLiteral("U")},
                                 {QStringLiteral("Perfil"), profile}});
        // Reached only when the insert went through, since a refused statement leaves by
        // exception; no notice tells of a user who was not stored.
        access_.SendNotice([&](TMailAccessControl& m) {
            if (m.AdicionaUsuario.Ativo) m.NotifyUserAdded(name, login, mail, QString::number(profile));
        });
    } else {
        // The guard is asked again here, so a protected row stays as it is even if a window opens
        // the dialog on it.
        if (Empty() || !Commands().Edit) return false;
        id = RowInteger(*users_, "IdUser");
        if (access_.OnChangeUser) access_.OnChangeUser(access_, id, login, name, mail, profile, privileged);
        access_.InTransaction([&] {
            access_.ExecuteSQL(QStringLiteral("Update ") + UsersTable(access_) +
                                   QStringLiteral(" Set Nome = :Nome, Login = :Login, Email = :Email, "
                                                  "Privilegiado = :Privilegiado, Perfil = :Perfil Where IdUser = :IdUser"),
                               {{QStringLiteral("Nome"), name},
                                {QStringLiteral("Login"), login},
                                {QStringLiteral("Email"), mail},
                                {QStringLiteral("Privilegiado"), privileged ? -1 : 0},
                                {QStringLiteral("Perfil"), profile},
                                {QStringLiteral("IdUser"), id}});
        });
        access_.SendNotice([&](TMailAccessControl& m) {
            if (m.AlteraUsuario.Ativo) m.NotifyUserChanged(name, login, mail, QString::number(profile));
        });
    }
    Reopen(id);
    return true;
}

// The administrator is asked first and the OnDeleteUser hook second; if canDelete comes back
// false, the text in why is shown and nothing is deleted. The id is read before the dialogs, so
// the row named in the question is the row removed.
void UserAdmin::Delete() {
    if (Empty() || !Commands().Delete) return;
    Dialogs& dlg = access_.services().Dlg();
    const int id = RowInteger(*users_, "IdUser");
    if (dlg.MessageBox(Formatted(access_.BuiltinTexts.UsersForm.PromptDelete, RowText(*users_, "Nome")), QString(),
                       kButtonsYesNo) != kAnswerYes)
        return;
    bool canDelete = true;
    QString why;
    if (access_.OnDeleteUser) access_.OnDeleteUser(access_, id, canDelete, why);
    if (!canDelete) {
        dlg.MessageBox(why, QString(), kButtonsOK);
        return;
    }
    access_.InTransaction([&] {
        // Its extra rights, log lines and messages stay; rights rows that
        // cannot be removed do not keep the user.
        try {
            access_.ExecuteSQL(QStringLiteral("Delete from ") + RightsTable(access_) +
                                   QStringLiteral(" Where IdUser = :IdUser"),
                               {{QStringLiteral("IdUser"), id}});
        } catch (const std::exception&) {
        }
        // Tipo is part of the condition because profiles lie in the same table and are numbered in
        // the same series.
        access_.ExecuteSQL(QStringLiteral("Delete from ") + UsersTable(access_) +
                               QStringLiteral(" Where IdUser = :IdUser and Tipo = :Tipo"),
                           {{QStringLiteral("IdUser"), id}, {QStringLiteral("Tipo"), QStringLiteral("U")}});
    });
    Reopen(0);
}

// Unlike in Save, the box opens without a proposal, and cancelling it leaves the old password in
// place. The texts for the notice are read from the row before the box is shown.
void UserAdmin::SetPassword() {
    if (Empty() || !Commands().Password) return;
    const int id = RowInteger(*users_, "IdUser");
    const QString login = RowText(*users_, "Login"), name = RowText(*users_, "Nome"),
                  mail = RowText(*users_, "Email");
    const TUserSettings& texts = access_.BuiltinTexts;
    QString password;
    if (!access_.services().Dlg().InputBox(Formatted(texts.ResetPassword.WindowCaption, login),
                                           texts.ResetPassword.LabelPassword, password))
        return;
    if (TooLong(access_, password)) return;
    // Stored first: the notice tells of a password that is in place.
    access_.SetUserPassword(id, password);
    access_.SendNotice([&](TMailAccessControl& m) {
        if (m.SenhaForcada.Ativo) m.NotifyPasswordForced(name, login, mail);
    });
    Reopen(id);
}

void UserAdmin::Reopen(int id) { Reposition(*users_, id); }

// ---------------------------------------------------------------- profiles

ProfileAdmin::ProfileAdmin(TACDefine& access) : access_(access), profiles_(OpenList(access, "P", "")) {}

ProfileAdmin::~ProfileAdmin() = default;

bool ProfileAdmin::Empty() const { return !profiles_->Active() || profiles_->IsEmpty(); }

QString ProfileAdmin::CurrentName() const { return Empty() ? QString() : RowText(*profiles_, "Nome"); }

// Users refer to a profile by its id, so a rename writes one row and leaves the users alone. The
// OnAddProfile hook runs only for a new profile.
bool ProfileAdmin::Save(const QString& typed, bool changeMode) {
    QString name = typed;
    int id = 0;
    if (!Filled(access_, name, access_.BuiltinTexts.UsersForm.ColName)) return false;
    if (!changeMode) {
        if (access_.OnAddProfile) access_.OnAddProfile(access_, name);
        id = AppendRow(access_, {{QStringLiteral("Nome"), name}, {QStringLiteral("Tipo"), QStringLiteral("P")}});
    } else {
        if (Empty()) return false;
        id = RowInteger(*profiles_, "IdUser");
        access_.InTransaction([&] {
            access_.ExecuteSQL(QStringLiteral("Update ") + UsersTable(access_) +
                                   QStringLiteral(" Set Nome = :Nome Where IdUser = :IdUser and Tipo = :Tipo"),
                               {{QStringLiteral("Nome"), name},
                                {QStringLiteral("IdUser"), id},
                                {QStringLiteral("Tipo"), QStringLiteral("P")}});
        });
    }
    Reopen(id);
    return true;
}

// A profile that no user holds goes without a question, though the OnDeleteProfile hook can still
// stop it. When some user holds it, the answer must be yes before the hook is asked.
void ProfileAdmin::Delete() {
    if (Empty()) return;
    Dialogs& dlg = access_.services().Dlg();
    const int id = RowInteger(*profiles_, "IdUser");
    bool held = false;
    {
        auto q = access_.OpenQuery(QStringLiteral("Select IdUser from ") + UsersTable(access_) +
                                       QStringLiteral(" Where Tipo = :Tipo and Perfil = :Perfil"),
                                   {{QStringLiteral("Tipo"), QStringLiteral("U")}, {QStringLiteral("Perfil"), id}});
        held = q != nullptr && !q->Eof() && RowInteger(*q, "IdUser") > 0;
    }
    if (held && dlg.MessageBox(Formatted(access_.BuiltinTexts.UsersProfile.PromptDelete, CurrentName()), QString(),
                               kButtonsYesNo) != kAnswerYes)
        return;
    bool canDelete = true;
    QString why;
    if (access_.OnDeleteProfile) access_.OnDeleteProfile(access_, id, canDelete, why);
    if (!canDelete) {
        dlg.MessageBox(why, QString(), kButtonsOK);
        return;
    }
    access_.InTransaction([&] {
        // Its extra-rights rows stay.
        access_.ExecuteSQL(QStringLiteral("Delete from ") + UsersTable(access_) +
                               QStringLiteral(" Where IdUser = :IdUser and Tipo = :Tipo"),
                           {{QStringLiteral("IdUser"), id}, {QStringLiteral("Tipo"), QStringLiteral("P")}});
        // Ids are handed out as the greatest plus one, so the number of a deleted profile can come
        // back: if 9 was the greatest, the next row gets 9, and rights left under 9 would pass to
        // it. A failure here rolls back the whole delete, unlike in UserAdmin::Delete.
        access_.ExecuteSQL(QStringLiteral("Delete from ") + RightsTable(access_) + QStringLiteral(" Where IdUser = :IdUser"),
                           {{QStringLiteral("IdUser"), id}});
        // The users of the profile are kept and lose only the reference; a Perfil left at 9 would
        // tie them to a profile that later takes that id.
        access_.ExecuteSQL(QStringLiteral("Update ") + UsersTable(access_) +
                               QStringLiteral(" Set Perfil = NULL Where Tipo = :Tipo and Perfil = :Perfil"),
                           {{QStringLiteral("Tipo"), QStringLiteral("U")}, {QStringLiteral("Perfil"), id}});
    });
    Reopen(0);
}

void ProfileAdmin::Reopen(int id) { Reposition(*profiles_, id); }

// ---------------------------------------------------------------- openers

void TACDefine::ShowUsersWindow() {
    // A hook that fills form takes over entirely: its window runs, and no UserAdmin is made here.
    std::unique_ptr<AccessWindow> form;
    if (OnCustomUsersForm) OnCustomUsersForm(*this, form);
    if (form != nullptr) {
        form->ShowModal();
        return;
    }
    if (!UsersWindowFactory) throw AppError({Pt("A janela de usuários não está disponível.")});
    // The lists are opened only once a factory is known to be there. The window works on admin, so
    // admin is made first and outlives it.
    UserAdmin admin(*this);
    UsersWindowFactory(admin)->ShowModal();
}

void TACDefine::ShowProfilesWindow() {
    // Follows the same course as ShowUsersWindow: the custom window if the hook supplies one, else
    // the standard one, else an AppError.
    std::unique_ptr<AccessWindow> form;
    if (OnCustomUsersProfileForm) OnCustomUsersProfileForm(*this, form);
    if (form != nullptr) {
        form->ShowModal();
        return;
    }
    if (!ProfilesWindowFactory) throw AppError({Pt("A janela de perfis não está disponível.")});
    ProfileAdmin admin(*this);
    ProfilesWindowFactory(admin)->ShowModal();
}

}  // namespace quarvel
