/*
 * Keeps fixed-size records in the slots of one page: a record exists exactly when its bit in the
 * bitmap is set. Adding finds the lowest clear bit, sets it and hands out the slot's bytes;
 * deleting only clears the bit. Access by record id tests the bit first, while counts, walks and
 * searches by index work from the bitmap and leave the record bytes alone. The view holds a bare
 * page pointer, so the page must stay held as long as the view is used.
 */
#include "engine/storage/disk/record_page.h"

#include <bit>
#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/pages/page.h"

namespace vrd {

// Each slot costs its record bytes plus one bitmap bit, hence the 0.125. The byte taken off the
// page size pays for rounding the bitmap up to whole bytes. With 4056 data bytes and 100-byte
// records, 4055 / 100.125 is 40.5, so 40 slots: 5 bitmap bytes and 4000 record bytes.
int32_t record_page::RecordsPerPage(int32_t pageDataSize, int32_t storedRecordSize) {
    if (storedRecordSize < 1 || pageDataSize < 2) return 0;
    const double r = static_cast<double>(pageDataSize - 1) / (static_cast<double>(storedRecordSize) + 0.125);
    return static_cast<int32_t>(r);
}

TVRDSmallRecordPage::TVRDSmallRecordPage(TVRDPage* page, int32_t recordsPerPage, int32_t recordSize)
    : page_(page), recordSize_(recordSize), recordsPerPage_(recordsPerPage), bitmapSize_((recordsPerPage + 7) / 8) {
    // The sum is taken in 64 bits, as a large count times a large record size could overflow 32
    // bits and pass the test.
    if (recordsPerPage < 0 || recordSize < 0 ||
        page->GetPageDataSize() < int64_t{bitmapSize_} + int64_t{recordsPerPage} * recordSize)
        throw EVRDException(20140, "Invalid number of records on page");
}

// Does not check the slot: callers pass one that FindFreeSlot returned or IsSlotOccupied accepted.
// Slot 10 is bit 2 of byte 1, mask 0x04.
void TVRDSmallRecordPage::SetSlot(int32_t slot, bool occupied) {
    const auto bit = static_cast<uint8_t>(1u << (slot % 8));
    if (occupied)
        Bitmap()[slot / 8] |= bit;
    else
        Bitmap()[slot / 8] &= static_cast<uint8_t>(~bit);
    page_->SetModified(true);
}

int32_t TVRDSmallRecordPage::ScanOccupied(int32_t from, int32_t to, bool up) const {
    const uint8_t* bitmap = Bitmap();
    int32_t s = from;
    while (up ? s <= to : s >= to) {
        const uint8_t byte = bitmap[s / 8];
        // Whole empty bytes are passed in one step.
        if (byte == 0 && (up ? s % 8 == 0 : s % 8 == 7)) {
            // The jump is made only from the edge of a byte where the scan enters it. From slot 3
            // going up, adding 8 would land on 11 and miss slots 8 to 10.
            s += up ? 8 : -8;
            continue;
        }
        if ((byte >> (s % 8)) & 1) return s;
        s += up ? 1 : -1;
    }
    return -1;
}

bool TVRDSmallRecordPage::FindFreeSlot(int32_t& slot) const {
    const uint8_t* bitmap = Bitmap();
    // A page filled from its first slot on (every page a load fills) has
    // its full bytes passed eight at a time.
    int32_t b = 0;
    for (; b + 8 <= bitmapSize_; b += 8) {
        uint64_t word;
        std::memcpy(&word, bitmap + b, sizeof word);
        if (word != ~uint64_t{0}) break;
    }
    // Starts at the block of eight that was not full, or at the tail too short for a block.
    for (; b < bitmapSize_; ++b) {
        if (bitmap[b] == 0xFF) continue;
        // The run of ones at the low end is the number of taken slots before the first free one:
        // byte 1 holding 0x17 gives 8 + 3 = 11.
        const int32_t s = b * 8 + std::countr_one(bitmap[b]);
        // Clear bits past the last slot are not free slots. With 12 slots and a last byte of 0x0F
        // the result is 12, so the page is full.
        if (s >= recordsPerPage_) return false;
        slot = s;
        return true;
    }
    return false;
}

namespace {

// The bits set in a word, by arithmetic: the baseline target makes a library
// call of std::popcount on each word and byte, which was most of the count.
int32_t BitsSet(uint64_t w) {
    // Sums neighbouring bits into pairs, then nibbles, then bytes; the multiplication adds the
    // eight byte counts into the top byte. The largest total, 64, fits there.
    w -= (w >> 1) & 0x5555555555555555ULL;
    w = (w & 0x3333333333333333ULL) + ((w >> 2) & 0x3333333333333333ULL);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<int32_t>((w * 0x0101010101010101ULL) >> 56);
}

}  // namespace

int64_t TVRDSmallRecordPage::GetRecordCount() const {
    const uint8_t* bitmap = Bitmap();
    int64_t count = 0;
    const int32_t whole = recordsPerPage_ / 8;
    // Eight bytes of the map at a time: a delete counts what its page holds.
    int32_t b = 0;
    for (; b + 8 <= whole; b += 8) {
        uint64_t word;
        std::memcpy(&word, bitmap + b, sizeof word);
        count += BitsSet(word);
    }
    // The last whole bytes (fewer than eight) and the used bits of a part
    // byte make one more word.
    uint64_t rest = 0;
    // At most seven bytes are left here, so with the part byte they fit the 64-bit word. Their
    // order does not matter to a bit count.
    for (; b < whole; ++b) rest = (rest << 8) | bitmap[b];
    if (recordsPerPage_ % 8 != 0) {
        const auto mask = static_cast<uint8_t>((1u << (recordsPerPage_ % 8)) - 1);
        rest = (rest << 8) | static_cast<uint8_t>(bitmap[whole] & mask);
    }
    return count + BitsSet(rest);
}

void TVRDSmallRecordPage::AddRecord(const uint8_t* storedRecord, TVRDRecordId& recordId) {
    std::memcpy(TakeFreeSlot(recordId), storedRecord, static_cast<size_t>(recordSize_));
}

uint8_t* TVRDSmallRecordPage::TakeFreeSlot(TVRDRecordId& recordId) {
    int32_t slot;
    if (!FindFreeSlot(slot)) throw EVRDException(20141, "Cannot add record to page. Page is full");
    // The bit is set before the record's bytes are there, so until the caller has filled the slot
    // a reader would take its old bytes for a record.
    SetSlot(slot, true);
    recordId = IdOf(slot);
    return Slot(slot);
}

bool TVRDSmallRecordPage::WriteRecord(const uint8_t* storedRecord, const TVRDRecordId& recordId) {
    uint8_t* slot = SlotToRewrite(recordId);
    if (slot == nullptr) return false;
    std::memcpy(slot, storedRecord, static_cast<size_t>(recordSize_));
    return true;
}

uint8_t* TVRDSmallRecordPage::SlotToRewrite(const TVRDRecordId& recordId) {
    if (!IsSlotOccupied(recordId.SubNumber)) return nullptr;
    // Marked before the pointer goes out, since the view does not see the caller's write.
    page_->SetModified(true);
    return Slot(recordId.SubNumber);
}

bool TVRDSmallRecordPage::DeleteRecord(const TVRDRecordId& recordId) {
    if (!IsSlotOccupied(recordId.SubNumber)) return false;
    // The record's bytes stay in the slot until a later add reuses it.
    SetSlot(recordId.SubNumber, false);
    return true;
}

bool TVRDSmallRecordPage::ReadRecord(const TVRDRecordId& recordId, uint8_t* storedRecord) const {
    if (!IsSlotOccupied(recordId.SubNumber)) return false;
    std::memcpy(storedRecord, Slot(recordId.SubNumber), static_cast<size_t>(recordSize_));
    return true;
}

void TVRDSmallRecordPage::FindFirstRecord(TVRDRecordId& recordId) const {
    const int32_t s = ScanOccupied(0, recordsPerPage_ - 1, true);
    if (s < 0)
        throw EVRDException(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                            {page_->GetPageNo(), GetRecordCount()});
    recordId = IdOf(s);
}

void TVRDSmallRecordPage::FindLastRecord(TVRDRecordId& recordId) const {
    const int32_t s = ScanOccupied(recordsPerPage_ - 1, 0, false);
    if (s < 0) throw EVRDException(20144, "Record not found");
    recordId = IdOf(s);
}

bool TVRDSmallRecordPage::FindPriorRecord(TVRDRecordId& recordId) const {
    // An id past the last slot is cut back, so the search starts at the last slot: with 40 slots,
    // 60 starts at 39. Slot 0 gives -1, and nothing lies before it.
    const int32_t from = (recordId.SubNumber < recordsPerPage_ ? recordId.SubNumber : recordsPerPage_) - 1;
    if (from < 0) return false;
    const int32_t s = ScanOccupied(from, 0, false);
    if (s < 0) return false;
    recordId = IdOf(s);
    return true;
}

void TVRDSmallRecordPage::FindRecordByIndex(int64_t k, TVRDRecordId& recordId) const {
    if (k >= 0) {
        const uint8_t* bitmap = Bitmap();
        int64_t left = k;
        for (int32_t b = 0; b < bitmapSize_; ++b) {
            // Whole bytes are passed by their bit count. For bytes 0x03, 0x05 and k = 3, the first
            // byte leaves 1; in the second, slot 8 uses that up and slot 10 is the answer.
            const int n = std::popcount(bitmap[b]);
            if (left >= n) {
                left -= n;
                continue;
            }
            for (int32_t s = b * 8; s < b * 8 + 8 && s < recordsPerPage_; ++s) {
                if (!IsSlotOccupied(s)) continue;
                if (left-- == 0) {
                    recordId = IdOf(s);
                    return;
                }
            }
            // Reached when the byte's count included bits past the last slot; no later byte can
            // hold the record.
            break;
        }
    }
    throw EVRDException(20146, "Record not found");
}

int64_t TVRDSmallRecordPage::CountRecordsBefore(const TVRDRecordId& recordId) const {
    const int32_t limit = recordId.SubNumber < recordsPerPage_ ? recordId.SubNumber : recordsPerPage_;
    const uint8_t* bitmap = Bitmap();
    int64_t count = 0;
    for (int32_t b = 0; b < limit / 8; ++b) count += std::popcount(bitmap[b]);
    // A limit of 10 counts byte 0 whole and byte 1 under mask 0x03. On a multiple of 8 the next
    // byte is not read, as it may lie past the bitmap.
    if (limit % 8 != 0) {
        const auto mask = static_cast<uint8_t>((1u << (limit % 8)) - 1);
        count += std::popcount(static_cast<uint8_t>(bitmap[limit / 8] & mask));
    }
    return count;
}

}  // namespace vrd
