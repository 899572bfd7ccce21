#include "tools/vrdtool/slt/slt_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/rtl/format_settings.h"

namespace vrdtool::slt {

namespace {

using vrd::BaseType;

bool IsReal(BaseType t) {
    return t == BaseType::Single || t == BaseType::Float || t == BaseType::Extended || t == BaseType::Currency;
}

bool IsText(BaseType t) {
    return vrd::IsStringBaseType(t) || t == BaseType::Memo || t == BaseType::WideMemo;
}

size_t SkipSpaces(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    return i;
}

// The leading decimal integer of a text; 0 when it has none. Saturates at
// the ends of the 64-bit range.
int64_t LeadingInteger(std::string_view s) {
    size_t i = SkipSpaces(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    uint64_t magnitude = 0;
    const uint64_t limit =
        negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const uint64_t digit = uint64_t(s[i] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (!negative) return int64_t(magnitude);
    return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
}

// The leading decimal number of a text (digits, a point, an exponent); 0
// when it has none.
long double LeadingNumber(std::string_view s) {
    size_t i = SkipSpaces(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Only digits or a point may start the number: no "inf" or "nan" words.
    const bool digitAfterPoint = i + 1 < s.size() && s[i] == '.' && s[i + 1] >= '0' && s[i + 1] <= '9';
    if (i == s.size() || ((s[i] < '0' || s[i] > '9') && !digitAfterPoint)) return 0;
    long double value = 0;
    std::from_chars(s.data() + i, s.data() + s.size(), value, std::chars_format::general);
    return negative ? -value : value;
}

std::string FixedText(long double value, int decimals) {
    char buffer[128];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    return std::string(buffer, end);
}

std::string IntegerText(const vrd::TVRDVariant& value) {
    const BaseType t = value.BaseType();
    if (t == BaseType::Logical) return value.GetAsBoolean() ? "1" : "0";
    if (IsText(t)) return std::to_string(LeadingInteger(value.GetAsString()));
    if (IsReal(t)) {
        const long double cut = std::trunc(value.GetAsExtended());
        // A negative real above -1 cuts to zero, not to "-0".
        return cut == 0 ? "0" : FixedText(cut, 0);
    }
    return std::to_string(value.GetAsLargeInt());
}

std::string RealText(const vrd::TVRDVariant& value) {
    const BaseType t = value.BaseType();
    if (t == BaseType::Logical) return value.GetAsBoolean() ? "1.000" : "0.000";
    if (IsText(t)) return FixedText(LeadingNumber(value.GetAsString()), 3);
    return FixedText(value.GetAsExtended(), 3);
}

// The engine's own text of a value that is not a text, with a point as
// decimal separator whatever the regional settings.
std::string ConvertedText(const vrd::TVRDVariant& value) {
    vrd::rtl::TFormatSettings settings = vrd::rtl::FormatSettings();
    settings.DecimalSeparator = '.';
    settings.ThousandSeparator = ',';
    vrd::rtl::ScopedFormatSettings scope(settings);
    return value.GetAsString();
}

bool Printable(char32_t c) {
    return c >= 0x20 && c <= 0x7E;
}

std::string PlainText(const vrd::TVRDVariant& value) {
    const BaseType t = value.BaseType();
    std::string text;
    if (vrd::IsWideBaseType(t) || t == BaseType::WideMemo) {
        const std::u16string wide = value.GetAsWideString();
        for (size_t i = 0; i < wide.size(); ++i) {
            const char16_t c = wide[i];
            // A surrogate pair is one character.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF)
                ++i;
            text += Printable(c) ? char(c) : '@';
        }
    } else {
        if (t == BaseType::Blob) {
            value.GetValue(&text, BaseType::Blob);
        } else {
            text = IsText(t) ? value.GetAsString() : ConvertedText(value);
        }
        for (char& c : text)
            if (!Printable(static_cast<unsigned char>(c))) c = '@';
    }
    return text.empty() ? "(empty)" : text;
}

}  // namespace

std::string FormatValue(const vrd::TVRDVariant& value, char type) {
    if (value.IsNull()) return "NULL";
    switch (type) {
        case 'I':
            return IntegerText(value);
        case 'R':
            return RealText(value);
        default:
            return PlainText(value);
    }
}

}  // namespace vrdtool::slt
