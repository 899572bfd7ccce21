#include "engine/storage/memory/memory_record_manager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"

namespace vrd {

namespace {

int64_t BitmapBytes(int64_t capacity) { return (capacity + 7) / 8; }

// Occupied (clear) bits in count bytes, eight at a time where possible.
int64_t OccupiedInBytes(const uint8_t* bytes, int64_t count) {
    int64_t occupied = 0;
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        occupied += 64 - std::popcount(word);
    }
    for (; i < count; ++i) occupied += 8 - std::popcount(static_cast<unsigned>(bytes[i]));
    return occupied;
}

}  // namespace

TVRDMemoryRecordManager::TVRDMemoryRecordManager(int32_t recordSize, int32_t growthStep, bool designTime)
    : growthStep_(growthStep < 1 ? 1 : growthStep) {
    if (recordSize == 0 && !designTime) throw EVRDException(10011, "Invalid record size = 0");
    recordSize_ = recordSize;
    for (int b = 0; b < 256; ++b) occupiedCount_[b] = static_cast<uint8_t>(8 - std::popcount(static_cast<unsigned>(b)));
}

TVRDMemoryRecordManager::~TVRDMemoryRecordManager() {
    try {
        FreeBlocks();
    } catch (...) {
        // A damaged guard was reported by the allocator; the memory is back.
    }
}

void TVRDMemoryRecordManager::FreeBlocks() {
    if (records_ != nullptr) MemoryManager().FreeAndNillMem(records_);
    if (slotBitmap_ != nullptr) MemoryManager().FreeAndNillMem(slotBitmap_);
}

bool TVRDMemoryRecordManager::IsFree(int32_t slot) const { return (slotBitmap_[slot >> 3] >> (slot & 7)) & 1; }

void TVRDMemoryRecordManager::SetFree(int32_t slot, bool free) {
    uint8_t mask = static_cast<uint8_t>(1u << (slot & 7));
    if (free)
        slotBitmap_[slot >> 3] |= mask;
    else
        slotBitmap_[slot >> 3] &= static_cast<uint8_t>(~mask);
}

void TVRDMemoryRecordManager::Grow() {
    const int64_t newCapacity = int64_t(capacity_) + growthStep_;
    if (newCapacity > INT32_MAX) throw std::bad_alloc();
    if (newCapacity > reserved_) Reserve(newCapacity);
    capacity_ = static_cast<int32_t>(newCapacity);
}

void TVRDMemoryRecordManager::Reserve(int64_t needed) {
    // Growing by a fixed step would copy the whole array at every step: a
    // table filled row by row would move its records a number of times
    // proportional to its size.
    const int64_t limit = std::min<int64_t>(INT32_MAX, TVRDMemoryManager::kMaxBlockSize / std::max(recordSize_, 1));
    const int64_t proportional = std::min(int64_t(reserved_) + reserved_ / 2, limit);
    if (proportional > needed) {
        try {
            ResizeBlocks(proportional);
            return;
        } catch (...) {
            // Not that much memory: the step alone may still fit.
        }
    }
    ResizeBlocks(needed);
}

void TVRDMemoryRecordManager::ResizeBlocks(int64_t slots) {
    const int64_t recordBytes = slots * recordSize_;
    const int64_t oldBitmapBytes = BitmapBytes(reserved_);
    const int64_t bitmapBytes = BitmapBytes(slots);
    // Both blocks are made before either is replaced, so a failure leaves
    // the manager as it was.
    auto& mm = MemoryManager();
    if (records_ == nullptr) {
        auto* records = static_cast<uint8_t*>(mm.GetMem(recordBytes));
        uint8_t* bitmap;
        try {
            bitmap = static_cast<uint8_t*>(mm.GetMem(bitmapBytes));
        } catch (...) {
            mm.FreeAndNillMem(records);
            throw;
        }
        records_ = records;
        slotBitmap_ = bitmap;
    } else {
        auto* bitmap = static_cast<uint8_t*>(mm.GetMem(bitmapBytes));
        std::memcpy(bitmap, slotBitmap_, static_cast<size_t>(oldBitmapBytes));
        try {
            mm.ReallocMem(records_, false, recordBytes);
        } catch (...) {
            mm.FreeAndNillMem(bitmap);
            throw;
        }
        mm.FreeAndNillMem(slotBitmap_);
        slotBitmap_ = bitmap;
    }
    // The slots added are free, and so are the padding bits of the last byte
    // (those of the old last byte were set when it was made).
    std::memset(slotBitmap_ + oldBitmapBytes, 0xFF, static_cast<size_t>(bitmapBytes - oldBitmapBytes));
    reserved_ = static_cast<int32_t>(slots);
}

