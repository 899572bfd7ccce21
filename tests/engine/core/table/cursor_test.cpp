/*
 * Exercises a cursor from the dataset layer's side: it reads and writes fields of a record buffer,
 * saves positions, renames fields and opens scan cursors. A table fixture creates a small table
 * and hands back an open cursor, and the tests then mostly work on that cursor's CurrentBuffer or
 * on buffers they allocate from it. Fields are addressed by number, either in the table's own
 * order or in the order of the visible projection, so the column order in each CreateTable call
 * matters. Failures are checked by native error code, which differs between reading and writing.
 * The scan cursor test also swaps a shared factory registration and puts the earlier one back.
 */
#include "engine/core/table/cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/table/cursor_factory.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/values/variant.h"
#include "tests/support/engine_error.h"
#include "tests/support/table_fixture.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::TableFixture;
using test::TestCursor;

// The tests use these columns by position, S as 0 through B as 5, so 6 is the first invalid
// number. T takes 7 bytes in the record (6 characters and a terminator) and W takes 8 (4 two-byte
// units).
std::unique_ptr<TestCursor> CreateTypes(TableFixture& f) {
    return f.CreateTable("TYPES", {{"S", DataType::ShortInt},
                                   {"C", DataType::Cardinal},
                                   {"T", DataType::String, 6},
                                   {"W", DataType::WideString, 3},
                                   {"F", DataType::Single},
                                   {"B", DataType::Blob}});
}

TEST(Cursor, ProjectionNamesVisibleFieldsAndChecksItsLists) {
    TableFixture f;
    auto c = f.CreateTable("T", {{"A", DataType::Integer}, {"B", DataType::Integer}, {"C", DataType::Integer}});
    // An empty display name falls back to the field's own name, and a repeated one gets a numeric
    // suffix: X, X and "" become X, X_1 and C.
    c->SetProjection({"A", "B", "C"}, {"X", "X", ""});
    ASSERT_EQ(c->VisibleFieldDefs.GetCount(), 3);
    EXPECT_EQ(c->VisibleFieldDefs.GetFieldDef(0)->Name(), "X");
    EXPECT_EQ(c->VisibleFieldDefs.GetFieldDef(1)->Name(), "X_1");
    EXPECT_EQ(c->VisibleFieldDefs.GetFieldDef(2)->Name(), "C");
    // Renaming affects only the visible definition; X_1 still points to table field 1, which is B.
    EXPECT_EQ(c->VisibleFieldDefs.GetFieldDef(1)->TableFieldNo, 1);

    std::string message;
    // The three list errors are distinct: unequal lengths, an empty projection and a name that is
    // not a field of the table.
    EXPECT_EQ(NativeErrorOf([&] { c->SetProjection({"A"}, {"X", "Y"}); }, &message), 10321);
    EXPECT_EQ(message, "Error - different list lengths. L1 = 1, L2 = 2 - Native error: 10321");
    EXPECT_EQ(NativeErrorOf([&] { c->SetProjection({}, {}); }), 10322);
    EXPECT_EQ(NativeErrorOf([&] { c->SetProjection({"Q"}, {""}); }), 10323);
}

