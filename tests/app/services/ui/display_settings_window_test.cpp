// The settings windows of the display formats, driven through their
// widgets: OK stores, applies and reloads the board; closing changes
// nothing.

#include "app/services/ui/display_settings_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/services/services.h"
#include "app/services/ui/qt_dialogs.h"
#include "platform/rtl/date_time.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/support/app/cut_text.h"
#include "tests/support/app/fake_format_holder.h"

namespace quarvel {
namespace {

using test::App;
using test::Screenshot;
using test::WhenModal;

using Holder = vrd::test::FakeFormatHolder;

// Works the modal currency and date format windows that CoinSimbolDateFormatWin opens, where true
// picks the currency window and false the date window. The call returns only once its window has
// closed, so the widget actions are queued with WhenModal beforehand. The outcome is then read
// from the strings in the Config section, from the DisplayFormat of the registered holders and
// from the reload counter.
class DisplaySettingsWindowTest : public test::QtServicesTest {
protected:
    DisplayFormats& formats = services.Formats();
    Holder money{FormatHolder::Kind::CurrencyField, "VALOR", "R$ ,0.00"};
    Holder date{FormatHolder::Kind::DateField, "DATA", ""};
    // Counted by the OnBoardReload callback, so the tests can demand exactly one reload per
    // accepted window and none after Escape.
    int reloads = 0;
    void SetUp() override {
        formats.Register(money);
        formats.Register(date);
        formats.OnBoardReload = [this] { ++reloads; };
    }
};

TEST_F(DisplaySettingsWindowTest, TheCurrencyWindowStoresSymbolAndPosition) {
    WhenModal([&](QWidget* w) {
        // The designed size at least, wider for the title and the texts.
        EXPECT_GE(w->width(), 159);
        EXPECT_EQ(w->height(), 103);
        EXPECT_EQ(vrd::test::Describe(vrd::test::FindCutTexts(*w)), "");
        auto* symbol = w->findChild<QComboBox*>("SymbolCombo");
        auto* position = w->findChild<QComboBox*>("PositionCombo");
        EXPECT_EQ(symbol->count(), 28);
        EXPECT_TRUE(symbol->isEditable());
        EXPECT_EQ(position->currentText(), "Esquerda");
        position->setCurrentIndex(position->findText("Direita"));
        // Typed, not chosen: the symbol list is editable.
        symbol->lineEdit()->clear();
        // insert() goes in at the cursor, and the field was just cleared, so the text is exactly
        // this symbol.
        symbol->lineEdit()->insert("€");
        Screenshot(*w, "currency_settings");
        w->findChild<QPushButton*>("OK")->click();
    });
    EXPECT_TRUE(CoinSimbolDateFormatWin(services, true));
    EXPECT_EQ(settings.ReadString("Config", "CurrencySimbol"), "€");
    EXPECT_EQ(settings.ReadString("Config", "CurrencyPosic"), "1");
    // The holder began as "R$ ,0.00": the old symbol in front is gone and the new one stands
    // behind after a space. FormataMoeda writes it without a space.
    EXPECT_EQ(money.DisplayFormat(), ",0.00 €");
    EXPECT_EQ(services.FormataMoeda(1234.5), "1.234,50€");
    EXPECT_EQ(reloads, 1);

    // Closed without OK: nothing changes.
    WhenModal([&](QWidget* w) {
        EXPECT_EQ(w->findChild<QComboBox*>("SymbolCombo")->currentText(), "€");
        EXPECT_EQ(w->findChild<QComboBox*>("PositionCombo")->currentText(), "Direita");
        // The position is changed before Escape so that there is something to discard; an
        // untouched window would prove nothing.
        w->findChild<QComboBox*>("PositionCombo")->setCurrentIndex(0);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_FALSE(CoinSimbolDateFormatWin(services, true));
    EXPECT_EQ(settings.ReadString("Config", "CurrencyPosic"), "1");
    EXPECT_EQ(money.DisplayFormat(), ",0.00 €");
    EXPECT_EQ(reloads, 1);
}

TEST_F(DisplaySettingsWindowTest, TheDateWindowShowsAnExampleAndStoresTheFormat) {
    // Differs from the format picked below, so the preselection and the stored result can't be
    // confused.
    formats.DateFormat = "dd.MM.yyyy";
    const QString today = DisplayFormats::FormatDate("yyyy-MM-dd", vrd::rtl::Now());
    WhenModal([&](QWidget* w) {
        auto* format = w->findChild<QComboBox*>("FormatCombo");
        EXPECT_EQ(format->count(), 33);
        EXPECT_EQ(format->currentText(), "dd.MM.yyyy");
        format->setCurrentIndex(format->findText("yyyy-MM-dd"));
        // Read before OK is clicked: the example has to follow the combo box at once.
        EXPECT_EQ(w->findChild<QLabel*>("Example")->text(), today);
        Screenshot(*w, "date_format_settings");
        w->findChild<QPushButton*>("OK")->click();
    });
    EXPECT_TRUE(CoinSimbolDateFormatWin(services, false));
    EXPECT_EQ(settings.ReadString("Config", "DateFormat"), "yyyy-MM-dd");
    EXPECT_EQ(formats.DateFormat, "yyyy-MM-dd");
    // This holder was created with an empty format, so the pattern must have been written to it.
    EXPECT_EQ(date.DisplayFormat(), "yyyy-MM-dd");
    EXPECT_EQ(reloads, 1);
}

}  // namespace
}  // namespace quarvel
