#pragma once
// Table and record locks of one database storage: TVRDTableLockList keeps in
// memory which locks each connection slot holds (with counts, so that locks
// nest), and TVRDDatabaseTableLockManager combines the lists with the lock
// bytes of the tables' locks files (table_locks_file.h).
//
// Invariants:
//  1. A lock entry lives from the first LockTable or LockRecord of its type
//     and table to the matching release; counts make table locks re-entrant
//     per slot and type, except type 2, whose second request is refused.
//  2. A byte is held in the file only for a placed entry. A lock covered by
//     a stronger one the slot already holds on the table is recorded in
//     memory only, and placed in the file before the stronger one goes
//     (PlaceCoveredLocks), so a slot never drops below what it holds.
//  3. Every wait is a poll whose retry count and delay are constant
//     defaults with per-object setters. The manager's mutex is released
//     around every sleep, so other sessions of the process can release
//     their locks meanwhile; deadlines use the monotonic clock.
//  4. ReleaseTransactionLocks tries each entry once per call (its release
//     already polls); an entry that still fails stays recorded, and the call
//     answers false. It never loops.
//  5. Entries left when the storage closes are reported by the close step
//     (20201), never by a destructor.
//  6. Waits that may be half of a deadlock are bounded: a slot that holds
//     write locks (types 3, 4) on other tables and finds the table it asks
//     for held by another writer (types 3, 4) may wait for a slot that waits
//     for it. Such a wait, counted across calls while they follow each
//     other (a caller's own poll of single tries included), gives up after
//     kWriterWaitMs plus kWriterWaitStepMs per slot number modulo 8 (1.5 to
//     2.55 s), a step longer than a poll's pause, so that of two slots
//     waiting for each other one gives up first and the other goes on once
//     the first rolls back (two slots equal modulo 8 may both give up). Every other wait keeps its
//     poll. GaveUpWaiting tells a caller's poll to stop.
//  7. A record lock is taken only by a slot that holds type 2, 3 or 4 on
//     the table (the cursor's edit and delete), and types 3 and 4 exclude
//     each other and type 2 of other slots. So a slot holding type 3 that
//     was granted while no other slot held type 2 (its entry's flag is
//     false, whether asked with the flag or not) is the only slot that can
//     lock a record of the table until it lets type 3 go: its record locks
//     are recorded in memory only, with no file lock, no check of the other
//     slots and no byte. A record still edited when that type 3 goes gets
//     its byte then (RelockEditedTables). A type 3 granted beside another
//     slot's type 2 (the flag) keeps placing and checking record locks, as
//     that slot may hold or be about to take one.
//
// A table is identified by its key: the start page of its locks file.

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/core/base/reentrant_lock.h"
#include "engine/storage/disk/table_locks_file.h"
#include "platform/files/light_mutex.h"

namespace vrd {

class TVRDTableLockList {
public:
    struct Entry {
        uint8_t Type;
        int32_t Table;
        int32_t Count;
        bool Placed;
        bool Flag;
        // Type 5: the record the lock is for, which RelockEditedTables
        // places when the lock was recorded in memory only.
        TVRDRecordId Record{};
    };

    int32_t FindLock(uint8_t type, int32_t table) const;
    int32_t FindLockWithFlag(uint8_t type, int32_t table, bool flag) const;
    // An existing entry of that type and table counts one more (its placed
    // and flag stay); otherwise a new entry with count 1.
    void AddLock(uint8_t type, int32_t table, bool placed, bool flag);
    // Counts one less (20202 when missing). When the count reaches 0 or
    // force is set the entry goes and placed tells whether its byte is held;
    // otherwise placed is false.
    void RemoveLock(uint8_t type, int32_t table, bool force, bool& placed);
    // The same on the entry FindLock found.
    void RemoveLockAt(int32_t index, bool force, bool& placed);
    bool HasLock(uint8_t type, int32_t table) const { return FindLock(type, table) != -1; }
    bool HasLockWithFlag(uint8_t type, int32_t table, bool flag) const {
        return FindLockWithFlag(type, table, flag) != -1;
    }
    // Another entry of the table, not of this very type, covers the type.
    bool HasCoveringLock(uint8_t type, int32_t table) const;
    void MarkPlaced(int32_t index) { entries_.at(size_t(index)).Placed = true; }
    void SetRecord(int32_t index, const TVRDRecordId& record) { entries_.at(size_t(index)).Record = record; }
    // The entry's type is covered by type and its byte is not placed.
    bool NeedsPlacing(int32_t index, uint8_t type) const;

    const std::vector<Entry>& Entries() const { return entries_; }
    bool IsEmpty() const { return entries_.empty(); }
    // The close step's check: "Some table locks still exist" (20201).
    void CheckEmpty() const;

private:
    std::vector<Entry> entries_;
};

class TVRDDatabaseTableLockManager {
public:
    // How often and how long a lock release and a commit wait poll for other
    // processes; each object may change them.
    static constexpr int32_t kReleaseTries = 4500;
    static constexpr int32_t kReleaseDelayMs = 20;
    static constexpr int32_t kCommitTries = 900;
    static constexpr int32_t kCommitDelayMs = 100;
    // The bound of a wait for another writer while holding write locks
    // (invariant 6).
    static constexpr int32_t kWriterWaitMs = 1500;
    static constexpr int32_t kWriterWaitStepMs = 150;

