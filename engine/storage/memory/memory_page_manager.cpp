/*
 * Keeps index pages as separate heap buffers in a vector indexed by page number, beside a bit
 * array that tells which numbers are in use. AllocatePage picks a number, makes buffers in batches
 * and points the page object at its buffer; ReadPage does the same for a number already in use.
 * Edits therefore land in the store directly, and WritePage copies only when a page brings a
 * buffer of its own. Saving and loading must handle the fields in the same order, and a load
 * builds its buffers aside before replacing the old ones. No lock is taken here, so callers that
 * share a store must serialise their calls.
 */
#include "engine/storage/memory/memory_page_manager.h"

#include <cstring>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/base/streams.h"

namespace vrd {

namespace {

// A value read from the stream that cannot be right is reported as the
// failed read of its field: the store is never sized by it.
[[noreturn]] void RaiseDamaged(rtl::TStream& stream, int32_t code, int64_t blockSize, int64_t bytesRead) {
    // A value that arrived whole but is out of range is reported with equal block size and bytes
    // read, such as 4 and 4; only a real shortage shows different numbers.
    throw EVRDException(code, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {stream.GetPosition(), stream.GetSize(), blockSize, bytesRead});
}

// One failing buffer does not keep the others from being freed. Null entries occur when a load
// stopped partway, and clearing the vector makes a second call harmless.
void FreeAll(std::vector<uint8_t*>& buffers) {
    for (uint8_t*& buffer : buffers) {
        if (buffer == nullptr) continue;
        try {
            MemoryManager().FreeAndNillMem(buffer);
        } catch (...) {
            // A damaged guard is reported by the allocator; the memory is back.
        }
    }
    buffers.clear();
}

}  // namespace

// A new store has no buffers; the first AllocatePage makes them.
TVRDMemoryPageManager::TVRDMemoryPageManager() {
    SetPageSizes(kPageSize, 0);
    SetTotalPageCount(0);
}

TVRDMemoryPageManager::~TVRDMemoryPageManager() {
    // The base destructor frees the page objects (which only borrow these
    // buffers) after this body has run; none of them touches its buffer then.
    FreeBuffers();
}

void TVRDMemoryPageManager::FreeBuffers() { FreeAll(buffers_); }

// The range is tested first, so a negative or too high number gives false and the bit array is
// never asked about it.
bool TVRDMemoryPageManager::IsAllocated(int32_t pageNo) const {
    return pageNo >= 0 && pageNo < allocationBits_.BitCount() && allocationBits_.GetBit(pageNo);
}

// Says nothing about allocation: a freed page still gives its buffer.
uint8_t* TVRDMemoryPageManager::StoredBuffer(int32_t pageNo) const {
    if (pageNo < 0 || static_cast<size_t>(pageNo) >= buffers_.size()) return nullptr;
    return buffers_[static_cast<size_t>(pageNo)];
}

// Either every new entry gets a buffer or the vector returns to its old length. Entries start as
// null so that the cleanup can tell which were made.
void TVRDMemoryPageManager::EnsureBuffers(int64_t count) {
    size_t old = buffers_.size();
    if (static_cast<size_t>(count) <= old) return;
    buffers_.resize(static_cast<size_t>(count), nullptr);
    try {
        for (size_t i = old; i < buffers_.size(); ++i)
            buffers_[i] = static_cast<uint8_t*>(MemoryManager().AllocMem(GetPageSize()));
    } catch (...) {
        // Keep only the buffers that were there, so every entry has one.
        std::vector<uint8_t*> added(buffers_.begin() + static_cast<std::ptrdiff_t>(old), buffers_.end());
        buffers_.resize(old);
        FreeAll(added);
        throw;
    }
}

// Number, capacity and buffer are settled before the bit and the count change. If making buffers
// fails, the capacity may have grown, but the number is still free and the next call can take it.
void TVRDMemoryPageManager::AllocatePage(TVRDPage* page) {
    int32_t pageNo;
    if (!allocationBits_.FindFirstBit(false, pageNo)) {
        // The highest number starts at 0 before page 0 exists, so an empty store needs its own
        // case or page 0 would be skipped. With 50 pages all in use, the highest is 49, page 50 is
        // chosen and the capacity goes from 50 to 100.
        pageNo = capacity_ == 0 ? 0 : highestPageNo_ + 1;
        if (pageNo >= capacity_) {
            int32_t newCapacity = capacity_ + growthStep_;
            allocationBits_.SetSize(newCapacity);
            capacity_ = newCapacity;
        }
    }
    int32_t allocated = GetTotalPageCount() + 1;
    if (pageNo < allocated - 1 && allocationBits_.GetBit(pageNo))
        throw EVRDException(20037, "Page allocation not released");
    if (static_cast<size_t>(pageNo) >= buffers_.size()) {
        // Buffers are made a growth step at a time: page 0 in an empty store asks for the larger
        // of 1 and 50, so 50 are made.
        int64_t grown = int64_t(buffers_.size()) + growthStep_;
        EnsureBuffers(pageNo + 1 > grown ? pageNo + 1 : grown);
    }
    allocationBits_.SetBit(pageNo, true);
    SetTotalPageCount(allocated);
    // Only ever rises during allocation; FreePageNo does not lower it.
    if (pageNo > highestPageNo_) highestPageNo_ = pageNo;
    page->SetPageNo(pageNo);
    page->SetBuffer(buffers_[static_cast<size_t>(pageNo)], GetPageSize(), false);
}

// The page must be allocated, because the count drops by one whatever the bit was. The buffer
// stays for the next use of the number.
void TVRDMemoryPageManager::FreePageNo(int32_t pageNo) {
    allocationBits_.SetBit(pageNo, false);
    SetTotalPageCount(GetTotalPageCount() - 1);
}

// Copies nothing: the page object sees the stored bytes, including changes made through other page
// objects.
bool TVRDMemoryPageManager::ReadPage(TVRDPage* page) {
    int32_t pageNo = page->GetPageNo();
    if (!IsAllocated(pageNo)) throw EVRDException(10392, "Page allocation not released");
    page->SetBuffer(buffers_[static_cast<size_t>(pageNo)], GetPageSize(), false);
    return true;
}

void TVRDMemoryPageManager::WritePage(TVRDPage* page) {
    int32_t pageNo = page->GetPageNo();
    if (!IsAllocated(pageNo)) throw EVRDException(10393, "Page allocation not released");
    uint8_t* stored = buffers_[static_cast<size_t>(pageNo)];
    // A borrowed page has already changed the stored bytes, so it needs no copy. From a private
    // buffer exactly one page size is copied, so a page that grew must fit into one page again by
    // now.
    if (page->OwnsBuffer() && page->GetBuffer() != nullptr && page->GetBuffer() != stored) {
        std::memcpy(stored, page->GetBuffer(), GetPageSize());
        // The private copy has served (a split grew the buffer): the page
        // borrows the stored buffer again, so later commits copy nothing.
        page->SetBuffer(stored, GetPageSize(), false);
    }
}

// Writes every page below the capacity, free ones too, so a loader can find each by its position.
// With a capacity of 50 and pages of 4096 bytes that part takes 204,800 bytes.
void TVRDMemoryPageManager::SaveToStream(TVRDStream* stream) {
    rtl::TStream& s = *stream;
    int32_t allocated = GetTotalPageCount();
    uint16_t pageSize = static_cast<uint16_t>(GetPageSize());
    uint16_t headerSize = static_cast<uint16_t>(GetPageHeaderSize());
    SaveDataToStream(&capacity_, 4, s, 10362);
    SaveDataToStream(&highestPageNo_, 4, s, 10363);
    SaveDataToStream(&growthStep_, 4, s, 10364);
    SaveDataToStream(&pageSize, 2, s, 10365);
    SaveDataToStream(&headerSize, 2, s, 10366);
    SaveDataToStream(&allocated, 4, s, 10367);
    allocationBits_.SaveToStream(s);
    // Numbers below the capacity that were never handed out have no buffer
    // yet: they are written as the zero-filled page they would get.
    std::vector<uint8_t> zeroPage;
    for (int32_t p = 0; p < capacity_; ++p) {
        const uint8_t* buffer = StoredBuffer(p);
        if (buffer == nullptr) {
            zeroPage.resize(pageSize, 0);
            buffer = zeroPage.data();
        }
        SaveDataToStream(buffer, pageSize, s, 10368);
    }
}

// Reads into locals and changes no member until everything has been read. A successful load frees
// the old buffers, so page objects that borrowed them must not be used again without a new
// ReadPage.
void TVRDMemoryPageManager::LoadFromStream(TVRDStream* stream) {
    rtl::TStream& s = *stream;
    int32_t capacity = 0, highest = 0, growthStep = 0, allocated = 0;
    uint16_t pageSize = 0, headerSize = 0;
    LoadDataFromStream(&capacity, 4, s, 10369);
    if (capacity < 0) RaiseDamaged(s, 10369, 4, 4);
    LoadDataFromStream(&highest, 4, s, 10370);
    // A capacity of 50 allows 0 to 49; an empty store must have 0, the value AllocatePage starts
    // from.
    if (highest < 0 || (capacity > 0 ? highest >= capacity : highest != 0)) RaiseDamaged(s, 10370, 4, 4);
    LoadDataFromStream(&growthStep, 4, s, 10371);
    if (growthStep < 1) RaiseDamaged(s, 10371, 4, 4);
    LoadDataFromStream(&pageSize, 2, s, 10372);
    if (pageSize == 0) RaiseDamaged(s, 10372, 2, 2);
    LoadDataFromStream(&headerSize, 2, s, 10373);
    if (headerSize > pageSize) RaiseDamaged(s, 10373, 2, 2);
    LoadDataFromStream(&allocated, 4, s, 10374);
    TVRDBitsArray bits;
    bits.LoadFromStream(s);
    // The bits must agree with both numbers read earlier, or the page count would drift from the
    // pages really in use.
    if (bits.BitCount() != capacity || bits.SetBitCount() != allocated) RaiseDamaged(s, 10374, 4, 4);
    // Computed in 64 bits, as capacity times page size can exceed an int32. Comparing it with the
    // bytes left comes before the vector is sized, so a false capacity cannot cause a huge
    // allocation.
    int64_t pageBytes = int64_t(capacity) * pageSize;
    int64_t present = s.GetSize() - s.GetPosition();
    if (pageBytes > present) RaiseDamaged(s, 10375, pageBytes, present < 0 ? 0 : present);

    std::vector<uint8_t*> buffers(static_cast<size_t>(capacity), nullptr);
    try {
        for (uint8_t*& buffer : buffers) {
            buffer = static_cast<uint8_t*>(MemoryManager().AllocMem(pageSize));
            LoadDataFromStream(buffer, pageSize, s, 10375);
        }
    } catch (...) {
        FreeAll(buffers);
        throw;
    }
    // Everything read: the store takes the new state at once.
    FreeBuffers();
    // The member vector is empty after FreeBuffers, so the local one ends up with nothing to free.
    buffers_.swap(buffers);
    // Shrinking to 0 first drops the old bits; otherwise pages allocated before the load could
    // still look allocated.
    allocationBits_.SetSize(0);
    allocationBits_.SetSize(capacity);
    for (int32_t p = 0; p < capacity; ++p)
        if (bits.GetBit(p)) allocationBits_.SetBit(p, true);
    capacity_ = capacity;
    highestPageNo_ = highest;
    growthStep_ = growthStep;
    // Buffers made later take their size from here, so they match the loaded ones even if the
    // stream's page size is not kPageSize.
    SetPageSizes(pageSize, headerSize);
    SetTotalPageCount(allocated);
}

}  // namespace vrd
