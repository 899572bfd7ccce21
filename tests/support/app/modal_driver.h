#pragma once
// Acts on the program's modal windows as a user would. While the code under
// test waits in a modal window's event loop, the driver's timer looks every
// few milliseconds for the active modal window; once one is up whose object
// name is the next step's, the step runs on it (from the event loop, so a
// step may open another modal window, which a later step then drives).
// Steps run in order, each once; a window that stays open after a step (a
// login refused) takes the next step too. Verify fails the test while steps
// are left after waiting for them up to a generous limit; so does the
// driver's end.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

class QMenu;
class QWidget;

namespace vrd::test {

class ModalDriver {
public:
    ModalDriver();
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // The next step: act on the modal window named objectName.
    void Then(const QString& objectName, std::function<void(QWidget& window)> act);
    size_t Pending() const { return steps_.size(); }
    // Waits (the event loop running) until every step ran, up to the
    // limit; fails the test when some are left, and forgets them.
    void Verify(int milliseconds = 30000);

private:
    struct Step {
        QString Name;
        std::function<void(QWidget&)> Act;
    };
    void Tick();

    QTimer timer_;
    std::deque<Step> steps_;
    // A step taken whose work has not started yet.
    bool busy_ = false;
};

// Replaces the text of the line edit named edit inside window, as typed.
void TypeInto(QWidget& window, const char* edit, const QString& text);
// Clicks the button named button inside window.
void ClickButton(QWidget& window, const char* button);
// Clicks the row of the table view named grid inside window whose shown
// cell holds text (fails the test when none does).
void ClickGridRow(QWidget& window, const char* grid, const QString& text);
// The window as drawn, with menu (a popup open over it) drawn where it
// shows.
QImage GrabWithMenu(QWidget& window, QMenu* menu);
// Saves a picture among the build's artefacts (never compared).
void SaveScreenshot(const QImage& image, const QString& name);

}  // namespace vrd::test
