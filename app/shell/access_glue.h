#pragma once
// The program's side of the user access: the access component over the
// desk's database with the program's settings, the login mode and its
// setting ("Configuração de Logoff"), the logoff, the grant of the main
// menu, the handlers of the component's login events, and the login the
// start-up runs.
//
// Settings (section "Config"): "IncPass" is the login mode ("0" a login
// before every command, "1" one login at start, empty none); "Email" the
// first administrator's e-mail, typed while the users table has no user 1
// and handed to the first login once; "IncPermiss" "51" once the main menu
// was granted.

#include <QString>
#include <functional>

#include "app/access/account_mail.h"
#include "app/access/app_message.h"
#include "app/access/vrd_access_control.h"
#include "app/model/hotel_model.h"
#include "app/services/lang_setup.h"

namespace quarvel {

class AppContext;

// Also where the hotel model's audit lines go (the logged-in user's), and
// the owner of the user access's texts the window capture passes (the
// component's texts in use and the notice templates).
class AccessGlue : public model::AuditLog, public CapturedTexts {
public:
    // Needs the context started (its database open).
    explicit AccessGlue(AppContext& context);
    ~AccessGlue() override;
    AccessGlue(const AccessGlue&) = delete;
    AccessGlue& operator=(const AccessGlue&) = delete;

    TVRDAccessControl AccessControl;
    // The account notices, through the desk's mail road.
    TMailAccessControl MailAccess;
    // The messages between users: polling on after a login, off while a
    // login runs.
    TACAppMessage AppMessage;
    // The reception board is loaded (MQryTBRecep open): the logins after it
    // greet nobody.
    bool BoardOpen() const;
    // After the rights or the security items changed: the window copies
    // the menu model onto its menus.
    std::function<void()> OnMenusChanged;
    // After a login: the status bar's line naming the connected user.
    std::function<void(const QString& line)> OnUserLine;

    // "Correio de Usuários": the inbox.
    void CorreioUserExecute() { AppMessage.ShowMessagesWindow(); }
    // "Configuração de Logoff".
    void ConfigLogoffExecute();
    // The login sequence again, then the rights.
    void EfetLogoffExecute();
    // Grants every main-menu item to the first administrator (id 1) when
    // that is who is logged in; applies the rights; "IncPermiss" "51".
    void MenuIncPermissExecute();
    // The start-up's login: the flag cleared; with "IncPass" "0" or "1",
    // "Email" handed to the initial login and cleared, the logoff (a
    // login), and the grant while "IncPermiss" is at most "50".
    void StartLogin();
    // After the database changed (another file chosen, a restore): no login
    // at the next start, the user mail hidden and, while a dialog is open
    // (the one that changed it), the security items hidden.
    void DesligaSecurityMenu();
    // The access line of a command (its fixed text, then the user's name,
    // " nome: " and login), while a user is logged in.
    void WriteAccessLine(const QString& fixedText);
    // TDM.UsuarioLogado.
    bool UsuarioLogado() const;

    bool LoggedIn() const override { return UsuarioLogado(); }
    QString UserName() const override { return AccessControl.ActiveUser.Nome; }
    QString UserLogin() const override { return AccessControl.ActiveUser.Login; }
    void AddLogEntry(const QString& text, int level) override { AccessControl.AddLogEntry(text, level); }
    void CaptureTexts(const std::function<QString(const QString&)>& base,
                      const std::function<QString(const QString&)>& source, const UserAccessValues& values) override;

private:
    void LoginSucess(int idUser, const QString& login, const QString& nome, const QString& email);
    void GreetLogin(int idUser);
    QStringList LoginLineOpenings();
    void ShowSecurityItems();
    void MenusChanged();
    QString Config(const QString& name);
    void SetConfig(const QString& name, const QString& value);

    AppContext& context_;
    // The start's login ran: the logins after it greet nobody, board or not.
    bool startLoginRan_ = false;
};

}  // namespace quarvel
