// Backups of the database file into zip archives and their restore.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/admin/database_admin.h"
#include "app/admin/zip_archive.h"
#include "engine/storage/disk/database_check.h"
#include "platform/files/fault_file_system.h"
#include "platform/rtl/date_time.h"
#include "tests/app/admin/desk_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"

namespace quarvel::test {
namespace {

using vrd::test::DialogAnswer;
using vrd::test::DialogKind;

// A file that cannot be opened gives the text "<missing>", which keeps it apart from an empty
// file. Two missing files still compare equal, so a test that relies on a file being there has to
// check for this text first.
QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the whole content. A failed ASSERT leaves only this helper, and the calling test goes
// on.
void WriteBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// The entries of an archive and their bytes.
std::vector<std::pair<QString, QByteArray>> Entries(const QString& archive) {
    std::vector<std::pair<QString, QByteArray>> out;
    ZipReader reader(archive);
    // The checks here are EXPECT because ASSERT needs a function that returns void. An entry that
    // fails to extract is still listed, with whatever bytes were read.
    EXPECT_FALSE(reader.Failure()) << reader.Failure().Detail;
    for (int i = 0; i < reader.Names().size(); ++i) {
        QByteArray data;
        ZipFailure failure;
        EXPECT_TRUE(reader.Extract(i, data, failure));
        out.emplace_back(reader.Names()[i], data);
    }
    return out;
}

// Reads the table list straight from the file with the default password, without a desk, so it
// also works on a copy unpacked from an archive.
size_t TableCount(const QString& file) {
    return vrd::ReadTableList(ToEngineFileName(file), {ToEngine(TDM::DefaultDatabasePassword()), 0}).size();
}

// Answers the menu's group box. In the backup menu index 0 makes a backup and index 1 restores
// one; ok set to false cancels.
DialogAnswer Choice(int index, bool ok = true) {
    DialogAnswer a;
    a.Kind = DialogKind::GroupBox;
    a.Index = index;
    a.Ok = ok;
    return a;
}

// Answers a save or open dialog with a path; ok set to false stands for a cancelled dialog.
DialogAnswer FileAnswer(DialogKind kind, const QString& path, bool ok = true) {
    DialogAnswer a;
    a.Kind = kind;
    a.Text = path;
    a.Ok = ok;
    return a;
}

// The search window and folder dialog as the care of the file asks them.
class FakeWindows : public AdminWindows {
public:
    QString NewBuscWinProcF(const QString& mode, const QString& mask, bool subfolders, bool maskEditable,
                            const QString& caption) override {
        // Each call is kept as one line of mode, mask, "sub" or "flat", and caption, so a test can
        // compare the whole request at once. The path returned is empty unless a test sets it.
        calls << mode + "|" + mask + "|" + (subfolders ? "sub" : "flat") + "|" + caption;
        return answer;
    }
    bool SearchWindowShowing() const override { return false; }
    void CloseSearchWindow() override {}
    bool SelectFolder(const QString&, QString& folder) override {
        // With no folder set the dialog counts as cancelled, and the caller's variable is left as
        // it was.
        if (folderAnswer.isEmpty()) return false;
        folder = folderAnswer;
        return true;
    }
    QStringList calls;
    QString answer;
    QString folderAnswer;
};

// The default time of 14:35 is the one the expected restore question quotes.
vrd::rtl::TDateTime At(int year, int month, int day, int hour = 14, int minute = 35) {
    return vrd::rtl::EncodeDateTime(year, month, day, hour, minute, 0, 0);
}

class BackupTest : public ::testing::Test {
protected:
    // Every test starts with the database open. Those that work on the file itself first call
    // FechaBD.
    void SetUp() override {
        desk.dm->DataModuleCreate();
        ASSERT_TRUE(desk.dm->IBD().Connected());
        desk.dm->Admin().SetWindows(&windows);
    }
    DatabaseAdmin& Admin() { return desk.dm->Admin(); }
    QString DbFile() { return env.DataFolder() + "Quarvel.VRD"; }
    // The number is the weekday and not the day of the month: Sunday is 1 and Saturday is 7.
    QString Archive(int day) { return env.DataFolder() + "Backups/QuarvelBackUp" + QString::number(day) + ".zip"; }
    void InsertCategory(const QString& code) {
        ASSERT_TRUE(desk.dm->RunSQL(desk.dm->Qry3(),
                                    "INSERT INTO CATEGORIA (CAT_CODCATEGORIA, CAT_CATEGORIA) VALUES (:c, 'Luxo')", true,
                                    {{"c", code}}));
    }
    // The list is empty when the table has no rows, but holds "<failed>" when the query did not
    // open, so the two cannot be confused.
    QStringList Categories() { return RowsOf(*desk.dm, desk.dm->Qry3(), "SELECT CAT_CODCATEGORIA FROM CATEGORIA"); }
    // An archive holding the file under name, dated 10/01/2027 14:35.
    QString MakeArchive(const QString& name, const QString& source) {
        const QString path = env.DataFolder() + "arquivo.zip";
        ZipFailure failure;
        EXPECT_TRUE(ZipPack(path, {{source, name}}, failure)) << failure.Detail;
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        // The restore question quotes the archive's modification time. It is set after packing,
        // because writing the archive would put the current time there.
        f.setFileTime(QDateTime(QDate(2027, 1, 10), QTime(14, 35)), QFileDevice::FileModificationTime);
        return path;
    }
    // The text holds a fixed date and time, so the archive being restored must have been given
    // 10/01/2027 14:35 beforehand. The answer is yes unless a test passes another one.
    void ExpectRestoreQuestion(int answer = kAnswerYes) {
        desk.dialogs.ExpectMessage(
            "Atenção, ao restaurar este BackUp perderá todos os dados registrados após às 14:35 de 10/01/2027, deseja "
            "continuar?",
            answer);
    }

