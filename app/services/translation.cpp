/*
 * Finds the text to show for a phrase by its position in index-aligned lists. CadastraLang works
 * on the full dictionary and may extend it; LookupTranslation works on the two-list pair, which
 * ResgataCarregaLangListas fills from the dictionary. The pair holds copies, so a change of
 * LangAtual or of the lists reaches LookupTranslation only after another refill.
 */
#include "app/services/translation.h"


namespace quarvel {

// The position is the list's index: "en" stands at 18 (kDefaultList) and "pt" at 28 (kBaseList).
// kLanguageLabels must keep the same order.
const std::array<std::string_view, TranslationLookup::kListCount> TranslationLookup::kLanguageCodes = {
    "af", "ca", "cs", "cy", "da", "de", "es", "et", "fi", "fr", "ga", "gl", "hr", "ht", "hu", "id", "is", "it",
    "en", "lt", "lv", "ms", "mt", "nl", "no", "pl", "ro", "sk", "pt", "sl", "sq", "sv", "sw", "tl", "tr"};

const std::array<Phrase, TranslationLookup::kListCount> TranslationLookup::kLanguageLabels = {
    Pt("africâner"), Pt("catalão"),   Pt("tcheco"),   Pt("galês"),     Pt("dinamarquês"), Pt("alemão"),
    Pt("espanhol"),  Pt("estoniano"), Pt("finlandês"), Pt("francês"),  Pt("irlandês"),    Pt("galego"),
    Pt("croata"),    Pt("crioulo haitiano"), Pt("húngaro"), Pt("indonésio"), Pt("islandês"), Pt("italiano"),
    Pt("inglês"),    Pt("lituano"),   Pt("letão"),    Pt("malaio"),    Pt("maltês"),      Pt("holandês"),
    Pt("norueguês"), Pt("polonês"),   Pt("romeno"),   Pt("eslovaco"),  Pt("português"),   Pt("esloveno"),
    Pt("albanês"),   Pt("sueco"),     Pt("suaíle"),   Pt("tagalo"),    Pt("turco")};

namespace {

bool ValidList(int n, size_t count) { return n >= 0 && static_cast<size_t>(n) < count; }

// An entry that carries no translation: empty or one blank.
bool Untranslated(const QString& entry) { return entry.isEmpty() || entry == QLatin1String(" "); }

}  // namespace

TranslationLookup::TranslationLookup(std::function<bool()> closeNow) : closeNow_(std::move(closeNow)) {}

QString TranslationLookup::CadastraLang(const QString& phrase, int list, bool translate) {
    if (phrase.isEmpty() || PegaFecharAgora()) return phrase;
    if (!ValidList(list, ListLangDicionario.size())) return phrase;
    LangList& source = ListLangDicionario[static_cast<size_t>(list)];
    bool missing = !translate;
    const qsizetype before = source.Items.size();
    // Only the base list is checked for the phrase; finding it there keeps the lists from growing
    // twice for one phrase.
    if (list == LangBase && !translate && source.Items.contains(phrase)) missing = false;
    if (missing && phrase != QLatin1String("-")) {
        // The grid's current row sets the mark for the whole list, again at each added phrase;
        // without a grid it is "N".
        const bool traduzido = RegLang != nullptr && RegLang->CurrentTranslated();
        source.Description = traduzido ? QStringLiteral("S") : QStringLiteral("N");
        source.Items.append(phrase);
    }
    // Comparing sizes tells a real addition from a phrase already present or a "-".
    if (source.Items.size() > before && OnListGrown) OnListGrown(list);
    QString result = phrase;
    if (!translate) return result;
    const int target = LangRestaura != 0 ? LangRestaura : LangDestino;
    if (!ValidList(target, ListLangDicionario.size())) return result;
    const QStringList& to = ListLangDicionario[static_cast<size_t>(target)].Items;
    // The loop runs to the end: with matches at 3 and 7, entry 7 decides, and if it is blank the
    // phrase replaces what entry 3 gave. A match past the target's end changes nothing.
    for (qsizetype j = 0; j < source.Items.size(); ++j) {
        if (source.Items[j] != phrase || j >= to.size()) continue;
        if (Untranslated(to[j])) {
            result = phrase;
            continue;
        }
        result = to[j];
        // The phrase "Autor: " with the entry "Author:" gives "Author: ". front() and back() need
        // the non-empty phrase ensured at the top.
        if (phrase.front() == QLatin1Char(' ')) result.prepend(QLatin1Char(' '));
        if (phrase.back() == QLatin1Char(' ')) result.append(QLatin1Char(' '));
    }
    return result;
}

QString TranslationLookup::LookupTranslation(const QString& phrase) {
    QStringList& base = ListLangPadrao[0].Items;
    const QStringList& translated = ListLangPadrao[1].Items;
    QString found;
    for (qsizetype i = 0; i < base.size(); ++i)
        if (i < translated.size() && base[i] == phrase) found = translated[i];
    if (!Untranslated(found)) return found;
    // Only list 0 grows, so it can be longer than list 1, hence the size test in the loop. A later
    // merge registers these phrases from here.
    base.append(phrase);
    return phrase;
}

// LangBase must be a valid index, as it is not checked here. baseList is a reference, so what
// CadastraLang adds during the merge is already in the copy made below.
void TranslationLookup::ResgataCarregaLangListas(bool merge) {
    const LangList& baseList = ListLangDicionario[static_cast<size_t>(LangBase)];
    if (merge) {
        const QStringList met = ListLangPadrao[0].Items;
        for (const QString& p : met)
            if (!baseList.Items.contains(p, Qt::CaseInsensitive)) CadastraLang(p, LangBase, LangAtiva);
    }
    ListLangPadrao[0].Items = baseList.Items;
    // An invalid LangAtual empties list 1, and lookups then return their phrases unchanged.
    ListLangPadrao[1].Items = ValidList(LangAtual, ListLangDicionario.size())
                                  ? ListLangDicionario[static_cast<size_t>(LangAtual)].Items
                                  : QStringList();
}

QString TranslationLookup::LoadTranslatedReportString(int number) {
    // The keys include the offset: number 5 is stored under 43005. An unknown number gives an
    // empty string.
    auto it = ReportStrings.find(number + 43000);
    if (it == ReportStrings.end()) return QString();
    return LookupTranslation(it->second);
}

}  // namespace quarvel
