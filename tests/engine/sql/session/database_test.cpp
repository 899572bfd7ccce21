/*
 * Checks how database components behave against real files in a temporary directory: creating and
 * opening them, passwords, transactions, names, rebuilds, and how open components share storages
 * within a process and with other processes. Tests usually write a file through Create, open it
 * through a component made by Component, then compare the component's state with the engine
 * session and the process-wide DatabaseDataList. User questions are answered by a recording set of
 * dialogs, and rebuilds by a fake that counts its calls. Files must be closed before their header
 * is patched, and components belong to the fixture's form, which goes away before the engine
 * fixture is torn down.
 */
#include "engine/sql/session/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/session/engine_dialogs.h"
#include "engine/sql/session/local_session.h"
#include "engine/sql/session/session_list.h"
#include "engine/storage/file/file_format.h"
#include "tests/engine/sql/session/engine_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/disk_retries.h"
#include "tests/support/engine_error.h"
#include "tests/support/temp_dir.h"

namespace vrd {
namespace {

using test::MessageOf;
using test::NativeErrorOf;
using test::ShortDiskRetries;

// Dialogs that record what was asked and answer as told.
struct RecordingDialogs : TVRDEngineDialogs {
    // Entries are kept in the order of the calls, so a test can check the sequence as well as the
    // content. Logs are stored with the prefix "log ".
    std::vector<std::string> asked;
    bool repairAnswer = false;
    bool passwordAnswer = false;
    // Handed out only when passwordAnswer is true; a cancelled prompt ignores it.
    std::string typed;

    bool AskRepair() override {
        asked.push_back("repair");
        return repairAnswer;
    }
    void ShowOldFormatNotice() override { asked.push_back("old format"); }
    void ShowRebuildLog(const std::string& log) override { asked.push_back("log " + log); }
    bool PromptPassword(std::string_view, std::string& password) override {
        asked.push_back("password");
        // On a cancel the caller's string is not written, so a changed password after a cancel can
        // only come from the calling code.
        if (passwordAnswer) password = typed;
        return passwordAnswer;
    }
};

// A component whose rebuild is a recording fake.
class RebuildingDatabase : public TVRDDatabase {
public:
    using TVRDDatabase::TVRDDatabase;
    int rebuilds = 0;
    // Makes RepairDatabase throw after it has counted the call, so a failed attempt still raises
    // rebuilds and leaves the output log untouched.
    bool fail = false;
    std::string log;
    void RepairDatabase(std::string& out) override {
        ++rebuilds;
        // A rebuild needs the file for itself, so the opening code has to drop its engine session
        // before it gets here and open again afterwards.
        EXPECT_EQ(EngineSession(), nullptr) << "the file is let go while it is rebuilt";
        if (fail) throw std::runtime_error("rebuild failed");
        out = log;
    }
};

// Each test gets its own directory and its own form. Components made during a test live until the
// form is reset, unless the test deletes them, so their names stay taken until then.
class DatabaseTest : public test::EngineTest {
protected:
    void SetUp() override {
        test::EngineTest::SetUp();
        form_ = std::make_unique<data::TComponent>(nullptr);
    }
    void TearDown() override {
        // The components go first, while the engine set up by the base fixture still exists for
        // them to close against.
        form_.reset();
        test::EngineTest::TearDown();
    }

