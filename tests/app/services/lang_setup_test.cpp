// The language set-up over the shipped dictionary (stored item 13), the
// apply and restore, the fallback to Portuguese and the Brazil-only lines;
// the windows' part is a recording fake.

#include "app/services/lang_setup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/services/lang_dictionary.h"
#include "app/services/services.h"
#include "app/services/stored_items.h"
#include "tests/support/app/scripted_dialogs.h"
#include "tests/support/build_paths.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tools/langgen/marked_phrases.h"

namespace quarvel {
namespace {

// Stands in for the windows and counts the calls. The fixture hands it over in its constructor, so
// it is in place before IniciaLang runs: a first start must create the controls once, and a start
// with Portuguese stored must leave captures at 0.
struct RecordingControls : LangControls {
    int created = 0;
    int captures = 0;
    void CreateControls() override { ++created; }
    void CaptureWindows() override { ++captures; }
};

struct RecordingMainWindow : MainWindowSeam {
    bool CloseNowFlag() const override { return false; }
    void SetRecordLoopProgress(int) override {}
    void WinDisable() override {}
    void WinEnable() override {}
    void ShowLanguageFlag(int f) override { flag = f; }
    void SetRestoreLanguageVisible(bool v) override { restoreVisible = v; }
    void SetBrazilOnlyVisible(bool v) override { brazil = v; }
    void RefreshBoard() override { ++refreshes; }
    // The starting values differ from what applying list 9 must leave behind (flag 9, restore
    // shown, Brazil-only lines hidden), so a call that is not made shows up as a failed check.
    int flag = -1;
    bool restoreVisible = false;
    bool brazil = true;
    int refreshes = 0;
};

struct FakeModule : DisplayLabels {
    std::vector<QString> labels;
    // Each label is replaced in place by what the callback returns. Empty labels are skipped, so
    // the callback is not asked about them.
    void VisitDisplayLabels(const std::function<QString(const QString&)>& visit) override {
        for (QString& l : labels)
            if (!l.isEmpty()) l = visit(l);
    }
};

// Members are built in the order written: the directory, then the two XDG variables pointing into
// it, then Services, which takes the settings, dialogs and screen declared above it. Moving
// Services up would build it before the variables are set.
struct LangSetupTest : ::testing::Test {
    vrd::test::TempDir dir;
    vrd::test::ScopedEnv data{"XDG_DATA_HOME", dir.File("data")};
    vrd::test::ScopedEnv config{"XDG_CONFIG_HOME", dir.File("config")};
    MemorySettings settings;
    vrd::test::ScriptedDialogs dialogs;
    Screen screen;
    Services services{settings, dialogs, screen};
    RecordingControls controls;
    // Both are references into services, so a test that sets lang.LangAtual or lang.LangAtiva by
    // hand changes the state that setup works on.
    LangSetup& setup = services.Languages();
    TranslationLookup& lang = services.Lang();

