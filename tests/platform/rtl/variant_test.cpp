/*
 * Covers how variants hold bytes and nested arrays, and how they convert to text, numbers,
 * booleans and dates. Conversions without a settings argument are expected to follow the Brazilian
 * forms, and the same calls with explicit settings follow those instead. Impossible conversions
 * must raise, with messages that name the source and target types.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/date_time.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/variant.h"

namespace vrd::rtl {
namespace {

TEST(Variant, BytesAndArraysHoldTheirItems) {
    const TVariant bytes = TVariant::Bytes({0, 1, 255});
    EXPECT_EQ(bytes.VarType(), varArray | varByte);
    EXPECT_TRUE(bytes.IsArray());
    EXPECT_EQ(bytes.AsBytes().size(), 3u);
    // The length is given because the text starts with a NUL, which would otherwise end it at
    // once; the NUL has to survive as a byte.
    EXPECT_EQ(VarToBytes(TVariant::String(std::string("\0a", 2))), (std::vector<uint8_t>{0, 'a'}));

    const TVariant keys = VarArrayOf({TVariant::Integer(1), TVariant::String("x"), TVariant::Null(), bytes});
    EXPECT_EQ(keys.VarType(), varArray | varVariant);
    ASSERT_EQ(keys.Items().size(), 4u);
    EXPECT_EQ(keys.Items()[1].AsString(), "x");
    EXPECT_TRUE(keys.Items()[2].IsNull());
    // An array item may itself be an array, and equality looks into its contents.
    EXPECT_EQ(keys.Items()[3], bytes);
    EXPECT_NE(keys, VarArrayOf({TVariant::Integer(1)}));
    EXPECT_EQ(VarTypeName(keys.VarType()), "Array Variant");
}

TEST(Variant, ConversionsFollowTheRegionalSettings) {
    const TDateTime day = EncodeDateTime(2005, 1, 31, 10, 20, 30, 0);
    struct Case {
        TVariant in;
        const char* text;
    } cases[] = {
        {TVariant(), ""},
        {TVariant::Null(), ""},
        {TVariant::Integer(-7), "-7"},
        {TVariant::Double(1234.5), "1234,5"},
        {TVariant::Currency(2.25), "2,25"},
        {TVariant::Date(day), "31/01/2005 10:20:30"},
        {TVariant::Boolean(true), "True"},
        {TVariant::OleStr(u"\u00e7"), "\xE7"},
    };
    for (const Case& c : cases) EXPECT_EQ(VarToStr(c.in), c.text) << VarTypeName(c.in.VarType());

    EXPECT_DOUBLE_EQ(VarToDouble(TVariant::String("1,5")), 1.5);
    EXPECT_EQ(VarToInt64(TVariant::String("42")), 42);
    // 2,5 goes down to 2 and 3.5 below goes up to 4: both land on the even neighbour.
    EXPECT_EQ(VarToInt64(TVariant::String("2,5")), 2);  // halves to even
    EXPECT_EQ(VarToInt64(TVariant::Double(3.5)), 4);
    // True converts to -1, all bits set, not to 1.
    EXPECT_EQ(VarToInt64(TVariant::Boolean(true)), -1);
    EXPECT_TRUE(VarToBoolean(TVariant::String("true")));
    EXPECT_FALSE(VarToBoolean(TVariant::String("0")));
    EXPECT_DOUBLE_EQ(VarToDateTime(TVariant::String("31/01/2005 10:20:30")), day);

    // Only the decimal separator departs from the defaults.
    TFormatSettings point;
    point.DecimalSeparator = '.';
    EXPECT_EQ(VarToStr(TVariant::Double(0.5), point), "0.5");
    EXPECT_DOUBLE_EQ(VarToDouble(TVariant::String("0.5"), point), 0.5);
}

// A value of a convertible type that is out of range, such as 1e19 for Int64, gets the overflow
// message; a type or text that can't be read as a number gets the other one.
TEST(Variant, ConversionsThatCannotBeMadeRaise) {
    struct Case {
        TVariant in;
        const char* message;
    } cases[] = {
        {TVariant::Null(), "Could not convert variant of type (Null) into type (Int64)"},
        {TVariant::String("abc"), "Could not convert variant of type (String) into type (Int64)"},
        {TVariant::Double(1e19), "Overflow while converting variant of type (Double) into type (Int64)"},
        {VarArrayOf({TVariant::Integer(1)}), "Could not convert variant of type (Array Variant) into type (Int64)"},
    };
    for (const Case& c : cases) {
        try {
            VarToInt64(c.in);
            ADD_FAILURE() << c.message;
        } catch (const EVariantError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_THROW(VarToStr(TVariant::Bytes({1})), EVariantError);
    // The form is right but February has no day 31, so the date itself is checked too.
    EXPECT_THROW(VarToDateTime(TVariant::String("31/02/2005")), EVariantError);
    // Null raises here, although as text it becomes an empty string.
    EXPECT_THROW(VarToBoolean(TVariant::Null()), EVariantError);
}

}  // namespace
}  // namespace vrd::rtl