    // Makes a closed component owned by form_, so callers do not delete it. Silent mode is on by
    // default and must be switched off by tests that expect dialogs. The name is set before the
    // file, so a duplicate name throws at that point and the rest of the setup is skipped.
    template <typename T = TVRDDatabase>
    T* Component(const std::string& name, const std::string& file = "db", bool multiUser = false) {
        T* database = data::MakeComponent<T>(form_.get());
        database->SetDatabaseName(name);
        database->SetDatabaseFileName(dir_.File(file));
        database->MultiUser = multiUser;
        database->SilentMode = true;
        database->SetDiskRetries(ShortDiskRetries());
        return database;
    }
    // A new file with the application's settings: 8,112-byte pages, 8 pages
    // per extent, cipher 0, 8 connections.
    void Create(const std::string& file = "db", const std::string& password = "", uint8_t cipher = 0) {
        // The name is built from the file name to keep it apart from the names the tests use.
        TVRDDatabase* creator = Component("CREATOR_" + file, file);
        creator->PageSize = 8112;
        creator->PagesPerExtent = 8;
        creator->MaxConnections = 8;
        creator->Password = password;
        creator->CipherId = cipher;
        creator->CreateDatabase();
        EXPECT_FALSE(creator->Connected());
        // Frees the name at once. Names are compared without regard to case, so creating "Db" and
        // then "db" would otherwise collide on CREATOR_Db and CREATOR_db.
        delete creator;
    }
    // Overwrites sizeof(T) raw bytes at the offset, so the argument's type decides the width: 2.5
    // is a double and writes 8 bytes. Pass a value of exactly the field's type.
    template <typename T>
    void PatchHeader(int32_t offset, T value, const std::string& file = "db") {
        // Opening for both reading and writing keeps the existing contents; output mode alone
        // would truncate the file.
        std::fstream f(dir_.File(file), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        f.write(reinterpret_cast<const char*>(&value), sizeof value);
    }

    test::TempDir dir_;
    std::unique_ptr<data::TComponent> form_;
};

TEST_F(DatabaseTest, AMissingFileIsRefusedAndTheComponentStaysClosed) {
    std::filesystem::create_directory(dir_.File("folder"));
    // The link itself exists but its target does not, so this case fails only if the check follows
    // links.
    std::filesystem::create_symlink(dir_.File("gone"), dir_.File("dangling"));
    for (const char* file : {"absent", "folder", "dangling"}) {
        SCOPED_TRACE(file);
        TVRDDatabase* database = Component(std::string("D_") + file, file);
        EXPECT_EQ(MessageOf([&] { database->Open(); }),
                  "Database file '" + dir_.File(file) + "' does not exist");
        EXPECT_FALSE(database->Connected());
        EXPECT_FALSE(database->DatabaseFileExists());
    }
    // The two left are the process-wide MEMORY and TEMP storages; a refused open adds none.
    EXPECT_EQ(DatabaseDataList().Count(), 2);
}

TEST_F(DatabaseTest, AfterOpenTheSettingsHoldTheFilesValues) {
    Create();
    TVRDDatabase* database = Component("MAIN");
    // The four values differ from those in the file on purpose (500 against 8, 4096 against 8112,
    // 16 against 8, 5 against 0), so a match after Open proves that they were read from the
    // header.
    database->MaxConnections = 500;
    database->PageSize = 4096;
    database->PagesPerExtent = 16;
    database->CipherId = 5;
    database->Open();
    ASSERT_TRUE(database->Connected());
    EXPECT_EQ(database->MaxConnections, 8);
    EXPECT_EQ(database->PageSize, 8112);
    EXPECT_EQ(database->PagesPerExtent, 8);
    EXPECT_EQ(database->CipherId, 0);
    EXPECT_FALSE(database->ReadOnly());
    // The trailing blank is part of the expected text.
    EXPECT_EQ(database->CurrentVersion(), "7.50 ");
    database->Close();
    EXPECT_FALSE(database->Connected());
}

TEST_F(DatabaseTest, CreateDatabasePassesItsSettingsAndRefusesAnOpenFile) {
    Create("enc", "secret", 3);
    TVRDDatabase* database = Component("ENC", "enc");
    database->Password = "secret";
    database->Open();
    EXPECT_EQ(database->CipherId, 3);
    EXPECT_EQ(database->MaxConnections, 8);
    EXPECT_EQ(database->EngineSession()->GetDiskStorage()->IsEncrypted(), true);

    TVRDDatabase* creator = Component("AGAIN", "enc");
    // The refusal comes before the file is touched in a way that would disturb its holder, which
    // is still connected afterwards.
    EXPECT_EQ(NativeErrorOf([&] { creator->CreateDatabase(); }), 20092);
    EXPECT_TRUE(database->Connected());
}

TEST_F(DatabaseTest, WrongPasswords) {
    Create("enc", "secret", 1);
    TVRDDatabase* database = Component("ENC", "enc");
    database->Password = "wrong";
    // Silent mode is on and no handler is set, so the wrong password ends in the error without a
    // prompt.
    EXPECT_EQ(NativeErrorOf([&] { database->Open(); }), 30445);
    EXPECT_FALSE(database->Connected());

    // A handler that knows the password opens on the second try.
    int asked = 0;
    // The handler works on the component itself: it changes Password and asks for another attempt
    // through continueOpen. One call is expected, since the second attempt succeeds.
    database->OnPassword = [&](TVRDDatabase& sender, bool& continueOpen) {
        ++asked;
        sender.Password = "secret";
        continueOpen = true;
    };
    database->Open();
    EXPECT_TRUE(database->Connected());
    EXPECT_EQ(asked, 1);
    database->Close();

    // Without handler and out of silent mode, the headless prompt cancels.
    database->OnPassword = nullptr;
    database->SilentMode = false;
    database->Password = "wrong";
    EXPECT_EQ(NativeErrorOf([&] { database->Open(); }), 30445);
    EXPECT_EQ(database->Password, "wrong");

    // A prompt that is answered: the typed text becomes the password.
    RecordingDialogs dialogs;
    // Declared after dialogs and therefore destroyed before it, so the replacement ends while the
    // object it refers to is still alive.
    ScopedEngineDialogs scoped(dialogs);
    dialogs.passwordAnswer = true;
    dialogs.typed = "secret";
    database->Open();
    EXPECT_TRUE(database->Connected());
    EXPECT_EQ(database->Password, "secret");
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{"password"});

