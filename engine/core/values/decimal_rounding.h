#pragma once
// Decimal rounding of reals with nine rounding modes (the SQL ROUND).
//
// Binary reals rarely hold decimal fractions exactly (2.675 is stored a
// little below 2.675), so the decision point is widened by a tolerance
// proportional to the value's magnitude: a value that is a decimal half
// within maxRelErr of itself rounds as an exact half. Where that tolerance
// reaches half a unit of the kept digits (values of about 9E14 units and
// more), the value holds no reliable digit there and rounds to the nearest
// without it.

#include <array>
#include <cstdint>

namespace vrd {

// Rounding modes; each but None has an SQL keyword equal to its name in
// upper case (HALFEVEN ... RNDUP).
enum : uint8_t {
    kRoundNone = 0,
    kRoundHalfEven = 1,  // to nearest, ties to even (the default of ROUND)
    kRoundHalfPos = 2,   // to nearest, ties toward positive
    kRoundHalfNeg = 3,   // to nearest, ties toward negative
    kRoundHalfDown = 4,  // to nearest, ties toward zero
    kRoundHalfUp = 5,    // to nearest, ties away from zero
    kRoundRndNeg = 6,    // floor
    kRoundRndPos = 7,    // ceiling
    kRoundRndDown = 8,   // truncate
    kRoundRndUp = 9,     // away from zero
};

struct TRoundingModeName {
    const char* Name;
    const char* Description;
};

// Name and description of modes 0 to 9, as the engine keeps them.
extern const std::array<TRoundingModeName, 10> RoundingModeNames;

// The relative tolerance of RoundDecimalDefault: about 2.5 units in the last
// place of a double.
constexpr double kDefaultMaxRelErr = 5.481726184209375E-16;

// Rounds value to digits decimal places (a negative count rounds to tens,
// hundreds, ...). NaNs, infinities and mode None come back unchanged, and so
// does a value too large to scale (already whole at that position).
long double RoundDecimal(long double value, int32_t digits, double maxRelErr, uint8_t mode);
long double RoundDecimalDefault(double value, int32_t digits, uint8_t mode);

// True for NaNs and infinities (all exponent bits set).
bool IsNanOrInfinite(long double value);

}  // namespace vrd
