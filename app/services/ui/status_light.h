#pragma once
// The busy light of a status bar: the panel that shows whether the program
// is working for the network. A window whose status bar has one named
// "StatusPanel6" (its seventh panel) gets it switched on while the wait
// window is up (SetStatusBusyLed).

#include <QLabel>

class QStatusBar;

namespace quarvel {

class StatusLight : public QLabel {
    Q_OBJECT

public:
    static constexpr const char* kPanelName = "StatusPanel6";

    explicit StatusLight(QWidget* parent = nullptr);
    void SetBusy(bool busy);
    bool Busy() const { return busy_; }

private:
    bool busy_ = false;
};

// Looks through the status bars of the active window, in order, for one
// whose seventh panel is a light; switches that light to busy and returns
// the status bar. Null when there is no active window or no such bar; a
// bar whose seventh panel is not a light is not touched.
QStatusBar* SetStatusBusyLed();
// The light of a bar SetStatusBusyLed returned; null when it has none.
StatusLight* BusyLightOf(QStatusBar* bar);

}  // namespace quarvel
