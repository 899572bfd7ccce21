// The comparator each key column chooses when the key reference is set up
// against the general comparison of values it stands in for: over random
// records of every key type, with nulls, case-insensitive, descending and
// cut columns, leading integer columns, fewer columns in use and
// leading-character searches, both give the same answer for every pair of
// keys and of full keys, so the order of stored index keys is the one it
// always was. A key that a page search reads as one whole text orders keys
// as its comparison does, and so does one it reads as two whole integers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/table/btree_record_key.h"
#include "tests/support/record_table.h"

namespace vrd {
namespace {

using test::ColumnSpec;
using test::FieldSpec;
using test::MakeIndex;
using test::RecordTable;

// One field of each type an index can hold.
const std::vector<FieldSpec> kFields = {
    {"C", DataType::Char, 6},         {"S", DataType::String, 12},     {"B", DataType::Bytes, 6},
    {"G", DataType::Guid, 38},        {"WC", DataType::WideChar, 5},   {"WS", DataType::WideString, 10},
    {"I8", DataType::ShortInt, 0},    {"I16", DataType::SmallInt, 0},  {"I32", DataType::Integer, 0},
    {"I64", DataType::LargeInt, 0},   {"U8", DataType::Byte, 0},       {"U16", DataType::Word, 0},
    {"U32", DataType::Cardinal, 0},   {"F32", DataType::Single, 0},    {"F64", DataType::Float, 0},
    {"F80", DataType::Extended, 0},   {"L", DataType::Logical, 0},     {"M", DataType::Currency, 0},
    {"D", DataType::Date, 0},         {"T", DataType::Time, 0},        {"DT", DataType::DateTime, 0},
    {"TS", DataType::TimeStamp, 0},   {"AI", DataType::AutoInc, 0},
};

// Single-byte characters that take the collation's different paths: case,
// accents, expansions (æ, œ, ß), symbols ordered apart from their codes,
// digits, spaces, a control character and the code page's gaps.
const std::string kAnsiAlphabet =
    "aAbBcCeEzZ019 -'!+<_\xE1\xC1\xE0\xE3\xE7\xC7\xE9\xEA\xF5\xE6\xC6\x9C\x8C\xDF\xAD\xA0\xB2\xBD\x01\x81\x9F\xFF";

// Wide units besides those: a combining acute accent (which joins the letter
// before it), Greek, Cyrillic, a ligature, a full-width letter, Hangul, an
// ideograph and a lone surrogate half.
const std::u16string kWideExtra = std::u16string(u"\u0301\u0308\u03B1\u0391\u0436\uFB01\uFF21\uAC00\u4E00") + char16_t{0xD800};

class RandomRecords {
public:
    RandomRecords(RecordTable& table, uint32_t seed) : t_(table), rng_(seed) {}

