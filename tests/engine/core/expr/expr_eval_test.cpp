// Evaluation: the null rules of conditions, arithmetic and the math
// functions, CAST, CASE and COALESCE, and the text, date, system and BLOB
// functions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/expr/expr_node.h"
#include "engine/core/sqltext/lexer.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/random.h"
#include "tests/engine/core/expr/expr_table_fixture.h"
#include "tests/engine/core/expr/expr_test_support.h"
#include "tests/support/engine_error.h"
#include "tests/support/sql_fakes.h"

namespace vrd {
namespace {

using test::ValueOf;

// Evaluates short SQL expression texts and compares the printed result with an expected string.
// That string is a type name and a value, with \N for null; a failure appears as E and the native
// error number, or as the message of an arithmetic fault. Texts without fields go through ValueOf,
// those with fields through the Eval of a table fixture. Where a type, a size or state between
// calls matters, the test parses the text itself and questions the TVRDExpression directly.
struct ValueCase {
    std::string text;
    std::string value;
};

// A failed case prints its expression text and does not stop the rest of the list.
void ExpectValues(const std::vector<ValueCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(ValueOf(c.text), c.value) << c.text;
}

// Row 0 of the table: X, Y, S and B null; NAME 'Abc'.
TEST(ExprNullRules, ComparisonsBooleansInBetweenAndLike) {
    test::ExprTable table;
    // Several results differ from standard SQL. 3 IN (1, NULL) is False and not null, so NOT IN
    // gives True. BETWEEN with a null bound stays null even under NOT. A null text matches the
    // pattern '%' but not '_', as if it were empty, while a null pattern gives null.
    const std::vector<ValueCase> cases = {
        // SQL mode: every comparison with a null operand is False, <> too.
        {"X = 5", "LOGICAL False"},
        {"X <> 5", "LOGICAL False"},
        {"X = Y", "LOGICAL False"},
        {"NOT (X = 5)", "LOGICAL True"},
        // Ordering mode (a field against a text, date or null constant):
        // null sorts first and equals null.
        {"S = 'a'", "LOGICAL False"},
        {"S < 'a'", "LOGICAL True"},
        {"S <> 'a'", "LOGICAL True"},
        {"X = NULL", "LOGICAL True"},
        {"D > DATE '2000-01-01'", "LOGICAL True"},
        // NOT, AND and OR pass null on where nothing else decides.
        {"TRUE AND B", "LOGICAL \\N"},
        {"FALSE AND B", "LOGICAL False"},
        {"TRUE OR B", "LOGICAL True"},
        {"FALSE OR B", "LOGICAL \\N"},
        {"NOT B", "LOGICAL \\N"},
        {"B IS NULL", "LOGICAL True"},
        {"NAME IS NOT NULL", "LOGICAL True"},
        {"B IS UNKNOWN", "LOGICAL True"},
        // IN, BETWEEN and LIKE.
        {"'a' IN ('A', 'b')", "LOGICAL True"},
        {"NULL IN (1, 2)", "LOGICAL \\N"},
        {"X IN (1, 2)", "LOGICAL \\N"},
        {"3 IN (1, NULL)", "LOGICAL False"},
        {"3 NOT IN (1, NULL)", "LOGICAL True"},
        {"5 BETWEEN 1 AND 5", "LOGICAL True"},
        {"5 BETWEEN 1 AND NULL", "LOGICAL \\N"},
        {"5 NOT BETWEEN 1 AND NULL", "LOGICAL \\N"},
        {"NAME BETWEEN 'abc' AND 'ABC'", "LOGICAL True"},
        {"NULL LIKE '%'", "LOGICAL True"},
        {"S LIKE '%'", "LOGICAL True"},
        {"NULL LIKE 'a%'", "LOGICAL False"},
        {"NULL LIKE '_'", "LOGICAL False"},
        {"'abc' LIKE NULL", "LOGICAL \\N"},
        {"1 LIKE '1'", "LOGICAL True"},
        {"1 LIKE 1", "E30120"},
        {"NAME LIKE 'Ab%'", "LOGICAL True"},
        {"NAME LIKE 'Abcd%'", "LOGICAL False"},
        {"NAME LIKE 'A_c%'", "LOGICAL True"},
        {"NAME LIKE 'a_C'", "LOGICAL False"},
        {"NAME NOT LIKE '%b%'", "LOGICAL False"},
        {"'a%b' LIKE 'a!%%' ESCAPE '!'", "LOGICAL True"},
        {"WNAME LIKE '_mega'", "LOGICAL True"},
    };
    // These texts name fields, so they need the fixture's current row and cannot go through
    // ExpectValues.
    for (const auto& c : cases) EXPECT_EQ(table.Eval(c.text), c.value) << c.text;
    // A case-insensitive filter compares texts and patterns ignoring case.
    TVRDExpression nocase;
    // The last flag turns case off. NAME LIKE 'a_C' is False in the list above and has to be True
    // here for the AND to hold.
    nocase.PrepareFilter(table.Cursor.get(), "NAME LIKE 'a_C' AND NAME = 'ABC'", false, true);
    EXPECT_TRUE(nocase.IsTrue());
    // With partial compare, 'ab*' is a prefix: 'Abc' begins with it, 'A' does not.
    TVRDExpression partial;
    partial.PrepareFilter(table.Cursor.get(), "NAME = 'Ab*'", true, false);
    EXPECT_TRUE(partial.IsTrue());
    // Preparing the same object again replaces its earlier condition.
    partial.PrepareFilter(table.Cursor.get(), "'A' = 'Ab*'", true, false);
    EXPECT_FALSE(partial.IsTrue());
}

TEST(ExprNullRules, ANullRootIsFalseThroughIsTrueAndStaysFalse) {
    test::ExprTable table;
    TVRDExpression e;
    // X is null in this row, so the sum is null and the root is a number, not a condition.
    e.PrepareFilter(table.Cursor.get(), "X + 1", false, false);
    EXPECT_TRUE(e.GetValue(true)->IsNull());
    // IsTrue writes its answer into the root, so the null has to be checked before this call.
    EXPECT_FALSE(e.IsTrue());
    // The root now holds a Logical False in place of the null number.
    const TVRDVariant& root = e.Root->Value;
    EXPECT_EQ(root.BaseType(), BaseType::Logical);
    EXPECT_FALSE(root.GetAsBoolean());
    TVRDExpression none;
    // An expression that was never parsed raises an error from IsTrue but gives a null pointer
    // from GetValue.
    EXPECT_EQ(test::NativeErrorOf([&] { none.IsTrue(); }), 30110);
    EXPECT_EQ(none.GetValue(true), nullptr);
}

TEST(ExprArithmetic, OperatorsAndTheirTypes) {
    // Integer division drops the fraction toward zero, so -7 / 2 is -3. Two INTEGER operands keep
    // an INTEGER result and overflow instead of widening: 2147483646 + 1 just fits, and + 2 fails.
    // The literal 2147483647 makes the sum a LARGEINT, so adding 1 to it gives 2147483648.
    ExpectValues({
        {"1 + 2", "INTEGER 3"},
        {"7 / 2", "INTEGER 3"},
        {"-7 / 2", "INTEGER -3"},
        {"7 / 0", "E30128"},
        {"1.5 * 2", "FLOAT 3"},
        {"'ab' + 'cd'", "STRING abcd"},
        {"(2 + 3) * 4", "INTEGER 20"},
        {"5 - -3", "INTEGER 8"},
        {"- -3", "INTEGER 3"},
        {"2147483646 + 1", "INTEGER 2147483647"},
        {"2147483647 + 1", "LARGEINT 2147483648"},
        {"2147483646 + 2", "Arithmetic overflow"},
        {"-2147483646 - 3", "Arithmetic overflow"},
        {"65536 * 65536", "Arithmetic overflow"},
        {"NULL * 2", "INTEGER \\N"},
        {"2 + NULL", "INTEGER \\N"},
        {"CURRENT_DATE + 1 > CURRENT_DATE", "LOGICAL True"},
    });
}

TEST(ExprArithmetic, MathFunctions) {
    // ROUND without a mode takes halves to the even neighbour: 2.5 gives 2 and 3.5 gives 4. A
    // negative digit count rounds before the decimal point, so 1234 becomes 1200, and RNDNEG goes
    // downward, from -2.341 to -2.35. ABS and SQR pass null on, while ROUND and ACOS refuse it.
    // ABS of -2147483648 overflows because the positive number is one above the INTEGER range.
    // Real values are printed with a decimal comma.
    ExpectValues({
        {"ROUND(2.5)", "INTEGER 2"},
        {"ROUND(3.5)", "INTEGER 4"},
        {"ROUND(-2.5)", "INTEGER -2"},
        {"ROUND(1234, -2)", "FLOAT 1200"},
        {"ROUND(2.345, 2, HALFUP)", "FLOAT 2,35"},
        {"ROUND(2.345, 2, HALFDOWN)", "FLOAT 2,34"},
        {"ROUND(-2.341, 2, RNDNEG)", "FLOAT -2,35"},
        {"ROUND(NULL)", "E30016"},
        {"CEIL(-1.5)", "INTEGER -1"},
        {"FLOOR(-1.5)", "INTEGER -2"},
        {"SIGN(-0.1)", "INTEGER -1"},
        {"SIGN(0)", "INTEGER 0"},
        {"ABS(-5)", "INTEGER 5"},
        {"ABS(-2.5)", "FLOAT 2,5"},
        {"ABS(NULL)", "INTEGER \\N"},
        {"ACOS(NULL)", "E30016"},
        {"SQR(3)", "INTEGER 9"},
        {"SQR(1.5)", "FLOAT 2,25"},
        {"SQR(NULL)", "INTEGER \\N"},
        {"SQRT(16)", "FLOAT 4"},
        {"POWER(2, 10)", "FLOAT 1024"},
        {"EXP(0)", "FLOAT 1"},
        {"LOG(1)", "FLOAT 0"},
        {"COS(0) + SIN(0)", "FLOAT 1"},
        {"ATAN(0)", "FLOAT 0"},
        {"RAND(0)", "INTEGER 0"},
        {"RAND(-5)", "INTEGER 0"},
        {"RAND(1)", "INTEGER 0"},
        // No NaN or infinity ever becomes a value.
        {"ACOS(2)", "Invalid floating point operation"},
        {"ASIN(-2)", "Invalid floating point operation"},
        {"SQRT(-1)", "Invalid floating point operation"},
        {"LOG(-1)", "Invalid floating point operation"},
        {"POWER(-8, 0.5)", "Invalid floating point operation"},
        {"LOG(0)", "Floating point division by zero"},
        {"POWER(0, -1)", "Floating point division by zero"},
        {"EXP(1000)", "Floating point overflow"},
        {"POWER(10, 400)", "Floating point overflow"},
        {"SQR(1e200)", "Floating point overflow"},
        // A real too large for the INTEGER it becomes: overflow, never a wrap.
        {"CEIL(3e9)", "Arithmetic overflow"},
        {"FLOOR(-3e9)", "Arithmetic overflow"},
        {"ROUND(3e9)", "Arithmetic overflow"},
        {"RAND(3e9)", "Arithmetic overflow"},
        {"ABS(-2147483646 - 2)", "Arithmetic overflow"},
        {"SQR(100000)", "Arithmetic overflow"},
    });
    // The same seed before both calls must give the same number, so the value itself need not be
    // known here.
    rtl::SetRandSeed(7);
    const std::string first = ValueOf("RAND(1000)");
    rtl::SetRandSeed(7);
    EXPECT_EQ(ValueOf("RAND(1000)"), first) << "the platform's seedable generator";
}

TEST(ExprArithmetic, CastCaseAndCoalesce) {
    // The simple CASE ignores case, so 'A' meets 'a', and it treats null as equal to null. With no
    // match and no ELSE the result is a null of the branch type, here STRING. A WHEN condition
    // that is null counts as not met.
    ExpectValues({
        {"CAST(12345 AS VARCHAR)", "STRING 12345"},
        {"CAST('abcdef' AS VARCHAR(3))", "STRING abc"},
        {"CAST('12' AS INTEGER) + 1", "INTEGER 13"},
        {"CAST(NULL AS INTEGER)", "INTEGER \\N"},
        {"CAST(2.5 AS CHAR)", "CHAR 2,5"},
        {"CAST('x' AS INTEGER)", "E30051"},
        {"COALESCE(NULL, NULL, 3, 4)", "INTEGER 3"},
        {"COALESCE(NULL)", "INTEGER \\N"},
        {"COALESCE(NULL, 'a')", "STRING a"},
        {"CASE 'A' WHEN 'a' THEN 1 ELSE 2 END", "INTEGER 1"},
        {"CASE 'B' WHEN 'a' THEN 1 ELSE 2 END", "INTEGER 2"},
        {"CASE NULL WHEN NULL THEN 1 END", "INTEGER 1"},
        {"CASE 3 WHEN 1 THEN 'x' END", "STRING \\N"},
        {"CASE WHEN 1 > 2 THEN 'a' WHEN 2 > 1 THEN 'b' END", "STRING b"},
        {"CASE WHEN NULL THEN 'a' ELSE 'c' END", "STRING c"},
    });
    // A text longer than 4096 characters cast to CHAR keeps 4096.
    const std::string longText(5000, 'x');
    EXPECT_EQ(ValueOf("LENGTH(CAST('" + longText + "' AS CHAR))"), "INTEGER 4096");
    // Sizes: a cast to text without size takes the display width of its type.
    auto parse = [](TVRDExpression& e, TVRDLexer& lexer) {
        // The lexer has to stand on its command before the expression reads from it.
        lexer.NextCommand();
        e.ParseCondition(nullptr, &lexer);
    };
    TVRDExpression cast;
    TVRDLexer castText("CAST(12345 AS VARCHAR)", true, nullptr);
    parse(cast, castText);
    EXPECT_EQ(cast.GetDataType(), DataType::String);
    // 11 is the room for the longest INTEGER, -2147483648, with ten digits and a sign, and not the
    // length of 12345.
    EXPECT_EQ(cast.GetDataSize(), 11);
    // After GetDataSize both branches of the CASE deliver the common type.
    TVRDExpression c;
    TVRDLexer caseText("CASE WHEN 1 = 1 THEN 1 ELSE 'x' END", true, nullptr);
    parse(c, caseText);
    EXPECT_EQ(c.GetDataType(), DataType::String);
    // Asking for the type alone does not convert the branch: it reports String while the value is
    // still an Integer. This check therefore has to come before GetDataSize.
    EXPECT_EQ(c.GetValue(true)->BaseType(), BaseType::Integer);
    // The common size is that of the wider branch, 11 for the number against 1 for 'x'.
    EXPECT_EQ(c.GetDataSize(), 11);
    EXPECT_EQ(c.GetValue(true)->BaseType(), BaseType::String);
    EXPECT_EQ(c.GetValue(true)->GetAsString(), "1");
    TVRDExpression concat;
    TVRDLexer concatText("'ab' || 12 || 'c'", true, nullptr);
    parse(concat, concatText);
    // The size is an upper limit made of the operands' sizes, 14 in all, while the actual text has
    // 5 characters.
    EXPECT_EQ(concat.GetDataSize(), 2 + 11 + 1);
    EXPECT_EQ(concat.GetValue(true)->GetAsString(), "ab12c");
}

TEST(ExprFunctions, TextFunctions) {
    // Joining skips null operands and is null only when all of them are. 1 + 2 || 'z' gives 12z
    // and not 3z, because the two numbers are not added first. SUBSTRING counts from 1 and takes a
    // start of 0 as the beginning; a start past the end or a length of 0 gives null, not an empty
    // text. A null text has length 0, but a null start position is an error.
    ExpectValues({
        {"'a' || NULL || 'c'", "STRING ac"},
        {"NULL || NULL", "STRING \\N"},
        {"1 + 2 || 'z'", "STRING 12z"},
        {"LENGTH(NULL)", "INTEGER 0"},
        {"LENGTH('')", "INTEGER 0"},
        {"LENGTH(12345)", "INTEGER 5"},
        {"POS('b', 'abc')", "INTEGER 2"},
        {"POS('', 'abc')", "INTEGER 0"},
        {"POS(NULL, 'abc')", "INTEGER 0"},
        {"POSITION('c' IN 'abcabc')", "INTEGER 3"},
        {"SUBSTRING('abcdef' FROM 3)", "STRING cdef"},
        {"SUBSTRING('abcdef', 0, 2)", "STRING ab"},
        {"SUBSTRING('abcdef' FROM 2 FOR 3)", "STRING bcd"},
        {"SUBSTRING('abc', 5, 2)", "STRING \\N"},
        {"SUBSTRING('abc', 2, 0)", "STRING \\N"},
        {"SUBSTRING(NULL, 1, 2)", "STRING \\N"},
        {"SUBSTRING('abc', NULL)", "E30016"},
        {"TRIM('\t ab \t')", "STRING ab"},
        {"LTRIM('  ab ')", "STRING ab "},
        {"RTRIM('  ab ')", "STRING   ab"},
        {"UPPER('a\xE7\xE3o')", "STRING A\xC7\xC3O"},
        {"LOWER('ABC')", "STRING abc"},
        {"UPPER(NULL)", "STRING \\N"},
    });
}

TEST(ExprFunctions, DateSystemAndBlobFunctions) {
    // The clock stands still for the whole test, so the current date and time have known values
    // and two readings of it are equal.
    rtl::ScopedClock clock(rtl::EncodeDateTime(2024, 5, 6, 7, 8, 9, 0));
    // The format decides the type TODATE returns: a date part alone gives DATE, a time part alone
    // TIME, and both give DATETIME, which is also the type for a null text. EXTRACT gives a WORD,
    // null included.
    ExpectValues({
        {"CURRENT_DATE", "DATE 06/05/2024"},
        {"CURRENT_TIME", "TIME 07:08:09"},
        {"NOW", "DATETIME 06/05/2024 07:08:09"},
        {"SYSDATE = CURRENT_TIMESTAMP", "LOGICAL True"},
        {"CURRENT_DATE - 1", "DATE 05/05/2024"},
        {"TODATE('31.01.2005', 'DD.MM.YYYY')", "DATE 31/01/2005"},
        {"TODATE('10:20', 'HH24:NN')", "TIME 10:20:00"},
        {"TODATE('31.01.2005 10:20', 'DD.MM.YYYY HH24:NN')", "DATETIME 31/01/2005 10:20:00"},
        {"TODATE(NULL, 'DD.MM.YYYY')", "DATETIME \\N"},
        {"TOSTRING(DATE '2005-01-31', 'YYYY/MM/DD')", "STRING 2005/01/31"},
        {"TOSTRING(NULL, 'YYYY')", "STRING \\N"},
        {"EXTRACT(SECOND FROM TIMESTAMP '2005-01-31 10:20:30')", "WORD 30"},
        {"EXTRACT(YEAR FROM TIMESTAMP '2005-01-31 10:20:30')", "WORD 2005"},
        {"EXTRACT(MONTH FROM DATE '2005-01-31')", "WORD 1"},
        {"EXTRACT(HOUR FROM TIME '10:20:30')", "WORD 10"},
        {"EXTRACT(YEAR FROM NULL)", "WORD \\N"},
        {"MIMETOBIN('YWJj')", "BLOB 616263"},
        {"MIMETOBIN('')", "BLOB \\N"},
    });
}

TEST(ExprFunctions, RownumCountsEvaluationsAndRestartsWithEachExecution) {
    TVRDLexer lexer("ROWNUM", true, nullptr);
    lexer.NextCommand();
    TVRDExpression e;
    e.ParseCondition(nullptr, &lexer);
    // Each GetValue call moves the counter on, so reading the value twice for one row would count
    // that row twice.
    for (int32_t expected : {1, 2, 3}) EXPECT_EQ(e.GetValue(true)->GetAsInteger(), expected);
    // Restarts the count on the same parsed tree; the next value is 1 again.
    e.BeginExecution();
    EXPECT_EQ(e.GetValue(true)->GetAsInteger(), 1);
    EXPECT_EQ(e.GetDataType(), DataType::Integer);
}

TEST(ExprFunctions, LastAutoincReadsTheTableDataset) {
    // Puts the fake dataset in place of the real one until the test ends, since LASTAUTOINC opens
    // a table by name.
    test::ScopedTableDatasetFactory tables(&test::FakeTableDataset::Create);
    // The fake table has one AutoInc field, and 41 is the last number it gave out.
    test::FakeTableDataset::Tables()["HOSPEDE"] = {{{"CODIGO", DataType::AutoInc}}, 41};
    {
        // The block ends the expression's life before the open datasets are counted again below.
        TVRDLexer lexer("LASTAUTOINC(Hospede, Codigo) + 1", true, nullptr);
        lexer.NextCommand();
        TVRDExpression e;
        // The names are set before parsing, ahead of anything that could open the dataset.
        e.DatabaseName = "Hotel";
        e.SessionName = "S1";
        e.InMemory = 1;
        e.ParseCondition(nullptr, &lexer);
        // The stored 41 plus 1.
        EXPECT_EQ(e.GetValue(true)->GetAsLargeInt(), 42);
        const test::FakeTableOpen& open = test::FakeTableDataset::LastOpen();
        // The name is passed on as it was written, and the table kept under HOSPEDE is still
        // found.
        EXPECT_EQ(open.TableName, "Hospede");
        EXPECT_EQ(open.DatabaseName, "Hotel");
        EXPECT_EQ(open.SessionName, "S1");
        EXPECT_TRUE(open.InMemory);
        EXPECT_TRUE(open.ReadOnly);
        // The first operand of the sum is the LASTAUTOINC node, which takes its type from the
        // field it names.
        EXPECT_EQ(e.Root->Operand(0)->GetDataType(), DataType::AutoInc);
        // The value and the type were both asked for, and one open dataset served the two
        // requests.
        EXPECT_EQ(test::FakeTableDataset::OpenCount(), 1);
    }
    EXPECT_EQ(test::FakeTableDataset::OpenCount(), 0) << "closed with the node";
    // The table exists but has no field Nome; on the next line the table itself is unknown, which
    // is a different error.
    EXPECT_EQ(ValueOf("LASTAUTOINC(Hospede, Nome)"), "E30337");
    EXPECT_EQ(ValueOf("LASTAUTOINC(Quarto, Codigo)"), "E99997");
    // The fake tables are shared by the whole process, so they are emptied for the tests that
    // follow.
    test::FakeTableDataset::Tables().clear();
}

}  // namespace
}  // namespace vrd
