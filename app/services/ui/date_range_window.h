#pragma once
// The date-range window (IntervaloDatasWin) and the new-password prompt.
//
// Date range: 303 x 188; a month calendar ("Calendar", 0,5 191 x 154), a
// date picker ("DatePicker", 192,15 95 x 21, up-down) and a time picker
// ("TimePicker", 192,47, shown only when a time is asked) kept in step:
// the picker's change moves the calendar, a click or a change in the
// calendar moves the picker. A start date starts at today, an end date at
// the start. OK ("OK", 197,96) gives the calendar's date with the picker's
// time or midnight; an end date before the start shows the refusal
// (refuse), puts both controls back on the start and keeps the window open.
//
// New password: the current-password box ("CurrentPassword") when asked,
// "NewPassword" and "Confirmation", each up to 64 characters hidden; OK
// checks the rule and, when it is broken, shows the refusal and keeps the
// window open with what was typed.

#include <QDateTime>
#include <QString>
#include <functional>

class QWidget;

namespace quarvel {

class TranslationLookup;

using ShowRefusal = std::function<void(const QString& message)>;

bool RunIntervaloDatasWin(bool startDate, bool withTime, const QDateTime& start, QDateTime& chosen,
                          TranslationLookup* lang, const ShowRefusal& refuse, QWidget* parent);
bool RunNewPassword(const QString& caption, int minLength, bool askCurrent, QString& current, QString& password,
                    TranslationLookup* lang, const ShowRefusal& refuse, QWidget* parent);

}  // namespace quarvel
