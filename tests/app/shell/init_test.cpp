// quarvel --init and --version, run as a user runs them, on empty folders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <fstream>
#include <iterator>
#include <map>

#include "app/admin/data_module.h"
#include "app/shell/app_context.h"
#include "engine/sql/engine_start.h"
#include "tests/support/app/scripted_dialogs.h"
#include "app/services/paths.h"
#include "app/services/settings.h"
#include "tests/support/build_paths.h"
#include "tests/support/run_tool.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

// Runs the built program as a separate process, with its configuration, data and temporary folders
// moved into a fresh directory, and checks the exit code, the output and the files left behind.
// The fixture sets the environment variables before a run, so they must stay in place until it
// ends. A second tool opens the new database from outside and reports its format and tables. One
// test also keeps the database open in its own process while the program runs beside it.
mode_t ModeOf(const QString& path) {
    // The braces clear the structure, so a failed stat gives mode 0 and not leftover memory.
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    // Drops the file type bits, so that a folder compares as plain 0700.
    return st.st_mode & 07777;
}

// Every file and folder below root with its size and change time (the
// database file by name only: opening it may touch its header).
std::map<QString, QString> Snapshot(const QString& root) {
    std::map<QString, QString> files;
    // Hidden entries are listed too, so a stray dot file counts as a change.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.suffix() == "VRD") {
            files[info.filePath()] = "database";
            continue;
        }
        // With the time in milliseconds, a file rewritten with the same content still differs.
        files[info.filePath()] = QString::number(info.size()) + " " +
                                 QString::number(info.lastModified().toMSecsSinceEpoch());
    }
    return files;
}

// The order of the members matters: the directory must exist before the variables point into it,
// and root, dataFolder and database are each built from the one before.
class InitTest : public ::testing::Test {
protected:
    vrd::test::TempDir dir;
    vrd::test::ScopedEnv config{"XDG_CONFIG_HOME", dir.File("config")};
    vrd::test::ScopedEnv data{"XDG_DATA_HOME", dir.File("data")};
    vrd::test::ScopedEnv temp{"TMPDIR", dir.Path().string()};
    QString root = QString::fromStdString(dir.Path().string());
    QString dataFolder = root + "/data/Quarvel/";
    QString database = dataFolder + "Quarvel.VRD";
};

