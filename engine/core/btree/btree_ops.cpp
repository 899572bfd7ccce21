// The B-tree operations of leaves and nodes: search, insert and delete
// descents, walks to the edges, searches by condition and the integrity
// check. Every child page a node opens is closed before the node returns,
// also when an error passes (the views release their pages).

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/btree/btree_page.h"
#include "engine/core/base/exception.h"
#include "engine/core/pages/page_manager.h"

namespace vrd {
namespace {

// Key and value buffers of one entry, sized for the tree.
struct EntryBuffer {
    // The key buffer is at least one byte and the value buffer takes the larger of a leaf value
    // and a node value, so one buffer serves a page of either sort.
    explicit EntryBuffer(const TVRDBTreePage& page)
        : key(static_cast<size_t>(std::max(page.GetKeySize(), 1))),
          value(static_cast<size_t>(std::max<int32_t>(page.GetKeyRef()->ValueSize, btree::kNodeValueSize))) {}
    std::vector<uint8_t> key;
    std::vector<uint8_t> value;
};

// The code tells which rule broke: 20028 the order inside a leaf, 20029 two separators, 20030 and
// 20031 a separator against the subtree before it and its own, 20032 a child that is its own
// ancestor, 20194 the entries on both sides of a child boundary.
[[noreturn]] void RaiseIntegrity(int32_t code, int32_t pageNo, int32_t entryNo) {
    throw EVRDException(code, "Index integrity error. PageNo=%d EntryNo=%d", {pageNo, entryNo});
}

}  // namespace

// ---------------------------------------------------------------------------
// Leaves

int32_t TVRDBTreeLeafController::CompareRecordIdAt(int32_t, int32_t position, const uint8_t* recordId,
                                                   const uint8_t*) {
    // A leaf entry carries its whole value, so the answer needs neither the key nor another page;
    // the node's version has to open the child for the same question.
    return page_->GetKeyRef()->CompareLeafValues(recordId, page_->EntryValue(position));
}

// The path comes in with the ancestors that the nodes pushed on the way down. False means the key
// was refused, and the leaf is then unchanged.
bool TVRDBTreeLeafController::InsertEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path,
                                          const uint8_t* recordId, bool refuseEqualKey) {
    int32_t kind;
    const int32_t position = page_->SearchPage(true, sessionId, 2, kind, 0, recordId, key);
    // The refusal is decided before anything is written. A hit means this very key and value are
    // present; the look at the neighbours finds the same key under another value.
    if (refuseEqualKey && (kind == 1 || HasEqualKeyBeside(sessionId, key, position))) return false;
    page_->InsertAt(position, key, recordId);
    // The entry goes in first and the size is judged afterwards, so the page view has to hold one
    // entry more than fits until the split. The leaf is pushed here only when it stays whole, as a
    // split can put the entry on another page.
    if (page_->IsOverfull()) {
        page_->Split(sessionId, path, position);
    } else {
        page_->SetModified();
        path.Push(page_->GetPageNo(), position, page_->GetEntryCount());
    }
    return true;
}

// Gives 1 when the entry was appended, 0 when an equal key refuses it, and -1 when this leaf
// cannot settle the matter. With 0 and -1 the page is untouched, so after -1 an ordinary insert
// from the root can still follow.
int32_t TVRDBTreeLeafController::AppendIfLast(int32_t sessionId, const uint8_t* key, const uint8_t* recordId,
                                              bool refuseEqualKey) {
    const int32_t n = page_->GetEntryCount();
    // Only the last leaf of the level qualifies, with an entry to compare against and room for one
    // more, so this way never splits. For example, with a 40-byte header, 12-byte entries and 4096
    // data bytes, n = 337 gives 40 + 338 * 12 = 4096 and fits, while n = 338 gives 4108 and does
    // not.
    if (page_->GetNextPage() != -1 || n == 0 ||
        page_->GetHeaderSize() + (n + 1) * page_->GetEntrySize() > page_->GetPageDataSize())
        return -1;
    // Entries are in key order first: a key above the last entry's (every
    // insert of a growing key) goes after it and no entry holds it, which
    // one comparison tells without the search and the look at the
    // neighbours; a key below it belongs before the end.
    const int32_t last = page_->CompareKeyAt(true, sessionId, key, n - 1);
    if (last < 0) return -1;
    if (last > 0) {
        page_->InsertAt(n, key, recordId);
        page_->SetModified();
        return 1;
    }
    // The key ties with the last entry's, so the value decides. Only a place after all entries
    // counts as an append; an entry that is already there is found at a position below n and ends
    // in -1 too.
    int32_t kind;
    const int32_t position = page_->SearchPage(true, sessionId, 2, kind, 0, recordId, key);
    if (position != n) return -1;
    // Equal keys sit side by side across the level: the last entry tells.
    if (refuseEqualKey && HasEqualKeyBeside(sessionId, key, position)) return 0;
    page_->InsertAt(position, key, recordId);
    page_->SetModified();
    return 1;
}

