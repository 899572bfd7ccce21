// A tree built at once from sorted entries: the integrity check accepts it
// at every size that changes its shape (one root leaf, two leaves sharing,
// full leaves, several node levels, the root a node), a walk and a search
// find every entry, runs of equal keys cross pages in record-id order, and
// the tree then takes inserts and deletes (splits and merges) as a tree
// grown entry by entry does.

#include "engine/core/btree/btree_bulk_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "engine/core/base/exception.h"
#include "tests/support/test_btree.h"
#include "tests/support/test_page_store.h"

namespace vrd {
namespace {

using test::TestBTree;
using test::TestIntKeyRef;
using test::TestPageStore;

struct Model {
    int32_t Key;
    TVRDRecordId Id;
    friend bool operator<(const Model& a, const Model& b) {
        if (a.Key != b.Key) return a.Key < b.Key;
        return CompareRecordIdValues(a.Id, b.Id) < 0;
    }
    friend bool operator==(const Model&, const Model&) = default;
};

std::vector<Model> Read(TestBTree& tree) {
    std::vector<Model> entries;
    for (const TestBTree::Entry& e : tree.Entries())
        entries.push_back({TestIntKeyRef::ValueOf(e.key.data()), e.recordId});
    return entries;
}

// 128-byte pages with 8-byte keys: (128 - 18) div 14 = 7 entries a leaf,
// (128 - 18) div 12 = 9 a node. Sizes around each shape's edge.
TEST(BTreeBulkLoadTest, TreesOfEverySizeAreSoundAndHoldEveryEntry) {
    constexpr int32_t kLeaf = 7;
    constexpr int32_t kNode = 9;
    const int32_t sizes[] = {0,         1,         kLeaf,
                             kLeaf + 1, 2 * kLeaf - 1, 2 * kLeaf,
                             2 * kLeaf + 1, kLeaf * kNode, kLeaf * kNode + 1,
                             kLeaf * kNode * kNode, kLeaf * kNode * kNode + 5, 3000};
    for (const int32_t n : sizes) {
        SCOPED_TRACE(n);
        auto store = std::make_unique<TestPageStore>(128, 0);
        TestIntKeyRef keyRef(8);
        TestBTree tree(store.get(), &keyRef);
        std::mt19937 random(static_cast<uint32_t>(n));
        // Runs of equal keys (some longer than a page) in record-id order.
        std::vector<Model> model;
        for (int32_t i = 0; i < n; ++i)
            model.push_back({static_cast<int32_t>(random() % (n / 3 + 1)) - n / 6, TVRDRecordId{i / 5 + 1, static_cast<uint16_t>(i % 5)}});
        std::sort(model.begin(), model.end());
        std::vector<std::vector<uint8_t>> entries;
        for (const Model& m : model) {
            std::vector<uint8_t> entry = keyRef.Key(m.Key);
            entry.resize(entry.size() + TVRDRecordId::kSize);
            m.Id.WriteTo(entry.data() + keyRef.KeySize);
            entries.push_back(std::move(entry));
        }
        std::vector<const uint8_t*> order;
        for (const auto& e : entries) order.push_back(e.data());
        BulkLoadTree(store.get(), &keyRef, 1, tree.GetRootPageNo(), order);
        tree.Commit();

        ASSERT_NO_THROW(tree.CheckIntegrity());
        ASSERT_EQ(Read(tree), model);
        for (const Model& m : model) {
            TVRDKeyPath path;
            ASSERT_TRUE(tree.Find(keyRef.Key(m.Key).data(), m.Id, path)) << m.Key;
        }
        // Pages filled whole: the least depth that holds n entries.
        int32_t depth = 1;
        for (int64_t reach = kLeaf; reach < n; reach *= kNode) ++depth;
        EXPECT_EQ(tree.Depth(), depth);

        // Inserts and deletes at random places afterwards, checked against
        // the model.
        for (int32_t step = 0; step < 300; ++step) {
            if (!model.empty() && random() % 2 == 0) {
                const size_t at = random() % model.size();
                ASSERT_TRUE(tree.Delete(keyRef.Key(model[at].Key).data(), model[at].Id));
                model.erase(model.begin() + static_cast<ptrdiff_t>(at));
            } else {
                const Model m{static_cast<int32_t>(random() % (n / 3 + 7)) - n / 6, TVRDRecordId{100000 + step, 0}};
                tree.Insert(keyRef.Key(m.Key).data(), m.Id);
                model.insert(std::upper_bound(model.begin(), model.end(), m), m);
            }
        }
        ASSERT_NO_THROW(tree.CheckIntegrity());
        ASSERT_EQ(Read(tree), model);
    }
}

TEST(BTreeBulkLoadTest, OnlyAnEmptyRootLeafIsFilled) {
    auto store = std::make_unique<TestPageStore>(128, 0);
    TestIntKeyRef keyRef(8);
    TestBTree tree(store.get(), &keyRef);
    std::vector<uint8_t> entry = keyRef.Key(5);
    entry.resize(entry.size() + TVRDRecordId::kSize);
    const std::vector<const uint8_t*> one{entry.data()};
    tree.Insert(keyRef.Key(1).data(), TVRDRecordId{1, 0});
    EXPECT_THROW(BulkLoadTree(store.get(), &keyRef, 1, tree.GetRootPageNo(), one), EVRDException);
}

}  // namespace
}  // namespace vrd
