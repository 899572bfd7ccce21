#pragma once
// The shared message dialog's window: an icon for the kind, the label
// "Message" with the text, and one button per member of the set, named
// after its kind ("Yes", "No", "OK", ...) and captioned through
// LookupTranslation. A dialog with seconds > 0 owns its two timers: "Timer1"
// closes it with No after seconds + 1 "seconds", "Timer2" rebuilds the
// countdown line every "second" (message_dialog.h); both start with the
// dialog, and the No button has the focus when it shows. The length of a
// "second" is given, so tests count in milliseconds.

#include <QDialog>
#include <QString>

class QLabel;
class QTimer;

namespace quarvel {

class TranslationLookup;

class MessageDialogWindow : public QDialog {
    Q_OBJECT

public:
    MessageDialogWindow(const QString& text, int kind, int buttons, int seconds, int secondMs,
                        TranslationLookup* lang, QWidget* parent = nullptr);

    // Escape and the close box.
    void reject() override;
    // Shows the dialog modally: the answer (1 to 10).
    int Run();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QString Lookup(const QString& text) const;
    void Tick();

    TranslationLookup* lang_;
    QString text_;
    int buttons_;
    int counter_ = 0;
    QLabel* message_ = nullptr;
};

}  // namespace quarvel
