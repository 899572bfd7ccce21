// The rebuild of a database file: RepairDatabase and ChangeDatabaseSettings
// over a small hotel file (two tables with rows, one of them damaged where a
// test needs it), the atomic replace and its refusal while another holder
// has the file, the wait window of the default handlers, and DeleteDatabase
// and TruncateDatabase.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/expr/expression.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/engine_dialogs.h"
#include "engine/sql/session/local_session.h"
#include "engine/sql/session/session_list.h"
#include "engine/storage/disk/database_check.h"
#include "engine/storage/file/file_format.h"
#include "engine/storage/file/file_inspection.h"
#include "engine/storage/file/rollback_journal.h"
#include "platform/data/component.h"
#include "platform/files/file.h"
#include "platform/files/memory_file_system.h"
#include "tests/engine/sql/dataset/table_helpers.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/disk_retries.h"
#include "tests/support/engine_error.h"
#include "tests/support/table_crash.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::MessageOf;
using test::NativeErrorOf;

// The wait window's calls, one text each; Abort pressed before the
// progress call numbered abortAt (from 0).
struct WaitDialogs : TVRDEngineDialogs {
    // Calls are kept in the order they arrive, so tests can check the sequence as well as the
    // content.
    std::vector<std::string> calls;
    // The default of -1 never matches, because the counter starts at 0; the window then lets the
    // work run to its end.
    int abortAt = -1;
    int progressCalls = 0;
    bool repairAnswer = false;
    void WaitStart(std::string_view message) override { calls.push_back("start " + std::string(message)); }
    void WaitShow() override { calls.push_back("show"); }
    // Returns false to ask for a stop. The counter is compared before it is raised, so abortAt = 0
    // refuses the very first call and later calls get true again.
    bool WaitProgress(int32_t percent) override {
        calls.push_back("progress " + std::to_string(percent));
        return progressCalls++ != abortAt;
    }
    void WaitFinish() override { calls.push_back("finish"); }
    void ProcessPendingEvents() override { calls.push_back("events"); }
    bool AskRepair() override {
        calls.push_back("repair?");
        return repairAnswer;
    }
    void ShowOldFormatNotice() override { calls.push_back("old format"); }
    void ShowRebuildLog(const std::string& log) override { calls.push_back("log " + log); }
};

