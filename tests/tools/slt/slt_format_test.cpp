// The texts of typed values under the column letters I, R and T.

#include "tools/vrdtool/slt/slt_format.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core/values/variant.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/format_settings.h"

namespace vrdtool::slt {
namespace {

using B = vrd::BaseType;
using vrd::TVRDVariant;

// One value and its expected text under each letter. A nullptr in r or t skips that letter, while
// i is compared for every case and must not be null.
struct Case {
    const char* what;
    std::function<void(TVRDVariant&)> set;
    B type;
    const char* i;
    const char* r;
    const char* t;
};

// The lambda keeps only the pointer, so s must outlive the table; string literals do. SetAsString
// converts to the variant's own type, which lets the same helper make integers, dates and times.
auto Text(const char* s) {
    return [s](TVRDVariant& v) { v.SetAsString(s); };
}

TEST(SltFormat, ValuesUnderEachColumnLetter) {
    // Dates count days with 0001-01-01 as day 1, so 2024-02-29 is 738945, and 18:00 adds 18/24 =
    // .750. Times count milliseconds: 13:45:30 is 49530 seconds, so 49530000. Text too large for
    // 64 bits stops at the limit under I, while the real 1e20 prints all its digits. Under T an
    // emoji, two UTF-16 units, becomes one @.
    const Case cases[] = {
        {"integer", Text("42"), B::Integer, "42", "42.000", "42"},
        {"negative integer", Text("-7"), B::SmallInt, "-7", "-7.000", "-7"},
        {"large integer", [](TVRDVariant& v) { v.SetAsLargeInt(-9000000000LL); }, B::LargeInt, "-9000000000",
         "-9000000000.000", "-9000000000"},
        {"cardinal", [](TVRDVariant& v) { v.SetAsCardinal(4000000000u); }, B::Cardinal, "4000000000", "4000000000.000",
         "4000000000"},
        {"real", [](TVRDVariant& v) { v.SetAsDouble(2.9); }, B::Float, "2", "2.900", "2.9"},
        {"negative real cut toward zero", [](TVRDVariant& v) { v.SetAsDouble(-2.9); }, B::Float, "-2", "-2.900",
         "-2.9"},
        {"negative real above -1", [](TVRDVariant& v) { v.SetAsDouble(-0.5); }, B::Float, "0", "-0.500", "-0.5"},
        {"real past the 64-bit range", [](TVRDVariant& v) { v.SetAsDouble(1e20); }, B::Float, "100000000000000000000",
         "100000000000000000000.000", nullptr},
        {"real rounded to three decimals", [](TVRDVariant& v) { v.SetAsDouble(0.0626); }, B::Float, "0", "0.063",
         "0.0626"},
        {"extended", [](TVRDVariant& v) { v.SetAsExtended(2.5L); }, B::Extended, "2", "2.500", "2.5"},
        {"currency", [](TVRDVariant& v) { v.SetAsCurrency(-12.75); }, B::Currency, "-12", "-12.750", "-12.75"},
        {"true", [](TVRDVariant& v) { v.SetAsBoolean(true); }, B::Logical, "1", "1.000", "True"},
        {"false", [](TVRDVariant& v) { v.SetAsBoolean(false); }, B::Logical, "0", "0.000", "False"},
        {"text with a leading number", Text("12abc"), B::String, "12", "12.000", "12abc"},
        {"text with a signed real", Text("  -3.5e1x"), B::String, "-3", "-35.000", "  -3.5e1x"},
        {"text with a point first", Text(".5 kg"), B::String, "0", "0.500", ".5 kg"},
        {"text without a number", Text("abc"), B::String, "0", "0.000", "abc"},
        {"text that names infinity", Text("inf"), B::String, "0", "0.000", "inf"},
        {"text past the 64-bit range", Text("-99999999999999999999"), B::String, "-9223372036854775808", nullptr,
         "-99999999999999999999"},
        {"control and non-ASCII characters",
         Text("a\tb\x7F"
              "c~\xE9"),
         B::String, "0", "0.000", "a@b@c~@"},
        {"wide text", [](TVRDVariant& v) { v.SetAsWideString(u"7 ol\u00e1 \U0001F600!"); }, B::WideString, "7", "7.000",
         "7 ol@ @!"},
        {"memo", [](TVRDVariant& v) { v.SetData("5 apples", 8, true, B::Memo); }, B::Memo, "5", "5.000", "5 apples"},
        {"date", Text("2024-02-29"), B::Date, "738945", "738945.000", "29/02/2024"},
        {"midnight", Text("00:00:00"), B::Time, "0", "0.000", "(empty)"},
        {"time", Text("13:45:30"), B::Time, "49530000", "49530000.000", "13:45:30"},
        {"date and time", Text("2024-02-29 18:00:00"), B::DateTime, "738945", "738945.750", "29/02/2024 18:00:00"},
        {"non-null empty text", [](TVRDVariant& v) { v.SetData("", 1, true, B::String); }, B::String, "0", "0.000",
         "(empty)"},
        {"null integer", [](TVRDVariant&) {}, B::Integer, "NULL", "NULL", "NULL"},
        {"null text", Text(""), B::String, "NULL", "NULL", "NULL"},
    };
    // Regional settings with a decimal comma must not reach the texts.
    vrd::rtl::ScopedFormatSettings brazilian{vrd::rtl::TFormatSettings()};
    for (const auto& c : cases) {
        // The type has to be given before set runs, since the setter converts to it. A case whose
        // setter does nothing leaves the variant null and expects NULL.
        TVRDVariant v(c.type);
        c.set(v);
        EXPECT_EQ(FormatValue(v, 'I'), c.i) << c.what;
        if (c.r) {
            EXPECT_EQ(FormatValue(v, 'R'), c.r) << c.what;
        }
        if (c.t) {
            EXPECT_EQ(FormatValue(v, 'T'), c.t) << c.what;
        }
    }
}

// A type with no text form must raise an error and not yield some made-up text that a script could
// then match.
TEST(SltFormat, ValueWithoutTextRuleRaisesTheEngineError) {
    TVRDVariant v(B::Bytes);
    // The value is given data first, because the null cases above print NULL without any
    // conversion. The 3 bytes are "ab" and the literal's closing zero.
    v.SetData("ab", 3, true, B::Bytes);
    EXPECT_THROW(FormatValue(v, 'I'), vrd::rtl::Exception);
}

}  // namespace
}  // namespace vrdtool::slt