    TVRDDatabaseTableLockManager(int32_t slotCount, TVRDDiskPageManager& pageManager);

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

    bool LockTable(int32_t slot, uint8_t type, TVRDTableLocksFile& file, int32_t tries, int32_t delayMs,
                   bool callerHoldsLock, bool flag);
    bool UnlockTable(int32_t slot, uint8_t type, TVRDTableLocksFile& file, bool force, bool ignoreMissing);
    // One try at the shared table lock (0) and the read lock (1) together,
    // for a slot that holds no lock of the table yet, without the locks
    // file's lock: both bytes are placed, then the file's lock and the write
    // bytes are probed. True when the shared lock was had, readTaken when
    // the read lock was too (a writer may hold the table). False, nothing
    // taken, when the slot holds a lock of the table already or the file's
    // lock is held (a check-and-lock under way, an exclusive open): the
    // caller takes each lock as usual.
    bool LockTableOpenAndRead(int32_t slot, TVRDTableLocksFile& file, bool& readTaken);
    bool PlaceCoveredLocks(int32_t slot, uint8_t type, TVRDTableLocksFile& file);
    bool LockRecord(int32_t slot, TVRDTableLocksFile& file, int32_t tries, int32_t delayMs,
                    const TVRDRecordId& recordId);
    bool UnlockRecord(int32_t slot, TVRDTableLocksFile& file, const TVRDRecordId& recordId);
    bool IsRecordLocked(int32_t slot, TVRDTableLocksFile& file, const TVRDRecordId& recordId);
    // Type 4 on every table the slot changed in its transaction (type 3).
    bool LockTablesForCommit(int32_t slot);
    // After a commit and at rollback: the slot's type 3 and 4 locks go,
    // after an edited record's table got its editing lock back.
    bool ReleaseTransactionLocks(int32_t slot);
    bool RelockEditedTables(int32_t slot);

    // The close step: 20201 when a slot still holds an entry.
    void CheckNoLocks();

    int32_t SlotCount() const { return int32_t(lists_.size()); }
    const TVRDTableLockList& ListOf(int32_t slot) const;

    void SetReleaseRetry(int32_t tries, int32_t milliseconds) {
        releaseTries_ = tries;
        releaseDelayMs_ = milliseconds;
    }
    void SetCommitRetry(int32_t tries, int32_t milliseconds) {
        commitTries_ = tries;
        commitDelayMs_ = milliseconds;
    }
    void SetWriterWait(int32_t milliseconds) { writerWaitMs_ = milliseconds; }
    // Whether the slot's last LockTable gave up a wait for another writer
    // (invariant 6): a caller polling with single tries stops.
    bool GaveUpWaiting(int32_t slot) const;

private:
    TVRDTableLockList& List(int32_t slot);
    // Whether a lock of the table that type covers waits for its byte
    // (invariant 2): the release of type places it first.
    static bool AnyToPlace(const TVRDTableLockList& list, int32_t table, uint8_t type);
    // The byte of the slot's record lock on the table, when it was recorded
    // in memory only and no exclusive lock covers it (invariant 7).
    bool PlaceRecordLock(int32_t slot, TVRDTableLocksFile& file);
    // Sleeps ms with the manager's mutex released (unless the caller keeps
    // it, as LockTable's caller may).
    void Pause(int32_t milliseconds, bool release);
    bool Exclusive() const;
    // The slot holds a write lock (type 3 or 4) on a table other than this.
    static bool HoldsWritesElsewhere(const TVRDTableLockList& list, int32_t table);
    // Notes an attempt of the slot that another writer of the table blocked
    // (or, writer false, that only others blocked); true when the slot's
    // wait for that writer is over its bound.
    bool WaitedTooLong(int32_t slot, int32_t table, uint8_t type, bool writer);

    struct WriterWait {
        int32_t Table = -1;
        uint8_t Type = 0;
        std::chrono::steady_clock::time_point Since;
        std::chrono::steady_clock::time_point Last;
        bool GaveUp = false;
    };

    std::vector<TVRDTableLockList> lists_;
    // Re-entrant: the commit's operations take it again inside. Every
    // statement takes it at its table lock and at each of the two releases:
    // a light one, whose uncontended lock costs no library call.
    TVRDReentrantLockOn<files::LightMutex> mutex_;
    TVRDDiskPageManager& pageManager_;
    int32_t releaseTries_ = kReleaseTries;
    int32_t releaseDelayMs_ = kReleaseDelayMs;
    int32_t commitTries_ = kCommitTries;
    int32_t commitDelayMs_ = kCommitDelayMs;
    int32_t writerWaitMs_ = kWriterWaitMs;
    std::vector<WriterWait> writerWaits_;
};

}  // namespace vrd
