#include "platform/rtl/collation.h"

#include "platform/rtl/codepage.h"
#include "platform/rtl/collation_primaries.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vrd::rtl {

namespace {

// A collation element packed in 64 bits: primary in bits 0-15, tertiary in
// 16-23 (bit 16 is upper case), secondary in 24-50 as three 9-bit accent
// ranks, the first accent in the highest slot. Bit 63 marks a table entry
// that expands to several elements; its low bits index the expansions.
using Element = uint64_t;
constexpr Element kExpansionFlag = uint64_t{1} << 63;
constexpr int kSecondaryShift = 24;
constexpr uint32_t kRankMask = 0x1FF;

struct CollationRun {
    uint32_t first;
    uint32_t count;
    Element weights;
    uint32_t primaryStep;
};

struct CollationExpansion {
    uint32_t unit;
    uint32_t count;
    Element elements[4];
};

struct CaseRun {
    uint32_t first;
    uint32_t last;
    uint32_t stride;
    int32_t delta;
};

#include "platform/rtl/collation_table.inc"

uint32_t Primary(Element e) { return static_cast<uint32_t>(e & 0xFFFF); }
uint32_t Tertiary(Element e) { return static_cast<uint32_t>((e >> 16) & 0xFF); }
uint32_t Secondary(Element e) { return static_cast<uint32_t>((e >> kSecondaryShift) & 0x7FFFFFF); }

struct Tables {
    std::array<Element, 0x10000> weight{};
    std::array<char16_t, 0x10000> upper{};
    std::array<char16_t, 0x10000> lower{};
    // The same mappings for the single-byte characters, each byte to the
    // byte of its mapped unit (itself when the code page lacks that unit):
    // names are upper-cased everywhere, one lookup a character.
    std::array<char, 256> upperAnsi{};
    std::array<char, 256> lowerAnsi{};
};

bool UnitToAnsi(char16_t u, char& out);

void ApplyCaseRuns(std::array<char16_t, 0x10000>& map, const CaseRun* runs, size_t count) {
    for (size_t i = 0; i < count; ++i)
        for (uint32_t u = runs[i].first; u <= runs[i].last; u += runs[i].stride)
            map[u] = static_cast<char16_t>(static_cast<int32_t>(u) + runs[i].delta);
}

std::unique_ptr<Tables> BuildTables() {
    auto t = std::make_unique<Tables>();
    for (const auto& run : kCollationRuns)
        for (uint32_t k = 0; k < run.count; ++k) t->weight[run.first + k] = run.weights + k * run.primaryStep;
    for (size_t i = 0; i < std::size(kCollationExpansions); ++i)
        t->weight[kCollationExpansions[i].unit] = kExpansionFlag | i;
    for (uint32_t u = 0; u < 0x10000; ++u) t->upper[u] = t->lower[u] = static_cast<char16_t>(u);
    ApplyCaseRuns(t->upper, kUpperCaseRuns, std::size(kUpperCaseRuns));
    ApplyCaseRuns(t->lower, kLowerCaseRuns, std::size(kLowerCaseRuns));
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        char mapped = c;
        t->upperAnsi[static_cast<size_t>(i)] = UnitToAnsi(t->upper[AnsiCharToWide(c)], mapped) ? mapped : c;
        mapped = c;
        t->lowerAnsi[static_cast<size_t>(i)] = UnitToAnsi(t->lower[AnsiCharToWide(c)], mapped) ? mapped : c;
    }
    return t;
}

const Tables& GetTables() {
    static const std::unique_ptr<Tables> tables = BuildTables();
    return *tables;
}

// The Windows-1252 byte of a unit, or false when the code page lacks it.
bool UnitToAnsi(char16_t u, char& out) {
    out = WideCharToAnsi(u);
    return out != '?' || u == u'?';
}

