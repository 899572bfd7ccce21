#include "engine/core/btree/btree_bulk_load.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/btree/btree_page.h"

namespace vrd {
namespace {

// The entry counts of one level's pages: whole pages, but the last two of
// several share what is left, so that each holds at least half a page.
std::vector<int32_t> PageCounts(size_t count, size_t capacity) {
    std::vector<int32_t> counts;
    size_t left = count;
    while (left > capacity) {
        if (left < 2 * capacity) {
            counts.push_back(static_cast<int32_t>(left - left / 2));
            left /= 2;
        } else {
            counts.push_back(static_cast<int32_t>(capacity));
            left -= capacity;
        }
    }
    counts.push_back(static_cast<int32_t>(left));
    return counts;
}

// The pages of a level as the level above sees them: each page and the
// first key of its subtree.
struct Level {
    std::vector<int32_t> Pages;
    std::vector<uint8_t> FirstKeys;
};

class Loader {
public:
    Loader(TVRDPageManager* manager, TVRDBTreeKeyRef* keyRef, int32_t sessionId)
        : manager_(manager), keyRef_(keyRef), sessionId_(sessionId), keySize_(keyRef->KeySize) {}

    // Writes one level of pages, left to right and linked both ways, and
    // gives the level above. fill(page, first, count) writes the entries.
    template <typename Fill, typename FirstKey>
    Level WriteLevel(bool leaf, size_t count, size_t capacity, Fill&& fill, FirstKey&& firstKeyOf) {
        Level above;
        TVRDBTreePage a(manager_, keyRef_);
        TVRDBTreePage b(manager_, keyRef_);
        TVRDBTreePage* previous = &a;
        TVRDBTreePage* current = &b;
        size_t first = 0;
        for (const int32_t n : PageCounts(count, capacity)) {
            current->AllocatePage(sessionId_);
            current->SetLeaf(leaf);
            current->SetKeySize(keySize_);
            fill(*current, first, n);
            current->SetEntryCount(n);
            current->SetModified();
            if (previous->IsOpen()) {
                previous->SetNextPage(current->GetPageNo());
                current->SetPrevPage(previous->GetPageNo());
                previous->SetModified();
                previous->ClosePage();
            }
            above.Pages.push_back(current->GetPageNo());
            const uint8_t* key = firstKeyOf(first);
            above.FirstKeys.insert(above.FirstKeys.end(), key, key + keySize_);
            first += static_cast<size_t>(n);
            std::swap(previous, current);
        }
        return above;
    }

    // Node entries over the pages of the level below, from child first on;
    // the very first child of a level gets the all-zero key.
    void FillNode(TVRDBTreePage& page, const Level& below, size_t first, int32_t n) const {
        for (int32_t j = 0; j < n; ++j) {
            const size_t child = first + static_cast<size_t>(j);
            uint8_t* key = page.EntryKey(j);
            if (child == 0) {
                std::memset(key, 0, static_cast<size_t>(keySize_));
            } else {
                std::memcpy(key, below.FirstKeys.data() + child * keySize_, static_cast<size_t>(keySize_));
            }
            std::memcpy(key + keySize_, &below.Pages[child], btree::kNodeValueSize);
        }
    }

private:
    TVRDPageManager* manager_;
    TVRDBTreeKeyRef* keyRef_;
    int32_t sessionId_;
    int32_t keySize_;
};

}  // namespace

void BulkLoadTree(TVRDPageManager* manager, TVRDBTreeKeyRef* keyRef, int32_t sessionId, int32_t rootPageNo,
                  std::span<const uint8_t* const> entries) {
    TVRDBTreePage root(manager, keyRef);
    root.OpenPage(sessionId, rootPageNo);
    if (!root.IsRoot() || !root.IsLeaf() || root.GetEntryCount() != 0 || root.GetVarAreaSize() != 0 ||
        root.HasExtension() || root.GetKeySize() != keyRef->KeySize) {
        throw EVRDException(20020, "Internal index error");
    }
    if (entries.empty()) return;
    const int32_t keySize = keyRef->KeySize;
    const size_t leafEntry = static_cast<size_t>(keySize) + keyRef->ValueSize;
    const size_t area = static_cast<size_t>(root.GetPageDataSize() - btree::kHeaderSize);
    const size_t leafCapacity = area / leafEntry;
    const size_t nodeCapacity = area / (static_cast<size_t>(keySize) + btree::kNodeValueSize);
    auto fillLeaf = [&](TVRDBTreePage& page, size_t first, int32_t n) {
        uint8_t* to = page.EntryKey(0);
        for (int32_t j = 0; j < n; ++j, to += leafEntry)
            std::memcpy(to, entries[first + static_cast<size_t>(j)], leafEntry);
    };
    if (entries.size() <= leafCapacity) {
        fillLeaf(root, 0, static_cast<int32_t>(entries.size()));
        root.SetEntryCount(static_cast<int32_t>(entries.size()));
        root.SetModified();
        return;
    }

    Loader loader(manager, keyRef, sessionId);
    Level level = loader.WriteLevel(true, entries.size(), leafCapacity, fillLeaf,
                                    [&](size_t i) { return entries[i]; });
    // Node levels until one fits the root.
    while (level.Pages.size() > nodeCapacity) {
        const Level& below = level;
        Level above = loader.WriteLevel(
            false, below.Pages.size(), nodeCapacity,
            [&](TVRDBTreePage& page, size_t first, int32_t n) { loader.FillNode(page, below, first, n); },
            [&](size_t i) { return below.FirstKeys.data() + i * static_cast<size_t>(keySize); });
        level = std::move(above);
    }
    root.SetLeaf(false);
    loader.FillNode(root, level, 0, static_cast<int32_t>(level.Pages.size()));
    root.SetEntryCount(static_cast<int32_t>(level.Pages.size()));
    root.SetModified();
}

}  // namespace vrd
