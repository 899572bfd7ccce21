/*
 * Exercises TranslationLookup, which translates by position: a phrase is found in the base list,
 * 28, and the entry at the same index of the target list is its translation. The fixture fills
 * lists 28 and 18 directly, then sets the fields that select a language. Two routes are covered:
 * CadastraLang on the dictionary lists, which registers phrases while no translation is in force,
 * and LookupTranslation on a working pair that ResgataCarregaLangListas must load first.
 */
#include "app/services/translation.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarvel {
namespace {

struct Lookup : ::testing::Test {
    bool closeNow = false;
    // The callback reads closeNow at each call, so a test can change the flag after the object is
    // built.
    TranslationLookup lang{[this] { return closeNow; }};

    QStringList& Base() { return lang.ListLangDicionario[28].Items; }
    QStringList& English() { return lang.ListLangDicionario[18].Items; }
    // Puts English in force. Both fields are needed: one switches translation on, the other picks
    // the target list.
    void Translate() {
        lang.LangAtiva = true;
        lang.LangDestino = 18;
    }
};

TEST_F(Lookup, BaseLanguageRegistersEachPhraseOnceAndNeverTheSeparator) {
    EXPECT_EQ(lang.Tr(Pt("Gravar")), "Gravar");
    EXPECT_EQ(lang.Tr(Pt("Gravar")), "Gravar");
    // The menu separator and the empty text come back as they are and must not take up an entry in
    // the list.
    EXPECT_EQ(lang.CadastraLang("-", 28, false), "-");
    EXPECT_EQ(lang.CadastraLang("", 28, false), "");
    EXPECT_EQ(Base(), QStringList{"Gravar"});
    EXPECT_EQ(lang.ListLangDicionario[28].Description, "N");
    // Another list than the base one is appended to without a scan (the
    // dictionary writer fills each language this way).
    lang.CadastraLang("Save", 18, false);
    lang.CadastraLang("Save", 18, false);
    EXPECT_EQ(English(), (QStringList{"Save", "Save"}));
}

// One table of the translation cases, with the rule that an empty or
// one-blank target entry counts as untranslated.
TEST_F(Lookup, TranslatesByTheLastMatchingIndexWithTheBlanksOfThePhrase) {
    struct Case {
        const char* name;
        QStringList base;
        QStringList target;
        QString phrase;
        QString expected;
    };
    // With "Sim" at indexes 3 and 9, entry 9 decides: "Yes!" wins over "Yes", and if entry 9 is
    // empty the phrase itself comes back, not entry 3. The phrase's outer blanks are added around
    // the target, so " nome: " with "name:" gives " name: ", while a target of " name:" ends up
    // with two leading blanks. An index past the end of the target list counts as untranslated.
    const std::vector<Case> cases = {
        {"plain", {"Gravar"}, {"Save"}, "Gravar", "Save"},
        {"blanks around", {"x", " nome: "}, {"x", "name:"}, " nome: ", " name: "},
        {"target already blank", {" nome: "}, {" name:"}, " nome: ", "  name: "},
        {"last index wins", {"a", "b", "c", "Sim", "d", "e", "f", "g", "h", "Sim"},
         {"", "", "", "Yes", "", "", "", "", "", "Yes!"}, "Sim", "Yes!"},
        {"last index empty gives the phrase", {"a", "b", "c", "Sim", "d", "e", "f", "g", "h", "Sim"},
         {"", "", "", "Yes", "", "", "", "", "", ""}, "Sim", "Sim"},
        {"one blank is untranslated", {" Sim "}, {" "}, " Sim ", " Sim "},
        {"target shorter than the index", {"a", "b", "Sim"}, {"A"}, "Sim", "Sim"},
        {"case counts", {"Gravar"}, {"Save"}, "gravar", "gravar"},
        {"accents count", {"Informação"}, {"Information"}, "Informacao", "Informacao"},
    };
    Translate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture object lasts for the whole table, so both lists are replaced for each case.
        Base() = c.base;
        English() = c.target;
        EXPECT_EQ(lang.CadastraLang(c.phrase, 28, true), c.expected);
        EXPECT_EQ(Base(), c.base) << "a translating call registers nothing";
    }
}

