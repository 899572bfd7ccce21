// The link dialog driven through its buttons offscreen, and the wait window
// on Qt's widgets while a mail goes to a fake relay.

#include "app/services/ui/link_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "app/services/mail.h"
#include "app/services/services.h"
#include "app/services/ui/qt_dialogs.h"
#include "tests/support/net/fake_smtp_server.h"
#include "tests/support/net/recording_launcher.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

// Runs act on the link dialog as soon as it is shown.
void WhenShown(std::function<void(QDialog&)> act) {
    // Allocated on the heap because it must outlive this function: the caller opens the blocking
    // dialog afterwards, and the timer ticks inside that dialog's event loop.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (dialog != nullptr && dialog->objectName() == QStringLiteral("LinkAcesso") && dialog->isVisible()) {
                // Stopped before act runs, since act may let events through and another timeout
                // would run it twice. The timer is in the middle of its own signal here, so it is
                // deleted later instead of directly.
                timer->stop();
                timer->deleteLater();
                act(*dialog);
                // Leaves the loop at once: act may have closed the dialog, and the list of widgets
                // was taken before that.
                return;
            }
        }
    });
    timer->start(10);
}

TEST(LinkWindowTest, CopiarAndOkAnswerTrueAndCopiarFillsTheClipboard) {
    test::App();
    TranslationLookup lang{[] { return false; }};
    QtLinkWindow window(lang);
    const QString link = QStringLiteral("https://sho.rt/abc");
    // The main form it is centred on.
    QMainWindow main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    struct Case {
        const char* button;
        bool result;
        bool copied;
    };
    // Copiar and OK both answer true, but only Copiar touches the clipboard; Cancelar answers
    // false and leaves it alone.
    for (const Case& c : {Case{"Copiar", true, true}, Case{"OK", true, false}, Case{"Cancelar", false, false}}) {
        SCOPED_TRACE(c.button);
        // Set anew for each case, or the link copied by Copiar would still be there when OK is
        // checked.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        WhenShown([&](QDialog& dialog) {
            EXPECT_EQ(dialog.size(), QSize(265, 137));
            // No parent is passed to the link window, so it has to find the shown main window by
            // itself.
            EXPECT_EQ(dialog.parentWidget(), &main);
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Link de Acesso"));
            auto* memo = dialog.findChild<QPlainTextEdit*>(QStringLiteral("LinkMemo"));
            ASSERT_NE(memo, nullptr);
            EXPECT_EQ(memo->toPlainText(), link);
            if (std::string(c.button) == "Copiar") test::Screenshot(dialog, QStringLiteral("link_dialog"));
            dialog.findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        });
        EXPECT_EQ(window.LinkAcessoWin(link), c.result);
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied ? link : QStringLiteral("before"));
    }
}

TEST(MailWindowTest, TheWaitWindowShowsTheExchangeAndCloses) {
    test::App();
    vrd::test::TempDir dir;
    // The settings below name this same CA file, so the mail code and the fake server work with
    // one identity.
    vrd::test::TlsIdentity identity(dir.File("ca.pem"));
    vrd::test::SmtpServerOptions options;
    options.ReplyDelayMs = 60;  // slow enough to catch the window at work
    vrd::test::FakeSmtpServer server(identity, options);
    MemorySettings settings;
    settings.WriteString("Mail", "Host", "127.0.0.1");
    // The port is asked of the running server, which therefore has to be created before the
    // settings are filled.
    settings.WriteInteger("Mail", "Port", server.Port());
    settings.WriteString("Mail", "User", "desk@hotel.test");
    settings.WriteString("Mail", "Password", "relay-password");
    settings.WriteString("Mail", "Address", "desk@hotel.test");
    settings.WriteString("Web", "CAFile", QString::fromStdString(identity.CaFile()));
    QtDialogs dialogs;
    QtScreen screen;
    Services services(settings, dialogs, screen);
    // Set afterwards because Services takes the dialogs in its constructor, while the lookup they
    // need belongs to Services.
    dialogs.SetTranslation(&services.Lang());
    vrd::test::RecordingLauncher launcher;
    Mail mail(services, launcher);

    // While the exchange runs: a picture of the window with a status line,
    // and no Cancel button.
    bool seen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Once seen is set, later ticks skip the picture and go straight to the message box
            // below.
            if (w->objectName() != QStringLiteral("WaitWindow") || !w->isVisible() || seen) continue;
            auto* label = w->findChild<QLabel*>(QStringLiteral("WaitLabel"));
            // Ticks that find the window without a status line yet are passed over; a later one
            // tries again.
            if (label == nullptr || !label->text().startsWith(QStringLiteral("Status da conexão = "))) continue;
            seen = true;
            EXPECT_FALSE(w->findChild<QPushButton*>(QStringLiteral("WaitCancel"))->isVisible());
            test::Screenshot(*w, QStringLiteral("wait_window_mail"));
        }
        // The outcome's message box is answered.
        QWidget* modal = QApplication::activeModalWidget();
        // The wait window is left out by name, as it may be the active modal widget itself. The
        // outcome's box has to be answered here, because ShowMailWindow is still waiting and
        // nobody else clicks.
        if (modal != nullptr && modal->objectName() != QStringLiteral("WaitWindow")) {
            if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("OK"))) ok->click();
        }
    });
    // Started before ShowMailWindow, which blocks; the ticks arrive while it processes events.
    watch.start(10);

    MailRequest m;
    m.Subject = QStringLiteral("Aviso de conta");
    m.Body = QStringLiteral("Olá");
    m.Password = QStringLiteral("relay-password");
    m.Recipient = QStringLiteral("guest@example.test");
    m.From = QStringLiteral("clerk@example.test");
    EXPECT_TRUE(mail.ShowMailWindow(m));
    EXPECT_TRUE(seen);
    // By now the window must be closed, and the relay must hold exactly one mail, so nothing was
    // sent twice.
    EXPECT_FALSE(dialogs.WaitWin().IsOpen());
    EXPECT_EQ(server.Mails().size(), 1u);
}

}  // namespace
}  // namespace quarvel
