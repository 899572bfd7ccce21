// The parsing steps every statement shares, through a statement that only
// reads a table name, as UPDATE and the table statements do.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/sqltext/lexer.h"
#include "engine/sql/statements/sql_command.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

// Parse hands its fields straight to ParseTableName and reads nothing further, so the token that
// helper stopped at is still the lexer's current one. Execute stays empty because these tests only
// parse.
class TableNameStatement : public TVRDSQLCommand {
public:
    TableNameStatement(CreateKey key, TVRDLexer& lexer, TVRDBaseQuery* query) : TVRDSQLCommand(key, lexer, query) {}
    std::string Database, Table, Password, Alias;
    bool Memory = false;
    void Parse() override { ParseTableName(Database, Table, Memory, Password, Alias); }
    void Execute(TVRDBaseQuery*, bool, bool, bool&, TVRDAO*, TVRDCursor*) override {}
};

// database|table|memory|password|alias|the token after them
std::string ParseTableNameOf(const std::string& text) {
    TVRDLexer lexer(text, true, nullptr);
    lexer.NextCommand();
    auto s = TVRDSQLCommand::Create<TableNameStatement>(lexer, nullptr);
    TToken rest;
    // Create has run Parse by now, so this token shows where the table name ended. In [Order] "x"
    // it is x, with Alias empty.
    lexer.GetCurrentToken(rest);
    return s->Database + "|" + s->Table + "|" + (s->Memory ? "memory" : "") + "|" + s->Password + "|" + s->Alias +
           "|" + rest.Text;
}

TEST(SQLCommand, TableNames) {
    EXPECT_EQ(ParseTableNameOf("T"), "|T||||");
    EXPECT_EQ(ParseTableNameOf("MEMORY T AS X SET"), "|T|memory||X|SET");
    // The quoted name before the dot goes to Database without its quotes. A bare X is an alias
    // even without AS, and PASSWORD comes after it.
    EXPECT_EQ(ParseTableNameOf("\"f.vrd\".T X PASSWORD 'pw' SET"), "f.vrd|T||pw|X|SET");
    // A quoted text is an alias only after AS.
    EXPECT_EQ(ParseTableNameOf("[Order] \"x\""), "|Order||||x");
    EXPECT_EQ(ParseTableNameOf("[Order] AS \"x\""), "|Order|||x|");
    EXPECT_EQ(test::ErrorOf([&] { ParseTableNameOf(", T"); }),
              "Table name expected, but ',' found at line 1, column 1 - Native error: 30230");
    // After MEMORY a missing name has a native error of its own, 30231 instead of 30230, though
    // the wording is the same.
    EXPECT_EQ(test::ErrorOf([&] { ParseTableNameOf("MEMORY (T)"); }),
              "Table name expected, but '(' found at line 1, column 8 - Native error: 30231");
    EXPECT_EQ(test::ErrorOf([&] { ParseTableNameOf("T PASSWORD pw"); }),
              "Quoted password expected (for PASSWORD \"passwordData\"), but 'pw' found at line 1, column 12 - "
              "Native error: 30238");
    // Once AS is read an alias must follow.
    EXPECT_EQ(test::ErrorOf([&] { ParseTableNameOf("T AS ,"); }),
              "Field pseudonym expected, but ',' found at line 1, column 6 - Native error: 30177");
}

}  // namespace
}  // namespace vrd
