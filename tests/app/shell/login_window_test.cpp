// The login window, drawn offscreen: its layout around the pictures, the
// forgotten-password label, the prefill, and how it closes.

#include "app/access/ui/login_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/shell/app_context.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/app_environment.h"
#include "tests/support/app/scripted_dialogs.h"
#include "tests/support/build_paths.h"

namespace quarvel {
namespace {

// The expected sizes follow one rule: the width is the largest of 340 plus the left picture, the
// top picture and the bottom picture; the height is top plus bottom plus the larger of 132 and the
// left picture, plus 28. For "all three" that gives max(24 + 340, 100, 200) = 364 and 20 + 132 +
// 11 + 28 = 191.
TEST(LoginLayoutTest, TheWindowGrowsAroundItsPictures) {
    struct Case {
        const char* what;
        QSize top, left, bottom;
        QSize outer;
    };
    const Case cases[] = {
        {"no pictures", {0, 0}, {0, 0}, {0, 0}, {340, 160}},
        {"a wide top picture sets the width", {500, 40}, {0, 0}, {0, 0}, {500, 40 + 132 + 28}},
        {"a tall left picture sets the height", {0, 0}, {60, 300}, {0, 0}, {400, 328}},
        {"a short left picture leaves the panel's height", {0, 0}, {50, 24}, {0, 0}, {390, 160}},
        {"all three", {100, 20}, {24, 50}, {200, 11}, {364, 20 + 132 + 11 + 28}},
        {"a wide bottom picture", {0, 0}, {0, 0}, {700, 30}, {700, 190}},
    };
    for (const Case& c : cases) {
        const LoginLayout layout = ComputeLoginLayout(c.top, c.left, c.bottom);
        EXPECT_EQ(layout.Outer, c.outer) << c.what;
        EXPECT_EQ(layout.TopHeight, c.top.height()) << c.what;
        EXPECT_EQ(layout.LeftWidth, c.left.width()) << c.what;
        EXPECT_EQ(layout.BottomHeight, c.bottom.height()) << c.what;
    }
    // Integer halves, on a screen that does not start at the origin.
    EXPECT_EQ(CentredOn(QRect(0, 0, 1025, 769), QSize(341, 161)), QPoint(512 - 170, 384 - 80));
    // The screen's own left edge has to be added: 1920 + 640 - 170 = 2390. Without it the window
    // would land at 470, on the neighbouring screen.
    EXPECT_EQ(CentredOn(QRect(1920, 0, 1280, 1024), QSize(340, 160)), QPoint(1920 + 640 - 170, 512 - 80));
}

// An access whose database is never reached.
class OfflineAccess : public TACDefine {
public:
    using TACDefine::TACDefine;
    bool IsConnected() override { return false; }
    bool TableExists(const QString&) override { return false; }
    // Records the login instead of mailing it, so a test can count the requests and read whom they
    // were for.
    void SendForgottenPassword(const QString& login) override { forgotten.push_back(login); }
    QStringList forgotten;
};

// Fills one value per pixel, width times height of them, so that Pixels agrees with the stated
// size. The product is taken in int before the cast, so sizes must be small and not negative.
AccessPicture Picture(int width, int height) {
    AccessPicture p;
    p.Width = width;
    p.Height = height;
    p.Pixels.assign(static_cast<size_t>(width * height), 0xff3366ccu);
    return p;
}

class LoginWindowTest : public test::ShellDeskTest {
protected:
    // Built on the base fixture's services, which therefore exist first. Each test gets a fresh
    // fixture, so texts, pictures and the active user changed in one test do not reach the next.
    OfflineAccess access{context.Svc()};
};

TEST_F(LoginWindowTest, ThePicturesTakeTheirBandsAndThePanelTheRest) {
    access.BuiltinTexts.Login.LeftImage = Picture(60, 300);
    access.BuiltinTexts.Login.TopImage = Picture(120, 16);
    LoginWindow window(access);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // 60 + 340 wide and 16 + 300 high. The 28 that the layout's Outer adds to the height is not
    // part of size().
    EXPECT_EQ(window.size(), QSize(400, 316));
    // The band spans the whole 400 of the window, although its picture is only 120 wide.
    EXPECT_EQ(window.findChild<QWidget*>("PTop")->geometry(), QRect(0, 0, 400, 16));
    EXPECT_EQ(window.findChild<QWidget*>("PLeft")->geometry(), QRect(0, 16, 60, 300));
    EXPECT_EQ(window.findChild<QWidget*>("PBottom")->height(), 0);
    EXPECT_EQ(window.findChild<QWidget*>("Panel1")->geometry().topLeft(), QPoint(60, 16));
    EXPECT_EQ(window.windowTitle(), access.BuiltinTexts.Login.WindowCaption);
    const QString folder = QString::fromUtf8(VRD_ARTIFACTS_DIR) + "/screenshots";
    // Saving a pixmap does not create missing folders, so the folder must exist before the grab is
    // saved.
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + "/login_window_pictures.png"));
}

