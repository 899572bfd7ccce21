// Byte-range locks and share modes of the file seam: between handles of one
// process (POSIX and in memory) and between processes (POSIX, with a helper
// program started by exec).

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/memory_file_system.h"
#include "platform/files/posix_file_system.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace vrd::files {
namespace {

// The parameter picks the file system: true runs a test on the real POSIX one, false on the
// in-memory one. Both have to give the same answers, down to the error codes, so a changed
// expectation here changes the rule for both.
class LockTest : public testing::TestWithParam<bool> {
protected:
    // The cast gives the two arms of the conditional one common type. The POSIX object comes from
    // Instance(), whereas memory_ belongs to the fixture, so files in memory start afresh with
    // each test.
    FileSystem& Fs() { return GetParam() ? static_cast<FileSystem&>(PosixFileSystem::Instance()) : memory_; }
    // Opens the file that SetUp() made; OpenExisting never creates it. A failed open is recorded
    // without stopping the test, and the caller then gets a null pointer.
    std::unique_ptr<File> Open(Access a = Access::ReadWrite, Share s = Share::ReadWrite) {
        auto f = Fs().Open(dir_.File("db"), a, s, Disposition::OpenExisting, nullptr);
        EXPECT_TRUE(f);
        return f;
    }
    // The handle is a temporary that is destroyed at the end of the statement, so no share mode of
    // it can stand in the way of the opens in the test body.
    void SetUp() override {
        Fs().Open(dir_.File("db"), Access::ReadWrite, Share::ReadWrite, Disposition::CreateAlways, nullptr)
            ->WriteAt(0, "0123456789", 10);
    }
    // The expectation on the call itself keeps a failed probe from passing for a free byte: false
    // is returned in both cases, but the failure is recorded.
    static bool Probe(File& f, int64_t offset, int64_t count = 1) {
        bool locked = false;
        EXPECT_TRUE(f.ProbeRange(offset, count, &locked)) << f.LastError().message;
        return locked;
    }

