// The option dialog, the input box, the combo choice, the date range and
// the new-password prompt on their windows, driven through their widgets
// offscreen, with the central form's state they leave behind.

#include "app/services/ui/option_windows.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QPointer>
#include <QTimeEdit>
#include <algorithm>

#include "app/services/services.h"
#include "app/services/ui/date_range_window.h"
#include "app/services/ui/qt_dialogs.h"
#include "app/services/ui/window_fit.h"
#include "tests/app/services/ui/offscreen_app.h"

namespace quarvel {
namespace {

using test::App;
using test::Screenshot;
using test::WhenModal;

// Opens the prompts and plays the user in callbacks, because each call blocks until its window
// closes. WhenModal is set up before the call; where a prompt will refuse an input, another
// WhenModal that skips the open window is queued before the click that causes the refusal. A
// zero-delay single shot then carries on in the prompt after the message has closed. Results are
// read from the answers, the output arguments and the fields of options. Click finds buttons by
// object name, so captions don't matter, and fails with that name if the button is absent.
void Click(QWidget* dialog, const char* button) {
    QPushButton* b = dialog->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

class OptionWindowsTest : public test::QtServicesTest {
protected:
    OptionDialogs& options = services.Options();
};

TEST_F(OptionWindowsTest, OptionDialogStoresTheChosenIndexInItsSlot) {
    // The first line of a key is the caption and the rest are options. With the entry below, the
    // joined list is Primeira 0, Segunda 1 and the long one 2, which is why choosing 2 stores 2.
    options.ListGroupBox.Items.push_back({"TesteOPC", {"Escolha:", "", "Primeira", ""}});
    options.ListGroupBox.Items.push_back({"TesteOPC", {"Segunda", "Uma opção de exatamente 30 car"}});
    struct Case {
        const char* key;
        int slot;
        int choose;  // -1: Cancel
        bool answer;
        // Slot 1 writes the first field and slot 2 the second; the other one has to keep its 5.
        int opcao, opcao2;  // after, starting from 5 and 5
        QString caption;
        QStringList shown;
        int groupWidth, windowWidth;
    };
    // The longer line has 40 characters, which at 10 pixels each gives the 400-pixel group
    // expected below.
    const QStringList mail = {"Enviar através do Quarvel - Perdanova", "Enviar através do meu gerenciador padrão"};
    const Case cases[] = {
        {"SendMailOPC", 1, 1, true, 1, 5, "Selecione a forma de envio do E-mail:", mail, 400, 417},
        {"SendMailOPC", 2, 0, true, 5, 0, "Selecione a forma de envio do E-mail:", mail, 400, 417},
        {"SendMailOPC", 1, -1, false, 5, 5, "Selecione a forma de envio do E-mail:", mail, 400, 417},
        {"NãoExiste", 1, 0, true, -1, 5, "", {}, 198, 215},
        // Empty lines are dropped and do not count; two items of one key
        // are joined; 30 characters make a 300-pixel group.
        {"TesteOPC", 1, 2, true, 2, 5, "Escolha:", {"Primeira", "Segunda", "Uma opção de exatamente 30 car"}, 300,
         317},
    };
    for (const Case& c : cases) {
        // No case chooses index 5, so a 5 afterwards means that the field was not written.
        options.OpcaoSelecionada = 5;
        options.OpcaoSelecionada2 = 5;
        QString caption;
        QStringList shown;
        QRect group;
        QSize window;
        int title = 0;
        WhenModal([&](QWidget* w) {
            caption = w->windowTitle();
            // The title's width depends on the platform's font, so it is measured on the live
            // window.
            title = TitleBarWidth(*w);
            for (QRadioButton* r : w->findChildren<QRadioButton*>()) shown << r->text();
            group = w->findChild<QGroupBox*>("RadioGroup")->geometry();
            window = w->size();
            // Cancel leaves both fields as they were, even though a list was on show.
            if (c.choose < 0) {
                Click(w, "Cancel");
                return;
            }
            // The unknown key brings up no radio buttons, so nothing gets checked; OK still
            // answers true and stores -1.
            if (auto* r = w->findChild<QRadioButton*>(QString("Option%1").arg(c.choose))) r->setChecked(true);
            Click(w, "OK");
        });
        EXPECT_EQ(options.GroupBoxDialog(c.key, c.slot), c.answer) << c.key;
        EXPECT_EQ(options.OpcaoSelecionada, c.opcao) << c.key;
        EXPECT_EQ(options.OpcaoSelecionada2, c.opcao2) << c.key;
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(shown, c.shown);
        // The designed widths, or wider for the title.
        EXPECT_EQ(group.width(), std::max(c.groupWidth, title - 17)) << c.key;
        // The window is 17 pixels wider than its group, 417 for 400, and a long title widens both.
        EXPECT_EQ(window.width(), std::max(c.windowWidth, title)) << c.key;
        if (c.shown.size() > 1) {
            // Each option adds 20 pixels: two options give a group of 60 and a window of 131.
            EXPECT_EQ(group.height(), 20 * c.shown.size() + 20);
            EXPECT_EQ(window.height(), group.height() + 71);
        }
    }
}

TEST_F(OptionWindowsTest, OptionDialogWithTheLongestList) {
    WhenModal([&](QWidget* w) {
        // The test adds no items for this key, so the 22 options come from the list that options
        // already holds.
        EXPECT_EQ(w->findChildren<QRadioButton*>().size(), 22);
        EXPECT_TRUE(w->findChild<QRadioButton*>("Option0")->isChecked());
        EXPECT_EQ(w->findChild<QPushButton*>("OK")->toolTip(), "Conclui o procedimento");
        EXPECT_EQ(w->findChild<QPushButton*>("Cancel")->toolTip(), "Cancela o procedimento");
        Screenshot(*w, "option_dialog_print_fech");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // Escape has to count as Cancel, although the first option is already checked.
    EXPECT_FALSE(options.GroupBoxDialog("PrintFechOPC", 1));
}

TEST_F(OptionWindowsTest, InputBoxFollowsTheMeasuredCharacterAndCancelKeepsTheValue) {
    QString value = "antigo";
    WhenModal([&](QWidget* w) {
        // Computed from the character width measured on this very window, so the positions below
        // hold with whatever font is in use.
        const InputBoxLayout l = LayOutInputBox(MeasureAverageChar(*w));
        // The measured width, or wider for the title.
        EXPECT_EQ(w->size(), QSize(std::max(l.ClientWidth, TitleBarWidth(*w)), l.ClientHeight));
        auto* edit = w->findChild<QLineEdit*>("Edit");
        EXPECT_EQ(edit->geometry().topLeft(), QPoint(l.LabelLeft, l.EditTop));
        EXPECT_EQ(edit->width(), l.EditWidth);
        EXPECT_EQ(edit->maxLength(), kInputMaxLength);
        // The last argument of the call, true here, hides the typed text.
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit->text(), "antigo");
        EXPECT_EQ(w->findChild<QPushButton*>("OK")->geometry(),
                  QRect(l.OKLeft, l.ButtonTop, l.ButtonWidth, l.ButtonHeight));
        EXPECT_EQ(w->findChild<QPushButton*>("Cancel")->geometry(),
                  QRect(l.CancelLeft, l.ButtonTop, l.ButtonWidth, l.ButtonHeight));
        // Typed before Cancel, so that the unchanged value afterwards shows the input was
        // discarded.
        edit->setText("segredo");
        Screenshot(*w, "input_mask_password");
        Click(w, "Cancel");
    });
    EXPECT_FALSE(dialogs.InputMaskWin("Senha", "Digite a senha do banco de dados", "", value, true));
    EXPECT_EQ(value, "antigo");

    WhenModal([&](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>("Edit");
        // The mask passed below is turned into Qt's form: each 0 becomes 9, a required digit, and
        // the middle field drops out.
        EXPECT_EQ(edit->inputMask(), "99/99/9999;_");
        // Only the digits are typed; the slashes come from the mask and are part of the returned
        // value, 07/03/2026.
        QTest::keyClicks(edit, "07032026");
        Click(w, "OK");
    });
    // The earlier text would not fit a date mask, so the box has to start empty.
    value.clear();
    EXPECT_TRUE(dialogs.InputMaskWin("Data", "Data de nascimento", "00/00/0000;1;_", value, false));
    EXPECT_EQ(value, "07/03/2026");
    // An unsupported mask fails the call before any window shows.
    EXPECT_THROW(dialogs.InputMaskWin("Data", "Data", ">LLL", value, false), AppError);
}

TEST_F(OptionWindowsTest, ALentControlComesBackToItsPlaceEveryTime) {
    QWidget owner;
    auto* languages = new QComboBox(&owner);
    languages->addItems({"inglês", "espanhol", "francês"});
    // An odd place and width, to be found again after the control has been moved into the prompt
    // and resized there.
    languages->setGeometry(10, 20, 150, languages->sizeHint().height());
    owner.show();
    // Two rounds with the same control: the second shows that it can be lent again after a
    // cancelled prompt.
    for (bool confirm : {false, true}) {
        // A value that neither answer gives. Cancel empties it, unlike InputMaskWin, which keeps
        // the old value.
        QString chosen = "x";
        WhenModal([&](QWidget* w) {
            // The control itself moves into the prompt as a child for as long as the prompt is
            // open; it is not copied.
            EXPECT_EQ(languages->parentWidget(), w);
            EXPECT_EQ(languages->width(), LayOutInputBox(MeasureAverageChar(*w)).EditWidth);
            languages->setCurrentIndex(1);
            if (confirm) Screenshot(*w, "input_combo_choice");
            Click(w, confirm ? "OK" : "Cancel");
        });
        EXPECT_EQ(dialogs.InputCombo("Linguagens", "Opções:", {}, chosen, languages), confirm);
        EXPECT_EQ(chosen, confirm ? "espanhol" : "");
        EXPECT_EQ(languages->parentWidget(), &owner);
        EXPECT_EQ(languages->geometry().topLeft(), QPoint(10, 20));
        EXPECT_EQ(languages->width(), 150);
        // Qt hides a widget when its parent changes, so the control has to be shown again after
        // its return.
        EXPECT_TRUE(languages->isVisible());
    }
    // Without a lent control: a list of the items, the first selected.
    QString chosen;
    WhenModal([&](QWidget* w) {
        auto* combo = w->findChild<QComboBox*>("ComboBox");
        EXPECT_EQ(combo->currentText(), "Boleto");
        combo->setCurrentIndex(2);
        Click(w, "OK");
    });
    EXPECT_TRUE(dialogs.InputCombo("Cobrança", "Escolha:", {"Boleto", "Carnê", "Fatura"}, chosen));
    EXPECT_EQ(chosen, "Fatura");
}

TEST_F(OptionWindowsTest, DateRangeRefusesAnEndBeforeTheStartAndAcceptsAnEqualOne) {
    // Cancelled at the start date: False, the end date as it was.
    const QDateTime before(QDate(2020, 1, 1), QTime(0, 0));
    options.DataFinalIntervalo = before;
    // Only one window is answered here: Cancel at the start date must end the call without asking
    // for the end date.
    WhenModal([&](QWidget* w) { Click(w, "Cancel"); });
    EXPECT_FALSE(options.PegaIntervaloDatas());
    EXPECT_EQ(options.DataFinalIntervalo, before);

    const QDate start(2026, 3, 10);
    QString refusal;
    bool stillOpen = false;
    QDate pickerAfter, calendarAfter;
    // Three callbacks are nested here, for the start window, the end window and the refusal. Each
    // is queued before the click that opens the next window.
    WhenModal([&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Intervalo de datas (Data Inicial)");
        EXPECT_FALSE(w->findChild<QTimeEdit*>("TimePicker")->isVisible());
        // The picker moves the calendar.
        w->findChild<QDateEdit*>("DatePicker")->setDate(start);
        EXPECT_EQ(w->findChild<QCalendarWidget*>("Calendar")->selectedDate(), start);
        Screenshot(*w, "date_range_start");
        WhenModal(
            [&](QWidget* end) {
                EXPECT_EQ(end->windowTitle(), "Intervalo de datas (Data Final)");
                auto* calendar = end->findChild<QCalendarWidget*>("Calendar");
                auto* picker = end->findChild<QDateEdit*>("DatePicker");
                // The end window opens on the start date just chosen, not on the end date left
                // from before.
                EXPECT_EQ(calendar->selectedDate(), start);
                // The calendar moves the picker.
                calendar->setSelectedDate(start.addDays(-2));
                // 8 March lies before the start on 10 March, so the OK below is refused.
                EXPECT_EQ(picker->date(), start.addDays(-2));
                Screenshot(*end, "date_range_end");
                WhenModal(
                    [&, end, picker, calendar](QWidget* message) {
                        refusal = message->findChild<QLabel*>("Message")->text();
                        Click(message, "OK");
                        // Put off until the message has closed and the end window has dealt with
                        // the refusal; read at once, the dates would not show its result.
                        QTimer::singleShot(0, end, [&, end, picker, calendar] {
                            stillOpen = end->isVisible();
                            pickerAfter = picker->date();
                            calendarAfter = calendar->selectedDate();
                            // An end equal to the start is accepted.
                            Click(end, "OK");
                        });
                    },
                    end);
                Click(end, "OK");
            },
            w);
        Click(w, "OK");
    });
    EXPECT_TRUE(options.PegaIntervaloDatas());
    EXPECT_EQ(refusal, "A data final tem que ser posterior a data inicial '10/03/2026'!");
    EXPECT_TRUE(stillOpen);
    // The refusal sets both widgets back to the start date, which is why the second OK passes
    // without a new choice.
    EXPECT_EQ(pickerAfter, start);
    EXPECT_EQ(calendarAfter, start);
    // Without a time picker in use, both ends are stored at midnight.
    EXPECT_EQ(options.DataInicialIntervalo, QDateTime(start, QTime(0, 0)));
    EXPECT_EQ(options.DataFinalIntervalo, QDateTime(start, QTime(0, 0)));
}

TEST_F(OptionWindowsTest, AnEndDateWithTimeStartsAtTheStartAndComparesTheTime) {
    const QDateTime start(QDate(2026, 3, 10), QTime(14, 30));
    QString refusal;
    WhenModal([&](QWidget* w) {
        auto* time = w->findChild<QTimeEdit*>("TimePicker");
        EXPECT_TRUE(time->isVisible());
        EXPECT_EQ(time->time(), QTime(14, 30));
        EXPECT_EQ(w->findChild<QCalendarWidget*>("Calendar")->selectedDate(), start.date());
        // The same day but before 14:30, so a comparison of dates alone would let it through.
        time->setTime(QTime(13, 0));
        WhenModal(
            [&, w, time](QWidget* message) {
                refusal = message->findChild<QLabel*>("Message")->text();
                Click(message, "OK");
                QTimer::singleShot(0, w, [w, time] {
                    time->setTime(QTime(16, 0));
                    Click(w, "OK");
                });
            },
            w);
        Click(w, "OK");
    });
    QDateTime chosen;
    // start serves twice: the pickers open on it, and it is the limit that the choice is compared
    // with.
    EXPECT_TRUE(dialogs.IntervaloDatasWin(false, true, start, chosen));
    // With times in use, the refusal names the limit down to the seconds.
    EXPECT_EQ(refusal, "A data final tem que ser posterior a data inicial '10/03/2026 14:30:00'!");
    EXPECT_EQ(chosen, QDateTime(start.date(), QTime(16, 0)));
}

TEST_F(OptionWindowsTest, NewPasswordRefusalKeepsTheWindowAndWhatWasTyped) {
    QString current, password;
    std::vector<QString> refusals;
    std::vector<QString> typedAfter;
    QPointer<QWidget> window;
    // Each refusal is answered, then what stayed in the boxes is noted and
    // the next typing tried.
    std::function<void(int)> answer = [&](int round) {
        // Skips the password window, which is still the active modal widget until its refusal
        // appears.
        WhenModal(
            [&, round](QWidget* message) {
                refusals.push_back(message->findChild<QLabel*>("Message")->text());
                Click(message, "OK");
                QTimer::singleShot(0, window, [&, round] {
                    ASSERT_TRUE(window->isVisible());
                    auto* first = window->findChild<QLineEdit*>("NewPassword");
                    auto* second = window->findChild<QLineEdit*>("Confirmation");
                    // Taken before anything new is typed, so it shows what the refusal left in the
                    // boxes.
                    typedAfter.push_back(window->findChild<QLineEdit*>("CurrentPassword")->text() + "/" +
                                         first->text() + "/" + second->text());
                    // Round 0 follows the refusal for length and types eight characters that
                    // differ in the last one. Round 1 follows the refusal for the mismatch and
                    // corrects it, so no further message comes.
                    if (round == 0) {
                        first->setText("abcdefgh");
                        second->setText("abcdefgx");
                        // Queued before the click on OK, because that click does not return until
                        // the second refusal has been answered.
                        answer(1);
                    } else {
                        second->setText("abcdefgh");
                    }
                    Click(window, "OK");
                });
            },
            window);
    };
    WhenModal([&](QWidget* w) {
        window = w;
        auto* first = w->findChild<QLineEdit*>("NewPassword");
        auto* second = w->findChild<QLineEdit*>("Confirmation");
        EXPECT_EQ(first->maxLength(), kPasswordMaxLength);
        EXPECT_EQ(second->echoMode(), QLineEdit::Password);
        w->findChild<QLineEdit*>("CurrentPassword")->setText("velha");
        // Three characters against a minimum of eight, and the same in both boxes, so only the
        // length can be refused.
        first->setText("abc");
        second->setText("abc");
        Screenshot(*w, "new_password");
        answer(0);
        Click(w, "OK");
    });
    EXPECT_TRUE(dialogs.NewPassword("Trocar Senha", 8, true, current, password));
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[0], "A nova senha deve ter pelo menos 8 caracteres.");
    EXPECT_EQ(refusals[1], "A nova senha e a confirmação não são iguais.");
    // Nothing was cleared: all three boxes, the current password included, keep their text through
    // both refusals.
    EXPECT_EQ(typedAfter, (std::vector<QString>{"velha/abc/abc", "velha/abcdefgh/abcdefgx"}));
    EXPECT_EQ(current, "velha");
    EXPECT_EQ(password, "abcdefgh");
}

}  // namespace
}  // namespace quarvel
