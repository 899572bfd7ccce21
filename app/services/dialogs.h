#pragma once
// Dialogs: the one seam through which the application asks and tells. Every
// shared dialog is declared here; the windows implement it (Qt's standard
// dialogs for now), the program without windows answers it on the console,
// and tests answer it by script. The texts given are already translated by
// the caller; a dialog's own fixed texts (captions of the message kinds,
// buttons) pass through LookupTranslation in the implementation.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace quarvel {

// Kinds of the message dialog.
enum MessageKind : int {
    kMsgAtencao = 0,     // "Atenção"
    kMsgProblema = 1,    // "Problema encontrado!"
    kMsgInformacao = 2,  // "Informação"
    kMsgConfirme = 3,    // "Confirme"
    kMsgCustom = 4,      // the application's title
};
// Button sets (bit n: the n-th of Yes, No, OK, Cancel, Abort, Retry, Ignore,
// All, NoToAll, YesToAll, Help) and answers.
inline constexpr int kButtonsYesNo = 3;
inline constexpr int kButtonsOK = 4;
inline constexpr int kButtonsYesNoCancel = 11;
inline constexpr int kButtonsOKCancel = 12;
inline constexpr int kButtonsRetry = 32;
inline constexpr int kAnswerOK = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerAbort = 3;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerIgnore = 5;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
inline constexpr int kAnswerAll = 8;
inline constexpr int kAnswerNoToAll = 9;
inline constexpr int kAnswerYesToAll = 10;

// What one show of the wait window asks for.
struct WaitWindowRequest {
    // A Cancel button, which sets the cancel request and closes the window.
    // Only a window with a visible Cancel button may be closed by the user.
    bool WithCancel = false;
    // Modal: ShowWaitWindow returns only once the window has closed; the
    // window's work runs in OnFirstShow and ends with WaitWindowCancelClick.
    bool Modal = false;
    // Runs once, when the window has first shown itself (a modal window's
    // work: the mail road sends from here). Nothing when empty.
    std::function<void()> OnFirstShow;
};

// The shared wait window: one per desk, opened and closed by whoever runs a
// long task, which sets its texts and bar (0 to 100) as it goes and reads
// whether the user asked to cancel. While it is up the main form is
// disabled and the cursor busy.
class WaitWindow {
public:
    virtual ~WaitWindow() = default;
    // Opens the window (fresh controls each time) and clears the cancel
    // request; returns at once unless the request is modal.
    virtual void ShowWaitWindow(const WaitWindowRequest& request) = 0;
    // A modeless window, with or without its Cancel button.
    void Show(bool cancelButton) {
        WaitWindowRequest request;
        request.WithCancel = cancelButton;
        ShowWaitWindow(request);
    }
    virtual bool IsOpen() const = 0;
    virtual void SetCaption(const QString& caption) = 0;
    virtual void SetLabel(const QString& label) = 0;
    virtual void SetProgress(int position) = 0;
    // What long loops and downloads read to stop.
    virtual bool CancelRequested() const = 0;
    // The Cancel button's click, which tasks also call to close the window
    // when they end: the window may close, the cancel request is set, the
    // busy light goes off and the window closes.
    virtual void WaitWindowCancelClick() = 0;
    void Close() { WaitWindowCancelClick(); }
};

