/*
 * Keeps a resizable bit array together with a running total of its set bits, so the total is known
 * without a scan. Single writes adjust the total by one, while shrinking and loading recount it
 * from the bytes. The rank and position searches depend on that total being exact. The unused tail
 * of the last byte is cleared after a shrink, a fill and a load, because later growth within that
 * byte would otherwise expose stale bits.
 */
#include "engine/core/base/bits_array.h"

#include <array>
#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/base/streams.h"
#include "platform/rtl/errors.h"

namespace vrd {
namespace {

// The number of set bits in each byte value.
constexpr std::array<uint8_t, 256> kBitsInByte = [] {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v)
        for (int b = v; b; b >>= 1) table[v] += b & 1;
    return table;
}();

// The bits 0..k-1 of a byte.
constexpr unsigned char LowBits(int k) { return static_cast<unsigned char>((1u << k) - 1); }

}  // namespace

TVRDBitsArray::~TVRDBitsArray() {
    if (!buffer_) return;
    try {
        MemoryManager().FreeAndNillMem(buffer_);
    } catch (...) {
        // Nothing here writes outside the buffer; a destructor must not throw.
    }
}

void TVRDBitsArray::SetSize(int32_t n) {
    if (n < 0) throw rtl::ERangeError();
    if (n == 0) {
        if (buffer_) MemoryManager().FreeAndNillMem(buffer_);
        bitCount_ = setBitCount_ = 0;
        return;
    }
    // The block is resized while bitCount_ still holds the old value, since ByteCount() must give
    // the old size for the comparison. Going from 9 to 12 bits stays at 2 bytes and needs no
    // memory call. Growth leaves setBitCount_ alone, so added bytes have to arrive zeroed.
    int32_t bytes = static_cast<int32_t>((int64_t(n) + 7) / 8);
    if (!buffer_)
        buffer_ = static_cast<unsigned char*>(MemoryManager().AllocMem(bytes));
    else if (bytes != ByteCount())
        MemoryManager().ReallocMemZeroed(buffer_, bytes);
    bool shrinking = n < bitCount_;
    bitCount_ = n;
    // Shrinking from 16 to 12 bits masks byte 1 with 0x0F, which works only because bitCount_ is
    // already 12 here.
    if (shrinking) {
        ClearBitsBeyondCount();
        setBitCount_ = CountBits(n);
    }
}

void TVRDBitsArray::ClearBitsBeyondCount() {
    if (bitCount_ % 8 != 0) buffer_[bitCount_ / 8] &= LowBits(bitCount_ % 8);
}

int32_t TVRDBitsArray::CountBits(int32_t bits) const {
    int32_t total = 0;
    for (int32_t b = 0; b < bits / 8; ++b) total += kBitsInByte[buffer_[b]];
    if (bits % 8 != 0) total += kBitsInByte[buffer_[bits / 8] & LowBits(bits % 8)];
    return total;
}

void TVRDBitsArray::CheckBit(int32_t i, int32_t code) const {
    if (i < 0 || i >= bitCount_) throw EVRDException(code, "Invalid bit no = %d, number of bits = %d", {i, bitCount_});
}

bool TVRDBitsArray::GetBit(int32_t i) const {
    CheckBit(i, 10394);
    return GetBufferBit(i, buffer_);
}

void TVRDBitsArray::SetBit(int32_t i, bool value) {
    CheckBit(i, 10395);
    // Leaving early on an unchanged bit keeps a repeated write from being counted twice.
    if (GetBufferBit(i, buffer_) == value) return;
    SetBufferBit(value, i, buffer_);
    setBitCount_ += value ? 1 : -1;
}

void TVRDBitsArray::SetAllBits() {
    if (!buffer_) return;
    std::memset(buffer_, 0xFF, static_cast<size_t>(ByteCount()));
    ClearBitsBeyondCount();
    setBitCount_ = bitCount_;
}

bool TVRDBitsArray::FindFirstBit(bool value, int32_t& position) const {
    // Whole bytes that cannot hold the bit are skipped.
    const unsigned char skip = value ? 0x00 : 0xFF;
    // With 12 bits all set the bytes are 0xFF and 0x0F. A search for a clear bit still enters byte
    // 1, and the bitCount_ limit stops it from reporting the clear tail.
    for (int32_t b = 0; b < ByteCount(); ++b) {
        if (buffer_[b] == skip) continue;
        for (int32_t i = b * 8; i < bitCount_ && i < b * 8 + 8; ++i)
            if (GetBufferBit(i, buffer_) == value) {
                position = i;
                return true;
            }
    }
    return false;
}

