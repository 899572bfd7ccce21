// The translation editor's window, offscreen, through its widgets: the
// languages shown, the colours, "Todos" and the caption, Alt+O, the popup
// menu's enabled items, an edit enabling Save, and the reusable controls
// given back when it closes.

#include "app/services/ui/translation_editor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/services/lang_grid.h"
#include "app/services/ui/lang_widgets.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/support/app/cut_text.h"

namespace quarvel {
namespace {

using test::Screenshot;
using test::WhenModal;

class TranslationEditorTest : public test::QtServicesTest {
protected:
    TranslationLookup& lang = services.Lang();
    LangWidgets widgets{services};
    TranslationEditor editor{services, widgets};

    TranslationEditorTest() {
        lang.ListLangDicionario[28].Items = {"Sair", "&Gravar", "Abrir"};
        lang.ListLangDicionario[18].Items = {"Quit", "&Save", " "};
        lang.ListLangDicionario[9].Items = {"Quitter", "Enregistrer", "Ouvrir"};
        lang.LangAtiva = false;
        lang.LangAtual = 28;
        services.Languages().SetControls(&widgets);
        widgets.CreateControls();
    }
    // The grid row of a Portuguese phrase (the window's own texts add rows
    // while Portuguese is in force).
    int RowOf(const QString& pt) {
        RegLangTable& t = services.Languages().Grid();
        for (int r = 0; r < t.RowCount(); ++r)
            if (t.Text(r, RegLangTable::ListField(28)) == pt) return r;
        return -1;
    }
    QAction* PopupItem(const char* text) {
        for (QAction* a : editor.Popup()->actions())
            if (a->text() == QString::fromUtf8(text)) return a;
        ADD_FAILURE() << text;
        return nullptr;
    }
};

TEST_F(TranslationEditorTest, PortugueseBesideEnglishWithItsColoursAndTools) {
    RegLangTable& table = services.Languages().Grid();
    bool ran = false;
    WhenModal([&](QWidget* w) {
        ran = true;
        EXPECT_EQ(w->objectName(), "JanelaTraducao");
        // The designed size at least; wider where the texts need it.
        EXPECT_GE(w->width(), 640);
        EXPECT_EQ(w->height(), 433);
        EXPECT_EQ(vrd::test::Describe(vrd::test::FindCutTexts(*w)), "");
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Tradução"));
        QTableView* grid = widgets.Grid();
        EXPECT_EQ(grid->window(), w);
        RegLangModel& model = *editor.Model();
        ASSERT_EQ(model.columnCount(), 3);
        EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Traduzido");
        EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("português"));
        EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("inglês"));
        EXPECT_EQ(widgets.TargetCombo()->currentIndex(), 18);
        // Rows by the Portuguese text; pt beige and read-only, filled
        // cells green, one blank uncoloured.
        const int gravar = RowOf("&Gravar");
        const int abrir = RowOf("Abrir");
        ASSERT_GE(gravar, 0);
        EXPECT_LT(gravar, RowOf("Sair"));
        EXPECT_EQ(model.index(gravar, 1).data().toString(), "&Gravar");
        EXPECT_EQ(model.index(gravar, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(0xEC, 0xDA, 0xCE));
        EXPECT_FALSE(model.flags(model.index(gravar, 1)) & Qt::ItemIsEditable);
        EXPECT_EQ(model.index(gravar, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(0xD7, 0xFF, 0xD7));
        EXPECT_FALSE(model.index(abrir, 2).data(Qt::BackgroundRole).isValid()) << "Abrir has one blank";
        // Activation marked the rows with an English text.
        EXPECT_EQ(model.index(gravar, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
        Screenshot(*w, "translation_editor_pt_en");

        // The popup on pt: no cell or column clearing; the row tools need
        // "Todos".
        grid->setCurrentIndex(model.index(gravar, 1));
        editor.UpdatePopup();
        EXPECT_FALSE(PopupItem("Limpar Célula")->isEnabled());
        EXPECT_FALSE(PopupItem("Limpar Coluna")->isEnabled());
        EXPECT_FALSE(PopupItem("Limpar Linha")->isEnabled());
        EXPECT_FALSE(PopupItem("Repetir Texto")->isEnabled());
        grid->setCurrentIndex(model.index(gravar, 2));
        editor.UpdatePopup();
        EXPECT_TRUE(PopupItem("Limpar Célula")->isEnabled());
        EXPECT_TRUE(PopupItem("Limpar Coluna")->isEnabled());

        // An edit: Save on, Apply off.
        services.Languages().SetSaveEnabled(false);
        EXPECT_FALSE(widgets.SaveButton()->isEnabled());
        EXPECT_TRUE(model.setData(model.index(gravar, 2), "&Record", Qt::EditRole));
        EXPECT_TRUE(widgets.SaveButton()->isEnabled());
        EXPECT_FALSE(widgets.ApplyButton()->isEnabled());
        EXPECT_EQ(table.Text(gravar, RegLangTable::ListField(18)), "&Record");

        // Alt+O focuses "Todos" without ticking it.
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_O, Qt::AltModifier);
        EXPECT_TRUE(widgets.AllCheck()->hasFocus());
        EXPECT_FALSE(widgets.AllCheck()->isChecked());

        // "Todos": every language, the caption counts rows times languages.
        widgets.AllCheck()->click();
        EXPECT_EQ(model.columnCount(), 36);
        // (The exact count is the table's rule; here the window shows it.)
        const QString title = w->windowTitle();
        ASSERT_TRUE(title.startsWith(QString::fromUtf8("Tradução - ")) && title.endsWith(" frases")) << title.toStdString();
        EXPECT_EQ(title.section(' ', 2, 2).toInt() % 35, 0) << title.toStdString();
        editor.UpdatePopup();
        EXPECT_TRUE(PopupItem("Repetir Texto")->isEnabled());
        Screenshot(*w, "translation_editor_all");
        widgets.AllCheck()->click();

        // The search finds "&Gravar" with the ampersand typed.
        widgets.SearchEdit()->setText("&grav");
        widgets.SearchButton()->click();
        EXPECT_EQ(grid->currentIndex().row(), RowOf("&Gravar"));
        EXPECT_EQ(grid->currentIndex().column(), 1);
        // During Translate All: the controls off, Cancel in Restore's place.
        widgets.TranslateAllButton()->click();
        w->findChild<QPushButton*>("BtnFechar")->click();
    });
    bool duringLoop = false;
    editor.Commands.TranslateAll = [&] {
        duringLoop = true;
        editor.HabilitaJanelaTraducao(false);
        EXPECT_TRUE(widgets.CancelButton()->isVisible());
        EXPECT_FALSE(widgets.RestoreButton()->isVisible());
        EXPECT_FALSE(widgets.Grid()->isEnabled());
        EXPECT_FALSE(editor.Window()->findChild<QPushButton*>("BtnFechar")->isEnabled());
        Screenshot(*editor.Window(), "translation_editor_translate_all");
        editor.HabilitaJanelaTraducao(true);
        EXPECT_FALSE(widgets.CancelButton()->isVisible());
    };
    editor.AbreJanelaTraducao(nullptr);
    EXPECT_TRUE(duringLoop);
    ASSERT_TRUE(ran);
    EXPECT_EQ(editor.Window(), nullptr);
    // The controls are back with their holder.
    EXPECT_EQ(widgets.Grid()->parentWidget(), widgets.Holder());
    EXPECT_EQ(widgets.TargetCombo()->parentWidget(), widgets.Holder());
    EXPECT_EQ(widgets.SaveButton()->parentWidget(), widgets.Holder());
    EXPECT_EQ(widgets.TargetCombo()->currentIndex(), 28) << "the language in force";
}

TEST_F(TranslationEditorTest, EnterInTheSearchBoxSearchesAndAppliesNoLanguage) {
    bool ran = false;
    int applied = 0;
    WhenModal([&](QWidget* w) {
        ran = true;
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QObject::connect(widgets.ApplyButton(), &QPushButton::clicked, [&applied] { ++applied; });
        widgets.ApplyButton()->setEnabled(true);
        QLineEdit* box = widgets.SearchEdit();
        box->setFocus();
        box->setText("abrir");
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(widgets.Grid()->currentIndex().row(), RowOf("Abrir"));
        box->setFocus();
        box->setText("sair");
        QTest::keyClick(box, Qt::Key_Enter);
        EXPECT_EQ(widgets.Grid()->currentIndex().row(), RowOf("Sair"));
        EXPECT_TRUE(w->isVisible());
        w->findChild<QPushButton*>("BtnFechar")->click();
    });
    editor.AbreJanelaTraducao(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(lang.LangAtual, 28);
}

}  // namespace
}  // namespace quarvel
