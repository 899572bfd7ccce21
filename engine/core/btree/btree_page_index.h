#pragma once
// Page indexes: a disk table's directories of its own data pages, each a
// B+tree keyed by the data page number (a signed 32-bit key) whose leaf
// value is an unsigned 16-bit number.
//
//  - TVRDBTreeRecordPageIndex: the value is the number of records in the
//    page. Record numbers are counted over the pages in page-number order, so
//    a record number becomes a page and a position (and back) by adding up
//    page counts.
//  - TVRDBTreeBlobPageIndex: the value is the number of bytes used in the
//    BLOB page.
//
// Invariants:
//  - each data page has at most one entry, and no entry holds the value 0: a
//    page whose value falls to 0 leaves the tree;
//  - a value never exceeds 65,535 (the leaf holds 16 bits): an addition that
//    would pass it is refused like an addition to a full page, and a removal
//    of more than the page holds like one from an empty page;
//  - the tree's pages are index pages (type 12) of the table's page manager;
//    no operation holds a page beyond its return (FillPageWithSpace holds
//    its leaf while its caller fills the data page it found).
//
// Finding a page with room looks only at the last and the first leaf (see
// FindPageWithSpace), so it never reads more than two leaves.

#include <cstdint>
#include <vector>

#include "engine/core/btree/btree_key.h"
#include "engine/core/pages/key_path.h"

namespace vrd {

class TVRDBTreePage;
class TVRDPageManager;

// Where FindPageWithSpace found its page's entry: the leaf and the slot.
struct TVRDPageIndexSpot {
    int32_t LeafPageNo = -1;
    int32_t Slot = -1;
};

// What FillPageWithSpace does with the page it found, before the page's
// entry grows: the item goes into the data page. It must not change the
// page index.
class TVRDPageIndexFill {
public:
    virtual void Fill(int32_t pageNo) = 0;

protected:
    ~TVRDPageIndexFill() = default;
};

class TVRDBTreePageIndex {
public:
    explicit TVRDBTreePageIndex(TVRDPageManager* pageManager);
    virtual ~TVRDBTreePageIndex() = default;
    TVRDBTreePageIndex(const TVRDBTreePageIndex&) = delete;
    TVRDBTreePageIndex& operator=(const TVRDBTreePageIndex&) = delete;

    // Whether an entry holding value may take size more: while the value is
    // below ValueLimit (size).
    bool CanAddItem(int32_t value, int32_t size) { return value < ValueLimit(size); }
    virtual int32_t ValueLimit(int32_t size) = 0;

    // A new root leaf for the session.
    void CreateIndex(int32_t sessionId);
    // Every page goes (nothing without a root); the index has no root after.
    void DropIndex(int32_t sessionId);
    // Every page but the root goes; the root becomes an empty leaf again.
    void EmptyIndex(int32_t sessionId);
    // The owner restores the root page number it keeps in the table's state.
    void SetRootPageNo(int32_t pageNo) { rootPageNo_ = pageNo; }
    int32_t GetRootPageNo() const { return rootPageNo_; }
    TVRDPageManager* GetPageManager() const { return pageManager_; }
    // Appends every page of the tree (btree_walk.h).
    void CollectPages(int32_t sessionId, std::vector<int32_t>& pages);

    // False for an empty tree; without a root 20115 / 20116.
    bool GetFirstEntry(int32_t sessionId, TVRDKeyPath& path);
    bool GetLastEntry(int32_t sessionId, TVRDKeyPath& path);
    // False at the end, the path unchanged.
    bool GetNextEntry(int32_t sessionId, TVRDKeyPath& path);
    bool GetPriorEntry(int32_t sessionId, TVRDKeyPath& path);
    // The entry of a data page; without a root 20117.
    bool FindKey(int32_t sessionId, int32_t pageNo, TVRDKeyPath& path);
    // The entry of the nearest data page after (next) or before pageNo,
    // whether or not pageNo itself is in the tree; False when there is none.
    // Without a root 20117.
    bool FindNearEntry(int32_t sessionId, int32_t pageNo, bool next, TVRDKeyPath& path);
    // The data page number, the value at a path; writing the value marks the
    // leaf modified. A path without levels: 20103, 20107, 20108.
    int32_t GetKey(int32_t sessionId, const TVRDKeyPath& path);
    // The data page numbers of the entry at path and the ones after it
    // (next) or before it, appended to keys until they hold count, each leaf
    // read once for all its entries; the path is left at the last entry
    // taken. A path without levels: 20103.
    void CollectKeys(int32_t sessionId, TVRDKeyPath& path, bool next, size_t count, std::vector<int32_t>& keys);
    int32_t GetValue(int32_t sessionId, const TVRDKeyPath& path);
    void SetValue(int32_t sessionId, const TVRDKeyPath& path, int32_t value);

