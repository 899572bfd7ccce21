#pragma once
// TVRDBTreePage: the view through which all code reads and writes one page of
// a B+tree, and the controllers that carry the tree's operations.
//
// B-tree area (the page's data area, behind the page manager's header; D
// bytes, little-endian):
//
//   offset   size   field
//   0        1      root flag: 1 in the root page, else 0
//   1        1      leaf flag: 1 in a leaf, 0 in a node
//   2        4      previous page on the same level, int32; -1 when none
//   6        4      next page on the same level, int32; -1 when none
//   10       1      origin flag: 1 when made as an empty root leaf; not read
//   11       1      entry-extension flag: entries carry 6 more bytes; written 0
//   12       2      key size K, uint16
//   14       2      entry count N, uint16
//   16       2      variable-area length V, uint16; written 0
//   18       V      variable area
//   18 + V   N * E  entries in ascending key order
//
// Entry i starts at 18 + V + i * E, E = K + S + X: the key (K bytes), the
// value (S: the key reference's value size in a leaf, 4 in a node), then the
// extension (X = 6 when the flag is set, else 0). A leaf value is a record id
// (record indexes) or a 16-bit number (page indexes); a node value is the
// child's page number.
//
// Tree invariants (the operations in btree_ops.cpp keep them):
//  1. Entries are in ascending (key, value) order across each level; equal
//     keys are kept in record-id order, also across pages.
//  2. Node entry 0's key is never compared (all zero in the leftmost node of
//     each level), and so nothing keeps it true: a merge that needs a page's
//     lower bound reads the first key of its subtree instead. Entry i >= 1
//     holds a separator that is not above any key of child i's subtree and
//     not below any key of child i - 1's subtree; deleting keys does not
//     update separators.
//  3. The pages of a level form a doubly linked list in key order.
//  4. The root keeps its page number for the life of the tree: a root split
//     moves its content into two new pages, and a root with one child takes
//     over that child's content.
//  5. A page is overfull when 18 + V + N * E > D, underfull when
//     N * E < (D - 18 - V) div 2. Its buffer may hold one entry beyond D
//     between an insert and the split that follows it.
//  6. A node entry fits at least three times in a page (refused otherwise
//     when a tree is made), so every split keeps at least one entry a side
//     and a tree of 2^31 leaves is at most 32 levels deep.
//  7. Nodes compare keys without reading records, so a separator whose cut
//     column agrees with a key on the stored bytes (or is null in both)
//     ties with it without being equal. Every search reads such a tie as
//     "either side": the children it may lead to are all in the range, for
//     "less than" and "greater than" as for the others.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "engine/core/btree/btree_key.h"
#include "engine/core/pages/key_path.h"
#include "engine/core/pages/page.h"

