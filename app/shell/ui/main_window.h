#pragma once
// The main window's stand-in until the real one comes: captioned
// "Quarvel - Perdanova", with the status bar's panels 0 to 6 (0 the
// record-loop progress, 1 the caption and then a hint or the user line,
// 6 the busy light) and the close-now flag. It tells the desk's services
// that a main window exists while it lives.

#include <QMainWindow>
#include <array>

#include "app/services/seams.h"

class QLabel;
class QProgressBar;

namespace quarvel {

class Services;

class MainWindowStandIn : public QMainWindow, public MainWindowSeam {
    Q_OBJECT

public:
    static constexpr int kPanelCount = 7;

    explicit MainWindowStandIn(Services& services, QWidget* parent = nullptr);
    ~MainWindowStandIn() override;

    bool CloseNowFlag() const override { return flagFecharAgora_; }
    void SetFlagFecharAgora(bool value) { flagFecharAgora_ = value; }
    void SetRecordLoopProgress(int percent) override;
    void WinDisable() override;
    void WinEnable() override;

    QProgressBar* ProgressPanel() const { return progress_; }
    // Panels 1 to 6.
    QLabel* Panel(int i) const { return panels_.at(static_cast<size_t>(i)); }
    // Panel 6: on while the program works for the network.
    void SetBusyLight(bool on);
    // Panel 1 shows the caption until a user logs in, then this line; a
    // hint under the mouse replaces either while it is shown.
    void SetUserLine(const QString& line);

protected:
    bool event(QEvent* e) override;

private:
    Services& services_;
    QProgressBar* progress_ = nullptr;
    std::array<QLabel*, kPanelCount> panels_{};
    bool flagFecharAgora_ = false;
    QString userLine_;
};

}  // namespace quarvel
