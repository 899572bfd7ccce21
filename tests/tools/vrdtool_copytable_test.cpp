// vrdtool copytable, run from outside on a file this test makes with the
// disk engine: a good copy, an existing target with and without
// --ignore-errors, a copy into the table itself under other spellings of
// its file, a copy into another encrypted file, and the usage errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/disk_rooms.h"
#include "tests/support/run_tool.h"
#include "tests/support/scoped_scan_cursor_factory.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

using test::RunTool;
using test::TestCursor;
using test::TestSession;

// Also bounds the search in Rooms, which goes one ID further, to 41, so that a row past the
// expected end would be seen.
constexpr int64_t kRooms = 40;

// hotel.vrd, encrypted with "senha": ROOMS with kRooms rows, every third
// with a compressed BLOB value.
class VrdtoolCopyTable : public testing::Test {
public:
    // googletest builds a new fixture for each test, so each one starts from a newly made file and
    // may change it freely.
    VrdtoolCopyTable() : path_(dir_.File("hotel.vrd")) { test::MakeRoomsFile(path_, "senha", kRooms, 300); }

    // Every room of the table, in ID order, as one text per room.
    std::vector<std::string> Rooms(const std::string& file, const std::string& password, const std::string& table) {
        TestSession session;
        session.ConnectFile(test::RoomsFileSettings(file, password));
        std::vector<std::string> rooms;
        {
            TestCursor cursor(&session, table);
            cursor.OpenTable();
            for (int64_t id = 1; id <= kRooms + 1; ++id) {
                // An ID that is not found is skipped without a failure here. A lost row shows up
                // as a shorter list, which the callers compare with the original.
                if (!test::LocateRoom(cursor, id)) continue;
                const test::DiskRoom r = test::ReadRoom(cursor);
                rooms.push_back(std::to_string(r.Id) + "|" + std::to_string(r.Code) + "|" + std::to_string(r.Group) +
                                "|" + r.Name + "|" + std::to_string(r.BlobField) + "|" + r.Blob);
            }
        }
        // The cursor was built on this session, and the inner block ends its life before the
        // session disconnects. Disconnecting before the return also means that this session is
        // over when the tool next opens the file.
        session.Disconnect();
        return rooms;
    }

    // Must stay above path_: members are initialised in the order they are declared, and path_ is
    // made by calling dir_.File.
    test::TempDir dir_;
    std::string path_;
    // Members exist before the constructor body runs, so this is already in place when
    // MakeRoomsFile is called, and it stays for the Rooms calls of the test.
    test::ScopedScanCursorFactory factory_;
};

TEST_F(VrdtoolCopyTable, CopiesIntoTheSameFileAndReportsAnExistingTarget) {
    const std::vector<std::string> original = Rooms(path_, "senha", "ROOMS");
    // Stops here if the source does not give its 40 rows; otherwise two empty lists could compare
    // as equal further down.
    ASSERT_EQ(original.size(), size_t(kRooms));

    // Without --to the copy goes into the source file, under the same password. The steps below
    // build on each other: this run creates ROOMS2, and the later ones need it to exist.
    const std::vector<std::string> copy = {"copytable", path_, "ROOMS", "ROOMS2", "--password", "senha"};
    test::ToolResult r = RunTool(VRDTOOL_PATH, copy);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "copied\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Rooms(path_, "senha", "ROOMS2"), original);

    // With --ignore-errors the message goes to standard output without its native error number,
    // followed by "not copied". The exit code is still 1, so a script can tell that nothing was
    // copied.
    std::vector<std::string> ignoring = copy;
    ignoring.push_back("--ignore-errors");
    r = RunTool(VRDTOOL_PATH, ignoring);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Table '" + path_ + ".ROOMS2' already exists\nnot copied\n");
    EXPECT_EQ(r.err, "");

    // The same failure without the option: standard output stays empty and the message, now with
    // its number, goes to standard error.
    r = RunTool(VRDTOOL_PATH, copy);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Table '" + path_ + ".ROOMS2' already exists - Native error: 30448\n");

    std::vector<std::string> overwriting = copy;
    overwriting.push_back("--overwrite");
    r = RunTool(VRDTOOL_PATH, overwriting);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "copied\n");
    EXPECT_EQ(Rooms(path_, "senha", "ROOMS2"), original);
}

