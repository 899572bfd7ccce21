/*
 * Walks a B-tree from its root page, either listing its page numbers or running the page integrity
 * check. The listing recurses depth first and shares one set of met pages and one output list
 * across the levels; the set starts with the root, so a link back to it is caught too. A root
 * number of -1 makes both walks return at once.
 */
#include "engine/core/btree/btree_walk.h"

#include <unordered_set>

#include "engine/core/base/exception.h"
#include "engine/core/base/own_errors.h"
#include "engine/core/btree/btree_page.h"
#include "engine/core/pages/key_path.h"

namespace vrd {

namespace {

void Collect(TVRDBTreePage& page, int32_t sessionId, std::unordered_set<int32_t>& met, std::vector<int32_t>& pages,
             int32_t depth = 1) {
    pages.push_back(page.GetPageNo());
    // The leaf test comes before the depth test, so a leaf at exactly kMaxLevels is accepted and
    // only a node there raises.
    if (page.IsLeaf()) return;
    // A damaged tree whose nodes lead down without end is no deeper than a
    // path may be.
    if (depth >= TVRDKeyPath::kMaxLevels) throw EVRDException(kErrKeyPathTooDeep, {TVRDKeyPath::kMaxLevels});
    for (int32_t i = 0; i < page.GetEntryCount(); ++i) {
        const int32_t childNo = page.GetChildPageNo(i);
        if (!met.insert(childNo).second)
            throw EVRDException(20032, "Index integrity error. PageNo=%d EntryNo=%d", {page.GetPageNo(), i});
        TVRDBTreePage child(page.GetPageManager(), page.GetKeyRef());
        child.OpenPage(sessionId, childNo);
        Collect(child, sessionId, met, pages, depth + 1);
    }
}

}  // namespace

void CollectTreePages(TVRDPageManager* pageManager, TVRDBTreeKeyRef* keyRef, int32_t sessionId, int32_t rootPageNo,
                      std::vector<int32_t>& pages) {
    if (rootPageNo == -1) return;
    std::unordered_set<int32_t> met{rootPageNo};
    TVRDBTreePage root(pageManager, keyRef);
    root.OpenPage(sessionId, rootPageNo);
    Collect(root, sessionId, met, pages);
}

void CheckTreeIntegrity(TVRDPageManager* pageManager, TVRDBTreeKeyRef* keyRef, int32_t sessionId, int32_t rootPageNo) {
    if (rootPageNo == -1) return;
    TVRDBTreePage root(pageManager, keyRef);
    root.OpenPage(sessionId, rootPageNo);
    TVRDKeyPath path;
    root.CheckIntegrity(sessionId, path);
}

}  // namespace vrd