TEST_F(Lookup, RestoreListTakesPrecedenceOverTheTarget) {
    Base() = {"Sim"};
    English() = {"Yes"};
    lang.ListLangDicionario[6].Items = {"Sí"};
    lang.LangAtiva = true;
    lang.LangDestino = 6;
    EXPECT_EQ(lang.CadastraLang("Sim", 28, true), "Sí");
    // LangDestino still points to list 6, yet the answer now comes from list 18.
    lang.LangRestaura = 18;
    EXPECT_EQ(lang.CadastraLang("Sim", 28, true), "Yes");
}

TEST_F(Lookup, CloseNowNeitherRegistersNorTranslates) {
    Base() = {"Sim"};
    English() = {"Yes"};
    closeNow = true;
    EXPECT_EQ(lang.CadastraLang("Novo", 28, false), "Novo");
    Translate();
    EXPECT_EQ(lang.CadastraLang("Sim", 28, true), "Sim");
    // One check for both calls: neither the registering call nor the translating one may have
    // added to the list.
    EXPECT_EQ(Base(), QStringList{"Sim"});
}

TEST_F(Lookup, WorkingPairLookupAppendsWhatItCannotTranslate) {
    Base() = {"Gravar", "Sair", "Vazio"};
    English() = {"Save", "Exit", " "};
    lang.LangAtual = 18;
    // Fills the working pair, with base phrases in ListLangPadrao[0] and those of LangAtual in
    // [1]; the lookups below search this pair.
    lang.ResgataCarregaLangListas(false);
    EXPECT_EQ(lang.LookupTranslation("Sair"), "Exit");
    EXPECT_EQ(lang.LookupTranslation("sair"), "sair");
    EXPECT_EQ(lang.LookupTranslation("Novo"), "Novo");
    EXPECT_EQ(lang.LookupTranslation("Novo"), "Novo");
    EXPECT_EQ(lang.LookupTranslation("Vazio"), "Vazio");
    // Appending does not look for duplicates. The second "Novo" matches the first at index 4, past
    // the three English entries, so it is untranslated and appended again; "Vazio" is appended
    // because its entry is one blank.
    EXPECT_EQ(lang.ListLangPadrao[0].Items,
              (QStringList{"Gravar", "Sair", "Vazio", "sair", "Novo", "Novo", "Vazio"}));
    EXPECT_EQ(lang.ListLangPadrao[1].Items, English());
}

TEST_F(Lookup, MergeRegistersOnlyPhrasesTheBaseListLacksIgnoringCase) {
    Base() = {"Gravar"};
    lang.ResgataCarregaLangListas(false);
    // Lookup minds case, so "gravar" joins the working list; the merge ignores case and must leave
    // it out of the base list.
    lang.LookupTranslation("gravar");
    lang.LookupTranslation("Novo registro");
    lang.ResgataCarregaLangListas(true);
    EXPECT_EQ(Base(), (QStringList{"Gravar", "Novo registro"}));
    // The merge also reloads the working list, which drops the leftover "gravar".
    EXPECT_EQ(lang.ListLangPadrao[0].Items, Base());
    // While a translation is in force the merge registers nothing.
    lang.LookupTranslation("Outro");
    lang.LangAtiva = true;
    lang.ResgataCarregaLangListas(true);
    EXPECT_EQ(Base(), (QStringList{"Gravar", "Novo registro"}));
}

TEST_F(Lookup, ReportStringsAreNumberedFrom43000) {
    // The key is 43000 plus the number passed in, so 5 finds this entry and then its translation.
    // 6 would need 43006, which is not set, and gives an empty text.
    lang.ReportStrings[43005] = "Imprimir";
    Base() = {"Imprimir"};
    English() = {"Print"};
    lang.ResgataCarregaLangListas(false);
    EXPECT_EQ(lang.LoadTranslatedReportString(5), "Print");
    EXPECT_EQ(lang.LoadTranslatedReportString(6), "");
}

// The starting state the other tests rely on: no translation in force, base language 28, and no
// phrases in the dictionary lists.
TEST_F(Lookup, EveryListExistsEmptyInTheBaseLanguage) {
    EXPECT_EQ(TranslationLookup::kLanguageCodes[28], "pt");
    EXPECT_EQ(TranslationLookup::kLanguageCodes[18], "en");
    EXPECT_FALSE(lang.LangAtiva);
    EXPECT_EQ(lang.LangBase, 28);
    for (const LangList& l : lang.ListLangDicionario) EXPECT_TRUE(l.Items.isEmpty());
}

}  // namespace
}  // namespace quarvel
