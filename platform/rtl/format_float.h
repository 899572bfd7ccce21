#pragma once
// Numbers by a display pattern (the platform's FormatFloat).
//
// A pattern has up to three sections separated by ";": positive (and all
// values when alone), negative (shown without its sign; an empty one
// means the first section with "-"), zero. Within a section:
//
//   0        a digit, always shown (a zero when there is none)
//   #        a digit, shown only when significant
//   .        the decimal point (the regional DecimalSeparator); the
//            placeholders after it give the decimals: as many as there are
//            0 and # after it, the trailing zeros of the # ones dropped
//   ,        anywhere in the integer part: thousands grouped with the
//            regional ThousandSeparator (the comma itself is not shown)
//   "x" 'x'  literal text
//   other    copied as it stands ("R$ ", " €", "US$", " %")
//
// The value is rounded to the section's decimals, halves away from zero,
// on its decimal digits: a binary value is first written with 18
// significant digits, as the platform does; an exact amount (FormatScaled,
// such as whole cents) is rounded exactly. Digits the integer placeholders
// cannot hold go before the first one. Exponent forms ("E+00") are not
// supported: their letters are copied.
//
//   pattern             1234.5        -1234.5        0.5
//   ",0.00"             1.234,50      -1.234,50      0,50
//   "###,###,##0.00"    1.234,50      -1.234,50      0,50
//   "R$ ,0.00"          R$ 1.234,50   -R$ 1.234,50   R$ 0,50
//   ",0.00 €"           1.234,50 €    -1.234,50 €    0,50 €
//   "0.##"              1234,5        -1234,5        0,5
//   "#,##0.00;(#,##0.00);zero"  1.234,50  (1.234,50)  0,50

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace vrd::rtl {

std::string FormatFloat(std::string_view format, long double value,
                        const TFormatSettings& settings = FormatSettings());
// The exact amount scaled / 10^scale (0 to 18).
std::string FormatScaled(std::string_view format, int64_t scaled, int scale,
                         const TFormatSettings& settings = FormatSettings());

}  // namespace vrd::rtl