// The position is the one a search by key and value gave, before the entry is inserted. With keys
// 3, 5, 5, 8 and a new 5 that sorts last of its run, the position is 3 and the entry at 2 tells.
bool TVRDBTreeLeafController::HasEqualKeyBeside(int32_t sessionId, const uint8_t* key, int32_t position) {
    // Entries are in (key, value) order across the whole level, so the
    // entries of one key form one run, and the new entry's place is inside
    // that run or right next to it: one of its two neighbours tells.
    TVRDBTreeKeyRef* keyRef = page_->GetKeyRef();
    auto equalAt = [&](TVRDBTreePage& page, int32_t i) {
        // Truncated columns are resolved here, as a tie of the kept bytes alone would refuse a key
        // that is really different. No record is given for the searched key, so it must be the one
        // of the last record whose key was built.
        return keyRef->CompareKeys(key, page.EntryKey(i), page.EntryValue(i), nullptr, sessionId, true) == 0;
    };
    const int32_t n = page_->GetEntryCount();
    if (position > 0 && equalAt(*page_, position - 1)) return true;
    if (position < n && equalAt(*page_, position)) return true;
    // With a neighbour on each side inside this leaf both have been compared, and no other page
    // needs to be opened.
    if (position > 0 && position < n) return false;
    // At an edge of the leaf the neighbour is in the leaf beside it (the
    // first non-empty one along the level).
    auto equalBeside = [&](bool before) {
        int32_t pageNo = before ? page_->GetPrevPage() : page_->GetNextPage();
        // The first or last leaf of the level (every insert of a growing
        // key): no neighbour, and no chain to guard.
        if (pageNo == -1) return false;
        // Only the page links bound this walk, so the guard is told of this leaf and then of each
        // further page before that page is opened.
        TVRDBTreeChainGuard chain;
        chain.Step(page_->GetPageNo());
        while (pageNo != -1) {
            chain.Step(pageNo);
            // The view lives for one step of the walk, so at most one neighbour is open beside
            // this leaf at a time.
            TVRDBTreePage beside(page_->GetPageManager(), keyRef);
            beside.OpenPage(sessionId, pageNo);
            const int32_t count = beside.GetEntryCount();
            // The nearest entry decides: the last one of a leaf before, the first one of a leaf
            // after. Empty leaves are passed over, since the run of equal keys may go on behind
            // them.
            if (count > 0) return equalAt(beside, before ? count - 1 : 0);
            pageNo = before ? beside.GetPrevPage() : beside.GetNextPage();
        }
        return false;
    };
    // In an empty leaf the position is both 0 and n, so both directions are searched.
    if (position == 0 && equalBeside(true)) return true;
    if (position == n && equalBeside(false)) return true;
    return false;
}

// Sets the position only when it returns true. Without a key the entry is sought by its value
// alone.
bool TVRDBTreeLeafController::LocateEntry(int32_t sessionId, const uint8_t* key, const uint8_t* recordId,
                                          int32_t& position) {
    TVRDBTreeKeyRef* keyRef = page_->GetKeyRef();
    const int32_t n = page_->GetEntryCount();
    if (key == nullptr) {
        // Entries are ordered by key first, so their values follow no order across the leaf and
        // each one has to be looked at.
        for (int32_t i = 0; i < n; ++i) {
            if (keyRef->CompareLeafValues(recordId, page_->EntryValue(i)) == 0) {
                position = i;
                return true;
            }
        }
        return false;
    }
    // The search orders by key and then by value, so a hit is the entry
    // itself: no walk over the other entries of an equal key.
    int32_t kind;
    const int32_t i = page_->SearchPage(true, sessionId, 2, kind, 0, recordId, key);
    if (kind != 1) return false;
    position = i;
    return true;
}

bool TVRDBTreeLeafController::DeleteEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path,
                                          const uint8_t* recordId) {
    int32_t position;
    if (!LocateEntry(sessionId, key, recordId, position)) return false;
    page_->RemoveAt(position);
    page_->SetModified();
    // The merge check comes after the removal and needs the ancestors in the path, so the path
    // must be the one of this descent.
    if (page_->IsUnderfull()) page_->TryMerge(sessionId, path);
    return true;
}

