#pragma once
// The text of a result value under its column letter, as the script's
// expected lines write it:
//   any letter  null               NULL
//   I           integers           decimal
//               reals, CURRENCY    cut toward zero, in decimal
//               LOGICAL            1 or 0
//               texts              their leading decimal integer, else 0
//               dates and times    the engine's conversion to an integer
//   R           every value        its number with three decimals and a point
//                                  (texts: their leading decimal number, else 0)
//   T           texts              the text; the empty text is "(empty)"
//               anything else      the engine's conversion to text, with a point
//                                  as decimal separator
// In T texts every character below 0x20 or above 0x7E becomes '@', so the
// texts are plain ASCII whatever the value held. The decimal point is fixed
// by the script format: this is the one place where the tool does not print
// the regional forms.

#include <string>

#include "engine/core/values/variant.h"

namespace vrdtool::slt {

// type is 'I', 'R' or 'T'. Values no rule converts raise the engine's
// conversion error.
std::string FormatValue(const vrd::TVRDVariant& value, char type);

}  // namespace vrdtool::slt
