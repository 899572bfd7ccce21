// What texts parse to: the trees of the parser's edge cases, every parse
// error with a text that raises it, and the limits on nesting and time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/expr/expr_text.h"
#include "engine/core/sqltext/sql_params.h"
#include "tests/engine/core/expr/expr_test_support.h"
#include "tests/support/engine_error.h"
#include "tests/support/sql_fakes.h"

namespace vrd {
namespace {

using test::ParseOptions;
using test::TreeOf;

// A text and what parsing it must give: either the printed tree or "E" and the error number. In a
// tree "(op 21 x y)" is an operator number followed by its operands, with flags such as ci and pc
// between them where the node has any. The cases below show 21 for a sum, 22 for a negation, 23
// for a product and 25 for a concatenation.
struct TreeCase {
    std::string text;
    std::string tree;
};

// EXPECT_EQ lets the remaining cases run after a mismatch, and the printed text tells which one
// failed. The options apply to the whole list, so cases needing others go in a separate call.
void ExpectTrees(const std::vector<TreeCase>& cases, const ParseOptions& options = {}) {
    for (const auto& c : cases) EXPECT_EQ(TreeOf(c.text, options), c.tree) << c.text;
}

// Subqueries and LASTAUTOINC reach the SQL layer: the fakes stand in.
class ExprParser : public ::testing::Test {
protected:
    // Registers a table T with the single field ID in a list shared by all fake datasets, so the
    // entry is there before a test parses LASTAUTOINC(T, ID).
    ExprParser() {
        test::FakeTableDataset::Tables()["T"] = {{{"ID", DataType::AutoInc}}, 41};
    }
    // The list is reached through a static function and outlives the fixture; clearing it keeps T
    // out of later tests.
    ~ExprParser() override { test::FakeTableDataset::Tables().clear(); }