// Removes the entries from index first on that this leaf holds and returns how many, so the caller
// goes on at first plus the result. 0 means the entry at first is not in this leaf.
size_t TVRDBTreeLeafController::DeleteRun(int32_t sessionId, TVRDKeyPath& path, const TVRDBTreeEntryRun& run,
                                          size_t first) {
    // The run is in the tree's order: the entries of this leaf follow one
    // another in it, and the first one the leaf does not hold ends the visit
    // (its own search from the root finds its leaf). A cut column settles a
    // tie by the records of both entries.
    TVRDBTreeKeyRef* keyRef = page_->GetKeyRef();
    const int32_t n = page_->GetEntryCount();
    auto compareAt = [&](size_t i, int32_t slot) {
        // The run supplies the record of its own key as well, because its keys need not belong to
        // the last record whose key was built.
        const int32_t r = keyRef->CompareKeys(run.Key(i), page_->EntryKey(slot), page_->EntryValue(slot), run.Value(i),
                                              sessionId, true);
        return r != 0 ? r : keyRef->CompareLeafValues(run.Value(i), page_->EntryValue(slot));
    };
    std::vector<int32_t> positions;
    for (size_t i = first; i < run.Count; ++i) {
        // Each search starts behind the previous hit, so the positions strictly ascend and no slot
        // is taken twice, even if the run repeats an entry.
        int32_t low = positions.empty() ? 0 : positions.back() + 1;
        int32_t high = n - 1;
        int32_t found = -1;
        // Each entry lies after the one before it, mostly close by (the next
        // rows of one key, a few keys on): steps of growing length from
        // there, then a binary search of the last step.
        for (int32_t step = 1; !positions.empty() && low <= high; step *= 2) {
            // After a hit at slot 10 with high at 99, the probes are 11, 13, 17, 25 and so on. If
            // the entry sorts before slot 25, the range left is 18 to 24. The first entry of a
            // visit has no hit to start from and goes straight to the binary search.
            const int32_t probe = std::min(low + step - 1, high);
            const int32_t r = compareAt(i, probe);
            if (r == 0) found = probe;
            // At or below the probe the growing steps end. An exact hit also keeps the binary
            // search from running, since that one asks for found to be negative.
            if (r <= 0) {
                high = probe - 1;
                break;
            }
            low = probe + 1;
        }
        while (found < 0 && low <= high) {
            const int32_t mid = low + (high - low) / 2;
            const int32_t r = compareAt(i, mid);
            if (r == 0) {
                found = mid;
            } else if (r < 0) {
                high = mid - 1;
            } else {
                low = mid + 1;
            }
        }
        // A miss ends the visit even if later entries of the run are in this leaf; the count
        // returned must stand for an unbroken stretch from first on.
        if (found < 0) break;
        positions.push_back(found);
    }
    if (positions.empty()) return 0;
    // Removal waits until all positions are known, because taking entries out one by one would
    // shift the slots already collected. It also leaves a single merge check for the whole batch.
    page_->RemoveAll(positions.data(), positions.size());
    page_->SetModified();
    if (page_->IsUnderfull()) page_->TryMerge(sessionId, path);
    return positions.size();
}

// A page number of -1 means there is no page to give back. With keepRoot the root keeps its page,
// while other leaves are removed.
void TVRDBTreeLeafController::FreePages(int32_t sessionId, bool keepRoot) {
    if (page_->GetPageNo() == -1) return;
    if (!(page_->IsRoot() && keepRoot)) page_->GetPageManager()->RemovePage(sessionId, page_->GetPageNo());
}

void TVRDBTreeLeafController::CheckIntegrity(int32_t sessionId, TVRDKeyPath&) {
    TVRDBTreeKeyRef* keyRef = page_->GetKeyRef();
    // Without resolving, a tie in truncated columns may hide either order of the full values, so
    // the order of the leaf values is checked only when every column is kept whole.
    const bool exact = !keyRef->HasTruncatedColumns();
    for (int32_t i = 0; i + 1 < page_->GetEntryCount(); ++i) {
        const int32_t r = keyRef->CompareKeys(page_->EntryKey(i), page_->EntryKey(i + 1), page_->EntryValue(i + 1),
                                              page_->EntryValue(i), sessionId, false);
        // Neighbours with equal keys must have strictly ascending values: the same key and value
        // twice is as much an error as a descending pair.
        if (r > 0 || (exact && r == 0 &&
                      keyRef->CompareLeafValues(page_->EntryValue(i), page_->EntryValue(i + 1)) >= 0)) {
            RaiseIntegrity(20028, page_->GetPageNo(), i);
        }
    }
}

// The leaf is pushed only on a hit, so after a miss the calling node has just its own step to take
// back.
bool TVRDBTreeLeafController::FindEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path,
                                        const uint8_t* recordId) {
    int32_t position;
    if (!LocateEntry(sessionId, key, recordId, position)) return false;
    path.Push(page_->GetPageNo(), position, page_->GetEntryCount());
    return true;
}

