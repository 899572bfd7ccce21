// vrdtool repair and vrdtool settings, run from outside on a file this test
// makes with the disk engine (ROOMS with rows, and where a test needs it a
// table BAD whose definitions the test damages): the outputs, the file
// afterwards as dbinfo, check and the rows show it, and the usage errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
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

// MakeHotel writes this many rows and Rooms looks for the ids from 1 up to it, so both must use
// the same count.
constexpr int64_t kRooms = 30;

// Each test gets its own directory and must call MakeHotel before any other helper, since they all
// work on the file at path_. DbInfo looks at the file through the tool, while Rooms reads it
// through the engine in this process, so the tool's result is checked by a second route.
class VrdtoolRebuild : public testing::Test {
public:
    VrdtoolRebuild() : path_(dir_.File("hotel.vrd")) {}

    // hotel.vrd under "senha": ROOMS with kRooms rows (every third with a
    // BLOB value) and, with bad, a table BAD made first.
    void MakeHotel(bool bad) {
        // BAD has to exist before it can be damaged, so it is created together with ROOMS and
        // spoiled only once the file is complete.
        std::vector<std::string> first;
        if (bad) first.push_back("BAD");
        test::MakeRoomsFile(path_, "senha", kRooms, 200, first);
        if (bad) DamageDefinitions("BAD");
    }

    // dbinfo's lines as name -> value.
    std::map<std::string, std::string> DbInfo(const std::string& password) {
        // An empty password is still passed as an argument, which is how the tests read a file
        // whose password was removed. The exit code is checked with EXPECT because ASSERT cannot
        // be used in a function that returns a value.
        const test::ToolResult r = RunTool(VRDTOOL_PATH, {"dbinfo", path_, "--password", password});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::map<std::string, std::string> info;
        std::istringstream lines(r.out);
        // Words are read in pairs, so this relies on every line being one name and one value
        // without spaces: "page_size 4096" becomes info["page_size"] = "4096", and "password ok"
        // becomes info["password"] = "ok".
        for (std::string name, value; lines >> name >> value;) info[name] = value;
        return info;
    }

    // Garbage over the body of the table's first definition page, found
    // through vrdtool tables and dbinfo.
    void DamageDefinitions(const std::string& table) {
        const test::ToolResult tables = RunTool(VRDTOOL_PATH, {"tables", path_, "--password", "senha"});
        ASSERT_EQ(tables.exitCode, 0) << tables.err;
        // Page -1 stands for a table not found. The check after the loop then ends this helper
        // before anything is written to the file.
        int64_t page = -1;
        std::istringstream lines(tables.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            int64_t id = 0, meta = 0, mostUpdated = 0, locks = 0;
            std::string name;
            // Four numbers come before the name, and the second is the page number wanted here.
            // The others are read only to reach the name.
            fields >> id >> meta >> mostUpdated >> locks >> name;
            if (name == table) page = meta;
        }
        ASSERT_GT(page, 0) << tables.out;
        std::map<std::string, std::string> info = DbInfo("senha");
        const int64_t pageSize = std::stoll(info["page_size"]);
        // Opening for both reading and writing keeps the existing content; output mode alone would
        // empty the file. The stream closes when the helper returns, so the bytes are written out
        // before the tool runs again.
        std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::stoll(info["header_offset"]) + page * pageSize + 40);
        const std::string garbage(static_cast<size_t>(pageSize - 40), '\x5A');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }

    // Gives one string per room found, in id order, with the id, name, BLOB number and BLOB text
    // joined by bars. Two calls can thus be compared as whole lists to show that no row was lost
    // or changed.
    std::vector<std::string> Rooms(const std::string& password) {
        TestSession session;
        session.ConnectFile(test::RoomsFileSettings(path_, password));
        std::vector<std::string> rooms;
        {
            // The inner block destroys the cursor before the session it points to is disconnected.
            TestCursor cursor(&session, "ROOMS");
            cursor.OpenTable();
            for (int64_t id = 1; id <= kRooms; ++id) {
                // A missing id is skipped rather than reported, so lost rows show up as a shorter
                // list. Tests therefore also check the size or compare with an earlier list.
                if (!test::LocateRoom(cursor, id)) continue;
                const test::DiskRoom r = test::ReadRoom(cursor);
                rooms.push_back(std::to_string(r.Id) + "|" + r.Name + "|" + std::to_string(r.BlobField) + "|" + r.Blob);
            }
        }
        session.Disconnect();
        return rooms;
    }

    // Members are initialised in the order they are declared, and the constructor builds path_
    // from dir_, so dir_ must stay above it.
    test::TempDir dir_;
    std::string path_;
    test::ScopedScanCursorFactory factory_;
};

