// The installer's logic with a window of record: the target and the mode,
// the folder button, install and its failure, closing a running copy
// (a forked stand-in of the program serving the socket), and uninstall.

#include "app/admin/installer.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstring>

#include "app/admin/database_admin.h"
#include "app/admin/zip_archive.h"
#include "platform/files/file.h"
#include "tests/app/admin/desk_fixture.h"
#include "tests/support/net/recording_launcher.h"
#include "tests/support/scoped_env.h"

namespace quarvel::test {
namespace {

using vrd::test::DialogAnswer;
using vrd::test::DialogKind;

// Keeps what the installer last showed, so the tests read plain fields where a real window would
// have widgets. Texts, target and flags hold just their latest value, while progress keeps the
// whole sequence of percentages.
class RecordWindow : public InstallerWindow {
public:
    void SetTarget(const QString& folder) override { target = folder; }
    // Hands back what SetTarget stored, so the installer and the test see the same folder when the
    // target is read from the window.
    QString Target() const override { return target; }
    void SetTexts(const QString& c, const QString& f, const QString& h, bool u) override {
        caption = c;
        first = f;
        hint = h;
        updateMode = u;
    }
    void SetReady(bool r) override { ready = r; }
    void SetProgress(int percent) override { progress.push_back(percent); }
    void CloseWindow() override { closed = true; }
    // An empty folderAnswer plays a cancelled folder dialog: the result is false and the caller's
    // folder is left untouched. A test that wants a choice sets folderAnswer before the call.
    bool SelectFolder(const QString&, QString& folder) override {
        if (folderAnswer.isEmpty()) return false;
        folder = folderAnswer;
        return true;
    }
    QString target, caption, first, hint, folderAnswer;
    bool updateMode = false;
    bool ready = true;
    bool closed = false;
    std::vector<int> progress;
};

// Makes the missing parent folders first, because QFile::open does not create them. An existing
// file is truncated, so a second call replaces the content. A failed ASSERT leaves only this
// helper, and the calling test goes on with the failure recorded.
void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A stand-in of a running program: named name, serving socket (unless
// noSocket) and ending on the requests in endsOn.
struct FakeCopy {
    // The mode names the request byte that ends the child. EndsOnOne leaves on '1', EndsOnZero
    // ignores '1' and leaves on '0', NeverEnds reads both and stays, and NoSocket has nothing to
    // connect to.
    enum Mode { EndsOnOne, EndsOnZero, NoSocket, NeverEnds };
    pid_t pid = -1;
    // Only the parent returns from here; the child stays inside the fork branch until it exits or
    // is killed. The old socket file goes first, because bind fails on a path that exists and
    // because the parent takes the appearance of the file as the sign that the child is up.
    FakeCopy(const std::string& socketPath, Mode mode, const char* name = "quarvel") {
        ::unlink(socketPath.c_str());
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_NAME, name, 0, 0, 0);
            // The child without a socket just sleeps. The loop is needed because pause returns
            // once a signal handler has run.
            if (mode == NoSocket) {
                for (;;) ::pause();
            }
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            // The structure was zeroed above and at most its size less one is copied, so the path
            // stays terminated. A longer path would be cut, and the parent would then wait for a
            // file that never appears under the full name.
            std::strncpy(a.sun_path, socketPath.c_str(), sizeof a.sun_path - 1);
            // The child leaves through _exit, here and below, so that it does not run the exit
            // handlers or flush the buffered output it inherited from the test process.
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
            // One client is served at a time and one byte is read from each connection, so two
            // requests need two connections. A client that closes without sending gives a read of
            // 0 and is ignored.
            for (;;) {
                const int c = ::accept(fd, nullptr, nullptr);
                if (c < 0) continue;
                char request = 0;
                const ssize_t n = ::read(c, &request, 1);
                ::close(c);
                if (n != 1) continue;
                if ((mode == EndsOnOne && request == '1') || (mode == EndsOnZero && request == '0')) ::_exit(0);
            }
        }
        // Serving once the socket exists (the stand-in without one at once).
        for (int i = 0; i < 1000 && mode != NoSocket && !QFileInfo::exists(QString::fromStdString(socketPath)); ++i)
            QThread::msleep(10);
        // Its name is set once /proc shows it.
        for (int i = 0; i < 1000; ++i) {
            // Until prctl has run, the child still carries the name of the test process, and a
            // check by name would take it for another program. The kernel ends the entry with a
            // newline, hence trimmed, and keeps at most 15 characters, so a longer name would
            // never match. The loop gives up after 1000 waits of 10 ms, about ten seconds.
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == QByteArray(name)) break;
            QThread::msleep(10);
        }
    }
    // Works for a child that still runs and for one that has already ended. An ended child keeps
    // its number until waitpid collects it, so the signal cannot reach an unrelated process that
    // was given the same number.
    ~FakeCopy() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// Members are built in the order declared and destroyed in reverse. The installer comes last
// because it is given the desk, the running copy and the launcher, and so it is also the first to
// go.
class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Lock and socket lie in the test's own folder, so a copy of the program that really runs
        // on the machine is not found or asked to close.
        copy.LockFile = QString::fromStdString(env.Dir().File("quarvel.lock"));
        copy.SocketPath = QString::fromStdString(env.Dir().File("quarvel.sock"));
        copy.CheckMs = 20;
        copy.CheckCount = 5;
        installer.SetWindow(&window);
        // The source has a different name from the installed program. A test that finds
        // \"quarvel\" in the target thus also shows that the copy was renamed.
        installer.ProgramFile = QString::fromStdString(env.Dir().File("baixados/quarvel-novo"));
        Write(installer.ProgramFile, "#!/bin/sh\necho novo\n");
    }
    void TearDown() override { installer.SetWindow(nullptr); }
    QString Home() { return QString::fromStdString(env.Dir().File("home")); }
    // Follows HOME, which the home member points into the test folder. The trailing slash lets
    // callers append a file name directly.
    QString DefaultTarget() { return Home() + "/.local/opt/Quarvel/"; }
    // Writes the process number as plain decimal text. This is how a test tells the running copy
    // which process to look at.
    void LockNames(pid_t pid) { Write(copy.LockFile, QByteArray::number(pid)); }

    vrd::test::AppEnvironment env;
    // Must stay below env, whose folder the initializer asks for.
    vrd::test::ScopedEnv home{"HOME", env.Dir().File("home")};
    Desk desk;
    RunningCopy copy;
    vrd::test::RecordingLauncher launcher;
    RecordWindow window;
    Installer installer{desk.services, desk.dm->Admin(), copy, launcher};
};

