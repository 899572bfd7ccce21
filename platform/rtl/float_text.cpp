/*
 * Writes a real number by first reducing it to a rounded string of decimal digits and a power of
 * ten, then laying those digits out as text. FloatToText settles NaN, infinities and the precision
 * limits before it picks a layout. General and exponent forms round with ToDecimal; the fixed,
 * number and currency forms go through RoundFixed, which turns a count of decimals into a count of
 * significant digits. FixedParts and Scientific only place digits and never round, so they must
 * receive a decimal that is already rounded.
 */
#include "platform/rtl/float_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vrd::rtl {
namespace {

constexpr int kMaxPrecision = 18;

// The value as decimal digits d1 d2 ... dn with value = 0.d1d2...dn * 10^exponent,
// rounded to `precision` significant digits, trailing zeros removed.
struct Decimal {
    bool negative = false;
    std::string digits;  // empty for zero
    // The point stands before the first digit: 123.45 is "12345" with exponent 3, and 0.05 is "5"
    // with exponent -1.
    int exponent = 0;
};

// Like the platform, the value is first written with 18 significant digits
// and then rounded in decimal, halves away from zero: 2.25 and 0.15 round up
// to 2.3 and 0.2 at one decimal.
Decimal ToDecimal(long double value, int precision) {
    Decimal d;
    d.negative = std::signbit(value);
    // Negative zero leaves here with its sign set and no digits, so callers check the digits
    // before they write a minus.
    if (value == 0) return d;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*Le", kMaxPrecision - 1, std::fabs(value));
    // buf is "d.ddddde[+-]xx"
    std::string mantissa;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') mantissa += *p;
    // The printed form has one digit before the point and Decimal has none, hence one more:
    // 1.5e+02 becomes 0.15 with exponent 3.
    int exp10 = std::atoi(p + 1) + 1;
    if (precision < static_cast<int>(mantissa.size())) {
        // The first dropped digit alone decides. The precision must be at least 1, which both
        // callers ensure.
        bool up = mantissa[precision] >= '5';
        mantissa.resize(precision);
        if (up) {
            int i = precision - 1;
            while (i >= 0 && mantissa[i] == '9') mantissa[i--] = '0';
            if (i >= 0) {
                ++mantissa[i];
            } else {
                // The carry ran through every digit: 9.99 at two digits turns "99" into "00", then
                // "10" with the exponent raised from 1 to 2, which is 10.
                mantissa.insert(mantissa.begin(), '1');
                mantissa.pop_back();
                ++exp10;
            }
        }
    }
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    d.digits = mantissa;
    d.exponent = exp10;
    return d;
}

std::string Exponent(int exponent, int minDigits, bool plusSign) {
    std::string s = "E";
    if (exponent < 0)
        s += '-';
    else if (plusSign)
        s += '+';
    std::string num = std::to_string(std::abs(exponent));
    if (static_cast<int>(num.size()) < minDigits) num.insert(0, minDigits - num.size(), '0');
    return s + num;
}

std::string Scientific(const Decimal& d, int precision, int minExpDigits, bool plusSign, bool padZeros,
                       char decimalSeparator) {
    std::string digits = d.digits.empty() ? "0" : d.digits;
    // ToDecimal strips trailing zeros, so they are put back here: 1.5 at precision 4 shows 1.500.
    if (padZeros && static_cast<int>(digits.size()) < precision) digits.append(precision - digits.size(), '0');
    std::string s;
    if (d.negative && !d.digits.empty()) s += '-';
    s += digits[0];
    if (digits.size() > 1) {
        s += decimalSeparator;
        s.append(digits, 1, std::string::npos);
    }
    int exponent = d.digits.empty() ? 0 : d.exponent - 1;
    return s + Exponent(exponent, minExpDigits, plusSign);
}

// Integer part and `decimals` fraction digits of an already rounded decimal.
void FixedParts(const Decimal& d, int decimals, std::string& intPart, std::string& fracPart) {
    intPart.clear();
    fracPart.clear();
    if (d.exponent > 0) {
        for (int i = 0; i < d.exponent; ++i) intPart += i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0';
    } else {
        intPart = "0";
    }
    for (int i = 0; i < decimals; ++i) {
        // A negative index stands for a zero between the point and the first digit: 0.05 has
        // exponent -1, so its decimals read indexes -1 and 0, giving "05".
        int index = d.exponent + i;
        fracPart += (index >= 0 && index < static_cast<int>(d.digits.size())) ? d.digits[index] : '0';
    }
    if (d.digits.empty()) intPart = "0";
}

std::string Group(const std::string& intPart, char thousandSeparator) {
    std::string s;
    int n = static_cast<int>(intPart.size());
    for (int i = 0; i < n; ++i) {
        // Counts the digits still to come, so the first group may be short: 1234567 is split
        // before the 2 and the 5.
        if (i > 0 && (n - i) % 3 == 0) s += thousandSeparator;
        s += intPart[i];
    }
    return s;
}

// Rounds to `decimals` places after the point (and at most kMaxPrecision
// significant digits overall).
Decimal RoundFixed(long double value, int precision, int decimals) {
    Decimal probe = ToDecimal(value, kMaxPrecision);
    // For 123.456 with 2 decimals this is 3 + 2 = 5 digits, giving 123.46.
    int significant = probe.digits.empty() ? 1 : probe.exponent + decimals;
    if (significant > precision) significant = precision;
    if (significant < 1) {
        // Everything is below the last shown decimal: it may round up to it.
        Decimal d;
        d.negative = probe.negative;
        long double scaled = std::fabs(value) * std::pow(10.0L, decimals);
        // ToDecimal cannot round to zero digits, so the choice is made here. With 2 decimals,
        // 0.006 scales to 0.6 and becomes 0.01, while 0.004 scales to 0.4 and stays zero.
        if (scaled >= 0.5L) {
            d.digits = "1";
            d.exponent = -decimals + 1;
        }
        return d;
    }
    return ToDecimal(value, significant);
}

}  // namespace