TEST_F(LoginWindowTest, TheForgottenPasswordLabelIsEnabledExactlyWhileALoginIsTyped) {
    LoginWindow window(access);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The padlock on the left, shorter than the panel.
    EXPECT_EQ(access.BuiltinTexts.Login.LeftImage.Height, 24);
    // The picture adds to the width only: with 24 against the panel's 132, the panel decides the
    // height.
    EXPECT_EQ(window.size(), QSize(340 + access.BuiltinTexts.Login.LeftImage.Width, 132));
    QLabel* label = window.LbEsqueci();
    EXPECT_FALSE(label->isEnabled());
    QTest::keyClicks(window.EditUsuario(), "p");
    EXPECT_TRUE(label->isEnabled());
    QTest::keyClicks(window.EditUsuario(), "elvon");
    EXPECT_TRUE(label->isEnabled());
    window.EditUsuario()->clear();
    EXPECT_FALSE(label->isEnabled());
    // Typing never shows it: that is the mail template's business.
    EXPECT_FALSE(label->isVisibleTo(&window));
    // Shown, a click asks the mail for the login typed, only while enabled.
    label->show();
    // The box was cleared above, so the label is disabled here and the click must leave the list
    // empty.
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(access.forgotten.isEmpty());
    QTest::keyClicks(window.EditUsuario(), "recepcao");
    QTest::mouseClick(label, Qt::LeftButton);
    // Comparing the whole list also shows that one click makes exactly one request.
    EXPECT_EQ(access.forgotten, QStringList{"recepcao"});
    // Hidden again so that the screenshot shows the window as it normally opens.
    label->hide();
    EXPECT_EQ(window.EditUsuario()->maxLength(), 15);
    EXPECT_EQ(window.EditSenha()->maxLength(), 64);
    EXPECT_EQ(window.EditSenha()->echoMode(), QLineEdit::Password);
    const QString folder = QString::fromUtf8(VRD_ARTIFACTS_DIR) + "/screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + "/login_window.png"));
}

TEST_F(LoginWindowTest, TheLoginBoxIsPrefilledAsTheSettingsSay) {
    struct Case {
        TGetLoginName mode;
        QString expected;
    };
    // A new window is built for each mode after the setting is written, and its text is read
    // without showing it: the prefill is done by construction.
    for (const Case& c : {Case{TGetLoginName::lnNone, QString()}, Case{TGetLoginName::lnUserName, SystemUserName()},
                          Case{TGetLoginName::lnMachineName, SystemComputerName()}}) {
        access.Login.GetLoginName = c.mode;
        LoginWindow window(access);
        EXPECT_EQ(window.EditUsuario()->text(), c.expected) << static_cast<int>(c.mode);
    }
    // If either system name were empty, its case above would pass even with no prefill at all.
    EXPECT_FALSE(SystemUserName().isEmpty());
    EXPECT_FALSE(SystemComputerName().isEmpty());
}

TEST_F(LoginWindowTest, ClosingIsRefusedUntilSomeoneIsLoggedInAndCancelEndsTheProgram) {
    {
        LoginWindow window(access);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(window.isVisible());
        // A logoff's login: the previous user is still logged in, so the
        // window closes and the program goes on.
        access.ActiveUser.IdUser = 1;
        // Closing directly asks nothing even with a user logged in; it is cancelling that brings
        // up the question.
        EXPECT_TRUE(window.close());
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(context.Svc().End().Requested());
    }
    access.ActiveUser.IdUser = 0;
    for (const bool escape : {false, true}) {
        // Each round needs its own services: an end requested by the button would still be set in
        // the Escape round, which would then pass without proving anything.
        Services other(settings, dialogs, screen);
        OfflineAccess otherAccess{other};
        LoginWindow window(otherAccess);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (escape)
            QTest::keyClick(&window, Qt::Key_Escape);
        else
            window.BtCancela()->click();
        EXPECT_TRUE(other.End().Requested()) << escape;
        EXPECT_FALSE(window.isVisible()) << escape;
    }
}

TEST_F(LoginWindowTest, AfterAWrongPasswordTypingReplacesIt) {
    LoginWindow window(access);
    window.show();
    // Focus is only reported inside the active window, and both hasFocus() and focusWidget() below
    // depend on it.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClicks(window.EditUsuario(), "recepcao");
    QTest::keyClicks(window.EditSenha(), "errada");
    // The answer must be scripted before the click, because the message comes up while the click
    // is being handled.
    dialogs.ExpectMessage(access.BuiltinTexts.CommonMessages.InvalidLogin);
    window.BtOK()->click();
    dialogs.Verify();
    ASSERT_TRUE(window.isVisible());
    EXPECT_TRUE(window.EditSenha()->hasFocus());
    // The keys go to whichever widget holds the focus, as a user's would. Had the old text merely
    // been kept, the box would read "erradacerta".
    QTest::keyClicks(QApplication::focusWidget(), "certa");
    EXPECT_EQ(window.EditSenha()->text(), "certa");
    EXPECT_EQ(window.EditUsuario()->text(), "recepcao");
}

TEST_F(LoginWindowTest, CancellingALogoffsLoginAsksBeforeTheProgramEnds) {
    // A logoff's login: the user before is still logged in.
    access.ActiveUser.IdUser = 1;
    // Escape must come first. Both rounds share the context's services, and the button round
    // finishes by requesting the end, which would break the check that none was requested.
    for (const bool escape : {true, false}) {
        LoginWindow window(access);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto cancel = [&] {
            if (escape)
                QTest::keyClick(&window, Qt::Key_Escape);
            else
                window.BtCancela()->click();
        };
        dialogs.ExpectMessage("Deseja realmente sair do programa 'Perdanova'?", kAnswerNo);
        cancel();
        dialogs.Verify();
        EXPECT_TRUE(window.isVisible()) << escape;
        EXPECT_FALSE(context.Svc().End().Requested()) << escape;
        // The Escape round stops after the refusal; only the button round goes on to answer yes
        // and end the program.
        if (escape) continue;
        dialogs.ExpectMessage("Deseja realmente sair do programa 'Perdanova'?", kAnswerYes);
        cancel();
        dialogs.Verify();
        EXPECT_FALSE(window.isVisible());
        EXPECT_TRUE(context.Svc().End().Requested());
    }
}

}  // namespace
}  // namespace quarvel
