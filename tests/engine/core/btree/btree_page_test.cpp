#include "engine/core/btree/btree_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/pages/page_manager.h"
#include "tests/support/engine_error.h"
#include "tests/support/test_btree.h"
#include "tests/support/test_page_store.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::TestBTree;
using test::TestIntKeyRef;
using test::TestPageStore;

// 1 KB pages with 18-byte leaf entries (12-byte keys): (1024 - 18) div 18
// = 55 entries fit a leaf, 62 a node.
class BTreePageTest : public ::testing::Test {
protected:
    static constexpr int32_t kLeafCapacity = 55;

    int32_t ValueOfEntry(int32_t pageNo, int32_t i) {
        TVRDBTreePage page(&store, &keyRef);
        page.OpenPage(1, pageNo);
        return TestIntKeyRef::ValueOf(page.EntryKey(i));
    }

    // Held by pointer: a fixture's destructor may not throw, a page
    // manager's may.
    std::unique_ptr<TestPageStore> storeOwner = std::make_unique<TestPageStore>(1024, 0);
    TestPageStore& store = *storeOwner;
    TestIntKeyRef keyRef{12};
    TestBTree tree{&store, &keyRef};
};

TEST_F(BTreePageTest, NewTreeIsAnEmptyRootLeaf) {
    TVRDBTreePage root(&store, &keyRef);
    root.OpenPage(1, tree.GetRootPageNo());
    EXPECT_TRUE(root.IsRoot());
    EXPECT_TRUE(root.IsLeaf());
    EXPECT_EQ(root.GetOriginFlag(), 1);
    EXPECT_FALSE(root.HasExtension());
    EXPECT_EQ(root.GetKeySize(), 12);
    EXPECT_EQ(root.GetEntryCount(), 0);
    EXPECT_EQ(root.GetVarAreaSize(), 0);
    EXPECT_EQ(root.GetPrevPage(), -1);
    EXPECT_EQ(root.GetNextPage(), -1);
    EXPECT_EQ(root.GetEntrySize(), 18);
}

TEST_F(BTreePageTest, OverfullAndUnderfullBoundaries) {
    TVRDBTreePage root(&store, &keyRef);
    root.OpenPage(1, tree.GetRootPageNo());
    // Overfull exactly when 18 + N * 18 > 1024; underfull exactly when
    // N * 18 < (1024 - 18) div 2 = 503.
    struct Case {
        int32_t n;
        bool overfull;
        bool underfull;
    } cases[] = {{55, false, false}, {56, true, false}, {28, false, false}, {27, false, true}, {0, false, true}};
    root.SetBufferSize(1024 + 18);
    for (const Case& c : cases) {
        root.SetEntryCount(c.n);
        EXPECT_EQ(root.IsOverfull(), c.overfull) << c.n;
        EXPECT_EQ(root.IsUnderfull(), c.underfull) << c.n;
    }
    root.SetEntryCount(0);
}

TEST_F(BTreePageTest, FullRootLeafSplitsIntoTwoLeavesUnderTheSameRoot) {
    for (int32_t i = 0; i < kLeafCapacity; ++i) tree.Insert(keyRef.Key(i * 10).data(), TVRDRecordId{i + 1, 0});
    EXPECT_EQ(tree.Depth(), 1);
    tree.Insert(keyRef.Key(5).data(), TVRDRecordId{100, 0});  // 56 entries: split
    TVRDBTreePage root(&store, &keyRef);
    root.OpenPage(1, tree.GetRootPageNo());
    EXPECT_TRUE(root.IsRoot());
    EXPECT_FALSE(root.IsLeaf());
    ASSERT_EQ(root.GetEntryCount(), 2);
    const std::vector<uint8_t> zero(12, 0);
    EXPECT_EQ(std::memcmp(root.EntryKey(0), zero.data(), 12), 0);
    TVRDBTreePage left(&store, &keyRef);
    left.OpenPage(1, root.GetChildPageNo(0));
    TVRDBTreePage right(&store, &keyRef);
    right.OpenPage(1, root.GetChildPageNo(1));
    EXPECT_EQ(left.GetEntryCount(), 28);
    EXPECT_EQ(right.GetEntryCount(), 28);
    EXPECT_TRUE(left.IsLeaf());
    EXPECT_FALSE(left.IsRoot());
    EXPECT_EQ(left.GetNextPage(), right.GetPageNo());
    EXPECT_EQ(right.GetPrevPage(), left.GetPageNo());
    EXPECT_EQ(left.GetPrevPage(), -1);
    EXPECT_EQ(right.GetNextPage(), -1);
    // The separator is the right page's first key.
    EXPECT_EQ(std::memcmp(root.EntryKey(1), right.EntryKey(0), 12), 0);
}