bool TVRDBTreeLeafController::GetFirstEntry(int32_t, TVRDKeyPath& path) {
    if (page_->GetEntryCount() == 0) return false;
    path.Push(page_->GetPageNo(), 0, page_->GetEntryCount());
    return true;
}

bool TVRDBTreeLeafController::GetLastEntry(int32_t, TVRDKeyPath& path) {
    const int32_t n = page_->GetEntryCount();
    if (n == 0) return false;
    path.Push(page_->GetPageNo(), n - 1, n);
    return true;
}

// Finds the first entry of this leaf that meets the condition; the position means something only
// when the result is true. The examples below use a leaf with the keys 3, 5, 5, 8.
bool TVRDBTreeLeafController::FindFirstByCondition(int32_t sessionId, int32_t kind, const uint8_t* key,
                                                   int32_t& position) {
    const int32_t n = page_->GetEntryCount();
    if (n == 0) return false;
    int32_t found;
    switch (kind) {
        case btree::kNone:
            position = 0;
            return true;
        // Mode 0 lands on the first entry of an equal run: key 5 gives slot 1. Key 6 is not found
        // and gives slot 3, the place where it would go.
        case btree::kEqual:
            position = page_->SearchPage(true, sessionId, 0, found, 0, nullptr, key);
            return found == 1;
        // Entry 0 is the first candidate, and it is below the key exactly when the search does not
        // stop at slot 0.
        case btree::kLess:
            position = 0;
            return page_->SearchPage(true, sessionId, 0, found, 0, nullptr, key) != 0;
        // Mode 1 lands on the last entry of an equal run, so a hit is stepped over: key 5 gives 2
        // and then 3. Key 6 gives 3 with no hit and stays there; key 8 ends at 4, which is n, so
        // this leaf has no answer.
        case btree::kGreater:
            position = page_->SearchPage(true, sessionId, 1, found, 0, nullptr, key);
            if (found == 1) ++position;
            return position < n;
        // Entry 0 qualifies if something lies before the key's place or the key itself was hit,
        // which also covers a hit at slot 0.
        case btree::kLessOrEqual: {
            const int32_t p = page_->SearchPage(true, sessionId, 0, found, 0, nullptr, key);
            position = 0;
            return found == 1 || p > 0;
        }
        case btree::kGreaterOrEqual:
            position = page_->SearchPage(true, sessionId, 0, found, 0, nullptr, key);
            return position < n;
        default:
            return false;
    }
}

// The mirror of the search above: it finds the last entry that meets the condition. Again the
// position counts only on true, as it can come out as -1 on false.
bool TVRDBTreeLeafController::FindLastByCondition(int32_t sessionId, int32_t kind, const uint8_t* key,
                                                  int32_t& position) {
    const int32_t n = page_->GetEntryCount();
    if (n == 0) return false;
    int32_t found;
    switch (kind) {
        case btree::kNone:
            position = n - 1;
            return true;
        case btree::kEqual:
            position = page_->SearchPage(true, sessionId, 1, found, 0, nullptr, key);
            return found == 1;
        // The slot before the equal run is the last one below the key: with 3, 5, 5, 8 and key 5
        // that is 1 - 1 = 0, and with key 3 it is -1, no entry.
        case btree::kLess:
            position = page_->SearchPage(true, sessionId, 0, found, 0, nullptr, key) - 1;
            return position >= 0;
        // Any entry above the key makes the last entry of the leaf the answer, so the search only
        // tells whether there is one.
        case btree::kGreater: {
            int32_t p = page_->SearchPage(true, sessionId, 1, found, 0, nullptr, key);
            if (found == 1) ++p;
            position = n - 1;
            return p < n;
        }
        // A hit is itself the last entry that qualifies, slot 2 for key 5. With key 6 the search
        // gives 3 and no hit, so the entry before, slot 2, is taken.
        case btree::kLessOrEqual:
            position = page_->SearchPage(true, sessionId, 1, found, 0, nullptr, key);
            if (found != 1) --position;
            return position >= 0;
        case btree::kGreaterOrEqual: {
            const int32_t p = page_->SearchPage(true, sessionId, 2, found, 0, nullptr, key);
            position = n - 1;
            return p < n;
        }
        default:
            return false;
    }
}

