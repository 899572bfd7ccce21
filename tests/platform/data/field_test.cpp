// Field values: native buffers and their conversions, typed access, limits,
// calculated, lookup and BLOB fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/codepage.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/number_text.h"
#include "platform/rtl/variant.h"
#include "tests/platform/data/fake_dataset.h"

namespace vrd::data::test {
namespace {

using rtl::TVariant;

// Copies the bytes out with memcpy because a byte buffer promises no alignment for T and a pointer
// cast would break the aliasing rules. The caller must pass at least sizeof(T) readable bytes, as
// nothing here checks the length.
template <typename T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One dataset with a field of every type the native table names.
struct AllTypes {
    // The sizes given to W (4) and S (5) are the limits that the truncation cases below count on;
    // changing them changes the expected texts and the native size of W.
    FakeDataSet d{nullptr,
                  {{"D", rtl::ftDate},
                   {"T", rtl::ftTime},
                   {"DT", rtl::ftDateTime},
                   {"TS", rtl::ftTimeStamp},
                   {"W", rtl::ftWideString, 4},
                   {"F", rtl::ftFloat},
                   {"I", rtl::ftInteger},
                   {"S", rtl::ftString, 5},
                   {"B", rtl::ftBlob}}};
    // Appending leaves a new record in an editing state, so the tests can set fields at once.
    // Nothing is stored unless a test calls Post.
    AllTypes() {
        d.Open();
        d.Append();
    }
    TField& F(const char* name) { return d.FieldByName(name); }
    // The buffer is zero-filled and exactly DataSize bytes long. When GetData returns false the
    // test is marked as failed but still goes on with the zeros, so a later mismatch may only be a
    // consequence of that.
    std::vector<uint8_t> Native(const char* name) {
        std::vector<uint8_t> b(static_cast<size_t>(F(name).DataSize()), 0);
        EXPECT_TRUE(F(name).GetData(b.data()));
        return b;
    }
};

// Writes each moment through SetAsDateTime, checks the raw bytes from GetData, then reads the
// field back, so an error in one direction cannot be hidden by the same error in the other.
TEST(FieldNative, DatesAndTimesHaveTheirNativeForms) {
    AllTypes a;
    const double halfPastOne = rtl::EncodeTime(13, 30, 0, 0);
    a.F("T").SetAsDateTime(halfPastOne);
    // A time is stored as whole milliseconds since midnight: 13.5 hours * 3600000 = 48600000.
    EXPECT_EQ(Load<int32_t>(a.Native("T").data()), 48600000);
    EXPECT_DOUBLE_EQ(a.F("T").AsDateTime(), halfPastOne);

    // Dates before and after 30 December 1899 (a negative date-time keeps its
    // time as a fraction of the same sign).
    struct Case {
        double value;
        // The native day is the whole part of value, cut toward zero, plus 693594. So -1.25 counts
        // as day -1, giving 693593 and not 693592.
        int32_t day;
    } cases[] = {
        {rtl::EncodeDateTime(2005, 1, 31, 10, 20, 30, 0), 38383 + 693594},
        {0.0, 693594},
        {-1.25, -1 + 693594},
        {rtl::EncodeDateTime(1800, 6, 1, 6, 0, 0, 0), -36371 + 693594},
    };
    for (const Case& c : cases) {
        a.F("D").SetAsDateTime(c.value);
        EXPECT_EQ(Load<int32_t>(a.Native("D").data()), c.day) << c.value;
        // A date field has no room for the time, so what comes back is the whole day: -1.25 reads
        // as -1.
        EXPECT_DOUBLE_EQ(a.F("D").AsDateTime(), std::trunc(c.value)) << c.value;

        a.F("DT").SetAsDateTime(c.value);
        // The whole value is shifted and scaled by plain arithmetic, with no split into day and
        // time. For -1.25 that is 693592.75 * 86400000, while the time stamp below holds day
        // 693593 and a separate time.
        EXPECT_DOUBLE_EQ(Load<double>(a.Native("DT").data()), (c.value + 693594) * 86400000.0) << c.value;
        // Scaling to milliseconds and back can cost the last bits of the double, hence a
        // tolerance. 1e-9 of a day is about 0.09 ms, so being wrong by one millisecond still
        // fails.
        EXPECT_NEAR(a.F("DT").AsDateTime(), c.value, 1e-9) << c.value;

        a.F("TS").SetAsDateTime(c.value);
        const std::vector<uint8_t> stamp = a.Native("TS");
        // A time stamp is two 32-bit integers: the day in the first four bytes and the
        // milliseconds since midnight in the next four.
        EXPECT_EQ(Load<int32_t>(stamp.data()), c.day) << c.value;
        EXPECT_NEAR(a.F("TS").AsDateTime(), c.value, 1e-9) << c.value;
    }
    // 1800-06-01 06:00 counts its six hours from its own midnight.
    EXPECT_EQ(Load<int32_t>(a.Native("TS").data() + 4), 6 * 3600000);
}

// Size counts UTF-16 units, not characters. The emoji takes two, so "ab" plus the emoji fills the
// four units exactly, while "abc" plus the emoji needs five. Cutting that at four would leave half
// a pair, so the whole pair is dropped.
TEST(FieldNative, WideStringsKeepSizeCharactersWithTheirTerminator) {
    AllTypes a;
    TField& w = a.F("W");  // Size 4
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"", u""},
        {u"abcd", u"abcd"},   // exactly Size: kept whole
        {u"abcdef", u"abcd"}, // longer: cut to fit
        {u"ab\U0001F600", u"ab\U0001F600"},
        {u"abc\U0001F600", u"abc"},  // a pair is not split
    };
    for (const Case& c : cases) {
        w.SetAsWideString(c.in);
        const std::vector<uint8_t> native = a.Native("W");
        // Four units and a terminator at two bytes each make 10 bytes, whatever the length of the
        // text held.
        EXPECT_EQ(native.size(), 10u);
        // The terminator follows the kept text directly: at byte 8 for "abcd", the last unit of
        // the buffer, and at byte 6 for "abc".
        EXPECT_EQ(Load<char16_t>(native.data() + 2 * c.out.size()), 0) << rtl::WideToUtf8(c.in);
        EXPECT_EQ(w.AsWideString(), c.out) << rtl::WideToUtf8(c.in);
    }
}

