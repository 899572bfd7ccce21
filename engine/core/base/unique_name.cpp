/*
 * Joins prefix and a fresh GUID's text, without checking for existing names.
 */
#include "engine/core/base/unique_name.h"

#include "platform/rtl/guid.h"

namespace vrd {

std::string GenerateUniqueName(std::string_view prefix) {
    return std::string(prefix) + rtl::GUIDToString(rtl::CreateGUID());
}

}  // namespace vrd
