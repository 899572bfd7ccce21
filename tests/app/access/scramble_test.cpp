// The old password scrambling, kept to check rows written before hashes.

#include <gtest/gtest.h>

#include "app/access/scramble.h"

namespace quarvel::test {
namespace {

TEST(ScrambleTest, EncodingWritesLowBitsFirstWithoutPadding) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    for (const Case& c : {Case{"", ""}, Case{"a", "hB"}, Case{"ab", "hJG"}, Case{"abc", "hJ2Y"},
                          Case{"abcd", "hJ2YkB"}, Case{"\xff\xff\xff", "////"}}) {
        const std::string bytes(c.bytes);
        EXPECT_EQ(Encode6Bit(bytes), c.text) << c.text;
        EXPECT_EQ(Decode6Bit(c.text), bytes) << c.text;
    }
    EXPECT_EQ(Encode6Bit(std::string(3, '\0')), "AAAA");
    EXPECT_EQ(Decode6Bit("AAAA"), std::string(3, '\0'));
}

TEST(ScrambleTest, ScramblingXorsBeforeEncoding) {
    // Key 0: the first byte is kept, the running key changes the others.
    EXPECT_EQ(ScramblePassword("abc", 0), "hJ/G");
    EXPECT_EQ(UnscramblePassword("hJ/G", 0), "abc");
    EXPECT_EQ(ScramblePassword("", 1234), "");
    EXPECT_EQ(UnscramblePassword("", 1234), "");
}

TEST(ScrambleTest, EveryByteRoundTripsUnderSeveralKeys) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (uint16_t key : {uint16_t{0}, uint16_t{1}, uint16_t{255}, uint16_t{40507}, uint16_t{65535}}) {
        const std::string text = ScramblePassword(all, key);
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
                  std::string::npos);
        EXPECT_EQ(UnscramblePassword(text, key), all) << key;
        // Every byte alone and every short prefix too (the last group's
        // length changes the encoding).
        for (size_t n = 0; n < 8; ++n)
            EXPECT_EQ(UnscramblePassword(ScramblePassword(all.substr(100, n), key), key), all.substr(100, n));
        const std::string other = UnscramblePassword(text, static_cast<uint16_t>(key + 1));
        EXPECT_EQ(other.size(), all.size());
        EXPECT_NE(other, all);
    }
}

TEST(ScrambleTest, LengthsAndForeignCharacters) {
    EXPECT_EQ(ScramblePassword(std::string(22, 'x'), 7).size(), 30u);
    EXPECT_EQ(ScramblePassword(std::string(23, 'x'), 7).size(), 31u);
    // A character outside the alphabet counts as index 0: "h*" is "hA".
    EXPECT_EQ(Decode6Bit("h*"), Decode6Bit("hA"));
    EXPECT_EQ(Decode6Bit("h*"), "!");
    // A lone last character gives nothing.
    EXPECT_EQ(Decode6Bit("hJ2Yk"), "abc");
}

}  // namespace
}  // namespace quarvel::test
