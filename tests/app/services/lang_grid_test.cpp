// The translation editor's grid table without widgets: growth from the
// lists, the columns and caption, the marks, the search, the clearing
// tools, "Repetir Texto", Save against Apply, and the writing back.

#include "app/services/lang_grid.h"

#include <gtest/gtest.h>

#include "app/services/lang_setup.h"
#include "app/services/services.h"
#include "tests/support/app/scripted_dialogs.h"

namespace quarvel {
namespace {

using vrd::test::DialogAnswer;
using vrd::test::DialogKind;

constexpr int kPt = 28;
constexpr int kEn = 18;
constexpr int kFr = 9;
const int kPtField = RegLangTable::ListField(kPt);
const int kEnField = RegLangTable::ListField(kEn);
const int kFrField = RegLangTable::ListField(kFr);

// Counts the progress reports of the grid's loops; the Cancel of the test
// clears the stop flag after a given report.
struct Progress : RecordLoopProgress {
    int reports = 0;
    int stopAfter = -1;
    RegLangTable* table = nullptr;
    void ProcessDataSet(vrd::data::TDataSet*, int, bool, int) override {}
    void ProcessTranslationGrid(const TranslationGrid& grid, int n, bool, int m) override {
        ++reports;
        EXPECT_EQ(grid.RecordCount(), m);
        EXPECT_EQ(grid.RecNo(), n);
        if (reports == stopAfter) table->KeepRunning = false;
    }
};

struct LangGridTest : ::testing::Test {
    MemorySettings settings;
    vrd::test::ScriptedDialogs dialogs;
    Screen screen;
    Services services{settings, dialogs, screen};
    Progress progress;
    TranslationLookup& lang = services.Lang();
    LangSetup& setup = services.Languages();

