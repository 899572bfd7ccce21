// Table and record locks within one process: the lock matrix, covering
// locks kept in memory, nesting, record locks, bounded releases and the
// close step's check. Slots of one process conflict on lock bytes as slots
// of two processes do (the file seam's registry), so these cases need no
// second process.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/storage/disk/table_lock_manager.h"
#include "tests/engine/storage/disk/disk_test_util.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::Backing;
using test::DiskDatabase;
using test::NativeErrorOf;

TEST(LockMatrix, CompatibilityAndCoveringAsTables) {
    const char* rows[] = {"1111110", "1111010", "1110110", "1100010", "1010010", "1111110", "0000000"};
    for (uint8_t held = 0; held < 7; ++held)
        for (uint8_t requested = 0; requested < 7; ++requested)
            EXPECT_EQ(LockTypesCompatible(held, requested), rows[held][requested] == '1')
                << int(held) << " held, " << int(requested) << " requested";
    const std::set<uint8_t> covers[] = {
        {0, 5}, {0, 1, 5}, {0, 2, 5}, {0, 1, 2, 3, 5}, {0, 1, 2, 4, 5}, {0, 5}, {0, 1, 2, 3, 4, 5, 6},
    };
    for (uint8_t a = 0; a < 7; ++a)
        for (uint8_t b = 0; b < 7; ++b)
            EXPECT_EQ(LockTypeCovers(a, b), covers[a].count(b) == 1) << int(a) << " covers " << int(b);
}

class TableLocksTest : public testing::Test {
protected:
    TableLocksTest() : manager_(kSlots, db_.Pm()) {
        manager_.SetReleaseRetry(3, 1);
        manager_.SetCommitRetry(3, 1);
        for (auto* file : {&a_, &b_}) file->CreateFile(kSlots);
        db_.Pm().ApplyChanges(-2);
    }
    ~TableLocksTest() override {
        for (int32_t slot = 0; slot < kSlots; ++slot) {
            // Whatever a failed step left recorded goes before the manager.
            std::vector<TVRDTableLockList::Entry> left = manager_.ListOf(slot).Entries();
            for (const auto& e : left) {
                TVRDTableLocksFile& file = e.Table == a_.GetStartPageNo() ? a_ : b_;
                if (e.Type == kTableLockRecord)
                    manager_.UnlockRecord(slot, file, {});
                else
                    manager_.UnlockTable(slot, e.Type, file, true, true);
            }
        }
    }
    bool Lock(int32_t slot, uint8_t type, TVRDTableLocksFile& file, bool flag = false) {
        return manager_.LockTable(slot, type, file, 3, 2, false, flag);
    }
    bool Unlock(int32_t slot, uint8_t type, TVRDTableLocksFile& file) {
        return manager_.UnlockTable(slot, type, file, false, false);
    }
    // Whether the slot's lock byte of the type is held in the file.
    bool ByteHeld(TVRDTableLocksFile& file, int32_t slot, uint8_t type) {
        TVRDInternalDBDirectAccessFile direct(db_.Pm(), db_format::kTableLocksPage);
        direct.OpenFile(file.GetStartPageNo());
        return direct.IsByteLocked(int32_t(TVRDTableLocksFile::TableLockPosition(kSlots, slot, type)));
    }
    const TVRDTableLockList::Entry* EntryOf(int32_t slot, uint8_t type, TVRDTableLocksFile& file) {
        for (const auto& e : manager_.ListOf(slot).Entries())
            if (e.Type == type && e.Table == file.GetStartPageNo()) return &e;
        return nullptr;
    }

    static constexpr int32_t kSlots = 500;
    DiskDatabase db_{Backing::Memory};
    TVRDTableLocksFile a_{db_.Pm()};
    TVRDTableLocksFile b_{db_.Pm()};
    TVRDDatabaseTableLockManager manager_;
};

