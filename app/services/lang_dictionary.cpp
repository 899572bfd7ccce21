#include "app/services/lang_dictionary.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <span>

#include "app/services/services.h"

namespace quarvel {

namespace {

AppError CannotOpen(const QString& name) {
    return AppError({QStringLiteral("Cannot open file \"") + name + QLatin1Char('"')});
}

}  // namespace

std::vector<langfile::List> DictionaryFileLists(const TranslationLookup& lang) {
    std::vector<langfile::List> lists(lang.ListLangDicionario.size());
    for (size_t n = 0; n < lists.size(); ++n) {
        const LangList& from = lang.ListLangDicionario[n];
        lists[n].Description = ToEngine(from.Description);
        lists[n].Lines.reserve(static_cast<size_t>(from.Items.size()));
        for (const QString& item : from.Items) lists[n].Lines.push_back(ToEngine(item));
    }
    return lists;
}

void LoadDictionary(TranslationLookup& lang, const QByteArray& bytes, const QString& name) {
    std::vector<langfile::List> lists;
    const std::span<const uint8_t> view(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                        static_cast<size_t>(bytes.size()));
    if (!langfile::Read(view, lists)) throw CannotOpen(name);
    // A language's n-th line translates the n-th base line; the lists grow
    // at their ends, so a list may be shorter than the base list, but one
    // longer is out of step (a repeated base line skipped by an older
    // save): read, it would give every later phrase its neighbour's
    // translation. Such a list is read as not translated.
    const size_t base = static_cast<size_t>(lang.LangBase);
    const size_t baseLines = base < lists.size() ? lists[base].Lines.size() : 0;
    for (size_t n = 0; n < lang.ListLangDicionario.size(); ++n) {
        LangList& to = lang.ListLangDicionario[n];
        to.Items.clear();
        to.Description = QStringLiteral("N");
        if (n >= lists.size() || lists[n].Lines.size() > baseLines) continue;
        to.Description = FromEngine(lists[n].Description);
        for (const std::string& line : lists[n].Lines) to.Items.append(FromEngine(line));
    }
    if (lang.OnDictionaryLoaded) lang.OnDictionaryLoaded();
}

void CarregaLang(TranslationLookup& lang, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw CannotOpen(path);
    LoadDictionary(lang, file.readAll(), path);
}

bool CarregaLangSeExiste(Services& services, const QString& path) {
    if (!QFileInfo(path).isFile()) {
        services.MSGNotFileExists(path);
        return false;
    }
    CarregaLang(services.Lang(), path);
    return true;
}

void WriteDictionary(const TranslationLookup& lang, const QString& path) {
    const std::vector<uint8_t> bytes = langfile::Write(DictionaryFileLists(lang));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit())
        throw AppError({Pt("Não foi possível gravar o arquivo "), path});
}

}  // namespace quarvel
