// The program's desk from its start to its shutdown, offscreen, on
// temporary XDG and desktop folders with scripted dialogs: what the first
// start writes and in which order, the close question and the shutdown's
// clean-up with the weekday backup, and a second start that writes nothing
// again.

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QPushButton>
#include <QUrl>

#include "app/admin/data_module.h"
#include "app/admin/database_admin.h"
#include "app/admin/desk_network.h"
#include "app/services/paths.h"
#include "app/shell/help.h"
#include "app/program/desktop.h"
#include "engine/sql/query/query.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/app_environment.h"
#include "tests/support/app/headless_window.h"
#include "tests/support/app/scripted_dialogs.h"
#include "tests/support/net/recording_launcher.h"
#include "tests/support/run_tool.h"
#include "tests/support/scoped_env.h"
#include "tests/support/build_paths.h"
#include "app/admin/installer.h"

namespace quarvel {
namespace {

// A second desk on the same file, with a main window without widgets.
struct OtherDesk {
    // The context is built from settings, dialogs and screen, so they are declared before it:
    // members are made in this order and destroyed in reverse.
    vrd::test::ScriptedDialogs dialogs;
    MemorySettings settings;
    Screen screen;
    AppContext context{settings, dialogs, screen, "DeskB"};
    vrd::test::HeadlessWindow window;
    OtherDesk() {
        settings.WriteString("Config", "Lang", "28");
        // The hook has to be set before Start. It gives this desk a fixed identifier, by which the
        // tests tell its rows from those of 0A0A0A0A.
        context.OnDataModule = [](TDM& dm) { dm.Rede().SetIdComputador("0B0B0B0B"); };
        context.Start();
        context.SetNetworkWindow(&window);
        context.Svc().SetMainWindow(&window);
        DM().Rede().GetDBConnectionsCount();
    }
    // The notices are turned off and the workers joined before the window is taken away, so that
    // no joined worker still runs while the pointers change. The window is declared after the
    // context and is destroyed before it; without the two resets the context would end with
    // pointers to a window already gone.
    ~OtherDesk() {
        DM().SetAvisaRede(false);
        DM().Rede().JoinWorkers();
        context.SetNetworkWindow(nullptr);
        context.Svc().SetMainWindow(nullptr);
    }
    TDM& DM() { return *context.DM(); }
    // Gives the first column of each row as text. A query that did not open gives "<closed>",
    // which keeps a failure apart from an empty result, an empty list. It uses Qry1 and closes it,
    // so the caller must not be in the middle of reading that query.
    QStringList Rows(const QString& sql) {
        QStringList rows;
        DM().ProcessaSQL(DM().Qry1(), sql, false);
        if (!DM().Qry1().Active()) return {"<closed>"};
        for (DM().Qry1().First(); !DM().Qry1().Eof(); DM().Qry1().Next())
            rows << FromEngine(DM().Qry1().Fields(0).AsString());
        DM().Qry1().Close();
        return rows;
    }
};

class DeskLifeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ShellApp();
        // The user's desktop, as the user's folders name it.
        desktop = env.DesktopFolder();
        // Only the folder is created, not the program file: the tests need the path for the
        // settings and the desktop entry, and start nothing from it.
        program = QFileInfo(env.DataHome() + "/../opt").absoluteFilePath() + "/quarvel";
        QDir().mkpath(QFileInfo(program).absolutePath());
    }
    // One start of the program; the database is connected.
    std::unique_ptr<DesktopDesk> StartDesk() {
        auto desk = std::make_unique<DesktopDesk>(&dialogs, &launcher);
        desk->Startup().ProgramFile = program;
        // This computer's identifier, before the database opens.
        desk->Context().OnDataModule = [first = desk->Context().OnDataModule](TDM& dm) {
            // The hook already on the desk is kept and run first, so its set-up still happens and
            // the identifier is set after it. It is called without a check, so the desk must have
            // one by then.
            first(dm);
            dm.Rede().SetIdComputador("0A0A0A0A");
        };
        // A non-fatal check, because the fatal ones return without a value and cannot stand in a
        // function that returns one. After a failed start the desk is still handed back.
        EXPECT_TRUE(desk->Start());
        return desk;
    }
    // Opens the settings file anew at each call, so the answer comes from the file and not from
    // values the running desk holds.
    QString Config(const char* name) {
        IniFile file(paths::SettingsFile());
        return file.ReadString("Config", name);
    }
    // Gives the first field of the first row as text, so it serves for a slot or a version number
    // as well as for a count. Further rows are not looked at, and "<closed>" tells that the query
    // did not open.
    static QString Count(TDM& dm, const QString& sql) {
        dm.ProcessaSQL(dm.Qry1(), sql, false);
        if (!dm.Qry1().Active()) return "<closed>";
        const QString v = FromEngine(dm.Qry1().Fields(0).AsString());
        dm.Qry1().Close();
        return v;
    }
    // Whether the engine's in-memory table exists (the hotel file may be
    // closed).
    static bool MemoryTable(TDM& dm, const QString& name) {
        // The table is probed by opening a count on it. Qry2 is closed first because its mode and
        // text are about to change.
        vrd::TVRDQuery& q = dm.Qry2();
        q.Close();
        q.SetInMemory(true);
        q.SetSQLText(ToEngine("SELECT COUNT(*) FROM " + name));
        bool exists = true;
        try {
            q.Open();
            q.Close();
        } catch (...) {
            // Any exception counts as a missing table, whatever its cause.
            exists = false;
        }
        // Reached on both ways, since the catch above lets nothing through: Qry2 goes back to the
        // hotel database for its next user.
        q.SetInMemory(false);
        q.SetDatabaseName(kDatabaseName);
        return exists;
    }

