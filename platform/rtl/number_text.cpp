/*
 * Reads integers, 80-bit reals and scaled currency from text, and writes integers and currency
 * back as text. Integer text of both widths goes through ParseInteger. Real and currency text
 * share ScanDecimal, which splits it into sign, digits and a power of ten; TextToFloat then hands
 * a rebuilt form to the C library, while TextToCurr stays in decimal digits so that no binary
 * rounding enters. The readers that return bool leave the caller's value untouched when they
 * return false; the StrTo functions wrap them and raise EConvertError instead.
 */
#include "platform/rtl/number_text.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "platform/rtl/errors.h"

namespace vrd::rtl {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The platform's integer reading over `bits` bits (32 or 64): leading blanks,
// a sign, then decimal digits, or "$" / "0x" and hexadecimal digits. Decimal
// text must fit the signed range; hexadecimal text may use every bit and is
// read as two's complement.
bool ParseInteger(std::string_view s, int bits, int64_t& value) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Nothing left after the blanks, sign or prefix means there is no digit: "", "-", "$" and "0x"
    // all stop here, since the loop below would accept them as 0.
    if (i == s.size()) return false;
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : 0xFFFFFFFFu;
    uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        if (hex) {
            int d = HexDigit(s[i]);
            if (d < 0) return false;
            // With 32 bits this tests the top four of them, so leading zeros cost nothing:
            // "$00000000FF" reads as 255, while a ninth significant digit fails.
            if (magnitude >> (bits - 4)) return false;  // a further digit would drop bits
            magnitude = (magnitude << 4) | static_cast<uint64_t>(d);
        } else {
            if (s[i] < '0' || s[i] > '9') return false;
            uint64_t d = static_cast<uint64_t>(s[i] - '0');
            // Anything above 2^(bits-1) is out of range for either sign.
            const uint64_t limit = uint64_t{1} << (bits - 1);
            // Tests before multiplying, so magnitude cannot wrap. For 32 bits the limit is
            // 2147483648: with 214748364 read so far, a further 8 passes (2147483640 / 10 =
            // 214748364) and a 9 fails (2147483639 / 10 = 214748363).
            if (magnitude > (limit - d) / 10) return false;
            magnitude = magnitude * 10 + d;
        }
    }
    if (!hex) {
        const uint64_t limit = uint64_t{1} << (bits - 1);
        // The loop lets 2^(bits-1) itself through because the lowest negative number needs it;
        // without a minus sign it is one too large.
        if (!negative && magnitude == limit) return false;
    }
    // Negating in unsigned arithmetic keeps the lowest value defined, and the mask cuts the result
    // to 32 bits. The casts below then extend the sign, so "$FFFFFFFF" becomes -1 in the 64-bit
    // value too.
    uint64_t result = negative ? (~magnitude + 1) & mask : magnitude & mask;
    if (bits == 32)
        value = static_cast<int32_t>(static_cast<uint32_t>(result));
    else
        value = static_cast<int64_t>(result);
    return true;
}

[[noreturn]] void InvalidInteger(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void InvalidFloat(std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

// A decimal number split from its text: value = digits x 10^exponent, with
// leading zeros of digits removed (empty digits means zero).
struct DecimalText {
    bool negative = false;
    std::string digits;
    int64_t exponent = 0;
};

// Expects a fresh out, because digits are appended and negative is set only when a sign is
// present. For "-0,0150" the digits become "150" with four fraction digits; the trailing zero
// moves out, leaving "15" and an exponent of 1 - 4 = -3.
bool ScanDecimal(std::string_view s, char decimalSeparator, DecimalText& out) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out.negative = s[i++] == '-';
    bool anyDigit = false;
    int64_t fractionDigits = 0;
    bool inFraction = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            // A leading zero is dropped from digits but still counts as a fraction digit below,
            // which keeps the scale right: "0,05" is "5" with exponent -2.
            if (!(out.digits.empty() && c == '0')) out.digits += c;
            if (inFraction) ++fractionDigits;
        } else if (c == decimalSeparator && !inFraction) {
            inFraction = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return false;
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
        bool anyExponentDigit = false;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            anyExponentDigit = true;
            // Stops growing once it reaches 100000, so an exponent of any length cannot overflow;
            // its remaining digits are still consumed.
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (!anyExponentDigit) return false;
        if (negativeExponent) exponent = -exponent;
    }
    while (i < s.size() && s[i] == ' ') ++i;
    if (i != s.size()) return false;
    // Trailing zeros of the digits move into the exponent.
    while (!out.digits.empty() && out.digits.back() == '0') {
        out.digits.pop_back();
        ++exponent;
    }
    out.exponent = exponent - fractionDigits;
    return true;
}