    LangSetupTest() { setup.SetControls(&controls); }
    QString Config(const char* name) { return settings.ReadString("Config", name, "<none>"); }
    QString Path() { return setup.DictionaryPath(); }
    // A dictionary file of two phrases in Portuguese, English and French.
    void WriteTestDictionary() {
        TranslationLookup d{[] { return false; }};
        // Rows belong together by position: row 1 is Gravar, Save, Enregistrer, and row 2 is Sair,
        // Quit and a single blank, which leaves Sair without a French text. Row 0 is the same
        // title in all three lists.
        d.ListLangDicionario[28].Items = {"Perdanova", "Gravar", "Sair"};
        d.ListLangDicionario[18].Items = {"Perdanova", "Save", "Quit"};
        d.ListLangDicionario[9].Items = {"Perdanova", "Enregistrer", " "};
        WriteDictionary(d, Path());
    }
    QString OptionLine(const char* key, int line) {
        for (const OptionListItem& item : services.Options().ListGroupBox.Items)
            if (item.Key == key) return item.Lines.value(line, "<none>");
        return "<no list>";
    }
};

// Ties three sources together: the phrases marked under app, the rows of en.csv and the shipped
// dictionary. A phrase newly marked in the code fails here until the dictionary holds it with the
// same English as the CSV.
TEST_F(LangSetupTest, ShippedDictionaryHoldsEveryMarkedPhraseWithItsEnglish) {
    const QByteArray shipped = StoredItemContent(kStoredDictionary);
    ASSERT_FALSE(shipped.isEmpty());
    std::vector<langfile::List> lists;
    ASSERT_TRUE(langfile::Read(std::span(reinterpret_cast<const uint8_t*>(shipped.constData()),
                                         static_cast<size_t>(shipped.size())),
                               lists));
    ASSERT_EQ(lists.size(), 35u);
    TranslationLookup d{[] { return false; }};
    LoadDictionary(d, shipped, "lang.lng");
    const QStringList& pt = d.ListLangDicionario[28].Items;
    const QStringList& en = d.ListLangDicionario[18].Items;
    // The English of a phrase is read at the index found in the Portuguese list, so the sizes must
    // agree before en[at] is used.
    ASSERT_EQ(pt.size(), en.size());
    const auto english = langgen::ReadCsv(langgen::ReadFile(std::filesystem::path(QUARVEL_SOURCE_DIR) /
                                                            "translations" / "en.csv"));
    for (const std::string& phrase : langgen::MarkedPhrasesUnder(std::filesystem::path(QUARVEL_SOURCE_DIR) / "app")) {
        const qsizetype at = pt.indexOf(QString::fromStdString(phrase));
        // Must stop the test, not just record a failure: indexOf gives -1 for a phrase not found,
        // and en[at] would then read outside the list.
        ASSERT_GE(at, 0) << "\"" << phrase << "\" is not in the shipped list 28";
        EXPECT_EQ(en[at].toStdString(), english.at(phrase)) << phrase;
    }
    // Flags 10 for the two lists with lines, 2 for the 33 empty ones, as
    // written.
    const auto flagsOf = [&](size_t n) {
        const auto* b = reinterpret_cast<const uint8_t*>(shipped.constData());
        // The offsets start at byte 13, four bytes per list, lowest byte first: list 18 has its
        // offset in bytes 85 to 88. The top byte is widened to size_t before the shift, because as
        // an int a value of 0x80 or more would reach the sign bit.
        const size_t at = b[13 + 4 * n] | b[14 + 4 * n] << 8 | b[15 + 4 * n] << 16 | size_t{b[16 + 4 * n]} << 24;
        return b[at];
    };
    for (size_t n = 0; n < 35; ++n) {
        EXPECT_EQ(flagsOf(n), n == 18 || n == 28 ? 10 : 2) << n;
        EXPECT_EQ(lists[n].Description, n == 18 || n == 28 ? "S" : "N") << n;
    }
    EXPECT_EQ(pt.front(), "Perdanova");
}

// A list longer than the base list is out of step with it: every phrase
// after the gap would take its neighbour's translation, so it is read as
// not translated; a shorter list is a list not yet grown.
TEST_F(LangSetupTest, AListOutOfStepWithTheBaseListIsReadAsNotTranslated) {
    std::vector<langfile::List> lists(35);
    lists[28].Lines = {"Abrir", "Sair"};
    // The leading blank shifts the list by one row: "Sair" is row 1 of the base list, and row 1
    // here is "Open". Three rows against two is what gives the shift away.
    lists[18].Lines = {" ", "Open", "Quit"};
    lists[18].Description = "S";
    // One row against two: the shorter list is kept, and "Sair" simply has no row in it yet.
    lists[9].Lines = {"Ouvrir"};
    const std::vector<uint8_t> bytes = langfile::Write(lists);
    TranslationLookup d{[] { return false; }};
    LoadDictionary(d, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
                   "lang.lng");
    EXPECT_EQ(d.ListLangDicionario[28].Items, (QStringList{"Abrir", "Sair"}));
    EXPECT_TRUE(d.ListLangDicionario[18].Items.isEmpty());
    EXPECT_EQ(d.ListLangDicionario[18].Description, "N");
    EXPECT_EQ(d.ListLangDicionario[9].Items, QStringList{"Ouvrir"});
    // Translation into list 18 is switched on by hand, so "Sair" coming back unchanged shows that
    // the list was emptied and not that translation was off.
    d.LangAtiva = true;
    d.LangDestino = 18;
    EXPECT_EQ(d.CadastraLang("Sair", 28, true), "Sair");
}

TEST_F(LangSetupTest, FirstStartWritesTheShippedDictionaryAndAppliesEnglish) {
    // Neither a dictionary file nor a stored language exists yet, so this one call has to write
    // the file, store generation 81 and language 18, and put English into force.
    setup.IniciaLang();
    EXPECT_EQ(controls.created, 1);
    EXPECT_TRUE(QFileInfo::exists(Path()));
    QFile written(Path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), StoredItemContent(kStoredDictionary));
    EXPECT_EQ(Config("NewLang"), "81");
    EXPECT_EQ(Config("Lang"), "18");
    EXPECT_TRUE(lang.LangAtiva);
    EXPECT_EQ(lang.LangAtual, 18);
    EXPECT_EQ(setup.Target(), 18);
    // A language put into force by the start itself offers nothing to restore and nothing to save.
    EXPECT_FALSE(setup.RestoreEnabled());
    EXPECT_FALSE(setup.SaveEnabled());
    EXPECT_GE(controls.captures, 1);
    // The texts come out in English, the shared dialogs' through the
    // working pair.
    EXPECT_EQ(services.Tr(Pt("&Cancelar")), "&Cancel");
    EXPECT_EQ(lang.LookupTranslation("&Não"), "&No");
}

TEST_F(LangSetupTest, PortugueseStoredAppliesNothingAndKeepsRegistering) {
    // With the current generation stored, the language below is kept; a stored 80 would have it
    // forgotten, as a later test shows.
    settings.WriteString("Config", "NewLang", "81");
    settings.WriteString("Config", "Lang", "28");
    setup.IniciaLang();
    EXPECT_FALSE(lang.LangAtiva);
    EXPECT_EQ(lang.LangAtual, 28);
    EXPECT_EQ(controls.captures, 0);
    const qsizetype before = lang.ListLangDicionario[28].Items.size();
    // With translation off the phrase comes back as given and is added to list 28, which is how
    // the base list grows by one row.
    EXPECT_EQ(lang.CadastraLang("Uma frase nova", 28, lang.LangAtiva), "Uma frase nova");
    EXPECT_EQ(lang.ListLangDicionario[28].Items.size(), before + 1);
}

TEST_F(LangSetupTest, ApplyAndRestore) {
    settings.WriteString("Config", "NewLang", "81");
    settings.WriteString("Config", "Lang", "28");
    WriteTestDictionary();
    RecordingMainWindow main;
    setup.IniciaLang();
    // The window is attached after the start, so the single refresh counted below cannot come from
    // IniciaLang.
    services.SetMainWindow(&main);
    // Choosing a target changes nothing in force yet; the apply click stores it as "Lang" and
    // makes it the current language.
    setup.SetTarget(9);
    dialogs.ExpectMessage("É preciso reabrir");
    setup.BtnLangAplicarClick();
    EXPECT_EQ(Config("Lang"), "9");
    EXPECT_EQ(lang.LangAtual, 9);
    EXPECT_TRUE(setup.RestoreEnabled());
    EXPECT_TRUE(main.restoreVisible);
    EXPECT_EQ(main.flag, 9);
    EXPECT_FALSE(main.brazil);
    EXPECT_EQ(main.refreshes, 1);
    EXPECT_EQ(OptionLine("PrintFechOPC", 22), "");
    EXPECT_EQ(OptionLine("PrintListResOPC", 8), "");
    EXPECT_EQ(OptionLine("PrintRecepOPC", 19), "");
    // A one-blank cell counts as untranslated.
    EXPECT_EQ(services.Tr(Pt("Gravar")), "Enregistrer");
    EXPECT_EQ(services.Tr(Pt("Sair")), "Sair");

    // Restore while the target still shows French.
    dialogs.ExpectMessage("É preciso reabrir");
    // Restore leads to English, list 18, although this run started in Portuguese. It also moves
    // the target away from 9 and sets LangRestaura back to 0, which goes with the restore button
    // being off again.
    setup.BtnLangRestaurarClick();
    EXPECT_EQ(Config("Lang"), "18");
    EXPECT_EQ(lang.LangAtual, 18);
    EXPECT_EQ(setup.Target(), 18);
    EXPECT_EQ(lang.LangRestaura, 0);
    EXPECT_EQ(lang.LangDestino, 18);
    EXPECT_FALSE(setup.RestoreEnabled());
    EXPECT_FALSE(main.restoreVisible);
    EXPECT_EQ(main.flag, 18);
    // The window is a local of the test and is destroyed before the fixture's services, so it is
    // detached here to leave no pointer to it behind.
    services.SetMainWindow(nullptr);
}

TEST_F(LangSetupTest, PortugueseAgainPutsTheBankSlipLinesBack) {
    RecordingMainWindow main;
    services.SetMainWindow(&main);
    // NotBrLang goes by LangAtual, so setting it is enough to switch the lines without an apply.
    // The first call blanks them, which makes the second call prove that the text is put back.
    lang.LangAtual = 9;
    setup.NotBrLang();
    EXPECT_EQ(OptionLine("PrintRecepOPC", 19), "");
    lang.LangAtual = 28;
    setup.NotBrLang();
    EXPECT_TRUE(main.brazil);
    EXPECT_EQ(OptionLine("PrintRecepOPC", 19), "Emitir Boleto, Carnê ou Recibo");
    EXPECT_EQ(OptionLine("PrintFechOPC", 22), "Emitir Boleto, Carnê ou Recibo");
    services.SetMainWindow(nullptr);
}

TEST_F(LangSetupTest, AnOldGenerationDeletesAndRewritesTheFileAndForgetsTheLanguage) {
    // The file on disk is readable and 9 is a valid list, yet a stored generation other than 81 is
    // enough to drop both.
    settings.WriteString("Config", "NewLang", "80");
    settings.WriteString("Config", "Lang", "9");
    WriteTestDictionary();
    setup.IniciaLang();
    EXPECT_EQ(Config("NewLang"), "81");
    QFile written(Path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), StoredItemContent(kStoredDictionary));
    // "Lang" was emptied, so English came into force and was stored.
    EXPECT_EQ(lang.LangAtual, 18);
    EXPECT_EQ(Config("Lang"), "18");
}

