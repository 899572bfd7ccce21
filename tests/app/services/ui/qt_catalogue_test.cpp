// Qt's own dialogs speak the language in force: the set-up's start and
// every change of language swap Qt's catalogue, so that the input box's
// Cancel and the question box's Yes and No read as the rest of the program.

#include "app/services/ui/qt_catalogue.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "app/services/ui/lang_widgets.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/support/app/app_environment.h"

namespace quarvel {
namespace {

using test::WhenModal;

class QtCatalogueTest : public test::QtServicesTest {
protected:
    vrd::test::AppEnvironment env;
    LangWidgets widgets{services};

    QtCatalogueTest() { services.Languages().SetControls(&widgets); }
    ~QtCatalogueTest() override { services.Languages().SetControls(nullptr); }

    // The buttons Qt's own boxes show: the input box's, then the question's.
    QStringList QtButtons() {
        QStringList texts;
        auto collect = [&texts](QWidget* w) {
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->isVisible()) texts << b->text();
            static_cast<QDialog*>(w)->reject();
        };
        QString value;
        WhenModal(collect);
        dialogs.InputBox("Caixa", "Valor:", value);
        WhenModal(collect);
        dialogs.MessageBox("Excluir?", "Usuários", kButtonsYesNo);
        texts.sort();
        return texts;
    }
};

TEST_F(QtCatalogueTest, QtsOwnButtonsFollowTheLanguageInForceBothWays) {
    // A new installation: English in force.
    services.Languages().IniciaLang();
    ASSERT_EQ(services.Lang().LangAtual, TranslationLookup::kDefaultList);
    EXPECT_EQ(widgets.QtTexts().InUse(), TranslationLookup::kDefaultList);
    const QStringList english = QtButtons();
    EXPECT_TRUE(english.contains("Cancel")) << english.join('|').toStdString();
    EXPECT_TRUE(english.contains("&Yes")) << english.join('|').toStdString();

    // Portuguese put in force while the program runs.
    services.Languages().SetTarget(28);
    services.Languages().BtnLangAplicarClick();
    EXPECT_EQ(widgets.QtTexts().InUse(), 28);
    const QStringList portuguese = QtButtons();
    EXPECT_TRUE(portuguese.contains("Cancelar")) << portuguese.join('|').toStdString();
    EXPECT_TRUE(portuguese.contains("&Sim")) << portuguese.join('|').toStdString();
    EXPECT_TRUE(portuguese.contains(QString::fromUtf8("&Não"))) << portuguese.join('|').toStdString();
    for (const QString& t : portuguese) EXPECT_FALSE(english.contains(t) && t != "OK") << t.toStdString();

    // And back to English with the restore button.
    services.Languages().BtnLangRestaurarClick();
    EXPECT_EQ(QtButtons(), english);
}

TEST(QtCatalogue, BrazilianPortugueseAndLanguagesWithoutACatalogue) {
    EXPECT_EQ(QtCatalogue::FileFor(28), "qtbase_pt_BR");
    EXPECT_EQ(QtCatalogue::FileFor(18), "qtbase_en");
    EXPECT_EQ(QtCatalogue::FileFor(-1), "");
    QtCatalogue catalogue;
    // Qt has no Afrikaans: its English stays.
    EXPECT_FALSE(catalogue.Use(0));
    EXPECT_EQ(catalogue.InUse(), -1);
    EXPECT_TRUE(catalogue.Use(28));
    EXPECT_EQ(catalogue.InUse(), 28);
}

}  // namespace
}  // namespace quarvel
