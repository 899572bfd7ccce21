/*
 * Words the download questions and decides by file name alone what the launcher refuses and what
 * counts as a leftover, asking NetSettings for the update's name at each call and keeping no
 * state.
 */
#include "app/services/crypt_msg.h"

#include <QDir>
#include <QFileInfo>

#include "app/services/net_settings.h"
#include "app/services/services.h"

namespace quarvel {

namespace {

// A name that stays inside the folder it is joined to.
bool BareName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QStringLiteral(".") && name != QStringLiteral("..");
}

}  // namespace

QString CryptMSG::DownloadQuestion(Services& services, const QString& name) {
    return services.Tr(Pt("Deseja baixar o arquivo ")) + name + services.Tr(Pt(" agora?"));
}

QString CryptMSG::InternetQuestion(Services& services) {
    return services.Tr(
        Pt("Não foi possível acessar a internet. Verifique a conexão e responda Sim para tentar novamente."));
}

QString CryptMSG::UpdateFolder(Settings& settings) { return NetSettings::Read(settings).UpdateUrl; }

QString CryptMSG::UpdateFile(Settings& settings) { return NetSettings::Read(settings).UpdateFile; }

bool CryptMSG::RefusedByLauncher(const QString& fileName) {
    // Only the last path part is compared, so "skins/LANG.LNG" is refused just as "lang.lng" is.
    const QString name = QFileInfo(fileName).fileName();
    for (const char* refused : {kDictionaryFile, kSkinArchive})
        if (name.compare(QLatin1String(refused), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QStringList CryptMSG::DownloadLeftovers(Settings& settings, const QString& folder) {
    QStringList names;
    const QString update = UpdateFile(settings);
    // An empty name fails BareName, so without a configured update no lone ".sig" is listed.
    if (BareName(update)) names << update << update + QLatin1String(kSignatureSuffix);
    // Names starting with a dot are hidden on Unix, and entryList leaves them out unless
    // QDir::Hidden is given.
    names << QDir(folder).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
    return names;
}

}  // namespace quarvel
