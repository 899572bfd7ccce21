// The text capture over a fixture window holding each widget kind the
// capture maps, and the set-up's controls applying French to it.

#include "app/services/ui/text_capture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/lang_dictionary.h"
#include "app/services/ui/lang_widgets.h"
#include "platform/rtl/format_settings.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

using test::Screenshot;

// The phrases of the fixture, in Portuguese, English and French.
struct Row {
    // FillDictionary appends the three columns to their lists in step, so a phrase's position is
    // what ties its translations together: Confirma, Confirm and Confirmer all stand at position
    // 2. A row with a column left out would break that.
    const char* pt;
    const char* en;
    const char* fr;
};
// Where French and English would look alike, the French has "fr" added, so that a test can tell
// which list a text came from. The French for Vazio is a single blank, for the rule that such a
// cell counts as no translation.
const Row kRows[] = {
    {"Perdanova", "Perdanova", "Perdanova"},
    {"Janela de teste", "Test window", "Fenêtre d'essai"},
    {"Confirma", "Confirm", "Confirmer"},
    {"Marcar", "Tick", "Cocher"},
    {"Opção", "Option", "Option fr"},
    {"Nome:", "Name:", "Nom :"},
    {"Solteiro", "Single", "Célibataire"},
    {"Casado", "Married", "Marié"},
    {"Página", "Page", "Page fr"},
    {"Coluna", "Column", "Colonne"},
    {"Linha", "Row", "Ligne"},
    {"Arquivo", "File", "Fichier"},
    {"Abrir", "Open", "Ouvrir"},
    {"Ferramenta", "Tool", "Outil"},
    {"Dica", "Hint", "Astuce"},
    {"Título", "Title", "Titre"},
    {"janeiro", "January", "janvier"},
    {"CNPJ", "Company number", "Numéro"},
    {"Vazio", "Empty", " "},
};

// A window holding each widget kind the capture maps.
struct Fixture {
    // The window owns the widgets through Qt's parent links, so the pointers below are good for as
    // long as the fixture lives and are never deleted by hand.
    QWidget window;
    QPushButton* button;
    QCheckBox* check;
    QRadioButton* radio;
    QLabel* label;
    QLabel* courier;
    QLabel* brazilOnly;
    QLabel* empty;
    QComboBox* combo;
    QComboBox* statePicker;
    QComboBox* stateNamed;
    QTabWidget* tabs;
    QTableWidget* table;
    QTableView* view;
    QStandardItemModel model;
    QAction* menuAction;
    QAction* plainAction;
    QToolButton* tool;

    Fixture() {
        window.setObjectName("Fixture");
        window.setWindowTitle("Janela de teste");
        auto* layout = new QVBoxLayout(&window);
        auto* bar = new QMenuBar(&window);
        QMenu* menu = bar->addMenu("Arquivo");
        menuAction = menu->addAction("Abrir");
        // Carries the same text as the menu's action but belongs to no menu, so the two show which
        // list each kind is translated from.
        plainAction = new QAction("Abrir", &window);
        plainAction->setToolTip("Dica");
        layout->setMenuBar(bar);
        button = new QPushButton("Confirma", &window);
        button->setToolTip("Dica");
        check = new QCheckBox("Marcar", &window);
        radio = new QRadioButton("Opção", &window);
        label = new QLabel("Nome:", &window);
        // Same text as the label above, in another font: the capture puts its own font on the
        // button but must leave Courier New alone.
        courier = new QLabel("Nome:", &window);
        courier->setFont(QFont("Courier New", 9));
        brazilOnly = new QLabel("CNPJ", &window);
        // The object name is what brings this label under the Brazil-only rule; its text plays no
        // part. The names of the two state combo boxes below matter in the same way.
        brazilOnly->setObjectName("RBListHospCGC");
        empty = new QLabel("Vazio", &window);
        combo = new QComboBox(&window);
        combo->addItems({"Solteiro", "Casado"});
        // The second item is selected so that a test can see the selection survive the rewriting
        // of the item texts.
        combo->setCurrentIndex(1);
        statePicker = new QComboBox(&window);
        statePicker->setObjectName("ComboBoxEstadoX");
        statePicker->addItems({"Solteiro"});
        stateNamed = new QComboBox(&window);
        stateNamed->setObjectName("ComboBoxEstado");
        stateNamed->addItems({"Solteiro"});
        tabs = new QTabWidget(&window);
        tabs->addTab(new QWidget, "Página");
        table = new QTableWidget(1, 1, &window);
        table->setHorizontalHeaderItem(0, new QTableWidgetItem("Coluna"));
        table->setVerticalHeaderItem(0, new QTableWidgetItem("Linha"));
        view = new QTableView(&window);
        model.setColumnCount(1);
        model.setHeaderData(0, Qt::Horizontal, "Título");
        view->setModel(&model);
        tool = new QToolButton(&window);
        tool->setText("Ferramenta");
        // The element type is written out because the pointers are of different widget classes,
        // from which no common type would be deduced.
        for (QWidget* w : std::initializer_list<QWidget*>{button, check, radio, label, courier, brazilOnly, empty,
                                                          combo, statePicker, stateNamed, tabs, table, view, tool})
            layout->addWidget(w);
    }
};