TEST_F(InitTest, FirstRunCreatesFolderSettingsAndDatabaseAndTheSecondNothing) {
    const auto first = vrd::test::RunTool(QUARVEL_PATH, {"--init"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The output is compared whole, so a change in the number of tables must be made here and in
    // the later test that expects one more, 83.
    EXPECT_EQ(first.out, "data " + dataFolder.toStdString() + "\ndatabase " + database.toStdString() + "\ntables 82\n");
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(ModeOf(dataFolder), 0700u);
    EXPECT_EQ(ModeOf(root + "/config/quarvel"), 0700u);
    EXPECT_EQ(ModeOf(root + "/config/quarvel/quarvel.ini"), 0600u);
    // The database path is kept in two places, the data folder's Quarvel.Ini and the user's
    // quarvel.ini, and both must name the same file.
    EXPECT_EQ(IniFile(dataFolder + "Quarvel.Ini").ReadString("SERVIDOR", "Servidor"), database);
    EXPECT_EQ(IniFile(root + "/config/quarvel/quarvel.ini").ReadString("Config", "DBPath"), database);

    const std::string password = TDM::DefaultDatabasePassword().toStdString();
    const auto info = vrd::test::RunTool(VRDTOOL_PATH, {"dbinfo", database.toStdString(), "--password", password});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    for (const char* line : {"page_size 8112\n", "pages_per_extent 8\n", "cipher_id 0\n", "password ok\n"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
    // The counterpart of the password check above: another password must be refused with exit code
    // 1 and error 30445.
    const auto wrong = vrd::test::RunTool(VRDTOOL_PATH, {"dbinfo", database.toStdString(), "--password", "outra"});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("30445"), std::string::npos) << wrong.err;

    // Taken after the tool has read the database, so that only the second run lies between the two
    // snapshots.
    const auto before = Snapshot(root);
    const auto second = vrd::test::RunTool(QUARVEL_PATH, {"--init"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(Snapshot(root), before);
}

// The tables a new database stores, read back from the engine, against a
// transcription of the hotel's table list kept apart from the descriptors.
TEST_F(InitTest, NewDatabaseDumpsAsTheHotelSchema) {
    ASSERT_EQ(vrd::test::RunTool(QUARVEL_PATH, {"--init"}).exitCode, 0);
    const std::string password = TDM::DefaultDatabasePassword().toStdString();
    const auto dump = vrd::test::RunTool(VRDTOOL_PATH, {"schema", database.toStdString(), "--password", password});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    // Read in binary and compared as one text, so line endings and the order of the tables count
    // as well.
    std::ifstream golden(HOTEL_SCHEMA_GOLDEN, std::ios::binary);
    ASSERT_TRUE(golden.is_open());
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string want((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
    EXPECT_EQ(dump.out, want);
    EXPECT_EQ(dump.err, "");
}

TEST_F(InitTest, AMissingDatabaseIsANoticeAndAFailure) {
    QDir().mkpath(dataFolder);
    // Names a database in a folder that does not exist. A configured path that is missing is an
    // error, whereas empty folders get a new database.
    IniFile(dataFolder + "Quarvel.Ini").WriteString("SERVIDOR", "Servidor", root + "/longe/Hotel.VRD");
    const auto run = vrd::test::RunTool(QUARVEL_PATH, {"--init"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Atenção, o banco de dados '" + root.toStdString() + "/longe/Hotel.VRD' não esta acessível"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("O banco de dados não foi aberto."), std::string::npos) << run.err;
    EXPECT_FALSE(QFileInfo::exists(root + "/longe/Hotel.VRD"));
}

// The failed open's notice; the console answers No to the repair options.
TEST_F(InitTest, AWrongPasswordPrintsTheFailedOpenAndEnds) {
    ASSERT_EQ(vrd::test::RunTool(QUARVEL_PATH, {"--init"}).exitCode, 0);
    // Changes only the stored password; the database keeps the one it was created with, so the
    // next run cannot open it.
    IniFile(root + "/config/quarvel/quarvel.ini").WriteString("Config", "DBPassword", "outra");
    const auto run = vrd::test::RunTool(QUARVEL_PATH, {"--init"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Ocorreu uma falha na leitura do banco de dados"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Deseja visualizar opções de reparo?"), std::string::npos) << run.err;
}

// A second computer starting while a desk works in the file: both use it.
TEST_F(InitTest, StartsBesideADeskThatHoldsTheDatabase) {
    // Declared before the desk, so the engine is still there when the desk is destroyed.
    vrd::ScopedEngine engine;
    vrd::test::ScriptedDialogs dialogs;
    IniFile settings(root + "/config/quarvel/quarvel.ini", 0600);
    Screen screen;
    AppContext desk(settings, dialogs, screen);
    desk.Start();
    ASSERT_TRUE(desk.DatabaseConnected());
    // The new database's 82 tables and this one make the 83 that the other process reports, which
    // shows that it sees what the connected desk has created.
    desk.DM()->ProcessaSQL(desk.DM()->Qry0(), "CREATE TABLE EXTRA (CODIGO VARCHAR(6))", true);
    const auto run = vrd::test::RunTool(QUARVEL_PATH, {"--init"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("tables 83\n"), std::string::npos) << run.out;
    EXPECT_TRUE(desk.DatabaseConnected());
}

TEST(ProgramTest, VersionAndUsage) {
    const auto version = vrd::test::RunTool(QUARVEL_PATH, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, paths::GetVersion().toStdString() + "\n");
    // An unknown option ends with 2, distinct from the 1 of a start that failed.
    const auto usage = vrd::test::RunTool(QUARVEL_PATH, {"--nada"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage"), std::string::npos);
}

}  // namespace
}  // namespace quarvel
