#include "engine/storage/disk/table_lock_manager.h"

#include <chrono>
#include <thread>
#include <utility>

#include "engine/core/base/exception.h"
#include "platform/rtl/random.h"

namespace vrd {
namespace {

using Clock = std::chrono::steady_clock;

// Holds the manager's mutex for a scope unless the caller already does.
class ManagerLock {
public:
    ManagerLock(TVRDDatabaseTableLockManager& manager, bool take) : manager_(manager), taken_(take) {
        if (taken_) manager_.Lock();
    }
    ~ManagerLock() {
        if (taken_) manager_.Unlock();
    }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;

private:
    TVRDDatabaseTableLockManager& manager_;
    bool taken_;
};

// A locks file opened at a table key for one step of a commit.
class OpenedLocksFile {
public:
    OpenedLocksFile(TVRDDiskPageManager& pageManager, int32_t table) : file_(pageManager) { file_.OpenFile(table); }
    TVRDTableLocksFile& operator*() { return file_; }

private:
    TVRDTableLocksFile file_;
};

}  // namespace

// --- TVRDTableLockList --------------------------------------------------------------------

int32_t TVRDTableLockList::FindLock(uint8_t type, int32_t table) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Type == type && entries_[i].Table == table) return int32_t(i);
    return -1;
}

int32_t TVRDTableLockList::FindLockWithFlag(uint8_t type, int32_t table, bool flag) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Type == type && entries_[i].Table == table && entries_[i].Flag == flag) return int32_t(i);
    return -1;
}

void TVRDTableLockList::AddLock(uint8_t type, int32_t table, bool placed, bool flag) {
    const int32_t index = FindLock(type, table);
    if (index != -1) {
        ++entries_[size_t(index)].Count;
        return;
    }
    entries_.push_back({type, table, 1, placed, flag});
}

void TVRDTableLockList::RemoveLock(uint8_t type, int32_t table, bool force, bool& placed) {
    const int32_t index = FindLock(type, table);
    if (index == -1) throw EVRDException(20202, "Cannot remove table lock. Lock not found");
    RemoveLockAt(index, force, placed);
}

void TVRDTableLockList::RemoveLockAt(int32_t index, bool force, bool& placed) {
    Entry& entry = entries_[size_t(index)];
    placed = false;
    if (--entry.Count <= 0 || force) {
        placed = entry.Placed;
        entries_.erase(entries_.begin() + index);
    }
}

bool TVRDTableLockList::HasCoveringLock(uint8_t type, int32_t table) const {
    for (const Entry& e : entries_)
        if (e.Table == table && e.Type != type && LockTypeCovers(e.Type, type)) return true;
    return false;
}

bool TVRDTableLockList::NeedsPlacing(int32_t index, uint8_t type) const {
    const Entry& e = entries_.at(size_t(index));
    return LockTypeCovers(type, e.Type) && !e.Placed;
}

void TVRDTableLockList::CheckEmpty() const {
    if (!entries_.empty()) throw EVRDException(20201, "Some table locks still exist");
}

// --- TVRDDatabaseTableLockManager ----------------------------------------------------------

TVRDDatabaseTableLockManager::TVRDDatabaseTableLockManager(int32_t slotCount, TVRDDiskPageManager& pageManager)
    : lists_(size_t(std::max(slotCount, 0))),
      pageManager_(pageManager),
      writerWaits_(size_t(std::max(slotCount, 0))) {}

TVRDTableLockList& TVRDDatabaseTableLockManager::List(int32_t slot) {
    if (slot < 0 || slot >= SlotCount())
        throw EVRDException(20200,
                            "Cannot set table lock. Try to repair database or to increase number of allowed connections");
    return lists_[size_t(slot)];
}

const TVRDTableLockList& TVRDDatabaseTableLockManager::ListOf(int32_t slot) const { return lists_.at(size_t(slot)); }

bool TVRDDatabaseTableLockManager::Exclusive() const { return pageManager_.IsExclusive(); }

bool TVRDDatabaseTableLockManager::HoldsWritesElsewhere(const TVRDTableLockList& list, int32_t table) {
    for (const TVRDTableLockList::Entry& e : list.Entries())
        if (e.Table != table && (e.Type == kTableLockTransaction || e.Type == kTableLockWrite)) return true;
    return false;
}

