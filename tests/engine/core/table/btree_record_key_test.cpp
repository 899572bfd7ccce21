#include "engine/core/table/btree_record_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/table/field_manager.h"
#include "engine/core/meta/meta_defs.h"
#include "platform/rtl/collation.h"
#include "tests/support/engine_error.h"
#include "tests/support/record_table.h"
#include "tests/support/stub_table.h"
#include "tests/support/table_fixture.h"
#include "tests/support/test_btree.h"
#include "tests/support/test_page_store.h"

namespace vrd {
namespace {

using test::ColumnSpec;
using test::FieldSpec;
using test::MakeIndex;
using test::NativeErrorOf;
using test::RecordTable;

const std::vector<FieldSpec> kFields = {
    {"NAME", DataType::String, 30},   // memory size 31
    {"N", DataType::Integer, 0},      // 4
    {"W", DataType::WideString, 10},  // 22
    {"DOC", DataType::Blob, 0},       // a BLOB reference
    {"BIG", DataType::LargeInt, 0},   // 8
};

class RecordKeyRefTest : public ::testing::Test {
protected:
    void SetUpKeys(const std::vector<ColumnSpec>& columns) {
        index = MakeIndex(columns);
        keyRef.Setup(*index, t.table.get());
    }
    // The key of a record (a buffer of exactly the key size, so that any read
    // past a column's end shows under the address sanitizer).
    std::vector<uint8_t> KeyOf(const std::vector<uint8_t>& record) {
        std::vector<uint8_t> key(static_cast<size_t>(keyRef.KeySize));
        keyRef.BuildKey(record.data(), key.data());
        return key;
    }
    std::vector<uint8_t> Id(const TVRDRecordId& id) {
        std::vector<uint8_t> out(TVRDRecordId::kSize);
        id.WriteTo(out.data());
        return out;
    }

    RecordTable t{kFields};
    std::unique_ptr<TVRDIndexDef> index;
    TVRDRecordKeyRef keyRef;
};

TEST_F(RecordKeyRefTest, SetupLaysOutTheColumnsOfTheIndexDefinition) {
    SetUpKeys({{"name", 20, false, true}, {"N", 20, true, false}, {"W", 20}, {"NAME", 31}});
    ASSERT_EQ(keyRef.GetColumnCount(), 4);
    EXPECT_EQ(keyRef.ColumnCountInUse, 4);
    EXPECT_EQ(keyRef.ValueSize, 6);
    struct Expected {
        int32_t keyOffset, fullOffset, keyLength, fullLength, reserve;
        BaseType type;
        bool descending, caseInsensitive;
        const char* field;
    };
    // A string of memory size 31 cut to 20 bytes takes 23 key bytes; a
    // 4-byte integer 5; a 22-byte wide string cut to 20 bytes 23; a
    // MaxIndexedSize equal to the memory size keeps the whole value.
    const Expected expected[] = {
        {0, 0, 23, 32, 2, BaseType::String, false, true, "NAME"},
        {23, 32, 5, 5, 0, BaseType::Integer, true, false, "N"},
        {28, 37, 23, 23, 2, BaseType::WideString, false, false, "W"},
        {51, 60, 32, 32, 0, BaseType::String, false, false, "NAME"},
    };
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TVRDKeyColumn& c = keyRef.Columns[static_cast<size_t>(i)];
        const Expected& e = expected[i];
        EXPECT_EQ(c.KeyOffset, e.keyOffset);
        EXPECT_EQ(c.FullOffset, e.fullOffset);
        EXPECT_EQ(c.KeyLength, e.keyLength);
        EXPECT_EQ(c.FullLength, e.fullLength);
        EXPECT_EQ(c.Reserve, e.reserve);
        EXPECT_EQ(c.DataType, static_cast<uint8_t>(e.type));
        EXPECT_EQ(c.Descending, e.descending);
        EXPECT_EQ(c.CaseInsensitive, e.caseInsensitive);
        EXPECT_EQ(c.FieldNo, static_cast<uint32_t>(t.Defs().IndexOf(e.field)));
        EXPECT_EQ(c.RecordOffset, t.Field(e.field).MemoryOffset);
        EXPECT_EQ(keyRef.GetPartialLength(i), -1);
    }
    EXPECT_EQ(keyRef.KeySize, 83);
    EXPECT_EQ(keyRef.FullKeySize, 92);
    EXPECT_TRUE(keyRef.HasTruncatedColumns());
}

TEST_F(RecordKeyRefTest, SetupErrors) {
    const std::string blobText =
        "Cannot index BLOB field 'DOC'. Direct indexing of BLOB fields is not supported yet, please use "
        "CAST(blob_field, string) function to convert BLOB field to a string expression before indexing.";
    test::StubTableData noFieldManager(t.records.get(), nullptr, 16);
    TVRDBaseFieldManager emptyFields(nullptr);
    test::StubTableData noFields(t.records.get(), &emptyFields, 16);
    struct Case {
        TVRDTableData* table;
        std::vector<ColumnSpec> columns;
        int32_t code;
        std::string text;
    };
    const Case cases[] = {
        {nullptr, {{"NAME"}}, 20044, "Pointer is nil"},
        {&noFieldManager, {{"NAME"}}, 20044, "Pointer is nil"},
        {&noFields, {{"NAME"}}, 20045, "Pointer is nil"},
        {t.table.get(), {{"NAME"}, {"NOPE"}}, 20043, "Cannot find index field 'NOPE'"},
        {t.table.get(), {{"NAME"}, {"DOC"}}, 20295, blobText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto def = MakeIndex(c.columns);
        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { keyRef.Setup(*def, c.table); }, &message), c.code);
        EXPECT_EQ(message.substr(0, c.text.size()), c.text);
    }
    // The BLOB message names the field as the column does.
    auto def = MakeIndex({{"doc"}});
    std::string message;
    NativeErrorOf([&] { keyRef.Setup(*def, t.table.get()); }, &message);
    EXPECT_NE(message.find("BLOB field 'doc'"), std::string::npos);
}

