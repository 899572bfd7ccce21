// Subqueries through the fake statement: result shape checks, EXISTS, IN,
// ANY and ALL, scalar and row values, how often a subquery runs
// (uncorrelated once per execution, correlated once per outer row), and the
// outer cursor's buffer around a run.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/expr/expr_query.h"
#include "engine/core/expr/expression.h"
#include "engine/core/sqltext/lexer.h"
#include "tests/engine/core/expr/expr_table_fixture.h"
#include "tests/engine/core/expr/expr_test_support.h"
#include "tests/support/sql_fakes.h"

namespace vrd {
namespace {

using test::FakeAO;
using test::FakeSQLUnion;
using test::ValueOf;

constexpr auto N = std::nullopt;

// T (A, B): (1, 10), (2, 20); E (A): no rows.
class ExprSubquery : public ::testing::Test {
protected:
    // The fake's tables and counters are reached through static functions, so they outlive a
    // single test. Each construction sets the tables again and zeroes both counters, which lets a
    // test compare the counts with absolute numbers.
    ExprSubquery() {
        FakeSQLUnion::Tables()["T"] = {{{"A", DataType::Integer}, {"B", DataType::Integer}},
                                       {{"1", "10"}, {"2", "20"}}};
        FakeSQLUnion::Tables()["E"] = {{{"A", DataType::Integer}}, {}};
        FakeSQLUnion::RunCount() = 0;
        FakeSQLUnion::LocateCount() = 0;
    }
    // Clearing the shared tables keeps rows that one test added, such as the 3 pushed into T
    // below, from reaching later users of the fake.
    ~ExprSubquery() override { FakeSQLUnion::Tables().clear(); }

    // A condition parsed from its own lexer, which lives as long as it.
    TVRDExpression& Parse(const std::string& text) {
        lexer_ = std::make_unique<TVRDLexer>(text, true, nullptr);
        lexer_->NextCommand();
        expression_ = std::make_unique<TVRDExpression>();
        expression_->ParseCondition(nullptr, lexer_.get());
        return *expression_;
    }
    // Evaluates with nulls allowed and turns a raised engine error into its code as text, so a
    // failed run can be compared like a value.
    static std::string Show(TVRDExpression& e) {
        return test::Outcome([&] { return test::ShowValue(*e.GetValue(true)); });
    }

