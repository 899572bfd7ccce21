#pragma once
// What the subcommands that work on a database file share: number options
// with their ranges, engine logs as output lines.

#include <cstdint>
#include <string>

#include "tools/vrdtool/commands.h"

namespace vrdtool {

// The decimal number of an option's value within low..high; anything else
// is a usage error that names the range.
int32_t ParseNumber(const std::string& option, const std::string& text, int32_t low, int32_t high);

// An engine log (single-byte text, lines ending in CR LF) in UTF-8, each CR
// LF one LF, ending with a line break unless empty.
std::string LogLines(const std::string& log);

}  // namespace vrdtool
