#pragma once
// The "Calculadora" window: a display ("Display") over the keys of the
// four-function calculator (calculator.h), each key a button named after
// its work: "Btn0" to "Btn9", "BtnPonto", "BtnSoma", "BtnSubtrai",
// "BtnMultiplica", "BtnDivide", "BtnIgual", "BtnLimpa" (C),
// "BtnLimpaEntrada" (CE), "BtnApaga" (the last digit back), "BtnSinal" (±)
// and "BtnFechar". The keyboard works too: digits, the separator, + - * /,
// = or Enter, Backspace, Delete (CE), Esc closes. A fault shows its message
// in the display until the next number or C.

#include <QDialog>

#include "app/services/calculator.h"

class QLineEdit;

namespace quarvel {

class Services;

class CalculatorWindow : public QDialog {
    Q_OBJECT

public:
    explicit CalculatorWindow(Services& services, QWidget* parent = nullptr);

    Calculator& Calc() { return calc_; }
    QLineEdit* DisplayBox() const { return display_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Refresh();

    Services& services_;
    Calculator calc_;
    QLineEdit* display_ = nullptr;
};

// MenuUtilCalcExecute: shows the calculator modally.
void MenuUtilCalcExecute(Services& services, QWidget* parent = nullptr);

}  // namespace quarvel