// Reads in binary mode so that no byte is translated. Tests compare two such copies to show that a
// file was left exactly as it was.
std::vector<unsigned char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fixture whose components all work on the one path in file_. MakeHotel writes the file, a test
// rebuilds it through a component of its own, and Rows and TableNames read the result back through
// new components.
class DatabaseRebuildTest : public test::EngineTest {
protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        InstallDefaultExpressionHook();
        form_ = std::make_unique<data::TComponent>(nullptr);
        file_ = dir_.File("hotel.vrd");
    }
    // The form goes first, and with it the components it still owns, so that they are gone before
    // the base fixture takes the engine down.
    void TearDown() override {
        form_.reset();
        test::EngineTest::TearDown();
    }

    // Several components may point at the same file, each under its own database name. They start
    // silent; a test that wants the dialogs called sets SilentMode to false afterwards. Helpers
    // delete theirs early, the others live until form_ is reset.
    TVRDDatabase* Component(const std::string& name = "MAIN") {
        auto* database = data::MakeComponent<TVRDDatabase>(form_.get());
        database->SetDatabaseName(name);
        database->SetDatabaseFileName(file_);
        database->SilentMode = true;
        database->SetDiskRetries(test::ShortDiskRetries());
        return database;
    }

    // GUESTS (ID primary, NAME) with 40 rows, ROOMS (NO primary, FLOOR)
    // with 15, and, with damaged, BAD (X) whose definitions are garbage.
    void MakeHotel(const std::string& password = "", uint8_t cipher = 0, bool damaged = false) {
        // Password, cipher and connection limit are set before CreateDatabase so that they go into
        // the new file. The limit of 8 is read back after a repair to show that the rebuild
        // carried it over.
        TVRDDatabase* creator = Component("CREATOR");
        creator->Password = password;
        creator->CipherId = cipher;
        creator->MaxConnections = 8;
        creator->CreateDatabase();
        creator->Open();
        // BAD comes first in every order the tables may be listed in.
        if (damaged) Fill(*creator, "BAD", "X", "Y", 3);
        Fill(*creator, "GUESTS", "ID", "NAME", 40);
        Fill(*creator, "ROOMS", "NO", "FLOOR", 15);
        // The creator must be gone before the damage is done, because DamageDefinitions writes to
        // the file directly, behind the engine's back.
        delete creator;
        if (damaged) DamageDefinitions("BAD", password);
    }
    // Makes the table with a primary key on the first column and adds rows 1 to the given count,
    // with the table's name and the number as text. Numbered builds the same rows as texts, so the
    // two must change together.
    void Fill(TVRDDatabase& database, const std::string& name, const std::string& key, const std::string& text,
              int32_t rows) {
        TVRDTable t(nullptr);
        t.SetDatabaseName(database.DatabaseName());
        t.SetTableName(name);
        test::AddAdvField(t, key, DataType::Integer);
        test::AddAdvField(t, text, DataType::String, 20);
        TVRDAdvIndexDef& pk = *t.AdvIndexDefs().Add();
        pk.Name = "PK_" + name;
        pk.Fields = key;
        // Both flags are combined, making the key index primary and unique.
        pk.Options = data::ixPrimary | data::ixUnique;
        t.CreateTable();
        t.Open();
        for (int32_t i = 1; i <= rows; ++i) {
            t.Append();
            t.FieldByName(key).SetAsInteger(i);
            t.FieldByName(text).SetAsString(name + " " + std::to_string(i));
            t.Post();
        }
        t.Close();
    }
    // Overwrites the body of the table's first definition page.
    void DamageDefinitions(const std::string& table, const std::string& password) {
        // The header supplies the page size and the offset at which pages start, so the damage
        // lands correctly whatever settings the file was made with.
        const TVRDFileInfo info = ReadFileInfo(file_, TVRDPassword{password, 0});
        // Stays -1 if the list has no such table, and the assertion then stops before anything is
        // written. It leaves only this helper, not the calling test, which is why a test on
        // damaged files does well to check the damage itself.
        int32_t page = -1;
        for (const TVRDTableListRow& row : ReadTableList(file_, TVRDPassword{password, 0}))
            if (row.Name == table) page = row.MetadataStart;
        ASSERT_GT(page, 0);
        std::fstream f(file_, std::ios::in | std::ios::out | std::ios::binary);
        // Pages are counted from HeaderOffset: with pages of 4096 bytes, page 5 starts 20480 bytes
        // after it. The page's own header is skipped and stays intact. The cast makes the product
        // 64-bit, so a high page number cannot overflow.
        const int64_t at = info.HeaderOffset + int64_t(page) * info.Header.PageSize + db_format::kPageHeaderSize;
        f.seekp(at);
        // Exactly the rest of the page, so the write ends where the next page begins.
        const std::string garbage(info.Header.PageSize - db_format::kPageHeaderSize, '\xA5');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }

    // Reads through a database that is already open under the given name, so a test can look at
    // the data with the very component it rebuilt.
    std::vector<std::string> Rows(const std::string& databaseName, const std::string& table) {
        TVRDTable t(nullptr);
        t.SetDatabaseName(databaseName);
        t.SetTableName(table);
        return test::RowTexts(t);
    }
    // Reads through a new component, so the rows come from the file as it now stands. A test on a
    // file with a password must set readerPassword_ first.
    std::vector<std::string> Rows(const std::string& table) {
        TVRDDatabase* reader = Component("READER");
        reader->Password = readerPassword_;
        reader->Open();
        std::vector<std::string> rows = Rows("READER", table);
        delete reader;
        return rows;
    }
    // The expected form of Fill's rows, key and text joined by a bar: row 3 of GUESTS is "3|GUESTS
    // 3".
    static std::vector<std::string> Numbered(const std::string& name, int32_t rows) {
        std::vector<std::string> out;
        for (int32_t i = 1; i <= rows; ++i)
            out.push_back(std::to_string(i) + "|" + name + " " + std::to_string(i));
        return out;
    }
    // Sorted, so that comparisons do not depend on the order in which the engine lists tables.
    std::vector<std::string> TableNames(const std::string& password = "") {
        TVRDDatabase* reader = Component("NAMES");
        reader->Password = password;
        std::vector<std::string> names;
        reader->GetTableNames(names);
        delete reader;
        std::sort(names.begin(), names.end());
        return names;
    }
    // Tells a file that was replaced from one that was rewritten in place: the path stays the same
    // in both cases, but a new file has another identity.
    uint64_t Inode() const {
        files::FileIdentity id;
        files::OsError error;
        EXPECT_TRUE(files::CurrentFileSystem().Identify(file_, &id, &error));
        return id.Inode;
    }
    // Looks at the real disk. Tests that run on a MemoryFileSystem have to ask that object
    // instead.
    bool TmpExists() const { return std::filesystem::exists(file_ + ".tmp"); }

    test::TempDir dir_;
    std::string file_;
    std::string readerPassword_;
    std::unique_ptr<data::TComponent> form_;
};