// The caller's buffer type is not always the stored type: a ShortInt passes as int16_t, a Cardinal
// as int64_t and a Single as double. A buffer of the narrower stored size would be overrun when
// reading the latter two.
TEST(Cursor, FieldDataConvertsForTheDatasetLayer) {
    TableFixture f;
    auto c = CreateTypes(f);
    uint8_t* b = c->CurrentBuffer;
    c->InitRecord(b, false);
    const int16_t minusFive = -5;
    c->SetFieldData(0, &minusFive, b);
    // Above the signed 32-bit maximum: a Cardinal widened with its sign would come back as
    // -268435455 instead of 4026531841.
    const int64_t big = 0xF0000001LL;
    c->SetFieldData(1, &big, b);
    // 1.5 has an exact single-precision form, so the round trip can be compared with plain
    // equality.
    const double single = 1.5;
    c->SetFieldData(4, &single, b);

    int16_t s = 0;
    EXPECT_TRUE(c->GetFieldData(0, &s, b));
    EXPECT_EQ(s, -5);
    int64_t u = 0;
    EXPECT_TRUE(c->GetFieldData(1, &u, b));
    EXPECT_EQ(u, 0xF0000001LL);
    double d = 0;
    EXPECT_TRUE(c->GetFieldData(4, &d, b));
    EXPECT_EQ(d, 1.5);
    EXPECT_TRUE(c->GetFieldData(0, nullptr, b));  // no buffer: only whether it has a value
    EXPECT_FALSE(c->GetFieldData(2, &d, b));      // null
    // One past the last of the six fields. Reading and writing report different codes, and a
    // missing record buffer has a third.
    EXPECT_EQ(NativeErrorOf([&] { c->GetFieldData(6, &d, b); }), 10005);
    EXPECT_EQ(NativeErrorOf([&] { c->SetFieldData(6, &d, b); }), 10006);
    EXPECT_EQ(NativeErrorOf([&] { c->GetFieldData(0, &d, nullptr); }), 10003);

    const char text[7] = "abc";  // the dataset layer's buffer is the field's size
    c->SetFieldData(2, text, b);
    EXPECT_FALSE(IsFieldNull(b, 2));
    const char none[7] = "";
    c->SetFieldData(2, none, b);  // an empty string is null
    EXPECT_TRUE(IsFieldNull(b, 2));
    // A null data pointer on a write clears the field to null, whereas on a read it only asks
    // whether there is a value.
    c->SetFieldData(0, nullptr, b);
    EXPECT_TRUE(IsFieldNull(b, 0));
    const char16_t empty[4] = u"";
    c->SetFieldData(3, empty, b);
    EXPECT_TRUE(IsFieldNull(b, 3));
}

// The last argument of GetFieldValue and SetFieldValue selects the numbering: true counts the
// table's fields, false the projected ones. With only B visible, number 0 means A in the first and
// B in the second.
TEST(Cursor, FieldValuesInBothNumberings) {
    TableFixture f;
    auto c = f.CreateTable("T", {{"A", DataType::Integer}, {"B", DataType::String, 5}});
    c->SetProjection({"B"}, {""});
    c->InitRecord(c->CurrentBuffer, false);
    TVRDVariant v(BaseType::String);
    v.SetAsString("42");
    c->SetFieldValue(v, 0, nullptr, true);  // converted to the field's type
    EXPECT_EQ(c->GetInt(0), 42);
    v.SetAsString("hey");
    c->SetFieldValue(v, 0, nullptr, false);  // visible field 0 is B
    TVRDVariant back;
    c->GetFieldValue(back, 0, false);
    EXPECT_EQ(back.GetAsString(), "hey");
    // A value that lies in the record buffer itself, over the field it is
    // written to (exactly, or starting inside it), is written whole.
    const TVRDFieldDef* b = c->FieldDefs.GetFieldDef(1);
    uint8_t* field = c->CurrentBuffer + b->MemoryOffset;
    TVRDVariant same;
    // Passing false makes the variant refer to the record's bytes instead of owning a copy, so
    // source and target are the same memory. Zero-filling the field before the value is taken out
    // would lose "hey".
    same.SetData(field, 4, false, BaseType::String);
    c->SetFieldValue(same, 1, nullptr, true);
    EXPECT_EQ(c->GetText(1), "hey");
    TVRDVariant tail;
    // Starts one byte into the field and covers "ey" with its terminator. The source overlaps the
    // target at a shifted address, so the bytes must be secured before the field is cleared.
    tail.SetData(field + 1, 3, false, BaseType::String);
    c->SetFieldValue(tail, 1, nullptr, true);
    EXPECT_EQ(c->GetText(1), "ey");
    // A variant that was given a type but no value is null, and writing it makes the field null.
    TVRDVariant null(BaseType::Integer);
    c->SetFieldValue(null, 0, nullptr, true);
    EXPECT_TRUE(c->IsNull(0));

    struct Case {
        std::function<void()> call;
        int32_t code;
    };
    // Number 2 is past the two table fields and number 1 past the single visible one. Each pairing
    // of read or write with a numbering has its own code.
    for (const Case& k : {Case{[&] { c->GetFieldValue(back, 2, true); }, 20191},
                          Case{[&] { c->GetFieldValue(back, 1, false); }, 10317},
                          Case{[&] { c->SetFieldValue(v, 2, nullptr, true); }, 20192},
                          Case{[&] { c->SetFieldValue(v, 1, nullptr, false); }, 20193}}) {
        EXPECT_EQ(NativeErrorOf(k.call), k.code);
    }
}

