/*
 * Converts a TVariant to text, integer, real, Boolean, date or bytes, choosing the route by its
 * kind code. Each converter first handles the kinds whose held value it can use directly, then
 * tries string kinds as text through TextOf and the number and date readers. Whatever is left,
 * Null and arrays included, ends in CastError, except that VarToStr gives "" for Null and
 * VarToBytes takes byte arrays. The kind must be tested before a value is read, since the As
 * readers throw when the variant holds another type.
 */
#include "platform/rtl/variant.h"

#include <cmath>

#include "platform/rtl/codepage.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/format.h"
#include "platform/rtl/number_text.h"

namespace vrd::rtl {

namespace {

// These kinds are all stored as one int64_t whatever their width, so a true result is what allows
// AsInt64. A new integer kind must be added here or the converters will refuse it.
bool IsIntegerKind(TVarType k) {
    switch (k) {
        case varSmallint:
        case varInteger:
        case varShortInt:
        case varByte:
        case varWord:
        case varLongWord:
        case varInt64: return true;
        default: return false;
    }
}

// Currency and Date are held as a double like the others, so AsDouble reads them all.
bool IsRealKind(TVarType k) { return k == varSingle || k == varDouble || k == varCurrency || k == varDate; }

[[noreturn]] void CastError(const TVariant& v, TVarType to) {
    throw EVariantError(Format("Could not convert variant of type (%s) into type (%s)",
                               {VarTypeName(v.VarType()), VarTypeName(to)}));
}

// Halves to the even neighbour, the platform's Round; beyond Int64 raises.
int64_t RoundToInt64(double x, const TVariant& v) {
    // Follows the current floating-point rounding mode, by default to nearest with ties to even:
    // 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(x);
    // 2^63 is exactly representable; every double below it converts.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw EVariantError(Format("Overflow while converting variant of type (%s) into type (%s)",
                                   {VarTypeName(v.VarType()), VarTypeName(varInt64)}));
    return static_cast<int64_t>(r);
}

// Folds only a to z, independent of locale; other bytes must match exactly.
bool SameAsciiText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// The single-byte text of a string kind; null when v holds no text.
const std::string* TextOf(const TVariant& v, std::string& scratch) {
    if (v.VarType() == varString) return &v.AsString();
    if (v.VarType() == varOleStr) {
        scratch = WideToAnsi(v.AsOleStr());
        return &scratch;
    }
    return nullptr;
}

// The value of an empty, numeric, date or Boolean variant as a real; false
// for the other kinds.
bool NumberOf(const TVariant& v, double& x) {
    const TVarType k = v.VarType();
    if (k == varEmpty)
        x = 0;
    else if (IsIntegerKind(k))
        x = static_cast<double>(v.AsInt64());
    else if (IsRealKind(k))
        x = v.AsDouble();
    else if (k == varBoolean)
        x = v.AsBoolean() ? -1 : 0;
    else
        return false;
    return true;
}

}  // namespace

std::string VarTypeName(TVarType kind) {
    // Strips the array bit and names the element kind: 0x2011 gives "Array Byte".
    if ((kind & varArray) != 0) return "Array " + VarTypeName(static_cast<TVarType>(kind & ~varArray));
    switch (kind) {
        case varEmpty: return "Empty";
        case varNull: return "Null";
        case varSmallint: return "Smallint";
        case varInteger: return "Integer";
        case varSingle: return "Single";
        case varDouble: return "Double";
        case varCurrency: return "Currency";
        case varDate: return "Date";
        case varOleStr: return "OleStr";
        case varDispatch: return "Dispatch";
        case varError: return "Error";
        case varBoolean: return "Boolean";
        case varVariant: return "Variant";
        case varUnknown: return "Unknown";
        case varShortInt: return "ShortInt";
        case varByte: return "Byte";
        case varWord: return "Word";
        case varLongWord: return "LongWord";
        case varInt64: return "Int64";
        case varString: return "String";
        default: return Format("$%.4x", {static_cast<int>(kind)});
    }
}

