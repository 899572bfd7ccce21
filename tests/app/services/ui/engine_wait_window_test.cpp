// The engine's progress window in Qt, on a clock the test moves: shown only
// as the model says, Abort stops the work, Background Mode hides it and
// minimises the main window until that comes back.

#include "app/services/ui/engine_wait_window.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/services/services.h"
#include "app/services/ui/qt_dialogs.h"
#include "tests/app/services/ui/offscreen_app.h"

namespace quarvel {
namespace {

// Takes QtEngineDialogs through whole waits on a clock set by hand, so the delay before the window
// shows is tested without sleeping. A wait begins with WaitStart, reports percentages through
// WaitProgress as the time moves, and ends with WaitFinish, after which Window() is null.
// WaitProgress answers true while the work may go on and false once Abort was pressed.
class EngineWaitWindowTest : public test::QtServicesTest {
protected:
    int64_t now = 0;
    // The lambda reads now on each call, so a plain assignment in a test moves the engine's time.
    QtEngineDialogs engine{services, [this] { return now; }};
    bool Shown() { return engine.Window() != nullptr && engine.Window()->isVisible(); }
};

TEST_F(EngineWaitWindowTest, WorkHalfDoneWithinTheDelayNeverShowsTheWindow) {
    engine.WaitStart("Copying table");
    now = 200;
    EXPECT_TRUE(engine.WaitProgress(30));
    EXPECT_FALSE(Shown());
    // At 51 percent the work is past half, and the window stays away even at 900. In the next test
    // 20 percent at 600 brings it up.
    now = 450;
    EXPECT_TRUE(engine.WaitProgress(51));
    now = 900;
    EXPECT_TRUE(engine.WaitProgress(80));
    EXPECT_FALSE(Shown());
    engine.WaitFinish();
    EXPECT_EQ(engine.Window(), nullptr);
}

TEST_F(EngineWaitWindowTest, SlowWorkShowsTheWindowAndAbortStopsIt) {
    engine.WaitStart("Repairing database");
    now = 100;
    EXPECT_TRUE(engine.WaitProgress(10));
    EXPECT_FALSE(Shown());
    now = 600;
    EXPECT_TRUE(engine.WaitProgress(20));
    // Fatal, because the window pointer is used right below.
    ASSERT_TRUE(Shown());
    QDialog* w = engine.Window();
    EXPECT_EQ(w->windowTitle(), "Please Wait...");
    EXPECT_EQ(w->size(), QSize(312, 118));
    EXPECT_EQ(w->findChild<QLabel*>("lMessage")->text(), "Repairing database");
    EXPECT_EQ(w->findChild<QProgressBar*>("pb")->value(), 20);
    EXPECT_EQ(w->findChild<QPushButton*>("btnCancel")->text(), "Abort");
    EXPECT_EQ(w->findChild<QPushButton*>("btnBgMode")->text(), "Background Mode");
    test::Screenshot(*w, "engine_wait_window");
    // Past the limit it stays up once shown.
    EXPECT_TRUE(engine.WaitProgress(70));
    EXPECT_TRUE(Shown());
    // The click itself stops nothing in the caller; the false from the next WaitProgress tells it
    // to stop.
    QTest::mouseClick(w->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
    EXPECT_FALSE(engine.WaitProgress(71));
    engine.WaitFinish();
    EXPECT_EQ(engine.Window(), nullptr);
}

TEST_F(EngineWaitWindowTest, BackgroundModeHidesUntilTheMainWindowComesBack) {
    QMainWindow main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    engine.WaitStart("Changing database settings");
    now = 600;
    engine.WaitProgress(5);
    ASSERT_TRUE(Shown());
    QTest::mouseClick(engine.Window()->findChild<QPushButton*>("btnBgMode"), Qt::LeftButton);
    EXPECT_FALSE(Shown());
    EXPECT_TRUE(engine.Model().Minimised());
    // Far beyond the delay, yet the window stays hidden while the model counts as minimised.
    now = 2000;
    EXPECT_TRUE(engine.WaitProgress(10));
    EXPECT_FALSE(Shown());
    // The user brings the program back: the delay runs again.
    main.showNormal();
    QCoreApplication::processEvents();
    EXPECT_FALSE(engine.Model().Minimised());
    // The delay now counts from the return at 2000: 2100 is too early, while 2700 is 700 later and
    // shows the window.
    now = 2100;
    engine.WaitProgress(12);
    EXPECT_FALSE(Shown());
    now = 2700;
    engine.WaitProgress(15);
    EXPECT_TRUE(Shown());
    engine.WaitFinish();
}

TEST_F(EngineWaitWindowTest, WaitShowShowsAtOnce) {
    engine.WaitStart("Repairing database");
    // The clock still stands at 0, so only this call can have brought the window up.
    engine.WaitShow();
    EXPECT_TRUE(Shown());
    EXPECT_TRUE(engine.WaitProgress(90));
    EXPECT_TRUE(Shown());
    engine.WaitFinish();
}

}  // namespace
}  // namespace quarvel
