#pragma once
// The four-function calculator behind the "Calculadora" window: numbers
// typed digit by digit, +, −, × and ÷ worked out from left to right as each
// operator is pressed (2 + 3 × 4 = 20), "=" for the result and again for
// the last operation once more, C, CE, the last digit taken back and the
// sign changed. A division by zero or a result beyond the double range
// shows an error until the next key that starts a number or C.

#include <QChar>
#include <QString>

namespace quarvel {

class Calculator {
public:
    enum class Fault { None, DivisionByZero, Overflow };
    // At most this many digits are typed in one number.
    static constexpr int kMaxDigits = 15;

    explicit Calculator(QChar decimalSeparator = QLatin1Char(','));

    void Digit(int digit);
    void Point();
    // '+', '-', '*' or '/'.
    void Operator(QChar op);
    void Equals();
    void Clear();
    void ClearEntry();
    void Backspace();
    void Negate();
    // One key as typed: digits, the separator (or '.'), + - * / (and the
    // signs × ÷ −), '=' , 'C' (clear) and '\b' (back). False for any other.
    bool Key(QChar key);

    // The number shown, with the decimal separator; empty while Failed.
    QString Display() const;
    double Value() const;
    Fault Failed() const { return fault_; }
    // The operator waiting for its second number (null when none).
    QChar Pending() const { return pending_; }

private:
    double Current() const;
    void Show(double value);
    // Works a op b out; false (and the fault set) when it fails.
    bool Apply(double a, QChar op, double b, double& result);

    QChar separator_;
    // The number shown, '.' as its separator.
    QString shown_ = QStringLiteral("0");
    double accumulator_ = 0;
    QChar pending_;
    QChar lastOp_;
    double lastOperand_ = 0;
    // The next digit starts a new number.
    bool fresh_ = true;
    // The number shown was typed or changed since the last operator.
    bool entered_ = false;
    Fault fault_ = Fault::None;
};

}  // namespace quarvel