TEST_F(BTreePageTest, EqualKeysStayInRecordIdOrderAcrossSplits) {
    // Record ids arrive out of order; the leaves keep them sorted.
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 400; ++i) ids.push_back((i * 7919) % 400 + 1);
    for (int32_t id : ids) tree.Insert(keyRef.Key(42).data(), TVRDRecordId{id, 0});
    tree.CheckIntegrity();
    const auto entries = tree.Entries();
    ASSERT_EQ(entries.size(), 400u);
    for (int32_t i = 0; i < 400; ++i) EXPECT_EQ(entries[static_cast<size_t>(i)].recordId.Number, i + 1);
    // Deleting one of them removes exactly that record's entry.
    EXPECT_TRUE(tree.Delete(keyRef.Key(42).data(), TVRDRecordId{250, 0}));
    EXPECT_FALSE(tree.Delete(keyRef.Key(42).data(), TVRDRecordId{250, 0}));
    TVRDKeyPath path;
    EXPECT_FALSE(tree.Find(keyRef.Key(42).data(), TVRDRecordId{250, 0}, path));
    EXPECT_TRUE(tree.Find(keyRef.Key(42).data(), TVRDRecordId{251, 0}, path));
    EXPECT_EQ(tree.Entries().size(), 399u);
}

TEST_F(BTreePageTest, UnderfullPageMergesIntoPreviousWhenBothFitElseNext) {
    // Three leaves of 28, 28 and 28 entries after two splits into halves
    // (ascending inserts would otherwise leave full pages behind them).
    keyRef.KeepFullPagesOnAppend = false;
    for (int32_t i = 0; i < 84; ++i) tree.Insert(keyRef.Key(i).data(), TVRDRecordId{i + 1, 0});
    TVRDBTreePage root(&store, &keyRef);
    root.OpenPage(1, tree.GetRootPageNo());
    ASSERT_EQ(root.GetEntryCount(), 3);
    const int32_t first = root.GetChildPageNo(0);
    const int32_t middle = root.GetChildPageNo(1);
    root.ClosePage();
    // Middle falls to 27 (underfull): 28 + 27 entries fit one page, so it
    // goes into its previous sibling.
    ASSERT_TRUE(tree.Delete(keyRef.Key(28).data(), TVRDRecordId{29, 0}));
    root.OpenPage(1, tree.GetRootPageNo());
    ASSERT_EQ(root.GetEntryCount(), 2);
    EXPECT_EQ(root.GetChildPageNo(0), first);
    root.ClosePage();
    EXPECT_FALSE(store.IsAllocated(middle));
    EXPECT_EQ(ValueOfEntry(first, 54), 55);
    tree.CheckIntegrity();

    // The first leaf (55 entries) cannot take more; shrinking the last leaf
    // to 27 merges nothing into the previous page (55 + 27 do not fit), and
    // shrinking the first leaf merges it into its next sibling instead.
    for (int32_t k = 56; k <= 56; ++k) ASSERT_TRUE(tree.Delete(keyRef.Key(k).data(), TVRDRecordId{k + 1, 0}));
    root.OpenPage(1, tree.GetRootPageNo());
    ASSERT_EQ(root.GetEntryCount(), 2);
    const int32_t last = root.GetChildPageNo(1);
    root.ClosePage();
    for (int32_t k = 0; k < 28; ++k) ASSERT_TRUE(tree.Delete(keyRef.Key(k).data(), TVRDRecordId{k + 1, 0}));
    // 27 entries left in the first leaf and 27 in the last: into the next.
    tree.CheckIntegrity();
    // A root node left with one child takes over that child's content.
    root.OpenPage(1, tree.GetRootPageNo());
    EXPECT_TRUE(root.IsLeaf());
    EXPECT_EQ(root.GetEntryCount(), 54);
    EXPECT_EQ(TestIntKeyRef::ValueOf(root.EntryKey(0)), 29);
    root.ClosePage();
    EXPECT_FALSE(store.IsAllocated(first));
    EXPECT_FALSE(store.IsAllocated(last));
}

