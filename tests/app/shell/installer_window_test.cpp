// The installer's window in both modes and the download's wait window with
// its speed line, drawn offscreen (pictures among the artefacts).

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/admin/data_module.h"
#include "app/admin/downloads.h"
#include "app/admin/installer.h"
#include "app/admin/ui/installer_window.h"
#include "app/services/ui/qt_dialogs.h"
#include "app/services/web.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/modal_driver.h"
#include "tests/support/net/recording_launcher.h"
#include "tests/support/scoped_env.h"

namespace quarvel::test {
namespace {

// Checks the texts, layout and pictures of the installer's window, the download's wait window and
// the language question. The installer writes its state into its window through TextosInstalador,
// so the test changes the installer, calls that and then reads the window. The tests that need
// real dialogs build their own Services over QtDialogs, and the question that blocks is answered
// by a driver step queued beforehand. Launchers here are recording ones.
TEST_F(ShellDeskTest, TheInstallerWindowInBothModes) {
    // The target folder is derived from HOME, so moving it gives the known path ending in
    // /.local/opt/Quarvel/ that is checked below.
    vrd::test::ScopedEnv home("HOME", env.Dir().File("home"));
    TDM dm(context.Svc(), "Default");
    RunningCopy copy;
    copy.LockFile = QString::fromStdString(env.Dir().File("quarvel.lock"));
    vrd::test::RecordingLauncher launcher;
    Installer installer(context.Svc(), dm.Admin(), copy, launcher);
    InstallerDialog window(context.Svc(), installer, nullptr);
    installer.DefinePastaInstalacao();
    installer.TextosInstalador();
    EXPECT_EQ(window.size(), QSize(440, 95));
    // Buttons 95 wide start every 107 pixels, which leaves gaps of 12. The last ends at 333 + 95 =
    // 428, 12 short of the window's 440.
    const int lefts[] = {12, 119, 226, 333};
    QPushButton* buttons[] = {window.InstallButton(), window.UninstallButton(), window.UtilitiesButton(),
                              window.ExitButton()};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i]->x(), lefts[i]);
        EXPECT_EQ(buttons[i]->width(), 95);
    }
    window.show();
    EXPECT_EQ(window.windowTitle(), "Programa de Instalação " + context.Svc().GetVersion());
    EXPECT_EQ(window.InstallButton()->text(), "&Instalar");
    EXPECT_FALSE(window.UninstallButton()->isVisible());
    EXPECT_FALSE(window.UtilitiesButton()->isVisible());
    EXPECT_EQ(window.TargetEdit()->text(), QString::fromStdString(env.Dir().File("home")) + "/.local/opt/Quarvel/");
    EXPECT_FALSE(window.TargetEdit()->isEnabled());
    vrd::test::SaveScreenshot(window.grab().toImage(), "installer_install");

    // Having an installed folder is what turns the same window to update mode, once the texts are
    // written again.
    installer.PastaInstalada = window.Target();
    installer.TextosInstalador();
    EXPECT_EQ(window.windowTitle(), "Programa de Atualização " + context.Svc().GetVersion());
    EXPECT_EQ(window.InstallButton()->text(), "Atual&izar");
    EXPECT_EQ(window.InstallButton()->toolTip(), "Inicia a Atualização " + context.Svc().GetVersion());
    EXPECT_TRUE(window.UninstallButton()->isVisible());
    EXPECT_TRUE(window.UtilitiesButton()->isVisible());
    vrd::test::SaveScreenshot(window.grab().toImage(), "installer_update");
    window.SetReady(true);
    window.close();
    // The window is declared after the installer and so is destroyed first; the installer lets go
    // of it before that.
    installer.SetWindow(nullptr);
}

TEST_F(ShellDeskTest, TheDownloadWindowShowsItsSpeed) {
    QtDialogs qt;
    qt.SetTranslation(&context.Svc().Lang());
    Services services(settings, qt, screen);
    TDM dm(services, "Default");
    vrd::test::RecordingLauncher launcher;
    Web web(services, launcher);
    Downloads downloads(dm, services, web, launcher);
    qint64 now = 0;
    // The test moves the clock by hand: 2048 bytes arrive after 1000 ms, so the speed does not
    // depend on the machine.
    downloads.ClockMs = [&now] { return now; };
    WaitWindow& wait = qt.WaitWin();
    wait.Show(true);
    downloads.WebCopyWorkBegin(10240);
    now = 1000;
    downloads.WebCopyWork(2048, 10240);
    // The cast is unchecked and holds because the wait window was obtained from a QtDialogs.
    auto* window = static_cast<QtWaitWindow&>(wait).Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Baixando 2048 de 10240 bytes");
    vrd::test::SaveScreenshot(window->grab().toImage(), "download_speed");
    wait.Close();
}

TEST_F(ShellDeskTest, TheLanguageQuestionProposesTheLanguageInForce) {
    vrd::test::ScopedEnv home("HOME", env.Dir().File("home"));
    QtDialogs qt;
    Services services(settings, qt, screen);
    qt.SetTranslation(&services.Lang());
    // 28 is the Portuguese list. It is set before the question, which must propose it.
    services.Lang().LangAtual = 28;
    TDM dm(services, "Default");
    RunningCopy copy;
    copy.LockFile = QString::fromStdString(env.Dir().File("quarvel.lock"));
    vrd::test::RecordingLauncher launcher;
    Installer installer(services, dm.Admin(), copy, launcher);
    vrd::test::ModalDriver driver;
    QString shown;
    driver.Then("InputCombo", [&](QWidget& w) {
        auto* combo = w.findChild<QComboBox*>("ComboBox");
        ASSERT_NE(combo, nullptr);
        shown = combo->currentText();
        // Enter takes what is shown.
        QTest::keyClick(combo, Qt::Key_Return);
    });
    EXPECT_TRUE(installer.AskLanguage());
    driver.Verify();
    EXPECT_EQ(shown, QString::fromUtf8("português"));
    EXPECT_EQ(services.Lang().LangAtual, 28);
    // Accepting the proposal still stores the language, even though it has not changed.
    EXPECT_EQ(services.Config().ReadString("Config", "Lang"), "28");
}

}  // namespace
}  // namespace quarvel::test
