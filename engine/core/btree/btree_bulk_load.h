#pragma once
// Building a whole B+tree at once from entries already in tree order, as an
// index build over a table's records does: the leaves are filled left to
// right, then each node level over the one below, instead of one descent,
// search and shift per entry.
//
// The tree it makes keeps every invariant of btree_page.h: each separator
// is the first key of its child's subtree, entry 0 of the leftmost node of
// each level is all zero, every level is linked both ways, and the root
// stays on its page. Pages are filled whole but the last two of a level,
// which share their entries so that neither is left underfull.

#include <cstdint>
#include <span>

namespace vrd {

class TVRDBTreeKeyRef;
class TVRDPageManager;

// Fills the tree whose root is rootPageNo, an empty root leaf, with the
// entries (each the key and the leaf value, keyRef's sizes), which must be
// in ascending (key, value) order. The new pages are the session's.
void BulkLoadTree(TVRDPageManager* manager, TVRDBTreeKeyRef* keyRef, int32_t sessionId, int32_t rootPageNo,
                  std::span<const uint8_t* const> entries);

}  // namespace vrd
