#pragma once
// The main window THOTELJanelaMenuPrincipal (object name
// "HOTELJanelaMenuPrincipal"), captioned "Quarvel - Perdanova":
//
//   menu bar ............................ [Idioma] [flag 18] [?]
//   PanelQuadTop: legend Imag1..Imag5, "Apartamento selecionado:" BuscApart,
//                 BitBtn1 ... BitBtn26
//   Notebook: "Quartos" (the board, ScrollApts) | "Mapa" | "Graficos"
//             (ImageLogo in its place while it is hidden)
//   PanelQuadDown: BitBtn6 ... BitBtn12
//   status bar: panels 0 to 6 (0 the record-loop progress, 1 the caption
//               and then a hint or the user line, 6 the busy light)
//
// Every toolbar button, drop-down panel button and popup item runs the
// command of its main-menu source (ButtonSources) and takes its enabled
// state (MenuButVisivExecute); the few with a handler of their own run it.
// It tells the desk's services that a main window exists while it lives,
// answers the network notices (whether a dialog is open, the board's
// one-shot refresh timer TimerInfApart and its refresh action
// AtualizaInfApart, both of which reload the room board through
// OnBoardRefresh) and keeps the close-now flag. For the board's reload it
// keeps the names of the panels the model's rows stand for; it is also the
// board's panels for the room rules: a deleted room's panel leaves, and the
// selection with it.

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

class QAbstractButton;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolButton;