    // A second component with another password on the open file.
    TVRDDatabase* second = Component("ENC2", "enc");
    second->Password = "other";
    // The code differs from the 30445 above: here the file is already open in this process with
    // the right password.
    EXPECT_EQ(NativeErrorOf([&] { second->Open(); }), 20298);
    EXPECT_FALSE(second->Connected());
}

TEST_F(DatabaseTest, PasswordPromptCancelLeavesThePassword) {
    TVRDDatabase* database = Component("ANY");
    database->Password = "before";
    RecordingDialogs dialogs;
    ScopedEngineDialogs scoped(dialogs);
    // The prompt can be used on a component that has never been opened; no file is created for
    // this test.
    EXPECT_FALSE(AskDatabasePassword(*database));
    EXPECT_EQ(database->Password, "before");
    dialogs.passwordAnswer = true;
    dialogs.typed = "after";
    EXPECT_TRUE(AskDatabasePassword(*database));
    EXPECT_EQ(database->Password, "after");
}

TEST_F(DatabaseTest, Transactions) {
    Create();
    TVRDDatabase* database = Component("MAIN");
    EXPECT_FALSE(database->InTransaction());
    EXPECT_EQ(MessageOf([&] { database->StartTransaction(); }), "Cannot perform this operation on a closed database");
    database->Open();
    // Ending a transaction that was not started is an engine error with a native code, while a
    // second StartTransaction below is refused with a plain message by the component.
    EXPECT_EQ(NativeErrorOf([&] { database->Commit(); }), 20229);
    EXPECT_EQ(NativeErrorOf([&] { database->Rollback(); }), 20229);
    database->StartTransaction();
    EXPECT_TRUE(database->InTransaction());
    EXPECT_EQ(MessageOf([&] { database->StartTransaction(); }), "Database is already within a transaction");
    database->Commit();
    EXPECT_FALSE(database->InTransaction());
    database->StartTransaction();
    database->Rollback();
    EXPECT_FALSE(database->InTransaction());
    database->StartTransaction();
    // Closing in a transaction rolls it back.
    database->Close();
    EXPECT_FALSE(database->InTransaction());
}

TEST_F(DatabaseTest, NamingRules) {
    Create();
    Create("other");
    TVRDDatabase* database = Component("MAIN");
    // The name differs from MAIN only in case and is still a duplicate.
    EXPECT_EQ(MessageOf([&] { Component("main"); }), "Duplicate database name 'main'");
    database->Open();
    EXPECT_EQ(MessageOf([&] { database->SetDatabaseName("RENAMED"); }),
              "Cannot perform this operation on an open database");
    EXPECT_EQ(database->DatabaseName(), "MAIN");
    // Unlike the name, the file may be changed on an open component: that closes it, and the next
    // Open uses the new file.
    database->SetDatabaseFileName(dir_.File("other"));
    EXPECT_FALSE(database->Connected());
    database->Open();
    EXPECT_EQ(database->EngineSession()->GetDiskStorage()->FileName(), dir_.File("other"));

    // Made by hand because Component would give it a name.
    TVRDDatabase* unnamed = data::MakeComponent<TVRDDatabase>(form_.get());
    unnamed->SetDatabaseFileName(dir_.File("db"));
    EXPECT_EQ(MessageOf([&] { unnamed->Open(); }), "Database name missing");
}

TEST_F(DatabaseTest, TableNamesOfAClosedComponentLeaveItClosed) {
    Create();
    TVRDDatabase* database = Component("MAIN");
    std::vector<std::string> names{"kept"};
    // The file has no tables, so "kept" staying in the list shows that the call does not clear
    // what the caller passed in.
    database->GetTableNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    EXPECT_FALSE(database->Connected());
    // TableExists, in contrast, opens the component and leaves it open.
    EXPECT_FALSE(database->TableExists("T"));
    EXPECT_TRUE(database->Connected());

    // A missing file: the failure is swallowed, the list stays.
    TVRDDatabase* missing = Component("MISSING", "absent");
    missing->GetTableNames(names);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_FALSE(missing->Connected());
}

TEST_F(DatabaseTest, HandleSharedLendsTheEngineSession) {
    Create();
    TVRDDatabase* owner = Component("MAIN");
    owner->HandleShared = true;
    owner->Open();
    TVRDDatabase* borrower = data::MakeComponent<TVRDDatabase>(form_.get());
    // Set before the name: without it, a second component called MAIN would be refused as a
    // duplicate, as NamingRules shows. No file name is needed, because the borrower uses the
    // owner's engine session.
    borrower->HandleShared = true;
    borrower->SetDatabaseName("MAIN");
    borrower->Open();
    EXPECT_TRUE(borrower->Borrowed());
    EXPECT_EQ(borrower->EngineSession(), owner->EngineSession());
    borrower->Close();
    EXPECT_TRUE(owner->Connected());
    // Borrowing adds no session of its own to the storage, so the count stays at 1 and closing the
    // borrower does not end the owner's session.
    EXPECT_EQ(owner->EngineSession()->GetStorage()->GetSessionCount(), 1);

    // The owner closing takes its borrowers with it.
    borrower->Open();
    owner->Close();
    EXPECT_FALSE(borrower->Connected());
}

TEST_F(DatabaseTest, EndingTheSessionClosesComponentsAndFreesTemporaryOnes) {
    Create();
    TVRDDatabase* database = Component("MAIN");
    TVRDSession* session = DefaultSession();
    EXPECT_EQ(session->OpenDatabase("main"), database);
    EXPECT_TRUE(database->Connected());
    // No component has this name, so the session makes a temporary one. It is freed by
    // SetActive(false) below, and the pointer must not be used after that.
    TVRDDatabase* temporary = session->OpenDatabase("TEMP");
    EXPECT_TRUE(temporary->Temporary());
    // Taken with the temporary component included; the drop by one is that component, while MAIN
    // is closed but stays registered.
    const int32_t count = session->DatabaseCount();
    session->SetActive(false);
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(session->DatabaseCount(), count - 1);
    EXPECT_EQ(session->FindDatabase("TEMP"), nullptr);
    // The component is gone, but the storage it used lives on for the process.
    EXPECT_NE(DatabaseDataList().Find("TEMP"), nullptr);
}

TEST_F(DatabaseTest, AnOldFormatIsRebuiltUnlessSilent) {
    Create();
    PatchHeader(db_format::header::kFormatVersion, 2.5);
    auto* database = Component<RebuildingDatabase>("MAIN");
    database->Open();
    EXPECT_EQ(database->rebuilds, 0) << "silent mode asks nothing and rebuilds nothing";
    database->Close();

    RecordingDialogs dialogs;
    ScopedEngineDialogs scoped(dialogs);
    database->SilentMode = false;
    database->log = "3 pages moved";
    database->Open();
    EXPECT_TRUE(database->Connected());
    EXPECT_EQ(database->rebuilds, 1);
    // The notice comes before the rebuild and the log after it.
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"old format", "log 3 pages moved"}));
    database->Close();

    // The fake rebuild leaves the header as patched, so this open meets the old format again.
    database->fail = true;
    const std::string message = MessageOf([&] { database->Open(); });
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(message.rfind("Cannot convert database to the new format.", 0), 0u) << message;
    // The plain runtime_error thrown by the rebuild reaches the caller as an engine error with its
    // own native code.
    EXPECT_NE(message.find("Native error: 20238"), std::string::npos) << message;
    EXPECT_FALSE(database->Connected());
}

