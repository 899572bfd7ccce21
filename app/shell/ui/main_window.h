#pragma once
// The main window's stand-in until the real one comes: captioned
// "Quarvel - Perdanova", with the status bar's panels 0 to 6 (0 the
// record-loop progress, 1 the caption and then a hint or the user line,
// 6 the busy light) and the close-now flag. It tells the desk's services
// that a main window exists while it lives, and answers the network
// notices: whether a dialog is open, the board's one-shot refresh timer
// (TimerInfApart) and its refresh action (AtualizaInfApart), both of which
// reload the room board (OnBoardRefresh). For the board's reload it keeps
// the names of the panels the model's rows stand for (no panel widgets
// yet), has no map, and takes the focus. It is also the board's panels
// for the room rules: a deleted room's panel leaves, and the selection
// with it.

#include <QMainWindow>
#include <QHash>
#include <array>
#include <atomic>

#include "app/admin/network_window.h"
#include "app/model/registers.h"
#include "app/model/room_board.h"
#include "app/services/seams.h"
#include <QSet>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;

namespace quarvel {

class ProgramLock;
class MenuModel;
struct MenuItem;
class Services;

class MainWindowStandIn : public QMainWindow,
                          public MainWindowSeam,
                          public NetworkWindow,
                          public model::BoardWindow,
                          public model::BoardPanels {
    Q_OBJECT

public:
    static constexpr int kPanelCount = 7;

    explicit MainWindowStandIn(Services& services, QWidget* parent = nullptr);
    ~MainWindowStandIn() override;

    bool CloseNowFlag() const override { return flagFecharAgora_.load(); }
    void SetFlagFecharAgora(bool value) { flagFecharAgora_ = value; }
    void SetCloseNowFlag() override { flagFecharAgora_ = true; }
    bool DialogOpen() const override;
    bool BoardTimerActive() const override;
    void StartBoardTimer() override;
    void ShowBoardRefreshAction() override;
    QTimer* TimerInfApart() const { return timerInfApart_; }
    QAction* AtualizaInfApart() const { return atualizaInfApart_; }
    void SetRecordLoopProgress(int percent) override;
    void WinDisable() override;
    void WinEnable() override;
    // The board's reload (the timer's and the refresh action's work).
    std::function<void()> OnBoardRefresh;
    // The room-board model the panels stand for (null: none).
    void SetBoardModel(vrd::data::TDataSet* model) { boardModel_ = model; }
    bool HasPanel(const QString& name) const override { return panelNames_.contains(name); }
    void ScrollAptsFreeAll() override {
        panelNames_.clear();
        selectedPanel_.clear();
    }
    // The selected panel (the reload selects the board's current room).
    bool IsSelectedPanel(const QString& name) const override { return !name.isEmpty() && selectedPanel_ == name; }
    const QString& SelectedPanel() const { return selectedPanel_; }
    void SelectPanel(const QString& name) { selectedPanel_ = name; }
    void ClearSelectedPanel() override { selectedPanel_.clear(); }
    void FreePanel(const QString& name) override { panelNames_.remove(name); }
    void CreateApts(bool rebuild) override;
    bool RegMapOpen() const override { return false; }
    void CloseRegMap() override {}
    bool MapPageShown() const override { return false; }
    void CriaMapaGrid() override {}
    void Focus() override;
    void HideRefreshAction() override;
    // The language buttons: until the real title-bar buttons come, two
    // actions beside the menu bar, CaptButLang ("Idioma", the flag of the
    // language in force) and CaptButRest (back to English).
    void ShowLanguageFlag(int flag) override;
    void SetRestoreLanguageVisible(bool visible) override;
    void SetBrazilOnlyVisible(bool visible) override;
    void RefreshBoard() override;
    QAction* CaptButLang() const { return captButLang_; }
    QAction* CaptButRest() const { return captButRest_; }

    QProgressBar* ProgressPanel() const { return progress_; }
    // Panels 1 to 6.
    QLabel* Panel(int i) const { return panels_.at(static_cast<size_t>(i)); }
    // Panel 6: on while the program works for the network.
    void SetBusyLight(bool on);
    // Panel 1 shows the caption until a user logs in, then this line; a
    // hint under the mouse replaces either while it is shown.
    void SetUserLine(const QString& line);

    // The menu bar and the popup menu MainPopupMenu made from the model:
    // one QAction per item (a submenu's own action for an item with items
    // under it), its object name the item's name; a click runs the item's
    // OnClick. The model outlives the window.
    void BuildMenus(MenuModel& model);
    // Copies each item's Enabled and Visible onto its action.
    void SyncMenus();
    // The action of the item named (null when none).
    QAction* MenuAction(const QString& name) const { return menuActions_.value(name); }
    QMenu* PopupMenu() const { return popup_; }

    // The running copy's lock file and close socket (program_lock.h), held
    // and served while the window lives, so that the installer can close
    // this copy: "0" closes the window at once (MsgFecharAgora), "1" runs
    // OnCloseOthers (the notice to the other computers) first. False when
    // another copy holds the lock or the socket cannot be made.
    bool HoldProgramLock(const QString& lockFile, const QString& socketPath);
    std::function<void()> OnCloseOthers;
    // Sets the close-now flag and closes the window without questions.
    void MsgFecharAgora();

    // The tick of "Alertar sobre novas atualizações na internet"
    // (AlertarAtualizacaoInternet; needs BuildMenus): read from
    // "Config"/"AlertProgUpdate" (default on) onto its item and action, and
    // inverted and saved by the click. The update alert's worker reads it.
    void ReadAlertTick();
    void AlertarAtualizacaoInternetClick();
    bool AlertTicked() const { return alertTick_.load(); }

    // Whether the update alert's worker is still busy: closing waits for
    // it (AlertWaitSteps pauses of AlertWaitMs at most, events handled in
    // between) with the close-now flag set, so that its question is not
    // asked any more.
    std::function<bool()> UpdateAlertBusy;
    int AlertWaitMs = 100;
    int AlertWaitSteps = 100;

protected:
    bool event(QEvent* e) override;
    // Closing (not at once): the phrases met are merged into the
    // dictionary, and unsaved dictionary changes are offered to be saved.
    void closeEvent(QCloseEvent* e) override;

private:
    Services& services_;
    QProgressBar* progress_ = nullptr;
    std::array<QLabel*, kPanelCount> panels_{};
    QTimer* timerInfApart_ = nullptr;
    QAction* atualizaInfApart_ = nullptr;
    std::atomic<bool> flagFecharAgora_{false};
    QString userLine_;
    MenuModel* menu_ = nullptr;
    QHash<QString, QAction*> menuActions_;
    QMenu* popup_ = nullptr;
    QAction* captButLang_ = nullptr;
    QAction* captButRest_ = nullptr;
    // False while a language other than Portuguese is in force: the
    // charges menu stays hidden whatever the rights say.
    bool brazilOnly_ = true;
    vrd::data::TDataSet* boardModel_ = nullptr;
    QSet<QString> panelNames_;
    std::unique_ptr<ProgramLock> programLock_;
    std::atomic<bool> alertTick_{false};
    QString selectedPanel_;
};

}  // namespace quarvel
