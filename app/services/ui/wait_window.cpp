/*
 * Puts up a small progress window while work runs, and holds back the main form, the cursor and
 * the status light meanwhile. ShowWaitWindow builds the dialog, calls TakeOver and Place, then
 * shows it; a modal one blocks there until its loop ends. Hiding the dialog by any path leads
 * through its hideEvent to Closed, which undoes TakeOver's hold on the form and cursor and clears
 * the pointers. closePermission_ is the shared switch that lets the user close it.
 */
#include "app/services/ui/wait_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "app/services/guard.h"
#include "app/services/translation.h"
#include "app/services/ui/status_light.h"

namespace quarvel {

// The window itself: refuses to close without permission (the close box,
// Escape) and tells its owner when it has closed.
class WaitDialog : public QDialog {
public:
    WaitDialog(QtWaitWindow& owner, std::function<void()> firstShow)
        : owner_(owner), firstShow_(std::move(firstShow)) {}

    // Escape arrives here and not at closeEvent, so the permission is checked in both.
    void reject() override {
        if (owner_.closePermission_) QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        if (!owner_.closePermission_) {
            e->ignore();
            return;
        }
        QDialog::closeEvent(e);
    }
    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        // Empty when no work was given or when it has already started, so showing the window again
        // does not run it twice.
        if (!firstShow_) return;
        // After the window is up and painted: the work runs from the event
        // loop, inside the modal loop of a modal window.
        QTimer::singleShot(0, this, Guarded([this] {
                               // Moved out before the call, and cleared because a moved-from
                               // function may still hold something. A second timer finds it empty
                               // and does nothing.
                               std::function<void()> work = std::move(firstShow_);
                               firstShow_ = nullptr;
                               if (work) work();
                           }));
    }
    void hideEvent(QHideEvent* e) override {
        QDialog::hideEvent(e);
        // After hide(), reject() and close() alike, so the main form and the cursor come back
        // whichever was used.
        owner_.Closed();
    }

private:
    QtWaitWindow& owner_;
    std::function<void()> firstShow_;
};

namespace {

// The application's main form: the first top-level main window shown.
QWidget* MainForm() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) != nullptr && w->isVisible()) return w;
    return nullptr;
}

}  // namespace

QtWaitWindow::QtWaitWindow(TranslationLookup*& lang) : lang_(lang) {}

// Hiding first lets Closed restore the main form and the cursor while this object is still whole;
// the local pointer is needed because Closed clears window_.
QtWaitWindow::~QtWaitWindow() {
    if (!window_) return;
    closePermission_ = true;
    WaitDialog* window = window_.data();
    window->hide();
    delete window;
}

QDialog* QtWaitWindow::Window() const { return window_.data(); }

void QtWaitWindow::Build(bool withCancel, bool modal, std::function<void()> firstShow) {
    auto* window = new WaitDialog(*this, std::move(firstShow));
    window_ = window;
    window->setObjectName(QStringLiteral("WaitWindow"));
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->setFixedSize(kWidth, withCancel ? kHeightWithCancel : kHeight);
    window->setAutoFillBackground(true);
    window->setBackgroundRole(QPalette::Button);
    label_ = new QLabel(window);
    label_->setObjectName(QStringLiteral("WaitLabel"));
    QFont font = label_->font();
    font.setPixelSize(16);
    label_->setFont(font);
    label_->setGeometry(5, 5, kWidth - 10, 22);
    bar_ = new QProgressBar(window);
    bar_->setObjectName(QStringLiteral("WaitProgress"));
    bar_->setRange(0, 100);
    bar_->setGeometry(5, 29, 402, 33);
    const QString cancel = Pt("&Cancelar").Base();
    // Without a lookup the button shows the base text.
    cancelButton_ = new QPushButton(lang_ != nullptr ? lang_->LookupTranslation(cancel) : cancel, window);
    cancelButton_->setObjectName(QStringLiteral("WaitCancel"));
    cancelButton_->setGeometry(305, 69, 100, 30);
    cancelButton_->setFont(font);
    cancelButton_->setCursor(Qt::PointingHandCursor);
    cancelButton_->setVisible(withCancel);
    if (modal) {
        // In a modal window the button only ends the modal loop.
        QObject::connect(cancelButton_, &QPushButton::clicked, window, Guarded([this] {
                             closePermission_ = true;
                             if (window_) window_->reject();
                         }));
    } else {
        QObject::connect(cancelButton_, &QPushButton::clicked, window, Guarded([this] { WaitWindowCancelClick(); }));
    }
}