TEST_F(RecordKeyRefTest, KeysHoldNullFlagsLeadingBytesAndZeroReserves) {
    SetUpKeys({{"NAME", 20}, {"N"}, {"W", 20}});
    auto record = t.NewRecord();
    t.SetText(record, "NAME", "abcdefghijklmnopqrstuvwxyz");
    t.SetWide(record, "W", u"hi");
    // Dirty bytes in a buffer that is reused must not reach the key.
    std::vector<uint8_t> key(static_cast<size_t>(keyRef.KeySize), 0xAA);
    keyRef.BuildKey(record.data(), key.data());
    EXPECT_EQ(keyRef.GetSearchRecordBuffer(), record.data());

    std::vector<uint8_t> expected(51, 0);
    std::memcpy(&expected[1], "abcdefghijklmnopqrst", 20);  // 21, 22: reserve
    expected[23] = 0x01;                                    // N is null
    expected[29] = 'h';
    expected[31] = 'i';
    EXPECT_EQ(key, expected);

    std::vector<uint8_t> full(static_cast<size_t>(keyRef.FullKeySize), 0xAA);
    keyRef.BuildFullKey(record.data(), full.data());
    std::vector<uint8_t> expectedFull(60, 0);
    std::memcpy(&expectedFull[1], "abcdefghijklmnopqrstuvwxyz", 26);
    expectedFull[32] = 0x01;
    expectedFull[38] = 'h';
    expectedFull[40] = 'i';
    EXPECT_EQ(full, expectedFull);
}