namespace vrd {

class TVRDPageManager;
class TVRDBTreePage;

namespace btree {
constexpr int32_t kIndexPageType = 12;
constexpr int32_t kHeaderSize = 18;
constexpr int32_t kNodeValueSize = 4;
constexpr int32_t kExtensionSize = 6;
constexpr int32_t kRootFlagOffset = 0;
constexpr int32_t kLeafFlagOffset = 1;
constexpr int32_t kPrevPageOffset = 2;
constexpr int32_t kNextPageOffset = 6;
constexpr int32_t kOriginFlagOffset = 10;
constexpr int32_t kExtensionFlagOffset = 11;
constexpr int32_t kKeySizeOffset = 12;
constexpr int32_t kEntryCountOffset = 14;
constexpr int32_t kVarLengthOffset = 16;

// Comparison kinds of FindByCondition.
enum ConditionKind : int32_t {
    kNone = 0,
    kEqual = 1,
    kLess = 2,
    kGreater = 3,
    kLessOrEqual = 4,
    kGreaterOrEqual = 5
};

// Refuses a key whose node entry fits fewer than three times in a page's
// B-tree area: such trees would grow a level with nearly every split.
void CheckKeyFitsPage(int32_t keySize, int32_t pageDataSize);
}  // namespace btree

// The pages met along one level's chain: a page met twice is refused
// (20718), so that damaged previous or next links never walk in a circle.
class TVRDBTreeChainGuard {
public:
    void Step(int32_t pageNo);

private:
    // Most walks meet a few pages: those are kept in place, the set holds
    // the ones after them.
    std::array<int32_t, 8> first_{};
    size_t firstCount_ = 0;
    std::unordered_set<int32_t> met_;
};

// Where a search copies the entry it ends on (key and value), read while its
// leaf is open, so that the caller need not open the leaf again.
struct TVRDBTreeFoundEntry {
    uint8_t* Key = nullptr;
    uint8_t* Value = nullptr;
};

// Entries to take out of a tree in one pass: count entries of a key and a
// leaf value each, entrySize bytes apart from data on (the value keySize
// bytes into an entry), visited in the order order gives (the tree's order,
// so that the entries one leaf holds come one after the other).
struct TVRDBTreeEntryRun {
    const uint8_t* Data = nullptr;
    size_t EntrySize = 0;
    size_t KeySize = 0;
    const uint32_t* Order = nullptr;
    size_t Count = 0;
    const uint8_t* Key(size_t i) const { return Data + Order[i] * EntrySize; }
    const uint8_t* Value(size_t i) const { return Key(i) + KeySize; }
};

// The operations of one page, for leaves and for nodes.
class TVRDBTreePageController {
public:
    explicit TVRDBTreePageController(TVRDBTreePage* page) : page_(page) {}
    virtual ~TVRDBTreePageController() = default;

    virtual int32_t CompareRecordIdAt(int32_t sessionId, int32_t position, const uint8_t* recordId,
                                      const uint8_t* key) = 0;
    // With refuseEqualKey, an entry whose key equals the new one (whatever
    // its value) stops the insert before anything changes: False.
    virtual bool InsertEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path, const uint8_t* recordId,
                             bool refuseEqualKey) = 0;
    virtual bool DeleteEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path, const uint8_t* recordId) = 0;
    // Takes out entry first of the run and the entries after it that the
    // same leaf holds, from the leaf the search for entry first leads to, in
    // one visit of the leaf (one merge check); the number taken out, 0 when
    // entry first is not there. For keys without cut columns: a descent
    // settles a tie on a cut column by the last key built, not the run's.
    virtual size_t DeleteRun(int32_t sessionId, TVRDKeyPath& path, const TVRDBTreeEntryRun& run, size_t first) = 0;
    virtual void FreePages(int32_t sessionId, bool keepRoot) = 0;
    virtual void CheckIntegrity(int32_t sessionId, TVRDKeyPath& path) = 0;
    virtual bool FindEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path, const uint8_t* recordId) = 0;
    virtual bool GetFirstEntry(int32_t sessionId, TVRDKeyPath& path) = 0;
    virtual bool GetLastEntry(int32_t sessionId, TVRDKeyPath& path) = 0;
    // found (may be nil) takes the entry the search ends on.
    virtual bool FindByCondition(int32_t sessionId, bool forward, TVRDKeyPath& path, int32_t kind,
                                 const uint8_t* key, TVRDBTreeFoundEntry* found) = 0;
    virtual bool GetFirstKey(int32_t sessionId, uint8_t* key) = 0;
    virtual bool GetLastKey(int32_t sessionId, uint8_t* key) = 0;
    virtual bool GetFirstEntryData(int32_t sessionId, uint8_t* key, uint8_t* value) = 0;
    virtual bool GetLastEntryData(int32_t sessionId, uint8_t* key, uint8_t* value) = 0;

protected:
    TVRDBTreePage* page_;
};

