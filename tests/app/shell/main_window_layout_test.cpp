// The main window as a receptionist meets it, offscreen: its toolbars,
// notebook and logo, the commands its buttons and popup items run, the
// fit of its texts at 1366 × 768, and the keyboard.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QSet>
#include <QTest>
#include <QToolTip>

#include "app/shell/main_menu.h"
#include "app/shell/toolbar_sync.h"
#include "app/shell/ui/main_window.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/app/shell/shell_app.h"

namespace quarvel {
namespace {

// Builds one main window on a freshly started desk and drives it as a user would, by clicks, key
// presses and events, then reads back its widgets. SetUp starts the context before the window is
// made from its services, and fills the menus last from the context's menu, the same menu in which
// the tests plant their handlers. Tests that ask about visibility, widths or focus call
// ShowMaximised first, since those answers need a window on screen. CutTexts serves the fit checks
// by turning each text that does not fit into a readable line.
class MainWindowLayoutTest : public test::ShellDeskTest {
protected:
    void SetUp() override {
        context.Start();
        window = std::make_unique<THOTELJanelaMenuPrincipal>(context.Svc());
        window->BuildMenus(context.Menu());
    }
    // The window as a maximised one on a 1366 × 768 screen (less the
    // frame and a panel).
    void ShowMaximised() {
        // The fixed size keeps the width checks independent of whatever screen the offscreen
        // platform offers. The height is 768 less 30 pixels.
        window->resize(1366, 738);
        window->show();
        // A failed ASSERT returns from this helper alone, so the calling test still runs on and
        // may report further failures.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The tests use the result without a null check, so a name passed here has to be one the
    // window knows.
    QAbstractButton* Button(const char* name) { return window->Button(QString::fromUtf8(name)); }

    // Declared in the derived fixture, so it is destroyed before the base's context, whose
    // services it was built from.
    std::unique_ptr<THOTELJanelaMenuPrincipal> window;
};

// Texts a widget shows that do not fit it: a button narrower than its
// size hint, a label narrower than its text.
QStringList CutTexts(QWidget& root) {
    // One line per misfit, so that comparing with an empty list prints the offenders when a check
    // fails.
    QStringList cut;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        // isVisibleTo asks whether the widget would show if root did, so root itself may still be
        // hidden, while anything on an unselected notebook page is passed over. A widget of zero
        // width shows no text to cut.
        if (!w->isVisibleTo(&root) || w->width() == 0) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // The size hint covers the text together with icon and margins. A button 80 wide whose
            // hint is 92 is reported as "80 < 92"; picture buttons have no text and are skipped.
            if (!b->text().isEmpty() && b->width() < b->sizeHint().width())
                cut << QString("%1 \"%2\" %3 < %4").arg(b->objectName(), b->text()).arg(b->width()).arg(b->sizeHint().width());
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            // The frame takes its width on both sides: a text of 100 pixels in a frame of 1 needs
            // 102.
            const int need = l->fontMetrics().horizontalAdvance(l->text()) + 2 * l->frameWidth();
            // A label that wraps may break its text over several lines, so its width proves
            // nothing and it is left out.
            if (!l->text().isEmpty() && !l->wordWrap() && l->width() < need)
                cut << QString("%1 \"%2\" %3 < %4").arg(l->objectName(), l->text()).arg(l->width()).arg(need);
        }
    }
    return cut;
}

// Checks the names, parents, texts, hints and starting states against a table before the window is
// shown; the parts that depend on visibility follow after ShowMaximised.
TEST_F(MainWindowLayoutTest, ToolbarsNotebookAndLogoUnderTheirNames) {
    struct Case {
        const char* Name;
        const char* Panel;
        const char* Text;  // empty: a picture with its hint
        const char* Hint;
        bool Enabled;
    };
    // The ampersand marks the keyboard letter and is part of what text() returns, so "Reser&vas"
    // keeps it while its hint is the plain "Reservas". The last column is the state right after
    // construction: BitBtn27, for one, starts disabled and is enabled later by a change of page.
    const Case cases[] = {
        {"BitBtn1", "PanelQuadTop", "Hóspedes", "Hóspedes", true},
        {"BitBtn2", "PanelQuadTop", "Quartos", "Quartos", true},
        {"BitBtn16", "PanelQuadTop", "Reser&vas", "Reservas", true},
        {"BitBtn3", "PanelQuadTop", "&Ocupação", "Ocupação", true},
        {"BitBtn17", "PanelQuadTop", "Fechamentos", "Fechamentos", true},
        {"BitBtn5", "PanelQuadTop", "&BackUp", "BackUp", true},
        {"BitBtn19", "PanelQuadTop", "", "Atualizar informações dos quartos", true},
        {"BitBtn21", "PanelQuadTop", "", "Planilha de Ocupação", false},
        {"BitBtn22", "PanelQuadTop", "", "Planilha de Movimentação", false},
        {"BitBtn4", "PanelQuadTop", "", "Mapa de Hospedagens", true},
        {"BitBtn27", "PanelQuadTop", "", "Unidades Habitacionais", false},
        {"BitBtn28", "PanelQuadTop", "", "Clique aqui para exibir a imagem ou logotipo", true},
        {"BitBtn26", "PanelQuadTop", "", "Gráficos", true},
        {"BitBtn6", "PanelQuadDown", "Ch&eck In", "Check In", true},
        {"BitBtn7", "PanelQuadDown", "&Ligacões", "Ligacões", true},
        {"BitBtn8", "PanelQuadDown", "Consumo", "Consumo", true},
        {"BitBtn9", "PanelQuadDown", "Check Out", "Check Out", true},
        {"BitBtn10", "PanelQuadDown", "&Cancelar", "Cancelar", true},
        {"BitBtn11", "PanelQuadDown", "Reservar", "Reservar", true},
        {"BitBtn14", "PanelQuadDown", "Limpeza", "Limpeza", true},
        {"BitBtn15", "PanelQuadDown", "Atualizar informações", "Atualizar informações", true},
        {"BitBtn18", "PanelQuadDown", "Disponibilidade", "Disponibilidade", true},
        {"BitBtn20", "PanelQuadDown", "Emissão de Cobranças", "Emissão de Cobranças", true},
        {"BitBtn13", "PanelQuadDown", "Relatórios da Hospedagem", "Relatórios da Hospedagem", true},
        {"BitBtn12", "PanelQuadDown", "&Sair", "Sair", true},
        {"BtnEstoque", "PanelQuartos", "Estoque", "Estoque", true},
        {"BtnProdutos", "PanelQuartos", "Produtos", "Efetua o cadastro de produtos", true},
        {"BtnMapa", "PainelMov", "Mapa", "Mapa", true},
        {"BtnGraficos", "PainelMov", "Gráficos", "Gráficos", true},
        {"BtnUHS", "PainelMov", "Habitações", "Habitações", false},
        {"BtnDescontos", "PanelLigacoes", "Descontos", "Descontos", true},
        {"BtnAcrescimos", "PanelLigacoes", "Acréscimos", "Acréscimos", true},
        {"BtnPendencias", "PanelLigacoes", "Pendências", "Pendências", true},
        {"BtnAdiantamentos", "PanelLigacoes", "Adiantamentos", "Adiantamentos", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QAbstractButton* b = window->findChild<QAbstractButton*>(c.Name);
        // Fatal, because the lines below dereference the button.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->parentWidget()->objectName(), c.Panel);
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(c.Hint));
        // For a picture button the check is that its icon loaded; an empty Text in the table does
        // not itself assert that the button has no text.
        if (*c.Text != '\0') EXPECT_EQ(b->text(), QString::fromUtf8(c.Text));
        else EXPECT_FALSE(b->icon().isNull());
        EXPECT_EQ(b->isEnabled(), c.Enabled);
    }
    for (int n = 1; n <= 5; ++n) {
        auto* legend = window->findChild<QLabel*>(QString("Imag%1").arg(n));
        ASSERT_NE(legend, nullptr) << n;
        // A label whose picture failed to load holds a null pixmap, so this catches a missing
        // image as well as a missing label.
        EXPECT_FALSE(legend->pixmap().isNull()) << n;
    }
    EXPECT_EQ(window->findChild<QLabel*>("Imag1")->toolTip(), "Esta imagem indica que o apartamento esta livre");
    EXPECT_NE(window->PanelQuadTop()->findChild<QComboBox*>("BuscApart"), nullptr);
    QTabWidget* notebook = window->Notebook();
    // The page order matters beyond the titles: other checks select pages by index, with 0 for the
    // rooms, 1 for the map and 2 for the charts.
    ASSERT_EQ(notebook->count(), 3);
    EXPECT_EQ(notebook->tabText(0), "Quartos");
    EXPECT_EQ(notebook->tabText(1), "Mapa");
    EXPECT_EQ(notebook->tabText(2), "Graficos");
    EXPECT_EQ(notebook->widget(0), window->ScrollApts());
    EXPECT_TRUE(window->NotebookVisible());
    // The refresh button shows with the refresh action.
    ShowMaximised();
    // isVisible is true only when all the parents are shown too, hence the window is shown before
    // this group of checks.
    EXPECT_FALSE(Button("BitBtn15")->isVisible());
    window->ShowBoardRefreshAction();
    EXPECT_TRUE(Button("BitBtn15")->isVisible());
    window->HideRefreshAction();
    EXPECT_FALSE(Button("BitBtn15")->isVisible());
    // The title-bar buttons at the menu bar's right end.
    QWidget* corner = window->menuBar()->cornerWidget(Qt::TopRightCorner);
    ASSERT_NE(corner, nullptr);
    EXPECT_TRUE(corner->isAncestorOf(window->findChild<QWidget*>("CaptButLangButton")));
    EXPECT_TRUE(corner->isAncestorOf(window->findChild<QWidget*>("CaptButAjudaButton")));
    EXPECT_EQ(window->CaptButLang()->toolTip(), "Seleciona o idioma deste programa");
}

// Replaces the handlers of the main menu's items with recorders, then clicks the window's buttons
// and compares what ran. The real commands do not run, so even the button tied to Sair1 can be
// clicked here.
TEST_F(MainWindowLayoutTest, ButtonsAndPopupItemsRunTheirMainMenuSourcesAndFollowThem) {
    QStringList ran;
    for (const ButtonSource& s : ButtonSources())
        if (MenuItem* item = context.Menu().Find(s.Source))
            item->OnClick = [&ran, name = QString(s.Source)] { ran << name; };
    // Set apart from the loop, so this item is recorded whether or not ButtonSources lists it.
    context.Menu().Find("MDescAcres")->OnClick = [&ran] { ran << "MDescAcres"; };
    ShowMaximised();
    struct Case {
        const char* Target;
        const char* Source;
    };
    for (const Case& c : {Case{"BitBtn1", "Hospede1"}, Case{"BitBtn12", "Sair1"}, Case{"BtnProdutos", "Manuteno1"},
                          Case{"BtnAcrescimos", "MDescAcres"}, Case{"BitBtn6", "MCheckIn"}}) {
        SCOPED_TRACE(c.Target);
        ran.clear();
        // click() does nothing on a disabled button, so an empty list here can also mean that the
        // button was not enabled. Comparing the whole list shows that one handler ran, and ran
        // once.
        Button(c.Target)->click();
        EXPECT_EQ(ran, QStringList{c.Source});
    }
    ran.clear();
    // The popup item goes by its own name, CheckIn, but has to end in the same source as BitBtn6.
    window->MenuAction("CheckIn")->trigger();
    EXPECT_EQ(ran, QStringList{"MCheckIn"});
    // A source the rights disable disables its buttons and popup items.
    context.Menu().Find("MCheckIn")->Enabled = false;
    MenuButVisiv(context.Menu());
    // The order counts: the item's flag is changed first, MenuButVisiv then goes over the menu,
    // and SyncMenus runs on the window last, before the buttons are read.
    window->SyncMenus();
    EXPECT_FALSE(Button("BitBtn6")->isEnabled());
    EXPECT_FALSE(window->MenuAction("CheckIn")->isEnabled());
    // BitBtn1 has another source, Hospede1, so it must stay enabled; the sync works item by item
    // and not on the whole bar.
    EXPECT_TRUE(Button("BitBtn1")->isEnabled());
    // The charges button only where the charges serve.
    window->SetBrazilOnlyVisible(false);
    EXPECT_FALSE(Button("BitBtn20")->isVisible());
    window->SetBrazilOnlyVisible(true);
    EXPECT_TRUE(Button("BitBtn20")->isVisible());
}

TEST_F(MainWindowLayoutTest, TheNotebookItsPagesAndTheLogo) {
    ShowMaximised();
    Button("BitBtn26")->click();
    EXPECT_EQ(window->Notebook()->currentIndex(), 2);
    // BitBtn27 follows the page: disabled at the start, enabled here on page 2, and disabled again
    // once the rooms page returns.
    EXPECT_TRUE(Button("BitBtn27")->isEnabled());
    Button("BitBtn4")->click();
    EXPECT_TRUE(window->MapPageShown());
    // The rooms page, as the database care shows it after a change.
    window->MostraPaginaQuartos();
    EXPECT_EQ(window->Notebook()->currentIndex(), 0);
    EXPECT_FALSE(Button("BitBtn27")->isEnabled());
    EXPECT_FALSE(window->MapPageShown());
    // The logo takes the notebook's place while it is hidden.
    window->SetNotebookVisible(false);
    EXPECT_TRUE(window->ImageLogo()->isVisible());
    EXPECT_FALSE(window->Notebook()->isVisible());
    Button("BitBtn27")->setEnabled(true);
    // Back on the rooms page this button was disabled and would ignore click(), so it is enabled
    // by hand to reach its handler, which must also bring the hidden notebook back.
    Button("BitBtn27")->click();
    EXPECT_TRUE(window->Notebook()->isVisible());
    // The two sheets take turns.
    Button("BitBtn21")->setEnabled(true);
    Button("BitBtn21")->click();
    EXPECT_FALSE(Button("BitBtn21")->isEnabled());
    EXPECT_TRUE(Button("BitBtn22")->isEnabled());
    // No setEnabled is needed this time: the click on BitBtn21 disabled that button and enabled
    // this one, and this click swaps them back.
    Button("BitBtn22")->click();
    EXPECT_TRUE(Button("BitBtn21")->isEnabled());
    EXPECT_FALSE(Button("BitBtn22")->isEnabled());
}

// Turns on the optional parts together, the refresh button, the language restore and a long user
// line, so that the texts are measured when the window is at its fullest.
TEST_F(MainWindowLayoutTest, MaximisedAt1366By768NoTextIsCut) {
    ShowMaximised();
    window->ShowBoardRefreshAction();
    window->SetRestoreLanguageVisible(true);
    window->SetUserLine("Usuário conectado: Administrador do Sistema");
    // Layout changes are posted as events; without this the widths read below could still be those
    // from before the texts and buttons changed.
    QApplication::processEvents();
    EXPECT_EQ(CutTexts(*window), QStringList());
    EXPECT_FALSE(window->ScrollApts()->horizontalScrollBar()->isVisible());
    // The floating panels too.
    for (const char* name : {"PanelQuartos", "PainelMov", "PanelLigacoes"}) {
        QFrame* panel = window->DropPanel(name);
        // A floating panel takes no part in the window's own layout pass, so it is given its
        // preferred size before its texts are measured.
        panel->adjustSize();
        panel->show();
        EXPECT_EQ(CutTexts(*panel), QStringList()) << name;
        // Hidden again so that it neither covers the next panel nor appears in the picture taken
        // below.
        panel->hide();
    }
    test::Screenshot(*window, "main_window");
}

TEST_F(MainWindowLayoutTest, TheKeyboardOpensMenusAndWalksTheToolbar) {
    ShowMaximised();
    window->activateWindow();
    // focusWidget() is null while no window of the program is active, and the Tab loop below
    // dereferences it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Alt and the marked letter open each menu of the bar: each marks a
    // letter of its own.
    QSet<QKeySequence> keys;
    for (QAction* a : window->menuBar()->actions()) {
        const QKeySequence key = QKeySequence::mnemonic(a->text());
        // mnemonic() returns an empty sequence for a title without a marked letter; a title such
        // as "&File" would give Alt+F.
        ASSERT_FALSE(key.isEmpty()) << a->text().toStdString();
        EXPECT_TRUE(key[0].keyboardModifiers() == Qt::AltModifier) << a->text().toStdString();
        keys.insert(key);
    }
    // The set drops duplicates, so two menus sharing a letter leave fewer keys than actions: five
    // menus with one clash give four keys.
    EXPECT_EQ(keys.size(), window->menuBar()->actions().size());
    window->menuBar()->setActiveAction(window->menuBar()->actions().first());
    EXPECT_EQ(QApplication::activePopupWidget(), window->menuBar()->actions().first()->menu());
    // An open popup takes the keyboard, so it is closed before the walk with Tab.
    if (QWidget* open = QApplication::activePopupWidget()) open->close();
    // Tab walks the room search, the top buttons and then the board.
    window->BuscApart()->setFocus();
    QStringList walked;
    for (int i = 0; i < 10; ++i) {
        // The key goes to whichever widget holds the focus now, so each step starts where the last
        // one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    // Ten steps are walked and the first eight compared. BitBtn21, BitBtn22 and BitBtn27 are
    // disabled at this point and take no focus, which is why BitBtn4 follows BitBtn19 directly.
    EXPECT_EQ(walked.mid(0, 8), QStringList({"BitBtn1", "BitBtn2", "BitBtn16", "BitBtn3", "BitBtn17", "BitBtn5",
                                             "BitBtn19", "BitBtn4"}));
    // Ctrl on the rooms button enters its floating panel, and back.
    Button("BitBtn2")->setFocus();
    QEvent enter(QEvent::Enter);
    // Stands in for the mouse coming over the button, which is what opens the panel; sendEvent
    // delivers it before returning.
    QApplication::sendEvent(Button("BitBtn2"), &enter);
    ASSERT_TRUE(window->DropPanel("PanelQuartos")->isVisible());
    QTest::keyClick(Button("BitBtn2"), Qt::Key_Control);
    EXPECT_EQ(QApplication::focusWidget(), Button("BtnEstoque"));
    // The second Ctrl is sent to the panel's button, as that is where the focus now is, and must
    // lead back to the button the panel belongs to.
    QTest::keyClick(Button("BtnEstoque"), Qt::Key_Control);
    EXPECT_EQ(QApplication::focusWidget(), Button("BitBtn2"));
}

TEST_F(MainWindowLayoutTest, HintsShowAtOnceAndStayNineSeconds) {
    ShowMaximised();
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 0);
    QAbstractButton* b = Button("BitBtn19");
    // Carries the position twice, in the button's coordinates and in the screen's, and spares the
    // test a real hovering mouse.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), b->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(b, &help);
    // Qt's default duration is -1, which leaves the time to Qt, so this value shows that a
    // duration was set by the time the hint was delivered.
    EXPECT_EQ(b->toolTipDuration(), GuardedApplication::kHintShowMs);
    // The hint's window goes with this test.
    QToolTip::hideText();
    // Deferred deletes otherwise wait for the event loop; with a null receiver the pending ones of
    // all objects run now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace quarvel