bool TVRDBitsArray::FindNextSetBit(bool fromStart, bool forward, int32_t& position, int32_t current) const {
    // Computed in 64 bits so that stepping from either int32 extreme cannot overflow. A start
    // outside the array, including -1 for a backward search of an empty one, skips the loop and
    // gives false.
    int64_t i = fromStart ? (forward ? 0 : int64_t(bitCount_) - 1) : int64_t(current) + (forward ? 1 : -1);
    int step = forward ? 1 : -1;
    while (i >= 0 && i < bitCount_) {
        if (buffer_[i / 8] == 0) {
            // Jump past a clear byte in one go.
            i = forward ? (i / 8 + 1) * 8 : (i / 8) * 8 - 1;
            continue;
        }
        if (GetBufferBit(i, buffer_)) {
            position = static_cast<int32_t>(i);
            return true;
        }
        i += step;
    }
    return false;
}

int32_t TVRDBitsArray::FindNthSetBit(int32_t n) const {
    if (n < 0 || n >= setBitCount_)
        throw EVRDException(10428, "Invalid bit no = %d, number of bits = %d", {n, setBitCount_});
    if (setBitCount_ == bitCount_) return n;
    int32_t seen = 0;
    // Whole bytes are passed while rank n lies beyond them; the range check on n is what ends this
    // loop inside the buffer. With bytes 0x05 and 0x12 and n = 2, byte 0 brings seen to 2, then
    // bit 9 is the match.
    int32_t b = 0;
    while (seen + kBitsInByte[buffer_[b]] <= n) seen += kBitsInByte[buffer_[b++]];
    for (int32_t i = b * 8; i < bitCount_; ++i)
        if (GetBufferBit(i, buffer_) && seen++ == n) return i;
    // Unreachable while the set-bit count is right.
    throw EVRDException(10428, "Invalid bit no = %d, number of bits = %d", {n, setBitCount_});
}

int32_t TVRDBitsArray::GetSetBitRank(int32_t i) const {
    if (i < 0 || i >= bitCount_)
        throw EVRDException(10429, "Invalid bit no = %d, number of bits = %d", {i, bitCount_});
    if (setBitCount_ == bitCount_) return i;
    // For a clear bit this is the rank of the nearest set bit below it, or -1 if there is none.
    // With bytes 0x05 and 0x12, i = 9 counts 3 bits and gives 2.
    return CountBits(i + 1) - 1;
}

void TVRDBitsArray::LoadFromStream(rtl::TStream& stream) {
    int32_t bits = 0, storedSetBits = 0;
    LoadDataFromStream(&bits, 4, stream, 10401);
    LoadDataFromStream(&storedSetBits, 4, stream, 10426);
    int64_t bytes = bits < 0 ? bits : (int64_t(bits) + 7) / 8;
    int64_t position = stream.GetPosition();
    int64_t size = stream.GetSize();
    if (bits < 0 || bytes > size - position) {
        // The counts come from outside: check them against the data present
        // before sizing anything by them.
        throw EVRDException(10402, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                            {position, size, bytes, 0});
    }
    // Emptying first drops the old bits and their total, so the second call starts from a fresh
    // block.
    SetSize(0);
    SetSize(bits);
    if (bits > 0) {
        LoadDataFromStream(buffer_, bytes, stream, 10402);
        ClearBitsBeyondCount();
    }
    setBitCount_ = bits > 0 ? CountBits(bits) : 0;
}

void TVRDBitsArray::SaveToStream(rtl::TStream& stream) const {
    SaveDataToStream(&bitCount_, 4, stream, 10398);
    SaveDataToStream(&setBitCount_, 4, stream, 10427);
    if (bitCount_ > 0) {
        if (!buffer_) throw EVRDException(10399, "Nil pointer occured");
        SaveDataToStream(buffer_, ByteCount(), stream, 10400);
    }
}

// No bounds are checked: i must be non-negative and inside the buffer. Bit 10 is bit 2 of byte 1.
bool GetBufferBit(int64_t i, const void* buffer) {
    return (static_cast<const unsigned char*>(buffer)[i / 8] >> (i % 8)) & 1;
}

void SetBufferBit(bool value, int64_t i, void* buffer) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    unsigned char mask = static_cast<unsigned char>(1u << (i % 8));
    if (value)
        bytes[i / 8] |= mask;
    else
        bytes[i / 8] &= static_cast<unsigned char>(~mask);
}

}  // namespace vrd
