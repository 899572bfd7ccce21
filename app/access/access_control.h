#pragma once
// TACDefine: the user access of the application. It keeps users and
// profiles in one table, creates its tables when they are missing, makes
// sure the first administrator exists, checks logins, holds the logged-in
// user (ActiveUser), applies rights to the owner's menu model, and writes
// the audit log that the whole application uses. It runs no SQL of its
// own: every statement goes through ExecuteSQL and every query through
// OpenQuery (TVRDAccessControl runs them on the engine), with every value
// a bound ":name" parameter and every table name checked as plain. Its
// tables are made with the engine's type names (INTEGER: the engine knows
// no INT).
//
// Passwords: the users table stores an Argon2id hash (password_hash.h) of
// each password; nothing keeps a password in memory, and the events pass
// an empty text where a password used to go. A row written by the old
// scrambling logs in only when "Security"/"LegacyEncryptKey" gives its key,
// and is then stored as a hash. The first administrator ("pelvon", or
// "Security"/"InitialUser") has no built-in password: the first start asks
// for it.
//
// Windows are reached through the OnCustom...Form events and the window
// factories (LoginWindowFactory, RightsWindowFactory, LogWindowFactory),
// which the windows layer sets: the core shows a window by asking it to run
// modally and never touches a widget. The rights editor's and the log
// viewer's rules live in rights_editor.h and log_viewer.h.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "app/access/menu_model.h"
#include "app/access/password_hash.h"
#include "app/access/password_rules.h"
#include "app/access/user_texts.h"
#include "app/services/sql_values.h"

class QTimer;

namespace vrd::data {
class TDataSet;
}

namespace quarvel {

class Services;
class TMailAccessControl;
class TUserPermis;
class UserAdmin;
class ProfileAdmin;
class TViewLog;
struct RightsSubject;

// A window the component shows modally: one made by the windows layer, or
// one given back by an OnCustom...Form handler.
class AccessWindow {
public:
    virtual ~AccessWindow() = default;
    virtual void ShowModal() = 0;
    // Asked by the component when the window's work is done (a login
    // succeeded, the program is to end).
    virtual void Close() {}
};

// The logged-in user. No password is kept.
struct TUserDef {
    int IdUser = 0;
    int Perfil = 0;
    QString Nome;
    QString Login;
    QString Email;
    bool Privilegiado = false;
};

struct TACAutoLogin {
    bool Active = false;
    QString User;
    QString Password;
    bool MessageOnError = true;
};

struct TInitialLogin {
    QString User;
    QString Email;
    // Names of owner's items the first administrator is granted besides the
    // administration items.
    QStringList InitialRights;
};

// A control of a form that rights govern besides the menu and the actions
// (none in the application); the rights editor lists them by group.
struct TACCollectionItem {
    QString FormName;
    QString CompName;
    QString Caption;
    QString GroupName;
    QString DisplayName() const { return FormName + QLatin1Char('.') + CompName; }
};

enum class TGetLoginName { lnNone, lnUserName, lnMachineName };

struct TLogin {
    TACAutoLogin AutoLogon;
    // 0 or less: no limit.
    int MaxLoginAttempts = 3;
    TInitialLogin InitialLogin;
    TGetLoginName GetLoginName = TGetLoginName::lnNone;
};

struct TLogControl {
    bool Active = true;
    QString TableLog = QStringLiteral("ACLog");
    quarvel::MenuItem* MenuItem = nullptr;
    ActionItem* Action = nullptr;
};

// The menu item or action of one administration window.
struct TAdminItem {
    quarvel::MenuItem* MenuItem = nullptr;
    ActionItem* Action = nullptr;
};

struct TCadastroUsuarios : TAdminItem {
    bool UsePrivilegedField = false;
    bool ProtectAdmin = true;
};

struct TPerfilUsuarios : TAdminItem {
    bool Active = true;
};

struct TTrocarSenha : TAdminItem {
    bool ForcePassword = false;
    int MinPasswordLength = 0;
};

struct TNaoPermitidos {
    // Whether a refused menu item or action stays visible (disabled).
    bool MenuVisible = false;
    bool ActionVisible = false;
};

class TACDefine {
public:
    // The first administrator's password needs at least this many
    // characters.
    static constexpr int kInitialPasswordLength = 8;

    // Reads the "Security" settings, fills the texts' defaults.
    explicit TACDefine(Services& services);
    virtual ~TACDefine();
    TACDefine(const TACDefine&) = delete;
    TACDefine& operator=(const TACDefine&) = delete;

    // ---- settings (the main window's values by default)
    bool AutoStart = false;
    QString ApplicationID = QStringLiteral("Quarvel");
    QString TableUsers = QStringLiteral("ACUsers");
    QString TableRights = QStringLiteral("ACPerms");
    TLogin Login;
    TLogControl LogControl;
    TCadastroUsuarios UsersForm;
    TPerfilUsuarios UsersProfile;
    TTrocarSenha ChangePasswordForm;
    TNaoPermitidos NotAllowedItems;
    // The governed actions (none in the application).
    ActionList* Actions = nullptr;
    // Extra rights by form and control (empty in the application).
    std::vector<TACCollectionItem> ExtraRight;
    // The account notices (none: no mail is sent, and the login window
    // offers no reset code).
    TMailAccessControl* MailAccessControl = nullptr;
    // The owner: its menu and the settings components it holds, in order.
    MenuModel* Menu = nullptr;
    std::vector<const TACSettings*> OwnerSettings;

