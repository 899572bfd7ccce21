/*
 * Moves a key path one entry on or back without searching the tree again. It finds the deepest
 * level that can still move, shifts its slot, and sends each level below to its neighbouring page.
 * The caller's path is replaced only once every level has succeeded.
 */
#include "engine/core/btree/btree_path_walk.h"

#include "engine/core/btree/btree_page.h"
#include "engine/core/base/exception.h"

namespace vrd {

bool StepKeyPath(TVRDPageManager* pageManager, TVRDBTreeKeyRef* keyRef, int32_t sessionId, TVRDKeyPath& path,
                 bool forward, const TVRDPathStepCodes& codes) {
    const int32_t levels = path.GetLevelCount();
    if (levels <= 0) throw EVRDException(codes.noLevels, "Index error: invalid position");
    int32_t moved = levels - 1;
    for (; moved >= 0; --moved) {
        // With slots 0 of 3 above and 4 of 5 in the leaf, a forward step passes over the leaf (4 <
        // 4 fails) and stops at the upper level, whose slot becomes 1.
        const TVRDKeyPath::Level& level = path.GetLevel(moved);
        if (forward ? level.Slot < level.Count - 1 : level.Slot >= 1) break;
    }
    if (moved < 0) return false;

    // Work on a copy so that a failing sibling read leaves the path as it was.
    TVRDKeyPath stepped;
    stepped.Assign(path);
    TVRDKeyPath::Level& top = stepped.GetLevel(moved);
    top.Slot += forward ? 1 : -1;
    for (int32_t l = moved + 1; l < levels; ++l) {
        TVRDKeyPath::Level& level = stepped.GetLevel(l);
        int32_t sibling;
        {
            TVRDBTreePage page(pageManager, keyRef);
            page.OpenPage(sessionId, level.PageNo);
            sibling = forward ? page.GetNextPage() : page.GetPrevPage();
        }
        if (sibling == -1) throw EVRDException(codes.noSibling, "Index error: invalid page number");
        TVRDBTreePage next(pageManager, keyRef);
        next.OpenPage(sessionId, sibling);
        const int32_t count = next.GetEntryCount();
        level.PageNo = sibling;
        level.Count = count;
        level.Slot = forward ? 0 : count - 1;
    }
    path.Assign(stepped);
    return true;
}

}  // namespace vrd
