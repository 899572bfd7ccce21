/*
 * Checks that database errors are raised as EDatabaseError with the formatted text, and that the
 * handler for a caught exception drops the silent abort. What remains goes to the installed
 * handler or, without one, to standard error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/db_errors.h"

namespace vrd::data {
namespace {

TEST(DatabaseErrors, RaisedAsTheFrameworkError) {
    try {
        DatabaseErrorFmt("Duplicate session name '%s'", {"Default"});
        FAIL();
    } catch (const rtl::Exception& e) {
        EXPECT_NE(dynamic_cast<const EDatabaseError*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "Duplicate session name 'Default'");
    }
    EXPECT_THROW(DatabaseError("x"), EDatabaseError);
}

TEST(ExceptionHandler, IgnoresTheSilentAbortAndPassesEverythingElse) {
    std::vector<std::string> seen;
    ScopedExceptionHandler guard([&](const std::exception& e) { seen.push_back(e.what()); });
    // The unary plus turns each lambda into a plain function pointer; without it the three would
    // have different types and could not share one braced list.
    for (auto raise : {+[] { rtl::Abort(); }, +[] { DatabaseError("refused"); }, +[] { throw 42; }}) {
        try {
            raise();
        } catch (...) {
            HandleCurrentException();
        }
    }
    // The abort leaves no entry, and the thrown int, which carries no message, arrives as a
    // general text.
    EXPECT_EQ(seen, (std::vector<std::string>{"refused", "Unknown exception"}));
}

TEST(ExceptionHandler, DefaultWritesTheMessageToStandardError) {
    testing::internal::CaptureStderr();
    HandleException(EDatabaseError("Database name missing"));
    HandleException(rtl::EAbort());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Database name missing\n");
}

}  // namespace
}  // namespace vrd::data