TEST_F(TableLocksTest, CoveredLocksStayInMemoryUntilTheStrongerOneGoes) {
    ASSERT_TRUE(Lock(0, kTableLockWrite, a_));
    ASSERT_TRUE(Lock(0, kTableLockRead, b_));
    EXPECT_TRUE(ByteHeld(b_, 0, kTableLockRead)) << "nothing covers a read of B";
    ASSERT_TRUE(Lock(0, kTableLockRead, a_));
    EXPECT_FALSE(ByteHeld(a_, 0, kTableLockRead)) << "the write lock on A covers a read of A";
    EXPECT_FALSE(EntryOf(0, kTableLockRead, a_)->Placed);

    ASSERT_TRUE(Unlock(0, kTableLockWrite, a_));
    EXPECT_TRUE(ByteHeld(a_, 0, kTableLockRead)) << "the covered read lock is placed first";
    EXPECT_FALSE(ByteHeld(a_, 0, kTableLockWrite));
    EXPECT_TRUE(EntryOf(0, kTableLockRead, a_)->Placed);
    ASSERT_TRUE(Unlock(0, kTableLockRead, a_));
    EXPECT_FALSE(ByteHeld(a_, 0, kTableLockRead));
    ASSERT_TRUE(Unlock(0, kTableLockRead, b_));
    EXPECT_NO_THROW(manager_.CheckNoLocks());
}

TEST_F(TableLocksTest, LocksNestExceptEditing) {
    ASSERT_TRUE(Lock(0, kTableLockRead, a_));
    ASSERT_TRUE(Lock(0, kTableLockRead, a_));
    EXPECT_EQ(EntryOf(0, kTableLockRead, a_)->Count, 2);
    ASSERT_TRUE(Unlock(0, kTableLockRead, a_));
    EXPECT_TRUE(ByteHeld(a_, 0, kTableLockRead)) << "one of two nested locks released";
    ASSERT_TRUE(Unlock(0, kTableLockRead, a_));
    EXPECT_FALSE(ByteHeld(a_, 0, kTableLockRead));
    ASSERT_TRUE(Lock(0, kTableLockEdit, a_));
    EXPECT_FALSE(Lock(0, kTableLockEdit, a_)) << "editing is not re-entrant";
    ASSERT_TRUE(Unlock(0, kTableLockEdit, a_));
    EXPECT_EQ(NativeErrorOf([&] { Unlock(0, kTableLockEdit, a_); }), 20202);
    EXPECT_TRUE(manager_.UnlockTable(0, kTableLockEdit, a_, false, true)) << "ignore missing";
}

TEST_F(TableLocksTest, AFlaggedTransactionLockPassesEditingLocks) {
    ASSERT_TRUE(Lock(0, kTableLockEdit, a_));
    ASSERT_TRUE(Lock(1, kTableLockEdit, a_)) << "two slots edit records of one table";
    EXPECT_FALSE(Lock(2, kTableLockTransaction, a_, false));
    EXPECT_TRUE(Lock(2, kTableLockTransaction, a_, true));
    // A transaction lock still keeps writers and other transactions out.
    EXPECT_FALSE(Lock(3, kTableLockWrite, a_));
    EXPECT_FALSE(Lock(3, kTableLockTransaction, a_, true));
    EXPECT_TRUE(Lock(3, kTableLockRead, a_));
}

// The check before a lock looks at the bytes of the types the requested one
// conflicts with, of every slot but the asking one: a slot below and one
// above the holder ask, and the holder asks for itself.
TEST_F(TableLocksTest, EachTypeIsRefusedByExactlyTheTypesOtherSlotsHoldThatConflictWithIt) {
    constexpr int32_t kHolder = 3;
    for (uint8_t held = 0; held < kTableLockExclusive; ++held) {
        ASSERT_TRUE(a_.LockTableByte(kHolder, held));
        for (uint8_t requested = 0; requested < kTableLockTypeCount; ++requested) {
            for (const bool flag : {false, true}) {
                const bool passes = flag && requested == kTableLockTransaction && held == kTableLockEdit;
                const bool expected = LockTypesCompatible(held, requested) || passes;
                for (const int32_t slot : {0, 2, 4, kSlots - 1})
                    EXPECT_EQ(a_.CanLockTable(slot, requested, flag), expected)
                        << int(held) << " held by slot 3, " << int(requested) << " asked by slot " << slot
                        << (flag ? " with" : " without") << " the flag";
                EXPECT_TRUE(a_.CanLockTable(kHolder, requested, flag))
                    << "a slot's own byte of " << int(held) << " never stops it asking for " << int(requested);
            }
        }
        ASSERT_TRUE(a_.UnlockTableByte(kHolder, held));
    }
}

