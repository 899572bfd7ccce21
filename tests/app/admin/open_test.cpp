// Finding, creating and opening the database file.

#include <QDir>
#include <QFile>
#include <cerrno>

#include "platform/files/fault_file_system.h"
#include "platform/files/file.h"

#include "tests/app/admin/desk_fixture.h"

namespace quarvel::test {
namespace {

// Starts a desk against combinations of ini file and remembered path, and checks which database
// file it opens, creates or refuses. An OpenCase row is first turned into files, settings and
// queued dialog answers; then DataModuleCreate runs once, and the row's expectations are compared
// with the connection, the folder and both stored paths. Answers have to be queued beforehand
// because the questions come up inside that call. The OpenFailures tests need a database that
// already exists, so they let one desk create it and end, then start another in the same
// AppEnvironment.
enum class Ini { Missing, Path, Empty, NoValue };
enum class Target { Other, Missing };
enum class LastPath { None, Other, Missing };

struct OpenCase {
    // Becomes the suffix of the generated test's name, so it must be unique within the suite and
    // hold only letters, digits and underscores.
    const char* name;
    Ini ini;
    Target iniTarget;  // what the ini file names (with Ini::Path)
    LastPath dbPath;   // "Config"/"DBPath" before the start
    // Rows that expect no question carry 0 here, and the test does not read it for them.
    int answer;        // to the "não esta acessível" question, when asked
    // Expected:
    bool connected;
    const char* path;       // "data", "other", "missing" or "" (the path in use)
    bool asked;
    bool createdInData;     // a new Quarvel.VRD in the data folder
    const char* iniAfter;   // "SERVIDOR"/"Servidor" afterwards ("-" when no ini file)
    // Takes the same words as path, plus "before", which demands that the setting still holds what
    // the row put there.
    const char* dbPathAfter;
};

class OpenTest : public ::testing::TestWithParam<OpenCase> {
protected:
    // Declared first because the initializers of other and missing ask it for their paths, and
    // members are initialized in declaration order.
    vrd::test::AppEnvironment env;
    QString other = QString::fromStdString(env.Dir().File("shared/Hotel.VRD"));
    QString missing = QString::fromStdString(env.Dir().File("gone/Hotel.VRD"));

