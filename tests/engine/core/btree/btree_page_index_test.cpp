#include "engine/core/btree/btree_page_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/engine_error.h"
#include "tests/support/test_page_store.h"

namespace vrd {
namespace {

constexpr int32_t kSession = 1;

// A small page size makes trees of several levels from a few hundred pages.
struct RecordPagesFixture {
    explicit RecordPagesFixture(uint16_t pageSize = 128, int32_t recordsPerPage = 10) : store(pageSize), index(&store) {
        index.RecordsPerPage = recordsPerPage;
        index.CreateIndex(kSession);
    }
    ~RecordPagesFixture() { store.ApplyChanges(kSession); }

    test::TestPageStore store;
    TVRDBTreeRecordPageIndex index;
};

// What the record page index must agree with: page -> records, and record
// numbers as prefix sums in page-number order.
struct PrefixSumModel {
    std::map<int32_t, int32_t> counts;

    int64_t Total() const {
        int64_t t = 0;
        for (const auto& [page, n] : counts) t += n;
        return t;
    }
    int64_t RecNo(int32_t pageNo, int32_t position) const {
        int64_t before = 0;
        for (const auto& [page, n] : counts) {
            if (page == pageNo) return before + position;
            before += n;
        }
        return -1;
    }
    std::pair<int32_t, int32_t> PageOf(int64_t recNo) const {
        int64_t before = 0;
        for (const auto& [page, n] : counts) {
            if (before + n > recNo) return {page, static_cast<int32_t>(recNo - before)};
            before += n;
        }
        return {-1, -1};
    }
};

TEST(TVRDBTreeRecordPageIndex, AgreesWithAPrefixSumModelThroughRandomChanges) {
    RecordPagesFixture f;
    PrefixSumModel model;
    std::mt19937 rng(7);
    for (int step = 0; step < 3000; ++step) {
        const int32_t page = static_cast<int32_t>(rng() % 400) * 3 + 5;
        const int op = static_cast<int>(rng() % 4);
        auto it = model.counts.find(page);
        if (op <= 1) {
            const int32_t n = op == 0 ? 1 : static_cast<int32_t>(rng() % 3) + 1;
            const bool fits = it == model.counts.end() || it->second < f.index.RecordsPerPage;
            if (fits) {
                f.index.IncRecordCount(kSession, page, n);
                model.counts[page] += n;
            } else {
                EXPECT_EQ(test::ErrorOf([&] { f.index.IncRecordCount(kSession, page, n); }),
                          "Cannot add data item to page. Page is full - Native error: 20106");
            }
        } else if (op == 2 && it != model.counts.end()) {
            f.index.SetRecordCount(kSession, page, -1);
            if (--it->second == 0) model.counts.erase(it);
        } else if (op == 3 && it != model.counts.end()) {
            const int32_t count = static_cast<int32_t>(rng() % 4);
            f.index.SetRecordCount(kSession, page, count);
            if (count == 0)
                model.counts.erase(it);
            else
                it->second = count;
        }
        if (step % 250 == 0) f.store.ApplyChanges(kSession);
    }
    ASSERT_GT(model.counts.size(), 100u);

    EXPECT_EQ(f.index.CheckRecordCount(kSession, model.Total()), model.Total());
    for (const auto& [page, n] : model.counts) {
        EXPECT_EQ(f.index.GetRecNo(kSession, page, 0), model.RecNo(page, 0));
        EXPECT_EQ(f.index.GetRecNo(kSession, page, n - 1), model.RecNo(page, n - 1));
    }
    for (int64_t r = 0; r < model.Total(); r += 7) {
        int32_t page = -1, position = -1;
        f.index.FindPageByRecNo(kSession, page, position, r);
        ASSERT_EQ(std::make_pair(page, position), model.PageOf(r)) << "record " << r;
    }
    // Walking the pages both ways follows the model's order.
    int32_t page = -1;
    ASSERT_TRUE(f.index.GetFirstPage(kSession, page));
    for (auto it = model.counts.begin(); it != model.counts.end(); ++it) {
        ASSERT_EQ(page, it->first);
        int32_t next = -1;
        const bool more = f.index.GetNextPage(kSession, page, next);
        ASSERT_EQ(more, std::next(it) != model.counts.end());
        if (more) page = next;
    }
    ASSERT_TRUE(f.index.GetLastPage(kSession, page));
    EXPECT_EQ(page, model.counts.rbegin()->first);
    int32_t prior = -1;
    ASSERT_TRUE(f.index.GetPriorPage(kSession, page, prior));
    EXPECT_EQ(prior, std::next(model.counts.rbegin())->first);
}

// A delete of many records takes them from one page after another: runs of
// removals from the same page, while other pages come into the tree (leaves
// split, entries move to other slots and leaves) and leave it, and the
// changes are applied now and then. Every count ends as the model's.
TEST(TVRDBTreeRecordPageIndex, RunsOfRemovalsFromOnePageAgreeWithTheModel) {
    RecordPagesFixture f(128, 60);
    PrefixSumModel model;
    std::mt19937 rng(11);
    for (int32_t page = 10; page <= 3000; page += 10) {
        f.index.IncRecordCount(kSession, page, 50);
        model.counts[page] = 50;
    }
    for (int run = 0; run < 1500 && !model.counts.empty(); ++run) {
        auto it = std::next(model.counts.begin(), static_cast<long>(rng() % model.counts.size()));
        const int32_t page = it->first;
        const int32_t length = static_cast<int32_t>(rng() % 8) + 1;
        for (int32_t i = 0; i < length && model.counts.count(page) != 0; ++i) {
            f.index.SetRecordCount(kSession, page, -1);
            if (--model.counts[page] == 0) model.counts.erase(page);
            const int between = static_cast<int>(rng() % 12);
            if (between < 3) {
                // A new page just before or after it: its entry may move
                // to the next slot, or to another leaf when the leaf splits.
                const int32_t step = static_cast<int32_t>(rng() % 9) + 1;
                const int32_t added = rng() % 2 == 0 ? page + step : page - step;
                if (added > 0 && model.counts.count(added) == 0) {
                    f.index.IncRecordCount(kSession, added, 5);
                    model.counts[added] = 5;
                }
            } else if (between == 3) {
                // The page before it leaves: its entry moves to the slot
                // before.
                auto at = model.counts.find(page);
                if (at != model.counts.begin()) {
                    f.index.SetRecordCount(kSession, std::prev(at)->first, 0);
                    model.counts.erase(std::prev(at));
                }
            } else if (between == 4) {
                f.store.ApplyChanges(kSession);
            }
        }
    }
    ASSERT_GT(model.counts.size(), 100u);
    EXPECT_EQ(f.index.CheckRecordCount(kSession, model.Total()), model.Total());
    for (const auto& [page, n] : model.counts) {
        EXPECT_EQ(f.index.GetRecNo(kSession, page, 0), model.RecNo(page, 0)) << page;
        EXPECT_EQ(f.index.GetRecNo(kSession, page, n - 1), model.RecNo(page, n - 1)) << page;
    }
}

TEST(TVRDBTreeRecordPageIndex, RecordNumberEdges) {
    RecordPagesFixture f;
    f.index.IncRecordCount(kSession, 30, 4);
    f.index.IncRecordCount(kSession, 12, 2);
    int32_t page = -1, position = -1;
    f.index.FindPageByRecNo(kSession, page, position, 0);
    EXPECT_EQ(page, 12);
    EXPECT_EQ(position, 0);
    f.index.FindPageByRecNo(kSession, page, position, 5);
    EXPECT_EQ(page, 30);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(test::ErrorOf([&] { f.index.FindPageByRecNo(kSession, page, position, 6); }),
              "Cannot set RecNo greater than RecordCount - Native error: 20113");
    EXPECT_EQ(test::ErrorOf([&] { f.index.GetRecNo(kSession, 13, 0); }), "Invalid page number - Native error: 20114");
    EXPECT_EQ(test::ErrorOf([&] { f.index.CheckRecordCount(kSession, 7); }),
              "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=6, "
              "MostUpdated.RecordCount=7 - Native error: 20292");
    int32_t next = -1;
    EXPECT_FALSE(f.index.GetNextPage(kSession, 30, next));
    // A page not indexed (one just emptied) has the nearest indexed pages
    // as its neighbours.
    EXPECT_FALSE(f.index.GetNextPage(kSession, 31, next));
    ASSERT_TRUE(f.index.GetPriorPage(kSession, 31, next));
    EXPECT_EQ(next, 30);
    ASSERT_TRUE(f.index.GetNextPage(kSession, 20, next));
    EXPECT_EQ(next, 30);
    ASSERT_TRUE(f.index.GetPriorPage(kSession, 20, next));
    EXPECT_EQ(next, 12);
    EXPECT_FALSE(f.index.GetPriorPage(kSession, 11, next));
}

TEST(TVRDBTreeRecordPageIndex, FullAndEmptyPages) {
    RecordPagesFixture f(128, 10);
    // A page not yet indexed enters with its count, even beyond the limit.
    f.index.IncRecordCount(kSession, 7, 12);
    EXPECT_EQ(test::ErrorOf([&] { f.index.IncRecordCount(kSession, 7, 1); }),
              "Cannot add data item to page. Page is full - Native error: 20106");
    f.index.IncRecordCount(kSession, 9, 9);
    int32_t page = -1;
    // One leaf holding 7 (full) and 9 (room): found in the backward pass.
    ASSERT_TRUE(f.index.FindPageWithFreeSlot(kSession, page));
    EXPECT_EQ(page, 9);
    f.index.IncRecordCount(kSession, 9, 1);
    EXPECT_FALSE(f.index.FindPageWithFreeSlot(kSession, page));
    // Only 7 has room: found in the forward pass.
    f.index.SetRecordCount(kSession, 7, 3);
    ASSERT_TRUE(f.index.FindPageWithFreeSlot(kSession, page));
    EXPECT_EQ(page, 7);

    // Taking the last record out removes the page.
    f.index.SetRecordCount(kSession, 9, 1);
    f.index.SetRecordCount(kSession, 9, -1);
    EXPECT_EQ(f.index.CheckRecordCount(kSession, 3), 3);
    TVRDKeyPath path;
    EXPECT_FALSE(f.index.FindKey(kSession, 9, path));
    EXPECT_EQ(test::ErrorOf([&] { f.index.SetRecordCount(kSession, 9, -1); }),
              "Invalid page number - Native error: 20111");

    // Empty tree: nothing to find, no first page.
    f.index.SetRecordCount(kSession, 7, 0);
    EXPECT_FALSE(f.index.FindPageWithFreeSlot(kSession, page));
    EXPECT_FALSE(f.index.GetFirstPage(kSession, page));
    EXPECT_EQ(f.index.CheckRecordCount(kSession, 0), 0);
}

TEST(TVRDBTreeRecordPageIndex, WithSeveralLeavesOnlyTheOuterLeavesAreSearched) {
    RecordPagesFixture f(128, 10);
    for (int32_t page = 0; page < 200; ++page) f.index.IncRecordCount(kSession, page, 10);
    f.store.ApplyChanges(kSession);
    TVRDKeyPath first, last;
    ASSERT_TRUE(f.index.GetFirstEntry(kSession, first));
    ASSERT_TRUE(f.index.GetLastEntry(kSession, last));
    ASSERT_NE(first.Leaf().PageNo, last.Leaf().PageNo);
    ASSERT_GE(first.GetLevelCount(), 2);
    const int32_t lastLeafFirstPage = 200 - last.Leaf().Count;
    const int32_t firstLeafLastPage = first.Leaf().Count - 1;

    int32_t page = -1;
    // Room in a middle leaf, in the first entry of the last leaf and in the
    // last entry of the first leaf: none of them is looked at.
    f.index.SetRecordCount(kSession, 100, 5);
    f.index.SetRecordCount(kSession, lastLeafFirstPage, 5);
    f.index.SetRecordCount(kSession, firstLeafLastPage, 5);
    EXPECT_FALSE(f.index.FindPageWithFreeSlot(kSession, page));
    f.index.SetRecordCount(kSession, lastLeafFirstPage + 1, 5);
    ASSERT_TRUE(f.index.FindPageWithFreeSlot(kSession, page));
    EXPECT_EQ(page, lastLeafFirstPage + 1);
}

// Counting a record up at the spot where the page with room was found
// changes that page's count alone, and so does a spot that no longer holds
// the page's entry (another entry, a slot past the leaf, a node, none):
// the page is then found from the root. A full page is refused either way.
TEST(TVRDBTreeRecordPageIndex, CountingUpAtTheFoundSpotChangesThatPageAlone) {
    struct Case {
        const char* what;
        std::function<TVRDPageIndexSpot(const TVRDPageIndexSpot& found, int32_t root)> spot;
    };
    const Case cases[] = {
        {"the spot found", [](const TVRDPageIndexSpot& found, int32_t) { return found; }},
        {"another entry of the leaf",
         [](const TVRDPageIndexSpot& found, int32_t) { return TVRDPageIndexSpot{found.LeafPageNo, found.Slot - 1}; }},
        {"a slot past the leaf",
         [](const TVRDPageIndexSpot& found, int32_t) { return TVRDPageIndexSpot{found.LeafPageNo, 10000}; }},
        {"a negative slot",
         [](const TVRDPageIndexSpot& found, int32_t) { return TVRDPageIndexSpot{found.LeafPageNo, -1}; }},
        {"the root node", [](const TVRDPageIndexSpot& found, int32_t root) { return TVRDPageIndexSpot{root, found.Slot}; }},
        {"no spot", [](const TVRDPageIndexSpot&, int32_t) { return TVRDPageIndexSpot{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordPagesFixture f(128, 10);
        std::map<int32_t, int32_t> counts;
        for (int32_t page = 0; page < 200; ++page) {
            f.index.IncRecordCount(kSession, page * 2 + 1, 10);
            counts[page * 2 + 1] = 10;
        }
        // Room in the last entry but one of the last leaf.
        f.index.SetRecordCount(kSession, 397, 8);
        counts[397] = 8;
        f.store.ApplyChanges(kSession);
        int32_t page = -1;
        TVRDPageIndexSpot found;
        ASSERT_TRUE(f.index.FindPageWithFreeSlot(kSession, page, &found));
        ASSERT_EQ(page, 397);
        ASSERT_GT(found.Slot, 0);
        ASSERT_NE(found.LeafPageNo, f.index.GetRootPageNo()) << "a tree of several levels";
        const TVRDPageIndexSpot spot = c.spot(found, f.index.GetRootPageNo());
        f.index.IncRecordCountAt(kSession, page, spot);
        f.index.IncRecordCountAt(kSession, page, spot);
        counts[397] = 10;
        EXPECT_EQ(test::NativeErrorOf([&] { f.index.IncRecordCountAt(kSession, page, spot); }), 20106);
        for (const auto& [p, n] : counts) {
            TVRDKeyPath path;
            ASSERT_TRUE(f.index.FindKey(kSession, p, path));
            EXPECT_EQ(f.index.GetValue(kSession, path), n) << "page " << p;
        }
        EXPECT_FALSE(f.index.FindPageWithFreeSlot(kSession, page));
    }
}

// Filling a page with a free slot calls the fill once with the page the
// search finds and counts one record more there alone, on a root that is
// the only leaf and on a tree of several levels (last leaf, first leaf,
// room only in the middle: none found, no fill). A fill that raises leaves
// every count as it was.
TEST(TVRDBTreeRecordPageIndex, FillingAPageWithAFreeSlotCountsItWhereItWasFound) {
    struct Case {
        const char* what;
        int32_t pages;   // pages 1, 3, 5, ... each full
        int32_t roomAt;  // the page given room (8 records), by position
        bool raises;
    };
    const Case cases[] = {
        {"one leaf, room in its last entry", 6, 5, false},
        {"one leaf, room in its first entry", 6, 0, false},
        {"levels, room in the last leaf", 200, 198, false},
        {"levels, room in the first leaf", 200, 1, false},
        {"levels, room in a middle leaf alone", 200, 100, false},
        {"levels, a fill that raises", 200, 198, true},
        {"one leaf, a fill that raises", 6, 3, true},
    };
    struct Recorded final : TVRDPageIndexFill {
        std::vector<int32_t> pages;
        bool raises = false;
        void Fill(int32_t pageNo) override {
            pages.push_back(pageNo);
            if (raises) throw std::runtime_error("no record");
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordPagesFixture f(128, 10);
        std::map<int32_t, int32_t> counts;
        for (int32_t page = 0; page < c.pages; ++page) {
            f.index.IncRecordCount(kSession, page * 2 + 1, 10);
            counts[page * 2 + 1] = 10;
        }
        const int32_t room = c.roomAt * 2 + 1;
        f.index.SetRecordCount(kSession, room, 8);
        counts[room] = 8;
        f.store.ApplyChanges(kSession);
        int32_t expected = -1;
        const bool exists = f.index.FindPageWithFreeSlot(kSession, expected);
        Recorded fill;
        fill.raises = c.raises;
        if (c.raises) {
            EXPECT_THROW(f.index.FillPageWithFreeSlot(kSession, fill), std::runtime_error);
        } else {
            EXPECT_EQ(f.index.FillPageWithFreeSlot(kSession, fill), exists);
            if (exists) ++counts[expected];
        }
        EXPECT_EQ(fill.pages, exists ? std::vector<int32_t>{expected} : std::vector<int32_t>{});
        for (const auto& [p, n] : counts) {
            TVRDKeyPath path;
            ASSERT_TRUE(f.index.FindKey(kSession, p, path));
            EXPECT_EQ(f.index.GetValue(kSession, path), n) << "page " << p;
        }
        if (!exists) continue;
        // The second fill of a page with room for two, then the page is full.
        Recorded again;
        if (!c.raises) {
            ASSERT_TRUE(f.index.FillPageWithFreeSlot(kSession, again));
            EXPECT_EQ(again.pages, std::vector<int32_t>{expected});
            TVRDKeyPath path;
            ASSERT_TRUE(f.index.FindKey(kSession, expected, path));
            EXPECT_EQ(f.index.GetValue(kSession, path), 10);
            EXPECT_FALSE(f.index.FillPageWithFreeSlot(kSession, again));
        }
    }
}

// Keys collected a leaf at a time are the keys the entry by entry steps
// give, in both directions, from every start, across leaves and levels, up
// to the count asked for or the end; the path is left on the last one.
TEST(TVRDBTreeRecordPageIndex, CollectedKeysAreTheStepsKeys) {
    RecordPagesFixture f(128, 10);
    // Every third page number, so that keys are not positions.
    std::vector<int32_t> pages;
    for (int32_t i = 0; i < 150; ++i) pages.push_back(3 * i + 1);
    for (int32_t page : pages) f.index.IncRecordCount(kSession, page, 1);
    f.store.ApplyChanges(kSession);
    TVRDKeyPath probe;
    ASSERT_TRUE(f.index.GetFirstEntry(kSession, probe));
    ASSERT_GE(probe.GetLevelCount(), 3) << "a tree of several levels";
    for (const bool next : {true, false}) {
        for (size_t start = 0; start < pages.size(); ++start) {
            for (const size_t count : {size_t{1}, size_t{7}, size_t{32}, size_t{400}}) {
                SCOPED_TRACE(std::string(next ? "next" : "prior") + " from " + std::to_string(pages[start]) +
                             ", " + std::to_string(count));
                std::vector<int32_t> expected;
                TVRDKeyPath stepped;
                ASSERT_TRUE(f.index.FindKey(kSession, pages[start], stepped));
                do {
                    expected.push_back(f.index.GetKey(kSession, stepped));
                } while (expected.size() < count &&
                         (next ? f.index.GetNextEntry(kSession, stepped) : f.index.GetPriorEntry(kSession, stepped)));
                TVRDKeyPath path;
                ASSERT_TRUE(f.index.FindKey(kSession, pages[start], path));
                std::vector<int32_t> keys{-7};
                f.index.CollectKeys(kSession, path, next, count + 1, keys);
                keys.erase(keys.begin());
                EXPECT_EQ(keys, expected);
                EXPECT_EQ(f.index.GetKey(kSession, path), expected.back());
            }
        }
    }
}

TEST(TVRDBTreePageIndex, ErrorsWithoutARoot) {
    test::TestPageStore store(128);
    TVRDBTreeRecordPageIndex index(&store);
    TVRDKeyPath path;
    int32_t page = -1;
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* error;
    } cases[] = {
        {"first", [&] { index.GetFirstEntry(kSession, path); }, "Index error: invalid page number - Native error: 20115"},
        {"last", [&] { index.GetLastEntry(kSession, path); }, "Index error: invalid page number - Native error: 20116"},
        {"find", [&] { index.FindKey(kSession, 3, path); }, "Index error: invalid page number - Native error: 20117"},
        {"add", [&] { index.IncRecordCount(kSession, 3, 1); }, "Index error: invalid page number - Native error: 20118"},
        {"remove", [&] { index.SetRecordCount(kSession, 3, -1); }, "Invalid page number - Native error: 20110"},
        {"free slot", [&] { index.FindPageWithFreeSlot(kSession, page); },
         "Index error: invalid page number - Native error: 20116"},
        {"key", [&] { index.GetKey(kSession, path); }, "Index error: invalid position - Native error: 20103"},
        {"value", [&] { index.GetValue(kSession, path); }, "Index error: invalid position - Native error: 20107"},
        {"set value", [&] { index.SetValue(kSession, path, 1); }, "Index error: invalid position - Native error: 20108"},
        {"next", [&] { index.GetNextEntry(kSession, path); }, "Index error: invalid position - Native error: 20099"},
        {"prior", [&] { index.GetPriorEntry(kSession, path); }, "Index error: invalid position - Native error: 20101"},
    };
    for (const Case& c : cases) EXPECT_EQ(test::ErrorOf(c.call), c.error) << c.what;
}

TEST(TVRDBTreeBlobPageIndex, AgreesWithAUsedBytesModel) {
    test::TestPageStore store(128);
    TVRDBTreeBlobPageIndex index(&store);
    index.CreateIndex(kSession);
    const int32_t limit = store.GetPageDataSize() - 2;  // value + size must stay below
    std::map<int32_t, int32_t> used;
    std::mt19937 rng(11);
    for (int step = 0; step < 3000; ++step) {
        const int32_t page = static_cast<int32_t>(rng() % 300);
        const int32_t size = static_cast<int32_t>(rng() % 40) + 1;
        auto it = used.find(page);
        if (rng() % 3 != 0) {
            if (it == used.end() || it->second + size < limit) {
                index.AddUsedSpace(kSession, size, page);
                used[page] += size;
            } else {
                EXPECT_EQ(test::ErrorOf([&] { index.AddUsedSpace(kSession, size, page); }),
                          "Cannot add data item to page. Page is full - Native error: 20106");
            }
        } else if (it != used.end()) {
            const int32_t freed = std::min(size, it->second);
            index.FreeUsedSpace(kSession, freed, page);
            if ((it->second -= freed) == 0) used.erase(it);
        }
        if (step % 300 == 0) store.ApplyChanges(kSession);
    }
    for (int32_t page = 0; page < 300; ++page) {
        auto it = used.find(page);
        EXPECT_EQ(index.GetUsedSpace(kSession, page), it == used.end() ? -1 : it->second) << page;
    }
    // A page with room for 10 more bytes is found; none with room for the
    // whole page.
    int32_t page = -1;
    if (index.FindPageWithFreeSpace(kSession, 10, page)) {
        EXPECT_LT(used.at(page) + 10, limit);
    }
    EXPECT_FALSE(index.FindPageWithFreeSpace(kSession, limit, page));
    store.ApplyChanges(kSession);
}

TEST(TVRDBTreeBlobPageIndex, FullEmptyAndUnknownPages) {
    test::TestPageStore store(128);
    TVRDBTreeBlobPageIndex index(&store);
    index.CreateIndex(kSession);
    const int32_t limit = store.GetPageDataSize() - 2;
    EXPECT_EQ(index.GetUsedSpace(kSession, 4), -1);
    index.AddUsedSpace(kSession, limit - 1, 4);
    int32_t page = -1;
    EXPECT_FALSE(index.FindPageWithFreeSpace(kSession, 1, page));
    EXPECT_EQ(test::ErrorOf([&] { index.AddUsedSpace(kSession, 1, 4); }),
              "Cannot add data item to page. Page is full - Native error: 20106");
    EXPECT_EQ(test::ErrorOf([&] { index.FreeUsedSpace(kSession, limit, 4); }),
              "Index error: page is empty - Native error: 20112");
    index.FreeUsedSpace(kSession, limit - 1, 4);
    EXPECT_EQ(index.GetUsedSpace(kSession, 4), -1);
    index.DropIndex(kSession);
    EXPECT_EQ(index.GetRootPageNo(), -1);
    store.ApplyChanges(kSession);
    EXPECT_EQ(store.AllocatedCount(), 0);
}

}  // namespace
}  // namespace vrd