// ---------------------------------------------------------------- target and mode

TEST_F(InstallerTest, TheTargetAndTheModeFollowAnEarlierInstallation) {
    // Arrangement and expected target are functions because they have to run inside the loop,
    // after the leftovers of the previous case are removed. Files written while the table is built
    // would be wiped before use.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<QString()> target;
        bool update;
    };
    const QString soft = QString::fromStdString(env.Dir().File("programa/"));
    // An installation is recognised in two ways: SoftPath names a folder that holds the program,
    // or the default target holds at least the database. In the third case no program file exists,
    // and the mode is still an update.
    const Case cases[] = {
        {"none", [] {}, [&] { return DefaultTarget(); }, false},
        {"SoftPath holding the program",
         [&] {
             Write(soft + "quarvel", "x");
             desk.settings.WriteString("Config", "SoftPath", soft);
         },
         [&] { return soft; }, true},
        {"the target holding only the database", [&] { Write(DefaultTarget() + "Quarvel.VRD", "x"); },
         [&] { return DefaultTarget(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the setting and both folders are cleared for each.
        // Otherwise the SoftPath of the second case would still be in place when the third expects
        // the default target.
        desk.settings.WriteString("Config", "SoftPath", "");
        QDir(soft).removeRecursively();
        QDir(DefaultTarget()).removeRecursively();
        c.arrange();
        installer.DefinePastaInstalacao();
        installer.TextosInstalador();
        EXPECT_EQ(window.target, c.target());
        // On a first installation PastaInstalada stays empty although the window already shows the
        // default target. The two agree only in update mode.
        EXPECT_EQ(installer.PastaInstalada, c.update ? c.target() : QString());
        EXPECT_EQ(window.updateMode, c.update);
        EXPECT_EQ(window.caption, (c.update ? "Programa de Atualização " : "Programa de Instalação ") +
                                      desk.services.GetVersion());
        EXPECT_EQ(window.first, c.update ? "Atual&izar" : "&Instalar");
    }
}

TEST_F(InstallerTest, TheFolderButtonRefusesAFolderWithoutAnInstallation) {
    const QString soft = QString::fromStdString(env.Dir().File("programa/"));
    // A valid earlier installation gives the window a known target, which the refused choice must
    // not replace.
    Write(soft + "quarvel", "x");
    desk.settings.WriteString("Config", "SoftPath", soft);
    installer.DefinePastaInstalacao();
    const QString empty = QString::fromStdString(env.Dir().File("vazia"));
    QDir().mkpath(empty);
    window.folderAnswer = empty;
    // The picked folder exists but is empty. Its path was given without a final slash and the
    // message shows one, so the installer completes the path before it checks and reports it.
    desk.dialogs.ExpectMessage("A pasta '" + empty + "/' não possui uma instalação prévia do programa "
                               "'Quarvel - Perdanova'!",
                               kAnswerRetry);
    installer.SelecionaPastaInstalacao();
    desk.dialogs.Verify();
    EXPECT_EQ(desk.dialogs.Lines("message 2/32").size(), 1u);
    // One message is shown, and afterwards the target is still the earlier installation and not
    // the refused folder.
    EXPECT_EQ(window.target, soft);
}

// ---------------------------------------------------------------- install

TEST_F(InstallerTest, InstallCopiesTheProgramStartsItAndCloses) {
    // Settles the target first; with no earlier installation it is the default folder under the
    // test's HOME.
    installer.DefinePastaInstalacao();
    installer.BotaoInstalarClick(Installer::kInstall);
    const QString target = DefaultTarget() + "quarvel";
    EXPECT_EQ(QFile(target).size(), QFileInfo(installer.ProgramFile).size());
    // Write creates the source without an execute bit, so the installer has to set it on the copy.
    // A plain copy of the permissions would fail here.
    EXPECT_TRUE(QFileInfo(target).isExecutable());
    // A fatal check, because the lines below index the first entry.
    ASSERT_EQ(launcher.Started.size(), 1u);
    EXPECT_EQ(launcher.Started[0].Program, target);
    EXPECT_EQ(launcher.Started[0].Folder, DefaultTarget());
    EXPECT_TRUE(window.closed);
    EXPECT_EQ(window.progress.back(), 100);
    // The progress of an installation goes to the installer's own window, so the separate wait
    // window is not shown.
    EXPECT_EQ(desk.dialogs.Wait().Shows(), 0);
}

TEST_F(InstallerTest, AFailedCopyLeavesTheWindowReady) {
    installer.DefinePastaInstalacao();
    // The copy fails: the program file cannot be read.
    QFile::remove(installer.ProgramFile);
    // The target was settled while the program file was still there, so what fails is the copy
    // itself and not the choice of folder.
    installer.BotaoInstalarClick(Installer::kInstall);
    EXPECT_TRUE(launcher.Started.empty());
    EXPECT_FALSE(window.closed);
    EXPECT_TRUE(window.ready);
    ASSERT_FALSE(window.progress.empty());
    // The bar ends at 0, not at the point where the copy stopped, and the button below still
    // offers a first installation because nothing was installed.
    EXPECT_EQ(window.progress.back(), 0);
    EXPECT_EQ(window.first, "&Instalar");
}

// ---------------------------------------------------------------- a running copy

TEST_F(InstallerTest, ARunningCopyIsAskedToCloseAndEndedOnlyWhenItIsOurs) {
    // The four blocks go through the steps of Close: request '1', then request '0', then ending
    // the process by its number, and leaving a process of another name alone. Sent collects the
    // request bytes, so it shows how far Close had to go.
    const std::string socket = copy.SocketPath.toStdString();
    {
        FakeCopy running(socket, FakeCopy::EndsOnOne);
        LockNames(running.pid);
        EXPECT_TRUE(copy.Close());
        EXPECT_EQ(copy.Sent, "1");
    }
    {
        copy.Sent.clear();
        FakeCopy running(socket, FakeCopy::EndsOnZero);
        LockNames(running.pid);
        EXPECT_TRUE(copy.Close());
        // The child ignores '1' and leaves on '0', so both requests appear, in that order. In the
        // block above the first one was enough and '0' was not sent.
        EXPECT_EQ(copy.Sent, "10");
    }
    {
        copy.Sent.clear();
        FakeCopy running(socket, FakeCopy::NoSocket);
        ::unlink(socket.c_str());
        LockNames(running.pid);
        EXPECT_TRUE(copy.Close());
        // The child is collected only in the destructor of FakeCopy, so the killed process may
        // still be listed as a zombie at this point. Running has to count it as ended.
        EXPECT_FALSE(copy.Running(running.pid));
        EXPECT_EQ(copy.Sent, "");
    }
    {
        // Another program under the locked number: left alone.
        copy.Sent.clear();
        // Differs from the block above only in the process name. Close still reports success,
        // since no copy of this program stands in the way, but the process goes on running.
        FakeCopy other(socket, FakeCopy::NoSocket, "outro");
        LockNames(other.pid);
        EXPECT_TRUE(copy.Close());
        EXPECT_TRUE(copy.Running(other.pid));
        EXPECT_EQ(copy.Sent, "");
    }
}

TEST_F(InstallerTest, ACopyThatWillNotCloseStopsTheCommand) {
    // This child accepts connections and reads both requests but stays. Close then gives up, and
    // the installation must stop before it writes anything.
    FakeCopy running(copy.SocketPath.toStdString(), FakeCopy::NeverEnds);
    LockNames(running.pid);
    installer.DefinePastaInstalacao();
    desk.dialogs.ExpectMessage("O seguinte programa que precisa ser fechado, ainda está aberto e ativo no sistema "
                               "impedindo que este procedimento seja concluído: 'quarvel'");
    installer.BotaoInstalarClick(Installer::kInstall);
    desk.dialogs.Verify();
    EXPECT_EQ(copy.Sent, "10");
    // The process is not killed, although its name matches. That sets it apart from the copy
    // without a socket, which could not be asked at all.
    EXPECT_TRUE(copy.Running(running.pid));
    EXPECT_TRUE(window.ready);
    EXPECT_TRUE(launcher.Started.empty());
    EXPECT_FALSE(QFile::exists(DefaultTarget() + "quarvel"));
}

// ---------------------------------------------------------------- uninstall

TEST_F(InstallerTest, UninstallKeepsTheDatabaseUnlessThatIsConfirmed) {
    // The first four flags arrange the answers and the lock, the last two say what must be left
    // afterwards. backupCancelled has a meaning only together with backup.
    struct Case {
        const char* name;
        bool backup;
        bool backupCancelled;
        bool deleteDatabase;
        bool held;
        bool databaseKept;
        bool removed;  // the program's files
    };
    // A refused backup does not stop the uninstall, but a cancelled save dialog does: program and
    // database both stay. A database held elsewhere survives even after Yes, while the program's
    // files are still removed.
    const Case cases[] = {
        {"No and No", false, false, false, false, true, true},
        {"a backup and Yes", true, false, true, false, false, true},
        {"a cancelled backup", true, true, false, false, true, false},
        {"Yes, the database held elsewhere", false, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString soft = QString::fromStdString(env.Dir().File("programa/"));
        const QString db = env.DataFolder() + "Quarvel.VRD";
        const QString archive = QString::fromStdString(env.Dir().File("copia.zip"));
        QFile::remove(archive);
        QFile::remove(db);
        // An uninstall that emptied the data folder removed it too.
        QDir().mkpath(env.DataFolder());
        CreateHotelFile(db);
        Write(soft + "quarvel", "programa");
        Write(soft + "Docs/modelo.rtm", "x");
        Write(env.DataFolder() + "lang.lng", "x");
        desk.settings.WriteString("Config", "SoftPath", soft);
        Write(installer.SettingsFile, "[Config]\nSoftPath=x\n");
        // The lambda closes the file as soon as it is read, so the test itself does not hold the
        // database open while the uninstall runs.
        const QByteArray before = [&] {
            QFile f(db);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        installer.DefinePastaInstalacao();
        desk.dialogs.ExpectMessage("O banco de dados será excluído! Deseja fazer uma cópia de segurança do banco de "
                                   "dados do programa 'Quarvel'?",
                                   c.backup ? kAnswerYes : kAnswerNo);
        if (c.backup) {
            DialogAnswer save;
            save.Kind = DialogKind::SaveFile;
            save.Match = "Salvar BackUp como...";
            save.Text = archive;
            // Ok set to false plays the cancelled save dialog, which ends the uninstall at this
            // point.
            save.Ok = !c.backupCancelled;
            desk.dialogs.Expect(save);
        }
        // After a cancelled backup the question about deleting the database must not come up, so
        // no answer is queued for it.
        if (!c.backupCancelled)
            desk.dialogs.ExpectMessage("Deseja também excluir o banco de dados '" + db +
                                           "'? Todos os dados do hotel serão perdidos.",
                                       c.deleteDatabase ? kAnswerYes : kAnswerNo);
        if (c.held) desk.dialogs.ExpectMessage("está aberto em outro programa e não foi excluído.");
        std::unique_ptr<vrd::files::File> holder;
        // Opened with no sharing, so the uninstall meets a file in use. The holder must live
        // across the click below; it is released right after, so that the kept file can be read
        // and compared.
        if (c.held)
            holder = vrd::files::CurrentFileSystem().Open(ToEngineFileName(db), vrd::files::Access::ReadWrite,
                                                          vrd::files::Share::None,
                                                          vrd::files::Disposition::OpenExisting, nullptr);
        installer.BotaoInstalarClick(Installer::kUninstall);
        holder.reset();
        desk.dialogs.Verify();
        EXPECT_EQ(QFile::exists(db), c.databaseKept);
        EXPECT_EQ(!QFile::exists(soft + "quarvel"), c.removed);
        EXPECT_EQ(!QFile::exists(env.DataFolder() + "lang.lng"), c.removed);
        // The folder itself must be gone, not just the document in it.
        EXPECT_EQ(!QDir(soft + "Docs").exists(), c.removed);
        EXPECT_EQ(!QFile::exists(installer.SettingsFile), c.removed);
        // Only a completed backup leaves an archive, and it holds a single entry.
        if (c.backup && !c.backupCancelled) {
            ZipReader reader(archive);
            ASSERT_FALSE(reader.Failure());
            ASSERT_EQ(reader.Names().size(), 1);
        }
        EXPECT_TRUE(window.ready);
        // A kept database must be the same byte for byte, also when deleting it was tried and
        // failed.
        if (c.databaseKept) {
            QFile f(db);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), before);
        }
        // The cancelled backup leaves the program in place, so the folder is cleared here before
        // the next case writes its own.
        QDir(soft).removeRecursively();
    }
}

// A database kept outside the program's folders (the home folder): the
// uninstall removes the program's files and folders, never the files or
// folders of the same names beside the database.
TEST_F(InstallerTest, UninstallLeavesTheFolderOfADatabaseKeptElsewhere) {
    const QString soft = QString::fromStdString(env.Dir().File("programa/"));
    const QString home = QString::fromStdString(env.Dir().File("casa/"));
    const QString db = home + "Quarvel.VRD";
    QDir().mkpath(home);
    CreateHotelFile(db);
    // DBPath and SoftPath name separate folders, so the uninstall has to know which of the two it
    // is clearing.
    desk.settings.WriteString("Config", "DBPath", db);
    desk.settings.WriteString("Config", "SoftPath", soft);
    // The same names are put in both folders. If the uninstall removed its list of files beside
    // the database too, the loop at the end would find them missing.
    for (const QString& folder : {soft, home}) {
        Write(folder + "quarvel", "programa");
        Write(folder + "lang.lng", "x");
        Write(folder + "Docs/modelo.rtm", "x");
        Write(folder + "CobrIMGs/logo.bmp", "x");
    }
    installer.DefinePastaInstalacao();
    desk.dialogs.ExpectMessage("O banco de dados será excluído!", kAnswerNo);
    desk.dialogs.ExpectMessage("Deseja também excluir o banco de dados '" + db + "'?", kAnswerNo);
    installer.BotaoInstalarClick(Installer::kUninstall);
    desk.dialogs.Verify();
    // Each name is checked on both sides: gone from the program's folder, still present beside the
    // database.
    for (const char* name : {"quarvel", "lang.lng", "Docs/modelo.rtm", "CobrIMGs/logo.bmp"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(QFile::exists(soft + name));
        EXPECT_TRUE(QFile::exists(home + name));
    }
    EXPECT_TRUE(QFile::exists(db));
    QDir(home).removeRecursively();
    QDir(soft).removeRecursively();
}

}  // namespace
}  // namespace quarvel::test