bool TVRDDatabaseTableLockManager::WaitedTooLong(int32_t slot, int32_t table, uint8_t type, bool writer) {
    WriterWait& wait = writerWaits_.at(size_t(slot));
    const auto now = std::chrono::steady_clock::now();
    if (!writer) {
        // Readers alone keep the poll's full wait.
        wait.Table = -1;
        return false;
    }
    // A caller's poll leaves the manager between its single tries: a try
    // that follows the last one within a second goes on with the same wait.
    if (wait.Table != table || wait.Type != type || now - wait.Last > std::chrono::seconds(1)) {
        wait.Table = table;
        wait.Type = type;
        wait.Since = now;
    }
    wait.Last = now;
    const auto bound = std::chrono::milliseconds(writerWaitMs_ + kWriterWaitStepMs * (slot % 8));
    wait.GaveUp = now - wait.Since >= bound;
    return wait.GaveUp;
}

bool TVRDDatabaseTableLockManager::GaveUpWaiting(int32_t slot) const {
    return slot >= 0 && slot < SlotCount() && writerWaits_[size_t(slot)].GaveUp;
}

void TVRDDatabaseTableLockManager::Pause(int32_t milliseconds, bool release) {
    if (release) Unlock();
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    if (release) Lock();
}

bool TVRDDatabaseTableLockManager::LockTable(int32_t slot, uint8_t type, TVRDTableLocksFile& file, int32_t tries,
                                             int32_t delayMs, bool callerHoldsLock, bool flag) {
    if (Exclusive()) return true;
    ManagerLock guard(*this, !callerHoldsLock);
    TVRDTableLockList& list = List(slot);
    const int32_t table = file.GetStartPageNo();
    if (list.HasLock(type, table)) {
        if (type == kTableLockEdit) return false;
        list.AddLock(type, table, true, flag);
        return true;
    }
    if (list.HasCoveringLock(type, table)) {
        list.AddLock(type, table, false, true);
        return true;
    }
    WriterWait& wait = writerWaits_.at(size_t(slot));
    wait.GaveUp = false;
    const bool writes = HoldsWritesElsewhere(list, table);
    for (int32_t attempt = 0; attempt < tries; ++attempt) {
        bool locked = false;
        bool writer = false;
        bool editorsBeside = flag;
        if (file.LockFile()) {
            bool keepFileLock = false;
            try {
                if (file.CanLockTable(slot, type, flag)) {
                    // A transaction lock the flag did not need is recorded
                    // as one taken without it (invariant 7).
                    if (type == kTableLockTransaction && flag)
                        editorsBeside = file.IsTableLockedByOthers(slot, kTableLockEdit);
                    if (type == kTableLockExclusive) {
                        locked = keepFileLock = true;
                    } else {
                        if (!file.LockTableByte(slot, type)) throw EVRDException(20203, "Cannot set table lock");
                        locked = true;
                    }
                } else if (writes) {
                    writer = file.IsTableLockedByOthers(slot, kTableLockTransaction) ||
                             file.IsTableLockedByOthers(slot, kTableLockWrite);
                }
            } catch (...) {
                file.UnlockFile();
                throw;
            }
            if (!keepFileLock) file.UnlockFile();
        }
        if (locked) {
            wait.Table = -1;
            list.AddLock(type, table, true, editorsBeside);
            return true;
        }
        if (writes && WaitedTooLong(slot, table, type, writer)) return false;
        if (attempt + 1 < tries) {
            // Half the delay, plus a random part of up to the other half, so
            // that processes polling together drift apart.
            const int32_t half = delayMs / 2;
            Pause(half + (half > 0 ? rtl::Random(half) : 0), !callerHoldsLock);
        }
    }
    return false;
}