TEST_F(DatabaseTest, AFileNotClosedCorrectlyAsksTheRepairQuestion) {
    Create();
    PatchHeader(db_format::header::kCommitState, db_format::kCommitWriting);
    auto* database = Component<RebuildingDatabase>("MAIN");
    database->SilentMode = false;
    // The headless default answers No: the file opens as it is.
    database->Open();
    EXPECT_EQ(database->rebuilds, 0);
    // Declining the repair does not hide the state: the session still reports it to its user.
    EXPECT_TRUE(database->EngineSession()->NeedsRepair);
    database->Close();

    RecordingDialogs dialogs;
    ScopedEngineDialogs scoped(dialogs);
    dialogs.repairAnswer = true;
    database->Open();
    // The fake repairs nothing, so the header keeps its mark and the question returns on every
    // later open in this test.
    EXPECT_EQ(database->rebuilds, 1);
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{"repair"});
    database->Close();

    // OnNeedRepair decides instead of the dialog.
    database->OnNeedRepair = [](TVRDDatabase&, bool& doRepair) { doRepair = false; };
    database->Open();
    EXPECT_EQ(database->rebuilds, 1);
    // Still the single entry from the previous open: with a handler set, the dialog is not
    // consulted.
    EXPECT_EQ(dialogs.asked.size(), 1u);
}

