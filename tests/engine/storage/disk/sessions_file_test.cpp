// Connection slots between processes: the helpers are separate processes
// started with exec, every wait is bounded and the lock polls are short.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/storage/disk/sessions_file.h"
#include "engine/storage/disk/system_directory.h"
#include "tests/engine/storage/disk/disk_test_util.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::Backing;
using test::ChildProcess;
using test::DiskDatabase;
using test::NativeErrorOf;

// Checks how connection slots of the sessions file are handed out, freed and claimed as a whole,
// between this process and helper processes that open the same file. Each test calls Make first,
// which builds the database and opens the file at the page the system directory names; Helper
// needs the path that Make sets up. Slots taken through sessions_ and through the helpers compete
// for the same numbers, so the order of the calls decides which slot each reply must name.
class SessionsFileTest : public testing::Test {
protected:
    void Make(int32_t maxConnections) {
        // The database is a real file, since the helpers open it by its path from their own
        // processes.
        db_ = std::make_unique<DiskDatabase>(Backing::Posix, maxConnections);
        db_->Reopen();
        TVRDSystemDirectory directory(db_->Pm());
        directory.Load();
        sessions_ = std::make_unique<TVRDActiveSessionsFile>(db_->Pm());
        sessions_->SetLockRetry(3, 1);
        sessions_->OpenFile(directory.FindEntry(db_format::kDirectorySessions));
    }
    // A helper process with the database open in multi-user mode.
    std::unique_ptr<ChildProcess> Helper() {
        auto helper = std::make_unique<ChildProcess>(ENGINE_HELPER_PATH);
        EXPECT_EQ(helper->Call("retry 3 1"), "ok");
        EXPECT_EQ(helper->Call("open " + db_->Path()), "ok");
        return helper;
    }

    // Declared before sessions_, so it is destroyed after it: sessions_ works on the page manager
    // that db_ owns.
    std::unique_ptr<DiskDatabase> db_;
    std::unique_ptr<TVRDActiveSessionsFile> sessions_;
};

TEST_F(SessionsFileTest, ProcessesGetTheFirstFreeSlotAndADeadOnesSlotIsFreeAgain) {
    Make(500);
    EXPECT_EQ(sessions_->SlotCount(), 500);
    auto a = Helper();
    auto b = Helper();
    EXPECT_EQ(a->Call("connect"), "ok 0");
    EXPECT_EQ(b->Call("connect"), "ok 1");
    // The helper dies without disconnecting, yet slot 0 must be free for the next connect, while
    // slot 1 stays with the living helper.
    a->Kill();
    EXPECT_EQ(sessions_->ConnectSession(), 0);
    EXPECT_EQ(b->Call("disconnect 1"), "ok");
    EXPECT_EQ(sessions_->ConnectSession(), 1);
}

TEST_F(SessionsFileTest, OneConnectionRefusesASecondProcess) {
    Make(1);
    auto a = Helper();
    auto b = Helper();
    EXPECT_EQ(a->Call("connect"), "ok 0");
    EXPECT_EQ(b->Call("connect"), "error 20094");
    std::string message;
    // The only slot is held by the first helper, so this process is refused with the same code as
    // the second helper.
    EXPECT_EQ(NativeErrorOf([&] { sessions_->ConnectSession(); }, &message), 20094);
    EXPECT_EQ(message,
              "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user "
              "mode - Native error: 20094");
}

TEST_F(SessionsFileTest, AllSlotsAreClaimedOnlyWhenNoProcessIsConnected) {
    Make(500);
    auto a = Helper();
    EXPECT_EQ(a->Call("connect"), "ok 0");
    // A connected process makes the claim return false; it does not raise, unlike a refused
    // connect.
    EXPECT_FALSE(sessions_->LockAllSlots());
    EXPECT_EQ(a->Call("disconnect 0"), "ok");
    EXPECT_TRUE(sessions_->LockAllSlots());
    EXPECT_EQ(a->Call("connect"), "error 20094");
    EXPECT_EQ(a->Call("lockall"), "ok 0");
    sessions_->UnlockAllSlots();
    EXPECT_EQ(a->Call("connect"), "ok 0");
}

TEST_F(SessionsFileTest, TwoSessionsOfOneProcessGetTwoSlots) {
    Make(500);
    EXPECT_EQ(sessions_->ConnectSession(), 0);
    EXPECT_EQ(sessions_->ConnectSession(), 1);
    // Slot 1 stays connected, so the next connect must reuse the gap at 0 and not go on to 2.
    sessions_->DisconnectSession(0);
    EXPECT_EQ(sessions_->ConnectSession(), 0);
    EXPECT_EQ(NativeErrorOf([&] { sessions_->DisconnectSession(7); }), 20095);
    auto a = Helper();
    EXPECT_EQ(a->Call("connect"), "ok 2");
}

TEST_F(SessionsFileTest, ConnectingGoesOnWhenTheSessionsFileLockStaysTaken) {
    Make(500);
    auto a = Helper();
    EXPECT_EQ(a->Call("locksessions"), "ok 1");
    // Starts at -1, so that the 0 expected below can only come from the call.
    int32_t slot = -1;
    EXPECT_EQ(NativeErrorOf([&] { slot = sessions_->ConnectSession(); }), 0);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(NativeErrorOf([&] { sessions_->DisconnectSession(0); }), 0);
    EXPECT_EQ(NativeErrorOf([&] { EXPECT_TRUE(sessions_->LockAllSlots()); }), 0);
    EXPECT_EQ(NativeErrorOf([&] { sessions_->UnlockAllSlots(); }), 0);
    EXPECT_EQ(NativeErrorOf([&] { slot = sessions_->ConnectSession(); }), 0);
    // Nothing of this process holds the sessions file lock.
    EXPECT_EQ(a->Call("unlocksessions"), "ok 1");
    // A second process takes the lock as well, then connects at 1 because this process still holds
    // slot 0.
    auto b = Helper();
    EXPECT_EQ(b->Call("locksessions"), "ok 1");
    EXPECT_EQ(b->Call("unlocksessions"), "ok 1");
    EXPECT_EQ(b->Call("connect"), "ok 1");
}

TEST_F(SessionsFileTest, SingleUserConnectsAtSlotZeroWithoutLocks) {
    Make(500);
    // In single-user mode both connects return 0, and the helper still gets slot 0 afterwards
    // because nothing was locked.
    db_->Pm().SetMultiUser(false);
    EXPECT_EQ(sessions_->ConnectSession(), 0);
    EXPECT_EQ(sessions_->ConnectSession(), 0);
    auto a = Helper();
    EXPECT_EQ(a->Call("connect"), "ok 0");
}

}  // namespace
}  // namespace vrd