// Runs on one unposted record, so each block starts from what the one before it left in the field.
// The first checks need F and B untouched since Append, as that is what makes them null.
TEST(FieldValues, TypedAccessConvertsAndNullReadsZero) {
    AllTypes a;
    TField& f = a.F("F");
    TField& i = a.F("I");
    TField& s = a.F("S");
    EXPECT_TRUE(f.IsNull());
    EXPECT_EQ(f.AsInteger(), 0);
    EXPECT_EQ(f.AsString(), "");
    EXPECT_TRUE(f.Value().IsNull());
    EXPECT_EQ(a.F("B").AsString(), "");

    // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. The value 2.4999 shows that
    // only exact halves are treated this way.
    struct Case {
        double value;
        int32_t integer;
    } halves[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4999, 2}, {-0.5, 0}};
    for (const Case& c : halves) {
        f.SetAsFloat(c.value);
        EXPECT_EQ(f.AsInteger(), c.integer) << c.value;
    }
    f.SetAsString("1234,5");  // the regional decimal comma
    EXPECT_DOUBLE_EQ(f.AsFloat(), 1234.5);
    EXPECT_EQ(f.AsString(), "1234,5");
    // An empty text clears a numeric field and is not taken as a malformed number; "4x" below, in
    // contrast, raises a conversion error.
    f.SetAsString("");
    EXPECT_TRUE(f.IsNull());

    i.SetAsString("42");
    EXPECT_EQ(i.AsFloat(), 42.0);
    EXPECT_THROW(i.SetAsString("4x"), rtl::EConvertError);
    // Text longer than Size is cut without an error, unlike the bytes fields further down, which
    // refuse it.
    s.SetAsString("abcdefgh");  // Size 5
    EXPECT_EQ(s.AsString(), "abcde");
    // The text field holds the number as text, and AsInteger parses it back.
    s.SetAsInteger(7);
    EXPECT_EQ(s.AsInteger(), 7);
    s.Clear();
    EXPECT_TRUE(s.IsNull());

    // The length 5 is passed explicitly because the text starts with a nul, which would otherwise
    // end it at once. The blob must keep that nul and the 0xFF byte unchanged, before and after
    // Post.
    a.F("B").SetAsString(std::string("\0bin\xFF", 5));
    EXPECT_EQ(a.F("B").AsString(), std::string("\0bin\xFF", 5));
    a.d.Post();
    EXPECT_EQ(a.F("B").AsString().size(), 5u);
}