namespace {

// Copies entry i of the leaf to found, within the key reference's sizes
// (which the caller's buffers have); kept out of the search's own path.
[[gnu::noinline]] void CopyFoundEntry(const TVRDBTreePage& leaf, int32_t i, TVRDBTreeFoundEntry& found) {
    const TVRDBTreeKeyRef& keyRef = *leaf.GetKeyRef();
    std::memcpy(found.Key, leaf.EntryKey(i), static_cast<size_t>(std::min<int32_t>(leaf.GetKeySize(), keyRef.KeySize)));
    std::memcpy(found.Value, leaf.EntryValue(i),
                static_cast<size_t>(std::min<int32_t>(leaf.GetValueSize(), keyRef.ValueSize)));
}

}  // namespace

bool TVRDBTreeLeafController::FindByCondition(int32_t sessionId, bool forward, TVRDKeyPath& path, int32_t kind,
                                              const uint8_t* key, TVRDBTreeFoundEntry* found) {
    int32_t position;
    const bool ok = forward ? FindFirstByCondition(sessionId, kind, key, position)
                            : FindLastByCondition(sessionId, kind, key, position);
    if (ok) {
        path.Push(page_->GetPageNo(), position, page_->GetEntryCount());
        // The entry is copied while the leaf is still open, so the caller need not open the page
        // again to read it.
        if (found != nullptr) CopyFoundEntry(*page_, position, *found);
    }
    return ok;
}

// The buffer must hold the page's key size, and it is left as it was when the leaf is empty.
bool TVRDBTreeLeafController::GetFirstKey(int32_t, uint8_t* key) {
    if (page_->GetEntryCount() == 0) return false;
    std::memcpy(key, page_->EntryKey(0), page_->GetKeySize());
    return true;
}

bool TVRDBTreeLeafController::GetLastKey(int32_t, uint8_t* key) {
    const int32_t n = page_->GetEntryCount();
    if (n == 0) return false;
    std::memcpy(key, page_->EntryKey(n - 1), page_->GetKeySize());
    return true;
}

bool TVRDBTreeLeafController::GetFirstEntryData(int32_t, uint8_t* key, uint8_t* value) {
    if (page_->GetEntryCount() == 0) return false;
    std::memcpy(key, page_->EntryKey(0), page_->GetKeySize());
    std::memcpy(value, page_->EntryValue(0), page_->GetValueSize());
    return true;
}

bool TVRDBTreeLeafController::GetLastEntryData(int32_t, uint8_t* key, uint8_t* value) {
    const int32_t n = page_->GetEntryCount();
    if (n == 0) return false;
    std::memcpy(key, page_->EntryKey(n - 1), page_->GetKeySize());
    std::memcpy(value, page_->EntryValue(n - 1), page_->GetValueSize());
    return true;
}

// ---------------------------------------------------------------------------
// Nodes

int32_t TVRDBTreeNodeController::CompareRecordIdAt(int32_t sessionId, int32_t position, const uint8_t* recordId,
                                                   const uint8_t* key) {
    // Separators are only lower bounds: equal keys are settled against the
    // child subtree's true first entry.
    TVRDBTreePage child(page_->GetPageManager(), page_->GetKeyRef());
    // After deletes the child's first key may be above its separator. With separator 5 and a first
    // key of 7, a searched 5 ties with the separator but sorts before the child's first entry, so
    // the descent belongs in the child before.
    child.OpenPage(sessionId, page_->GetChildPageNo(position));
    EntryBuffer first(*page_);
    // A subtree without any entry gives nothing to compare with, and the searched entry then
    // counts as lying after the separator.
    if (!child.GetFirstEntryData(sessionId, first.key.data(), first.value.data())) return 1;
    // Key and value have been copied to the buffers, so the child is released before the
    // comparison, which may have to settle truncated columns by their records.
    child.ClosePage();
    TVRDBTreeKeyRef* keyRef = page_->GetKeyRef();
    const int32_t r = keyRef->CompareKeys(key, first.key.data(), first.value.data(), nullptr, sessionId, true);
    if (r != 0) return r;
    return keyRef->CompareLeafValues(recordId, first.value.data());
}

// Picks the one child whose range takes the entry. With 10 and 20 in slots 1 and 2, key 5 gives
// position 1 and child 0, key 15 position 2 and child 1, key 25 position 3 and child 2. On a hit
// the slot itself is the child.
int32_t TVRDBTreeNodeController::ChildToDescend(int32_t sessionId, const uint8_t* key, const uint8_t* recordId) {
    int32_t kind;
    const int32_t position = page_->SearchPage(false, sessionId, 2, kind, 1, recordId, key);
    return kind == 1 ? position : position - 1;
}