    // The environment is declared before the desk, so it exists before the desk is built and
    // outlives it when the members are destroyed in reverse order.
    vrd::test::AppEnvironment env;
    Desk desk;
    FakeWindows windows;
};

// ---------------------------------------------------------------- weekday archives

TEST(WeekdayBackup, FirstStartWritesTheDaysArchiveBeforeTheOpen) {
    struct Case {
        int day;
        int weekday;
    };
    // 10 January 2027 is a Sunday and 16 January a Saturday, which gives the two ends of the
    // weekday range, 1 and 7.
    for (const Case c : {Case{10, 1}, Case{16, 7}}) {
        SCOPED_TRACE(c.day);
        vrd::test::AppEnvironment env;
        // The clock has to be set before the desk starts, since the archive written during
        // DataModuleCreate takes its number from the date.
        vrd::rtl::ScopedClock clock(At(2027, 1, c.day));
        Desk desk;
        desk.dm->DataModuleCreate();
        ASSERT_TRUE(desk.dm->IBD().Connected());
        const QString archive = env.DataFolder() + "Backups/QuarvelBackUp" + QString::number(c.weekday) + ".zip";
        ASSERT_TRUE(QFile::exists(archive));
        // Hidden files are listed as well, so a temporary file left beside the archive would raise
        // the count above one.
        EXPECT_EQ(QDir(env.DataFolder() + "Backups").entryList(QDir::Files | QDir::Hidden).size(), 1);
        auto entries = Entries(archive);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].first, "Quarvel.VRD");
        // Taken before the open made the schema.
        const QString unpacked = env.DataFolder() + "unpacked.VRD";
        WriteBytes(unpacked, entries[0].second);
        EXPECT_EQ(TableCount(unpacked), 0u);
        // The live file has the full schema by now while the archived one has no table, which
        // proves the order of backup and open. The number changes whenever the schema gains or
        // loses a table.
        EXPECT_EQ(TableCount(env.DataFolder() + "Quarvel.VRD"), 82u);

        // Again with the database closed: the archive unpacks to the file.
        desk.dm->Admin().FechaBD();
        // The date is the same, so this writes over the same weekday's archive. The byte
        // comparison below needs the database closed, so that the file does not change after it
        // was packed.
        desk.dm->Admin().SaveBackUp();
        entries = Entries(archive);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].first, "Quarvel.VRD");
        EXPECT_EQ(entries[0].second, Bytes(env.DataFolder() + "Quarvel.VRD"));
    }
}

