#pragma once
// CryptMSG: the texts the program keeps by role rather than where they are
// used: the download and internet questions, the folder and file of the
// program's updates, the names the launcher refuses, and the leftovers
// that ExcluirDownloads deletes. Questions are marked phrases (their
// English is in translations/en.csv) and come translated; addresses are
// settings ("Web", docs/SETTINGS.md), empty by default, so no address, key
// or password is written in the program.

#include <QString>
#include <QStringList>

namespace quarvel {

class Services;
class Settings;

class CryptMSG {
public:
    // The signature of a published file: its name + this, beside it.
    static constexpr const char* kSignatureSuffix = ".sig";
    // The dictionary and the skin archive: fetched, never run.
    static constexpr const char* kDictionaryFile = "lang.lng";
    static constexpr const char* kSkinArchive = "QuarvelSkins.zip";

    // "Deseja baixar o arquivo " + name + " agora?"
    static QString DownloadQuestion(Services& services, const QString& name);
    // Asked while the internet is absent; Yes tries again.
    static QString InternetQuestion(Services& services);

    // The https folder of the program's updates ("Web"/"UpdateURL") and the
    // update's file name in it ("Web"/"UpdateFile"); empty: none.
    static QString UpdateFolder(Settings& settings);
    static QString UpdateFile(Settings& settings);

    // Whether the launcher refuses to run or open a file of this name
    // (without regard to case; the folder does not count).
    static bool RefusedByLauncher(const QString& fileName);

    // The names in folder that ExcluirDownloads deletes: the update and its
    // signature, and every transfer that never finished (".name.*.part",
    // web.h).
    static QStringList DownloadLeftovers(Settings& settings, const QString& folder);
};

}  // namespace quarvel