// Appends the elements of one unit; a combining accent joins the element
// before it while that element has a free accent slot.
void AppendElements(const Tables& t, char16_t unit, std::vector<Element>& out) {
    Element e = t.weight[unit];
    if (e & kExpansionFlag) {
        const auto& x = kCollationExpansions[e & 0xFFFF];
        out.insert(out.end(), x.elements, x.elements + x.count);
        return;
    }
    if (Primary(e) == 0 && !out.empty()) {
        uint32_t rank = Secondary(e) >> 18;
        uint32_t s = Secondary(out.back());
        for (int shift = 18; shift >= 0; shift -= 9) {
            if (((s >> shift) & kRankMask) == 0) {
                out.back() |= static_cast<Element>(rank << shift) << kSecondaryShift;
                return;
            }
        }
    }
    out.push_back(e);
}

int Sign(int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// The first differing primary weights decide (-1 or 1); else 0, with shorter
// -1 or 1 when a's or b's primaries end first and 0 when both end together.
int ComparePrimaryElements(const std::vector<Element>& a, const std::vector<Element>& b, int& shorter) {
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        while (i < a.size() && Primary(a[i]) == 0) ++i;
        while (j < b.size() && Primary(b[j]) == 0) ++j;
        if (i == a.size() || j == b.size()) {
            shorter = i == a.size() && j == b.size() ? 0 : (i == a.size() ? -1 : 1);
            return 0;
        }
        if (Primary(a[i]) != Primary(b[j])) return Sign(int64_t{Primary(a[i])} - Primary(b[j]));
        ++i;
        ++j;
    }
}

int CompareElements(const std::vector<Element>& a, const std::vector<Element>& b, bool ignoreCase) {
    int shorter;
    if (int r = ComparePrimaryElements(a, b, shorter)) return r;
    if (shorter != 0) return shorter;
    size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k)
        if (Secondary(a[k]) != Secondary(b[k])) return Sign(int64_t{Secondary(a[k])} - Secondary(b[k]));
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    uint32_t mask = ignoreCase ? 0xFE : 0xFF;
    for (size_t k = 0; k < n; ++k) {
        uint32_t ta = Tertiary(a[k]) & mask;
        uint32_t tb = Tertiary(b[k]) & mask;
        if (ta != tb) return ta < tb ? -1 : 1;
    }
    return 0;
}

// The primary level decides most comparisons. Walk both texts in step while
// every unit is a single element: the first differing primary decides (marks
// have none and are skipped). Returns 0 when the walk cannot decide (an
// expansion, or the end of a text) and the full comparison must run.
template <typename Text, typename ToUnit>
int ComparePrimariesInStep(const Tables& t, Text a, Text b, ToUnit toUnit) {
    size_t i = 0;
    size_t j = 0;
    for (;;) {
        while (i < a.size() && (t.weight[toUnit(a[i])] & (kExpansionFlag | 0xFFFF)) == 0) ++i;
        while (j < b.size() && (t.weight[toUnit(b[j])] & (kExpansionFlag | 0xFFFF)) == 0) ++j;
        if (i == a.size() || j == b.size()) return 0;
        Element wa = t.weight[toUnit(a[i])];
        Element wb = t.weight[toUnit(b[j])];
        if ((wa | wb) & kExpansionFlag) return 0;
        if (Primary(wa) != Primary(wb)) return Primary(wa) < Primary(wb) ? -1 : 1;
        ++i;
        ++j;
    }
}

// The elements of a text, in a per-thread buffer (slot 0 or 1) that the next
// call for the same slot reuses.
template <typename Text, typename ToUnit>
const std::vector<Element>& ElementsOf(const Tables& t, Text text, ToUnit toUnit, int slot) {
    thread_local std::vector<Element> buffers[2];
    std::vector<Element>& out = buffers[slot];
    out.clear();
    for (auto c : text) AppendElements(t, toUnit(c), out);
    return out;
}