void QtWaitWindow::Place() {
    QRect area;
    // With no active window the application is in the background, and the screen's free area is
    // used instead of the main form.
    if (QWidget* main = MainForm(); main != nullptr && QApplication::activeWindow() != nullptr)
        area = main->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    else
        return;
    // For an area of 1000 by 600 at (100, 100) the centre is (599, 399), so a window of 400 by 100
    // goes to (399, 349).
    window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
}

void QtWaitWindow::TakeOver() {
    // A form that is already disabled is not recorded, so Closed will not enable what someone else
    // turned off.
    if (QWidget* main = MainForm(); main != nullptr && main->isEnabled()) {
        main->setEnabled(false);
        disabledMain_ = main;
    }
    busyBar_ = SetStatusBusyLed();
    // Override cursors stack in Qt, so the flag makes sure of one push here and one matching
    // restore in Closed.
    if (!busyCursor_) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        busyCursor_ = true;
    }
}

void QtWaitWindow::ShowWaitWindow(const WaitWindowRequest& request) {
    if (window_) {
        // A window still up is replaced by the new one.
        closePermission_ = true;
        window_->hide();
    }
    Build(request.WithCancel, request.Modal, request.OnFirstShow);
    // Set after the old window is gone, which had needed permission of its own. Without a Cancel
    // button the user cannot close the window; the code has to.
    closePermission_ = request.WithCancel;
    cancel_ = false;
    TakeOver();
    Place();
    if (!request.Modal) {
        window_->show();
        return;
    }
    // Closed clears window_ while exec is still running, so the dialog is held separately. The
    // guarded pointer turns null if the destructor deletes it first.
    QPointer<WaitDialog> dialog = window_;
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->exec();
    if (dialog) {
        // The loop can end with the window still up, as when the application quits; hiding it runs
        // Closed before the delete.
        if (dialog->isVisible()) {
            closePermission_ = true;
            dialog->hide();
        }
        delete dialog.data();
    }
}

bool QtWaitWindow::IsOpen() const { return window_ && window_->isVisible(); }

void QtWaitWindow::SetCaption(const QString& caption) {
    if (window_) window_->setWindowTitle(caption);
}

void QtWaitWindow::SetLabel(const QString& label) {
    // Closed clears the label and the bar, so late progress calls from the work are ignored.
    if (label_ != nullptr) label_->setText(label);
}

void QtWaitWindow::SetProgress(int position) {
    if (bar_ != nullptr) bar_->setValue(position);
}

void QtWaitWindow::WaitWindowCancelClick() {
    // Must precede close(), which would otherwise be refused by closeEvent.
    closePermission_ = true;
    cancel_ = true;
    if (StatusLight* light = BusyLightOf(busyBar_.data())) light->SetBusy(false);
    busyBar_ = nullptr;
    if (window_) window_->close();
}

void QtWaitWindow::Closed() {
    if (disabledMain_) disabledMain_->setEnabled(true);
    disabledMain_ = nullptr;
    if (busyCursor_) {
        QGuiApplication::restoreOverrideCursor();
        busyCursor_ = false;
    }
    if (!window_) return;
    WaitDialog* window = window_.data();
    // Cleared before the dialog is freed, so that IsOpen and the setters see no window from here
    // on.
    window_ = nullptr;
    label_ = nullptr;
    bar_ = nullptr;
    cancelButton_ = nullptr;
    // A modal window is freed by ShowWaitWindow after its loop.
    if (!window->isModal()) window->deleteLater();
}

}  // namespace quarvel
