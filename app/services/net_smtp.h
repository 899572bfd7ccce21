#pragma once
// A mail: its message built as bytes (MIME, UTF-8) and one SMTP exchange
// with the relay over libcurl, STARTTLS required.
//
// The message: headers From (the sending account), Reply-To (the address
// the user gave), To, Subject (encoded words when it holds more than plain
// ASCII), Date, Message-ID, then a multipart/mixed body: the text as
// UTF-8 in base64, then each attachment in base64 under its file name. An
// address holding a line break, a blank or an angle bracket is refused, so
// nothing the user types can add a header or a recipient.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "app/services/net_transfer.h"

namespace quarvel {

struct MailAttachment {
    QString Name;
    QByteArray Bytes;
};

struct MailMessage {
    QString From;
    QString ReplyTo;  // empty: none
    QStringList To;
    QString Subject;
    QString Body;
    std::vector<MailAttachment> Attachments;
};

// Whether text is one bare address ("name@host", nothing that could end a
// header or a command).
bool IsPlainAddress(const QString& text);
// The addresses of a recipient text, split at "," and ";", blanks trimmed,
// empty items dropped.
QStringList SplitAddresses(const QString& text);
// A header value in encoded words (RFC 2047, UTF-8, base64) when it holds
// anything but printable ASCII; line breaks become blanks.
QByteArray EncodeHeaderText(const QString& text);
// The message's bytes, lines ended by CRLF. Every address must be plain.
QByteArray BuildMailMessage(const MailMessage& message, const QDateTime& date);

struct SmtpRequest {
    QString Host;
    int Port = 587;
    QString User;
    QString Password;
    QString CaFile;
    QString EnvelopeFrom;
    QStringList Recipients;
    QByteArray Message;
    TransferLimits Limits;
};

// What the exchange tells its caller, on the caller's thread.
struct SmtpEvents {
    std::function<void()> Connected;
    std::function<void()> Disconnected;
    // A reply of the server.
    std::function<void(const QString& text)> Status;
    std::function<void(const QString& address, int code, const QString& text)> RecipientRefused;
    std::function<void()> TlsUnavailable;
    // Bytes of the message sent so far, and its size.
    std::function<void(qint64 sent, qint64 total)> Sent;
};

struct SmtpResult {
    bool Ok = false;
    QString Error;
};

// Whether host is a bare host name or address (letters, digits, ".", "-",
// or an IPv6 address in brackets).
bool IsPlainHost(const QString& host);

SmtpResult SmtpSend(const SmtpRequest& request, const SmtpEvents& events, const TransferWatch& watch = {});

}  // namespace quarvel
