/*
 * Exercises TVRDVariant as the holder of one typed value: setting and reading it, converting it,
 * copying or referencing its block, exchanging it with the platform's variant and moving it
 * through a stream. A setter converts to the type the value already has, and an untyped value
 * takes its type from the setter, so many tests call Clear between steps to start untyped again.
 * The ownership tests compare block addresses and outside memory to show when a block is shared
 * and when it must be replaced. Expected failures are mostly read as native error codes through
 * CodeOf.
 */
#include "engine/core/values/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "engine/core/base/streams.h"
#include "engine/core/values/value_convert.h"
#include "platform/rtl/errors.h"
#include "tests/engine/core/values/value_samples.h"

namespace vrd {
namespace {

using namespace vrd::test;

// The native code of the EVRDException that f raises, 0 when none.
int32_t CodeOf(const std::function<void()>& f) {
    // Only engine errors are turned into a code. A platform exception passes through and fails the
    // test that called.
    try {
        f();
    } catch (const EVRDException& e) {
        return e.NativeError;
    }
    return 0;
}

// Empty text and null are one state for the text setters. Reading it back as text gives an empty
// string, but a number cannot stand for it, so GetAsInteger raises 30016, the same code as
// CheckNotNull.
TEST(TVRDVariant, EmptyTextIsNullAndNullReadsAsEmptyText) {
    TVRDVariant v(B::String);
    v.SetAsString("");
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.GetAsString(), "");
    EXPECT_EQ(v.GetAsWideString(), u"");
    EXPECT_EQ(CodeOf([&] { v.GetAsInteger(); }), 30016);
    EXPECT_EQ(CodeOf([&] { v.CheckNotNull(); }), 30016);
    v.SetAsWideString(u"");
    EXPECT_TRUE(v.IsNull());
}

// A type given at construction outlives every setter: the text 12 is stored as a four-byte integer
// and turned back into text on reading.
TEST(TVRDVariant, KeepsTheTypeItWasCreatedWith) {
    TVRDVariant v(B::Integer);
    v.SetAsString("12");
    EXPECT_EQ(v.BaseType(), B::Integer);
    EXPECT_EQ(v.GetAsInteger(), 12);
    EXPECT_EQ(v.Size(), 4);
    EXPECT_EQ(v.GetAsString(), "12");
    // A setter that cannot convert leaves the value null and not at its old 12; only the type
    // survives. ConvertTo behaves differently and keeps the old value.
    EXPECT_EQ(CodeOf([&] { v.SetAsString("abc"); }), 30051);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.BaseType(), B::Integer);

    // With no type beforehand the setter decides it, FLOAT for a double. Text made from a real
    // uses a decimal comma, so 2.5 reads as 2,5.
    TVRDVariant untyped;
    untyped.SetAsDouble(2.5);
    EXPECT_EQ(untyped.BaseType(), B::Float);
    EXPECT_EQ(untyped.GetAsInteger(), 2);
    EXPECT_EQ(untyped.GetAsString(), "2,5");
}

