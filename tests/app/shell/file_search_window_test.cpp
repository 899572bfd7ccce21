// The file search window: its rows, the volumes, the worker's search and
// its cancel, and the backup mode's restore.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/admin/database_admin.h"
#include "app/admin/file_search.h"
#include "app/admin/ui/file_search_window.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/modal_driver.h"

namespace quarvel::test {
namespace {

// Checks the helpers that write a size and sort a volume into a kind, then drives the real search
// window over small folder trees. The window tests start the application context first, so the
// database file is in use while they search. A search runs on a worker thread, so a test clicks
// the start button, waits for the window to be idle and only then reads rows, labels and colours.
// The tests that go through QtAdminWindows meet a modal window, so the steps that work it are
// queued before the call that opens it.
TEST(FileSearchTexts, SizesAsTheWindowWritesThem) {
    struct Case {
        int64_t size;
        const char* comma;
        const char* point;
    };
    // A larger unit is taken only above its threshold: 1024 stays in bytes and 1025 becomes 1 KB;
    // 1048576 is still 1024 KB and 1048577 is 1 MB. Decimals stop at two and trailing zeros go: 5
    // * 1048576 + 262144 gives 5.25 MB.
    const Case cases[] = {
        {0, "0 bytes", "0 bytes"},
        {512, "512 bytes", "512 bytes"},
        {1024, "1024 bytes", "1024 bytes"},
        {1025, "1 KB", "1 KB"},
        {1536, "1,5 KB", "1.5 KB"},
        {1048576, "1024 KB", "1024 KB"},
        {1048577, "1 MB", "1 MB"},
        {5 * 1048576 + 262144, "5,25 MB", "5.25 MB"},
        {1073741825LL, "1 GB", "1 GB"},
        {3LL * 1073741824 + 10737418, "3,01 GB", "3.01 GB"},
    };
    for (const Case& c : cases) {
        // The locale changes the decimal sign only; the unit words stay the same.
        EXPECT_EQ(SizeText(c.size, QLocale(QLocale::Portuguese, QLocale::Brazil)), c.comma) << c.size;
        EXPECT_EQ(SizeText(c.size, QLocale(QLocale::English, QLocale::UnitedStates)), c.point) << c.size;
    }
}

TEST(FileSearchTexts, VolumeKinds) {
    struct Case {
        const char* type;
        const char* root;
        VolumeKind kind;
    };
    // For network and optical systems the type outweighs the path: udf under /media is CdRom,
    // while vfat under /media is Removable.
    const Case cases[] = {
        {"ext4", "/", VolumeKind::Fixed},          {"btrfs", "/home", VolumeKind::Fixed},
        {"vfat", "/media/ana/PENDRIVE", VolumeKind::Removable},
        {"exfat", "/run/media/ana/X", VolumeKind::Removable},
        {"nfs4", "/mnt/servidor", VolumeKind::Remote}, {"cifs", "/mnt/hotel", VolumeKind::Remote},
        {"smb3", "/mnt/h", VolumeKind::Remote},       {"fuse.sshfs", "/mnt/s", VolumeKind::Remote},
        {"fuse.gvfsd-fuse", "/run/user/1000/gvfs", VolumeKind::Remote},
        {"iso9660", "/media/cdrom", VolumeKind::CdRom}, {"udf", "/media/dvd", VolumeKind::CdRom},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyVolume(c.type, c.root), c.kind) << c.type << " " << c.root;
}

// The helpers find child widgets by object name, so the names used here must stay equal to those
// the window gives them.
class FileSearchWindowTest : public ShellDeskTest {
protected:
    void SetUp() override {
        context.Start();
        ASSERT_TRUE(context.DatabaseConnected());
    }
    DatabaseAdmin& Admin() { return context.DM()->Admin(); }
    // Returns the path with a closing slash, so that a file name can be appended directly, as in a
    // + "Um.VRD".
    QString Folder(const char* name) {
        const QString path = QString::fromStdString(env.Dir().File(name));
        QDir().mkpath(path);
        return path + "/";
    }
    // Writes 1536 bytes, so the size column has a known text: 1536 / 1024 = 1.5 KB.
    static void Touch(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1536, 'x'));
    }
    // Qt events keep running during the wait, so the worker's results can reach the window. A
    // timeout fails the test but leaves only this helper: the caller goes on with its next line.
    static void WaitDone(FileSearchWindow& w) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Searching() && w.findChild<QPushButton*>("BtnStart")->isEnabled(); },
                                    30000));
    }
    static QTreeWidget* List(QWidget& w) { return w.findChild<QTreeWidget*>("ResultList"); }
    // Reads the rows from top to bottom, so comparing the list checks their order too.
    static QStringList Column(QWidget& w, int column) {
        QStringList out;
        for (int i = 0; i < List(w)->topLevelItemCount(); ++i) out << List(w)->topLevelItem(i)->text(column);
        return out;
    }
    FileSearchOptions General() { return {"Normal", "*.VRD", false, false, "Banco de Dados"}; }
    // Does not wait for the search: the caller follows with WaitDone, or looks at the window while
    // the worker is still busy.
    static void ClickButtonNow(QWidget& w) { QTest::mouseClick(w.findChild<QPushButton*>("BtnStart"), Qt::LeftButton); }
};

