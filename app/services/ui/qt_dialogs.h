#pragma once
// The shared dialogs on Qt's standard dialogs, until the program's own
// windows replace them. The dialogs' fixed texts (captions of the message
// kinds, buttons) pass through the desk's LookupTranslation.

#include <QObject>
#include <functional>
#include <memory>

#include "app/services/dialogs.h"
#include "app/services/seams.h"
#include "app/services/ui/wait_window.h"

class QWidget;
class QLabel;
class QProgressBar;
class QDialog;

namespace quarvel {

class TranslationLookup;

class QtDialogs : public Dialogs {
public:
    QtDialogs();
    ~QtDialogs() override;
    // The desk's translation (set once the desk's services exist).
    void SetTranslation(TranslationLookup* lang) { lang_ = lang; }
    // The length of the message dialog's "second" (tests count faster).
    void SetSecondLength(int ms) { secondMs_ = ms; }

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
    QString Lookup(const QString& text);
    // The date-range window's refusal, as an information message.
    std::function<void(const QString&)> Refusal();
    TranslationLookup* lang_ = nullptr;
    int secondMs_ = 1000;
    QtWaitWindow wait_{lang_};
};

// The busy cursor and pending events of the application object.
class QtScreen : public Screen {
public:
    void SetBusyCursor(bool busy) override;
    void ProcessPendingEvents() override;

private:
    int busy_ = 0;
};

}  // namespace quarvel
