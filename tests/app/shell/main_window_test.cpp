// The main window's stand-in and the guard around the event loop, drawn
// offscreen.

#include "app/shell/ui/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "app/admin/desk_network.h"
#include "app/services/guard.h"
#include "app/shell/app_context.h"
#include "app/shell/ui/guarded_application.h"
#include "platform/rtl/errors.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/app_environment.h"
#include "tests/support/app/scripted_dialogs.h"
#include "tests/support/build_paths.h"

namespace quarvel {
namespace {

// Saves a picture of the window among the build's artefacts for review.
void Screenshot(QWidget& window, const QString& name) {
    const QString folder = QString::fromUtf8(VRD_ARTIFACTS_DIR) + "/screenshots";
    // Creates missing parent folders too, and succeeds when the folder is already there.
    QDir().mkpath(folder);
    // grab() renders the widget itself, and save() picks the format from the suffix. It returns
    // false when the file cannot be written, which fails the test.
    EXPECT_TRUE(window.grab().save(folder + "/" + name + ".png"));
}

// An object whose event handler fails.
class Failing : public QObject {
public:
    // Has to be set before a User event arrives, since calling an empty std::function throws an
    // exception of its own.
    std::function<void()> fail;
    bool event(QEvent* e) override {
        // User events are the trigger; the rest go to QObject as usual. What fail throws leaves
        // through event() to whoever delivered it.
        if (e->type() == QEvent::User) {
            fail();
            return true;
        }
        return QObject::event(e);
    }
};

using MainWindowTest = test::ShellDeskTest;

// The window lives in an inner block, so that the last two checks can ask the context what it
// reports once the window is gone.
TEST_F(MainWindowTest, StandInHasTheCaptionAndTheStatusPanels) {
    context.Start();
    {
        THOTELJanelaMenuPrincipal window(context.Svc());
        // The mouse is nowhere near: no button's hint shows.
        QCursor::setPos(10000, 10000);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.windowTitle(), "Quarvel - Perdanova");
        // The test makes no call to register the window: building it is enough, and destroying it
        // must clear the pointer again.
        EXPECT_EQ(context.Svc().MainWindow(), &window);
        ASSERT_NE(window.findChild<QProgressBar*>("StatusPanel0"), nullptr);
        // Starts at 1 because panel 0 is the progress bar looked up above, not a label.
        for (int i = 1; i < THOTELJanelaMenuPrincipal::kPanelCount; ++i)
            EXPECT_NE(window.findChild<QLabel*>(QString("StatusPanel%1").arg(i)), nullptr) << i;
        EXPECT_EQ(window.Panel(1)->text(), "Quarvel - Perdanova");
        QStatusTipEvent hint("Registrar a entrada do hóspede");
        // sendEvent delivers at once, so the event may live on the stack and its effect can be
        // read on the next line.
        QCoreApplication::sendEvent(&window, &hint);
        EXPECT_EQ(window.Panel(1)->text(), "Registrar a entrada do hóspede");
        window.SetUserLine("Usuário: ana");
        QStatusTipEvent none("");
        QCoreApplication::sendEvent(&window, &none);
        // An empty tip ends the hint, and the panel returns to the user line, which was set while
        // the hint was still showing.
        EXPECT_EQ(window.Panel(1)->text(), "Usuário: ana");

        // The record loops drive the first panel.
        context.DM()->ProcessDataSet(nullptr, 1, true, 2);
        // Record 1 of 2 gives 50 per cent.
        EXPECT_EQ(window.ProgressPanel()->value(), 50);
        Screenshot(window, "main_window_stand_in");
        context.DM()->ProcessDataSet(nullptr, 2, true, 2);
        // After record 2 of 2 the bar is back at 0 instead of resting at 100.
        EXPECT_EQ(window.ProgressPanel()->value(), 0);

        // The close-now flag stops the translation.
        EXPECT_FALSE(context.Svc().PegaFecharAgora());
        window.SetFlagFecharAgora(true);
        EXPECT_TRUE(context.Svc().PegaFecharAgora());
        context.Svc().Tr(Pt("Tradução"));
        // With the flag set, Tr must not have entered the new text in dictionary 28.
        EXPECT_FALSE(context.Svc().Lang().ListLangDicionario[28].Items.contains("Tradução"));
    }
    EXPECT_EQ(context.Svc().MainWindow(), nullptr);
    // The destroyed window had its flag set, so this shows that the answer came from the window
    // and did not outlive it.
    EXPECT_FALSE(context.Svc().PegaFecharAgora());
}

// What the network notices ask of the main window: a dialog is a modal
// window or another visible top-level window; the board's timer and action.
TEST_F(MainWindowTest, StandInAnswersTheNetworkNotices) {
    context.Start();
    THOTELJanelaMenuPrincipal window(context.Svc());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    context.SetNetworkWindow(&window);
    // The context hands the window on to the desk's network object.
    EXPECT_EQ(context.DM()->Rede().Window(), &window);
    EXPECT_FALSE(window.DialogOpen());
    {
        QDialog dialog(&window);
        dialog.show();
        EXPECT_TRUE(window.DialogOpen());
        dialog.hide();
        EXPECT_FALSE(window.DialogOpen());
        // Without a parent a widget is a window of its own, so it counts as a dialog although it
        // is a plain QWidget. It is destroyed at the end of the block, and the check after it
        // expects no dialog again.
        QWidget other;
        other.show();
        EXPECT_TRUE(window.DialogOpen());
    }
    EXPECT_FALSE(window.DialogOpen());
    EXPECT_FALSE(window.BoardTimerActive());
    window.StartBoardTimer();
    EXPECT_TRUE(window.BoardTimerActive());
    // Single shot: one start gives one timeout, and the timer then stops by itself.
    EXPECT_TRUE(window.TimerInfApart()->isSingleShot());
    EXPECT_FALSE(window.AtualizaInfApart()->isVisible());
    window.ShowBoardRefreshAction();
    EXPECT_TRUE(window.AtualizaInfApart()->isVisible());
    EXPECT_FALSE(window.CloseNowFlag());
    window.SetCloseNowFlag();
    EXPECT_TRUE(context.Svc().PegaFecharAgora());
    // The window is local and goes before the fixture's context, so its pointer is withdrawn
    // first.
    context.SetNetworkWindow(nullptr);
}

// The slot is wrapped in Guarded, which catches what it throws. The first click throws an
// AppError, whose text is shown; the second throws EAbort, which ends the action without a
// message. Hence two clicks but one message.
TEST_F(MainWindowTest, AFailingSlotIsShownOnceAndTheWindowStays) {
    context.Start();
    THOTELJanelaMenuPrincipal window(context.Svc());
    window.show();
    auto* button = new QPushButton("Falhar", &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, &window, Guarded([&] {
                         ++clicks;
                         if (clicks == 1) throw AppError({Pt("O banco de dados não foi aberto.")});
                         throw vrd::rtl::EAbort();
                     }));
    dialogs.ExpectMessage("O banco de dados não foi aberto.");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(dialogs.Lines("message").size(), 1u);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isEnabled());
}

// Here no Guarded wrapper stands in between: the exceptions leave event() itself, and the
// application object of the fixture has to catch them. A runtime_error is shown with its own text,
// and EAbort passes silently.
TEST_F(MainWindowTest, WhatEscapesAHandlerIsCaughtByTheApplication) {
    Failing failing;
    failing.fail = [] { throw std::runtime_error("Falha no evento"); };
    dialogs.ExpectMessage("Falha no evento");
    // postEvent takes ownership of the event, so it has to come from new.
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    // Delivers the posted event now, so that the failure happens before fail is replaced below.
    QCoreApplication::sendPostedEvents(&failing);
    failing.fail = [] { throw vrd::rtl::EAbort(); };
    QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&failing);
    EXPECT_EQ(dialogs.Lines("message").size(), 1u);
    // The event loop goes on.
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    // The zero timer needs a running event loop; were the loop harmed by the exceptions, later
    // would stay false.
    QTest::qWait(20);
    EXPECT_TRUE(later);
}

}  // namespace
}  // namespace quarvel