bool TVRDDatabaseTableLockManager::LockTableOpenAndRead(int32_t slot, TVRDTableLocksFile& file, bool& readTaken) {
    readTaken = false;
    if (Exclusive()) return false;
    ManagerLock guard(*this, true);
    TVRDTableLockList& list = List(slot);
    const int32_t table = file.GetStartPageNo();
    for (const TVRDTableLockList::Entry& e : list.Entries())
        if (e.Table == table) return false;
    // Without the file lock: the slot's bytes are placed first and the
    // checks follow. Every other check-and-lock holds the file lock from
    // before it looks at this slot's bytes until after its own byte is
    // placed, so whichever way the two interleave, one of them sees the
    // other: a file lock seen (a check-and-lock under way, or an exclusive
    // open) leaves both locks to the usual requests, a writer's byte seen
    // leaves the read lock to them. The slot holds no lock of the table, so
    // one probe covers the write bytes of every slot.
    bool open = false;
    bool read = false;
    try {
        if (!file.LockTableByte(slot, kTableLockOpen)) throw EVRDException(20203, "Cannot set table lock");
        open = true;
        if (!file.LockTableByte(slot, kTableLockRead)) throw EVRDException(20203, "Cannot set table lock");
        read = true;
        if (file.IsFileLocked()) {
            read = false;
            file.UnlockTableByte(slot, kTableLockRead);
            open = false;
            file.UnlockTableByte(slot, kTableLockOpen);
            return false;
        }
        if (file.IsTableLockedByAny(kTableLockWrite)) {
            read = false;
            file.UnlockTableByte(slot, kTableLockRead);
        }
    } catch (...) {
        // What was placed goes again, so that no byte is left without its
        // entry.
        try {
            if (read) file.UnlockTableByte(slot, kTableLockRead);
            if (open) file.UnlockTableByte(slot, kTableLockOpen);
        } catch (...) {
        }
        throw;
    }
    readTaken = read;
    writerWaits_.at(size_t(slot)) = WriterWait{};
    list.AddLock(kTableLockOpen, table, true, true);
    if (readTaken) list.AddLock(kTableLockRead, table, true, true);
    return true;
}

bool TVRDDatabaseTableLockManager::UnlockTable(int32_t slot, uint8_t type, TVRDTableLocksFile& file, bool force,
                                               bool ignoreMissing) {
    if (Exclusive()) return true;
    ManagerLock guard(*this, true);
    TVRDTableLockList& list = List(slot);
    const int32_t table = file.GetStartPageNo();
    // One search serves the check and the removal. A type has one entry
    // per table (AddLock counts into it), so once it goes no other holds
    // the type.
    const int32_t index = list.FindLock(type, table);
    if (index == -1 && ignoreMissing) return true;
    bool placed = false;
    if (index == -1) throw EVRDException(20202, "Cannot remove table lock. Lock not found");
    list.RemoveLockAt(index, force, placed);
    if (!placed) return true;
    bool result = !AnyToPlace(list, table, type) || PlaceCoveredLocks(slot, type, file);
    if (result) {
        result = false;
        for (int32_t attempt = 0; attempt < releaseTries_ && !result; ++attempt) {
            // The file lock serialises a check with the lock it allows. The
            // open and read locks every statement takes and drops are let go
            // without it: their release only lets others in, whenever they
            // look.
            const bool fileLock = type != kTableLockOpen && type != kTableLockRead;
            if (type == kTableLockExclusive) {
                result = file.UnlockFile();
            } else if (!fileLock || file.LockFile()) {
                bool unlocked;
                try {
                    unlocked = file.UnlockTableByte(slot, type);
                } catch (...) {
                    if (fileLock) file.UnlockFile();
                    throw;
                }
                if (fileLock) file.UnlockFile();
                if (!unlocked) {
                    list.AddLock(type, table, placed, true);
                    throw EVRDException(20204, "Cannot unlock table");
                }
                result = true;
            }
            if (!result && attempt + 1 < releaseTries_) Pause(releaseDelayMs_, true);
        }
    }
    if (!result) list.AddLock(type, table, placed, true);
    return result;
}

bool TVRDDatabaseTableLockManager::AnyToPlace(const TVRDTableLockList& list, int32_t table, uint8_t type) {
    for (int32_t i = 0; i < int32_t(list.Entries().size()); ++i)
        if (list.Entries()[size_t(i)].Table == table && list.NeedsPlacing(i, type)) return true;
    return false;
}