class TVRDBTreeLeafController : public TVRDBTreePageController {
public:
    using TVRDBTreePageController::TVRDBTreePageController;
    int32_t CompareRecordIdAt(int32_t sessionId, int32_t position, const uint8_t* recordId,
                              const uint8_t* key) override;
    bool InsertEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path, const uint8_t* recordId,
                     bool refuseEqualKey) override;
    bool DeleteEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path, const uint8_t* recordId) override;
    size_t DeleteRun(int32_t sessionId, TVRDKeyPath& path, const TVRDBTreeEntryRun& run, size_t first) override;
    void FreePages(int32_t sessionId, bool keepRoot) override;
    void CheckIntegrity(int32_t sessionId, TVRDKeyPath& path) override;
    bool FindEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path, const uint8_t* recordId) override;
    bool GetFirstEntry(int32_t sessionId, TVRDKeyPath& path) override;
    bool GetLastEntry(int32_t sessionId, TVRDKeyPath& path) override;
    bool FindByCondition(int32_t sessionId, bool forward, TVRDKeyPath& path, int32_t kind, const uint8_t* key,
                         TVRDBTreeFoundEntry* found) override;
    bool GetFirstKey(int32_t sessionId, uint8_t* key) override;
    bool GetLastKey(int32_t sessionId, uint8_t* key) override;
    bool GetFirstEntryData(int32_t sessionId, uint8_t* key, uint8_t* value) override;
    bool GetLastEntryData(int32_t sessionId, uint8_t* key, uint8_t* value) override;

    // See TVRDBTreePage::AppendToLastLeaf.
    int32_t AppendIfLast(int32_t sessionId, const uint8_t* key, const uint8_t* recordId, bool refuseEqualKey);

private:
    // Whether an entry next to the insert position (in this leaf, or the
    // last or first entry of the neighbouring leaf at an edge) has a key
    // equal to the new one.
    bool HasEqualKeyBeside(int32_t sessionId, const uint8_t* key, int32_t position);
    bool LocateEntry(int32_t sessionId, const uint8_t* key, const uint8_t* recordId, int32_t& position);
    bool FindFirstByCondition(int32_t sessionId, int32_t kind, const uint8_t* key, int32_t& position);
    bool FindLastByCondition(int32_t sessionId, int32_t kind, const uint8_t* key, int32_t& position);
};

class TVRDBTreeNodeController : public TVRDBTreePageController {
public:
    using TVRDBTreePageController::TVRDBTreePageController;
    int32_t CompareRecordIdAt(int32_t sessionId, int32_t position, const uint8_t* recordId,
                              const uint8_t* key) override;
    bool InsertEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path, const uint8_t* recordId,
                     bool refuseEqualKey) override;
    bool DeleteEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path, const uint8_t* recordId) override;
    size_t DeleteRun(int32_t sessionId, TVRDKeyPath& path, const TVRDBTreeEntryRun& run, size_t first) override;
    void FreePages(int32_t sessionId, bool keepRoot) override;
    void CheckIntegrity(int32_t sessionId, TVRDKeyPath& path) override;
    bool FindEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path, const uint8_t* recordId) override;
    bool GetFirstEntry(int32_t sessionId, TVRDKeyPath& path) override;
    bool GetLastEntry(int32_t sessionId, TVRDKeyPath& path) override;
    bool FindByCondition(int32_t sessionId, bool forward, TVRDKeyPath& path, int32_t kind, const uint8_t* key,
                         TVRDBTreeFoundEntry* found) override;
    bool GetFirstKey(int32_t sessionId, uint8_t* key) override;
    bool GetLastKey(int32_t sessionId, uint8_t* key) override;
    bool GetFirstEntryData(int32_t sessionId, uint8_t* key, uint8_t* value) override;
    bool GetLastEntryData(int32_t sessionId, uint8_t* key, uint8_t* value) override;
    // The children that may hold entries of the comparison kind; False when
    // there are none.
    bool GetChildRange(int32_t sessionId, int32_t kind, const uint8_t* key, int32_t& first, int32_t& last);

private:
    int32_t ChildToDescend(int32_t sessionId, const uint8_t* key, const uint8_t* recordId);
};

