// TVRDDatabaseFile: open-state errors, reads and writes with their messages,
// byte-range locks between file objects and processes, and what a lock
// request does when the handle is lost or the file system keeps no locks.

#include "engine/storage/file/database_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/core/base/exception.h"
#include "engine/storage/file/free_space_manager.h"
#include "tests/engine/storage/file/storage_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/engine_error.h"
#include "tests/support/child_process.h"

namespace vrd {
namespace {

using test::Backing;
using test::NativeErrorOf;
using test::ErrorOf;
using test::StorageFiles;
using Fault = files::FaultFileSystem;

// Each row pairs a method with the name its error must carry. The table runs while nothing is open
// and expects 30376 from every row. Once a file is open, the two calls that would open another
// must raise 30377.
TEST(DatabaseFile, EveryOperationNamesItselfWhenTheFileIsClosedOrOpen) {
    StorageFiles files(Backing::Memory);
    TVRDDatabaseFile file;
    char buf[4];
    struct Case {
        const char* name;
        std::function<void()> op;
    } closed[] = {
        {"Seek", [&] { file.Seek(0); }},
        {"SetPosition", [&] { file.SetPosition(0); }},
        {"GetPosition", [&] { file.GetPosition(); }},
        {"SetSize", [&] { file.SetSize(0); }},
        {"GetSize", [&] { file.GetSize(); }},
        {"CloseFile", [&] { file.CloseFile(); }},
        {"ReadBuffer", [&] { file.ReadBuffer(buf, 1, 0, 1); }},
        {"WriteBuffer", [&] { file.WriteBuffer(buf, 1, 0, 1); }},
        {"FlushFileBuffers", [&] { file.FlushFileBuffers(); }},
        {"LockByte", [&] { file.LockByte(1, 0); }},
        {"UnlockByte", [&] { file.UnlockByte(1, 0); }},
        {"IsByteLocked", [&] { file.IsByteLocked(0); }},
        {"IsRegionLocked", [&] { file.IsRegionLocked(1, 0); }},
    };
    // The row's name goes into the expected text as it stands, so it has to match the spelling the
    // method puts in its own message.
    for (const auto& c : closed)
        EXPECT_EQ(ErrorOf(c.op), std::string("Cannot perform this operation (") + c.name +
                                       ") on a closed file - Native error: 30376");

    // CreateFile leaves the new file open, which is what makes the next two calls fail. They fail
    // for a new path and for the path already open alike.
    file.CreateFile(files.Path("f"));
    EXPECT_EQ(ErrorOf([&] { file.CreateFile(files.Path("g")); }),
              "Cannot perform this operation (CreateFile) on a opened file - Native error: 30377");
    EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(files.Path("f"), 0, 1); }), 30377);
}

TEST(DatabaseFile, CreateAndOpenRefuseWhatTheyCannotDo) {
    StorageFiles files(Backing::Memory);
    TVRDDatabaseFile file;
    EXPECT_EQ(ErrorOf([&] { file.CreateFile(""); }), "Cannot create file with blank FileName - Native error: 30374");
    // No file "f" exists here, yet the errors are 30366 and 30367 and not the 30364 of a missing
    // file: the modes are checked before the path is looked up.
    EXPECT_EQ(ErrorOf([&] { file.OpenFile(files.Path("f"), 2, 0); }), "Unknown Access mode: '2' - Native error: 30366");
    EXPECT_EQ(ErrorOf([&] { file.OpenFile(files.Path("f"), 0, 3); }), "Unknown Share mode: '3' - Native error: 30367");
    EXPECT_EQ(ErrorOf([&] { file.OpenFile(files.Path("missing"), 0, 1); }),
              "Cannot open file:'" + files.Path("missing") +
                  "' Error code: 2. ErrorMessage: No such file or directory - Native error: 30364");
    // A refused create or open leaves the object closed, so it can be used for another attempt.
    EXPECT_FALSE(file.IsOpen());
}

