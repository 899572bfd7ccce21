/*
 * Checks that a generated name is the given prefix followed by a braced uppercase GUID, and that
 * two calls differ.
 */
#include "engine/core/base/unique_name.h"

#include <gtest/gtest.h>

#include <regex>

namespace vrd {
namespace {

TEST(GenerateUniqueName, PrefixThenANewGuidInBraces) {
    std::string a = GenerateUniqueName("TEMPORARY_INDEX_");
    std::string b = GenerateUniqueName("TEMPORARY_INDEX_");
    const std::regex form("TEMPORARY_INDEX_\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    // 16 prefix characters, then 32 digits, 4 hyphens and 2 braces.
    EXPECT_EQ(a.size(), 16u + 38u);
    EXPECT_NE(a, b);
    EXPECT_EQ(GenerateUniqueName("").size(), 38u);
}

}  // namespace
}  // namespace vrd