// A locks file of so many slots that its rows of slot bytes run over a page
// boundary: every slot's byte of every type is taken where the internal
// file places it, on the first page and past it, and another object of the
// file finds it among the other slots' bytes, and so does the file lock.
TEST_F(TableLocksTest, EveryByteIsWhereTheInternalFilePlacesItOnEveryPage) {
    constexpr int32_t kMany = 2000;
    TVRDTableLocksFile big(db_.Pm());
    big.CreateFile(kMany);
    db_.Pm().ApplyChanges(-2);
    TVRDTableLocksFile other(db_.Pm());
    other.OpenFile(big.GetStartPageNo());
    TVRDInternalDBDirectAccessFile direct(db_.Pm(), db_format::kTableLocksPage);
    direct.OpenFile(big.GetStartPageNo());
    const int32_t dataSize = db_.Pm().GetPageDataSize();
    bool crosses = false;
    for (uint8_t type = 0; type < kTableLockExclusive; ++type)
        crosses |= GetPagePosition(TVRDTableLocksFile::TableLockPosition(kMany, 0, type), dataSize).Index !=
                   GetPagePosition(TVRDTableLocksFile::TableLockPosition(kMany, kMany - 1, type), dataSize).Index;
    ASSERT_TRUE(crosses) << "a row of slot bytes must cross a page";
    for (uint8_t type = 0; type < kTableLockExclusive; ++type) {
        for (const int32_t slot : {0, 1, kMany / 2, kMany - 2, kMany - 1}) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << ", slot " << slot);
            const int32_t position = int32_t(TVRDTableLocksFile::TableLockPosition(kMany, slot, type));
            ASSERT_TRUE(big.LockTableByte(slot, type));
            EXPECT_TRUE(direct.IsByteLocked(position));
            EXPECT_FALSE(position > 0 && direct.IsByteLocked(position - 1));
            EXPECT_FALSE(direct.IsByteLocked(position + 1));
            EXPECT_TRUE(other.IsTableLockedByAny(type));
            EXPECT_TRUE(other.IsTableLockedByOthers(slot == 0 ? 1 : 0, type));
            EXPECT_FALSE(other.IsTableLockedByOthers(slot, type)) << "a slot's own byte is not another's";
            EXPECT_FALSE(other.LockTableByte(slot, type)) << "the byte is held";
            ASSERT_TRUE(big.UnlockTableByte(slot, type));
            EXPECT_FALSE(direct.IsByteLocked(position));
            EXPECT_FALSE(other.IsTableLockedByAny(type));
        }
    }
    ASSERT_TRUE(big.LockFile());
    EXPECT_TRUE(other.IsFileLocked());
    EXPECT_TRUE(direct.IsFileLocked());
    EXPECT_FALSE(other.LockFile());
    ASSERT_TRUE(big.UnlockFile());
    EXPECT_FALSE(other.IsFileLocked());
}