// ---------------------------------------------------------------- storages

TEST_F(DatabaseTest, SingleUserComponentsOfOneFileShareAStorage) {
    Create();
    TVRDDatabase* a = Component("A");
    TVRDDatabase* b = Component("B");
    a->Open();
    b->Open();
    // Kept only for comparison after the last close; Contains looks the pointer up in the list,
    // and it must not be dereferenced by then.
    TVRDDatabaseData* storage = a->EngineSession()->GetStorage();
    EXPECT_EQ(b->EngineSession()->GetStorage(), storage);
    EXPECT_EQ(storage->GetSessionCount(), 2);
    a->Close();
    EXPECT_TRUE(DatabaseDataList().Contains(storage));
    // A transaction after the first component has left shows that the shared storage still works
    // for the one that remains.
    b->StartTransaction();
    b->Commit();
    b->Close();
    EXPECT_FALSE(DatabaseDataList().Contains(storage));
}

TEST_F(DatabaseTest, MultiUserComponentsOfTwoSessionsGetTwoStoragesAndSlots) {
    Create();
    auto* second = data::MakeComponent<TVRDSession>(form_.get());
    second->SetSessionName("Second");
    TVRDDatabase* a = Component("A", "db", true);
    TVRDDatabase* b = Component("B", "db", true);
    // The component has to join the other session before it opens, since the session decides which
    // storage it gets.
    b->SetSessionName("Second");
    a->Open();
    b->Open();
    EXPECT_NE(a->EngineSession()->GetStorage(), b->EngineSession()->GetStorage());
    EXPECT_NE(a->EngineSession()->SessionId, b->EngineSession()->SessionId);

    // One process cannot have the file in both modes.
    TVRDDatabase* single = Component("C");
    EXPECT_EQ(NativeErrorOf([&] { single->Open(); }), 20235);
}

TEST_F(DatabaseTest, ProcessWideStoragesSurviveEveryDisconnect) {
    TVRDSession* session = DefaultSession();
    // Closing a component then really lets its connection go, so the storage's survival is not
    // owed to a connection kept open.
    session->KeepConnections = false;
    for (const char* name : {"MEMORY", "TEMP"}) {
        TVRDDatabaseData* storage = DatabaseDataList().Find(name);
        TVRDDatabase* database = session->OpenDatabase(name);
        EXPECT_EQ(database->EngineSession()->GetStorage(), storage);
        session->CloseDatabase(database);
        EXPECT_TRUE(DatabaseDataList().Contains(storage));
    }
    // Another spelling is a disk database.
    EXPECT_ANY_THROW(session->OpenDatabase("Memory"));
    // The failed open under the other spelling leaves nothing in the list beside MEMORY and TEMP.
    EXPECT_EQ(DatabaseDataList().Count(), 2);
}

TEST_F(DatabaseTest, PathsReachStoragesByTheFilesIdentity) {
    // Two separate files are meant here, which takes a case-sensitive file system.
    Create("Db");
    Create("db");
    std::filesystem::create_symlink(dir_.File("Db"), dir_.File("link"));
    TVRDDatabase* absolute = Component("ABS", "Db");
    absolute->Open();
    TVRDDatabaseData* storage = absolute->EngineSession()->GetStorage();

    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    // The working directory belongs to the whole process, so the destructor restores it however
    // the test body is left, before later tests run.
    struct Back {
        std::filesystem::path path;
        ~Back() { std::filesystem::current_path(path); }
    } back{cwd};
    TVRDDatabase* relative = Component("REL", "Db");
    // Replaces the absolute path set by Component with one that depends on the working directory
    // changed above.
    relative->SetDatabaseFileName("./Db");
    relative->Open();
    TVRDDatabase* link = Component("LINK", "link");
    link->Open();
    TVRDDatabase* otherCase = Component("LOWER", "db");
    otherCase->Open();

    EXPECT_EQ(relative->EngineSession()->GetStorage(), storage);
    EXPECT_EQ(link->EngineSession()->GetStorage(), storage);
    EXPECT_NE(otherCase->EngineSession()->GetStorage(), storage);
    // The sessions of ABS, REL and LINK; LOWER has a storage of its own.
    EXPECT_EQ(storage->GetSessionCount(), 3);

    // Creating through another spelling of an open file is refused.
    TVRDDatabase* creator = Component("NEW", "link");
    EXPECT_EQ(NativeErrorOf([&] { creator->CreateDatabase(); }), 20092);
}

