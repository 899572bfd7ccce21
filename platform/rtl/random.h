#pragma once
// The platform's seedable random generator: one process-wide 32-bit linear
// congruential sequence. The same seed gives the same numbers on every run,
// which tests rely on; it is not for secrets.

#include <cstdint>

namespace vrd::rtl {

// The generator's state. Setting it restarts the sequence.
int32_t RandSeed();
void SetRandSeed(int32_t seed);

// Seeds the generator from the clock.
void Randomize();

// A whole number from 0 to range - 1; 0 when range is not positive.
int32_t Random(int32_t range);
// A real from 0 up to (not including) 1.
double Random();

}  // namespace vrd::rtl