TEST_F(RecordKeyRefTest, NullsSortFirstAscendingAndLastDescending) {
    for (bool descending : {false, true}) {
        for (const char* field : {"N", "NAME"}) {
            SCOPED_TRACE(std::string(field) + (descending ? " DESC" : " ASC"));
            // NAME cut to 3 bytes: the order is decided by nulls and leading bytes.
            SetUpKeys({{field, std::string(field) == "N" ? kDefaultMaxIndexedSize : 3, descending}});
            std::vector<std::vector<uint8_t>> keys;
            for (int32_t v : {7, -1, -5}) {
                auto record = t.NewRecord();
                if (v == -1) {
                    t.SetNull(record, field);
                } else if (std::string(field) == "N") {
                    t.SetNumber(record, "N", v);
                } else {
                    t.SetText(record, "NAME", v == 7 ? "zz" : "aa");
                }
                keys.push_back(KeyOf(record));
            }
            const auto& high = keys[0];
            const auto& null = keys[1];
            const auto& low = keys[2];
            const int32_t s = descending ? -1 : 1;
            EXPECT_EQ(keyRef.CompareKeys(null.data(), low.data(), nullptr, nullptr, 0, false), -s);
            EXPECT_EQ(keyRef.CompareKeys(null.data(), high.data(), nullptr, nullptr, 0, false), -s);
            EXPECT_EQ(keyRef.CompareKeys(low.data(), null.data(), nullptr, nullptr, 0, false), s);
            EXPECT_EQ(keyRef.CompareKeys(low.data(), high.data(), nullptr, nullptr, 0, false), -s);
            EXPECT_EQ(keyRef.CompareKeys(null.data(), null.data(), nullptr, nullptr, 0, false), 0);
        }
    }
}

// Index (NAME cut to 5 bytes [DESC], N). Side 1's record is the search record
// buffer of its BuildKey; side 2's is read from the record manager.
TEST_F(RecordKeyRefTest, TruncatedKeysAreSettledByTheFullKeys) {
    struct Case {
        std::optional<std::string> name1;
        int32_t n1;
        std::optional<std::string> name2;
        int32_t n2;
        bool descending;
        int32_t unresolved;  // without the resolve flag
        int32_t resolved;
        bool readsRecords;
    };
    const Case cases[] = {
        // Equal stored bytes: 0 at once without resolving, N not looked at.
        {"abcdefgh", 1, "abcdexyz", 2, false, 0, -1, true},
        {"abcdexyz", 1, "abcdefgh", 2, false, 0, 1, true},
        {"abcdefgh", 1, "abcdexyz", 2, true, 0, 1, true},
        // A value of exactly the cut's length against a longer one.
        {"abcde", 1, "abcdefg", 1, false, 0, -1, true},
        {"abcdefg", 1, "abcde", 1, false, 0, 1, true},
        // Both reach the cut and agree in full: the full keys go on to N.
        {"abcdefgh", 2, "abcdefgh", 1, false, 0, 1, true},
        {"abcdefgh", 1, "abcdefgh", 2, true, 0, -1, true},
        // Equal short values end before the cut: N decides, no record read.
        {"abc", 1, "abc", 2, false, 0, -1, false},
        {std::nullopt, 2, std::nullopt, 1, false, 0, 1, false},
        // Stored bytes differ: no resolving needed.
        {"abcdx", 1, "abcdy", 0, false, -1, -1, false},
        {std::nullopt, 1, "a", 0, true, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name1.value_or("<null>") + " vs " + c.name2.value_or("<null>") + (c.descending ? " DESC" : ""));
        SetUpKeys({{"NAME", 5, c.descending}, {"N"}});
        auto record1 = t.NewRecord();
        auto record2 = t.NewRecord();
        if (c.name1) t.SetText(record1, "NAME", *c.name1);
        if (c.name2) t.SetText(record2, "NAME", *c.name2);
        t.SetNumber(record1, "N", c.n1);
        t.SetNumber(record2, "N", c.n2);
        const auto id1 = Id(t.Store(record1));
        const auto id2 = Id(t.Store(record2));
        const auto key2 = KeyOf(record2);
        const auto key1 = KeyOf(record1);  // record1 is now the search record buffer
        const auto key1Before = key1;

        EXPECT_EQ(keyRef.CompareKeys(key1.data(), key2.data(), id2.data(), nullptr, 0, false), c.unresolved);
        const int64_t readsBefore = t.records->GetRecordReads;
        EXPECT_EQ(keyRef.CompareKeys(key1.data(), key2.data(), id2.data(), nullptr, 0, true), c.resolved);
        EXPECT_EQ(t.records->GetRecordReads > readsBefore, c.readsRecords);
        // With record id 1, side 1 comes from its record, not from the
        // search record buffer (made another record's here).
        auto other = t.NewRecord();
        t.SetText(other, "NAME", "abcdezzzzz");
        KeyOf(other);
        EXPECT_EQ(keyRef.CompareKeys(key1.data(), key2.data(), id2.data(), id1.data(), 0, true), c.resolved);
        // The reserve byte is marked on a copy: key1 itself is unchanged.
        EXPECT_EQ(key1, key1Before);
    }
}

