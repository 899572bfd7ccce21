#pragma once
// The translation lookup: every text the program shows passes through it.
//
// The dictionary holds 35 phrase lists, one per language, aligned by index:
// entry i of every list is the same phrase. List 28 ("pt") is the base
// language the program's texts are written in; list 18 ("en") the default
// language. Two entry points:
//
//   CadastraLang        the application's own texts. While no translation is
//                       in force (LangAtiva false) it registers each phrase
//                       the base list lacks and returns it unchanged; once
//                       one is, it translates from the given list into
//                       LangRestaura (when not 0) or LangDestino, the last
//                       matching index deciding, and puts a leading and a
//                       trailing blank of the phrase back around the result.
//   LookupTranslation   the shared dialogs' and platform packs' texts,
//                       through the working pair: list 0 the base phrases
//                       (plus the phrases met since the last refill), list 1
//                       the language in force.
//
// A target entry that is empty or one blank counts as untranslated: the
// phrase itself comes back, so a phrase a partial list lacks never shows
// blank. Matches are exact (case, accents, blanks); only the merge of
// ResgataCarregaLangListas ignores letter case. While the program closes at
// once (PegaFecharAgora) CadastraLang neither registers nor translates.
//
// Until the dictionary file is loaded the lists are empty and the program
// stays in the base language.

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <string_view>

#include "app/services/text.h"

namespace quarvel {

// The translation editor's grid table as the lookup and the record-loop
// progress see it.
class TranslationGrid {
public:
    virtual ~TranslationGrid() = default;
    // The current row's Traduzido (false while empty).
    virtual bool CurrentTranslated() const = 0;
    // The current row's number from 1, and the number of rows.
    virtual int RecNo() const = 0;
    virtual int RecordCount() const = 0;
};

// One language list of the dictionary.
struct LangList {
    QStringList Items;
    // "S" or "N": whether the list counts as translated.
    QString Description = QStringLiteral("N");
};

class TranslationLookup {
public:
    static constexpr int kListCount = 35;
    static constexpr int kBaseList = 28;
    static constexpr int kDefaultList = 18;
    // The language code of each list (the translation grid's column names).
    static const std::array<std::string_view, kListCount> kLanguageCodes;
    // The Portuguese name of each list's language (the translation grid's
    // column labels, the language combo boxes' items).
    static const std::array<Phrase, kListCount> kLanguageLabels;

    // closeNow answers the main window's close-now flag (false while there
    // is no main window).
    explicit TranslationLookup(std::function<bool()> closeNow);

    std::array<LangList, kListCount> ListLangDicionario;
    // The working pair.
    std::array<LangList, 2> ListLangPadrao;

    int LangBase = kBaseList;
    int LangAtual = kDefaultList;
    int LangDestino = kDefaultList;
    int LangRestaura = 0;
    bool LangAtiva = false;

    // The translation editor's grid (its Traduzido column decides the
    // Description of a list that grows); none until the editor exists.
    TranslationGrid* RegLang = nullptr;
    // The report engine's own texts by number (filled with the reports).
    std::map<int, QString> ReportStrings;

    QString CadastraLang(const QString& phrase, int list, bool translate);
    // A marked phrase as the application shows it: CadastraLang with the
    // base list and LangAtiva.
    QString Tr(Phrase phrase) { return CadastraLang(phrase.Base(), LangBase, LangAtiva); }
    QString LookupTranslation(const QString& phrase);
    void ResgataCarregaLangListas(bool merge);
    // The report string number + 43000, through LookupTranslation.
    QString LoadTranslatedReportString(int number);
    bool PegaFecharAgora() const { return closeNow_ && closeNow_(); }

    // Called when a list grew (the translation editor adds its grid rows).
    std::function<void(int list)> OnListGrown;
    // Called when a dictionary file was loaded (the editor rebuilds its grid).
    std::function<void()> OnDictionaryLoaded;

private:
    std::function<bool()> closeNow_;
};

}  // namespace quarvel
