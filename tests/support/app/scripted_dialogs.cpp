/*
 * Answers each dialog call from the front of a queue. A dialog method builds the text to match and
 * a transcript line and passes both to Take, which logs the line, checks the front entry and hands
 * it out; the method then copies the answer into its out parameters. The wait window writes to the
 * same transcript through a reference, so its lines and the dialogs' stay in call order. The
 * dialogs' mismatches and leftovers go through Fail.
 */
#include "tests/support/app/scripted_dialogs.h"

#include <gtest/gtest.h>

#include "app/services/input_rules.h"

namespace vrd::test {

namespace {

// These names begin the transcript lines, so tests that select or compare lines depend on them.
const char* KindName(DialogKind kind) {
    switch (kind) {
        case DialogKind::Message:
            return "message";
        case DialogKind::GroupBox:
            return "groupbox";
        case DialogKind::InputMask:
            return "inputmask";
        case DialogKind::InputCombo:
            return "inputcombo";
        case DialogKind::Date:
            return "date";
        case DialogKind::InputBox:
            return "inputbox";
        case DialogKind::MessageBox:
            return "messagebox";
        case DialogKind::OpenFile:
            return "openfile";
        case DialogKind::SaveFile:
            return "savefile";
        case DialogKind::NewPassword:
            return "newpassword";
    }
    return "?";
}

std::string Utf8(const QString& s) { return s.toStdString(); }

}  // namespace

// open_ is set before the work runs because the work itself may close the window through
// WaitWindowCancelClick; a modal show checks for that afterwards. OnFirstShow, when set, runs on
// every call, modal or not. Modal hides WithCancel in the transcript.
void ScriptedWaitWindow::ShowWaitWindow(const quarvel::WaitWindowRequest& request) {
    open_ = true;
    cancel_ = false;
    ++shows_;
    transcript_.push_back(request.Modal ? "wait show modal" : request.WithCancel ? "wait show cancel" : "wait show");
    if (request.OnFirstShow) request.OnFirstShow();
    if (request.Modal && open_) {
        ADD_FAILURE() << "a modal wait window was left open by its work";
        open_ = false;
    }
}

void ScriptedWaitWindow::SetCaption(const QString& caption) {
    caption_ = caption;
    transcript_.push_back("wait caption: " + Utf8(caption));
}

void ScriptedWaitWindow::SetLabel(const QString& label) {
    label_ = label;
    transcript_.push_back("wait label: " + Utf8(label));
}

void ScriptedWaitWindow::SetProgress(int position) {
    position_ = position;
    transcript_.push_back("wait progress: " + std::to_string(position));
}

// Closing also sets cancel_, which stays set until the next show, whereas RequestCancel leaves the
// window open and writes no line.
void ScriptedWaitWindow::WaitWindowCancelClick() {
    open_ = false;
    cancel_ = true;
    transcript_.push_back("wait close");
}

// Verify may call OnFailure from here, so whatever that callback refers to must outlive this
// object.
ScriptedDialogs::~ScriptedDialogs() { Verify(); }

void ScriptedDialogs::Fail(const std::string& message) {
    if (OnFailure)
        OnFailure(message);
    else
        ADD_FAILURE() << message;
}

void ScriptedDialogs::Verify() {
    for (const DialogAnswer& a : script_)
        Fail("an expected " + std::string(KindName(a.Kind)) + " dialog matching \"" + Utf8(a.Match) +
             "\" was never shown");
    // Without this the destructor would report the same answers a second time.
    script_.clear();
}

// An empty prefix gives all lines. The prefix "message" also picks up "messagebox" lines; "message
// " with the space does not.
std::vector<std::string> ScriptedDialogs::Lines(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& l : transcript_)
        if (l.compare(0, prefix.size(), prefix) == 0) lines.push_back(l);
    return lines;
}

// The line is logged before any check, so refused dialogs appear in the transcript too. An entry
// with an empty Match fits any text of its kind. On a mismatch the entry stays at the front, and a
// later dialog that fits can still take it.
const DialogAnswer* ScriptedDialogs::Take(DialogKind kind, const QString& text, const std::string& line) {
    transcript_.push_back(std::string(KindName(kind)) + line);
    if (script_.empty()) {
        Fail("unexpected dialog: " + std::string(KindName(kind)) + line);
        return nullptr;
    }
    const DialogAnswer& next = script_.front();
    if (next.Kind != kind || !text.contains(next.Match)) {
        Fail("dialog " + std::string(KindName(kind)) + line + " came where a " + KindName(next.Kind) +
             " dialog matching \"" + Utf8(next.Match) + "\" was expected");
        return nullptr;
    }
    // Copied because pop_front destroys the entry; the returned pointer holds good only until the
    // next Take overwrites taken_.
    taken_ = next;
    script_.pop_front();
    return &taken_;
}

// The line carries kind and buttons: kind 3 with buttons 1 and text "Saved" gives "message 3/1:
// Saved". Result is returned as scripted, without a check against buttons.
int ScriptedDialogs::ShowMessageDlg(const QString& text, int kind, int buttons, int seconds) {
    MessageSeconds.push_back(seconds);
    const DialogAnswer* a = Take(DialogKind::Message, text,
                                 " " + std::to_string(kind) + "/" + std::to_string(buttons) + ": " + Utf8(text));
    if (a == nullptr) return buttons == quarvel::kButtonsYesNo ? quarvel::kAnswerNo : quarvel::kAnswerOK;
    return a->Result;
}

