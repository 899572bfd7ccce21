/*
 * Tests how a field manager counts autoinc values, compares records, fills in defaults and
 * converts records between their memory and stored forms. Each test builds a Fields helper,
 * adjusts the field definitions, and then calls the manager on raw byte buffers laid out by the
 * definitions' offsets. Changed autoinc settings are followed by InitAutoincValues before the next
 * draw. The conversion tests change offsets after the layout has been calculated and compare the
 * result with a copy made field by field. The last test takes random steps to check that the state
 * mark follows the counters.
 */
#include "engine/core/table/field_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string_view>
#include <vector>

#include "engine/core/table/session.h"
#include "engine/core/values/variant.h"
#include "tests/support/engine_error.h"
#include "tests/support/table_fixture.h"

namespace vrd {
namespace {

using test::NativeErrorOf;
using test::TestExpression;
using test::TestSession;

// A field manager over the given fields, with object ids 1, 2, ...
struct Fields {
    // The order matters: the definitions must exist before they get their ids, and the layout must
    // be calculated before Buffer or a test uses offsets and sizes. Tests that want another layout
    // overwrite the offsets afterwards and do not calculate again, which would undo their change.
    explicit Fields(const std::vector<test::FieldSpec>& specs) : manager(nullptr) {
        test::AddFields(manager.GetFieldDefs(), specs);
        for (int32_t i = 0; i < manager.GetFieldDefs().GetCount(); ++i) manager.GetFieldDefs().GetFieldDef(i)->ObjectId = i + 1;
        manager.CalculateRecordLayout();
    }
    TVRDFieldDef* Def(int32_t i) { return manager.GetFieldDefs().GetFieldDef(i); }
    // Returns a zeroed record with every field marked null. A test that copies bytes into a field
    // must also clear its null flag if the manager is to treat the field as holding a value.
    std::vector<uint8_t> Buffer() {
        std::vector<uint8_t> b(static_cast<size_t>(manager.GetFieldDefs().GetMemoryRecordSize()), 0);
        for (int32_t i = 0; i < manager.GetFieldDefs().GetCount(); ++i) SetFieldNull(b.data(), i, true);
        return b;
    }
    TVRDBaseFieldManager manager;
};

TEST(FieldManager, AutoincStepsByItsIncrementAndOneForZero) {
    Fields f({{"A", DataType::AutoInc}, {"B", DataType::AutoIncLargeInt}, {"C", DataType::Integer}});
    // An increment of 0 counts as 1, so this field yields 1, 2; with an increment of 5 the second
    // field yields 5, 10, 15. Each field has its own counter. The index 3 used at the end is one
    // past the last of the three fields and is refused.
    f.Def(0)->AutoincIncrement = 0;
    f.Def(1)->AutoincIncrement = 5;
    f.manager.InitAutoincValues();
    EXPECT_EQ(f.manager.GetNextAutoincValue(0), 1);
    EXPECT_EQ(f.manager.GetNextAutoincValue(0), 2);
    EXPECT_EQ(f.manager.GetNextAutoincValue(1), 5);
    EXPECT_EQ(f.manager.GetNextAutoincValue(1), 10);
    EXPECT_EQ(f.manager.GetNextAutoincValue(1), 15);
    EXPECT_EQ(NativeErrorOf([&] { f.manager.GetNextAutoincValue(3); }), 30402);
}

TEST(FieldManager, AutoincMaximumRaisesOrCycles) {
    Fields f({{"A", DataType::AutoInc}});
    f.Def(0)->AutoincMaxValue = 3;
    f.manager.InitAutoincValues();
    for (int64_t v = 1; v <= 3; ++v) EXPECT_EQ(f.manager.GetNextAutoincValue(0), v);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { f.manager.GetNextAutoincValue(0); }, &message), 20160);
    EXPECT_EQ(message, "Autoinc max value exceeded for field 'A' - Native error: 20160");

    // With cycling on, the draw after 3 gives the minimum 1 instead of error 20160.
    // InitAutoincValues puts the counter back to its start first, so that the three draws in the
    // loop use up 1 to 3 once more.
    f.Def(0)->AutoincCycled = true;
    f.Def(0)->AutoincMinValue = 1;
    f.manager.InitAutoincValues();
    for (int64_t v = 1; v <= 3; ++v) f.manager.GetNextAutoincValue(0);
    EXPECT_EQ(f.manager.GetNextAutoincValue(0), 1);
}

