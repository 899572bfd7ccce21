/*
 * Pins down the folder, version and word helpers in the paths namespace, and the Windows answers
 * that Services gives beside them. The folder tests redirect environment variables into a
 * temporary directory before the first call, then build the expected paths from that same root.
 * The version and word tests run tables of inputs through one function. The test of Windows
 * answers needs a full Services object, because there the name is also registered as a phrase.
 */
#include "app/services/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QRegularExpression>

#include "app/services/services.h"
#include "tests/support/app/scripted_dialogs.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

TEST(PathsTest, FoldersFollowTheXdgVariablesAndAreMadePrivate) {
    vrd::test::TempDir dir;
    vrd::test::ScopedEnv data("XDG_DATA_HOME", dir.File("data"));
    vrd::test::ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
    vrd::test::ScopedEnv temp("TMPDIR", dir.File("tmp/x"));
    const QString root = QString::fromStdString(dir.Path().string());
    EXPECT_EQ(paths::AplicationDataPath(), root + "/data/Quarvel/");
    EXPECT_TRUE(QDir(root + "/data/Quarvel").exists());
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("data/Quarvel").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds. The stat has to follow the
    // AplicationDataPath call, which is what makes the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(paths::IniFileBase(), root + "/data/Quarvel/Quarvel.Ini");
    EXPECT_EQ(paths::SettingsFile(), root + "/config/quarvel/quarvel.ini");
    EXPECT_EQ(paths::PegaPastaTemp(), root + "/tmp/x/");
    EXPECT_TRUE(QDir(root + "/tmp/x").exists());
    EXPECT_TRUE(paths::PegaPastaSistema().endsWith('/'));
}

TEST(PathsTest, WithoutXdgVariablesTheHomeFoldersAreUsed) {
    vrd::test::TempDir dir;
    vrd::test::ScopedEnv home("HOME", dir.Path().string());
    // An empty variable counts as unset and a relative path is ignored, so both fall back to
    // folders below HOME.
    vrd::test::ScopedEnv data("XDG_DATA_HOME", "");
    vrd::test::ScopedEnv config("XDG_CONFIG_HOME", "relative/is/ignored");
    const QString root = QString::fromStdString(dir.Path().string());
    EXPECT_EQ(paths::AplicationDataPath(), root + "/.local/share/Quarvel/");
    EXPECT_EQ(paths::SettingsFile(), root + "/.config/quarvel/quarvel.ini");
    EXPECT_EQ(paths::PegaPastaProgramas(), root + "/.local/opt/");
}

// Versions order part by part as integers: neither as texts (9.0.0.0
// would be newer than 10.0.0.0) nor as their joined digits (1.0.10.0,
// 10010, would be newer than 1.1.0.0, 1100).
TEST(PathsTest, VersionsComparePartByPart) {
    struct Case {
        const char* A;
        const char* B;
        int Sign;
    };
    for (const Case& c : {Case{"1.0.10.0", "1.0.9.9", 1}, Case{"1.1.0.0", "1.0.10.0", 1},
                          Case{"1.0.10.0", "1.1.0.0", -1}, Case{"2.3.4.5", "2.3.4.5", 0},
                          Case{"9.0.0.0", "10.0.0.0", -1}, Case{"10.0.0.0", "9.0.0.0", 1},
                          Case{"1.2", "1.2.0.0", 0}, Case{"", "0.0.0.0", 0}, Case{"0", "0.0.0.1", -1},
                          Case{"4294967296.0.0.0", "4294967295.9.9.9", 1}}) {
        // Only the sign of the result is the contract; a return of 5 becomes 1 - 0 = 1 and -3
        // becomes 0 - 1 = -1.
        const int got = paths::CompareVersions(c.A, c.B);
        EXPECT_EQ((got > 0) - (got < 0), c.Sign) << c.A << " vs " << c.B;
    }
}

TEST(PathsTest, WindowsQuestionsAndVersion) {
    EXPECT_TRUE(paths::IsVistaOrLater());
    EXPECT_FALSE(paths::IsWow64());
    EXPECT_EQ(paths::GetWindowsDrive(), QChar(0));
    EXPECT_EQ(paths::GetVersion(), QUARVEL_VERSION_TEXT);
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(paths::GetVersion()).hasMatch());
    MemorySettings settings;
    vrd::test::ScriptedDialogs dialogs;
    Screen screen;
    Services services(settings, dialogs, screen);
    EXPECT_TRUE(services.VistaOuPosterior);
    EXPECT_EQ(services.NomeVersaoWindows(), "Desconhecido");
    // List 28 holds the base language. Asking for the name above registered it there, and the
    // exact comparison shows nothing else was registered.
    EXPECT_EQ(services.Lang().ListLangDicionario[28].Items, QStringList{"Desconhecido"});
}

TEST(PathsTest, PalavraTakesTheNthBlankSeparatedWord) {
    struct Case {
        QString text;
        int n;
        QString expected;
    };
    // Words count from 1. A number past the last word gives the whole text back, and two blanks in
    // a row enclose an empty word, so they are not merged.
    const Case cases[] = {
        {"Quarto 12 Luxo", 2, "12"}, {"Quarto 12 Luxo", 1, "Quarto"}, {"Quarto 12 Luxo", 3, "Luxo"},
        {"Quarto 12 Luxo", 5, "Quarto 12 Luxo"}, {"Quarto  Luxo", 2, ""}, {"", 1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(paths::Palavra(c.text, c.n), c.expected) << c.text.toStdString() << c.n;
}

}  // namespace
}  // namespace quarvel