class TVRDBTreePage : public TVRDPageController {
public:
    // A view over no page yet; OpenPage or AllocatePage gives it one.
    TVRDBTreePage(TVRDPageManager* manager, TVRDBTreeKeyRef* keyRef);
    // A view over a page the caller already holds (not released by the view).
    TVRDBTreePage(TVRDPageManager* manager, TVRDBTreeKeyRef* keyRef, TVRDPage* page);
    // Releases the page when the view took it.
    ~TVRDBTreePage() noexcept(false) override;
    TVRDBTreePage(const TVRDBTreePage&) = delete;
    TVRDBTreePage& operator=(const TVRDBTreePage&) = delete;

    // Takes page pageNo of the tree (expected type 12) for the session. A
    // page whose key size is not the tree's or whose entries would not fit
    // in it is given back and refused (20718).
    void OpenPage(int32_t sessionId, int32_t pageNo);
    // Takes a new page for the session and initialises it (InitPage).
    void AllocatePage(int32_t sessionId);
    // Gives the page back to the page manager.
    void ClosePage();
    bool IsOpen() const { return page_ != nullptr; }

    TVRDPageManager* GetPageManager() const { return manager_; }
    TVRDBTreeKeyRef* GetKeyRef() const { return keyRef_; }

    // Header fields.
    bool IsRoot() const { return Data()[btree::kRootFlagOffset] != 0; }
    void SetRoot(bool root) { Data()[btree::kRootFlagOffset] = root ? 1 : 0; }
    bool IsLeaf() const { return Data()[btree::kLeafFlagOffset] != 0; }
    void SetLeaf(bool leaf) { Data()[btree::kLeafFlagOffset] = leaf ? 1 : 0; }
    int32_t GetPrevPage() const { return GetInt32(btree::kPrevPageOffset); }
    void SetPrevPage(int32_t pageNo) { SetInt32(btree::kPrevPageOffset, pageNo); }
    int32_t GetNextPage() const { return GetInt32(btree::kNextPageOffset); }
    void SetNextPage(int32_t pageNo) { SetInt32(btree::kNextPageOffset, pageNo); }
    uint8_t GetOriginFlag() const { return Data()[btree::kOriginFlagOffset]; }
    void SetOriginFlag(uint8_t flag) { Data()[btree::kOriginFlagOffset] = flag; }
    bool HasExtension() const { return Data()[btree::kExtensionFlagOffset] != 0; }
    void SetExtension(bool extension) { Data()[btree::kExtensionFlagOffset] = extension ? 1 : 0; }
    int32_t GetKeySize() const { return GetUInt16(btree::kKeySizeOffset); }
    void SetKeySize(int32_t size) { SetUInt16(btree::kKeySizeOffset, size); }
    int32_t GetEntryCount() const { return GetUInt16(btree::kEntryCountOffset); }
    void SetEntryCount(int32_t count) { SetUInt16(btree::kEntryCountOffset, count); }
    int32_t GetVarAreaSize() const { return GetUInt16(btree::kVarLengthOffset); }
    void SetVarAreaSize(int32_t size) { SetUInt16(btree::kVarLengthOffset, size); }

    int32_t GetHeaderSize() const { return btree::kHeaderSize + GetVarAreaSize(); }
    int32_t GetValueSize() const { return IsLeaf() ? keyRef_->ValueSize : btree::kNodeValueSize; }
    int32_t GetEntrySize() const {
        return GetKeySize() + GetValueSize() + (HasExtension() ? btree::kExtensionSize : 0);
    }
    uint8_t* EntryKey(int32_t i) const { return Data() + GetHeaderSize() + i * GetEntrySize(); }
    uint8_t* EntryValue(int32_t i) const { return EntryKey(i) + GetKeySize(); }
    int32_t GetChildPageNo(int32_t i) const;
    bool IsOverfull() const { return GetHeaderSize() + GetEntryCount() * GetEntrySize() > GetPageDataSize(); }
    bool IsUnderfull() const {
        return GetEntryCount() * GetEntrySize() < (GetPageDataSize() - GetHeaderSize()) / 2;
    }