// Both limits belong to the allowed range, so 10.5 and -1 themselves are accepted. The message
// prints its numbers with the regional decimal comma.
TEST(FieldValues, MinAndMaxValueRefuseValuesOutsideThem) {
    AllTypes a;
    TField& f = a.F("F");
    f.MinValue = -1;
    f.MaxValue = 10.5;
    f.SetAsFloat(10.5);
    f.SetAsFloat(-1);
    try {
        f.SetAsFloat(10.6);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "10,6 is not a valid value for field 'F'. The allowed range is -1 to 10,5");
    }
    // The refused 10.6 must leave the last accepted value in place, which is the -1 set just
    // before the try block.
    EXPECT_DOUBLE_EQ(f.AsFloat(), -1);
    f.MinValue = f.MaxValue = 0;  // both 0: no limits
    f.SetAsFloat(1e300);
    // Setting just one limit is enough to switch the check on, since it is off only while both are
    // 0.
    a.F("I").MaxValue = 5;
    EXPECT_THROW(a.F("I").SetAsInteger(6), EDatabaseError);
}

// SetAsLargeInt and SetAsString write integer and text fields directly;
// the bytes and the refusals must be SetValue's.
TEST(FieldValues, DirectIntegerAndTextWritesMatchSetValue) {
    // Builds a new column list on each call, so the two datasets get equal but separate
    // definitions.
    auto fields = [] {
        return std::vector<FakeColumn>{{"SM", rtl::ftSmallint},    {"WO", rtl::ftWord},     {"IN", rtl::ftInteger},
                                       {"LI", rtl::ftLargeint},    {"S", rtl::ftString, 5}, {"L", rtl::ftString, 300},
                                       {"FC", rtl::ftFixedChar, 3}};
    };
    FakeDataSet direct(nullptr, fields()), variant(nullptr, fields());
    for (FakeDataSet* d : {&direct, &variant}) {
        d->Open();
        d->Append();
    }
    auto native = [](TField& f) {
        // The buffer has one byte more than DataSize and starts as 0xAB. Bytes that GetData does
        // not write keep that mark, so the comparison covers which bytes are written as well as
        // their values.
        std::vector<uint8_t> b(static_cast<size_t>(f.DataSize()) + 1, 0xAB);
        EXPECT_TRUE(f.GetData(b.data()));
        return b;
    };
    // The values lie on both sides of the limits: 32767 and 32768 for smallint, 65535 and 65536
    // for word, 2147483647 and 2147483648 for integer. Zero must stay first: it fits every type,
    // so each field already holds a value, which the GetData check in native expects, before any
    // number is refused.
    const int64_t numbers[] = {0, 1, -1, 32767, 32768, -32769, 65535, 65536, 2147483647, 2147483648LL, -5000000000LL};
    for (const char* name : {"SM", "WO", "IN", "LI"}) {
        for (int64_t n : numbers) {
            // Each write has its own try block so that a refusal by one does not skip the other.
            // Only EDatabaseError counts as a refusal; another exception type fails the test.
            bool directRefused = false, variantRefused = false;
            try {
                direct.FieldByName(name).SetAsLargeInt(n);
            } catch (const EDatabaseError&) {
                directRefused = true;
            }
            try {
                variant.FieldByName(name).SetValue(TVariant::Int64(n));
            } catch (const EDatabaseError&) {
                variantRefused = true;
            }
            EXPECT_EQ(directRefused, variantRefused) << name << " " << n;
            // Compared after refusals too: when 32768 does not fit SM, both fields must still hold
            // the same earlier value.
            EXPECT_EQ(native(direct.FieldByName(name)), native(variant.FieldByName(name))) << name << " " << n;
        }
    }
    // The order matters as well as the lengths: the three-byte text with a nul inside comes
    // straight after 400 characters. The whole native buffer is compared, so any remains of the
    // long text must be the same on both sides.
    const std::string texts[] = {
        "", "a", "abcde", "abcdefgh", std::string(299, 'x'), std::string(400, 'y'), std::string("a\0b", 3)};
    for (const char* name : {"S", "L", "FC"}) {
        for (const std::string& t : texts) {
            direct.FieldByName(name).SetAsString(t);
            variant.FieldByName(name).SetValue(TVariant::String(t));
            EXPECT_EQ(native(direct.FieldByName(name)), native(variant.FieldByName(name))) << name << " " << t.size();
            EXPECT_EQ(direct.FieldByName(name).AsString(), variant.FieldByName(name).AsString());
        }
    }
}

