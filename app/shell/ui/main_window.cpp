#include "app/shell/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QToolButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QStatusTipEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>

#include <algorithm>

#include "app/admin/program_lock.h"
#include "app/services/guard.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/variant.h"
#include "app/services/services.h"
#include "app/shell/main_menu.h"
#include "app/services/ui/lang_widgets.h"
#include "app/services/ui/status_light.h"

namespace quarvel {

MainWindowStandIn::MainWindowStandIn(Services& services, QWidget* parent)
    : QMainWindow(parent), services_(services) {
    setObjectName(QStringLiteral("HOTELJanelaMenuPrincipal"));
    setWindowTitle(QStringLiteral("Quarvel - Perdanova"));
    auto* board = new QLabel(this);
    board->setObjectName(QStringLiteral("Board"));
    board->setAlignment(Qt::AlignCenter);
    board->setText(services_.Tr(Pt("Quadro de recepção")));
    setCentralWidget(board);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("StatusPanel0"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setMaximumWidth(160);
    statusBar()->addWidget(progress_);
    for (int i = 1; i < kPanelCount; ++i) {
        auto* panel = i == kPanelCount - 1 ? new StatusLight(this) : new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameShape(QFrame::StyledPanel);
        panels_[static_cast<size_t>(i)] = panel;
        statusBar()->addWidget(panel, i == 1 ? 1 : 0);
    }
    panels_[1]->setText(windowTitle());
    SetBusyLight(false);
    resize(1024, 700);
    timerInfApart_ = new QTimer(this);
    timerInfApart_->setObjectName(QStringLiteral("TimerInfApart"));
    timerInfApart_->setSingleShot(true);
    timerInfApart_->setInterval(1000);
    atualizaInfApart_ = new QAction(services_.Tr(Pt("Atualizar informações")), this);
    atualizaInfApart_->setObjectName(QStringLiteral("AtualizaInfApart"));
    atualizaInfApart_->setVisible(false);
    addAction(atualizaInfApart_);
    auto refresh = [this] {
        if (OnBoardRefresh) RunGuarded([this] { OnBoardRefresh(); });
    };
    connect(timerInfApart_, &QTimer::timeout, this, refresh);
    connect(atualizaInfApart_, &QAction::triggered, this, refresh);
    captButLang_ = new QAction(services_.Tr(Pt("Idioma")), this);
    captButLang_->setObjectName(QStringLiteral("CaptButLang"));
    captButRest_ = new QAction(this);
    captButRest_->setObjectName(QStringLiteral("CaptButRest"));
    captButRest_->setToolTip(services_.Tr(Pt("Restaura o idioma padrão deste programa")));
    captButRest_->setIcon(LanguageFlag(18));
    captButRest_->setVisible(false);
    auto* corner = new QWidget(menuBar());
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 0, 0);
    for (QAction* a : {captButLang_, captButRest_}) {
        auto* button = new QToolButton(corner);
        button->setDefaultAction(a);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        cornerLayout->addWidget(button);
    }
    menuBar()->setCornerWidget(corner);
    services_.SetMainWindow(this);
}

MainWindowStandIn::~MainWindowStandIn() {
    if (services_.MainWindow() == this) services_.SetMainWindow(nullptr);
}

void MainWindowStandIn::SetRecordLoopProgress(int percent) { progress_->setValue(percent); }

void MainWindowStandIn::WinDisable() { setEnabled(false); }

void MainWindowStandIn::WinEnable() { setEnabled(true); }

bool MainWindowStandIn::DialogOpen() const {
    if (QApplication::activeModalWidget() != nullptr) return true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [this](QWidget* w) {
        return w != this && w->isVisible() && w->isWindow() &&
               (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog);
    });
}

bool MainWindowStandIn::BoardTimerActive() const { return timerInfApart_->isActive(); }

void MainWindowStandIn::StartBoardTimer() { timerInfApart_->start(); }

void MainWindowStandIn::ShowBoardRefreshAction() { atualizaInfApart_->setVisible(true); }

void MainWindowStandIn::HideRefreshAction() { atualizaInfApart_->setVisible(false); }

void MainWindowStandIn::CreateApts(bool) {
    if (boardModel_ == nullptr || !boardModel_->Active()) return;
    // The rows are read, then the board's selection is back.
    vrd::data::TField& code = boardModel_->FieldByName("APA_CODAPARTAMENTO");
    const std::string selected = boardModel_->IsEmpty() ? std::string() : code.AsString();
    for (boardModel_->First(); !boardModel_->Eof(); boardModel_->Next())
        panelNames_.insert(QStringLiteral("Panel") + FromEngine(code.AsString()));
    if (!boardModel_->Locate("APA_CODAPARTAMENTO", vrd::rtl::TVariant::String(selected), 0)) boardModel_->First();
    if (!boardModel_->IsEmpty()) selectedPanel_ = QStringLiteral("Panel") + FromEngine(code.AsString());
}

void MainWindowStandIn::Focus() {
    activateWindow();
    setFocus();
}

void MainWindowStandIn::ShowLanguageFlag(int flag) {
    captButLang_->setIcon(LanguageFlag(flag));
    captButLang_->setVisible(true);
}

