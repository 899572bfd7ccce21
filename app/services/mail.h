#pragma once
// The program's own mail road and the choice between it and the computer's
// mail client.
//
//   SendSmtpMail     one exchange with the relay of the settings ("Mail"):
//                    STARTTLS required, the account's login. From and the
//                    envelope sender are the account's address; the
//                    address the caller gives becomes Reply-To, so nobody
//                    sends in another's name through the hotel's relay.
//                    Status texts go to the wait window while it is open;
//                    unless silent, the outcome is told in a message.
//   ShowMailWindow   the wait window with mail data: shows the modal
//                    window without Cancel, sends once it has shown, and
//                    closes it when the exchange ends. Without the
//                    account's password nothing is sent and no window
//                    opens.
//   SendEmail        the message prepared by a command: to the mail
//                    client (xdg-email, an argument list), or, on the
//                    user's choice, through the mail window with the
//                    user's own address (EmailUsuario) as Reply-To.

#include <QString>
#include <QStringList>

namespace quarvel {

class Services;
class ProcessLauncher;

// The mail the next mail window sends.
struct MailRequest {
    bool Silent = false;
    QString Subject;
    QString Body;
    QStringList Attachments;
    QString Password;
    QString Recipient;
    QString From;
};

// A message prepared for sending (the central form's mail component).
struct MailDraft {
    QStringList Recipients;
    QString Subject;
    QString Body;
};

class Mail {
public:
    Mail(Services& services, ProcessLauncher& launcher);

    // recipient: one or more addresses (split at "," and ";"); from: the
    // Reply-To address; attachments naming no existing file are left out.
    bool SendSmtpMail(const QString& recipient, const QString& subject, const QString& body, const QString& username,
                      const QString& password, const QString& from, const QString& host, int port,
                      const QStringList& attachments, bool silent);
    // True when the mail went out.
    bool ShowMailWindow(const MailRequest& mail);
    // The wait window as long operations and mail senders ask for it: with
    // sendMail, the mail window above (attachment: one path or empty);
    // otherwise the plain wait window, with or without Cancel, modal or not.
    void ShowWaitWindow(bool withCancel, bool modal, bool sendMail, bool silent, const QString& subject,
                        const QString& body, const QString& attachment, const QString& password,
                        const QString& recipient, const QString& from);
    void SendEmail(bool ownRoute, const QString& attachment, const MailDraft& draft);

    // The user's own address for this run, asked once when empty.
    QString EmailUsuario;
    // Why the last exchange failed (empty after a success), so that a
    // silent sender can still say it in its log.
    QString LastFailure;

private:
    // The exchange itself; false with the reason in why.
    bool Exchange(const QString& recipient, const QString& subject, const QString& body, const QString& username,
                  const QString& password, const QString& from, const QString& host, int port,
                  const QStringList& attachments, QString& why);
    void ClientRoute(const QString& attachment, const MailDraft& draft);
    Services& services_;
    ProcessLauncher& launcher_;
};

}  // namespace quarvel