bool TVRDDatabaseTableLockManager::PlaceCoveredLocks(int32_t slot, uint8_t type, TVRDTableLocksFile& file) {
    ManagerLock guard(*this, true);
    TVRDTableLockList& list = List(slot);
    const int32_t table = file.GetStartPageNo();
    // Usually no lock of the table waits for its byte (a read lock taken
    // and released on its own): then the file lock would guard nothing,
    // and its two calls are spared.
    if (!AnyToPlace(list, table, type)) return true;
    const bool needsFileLock = type != kTableLockExclusive;
    if (needsFileLock) {
        bool locked = false;
        for (int32_t attempt = 0; attempt < releaseTries_ && !locked; ++attempt) {
            locked = file.LockFile();
            if (!locked && attempt + 1 < releaseTries_) Pause(releaseDelayMs_, true);
        }
        if (!locked) return false;
    }
    bool result = true;
    try {
        for (int32_t i = 0; i < int32_t(list.Entries().size()); ++i) {
            if (list.Entries()[size_t(i)].Table != table || !list.NeedsPlacing(i, type)) continue;
            result = file.LockTableByte(slot, list.Entries()[size_t(i)].Type);
            list.MarkPlaced(i);
        }
    } catch (...) {
        if (needsFileLock) file.UnlockFile();
        throw;
    }
    if (needsFileLock) file.UnlockFile();
    return result;
}

bool TVRDDatabaseTableLockManager::LockRecord(int32_t slot, TVRDTableLocksFile& file, int32_t tries, int32_t delayMs,
                                              const TVRDRecordId& recordId) {
    ManagerLock guard(*this, true);
    TVRDTableLockList& list = List(slot);
    const int32_t table = file.GetStartPageNo();
    // A slot locks at most one record per table.
    if (list.HasLock(kTableLockRecord, table)) return false;
    if (list.HasLock(kTableLockExclusive, table) || list.HasLockWithFlag(kTableLockTransaction, table, false)) {
        list.AddLock(kTableLockRecord, table, false, true);
        list.SetRecord(list.FindLock(kTableLockRecord, table), recordId);
        return true;
    }
    // Only the tries in the file wait: the table lock's shortcut above reads
    // no clock.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(int64_t(tries) * delayMs);
    for (int32_t attempt = 0; attempt < tries; ++attempt) {
        bool locked = false;
        if (file.LockFile()) {
            try {
                if (!file.IsRecordLockedByOthers(slot, recordId)) {
                    if (!file.LockRecordSlot(slot, recordId)) throw EVRDException(20205, "Cannot lock record");
                    locked = true;
                }
            } catch (...) {
                file.UnlockFile();
                throw;
            }
            file.UnlockFile();
        }
        if (locked) {
            list.AddLock(kTableLockRecord, table, true, true);
            return true;
        }
        if (Clock::now() >= deadline) break;
        Pause(delayMs, true);
    }
    return false;
}

bool TVRDDatabaseTableLockManager::UnlockRecord(int32_t slot, TVRDTableLocksFile& file, const TVRDRecordId&) {
    ManagerLock guard(*this, true);
    TVRDTableLockList& list = List(slot);
    const int32_t table = file.GetStartPageNo();
    if (!list.HasLock(kTableLockRecord, table)) return false;
    bool placed = false;
    list.RemoveLock(kTableLockRecord, table, false, placed);
    if (!placed) return true;
    for (int32_t attempt = 0; attempt < releaseTries_; ++attempt) {
        if (file.LockFile()) {
            bool unlocked;
            try {
                unlocked = file.UnlockRecordSlot(slot);
            } catch (...) {
                file.UnlockFile();
                throw;
            }
            file.UnlockFile();
            if (!unlocked) throw EVRDException(20206, "Cannot unlock record");
            return true;
        }
        if (attempt + 1 < releaseTries_) Pause(releaseDelayMs_, true);
    }
    return false;
}

bool TVRDDatabaseTableLockManager::IsRecordLocked(int32_t slot, TVRDTableLocksFile& file,
                                                  const TVRDRecordId& recordId) {
    ManagerLock guard(*this, true);
    return file.IsRecordLockedByOthers(slot, recordId);
}