TEST(DatabaseFile, ReadsPastTheEndSucceedAndWritesGrowTheFile) {
    StorageFiles files(Backing::Memory);
    TVRDDatabaseFile file;
    file.CreateFile(files.Path("f"));
    // The arguments are buffer, error code to raise, position, count. Six bytes at position 10 of
    // an empty file give a size of 16.
    file.WriteBuffer("abcdef", 1, 10, 6);
    EXPECT_EQ(file.GetSize(), 16);
    char buf[8] = "-------";
    // Eight bytes are asked for at 12 but only four exist, 12 to 15, which hold "cdef". The short
    // read raises nothing, and the position ends at 16, not 20.
    file.ReadBuffer(buf, 1, 12, 8);
    EXPECT_EQ(std::string(buf, 7), "cdef---") << "the bytes past the end stay as they were";
    EXPECT_EQ(file.GetPosition(), 16);
    file.SetSize(11);
    EXPECT_EQ(file.GetSize(), 11);
    file.FlushFileBuffers();
}

// Creating over an existing file deletes it, but never one that another
// handle (here: another process) still has open.
TEST(DatabaseFile, CreateOverAFileInUseIsRefused) {
    // A second process has to open the same file, so this needs the real file system and not the
    // one in memory.
    StorageFiles files(Backing::Posix);
    {
        // The inner scope closes this handle before the helper opens the file, so the helper's is
        // the only one in the way later.
        TVRDDatabaseFile old;
        old.CreateFile(files.Path("db"));
        old.WriteBuffer("precious", 1, 0, 8);
    }
    test::ChildProcess child(LOCK_HELPER_PATH);
    ASSERT_EQ(child.Call("open " + files.Path("db") + " r rw"), "ok");
    TVRDDatabaseFile file;
    // The helper shares the file for reading and writing, and the create is refused all the same.
    // The refusal has to come before the delete, or the eight bytes checked next would be gone.
    EXPECT_EQ(NativeErrorOf([&] { file.CreateFile(files.Path("db")); }), 30361);
    EXPECT_EQ(files.Content("db").size(), 8u) << "the file in use is still there";
    ASSERT_EQ(child.Call("close"), "ok");
    // The same object is used again: the refused create left it closed, otherwise this would raise
    // 30377. Size 0 shows that the old content was replaced.
    file.CreateFile(files.Path("db"));
    EXPECT_EQ(file.GetSize(), 0);
}

TEST(DatabaseFile, LocksBetweenTwoFileObjectsOfOneProcess) {
    StorageFiles files(Backing::Posix);
    TVRDDatabaseFile a, b;
    // The handle CreateFile leaves is exclusive, so a closes it and opens the file again in a
    // shared mode before b can open it too.
    a.CreateFile(files.Path("db"));
    a.CloseFile();
    a.OpenFile(files.Path("db"), 1, 1);
    b.OpenFile(files.Path("db"), 0, 1);
    ASSERT_TRUE(a.LockByte(1, 360));
    EXPECT_TRUE(a.IsByteLocked(360)) << "one's own lock reads as locked";
    // The count comes first, then the position: ten bytes from 355 cover 355 to 364, so one locked
    // byte inside the range is enough.
    EXPECT_TRUE(a.IsRegionLocked(10, 355));
    EXPECT_FALSE(b.LockByte(1, 360));
    EXPECT_FALSE(a.LockByte(1, 360)) << "not re-entrant";
    EXPECT_TRUE(b.IsByteLocked(360));
    EXPECT_FALSE(b.IsByteLocked(361));
    EXPECT_TRUE(a.LockByte(1, 361)) << "the probe that found 361 free left no lock";
    // Unlocking a byte that another object holds returns false and raises nothing. It must also
    // leave that lock alone, since a still releases it on the next line.
    EXPECT_FALSE(b.UnlockByte(1, 360)) << "b holds no such lock";
    EXPECT_TRUE(a.UnlockByte(1, 360));
    EXPECT_TRUE(b.LockByte(1, 360));
}