    // Handles are locals of the test bodies, so they are destroyed before the directory and the
    // memory file system they were opened from.
    test::TempDir dir_;
    MemoryFileSystem memory_;
};

INSTANTIATE_TEST_SUITE_P(Both, LockTest, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Posix" : "Memory"; });

TEST_P(LockTest, TwoHandlesOfOneProcessConflictAndALockIsNotReentrant) {
    auto a = Open();
    auto b = Open();
    EXPECT_TRUE(a->TryLockRange(360, 1));
    EXPECT_FALSE(b->TryLockRange(360, 1));
    EXPECT_EQ(b->LastError().code, EAGAIN);
    EXPECT_FALSE(a->TryLockRange(360, 1)) << "the holder itself is refused a second lock";
    EXPECT_EQ(a->LastError().code, EAGAIN);
    // The range covers bytes 355 to 364 and so takes in byte 360, which a still holds after its
    // own second request was refused.
    EXPECT_FALSE(b->TryLockRange(355, 10)) << "an overlapping range conflicts";
    EXPECT_TRUE(b->TryLockRange(361, 1)) << "the next byte is free";
    EXPECT_TRUE(a->TryLockRange(1'000'000, 1)) << "locks beyond the end of the file work";
}

TEST_P(LockTest, UnlockNeedsTheExactRangeOfTheSameHandle) {
    auto a = Open();
    auto b = Open();
    ASSERT_TRUE(a->TryLockRange(10, 2));
    EXPECT_FALSE(b->UnlockRange(10, 2)) << "another handle cannot unlock it";
    EXPECT_EQ(b->LastError().code, EINVAL);
    EXPECT_FALSE(a->UnlockRange(10, 1)) << "only the range as locked";
    EXPECT_EQ(a->LastError().code, EINVAL);
    // Byte 11 is the second byte of the held range 10 to 11. It would be free here if the unlock
    // of 10+1 had matched by offset alone and dropped the range.
    EXPECT_FALSE(b->TryLockRange(11, 1)) << "a refused unlock left the lock whole";
    EXPECT_TRUE(a->UnlockRange(10, 2));
    EXPECT_FALSE(a->UnlockRange(10, 2)) << "nothing left to unlock";
    EXPECT_TRUE(b->TryLockRange(10, 2));
}

// Many short locks of two handles taken and released in any order, against
// a list of what each holds: a lock is had exactly while no held range
// overlaps it, an unlock releases exactly the range its handle names (and
// no other of that handle's ranges), and every byte probes as the list
// says.
TEST_P(LockTest, LocksTakenAndReleasedInAnyOrderFollowTheListOfHeldRanges) {
    // One held range, covering the bytes from offset up to but not including offset + count. The
    // owner is an index into handles.
    struct Held {
        int owner;
        int64_t offset;
        int64_t count;
    };
    std::unique_ptr<File> handles[] = {Open(), Open()};
    std::vector<Held> held;
    // The fixed seed makes a run repeat the same steps with the same standard library, so the step
    // number in a failure message can be reached again.
    std::mt19937 random(29);
    const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // Two half-open ranges overlap when each starts before the other ends. With 4+2 held, 5+1
    // overlaps (4 < 6 and 5 < 6), but 6+1 does not, since 6 < 6 is false. The owner plays no part,
    // because a handle's own lock refuses it too.
    const auto overlaps = [&](int64_t offset, int64_t count) {
        return std::any_of(held.begin(), held.end(), [&](const Held& h) {
            return h.offset < offset + count && offset < h.offset + h.count;
        });
    };
    // Stops at the first mismatch: from then on the list and the real locks differ, and later
    // steps would only report the same error again.
    for (int step = 0; step < 600 && !HasFailure(); ++step) {
        const int owner = draw(0, 1);
        // Few offsets and short counts make conflicts and exact matches frequent. The highest byte
        // a lock can reach is 16 (offset 15, count 2), so the probes of bytes 0 to 17 below also
        // cover one that is never locked.
        const int64_t offset = draw(0, 15), count = draw(1, 2);
        File& file = *handles[owner];
        // Looks for an exact match of owner, offset and count. There can be at most one, as
        // overlapping ranges are never in the list together.
        const auto own = std::find_if(held.begin(), held.end(), [&](const Held& h) {
            return h.owner == owner && h.offset == offset && h.count == count;
        });
        if (draw(0, 1) == 0) {
            const bool free = !overlaps(offset, count);
            EXPECT_EQ(file.TryLockRange(offset, count), free) << "step " << step << ": lock " << offset;
            if (free) held.push_back({owner, offset, count});
        } else {
            const bool mine = own != held.end();
            EXPECT_EQ(file.UnlockRange(offset, count), mine) << "step " << step << ": unlock " << offset;
            // The iterator is still valid here: the list grows only in the other branch, after
            // which it is not used.
            if (mine) held.erase(own);
        }
        // The handle that asks is drawn at random because the answer must not depend on whether it
        // is the owner.
        for (int64_t byte = 0; byte < 18; ++byte)
            EXPECT_EQ(Probe(*handles[draw(0, 1)], byte), overlaps(byte, 1)) << "step " << step << ", byte " << byte;
    }
    // What the list still holds must be there to unlock, which would fail for a range lost without
    // notice during the steps.
    for (const Held& h : held) EXPECT_TRUE(handles[h.owner]->UnlockRange(h.offset, h.count));
}

TEST_P(LockTest, AProbeSeesEveryLockAndNeverTakesOrReleasesOne) {
    auto a = Open();
    auto b = Open();
    ASSERT_TRUE(a->TryLockRange(20, 1));
    EXPECT_TRUE(Probe(*a, 20)) << "one's own lock reads as locked";
    EXPECT_TRUE(Probe(*b, 20));
    // Bytes 15 to 24 are asked for and just byte 20 is locked; one locked byte makes the whole
    // range read as locked.
    EXPECT_TRUE(Probe(*b, 15, 10)) << "a range covering the lock in part";
    EXPECT_FALSE(b->TryLockRange(20, 1)) << "the probes left the lock in place";
    EXPECT_FALSE(Probe(*a, 21));
    // The probe of byte 21 came from a, so a probe that kept a lock would make this request of b
    // fail.
    EXPECT_TRUE(b->TryLockRange(21, 1)) << "a probe that found the byte free took nothing";
    EXPECT_TRUE(a->UnlockRange(20, 1)) << "and the holder's lock is still its own to release";
    EXPECT_FALSE(Probe(*b, 20));
}

TEST_P(LockTest, ClosingAHandleReleasesItsLocksAndNoOthers) {
    auto a = Open();
    auto b = Open();
    ASSERT_TRUE(a->TryLockRange(1, 1));
    ASSERT_TRUE(b->TryLockRange(2, 1));
    EXPECT_TRUE(b->Close());
    auto c = Open();
    EXPECT_TRUE(c->TryLockRange(2, 1));
    EXPECT_FALSE(c->TryLockRange(1, 1)) << "a's lock survived b's close";
    // No explicit Close() here: the destructor alone has to release byte 1, as Close() did for
    // byte 2 above.
    a.reset();
    EXPECT_TRUE(c->TryLockRange(1, 1)) << "destroying a handle closes it";
}

TEST_P(LockTest, RefusesRangesOutsideTheLockableBytes) {
    auto a = Open();
    struct Case {
        // A negative offset, an empty and a negative count, a range that starts on the reserved
        // bytes, one that starts before and runs into them, and one whose end, 5 + INT64_MAX, does
        // not fit in int64_t.
        int64_t offset, count;
    } cases[] = {{-1, 1}, {0, 0}, {0, -1}, {kReservedLockOffset, 1}, {kReservedLockOffset - 1, 2}, {5, INT64_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.count);
        bool locked;
        EXPECT_FALSE(a->TryLockRange(c.offset, c.count));
        EXPECT_EQ(a->LastError().code, EINVAL);
        EXPECT_FALSE(a->UnlockRange(c.offset, c.count));
        EXPECT_FALSE(a->ProbeRange(c.offset, c.count, &locked));
        EXPECT_EQ(a->LastError().code, EINVAL);
    }
    // A range may end exactly at kReservedLockOffset. Together with the refused case of the same
    // offset and count 2, this pins the limit to the byte.
    EXPECT_TRUE(a->TryLockRange(kReservedLockOffset - 1, 1)) << "the last byte before the reserved ones";
    a->Close();
    // The range 0+1 is valid in itself, so EBADF rather than EINVAL shows that the closed handle
    // is the cause.
    EXPECT_FALSE(a->TryLockRange(0, 1));
    EXPECT_EQ(a->LastError().code, EBADF);
}

TEST_P(LockTest, AReadOnlyHandleTakesExclusiveLocks) {
    // On POSIX, fcntl refuses a write lock through a descriptor open just for reading, which makes
    // an exclusive lock of a read-only handle a case of its own.
    auto reader = Open(Access::Read);
    auto writer = Open();
    ASSERT_TRUE(reader->TryLockRange(5, 1)) << reader->LastError().message;
    EXPECT_FALSE(writer->TryLockRange(5, 1));
    ASSERT_TRUE(writer->TryLockRange(6, 1));
    EXPECT_FALSE(reader->TryLockRange(6, 1));
}

// Threads of one process, each with handles of its own that it closes and
// opens again now and then, fight over a few bytes: a byte is never held by
// two handles at once, a refusal says the byte is held, the holder's probe
// and unlock find its lock, and once every handle is closed nothing is left
// locked.
TEST_P(LockTest, HandlesInSeveralThreadsNeverHoldOneByteTogether) {
    constexpr int kThreads = 4, kBytes = 3, kRounds = 3000;
    // Counts, per byte, the threads that believe they hold it. With working locks a count is never
    // above 1.
    std::array<std::atomic<int>, kBytes> holders{};
    std::atomic<int> doubleHeld{0}, wrongAnswers{0}, taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(unsigned(t) + 1);
            // A handle per thread keeps LastError() tied to the thread's own last call, and the
            // seeds 1 to 4 give the threads different sequences of bytes.
            auto file = Open();
            for (int round = 0; round < kRounds && file; ++round) {
                const int byte = int(random() % kBytes);
                if (file->TryLockRange(byte, 1)) {
                    // The count goes up after the lock is taken and down before it is released. If
                    // it went down after the unlock, another thread could take the byte in
                    // between, find 1 and report a double hold that never was.
                    if (holders[size_t(byte)].fetch_add(1) != 0) ++doubleHeld;
                    ++taken;
                    bool locked = false;
                    if (!file->ProbeRange(byte, 1, &locked) || !locked) ++wrongAnswers;
                    holders[size_t(byte)].fetch_sub(1);
                    if (!file->UnlockRange(byte, 1)) ++wrongAnswers;
                } else if (file->LastError().code != EAGAIN) {
                    ++wrongAnswers;
                }
                // Runs at rounds 0, 97, 194 and so on, 31 times per thread. The new handle is
                // opened before the assignment closes the old one, so opens and closes fall among
                // the locks of other threads.
                if (round % 97 == 0) file = Open();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(doubleHeld.load(), 0);
    EXPECT_EQ(wrongAnswers.load(), 0);
    // Without this, a lock that was refused each time would pass the two checks above.
    EXPECT_GT(taken.load(), 0);
    auto last = Open();
    for (int byte = 0; byte < kBytes; ++byte) {
        EXPECT_FALSE(Probe(*last, byte)) << "byte " << byte;
        EXPECT_TRUE(last->TryLockRange(byte, 1)) << "byte " << byte;
    }
}

// --- Between processes -------------------------------------------------

class ProcessLockTest : public testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.File("db");
        auto f = PosixFileSystem::Instance().Open(path_, Access::ReadWrite, Share::ReadWrite,
                                                  Disposition::CreateAlways, nullptr);
        ASSERT_TRUE(f);
        f->WriteAt(0, "0123456789", 10);
    }
    // Returns null on a refused open and records no failure, unlike the Open() of LockTest,
    // because the share tests expect refusals and read the reason from e.
    std::unique_ptr<File> Open(Access a = Access::ReadWrite, Share s = Share::ReadWrite, OsError* e = nullptr) {
        return PosixFileSystem::Instance().Open(path_, a, s, Disposition::OpenExisting, e);
    }
    // Asks the helper process to open the same file and returns its reply as text, such as "ok" or
    // one of the error replies below.
    std::string OpenIn(test::ChildProcess& child, const std::string& access, const std::string& share) {
        return child.Call("open " + path_ + " " + access + " " + share);
    }
    static bool Probe(File& f, int64_t offset) {
        bool locked = false;
        EXPECT_TRUE(f.ProbeRange(offset, 1, &locked));
        return locked;
    }

    test::TempDir dir_;
    std::string path_;
};

// Replies are compared as whole strings, so the number comes from the platform's errno value. A
// refused lock gives EAGAIN and a refused open EBUSY.
const std::string kConflict = "error " + std::to_string(EAGAIN);
const std::string kBusy = "error " + std::to_string(EBUSY);

TEST_F(ProcessLockTest, LocksConflictBetweenProcessesInBothDirections) {
    test::ChildProcess child(LOCK_HELPER_PATH);
    ASSERT_EQ(OpenIn(child, "rw", "rw"), "ok");
    // The helper's reply is in before this process tries the byte, so the order of the two
    // requests is fixed without any waiting.
    ASSERT_EQ(child.Call("lock 360 1"), "ok");
    auto f = Open();
    EXPECT_FALSE(f->TryLockRange(360, 1));
    EXPECT_EQ(f->LastError().code, EAGAIN);
    EXPECT_TRUE(Probe(*f, 360));
    ASSERT_TRUE(f->TryLockRange(376, 1));
    EXPECT_EQ(child.Call("lock 376 1"), kConflict);
    EXPECT_EQ(child.Call("probe 376 1"), "locked");
    EXPECT_EQ(child.Call("probe 377 1"), "free");
    EXPECT_EQ(child.Call("unlock 360 1"), "ok");
    EXPECT_TRUE(f->TryLockRange(360, 1));
}

TEST_F(ProcessLockTest, ALockSurvivesAnotherDescriptorOfTheFileBeingClosed) {
    auto holder = Open();
    ASSERT_TRUE(holder->TryLockRange(50, 1));
    // Classic fcntl locks would all vanish here.
    for (Access a : {Access::Read, Access::ReadWrite}) {
        auto other = Open(a);
        ASSERT_TRUE(other);
        other->Close();
    }
    // Another process has to ask: within this one, a refusal could come from state the process
    // keeps itself and would not show that the lock still holds outside.
    test::ChildProcess child(LOCK_HELPER_PATH);
    ASSERT_EQ(OpenIn(child, "rw", "rw"), "ok");
    EXPECT_EQ(child.Call("probe 50 1"), "locked");
    EXPECT_EQ(child.Call("lock 50 1"), kConflict);
}

TEST_F(ProcessLockTest, AKilledProcessLosesItsLocksAndShares) {
    test::ChildProcess child(LOCK_HELPER_PATH);
    ASSERT_EQ(OpenIn(child, "rw", "none"), "ok");
    ASSERT_EQ(child.Call("lock 7 1"), "ok");
    OsError error;
    // Shows that the helper's exclusive open is in force before the kill; otherwise the successful
    // open afterwards would prove nothing.
    EXPECT_FALSE(Open(Access::Read, Share::ReadWrite, &error));
    EXPECT_EQ(error.code, EBUSY);
    // The open and the lock below are tried once, without a retry, so the dead process must have
    // lost its hold by the time Kill() returns.
    child.Kill();
    auto f = Open();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->TryLockRange(7, 1));
}

