#pragma once
// Walks of a whole B-tree for checks from outside: every page a tree holds,
// and the integrity check from its root. Both follow a child only into a
// page not met before, so a damaged tree gives an engine error, never a
// loop.

#include <cstdint>
#include <vector>

namespace vrd {

class TVRDBTreeKeyRef;
class TVRDPageManager;

// Appends the number of every page of the tree under rootPageNo, the root
// first, nodes before their children. A child met twice raises "Index
// integrity error" (20032).
void CollectTreePages(TVRDPageManager* pageManager, TVRDBTreeKeyRef* keyRef, int32_t sessionId, int32_t rootPageNo,
                      std::vector<int32_t>& pages);

// The integrity check of every page (key order, links, separators); raises
// what the first fault gives.
void CheckTreeIntegrity(TVRDPageManager* pageManager, TVRDBTreeKeyRef* keyRef, int32_t sessionId, int32_t rootPageNo);

}  // namespace vrd