    // The desks take pointers to dialogs and launcher. As fixture members these outlive the desks,
    // which are local to the test bodies.
    vrd::test::AppEnvironment env;
    vrd::test::ScriptedDialogs dialogs;
    vrd::test::RecordingLauncher launcher;
    QString desktop;
    QString program;
};

TEST_F(DeskLifeTest, FirstStartClosingAndASecondStart) {
    // The name ends in the number of the weekday, so two copies made on the same weekday share one
    // name. A test that asks for a new copy has to remove the old file first.
    const QString backup = env.DataFolder() + "Backups/QuarvelBackUp" +
                           QString::number(vrd::rtl::DayOfWeek(vrd::rtl::Now())) + ".zip";
    {
        auto desk = StartDesk();
        // The parts are made in their order: the login before the board.
        EXPECT_EQ(desk->StartTrace().join(", ").toStdString(),
                  "central form, shortcut, data module, main window, text capture, start-up configuration, locale, "
                  "program folder, version, login, buttons, help, board, owner, language buttons, notices, "
                  "close-now timer");
        EXPECT_EQ(Config("SoftPath"), QFileInfo(program).absolutePath() + "/");
        const QString entry = desktop + "/Perdanova.desktop";
        ASSERT_TRUE(QFileInfo::exists(entry));
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains("Exec=\"" + program + "\"\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("Icon=" + env.DataFolder() + "Quarvel.ico\n")) << text.toStdString();
        EXPECT_TRUE(QFileInfo(entry).isExecutable());
        EXPECT_TRUE(QFileInfo::exists(env.DataFolder() + "Quarvel.ico"));
        // The second start below finds the desktop entry deleted and still makes none, so a
        // missing file alone must not bring the shortcut back.
        EXPECT_EQ(Config("CriaIcon"), "Não");
        EXPECT_TRUE(QFileInfo::exists(env.DataFolder() + "Quarvel.html"));
        EXPECT_EQ(Config("NewHelp"), "21");
        EXPECT_FALSE(desk->Window()->MenuAction("InstalarCertDig")->isVisible());
        EXPECT_TRUE(desk->Window()->TimerFecharAgora()->isActive());
        EXPECT_FALSE(desk->Window()->ImageLogo()->pixmap().isNull());

        TDM& dm = *desk->Context().DM();
        // Notices: this computer's, one without a target, another's.
        for (const char* slot : {"0A0A0A0A", "", "0B0B0B0B"})
            dm.ProcessaSQL(dm.StrucSQL(), "INSERT INTO REDEMSG (Slot, Msg) VALUES (:s, 'X')", true, {{"s", slot}});
        // The three rows are the starting point for the shutdown's clean-up: the later look at the
        // file expects 0B0B0B0B in the first row, which the desk's own notice and the one without
        // a target came before.
        ASSERT_EQ(Count(dm, "SELECT COUNT(*) FROM REDEMSG"), "3");
        ASSERT_EQ(Count(dm, "SELECT COUNT(*) FROM REDEUSERS WHERE ComputerID = '0A0A0A0A'"), "1");

        // The start's own copy goes: the shutdown's is looked for.
        QFile::remove(backup);
        // No changes nothing.
        dialogs.ExpectMessage("Deseja realmente sair do programa 'Perdanova'?", kAnswerNo);
        // QWidget::close gives false when the window refuses the close event. The checks that
        // follow show that a refused close leaves the connection, the timer and the backup folder
        // as they were.
        EXPECT_FALSE(desk->Window()->close());
        EXPECT_TRUE(desk->Window()->isVisible());
        EXPECT_TRUE(dm.IBD().Connected());
        EXPECT_FALSE(desk->Window()->CloseNowFlag());
        EXPECT_TRUE(desk->Window()->TimerFecharAgora()->isActive());
        EXPECT_FALSE(QFileInfo::exists(backup));

        // Yes, then No to the backup.
        bool memoryAtFree = true;
        // The flag starts as true, so the test also fails if the hook is not called. It runs
        // inside the shutdown, and finding none of the three tables there shows that they were
        // dropped before the board is freed.
        desk->FreeBoard = [&] {
            memoryAtFree = MemoryTable(dm, "OCUPADO") || MemoryTable(dm, "RESERVADO") || MemoryTable(dm, "MAPCHART");
        };
        dialogs.ExpectMessage("Deseja realmente sair do programa 'Perdanova'?", kAnswerYes);
        dialogs.ExpectMessage("Deseja fazer uma cópia de segurança do banco de dados do programa 'Perdanova'?",
                              kAnswerNo);
        EXPECT_TRUE(desk->Window()->close());
        dialogs.Verify();
        EXPECT_FALSE(memoryAtFree);
        // The data module can still be asked here: the window is closed, but the desk lives until
        // the end of this block.
        EXPECT_FALSE(dm.IBD().Connected());
        EXPECT_FALSE(desk->Window()->TimerFecharAgora()->isActive());
        // The weekday copy is there although the backup question was answered No. The start's copy
        // was removed above, so this one comes from the shutdown.
        EXPECT_TRUE(QFileInfo::exists(backup));
    }
    // What the shutdown left in the file.
    {
        // The file is read through a context of its own with settings in memory, so that looking
        // does not change the settings file which the second start will read.
        vrd::test::ScriptedDialogs other;
        MemorySettings settings;
        settings.WriteString("Config", "Lang", "28");
        Screen screen;
        AppContext look(settings, other, screen, "Look");
        look.Start();
        ASSERT_TRUE(look.DatabaseConnected());
        EXPECT_EQ(Count(*look.DM(), "SELECT Slot FROM REDEMSG"), "0B0B0B0B");
        EXPECT_EQ(Count(*look.DM(), "SELECT COUNT(*) FROM REDEUSERS WHERE ComputerID = '0A0A0A0A'"), "0");
    }

    // The second start writes nothing of the first again; a logo naming a
    // deleted file shows neither it nor the stored logo.
    QFile::remove(desktop + "/Perdanova.desktop");
    QFile::remove(env.DataFolder() + "Quarvel.html");
    {
        // The block ends this object's life before the desk opens the same settings file.
        IniFile file(paths::SettingsFile());
        file.WriteString("Config", "Logo", env.DataFolder() + "apagado.bmp");
    }
    {
        auto desk = StartDesk();
        EXPECT_FALSE(desk->StartTrace().contains("shortcut"));
        EXPECT_FALSE(QFileInfo::exists(desktop + "/Perdanova.desktop"));
        // The manual is missing: written again, the counter left.
        EXPECT_TRUE(QFileInfo::exists(env.DataFolder() + "Quarvel.html"));
        EXPECT_EQ(Config("NewHelp"), "21");
        EXPECT_TRUE(desk->Window()->ImageLogo()->pixmap().isNull());
        // This way of closing asks neither of the two questions, so no answers are scripted for
        // it.
        desk->Window()->MsgFecharAgora();
        EXPECT_FALSE(desk->Window()->isVisible());
    }
}

TEST_F(DeskLifeTest, AFailingCloseOfTheDatabaseStillLeavesTheBackup) {
    auto desk = StartDesk();
    TDM& dm = *desk->Context().DM();
    // The hook fails in the middle of the shutdown. The exception must be caught within the close:
    // if it left MsgFecharAgora the test would fail there, and the connection is expected to be
    // closed all the same.
    desk->FreeBoard = [] { throw std::runtime_error("Falha ao liberar o quadro"); };
    const QString backup = env.DataFolder() + "Backups/QuarvelBackUp" +
                           QString::number(vrd::rtl::DayOfWeek(vrd::rtl::Now())) + ".zip";
    // Closing now: no question.
    desk->Window()->MsgFecharAgora();
    EXPECT_FALSE(desk->Window()->isVisible());
    EXPECT_FALSE(dm.IBD().Connected());
    EXPECT_TRUE(QFileInfo::exists(backup));
}

TEST_F(DeskLifeTest, HelpOpensTheManualOrTheSitesLanguagePage) {
    auto desk = StartDesk();
    Services& services = desk->Svc();
    ConteudoAjuda(services, desk->Context().WebSvc());
    ASSERT_EQ(launcher.Started.size(), 1u);
    // The launcher gets a file URL and not a plain path.
    EXPECT_EQ(launcher.Started[0].Arguments,
              QStringList{QUrl::fromLocalFile(env.DataFolder() + "Quarvel.html").toString()});
    // A second write leaves the counter at 21.
    EXPECT_TRUE(CriarAjuda(services));
    EXPECT_EQ(Config("NewHelp"), "21");
    // In English, the site's language page when a site is set.
    services.Lang().LangAtual = 18;
    ConteudoAjuda(services, desk->Context().WebSvc());
    // With no site stored one more launch comes; only the number is checked here, not the target.
    EXPECT_EQ(launcher.Started.size(), 2u);
    desk->Svc().Config().WriteString("Web", "Site", "https://perdanova.example/");
    // Prepared before the call, because the help then shows a modal dialog and does not return
    // until its OK is clicked.
    test::WhenModal([](QWidget* w) { w->findChild<QPushButton*>("OK")->click(); });
    ConteudoAjuda(services, desk->Context().WebSvc());
    ASSERT_EQ(launcher.Started.size(), 3u);
    EXPECT_EQ(launcher.Started[2].Arguments, QStringList{"https://perdanova.example/Langs/Quarvel/"});
    services.Lang().LangAtual = services.Lang().LangBase;
    desk->Window()->MsgFecharAgora();
}

TEST_F(DeskLifeTest, AnotherDesksCloseRequestClosesThisOneUnlessADialogIsOpen) {
    const QString backup = env.DataFolder() + "Backups/QuarvelBackUp" +
                           QString::number(vrd::rtl::DayOfWeek(vrd::rtl::Now())) + ".zip";
    for (const bool dialog : {true, false}) {
        SCOPED_TRACE(dialog ? "a dialog open" : "no dialog");
        QFile::remove(backup);
        auto a = StartDesk();
        THOTELJanelaMenuPrincipal& window = *a->Window();
        // Five milliseconds in place of the usual interval: the 50 ms wait below then leaves room
        // for about ten ticks, enough to show that the open dialog holds the close back.
        window.TimerFecharAgora()->setInterval(5);
        OtherDesk b;
        b.DM().SetAvisaRede(true);
        // An empty target addresses the other connected computers: one row for 0A0A0A0A comes out
        // and none for the sender. The notices have to be on, or no row would be written.
        b.DM().Rede().EnviaRedeMSG(QString(), QLatin1String(kFecharAgora));
        ASSERT_EQ(b.Rows("SELECT Slot FROM REDEMSG"), QStringList{"0A0A0A0A"});
        QDialog open(&window);
        if (dialog) open.show();
        // Polls at once, so the test does not depend on when the poller would next look by itself.
        ASSERT_TRUE(a->Context().DM()->Rede().PollNow());
        if (dialog) {
            QTest::qWait(50);
            EXPECT_TRUE(window.isVisible());
            EXPECT_FALSE(window.CloseNowFlag());
            // The dialog's pass ends here: the dialog is hidden and the desk closed by hand, so
            // the checks of the timer's close are left to the other pass.
            open.hide();
            window.MsgFecharAgora();
            continue;
        }
        // No question: the timer closes the desk once the poller is idle.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 60000));
        EXPECT_FALSE(a->Context().DM()->IBD().Connected());
        EXPECT_TRUE(QFileInfo::exists(backup));
        // Another computer is connected: the in-memory tables stay.
        EXPECT_EQ(b.Rows("SELECT COUNT(*) FROM MEMORY OCUPADO"), QStringList{"0"});
        // Had the query not opened, Rows would give "<closed>". A count of 0 therefore shows that
        // the table is still there, unlike in the first test, where the desk is alone and drops
        // it.
        EXPECT_EQ(b.Rows("SELECT COUNT(*) FROM MEMORY MAPCHART"), QStringList{"0"});
    }
}

TEST_F(DeskLifeTest, RequestOneAsksTheOtherComputersToCloseOnlyWithNoticesOn) {
    for (const bool notices : {false, true}) {
        SCOPED_TRACE(notices ? "notices on" : "notices off");
        auto a = StartDesk();
        OtherDesk b;
        // The first desk was started before the second one existed, so the connections are counted
        // again now that both are there.
        a->Context().DM()->Rede().GetDBConnectionsCount();
        // Notices are on after the start, so only the pass without them has to change anything.
        if (!notices) a->Context().DM()->SetAvisaRede(false);
        a->ProgramRequest('1');
        // The desk closes itself on the request in both passes; only the message to the other desk
        // depends on the notices.
        EXPECT_FALSE(a->Window()->isVisible());
        EXPECT_EQ(b.Rows("SELECT Msg FROM REDEMSG WHERE Slot = '0B0B0B0B'"),
                  notices ? QStringList{"FecharAgora"} : QStringList{});
        // Both passes use the same file, so the row of one must not be found by the next.
        b.DM().ProcessaSQL(b.DM().StrucSQL(), "DELETE FROM REDEMSG", true);
    }
}

TEST_F(DeskLifeTest, SecurityItemsHideOnlyWhileADialogIsOpenAndTheAlertTickFollowsItsRight) {
    auto desk = StartDesk();
    MenuModel& menu = desk->Context().Menu();
    for (const bool dialog : {false, true}) {
        SCOPED_TRACE(dialog ? "a dialog open" : "no dialog");
        // Both items are shown again on each pass, since the call under test hides at least one of
        // them.
        for (const char* name : {"CadUsers", "CorreioUsuarios"}) menu.Find(name)->Visible = true;
        QDialog open(desk->Window());
        if (dialog) open.show();
        desk->Access()->DesligaSecurityMenu();
        EXPECT_FALSE(menu.Find("CorreioUsuarios")->Visible);
        // The two items follow different rules: CorreioUsuarios is hidden in both passes, CadUsers
        // only in the one with a dialog open.
        EXPECT_EQ(menu.Find("CadUsers")->Visible, !dialog);
    }
    // The alert's tick is switched and saved; without the right only the
    // refusal comes.
    THOTELJanelaMenuPrincipal& window = *desk->Window();
    window.MenuAction("AlertarAtualizacaoInternet")->trigger();
    EXPECT_EQ(Config("AlertProgUpdate"), "0");
    EXPECT_FALSE(window.MenuAction("AlertarAtualizacaoInternet")->isChecked());
    // The right to switch the alert hangs on another menu item: with MonitoramentoSistema
    // disabled, the next trigger is refused.
    menu.Find("MonitoramentoSistema")->Enabled = false;
    dialogs.ExpectMessage("Usuário não autorizado, acesso negado!");
    window.MenuAction("AlertarAtualizacaoInternet")->trigger();
    EXPECT_EQ(Config("AlertProgUpdate"), "0");
    // Both the stored value and the tick must be as the first trigger left them, so a refusal may
    // not leave the menu and the file apart.
    EXPECT_FALSE(window.MenuAction("AlertarAtualizacaoInternet")->isChecked());
    dialogs.Verify();
    window.MsgFecharAgora();
}

TEST_F(DeskLifeTest, ASecondCopyEndsAtOnceAndTheFirstComesBack) {
    const QString runtime = QFileInfo(env.DataHome() + "/../run").absoluteFilePath();
    QDir().mkpath(runtime);
    // The XDG rules want the runtime folder open to its owner alone, and Qt checks this when it
    // looks the folder up.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Set before RunningCopy is made, whose lock path must lie in this folder. The second program
    // has to arrive at the same paths to find the first.
    vrd::test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.toStdString());
    auto desk = StartDesk();
    const RunningCopy copy;
    ASSERT_TRUE(copy.LockFile.startsWith(runtime));
    // The desk in this process plays the first copy by holding the lock itself.
    ASSERT_TRUE(desk->HoldProgramLock(copy.LockFile, copy.SocketPath));
    const QStringList before = QDir(env.DataFolder()).entryList(QDir::Files);
    for (const bool minimised : {true, false}) {
        SCOPED_TRACE(minimised ? "minimised" : "behind another window");
        if (minimised) desk->Window()->showMinimized();
        QWidget other;
        if (!minimised) {
            other.show();
            other.activateWindow();
            // Without this wait the desk's window might still be the active one, and the last
            // check would pass although nothing had brought it back.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        }
        // The second copy is the real program in its own process; giving way to the first is a
        // normal end, so its exit code is 0.
        const auto second = vrd::test::RunTool(QUARVEL_PATH, {});
        EXPECT_EQ(second.exitCode, 0) << second.err;
        if (minimised)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !desk->Window()->isMinimized(); }, 60000));
        else
            EXPECT_TRUE(QTest::qWaitFor([&] { return desk->Window()->isActiveWindow(); }, 60000));
    }
    // The second copy opened no database and wrote nothing.
    EXPECT_EQ(QDir(env.DataFolder()).entryList(QDir::Files), before);
    desk->Window()->MsgFecharAgora();
}