// Every field write against the variant's own conversion, as a field value
// was written before: the value copied, converted to the field's base type,
// the field zero-filled and the converted bytes put in. The written bytes,
// the bytes around the field, the null bit and the error code must agree for
// values of the field's own type, converted ones, failing conversions, texts
// too long for the field and a MEMO into a STRING field.
TEST(Cursor, FieldWritesAgreeWithTheVariantsConversion) {
    TableFixture f;
    auto c = f.CreateTable("W", {{"S", DataType::ShortInt},
                                 {"I", DataType::Integer},
                                 {"C", DataType::Cardinal},
                                 {"L", DataType::LargeInt},
                                 {"T", DataType::String, 6},
                                 {"U", DataType::WideString, 3},
                                 {"F", DataType::Float},
                                 {"D", DataType::Date},
                                 {"B", DataType::Logical},
                                 {"M", DataType::Currency}});
    std::vector<std::unique_ptr<TVRDVariant>> values;
    // Each variant has its own heap allocation, so the returned reference stays valid when the
    // vector grows.
    auto add = [&](BaseType type) -> TVRDVariant& { return *values.emplace_back(std::make_unique<TVRDVariant>(type)); };
    // Needs more than 32 bits; its low half alone would read as 5. Likewise 70000 below is beyond
    // 16 bits, so the narrower integer fields meet values outside their range.
    add(BaseType::LargeInt).SetAsLargeInt(0x100000005LL);
    add(BaseType::LargeInt).SetAsLargeInt(-5);
    add(BaseType::Integer).SetAsInteger(70000);
    add(BaseType::ShortInt).SetAsShortInt(-3);
    add(BaseType::String).SetAsString("42");
    add(BaseType::String).SetAsString("abcdef");
    add(BaseType::String).SetAsString("abcdefghij");  // longer than T
    add(BaseType::String).SetAsString("1.5");
    add(BaseType::String).SetAsString("2024-01-31");
    add(BaseType::String).SetAsString("no number");
    add(BaseType::WideString).SetAsWideString(u"7");
    add(BaseType::WideString).SetAsWideString(u"\u00e1bc");
    add(BaseType::Float).SetAsDouble(2.75);
    add(BaseType::Float).SetAsDouble(1e300);
    add(BaseType::Date).SetAsDayNumber(738000);
    add(BaseType::Logical).SetAsBoolean(true);
    add(BaseType::Currency).SetAsCurrency(12.5);
    add(BaseType::Memo).SetData("hello", 5, true, BaseType::Memo);
    add(BaseType::Memo).SetData("too long text", 13, true, BaseType::Memo);
    TVRDVariant referenced;
    // The size of 3 counts the terminator, unlike the memo sizes above. The variant only refers to
    // the literal, which lives for the whole program.
    referenced.SetData("12", 3, false, BaseType::String);
    const int32_t size = c->RecordBufferSize;
    int tried = 0, failed = 0;
    for (const auto& value : values) {
        for (int32_t n = 0; n < c->FieldDefs.GetCount(); ++n) {
            const TVRDFieldDef* def = c->FieldDefs.GetFieldDef(n);
            // The 0xEE filler makes a write outside the field visible, and the target starts out
            // null so that the write has to clear its null bit.
            std::vector<uint8_t> before(static_cast<size_t>(size), 0xEE);
            SetFieldNull(before.data(), n, true);
            std::vector<uint8_t> expected = before;
            // The reference result. The null bit is cleared first and the field is zeroed only
            // after the conversion, so when ConvertTo raises, the field keeps its 0xEE bytes but
            // no longer counts as null. SetFieldValue must leave exactly the same state behind.
            const int32_t expectedCode = NativeErrorOf([&] {
                SetFieldNull(expected.data(), n, false);
                TVRDVariant converted(def->BaseType);
                converted.Assign(*value, true);
                converted.ConvertTo(def->BaseType);
                std::memset(expected.data() + def->MemoryOffset, 0, static_cast<size_t>(def->MemorySize));
                converted.GetData(expected.data() + def->MemoryOffset, def->MemorySize);
            });
            // Both paths start from identical bytes, and the whole buffer is compared afterwards,
            // after failed writes too.
            std::memcpy(c->CurrentBuffer, before.data(), static_cast<size_t>(size));
            const int32_t code = NativeErrorOf([&] { c->SetFieldValue(*value, n, nullptr, true); });
            const std::string what = "value " + std::to_string(&value - values.data()) + " into " + def->Name();
            EXPECT_EQ(code, expectedCode) << what;
            EXPECT_EQ(std::vector<uint8_t>(c->CurrentBuffer, c->CurrentBuffer + size), expected) << what;
            ++tried;
            if (code != 0) ++failed;
        }
    }
    // The 19 values and 10 fields give 190 writes. Between 6 and 94 of them must fail, so neither
    // the error path nor the successful one can drop out of the comparison unnoticed.
    EXPECT_GT(failed, 5) << "failing conversions and overlong texts are among the cases";
    EXPECT_LT(failed, tried / 2);
    // The value written from is left as it was, also when it only
    // referenced its text.
    const TVRDVariant& memo = *values[values.size() - 2];
    // This is the memo "hello", which fits the 6 characters of T. Converting the caller's variant
    // in place would leave it a String, which the type check below would show.
    c->SetFieldValue(memo, 4, nullptr, true);
    EXPECT_EQ(c->GetText(4), "hello");
    EXPECT_EQ(memo.BaseType(), BaseType::Memo);
    EXPECT_EQ(std::string(static_cast<const char*>(memo.Data()), static_cast<size_t>(memo.Size())), "hello");
    c->SetFieldValue(referenced, 1, nullptr, true);
    EXPECT_EQ(c->GetInt(1), 12);
    EXPECT_TRUE(referenced.DataReferenced());
    EXPECT_EQ(referenced.GetAsString(), "12");
}

