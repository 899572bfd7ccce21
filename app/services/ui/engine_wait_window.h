#pragma once
// The engine's own dialogs with the engine's progress window drawn in Qt:
// the questions and the password prompt go through the desk's shared
// dialogs (EngineDialogsBridge), the progress window is the engine's
// "Please Wait..." window, drawn as TVRDWaitWindowModel says.
//
//   window   312 x 118, stays on top, centred on the screen: the message
//            ("lMessage", 0,0 312 x 49, centred, wrapped), the bar ("pb",
//            16,64 281 x 16, 0 to 100), "Abort" ("btnCancel", 104,89
//            75 x 25) and "Background Mode" ("btnBgMode", 192,88 105 x 25);
//            the busy cursor while it shows; the other windows blocked.
//   showing  only when the model says: work half done within half a second
//            never shows it; WaitShow shows it at once.
//   Abort    the next progress answers that the work stops.
//   Background Mode  the window hides and the main window is minimised;
//            when the main window comes back the model starts again with
//            its message, and the window may show after the delay.
//
// The texts stay the engine's English (through LookupTranslation, as the
// platform packs' texts). The program installs it with ScopedEngineDialogs.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/services/engine_dialogs_bridge.h"

class QDialog;
class QLabel;
class QProgressBar;
class QTimer;

namespace quarvel {

class QtEngineDialogs : public QObject, public EngineDialogsBridge {
public:
    using Clock = std::function<int64_t()>;
    // clock: milliseconds (a steady clock unless a test gives its own).
    explicit QtEngineDialogs(Services& services, Clock clock = {});
    ~QtEngineDialogs() override;

    void WaitStart(std::string_view message) override;
    void WaitShow() override;
    bool WaitProgress(int32_t percent) override;
    void WaitFinish() override;
    void ProcessPendingEvents() override;

    // The window while it exists.
    QDialog* Window() const;
    const vrd::TVRDWaitWindowModel& Model() const { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Build();
    // Shows or hides the window as the model says.
    void Sync(bool force = false);
    void BackgroundMode();

    vrd::TVRDWaitWindowModel model_;
    std::unique_ptr<QDialog> window_;
    QLabel* message_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QTimer* showTimer_ = nullptr;
    QPointer<QWidget> minimised_;
    bool busyCursor_ = false;
};

}  // namespace quarvel
