#pragma once
// What the network notices ask of the main window while it exists: its
// close-now flag, whether a dialog is open, and the two ways the reception
// board learns of another desk's change (its one-shot refresh timer, or
// the refresh action shown to the user while a dialog is open). The main
// window answers it (a headless stand-in in tests and scripts).
//
// Threads: the poller reads CloseNowFlag from its worker thread, so it must
// be safe to read from any thread; everything else is called on the
// user-interface thread only.

namespace quarvel {

class NetworkWindow {
public:
    virtual ~NetworkWindow() = default;
    // The close-now flag: the program is closing at once. Any thread.
    virtual bool CloseNowFlag() const = 0;
    virtual void SetCloseNowFlag() = 0;
    // A dialog is open: a modal window is active, or a top-level window
    // other than the main window is visible.
    virtual bool DialogOpen() const = 0;
    // The board's one-shot refresh timer (TimerInfApart).
    virtual bool BoardTimerActive() const = 0;
    virtual void StartBoardTimer() = 0;
    // Shows the board-refresh action (AtualizaInfApart): the user refreshes
    // the board once the dialog is done.
    virtual void ShowBoardRefreshAction() = 0;
};

}  // namespace quarvel
