/*
 * Turns the stored bytes of one base type into those of another, working on plain byte strings.
 * ConvertValueBytes first asks HasConversion whether the pair has a rule, then Convert picks a
 * function by the source type, and that function builds the result by the target type. Sources of
 * one family are widened first, integers to int64_t and reals to long double, so each target needs
 * one rule per family. ConvertValue copies the finished bytes into an engine block that the caller
 * then owns. A pair without a rule raises 30052, a failure during the conversion raises 30051, and
 * number and date texts depend on the regional settings.
 */
#include "engine/core/values/value_convert.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/base/day_numbers.h"
#include "engine/core/base/exception.h"
#include "engine/core/base/memory_manager.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/date_text.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/number_text.h"

// LoadExtended and ExtendedBytes copy exactly ten bytes of a long double. With another format
// those bytes would not be the value, and with an eight-byte long double the copy would run past
// the object.
static_assert(LDBL_MANT_DIG == 64, "EXTENDED values are the x87 80-bit real");

namespace vrd {
namespace {

using B = BaseType;

// The family tests below are ranges over the enumerator numbers: text 1 to 4, integers 5 to 11,
// reals 12 to 14, and dates 15 to 17 in HasConversion. Renumbering BaseType would silently send
// values to the wrong rules.
int Ord(B t) { return static_cast<int>(t); }
bool IsText(B t) { return Ord(t) >= 1 && Ord(t) <= 4; }
bool IsWide(B t) { return t == B::WideChar || t == B::WideString; }
bool IsInteger(B t) { return Ord(t) >= 5 && Ord(t) <= 11; }
bool IsReal(B t) { return Ord(t) >= 12 && Ord(t) <= 14; }
// Memos stay outside IsText because their length comes from the size passed with them, not from a
// terminator.
bool IsMemo(B t) { return t == B::Memo || t == B::WideMemo; }

constexpr int32_t kMSecsPerDay = 86400000;

// The result under construction: its bytes in the form of the target type.
using Bytes = std::string;

// The width of the result is the width of T, so callers cast to the exact stored type before the
// call.
template <typename T>
Bytes Raw(T value) {
    Bytes b(sizeof(T), '\0');
    std::memcpy(b.data(), &value, sizeof(T));
    return b;
}

// Copies instead of dereferencing, since a value inside a record or buffer need not be aligned for
// T.
template <typename T>
T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// A long double takes more than ten bytes in memory because of padding, so Load<long double> would
// read beyond the stored value.
long double LoadExtended(const void* p) {
    long double v = 0;
    std::memcpy(&v, p, 10);
    return v;
}

// Leaves out the padding of the long double, whose content is not defined and would make equal
// values differ byte by byte.
Bytes ExtendedBytes(long double v) {
    Bytes b(10, '\0');
    std::memcpy(b.data(), &v, 10);
    return b;
}

// Two's complement: the low-order bytes of the value in the target's width.
Bytes IntegerBytes(int64_t v, B to) {
    // Unsigned narrowing wraps and is never an error: 300 into BYTE keeps 300 - 256 = 44, and -1
    // into WORD becomes 65535. A signed type and the unsigned type of its width share one case
    // because their bit patterns are the same.
    const uint64_t u = static_cast<uint64_t>(v);
    switch (to) {
        case B::ShortInt:
        case B::Byte: return Raw(static_cast<uint8_t>(u));
        case B::SmallInt:
        case B::Word: return Raw(static_cast<uint16_t>(u));
        case B::Integer:
        case B::Cardinal: return Raw(static_cast<uint32_t>(u));
        default: return Raw(u);
    }
}

// Keeps the low 32 bits, so 4294967297 becomes 1. Going through unsigned types makes the wrap
// explicit.
int32_t Narrow32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// A finite real beyond the range of a narrower type is the platform's
// floating-point overflow, not an infinity.
template <typename T>
T NarrowReal(long double v) {
    // Tested before the cast because converting an out-of-range real is undefined. 1E39 into
    // SINGLE throws, while an infinity or a NaN is not finite and passes through as it is.
    if (std::isfinite(v) && std::fabs(v) > static_cast<long double>(std::numeric_limits<T>::max()))
        throw rtl::EOverflow();
    return static_cast<T>(v);
}

// CURRENCY is stored as a double here and is not rounded to ten-thousandths; callers that need the
// rounding do it beforehand with CurrencyScaled or TextToCurrency.
Bytes RealBytes(long double v, B to) {
    switch (to) {
        case B::Single: return Raw(NarrowReal<float>(v));
        case B::Extended: return ExtendedBytes(v);
        default: return Raw(NarrowReal<double>(v));  // FLOAT, CURRENCY
    }
}

// Toward zero, as a 64-bit integer; beyond its range (or not a number) the
// platform's invalid operation.
int64_t Trunc(long double v) {
    // The condition is written as a negated range so that a NaN, which fails both comparisons,
    // also throws. With a 64-bit mantissa the lower bound is exact, so -9223372036854775808 is
    // still accepted. Inside the range -2.7 gives -2.
    if (!(v > -9223372036854775809.0L && v < 9223372036854775808.0L)) throw rtl::EInvalidOp();
    return static_cast<int64_t>(v);
}

// A currency amount as its exact count of ten-thousandths, halves to even.
int64_t CurrencyScaled(long double amount) {
    // nearbyint follows the current rounding mode, which by default sends halves to the even
    // neighbour: 0.03125 scales to 312.5 and gives 312, 0.09375 scales to 937.5 and gives 938.
    long double scaled = std::nearbyint(amount * rtl::kCurrencyScale);
    if (!(scaled >= -9223372036854775808.0L && scaled < 9223372036854775808.0L)) throw rtl::EInvalidOp();
    return static_cast<int64_t>(scaled);
}

// The terminator is part of the result and counts in its size, so an empty text still yields one
// byte.
Bytes AnsiBytes(std::string text) {
    text.push_back('\0');
    return text;
}

// The terminating unit comes from the zero fill: "ab" makes six bytes, of which four are copied
// over.
Bytes WideBytes(const std::u16string& text) {
    Bytes b((text.size() + 1) * 2, '\0');
    std::memcpy(b.data(), text.data(), text.size() * 2);
    return b;
}

// Numbers and dates are formatted as single-byte text, and a wide target gets that same text
// widened.
Bytes TextBytes(std::string ansi, B to) { return IsWide(to) ? WideBytes(rtl::AnsiToWide(ansi)) : AnsiBytes(std::move(ansi)); }

// True is stored as -1, all sixteen bits set. FromLogical takes any nonzero value as true, so
// readers must not compare with 1.
Bytes LogicalBytes(bool v) { return Raw(static_cast<int16_t>(v ? -1 : 0)); }

Bytes StampBytes(int32_t day, int32_t ms) { return Raw(TVRDDateTimeStamp{day, ms}); }

// Text up to its terminator, or up to `limit` characters when that comes first.
std::string ReadAnsi(const void* p, int64_t limit) {
    const char* s = static_cast<const char*>(p);
    // A negative limit means the length is unknown and a terminator must exist. With a limit,
    // strnlen never looks beyond it, so a buffer filled to its last byte needs no terminator.
    size_t n = limit < 0 ? std::strlen(s) : strnlen(s, static_cast<size_t>(limit));
    return std::string(s, n);
}

// The limit counts two-byte units, so callers halve their byte size. It is tested before each
// load, which keeps the read inside the buffer when no terminator comes.
std::u16string ReadWide(const void* p, int64_t limitUnits) {
    const unsigned char* s = static_cast<const unsigned char*>(p);
    std::u16string out;
    for (int64_t i = 0; limitUnits < 0 || i < limitUnits; ++i) {
        char16_t unit = Load<char16_t>(s + 2 * i);
        if (unit == 0) break;
        out.push_back(unit);
    }
    return out;
}

// Built once, on the first call, and shared afterwards. It makes parsing with a point independent
// of the regional decimal separator.
const rtl::TFormatSettings& DecimalPoint() {
    static const rtl::TFormatSettings settings = [] {
        rtl::TFormatSettings s;
        s.DecimalSeparator = '.';
        return s;
    }();
    return settings;
}

// The regional form of a number as the plain form with a point: the
// thousands separators dropped (each must stand before three digits, ahead
// of the decimal separator), the decimal separator made a point. False when
// the text is no regional number.
bool RegionalToPlain(const std::string& text, std::string& plain) {
    const rtl::TFormatSettings& regional = rtl::FormatSettings();
    const char decimal = regional.DecimalSeparator;
    const char thousands = regional.ThousandSeparator;
    // Where the regional decimal separator is already a point, the callers have tried that form,
    // and there is nothing to rewrite.
    if (decimal == '.') return false;
    const auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    const size_t point = text.find(decimal);
    // End of the integer part; thousands separators count as such only before it.
    const size_t whole = point == std::string::npos ? text.size() : point;
    plain.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // With a point for thousands and a comma for decimals, "1.234,5" has its separator at
        // index 1, three digits after it, and next = 5 = whole, so it is dropped and "1234.5"
        // results. "1.23" has a group of two and is refused, as is a text that starts with a
        // separator.
        if (i < whole && c == thousands) {
            size_t group = 0;
            while (i + 1 + group < whole && digit(i + 1 + group)) ++group;
            const size_t next = i + 1 + group;
            if (i == 0 || !digit(i - 1) || group != 3 || (next != whole && text[next] != thousands)) return false;
            continue;
        }
        if (c == '.') return false;  // a point belongs to the plain form, which did not read
        // Without a decimal separator point is npos and matches no index. A second decimal
        // separator is copied unchanged and left for the parser to judge.
        plain += i == point ? '.' : c;
    }
    return true;
}

// Text to a real: the plain form with a point first ("1.5", "-2E3"), then
// the regional one ("1,5", "1.234,5").
long double TextToReal(const std::string& text) {
    // The order decides ambiguous texts: "1.234" is read as 1.234 even where the point separates
    // thousands, because the regional form is tried after the plain one has failed.
    long double value = 0;
    if (rtl::TextToFloat(text, value, DecimalPoint())) return value;
    std::string plain;
    if (RegionalToPlain(text, plain) && rtl::TextToFloat(plain, value, DecimalPoint())) return value;
    return rtl::StrToFloat(text, DecimalPoint());  // the plain form's refusal
}

// Text to a currency amount in ten-thousandths: the regional form, the
// plain form with a point, then the regional form with thousands separators.
int64_t TextToCurrency(const std::string& text) {
    // The regional form goes first here, the reverse of TextToReal. The first attempt that
    // succeeds decides, and the result is a scaled integer that the caller divides by
    // kCurrencyScale.
    int64_t scaled = 0;
    if (rtl::TextToCurr(text, scaled)) return scaled;
    if (rtl::TextToCurr(text, scaled, DecimalPoint())) return scaled;
    std::string plain;
    if (RegionalToPlain(text, plain) && rtl::TextToCurr(plain, scaled, DecimalPoint())) return scaled;
    return rtl::StrToCurr(text);  // the regional form's refusal
}

// Every target but the text types and BLOB, from single-byte text.
// fixedForms: CHAR and STRING try the fixed date forms first; int32Only:
// MEMO and WIDEMEMO read LARGEINT as a 32-bit integer.
Bytes FromText(const std::string& text, B to, bool fixedForms, bool int32Only) {
    if (IsInteger(to)) {
        // LARGEINT from CHAR, STRING and their wide forms has the full 64-bit range; from a memo
        // it falls through to the 32-bit parser below.
        if (to == B::LargeInt && !int32Only) return IntegerBytes(rtl::StrToInt64(text), to);
        // The parsed number is then cut to the target's width without a range check, so "300" into
        // BYTE gives 44.
        return IntegerBytes(rtl::StrToInt(text), to);
    }
    if (IsReal(to)) return RealBytes(TextToReal(text), to);
    TDateTime dt;
    switch (to) {
        case B::Date:
            // The date-time form is tried as well, so a fixed-form text with a time part can still
            // give a date. The regional parser runs when no fixed form matched, and its exception
            // is what reports a bad text.
            if (!(fixedForms && (TryParseIsoDateTime(text, dt) || TryParseIsoDate(text, dt)))) dt = rtl::StrToDate(text);
            return Raw(DateToDayNumber(dt));
        case B::Time:
            if (!(fixedForms && TryParseIsoTime(text, dt))) dt = rtl::StrToTime(text);
            return Raw(TimeToMSecs(dt));
        case B::DateTime:
            if (!(fixedForms && (TryParseIsoDateTime(text, dt) || TryParseIsoDate(text, dt))))
                dt = rtl::StrToDateTime(text);
            return Raw(DateTimeToStamp(dt));
        case B::Logical: {
            // Folds ASCII letters by hand, so no locale plays a part. Any text other than "1" or
            // "TRUE" in any case is false, not an error.
            std::string upper = text;
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            return LogicalBytes(upper == "1" || upper == "TRUE");
        }
        case B::Currency:
            // The parser's exact count is divided once: "12.34" gives 123400 and then the double
            // nearest to 12.34.
            return Raw(static_cast<double>(TextToCurrency(text)) / rtl::kCurrencyScale);
        default: break;
    }
    throw rtl::EConvertError("No conversion from text to " + BaseTypeToName(to));
}

Bytes FromTextSource(const void* source, int32_t sourceSize, B from, B to) {
    switch (from) {
        case B::Char:
        case B::String: {
            // A size of 0 or below counts as unknown, and the terminator alone then ends the text.
            std::string text = ReadAnsi(source, sourceSize > 0 ? sourceSize : -1);
            if (IsText(to)) return TextBytes(std::move(text), to);
            if (to == B::Blob) return AnsiBytes(std::move(text));
            return FromText(text, to, true, false);
        }
        case B::WideChar:
        case B::WideString: {
            std::u16string text = ReadWide(source, sourceSize > 0 ? sourceSize / 2 : -1);
            if (IsWide(to) || to == B::Blob) return WideBytes(text);
            // The number and date parsers take single-byte text, so a wide source is narrowed
            // before it is parsed.
            std::string ansi = rtl::WideToAnsi(text);
            if (IsText(to)) return AnsiBytes(std::move(ansi));
            return FromText(ansi, to, false, false);
        }
        case B::Memo: {
            // ConvertValueBytes has refused memo sizes of 0 and below, so the size can be used as
            // an unsigned length here.
            if (IsText(to) && !IsWide(to)) {
                // All the bytes, whatever they hold, then the terminator.
                return AnsiBytes(std::string(static_cast<const char*>(source), static_cast<size_t>(sourceSize)));
            }
            // For the other targets the memo ends at its first zero byte or at its size, since the
            // memo itself need not hold a terminator.
            std::string text = ReadAnsi(source, sourceSize);
            if (IsWide(to)) return WideBytes(rtl::AnsiToWide(text));
            if (to == B::Blob) return AnsiBytes(std::move(text));
            return FromText(text, to, false, true);
        }
        default: {  // WIDEMEMO
            // Halving the byte size leaves out an odd last byte.
            std::u16string text = ReadWide(source, sourceSize / 2);
            if (IsWide(to) || to == B::Blob) return WideBytes(text);
            std::string ansi = rtl::WideToAnsi(text);
            if (IsText(to)) return AnsiBytes(std::move(ansi));
            return FromText(ansi, to, false, true);
        }
    }
}

long double ReadReal(const void* p, B from) {
    switch (from) {
        case B::Single: return Load<float>(p);
        case B::Extended: return LoadExtended(p);
        default: return Load<double>(p);  // FLOAT, CURRENCY
    }
}

// FromDate and FromTime also end here for integer, real and CURRENCY targets, passing their day
// number or milliseconds as the integer.
Bytes FromInteger(int64_t v, B to) {
    if (IsText(to)) return TextBytes(rtl::IntToStr(v), to);
    if (IsInteger(to)) return IntegerBytes(v, to);
    if (IsReal(to) || to == B::Currency) return RealBytes(static_cast<long double>(v), to);
    switch (to) {
        // The number is taken directly as a day number or a count of milliseconds, cut to 32 bits
        // and not checked against a calendar range.
        case B::Date:
        case B::Time: return Raw(Narrow32(v));
        case B::DateTime: return StampBytes(Narrow32(v), 0);
        default: return LogicalBytes(v != 0);
    }
}

Bytes FromReal(long double v, B to) {
    if (IsText(to)) return TextBytes(rtl::FloatToStr(v), to);
    if (IsInteger(to)) return IntegerBytes(Trunc(v), to);
    if (IsReal(to) || to == B::Currency) return RealBytes(v, to);
    switch (to) {
        case B::Date: return Raw(Narrow32(Trunc(v)));
        // The real counts milliseconds and whole days are removed: 86400001.5 becomes 1. The
        // remainder always fits 32 bits and has the sign of the source.
        case B::Time: return Raw(static_cast<int32_t>(Trunc(v) % kMSecsPerDay));
        // The whole part is the day and the fraction the time of day: 2.75 gives day 2 and 0.75 *
        // 86400000 = 64800000 ms, which is 18:00.
        case B::DateTime: {
            const int64_t whole = Trunc(v);
            const long double fraction = v - static_cast<long double>(whole);
            return StampBytes(Narrow32(whole), static_cast<int32_t>(fraction * kMSecsPerDay));
        }
        default: return LogicalBytes(v != 0);
    }
}

Bytes FromDate(int32_t day, B to) {
    // The empty day number stands for no date, so it becomes an empty text and, below, a false
    // LOGICAL.
    if (IsText(to)) return TextBytes(day == EmptyDayNumber ? "" : rtl::DateToStr(DayNumberToDate(day)), to);
    switch (to) {
        case B::Time: return Raw(static_cast<int32_t>(day % kMSecsPerDay));
        case B::DateTime: return StampBytes(day, 0);
        case B::Logical: return LogicalBytes(day != EmptyDayNumber);
        default: return FromInteger(day, to);  // integers, reals, CURRENCY
    }
}

Bytes FromTime(int32_t ms, B to) {
    // Zero milliseconds counts as the empty time: midnight gives an empty text and is false as a
    // LOGICAL.
    if (IsText(to)) return TextBytes(ms == 0 ? "" : rtl::TimeToStr(MSecsToTime(ms)), to);
    switch (to) {
        case B::Date: return Raw(ms);
        // The empty day marks a time without a date, which FromDateTime later shows as the time
        // alone.
        case B::DateTime: return StampBytes(EmptyDayNumber, ms);
        case B::Logical: return LogicalBytes(ms != 0);
        default: return FromInteger(ms, to);
    }
}

Bytes FromDateTime(TVRDDateTimeStamp stamp, B to) {
    const bool empty = stamp.Day == EmptyDayNumber;
    if (IsText(to)) {
        std::string text;
        if (empty)
            text = stamp.MSecs == 0 ? "" : rtl::TimeToStr(MSecsToTime(stamp.MSecs));
        else
            text = rtl::DateTimeToStr(StampToDateTime(stamp));
        return TextBytes(std::move(text), to);
    }
    // An empty day counts as 0 so that a lone time becomes a plain fraction: 21600000 ms gives
    // 0.25.
    const long double days = (empty ? 0.0L : stamp.Day) + static_cast<long double>(stamp.MSecs) / kMSecsPerDay;
    switch (to) {
        case B::Date: return Raw(stamp.Day);
        case B::Time: return Raw(stamp.MSecs);
        case B::Logical: return LogicalBytes(!(empty && stamp.MSecs == 0));
        case B::Currency:
            // Unlike the real targets, CURRENCY is rounded to ten-thousandths: day 10 with
            // 28800000 ms is 10.333... and becomes 10.3333.
            return Raw(static_cast<double>(static_cast<long double>(CurrencyScaled(days)) / rtl::kCurrencyScale));
        default:
            if (IsReal(to)) return RealBytes(days, to);
            // Integer targets drop the time of day and take the day number as stored, the empty
            // one included.
            return IntegerBytes(stamp.Day, to);
    }
}

Bytes FromLogical(int16_t v, B to) {
    const bool truth = v != 0;
    if (IsText(to)) return TextBytes(truth ? "True" : "False", to);
    if (IsInteger(to)) return IntegerBytes(truth ? 1 : 0, to);
    // What is left here are the real types: HasConversion excludes dates, BLOB and CURRENCY, and
    // Convert copies LOGICAL to LOGICAL.
    return RealBytes(truth ? 1.0L : 0.0L, to);
}

Bytes FromCurrency(double amount, B to) {
    // Text shows the amount rounded to ten-thousandths, while an integer target truncates the
    // stored double itself: 2.9999 gives 2.
    if (IsText(to)) return TextBytes(rtl::CurrToStr(CurrencyScaled(amount)), to);
    if (IsInteger(to)) return IntegerBytes(Trunc(amount), to);
    if (to == B::Logical) return LogicalBytes(amount != 0);
    return RealBytes(amount, to);
}

Bytes Convert(const void* source, int32_t sourceSize, B from, B to) {
    // A fixed-size value of the same type is copied byte for byte. Text is left out because its
    // length must be found and its terminator written anew.
    if (from == to && !IsText(from)) {
        const int32_t size = GetValueSize(from, 0);
        return Bytes(static_cast<const char*>(source), static_cast<size_t>(size));
    }
    if (IsText(from) || IsMemo(from)) return FromTextSource(source, sourceSize, from, to);
    if (IsInteger(from)) return FromInteger(ReadStoredInteger(source, from), to);
    if (IsReal(from)) return FromReal(ReadReal(source, from), to);
    switch (from) {
        case B::Date: return FromDate(Load<int32_t>(source), to);
        case B::Time: return FromTime(Load<int32_t>(source), to);
        case B::DateTime: return FromDateTime(Load<TVRDDateTimeStamp>(source), to);
        case B::Logical: return FromLogical(Load<int16_t>(source), to);
        default: return FromCurrency(Load<double>(source), to);
    }
}

}  // namespace

