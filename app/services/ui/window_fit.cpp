/*
 * Grows windows and controls that are too narrow for their text and leaves wide enough ones alone.
 * Each routine works out a needed width in pixels from the font, the style or the size hint and
 * compares it with the present width; heights stay as they were. A second call with the same text
 * and font changes nothing.
 */
#include "app/services/ui/window_fit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace quarvel {

int TitleBarWidth(const QWidget& window) {
    const QFontMetrics fm(QApplication::font("QMdiSubWindowTitleBar"));
    return fm.horizontalAdvance(window.windowTitle()) + kTitleBarAllowance;
}

void WidenForTitle(QWidget& window) {
    const int need = TitleBarWidth(window);
    // Equal limits mark a fixed-size window. A plain resize would be held at its maximum, so
    // setFixedWidth moves both limits together.
    if (window.minimumWidth() == window.maximumWidth()) {
        if (window.width() < need) window.setFixedWidth(need);
        return;
    }
    window.setMinimumWidth(std::max(window.minimumWidth(), need));
    if (window.width() < need) window.resize(need, window.height());
}

void WidenToText(QLabel& label) {
    const QFontMetrics fm(label.font());
    // A negative indent counts as 0, so it cannot shrink the need.
    const int need = fm.size(Qt::TextShowMnemonic, label.text()).width() + 2 * label.margin() +
                     std::max(label.indent(), 0) + 2 * label.frameWidth() + 1;
    if (label.width() < need) label.resize(need, label.height());
}

void WidenToText(QAbstractButton& button) {
    // Their indicator takes room that the text sum below leaves out, so the size hint decides.
    if (qobject_cast<QCheckBox*>(&button) != nullptr || qobject_cast<QRadioButton*>(&button) != nullptr) {
        if (button.width() < button.sizeHint().width()) button.resize(button.sizeHint().width(), button.height());
        return;
    }
    const QFontMetrics fm(button.font());
    int need = fm.size(Qt::TextShowMnemonic, button.text()).width();
    if (!button.icon().isNull()) need += button.iconSize().width() + 4;
    QStyleOptionButton opt;
    opt.initFrom(&button);
    need += button.style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, &button) +
            2 * button.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, &button) + 2;
    if (button.width() < need) button.resize(need, button.height());
}

void WidenToText(QComboBox& combo) {
    const int need = combo.sizeHint().width();
    if (combo.width() < need) combo.resize(need, combo.height());
}

}  // namespace quarvel