// On cancel or mismatch index keeps the caller's value. The scripted index is not compared with
// the size of options.
bool ScriptedDialogs::GroupBoxDialog(const QString& prompt, const QStringList& options, int& index) {
    const DialogAnswer* a = Take(DialogKind::GroupBox, prompt, ": " + Utf8(prompt));
    if (a == nullptr || !a->Ok) return false;
    index = a->Index;
    return true;
}

// Match is sought in caption and label joined by a space, so it may lie in either. The mask is
// converted before Take, so an exception there leaves script and transcript untouched.
bool ScriptedDialogs::InputMaskWin(const QString& caption, const QString& label, const QString& mask, QString& text,
                                   bool password) {
    quarvel::EditMaskToQt(mask);  // an unsupported mask fails the call, as in the window
    const DialogAnswer* a = Take(DialogKind::InputMask, caption + QLatin1Char(' ') + label,
                                 ": " + Utf8(caption) + " / " + Utf8(label));
    if (a == nullptr || !a->Ok) return false;
    text = a->Text;
    return true;
}

bool ScriptedDialogs::InputCombo(const QString& caption, const QString& prompt, const QStringList& items,
                                 QString& result, QObject* control) {
    const DialogAnswer* a = Take(DialogKind::InputCombo, caption + QLatin1Char(' ') + prompt,
                                 ": " + Utf8(caption) + " / " + Utf8(prompt));
    // Cleared before the answer is looked at, so a cancelled combo leaves an empty result and not
    // the caller's old text.
    result.clear();
    if (a == nullptr || !a->Ok) return false;
    result = a->Text;
    return true;
}

// An end date that is refused uses up three entries: the Date, the Message with the refusal, and
// the Date tried next. The loop ends because each further round has consumed a Date entry, and an
// empty script makes Take return nullptr. chosen is written only for an accepted date.
bool ScriptedDialogs::IntervaloDatasWin(bool startDate, bool withTime, const QDateTime& start, QDateTime& chosen) {
    const QString caption = quarvel::DateRangeCaption(nullptr, startDate);
    for (;;) {
        const DialogAnswer* a = Take(DialogKind::Date, caption, ": " + Utf8(caption));
        if (a == nullptr || !a->Ok) return false;
        // Midnight stands in when no time is asked or the script gives none.
        const QDateTime picked(a->Date, withTime && a->Time.isValid() ? a->Time : QTime(0, 0));
        const QString refusal = startDate ? QString() : quarvel::EndDateRefusal(nullptr, start, picked);
        if (refusal.isEmpty()) {
            chosen = picked;
            return true;
        }
        ShowMessageDlg(refusal, quarvel::kMsgInformacao, quarvel::kButtonsOK);
    }
}

bool ScriptedDialogs::InputBox(const QString& caption, const QString& prompt, QString& value) {
    // Recorded before Take, while value still holds what the caller passed in.
    InputBoxShown << value;
    const DialogAnswer* a =
        Take(DialogKind::InputBox, caption + QLatin1Char(' ') + prompt, ": " + Utf8(caption) + " / " + Utf8(prompt));
    if (a == nullptr || !a->Ok) return false;
    value = a->Text;
    return true;
}

// The caption is neither matched nor logged; only buttons and text are.
int ScriptedDialogs::MessageBox(const QString& text, const QString& caption, int buttons) {
    const DialogAnswer* a = Take(DialogKind::MessageBox, text, " " + std::to_string(buttons) + ": " + Utf8(text));
    if (a == nullptr) return buttons == quarvel::kButtonsYesNo ? quarvel::kAnswerNo : quarvel::kAnswerOK;
    return a->Result;
}

bool ScriptedDialogs::OpenFile(const QString& caption, const QString& filter, QString& path) {
    const DialogAnswer* a = Take(DialogKind::OpenFile, caption, ": " + Utf8(caption));
    if (a == nullptr || !a->Ok) return false;
    path = a->Text;
    return true;
}

bool ScriptedDialogs::SaveFile(const QString& caption, const QString& filter, QString& path) {
    const DialogAnswer* a = Take(DialogKind::SaveFile, caption, ": " + Utf8(caption));
    if (a == nullptr || !a->Ok) return false;
    path = a->Text;
    return true;
}

// minLength is logged, not enforced, so a script may give a shorter password. current is written
// only when askCurrent is set.
bool ScriptedDialogs::NewPassword(const QString& caption, int minLength, bool askCurrent, QString& current,
                                  QString& password) {
    const DialogAnswer* a = Take(DialogKind::NewPassword, caption,
                                 ": " + Utf8(caption) + " min " + std::to_string(minLength) +
                                     (askCurrent ? " current" : ""));
    if (a == nullptr || !a->Ok) return false;
    if (askCurrent) current = a->Current;
    password = a->Text;
    return true;
}

}  // namespace vrd::test
