/*
 * Owns the bytes of cached values and gives out the handles that lead to them. A caller gets a
 * handle from Add, fills the entry through Find and marks it with SetPending; Free or Clear then
 * destroys the bytes along with the map element. The pending set must name registered entries
 * only, so both ways of removal clear it as well.
 */
#include "engine/storage/disk/disk_blob_cache.h"

#include <cstring>
#include <utility>

#include "engine/core/base/memory_manager.h"

namespace vrd {

TVRDBlobBytes::TVRDBlobBytes(int64_t length) {
    if (length <= 0) return;
    data_ = static_cast<uint8_t*>(MemoryManager().GetMem(length));
    length_ = length;
}

TVRDBlobBytes::~TVRDBlobBytes() {
    try {
        Reset();
    } catch (...) {
        // A damaged guard was reported by the allocator; the memory is back.
    }
}

TVRDBlobBytes::TVRDBlobBytes(TVRDBlobBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}

TVRDBlobBytes& TVRDBlobBytes::operator=(TVRDBlobBytes&& other) noexcept {
    if (this != &other) {
        try {
            Reset();
        } catch (...) {
        }
        data_ = std::exchange(other.data_, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

void TVRDBlobBytes::Assign(const void* data, int64_t length) {
    // The copy is complete before the old block goes, so data may point into this object's own
    // bytes.
    TVRDBlobBytes copy(length);
    if (length > 0) std::memcpy(copy.data_, data, static_cast<size_t>(length));
    *this = std::move(copy);
}

void TVRDBlobBytes::Reset() {
    length_ = 0;
    if (data_ != nullptr) MemoryManager().FreeAndNillMem(data_);
}

uint32_t TVRDDiskBlobCache::Add() {
    // Handles only grow; after a wrap the next free one is taken, so a live
    // handle is never given to a second entry.
    uint32_t handle = lastHandle_;
    do {
        ++handle;
        // 0 stands for no entry, so a wrap from 0xFFFFFFFF goes on to 1.
        if (handle == 0) ++handle;
    } while (entries_.count(handle) != 0);
    entries_.emplace(handle, TVRDBlobCacheEntry{});
    lastHandle_ = handle;
    return handle;
}

TVRDBlobCacheEntry* TVRDDiskBlobCache::Find(uint32_t handle) {
    auto it = entries_.find(handle);
    // The pointer survives later Add calls, since a rehash leaves unordered_map elements in place.
    return it == entries_.end() ? nullptr : &it->second;
}

void TVRDDiskBlobCache::SetPending(uint32_t handle, bool pending) {
    if (entries_.count(handle) == 0) return;
    if (pending)
        pending_.insert(handle);
    else
        pending_.erase(handle);
}

void TVRDDiskBlobCache::Free(uint32_t handle) {
    pending_.erase(handle);
    entries_.erase(handle);
}

void TVRDDiskBlobCache::Clear() {
    pending_.clear();
    entries_.clear();
}

}  // namespace vrd