// Mended: last + increment may not wrap around 64 bits, and a value must fit
// the field's width; either is "above the maximum".
TEST(FieldManager, AutoincOverflowAndFieldWidthCountAsAboveTheMaximum) {
    struct Case {
        DataType type;
        int64_t initial;
        int64_t minimum;
    };
    // Each counter starts at the highest value its type can hold, so the very first draw is
    // already too high: 127 + 1 does not fit a signed byte, and INT64_MAX + 1 does not fit 64
    // bits. Without cycling the draw raises an error; with cycling it gives the minimum. The
    // minimums differ from case to case, so a fixed restart value would not pass.
    for (const Case& c : {Case{DataType::AutoIncLargeInt, INT64_MAX, 1}, Case{DataType::AutoIncShortInt, 127, -3},
                          Case{DataType::AutoIncByte, 255, 0}, Case{DataType::AutoIncWord, 65535, 9},
                          Case{DataType::AutoIncCardinal, 4294967295LL, 2}, Case{DataType::AutoInc, INT32_MAX, 5}}) {
        SCOPED_TRACE(DataTypeToName(c.type));
        Fields f({{"A", c.type}});
        f.Def(0)->AutoincInitialValue = c.initial;
        f.manager.InitAutoincValues();
        EXPECT_EQ(NativeErrorOf([&] { f.manager.GetNextAutoincValue(0); }), 20160);
        f.Def(0)->AutoincCycled = true;
        f.Def(0)->AutoincMinValue = c.minimum;
        f.manager.InitAutoincValues();
        EXPECT_EQ(f.manager.GetNextAutoincValue(0), c.minimum);
    }
}

TEST(FieldManager, ExplicitValuesRaiseTheCounterOnlyWhenHigher) {
    Fields f({{"ID", DataType::AutoInc}});
    f.manager.InitAutoincValues();
    TestSession session;
    // Brings the counter to 7. The explicit 3 leaves it there, while the explicit 100 raises it,
    // so the next draw gives 101. Lowering it to 3 would hand out 4 to 7 a second time.
    for (int i = 0; i < 7; ++i) f.manager.GetNextAutoincValue(0);
    auto b = f.Buffer();
    int32_t explicitValue = 3;
    std::memcpy(b.data() + f.Def(0)->MemoryOffset, &explicitValue, 4);
    SetFieldNull(b.data(), 0, false);
    f.manager.ApplyAutoincValues(&session, b.data());
    EXPECT_EQ(f.manager.GetLastValue(0), 7);
    explicitValue = 100;
    std::memcpy(b.data() + f.Def(0)->MemoryOffset, &explicitValue, 4);
    f.manager.ApplyAutoincValues(&session, b.data());
    EXPECT_EQ(f.manager.GetNextAutoincValue(0), 101);

    // A null field gets the next value, written in the field's width.
    auto fresh = f.Buffer();
    f.manager.ApplyAutoincValues(&session, fresh.data());
    int32_t written = 0;
    std::memcpy(&written, fresh.data() + f.Def(0)->MemoryOffset, 4);
    EXPECT_EQ(written, 102);
    EXPECT_FALSE(IsFieldNull(fresh.data(), 0));
    EXPECT_EQ(f.manager.GetLastVal(&session, 0), 102);
}

