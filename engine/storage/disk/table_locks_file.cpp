/*
 * Represents table and record locks as byte-range locks at fixed positions of one internal file,
 * so that separate connections see each other's locks. The matrix is folded at compile time into
 * conflict masks and a cover table; CanLockTable walks a mask and probes the other slots' bytes,
 * and LockTableByte then takes the caller's own. Probe and lock are separate calls, so the caller
 * needs LockFile around them, or a second probe afterwards. CreateFile and OpenFile set the slot
 * count and cached offsets that the lock methods use.
 */
#include "engine/storage/disk/table_locks_file.h"

#include <array>
#include <bit>

#include "engine/core/base/exception.h"

namespace vrd {
namespace {

constexpr bool kMatrix[kTableLockTypeCount][kTableLockTypeCount] = {
    {1, 1, 1, 1, 1, 1, 0},  //
    {1, 1, 1, 1, 0, 1, 0},  //
    {1, 1, 1, 0, 1, 1, 0},  //
    {1, 1, 0, 0, 0, 1, 0},  //
    {1, 0, 1, 0, 0, 1, 0},  //
    {1, 1, 1, 1, 1, 1, 0},  //
    {0, 0, 0, 0, 0, 0, 0},  //
};

// The held types that each requested type conflicts with, a bit per type
// (the zeros of M's column), and whether a covers b for every pair: both
// asked at every table lock and release, both worked out here once. A type
// out of range conflicts with every type and covers none.
constexpr std::array<uint8_t, kTableLockTypeCount> kConflicts = [] {
    // Seven types fit the eight bits of a mask. For requested type 3 the column has zeros at held
    // types 2, 3, 4 and 6, which gives 4 + 8 + 16 + 64 = 92.
    std::array<uint8_t, kTableLockTypeCount> conflicts{};
    for (int32_t requested = 0; requested < kTableLockTypeCount; ++requested)
        for (int32_t held = 0; held < kTableLockTypeCount; ++held)
            if (!kMatrix[held][requested]) conflicts[size_t(requested)] |= uint8_t(1u << held);
    return conflicts;
}();

constexpr std::array<std::array<bool, kTableLockTypeCount>, kTableLockTypeCount> kCovers = [] {
    std::array<std::array<bool, kTableLockTypeCount>, kTableLockTypeCount> covers{};
    for (int32_t a = 0; a < kTableLockTypeCount; ++a) {
        for (int32_t b = 0; b < kTableLockTypeCount; ++b) {
            // One type that a admits and b refuses settles it. Type 4 covers 1, since 1 also
            // admits the types 0, 2 and 5 that 4 admits; 1 does not cover 4, since 1 admits a read
            // and 4 refuses it. Type 6 admits nothing and so covers every type.
            bool all = true;
            for (int32_t t = 0; t < kTableLockTypeCount; ++t)
                if (kMatrix[a][t] && !kMatrix[b][t]) all = false;
            covers[size_t(a)][size_t(b)] = all;
        }
    }
    return covers;
}();

// Six lock bytes, for types 0 to 5, and six bytes of record id. OpenFile divides the stored size
// by this to get the slot count back: 1200 bytes are 100 slots.
constexpr int32_t kBytesPerSlot = 12;
constexpr int32_t kSession = -2;

[[noreturn]] void RaiseNil(int32_t code) { throw EVRDException(code, "Nil pointer occured"); }

}  // namespace

bool LockTypesCompatible(uint8_t held, uint8_t requested) {
    return held < kTableLockTypeCount && requested < kTableLockTypeCount && kMatrix[held][requested];
}

bool LockTypeCovers(uint8_t a, uint8_t b) {
    return a < kTableLockTypeCount && b < kTableLockTypeCount && kCovers[a][b];
}

TVRDTableLocksFile::TVRDTableLocksFile(TVRDDiskPageManager& pageManager) : pageManager_(pageManager) {}

int32_t TVRDTableLocksFile::CreateFile(int32_t slots) {
    slotCount_ = slots;
    auto file = std::make_unique<TVRDInternalDBDirectAccessFile>(pageManager_, db_format::kTableLocksPage);
    file->CreateFile(kBytesPerSlot * slots);
    file_ = std::move(file);
    FindRows();
    return file_->GetStartPageNo();
}

void TVRDTableLocksFile::DeleteFile() {
    if (!file_) return;
    file_->DeleteFile(-1);
    file_.reset();
}

void TVRDTableLocksFile::OpenFile(int32_t startPage) {
    auto file = std::make_unique<TVRDInternalDBDirectAccessFile>(pageManager_, db_format::kTableLocksPage);
    file->OpenFile(startPage);
    slotCount_ = file->ReadStoredSize() / kBytesPerSlot;
    file_ = std::move(file);
    FindRows();
}

// Needs file_ and slotCount_ already set, so both callers run it last. The offsets hold only for
// that start page and slot count.
void TVRDTableLocksFile::FindRows() {
    rowAt_.fill(-1);
    fileLockAt_ = pageManager_.GetPageOffset(file_->GetStartPageNo());
    if (slotCount_ <= 0) return;
    for (uint8_t type = 0; type < kTableLockExclusive; ++type)
        rowAt_[type] = file_->FileOffsetOfRun(int32_t(TableLockPosition(slotCount_, 0, type)), slotCount_);
}

// The cached offsets and the slot count keep their old values here. The lock methods call File
// first, which raises while file_ is null, so stale offsets are not used.
void TVRDTableLocksFile::CloseFile() { file_.reset(); }

TVRDInternalDBDirectAccessFile& TVRDTableLocksFile::File(int32_t code) {
    if (!file_) RaiseNil(code);
    return *file_;
}

int32_t TVRDTableLocksFile::GetStartPageNo() const {
    if (!file_) RaiseNil(10483);
    return file_->GetStartPageNo();
}

std::vector<int32_t> TVRDTableLocksFile::ChainPages() const {
    if (!file_) RaiseNil(10483);
    return file_->ChainPages();
}

void TVRDTableLocksFile::CheckSlot(int32_t slot) const {
    // A slot equal to the count must be refused too, because its byte belongs to the next row:
    // with 100 slots, slot 100 of type 1 would be position 200, which is slot 0 of type 2.
    if (slot < 0 || slot >= slotCount_)
        throw EVRDException(20200,
                            "Cannot set table lock. Try to repair database or to increase number of allowed connections");
}

bool TVRDTableLocksFile::LockTableByte(int32_t slot, uint8_t type) {
    TVRDInternalDBDirectAccessFile& file = File(10489);
    CheckSlot(slot);
    if (type >= kTableLockExclusive) return false;
    if (const int64_t at = ByteAt(slot, type); at >= 0) return pageManager_.LockFileByte(at);
    return file.LockByte(int32_t(TableLockPosition(slotCount_, slot, type)));
}

bool TVRDTableLocksFile::UnlockTableByte(int32_t slot, uint8_t type) {
    TVRDInternalDBDirectAccessFile& file = File(10494);
    if (type >= kTableLockExclusive) return false;
    if (const int64_t at = ByteAt(slot, type); at >= 0) return pageManager_.UnlockFileByte(at);
    return file.UnlockByte(int32_t(TableLockPosition(slotCount_, slot, type)));
}

bool TVRDTableLocksFile::IsTableLockedByOthers(int32_t slot, uint8_t type) {
    TVRDInternalDBDirectAccessFile& file = File(10490);
    if (type >= kTableLockExclusive) return false;
    if (const int64_t at = ByteAt(slot, type); at >= 0) {
        // The probe leaves out the slot's own byte. With 10 slots and slot 3 it asks for the 3
        // bytes before and the 6 after; the first or last slot has one empty side, which is
        // skipped.
        const int32_t after = slotCount_ - slot - 1;
        return (slot > 0 && pageManager_.IsFileRegionLocked(at - slot, slot)) ||
               (after > 0 && pageManager_.IsFileRegionLocked(at + 1, after));
    }
    const int32_t first = int32_t(TableLockPosition(slotCount_, 0, type));
    return file.IsRegionLocked(first, slot) || file.IsRegionLocked(first + slot + 1, slotCount_ - slot - 1);
}

bool TVRDTableLocksFile::IsTableLockedByAny(uint8_t type) {
    TVRDInternalDBDirectAccessFile& file = File(10490);
    if (type >= kTableLockExclusive) return false;
    if (const int64_t at = ByteAt(0, type); at >= 0) return pageManager_.IsFileRegionLocked(at, slotCount_);
    return file.IsRegionLocked(int32_t(TableLockPosition(slotCount_, 0, type)), slotCount_);
}

bool TVRDTableLocksFile::CanLockTable(int32_t slot, uint8_t type, bool flag) {
    // The conflicting types in ascending order, as a walk over M's column.
    unsigned conflicts = type < kTableLockTypeCount ? kConflicts[type] : (1u << kTableLockTypeCount) - 1;
    // For type 3 this takes held types 2, 3, 4 and 6 down to 3, 4 and 6.
    if (flag && type == kTableLockTransaction) conflicts &= ~(1u << kTableLockEdit);
    // Each round clears the lowest set bit. Bit 6 finds nothing, as IsTableLockedByOthers gives
    // false for it: an exclusive holder shows only through the file lock.
    for (; conflicts != 0; conflicts &= conflicts - 1)
        if (IsTableLockedByOthers(slot, uint8_t(std::countr_zero(conflicts)))) return false;
    return true;
}

bool TVRDTableLocksFile::LockRecordSlot(int32_t slot, const TVRDRecordId& recordId) {
    TVRDInternalDBDirectAccessFile& file = File(10491);
    CheckSlot(slot);
    // The byte is locked before the id is written, so a refused lock leaves the stored id alone.
    // Unlocking frees only the byte; the old id stays and is ignored while the byte is free.
    if (!file.LockByte(int32_t(RecordLockPosition(slotCount_, slot)))) return false;
    uint8_t bytes[TVRDRecordId::kSize];
    recordId.WriteTo(bytes);
    file.DirectWriteBuffer(bytes, sizeof bytes, int32_t(RecordIdPosition(slotCount_, slot)));
    return true;
}

bool TVRDTableLocksFile::UnlockRecordSlot(int32_t slot) {
    return File(10492).UnlockByte(int32_t(RecordLockPosition(slotCount_, slot)));
}

bool TVRDTableLocksFile::IsRecordLockedByOthers(int32_t slot, const TVRDRecordId& recordId) {
    TVRDInternalDBDirectAccessFile& file = File(10493);
    const int32_t first = int32_t(RecordLockPosition(slotCount_, 0));
    // With no other record byte locked, these two probes answer without reading an id. Otherwise
    // the loop below reads the id of each locked slot and compares both its numbers.
    if (!file.IsRegionLocked(first, slot) && !file.IsRegionLocked(first + slot + 1, slotCount_ - slot - 1))
        return false;
    for (int32_t other = 0; other < slotCount_; ++other) {
        if (other == slot || !file.IsByteLocked(first + other)) continue;
        uint8_t bytes[TVRDRecordId::kSize] = {};
        file.DirectReadBuffer(bytes, sizeof bytes, int32_t(RecordIdPosition(slotCount_, other)));
        const TVRDRecordId held = TVRDRecordId::ReadFrom(bytes);
        if (held.Number == recordId.Number && held.SubNumber == recordId.SubNumber) return true;
    }
    return false;
}

bool TVRDTableLocksFile::IsFileLocked() {
    File(10490);
    return pageManager_.IsFileRegionLocked(fileLockAt_, 1);
}

bool TVRDTableLocksFile::LockFile() {
    File(10489);
    return pageManager_.LockFileByte(fileLockAt_);
}

bool TVRDTableLocksFile::UnlockFile() {
    File(10494);
    return pageManager_.UnlockFileByte(fileLockAt_);
}

}  // namespace vrd
