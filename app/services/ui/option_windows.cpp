/*
 * Runs three modal choice dialogs: radio buttons, a masked text line and a combo box. Each follows
 * the same path: measure, let a layout function compute the places, create the widgets as children
 * of a dialog on the stack, run exec, and write the caller's variable after OK. The return value
 * tells OK from Cancel, but what Cancel leaves in that variable differs: index and text keep their
 * old value, while the combo choice comes back empty. The combo dialog can also borrow a caller's
 * control, which LentControl returns on every exit.
 */
#include "app/services/ui/option_windows.h"

#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/services/input_rules.h"
#include "app/services/option_lists.h"
#include "app/services/translation.h"
#include "app/services/ui/image_list.h"
#include "app/services/ui/window_fit.h"

namespace quarvel {

namespace {

// Without a lookup the base text itself is shown, so the dialogs also work with a null lang.
QString Tr(TranslationLookup* lang, Phrase p) { return lang != nullptr ? lang->Tr(p) : p.Base(); }

// The dialog owns the button and frees it on return, so callers need no delete.
QPushButton* Button(QDialog& dialog, const char* name, const QString& caption, const QString& hint) {
    auto* b = new QPushButton(caption, &dialog);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    return b;
}

void SetPointSize(QWidget& w, int points) {
    QFont f = w.font();
    f.setPointSize(points);
    w.setFont(f);
}

}  // namespace

// Hands over the summed width of the 52 letters, not an average; TamanhoMedioCaractere gets that
// and the font height. It reads the widget's font at the time of the call, so a font change must
// come first.
AverageChar MeasureAverageChar(const QWidget& widget) {
    const QFontMetrics fm(widget.font());
    return TamanhoMedioCaractere(fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                                 fm.height());
}

bool RunGroupBoxDialog(const QString& caption, const QStringList& options, int& index, TranslationLookup* lang,
                       QWidget* parent) {
    QDialog dialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                               Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog.setObjectName(QStringLiteral("GroupBoxDialog"));
    SetPointSize(dialog, 10);
    dialog.setWindowTitle(caption);
    dialog.setWindowIcon(MenuListaImagem(kImageOptions));
    int longest = 0;
    // Length is counted in characters, not pixels; an empty list leaves 0.
    for (const QString& o : options) longest = std::max(longest, static_cast<int>(o.size()));
    const GroupBoxLayout l = LayOutGroupBox(longest, static_cast<int>(options.size()), TitleBarWidth(dialog));
    auto* group = new QGroupBox(&dialog);
    group->setObjectName(QStringLiteral("RadioGroup"));
    group->setToolTip(Tr(lang, Pt("Selecione aqui a sua opção")));
    group->setGeometry(l.GroupLeft, l.GroupTop, l.GroupWidth, l.GroupHeight);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(0);
    QList<QRadioButton*> radios;
    for (qsizetype i = 0; i < options.size(); ++i) {
        auto* radio = new QRadioButton(options[i], group);
        radio->setObjectName(QStringLiteral("Option%1").arg(i));
        column->addWidget(radio);
        radios << radio;
    }
    // The first option starts checked whatever index holds on entry: index is output only.
    if (!radios.isEmpty()) radios.front()->setChecked(true);
    QPushButton* cancel =
        Button(dialog, "Cancel", Tr(lang, Pt("&Cancelar")), Tr(lang, Pt("Cancela o procedimento")));
    cancel->setIcon(MenuListaImagem(kImageCancel));
    cancel->setGeometry(l.CancelLeft, l.ButtonTop, l.ButtonWidth, l.ButtonHeight);
    QPushButton* ok = Button(dialog, "OK", Tr(lang, Pt("&OK")), Tr(lang, Pt("Conclui o procedimento")));
    ok->setIcon(MenuListaImagem(kImageOK));
    ok->setGeometry(l.OKLeft, l.ButtonTop, l.ButtonWidth, l.ButtonHeight);
    ok->setDefault(true);
    QWidget::setTabOrder(ok, cancel);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.setFixedSize(l.WindowWidth, l.WindowHeight);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Stays -1 when OK is pressed on an empty list. Radio buttons under one parent exclude each
    // other, so at most one sets it.
    index = -1;
    for (qsizetype i = 0; i < radios.size(); ++i)
        if (radios[i]->isChecked()) index = static_cast<int>(i);
    return true;
}

bool RunInputMaskWin(const QString& caption, const QString& prompt, const QString& mask, QString& text,
                     bool password, TranslationLookup* lang, QWidget* parent) {
    const QString qtMask = EditMaskToQt(mask);
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("InputMaskWin"));
    dialog.setWindowTitle(caption);
    const InputBoxLayout l = LayOutInputBox(MeasureAverageChar(dialog));
    auto* label = new QLabel(prompt, &dialog);
    label->setObjectName(QStringLiteral("Prompt"));
    label->move(l.LabelLeft, l.LabelTop);
    label->adjustSize();
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("Edit"));
    edit->setMaxLength(kInputMaxLength);
    // A mask must be in place before setText, so that the initial text is fitted to it. With a
    // mask, its own length takes over from kInputMaxLength.
    if (!qtMask.isEmpty()) edit->setInputMask(qtMask);
    if (password) edit->setEchoMode(QLineEdit::Password);
    edit->setText(text);
    // Comes after setText, which would drop the selection; typing then replaces the proposed text.
    edit->selectAll();
    edit->setGeometry(l.LabelLeft, l.EditTop, l.EditWidth, edit->sizeHint().height());
    QPushButton* ok = Button(dialog, "OK", Tr(lang, Pt("&OK")), Tr(lang, Pt("Conclui o procedimento")));
    ok->setGeometry(l.OKLeft, l.ButtonTop, l.ButtonWidth, l.ButtonHeight);
    ok->setDefault(true);
    QPushButton* cancel = Button(dialog, "Cancel", Tr(lang, Pt("&Cancelar")), Tr(lang, Pt("Cancela a operação")));
    cancel->setGeometry(l.CancelLeft, l.ButtonTop, l.ButtonWidth, l.ButtonHeight);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.setFixedSize(l.ClientWidth, l.ClientHeight);
    WidenForTitle(dialog);
    edit->setFocus();
    if (dialog.exec() != QDialog::Accepted) return false;
    // Under an input mask, text() leaves out the blank positions.
    text = edit->text();
    return true;
}

