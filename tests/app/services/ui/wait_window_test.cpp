// The wait window on Qt's widgets, driven offscreen: who may close it, what
// it takes from the main form while it is up, and the work of a modal one.

#include "app/services/ui/wait_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "app/services/translation.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "app/services/ui/status_light.h"

namespace quarvel {
namespace {

using test::App;
using test::Screenshot;

// A main form with a status bar of seven panels, the last one given.
class MainForm : public QMainWindow {
public:
    explicit MainForm(bool lightPanel) {
        // The form is the parent of each label and of the light below, so Qt deletes them with the
        // form and the tests free nothing.
        for (int i = 1; i < 6; ++i) statusBar()->addWidget(new QLabel(QString::number(i), this));
        if (lightPanel) {
            light = new StatusLight(this);
            statusBar()->addWidget(light);
        } else {
            // The label takes the light's panel name but is a plain QLabel, so a search by name
            // finds it while its type tells it apart from a StatusLight.
            auto* plain = new QLabel(this);
            plain->setObjectName(StatusLight::kPanelName);
            statusBar()->addWidget(plain);
        }
        resize(600, 400);
        show();
        activateWindow();
        // An EXPECT, because a fatal ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
    }
    // Stays null when the form is built with lightPanel false, so those tests must not go through
    // it.
    StatusLight* light = nullptr;
};

class WaitWindowTest : public ::testing::Test {
protected:
    // Members are built in this order: the application before anything that may need widgets, then
    // the lookup and its pointer, which wait is built from.
    QApplication& app = App();
    TranslationLookup lang{[] { return false; }};
    TranslationLookup* langPtr = &lang;
    QtWaitWindow wait{langPtr};

