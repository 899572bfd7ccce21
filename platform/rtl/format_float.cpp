/*
 * Writes a number through a display pattern. The input first becomes a Decimal, a sign with two
 * strings of digits; then a section of the pattern is chosen, parsed into tokens and filled with
 * those digits. The two public functions differ only in how they build the Decimal and share the
 * Format above them. Rounding works on decimal digits and needs the section's number of decimals,
 * so it comes after parsing. The sign travels apart from the digits, which lets a value that
 * rounds to zero lose its minus.
 */
#include "platform/rtl/format_float.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vrd::rtl {
namespace {

// An exact decimal: integer digits (no leading zeros) and fraction digits.
struct Decimal {
    bool negative = false;
    std::string whole;
    std::string fraction;
    bool IsZero() const { return whole.empty() && fraction.find_first_not_of('0') == std::string::npos; }
};

// Zero, infinities and NaN return with both digit strings empty, which IsZero reports as zero.
Decimal FromLongDouble(long double value) {
    Decimal d;
    d.negative = std::signbit(value);
    if (value == 0 || !std::isfinite(value)) return d;
    char buf[64];
    // One digit, the point and 17 more make 18 significant digits. 1234.5 has exponent 3, so point
    // is 4 and the digits split into "1234" and "5" followed by zeros. 0.05 has exponent -2, so
    // point is -1 and one zero goes before the digits of the fraction.
    std::snprintf(buf, sizeof buf, "%.17Le", std::fabs(value));
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    const int point = std::atoi(p + 1) + 1;  // digits before the decimal point
    if (point <= 0) {
        d.fraction = std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        d.whole = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        d.whole = digits.substr(0, static_cast<size_t>(point));
        d.fraction = digits.substr(static_cast<size_t>(point));
    }
    d.whole.erase(0, std::min(d.whole.find_first_not_of('0'), d.whole.size()));
    return d;
}

Decimal FromScaled(int64_t scaled, int scale) {
    Decimal d;
    d.negative = scaled < 0;
    // Unsigned negation gives the magnitude of INT64_MIN as well.
    const uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::string digits = std::to_string(magnitude);
    // Leaves at least one digit before the fraction, so the two substr calls stay in range: 5 at
    // scale 2 becomes "005", split into "0" and "05".
    if (static_cast<int>(digits.size()) <= scale) digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
    d.whole = digits.substr(0, digits.size() - static_cast<size_t>(scale));
    d.fraction = digits.substr(digits.size() - static_cast<size_t>(scale));
    // A whole part of zeros becomes empty, since find_first_not_of then returns npos and min picks
    // the full size. Whether a 0 is shown before the point is left to the pattern.
    d.whole.erase(0, std::min(d.whole.find_first_not_of('0'), d.whole.size()));
    return d;
}

// Rounds to `decimals` fraction digits, halves away from zero.
Decimal Rounded(Decimal d, int decimals) {
    const size_t keep = static_cast<size_t>(decimals);
    // The result has exactly `decimals` fraction digits, padded here if the value has fewer.
    if (d.fraction.size() <= keep) {
        d.fraction.append(keep - d.fraction.size(), '0');
        return d;
    }
    // The first dropped digit alone decides. The sign is not part of the digits, so going up
    // always means away from zero: 1.005 to two decimals gives 1.01, and -1.005 gives -1.01.
    const bool up = d.fraction[keep] >= '5';
    d.fraction.resize(keep);
    if (!up) return d;
    std::string all = d.whole + d.fraction;
    // Carries from the right across the point: trailing nines become zeros and the digit before
    // them goes up. When all are nines a 1 is put in front, so 9.995 to two decimals goes from
    // "999" to "1000", split into "10" and "00".
    int i = static_cast<int>(all.size()) - 1;
    while (i >= 0 && all[static_cast<size_t>(i)] == '9') all[static_cast<size_t>(i--)] = '0';
    if (i >= 0)
        ++all[static_cast<size_t>(i)];
    else
        all.insert(all.begin(), '1');
    d.whole = all.substr(0, all.size() - keep);
    d.fraction = all.substr(all.size() - keep);
    d.whole.erase(0, std::min(d.whole.find_first_not_of('0'), d.whole.size()));
    return d;
}

struct Token {
    enum Kind { Literal, Digit, Point } kind;
    std::string text;  // Literal
    bool required = false;  // Digit: '0'
    bool integer = true;    // Digit: before the point
};

// minInteger counts the integer places from the first "0" on, and minDecimals reaches to the last
// "0" after the point. "#,##0.0#" gives integerPlaces 4, minInteger 1, decimals 2, minDecimals 1
// and grouping.
struct Section {
    std::vector<Token> tokens;
    int integerPlaces = 0;
    int minInteger = 0;
    int decimals = 0;
    int minDecimals = 0;
    bool grouping = false;
};

Section Parse(std::string_view text) {
    Section s;
    bool afterPoint = false;
    bool zeroSeen = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const size_t end = text.find(c, i + 1);
            // A quote without its partner takes the rest of the section as literal text.
            const size_t stop = end == std::string_view::npos ? text.size() : end;
            s.tokens.push_back({Token::Literal, std::string(text.substr(i + 1, stop - i - 1))});
            i = stop;
        } else if (c == '0' || c == '#') {
            Token t{Token::Digit, {}, c == '0', !afterPoint};
            if (afterPoint) {
                ++s.decimals;
                if (c == '0') s.minDecimals = s.decimals;
            } else {
                ++s.integerPlaces;
                if (c == '0') zeroSeen = true;
                if (zeroSeen) ++s.minInteger;
            }
            s.tokens.push_back(t);
        } else if (c == '.' && !afterPoint) {
            afterPoint = true;
            s.tokens.push_back({Token::Point, {}});
        } else if (c == ',' && !afterPoint) {
            s.grouping = true;
        } else {
            // Also reached by a second "." and by a comma after the point, which are therefore
            // copied. Neighbouring characters are joined into one literal token.
            if (s.tokens.empty() || s.tokens.back().kind != Token::Literal) s.tokens.push_back({Token::Literal, {}});
            s.tokens.back().text += c;
        }
    }
    return s;
}