// Each Clear without an argument removes the type; without it the next setter would convert to the
// type of the step before.
TEST(TVRDVariant, TypedAccessorsRoundTrip) {
    TVRDVariant v;
    v.SetAsShortInt(-5);
    EXPECT_EQ(v.GetAsShortInt(), -5);
    v.Clear();
    v.SetAsWord(65535);
    EXPECT_EQ(v.GetAsWord(), 65535);
    // The narrower read takes the low 16 bits without a range check, so 65535 comes back as -1.
    EXPECT_EQ(v.GetAsSmallInt(), -1);
    v.Clear();
    v.SetAsCardinal(4294967295u);
    // Must be widened as an unsigned number; widening the same bits as signed would give -1.
    EXPECT_EQ(v.GetAsLargeInt(), 4294967295LL);
    v.Clear();
    v.SetAsExtended(1.0L / 3);
    EXPECT_EQ(v.GetAsExtended(), 1.0L / 3);
    // An EXTENDED occupies 10 bytes in the value, whatever size the compiler gives a long double.
    EXPECT_EQ(v.Size(), 10);
    v.Clear();
    v.SetAsBoolean(true);
    // True is stored as a 16-bit -1 and not as 1.
    EXPECT_EQ(LoadAs<int16_t>(v.Data()), -1);
    EXPECT_TRUE(v.GetAsBoolean());
    EXPECT_EQ(v.GetAsString(), "True");
    v.Clear();
    // Day numbers and platform dates count from different days, 693594 apart: 730120 - 36526 =
    // 693594.
    v.SetAsDate(rtl::EncodeDate(2000, 1, 1));
    EXPECT_EQ(v.GetAsDayNumber(), 730120);
    EXPECT_EQ(v.GetAsDate(), 36526.0);
    v.Clear();
    // A time of day is a fraction of a day, and 0.5 * 86400000 = 43200000 milliseconds.
    v.SetAsTime(0.5);
    EXPECT_EQ(v.GetAsMSecs(), 43200000);
    v.Clear();
    v.SetAsDateTime(36526.5);
    EXPECT_EQ(v.GetAsTimeStamp(), (TVRDDateTimeStamp{730120, 43200000}));
    EXPECT_EQ(v.GetAsDateTime(), 36526.5);
    // GetAsDouble stays on the day-number scale, 730120.5, while GetAsDateTime gives the
    // platform's 36526.5. The two cannot be interchanged.
    EXPECT_EQ(v.GetAsDouble(), 730120.5);
    v.Clear();
    v.SetAsCurrency(12.5);
    EXPECT_EQ(v.GetAsString(), "12,5");
    v.Clear();
    v.SetAsWideString(u"A\u00e7\u00e3o");
    EXPECT_EQ(v.GetAsString(), "A\xE7\xE3o");
    EXPECT_EQ(v.GetStringLength(), 4);
    // Four characters and the terminator at two bytes each make 10 bytes; the length above counts
    // the characters only.
    EXPECT_EQ(v.Size(), 10);
}

// Whole numbers read as LARGEINT without a conversion block: the value
// must be the one the general conversion gives, at every type's edges.
TEST(TVRDVariant, WholeNumbersReadAsLargeIntAsTheConversionGivesThem) {
    struct Case {
        BaseType type;
        int64_t value;
    };
    const Case cases[] = {{BaseType::ShortInt, -128},
                          {BaseType::ShortInt, 127},
                          {BaseType::Byte, 0},
                          {BaseType::Byte, 255},
                          {BaseType::SmallInt, -32768},
                          {BaseType::SmallInt, 32767},
                          {BaseType::Word, 0},
                          {BaseType::Word, 65535},
                          {BaseType::Integer, INT32_MIN},
                          {BaseType::Integer, INT32_MAX},
                          {BaseType::Integer, -1},
                          {BaseType::Cardinal, 0},
                          {BaseType::Cardinal, UINT32_MAX}};
    for (const Case& c : cases) {
        // The narrower types take the value's low bytes (little-endian).
        TVRDVariant v;
        v.SetValue(&c.value, c.type);
        ASSERT_EQ(v.BaseType(), c.type);
        int32_t size = 0;
        // ConvertValue returns a new block that belongs to the caller, so the result is copied out
        // and the block freed before anything is checked.
        void* converted = ConvertValue(v.Data(), v.Size(), c.type, size, BaseType::LargeInt);
        int64_t expected = 0;
        std::memcpy(&expected, converted, sizeof expected);
        MemoryManager().FreeAndNillMem(converted);
        EXPECT_EQ(v.GetAsLargeInt(), expected) << static_cast<int>(c.type) << " " << c.value;
        // Compares the general conversion with the number put in, so that the two ways of reading
        // cannot pass by agreeing on a wrong value.
        EXPECT_EQ(expected, c.value);
    }
    TVRDVariant none;
    none.SetAsInteger(5);
    // The direct read must still notice a null and raise 30016.
    none.Clear();
    EXPECT_EQ(CodeOf([&] { (void)none.GetAsLargeInt(); }), 30016);
}