// Mended: explicit values are read with the field's signedness.
TEST(FieldManager, ExplicitValuesAreReadWithTheFieldsSignedness) {
    struct Case {
        DataType type;
        uint64_t bytes;  // the field's bytes, little-endian
        int64_t last;    // the counter afterwards (it starts at 10)
    };
    const Case cases[] = {
        {DataType::AutoIncShortInt, 0xFB, 10},            // -5
        {DataType::AutoIncByte, 0xC8, 200},               // 200
        {DataType::AutoIncSmallInt, 0x8000, 10},          // -32768
        {DataType::AutoIncWord, 0x8000, 32768},           // 32768
        {DataType::AutoIncInteger, 0xFFFFFFFF, 10},       // -1
        {DataType::AutoIncCardinal, 0xFFFFFFFF, 4294967295LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DataTypeToName(c.type));
        Fields f({{"A", c.type}});
        f.Def(0)->AutoincInitialValue = 10;
        f.manager.InitAutoincValues();
        auto b = f.Buffer();
        // Copies only as many bytes as the field is wide, lowest first on a little-endian machine.
        // The byte 0xFB is -5 when signed and leaves the counter at 10; read as unsigned it would
        // be 251 and raise it. The byte 0xC8 in an unsigned field is 200 and does raise it.
        std::memcpy(b.data() + f.Def(0)->MemoryOffset, &c.bytes, static_cast<size_t>(f.Def(0)->MemorySize));
        SetFieldNull(b.data(), 0, false);
        f.manager.ApplyAutoincValues(nullptr, b.data());
        EXPECT_EQ(f.manager.GetLastValue(0), c.last);
    }
}

TEST(FieldManager, LastValueOfASessionAndOfAMultiUserSession) {
    Fields f({{"ID", DataType::AutoInc}, {"N", DataType::Integer}});
    f.Def(0)->AutoincInitialValue = 41;
    f.manager.InitAutoincValues();
    TestSession single, multi;
    multi.MultiUser = true;
    // An ordinary session reads the field's shared last value, here the initial 41, and gets 0 for
    // a field that is not autoinc. A multi-user session reads only what it drew itself, so it gets
    // an error until its first GetNextVal. Afterwards it keeps its 42 even though the other
    // session has drawn 43.
    EXPECT_EQ(f.manager.GetLastVal(&single, 0), 41);
    EXPECT_EQ(f.manager.GetLastVal(&single, 1), 0);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { f.manager.GetLastVal(&multi, 0); }, &message), 30012);
    EXPECT_EQ(message, "No SequenceLastValue in session for sequence 'ID'. Call GetNextVal first - Native error: 30012");
    EXPECT_EQ(f.manager.GetNextVal(&multi, 0), 42);
    EXPECT_EQ(f.manager.GetNextVal(&single, 0), 43);
    EXPECT_EQ(f.manager.GetLastVal(&multi, 0), 42);  // its own sequence value
    EXPECT_EQ(f.manager.GetLastVal(&single, 0), 43);
    EXPECT_EQ(multi.GetNamedObjectCount(), 1);
}

TEST(FieldManager, SameRecordComparesNullBitmapsAndEveryFieldByte) {
    std::vector<test::FieldSpec> specs;
    for (int i = 0; i < 9; ++i) specs.push_back({"F" + std::to_string(i), DataType::Integer});
    Fields f(specs);
    auto a = f.Buffer();
    auto b = f.Buffer();
    EXPECT_TRUE(f.manager.IsSameRecord(a.data(), b.data()));
    // As little-endian bytes these are 00 01 00 00 and 00 02 00 00, which differ only in the
    // second byte; a comparison of the first byte alone would call them equal. The field is null
    // in both buffers, so its bytes count whatever its null flag says.
    const int32_t v256 = 256, v512 = 512;
    std::memcpy(a.data() + f.Def(3)->MemoryOffset, &v256, 4);
    std::memcpy(b.data() + f.Def(3)->MemoryOffset, &v512, 4);
    EXPECT_FALSE(f.manager.IsSameRecord(a.data(), b.data()));
    std::memcpy(b.data() + f.Def(3)->MemoryOffset, &v256, 4);
    EXPECT_TRUE(f.manager.IsSameRecord(a.data(), b.data()));
    SetFieldNull(a.data(), 8, false);  // the second bitmap byte
    EXPECT_FALSE(f.manager.IsSameRecord(a.data(), b.data()));

    EXPECT_EQ(NativeErrorOf([&] { TVRDBaseFieldManager::RecordBuffersEqual(nullptr, b.data(), 4); }), 10122);
    EXPECT_EQ(NativeErrorOf([&] { TVRDBaseFieldManager::RecordBuffersEqual(a.data(), nullptr, 4); }), 10123);
    EXPECT_TRUE(TVRDBaseFieldManager::RecordBuffersEqual(a.data(), a.data(), 4));
}