// AsFloat reads a number straight from its native form and Value reads
// through a buffer on the stack up to a size: both must give what the
// value's variant gives, at every integer width and signedness, and a text
// must read whole on either side of the stack buffer's size.
TEST(FieldValues, NumbersAndTextsReadAsTheirVariantsAtEveryWidth) {
    FakeDataSet d(nullptr, {{"SM", rtl::ftSmallint},
                            {"WO", rtl::ftWord},
                            {"IN", rtl::ftInteger},
                            {"LI", rtl::ftLargeint},
                            {"FL", rtl::ftFloat},
                            {"CU", rtl::ftCurrency},
                            {"BC", rtl::ftBCD},
                            {"T252", rtl::ftString, 252},
                            {"T253", rtl::ftString, 253},
                            {"T254", rtl::ftString, 254},
                            {"T255", rtl::ftString, 255}});
    d.Open();
    d.Append();
    // WO uses 40000 and 65535 because read as signed 16-bit numbers they would turn into -25536
    // and -1. The LI value 9007199254740993 is 2^53 + 1, which no double can hold, so the expected
    // number is its neighbour 9007199254740992.
    struct Case {
        const char* field;
        TVariant value;
        double number;
    } cases[] = {
        {"SM", TVariant::Integer(-32768), -32768},
        {"SM", TVariant::Integer(32767), 32767},
        {"WO", TVariant::Integer(65535), 65535},
        {"WO", TVariant::Integer(40000), 40000},
        {"IN", TVariant::Integer(-2147483647 - 1), -2147483648.0},
        {"IN", TVariant::Integer(2147483647), 2147483647},
        {"LI", TVariant::Int64(-5000000000LL), -5000000000.0},
        {"LI", TVariant::Int64(9007199254740993LL), 9007199254740992.0},
        {"FL", TVariant::Double(-0.125), -0.125},
        {"CU", TVariant::Double(1234.5678), 1234.5678},
        {"BC", TVariant::Double(1e-300), 1e-300},
    };
    for (const Case& c : cases) {
        TField& f = d.FieldByName(c.field);
        f.SetValue(c.value);
        // Exact equality is intended, with no tolerance: the direct read must give the same double
        // as the conversion of the variant.
        EXPECT_EQ(f.AsFloat(), c.number) << c.field;
        EXPECT_EQ(f.AsFloat(), rtl::VarToDouble(f.Value())) << c.field;
        f.Clear();
        EXPECT_EQ(f.AsFloat(), 0) << c.field << " null";
    }
    for (int32_t size = 252; size <= 255; ++size) {
        TField& f = d.FieldByName("T" + std::to_string(size));
        // With sizes 252 to 255 this gives texts of 251 to 255 characters, so the full and the
        // nearly full field are both read around the boundary.
        for (int32_t length : {size - 1, size}) {
            std::string text(static_cast<size_t>(length), 'a');
            // The different last character makes a text that lost or repeated its end visible,
            // which a run of equal letters would show by length alone.
            text.back() = 'z';
            f.SetAsString(text);
            EXPECT_EQ(f.AsString(), text) << size << " " << length;
            EXPECT_EQ(f.Value().AsString(), text) << size << " " << length;
        }
    }
}

