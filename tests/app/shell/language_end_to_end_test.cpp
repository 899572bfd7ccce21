// The language at the program's start, offscreen with the real windows: a
// new installation writes out the shipped dictionary and comes up in
// English; closing the main window merges the phrases met and offers to save
// unsaved dictionary changes; a language applied while running reaches the
// user access's texts and its notice templates; a phrase edited in the
// translation editor, saved and applied, is what the program shows after a
// restart.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "app/services/lang_dictionary.h"
#include "app/services/lang_grid.h"
#include "app/services/ui/translation_editor.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "app/services/stored_items.h"
#include "app/program/desktop.h"
#include "app/shell/ui/main_window.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/app_environment.h"

namespace quarvel {
namespace {

using test::Screenshot;
using test::WhenModal;

// Starts the whole desk offscreen and follows a language from the dictionary to the menus, the
// shared dialogs, the user access texts and the saved lang.lng. List 28 holds the Portuguese base
// phrases and list 18 the English ones, paired by position. A modal window blocks the call that
// opens it, so its answer is handed to WhenModal before that call. Each test has its own
// environment, and the one about editing starts a second desk in it to see what outlives a
// restart.
QString MenuText(THOTELJanelaMenuPrincipal& window, const char* name) {
    QAction* action = window.MenuAction(QLatin1String(name));
    return action != nullptr ? action->text() : QStringLiteral("<none>");
}

TEST(LanguageEndToEndTest, ANewInstallationStartsInEnglish) {
    test::ShellApp();
    vrd::test::AppEnvironment env;
    // The environment comes with Portuguese in force; without this the start would not be that of
    // a new installation.
    env.ForgetLanguage();
    DesktopDesk desk;
    ASSERT_TRUE(desk.Start());
    Services& services = desk.Svc();
    THOTELJanelaMenuPrincipal& window = *desk.Window();

    QFile written(env.DataFolder() + "lang.lng");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Compared byte for byte: the start must write the shipped dictionary unchanged.
    EXPECT_EQ(written.readAll(), StoredItemContent(kStoredDictionary));
    EXPECT_EQ(services.Config().ReadString("Config", "NewLang"), "81");
    EXPECT_EQ(services.Config().ReadString("Config", "Lang"), "18");
    // True while texts are being translated; with Portuguese, the base language, in force it is
    // false.
    EXPECT_TRUE(services.Lang().LangAtiva);

    EXPECT_EQ(MenuText(window, "Cadastros"), "&Registers");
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
    // Arranged first because ShowMessageDlg blocks until a button is pressed. The captions are
    // collected before the click, and No is found by its object name, which does not change with
    // the language.
    WhenModal([&](QWidget* w) {
        for (QPushButton* b : w->findChildren<QPushButton*>()) buttons << b->text();
        w->findChild<QPushButton*>("No")->click();
    });
    services.Dlg().ShowMessageDlg(services.Tr(Pt("Deseja gravar as configurações de idioma?")), kMsgConfirme,
                                  kButtonsYesNo);
    // Sorted so that the comparison does not depend on the order in which the buttons are found.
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
    EXPECT_EQ(MenuText(*desk.Window(), "Cadastros"), "&Cadastros");
    EXPECT_TRUE(desk.Window()->MenuAction("Cobrancas")->isVisible());
    // A phrase a shared dialog met, and an unsaved change.
    services.Lang().LookupTranslation("Uma frase de um pacote");
    services.Languages().SetSaveEnabled(true);
    // Yes to leaving, No to the backup, then Yes to saving the dictionary.
    const QStringList answers{"Yes", "No", "Yes"};
    int next = 0;
    // Arms itself for the next dialog before pressing the button, because the click may open that
    // dialog at once. With three answers it does so after taking the first and the second, but not
    // the third.
    std::function<void(QWidget*)> answer = [&](QWidget* w) {
        const QString button = answers.value(next++);
        if (next < answers.size()) WhenModal(answer, w);
        w->findChild<QPushButton*>(button)->click();
    };
    WhenModal(answer);
    desk.Window()->close();
    EXPECT_EQ(next, 3);
    // A phrase met goes into the base list even though translation is off.
    EXPECT_TRUE(services.Lang().ListLangDicionario[28].Items.contains("Uma frase de um pacote"));
    EXPECT_FALSE(services.Languages().SaveEnabled());
    // A fresh lookup reads the file back, so the check rests on what was saved and not on the
    // desk's memory.
    TranslationLookup saved{[] { return false; }};
    CarregaLang(saved, env.DataFolder() + "lang.lng");
    EXPECT_TRUE(saved.ListLangDicionario[28].Items.contains("Uma frase de um pacote"));
}

TEST(LanguageEndToEndTest, AnEditedPhraseIsSavedAppliedAndShownAfterARestart) {
    test::ShellApp();
    vrd::test::AppEnvironment env;  // Portuguese in force
    {
        // Kept in its own block, so that this desk is gone before the second one starts in the
        // same environment.
        DesktopDesk desk;
        ASSERT_TRUE(desk.Start());
        // A logged-in administrator: the opening writes its access line.
        desk.Context().DM()->UsuarioLogado = true;
        // These two values appear in the access line looked for in the log below.
        desk.Access()->AccessControl.ActiveUser.Login = "admin";
        desk.Access()->AccessControl.ActiveUser.Nome = "Administrador";
        // Shows that the editor really opened; otherwise the checks inside the callback could be
        // skipped unnoticed.
        bool ran = false;
        WhenModal([&](QWidget* w) {
            ran = true;
            RegLangModel& model = *desk.Editor().Model();
            RegLangTable& grid = desk.Svc().Languages().Grid();
            // The row is found by its Portuguese text, because its number depends on the content
            // of the dictionary; -1 means that it was not found.
            int row = -1;
            for (int r = 0; r < grid.RowCount(); ++r)
                if (grid.Text(r, RegLangTable::ListField(28)) == "&Cadastros") row = r;
            ASSERT_GE(row, 0);
            EXPECT_EQ(model.index(row, 2).data().toString(), "&Registers");
            model.setData(model.index(row, 2), "&Records", Qt::EditRole);
            desk.Languages().SaveButton()->click();
            EXPECT_FALSE(desk.Languages().SaveButton()->isEnabled());
            // Applying brings up a message over the editor, so its OK is arranged before the
            // click.
            WhenModal([](QWidget* m) { m->findChild<QPushButton*>("OK")->click(); }, w);
            desk.Languages().ApplyButton()->click();
            w->findChild<QPushButton*>("BtnFechar")->click();
        });
        // Calls the entry's handler directly. It returns once the callback has closed the editor
        // with BtnFechar, so the menu can be checked right after it.
        desk.Context().Menu().Find("Traducao")->OnClick();
        ASSERT_TRUE(ran);
        EXPECT_EQ(MenuText(*desk.Window(), "Cadastros"), "&Records");
        // The query asks for no order, so the lines are gathered and searched, not compared by
        // position.
        auto q = desk.Access()->AccessControl.OpenQuery("Select Nivel, MSG From ACLog");
        QStringList lines;
        for (q->First(); !q->Eof(); q->Next()) lines << FromEngine(q->FieldByName("MSG").AsString());
        EXPECT_TRUE(lines.contains(QString::fromUtf8(
            "Acessou o ítem \"Tradução\" no menu \"Utilitários\" o usuário: admin nome: Administrador")))
            << lines.join("\n").toStdString();
        desk.Context().DM()->UsuarioLogado = false;
    }
    // The environment began in Portuguese, so English and the edited phrase can only come from
    // what the first desk stored.
    DesktopDesk again;
    ASSERT_TRUE(again.Start());
    EXPECT_EQ(again.Svc().Config().ReadString("Config", "Lang"), "18");
    EXPECT_EQ(MenuText(*again.Window(), "Cadastros"), "&Records");
}

TEST(LanguageEndToEndTest, ApplyingEnglishTranslatesTheUserAccessTextsAndNoticeTemplates) {
    test::ShellApp();
    vrd::test::AppEnvironment env;  // Portuguese in force
    DesktopDesk desk;
    ASSERT_TRUE(desk.Start());
    Services& services = desk.Svc();
    AccessGlue& glue = *desk.Access();
    // Confirms that the texts start out in Portuguese, so that the later comparisons prove a
    // change.
    ASSERT_EQ(glue.AccessControl.BuiltinTexts.Login.BtCancel, "&Cancelar");
    ASSERT_EQ(glue.MailAccess.AdicionaUsuario.Mensagem.value(4), "NOME : :nome");

    WhenModal([](QWidget* w) { w->findChild<QPushButton*>("OK")->click(); });
    services.Languages().SetTarget(TranslationLookup::kDefaultList);
    services.Languages().BtnLangAplicarClick();

    const TUserSettings& texts = glue.AccessControl.BuiltinTexts;
    EXPECT_EQ(texts.Login.BtCancel, "&Cancel");
    EXPECT_EQ(texts.UsersForm.ColName, "Name");
    // The expected text is looked up, not written out: the position of the Portuguese phrase in
    // list 28 is that of its translation in list 18.
    EXPECT_EQ(texts.CommonMessages.InvalidLogin, services.Lang().ListLangDicionario[18].Items.value(
                                                     services.Lang().ListLangDicionario[28].Items.indexOf(
                                                         QString::fromUtf8("Usuário ou Senha inválidos!"))));
    // The one-line initial message keeps its placeholders, and gains no line.
    EXPECT_EQ(texts.CommonMessages.InitialMessage.size(), 1);
    EXPECT_TRUE(texts.CommonMessages.InitialMessage[0].contains(":user"));

    const TMailAccessControl& mail = glue.MailAccess;
    EXPECT_EQ(mail.AdicionaUsuario.Titulo, "Your login was added to the system");
    EXPECT_EQ(mail.AdicionaUsuario.Mensagem.mid(4, 5),
              (QStringList{"NAME : :nome", "LOGIN : :login", "PASSWORD : :senha", "EMAIL : :email",
                           "PROFILE : :perfil"}));
    EXPECT_EQ(mail.AlteraUsuario.Mensagem.value(2), "Login details:");
    EXPECT_EQ(mail.EsqueceuSenha.Mensagem.value(0), "Hello :nome,");
    EXPECT_EQ(mail.SenhaForcada.Mensagem.value(4), "Note your new password: :senha");
    EXPECT_EQ(mail.SenhaTrocada.Mensagem.value(0), "Hello :nome,");
    EXPECT_EQ(mail.SenhaTrocada.Mensagem.value(2), "You changed your system password to: :senha");
    EXPECT_EQ(mail.NomeRemetente, "Support Talvimoren (Quarvel - Perdanova)");
    // The bodies keep their closing rule.
    EXPECT_EQ(mail.SenhaTrocada.Mensagem.size(), 5);
}

TEST(LanguageEndToEndTest, EnglishAndBackToPortugueseWhileRunningEveryTextFollows) {
    test::ShellApp();
    vrd::test::AppEnvironment env;  // Portuguese in force
    DesktopDesk desk;
    ASSERT_TRUE(desk.Start());
    Services& services = desk.Svc();
    THOTELJanelaMenuPrincipal& window = *desk.Window();
    // Every application ends in a message, and one WhenModal answers one dialog, so the OK is
    // arranged anew for each call.
    auto apply = [&](int list) {
        WhenModal([](QWidget* w) { w->findChild<QPushButton*>("OK")->click(); });
        services.Languages().SetTarget(list);
        services.Languages().BtnLangAplicarClick();
    };
    apply(TranslationLookup::kDefaultList);
    EXPECT_EQ(MenuText(window, "Cadastros"), "&Registers");
    EXPECT_EQ(window.CaptButLang()->text(), "Language");
    // The way back is the harder half: the window now holds English texts, and each must find its
    // Portuguese original again.
    apply(TranslationLookup::kBaseList);
    EXPECT_EQ(MenuText(window, "Cadastros"), "&Cadastros");
    EXPECT_EQ(MenuText(window, "Sair1"), "&Sair");
    EXPECT_EQ(window.CaptButLang()->text(), "Idioma");
    // The base list took no English phrase of its own.
    EXPECT_FALSE(services.Lang().ListLangDicionario[28].Items.contains("Registers"));
}

}  // namespace
}  // namespace quarvel
