#pragma once
// The PPM model's memory: one heap per model, addressed by 32-bit offsets.
//
// Layout of the heap (offsets from the start of the buffer):
//
//   | offset            | size        | use                                   |
//   |-------------------|-------------|---------------------------------------|
//   | 0                 | 12          | list head used while gluing; offset 0 |
//   |                   |             | is also the null reference            |
//   | 12 = HeapStart    | size / 8    | text area: the symbols seen, growing  |
//   |                   |  (about)    | upwards from HeapStart                |
//   | UnitsStart        | the rest    | 12-byte units: contexts and symbol    |
//   |                   |             | lists, LoUnit grows up, HiUnit down   |
//   | HeapStart + size  | 12          | zero sentinel that ends every glue run|
//
// Invariants:
//  1. Every reference is a uint32 offset from the buffer start; 0 is null.
//     Units are 12 bytes, as on the 32-bit original: the model fills up and
//     restarts at exactly the same points as that coder, which 64-bit
//     pointers would change.
//  2. UnitsStart - HeapStart is what remains of the text area; the units
//     area may grow down into it (AllocUnitsRare) one block at a time.
//  3. Free blocks sit in 38 singly linked lists by size class (1, 2, 3, 4,
//     6, 8, 10, 12, 15, 18, 21, 24, then 28 to 128 units in steps of 4);
//     the first 4 bytes of a free block link to the next.
//  4. While gluing, free blocks carry the stamp 0xFFFF in their first two
//     bytes; no live block can start with it (a context starts with its
//     symbol count, at most 256; a symbol list with a symbol and a
//     frequency below 255).

#include <array>
#include <cstdint>

namespace vrd::ppm {

constexpr uint32_t kUnitSize = 12;
constexpr unsigned kIndexCount = 38;

// Units of each size class.
constexpr std::array<uint8_t, kIndexCount> MakeIndx2Units() {
    std::array<uint8_t, kIndexCount> t{};
    unsigned i = 0, k = 1;
    for (; i < 4; ++i, k += 1) t[i] = uint8_t(k);
    for (++k; i < 8; ++i, k += 2) t[i] = uint8_t(k);
    for (++k; i < 12; ++i, k += 3) t[i] = uint8_t(k);
    for (++k; i < kIndexCount; ++i, k += 4) t[i] = uint8_t(k);
    return t;
}
inline constexpr std::array<uint8_t, kIndexCount> kIndx2Units = MakeIndx2Units();

// The smallest size class that holds n units, at index n - 1.
constexpr std::array<uint8_t, 128> MakeUnits2Indx() {
    std::array<uint8_t, 128> t{};
    unsigned i = 0;
    for (unsigned k = 0; k < 128; ++k) {
        i += (kIndx2Units[i] < k + 1);
        t[k] = uint8_t(i);
    }
    return t;
}
inline constexpr std::array<uint8_t, 128> kUnits2Indx = MakeUnits2Indx();

class SubAllocator {
public:
    SubAllocator() = default;
    ~SubAllocator();
    SubAllocator(const SubAllocator&) = delete;
    SubAllocator& operator=(const SubAllocator&) = delete;

    // Takes size bytes of heap (plus the head and sentinel units); false
    // when the memory cannot be had.
    bool Start(uint32_t size);
    // Empties the heap: text area at the bottom, units above it.
    void Init();

    uint8_t* Base() const { return base_; }

    uint32_t AllocContext();
    uint32_t AllocUnits(unsigned nu);
    uint32_t ExpandUnits(uint32_t oldPtr, unsigned oldNU);
    uint32_t ShrinkUnits(uint32_t oldPtr, unsigned oldNU, unsigned newNU);
    void FreeUnits(uint32_t ptr, unsigned nu);

    // The text area's write position and its upper end.
    uint32_t text = 0;
    uint32_t unitsStart = 0;

private:
    static constexpr uint32_t kHeapStart = kUnitSize;

    uint16_t& Stamp(uint32_t p);
    uint16_t& NU(uint32_t p);
    uint32_t& Next(uint32_t p);
    uint32_t& Prev(uint32_t p);

    void InsertNode(uint32_t p, unsigned indx);
    uint32_t RemoveNode(unsigned indx);
    void SplitBlock(uint32_t p, unsigned oldIndx, unsigned newIndx);
    void GlueFreeBlocks();
    uint32_t AllocUnitsRare(unsigned indx);

    uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
    uint32_t loUnit_ = 0;
    uint32_t hiUnit_ = 0;
    unsigned glueCount_ = 0;
    uint32_t freeList_[kIndexCount] = {};
};

}  // namespace vrd::ppm