TEST(TVRDVariant, SettersNeverWriteThroughAReferencedBlock) {
    int32_t external = 7;
    TVRDVariant v;
    // With false the variant refers to the local variable and does not own it.
    v.SetData(&external, 4, false, B::Integer);
    EXPECT_TRUE(v.DataReferenced());
    EXPECT_EQ(v.GetAsInteger(), 7);
    // The type and size already fit, so writing in place would be possible, and would turn
    // external into 9. The value must take a block of its own instead.
    v.SetAsInteger(9);
    EXPECT_EQ(external, 7);
    EXPECT_FALSE(v.DataReferenced());
    EXPECT_EQ(v.GetAsInteger(), 9);
    // An owned block of the same type is reused.
    void* block = v.Data();
    v.SetAsInteger(10);
    EXPECT_EQ(v.Data(), block);
}

// A memo is held without a terminator and a STRING with one, so the three bytes become four on
// conversion.
TEST(TVRDVariant, ConvertToAndSetDataType) {
    TVRDVariant memo;
    memo.SetData("abc", 3, true, B::Memo);
    memo.ConvertTo(B::String);
    EXPECT_EQ(memo.BaseType(), B::String);
    EXPECT_EQ(memo.Size(), 4);
    EXPECT_EQ(memo.GetAsString(), "abc");

    // The terminator cannot be added to a block that belongs to someone else, so converting a
    // referenced memo must leave the variant with its own copy.
    TVRDVariant referencedMemo;
    referencedMemo.SetData("xyz", 3, false, B::Memo);
    referencedMemo.ConvertTo(B::String);
    EXPECT_FALSE(referencedMemo.DataReferenced());
    EXPECT_EQ(referencedMemo.GetAsString(), "xyz");

    TVRDVariant text(B::String);
    text.SetAsString("42");
    text.ConvertTo(B::SmallInt);
    EXPECT_EQ(text.BaseType(), B::SmallInt);
    EXPECT_EQ(text.Size(), 2);
    EXPECT_EQ(text.GetAsSmallInt(), 42);
    // No conversion leads to BLOB. The error has to come before the old block is given up, since
    // the SMALLINT 42 must still be readable afterwards.
    EXPECT_EQ(CodeOf([&] { text.ConvertTo(B::Blob); }), 30052);
    EXPECT_EQ(text.GetAsSmallInt(), 42) << "a failed conversion leaves the value";

    TVRDVariant bad(B::String);
    bad.SetAsString("abc");
    // SetDataType changes the type in any case: text that is no number becomes a null INTEGER and
    // nothing is raised, where ConvertTo would raise and keep the value.
    bad.SetDataType(B::Integer);
    EXPECT_TRUE(bad.IsNull());
    EXPECT_EQ(bad.BaseType(), B::Integer);

    // A null has nothing to convert, so both methods simply change its type.
    TVRDVariant null(B::String);
    null.SetDataType(B::Date);
    EXPECT_EQ(null.BaseType(), B::Date);
    null.ConvertTo(B::Float);
    EXPECT_EQ(null.BaseType(), B::Float);
    EXPECT_TRUE(null.IsNull());
}

// With true the bytes are copied into a block of its own, with false only the address is taken,
// and the source must then outlive the reference.
TEST(TVRDVariant, AssignCopiesOrReferences) {
    TVRDVariant source;
    source.SetAsString("abc");
    TVRDVariant copy, reference;
    copy.Assign(source, true);
    reference.Assign(source, false);
    EXPECT_NE(copy.Data(), source.Data());
    EXPECT_EQ(reference.Data(), source.Data());
    EXPECT_TRUE(reference.DataReferenced());
    EXPECT_EQ(copy.GetAsString(), "abc");
    EXPECT_EQ(reference.Size(), 4);
    reference.Clear();  // never frees the source's block
    EXPECT_EQ(source.GetAsString(), "abc");
    // Source and target are the same object here, so freeing the old block before copying would
    // lose the text.
    copy.Assign(copy, true);
    EXPECT_EQ(copy.GetAsString(), "abc");
    // Assigning a null passes on its type too; the copy was STRING and ends as a null DATE.
    TVRDVariant null(B::Date);
    copy.Assign(null, true);
    EXPECT_TRUE(copy.IsNull());
    EXPECT_EQ(copy.BaseType(), B::Date);
}

