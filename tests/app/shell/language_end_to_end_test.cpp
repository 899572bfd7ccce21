// The language at the program's start, offscreen with the real windows: a
// new installation writes out the shipped dictionary and comes up in
// English; closing the main window merges the phrases met and offers to save
// unsaved dictionary changes.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "app/services/lang_dictionary.h"
#include "app/services/stored_items.h"
#include "app/shell/ui/desktop.h"
#include "app/shell/ui/main_window.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/app_environment.h"

namespace quarvel {
namespace {

using test::Screenshot;
using test::WhenModal;

QString MenuText(MainWindowStandIn& window, const char* name) {
    QAction* action = window.MenuAction(QLatin1String(name));
    return action != nullptr ? action->text() : QStringLiteral("<none>");
}

TEST(LanguageEndToEndTest, ANewInstallationStartsInEnglish) {
    test::ShellApp();
    vrd::test::AppEnvironment env;
    env.ForgetLanguage();
    DesktopDesk desk;
    ASSERT_TRUE(desk.Start());
    Services& services = desk.Svc();
    MainWindowStandIn& window = *desk.Window();

    QFile written(env.DataFolder() + "lang.lng");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), StoredItemContent(kStoredDictionary));
    EXPECT_EQ(services.Config().ReadString("Config", "NewLang"), "81");
    EXPECT_EQ(services.Config().ReadString("Config", "Lang"), "18");
    EXPECT_TRUE(services.Lang().LangAtiva);

    EXPECT_EQ(MenuText(window, "Cadastros"), "Registers");
    EXPECT_EQ(MenuText(window, "Sair1"), "E&xit");
    EXPECT_EQ(MenuText(window, "Idioma"), "Language");
    EXPECT_EQ(window.windowTitle(), "Quarvel - Perdanova");
    // English is the default: nothing to restore; charges are Brazil's.
    EXPECT_FALSE(window.CaptButRest()->isVisible());
    EXPECT_TRUE(window.CaptButLang()->isVisible());
    EXPECT_FALSE(window.MenuAction("Cobrancas")->isVisible());
    Screenshot(window, "main_window_first_start_english");

    // A shared dialog's buttons come from the working pair.
    QStringList buttons;
    WhenModal([&](QWidget* w) {
        for (QPushButton* b : w->findChildren<QPushButton*>()) buttons << b->text();
        w->findChild<QPushButton*>("No")->click();
    });
    services.Dlg().ShowMessageDlg(services.Tr(Pt("Deseja gravar as configurações de idioma?")), kMsgConfirme,
                                  kButtonsYesNo);
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"&No", "&Yes"}));
}

TEST(LanguageEndToEndTest, ClosingMergesThePhrasesMetAndOffersToSaveTheDictionary) {
    test::ShellApp();
    vrd::test::AppEnvironment env;  // Portuguese in force
    DesktopDesk desk;
    ASSERT_TRUE(desk.Start());
    Services& services = desk.Svc();
    EXPECT_FALSE(services.Lang().LangAtiva);
    EXPECT_EQ(MenuText(*desk.Window(), "Cadastros"), "Cadastros");
    EXPECT_TRUE(desk.Window()->MenuAction("Cobrancas")->isVisible());
    // A phrase a shared dialog met, and an unsaved change.
    services.Lang().LookupTranslation("Uma frase de um pacote");
    services.Languages().SetSaveEnabled(true);
    bool asked = false;
    WhenModal([&](QWidget* w) {
        asked = true;
        w->findChild<QPushButton*>("Yes")->click();
    });
    desk.Window()->close();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(services.Lang().ListLangDicionario[28].Items.contains("Uma frase de um pacote"));
    EXPECT_FALSE(services.Languages().SaveEnabled());
    TranslationLookup saved{[] { return false; }};
    CarregaLang(saved, env.DataFolder() + "lang.lng");
    EXPECT_TRUE(saved.ListLangDicionario[28].Items.contains("Uma frase de um pacote"));
}

}  // namespace
}  // namespace quarvel
