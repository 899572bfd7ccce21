#pragma once
// The platform's Format: "%" [index ":"] ["-"] [width] ["." precision] type,
// with "*" taking width or precision from the arguments and "%%" a percent
// sign. Types:
//   d  signed integer; precision = minimum digits ("%.5d" of 42 is "00042")
//   u  unsigned integer
//   x  hexadecimal, upper case; precision = minimum digits
//   s  string; precision = maximum characters. Integers are accepted too and
//      written in decimal (engine messages pass numbers to "%s").
//   e f g n m  real in exponent, fixed, general, number and currency form
//      (see float_text.h); default precision 15 for e and g, 2 for f and n,
//      CurrencyDecimals for m
//   p  pointer, 8 or 16 hexadecimal digits
// A width pads with blanks, on the left unless "-" is given.
//
// A missing argument or one of the wrong kind raises EConvertError, as the
// platform's Format does.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/rtl/format_settings.h"

namespace vrd::rtl {

// One argument of Format (the platform's "array of const" element).
class TVarRec {
public:
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                               !std::is_same_v<T, char>,
                                           int> = 0>
    TVarRec(T v) : value_(FromInteger(v)) {}
    TVarRec(char c) : value_(std::string(1, c)) {}
    TVarRec(bool b) : value_(b) {}
    TVarRec(float v) : value_(static_cast<long double>(v)) {}
    TVarRec(double v) : value_(static_cast<long double>(v)) {}
    TVarRec(long double v) : value_(v) {}
    TVarRec(const char* s) : value_(std::string(s ? s : "")) {}
    TVarRec(std::string s) : value_(std::move(s)) {}
    TVarRec(std::string_view s) : value_(std::string(s)) {}
    TVarRec(const void* p) : value_(p) {}

    using Value = std::variant<int64_t, uint64_t, long double, std::string, const void*, bool>;
    const Value& Get() const { return value_; }

private:
    template <typename T>
    static Value FromInteger(T v) {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8)
            return Value(std::in_place_index<1>, static_cast<uint64_t>(v));
        else
            return Value(std::in_place_index<0>, static_cast<int64_t>(v));
    }

    Value value_;
};

std::string Format(std::string_view format, std::initializer_list<TVarRec> args);
std::string Format(std::string_view format, std::initializer_list<TVarRec> args, const TFormatSettings& settings);
std::string Format(std::string_view format, const TVarRec* args, size_t count, const TFormatSettings& settings);

}  // namespace vrd::rtl