// The text abc needs four bytes with its terminator, so a stated buffer size of 3 raises 20056 and
// 4 is just enough. A size of -1 turns the check off and leaves the room to the caller.
TEST(TVRDVariant, GetDataChecksTheBuffer) {
    TVRDVariant v;
    v.SetAsString("abc");
    char buffer[8] = {};
    EXPECT_EQ(CodeOf([&] { v.GetData(buffer, 3); }), 20056);
    EXPECT_TRUE(v.GetData(buffer, 4));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_TRUE(v.GetData(buffer, -1));
    TVRDVariant empty;
    // A STRING of nothing but its terminator gives false, the same answer as a null.
    empty.SetData("", 1, true, B::String);
    EXPECT_FALSE(empty.GetData(buffer, -1));
    TVRDVariant null(B::Integer);
    EXPECT_FALSE(null.GetData(buffer, -1));
}

// A text is read up to its first terminator; the value owns a block of
// exactly that text, whatever it held before (nothing, a longer owned text,
// a referenced text, which is left alone) and whatever its type was.
TEST(TVRDVariant, SetAsStringOwnsTheTextUpToItsTerminator) {
    using namespace std::string_view_literals;
    // Serves as the outside block for the referenced row. It is checked again after each row, as
    // the setter must not write to it.
    const char kept[] = "kept text";
    struct Case {
        B type;
        std::string_view text;
        bool referencedBefore;
        bool null;
        std::string read;
        int32_t size;
    };
    for (const Case& k : {Case{B::String, "ab\0cd"sv, false, false, "ab", 3},
                          Case{B::String, "\0cd"sv, false, true, "", 0},
                          Case{B::String, "", false, true, "", 0},
                          Case{B::None, "guest note 123456", false, false, "guest note 123456", 18},
                          Case{B::String, "x", true, false, "x", 2},
                          Case{B::Char, "abc", false, false, "abc", 4},
                          Case{B::WideString, "abc", false, false, "abc", 8}}) {
        TVRDVariant v(k.type);
        // Prepares what the value holds before the setter runs: an outside text, a longer text of
        // its own, or nothing in the rows of the other types. A shorter text must not leave the
        // old size behind.
        if (k.referencedBefore)
            v.SetData(kept, sizeof kept, false, B::String);
        else if (k.type == B::String)
            v.SetAsString("a longer text than the new one");
        v.SetAsString(k.text);
        EXPECT_EQ(v.BaseType(), k.type == B::None ? B::String : k.type) << k.read;
        EXPECT_EQ(v.IsNull(), k.null) << k.read;
        EXPECT_EQ(v.GetAsString(), k.read);
        // The size includes the terminator: the 17 characters of the note take 18 bytes, and abc
        // as WIDESTRING takes (3 + 1) * 2 = 8. A text that begins with its terminator is empty,
        // hence null with size 0.
        EXPECT_EQ(v.Size(), k.size) << k.read;
        EXPECT_FALSE(v.DataReferenced()) << k.read;
        EXPECT_STREQ(kept, "kept text");
    }
}

// The length is -1 both for a null and for a value that is not text, so it cannot serve as a null
// test; an INTEGER that holds 1 answers -1 too.
TEST(TVRDVariant, StringLength) {
    TVRDVariant v;
    EXPECT_EQ(v.GetStringLength(), -1);
    v.SetAsString("abcd");
    EXPECT_EQ(v.GetStringLength(), 4);
    v.Clear();
    v.SetAsInteger(1);
    EXPECT_EQ(v.GetStringLength(), -1);
}

