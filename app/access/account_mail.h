#pragma once
// The account notices (TMailAccessControl): short mails that tell users
// their login was created or changed, that the administrator set their
// password, that they changed it themselves, and that they asked for a
// reset code. Each notice is a template (TACMailMessage): on or off, a
// subject and body lines with the placeholders ":nome", ":login",
// ":senha", ":email" and ":perfil".
//
// No password ever leaves the program: in the four notices about a
// password ":senha" becomes "(não enviada por e-mail)"; the only secret
// mailed is a one-time reset code. The notices go out silently and modally
// through the desk's mail road (mail.h) with the account of the "Mail"
// settings: without a configured account, or to a user without an
// address, nothing is sent and nothing is claimed. A mail the relay
// refuses raises AppError with the reason, for the caller to log.

#include <QString>
#include <QStringList>
#include <functional>

namespace quarvel {

class Mail;
class Services;
struct UserAccessValues;

struct TACMailMessage {
    bool Ativo = true;
    QString Titulo;
    QStringList Mensagem;
};

struct TACMEsqueceuSenha : TACMailMessage {
    // The login window's forgot-password label.
    QString LabelLoginForm;
    // Shown once the code was mailed.
    QString MensagemEmailEnviado;
};

class TMailAccessControl {
public:
    // The program's five templates, all on, their texts translated.
    TMailAccessControl(Services& services, Mail& mail);

    TACMailMessage AdicionaUsuario;
    TACMailMessage AlteraUsuario;
    TACMEsqueceuSenha EsqueceuSenha;
    TACMailMessage SenhaForcada;
    TACMailMessage SenhaTrocada;
    // The sender's name the templates carry (the mail goes out from the
    // hotel's account, under the name the mail road gives it).
    QString NomeRemetente;

    // The window capture's pass over the templates: the fixed lines and
    // subjects translated with source (the language they are in), the
    // lines holding user data rebuilt from values, the rest with base.
    // Lines a template does not have are not added.
    void CaptureTexts(const std::function<QString(const QString&)>& base,
                      const std::function<QString(const QString&)>& source, const UserAccessValues& values);

    // body with ":nome", ":login", ":senha", ":email" and ":perfil"
    // replaced, in that order, each on the text made so far, every
    // occurrence, letter case kept.
    static QString FillNoticeText(const QString& name, const QString& login, const QString& password,
                                  const QString& email, const QString& profile, const QString& body);
    // What stands for a password in the notices.
    QString PasswordNotMailed();
    // Whether the "Mail" settings name a relay, an account and its password.
    bool Configured();

    // Each sends its template when it is on; true when a mail went out.
    bool NotifyUserAdded(const QString& name, const QString& login, const QString& email, const QString& profile);
    bool NotifyUserChanged(const QString& name, const QString& login, const QString& email, const QString& profile);
    bool NotifyPasswordForced(const QString& name, const QString& login, const QString& email);
    bool NotifyPasswordChanged(const QString& name, const QString& login, const QString& email);
    // The reset code; once it went out, MensagemEmailEnviado is shown.
    bool NotifyForgottenPassword(const QString& name, const QString& login, const QString& code, const QString& email);

private:
    bool SendNotice(const TACMailMessage& notice, const QString& name, const QString& login, const QString& password,
                    const QString& email, const QString& profile);

    Services& services_;
    Mail& mail_;
};

}  // namespace quarvel