TEST_F(BackupTest, ATornCopyIsMadeAgainAndAfterThreeTheDayKeepsItsOldArchive) {
    // Fixes the day to a Sunday, so every save in this test goes to archive 1.
    vrd::rtl::ScopedClock clock(At(2027, 1, 10));
    Admin().FechaBD();
    Admin().SaveBackUp();
    const QByteArray old = Bytes(Archive(1));
    // Without this check a missing archive would make the later "differs from the old one"
    // comparison pass for nothing.
    ASSERT_NE(old, "<missing>");
    Admin().ReabreBanco();
    desk.dm->SetAvisaRede(false);
    // The new row makes the database differ from the archived one, so a fresh archive can be told
    // from the old.
    InsertCategory("000001");
    Admin().FechaBD();

    // Torn twice: the third copy is archived.
    int copies = 0;
    Admin().Hooks.AfterBackupCopy = [&](const QString& copy) {
        // The hook runs after each copy. Copies 1 and 2 are cut to 20000 bytes and copy 3 is left
        // whole, so the save succeeds at its last attempt.
        if (++copies < 3) WriteBytes(copy, Bytes(copy).left(20000));
    };
    Admin().SaveBackUp();
    EXPECT_EQ(copies, 3);
    EXPECT_NE(Bytes(Archive(1)), old);

    // Torn three times: skipped with a notice, the archive as it was.
    const QByteArray second = Bytes(Archive(1));
    copies = 0;
    Admin().Hooks.AfterBackupCopy = [&](const QString& copy) {
        ++copies;
        QByteArray bytes = Bytes(copy);
        // This damage keeps the copy's length and overwrites 8192 bytes in the middle, so a check
        // of the size alone would miss it.
        bytes.replace(16384, 8192, QByteArray(8192, '\x5A'));
        WriteBytes(copy, bytes);
    };
    desk.dialogs.ExpectMessage("O BackUp automático de hoje não foi feito");
    Admin().SaveBackUp();
    EXPECT_EQ(copies, 3);
    EXPECT_EQ(Bytes(Archive(1)), second);
    // Three failed copies give one notice, not one for each attempt.
    EXPECT_EQ(desk.dialogs.Lines("message 2/4").size(), 1u);
    // Neither the copy nor a half-written archive is left.
    EXPECT_EQ(QDir(env.DataFolder() + "Backups").entryList({"*.copy", "*.tmp"}, QDir::Files | QDir::Hidden).size(), 0);
}

// ---------------------------------------------------------------- restore

