/*
 * Checks when a memory blob block can still be found by its handle. A block starts out pending and
 * can be freed by handle or along with its owner's others; once a record's reference is counted,
 * only releasing the last reference or clearing the registry removes it here.
 */
#include "engine/storage/memory/memory_blob_registry.h"

#include <gtest/gtest.h>

#include "engine/core/base/memory_manager.h"

namespace vrd {
namespace {

// The payload bytes are left unset, as the tests look only at handles and lookups.
uint8_t* NewBlock() { return static_cast<uint8_t*>(MemoryManager().AllocMem(TVRDMemoryBlobRegistry::kHeaderSize + 4)); }

TEST(MemoryBlobRegistry, StoredBlockLivesUntilItsLastRecordLetsGo) {
    TVRDMemoryBlobRegistry registry;
    uint32_t h = registry.Add(NewBlock(), nullptr);
    EXPECT_NE(h, 0u);
    registry.AddStoredReference(h);
    registry.AddStoredReference(h);  // a second record holding the same handle
    registry.FreePending(h);
    EXPECT_NE(registry.Find(h), nullptr) << "a buffer copy never frees a stored block";
    registry.ReleaseStoredReference(h);
    EXPECT_NE(registry.Find(h), nullptr);
    registry.ReleaseStoredReference(h);
    EXPECT_EQ(registry.Find(h), nullptr);
    registry.ReleaseStoredReference(h);  // gone: ignored, no double free
    EXPECT_EQ(registry.Count(), 0);
}

TEST(MemoryBlobRegistry, HandlesAreNeverGivenTwice) {
    TVRDMemoryBlobRegistry registry;
    uint32_t a = registry.Add(NewBlock(), nullptr);
    registry.FreePending(a);
    // The first block is already freed, so the allocator may return the same address; the handle
    // must differ even then.
    uint32_t b = registry.Add(NewBlock(), nullptr);
    EXPECT_NE(a, b) << "a stale handle must not reach the new block";
    EXPECT_EQ(registry.Find(a), nullptr);
}

TEST(MemoryBlobRegistry, PendingBlocksOfAnOwnerGoExceptThoseKept) {
    TVRDMemoryBlobRegistry registry;
    // Only the addresses matter, as owner identities.
    int ownerA = 0, ownerB = 0;
    uint32_t a1 = registry.Add(NewBlock(), &ownerA);
    uint32_t a2 = registry.Add(NewBlock(), &ownerA);
    uint32_t a3 = registry.Add(NewBlock(), &ownerA);
    uint32_t b1 = registry.Add(NewBlock(), &ownerB);
    registry.AddStoredReference(a3);
    registry.FreePendingOf(&ownerA, {a2});
    EXPECT_EQ(registry.Find(a1), nullptr);
    EXPECT_NE(registry.Find(a2), nullptr);
    EXPECT_NE(registry.Find(a3), nullptr) << "stored blocks belong to no owner";
    EXPECT_NE(registry.Find(b1), nullptr);
    // Four were added; a1 was freed and a3 became stored, leaving a2 and b1.
    EXPECT_EQ(registry.PendingCount(), 2);
    // Removes a3 too, though its reference was not released.
    registry.Clear();
    EXPECT_EQ(registry.Count(), 0);
}

}  // namespace
}  // namespace vrd