locale_t CLocale() {
    // Created on the first call and shared from then on; the language makes this initialisation
    // safe between threads.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

bool TryStrToInt(std::string_view text, int32_t& value) {
    int64_t v;
    if (!ParseInteger(text, 32, v)) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool TryStrToInt64(std::string_view text, int64_t& value) { return ParseInteger(text, 64, value); }

int32_t StrToInt(std::string_view text) {
    int32_t v;
    if (!TryStrToInt(text, v)) InvalidInteger(text);
    return v;
}

int64_t StrToInt64(std::string_view text) {
    int64_t v;
    if (!TryStrToInt64(text, v)) InvalidInteger(text);
    return v;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string UIntToStr(uint64_t value) { return std::to_string(value); }

bool TextToFloat(std::string_view text, long double& value, const TFormatSettings& settings) {
    DecimalText d;
    if (!ScanDecimal(text, settings.DecimalSeparator, d)) return false;
    if (d.digits.empty()) {
        value = d.negative ? -0.0L : 0.0L;
        return true;
    }
    // The position of the leading digit decides overflow and underflow before
    // any conversion: beyond the 80-bit range is an error, far below it is 0.
    const int64_t magnitude = d.exponent + static_cast<int64_t>(d.digits.size());
    // The leading digit stands at 10^(magnitude-1), so "123" has magnitude 3. A magnitude of
    // exactly 4933 may or may not fit, which the isinf test after the conversion settles.
    if (magnitude > 4933) return false;
    if (magnitude < -4960) {
        value = d.negative ? -0.0L : 0.0L;
        return true;
    }
    // The rebuilt text has no decimal separator, so the regional one never reaches the C library:
    // "-1,5" is passed on as "-15e-1".
    std::string normal = (d.negative ? "-" : "") + d.digits + "e" + std::to_string(d.exponent);
    long double v = strtold_l(normal.c_str(), nullptr, CLocale());
    if (std::isinf(v)) return false;
    value = v;
    return true;
}

long double StrToFloat(std::string_view text, const TFormatSettings& settings) {
    long double v;
    if (!TextToFloat(text, v, settings)) InvalidFloat(text);
    return v;
}

bool TextToCurr(std::string_view text, int64_t& scaled, const TFormatSettings& settings) {
    DecimalText d;
    if (!ScanDecimal(text, settings.DecimalSeparator, d)) return false;
    // Exact decimal arithmetic: the ten-thousandths are digits x 10^(exponent+4).
    const int64_t shift = d.exponent + 4;
    if (d.digits.empty()) {
        scaled = 0;
        return true;
    }
    // The scaled limit, 2^63, has 19 digits, so a longer whole part cannot fit. Testing first also
    // bounds the zeros appended below: without it "1e99999" would build a huge string.
    if (static_cast<int64_t>(d.digits.size()) + shift > 19) return false;
    std::string whole;
    bool roundUp = false;
    if (shift >= 0) {
        whole = d.digits + std::string(static_cast<size_t>(shift), '0');
    } else if (-shift > static_cast<int64_t>(d.digits.size())) {
        whole = "0";  // below half of one ten-thousandth
    } else {
        size_t keep = d.digits.size() - static_cast<size_t>(-shift);
        // "0,00015" has digits "15" and shift -1, so whole is "1" and rest is "5": a tie on an odd
        // digit, giving 2. "0,00025" is a tie on an even digit and also gives 2. When keep is 0,
        // whole is "0", which counts as even.
        whole = keep ? d.digits.substr(0, keep) : "0";
        std::string rest = d.digits.substr(keep);
        // rest has no trailing zeros: exactly "5" is a tie, halves go to even.
        if (rest[0] > '5' || (rest[0] == '5' && rest.size() > 1))
            roundUp = true;
        else if (rest == "5")
            roundUp = (whole.back() - '0') % 2 == 1;
    }
    uint64_t magnitude = 0;
    for (char c : whole) {
        uint64_t digit = static_cast<uint64_t>(c - '0');
        if (magnitude > (~uint64_t{0} - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    // Rounding comes before the range test so that a value pushed up to the limit is still caught.
    if (roundUp) ++magnitude;
    const uint64_t limit = uint64_t{1} << 63;
    // A magnitude of 2^63 is accepted only with a minus sign, as the lowest int64_t.
    if (magnitude > limit || (!d.negative && magnitude == limit)) return false;
    scaled = d.negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
    return true;
}

int64_t StrToCurr(std::string_view text, const TFormatSettings& settings) {
    int64_t v;
    if (!TextToCurr(text, v, settings)) InvalidFloat(text);
    return v;
}

std::string CurrToStr(int64_t scaled, const TFormatSettings& settings) {
    const bool negative = scaled < 0;
    // Negated as unsigned because the lowest int64_t has no positive counterpart.
    const uint64_t magnitude = negative ? ~static_cast<uint64_t>(scaled) + 1 : static_cast<uint64_t>(scaled);
    std::string s = negative ? "-" : "";
    s += std::to_string(magnitude / kCurrencyScale);
    // Adding the scale keeps the leading zeros: a remainder of 5 becomes "10005", and dropping the
    // first character leaves "0005".
    std::string fraction = std::to_string(magnitude % kCurrencyScale + kCurrencyScale).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) s += settings.DecimalSeparator + fraction;
    return s;
}

}  // namespace vrd::rtl
