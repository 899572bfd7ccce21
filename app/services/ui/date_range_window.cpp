/*
 * Runs two modal prompts, one for a date with an optional time and one for a new password. Each
 * Run function builds its dialog on the stack, waits in exec, and copies the answer out only after
 * OK, so a cancelled prompt leaves the caller's variables as they were. Both dialogs put their
 * check in an override of accept: a non-empty refusal text goes to the caller's callback and the
 * dialog stays open. The callback must hold a function, because calling an empty std::function
 * throws.
 */
#include "app/services/ui/date_range_window.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/services/guard.h"
#include "app/services/input_rules.h"
#include "app/services/translation.h"
#include "app/services/ui/image_list.h"
#include "app/services/option_lists.h"
#include "app/services/ui/window_fit.h"

namespace quarvel {

namespace {

// Without a lookup the phrase's base text is used, so both dialogs also work with a null lang.
QString Tr(TranslationLookup* lang, Phrase p) { return lang != nullptr ? lang->Tr(p) : p.Base(); }

// Closes on OK only when the rule of the end date holds.
class DateRangeDialog : public QDialog {
public:
    DateRangeDialog(bool startDate, bool withTime, const QDateTime& start, TranslationLookup* lang,
                    const ShowRefusal& refuse, QWidget* parent)
        : QDialog(parent), startDate_(startDate), withTime_(withTime), start_(start), lang_(lang), refuse_(refuse) {
        setObjectName(QStringLiteral("IntervaloDatasWin"));
        setWindowTitle(DateRangeCaption(lang, startDate));
        setFixedSize(303, 188);
        WidenForTitle(*this);
        // An end date opens on the start when that is valid, otherwise on the present moment. With
        // a start of 10 March 14:30, the end opens on 10 March with 14:30 in the time box; a start
        // date opens on today with 00:00.
        const QDateTime first = startDate || !start.isValid() ? QDateTime::currentDateTime() : start;
        date_ = new QDateEdit(first.date(), this);
        date_->setObjectName(QStringLiteral("DatePicker"));
        date_->setCalendarPopup(false);
        date_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        date_->setGeometry(192, 15, 95, 21);
        time_ = new QTimeEdit(startDate ? QTime(0, 0) : first.time(), this);
        time_->setObjectName(QStringLiteral("TimePicker"));
        time_->setGeometry(192, 47, 95, 21);
        // The time box is created even when hidden, so the tab order below and the members never
        // meet a null pointer.
        time_->setVisible(withTime);
        calendar_ = new QCalendarWidget(this);
        calendar_->setObjectName(QStringLiteral("Calendar"));
        calendar_->setGeometry(0, 5, 191, 154);
        calendar_->setToolTip(DateRangeHint(lang, startDate));
        calendar_->setSelectedDate(first.date());
        auto* ok = new QPushButton(QStringLiteral("&OK"), this);
        ok->setObjectName(QStringLiteral("OK"));
        ok->setToolTip(Tr(lang, Pt("Conclui o procedimento")));
        ok->setIcon(MenuListaImagem(kImageOK));
        ok->setGeometry(197, 96, 85, 25);
        ok->setDefault(true);
        auto* cancel = new QPushButton(Tr(lang, Pt("&Cancelar")), this);
        cancel->setObjectName(QStringLiteral("Cancel"));
        cancel->setToolTip(Tr(lang, Pt("Cancela a operação")));
        cancel->setIcon(MenuListaImagem(kImageCancel));
        cancel->setGeometry(197, 128, 85, 25);
        setTabOrder(ok, date_);
        setTabOrder(date_, time_);
        setTabOrder(time_, calendar_);
        // Date box and calendar drive each other. Each handler compares before it sets, which ends
        // the exchange after one round instead of letting the signals bounce back and forth.
        connect(date_, &QDateEdit::dateChanged, this, Guarded([this](QDate d) {
                    if (calendar_->selectedDate() != d) calendar_->setSelectedDate(d);
                }));
        auto follow = Guarded([this] {
            if (date_->date() != calendar_->selectedDate()) date_->setDate(calendar_->selectedDate());
        });
        connect(calendar_, &QCalendarWidget::clicked, this, follow);
        connect(calendar_, &QCalendarWidget::selectionChanged, this, follow);
        // Goes through the overridden accept, so the end-date check runs before the dialog can
        // close.
        connect(ok, &QPushButton::clicked, this, Guarded([this] { accept(); }));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }

    // The calendar is the source of the date; the date box counts only through the handler that
    // moves the calendar. Without withTime the hidden time box is ignored and the result is
    // midnight.
    QDateTime Chosen() const { return QDateTime(calendar_->selectedDate(), withTime_ ? time_->time() : QTime(0, 0)); }

    void accept() override {
        // A start date has nothing to be compared with, so only an end date is checked.
        if (!startDate_) {
            const QString refusal = EndDateRefusal(lang_, start_, Chosen());
            if (!refusal.isEmpty()) {
                refuse_(refusal);
                // Only the date goes back to the start; the time box keeps its value, so the user
                // may still have to correct the time before OK is accepted.
                date_->setDate(start_.date());
                calendar_->setSelectedDate(start_.date());
                return;
            }
        }
        QDialog::accept();
    }

private:
    bool startDate_;
    bool withTime_;
    QDateTime start_;
    TranslationLookup* lang_;
    ShowRefusal refuse_;
    QDateEdit* date_ = nullptr;
    QTimeEdit* time_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
};

// Closes on OK only when the password rule holds.
class NewPasswordDialog : public QDialog {
public:
    NewPasswordDialog(const QString& caption, int minLength, bool askCurrent, TranslationLookup* lang,
                      const ShowRefusal& refuse, QWidget* parent)
        : QDialog(parent), minLength_(minLength), lang_(lang), refuse_(refuse) {
        setObjectName(QStringLiteral("NewPassword"));
        setWindowTitle(caption);
        auto* form = new QFormLayout;
        // Builds one masked entry and adds it to the form as a row. The dialog is the parent of
        // each box, so the returned pointers stay valid as long as the dialog does.
        auto box = [this, form](const char* name, const QString& label) {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(QLatin1String(name));
            edit->setEchoMode(QLineEdit::Password);
            edit->setMaxLength(kPasswordMaxLength);
            form->addRow(label, edit);
            return edit;
        };
        // current_ stays null when the current password is not asked; Current and AsksCurrent rely
        // on that.
        if (askCurrent) current_ = box("CurrentPassword", Tr(lang, Pt("Senha atual:")));
        first_ = box("NewPassword", Tr(lang, Pt("Nova senha:")));
        second_ = box("Confirmation", Tr(lang, Pt("Confirme a nova senha:")));
        auto* buttons = new QDialogButtonBox(this);
        auto* ok = buttons->addButton(Tr(lang, Pt("&OK")), QDialogButtonBox::AcceptRole);
        ok->setObjectName(QStringLiteral("OK"));
        ok->setDefault(true);
        auto* cancel = buttons->addButton(Tr(lang, Pt("&Cancelar")), QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("Cancel"));
        connect(buttons, &QDialogButtonBox::accepted, this, Guarded([this] { accept(); }));
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);
        setMinimumWidth(340);
    }

    void accept() override {
        // The rule sees the two new entries and the minimum length, not the current password. That
        // one is only handed back, so checking it is left to the caller.
        const QString refusal = NewPasswordRefusal(lang_, first_->text(), second_->text(), minLength_);
        if (!refusal.isEmpty()) {
            refuse_(refusal);
            return;
        }
        QDialog::accept();
    }

    QString Current() const { return current_ != nullptr ? current_->text() : QString(); }
    QString Password() const { return first_->text(); }
    bool AsksCurrent() const { return current_ != nullptr; }

private:
    int minLength_;
    TranslationLookup* lang_;
    ShowRefusal refuse_;
    QLineEdit* current_ = nullptr;
    QLineEdit* first_ = nullptr;
    QLineEdit* second_ = nullptr;
};

}  // namespace

// Returns false on cancel and leaves chosen untouched; chosen is written only after an accepted
// dialog.
bool RunIntervaloDatasWin(bool startDate, bool withTime, const QDateTime& start, QDateTime& chosen,
                          TranslationLookup* lang, const ShowRefusal& refuse, QWidget* parent) {
    DateRangeDialog dialog(startDate, withTime, start, lang, refuse, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    chosen = dialog.Chosen();
    return true;
}

bool RunNewPassword(const QString& caption, int minLength, bool askCurrent, QString& current, QString& password,
                    TranslationLookup* lang, const ShowRefusal& refuse, QWidget* parent) {
    NewPasswordDialog dialog(caption, minLength, askCurrent, lang, refuse, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    // current is written only when its box was shown, so a caller that did not ask for it keeps
    // its own value.
    if (dialog.AsksCurrent()) current = dialog.Current();
    password = dialog.Password();
    return true;
}

}  // namespace quarvel
