#include "engine/core/values/decimal_rounding.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vrd {

const std::array<TRoundingModeName, 10> RoundingModeNames = {{
    {"None", "No rounding."},
    {"HalfEven", "Round to nearest or to even whole number (a.k.a Bankers) "},
    {"HalfPos", "Round to nearest or toward positive"},
    {"HalfNeg", "Round to nearest or toward negative"},
    {"HalfDown", "Round to nearest or toward zero"},
    {"HalfUp", "Round to nearest or away from zero"},
    {"RndNeg", "Round toward negative. (a.k.a. Floor) "},
    {"RndPos", "Round toward positive. (a.k.a. Ceil ) "},
    {"RndDown", "Round toward zero. (a.k.a. Trunc) "},
    {"RndUp", "Round away from zero."},
}};

bool IsNanOrInfinite(long double value) {
    // The 80-bit layout: 64-bit significand (with its explicit integer bit),
    // then sign and 15-bit exponent. Read from the bits so that encodings a
    // damaged record may hold are classified as the processor would see them.
    static_assert(sizeof(long double) >= 10);
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof bytes);
    uint64_t significand;
    std::memcpy(&significand, bytes, 8);
    unsigned exponent = (bytes[8] | (bytes[9] << 8)) & 0x7FFF;
    return exponent == 0x7FFF && significand != 0;
}

namespace {

// Nearest whole number, ties to even (the processor's default rounding).
// Kept as a real: a scaled value beyond the 64-bit integer range is whole
// already and stays itself instead of overflowing a conversion.
long double Nearest(long double x) { return std::nearbyintl(x); }

}  // namespace

long double RoundDecimal(long double value, int32_t digits, double maxRelErr, uint8_t mode) {
    if (IsNanOrInfinite(value) || mode == kRoundNone) return value;
    long double power = 1;
    for (int64_t k = std::llabs(int64_t{digits}); k > 0 && std::isfinite(power); --k) power *= 10;
    const long double tolerance = std::fabs(value * static_cast<long double>(maxRelErr));
    long double s;
    long double e;
    if (digits >= 0) {
        s = value * power;
        e = tolerance * power;
    } else {
        s = value / power;
        e = tolerance / power;
    }
    if (!std::isfinite(s) || !std::isfinite(e)) return value;  // no digit to drop at that position
    // A tolerance of half a unit or more would make every value a tie and
    // move whole numbers (1E13 to two places would become 1E13 + 0.01): the
    // value holds no reliable digit at that position, so round it plainly.
    if (e >= 0.5L) e = 0;
    long double i;
    switch (mode) {
        case kRoundHalfEven:
            i = Nearest(s - e);
            if (std::fmod(i, 2.0L) != 0) i = Nearest(s + e);
            break;
        case kRoundHalfPos: i = Nearest(s + e); break;
        case kRoundHalfNeg: i = Nearest(s - e); break;
        case kRoundHalfDown: i = Nearest(std::fabs(s) - e); break;
        case kRoundHalfUp: i = Nearest(std::fabs(s) + e); break;
        case kRoundRndNeg: i = Nearest(s + e - 0.5L); break;
        case kRoundRndPos: i = Nearest(s - e + 0.5L); break;
        case kRoundRndDown: i = Nearest(std::fabs(s) + e - 0.5L); break;
        case kRoundRndUp: i = Nearest(std::fabs(s) - e + 0.5L); break;
        default: i = Nearest(s); break;
    }
    long double r;
    if (digits >= 0)
        r = i / power;
    else
        r = (i == 0) ? i : i * power;  // 0 times an overflowed power stays 0
    switch (mode) {
        case kRoundHalfDown:
        case kRoundHalfUp:
        case kRoundRndDown:
        case kRoundRndUp:
            if (value < 0) r = -r;
            break;
        default: break;
    }
    return r;
}

long double RoundDecimalDefault(double value, int32_t digits, uint8_t mode) {
    return RoundDecimal(value, digits, kDefaultMaxRelErr, mode);
}

}  // namespace vrd
