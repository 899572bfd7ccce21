/*
 * Checks that a word's code is its index in ReservedWords and that FindReservedWord gives that
 * index back, so inserting, removing or reordering entries shifts codes and fails here.
 */
#include "engine/core/sqltext/reserved_words.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vrd {
namespace {

TEST(ReservedWords, CodesAreTheTablePositions) {
    struct Case {
        const char* word;
        int32_t code;
    } cases[] = {
        {"VERDANIL", 0},   {"ACTION", 1},      {"ALL", 3},           {"END-EXEC", 74},   {"FROM", 90},
        {"SELECT", 179},   {"ZONE", 229},      {"PASSWORD", 230},    {"INDEX", 237},     {"ROWNUM", 264},
        {"IF", 265},       {"TRUNCATE", 266},  {"HALFEVEN", 283},    {"RNDUP", 291},
        {"BLOBCOMPRESSIONALGORITHM", 233},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindReservedWord(c.word), c.code) << c.word;
        EXPECT_EQ(ReservedWords[static_cast<size_t>(c.code)], c.word);
    }
}

TEST(ReservedWords, LookupIgnoresAsciiCaseOnly) {
    EXPECT_EQ(FindReservedWord("select"), 179);
    EXPECT_EQ(FindReservedWord("SeLeCt"), 179);
    EXPECT_EQ(FindReservedWord("Customer"), -1);
    EXPECT_EQ(FindReservedWord(""), -1);
    // The whole text has to match: a trailing space is not trimmed, so this gives -1 although
    // "SELECT" alone gives 179.
    EXPECT_EQ(FindReservedWord("SELECT "), -1);
    EXPECT_EQ(FindReservedWord("\xE9ND"), -1);  // a Windows-1252 letter is not folded
}

TEST(ReservedWords, TableHasDistinctUpperCaseWords) {
    std::set<std::string_view> seen;
    for (std::string_view w : ReservedWords) {
        // A repeated word would leave one lookup result for two positions, so one of them could
        // not be found at its own index.
        EXPECT_TRUE(seen.insert(w).second) << w;
        for (char c : w) EXPECT_FALSE(c >= 'a' && c <= 'z') << w;
    }
    // With 292 entries the codes run from 0 to 291, RNDUP being the last.
    EXPECT_EQ(seen.size(), 292u);
    // Every entry is found at its own position.
    for (int32_t i = 0; i < kReservedWordCount; ++i) EXPECT_EQ(FindReservedWord(ReservedWords[i]), i);
}

}  // namespace
}  // namespace vrd