class LockFaultTest : public testing::Test {
protected:
    // The file stays open from CreateFile, hence exclusive. The delay of 0 keeps the tests from
    // sleeping between a failed call and its reconnect.
    void SetUp() override {
        file_.CreateFile(files_.Path("db"));
        file_.SetReconnectDelay(0);
    }
    StorageFiles files_{Backing::Fault};  // outlives the file object
    TVRDDatabaseFile file_;
};

TEST_F(LockFaultTest, AnErrorTheRetryCuresIsNotReported) {
    // The arguments are the kinds of call, which one of them fails first, the error, and how many
    // fail; a last argument of 0 means all from then on. One failure lets the retry succeed, and
    // the fault is set again below because the first lock used it up.
    files_.Fault().FailCall(Fault::kLock, 1, EIO, 1);
    EXPECT_TRUE(file_.LockByte(1, 360));
    files_.Fault().FailCall(Fault::kLock, 1, EIO, 1);
    EXPECT_TRUE(file_.UnlockByte(1, 360));
}

// A lost handle that reconnecting cannot bring back: every lock operation
// raises, none reads as a lock taken or a byte free.
TEST_F(LockFaultTest, ALostHandleRaisesInsteadOfReportingALock) {
    // The lock is taken before the fault is set, so that the unlock below is asked for a byte this
    // object really holds.
    ASSERT_TRUE(file_.LockByte(1, 376));
    // Every kind of call fails for good, reopening included, so no reconnect can succeed.
    files_.Fault().FailCall(Fault::kAll, 1, EIO, 0);
    const std::string tail = "ErrorCode:5. ErrorMessage: Input/output error - Native error: ";
    EXPECT_EQ(ErrorOf([&] { file_.LockByte(1, 360); }),
              "Cannot lock file: '" + files_.Path("db") + "' Position = 360, Count = 1, " + tail + "30378");
    EXPECT_EQ(ErrorOf([&] { file_.UnlockByte(1, 376); }),
              "Cannot unlock file: '" + files_.Path("db") + "' Position = 376, Count = 1, " + tail + "30380");
    EXPECT_EQ(ErrorOf([&] { file_.IsRegionLocked(4, 376); }),
              "Cannot test lock of file: '" + files_.Path("db") + "' Position = 376, Count = 4, " + tail + "30381");
    EXPECT_EQ(NativeErrorOf([&] { file_.IsByteLocked(1); }), 30381);
    // An I/O error says nothing about whether the file system supports locks, so it must not set
    // the flag that ENOLCK sets in the next test.
    EXPECT_FALSE(file_.LockingUnavailable());
}

TEST_F(LockFaultTest, AFileSystemWithoutLocksRaisesEveryTime) {
    // The fault strikes only once, so a second try would have succeeded. That the call raises
    // shows that ENOLCK is not retried as EIO is.
    files_.Fault().FailCall(Fault::kLock, 1, ENOLCK, 1);
    EXPECT_EQ(NativeErrorOf([&] { file_.LockByte(1, 360); }), 30378);
    EXPECT_TRUE(file_.LockingUnavailable());
    // With the fault cleared, the file system would grant the lock; the errors below come from
    // what the object remembered.
    files_.Fault().Heal();
    EXPECT_EQ(NativeErrorOf([&] { file_.LockByte(1, 360); }), 30378) << "remembered for the file object";
    EXPECT_EQ(NativeErrorOf([&] { file_.UnlockByte(1, 360); }), 30380);
}

