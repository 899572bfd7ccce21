#pragma once
// Money is exact: a binary amount (a FLOAT column, a value typed into an
// editor) becomes whole cents before anything shows or spells it, and no
// computation runs in binary floats.

#include <cmath>

namespace quarvel {

// The amount in whole cents, correctly rounded (halves away from zero, on
// the exact binary value: 1.005 is 100 cents, for it lies just below the
// half). Non-finite amounts give 0; magnitudes beyond 9e16 are clamped.
inline long long RoundToCents(double amount) {
    if (!std::isfinite(amount)) return 0;
    const long double magnitude = std::fabs(static_cast<long double>(amount));
    // The 53-bit value times 100 fits the 64-bit mantissa of long double:
    // the product is exact and only the final rounding happens.
    const long long cents = magnitude < 9.0e16L ? std::llroundl(magnitude * 100.0L) : 9000000000000000000LL;
    return amount < 0 ? -cents : cents;
}

}  // namespace quarvel