// Signed types are sign-extended and unsigned ones zero-extended: the byte 0xFF reads as -1 for
// SHORTINT and 255 for BYTE. The caller must pass an integer type, since anything else is read as
// four unsigned bytes.
int64_t ReadStoredInteger(const void* p, BaseType from) {
    switch (from) {
        case B::ShortInt: return Load<int8_t>(p);
        case B::SmallInt: return Load<int16_t>(p);
        case B::Integer: return Load<int32_t>(p);
        case B::LargeInt: return Load<int64_t>(p);
        case B::Byte: return Load<uint8_t>(p);
        case B::Word: return Load<uint16_t>(p);
        default: return Load<uint32_t>(p);  // CARDINAL
    }
}

bool HasConversion(BaseType from, BaseType to) {
    const int f = Ord(from), t = Ord(to);
    if (f < 1 || f > 22 || from == B::Blob) return false;
    if (t < 1 || t > 22 || IsMemo(to)) return false;
    // BLOB accepts nothing but text and memo sources, so this answer is final and the rules below
    // need not consider it.
    if (to == B::Blob) return IsText(from) || IsMemo(from);
    const bool dateTarget = t >= 15 && t <= 17;
    if ((from == B::Logical || from == B::Currency) && dateTarget) return false;
    if (from == B::Logical && to == B::Currency) return false;
    return true;
}

