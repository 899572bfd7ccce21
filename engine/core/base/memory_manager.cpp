#include "engine/core/base/memory_manager.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "engine/core/base/exception.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/memory_status.h"

namespace vrd {
namespace {

static_assert(alignof(std::max_align_t) >= 16, "the heap must hand out 16-byte aligned blocks");

constexpr int64_t kSizeOffset = 0;
constexpr int64_t kMethodOffset = 4;
constexpr int64_t kHeaderGuardOffset = 12;
constexpr uint8_t kMethodHeap = 0;

uint32_t ReadU32(const unsigned char* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

void WriteU32(unsigned char* at, uint32_t v) { std::memcpy(at, &v, 4); }

unsigned char* BlockStart(const void* p) {
    return const_cast<unsigned char*>(static_cast<const unsigned char*>(p)) - TVRDMemoryManager::kHeaderSize;
}

// The header guard sits in the 4 bytes right before the data.
bool HeaderGuardIsRight(const void* p) {
    return ReadU32(static_cast<const unsigned char*>(p) - 4) == TVRDMemoryManager::kHeaderGuard;
}

int64_t RecordedSize(const void* p) {
    int32_t size;
    std::memcpy(&size, BlockStart(p) + kSizeOffset, 4);
    return size;
}

}  // namespace

void* TVRDMemoryManager::GetMem(int64_t size) {
    if (size == 0) throw EVRDException(30286, "Cannot allocate 0 bytes");
    try {
        // The header keeps the size as an int32; a larger or negative size
        // would be recorded wrongly, so it is refused rather than wrapped.
        if (size < 0 || size > kMaxBlockSize) throw rtl::ERangeError();
        void* raw = std::malloc(static_cast<size_t>(size + kBlockOverhead));
        if (!raw) throw rtl::EOutOfMemory();
        auto* block = static_cast<unsigned char*>(raw);
        int32_t size32 = static_cast<int32_t>(size);
        std::memcpy(block + kSizeOffset, &size32, 4);
        std::memset(block + kMethodOffset, 0, kHeaderGuardOffset - kMethodOffset);
        block[kMethodOffset] = kMethodHeap;
        WriteU32(block + kHeaderGuardOffset, kHeaderGuard);
        WriteU32(block + kHeaderSize + size, kTrailingGuard);
        return block + kHeaderSize;
    } catch (const std::exception& e) {
        throw EVRDException(30015, "GetMem error: %s", {e.what()});
    }
}

void* TVRDMemoryManager::AllocMem(int64_t size) {
    void* p = GetMem(size);
    std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

int64_t TVRDMemoryManager::GetMemSize(const void* p) const {
    if (!p) return 0;
    if (!HeaderGuardIsRight(p)) throw EVRDException(30005, "Invalid pointer");
    return RecordedSize(p);
}

bool TVRDMemoryManager::IsIntact(const void* p) const {
    if (p == nullptr || !HeaderGuardIsRight(p)) return false;
    return ReadU32(static_cast<const unsigned char*>(p) + RecordedSize(p)) == kTrailingGuard;
}

void TVRDMemoryManager::FreeAndNillMem(void*& p) {
    if (!HeaderGuardIsRight(p)) throw EVRDException(30001, "Invalid pointer");
    int64_t size = RecordedSize(p);
    bool overrun = ReadU32(static_cast<unsigned char*>(p) + size) != kTrailingGuard;
    std::free(BlockStart(p));
    p = nullptr;
    // The block is gone before the overrun is reported, so the report does
    // not leak it.
    if (overrun) throw EVRDException(30137, "Memory overrun detected");
}

void TVRDMemoryManager::ReallocMem(void*& p, bool zeroFill, int64_t newSize) {
    try {
        if (!HeaderGuardIsRight(p)) throw EVRDException(30002, "Invalid pointer");
        if (newSize == 0) throw EVRDException(30286, "Cannot allocate 0 bytes");
        if (newSize < 0 || newSize > kMaxBlockSize)
            throw EVRDException(30015, "GetMem error: %s", {rtl::ERangeError().what()});
        const int64_t oldSize = RecordedSize(p);
        const bool overrun = ReadU32(static_cast<unsigned char*>(p) + oldSize) != kTrailingGuard;
        // The heap's own resize keeps the data and can usually grow in place:
        // arrays that grow by a fixed step would otherwise copy themselves
        // whole at every step.
        void* raw = std::realloc(BlockStart(p), static_cast<size_t>(newSize + kBlockOverhead));
        if (!raw) throw EVRDException(30015, "GetMem error: %s", {rtl::EOutOfMemory().what()});
        auto* block = static_cast<unsigned char*>(raw);
        const int32_t size32 = static_cast<int32_t>(newSize);
        std::memcpy(block + kSizeOffset, &size32, 4);
        WriteU32(block + kHeaderSize + newSize, kTrailingGuard);
        p = block + kHeaderSize;
        if (zeroFill && newSize > oldSize)
            std::memset(static_cast<unsigned char*>(p) + oldSize, 0, static_cast<size_t>(newSize - oldSize));
        // An overrun of the old block is reported once its data is safe in
        // the new one, which the caller keeps.
        if (overrun) throw EVRDException(30137, "Memory overrun detected");
    } catch (const std::exception& e) {
        throw EVRDException(30014, "ReallocMem error: %s", {e.what()});
    }
}

int64_t TVRDMemoryManager::GetAvailableMemory() const {
    uint64_t bytes = rtl::AvailablePhysicalMemory();
    return bytes > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

void TVRDMemoryManager::MoveBytes(const void* src, void* dst, int64_t count) {
    if (count <= 0) return;
    std::memmove(dst, src, static_cast<size_t>(count));
}

TVRDMemoryManager& MemoryManager() {
    // Stateless, so constant-initialised: usable from any static initialiser
    // and never destroyed before its last user.
    static constinit TVRDMemoryManager instance;
    return instance;
}

}  // namespace vrd