// One matching file for each situation: read-only, free, and the connected Quarvel.VRD.
// Leitura.vrd matches *.VRD in spite of its lower-case ending, and notas.txt stays out.
TEST_F(FileSearchWindowTest, RowsShowTheSituationOfEachDatabaseFile) {
    const QString data = env.DataFolder();
    Touch(data + "Livre.VRD");
    Touch(data + "Leitura.vrd");
    QFile::setPermissions(data + "Leitura.vrd", QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    Touch(data + "notas.txt");
    FileSearchWindow w(context.Svc(), Admin(), General(), {{data, "dados", VolumeKind::Fixed}});
    // Set before the search, so that the size text has its comma whatever the machine's own locale
    // is.
    w.setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    w.show();
    EXPECT_EQ(w.windowTitle(), "Procura de arquivos");
    EXPECT_EQ(w.size(), QSize(780, 500));
    EXPECT_FALSE(w.findChild<QPushButton*>("BtnCancel")->isEnabled());
    ClickButtonNow(w);
    WaitDone(w);
    // Name order, not order of creation: Livre.VRD was written before Leitura.vrd. The column
    // checks that follow count on this order.
    EXPECT_EQ(Column(w, 0), (QStringList{"Leitura.vrd", "Livre.VRD", "Quarvel.VRD"}));
    EXPECT_EQ(Column(w, 5), (QStringList{"Inativo", "Disponível", "Em uso"}));
    EXPECT_EQ(Column(w, 4), (QStringList{"Somente leitura", "Arquivo comum", "Arquivo comum"}));
    EXPECT_EQ(Column(w, 3)[1], "1,5 KB");
    EXPECT_EQ(Column(w, 1)[0], data);
    // One colour per row in the same order. QColor's rgb() carries an opaque alpha, which the mask
    // below removes before comparing.
    const QRgb colours[] = {0xFFE6E7, 0xFFFFF9, 0xF0FFF8};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(List(w)->topLevelItem(i)->background(0).color().rgb() & 0xFFFFFF, colours[i]) << i;
    EXPECT_EQ(w.findChild<QLabel*>("FilesFound")->text(), "3");
    EXPECT_EQ(w.findChild<QLabel*>("FoldersSearched")->text(), "1");
    // The open button only for the available file.
    auto* open = w.findChild<QPushButton*>("BtnOpen");
    const bool shown[] = {false, true, false};
    for (int i = 0; i < 3; ++i) {
        List(w)->setCurrentItem(List(w)->topLevelItem(i));
        EXPECT_EQ(open->isVisible(), shown[i]) << i;
    }
    // The loop above leaves the last row current, so its name is the one shown.
    EXPECT_EQ(w.findChild<QLabel*>("SelectedName")->text(), "Quarvel.VRD");
    vrd::test::SaveScreenshot(w.grab().toImage(), "file_search_general");
    QFile::setPermissions(data + "Leitura.vrd", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Um.VRD is expected before Dois.VRD, so the volume order comes first and names are not sorted
// across volumes.
TEST_F(FileSearchWindowTest, TwoVolumesAreSearchedFromTheirRootsFirstOneFirst) {
    const QString a = Folder("volume_a");
    const QString b = Folder("volume_b");
    Touch(a + "Um.VRD");
    Touch(b + "Dois.VRD");
    Touch(b + "Tres.VRD");
    FileSearchWindow w(context.Svc(), Admin(), General(),
                       {{a, "A", VolumeKind::Fixed}, {b, "B", VolumeKind::Fixed}, {Folder("cd"), "CD", VolumeKind::CdRom}});
    w.show();
    auto* drives = w.findChild<QListWidget*>("DriveList");
    ASSERT_EQ(drives->count(), 2);  // the CD-ROM box is off
    drives->item(0)->setSelected(true);
    drives->item(1)->setSelected(true);
    EXPECT_FALSE(w.findChild<QWidget*>("FolderTree")->isVisibleTo(&w));
    ClickButtonNow(w);
    WaitDone(w);
    EXPECT_EQ(Column(w, 0), (QStringList{"Um.VRD", "Dois.VRD", "Tres.VRD"}));
    w.findChild<QCheckBox*>("CbCdrom")->setChecked(true);
    // Ticking the box refills the list at once, with no new search needed.
    EXPECT_EQ(drives->count(), 3);
}

TEST_F(FileSearchWindowTest, CancelStopsASearchOfALargeTree) {
    const QString root = Folder("grande");
    for (int i = 0; i < 40; ++i) {
        // The index is padded to two digits, giving pasta00 to pasta39.
        const QString sub = root + QString("pasta%1/sub").arg(i, 2, 10, QChar('0'));
        QDir().mkpath(sub);
        Touch(sub + "/x.VRD");
    }
    FileSearchOptions options = General();
    options.Subfolders = true;
    FileSearchWindow w(context.Svc(), Admin(), options, {{root, "grande", VolumeKind::Fixed}});
    // Counted on the worker's thread and read on the test's, hence atomic.
    std::atomic<int> folders{0};
    // The worker holds at its third folder until the cancel is asked.
    w.FolderHook = [&](const QString&) {
        // Only the third call holds; the others return at once.
        if (++folders != 3) return;
        // The limit lets the worker go on after 30 seconds if the cancel never arrives, instead of
        // hanging the test.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!w.CancelRequested() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    w.show();
    ClickButtonNow(w);
    // From here the worker is held inside the hook, so the buttons and the busy sign can be
    // checked in mid-search without a race.
    ASSERT_TRUE(QTest::qWaitFor([&] { return folders.load() >= 3; }, 30000));
    auto* cancel = w.findChild<QPushButton*>("BtnCancel");
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_FALSE(w.findChild<QPushButton*>("BtnStart")->isEnabled());
    EXPECT_TRUE(w.findChild<QWidget*>("Busy")->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    WaitDone(w);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(w.findChild<QWidget*>("Busy")->isVisible());
    // The hook runs for each folder entered, so a count still at 3 means that no fourth folder was
    // begun after the cancel.
    EXPECT_EQ(folders.load(), 3);
    EXPECT_LT(List(w)->topLevelItemCount(), 40);
}

TEST_F(FileSearchWindowTest, CloseReturnsNothing) {
    QtAdminWindows windows(context.Svc(), Admin());
    // Replaces the machine's volumes with the test's data folder, so the result does not depend on
    // the disks present.
    windows.Volumes = [&] { return std::vector<Volume>{{env.DataFolder(), "dados", VolumeKind::Fixed}}; };
    vrd::test::ModalDriver driver;
    driver.Then("FileSearchWindow", [](QWidget& w) {
        QTest::mouseClick(w.findChild<QPushButton*>("BtnStart"), Qt::LeftButton);
    });
    driver.Then("FileSearchWindow", [](QWidget& w) {
        auto& window = static_cast<FileSearchWindow&>(w);
        WaitDone(window);
        List(w)->setCurrentItem(List(w)->topLevelItem(0));
        vrd::test::ClickButton(w, "BtnClose");
    });
    // Blocks until the second step closes the window. The answer is empty although a row was
    // current at that moment.
    EXPECT_EQ(windows.NewBuscWinProcF("Normal", "*.VRD", false, false, "Banco de Dados"), "");
    driver.Verify();
}

TEST_F(FileSearchWindowTest, TheBackupModeListsTheBackupsAndRestoresTheOneChosen) {
    QtAdminWindows windows(context.Svc(), Admin());
    Admin().SetWindows(&windows);
    // Without backups no window opens: the open dialog instead.
    QDir(Admin().BackupsFolder()).removeRecursively();
    vrd::test::DialogAnswer open;
    open.Kind = vrd::test::DialogKind::OpenFile;
    // The scripted answer cancels the open dialog, so the call returns an empty string.
    open.Ok = false;
    dialogs.Expect(open);
    EXPECT_EQ(windows.NewBuscWinProcF("Backup", "QuarvelBackup*.zip", false, false, "Arquivo de Backup"), "");
    dialogs.Verify();

    Admin().FechaBD();
    Admin().SaveBackUp();
    const QString archive = Admin().BackupsFolder() + Admin().WeekdayArchive();
    ASSERT_TRUE(QFile::exists(archive));
    // Queued before the window opens, because both messages come up while the call that shows it
    // is still running.
    dialogs.ExpectMessage("Atenção, ao restaurar este BackUp perderá todos os dados registrados após às", kAnswerYes);
    dialogs.ExpectMessage("Operação concluída com sucesso!");
    vrd::test::ModalDriver driver;
    driver.Then("FileSearchWindow", [&](QWidget& w) {
        auto& window = static_cast<FileSearchWindow&>(w);
        EXPECT_TRUE(window.BackupMode());
        EXPECT_EQ(w.windowTitle(), "Lista de Backups (Cópias de Segurança do Banco de Dados)");
        WaitDone(window);
        EXPECT_EQ(Column(w, 0), QStringList{Admin().WeekdayArchive()});
        // So there is no column 5, where the ordinary search shows the situation.
        EXPECT_EQ(List(w)->columnCount(), 5);
        EXPECT_FALSE(w.findChild<QWidget*>("TopPanel")->isVisible());
        EXPECT_TRUE(w.findChild<QPushButton*>("BtnOpenOther")->isVisible());
        List(w)->setCurrentItem(List(w)->topLevelItem(0));
        vrd::test::SaveScreenshot(w.grab().toImage(), "file_search_backups");
        vrd::test::ClickButton(w, "BtnOpen");
    });
    // The result is empty after a restore as well, so it cannot tell one from a cancel; the
    // messages, the .bak file and the setting checked below do that.
    EXPECT_EQ(windows.NewBuscWinProcF("Backup", "QuarvelBackup*.zip", false, false, "Arquivo de Backup"), "");
    driver.Verify();
    dialogs.Verify();
    EXPECT_FALSE(windows.SearchWindowShowing());
    EXPECT_TRUE(QFile::exists(env.DataFolder() + "Quarvel.VRD.bak"));
    EXPECT_EQ(settings.ReadString("Config", "IncPermiss"), "50");
    // Admin holds a pointer to the local windows object, so it is cleared before that object goes.
    Admin().SetWindows(nullptr);
}

}  // namespace
}  // namespace quarvel::test
