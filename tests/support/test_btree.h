#pragma once
// A B-tree on a page manager for tests and benchmarks: a key reference of
// one signed 32-bit number (padded to any key size) with record ids as leaf
// values, and TestBTree, which runs each operation from the root and commits
// the session's pages after it, as a table operation outside a transaction
// does.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/btree/btree_page.h"
#include "engine/core/pages/record_manager.h"

namespace vrd::test {

class TestIntKeyRef : public TVRDBTreeKeyRef {
public:
    explicit TestIntKeyRef(int32_t keySize = 4);
    int32_t CompareKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t* recordId2, const uint8_t* recordId1,
                        int32_t sessionId, bool resolve) override;
    int32_t CompareFullKeys(const uint8_t* full1, const uint8_t* full2) override;

    std::vector<uint8_t> Key(int32_t value) const;
    static int32_t ValueOf(const uint8_t* key);
};

// Keys of one single-byte string column as record indexes build them: a
// null flag byte, then the text and its terminator in a fixed width,
// compared by the engine's locale string order.
class TestStringKeyRef : public TVRDBTreeKeyRef {
public:
    explicit TestStringKeyRef(int32_t width);
    int32_t CompareKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t* recordId2, const uint8_t* recordId1,
                        int32_t sessionId, bool resolve) override;
    int32_t CompareFullKeys(const uint8_t* full1, const uint8_t* full2) override;

    // The text is cut to the width less its terminator.
    std::vector<uint8_t> Key(const std::string& text) const;
};

class TestBTree {
public:
    struct Entry {
        std::vector<uint8_t> key;
        TVRDRecordId recordId;
    };

    // Makes a new tree (an empty root leaf) and commits it.
    TestBTree(TVRDPageManager* manager, TVRDBTreeKeyRef* keyRef, int32_t sessionId = 1);

    int32_t GetRootPageNo() const { return rootPageNo_; }
    void SetCommitEachOperation(bool commit) { commitEach_ = commit; }

    void Insert(const uint8_t* key, const TVRDRecordId& recordId);
    bool Delete(const uint8_t* key, const TVRDRecordId& recordId);
    // Deletes the entries in their order by runs (TVRDBTreePage::DeleteRun),
    // each run from a search from the root, as an index's delete batch does;
    // stops at the first entry a run does not find. The number deleted.
    size_t DeleteInRuns(const std::vector<Entry>& entries);
    bool Find(const uint8_t* key, const TVRDRecordId& recordId, TVRDKeyPath& path);
    bool FindByCondition(bool forward, int32_t kind, const uint8_t* key, TVRDKeyPath& path);
    bool GetFirstEntry(TVRDKeyPath& path);
    bool GetLastEntry(TVRDKeyPath& path);
    void CheckIntegrity();
    void FreePages(bool keepRoot);
    void Commit();

    // The entry a key path names (its leaf level).
    Entry EntryAt(const TVRDKeyPath& path);
    // Every entry, leaf by leaf along the next links.
    std::vector<Entry> Entries();
    // Calls visit(key, recordId) for each entry from the first on, leaf by
    // leaf along the next links, while it answers true.
    template <typename F>
    void Walk(F&& visit);
    int32_t Depth();

private:
    void Finish();

    TVRDPageManager* manager_;
    TVRDBTreeKeyRef* keyRef_;
    int32_t sessionId_;
    int32_t rootPageNo_ = -1;
    bool commitEach_ = true;
};

template <typename F>
void TestBTree::Walk(F&& visit) {
    TVRDKeyPath path;
    if (!GetFirstEntry(path)) return;
    int32_t pageNo = path.Leaf().PageNo;
    while (pageNo != -1) {
        TVRDBTreePage leaf(manager_, keyRef_);
        leaf.OpenPage(sessionId_, pageNo);
        for (int32_t i = 0; i < leaf.GetEntryCount(); ++i) {
            if (!visit(leaf.EntryKey(i), TVRDRecordId::ReadFrom(leaf.EntryValue(i)))) return;
        }
        pageNo = leaf.GetNextPage();
    }
}

}  // namespace vrd::test
