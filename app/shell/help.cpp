/*
 * Writes the HTML manual from the program's stored items into the data folder and opens help in
 * the browser. ConteudoAjuda picks between the site's page and the local manual, and calls
 * CriarAjuda only when that file is missing.
 */
#include "app/shell/help.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "app/services/net_settings.h"
#include "app/services/services.h"
#include "app/services/stored_items.h"
#include "app/services/web.h"
#include "app/services/translation.h"

namespace quarvel {

QString ManualPath(Services& services) { return services.AplicationDataPath() + QLatin1String(kManualFile); }

bool CriarAjuda(Services& services) {
    const QByteArray manual = StoredItemContent(3);
    QFile file(ManualPath(services));
    // A short write counts as a failure too, and "NewHelp" is then left as it was.
    if (manual.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(manual) != manual.size())
        return false;
    file.close();
    if (services.Config().ReadString(QStringLiteral("Config"), QStringLiteral("NewHelp")) != QString::number(kHelpLevel))
        services.Config().WriteString(QStringLiteral("Config"), QStringLiteral("NewHelp"), QString::number(kHelpLevel));
    return true;
}

void ConteudoAjuda(Services& services, Web& web) {
    TranslationLookup& lang = services.Lang();
    const QString site = NetSettings::Read(services.Config()).PublisherSite;
    if (lang.LangAtual != lang.LangBase && !site.isEmpty()) {
        // The slash is added only when the stored site lacks one, so both spellings give the same
        // address.
        web.OpenURL(site + (site.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                        QStringLiteral("Langs/Quarvel/"),
                    true);
        return;
    }
    if (!QFileInfo::exists(ManualPath(services))) CriarAjuda(services);
    web.OpenSoftware(web.GetDefaultBrowser(), {QUrl::fromLocalFile(ManualPath(services)).toString()});
}

}  // namespace quarvel