    // Members, so that the fake factories are in place before the constructor body runs and stay
    // for the whole test.
    test::ScopedSQLUnionFactory unions_{&test::FakeSQLUnion::Create};
    test::ScopedTableDatasetFactory tables_{&test::FakeTableDataset::Create};
};

// Shows which chains are flat and which nest, as later code depends on the shape: sums and ANDs
// collect their operands in one node, while products and ORs nest to the left, so "a * b * c" is a
// product of a product. There is no subtraction node: "a - b" is a sum whose second operand is
// negated.
TEST_F(ExprParser, PrecedenceSignsAndChains) {
    // In "a - b * c" the minus lands on the first factor, giving a + (-b) * c, not on the product.
    // In the case "(a = 1) + 1" the part after the bar is the token where parsing stopped: a
    // condition in parentheses does not go on as a value, so the + is left over, while "(2 + 3) *
    // 4" is taken whole.
    ExpectTrees({
        {"a - b * c", "(op 21 (field \"a\") (op 23 (op 22 (field \"b\")) (field \"c\")))"},
        {"-a * b", "(op 23 (op 22 (field \"a\")) (field \"b\"))"},
        {"a + b * c - d / e",
         "(op 21 (field \"a\") (op 23 (field \"b\") (field \"c\")) (op 24 (op 22 (field \"d\")) (field \"e\")))"},
        {"a * b * c", "(op 23 (op 23 (field \"a\") (field \"b\")) (field \"c\"))"},
        {"a OR b OR c", "(op 9 (op 9 (field \"a\") (field \"b\")) (field \"c\"))"},
        {"a AND b AND c", "(op 8 (field \"a\") (field \"b\") (field \"c\"))"},
        // The inner operands go to the end of the root's list.
        {"(a AND b) AND c", "(op 8 (field \"c\") (field \"a\") (field \"b\"))"},
        {"a AND (b AND c) OR d", "(op 9 (op 8 (field \"a\") (op 8 (field \"b\") (field \"c\"))) (field \"d\"))"},
        {"NOT a AND b", "(op 8 (op 7 (field \"a\")) (field \"b\"))"},
        // Several signs in a row, each for what follows it.
        {"5 - -3", "(op 21 (const INTEGER \"5\") (op 22 (op 22 (const INTEGER \"3\"))))"},
        {"- -x", "(op 22 (op 22 (field \"x\")))"},
        {"+ -x", "(op 22 (field \"x\"))"},
        {"2 * -x", "(op 23 (const INTEGER \"2\") (op 22 (field \"x\")))"},
        // A parenthesised value goes on as a value.
        {"(2 + 3) * 4", "(op 23 (op 21 (const INTEGER \"2\") (const INTEGER \"3\")) (const INTEGER \"4\"))"},
        {"(a + b) * c = d",
         "(op 1 ci=0 pc=0 nm=1 q=0 (op 23 (op 21 (field \"a\") (field \"b\")) (field \"c\")) (field \"d\"))"},
        {"((a)) || 'x'", "(op 25 (field \"a\") (const STRING \"x\"))"},
        {"(a = 1) + 1", "(op 1 ci=0 pc=0 nm=1 q=0 (field \"a\") (const INTEGER \"1\")) | +"},
        {"((a = 1))", "(op 1 ci=0 pc=0 nm=1 q=0 (field \"a\") (const INTEGER \"1\"))"},
    });
}

// The + sign between texts gives the same node as ||. In "1 + 2 || 'z'" the sum is drawn into the
// concatenation as well, which then has three operands: 1 and 2 are joined as texts, not added
// first.
TEST_F(ExprParser, LiteralsConcatenationAndSums) {
    // The largest number read as INTEGER is 2147483646; 2147483647 is already LARGEINT. Constants
    // print in the engine's text form, so 1.5 appears as "1,5" and dates have the day first. A
    // bare NULL is an INTEGER constant without a value. "NOW + 1" keeps the signed 1 as a sum of
    // one operand inside the outer sum, the counterpart of the negation in "CURRENT_DATE - 1".
    ExpectTrees({
        {"'x' + 'y'", "(op 25 (const STRING \"x\") (const STRING \"y\"))"},
        {"1 + 2 || 'z'", "(op 25 (const INTEGER \"1\") (const INTEGER \"2\") (const STRING \"z\"))"},
        {"1 + 2", "(op 21 (const INTEGER \"1\") (const INTEGER \"2\"))"},
        {"2147483646", "(const INTEGER \"2147483646\")"},
        {"2147483647", "(const LARGEINT \"2147483647\")"},
        {"1.5", "(const FLOAT \"1,5\")"},
        {"'it''s'", "(const STRING \"it's\")"},
        {"TRUE", "(const LOGICAL \"True\")"},
        {"NULL", "(const INTEGER null)"},
        {"DATE '2005-01-31'", "(const DATE \"31/01/2005\")"},
        {"TIMESTAMP '2005-01-31 10:20:30'", "(const DATETIME \"31/01/2005 10:20:30\")"},
        {"TIME '10:20:30'", "(const TIME \"10:20:30\")"},
        // NULL where a text operand, a factor or an argument stands.
        {"'a' || NULL || 'c'", "(op 25 (const STRING \"a\") (const INTEGER null) (const STRING \"c\"))"},
        {"NULL + 1", "(op 21 (const INTEGER null) (const INTEGER \"1\"))"},
        {"LENGTH(NULL)", "(op 31 (const INTEGER null))"},
        {"SUBSTRING(NULL FROM 1)", "(op 33 (const INTEGER null) (const INTEGER \"1\"))"},
        {"ABS(NULL)", "(op 50 (const INTEGER null))"},
        {"MIMETOBIN('YWJj')", "(op 48 (const STRING \"YWJj\"))"},
        {"CURRENT_DATE - 1", "(op 21 (op 41) (op 22 (const INTEGER \"1\")))"},
        {"NOW + 1", "(op 21 (op 40) (op 21 (const INTEGER \"1\")))"},
        {"'2005-01-31' - CURRENT_DATE", "(op 21 (const STRING \"2005-01-31\") (op 22 (op 41)))"},
    });
}

TEST_F(ExprParser, NamesQualifiersAndKeywords) {
    // Brackets and back quotes turn a reserved word into a field name; the same word bare raises
    // 30066. A qualified name stays one field node with two strings, the qualifier first.
    ExpectTrees({
        {"[Select] = 1", "(op 1 ci=0 pc=0 nm=1 q=0 (field \"Select\") (const INTEGER \"1\"))"},
        {"`Order` = 1", "(op 1 ci=0 pc=0 nm=1 q=0 (field \"Order\") (const INTEGER \"1\"))"},
        {"t.a = 1", "(op 1 ci=0 pc=0 nm=1 q=0 (field \"t\" \"a\") (const INTEGER \"1\"))"},
        {"[Nome do hóspede] IS NULL", "(op 17 (field \"Nome do hóspede\"))"},
        {"Select = 1", "E30066"},
    });
}

// A comparison can change its kind while it is parsed, depending on the constant beside it: a null
// parameter may turn it into a null test, and a LIKE pattern may turn it into a prefix comparison.
// The trees pin down when that happens and when it does not.
TEST_F(ExprParser, ComparisonsNullModesAndLike) {
    auto params = std::make_unique<TVRDSQLParams>();
    TVRDSQLParam* p = params->AddParam();
    p->Name = "p";
    // Clear gives the parameter a type and no value. The type alone then decides the tree, so the
    // three parameters differ in nothing else but their names.
    p->Clear(BaseType::String);
    TVRDSQLParam* d = params->AddParam();
    d->Name = "d";
    d->Clear(BaseType::Date);
    TVRDSQLParam* n = params->AddParam();
    n->Name = "n";
    n->Clear(BaseType::Integer);
    ParseOptions withParams;
    // The options take a plain pointer while params keeps the ownership, so params has to live
    // until the trees are built.
    withParams.params = params.get();
    // With a null STRING or DATE parameter "x = :p" becomes IS NULL (op 17) and "x <> :p" IS NOT
    // NULL (op 18). A null INTEGER stays an ordinary comparison with a null constant, and so does
    // an operator such as > even for a STRING.
    ExpectTrees(
        {
            {"x = :p", "(op 17 (field \"x\"))"},
            {"x <> :p", "(op 18 (field \"x\"))"},
            {"x = :d", "(op 17 (field \"x\"))"},
            {"x = :n", "(op 1 ci=0 pc=0 nm=0 q=0 (field \"x\") (const INTEGER null))"},
            {"x > :p", "(op 3 ci=0 pc=0 nm=0 q=0 (field \"x\") (const STRING null))"},
        },
        withParams);
    // nm is 0 beside a null or text constant and 1 beside a number or another field. LIKE 'Ab%'
    // becomes a comparison with "Ab" and pc=1; it stays a pattern (op 15) if a second wildcard, an
    // underscore, an ESCAPE or an empty prefix is involved. "IS TRUE" and "IS NOT FALSE" leave
    // just the field. In "x NOT BETWEEN 1 AND 5 AND y" the first AND belongs to the range and the
    // second joins conditions.
    ExpectTrees({
        {"x = NULL", "(op 1 ci=0 pc=0 nm=0 q=0 (field \"x\") (const INTEGER null))"},
        {"x = 'a'", "(op 1 ci=0 pc=0 nm=0 q=0 (field \"x\") (const STRING \"a\"))"},
        {"x = 5", "(op 1 ci=0 pc=0 nm=1 q=0 (field \"x\") (const INTEGER \"5\"))"},
        {"x + 1 = 'a'", "(op 1 ci=0 pc=0 nm=0 q=0 (op 21 (field \"x\") (const INTEGER \"1\")) (const STRING \"a\"))"},
        {"x = y", "(op 1 ci=0 pc=0 nm=1 q=0 (field \"x\") (field \"y\"))"},
        {"x IS NOT UNKNOWN", "(op 18 (field \"x\"))"},
        {"x IS UNKNOWN", "(op 17 (field \"x\"))"},
        {"x IS TRUE", "(field \"x\")"},
        {"x IS NOT TRUE", "(op 7 (field \"x\"))"},
        {"x IS FALSE", "(op 7 (field \"x\"))"},
        {"x IS NOT FALSE", "(field \"x\")"},
        {"x IS MAYBE", "E30067"},
        {"Name LIKE 'Ab%'", "(op 1 ci=0 pc=1 nm=0 q=0 (field \"Name\") (const STRING \"Ab\"))"},
        {"Name NOT LIKE 'Ab%'", "(op 2 ci=0 pc=1 nm=0 q=0 (field \"Name\") (const STRING \"Ab\"))"},
        {"Name LIKE 'A%b%'", "(op 15 ci=0 esc=\"\" (field \"Name\") (const STRING \"A%b%\"))"},
        {"Name LIKE 'Ab%' ESCAPE '\\'", "(op 15 ci=0 esc=\"\\\\\" (field \"Name\") (const STRING \"Ab%\"))"},
        // "_" is no prefix character: the pattern stays a pattern.
        {"Name LIKE 'A_%'", "(op 15 ci=0 esc=\"\" (field \"Name\") (const STRING \"A_%\"))"},
        {"Name LIKE '%'", "(op 15 ci=0 esc=\"\" (field \"Name\") (const STRING \"%\"))"},
        {"NULL LIKE '%'", "(op 15 ci=0 esc=\"\" (const INTEGER null) (const STRING \"%\"))"},
        {"x BETWEEN 1 AND 5", "(op 13 (field \"x\") (const INTEGER \"1\") (const INTEGER \"5\"))"},
        {"x NOT BETWEEN 1 AND 5 AND y", "(op 8 (op 14 (field \"x\") (const INTEGER \"1\") (const INTEGER \"5\")) (field \"y\"))"},
        {"x IN (1, 'a', NULL)", "(op 10 (field \"x\") (const INTEGER \"1\") (const STRING \"a\") (const INTEGER null))"},
        {"x NOT IN (1)", "(op 11 (field \"x\") (const INTEGER \"1\"))"},
        {"NOT (x = 5)", "(op 7 (op 1 ci=0 pc=0 nm=1 q=0 (field \"x\") (const INTEGER \"5\")))"},
    });
}

// A filter is parsed more leniently than other texts: once a whole condition has been read, the
// rest is dropped without an error. An empty filter still fails, with 30119 where an ordinary
// empty text gives 30118.
TEST_F(ExprParser, FilterFlagsPartialStarAndTrailingTokens) {
    ParseOptions filter;
    filter.filter = true;
    // Copied after the filter flag is set, so these options are a filter as well and differ only
    // in the two flags added below.
    ParseOptions partial = filter;
    partial.partial = true;
    partial.nocase = true;
    // With the partial flag the closing star is cut off and pc becomes 1, so 'Ab*' compares as the
    // prefix "Ab". The nocase flag shows as ci=1 on the comparison and on the LIKE pattern alike.
    ExpectTrees({{"Name = 'Ab*'", "(op 1 ci=1 pc=1 nm=0 q=0 (field \"Name\") (const STRING \"Ab\"))"},
                 {"Name LIKE 'A%b%'", "(op 15 ci=1 esc=\"\" (field \"Name\") (const STRING \"A%b%\"))"}},
                partial);
    // Without the partial flag the star is an ordinary character and stays in the constant. A text
    // holding nothing but a comment counts as empty.
    ExpectTrees({{"Name = 'Ab*'", "(op 1 ci=0 pc=0 nm=0 q=0 (field \"Name\") (const STRING \"Ab*\"))"},
                 // What follows a whole condition, and every later command, is ignored.
                 {"Name = 'a' xyz", "(op 1 ci=0 pc=0 nm=0 q=0 (field \"Name\") (const STRING \"a\"))"},
                 {"a = 1; b = 2", "(op 1 ci=0 pc=0 nm=1 q=0 (field \"a\") (const INTEGER \"1\"))"},
                 {"", "E30119"},
                 {"  -- nothing\n", "E30119"}},
                filter);
}

TEST_F(ExprParser, FunctionsCaseCastAndSubqueries) {
    // What a function takes besides values is kept in the node: a format, a date part, a distinct
    // flag; a VARCHAR length is instead an extra operand. COALESCE accepts a comma before the
    // closing parenthesis and adds no operand for it. A subquery's flags follow from its place:
    // "=" wants one field and one row, while IN, ALL and SOME want one field and allow many rows,
    // and EXISTS restricts neither. ALL and SOME show as q=1 and q=2.
    ExpectTrees({
        {"CASE x WHEN 1 THEN 'a' ELSE 'b' END",
         "(case simple (field \"x\") (when (const INTEGER \"1\") (const STRING \"a\")) (else (const STRING \"b\")))"},
        {"CASE WHEN x > 1 THEN 1 WHEN x < 0 THEN 2 END",
         "(case searched (when (op 3 ci=0 pc=0 nm=1 q=0 (field \"x\") (const INTEGER \"1\")) (const INTEGER \"1\")) "
         "(when (op 4 ci=0 pc=0 nm=1 q=0 (field \"x\") (const INTEGER \"0\")) (const INTEGER \"2\")))"},
        {"COALESCE(a, 1,)", "(coalesce (field \"a\") (const INTEGER \"1\"))"},
        {"CAST(NULL AS INTEGER)", "(op 46 type=INTEGER (const INTEGER null))"},
        {"CAST(x AS VARCHAR(3))", "(op 46 type=STRING (field \"x\") (const INTEGER \"3\"))"},
        {"CAST(x, double)", "(op 46 type=FLOAT (field \"x\"))"},
        {"COUNT(*)", "(op 39 distinct=0)"},
        {"SUM(DISTINCT x) > COUNT(x)",
         "(op 3 ci=0 pc=0 nm=1 q=0 (op 34 distinct=1 (field \"x\")) (op 38 distinct=0 (field \"x\")))"},
        {"EXTRACT(MONTH FROM d)", "(op 45 part=1 (field \"d\"))"},
        {"TOSTRING(d FROM 'YYYY \"x\"')", "(op 44 format=\"YYYY \\\"x\\\"\" (field \"d\"))"},
        {"TODATE('31.01.2005', 'DD.MM.YYYY')", "(op 43 format=\"DD.MM.YYYY\" (const STRING \"31.01.2005\"))"},
        {"ROUND(x, 2, HALFUP)", "(op 61 (field \"x\") (const INTEGER \"2\") (const INTEGER \"287\"))"},
        {"POSITION('b' IN 'abc')", "(op 32 (const STRING \"b\") (const STRING \"abc\"))"},
        {"SUBSTRING(s FROM 2 FOR 3)", "(op 33 (field \"s\") (const INTEGER \"2\") (const INTEGER \"3\"))"},
        {"UPPER(TRIM(s))", "(op 26 (op 28 (field \"s\")))"},
        {"POWER(2, 10) + ROWNUM", "(op 21 (op 59 (const INTEGER \"2\") (const INTEGER \"10\")) (op 49))"},
        {"LASTAUTOINC(T MEMORY, ID)", "(op 47 table=\"T\" field=\"ID\" memory=1)"},
        {"x IN (SELECT a FROM t)", "(op 10 (field \"x\") (subquery onefield=1 onerow=0))"},
        {"x = (SELECT a FROM t)", "(op 1 ci=0 pc=0 nm=1 q=0 (field \"x\") (subquery onefield=1 onerow=1))"},
        {"x > ALL (SELECT a FROM t)", "(op 3 ci=0 pc=0 nm=1 q=1 (field \"x\") (subquery onefield=1 onerow=0))"},
        {"x = SOME ((SELECT a FROM t))", "(op 1 ci=0 pc=0 nm=1 q=2 (field \"x\") (subquery onefield=1 onerow=0))"},
        {"EXISTS ((SELECT a FROM t)) AND x", "(op 8 (op 12 (subquery onefield=0 onerow=0)) (field \"x\"))"},
        {"(SELECT a FROM t) + 1", "(op 21 (subquery onefield=1 onerow=0) (const INTEGER \"1\"))"},
    });
    // A type that exists but cannot be a cast target and a name that is no type share the code
    // 30077. Only the message separates them: BLOB is named, while FOO appears as 'Unknown'.
    EXPECT_EQ(TreeOf("CAST(x AS BLOB)"), "E30077");
    EXPECT_EQ(test::ErrorTextOf("CAST(x AS BLOB)"),
              "Cannot convert an expression to specified type: 'BLOB' - Native error: 30077");
    EXPECT_EQ(test::ErrorTextOf("CAST(x AS FOO)"),
              "Cannot convert an expression to specified type: 'Unknown' - Native error: 30077");
}

// Every parse error, each with a text that raises it.
TEST_F(ExprParser, EveryParseErrorHasItsCode) {
    // Each text breaks at one place, so the code tells how far parsing got. For ROUND: no
    // parenthesis gives 30502, no argument 30503, nothing after the comma 30504, an unknown third
    // word 30505, a missing comma or closing parenthesis 30506. Some codes cover two places: 30469
    // stands for a missing value after WHEN and for a missing result after THEN. The texts are not
    // filters, hence 30118 for the empty one.
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {30118, ""},
        {30066, "AND"},
        {30066, "= 1"},
        {30070, "a OR"},
        {30069, "a AND"},
        {30067, "a IS 5"},
        {30492, "EXISTS ((SELECT a FROM t) x)"},
        {20294, "a LIKE 'x' ESCAPE 'ab'"},
        {20283, "DATE 5"},
        {20284, "DATE '2005-1-31'"},
        {20285, "TIME 5"},
        {20286, "TIME '1:2:3'"},
        {20287, "TIMESTAMP 5"},
        {20288, "TIMESTAMP 'x'"},
        {30073, "COUNT(* x)"},
        {30074, "SUM x"},
        {30102, "SUM()"},
        {30075, "SUM(a b)"},
        {30479, "MIMETOBIN 'x'"},
        {30480, "MIMETOBIN(x)"},
        {30481, "MIMETOBIN('x' y)"},
        {30105, "TODATE 'x'"},
        {30107, "TODATE(, 'x')"},
        {30108, "TODATE('x' 'y')"},
        {30109, "TODATE('x', y)"},
        {30106, "TODATE('x', 'y' z)"},
        {30078, "POS 'a'"},
        {30079, "POS(, 'a')"},
        {30080, "POS('a' 'b')"},
        {30081, "POSITION('a' IN )"},
        {30082, "POS('a', 'b' c)"},
        {20277, "EXTRACT YEAR"},
        {20278, "EXTRACT(x FROM d)"},
        {20279, "EXTRACT(SELECT FROM d)"},
        {20280, "EXTRACT(YEAR d)"},
        {20281, "EXTRACT(YEAR FROM )"},
        {20282, "EXTRACT(YEAR FROM d x)"},
        {30083, "LENGTH 'a'"},
        {30085, "LENGTH()"},
        {30084, "LENGTH('a' x)"},
        {30086, "LASTAUTOINC T"},
        {30334, "LASTAUTOINC(T ID)"},
        {30089, "LASTAUTOINC(T, ID x)"},
        {20261, "ABS 1"},
        {20262, "SQRT()"},
        {20263, "COS(1 x)"},
        {20264, "POWER 1"},
        {20265, "POWER(, 2)"},
        {20267, "POWER(1 2)"},
        {20268, "POWER(1, )"},
        {20266, "POWER(1, 2 x)"},
        {30502, "ROUND 1"},
        {30503, "ROUND()"},
        {30504, "ROUND(1, )"},
        {30505, "ROUND(1, 2, x)"},
        {30505, "ROUND(1, 2, SELECT)"},
        {30506, "ROUND(1 x)"},
        {30090, "UPPER 'a'"},
        {30091, "LOWER('a' x)"},
        {30092, "TRIM()"},
        {30093, "TOSTRING d"},
        {30094, "TOSTRING(, 'x')"},
        {30095, "TOSTRING(d 'x')"},
        {30096, "TOSTRING(d, x)"},
        {30097, "TOSTRING(d, 'x' y)"},
        {30098, "SUBSTRING 'a'"},
        {30099, "SUBSTRING(, 1)"},
        {30100, "SUBSTRING('a' 1)"},
        {30101, "SUBSTRING('a', )"},
        {30103, "SUBSTRING('a', 1 x)"},
        {30104, "SUBSTRING('a', 1, 2 x)"},
        {30077, "CAST(x AS GUID)"},
        {30465, "CAST(x AS VARCHAR(3) x)"},
        {30076, "CAST(x AS INTEGER x)"},
        {20275, "COALESCE 1"},
        {20276, "COALESCE()"},
        {30903, "COALESCE(1 2)"},
        {30903, "COALESCE(, 1)"},
        {30467, "CASE WHERE END"},
        {30468, "CASE x THEN 1 END"},
        {30469, "CASE x WHEN THEN 1 END"},
        {30469, "CASE x WHEN 1 THEN END"},
        {30470, "CASE x WHEN 1 2 END"},
        {30471, "CASE x WHEN 1 THEN 2 ELSE END"},
        {30472, "CASE x WHEN 1 THEN 2 x"},
        {30474, "CASE WHEN THEN 1 END"},
        {30475, "CASE WHEN a 1 END"},
        {30476, "CASE WHEN a THEN END"},
        {30477, "CASE WHEN a THEN 1 ELSE END"},
        {30478, "CASE WHEN a THEN 1 x"},
    };
    // TreeOf reports an error as "E" and its number, so a text that unexpectedly parses shows its
    // tree in the failure message.
    for (const auto& [code, text] : cases) EXPECT_EQ(TreeOf(text), "E" + std::to_string(code)) << text;
    // Messages carry the current token's text and place.
    EXPECT_EQ(test::ErrorTextOf("a IS\n  MAYBE"),
              "Token 'TRUE, FALSE or UNKNOWN' expected, but 'MAYBE' found at line 2, column 3 - Native error: 30067");
    // Columns count from 1: "COALESCE(" takes nine, the 1 is the tenth and the stray 2 the
    // twelfth. The place given is that of the token found, not of the spot where the comma is
    // missing.
    EXPECT_EQ(test::ErrorTextOf("COALESCE(1 2)"),
              "Token ',' or ')' expected, but '2' found at line 1, column 12 - Native error: 30903");
    // The message places the error at the unknown word, column 13, rather than at the function's
    // name.
    EXPECT_EQ(test::ErrorTextOf("ROUND(1, 2, HALFWAY)"),
              "Argument expected for function 'ROUND' at line 1, column 13 - Native error: 30505");
}

// These entry points work on a lexer owned by the caller, who goes on reading after the value. So
// besides the tree the test checks where the lexer is left. One expression object is used
// throughout, and a successful parse replaces its Root even after failed ones.
TEST_F(ExprParser, EntryPointsOfValuesAndSubqueries) {
    TVRDLexer lexer("1 + 2 , x", true, nullptr);
    // The lexer has to be moved to its first command before there is a current token to parse
    // from.
    lexer.NextCommand();
    TVRDExpression e;
    // Parsing stops at the comma, which cannot continue a value. The caller can then read the next
    // item of a list from there.
    e.ParseValueExpression(nullptr, &lexer);
    EXPECT_EQ(ExprTreeText(e.Root.get()), "(op 21 (const INTEGER \"1\") (const INTEGER \"2\"))");
    TToken left;
    ASSERT_TRUE(lexer.GetCurrentToken(left));
    EXPECT_EQ(left.TokenType, tktComma) << "the lexer stands after the value";

    // With no text and no NextCommand there is no current token. Each entry point reports this
    // with a code of its own, different from the 30118 and 30119 of whole expressions.
    TVRDLexer empty("", true, nullptr);
    EXPECT_EQ(test::NativeErrorOf([&] { e.ParseValueExpression(nullptr, &empty); }), 30136);
    EXPECT_EQ(test::NativeErrorOf([&] { e.ParseSubquery(nullptr, &empty); }), 30497);

    // Called directly, the parser puts no limit on the select list: two fields are accepted and
    // both flags stay 0. The token x after the closing parenthesis must remain for the caller.
    TVRDLexer row("(SELECT a, b FROM t) x", true, nullptr);
    row.NextCommand();
    e.ParseSubquery(nullptr, &row);
    EXPECT_EQ(ExprTreeText(e.Root.get()), "(subquery onefield=0 onerow=0)");
    ASSERT_TRUE(row.GetCurrentToken(left));
    EXPECT_EQ(left.Text, "x");
}

// A plain TEST, because the ExprParser fixture would install the fakes whose absence is checked
// here.
TEST(ExprParserServices, SubqueriesAndLastAutoincNeedTheSqlLayer) {
    // Null factories stand for an engine used without its SQL layer. Parsing must end in an error
    // that names the service instead of calling through a null factory.
    test::ScopedSQLUnionFactory noUnions(nullptr);
    test::ScopedTableDatasetFactory noTables(nullptr);
    EXPECT_EQ(test::ErrorTextOf("x IN (SELECT a FROM t)"),
              "SQL layer service not available: subquery - Native error: 30901");
    EXPECT_EQ(test::ErrorTextOf("LASTAUTOINC(T, ID) > 0"),
              "SQL layer service not available: table dataset - Native error: 30901");
}

// Deep nesting parses in time polynomial in the text; beyond the limit it
// raises instead of exhausting the stack.
TEST_F(ExprParser, NestingLimitsAndPolynomialTime) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Shallow nesting around a condition leaves no trace: the tree is that of "a = 1" alone.
    EXPECT_EQ(TreeOf(repeat("(", 40) + "a = 1" + repeat(")", 40)),
              "(op 1 ci=0 pc=0 nm=1 q=0 (field \"a\") (const INTEGER \"1\"))");
    // 400 levels are still below the limit, and the "+ 1" after them shows that the value goes on
    // correctly once the parentheses close.
    EXPECT_EQ(test::ValueOf(repeat("(", 400) + "1" + repeat(")", 400) + " + 1"), "INTEGER 2");
    // Shapes whose alternatives would each parse the inner level again.
    const std::string inner = "(" + repeat("UPPER(", 60) + "'a'" + repeat(")", 60) + ")";
    EXPECT_EQ(test::ValueOf(inner), "STRING A");
    // Here the concatenation follows each closing parenthesis, so every level is first a
    // parenthesised value and then the start of a longer one. The result carries one b for each of
    // the 60 levels.
    EXPECT_EQ(test::ValueOf(repeat("(", 60) + "'a'" + repeat(") || 'b'", 60)), "STRING a" + repeat("b", 60));
    // Twenty round trips from text to date and back; both functions use the same format, so the
    // text must come out unchanged.
    EXPECT_EQ(test::ValueOf(repeat("TOSTRING(TODATE(", 20) + "'01.02.2003'" +
                            repeat(", 'DD.MM.YYYY'), 'DD.MM.YYYY')", 20)),
              "STRING 01.02.2003");
    // The nesting is in the WHEN condition, so each CASE has to be evaluated before the one around
    // it can choose its result.
    EXPECT_EQ(test::ValueOf(repeat("CASE WHEN ", 60) + "TRUE" + repeat(" THEN TRUE END", 60)), "LOGICAL True");
    EXPECT_EQ(test::ValueOf(repeat("COALESCE(", 60) + "1" + repeat(")", 60) + " * 2"), "INTEGER 2");