TEST_F(LangSetupTest, UnusableDictionariesFallBackToPortugueseWithoutAMessage) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    TranslationLookup onlyTitle{[] { return false; }};
    // A well-formed file whose base list has two rows, both the title: there is no phrase to
    // translate, so it counts as unusable just like a wrong header.
    onlyTitle.ListLangDicionario[28].Items = {"Perdanova", "Perdanova"};
    onlyTitle.ListLangDicionario[18].Items = {"Perdanova", "Perdanova"};
    const auto lists = langfile::Write(DictionaryFileLists(onlyTitle));
    const std::vector<Case> cases = {
        {"base list holding only the title", QByteArray(reinterpret_cast<const char*>(lists.data()),
                                                        static_cast<qsizetype>(lists.size()))},
        {"another header", QByteArray("\x08LMDSLL31\x00\x00\x00\x00", 13)},
    };
    for (const Case& c : cases) {
        // The settings are written afresh for each case, so both ask for English and the fallback
        // to 28 cannot be left over from the case before.
        settings.WriteString("Config", "NewLang", "81");
        settings.WriteString("Config", "Lang", "18");
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // Closing flushes the bytes to disk before IniciaLang reads the file. Opening with
        // WriteOnly has already cut off whatever it held.
        file.close();
        setup.IniciaLang();
        EXPECT_EQ(lang.LangAtual, 28) << c.name;
        EXPECT_FALSE(lang.LangAtiva) << c.name;
        EXPECT_EQ(setup.Target(), 28) << c.name;
    }
}

