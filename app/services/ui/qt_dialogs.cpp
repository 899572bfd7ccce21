/*
 * Answers requests for dialogs either with Qt's standard dialogs or by passing them to the
 * program's own windows, adding lang_ and the window active at the moment of the call. In the
 * input and file dialogs built here, a value goes in and comes back through the same reference
 * argument, which is left as it was when the user cancels. QtScreen stands apart and works on the
 * application's cursor and event queue.
 */
#include "app/services/ui/qt_dialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/services/guard.h"
#include "app/services/translation.h"
#include "app/services/ui/date_range_window.h"
#include "app/services/ui/message_dialog_window.h"
#include "app/services/ui/option_windows.h"
#include "app/services/ui/window_fit.h"

namespace quarvel {

namespace {

// Takes the buttons Buttons offers back to the program's answers; whatever is not Yes, No or Retry
// counts as kAnswerOK.
int Answer(QMessageBox::StandardButton b) {
    switch (b) {
        case QMessageBox::Yes:
            return kAnswerYes;
        case QMessageBox::No:
            return kAnswerNo;
        case QMessageBox::Retry:
            return kAnswerRetry;
        default:
            return kAnswerOK;
    }
}

QMessageBox::StandardButtons Buttons(int buttons) {
    if (buttons == kButtonsYesNo) return QMessageBox::Yes | QMessageBox::No;
    if (buttons == kButtonsRetry) return QMessageBox::Retry;
    return QMessageBox::Ok;
}

}  // namespace

QtDialogs::QtDialogs() = default;
QtDialogs::~QtDialogs() = default;

QString QtDialogs::Lookup(const QString& text) { return lang_ != nullptr ? lang_->LookupTranslation(text) : text; }

int QtDialogs::ShowMessageDlg(const QString& text, int kind, int buttons, int seconds) {
    MessageDialogWindow dialog(text, kind, buttons, seconds, secondMs_, lang_, QApplication::activeWindow());
    return dialog.Run();
}

bool QtDialogs::GroupBoxDialog(const QString& prompt, const QStringList& options, int& index) {
    return RunGroupBoxDialog(prompt, options, index, lang_, QApplication::activeWindow());
}

bool QtDialogs::InputMaskWin(const QString& caption, const QString& label, const QString& mask, QString& text,
                             bool password) {
    return RunInputMaskWin(caption, label, mask, text, password, lang_, QApplication::activeWindow());
}

bool QtDialogs::InputCombo(const QString& caption, const QString& prompt, const QStringList& items,
                           QString& result, QObject* control) {
    return RunInputCombo(caption, prompt, items, result, control, lang_, QApplication::activeWindow());
}

std::function<void(const QString&)> QtDialogs::Refusal() {
    // The function holds this, so it must not outlive the QtDialogs. ShowMessageDlg looks up the
    // active window when the message is shown, not here, so the message can belong to the date
    // window then open.
    return [this](const QString& message) { ShowMessageDlg(message, kMsgInformacao, kButtonsOK); };
}

bool QtDialogs::IntervaloDatasWin(bool startDate, bool withTime, const QDateTime& start, QDateTime& chosen) {
    return RunIntervaloDatasWin(startDate, withTime, start, chosen, lang_, Refusal(), QApplication::activeWindow());
}

bool QtDialogs::InputBox(const QString& caption, const QString& prompt, QString& value) {
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    // adjustSize fits the dialog to its contents and so comes before WidenForTitle; run afterwards
    // it would set the size anew.
    dialog.adjustSize();
    WidenForTitle(dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    value = dialog.textValue();
    return true;
}

int QtDialogs::MessageBox(const QString& text, const QString& caption, int buttons) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, Buttons(buttons), QApplication::activeWindow());
    return Answer(static_cast<QMessageBox::StandardButton>(box.exec()));
}

namespace {

// Qt's own file dialog, whose words come from Qt's catalogue of the
// language in force (a desktop's native dialog would speak the desktop's).
bool RunFileDialog(const char* name, bool save, const QString& caption, const QString& filter, QString& path) {
    QFileDialog dialog(QApplication::activeWindow(), caption, QString(), filter);
    dialog.setObjectName(QLatin1String(name));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Saving accepts a name that does not exist yet, and Qt asks before an existing file is
    // chosen; opening takes only a file that is there.
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!path.isEmpty()) dialog.selectFile(path);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = dialog.selectedFiles().first();
    return true;
}

}  // namespace

bool QtDialogs::OpenFile(const QString& caption, const QString& filter, QString& path) {
    return RunFileDialog("OpenFile", false, caption, filter, path);
}

bool QtDialogs::SaveFile(const QString& caption, const QString& filter, QString& path) {
    return RunFileDialog("SaveFile", true, caption, filter, path);
}

bool QtDialogs::NewPassword(const QString& caption, int minLength, bool askCurrent, QString& current,
                            QString& password) {
    // The messages are of kind kMsgAtencao, where Refusal() would give kMsgInformacao.
    return RunNewPassword(caption, minLength, askCurrent, current, password, lang_,
                          [this](const QString& message) { ShowMessageDlg(message, kMsgAtencao, kButtonsOK); },
                          QApplication::activeWindow());
}

// Qt stacks override cursors, and busy_ counts the ones pushed here. After true, true, false it is
// 1 and the wait cursor stays; a second false brings it to 0, and a third does nothing, so a
// cursor pushed by other code is not popped.
void QtScreen::SetBusyCursor(bool busy) {
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        ++busy_;
    } else if (busy_ > 0) {
        QGuiApplication::restoreOverrideCursor();
        --busy_;
    }
}

// Slots and timers may run inside this call, so a caller must expect windows and state to have
// changed when it returns.
void QtScreen::ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace quarvel