    // A page whose value passes CanAddItem (value, size): the last leaf from
    // its last entry backwards, then the first leaf from its first entry
    // forwards, each at most entry count - 1 entries (one for a single entry).
    // spot, when given, is where the entry was found.
    bool FindPageWithSpace(int32_t sessionId, int32_t size, int32_t& pageNo, TVRDPageIndexSpot* spot = nullptr);
    // A page not in the tree enters it with value size (CanAddItem is not
    // asked); else CanAddItem must hold (20106) and the value grows by size.
    // Without a root 20118.
    void AddItem(int32_t sessionId, int32_t size, int32_t pageNo);
    // AddItem for the page FindPageWithSpace found at spot, the tree not
    // changed since: the entry's leaf is read and written without a descent
    // from the root. A spot that no longer holds the page's entry goes
    // through AddItem.
    void AddItemAt(int32_t sessionId, int32_t size, int32_t pageNo, const TVRDPageIndexSpot& spot);
    // FindPageWithSpace, then fill.Fill(page), then AddItemAt for that page,
    // with the entry's leaf read once and held from the search to the
    // addition. False when no page has room (fill is not called). A Fill that
    // raises leaves the entry as it was.
    bool FillPageWithSpace(int32_t sessionId, int32_t size, TVRDPageIndexFill& fill);
    // newValue below 0 takes size away (20112 from a page holding 0 or less
    // than size); else newValue is stored. A result of 0 takes the page out.
    // Without a root 20110; a page not in the tree 20111.
    void RemoveItem(int32_t sessionId, int32_t size, int32_t newValue, int32_t pageNo);

protected:
    // Calls visit (page number, value) for every entry in page-number order
    // until it answers False.
    template <typename Visit>
    void ForEachEntry(int32_t sessionId, Visit&& visit);

private:
    bool EdgeEntry(int32_t sessionId, TVRDKeyPath& path, bool first);
    // The entry the tree's search for pageNo under the comparison kind
    // finds, walking forward or backward; without a root 20117.
    bool SearchKey(int32_t sessionId, int32_t pageNo, bool forward, int32_t kind, TVRDKeyPath& path);
    // Opens the leaf of the path's last level and gives its slot; a path
    // without levels or a slot beyond the leaf raises code.
    int32_t OpenLeafAt(int32_t sessionId, const TVRDKeyPath& path, int32_t code, TVRDBTreePage& leaf);
    // Inserts the entry (page, value), or deletes it.
    void ChangeEntry(int32_t sessionId, int32_t pageNo, int32_t value, bool insert);
    // Looks in the open leaf leafPageNo for a page with room for size.
    bool TryLeaf(TVRDBTreePage& leaf, int32_t leafPageNo, bool backwards, int32_t size, int32_t& pageNo,
                 TVRDPageIndexSpot* spot);
    bool TryLeaf(int32_t sessionId, int32_t leafPageNo, bool backwards, int32_t size, int32_t& pageNo,
                 TVRDPageIndexSpot* spot);
    // Adds size to the value of the entry at slot of the open leaf; False
    // (nothing changed) when the value may not take it.
    bool AddToEntry(TVRDBTreePage& leaf, int32_t slot, int32_t size);

