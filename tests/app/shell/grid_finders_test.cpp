// The drop-down panel floating beside its button, and the finders of the
// grid a command works on: the record browser in use, else the active or
// last lookup dialog, else a worded error.

#include "app/shell/ui/grid_finders.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/services/text.h"
#include "app/shell/toolbar_sync.h"
#include "engine/sql/query/query.h"
#include "tests/app/shell/shell_app.h"

namespace quarvel {
namespace {

class FakeGrid : public QWidget, public RecordGrid {
public:
    FakeGrid(QWidget* parent, vrd::data::TDataSet* dataSet) : QWidget(parent), dataSet_(dataSet) {}
    vrd::data::TDataSet* GridDataSet() const override { return dataSet_; }

private:
    vrd::data::TDataSet* dataSet_;
};

// A window with a plain widget before its grid, the grid inside a panel.
struct Window {
    QDialog dialog;
    FakeGrid* grid = nullptr;
    Window(const char* name, vrd::data::TDataSet* dataSet) {
        dialog.setObjectName(name);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QPushButton("Fechar", &dialog));
        auto* panel = new QWidget(&dialog);
        layout->addWidget(panel);
        grid = new FakeGrid(panel, dataSet);
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
};

class GridFindersTest : public test::ShellDeskTest {
protected:
    void SetUp() override {
        context.Start();
        ASSERT_TRUE(context.DatabaseConnected());
    }
    // The worded error's text, or empty when none was raised.
    template <typename F>
    QString Error(F&& f) {
        try {
            f();
        } catch (const AppError& e) {
            return e.Text(context.Svc().Lang());
        }
        return {};
    }
    GridFinders finders;
};

TEST_F(GridFindersTest, TheActiveLookupDialogWinsElseTheLastOne) {
    TDM& dm = *context.DM();
    Window first("Lookup1", &dm.Qry0());
    Window second("Lookup2", &dm.Qry1());
    Window other("Other", &dm.Qry2());
    MarkForm(first.dialog, kLookupDialog);
    MarkForm(second.dialog, kLookupDialog);

    first.dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first.dialog));
    EXPECT_EQ(GridFinders::PegaIndiceForm(kLookupDialog), &first.dialog);
    EXPECT_EQ(&finders.PegaGridAtivo(), first.grid);
    EXPECT_EQ(&finders.PegaDataSetGrid(), &dm.Qry0());

    // None of them active: the last one marked.
    other.dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other.dialog));
    EXPECT_EQ(GridFinders::PegaIndiceForm(kLookupDialog), &second.dialog);
    EXPECT_EQ(&finders.PegaDataSetGrid(), &dm.Qry1());
    EXPECT_EQ(GridFinders::PegaIndiceGrid(&other.dialog), other.grid);
    EXPECT_EQ(GridFinders::PegaIndiceGrid(nullptr), nullptr);

    // A browser in use comes before any lookup dialog.
    finders.RegisterBrowser(3, other.dialog);
    finders.SetBrowserInUse(3);
    EXPECT_EQ(&finders.PegaDataSetGrid(), &dm.Qry2());
    finders.UnregisterBrowser(3);
    EXPECT_EQ(finders.BrowserInUse(), 0);
    EXPECT_EQ(&finders.PegaDataSetGrid(), &dm.Qry1());
    // A hidden dialog is no longer found.
    second.dialog.hide();
    EXPECT_EQ(GridFinders::PegaIndiceForm(kLookupDialog), &first.dialog);
}

TEST_F(GridFindersTest, AWindowOfTheWrongKindGivesTheWordedError) {
    const QString expected = "Esta operação só pode ser feita numa janela de consulta com uma lista de registros aberta.";
    // Nothing open.
    EXPECT_EQ(Error([&] { finders.PegaGridAtivo(); }), expected);
    // A browser number in use that no window has.
    finders.SetBrowserInUse(2);
    EXPECT_EQ(Error([&] { finders.PegaDataSetGrid(); }), expected);
    // A browser window without a grid.
    QDialog bare;
    bare.show();
    finders.RegisterBrowser(2, bare);
    EXPECT_EQ(Error([&] { finders.PegaGridAtivo(); }), expected);
    // A grid showing no dataset.
    Window empty("Browser", nullptr);
    finders.RegisterBrowser(2, empty.dialog);
    EXPECT_EQ(&finders.PegaGridAtivo(), empty.grid);
    EXPECT_EQ(Error([&] { finders.PegaDataSetGrid(); }), expected);
    // A browser window that is gone.
    {
        Window gone("Gone", &context.DM()->Qry0());
        finders.RegisterBrowser(4, gone.dialog);
    }
    finders.SetBrowserInUse(4);
    EXPECT_EQ(Error([&] { finders.PegaGridAtivo(); }), expected);
}

TEST_F(GridFindersTest, ADropDownPanelFloatsInAPopupBesideItsButton) {
    QWidget window;
    window.setGeometry(300, 300, 400, 300);
    auto* button = new QPushButton("Quartos", &window);
    button->setGeometry(50, 40, 75, 25);
    auto* panel = new QWidget(&window);
    panel->setObjectName("PanelQuartos");
    panel->hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint at = button->mapToGlobal(QPoint(0, 0));
    CriarMenuButton(*button, *panel, "Down", 2);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isWindow());
    EXPECT_EQ(panel->windowType(), Qt::Popup);
    const EdgeRect r = MenuButtonRect({at.x(), at.y(), at.x() + 75, at.y() + 25}, "Down", 2);
    EXPECT_EQ(panel->geometry(), QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
    EXPECT_EQ(panel->geometry().top(), at.y() + 25);
    panel->hide();
    // Again, upwards: the same panel moves.
    CriarMenuButton(*button, *panel, "Up", 4);
    EXPECT_EQ(panel->geometry().bottom() + 1, at.y() + 25 - 75);
    panel->hide();
}

}  // namespace
}  // namespace quarvel
