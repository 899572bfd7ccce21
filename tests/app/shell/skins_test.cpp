// Skins, offscreen: a style sheet from a ".skn" file over every window but
// the controls tagged 99, the main menu and status bar taken off it and
// back, and the skin command's questions.

#include "app/shell/ui/skins.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "app/shell/ui/main_window.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

// skins is built from the context's services while the fixture is constructed, before SetUp starts
// that context. files is declared ahead of skins, so the folder holding the sheet outlives it.
class SkinsTest : public test::ShellDeskTest {
protected:
    void SetUp() override {
        context.Start();
        skin = QString::fromStdString(files.File("azul.skn"));
        QFile f(skin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Red text, rgb(200, 0, 0), is the mark the tests look for; the second rule sets a
        // background alone, so it leaves that red in place. f is closed, and so flushed, when
        // SetUp returns, before a test applies the file.
        f.write("/* Azul */\nQPushButton, QToolButton, QLabel { color: rgb(200, 0, 0); }\n"
                "QMenuBar::item:selected, QStatusBar QLabel { background: rgb(0, 0, 160); }\n");
    }
    // Runs after a fatal assertion too, so a test that stops halfway does not leave its skin on
    // for the next.
    void TearDown() override { skins.Off(); }
    // Qt writes a style sheet's color into the palette of the widget it styles, so no pixels need
    // to be read.
    static QColor Text(QWidget* w) { return w->palette().color(w->foregroundRole()); }

    vrd::test::TempDir files;
    QString skin;
    Skins skins{context.Svc(), context.WebSvc()};
};

TEST_F(SkinsTest, EveryRuleIsNarrowedToSkinnedWidgets) {
    // The property test goes right after the type name, ahead of :hover or ::item, and on the last
    // element of a selector: QLabel gets it, its ancestor #Painel does not.
    EXPECT_EQ(Skins::Narrowed("QPushButton:hover, #Painel > QLabel::item:selected { color: red }"),
              "QPushButton[quarvelSkin=\"true\"]:hover, #Painel > QLabel[quarvelSkin=\"true\"]::item:selected "
              "{ color: red }\n");
    EXPECT_EQ(Skins::Narrowed("/* nada */ * { margin: 0 }"), "*[quarvelSkin=\"true\"] { margin: 0 }\n");
}

TEST_F(SkinsTest, TheSheetDressesEveryWindowButTaggedControlsAndCanLeaveTheMenus) {
    THOTELJanelaMenuPrincipal window(context.Svc());
    window.BuildMenus(context.Menu());
    auto* plain = new QPushButton("Comum", window.PanelQuadTop());
    auto* tagged = new QPushButton("Etiqueta 99", window.PanelQuadTop());
    tagged->setProperty(Skins::kTagProperty, Skins::kUnskinnedTag);
    window.resize(1366, 738);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Taken with no skin on. Both buttons are QPushButtons in one panel, so this colour also
    // serves for plain after Off().
    const QColor before = Text(tagged);
    ASSERT_TRUE(skins.Apply(skin));
    QApplication::processEvents();
    EXPECT_EQ(Text(plain), QColor(200, 0, 0));
    EXPECT_EQ(Text(window.Button("BitBtn1")), QColor(200, 0, 0));
    EXPECT_EQ(Text(tagged), before);
    // A window opened later is dressed too.
    QLabel later("Depois");
    later.show();
    EXPECT_EQ(Text(&later), QColor(200, 0, 0));
    test::Screenshot(window, "main_window_skin");
    // Off the main menu and the status bar, and back.
    skins.DesativaSkins();
    // The narrowed selectors match on this property, so clearing it takes the sheet off one widget
    // while plain stays red. toBool() is false for a missing property as well.
    EXPECT_FALSE(window.menuBar()->property("quarvelSkin").toBool());
    EXPECT_FALSE(window.Panel(1)->property("quarvelSkin").toBool());
    EXPECT_EQ(Text(plain), QColor(200, 0, 0));
    skins.AtivaSkins();
    EXPECT_TRUE(window.Panel(1)->property("quarvelSkin").toBool());
    EXPECT_EQ(Text(window.Panel(1)), QColor(200, 0, 0));
    skins.Off();
    EXPECT_EQ(Text(plain), before);
}

TEST_F(SkinsTest, TheKeepQuestionUnansweredSwitchesTheSkinOffAgain) {
    // An older skin is already configured, so the answer No has to clear both settings, not put
    // the old path back.
    settings.WriteString("Config", "Skin", "Ativo");
    settings.WriteString("Config", "SkinPath", "/antigo.skn");
    dialogs.ExpectMessage("usando arquivos externos chamados Skins", kAnswerYes);
    vrd::test::DialogAnswer choose;
    choose.Kind = vrd::test::DialogKind::GroupBox;
    choose.Index = 0;
    dialogs.Expect(choose);
    vrd::test::DialogAnswer file;
    file.Kind = vrd::test::DialogKind::OpenFile;
    file.Text = skin;
    dialogs.Expect(file);
    // The question closes itself after 10 seconds answering No.
    dialogs.ExpectMessage("Deseja manter as configurações de layout atuais?", kAnswerNo);
    dialogs.ExpectMessage("Desativação concluída com sucesso!");
    skins.ConfigSkinExecute();
    dialogs.Verify();
    // One entry for each message, in order; the group box and the file dialog add none. The 10
    // belongs to the keep question.
    EXPECT_EQ(dialogs.MessageSeconds, (std::vector<int>{0, 10, 0}));
    EXPECT_EQ(settings.ReadString("Config", "Skin"), "");
    EXPECT_EQ(settings.ReadString("Config", "SkinPath"), "");
    EXPECT_FALSE(skins.Active());

    // Kept: the settings name it, and the next start applies it.
    dialogs.ExpectMessage("usando arquivos externos chamados Skins", kAnswerYes);
    dialogs.Expect(choose);
    dialogs.Expect(file);
    dialogs.ExpectMessage("Deseja manter as configurações de layout atuais?", kAnswerYes);
    skins.ConfigSkinExecute();
    dialogs.Verify();
    EXPECT_EQ(settings.ReadString("Config", "Skin"), "Ativo");
    EXPECT_EQ(settings.ReadString("Config", "SkinPath"), skin);
    // A second Skins over the same settings stands for the next start. TearDown reaches only the
    // fixture's skins, so this one is switched off by hand.
    Skins next(context.Svc(), context.WebSvc());
    next.FormCreate();
    EXPECT_TRUE(next.Active());
    next.Off();

    // A file that is not there.
    dialogs.ExpectMessage("usando arquivos externos chamados Skins", kAnswerYes);
    dialogs.Expect(choose);
    file.Text = skin + ".sumiu";
    dialogs.Expect(file);
    dialogs.ExpectMessage("O arquivo " + skin + ".sumiu não existe!");
    skins.ConfigSkinExecute();
    dialogs.Verify();
}

}  // namespace
}  // namespace quarvel