TEST(Cursor, BuffersPositionsAndIndexNames) {
    TableFixture f;
    auto c = f.CreateTable("T", {{"A", DataType::Integer}});
    EXPECT_EQ(c->KeyBufferSize + 1, c->RecordBufferSize);
    uint8_t* key = c->AllocKeyBuffer();
    std::memset(key, 0xAB, static_cast<size_t>(c->KeyBufferSize));
    // With a single field only the lowest bit of the first byte is set. The 0xAB fill beforehand
    // proves that the remaining bytes are really zeroed.
    c->InitKeyBuffer(key);
    EXPECT_EQ(key[0], 1);  // every field null
    for (int32_t i = 1; i < c->KeyBufferSize; ++i) EXPECT_EQ(key[i], 0);
    // Key buffers are released through the same call as record buffers, which also resets the
    // caller's pointer.
    c->FreeRecordBuffer(key);
    EXPECT_EQ(key, nullptr);

    c->CurrentRecordId = TVRDRecordId{7, 3};
    c->BeforeFirst = false;
    c->AfterLast = true;
    uint8_t* position = c->SavePosition();
    c->GotoBegin();
    // With the id cleared here, 7 and 3 can only return from the saved position. Restoring does
    // not release that position, so it is freed separately.
    c->CurrentRecordId = TVRDRecordId{};
    c->RestorePosition(position);
    c->FreePosition(position);
    EXPECT_EQ(c->CurrentRecordId, (TVRDRecordId{7, 3}));
    EXPECT_TRUE(c->AfterLast);
    EXPECT_FALSE(c->BeforeFirst);

    c->CurrentIndexId = 12;
    // An unknown name raises no error; it drops the current index, replacing 12 with -1.
    c->SetIndexName("NO_SUCH_INDEX");
    EXPECT_EQ(c->CurrentIndexId, -1);
}

