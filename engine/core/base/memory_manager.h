#pragma once
// TVRDMemoryManager: the one allocator behind every buffer the engine owns.
//
// Each block is framed so that the allocator can tell the size of any block
// it handed out, refuse pointers it did not hand out, and notice a write past
// the end of a block when the block is freed. Block layout (little-endian):
//
//   offset     bytes  content
//   0          4      int32 size: the data size requested
//   4          1      allocation method: 0, the platform heap (the only one)
//   5          7      zero padding, so that the data stays 16-byte aligned
//   12         4      header guard 0xACCACCAC (always the 4 bytes before data)
//   16         size   data; callers get a pointer to here
//   16 + size  4      trailing guard 0xACCEACCE
//
// A block of n data bytes therefore takes n + 20 bytes of the heap. The data
// is 16-byte aligned, so any engine structure may be placed in a block.
//
// The allocator keeps no state of its own: everything it needs is in the
// blocks, and it takes no lock. One instance serves the whole process
// (MemoryManager()).

#include <cstddef>
#include <cstdint>

namespace vrd {

class TVRDMemoryManager {
public:
    static constexpr uint32_t kHeaderGuard = 0xACCACCAC;
    static constexpr uint32_t kTrailingGuard = 0xACCEACCE;
    static constexpr int64_t kHeaderSize = 16;
    static constexpr int64_t kTrailerSize = 4;
    static constexpr int64_t kBlockOverhead = kHeaderSize + kTrailerSize;
    // The header records the size as an int32: larger blocks are refused.
    static constexpr int64_t kMaxBlockSize = INT32_MAX;

    // A new block of size bytes, uninitialised. Errors: 0 bytes (30286);
    // a negative size, one above kMaxBlockSize or no memory (30015).
    void* GetMem(int64_t size);
    // GetMem with the data zero-filled.
    void* AllocMem(int64_t size);
    // The size recorded in the block; 0 for nullptr. Invalid pointer: 30005.
    int64_t GetMemSize(const void* p) const;
    // Whether p is a block of this allocator with both guards whole: what
    // FreeAndNillMem would free without a complaint.
    bool IsIntact(const void* p) const;
    // Frees the block and sets p to nullptr. p must not be nullptr.
    // Invalid pointer: 30001 (p unchanged); trailing guard damaged: 30137,
    // raised after the block was freed.
    void FreeAndNillMem(void*& p);
    // Replaces the block by one of newSize bytes, keeping the data; with
    // zeroFill the grown part is zeroed. Every failure: 30014.
    void ReallocMem(void*& p, bool zeroFill, int64_t newSize);
    void ReallocMemZeroed(void*& p, int64_t newSize) { ReallocMem(p, true, newSize); }

    // Typed forms, so callers keep their own pointer types.
    template <typename T>
    void FreeAndNillMem(T*& p) {
        void* v = const_cast<void*>(static_cast<const void*>(p));
        try {
            FreeAndNillMem(v);
        } catch (...) {
            p = static_cast<T*>(v);
            throw;
        }
        p = nullptr;
    }
    template <typename T>
    void ReallocMem(T*& p, bool zeroFill, int64_t newSize) {
        void* v = const_cast<void*>(static_cast<const void*>(p));
        try {
            ReallocMem(v, zeroFill, newSize);
        } catch (...) {
            p = static_cast<T*>(v);
            throw;
        }
        p = static_cast<T*>(v);
    }
    template <typename T>
    void ReallocMemZeroed(T*& p, int64_t newSize) {
        ReallocMem(p, true, newSize);
    }

    // Physical memory currently available to the process, in bytes.
    int64_t GetAvailableMemory() const;

    // Copies count bytes from src to dst; overlapping ranges give the result
    // of a correct move. count <= 0 copies nothing.
    static void MoveBytes(const void* src, void* dst, int64_t count);
};

// The process-wide instance.
TVRDMemoryManager& MemoryManager();

}  // namespace vrd
