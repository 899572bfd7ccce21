#pragma once
// The primary weights of the single-byte characters, for the comparisons of
// stored texts that settle most answers in place (an index page search
// compares its searched key with a dozen entries): where two texts first
// differ, two characters of different primary weights decide their order as
// CompareStringAnsi would, whatever follows. Kept apart from collation.h,
// which much of the engine includes.

#include <array>
#include <cstdint>

namespace vrd::rtl {

// The weight of a character that expands to several (æ, œ, ß): it cannot
// settle a comparison by itself.
inline constexpr uint16_t kNoQuickPrimary = 0xFFFF;

// The primary weight of each Windows-1252 byte, 0 for one without a primary
// weight (passed over by the comparison), kNoQuickPrimary for one that
// expands.
const std::array<uint16_t, 256>& AnsiPrimaries();

}  // namespace vrd::rtl