TEST(Cursor, ClearStringTailsMakesEqualValuesEqualBytes) {
    TableFixture f;
    auto c = CreateTypes(f);
    uint8_t* a = c->AllocRecordBuffer();
    uint8_t* b = c->AllocRecordBuffer();
    c->InitRecord(a, false);
    c->InitRecord(b, false);
    const TVRDFieldDef* t = c->FieldDefs.GetFieldDef(2);
    const TVRDFieldDef* w = c->FieldDefs.GetFieldDef(3);
    // Both buffers hold the text "ab", but this one has leftover characters after the terminator.
    // A bytewise comparison would call the two values different until the tail is cleared.
    std::memcpy(a + t->MemoryOffset, "ab\0xyz", 7);
    std::memcpy(b + t->MemoryOffset, "ab\0\0\0\0", 7);
    std::memcpy(a + w->MemoryOffset, u"q\0zz", 8);
    std::memcpy(b + w->MemoryOffset, u"q\0\0\0", 8);
    // Copying bytes straight into the buffer bypasses the field setters, so the null bits left by
    // InitRecord have to be cleared by hand.
    SetFieldNull(a, 2, false);
    SetFieldNull(b, 2, false);
    SetFieldNull(a, 3, false);
    SetFieldNull(b, 3, false);
    std::memset(a + c->FieldDefs.GetFieldDef(0)->MemoryOffset, 0x55, 1);  // a null field's stale byte
    c->ClearStringTails(a);
    EXPECT_EQ(std::memcmp(a + t->MemoryOffset, b + t->MemoryOffset, 7), 0);
    EXPECT_EQ(std::memcmp(a + w->MemoryOffset, b + w->MemoryOffset, 8), 0);
    c->FreeRecordBuffer(a);
    c->FreeRecordBuffer(b);
}

TEST(Cursor, RenameFieldInTheCursorsOwnDefinitions) {
    TableFixture f;
    auto c = f.CreateTable("T", {{"A", DataType::Integer}, {"B", DataType::Integer}});
    EXPECT_EQ(NativeErrorOf([&] { c->RenameField("Z", "Y"); }), 30345);
    // Names match without regard to case, so "b" collides with B. The refused rename leaves A in
    // place, which the next call then finds as "a".
    EXPECT_EQ(NativeErrorOf([&] { c->RenameField("A", "b"); }), 30346);
    c->RenameField("a", "C");
    EXPECT_EQ(c->FieldDefs.IndexOf("C"), 0);
}

// The downcast requires a session that really is a TestSession, as the fixture's is. The table is
// opened by name before the cursor is returned, so the caller receives it with TableData already
// set.
std::unique_ptr<TVRDCursor> MakeTestScanCursor(TVRDBaseSession* session, std::string_view tableName, TVRDTableData*) {
    auto cursor = std::make_unique<TestCursor>(static_cast<test::TestSession*>(session), tableName);
    cursor->OpenTable();
    return cursor;
}

TEST(ScanCursorFactory, TheLayerAboveRegistersIt) {
    TableFixture f;
    auto c = f.CreateTable("T", {{"A", DataType::Integer}});
    // Registering returns the factory that was in force, kept here to be reinstated at the end
    // because the registration outlasts this test. With none registered, creating a scan cursor
    // raises 30901.
    const TVRDScanCursorFactory previous = RegisterScanCursorFactory(nullptr);
    EXPECT_EQ(test::ErrorOf([&] { CreateScanCursor(&f.Session, "T", c->TableData); }),
              "SQL layer service not available: scan cursor - Native error: 30901");
    RegisterScanCursorFactory(&MakeTestScanCursor);
    auto scan = CreateScanCursor(&f.Session, "T", c->TableData);
    EXPECT_EQ(scan->TableData, c->TableData);
    // The scan cursor shares the table data of the cursor already open, so the count goes from 1
    // to 2 and falls back when the scan cursor is destroyed.
    EXPECT_EQ(c->TableData->GetOpenCursorCount(), 2);
    scan.reset();
    EXPECT_EQ(c->TableData->GetOpenCursorCount(), 1);
    RegisterScanCursorFactory(previous);
}

}  // namespace
}  // namespace vrd