// Two transactions take A and B in opposite order: each waits for the
// other's table with a poll of a minute and a half. Slot 1, whose bound is
// the shorter (1.65 s against 2.25 s for slot 5), gives up and rolls back;
// slot 5 then gets its lock. A caller's poll of single tries gives up as
// well.
TEST_F(TableLocksTest, TwoWritersWaitingForEachOtherEndWithOneGivingUp) {
    for (const bool singleTries : {false, true}) {
        SCOPED_TRACE(singleTries ? "single tries" : "the manager's poll");
        ASSERT_TRUE(Lock(1, kTableLockTransaction, a_, true));
        ASSERT_TRUE(Lock(5, kTableLockTransaction, b_, true));
        auto ask = [&](int32_t slot, TVRDTableLocksFile& wanted, TVRDTableLocksFile& held) {
            bool got = false;
            if (singleTries) {
                for (int32_t i = 0; i < 900 && !got && !manager_.GaveUpWaiting(slot); ++i) {
                    got = manager_.LockTable(slot, kTableLockTransaction, wanted, 1, 0, false, true);
                    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            } else {
                got = manager_.LockTable(slot, kTableLockTransaction, wanted, 900, 100, false, true);
            }
            // What a transaction does either way: commit or roll back, and
            // its locks go.
            if (got) {
                EXPECT_TRUE(Unlock(slot, kTableLockTransaction, wanted));
            }
            EXPECT_TRUE(Unlock(slot, kTableLockTransaction, held));
            return got;
        };
        bool first = false, second = false;
        std::thread other([&] { second = ask(5, a_, b_); });
        first = ask(1, b_, a_);
        other.join();
        EXPECT_FALSE(first) << "slot 1 has the shorter bound";
        EXPECT_TRUE(second);
        EXPECT_NO_THROW(manager_.CheckNoLocks());
    }
}

// A writer that waits for readers keeps the whole poll: readers wait for
// nobody.
TEST_F(TableLocksTest, AWriterWaitingForAReaderIsNotBounded) {
    manager_.SetWriterWait(50);
    ASSERT_TRUE(Lock(1, kTableLockTransaction, a_, true));
    ASSERT_TRUE(Lock(2, kTableLockRead, b_));
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_TRUE(Unlock(2, kTableLockRead, b_));
    });
    EXPECT_TRUE(manager_.LockTable(1, kTableLockWrite, b_, 200, 10, false, true));
    reader.join();
    EXPECT_FALSE(manager_.GaveUpWaiting(1));
    EXPECT_TRUE(Unlock(1, kTableLockWrite, b_));
    EXPECT_TRUE(Unlock(1, kTableLockTransaction, a_));
}

TEST_F(TableLocksTest, ExclusiveAndSharedOpensExcludeEachOther) {
    ASSERT_TRUE(Lock(0, kTableLockExclusive, a_));
    EXPECT_FALSE(Lock(1, kTableLockOpen, a_));
    EXPECT_TRUE(Lock(1, kTableLockOpen, b_)) << "another table is free";
    ASSERT_TRUE(Unlock(0, kTableLockExclusive, a_));
    ASSERT_TRUE(Lock(1, kTableLockOpen, a_));
    EXPECT_FALSE(Lock(0, kTableLockExclusive, a_));
}

TEST_F(TableLocksTest, RecordLocksOnePerSlotAndTableComparedByRecordId) {
    const TVRDRecordId first{7, 2}, second{7, 3};
    ASSERT_TRUE(manager_.LockRecord(0, a_, 3, 1, first));
    // A wait of 50 x 100 ms would show: the refusal comes at once.
    EXPECT_FALSE(manager_.LockRecord(0, a_, 50, 100, second)) << "one record per slot and table";
    EXPECT_FALSE(manager_.LockRecord(1, a_, 3, 1, first));
    EXPECT_TRUE(manager_.IsRecordLocked(1, a_, first));
    EXPECT_FALSE(manager_.IsRecordLocked(1, a_, second)) << "the stored record id decides";
    EXPECT_FALSE(manager_.IsRecordLocked(0, a_, first)) << "a slot's own lock is not another's";
    ASSERT_TRUE(manager_.LockRecord(1, a_, 3, 1, second));
    EXPECT_TRUE(manager_.UnlockRecord(0, a_, first));
    EXPECT_FALSE(manager_.UnlockRecord(0, a_, first)) << "nothing left to unlock";
    EXPECT_TRUE(manager_.LockRecord(2, a_, 3, 1, first));
}

TEST_F(TableLocksTest, SlotsBeyondTheFileRaise20200) {
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { Lock(kSlots, kTableLockRead, a_); }, &message), 20200);
    EXPECT_EQ(message,
              "Cannot set table lock. Try to repair database or to increase number of allowed connections - Native "
              "error: 20200");
    EXPECT_EQ(NativeErrorOf([&] { a_.LockTableByte(kSlots, kTableLockRead); }), 20200);
    EXPECT_TRUE(Lock(kSlots - 1, kTableLockRead, a_));
}