// A ";" inside quotes does not split, and after two splits further ones stay in the third part. At
// least one part is returned, even for an empty format, so the caller may use parts[0] unchecked.
std::vector<std::string_view> Sections(std::string_view format) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';' && parts.size() < 2) {
            parts.push_back(format.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(format.substr(start));
    return parts;
}

std::string Render(const Section& s, const Decimal& value, bool minus, const TFormatSettings& settings) {
    const Decimal d = Rounded(value, s.decimals);
    std::string whole = d.whole;
    if (static_cast<int>(whole.size()) < s.minInteger)
        whole.insert(0, static_cast<size_t>(s.minInteger) - whole.size(), '0');
    // Rounding left exactly s.decimals digits; zeros at the end are dropped down to minDecimals,
    // so 0.5 with "0.##" keeps only "5".
    std::string fraction = d.fraction;
    while (static_cast<int>(fraction.size()) > s.minDecimals && fraction.back() == '0') fraction.pop_back();

    std::string out = minus ? "-" : "";
    size_t next = 0;  // the next integer digit to write
    auto emitDigit = [&](size_t j) {
        out += whole[j];
        // Counts the integer digits still to come, so groups form from the right wherever the
        // comma stood in the pattern: 1234567 gets a separator after the 1 and after the 4.
        const size_t left = whole.size() - 1 - j;
        if (s.grouping && left > 0 && left % 3 == 0) out += settings.ThousandSeparator;
    };
    int place = 0;
    size_t fractionAt = 0;
    for (const Token& t : s.tokens) {
        switch (t.kind) {
            case Token::Literal:
                out += t.text;
                break;
            case Token::Point:
                // With no integer placeholder, as in ".00", nothing else would write the integer
                // digits, so they go out before the separator.
                if (s.integerPlaces == 0)
                    while (next < whole.size()) emitDigit(next++);
                // No separator is written when no decimals remain: 3 with "0.##" is "3".
                if (!fraction.empty()) out += settings.DecimalSeparator;
                break;
            case Token::Digit:
                // With "0" and 1234, mine is 3 at the only placeholder, which writes all four
                // digits. With "####" and 12 it runs -2, -1, 0, 1, so the first two write nothing;
                // this is why it must be signed.
                if (t.integer) {
                    // Placeholder `place` of integerPlaces holds the digit at
                    // whole.size() - integerPlaces + place; the first also the
                    // digits no placeholder holds.
                    const long long mine =
                        static_cast<long long>(whole.size()) - s.integerPlaces + place;
                    while (static_cast<long long>(next) <= mine) emitDigit(next++);
                    ++place;
                } else if (fractionAt < fraction.size()) {
                    out += fraction[fractionAt++];
                }
                break;
        }
    }
    return out;
}

std::string Format(std::string_view format, const Decimal& value, const TFormatSettings& settings) {
    const std::vector<std::string_view> parts = Sections(format);
    // Negative zero carries a sign bit but counts as not negative.
    const bool negative = value.negative && !value.IsZero();
    std::string_view chosen = parts[0];
    bool minus = negative;
    if (negative && parts.size() > 1 && !parts[1].empty()) {
        chosen = parts[1];
        minus = false;
    }
    Section s = Parse(chosen);
    // Zero is judged after rounding to the chosen section's decimals: -0.004 with "0.00" counts as
    // zero and shows no minus.
    const bool zero = Rounded(value, s.decimals).IsZero();
    if (zero && parts.size() > 2 && !parts[2].empty()) return Render(Parse(parts[2]), Decimal{}, false, settings);
    return Render(s, value, minus && !zero, settings);
}

}  // namespace

std::string FormatFloat(std::string_view format, long double value, const TFormatSettings& settings) {
    return Format(format, FromLongDouble(value), settings);
}

std::string FormatScaled(std::string_view format, int64_t scaled, int scale, const TFormatSettings& settings) {
    // The clamp comes before FromScaled, whose string arithmetic needs a scale that is not
    // negative. 123456 at scale 2 stands for 1234.56.
    if (scale < 0) scale = 0;
    if (scale > 18) scale = 18;
    return Format(format, FromScaled(scaled, scale), settings);
}

}  // namespace vrd::rtl