    int32_t rootPageNo_ = -1;
    TVRDPageKeyRef keyRef_;
    TVRDPageManager* pageManager_;
    // Where the last RemoveItem of a session found its page's entry, while
    // the leaf's changed copy is the session's own and nothing was let go
    // since (see TVRDPageManager::GetLetGoEpoch): a delete of many records
    // takes them from one data page after another, and the next removal
    // from the same page reads that leaf without a descent from the root.
    struct LastRemoved {
        int32_t PageNo = -1;
        int32_t LeafPageNo = -1;
        int32_t Slot = -1;
        int32_t Root = -1;
        int32_t SessionId = -1;
        uint64_t Epoch = 0;
    };
    LastRemoved lastRemoved_;
};

class TVRDBTreeRecordPageIndex : public TVRDBTreePageIndex {
public:
    using TVRDBTreePageIndex::TVRDBTreePageIndex;

    // An entry may take more while value < records per page (the size is
    // not looked at).
    int32_t ValueLimit(int32_t size) override;

    int32_t RecordsPerPage = 0;

    bool FindPageWithFreeSlot(int32_t sessionId, int32_t& pageNo, TVRDPageIndexSpot* spot = nullptr) {
        return FindPageWithSpace(sessionId, 1, pageNo, spot);
    }
    void IncRecordCount(int32_t sessionId, int32_t pageNo, int32_t n) { AddItem(sessionId, n, pageNo); }
    void IncRecordCountAt(int32_t sessionId, int32_t pageNo, const TVRDPageIndexSpot& spot) {
        AddItemAt(sessionId, 1, pageNo, spot);
    }
    // A page with a free slot gets a record by fill and counts it.
    bool FillPageWithFreeSlot(int32_t sessionId, TVRDPageIndexFill& fill) {
        return FillPageWithSpace(sessionId, 1, fill);
    }
    // A negative count takes one record away; any other count is stored; 0
    // takes the page out.
    void SetRecordCount(int32_t sessionId, int32_t pageNo, int32_t count) { RemoveItem(sessionId, 1, count, pageNo); }
    bool GetFirstPage(int32_t sessionId, int32_t& pageNo);
    bool GetLastPage(int32_t sessionId, int32_t& pageNo);
    // The nearest indexed page after (before) pageNo, which need not be
    // indexed itself: a page the session has just emptied has left the tree
    // while a cursor may still stand on one of its records, and storage
    // order is page-number order. False at the end; without a root 20104 /
    // 20105.
    bool GetNextPage(int32_t sessionId, int32_t pageNo, int32_t& neighbour);
    bool GetPriorPage(int32_t sessionId, int32_t pageNo, int32_t& neighbour);
    // Record number (0-based, over the pages in page-number order) to the
    // page that holds it and the position there; 20113 beyond the last record.
    void FindPageByRecNo(int32_t sessionId, int32_t& pageNo, int32_t& position, int64_t recNo);
    // The records of all lower pages plus the position; the page must be
    // indexed (20114).
    int64_t GetRecNo(int32_t sessionId, int32_t pageNo, int32_t position);
    // The sum of all counts; 20292 when it differs from the expected count.
    int64_t CheckRecordCount(int32_t sessionId, int64_t expectedCount);

private:
    bool Neighbour(int32_t sessionId, int32_t pageNo, int32_t& neighbour, bool next);
};

class TVRDBTreeBlobPageIndex : public TVRDBTreePageIndex {
public:
    using TVRDBTreePageIndex::TVRDBTreePageIndex;

    // An entry may take more while value + size < the page data size - 2.
    int32_t ValueLimit(int32_t size) override;

    bool FindPageWithFreeSpace(int32_t sessionId, int32_t size, int32_t& pageNo) {
        return FindPageWithSpace(sessionId, size, pageNo);
    }
    void AddUsedSpace(int32_t sessionId, int32_t size, int32_t pageNo) { AddItem(sessionId, size, pageNo); }
    void FreeUsedSpace(int32_t sessionId, int32_t size, int32_t pageNo) { RemoveItem(sessionId, size, -1, pageNo); }
    // Used bytes, -1 when the page is not indexed.
    int32_t GetUsedSpace(int32_t sessionId, int32_t pageNo);
};

}  // namespace vrd
