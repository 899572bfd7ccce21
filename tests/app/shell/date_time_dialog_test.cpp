// The period dialog over a desk's period record, driven offscreen through
// its widgets.

#include "app/model/ui/date_time_dialog.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/model/hotel_model.h"
#include "engine/sql/dataset/table.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/modal_driver.h"

namespace quarvel::test {
namespace {

// Drives the dialog's widgets over the model's period table and compares what the widgets show
// with what the record holds. The clock is set first, then the model started and the table opened,
// because the dialog is built on an open record. The dataset's state tells whether a post took
// place: browse after the accepted OK, another state while the edit is pending.
class DateTimeDialogTest : public ShellDeskTest {
protected:
    // Reads the table and not the widgets, so the text can differ from what the dialog shows until
    // the values are posted.
    QString Period(model::HotelModel& m) {
        vrd::TVRDTable& t = m.MDateTime();
        auto f = [&](const char* n) { return FromEngine(t.FieldByName(n).AsString()); };
        return f("DataInicial") + " " + f("HoraInicial") + " - " + f("DataFinal") + " " + f("HoraFinal");
    }
};

TEST_F(DateTimeDialogTest, TheEndIsKeptAfterTheStartThenTheRecordIsPosted) {
    // The seconds matter: the clock stands at 14:37:25, yet the posted start reads 14:37:00.
    vrd::rtl::ScopedClock clock(vrd::rtl::EncodeDateTime(2027, 1, 10, 14, 37, 25, 0));
    context.Start();
    model::HotelModel* m = context.Model();
    ASSERT_NE(m, nullptr);
    m->OpenMDateTime();
    DateTimeDialog dialog(*m, context.Svc());
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Intervalo de Tempo");
    auto* startDate = dialog.findChild<QDateEdit*>("DataInicial");
    auto* startTime = dialog.findChild<QLineEdit*>("HoraInicial");
    auto* endDate = dialog.findChild<QDateEdit*>("DataFinal");
    auto* endTime = dialog.findChild<QLineEdit*>("HoraFinal");
    ASSERT_TRUE(startDate && startTime && endDate && endTime);
    QStringList labels;
    for (QLabel* l : dialog.findChildren<QLabel*>()) labels << l->text();
    EXPECT_EQ(labels, (QStringList{"Data Inicial", "Hora", "Data Final", "Hora"}));
    EXPECT_EQ(startDate->date(), QDate(2027, 1, 10));
    EXPECT_EQ(startTime->text(), "14:37");
    EXPECT_EQ(endDate->date(), QDate(2027, 1, 11));
    EXPECT_EQ(endTime->text(), "14:37");
    vrd::test::SaveScreenshot(dialog.grab().toImage(), "date_time_dialog");

    // An end before the start: the dialog shows the start as the end and
    // stays open, the record not posted.
    endDate->setDate(QDate(2027, 1, 10));
    endTime->setText("13:00");
    dialog.findChild<QPushButton*>("OK")->click();
    EXPECT_TRUE(dialog.isVisible());
    // Rejected is zero, also the result a QDialog holds before it is finished, so only the
    // visibility check above tells that it is still open.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(endDate->date(), QDate(2027, 1, 10));
    EXPECT_EQ(endTime->text(), "14:37");
    EXPECT_NE(m->MDateTime().State(), vrd::data::dsBrowse);

    // OK again: one minute, posted, closed.
    dialog.findChild<QPushButton*>("OK")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The first OK had made both ends 14:37. Equal ends are not refused: the second OK moves the
    // end on by one minute, to 14:38.
    EXPECT_EQ(Period(*m), "10/01/2027 14:37:00 - 10/01/2027 14:38:00");
    EXPECT_EQ(m->MDateTime().State(), vrd::data::dsBrowse);
    m->CloseMDateTime();
}

TEST_F(DateTimeDialogTest, CancelLeavesTheRecordUnposted) {
    vrd::rtl::ScopedClock clock(vrd::rtl::EncodeDateTime(2027, 1, 10, 14, 37, 25, 0));
    context.Start();
    model::HotelModel* m = context.Model();
    ASSERT_NE(m, nullptr);
    m->OpenMDateTime();
    DateTimeDialog dialog(*m, context.Svc());
    dialog.show();
    dialog.findChild<QLineEdit*>("HoraInicial")->setText("09:15");
    dialog.findChild<QPushButton*>("Cancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_NE(m->MDateTime().State(), vrd::data::dsBrowse);
    // The typed 09:15 has not reached the record, which still holds the default period of one day
    // from the clock's minute.
    EXPECT_EQ(Period(*m), "10/01/2027 14:37:00 - 11/01/2027 14:37:00");
    m->CloseMDateTime();
}

}  // namespace
}  // namespace quarvel::test