// ---------------------------------------------------------------- repair

TEST_F(DatabaseRebuildTest, ARepairCopiesEveryTableAndPutsTheNewFileInPlace) {
    // A cipher and a password are used so that the copy has to carry both over. The repairing
    // component is given only the password; the cipher of 3 it shows after Open comes from the
    // file.
    MakeHotel("segredo", 3);
    readerPassword_ = "segredo";
    const auto before = Inode();
    TVRDDatabase* database = Component();
    database->Password = "segredo";
    WaitDialogs dialogs;
    ScopedEngineDialogs scoped(dialogs);
    database->SilentMode = false;
    // Starts with some text to show that a repair without problems clears the log instead of
    // adding to it.
    std::string log = "old text";
    database->RepairDatabase(log);

    EXPECT_EQ(log, "");
    EXPECT_FALSE(database->Connected());
    EXPECT_FALSE(TmpExists());
    EXPECT_NE(Inode(), before) << "the new file took the name";
    EXPECT_EQ(Rows("GUESTS"), Numbered("GUESTS", 40));
    EXPECT_EQ(Rows("ROOMS"), Numbered("ROOMS", 15));
    EXPECT_TRUE(CheckDatabaseFile(file_, TVRDPassword{"segredo", 0}).Sound());
    database->Open();
    EXPECT_EQ(database->CipherId, 3);
    EXPECT_EQ(database->MaxConnections, 8);
    database->Close();

    // The window shows at once, follows the tables and ends with 100.
    ASSERT_GE(dialogs.calls.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(dialogs.calls.begin(), dialogs.calls.begin() + 3),
              (std::vector<std::string>{"start Repairing Database...", "show", "events"}));
    // The last progress report stands third from the end, with one more call between it and the
    // closing "finish".
    EXPECT_EQ(dialogs.calls[dialogs.calls.size() - 3], "progress 100");
    EXPECT_EQ(dialogs.calls.back(), "finish");
    // Percentages may repeat but never fall, and stay within 100. The number starts at position 9,
    // after "progress " with its blank, so "progress 40" gives 40.
    int last = 0;
    for (const std::string& call : dialogs.calls) {
        if (call.rfind("progress ", 0) != 0) continue;
        const int percent = std::stoi(call.substr(9));
        EXPECT_GE(percent, last) << call;
        EXPECT_LE(percent, 100);
        last = percent;
    }
}