class TextCaptureTest : public test::QtServicesTest {
protected:
    // Members are built in the order they are declared, so the folder has to stand before the
    // variable that points into it. The format settings are scoped because a capture overwrites
    // the month and day names in them.
    vrd::test::TempDir dir;
    vrd::test::ScopedEnv data{"XDG_DATA_HOME", dir.File("data")};
    vrd::rtl::ScopedFormatSettings regional{vrd::rtl::TFormatSettings()};
    // This is the services' own dictionary and not a copy, so what a test puts in it is what the
    // capture, built on the same services, looks up.
    TranslationLookup& lang = services.Lang();
    TextCapture capture{services};

    // The fixture's phrases in lists 28, 18 and 9.
    void FillDictionary() {
        for (const Row& r : kRows) {
            lang.ListLangDicionario[28].Items << QString::fromUtf8(r.pt);
            lang.ListLangDicionario[18].Items << QString::fromUtf8(r.en);
            lang.ListLangDicionario[9].Items << QString::fromUtf8(r.fr);
        }
    }
    void InForce(int from, int to) {
        // Sets the languages directly, without the set-up's controls: from is the list the texts
        // on screen are in, to is the list they go to.
        lang.LangAtiva = true;
        lang.LangAtual = from;
        lang.LangDestino = to;
    }
};

TEST_F(TextCaptureTest, PortugueseRegistersEveryTextAndSetsTheDateNames) {
    Fixture f;
    // FillDictionary is not called here, so the phrases looked for in list 28 below are there
    // because the capture registered them.
    lang.LangAtual = 28;
    capture.CapturaTextosJanela(&f.window);
    const QStringList& base = lang.ListLangDicionario[28].Items;
    for (const char* p : {"Janela de teste", "Confirma", "Dica", "Marcar", "Opção", "Nome:", "Solteiro", "Casado",
                          "Página", "Coluna", "Linha", "Arquivo", "Abrir", "Ferramenta", "Título", "Perdanova",
                          "janeiro", "sábado"})
        EXPECT_TRUE(base.contains(QString::fromUtf8(p))) << p;
    // The Brazil-only label keeps its text in Portuguese; a state picker
    // is left alone.
    EXPECT_EQ(f.brazilOnly->text(), "CNPJ");
    EXPECT_FALSE(base.contains("CNPJ"));
    EXPECT_EQ(vrd::rtl::FormatSettings().ShortMonthNames[0], "jan");
    // The literal is split because a hex escape takes in every hex digit after it, and the b, a
    // and d of bado are all hex digits. The name is compared as single-byte text, and day 6 is
    // Saturday, as the week starts on Sunday.
    EXPECT_EQ(vrd::rtl::FormatSettings().LongDayNames[6], "s\xe1" "bado");
    EXPECT_EQ(f.button->font().family(), "Arial");
    EXPECT_EQ(f.button->font().pointSize(), 10);
    EXPECT_EQ(f.courier->font().family(), "Courier New");
}

