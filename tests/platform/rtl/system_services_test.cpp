// GUIDs, the random generator and available memory.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/rtl/errors.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/memory_status.h"
#include "platform/rtl/random.h"

namespace vrd::rtl {
namespace {

// The first three groups of the text are the numbers D1 to D3. D4 is written byte by byte and
// split after its second byte: 80 0A forms the fourth group and the other six bytes the fifth.
// Reading accepts lower case as well, though writing gives upper case.
TEST(Guid, TextFormRoundTrips) {
    TGUID g;
    g.D1 = 0x0123ABCD;
    g.D2 = 0x00EF;
    g.D3 = 0xA001;
    const uint8_t d4[8] = {0x80, 0x0A, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78};
    for (int i = 0; i < 8; ++i) g.D4[i] = d4[i];
    EXPECT_EQ(GUIDToString(g), "{0123ABCD-00EF-A001-800A-FF0012345678}");
    EXPECT_EQ(StringToGUID("{0123ABCD-00EF-A001-800A-FF0012345678}"), g);
    EXPECT_EQ(StringToGUID("{0123abcd-00ef-a001-800a-ff0012345678}"), g);
}

// The rows break one thing at a time: no braces, a digit too few or too many, a wrong separator, a
// dash moved without changing the length, a letter beyond F, and the wrong kind of bracket.
TEST(Guid, RejectsMalformedText) {
    const char* bad[] = {
        "",
        "0123ABCD-00EF-A001-800A-FF0012345678",
        "{0123ABCD-00EF-A001-800A-FF001234567}",
        "{0123ABCD-00EF-A001-800A-FF00123456789}",
        "{0123ABCD+00EF-A001-800A-FF0012345678}",
        "{0123ABCD-00EF-A001-800AFF-0012345678}",
        "{0123ABCG-00EF-A001-800A-FF0012345678}",
        "(0123ABCD-00EF-A001-800A-FF0012345678)",
    };
    for (const char* text : bad) {
        try {
            StringToGUID(text);
            ADD_FAILURE() << text;
        } catch (const EConvertError& e) {
            // The message quotes the rejected text unchanged, so the empty row expects a pair of
            // quotes with nothing between them.
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid GUID value");
        }
    }
}

TEST(Guid, CreatesDistinctVersion4Guids) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        TGUID g = CreateGUID();
        // The top four bits of D3 hold the version number.
        EXPECT_EQ(g.D3 >> 12, 4);
        // The top two bits of D4[0] must be 10, the variant; the mask drops the six bits that are
        // free to vary.
        EXPECT_EQ(g.D4[0] & 0xC0, 0x80);
        std::string text = GUIDToString(g);
        EXPECT_EQ(StringToGUID(text), g);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Random, SameSeedSameSequence) {
    // Seeds first and then draws, so a call doesn't depend on the draws made before it.
    auto draw = [](int32_t seed) {
        SetRandSeed(seed);
        std::vector<int32_t> v;
        for (int i = 0; i < 20; ++i) v.push_back(Random(1000));
        return v;
    };
    EXPECT_EQ(draw(42), draw(42));
    EXPECT_NE(draw(42), draw(43));
    // The state after a draw is the documented step of the sequence.
    SetRandSeed(1);
    Random(10);
    // Compares the generator's state, not the number drawn, so a change in how a draw is scaled to
    // its range wouldn't hide a change in the sequence.
    EXPECT_EQ(RandSeed(), 134775814);
}

// With ten equally likely values, 10000 draws give about 1000 hits a value; 800 leaves room for
// chance. The fixed seed makes the counts the same on every run.
TEST(Random, StaysInRangeAndCoversIt) {
    SetRandSeed(7);
    std::vector<int> hits(10);
    for (int i = 0; i < 10000; ++i) {
        int32_t r = Random(10);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 10);
        ++hits[r];
    }
    for (int h : hits) EXPECT_GT(h, 800);
    for (int i = 0; i < 1000; ++i) {
        double d = Random();
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
    }
    // A range of zero or less gives 0 instead of failing, and a range of 1 has 0 as its only
    // value.
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-5), 0);
    EXPECT_EQ(Random(1), 0);
}

TEST(Random, RandomizeChangesTheSeed) {
    SetRandSeed(0);
    Randomize();
    int32_t first = RandSeed();
    EXPECT_NE(first, 0);
}

// The figure is in kB and comes back in bytes. A reported 0 is a real amount and must stay
// distinct from nullopt, which stands for a missing line, a longer name that merely ends the same
// way, a missing number or unit, or a number too large.
TEST(MemoryStatus, ParsesMemAvailable) {
    const struct {
        const char* text;
        std::optional<uint64_t> bytes;
    } cases[] = {
        {"MemTotal:       16000000 kB\nMemFree:   100 kB\nMemAvailable:    8000000 kB\n", 8000000ull * 1024},
        {"MemAvailable: 0 kB\n", 0},
        {"MemTotal: 5 kB\n", std::nullopt},
        {"XMemAvailable: 5 kB\n", std::nullopt},
        {"MemAvailable: kB\n", std::nullopt},
        {"MemAvailable: 12\n", std::nullopt},
        {"MemAvailable: 99999999999999999999999 kB\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseMemAvailable(c.text), c.bytes) << c.text;
}

// The result is the smaller of the two amounts: a limit of 536870912 bytes brings 8 GiB down to
// 512 MiB, while one of 17179869184 changes nothing. A limit of 0 is honoured and not read as "no
// limit".
TEST(MemoryStatus, ACgroupLimitCapsTheAvailableMemory) {
    constexpr uint64_t kAvailable = 8ull << 30;
    const struct {
        const char* limitText;
        uint64_t expected;
    } cases[] = {
        {"max\n", kAvailable},                      // no limit
        {"17179869184\n", kAvailable},              // a limit above what is free
        {"536870912\n", 512ull << 20},              // a container smaller than the host
        {"0\n", 0},
        {"9223372036854771712\n", kAvailable},      // version 1's "unlimited"
        {"", kAvailable},                           // damaged texts limit nothing
        {"512M\n", kAvailable},
        {"-1\n", kAvailable},
        {"12 34\n", kAvailable},
        {"99999999999999999999999\n", kAvailable},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CapByCgroupLimit(kAvailable, ParseCgroupMemoryLimit(c.limitText)), c.expected) << c.limitText;
    }
}

TEST(MemoryStatus, ReportsTheSystemOrTheInjectedAmount) {
    uint64_t real = AvailablePhysicalMemory();
    EXPECT_GT(real, 0u);
    {
        ScopedAvailableMemory fixed(123456);
        EXPECT_EQ(AvailablePhysicalMemory(), 123456u);
    }
    // Leaving the scope must bring back the system's own figure. It is not compared with the first
    // reading, as free memory changes between calls.
    EXPECT_NE(AvailablePhysicalMemory(), 123456u);
}

}  // namespace
}  // namespace vrd::rtl
