#pragma once
// Record pages: where a disk table keeps its records, in fixed-size slots of
// pages of type 10, behind an occupancy bitmap.
//
// With S the stored record size and D the page data size (page size - 40),
// a page holds R = trunc((D - 1) / (S + 0.125)) slots (computed in floating
// point); ceil(R / 8) + R x S never exceeds D. R = 0 means a record too
// large for the page.
//
// Data area of a record page (after the 40-byte page header):
//
//   offset      size          content
//   0           B = ceil(R/8) occupancy bitmap: slot s is occupied when bit
//                             (s mod 8) of byte (s div 8) is 1
//   B + s x S   S             slot s: a stored record when occupied
//   B + R x S   D - B - R x S unused
//
// The page header's owner field (offset 22) holds the table's object id.
// A record id is (page number, slot). Bits of the last bitmap byte beyond
// slot R - 1 are never looked at, so a damaged page cannot name a slot
// outside the page.

#include <bit>
#include <cstdint>

#include "engine/core/pages/page.h"
#include "engine/core/pages/record_manager.h"

namespace vrd {

namespace record_page {
constexpr int32_t kPageType = 10;
// Records per page for a stored record size and page data size; 0 when
// one record does not fit.
int32_t RecordsPerPage(int32_t pageDataSize, int32_t storedRecordSize);
}  // namespace record_page

// The view through which one record page is read and changed. It does not
// own the page: the caller takes it and gives it back.
class TVRDSmallRecordPage {
public:
    // "Invalid number of records on page" (20140) when the page's data area
    // cannot hold the bitmap and R slots.
    TVRDSmallRecordPage(TVRDPage* page, int32_t recordsPerPage, int32_t recordSize);

    int32_t GetRecordsPerPage() const { return recordsPerPage_; }
    int32_t GetBitmapSize() const { return bitmapSize_; }

    // The lowest free slot; False when all are occupied.
    bool FindFreeSlot(int32_t& slot) const;
    int64_t GetRecordCount() const;
    // Into the lowest free slot; a full page raises "Cannot add record to
    // page. Page is full" (20141).
    void AddRecord(const uint8_t* storedRecord, TVRDRecordId& recordId);
    // AddRecord's slot taken for a record its caller writes there at once
    // (all of its bytes): the slot's bytes, valid while the page is held.
    uint8_t* TakeFreeSlot(TVRDRecordId& recordId);
    // False when the slot is free (or beyond the page).
    bool WriteRecord(const uint8_t* storedRecord, const TVRDRecordId& recordId);
    // WriteRecord's slot for a caller that writes all of its bytes there at
    // once: the occupied slot's bytes, the page marked changed, valid while
    // the page is held; nullptr when the slot is free (or beyond the page).
    uint8_t* SlotToRewrite(const TVRDRecordId& recordId);
    bool DeleteRecord(const TVRDRecordId& recordId);
    bool ReadRecord(const TVRDRecordId& recordId, uint8_t* storedRecord) const;
    // The stored record in its slot, read in place; nullptr when the slot is
    // free (or beyond the page). Valid while the page is held.
    const uint8_t* StoredRecord(const TVRDRecordId& recordId) const {
        return IsSlotOccupied(recordId.SubNumber) ? Slot(recordId.SubNumber) : nullptr;
    }
    // The lowest / highest occupied slot: none raises 20143 / 20144.
    void FindFirstRecord(TVRDRecordId& recordId) const;
    void FindLastRecord(TVRDRecordId& recordId) const;
    // The nearest occupied slot above / below the given one; False when none.
    // A walk takes a step per record: the step upwards is inline.
    bool FindNextRecord(TVRDRecordId& recordId) const {
        const int32_t s = NextOccupied(recordId.SubNumber + 1);
        if (s < 0) return false;
        recordId = IdOf(s);
        return true;
    }
    bool FindPriorRecord(TVRDRecordId& recordId) const;
    // The k-th occupied slot from 0; fewer than k + 1 raises 20146.
    void FindRecordByIndex(int64_t k, TVRDRecordId& recordId) const;
    // Occupied slots below the given one.
    int64_t CountRecordsBefore(const TVRDRecordId& recordId) const;

    bool IsSlotOccupied(int32_t slot) const {
        if (slot < 0 || slot >= recordsPerPage_) return false;
        return (Bitmap()[slot / 8] >> (slot % 8)) & 1;
    }

private:
    uint8_t* Bitmap() const { return page_->GetPageData(); }
    uint8_t* Slot(int32_t slot) const {
        return page_->GetPageData() + bitmapSize_ + static_cast<int64_t>(slot) * recordSize_;
    }
    // The lowest occupied slot from the given one (not below 0) up, -1 when
    // none: the rest of a byte of the bitmap at a time.
    int32_t NextOccupied(int32_t from) const {
        const uint8_t* bitmap = Bitmap();
        for (int32_t s = from < 0 ? 0 : from; s < recordsPerPage_; s = (s | 7) + 1) {
            const auto rest = static_cast<uint8_t>(bitmap[s / 8] >> (s % 8));
            if (rest == 0) continue;
            const int32_t found = s + std::countr_zero(rest);
            return found < recordsPerPage_ ? found : -1;
        }
        return -1;
    }
    void SetSlot(int32_t slot, bool occupied);
    // The first occupied slot in from..to (inclusive, stepping up or down),
    // -1 when none.
    int32_t ScanOccupied(int32_t from, int32_t to, bool up) const;
    TVRDRecordId IdOf(int32_t slot) const { return TVRDRecordId{page_->GetPageNo(), static_cast<uint16_t>(slot)}; }

    TVRDPage* page_;
    int32_t recordSize_;
    int32_t recordsPerPage_;
    int32_t bitmapSize_;
};

}  // namespace vrd