    TUserDef ActiveUser;
    TUserSettings BuiltinTexts;
    int FailedLogins() const { return failedLogins_; }

    // ---- events
    std::function<void(TACDefine&)> OnStartApplication;
    std::function<void(TACDefine&, QString& user, QString& password)> OnLogin;
    // The password argument is always empty.
    std::function<void(TACDefine&, int idUser, const QString& usuario, const QString& nome, const QString& senha,
                       const QString& email, bool privilegiado)>
        OnLoginSucess;
    std::function<void(TACDefine&, const QString& usuario, const QString& senha)> OnLoginError;
    std::function<void(TACDefine&, MenuItem&)> OnApplyRightsMenuIt;
    std::function<void(TACDefine&, ActionItem&)> OnApplyRightsActionIt;
    using CustomFormEvent = std::function<void(TACDefine&, std::unique_ptr<AccessWindow>& customForm)>;
    CustomFormEvent OnCustomLoginForm, OnCustomUsersForm, OnCustomUsersProfileForm, OnCustomChangePasswordForm,
        OnCustomLogControlForm;
    std::function<void(TACDefine&, std::unique_ptr<AccessWindow>& customForm, QStringList& lines)> OnCustomInitialMsg;
    // After InsertUser wrote the row, where changes made here are not
    // stored; before the users window inserts, where they are. The
    // password argument is always empty.
    std::function<void(TACDefine&, QString& login, QString& password, QString& name, QString& mail, int& profile,
                       bool& privuser)>
        OnAddUser;
    std::function<void(TACDefine&, int idUser, const QString& login, const QString& currentPassword,
                       const QString& newPassword)>
        OnChangePassword;
    std::function<void(TACDefine&, int idUser, QString& login, QString& name, QString& mail, int& profile,
                       bool& privuser)>
        OnChangeUser;
    std::function<void(TACDefine&, int idUser, bool& canDelete, QString& errorMsg)> OnDeleteUser;
    std::function<void(TACDefine&, QString& profile)> OnAddProfile;
    std::function<void(TACDefine&, int idProfile, bool& canDelete, QString& errorMsg)> OnDeleteProfile;
    std::function<void(TACDefine&, int idUser)> OnLogoff;
    // Makes the login window when no OnCustomLoginForm handler gives one
    // (set by the windows layer).
    std::function<std::unique_ptr<AccessWindow>(TACDefine&)> LoginWindowFactory;

    // ---- start
    // Checks the settings (AppError with the texts users of the component
    // know), copies the owner's settings components' texts, binds the
    // administration items to their openers, raises OnStartApplication and,
    // with AutoStart, starts the 50 ms timer that runs the login sequence
    // once the database is connected.
    void Loaded();
    // Creates missing tables, ensures the first administrator, logs a user
    // in, applies the rights. A failure of the first part reaches the
    // caller after the login and the rights.
    void RunLoginSequence();
    // Whether the AutoStart timer still waits.
    bool StartTimerActive() const;

    // ---- users and login
    void EnsureInitialLogin(bool usersTableExists);
    // Appends a user row (the password hashed) and returns its id; no other
    // desk can take the same id.
    int InsertUser(const QString& login, const QString& password, const QString& name, const QString& email,
                   int profile, bool privileged);
    bool CheckLogin(const QString& login, const QString& password);
    void LoadActiveUser(vrd::data::TDataSet& row);
    void ShowLoginWindow();
    void DoAutoLogon();
    // The login window's OK: true when the pair logged in (the window is
    // then closed).
    bool ConfirmLogin(QString user, QString password);
    // The login window may close only once someone has logged in.
    bool LoginWindowCanClose() const { return ActiveUser.IdUser > 0; }
    // The login window's forgot-password label, clicked with a login typed:
    // a level-2 log line naming the login; then, for a user row with an
    // e-mail address while the mail is configured, a one-time code stored
    // (hashed, valid kResetMinutes) beside the password, which stays
    // valid, and mailed. An unknown login, or one without an address, gets
    // nothing visible.
    virtual void SendForgottenPassword(const QString& login);
    static constexpr int kResetCodeLength = 10;
    static constexpr int kResetMinutes = 30;
    // Whether the login window offers the reset code (its notice on and a
    // mail account to send it with), and its text.
    bool ForgottenPasswordOffered() const;
    QString ForgottenPasswordLabel() const;

