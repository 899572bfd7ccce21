#pragma once
// TVRDMemoryRecordManager: the records of one in-memory table, kept in one
// contiguous array of fixed-size slots in record-buffer form.
//
// Invariants:
//  1. Slot n occupies bytes n * record size .. (n + 1) * record size - 1 of
//     the record array; the array and the slot bitmap always cover the
//     reserved slots, and capacity <= reserved (both blocks absent while the
//     reservation is 0).
//  2. A set bit in the slot bitmap marks a free slot, a clear bit an occupied
//     one, for every reserved slot (and the bits of the last byte beyond the
//     reservation are set). New slots start free, so counting occupied slots
//     over whole bytes is exact for every slot number.
//  3. The record count is the number of occupied slots. While it is above 0,
//     lowest id and highest id are the first and last occupied slots; while
//     it is 0 both are 0.
//  4. A new record always goes to highest id + 1, or to slot 0 when the
//     table holds no record: freed slots below the highest id are not reused,
//     so record ids and slot-order numbers stay stable while records remain.
//  5. While no record was ever deleted (the no-deletions flag), slot n holds
//     the record of zero-based number n, and numbering needs no scan.
//  6. The change counter rises with every insert, update, delete and empty,
//     and never goes back; a withdrawn insert (WithdrawLastInsert) counts as
//     none.
//  7. The capacity (the slots a table may number, as navigation and record
//     numbering see them) grows by the growth step, one step at a time. The
//     memory behind it is reserved in proportion to what is already there,
//     so a growing table moves its array a logarithmic number of times
//     rather than once per step.
//
// A record id is the slot number with sub-number 0; the record number used by
// the table's numbering is the slot number itself. The record manager knows
// nothing of BLOBs: the table data keeps their blocks alive.

#include <array>
#include <cstdint>

#include "engine/core/pages/record_manager.h"

namespace vrd {

class TVRDMemoryRecordManager : public TVRDBaseRecordManager {
public:
    // "Invalid record size = 0" (10011) for a record size of 0 unless
    // designTime is set (the engine's design-time flag).
    TVRDMemoryRecordManager(int32_t recordSize, int32_t growthStep, bool designTime = false);
    ~TVRDMemoryRecordManager() override;
    TVRDMemoryRecordManager(const TVRDMemoryRecordManager&) = delete;
    TVRDMemoryRecordManager& operator=(const TVRDMemoryRecordManager&) = delete;

    // Slots 0 to 6. The session id is accepted and ignored.
    void EmptyTable(int32_t sessionId) override;
    // Insert, update and delete never raise: a failure (memory exhausted,
    // no slot number left) gives False and changes nothing.
    bool InsertRecord(int32_t sessionId, const uint8_t* recordBuffer, TVRDRecordId& recordId) override;
    bool UpdateRecord(int32_t sessionId, const uint8_t* recordBuffer, const TVRDRecordId& recordId) override;
    bool DeleteRecord(int32_t sessionId, const TVRDRecordId& recordId) override;
    // Takes back the record the last InsertRecord stored, as if it had never
    // been inserted: its slot free again, the count, lowest and highest ids
    // and the change counter as before (the caller held the table lock, so
    // nothing saw the record in between). False, and nothing changes, for
    // any record but the one in the highest slot.
    bool WithdrawLastInsert(const TVRDRecordId& recordId);
    // A found record is copied into the request's buffer (record size
    // bytes); no buffer to copy into: "Error retrieving record" (10019).
    void GetRecord(int32_t sessionId, TVRDNavigationRequest& request) override;
    int32_t CompareRecordIds(const TVRDRecordId& a, const TVRDRecordId& b) override;
    // Round((id - lowest) / count * (highest - lowest)) + 1, ties to even;
    // -1 for an empty table or an id outside lowest..highest.
    int64_t GetApproximateRecNo(int32_t sessionId, const TVRDRecordId& recordId) override;

    // Navigation in slot order; each returns a navigation result code.
    uint8_t FirstRecordId(uint8_t kind, int32_t& id) const;
    uint8_t LastRecordId(uint8_t kind, int32_t& id) const;
    uint8_t MoveRecordId(uint8_t kind, int32_t& id) const;

    // The slot of the record with zero-based number r in slot order, or -1
    // unless 0 <= r < count.
    int64_t RecNoToRecordId(int64_t r) const;
    // The number of occupied slots among slots 0..slot: the one-based number
    // of the record in that slot, or of the last record before a free slot;
    // -1 for a slot outside 0..capacity - 1.
    int64_t RecordIdToRecNo(int64_t slot) const;

    // The stored record of an occupied slot, or nullptr (free slot, or id
    // outside lowest..highest). Valid until the next insert or empty.
    const uint8_t* StoredRecord(int32_t slot) const;

    int32_t GetCapacity() const { return capacity_; }
    int32_t GetGrowthStep() const { return growthStep_; }
    int32_t GetLowestId() const { return lowestId_; }
    int32_t GetHighestId() const { return highestId_; }
    bool HasNoDeletions() const { return noDeletions_ != 0; }

private:
    bool IsFree(int32_t slot) const;
    void SetFree(int32_t slot, bool free);
    // Adds one growth step of slots; new slots are free.
    void Grow();
    // Makes both blocks cover at least `needed` slots, and half the present
    // reservation more when the memory allows it.
    void Reserve(int64_t needed);
    // Resizes both blocks to `slots` slots, or leaves them as they were.
    void ResizeBlocks(int64_t slots);
    void FreeBlocks();

    uint8_t* records_ = nullptr;
    uint8_t* slotBitmap_ = nullptr;
    int32_t capacity_ = 0;
    int32_t reserved_ = 0;
    int32_t growthStep_;
    int32_t lowestId_ = 0;
    int32_t highestId_ = 0;
    std::array<uint8_t, 256> occupiedCount_{};
    uint8_t noDeletions_ = 255;
};

}  // namespace vrd