bool TVRDDatabaseTableLockManager::LockTablesForCommit(int32_t slot) {
    ManagerLock guard(*this, true);
    TVRDTableLockList& list = List(slot);
    if (list.IsEmpty()) return true;
    std::vector<int32_t> tables;
    for (const TVRDTableLockList::Entry& e : list.Entries())
        if (e.Type == kTableLockTransaction) tables.push_back(e.Table);
    bool result = true;
    for (int32_t table : tables) {
        if (list.HasCoveringLock(kTableLockWrite, table)) continue;
        OpenedLocksFile file(pageManager_, table);
        if (!LockTable(slot, kTableLockWrite, *file, commitTries_, commitDelayMs_, true, true)) {
            result = false;
            break;
        }
    }
    if (result) return true;
    std::vector<int32_t> written;
    for (const TVRDTableLockList::Entry& e : list.Entries())
        if (e.Type == kTableLockWrite) written.push_back(e.Table);
    for (int32_t table : written) {
        OpenedLocksFile file(pageManager_, table);
        UnlockTable(slot, kTableLockWrite, *file, false, false);
        if (list.HasLock(kTableLockWrite, table)) throw EVRDException(20234, "Some table locks still exist");
    }
    return false;
}

bool TVRDDatabaseTableLockManager::ReleaseTransactionLocks(int32_t slot) {
    ManagerLock guard(*this, true);
    if (!RelockEditedTables(slot)) return false;
    TVRDTableLockList& list = List(slot);
    std::vector<std::pair<uint8_t, int32_t>> held;
    for (const TVRDTableLockList::Entry& e : list.Entries())
        if (e.Type == kTableLockTransaction || e.Type == kTableLockWrite) held.emplace_back(e.Type, e.Table);
    // Each entry once: its release polls already, and one that still fails
    // stays recorded for the next call.
    bool result = true;
    for (const auto& [type, table] : held) {
        OpenedLocksFile file(pageManager_, table);
        if (!UnlockTable(slot, type, *file, true, false)) result = false;
    }
    return result;
}

bool TVRDDatabaseTableLockManager::RelockEditedTables(int32_t slot) {
    ManagerLock guard(*this, true);
    TVRDTableLockList& list = List(slot);
    if (list.IsEmpty()) return true;
    std::vector<int32_t> edited;
    for (const TVRDTableLockList::Entry& e : list.Entries())
        if (e.Type == kTableLockRecord) edited.push_back(e.Table);
    for (int32_t table : edited) {
        // An editing lock already held stays; asking for it again would be
        // refused (type 2 is not re-entrant) and fail the release.
        OpenedLocksFile file(pageManager_, table);
        if (!list.HasLock(kTableLockEdit, table) &&
            !LockTable(slot, kTableLockEdit, *file, commitTries_, commitDelayMs_, true, true))
            return false;
        if (!PlaceRecordLock(slot, *file)) return false;
    }
    return true;
}

bool TVRDDatabaseTableLockManager::PlaceRecordLock(int32_t slot, TVRDTableLocksFile& file) {
    TVRDTableLockList& list = List(slot);
    const int32_t table = file.GetStartPageNo();
    const int32_t index = list.FindLock(kTableLockRecord, table);
    // An exclusive table lock stays after the transaction: it still covers
    // the record.
    if (index == -1 || list.Entries()[size_t(index)].Placed || list.HasLock(kTableLockExclusive, table)) return true;
    // Under the transaction lock still held no other slot locked a record
    // of the table (invariant 7): the byte goes in without a check.
    for (int32_t attempt = 0; attempt < releaseTries_; ++attempt) {
        if (file.LockFile()) {
            bool locked;
            try {
                locked = file.LockRecordSlot(slot, list.Entries()[size_t(index)].Record);
            } catch (...) {
                file.UnlockFile();
                throw;
            }
            file.UnlockFile();
            if (!locked) throw EVRDException(20205, "Cannot lock record");
            list.MarkPlaced(index);
            return true;
        }
        if (attempt + 1 < releaseTries_) Pause(releaseDelayMs_, true);
    }
    return false;
}

void TVRDDatabaseTableLockManager::CheckNoLocks() {
    ManagerLock guard(*this, true);
    for (const TVRDTableLockList& list : lists_) list.CheckEmpty();
}

}  // namespace vrd
