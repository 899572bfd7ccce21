// The program's desk with its real windows, offscreen, on temporary XDG
// folders: a record loop over a hotel table drives the wait window, the
// currency window stores and applies its choice, and the next start reads
// it back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <memory>

#include "app/admin/data_module.h"
#include "app/services/paths.h"
#include "app/services/ui/display_settings_window.h"
#include "app/services/ui/status_light.h"
#include "app/shell/app_context.h"
#include "app/program/desktop.h"
#include "app/shell/ui/main_window.h"
#include "engine/sql/query/query.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/app_environment.h"
#include "tests/support/app/fake_format_holder.h"

namespace quarvel {
namespace {

using Holder = vrd::test::FakeFormatHolder;

// One start of the program as its main starts it, with fake money fields
// registered before the start-up configuration runs.
struct Desk {
    // The desk comes first because context refers into it. The holders, declared later, are
    // destroyed before it, so the destructor takes them out of the register while both sides still
    // live.
    DesktopDesk desk;
    AppContext& context = desk.Context();
    Holder valor{FormatHolder::Kind::CurrencyField, "VALOR", "R$ ,0.00"};
    Holder editor{FormatHolder::Kind::MoneyEditor, "EditValor1", "R$ ,0.00"};
    // Although a money editor like EditValor1, this one must keep its "R$" when the currency
    // changes, as the percentage of TAXA keeps its sign.
    Holder exempt{FormatHolder::Kind::MoneyEditor, "EditValor118", "R$ ,0.00"};
    Holder taxa{FormatHolder::Kind::CurrencyField, "TAXA", ",0.00 %"};
    THOTELJanelaMenuPrincipal* window = nullptr;

    Desk() {
        // Registered before Start, the holders also show on the second desk that a start alone
        // applies the stored currency.
        for (Holder* h : {&valor, &editor, &exempt, &taxa}) desk.Svc().Formats().Register(*h);
        EXPECT_TRUE(desk.Start());
        window = desk.Window();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    ~Desk() {
        for (Holder* h : {&valor, &editor, &exempt, &taxa}) desk.Svc().Formats().Unregister(*h);
    }
};

// Looks for the object name among the top-level windows and asks for visibility too, since a
// hidden wait window may go on existing. Gives null when none is shown.
QWidget* VisibleWaitWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "WaitWindow" && w->isVisible()) return w;
    return nullptr;
}

TEST(DesktopEndToEndTest, RecordLoopWaitWindowAndCurrencyWindowAcrossARestart) {
    test::ShellApp();
    vrd::test::AppEnvironment env;
    {
        Desk desk;
        TDM& dm = *desk.context.DM();
        constexpr int kRows = 40;
        for (int i = 1; i <= kRows; ++i)
            dm.ProcessaSQL(dm.Qry0(), "INSERT INTO ACADATIV (CODIGO, DESCRICAO) VALUES (:c, :d)", true,
                           {{"c", TDM::RetZero(QString::number(i), 6)}, {"d", QString("Atividade %1").arg(i)}});
        // The record loop: a test command over the table, as the program's
        // loops report their progress.
        dm.ProcessaSQL(dm.Qry1(), "SELECT CODIGO FROM ACADATIV ORDER BY CODIGO", false);
        vrd::TVRDQuery& rows = dm.Qry1();
        const int m = static_cast<int>(rows.RecordCount());
        // Also makes sure that the table held no rows of its own, so n runs to exactly 40.
        ASSERT_EQ(m, kRows);
        int n = 0;
        bool sawWindow = false;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            dm.ProcessDataSet(&rows, ++n, false, m);
            QWidget* wait = VisibleWaitWindow();
            // The last record closes the wait window, so its contents are checked for records 1 to
            // 39 only; its absence is checked after the loop.
            if (n < m) {
                ASSERT_NE(wait, nullptr) << n;
                EXPECT_FALSE(desk.window->isEnabled());
                EXPECT_EQ(wait->findChild<QLabel*>("WaitLabel")->text(),
                          QString("Processando registro Nº: %1 de %2").arg(n).arg(m));
                // The percentage is cut, not rounded: record 1 of 40 is 2.5 and shows 2, record 39
                // is 97.5 and shows 97.
                EXPECT_EQ(wait->findChild<QProgressBar*>("WaitProgress")->value(),
                          static_cast<int>(std::trunc(static_cast<double>(n) / m * 100)));
                EXPECT_FALSE(wait->findChild<QPushButton*>("WaitCancel")->isVisible());
                if (n == m / 2) {
                    test::Screenshot(*wait, "wait_window_record_loop");
                    // The user cannot close it.
                    wait->close();
                    EXPECT_TRUE(wait->isVisible());
                }
                sawWindow = true;
            }
        }
        EXPECT_TRUE(sawWindow);
        EXPECT_EQ(VisibleWaitWindow(), nullptr);
        EXPECT_TRUE(desk.window->isEnabled());

        // The currency window, through its widgets.
        int reloads = 0;
        // Set after the start, so the count holds only reloads from here on; one OK must bring
        // exactly one.
        desk.context.Svc().Formats().OnBoardReload = [&] { ++reloads; };
        // Prepared before the window is opened, because that call does not return until OK is
        // clicked.
        test::WhenModal([&](QWidget* w) {
            auto* position = w->findChild<QComboBox*>("PositionCombo");
            // The entry is chosen by its text, so its place in the list does not matter; a missing
            // text would give -1 and clear the choice.
            position->setCurrentIndex(position->findText("Direita"));
            auto* symbol = w->findChild<QComboBox*>("SymbolCombo");
            symbol->setCurrentIndex(symbol->findText("€"));
            w->findChild<QPushButton*>("OK")->click();
        });
        EXPECT_TRUE(CoinSimbolDateFormatWin(desk.context.Svc(), true, desk.window));
        EXPECT_EQ(reloads, 1);
        // Both choices show at once: "R$ ,0.00" has lost the symbol in front and has the new one
        // behind, after a space.
        EXPECT_EQ(desk.valor.DisplayFormat(), ",0.00 €");
        EXPECT_EQ(desk.editor.DisplayFormat(), ",0.00 €");
        EXPECT_EQ(desk.exempt.DisplayFormat(), "R$ ,0.00");
        EXPECT_EQ(desk.taxa.DisplayFormat(), ",0.00 %");
    }
    // What the file keeps.
    IniFile file(paths::SettingsFile());
    EXPECT_EQ(file.ReadString("Config", "CurrencySimbol"), "€");
    // The side is kept as a code, "1" for "Direita", while the symbol is kept as it is shown.
    EXPECT_EQ(file.ReadString("Config", "CurrencyPosic"), "1");

    // The next start applies them again.
    Desk again;
    // No currency window is opened on this desk, so these values can only come from the settings
    // file.
    EXPECT_EQ(again.context.Svc().Formats().CurrencySimbol, "€");
    EXPECT_EQ(again.context.Svc().Formats().CurrencyPosic, "1");
    EXPECT_EQ(again.valor.DisplayFormat(), ",0.00 €");
    EXPECT_EQ(again.editor.DisplayFormat(), ",0.00 €");
    EXPECT_EQ(again.exempt.DisplayFormat(), "R$ ,0.00");
    // The formatted text has no space before the symbol, unlike the display format ",0.00 €":
    // 1234.5 gives two decimals and a dot for the thousands.
    EXPECT_EQ(again.context.Svc().FormataMoeda(1234.5), "1.234,50€");
}

}  // namespace
}  // namespace quarvel
