#pragma once
// The shared dialogs answered by script. A test lists the dialogs it
// expects, in order (kind, a text the dialog's text must contain, the
// answer); each dialog shown takes the next entry. A dialog of another
// kind, or whose text does not match, or one with no entry left fails the
// test (and is answered No or cancelled); an answer left unused when the
// script ends fails it too. Every dialog and every wait-window call is kept
// in a transcript, one line each ("message 3: text", "wait show", ...).
// Outside a test (the scenario runner) failures go to OnFailure instead.

#include <QDate>
#include <QString>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/services/dialogs.h"

namespace vrd::test {

enum class DialogKind { Message, GroupBox, InputMask, InputCombo, Date, InputBox, MessageBox, OpenFile, SaveFile, NewPassword };

struct DialogAnswer {
    DialogKind Kind = DialogKind::Message;
    QString Match;     // part of the dialog's text, prompt or caption
    int Result = 0;    // message dialogs: kAnswer...
    bool Ok = true;    // the others: OK or cancel
    int Index = 0;     // GroupBox
    QString Text;      // typed or chosen text, path, new password
    QDate Date;        // Date
    QTime Time;        // Date, when a time is asked
    QString Current;   // NewPassword's current password
};

class ScriptedWaitWindow : public quarvel::WaitWindow {
public:
    explicit ScriptedWaitWindow(std::vector<std::string>& transcript) : transcript_(transcript) {}
    // Transcribed "wait show", "wait show cancel" or "wait show modal"; a
    // modal show runs its work at once and fails the test when the work
    // leaves the window open.
    void ShowWaitWindow(const quarvel::WaitWindowRequest& request) override;
    bool IsOpen() const override { return open_; }
    void SetCaption(const QString& caption) override;
    void SetLabel(const QString& label) override;
    void SetProgress(int position) override;
    bool CancelRequested() const override { return cancel_; }
    void WaitWindowCancelClick() override;
    // The user's Cancel while the task runs: only the request is set.
    void RequestCancel() { cancel_ = true; }
    const QString& Caption() const { return caption_; }
    const QString& Label() const { return label_; }
    int Position() const { return position_; }
    int Shows() const { return shows_; }

private:
    std::vector<std::string>& transcript_;
    bool open_ = false;
    bool cancel_ = false;
    int shows_ = 0;
    int position_ = 0;
    QString caption_;
    QString label_;
};

class ScriptedDialogs : public quarvel::Dialogs {
public:
    ScriptedDialogs() = default;
    // Fails the test when answers are left.
    ~ScriptedDialogs() override;

    void Expect(DialogAnswer answer) { script_.push_back(std::move(answer)); }
    void ExpectMessage(const QString& match, int result = quarvel::kAnswerOK) {
        DialogAnswer a;
        a.Match = match;
        a.Result = result;
        Expect(std::move(a));
    }
    // Fails the test now when answers are left, and forgets them.
    void Verify();
    size_t Pending() const { return script_.size(); }
    const std::vector<std::string>& Transcript() const { return transcript_; }
    // The seconds after which each message dialog would answer No by
    // itself (0: never), in order.
    std::vector<int> MessageSeconds;
    // The transcript lines that start with prefix.
    std::vector<std::string> Lines(const std::string& prefix) const;
    ScriptedWaitWindow& Wait() { return wait_; }
    // The value each input box showed when it opened, in order.
    QStringList InputBoxShown;
    // Where failures go when set; a test failure otherwise.
    std::function<void(const std::string& message)> OnFailure;

    int ShowMessageDlg(const QString& text, int kind, int buttons, int seconds = 0) override;
    bool GroupBoxDialog(const QString& prompt, const QStringList& options, int& index) override;
    bool InputMaskWin(const QString& caption, const QString& label, const QString& mask, QString& text,
                      bool password) override;
    bool InputCombo(const QString& caption, const QString& prompt, const QStringList& items, QString& result,
                    QObject* control = nullptr) override;
    // The window's caption is matched ("Intervalo de datas (Data Inicial)"
    // or "(Data Final)"); an end date before the start shows the refusal as
    // a message (which the script must expect) and takes the next answer.
    bool IntervaloDatasWin(bool startDate, bool withTime, const QDateTime& start, QDateTime& chosen) override;
    quarvel::WaitWindow& WaitWin() override { return wait_; }
    bool InputBox(const QString& caption, const QString& prompt, QString& value) override;
    int MessageBox(const QString& text, const QString& caption, int buttons) override;
    bool OpenFile(const QString& caption, const QString& filter, QString& path) override;
    bool SaveFile(const QString& caption, const QString& filter, QString& path) override;
    bool NewPassword(const QString& caption, int minLength, bool askCurrent, QString& current,
                     QString& password) override;

private:
    // The next answer when it fits kind and text; nullptr (test failed)
    // otherwise.
    const DialogAnswer* Take(DialogKind kind, const QString& text, const std::string& line);
    void Fail(const std::string& message);

    std::deque<DialogAnswer> script_;
    DialogAnswer taken_;
    std::vector<std::string> transcript_;
    ScriptedWaitWindow wait_{transcript_};
};

}  // namespace vrd::test