    LangGridTest() {
        services.SetProgress(&progress);
        // A language in force (Portuguese itself): the table's own texts
        // register no phrases, so the rows are the fixture's.
        lang.LangAtiva = true;
        lang.LangAtual = kPt;
        lang.LangDestino = kPt;
        // Rows are added in this order; "Langpt" shows them sorted.
        lang.ListLangDicionario[kPt].Items = {"Sair", "&Gravar", "Abrir", "gravar tudo"};
        lang.ListLangDicionario[kEn].Items = {"Quit", "&Save", "Open", " "};
        lang.ListLangDicionario[kEn].Description = "S";
        lang.ListLangDicionario[kFr].Items = {"Quitter", "", "Ouvrir"};
    }
    RegLangTable& Grid() {
        RegLangTable& t = setup.Grid();
        progress.table = &t;
        return t;
    }
    int RowOf(const QString& pt) {
        RegLangTable& t = setup.Grid();
        for (int r = 0; r < t.RowCount(); ++r)
            if (t.Text(r, kPtField) == pt) return r;
        return -1;
    }
    void Answer(int result) {
        DialogAnswer a;
        a.Result = result;
        dialogs.Expect(a);
    }
};

TEST_F(LangGridTest, RowsComeFromTheListsInThePortugueseOrder) {
    RegLangTable& t = Grid();
    ASSERT_EQ(t.RowCount(), 4);
    EXPECT_EQ(t.Text(0, kPtField), "&Gravar");
    EXPECT_EQ(t.Text(1, kPtField), "Abrir");
    EXPECT_EQ(t.Text(2, kPtField), "gravar tudo");
    EXPECT_EQ(t.Text(3, kPtField), "Sair");
    EXPECT_EQ(t.Text(1, kFrField), "Ouvrir");
    // The French list is one entry short: the last row has no French.
    EXPECT_EQ(t.Text(RowOf("gravar tudo"), kFrField), "");
    // The first filling is no edit.
    EXPECT_FALSE(setup.SaveEnabled());
    EXPECT_TRUE(setup.ApplyEnabled());
    EXPECT_EQ(RegLangTable::FieldName(kPtField), "pt");
    EXPECT_EQ(RegLangTable::FieldName(36), "ja");
    EXPECT_EQ(RegLangTable::FieldName(40), "ko");
    EXPECT_EQ(RegLangTable::FieldName(45), "th");
}

TEST_F(LangGridTest, GrowthThroughCadastraLangAddsRowsAndEnablesSave) {
    RegLangTable& t = Grid();
    lang.LangAtiva = false;
    EXPECT_EQ(lang.CadastraLang("Novo texto", kPt, false), "Novo texto");
    EXPECT_EQ(t.RowCount(), 5);
    EXPECT_GE(RowOf("Novo texto"), 0);
    EXPECT_TRUE(setup.SaveEnabled());
    EXPECT_FALSE(setup.ApplyEnabled());
    // Known phrases add nothing.
    lang.CadastraLang("Abrir", kPt, false);
    EXPECT_EQ(t.RowCount(), 5);
}

TEST_F(LangGridTest, ColumnsAndCaption) {
    RegLangTable& t = Grid();
    t.SetLanguages(kPt, kEn);
    EXPECT_EQ(t.Columns(), (std::vector<int>{0, kPtField, kEnField}));
    EXPECT_EQ(t.Caption(), QString::fromUtf8("Tradução - 4 frases"));
    t.SetAll(true);
    ASSERT_EQ(t.Columns().size(), 36u);
    EXPECT_EQ(t.Columns()[1], kPtField);
    EXPECT_EQ(t.Columns()[2], kEnField);
    EXPECT_EQ(t.Caption(), QString::fromUtf8("Tradução - 140 frases"));
    EXPECT_TRUE(t.ReadOnly(kPtField));
    EXPECT_FALSE(t.ReadOnly(kEnField));
    t.SetAll(false);
    EXPECT_EQ(t.Columns().size(), 3u);
}

TEST_F(LangGridTest, SearchMatchesTheStartIgnoringCaseButNotTheAmpersand) {
    RegLangTable& t = Grid();
    t.SetLanguages(kPt, kEn);
    struct Case {
        const char* text;
        bool found;
        const char* pt;
        int field;
    };
    const Case cases[] = {
        {"&gra", true, "&Gravar", kPtField},
        {"GRAVAR", true, "gravar tudo", kPtField},
        {"ouv", false, "", 0},  // French is not shown
        {"&sa", true, "&Gravar", kEnField},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        int row = -1;
        int field = -1;
        EXPECT_EQ(t.Procura(QString::fromUtf8(c.text), row, field), c.found) << c.text;
        if (!c.found) continue;
        EXPECT_EQ(t.Text(row, kPtField), QString::fromUtf8(c.pt)) << c.text;
        EXPECT_EQ(field, c.field) << c.text;
    }
}

TEST_F(LangGridTest, MarksFollowTheTargetOrEveryLanguageUpToTheFirstGap) {
    RegLangTable& t = Grid();
    t.SetLanguages(kPt, kEn);
    setup.SetSaveEnabled(true);
    t.MarcaLinhasTraduzidas(true);
    EXPECT_TRUE(t.Traduzido(RowOf("Sair")));
    // One blank is not empty for the target rule.
    EXPECT_TRUE(t.Traduzido(RowOf("gravar tudo")));
    // Save keeps its state, Apply its opposite.
    EXPECT_TRUE(setup.SaveEnabled());
    EXPECT_FALSE(setup.ApplyEnabled());
    t.SetAll(true);  // marks with every language: none is complete
    for (int r = 0; r < t.RowCount(); ++r) EXPECT_FALSE(t.Traduzido(r)) << r;
    const int sair = RowOf("Sair");
    for (int f = 1; f <= RegLangTable::kVisibleLanguages; ++f)
        if (f != kPtField) t.SetText(sair, f, "x");
    t.MarcaLinhasTraduzidas(true);
    EXPECT_TRUE(t.Traduzido(sair));
    t.MarcaLinhasTraduzidas(false);
    EXPECT_FALSE(t.Traduzido(sair));
}

TEST_F(LangGridTest, ClearingACellOfATranslatedRowRemovesItsMarkAndNeverTouchesPt) {
    RegLangTable& t = Grid();
    t.SetLanguages(kPt, kEn);
    const int row = RowOf("Sair");
    t.SetTraduzido(row, true);
    setup.SetSaveEnabled(false);
    EXPECT_FALSE(t.LimpaCelulaEnabled(row, kPtField));
    EXPECT_FALSE(t.LimpaCelulaEnabled(row, RegLangTable::kTraduzido));
    EXPECT_FALSE(t.LimpaColunaEnabled(kPtField));
    EXPECT_FALSE(t.LimpaCelulaEnabled(RowOf("gravar tudo"), kEnField)) << "one blank is an empty cell";
    ASSERT_TRUE(t.LimpaCelulaEnabled(row, kEnField));
    t.LimpaCelula(row, kEnField);
    EXPECT_EQ(t.Text(row, kEnField), "");
    EXPECT_FALSE(t.Traduzido(row));
    EXPECT_TRUE(setup.SaveEnabled());
    t.LimpaCelula(row, kPtField);
    EXPECT_EQ(t.Text(row, kPtField), "Sair");
    // A row: every language but pt.
    t.LimpaLinha(RowOf("Abrir"));
    EXPECT_EQ(t.Text(RowOf("Abrir"), kFrField), "");
    EXPECT_EQ(t.Text(RowOf("Abrir"), kPtField), "Abrir");
}

TEST_F(LangGridTest, RepeatingATextFillsEveryLanguageButPtAndMarksTheRow) {
    RegLangTable& t = Grid();
    t.SetAll(true);
    EXPECT_TRUE(t.AllToolsEnabled());
    const int row = RowOf("Abrir");
    DialogAnswer a;
    a.Kind = DialogKind::InputBox;
    a.Match = "Texto:";
    a.Text = "OK";
    dialogs.Expect(a);
    t.RepetirTexto(row, kEnField);
    EXPECT_EQ(dialogs.InputBoxShown, QStringList{"Open"});
    for (int f = 1; f <= RegLangTable::kLanguageFields; ++f)
        EXPECT_EQ(t.Text(row, f), f == kPtField ? "Abrir" : "OK") << f;
    EXPECT_TRUE(t.Traduzido(row));
    // An empty answer changes nothing.
    a.Text = "";
    dialogs.Expect(a);
    t.RepetirTexto(RowOf("Sair"), kEnField);
    EXPECT_EQ(t.Text(RowOf("Sair"), kFrField), "Quitter");
}

TEST_F(LangGridTest, ClearingAColumnAsksReportsWithoutTheWaitWindowAndStopsOnCancel) {
    RegLangTable& t = Grid();
    Answer(kAnswerNo);
    t.LimpaColuna(kEnField);
    EXPECT_EQ(t.Text(RowOf("Sair"), kEnField), "Quit");
    EXPECT_EQ(progress.reports, 0);

    Answer(kAnswerYes);
    t.LimpaColuna(kEnField);
    for (int r = 0; r < t.RowCount(); ++r) EXPECT_EQ(t.Text(r, kEnField), "") << r;
    EXPECT_EQ(progress.reports, 4);
    EXPECT_FALSE(dialogs.Wait().IsOpen());
    EXPECT_EQ(dialogs.Wait().Shows(), 0);
    EXPECT_TRUE(setup.SaveEnabled());
    EXPECT_FALSE(setup.ApplyEnabled());

    // Cancel after the second row: the table keeps the rest.
    progress.reports = 0;
    progress.stopAfter = 2;
    Answer(kAnswerYes);
    t.LimpaTabela();
    EXPECT_EQ(progress.reports, 2);
    EXPECT_EQ(t.Text(0, kFrField), "");
    EXPECT_EQ(t.Text(1, kFrField), "");
    EXPECT_EQ(t.Text(3, kFrField), "Quitter");
    EXPECT_EQ(t.Text(3, kPtField), "Sair");
}

TEST_F(LangGridTest, SaveWritesTheRowsInTheOrderAddedWithBlanksForEmptyCells) {
    RegLangTable& t = Grid();
    t.SetText(RowOf("Abrir"), kEnField, "Open it");
    t.SetTraduzido(RowOf("gravar tudo"), true);
    t.WriteLists();
    EXPECT_EQ(lang.ListLangDicionario[kPt].Items, (QStringList{"Sair", "&Gravar", "Abrir", "gravar tudo"}));
    EXPECT_EQ(lang.ListLangDicionario[kEn].Items, (QStringList{"Quit", "&Save", "Open it", " "}));
    EXPECT_EQ(lang.ListLangDicionario[kFr].Items, (QStringList{"Quitter", " ", "Ouvrir", " "}));
    EXPECT_EQ(lang.ListLangDicionario[0].Items, (QStringList{" ", " ", " ", " "}));
    // Every list ends with the mark of the last row written.
    EXPECT_EQ(lang.ListLangDicionario[kFr].Description, "S");
    EXPECT_EQ(t.RowCount(), 4) << "writing adds no rows";
}

// A dictionary from elsewhere may repeat a base phrase. Saved, it keeps
// one row for it (the first, its empty cells taking the repeated row's)
// and every list stays in step: "Sair" still translates as "Quit".
TEST_F(LangGridTest, ARepeatedBasePhraseKeepsEveryListInStep) {
    lang.ListLangDicionario[kPt].Items = {"Abrir", "Abrir", "Sair", " ", " ", "Fechar"};
    lang.ListLangDicionario[kEn].Items = {" ", "Open", "Quit", " ", "x", "Close"};
    lang.ListLangDicionario[kFr].Items = {"Ouvrir", "Ouvre", "Quitter", " ", " ", "Fermer"};
    RegLangTable& t = Grid();
    t.WriteLists();
    EXPECT_EQ(lang.ListLangDicionario[kPt].Items, (QStringList{"Abrir", "Sair", " ", "Fechar"}));
    EXPECT_EQ(lang.ListLangDicionario[kEn].Items, (QStringList{"Open", "Quit", "x", "Close"}));
    EXPECT_EQ(lang.ListLangDicionario[kFr].Items, (QStringList{"Ouvrir", "Quitter", " ", "Fermer"}));
    for (const LangList& list : lang.ListLangDicionario) EXPECT_EQ(list.Items.size(), 4);
    lang.LangDestino = kEn;
    EXPECT_EQ(lang.CadastraLang("Sair", kPt, true), "Quit");
    EXPECT_EQ(lang.CadastraLang("Fechar", kPt, true), "Close");
}

}  // namespace
}  // namespace quarvel
