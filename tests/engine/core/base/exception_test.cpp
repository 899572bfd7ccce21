/*
 * Checks the text and code carried by EVRDException, which appends the native error code to its
 * message. A fixed message and a formatted one pad short codes differently, so text comparisons
 * must take the constructor into account.
 */
#include "engine/core/base/exception.h"

#include <gtest/gtest.h>

namespace vrd {
namespace {

TEST(EVRDException, FixedMessageEndsWithZeroPaddedCode) {
    EVRDException e(20056, "Buffer size exceeded");
    EXPECT_STREQ(e.what(), "Buffer size exceeded - Native error: 20056");
    EXPECT_EQ(e.NativeError, 20056);
    EXPECT_STREQ(EVRDException(42, "x").what(), "x - Native error: 00042");
}

// The code is padded to five places with blanks here, so 42 is preceded by three extra blanks,
// where the fixed form writes 00042.
TEST(EVRDException, FormattedMessageEndsWithBlankPaddedCode) {
    EVRDException e(30113, "Unsupported Variant Type %s", {16384});
    EXPECT_STREQ(e.what(), "Unsupported Variant Type 16384 - Native error: 30113");
    EXPECT_EQ(e.NativeError, 30113);
    EXPECT_STREQ(EVRDException(42, "x %d", {1}).what(), "x 1 - Native error:    42");
}

// A bad format must not hide the original failure, so the raw format text and the native code both
// survive.
TEST(EVRDException, FormatThatDoesNotFitItsArgumentsIsReportedNotRaised) {
    EVRDException missing(10100, "Field '%s' not found", {});
    EXPECT_STREQ(missing.what(), "Field '%s' not found Arguments are invalid! - Native error: 10100");
    EVRDException wrongKind(10101, "Count %d", {"text"});
    EXPECT_STREQ(wrongKind.what(), "Count %d Arguments are invalid! - Native error: 10101");
}

TEST(EVRDException, IsAPlatformException) {
    try {
        throw EVRDException(20094, "Too many connections");
    } catch (const rtl::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Native error: 20094"), std::string::npos);
    }
}

}  // namespace
}  // namespace vrd
