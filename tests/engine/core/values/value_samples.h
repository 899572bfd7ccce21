/*
 * Builds raw values of the base types for tests and turns raw results back into text that can be
 * compared. The builders lay out bytes as the conversions expect them, with a terminator on text
 * and none on memos, and Render reads the same layouts back. Render does not depend on the
 * regional settings in force, so a difference in its output comes from the value itself.
 */
#pragma once
// Values of every base type as raw bytes, and a readable rendering of raw
// values, for the conversion, typed value and arithmetic tests.

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/base/data_types.h"
#include "engine/core/base/day_numbers.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/float_text.h"

namespace vrd::test {

using B = BaseType;

// One value: its base type, bytes and size (for MEMO and WIDEMEMO the size
// handed to the conversion).
struct Sample {
    B type;
    // May hold zeros anywhere, so its length has to come from size() and not from a search for a
    // terminator.
    std::string bytes;
    int32_t size() const { return static_cast<int32_t>(bytes.size()); }
};

// Copies the object bytes in the machine's own order, so T must be trivially copyable.
template <typename T>
inline std::string RawBytes(T v) {
    std::string b(sizeof(T), '\0');
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}

inline Sample Text(B type, const std::string& ansi) {
    if (type == B::WideChar || type == B::WideString) {
        std::u16string w = rtl::AnsiToWide(ansi);
        // Zero-filled with room for one more unit, which stays as the terminator: "ab" takes (2 +
        // 1) * 2 = 6 bytes.
        std::string b((w.size() + 1) * 2, '\0');
        std::memcpy(b.data(), w.data(), w.size() * 2);
        return {type, b};
    }
    // The zero is added as a counted string, because appending the literal "\0" would add nothing.
    return {type, ansi + std::string(1, '\0')};
}
inline Sample Str(const std::string& s) { return Text(B::String, s); }
inline Sample WStr(const std::string& s) { return Text(B::WideString, s); }
// Without a terminator, so a conversion that reads past the given size is not helped by a stray
// zero of the sample.
inline Sample Memo(const std::string& s) { return {B::Memo, s}; }
inline Sample WideMemo(const std::string& ansi) {
    std::u16string w = rtl::AnsiToWide(ansi);
    std::string b(w.size() * 2, '\0');
    std::memcpy(b.data(), w.data(), b.size());
    return {B::WideMemo, b};
}

// Signed and unsigned types of one width share a cast, since the stored bits are the same: -1 in
// two bytes is FFFF for both SMALLINT and WORD.
inline Sample Int(B type, int64_t v) {
    switch (type) {
        case B::ShortInt:
        case B::Byte: return {type, RawBytes(static_cast<uint8_t>(v))};
        case B::SmallInt:
        case B::Word: return {type, RawBytes(static_cast<uint16_t>(v))};
        case B::Integer:
        case B::Cardinal: return {type, RawBytes(static_cast<uint32_t>(v))};
        default: return {type, RawBytes(v)};
    }
}

inline Sample Real(B type, long double v) {
    if (type == B::Single) return {type, RawBytes(static_cast<float>(v))};
    if (type == B::Extended) {
        std::string b(10, '\0');
        // The value proper fills the first 10 bytes of an x87 long double; the rest is padding and
        // stays out of the sample.
        std::memcpy(b.data(), &v, 10);
        return {type, b};
    }
    return {type, RawBytes(static_cast<double>(v))};  // FLOAT, CURRENCY
}

inline Sample Day(int32_t d) { return {B::Date, RawBytes(d)}; }
inline Sample MSecs(int32_t t) { return {B::Time, RawBytes(t)}; }
inline Sample Stamp(int32_t d, int32_t t) { return {B::DateTime, RawBytes(TVRDDateTimeStamp{d, t})}; }
inline Sample Logical(int16_t v) { return {B::Logical, RawBytes(v)}; }
// Stored without rounding, so the four decimals seen in a result are the work of the conversion.
inline Sample Curr(double amount) { return {B::Currency, RawBytes(amount)}; }
inline Sample Blob(const std::string& bytes) { return {B::Blob, bytes}; }

// Copying avoids any demand on the alignment of p, but sizeof(T) bytes must be readable there.
template <typename T>
inline T LoadAs(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// A raw value as text: strings as their text ("w:" before wide text), numbers
// in decimal with a point, DATE "d730120", TIME "t1", DATETIME "(d,ms)",
// LOGICAL "L-1", BLOB its bytes with "\0" for zeros.
inline std::string Render(B type, const void* p, int32_t size) {
    const char* c = static_cast<const char*>(p);
    auto real = [](long double v) { return rtl::FloatToStr(v, rtl::TFormatSettings::Invariant()); };
    switch (type) {
        case B::Char:
        case B::String: {
            // The search stops at size, so a block without a terminator is not overrun.
            std::string s(c, strnlen(c, static_cast<size_t>(size)));
            // Text that does not fill its block exactly shows the size: "ab" in 6 bytes gives
            // "ab<size 6>".
            return static_cast<int32_t>(s.size()) + 1 == size ? s : s + "<size " + std::to_string(size) + ">";
        }
        case B::WideChar:
        case B::WideString: {
            std::u16string w;
            // Takes whole two-byte units, so an odd last byte is never read as half a character.
            for (int32_t i = 0; i + 1 < size; i += 2) {
                char16_t u = LoadAs<char16_t>(c + i);
                if (!u) break;
                w += u;
            }
            std::string s = "w:" + rtl::WideToAnsi(w);
            return (static_cast<int32_t>(w.size()) + 1) * 2 == size ? s : s + "<size " + std::to_string(size) + ">";
        }
        case B::ShortInt: return std::to_string(LoadAs<int8_t>(p));
        case B::SmallInt: return std::to_string(LoadAs<int16_t>(p));
        case B::Integer: return std::to_string(LoadAs<int32_t>(p));
        case B::LargeInt: return std::to_string(LoadAs<int64_t>(p));
        case B::Byte: return std::to_string(LoadAs<uint8_t>(p));
        case B::Word: return std::to_string(LoadAs<uint16_t>(p));
        case B::Cardinal: return std::to_string(LoadAs<uint32_t>(p));
        case B::Single: return real(LoadAs<float>(p));
        case B::Float:
        case B::Currency: return real(LoadAs<double>(p));
        case B::Extended: {
            // Set to zero first because the copy fills just 10 bytes of v.
            long double v = 0;
            std::memcpy(&v, p, 10);
            return real(v);
        }
        case B::Date: return "d" + std::to_string(LoadAs<int32_t>(p));
        case B::Time: return "t" + std::to_string(LoadAs<int32_t>(p));
        case B::DateTime: {
            auto s = LoadAs<TVRDDateTimeStamp>(p);
            return "(" + std::to_string(s.Day) + "," + std::to_string(s.MSecs) + ")";
        }
        case B::Logical: return "L" + std::to_string(LoadAs<int16_t>(p));
        default: {
            std::string s;
            // A zero byte is written as a backslash and a 0, which keeps terminators and padding
            // visible in the expected strings.
            for (int32_t i = 0; i < size; ++i) s += c[i] ? std::string(1, c[i]) : std::string("\\0");
            return s;
        }
    }
}

}  // namespace vrd::test