TEST_F(LangSetupTest, AStoredLanguageThatIsNoListNumberFailsTheStart) {
    settings.WriteString("Config", "NewLang", "81");
    // Lists run from 0 to 34, so these are a text that is no number, the first number past the end
    // and one below the start. Unlike an unusable dictionary, such a setting does not fall back to
    // Portuguese but throws.
    for (const char* bad : {"fr", "35", "-1"}) {
        settings.WriteString("Config", "Lang", bad);
        EXPECT_THROW(setup.IniciaLang(), AppError) << bad;
    }
}

TEST_F(LangSetupTest, ModuleLabelsAreRegisteredOrTranslated) {
    FakeModule module;
    module.labels = {"Nome do Hóspede", "", "Quarto"};
    // A null module is accepted and does nothing.
    setup.CapturaTextosModulo(nullptr, 28);
    setup.CapturaTextosModulo(&module, 28);
    EXPECT_TRUE(lang.ListLangDicionario[28].Items.contains("Nome do Hóspede"));
    EXPECT_FALSE(lang.ListLangDicionario[28].Items.contains(""));
    // List 18 starts as a copy of the base list, so the rows line up. Only row 0 is then
    // translated, which is why "Quarto" comes back as it was.
    lang.ListLangDicionario[18].Items = lang.ListLangDicionario[28].Items;
    lang.ListLangDicionario[18].Items[0] = "Guest name";
    lang.LangAtiva = true;
    lang.LangDestino = 18;
    setup.CapturaTextosModulo(&module, 28);
    EXPECT_EQ(module.labels, (std::vector<QString>{"Guest name", "", "Quarto"}));
}

