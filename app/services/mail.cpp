/*
 * Sends a message either over SMTP with the account in the settings or through xdg-email.
 * SendEmail picks the road; on the SMTP one, ShowWaitWindow builds a MailRequest, ShowMailWindow
 * opens the wait window, and its first showing calls SendSmtpMail, which leaves the checks and the
 * transfer to Exchange. Failures travel back as false, with the reason kept in LastFailure.
 * EmailUsuario stays set between calls, so the user is asked for the address just while it is
 * empty.
 */
#include "app/services/mail.h"

#include <QFile>
#include <QFileInfo>

#include "app/services/launcher.h"
#include "app/services/net_settings.h"
#include "app/services/net_smtp.h"
#include "app/services/services.h"

namespace quarvel {

Mail::Mail(Services& services, ProcessLauncher& launcher) : services_(services), launcher_(launcher) {}

bool Mail::SendSmtpMail(const QString& recipient, const QString& subject, const QString& body, const QString& username,
                        const QString& password, const QString& from, const QString& host, int port,
                        const QStringList& attachments, bool silent) {
    // Every failure of the road, its own or the settings', ends in the
    // failure message and False.
    QString why;
    bool sent = false;
    try {
        sent = Exchange(recipient, subject, body, username, password, from, host, port, attachments, why);
    } catch (const std::exception& e) {
        why = services_.FailureText(e);
    }
    LastFailure = sent ? QString() : why;
    if (!silent) {
        TranslationLookup& lang = services_.Lang();
        const QString text =
            sent ? lang.LookupTranslation(Pt("A mensagem foi enviada com sucesso!").Base())
                 : lang.LookupTranslation(Pt("Não foi possível enviar a mensagem, ocorreu o seguinte problema: ").Base()) +
                       why;
        services_.Dlg().ShowMessageDlg(text, kMsgInformacao, kButtonsOK);
    }
    return sent;
}

bool Mail::Exchange(const QString& recipient, const QString& subject, const QString& body, const QString& username,
                    const QString& password, const QString& from, const QString& host, int port,
                    const QStringList& attachments, QString& why) {
    TranslationLookup& lang = services_.Lang();
    WaitWindow& wait = services_.Dlg().WaitWin();
    auto look = [&lang](Phrase p) { return lang.LookupTranslation(p.Base()); };
    auto failed = [&why](const QString& text) {
        why = text;
        return false;
    };
    const NetSettings net = NetSettings::Read(services_.Config());
    // The sender address is read from the settings even though the caller supplies host and
    // password, since message.From and the envelope both use it.
    if (host.isEmpty() || net.MailAddress.isEmpty() || password.isEmpty())
        return failed(look(Pt("o envio de e-mail não está configurado")));

    MailMessage message;
    message.From = net.MailAddress;
    message.ReplyTo = from.trimmed();
    message.To = SplitAddresses(recipient);
    message.Subject = subject;
    message.Body = body;
    // Bad addresses are gathered instead of stopping at the first, so two bad recipients and a bad
    // Reply-To give one message naming all three. A single bad entry stops the whole sending.
    QStringList bad;
    for (const QString& a : message.To + QStringList{message.From})
        if (!IsPlainAddress(a)) bad << a;
    if (!message.ReplyTo.isEmpty() && !IsPlainAddress(message.ReplyTo)) bad << message.ReplyTo;
    // An empty recipient list would pass the loop above, which then sees just the sender; adding
    // the raw text makes bad non-empty and stops the sending.
    if (message.To.isEmpty()) bad << recipient;
    if (!bad.isEmpty()) return failed(look(Pt("endereço de e-mail inválido: ")) + bad.join(QStringLiteral(", ")));
    // A folder, a missing file or one that cannot be opened is skipped without a word, and the
    // message goes on without it. The others are read whole into memory.
    for (const QString& path : attachments) {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) continue;
        message.Attachments.push_back({QFileInfo(path).fileName(), file.readAll()});
    }

    SmtpRequest request;
    request.Host = host;
    request.Port = port;
    request.User = username;
    request.Password = password;
    request.CaFile = net.CaFile;
    request.EnvelopeFrom = message.From;
    request.Recipients = message.To;
    request.Message = BuildMailMessage(message, QDateTime::currentDateTime());
    request.Limits = net.Limits();

