/*
 * Checks how CheckEngineError turns an engine code into an exception. A table pairs codes and
 * caller texts with the full message expected, and each raised error is tested for its type, code
 * and text. Zero is tested apart, since it must raise nothing.
 */
#include "engine/sql/session/engine_error.h"

#include <gtest/gtest.h>

namespace vrd {
namespace {

TEST(EngineErrorTest, MessagesCarryTheCodeAndItsText) {
    struct Case {
        int32_t code;
        // Only -8 puts this text in its message; -1 and -12 pass one to show it is dropped.
        // Unlisted codes such as -99 and 5 still raise, with nothing after the number and its
        // space.
        const char* given;
        const char* message;
    };
    const Case cases[] = {
        {-1, "ignored", "Verdanil Engine Error # -1 Error adding record"},
        {-2, "", "Verdanil Engine Error # -2 Error updating record"},
        {-3, "", "Verdanil Engine Error # -3 Error deleting record"},
        {-4, "", "Verdanil Engine Error # -4 Error updating record - record was modified by other process"},
        {-5, "", "Verdanil Engine Error # -5 Error deleting record - record was modified by other process"},
        {-6, "", "Verdanil Engine Error # -6 Error updating record - record was deleted by other process"},
        {-7, "", "Verdanil Engine Error # -7 Error deleting record - record was deleted by other process"},
        {-8, "Field 'A' cannot be null", "Verdanil Engine Error # -8 Field 'A' cannot be null"},
        {-9, "", "Verdanil Engine Error # -9 Cannot update record in temporary mode"},
        {-10, "", "Verdanil Engine Error # -10 Cannot delete record in temporary mode"},
        {-11, "", "Verdanil Engine Error # -11 Cannot cancel operation in temporary mode"},
        {-12, "x", "Verdanil Engine Error # -12 Record is locked"},
        {-13, "", "Verdanil Engine Error # -13 Table is locked"},
        {-99, "x", "Verdanil Engine Error # -99 "},
        {5, "x", "Verdanil Engine Error # 5 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        try {
            CheckEngineError(c.code, c.given);
            ADD_FAILURE() << "nothing raised";
        } catch (const data::EDatabaseError& e) {
            // Caught as the general database error, so the cast proves the engine's own type; the
            // assert stops a null pointer from being read below.
            const auto* engine = dynamic_cast<const EVRDEngineError*>(&e);
            ASSERT_NE(engine, nullptr);
            // Made a std::string so that contents are compared, not pointers.
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(engine->ErrorCode, c.code);
            // ErrorText holds the part after the prefix alone: for -12, "Record is locked".
            EXPECT_EQ("Verdanil Engine Error # " + std::to_string(c.code) + " " + engine->ErrorText, c.message);
        }
    }
}

TEST(EngineErrorTest, CodeZeroRaisesNothing) { EXPECT_NO_THROW(CheckEngineError(0, "anything")); }

}  // namespace
}  // namespace vrd