    // A word outside the three known ones gives a null QString. That compares equal to an empty
    // one, so "" in a row matches an empty value read back.
    QString Named(const char* which) {
        const std::string w = which;
        if (w == "data") return env.DataFolder() + "Quarvel.VRD";
        if (w == "other") return other;
        if (w == "missing") return missing;
        return QString();
    }
};

TEST_P(OpenTest, FindsCreatesAndOpensTheFile) {
    const OpenCase& c = GetParam();
    // Only the shared folder is made. The folder of missing is not, so that path names a file that
    // cannot be opened.
    QDir().mkpath(QString::fromStdString(env.Dir().File("shared")));
    // The file exists in every row, also where nothing points to it, so a desk that picked it up
    // unasked would fail the path check.
    CreateHotelFile(other);
    Desk desk;
    const QString iniPath = env.DataFolder() + "Quarvel.Ini";
    IniFile ini(iniPath);
    if (c.ini == Ini::Path) ini.WriteString("SERVIDOR", "Servidor", c.iniTarget == Target::Other ? other : missing);
    if (c.ini == Ini::Empty) ini.WriteString("SERVIDOR", "Servidor", "");
    // Puts an unrelated section in the ini file, so that the file exists but has no server value.
    if (c.ini == Ini::NoValue) ini.WriteString("Outro", "x", "1");
    if (c.dbPath == LastPath::Other) desk.settings.WriteString("Config", "DBPath", other);
    if (c.dbPath == LastPath::Missing) desk.settings.WriteString("Config", "DBPath", missing);
    if (c.asked) {
        // With Ini::Path the message is always built from missing, so an asked row of that kind
        // must use Target::Missing. For the other ini states the quotes enclose nothing.
        const QString shown = c.ini == Ini::Path ? missing : QString();
        desk.dialogs.ExpectMessage("Atenção, o banco de dados '" + shown + "' não esta acessível", c.answer);
        // Yes leads on to a second dialog, which needs its own answer queued after the message.
        if (c.answer == kAnswerYes) {
            // The database choice, cancelled.
            vrd::test::DialogAnswer choice;
            choice.Kind = vrd::test::DialogKind::GroupBox;
            choice.Ok = false;
            desk.dialogs.Expect(choice);
        }
    }

    desk.dm->DataModuleCreate();

    EXPECT_EQ(desk.dm->IBD().Connected(), c.connected);
    EXPECT_EQ(desk.dm->DatabasePath(), Named(c.path));
    EXPECT_EQ(QFile::exists(env.DataFolder() + "Quarvel.VRD"), c.createdInData);
    // A path that leads nowhere must not be turned into a new file, even when the ini file names
    // it.
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(ini.ReadString("SERVIDOR", "Servidor"), Named(c.iniAfter));
    const QString before = c.dbPath == LastPath::Other ? other : c.dbPath == LastPath::Missing ? missing : QString();
    const std::string after = c.dbPathAfter;
    // In IniNamesAMissingFile the setting starts as other and the ini file names missing; "before"
    // requires that it is still other after the failed start.
    EXPECT_EQ(desk.settings.ReadString("Config", "DBPath"), after == "before" ? before : Named(c.dbPathAfter));
    EXPECT_FALSE(desk.services.End().Requested());
    if (c.connected) {
        EXPECT_EQ(desk.dm->IBD().MaxConnections, 500);
        EXPECT_EQ(desk.dm->IBD().PageSize, 8112);
        EXPECT_EQ(desk.dm->IBD().PagesPerExtent, 8);
        EXPECT_EQ(desk.dm->IBD().CipherId, 0);
        EXPECT_TRUE(desk.dm->IBD().MultiUser);
        EXPECT_FALSE(desk.dm->IBD().Exclusive);
        EXPECT_TRUE(desk.dm->IBD().SilentMode);
        EXPECT_EQ(desk.dm->IBD().DatabaseName(), "Quarvel");
        EXPECT_EQ(desk.dm->Qry0().DatabaseName(), "Quarvel");
    }
}

// LastPathMissing shows how a row reads: there is no ini file and the remembered file is absent,
// so no question is asked, a new file appears in the data folder, and both stored paths change to
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenTest,
    ::testing::Values(
        // No ini file: the last path when it names a file, else a new file in
        // the data folder; the ini file is written either way.
        OpenCase{"FirstStart", Ini::Missing, Target::Other, LastPath::None, 0, true, "data", false, true, "data",
                 "data"},
        OpenCase{"LastPathExists", Ini::Missing, Target::Other, LastPath::Other, 0, true, "other", false, false,
                 "other", "other"},
        OpenCase{"LastPathMissing", Ini::Missing, Target::Other, LastPath::Missing, 0, true, "data", false, true,
                 "data", "data"},
        // An ini file decides alone.
        OpenCase{"IniNamesAFile", Ini::Path, Target::Other, LastPath::None, 0, true, "other", false, false, "other",
                 "other"},
        OpenCase{"IniWinsOverLastPath", Ini::Path, Target::Other, LastPath::Missing, 0, true, "other", false, false,
                 "other", "other"},
        OpenCase{"IniNamesAMissingFile", Ini::Path, Target::Missing, LastPath::Other, kAnswerNo, false, "missing",
                 true, false, "missing", "before"},
        OpenCase{"IniEmptyValue", Ini::Empty, Target::Other, LastPath::Other, kAnswerNo, false, "", true, false, "",
                 "before"},
        OpenCase{"IniWithoutTheValue", Ini::NoValue, Target::Other, LastPath::None, kAnswerNo, false, "", true,
                 false, "", "before"},
        OpenCase{"MissingFileChoiceCancelled", Ini::Path, Target::Missing, LastPath::None, kAnswerYes, false,
                 "missing", true, false, "missing", "before"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenFailures, WrongPasswordOffersTheRepairAndEndsTheProgram) {
    vrd::test::AppEnvironment env;
    {
        Desk first;
        first.dm->DataModuleCreate();
        ASSERT_TRUE(first.dm->IBD().Connected());
    }
    Desk desk;
    // The file was created before this setting was written, so the password stored here no longer
    // fits it and the open fails.
    desk.settings.WriteString("Config", "DBPassword", "outra senha");
    desk.dialogs.ExpectMessage("Ocorreu uma falha na leitura do banco de dados");
    desk.dialogs.ExpectMessage("Deseja visualizar opções de reparo?", kAnswerNo);
    desk.dm->DataModuleCreate();
    EXPECT_FALSE(desk.dm->IBD().Connected());
    EXPECT_TRUE(desk.services.End().Requested());
}

TEST(OpenFailures, AStartAfterAStartCreatesNothing) {
    vrd::test::AppEnvironment env;
    {
        Desk first;
        first.dm->DataModuleCreate();
    }
    // Taken once the first desk is gone. Comparing the whole listing, folders included, catches
    // any extra entry the second start leaves behind, not just a second database.
    const auto entries = QDir(env.DataFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    Desk again;
    again.dm->DataModuleCreate();
    EXPECT_TRUE(again.dm->IBD().Connected());
    EXPECT_EQ(QDir(env.DataFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
}

TEST(OpenFailures, AFileThatCannotBeWrittenIsNamedAndNotUsed) {
    vrd::test::AppEnvironment env;
    {
        Desk first;
        first.dm->DataModuleCreate();
        ASSERT_TRUE(first.dm->IBD().Connected());
    }
    // The disk refuses every write, as a write-protected file or a
    // read-only disk does: the engine can only open the file for reading.
    vrd::files::FaultFileSystem faults(vrd::files::CurrentFileSystem());
    // Installed only now because the first desk had to write the file. Locals are destroyed in
    // reverse order, so the desk ends before the file system it was started on.
    vrd::files::ScopedFileSystem installed(faults);
    faults.FailCall(vrd::files::FaultFileSystem::kWrite, 1, EROFS, 0);
    Desk desk;
    desk.dialogs.ExpectMessage("O arquivo do banco de dados '" + env.DataFolder() + "Quarvel.VRD' não pode ser gravado");
    desk.dm->DataModuleCreate();
    desk.dialogs.Verify();
    EXPECT_FALSE(desk.dm->IBD().Connected());
}

}  // namespace
}  // namespace quarvel::test
