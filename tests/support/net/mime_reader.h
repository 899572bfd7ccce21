#pragma once
// Reads a received mail back: its headers (unfolded, encoded words
// decoded), the text part and the attachments of a multipart/mixed body,
// base64 undone. Enough of MIME for what the program sends.

#include <QByteArray>
#include <QString>
#include <map>
#include <string>
#include <vector>

namespace vrd::test {

struct MimeAttachment {
    QString Name;
    QByteArray Bytes;
};

struct MimeMessage {
    // Header names in lower case; values decoded.
    std::map<std::string, QString> Headers;
    QString Text;
    std::vector<MimeAttachment> Attachments;
    QString Header(const std::string& lowerName) const {
        auto it = Headers.find(lowerName);
        return it == Headers.end() ? QString() : it->second;
    }
};

// Decodes RFC 2047 encoded words (B and Q, UTF-8 or Latin-1).
QString DecodeHeaderWords(const QByteArray& value);
MimeMessage ReadMime(const std::string& data);

}  // namespace vrd::test
