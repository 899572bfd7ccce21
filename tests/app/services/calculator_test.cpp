// The four-function calculator: keys typed in order and what the display
// shows after them.

#include "app/services/calculator.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

TEST(CalculatorTest, KeysTypedInOrderShowTheirResult) {
    struct Case {
        const char* keys;
        const char* display;
        Calculator::Fault fault = Calculator::Fault::None;
    };
    const Case cases[] = {
        {"", "0"},
        {"007", "7"},
        {"12+30=", "42"},
        // Left to right as each operator is pressed.
        {"2+3*4=", "20"},
        {"10-4-3=", "3"},
        // The result shows as soon as the next operator is pressed.
        {"2+3*", "5"},
        // An operator right after another replaces it.
        {"9+-4=", "5"},
        // "=" again repeats the last operation.
        {"2+3===", "11"},
        {"5+=", "10"},
        {"1,5*4=", "6"},
        {"1.5*4=", "6"},
        {"10/4=", "2,5"},
        {"1/3=", "0,333333333333333"},
        {"0,1+0,2=", "0,3"},
        {"3,,2", "3,2"},
        {",5", "0,5"},
        // Back takes the last digit; a result is not edited.
        {"123\b", "12"},
        {"7\b\b", "0"},
        {"2+3=\b", "5"},
        // A digit after a result starts a new number.
        {"2+3=7", "7"},
        {"2+3=7+1=", "8"},
        {"1234567890123456789", "123456789012345"},
        {"8/0=", "", Calculator::Fault::DivisionByZero},
        // A fault stays until a number is started.
        {"8/0=+", "", Calculator::Fault::DivisionByZero},
        {"8/0=4+1=", "5"},
        {"8/0=C", "0"},
        {"9*9C", "0"},
    };
    for (const Case& c : cases) {
        Calculator calc;
        for (const char* k = c.keys; *k != '\0'; ++k) EXPECT_TRUE(calc.Key(QLatin1Char(*k))) << c.keys;
        EXPECT_EQ(calc.Display(), QString::fromUtf8(c.display)) << c.keys;
        EXPECT_EQ(calc.Failed(), c.fault) << c.keys;
    }
}

TEST(CalculatorTest, SignClearEntryAndOverflow) {
    Calculator calc;
    for (QChar k : QStringLiteral("12+5")) calc.Key(k);
    calc.Negate();
    EXPECT_EQ(calc.Display(), "-5");
    calc.Equals();
    EXPECT_EQ(calc.Display(), "7");
    EXPECT_DOUBLE_EQ(calc.Value(), 7);
    // Zero has no sign.
    calc.Clear();
    calc.Negate();
    EXPECT_EQ(calc.Display(), "0");
    // CE forgets the number being typed, not the operation.
    for (QChar k : QStringLiteral("100-99")) calc.Key(k);
    calc.ClearEntry();
    for (QChar k : QStringLiteral("1=")) calc.Key(k);
    EXPECT_EQ(calc.Display(), "99");
    // A result beyond the range is a fault, not "inf".
    calc.Clear();
    for (QChar k : QStringLiteral("999999999999999*")) calc.Key(k);
    for (int i = 0; i < 30 && calc.Failed() == Calculator::Fault::None; ++i) calc.Equals();
    EXPECT_EQ(calc.Failed(), Calculator::Fault::Overflow);
    EXPECT_EQ(calc.Display(), "");
    EXPECT_EQ(calc.Value(), 0);
    // Another separator, and keys that are none of the calculator's.
    Calculator point(QLatin1Char('.'));
    for (QChar k : QStringLiteral("2.5*2=")) point.Key(k);
    EXPECT_EQ(point.Display(), "5");
    for (QChar k : QStringLiteral("1.25")) point.Key(k);
    EXPECT_EQ(point.Display(), "1.25");
    EXPECT_FALSE(point.Key(QLatin1Char('x')));
    EXPECT_TRUE(point.Key(QChar(0x00D7)));
    EXPECT_EQ(point.Pending(), QLatin1Char('*'));
}

}  // namespace
}  // namespace quarvel