namespace quarvel {

class ProgramLock;
class MenuModel;
struct MenuItem;
class Services;

class THOTELJanelaMenuPrincipal : public QMainWindow,
                                  public MainWindowSeam,
                                  public NetworkWindow,
                                  public model::BoardWindow,
                                  public model::BoardPanels {
    Q_OBJECT

public:
    static constexpr int kPanelCount = 7;
    // TimerFecharAgora's interval.
    static constexpr int kCloseNowTickMs = 2000;

    explicit THOTELJanelaMenuPrincipal(Services& services, QWidget* parent = nullptr);
    ~THOTELJanelaMenuPrincipal() override;

    bool CloseNowFlag() const override { return flagFecharAgora_.load(); }
    void SetFlagFecharAgora(bool value) { flagFecharAgora_ = value; }
    void SetCloseNowFlag() override { flagFecharAgora_ = true; }
    // A dialog is open: a modal window is active, or another top-level
    // window of ours is visible (the permanent forms are this window alone).
    bool DialogOpen() const override;
    bool BoardTimerActive() const override;
    void StartBoardTimer() override;
    void ShowBoardRefreshAction() override;
    QTimer* TimerInfApart() const { return timerInfApart_; }
    QTimer* TimerFecharAgora() const { return timerFecharAgora_; }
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
    bool MapPageShown() const override;
    void CriaMapaGrid() override {}
    void Focus() override;
    void HideRefreshAction() override;
    // The language buttons at the menu bar's right end: CaptButLang
    // ("Idioma", the flag of the language in force) and CaptButRest (back
    // to the default list), then the help button CaptButAjuda.
    void ShowLanguageFlag(int flag) override;
    void SetRestoreLanguageVisible(bool visible) override;
    void SetBrazilOnlyVisible(bool visible) override;
    void RefreshBoard() override;
    QAction* CaptButLang() const { return captButLang_; }
    QAction* CaptButRest() const { return captButRest_; }
    QAction* CaptButAjuda() const { return captButAjuda_; }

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
    // OnClick, a popup item's its main-menu source's. The model outlives
    // the window.
    void BuildMenus(MenuModel& model);
    // Copies each item's Enabled and Visible onto its action, then the
    // sources' Enabled onto the toolbar buttons (MenuButVisivExecute).
    void SyncMenus();
    // The toolbar and drop-down panel buttons take the enabled state of
    // their main-menu sources.
    void MenuButVisivExecute();
    // The action of the item named (null when none).
    QAction* MenuAction(const QString& name) const { return menuActions_.value(name); }
    QMenu* PopupMenu() const { return popup_; }
    // A toolbar or drop-down panel button by its name (null when none).
    QAbstractButton* Button(const QString& name) const;

    // The notebook and its pages; while it is hidden ImageLogo shows.
    QTabWidget* Notebook() const { return notebook_; }
    bool NotebookVisible() const;
    void SetNotebookVisible(bool visible);
    // MostraPaginaQuartos (BtnUHSClick): the page "Quartos", the notebook
    // visible, BitBtn27 disabled.
    void MostraPaginaQuartos();
    QLabel* ImageLogo() const { return imageLogo_; }
    QScrollArea* ScrollApts() const { return scrollApts_; }
    QComboBox* BuscApart() const { return buscApart_; }
    QFrame* PanelQuadTop() const { return panelQuadTop_; }
    QFrame* PanelQuadDown() const { return panelQuadDown_; }
    // The drop-down panels PanelQuartos, PainelMov and PanelLigacoes.
    QFrame* DropPanel(const QString& name) const;
    // Hides the drop-down panels that float.
    void HideDropPanels();

    // Handlers of later parts of the window, run by their buttons and
    // items: the map (BitBtn4Click), the charts (BtnMapProximoClick), the
    // logo view (BitBtn28Click). Unset: the page alone is shown.
    std::function<void()> OnMapa;
    std::function<void()> OnGraficos;
    std::function<void()> OnLogo;

    // The running copy's lock file and close socket (program_lock.h), held
    // and served while the window lives, so that the installer can close
    // this copy: "0" closes the window at once (MsgFecharAgora), "1" runs
    // OnCloseOthers (the notice to the other computers) first. False when
    // another copy holds the lock or the socket cannot be made.
    bool HoldProgramLock(const QString& lockFile, const QString& socketPath);
    std::function<void()> OnCloseOthers;
    // One request of the socket: "0" and "1" as above, "2" a second copy
    // started (AppInstancesInstanceCreated); others nothing.
    void ProgramRequest(char request);
    // A second copy was started and stopped: this window is restored when
    // minimised, else raised; nothing while it closes.
    void AppInstancesInstanceCreated();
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
    // it with the close-now flag set, so that its question is not asked
    // any more.
    std::function<bool()> UpdateAlertBusy;
    // The shutdown's waits (for the network poller, then for the update
    // alert) handle events every AlertWaitMs, at most AlertWaitSteps
    // times: ten seconds of 100 ms. While one lasts the wait window shows
    // "Aguarde, encerrando o programa..." with Cancel, which ends it at
    // once.
    int AlertWaitMs = 100;
    int AlertWaitSteps = 100;

    // What closing asks of the desk; unset parts do nothing (a window
    // without a database closes without a question).
    struct CloseSteps {
        // The close question is asked only while the database is
        // connected.
        std::function<bool()> DatabaseConnected;
        // The backup command's item is enabled, and the command.
        std::function<bool()> BackupEnabled;
        std::function<void()> MenuUtilBackUp;
        // The network notices switched off.
        std::function<void()> NoticesOff;
        // The network poller is inside a pass (LendoMensagens).
        std::function<bool()> ReadingNotices;
        // This computer's notices, the board's in-memory tables (while it
        // is alone), the database and the board freed, then the weekday
        // backup, which is taken whatever failed before it.
        std::function<void()> CloseDatabase;
    };
    CloseSteps Closing;
    // The shutdown ran (it runs once).
    bool ShutDown() const { return shutDown_; }

    // The session's end, as the system's session manager asks it: the
    // question whether to close (answered No by itself after 20 seconds);
    // true lets the session end, and the program closes without further
    // questions. Then the end itself: with no dialog open the program
    // closes at once; with one open the end is ignored.
    bool QueryEndSession();
    void EndSession(bool ending);

    // The first input event (a mouse move or key press on this window while
    // it is active) runs OnFirstInput once, unless the window closes now:
    // the update alert. Watching starts here.
    void WatchFirstInput();
    std::function<void()> OnFirstInput;
    bool AlertaExecutado() const { return alertaExecutado_; }

    // The logo under the notebook: a picture file when path names one, the
    // stored logo when path is empty, nothing when the file is gone.
    void LoadLogo(const QString& path);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Closing (not at once): the phrases met are merged into the
    // dictionary, and unsaved dictionary changes are offered to be saved.
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildToolbars();
    QToolButton* AddButton(QWidget* parent, const char* name, const QString& caption, const QString& hint,
                           bool textShown);
    QFrame* AddDropPanel(const char* name, std::initializer_list<std::pair<const char*, QString>> buttons);
    // A button's click: its own handler, else its main-menu source's
    // command, else its own item's.
    void RunButton(const QString& name);
    void RunItem(const QString& name);
    void ShowDropPanel(QFrame* panel, QAbstractButton* button, const QString& direction, int count);
    void BitBtn19Click();
    // Step 1 of closing: the questions; false when the user stays.
    bool ConfirmClose();
    // Waits, once busy answered true, while it still does, as AlertWaitMs
    // and AlertWaitSteps say.
    void WaitWhile(const std::function<bool()>& busy);
    void TimerFecharAgoraTimer();

    Services& services_;
    QProgressBar* progress_ = nullptr;
    std::array<QLabel*, kPanelCount> panels_{};
    QTimer* timerInfApart_ = nullptr;
    QTimer* timerFecharAgora_ = nullptr;
    QAction* atualizaInfApart_ = nullptr;
    std::atomic<bool> flagFecharAgora_{false};
    QString userLine_;
    MenuModel* menu_ = nullptr;
    QHash<QString, QAction*> menuActions_;
    QHash<QString, QAbstractButton*> buttons_;
    QHash<QString, QFrame*> dropPanels_;
    QMenu* popup_ = nullptr;
    QAction* captButLang_ = nullptr;
    QAction* captButRest_ = nullptr;
    QAction* captButAjuda_ = nullptr;
    QFrame* panelQuadTop_ = nullptr;
    QFrame* panelQuadDown_ = nullptr;
    QComboBox* buscApart_ = nullptr;
    QTabWidget* notebook_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QLabel* imageLogo_ = nullptr;
    QScrollArea* scrollApts_ = nullptr;
    // False while a language other than Portuguese is in force: the
    // charges menu stays hidden whatever the rights say.
    bool brazilOnly_ = true;
    vrd::data::TDataSet* boardModel_ = nullptr;
    QSet<QString> panelNames_;
    std::unique_ptr<ProgramLock> programLock_;
    std::atomic<bool> alertTick_{false};
    QString selectedPanel_;
    bool shutDown_ = false;
    bool alertaExecutado_ = false;
    bool watchingInput_ = false;
};

}  // namespace quarvel
