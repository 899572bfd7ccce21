/*
 * Runs a text through a new parser and returns the engine's error message, or "ok", so that tests
 * can compare failures as plain strings.
 */
#include "tests/engine/sql/statements/ddl_test_support.h"

#include "engine/core/base/exception.h"
#include "engine/core/expr/expression.h"
#include "tests/engine/sql/statements/statement_test_support.h"

namespace vrd::test {

CommandParser::CommandParser() { InstallDefaultExpressionHook(); }

TVRDSQLCommand& CommandParser::Parse(const std::string& text) {
    return Parsed<TVRDSQLCommand>(processor_, text);
}

std::string ParseErrorOf(const std::string& text) {
    CommandParser parser;
    try {
        parser.Parse(text);
    } catch (const EVRDException& e) {
        // Exceptions of other types are not caught and reach the calling test.
        return e.what();
    }
    return "ok";
}

}  // namespace vrd::test