// AsLargeInt and AsInteger read an integer, AsString a text, straight from
// the native form: each must give what the field's variant gives (a null
// reads as 0 or an empty text), at every integer width and signedness, for
// a value too wide for AsInteger, and for texts of every text type up to
// their full size.
TEST(FieldValues, IntegersAndTextsReadStraightAsThroughTheirVariants) {
    FakeDataSet d(nullptr, {{"SM", rtl::ftSmallint},
                            {"WO", rtl::ftWord},
                            {"IN", rtl::ftInteger},
                            {"AI", rtl::ftAutoInc},
                            {"LI", rtl::ftLargeint},
                            {"FL", rtl::ftFloat},
                            {"BO", rtl::ftBoolean},
                            {"ST", rtl::ftString, 6},
                            {"FC", rtl::ftFixedChar, 6},
                            {"GU", rtl::ftGuid, 38}});
    d.Open();
    d.Append();
    // What the reads gave through the variant.
    const auto viaVariant = [](const TField& f) -> int64_t {
        const TVariant v = f.Value();
        if (v.IsEmptyOrNull()) return 0;
        if (v.VarType() == rtl::varString) return rtl::StrToInt64(v.AsString());
        return rtl::VarToInt64(v);
    };
    // LI holds both -2147483648 and 2147483648: the first is the lowest value AsInteger can
    // return, the second is one above its highest. FL, BO and ST check that fields which are not
    // integers agree with their variants too.
    struct Case {
        const char* field;
        TVariant value;
    } numbers[] = {
        {"SM", TVariant::Integer(-32768)},       {"SM", TVariant::Integer(32767)},
        {"SM", TVariant::Integer(-1)},           {"WO", TVariant::Integer(65535)},
        {"WO", TVariant::Integer(40000)},        {"IN", TVariant::Integer(-2147483647 - 1)},
        {"IN", TVariant::Integer(2147483647)},   {"AI", TVariant::Integer(-7)},
        {"AI", TVariant::Integer(2000000000)},   {"LI", TVariant::Int64(-5000000000LL)},
        {"LI", TVariant::Int64(9007199254740993LL)}, {"LI", TVariant::Int64(-2147483647 - 1)},
        {"LI", TVariant::Int64(2147483648LL)},   {"FL", TVariant::Double(-12.0)},
        {"BO", TVariant::Boolean(true)},         {"ST", TVariant::String("-123")},
    };
    for (const Case& c : numbers) {
        TField& f = d.FieldByName(c.field);
        f.SetValue(c.value);
        const int64_t expected = viaVariant(f);
        EXPECT_EQ(f.AsLargeInt(), expected) << c.field << " " << rtl::VarToStr(c.value);
        // AsInteger must raise ERangeError when the value does not fit 32 bits, not drop the high
        // bits: 2147483648 cut to 32 bits would come back as -2147483648.
        if (expected >= -2147483647 - 1 && expected <= 2147483647)
            EXPECT_EQ(f.AsInteger(), expected) << c.field << " " << rtl::VarToStr(c.value);
        else
            EXPECT_THROW(f.AsInteger(), rtl::ERangeError) << c.field << " " << rtl::VarToStr(c.value);
        f.Clear();
        EXPECT_EQ(f.AsLargeInt(), 0) << c.field << " null";
        EXPECT_EQ(f.AsInteger(), 0) << c.field << " null";
    }
    for (const char* name : {"ST", "FC", "GU"}) {
        TField& f = d.FieldByName(name);
        const size_t size = static_cast<size_t>(f.Size());
        // The lengths are 0, 1 and twice the full size, once with a different last character to
        // show a lost end.
        for (const std::string& text : {std::string(), std::string("a"), std::string(size - 1, 'b') + "z",
                                        std::string(size, 'c')}) {
            f.SetAsString(text);
            EXPECT_EQ(f.AsString(), rtl::VarToStr(f.Value())) << name << " " << text.size();
            // Also compared with the text itself, since two reads that fail in the same way would
            // agree with each other. For FC this shows that "a" comes back without padding.
            EXPECT_EQ(f.AsString(), text) << name << " " << text.size();
        }
        f.Clear();
        EXPECT_EQ(f.AsString(), "") << name << " null";
    }
}

