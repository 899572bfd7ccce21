#pragma once
// CalcEdit, the value editor of a total made of item rows (value_editor.h):
// a money edit ("Edit") bound to its field of the stay, closing or
// reservation, and a button ("Button") that opens the four-function
// calculator ("Calculadora") on the value shown; closing the calculator
// with its button types the result, Esc leaves the value as it was. The
// record dialogs may give the button their own work (the item windows).
//
// It registers with the hotel model under its name while it exists, so the
// model sets its read-only state (a read-only editor keeps its value and
// shows it in the palette's muted text colour) and the charge calculation
// sends a value typed here to its row. A value typed goes to the field
// when the edit is left or Enter is pressed; a text that is no amount
// brings the field's value back. The money display format follows the
// program's (display_formats.h).

#include <QWidget>
#include <functional>
#include <memory>

#include "app/model/value_editor.h"
#include "app/services/display_formats.h"
#include "platform/data/data_source.h"

class QLineEdit;
class QToolButton;

namespace quarvel {

class Services;

namespace model {
class HotelModel;
}

class CalcEdit : public QWidget,
                 public model::ValueEditor,
                 public FormatHolder,
                 private vrd::data::TDataLink {
public:
    // name: one of the value editors of value_editor.h.
    CalcEdit(model::HotelModel& model, Services& services, const QString& name, QWidget* parent = nullptr);
    ~CalcEdit() override;

    QLineEdit* Edit() const { return edit_; }
    QToolButton* Button() const { return button_; }
    // The button's work instead of the calculator (empty: the calculator).
    std::function<void()> OnButton;

    void SetReadOnly(bool readOnly) override;
    void SetColour(model::EditorColour colour) override;

    // FormatHolder.
    FormatHolder::Kind HolderKind() const override { return FormatHolder::Kind::MoneyEditor; }
    QString HolderName() const override { return Name(); }
    QString DisplayFormat() const override { return format_; }
    void SetDisplayFormat(const QString& format) override;

    // The amount of a text typed ("45", "45,5", "R$ 1.234,50", "(R$ 20,00)",
    // the symbol being the format's); false when it is none. An empty text
    // is 0.
    static bool ParseAmount(const QString& text, const QString& format, model::Money& value);

private:
    void ActiveChanged() override { Show(); }
    void RecordChanged(vrd::data::TField* field) override;
    // The field's value, as the format shows it.
    void Show();
    void Typed();
    void OpenCalculator();

    model::HotelModel& model_;
    Services& services_;
    std::unique_ptr<vrd::data::TDataSource> source_;
    QLineEdit* edit_ = nullptr;
    QToolButton* button_ = nullptr;
    QString format_ = QStringLiteral("R$ ,0.00");
};

}  // namespace quarvel