// Accents and case weigh only between texts with the same letters, so a cut
// can reverse the order of two values; the keys decide only where the
// letters do.
TEST_F(RecordKeyRefTest, CutTextsDecideOnlyWhereTheirLettersDo) {
    struct Case {
        int32_t cut;
        std::string name1;
        std::string name2;
        int32_t unresolved;
        int32_t resolved;
        bool readsRecords;
    };
    const Case cases[] = {
        // Same letters in the cut, the accent or case would decide wrongly.
        {4, "JOS\xC9 ABREU", "JOSE XAVIER", 0, -1, true},
        {2, "aBa", "abc", 0, -1, true},
        {2, "abc", "aBa", 0, 1, true},
        // The letters differ inside the cut.
        {4, "JOS\xC9 ABREU", "JOSUE", -1, -1, false},
        // A whole value with fewer letters, the same ones, sorts first.
        {3, "aB", "abcd", -1, -1, false},
        {3, "abcd", "aB", 1, 1, false},
        // Both whole: accents and case decide.
        {3, "aB", "ab", 1, 1, false},
        // A cut value against a whole one with as many letters: undecided.
        {3, "ab\xE1", "abaz", 0, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name1 + " vs " + c.name2);
        SetUpKeys({{"NAME", c.cut}});
        auto record1 = t.NewRecord();
        auto record2 = t.NewRecord();
        t.SetText(record1, "NAME", c.name1);
        t.SetText(record2, "NAME", c.name2);
        const auto id2 = Id(t.Store(record2));
        const auto key2 = KeyOf(record2);
        const auto key1 = KeyOf(record1);
        EXPECT_EQ(keyRef.CompareKeys(key1.data(), key2.data(), id2.data(), nullptr, 0, false), c.unresolved);
        const int64_t readsBefore = t.records->GetRecordReads;
        EXPECT_EQ(keyRef.CompareKeys(key1.data(), key2.data(), id2.data(), nullptr, 0, true), c.resolved);
        EXPECT_EQ(t.records->GetRecordReads > readsBefore, c.readsRecords);
    }
}

TEST_F(RecordKeyRefTest, ResolvingWithoutTheOtherRecordRaises20170) {
    SetUpKeys({{"NAME", 5}});
    auto record1 = t.NewRecord();
    auto record2 = t.NewRecord();
    t.SetText(record1, "NAME", "abcdefgh");
    t.SetText(record2, "NAME", "abcdexyz");
    const auto key2 = KeyOf(record2);
    const auto key1 = KeyOf(record1);
    const auto missing = Id(TVRDRecordId{777, 3});
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { keyRef.CompareKeys(key1.data(), key2.data(), missing.data(), nullptr, 0, true); },
                            &message),
              20170);
    EXPECT_EQ(message, "Cannot retrieve record for index - Native error: 20170");
    std::vector<uint8_t> full(static_cast<size_t>(keyRef.FullKeySize));
    EXPECT_EQ(NativeErrorOf([&] { keyRef.BuildFullKeyOfRecord(missing.data(), full.data(), 0); }), 20170);

    // Found, it writes the record's full key.
    const auto id2 = Id(t.Store(record2));
    keyRef.BuildFullKeyOfRecord(id2.data(), full.data(), 0);
    EXPECT_EQ(full[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&full[1])), "abcdexyz");
}