std::string FloatToText(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (precision > kMaxPrecision) precision = kMaxPrecision;
    if (precision < 1) precision = 1;
    const char ds = settings.DecimalSeparator;

    switch (format) {
        case TFloatFormat::ffGeneral: {
            Decimal d = ToDecimal(value, precision);
            if (d.digits.empty()) return "0";
            // The exponent is tested after rounding. At precision 15, 1e14 has exponent 15 and is
            // written out, while 1e15 has 16 and becomes 1E15.
            if (d.exponent > precision || d.exponent < -3)
                return Scientific(d, precision, digits, false, false, ds);
            std::string intPart, fracPart;
            int decimals = static_cast<int>(d.digits.size()) - d.exponent;
            FixedParts(d, decimals > 0 ? decimals : 0, intPart, fracPart);
            std::string s = d.negative ? "-" : "";
            s += intPart;
            if (!fracPart.empty()) s += ds + fracPart;
            return s;
        }
        case TFloatFormat::ffExponent: {
            Decimal d = ToDecimal(value, precision);
            return Scientific(d, precision, digits, true, true, ds);
        }
        case TFloatFormat::ffFixed:
        case TFloatFormat::ffNumber:
        case TFloatFormat::ffCurrency: {
            Decimal probe = ToDecimal(value, precision);
            // In these forms digits counts decimals, so the exponent gets no minimum width:
            // 1234567 at precision 5 gives 1.2346E+6, without grouping or currency string.
            if (!probe.digits.empty() && probe.exponent > precision)
                return Scientific(probe, precision, 0, true, true, ds);
            if (digits < 0) digits = 0;
            if (digits > kMaxPrecision) digits = kMaxPrecision;
            // Precision may run out before the decimals do: 1234.567 at precision 5 with 3
            // decimals rounds to 1234.6 and is shown as 1234.600.
            Decimal d = RoundFixed(value, precision, digits);
            std::string intPart, fracPart;
            FixedParts(d, digits, intPart, fracPart);
            // A negative value that rounds to zero loses its sign, so -0.001 with 2 decimals also
            // takes the positive currency layout.
            bool negative = d.negative && !d.digits.empty();
            if (format != TFloatFormat::ffFixed) intPart = Group(intPart, settings.ThousandSeparator);
            std::string number = intPart;
            if (digits > 0) number += ds + fracPart;
            if (format != TFloatFormat::ffCurrency) return negative ? "-" + number : number;
            const std::string& c = settings.CurrencyString;
            if (!negative) {
                switch (settings.CurrencyFormat) {
                    case 0: return c + number;
                    case 1: return number + c;
                    case 2: return c + " " + number;
                    default: return number + " " + c;
                }
            }
            // The number carries no sign of its own; each pattern adds the minus or the
            // parentheses. Values outside 0 to 14 share the last pattern.
            switch (settings.NegCurrFormat) {
                case 0: return "(" + c + number + ")";
                case 1: return "-" + c + number;
                case 2: return c + "-" + number;
                case 3: return c + number + "-";
                case 4: return "(" + number + c + ")";
                case 5: return "-" + number + c;
                case 6: return number + "-" + c;
                case 7: return number + c + "-";
                case 8: return "-" + number + " " + c;
                case 9: return "-" + c + " " + number;
                case 10: return number + " " + c + "-";
                case 11: return c + " " + number + "-";
                case 12: return c + " -" + number;
                case 13: return number + "- " + c;
                case 14: return "(" + c + " " + number + ")";
                default: return "(" + number + " " + c + ")";
            }
        }
    }
    // Each enumerator returns above, so only a value outside the enumeration gets here and yields
    // an empty text.
    return {};
}

std::string FloatToStr(long double value, const TFormatSettings& settings) {
    // Fifteen digits hide the binary noise of a double: 0.1 + 0.2 shows as 0.3.
    return FloatToText(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

}  // namespace vrd::rtl
