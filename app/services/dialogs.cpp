/*
 * Answers dialogs at once where nobody can reply: the text goes to a writer function and a fixed
 * answer comes back. Message dialogs share Notice, while the input and choice dialogs return
 * false, as if cancelled. The only state is the writer, set at construction, and the plain wait
 * window.
 */
#include "app/services/dialogs.h"

#include <cstdio>

namespace quarvel {

ConsoleDialogs::ConsoleDialogs()
    : write_([](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); }) {}

// write must hold a callable: an empty std::function throws std::bad_function_call at the first
// notice.
ConsoleDialogs::ConsoleDialogs(std::function<void(const QString&)> write) : write_(std::move(write)) {}

int ConsoleDialogs::Notice(const QString& text, int buttons) {
    write_(text);
    return buttons == kButtonsYesNo ? kAnswerNo : kAnswerOK;
}

int ConsoleDialogs::ShowMessageDlg(const QString& text, int kind, int buttons, int seconds) {
    // seconds has no use here, since the answer comes at once.
    return Notice(text, buttons);
}

bool ConsoleDialogs::GroupBoxDialog(const QString& prompt, const QStringList& options, int& index) {
    write_(prompt);
    return false;
}

bool ConsoleDialogs::InputMaskWin(const QString& caption, const QString& label, const QString& mask, QString& text,
                                  bool password) {
    write_(label);
    return false;
}

bool ConsoleDialogs::InputCombo(const QString& caption, const QString& prompt, const QStringList& items,
                                QString& result, QObject* control) {
    write_(prompt);
    // result came in holding the item to preselect; emptied, it can't be mistaken for a choice.
    result.clear();
    return false;
}

bool ConsoleDialogs::IntervaloDatasWin(bool startDate, bool withTime, const QDateTime& start, QDateTime& chosen) {
    // No text is passed in, so nothing is written; chosen stays as the caller left it.
    return false;
}

bool ConsoleDialogs::InputBox(const QString& caption, const QString& prompt, QString& value) {
    write_(prompt);
    return false;
}

int ConsoleDialogs::MessageBox(const QString& text, const QString& caption, int buttons) {
    return Notice(text, buttons);
}

bool ConsoleDialogs::OpenFile(const QString& caption, const QString& filter, QString& path) {
    write_(caption);
    return false;
}

bool ConsoleDialogs::SaveFile(const QString& caption, const QString& filter, QString& path) {
    write_(caption);
    return false;
}

bool ConsoleDialogs::NewPassword(const QString& caption, int minLength, bool askCurrent, QString& current,
                                 QString& password) {
    write_(caption);
    return false;
}

}  // namespace quarvel
