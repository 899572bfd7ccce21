/*
 * A four-function calculator kept as a small state machine around shown_, the display's text,
 * which uses '.' inside whatever the user's separator is. Key turns characters into calls of the
 * action methods. There is no precedence: accumulator_ holds the left operand and pending_ the
 * waiting operator, so 2 + 3 * 4 = gives 20. fresh_ means the next digit starts a new number, and
 * entered_ that the shown number counts as an operand.
 */
#include "app/services/calculator.h"

#include <cmath>

namespace quarvel {

Calculator::Calculator(QChar decimalSeparator) : separator_(decimalSeparator) {}

double Calculator::Current() const { return shown_.toDouble(); }

void Calculator::Show(double value) {
    if (value == 0) value = 0;  // no "-0"
    shown_ = QString::number(value, 'g', kMaxDigits);
}

// On a fault the callers return without storing the result. Any operator other than the first
// three divides, so Operator must let only the four through.
bool Calculator::Apply(double a, QChar op, double b, double& result) {
    if (op == QLatin1Char('/') && b == 0) {
        fault_ = Fault::DivisionByZero;
        return false;
    }
    result = op == QLatin1Char('+')   ? a + b
             : op == QLatin1Char('-') ? a - b
             : op == QLatin1Char('*') ? a * b
                                      : a / b;
    if (!std::isfinite(result)) {
        fault_ = Fault::Overflow;
        return false;
    }
    return true;
}

void Calculator::Digit(int digit) {
    if (digit < 0 || digit > 9) return;
    if (fault_ != Fault::None) Clear();
    if (fresh_) {
        shown_ = QStringLiteral("0");
        fresh_ = false;
    }
    // The sign and the point do not count towards the limit, but a leading zero does: "0.5" has
    // two digits.
    int digits = 0;
    for (QChar c : shown_) digits += c.isDigit() ? 1 : 0;
    if (digits >= kMaxDigits) return;
    const QChar d = QChar(u'0' + digit);
    // Replaces a lone zero, so that 0 then 7 shows "7". "-0" is left when "-0.5" is shortened
    // twice; a 3 then gives "-3".
    if (shown_ == QStringLiteral("0"))
        shown_ = d;
    else if (shown_ == QStringLiteral("-0"))
        shown_ = QStringLiteral("-") + d;
    else
        shown_ += d;
    entered_ = true;
}

void Calculator::Point() {
    if (fault_ != Fault::None) Clear();
    if (fresh_) {
        shown_ = QStringLiteral("0");
        fresh_ = false;
    }
    if (!shown_.contains(QLatin1Char('.'))) shown_ += QLatin1Char('.');
    entered_ = true;
}

void Calculator::Operator(QChar op) {
    if (fault_ != Fault::None) return;
    if (op != QLatin1Char('+') && op != QLatin1Char('-') && op != QLatin1Char('*') && op != QLatin1Char('/')) return;
    // Works out the waiting operation first, so 2 + 3 * shows 5 before the next number is typed.
    if (!pending_.isNull() && entered_) {
        double result = 0;
        if (!Apply(accumulator_, pending_, Current(), result)) return;
        accumulator_ = result;
        Show(result);
    } else if (pending_.isNull()) {
        accumulator_ = Current();
    }
    // An operator right after another replaces it.
    pending_ = op;
    fresh_ = true;
    entered_ = false;
}

void Calculator::Equals() {
    if (fault_ != Fault::None) return;
    double result = 0;
    if (!pending_.isNull()) {
        // "5 + =" adds the number shown: 10.
        const double operand = Current();
        if (!Apply(accumulator_, pending_, operand, result)) return;
        lastOp_ = pending_;
        lastOperand_ = operand;
        pending_ = QChar();
    } else if (!lastOp_.isNull()) {
        // Repeats the last operation on the shown number: 5 + 3 = gives 8, and another = gives 11.
        if (!Apply(Current(), lastOp_, lastOperand_, result)) return;
    } else {
        result = Current();
    }
    accumulator_ = result;
    Show(result);
    fresh_ = true;
    entered_ = false;
}

void Calculator::Clear() {
    shown_ = QStringLiteral("0");
    accumulator_ = 0;
    pending_ = QChar();
    lastOp_ = QChar();
    lastOperand_ = 0;
    fresh_ = true;
    entered_ = false;
    fault_ = Fault::None;
}

void Calculator::ClearEntry() {
    if (fault_ != Fault::None) {
        Clear();
        return;
    }
    // The zero counts as a typed operand and the waiting operation stays: 8 + followed by this and
    // = gives 8.
    shown_ = QStringLiteral("0");
    fresh_ = false;
    entered_ = true;
}

void Calculator::Backspace() {
    // A number that is not being typed cannot be shortened; a result may be in exponent form,
    // where cutting a character would change its size.
    if (fault_ != Fault::None || fresh_) return;
    shown_.chop(1);
    if (shown_.isEmpty() || shown_ == QStringLiteral("-")) shown_ = QStringLiteral("0");
}

void Calculator::Negate() {
    // Zero keeps its sign, so no "-0" arises here.
    if (fault_ != Fault::None || Current() == 0) return;
    if (shown_.startsWith(QLatin1Char('-')))
        shown_.remove(0, 1);
    else
        shown_.prepend(QLatin1Char('-'));
    // Makes the changed number an operand even right after an operator: 5 +, negate, = gives 0.
    entered_ = true;
}

// Returns true for each key it knows, even if a fault or the digit limit makes the action do
// nothing.
bool Calculator::Key(QChar key) {
    if (key.isDigit()) {
        Digit(key.digitValue());
    } else if (key == separator_ || key == QLatin1Char('.') || key == QLatin1Char(',')) {
        Point();
    } else if (key == QLatin1Char('+') || key == QLatin1Char('-') || key == QLatin1Char('*') ||
               key == QLatin1Char('/')) {
        Operator(key);
    } else if (key == QChar(0x00D7)) {
        // The typographic signs are mapped to ASCII, the only form Operator accepts.
        Operator(QLatin1Char('*'));
    } else if (key == QChar(0x00F7)) {
        Operator(QLatin1Char('/'));
    } else if (key == QChar(0x2212)) {
        Operator(QLatin1Char('-'));
    } else if (key == QLatin1Char('=')) {
        Equals();
    } else if (key == QLatin1Char('C') || key == QLatin1Char('c')) {
        Clear();
    } else if (key == QLatin1Char('\b')) {
        Backspace();
    } else {
        return false;
    }
    return true;
}

// Empty during a fault, so the caller has to show the fault itself.
QString Calculator::Display() const {
    if (fault_ != Fault::None) return {};
    QString text = shown_;
    text.replace(QLatin1Char('.'), separator_);
    return text;
}

double Calculator::Value() const { return fault_ != Fault::None ? 0 : Current(); }

}  // namespace quarvel