// ---------------------------------------------------------------- processes

class DatabaseProcessTest : public DatabaseTest {
protected:
    // Starts a second process that has the test's "db" file attached in the given mode. The
    // connection lasts as long as the returned object, so callers must hold on to it. Failures are
    // reported with EXPECT because ASSERT returns void and cannot be used in a function that
    // returns a value; the helper is therefore returned even when attaching failed.
    std::unique_ptr<test::ChildProcess> Helper(const std::string& mode) {
        auto helper = std::make_unique<test::ChildProcess>(ENGINE_HELPER_PATH);
        EXPECT_EQ(helper->Call("retry 3 1"), "ok");
        const std::string reply = helper->Call("attach " + dir_.File("db") + " " + mode);
        EXPECT_EQ(reply.substr(0, 3), "ok ") << reply;
        return helper;
    }
};

TEST_F(DatabaseProcessTest, TwoMultiUserProcessesOpenOneFile) {
    Create();
    // The helper attaches before this process opens the file; the SessionId of 1 checked at the
    // end depends on that order.
    auto other = Helper("multi");
    TVRDDatabase* database = Component("MAIN", "db", true);
    database->Open();
    EXPECT_TRUE(database->Connected());
    EXPECT_FALSE(database->ReadOnly());
    EXPECT_EQ(database->EngineSession()->SessionId, 1);
}

// The connections of other processes, as the file's slots tell them:
// this process's own sessions (several components, several storages)
// never count, another process's do for as long as it is connected.
TEST_F(DatabaseProcessTest, OtherProcessConnectionsCountOnlyOtherProcesses) {
    Create();
    TVRDDatabase* database = Component("MAIN", "db", true);
    database->Open();
    EXPECT_EQ(database->OtherProcessConnections(), 0);
    auto* session = data::MakeComponent<TVRDSession>(form_.get());
    session->SetSessionName("SECOND");
    TVRDDatabase* second = Component("SECOND_DB", "db", true);
    second->SetSessionName("SECOND");
    second->Open();
    EXPECT_NE(second->EngineSession()->GetStorage(), database->EngineSession()->GetStorage());
    EXPECT_EQ(database->OtherProcessConnections(), 0);
    EXPECT_EQ(second->OtherProcessConnections(), 0);
    {
        // The helper lives only in this block. Leaving it ends the connection, and the count must
        // fall back to 0 without the file being reopened here.
        auto other = Helper("multi");
        EXPECT_EQ(database->OtherProcessConnections(), 1);
        EXPECT_EQ(second->OtherProcessConnections(), 1);
    }
    EXPECT_EQ(database->OtherProcessConnections(), 0);
    second->Close();
    EXPECT_EQ(Component("CLOSED", "db", true)->OtherProcessConnections(), 0);
}

TEST_F(DatabaseProcessTest, NoFreeSlotOrASingleUserHolderRefusesAMultiUserOpen) {
    for (const char* holderMode : {"multi", "single"}) {
        SCOPED_TRACE(holderMode);
        TVRDDatabase* creator = Component(std::string("CREATE_") + holderMode, "db");
        // With "multi" the holder takes the only connection there is. With "single" there is room
        // for 8, so the refusal can come only from the holder's mode.
        creator->MaxConnections = std::string(holderMode) == "multi" ? 1 : 8;
        // The second pass would otherwise find the file of the first; on the first pass there is
        // nothing to remove, which is not an error.
        std::filesystem::remove(dir_.File("db"));
        creator->CreateDatabase();
        auto holder = Helper(holderMode);
        // The mode is part of the name because the components of the first pass still exist during
        // the second.
        TVRDDatabase* database = Component(std::string("MAIN_") + holderMode, "db", true);
        EXPECT_EQ(NativeErrorOf([&] { database->Open(); }), 20094);
        EXPECT_FALSE(database->Connected());
        EXPECT_EQ(DatabaseDataList().Count(), 2) << "no storage is left behind";
    }
}

}  // namespace
}  // namespace vrd
