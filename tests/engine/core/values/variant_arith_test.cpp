/*
 * Runs the arithmetic operators of TVRDVariant on pairs of typed values and compares the outcome
 * as text. Each table row holds an operator, two operands and the expected text; Apply loads the
 * operands into two variants, lets the operator change the left one, and returns either that
 * variant's type and value or the error raised. Success and failure therefore share one format,
 * and a row fixes the result type as well as the number. Exact error messages, the exception class
 * and operands that refer to outside memory are checked by direct calls instead.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <tuple>

#include "engine/core/base/exception.h"
#include "engine/core/values/variant.h"
#include "platform/rtl/errors.h"
#include "tests/engine/core/values/value_samples.h"

namespace vrd {
namespace {

using namespace vrd::test;

// A sample, or a null of a type.
struct Operand {
    // For a null only the type of the sample counts; Fill does not look at its bytes.
    Sample sample;
    bool null = false;
};
Operand Null(B type) { return {Sample{type, ""}, true}; }
Operand Of(Sample s) { return {std::move(s), false}; }

// The third argument of SetData is true here and false where a variant should refer to the
// caller's memory, as in ReferencedOperandsAreNeverWritten. A null still carries a type, because
// the type of a null operand can decide the type of the result.
void Fill(TVRDVariant& v, const Operand& o) {
    if (o.null)
        v.Clear(o.sample.type);
    else
        v.SetData(o.sample.bytes.data(), o.sample.size(), true, o.sample.type);
}

// "TYPE value", "TYPE null", "E" and the native code, or the platform
// error's message.
std::string Show(const TVRDVariant& v) {
    // The type name comes first so that a right number in a wrong type fails: WORD 3 and INTEGER 3
    // are different outcomes.
    const std::string type = BaseTypeToName(v.BaseType());
    if (v.IsNull()) return type + " null";
    return type + " " + Render(v.BaseType(), v.Data(), v.Size());
}

enum class Op { Add, Multiply, Divide, Negate };

// The right operand defaults to a null without a type, which lets rows and calls for one-operand
// operators leave it meaningless. Nothing is returned by the operators themselves; the result is
// read back from the left variant.
std::string Apply(Op op, const Operand& left, const Operand& right = Null(B::None)) {
    TVRDVariant a, b;
    Fill(a, left);
    Fill(b, right);
    // The two handlers keep the two error families apart. An engine error becomes its code, such
    // as E30128, and a platform error becomes its message, such as Arithmetic overflow, so a row
    // also fixes which family is raised.
    try {
        switch (op) {
            case Op::Add: a.Add(b); break;
            case Op::Multiply: a.Multiply(b); break;
            case Op::Divide: a.Divide(b); break;
            // The right variant is filled but not used here.
            case Op::Negate: a.Negate(); break;
        }
    } catch (const EVRDException& e) {
        return "E" + std::to_string(e.NativeError);
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
    // The left variant may have changed type by now: BYTE 1 negated is shown as SMALLINT -1.
    return Show(a);
}

struct Case {
    Op op;
    Operand left;
    Operand right;
    const char* expected;
};

// Adding to text treats a null as nothing: STRING ab plus null stays ab, and a null STRING plus
// INTEGER 5 takes over the right operand, type included. In the other rows a null on either side
// gives a null of the left type. Nulls are decided before types and divisors are looked at, so
// null divided by 0 is null and not E30128, and STRING ab divided by null is not E30127.
TEST(VariantArithmetic, NullRules) {
    const Case cases[] = {
        {Op::Add, Of(Str("ab")), Null(B::String), "STRING ab"},
        {Op::Add, Null(B::String), Of(Int(B::Integer, 5)), "INTEGER 5"},
        {Op::Add, Of(Int(B::Integer, 5)), Null(B::Integer), "INTEGER null"},
        {Op::Add, Null(B::Integer), Of(Int(B::Integer, 5)), "INTEGER null"},
        {Op::Multiply, Of(Int(B::Integer, 5)), Null(B::Float), "INTEGER null"},
        {Op::Multiply, Null(B::Float), Of(Int(B::Integer, 5)), "FLOAT null"},
        {Op::Divide, Of(Str("ab")), Null(B::String), "STRING null"},
        {Op::Divide, Null(B::Integer), Of(Int(B::Integer, 0)), "INTEGER null"},
        {Op::Negate, Null(B::Integer), Null(B::None), "INTEGER null"},
        {Op::Negate, Null(B::Blob), Null(B::None), "BLOB null"},
    };
    for (const auto& c : cases) EXPECT_EQ(Apply(c.op, c.left, c.right), c.expected);
}

// Both operands are brought to the common type of the pair and the result keeps that type, so
// SHORTINT 1 plus WORD 2 is WORD 3 and CURRENCY times FLOAT is FLOAT. With text on either side Add
// joins, while Multiply and Divide raise E30126 and E30127 even if the text is a number. Integer
// division cuts toward zero: 7 / -2 and -7 / 2 are both -3.
TEST(VariantArithmetic, OperationsByCommonType) {
    // Milliseconds carry into days only in a DATETIME: 72000000 + 36000000 = 108000000, less the
    // 86400000 of one day leaves 21600000 on day 730121. A TIME sum is left at 160000000. A FLOAT
    // added to a DATETIME counts days, so 0.5 adds 43200000 ms, and division works part by part,
    // (10,40) / (2,4) = (5,10). A true LOGICAL is stored as -1 but counts as 1 beside an INTEGER,
    // hence 5 from -1 and 4.
    const Case cases[] = {
        {Op::Add, Of(Str("ab")), Of(Int(B::Integer, 12)), "STRING ab12"},
        {Op::Add, Of(Int(B::Integer, 12)), Of(Str("ab")), "STRING 12ab"},
        {Op::Add, Of(Str("x")), Of(Day(730120)), "STRING x01/01/2000"},
        {Op::Add, Of(Text(B::Char, "a")), Of(WStr("b")), "WIDESTRING w:ab"},
        {Op::Add, Of(WStr("a")), Of(Real(B::Float, 1.5)), "WIDESTRING w:a1,5"},
        {Op::Multiply, Of(Str("2")), Of(Int(B::Integer, 3)), "E30126"},
        {Op::Divide, Of(Int(B::Integer, 2)), Of(Str("3")), "E30127"},
        {Op::Add, Of(Int(B::Integer, 2147483646)), Of(Int(B::Integer, 1)), "INTEGER 2147483647"},
        {Op::Add, Of(Int(B::Byte, 254)), Of(Int(B::Byte, 1)), "BYTE 255"},
        {Op::Multiply, Of(Int(B::Word, 300)), Of(Int(B::Word, 200)), "WORD 60000"},
        {Op::Add, Of(Int(B::Cardinal, 4294967293)), Of(Int(B::Cardinal, 2)), "CARDINAL 4294967295"},
        {Op::Add, Of(Int(B::ShortInt, 1)), Of(Int(B::Word, 2)), "WORD 3"},
        {Op::Divide, Of(Int(B::Integer, 7)), Of(Int(B::Integer, 2)), "INTEGER 3"},
        {Op::Divide, Of(Int(B::Integer, 7)), Of(Int(B::Integer, -2)), "INTEGER -3"},
        {Op::Divide, Of(Int(B::Integer, -7)), Of(Int(B::Integer, 2)), "INTEGER -3"},
        {Op::Divide, Of(Int(B::Cardinal, 4294967295)), Of(Int(B::Cardinal, 2)), "CARDINAL 2147483647"},
        {Op::Divide, Of(Int(B::Integer, 7)), Of(Real(B::Float, 2)), "FLOAT 3.5"},
        {Op::Multiply, Of(Real(B::Single, 1.5)), Of(Real(B::Single, 2)), "SINGLE 3"},
        {Op::Add, Of(Real(B::Extended, 0.1L)), Of(Real(B::Extended, 0.2L)), "EXTENDED 0.3"},
        {Op::Add, Of(Curr(1.25)), Of(Int(B::Integer, 2)), "CURRENCY 3.25"},
        {Op::Multiply, Of(Curr(2)), Of(Real(B::Float, 1.5)), "FLOAT 3"},
        {Op::Add, Of(Day(730120)), Of(Int(B::Integer, 31)), "DATE d730151"},
        {Op::Multiply, Of(Day(3)), Of(Day(4)), "DATE d12"},
        {Op::Add, Of(MSecs(80000000)), Of(MSecs(80000000)), "TIME t160000000"},
        {Op::Add, Of(Stamp(730120, 72000000)), Of(Stamp(0, 36000000)), "DATETIME (730121,21600000)"},
        {Op::Add, Of(Stamp(730120, 0)), Of(Real(B::Float, 0.5)), "DATETIME (730120,43200000)"},
        {Op::Divide, Of(Stamp(10, 40)), Of(Stamp(2, 4)), "DATETIME (5,10)"},
        {Op::Multiply, Of(Logical(-1)), Of(Logical(0)), "LOGICAL L-1"},
        {Op::Divide, Of(Logical(-1)), Of(Logical(0)), "LOGICAL L-1"},
        {Op::Add, Of(Logical(0)), Of(Logical(0)), "LOGICAL L0"},
        {Op::Add, Of(Logical(-1)), Of(Int(B::Integer, 4)), "INTEGER 5"},
        {Op::Add, Of(Blob("a")), Of(Int(B::Integer, 1)), "E30052"},
        {Op::Add, Of(Int(B::Integer, 1)), Of(Day(2)), "DATE d3"},
        {Op::Add, Of(Logical(-1)), Of(Day(2)), "E30052"},
    };
    for (const auto& c : cases) EXPECT_EQ(Apply(c.op, c.left, c.right), c.expected);
}

// Every failed quotient ends in the one code 30128, whether the divisor is zero or the result does
// not fit: INT32_MIN / -1 would be 2147483648, one above the INTEGER maximum, and 1e300 / 1e-300
// is beyond a FLOAT. For a DATETIME a zero in the milliseconds alone is enough. The types are
// judged before the divisor, so text divided by 0 gives E30127 and a BLOB gives E30052.
TEST(VariantArithmetic, DivisionErrors) {
    const Case cases[] = {
        {Op::Divide, Of(Int(B::Integer, 7)), Of(Int(B::Integer, 0)), "E30128"},
        {Op::Divide, Of(Int(B::Integer, INT32_MIN)), Of(Int(B::Integer, -1)), "E30128"},
        {Op::Divide, Of(Int(B::LargeInt, INT64_MIN)), Of(Int(B::LargeInt, -1)), "E30128"},
        {Op::Divide, Of(Int(B::Byte, 7)), Of(Int(B::Byte, 0)), "E30128"},
        {Op::Divide, Of(Real(B::Float, 1)), Of(Real(B::Float, 0)), "E30128"},
        {Op::Divide, Of(Real(B::Float, 0)), Of(Real(B::Float, 0)), "E30128"},
        {Op::Divide, Of(Real(B::Float, 1e300)), Of(Real(B::Float, 1e-300)), "E30128"},
        {Op::Divide, Of(Curr(1)), Of(Curr(0)), "E30128"},
        {Op::Divide, Of(Day(5)), Of(Day(0)), "E30128"},
        {Op::Divide, Of(Stamp(10, 40)), Of(Stamp(2, 0)), "E30128"},
        {Op::Divide, Of(Str("x")), Of(Int(B::Integer, 0)), "E30127"},
        {Op::Divide, Of(Int(B::Integer, 1)), Of(Blob("x")), "E30052"},
    };
    for (const auto& c : cases) EXPECT_EQ(Apply(c.op, c.left, c.right), c.expected);

    // The code is the same for each cause, so the cause is checked through the message: an integer
    // division by zero here, an invalid operation for 0.0 / 0.0 below.
    TVRDVariant a, b;
    a.SetAsInteger(7);
    b.SetAsInteger(0);
    try {
        a.Divide(b);
        // Reached only when Divide raises nothing; without it a missing exception would let the
        // test pass.
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Division error: Division by zero - Native error: 30128");
    }
    // Clear without an argument also drops the type. Otherwise the variants would stay INTEGER,
    // the zeros would be converted to it, and the division below would report the integer message
    // again.
    a.Clear();
    b.Clear();
    a.SetAsDouble(0);
    b.SetAsDouble(0);
    try {
        a.Divide(b);
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Division error: Invalid floating point operation - Native error: 30128");
    }
    // New variants are used so that the left one becomes STRING and the right one INTEGER; the
    // message names the operator that refused them.
    TVRDVariant s, t;
    s.SetAsString("2");
    t.SetAsInteger(3);
    try {
        s.Multiply(t);
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Not numeric argument in numeric operator '*' - Native error: 30126");
    }
}

// Integer results that leave their type's range raise the platform's
// integer overflow instead of wrapping; a difference of unsigned values
// (a + -b) stays exact.
TEST(VariantArithmetic, IntegerOverflowRaisesInsteadOfWrapping) {
    // The limits are those of the result type and not of a wider one used in between: SMALLINT 200
    // * 200 = 40000 exceeds 32767, and WORD 300 * 300 = 90000 exceeds 65535. DATE and TIME
    // overflow like 32-bit integers, so 80000000 * 80 raises. A quotient that does not fit, -128 /
    // -1 in SHORTINT, remains the engine's division error. The last row lands exactly on the
    // lowest INTEGER and must be accepted.
    const Case cases[] = {
        {Op::Add, Of(Int(B::Integer, 2147483646)), Of(Int(B::Integer, 2)), "Arithmetic overflow"},
        {Op::Add, Of(Int(B::Integer, -2147483647)), Of(Int(B::Integer, -2)), "Arithmetic overflow"},
        {Op::Multiply, Of(Int(B::Integer, 65536)), Of(Int(B::Integer, 65536)), "Arithmetic overflow"},
        {Op::Add, Of(Int(B::LargeInt, INT64_MAX)), Of(Int(B::LargeInt, 1)), "Arithmetic overflow"},
        {Op::Multiply, Of(Int(B::LargeInt, INT64_MIN)), Of(Int(B::LargeInt, -1)), "Arithmetic overflow"},
        {Op::Add, Of(Int(B::ShortInt, 127)), Of(Int(B::ShortInt, 1)), "Arithmetic overflow"},
        {Op::Multiply, Of(Int(B::SmallInt, 200)), Of(Int(B::SmallInt, 200)), "Arithmetic overflow"},
        {Op::Add, Of(Int(B::Byte, 255)), Of(Int(B::Byte, 1)), "Arithmetic overflow"},
        {Op::Multiply, Of(Int(B::Word, 300)), Of(Int(B::Word, 300)), "Arithmetic overflow"},
        {Op::Add, Of(Int(B::Cardinal, 4294967295)), Of(Int(B::Cardinal, 2)), "Arithmetic overflow"},
        {Op::Add, Of(Day(2147483647)), Of(Int(B::Integer, 1)), "Arithmetic overflow"},
        {Op::Multiply, Of(MSecs(80000000)), Of(MSecs(80)), "Arithmetic overflow"},
        {Op::Divide, Of(Int(B::ShortInt, -128)), Of(Int(B::ShortInt, -1)), "E30128"},
        {Op::Add, Of(Int(B::Integer, -2147483647)), Of(Int(B::Integer, -1)), "INTEGER -2147483648"},
    };
    for (const auto& c : cases) EXPECT_EQ(Apply(c.op, c.left, c.right), c.expected);

    // x - y of two WORD values, as the expression tree computes it.
    for (const auto& [x, y, expected] : {std::tuple{5, 3, "INTEGER 2"}, {3, 5, "INTEGER -2"}, {0, 0, "INTEGER 0"}}) {
        TVRDVariant a(B::Word), b(B::Word);
        a.SetAsWord(static_cast<uint16_t>(x));
        b.SetAsWord(static_cast<uint16_t>(y));
        // Negating a WORD widens it to INTEGER, and WORD with INTEGER combines as INTEGER. For 3 -
        // 5 the right side becomes INTEGER -5 and the sum INTEGER -2; if the negation stayed in
        // WORD, no negative difference could be held.
        b.Negate();
        a.Add(b);
        EXPECT_EQ(Show(a), expected) << x << " - " << y;
    }
}

// Real overflow in Add and Multiply is the platform's floating-point overflow,
// never a silent infinity.
TEST(VariantArithmetic, RealOverflowRaisesThePlatformError) {
    // The range checked is that of the result type: 1e30 * 1e30 = 1e60 would fit a FLOAT but not a
    // SINGLE, and must raise all the same.
    EXPECT_EQ(Apply(Op::Add, Of(Real(B::Float, DBL_MAX)), Of(Real(B::Float, DBL_MAX))), "Floating point overflow");
    EXPECT_EQ(Apply(Op::Multiply, Of(Real(B::Single, 1e30)), Of(Real(B::Single, 1e30))), "Floating point overflow");
    EXPECT_EQ(Apply(Op::Multiply, Of(Real(B::Extended, LDBL_MAX)), Of(Real(B::Extended, 2))), "Floating point overflow");
    EXPECT_EQ(Apply(Op::Multiply, Of(Curr(1e300)), Of(Curr(1e300))), "Floating point overflow");
    // Infinities of opposite sign have no sum, which is reported as an invalid operation and not
    // as overflow.
    EXPECT_EQ(Apply(Op::Add, Of(Real(B::Float, INFINITY)), Of(Real(B::Float, -INFINITY))),
              "Invalid floating point operation");
    // An infinity that was already an operand passes through; overflow is raised only when finite
    // operands produce one.
    EXPECT_EQ(Apply(Op::Add, Of(Real(B::Float, INFINITY)), Of(Real(B::Float, 1))), "FLOAT INF");
    // A product far below the smallest real is zero, as on the platform.
    EXPECT_EQ(Apply(Op::Multiply, Of(Real(B::Float, 1e-300)), Of(Real(B::Float, 1e-300))), "FLOAT 0");
}

// A signed type keeps its type, so its lowest value cannot be negated: -(-128) = 128 does not fit
// a SHORTINT. An unsigned type moves to a wider signed one, BYTE to SMALLINT, WORD to INTEGER and
// CARDINAL to LARGEINT, which has room for every negated value.
TEST(VariantArithmetic, Negate) {
    // Negating a LOGICAL is a logical not: 0 becomes -1 and any nonzero value, such as 7, becomes
    // 0. A DATE is negated as a plain day number, except that EmptyDayNumber overflows. TIME,
    // DATETIME and text are refused with E30123.
    const Case cases[] = {
        {Op::Negate, Of(Int(B::Integer, 5)), Null(B::None), "INTEGER -5"},
        {Op::Negate, Of(Int(B::Integer, INT32_MIN)), Null(B::None), "Arithmetic overflow"},
        {Op::Negate, Of(Int(B::LargeInt, INT64_MIN)), Null(B::None), "Arithmetic overflow"},
        {Op::Negate, Of(Int(B::LargeInt, -7)), Null(B::None), "LARGEINT 7"},
        {Op::Negate, Of(Int(B::ShortInt, -128)), Null(B::None), "Arithmetic overflow"},
        {Op::Negate, Of(Int(B::ShortInt, 5)), Null(B::None), "SHORTINT -5"},
        {Op::Negate, Of(Int(B::Byte, 1)), Null(B::None), "SMALLINT -1"},
        {Op::Negate, Of(Int(B::Byte, 200)), Null(B::None), "SMALLINT -200"},
        {Op::Negate, Of(Int(B::SmallInt, -32768)), Null(B::None), "Arithmetic overflow"},
        {Op::Negate, Of(Int(B::Word, 1)), Null(B::None), "INTEGER -1"},
        {Op::Negate, Of(Int(B::Cardinal, 4294967295)), Null(B::None), "LARGEINT -4294967295"},
        {Op::Negate, Of(Real(B::Float, 2.5)), Null(B::None), "FLOAT -2.5"},
        {Op::Negate, Of(Real(B::Single, -1)), Null(B::None), "SINGLE 1"},
        {Op::Negate, Of(Real(B::Extended, 3)), Null(B::None), "EXTENDED -3"},
        {Op::Negate, Of(Curr(1.5)), Null(B::None), "CURRENCY -1.5"},
        {Op::Negate, Of(Day(730120)), Null(B::None), "DATE d-730120"},
        {Op::Negate, Of(Day(EmptyDayNumber)), Null(B::None), "Arithmetic overflow"},
        {Op::Negate, Of(Logical(0)), Null(B::None), "LOGICAL L-1"},
        {Op::Negate, Of(Logical(7)), Null(B::None), "LOGICAL L0"},
        {Op::Negate, Of(MSecs(5)), Null(B::None), "E30123"},
        {Op::Negate, Of(Stamp(1, 1)), Null(B::None), "E30123"},
        {Op::Negate, Of(Str("1")), Null(B::None), "E30123"},
    };
    for (const auto& c : cases) EXPECT_EQ(Apply(c.op, c.left, c.right), c.expected);

    TVRDVariant v;
    v.SetAsMSecs(1);
    try {
        v.Negate();
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Cannot invert value with not numeric type 'TIME' - Native error: 30123");
    }
    // Drops the TIME type, which would otherwise govern the integer set next.
    v.Clear();
    v.SetAsInteger(INT32_MIN);
    // Apply reduces a platform error to its message; this line fixes the class that a caller can
    // catch.
    EXPECT_THROW(v.Negate(), rtl::EIntOverflow);
}

// An operator puts its result where the left operand was, so a left operand that refers to outside
// memory must get a block of its own first. Writing in place would turn the local variable left
// into 12 on Add and change it again on Negate.
TEST(VariantArithmetic, ReferencedOperandsAreNeverWritten) {
    int32_t left = 5, right = 7;
    TVRDVariant a, b;
    a.SetData(&left, 4, false, B::Integer);
    b.SetData(&right, 4, false, B::Integer);
    a.Add(b);
    EXPECT_EQ(a.GetAsInteger(), 12);
    // After Add the variant holds its own result 12, so it is pointed at the outside value again
    // to try Negate from the same starting state.
    a.SetData(&left, 4, false, B::Integer);
    a.Negate();
    // The value -5 also shows that Add left the outside 5 alone, since Negate has just read it.
    EXPECT_EQ(a.GetAsInteger(), -5);
    EXPECT_EQ(left, 5);
    EXPECT_EQ(right, 7);
}

}  // namespace
}  // namespace vrd
