// What the main window does for the installer and the update alert,
// offscreen: it holds the program's lock file and serves the close socket
// (the installer's RunningCopy speaks to it), it reads, switches and saves
// the alert's menu tick, and its closing waits for the alert's worker
// without asking the alert's question.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTest>
#include <cstring>
#include <thread>

#include "app/admin/downloads.h"
#include "app/admin/installer.h"
#include "app/admin/program_lock.h"
#include "app/services/web.h"
#include "app/shell/ui/main_window.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/net/fake_https_server.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

class MainWindowDutiesTest : public test::ShellDeskTest {
protected:
    void SetUp() override { context.Start(); }
    QString Path(const char* name) { return QString::fromStdString(files.File(name)); }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    // The installer's side, on this test's files.
    RunningCopy Installer() {
        RunningCopy copy;
        copy.LockFile = Path("quarvel.lock");
        copy.SocketPath = Path("quarvel.sock");
        return copy;
    }
    // Waits (bounded, for a loaded machine) until the window has gone.
    static bool Closed(QWidget& window) { return QTest::qWaitFor([&] { return !window.isVisible(); }, 60000); }

    vrd::test::TempDir files;
};

// A socket file as a copy that died leaves it: bound, never unlinked.
void LeaveDeadSocket(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST_F(MainWindowDutiesTest, TheInstallerClosesTheWindowThroughItsSocket) {
    LeaveDeadSocket(Path("quarvel.sock"));
    const RunningCopy copy = Installer();
    struct Case {
        const char* name;
        char request;
        bool othersAsked;
    };
    for (const Case& c : {Case{"close now", '0', false}, Case{"close the others first", '1', true}}) {
        SCOPED_TRACE(c.name);
        {
            THOTELJanelaMenuPrincipal window(context.Svc());
            int othersAsked = 0;
            window.OnCloseOthers = [&] { ++othersAsked; };
            window.show();
            ASSERT_TRUE(window.HoldProgramLock(copy.LockFile, copy.SocketPath));
            // The lock file names this process, and a second copy cannot
            // take it.
            EXPECT_EQ(copy.LockedProcess(), static_cast<qint64>(::getpid()));
            EXPECT_FALSE(ProgramLock(copy.LockFile, copy.SocketPath).Hold());

            // A request the protocol does not know changes nothing.
            ASSERT_TRUE(copy.Send('x'));
            QTest::qWait(50);
            EXPECT_TRUE(window.isVisible());

            ASSERT_TRUE(copy.Send(c.request));
            ASSERT_TRUE(Closed(window));
            EXPECT_TRUE(window.CloseNowFlag());
            EXPECT_EQ(othersAsked, c.othersAsked ? 1 : 0);
        }
        // Gone with the window: the socket answers nobody, the lock file
        // names no process and is free again.
        EXPECT_FALSE(copy.Send('0'));
        EXPECT_FALSE(QFileInfo::exists(copy.SocketPath));
        EXPECT_EQ(copy.LockedProcess(), 0);
        EXPECT_TRUE(ProgramLock(copy.LockFile, copy.SocketPath).Hold());
    }
}

TEST_F(MainWindowDutiesTest, TheLockAndSocketAreThisUsersAlone) {
    ProgramLock lock(Path("quarvel.lock"), Path("quarvel.sock"));
    // Serving needs the lock.
    EXPECT_FALSE(lock.Serve([](char) {}));
    ASSERT_TRUE(lock.Hold());
    ASSERT_TRUE(lock.Serve([](char) {}));
    EXPECT_EQ(QFileInfo(lock.LockFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                          QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(lock.SocketPath()).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // A lock file that is a symbolic link is not followed.
    const QString elsewhere = Path("elsewhere");
    ASSERT_TRUE(QFile::link(elsewhere, Path("link.lock")));
    EXPECT_FALSE(ProgramLock(Path("link.lock"), Path("link.sock")).Hold());
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
}

TEST_F(MainWindowDutiesTest, TheAlertTickIsReadFromTheSettingsAndSavedByTheClick) {
    THOTELJanelaMenuPrincipal window(context.Svc());
    window.BuildMenus(context.Menu());
    QAction* action = window.MenuAction("AlertarAtualizacaoInternet");
    ASSERT_NE(action, nullptr);
    const MenuItem* item = context.Menu().Find("AlertarAtualizacaoInternet");
    // A new installation: on.
    window.ReadAlertTick();
    EXPECT_TRUE(window.AlertTicked());
    EXPECT_TRUE(item->Checked);
    EXPECT_TRUE(action->isCheckable());
    EXPECT_TRUE(action->isChecked());
    // Switched off and on again, saved each time.
    window.AlertarAtualizacaoInternetClick();
    EXPECT_EQ(settings.ReadString("Config", "AlertProgUpdate"), "0");
    EXPECT_FALSE(window.AlertTicked());
    EXPECT_FALSE(item->Checked);
    EXPECT_FALSE(action->isChecked());
    window.AlertarAtualizacaoInternetClick();
    EXPECT_EQ(settings.ReadString("Config", "AlertProgUpdate"), "1");
    EXPECT_TRUE(window.AlertTicked());
    // The next start reads what was saved.
    settings.WriteString("Config", "AlertProgUpdate", "0");
    THOTELJanelaMenuPrincipal next(context.Svc());
    next.BuildMenus(context.Menu());
    next.ReadAlertTick();
    EXPECT_FALSE(next.AlertTicked());
    EXPECT_FALSE(next.MenuAction("AlertarAtualizacaoInternet")->isChecked());
}

// The alert's worker found a newer update and queued its question when the
// window closes: the closing waits for it, and the question is not asked.
TEST_F(MainWindowDutiesTest, ClosingWaitsForTheAlertAndAsksNothing) {
    vrd::test::TlsIdentity identity{files.File("ca.pem")};
    const QDateTime newer = QFileInfo(QCoreApplication::applicationFilePath()).lastModified().toUTC().addDays(1);
    vrd::test::HttpAnswer update;
    update.Headers =
        "Last-Modified: " + QLocale::c().toString(newer, "ddd, dd MMM yyyy hh:mm:ss").toStdString() + " GMT\r\n";
    vrd::test::HttpAnswer site;
    site.Body = "Perdanova";
    vrd::test::FakeHttpsServer server(identity, {}, 120000);
    server.ServeFile("/", site);
    server.ServeFile("/quarvel-novo", update);
    const QString base = QString::fromStdString(server.Base());
    settings.WriteString("Web", "Site", base);
    settings.WriteString("Web", "UpdateURL", base);
    settings.WriteString("Web", "UpdateFile", "quarvel-novo");
    settings.WriteString("Web", "CAFile", QString::fromStdString(identity.CaFile()));
    context.WebSvc().SetInterfaces([] { return std::vector<NetInterface>{{"eth0", true, false}}; });

    Downloads& alert = *context.Updates();
    THOTELJanelaMenuPrincipal window(context.Svc());
    window.BuildMenus(context.Menu());
    window.ReadAlertTick();
    alert.AlertTicked = [&window] { return window.AlertTicked(); };
    int checks = 0;
    window.UpdateAlertBusy = [&] {
        ++checks;
        return alert.AlertandoAtualizacao();
    };
    window.AlertWaitMs = 1;
    window.show();
    std::thread worker([&alert] { alert.Alertas(); });
    worker.join();
    // The question waits in the queue.
    ASSERT_TRUE(alert.AlertandoAtualizacao());
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/", "/quarvel-novo"}));
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(alert.AlertandoAtualizacao());
    EXPECT_TRUE(window.CloseNowFlag());
    EXPECT_GE(checks, 2);
    EXPECT_TRUE(dialogs.Lines("message").empty());
}

TEST_F(MainWindowDutiesTest, ClosingGivesUpOnAnAlertThatNeverEnds) {
    THOTELJanelaMenuPrincipal window(context.Svc());
    int checks = 0;
    window.UpdateAlertBusy = [&checks] {
        ++checks;
        return true;
    };
    window.AlertWaitMs = 1;
    window.AlertWaitSteps = 5;
    window.show();
    window.close();
    EXPECT_FALSE(window.isVisible());
    // Once before the wait, then once before each of its five pauses.
    EXPECT_EQ(checks, 6);
    // Not busy: no wait, and the flag is left alone.
    THOTELJanelaMenuPrincipal idle(context.Svc());
    idle.UpdateAlertBusy = [] { return false; };
    idle.show();
    idle.close();
    EXPECT_FALSE(idle.CloseNowFlag());
}

}  // namespace
}  // namespace quarvel