TEST_F(BackupTest, ARestoreBringsTheArchiveBackAndKeepsTheReplacedFile) {
    vrd::rtl::ScopedClock clock(At(2027, 1, 10));
    Admin().FechaBD();
    Admin().SaveBackUp();
    QFile(Archive(1)).open(QIODevice::ReadWrite);
    {
        QFile f(Archive(1));
        f.open(QIODevice::ReadWrite);
        // Dates the archive so that the question matches the text ExpectRestoreQuestion waits for.
        f.setFileTime(QDateTime(QDate(2027, 1, 10), QTime(14, 35)), QFileDevice::FileModificationTime);
    }
    Admin().ReabreBanco();
    desk.dm->SetAvisaRede(false);
    // This row is added after the backup and so marks the newer file: it must be gone after the
    // restore and still be present in the replaced file.
    InsertCategory("000001");
    Admin().FechaBD();
    ASSERT_TRUE(QFile::exists(env.DataFolder() + "Quarvel.Ini"));
    // The program's folder, and the installer's while its window exists.
    const QString program = QString::fromStdString(env.Dir().File("programa"));
    const QString installer = QString::fromStdString(env.Dir().File("instalador"));
    for (const QString& folder : {program, installer}) {
        QDir().mkpath(folder);
        QFile(folder + "/Quarvel.Ini").open(QIODevice::WriteOnly);
    }
    // The restore learns the program's folder from this setting, and so removes the ini there.
    desk.settings.WriteString("Config", "SoftPath", program);

    ExpectRestoreQuestion();
    Admin().RestauraBackUp(Archive(1));
    // A completed restore leaves "50" here. The test that answers no finds the same setting empty.
    EXPECT_EQ(desk.settings.ReadString("Config", "IncPermiss"), "50");
    EXPECT_FALSE(QFile::exists(env.DataFolder() + "Quarvel.Ini"));
    EXPECT_FALSE(QFile::exists(program + "/Quarvel.Ini"));
    // The InstallerFolder hook is not set yet, so the installer's ini must survive this first
    // restore.
    EXPECT_TRUE(QFile::exists(installer + "/Quarvel.Ini"));
    EXPECT_EQ(desk.dm->DatabasePath(), "");
    // The module forgets its path, but the stored setting still names the database file.
    EXPECT_EQ(desk.settings.ReadString("Config", "DBPath"), DbFile());

    Admin().ReabreBanco();
    desk.dm->SetAvisaRede(false);
    ASSERT_TRUE(desk.dm->IBD().Connected());
    // An empty list means that the query ran and found nothing; a query that failed to open would
    // give "<failed>".
    EXPECT_EQ(Categories(), QStringList{});

    // The replaced file holds the row.
    {
        // A second desk with its own session and settings opens the ".bak" file while the first
        // stays connected to the restored one.
        Desk other("Other");
        other.settings.WriteString("Config", "DBPath", DbFile() + ".bak");
        QFile::remove(env.DataFolder() + "Quarvel.Ini");
        other.dm->DataModuleCreate();
        ASSERT_TRUE(other.dm->IBD().Connected());
        EXPECT_EQ(RowsOf(*other.dm, other.dm->Qry3(), "SELECT CAT_CODCATEGORIA FROM CATEGORIA"), QStringList{"000001"});
        other.dm->Admin().FechaBD();
    }

    // A second restore, the installer's window open: its ini goes too, and
    // the new ".bak" replaces the old one.
    Admin().Hooks.InstallerFolder = [&] { return installer; };
    Admin().FechaBD();
    ExpectRestoreQuestion();
    Admin().RestauraBackUp(Archive(1));
    EXPECT_FALSE(QFile::exists(installer + "/Quarvel.Ini"));
    // Exactly one ".bak" remains, so replaced files do not pile up from one restore to the next.
    EXPECT_EQ(QDir(env.DataFolder()).entryList({"*.bak"}), QStringList{"Quarvel.VRD.bak"});
    Admin().ReabreBanco();
    desk.dm->SetAvisaRede(false);
}

TEST_F(BackupTest, TheQuestionUsesTheDateFormatAndNoChangesNothing) {
    // With this format the question must show the day first, as 10/01/2027.
    desk.settings.WriteString("Config", "DateFormat", "dd/MM/yyyy");
    Admin().FechaBD();
    const QByteArray before = Bytes(DbFile());
    const QString archive = MakeArchive("Quarvel.VRD", DbFile());
    // After a no, the database bytes, the absence of a ".bak" and the untouched setting together
    // show that the restore stopped at the question.
    ExpectRestoreQuestion(kAnswerNo);
    Admin().RestauraBackUp(archive);
    EXPECT_EQ(Bytes(DbFile()), before);
    EXPECT_FALSE(QFile::exists(DbFile() + ".bak"));
    EXPECT_EQ(desk.settings.ReadString("Config", "IncPermiss"), "");

    // A missing archive is reported at once; no question is scripted for it.
    desk.dialogs.ExpectMessage("O arquivo " + env.DataFolder() + "nada.zip não existe!");
    Admin().RestauraBackUp(env.DataFolder() + "nada.zip");
}

TEST_F(BackupTest, TheRegistryPathAfterARestore) {
    struct Case {
        const char* name;
        QString dbPath;
        bool secondFile;
        QString expected;
    };
    // Nothing creates this file, so the setting points to a database that does not exist.
    const QString elsewhere = QString::fromStdString(env.Dir().File("longe/Hotel.VRD"));
    const Case cases[] = {
        {"one file in the data folder", DbFile(), false, DbFile()},
        {"two files clear it", DbFile(), true, ""},
        {"a missing file gives the data folder's", elsewhere, false, DbFile()},
    };
    Admin().FechaBD();
    const QString archive = MakeArchive("Quarvel.VRD", DbFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desk.settings.WriteString("Config", "DBPath", c.dbPath);
        // The second database must be there while the restore runs. Two candidates in the data
        // folder leave the setting empty instead of picking one.
        if (c.secondFile) QFile::copy(DbFile(), env.DataFolder() + "Segundo.VRD");
        ExpectRestoreQuestion();
        Admin().RestauraBackUp(archive);
        EXPECT_EQ(desk.settings.ReadString("Config", "DBPath"), c.expected);
        // Removed after each case so that the next one starts with a single database again; when
        // there was no copy, the call merely returns false. The ".bak" left by earlier cases does
        // not count as a second database, since the last case still ends with the path set.
        QFile::remove(env.DataFolder() + "Segundo.VRD");
    }
}

