// The calculator window, driven through its buttons and the keyboard.

#include "app/services/ui/calculator_window.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tests/app/services/ui/offscreen_app.h"

namespace quarvel {
namespace {

using test::Screenshot;
using test::WhenModal;

class CalculatorWindowTest : public test::QtServicesTest {
protected:
    // Clicks the named buttons in order. A missing one ends this call with a failure instead of a
    // call through a null pointer, but the calling test goes on.
    static void Click(QWidget* w, std::initializer_list<const char*> buttons) {
        for (const char* name : buttons) {
            auto* button = w->findChild<QPushButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            button->click();
        }
    }
    static QString Shown(QWidget* w) { return w->findChild<QLineEdit*>("Display")->text(); }
};

TEST_F(CalculatorWindowTest, ButtonsAndKeysWorkTheNumbersOut) {
    bool ran = false;
    // Registered first, since MenuUtilCalcExecute returns only once the window is closed.
    WhenModal([&](QWidget* w) {
        ran = true;
        EXPECT_EQ(w->windowTitle(), "Calculadora");
        EXPECT_EQ(w->objectName(), "Calculadora");
        EXPECT_EQ(Shown(w), "0");
        // 12,5 times 4 gives 50.
        Click(w, {"Btn1", "Btn2", "BtnPonto", "Btn5", "BtnMultiplica", "Btn4", "BtnIgual"});
        EXPECT_EQ(Shown(w), "50");
        // The sign key turns 50 into -50, then 80 is typed and its last digit erased, so the sum
        // is -50 + 8 = -42.
        Click(w, {"BtnSinal", "BtnSoma", "Btn8", "Btn0", "BtnApaga", "BtnIgual"});
        EXPECT_EQ(Shown(w), "-42");
        Screenshot(*w, "calculator");
        // The keyboard: digits and signs, Enter for the result.
        QTest::keyClicks(w, "7/2");
        QTest::keyClick(w, Qt::Key_Return);
        // Typing after a result starts a new number, and the result is shown with a decimal comma.
        EXPECT_EQ(Shown(w), "3,5");
        // Divides the 3,5 on display by zero; the message stays until the clear button brings back
        // 0.
        Click(w, {"BtnDivide", "Btn0", "BtnIgual"});
        EXPECT_EQ(Shown(w), "Não é possível dividir por zero");
        Click(w, {"BtnLimpa"});
        EXPECT_EQ(Shown(w), "0");
        Click(w, {"Btn9", "BtnLimpaEntrada"});
        EXPECT_EQ(Shown(w), "0");
        w->findChild<QPushButton*>("BtnFechar")->click();
    });
    MenuUtilCalcExecute(services);
    EXPECT_TRUE(ran);
    // Esc closes it too.
    WhenModal([&](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    // Returning at all is the check here: if Esc did not close the window, this call would not
    // come back.
    MenuUtilCalcExecute(services);
}

}  // namespace
}  // namespace quarvel