TEST_F(RecordKeyRefTest, PartialLengthsCompareLeadingCharactersOfStrings) {
    SetUpKeys({{"NAME", 5}, {"N"}, {"W"}});
    auto search = t.NewRecord();
    t.SetText(search, "NAME", "abcdefg");
    t.SetNumber(search, "N", 4);
    t.SetWide(search, "W", u"xy");
    keyRef.SetPartialLengths(search.data(), true);
    EXPECT_EQ(keyRef.GetPartialLength(0), 7);
    EXPECT_EQ(keyRef.GetPartialLength(1), -1);  // not a string
    EXPECT_EQ(keyRef.GetPartialLength(2), 2);   // characters, not bytes
    auto nullName = t.NewRecord();
    keyRef.SetPartialLengths(nullName.data(), true);
    EXPECT_EQ(keyRef.GetPartialLength(0), -1);

    auto entry = t.NewRecord();
    t.SetText(entry, "NAME", "abcdefgxyz");
    t.SetNumber(entry, "N", 4);
    t.SetWide(entry, "W", u"xyz");
    const auto entryId = Id(t.Store(entry));
    const auto entryKey = KeyOf(entry);
    const auto searchKey = KeyOf(search);

    keyRef.SetPartialLengths(search.data(), true);
    // The cut column is settled from the full values, over 7 characters.
    EXPECT_EQ(keyRef.CompareKeys(searchKey.data(), entryKey.data(), entryId.data(), nullptr, 0, true), 0);
    keyRef.SetPartialLengths(search.data(), false);
    EXPECT_EQ(keyRef.CompareKeys(searchKey.data(), entryKey.data(), entryId.data(), nullptr, 0, true), -1);
    EXPECT_EQ(keyRef.GetPartialLength(0), -1);
}

TEST_F(RecordKeyRefTest, ColumnCountInUseAndCaseInsensitiveColumns) {
    // Whole names (31 = the memory size): no cut column stops the comparison.
    SetUpKeys({{"NAME", 31, false, true}, {"N"}});
    auto a = t.NewRecord();
    auto b = t.NewRecord();
    t.SetText(a, "NAME", "Maria");
    t.SetText(b, "NAME", "MARIA");
    t.SetNumber(a, "N", 2);
    t.SetNumber(b, "N", 1);
    const auto ka = KeyOf(a);
    const auto kb = KeyOf(b);
    EXPECT_EQ(keyRef.CompareKeys(ka.data(), kb.data(), nullptr, nullptr, 0, false), 1);
    keyRef.ColumnCountInUse = 1;
    EXPECT_EQ(keyRef.CompareKeys(ka.data(), kb.data(), nullptr, nullptr, 0, false), 0);
    keyRef.ColumnCountInUse = 2;

    SetUpKeys({{"NAME", 31}, {"N"}});
    EXPECT_NE(keyRef.CompareKeys(KeyOf(a).data(), KeyOf(b).data(), nullptr, nullptr, 0, false), 0);
}