TEST_F(BackupTest, ABadArchiveChangesNoFile) {
    Admin().FechaBD();
    const QString notes = env.DataFolder() + "notas.txt";
    WriteBytes(notes, "anotações");
    const QString damaged = env.DataFolder() + "damaged.bin";
    {
        QByteArray bytes = Bytes(DbFile());
        // Overwrites 32448 bytes from offset 24336 with the same number of bytes, so the entry
        // keeps a valid name and only its content is bad.
        bytes.replace(8112 * 3, 8112 * 4, QByteArray(8112 * 4, '\x33'));
        WriteBytes(damaged, bytes);
    }
    // Both texts are only parts of the messages shown. An archive whose entry names offer no
    // usable database gets the first; one that is no zip, or whose database is damaged, gets the
    // second.
    const QString noDatabase = " não contém um banco de dados válido";
    const QString invalid = " é inválido ou está corrompido!";
    struct Case {
        const char* name;
        QString entry;
        QString source;
        QString message;
    };
    const Case cases[] = {
        {"no database entry", "notas.txt", notes, noDatabase},
        {"a parent folder", "../x.VRD", DbFile(), noDatabase},
        {"an absolute name", "/tmp/x.VRD", DbFile(), noDatabase},
        {"a damaged database", "Quarvel.VRD", damaged, invalid},
        {"not a zip", "", notes, invalid},
    };
    const QByteArray before = Bytes(DbFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString archive;
        // An empty entry name marks the case that is not a zip. MakeArchive would produce a real
        // archive, so plain text is written by hand and given the same date.
        if (c.entry.isEmpty()) {
            archive = env.DataFolder() + "arquivo.zip";
            WriteBytes(archive, "isto não é um zip");
            QFile f(archive);
            f.open(QIODevice::ReadWrite);
            f.setFileTime(QDateTime(QDate(2027, 1, 10), QTime(14, 35)), QFileDevice::FileModificationTime);
        } else {
            archive = MakeArchive(c.entry, c.source);
        }
        // The question comes before the content is judged, so even a file that is no zip is first
        // answered with yes.
        ExpectRestoreQuestion();
        desk.dialogs.ExpectMessage(c.message);
        Admin().RestauraBackUp(archive);
        // Verifying inside the loop ties a dialog that never came to its own case, instead of
        // letting it spill into the next.
        desk.dialogs.Verify();
        EXPECT_EQ(Bytes(DbFile()), before);
        EXPECT_FALSE(QFile::exists(DbFile() + ".bak"));
        // Entry names with a parent folder or an absolute path must not put a file outside the
        // data folder.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(env.Dir().File("x.VRD"))));
        EXPECT_FALSE(QFile::exists("/tmp/x.VRD"));
        // The database is unpacked under a ".restore" name before it replaces the current file,
        // and a refused restore must clear that file away.
        EXPECT_EQ(QDir(env.DataFolder()).entryList({"*.restore"}).size(), 0);
    }
}

TEST_F(BackupTest, AFolderThatCannotBeWrittenGivesTheRetryMessage) {
    Admin().FechaBD();
    const QByteArray before = Bytes(DbFile());
    const QString archive = MakeArchive("Quarvel.VRD", DbFile());
    // Installed only after the archive has been made, so that the open counted first is the
    // restore's own.
    vrd::files::FaultFileSystem fault(vrd::files::CurrentFileSystem());
    vrd::files::ScopedFileSystem scoped(fault);
    // The archive is read (first open); every file made after fails.
    fault.FailCall(vrd::files::FaultFileSystem::kOpen, 2, 13 /* EACCES */, 0);
    ExpectRestoreQuestion();
    DialogAnswer retry;
    // Only the beginning of the message is matched here; the other two causes are looked up in the
    // recorded text further down.
    retry.Match = "O arquivo 'Quarvel.VRD.restore' não pôde ser gerado no diretório '" +
                  QFileInfo(env.DataFolder()).absolutePath() + "', as causas possíveis são:\r\r1: O seu login";
    retry.Result = kAnswerRetry;
    desk.dialogs.Expect(retry);
    Admin().RestauraBackUp(archive);
    fault.Heal();
    desk.dialogs.Verify();
    // Answering retry does not bring the message up again within the same call, so exactly one is
    // recorded.
    EXPECT_EQ(desk.dialogs.Lines("message 2/32").size(), 1u);
    const std::string shown = desk.dialogs.Lines("message 2/32").front();
    EXPECT_NE(shown.find("2: O arquivo 'Quarvel.VRD.restore' pode estar em uso"), std::string::npos);
    EXPECT_NE(shown.find("3: O disco pode estar cheio ou protegido contra gravação."), std::string::npos);
    EXPECT_EQ(Bytes(DbFile()), before);
}