TEST_F(LockFaultTest, AReconnectTakesTheHeldLocksAgain) {
    ASSERT_TRUE(file_.LockByte(1, 360));
    // The handle is lost: its size and its reads fail until it is reopened.
    files_.Fault().FailCall(Fault::kGetSize | Fault::kRead, 1, EBADF, 2);
    char buf[4];
    // The file is empty, so the read yields no bytes, but it still has to notice the lost handle,
    // reopen it and finish without raising.
    file_.ReadBuffer(buf, 1, 0, 4);
    auto other = files_.Fs().Open(files_.Path("db"), files::Access::Read, files::Share::ReadWrite,
                                  files::Disposition::OpenExisting, nullptr);
    EXPECT_FALSE(other) << "the reopened handle is exclusive again";
    // The lock moved to the new handle: this object still holds it.
    EXPECT_TRUE(file_.IsByteLocked(360));
    // A byte reads as locked whoever holds it; only a successful unlock proves that the lock
    // belongs to this object.
    EXPECT_TRUE(file_.UnlockByte(1, 360));
}

// Locks released in another order than they were taken: the reconnect
// takes again exactly those still held.
TEST_F(LockFaultTest, AReconnectTakesAgainOnlyTheLocksStillHeld) {
    const int64_t bytes[] = {360, 361, 362, 363, 364, 365};
    for (const int64_t b : bytes) ASSERT_TRUE(file_.LockByte(1, b));
    // Taken from the middle, the start and the end of the list, these leave 361, 363 and 364 held.
    for (const int64_t b : {362, 360, 365}) ASSERT_TRUE(file_.UnlockByte(1, b));
    files_.Fault().FailCall(Fault::kGetSize | Fault::kRead, 1, EBADF, 2);
    char buf[4];
    file_.ReadBuffer(buf, 1, 0, 4);
    for (const int64_t b : bytes) {
        // A released byte must fail both checks: it reads as free, and unlocking it returns false.
        // The probe comes first because the unlock would free a held byte.
        const bool held = b == 361 || b == 363 || b == 364;
        EXPECT_EQ(file_.IsByteLocked(b), held) << b;
        EXPECT_EQ(file_.UnlockByte(1, b), held) << b;
    }
}

TEST_F(LockFaultTest, ReadAndWriteErrorsCarryTheCallersCode) {
    // Only reads and writes fail, so the position and size can still be asked for and appear in
    // the message below.
    files_.Fault().FailCall(Fault::kRead | Fault::kWrite, 1, EIO, 0);
    char buf[4] = {};
    EXPECT_EQ(NativeErrorOf([&] { file_.ReadBuffer(buf, 10464, 0, 4); }), 10464);
    EXPECT_EQ(ErrorOf([&] { file_.WriteBuffer(buf, 10469, 6, 4); }),
              "Cannot Write to file: '" + files_.Path("db") +
                  "' Position = 6, Count = 4, FilePosition = 6, FileSize = 0, ErrorCode:5. ErrorMessage: "
                  "Input/output error - Native error: 10469");
    // A handle that cannot be reopened fails the seek before the write.
    files_.Fault().FailCall(Fault::kAll, 1, EIO, 0);
    EXPECT_EQ(NativeErrorOf([&] { file_.WriteBuffer(buf, 10469, 0, 4); }), 10469);
}

// --- Between processes, through the page manager -------------------------------

class PageManagerProcessTest : public testing::Test {
protected:
    StorageFiles files_{Backing::Posix};
    std::string Open(test::ChildProcess& child, const char* access = "rw", const char* share = "rw") {
        return child.Call("open " + files_.Path("db") + " " + access + " " + share);
    }
};