// Keys of several integer columns, each ascending or descending, against
// the order of their values: nulls first (last descending), signed values,
// values that differ only in their high bytes, and ties of the first column
// settled by the next.
TEST_F(RecordKeyRefTest, IntegerColumnsOfSeveralColumnKeysKeepTheOrderOfTheirValues) {
    const std::vector<std::optional<int64_t>> bigs = {std::nullopt, INT64_MIN, -(int64_t{1} << 32), -1, 0, 1,
                                                      int64_t{1} << 32, (int64_t{1} << 32) + 1, INT64_MAX};
    const std::vector<std::optional<int32_t>> ns = {std::nullopt, INT32_MIN, -256, -1, 0, 1, 256, INT32_MAX};
    std::mt19937 rng(53);
    for (const bool bigFirst : {false, true}) {
        for (const bool descending : {false, true}) {
            SCOPED_TRACE(std::string(bigFirst ? "BIG, N" : "N, BIG") + (descending ? ", second DESC" : ""));
            SetUpKeys(bigFirst ? std::vector<ColumnSpec>{{"BIG"}, {"N", kDefaultMaxIndexedSize, descending}}
                               : std::vector<ColumnSpec>{{"N"}, {"BIG", kDefaultMaxIndexedSize, descending}});
            struct Row {
                std::optional<int32_t> n;
                std::optional<int64_t> big;
                std::vector<uint8_t> key;
            };
            std::vector<Row> rows;
            for (int i = 0; i < 60; ++i) {
                Row row{ns[rng() % ns.size()], bigs[rng() % bigs.size()], {}};
                auto record = t.NewRecord();
                if (row.n) {
                    t.SetNumber(record, "N", *row.n);
                } else {
                    t.SetNull(record, "N");
                }
                if (row.big) {
                    t.SetNumber(record, "BIG", *row.big);
                } else {
                    t.SetNull(record, "BIG");
                }
                row.key = KeyOf(record);
                rows.push_back(std::move(row));
            }
            // Null below every value; the sign of one column, turned for DESC.
            auto sign = [](const auto& a, const auto& b, bool desc) {
                const int r = !a ? (b ? -1 : 0) : !b ? 1 : (*a < *b ? -1 : *b < *a ? 1 : 0);
                return desc ? -r : r;
            };
            for (const Row& a : rows) {
                for (const Row& b : rows) {
                    int expected = bigFirst ? sign(a.big, b.big, false) : sign(a.n, b.n, false);
                    if (expected == 0)
                        expected = bigFirst ? sign(a.n, b.n, descending) : sign(a.big, b.big, descending);
                    ASSERT_EQ(keyRef.CompareKeys(a.key.data(), b.key.data(), nullptr, nullptr, 0, false), expected)
                        << (a.n ? *a.n : 999) << "," << (a.big ? *a.big : 999) << " against "
                        << (b.n ? *b.n : 999) << "," << (b.big ? *b.big : 999);
                }
            }
        }
    }
}

// A fixed-size value cut shorter than its type: the comparison reads no byte
// beyond the column (the key buffers are exactly the key size), and equal
// stored bytes are settled by the whole values.
TEST_F(RecordKeyRefTest, CutFixedSizeValuesAreReadWithinTheirColumn) {
    SetUpKeys({{"BIG", 2}});
    ASSERT_EQ(keyRef.KeySize, 5);
    auto low = t.NewRecord();
    auto high = t.NewRecord();
    t.SetNumber<int64_t>(low, "BIG", 0x10001);
    t.SetNumber<int64_t>(high, "BIG", 0x20001);
    const auto highId = Id(t.Store(high));
    const auto kh = KeyOf(high);
    const auto kl = KeyOf(low);
    EXPECT_EQ(keyRef.CompareKeys(kl.data(), kh.data(), highId.data(), nullptr, 0, false), 0);
    EXPECT_EQ(keyRef.CompareKeys(kl.data(), kh.data(), highId.data(), nullptr, 0, true), -1);
}

// ------------------------------------------------------------ inside a B-tree

struct Row {
    std::optional<std::string> name;
    int32_t n = 0;
    TVRDRecordId id;
};

// The index order of (NAME [DESC], N) by the full values: nulls first (last
// when descending), then N, then the record id.
bool RowLess(const Row& a, const Row& b, bool descending) {
    if (a.name != b.name) {
        if (!a.name || !b.name) return descending ? !b.name : !a.name;
        const int r = rtl::CompareStringAnsi(*a.name, *b.name, false);
        if (r != 0) return descending ? r > 0 : r < 0;
    }
    if (a.n != b.n) return a.n < b.n;
    return CompareRecordIdValues(a.id, b.id) < 0;
}

class RecordKeyRefBTreeTest : public ::testing::TestWithParam<bool> {};