template <typename Text, typename ToUnit>
int CompareTexts(Text a, Text b, bool ignoreCase, ToUnit toUnit) {
    if (a == b) return 0;
    const Tables& t = GetTables();
    if (int quick = ComparePrimariesInStep(t, a, b, toUnit)) return quick;
    return CompareElements(ElementsOf(t, a, toUnit, 0), ElementsOf(t, b, toUnit, 1), ignoreCase);
}

template <typename Text, typename ToUnit>
int ComparePrimaryPrefix(Text a, Text b, ToUnit toUnit, int& shorter) {
    const Tables& t = GetTables();
    shorter = 0;
    if (int quick = ComparePrimariesInStep(t, a, b, toUnit)) return quick;
    return ComparePrimaryElements(ElementsOf(t, a, toUnit, 0), ElementsOf(t, b, toUnit, 1), shorter);
}

char16_t Identity(char16_t u) { return u; }

char16_t AnsiUnit(char c) {
    static const std::array<char16_t, 256> units = [] {
        std::array<char16_t, 256> m{};
        for (int i = 0; i < 256; ++i) m[i] = AnsiCharToWide(static_cast<char>(i));
        return m;
    }();
    return units[static_cast<unsigned char>(c)];
}

// After the shared leading units, the walk in step over the primaries of the
// rest: the first differing primary decides, and so does one side running
// out of primaries while the other still has one (a shorter sequence of
// letters sorts first whatever the accents and case). 0 when the walk cannot
// tell (an expansion, or both sides out of letters together).
template <typename PrimaryAt>
int ComparePrimaryTails(size_t i, size_t sizeA, size_t j, size_t sizeB, PrimaryAt primaryAt) {
    for (;;) {
        uint32_t pa = 0;
        uint32_t pb = 0;
        while (i < sizeA && (pa = primaryAt(0, i)) == 0) ++i;
        while (j < sizeB && (pb = primaryAt(1, j)) == 0) ++j;
        const bool endA = i == sizeA;
        const bool endB = j == sizeB;
        if (endA || endB) {
            if (endA && !endB && pb != kNoQuickPrimary) return -1;
            if (endB && !endA && pa != kNoQuickPrimary) return 1;
            return 0;
        }
        if (pa == kNoQuickPrimary || pb == kNoQuickPrimary) return 0;
        if (pa != pb) return pa < pb ? -1 : 1;
        ++i;
        ++j;
    }
}

// The length of the leading bytes a and b share, eight at a time: keys of
// an index often share a long start ("HOSPEDE 1...", dates, codes), which
// a tree search compares again at every step.
size_t SharedPrefixLength(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x == y) continue;
        const uint64_t diff = x ^ y;
        if constexpr (std::endian::native == std::endian::little)
            return i + static_cast<size_t>(std::countr_zero(diff)) / 8;
        else
            return i + static_cast<size_t>(std::countl_zero(diff)) / 8;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

char16_t UnitAt(const void* text, size_t i) {
    char16_t u;
    std::memcpy(&u, static_cast<const unsigned char*>(text) + 2 * i, 2);
    return u;
}

// Out of line, so that the calls after the first (one a key compared) stay a
// test of the guard.
[[gnu::noinline]] void FillAnsiPrimaries(std::array<uint16_t, 256>& p) {
    const Tables& t = GetTables();
    for (int i = 0; i < 256; ++i) {
        const Element e = t.weight[AnsiUnit(static_cast<char>(i))];
        p[i] = (e & kExpansionFlag) ? kNoQuickPrimary : static_cast<uint16_t>(Primary(e));
    }
}

}  // namespace

const std::array<uint16_t, 256>& AnsiPrimaries() {
    static const std::array<uint16_t, 256> primaries = [] {
        std::array<uint16_t, 256> p{};
        FillAnsiPrimaries(p);
        return p;
    }();
    return primaries;
}

