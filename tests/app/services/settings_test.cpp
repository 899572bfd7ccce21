/*
 * Holds Settings to one contract for both the file and the memory store, then tests what only
 * IniFile has to keep. The parameterized suite builds a fresh store for each test and sends values
 * through the Settings interface. The IniFile tests work on real files in a temporary directory:
 * permissions, hand-written input, writes broken off by injected faults, and writers competing for
 * a lock file beside the settings file. Separate IniFile objects on the same path share their
 * values through the file alone.
 */
#include "app/services/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <functional>
#include <memory>
#include <thread>

#include "app/services/text.h"
#include "platform/files/fault_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

// One store to test: name becomes the suffix of the test name, and make builds the store, inside
// the given directory if it needs files.
struct SettingsKind {
    const char* name;
    std::function<std::unique_ptr<Settings>(const vrd::test::TempDir&)> make;
};

class EverySettings : public ::testing::TestWithParam<SettingsKind> {
protected:
    // Declared before settings because make uses it, and so destroyed after it: the directory
    // outlives the store.
    vrd::test::TempDir dir;
    std::unique_ptr<Settings> settings = GetParam().make(dir);
};

TEST_P(EverySettings, ValuesComeBackWithNamesComparedWithoutCase) {
    EXPECT_EQ(settings->ReadString("Config", "DBPath"), "");
    EXPECT_EQ(settings->ReadString("Config", "DBPath", "x"), "x");
    EXPECT_FALSE(settings->ValueExists("Config", "DBPath"));
    settings->WriteString("Config", "DBPath", "/srv/hotel/Quarvel.VRD");
    // The same key in another case must replace the value above, not add a second entry; the read
    // of "DbPath" below expects this one.
    settings->WriteString("config", "dbpath", "/srv/hotel/Ação.VRD");
    settings->WriteString("Mail", "Host", "smtp.example.com");
    settings->WriteInteger("Config", "IncPermiss", 51);
    // A line break and a backslash both have to survive, so a store that writes lines of text must
    // escape them and undo that on reading.
    settings->WriteString("Config", "Nota", "linha 1\nlinha 2 \\ fim");
    // Outer blanks, and the quotes in the next value, belong to the value; a reader that trims or
    // unquotes would lose them.
    settings->WriteString("Config", "CurrencySimbol", " R$ ");
    settings->WriteString("Config", "Aspas", "\"x\"");
    EXPECT_TRUE(settings->ValueExists("CONFIG", "DBPATH"));
    EXPECT_EQ(settings->ReadString("CONFIG", "DbPath"), "/srv/hotel/Ação.VRD");
    EXPECT_EQ(settings->ReadString("mail", "host"), "smtp.example.com");
    EXPECT_EQ(settings->ReadInteger("Config", "IncPermiss", 0), 51);
    // The stored value is a path, not a number, so the caller's default of 7 comes back.
    EXPECT_EQ(settings->ReadInteger("Config", "DBPath", 7), 7);
    EXPECT_EQ(settings->ReadString("Config", "Nota"), "linha 1\nlinha 2 \\ fim");
    EXPECT_EQ(settings->ReadString("Config", "CurrencySimbol"), " R$ ");
    EXPECT_EQ(settings->ReadString("Config", "Aspas"), "\"x\"");
    // DBPath was written under Config only; a key must not be found through another section.
    EXPECT_EQ(settings->ReadString("Mail", "DBPath"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, EverySettings,
    ::testing::Values(SettingsKind{"file",
                                   [](const vrd::test::TempDir& d) -> std::unique_ptr<Settings> {
                                       return std::make_unique<IniFile>(
                                           QString::fromStdString(d.File("cfg/quarvel/quarvel.ini")), 0600);
                                   }},
                      SettingsKind{"memory",
                                   [](const vrd::test::TempDir&) -> std::unique_ptr<Settings> {
                                       return std::make_unique<MemorySettings>();
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Permission bits of path, including setuid, setgid and sticky, so an exact comparison also fails
// on those. If stat fails, the test is marked as failed and the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(IniFileTest, IsPrivateAndSeenByEveryReader) {
    vrd::test::TempDir dir;
    const QString path = QString::fromStdString(dir.File("cfg/quarvel/quarvel.ini"));
    IniFile writer(path, 0600);
    // Made before the file exists and still expected to see the writer's value, so a reader cannot
    // rely on what it found when it was constructed.
    IniFile reader(path, 0600);
    EXPECT_FALSE(writer.Exists());
    writer.WriteString("Security", "Token", "segredo");
    EXPECT_TRUE(reader.Exists());
    EXPECT_EQ(reader.ReadString("security", "token"), "segredo");
    EXPECT_EQ(ModeOf(dir.File("cfg/quarvel/quarvel.ini")), 0600u);
    EXPECT_EQ(ModeOf(dir.File("cfg/quarvel")), 0700u);
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
}

TEST(IniFileTest, ReadsTheFileAsWrittenByHand) {
    vrd::test::TempDir dir;
    const QString path = QString::fromStdString(dir.File("Quarvel.Ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Mixes what a hand-edited file may hold: a comment before the first section, both kinds of
    // line ending, an empty line, and blanks around the equals sign that must not become part of
    // the key or value.
    f.write("; kept by hand\n[SERVIDOR]\r\nServidor = /dados/Quarvel.VRD\r\n\r\n[Outro]\nx=1\n");
    f.close();
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("servidor", "SERVIDOR"), "/dados/Quarvel.VRD");
    EXPECT_EQ(ini.ReadInteger("Outro", "X", 0), 1);
}

// A write stopped at any step before its rename leaves the old file whole
// and no temporary file behind.
TEST(IniFileTest, AStoppedWriteLosesNothing) {
    vrd::test::TempDir dir;
    const QString path = QString::fromStdString(dir.File("quarvel.ini"));
    IniFile ini(path, 0600);
    ini.WriteString("Config", "DBPath", "/a/Quarvel.VRD");
    // A second key, so the loop can tell that a failed write keeps the rest of the file as well as
    // the key being changed.
    ini.WriteString("Config", "Lang", "28");
    const unsigned steps[] = {vrd::files::FaultFileSystem::kOpen, vrd::files::FaultFileSystem::kWrite,
                              vrd::files::FaultFileSystem::kSync, vrd::files::FaultFileSystem::kRename};
    for (unsigned step : steps) {
        SCOPED_TRACE(step);
        vrd::files::FaultFileSystem faults(vrd::files::PosixFileSystem::Instance());
        // Routes file calls through faults for this pass only. It is declared after faults, so it
        // is undone before the object it points to is destroyed.
        vrd::files::ScopedFileSystem use(faults);
        // The load's own open is the first among kOpen.
        faults.FailCall(step, step == vrd::files::FaultFileSystem::kOpen ? 2 : 1);
        EXPECT_THROW(ini.WriteString("Config", "DBPath", "/b/Quarvel.VRD"), AppError);
        // Faults are lifted before the checks, so the reads show what is on disk and not another
        // injected failure.
        faults.Heal();
        EXPECT_EQ(ini.ReadString("Config", "DBPath"), "/a/Quarvel.VRD");
        EXPECT_EQ(ini.ReadString("Config", "Lang"), "28");
        EXPECT_FALSE(QFile::exists(path + ".tmp"));
    }
    // The same object must still be able to write after four failures, so none of them may leave a
    // lock or a half-made state behind.
    ini.WriteString("Config", "DBPath", "/b/Quarvel.VRD");
    EXPECT_EQ(ini.ReadString("Config", "DBPath"), "/b/Quarvel.VRD");
}

// Writers take turns: values written at the same time from two desks all
// stay, and a writer that cannot get its turn says so and changes nothing.
TEST(IniFileTest, WritersTakeTurns) {
    vrd::test::TempDir dir;
    const QString path = QString::fromStdString(dir.File("cfg/quarvel.ini"));
    // Each thread has its own IniFile, so the two meet only through the file and its lock. A write
    // has to take in what the other thread stored since; writing back an older copy would drop
    // some of the 80 values.
    auto writer = [&](const QString& prefix) {
        IniFile ini(path, 0600);
        for (int i = 0; i < 40; ++i) ini.WriteString("Config", prefix + QString::number(i), QString::number(i));
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();
    IniFile ini(path, 0600);
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(ini.ReadString("Config", prefix + QString::number(i)), QString::number(i)) << prefix << i;

    vrd::files::OsError error;
    // The lock file is still there after the writers finish, as OpenExisting requires. Holding its
    // first byte through a separate handle plays the part of another writer in the middle of its
    // turn.
    auto holder = vrd::files::PosixFileSystem::Instance().Open(
        dir.File("cfg/quarvel.ini.lock"), vrd::files::Access::ReadWrite, vrd::files::Share::ReadWrite,
        vrd::files::Disposition::OpenExisting, &error);
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->TryLockRange(0, 1));
    // Small numbers, so that the blocked write gives up soon.
    ini.SetLockRetry(3, 1);
    EXPECT_THROW(ini.WriteString("Config", "A0", "novo"), AppError);
    // Still the "0" written by thread A. The read succeeds while the lock is held, so reading does
    // not wait for a turn.
    EXPECT_EQ(ini.ReadString("Config", "A0"), "0");
    holder->UnlockRange(0, 1);
    ini.WriteString("Config", "A0", "novo");
    EXPECT_EQ(ini.ReadString("Config", "A0"), "novo");
}

}  // namespace
}  // namespace quarvel