TEST_F(DatabaseRebuildTest, ARepairLogsAnUnreadableTableAndKeepsTheOthers) {
    MakeHotel("", 0, true);
    ASSERT_FALSE(CheckDatabaseFile(file_, TVRDPassword{}).Sound()) << "the fixture is damaged";
    TVRDDatabase* database = Component();
    std::string log;
    database->RepairDatabase(log);

    // Only the fixed beginning and end are compared, since the reason quoted between them comes
    // from the error met in the table. rfind with position 0 tests for a prefix.
    EXPECT_EQ(log.rfind("Problem occured while copying table 'BAD': '", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 3), "'\r\n") << log;
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"GUESTS", "ROOMS"}));
    EXPECT_EQ(Rows("GUESTS"), Numbered("GUESTS", 40));
    EXPECT_EQ(Rows("ROOMS"), Numbered("ROOMS", 15));
    const TVRDDatabaseCheck check = CheckDatabaseFile(file_, TVRDPassword{});
    // gtest evaluates the streamed text only when the check fails, so front() is not called on an
    // empty list of problems.
    EXPECT_TRUE(check.Sound()) << check.Problems.front();
    EXPECT_FALSE(TmpExists());
}

TEST_F(DatabaseRebuildTest, AbortInTheWaitWindowKeepsTheOldFile) {
    MakeHotel();
    const std::vector<unsigned char> original = Bytes(file_);
    TVRDDatabase* database = Component();
    database->SilentMode = false;
    WaitDialogs dialogs;
    // The first progress call already answers with a stop, so the rebuild ends before its new file
    // can take the name.
    dialogs.abortAt = 0;
    ScopedEngineDialogs scoped(dialogs);
    std::string log;
    database->RepairDatabase(log);

    // A stop does not raise an exception; it shows in the log, which gets this text when no table
    // problem was noted before it.
    EXPECT_EQ(log, "Unknown error");
    EXPECT_EQ(Bytes(file_), original);
    EXPECT_FALSE(TmpExists());
    EXPECT_EQ(dialogs.calls.back(), "finish");
    EXPECT_EQ(std::count(dialogs.calls.begin(), dialogs.calls.end(), "progress 100"), 0);
}

TEST_F(DatabaseRebuildTest, AStopAfterALoggedProblemKeepsTheProblem) {
    MakeHotel("", 0, true);
    TVRDDatabase* database = Component();
    // BAD is logged first, the stop comes in GUESTS.
    database->OnRepairProgress = [](TVRDDatabase&, int32_t, bool& goOn) { goOn = false; };
    std::string log;
    // The component is still silent, so the stop comes from the event and not from the window. The
    // log must begin with BAD's problem, not with the general text that a bare stop leaves.
    database->RepairDatabase(log);
    EXPECT_EQ(log.rfind("Problem occured while copying table 'BAD'", 0), 0u) << log;
    EXPECT_FALSE(TmpExists());
}

// ---------------------------------------------------------------- change of settings

TEST_F(DatabaseRebuildTest, NewSettingsReadBackAndTheNewPasswordIsKept) {
    MakeHotel("antiga", 0);
    TVRDDatabase* database = Component();
    database->Password = "antiga";
    std::string log;
    // After the log and the flag for accepting copy errors come password, cipher, page size, pages
    // per extent and connection limit. The checks below read each of them back.
    ASSERT_TRUE(database->ChangeDatabaseSettings(log, false, "nova", 5, 8192, 4, 12));
    EXPECT_EQ(log, "");
    EXPECT_FALSE(TmpExists());
    EXPECT_EQ(database->Password, "nova");
    EXPECT_EQ(database->CipherId, 5);

    // These values differ on purpose from the ones just written. If Open did not take the settings
    // from the file, the checks after it would see 4096, 8 and 500 instead of 8192, 4 and 12.
    database->PageSize = 4096;
    database->PagesPerExtent = 8;
    database->MaxConnections = 500;
    database->Open();
    EXPECT_EQ(database->CipherId, 5);
    EXPECT_EQ(database->PageSize, 8192);
    EXPECT_EQ(database->PagesPerExtent, 4);
    EXPECT_EQ(database->MaxConnections, 12);
    EXPECT_EQ(Rows("MAIN", "GUESTS"), Numbered("GUESTS", 40));
    EXPECT_EQ(Rows("MAIN", "ROOMS"), Numbered("ROOMS", 15));
    database->Close();

    // The former password must no longer open the rebuilt file.
    TVRDDatabase* old = Component("OLD");
    old->Password = "antiga";
    EXPECT_EQ(NativeErrorOf([&] { old->Open(); }), 30445);
}

