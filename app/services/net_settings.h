#pragma once
// The network endpoints and limits, read from the settings ("Mail" and
// "Web", docs/SETTINGS.md). Every endpoint is empty by default, and empty
// means the feature is off: no account, password or host is written in
// the program.

#include <QString>

#include "app/services/net_transfer.h"

namespace quarvel {

class Settings;

struct NetSettings {
    // "Mail": the relay and the sending account.
    QString MailHost;
    int MailPort = 587;
    QString MailUser;
    QString MailPassword;
    QString MailAddress;  // the account's address: From and envelope sender
    QString SupportAddress;
    // "Web": the addresses of the web services.
    QString PostcodeService;
    QString PublisherSite;
    QString DictionaryServer;
    QString UrlShortener;
    QString TranslationPage;
    // The program's updates: their folder, the update's file name, and the
    // publisher's public key (base64) their signatures must verify under.
    QString UpdateUrl;
    QString UpdateFile;
    QString UpdatePublicKey;
    // The certificates to trust instead of the system's.
    QString CaFile;
    int ConnectSeconds = 10;
    int TotalSeconds = 120;

    static NetSettings Read(Settings& settings);
    // The connect and total limits of a transfer.
    TransferLimits Limits() const;
};

}  // namespace quarvel
