#pragma once
// A main window without widgets, for tests and the scenario runner: it
// exists, has a dialog open only when told, and keeps what the network
// notices did to the board (starts of its one-shot timer, the refresh
// action shown).

#include <atomic>

#include "app/admin/network_window.h"
#include "app/services/seams.h"

namespace vrd::test {

class HeadlessWindow : public quarvel::MainWindowSeam, public quarvel::NetworkWindow {
public:
    bool CloseNowFlag() const override { return closeNow; }
    void SetCloseNowFlag() override { closeNow = true; }
    void SetRecordLoopProgress(int) override {}
    void WinDisable() override {}
    void WinEnable() override {}
    bool DialogOpen() const override { return dialogOpen; }
    bool BoardTimerActive() const override { return timerActive; }
    void StartBoardTimer() override {
        ++timerStarts;
        timerActive = true;
    }
    void ShowBoardRefreshAction() override { refreshActionVisible = true; }

    // The poller reads it from its thread.
    std::atomic<bool> closeNow{false};
    bool dialogOpen = false;
    bool timerActive = false;
    int timerStarts = 0;
    bool refreshActionVisible = false;
};

}  // namespace vrd::test
