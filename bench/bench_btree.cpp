// The B-tree on the test page store (4 KB pages, no page header) beside
// std::multimap doing the same work, so that the tree's constant factors
// show: random and sequential inserts, point searches and range walks of
// 1,000,000 integer keys and of 200,000 string keys (Portuguese names), and
// for the integers random deletes of every key (every page merges away) and
// backward "less than" searches.
// Each insert runs from the root and commits the session's pages, as a
// table operation outside a transaction does; the page cache holds at most
// 1,000 pages, so large trees are also read back from the store.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/btree/btree_page.h"
#include "engine/core/values/variant.h"
#include "tests/support/test_btree.h"
#include "tests/support/test_page_store.h"

namespace {

using vrd::TVRDKeyPath;
using vrd::TVRDRecordId;
using vrd::test::TestBTree;
using vrd::test::TestIntKeyRef;
using vrd::test::TestPageStore;
using vrd::test::TestStringKeyRef;

// A range walk iteration reads up to kWalks * kWalkLength = 1,000,000 entries, while a point
// search iteration looks up 100,000 keys. Compare the two by items per second, not by
// milliseconds.
constexpr int kIntKeys = 1000000;
constexpr int kStringKeys = 200000;
constexpr int kSearches = 100000;
constexpr int kWalks = 10000;
constexpr int kWalkLength = 100;
constexpr uint16_t kPageSize = 4096;
// The longest name the two lists can form has 30 characters (8 + 1 + 10 + 1 + 10, as in "Fernanda
// Nascimento Nascimento"), which fits this width. Longer entries in kFirst or kLast must still
// fit.
constexpr int32_t kNameWidth = 40;

// Gives each value from 0 to kIntKeys - 1 exactly once, so a search or delete of an integer key
// has one entry to match. The fixed seed makes the shuffled order the same for the tree and the
// multimap.
std::vector<int32_t> IntKeys(bool random) {
    std::vector<int32_t> keys(kIntKeys);
    for (int i = 0; i < kIntKeys; ++i) keys[static_cast<size_t>(i)] = i;
    if (random) std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
    return keys;
}

// Joins one first name and two last names, each drawn at random. There are 34 * 34 * 34 = 39,304
// combinations for 200,000 keys, so duplicates are certain, about five entries per name, and only
// the record id tells them apart. The fixed seed makes both values of sorted yield the same names,
// in a different order.
std::vector<std::string> Names(bool sorted) {
    static const char* const kFirst[] = {
        "Ana",      "Antônio",  "Beatriz", "Bruno",   "Camila",  "Carlos",   "Cecília", "Daniel",  "Eduarda",
        "Fábio",    "Fernanda", "Gabriel", "Helena",  "Henrique", "Isabela", "João",    "Júlia",   "Larissa",
        "Lucas",    "Luíza",    "Marcelo", "Maria",   "Mateus",  "Natália",  "Otávio",  "Paulo",   "Rafaela",
        "Raimundo", "Renata",   "Sérgio",  "Sofia",   "Thiago",  "Valéria",  "Vinícius"};
    static const char* const kLast[] = {
        "Almeida", "Alves",   "Araújo",   "Barbosa", "Cardoso", "Carvalho",  "Castro",  "Correia", "Costa",
        "Dias",    "Fernandes", "Ferreira", "Gomes", "Lima",    "Lopes",     "Machado", "Martins", "Melo",
        "Mendes",  "Monteiro", "Moreira",  "Nascimento", "Oliveira", "Pereira", "Pinto", "Ribeiro", "Rocha",
        "Rodrigues", "Santos", "Silva",    "Soares",  "Sousa",   "Teixeira", "Vieira"};
    std::mt19937 rng(2);
    std::vector<std::string> names;
    names.reserve(kStringKeys);
    for (int i = 0; i < kStringKeys; ++i) {
        // Source text is UTF-8; keys are Windows-1252 like every engine text.
        std::string name = std::string(kFirst[rng() % std::size(kFirst)]) + " " + kLast[rng() % std::size(kLast)] +
                           " " + kLast[rng() % std::size(kLast)];
        std::string cp1252;
        for (size_t k = 0; k < name.size(); ++k) {
            const auto c = static_cast<unsigned char>(name[k]);
            // In UTF-8 the letters U+00C0 to U+00FF are the byte C3 and a second byte 80 to BF,
            // and Windows-1252 stores them as that second byte plus 40 hex. So "ô", C3 B4, becomes
            // F4. The ++k consumes the second byte, which would otherwise be copied again as a
            // character. This covers every accented letter in the lists; a character outside that
            // range would pass through as raw UTF-8 bytes.
            if (c == 0xC3 && k + 1 < name.size()) {
                cp1252 += static_cast<char>(static_cast<unsigned char>(name[++k]) + 0x40);
            } else {
                cp1252 += static_cast<char>(c);
            }
        }
        names.push_back(cp1252);
    }
    // This sorts by byte value, not through KeyLess, so an accented letter comes after all plain
    // ones: "Fábio" (E1 after the F) lands behind "Fernanda" (65 after the F).
    if (sorted) std::sort(names.begin(), names.end());
    return names;
}

// The multimap orders names as the index does: the engine's locale order.
template <typename Key>
struct KeyLess : std::less<Key> {};
template <>
struct KeyLess<std::string> {
    // Must be true for strictly smaller keys only. With "<= 0" equal names would each count as
    // less than the other, which breaks the ordering std::multimap requires.
    bool operator()(const std::string& a, const std::string& b) const {
        return vrd::CompareValuesSign(a.c_str(), b.c_str(), vrd::BaseType::String, vrd::BaseType::String, false, false,
                                      -1, false) < 0;
    }
};
template <typename Key>
using Multimap = std::multimap<Key, TVRDRecordId, KeyLess<Key>>;

// A tree over its own store, filled with keys in the given order.
template <typename KeyRef>
struct Tree {
    // The tree is given the address of this object's keyRef, not of the argument, so a Tree has to
    // stay where it was built. The member order matters too: store and keyRef are built before the
    // tree that receives pointers to them, and the tree is destroyed first.
    explicit Tree(KeyRef ref) : keyRef(std::move(ref)) {}
    std::unique_ptr<TestPageStore> store = std::make_unique<TestPageStore>(kPageSize, 0);
    KeyRef keyRef;
    std::unique_ptr<TestBTree> tree = std::make_unique<TestBTree>(store.get(), &keyRef);
};

// Record ids count from 1 in key order, so keys[i] is stored with record i + 1. BTreeDelete
// rebuilds the id from the position by this rule, and the multimap loops number their entries the
// same way.
template <typename KeyRef, typename Key>
void Fill(Tree<KeyRef>& t, const std::vector<Key>& keys) {
    int32_t id = 0;
    for (const Key& k : keys) t.tree->Insert(t.keyRef.Key(k).data(), TVRDRecordId{++id, 0});
}

// --- Inserts ---------------------------------------------------------------

template <typename KeyRef, typename Key>
void BTreeInsert(benchmark::State& state, KeyRef ref, const std::vector<Key>& keys) {
    // Each iteration starts from an empty store, so building the tree object and all inserts are
    // measured, while reading the counters and freeing the pages are not.
    for (auto _ : state) {
        Tree<KeyRef> t(ref);
        Fill(t, keys);
        benchmark::DoNotOptimize(t.store->AllocatedCount());
        state.PauseTiming();
        state.counters["pages"] = t.store->AllocatedCount();
        state.counters["depth"] = t.tree->Depth();
        // The tree goes before the store because it was built on a pointer to that store. Both are
        // released here, while the timer is paused, instead of at the end of the loop body, where
        // the time would count.
        t.tree.reset();
        t.store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

// Uses the same keys and record numbers as BTreeInsert. emplace keeps duplicate names as separate
// entries, in insertion order.
template <typename Key>
void MultimapInsert(benchmark::State& state, const std::vector<Key>& keys) {
    for (auto _ : state) {
        Multimap<Key> map;
        int32_t id = 0;
        for (const Key& k : keys) map.emplace(k, TVRDRecordId{++id, 0});
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

// --- Point searches and range walks ----------------------------------------

template <typename KeyRef, typename Key>
void BTreeSearch(benchmark::State& state, KeyRef ref, const std::vector<Key>& keys, bool walk) {
    Tree<KeyRef> t(ref);
    Fill(t, keys);
    std::mt19937 rng(3);
    const int rounds = walk ? kWalks : kSearches;
    int64_t seen = 0;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const auto key = t.keyRef.Key(keys[rng() % keys.size()]);
            TVRDKeyPath path;
            if (!walk) {
                // Adding up the results, with DoNotOptimize after the loop, keeps the compiler
                // from dropping the searches.
                seen += t.tree->FindByCondition(true, vrd::btree::kEqual, key.data(), path);
                continue;
            }
            int remaining = kWalkLength;
            if (!t.tree->FindByCondition(true, vrd::btree::kGreaterOrEqual, key.data(), path)) continue;
            // Along the leaf level from the found entry, by the next links.
            int32_t pageNo = path.Leaf().PageNo;
            int32_t slot = path.Leaf().Slot;
            // A walk may cross several leaves, and remaining carries over between them. If the
            // search lands on slot 150 of a leaf with 180 entries, 30 are read there and the other
            // 70 come from slot 0 onward of the next leaf. Page number -1 ends the chain, so a
            // walk that starts near the largest key reads fewer than 100 entries.
            while (pageNo != -1 && remaining > 0) {
                vrd::TVRDBTreePage leaf(t.store.get(), &t.keyRef);
                leaf.OpenPage(1, pageNo);
                for (; slot < leaf.GetEntryCount() && remaining > 0; ++slot, --remaining) {
                    // Reading the record number makes the walk touch each entry's value, as the
                    // multimap walk does with second.Number.
                    seen += TVRDRecordId::ReadFrom(leaf.EntryValue(slot)).Number;
                }
                pageNo = leaf.GetNextPage();
                slot = 0;
            }
        }
    }
    benchmark::DoNotOptimize(seen);
    // A walk counts as kWalkLength items even where the end of the index cuts it short.
    // MultimapSearch counts in the same way, so the two rates stay comparable.
    state.SetItemsProcessed(state.iterations() * rounds * (walk ? kWalkLength : 1));
}

template <typename Key>
void MultimapSearch(benchmark::State& state, const std::vector<Key>& keys, bool walk) {
    Multimap<Key> map;
    int32_t id = 0;
    for (const Key& k : keys) map.emplace(k, TVRDRecordId{++id, 0});
    std::mt19937 rng(3);
    const int rounds = walk ? kWalks : kSearches;
    int64_t seen = 0;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            const Key& key = keys[rng() % keys.size()];
            // One lower_bound serves both modes: it is the start of a walk, and for a point search
            // it is the first entry that can match. The end check has to come before the key is
            // read.
            auto it = map.lower_bound(key);
            if (!walk) {
                seen += it != map.end() && it->first == key;
                continue;
            }
            for (int n = 0; n < kWalkLength && it != map.end(); ++n, ++it) seen += it->second.Number;
        }
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations() * rounds * (walk ? kWalkLength : 1));
}

// --- Deletes (every page merges away) and "less than" searches -------------

template <typename KeyRef, typename Key>
void BTreeDelete(benchmark::State& state, KeyRef ref, const std::vector<Key>& keys) {
    // Positions are shuffled instead of keys because a position yields both parts of the entry:
    // the key keys[i] and the record number i + 1. MultimapDelete uses the same seed and so
    // deletes in the same order.
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(4));
    for (auto _ : state) {
        // Every iteration empties its tree, so a new one is filled first, with the timer paused.
        state.PauseTiming();
        Tree<KeyRef> t(ref);
        Fill(t, keys);
        state.ResumeTiming();
        for (size_t i : order) {
            t.tree->Delete(t.keyRef.Key(keys[i]).data(), TVRDRecordId{static_cast<int32_t>(i) + 1, 0});
        }
        state.PauseTiming();
        // Read after the last delete, so this is the number of pages still allocated once all
        // entries are gone, unlike the counter of the same name in BTreeInsert.
        state.counters["pages"] = t.store->AllocatedCount();
        t.tree.reset();
        t.store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

template <typename Key>
void MultimapDelete(benchmark::State& state, const std::vector<Key>& keys) {
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(4));
    for (auto _ : state) {
        state.PauseTiming();
        Multimap<Key> map;
        int32_t id = 0;
        for (const Key& k : keys) map.emplace(k, TVRDRecordId{++id, 0});
        state.ResumeTiming();
        for (size_t i : order) {
            // equal_range finds the entries with this key, and the loop looks for the one with the
            // right record number. For the integers the range holds a single entry.
            auto range = map.equal_range(keys[i]);
            for (auto it = range.first; it != range.second; ++it) {
                if (it->second.Number == static_cast<int32_t>(i) + 1) {
                    // erase invalidates the iterator, so the loop must stop here and not reach
                    // ++it.
                    map.erase(it);
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

// The last entry below a key, searched backward.
template <typename KeyRef, typename Key>
void BTreeLessBackward(benchmark::State& state, KeyRef ref, const std::vector<Key>& keys) {
    Tree<KeyRef> t(ref);
    Fill(t, keys);
    std::mt19937 rng(5);
    int64_t seen = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSearches; ++i) {
            const auto key = t.keyRef.Key(keys[rng() % keys.size()]);
            TVRDKeyPath path;
            seen += t.tree->FindByCondition(false, vrd::btree::kLess, key.data(), path);
        }
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations() * kSearches);
}

template <typename Key>
void MultimapLessBackward(benchmark::State& state, const std::vector<Key>& keys) {
    Multimap<Key> map;
    int32_t id = 0;
    for (const Key& k : keys) map.emplace(k, TVRDRecordId{++id, 0});
    std::mt19937 rng(5);
    int64_t seen = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSearches; ++i) {
            // An entry below the key exists exactly when lower_bound is not the first entry. For
            // key 5 it points at 5, with 4 before it; for key 0 it equals begin() and adds 0. Seed
            // 5 repeats the key sequence of BTreeLessBackward.
            seen += map.lower_bound(keys[rng() % keys.size()]) != map.begin();
        }
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(state.iterations() * kSearches);
}

// The key lists are built on first use and then shared by the benchmarks that need them. They are
// passed as arguments, so they are complete before the called function enters its timed loop, and
// a run filtered to the integer benchmarks never builds the names.
const std::vector<int32_t>& RandomInts() {
    static const auto keys = IntKeys(true);
    return keys;
}
const std::vector<int32_t>& SequentialInts() {
    static const auto keys = IntKeys(false);
    return keys;
}
const std::vector<std::string>& RandomNames() {
    static const auto names = Names(false);
    return names;
}
const std::vector<std::string>& SortedNames() {
    static const auto names = Names(true);
    return names;
}

void BM_IntInsertRandom_BTree(benchmark::State& s) { BTreeInsert(s, TestIntKeyRef(4), RandomInts()); }
void BM_IntInsertRandom_Multimap(benchmark::State& s) { MultimapInsert(s, RandomInts()); }
void BM_IntInsertSequential_BTree(benchmark::State& s) { BTreeInsert(s, TestIntKeyRef(4), SequentialInts()); }
void BM_IntInsertSequential_Multimap(benchmark::State& s) { MultimapInsert(s, SequentialInts()); }
void BM_IntPointSearch_BTree(benchmark::State& s) { BTreeSearch(s, TestIntKeyRef(4), RandomInts(), false); }
void BM_IntPointSearch_Multimap(benchmark::State& s) { MultimapSearch(s, RandomInts(), false); }
void BM_IntRangeWalk_BTree(benchmark::State& s) { BTreeSearch(s, TestIntKeyRef(4), RandomInts(), true); }
void BM_IntRangeWalk_Multimap(benchmark::State& s) { MultimapSearch(s, RandomInts(), true); }

void BM_IntDeleteRandom_BTree(benchmark::State& s) { BTreeDelete(s, TestIntKeyRef(4), RandomInts()); }
void BM_IntDeleteRandom_Multimap(benchmark::State& s) { MultimapDelete(s, RandomInts()); }
void BM_IntLessBackward_BTree(benchmark::State& s) { BTreeLessBackward(s, TestIntKeyRef(4), RandomInts()); }
void BM_IntLessBackward_Multimap(benchmark::State& s) { MultimapLessBackward(s, RandomInts()); }

void BM_NameInsertRandom_BTree(benchmark::State& s) { BTreeInsert(s, TestStringKeyRef(kNameWidth), RandomNames()); }
void BM_NameInsertRandom_Multimap(benchmark::State& s) { MultimapInsert(s, RandomNames()); }
void BM_NameInsertSequential_BTree(benchmark::State& s) {
    BTreeInsert(s, TestStringKeyRef(kNameWidth), SortedNames());
}
void BM_NameInsertSequential_Multimap(benchmark::State& s) { MultimapInsert(s, SortedNames()); }
void BM_NamePointSearch_BTree(benchmark::State& s) {
    BTreeSearch(s, TestStringKeyRef(kNameWidth), RandomNames(), false);
}
void BM_NamePointSearch_Multimap(benchmark::State& s) { MultimapSearch(s, RandomNames(), false); }
void BM_NameRangeWalk_BTree(benchmark::State& s) { BTreeSearch(s, TestStringKeyRef(kNameWidth), RandomNames(), true); }
void BM_NameRangeWalk_Multimap(benchmark::State& s) { MultimapSearch(s, RandomNames(), true); }

// One iteration is already a whole workload, such as a million inserts. Without the fixed count
// the library would choose the number of repeats itself.
#define VRD_BTREE_BENCH(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(1)

// Benchmarks run in the order of registration, so each B-tree result is followed by its multimap
// counterpart.
VRD_BTREE_BENCH(BM_IntInsertRandom_BTree);
VRD_BTREE_BENCH(BM_IntInsertRandom_Multimap);
VRD_BTREE_BENCH(BM_IntInsertSequential_BTree);
VRD_BTREE_BENCH(BM_IntInsertSequential_Multimap);
VRD_BTREE_BENCH(BM_IntPointSearch_BTree);
VRD_BTREE_BENCH(BM_IntPointSearch_Multimap);
VRD_BTREE_BENCH(BM_IntRangeWalk_BTree);
VRD_BTREE_BENCH(BM_IntRangeWalk_Multimap);
VRD_BTREE_BENCH(BM_IntDeleteRandom_BTree);
VRD_BTREE_BENCH(BM_IntDeleteRandom_Multimap);
VRD_BTREE_BENCH(BM_IntLessBackward_BTree);
VRD_BTREE_BENCH(BM_IntLessBackward_Multimap);
VRD_BTREE_BENCH(BM_NameInsertRandom_BTree);
VRD_BTREE_BENCH(BM_NameInsertRandom_Multimap);
VRD_BTREE_BENCH(BM_NameInsertSequential_BTree);
VRD_BTREE_BENCH(BM_NameInsertSequential_Multimap);
VRD_BTREE_BENCH(BM_NamePointSearch_BTree);
VRD_BTREE_BENCH(BM_NamePointSearch_Multimap);
VRD_BTREE_BENCH(BM_NameRangeWalk_BTree);
VRD_BTREE_BENCH(BM_NameRangeWalk_Multimap);

}  // namespace
