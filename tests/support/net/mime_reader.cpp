#include "tests/support/net/mime_reader.h"

#include <QList>
#include <QRegularExpression>

namespace vrd::test {

namespace {

// Headers and body of one entity.
std::pair<std::map<std::string, QByteArray>, QByteArray> Split(const QByteArray& entity) {
    std::map<std::string, QByteArray> headers;
    qsizetype end = entity.indexOf("\r\n\r\n");
    const QByteArray head = end < 0 ? entity : entity.left(end);
    const QByteArray body = end < 0 ? QByteArray() : entity.mid(end + 4);
    std::string last;
    for (const QByteArray& line : head.split('\n')) {
        QByteArray l = line;
        if (l.endsWith('\r')) l.chop(1);
        if (!l.isEmpty() && (l[0] == ' ' || l[0] == '\t') && !last.empty()) {
            headers[last] += l;  // the fold's blank stays, as unfolding keeps it
            continue;
        }
        const qsizetype colon = l.indexOf(':');
        if (colon <= 0) continue;
        last = l.left(colon).toLower().toStdString();
        headers[last] = l.mid(colon + 1).trimmed();
    }
    return {headers, body};
}

QByteArray Param(const QByteArray& value, const QByteArray& name) {
    const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral("=\"?([^\";]*)\"?"),
                                QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(value));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

QByteArray Decode(const std::map<std::string, QByteArray>& headers, const QByteArray& body) {
    auto it = headers.find("content-transfer-encoding");
    if (it != headers.end() && it->second.toLower() == "base64") {
        QByteArray compact = body;
        compact.replace("\r", "").replace("\n", "");
        return QByteArray::fromBase64(compact);
    }
    return body;
}

}  // namespace

QString DecodeHeaderWords(const QByteArray& value) {
    static const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?=(\\s*(?==\\?))?"));
    const QString text = QString::fromLatin1(value);
    QString out;
    qsizetype at = 0;
    QByteArray pending;  // bytes of adjacent words, one character may span two
    QString charset;
    auto flush = [&] {
        if (!pending.isEmpty())
            out += charset.compare(QStringLiteral("utf-8"), Qt::CaseInsensitive) == 0 ? QString::fromUtf8(pending)
                                                                                     : QString::fromLatin1(pending);
        pending.clear();
    };
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > at) {
            flush();
            out += text.mid(at, m.capturedStart() - at);
        }
        charset = m.captured(1);
        const QByteArray payload = m.captured(3).toLatin1();
        if (m.captured(2).toUpper() == QStringLiteral("B")) {
            pending += QByteArray::fromBase64(payload);
        } else {
            QByteArray q = payload;
            q.replace('_', ' ');
            pending += QByteArray::fromPercentEncoding(q, '=');
        }
        at = m.capturedEnd();
    }
    flush();
    out += text.mid(at);
    return out;
}

MimeMessage ReadMime(const std::string& data) {
    MimeMessage m;
    const auto [headers, body] = Split(QByteArray::fromStdString(data));
    for (const auto& [name, value] : headers) m.Headers[name] = DecodeHeaderWords(value);
    auto type = headers.find("content-type");
    const QByteArray contentType = type == headers.end() ? QByteArray() : type->second;
    const QByteArray boundary = Param(contentType, "boundary");
    if (boundary.isEmpty()) {
        m.Text = QString::fromUtf8(Decode(headers, body));
        return m;
    }
    const QByteArray delimiter = "--" + boundary;
    QList<QByteArray> parts = body.split('\n');
    QByteArray current;
    bool inside = false;
    auto finish = [&] {
        if (!inside) return;
        if (current.endsWith("\r\n")) current.chop(2);
        const auto [h, b] = Split(current);
        auto d = h.find("content-disposition");
        const QByteArray bytes = Decode(h, b);
        if (d != h.end() && d->second.toLower().startsWith("attachment"))
            m.Attachments.push_back({DecodeHeaderWords(Param(d->second, "filename")), bytes});
        else
            m.Text = QString::fromUtf8(bytes);
        current.clear();
    };
    for (QByteArray line : parts) {
        QByteArray bare = line;
        if (bare.endsWith('\r')) bare.chop(1);
        if (bare == delimiter || bare == delimiter + "--") {
            finish();
            inside = bare == delimiter;
            continue;
        }
        if (inside) current += line + "\n";
    }
    return m;
}

}  // namespace vrd::test
