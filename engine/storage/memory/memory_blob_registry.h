#pragma once
// TVRDMemoryBlobRegistry: the BLOB blocks of one in-memory table, reached
// from record buffers through 32-bit handles.
//
// A BLOB field of a record buffer holds a handle (0: none), never an address,
// so that a buffer that outlived its block can be told from a live one: a
// handle is never handed out twice while the registry lives, and one that is
// not registered reads as gone, never as some other block.
//
// Block layout (one engine memory block):
//
//   offset  size  content
//   0       4     block count (int32)
//   4       8     uncompressed size (int64)
//   12      n     the bytes of the compressed BLOB stream's underlying stream
//
// n is always the block's size - 12, never taken from the header.
//
// When a block is freed (invariants):
//  1. A block is either pending (made for a record buffer, held by no stored
//     record) or stored (held by one or more stored records; the count of
//     stored references is exact, as the table storage adds one for each
//     stored record that takes the handle and drops one for each that gives
//     it up).
//  2. A stored block is freed only when its last stored reference goes: after
//     the update that replaces it or the delete of its record was accepted.
//     A record buffer that shares a stored handle (a cursor's copy) never
//     frees it.
//  3. A pending block is freed when a buffer gives it up (its field is
//     replaced or freed), or once the cursor that made it has posted or closed
//     (it can no longer be stored: the edit that made it is over).
//  4. Clear (empty or drop of the table) frees every block.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vrd {

class TVRDMemoryBlobRegistry {
public:
    static constexpr int32_t kHeaderSize = 12;

    TVRDMemoryBlobRegistry() = default;
    ~TVRDMemoryBlobRegistry();
    TVRDMemoryBlobRegistry(const TVRDMemoryBlobRegistry&) = delete;
    TVRDMemoryBlobRegistry& operator=(const TVRDMemoryBlobRegistry&) = delete;

    // Takes over an engine memory block as a pending block made for owner
    // (nullptr: no owner) and gives its handle (never 0).
    uint32_t Add(uint8_t* block, const void* owner);
    // The block of a live handle, else nullptr.
    uint8_t* Find(uint32_t handle) const;
    bool IsStored(uint32_t handle) const;

    // A stored record takes the handle / gives it up. A handle whose last
    // stored reference goes is freed. Unknown handles are ignored.
    void AddStoredReference(uint32_t handle);
    void ReleaseStoredReference(uint32_t handle);
    // Frees a pending block; stored and unknown handles are left alone.
    void FreePending(uint32_t handle);
    // Frees every pending block made for owner whose handle is not in keep.
    void FreePendingOf(const void* owner, const std::vector<uint32_t>& keep);
    // Frees every block.
    void Clear();

    int64_t Count() const { return static_cast<int64_t>(entries_.size()); }
    int64_t PendingCount() const;

private:
    struct Entry {
        uint8_t* block = nullptr;
        int32_t storedReferences = 0;
        const void* owner = nullptr;
    };
    void Free(std::unordered_map<uint32_t, Entry>::iterator it);

    std::unordered_map<uint32_t, Entry> entries_;
    // The handles of pending blocks, so that ending an edit looks at the
    // few blocks still in play, not at every stored one.
    std::unordered_set<uint32_t> pending_;
    uint32_t lastHandle_ = 0;
};

}  // namespace vrd
