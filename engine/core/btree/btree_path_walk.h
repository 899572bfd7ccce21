#pragma once
// Stepping a key path to the next or prior entry of its tree over the
// sibling links of each level, shared by the record index and the page
// indexes.
//
// Next: from the leaf upwards, the first level whose slot is below its entry
// count - 1 takes slot + 1; every level below it moves to the next page of
// its own level with slot 0 and that page's entry count. Prior mirrors it.
// When no level can move the path is left as it was and the answer is False.
// A step reads one page per level that changes.

#include <cstdint>

#include "engine/core/pages/key_path.h"

namespace vrd {

class TVRDBTreeKeyRef;
class TVRDPageManager;

struct TVRDPathStepCodes {
    int32_t noLevels;   // the path has no levels: "Index error: invalid position"
    int32_t noSibling;  // a level has no page to move to: "Index error: invalid page number"
};

bool StepKeyPath(TVRDPageManager* pageManager, TVRDBTreeKeyRef* keyRef, int32_t sessionId, TVRDKeyPath& path,
                 bool forward, const TVRDPathStepCodes& codes);

}  // namespace vrd
