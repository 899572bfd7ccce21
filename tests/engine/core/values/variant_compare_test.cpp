/*
 * Checks how two values of different types are brought together and ordered. A written table gives
 * the expected common type for each pair and is compared with ResultBaseType, cell by cell.
 * CompareValues is then run on raw sample bytes, through a helper that returns either the result
 * code or the error code as one number. The last tests cover the two callers' views of that
 * result: CompareValuesSign, which folds it to a sign, and TVRDVariant::Compare, which hides the
 * null codes unless asked for them.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "engine/core/base/exception.h"
#include "engine/core/values/variant.h"
#include "tests/engine/core/values/value_samples.h"

namespace vrd {
namespace {

using namespace vrd::test;

// The common-type table written out by names, row by row (left type), one
// column per right type 1 to 24; "-" does not combine.
const char* const kTable[24] = {
    "C  WC S  WS C  C  C  C  C  C  C  C  C  C  C  C  C  -  C  WC C  C  -  -",
    "WC WC WC WS WC WC WC WC WC WC WC WC WC WC WC WC WC -  WC WC WC WC -  -",
    "S  WC S  WS S  S  S  S  S  S  S  S  S  S  S  S  S  -  S  WS S  S  -  -",
    "WS WS WS WS WS WS WS WS WS WS WS WS WS WS WS WS WS -  WS WS WS WS -  -",
    "C  WC S  WS SI SM I  L  SM W  CA SG F  E  D  T  DT -  -  -  SI CU -  -",
    "C  WC S  WS SM SM I  L  SM W  CA SG F  E  D  T  DT -  -  -  SM CU -  -",
    "C  WC S  WS I  I  I  L  I  I  L  SG F  E  D  T  DT -  -  -  I  CU -  -",
    "C  WC S  WS L  L  L  L  L  L  L  SG F  E  D  T  DT -  -  -  L  CU -  -",
    "C  WC S  WS SM SM I  L  BY W  CA SG F  E  D  T  DT -  -  -  BY CU -  -",
    "C  WC S  WS I  I  I  L  W  W  CA SG F  E  D  T  DT -  -  -  W  CU -  -",
    "C  WC S  WS L  L  L  L  CA CA CA SG F  E  D  T  DT -  -  -  CA CU -  -",
    "C  WC S  WS SG SG SG SG SG SG SG SG F  E  D  T  DT -  -  -  SG CU -  -",
    "C  WC S  WS F  F  F  F  F  F  F  F  F  E  D  T  DT -  -  -  F  CU -  -",
    "C  WC S  WS E  E  E  E  E  E  E  E  E  E  D  T  DT -  -  -  E  CU -  -",
    "C  WC S  WS D  D  D  D  D  D  D  D  D  D  D  DT DT -  -  -  -  -  -  -",
    "C  WC S  WS T  T  T  T  T  T  T  T  T  T  DT T  DT -  -  -  -  -  -  -",
    "C  WC S  WS DT DT DT DT DT DT DT DT DT DT DT DT DT -  -  -  -  -  -  -",
    "-  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -",
    "C  WC S  WS -  -  -  -  -  -  -  -  -  -  -  -  -  -  C  WC -  -  -  -",
    "WC WC WS WS -  -  -  -  -  -  -  -  -  -  -  -  -  -  WC WC -  -  -  -",
    "C  WC S  WS SI SM I  L  BY W  CA SG F  E  -  -  -  -  -  -  LO -  -  -",
    "C  WC S  WS CU CU CU CU CU CU CU SG F  E  -  -  -  -  -  -  -  CU -  -",
    "-  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -",
    "-  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -",
};

// The loop numbers are cast straight to types, so the rows and columns of the table must stay in
// the numeric order of the types. The table is not symmetric and operands cannot be swapped:
// SHORTINT with WORD gives WORD, but WORD with SHORTINT gives INTEGER.
TEST(ResultBaseType, EveryCellOfTheTable) {
    // Only types that occur as a result have a short name here. The lookup uses at, which throws
    // on an unknown name, so a mistyped cell or a row that is too short stops the test.
    const std::map<std::string, B> names = {
        {"-", B::None},       {"C", B::Char},     {"WC", B::WideChar}, {"S", B::String},  {"WS", B::WideString},
        {"SI", B::ShortInt},  {"SM", B::SmallInt}, {"I", B::Integer},  {"L", B::LargeInt}, {"BY", B::Byte},
        {"W", B::Word},       {"CA", B::Cardinal}, {"SG", B::Single},  {"F", B::Float},    {"E", B::Extended},
        {"D", B::Date},       {"T", B::Time},     {"DT", B::DateTime}, {"LO", B::Logical}, {"CU", B::Currency},
    };
    for (int l = 1; l <= 24; ++l) {
        std::istringstream row(kTable[l - 1]);
        for (int r = 1; r <= 24; ++r) {
            std::string cell;
            row >> cell;
            const B left = static_cast<B>(l), right = static_cast<B>(r);
            const B arithmetic = names.at(cell);
            EXPECT_EQ(ResultBaseType(left, right, false), arithmetic) << l << "," << r;
            // For comparison only text against a date type differs: the date type wins.
            B comparison = arithmetic;
            // Numbers 1 to 4 are the text types and 15 to 17 are DATE, TIME and DATETIME. STRING
            // with DATE therefore adds as STRING but compares as DATE. At most one of the two
            // conditions can hold, because no type lies in both ranges.
            if (l <= 4 && r >= 15 && r <= 17) comparison = right;
            if (r <= 4 && l >= 15 && l <= 17) comparison = left;
            EXPECT_EQ(ResultBaseType(left, right, true), comparison) << l << "," << r;
        }
    }
    // Numbers outside 1 to 24, on the left as well as on the right, must answer None and not index
    // past the table.
    for (int outside : {0, 25, 200}) {
        EXPECT_EQ(ResultBaseType(static_cast<B>(outside), B::Integer, false), B::None);
        EXPECT_EQ(ResultBaseType(B::Integer, static_cast<B>(outside), true), B::None);
    }
}

// The common base type is found first and then turned back into a data type: the left operand's
// own type if it has that base, else the right's, else the first one listed for the base.
TEST(ResultDataType, PrefersTheOperandsOwnTypes) {
    using D = DataType;
    EXPECT_EQ(ResultDataType(D::AutoInc, D::SmallInt, false), D::AutoInc);  // base INTEGER is the left's
    EXPECT_EQ(ResultDataType(D::SmallInt, D::AutoInc, false), D::AutoInc);  // the right's
    EXPECT_EQ(ResultDataType(D::Memo, D::Memo, false), D::Char);            // neither: first row of CHAR
    EXPECT_EQ(ResultDataType(D::Guid, D::Integer, false), D::Guid);         // GUID is base CHAR
    // The last argument asks for the comparison rules, under which the date side wins over text;
    // with false the text type would be the common one.
    EXPECT_EQ(ResultDataType(D::String, D::TimeStamp, true), D::TimeStamp);
    // Without a common base type there is no data type either.
    EXPECT_EQ(ResultDataType(D::Blob, D::Integer, false), D::None);
}

struct CompareCase {
    Sample left;
    Sample right;
    // The number of characters to compare, or -1 for the whole texts. With 2, abc equals ab, while
    // a is still less than ab.
    int32_t length;
    bool caseInsensitive;
    // The results are 0 for equal, 1 for left smaller, 2 for left larger, 3 for left null, 4 for
    // right null and 5 for both null.
    int expected;  // result 0 to 5, or a native error code
};

// The error codes have five digits and cannot be mistaken for a result from 0 to 5, so one integer
// can carry both.
int Compared(const Sample& l, const Sample& r, int32_t length, bool ci, bool leftNull = false, bool rightNull = false) {
    try {
        return CompareValues(l.bytes.data(), r.bytes.data(), l.type, r.type, leftNull, rightNull, length, ci,
                             kDefaultLocale, l.size(), r.size());
    } catch (const EVRDException& e) {
        return e.NativeError;
    }
}

// Values are converted to the common type before they are ordered, and that decides several rows.
// SHORTINT -1 becomes 65535 as a WORD and equals it, whereas the swapped pair meets as INTEGER and
// 65535 is larger. BYTE 200 and SHORTINT -56 have the same bits but meet as SMALLINT, where 200 is
// larger. The EXTENDED row uses numbers beyond the range of a double, so it fails if the
// comparison goes through one.
TEST(CompareValues, OrdersByTheCommonType) {
    // In the locale order an accent matters only once the letters are equal: cafe comes before its
    // accented form, which still comes before cafes. The errors differ by cause: 30044 for types
    // that do not combine, 30047 for two BLOB or two VARBYTES values, and 30051 for text that is
    // no date. Two BYTES values are compared by content.
    const CompareCase cases[] = {
        {Str("abc"), Str("ABC"), -1, true, 0},
        {Str("abc"), Str("ABC"), -1, false, 1},
        {Str("abc"), Str("ab"), 2, false, 0},
        {Str("a"), Str("ab"), 2, false, 1},
        {Str("a"), Str("B"), -1, false, 1},       // the locale order, not the byte order
        {Str("cafe"), Str("caf\xE9"), -1, true, 1},
        {Str("caf\xE9"), Str("cafes"), -1, false, 1},
        {Str("Jos\xE9"), Str("Josefa"), -1, false, 1},
        {Str("10"), Int(B::Integer, 9), -1, false, 1},  // compared as text
        {Int(B::Integer, 9), Str("10"), -1, false, 2},
        {Str("2005-01-31"), Day(731977), -1, false, 0},  // the text read as a date
        {Day(731977), Str("2005-01-31"), -1, false, 0},
        {Str("31/01/2005"), Day(731978), -1, false, 1},
        {WStr("abc"), Str("abd"), -1, false, 1},
        {Text(B::Char, "b"), Str("a"), -1, false, 2},
        {Int(B::ShortInt, -1), Int(B::Word, 65535), -1, false, 0},  // as WORD
        {Int(B::Word, 65535), Int(B::ShortInt, -1), -1, false, 2},  // as INTEGER
        {Int(B::Byte, 200), Int(B::ShortInt, -56), -1, false, 2},
        {Int(B::Cardinal, 4294967295), Int(B::Integer, -1), -1, false, 2},
        {Int(B::Cardinal, 4294967295), Int(B::Cardinal, 1), -1, false, 2},
        {Int(B::LargeInt, -5), Int(B::LargeInt, 3), -1, false, 1},
        {Real(B::Float, 1.5), Int(B::Integer, 2), -1, false, 1},
        {Curr(2.5), Real(B::Float, 2.5), -1, false, 0},
        {Real(B::Extended, 1e4000L), Real(B::Extended, 1e3999L), -1, false, 2},
        {Stamp(1, 5), Stamp(1, 3), -1, false, 2},
        {Stamp(0, 99999999), Stamp(1, 0), -1, false, 1},
        {Day(1), MSecs(5), -1, false, 2},  // as DATETIME: (1,0) against (empty,5)
        {Logical(1), Logical(-1), -1, false, 0},
        {Logical(0), Logical(5), -1, false, 1},
        {Memo("abc"), Str("abc"), -1, false, 0},
        {Memo("abd"), Memo("abc"), -1, false, 2},
        {WideMemo("abc"), Str("abd"), -1, false, 1},
        {Blob("a"), Str("a"), -1, false, 30044},
        {Str("a"), Blob("a"), -1, false, 30044},
        {Blob("a"), Blob("a"), -1, false, 30047},
        {Sample{B::VarBytes, "ab"}, Sample{B::VarBytes, "ab"}, -1, false, 30047},
        {Sample{B::Bytes, std::string("ab\0", 3)}, Sample{B::Bytes, std::string("ac\0", 3)}, -1, false, 1},
        {Logical(-1), Day(1), -1, false, 30044},
        {Str("x"), Day(1), -1, false, 30051},
    };
    for (const auto& c : cases) {
        // The rows have no names, so a failure prints both operands with their types.
        EXPECT_EQ(Compared(c.left, c.right, c.length, c.caseInsensitive), c.expected)
            << BaseTypeToName(c.left.type) << " " << Render(c.left.type, c.left.bytes.data(), c.left.size()) << " : "
            << BaseTypeToName(c.right.type) << " " << Render(c.right.type, c.right.bytes.data(), c.right.size());
    }
}

// Both sides hold the same 5, so the results 5, 3 and 4 can come only from the null flags.
TEST(CompareValues, NullsFirstAndMissingBuffers) {
    const Sample five = Int(B::Integer, 5);
    EXPECT_EQ(Compared(five, five, -1, false, true, true), 5);
    EXPECT_EQ(Compared(five, five, -1, false, true, false), 3);
    EXPECT_EQ(Compared(five, five, -1, false, false, true), 4);
    // Nulls are decided before the types: a null BLOB against anything.
    EXPECT_EQ(Compared(Blob("a"), five, -1, false, true, false), 3);
    try {
        // A missing buffer whose null flag is false is a caller's error with its own code, 30140,
        // and is not treated as a null.
        CompareValues(nullptr, five.bytes.data(), B::Integer, B::Integer, false, false, -1, false);
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 30140);
    }
    try {
        const Sample blob = Blob("a");
        CompareValues(blob.bytes.data(), five.bytes.data(), B::Blob, B::Integer, false, false, -1, false);
        FAIL();
    } catch (const EVRDException& e) {
        EXPECT_STREQ(e.what(), "Cannot compare Incompatible DataTypes: 'BLOB' and 'INTEGER' - Native error: 30044");
    }
    // The six results fold to a sign with nulls lowest: a left null gives -1, a right null gives 1
    // and two nulls are equal. The buffers stay valid in the null rows, so the flags must win over
    // the values.
    struct {
        bool leftNull, rightNull;
        int32_t l, r;
        int sign;
    } signs[] = {{false, false, 1, 2, -1}, {false, false, 2, 1, 1}, {false, false, 2, 2, 0},
                 {true, false, 1, 1, -1},  {false, true, 1, 1, 1},  {true, true, 1, 1, 0}};
    for (const auto& s : signs)
        EXPECT_EQ(CompareValuesSign(&s.l, &s.r, B::Integer, B::Integer, s.leftNull, s.rightNull, -1, false), s.sign);
}

// The second argument asks for the raw result. Without it the null codes turn into an ordinary
// order with null lowest: 3 becomes 1, 4 becomes 2 and 5 becomes 0. Callers that must tell a null
// from a small value need the raw form.
TEST(TVRDVariant, CompareMapsNullsUnlessRaw) {
    TVRDVariant null(B::Integer), five, otherNull(B::String);
    five.SetAsInteger(5);
    EXPECT_EQ(null.Compare(five, false, false, false), 1);
    EXPECT_EQ(null.Compare(five, true, false, false), 3);
    EXPECT_EQ(five.Compare(null, false, false, false), 2);
    EXPECT_EQ(five.Compare(null, true, false, false), 4);
    // The two nulls have different types, INTEGER and STRING, which makes no difference.
    EXPECT_EQ(null.Compare(otherNull, false, false, false), 0);
    EXPECT_EQ(null.Compare(otherNull, true, false, false), 5);

    // The third argument ignores case. The fourth compares only the beginning, so abc equals ab
    // with it and is larger, 2, without it.
    TVRDVariant abc, ab, upper;
    abc.SetAsString("abc");
    ab.SetAsString("ab");
    upper.SetAsString("ABC");
    EXPECT_EQ(abc.Compare(upper, false, true, false), 0);
    EXPECT_NE(abc.Compare(upper, false, false, false), 0);
    EXPECT_EQ(abc.Compare(ab, false, false, true), 0);
    EXPECT_EQ(abc.Compare(ab, false, false, false), 2);

    // The memo holds three bytes and no terminator, while the STRING abc is stored with one; the
    // extra byte must not make them unequal.
    TVRDVariant memo;
    memo.SetData("abc", 3, true, B::Memo);
    EXPECT_EQ(memo.Compare(abc, false, false, false), 0);

    // The text is read as a date here as well: 2000-01-01 is day 730120, and 2005-01-31 lies 1857
    // days later, at 731977.
    TVRDVariant date, text;
    date.SetAsDayNumber(731977);
    text.SetAsString("2005-01-31");
    EXPECT_EQ(text.Compare(date, false, false, false), 0);
}

}  // namespace
}  // namespace vrd