// An untyped value takes the base type that matches the kind of the platform variant. The way back
// is not exact for two kinds: a Single and a Currency are returned as a Double.
TEST(TVRDVariant, SetAsVariantTakesEachKind) {
    struct {
        rtl::TVariant in;
        B type;
        const char* text;
    } cases[] = {
        {rtl::TVariant::SmallInt(-2), B::SmallInt, "-2"},
        {rtl::TVariant::Integer(7), B::Integer, "7"},
        {rtl::TVariant::Single(1.5f), B::Single, "1,5"},
        {rtl::TVariant::Double(2.25), B::Float, "2,25"},
        {rtl::TVariant::Currency(3.5), B::Currency, "3,5"},
        {rtl::TVariant::Date(36526.5), B::DateTime, "01/01/2000 12:00:00"},
        {rtl::TVariant::OleStr(u"w"), B::WideString, "w"},
        {rtl::TVariant::Boolean(true), B::Logical, "True"},
        {rtl::TVariant::ShortInt(-1), B::ShortInt, "-1"},
        {rtl::TVariant::Byte(200), B::Byte, "200"},
        {rtl::TVariant::Word(60000), B::Word, "60000"},
        {rtl::TVariant::LongWord(4000000000u), B::Cardinal, "4000000000"},
        {rtl::TVariant::Int64(-5000000000LL), B::LargeInt, "-5000000000"},
        {rtl::TVariant::String("s"), B::String, "s"},
    };
    for (const auto& c : cases) {
        TVRDVariant v;
        v.SetAsVariant(c.in);
        EXPECT_EQ(v.BaseType(), c.type) << c.text;
        EXPECT_EQ(v.GetAsString(), c.text);
        EXPECT_EQ(v.GetAsVariant(), c.in.VarType() == rtl::varCurrency || c.in.VarType() == rtl::varSingle
                                        ? rtl::TVariant::Double(c.in.AsDouble())
                                        : c.in)
            << c.text;
    }
    TVRDVariant v;
    v.SetAsInteger(5);
    // A platform null empties the value but leaves its INTEGER type in place.
    v.SetAsVariant(rtl::TVariant::Null());
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.BaseType(), B::Integer);
    v.SetAsVariant(rtl::TVariant::OfKind(0x101));
    EXPECT_TRUE(v.IsNull());
    try {
        // A kind that is not supported raises 30113, with the kind shown as a decimal number in
        // the message.
        v.SetAsVariant(rtl::TVariant::OfKind(rtl::varByRef));
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Unsupported Variant Type 16384 - Native error: 30113");
    }
    EXPECT_EQ(CodeOf([&] { v.SetAsVariant(rtl::TVariant::OfKind(rtl::varDispatch)); }), 30113);
}

