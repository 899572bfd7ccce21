/*
 * Edits the start and end of a period held in the model's MDateTime record. The constructor builds
 * the controls and fills them through Show; OK runs accept, which copies the controls into the
 * record with Write, posts it and shows it again. The dialog closes as accepted only when the post
 * succeeds. The record must be open, and ready to take values, before the dialog is built, since
 * nothing here opens it or puts it into edit.
 */
#include "app/model/ui/date_time_dialog.h"

#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

#include "app/model/hotel_model.h"
#include "app/services/guard.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "engine/sql/dataset/table.h"
#include "platform/data/field.h"

namespace quarvel {

namespace {
// Used for the edits and for the field texts in both directions, so the date fields must give and
// take their text as day, month, year, such as 31/12/2024.
constexpr char kDateFormat[] = "dd/MM/yyyy";
// Hours and minutes: the first hour digit may be left out.
constexpr char kTimeMask[] = "09:99; ";

// Reads a field as text in the form the Qt controls take.
QString FieldText(vrd::TVRDTable& t, const char* name) { return FromEngine(t.FieldByName(name).AsString()); }
}  // namespace

DateTimeDialog::DateTimeDialog(model::HotelModel& model, Services& services, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("DateTimeDialog"));
    setWindowTitle(services.Tr(Pt("Intervalo de Tempo")));
    vrd::TVRDTable& t = model_.MDateTime();
    auto* grid = new QGridLayout;
    auto date = [&](const char* name) {
        auto* edit = new QDateEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QString::fromLatin1(kDateFormat));
        edit->setAlignment(Qt::AlignCenter);
        return edit;
    };
    // The object names given here match the record's field names, as they do for the dates.
    auto time = [&](const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setInputMask(QString::fromLatin1(kTimeMask));
        edit->setAlignment(Qt::AlignCenter);
        edit->setMaximumWidth(fontMetrics().averageCharWidth() * 10 + 12);
        return edit;
    };
    startDate_ = date("DataInicial");
    startTime_ = time("HoraInicial");
    endDate_ = date("DataFinal");
    endTime_ = time("HoraFinal");
    const QString hora = services.Tr(Pt("Hora"));
    grid->addWidget(new QLabel(FromEngine(t.FieldByName("DataInicial").DisplayLabel()), this), 0, 0);
    grid->addWidget(startDate_, 0, 1);
    grid->addWidget(new QLabel(hora, this), 0, 2);
    grid->addWidget(startTime_, 0, 3);
    grid->addWidget(new QLabel(FromEngine(t.FieldByName("DataFinal").DisplayLabel()), this), 1, 0);
    grid->addWidget(endDate_, 1, 1);
    grid->addWidget(new QLabel(hora, this), 1, 2);
    grid->addWidget(endTime_, 1, 3);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(services.Tr(Pt("&Cancelar")), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The click goes through accept, so the default button on Enter also writes and posts before
    // anything closes.
    connect(ok, &QPushButton::clicked, this, Guarded([this] { accept(); }));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it fills all four controls.
    Show();
}

void DateTimeDialog::Show() {
    vrd::TVRDTable& t = model_.MDateTime();
    // QDateEdit ignores an invalid date, so a field text that is empty or does not fit the format
    // leaves the edit on the date it had.
    startDate_->setDate(QDate::fromString(FieldText(t, "DataInicial"), QString::fromLatin1(kDateFormat)));
    endDate_->setDate(QDate::fromString(FieldText(t, "DataFinal"), QString::fromLatin1(kDateFormat)));
    // The mask has room for hours and minutes only: a text such as 14:30:00 is cut to 14:30.
    startTime_->setText(FieldText(t, "HoraInicial").left(5));
    endTime_->setText(FieldText(t, "HoraFinal").left(5));
}

void DateTimeDialog::Write() {
    vrd::TVRDTable& t = model_.MDateTime();
    auto time = [](QLineEdit* edit) {
        // A time left blank is 00:00, which counts as not given.
        const QTime value = QTime::fromString(edit->text().remove(QLatin1Char(' ')), QStringLiteral("H:mm"));
        return value.isValid() ? value.toString(QStringLiteral("HH:mm")) : QStringLiteral("00:00");
    };
    t.FieldByName("DataInicial").SetAsString(ToEngine(startDate_->date().toString(QString::fromLatin1(kDateFormat))));
    t.FieldByName("HoraInicial").SetAsString(ToEngine(time(startTime_)));
    t.FieldByName("DataFinal").SetAsString(ToEngine(endDate_->date().toString(QString::fromLatin1(kDateFormat))));
    t.FieldByName("HoraFinal").SetAsString(ToEngine(time(endTime_)));
}

void DateTimeDialog::accept() {
    Write();
    const bool posted = model_.PostMDateTime();
    // Shown again whether or not the post succeeded, because posting may have changed the values;
    // the user then sees what the record really holds.
    Show();
    if (posted) QDialog::accept();
}

bool RunDateTimeDialog(model::HotelModel& model, Services& services, QWidget* parent) {
    DateTimeDialog dialog(model, services, parent);
    // Accepted is reached only through accept after a successful post, so true means the record
    // has been posted. Either way the record is left as it is for the caller to read and close.
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace quarvel
