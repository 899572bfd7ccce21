#pragma once
// What the subcommands that work on a database file share: number options
// with their ranges, engine logs as output lines, the database component.

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/vrdtool/commands.h"

namespace vrd {
class TVRDDatabase;
}

namespace vrdtool {

// The settings "vrdtool create" gives a new file unless told otherwise.
constexpr int32_t kCreatePageSize = 8112;
constexpr int32_t kCreateExtent = 8;
constexpr int32_t kCreateConnections = 500;

// The decimal number of an option's value within low..high; anything else
// is a usage error that names the range.
int32_t ParseNumber(const std::string& option, const std::string& text, int32_t low, int32_t high);

// An engine log (single-byte text, lines ending in CR LF) in UTF-8, each CR
// LF one LF, ending with a line break unless empty.
std::string LogLines(const std::string& log);

// Makes database the subcommand's component on file: silent, named name,
// with the engine key as its password; not opened.
void SetUpDatabase(vrd::TVRDDatabase& database, std::string_view name, const std::string& file,
                   const std::string& key);

// SetUpDatabase, then opens file as the application does: multi-user unless
// singleUser, exclusive when asked.
void OpenDatabase(vrd::TVRDDatabase& database, std::string_view name, const std::string& file, const std::string& key,
                  bool singleUser, bool exclusive);

}  // namespace vrdtool