TEST(FieldManager, StoredFormRoundTripsAndBlobFieldsTakeSixBytes) {
    Fields f({{"N", DataType::Integer}, {"M", DataType::Memo}, {"S", DataType::String, 5}});
    auto b = f.Buffer();
    const int32_t n = 77;
    std::memcpy(b.data() + f.Def(0)->MemoryOffset, &n, 4);
    // The memo stays marked null, yet its six bytes must survive the round trip: the conversion
    // copies bytes and does not skip null fields.
    std::memcpy(b.data() + f.Def(1)->MemoryOffset, "\x01\x02\x03\x04\x05\x06", 6);
    std::memcpy(b.data() + f.Def(2)->MemoryOffset, "abc", 4);
    SetFieldNull(b.data(), 0, false);
    SetFieldNull(b.data(), 2, false);
    std::vector<uint8_t> stored(static_cast<size_t>(f.manager.GetFieldDefs().GetStoredRecordSize()));
    f.manager.ConvertRecordToStorage(b.data(), stored.data());
    EXPECT_EQ(stored.size() + 4, b.size());
    // The filler 0xEE shows whether the way back writes the whole record, including the four bytes
    // of the memo that exist only in memory and must come out as zero.
    std::vector<uint8_t> back(b.size(), 0xEE);
    f.manager.ConvertRecordFromStorage(stored.data(), back.data());
    EXPECT_EQ(back, b);

    // Fields kept in another order in memory read back the same way.
    f.Def(2)->MemoryOffset = 1;
    f.Def(0)->MemoryOffset = 1 + f.Def(2)->MemorySize;
    f.Def(1)->MemoryOffset = f.Def(0)->MemoryOffset + f.Def(0)->MemorySize;
    std::vector<uint8_t> reordered(b.size(), 0);
    reordered[0] = b[0];
    // The stored offsets have not changed, so the same stored record must now land at the new
    // memory offsets. Byte 0 holds the null bitmap, which is why the first field starts at 1.
    for (int32_t i = 0; i < 3; ++i)
        std::memcpy(reordered.data() + f.Def(i)->MemoryOffset, stored.data() + f.Def(i)->StoredOffset,
                    static_cast<size_t>(f.Def(i)->StoredSize));
    std::fill(back.begin(), back.end(), 0xEE);
    f.manager.ConvertRecordFromStorage(stored.data(), back.data());
    EXPECT_EQ(back, reordered);
    EXPECT_TRUE(f.manager.HasBlobFields());
    f.Def(1)->BlobBlockSize = 0;
    EXPECT_EQ(NativeErrorOf([&] { f.manager.HasBlobFields(); }), 10421);
}

