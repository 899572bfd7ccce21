/*
 * Runs B-tree operations against a page manager, each from a freshly opened root page, and
 * supplies two key references that fix the keys' layout and order. The root's page number, taken
 * at construction, is what the operations share. Changing operations let their page object go out
 * of scope before Finish commits; with commits per operation switched off, the changes wait for
 * Commit. Searches leave their position in the caller's key path, which EntryAt turns back into a
 * key and record id.
 */
#include "tests/support/test_btree.h"

#include <algorithm>
#include <cstring>

#include "engine/core/base/data_types.h"
#include "engine/core/pages/page_manager.h"
#include "engine/core/values/variant.h"

namespace vrd::test {

// The size must be at least 4, since Key and ValueOf copy four bytes. With 16, a key is the number
// followed by 12 zero bytes.
TestIntKeyRef::TestIntKeyRef(int32_t keySize) {
    SetColumnCount(1);
    Columns[0].KeyLength = keySize;
    Columns[0].FullLength = keySize;
    KeySize = keySize;
    FullKeySize = keySize;
    ValueSize = TVRDRecordId::kSize;
}

int32_t TestIntKeyRef::ValueOf(const uint8_t* key) {
    int32_t v;
    std::memcpy(&v, key, 4);
    return v;
}

// Padding and record ids take no part in the order, so two entries with the same number compare as
// equal whatever records they name.
int32_t TestIntKeyRef::CompareKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t*, const uint8_t*, int32_t,
                                   bool) {
    const int32_t a = ValueOf(key1);
    const int32_t b = ValueOf(key2);
    // Compared rather than subtracted: the difference of -2147483648 and 1 does not fit in 32
    // bits.
    return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t TestIntKeyRef::CompareFullKeys(const uint8_t* full1, const uint8_t* full2) {
    return CompareKeys(full1, full2, nullptr, nullptr, 0, false);
}

std::vector<uint8_t> TestIntKeyRef::Key(int32_t value) const {
    std::vector<uint8_t> key(static_cast<size_t>(KeySize), 0);
    std::memcpy(key.data(), &value, 4);
    return key;
}

// The extra byte is the null flag. A width of 10 gives keys of 11 bytes: the flag, up to 9
// characters and at least one zero.
TestStringKeyRef::TestStringKeyRef(int32_t width) {
    SetColumnCount(1);
    Columns[0].KeyLength = width + 1;
    Columns[0].FullLength = width + 1;
    Columns[0].DataType = static_cast<uint8_t>(BaseType::String);
    KeySize = width + 1;
    FullKeySize = width + 1;
    ValueSize = TVRDRecordId::kSize;
}

int32_t TestStringKeyRef::CompareKeys(const uint8_t* key1, const uint8_t* key2, const uint8_t*, const uint8_t*,
                                      int32_t, bool) {
    return CompareValuesSign(key1 + 1, key2 + 1, BaseType::String, BaseType::String, key1[0] == 1, key2[0] == 1, -1,
                             false);
}

int32_t TestStringKeyRef::CompareFullKeys(const uint8_t* full1, const uint8_t* full2) {
    return CompareKeys(full1, full2, nullptr, nullptr, 0, false);
}

std::vector<uint8_t> TestStringKeyRef::Key(const std::string& text) const {
    // The zero fill supplies both the flag of a value that is not null and the terminator after
    // the text.
    std::vector<uint8_t> key(static_cast<size_t>(KeySize), 0);
    // KeySize - 2 leaves out the flag and the terminator: at width 10 a text of 12 characters
    // keeps its first 9. The width must be at least 1, or the limit goes negative before the cast.
    std::memcpy(key.data() + 1, text.data(), std::min<size_t>(text.size(), static_cast<size_t>(KeySize - 2)));
    return key;
}

TestBTree::TestBTree(TVRDPageManager* manager, TVRDBTreeKeyRef* keyRef, int32_t sessionId)
    : manager_(manager), keyRef_(keyRef), sessionId_(sessionId) {
    TVRDBTreePage root(manager_, keyRef_);
    root.AllocatePage(sessionId_);
    try {
        root.InitRootLeaf();
    } catch (...) {
        // The page is closed before the session's changes are cancelled, so that the cancelled
        // allocation has no page still open.
        root.ClosePage();
        manager_->CancelChanges(sessionId_);
        throw;
    }
    root.SetModified();
    // Read while the page is open; every later operation finds the tree by this number.
    rootPageNo_ = root.GetPageNo();
    root.ClosePage();
    manager_->ApplyChanges(sessionId_);
}

void TestBTree::Finish() {
    if (commitEach_) manager_->ApplyChanges(sessionId_);
}

void TestBTree::Commit() { manager_->ApplyChanges(sessionId_); }

void TestBTree::Insert(const uint8_t* key, const TVRDRecordId& recordId) {
    uint8_t value[TVRDRecordId::kSize];
    recordId.WriteTo(value);
    TVRDKeyPath path;
    {
        // The inner block ends the page object's life before Finish commits the pages.
        TVRDBTreePage root(manager_, keyRef_);
        root.OpenPage(sessionId_, rootPageNo_);
        root.InsertEntry(sessionId_, key, path, value);
    }
    Finish();
}

bool TestBTree::Delete(const uint8_t* key, const TVRDRecordId& recordId) {
    uint8_t value[TVRDRecordId::kSize];
    recordId.WriteTo(value);
    TVRDKeyPath path;
    bool deleted;
    {
        TVRDBTreePage root(manager_, keyRef_);
        root.OpenPage(sessionId_, rootPageNo_);
        deleted = root.DeleteEntry(sessionId_, key, path, value);
    }
    // Runs whether or not the entry was found, so a miss commits as well.
    Finish();
    return deleted;
}

// Packs the entries end to end in one buffer, so entry i starts at i * (keySize + kSize), and lets
// the tree take as many as it can in each pass. The passes are committed together at the end.
size_t TestBTree::DeleteInRuns(const std::vector<Entry>& entries) {
    const size_t keySize = static_cast<size_t>(keyRef_->KeySize);
    std::vector<uint8_t> data;
    std::vector<uint32_t> order;
    for (const Entry& entry : entries) {
        order.push_back(static_cast<uint32_t>(order.size()));
        const size_t at = data.size();
        data.resize(at + keySize + TVRDRecordId::kSize);
        // A shorter key keeps the zeros that resize put behind it; a longer one is cut to the key
        // size.
        std::memcpy(data.data() + at, entry.key.data(), std::min(keySize, entry.key.size()));
        entry.recordId.WriteTo(data.data() + at + keySize);
    }
    TVRDBTreeEntryRun run;
    // The run points into data and order, so it is set up after the loop, when neither vector can
    // grow and move any more.
    run.Data = data.data();
    run.KeySize = keySize;
    run.EntrySize = keySize + TVRDRecordId::kSize;
    run.Order = order.data();
    run.Count = entries.size();
    size_t first = 0;
    while (first < run.Count) {
        size_t taken;
        {
            TVRDKeyPath path;
            TVRDBTreePage root(manager_, keyRef_);
            root.OpenPage(sessionId_, rootPageNo_);
            taken = root.DeleteRun(sessionId_, path, run, first);
        }
        if (taken == 0) break;
        // With 10 entries, passes that take 6 and 3 bring first to 9; if the next takes 0, the
        // loop ends and 9 is returned.
        first += taken;
    }
    Finish();
    return first;
}

bool TestBTree::Find(const uint8_t* key, const TVRDRecordId& recordId, TVRDKeyPath& path) {
    uint8_t value[TVRDRecordId::kSize];
    recordId.WriteTo(value);
    // A path reused from an earlier search must not carry its old levels into this one.
    path.Clear();
    TVRDBTreePage root(manager_, keyRef_);
    root.OpenPage(sessionId_, rootPageNo_);
    return root.FindEntry(sessionId_, key, path, value);
}

bool TestBTree::FindByCondition(bool forward, int32_t kind, const uint8_t* key, TVRDKeyPath& path) {
    path.Clear();
    TVRDBTreePage root(manager_, keyRef_);
    root.OpenPage(sessionId_, rootPageNo_);
    return root.FindByCondition(sessionId_, forward, path, kind, key);
}

bool TestBTree::GetFirstEntry(TVRDKeyPath& path) {
    path.Clear();
    TVRDBTreePage root(manager_, keyRef_);
    root.OpenPage(sessionId_, rootPageNo_);
    return root.GetFirstEntry(sessionId_, path);
}

bool TestBTree::GetLastEntry(TVRDKeyPath& path) {
    path.Clear();
    TVRDBTreePage root(manager_, keyRef_);
    root.OpenPage(sessionId_, rootPageNo_);
    return root.GetLastEntry(sessionId_, path);
}

void TestBTree::CheckIntegrity() {
    TVRDKeyPath path;
    TVRDBTreePage root(manager_, keyRef_);
    root.OpenPage(sessionId_, rootPageNo_);
    root.CheckIntegrity(sessionId_, path);
}

void TestBTree::FreePages(bool keepRoot) {
    {
        TVRDBTreePage root(manager_, keyRef_);
        root.OpenPage(sessionId_, rootPageNo_);
        // rootPageNo_ keeps its value whatever keepRoot says, and later operations still open that
        // page number.
        root.FreePages(sessionId_, keepRoot);
    }
    Finish();
}

TestBTree::Entry TestBTree::EntryAt(const TVRDKeyPath& path) {
    // The path must come from a search that found an entry. It holds a page number and a slot, not
    // an open page, so a change to the tree since then can make it name something else.
    const TVRDKeyPath::Level& leafLevel = path.Leaf();
    TVRDBTreePage leaf(manager_, keyRef_);
    leaf.OpenPage(sessionId_, leafLevel.PageNo);
    Entry entry;
    entry.key.assign(leaf.EntryKey(leafLevel.Slot), leaf.EntryKey(leafLevel.Slot) + leaf.GetKeySize());
    entry.recordId = TVRDRecordId::ReadFrom(leaf.EntryValue(leafLevel.Slot));
    return entry;
}

std::vector<TestBTree::Entry> TestBTree::Entries() {
    std::vector<Entry> entries;
    const auto size = static_cast<size_t>(keyRef_->KeySize);
    Walk([&](const uint8_t* key, const TVRDRecordId& recordId) {
        // The key points into the leaf that Walk has open, so its bytes are copied before the
        // visit ends.
        entries.push_back(Entry{std::vector<uint8_t>(key, key + size), recordId});
        return true;
    });
    return entries;
}

int32_t TestBTree::Depth() {
    TVRDKeyPath path;
    // A tree with entries has its depth in the path to the first one. An empty tree gives no such
    // path, so the loop below counts pages down the first children: a root above one empty leaf
    // gives 2.
    if (GetFirstEntry(path)) return path.GetLevelCount();
    int32_t depth = 0;
    int32_t pageNo = rootPageNo_;
    while (true) {
        TVRDBTreePage page(manager_, keyRef_);
        page.OpenPage(sessionId_, pageNo);
        ++depth;
        if (page.IsLeaf() || page.GetEntryCount() == 0) return depth;
        pageNo = page.GetChildPageNo(0);
    }
}

}  // namespace vrd::test