bool TVRDBTreeNodeController::InsertEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path,
                                          const uint8_t* recordId, bool refuseEqualKey) {
    const int32_t child = ChildToDescend(sessionId, key, recordId);
    // The step is pushed before the descent because a split or merge below receives this path and
    // finds its parents there. It is not taken back when the child returns false, so the path is
    // of use only after success.
    path.Push(page_->GetPageNo(), child, page_->GetEntryCount());
    TVRDBTreePage view(page_->GetPageManager(), page_->GetKeyRef());
    view.OpenPage(sessionId, page_->GetChildPageNo(child));
    return view.InsertEntry(sessionId, key, path, recordId, refuseEqualKey);
}

bool TVRDBTreeNodeController::DeleteEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path,
                                          const uint8_t* recordId) {
    // One child is enough here, unlike in FindEntry, because the search settles equal separators
    // by the value as well.
    const int32_t child = ChildToDescend(sessionId, key, recordId);
    path.Push(page_->GetPageNo(), child, page_->GetEntryCount());
    TVRDBTreePage view(page_->GetPageManager(), page_->GetKeyRef());
    view.OpenPage(sessionId, page_->GetChildPageNo(child));
    return view.DeleteEntry(sessionId, key, path, recordId);
}

size_t TVRDBTreeNodeController::DeleteRun(int32_t sessionId, TVRDKeyPath& path, const TVRDBTreeEntryRun& run,
                                          size_t first) {
    // Only the entry at first steers the descent. Later entries of the run that belong to other
    // leaves are left for a new descent from the root.
    const int32_t child = ChildToDescend(sessionId, run.Key(first), run.Value(first));
    path.Push(page_->GetPageNo(), child, page_->GetEntryCount());
    TVRDBTreePage view(page_->GetPageManager(), page_->GetKeyRef());
    view.OpenPage(sessionId, page_->GetChildPageNo(child));
    return view.DeleteRun(sessionId, path, run, first);
}

void TVRDBTreeNodeController::FreePages(int32_t sessionId, bool keepRoot) {
    if (page_->GetPageNo() == -1) return;
    // The children go first, since their page numbers are read from this page, which must
    // therefore still exist.
    for (int32_t i = 0; i < page_->GetEntryCount(); ++i) {
        TVRDBTreePage child(page_->GetPageManager(), page_->GetKeyRef());
        child.OpenPage(sessionId, page_->GetChildPageNo(i));
        child.FreePages(sessionId, keepRoot);
    }
    if (!(page_->IsRoot() && keepRoot)) page_->GetPageManager()->RemovePage(sessionId, page_->GetPageNo());
}

void TVRDBTreeNodeController::CheckIntegrity(int32_t sessionId, TVRDKeyPath& path) {
    TVRDBTreeKeyRef* keyRef = page_->GetKeyRef();
    const int32_t n = page_->GetEntryCount();
    const int32_t pageNo = page_->GetPageNo();
    const bool exact = !keyRef->HasTruncatedColumns();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t childNo = page_->GetChildPageNo(i);
        // A link back to this page or to an ancestor would make the check recurse without end.
        // This page is compared separately because it is pushed only further down.
        if (childNo == pageNo || path.ContainsPage(childNo)) RaiseIntegrity(20032, pageNo, i);
        TVRDBTreePage child(page_->GetPageManager(), keyRef);
        child.OpenPage(sessionId, childNo);
        // Only the links between this node's children: the first child's
        // previous and the last child's next belong to neighbouring nodes.
        if (i > 0 && child.GetPrevPage() != page_->GetChildPageNo(i - 1)) {
            throw EVRDException(20033, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d",
                                {pageNo, i});
        }
        if (i < n - 1 && child.GetNextPage() != page_->GetChildPageNo(i + 1)) {
            throw EVRDException(20034, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d",
                                {pageNo, i});
        }
        // The path holds exactly the ancestors while the child is checked, and the pop restores it
        // for the next sibling.
        path.Push(pageNo, i, n);
        child.CheckIntegrity(sessionId, path);
        path.Pop();
    }
    // Every separator against both neighbours: not above the first key of
    // its own subtree, not below the last key of the subtree before it.
    EntryBuffer last(*page_);
    // Two buffers are needed, as the last entry on the left and the first on the right are
    // compared with each other below.
    EntryBuffer first(*page_);
    // Starts at 1 because entry 0 has no child before it in this node, and its key may be the
    // all-zero one. Equal separators pass, since a run of one key can fill several children.
    for (int32_t i = 1; i < n; ++i) {
        if (i + 1 < n &&
            keyRef->CompareKeys(page_->EntryKey(i), page_->EntryKey(i + 1), nullptr, nullptr, sessionId, false) > 0) {
            RaiseIntegrity(20029, pageNo, i);
        }
        TVRDBTreePage left(page_->GetPageManager(), keyRef);
        left.OpenPage(sessionId, page_->GetChildPageNo(i - 1));
        const bool hasLast = left.GetLastEntryData(sessionId, last.key.data(), last.value.data());
        left.ClosePage();
        TVRDBTreePage right(page_->GetPageManager(), keyRef);
        right.OpenPage(sessionId, page_->GetChildPageNo(i));
        const bool hasFirst = right.GetFirstEntryData(sessionId, first.key.data(), first.value.data());
        right.ClosePage();
        // The separator may equal either neighbour. For a separator of 20, a left subtree ending
        // in 20 is right and one ending in 21 is not; a right subtree may begin with 20 or 22, but
        // not with 19. An empty subtree has nothing to compare.
        if (hasLast && keyRef->CompareKeys(last.key.data(), page_->EntryKey(i), nullptr, nullptr, sessionId, false) > 0) {
            RaiseIntegrity(20030, pageNo, i);
        }
        if (hasFirst &&
            keyRef->CompareKeys(first.key.data(), page_->EntryKey(i), nullptr, nullptr, sessionId, false) < 0) {
            RaiseIntegrity(20031, pageNo, i);
        }
        // Each leaf checks only pairs within itself, so the pair across the boundary of two
        // children is compared here, with the same strict order of values for equal keys.
        if (exact && hasLast && hasFirst &&
            keyRef->CompareKeys(last.key.data(), first.key.data(), nullptr, nullptr, sessionId, false) == 0 &&
            keyRef->CompareLeafValues(last.value.data(), first.value.data()) >= 0) {
            RaiseIntegrity(20194, pageNo, i);
        }
    }
}