// The stored form is written whole over whatever the target held: the null
// bitmap, each field at its stored offset, and zeros wherever no field lies,
// whether the fields follow each other (as CalculateRecordLayout lays
// them), lie in another order or leave a gap.
TEST(FieldManager, StoredFormIsWrittenWholeOverADirtyTarget) {
    const std::vector<std::pair<const char*, std::function<void(Fields&)>>> layouts = {
        {"in order", [](Fields&) {}},
        {"in another order",
         [](Fields& f) {
             // Stores the text first, then the large integer, then the integer. Each offset is
             // derived from the end of the field placed before it, so the three still fill the
             // same space without a gap.
             const int32_t start = f.Def(0)->StoredOffset;
             f.Def(2)->StoredOffset = start;
             f.Def(1)->StoredOffset = start + f.Def(2)->StoredSize;
             f.Def(0)->StoredOffset = f.Def(1)->StoredOffset + f.Def(1)->StoredSize;
         }},
        {"with a gap",
         [](Fields& f) {
             // The large integer two bytes later: the two bytes before it
             // belong to no field, and its last two are the text's first,
             // written after it.
             f.Def(1)->StoredOffset += 2;
         }},
    };
    for (const auto& [name, layout] : layouts) {
        SCOPED_TRACE(name);
        Fields f({{"N", DataType::Integer}, {"L", DataType::LargeInt}, {"S", DataType::String, 6}});
        layout(f);
        auto b = f.Buffer();
        // Gives every byte after the null bitmap its own value, so that a byte copied to the wrong
        // place shows up. The bitmap is left out because it must keep valid flags; the large
        // integer stays null and its bytes are expected in the stored form all the same.
        for (size_t i = static_cast<size_t>(f.manager.GetFieldDefs().GetNullBitmapSize()); i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(0x11 + i);
        SetFieldNull(b.data(), 0, false);
        SetFieldNull(b.data(), 2, false);
        const auto size = static_cast<size_t>(f.manager.GetFieldDefs().GetStoredRecordSize());
        std::vector<uint8_t> expected(size, 0);
        expected[0] = b[0];
        // Copies in field order because of the layout with a gap: where two fields overlap, the
        // later one has to win. Bytes that no field covers keep the zero they started with.
        for (int32_t i = 0; i < 3; ++i)
            std::memcpy(expected.data() + f.Def(i)->StoredOffset, b.data() + f.Def(i)->MemoryOffset,
                        static_cast<size_t>(f.Def(i)->StoredSize));
        std::vector<uint8_t> stored(size, 0xEE);
        f.manager.ConvertRecordToStorage(b.data(), stored.data());
        EXPECT_EQ(stored, expected);
    }
}

// A conversion worked out once writes the bytes ConvertRecordFromStorage
// writes, and both write what copying field by field writes (the bitmap,
// each field's stored bytes, zeros elsewhere in the record), for layouts
// whose fields merge into few copies, leave zero tails, store their bytes
// out of order or are kept in another order in memory. The other way it
// writes what ConvertRecordToStorage writes, where the stored fields tile
// the record (an insert writes the record straight into its slot), and
// nothing for the other layouts.
TEST(FieldManager, RecordConversionWritesWhatTheFieldByFieldConversionsWriteBothWays) {
    using Layout = std::function<void(Fields&)>;
    struct Case {
        const char* name;
        std::vector<test::FieldSpec> specs;
        Layout change;
    };
    // Cycles through text, integer and float so that fields of different kinds stand side by side.
    // More than eight fields push the null bitmap into a second byte, which moves the start of the
    // first field.
    std::vector<test::FieldSpec> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back({"F" + std::to_string(i), i % 3 == 0 ? DataType::String : i % 3 == 1 ? DataType::Integer
                                                                                           : DataType::Float,
                       7});
    const Case cases[] = {
        {"numbers, a memo and a text", {{"N", DataType::Integer}, {"M", DataType::Memo}, {"S", DataType::String, 5}}, {}},
        {"ten fields, two bitmap bytes", ten, {}},
        {"memos side by side", {{"A", DataType::Memo}, {"B", DataType::Memo}, {"C", DataType::Integer}}, {}},
        {"stored bytes out of order",
         {{"A", DataType::Integer}, {"B", DataType::LargeInt}, {"C", DataType::Integer}},
         [](Fields& f) { std::swap(f.Def(0)->StoredOffset, f.Def(2)->StoredOffset); }},
        {"a field with no stored bytes",
         {{"A", DataType::Memo}, {"B", DataType::Integer}, {"C", DataType::Integer}},
         [](Fields& f) {
             // The third field takes over the place of the second, so the stored record ends
             // earlier by the second field's former width. In memory the second field still has
             // its space, which must come out as zeros.
             f.Def(1)->StoredSize = 0;
             f.Def(2)->StoredOffset = f.Def(1)->StoredOffset;
         }},
        {"another order in memory",
         {{"N", DataType::Integer}, {"M", DataType::Memo}, {"S", DataType::String, 5}},
         [](Fields& f) {
             f.Def(2)->MemoryOffset = 1;
             f.Def(0)->MemoryOffset = 1 + f.Def(2)->MemorySize;
             f.Def(1)->MemoryOffset = f.Def(0)->MemoryOffset + f.Def(0)->MemorySize;
         }},
    };
    // A fixed seed, so a failing round repeats with the same bytes.
    std::mt19937 random(24);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fields f(c.specs);
        if (c.change) c.change(f);
        // The cases have moved offsets since the layout was calculated, so the end of the stored
        // record is found from the fields themselves: the furthest offset plus size, and at least
        // the null bitmap.
        int32_t storedEnd = f.manager.GetFieldDefs().GetNullBitmapSize();
        for (int32_t i = 0; i < f.manager.GetFieldDefs().GetCount(); ++i)
            storedEnd = std::max(storedEnd, f.Def(i)->StoredOffset + f.Def(i)->StoredSize);
        // Built after the layout change, since it has to describe the offsets as they are now, and
        // then used for all four rounds.
        const TVRDRecordConversion conversion(f.manager);
        for (int round = 0; round < 4; ++round) {
            std::vector<uint8_t> stored(static_cast<size_t>(storedEnd));
            for (uint8_t& b : stored) b = static_cast<uint8_t>(random());
            // Eight bytes more than the record needs. The filler 0xEE must still stand there
            // afterwards, so a copy that runs past the end is caught, and inside the record it
            // shows any byte left unwritten.
            std::vector<uint8_t> expected(static_cast<size_t>(f.manager.GetFieldDefs().GetMemoryRecordSize()) + 8, 0xEE);
            std::vector<uint8_t> converted = expected;
            std::vector<uint8_t> byField = expected;
            const auto memorySize = static_cast<size_t>(f.manager.GetFieldDefs().GetMemoryRecordSize());
            std::fill_n(byField.begin(), memorySize, uint8_t{0});
            std::memcpy(byField.data(), stored.data(), static_cast<size_t>(f.manager.GetFieldDefs().GetNullBitmapSize()));
            for (int32_t i = 0; i < f.manager.GetFieldDefs().GetCount(); ++i)
                std::memcpy(byField.data() + f.Def(i)->MemoryOffset, stored.data() + f.Def(i)->StoredOffset,
                            static_cast<size_t>(f.Def(i)->StoredSize));
            f.manager.ConvertRecordFromStorage(stored.data(), expected.data());
            conversion.Apply(stored.data(), converted.data());
            EXPECT_EQ(expected, byField);
            EXPECT_EQ(converted, expected);

            // The other way, where the stored fields tile the record: the
            // bytes ConvertRecordToStorage writes, and none past them.
            std::vector<uint8_t> buffer(memorySize);
            for (uint8_t& b : buffer) b = static_cast<uint8_t>(random());
            std::vector<uint8_t> toStorage(static_cast<size_t>(storedEnd) + 8, 0xA5);
            f.manager.ConvertRecordToStorage(buffer.data(), toStorage.data());
            // Filled with another byte than toStorage, so that a position neither conversion
            // writes cannot look equal in both by chance.
            std::vector<uint8_t> byPieces(toStorage.size(), 0x5A);
            conversion.ApplyToStorage(buffer.data(), byPieces.data());
            // Compares the text through string_view, as comparing two char pointers would only
            // compare addresses. For these two layouts a StoredSize of 0 tells the caller that
            // ApplyToStorage does nothing, and the target must keep its filler from end to end.
            if (std::string_view(c.name) == "stored bytes out of order" ||
                std::string_view(c.name) == "another order in memory") {
                EXPECT_EQ(conversion.StoredSize(), 0);
                EXPECT_EQ(byPieces, std::vector<uint8_t>(toStorage.size(), 0x5A));
                continue;
            }
            ASSERT_EQ(conversion.StoredSize(), storedEnd);
            EXPECT_TRUE(std::equal(byPieces.begin(), byPieces.begin() + storedEnd, toStorage.begin()));
            EXPECT_EQ(std::vector<uint8_t>(byPieces.begin() + storedEnd, byPieces.end()),
                      std::vector<uint8_t>(8, 0x5A));
        }
    }
}