// The entry counts of each level's pages, from the root level down, each
// level in its chain's order.
std::vector<std::vector<int32_t>> LevelCounts(TestPageStore& store, TVRDBTreeKeyRef& keyRef, int32_t rootPageNo) {
    std::vector<std::vector<int32_t>> levels;
    int32_t first = rootPageNo;
    while (first != -1) {
        std::vector<int32_t>& counts = levels.emplace_back();
        int32_t below = -1;
        for (int32_t pageNo = first; pageNo != -1;) {
            TVRDBTreePage page(&store, &keyRef);
            page.OpenPage(1, pageNo);
            counts.push_back(page.GetEntryCount());
            if (pageNo == first && !page.IsLeaf()) below = page.GetChildPageNo(0);
            pageNo = page.GetNextPage();
        }
        first = below;
    }
    return levels;
}

// 1 KB pages as in BTreePageTest (55 leaf and 62 node entries fit). Entries
// that arrive in key order (growing keys, or one key with growing record
// ids) leave every page but the last of each level full when the key
// reference asks for it, and halves when it does not; inserts in any other
// order split into halves, so no page but a level's last holds fewer than
// half of what fits. Whatever the shape, inserts in the middle afterwards
// split the full pages and the tree holds every entry in order.
TEST(BTreeSplits, PagesLeftBehindByAppendsAreFullElseAtLeastHalf) {
    enum Order { kAscending, kEqualKeys, kDescending, kRandom };
    struct Case {
        const char* what;
        Order order;
        bool keepFull;    // the key reference's KeepFullPagesOnAppend
        bool fullBehind;  // every page but a level's last is full
    } cases[] = {
        {"ascending keys", kAscending, true, true},
        {"one key, ascending record ids", kEqualKeys, true, true},
        {"ascending keys, halves asked for", kAscending, false, false},
        {"descending keys", kDescending, true, false},
        {"random keys", kRandom, true, false},
    };
    constexpr int32_t kCount = 4000;
    const int32_t capacity[2] = {62, 55};  // node, leaf
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto store = std::make_unique<TestPageStore>(1024, 0);
        TestIntKeyRef keyRef(12);
        keyRef.KeepFullPagesOnAppend = c.keepFull;
        TestBTree tree(store.get(), &keyRef);
        // Entry k: key 2k and record id 2k + 2, or key 7 and record id
        // 2k + 2 for the equal keys; the odd ones go in the middle later.
        std::vector<int32_t> order(kCount);
        for (int32_t k = 0; k < kCount; ++k) order[static_cast<size_t>(k)] = k;
        if (c.order == kDescending) std::reverse(order.begin(), order.end());
        if (c.order == kRandom) std::shuffle(order.begin(), order.end(), std::mt19937(5));
        auto insert = [&](int32_t twice) {
            tree.Insert(keyRef.Key(c.order == kEqualKeys ? 7 : twice).data(), TVRDRecordId{twice + 2, 0});
        };
        for (int32_t k : order) insert(2 * k);
        tree.CheckIntegrity();
        const auto levels = LevelCounts(*store, keyRef, tree.GetRootPageNo());
        ASSERT_GE(levels.size(), 3u);
        for (size_t level = 1; level < levels.size(); ++level) {
            const std::vector<int32_t>& counts = levels[level];
            const int32_t fits = capacity[level + 1 == levels.size() ? 1 : 0];
            for (size_t i = 0; i + 1 < counts.size(); ++i) {
                SCOPED_TRACE("level " + std::to_string(level) + ", page " + std::to_string(i));
                if (c.fullBehind) {
                    EXPECT_EQ(counts[i], fits);
                } else {
                    EXPECT_GE(counts[i], fits / 2);
                }
                if (!c.keepFull) {
                    EXPECT_LT(counts[i], fits);
                }
            }
        }
        // Inserts between the entries, every seventh, split full pages anew.
        for (int32_t k = 0; k < kCount; k += 7) insert(2 * k + 1);
        tree.CheckIntegrity();
        const auto entries = tree.Entries();
        std::vector<int32_t> ids;
        for (const auto& e : entries) ids.push_back(e.recordId.Number);
        std::vector<int32_t> expected;
        for (int32_t k = 0; k < kCount; ++k) {
            expected.push_back(2 * k + 2);
            if (k % 7 == 0) expected.push_back(2 * k + 3);
        }
        EXPECT_EQ(ids, expected);
    }
}