void TVRDMemoryRecordManager::EmptyTable(int32_t /*sessionId*/) {
    FreeBlocks();
    capacity_ = 0;
    reserved_ = 0;
    recordCount_ = 0;
    lowestId_ = 0;
    highestId_ = 0;
    // Bitmaps and temporary indexes stamped before the empty must be seen
    // as outdated.
    ++changeCounter_;
}

bool TVRDMemoryRecordManager::InsertRecord(int32_t /*sessionId*/, const uint8_t* recordBuffer,
                                           TVRDRecordId& recordId) {
    try {
        if (recordBuffer == nullptr || recordSize_ <= 0) return false;
        int64_t id = recordCount_ == 0 ? 0 : int64_t(highestId_) + 1;
        if (id > INT32_MAX) return false;
        int32_t slot = static_cast<int32_t>(id);
        while (slot >= capacity_) Grow();
        std::memcpy(records_ + int64_t(slot) * recordSize_, recordBuffer, static_cast<size_t>(recordSize_));
        SetFree(slot, false);
        if (recordCount_ == 0) {
            lowestId_ = slot;
            highestId_ = slot;
        } else {
            if (slot < lowestId_) lowestId_ = slot;
            if (slot > highestId_) highestId_ = slot;
        }
        ++recordCount_;
        ++changeCounter_;
        recordId.Number = slot;
        recordId.SubNumber = 0;
        return true;
    } catch (...) {
        return false;
    }
}

bool TVRDMemoryRecordManager::UpdateRecord(int32_t /*sessionId*/, const uint8_t* recordBuffer,
                                           const TVRDRecordId& recordId) {
    // The slot must hold a record: overwriting a free slot would bring back
    // a record the numbering does not count.
    uint8_t* target = const_cast<uint8_t*>(StoredRecord(recordId.Number));
    if (target == nullptr || recordBuffer == nullptr) return false;
    std::memmove(target, recordBuffer, static_cast<size_t>(recordSize_));
    ++changeCounter_;
    return true;
}

bool TVRDMemoryRecordManager::DeleteRecord(int32_t /*sessionId*/, const TVRDRecordId& recordId) {
    int32_t slot = recordId.Number;
    if (StoredRecord(slot) == nullptr) return false;
    SetFree(slot, true);
    --recordCount_;
    if (recordCount_ == 0) {
        lowestId_ = 0;
        highestId_ = 0;
    } else if (slot == lowestId_) {
        MoveRecordId(kNavNext, lowestId_);
    } else if (slot == highestId_) {
        MoveRecordId(kNavPrior, highestId_);
    }
    noDeletions_ = 0;
    ++changeCounter_;
    return true;
}

bool TVRDMemoryRecordManager::WithdrawLastInsert(const TVRDRecordId& recordId) {
    const int32_t slot = recordId.Number;
    if (StoredRecord(slot) == nullptr || slot != highestId_) return false;
    SetFree(slot, true);
    --recordCount_;
    if (recordCount_ == 0) {
        lowestId_ = 0;
        highestId_ = 0;
    } else {
        MoveRecordId(kNavPrior, highestId_);
    }
    --changeCounter_;
    return true;
}

const uint8_t* TVRDMemoryRecordManager::StoredRecord(int32_t slot) const {
    if (recordCount_ == 0 || slot < lowestId_ || slot > highestId_ || IsFree(slot)) return nullptr;
    return records_ + int64_t(slot) * recordSize_;
}

uint8_t TVRDMemoryRecordManager::MoveRecordId(uint8_t kind, int32_t& id) const {
    switch (kind) {
        case kNavCurrent:
            return StoredRecord(id) != nullptr ? kNavFound : kNavNoRecord;
        case kNavNext: {
            if (int64_t(id) >= int64_t(capacity_) - 1) return kNavAfterLast;
            // Slots below the lowest id are free: start there at the latest.
            id = id + 1 < lowestId_ ? lowestId_ : id + 1;
            for (; id <= highestId_ && id < capacity_; ++id)
                if (!IsFree(id)) return kNavFound;
            return kNavAfterLast;
        }
        case kNavPrior: {
            if (id <= 0) return kNavBeforeFirst;
            // Slots above the highest id are free: start there at the latest.
            id = id - 1 > highestId_ ? highestId_ : id - 1;
            for (; id >= lowestId_ && id >= 0; --id)
                if (id < capacity_ && !IsFree(id)) return kNavFound;
            return kNavBeforeFirst;
        }
        default:
            return kNavNoRecord;
    }
}