// ---------------------------------------------------------------- backup menu

TEST_F(BackupTest, TheBackupMenuChecksRightsAndOtherDesks) {
    // Without a main window (no frame) the command is refused.
    desk.dialogs.ExpectMessage("Usuário não autorizado, acesso negado!");
    Admin().MenuBackup(true);
    desk.dialogs.Verify();

    QStringList framed;
    // Keeps the names the menu asks about, so the test can tell whether the rights check ran at
    // all.
    Admin().Hooks.MenuCheck = [&](const QString& item) {
        framed << item;
        return true;
    };
    // The identifiers are set by hand so that each desk counts as a computer of its own, although
    // all of them run in one process.
    desk.dm->Rede().SetIdComputador("0A0A0A0A");
    Desk second("Second");
    second.dm->Rede().SetIdComputador("0B0B0B0B");
    second.dm->DataModuleCreate();
    // Called for its effect; the result is dropped.
    second.dm->Rede().GetDBConnectionsCount();
    const QString tail =
        " usuário(s) na rede usando este banco de dados no momento, feche o programa 'Perdanova' em todos os outros "
        "computadores da rede para poder efetuar procedimentos de \"BackUp\" ou \"Atualização\"!";
    // The desk that asks is not counted: two connected desks give 1, and the third one below gives
    // 2.
    desk.dialogs.ExpectMessage("Existe(m) 1" + tail);
    Admin().MenuBackup(true);
    desk.dialogs.Verify();
    {
        Desk third("Third");
        third.dm->Rede().SetIdComputador("0C0C0C0C");
        third.dm->DataModuleCreate();
        third.dm->Rede().GetDBConnectionsCount();
        desk.dialogs.ExpectMessage("Existe(m) 2" + tail);
        Admin().MenuBackup(true);
        desk.dialogs.Verify();
        third.dm->Admin().FechaBD();
    }
    // The hook saw two calls, one for each checked command made after it was set. The first
    // refusal came before that.
    EXPECT_EQ(framed, (QStringList{"BackUp", "BackUp"}));
    EXPECT_TRUE(desk.dm->IBD().Connected());

    // Without checks: no frame, no count.
    framed.clear();
    // The second desk is still connected, yet the choice comes up directly, because a false
    // argument skips both the rights check and the count. The choice is cancelled here.
    desk.dialogs.Expect(Choice(0, false));
    Admin().MenuBackup(false);
    EXPECT_TRUE(framed.isEmpty());
    second.dm->Admin().FechaBD();
}