// Gives the children that can hold a matching entry, not ones that surely do, so callers have to
// try them in turn. The examples below use separators 5, 5, 9 in slots 1 to 3.
bool TVRDBTreeNodeController::GetChildRange(int32_t sessionId, int32_t kind, const uint8_t* key, int32_t& first,
                                            int32_t& last) {
    const int32_t n = page_->GetEntryCount();
    if (n == 0) return false;
    first = 0;
    last = n - 1;
    // Without a key nothing can be ruled out, so every child stays in the range; a FindEntry by
    // value alone thus visits the tree until it hits.
    if (key == nullptr || kind == btree::kNone) return true;
    int32_t found;
    switch (kind) {
        case btree::kEqual: {
            const int32_t low = page_->SearchPage(false, sessionId, 0, found, 1, nullptr, key);
            // For key 5 the range is 0 to 2: the child before the first equal separator is
            // included because its last entries may hold the same key. Key 7 hits no separator,
            // the search gives 3, and only child 2 can hold it.
            if (found == 1) {
                first = std::max(low - 1, 0);
                last = page_->SearchPage(false, sessionId, 1, found, 1, nullptr, key);
            } else {
                first = last = low - 1;
            }
            break;
        }
        // A separator equal to the key bounds a child whose keys are all at
        // least the key: no "less" entry lies there, and none of the child
        // before is "greater". A separator that only ties with the key (see
        // MayTieWithoutEquality) may lead to either, so a tie widens the range
        // as for "less or equal" and "greater or equal".
        case btree::kLess:
            // For key 5 the strict case ends at child 0, the one before the first equal separator.
            // Where ties are possible the range reaches child 2, the last one whose separator
            // ties.
            if (page_->GetKeyRef()->MayTieWithoutEquality()) {
                const int32_t p = page_->SearchPage(false, sessionId, 1, found, 1, nullptr, key);
                last = found == 1 ? p : p - 1;
            } else {
                last = page_->SearchPage(false, sessionId, 0, found, 1, nullptr, key) - 1;
            }
            break;
        case btree::kGreater:
            // For key 5 the strict case starts at child 2, the last equal separator. Where ties
            // are possible it starts at child 0, as entries above the key may already lie before
            // the first tie.
            if (page_->GetKeyRef()->MayTieWithoutEquality()) {
                first = page_->SearchPage(false, sessionId, 0, found, 1, nullptr, key) - 1;
            } else {
                const int32_t p = page_->SearchPage(false, sessionId, 1, found, 1, nullptr, key);
                first = found == 1 ? p : p - 1;
            }
            break;
        case btree::kLessOrEqual: {
            const int32_t p = page_->SearchPage(false, sessionId, 1, found, 1, nullptr, key);
            last = found == 1 ? p : p - 1;
            break;
        }
        case btree::kGreaterOrEqual:
            first = page_->SearchPage(false, sessionId, 0, found, 1, nullptr, key) - 1;
            break;
        default:
            return false;
    }
    // Keeps the computed slots within the node's entries; a range that is empty after that means
    // no child can match.
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    return first <= last;
}

