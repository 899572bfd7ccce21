// Randomised differential test of the B-tree against std::multimap: many
// inserts and deletes of keys from a small range (heavy duplicates) on 1 KB
// pages, with the integrity check and a full comparison every 1,000
// operations, and searches by every comparison kind against the model.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>

#include "engine/core/btree/btree_page.h"
#include "tests/support/test_btree.h"
#include "tests/support/test_page_store.h"

namespace vrd {
namespace {

using Model = std::multimap<int32_t, TVRDRecordId>;

struct Expected {
    bool found = false;
    int32_t key = 0;
    TVRDRecordId recordId;
};

// The first (forward) or last qualifying entry of the model. Entries with
// equal keys sit in the multimap in insertion order, which is record-id
// order because record ids only grow.
Expected FirstQualifying(const Model& model, bool forward, int32_t kind, int32_t bound) {
    Expected e;
    if (model.empty()) return e;
    auto take = [&](Model::const_iterator it) {
        e.found = true;
        e.key = it->first;
        e.recordId = it->second;
    };
    const auto first = model.begin();
    const auto last = std::prev(model.end());
    const auto lower = model.lower_bound(bound);  // first key >= bound
    const auto upper = model.upper_bound(bound);  // first key > bound
    if (forward) {
        switch (kind) {
            case btree::kEqual:
                if (lower != model.end() && lower->first == bound) take(lower);
                break;
            case btree::kLess:
                if (first->first < bound) take(first);
                break;
            case btree::kGreater:
                if (upper != model.end()) take(upper);
                break;
            case btree::kLessOrEqual:
                if (first->first <= bound) take(first);
                break;
            case btree::kGreaterOrEqual:
                if (lower != model.end()) take(lower);
                break;
        }
    } else {
        switch (kind) {
            case btree::kEqual:
                if (upper != first && std::prev(upper)->first == bound) take(std::prev(upper));
                break;
            case btree::kLess:
                if (lower != first) take(std::prev(lower));
                break;
            case btree::kGreater:
                if (last->first > bound) take(last);
                break;
            case btree::kLessOrEqual:
                if (upper != first) take(std::prev(upper));
                break;
            case btree::kGreaterOrEqual:
                if (last->first >= bound) take(last);
                break;
        }
    }
    return e;
}

void CompareWithModel(test::TestBTree& tree, const Model& model) {
    auto it = model.begin();
    size_t count = 0;
    bool same = true;
    tree.Walk([&](const uint8_t* key, const TVRDRecordId& recordId) {
        if (it == model.end() || test::TestIntKeyRef::ValueOf(key) != it->first || !(recordId == it->second)) {
            same = false;
            return false;
        }
        ++it;
        ++count;
        return true;
    });
    ASSERT_TRUE(same) << "entry " << count << " differs";
    ASSERT_EQ(count, model.size());
}

TEST(BTreeDifferential, AgreesWithMultimapThroughHeavyDuplicates) {
    test::TestPageStore store(1024, 0);
    test::TestIntKeyRef keyRef(12);  // 18-byte leaf entries: 55 per page
    test::TestBTree tree(&store, &keyRef);
    // The session commits every 100 operations, as a transaction would:
    // pages then live in the session's list between commits as well.
    tree.SetCommitEachOperation(false);
    const int32_t root = tree.GetRootPageNo();
    Model model;
    std::mt19937 rng(20240607);
    constexpr int kOperations = 200000;
    constexpr int kCheckEvery = 1000;
    constexpr int32_t kKeyRange = 300;
    int32_t nextRecord = 1;
    int32_t maxDepth = 0;

    for (int op = 1; op <= kOperations; ++op) {
        // Grow, shrink, grow again, then empty the tree.
        const double insertShare = op < 60000 ? 0.7 : (op < 110000 ? 0.3 : (op < 160000 ? 0.65 : 0.2));
        const int32_t key = static_cast<int32_t>(rng() % kKeyRange) - kKeyRange / 2;
        if (model.empty() || std::uniform_real_distribution<>(0, 1)(rng) < insertShare) {
            const TVRDRecordId id{nextRecord, static_cast<uint16_t>(nextRecord % 3)};
            ++nextRecord;
            tree.Insert(keyRef.Key(key).data(), id);
            model.emplace(key, id);
        } else {
            auto range = model.equal_range(key);
            if (range.first == range.second) {
                // Deleting an absent entry finds nothing and changes nothing.
                ASSERT_FALSE(tree.Delete(keyRef.Key(key).data(), TVRDRecordId{nextRecord, 0}));
                continue;
            }
            auto victim = std::next(range.first, rng() % std::distance(range.first, range.second));
            ASSERT_TRUE(tree.Delete(keyRef.Key(victim->first).data(), victim->second)) << "op " << op;
            model.erase(victim);
        }
        if (op % 100 == 0) tree.Commit();
        if (op % kCheckEvery == 0) {
            SCOPED_TRACE(testing::Message() << "after operation " << op);
            tree.CheckIntegrity();
            ASSERT_NO_FATAL_FAILURE(CompareWithModel(tree, model));
            maxDepth = std::max(maxDepth, tree.Depth());
            for (int probe = 0; probe < 3; ++probe) {
                const int32_t bound = static_cast<int32_t>(rng() % (kKeyRange + 20)) - kKeyRange / 2 - 10;
                for (int32_t kind = btree::kEqual; kind <= btree::kGreaterOrEqual; ++kind) {
                    for (bool forward : {true, false}) {
                        const Expected e = FirstQualifying(model, forward, kind, bound);
                        TVRDKeyPath path;
                        ASSERT_EQ(tree.FindByCondition(forward, kind, keyRef.Key(bound).data(), path), e.found)
                            << "kind " << kind << " forward " << forward << " bound " << bound;
                        if (!e.found) continue;
                        const test::TestBTree::Entry got = tree.EntryAt(path);
                        ASSERT_EQ(test::TestIntKeyRef::ValueOf(got.key.data()), e.key);
                        // Among equal keys the search lands on the first
                        // (forward) or last (backward) record id.
                        ASSERT_EQ(got.recordId, e.recordId) << "kind " << kind << " forward " << forward;
                    }
                }
            }
            if (!model.empty()) {
                auto it = std::next(model.begin(), rng() % model.size());
                TVRDKeyPath path;
                ASSERT_TRUE(tree.Find(keyRef.Key(it->first).data(), it->second, path));
                ASSERT_EQ(tree.EntryAt(path).recordId, it->second);
            }
        }
    }
    // Whatever is left goes, in random order.
    while (!model.empty()) {
        auto victim = std::next(model.begin(), rng() % model.size());
        ASSERT_TRUE(tree.Delete(keyRef.Key(victim->first).data(), victim->second));
        model.erase(victim);
    }
    tree.Commit();
    tree.CheckIntegrity();
    EXPECT_GE(maxDepth, 3);
    EXPECT_EQ(tree.GetRootPageNo(), root);
    TVRDBTreePage rootPage(&store, &keyRef);
    rootPage.OpenPage(1, root);
    EXPECT_TRUE(rootPage.IsRoot());
    EXPECT_TRUE(rootPage.IsLeaf());
    EXPECT_EQ(rootPage.GetEntryCount(), 0);
    EXPECT_EQ(rootPage.GetPrevPage(), -1);
    EXPECT_EQ(rootPage.GetNextPage(), -1);
    rootPage.ClosePage();
    // Every page but the root went back to the store.
    EXPECT_EQ(store.AllocatedCount(), 1);
}

}  // namespace
}  // namespace vrd
