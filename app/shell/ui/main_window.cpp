/*
 * Builds the program's main window: two button bars, a notebook of rooms, map and charts that
 * shares its place with a logo, floating button panels, a status bar and the menus. A click goes
 * to RunButton, which serves some buttons itself and passes the rest to RunItem, and that runs the
 * OnClick of the item found in the menu model. SyncMenus copies the model's state to the actions
 * and then to the buttons, so BuildMenus has to run before menu commands work. Closing goes
 * through closeEvent, steered by the close-now flag and the Closing callbacks.
 */
#include "app/shell/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/admin/program_lock.h"
#include "app/services/guard.h"
#include "app/services/services.h"
#include "app/services/stored_items.h"
#include "app/services/ui/lang_widgets.h"
#include "app/services/ui/pictures.h"
#include "app/services/ui/status_light.h"
#include "app/shell/main_menu.h"
#include "app/shell/toolbar_sync.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/variant.h"

namespace quarvel {

namespace {

// The main-menu source of a button or popup item (ButtonSources); empty for
// none.
QString SourceOf(const QString& target) {
    // The first entry with this target wins, and the match is exact, case included.
    for (const ButtonSource& s : ButtonSources())
        if (target == QLatin1String(s.Target)) return QString::fromUtf8(s.Source);
    return {};
}

}  // namespace

// The toolbars come first because later steps look their buttons up by name. The callbacks, such
// as OnBoardRefresh, are read when they are needed, so the owner may set them after construction.
THOTELJanelaMenuPrincipal::THOTELJanelaMenuPrincipal(Services& services, QWidget* parent)
    : QMainWindow(parent), services_(services) {
    setObjectName(QStringLiteral("HOTELJanelaMenuPrincipal"));
    setWindowTitle(QStringLiteral("Quarvel - Perdanova"));
    QImage icon;
    if (BmpOrGif(icon, 65)) setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    BuildToolbars();
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("StatusPanel0"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setMaximumWidth(160);
    statusBar()->addWidget(progress_);
    // Place 0 of the status bar is the progress bar, so the panels start at 1. Panel 1 alone
    // stretches, as it carries the user line and the hints; the last one is the busy light.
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
    // Single shot: one StartBoardTimer call gives one refresh, a second later. The close timer
    // below repeats, so a tick that cannot close yet is followed by another.
    timerInfApart_ = new QTimer(this);
    timerInfApart_->setObjectName(QStringLiteral("TimerInfApart"));
    timerInfApart_->setSingleShot(true);
    timerInfApart_->setInterval(1000);
    timerFecharAgora_ = new QTimer(this);
    timerFecharAgora_->setObjectName(QStringLiteral("TimerFecharAgora"));
    timerFecharAgora_->setInterval(kCloseNowTickMs);
    connect(timerFecharAgora_, &QTimer::timeout, this, [this] { RunGuarded([this] { TimerFecharAgoraTimer(); }); });
    atualizaInfApart_ = new QAction(services_.Tr(Pt("Atualizar informações")), this);
    atualizaInfApart_->setObjectName(QStringLiteral("AtualizaInfApart"));
    atualizaInfApart_->setVisible(false);
    addAction(atualizaInfApart_);
    // Shared by the timer and the action. The callback is tested on each run, so an unset one
    // simply means no refresh.
    auto refresh = [this] {
        if (OnBoardRefresh) RunGuarded([this] { OnBoardRefresh(); });
    };
    connect(timerInfApart_, &QTimer::timeout, this, refresh);
    connect(atualizaInfApart_, &QAction::triggered, this, refresh);
    // BitBtn15 is the refresh action's button: it shows with it.
    connect(atualizaInfApart_, &QAction::changed, this, [this] {
        // The changed signal comes for any property of the action, not just its visibility, so the
        // state is copied afresh each time.
        if (QAbstractButton* b = Button(QStringLiteral("BitBtn15"))) b->setVisible(atualizaInfApart_->isVisible());
    });

    captButLang_ = new QAction(services_.Tr(Pt("Idioma")), this);
    captButLang_->setObjectName(QStringLiteral("CaptButLang"));
    captButLang_->setToolTip(services_.Tr(Pt("Seleciona o idioma deste programa")));
    captButRest_ = new QAction(this);
    captButRest_->setObjectName(QStringLiteral("CaptButRest"));
    captButRest_->setToolTip(services_.Tr(Pt("Restaura o idioma padrão deste programa")));
    captButRest_->setIcon(LanguageFlag(18));
    captButRest_->setVisible(false);
    captButAjuda_ = new QAction(QStringLiteral("?"), this);
    captButAjuda_->setObjectName(QStringLiteral("CaptButAjuda"));
    captButAjuda_->setToolTip(services_.Tr(Pt("Conteúdo da Ajuda")));
    captButAjuda_->setShortcut(QKeySequence::HelpContents);
    addAction(captButAjuda_);
    // The item is looked up at the click, so the connection can be made before the menus exist.
    connect(captButAjuda_, &QAction::triggered, this, [this] { RunItem(QStringLiteral("ContedodaAjuda")); });
    auto* corner = new QWidget(menuBar());
    corner->setObjectName(QStringLiteral("CaptionButtons"));
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 4, 0);
    cornerLayout->setSpacing(2);
    for (QAction* a : {captButLang_, captButRest_, captButAjuda_}) {
        auto* button = new QToolButton(corner);
        button->setObjectName(a->objectName() + QStringLiteral("Button"));
        button->setDefaultAction(a);
        button->setToolButtonStyle(a == captButRest_ ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        cornerLayout->addWidget(button);
    }
    menuBar()->setCornerWidget(corner, Qt::TopRightCorner);
    // Registered last, when the window's parts are all in place for whoever reaches it through the
    // services.
    services_.SetMainWindow(this);
}

// The registration is cleared only if it is still this window's, so a window registered since then
// keeps its place.
THOTELJanelaMenuPrincipal::~THOTELJanelaMenuPrincipal() {
    if (watchingInput_) qApp->removeEventFilter(this);
    if (services_.MainWindow() == this) services_.SetMainWindow(nullptr);
}

// The object name is the key to everything: it finds the button in buttons_, selects the command
// in RunButton and picks the panel in eventFilter. Names must therefore be unique, as a second
// button with the same name would take over the entry. The parent needs its layout beforehand, or
// the button is not laid out.
QToolButton* THOTELJanelaMenuPrincipal::AddButton(QWidget* parent, const char* name, const QString& caption,
                                                  const QString& hint, bool textShown) {
    auto* button = new QToolButton(parent);
    const QString objectName = QString::fromUtf8(name);
    button->setObjectName(objectName);
    button->setText(caption);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    button->setAccessibleName(hint);
    button->setToolButtonStyle(textShown ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoRaise(false);
    // The filter sees the pointer enter the button and the Ctrl key pressed on it, which open a
    // floating panel and move the focus into it.
    button->installEventFilter(this);
    connect(button, &QToolButton::clicked, this, [this, objectName] { RunButton(objectName); });
    buttons_.insert(objectName, button);
    if (parent->layout() != nullptr) parent->layout()->addWidget(button);
    return button;
}

// The panel is a child of the window, not of the central layout, so it can float over the other
// contents. Each caption also serves as the button's hint.
QFrame* THOTELJanelaMenuPrincipal::AddDropPanel(const char* name,
                                                std::initializer_list<std::pair<const char*, QString>> buttons) {
    auto* panel = new QFrame(this);
    panel->setObjectName(QString::fromUtf8(name));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    // Made before the buttons, since AddButton puts a button into whatever layout its parent
    // already has.
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(1);
    for (const auto& [button, caption] : buttons) AddButton(panel, button, caption, caption, true);
    panel->installEventFilter(this);
    // Without an explicit hide, a child made before the window is shown would appear together with
    // it.
    panel->hide();
    dropPanels_.insert(panel->objectName(), panel);
    return panel;
}

// Builds from top to bottom: legend and upper bar, notebook and logo, lower bar, and last the
// floating panels. Lookups such as buttons_.value("BitBtn15") are used without a null check, so
// they must stay below the AddButton call that makes the button.
void THOTELJanelaMenuPrincipal::BuildToolbars() {
    Services& s = services_;
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    panelQuadTop_ = new QFrame(central);
    panelQuadTop_->setObjectName(QStringLiteral("PanelQuadTop"));
    panelQuadTop_->setFrameShape(QFrame::StyledPanel);
    auto* top = new QHBoxLayout(panelQuadTop_);
    top->setContentsMargins(4, 2, 4, 2);
    top->setSpacing(3);
    // The order is that of the labels: Imag1 takes the first phrase and Imag5 the last, so n = 3
    // shows the one for a reserved room.
    const Phrase legend[] = {Pt("Esta imagem indica que o apartamento esta livre"),
                             Pt("Esta imagem indica que o apartamento esta ocupado"),
                             Pt("Esta imagem indica que o apartamento esta reservado"),
                             Pt("Esta imagem indica que o apartamento esta em limpeza"),
                             Pt("Esta imagem indica que o apartamento esta ocupado e em limpeza")};
    for (int n = 1; n <= 5; ++n) {
        auto* image = new QLabel(panelQuadTop_);
        image->setObjectName(QStringLiteral("Imag%1").arg(n));
        image->setToolTip(s.Tr(legend[n - 1]));
        QImage picture;
        // If the picture cannot be read, the label stays without an image but keeps its hint.
        if (BmpOrGif(picture, GetStoredItem(image->objectName(), IconTheme::Classico))) {
            ScaledResizeTImage(picture, 27, 25);
            image->setPixmap(QPixmap::fromImage(picture));
        }
        top->addWidget(image);
    }
    auto* selected = new QLabel(s.Tr(Pt("Apartamento selecionado:")), panelQuadTop_);
    selected->setObjectName(QStringLiteral("LabelApartSel"));
    top->addWidget(selected);
    buscApart_ = new QComboBox(panelQuadTop_);
    buscApart_->setObjectName(QStringLiteral("BuscApart"));
    buscApart_->setMinimumWidth(90);
    selected->setBuddy(buscApart_);
    top->addWidget(buscApart_);
    // Captions may hold an & for the keyboard mnemonic, while the hint is passed without it
    // because it is also the status tip and the accessible name.
    AddButton(panelQuadTop_, "BitBtn1", s.Tr(Pt("Hóspedes")), s.Tr(Pt("Hóspedes")), true);
    AddButton(panelQuadTop_, "BitBtn2", s.Tr(Pt("Quartos")), s.Tr(Pt("Quartos")), true);
    AddButton(panelQuadTop_, "BitBtn16", s.Tr(Pt("Reser&vas")), s.Tr(Pt("Reservas")), true);
    AddButton(panelQuadTop_, "BitBtn3", s.Tr(Pt("&Ocupação")), s.Tr(Pt("Ocupação")), true);
    AddButton(panelQuadTop_, "BitBtn17", s.Tr(Pt("Fechamentos")), s.Tr(Pt("Fechamentos")), true);
    AddButton(panelQuadTop_, "BitBtn5", s.Tr(Pt("&BackUp")), s.Tr(Pt("BackUp")), true);
    top->addStretch(1);
    struct IconButton {
        const char* Name;
        Phrase Hint;
        QStyle::StandardPixmap Icon;
        bool Enabled;
    };
    // BitBtn27 leads back to the rooms page and starts disabled because that page is the first one
    // shown; RunButton and MostraPaginaQuartos switch it from then on.
    const IconButton icons[] = {
        {"BitBtn19", Pt("Atualizar informações dos quartos"), QStyle::SP_BrowserReload, true},
        {"BitBtn21", Pt("Planilha de Ocupação"), QStyle::SP_FileDialogDetailedView, false},
        {"BitBtn22", Pt("Planilha de Movimentação"), QStyle::SP_FileDialogListView, false},
        {"BitBtn4", Pt("Mapa de Hospedagens"), QStyle::SP_FileDialogContentsView, true},
        {"BitBtn27", Pt("Unidades Habitacionais"), QStyle::SP_DirHomeIcon, false},
        {"BitBtn28", Pt("Clique aqui para exibir a imagem ou logotipo"), QStyle::SP_DesktopIcon, true},
        {"BitBtn26", Pt("Gráficos"), QStyle::SP_FileDialogInfoView, true},
    };
    for (const IconButton& b : icons) {
        QToolButton* button = AddButton(panelQuadTop_, b.Name, s.Tr(b.Hint), s.Tr(b.Hint), false);
        button->setIcon(style()->standardIcon(b.Icon));
        button->setEnabled(b.Enabled);
    }
    layout->addWidget(panelQuadTop_);

    stack_ = new QStackedWidget(central);
    stack_->setObjectName(QStringLiteral("NotebookArea"));
    notebook_ = new QTabWidget(stack_);
    notebook_->setObjectName(QStringLiteral("Notebook"));
    scrollApts_ = new QScrollArea(notebook_);
    scrollApts_->setObjectName(QStringLiteral("ScrollApts"));
    scrollApts_->setWidgetResizable(true);
    auto* rooms = new QWidget(scrollApts_);
    rooms->setObjectName(QStringLiteral("PanelApts"));
    scrollApts_->setWidget(rooms);
    scrollApts_->setFocusPolicy(Qt::StrongFocus);
    // The order of the tabs is fixed by their users: MostraPaginaQuartos selects 0 for the rooms,
    // RunButton passes 1 for the map and 2 for the charts, and MapPageShown tests for 1. A tab
    // inserted in between would shift them all.
    notebook_->addTab(scrollApts_, s.Tr(Pt("Quartos")));
    auto* map = new QWidget(notebook_);
    map->setObjectName(QStringLiteral("TabMapa"));
    notebook_->addTab(map, s.Tr(Pt("Mapa")));
    auto* charts = new QWidget(notebook_);
    charts->setObjectName(QStringLiteral("TabGraficos"));
    notebook_->addTab(charts, s.Tr(Pt("Graficos")));
    // The logo is the stack's other page, so either it or the notebook is seen; SetNotebookVisible
    // swaps them.
    imageLogo_ = new QLabel(stack_);
    imageLogo_->setObjectName(QStringLiteral("ImageLogo"));
    imageLogo_->setAlignment(Qt::AlignCenter);
    imageLogo_->setToolTip(s.Tr(Pt("Clique aqui para selecionar a imagem ou logotipo")));
    stack_->addWidget(notebook_);
    stack_->addWidget(imageLogo_);
    stack_->setCurrentWidget(notebook_);
    layout->addWidget(stack_, 1);

    panelQuadDown_ = new QFrame(central);
    panelQuadDown_->setObjectName(QStringLiteral("PanelQuadDown"));
    panelQuadDown_->setFrameShape(QFrame::StyledPanel);
    auto* down = new QHBoxLayout(panelQuadDown_);
    down->setContentsMargins(4, 2, 4, 2);
    down->setSpacing(3);
    const std::pair<const char*, Phrase> bottom[] = {
        {"BitBtn6", Pt("Ch&eck In")},
        {"BitBtn7", Pt("&Ligacões")},
        {"BitBtn8", Pt("Consumo")},
        {"BitBtn9", Pt("Check Out")},
        {"BitBtn10", Pt("&Cancelar")},
        {"BitBtn11", Pt("Reservar")},
        {"BitBtn14", Pt("Limpeza")},
        {"BitBtn15", Pt("Atualizar informações")},
        {"BitBtn18", Pt("Disponibilidade")},
        {"BitBtn20", Pt("Emissão de Cobranças")},
        {"BitBtn13", Pt("Relatórios da Hospedagem")},
        {"BitBtn12", Pt("&Sair")},
    };
    for (const auto& [name, caption] : bottom) {
        // The hint is the translated caption without its mnemonic marks, so "Ch&eck In" gives
        // "Check In".
        QString hint = s.Tr(caption);
        hint.remove(QLatin1Char('&'));
        AddButton(panelQuadDown_, name, s.Tr(caption), hint, true);
    }
    // Hidden by hand to match the refresh action, which also starts hidden: the connection that
    // keeps the two alike is made only after this method returns.
    buttons_.value(QStringLiteral("BitBtn15"))->setVisible(false);
    down->addStretch(1);
    layout->addWidget(panelQuadDown_);
    setCentralWidget(central);

    AddDropPanel("PanelQuartos", {{"BtnEstoque", s.Tr(Pt("Estoque"))}, {"BtnProdutos", s.Tr(Pt("Produtos"))}});
    // Replaces only the tooltip; the status tip and accessible name keep the caption given by
    // AddDropPanel.
    buttons_.value(QStringLiteral("BtnProdutos"))->setToolTip(s.Tr(Pt("Efetua o cadastro de produtos")));
    AddDropPanel("PainelMov",
                 {{"BtnMapa", s.Tr(Pt("Mapa"))}, {"BtnGraficos", s.Tr(Pt("Gráficos"))}, {"BtnUHS", s.Tr(Pt("Habitações"))}});
    buttons_.value(QStringLiteral("BtnUHS"))->setEnabled(false);
    // The number of buttons in each panel (2, 3 and 4) is repeated as the count in eventFilter's
    // ShowDropPanel calls, so a new button means a change there too.
    AddDropPanel("PanelLigacoes", {{"BtnDescontos", s.Tr(Pt("Descontos"))},
                                   {"BtnAcrescimos", s.Tr(Pt("Acréscimos"))},
                                   {"BtnPendencias", s.Tr(Pt("Pendências"))},
                                   {"BtnAdiantamentos", s.Tr(Pt("Adiantamentos"))}});
}

// An unknown name gives nullptr. Callers that look up a name from a table check for it, while
// those that use a fixed toolbar name rely on BuildToolbars having made it.
QAbstractButton* THOTELJanelaMenuPrincipal::Button(const QString& name) const { return buttons_.value(name); }

QFrame* THOTELJanelaMenuPrincipal::DropPanel(const QString& name) const { return dropPanels_.value(name); }

void THOTELJanelaMenuPrincipal::HideDropPanels() {
    // The const view keeps a shared Qt container from making a copy of itself just to be walked.
    for (QFrame* panel : std::as_const(dropPanels_)) panel->hide();
}

// Places a panel by its button: the button's rectangle is taken in window coordinates,
// MenuButtonRect derives the panel's place from it, the direction and the count, and the result is
// then enlarged and moved to fit. Other panels are hidden first, so at most one is open.
void THOTELJanelaMenuPrincipal::ShowDropPanel(QFrame* panel, QAbstractButton* button, const QString& direction,
                                              int count) {
    HideDropPanels();
    const QPoint topLeft = button->mapTo(this, QPoint(0, 0));
    // Right and Bottom lie one past the last pixel: a button at x 100 that is 80 wide gives 100
    // and 180, where QRect::right() would say 179. Their difference is thus the plain width.
    const EdgeRect r{topLeft.x(), topLeft.y(), topLeft.x() + button->width(), topLeft.y() + button->height()};
    const EdgeRect at = MenuButtonRect(r, direction, count);
    panel->adjustSize();
    // The panel keeps at least the width its captions need.
    const int width = std::max(at.Right - at.Left, panel->sizeHint().width());
    const int height = std::max(at.Bottom - at.Top, panel->sizeHint().height());
    // Keeps the panel inside the window: with a window 1024 wide and a panel of 200, a left edge
    // of 900 becomes 824. The inner max keeps the upper bound from going below 0, which std::clamp
    // does not allow; a panel wider than the window starts at 0.
    panel->setGeometry(std::clamp(at.Left, 0, std::max(0, this->width() - width)),
                       std::clamp(at.Top, 0, std::max(0, this->height() - height)), width, height);
    panel->raise();
    panel->show();
}

// Starts an application-wide watch for the user's first move or key. A call while the watch is on,
// or after it has been answered, changes nothing, so OnFirstInput runs at most once.
void THOTELJanelaMenuPrincipal::WatchFirstInput() {
    if (watchingInput_ || alertaExecutado_) return;
    watchingInput_ = true;
    qApp->installEventFilter(this);
}

// An empty path stands for the built-in picture. When the image cannot be loaded, the logo shown
// before stays.
void THOTELJanelaMenuPrincipal::LoadLogo(const QString& path) {
    QImage logo;
    if (path.isEmpty() ? BmpOrGif(logo, 66) : ImageAssignFile(logo, path))
        imageLogo_->setPixmap(QPixmap::fromImage(logo));
}

// Does three jobs: it catches the first input, opens and closes the floating panels with the
// pointer, and moves the focus with Ctrl. While the first-input watch is on, a button's event can
// arrive twice, once through qApp and once through the button's own filter, so whatever is done
// here must bear repeating.
bool THOTELJanelaMenuPrincipal::eventFilter(QObject* watched, QEvent* e) {
    if (watchingInput_ && (e->type() == QEvent::MouseMove || e->type() == QEvent::KeyPress) &&
        watched->isWidgetType() && (watched == this || isAncestorOf(static_cast<QWidget*>(watched)))) {
        // Input counts only while the window is active. A pointer that merely passes over an
        // inactive window leaves the flag false, and the watch goes on.
        alertaExecutado_ = isActiveWindow();
        if (alertaExecutado_) {
            // The watch ends before the callback runs, since a callback that opens a dialog lets
            // further input through, which would start it again. The event itself is not consumed
            // and still reaches its widget.
            watchingInput_ = false;
            qApp->removeEventFilter(this);
            if (!CloseNowFlag() && OnFirstInput) RunGuarded([this] { OnFirstInput(); });
        }
    }
    // The application-wide filter also brings events of objects that are not widgets, so the type
    // is tested before the cast. The window is not its own ancestor, so its own events leave here
    // too.
    if (!watched->isWidgetType() || !isAncestorOf(static_cast<QWidget*>(watched)))
        return QMainWindow::eventFilter(watched, e);
    const QString name = watched->objectName();
    if (e->type() == QEvent::Enter) {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (name == QLatin1String("BitBtn2"))
            ShowDropPanel(dropPanels_.value(QStringLiteral("PanelQuartos")), button, QStringLiteral("Down"), 2);
        else if (name == QLatin1String("BitBtn7"))
            ShowDropPanel(dropPanels_.value(QStringLiteral("PanelLigacoes")), button, QStringLiteral("Up"), 4);
        else if (name == QLatin1String("BitBtn16") || name == QLatin1String("BitBtn3"))
            ShowDropPanel(dropPanels_.value(QStringLiteral("PainelMov")), button, QStringLiteral("Down"), 3);
    } else if (e->type() == QEvent::Leave && dropPanels_.contains(name)) {
        // Only leaving the panel hides it. Leaving the toolbar button does nothing here, which
        // gives the pointer time to cross from the button to the panel.
        static_cast<QWidget*>(watched)->hide();
    } else if (e->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(e)->key() == Qt::Key_Control) {
        // Ctrl walks between a toolbar button and its floating panel.
        const auto into = [this](const char* panel, const char* button) {
            QFrame* p = dropPanels_.value(QString::fromUtf8(panel));
            // With the panel hidden there is nothing to walk to, so the key takes its normal way.
            if (p == nullptr || !p->isVisible()) return false;
            buttons_.value(QString::fromUtf8(button))->setFocus();
            return true;
        };
        if (name == QLatin1String("BitBtn2") && into("PanelQuartos", "BtnEstoque")) return true;
        if (name == QLatin1String("BitBtn7") && into("PanelLigacoes", "BtnAdiantamentos")) return true;
        // The way back: from a button in PanelLigacoes the focus returns to BitBtn7, from the
        // other two panels to BitBtn2. Returning true consumes the key, so the button does not
        // handle it as well.
        QWidget* parent = static_cast<QWidget*>(watched)->parentWidget();
        if (parent != nullptr && dropPanels_.contains(parent->objectName())) {
            const bool calls = parent->objectName() == QLatin1String("PanelLigacoes");
            buttons_.value(calls ? QStringLiteral("BitBtn7") : QStringLiteral("BitBtn2"))->setFocus();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

// Does nothing when the menus are not built, the name is unknown or the item has no handler.
// Enabled is not tested here: for the buttons in ButtonSources, MenuButVisivExecute has already
// carried it over to the button.
void THOTELJanelaMenuPrincipal::RunItem(const QString& name) {
    const MenuItem* item = menu_ != nullptr ? menu_->Find(name) : nullptr;
    if (item != nullptr && item->OnClick) RunGuarded([item] { item->OnClick(); });
}

// Tries the cases from the particular to the general: the window's own buttons, the pages with
// their optional handlers, and finally the menu item. A button on a floating panel closes the
// panel first, so that it does not cover what the command opens.
void THOTELJanelaMenuPrincipal::RunButton(const QString& name) {
    if (dropPanels_.value(QStringLiteral("PanelQuartos"))->isAncestorOf(Button(name)) ||
        dropPanels_.value(QStringLiteral("PainelMov"))->isAncestorOf(Button(name)) ||
        dropPanels_.value(QStringLiteral("PanelLigacoes"))->isAncestorOf(Button(name)))
        HideDropPanels();
    // The window's own handlers.
    if (name == QLatin1String("BitBtn19")) return BitBtn19Click();
    if (name == QLatin1String("BitBtn15")) return atualizaInfApart_->trigger();
    if (name == QLatin1String("BitBtn27") || name == QLatin1String("BtnUHS")) return MostraPaginaQuartos();
    if (name == QLatin1String("BitBtn21") || name == QLatin1String("BitBtn22")) {
        // The two buttons exclude each other: a click on BitBtn21 disables it and enables
        // BitBtn22, and the other way round.
        const bool first = name == QLatin1String("BitBtn21");
        Button(QStringLiteral("BitBtn21"))->setEnabled(!first);
        Button(QStringLiteral("BitBtn22"))->setEnabled(first);
        return;
    }
    // The map and the charts: their handler, or their page alone.
    const auto page = [this](const std::function<void()>& handler, int index) {
        // A handler replaces the page switch entirely, so it must bring up its page itself; the
        // lines below run only when none is set.
        if (handler) return RunGuarded(handler);
        SetNotebookVisible(true);
        notebook_->setCurrentIndex(index);
        Button(QStringLiteral("BitBtn27"))->setEnabled(true);
    };
    if (name == QLatin1String("BitBtn4") || name == QLatin1String("BtnMapa")) return page(OnMapa, 1);
    if (name == QLatin1String("BitBtn26") || name == QLatin1String("BtnGraficos")) return page(OnGraficos, 2);
    // Without a logo handler the button goes on to the menu lookup below.
    if (name == QLatin1String("BitBtn28") && OnLogo) return RunGuarded([this] { OnLogo(); });
    // The command of the main-menu item the button stands for.
    if (name == QLatin1String("BtnDescontos") || name == QLatin1String("BtnAcrescimos")) return RunItem(QStringLiteral("MDescAcres"));
    // A button without an entry in ButtonSources is taken to bear the name of its menu item.
    const QString source = SourceOf(name);
    RunItem(!source.isEmpty() ? source : name);
}

// Either branch leads to OnBoardRefresh: through the action while that is visible, directly
// otherwise. Both are guarded, so the rooms page comes up even if the refresh fails.
void THOTELJanelaMenuPrincipal::BitBtn19Click() {
    if (atualizaInfApart_->isVisible())
        atualizaInfApart_->trigger();
    else if (OnBoardRefresh)
        RunGuarded([this] { OnBoardRefresh(); });
    MostraPaginaQuartos();
}

bool THOTELJanelaMenuPrincipal::NotebookVisible() const { return stack_->currentWidget() == notebook_; }

void THOTELJanelaMenuPrincipal::SetNotebookVisible(bool visible) {
    // The cast gives both arms of the conditional one type; QTabWidget* and QLabel* have no common
    // one of their own.
    stack_->setCurrentWidget(visible ? static_cast<QWidget*>(notebook_) : imageLogo_);
}

// The counterpart of the page switch in RunButton: the rooms are in front, so the button that
// leads to them is turned off.
void THOTELJanelaMenuPrincipal::MostraPaginaQuartos() {
    notebook_->setCurrentIndex(0);
    SetNotebookVisible(true);
    Button(QStringLiteral("BitBtn27"))->setEnabled(false);
}

// Both tests are needed, because the notebook keeps its current tab while the logo covers it.
bool THOTELJanelaMenuPrincipal::MapPageShown() const { return NotebookVisible() && notebook_->currentIndex() == 1; }

// The bar runs from 0 to 100, and QProgressBar ignores a value outside its range.
void THOTELJanelaMenuPrincipal::SetRecordLoopProgress(int percent) { progress_->setValue(percent); }

void THOTELJanelaMenuPrincipal::WinDisable() { setEnabled(false); }

void THOTELJanelaMenuPrincipal::WinEnable() { setEnabled(true); }

// A modal widget answers at once. Otherwise any other visible top-level window or dialog counts,
// while menus, tooltips and other popups have a different window type and do not.
bool THOTELJanelaMenuPrincipal::DialogOpen() const {
    if (QApplication::activeModalWidget() != nullptr) return true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [this](QWidget* w) {
        return w != this && w->isVisible() && w->isWindow() &&
               (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog);
    });
}

bool THOTELJanelaMenuPrincipal::BoardTimerActive() const { return timerInfApart_->isActive(); }

// Starting a timer that is already running begins its second anew, so several calls in a row end
// in one refresh.
void THOTELJanelaMenuPrincipal::StartBoardTimer() { timerInfApart_->start(); }

// BitBtn15 follows through the action's changed signal, so it needs no call of its own.
void THOTELJanelaMenuPrincipal::ShowBoardRefreshAction() { atualizaInfApart_->setVisible(true); }

void THOTELJanelaMenuPrincipal::HideRefreshAction() { atualizaInfApart_->setVisible(false); }

void THOTELJanelaMenuPrincipal::CreateApts(bool) {
    if (boardModel_ == nullptr || !boardModel_->Active()) return;
    // The rows are read, then the board's selection is back.
    vrd::data::TField& code = boardModel_->FieldByName("APA_CODAPARTAMENTO");
    // Kept before the walk, which moves the dataset's current row; the same field object gives the
    // code of whichever row is current. A dataset without rows gives an empty string.
    const std::string selected = boardModel_->IsEmpty() ? std::string() : code.AsString();
    // A code of 12 adds the name Panel12. Names are only added here, so those from earlier calls
    // remain.
    for (boardModel_->First(); !boardModel_->Eof(); boardModel_->Next())
        panelNames_.insert(QStringLiteral("Panel") + FromEngine(code.AsString()));
    // If the room selected before is no longer among the rows, the first one takes its place. With
    // no rows at all, selectedPanel_ keeps its old value.
    if (!boardModel_->Locate("APA_CODAPARTAMENTO", vrd::rtl::TVariant::String(selected), 0)) boardModel_->First();
    if (!boardModel_->IsEmpty()) selectedPanel_ = QStringLiteral("Panel") + FromEngine(code.AsString());
}

void THOTELJanelaMenuPrincipal::Focus() {
    activateWindow();
    setFocus();
}

void THOTELJanelaMenuPrincipal::ShowLanguageFlag(int flag) {
    captButLang_->setIcon(LanguageFlag(flag));
    captButLang_->setVisible(true);
}

void THOTELJanelaMenuPrincipal::SetRestoreLanguageVisible(bool visible) { captButRest_->setVisible(visible); }

// Before BuildMenus the flag is only stored, since SyncMenus returns at once; BuildMenus applies
// it at its end.
void THOTELJanelaMenuPrincipal::SetBrazilOnlyVisible(bool visible) {
    brazilOnly_ = visible;
    SyncMenus();
}

void THOTELJanelaMenuPrincipal::RefreshBoard() { atualizaInfApart_->trigger(); }

namespace {
QString ProgramTitleQuoted(Services& services) {
    return QLatin1Char('\'') + services.Tr(Pt("Perdanova")) + QLatin1Char('\'');
}
}  // namespace

// Asks up to three questions, but only the first can keep the program open. A yes there leads to
// the offers of a backup and of saving the language settings, and whatever they answer, the
// close-now flag is set and the close goes on.
bool THOTELJanelaMenuPrincipal::ConfirmClose() {
    Services& s = services_;
    if (s.Dlg().ShowMessageDlg(s.Tr(Pt("Deseja realmente sair do programa ")) + ProgramTitleQuoted(s) +
                                   QLatin1Char('?'),
                               kMsgConfirme, kButtonsYesNo) != kAnswerYes)
        return false;
    RunGuarded([this, &s] {
        // The question is put only when a backup is allowed and there is a callback to make it, so
        // a yes can be acted on.
        if (Closing.BackupEnabled && Closing.BackupEnabled() && Closing.MenuUtilBackUp &&
            s.Dlg().ShowMessageDlg(s.Tr(Pt("Deseja fazer uma cópia de segurança do banco de dados do programa ")) +
                                       ProgramTitleQuoted(s) + QLatin1Char('?'),
                                   kMsgConfirme, kButtonsYesNo) == kAnswerYes)
            Closing.MenuUtilBackUp();
    });
    // Guarded apart from the backup, so that a failed backup does not skip the language question,
    // and neither failure stops the close.
    RunGuarded([&s] {
        s.Lang().ResgataCarregaLangListas(true);
        if (s.Languages().SaveEnabled() &&
            s.Dlg().ShowMessageDlg(s.Tr(Pt("Deseja gravar as configurações de idioma?")), kMsgConfirme,
                                   kButtonsYesNo) == kAnswerYes)
            s.Languages().GravaDicionario();
    });
    SetCloseNowFlag();
    return true;
}

// Waits until busy turns false, for at most AlertWaitSteps rounds with a sleep of AlertWaitMs in
// each. It may return while the work is still going on, so callers must not take its return as
// proof that the work has ended.
void THOTELJanelaMenuPrincipal::WaitWhile(const std::function<bool()>& busy) {
    WaitWindow& wait = services_.Dlg().WaitWin();
    // A wait window that is already open belongs to someone else: its texts are left alone and it
    // is not closed here.
    const bool own = !wait.IsOpen();
    if (own) {
        wait.Show(true);
        wait.SetCaption(services_.Tr(Pt("Perdanova")));
        wait.SetLabel(services_.Tr(Pt("Aguarde, encerrando o programa...")));
    }
    for (int i = 0; i < AlertWaitSteps && busy(); ++i) {
        // Events must keep flowing, since the awaited work may have queued a call to this thread
        // and Cancel can only be pressed if input is handled.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Cancel ends the wait as its last step would.
        if (wait.CancelRequested()) break;
        QThread::msleep(static_cast<unsigned long>(AlertWaitMs));
    }
    // Tested again because the window may have been closed while events were handled.
    if (own && wait.IsOpen()) wait.Close();
}

// Shuts down in a fixed order: questions, timers, notices, the two waits, and the database last,
// so that the background work is given time to leave it first. Refusing the first question keeps
// the window open with nothing stopped yet.
void THOTELJanelaMenuPrincipal::closeEvent(QCloseEvent* e) {
    if (shutDown_) return QMainWindow::closeEvent(e);
    // Step 1: the questions, only with a connected database and unless the
    // program closes at once.
    if (!CloseNowFlag() && Closing.DatabaseConnected && Closing.DatabaseConnected() && !ConfirmClose()) {
        e->ignore();
        return;
    }
    // Set before the waits, which handle events: a second close arriving meanwhile goes straight
    // to the base class instead of starting these steps again.
    shutDown_ = true;
    // A board refresh that fired during the waits below would read a database about to be closed.
    timerInfApart_->stop();
    timerFecharAgora_->stop();
    HideDropPanels();
    if (Closing.NoticesOff) RunGuarded([this] { Closing.NoticesOff(); });
    // The poller leaves the database; the update alert's worker ends (its
    // question, queued to this thread, sees the close-now flag and asks
    // nothing).
    if (Closing.ReadingNotices && Closing.ReadingNotices()) WaitWhile(Closing.ReadingNotices);
    if (UpdateAlertBusy && UpdateAlertBusy()) {
        // Needed here as well because ConfirmClose, which otherwise sets the flag, is skipped when
        // no database is connected.
        SetCloseNowFlag();
        WaitWhile(UpdateAlertBusy);
    }
    if (Closing.CloseDatabase) RunGuarded([this] { Closing.CloseDatabase(); });
    QMainWindow::closeEvent(e);
}

// Closes only once the flag is set and the notices are not being read; until then each tick simply
// returns.
void THOTELJanelaMenuPrincipal::TimerFecharAgoraTimer() {
    if (!CloseNowFlag() || (Closing.ReadingNotices && Closing.ReadingNotices())) return;
    close();
}

// Anything but yes refuses the end of the session. A yes closes the window right here, and as
// MsgFecharAgora sets the flag first, closeEvent does not ask a second time.
bool THOTELJanelaMenuPrincipal::QueryEndSession() {
    Services& s = services_;
    if (s.Dlg().ShowMessageDlg(s.Tr(Pt("Deseja fechar o programa ")) + ProgramTitleQuoted(s) + QLatin1Char('?'),
                               kMsgConfirme, kButtonsYesNo, 20) != kAnswerYes)
        return false;
    MsgFecharAgora();
    return true;
}

// Does nothing if the session is not ending after all, or while another window or dialog is open.
void THOTELJanelaMenuPrincipal::EndSession(bool ending) {
    if (!ending || DialogOpen()) return;
    MsgFecharAgora();
}

// False has two meanings: the lock could not be taken, and then programLock_ is unchanged, or it
// is held but its socket does not serve. Only in the second case is the new lock kept.
bool THOTELJanelaMenuPrincipal::HoldProgramLock(const QString& lockFile, const QString& socketPath) {
    auto lock = std::make_unique<ProgramLock>(lockFile, socketPath);
    if (!lock->Hold()) return false;
    // The callback holds a pointer to this window, so the lock must not go on serving after the
    // window is gone. Moving the unique_ptr later does not move the lock itself.
    const bool served = lock->Serve([this](char request) { RunGuarded([this, request] { ProgramRequest(request); }); });
    // The lock stays held even without the socket: it names this copy.
    programLock_ = std::move(lock);
    return served;
}

// '0' closes this copy, '1' closes the others and then this one, '2' brings this one to the front,
// and any other character is ignored. The others come first because MsgFecharAgora starts this
// copy's own close.
void THOTELJanelaMenuPrincipal::ProgramRequest(char request) {
    if (request == '1' && OnCloseOthers) OnCloseOthers();
    if (request == '0' || request == '1') MsgFecharAgora();
    if (request == '2') AppInstancesInstanceCreated();
}

// A copy that is about to close is not brought back. A minimized window needs showNormal, as show
// alone would leave it minimized.
void THOTELJanelaMenuPrincipal::AppInstancesInstanceCreated() {
    if (CloseNowFlag()) return;
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void THOTELJanelaMenuPrincipal::MsgFecharAgora() {
    // Set before close, because closeEvent reads it to decide whether to ask the user.
    SetCloseNowFlag();
    close();
}

// Brings the menu item, its action and alertTick_ into line with the stored setting. A missing
// entry counts as 1, so the alert is on by default.
void THOTELJanelaMenuPrincipal::ReadAlertTick() {
    const bool on = services_.Config().ReadInteger(QStringLiteral("Config"), QStringLiteral("AlertProgUpdate"), 1) != 0;
    MenuItem* item = menu_ != nullptr ? menu_->Find(QStringLiteral("AlertarAtualizacaoInternet")) : nullptr;
    if (item != nullptr) item->Checked = on;
    if (QAction* action = MenuAction(QStringLiteral("AlertarAtualizacaoInternet"))) {
        action->setCheckable(true);
        // setChecked emits toggled but not triggered, so this does not run the menu command again.
        action->setChecked(on);
    }
    alertTick_ = on;
}

void THOTELJanelaMenuPrincipal::AlertarAtualizacaoInternetClick() {
    // The new state comes from alertTick_ and not from the action, whose check mark Qt has already
    // flipped by the time a click arrives. ReadAlertTick then reads the setting back, so all the
    // copies show what is stored.
    const bool on = !alertTick_.load();
    services_.Config().WriteString(QStringLiteral("Config"), QStringLiteral("AlertProgUpdate"),
                                   on ? QStringLiteral("1") : QStringLiteral("0"));
    ReadAlertTick();
}

void THOTELJanelaMenuPrincipal::SetUserLine(const QString& line) {
    userLine_ = line;
    // An empty line brings back the window title, the same fallback that event uses when a hint
    // ends.
    panels_[1]->setText(userLine_.isEmpty() ? windowTitle() : userLine_);
}

// Hints go to panel 1 instead of the status bar's temporary message, which would hide the progress
// bar and the panels while it is shown. Qt sends an empty tip when the pointer leaves, and that
// restores the user line or the title.
bool THOTELJanelaMenuPrincipal::event(QEvent* e) {
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        panels_[1]->setText(!tip.isEmpty() ? tip : userLine_.isEmpty() ? windowTitle() : userLine_);
        return true;
    }
    // A floating panel is placed once, from its button's position, so after a resize it could
    // stand in the wrong spot.
    if (e->type() == QEvent::WindowDeactivate || e->type() == QEvent::Resize) HideDropPanels();
    return QMainWindow::event(e);
}

// Turns the model into menus and actions. The model must outlive the window's use of them, because
// menu_ and the click handlers keep plain pointers into it. A parent has to stand before its
// children in Items(), as its submenu is looked up when the child is reached.
void THOTELJanelaMenuPrincipal::BuildMenus(MenuModel& model) {
    menu_ = &model;
    popup_ = new QMenu(this);
    popup_->setObjectName(QString::fromUtf8(kMainPopupMenu));
    // The submenu made for each item with items under it.
    QHash<const MenuItem*, QMenu*> submenus;
    for (const auto& owned : model.Items()) {
        MenuItem* item = owned.get();
        // Popup items all go flat into the one popup menu. Main items go to their parent's
        // submenu; those without a parent are added to the menu bar below if they have a submenu
        // or a command.
        QMenu* parent = item->Popup || item->Parent == nullptr ? popup_ : submenus.value(item->Parent);
        QAction* action = nullptr;
        if (!item->Popup && HasChildren(model, *item)) {
            QMenu* menu = item->Parent == nullptr ? menuBar()->addMenu(item->Caption)
                                                  : parent->addMenu(item->Caption);
            menu->setObjectName(item->Name + QStringLiteral("Menu"));
            submenus.insert(item, menu);
            // A submenu is represented by its menu action, so SyncMenus can disable or hide it
            // like a single item.
            action = menu->menuAction();
        } else if (item->Separator) {
            action = parent->addSeparator();
        } else {
            action = !item->Popup && item->Parent == nullptr ? menuBar()->addAction(item->Caption)
                                                             : parent->addAction(item->Caption);
            // A popup item runs the command of its main-menu source.
            const QString source = item->Popup ? SourceOf(item->Name) : QString();
            // A popup item with a source hands over to RunItem, so both places run the same
            // handler; without one its own OnClick is used.
            connect(action, &QAction::triggered, this, [this, item, source] {
                if (!source.isEmpty()) return RunItem(source);
                if (item->OnClick) item->OnClick();
            });
        }
        action->setObjectName(item->Name);
        // Keyed by name: if two items shared one, only the later action would be kept up to date
        // by SyncMenus.
        menuActions_.insert(item->Name, action);
    }
    SyncMenus();
}

// To be called after a change to the model, which does not reach the actions by itself. Before
// BuildMenus there is nothing to copy, and the call returns at once.
void THOTELJanelaMenuPrincipal::SyncMenus() {
    if (menu_ == nullptr) return;
    for (const auto& item : menu_->Items()) {
        QAction* action = menuActions_.value(item->Name);
        if (action == nullptr) continue;
        action->setEnabled(item->Enabled);
        // Cobrancas needs both its own Visible and brazilOnly_; for any other item Visible alone
        // decides.
        action->setVisible(item->Visible && (brazilOnly_ || item->Name != QLatin1String("Cobrancas")));
    }
    MenuButVisivExecute();
}

void THOTELJanelaMenuPrincipal::MenuButVisivExecute() {
    if (menu_ == nullptr) return;
    // ButtonSources also lists popup items. Button gives nullptr for those, so only real toolbar
    // buttons take over the Enabled state of their source.
    for (const ButtonSource& s : ButtonSources()) {
        QAbstractButton* button = Button(QString::fromUtf8(s.Target));
        const MenuItem* source = menu_->Find(QString::fromUtf8(s.Source));
        if (button != nullptr && source != nullptr) button->setEnabled(source->Enabled);
    }
    // The button for charges follows the same flag as the Cobrancas item, so the two appear and
    // vanish together.
    if (QAbstractButton* charges = Button(QStringLiteral("BitBtn20"))) charges->setVisible(brazilOnly_);
}

// The cast holds only while panel 6 is the last one, the one the constructor makes a StatusLight,
// so a change to kPanelCount has to change this index too.
void THOTELJanelaMenuPrincipal::SetBusyLight(bool on) { static_cast<StatusLight*>(panels_[6])->SetBusy(on); }

}  // namespace quarvel