TEST(FieldManager, DefaultValuesAndDefaultExpressions) {
    Fields f({{"N", DataType::Integer}, {"S", DataType::String, 4}, {"B", DataType::Blob}, {"E", DataType::LargeInt},
              {"Z", DataType::Integer}});
    f.Def(0)->DefaultValue->Clear(BaseType::Integer);
    f.Def(0)->DefaultValue->SetAsInteger(12);
    f.Def(1)->DefaultValue->Clear(BaseType::String);
    f.Def(1)->DefaultValue->SetAsString("ab");
    // A BLOB field's default is not the record buffer's to hold.
    f.Def(2)->DefaultValue->Clear(BaseType::String);
    f.Def(2)->DefaultValue->SetAsString("blob");
    f.Def(3)->DefaultValue->Clear(BaseType::String);
    f.Def(3)->DefaultValue->SetAsString("NOW()");
    // The field has both a default text and an expression. The value written is the expression's
    // -9, so the expression decides and the text NOW() is not converted to a number.
    f.Def(3)->DefaultExpression = std::make_unique<TestExpression>(
        TestExpression::ValueOf([](const uint8_t*, TVRDVariant& v) { v.SetAsLargeInt(-9); }));
    auto b = f.Buffer();
    f.manager.ApplyDefaultValues(nullptr, b.data());
    int32_t n = 0;
    int64_t e = 0;
    std::memcpy(&n, b.data() + f.Def(0)->MemoryOffset, 4);
    std::memcpy(&e, b.data() + f.Def(3)->MemoryOffset, 8);
    EXPECT_EQ(n, 12);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + f.Def(1)->MemoryOffset), "ab");
    EXPECT_EQ(e, -9);
    for (int32_t i : {0, 1, 3}) EXPECT_FALSE(IsFieldNull(b.data(), i));
    EXPECT_TRUE(IsFieldNull(b.data(), 2));  // a BLOB field
    EXPECT_TRUE(IsFieldNull(b.data(), 4));

    // Mended: a default longer than its field is refused instead of written past it.
    f.Def(1)->DefaultValue->SetAsString("far too long");
    auto c = f.Buffer();
    // The text has 12 characters and the field holds 4. The call must raise an error, not cut the
    // text short.
    EXPECT_EQ(NativeErrorOf([&] { f.manager.ApplyDefaultValues(nullptr, c.data()); }), 20056);
}