// A value that already holds one (a parameter set for every run of a
// statement) ends as a value of its type that held none would: whether its
// block is its own or another's, of the same size or not, of the same type or
// not, and the block it referenced is left as it was.
TEST(TVRDVariant, SetAsVariantOverAHeldValueEndsAsOverAnEmptyOne) {
    // Eight held values, twelve new ones and two kinds of ownership give 192 combinations. The new
    // values mix equal and different sizes and types, and include text that some of the held types
    // cannot take.
    struct Held {
        B type;
        rtl::TVariant first;
    } held[] = {
        {B::Integer, rtl::TVariant::Integer(-41)},    {B::LargeInt, rtl::TVariant::Int64(1LL << 40)},
        {B::Float, rtl::TVariant::Double(-0.75)},     {B::Date, rtl::TVariant::Integer(36526)},
        {B::SmallInt, rtl::TVariant::SmallInt(12)},   {B::String, rtl::TVariant::String("abc")},
        {B::Currency, rtl::TVariant::Currency(2.5)},  {B::DateTime, rtl::TVariant::Double(36526.25)},
    };
    const rtl::TVariant next[] = {
        rtl::TVariant::Integer(7),       rtl::TVariant::Integer(-2000000000), rtl::TVariant::Int64(-5000000000LL),
        rtl::TVariant::Int64(3),         rtl::TVariant::Double(2.5),          rtl::TVariant::Double(1e300),
        rtl::TVariant::String("xyz"),    rtl::TVariant::String("12"),         rtl::TVariant::String("4096"),
        rtl::TVariant::String("longer"), rtl::TVariant::SmallInt(-3),         rtl::TVariant::Null(),
    };
    // What the value ends as: its type, null or its bytes, or the error.
    const auto outcome = [](TVRDVariant& v, const rtl::TVariant& value) {
        // An error is reduced to its code, so a combination that fails over an empty value has to
        // fail with the same code over a held one.
        const int32_t code = CodeOf([&] { v.SetAsVariant(value); });
        if (code != 0) return "error " + std::to_string(code);
        std::string shown = std::to_string(static_cast<int>(v.BaseType())) + ":";
        if (v.IsNull()) return shown + "null";
        for (int32_t i = 0; i < v.Size(); ++i)
            shown += std::to_string(static_cast<const uint8_t*>(v.Data())[i]) + " ";
        return shown;
    };
    for (const Held& h : held) {
        for (const rtl::TVariant& value : next) {
            for (const bool referenced : {false, true}) {
                TVRDVariant source(h.type);
                source.SetAsVariant(h.first);
                ASSERT_FALSE(source.IsNull());
                // Keeps a copy of the source bytes, because comparing the source with itself later
                // would not show a change.
                const std::vector<uint8_t> before(static_cast<const uint8_t*>(source.Data()),
                                                  static_cast<const uint8_t*>(source.Data()) + source.Size());
                TVRDVariant v;
                // A referenced value shares the block of source, so a setter that reused the block
                // would show up in the memcmp below.
                v.Assign(source, !referenced);
                TVRDVariant empty(h.type);
                // The expected outcome is taken from an empty value of the same type and not
                // written out, so the test follows the conversion rules without repeating them.
                const std::string expected = outcome(empty, value);
                SCOPED_TRACE(std::to_string(static_cast<int>(h.type)) + " holding " + rtl::VarToStr(h.first) +
                             (referenced ? " (referenced)" : " (owned)") + ", then " + rtl::VarToStr(value));
                EXPECT_EQ(outcome(v, value), expected);
                EXPECT_EQ(std::memcmp(source.Data(), before.data(), before.size()), 0)
                    << "the referenced block was written";
            }
        }
    }
}

// The kind returned depends on the base type: BLOB and CHAR bytes become a String that ends at the
// terminator, and EXTENDED narrows to Double.
TEST(TVRDVariant, GetAsVariantByBaseType) {
    TVRDVariant v;
    EXPECT_EQ(v.GetAsVariant().VarType(), rtl::varNull);
    v.SetData("ab\0", 3, true, B::Blob);
    EXPECT_EQ(v.GetAsVariant(), rtl::TVariant::String("ab"));
    // No Clear is needed between these two, as SetData replaces the type together with the bytes.
    v.SetData("ab\0", 3, true, B::Char);
    EXPECT_EQ(v.GetAsVariant(), rtl::TVariant::String("ab"));
    v.Clear();
    v.SetAsExtended(2.5L);
    EXPECT_EQ(v.GetAsVariant(), rtl::TVariant::Double(2.5));
    v.Clear();
    // DATE and TIME both become a platform Date: day 730120 less the offset of 693594 is 36526,
    // and 43200000 ms is half a day, 0.5.
    v.SetAsDayNumber(730120);
    EXPECT_EQ(v.GetAsVariant(), rtl::TVariant::Date(36526));
    v.Clear();
    v.SetAsMSecs(43200000);
    EXPECT_EQ(v.GetAsVariant(), rtl::TVariant::Date(0.5));
    // These four types have no platform kind. The error is 30114, whose message gives the type's
    // name, while the opposite direction raises 30113 with a number.
    for (B type : {B::Memo, B::WideMemo, B::Bytes, B::VarBytes}) {
        v.SetData("abcd", 4, true, type);
        try {
            v.GetAsVariant();
            ADD_FAILURE() << BaseTypeToName(type);
        } catch (const EVRDException& e) {
            EXPECT_EQ(e.NativeError, 30114);
            EXPECT_EQ(std::string(e.what()), "Unsupported Variant Type " + BaseTypeToName(type) +
                                                 " - Native error: 30114");
        }
    }
}

