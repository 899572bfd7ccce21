// What INSERT, UPDATE and DELETE parse to: target tables, column lists,
// rows of values, the source query, SET in its two forms, the SELECT that
// finds the rows to change, and every parse error with its position.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/expr/expr_text.h"
#include "engine/core/expr/expression.h"
#include "engine/core/sqltext/sql_params.h"
#include "engine/sql/statements/sql_data_change.h"
#include "engine/sql/statements/sql_select.h"
#include "engine/sql/statements/statement_text.h"
#include "tests/engine/sql/statements/ddl_test_support.h"

namespace vrd {
namespace {

// No blank follows the comma, so a column list reads "B,A" in the expected forms; an empty list
// gives an empty text.
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
    return text;
}

// Prints the tree of each value, not its source text, so the expected forms also fix the type the
// parser gave a constant, as in (const INTEGER "1") against (const STRING "a").
std::string ValuesText(const std::vector<std::unique_ptr<TVRDExpression>>& values) {
    std::string text;
    for (const auto& value : values) text += (text.empty() ? "" : " ") + ExprTreeText(value->Root.get());
    return text;
}

// target | columns | rows of values | source query
std::string InsertForm(const TVRDSQLInsert& s) {
    // The optional parts appear just when they are set, so a plain table prints as "T" and a full
    // one as "memory F.T password p". An empty column list leaves two blanks between its bars, as
    // in "T |  |".
    std::string form = (s.InMemory ? "memory " : "") + (s.DatabaseName.empty() ? "" : s.DatabaseName + ".") +
                       s.TableName + (s.Password.empty() ? "" : " password " + s.Password) + " | " +
                       Joined(s.Columns) + " |";
    // Each row adds its own leading blank and brackets. Without rows nothing stands between the
    // bars, which is why the forms with a source query read "| |".
    for (const auto& row : s.ValueRows) form += " [" + ValuesText(row) + "]";
    // A dash marks a statement without a source query.
    return form + " | " + (s.Source ? SelectText(*s.Source) : "-");
}

TEST(DataChangeParse, InsertRowsColumnsAndSources) {
    // One parser serves all the cases in turn, so they also show that nothing of one statement
    // stays behind in the next.
    test::CommandParser parser;
    struct Case {
        std::string text;
        std::string form;
    };
    // Shared by three cases: the parentheses around a source query leave no trace in its tree.
    // After the table name, "(" may open either a column list or the query itself, so "(SELECT X
    // FROM U)" must leave the columns empty.
    const std::string selectU = "(select (items (field \"X\")) (from (table \"U\")))";
    for (const Case& c : std::vector<Case>{
             {"INSERT INTO T VALUES (1, 'a'), (2, 'b')",
              "T |  | [(const INTEGER \"1\") (const STRING \"a\")] [(const INTEGER \"2\") (const STRING \"b\")] | -"},
             {"insert into T (B, A) values ('a', 1)", "T | B,A | [(const STRING \"a\") (const INTEGER \"1\")] | -"},
             {"INSERT INTO MEMORY F.T PASSWORD 'p' (A) VALUES (NULL)", "memory F.T password p | A | [(const INTEGER null)] | -"},
             {"INSERT INTO T SELECT * FROM T", "T |  | | (select (items *) (from (table \"T\")))"},
             {"INSERT INTO T (A) SELECT X FROM U", "T | A | | " + selectU},
             {"INSERT INTO T (A) (SELECT X FROM U)", "T | A | | " + selectU},
             {"INSERT INTO T (SELECT X FROM U)", "T |  | | " + selectU},
             // With a file before it, the table may end the command.
             {"INSERT INTO F.T", "F.T |  | | -"},
         }) {
        EXPECT_EQ(test::FormOf<TVRDSQLInsert>(parser, c.text, InsertForm), c.form) << c.text;
    }

    // The parameter needs its value before the parse, because the parser puts that value in the
    // place of the name: TableName is already HOSPEDE afterwards, not ":T".
    TVRDSQLParam& table = *parser.Params().AddParam();
    table.Name = "T";
    table.SetAsString("HOSPEDE");
    EXPECT_EQ(parser.ParseAs<TVRDSQLInsert>("INSERT INTO :T VALUES (1)").TableName, "HOSPEDE");
}

// A VALUES entry that is one parameter alone is read without the value
// parser: the row is the one the parser makes of the same parameters in
// parentheses (which only the parser reads), for every kind of value, null
// ones and those the shortcut leaves to the parser included, and whatever
// stands beside them.
TEST(DataChangeParse, ALoneParameterValueParsesAsTheParserReadsIt) {
    test::CommandParser parser;
    // Hands back a reference so that the caller picks the setter, which decides the type of the
    // parameter along with its value.
    auto add = [&parser](const char* name) -> TVRDSQLParam& {
        TVRDSQLParam& p = *parser.Params().AddParam();
        p.Name = name;
        return p;
    };
    add("i").SetAsInteger(5);
    // Too large for 32 bits (the limit is 2147483647), so the value must come out as LARGEINT with
    // no digit lost.
    add("l").SetAsLargeInt(5000000000);
    add("f").SetAsDouble(1.5);
    add("w").SetAsSmallInt(-3);
    add("c").SetAsCurrency(2.25);
    // Text that looks like a number must stay a STRING; the fixed form after the loops checks this
    // value.
    add("s").SetAsString("5");
    add("e").SetAsString("");
    add("u").SetAsWideString(u"\u00e7\u00e3o");
    add("d").SetAsDayNumber(738000);
    add("t").SetAsMSecs(3600000);
    add("ts").SetAsDateTime(45000.5);
    add("b").SetAsBoolean(true);
    // Clear sets the type and SetNull the missing value, so ni and ns are nulls that know their
    // type, while nn below has neither.
    TVRDSQLParam& nullInt = add("ni");
    nullInt.Clear(BaseType::Integer);
    nullInt.SetNull();
    TVRDSQLParam& nullText = add("ns");
    nullText.Clear(BaseType::String);
    nullText.SetNull();
    add("nn");  // no value and no type
    // Fifteen parameters in six rows each make 90 comparisons. The rows place the parameter alone,
    // first, last, inside a longer expression, twice in a row, and on both sides of a text
    // constant.
    for (const std::string value : {":i", ":l", ":f", ":w", ":c", ":s", ":e", ":u", ":d", ":t", ":ts", ":b", ":ni",
                                    ":ns", ":nn"}) {
        const std::vector<std::vector<std::string>> rows{
            {value}, {value, "1"}, {"1", value}, {value + " + 1"}, {value, value}, {value, "'x'", value}};
        for (const std::vector<std::string>& row : rows) {
            // The same row is written twice: {":i", "1"} becomes ":i, 1" in direct and "(:i), 1"
            // in wrapped. Just the items that are the parameter and nothing else get parentheses.
            std::string direct, wrapped;
            for (const std::string& item : row) {
                direct += (direct.empty() ? "" : ", ") + item;
                wrapped += (wrapped.empty() ? "" : ", ") + (item == value ? "(" + item + ")" : item);
            }
            // The two readings are compared with each other, so no expected text is needed for
            // each type. FormOf returns the error message when a parse fails, so a failure on one
            // side alone shows as a difference too.
            EXPECT_EQ(test::FormOf<TVRDSQLInsert>(parser, "INSERT INTO T VALUES (" + direct + ")", InsertForm),
                      test::FormOf<TVRDSQLInsert>(parser, "INSERT INTO T VALUES (" + wrapped + ")", InsertForm))
                << direct;
        }
    }
    // Written out in full, because the comparison above would also pass if both readings were
    // wrong in the same way. It covers a column list and several rows as well: :l and the constant
    // 2 stand in one row with different types.
    EXPECT_EQ(test::FormOf<TVRDSQLInsert>(parser, "INSERT INTO T (A, B) VALUES (:i, :s), (:l, 2)", InsertForm),
              "T | A,B | [(const INTEGER \"5\") (const STRING \"5\")] [(const LARGEINT \"5000000000\") (const INTEGER "
              "\"2\")] | -");
    // A value must still end at "," or ")".
    EXPECT_EQ(test::FormOf<TVRDSQLInsert>(parser, "INSERT INTO T VALUES (:i :s)", InsertForm),
              "Error parsing parameter 's' at line 1, column 26 - Native error: 30357");
}

// columns = values | row-value subquery | finder
std::string UpdateForm(const TVRDSQLUpdate& s) {
    // RowValueForm tells which member holds the right-hand side: the single subquery in RowValue
    // for SET (A, B) = (SELECT ...), or one expression per column in Values for SET A = 1, B = 2.
    // The finder is printed in both forms, as each parsed UPDATE is expected to have one.
    std::string form = Joined(s.Columns);
    if (s.RowValueForm)
        form += " = " + ExprTreeText(s.RowValue->Root.get());
    else
        form += " = " + ValuesText(s.Values);
    return form + " | " + SelectText(*s.Finder);
}

TEST(DataChangeParse, UpdateSetFormsAndTheirFinder) {
    test::CommandParser parser;
    struct Case {
        std::string text;
        std::string form;
    };
    // The operators print as numbers: op 21 comes from "+" and op 1 from "=". The finder is a
    // SELECT * over the same table with the WHERE of the UPDATE, and it keeps the alias, file,
    // password and MEMORY of the target, so it reads the very table that is changed. Without a
    // WHERE it has no where part and finds all rows.
    for (const Case& c : std::vector<Case>{
             {"UPDATE T SET A = A + 1 WHERE B = 2",
              "A = (op 21 (field \"A\") (const INTEGER \"1\")) | (select (items *) (from (table \"T\")) (where (op 1 "
              "ci=0 pc=0 nm=1 q=0 (field \"B\") (const INTEGER \"2\"))))"},
             // The table's own name may qualify a column; its case does not matter.
             {"UPDATE Hospede SET HOSPEDE.A = 1, b = 'x'",
              "A,b = (const INTEGER \"1\") (const STRING \"x\") | (select (items *) (from (table \"Hospede\")))"},
             {"UPDATE MEMORY F.T X PASSWORD 'p' SET A = NULL WHERE X.B = 2",
              "A = (const INTEGER null) | (select (items *) (from (table \"F\" \"T\" as \"X\" password \"p\" memory)) (where "
              "(op 1 ci=0 pc=0 nm=1 q=0 (field \"X\" \"B\") (const INTEGER \"2\"))))"},
             // A reserved word as the table's name stays a name in the finder.
             {"UPDATE [Date] SET A = 1", "A = (const INTEGER \"1\") | (select (items *) (from (table \"Date\")))"},
         }) {
        EXPECT_EQ(test::FormOf<TVRDSQLUpdate>(parser, c.text, UpdateForm), c.form) << c.text;
    }

    // The qualifier of T.B is dropped, so the columns read "A,B". The statement has two WHERE
    // clauses: the inner one belongs to the subquery, and just the outer A > 0 (op 3) may reach
    // the finder, or the wrong rows would be changed.
    auto& rowValue =
        parser.ParseAs<TVRDSQLUpdate>("UPDATE T SET (A, T.B) = (SELECT X, Y FROM U WHERE U.ID = T.ID) WHERE A > 0");
    EXPECT_TRUE(rowValue.RowValueForm);
    EXPECT_EQ(Joined(rowValue.Columns), "A,B");
    EXPECT_EQ(SelectText(*rowValue.Finder),
              "(select (items *) (from (table \"T\")) (where (op 3 ci=0 pc=0 nm=1 q=0 (field \"A\") (const INTEGER "
              "\"0\"))))");
    // Parentheses around a single column also select the row-value form; with no outer WHERE the
    // finder is left without a condition.
    EXPECT_EQ(SelectText(*parser.ParseAs<TVRDSQLUpdate>("UPDATE T SET (A) = (SELECT X FROM U)").Finder),
              "(select (items *) (from (table \"T\")))");
}

TEST(DataChangeParse, DeleteFindsItsRowsWithTheSelectItsTextMakes) {
    test::CommandParser parser;
    // No condition means that the finder returns the whole table, so DELETE without WHERE names
    // all its rows.
    EXPECT_EQ(SelectText(*parser.ParseAs<TVRDSQLDelete>("DELETE FROM T").Finder),
              "(select (items *) (from (table \"T\")))");
    // The tree must keep the grouping: op 9 (OR) is at the top, with op 8 (AND) and the test on C
    // below it. Were the two the other way round, the DELETE would find other rows.
    EXPECT_EQ(SelectText(*parser.ParseAs<TVRDSQLDelete>("delete from T where (A > 5 AND B = 1) OR C = 2").Finder),
              "(select (items *) (from (table \"T\")) (where (op 9 (op 8 (op 3 ci=0 pc=0 nm=1 q=0 (field \"A\") "
              "(const INTEGER \"5\")) (op 1 ci=0 pc=0 nm=1 q=0 (field \"B\") (const INTEGER \"1\"))) (op 1 ci=0 pc=0 "
              "nm=1 q=0 (field \"C\") (const INTEGER \"2\")))))");
    // Parsed as written; running it is refused (its rows are no table's).
    EXPECT_EQ(SelectText(*parser.ParseAs<TVRDSQLDelete>("DELETE FROM A, B WHERE A.X = B.Y").Finder),
              "(select (items *) (from (table \"A\") (table \"B\")) (where (op 1 ci=0 pc=0 nm=1 q=0 (field \"A\" "
              "\"X\") (field \"B\" \"Y\"))))");
}

TEST(DataChangeParse, ParseErrorsWithTheirPositions) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The error number tells apart places that share their wording: "Table name expected" is 30207
    // right after INTO, 30208 after MEMORY and 30493 after "F.". Error 30213 says that the command
    // ended, yet it is also raised at a token that cannot go on there, such as the X in "INSERT
    // INTO T X". Two blanks stand before 2156 and belong to the text. For a repeated column the
    // position is where its entry starts: "T.a" is reported at its T, column 21, though the
    // message names 'a'.
    for (const Case& c : std::vector<Case>{
             {"INSERT", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30205"},
             {"INSERT T VALUES (1)", "Token 'INTO' expected, but 'T' found at line 1, column 8 - Native error: 30206"},
             {"INSERT INTO (A) VALUES (1)",
              "Table name expected, but '(' found at line 1, column 13 - Native error: 30207"},
             {"INSERT INTO MEMORY 5 VALUES (1)",
              "Table name expected, but '5' found at line 1, column 20 - Native error: 30208"},
             {"INSERT INTO T", "Unexpected end of SQL command found at line 1, column 13 - Native error: 30209"},
             {"INSERT INTO F.(A) VALUES (1)", "Table name expected, but '(' found at line 1, column 15 - Native error: 30493"},
             {"INSERT INTO T PASSWORD X VALUES (1)",
              "Quoted password expected (for PASSWORD \"passwordData\"), but 'X' found at line 1, column 24 - Native "
              "error: 30210"},
             {"INSERT INTO T PASSWORD 'p'", "Unexpected end of SQL command found at line 1, column 24 - Native error: 30211"},
             {"INSERT INTO T (SELECT * FROM U X Y)", "Missing symbol ')' at line 1, column 34 - Native error: 20256"},
             {"INSERT INTO T (A) (SELECT * FROM U X Y)", "Missing symbol ')' at line 1, column 38 - Native error: 20256"},
             {"INSERT INTO T (5) VALUES (1)", "Field name expected, but '5' found at line 1, column 16 - Native error:  2156"},
             {"INSERT INTO T (A B) VALUES (1)",
              "')' or ',' symbol expected, but 'B' found at line 1, column 18 - Native error: 30212"},
             {"INSERT INTO T (A)", "Unexpected end of SQL command found at line 1, column 17 - Native error: 30213"},
             {"INSERT INTO T X", "Unexpected end of SQL command found at line 1, column 15 - Native error: 30213"},
             {"INSERT INTO T (A) (VALUES (1))",
              "Unexpected end of SQL command found at line 1, column 20 - Native error: 30213"},
             {"INSERT INTO T (SELECT * FROM U) X",
              "Unexpected end of SQL command found at line 1, column 33 - Native error: 30213"},
             {"INSERT INTO T VALUES 1", "'(' symbol expected, but '1' found at line 1, column 22 - Native error: 30214"},
             {"INSERT INTO T VALUES (1), 2", "'(' symbol expected, but '2' found at line 1, column 27 - Native error: 30214"},
             {"INSERT INTO T VALUES (1, )", "Error parsing parameter ')' at line 1, column 26 - Native error: 30357"},
             // Each value ends at "," or ")"; nothing is dropped between.
             {"INSERT INTO T VALUES (1 2)", "Error parsing parameter '2' at line 1, column 25 - Native error: 30357"},
             {"INSERT INTO T (A)\n VALUES (1, 2)",
              "Number of field names does not equal the number of field values: 1 <> 2. Found at line 2, column 9 - "
              "Native error: 20259"},
             // Every row is held to the column list, at its own "(".
             {"INSERT INTO T (A) VALUES (1), (2, 3)",
              "Number of field names does not equal the number of field values: 1 <> 2. Found at line 1, column 31 - "
              "Native error: 20259"},
             {"UPDATE 5 SET A = 1", "Table name expected, but '5' found at line 1, column 8 - Native error: 30217"},
             {"UPDATE", "Unexpected end of SQL command found at line 1, column 1 - Native error: 30161"},
             {"UPDATE T A = 1", "Token 'SET' expected, but '=' found at line 1, column 12 - Native error: 30220"},
             {"UPDATE T SET (A B) = (SELECT X, Y FROM U)",
              "Token ')' expected, but 'B' found at line 1, column 17 - Native error: 30494"},
             {"UPDATE T SET (A) (SELECT X FROM U)",
              "Token '=' expected, but '(' found at line 1, column 18 - Native error: 30495"},
             // Only the table's own name qualifies a column, not its alias.
             {"UPDATE T X SET X.A = 1", "Token '=' expected, but '.' found at line 1, column 17 - Native error: 30221"},
             {"UPDATE T SET A = 1 B = 2", "Token ',' expected, but 'B' found at line 1, column 20 - Native error: 30222"},
             {"UPDATE T SET A = 1,", "Unexpected end of SQL command found at line 1, column 19 - Native error: 30223"},
             {"DELETE T WHERE A > 5", "Token 'FROM' expected, but 'T' found at line 1, column 8 - Native error: 30184"},
             // Nothing is dropped after a complete statement: the rows it
             // changes are the ones its whole text names.
             {"DELETE FROM T WHERE A = 1 B = 2",
              "End of SQL command expected, but 'B' found at line 1, column 27 - Native error: 20260"},
             {"UPDATE T SET A = 1 WHERE B = 2\n  C = 3",
              "End of SQL command expected, but 'C' found at line 2, column 3 - Native error: 20260"},
             {"UPDATE T SET (A) = (SELECT X FROM U) LIMIT 1",
              "End of SQL command expected, but 'LIMIT' found at line 1, column 38 - Native error: 20260"},
             {"INSERT INTO T VALUES (1) (2)",
              "End of SQL command expected, but '(' found at line 1, column 26 - Native error: 20260"},
             {"INSERT INTO T SELECT * FROM U WHERE A = 1 B",
              "End of SQL command expected, but 'B' found at line 1, column 43 - Native error: 20260"},
             // A column takes one value: named twice, in any letter case or
             // qualified by the table, it is refused where it repeats.
             {"INSERT INTO T (A, B, a) VALUES (1, 2, 3)",
              "Column 'a' is named twice at line 1, column 22 - Native error: 30916"},
             {"UPDATE T SET A = 1, A = 2", "Column 'A' is named twice at line 1, column 21 - Native error: 30916"},
             {"UPDATE T SET A = 1, T.a = 2", "Column 'a' is named twice at line 1, column 21 - Native error: 30916"},
             {"UPDATE T SET (A, B, A) = (SELECT X, Y, Z FROM U)",
              "Column 'A' is named twice at line 1, column 21 - Native error: 30916"},
         }) {
        // The whole message is compared, so a change of wording, position or number fails the
        // case; the statement is printed to show which one it was.
        EXPECT_EQ(test::ParseErrorOf(c.text), c.message) << c.text;
    }
}

}  // namespace
}  // namespace vrd
