/*
 * Builds the account notices from templates and sends them by mail. The constructor fills the
 * templates with translated lines, CaptureTexts may rewrite them by line position, and the Notify
 * methods pass one of them to SendNotice, which checks that sending is possible, fills in the
 * placeholders and hands over the mail. The positions used by CaptureTexts depend on the order in
 * which the constructor lays out the lines, so both must change together. A notice that cannot be
 * sent for lack of an address or account returns false, while a mail that fails on its way raises
 * AppError.
 */
#include "app/access/account_mail.h"

#include "app/services/lang_setup.h"
#include "app/services/mail.h"
#include "app/services/net_settings.h"
#include "app/services/services.h"
#include "app/services/text.h"

namespace quarvel {

namespace {

// Line i of lines, when it has one.
void SetLine(QStringList& lines, int i, const QString& text) {
    if (i < lines.size()) lines[i] = text;
}

// Rewrites the listed lines in place, each from its own present text. Positions past the end are
// skipped, so a shortened template does no harm.
void LinesFrom(QStringList& lines, std::initializer_list<int> at, const std::function<QString(const QString&)>& tr) {
    for (int i : at)
        if (i < lines.size()) lines[i] = tr(lines[i]);
}

// Every body ends with an empty line and a rule.
QStringList Closed(QStringList lines) {
    // The two lines go at the end, so positions counted from the front, as CaptureTexts does, do
    // not shift.
    lines << QString() << QString(47, QLatin1Char('-'));
    return lines;
}

}  // namespace

TMailAccessControl::TMailAccessControl(Services& services, Mail& mail) : services_(services), mail_(mail) {
    auto tr = [&services](Phrase p) { return services.Tr(p); };
    const QStringList loginData{QString(),
                                tr(Pt("Dados do Login:")),
                                QString(),
                                tr(Pt("NOME : :nome")),
                                tr(Pt("LOGIN : :login")),
                                tr(Pt("SENHA : :senha")),
                                tr(Pt("EMAIL : :email")),
                                tr(Pt("PERFIL : :perfil"))};
    AdicionaUsuario.Titulo = tr(Pt("Seu login foi incluído no sistema"));
    AdicionaUsuario.Mensagem = Closed(QStringList{tr(Pt("Foi criado seu login de acesso no sistema."))} + loginData);
    AlteraUsuario.Titulo = tr(Pt("Aviso de alteração de login"));
    AlteraUsuario.Mensagem = Closed(QStringList{tr(Pt("Seu login foi alterado. "))} + loginData);
    EsqueceuSenha.Titulo = tr(Pt("Solicitação de envio da senha"));
    EsqueceuSenha.Mensagem = Closed({tr(Pt("Olá :nome,")), tr(Pt("foi solicitado o envio de sua senha por email.")),
                                     QString(), tr(Pt("Anote os dados necessários para efetuar login:")), QString(),
                                     tr(Pt("LOGIN : :login")), tr(Pt("SENHA : :senha"))});
    EsqueceuSenha.LabelLoginForm = tr(Pt("Esqueceu a senha? Digite o usuário e Clique AQUI!"));
    EsqueceuSenha.MensagemEmailEnviado = tr(Pt("A senha foi enviada para o seu email."));
    SenhaForcada.Titulo = tr(Pt("Senha alterada pelo Administrador"));
    SenhaForcada.Mensagem =
        Closed({QStringLiteral(":nome"), QString(), tr(Pt("Sua senha do sistema foi alterada pelo administrador.")),
                QString(), tr(Pt("Anote sua nova senha de acesso: :senha"))});
    SenhaTrocada.Titulo = tr(Pt("Confirmação de alteração da senha"));
    // Only two lines carry text: the greeting at 0 and the sentence with the placeholder at 2.
    SenhaTrocada.Mensagem =
        Closed({tr(Pt("Olá :nome")), QString(), tr(Pt("Você alterou a senha do sistema para : :senha"))});
    NomeRemetente = tr(Pt("Suporte")) + QStringLiteral(" Talvimoren (Quarvel - ") + tr(Pt("Perdanova")) +
                    QStringLiteral(")");
}

// Goes by position, not by content: inserting a line into a template in the constructor without
// moving the numbers here would overwrite or translate the wrong line.
void TMailAccessControl::CaptureTexts(const std::function<QString(const QString&)>& base,
                                      const std::function<QString(const QString&)>& source,
                                      const UserAccessValues& values) {
    for (TACMailMessage* notice : {&AdicionaUsuario, &AlteraUsuario}) {
        LinesFrom(notice->Mensagem, {0, 2}, source);
        SetLine(notice->Mensagem, 4, values.NameLine);
        SetLine(notice->Mensagem, 5, values.LoginLine);
        SetLine(notice->Mensagem, 6, values.PasswordLine);
        SetLine(notice->Mensagem, 7, values.EmailLine);
        SetLine(notice->Mensagem, 8, values.ProfileLine);
        notice->Titulo = source(notice->Titulo);
    }
    SetLine(EsqueceuSenha.Mensagem, 0, values.Greeting);
    LinesFrom(EsqueceuSenha.Mensagem, {1, 3}, source);
    SetLine(EsqueceuSenha.Mensagem, 5, values.LoginLine);
    SetLine(EsqueceuSenha.Mensagem, 6, values.PasswordLine);
    EsqueceuSenha.Titulo = source(EsqueceuSenha.Titulo);
    EsqueceuSenha.LabelLoginForm = base(EsqueceuSenha.LabelLoginForm);
    EsqueceuSenha.MensagemEmailEnviado = source(EsqueceuSenha.MensagemEmailEnviado);
    // The name is put together again from its parts rather than translated as a whole, because
    // values.Title takes the place of the translated word in the middle.
    NomeRemetente = base(Pt("Suporte").Base()) + QStringLiteral(" Talvimoren (Quarvel - ") + values.Title +
                    QStringLiteral(")");
    LinesFrom(SenhaForcada.Mensagem, {2}, source);
    // The placeholder is appended after the translation, so no translated text can lose it and
    // FillNoticeText still finds it.
    SetLine(SenhaForcada.Mensagem, 4, base(Pt("Anote sua nova senha de acesso").Base()) + QStringLiteral(": :senha"));
    SenhaForcada.Titulo = source(SenhaForcada.Titulo);
    SetLine(SenhaTrocada.Mensagem, 0, values.Greeting);
    SetLine(SenhaTrocada.Mensagem, 2,
            base(Pt("Você alterou a senha do sistema para").Base()) + QStringLiteral(": :senha"));
    SenhaTrocada.Titulo = source(SenhaTrocada.Titulo);
}

// In the line "NOME : :nome" with the name Ana, the result is "NOME : Ana": the capital word stays
// because the search respects letter case and wants the colon directly before the word. A value
// that itself contains a later placeholder has that replaced as well, so the order of the calls is
// part of the result.
QString TMailAccessControl::FillNoticeText(const QString& name, const QString& login, const QString& password,
                                           const QString& email, const QString& profile, const QString& body) {
    QString text = body;
    text.replace(QStringLiteral(":nome"), name);
    text.replace(QStringLiteral(":login"), login);
    text.replace(QStringLiteral(":senha"), password);
    text.replace(QStringLiteral(":email"), email);
    text.replace(QStringLiteral(":perfil"), profile);
    return text;
}

QString TMailAccessControl::PasswordNotMailed() { return services_.Tr(Pt("(não enviada por e-mail)")); }

// The settings are read at each call and not kept, so the answer follows the configuration as it
// is now. One empty value of the three is enough for false.
bool TMailAccessControl::Configured() {
    const NetSettings net = NetSettings::Read(services_.Config());
    return !net.MailHost.isEmpty() && !net.MailAddress.isEmpty() && !net.MailPassword.isEmpty();
}

// Returns false when nothing was to be sent and throws when the sending failed, so a caller can
// tell the two apart. Among the placeholders, only those in the body are replaced; the subject
// goes out as it stands in the template.
bool TMailAccessControl::SendNotice(const TACMailMessage& notice, const QString& name, const QString& login,
                                    const QString& password, const QString& email, const QString& profile) {
    // Nobody to write to, or no account to write with: nothing is sent,
    // and nothing is claimed.
    if (!notice.Ativo || email.trimmed().isEmpty() || !Configured()) return false;
    const NetSettings net = NetSettings::Read(services_.Config());
    MailRequest mail;
    mail.Silent = true;
    mail.Subject = notice.Titulo;
    // The lines are joined first and filled afterwards, so a placeholder may stand on any line of
    // the template.
    mail.Body = FillNoticeText(name, login, password, email, profile, notice.Mensagem.join(QLatin1Char('\n')));
    mail.Password = net.MailPassword;
    mail.Recipient = email.trimmed();
    mail.From = net.MailAddress;
    // The recipient and the last failure go into the error text, which TACDefine::SendNotice
    // writes to the log.
    if (!mail_.ShowMailWindow(mail))
        throw AppError({Pt("O aviso por e-mail não foi enviado para "), mail.Recipient, QStringLiteral(": "),
                        mail_.LastFailure});
    return true;
}

// The marker text takes the password's place, so no password has to be passed in by the caller.
// The same holds for the changed, forced and self-changed notices below.
bool TMailAccessControl::NotifyUserAdded(const QString& name, const QString& login, const QString& email,
                                         const QString& profile) {
    return SendNotice(AdicionaUsuario, name, login, PasswordNotMailed(), email, profile);
}

bool TMailAccessControl::NotifyUserChanged(const QString& name, const QString& login, const QString& email,
                                           const QString& profile) {
    return SendNotice(AlteraUsuario, name, login, PasswordNotMailed(), email, profile);
}

// The profile is passed empty, as the built-in text of this notice has no ":perfil"; in a
// customised template the placeholder would vanish.
bool TMailAccessControl::NotifyPasswordForced(const QString& name, const QString& login, const QString& email) {
    return SendNotice(SenhaForcada, name, login, PasswordNotMailed(), email, QString());
}

bool TMailAccessControl::NotifyPasswordChanged(const QString& name, const QString& login, const QString& email) {
    return SendNotice(SenhaTrocada, name, login, PasswordNotMailed(), email, QString());
}

// The code travels in the password argument and so lands where the template has ":senha". The
// confirmation is shown only after a mail went out: both a false result and an exception leave
// before it.
bool TMailAccessControl::NotifyForgottenPassword(const QString& name, const QString& login, const QString& code,
                                                 const QString& email) {
    if (!SendNotice(EsqueceuSenha, name, login, code, email, QString())) return false;
    services_.Dlg().ShowMessageDlg(EsqueceuSenha.MensagemEmailEnviado, kMsgInformacao, kButtonsOK);
    return true;
}

}  // namespace quarvel
