/*
 * Owns the BLOB blocks of a table and frees each through the engine's memory manager. Two
 * containers are kept in step: entries_ holds every live handle, pending_ those that no stored
 * record has taken yet. Add enters a handle in both, the first stored reference takes it out of
 * pending_, and the release of the last one frees the block at once.
 */
#include "engine/storage/memory/memory_blob_registry.h"

#include <algorithm>
#include <exception>

#include "engine/core/base/memory_manager.h"

namespace vrd {

TVRDMemoryBlobRegistry::~TVRDMemoryBlobRegistry() {
    try {
        // Clear can rethrow, and an exception that leaves a destructor ends the program.
        Clear();
    } catch (...) {
        // A damaged guard was reported by the allocator; the memory is back.
    }
}

uint32_t TVRDMemoryBlobRegistry::Add(uint8_t* block, const void* owner) {
    // Handles only grow; after a wrap the next free one is taken, so a live
    // handle is never given to a second block.
    uint32_t handle = lastHandle_;
    do {
        ++handle;
        // Zero means no BLOB. After 0xFFFFFFFF the increment gives 0, which becomes 1; if 1 is
        // still live, the loop goes on to 2.
        if (handle == 0) ++handle;
    } while (entries_.count(handle) != 0);
    entries_.emplace(handle, Entry{block, 0, owner});
    pending_.insert(handle);
    lastHandle_ = handle;
    return handle;
}

uint8_t* TVRDMemoryBlobRegistry::Find(uint32_t handle) const {
    auto it = entries_.find(handle);
    return it == entries_.end() ? nullptr : it->second.block;
}

bool TVRDMemoryBlobRegistry::IsStored(uint32_t handle) const {
    auto it = entries_.find(handle);
    return it != entries_.end() && it->second.storedReferences > 0;
}

void TVRDMemoryBlobRegistry::Free(std::unordered_map<uint32_t, Entry>::iterator it) {
    // Copied first, as erasing the entry invalidates the iterator. The handle is unregistered
    // before the block is freed, so a throw from the allocator leaves no entry pointing at freed
    // memory.
    uint8_t* block = it->second.block;
    pending_.erase(it->first);
    entries_.erase(it);
    MemoryManager().FreeAndNillMem(block);
}

void TVRDMemoryBlobRegistry::AddStoredReference(uint32_t handle) {
    auto it = entries_.find(handle);
    if (it == entries_.end()) return;
    ++it->second.storedReferences;
    it->second.owner = nullptr;
    pending_.erase(handle);
}

void TVRDMemoryBlobRegistry::ReleaseStoredReference(uint32_t handle) {
    auto it = entries_.find(handle);
    // A pending block has no reference to give up: without the zero test its count would fall to
    // -1.
    if (it == entries_.end() || it->second.storedReferences == 0) return;
    if (--it->second.storedReferences == 0) Free(it);
}

void TVRDMemoryBlobRegistry::FreePending(uint32_t handle) {
    auto it = entries_.find(handle);
    if (it != entries_.end() && it->second.storedReferences == 0) Free(it);
}

void TVRDMemoryBlobRegistry::FreePendingOf(const void* owner, const std::vector<uint32_t>& keep) {
    if (owner == nullptr) return;
    // Collected first, because Free erases from pending_ and would invalidate the iterator of a
    // loop running over it.
    std::vector<uint32_t> doomed;
    for (uint32_t handle : pending_) {
        if (entries_.at(handle).owner == owner && std::find(keep.begin(), keep.end(), handle) == keep.end())
            doomed.push_back(handle);
    }
    for (uint32_t handle : doomed) FreePending(handle);
}

void TVRDMemoryBlobRegistry::Clear() {
    std::vector<uint8_t*> blocks;
    blocks.reserve(entries_.size());
    for (auto& [handle, entry] : entries_) blocks.push_back(entry.block);
    // lastHandle_ is kept, so the next Add goes on counting and a handle left in an old buffer
    // does not soon match a new block.
    entries_.clear();
    pending_.clear();
    // Every block is given back even when one reports a damaged guard; the
    // first report is passed on afterwards.
    std::exception_ptr first;
    for (uint8_t*& block : blocks) {
        try {
            MemoryManager().FreeAndNillMem(block);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    // If the second of three blocks throws, the third is still freed before that exception leaves
    // here.
    if (first) std::rethrow_exception(first);
}

int64_t TVRDMemoryBlobRegistry::PendingCount() const { return static_cast<int64_t>(pending_.size()); }

}  // namespace vrd