    std::vector<uint8_t> Next() {
        auto record = t_.NewRecord();
        for (int32_t f = 0; f < t_.Defs().GetCount(); ++f) {
            const TVRDFieldDef& def = *t_.Defs().GetFieldDef(f);
            if (Pick(7) == 0) continue;  // null
            uint8_t* at = record.data() + def.MemoryOffset;
            const auto size = static_cast<size_t>(def.MemorySize);
            switch (def.BaseType) {
                case BaseType::Char:
                case BaseType::String: {
                    const std::string text = AnsiText(size - 1);
                    std::memset(at, 0, size);
                    std::memcpy(at, text.data(), text.size());
                    break;
                }
                case BaseType::WideChar:
                case BaseType::WideString: {
                    const std::u16string text = WideText(size / 2 - 1);
                    std::memset(at, 0, size);
                    std::memcpy(at, text.data(), 2 * text.size());
                    break;
                }
                case BaseType::Single: Put(at, static_cast<float>(Real())); break;
                case BaseType::Float:
                case BaseType::Currency: Put(at, Real()); break;
                case BaseType::Extended: {
                    const long double v = Real();
                    std::memcpy(at, &v, 10);
                    break;
                }
                case BaseType::DateTime: {
                    // Days that often agree, so the milliseconds decide.
                    Put(at, static_cast<int32_t>(Pick(4)));
                    Put(at + 4, static_cast<int32_t>(Pick(5)) - 2);
                    break;
                }
                default:
                    // Integers, dates and times, logicals and bytes: random
                    // bytes, often small so that values repeat.
                    for (size_t i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(Pick(3) == 0 ? rng_() : Pick(3));
                    break;
            }
            SetFieldNull(record.data(), f, false);
        }
        return record;
    }

    size_t Pick(size_t n) { return static_cast<size_t>(rng_() % n); }

private:
    template <typename T>
    static void Put(uint8_t* at, T v) {
        std::memcpy(at, &v, sizeof v);
    }
    double Real() {
        switch (Pick(8)) {
            case 0: return std::numeric_limits<double>::quiet_NaN();
            case 1: return Pick(2) == 0 ? 0.0 : -0.0;
            case 2: return std::numeric_limits<double>::infinity() * (Pick(2) == 0 ? 1 : -1);
            default: return static_cast<double>(static_cast<int>(Pick(7)) - 3) / 2;
        }
    }
    // Texts that often share leading characters, so the comparisons reach
    // past them.
    std::string AnsiText(size_t maxChars) {
        static const std::string stems[] = {"", "ab", "Ab", "abc", "a\xE1", "\xE6", "co-op", "C000"};
        std::string text = stems[Pick(std::size(stems))];
        const size_t extra = Pick(maxChars + 1);
        for (size_t i = 0; i < extra; ++i) text.push_back(kAnsiAlphabet[Pick(kAnsiAlphabet.size())]);
        if (text.size() > maxChars) text.resize(maxChars);
        return text;
    }
    std::u16string WideText(size_t maxUnits) {
        std::u16string text;
        const size_t n = Pick(maxUnits + 1);
        for (size_t i = 0; i < n; ++i) {
            if (Pick(3) == 0) {
                text.push_back(kWideExtra[Pick(kWideExtra.size())]);
            } else {
                text.push_back(static_cast<unsigned char>(kAnsiAlphabet[Pick(kAnsiAlphabet.size())]));
            }
        }
        return text;
    }

    RecordTable& t_;
    std::mt19937 rng_;
};

struct Layout {
    const char* name;
    std::vector<ColumnSpec> columns;
};

std::vector<Layout> Layouts() {
    std::vector<Layout> layouts;
    // Every type alone, ascending, then descending and case-insensitive.
    for (const FieldSpec& f : kFields) {
        layouts.push_back({"one column", {{f.Name}}});
        layouts.push_back({"descending, case-insensitive", {{f.Name, kDefaultMaxIndexedSize, true, true}}});
    }
    // Cut columns: texts cut inside their values, and fixed-size values cut
    // shorter than their type.
    layouts.push_back({"cut text", {{"S", 4}, {"I32"}}});
    layouts.push_back({"cut text, case-insensitive", {{"S", 3, false, true}, {"WS", 6, true}}});
    layouts.push_back({"cut wide text at an odd byte", {{"WS", 5}, {"C"}}});
    layouts.push_back({"cut numbers", {{"I64", 3}, {"F64", 5, true}, {"DT", 2}}});
    // Several columns, so that ties go on to the next one.
    layouts.push_back({"mixed", {{"L"}, {"C", kDefaultMaxIndexedSize, true, true}, {"I16", kDefaultMaxIndexedSize, true},
                                 {"WC"}, {"M"}, {"D"}}});
    layouts.push_back({"mixed with cuts", {{"U8"}, {"S", 6, false, true}, {"T", kDefaultMaxIndexedSize, true},
                                           {"WS", 8}, {"F32"}, {"B"}}});
    // Whole integer columns first (settled in place), then a column of
    // another kind: a text, a cut text, a small integer type.
    layouts.push_back({"integers, then text", {{"I32"}, {"D", kDefaultMaxIndexedSize, true}, {"I64"},
                                               {"S", kDefaultMaxIndexedSize, false, true}}});
    layouts.push_back({"integers, then a cut text", {{"T"}, {"I32", kDefaultMaxIndexedSize, true}, {"S", 3}}});
    layouts.push_back({"integers, then others", {{"I64", kDefaultMaxIndexedSize, true}, {"AI"}, {"U16"}, {"I32"}}});
    // Two whole integer columns alone, which a page search compares in
    // place: either one descending, of four and eight bytes.
    layouts.push_back({"two integers", {{"I32"}, {"I64", kDefaultMaxIndexedSize, true}}});
    layouts.push_back({"two integers, the first descending", {{"D", kDefaultMaxIndexedSize, true}, {"T"}}});
    return layouts;
}

TEST(RecordKeyComparators, GiveTheGeneralComparisonsAnswerForEveryKeyType) {
    RecordTable t(kFields);
    RandomRecords random(t, 16);
    constexpr int kRecords = 60;
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::vector<uint8_t>> ids;
    for (int i = 0; i < kRecords; ++i) {
        records.push_back(random.Next());
        // Some records twice, so that whole keys tie.
        if (i % 10 == 9) records.back() = records[random.Pick(records.size() - 1)];
        ids.emplace_back(TVRDRecordId::kSize);
        t.Store(records.back()).WriteTo(ids.back().data());
    }

    int oneTextChecks = 0;
    int integerPairChecks = 0;
    for (const Layout& layout : Layouts()) {
        std::string columns;
        for (const ColumnSpec& c : layout.columns) columns += c.Field + " ";
        SCOPED_TRACE(std::string(layout.name) + ": " + columns);
        auto index = MakeIndex(layout.columns);
        TVRDRecordKeyRef chosen;
        chosen.Setup(*index, t.table.get());
        TVRDRecordKeyRef general;
        general.Setup(*index, t.table.get());
        for (TVRDKeyColumn& c : general.Columns) c.Compare = nullptr;

        std::vector<std::vector<uint8_t>> keys;
        std::vector<std::vector<uint8_t>> fullKeys;
        for (const auto& record : records) {
            keys.emplace_back(static_cast<size_t>(chosen.KeySize));
            fullKeys.emplace_back(static_cast<size_t>(chosen.FullKeySize));
            chosen.BuildKey(record.data(), keys.back().data());
            chosen.BuildFullKey(record.data(), fullKeys.back().data());
        }
        for (int round = 0; round < 3; ++round) {
            // All columns, then fewer, then a leading-character search.
            const int32_t inUse =
                round == 0 ? chosen.GetColumnCount() : 1 + static_cast<int32_t>(random.Pick(chosen.GetColumnCount()));
            const uint8_t* partialFrom = round == 2 ? records[random.Pick(records.size())].data() : nullptr;
            for (TVRDRecordKeyRef* keyRef : {&chosen, &general}) {
                keyRef->ColumnCountInUse = inUse;
                keyRef->SetPartialLengths(partialFrom, partialFrom != nullptr);
            }
            for (size_t a = 0; a < records.size(); ++a) {
                // Side 1 is settled from the search record buffer (the last
                // key built) or from its own record.
                chosen.BuildKey(records[a].data(), keys[a].data());
                general.BuildKey(records[a].data(), keys[a].data());
                for (size_t b = 0; b < records.size(); ++b) {
                    for (const bool resolve : {false, true}) {
                        const uint8_t* id1 = b % 2 == 0 ? ids[a].data() : nullptr;
                        const int32_t expected =
                            general.CompareKeys(keys[a].data(), keys[b].data(), ids[b].data(), id1, 0, resolve);
                        const int32_t got =
                            chosen.CompareKeys(keys[a].data(), keys[b].data(), ids[b].data(), id1, 0, resolve);
                        ASSERT_EQ(got, expected) << "records " << a << " and " << b << ", columns in use " << inUse
                                                 << (resolve ? ", resolved" : "") << (partialFrom ? ", partial" : "");
                    }
                    // A key of one whole text, read once for a page search,
                    // orders the entries as the general comparison does.
                    TVRDAnsiKeyLayout text;
                    if (chosen.AnsiKey(text)) {
                        ++oneTextChecks;
                        ASSERT_EQ(TVRDAnsiSearchKey(text, keys[a].data()).CompareTo(keys[b].data()),
                                  general.CompareKeys(keys[a].data(), keys[b].data(), ids[b].data(), nullptr, 0, false))
                            << "one-text search of records " << a << " and " << b << ", columns in use " << inUse
                            << (partialFrom ? ", partial" : "");
                    }
                    // So does a key of two whole integers, compared in
                    // place by a page search.
                    TVRDIntegerPairKeyLayout pair;
                    if (chosen.IntegerPairKey(pair)) {
                        ++integerPairChecks;
                        ASSERT_EQ(TVRDIntegerPairSearchKey(pair, keys[a].data()).CompareTo(keys[b].data()),
                                  general.CompareKeys(keys[a].data(), keys[b].data(), ids[b].data(), nullptr, 0, false))
                            << "two-integer search of records " << a << " and " << b;
                    }
                    ASSERT_EQ(chosen.CompareFullKeys(fullKeys[a].data(), fullKeys[b].data()),
                              general.CompareFullKeys(fullKeys[a].data(), fullKeys[b].data()))
                        << "full keys of records " << a << " and " << b;
                }
            }
        }
    }
    // The texts alone (CHAR, VARCHAR, BYTES) take the one-text search.
    EXPECT_GT(oneTextChecks, 0);
    // Two whole integer columns in use take the two-integer search.
    EXPECT_GT(integerPairChecks, 0);
}

}  // namespace
}  // namespace vrd
