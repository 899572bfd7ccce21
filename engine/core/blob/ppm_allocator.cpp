/*
 * Hands out blocks of 12-byte units from a single buffer. Start must succeed before Init, and Init
 * must run before the first allocation; a later Init drops all blocks at once. Requests are met
 * from a free list or from the gap between loUnit_ and hiUnit_, and failing both by
 * AllocUnitsRare, which merges free blocks, splits a larger one or takes room from the text area.
 * Blocks do not record their size, so callers pass the unit count back when resizing or freeing.
 */
#include "engine/core/blob/ppm_allocator.h"

#include <cstdlib>
#include <cstring>

namespace vrd::ppm {

namespace {

static_assert(kIndx2Units[11] == 24 && kIndx2Units[12] == 28 && kIndx2Units[kIndexCount - 1] == 128);

constexpr uint32_t U2B(unsigned nu) { return uint32_t(nu) * kUnitSize; }

}  // namespace

SubAllocator::~SubAllocator() { std::free(base_); }

bool SubAllocator::Start(uint32_t size) {
    std::free(base_);
    base_ = nullptr;
    size_ = 0;
    // Not zeroed: the model reads no byte it has not written, except the
    // sentinel past the end, which must never read as a free block.
    uint64_t total = uint64_t(kHeapStart) + size + kUnitSize;
    // A multiple of 4 keeps unit offsets aligned for the 16- and 32-bit accesses below, and the
    // total must stay within what a 32-bit offset can address.
    if (size < 16 * kUnitSize || size % 4 != 0 || total > UINT32_MAX) return false;
    base_ = static_cast<uint8_t*>(std::malloc(size_t(total)));
    if (base_ == nullptr) return false;
    std::memset(base_ + kHeapStart + size, 0, kUnitSize);
    size_ = size;
    return true;
}

void SubAllocator::Init() {
    std::memset(freeList_, 0, sizeof(freeList_));
    text = kHeapStart;
    // Seven eighths go to units, rounded to whole units: 1,048,576 bytes give 10,922 * 7 = 76,454
    // units (917,448 bytes) and leave 131,128 for text.
    uint32_t unitsBytes = kUnitSize * (size_ / 8 / kUnitSize * 7);
    hiUnit_ = kHeapStart + size_;
    loUnit_ = unitsStart = hiUnit_ - unitsBytes;
    glueCount_ = 0;
}

// Free-block fields. Heap offsets of units are multiples of 4 from an
// aligned buffer, so these accesses are aligned.
uint16_t& SubAllocator::Stamp(uint32_t p) { return *reinterpret_cast<uint16_t*>(base_ + p); }
uint16_t& SubAllocator::NU(uint32_t p) { return *reinterpret_cast<uint16_t*>(base_ + p + 2); }
uint32_t& SubAllocator::Next(uint32_t p) { return *reinterpret_cast<uint32_t*>(base_ + p + 4); }
uint32_t& SubAllocator::Prev(uint32_t p) { return *reinterpret_cast<uint32_t*>(base_ + p + 8); }

void SubAllocator::InsertNode(uint32_t p, unsigned indx) {
    *reinterpret_cast<uint32_t*>(base_ + p) = freeList_[indx];
    freeList_[indx] = p;
}

// The list must not be empty: callers test freeList_ first, since 0 would be taken as a block.
uint32_t SubAllocator::RemoveNode(unsigned indx) {
    uint32_t p = freeList_[indx];
    freeList_[indx] = *reinterpret_cast<uint32_t*>(base_ + p);
    return p;
}

// Keeps the front of the block and files the rest as one or two free blocks. Cutting 28 units to 1
// leaves 27, which is no class size, so 24 go to one list and 3 to another.
void SubAllocator::SplitBlock(uint32_t p, unsigned oldIndx, unsigned newIndx) {
    unsigned uDiff = kIndx2Units[oldIndx] - kIndx2Units[newIndx];
    p += U2B(kIndx2Units[newIndx]);
    unsigned i = kUnits2Indx[uDiff - 1];
    if (kIndx2Units[i] != uDiff) {
        InsertNode(p, --i);
        p += U2B(i = kIndx2Units[i]);
        uDiff -= i;
    }
    InsertNode(p, kUnits2Indx[uDiff - 1]);
}

// Merges neighbouring free blocks and files the results again by size. The
// order of the work list decides which block is handed out next, so it is
// kept as the original walks it: each block is pushed at the head.
void SubAllocator::GlueFreeBlocks() {
    const uint32_t head = 0;
    // The gap may hold stale bytes; clearing one byte is enough to stop a free block just below it
    // from reading a 0xFFFF stamp there and merging into the gap.
    if (loUnit_ != hiUnit_) base_[loUnit_] = 0;
    Next(head) = Prev(head) = head;
    for (unsigned i = 0; i < kIndexCount; ++i) {
        while (freeList_[i] != 0) {
            uint32_t p = RemoveNode(i);
            Prev(p) = head;
            Next(p) = Next(head);
            Prev(Next(head)) = p;
            Next(head) = p;
            Stamp(p) = 0xFFFF;
            NU(p) = kIndx2Units[i];
        }
    }
    for (uint32_t p = Next(head); p != head; p = Next(p)) {
        for (;;) {
            uint32_t p1 = p + U2B(NU(p));
            // The merged count must fit the 16-bit NU field. A live block, the gap or the zero
            // sentinel ends the run.
            if (Stamp(p1) != 0xFFFF || unsigned(NU(p)) + NU(p1) >= 0x10000) break;
            Next(Prev(p1)) = Next(p1);
            Prev(Next(p1)) = Prev(p1);
            NU(p) = uint16_t(NU(p) + NU(p1));
        }
    }
    for (uint32_t p; (p = Next(head)) != head;) {
        Next(Prev(p)) = Next(p);
        Prev(Next(p)) = Prev(p);
        unsigned sz = NU(p);
        for (; sz > 128; sz -= 128, p += U2B(128)) InsertNode(p, kIndexCount - 1);
        unsigned i = kUnits2Indx[sz - 1];
        // A size between classes is cut in two: 27 units become 24 at p and 3 behind them. Classes
        // are at most 4 apart, so k is 1 to 3 and class k - 1 holds exactly k units.
        if (kIndx2Units[i] != sz) {
            unsigned k = sz - kIndx2Units[--i];
            InsertNode(p + U2B(sz - k), k - 1);
        }
        InsertNode(p, i);
    }
}

uint32_t SubAllocator::AllocUnitsRare(unsigned indx) {
    // Merging walks all free blocks, so it runs on the first rare call after Init and then only
    // after 255 searches have found no larger block.
    if (glueCount_ == 0) {
        glueCount_ = 255;
        GlueFreeBlocks();
        if (freeList_[indx] != 0) return RemoveNode(indx);
    }
    unsigned i = indx;
    do {
        if (++i == kIndexCount) {
            --glueCount_;
            uint32_t bytes = U2B(kIndx2Units[indx]);
            // The strict comparison keeps unitsStart above text; 0 tells the caller that the heap
            // is exhausted.
            if (unitsStart - text > bytes) {
                unitsStart -= bytes;
                return unitsStart;
            }
            return 0;
        }
    } while (freeList_[i] == 0);
    uint32_t p = RemoveNode(i);
    SplitBlock(p, i, indx);
    return p;
}

uint32_t SubAllocator::AllocContext() {
    // Contexts come off the top of the gap and AllocUnits blocks off its bottom, so the gap is
    // used up when the two meet.
    if (hiUnit_ != loUnit_) return hiUnit_ -= kUnitSize;
    if (freeList_[0] != 0) return RemoveNode(0);
    return AllocUnitsRare(0);
}

uint32_t SubAllocator::AllocUnits(unsigned nu) {
    unsigned indx = kUnits2Indx[nu - 1];
    if (freeList_[indx] != 0) return RemoveNode(indx);
    uint32_t bytes = U2B(kIndx2Units[indx]);
    if (hiUnit_ - loUnit_ >= bytes) {
        uint32_t p = loUnit_;
        loUnit_ += bytes;
        return p;
    }
    return AllocUnitsRare(indx);
}

uint32_t SubAllocator::ExpandUnits(uint32_t oldPtr, unsigned oldNU) {
    unsigned i0 = kUnits2Indx[oldNU - 1], i1 = kUnits2Indx[oldNU];
    // Growing from 5 to 6 units moves nothing, as both use the 6-unit class. If allocation fails,
    // 0 is returned and the old block stays valid.
    if (i0 == i1) return oldPtr;
    uint32_t p = AllocUnits(oldNU + 1);
    if (p != 0) {
        std::memcpy(base_ + p, base_ + oldPtr, U2B(oldNU));
        InsertNode(oldPtr, i0);
    }
    return p;
}

uint32_t SubAllocator::ShrinkUnits(uint32_t oldPtr, unsigned oldNU, unsigned newNU) {
    unsigned i0 = kUnits2Indx[oldNU - 1], i1 = kUnits2Indx[newNU - 1];
    if (i0 == i1) return oldPtr;
    if (freeList_[i1] != 0) {
        uint32_t p = RemoveNode(i1);
        // Copy before InsertNode, which overwrites the first 4 bytes of the old block with its
        // link.
        std::memcpy(base_ + p, base_ + oldPtr, U2B(newNU));
        InsertNode(oldPtr, i0);
        return p;
    }
    SplitBlock(oldPtr, i0, i1);
    return oldPtr;
}

void SubAllocator::FreeUnits(uint32_t ptr, unsigned nu) { InsertNode(ptr, kUnits2Indx[nu - 1]); }

}  // namespace vrd::ppm
