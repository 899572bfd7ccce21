// Evaluation that skips the operands' values: a comparison of a field with a
// constant of the field's type reads the record buffer where it stands, and
// sums, products and negations of INTEGER and FLOAT values work in the
// result's own block. Each must answer exactly what the general way answers
// (comparing or combining the operands' values), errors included, for every
// kind of value: nulls, the empty text, texts equal but for case or accents,
// prefixes, the limits of each type, infinities.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expression.h"
#include "engine/core/table/field_manager.h"
#include "engine/storage/memory/memory_engine.h"
#include "tests/support/table_fixture.h"
#include "tests/support/test_cursor.h"

namespace vrd {
namespace {

// The enumerators serve as field numbers for SetFieldValue, SetText and SetFieldNull, so their
// order must stay that of the AddFields list in InPlaceTable: kI is 0 for "I", kWs is 11 for "WS".
// A field added in the middle of one list only would send values to the wrong column.
enum : int32_t { kI, kJ, kL, kF, kG, kD, kT, kCh, kW, kB, kC, kWs, kFieldCount };

// The values of one record before insertion. An empty optional means the field is not written at
// all, which is how a record gets its nulls. WS has no member here, so no row gives it a value.
struct Row {
    std::optional<int32_t> i, j;
    std::optional<int64_t> l;
    std::optional<double> f, g;
    std::optional<int32_t> day;
    std::optional<std::string> t, ch;
    std::optional<uint16_t> w;
    std::optional<bool> b;
    std::optional<double> currency;
};

// Infinity is a FLOAT input in its own right, and row 6 pairs it with its opposite: F + G there is
// infinity plus minus infinity, which has no ordinary numeric result.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// Windows-1252 texts: "Ana", "ana", "Ána" (accent), "Æ" and "ae"
// (expansion), "ß" and "ss", a text filling the whole field.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {},
        {1, 2, 5, 2.5, 100, 1, "Ana 1", "A", 7, true, 1},
        {kMaxInt, 1, std::numeric_limits<int64_t>::max(), DBL_MAX, DBL_MAX, 38000, "ana", "a", 0, false, -1},
        {kMinInt, -1, std::numeric_limits<int64_t>::min(), -DBL_MAX, 2, -5, "\xC1na", "\xC1", 65535, true, 0},
        {46341, 46341, 0, -0.0, 0.0, 0, "\xC6", "ae", 1, false, 100.5},
        {-7, 0, -5, 1e-310, -1e-310, 2, "ae", "\xDF", 7, true, 2},
        {0, kMaxInt, 100, kInf, -kInf, 3, "\xDF", "ss", 2, false, 1e15},
        {100, -100, 1, 0.1, 0.2, 4, "AAAAAAAAAAAA", "AB", 3, true, -0.0},
        {std::nullopt, 5, std::nullopt, 100.0, std::nullopt, std::nullopt, "B", std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {101, std::nullopt, 101, std::nullopt, 100.0, 1, std::nullopt, "A", 7, std::nullopt, 1},
    };
    return rows;
}

// A memory table holding Rows() in order, with an open cursor on it. The tests move the cursor
// with GoToRow and prepare expressions against it, so the record under evaluation is whatever
// stands in the cursor's CurrentBuffer.
class InPlaceTable {
public:
    // The order is fixed by what depends on what: the session connects to the database, the cursor
    // is built on the session, and the table must exist and be open before Insert can fill the
    // cursor's buffer.
    InPlaceTable() {
        session.Connect(&database);
        TVRDFieldDefs fields;
        test::AddFields(fields, {{"I", DataType::Integer},
                                 {"J", DataType::Integer},
                                 {"L", DataType::LargeInt},
                                 {"F", DataType::Float},
                                 {"G", DataType::Float},
                                 {"D", DataType::Date},
                                 {"T", DataType::String, 12},
                                 {"CH", DataType::Char, 2},
                                 {"W", DataType::Word},
                                 {"B", DataType::Logical},
                                 {"C", DataType::Currency},
                                 {"WS", DataType::WideString, 4}});
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        cursor = std::make_unique<test::TestCursor>(&session, "INPLACE");
        cursor->CreateTable(fields, indexes, constraints);
        cursor->OpenTable();
        for (const Row& row : Rows()) Insert(row);
    }
    // The cursor was built on the session, so it goes before the session disconnects. Left to
    // member destruction it would go only after this body, when the session is already
    // disconnected.
    ~InPlaceTable() {
        cursor.reset();
        session.Disconnect();
    }

