/*
 * Draws the engine's progress window and leaves the decision to show it to model_. WaitStart
 * builds the window hidden and starts a single-shot timer; the timer and each progress call
 * consult the model and pass through Sync, which alone shows the window and sets the busy cursor.
 * WaitFinish tears everything down, so the next wait builds a new window. Events are pumped by
 * hand during progress, which is how button clicks get handled while the work holds the thread.
 */
#include "app/services/ui/engine_wait_window.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/services/guard.h"

namespace quarvel {

namespace {

QtEngineDialogs::Clock SteadyClock() {
    // Held by shared_ptr because std::function copies its target: all copies of the clock then
    // read the same running timer.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

}  // namespace

QtEngineDialogs::QtEngineDialogs(Services& services, Clock clock)
    : EngineDialogsBridge(services), model_(clock ? std::move(clock) : SteadyClock()) {}

QtEngineDialogs::~QtEngineDialogs() {
    // Covers destruction while a wait is still showing; otherwise the application would keep the
    // wait cursor.
    if (busyCursor_) QGuiApplication::restoreOverrideCursor();
}

QDialog* QtEngineDialogs::Window() const { return window_.get(); }

void QtEngineDialogs::Build() {
    window_ = std::make_unique<QDialog>(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                     Qt::WindowStaysOnTopHint);
    QDialog* w = window_.get();
    w->setObjectName(QStringLiteral("frmWait"));
    w->setWindowTitle(Lookup(vrd::kWaitCaption));
    w->setFixedSize(312, 118);
    w->setWindowModality(Qt::ApplicationModal);
    message_ = new QLabel(Lookup(vrd::kWaitDefaultText), w);
    message_->setObjectName(QStringLiteral("lMessage"));
    message_->setGeometry(0, 0, 312, 49);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    bar_ = new QProgressBar(w);
    bar_->setObjectName(QStringLiteral("pb"));
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bar_->setGeometry(16, 64, 281, 16);
    auto* abort = new QPushButton(Lookup(vrd::kWaitAbortButton), w);
    abort->setObjectName(QStringLiteral("btnCancel"));
    abort->setGeometry(104, 89, 75, 25);
    abort->setDefault(true);
    QObject::connect(abort, &QPushButton::clicked, w, Guarded([this] { model_.Abort(); }));
    auto* background = new QPushButton(Lookup(vrd::kWaitBackgroundButton), w);
    background->setObjectName(QStringLiteral("btnBgMode"));
    background->setGeometry(192, 88, 105, 25);
    QObject::connect(background, &QPushButton::clicked, w, Guarded([this] { BackgroundMode(); }));
    showTimer_ = new QTimer(w);
    showTimer_->setObjectName(QStringLiteral("ShowTimer"));
    showTimer_->setSingleShot(true);
    QObject::connect(showTimer_, &QTimer::timeout, w, Guarded([this] {
                         model_.Tick();
                         Sync();
                         ProcessPendingEvents();
                     }));
    // 156 and 59 are half of the fixed 312 x 118 size.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        w->move(screen->availableGeometry().center() - QPoint(156, 59));
}

void QtEngineDialogs::Sync(bool force) {
    if (!window_) return;
    const bool show = force || model_.Shown();
    if (show && !window_->isVisible()) {
        window_->show();
        // Override cursors form a stack in Qt, so the flag pairs each push with exactly one
        // restore, however often Sync runs.
        if (!busyCursor_) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            busyCursor_ = true;
        }
    } else if (!show && window_->isVisible()) {
        window_->hide();
    }
    if (!window_->isVisible() && busyCursor_) {
        QGuiApplication::restoreOverrideCursor();
        busyCursor_ = false;
    }
}

void QtEngineDialogs::WaitStart(std::string_view message) {
    if (!window_) Build();
    model_.Start(message);
    message_->setText(message.empty() ? Lookup(vrd::kWaitDefaultText) : FromEngine(message));
    bar_->setValue(0);
    // Starting a timer that is already running restarts it, so a second WaitStart begins the delay
    // again.
    showTimer_->start(static_cast<int>(vrd::TVRDWaitWindowModel::kShowDelayMs));
    Sync();
}

void QtEngineDialogs::WaitShow() {
    // Without a wait in progress, one is started with the default text so that there is a window
    // to force open.
    if (!window_) WaitStart({});
    Sync(true);
}

bool QtEngineDialogs::WaitProgress(int32_t percent) {
    // The answer is fixed before events are pumped below, so an Abort clicked during this call
    // shows up in the next one.
    const bool go = model_.Progress(percent);
    if (bar_ != nullptr) bar_->setValue(std::clamp(percent, 0, 100));
    // A window already on screen is kept there even if the model would not show it yet, as after
    // WaitShow; in background mode it is not forced.
    Sync(window_ && window_->isVisible() && !model_.Minimised());
    ProcessPendingEvents();
    return go;
}

void QtEngineDialogs::WaitFinish() {
    model_.Finish();
    if (minimised_) {
        // The filter comes off first, so the state change caused by showNormal is not taken for
        // the user coming back.
        minimised_->removeEventFilter(this);
        minimised_->showNormal();
        minimised_ = nullptr;
    }
    // Must run before the window is reset: Sync returns at once without a window, and the busy
    // cursor would not be restored.
    Sync();
    window_.reset();
    // These were children of the dialog and died with it; WaitProgress tests bar_ for null.
    message_ = nullptr;
    bar_ = nullptr;
    showTimer_ = nullptr;
}

void QtEngineDialogs::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void QtEngineDialogs::BackgroundMode() {
    model_.BackgroundMode();
    // A pending tick is stopped so that it cannot bring the window back while the work is in the
    // background.
    showTimer_->stop();
    Sync();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(w) != nullptr && w->isVisible()) {
            minimised_ = w;
            // Minimising also raises a window state change; eventFilter lets that one pass because
            // it waits for a state that is no longer minimised.
            w->installEventFilter(this);
            w->showMinimized();
            break;
        }
    }
    ProcessPendingEvents();
}

// Watches the minimised main window for its return. The filter is dropped after the first restore,
// and the event is passed on rather than consumed, so the main window still handles it.
bool QtEngineDialogs::eventFilter(QObject* watched, QEvent* e) {
    if (watched == minimised_.data() && e->type() == QEvent::WindowStateChange && !minimised_->isMinimized()) {
        minimised_->removeEventFilter(this);
        minimised_ = nullptr;
        // Back from the background: the window may show again after the delay.
        if (window_ && !model_.Finished()) {
            model_.Restore();
            showTimer_->start(static_cast<int>(vrd::TVRDWaitWindowModel::kShowDelayMs));
        }
    }
    return QObject::eventFilter(watched, e);
}

}  // namespace quarvel