// Pages of 4 leaf and 4 node entries, filled by ascending inserts to about
// half (splits into halves asked for), so that a few deletes merge pages across nodes at several levels.
// Deleting 29 merges leaf (29 32) into the previous node's last leaf, which
// raises the separator above its node from 29 to 33; that node is left with
// its one child (33 34), which merges into the next node's first child. The
// separator now bounding that next node must drop to 33, the first key that
// moved, and not to the emptied node's entry-0 key, which still says 29 and
// would leave 32 to the left of a separator below it.
TEST(BTreeMerges, SeparatorsStayTrueWhenMergesCrossNodes) {
    auto store = std::make_unique<TestPageStore>(128, 0);
    TestIntKeyRef keyRef(20);  // 26-byte leaf and 24-byte node entries
    keyRef.KeepFullPagesOnAppend = false;
    TestBTree tree(store.get(), &keyRef);
    std::vector<int32_t> keys;
    for (int32_t k = 1; k <= 60; ++k) {
        if (k != 30 && k != 31 && (k < 52 || k > 54)) keys.push_back(k);
    }
    for (int32_t k : keys) tree.Insert(keyRef.Key(k).data(), TVRDRecordId{k, 0});
    ASSERT_GE(tree.Depth(), 4);
    for (int32_t k : {51, 16, 24, 50, 25, 29}) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(tree.Delete(keyRef.Key(k).data(), TVRDRecordId{k, 0}));
        keys.erase(std::find(keys.begin(), keys.end(), k));
        tree.CheckIntegrity();
    }
    // Every key left is found by the descent a delete takes, and goes.
    for (int32_t k : keys) {
        TVRDKeyPath path;
        ASSERT_TRUE(tree.Find(keyRef.Key(k).data(), TVRDRecordId{k, 0}, path)) << k;
        ASSERT_TRUE(tree.Delete(keyRef.Key(k).data(), TVRDRecordId{k, 0})) << k;
        tree.CheckIntegrity();
    }
    EXPECT_EQ(store->AllocatedCount(), 1);
}

TEST_F(BTreePageTest, LessThanFindsNothingWhenTheFirstKeyIsNotBelow) {
    for (int32_t i = 10; i < 20; ++i) tree.Insert(keyRef.Key(i).data(), TVRDRecordId{i, 0});
    TVRDKeyPath path;
    EXPECT_FALSE(tree.FindByCondition(true, btree::kLess, keyRef.Key(10).data(), path));
    EXPECT_FALSE(tree.FindByCondition(false, btree::kLess, keyRef.Key(5).data(), path));
    EXPECT_TRUE(tree.FindByCondition(true, btree::kLessOrEqual, keyRef.Key(10).data(), path));
    EXPECT_FALSE(tree.FindByCondition(true, btree::kGreater, keyRef.Key(19).data(), path));
    EXPECT_TRUE(tree.FindByCondition(false, btree::kGreaterOrEqual, keyRef.Key(19).data(), path));
    EXPECT_EQ(tree.EntryAt(path).recordId.Number, 19);
    TVRDBTreePage root(&store, &keyRef);
    root.OpenPage(1, tree.GetRootPageNo());
    EXPECT_FALSE(root.FindByCondition(1, true, path, 9, keyRef.Key(10).data()));
}

TEST_F(BTreePageTest, FirstAndLastEntriesAndKeys) {
    TVRDKeyPath path;
    EXPECT_FALSE(tree.GetFirstEntry(path));
    for (int32_t i = 0; i < 300; ++i) tree.Insert(keyRef.Key(1000 - i).data(), TVRDRecordId{i, 0});
    ASSERT_TRUE(tree.GetFirstEntry(path));
    EXPECT_EQ(TestIntKeyRef::ValueOf(tree.EntryAt(path).key.data()), 701);
    ASSERT_TRUE(tree.GetLastEntry(path));
    EXPECT_EQ(TestIntKeyRef::ValueOf(tree.EntryAt(path).key.data()), 1000);
    EXPECT_EQ(path.GetLevelCount(), tree.Depth());
    TVRDBTreePage root(&store, &keyRef);
    root.OpenPage(1, tree.GetRootPageNo());
    std::vector<uint8_t> key(12), value(6);
    ASSERT_TRUE(root.GetLastEntryData(1, key.data(), value.data()));
    EXPECT_EQ(TestIntKeyRef::ValueOf(key.data()), 1000);
    EXPECT_EQ(TVRDRecordId::ReadFrom(value.data()).Number, 0);
    ASSERT_TRUE(root.GetFirstKey(1, key.data()));
    EXPECT_EQ(TestIntKeyRef::ValueOf(key.data()), 701);
}