TEST_F(DatabaseRebuildTest, RefusalsLeaveTheOldFileAndNoNewOne) {
    MakeHotel("", 0, true);
    const std::vector<unsigned char> original = Bytes(file_);
    TVRDDatabase* database = Component();
    std::string log;
    int befores = 0;
    database->BeforeChangeDatabaseSettings = [&](TVRDDatabase&) { ++befores; };

    // A connection limit of 0 is refused up front: the event that announces the change has not
    // fired and no new file has been started.
    EXPECT_EQ(MessageOf([&] { database->ChangeDatabaseSettings(log, false, "", 0, 4096, 8, 0); }),
              "MaxConnections value must be positive ( >= 0) - Native error: 20274");
    EXPECT_EQ(befores, 0) << "refused before anything is made";
    EXPECT_FALSE(TmpExists());

    // With copy errors not accepted, BAD's problem ends the call as an exception with its own code
    // instead of going to the log. The old file must then be unchanged byte for byte.
    const std::string message = MessageOf([&] { database->ChangeDatabaseSettings(log, false, "", 0, 4096, 8, 9); });
    EXPECT_EQ(message.rfind("Problem occured while copying table 'BAD': '", 0), 0u) << message;
    EXPECT_NE(message.find("Native error: 20199"), std::string::npos) << message;
    EXPECT_EQ(Bytes(file_), original);
    EXPECT_FALSE(TmpExists());
    EXPECT_FALSE(database->Connected());
    EXPECT_FALSE(database->Exclusive) << "the settings are given back";

    // Accepting copy errors, the same file is rebuilt without the table.
    EXPECT_TRUE(database->ChangeDatabaseSettings(log, true, "", 0, 4096, 8, 9));
    EXPECT_EQ(log.rfind("Problem occured while copying table 'BAD'", 0), 0u) << log;
    EXPECT_EQ(TableNames(), (std::vector<std::string>{"GUESTS", "ROOMS"}));
}

TEST_F(DatabaseRebuildTest, ALeftoverNewFileIsReplacedByTheNextRebuild) {
    MakeHotel();
    // The rebuild writes its new file under this name. The stream is a temporary, so it is flushed
    // and closed at the end of the statement, before the rebuild starts.
    std::ofstream(file_ + ".tmp") << "what a crashed rebuild left";
    TVRDDatabase* database = Component();
    std::string log;
    EXPECT_TRUE(database->ChangeDatabaseSettings(log, false, "", 0, 4096, 8, 3));
    EXPECT_FALSE(TmpExists());
    EXPECT_EQ(Rows("GUESTS"), Numbered("GUESTS", 40));
}

// ---------------------------------------------------------------- the replace