std::string Saved(const TVRDVariant& v) {
    TVRDMemoryStream stream;
    v.SaveToStream(stream);
    // The string is sized from the stream and filled by memcpy, so zero bytes inside the saved
    // form are kept.
    std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
    std::memcpy(bytes.data(), stream.Memory(), bytes.size());
    return bytes;
}

// The saved form is one byte for the type, one for the null flag, four for the size with the
// lowest byte first, and then the data. INTEGER 5 is 07, 00, 04 00 00 00, 05 00 00 00, ten bytes
// in all. A null ends after its flag, FF.
TEST(TVRDVariant, StreamFormRoundTrips) {
    TVRDVariant integer;
    integer.SetAsInteger(5);
    EXPECT_EQ(Saved(integer), std::string("\x07\x00\x04\x00\x00\x00\x05\x00\x00\x00", 10));
    TVRDVariant null(B::Date);
    EXPECT_EQ(Saved(null), std::string("\x0F\xFF", 2));
    TVRDVariant text;
    text.SetAsString("ab");
    // The saved size of 3 includes the terminator. The literal is split because the letters a and
    // b would otherwise be read as further digits of the hex escape before them.
    EXPECT_EQ(Saved(text), std::string("\x03\x00\x03\x00\x00\x00" "ab\0", 9));

    // Three values follow one another with no separator, so each load must stop exactly at its own
    // end; the null in the middle, only two bytes long, would expose a reader that expects a size
    // there.
    TVRDMemoryStream stream;
    integer.SaveToStream(stream);
    null.SaveToStream(stream);
    text.SaveToStream(stream);
    // Saving left the position at the end of the stream, so it is set back before the loads, which
    // run in the order of the saves.
    stream.SetPosition(0);
    TVRDVariant a, b, c;
    a.LoadFromStream(stream);
    b.LoadFromStream(stream);
    c.LoadFromStream(stream);
    EXPECT_EQ(a.GetAsInteger(), 5);
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(b.BaseType(), B::Date);
    EXPECT_EQ(c.GetAsString(), "ab");
    EXPECT_FALSE(c.DataReferenced());
}

TEST(TVRDVariant, DamagedStreamGivesTheReadErrorBeforeAllocating) {
    // The code tells where reading stopped: 10183 at the type, 10184 at the null flag, 10185
    // within the size and 10186 at the data. The announced size must be checked against what is
    // left in the stream, as it may be huge or negative.
    struct {
        std::string bytes;
        int32_t code;
    } cases[] = {
        {"", 10183},
        {std::string("\x07", 1), 10184},
        {std::string("\x07\x00\x04\x00", 4), 10185},
        {std::string("\x07\x00\x04\x00\x00\x00\x05\x00", 8), 10186},
        {std::string("\x07\x00\xFF\xFF\xFF\x7F", 6), 10186},  // 2 GiB announced, nothing present
        {std::string("\x07\x00\xFF\xFF\xFF\xFF", 6), 10186},  // negative size
    };
    for (const auto& c : cases) {
        TVRDMemoryStream stream;
        stream.Write(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        stream.SetPosition(0);
        TVRDVariant v;
        // Gives the variant a value first, so that the null check after the failure shows the old
        // value was dropped.
        v.SetAsInteger(1);
        EXPECT_EQ(CodeOf([&] { v.LoadFromStream(stream); }), c.code) << c.bytes.size();
        EXPECT_TRUE(v.IsNull());
    }
    try {
        TVRDMemoryStream stream;
        // Announces 16 bytes of data but supplies one. The header takes 1 + 1 + 4 = 6 bytes, which
        // gives position 6 of 7 in the message, and Bytes Read = 0 shows that the single byte was
        // not consumed.
        stream.Write("\x07\x00\x10\x00\x00\x00\x01", 7);
        stream.SetPosition(0);
        TVRDVariant v;
        v.LoadFromStream(stream);
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot read from stream. Position = 6, Stream size = 7, Block size = 16, Bytes Read = 0 - "
                     "Native error: 10186");
    }
}

}  // namespace
}  // namespace vrd
