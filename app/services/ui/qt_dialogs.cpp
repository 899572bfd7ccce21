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
#include "app/services/ui/message_dialog_window.h"

namespace quarvel {

namespace {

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
    if (options.isEmpty()) {
        index = -1;
        return QMessageBox::question(QApplication::activeWindow(), prompt, prompt) == QMessageBox::Yes;
    }
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(QApplication::activeWindow(), prompt, prompt, options, 0, false, &ok);
    if (ok) index = static_cast<int>(options.indexOf(chosen));
    return ok;
}

bool QtDialogs::InputMaskWin(const QString& caption, const QString& label, const QString& mask, QString& text,
                             bool password) {
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    dialog.setTextEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
    if (auto* edit = dialog.findChild<QLineEdit*>(); edit != nullptr && !mask.isEmpty()) edit->setInputMask(mask);
    if (dialog.exec() != QDialog::Accepted) return false;
    text = dialog.textValue();
    return true;
}

bool QtDialogs::InputCombo(const QString& caption, const QString& prompt, const QStringList& items,
                           QString& result) {
    bool ok = false;
    result = QInputDialog::getItem(QApplication::activeWindow(), caption, prompt, items, 0, false, &ok);
    if (!ok) result.clear();
    return ok;
}

bool QtDialogs::PickDate(const QString& caption, QDate& date) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* calendar = new QCalendarWidget(&dialog);
    if (date.isValid()) calendar->setSelectedDate(date);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(calendar);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    date = calendar->selectedDate();
    return true;
}

bool QtDialogs::InputBox(const QString& caption, const QString& prompt, QString& value) {
    bool ok = false;
    const QString typed =
        QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok) value = typed;
    return ok;
}

int QtDialogs::MessageBox(const QString& text, const QString& caption, int buttons) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, Buttons(buttons), QApplication::activeWindow());
    return Answer(static_cast<QMessageBox::StandardButton>(box.exec()));
}

bool QtDialogs::OpenFile(const QString& caption, const QString& filter, QString& path) {
    const QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, path, filter);
    if (chosen.isEmpty()) return false;
    path = chosen;
    return true;
}

bool QtDialogs::SaveFile(const QString& caption, const QString& filter, QString& path) {
    const QString chosen = QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, path, filter);
    if (chosen.isEmpty()) return false;
    path = chosen;
    return true;
}

bool QtDialogs::NewPassword(const QString& caption, int minLength, bool askCurrent, QString& current,
                            QString& password) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    QLineEdit* currentEdit = nullptr;
    if (askCurrent) {
        layout->addWidget(new QLabel(Lookup(Pt("Senha atual:").Base()), &dialog));
        currentEdit = new QLineEdit(&dialog);
        currentEdit->setEchoMode(QLineEdit::Password);
        layout->addWidget(currentEdit);
    }
    layout->addWidget(new QLabel(Lookup(Pt("Nova senha:").Base()), &dialog));
    auto* first = new QLineEdit(&dialog);
    first->setEchoMode(QLineEdit::Password);
    layout->addWidget(first);
    layout->addWidget(new QLabel(Lookup(Pt("Confirme a nova senha:").Base()), &dialog));
    auto* second = new QLineEdit(&dialog);
    second->setEchoMode(QLineEdit::Password);
    layout->addWidget(second);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto* ok = buttons->button(QDialogButtonBox::Ok);
    auto check = [=] {
        ok->setEnabled(first->text().size() >= minLength && first->text() == second->text());
    };
    QObject::connect(first, &QLineEdit::textChanged, &dialog, Guarded(check));
    QObject::connect(second, &QLineEdit::textChanged, &dialog, Guarded(check));
    check();
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    if (currentEdit != nullptr) current = currentEdit->text();
    password = first->text();
    return true;
}

void QtScreen::SetBusyCursor(bool busy) {
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        ++busy_;
    } else if (busy_ > 0) {
        QGuiApplication::restoreOverrideCursor();
        --busy_;
    }
}

void QtScreen::ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace quarvel