TEST_F(VrdtoolRebuild, RepairPrintsTheLogAndReplacesTheFile) {
    MakeHotel(false);
    const std::vector<std::string> rooms = Rooms("senha");
    // Without this check, two empty lists would compare equal below and the test would pass with
    // no rows at all.
    ASSERT_EQ(rooms.size(), size_t(kRooms));
    test::ToolResult r = RunTool(VRDTOOL_PATH, {"repair", path_, "--password", "senha"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "replaced\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Rooms("senha"), rooms);

    // A wrong password: the engine's refusal, nothing replaced.
    r = RunTool(VRDTOOL_PATH, {"repair", path_, "--password", "errada"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Native error: 30445"), std::string::npos) << r.err;
}

TEST_F(VrdtoolRebuild, RepairOfAnUnreadableTableLogsItAndKeepsTheRest) {
    MakeHotel(true);
    // Exit code 3 shows that check notices the damage, so the "ok" after the repair is a real
    // change.
    ASSERT_EQ(RunTool(VRDTOOL_PATH, {"check", path_, "--password", "senha"}).exitCode, 3);
    const test::ToolResult r = RunTool(VRDTOOL_PATH, {"repair", path_, "--password", "senha"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // rfind with position 0 tests only the start of the text. The engine's own message between the
    // quotes is left open, and the end is checked separately.
    EXPECT_EQ(r.out.rfind("Problem occured while copying table 'BAD': '", 0), 0u) << r.out;
    EXPECT_TRUE(r.out.ends_with("'\nreplaced\n")) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << "one line per log line: " << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);

    // The repaired file passes the check because BAD is left out altogether: ROOMS keeps all its
    // rows, and the table list no longer names BAD.
    const test::ToolResult check = RunTool(VRDTOOL_PATH, {"check", path_, "--password", "senha"});
    EXPECT_EQ(check.out, "ok\n") << check.err;
    EXPECT_EQ(Rooms("senha").size(), size_t(kRooms));
    const test::ToolResult tables = RunTool(VRDTOOL_PATH, {"tables", path_, "--password", "senha"});
    EXPECT_EQ(tables.out.find("BAD"), std::string::npos) << tables.out;
}

TEST_F(VrdtoolRebuild, SettingsChangeWhatIsGivenAndKeepTheRest) {
    MakeHotel(false);
    const std::vector<std::string> rooms = Rooms("senha");
    // The starting page size must differ from the 4096 asked for below, or the change would prove
    // nothing.
    ASSERT_EQ(DbInfo("senha")["page_size"], "8112");

    test::ToolResult r = RunTool(VRDTOOL_PATH, {"settings", path_, "--password", "senha", "--new-password", "nova",
                                                "--cipher", "5", "--page-size", "4096", "--extent", "4"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "replaced\n");
    // Reading with the new password also proves that it was set, since dbinfo fails on a wrong
    // one.
    std::map<std::string, std::string> after = DbInfo("nova");
    EXPECT_EQ(after["page_size"], "4096");
    EXPECT_EQ(after["pages_per_extent"], "4");
    EXPECT_EQ(after["cipher_id"], "5");
    EXPECT_EQ(after["password"], "ok");
    EXPECT_EQ(Rooms("nova"), rooms);

    // Only the connections: the password, cipher and pages stay.
    r = RunTool(VRDTOOL_PATH, {"settings", path_, "--password", "nova", "--max-connections", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(DbInfo("nova")["cipher_id"], "5");
    EXPECT_EQ(DbInfo("nova")["page_size"], "4096");

    // The current password is still needed to open the file whose password is being removed. From
    // here on the helpers are called with an empty one.
    r = RunTool(VRDTOOL_PATH, {"settings", path_, "--password", "nova", "--no-password"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "replaced\n");
    EXPECT_EQ(DbInfo("")["encrypted"], "0");
    EXPECT_EQ(DbInfo("")["page_size"], "4096") << "kept from the change before";
    EXPECT_EQ(Rooms(""), rooms);
}

TEST_F(VrdtoolRebuild, StrictSettingsStopAtTheFirstProblem) {
    MakeHotel(true);
    std::ifstream in(path_, std::ios::binary);
    // The whole file is kept in memory, so that the failed run can be shown to leave every byte as
    // it was.
    const std::string original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    test::ToolResult r = RunTool(VRDTOOL_PATH, {"settings", path_, "--password", "senha", "--extent", "2", "--strict"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // With --strict the copying problem is the error itself, on the error output with a native
    // code, where a run without it logs the problem and goes on.
    EXPECT_EQ(r.err.rfind("Problem occured while copying table 'BAD': '", 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with(" - Native error: 20199\n")) << r.err;
    std::ifstream again(path_, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()), original);
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));

    // The same change without --strict goes through, so the option alone made the first run stop.
    r = RunTool(VRDTOOL_PATH, {"settings", path_, "--password", "senha", "--extent", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("'\nreplaced\n")) << r.out;
    EXPECT_EQ(DbInfo("senha")["pages_per_extent"], "2");
}

TEST_F(VrdtoolRebuild, UsageErrors) {
    // The file is real and enciphered, yet several cases give no password. Exit code 2 instead of
    // the engine's 1 shows that the arguments are refused first.
    MakeHotel(false);
    // The cases cover a missing or extra file name, an option that belongs to settings only,
    // values out of range, an option without its value, and pairs that contradict each other, such
    // as a cipher together with no password.
    const std::vector<std::vector<std::string>> cases = {
        {"repair"},
        {"repair", path_, "EXTRA"},
        {"repair", path_, "--page-size", "4096"},
        {"repair", path_, "--password", "a", "--password-file", "b"},
        {"settings"},
        {"settings", path_, "--max-connections", "0"},
        {"settings", path_, "--page-size", "512"},
        {"settings", path_, "--extent", "0"},
        {"settings", path_, "--cipher", "99", "--password", "senha"},
        {"settings", path_, "--new-password", "a", "--no-password", "--password", "senha"},
        {"settings", path_, "--cipher", "3", "--no-password", "--password", "senha"},
        {"settings", path_, "--password"},
    };
    for (const auto& args : cases) {
        const test::ToolResult r = RunTool(VRDTOOL_PATH, args);
        EXPECT_EQ(r.exitCode, 2) << args.size() << " " << args.back() << ": " << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
    const test::ToolResult help = RunTool(VRDTOOL_PATH, {"--help"});
    EXPECT_NE(help.out.find("  repair FILE"), std::string::npos);
    EXPECT_NE(help.out.find("  settings FILE"), std::string::npos);
}

}  // namespace
}  // namespace vrd