bool TVRDBTreeNodeController::FindEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path,
                                        const uint8_t* recordId) {
    int32_t first, last;
    if (!GetChildRange(sessionId, btree::kEqual, key, first, last)) return false;
    // Equal keys can spread over several children, so each child of the range is tried until one
    // holds the entry.
    for (int32_t i = first; i <= last; ++i) {
        path.Push(page_->GetPageNo(), i, page_->GetEntryCount());
        TVRDBTreePage child(page_->GetPageManager(), page_->GetKeyRef());
        child.OpenPage(sessionId, page_->GetChildPageNo(i));
        if (child.FindEntry(sessionId, key, path, recordId)) return true;
        // The failed step must go before the next sibling is pushed, or the path would hold two
        // entries for this level.
        path.Pop();
    }
    return false;
}

bool TVRDBTreeNodeController::GetFirstEntry(int32_t sessionId, TVRDKeyPath& path) {
    if (page_->GetEntryCount() == 0) return false;
    path.Push(page_->GetPageNo(), 0, page_->GetEntryCount());
    TVRDBTreePage child(page_->GetPageManager(), page_->GetKeyRef());
    child.OpenPage(sessionId, page_->GetChildPageNo(0));
    return child.GetFirstEntry(sessionId, path);
}

bool TVRDBTreeNodeController::GetLastEntry(int32_t sessionId, TVRDKeyPath& path) {
    const int32_t n = page_->GetEntryCount();
    if (n == 0) return false;
    path.Push(page_->GetPageNo(), n - 1, n);
    TVRDBTreePage child(page_->GetPageManager(), page_->GetKeyRef());
    child.OpenPage(sessionId, page_->GetChildPageNo(n - 1));
    return child.GetLastEntry(sessionId, path);
}

bool TVRDBTreeNodeController::FindByCondition(int32_t sessionId, bool forward, TVRDKeyPath& path, int32_t kind,
                                              const uint8_t* key, TVRDBTreeFoundEntry* found) {
    int32_t first, last;
    if (!GetChildRange(sessionId, kind, key, first, last)) return false;
    const int32_t n = page_->GetEntryCount();
    for (int32_t k = 0; k <= last - first; ++k) {
        // Children are visited in the direction of the search, so the first hit is the first or
        // last match of the whole subtree. With a range of 2 to 4, forward goes 2, 3, 4 and
        // backward 4, 3, 2.
        const int32_t i = forward ? first + k : last - k;
        path.Push(page_->GetPageNo(), i, n);
        TVRDBTreePage child(page_->GetPageManager(), page_->GetKeyRef());
        child.OpenPage(sessionId, page_->GetChildPageNo(i));
        // A child in the range may still have no match, for example when its separator equals the
        // key but its keys are all above it; the walk then goes on with the next child.
        if (child.FindByCondition(sessionId, forward, path, kind, key, found)) return true;
        path.Pop();
    }
    return false;
}

bool TVRDBTreeNodeController::GetFirstKey(int32_t sessionId, uint8_t* key) {
    if (page_->GetEntryCount() == 0) return false;
    TVRDBTreePage child(page_->GetPageManager(), page_->GetKeyRef());
    child.OpenPage(sessionId, page_->GetChildPageNo(0));
    return child.GetFirstKey(sessionId, key);
}

bool TVRDBTreeNodeController::GetLastKey(int32_t sessionId, uint8_t* key) {
    const int32_t n = page_->GetEntryCount();
    if (n == 0) return false;
    TVRDBTreePage child(page_->GetPageManager(), page_->GetKeyRef());
    child.OpenPage(sessionId, page_->GetChildPageNo(n - 1));
    return child.GetLastKey(sessionId, key);
}

// Follows the first child down to a leaf, so the answer is the entry really stored there and not
// the separator, which is only a lower bound. The buffers are filled at the leaf and outlive the
// views.
bool TVRDBTreeNodeController::GetFirstEntryData(int32_t sessionId, uint8_t* key, uint8_t* value) {
    if (page_->GetEntryCount() == 0) return false;
    TVRDBTreePage child(page_->GetPageManager(), page_->GetKeyRef());
    child.OpenPage(sessionId, page_->GetChildPageNo(0));
    return child.GetFirstEntryData(sessionId, key, value);
}

// Follows the last child of each level; a node has no copy of its subtree's last key, so only the
// leaf can tell.
bool TVRDBTreeNodeController::GetLastEntryData(int32_t sessionId, uint8_t* key, uint8_t* value) {
    const int32_t n = page_->GetEntryCount();
    if (n == 0) return false;
    TVRDBTreePage child(page_->GetPageManager(), page_->GetKeyRef());
    child.OpenPage(sessionId, page_->GetChildPageNo(n - 1));
    return child.GetLastEntryData(sessionId, key, value);
}

}  // namespace vrd
