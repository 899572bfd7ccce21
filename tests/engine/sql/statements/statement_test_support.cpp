/*
 * Parses a SQL text through the parser's own processor and flattens the query or its engine error
 * to one string; Parsed's logic_error passes through.
 */
#include "tests/engine/sql/statements/statement_test_support.h"

#include "engine/core/base/exception.h"
#include "engine/sql/statements/statement_text.h"

namespace vrd::test {

TVRDSQLUnion& StatementParser::ParseQuery(const std::string& text) { return Parsed<TVRDSQLUnion>(processor_, text); }

std::string StatementParser::QueryTextOf(const std::string& text) {
    try {
        return QueryText(ParseQuery(text));
    } catch (const EVRDException& e) {
        return "E" + std::to_string(e.NativeError);
    }
}

}  // namespace vrd::test