    void InitPage();
    void InitRootLeaf();
    void CopyEntriesFrom(const TVRDBTreePage& source, int32_t first, int32_t count);
    void AppendEntriesFrom(const TVRDBTreePage& source, int32_t first, int32_t count);
    void PrependEntriesFrom(const TVRDBTreePage& source, int32_t first, int32_t count);
    void SetEntryKey(int32_t i, const uint8_t* key);
    void SetEntryValue(int32_t i, const uint8_t* value);

    // Page operations shared by both controllers.
    int32_t SearchPage(bool resolve, int32_t sessionId, int32_t tieMode, int32_t& resultKind, int32_t lowBound,
                       const uint8_t* recordId, const uint8_t* key);
    // How key compares with the key of entry i alone, its value not looked
    // at, in the order SearchPage finds entries by.
    int32_t CompareKeyAt(bool resolve, int32_t sessionId, const uint8_t* key, int32_t i);
    void InsertAt(int32_t position, const uint8_t* key, const uint8_t* value);
    void RemoveAt(int32_t position);
    // Removes the entries at the positions, which ascend, in one pass.
    void RemoveAll(const int32_t* positions, size_t count);
    // Splits an overfull page whose entry insertedAt was the one just put
    // in (see SplitPoint).
    void Split(int32_t sessionId, TVRDKeyPath& path, int32_t insertedAt);
    void InsertNodeEntry(int32_t sessionId, const uint8_t* key, int32_t childPageNo, TVRDKeyPath& path);
    bool TryMerge(int32_t sessionId, TVRDKeyPath& path);
    // Removes the entry of a child merged into its previous or next sibling
    // and repairs the separator that bounds the sibling's new range; for a
    // merge into the next sibling, movedFirstKey is the first key of the
    // entries that moved (none when the child was empty).
    void RemoveChildEntry(int32_t sessionId, TVRDKeyPath& path, bool mergedIntoPrevious,
                          const uint8_t* movedFirstKey = nullptr);

    // An insert that needs no descent: on the last leaf of its tree (no
    // next page, not empty), an entry after every entry the leaf holds is
    // after every entry of the tree, so the end of this leaf is its place
    // whatever the nodes above say (a separator is at most the first key of
    // its subtree). Taken only when it fits without a split: 1 inserted, 0
    // refused for an equal key (with refuseEqualKey), -1 not taken here
    // (any other page, entry or fill: the caller descends from the root).
    int32_t AppendToLastLeaf(int32_t sessionId, const uint8_t* key, const uint8_t* recordId, bool refuseEqualKey) {
        return IsLeaf() ? leaf_.AppendIfLast(sessionId, key, recordId, refuseEqualKey) : -1;
    }