TEST(FieldManager, MostUpdatedValuesRoundTripAndDamagedCountsAreRefused) {
    Fields f({{"ID", DataType::AutoInc}, {"N", DataType::Integer}});
    f.Def(0)->AutoincInitialValue = 5;
    f.manager.InitAutoincValues();
    f.manager.GetNextAutoincValue(0);
    // The three extra bytes in front check that saving and loading start at the given offset. What
    // is saved is a 4-byte count and 8 bytes for each of the two fields, the plain integer
    // included, so the offset moves from 3 to 3 + 4 + 16 = 23. The value restored is 6, one draw
    // after the initial 5.
    std::vector<uint8_t> block(static_cast<size_t>(f.manager.GetMostUpdatedSize()) + 3, 0);
    int32_t offset = 3;
    f.manager.SaveMostUpdated(block.data(), offset);
    EXPECT_EQ(offset, 3 + 4 + 16);
    Fields g({{"ID", DataType::AutoInc}, {"N", DataType::Integer}});
    offset = 3;
    g.manager.LoadMostUpdated(block.data(), static_cast<int32_t>(block.size()), offset);
    EXPECT_EQ(offset, 23);
    EXPECT_EQ(g.manager.GetLastValue(0), 6);

    // Overwrites the count at offset 3. A count of 3 would need 24 bytes where only 16 follow, and
    // INT32_MAX times 8 does not even fit 32 bits, so the count has to be checked before it is
    // used to work out a size.
    for (int32_t count : {-1, 3, INT32_MAX}) {
        std::memcpy(block.data() + 3, &count, 4);
        offset = 3;
        EXPECT_EQ(NativeErrorOf([&] { g.manager.LoadMostUpdated(block.data(), static_cast<int32_t>(block.size()), offset); }),
                  20164);
    }
}

