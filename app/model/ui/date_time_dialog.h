#pragma once
// DateTimeDialog ("Intervalo de Tempo"): the period record (MDateTime) of
// the hotel model as a modal record view without navigator. "Data
// Inicial" with its "Hora" in the first row, "Data Final" with its "Hora"
// in the second; dates with a calendar, times as hours and minutes. OK
// writes the four values and posts the record: an end before the start
// comes back as the start and the window stays open; Cancel, also on
// closing, leaves the record unposted. The caller opens the record before
// and reads and closes it after.

#include <QDialog>

class QDateEdit;
class QLineEdit;

namespace quarvel {

class Services;

namespace model {
class HotelModel;
}

class DateTimeDialog : public QDialog {
public:
    DateTimeDialog(model::HotelModel& model, Services& services, QWidget* parent = nullptr);

    void accept() override;

private:
    // The controls show the record's values.
    void Show();
    // The controls' values go into the record.
    void Write();

    model::HotelModel& model_;
    QDateEdit* startDate_ = nullptr;
    QLineEdit* startTime_ = nullptr;
    QDateEdit* endDate_ = nullptr;
    QLineEdit* endTime_ = nullptr;
};

// Shows the dialog modally: true on OK (the record posted).
bool RunDateTimeDialog(model::HotelModel& model, Services& services, QWidget* parent);

}  // namespace quarvel