    // ---- change of password
    // False while the stored password is empty, or while a reset code's
    // login asks for the new password.
    bool CurrentPasswordBoxEnabled();
    // The change-password window's save: the six checks (a refusal is
    // shown, focus says which box takes the focus, false); the new
    // password stored (hashed) in one transaction, its message shown, the
    // notice sent (a failure logged at level 2); true: the window closes.
    bool SaveNewPassword(const QString& current, const QString& newPassword, const QString& confirm,
                         PasswordBox& focus);
    // Stores a user's password (hashed; empty stays empty), dropping a
    // pending reset code, in one transaction.
    void SetUserPassword(int idUser, const QString& password) { RehashRow(idUser, password); }
    // A notice sent through send; a failure is logged at level 2 and
    // nothing else happens.
    void SendNotice(const std::function<void(TMailAccessControl&)>& send);

    // ---- rights
    void CreateRightsTable(bool extra);
    void GrantComponentRight(const MenuItem* item, int id);
    void GrantComponentRight(const ActionItem* action, int id);
    void ApplyUserRights();
    void ApplyRightsRows(vrd::data::TDataSet& rows, bool profilePass);

    // ---- audit log and messages
    void AddLogEntry(const QString& text, int level);
    void CreateLogTable();
    void CreateMessagesTable(const QString& tableName);

    // ---- texts
    void CopySettingsTexts(const TACSettings& settings);
    void SetDefaultTexts() { quarvel::SetDefaultTexts(BuiltinTexts, lang()); }

    // ---- the database (implemented by the connector)
    virtual void ExecuteSQL(const QString& sql, const std::vector<SqlParam>& params = {});
    // The same, telling how many rows the statement changed (-1 when the
    // connector cannot tell).
    virtual int ExecuteSQLRows(const QString& sql, const std::vector<SqlParam>& params = {});
    // Runs work as one transaction: everything it wrote stays, or, when it
    // fails, nothing does (the failure passes on).
    virtual void InTransaction(const std::function<void()>& work) { work(); }
    virtual bool IsConnected() = 0;
    virtual bool TableExists(const QString& name) = 0;
    // An open dataset the caller owns; none in this class.
    virtual std::unique_ptr<vrd::data::TDataSet> OpenQuery(const QString& sql,
                                                           const std::vector<SqlParam>& params = {});
    // Runs work while no other desk can write the table (new ids).
    virtual void WithTableWriteLock(const QString& table, const std::function<void()>& work) { work(); }

    // ---- the administration windows
    // The users and the profiles windows, modal (an OnCustom...Form's
    // window instead when given).
    virtual void ShowUsersWindow();
    virtual void ShowProfilesWindow();
    // The audit log viewer, modal.
    virtual void ShowLogWindow();
    // The rights editor of the current row of the users window's list (its
    // IdUser, Login and Perfil) or of the profiles window's (IdUser, Nome);
    // nothing when the list is empty.
    virtual void ShowUserRights(vrd::data::TDataSet& users);
    virtual void ShowProfileRights(vrd::data::TDataSet& profiles);
    // The rights editor of one user (with its profile; 0 for none) or one
    // profile, modal.
    void OpenUserRights(int idUser, const QString& login, int profile);
    void OpenProfileRights(int idProfile, const QString& name);
    // The change-password window, modal.
    virtual void ShowChangePasswordWindow();
    // Make the windows (set by the windows layer).
    std::function<std::unique_ptr<AccessWindow>(UserAdmin&)> UsersWindowFactory;
    std::function<std::unique_ptr<AccessWindow>(ProfileAdmin&)> ProfilesWindowFactory;
    std::function<std::unique_ptr<AccessWindow>(TACDefine&)> ChangePasswordWindowFactory;
    std::function<std::unique_ptr<AccessWindow>(TUserPermis&)> RightsWindowFactory;
    std::function<std::unique_ptr<AccessWindow>(TViewLog&)> LogWindowFactory;

    Services& services() { return services_; }

protected:
    // A table name from the settings, checked.
    static QString Table(const QString& name);

private:
    TranslationLookup& lang();
    void BindAdminItem(const TAdminItem& item, const QString& missing, const std::function<void()>& opener);
    bool AskInitialPassword(QString& password);
    void ShowInitialMessage();
    void ShowWindow(std::unique_ptr<AccessWindow> window);
    void OpenRights(const RightsSubject& subject);
    int CheckRow(vrd::data::TDataSet& row, const QString& password);
    int CheckPasswordPart(const QString& stored, const QString& password);
    StoredPassword ReadStoredPassword(int idUser);
    void WriteStoredPassword(int idUser, const QString& stored);
    bool CurrentPasswordMatches(const QString& typed);
    // After a login with a reset code: the new password, or the end.
    void FinishResetLogin();
    void RehashRow(int idUser, const QString& password);
    static TUserDef ReadUser(const vrd::data::TDataSet& row);
    void Activate(const TUserDef& user);
    void RunAutoStartTick();

    Services& services_;
    int failedLogins_ = 0;
    // A reset code logged in; the change-password window asks for the new
    // password without the current one.
    bool resetLogin_ = false;
    bool resetMode_ = false;
    bool passwordSaved_ = false;
    AccessWindow* loginWindow_ = nullptr;
    std::unique_ptr<QTimer> startTimer_;
};

}  // namespace quarvel
