#pragma once
// Real numbers to text in the platform's forms (FloatToText and friends).
//
//   ffGeneral   shortest of fixed and scientific; `precision` significant
//               digits (at most 18); trailing zeros dropped; scientific when
//               the decimal exponent is above `precision` or below -3
//               (0.0001 is fixed, 0.00001 is 1E-5); `digits` is the minimum
//               count of exponent digits; no "+" in the exponent.
//   ffExponent  "-d.dddE+ddd": `precision` significant digits, the exponent
//               always signed with at least `digits` digits.
//   ffFixed     `digits` decimals after rounding to `precision` significant
//               digits; scientific once the integer part has more than
//               `precision` digits.
//   ffNumber    as ffFixed with thousand separators.
//   ffCurrency  as ffNumber with the currency string placed by
//               CurrencyFormat / NegCurrFormat.
//
// Infinities and NaN give "INF", "-INF" and "NAN".

#include <string>

#include "platform/rtl/format_settings.h"

namespace vrd::rtl {

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

std::string FloatToText(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings = FormatSettings());

// 15 significant digits, general form, the regional decimal separator.
std::string FloatToStr(long double value, const TFormatSettings& settings = FormatSettings());

}  // namespace vrd::rtl
