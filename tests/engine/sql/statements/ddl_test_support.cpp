#include "tests/engine/sql/statements/ddl_test_support.h"

#include "engine/core/base/exception.h"
#include "engine/core/expr/expression.h"
#include "engine/sql/session/database.h"
#include "platform/data/component.h"

namespace vrd::test {

CommandParser::CommandParser() { InstallDefaultExpressionHook(); }

TVRDSQLCommand& CommandParser::Parse(const std::string& text) {
    processor_.SetSQLText(text);
    processor_.StartRun();
    if (!processor_.ParseNextCommand()) throw std::logic_error("no command in: " + text);
    return *processor_.GetCommand();
}

std::string ParseErrorOf(const std::string& text) {
    CommandParser parser;
    try {
        parser.Parse(text);
    } catch (const EVRDException& e) {
        return e.what();
    }
    return "ok";
}

TVRDDatabase* MakeFileDatabase(data::TComponent* owner, const std::string& name, const std::string& path) {
    auto* database = data::MakeComponent<TVRDDatabase>(owner);
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(path);
    database->SilentMode = true;
    database->CreateDatabase();
    database->Open();
    return database;
}

}  // namespace vrd::test
