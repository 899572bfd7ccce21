/*
 * Turns a list number into the base name of one of Qt's translation files, loads that file and
 * installs it on the application. Use does the work through FileFor; translator_ owns the
 * installed catalogue and list_ changes with it, so the two must be set and cleared together.
 */
#include "app/services/ui/qt_catalogue.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/services/translation.h"

namespace quarvel {

QtCatalogue::QtCatalogue() = default;

QtCatalogue::~QtCatalogue() {
    if (translator_ != nullptr) QCoreApplication::removeTranslator(translator_.get());
}

QString QtCatalogue::FileFor(int list) {
    if (list < 0 || list >= TranslationLookup::kListCount) return QString();
    const std::string_view code = TranslationLookup::kLanguageCodes[static_cast<size_t>(list)];
    QString name = QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
    // The program's Portuguese is Brazil's.
    if (name == QLatin1String("pt")) name = QStringLiteral("pt_BR");
    return QStringLiteral("qtbase_") + name;
}

bool QtCatalogue::Use(int list) {
    if (list == list_ && translator_ != nullptr) return true;
    if (translator_ != nullptr) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    // From here a failure leaves list_ at -1 with the old catalogue already gone, so the next Use
    // tries the load again.
    list_ = -1;
    const QString file = FileFor(list);
    if (file.isEmpty()) return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
    QCoreApplication::installTranslator(translator.get());
    translator_ = std::move(translator);
    list_ = list;
    return true;
}

}  // namespace quarvel