// The version steps and the newer-database question compare versions part
// by part: the joined digits would make 1.0.10.0 newer than 1.1.0.0, and
// the text order a 9.0.0.0 database newer than a 10.0.0.0 program.
TEST_F(DeskLifeTest, VersionsAreComparedPartByPart) {
    // One whole start and close creates the database, so that there is a version row to change
    // below. The desk is a temporary and is gone at the end of this statement.
    StartDesk()->Window()->MsgFecharAgora();
    struct Case {
        const char* Program;
        const char* Stored;
        bool Steps;  // NumVers raised, the old report layouts gone
        bool Asks;   // the database counts as newer
    };
    const Case cases[] = {
        {"1.0.10.0", "1.0.9.9", true, false}, {"1.1.0.0", "1.0.10", true, false},
        {"1.0.0.0", "1.0.0.0", false, false}, {"10.0.0.0", "9.0.0.0", true, false},
        {"9.0.0.0", "10.0.0", false, true},
    };
    const QString layout = env.DataFolder() + "Docs/Hospedes.dft";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Program) + " over " + c.Stored);
        {
            OtherDesk prep;
            prep.DM().ProcessaSQL(prep.DM().StrucSQL(), "UPDATE VERSAO SET NumVers = :v", true, {{"v", c.Stored}});
            ASSERT_EQ(prep.Rows("SELECT NumVers FROM VERSAO"), QStringList{c.Stored});
            // Gone as a closed desk goes: the next start is alone.
            prep.DM().Admin().FechaBD();
        }
        QDir().mkpath(env.DataFolder() + "Docs");
        // An empty file is enough, as only its existence is checked. It is made on each pass
        // because a version step removes it.
        QFile(layout).open(QIODevice::WriteOnly);
        if (c.Asks) {
            dialogs.ExpectMessage("já foi usado por uma versão mais nova do programa 'Perdanova versão " +
                                      QString(c.Stored) + "'",
                                  kAnswerNo);
            dialogs.ExpectMessage("Deseja selecionar outro arquivo de banco de dados?", kAnswerNo);
        }
        // StartDesk does not fit here: the version must be set before Start, and a refused start
        // is a right result in one case.
        auto desk = std::make_unique<DesktopDesk>(&dialogs, &launcher);
        desk->Svc().SetVersion(c.Program);
        desk->Startup().ProgramFile = program;
        EXPECT_EQ(desk->Start(), !c.Asks);
        dialogs.Verify();
        // The layout may go only with a version step; after equal versions or a refused start it
        // must still exist.
        EXPECT_EQ(QFileInfo::exists(layout), !c.Steps);
        if (c.Steps && QString(c.Program).size() <= 7) {
            EXPECT_EQ(Count(*desk->Context().DM(), "SELECT NumVers FROM VERSAO"), c.Program);
        }
        // A refused start may end before the main window is made, so there may be nothing to
        // close.
        if (desk->Window() != nullptr) desk->Window()->MsgFecharAgora();
    }
}

}  // namespace
}  // namespace quarvel