// A wait window that only keeps its state (for programs without windows);
// a modal show runs its work at once.
class PlainWaitWindow : public WaitWindow {
public:
    void ShowWaitWindow(const WaitWindowRequest& request) override {
        open_ = true;
        cancel_ = false;
        if (request.OnFirstShow) request.OnFirstShow();
        if (request.Modal) open_ = false;
    }
    bool IsOpen() const override { return open_; }
    void SetCaption(const QString& caption) override { caption_ = caption; }
    void SetLabel(const QString& label) override { label_ = label; }
    void SetProgress(int position) override { position_ = position; }
    bool CancelRequested() const override { return cancel_; }
    void WaitWindowCancelClick() override {
        cancel_ = true;
        open_ = false;
    }
    // The Cancel button.
    void RequestCancel() { cancel_ = true; }
    const QString& Caption() const { return caption_; }
    const QString& Label() const { return label_; }
    int Position() const { return position_; }

private:
    bool open_ = false;
    bool cancel_ = false;
    QString caption_;
    QString label_;
    int position_ = 0;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The shared message dialog: text, kind (MessageKind), buttons
    // (kButtons...), and, above 0, the seconds after which it closes itself
    // answering No. The answer is kAnswer....
    virtual int ShowMessageDlg(const QString& text, int kind, int buttons, int seconds = 0) = 0;
    // The option choice (GroupBoxDialog): the caption (the list's
    // question) and its options, translated; true on OK with the chosen
    // index (0-based; -1 when there are no options) in index. The option
    // lists themselves are OptionDialogs'.
    virtual bool GroupBoxDialog(const QString& prompt, const QStringList& options, int& index) = 0;
    // The masked input box (InputMaskWin); true on OK with the text typed,
    // text untouched otherwise. mask: the platform's edit mask, empty for
    // none (input_rules.h: a mask outside the supported set raises
    // AppError); password hides what is typed.
    virtual bool InputMaskWin(const QString& caption, const QString& label, const QString& mask, QString& text,
                              bool password) = 0;
    // The choice from a list (InputCombo); true on OK with the chosen text.
    // result on entry: the item shown first (the first item when it is
    // none of them).
    // control: a control the caller lends instead of the list (a widget,
    // given back to its parent, place and width in every case); null for
    // none.
    virtual bool InputCombo(const QString& caption, const QString& prompt, const QStringList& items,
                            QString& result, QObject* control = nullptr) = 0;
    // One date of the date-range window (IntervaloDatasWin): the start date,
    // or the end date, which may not come before start (input_rules.h: the
    // refusal is shown and the date asked again); withTime asks a time too.
    // True with the date (midnight without a time) in chosen.
    virtual bool IntervaloDatasWin(bool startDate, bool withTime, const QDateTime& start, QDateTime& chosen) = 0;
    virtual WaitWindow& WaitWin() = 0;
    // The platform's input box; true on OK.
    virtual bool InputBox(const QString& caption, const QString& prompt, QString& value) = 0;
    // The platform's standard message box (buttons and answers as above).
    virtual int MessageBox(const QString& text, const QString& caption, int buttons) = 0;
    // File choice; true with the chosen path.
    virtual bool OpenFile(const QString& caption, const QString& filter, QString& path) = 0;
    virtual bool SaveFile(const QString& caption, const QString& filter, QString& path) = 0;
    // A new password typed twice, at least minLength characters (at most
    // 64); with askCurrent the current password is asked first (into
    // current). A refusal (input_rules.h) keeps the window open with what
    // was typed.
    virtual bool NewPassword(const QString& caption, int minLength, bool askCurrent, QString& current,
                             QString& password) = 0;
};

// The answers of a program without windows: every question is answered No
// (or cancelled), every message is written to the error stream as a notice.
class ConsoleDialogs : public Dialogs {
public:
    // write receives each notice line (UTF-8 on standard error by default).
    ConsoleDialogs();
    explicit ConsoleDialogs(std::function<void(const QString&)> write);

    int ShowMessageDlg(const QString& text, int kind, int buttons, int seconds = 0) override;
    bool GroupBoxDialog(const QString& prompt, const QStringList& options, int& index) override;
    bool InputMaskWin(const QString& caption, const QString& label, const QString& mask, QString& text,
                      bool password) override;
    bool InputCombo(const QString& caption, const QString& prompt, const QStringList& items, QString& result,
                    QObject* control = nullptr) override;
    bool IntervaloDatasWin(bool startDate, bool withTime, const QDateTime& start, QDateTime& chosen) override;
    WaitWindow& WaitWin() override { return wait_; }
    bool InputBox(const QString& caption, const QString& prompt, QString& value) override;
    int MessageBox(const QString& text, const QString& caption, int buttons) override;
    bool OpenFile(const QString& caption, const QString& filter, QString& path) override;
    bool SaveFile(const QString& caption, const QString& filter, QString& path) override;
    bool NewPassword(const QString& caption, int minLength, bool askCurrent, QString& current,
                     QString& password) override;

private:
    int Notice(const QString& text, int buttons);
    std::function<void(const QString&)> write_;
    PlainWaitWindow wait_;
};

}  // namespace quarvel