TEST_F(DatabaseRebuildTest, AnotherHolderOfTheFileMakesTheRebuildFail) {
    MakeHotel();
    const std::vector<unsigned char> original = Bytes(file_);
    TVRDDatabase* database = Component();
    // Both holders are declared outside the event handler, so that they still hold the file after
    // it returns, when the replace is tried.
    std::unique_ptr<test::ChildProcess> helper;
    TVRDDatabase* neighbour = nullptr;
    enum { kProcess, kComponent };
    for (int holder : {kProcess, kComponent}) {
        SCOPED_TRACE(holder == kProcess ? "another process" : "another component of this process");
        // The holder comes once the tables are copied and the component let
        // its file go (its last progress call): the file is free at the
        // start and taken when the new one is to replace it.
        database->OnRepairProgress = [&](TVRDDatabase& sender, int32_t, bool&) {
            // Progress calls made while the tables are still being copied are passed over; taking
            // the file then would test another moment than the replace.
            if (sender.Connected()) return;
            if (holder == kProcess) {
                helper = std::make_unique<test::ChildProcess>(ENGINE_HELPER_PATH);
                EXPECT_EQ(helper->Call("retry 3 1"), "ok");
                const std::string reply = helper->Call("attach " + file_ + " multi");
                EXPECT_EQ(reply.substr(0, 3), "ok ") << reply;
            } else {
                neighbour = Component("NEIGHBOUR");
                neighbour->Open();
            }
        };
        std::string log;
        const std::string message = MessageOf([&] { database->RepairDatabase(log); });
        EXPECT_EQ(message.rfind("Cannot open file:'" + file_ + "'", 0), 0u) << message;
        EXPECT_NE(message.find("Native error: 30364"), std::string::npos) << message;
        EXPECT_FALSE(TmpExists());
        // Lets go of whichever holder this round used; deleting a null pointer does nothing. The
        // file has to be free again before it is read here and before the next round starts its
        // repair.
        helper.reset();
        delete neighbour;
        neighbour = nullptr;
        EXPECT_EQ(Bytes(file_), original);
    }
}

// ---------------------------------------------------------------- free space (in memory)

TEST_F(DatabaseRebuildTest, TooLittleFreeSpaceCreatesNothing) {
    // Swapped in before the hotel is made, so that the file lives in memory, where the test can
    // set the free space. The path is replaced by a plain name for the same reason.
    files::MemoryFileSystem memory;
    files::ScopedFileSystem scoped(memory);
    file_ = "hotel.vrd";
    MakeHotel();
    // The current size of the file is the limit being tested: one byte less is refused, exactly
    // that much is enough.
    const int64_t size = static_cast<int64_t>(memory.Content(file_).size());
    const std::vector<std::string> names = memory.Names();
    TVRDDatabase* database = Component();
    std::string log;

    memory.SetFreeSpace(size - 1);
    EXPECT_EQ(MessageOf([&] { database->RepairDatabase(log); }),
              "There is not enough free space on drive to perform required operation with the database file. - "
              "Native error: 20303");
    EXPECT_EQ(memory.Names(), names);

    // Just enough, or a figure nobody can tell: the rebuild goes ahead.
    for (int64_t space : {size, int64_t(-1)}) {
        // A value of -1 stands for free space that cannot be determined, and it must not block the
        // rebuild. The list of names is the same after each round, so no new file is left over.
        memory.SetFreeSpace(space);
        database->RepairDatabase(log);
        EXPECT_EQ(log, "");
        EXPECT_EQ(memory.Names(), names);
    }
}

// ---------------------------------------------------------------- delete, truncate

TEST_F(DatabaseRebuildTest, DeleteAndTruncateRefuseAnOpenComponent) {
    MakeHotel();
    TVRDDatabase* database = Component();
    database->Open();
    // Both operations take no arguments and can share a loop through member pointers;
    // RepairDatabase needs a log and is checked on its own below.
    for (auto operation : {&TVRDDatabase::DeleteDatabase, &TVRDDatabase::TruncateDatabase}) {
        EXPECT_EQ(MessageOf([&] { (database->*operation)(); }),
                  "Cannot perform this operation on an open database");
    }
    std::string log;
    EXPECT_EQ(MessageOf([&] { database->RepairDatabase(log); }),
              "Cannot perform this operation on an open database");
    database->Close();
    EXPECT_TRUE(database->DatabaseFileExists());
}