    // The handlers refer to local variables, so they must not be called after this method returns.
    // Each one tests IsOpen, because SendSmtpMail can also be called with no wait window showing.
    SmtpEvents events;
    events.Connected = [&] {
        if (wait.IsOpen()) wait.SetCaption(look(Pt("Conexão concluída!")));
    };
    events.Disconnected = [&] {
        if (wait.IsOpen()) wait.SetCaption(look(Pt("Desconexão efetuada!")));
    };
    events.Status = [&](const QString& text) {
        if (wait.IsOpen()) wait.SetLabel(look(Pt("Status da conexão = ")) + text);
    };
    events.RecipientRefused = [&](const QString& address, int code, const QString& text) {
        if (wait.IsOpen())
            wait.SetLabel(look(Pt("Falha no endereço = ")) + address + look(Pt(" Código = ")) + QString::number(code) +
                          look(Pt(" Texto = ")) + text);
    };
    events.TlsUnavailable = [&] {
        if (wait.IsOpen()) wait.SetLabel(look(Pt("Conexão segura indisponível, é impossível continuar!")));
    };
    events.Sent = [&](qint64 sent, qint64 total) {
        if (!wait.IsOpen()) return;
        wait.SetCaption(look(Pt("Bytes enviados = ")) + QString::number(sent));
        // The bar shows the share of the message sent.
        wait.SetProgress(total > 0 ? static_cast<int>(sent * 100 / total) : 0);
    };
    const SmtpResult result = SmtpSend(request, events);
    if (!result.Ok) return failed(result.Error);
    return true;
}

bool Mail::ShowMailWindow(const MailRequest& mail) {
    // Without the account's password nothing could close the window.
    if (mail.Password.isEmpty()) {
        LastFailure = services_.Tr(Pt("o envio de e-mail não está configurado"));
        return false;
    }
    const NetSettings net = NetSettings::Read(services_.Config());
    WaitWindow& wait = services_.Dlg().WaitWin();
    bool sent = false;
    WaitWindowRequest request;
    // Being modal keeps ShowWaitWindow from returning until the window closes. The lambda below
    // uses sent, net and mail by reference, so all three must still exist while it runs.
    request.Modal = true;
    // Sent once the window shows; the window closes when the exchange and
    // its message are over.
    request.OnFirstShow = [&] {
        sent = SendSmtpMail(mail.Recipient, mail.Subject, mail.Body, net.MailUser, mail.Password, mail.From,
                            net.MailHost, net.MailPort, mail.Attachments, mail.Silent);
        // A failed exchange also gets here, since SendSmtpMail turns its exceptions into false;
        // without this call the window, which has no Cancel, would stay open.
        wait.WaitWindowCancelClick();
    };
    wait.ShowWaitWindow(request);
    return sent;
}

// With sendMail set, withCancel and modal have no effect and the outcome is not returned; a
// failure can be read in LastFailure.
void Mail::ShowWaitWindow(bool withCancel, bool modal, bool sendMail, bool silent, const QString& subject,
                          const QString& body, const QString& attachment, const QString& password,
                          const QString& recipient, const QString& from) {
    if (!sendMail) {
        WaitWindowRequest request;
        request.WithCancel = withCancel;
        request.Modal = modal;
        services_.Dlg().WaitWin().ShowWaitWindow(request);
        return;
    }
    MailRequest mail;
    mail.Silent = silent;
    mail.Subject = subject;
    mail.Body = body;
    if (!attachment.isEmpty()) mail.Attachments << attachment;
    mail.Password = password;
    mail.Recipient = recipient;
    mail.From = from;
    ShowMailWindow(mail);
}

void Mail::ClientRoute(const QString& attachment, const MailDraft& draft) {
    QStringList args{QStringLiteral("--subject"), draft.Subject, QStringLiteral("--body"), draft.Body};
    if (!attachment.isEmpty()) args << QStringLiteral("--attach") << attachment;
    // A recipient must not read as an option of the mail client.
    for (const QString& r : draft.Recipients)
        if (IsPlainAddress(r) && !r.startsWith(QLatin1Char('-'))) args << r;
    // Find runs first, so Start is not tried without the program, and both failures give the same
    // message. A successful start does not tell whether the mail was sent.
    if (launcher_.Find(QStringLiteral("xdg-email")).isEmpty() || !launcher_.Start(QStringLiteral("xdg-email"), args))
        services_.Dlg().ShowMessageDlg(MissingProgramText(services_.Lang()), kMsgInformacao, kButtonsOK);
}

void Mail::SendEmail(bool ownRoute, const QString& attachment, const MailDraft& draft) {
    if (!ownRoute) {
        ClientRoute(attachment, draft);
        return;
    }
    Dialogs& dlg = services_.Dlg();
    OptionDialogs& options = services_.Options();
    if (!options.GroupBoxDialog(QStringLiteral("SendMailOPC"), 1)) return;
    // Option 0 goes on to the program's own SMTP road; a higher one uses the mail client.
    if (options.OpcaoSelecionada > 0) {
        ClientRoute(attachment, draft);
        return;
    }
    if (EmailUsuario.isEmpty()) {
        QString typed;
        if (!dlg.InputMaskWin(services_.Tr(Pt("Envio de E-Mail")), services_.Tr(Pt("Digite o seu endereço de E-Mail")),
                              QString(), typed, false))
            return;
        EmailUsuario = typed.trimmed();
    }
    // An answer of spaces trims to nothing: the command ends here and the next one asks again.
    if (EmailUsuario.isEmpty()) return;
    ShowWaitWindow(false, true, true, false, draft.Subject, draft.Body, attachment,
                   NetSettings::Read(services_.Config()).MailPassword,
                   draft.Recipients.isEmpty() ? QString() : draft.Recipients.first(), EmailUsuario);
}

}  // namespace quarvel