std::string VarToStr(const TVariant& v, const TFormatSettings& settings) {
    const TVarType k = v.VarType();
    if (v.IsEmptyOrNull()) return "";
    if (IsIntegerKind(k)) return IntToStr(v.AsInt64());
    switch (k) {
        case varSingle:
        case varDouble: return FloatToStr(v.AsDouble(), settings);
        case varCurrency:
            // The amount is scaled to a count of ten-thousandths and rounded, since a decimal
            // fraction is seldom exact in a double: 12.5 becomes 125000 and prints as "12,5" with
            // a comma separator.
            return CurrToStr(static_cast<int64_t>(std::llround(v.AsDouble() * kCurrencyScale)), settings);
        case varDate: return DateTimeToStr(v.AsDouble(), settings);
        case varBoolean: return v.AsBoolean() ? "True" : "False";
        case varString: return v.AsString();
        case varOleStr: return WideToAnsi(v.AsOleStr());
        default: CastError(v, varString);
    }
}

std::u16string VarToWideStr(const TVariant& v, const TFormatSettings& settings) {
    // Wide text is returned as it is, avoiding a round trip through the single-byte code page.
    if (v.VarType() == varOleStr) return v.AsOleStr();
    return AnsiToWide(VarToStr(v, settings));
}

int64_t VarToInt64(const TVariant& v, const TFormatSettings& settings) {
    const TVarType k = v.VarType();
    if (k == varEmpty) return 0;
    if (IsIntegerKind(k)) return v.AsInt64();
    if (IsRealKind(k)) return RoundToInt64(v.AsDouble(), v);
    if (k == varBoolean) return v.AsBoolean() ? -1 : 0;
    std::string scratch;
    if (const std::string* text = TextOf(v, scratch)) {
        int64_t n = 0;
        // Whole numbers are tried first because they stay exact over the full 64 bits and may be
        // hexadecimal: "$10" gives 16. Text such as "2,5" or "1e3" falls through to the real
        // reading; "9223372036854775808" does too, and then raises as an overflow.
        if (TryStrToInt64(*text, n)) return n;
        long double x = 0;
        if (TextToFloat(*text, x, settings)) return RoundToInt64(static_cast<double>(x), v);
    }
    CastError(v, varInt64);
}

double VarToDouble(const TVariant& v, const TFormatSettings& settings) {
    double x = 0;
    if (NumberOf(v, x)) return x;
    std::string scratch;
    if (const std::string* text = TextOf(v, scratch)) {
        long double r = 0;
        // Only decimal text is read here, so "$10" raises although VarToInt64 accepts it.
        if (TextToFloat(*text, r, settings)) return static_cast<double>(r);
    }
    CastError(v, varDouble);
}

bool VarToBoolean(const TVariant& v, const TFormatSettings& settings) {
    const TVarType k = v.VarType();
    if (k == varEmpty) return false;
    if (k == varBoolean) return v.AsBoolean();
    if (IsIntegerKind(k)) return v.AsInt64() != 0;
    if (IsRealKind(k)) return v.AsDouble() != 0;
    std::string scratch;
    if (const std::string* text = TextOf(v, scratch)) {
        // The words are compared whole, so "True" with a blank around it matches neither; it then
        // fails as a number and raises. "0" gives false and "-1" true.
        if (SameAsciiText(*text, "True")) return true;
        if (SameAsciiText(*text, "False")) return false;
        long double x = 0;
        if (TextToFloat(*text, x, settings)) return x != 0;
    }
    CastError(v, varBoolean);
}

TDateTime VarToDateTime(const TVariant& v, const TFormatSettings& settings) {
    double x = 0;
    // A number is taken as the date value unchanged, so Empty gives 0 and a true Boolean gives -1.
    if (NumberOf(v, x)) return x;
    std::string scratch;
    if (const std::string* text = TextOf(v, scratch)) {
        TDateTime d = 0;
        if (TryStrToDateTime(*text, d, settings)) return d;
    }
    CastError(v, varDate);
}

std::vector<uint8_t> VarToBytes(const TVariant& v) {
    // Compares the full code, so an array of variants does not match and raises, as do Null and
    // wide text.
    if (v.VarType() == (varArray | varByte)) return v.AsBytes();
    if (v.VarType() == varString) return std::vector<uint8_t>(v.AsString().begin(), v.AsString().end());
    if (v.VarType() == varEmpty) return {};
    CastError(v, varArray | varByte);
}

}  // namespace vrd::rtl