    void SetUp() override {
        // Entry 0 of list 28 and entry 0 of list 18 are the same phrase in two languages. The
        // Cancel test expects the button to read "&Cancel", the text from list 18.
        lang.ListLangDicionario[28].Items = {"&Cancelar"};
        lang.ListLangDicionario[18].Items = {"&Cancel"};
        lang.ResgataCarregaLangListas(false);
    }
    // Looks the button up afresh on each call, since the window is gone after a close. Window() is
    // null then, so call this only while the wait window is open.
    QPushButton* Cancel() { return wait.Window()->findChild<QPushButton*>("WaitCancel"); }
};

// Follows one showing without Cancel from start to end: the main form is disabled, the wait cursor
// set and the light busy, and all three must be undone by the close.
TEST_F(WaitWindowTest, WithoutCancelTheUserCannotCloseItUntilTheTaskDoes) {
    MainForm main(true);
    wait.Show(false);
    ASSERT_TRUE(wait.IsOpen());
    EXPECT_EQ(wait.Window()->size(), QSize(QtWaitWindow::kWidth, QtWaitWindow::kHeight));
    EXPECT_FALSE(Cancel()->isVisible());
    EXPECT_FALSE(main.isEnabled());
    EXPECT_TRUE(wait.Window()->isEnabled());
    // Qt returns null here when no override cursor is set, so this must hold before the shape is
    // read through the pointer.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(main.light->Busy());

    // The close box and Escape are refused.
    wait.Window()->close();
    // A key press and a close request reach the window by different routes, so each is tried
    // before checking that it is still open.
    QTest::keyClick(wait.Window(), Qt::Key_Escape);
    EXPECT_TRUE(wait.IsOpen());
    EXPECT_FALSE(wait.ClosePermission());

    wait.SetCaption("Carregando Informações...");
    wait.SetLabel("Processando registro Nº: 3 de 10");
    wait.SetProgress(30);
    EXPECT_EQ(wait.Window()->windowTitle(), "Carregando Informações...");
    EXPECT_EQ(wait.Window()->findChild<QLabel*>("WaitLabel")->text(), "Processando registro Nº: 3 de 10");
    EXPECT_EQ(wait.Window()->findChild<QProgressBar*>("WaitProgress")->value(), 30);

    // The task closes the window with this call even though the button is hidden and
    // ClosePermission() is false.
    wait.WaitWindowCancelClick();
    EXPECT_FALSE(wait.IsOpen());
    EXPECT_EQ(wait.Window(), nullptr);
    EXPECT_TRUE(main.isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(main.light->Busy());
    // Setting texts on a closed window is harmless.
    wait.SetLabel("depois");
    // Window() is already null here, so the setters have to cope without one.
    wait.SetProgress(100);
}

TEST_F(WaitWindowTest, CancelSetsTheFlagSwitchesTheLightOffAndCloses) {
    MainForm main(true);
    wait.Show(true);
    ASSERT_TRUE(wait.IsOpen());
    EXPECT_EQ(wait.Window()->size(), QSize(QtWaitWindow::kWidth, QtWaitWindow::kHeightWithCancel));
    ASSERT_TRUE(Cancel()->isVisible());
    EXPECT_EQ(Cancel()->text(), "&Cancel");
    // The rectangle is in the parent's coordinates: left 305 plus width 100 ends at 405, top 69
    // plus height 30 ends at 99.
    EXPECT_EQ(Cancel()->geometry(), QRect(305, 69, 100, 30));
    EXPECT_TRUE(main.light->Busy());
    EXPECT_FALSE(wait.CancelRequested());
    wait.SetLabel("Baixando: 120 KB/s");
    wait.SetProgress(40);
    Screenshot(*wait.Window(), "wait_window_cancel");

    // A real mouse click, so the button's own connection is tested too. The flag can still be read
    // after the window has closed, which lets a running task notice the cancel.
    QTest::mouseClick(Cancel(), Qt::LeftButton);
    EXPECT_TRUE(wait.CancelRequested());
    EXPECT_FALSE(wait.IsOpen());
    EXPECT_FALSE(main.light->Busy());
    EXPECT_TRUE(main.isEnabled());

    // The next show starts afresh, and the user may close a window with
    // Cancel by its close box.
    wait.Show(true);
    EXPECT_FALSE(wait.CancelRequested());
    wait.Window()->close();
    EXPECT_FALSE(wait.IsOpen());
    EXPECT_TRUE(main.isEnabled());
}

TEST_F(WaitWindowTest, AStatusBarWhoseSeventhPanelIsNoLightIsLeftAlone) {
    MainForm main(false);
    auto* plain = main.statusBar()->findChild<QLabel*>(StatusLight::kPanelName);
    const QString style = plain->styleSheet();
    // With no StatusLight in the bar the function returns null, and the style sheet comparisons
    // below show that the label was not repainted by mistake.
    EXPECT_EQ(SetStatusBusyLed(), nullptr);
    wait.Show(true);
    EXPECT_EQ(plain->styleSheet(), style);
    wait.WaitWindowCancelClick();
    EXPECT_EQ(plain->styleSheet(), style);
}

TEST_F(WaitWindowTest, AModalWindowRunsItsWorkOnceItIsUpAndReturnsWhenItCloses) {
    MainForm main(true);
    int runs = 0;
    bool visibleDuringWork = false;
    bool mainDisabledDuringWork = false;
    WaitWindowRequest request;
    request.Modal = true;
    // The work has to close the window itself: ShowWaitWindow returns only after the close, so
    // without the last call here the test would hang.
    request.OnFirstShow = [&] {
        ++runs;
        visibleDuringWork = wait.IsOpen();
        mainDisabledDuringWork = !main.isEnabled();
        wait.SetCaption("Conexão concluída!");
        wait.WaitWindowCancelClick();
    };
    wait.ShowWaitWindow(request);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(visibleDuringWork);
    EXPECT_TRUE(mainDisabledDuringWork);
    EXPECT_FALSE(wait.IsOpen());
    EXPECT_TRUE(main.isEnabled());
    EXPECT_FALSE(main.light->Busy());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Lets pending events run, so that a second, late start of the work would be counted.
    QTest::qWait(20);
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace quarvel