namespace {

// Gives a lent control back to its parent, place and width when the dialog
// ends, however it ends.
class LentControl {
public:
    explicit LentControl(QWidget* control) : control_(control) {
        if (!control_) return;
        parent_ = control_->parentWidget();
        geometry_ = control_->geometry();
        // Visibility is asked relative to the parent: a control inside a hidden window would
        // otherwise count as hidden and stay so after its return.
        visible_ = control_->isVisibleTo(parent_);
    }
    ~LentControl() {
        // The guarded pointer turns null if the control was destroyed while the dialog ran, and
        // then nothing is left to give back.
        if (!control_) return;
        control_->setParent(parent_);
        // Position and width are the saved ones; the height stays as the dialog left it. This must
        // follow setParent, because the position is relative to the parent.
        control_->setGeometry(geometry_.left(), geometry_.top(), geometry_.width(), control_->height());
        // setParent hides a widget, so the saved visibility has to be set explicitly.
        control_->setVisible(visible_);
    }
    LentControl(const LentControl&) = delete;
    LentControl& operator=(const LentControl&) = delete;

private:
    QPointer<QWidget> control_;
    QPointer<QWidget> parent_;
    QRect geometry_;
    bool visible_ = true;
};

// Other kinds of control are read through their "text" property; one without it gives an empty
// string.
QString ControlText(QWidget* control) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    return control->property("text").toString();
}

}  // namespace

bool RunInputCombo(const QString& caption, const QString& prompt, const QStringList& items, QString& result,
                   QObject* lent, TranslationLookup* lang, QWidget* parent) {
    // result carries the proposed choice in and the answer out, so it is saved before being
    // cleared. Cancel then leaves it empty.
    const QString proposed = result;
    result.clear();
    // An object that is not a widget becomes null here and is treated like no lent control: the
    // dialog makes its own combo box.
    QWidget* control = qobject_cast<QWidget*>(lent);
    QDialog dialog(parent);
    // Made after the dialog, so it hands the control back before the
    // dialog (its parent meanwhile) is freed.
    LentControl giveBack(control);
    dialog.setObjectName(QStringLiteral("InputCombo"));
    // Set before the layout, which is measured from the dialog's font.
    SetPointSize(dialog, 10);
    dialog.setWindowTitle(caption);
    const InputBoxLayout l = LayOutInputBox(MeasureAverageChar(dialog));
    auto* label = new QLabel(prompt, &dialog);
    label->setObjectName(QStringLiteral("Prompt"));
    label->setWordWrap(true);
    // The limit comes before adjustSize so that a long prompt wraps and grows downwards; the
    // places below are computed from its real bottom, not from l.EditTop.
    label->setMaximumWidth(l.EditWidth);
    label->move(l.LabelLeft, l.LabelTop);
    label->adjustSize();
    if (control == nullptr) {
        auto* combo = new QComboBox(&dialog);
        combo->setObjectName(QStringLiteral("ComboBox"));
        combo->setCursor(Qt::PointingHandCursor);
        combo->setToolTip(Tr(lang, Pt("Selecione aqui a sua opção")));
        combo->addItems(items);
        const int at = static_cast<int>(items.indexOf(proposed));
        // A proposal missing from items gives -1, raised to 0 to select the first one. An empty
        // list keeps -1, no selection.
        combo->setCurrentIndex(items.isEmpty() ? -1 : std::max(at, 0));
        control = combo;
    } else {
        control->setParent(&dialog);
        // Needed because changing the parent has hidden the control.
        control->show();
    }
    // QRect's bottom() is top + height - 1, hence the + 1 before the gap of 5. A label at top 8
    // with height 16 has bottom 23, so the control starts at 29.
    control->setGeometry(l.LabelLeft, label->geometry().bottom() + 1 + 5, l.EditWidth, control->sizeHint().height());
    const int buttonTop = control->geometry().bottom() + 1 + 15;
    QPushButton* ok = Button(dialog, "OK", Tr(lang, Pt("&OK")), Tr(lang, Pt("Conclui o procedimento")));
    ok->setIcon(MenuListaImagem(kImageOK));
    ok->setGeometry(l.OKLeft, buttonTop, l.ButtonWidth, l.ButtonHeight);
    ok->setDefault(true);
    QPushButton* cancel =
        Button(dialog, "Cancel", Tr(lang, Pt("&Cancelar")), Tr(lang, Pt("Cancela o procedimento")));
    cancel->setIcon(MenuListaImagem(kImageCancel));
    cancel->setGeometry(l.CancelLeft, buttonTop, l.ButtonWidth, l.ButtonHeight);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.setFixedSize(l.ClientWidth, cancel->geometry().bottom() + 1 + 13);
    WidenForTitle(dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Read before giveBack goes out of scope, while the control still sits in the dialog.
    result = ControlText(control);
    return true;
}

}  // namespace quarvel