// The last values are part of a disk table's stored state, which a table
// trusts for as long as the manager's state mark stays: every change of them
// must move the mark. Random steps through each way they change (drawn,
// raised by an explicit value or by UpdateAutoincValue, set anew, loaded,
// a draw that passes the maximum) with reads between them; after each step,
// bytes unlike the ones kept under the same mark are a change the mark
// missed.
TEST(FieldManager, EveryChangeOfTheLastValuesMovesTheStateMark) {
    Fields f({{"A", DataType::AutoInc},
              {"B", DataType::AutoIncLargeInt},
              {"C", DataType::Integer},
              {"D", DataType::AutoIncShortInt}});
    // With its maximum of 5000 and no cycling, A can raise an error on a draw, since explicit
    // values go up to 6000. D does not raise there but falls from 127 back to -5, so counters also
    // move downwards during the run.
    f.Def(0)->AutoincMaxValue = 5000;
    f.Def(3)->AutoincCycled = true;
    f.Def(3)->AutoincMinValue = -5;
    f.manager.InitAutoincValues();
    TestSession session;
    std::mt19937 random(53);
    const auto pick = [&](int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random); };
    const auto saved = [&] {
        std::vector<uint8_t> bytes(static_cast<size_t>(f.manager.GetMostUpdatedSize()));
        int32_t offset = 0;
        f.manager.SaveMostUpdated(bytes.data(), offset);
        return bytes;
    };
    const int32_t autoincFields[] = {0, 1, 3};
    std::vector<uint8_t> keptBytes = saved();
    TVRDStateChanges::Mark keptMark = f.manager.GetStateMark();
    std::vector<uint8_t> loadable = keptBytes;
    int32_t stayed = 0;
    for (int32_t step = 0; step < 4000; ++step) {
        // Seven kinds are drawn but only 0 to 4 have a case of their own; 5 and 6 both end in the
        // default branch, so about two steps in seven only read.
        const auto kind = static_cast<int32_t>(pick(0, 6));
        const int32_t field = autoincFields[pick(0, 2)];
        try {
            switch (kind) {
                case 0:
                    f.manager.GetNextVal(&session, field);
                    break;
                case 1: {  // an explicit value, lower or higher than the last
                    auto b = f.Buffer();
                    const int64_t value = pick(-10, 6000);
                    // Copies the low bytes that fit the field, so for the one-byte D the value
                    // changes: 6000 is 0x1770 and leaves 0x70, which is 112. The other two autoinc
                    // fields are still null in this buffer and draw their next value in the same
                    // call.
                    std::memcpy(b.data() + f.Def(field)->MemoryOffset, &value,
                                static_cast<size_t>(std::min(f.Def(field)->MemorySize, 8)));
                    SetFieldNull(b.data(), field, false);
                    f.manager.ApplyAutoincValues(&session, b.data());
                    break;
                }
                case 2: {  // every autoinc field null: each draws
                    auto b = f.Buffer();
                    f.manager.ApplyAutoincValues(&session, b.data());
                    break;
                }
                case 3:
                    f.manager.UpdateAutoincValue(&session, field, pick(-10, 6000));
                    break;
                case 4: {  // loaded: what was kept a while ago, or the values now
                    // In about one step of four the saved block is renewed, so loading it right
                    // away changes nothing. Otherwise an older block is loaded and may lower the
                    // counters. One time in ten the values are set anew instead of loaded.
                    if (pick(0, 3) == 0) loadable = saved();
                    int32_t offset = 0;
                    if (pick(0, 9) == 0)
                        f.manager.InitAutoincValues();
                    else
                        f.manager.LoadMostUpdated(loadable.data(), static_cast<int32_t>(loadable.size()), offset);
                    break;
                }
                default:  // reads only
                    f.manager.GetLastVal(nullptr, field);
                    f.manager.GetLastValue(field);
                    saved();
                    break;
            }
        } catch (const std::exception&) {
            // Past the maximum of A: the value may have moved all the same.
        }
        const std::vector<uint8_t> bytes = saved();
        const TVRDStateChanges::Mark mark = f.manager.GetStateMark();
        // The check goes one way only: an unchanged mark must mean unchanged bytes, while a mark
        // that moved without a change is allowed. Mark and bytes are renewed after every step,
        // including one that raised an error, so a failure points at the step that caused it.
        if (mark == keptMark) {
            ASSERT_EQ(bytes, keptBytes) << "step " << step << ", kind " << kind << ", field " << field;
            ++stayed;
        }
        keptMark = mark;
        keptBytes = bytes;
    }
    // Guards against a mark that moves on every call, which would pass the loop without testing
    // anything. About 1140 of the 4000 steps only read, so 400 leaves ample room for the random
    // choice.
    EXPECT_GT(stayed, 400) << "reads leave the mark alone";
}

}  // namespace
}  // namespace vrd
