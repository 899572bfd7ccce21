/*
 * Shows one money field of a record in a line edit and takes typed or calculated amounts back into
 * it. Text passes through ParseAmount to a Money value, the editor registry's Type puts that value
 * in the field, and Show then refills the edit from the record, so the field and not the text
 * decides what stays visible. Changes made elsewhere arrive through the data link and end in the
 * same Show. The constructor attaches the link and registers the editor; the destructor undoes
 * both.
 */
#include "app/model/ui/calc_edit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

#include "app/model/hotel_model.h"
#include "app/model/model_fields.h"
#include "app/services/guard.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "app/services/ui/calculator_window.h"
#include "engine/sql/dataset/table.h"
#include "platform/data/field.h"
#include "platform/rtl/format_float.h"
#include "platform/rtl/number_text.h"

namespace quarvel {

CalcEdit::CalcEdit(model::HotelModel& model, Services& services, const QString& name, QWidget* parent)
    : QWidget(parent), model::ValueEditor(name), model_(model), services_(services) {
    setObjectName(name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("Edit"));
    edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(edit_);
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("Button"));
    button_->setText(QStringLiteral("..."));
    button_->setToolTip(services_.Tr(Pt("Para efetuar cálculos, Clique aqui!")));
    // A click on the button leaves the focus in the edit, so the click alone does not finish the
    // editing, and OpenCalculator reads the text as it stands.
    button_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button_);
    connect(edit_, &QLineEdit::editingFinished, this, Guarded([this] { Typed(); }));
    connect(button_, &QToolButton::clicked, this, Guarded([this] {
                if (OnButton)
                    OnButton();
                else
                    OpenCalculator();
            }));
    // The link is attached only once edit_ exists, because its notifications end in Show, which
    // writes to the edit.
    source_ = std::make_unique<vrd::data::TDataSource>(nullptr);
    source_->SetDataSet(model_.Editors().RecordOf(Context()));
    SetDataSource(source_.get());
    services_.Formats().Register(*this);
    model_.Editors().Register(*this);
    Show();
}

CalcEdit::~CalcEdit() {
    model_.Editors().Unregister(*this);
    services_.Formats().Unregister(*this);
    // Detached here because source_ is a member and is destroyed before the TDataLink base, which
    // would otherwise still point to it.
    SetDataSource(nullptr);
}

void CalcEdit::SetReadOnly(bool readOnly) {
    model::ValueEditor::SetReadOnly(readOnly);
    edit_->setReadOnly(readOnly);
}

// The muted colour is the palette's text colour of a disabled control.
void CalcEdit::SetColour(model::EditorColour colour) {
    model::ValueEditor::SetColour(colour);
    QPalette p = edit_->palette();
    // The colours come from this widget's own palette, not from the edit's, which an earlier call
    // has already changed; so the normal colour can be restored.
    const QPalette& normal = palette();
    p.setColor(QPalette::Text, colour == model::EditorColour::InactiveCaption ? normal.color(QPalette::Disabled, QPalette::Text)
                                                                               : normal.color(QPalette::Active, QPalette::Text));
    edit_->setPalette(p);
}

void CalcEdit::SetDisplayFormat(const QString& format) {
    format_ = format;
    Show();
}

void CalcEdit::RecordChanged(vrd::data::TField* field) {
    // A null field stands for a change of the whole record; a change of another field leaves the
    // edit alone.
    if (field == nullptr || vrd::data::SameName(field->FieldName(), Field())) Show();
}

void CalcEdit::Show() {
    vrd::data::TDataSet* ds = source_ ? source_->DataSet() : nullptr;
    // A record being inserted can belong to a dataset that still counts as empty, so it is shown
    // all the same.
    if (ds == nullptr || !ds->Active() || (ds->IsEmpty() && ds->State() != vrd::data::dsInsert)) {
        edit_->clear();
        return;
    }
    const vrd::data::TField& f = ds->FieldByName(Field());
    edit_->setText(f.IsNull() ? QString()
                              : FromEngine(vrd::rtl::FormatScaled(ToEngine(format_), model::fields::GetMoney(f), 4)));
}

// With a decimal comma, "(R$ 1.234,50)" leaves "1234,50" in number and sets negative, which gives
// -12345000, as Money carries four decimals. On false from a failed conversion value is left
// untouched.
bool CalcEdit::ParseAmount(const QString& text, const QString& format, model::Money& value) {
    const QChar separator = QLatin1Char(vrd::rtl::FormatSettings().DecimalSeparator);
    const QString trimmed = text.trimmed();
    bool negative = trimmed.startsWith(QLatin1Char('(')) && trimmed.endsWith(QLatin1Char(')'));
    QString number;
    for (const QChar c : trimmed) {
        // Tested first, so that a decimal separator that is also part of the format is kept as
        // typed and not skipped as a symbol.
        if (c.isDigit() || c == separator)
            number += c;
        else if (c == QLatin1Char('-') && number.isEmpty())
            negative = !negative;
        else if (c == QLatin1Char('-') || (c == QLatin1Char('.') && separator == QLatin1Char('.')))
            return false;
        // Thousand separators, blanks, parentheses and the format's own
        // symbol are shown, not typed; anything else is no amount.
        else if (c != QLatin1Char('.') && !c.isSpace() && c != QLatin1Char('(') && c != QLatin1Char(')') &&
                 !format.contains(c))
            return false;
    }
    if (number.isEmpty()) {
        // Only a symbol or signs typed is no amount; nothing typed is 0.
        value = 0;
        return trimmed.isEmpty();
    }
    int64_t scaled = 0;
    if (!vrd::rtl::TextToCurr(ToEngine(number), scaled)) return false;
    value = negative ? -scaled : scaled;
    return true;
}

void CalcEdit::Typed() {
    if (ReadOnly()) return;
    model::Money value = 0;
    if (ParseAmount(edit_->text(), format_, value)) model_.Editors().Type(*this, value);
    // Runs after a refused text too, which is how the field's value replaces it; an accepted one
    // comes back formatted.
    Show();
}

void CalcEdit::OpenCalculator() {
    CalculatorWindow calculator(services_, this);
    // The calculator starts on the value shown.
    model::Money value = 0;
    if (ParseAmount(edit_->text(), format_, value) && value != 0) {
        // The keys are clicked one by one, and whatever is not a digit presses BtnPonto. The sign
        // is therefore taken off first and pressed last: -45,5 clicks Btn4, Btn5, BtnPonto, Btn5,
        // BtnSinal.
        const QString digits = FromEngine(vrd::rtl::CurrToStr(value < 0 ? -value : value));
        for (const QChar c : digits) {
            const QString button = c.isDigit() ? QStringLiteral("Btn") + c : QStringLiteral("BtnPonto");
            if (auto* key = calculator.findChild<QPushButton*>(button)) key->click();
        }
        if (value < 0)
            if (auto* sign = calculator.findChild<QPushButton*>(QStringLiteral("BtnSinal"))) sign->click();
    }
    // Read-only is tested after the window closes, so a read-only editor can still open the
    // calculator but drops its result.
    if (calculator.exec() != QDialog::Accepted || ReadOnly()) return;
    if (calculator.Calc().Failed() != Calculator::Fault::None) return;
    model_.Editors().Type(*this, model::MoneyFromFloat(calculator.Calc().Value()));
    Show();
}

}  // namespace quarvel
