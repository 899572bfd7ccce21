#pragma once
// Table locks: the lock types, their compatibility matrix, and the table
// locks file whose bytes are byte-range locked, one byte per lock type and
// connection slot.
//
// Lock types and their users:
//
//   type  use
//   0     table open (shared), held by every cursor that has the table open
//   1     read, held during a read of the table
//   2     record editing outside a transaction (not re-entrant)
//   3     modification within a transaction, held until commit or rollback
//   4     write: posting outside a transaction, every modified table at commit
//   5     record lock of the slot in this table (the slot's record lock byte)
//   6     exclusive table open: the table locks file lock itself
//
// Compatibility matrix M (row: type held by another slot, column: type
// requested; 1 = compatible). It is symmetric.
//
//   held \ req  0  1  2  3  4  5  6
//   0           1  1  1  1  1  1  0
//   1           1  1  1  1  0  1  0
//   2           1  1  1  0  1  1  0
//   3           1  1  0  0  0  1  0
//   4           1  0  1  0  0  1  0
//   5           1  1  1  1  1  1  0
//   6           0  0  0  0  0  0  0
//
// a covers b (LockTypeCovers) when every type compatible with a is
// compatible with b: holding a already excludes all that b excludes.
//
// Table locks file (a direct internal file, page type 7) for S slots:
//
//   content range           use
//   t x S + s, t = 0..4     lock byte of table lock type t held by slot s
//   5 x S + s               record lock byte of slot s
//   6 x S + 6 x s, 6 bytes  the record id whose lock slot s holds
//
// The first byte of the file's start page is the table locks file lock: it
// serialises the check-and-lock of table and record bytes between
// processes, and a slot holding the exclusive lock (type 6) keeps it. A
// statement's shared and read locks alone are taken the other way round
// (TVRDDatabaseTableLockManager::LockTableOpenAndRead): their bytes first,
// then a probe of the file lock and of the bytes they conflict with, which
// excludes a check-and-lock under the file lock as well.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/pages/record_manager.h"
#include "engine/storage/disk/internal_file.h"

namespace vrd {

enum TVRDTableLockType : uint8_t {
    kTableLockOpen = 0,
    kTableLockRead = 1,
    kTableLockEdit = 2,
    kTableLockTransaction = 3,
    kTableLockWrite = 4,
    kTableLockRecord = 5,
    kTableLockExclusive = 6,
};
constexpr int32_t kTableLockTypeCount = 7;

// M[held][requested].
bool LockTypesCompatible(uint8_t held, uint8_t requested);
bool LockTypeCovers(uint8_t a, uint8_t b);

class TVRDTableLocksFile {
public:
    explicit TVRDTableLocksFile(TVRDDiskPageManager& pageManager);

    // A direct file of 12 x slots bytes in session -2; its start page.
    int32_t CreateFile(int32_t slots);
    // Removes the direct file's pages (session -2).
    void DeleteFile();
    void OpenFile(int32_t startPage);
    void CloseFile();
    bool IsOpen() const { return file_ != nullptr; }
    int32_t SlotCount() const { return slotCount_; }

    // The table key: the start page.
    int32_t GetStartPageNo() const;
    // The direct file's page numbers, start page first.
    std::vector<int32_t> ChainPages() const;

    static int64_t TableLockPosition(int32_t slots, int32_t slot, uint8_t type) {
        return int64_t(type) * slots + slot;
    }
    static int64_t RecordLockPosition(int32_t slots, int32_t slot) { return int64_t(5) * slots + slot; }
    static int64_t RecordIdPosition(int32_t slots, int32_t slot) { return int64_t(6) * slots + int64_t(6) * slot; }

    // A slot not below S raises 20200; type 6 gives false (it is the file
    // lock).
    bool LockTableByte(int32_t slot, uint8_t type);
    bool UnlockTableByte(int32_t slot, uint8_t type);
    // Whether a slot other than this one holds the type's byte.
    bool IsTableLockedByOthers(int32_t slot, uint8_t type);
    // Whether any slot holds the type's byte: one probe where the asking
    // slot is known to hold no lock of the table, instead of the two around
    // its own byte.
    bool IsTableLockedByAny(uint8_t type);
    // Whether any handle holds the file lock: a check-and-lock runs, or an
    // exclusive open keeps the table.
    bool IsFileLocked();
    // Whether no other slot holds a type incompatible with the requested
    // one; with flag set, held editing locks do not stop a transaction lock.
    bool CanLockTable(int32_t slot, uint8_t type, bool flag);
    // The slot's record lock byte, and the record id written beside it.
    bool LockRecordSlot(int32_t slot, const TVRDRecordId& recordId);
    bool UnlockRecordSlot(int32_t slot);
    // Whether another slot holds the record lock of this record id.
    bool IsRecordLockedByOthers(int32_t slot, const TVRDRecordId& recordId);
    bool LockFile();
    bool UnlockFile();

private:
    TVRDInternalDBDirectAccessFile& File(int32_t code);
    void CheckSlot(int32_t slot) const;
    // Where in the database file each type's row of slot bytes lies, and
    // the file lock: worked out when the file opens.
    void FindRows();
    // The place in the database file of the slot's byte of the type, when
    // its row lies on one page; -1 otherwise (the internal file finds it).
    int64_t ByteAt(int32_t slot, uint8_t type) const {
        return uint32_t(slot) < uint32_t(slotCount_) && rowAt_[type] >= 0 ? rowAt_[type] + slot : -1;
    }

    TVRDDiskPageManager& pageManager_;
    std::unique_ptr<TVRDInternalDBDirectAccessFile> file_;
    int32_t slotCount_ = 0;
    // Per table lock type (below kTableLockExclusive), the database file's
    // place of slot 0's byte when the type's row lies on one page, else -1:
    // a statement takes, drops and probes these bytes, and the way through
    // the internal file's chain and the page manager each time was most of
    // the cost of a lock above the system call.
    std::array<int64_t, kTableLockExclusive> rowAt_{};
    int64_t fileLockAt_ = -1;
};

}  // namespace vrd