    // Members are destroyed in reverse order: the expression goes first, then its lexer, and the
    // factory last, so the fake stays installed while an expression that may hold a statement is
    // torn down.
    test::ScopedSQLUnionFactory unions_{&FakeSQLUnion::Create};
    std::unique_ptr<TVRDLexer> lexer_;
    std::unique_ptr<TVRDExpression> expression_;
};

TEST_F(ExprSubquery, ValuesAndShapeChecks) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // A comparison needs exactly one row: none gives E20249 and two give E20247. IN refuses two
    // columns with E20246, while EXISTS accepts them. As an operand of +, an empty scalar subquery
    // counts as null, but standing alone it raises E20249. With A = 2 the subquery gives 20, so
    // adding 1 yields 21.
    const Case cases[] = {
        {"1 = (SELECT A FROM E)", "E20249"},
        {"1 = (SELECT A FROM T)", "E20247"},
        {"1 = (SELECT A FROM T WHERE B = 20)", "LOGICAL False"},
        {"2 = (SELECT A FROM T WHERE B = 20)", "LOGICAL True"},
        {"1 IN (SELECT A, B FROM T)", "E20246"},
        {"EXISTS (SELECT A, B FROM T)", "LOGICAL True"},
        {"EXISTS (SELECT A FROM T WHERE A > 5)", "LOGICAL False"},
        {"(SELECT B FROM T WHERE A = 2) + 1", "INTEGER 21"},
        {"(SELECT B FROM T WHERE A = 3) + 1", "Unknown \\N"},
        {"(SELECT B FROM T WHERE A = 3)", "E20249"},
        {"2 IN (SELECT A FROM T)", "LOGICAL True"},
        {"3 IN (SELECT A FROM T)", "LOGICAL False"},
        {"3 NOT IN (SELECT A FROM T)", "LOGICAL True"},
        // ANY and ALL over no rows are False; over 1 and 2:
        {"3 > ALL (SELECT A FROM E)", "LOGICAL False"},
        {"3 > ANY (SELECT A FROM E)", "LOGICAL False"},
        {"3 > ALL (SELECT A FROM T)", "LOGICAL True"},
        {"2 > ALL (SELECT A FROM T)", "LOGICAL False"},
        {"2 > ANY (SELECT A FROM T)", "LOGICAL True"},
        {"1 > ANY (SELECT A FROM T)", "LOGICAL False"},
        {"2 >= ALL (SELECT A FROM T)", "LOGICAL True"},
        {"1 < ALL (SELECT A FROM T)", "LOGICAL False"},
        {"1 <= ALL (SELECT A FROM T)", "LOGICAL True"},
        {"0 < ALL (SELECT A FROM T)", "LOGICAL True"},
        {"2 = SOME (SELECT A FROM T)", "LOGICAL True"},
        {"1 <> ALL (SELECT A FROM T)", "LOGICAL False"},
        {"3 <> ALL (SELECT A FROM T)", "LOGICAL True"},
        {"1 <> ANY (SELECT A FROM T)", "LOGICAL True"},
    };
    for (const Case& c : cases) EXPECT_EQ(ValueOf(c.text), c.expected) << c.text;
    // The code alone doesn't show which shape was found, so the message must also carry the number
    // of columns, here 2 for A and B.
    EXPECT_NE(test::ErrorTextOf("1 IN (SELECT A, B FROM T)").find("subquery's FieldCount=2"), std::string::npos);
}

TEST_F(ExprSubquery, TypeAndRowValues) {
    // Three subqueries stand one after another in a single lexer, so each ParseSubquery call has
    // to stop right behind its own closing parenthesis for the next one to start correctly.
    TVRDLexer lexer("(SELECT A, B FROM T WHERE A = 2) (SELECT A, B FROM T WHERE A = 5) (SELECT B FROM T)", true,
                    nullptr);
    lexer.NextCommand();
    TVRDExpression found, missing, typed;
    found.ParseSubquery(nullptr, &lexer);
    missing.ParseSubquery(nullptr, &lexer);
    typed.ParseSubquery(nullptr, &lexer);
    // The row must be evaluated before its values are asked for; GetRowValue then serves them by
    // 0-based column.
    found.EvaluateRow();
    EXPECT_EQ(test::ShowValue(*found.GetRowValue(0)), "INTEGER 2");
    EXPECT_EQ(test::ShowValue(*found.GetRowValue(1)), "INTEGER 20");
    // The subquery has columns 0 and 1 only. An index past them gives a null pointer, unlike a
    // column without a value, which gives a variant that is null.
    EXPECT_EQ(found.GetRowValue(2), nullptr);
    missing.EvaluateRow();
    EXPECT_TRUE(missing.GetRowValue(0)->IsNull() && missing.GetRowValue(1)->IsNull()) << "no row sets every target null";
    // This expression was never evaluated: the type comes from column B of the parsed query,
    // although running it as a scalar would meet two rows.
    EXPECT_EQ(typed.GetDataType(), DataType::Integer);
    TToken token;
    EXPECT_FALSE(lexer.GetCurrentToken(token)) << "type queries leave the lexer where it stood";
}

TEST_F(ExprSubquery, UncorrelatedInRunsOncePerExecutionAndRemembersItsLastAnswer) {
    FakeAO outer({{"V", DataType::Integer}});
    for (const char* v : {"1", "1", "2", "3", "1"}) outer.AddRow({v});
    TVRDExpression& e = Parse("V IN (SELECT A FROM T)");
    // Operand 0 of IN is the tested value V and operand 1 is the subquery node, whose state the
    // test inspects directly.
    auto* subquery = dynamic_cast<TVRDExprNodeSubquery*>(e.Root->Operand(1));
    ASSERT_NE(subquery, nullptr);
    EXPECT_EQ(subquery->Correlated, 0);
    e.AssignAO(&outer, nullptr, nullptr);
    // Walks the outer rows in order and writes one letter for each, without starting a new
    // execution, so results kept by the expression carry over between rows and between scans.
    auto scan = [&] {
        std::string answers;
        for (size_t row = 0; row < outer.RowCount(); ++row) {
            outer.SetCurrentRow(row);
            answers += e.IsTrue() ? "T" : "F";
        }
        return answers;
    };
    EXPECT_EQ(scan(), "TTTFT");
    EXPECT_EQ(FakeSQLUnion::RunCount(), 1);
    // Only the latest lookup is remembered. The values 1, 1, 2, 3, 1 need lookups for 1, 2, 3 and
    // the final 1, because 3 has replaced the earlier 1 by then: four in all.
    EXPECT_EQ(FakeSQLUnion::LocateCount(), 4) << "the repeated 1 is answered from the remembered lookup";
    EXPECT_EQ(scan(), "TTTFT");
    EXPECT_EQ(FakeSQLUnion::RunCount(), 1) << "one execution, one run";
    // The next execution sees the table as it is then.
    FakeSQLUnion::Tables()["T"].Rows.push_back({"3", "30"});
    // Starting an execution is what drops the kept result. The second scan above shows that
    // evaluating again does not, so without this call the new row 3 would go unnoticed.
    e.BeginExecution();
    EXPECT_EQ(scan(), "TTTTT");
    EXPECT_EQ(FakeSQLUnion::RunCount(), 2);
}

TEST_F(ExprSubquery, CorrelatedRunsOncePerOuterRow) {
    // The last initializer, O, is the qualifier by which the subquery's text reaches this
    // operator's column as O.V.
    FakeAO outer({{"V", DataType::Integer, 0, "O"}});
    for (const char* v : {"2", "5", "1"}) outer.AddRow({v});
    TVRDExpression& e = Parse("EXISTS (SELECT B FROM T WHERE A = O.V)");
    auto* subquery = dynamic_cast<TVRDExprNodeSubquery*>(e.Root->Operand(0));
    ASSERT_NE(subquery, nullptr);
    EXPECT_EQ(subquery->Correlated, 1);
    EXPECT_TRUE(subquery->CanBindTo(&outer, nullptr, false, nullptr)) << "the operator gives O.V";
    e.AssignAO(&outer, nullptr, nullptr);
    std::string answers;
    for (size_t row = 0; row < outer.RowCount(); ++row) {
        outer.SetCurrentRow(row);
        answers += e.IsTrue() ? "T" : "F";
    }
    // T has A values 1 and 2, so the outer values 2, 5 and 1 give True, False and True. Each needs
    // its own run because the WHERE clause depends on the outer row.
    EXPECT_EQ(answers, "TFT");
    EXPECT_EQ(FakeSQLUnion::RunCount(), 3);
    EXPECT_EQ(subquery->Statement, nullptr) << "a correlated statement lives for one run";
}

TEST_F(ExprSubquery, TheOuterCursorReadsTheGivenBufferAndGetsItsOwnBack) {
    test::ExprTable table;
    TVRDCursor* cursor = table.Cursor.get();
    uint8_t* const own = cursor->CurrentBuffer;
    // The outer record is row 1 (ID 2); the cursor stands on row 0.
    table.GoToRow(1);
    // The record is copied because the cursor is moved back to row 0 next; the copy keeps ID 2
    // available independently of the cursor's position.
    std::vector<uint8_t> outerRow(own, own + cursor->RecordBufferSize);
    table.GoToRow(0);
    // The second text fails on a table that does not exist, so the buffer has to be put back on
    // the error path as well as after a normal run.
    for (const char* text : {"(SELECT B FROM T WHERE A = o.ID)", "(SELECT B FROM MISSING WHERE A = o.ID)"}) {
        TVRDExpression& e = Parse(text);
        e.AssignCursor(cursor, nullptr, nullptr);
        e.AssignRecordBuffer(outerRow.data(), true);
        const std::string value = Show(e);
        // The given buffer has ID 2, which selects B = 20. Reading the cursor's own row 0 instead
        // would have used ID 1 and given 10.
        EXPECT_EQ(value, std::strstr(text, "MISSING") ? "E99997" : "INTEGER 20") << text;
        EXPECT_EQ(cursor->CurrentBuffer, own) << text;
        // The whole text is the subquery, so the root itself is the node and there is no operator
        // above it to step through.
        auto* subquery = dynamic_cast<TVRDExprNodeSubquery*>(e.Root.get());
        ASSERT_NE(subquery, nullptr);
        EXPECT_EQ(subquery->Statement, nullptr) << text;
    }
}

TEST_F(ExprSubquery, AFailedRunKeepsNoResult) {
    TVRDExpression& e = Parse("EXISTS (SELECT A FROM T)");
    auto saved = FakeSQLUnion::Tables();
    // With no tables the run fails with E99997. The copy taken above is put back afterwards, so
    // that only a kept failure could spoil the second evaluation.
    FakeSQLUnion::Tables().clear();
    EXPECT_EQ(Show(e), "E99997");
    FakeSQLUnion::Tables() = saved;
    EXPECT_EQ(Show(e), "LOGICAL True") << "the next evaluation runs again";
}

TEST_F(ExprSubquery, AFilterKeepsItsTextForItsSubqueries) {
    test::ExprTable table;
    TVRDExpression e;
    e.PrepareFilter(table.Cursor.get(), "ID IN (SELECT A FROM T)", false, false);
    // PrepareFilter has already returned when the subquery is evaluated here. Row 0 has ID 1,
    // which T contains; row 2 below has ID 3, which it does not.
    EXPECT_TRUE(e.IsTrue());
    table.GoToRow(2);
    e.AssignRecordBuffer(table.Cursor->CurrentBuffer, false);
    EXPECT_FALSE(e.IsTrue());
}

}  // namespace
}  // namespace vrd
