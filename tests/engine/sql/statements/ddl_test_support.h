#pragma once
// Parsing a statement from its text through the processor, for tests of the
// parsed forms and parse errors of the data-change, definition and
// transaction statements; subqueries parse through the real statement
// factory.

#include <stdexcept>
#include <string>

#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/statements/sql_command.h"
#include "engine/sql/statements/sql_union.h"
#include "tests/support/sql_fakes.h"

namespace vrd::test {

class CommandParser {
public:
    // Installs the default-expression hook, as the engine's start-up does.
    CommandParser();

    // The values the text's parameter marks take.
    TVRDSQLParams& Params() { return processor_.Params(); }
    // The statement of the first command of text (a parse error raises).
    TVRDSQLCommand& Parse(const std::string& text);
    template <class T>
    T& ParseAs(const std::string& text) {
        auto* statement = dynamic_cast<T*>(&Parse(text));
        if (statement == nullptr) throw std::logic_error("another statement: " + text);
        return *statement;
    }

private:
    ScopedSQLUnionFactory unions_{&MakeSQLUnion};
    TVRDSQLProcessor processor_{nullptr};
};

// form(statement) for the statement of class T that text parses to, or the
// message of what parsing it raised.
template <class T, class Form>
std::string FormOf(CommandParser& parser, const std::string& text, Form form) {
    try {
        return form(parser.ParseAs<T>(text));
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The whole message of the parse error of text's first command, or "ok".
std::string ParseErrorOf(const std::string& text);

}  // namespace vrd::test