TEST(FieldValues, WideTextBlobHoldsUtf16AndBytesFieldsRefuseLongValues) {
    FakeDataSet d(nullptr, {{"WM", rtl::ftBlob}, {"VB", rtl::ftVarBytes, 3}, {"BY", rtl::ftBytes, 2}});
    d.Open();
    d.Append();
    TField& wm = d.FieldByName("WM");
    // The column is a plain ftBlob; this switch is what makes the text setters and getters of the
    // field work in UTF-16.
    wm.SetWideText(true);
    // Single-byte text and wide text alike are stored as UTF-16 units.
    wm.SetAsString("a\xE7");
    // Each unit is stored low byte first: 0x0061 and 0x00E7 become 61 00 E7 00. The length 4 is
    // needed because of the nuls inside.
    EXPECT_EQ(wm.BlobBytes(), std::string("a\0\xE7\0", 4));
    wm.SetAsWideString(u"\u03A9");
    EXPECT_EQ(wm.BlobBytes(), std::string("\xA9\x03", 2));
    EXPECT_EQ(wm.Value().AsOleStr(), u"\u03A9");
    // The bytes as they are, an odd last byte read as no unit.
    wm.SetBlobBytes(std::string("b\0c", 3));
    EXPECT_EQ(wm.AsWideString(), u"b");

    for (const char* name : {"VB", "BY"}) {
        TField& f = d.FieldByName(name);
        const int32_t size = f.Size();
        f.SetValue(TVariant::Bytes(std::vector<uint8_t>(static_cast<size_t>(size), 0xFF)));
        try {
            // One byte over the size, and filled with 1 instead of 0xFF, so that a partly written
            // value would show in the comparison after the catch.
            f.SetValue(TVariant::Bytes(std::vector<uint8_t>(static_cast<size_t>(size) + 1, 1)));
            // ADD_FAILURE records the error and goes on, so the second field is still checked;
            // FAIL would leave the test here.
            ADD_FAILURE() << name << " took a value longer than its size";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Value of field '") + name + "' is too long") << name;
        }
        EXPECT_EQ(f.Value().AsBytes(), std::vector<uint8_t>(static_cast<size_t>(size), 0xFF)) << name;
    }
}

TEST(FieldValues, ValidateSeesTheNewValueAndOldValueTheStoredOne) {
    FakeDataSet d(nullptr, {{"N", rtl::ftInteger}});
    d.AddRow({TVariant::Integer(5)});
    d.Open();
    TField& n = d.FieldByName("N");
    std::vector<int> seen;
    // The validator runs before the value is accepted, yet reads the new value through the field
    // itself. Throwing rejects it: -1 is seen here, but the field goes back to 8 and OnChange is
    // not called.
    n.OnValidate = [&](TField& f) {
        seen.push_back(f.AsInteger());
        if (f.AsInteger() < 0) DatabaseError("negative");
    };
    int changes = 0;
    n.OnChange = [&](TField&) { ++changes; };
    d.Edit();
    n.SetAsInteger(8);
    EXPECT_THROW(n.SetAsInteger(-1), EDatabaseError);
    EXPECT_EQ(n.AsInteger(), 8);
    EXPECT_EQ(seen, (std::vector<int>{8, -1}));
    EXPECT_EQ(changes, 1);
    // OldValue stays at the stored 5 through both attempts while the record is being edited. After
    // Post there is no edit in progress and it reads as null.
    EXPECT_EQ(n.OldValue().AsInt64(), 5);
    d.Post();
    EXPECT_TRUE(n.OldValue().IsNull());

    n.SetReadOnly(true);
    // Edit itself succeeds with a read-only field; it is the write to that field that is refused.
    d.Edit();
    EXPECT_THROW(n.SetAsInteger(1), EDatabaseError);
}

