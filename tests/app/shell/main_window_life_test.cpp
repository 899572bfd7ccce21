// The main window's life with its real dialogs, offscreen, at a fast
// "second": the session's end and its question, the shutdown's waits with
// their way out, the close-now timer and the first input event.

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/services/ui/qt_dialogs.h"
#include "app/shell/app_context.h"
#include "app/shell/ui/main_window.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/app_environment.h"

namespace quarvel {
namespace {

// Runs the ways the main window can close, with real dialogs instead of scripted ones, and checks
// what each leaves behind. SetUp sets the dialogs' time scale and the settings before the context
// starts, then shows the window, as the tests judge a close by its visibility. The tests replace
// the window's Closing callbacks to imitate a database or a running poll and to see how far a
// shutdown got. A modal question blocks its caller, so its answer is registered with WhenModal
// before the call that raises it.
class MainWindowLifeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialogs.SetSecondLength(2);
        settings.WriteString("Config", "Lang", "28");
        context.Start();
        window = std::make_unique<THOTELJanelaMenuPrincipal>(context.Svc());
        window->AlertWaitMs = 1;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }
    // Hidden windows stay in Qt's list of top-level widgets, so the name alone is not enough. Null
    // means that no such window is on screen.
    static QWidget* Visible(const char* name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible()) return w;
        return nullptr;
    }

    GuardedApplication& app = test::ShellApp();
    vrd::test::AppEnvironment env;
    QtDialogs dialogs;
    MemorySettings settings;
    Screen screen;
    // Takes the settings, dialogs and screen declared above it; members are destroyed in reverse
    // order, so they outlive it.
    AppContext context{settings, dialogs, screen, "Life"};
    std::unique_ptr<THOTELJanelaMenuPrincipal> window;
};

TEST_F(MainWindowLifeTest, TheSessionsEndAsksAndIsCancelledUnanswered) {
    // Unanswered for its 20 "seconds": the end is refused.
    EXPECT_FALSE(window->QueryEndSession());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->CloseNowFlag());
    // Yes: the program closes, asking nothing more.
    test::WhenModal([&](QWidget* w) {
        test::Screenshot(*w, "session_end_question");
        w->findChild<QPushButton*>("Yes")->click();
    });
    EXPECT_TRUE(window->QueryEndSession());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->CloseNowFlag());
}

TEST_F(MainWindowLifeTest, NoToTheCloseQuestionKeepsEverything) {
    // Claims an open database, so that the untouched closed flag below shows that the refusal came
    // before CloseDatabase.
    window->Closing.DatabaseConnected = [] { return true; };
    bool closed = false;
    window->Closing.CloseDatabase = [&] { closed = true; };
    // Started beforehand to show that a refused close leaves the timer running.
    window->TimerFecharAgora()->start();
    test::WhenModal([](QWidget* w) {
        test::Screenshot(*w, "close_question");
        w->findChild<QPushButton*>("No")->click();
    });
    // QWidget::close() returns false when the window ignores its close event.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(closed);
    EXPECT_FALSE(window->CloseNowFlag());
    EXPECT_TRUE(window->TimerFecharAgora()->isActive());
    // Esc answers No as well.
    test::WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(closed);
}

// The dialog is opened with show() and so is not modal, yet it must hold off the session's end.
// EndSession(false) closes nothing either; the last call differs from the first in that the dialog
// is hidden, and it closes the window.
TEST_F(MainWindowLifeTest, TheSessionsEndIsIgnoredWhileADialogIsOpen) {
    QDialog open(window.get());
    open.show();
    window->EndSession(true);
    EXPECT_TRUE(window->isVisible());
    open.hide();
    window->EndSession(false);
    EXPECT_TRUE(window->isVisible());
    window->EndSession(true);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->CloseNowFlag());
}

TEST_F(MainWindowLifeTest, TheShutdownWaitShowsItselfAndCancelEndsItAtOnce) {
    int checks = 0;
    bool shown = false;
    // Serves as the poll the shutdown waits on and also as the test's way into that wait: it runs
    // while the wait window is up and clicks its Cancel.
    window->Closing.ReadingNotices = [&] {
        ++checks;
        if (QWidget* wait = Visible("WaitWindow")) {
            shown = true;
            EXPECT_EQ(wait->findChild<QLabel*>("WaitLabel")->text(), "Aguarde, encerrando o programa...");
            test::Screenshot(*wait, "shutdown_wait");
            wait->findChild<QPushButton*>("WaitCancel")->click();
        }
        // Reports a reading still in progress at each poll, so the wait cannot end because the
        // reading finished.
        return true;
    };
    bool closed = false;
    window->Closing.CloseDatabase = [&] { closed = true; };
    window->MsgFecharAgora();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(closed);
    // Cancel ended the wait long before its hundred steps.
    EXPECT_LT(checks, 10);
    EXPECT_EQ(Visible("WaitWindow"), nullptr);
}

TEST_F(MainWindowLifeTest, TheCloseNowTimerWaitsForThePollerToLeave) {
    bool reading = true;
    // Captured by reference, so setting reading to false later releases the shutdown.
    window->Closing.ReadingNotices = [&] { return reading; };
    window->TimerFecharAgora()->setInterval(1);
    window->TimerFecharAgora()->start();
    // Runs the event loop for 20 ms, time for the 1 ms timer to fire repeatedly.
    QTest::qWait(20);
    // Without the flag nothing happens.
    EXPECT_TRUE(window->isVisible());
    window->SetCloseNowFlag();
    QTest::qWait(20);
    // The flag is set, but the reading goes on, so the window has to stay.
    EXPECT_TRUE(window->isVisible());
    reading = false;
    // Returns as soon as the window is hidden; the 60000 ms are a ceiling for slow machines.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 60000));
    EXPECT_TRUE(window->ShutDown());
}

TEST_F(MainWindowLifeTest, TheFirstInputStartsTheAlertOnce) {
    int alerts = 0;
    window->OnFirstInput = [&] { ++alerts; };
    window->WatchFirstInput();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseMove(window->Button("BitBtn1"));
    QTest::keyClick(window.get(), Qt::Key_Right);
    QTest::mouseMove(window->Button("BitBtn2"));
    // Two mouse moves and a key press were sent, and they count as one first input.
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(window->AlertaExecutado());
    // A window that closes now starts none.
    THOTELJanelaMenuPrincipal closing(context.Svc());
    int none = 0;
    closing.OnFirstInput = [&] { ++none; };
    // Set before the watch starts, so the key press below finds a window already closing.
    closing.SetCloseNowFlag();
    closing.show();
    closing.WatchFirstInput();
    closing.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&closing));
    QTest::keyClick(&closing, Qt::Key_Right);
    EXPECT_EQ(none, 0);
}

}  // namespace
}  // namespace quarvel