TEST_F(LangSetupTest, SavingWritesTheListsAndADamagedFileKeepsThem) {
    lang.ListLangDicionario[28].Items = {"Gravar"};
    lang.ListLangDicionario[18].Items = {"Save"};
    setup.SetSaveEnabled(true);
    setup.GravaDicionario();
    EXPECT_FALSE(setup.SaveEnabled());
    EXPECT_TRUE(setup.ApplyEnabled());
    TranslationLookup back{[] { return false; }};
    // Loads into a separate lookup, so "Save" can only have come from the file and not from the
    // lists still in memory.
    CarregaLang(back, Path());
    EXPECT_EQ(back.ListLangDicionario[18].Items, QStringList{"Save"});

    QFile file(Path());
    // ReadWrite keeps the content, where WriteOnly would empty the file. One byte is then changed
    // at position 5, ahead of the offsets that start at 13.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(5);
    file.write("X");
    file.close();
    // Caught by hand because the message is checked too: it must name the file's path.
    try {
        CarregaLang(back, Path());
        ADD_FAILURE() << "a damaged file loaded";
    } catch (const AppError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Cannot open file \"" + Path() + "\"");
    }
    // The failed load must leave the lists as they were, so nothing may be replaced before the
    // file has proved readable.
    EXPECT_EQ(back.ListLangDicionario[18].Items, QStringList{"Save"});
    dialogs.ExpectMessage("não existe!");
    // A missing file is told with a message and a false result, where a damaged one throws.
    EXPECT_FALSE(CarregaLangSeExiste(services, Path() + ".missing"));
}

TEST(StoredItemsTest, BoardPictureNamesByTheme) {
    struct Case {
        const char* name;
        IconTheme theme;
        int item;
    };
    // The same name can lead to different items by theme: Imag5 is 5 in one and 63 in the other. 0
    // means no item, as for a name without a picture, for no theme, and for "imag5", since case
    // counts.
    const Case cases[] = {
        {"Imag5", IconTheme::Classico, 5},    {"Imag5", IconTheme::NovoModelo, 63},
        {"Image3", IconTheme::Classico, 0},   {"Image3", IconTheme::NovoModelo, 0},
        {"Imag5", IconTheme::None, 0},        {"ImageHosps", IconTheme::Classico, 18},
        {"ImageHosps", IconTheme::NovoModelo, 42}, {"imag5", IconTheme::Classico, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GetStoredItem(c.name, c.theme), c.item) << c.name;
    // Stops the test on null, because the next line reads through the pointer.
    ASSERT_NE(FindStoredItem(13), nullptr);
    EXPECT_STREQ(FindStoredItem(13)->FileName, "lang.lng");
    EXPECT_EQ(FindStoredItem(10), nullptr);
    // Items that only serve on another system are not carried.
    for (int index : {8, 25, 26, 43, 64, 67, 11, 12, 44, 45, 46, 9})
        EXPECT_TRUE(StoredItemContent(index).isEmpty()) << index;
    // The help is this project's own HTML manual.
    EXPECT_STREQ(FindStoredItem(3)->FileName, "Quarvel.html");
    EXPECT_TRUE(StoredItemContent(3).startsWith("<!DOCTYPE html>"));
}

}  // namespace
}  // namespace quarvel
