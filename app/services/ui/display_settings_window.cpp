/*
 * Builds one small modal dialog in either of two forms, currency symbol or date format, and stores
 * the choice through DisplayFormats after OK. Controls are placed from left to right, each from
 * the real right edge of the one before, and the window's width is worked out last from the
 * rightmost edge. The button and the centring depend on that final width, so they come after it.
 * position exists only in the currency form and example only in the date form; the other stays
 * null.
 */
#include "app/services/ui/display_settings_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

#include "app/services/guard.h"
#include "app/services/ui/window_fit.h"
#include "app/services/services.h"
#include "platform/rtl/date_time.h"

namespace quarvel {

namespace {

QLabel* BoldLabel(QDialog& dialog, const QString& text, int left, int top) {
    auto* label = new QLabel(text, &dialog);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QString Today(const QString& format) { return DisplayFormats::FormatDate(format, vrd::rtl::Now()); }

// Needs the dialog's final size, since half of it is subtracted from the main window's centre: 159
// x 103 gives an offset of 79, 51. The first visible main window is used; with none, the dialog's
// position is left alone.
void CentreOnMainForm(QDialog& dialog) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(w) != nullptr && w->isVisible()) {
            dialog.move(w->frameGeometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));
            return;
        }
    }
}

}  // namespace

bool CoinSimbolDateFormatWin(Services& services, bool currency, QWidget* parent) {
    DisplayFormats& formats = services.Formats();
    QDialog dialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog.setObjectName(QStringLiteral("CoinSimbolDateFormatWin"));
    dialog.setWindowTitle(currency ? services.Tr(Pt("Símbolo Monetário")) : services.Tr(Pt("Formato de Data")));
    // The window's designed 159 x 103 is the least: the controls take the room their
    // texts need, and the window its title's.
    int right = 0;
    BoldLabel(dialog, currency ? services.Tr(Pt("Símbolo")) : services.Tr(Pt("Formato")), 4, 0);
    auto* combo = new QComboBox(&dialog);
    combo->move(4, 16);
    QComboBox* position = nullptr;
    QLabel* example = nullptr;
    if (currency) {
        combo->setObjectName(QStringLiteral("SymbolCombo"));
        combo->setEditable(true);
        combo->setToolTip(services.Tr(Pt("Símbolo monetário")));
        combo->addItems(DisplayFormats::CurrencySymbolChoices());
        combo->setCurrentText(formats.CurrencySimbol);
        combo->resize(69, combo->sizeHint().height());
        // QRect::right() is left + width - 1, so a combo at 4 that is 69 wide ends at 72 and the
        // second column starts at 81.
        const int second = combo->geometry().right() + 9;
        BoldLabel(dialog, services.Tr(Pt("Posição")), second, 0);
        position = new QComboBox(&dialog);
        position->setObjectName(QStringLiteral("PositionCombo"));
        position->setToolTip(services.Tr(Pt("Posição do símbolo monetário")));
        position->addItems({services.Tr(Pt("Esquerda")), services.Tr(Pt("Direita"))});
        // The item order is the stored code: 0 is left, 1 is right. Any other value, or text that
        // is not a number, falls back to left.
        position->setCurrentIndex(formats.CurrencyPosic.toInt() == 1 ? 1 : 0);
        position->setGeometry(second, 16, 73, position->sizeHint().height());
        WidenToText(*position);
        right = position->geometry().right();
    } else {
        combo->setObjectName(QStringLiteral("FormatCombo"));
        combo->setToolTip(services.Tr(Pt("Formato de Data")));
        combo->addItems(DisplayFormats::DateFormatChoices());
        // indexOf gives -1 for a format that is not in the list; the max turns that into 0, the
        // first entry.
        combo->setCurrentIndex(std::max<int>(0, static_cast<int>(DisplayFormats::DateFormatChoices().indexOf(formats.DateFormat))));
        combo->resize(85, combo->sizeHint().height());
        WidenToText(*combo);
        // Taken after WidenToText, because the combo may have grown past its 85 pixels.
        const int second = combo->geometry().right() + 7;
        BoldLabel(dialog, services.Tr(Pt("Exemplo")), second, 0);
        example = new QLabel(Today(formats.DateFormat), &dialog);
        example->setObjectName(QStringLiteral("Example"));
        // As wide as the longest example any format gives.
        int widest = 66;
        // Measuring every format now means a later choice cannot outgrow the label, whose geometry
        // and window are fixed from here on.
        for (const QString& format : DisplayFormats::DateFormatChoices())
            widest = std::max(widest, example->fontMetrics().horizontalAdvance(Today(format)) + 2);
        example->setGeometry(second, 20, widest, 16);
        right = example->geometry().right();
        QObject::connect(combo, &QComboBox::currentTextChanged, &dialog,
                         Guarded([example](const QString& format) { example->setText(Today(format)); }));
    }
    // Currency at its base widths ends at 153, and 153 + 5 = 158 stays under the minimum, so 159
    // is used. A date combo of 85 and an example of 66 end at 160, which gives 165.
    const int width = std::max(159, right + 5);
    dialog.setFixedSize(width, 103);
    WidenForTitle(dialog);
    auto* ok = new QPushButton(services.Tr(Pt("&OK")), &dialog);
    ok->setObjectName(QStringLiteral("OK"));
    // Uses the dialog's width after WidenForTitle: at 159 the button's left edge is 42 - 3 = 39.
    ok->setGeometry((dialog.width() - 75) / 2 - 3, 46, 75, 25);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    // In the date form there is no position list, so focus goes from the combo straight to OK.
    QWidget::setTabOrder(combo, position != nullptr ? static_cast<QWidget*>(position) : ok);
    if (position != nullptr) QWidget::setTabOrder(position, ok);
    CentreOnMainForm(dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    if (currency)
        formats.StoreCurrency(combo->currentText(), position->currentIndex());
    else
        formats.StoreDateFormat(combo->currentText());
    return true;
}

}  // namespace quarvel