std::string ConvertValueBytes(const void* source, int32_t sourceSize, BaseType fromType, BaseType toType) {
    // Stands outside the try block so that 30052 is not turned into 30051 by the handler below.
    if (!HasConversion(fromType, toType) || (IsMemo(fromType) && sourceSize <= 0))
        throw EVRDException(30052, "Cannot cast from '%s' to '%s'", {BaseTypeToName(fromType), BaseTypeToName(toType)});
    try {
        // Thrown inside the try block, so a null source ends as 30051 like other failed
        // conversions.
        if (!source) throw rtl::EInvalidOp("Nil source");
        return Convert(source, sourceSize, fromType, toType);
    } catch (...) {
        throw EVRDException(30051, "Cannot cast from '%s' to '%s'", {BaseTypeToName(fromType), BaseTypeToName(toType)});
    }
}

void* ConvertValue(const void* source, int32_t sourceSize, BaseType fromType, int32_t& resultSize, BaseType toType) {
    // Called before the try block, which lets 30052 reach the caller unchanged; the handler below
    // covers the allocation and the copy.
    const Bytes bytes = ConvertValueBytes(source, sourceSize, fromType, toType);
    try {
        void* block = MemoryManager().GetMem(static_cast<int64_t>(bytes.size()));
        std::memcpy(block, bytes.data(), bytes.size());
        // Set after the block has been filled, so on failure the caller's variable keeps its old
        // value.
        resultSize = static_cast<int32_t>(bytes.size());
        return block;
    } catch (...) {
        throw EVRDException(30051, "Cannot cast from '%s' to '%s'", {BaseTypeToName(fromType), BaseTypeToName(toType)});
    }
}

// Drops the size, which suits fixed-size targets and texts whose end is found by their terminator.
// The caller owns the returned block.
void* ConvertBuffer(const void* source, int32_t sourceSize, BaseType fromType, BaseType toType) {
    int32_t unused;
    return ConvertValue(source, sourceSize, fromType, unused, toType);
}

}  // namespace vrd
