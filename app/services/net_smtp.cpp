/*
 * Checks addresses and hosts, builds a MIME message as bytes and hands it to a relay through
 * libcurl. Addresses must have passed IsPlainAddress beforehand, since BuildMailMessage and
 * SmtpSend take them as they are; SmtpSend itself checks the host. During the exchange libcurl
 * calls SmtpRead for the message, SmtpDebug for the dialogue and SmtpProgress for progress and
 * cancelling, and all three share one SmtpState. What they learn goes out as events posted through
 * the channel, while the outcome is read after RunTransfer returns.
 */
#include "app/services/net_smtp.h"

#include <QUuid>
#include <chrono>
#include <cstring>

#include "app/services/net_curl.h"

namespace quarvel {

bool IsPlainAddress(const QString& text) {
    const int at = text.indexOf(QLatin1Char('@'));
    // A missing "@" gives -1 and a leading one 0, so one test refuses both; a differing last index
    // means a second "@".
    if (at <= 0 || at != text.lastIndexOf(QLatin1Char('@')) || at == text.size() - 1 || text.size() > 254)
        return false;
    for (const QChar c : text) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\\') ||
            c == QLatin1Char('(') || c == QLatin1Char(')'))
            return false;
    }
    return true;
}

QStringList SplitAddresses(const QString& text) {
    QStringList out;
    QString item;
    // The added comma closes the last item. "a@x; ,b@y" gives two addresses, for the blank item
    // between the separators is dropped. Nothing is validated here, and duplicates stay.
    for (const QChar c : text + QLatin1Char(',')) {
        if (c == QLatin1Char(',') || c == QLatin1Char(';')) {
            item = item.trimmed();
            if (!item.isEmpty()) out << item;
            item.clear();
        } else {
            item += c;
        }
    }
    return out;
}

