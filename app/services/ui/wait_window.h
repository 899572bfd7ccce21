#pragma once
// The shared wait window on Qt's widgets.
//
//   layout   client area 412 x 69; 412 x 106 with a Cancel button (a window
//            136 pixels high with its caption and frame); label at 5,5
//            (font 16 pixels high), progress bar 5,29 402 x 33 (0 to 100),
//            Cancel ("&Cancelar", translated) 305,69 100 x 30 with the hand
//            cursor; no border icons; centred on the main form, else on
//            the screen.
//   show     fresh controls each time; the window may be closed by the user
//            exactly when its Cancel button shows; the main form disabled,
//            the busy cursor on, the active window's busy light on; the
//            cancel request cleared. A modeless window returns at once; a
//            modal one runs its work once it is up (OnFirstShow) and
//            returns when it has closed.
//   close    WaitWindowCancelClick (the Cancel button, or the task that
//            ends): close permission, cancel request, light off, closed at
//            once. Closing gives the main form back and the cursor; the
//            controls are freed.
//
// The window has no owner: disabling the main form must not disable it.

#include <QPointer>
#include <functional>

#include "app/services/dialogs.h"

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace quarvel {

class TranslationLookup;
class WaitDialog;

class QtWaitWindow : public WaitWindow {
public:
    static constexpr int kWidth = 412;
    static constexpr int kHeight = 69;
    static constexpr int kHeightWithCancel = 106;

    // lang: the desk's translation, set later (may stay null).
    explicit QtWaitWindow(TranslationLookup*& lang);
    ~QtWaitWindow() override;

    void ShowWaitWindow(const WaitWindowRequest& request) override;
    bool IsOpen() const override;
    void SetCaption(const QString& caption) override;
    void SetLabel(const QString& label) override;
    void SetProgress(int position) override;
    bool CancelRequested() const override { return cancel_; }
    void WaitWindowCancelClick() override;

    // The window while it exists (tests drive it).
    QDialog* Window() const;
    bool ClosePermission() const { return closePermission_; }

private:
    friend class WaitDialog;
    void Build(bool withCancel, bool modal, std::function<void()> firstShow);
    void Place();
    void TakeOver();
    // The window closed (by any road): give back what it took, free it.
    void Closed();

    TranslationLookup*& lang_;
    QPointer<WaitDialog> window_;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    bool closePermission_ = false;
    bool cancel_ = false;
    bool busyCursor_ = false;
    QPointer<QWidget> disabledMain_;
    QPointer<QStatusBar> busyBar_;
};

}  // namespace quarvel
