/*
 * Puts a window around a Calculator, which holds all the arithmetic state. Each button click or
 * accepted key becomes one call on calc_, and Refresh then copies its number or fault to the
 * display. No widget takes the focus, so the dialog itself receives the keyboard.
 */
#include "app/services/ui/calculator_window.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <map>

#include "app/services/services.h"
#include "platform/rtl/format_settings.h"

namespace quarvel {

namespace {

// Name serves both as the button's object name and as the lookup key for its action; a digit key
// has no action of its own and gets its value from Caption.
struct Key {
    const char* Name;
    const char* Caption;
    int Row;
    int Column;
};

// The keys' places: C, CE, back and ÷ on top, the digits as on a keypad.
constexpr Key kKeys[] = {
    {"BtnLimpa", "C", 0, 0},        {"BtnLimpaEntrada", "CE", 0, 1}, {"BtnApaga", "\u2190", 0, 2},
    {"BtnDivide", "\u00F7", 0, 3},  {"Btn7", "7", 1, 0},             {"Btn8", "8", 1, 1},
    {"Btn9", "9", 1, 2},            {"BtnMultiplica", "\u00D7", 1, 3}, {"Btn4", "4", 2, 0},
    {"Btn5", "5", 2, 1},            {"Btn6", "6", 2, 2},             {"BtnSubtrai", "\u2212", 2, 3},
    {"Btn1", "1", 3, 0},            {"Btn2", "2", 3, 1},             {"Btn3", "3", 3, 2},
    {"BtnSoma", "+", 3, 3},         {"BtnSinal", "\u00B1", 4, 0},    {"Btn0", "0", 4, 1},
    {"BtnPonto", ",", 4, 2},        {"BtnIgual", "=", 4, 3},
};

}  // namespace

// The calculator gets the same decimal separator that the BtnPonto button shows, so the typed key,
// the caption and the number agree.
CalculatorWindow::CalculatorWindow(Services& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      services_(services),
      calc_(QLatin1Char(vrd::rtl::FormatSettings().DecimalSeparator)) {
    setObjectName(QStringLiteral("Calculadora"));
    setWindowTitle(services_.Tr(Pt("Calculadora")));
    auto* layout = new QVBoxLayout(this);
    display_ = new QLineEdit(this);
    display_->setObjectName(QStringLiteral("Display"));
    display_->setReadOnly(true);
    display_->setAlignment(Qt::AlignRight);
    // With the focus here or on a button, keys such as Space would be handled there and not reach
    // keyPressEvent.
    display_->setFocusPolicy(Qt::NoFocus);
    QFont font = display_->font();
    font.setPointSize(font.pointSize() + 4);
    display_->setFont(font);
    display_->setMinimumWidth(200);
    layout->addWidget(display_);
    auto* grid = new QGridLayout;
    // The map lives only during construction; each button keeps its own copy of the action. The
    // operators are passed as plain / * -, whatever sign the caption shows.
    const std::map<QString, std::function<void()>> work = {
        {QStringLiteral("BtnLimpa"), [this] { calc_.Clear(); }},
        {QStringLiteral("BtnLimpaEntrada"), [this] { calc_.ClearEntry(); }},
        {QStringLiteral("BtnApaga"), [this] { calc_.Backspace(); }},
        {QStringLiteral("BtnDivide"), [this] { calc_.Operator(QLatin1Char('/')); }},
        {QStringLiteral("BtnMultiplica"), [this] { calc_.Operator(QLatin1Char('*')); }},
        {QStringLiteral("BtnSubtrai"), [this] { calc_.Operator(QLatin1Char('-')); }},
        {QStringLiteral("BtnSoma"), [this] { calc_.Operator(QLatin1Char('+')); }},
        {QStringLiteral("BtnSinal"), [this] { calc_.Negate(); }},
        {QStringLiteral("BtnPonto"), [this] { calc_.Point(); }},
        {QStringLiteral("BtnIgual"), [this] { calc_.Equals(); }},
    };
    for (const Key& key : kKeys) {
        const QString name = QString::fromUtf8(key.Name);
        QString caption = QString::fromUtf8(key.Caption);
        // The comma in the table is only a placeholder for the separator in force.
        if (name == QStringLiteral("BtnPonto")) caption = QLatin1Char(vrd::rtl::FormatSettings().DecimalSeparator);
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumSize(44, 32);
        std::function<void()> act;
        // "Btn7" is not in the map, so its caption "7" becomes Digit(7). A new key that is not a
        // digit needs an entry in the map, as toInt would turn its caption into 0.
        if (auto it = work.find(name); it != work.end())
            act = it->second;
        else
            act = [this, digit = caption.toInt()] { calc_.Digit(digit); };
        // act is captured by value because it ends with this turn of the loop.
        connect(button, &QPushButton::clicked, this, [this, act] {
            act();
            Refresh();
        });
        grid->addWidget(button, key.Row, key.Column);
    }
    layout->addLayout(grid);
    auto* close = new QPushButton(services_.Tr(Pt("Fechar")), this);
    close->setObjectName(QStringLiteral("BtnFechar"));
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close);
    // Holds the window at the layout's preferred size, so the user cannot stretch it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Refresh();
}

// A fault's message replaces only the shown text; calc_ is not changed. A new Fault value needs
// its own case, or the display keeps its previous text.
void CalculatorWindow::Refresh() {
    switch (calc_.Failed()) {
        case Calculator::Fault::None:
            display_->setText(calc_.Display());
            break;
        case Calculator::Fault::DivisionByZero:
            display_->setText(services_.Tr(Pt("Não é possível dividir por zero")));
            break;
        case Calculator::Fault::Overflow:
            display_->setText(services_.Tr(Pt("Resultado muito grande")));
            break;
    }
}

// The named keys come first because several of them also carry a control character as text. Enter
// must not reach QDialog, which would click its default button instead of calculating.
void CalculatorWindow::keyPressEvent(QKeyEvent* e) {
    bool used = true;
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            calc_.Equals();
            break;
        case Qt::Key_Backspace:
            calc_.Backspace();
            break;
        case Qt::Key_Delete:
            calc_.ClearEntry();
            break;
        // QDialog closes the window on Esc, so there is nothing left to refresh.
        case Qt::Key_Escape:
            QDialog::keyPressEvent(e);
            return;
        default:
            // Keys such as Shift have no text, and at(0) needs at least one character. What the
            // calculator refuses goes on to QDialog.
            used = !e->text().isEmpty() && calc_.Key(e->text().at(0));
    }
    if (!used) {
        QDialog::keyPressEvent(e);
        return;
    }
    Refresh();
}

// Each opening starts with a new calculator; no number is carried over from the last one.
void MenuUtilCalcExecute(Services& services, QWidget* parent) {
    CalculatorWindow window(services, parent);
    window.exec();
}

}  // namespace quarvel
