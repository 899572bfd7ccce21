#pragma once
// TVRDDiskBlobCache: the BLOB values of one disk table that record buffers
// have read or changed, reached from the buffers through 32-bit handles.
//
// A BLOB field of a record buffer keeps its 6-byte reference and, after it,
// the handle of its cache entry (0: none), never an address: a cursor copies
// record buffers, and a copy that outlived its entry must find nothing
// rather than freed memory or somebody else's value. This follows the rules
// of the in-memory engine's registry (memory_blob_registry.h); the entries
// differ (here a value waits to be written to pages, there the block is the
// stored value), so this is a sibling rather than a shared table.
//
// Invariants:
//  1. A handle is never handed out twice while the cache lives; one that is
//     not registered reads as none.
//  2. An entry is either pending (changed by an edit and not yet written to
//     pages) or a copy of a stored value. The pending handles are kept apart,
//     so that they can be counted and found without a walk over every copy.
//  3. An entry owns its data: an engine memory block of exactly its data
//     length (none for an empty value), freed with the entry.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace vrd {

// The stored bytes of one BLOB value in an engine memory block.
class TVRDBlobBytes {
public:
    TVRDBlobBytes() = default;
    // length bytes, not initialised (none for 0).
    explicit TVRDBlobBytes(int64_t length);
    ~TVRDBlobBytes();
    TVRDBlobBytes(TVRDBlobBytes&& other) noexcept;
    TVRDBlobBytes& operator=(TVRDBlobBytes&& other) noexcept;
    TVRDBlobBytes(const TVRDBlobBytes&) = delete;
    TVRDBlobBytes& operator=(const TVRDBlobBytes&) = delete;

    uint8_t* Get() const { return data_; }
    int64_t Length() const { return length_; }
    // A copy of length bytes (none for 0).
    void Assign(const void* data, int64_t length);
    void Reset();

private:
    uint8_t* data_ = nullptr;
    int64_t length_ = 0;
};

struct TVRDBlobCacheEntry {
    int32_t BlockCount = 0;
    int64_t Size = 0;  // uncompressed
    TVRDBlobBytes Data;
};

class TVRDDiskBlobCache {
public:
    TVRDDiskBlobCache() = default;
    TVRDDiskBlobCache(const TVRDDiskBlobCache&) = delete;
    TVRDDiskBlobCache& operator=(const TVRDDiskBlobCache&) = delete;

    // A new empty entry that is not pending; its handle is never 0.
    uint32_t Add();
    TVRDBlobCacheEntry* Find(uint32_t handle);
    bool IsPending(uint32_t handle) const { return pending_.count(handle) != 0; }
    // Unknown handles are ignored.
    void SetPending(uint32_t handle, bool pending);
    // Frees the entry and its data; unknown handles are ignored.
    void Free(uint32_t handle);
    void Clear();

    int64_t Count() const { return static_cast<int64_t>(entries_.size()); }
    int64_t PendingCount() const { return static_cast<int64_t>(pending_.size()); }

private:
    std::unordered_map<uint32_t, TVRDBlobCacheEntry> entries_;
    std::unordered_set<uint32_t> pending_;
    uint32_t lastHandle_ = 0;
};

}  // namespace vrd