TEST_F(DatabaseRebuildTest, TruncateCutsTheFreePagesAtTheEnd) {
    MakeHotel();
    TVRDDatabase* database = Component();
    database->Open();
    // Filled after the other tables and then deleted, so that many pages become free towards the
    // end of the file. With 800 rows the drop in the page count is easy to see.
    Fill(*database, "BIG", "ID", "TEXT", 800);
    {
        TVRDTable big(nullptr);
        big.SetDatabaseName("MAIN");
        big.SetTableName("BIG");
        big.DeleteTable();
    }
    database->Close();
    // Measured after the table is deleted and the database closed, so the later drop is the work
    // of TruncateDatabase and not of the delete.
    const int32_t before = ReadFileInfo(file_, TVRDPassword{}).Header.TotalPageCount;
    // Set explicitly, so that the check after the call shows the former value was put back.
    database->Exclusive = false;
    database->TruncateDatabase();
    EXPECT_FALSE(database->Connected());
    EXPECT_FALSE(database->Exclusive) << "given its former value";
    EXPECT_LT(ReadFileInfo(file_, TVRDPassword{}).Header.TotalPageCount, before);
    EXPECT_EQ(Rows("GUESTS"), Numbered("GUESTS", 40));

    database->DeleteDatabase();
    EXPECT_FALSE(database->DatabaseFileExists());
    database->DeleteDatabase();  // a file that is gone: nothing to report
}

// ---------------------------------------------------------------- the open path

