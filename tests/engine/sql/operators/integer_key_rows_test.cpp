// The kept rows of a hash join by key: every key's rows, in the order they
// were added, against a plain map, over keys that collide in the low bits,
// repeat, reach both ends of the integer range or are absent.

#include "engine/sql/operators/integer_key_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace vrd {
namespace {

using Key = std::vector<int64_t>;

std::vector<uint32_t> RowsOf(const TVRDIntegerKeyRows& table, const Key& key) {
    std::vector<uint32_t> rows;
    for (uint32_t r = table.Find(key.data()); r != TVRDIntegerKeyRows::kNone; r = table.Next(r, key.data()))
        rows.push_back(r);
    return rows;
}

struct KeyCase {
    const char* name;
    size_t width;
    int64_t (*draw)(std::mt19937_64&);
};

TEST(IntegerKeyRowsTest, EveryKeyGivesItsRowsInOrderAsAMapDoes) {
    const KeyCase cases[] = {
        {"few values, long runs", 1, [](std::mt19937_64& g) { return int64_t(g() % 7); }},
        {"distinct-ish", 1, [](std::mt19937_64& g) { return int64_t(g() % 100000); }},
        // Values that differ only far above the bits a bucket mask keeps.
        {"high bits only", 1, [](std::mt19937_64& g) { return int64_t(g() % 64) << 40; }},
        {"both ends", 1,
         [](std::mt19937_64& g) {
             const int64_t ends[] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), -1, 0,
                                     1};
             return ends[g() % 5];
         }},
        {"two columns", 2, [](std::mt19937_64& g) { return int64_t(g() % 5) - 2; }},
        {"three columns, high bits", 3, [](std::mt19937_64& g) { return int64_t(g() % 3) << 50; }},
    };
    std::mt19937_64 g(20261216);
    TVRDIntegerKeyRows table;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same table object is emptied and filled again, as a join
        // opened again does.
        for (size_t rows : {size_t{0}, size_t{1}, size_t{15}, size_t{5000}}) {
            table.Reset(c.width);
            std::map<Key, std::vector<uint32_t>> expected;
            for (size_t r = 0; r < rows; ++r) {
                Key key(c.width);
                for (int64_t& v : key) v = c.draw(g);
                table.Add(key.data());
                expected[key].push_back(static_cast<uint32_t>(r));
            }
            table.Link();
            ASSERT_EQ(table.RowCount(), rows);
            ASSERT_EQ(table.Empty(), rows == 0);
            for (const auto& [key, want] : expected) ASSERT_EQ(RowsOf(table, key), want);
            // Keys drawn afresh: present ones answer as the map does, absent
            // ones give no row.
            for (int i = 0; i < 200; ++i) {
                Key key(c.width);
                for (int64_t& v : key) v = c.draw(g) ^ (i % 2 == 0 ? 0 : 0x10000);
                const auto it = expected.find(key);
                ASSERT_EQ(RowsOf(table, key), it == expected.end() ? std::vector<uint32_t>{} : it->second);
            }
        }
    }
}

}  // namespace
}  // namespace vrd