TEST_F(BTreePageTest, FreePagesGivesEveryPageBack) {
    for (int32_t i = 0; i < 6000; ++i) tree.Insert(keyRef.Key(i % 97).data(), TVRDRecordId{i, 0});
    ASSERT_GE(tree.Depth(), 3);
    const int32_t firstPages = store.AllocatedCount();
    TestBTree second(&store, &keyRef);
    for (int32_t i = 0; i < 100; ++i) second.Insert(keyRef.Key(i).data(), TVRDRecordId{i, 0});
    const int32_t secondPages = store.AllocatedCount() - firstPages;
    tree.FreePages(true);
    EXPECT_EQ(store.AllocatedCount(), secondPages + 1);
    EXPECT_TRUE(store.IsAllocated(tree.GetRootPageNo()));
    second.FreePages(false);
    EXPECT_EQ(store.AllocatedCount(), 1);
}

TEST_F(BTreePageTest, IntegrityCheckFindsDamage) {
    for (int32_t i = 0; i < 200; ++i) tree.Insert(keyRef.Key(i).data(), TVRDRecordId{i, 0});
    tree.CheckIntegrity();
    TVRDBTreePage root(&store, &keyRef);
    root.OpenPage(1, tree.GetRootPageNo());
    TVRDBTreePage leaf(&store, &keyRef);
    leaf.OpenPage(1, root.GetChildPageNo(1));
    root.ClosePage();

    struct Damage {
        const char* what;
        std::function<void()> apply;
        std::function<void()> undo;
        int32_t code;
    };
    const int32_t prev = leaf.GetPrevPage();
    std::vector<uint8_t> saved(leaf.EntryKey(0), leaf.EntryKey(0) + 18);
    const std::vector<Damage> damages = {
        {"broken previous link", [&] { leaf.SetPrevPage(12345); }, [&] { leaf.SetPrevPage(prev); }, 20033},
        {"entries out of order",
         [&] { leaf.SetEntryKey(0, keyRef.Key(100000).data()); }, [&] { leaf.SetEntryKey(0, saved.data()); }, 20028},
        {"equal keys out of record-id order",
         [&] {
             leaf.SetEntryKey(0, leaf.EntryKey(1));
             TVRDRecordId{999, 0}.WriteTo(leaf.EntryValue(0));
         },
         [&] { std::memcpy(leaf.EntryKey(0), saved.data(), 18); }, 20028},
        {"key below its separator",
         [&] { leaf.SetEntryKey(0, keyRef.Key(-5).data()); }, [&] { leaf.SetEntryKey(0, saved.data()); }, 20031},
    };
    for (const Damage& d : damages) {
        d.apply();
        EXPECT_EQ(NativeErrorOf([&] { tree.CheckIntegrity(); }), d.code) << d.what;
        d.undo();
        EXPECT_EQ(NativeErrorOf([&] { tree.CheckIntegrity(); }), 0) << d.what;
    }
}

TEST_F(BTreePageTest, PageLevelErrors) {
    TVRDBTreePage root(&store, &keyRef);
    root.OpenPage(1, tree.GetRootPageNo());
    TVRDKeyPath path;
    EXPECT_EQ(NativeErrorOf([&] { root.InsertNodeEntry(1, nullptr, 5, path); }), 20020);
    EXPECT_EQ(NativeErrorOf([&] { root.RemoveChildEntry(1, path, true); }), 20024);
    EXPECT_EQ(NativeErrorOf([&] { root.RemoveAt(0); }), 20025);
    root.ClosePage();
    // Pages of another type are refused where the engine keeps page types.
    TestPageStore typed(1024, 40);
    TVRDPage* page = typed.AddPage(1, 3);
    const int32_t pageNo = page->GetPageNo();
    typed.ReleasePage(page);
    typed.ApplyChanges(1);
    typed.SetCacheLimit(0);
    page = typed.GetPage(1, pageNo, true, 255);
    page->SetModified(true);
    typed.ReleasePage(page);
    typed.ApplyChanges(1);  // the cached copy goes; the next open reads
    TVRDBTreePage other(&typed, &keyRef);
    EXPECT_EQ(NativeErrorOf([&] { other.OpenPage(1, pageNo); }), 20153);
}