TEST_F(ProcessLockTest, AReadOnlyHandleExcludesOtherProcesses) {
    auto reader = Open(Access::Read);
    ASSERT_TRUE(reader->TryLockRange(5, 1));
    test::ChildProcess child(LOCK_HELPER_PATH);
    ASSERT_EQ(OpenIn(child, "r", "rw"), "ok");
    EXPECT_EQ(child.Call("lock 5 1"), kConflict) << "another reader is excluded too";
    EXPECT_EQ(child.Call("lock 6 1"), "ok");
    EXPECT_FALSE(reader->TryLockRange(6, 1));
}

// The share rule between processes, in both orders: the new open against
// the handle already open, and the handle already open against the new one.
TEST_F(ProcessLockTest, ShareModesHoldBetweenProcesses) {
    // An open succeeds when each side's share mode covers the other side's access. In "w/w then
    // r/rw" the second shares everything, but the first shares writing alone and the second wants
    // to read, so it is refused.
    struct Case {
        const char* firstAccess;
        const char* firstShare;
        const char* secondAccess;
        const char* secondShare;
        bool opens;
    } cases[] = {
        {"rw", "none", "r", "rw", false},   // exclusive refuses any second open
        {"rw", "rw", "rw", "none", false},  // and an exclusive open is refused by any first
        {"r", "rw", "rw", "none", false},
        {"r", "r", "r", "rw", true},
        {"r", "r", "rw", "rw", false},  // the first forbids writers
        {"r", "rw", "r", "r", true},
        {"rw", "rw", "r", "r", false},  // the new one forbids the writer already there
        {"w", "w", "w", "rw", true},
        {"w", "w", "r", "rw", false},
        {"rw", "rw", "rw", "rw", true},
    };
    // Both mappings turn the words sent to the helper into the enum values used here, so one table
    // drives both orders. A word they do not know falls through to ReadWrite.
    auto access = [](const std::string& s) { return s == "r" ? Access::Read : s == "w" ? Access::Write : Access::ReadWrite; };
    auto share = [](const std::string& s) {
        return s == "none" ? Share::None : s == "r" ? Share::Read : s == "w" ? Share::Write : Share::ReadWrite;
    };
    // One helper serves all cases, so each case has to close what it opened or the next would meet
    // a leftover handle.
    test::ChildProcess child(LOCK_HELPER_PATH);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/"
                                        << c.secondShare);
        {  // the helper first, this process second
            ASSERT_EQ(OpenIn(child, c.firstAccess, c.firstShare), "ok");
            OsError error;
            auto second = Open(access(c.secondAccess), share(c.secondShare), &error);
            EXPECT_EQ(bool(second), c.opens);
            if (!c.opens) {
                EXPECT_EQ(error.code, EBUSY);
            }
            second.reset();
            ASSERT_EQ(child.Call("close"), "ok");
        }
        {  // this process first, the helper second
            auto first = Open(access(c.firstAccess), share(c.firstShare));
            ASSERT_TRUE(first);
            EXPECT_EQ(OpenIn(child, c.secondAccess, c.secondShare), c.opens ? "ok" : kBusy);
            // A refused open leaves the helper with nothing to close, so it is told to close just
            // after a success.
            if (c.opens) {
                ASSERT_EQ(child.Call("close"), "ok");
            }
        }
    }
}

TEST_F(ProcessLockTest, ARefusedCreateLeavesAnotherProcessesFileAlone) {
    test::ChildProcess child(LOCK_HELPER_PATH);
    ASSERT_EQ(OpenIn(child, "rw", "r"), "ok");
    OsError error;
    // CreateAlways on an existing file would empty it. The refusal has to come before that
    // happens, which the size of 10 bytes written by SetUp() confirms below.
    EXPECT_FALSE(PosixFileSystem::Instance().Open(path_, Access::ReadWrite, Share::None, Disposition::CreateAlways,
                                                  &error));
    EXPECT_EQ(error.code, EBUSY);
    struct stat st;
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 10);
}

}  // namespace
}  // namespace vrd::files