    // The controller operations, forwarded by the leaf flag.
    TVRDBTreePageController& Controller() {
        return IsLeaf() ? static_cast<TVRDBTreePageController&>(leaf_) : node_;
    }
    int32_t CompareRecordIdAt(int32_t sessionId, int32_t position, const uint8_t* recordId, const uint8_t* key) {
        return Controller().CompareRecordIdAt(sessionId, position, recordId, key);
    }
    bool InsertEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path, const uint8_t* recordId,
                     bool refuseEqualKey = false) {
        return Controller().InsertEntry(sessionId, key, path, recordId, refuseEqualKey);
    }
    bool DeleteEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path, const uint8_t* recordId) {
        return Controller().DeleteEntry(sessionId, key, path, recordId);
    }
    size_t DeleteRun(int32_t sessionId, TVRDKeyPath& path, const TVRDBTreeEntryRun& run, size_t first) {
        return Controller().DeleteRun(sessionId, path, run, first);
    }
    void FreePages(int32_t sessionId, bool keepRoot) { Controller().FreePages(sessionId, keepRoot); }
    void CheckIntegrity(int32_t sessionId, TVRDKeyPath& path) { Controller().CheckIntegrity(sessionId, path); }
    bool FindEntry(int32_t sessionId, const uint8_t* key, TVRDKeyPath& path, const uint8_t* recordId) {
        return Controller().FindEntry(sessionId, key, path, recordId);
    }
    bool GetFirstEntry(int32_t sessionId, TVRDKeyPath& path) { return Controller().GetFirstEntry(sessionId, path); }
    bool GetLastEntry(int32_t sessionId, TVRDKeyPath& path) { return Controller().GetLastEntry(sessionId, path); }
    bool FindByCondition(int32_t sessionId, bool forward, TVRDKeyPath& path, int32_t kind, const uint8_t* key,
                         TVRDBTreeFoundEntry* found = nullptr) {
        return Controller().FindByCondition(sessionId, forward, path, kind, key, found);
    }
    // A node's children that a FindByCondition of the kind descends to, in
    // the order a forward search tries them (see TVRDBTreeNodeController).
    bool GetChildRange(int32_t sessionId, int32_t kind, const uint8_t* key, int32_t& first, int32_t& last) {
        return node_.GetChildRange(sessionId, kind, key, first, last);
    }
    bool GetFirstKey(int32_t sessionId, uint8_t* key) { return Controller().GetFirstKey(sessionId, key); }
    bool GetLastKey(int32_t sessionId, uint8_t* key) { return Controller().GetLastKey(sessionId, key); }
    bool GetFirstEntryData(int32_t sessionId, uint8_t* key, uint8_t* value) {
        return Controller().GetFirstEntryData(sessionId, key, value);
    }
    bool GetLastEntryData(int32_t sessionId, uint8_t* key, uint8_t* value) {
        return Controller().GetLastEntryData(sessionId, key, value);
    }

private:
    friend class TVRDBTreeLeafController;
    friend class TVRDBTreeNodeController;

    uint8_t* Data() const { return page_->GetPageData(); }
    int32_t GetInt32(int32_t offset) const {
        int32_t v;
        std::memcpy(&v, Data() + offset, 4);
        return v;
    }
    void SetInt32(int32_t offset, int32_t value) { std::memcpy(Data() + offset, &value, 4); }
    int32_t GetUInt16(int32_t offset) const {
        uint16_t v;
        std::memcpy(&v, Data() + offset, 2);
        return v;
    }
    void SetUInt16(int32_t offset, int32_t value) {
        const auto v = static_cast<uint16_t>(value);
        std::memcpy(Data() + offset, &v, 2);
    }
    void CheckLayout();
    // How many entries an overfull page keeps when it splits: half, but
    // all but the new one when that one went in at the end of the level's
    // last page (see the definition).
    int32_t SplitPoint(int32_t insertedAt) const;
    void SplitRoot(int32_t sessionId, int32_t keep);
    void SplitPage(int32_t sessionId, TVRDKeyPath& path, int32_t keep);
    bool TryMergeWith(int32_t sessionId, TVRDBTreePage& sibling, TVRDKeyPath& path);
    void MergeIntoPrevious(int32_t sessionId, TVRDBTreePage& previous, TVRDKeyPath& path);
    void MergeIntoNext(int32_t sessionId, TVRDBTreePage& next, TVRDKeyPath& path);
    void CollapseRoot(int32_t sessionId);
    // Sets the key of entry slot (+ offset) of the page at a path level.
    void SetKeyAtLevel(int32_t sessionId, TVRDKeyPath& path, int32_t level, int32_t slot, const uint8_t* key);

    TVRDPageManager* manager_;
    TVRDBTreeKeyRef* keyRef_;
    bool ownsPage_ = false;
    TVRDBTreeLeafController leaf_{this};
    TVRDBTreeNodeController node_{this};
};

}  // namespace vrd
