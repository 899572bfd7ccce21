#include "tests/engine/sql/statements/statement_test_support.h"

#include <stdexcept>

#include "engine/core/base/exception.h"
#include "engine/sql/statements/statement_text.h"

namespace vrd::test {

TVRDSQLUnion& StatementParser::ParseQuery(const std::string& text) {
    processor_.SetSQLText(text);
    processor_.StartRun();
    if (!processor_.ParseNextCommand()) throw std::logic_error("no command in: " + text);
    auto* query = dynamic_cast<TVRDSQLUnion*>(processor_.GetCommand());
    if (query == nullptr) throw std::logic_error("not a query: " + text);
    return *query;
}

std::string StatementParser::QueryTextOf(const std::string& text) {
    try {
        return QueryText(ParseQuery(text));
    } catch (const EVRDException& e) {
        return "E" + std::to_string(e.NativeError);
    }
}

}  // namespace vrd::test
