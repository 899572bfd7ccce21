/*
 * Keeps a B+tree that maps a data page number to a 16-bit count or byte total, and uses it to find
 * pages with room and to turn record numbers into page positions. Lookups descend from rootPageNo_
 * and fill a TVRDKeyPath, whose last level names a leaf and slot; OpenLeafAt turns that path into
 * an open leaf. A changed value is written in place, while entries that appear or vanish go
 * through ChangeEntry and a fresh descent. CreateIndex or SetRootPageNo must supply a root first,
 * or lookups raise.
 */
#include "engine/core/btree/btree_page_index.h"

#include "engine/core/btree/btree_walk.h"

#include <cstddef>
#include <cstring>

#include "engine/core/btree/btree_page.h"
#include "engine/core/btree/btree_path_walk.h"
#include "engine/core/base/exception.h"
#include "engine/core/pages/page_manager.h"

namespace vrd {

namespace {

// The largest number StoreValue can keep: its cast drops higher bits, so 65536 would be stored as
// 0. AddToEntry, AddItem and RemoveItem test against this before they store.
constexpr int32_t kMaxValue = 65535;

// The key bytes are the integer as it lies in memory, so StoreKey and ReadKey must stay a pair.
// memcpy also spares the page bytes any alignment rule.
void StoreKey(uint8_t (&key)[4], int32_t pageNo) { std::memcpy(key, &pageNo, 4); }

void StoreValue(uint8_t (&value)[2], int32_t v) {
    const auto u = static_cast<uint16_t>(v);
    std::memcpy(value, &u, 2);
}

int32_t ReadKey(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Reading through uint16_t keeps the result in 0 to 65535: a stored 40000 comes back as 40000,
// where a signed 16-bit read would give -25536.
int32_t ReadValue(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

TVRDBTreePageIndex::TVRDBTreePageIndex(TVRDPageManager* pageManager) : pageManager_(pageManager) {}

void TVRDBTreePageIndex::CollectPages(int32_t sessionId, std::vector<int32_t>& pages) {
    CollectTreePages(pageManager_, &keyRef_, sessionId, rootPageNo_, pages);
}

// rootPageNo_ is set last, so an exception while the page is allocated or formatted leaves the
// former number in place. A tree that was there before is not freed here.
void TVRDBTreePageIndex::CreateIndex(int32_t sessionId) {
    TVRDBTreePage root(pageManager_, &keyRef_);
    root.AllocatePage(sessionId);
    root.InitRootLeaf();
    root.SetModified();
    rootPageNo_ = root.GetPageNo();
}

void TVRDBTreePageIndex::DropIndex(int32_t sessionId) {
    if (rootPageNo_ == -1) return;
    {
        // The root's page object ends with this block, before the number is forgotten. If freeing
        // raises, rootPageNo_ still names the root.
        TVRDBTreePage root(pageManager_, &keyRef_);
        root.OpenPage(sessionId, rootPageNo_);
        root.FreePages(sessionId, false);
    }
    rootPageNo_ = -1;
}

void TVRDBTreePageIndex::EmptyIndex(int32_t sessionId) {
    if (rootPageNo_ == -1) return;
    TVRDBTreePage root(pageManager_, &keyRef_);
    root.OpenPage(sessionId, rootPageNo_);
    // True keeps the root page itself, unlike the call in DropIndex. The root number therefore
    // stays valid and the owner's copy of it needs no update.
    root.FreePages(sessionId, true);
    root.InitRootLeaf();
    root.SetModified();
}

bool TVRDBTreePageIndex::EdgeEntry(int32_t sessionId, TVRDKeyPath& path, bool first) {
    if (rootPageNo_ == -1)
        throw EVRDException(first ? 20115 : 20116, "Index error: invalid page number");
    // A path may be reused from an earlier position; it is emptied so that the descent starts
    // without old levels.
    path.Clear();
    TVRDBTreePage root(pageManager_, &keyRef_);
    root.OpenPage(sessionId, rootPageNo_);
    return first ? root.GetFirstEntry(sessionId, path) : root.GetLastEntry(sessionId, path);
}

bool TVRDBTreePageIndex::GetFirstEntry(int32_t sessionId, TVRDKeyPath& path) {
    return EdgeEntry(sessionId, path, true);
}

bool TVRDBTreePageIndex::GetLastEntry(int32_t sessionId, TVRDKeyPath& path) {
    return EdgeEntry(sessionId, path, false);
}

bool TVRDBTreePageIndex::GetNextEntry(int32_t sessionId, TVRDKeyPath& path) {
    return StepKeyPath(pageManager_, &keyRef_, sessionId, path, true, {20099, 20100});
}

bool TVRDBTreePageIndex::GetPriorEntry(int32_t sessionId, TVRDKeyPath& path) {
    return StepKeyPath(pageManager_, &keyRef_, sessionId, path, false, {20101, 20102});
}

// Shared by the exact and the nearest lookup. The page number is turned into key bytes first,
// because the tree compares keys in their stored form.
bool TVRDBTreePageIndex::SearchKey(int32_t sessionId, int32_t pageNo, bool forward, int32_t kind,
                                   TVRDKeyPath& path) {
    if (rootPageNo_ == -1) throw EVRDException(20117, "Index error: invalid page number");
    uint8_t key[4];
    StoreKey(key, pageNo);
    path.Clear();
    TVRDBTreePage root(pageManager_, &keyRef_);
    root.OpenPage(sessionId, rootPageNo_);
    return root.FindByCondition(sessionId, forward, path, kind, key);
}

bool TVRDBTreePageIndex::FindKey(int32_t sessionId, int32_t pageNo, TVRDKeyPath& path) {
    return SearchKey(sessionId, pageNo, true, btree::kEqual, path);
}

bool TVRDBTreePageIndex::FindNearEntry(int32_t sessionId, int32_t pageNo, bool next, TVRDKeyPath& path) {
    // The comparisons are strict, so pageNo itself is not returned. With pages 4, 7 and 9 indexed,
    // next from 7 gives 9, next from 5 gives 7, and prior from 5 gives 4.
    return SearchKey(sessionId, pageNo, next, next ? btree::kGreater : btree::kLess, path);
}

// The leaf object belongs to the caller, so the page stays open after the return and the slot can
// be used on it at once.
int32_t TVRDBTreePageIndex::OpenLeafAt(int32_t sessionId, const TVRDKeyPath& path, int32_t code,
                                       TVRDBTreePage& leaf) {
    if (path.GetLevelCount() <= 0) throw EVRDException(code, "Index error: invalid position");
    leaf.OpenPage(sessionId, path.Leaf().PageNo);
    const int32_t slot = path.Leaf().Slot;
    // The path may be older than the leaf's present content, so the slot is compared with the
    // current entry count. This proves that an entry exists there, not that it is the one the path
    // was made for.
    if (slot < 0 || slot >= leaf.GetEntryCount()) throw EVRDException(code, "Index error: invalid position");
    return slot;
}

int32_t TVRDBTreePageIndex::GetKey(int32_t sessionId, const TVRDKeyPath& path) {
    TVRDBTreePage leaf(pageManager_, &keyRef_);
    // The argument is evaluated before EntryKey runs, so the leaf is already open when its key is
    // read.
    return ReadKey(leaf.EntryKey(OpenLeafAt(sessionId, path, 20103, leaf)));
}

// count is the wanted size of keys as a whole, including what the caller left in it; if keys is
// already that long, nothing is read and the path is not checked.
void TVRDBTreePageIndex::CollectKeys(int32_t sessionId, TVRDKeyPath& path, bool next, size_t count,
                                     std::vector<int32_t>& keys) {
    while (keys.size() < count) {
        {
            // The leaf lives in this inner block so that it is given back before the step to the
            // neighbour walks the tree again.
            TVRDBTreePage leaf(pageManager_, &keyRef_);
            int32_t slot = OpenLeafAt(sessionId, path, 20103, leaf);
            const int32_t entries = leaf.GetEntryCount();
            for (;;) {
                keys.push_back(ReadKey(leaf.EntryKey(slot)));
                const int32_t following = next ? slot + 1 : slot - 1;
                // Leaving here keeps slot on the entry just taken. From slot 3 of a five-entry
                // leaf going forward, slots 3 and 4 are taken, following becomes 5, and slot stays
                // 4.
                if (keys.size() >= count || following < 0 || following >= entries) break;
                slot = following;
            }
            // The path must stand on the last entry taken before it is stepped; from its old slot
            // the step would deliver entries of this leaf a second time.
            path.GetLevel(path.GetLevelCount() - 1).Slot = slot;
        }
        // Tested before the step, so a full list leaves the path on the last key delivered and not
        // one entry beyond it.
        if (keys.size() >= count) return;
        // On to the neighbouring leaf, through the parents.
        if (!(next ? GetNextEntry(sessionId, path) : GetPriorEntry(sessionId, path))) return;
    }
}

int32_t TVRDBTreePageIndex::GetValue(int32_t sessionId, const TVRDKeyPath& path) {
    TVRDBTreePage leaf(pageManager_, &keyRef_);
    return ReadValue(leaf.EntryValue(OpenLeafAt(sessionId, path, 20107, leaf)));
}

// Overwrites the number without asking ValueLimit and without taking out an entry that becomes 0.
// The caller must pass 1 to 65535 to keep the tree's invariants; AddItem and RemoveItem do those
// checks themselves.
void TVRDBTreePageIndex::SetValue(int32_t sessionId, const TVRDKeyPath& path, int32_t value) {
    TVRDBTreePage leaf(pageManager_, &keyRef_);
    const int32_t slot = OpenLeafAt(sessionId, path, 20108, leaf);
    uint8_t v[2];
    StoreValue(v, value);
    leaf.SetEntryValue(slot, v);
    leaf.SetModified();
}

// The leaf is closed again on return, so a spot from here is a place to look, which AddItemAt
// checks before it writes.
bool TVRDBTreePageIndex::TryLeaf(int32_t sessionId, int32_t leafPageNo, bool backwards, int32_t size,
                                 int32_t& pageNo, TVRDPageIndexSpot* spot) {
    TVRDBTreePage leaf(pageManager_, &keyRef_);
    leaf.OpenPage(sessionId, leafPageNo);
    return TryLeaf(leaf, leafPageNo, backwards, size, pageNo, spot);
}

bool TVRDBTreePageIndex::TryLeaf(TVRDBTreePage& leaf, int32_t leafPageNo, bool backwards, int32_t size,
                                 int32_t& pageNo, TVRDPageIndexSpot* spot) {
    const int32_t n = leaf.GetEntryCount();
    // At most n - 1 entries: the neighbouring leaf's pass sees the rest of a
    // one-leaf tree, and of a larger tree the entries nearest the middle are
    // left alone.
    const int32_t tries = n > 1 ? n - 1 : n;
    // An empty leaf ends here, before EntryKey is asked for a slot 0 that does not exist.
    if (tries <= 0) return false;
    // The entries are read in place: a miss looks at every entry of the
    // leaf, which for a table of many full pages is most of an insert.
    const uint8_t* first = leaf.EntryKey(0);
    // Entries are stepped over by raw offset: each starts GetEntrySize() bytes after the one
    // before, and its value follows the key's GetKeySize() bytes.
    const int32_t step = leaf.GetEntrySize();
    const int32_t valueAt = leaf.GetKeySize();
    // The limit depends on size and not on the entry, so one virtual call serves the whole scan.
    // The test below is the one CanAddItem makes. A limit of 0 or less matches nothing, since
    // values are not negative.
    const int32_t limit = ValueLimit(size);
    for (int32_t t = 0; t < tries; ++t) {
        // With three entries there are two tries: backwards reads slots 2 and 1, forwards reads 0
        // and 1, so the two passes over a single leaf cover it all.
        const int32_t slot = backwards ? n - 1 - t : t;
        const uint8_t* entry = first + static_cast<ptrdiff_t>(slot) * step;
        if (ReadValue(entry + valueAt) < limit) {
            pageNo = ReadKey(entry);
            if (spot != nullptr) *spot = {leafPageNo, slot};
            return true;
        }
    }
    return false;
}

bool TVRDBTreePageIndex::FindPageWithSpace(int32_t sessionId, int32_t size, int32_t& pageNo,
                                           TVRDPageIndexSpot* spot) {
    if (rootPageNo_ == -1) throw EVRDException(20116, "Index error: invalid page number");
    // The root is read once for both passes; a root that is the only leaf
    // (every table of up to some thousand pages) is where both look.
    TVRDBTreePage root(pageManager_, &keyRef_);
    root.OpenPage(sessionId, rootPageNo_);
    if (root.IsLeaf())
        return TryLeaf(root, rootPageNo_, true, size, pageNo, spot) ||
               TryLeaf(root, rootPageNo_, false, size, pageNo, spot);
    TVRDKeyPath path;
    // The path serves just to name the edge leaf; TryLeaf then scans from that leaf's own end.
    if (root.GetLastEntry(sessionId, path) && TryLeaf(sessionId, path.Leaf().PageNo, true, size, pageNo, spot))
        return true;
    path.Clear();
    if (root.GetFirstEntry(sessionId, path) && TryLeaf(sessionId, path.Leaf().PageNo, false, size, pageNo, spot))
        return true;
    // False does not mean that all data pages are full, because leaves between the last and the
    // first are not looked at.
    return false;
}

bool TVRDBTreePageIndex::FillPageWithSpace(int32_t sessionId, int32_t size, TVRDPageIndexFill& fill) {
    if (rootPageNo_ == -1) throw EVRDException(20116, "Index error: invalid page number");
    // The search of FindPageWithSpace, each leaf opened in leaf so that the
    // one with the page stays open for the addition.
    TVRDBTreePage root(pageManager_, &keyRef_);
    root.OpenPage(sessionId, rootPageNo_);
    // Declared outside the loop so that the leaf with the hit is still open when found is used
    // after it.
    TVRDBTreePage leaf(pageManager_, &keyRef_);
    TVRDBTreePage* found = nullptr;
    int32_t pageNo = -1;
    TVRDPageIndexSpot spot;
    if (root.IsLeaf()) {
        if (TryLeaf(root, rootPageNo_, true, size, pageNo, &spot) ||
            TryLeaf(root, rootPageNo_, false, size, pageNo, &spot))
            found = &root;
    } else {
        TVRDKeyPath path;
        // The last leaf comes first, and the same flag sets the scan direction: backwards in the
        // last leaf, forwards in the first.
        for (const bool last : {true, false}) {
            path.Clear();
            if (!(last ? root.GetLastEntry(sessionId, path) : root.GetFirstEntry(sessionId, path))) continue;
            const int32_t leafPageNo = path.Leaf().PageNo;
            leaf.OpenPage(sessionId, leafPageNo);
            if (TryLeaf(leaf, leafPageNo, last, size, pageNo, &spot)) {
                found = &leaf;
                break;
            }
        }
        // A root that is not the leaf is no longer needed and is not held during Fill. When the
        // root is itself the leaf, it must stay open for the addition.
        root.ClosePage();
    }
    if (found == nullptr) return false;
    // Fill runs before the entry changes, so an exception from it leaves the index value
    // untouched. It must not alter the tree, since spot.Slot is used afterwards without another
    // key check.
    fill.Fill(pageNo);
    // Nothing changed the tree since the search: the entry takes size as it
    // did then.
    if (!AddToEntry(*found, spot.Slot, size)) throw EVRDException(20106, "Cannot add data item to page. Page is full");
    return true;
}

// Refusal is an answer and not an exception, which lets AddItem close the leaf before raising and
// lets AddItemAt fall back.
bool TVRDBTreePageIndex::AddToEntry(TVRDBTreePage& leaf, int32_t slot, int32_t size) {
    const int32_t value = ReadValue(leaf.EntryValue(slot));
    // Both tests are needed: the record limit ignores size, so the sum needs its own 16-bit check.
    // With 10 records per page, 9 plus 1 is accepted and 10 is refused. With a BLOB page data size
    // of 100 and size 30 the limit is 68, so 67 grows to 97 and 68 is refused.
    if (!CanAddItem(value, size) || value + size > kMaxValue) return false;
    uint8_t v[2];
    StoreValue(v, value + size);
    leaf.SetEntryValue(slot, v);
    leaf.SetModified();
    return true;
}

void TVRDBTreePageIndex::AddItem(int32_t sessionId, int32_t size, int32_t pageNo) {
    if (rootPageNo_ == -1) throw EVRDException(20118, "Index error: invalid page number");
    TVRDKeyPath path;
    if (!FindKey(sessionId, pageNo, path)) {
        // A new entry skips CanAddItem, so this range check alone keeps out 0, which no entry may
        // hold, and numbers too large for 16 bits.
        if (size < 1 || size > kMaxValue) throw EVRDException(20106, "Cannot add data item to page. Page is full");
        ChangeEntry(sessionId, pageNo, size, true);
        return;
    }
    // The leaf is read and written in one visit; the refusal is raised once
    // it is given back.
    bool added = false;
    {
        TVRDBTreePage leaf(pageManager_, &keyRef_);
        added = AddToEntry(leaf, OpenLeafAt(sessionId, path, 20107, leaf), size);
    }
    if (!added) throw EVRDException(20106, "Cannot add data item to page. Page is full");
}

void TVRDBTreePageIndex::AddItemAt(int32_t sessionId, int32_t size, int32_t pageNo, const TVRDPageIndexSpot& spot) {
    bool added = false;
    if (rootPageNo_ != -1 && spot.LeafPageNo != -1) {
        TVRDBTreePage leaf(pageManager_, &keyRef_);
        leaf.OpenPage(sessionId, spot.LeafPageNo);
        // The order matters: the page must be a leaf and the slot within it before the key there
        // can be read. The key comparison then catches a slot that has since passed to another
        // data page.
        if (leaf.IsLeaf() && spot.Slot >= 0 && spot.Slot < leaf.GetEntryCount() &&
            ReadKey(leaf.EntryKey(spot.Slot)) == pageNo)
            added = AddToEntry(leaf, spot.Slot, size);
    }
    // Reached for an unusable spot and also for a refused addition. In the second case AddItem
    // finds the same entry, is refused again and raises 20106, so the error is the same on both
    // routes.
    if (!added) AddItem(sessionId, size, pageNo);
}

void TVRDBTreePageIndex::RemoveItem(int32_t sessionId, int32_t size, int32_t newValue, int32_t pageNo) {
    if (rootPageNo_ == -1) throw EVRDException(20110, "Invalid page number");
    // The leaf is read and written in one visit; a refusal is raised once it
    // is given back, and an entry that leaves goes by its own descent.
    int32_t value = 0;
    int32_t refusal = 0;
    {
        TVRDBTreePage leaf(pageManager_, &keyRef_);
        int32_t slot = -1;
        const LastRemoved last = lastRemoved_;
        // Cleared before any work, so an exception or a removed entry leaves no remembered place
        // behind. It is filled again once a new value has been stored.
        lastRemoved_ = {};
        // The slot is checked to hold the page's entry still: an entry
        // added or taken out of the leaf since moves the others.
        if (last.PageNo == pageNo && last.SessionId == sessionId && last.Root == rootPageNo_ &&
            last.Epoch == pageManager_->GetLetGoEpoch() && pageManager_->HoldsChangedCopy(sessionId, last.LeafPageNo)) {
            leaf.OpenPage(sessionId, last.LeafPageNo);
            if (leaf.IsLeaf() && last.Slot < leaf.GetEntryCount() && ReadKey(leaf.EntryKey(last.Slot)) == pageNo)
                slot = last.Slot;
        }
        // Holds good if the remembered slot was confirmed; otherwise the descent below replaces
        // it.
        int32_t leafPageNo = last.LeafPageNo;
        if (slot < 0) {
            TVRDKeyPath path;
            if (!FindKey(sessionId, pageNo, path)) throw EVRDException(20111, "Invalid page number");
            slot = OpenLeafAt(sessionId, path, 20107, leaf);
            leafPageNo = path.Leaf().PageNo;
        }
        value = ReadValue(leaf.EntryValue(slot));
        int32_t result = newValue;
        // A negative newValue means subtract: value 5 with size 1 gives 4, value 1 gives 0 and
        // leads to deletion, and value 1 with size 2 is refused. For newValue of 0 or more, size
        // plays no part.
        if (newValue < 0) {
            // Taking away more than the page holds would wrap the 16-bit value.
            if (value == 0 || value < size) refusal = 20112;
            result = value - size;
        } else if (newValue > kMaxValue) {
            refusal = 20106;
        }
        // A result of 0 is not written. Control leaves the block instead, which closes the leaf
        // before ChangeEntry descends to delete the entry.
        if (refusal == 0 && result != 0) {
            uint8_t v[2];
            StoreValue(v, result);
            leaf.SetEntryValue(slot, v);
            leaf.SetModified();
            // Root, session and epoch are saved with the position because the next call compares
            // all of them before it trusts the slot.
            lastRemoved_ = {pageNo, leafPageNo, slot, rootPageNo_, sessionId, pageManager_->GetLetGoEpoch()};
            return;
        }
    }
    if (refusal == 20112) throw EVRDException(20112, "Index error: page is empty");
    if (refusal == 20106) throw EVRDException(20106, "Cannot add data item to page. Page is full");
    // The old value is passed, which the entry still holds because the leaf was not written.
    ChangeEntry(sessionId, pageNo, value, false);
}

// Callers use FindKey first, so an insert is for an absent page and a delete for a present one.
// rootPageNo_ is not set again afterwards, so the tree must keep its root at the same page number
// as it grows or shrinks.
void TVRDBTreePageIndex::ChangeEntry(int32_t sessionId, int32_t pageNo, int32_t value, bool insert) {
    uint8_t key[4];
    uint8_t entryValue[2];
    StoreKey(key, pageNo);
    StoreValue(entryValue, value);
    TVRDKeyPath path;
    TVRDBTreePage root(pageManager_, &keyRef_);
    root.OpenPage(sessionId, rootPageNo_);
    if (insert)
        root.InsertEntry(sessionId, key, path, entryValue);
    else
        root.DeleteEntry(sessionId, key, path, entryValue);
}

// Descends once to the first leaf and then follows the next-page links, without going back through
// the parents. The visitor runs while the leaf is open, so it must not change the index. An index
// without a root raises 20115; an empty tree calls no visitor.
template <typename Visit>
void TVRDBTreePageIndex::ForEachEntry(int32_t sessionId, Visit&& visit) {
    TVRDKeyPath path;
    if (!GetFirstEntry(sessionId, path)) return;
    int32_t leafPageNo = path.Leaf().PageNo;
    TVRDBTreeChainGuard chain;
    while (leafPageNo != -1) {
        chain.Step(leafPageNo);
        TVRDBTreePage leaf(pageManager_, &keyRef_);
        leaf.OpenPage(sessionId, leafPageNo);
        const int32_t n = leaf.GetEntryCount();
        for (int32_t i = 0; i < n; ++i)
            if (!visit(ReadKey(leaf.EntryKey(i)), ReadValue(leaf.EntryValue(i)))) return;
        // Read while the leaf is still open; its page object ends with this turn, before the next
        // leaf is opened.
        leafPageNo = leaf.GetNextPage();
    }
}

// ---------------------------------------------------------------- record pages

int32_t TVRDBTreeRecordPageIndex::ValueLimit(int32_t /*size*/) { return RecordsPerPage; }

bool TVRDBTreeRecordPageIndex::GetFirstPage(int32_t sessionId, int32_t& pageNo) {
    TVRDKeyPath path;
    if (!GetFirstEntry(sessionId, path)) return false;
    pageNo = GetKey(sessionId, path);
    return true;
}

bool TVRDBTreeRecordPageIndex::GetLastPage(int32_t sessionId, int32_t& pageNo) {
    TVRDKeyPath path;
    if (!GetLastEntry(sessionId, path)) return false;
    pageNo = GetKey(sessionId, path);
    return true;
}

bool TVRDBTreeRecordPageIndex::Neighbour(int32_t sessionId, int32_t pageNo, int32_t& neighbour, bool next) {
    // Checked here so that a missing root gives this method's own codes; SearchKey would raise
    // 20117.
    if (GetRootPageNo() == -1) throw EVRDException(next ? 20104 : 20105, "Invalid page number");
    TVRDKeyPath path;
    if (!FindNearEntry(sessionId, pageNo, next, path)) return false;
    neighbour = GetKey(sessionId, path);
    return true;
}

bool TVRDBTreeRecordPageIndex::GetNextPage(int32_t sessionId, int32_t pageNo, int32_t& neighbour) {
    return Neighbour(sessionId, pageNo, neighbour, true);
}

bool TVRDBTreeRecordPageIndex::GetPriorPage(int32_t sessionId, int32_t pageNo, int32_t& neighbour) {
    return Neighbour(sessionId, pageNo, neighbour, false);
}

void TVRDBTreeRecordPageIndex::FindPageByRecNo(int32_t sessionId, int32_t& pageNo, int32_t& position,
                                               int64_t recNo) {
    bool found = false;
    // A negative number must not enter the walk: -1 would match the first page and yield position
    // -1. It raises the same error as a number past the end.
    if (recNo >= 0) {
        int64_t before = 0;
        ForEachEntry(sessionId, [&](int32_t page, int32_t count) {
            // Strictly greater, because positions start at 0. With page 10 holding 3 records and
            // page 12 holding 4, record 5 skips page 10 and becomes page 12, position 2; record 3
            // is page 12, position 0.
            if (before + count > recNo) {
                pageNo = page;
                position = static_cast<int32_t>(recNo - before);
                found = true;
                return false;
            }
            before += count;
            return true;
        });
    }
    if (!found) throw EVRDException(20113, "Cannot set RecNo greater than RecordCount");
}

// The reverse walk: with 3 records in page 10, position 2 of page 12 gives 3 + 2 = 5. The position
// is added as given, without comparing it with the page's count.
int64_t TVRDBTreeRecordPageIndex::GetRecNo(int32_t sessionId, int32_t pageNo, int32_t position) {
    int64_t before = 0;
    bool found = false;
    ForEachEntry(sessionId, [&](int32_t page, int32_t count) {
        if (page == pageNo) {
            found = true;
            return false;
        }
        before += count;
        return true;
    });
    if (!found) throw EVRDException(20114, "Invalid page number");
    return before + position;
}

int64_t TVRDBTreeRecordPageIndex::CheckRecordCount(int32_t sessionId, int64_t expectedCount) {
    int64_t sum = 0;
    ForEachEntry(sessionId, [&](int32_t, int32_t count) {
        sum += count;
        // The visitor does not stop early, so the sum covers the whole leaf chain; an empty tree
        // sums to 0.
        return true;
    });
    if (sum != expectedCount)
        throw EVRDException(
            20292, "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, MostUpdated.RecordCount=%d",
            {sum, expectedCount});
    return sum;
}

// ---------------------------------------------------------------- BLOB pages

int32_t TVRDBTreeBlobPageIndex::ValueLimit(int32_t size) { return GetPageManager()->GetPageDataSize() - 2 - size; }

// Stored values are read as 0 to 65535, so -1 cannot be mistaken for one. An index without a root
// raises 20117 from FindKey instead.
int32_t TVRDBTreeBlobPageIndex::GetUsedSpace(int32_t sessionId, int32_t pageNo) {
    TVRDKeyPath path;
    if (!FindKey(sessionId, pageNo, path)) return -1;
    return GetValue(sessionId, path);
}

}  // namespace vrd