// The new name is given as "rooms" and must still count as the table ROOMS, so letter case does
// not make it another table. The file has to be recognised by what it is, not by the text of its
// path.
TEST_F(VrdtoolCopyTable, ACopyIntoItselfIsRefusedUnderEverySpellingOfTheFile) {
    const std::vector<std::string> original = Rooms(path_, "senha", "ROOMS");
    const std::string link = dir_.File("atalho.vrd");
    std::filesystem::create_symlink(path_, link);
    // This names the same file only if the tool runs in the current directory of the test process.
    const std::string relative = std::filesystem::relative(path_, std::filesystem::current_path()).string();
    for (const std::string& target : {path_, link, relative}) {
        SCOPED_TRACE(target);
        // Overwriting does not get past the refusal.
        test::ToolResult r = RunTool(VRDTOOL_PATH, {"copytable", path_, "ROOMS", "rooms", "--password", "senha", "--to",
                                                    target, "--overwrite"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        // The message repeats the file as it was spelled in --to, but shows the table as ROOMS.
        // The number 30447 also tells this refusal from 30448, the one for an existing target.
        EXPECT_EQ(r.err, "Cannot copy table '" + target + ".ROOMS' into it self - Native error: 30447\n");

        r = RunTool(VRDTOOL_PATH, {"copytable", path_, "ROOMS", "rooms", "--password", "senha", "--to", target,
                                   "--overwrite", "--ignore-errors"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "Cannot copy table '" + target + ".ROOMS' into it self\nnot copied\n");
    }
    // After six refused runs, all with --overwrite, the source must still have its rows. Removing
    // the target before noticing that it is the source would lose them.
    EXPECT_EQ(Rooms(path_, "senha", "ROOMS"), original);
}

TEST_F(VrdtoolCopyTable, CopiesIntoAnotherFileUnderItsOwnPassword) {
    const std::vector<std::string> original = Rooms(path_, "senha", "ROOMS");
    const std::string other = dir_.File("outro.vrd");
    // The second file gets its own password and cipher, so the copy has to read under one password
    // and write under another.
    test::ToolResult r = RunTool(VRDTOOL_PATH, {"create", other, "--password", "outra", "--cipher", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunTool(VRDTOOL_PATH, {"copytable", path_, "ROOMS", "QUARTOS", "--password", "senha", "--single-user", "--to",
                               other, "--to-password", "outra"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "copied\n");
    // Opening the target with "outra" shows that it kept its own password rather than taking that
    // of the source.
    EXPECT_EQ(Rooms(other, "outra", "QUARTOS"), original);

    // A target that cannot be opened: the engine's message, or with
    // --ignore-errors the message in the log.
    r = RunTool(VRDTOOL_PATH, {"copytable", path_, "ROOMS", "QUARTOS", "--password", "senha", "--to",
                               dir_.File("nenhum.vrd")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // Looks just for the file name, so the rest of the engine's wording may change without
    // breaking the test.
    EXPECT_NE(r.err.find("nenhum.vrd"), std::string::npos) << r.err;
    r = RunTool(VRDTOOL_PATH, {"copytable", path_, "ROOMS", "QUARTOS", "--password", "senha", "--to",
                               dir_.File("nenhum.vrd"), "--ignore-errors"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.ends_with("\nnot copied\n")) << r.out;
    EXPECT_NE(r.out.find("nenhum.vrd"), std::string::npos) << r.out;
}

TEST_F(VrdtoolCopyTable, UsageErrors) {
    // In order: no operands, no new name, one operand too many, --to-password without --to, --to
    // without a value, two password sources, and --replace, which create accepts but copytable
    // does not.
    const std::vector<std::vector<std::string>> cases = {
        {"copytable"},
        {"copytable", path_, "ROOMS"},
        {"copytable", path_, "ROOMS", "R2", "EXTRA"},
        {"copytable", path_, "ROOMS", "R2", "--to-password", "x"},
        {"copytable", path_, "ROOMS", "R2", "--to"},
        {"copytable", path_, "ROOMS", "R2", "--password", "a", "--password-file", "b"},
        {"copytable", path_, "ROOMS", "R2", "--replace"},
    };
    for (const auto& args : cases) {
        const test::ToolResult r = RunTool(VRDTOOL_PATH, args);
        EXPECT_EQ(r.exitCode, 2) << args.size() << " " << args.back();
        EXPECT_EQ(r.out, "");
    }
    const test::ToolResult help = RunTool(VRDTOOL_PATH, {"--help"});
    // The two leading spaces tie the match to the layout of the command list.
    EXPECT_NE(help.out.find("  copytable FILE TABLE NEWNAME"), std::string::npos);
}

}  // namespace
}  // namespace vrd