TEST(BTreeKeySize, NodeEntryMustFitThreeTimes) {
    // 1 KB pages: 3 * (K + 4) must not exceed 1024 - 18 = 1006.
    struct Case {
        int32_t keySize;
        int32_t code;
    } cases[] = {{331, 0}, {332, 20704}, {0, 20704}, {70000, 20704}};
    for (const Case& c : cases) {
        EXPECT_EQ(NativeErrorOf([&] { btree::CheckKeyFitsPage(c.keySize, 1024); }), c.code) << c.keySize;
    }
    TestPageStore store(1024, 0);
    TestIntKeyRef large(400);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { TestBTree tree(&store, &large); }, &message), 20704);
    EXPECT_EQ(message, "Index key is too large for the page. Key size = 400, page data size = 1024 - Native error: 20704");
    EXPECT_EQ(store.AllocatedCount(), 0);
}

TEST(BTreeKeySize, LargestKeysStillBuildShallowTrees) {
    // Node entries that fit exactly three times: every split keeps at least
    // one entry a side and the depth grows with the logarithm of the count.
    TestPageStore store(1024, 0);
    TestIntKeyRef largest(331);
    TestBTree tree(&store, &largest);
    for (int32_t i = 0; i < 600; ++i) tree.Insert(largest.Key(i % 50).data(), TVRDRecordId{i, 0});
    tree.CheckIntegrity();
    EXPECT_LE(tree.Depth(), 12);
    for (int32_t i = 0; i < 600; ++i) ASSERT_TRUE(tree.Delete(largest.Key(i % 50).data(), TVRDRecordId{i, 0})) << i;
    EXPECT_EQ(tree.Depth(), 1);
    EXPECT_EQ(store.AllocatedCount(), 1);
}

TEST(PageKeyRef, ComparesSignedIntegers) {
    TVRDPageKeyRef keyRef;
    EXPECT_EQ(keyRef.KeySize, 4);
    EXPECT_EQ(keyRef.ValueSize, 2);
    const int32_t a = -1, b = 1;
    uint8_t ka[4], kb[4];
    std::memcpy(ka, &a, 4);
    std::memcpy(kb, &b, 4);
    EXPECT_EQ(keyRef.CompareKeys(ka, kb, nullptr, nullptr, 0, false), -1);
    EXPECT_EQ(keyRef.CompareFullKeys(kb, ka), 1);
    // Leaf values of two bytes compare as unsigned bytes from the first.
    const uint8_t v1[2] = {1, 2}, v2[2] = {2, 1};
    EXPECT_EQ(keyRef.CompareLeafValues(v1, v2), -1);
}

// A walk along a level's chain is refused at the first page it meets
// again, whether the page came early in the walk or late, and a walk of
// distinct pages goes through however long.
TEST(BTreeChainGuard, RefusesThePageMetAgainAtAnyLength) {
    struct Walk {
        const char* what;
        std::vector<int32_t> pages;
        size_t refusedAt;  // the step refused; pages.size() for none
    };
    std::vector<int32_t> long_;
    for (int32_t p = 1; p <= 40; ++p) long_.push_back(p * 3);
    auto with = [&](std::vector<int32_t> pages, int32_t again) {
        pages.push_back(again);
        return pages;
    };
    const Walk walks[] = {
        {"two pages in a circle", {5, 7, 5}, 2},
        {"a page met again at once", {5, 5}, 1},
        {"distinct pages, a long walk", long_, long_.size()},
        {"the first page met again after a long walk", with(long_, 3), long_.size()},
        {"a page of the middle met again", with(long_, 30), long_.size()},
        {"the last page met again", with(long_, 120), long_.size()},
        {"the ninth page met again at the tenth step", {1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, 9},
        {"the eighth page met again at the ninth step", {1, 2, 3, 4, 5, 6, 7, 8, 8}, 8},
    };
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.what);
        TVRDBTreeChainGuard chain;
        size_t step = 0;
        int32_t code = 0;
        for (; step < walk.pages.size(); ++step) {
            code = NativeErrorOf([&] { chain.Step(walk.pages[step]); });
            if (code != 0) break;
        }
        EXPECT_EQ(step, walk.refusedAt);
        EXPECT_EQ(code, step < walk.pages.size() ? 20718 : 0);
    }
}

}  // namespace
}  // namespace vrd
