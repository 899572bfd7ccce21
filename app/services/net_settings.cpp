/*
 * Turns the stored settings into one NetSettings value and derives the transfer limits from it.
 * Read fetches each setting, trims hosts, addresses and paths, and puts numbers out of range back
 * to their defaults, so that Limits can convert them without further checks.
 */
#include "app/services/net_settings.h"

#include "app/services/settings.h"

namespace quarvel {

NetSettings NetSettings::Read(Settings& s) {
    NetSettings n;
    const QString mail = QStringLiteral("Mail");
    const QString web = QStringLiteral("Web");
    n.MailHost = s.ReadString(mail, QStringLiteral("Host")).trimmed();
    n.MailPort = s.ReadInteger(mail, QStringLiteral("Port"), 587);
    // User name and password stay untrimmed, since a blank at either end may belong to them.
    n.MailUser = s.ReadString(mail, QStringLiteral("User"));
    n.MailPassword = s.ReadString(mail, QStringLiteral("Password"));
    n.MailAddress = s.ReadString(mail, QStringLiteral("Address")).trimmed();
    n.SupportAddress = s.ReadString(mail, QStringLiteral("Support")).trimmed();
    n.PostcodeService = s.ReadString(web, QStringLiteral("Postcode")).trimmed();
    n.PublisherSite = s.ReadString(web, QStringLiteral("Site")).trimmed();
    n.DictionaryServer = s.ReadString(web, QStringLiteral("Dictionary")).trimmed();
    n.UrlShortener = s.ReadString(web, QStringLiteral("Shortener")).trimmed();
    n.TranslationPage = s.ReadString(web, QStringLiteral("Translation")).trimmed();
    n.UpdateUrl = s.ReadString(web, QStringLiteral("UpdateURL")).trimmed();
    n.UpdateFile = s.ReadString(web, QStringLiteral("UpdateFile")).trimmed();
    n.UpdatePublicKey = s.ReadString(web, QStringLiteral("UpdatePublicKey")).trimmed();
    n.CaFile = s.ReadString(web, QStringLiteral("CAFile")).trimmed();
    n.ConnectSeconds = s.ReadInteger(web, QStringLiteral("ConnectTimeout"), 10);
    n.TotalSeconds = s.ReadInteger(web, QStringLiteral("TotalTimeout"), 120);
    // A bad number falls back to the default, not to the nearest bound: port 70000 becomes 587.
    if (n.MailPort <= 0 || n.MailPort > 65535) n.MailPort = 587;
    if (n.ConnectSeconds <= 0 || n.ConnectSeconds > 600) n.ConnectSeconds = 10;
    if (n.TotalSeconds <= 0 || n.TotalSeconds > 86400) n.TotalSeconds = 120;
    return n;
}

TransferLimits NetSettings::Limits() const {
    TransferLimits l;
    l.ConnectMs = ConnectSeconds * 1000;
    // The largest value Read lets through, 86400 s, becomes 86400000 ms and still fits an int.
    l.TotalMs = TotalSeconds * 1000;
    return l;
}

}  // namespace quarvel