TEST_F(TableLocksTest, ReleasingTransactionLocksTriesEachOnceAndKeepsWhatFails) {
    ASSERT_TRUE(Lock(0, kTableLockTransaction, a_, true));
    ASSERT_TRUE(Lock(0, kTableLockTransaction, b_, true));
    ASSERT_TRUE(manager_.LockTablesForCommit(0));
    EXPECT_TRUE(ByteHeld(a_, 0, kTableLockWrite));
    EXPECT_TRUE(ByteHeld(b_, 0, kTableLockWrite));
    // Another holder keeps A's locks file lock: A's locks cannot go.
    TVRDTableLocksFile other(db_.Pm());
    other.OpenFile(a_.GetStartPageNo());
    ASSERT_TRUE(other.LockFile());
    EXPECT_FALSE(manager_.ReleaseTransactionLocks(0));
    EXPECT_NE(EntryOf(0, kTableLockTransaction, a_), nullptr);
    EXPECT_NE(EntryOf(0, kTableLockWrite, a_), nullptr);
    EXPECT_EQ(EntryOf(0, kTableLockTransaction, b_), nullptr) << "B's went";
    EXPECT_EQ(NativeErrorOf([&] { manager_.CheckNoLocks(); }), 20201);
    ASSERT_TRUE(other.UnlockFile());
    EXPECT_TRUE(manager_.ReleaseTransactionLocks(0));
    EXPECT_FALSE(ByteHeld(a_, 0, kTableLockWrite));
    EXPECT_FALSE(ByteHeld(a_, 0, kTableLockTransaction));
    EXPECT_NO_THROW(manager_.CheckNoLocks());
}

// A release only lets others in: the open and read locks that every
// statement takes and drops go while another holder keeps the locks file
// lock (a check-and-lock of its own, or an exclusive lock on its way); other
// locks still go under it.
TEST_F(TableLocksTest, OpenAndReadLocksGoWhileTheLocksFileLockIsHeld) {
    ASSERT_TRUE(Lock(0, kTableLockOpen, a_));
    ASSERT_TRUE(Lock(0, kTableLockRead, a_));
    ASSERT_TRUE(Lock(1, kTableLockTransaction, a_, true));
    TVRDTableLocksFile other(db_.Pm());
    other.OpenFile(a_.GetStartPageNo());
    ASSERT_TRUE(other.LockFile());
    for (uint8_t type : {kTableLockRead, kTableLockOpen}) {
        EXPECT_TRUE(Unlock(0, type, a_)) << int(type);
        EXPECT_FALSE(ByteHeld(a_, 0, type)) << int(type);
        EXPECT_EQ(EntryOf(0, type, a_), nullptr) << int(type);
    }
    EXPECT_FALSE(Unlock(1, kTableLockTransaction, a_)) << "its release still waits for the file lock";
    EXPECT_TRUE(ByteHeld(a_, 1, kTableLockTransaction));
    ASSERT_TRUE(other.UnlockFile());
    EXPECT_TRUE(Unlock(1, kTableLockTransaction, a_));
    EXPECT_TRUE(Lock(2, kTableLockExclusive, a_)) << "nothing of slot 0 is left";
    EXPECT_TRUE(Unlock(2, kTableLockExclusive, a_));
}

