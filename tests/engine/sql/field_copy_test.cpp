// Copying a value between the fields of two datasets: the rules in their
// order, each shown by a case that a later rule would have copied otherwise.
#include "engine/sql/dataset/field_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/data/fake_dataset.h"

namespace vrd {
namespace {

using data::TField;
using data::test::FakeDataSet;
using rtl::TVariant;

TVariant Bytes(std::vector<uint8_t> v) {
    return TVariant::Bytes(std::move(v));
}
TVariant Blob(std::string v) {
    return TVariant::String(std::move(v));
}

// A BLOB carrying the 8-byte header in front of its data, with the size
// field given.
std::string WithHeader(const std::string& data, int32_t size) {
    std::string b("\x01\x00\x00\x01", 4);
    for (int i = 0; i < 4; ++i) b += static_cast<char>((static_cast<uint32_t>(size) >> (8 * i)) & 0xFF);
    return b + data;
}

struct Rows {
    FakeDataSet source{nullptr,
                       {{"VB", rtl::ftVarBytes, 8},
                        {"LI", rtl::ftLargeint},
                        {"B", rtl::ftBlob},
                        {"M", rtl::ftMemo},
                        {"W", rtl::ftWideString, 10},
                        {"I", rtl::ftInteger}}};
    FakeDataSet target{nullptr,
                       {{"VB", rtl::ftVarBytes, 8},
                        {"LI", rtl::ftLargeint},
                        {"B", rtl::ftBlob},
                        {"W", rtl::ftWideString, 10},
                        {"S", rtl::ftString, 12},
                        {"F", rtl::ftFloat}}};
    Rows() {
        source.Open();
        source.Append();
        target.Open();
        target.Append();
    }
};

TEST(CopyFieldValue, AppliesTheFirstRuleThatFits) {
    const TVariant null = TVariant::Null();
    struct Case {
        const char* what;
        const char* from;
        TVariant value;
        const char* to;
        TVariant before;
        TVariant expected;
        bool written;
    } cases[] = {
        // 1. bytes of a VarBytes field, written only when they differ
        {"varbytes differ", "VB", Bytes({1, 2, 3}), "VB", Bytes({9}), Bytes({1, 2, 3}), true},
        {"varbytes equal", "VB", Bytes({1, 2, 3}), "VB", Bytes({1, 2, 3}), Bytes({1, 2, 3}), false},
        {"varbytes both null", "VB", null, "VB", null, null, false},
        {"varbytes null over a value", "VB", null, "VB", Bytes({4}), null, true},
        // 2. a 64-bit source: a value past 32 bits stays whole (rule 6 would
        //    refuse it), null clears, other fields assign
        {"largeint", "LI", TVariant::Int64(5000000000), "LI", null, TVariant::Int64(5000000000), true},
        {"largeint null", "LI", null, "LI", TVariant::Int64(7), null, true},
        {"largeint to text", "LI", TVariant::Int64(5000000000), "S", null, TVariant::String("5000000000"), true},
        // 3. BLOB to BLOB: a matching header is dropped, anything else kept
        {"blob with header", "B", Blob(WithHeader("abc", 3)), "B", null, Blob("abc"), true},
        {"blob with a wrong size", "B", Blob(WithHeader("abc", 4)), "B", null, Blob(WithHeader("abc", 4)), true},
        {"blob header alone", "B", Blob(WithHeader("", 0)), "B", Blob("x"), Blob(""), true},
        {"blob shorter than a header", "B", Blob(std::string("\x01\x00\x00\x01", 4)), "B", null,
         Blob(std::string("\x01\x00\x00\x01", 4)), true},
        {"memo to blob", "M", Blob("texto"), "B", null, Blob("texto"), true},
        // 4. wide string to BLOB: UTF-16 units, no terminator
        {"wide to blob", "W", TVariant::OleStr(u"Ol\u00e1"), "B", null, Blob(std::string("O\0l\0\xe1\0", 6)), true},
        // 5. BLOB to wide string: whole units only
        {"blob to wide", "B", Blob(std::string("O\0l\0\xe1\0x", 7)), "W", null, TVariant::OleStr(u"Ol\u00e1"), true},
        // 6. to a 64-bit field, read as a 32-bit integer; null stays null
        {"integer to largeint", "I", TVariant::Integer(-7), "LI", null, TVariant::Int64(-7), true},
        {"null integer to largeint", "I", null, "LI", TVariant::Int64(7), null, true},
        // 7. the framework's assignment
        {"integer to float", "I", TVariant::Integer(42), "F", null, TVariant::Double(42), true},
        {"blob to text", "M", Blob("memo"), "S", null, TVariant::String("memo"), true},
    };
    for (const Case& c : cases) {
        Rows r;
        TField& from = r.source.FieldByName(c.from);
        TField& to = r.target.FieldByName(c.to);
        from.SetValue(c.value);
        to.SetValue(c.before);
        int writes = 0;
        to.OnValidate = [&](TField&) { ++writes; };

        CopyFieldValue(from, to);

        EXPECT_EQ(to.Value(), c.expected) << c.what;
        EXPECT_EQ(writes > 0, c.written) << c.what;
    }
}

TEST(CopyFieldValue, RefusesAnIntegerPast32BitsIntoA64BitField) {
    // Only a 64-bit source keeps its width; others are read as 32 bits.
    FakeDataSet source{nullptr, {{"F", rtl::ftFloat}}};
    FakeDataSet target{nullptr, {{"LI", rtl::ftLargeint}}};
    source.Open();
    source.Append();
    target.Open();
    target.Append();
    source.FieldByName("F").SetAsFloat(5000000000.0);
    EXPECT_ANY_THROW(CopyFieldValue(source.FieldByName("F"), target.FieldByName("LI")));
    EXPECT_TRUE(target.FieldByName("LI").IsNull());
}

}  // namespace
}  // namespace vrd