TEST(FieldKinds, CalculatedAndLookupFieldsFollowTheRecord) {
    FakeDataSet categories(nullptr, {{"ID", rtl::ftInteger}, {"NOME", rtl::ftString, 10}});
    categories.AddRow({TVariant::Integer(1), TVariant::String("Luxo")});
    categories.AddRow({TVariant::Integer(2), TVariant::String("Simples")});
    categories.Open();

    FakeDataSet rooms(nullptr, {{"NUM", rtl::ftInteger}, {"CAT", rtl::ftInteger}});
    rooms.AddRow({TVariant::Integer(101), TVariant::Integer(2)});
    rooms.AddRow({TVariant::Integer(102), TVariant()});
    // Adding fields by hand replaces the automatic ones, as DefaultFields shows below, so the data
    // fields NUM and CAT must be added along with the calculated ones.
    rooms.AddField("NUM", rtl::ftInteger);
    rooms.AddField("CAT", rtl::ftInteger);
    rooms.AddField("ANDAR", rtl::ftInteger, 0, fkCalculated);
    rooms.AddField("ROTULO", rtl::ftWideString, 8, fkCalculated);
    TField& catName = rooms.AddField("CATNOME", rtl::ftString, 10, fkLookup);
    // The lookup takes the record's CAT, finds it in ID of categories and returns NOME: CAT 2
    // gives "Simples". LookupDataSet is a plain pointer, and categories is declared before rooms
    // so that it outlives it.
    catName.LookupDataSet = &categories;
    catName.KeyFields = "CAT";
    catName.LookupKeyFields = "ID";
    catName.LookupResultField = "NOME";
    rooms.OnCalcFields = [](TDataSet& ds) {
        // Integer division gives the floor: 101 / 100 is 1 and 305 / 100 is 3.
        ds.FieldByName("ANDAR").SetAsInteger(ds.FieldByName("NUM").AsInteger() / 100);
        ds.FieldByName("ROTULO").SetAsWideString(u"Apto " + ds.FieldByName("NUM").AsWideString());
    };
    rooms.Open();
    EXPECT_FALSE(rooms.DefaultFields());
    // Each field takes its data size plus one byte: 4 for the integer, (8 + 1) * 2 = 18 for the
    // wide text and 10 + 1 = 11 for the lookup text, 36 bytes in all.
    EXPECT_EQ(rooms.CalcFieldsSize(), (4 + 1) + (18 + 1) + (11 + 1));
    EXPECT_EQ(rooms.FieldByName("ANDAR").AsInteger(), 1);
    EXPECT_EQ(rooms.FieldByName("ROTULO").AsWideString(), u"Apto 101");
    EXPECT_EQ(rooms.FieldByName("CATNOME").AsString(), "Simples");
    rooms.Next();
    EXPECT_TRUE(rooms.FieldByName("CATNOME").IsNull());  // no key: no lookup

    // While editing, a data field's change recalculates at once.
    rooms.Edit();
    rooms.FieldByName("CAT").SetAsInteger(1);
    rooms.FieldByName("NUM").SetAsInteger(305);
    EXPECT_EQ(rooms.FieldByName("CATNOME").AsString(), "Luxo");
    EXPECT_EQ(rooms.FieldByName("ANDAR").AsInteger(), 3);
    rooms.Cancel();
    // Cancel brings back NUM 102, and the calculated field must follow it from 3 to 1 without
    // another change to a field.
    EXPECT_EQ(rooms.FieldByName("ANDAR").AsInteger(), 1);
}

TEST(FieldKinds, PersistentFieldsMustMatchTheirDefinitions) {
    FakeDataSet d(nullptr, {{"N", rtl::ftInteger}});
    d.AddField("N", rtl::ftString, 5);
    try {
        d.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Type mismatch for field 'N', expecting: ftString actual: ftInteger");
    }
    // A refused Open must undo what it had begun: the dataset stays closed and holds no buffers.
    EXPECT_FALSE(d.Active());
    EXPECT_EQ(d.OpenBuffers(), 0);
    // Names are compared without regard to case, so "n" clashes with "N" even though the types
    // differ.
    EXPECT_THROW(d.AddField("n", rtl::ftInteger), EDatabaseError);  // duplicate name
}

}  // namespace
}  // namespace vrd::data::test