TEST_F(BackupTest, TheBackupMenuMakesAndRestoresBackups) {
    Admin().Hooks.MenuCheck = [](const QString&) { return true; };
    const QString manual = env.DataFolder() + "manual";
    // "Criar BackUp": the archive the user names holds the database.
    desk.dialogs.Expect(Choice(0));
    // The name is given without an extension, and the archive is then found as "manual.zip".
    desk.dialogs.Expect(FileAnswer(DialogKind::SaveFile, manual));
    desk.dialogs.ExpectMessage("Operação concluída com sucesso!");
    FakeMainWindow window;
    desk.services.SetMainWindow(&window);
    Admin().MenuBackup(true);
    // The window is a local object, so the services must let go of it before the test ends.
    desk.services.SetMainWindow(nullptr);
    EXPECT_TRUE(desk.dm->IBD().Connected());
    // The pack's progress on the main window's first panel, from 0 to 100.
    ASSERT_GE(window.progress.size(), 4u);
    EXPECT_EQ(window.progress.front(), 0);
    EXPECT_EQ(window.progress.back(), 100);
    auto entries = Entries(manual + ".zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "Quarvel.VRD");

    // "Restaurar BackUp" with backups: the search window over them.
    desk.dialogs.Expect(Choice(1));
    Admin().MenuBackup(true);
    // The weekday archive written when the desk started is enough for the menu to choose the
    // search window. The fake returns an empty path, so no restore question follows.
    EXPECT_EQ(windows.calls, QStringList{"Backup|QuarvelBackup*.zip|flat|Arquivo de Backup"});

    // Without backups: the open dialog.
    QDir(Admin().BackupsFolder()).removeRecursively();
    desk.dialogs.Expect(Choice(1));
    desk.dialogs.Expect(FileAnswer(DialogKind::OpenFile, "", false));
    Admin().MenuBackup(true);
    EXPECT_EQ(windows.calls.size(), 1);
    EXPECT_TRUE(desk.dm->IBD().Connected());
}

TEST_F(BackupTest, AnUncheckedRestoreRefusesAFileAnotherProgramHolds) {
    Admin().FechaBD();
    const QString archive = MakeArchive("Quarvel.VRD", DbFile());
    Desk other("Other");
    other.dm->Rede().SetIdComputador("0B0B0B0B");
    other.dm->DataModuleCreate();
    ASSERT_TRUE(other.dm->IBD().Connected());
    other.dm->Rede().GetDBConnectionsCount();
    // Without the backups folder the menu uses the open dialog, whose answer can name the prepared
    // archive.
    QDir(Admin().BackupsFolder()).removeRecursively();
    desk.dialogs.Expect(Choice(1));
    desk.dialogs.Expect(FileAnswer(DialogKind::OpenFile, archive));
    ExpectRestoreQuestion();
    desk.dialogs.ExpectMessage("Existe(m) 1 usuário(s) na rede");
    // The false argument skips the count at the start of the command, yet the restore counts again
    // after the question was answered with yes, and refuses before it touches the file.
    Admin().MenuBackup(false);
    // The other desk writes to it: nothing replaced it.
    EXPECT_FALSE(QFile::exists(DbFile() + ".bak"));
    EXPECT_EQ(QDir(env.DataFolder()).entryList({"*.restore"}).size(), 0);
    other.dm->Admin().FechaBD();
}

// A desk in another process whose presence row is gone (its renewal
// stopped and any count deleted the row, or it never wrote one) still has
// the file open: the restore sees its connection in the file itself and
// refuses, instead of renaming the file away under it, where its next
// saves would go into the renamed file.
TEST_F(BackupTest, ARestoreRefusesAFileAnotherProcessHasOpenWhateverThePresenceRowsSay) {
    Admin().FechaBD();
    const QString archive = MakeArchive("Quarvel.VRD", DbFile());
    vrd::test::ChildProcess other(ENGINE_HELPER_PATH);
    // The helper must be attached before the menu runs. Only the first two characters of its reply
    // are compared, so text after "ok" does not matter.
    ASSERT_EQ(other.Call("attach " + DbFile().toStdString() + " multi " + TDM::DefaultDatabasePassword().toStdString())
                  .substr(0, 2),
              "ok");
    QDir(Admin().BackupsFolder()).removeRecursively();
    desk.dialogs.Expect(Choice(1));
    desk.dialogs.Expect(FileAnswer(DialogKind::OpenFile, archive));
    ExpectRestoreQuestion();
    desk.dialogs.ExpectMessage("Existe(m) 1 usuário(s) na rede");
    Admin().MenuBackup(false);
    desk.dialogs.Verify();
    EXPECT_FALSE(QFile::exists(DbFile() + ".bak"));
    EXPECT_EQ(QDir(env.DataFolder()).entryList({"*.restore"}).size(), 0);
    // At most one presence row leaves no room for the helper beside this desk's own, so the
    // refusal cannot rest on these rows.
    EXPECT_TRUE(RowsOf(*desk.dm, desk.dm->Qry3(), "SELECT ComputerID FROM REDEUSERS").size() <= 1);
}

}  // namespace
}  // namespace quarvel::test