void MainWindowStandIn::SetRestoreLanguageVisible(bool visible) { captButRest_->setVisible(visible); }

void MainWindowStandIn::SetBrazilOnlyVisible(bool visible) {
    brazilOnly_ = visible;
    SyncMenus();
}

void MainWindowStandIn::RefreshBoard() { atualizaInfApart_->trigger(); }

void MainWindowStandIn::closeEvent(QCloseEvent* e) {
    if (!CloseNowFlag()) {
        RunGuarded([this] {
            services_.Lang().ResgataCarregaLangListas(true);
            if (services_.Languages().SaveEnabled() &&
                services_.Dlg().ShowMessageDlg(services_.Tr(Pt("Deseja gravar as configurações de idioma?")),
                                               kMsgConfirme, kButtonsYesNo) == kAnswerYes)
                services_.Languages().GravaDicionario();
        });
    }
    // The update alert's worker is waited for; its question, queued to this
    // thread, sees the close-now flag and asks nothing.
    if (UpdateAlertBusy && UpdateAlertBusy()) {
        SetCloseNowFlag();
        for (int i = 0; i < AlertWaitSteps && UpdateAlertBusy(); ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QThread::msleep(static_cast<unsigned long>(AlertWaitMs));
        }
    }
    QMainWindow::closeEvent(e);
}

bool MainWindowStandIn::HoldProgramLock(const QString& lockFile, const QString& socketPath) {
    auto lock = std::make_unique<ProgramLock>(lockFile, socketPath);
    if (!lock->Hold()) return false;
    const bool served = lock->Serve([this](char request) {
        RunGuarded([this, request] {
            if (request == '1' && OnCloseOthers) OnCloseOthers();
            if (request == '0' || request == '1') MsgFecharAgora();
        });
    });
    // The lock stays held even without the socket: it names this copy.
    programLock_ = std::move(lock);
    return served;
}

void MainWindowStandIn::MsgFecharAgora() {
    SetCloseNowFlag();
    close();
}

void MainWindowStandIn::ReadAlertTick() {
    const bool on = services_.Config().ReadInteger(QStringLiteral("Config"), QStringLiteral("AlertProgUpdate"), 1) != 0;
    MenuItem* item = menu_ != nullptr ? menu_->Find(QStringLiteral("AlertarAtualizacaoInternet")) : nullptr;
    if (item != nullptr) item->Checked = on;
    if (QAction* action = MenuAction(QStringLiteral("AlertarAtualizacaoInternet"))) {
        action->setCheckable(true);
        action->setChecked(on);
    }
    alertTick_ = on;
}

void MainWindowStandIn::AlertarAtualizacaoInternetClick() {
    const bool on = !alertTick_.load();
    services_.Config().WriteString(QStringLiteral("Config"), QStringLiteral("AlertProgUpdate"),
                                   on ? QStringLiteral("1") : QStringLiteral("0"));
    ReadAlertTick();
}

void MainWindowStandIn::SetUserLine(const QString& line) {
    userLine_ = line;
    panels_[1]->setText(userLine_.isEmpty() ? windowTitle() : userLine_);
}

bool MainWindowStandIn::event(QEvent* e) {
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        panels_[1]->setText(!tip.isEmpty() ? tip : userLine_.isEmpty() ? windowTitle() : userLine_);
        return true;
    }
    return QMainWindow::event(e);
}

void MainWindowStandIn::BuildMenus(MenuModel& model) {
    menu_ = &model;
    popup_ = new QMenu(this);
    popup_->setObjectName(QString::fromUtf8(kMainPopupMenu));
    // The submenu made for each item with items under it.
    QHash<const MenuItem*, QMenu*> submenus;
    for (const auto& owned : model.Items()) {
        MenuItem* item = owned.get();
        QMenu* parent = item->Popup || item->Parent == nullptr ? popup_ : submenus.value(item->Parent);
        QAction* action = nullptr;
        if (!item->Popup && HasChildren(model, *item)) {
            QMenu* menu = item->Parent == nullptr ? menuBar()->addMenu(item->Caption) : parent->addMenu(item->Caption);
            menu->setObjectName(item->Name + QStringLiteral("Menu"));
            submenus.insert(item, menu);
            action = menu->menuAction();
        } else if (item->Separator) {
            action = parent->addSeparator();
        } else {
            action = !item->Popup && item->Parent == nullptr ? menuBar()->addAction(item->Caption)
                                                             : parent->addAction(item->Caption);
            connect(action, &QAction::triggered, this, [item] {
                if (item->OnClick) item->OnClick();
            });
        }
        action->setObjectName(item->Name);
        menuActions_.insert(item->Name, action);
    }
    SyncMenus();
}

void MainWindowStandIn::SyncMenus() {
    if (menu_ == nullptr) return;
    for (const auto& item : menu_->Items()) {
        QAction* action = menuActions_.value(item->Name);
        if (action == nullptr) continue;
        action->setEnabled(item->Enabled);
        action->setVisible(item->Visible && (brazilOnly_ || item->Name != QLatin1String("Cobrancas")));
    }
}

void MainWindowStandIn::SetBusyLight(bool on) { static_cast<StatusLight*>(panels_[6])->SetBusy(on); }

}  // namespace quarvel
