#pragma once
// Names for temporary tables and indexes that no other name can clash with.

#include <string>
#include <string_view>

namespace vrd {

// prefix followed by a new GUID in its 38-character text form, e.g.
// "TEMPORARY_INDEX_{0F8FAD5B-D9CB-469F-A165-70867728950E}".
std::string GenerateUniqueName(std::string_view prefix);

}  // namespace vrd