TEST_P(RecordKeyRefBTreeTest, KeysWithNullsAndCutNamesKeepTheFullOrder) {
    const bool descending = GetParam();
    RecordTable t(kFields);
    auto index = MakeIndex({{"NAME", 4, descending}, {"N"}});
    TVRDRecordKeyRef keyRef;
    keyRef.Setup(*index, t.table.get());
    auto store = std::make_unique<test::TestPageStore>(512, 0);
    test::TestBTree tree(store.get(), &keyRef);

    // Many names share their first four letters (the cut), some end there or
    // before it, some are null; accents and case inside the cut meet other
    // letters beyond it; N repeats, so equal keys occur too.
    std::mt19937 random(7);
    const std::vector<std::string> stems = {"ab",
                                            "abcd",
                                            "abcdx",
                                            "abcde",
                                            "abcdef",
                                            "abce",
                                            "zzzz",
                                            "m",
                                            "aBcd",
                                            "Abcd",
                                            "\xE1"
                                            "bcd",
                                            "ab\xC7"
                                            "d",
                                            "abcD"};
    const std::string tails = "abcAB\xE1";
    std::vector<Row> rows;
    std::vector<std::vector<uint8_t>> buffers;
    for (int32_t i = 0; i < 1200; ++i) {
        Row row;
        if (random() % 10 != 0) {
            std::string name = stems[random() % stems.size()];
            const uint32_t tail = random() % 4;
            for (uint32_t k = 0; k < tail; ++k) name += tails[random() % tails.size()];
            row.name = name;
        }
        row.n = static_cast<int32_t>(random() % 3);
        auto record = t.NewRecord();
        if (row.name) t.SetText(record, "NAME", *row.name);
        t.SetNumber(record, "N", row.n);
        row.id = t.Store(record);
        std::vector<uint8_t> key(static_cast<size_t>(keyRef.KeySize));
        keyRef.BuildKey(record.data(), key.data());
        tree.Insert(key.data(), row.id);
        rows.push_back(row);
        buffers.push_back(std::move(record));
    }
    ASSERT_GE(tree.Depth(), 3);

    auto checkOrder = [&](const std::vector<Row>& live) {
        tree.CheckIntegrity();
        std::vector<Row> expected = live;
        std::sort(expected.begin(), expected.end(),
                  [&](const Row& a, const Row& b) { return RowLess(a, b, descending); });
        const auto entries = tree.Entries();
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            ASSERT_EQ(entries[i].recordId, expected[i].id) << "entry " << i;
        }
    };
    checkOrder(rows);

    // Every record is found by its key and id; an equal search on NAME
    // alone lands on the first record of that full name.
    for (size_t i = 0; i < rows.size(); i += 7) {
        std::vector<uint8_t> key(static_cast<size_t>(keyRef.KeySize));
        keyRef.BuildKey(buffers[i].data(), key.data());
        TVRDKeyPath path;
        ASSERT_TRUE(tree.Find(key.data(), rows[i].id, path)) << i;
        EXPECT_EQ(tree.EntryAt(path).recordId, rows[i].id);
    }
    keyRef.ColumnCountInUse = 1;
    std::map<int32_t, const Row*> rowOfId;
    for (const Row& row : rows) rowOfId[row.id.Number] = &row;
    for (const char* name : {"abcd", "abcdef", "abcdxa", "abcdeb", "abcdq", "aBcdA",
                             "\xE1"
                             "bcd"}) {
        SCOPED_TRACE(name);
        auto probe = t.NewRecord();
        t.SetText(probe, "NAME", name);
        std::vector<uint8_t> key(static_cast<size_t>(keyRef.KeySize));
        keyRef.BuildKey(probe.data(), key.data());
        std::optional<TVRDRecordId> first;
        for (const auto& e : tree.Entries()) {
            if (rowOfId.at(e.recordId.Number)->name == std::string(name)) {
                first = e.recordId;
                break;
            }
        }
        TVRDKeyPath path;
        const bool found = tree.FindByCondition(true, btree::kEqual, key.data(), path);
        ASSERT_EQ(found, first.has_value());
        if (found) {
            EXPECT_EQ(tree.EntryAt(path).recordId, *first);
        }
    }
    keyRef.ColumnCountInUse = 2;

    // Deleting by key and id keeps the order.
    std::vector<Row> live;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i % 3 == 0) {
            live.push_back(rows[i]);
            continue;
        }
        std::vector<uint8_t> key(static_cast<size_t>(keyRef.KeySize));
        keyRef.BuildKey(buffers[i].data(), key.data());
        ASSERT_TRUE(tree.Delete(key.data(), rows[i].id)) << i;
    }
    checkOrder(live);
}

INSTANTIATE_TEST_SUITE_P(AscendingAndDescending, RecordKeyRefBTreeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Descending" : "Ascending"; });

}  // namespace
}  // namespace vrd