    // Far beyond the limit on purpose: the error has to come while going down, before the depth of
    // the calls becomes a danger to the stack.
    EXPECT_EQ(TreeOf(repeat("(", 100000) + "1" + repeat(")", 100000)), "E30902");
    EXPECT_EQ(TreeOf(repeat("UPPER(", 5000) + "'a'" + repeat(")", 5000)), "E30902");
    // The blank after each minus matters, since two minus signs in a row would begin a comment.
    EXPECT_EQ(TreeOf(repeat("- ", 5000) + "1"), "E30902");
    // No parentheses here, yet the tree is deep: products nest to the left, so 5000 factors more
    // mean 5000 levels. The limit has to count these as well, or later walks over the tree would
    // go just as deep. The OR chain below is the same case.
    EXPECT_EQ(TreeOf("1" + repeat(" * 1", 5000)), "E30902");
    EXPECT_EQ(TreeOf("a" + repeat(" OR a", 5000)), "E30902");
    // Each opening parenthesis takes one column, so column 1000 says that the thousandth one is
    // refused.
    EXPECT_EQ(test::ErrorTextOf(repeat("(", 2000) + "1" + repeat(")", 2000)),
              "Expression is nested too deeply at line 1, column 1000 - Native error: 30902");
    // A long flat condition is no nesting.
    EXPECT_EQ(test::ValueOf("1" + repeat(" + 1", 5000)), "INTEGER 5001");
    EXPECT_EQ(test::ValueOf("TRUE" + repeat(" AND TRUE", 5000)), "LOGICAL True");
}

}  // namespace
}  // namespace vrd