TEST_F(PageManagerProcessTest, TheDatabaseLockIsSharedWithOtherProcesses) {
    // The page manager made here is gone at the end of the statement, which closes the file before
    // it is opened again for sharing.
    files_.Create("db", 8, 1024)->FreeSpaceManager()->AllocatePage();
    auto pm = files_.Open("db");
    test::ChildProcess child(LOCK_HELPER_PATH);
    ASSERT_EQ(Open(child), "ok");
    // Byte 360 is the one LockDatabase takes, so the helper can hold the database lock without a
    // page manager.
    ASSERT_EQ(child.Call("lock 360 1"), "ok");
    EXPECT_FALSE(pm->LockDatabase());
    EXPECT_EQ(NativeErrorOf([&] { pm->FreeSpaceManager()->AllocatePage(); }), 20231);
    EXPECT_EQ(NativeErrorOf([&] { pm->GetTotalPageCount(); }), 20236);
    ASSERT_EQ(child.Call("unlock 360 1"), "ok");
    // The locks are counted: two taken, so the first unlock leaves the byte locked for the helper,
    // the second frees it, and a third returns false.
    ASSERT_TRUE(pm->LockDatabase());
    ASSERT_TRUE(pm->LockDatabase()) << "re-entrant within the process";
    EXPECT_EQ(child.Call("lock 360 1"), "error " + std::to_string(EAGAIN));
    EXPECT_TRUE(pm->UnlockDatabase());
    EXPECT_EQ(child.Call("probe 360 1"), "locked") << "held until the last unlock";
    EXPECT_TRUE(pm->UnlockDatabase());
    EXPECT_FALSE(pm->UnlockDatabase()) << "no unlock below zero";
    EXPECT_EQ(child.Call("lock 360 1"), "ok");
    // The helper dies holding the lock it has just taken; the operating system drops a dead
    // process's locks, so nothing stays blocked.
    child.Kill();
    EXPECT_TRUE(pm->LockDatabase()) << "a killed process's lock is gone";
    EXPECT_TRUE(pm->UnlockDatabase());
}

// The page count, read by every large-value read and delete, waits for a
// lock another process holds a moment as every other taker does.
TEST_F(PageManagerProcessTest, ThePageCountWaitsForTheDatabaseLock) {
    files_.Create("db", 8, 1024)->FreeSpaceManager()->AllocatePage();
    auto pm = files_.Open("db");
    // Read before the helper takes the lock, since the count needs that lock itself.
    const int32_t total = pm->GetTotalPageCount();
    test::ChildProcess child(LOCK_HELPER_PATH);
    ASSERT_EQ(Open(child), "ok");
    ASSERT_EQ(child.Call("lock 360 1"), "ok");
    // The retries must outlast the 100 ms for which the helper keeps the lock, or the count would
    // raise 20236.
    pm->SetLockRetry(5000, 1);
    std::string unlocked;
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        unlocked = child.Call("unlock 360 1");
    });
    EXPECT_EQ(pm->GetTotalPageCount(), total);
    // The join comes before the reply is read, because the other thread writes that string.
    release.join();
    EXPECT_EQ(unlocked, "ok");
}

TEST_F(PageManagerProcessTest, ExclusiveOpensRefuseOthersAndAreRefusedByThem) {
    files_.Create("db", 8, 1024)->FreeSpaceManager()->AllocatePage();
    {
        auto exclusive = files_.Open("db", true);
        EXPECT_FALSE(exclusive->IsMultiUser()) << "an exclusive open runs single-user";
        test::ChildProcess child(LOCK_HELPER_PATH);
        // Even a helper that only reads and shares everything is refused while the exclusive open
        // lasts.
        EXPECT_EQ(Open(child, "r", "rw"), "error " + std::to_string(EBUSY));
    }
    test::ChildProcess child(LOCK_HELPER_PATH);
    ASSERT_EQ(Open(child, "rw", "rw"), "ok");
    EXPECT_EQ(NativeErrorOf([&] { files_.Open("db", true); }), 30364);
    // The refused exclusive open leaves nothing behind: a shared one succeeds beside the helper
    // and can allocate a page.
    auto shared = files_.Open("db");
    EXPECT_EQ(shared->FreeSpaceManager()->AllocatePage(), 3);
}

}  // namespace
}  // namespace vrd