TEST_F(TextCaptureTest, BaseAndSourceTextsByKind) {
    FillDictionary();
    // English in force, going to French: the source list is 18, so texts
    // already English turn French; texts still Portuguese turn French only
    // where the kind takes the base list.
    Fixture f;
    // The caption is left in Portuguese and the next five widgets are put into English, so that
    // one capture meets both cases. The widgets not named here keep the fixture's Portuguese.
    f.window.setWindowTitle("Janela de teste");
    f.check->setText("Tick");
    f.label->setText("Name:");
    f.combo->setItemText(0, "Single");
    f.combo->setItemText(1, "Married");
    f.button->setText("Confirm");
    f.empty->setText("Empty");
    InForce(18, 9);
    capture.CapturaTextosJanela(&f.window);
    struct Case {
        const char* what;
        QString got;
        const char* expected;
    };
    // Confirm is found at position 2 of list 18 and becomes Confirmer from list 9. Opção is not in
    // list 18, so the radio button stays as it is, and so do the Courier label, the tab, the menu
    // item and the table header, which were never put into English. The caption is looked up in
    // list 28 instead, so its Portuguese does turn French.
    const Case cases[] = {
        {"caption from base", f.window.windowTitle(), "Fenêtre d'essai"},
        {"push button from source", f.button->text(), "Confirmer"},
        {"push button hint from base", f.button->toolTip(), "Astuce"},
        {"check box from source", f.check->text(), "Cocher"},
        {"radio still Portuguese, source only", f.radio->text(), "Opção"},
        {"label from source", f.label->text(), "Nom :"},
        {"Courier label translated, font kept", f.courier->text(), "Nome:"},
        {"one-blank cell is untranslated", f.empty->text(), "Empty"},
        {"combo items from source", f.combo->itemText(0), "Célibataire"},
        {"state picker untouched", f.statePicker->itemText(0), "Solteiro"},
        {"ComboBoxEstado translated (source)", f.stateNamed->itemText(0), "Solteiro"},
        {"tab from source", f.tabs->tabText(0), "Página"},
        {"menu item from source", f.menuAction->text(), "Abrir"},
        {"plain action from base", f.plainAction->text(), "Ouvrir"},
        {"plain action hint from base", f.plainAction->toolTip(), "Astuce"},
        {"table header from source", f.table->horizontalHeaderItem(0)->text(), "Coluna"},
        {"Brazil-only label emptied", f.brazilOnly->text(), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, QString::fromUtf8(c.expected)) << c.what;
    EXPECT_EQ(f.combo->currentIndex(), 1);
    EXPECT_EQ(vrd::rtl::FormatSettings().ShortMonthNames[0], "jan");  // "janvier"
}

TEST_F(TextCaptureTest, StatePickerRuleDropsTheLastCharacterFirst) {
    FillDictionary();
    Fixture f;
    // Coming from Portuguese, the source list and the base list are the same one, so the fixture's
    // untouched texts are translated whichever of the two their kind uses.
    InForce(28, 18);
    capture.CapturaTextosJanela(&f.window);
    // The rule compares the name without its last character. ComboBoxEstadoX is cut to
    // ComboBoxEstado, matches and is left alone; ComboBoxEstado itself is cut to ComboBoxEstad,
    // does not match and is translated.
    EXPECT_EQ(f.statePicker->itemText(0), "Solteiro");
    EXPECT_EQ(f.stateNamed->itemText(0), "Single");
    EXPECT_EQ(f.tabs->tabText(0), "Page");
    EXPECT_EQ(f.table->horizontalHeaderItem(0)->text(), "Column");
    EXPECT_EQ(f.table->verticalHeaderItem(0)->text(), "Row");
    EXPECT_EQ(f.model.headerData(0, Qt::Horizontal).toString(), "Title");
    EXPECT_EQ(f.menuAction->text(), "Open");
    EXPECT_EQ(f.tool->text(), "Tool");
    EXPECT_EQ(f.brazilOnly->text(), "CNPJ");
}

TEST_F(TextCaptureTest, LookupDialogsTranslateFromTheBaseListAndNoCaptionSkipsTheCaptionRules) {
    FillDictionary();
    Fixture f;
    // The property has to be set before the capture. With it, labels are looked up in list 28 even
    // though English is in force, and the Brazil-only label is not emptied as it is in an ordinary
    // window.
    f.window.setProperty(kLookupDialogProperty, true);
    InForce(18, 9);
    capture.CapturaTextosJanela(&f.window);
    EXPECT_EQ(f.label->text(), "Nom :");  // "Nome:" found in the base list
    EXPECT_EQ(f.brazilOnly->text(), "CNPJ");

    Fixture untitled;
    // Without a caption the window's title stays empty, yet the font is still set on its widgets.
    untitled.window.setWindowTitle(QString());
    capture.CapturaTextosJanela(&untitled.window);
    EXPECT_EQ(untitled.window.windowTitle(), "");
    EXPECT_EQ(untitled.button->font().family(), "Arial");
    EXPECT_EQ(capture.Title(), "Perdanova");
}

TEST_F(TextCaptureTest, OtherTextsReceiveTheUserAccessValues) {
    // Keeps the last values handed over and ignores the two translating functions, so an empty
    // field means that the owner has not been called.
    struct Owner : CapturedTexts {
        UserAccessValues got;
        void CaptureTexts(const std::function<QString(const QString&)>&, const std::function<QString(const QString&)>&,
                          const UserAccessValues& values) override {
            got = values;
        }
    } owner;
    QWidget w, other;
    capture.Register(&owner, &w);
    // The lists are replaced, not added to, so NOME and Olá stand at positions 0 and 1 in both
    // languages. LOGIN has no entry and comes through unchanged, while the :nome and :login marks
    // are kept in the finished lines.
    lang.ListLangDicionario[28].Items = {"NOME", "Olá"};
    lang.ListLangDicionario[18].Items = {"NAME", "Hello"};
    InForce(28, 18);
    // Another window's capture leaves the owner alone.
    capture.CapturaTextosJanela(&other);
    EXPECT_EQ(owner.got.NameLine, "");
    capture.CapturaTextosJanela(&w);
    // The capture belongs to the test fixture and outlives this local owner, so the owner is taken
    // out before it goes out of scope.
    capture.Unregister(&owner);
    EXPECT_EQ(owner.got.NameLine, "NAME : :nome");
    EXPECT_EQ(owner.got.Greeting, "Hello :nome,");
    EXPECT_EQ(owner.got.LoginLine, "LOGIN : :login");
}

TEST_F(TextCaptureTest, FrenchAppliedToTheFixtureWindowThroughTheSetUp) {
    // A dictionary apart from the services' own: it is only written to the file, from which the
    // set-up has to load it.
    TranslationLookup d{[] { return false; }};
    for (const Row& r : kRows) {
        d.ListLangDicionario[28].Items << QString::fromUtf8(r.pt);
        d.ListLangDicionario[18].Items << QString::fromUtf8(r.en);
        d.ListLangDicionario[9].Items << QString::fromUtf8(r.fr);
    }
    // The settings, the controls and the dictionary file must all be in place before IniciaLang,
    // which starts from them; the combo box standing at 28 below is the result.
    settings.WriteString("Config", "NewLang", "81");
    settings.WriteString("Config", "Lang", "28");
    LangWidgets widgets(services);
    services.Languages().SetControls(&widgets);
    WriteDictionary(d, services.Languages().DictionaryPath());
    services.Languages().IniciaLang();
    ASSERT_NE(widgets.TargetCombo(), nullptr);
    EXPECT_EQ(widgets.TargetCombo()->currentIndex(), 28);
    EXPECT_FALSE(widgets.SaveButton()->isEnabled());

    Fixture f;
    f.window.show();
    Screenshot(f.window, "capture_fixture_before_french");
    widgets.TargetCombo()->setCurrentIndex(9);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand to make the set-up see the choice.
    emit widgets.TargetCombo()->activated(9);
    // The fixture window is not passed to anything here; applying the language has to reach it as
    // one of the program's open windows.
    widgets.ApplyButton()->click();
    EXPECT_EQ(settings.ReadString("Config", "Lang"), "9");
    EXPECT_TRUE(widgets.RestoreButton()->isEnabled());
    EXPECT_EQ(f.window.windowTitle(), QString::fromUtf8("Fenêtre d'essai"));
    EXPECT_EQ(f.button->text(), "Confirmer");
    EXPECT_EQ(f.combo->itemText(1), QString::fromUtf8("Marié"));
    // The capture reads from the language that was in force, Portuguese,
    // so the Brazil-only label stays until a capture from another one.
    EXPECT_EQ(f.brazilOnly->text(), "CNPJ");
    EXPECT_EQ(widgets.TargetCombo()->itemText(9), "francês");  // no French for the language names here
    Screenshot(f.window, "capture_fixture_after_french");

    // Restoring goes back to English, list 18, and now French is the language left behind.
    // Confirmer therefore becomes Confirm, and the Brazil-only label is emptied, since this
    // capture no longer starts from Portuguese.
    widgets.RestoreButton()->click();
    EXPECT_EQ(f.brazilOnly->text(), "");
    EXPECT_EQ(f.button->text(), "Confirm");
    EXPECT_EQ(settings.ReadString("Config", "Lang"), "18");
    EXPECT_EQ(widgets.TargetCombo()->currentIndex(), 18);
    EXPECT_FALSE(widgets.RestoreButton()->isEnabled());
    // The widgets are local and are destroyed before the services, which must not be left holding
    // a pointer to them.
    services.Languages().SetControls(nullptr);
}

}  // namespace
}  // namespace quarvel