int CompareStringAnsiQuick(std::string_view a, std::string_view b, bool ignoreCase) {
    const size_t i = SharedPrefixLength(a, b);
    if (i == a.size() && i == b.size()) return 0;
    const std::array<uint16_t, 256>& primaries = AnsiPrimaries();
    const int quick = ComparePrimaryTails(i, a.size(), i, b.size(), [&](int side, size_t k) -> uint32_t {
        return primaries[static_cast<unsigned char>(side == 0 ? a[k] : b[k])];
    });
    return quick != 0 ? quick : CompareStringAnsi(a, b, ignoreCase);
}

int CompareStringWideQuick(const void* a, size_t unitsA, const void* b, size_t unitsB, bool ignoreCase) {
    const size_t n = std::min(unitsA, unitsB);
    size_t i = 0;
    while (i < n && UnitAt(a, i) == UnitAt(b, i)) ++i;
    if (i == unitsA && i == unitsB) return 0;
    const Tables& t = GetTables();
    const int quick = ComparePrimaryTails(i, unitsA, i, unitsB, [&](int side, size_t k) -> uint32_t {
        const Element e = t.weight[UnitAt(side == 0 ? a : b, k)];
        if (e & kExpansionFlag) return kNoQuickPrimary;
        const uint32_t primary = Primary(e);
        return primary == kNoQuickPrimary ? kNoQuickPrimary : primary;
    });
    if (quick != 0) return quick;
    std::u16string textA(unitsA, u'\0');
    std::u16string textB(unitsB, u'\0');
    for (size_t k = 0; k < unitsA; ++k) textA[k] = UnitAt(a, k);
    for (size_t k = 0; k < unitsB; ++k) textB[k] = UnitAt(b, k);
    return CompareStringWide(textA, textB, ignoreCase);
}

int CompareStringAnsi(std::string_view a, std::string_view b, bool ignoreCase) {
    return CompareTexts(a, b, ignoreCase, AnsiUnit);
}

int CompareStringWide(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
    return CompareTexts(a, b, ignoreCase, Identity);
}

int ComparePrimaryAnsi(std::string_view a, std::string_view b, int& shorter) {
    return ComparePrimaryPrefix(a, b, AnsiUnit, shorter);
}

int ComparePrimaryWide(std::u16string_view a, std::u16string_view b, int& shorter) {
    return ComparePrimaryPrefix(a, b, Identity, shorter);
}

bool WideCharsEqual(char16_t a, char16_t b, bool ignoreCase) {
    if (a == b) return true;
    const Tables& t = GetTables();
    Element wa = t.weight[a];
    Element wb = t.weight[b];
    if ((wa | wb) & kExpansionFlag)
        return CompareStringWide(std::u16string_view(&a, 1), std::u16string_view(&b, 1), ignoreCase) == 0;
    Element mask = ignoreCase ? ~(Element{1} << 16) : ~Element{0};
    return (wa & mask) == (wb & mask);
}

bool AnsiCharsEqual(char a, char b, bool ignoreCase) {
    return WideCharsEqual(AnsiCharToWide(a), AnsiCharToWide(b), ignoreCase);
}

std::u16string WideUpperCase(std::u16string_view text) {
    const Tables& t = GetTables();
    std::u16string out(text);
    for (auto& u : out) u = t.upper[u];
    return out;
}

std::u16string WideLowerCase(std::u16string_view text) {
    const Tables& t = GetTables();
    std::u16string out(text);
    for (auto& u : out) u = t.lower[u];
    return out;
}

namespace {

std::string MapAnsi(std::string_view text, const std::array<char, 256>& map) {
    std::string out(text);
    for (auto& c : out) c = map[static_cast<unsigned char>(c)];
    return out;
}

}  // namespace

std::string AnsiUpperCase(std::string_view text) { return MapAnsi(text, GetTables().upperAnsi); }

bool AnsiSameUpperCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const std::array<char, 256>& upper = GetTables().upperAnsi;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper[static_cast<unsigned char>(a[i])] != upper[static_cast<unsigned char>(b[i])]) return false;
    return true;
}

std::string AnsiLowerCase(std::string_view text) { return MapAnsi(text, GetTables().lowerAnsi); }

}  // namespace vrd::rtl