    // Counts from 0 and reads n + 1 times, since GotoBegin stands before the first record: row 0
    // takes one read, row 8 takes nine. It relies on the table giving records in insertion order.
    // A failed ASSERT_EQ leaves this helper only; the calling test goes on.
    void GoToRow(size_t n) {
        cursor->GotoBegin();
        for (size_t k = 0; k <= n; ++k) ASSERT_EQ(cursor->GetRecord(kNavNext), kNavFound);
    }

    TVRDMemoryDatabaseData database;
    // The initializer takes the address of database, so database has to be declared above it; it
    // is then also destroyed after the session.
    test::TestSession session{&database};
    std::unique_ptr<test::TestCursor> cursor;

private:
    // Writes one optional value through a variant of the field's declared type. The setter is
    // passed in because the variant has a different one for each type, as SetAsLargeInt or
    // SetAsWord.
    template <typename T, typename Set>
    void Put(int32_t field, const std::optional<T>& value, BaseType type, Set set) {
        if (!value) return;
        TVRDVariant v(type);
        set(v, *value);
        cursor->SetFieldValue(v, field, cursor->CurrentBuffer, true);
    }
    // BeginInsert comes before the field writes and PostRecord after them, because Put writes into
    // the cursor's CurrentBuffer and the record is stored only at the post.
    void Insert(const Row& row) {
        cursor->BeginInsert();
        // I, J and D can share a loop because all three are held as optional int32_t. D still
        // needs its own base type and setter: its number is a day number, not an INTEGER value.
        for (auto [field, value] : {std::pair{kI, row.i}, std::pair{kJ, row.j}, std::pair{kD, row.day}})
            Put(field, value, field == kD ? BaseType::Date : BaseType::Integer, [&](TVRDVariant& v, int32_t x) {
                if (field == kD)
                    v.SetAsDayNumber(x);
                else
                    v.SetAsInteger(x);
            });
        Put(kL, row.l, BaseType::LargeInt, [](TVRDVariant& v, int64_t x) { v.SetAsLargeInt(x); });
        Put(kF, row.f, BaseType::Float, [](TVRDVariant& v, double x) { v.SetAsDouble(x); });
        Put(kG, row.g, BaseType::Float, [](TVRDVariant& v, double x) { v.SetAsDouble(x); });
        // Texts go to SetText as raw bytes, so "\xC1na" arrives as three single-byte characters.
        if (row.t) cursor->SetText(kT, *row.t);
        if (row.ch) cursor->SetText(kCh, *row.ch);
        Put(kW, row.w, BaseType::Word, [](TVRDVariant& v, uint16_t x) { v.SetAsWord(x); });
        Put(kB, row.b, BaseType::Logical, [](TVRDVariant& v, bool x) { v.SetAsBoolean(x); });
        Put(kC, row.currency, BaseType::Currency, [](TVRDVariant& v, double x) { v.SetAsCurrency(x); });
        cursor->PostRecord();
    }
};

// Turns a thrown exception into a text, so that the two ways of evaluating can be compared by one
// string equality even when they fail: both must raise, and with the same message. An exception
// not derived from std::exception passes through and fails the test.
template <typename F>
std::string Outcome(F f) {
    try {
        return f();
    } catch (const std::exception& e) {
        return std::string("error ") + e.what();
    }
}

// What comparing the operands' values answers.
std::string GeneralComparison(TVRDExprNodeComparison& node) {
    return Outcome([&]() -> std::string {
        // Both operands are fetched through GetValue, which gives the comparison whole values
        // instead of the bytes in the record. This is the reference the in-place answer is
        // measured against.
        const TVRDVariant& left = node.Operand(0)->GetValue();
        const TVRDVariant& right = node.Operand(1)->GetValue();
        const bool sqlMode = node.SqlNullMode != 0;
        // The flags are read from the node, not from the mode the test asked for, because the text
        // can set them too: "T LIKE 'A%'" becomes a partial comparison even when the filter was
        // prepared without the partial flag.
        const uint8_t c = left.Compare(right, sqlMode, node.CaseInsensitive != 0, node.PartialCompare != 0);
        // Compare gives only a code; Holds decides whether that code satisfies the operator. Both
        // get the same sqlMode, since nulls are judged under it in the two steps.
        return TVRDExprNodeComparison::Holds(node.Operator, c, sqlMode) ? "True" : "False";
    });
}

// The type, and the bytes of a value.
std::string Describe(const TVRDVariant& v) {
    // The type name leads, so a result with the right number in the wrong type, such as FLOAT for
    // INTEGER, does not pass as equal.
    std::string text = BaseTypeToName(v.BaseType());
    if (v.IsNull()) return text + " null";
    const auto* bytes = static_cast<const uint8_t*>(v.Data());
    static const char* const kHex = "0123456789abcdef";
    text += ' ';
    // Bytes are written in memory order, high half first: a four-byte 1 on a little-endian machine
    // reads 01000000. Comparing bytes is stricter than ==, which takes -0.0 and 0.0 as equal, and
    // it can match two NaNs, which == cannot.
    for (int32_t k = 0; k < v.Size(); ++k) {
        text += kHex[bytes[k] >> 4];
        text += kHex[bytes[k] & 15];
    }
    return text;
}

// What combining the operands' values with the variant's arithmetic gives.
std::string GeneralArithmetic(TVRDExprNode& node) {
    return Outcome([&] {
        TVRDVariant v;
        // The running result starts as the first operand in a variant of its own, so the steps
        // below change v and not the operand's value.
        v.Assign(node.Operand(0)->GetValue(), true);
        if (node.Operator == kOpNegate) v.Negate();
        // Works from left to right. A sum is one flat node, so "I + J + F" gives three operands
        // and two additions here. A product nests, so "F * G * I" gives two, the first being the
        // node of F * G. A negation has one operand and skips the loop.
        for (size_t k = 1; k < node.OperandCount(); ++k) {
            if (node.Operator == kOpSum)
                v.Add(node.Operand(k)->GetValue());
            else
                v.Multiply(node.Operand(k)->GetValue());
        }
        return Describe(v);
    });
}

// The two flags handed to PrepareFilter. They change how texts compare, so the comparison test
// runs its conditions under all four combinations.
struct Mode {
    bool partial;
    bool caseInsensitive;
};

// Crosses conditions, flags and rows. The 25 pairs give 294 conditions, the list of prefixes adds
// 8, and 302 conditions under 4 modes on 10 rows make 12080 answers, each checked against
// GeneralComparison.
TEST(ExprInPlace, FieldAgainstConstantComparisonsAnswerAsTheOperandsValuesDo) {
    InPlaceTable table;
    std::vector<std::string> conditions;
    // Every operator, the field on either side.
    const std::vector<std::pair<std::string, std::string>> operands = {
        {"I", "100"},
        {"I", "-7"},
        {"I", "2147483647"},
        {"J", "0"},
        {"L", "5"},
        {"L", "-5"},
        {"F", "100"},
        {"F", "0"},
        {"F", "2.5"},
        {"G", "-1E-310"},
        {"D", "3"},
        {"D", "DATE '1900-01-01'"},
        {"T", "'Ana 1'"},
        {"T", "'ana'"},
        {"T", "'\xC1na'"},
        {"T", "'ae'"},
        {"T", "'ss'"},
        {"T", "'A'"},
        {"T", "'AAAAAAAAAAAA'"},
        {"CH", "'a'"},
        {"CH", "'\xC1'"},
        {"B", "TRUE"},
        {"C", "1"},
        {"C", "100"},
        {"W", "7"},
    };
    // The pair {"I", "100"} yields "I = 100" and "100 = I", and so on for the other operators. The
    // swapped form matters because the field is then the right operand, and an order comparison
    // must be read the other way round.
    for (const auto& [field, constant] : operands) {
        for (const char* op : {"=", "<>", "<", ">", "<=", ">="}) {
            conditions.push_back(field + " " + op + " " + constant);
            // A condition that starts with TRUE is TRUE alone.
            if (constant != "TRUE") conditions.push_back(constant + " " + op + " " + field);
        }
    }
    // The prefix form of LIKE, and partial-compare prefixes.
    for (const char* text : {"T LIKE 'A%'", "T NOT LIKE 'a%'", "T LIKE '\xC1%'", "T = 'A*'", "'A*' = T", "T <> 'an*'",
                             "T > 'A*'", "CH = 'A*'"})
        conditions.push_back(text);

    for (const Mode mode : {Mode{false, false}, Mode{false, true}, Mode{true, false}, Mode{true, true}}) {
        for (const std::string& text : conditions) {
            TVRDExpression e;
            e.PrepareFilter(table.cursor.get(), text, mode.partial, mode.caseInsensitive);
            // The cast shows that the root is a comparison node, the prefix LIKE forms included.
            // GeneralComparison needs that type for the flags and the operator.
            auto* comparison = dynamic_cast<TVRDExprNodeComparison*>(e.Root.get());
            ASSERT_NE(comparison, nullptr) << text;
            for (size_t row = 0; row < Rows().size(); ++row) {
                // The expression is prepared once and evaluated on ten rows, so it must read the
                // current record each time and keep nothing from the row before.
                table.GoToRow(row);
                // Evaluated before GeneralComparison asks for the operands' values on this row, so
                // the answer does not come after a fetch made by the reference.
                const std::string got = Outcome([&]() -> std::string { return e.IsTrue() ? "True" : "False"; });
                EXPECT_EQ(got, GeneralComparison(*comparison))
                    << text << " on row " << row << (mode.partial ? ", partial" : "")
                    << (mode.caseInsensitive ? ", ignoring case" : "");
            }
        }
    }
}

TEST(ExprInPlace, AComparisonFollowsItsBufferAndAConstantGivenAnotherValue) {
    InPlaceTable table;
    TVRDExpression e;
    e.PrepareFilter(table.cursor.get(), "F > 50", false, false);
    auto* comparison = dynamic_cast<TVRDExprNodeComparison*>(e.Root.get());
    ASSERT_NE(comparison, nullptr);
    // The field is on the left in "F > 50", so operand 1 is the constant. The pointer is kept in
    // order to change its value later, behind the prepared comparison.
    auto* constant = dynamic_cast<TVRDExprNodeConst*>(comparison->Operand(1));
    ASSERT_NE(constant, nullptr);
    // Row 1 (F 2.5) kept in a buffer of its own while the cursor moves on.
    table.GoToRow(1);
    // A copy of the bytes, not a pointer: the next GoToRow reads another record into the cursor's
    // buffer. The vector must live as long as the expression is evaluated on it.
    std::vector<uint8_t> saved(table.cursor->CurrentBuffer,
                               table.cursor->CurrentBuffer + table.cursor->RecordBufferSize);
    table.GoToRow(8);  // F 100
    EXPECT_TRUE(e.IsTrue());
    // The same expression now reads the saved row: 2.5 > 50 is false, where the cursor's row gave
    // 100 > 50. An address remembered from the first evaluation would still answer true.
    e.AssignRecordBuffer(saved.data(), false);
    EXPECT_FALSE(e.IsTrue());
    e.AssignRecordBuffer(table.cursor->CurrentBuffer, false);
    EXPECT_TRUE(e.IsTrue());
    // The constant changed after binding: of another type, null.
    constant->Value.Clear(BaseType::Integer);
    // F is still 100, so F > 200 is false. The constant is now INTEGER against a FLOAT field, and
    // reading its block as the old type would give a meaningless number.
    constant->Value.SetAsInteger(200);
    EXPECT_EQ(e.IsTrue() ? "True" : "False", GeneralComparison(*comparison));
    EXPECT_FALSE(e.IsTrue());
    // Clear leaves the constant null. No fixed answer is written down here; the comparison only
    // has to agree with the general way.
    constant->Value.Clear(BaseType::Float);
    EXPECT_EQ(e.IsTrue() ? "True" : "False", GeneralComparison(*comparison));
    // 100 > 99.5 is true, so the comparison must also notice that the constant is no longer null.
    constant->Value.SetAsDouble(99.5);
    EXPECT_TRUE(e.IsTrue());
}

// IS NULL and IS NOT NULL of a field tell its null flag, and for a text its
// first character, from the record buffer: the same answer as the field's
// value, which gives the empty text as null.
TEST(ExprInPlace, IsNullOfAFieldAnswersAsTheFieldsValueDoes) {
    InPlaceTable table;
    // Prepares a fresh expression on the record in the buffer and compares its answer with the
    // null state of the field's value. The ASSERT_TRUE leaves the lambda only, so a text of the
    // wrong kind fails without ending the test.
    auto check = [&](const std::string& text, const std::string& where) {
        TVRDExpression e;
        e.PrepareFilter(table.cursor.get(), text, false, false);
        ASSERT_TRUE(e.Root->Operator == kOpIsNull || e.Root->Operator == kOpIsNotNull) << text;
        const bool got = e.IsTrue();
        const bool null = e.Root->Operand(0)->GetValue().IsNull();
        EXPECT_EQ(got, e.Root->Operator == kOpIsNull ? null : !null) << text << " " << where;
    };
    const char* const fields[] = {"I", "J", "L", "F", "G", "D", "T", "CH", "W", "B", "C", "WS"};
    for (size_t row = 0; row < Rows().size(); ++row) {
        table.GoToRow(row);
        for (const char* field : fields)
            for (const char* form : {" IS NULL", " IS NOT NULL"})
                check(field + std::string(form), "on row " + std::to_string(row));
    }
    // Texts whose null flag is clear: empty (null as a value), one
    // character, a zero past the first character.
    struct Text {
        // The number and the name must mean the same field: the number clears the null flag, the
        // name builds the condition.
        int32_t field;
        const char* name;
        // Raw bytes as they lie in the record: one per character in T and CH, two in WS.
        std::vector<uint8_t> bytes;
        bool null;
    };
    // In WS {0, 'x', 0, 0} the first byte is zero but the first two-byte character is not, so the
    // field is not null; {0, 0, 'x', 0} has a zero first character and is null whatever follows.
    // Testing one byte would get the former wrong.
    const std::vector<Text> texts = {
        {kT, "T", {0, 'x'}, true},       {kT, "T", {'x', 0}, false},         {kCh, "CH", {0, 0}, true},
        {kCh, "CH", {'a', 'b'}, false},  {kWs, "WS", {0, 0, 'x', 0}, true},  {kWs, "WS", {0, 'x', 0, 0}, false},
        {kWs, "WS", {'x', 0, 0, 0}, false},
    };
    for (const Text& t : texts) {
        // Read again for each case, so that the bytes written for the previous one are gone from
        // the buffer.
        table.GoToRow(1);
        TVRDExpression e;
        e.PrepareFilter(table.cursor.get(), std::string(t.name) + " IS NULL", false, false);
        const TVRDExprNodeField* field = e.Root->Operand(0)->AsFieldNode();
        ASSERT_NE(field, nullptr);
        uint8_t* buffer = table.cursor->CurrentBuffer;
        // Row 1 has no WS value, so its flag is set. Without clearing it, the flag alone would
        // decide and the characters would not be looked at.
        SetFieldNull(buffer, t.field, false);
        // Only the leading bytes are replaced: in T the rest of "Ana 1" stays behind them. The
        // change is made in the buffer and is not posted, so the stored record keeps its values.
        std::copy(t.bytes.begin(), t.bytes.end(), buffer + field->Offset);
        const std::string where = std::string(t.name) + " bytes " + std::to_string(t.bytes[0]) + "," +
                                  std::to_string(t.bytes[1]);
        // Checks against the answer written in the table. The two checks after it compare only
        // with the field's value, and would pass if both ways were wrong alike.
        EXPECT_EQ(e.IsTrue(), t.null) << where;
        check(std::string(t.name) + " IS NULL", where);
        check(std::string(t.name) + " IS NOT NULL", where);
    }
}

TEST(ExprInPlace, SumsProductsAndNegationsCombineAsTheVariantDoes) {
    InPlaceTable table;
    // "W + W" and "L + I" bring in types other than INTEGER and FLOAT, and the mixed forms put the
    // FLOAT on either side. "F + 1E308" goes beyond the FLOAT range in row 2, where F is DBL_MAX.
    const std::vector<std::string> values = {
        "I + J", "J + I", "I * J", "I * I", "-I",        "-J",        "F + G",     "G + F",   "F * G", "F * F", "-F",
        "I + F", "F + I", "I * G", "G * I", "I + J + F", "F * G * I", "F + 1E308", "I + 0.5", "W + W", "L + I",
    };
    for (const std::string& text : values) {
        TVRDExpression e;
        e.PrepareFilter(table.cursor.get(), text, false, false);
        // GeneralArithmetic knows these three operators and multiplies for whatever is neither a
        // sum nor a negation, so any other root would be checked against a wrong reference.
        ASSERT_TRUE(e.Root->Operator == kOpSum || e.Root->Operator == kOpMultiply || e.Root->Operator == kOpNegate)
            << text;
        for (size_t row = 0; row < Rows().size(); ++row) {
            table.GoToRow(row);
            // Describe runs inside Outcome, so an overflow raised by GetValue becomes a text to
            // compare, just as on the general side.
            const std::string got = Outcome([&] { return Describe(*e.GetValue(true)); });
            EXPECT_EQ(got, GeneralArithmetic(*e.Root)) << text << " on row " << row;
        }
    }
}

}  // namespace
}  // namespace vrd