TEST_F(DatabaseRebuildTest, AnOldFormatIsRebuiltOnOpen) {
    MakeHotel();
    {
        // Overwrites only the version number in the header, leaving tables and rows as they were.
        // The block closes the stream, and so writes it out, before the component opens the file.
        std::fstream f(file_, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(db_format::header::kFormatVersion);
        const double old = 2.5;
        f.write(reinterpret_cast<const char*>(&old), sizeof old);
    }
    TVRDDatabase* database = Component();
    database->SilentMode = false;
    WaitDialogs dialogs;
    ScopedEngineDialogs scoped(dialogs);
    // One call does it all: it shows the notice, rebuilds the file and leaves the component
    // connected to the result. The header read after Close shows the version went from 2.5 to 7.5.
    database->Open();
    EXPECT_TRUE(database->Connected());
    EXPECT_FALSE(database->EngineSession()->NeedsRepair);
    EXPECT_EQ(dialogs.calls.front(), "old format");
    EXPECT_EQ(Rows("MAIN", "GUESTS"), Numbered("GUESTS", 40));
    database->Close();
    EXPECT_DOUBLE_EQ(ReadFileInfo(file_, TVRDPassword{}).Header.FormatVersion, 7.5);
    EXPECT_FALSE(TmpExists());
}

// The engine helper runs the table script on a file of its own and dies
// between the marked header of a commit and its pages, half-way through the
// script. With the commit's journal beside the file, the open undoes the
// commit and asks nothing; without it, the open asks the repair question,
// and on Yes the file is rebuilt. Either way the file holds the rows of
// every change the helper reported committed.
TEST_F(DatabaseRebuildTest, AFileLeftByADeadCommitterIsUndoneOrRepairedOnYes) {
    test::SetUpTableCrashFile(file_);
    // Kept from before the first run, so that each crash run starts from the same bytes.
    const std::vector<unsigned char> setUp = Bytes(file_);
    // Runs the changes one by one and returns the number of the last one the helper confirmed. A
    // kill point of 0 lets the script finish; otherwise the helper dies on the way, its reply no
    // longer matches and the loop ends.
    auto runScript = [&](int64_t killAt, std::string* marked) {
        int32_t reported = 0;
        test::ChildProcess helper(ENGINE_HELPER_PATH, {"tables"});
        EXPECT_EQ(helper.Call("run " + file_ + " " + std::to_string(killAt)), "ok");
        for (int32_t n = 1; n <= test::kTableCrashChanges; ++n) {
            if (helper.Call("change " + std::to_string(n), 60000) != "ok " + std::to_string(n)) break;
            reported = n;
        }
        // Asked only in the complete run, because after a crash there is no helper left to answer.
        if (marked != nullptr) *marked = helper.Call("marked");
        return reported;
    };
    std::string marked;
    ASSERT_EQ(runScript(0, &marked), test::kTableCrashChanges);
    ASSERT_EQ(marked.rfind("ok ", 0), 0u) << marked;
    std::vector<int64_t> killPoints;
    // Splits the numbers after "ok " at the commas: "ok 12,30,55" gives three kill points. Empty
    // pieces are skipped.
    for (std::istringstream in(marked.substr(3)); in.good();) {
        std::string call;
        if (std::getline(in, call, ',') && !call.empty()) killPoints.push_back(std::atoll(call.c_str()));
    }
    ASSERT_GE(killPoints.size(), size_t(test::kTableCrashChanges / 2)) << marked;

    for (const bool keepJournal : {true, false}) {
        SCOPED_TRACE(keepJournal ? "journal kept" : "journal removed");
        {
            std::ofstream out(file_, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(setUp.data()), std::streamsize(setUp.size()));
        }
        // The middle kill point leaves some changes committed before the crash and others never
        // reached, as the two assertions after it require.
        const int32_t reported = runScript(killPoints[killPoints.size() / 2], nullptr);
        ASSERT_GT(reported, 0);
        ASSERT_LT(reported, test::kTableCrashChanges) << "the helper died in the script";
        // Makes sure the file really was left in the middle of a commit; otherwise the open would
        // have nothing to undo or repair.
        ASSERT_EQ(Bytes(file_).at(db_format::header::kCommitState), db_format::kCommitWriting);
        if (!keepJournal) {
            // remove returns true only if the file was there, so this also shows that the crash
            // had left a journal.
            ASSERT_TRUE(std::filesystem::remove(TVRDRollbackJournal::PathFor(file_)));
        }

        TVRDDatabase* database = Component(keepJournal ? "UNDONE" : "REPAIRED");
        database->Password = test::TableCrashSettings(file_).Password.Password;
        database->SilentMode = false;
        WaitDialogs dialogs;
        // Set in both rounds, though with the journal kept the list of calls must stay empty, so
        // the answer is never asked for.
        dialogs.repairAnswer = true;
        ScopedEngineDialogs scoped(dialogs);
        database->Open();
        if (keepJournal) {
            EXPECT_TRUE(dialogs.calls.empty());
        } else {
            ASSERT_FALSE(dialogs.calls.empty());
            EXPECT_EQ(dialogs.calls.front(), "repair?");
        }
        EXPECT_FALSE(database->EngineSession()->NeedsRepair);
        database->Close();
        // Starts as true, so that the check for false passes only if CheckTableCrashFile has
        // written to it. That function returns an empty text when the file holds what the reported
        // changes should have left.
        bool flagged = true;
        EXPECT_EQ(test::CheckTableCrashFile(file_, reported, &flagged), "");
        EXPECT_FALSE(flagged);
    }
}

TEST_F(DatabaseRebuildTest, ARebuildThatFailsOnOpenGives20238) {
    files::MemoryFileSystem memory;
    files::ScopedFileSystem scoped(memory);
    file_ = "hotel.vrd";
    MakeHotel();
    TVRDDatabase* database = Component();
    database->SilentMode = false;
    {
        database->Open();  // the file as made: no question
        database->Close();
        // Marks the file as old inside the memory file system. The handle is released at the end
        // of the block, before the component opens the file again.
        auto f = memory.Open(file_, files::Access::ReadWrite, files::Share::ReadWrite,
                             files::Disposition::OpenExisting, nullptr);
        const double old = 2.5;
        f->WriteAt(db_format::header::kFormatVersion, &old, sizeof old);
    }
    // With no free space the rebuild that the old version calls for cannot start. Open then fails
    // with the conversion message and its own code, and the component stays closed.
    memory.SetFreeSpace(0);
    const std::string message = MessageOf([&] { database->Open(); });
    EXPECT_EQ(message.rfind("Cannot convert database to the new format.", 0), 0u) << message;
    EXPECT_NE(message.find("Native error: 20238"), std::string::npos) << message;
    EXPECT_FALSE(database->Connected());
    EXPECT_FALSE(memory.Exists(file_ + ".tmp"));
}

}  // namespace
}  // namespace vrd