// A statement that reads at once takes its shared and read locks together,
// placing their bytes before it looks at the others'. The read lock comes
// only where a read lock would come on its own (no writer holds the table,
// whether its slot comes before or after the asking one), the shared one
// only where no exclusive open is; a slot that holds a lock of the table
// already, or a locks file lock held by another (an exclusive open, or
// another slot's check-and-lock under way), leaves both to the usual
// requests.
TEST_F(TableLocksTest, AnOpenTakesItsReadLockWithItWhereALockOfItsOwnWouldBeHad) {
    struct Case {
        const char* what;
        uint8_t otherHolds;  // held by slot 1 first (kTableLockTypeCount: nothing)
        bool ownHeld;        // slot 0 holds a transaction lock of the table first
        bool fileLockHeld;   // another holder keeps the locks file lock
        bool open;
        bool read;
        int32_t asker = 0;  // the slot asking (slot 1 holds, slot 2 checks after)
    };
    const Case cases[] = {
        {"nothing held", kTableLockTypeCount, false, false, true, true},
        {"a reader", kTableLockRead, false, false, true, true},
        {"an open", kTableLockOpen, false, false, true, true},
        {"a writer", kTableLockWrite, false, false, true, false},
        {"a transaction", kTableLockTransaction, false, false, true, true},
        {"an exclusive open", kTableLockExclusive, false, false, false, false},
        {"a lock of its own", kTableLockTypeCount, true, false, false, false},
        {"the file lock", kTableLockTypeCount, false, true, false, false},
        {"a writer before the asking slot", kTableLockWrite, false, false, true, false, 3},
        {"a reader before the asking slot", kTableLockRead, false, false, true, true, 3},
        {"an exclusive open before the asking slot", kTableLockExclusive, false, false, false, false, 3},
        {"the file lock, asked by a later slot", kTableLockTypeCount, false, true, false, false, 499},
        {"a writer, asked by the last slot", kTableLockWrite, false, false, true, false, 499},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherHolds != kTableLockTypeCount) {
            ASSERT_TRUE(Lock(1, c.otherHolds, a_, true));
        }
        if (c.ownHeld) {
            ASSERT_TRUE(Lock(c.asker, kTableLockTransaction, a_, true));
        }
        TVRDTableLocksFile other(db_.Pm());
        other.OpenFile(a_.GetStartPageNo());
        if (c.fileLockHeld) {
            ASSERT_TRUE(other.LockFile());
        }
        bool read = true;
        EXPECT_EQ(manager_.LockTableOpenAndRead(c.asker, a_, read), c.open);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(ByteHeld(a_, c.asker, kTableLockOpen), c.open);
        EXPECT_EQ(EntryOf(c.asker, kTableLockOpen, a_) != nullptr, c.open);
        EXPECT_EQ(ByteHeld(a_, c.asker, kTableLockRead), c.read);
        EXPECT_EQ(EntryOf(c.asker, kTableLockRead, a_) != nullptr, c.read);
        if (c.fileLockHeld) {
            ASSERT_TRUE(other.UnlockFile());
        }
        if (c.read) {
            // The read lock keeps writers out until it goes, before the
            // shared one.
            EXPECT_FALSE(Lock(2, kTableLockWrite, a_));
            ASSERT_TRUE(Unlock(c.asker, kTableLockRead, a_));
        }
        if (c.open) {
            EXPECT_FALSE(Lock(2, kTableLockExclusive, a_));
            ASSERT_TRUE(Unlock(c.asker, kTableLockOpen, a_));
        }
        if (c.ownHeld) {
            ASSERT_TRUE(Unlock(c.asker, kTableLockTransaction, a_));
        }
        if (c.otherHolds != kTableLockTypeCount) {
            ASSERT_TRUE(Unlock(1, c.otherHolds, a_));
        }
        EXPECT_FALSE(ByteHeld(a_, c.asker, kTableLockOpen));
        EXPECT_FALSE(ByteHeld(a_, c.asker, kTableLockRead));
        ASSERT_TRUE(Lock(2, kTableLockExclusive, a_)) << "nothing is left";
        ASSERT_TRUE(Unlock(2, kTableLockExclusive, a_));
    }
    EXPECT_NO_THROW(manager_.CheckNoLocks());
}

TEST_F(TableLocksTest, CommitLocksWaitForReadersAndEditedRecordsKeepTheirTable) {
    ASSERT_TRUE(Lock(0, kTableLockTransaction, a_, true));
    ASSERT_TRUE(Lock(1, kTableLockRead, a_));
    EXPECT_FALSE(manager_.LockTablesForCommit(0)) << "a reader holds A";
    EXPECT_EQ(EntryOf(0, kTableLockWrite, a_), nullptr) << "the write locks taken are given back";
    ASSERT_TRUE(Unlock(1, kTableLockRead, a_));

    // A record still edited when the transaction ends keeps an editing lock.
    ASSERT_TRUE(manager_.LockRecord(0, a_, 3, 1, {5, 0}));
    ASSERT_TRUE(manager_.LockTablesForCommit(0));
    ASSERT_TRUE(manager_.ReleaseTransactionLocks(0));
    EXPECT_TRUE(ByteHeld(a_, 0, kTableLockEdit));
    EXPECT_FALSE(ByteHeld(a_, 0, kTableLockTransaction));
    EXPECT_NE(EntryOf(0, kTableLockRecord, a_), nullptr);
}

}  // namespace
}  // namespace vrd
