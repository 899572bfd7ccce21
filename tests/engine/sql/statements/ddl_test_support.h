#pragma once
// Parsing a statement from its text through the processor, for tests of the
// parsed forms and parse errors of the definition and transaction
// statements.

#include <stdexcept>
#include <string>

#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/statements/sql_command.h"

namespace vrd::test {

class CommandParser {
public:
    // Installs the default-expression hook, as the engine's start-up does.
    CommandParser();

    // The statement of the first command of text (a parse error raises).
    TVRDSQLCommand& Parse(const std::string& text);
    template <class T>
    T& ParseAs(const std::string& text) {
        auto* statement = dynamic_cast<T*>(&Parse(text));
        if (statement == nullptr) throw std::logic_error("another statement: " + text);
        return *statement;
    }

private:
    TVRDSQLProcessor processor_{nullptr};
};

// The whole message of the parse error of text's first command, or "ok".
std::string ParseErrorOf(const std::string& text);

}  // namespace vrd::test
