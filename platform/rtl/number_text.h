#pragma once
// Numbers to and from text in the platform's forms.
//
// Every function takes the regional settings it uses as an argument
// (defaulting to the settings in force for the thread) and never changes any
// setting: a caller that wants a decimal point whatever the region passes
// settings with DecimalSeparator '.'.
//
// Accepted and produced forms ("_" is a blank, "," the regional decimal
// separator, shown here for the Brazilian defaults):
//
//   function        accepts / produces                     rejects / notes
//   --------------  -------------------------------------  -----------------------------------
//   StrToInt        [_...][+|-]digits                      "", "-", "12_" (trailing blank),
//                   [_...][+|-]$hex, [+|-]0xhex, 0Xhex     "1.5", "1e3", "_", "$", "0x"
//                   "-2147483648".."2147483647"             "2147483648" (range)
//                   hex up to 8 digits, two's complement:  "$100000000" (9th significant digit)
//                   "$FFFFFFFF" is -1, "-$1" is -1
//   StrToInt64      the same over int64; hex up to 16      "9223372036854775808"
//                   digits ("$FFFFFFFFFFFFFFFF" is -1)
//   failure         EConvertError "'%s' is not a valid integer value" with the whole text
//
//   TextToFloat     [_...][+|-]digits[,digits][(e|E)[+|-]digits][_...]
//                   or [_...][+|-],digits...  (".5" and "5." both read)
//                   the value nearest to the decimal text, as an 80-bit real
//                   rejects: "", ",", "1.000,5" (thousand separators), "1e",
//                   "INF", "NAN", "0x10", a magnitude beyond the 80-bit range
//   StrToFloat      EConvertError "'%s' is not a valid floating point value"
//   TextToCurr      as TextToFloat, then rounded to four decimals (halves to
//                   even); rejects magnitudes beyond +-922337203685477.5807
//   StrToCurr       EConvertError "'%s' is not a valid floating point value"
//
//   IntToStr        "-123", "0", "4294967295" (decimal, "-" only when negative)
//   FloatToStr      float_text.h: 15 significant digits, "1,5", "0,0001",
//                   "1E-5", "1,23456789012346E15", "INF", "-INF", "NAN"
//   CurrToStr       a currency kept as a count of ten-thousandths: at most
//                   four decimals, trailing zeros dropped, never an exponent:
//                   "12,5", "-0,0001", "922337203685477,5807"

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace vrd::rtl {

bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);

std::string IntToStr(int64_t value);
std::string UIntToStr(uint64_t value);

// The decimal separator is settings.DecimalSeparator; no thousand separators.
bool TextToFloat(std::string_view text, long double& value, const TFormatSettings& settings = FormatSettings());
long double StrToFloat(std::string_view text, const TFormatSettings& settings = FormatSettings());

// A currency is an exact count of ten-thousandths (the platform's 64-bit
// scaled currency).
constexpr int64_t kCurrencyScale = 10000;
bool TextToCurr(std::string_view text, int64_t& scaled, const TFormatSettings& settings = FormatSettings());
int64_t StrToCurr(std::string_view text, const TFormatSettings& settings = FormatSettings());
std::string CurrToStr(int64_t scaled, const TFormatSettings& settings = FormatSettings());

}  // namespace vrd::rtl
