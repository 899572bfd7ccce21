// What queries parse to: the select list with its aliases and repeats, TOP,
// INTO, FROM lists with tables, joins and derived tables, the clauses after
// FROM, set operations with their precedence, and ORDER BY.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/expr/expr_text.h"
#include "engine/core/expr/expression.h"
#include "engine/core/sqltext/sql_params.h"
#include "engine/sql/statements/statement_text.h"
#include "tests/engine/sql/statements/statement_test_support.h"

namespace vrd {
namespace {

struct FormCase {
    std::string text;
    std::string form;
};

void ExpectForms(test::StatementParser& parser, const std::vector<FormCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(parser.QueryTextOf(c.text), c.form) << c.text;
}

const std::string kA1 = "(op 1 ci=0 pc=0 nm=1 q=0 (field \"A\") (const INTEGER \"1\"))";

TEST(SelectParse, SelectListItemsAliasesAndRepeats) {
    test::StatementParser parser;
    ExpectForms(parser, {
        {"SELECT * FROM T", "(query (select (items *) (from (table \"T\"))))"},
        {"SELECT T.* FROM T", "(query (select (items (all \"T\")) (from (table \"T\"))))"},
        // "*" beside other items stands where it is written.
        {"SELECT A + 1 AS S, * FROM T",
         "(query (select (items (expr (op 21 (field \"A\") (const INTEGER \"1\")) as \"S\") (all)) (from (table "
         "\"T\"))))"},
        {"SELECT *, A FROM T", "(query (select (items (all) (field \"A\")) (from (table \"T\"))))"},
        // Aliases with AS, bare, quoted and bracketed.
        {"SELECT A AS X, B Y, C 'Z W', D [V] FROM T",
         "(query (select (items (field \"A\" as \"X\") (field \"B\" as \"Y\") (field \"C\" as \"Z W\") (field "
         "\"D\" as \"V\")) (from (table \"T\"))))"},
        // A repeated plain field gets a name of its own.
        {"SELECT A, A FROM T",
         "(query (select (items (field \"A\") (dup (field \"A\") as \"A_1\")) (from (table \"T\"))))"},
        {"SELECT A, a, A FROM T",
         "(query (select (items (field \"A\") (dup (field \"a\") as \"a_1\") (dup (field \"A\") as \"A_2\")) (from "
         "(table \"T\"))))"},
        {"SELECT A, A AS B FROM T",
         "(query (select (items (field \"A\") (dup (field \"A\") as \"B\")) (from (table \"T\"))))"},
        {"SELECT T.A, T.A, T.A FROM T",
         "(query (select (items (field \"T\" \"A\") (dup (field \"T\" \"A\") as \"A_1\") (dup (field \"T\" \"A\") "
         "as \"A_2\")) (from (table \"T\"))))"},
        // A name already in the list is skipped, whatever its qualifier.
        {"SELECT A, U.A_1, A FROM T, U",
         "(query (select (items (field \"A\") (field \"U\" \"A_1\") (dup (field \"A\") as \"A_2\")) (from (table "
         "\"T\") (table \"U\"))))"},
        // Other qualifiers are other fields; an unqualified one repeats a
        // qualified one of its name (or is ambiguous, which the run refuses).
        // The result shows the two fields as A and A_1: the repeat is A_2.
        {"SELECT T.A, U.A, A FROM T, U",
         "(query (select (items (field \"T\" \"A\") (field \"U\" \"A\") (dup (field \"A\") as \"A_2\")) (from "
         "(table \"T\") (table \"U\"))))"},
        {"SELECT A, T.A FROM T",
         "(query (select (items (field \"A\") (dup (field \"T\" \"A\") as \"A_1\")) (from (table \"T\"))))"},
        {"SELECT DISTINCT COUNT(*) FROM T",
         "(query (select distinct (items (expr (op 39 distinct=0))) (from (table \"T\"))))"},
        {"SELECT ALL A FROM T", "(query (select (items (field \"A\")) (from (table \"T\"))))"},
    });
}

// Plain columns are read without the value parser; what goes on after a
// name (an operator, a call) makes the item an expression, and names that
// only brackets make names stay names.
TEST(SelectParse, PlainColumnsAndWhatMakesAnItemMore) {
    test::StatementParser parser;
    ExpectForms(parser, {
        {"SELECT [FROM], T.[B C], A INTO X FROM T",
         "(query (select (items (field \"FROM\") (field \"T\" \"B C\") (field \"A\")) (into \"X\") (from (table "
         "\"T\"))))"},
        {"SELECT T.A AS X, T.* FROM T",
         "(query (select (items (field \"T\" \"A\" as \"X\") (all \"T\")) (from (table \"T\"))))"},
    });
    for (const char* item : {"A || B", "A * 2", "A - 1", "UPPER(A)", "T.A + 1", "A IS NULL"}) {
        const std::string form = parser.QueryTextOf(std::string("SELECT ") + item + " FROM T");
        EXPECT_EQ(form.find("(items (field"), std::string::npos) << item << ": " << form;
    }
}

// A WHERE that compares one column with a number parameter is read without
// the condition parser: its tree is the one the parser makes of the same
// comparison in parentheses (which only the parser reads), for each kind of
// value, qualifier and what may follow; other values and conditions go to
// the parser as before.
TEST(SelectParse, AKeyComparisonWithAParameterParsesAsTheParserReadsIt) {
    test::StatementParser parser;
    TVRDSQLParams& params = parser.Processor().Params();
    auto add = [&params](const char* name) -> TVRDSQLParam& {
        TVRDSQLParam* p = params.AddParam();
        p->Name = name;
        return *p;
    };
    add("i").SetAsInteger(5);
    add("l").SetAsLargeInt(5000000000);
    add("f").SetAsDouble(1.5);
    add("w").SetAsSmallInt(-3);
    add("s").SetAsString("5");
    TVRDSQLParam& null = add("n");
    null.Clear(BaseType::Integer);
    null.SetNull();
    struct Case {
        std::string condition;
        std::string tail;
    };
    const std::vector<Case> cases{
        {"A = :i", ""},           {"A = :l", ""},        {"A = :f", ""},
        {"A = :w", ""},           {"A = :s", ""},        {"A = :n", ""},
        {"T.A = :i", ""},         {"[A B] = :i", ""},    {"A = :i", " ORDER BY A"},
        {"A = :i", " GROUP BY A"}, {"A = :i AND B = 1", ""}, {"A = :i OR A = :l", ""},
        {"A = :i + 1", ""},       {"A = :i IS TRUE", ""}, {"A < :i", ""},
    };
    for (const Case& c : cases) {
        const std::string direct = parser.QueryTextOf("SELECT A FROM T WHERE " + c.condition + c.tail);
        const std::string parsed = parser.QueryTextOf("SELECT A FROM T WHERE (" + c.condition + ")" + c.tail);
        EXPECT_EQ(direct, parsed) << c.condition << c.tail;
        EXPECT_NE(direct.find("(where"), std::string::npos) << direct;
    }
    EXPECT_EQ(parser.QueryTextOf("SELECT A FROM T WHERE A = :i"),
              "(query (select (items (field \"A\")) (from (table \"T\")) (where (op 1 ci=0 pc=0 nm=1 q=0 (field "
              "\"A\") (const INTEGER \"5\")))))");
    // Inside a subquery the closing parenthesis ends the comparison.
    EXPECT_EQ(parser.QueryTextOf("SELECT A FROM T WHERE A IN (SELECT B FROM U WHERE C = :i) AND D = :i"),
              parser.QueryTextOf("SELECT A FROM T WHERE A IN (SELECT B FROM U WHERE (C = :i)) AND (D = :i)"));
}

TEST(SelectParse, TopIntoAndTheClausesAfterFrom) {
    test::StatementParser parser;
    ExpectForms(parser, {
        {"SELECT TOP 10 * FROM T", "(query (select (top 10) (items *) (from (table \"T\"))))"},
        {"SELECT TOP 5, 11 * FROM T", "(query (select (top 5 11) (items *) (from (table \"T\"))))"},
        {"SELECT * INTO X FROM T", "(query (select (items *) (into \"X\") (from (table \"T\"))))"},
        {"SELECT * INTO MEMORY IMMEDIATE X FROM T",
         "(query (select (items *) (into memory immediate \"X\") (from (table \"T\"))))"},
        {"SELECT * INTO D.\"X Y\" FROM T", "(query (select (items *) (into \"D\" \"X Y\") (from (table \"T\"))))"},
        {"SELECT A FROM T WHERE A = 1 GROUP BY A, T.B HAVING COUNT(*) > 1 ORDER BY A DESC, 2",
         "(query (select (items (field \"A\")) (from (table \"T\")) (where " + kA1 +
             ") (group (field \"A\") (field \"T\" \"B\")) (having (op 3 ci=0 pc=0 nm=1 q=0 (op 39 distinct=0) "
             "(const INTEGER \"1\"))) (order \"A\" desc, \"2\")))"},
        {"SELECT A FROM T ORDER BY T.A ASC, [B] DESC",
         "(query (select (items (field \"A\")) (from (table \"T\")) (order \"T\".\"A\", \"B\" desc)))"},
    });
}

TEST(SelectParse, FromListsJoinsAndDerivedTables) {
    test::StatementParser parser;
    ExpectForms(parser, {
        {"SELECT * FROM T X, MEMORY U AS Y, \"c:\\data\\f.vrd\".V PASSWORD 'pw'",
         "(query (select (items *) (from (table \"T\" as \"X\") (table \"U\" as \"Y\" memory) (table "
         "\"c:\\\\data\\\\f.vrd\" \"V\" password \"pw\"))))"},
        // ON closes the right side: the joins group to the left.
        {"SELECT * FROM A JOIN B ON A.X = B.X LEFT OUTER JOIN C ON B.Y = C.Y",
         "(query (select (items *) (from (join left (join inner (table \"A\") (table \"B\") (on (op 1 ci=0 pc=0 "
         "nm=1 q=0 (field \"A\" \"X\") (field \"B\" \"X\")))) (table \"C\") (on (op 1 ci=0 pc=0 nm=1 q=0 (field "
         "\"B\" \"Y\") (field \"C\" \"Y\")))))))"},
        // Without ON the right side goes on joining: the joins group to the right.
        {"SELECT * FROM A CROSS JOIN B CROSS JOIN C",
         "(query (select (items *) (from (join cross (table \"A\") (join cross (table \"B\") (table \"C\"))))))"},
        {"SELECT * FROM A NATURAL FULL JOIN B RIGHT JOIN C USING (X, Y)",
         "(query (select (items *) (from (join full natural (table \"A\") (join right (table \"B\") (table \"C\") "
         "(using \"X\" \"Y\"))))))"},
        {"SELECT * FROM A INNER JOIN B USING (X)",
         "(query (select (items *) (from (join inner (table \"A\") (table \"B\") (using \"X\")))))"},
        // A derived table keeps the alias after its parenthesis; a table in
        // parentheses loses the alias written inside them.
        {"SELECT * FROM (SELECT A FROM T) X",
         "(query (select (items *) (from (derived (query (select (items (field \"A\")) (from (table \"T\")))) as "
         "\"X\"))))"},
        {"SELECT * FROM (T1 X)", "(query (select (items *) (from (table \"T1\"))))"},
        {"SELECT * FROM (T1 X) Y", "(query (select (items *) (from (table \"T1\" as \"Y\"))))"},
        {"SELECT * FROM (A JOIN B ON A.X = B.X) J, C",
         "(query (select (items *) (from (join inner (table \"A\") (table \"B\") (on (op 1 ci=0 pc=0 nm=1 q=0 "
         "(field \"A\" \"X\") (field \"B\" \"X\")))) (table \"C\"))))"},
        {"SELECT * FROM (SELECT A FROM T UNION SELECT A FROM U ORDER BY 1) X",
         "(query (select (items *) (from (derived (query (union (select (items (field \"A\")) (from (table "
         "\"T\"))) (select (items (field \"A\")) (from (table \"U\")))) (order \"1\")) as \"X\"))))"},
    });
}

TEST(SelectParse, AJoinKeepsTheNamesOfItsLeftSide) {
    test::StatementParser parser;
    TVRDSQLUnion& query = parser.ParseQuery("SELECT * FROM A X JOIN B ON X.I = B.I JOIN C ON C.I = B.I");
    const TVRDTableReference& join = *query.Root->Select->FromList.at(0);
    EXPECT_EQ(join.Kind, TVRDTableReferenceKind::Join);
    EXPECT_EQ(join.TableName, "A");
    EXPECT_EQ(join.Alias, "X");
    EXPECT_EQ(join.Left->Kind, TVRDTableReferenceKind::Join);
    EXPECT_EQ(join.Left->TableName, "A");
    EXPECT_EQ(join.Left->Left->TableName, "A");
    EXPECT_EQ(join.Right->TableName, "C");
}

TEST(SelectParse, SetOperationsBindAndGroupAsWritten) {
    test::StatementParser parser;
    const std::string a = "(select (items (field \"A\")) (from (table \"A\")))";
    const std::string b = "(select (items (field \"A\")) (from (table \"B\")))";
    const std::string c = "(select (items (field \"A\")) (from (table \"C\")))";
    ExpectForms(parser, {
        {"SELECT A FROM A UNION SELECT A FROM B INTERSECT SELECT A FROM C",
         "(query (union " + a + " (intersect " + b + " " + c + ")))"},
        {"(SELECT A FROM A UNION SELECT A FROM B) INTERSECT SELECT A FROM C",
         "(query (intersect (union " + a + " " + b + ") " + c + "))"},
        {"SELECT A FROM A INTERSECT SELECT A FROM B UNION SELECT A FROM C",
         "(query (union (intersect " + a + " " + b + ") " + c + "))"},
        {"SELECT A FROM A EXCEPT SELECT A FROM B MINUS SELECT A FROM C",
         "(query (except (except " + a + " " + b + ") " + c + "))"},
        {"SELECT A FROM A UNION ALL CORRESPONDING BY (A, B) SELECT A FROM B",
         "(query (union all corresponding (by \"A\" \"B\") " + a + " " + b + "))"},
        {"SELECT A FROM A UNION CORRESPONDING SELECT A FROM B",
         "(query (union corresponding " + a + " " + b + "))"},
        // An ORDER BY after the last SELECT sorts the whole query.
        {"SELECT A FROM A UNION SELECT A FROM B ORDER BY 1", "(query (union " + a + " " + b + ") (order \"1\"))"},
        {"SELECT A FROM A UNION SELECT A FROM B INTERSECT SELECT A FROM C ORDER BY A DESC",
         "(query (union " + a + " (intersect " + b + " " + c + ")) (order \"A\" desc))"},
        {"(SELECT A FROM A) ORDER BY A", "(query " + a + " (order \"A\"))"},
        {"SELECT A FROM A ORDER BY A", "(query (select (items (field \"A\")) (from (table \"A\")) (order \"A\")))"},
    });
}

TEST(SelectParse, KeywordsIgnoreLetterCase) {
    test::StatementParser parser;
    EXPECT_EQ(parser.QueryTextOf("select * from a where a = 1 order by a"),
              parser.QueryTextOf("SeLeCt * FrOm a WhErE a = 1 OrDeR bY a"));
}

// A select-list alias in a condition is resolved only when the query is
// built, where a source column of the same name wins over it: parsing keeps
// the names as written.
TEST(SelectParse, ConditionsKeepTheNamesAsWritten) {
    test::StatementParser parser;
    ExpectForms(parser, {
        {"SELECT A AS X FROM T WHERE X = 1",
         "(query (select (items (field \"A\" as \"X\")) (from (table \"T\")) (where (op 1 ci=0 pc=0 nm=1 q=0 (field "
         "\"X\") (const INTEGER \"1\")))))"},
        {"SELECT A AS X FROM T JOIN U ON X = U.B GROUP BY A HAVING MAX(X) > 1",
         "(query (select (items (field \"A\" as \"X\")) (from (join inner (table \"T\") (table \"U\") (on (op 1 "
         "ci=0 pc=0 nm=1 q=0 (field \"X\") (field \"U\" \"B\"))))) (group (field \"A\")) (having (op 3 ci=0 pc=0 "
         "nm=1 q=0 (op 37 distinct=0 (field \"X\")) (const INTEGER \"1\")))))"},
    });
}

TEST(SelectParse, ParametersGiveTopAndTableNames) {
    TVRDSQLParams* params = nullptr;
    test::StatementParser parser;
    params = &parser.Processor().Params();
    auto set = [&](const char* name, auto value) {
        TVRDSQLParam* p = params->AddParam();
        p->Name = name;
        if constexpr (std::is_same_v<decltype(value), int>)
            p->SetAsInteger(value);
        else
            p->SetAsString(value);
    };
    set("n", 3);
    set("m", 7);
    set("T", "HOSPEDE");
    set("F", "\"c:\\a \"\"b\"\".vrd\".QUARTO");
    set("D", "c:\\x.vrd");
    set("A", "H");
    ExpectForms(parser, {
        {"SELECT TOP :n, :m * FROM :T :A", "(query (select (top 3 7) (items *) (from (table \"HOSPEDE\" as \"H\"))))"},
        {"SELECT * FROM :F", "(query (select (items *) (from (table \"c:\\\\a \\\"b\\\".vrd\" \"QUARTO\"))))"},
        {"SELECT * FROM :D.:T", "(query (select (items *) (from (table \"c:\\\\x.vrd\" \"HOSPEDE\"))))"},
        {"SELECT * FROM T ORDER BY :T", "(query (select (items *) (from (table \"T\")) (order \"HOSPEDE\")))"},
    });
}

TEST(SelectParse, TablesAndConditionsTakeTheQuerysInMemorySetting) {
    test::FakeQuery query;
    query.InMemory = true;
    test::StatementParser parser(&query);
    TVRDSQLUnion& union_ = parser.ParseQuery("SELECT A FROM T WHERE A = 1 GROUP BY A HAVING A > 0");
    const TVRDSQLSelect& select = *union_.Root->Select;
    EXPECT_TRUE(select.FromList.at(0)->InMemory);
    EXPECT_EQ(select.SelectList[0].FieldName, "A");
    EXPECT_EQ(select.WhereCondition->InMemory, 1);
    EXPECT_EQ(select.HavingCondition->InMemory, 0);
    EXPECT_FALSE(union_.InMemory);

    query.InMemory = false;
    TVRDSQLUnion& into = parser.ParseQuery("SELECT * INTO MEMORY IMMEDIATE X FROM MEMORY T, U");
    EXPECT_TRUE(into.InMemory);
    EXPECT_TRUE(into.IntoImmediate);
    EXPECT_EQ(into.IntoTableName, "X");
    EXPECT_TRUE(into.Root->Select->FromList.at(0)->InMemory);
    EXPECT_FALSE(into.Root->Select->FromList.at(1)->InMemory);
}

TEST(SelectParse, SubqueriesParseAsQueriesInsideConditions) {
    test::StatementParser parser;
    // The subquery's own set operation and ORDER BY stay inside its parentheses.
    EXPECT_EQ(parser.QueryTextOf("SELECT * FROM T WHERE A IN (SELECT B FROM U UNION SELECT C FROM V ORDER BY 1) "
                                 "AND EXISTS (SELECT * FROM W WHERE W.X = T.X) ORDER BY A"),
              "(query (select (items *) (from (table \"T\")) (where (op 8 (op 10 (field \"A\") (subquery onefield=1 "
              "onerow=0)) (op 12 (subquery onefield=0 onerow=0)))) (order \"A\")))");
    EXPECT_EQ(parser.QueryTextOf("SELECT (SELECT MAX(B) FROM U WHERE U.A = T.A) AS M FROM T"),
              "(query (select (items (expr (subquery onefield=1 onerow=0) as \"M\")) (from (table \"T\"))))");
}

}  // namespace
}  // namespace vrd
