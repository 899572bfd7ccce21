#pragma once
// Parsing SQL texts as the processor does, for the statement tests: the
// real statement factory is registered for subqueries, and a query stands
// in for the query dataset (its database, session and in-memory setting).

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/expr/sql_services.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/statements/sql_union.h"
#include "tests/support/sql_fakes.h"

namespace vrd::test {

class FakeQuery : public TVRDBaseQuery {
public:
    std::string DatabaseName = "DB";
    std::string SessionName = "Default";
    bool InMemory = false;

    std::string GetDatabaseName() const override { return DatabaseName; }
    std::string GetSessionName() const override { return SessionName; }
    bool GetInMemory() const override { return InMemory; }
};

// The statement of text's first command, parsed by processor (which keeps
// it) as a statement of class T.
template <class T>
T& Parsed(TVRDSQLProcessor& processor, const std::string& text) {
    processor.SetSQLText(text);
    processor.StartRun();
    if (!processor.ParseNextCommand()) throw std::logic_error("no command in: " + text);
    auto* statement = dynamic_cast<T*>(processor.GetCommand());
    if (statement == nullptr) throw std::logic_error("another statement: " + text);
    return *statement;
}

// A processor over a text, with the subquery factory registered.
class StatementParser {
public:
    explicit StatementParser(TVRDBaseQuery* query = nullptr) : processor_(query) {}

    TVRDSQLProcessor& Processor() { return processor_; }
    // Parses the first command of text; the query it makes (it must be one).
    TVRDSQLUnion& ParseQuery(const std::string& text);
    // The one-line form of the first command of text, or "E" and the native
    // code of the parse error it raises.
    std::string QueryTextOf(const std::string& text);

private:
    ScopedSQLUnionFactory unions_{&MakeSQLUnion};
    TVRDSQLProcessor processor_;
};

}  // namespace vrd::test