uint8_t TVRDMemoryRecordManager::FirstRecordId(uint8_t kind, int32_t& id) const {
    if (kind == kNavNext) {
        id = lowestId_;
        return kNavFound;
    }
    return kind == kNavPrior ? kNavBeforeFirst : kNavNoRecord;
}

uint8_t TVRDMemoryRecordManager::LastRecordId(uint8_t kind, int32_t& id) const {
    if (kind == kNavPrior) {
        id = highestId_;
        return kNavFound;
    }
    return kind == kNavNext ? kNavAfterLast : kNavNoRecord;
}

void TVRDMemoryRecordManager::GetRecord(int32_t /*sessionId*/, TVRDNavigationRequest& request) {
    if (recordCount_ == 0) {
        request.Result = kNavAfterLast;
        return;
    }
    int32_t id = request.RecordId.Number;
    uint8_t result;
    if (request.BeforeFirst) {
        result = FirstRecordId(request.Kind, id);
        if (result == kNavFound) request.BeforeFirst = false;
    } else if (request.AfterLast) {
        result = LastRecordId(request.Kind, id);
        if (result == kNavFound) request.AfterLast = false;
    } else {
        result = MoveRecordId(request.Kind, id);
    }
    request.RecordId.Number = id;
    request.RecordId.SubNumber = 0;
    request.Result = result;
    if (result == kNavFound) {
        if (request.Buffer == nullptr) throw EVRDException(10019, "Error retrieving record");
        std::memcpy(request.Buffer, records_ + int64_t(id) * recordSize_, static_cast<size_t>(recordSize_));
        CountRecordRead();
    }
}

int32_t TVRDMemoryRecordManager::CompareRecordIds(const TVRDRecordId& a, const TVRDRecordId& b) {
    if (a.Number == b.Number) return 0;
    return a.Number > b.Number ? 1 : -1;
}

int64_t TVRDMemoryRecordManager::GetApproximateRecNo(int32_t /*sessionId*/, const TVRDRecordId& recordId) {
    int32_t id = recordId.Number;
    if (recordCount_ == 0 || id < lowestId_ || id > highestId_) return -1;
    if (recordCount_ == 1) return 1;
    long double position = static_cast<long double>(id - lowestId_) / static_cast<long double>(recordCount_) *
                           static_cast<long double>(highestId_ - lowestId_);
    // The default rounding mode rounds halves to even.
    return static_cast<int64_t>(std::nearbyintl(position)) + 1;
}

int64_t TVRDMemoryRecordManager::RecordIdToRecNo(int64_t slot) const {
    if (slot < 0 || slot >= capacity_) return -1;
    // Without deletions the slots 0..count - 1 are exactly the records.
    if (noDeletions_ != 0) return slot + 1 < recordCount_ ? slot + 1 : recordCount_;
    int64_t byte = slot >> 3;
    int64_t occupied = OccupiedInBytes(slotBitmap_, byte);
    for (int32_t bit = 0; bit <= (slot & 7); ++bit)
        if (((slotBitmap_[byte] >> bit) & 1) == 0) ++occupied;
    return occupied;
}

int64_t TVRDMemoryRecordManager::RecNoToRecordId(int64_t r) const {
    if (r < 0 || r >= recordCount_) return -1;
    if (noDeletions_ != 0) return r;
    int64_t bytes = BitmapBytes(capacity_);
    int64_t sum = 0;
    int64_t byte = 0;
    // Whole words while the record lies beyond them, then single bytes.
    for (; byte + 8 <= bytes; byte += 8) {
        int64_t inWord = OccupiedInBytes(slotBitmap_ + byte, 8);
        if (sum + inWord > r) break;
        sum += inWord;
    }
    for (; byte < bytes; ++byte) {
        int64_t inByte = occupiedCount_[slotBitmap_[byte]];
        if (sum + inByte > r) break;
        sum += inByte;
    }
    // The record is the (r - sum)-th occupied slot of this byte.
    for (int32_t bit = 0; bit < 8; ++bit) {
        if (((slotBitmap_[byte] >> bit) & 1) != 0) continue;
        if (sum == r) return byte * 8 + bit;
        ++sum;
    }
    return -1;  // not reached: the count matches the bitmap
}

}  // namespace vrd
