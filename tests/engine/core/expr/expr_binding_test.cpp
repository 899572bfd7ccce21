// Binding field references: to a cursor (table fields, shown fields, MEMO
// and WIDEMEMO read whole), to record buffers (inner and outer fields
// apart), to relational operators; and expressions as the storage
// framework uses them: filters, Locate, default values.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "engine/core/base/streams.h"
#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expr_text.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/table_data.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/core/expr/expr_table_fixture.h"
#include "tests/support/engine_error.h"
#include "tests/support/sql_fakes.h"
#include "tests/support/table_fixture.h"

namespace vrd {
namespace {

using test::ExprTable;
using test::NativeErrorOf;

// Binds expression trees to their data in several ways and checks the value, the node or the
// native error that results. A test gets its tree either from one of the Prepare calls, which take
// a cursor, or from a lexer and ParseCondition, which leaves the fields unbound until AssignCursor
// or AssignAO. It then walks Root and Operand to a field node; FieldAt gives null when the node
// there is of another kind. The last tests leave binding and check name lists, and default values
// that are kept as expressions.
TVRDExprNodeField* FieldAt(TVRDExprNode* node) { return dynamic_cast<TVRDExprNodeField*>(node); }

TEST(ExprBinding, AShownFieldBindsThroughItsTableFieldNumber) {
    ExprTable table;
    // An empty second entry keeps the table's own name, so ID stays ID while NAME is shown as
    // NOME.
    table.Cursor->SetProjection({"ID", "NAME"}, {"", "NOME"});
    TVRDExpression e;
    e.PrepareFilter(table.Cursor.get(), "NOME = 'Abc' AND ID = 1", false, false);
    // The root is the AND, its first operand the comparison with 'Abc', and the first operand of
    // that the field.
    auto* nome = FieldAt(e.Root->Operand(0)->Operand(0));
    ASSERT_NE(nome, nullptr);
    EXPECT_EQ(nome->FieldNo, test::kName) << "the table field, not the shown position";
    EXPECT_EQ(nome->DataType, DataType::String);
    // The current row is the first one, where NAME is 'Abc' and ID is 1.
    EXPECT_TRUE(e.IsTrue());
    // A name that is found nowhere fails while the filter is prepared, before any row is
    // evaluated.
    EXPECT_EQ(NativeErrorOf([&] { e.PrepareFilter(table.Cursor.get(), "NADA = 1", false, false); }), 30115);
}

TEST(ExprBinding, MemoAndWideMemoFieldsReadWhole) {
    ExprTable table;
    const std::string notes = ExprTable::LongNotes();
    // Eval answers with the type name, a space and the value, so the length must equal the byte
    // size of the whole memo.
    EXPECT_EQ(table.Eval("LENGTH(NOTES)"), "INTEGER " + std::to_string(notes.size()));
    EXPECT_EQ(table.Eval("NOTES"), "MEMO " + notes);
    // The match lies deep in the long text, so a read that stopped after a first piece would give
    // False.
    EXPECT_EQ(table.Eval("NOTES LIKE '%linha 499%'"), "LOGICAL True");
    EXPECT_EQ(table.Eval("WNOTES"), "WIDEMEMO \xCE\xA9mega \xC3\xA7");
    // Wide results are compared as UTF-8: the two bytes C3 A7 become C3 87, one letter raised to
    // upper case. UPPER also turns the WIDEMEMO into a WIDESTRING.
    EXPECT_EQ(table.Eval("UPPER(WNOTES)"), "WIDESTRING \xCE\xA9MEGA \xC3\x87");
    EXPECT_EQ(table.Eval("WNAME || '!'"), "WIDESTRING \xCE\xA9mega!");
    // Remembered so that the end of the test can show that evaluating and moving between rows left
    // the cursor with the same buffer.
    uint8_t* const before = table.Cursor->CurrentBuffer;
    table.GoToRow(2);
    EXPECT_EQ(table.Eval("NOTES"), "MEMO short");
    EXPECT_EQ(table.Eval("WNOTES IS NULL"), "LOGICAL True");
    table.GoToRow(1);
    // A null memo comes back with its type and \N, not as an empty text.
    EXPECT_EQ(table.Eval("NOTES"), "MEMO \\N");
    EXPECT_EQ(table.Cursor->CurrentBuffer, before) << "the cursor's buffer is only lent";
}

TEST(ExprBinding, InnerAndOuterFieldsBindToTheirOwnBuffers) {
    ExprTable table;
    TVRDExpression e;
    // The text need not be a condition: PrepareFilter also takes a number expression, which
    // GetValue then delivers.
    e.PrepareFilter(table.Cursor.get(), "ID * 10 + Y", false, false);
    auto* y = FieldAt(e.Root->Operand(1));
    ASSERT_NE(y, nullptr);
    // The mark is set by hand on the prepared tree. From here on Y reads the buffer assigned with
    // true and ID the one assigned with false.
    y->IsOuter = 1;
    // The outer buffer holds row 2 (Y = 7), the inner one row 1 (ID = 2).
    table.GoToRow(2);
    // A copy is taken because the cursor moves on to row 1 next, and both records are needed at
    // the same time.
    std::vector<uint8_t> outer(table.Cursor->CurrentBuffer,
                               table.Cursor->CurrentBuffer + table.Cursor->RecordBufferSize);
    table.GoToRow(1);
    std::vector<uint8_t> inner(table.Cursor->CurrentBuffer,
                               table.Cursor->CurrentBuffer + table.Cursor->RecordBufferSize);
    e.AssignRecordBuffer(inner.data(), false);
    e.AssignRecordBuffer(outer.data(), true);
    // ID comes from row 1 and Y from row 2: 2 * 10 + 7 = 27. Had both come from one record, the
    // result would differ.
    EXPECT_EQ(e.GetValue(true)->GetAsInteger(), 27);
    e.AssignRecordBuffer(outer.data(), false);
    // Only the inner buffer changes, to row 2 with ID 3, so 3 * 10 + 7 = 37. The tree is not
    // prepared again.
    EXPECT_EQ(e.GetValue(true)->GetAsInteger(), 37);
}

TEST(ExprBinding, AssignCursorBindsOuterFieldsToTheSecondCursor) {
    ExprTable table;
    test::TableFixture other;
    auto second = other.CreateTable("OUTRA", {{"Z", DataType::Integer}, {"W", DataType::Integer}});
    second->BeginInsert();
    second->SetInt(0, 100);
    second->SetInt(1, 5);
    second->PostRecord();
    second->GotoBegin();
    // GotoBegin stands before the first record, so one step forward is needed to load the values
    // 100 and 5.
    ASSERT_EQ(second->GetRecord(kNavNext), kNavFound);

    TVRDLexer lexer("ID + Z + W", true, nullptr);
    // The lexer has to be moved to its command before ParseCondition can read from it.
    lexer.NextCommand();
    TVRDExpression e;
    e.ParseCondition(nullptr, &lexer);
    // The chain of two plus signs is one node with three operands, ID, Z and W at positions 0, 1
    // and 2, not two nested sums.
    FieldAt(e.Root->Operand(1))->IsOuter = 1;
    e.AssignCursor(table.Cursor.get(), nullptr, second.get());
    // ID is the first cursor's; Z, outer, the second's; W, inner but found
    // only in the second cursor, the second's too.
    EXPECT_EQ(FieldAt(e.Root->Operand(1))->Cursor, second.get());
    EXPECT_EQ(FieldAt(e.Root->Operand(2))->Cursor, second.get());
    // 1 from the first cursor plus 100 and 5 from the second.
    EXPECT_EQ(e.GetValue(true)->GetAsInteger(), 106);
    // A missing first cursor has an error of its own. With only the second one missing, Z and W
    // have nowhere to bind and the error is the one for an unknown field.
    EXPECT_EQ(NativeErrorOf([&] { e.AssignCursor(nullptr, nullptr, nullptr); }), 30202);
    EXPECT_EQ(NativeErrorOf([&] { e.AssignCursor(table.Cursor.get(), nullptr, nullptr); }), 30115);
}

TEST(ExprBinding, AssignAOBindsToTheOperatorsResultFields) {
    test::FakeAO ao({{"A", DataType::Integer, 0, "T"}, {"B", DataType::String, 10, "T"}});
    ao.AddRow({"1", "x"});
    ao.AddRow({"3", "x"});
    // The null in B makes the last row fail the AND although its sum is large enough.
    ao.AddRow({"5", std::nullopt});
    test::FakeAO second({{"C", DataType::Float, 0, "U", 2}});
    second.AddRow({"0.5"});

    TVRDLexer lexer("T.A * 2 + C > 5 AND B = 'x'", true, nullptr);
    lexer.NextCommand();
    TVRDExpression e;
    e.ParseCondition(nullptr, &lexer);
    // A parsed tree with unbound fields can give neither a value nor a type, and the two requests
    // fail with different numbers.
    EXPECT_EQ(NativeErrorOf([&] { e.IsTrue(); }), 30196) << "unbound";
    EXPECT_EQ(NativeErrorOf([&] { e.GetDataType(); }), 30284);
    e.AssignAO(&ao, &second, nullptr);
    std::vector<bool> results;
    // The tree is bound once and reads whichever row is current. The sums are 2.5, 6.5 and 10.5
    // against the limit 5: the first is too small, the second passes, and the third passes but
    // meets the null in B.
    for (size_t row = 0; row < 3; ++row) {
        ao.SetCurrentRow(row);
        results.push_back(e.IsTrue());
    }
    EXPECT_EQ(results, (std::vector<bool>{false, true, false}));
    // The path goes from the AND to the comparison, then to the sum, whose second operand is C.
    auto* c = FieldAt(e.Root->Operand(0)->Operand(0)->Operand(1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->AO, &second);
    EXPECT_EQ(c->Precision, 2);
    EXPECT_EQ(c->AOFieldName, "C");

    // A exists in the operator, but under table T, so the qualifier U has to make the search fail.
    // The message names the field with its qualifier.
    TVRDLexer unknown("U.A = 1", true, nullptr);
    unknown.NextCommand();
    e.ParseCondition(nullptr, &unknown);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { e.AssignAO(&ao, nullptr, nullptr); }, &message), 30197);
    EXPECT_EQ(message, "Field 'U.A' not found - Native error: 30197");
}

TEST(ExprBinding, FiltersLocateAndFieldConditionsServeTheCursor) {
    ExprTable table;
    // Gives the number of records a filter lets through. The expression is moved into the cursor,
    // which holds it until the next filter takes its place or the filter is cancelled.
    auto count = [&](const std::string& filter) {
        auto e = std::make_unique<TVRDExpression>();
        e->PrepareFilter(table.Cursor.get(), filter, false, false);
        table.Cursor->SetFilterObject(std::move(e));
        return table.Cursor->GetRecordCount();
    };
    EXPECT_EQ(count("X IS NULL"), 2);
    // LIKE respects case here, so 'abc' counts and 'Abc' does not; the UPPER filter below finds
    // both.
    EXPECT_EQ(count("NAME LIKE 'a%'"), 1);
    EXPECT_EQ(count("F >= 0 AND (D IS NULL OR D > DATE '2020-01-01')"), 1);
    EXPECT_EQ(count("UPPER(NAME) = 'ABC'"), 2);
    // The last filter lets only IDs 1 and 2 through, so with it still on, the search for ID 3
    // would find nothing.
    table.Cursor->CancelFilter();

    TVRDExpression locate;
    // The field name is given in lower case and still found. The value 'XYZ' meets the stored
    // 'Xyz' only because the last flag before it asks to ignore case.
    locate.PrepareLocate(table.Cursor.get(), "name", false, true, rtl::TVariant::String("XYZ"));
    ASSERT_TRUE(table.Cursor->Locate(&locate));
    EXPECT_EQ(table.Cursor->GetInt(test::kId), 3);
    // Keys in an array pair up by position with the names between the semicolons, 'abc' with NAME
    // and 2 with ID.
    const rtl::TVariant keys = rtl::VarArrayOf({rtl::TVariant::String("abc"), rtl::TVariant::Integer(2)});
    locate.PrepareLocate(table.Cursor.get(), "NAME; ID", false, false, keys);
    EXPECT_EQ(ExprTreeText(locate.Root.get()),
              "(op 8 (op 1 ci=0 pc=0 nm=0 q=0 (field \"NAME\") (const STRING \"abc\")) "
              "(op 1 ci=0 pc=0 nm=0 q=0 (field \"ID\") (const INTEGER \"2\")))");
    ASSERT_TRUE(table.Cursor->Locate(&locate));
    EXPECT_EQ(table.Cursor->GetInt(test::kId), 2);
    // A date field takes a number as a date-time.
    locate.PrepareLocate(table.Cursor.get(), "D", false, false, rtl::TVariant::Double(rtl::EncodeDate(2024, 2, 29)));
    ASSERT_TRUE(table.Cursor->Locate(&locate));
    EXPECT_EQ(table.Cursor->GetInt(test::kId), 3);
    std::string message;
    // The two keys are used again with a single name, and the counts must agree.
    EXPECT_EQ(NativeErrorOf([&] { locate.PrepareLocate(table.Cursor.get(), "ID", false, false, keys); }, &message),
              30112);
    EXPECT_EQ(message, "Count of FieldNames (1) not equal counts of KeyValues (2) - Native error: 30112");

    TVRDVariant two(BaseType::Integer);
    two.SetAsInteger(2);
    auto greater = std::make_unique<TVRDExpression>();
    greater->PrepareFieldCondition(table.Cursor.get(), "ID", two, kOpGreaterOrEqual);
    table.Cursor->SetFilterObject(std::move(greater));
    // ID >= 2 leaves the records 2 and 3.
    EXPECT_EQ(table.Cursor->GetRecordCount(), 2);
}

// A kept condition prepared again takes the new values into the tree it
// built when the shape is the same, and builds anew otherwise: either way it
// is the tree a new condition gets, and finds the same record.
TEST(ExprBinding, AKeptConditionPreparedAgainIsTheTreeANewOneGets) {
    ExprTable table;
    // Starts both searches from row 0, so that a kept and a fresh condition are compared from the
    // same place. A failed search gives 0, which is no record's ID.
    auto found = [&](TVRDExpression& e) {
        table.GoToRow(0);
        return table.Cursor->Locate(&e) ? table.Cursor->GetInt(test::kId) : 0;
    };
    const double leap = rtl::EncodeDate(2024, 2, 29);
    const double january = rtl::EncodeDate(2005, 1, 31);
    // One call of PrepareLocate. The reused mark says whether the root node must be the one left
    // by the case before.
    struct LocateCase {
        const char* names;
        rtl::TVariant keys;
        bool partial, caseInsensitive, reused;
    };
    // The order of the cases matters, since each is judged against the tree of its predecessor.
    // Integer 2 then 3 for ID keeps the tree; a null key breaks the run, and so does the value
    // after it. Changing the field, the number of fields or one of the flags also builds anew, and
    // so does a one-element array after a two-field condition.
    const LocateCase locates[] = {
        {"ID", rtl::TVariant::Integer(2), false, false, false},
        {"ID", rtl::TVariant::Integer(3), false, false, true},
        {"ID", rtl::TVariant::Null(), false, false, false},
        {"ID", rtl::TVariant::Integer(1), false, false, false},
        // The constant goes to the field's type when the tree is prepared.
        {"F", rtl::TVariant::Integer(0), false, false, false},
        {"F", rtl::TVariant::Integer(-1), false, false, true},
        // A number for a date field is a date and time.
        {"D", rtl::TVariant::Double(leap), false, false, false},
        {"D", rtl::TVariant::Double(january), false, false, true},
        {"NAME", rtl::TVariant::String("ABC"), false, true, false},
        {"NAME", rtl::TVariant::String("xY"), true, true, false},
        {"NAME", rtl::TVariant::String("ab"), true, false, false},
        {"NAME", rtl::TVariant::String("Xy"), true, false, true},
        // A wide text for a byte text field becomes a byte text.
        {"NAME", rtl::TVariant::OleStr(u"Xyz"), false, false, false},
        {"NAME", rtl::TVariant::OleStr(u"abc"), false, false, true},
        {"NAME; ID", rtl::VarArrayOf({rtl::TVariant::String("abc"), rtl::TVariant::Integer(2)}), false, false, false},
        {"NAME; ID", rtl::VarArrayOf({rtl::TVariant::String("Xyz"), rtl::TVariant::Integer(3)}), false, false, true},
        {"NAME; ID", rtl::VarArrayOf({rtl::TVariant::String("Xyz"), rtl::TVariant::Integer(2)}), false, false, true},
        {"ID", rtl::VarArrayOf({rtl::TVariant::Integer(3)}), false, false, false},
    };
    TVRDExpression kept;
    for (size_t i = 0; i < std::size(locates); ++i) {
        SCOPED_TRACE(i);
        const LocateCase& c = locates[i];
        // Taken before the call, because keeping the tree is judged by the root node's address.
        // For the first case it is null, which counts as not reused.
        const TVRDExprNode* before = kept.Root.get();
        kept.PrepareLocate(table.Cursor.get(), c.names, c.partial, c.caseInsensitive, c.keys);
        EXPECT_EQ(kept.Root.get() == before, c.reused);
        TVRDExpression fresh;
        fresh.PrepareLocate(table.Cursor.get(), c.names, c.partial, c.caseInsensitive, c.keys);
        // Equal texts show that a reused tree holds the new values with nothing left over from the
        // earlier ones.
        EXPECT_EQ(ExprTreeText(kept.Root.get()), ExprTreeText(fresh.Root.get()));
        EXPECT_EQ(found(kept), found(fresh));
    }
    // Errors are a new condition's, and leave nothing to take values into.
    EXPECT_EQ(NativeErrorOf([&] {
                  kept.PrepareLocate(table.Cursor.get(), "ID", false, false,
                                     rtl::VarArrayOf({rtl::TVariant::Integer(1), rtl::TVariant::Integer(2)}));
              }),
              30112);
    EXPECT_EQ(NativeErrorOf([&] {
                  kept.PrepareLocate(table.Cursor.get(), "NADA", false, false, rtl::TVariant::Integer(1));
              }),
              30115);
    // A failed preparation leaves no root, so the next call has to build from nothing and must
    // still find record 2.
    EXPECT_EQ(kept.Root, nullptr);
    kept.PrepareLocate(table.Cursor.get(), "ID", false, false, rtl::TVariant::Integer(2));
    EXPECT_EQ(found(kept), 2);

    // Field conditions: a null value of the same type takes the tree too.
    TVRDVariant low(BaseType::Integer), high(BaseType::Integer), lowFloat(BaseType::Float);
    // One call of PrepareFieldConditions. The values function runs just before it and fills the
    // shared variants, which it captures by reference.
    struct TermCase {
        std::vector<TVRDExpression::FieldTerm> terms;
        std::function<void()> values;
        bool reused;
    };
    // Again each case follows from the one before. Going from 2 to 3 and then to a null Integer
    // keeps the tree; changing >= to > does not. With two terms on F, new numbers of the same type
    // keep it, while a Float in place of the Integer low bound rebuilds it. The last case changes
    // both that type and the second field.
    const TermCase fieldCases[] = {
        {{{"ID", kOpGreaterOrEqual, low}}, [&] { low.SetAsInteger(2); }, false},
        {{{"ID", kOpGreaterOrEqual, low}}, [&] { low.SetAsInteger(3); }, true},
        {{{"ID", kOpGreaterOrEqual, low}}, [&] { low.Clear(BaseType::Integer); }, true},
        {{{"ID", kOpGreater, low}}, [&] { low.SetAsInteger(1); }, false},
        {{{"F", kOpGreater, low}, {"F", kOpLess, high}}, [&] { low.SetAsInteger(-2), high.SetAsInteger(1); }, false},
        {{{"F", kOpGreater, low}, {"F", kOpLess, high}}, [&] { low.SetAsInteger(0), high.SetAsInteger(3); }, true},
        {{{"F", kOpGreater, lowFloat}, {"F", kOpLess, high}}, [&] { lowFloat.SetAsDouble(-0.5); }, false},
        {{{"F", kOpGreater, low}, {"X", kOpLess, high}}, [&] { low.SetAsInteger(-2); }, false},
    };
    for (size_t i = 0; i < std::size(fieldCases); ++i) {
        SCOPED_TRACE(i);
        const TermCase& c = fieldCases[i];
        c.values();
        const TVRDExprNode* before = kept.Root.get();
        kept.PrepareFieldConditions(table.Cursor.get(), c.terms);
        EXPECT_EQ(kept.Root.get() == before, c.reused);
        TVRDExpression fresh;
        fresh.PrepareFieldConditions(table.Cursor.get(), c.terms);
        EXPECT_EQ(ExprTreeText(kept.Root.get()), ExprTreeText(fresh.Root.get()));
        EXPECT_EQ(found(kept), found(fresh));
    }
}

TEST(ExprBinding, FieldNameListsAndTypeNames) {
    TStringList names;
    // Names are trimmed and put in upper case. An empty name in the middle keeps its place, while
    // the blank rest after the last semicolon adds none.
    ParseFieldNameList(names, " nome ;;\tId;cidade; ");
    EXPECT_EQ(names, (TStringList{"NOME", "", "ID", "CIDADE"}));
    // The second call replaces the list and does not append to it.
    ParseFieldNameList(names, "a;");
    EXPECT_EQ(names, (TStringList{"A"}));
    EXPECT_EQ(DataTypeByName("varchar"), DataType::String);
    EXPECT_EQ(DataTypeByName("Double"), DataType::Float);
    // Type names are found in either case, and an unknown one gives None instead of an error.
    EXPECT_EQ(DataTypeByName("nada"), DataType::None);
}

// The hook is process-wide: the test puts the previous one back.
class DefaultValues : public ::testing::Test {
protected:
    // The member initializer runs before the body, so the previous hook is saved before the new
    // one is installed.
    DefaultValues() : previous_(GetDefaultExpressionHook()) { InstallDefaultExpressionHook(); }
    ~DefaultValues() override { SetDefaultExpressionHook(previous_); }

private:
    TDefaultExpressionHook previous_;
};

TEST_F(DefaultValues, TextsThatAreExpressions) {
    rtl::ScopedClock clock(rtl::EncodeDateTime(2024, 5, 6, 7, 8, 9, 0));
    // The flag is the expected answer. A bare number or a bare word is a plain value, quoted text
    // and calls are expressions, and text with something left over after the first expression,
    // such as 1 1, is a plain value again.
    const std::pair<std::string, bool> cases[] = {
        {"'abc'", true},         {"123", false},       {"abc", false},     {"CURRENT_DATE", true},
        {"1 + 1", true},         {"1 1", false},       {"1; 2", false},    {"UPPER('a')", true},
    };
    for (const auto& [text, expected] : cases) {
        TVRDVariant v(BaseType::String);
        v.SetAsString(text);
        EXPECT_EQ(IsDefaultValueExpression(v), expected) << text;
    }
    // Only a field at the top is looked for: one deeper fails evaluation.
    TVRDVariant deep(BaseType::String);
    deep.SetAsString("LENGTH(abc) + 1");
    // The error is the one for evaluating an unbound field, and it reaches the caller instead of
    // turning into False.
    EXPECT_EQ(NativeErrorOf([&] { IsDefaultValueExpression(deep); }), 30196);
    TVRDVariant number(BaseType::Integer);
    number.SetAsInteger(5);
    // A value that is not text is never read as an expression.
    EXPECT_FALSE(IsDefaultValueExpression(number));
}

TEST_F(DefaultValues, ADefaultExpressionSurvivesTheMetadataStream) {
    rtl::ScopedClock clock(rtl::EncodeDateTime(2024, 5, 6, 7, 8, 9, 0));
    TVRDFieldDefs defs;
    test::AddFields(defs, {{"ID", DataType::Integer}, {"QUANDO", DataType::Date}, {"CODIGO", DataType::String, 10}});
    // The text has to be in place before UpdateDefaultExpression, which makes the expression from
    // it.
    defs.GetFieldDef(1)->DefaultValue->SetAsString("CURRENT_DATE");
    defs.GetFieldDef(1)->UpdateDefaultExpression();
    defs.GetFieldDef(2)->DefaultValue->SetAsString("'X' || 'Y'");
    defs.GetFieldDef(2)->UpdateDefaultExpression();
    TVRDMemoryStream stream;
    defs.SaveToStream(stream);
    // Saving leaves the position at the end, so loading has to begin with a rewind.
    stream.SetPosition(0);
    TVRDFieldDefs loaded;
    loaded.LoadFromStream(stream);
    for (int32_t i : {1, 2}) {
        auto* expression = dynamic_cast<TVRDExpression*>(loaded.GetFieldDef(i)->DefaultExpression.get());
        ASSERT_NE(expression, nullptr) << i;
    }
    // ID was given no default text, so loading must not make an expression for it.
    EXPECT_EQ(loaded.GetFieldDef(0)->DefaultExpression, nullptr);
    // A record made with the loaded definitions takes today's date and the text.
    test::TableFixture f;
    auto cursor = f.CreateTable("T", loaded);
    cursor->BeginInsert();
    // Only ID is set; the other two fields have to be filled from their defaults.
    cursor->SetInt(0, 1);
    cursor->PostRecord();
    cursor->GotoBegin();
    ASSERT_EQ(cursor->GetRecord(kNavNext), kNavFound);
    TVRDVariant when;
    cursor->GetFieldValue(when, 1, true);
    EXPECT_EQ(when.GetAsDate(), rtl::EncodeDate(2024, 5, 6));
    EXPECT_EQ(cursor->GetText(2), "XY");
}

}  // namespace
}  // namespace vrd