bool IsPlainHost(const QString& host) {
    if (host.isEmpty() || host.size() > 253) return false;
    if (host.startsWith(QLatin1Char('['))) {
        if (!host.endsWith(QLatin1Char(']')) || host.size() < 3) return false;
        for (const QChar c : host.mid(1, host.size() - 2))
            if (!(c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')) ||
                  c == QLatin1Char(':') || c == QLatin1Char('.')))
                return false;
        return true;
    }
    for (const QChar c : host)
        if (!(c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-'))))
            return false;
    return true;
}

namespace {

// Lines of 76 characters, each ended by CRLF: 100 bytes give 136 characters, cut into 76 and 60.
// Empty input gives no line at all.
QByteArray Base64Lines(const QByteArray& bytes) {
    const QByteArray b64 = bytes.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) out += b64.mid(i, 76) + "\r\n";
    return out;
}

bool IsPrintableAscii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

QString OneLine(const QString& text) {
    QString t = text;
    for (QChar& c : t)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char(' ');
    return t;
}

// The result is set between double quotes, so a quote or backslash becomes "_" before encoding:
// a"b.txt turns into a_b.txt.
QByteArray Quoted(const QString& name) {
    QString t = OneLine(name);
    t.replace(QLatin1Char('\\'), QLatin1Char('_')).replace(QLatin1Char('"'), QLatin1Char('_'));
    return EncodeHeaderText(t);
}

}  // namespace

QByteArray EncodeHeaderText(const QString& text) {
    const QString line = OneLine(text);
    if (IsPrintableAscii(line)) return line.toUtf8();
    // Words of at most 45 bytes (60 in base64), never splitting a character.
    const QByteArray utf8 = line.toUtf8();
    QByteArray out;
    qsizetype at = 0;
    while (at < utf8.size()) {
        // If the byte at end continues a UTF-8 character, end steps back to where that character
        // starts. With 44 ASCII letters and then a two-byte letter, end goes from 45 to 44 and the
        // second word holds the last letter. A character has at most four bytes, so each word
        // takes some and the loop advances.
        qsizetype end = std::min<qsizetype>(at + 45, utf8.size());
        while (end < utf8.size() && end > at && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        if (!out.isEmpty()) out += "\r\n ";
        out += "=?UTF-8?B?" + utf8.mid(at, end - at).toBase64() + "?=";
        at = end;
    }
    return out;
}

QByteArray BuildMailMessage(const MailMessage& m, const QDateTime& date) {
    // The "_" in the boundary is not in the base64 alphabet, so no encoded part can contain the
    // boundary.
    const QByteArray boundary = "=_quarvel_" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QByteArray out;
    out += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    out += "From: " + m.From.toUtf8() + "\r\n";
    if (!m.ReplyTo.isEmpty()) out += "Reply-To: " + m.ReplyTo.toUtf8() + "\r\n";
    out += "To: " + m.To.join(QStringLiteral(", ")).toUtf8() + "\r\n";
    out += "Subject: " + EncodeHeaderText(m.Subject) + "\r\n";
    const QByteArray host = m.From.mid(m.From.indexOf(QLatin1Char('@')) + 1).toUtf8();
    out += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::Id128) + "@" + host + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    QString body = m.Body;
    // Line ends first become a bare LF and only then CRLF; replacing LF straight away would turn
    // an existing CRLF into CR CR LF.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    out += Base64Lines(body.toUtf8());
    for (const MailAttachment& a : m.Attachments) {
        const QByteArray name = Quoted(a.Name);
        out += "--" + boundary + "\r\n";
        out += "Content-Type: application/octet-stream; name=\"" + name + "\"\r\n";
        out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += Base64Lines(a.Bytes);
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

namespace {

// Lives on the job's stack for one exchange and is touched only by the thread that performs it.
struct SmtpState {
    const SmtpRequest* request = nullptr;
    const SmtpEvents* events = nullptr;
    TransferChannel* channel = nullptr;
    qint64 readAt = 0;
    bool connected = false;
    QByteArray pendingRecipient;  // the address of the RCPT waiting for its reply
    QByteArray replyBuffer;
    // Starts at -1 so that 0 bytes already count as a change.
    qint64 lastSent = -1;
    std::chrono::steady_clock::time_point lastPost{};
};

// Hands out the next piece of the message from readAt on; the 0 returned at its end tells libcurl
// that the upload is complete.
size_t SmtpRead(char* buffer, size_t size, size_t count, void* user) {
    auto& s = *static_cast<SmtpState*>(user);
    const QByteArray& m = s.request->Message;
    const qint64 n = std::min<qint64>(static_cast<qint64>(size * count), m.size() - s.readAt);
    std::memcpy(buffer, m.constData() + s.readAt, static_cast<size_t>(n));
    s.readAt += n;
    return static_cast<size_t>(n);
}

// Takes one reply line without its line end. The first one proves the connection, so Connected is
// posted before that line's Status.
void Reply(SmtpState& s, const QByteArray& line) {
    const SmtpEvents& e = *s.events;
    if (!s.connected) {
        s.connected = true;
        if (e.Connected) s.channel->Post(e.Connected);
    }
    const QString text = QString::fromUtf8(line);
    if (e.Status) s.channel->Post([f = e.Status, text] { f(text); });
    if (!s.pendingRecipient.isEmpty() && line.size() >= 3) {
        const int code = line.left(3).toInt();
        const QString address = QString::fromUtf8(s.pendingRecipient);
        // A hyphen after the code, as in "550-", announces more lines. The address is kept until
        // the last one, so each line of a long refusal is posted with it.
        if (line.size() == 3 || line[3] == ' ') s.pendingRecipient.clear();
        if (code >= 400 && e.RecipientRefused) {
            const QString rest = QString::fromUtf8(line.mid(4)).trimmed();
            s.channel->Post([f = e.RecipientRefused, address, code, rest] { f(address, code, rest); });
        }
    }
}

int SmtpDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto& s = *static_cast<SmtpState*>(user);
    if (type == CURLINFO_HEADER_IN) {
        // A chunk need not stop at a line end, so text is gathered until an LF arrives and a
        // remainder waits for the next call.
        s.replyBuffer.append(data, static_cast<qsizetype>(size));
        qsizetype end;
        while ((end = s.replyBuffer.indexOf('\n')) >= 0) {
            QByteArray line = s.replyBuffer.left(end);
            s.replyBuffer.remove(0, end + 1);
            if (line.endsWith('\r')) line.chop(1);
            Reply(s, line);
        }
    } else if (type == CURLINFO_HEADER_OUT) {
        // Only the recipient commands are read: the others may carry the
        // account's credentials.
        const QByteArray command(data, static_cast<qsizetype>(size));
        if (command.startsWith("RCPT TO:")) {
            const qsizetype open = command.indexOf('<');
            const qsizetype close = command.indexOf('>');
            if (open >= 0 && close > open) s.pendingRecipient = command.mid(open + 1, close - open - 1);
        }
    }
    return 0;
}

int SmtpProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulNow) {
    auto& s = *static_cast<SmtpState*>(user);
    if (s.channel->Cancelled()) return 1;
    const qint64 total = s.request->Message.size();
    if (s.events->Sent && ulNow != s.lastSent) {
        const auto now = std::chrono::steady_clock::now();
        // At most one report in 50 ms, except that the full size goes out at once. lastSent
        // changes only with a report, so a value held back is offered again at the next call.
        if (now - s.lastPost >= std::chrono::milliseconds(50) || ulNow == total) {
            s.lastPost = now;
            s.lastSent = ulNow;
            s.channel->Post([f = s.events->Sent, sent = static_cast<qint64>(ulNow), total] { f(sent, total); });
        }
    }
    return 0;
}

}  // namespace

SmtpResult SmtpSend(const SmtpRequest& request, const SmtpEvents& events, const TransferWatch& watch) {
    SmtpResult result;
    if (!IsPlainHost(request.Host)) {
        result.Error = QStringLiteral("invalid mail host");
        return result;
    }
    RunTransfer(
        [&](TransferChannel& channel) {
            SmtpState state;
            state.request = &request;
            state.events = &events;
            state.channel = &channel;
            {
                CurlEasy curl;
                if (!curl) {
                    result.Error = QStringLiteral("libcurl could not start");
                    return;
                }
                CURL* h = curl.Get();
                const QByteArray url = QStringLiteral("smtp://%1:%2").arg(request.Host).arg(request.Port).toUtf8();
                const QByteArray ca = request.CaFile.toLocal8Bit();
                const QByteArray user = request.User.toUtf8();
                const QByteArray password = request.Password.toUtf8();
                const QByteArray from = "<" + request.EnvelopeFrom.toUtf8() + ">";
                curl.SetCommon(request.Limits, ca, "smtp");
                curl_easy_setopt(h, CURLOPT_URL, url.constData());
                curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
                if (!user.isEmpty()) curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
                curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
                curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
                CurlList recipients;
                for (const QString& r : request.Recipients) recipients.Append("<" + r.toUtf8() + ">");
                // libcurl keeps this pointer without copying the list, so it is taken after the
                // last Append and the list outlives the transfer.
                curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.Get());
                // One refused recipient does not end the exchange while another is accepted, so Ok
                // can be true although RecipientRefused was posted.
                curl_easy_setopt(h, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
                curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
                curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.Message.size()));
                curl_easy_setopt(h, CURLOPT_READFUNCTION, &SmtpRead);
                curl_easy_setopt(h, CURLOPT_READDATA, &state);
                curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
                curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &SmtpProgress);
                curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
                // libcurl calls the debug function only in verbose mode, and that function is the
                // source of Connected, Status and RecipientRefused.
                curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
                curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &SmtpDebug);
                curl_easy_setopt(h, CURLOPT_DEBUGDATA, &state);
                const CURLcode code = curl_easy_perform(h);
                if (code == CURLE_OK) {
                    result.Ok = true;
                } else {
                    result.Error = curl.ErrorText(code);
                    if (code == CURLE_USE_SSL_FAILED && events.TlsUnavailable) channel.Post(events.TlsUnavailable);
                }
                // The handle's end says QUIT while the debug hooks still
                // run; nothing may reach them after this block.
                curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
            }
            // Posted once the handle is gone, and only if a reply ever came.
            if (state.connected && events.Disconnected) channel.Post(events.Disconnected);
        },
        watch);
    return result;
}

}  // namespace quarvel
