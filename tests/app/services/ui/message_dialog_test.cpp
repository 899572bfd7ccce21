// The shared message dialog on its own window, with a fast "second": the
// buttons and answers, the captions of the kinds, and the countdown of a
// dialog that closes itself (also inside another one).

#include "app/services/ui/message_dialog_window.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/services/message_dialog.h"
#include "app/services/translation.h"
#include "app/services/ui/qt_dialogs.h"
#include "tests/app/services/ui/offscreen_app.h"

namespace quarvel {
namespace {

using test::App;
using test::WhenModal;

// Runs ShowMessageDlg on real widgets with a "second" of 30 ms, so a countdown from 30 lasts about
// one real second. The call blocks until the dialog closes; the clicks and recordings are
// therefore queued first with WhenModal, often followed by a single-shot timer tied to the dialog.
// LabelRecorder samples the label while the dialog is up, and ExpectCountingDown judges the
// numbers found in the samples. Timer1 and Timer2 are the dialog's own countdown timers, present
// only when seconds were asked for. The last test checks the text and answer rules without a
// window.
constexpr int kSecondMs = 30;

// Every text the dialog's label shows, in order, while it is up.
class LabelRecorder {
public:
    // Call it once the dialog is visible, as WhenModal does, since hidden dialogs are not sampled.
    // The first sample is taken at once to catch the plain text before the first tick.
    void Watch(QWidget* dialog) {
        dialog_ = dialog;
        label_ = dialog->findChild<QLabel*>("Message");
        Take();
        QObject::connect(&poll_, &QTimer::timeout, [this] { Take(); });
        poll_.start(1);
    }
    void Stop() { poll_.stop(); }
    // The counters of the countdown lines, in order.
    std::vector<int> Counters(const QString& text) const {
        std::vector<int> counters;
        const QString head = "Esta mensagem se fechará automaticamente em ";
        for (const QString& t : texts) {
            // The plain message shown before the first tick carries no counter and is skipped.
            if (!t.startsWith(head)) continue;
            const qsizetype end = t.indexOf(" segundo(s).\r");
            // The searched piece is 13 characters long with its carriage return, so what follows
            // must be just the message. If a tick put its line in front of the previous one, the
            // old line would show up here.
            EXPECT_EQ(t.mid(end + 13), text) << "the line piled up: " << t.toStdString();
            // The digits stand between the head and the found piece: "... em 30 segundo(s)." gives
            // 30.
            counters.push_back(t.mid(head.size(), end - head.size()).toInt());
        }
        return counters;
    }
    std::vector<QString> texts;

private:
    void Take() {
        // The guarded pointers turn null when the dialog is destroyed, so a poll after the close
        // does nothing.
        if (!label_ || !dialog_ || !dialog_->isVisible()) return;
        // Only changes are kept; polling each millisecond would otherwise store the same text many
        // times per tick.
        if (texts.empty() || texts.back() != label_->text()) texts.push_back(label_->text());
    }
    QPointer<QWidget> dialog_;
    QPointer<QLabel> label_;
    QTimer poll_;
};

// Demands an unbroken countdown: from 30, the counters 30, 29, 28 pass, while 30, 28 fail because
// a number was left out.
void ExpectCountingDown(const std::vector<int>& counters, int from) {
    ASSERT_FALSE(counters.empty());
    EXPECT_EQ(counters.front(), from);
    for (size_t i = 1; i < counters.size(); ++i) EXPECT_EQ(counters[i], counters[i - 1] - 1) << "at " << i;
    // A loaded machine may skip ticks before the dialog closes, so how far the
    // count got is not asserted; the last tick may meet the close and show 0.
    EXPECT_GE(counters.back(), 0);
}

class MessageDialogTest : public ::testing::Test {
protected:
    QApplication& app = App();
    TranslationLookup lang{[] { return false; }};
    QtDialogs dialogs;
    void SetUp() override {
        // The cases below expect a mix: "&Sim" shows as "&Yes" while "&Não" stays as it is, so
        // each caption is looked up by itself.
        lang.ListLangDicionario[28].Items = {"Confirme", "&Sim", "&Não", "&Cancelar"};
        lang.ListLangDicionario[18].Items = {"Confirm", "&Yes", "", "&Cancel"};
        lang.ResgataCarregaLangListas(false);
        // The dialogs keep working with this lookup during the tests; lang is declared before them
        // and so is destroyed after them.
        dialogs.SetTranslation(&lang);
        dialogs.SetSecondLength(kSecondMs);
    }
};

TEST_F(MessageDialogTest, ButtonsAnswerAndKindsGiveTheCaption) {
    // Expected as the caption of the kMsgCustom case, which has no caption of its own.
    QCoreApplication::setApplicationName("Perdanova");
    // The object names stay the same in each language and are used for pressing; the captions are
    // the translated texts.
    struct Case {
        int kind;
        int buttons;
        const char* press;  // a button name, or "" for Escape
        int answer;
        QString caption;
        QStringList names;
        QStringList captions;
    };
    const Case cases[] = {
        {kMsgConfirme, kButtonsYesNo, "Yes", kAnswerYes, "Confirm", {"Yes", "No"}, {"&Yes", "&Não"}},
        {kMsgConfirme, kButtonsYesNo, "No", kAnswerNo, "Confirm", {"Yes", "No"}, {"&Yes", "&Não"}},
        {kMsgConfirme, kButtonsYesNo, "", kAnswerNo, "Confirm", {"Yes", "No"}, {"&Yes", "&Não"}},
        {kMsgProblema, kButtonsOK, "OK", kAnswerOK, "Problema encontrado!", {"OK"}, {"&OK"}},
        {kMsgInformacao, kButtonsOK, "", kAnswerOK, "Informação", {"OK"}, {"&OK"}},
        {kMsgAtencao, kButtonsYesNoCancel, "Cancel", kAnswerCancel, "Atenção", {"Yes", "No", "Cancel"},
         {"&Yes", "&Não", "&Cancel"}},
        {kMsgAtencao, kButtonsOKCancel, "", kAnswerCancel, "Atenção", {"OK", "Cancel"}, {"&OK", "&Cancel"}},
        {kMsgAtencao, kButtonsRetry, "Retry", kAnswerRetry, "Atenção", {"Retry"}, {"&Repetir"}},
        {kMsgCustom, 1 << 9 | 1 << 8 | 1 << 7, "NoToAll", kAnswerNoToAll, "Perdanova", {"All", "NoToAll", "YesToAll"},
         {"&Todos", "Não &para Todos", "Sim para To&dos"}},
    };
    for (const Case& c : cases) {
        QString caption;
        QStringList names, captions;
        bool waited = true;
        WhenModal([&](QWidget* w) {
            caption = w->windowTitle();
            // The lists are compared as a whole, so the order of the buttons is checked along with
            // their names.
            for (QPushButton* b : w->findChildren<QPushButton*>()) {
                names << b->objectName();
                captions << b->text();
            }
            // These calls pass no seconds, so neither countdown timer may exist.
            waited = w->findChild<QObject*>("Timer1") == nullptr && w->findChild<QObject*>("Timer2") == nullptr;
            if (*c.press == '\0')
                QTest::keyClick(w, Qt::Key_Escape);
            else
                w->findChild<QPushButton*>(c.press)->click();
        });
        EXPECT_EQ(dialogs.ShowMessageDlg("Deseja sair?", c.kind, c.buttons), c.answer) << c.press;
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(captions, c.captions);
        EXPECT_TRUE(waited);
    }
}

TEST_F(MessageDialogTest, WithoutSecondsThereIsNoCountdownAndTheDialogWaits) {
    // Zero and a negative number both mean that there is no countdown.
    for (int seconds : {0, -5}) {
        LabelRecorder recorder;
        WhenModal([&](QWidget* w) {
            recorder.Watch(w);
            EXPECT_EQ(w->findChild<QObject*>("Timer1"), nullptr);
            // Longer than a countdown of one "second" would take.
            QTimer::singleShot(4 * kSecondMs, w, [w] { w->findChild<QPushButton*>("Yes")->click(); });
        });
        EXPECT_EQ(dialogs.ShowMessageDlg("Confirma?", kMsgConfirme, kButtonsYesNo, seconds), kAnswerYes);
        // The recorder stores each change, so a single entry shows that the label stayed the same
        // the whole time.
        EXPECT_EQ(recorder.texts, std::vector<QString>{"Confirma?"});
    }
}

TEST_F(MessageDialogTest, ACountdownClosesWithNoAfterSecondsPlusOne) {
    LabelRecorder recorder;
    QString focused;
    WhenModal([&](QWidget* w) {
        recorder.Watch(w);
        // Noted while the dialog lives; the window is gone once the call returns.
        if (QWidget* f = w->focusWidget()) focused = f->objectName();
    });
    // Started before the call to cover the dialog's whole life. 31 "seconds" of 30 ms are 930 ms,
    // or about 884 ms when 5% early, still above the floor of 870 ms checked below.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(dialogs.ShowMessageDlg("Fechar o caixa?", kMsgConfirme, kButtonsYesNo, 30), kAnswerNo);
    // It closes at 31 "seconds"; a coarse timer may fire up to 5% early, never two "seconds".
    EXPECT_GE(clock.elapsed(), 29 * kSecondMs);
    recorder.Stop();
    EXPECT_EQ(focused, "No");
    // The plain text first: the first tick comes one "second" after the call.
    ASSERT_FALSE(recorder.texts.empty());
    EXPECT_EQ(recorder.texts.front(), "Fechar o caixa?");
    ExpectCountingDown(recorder.Counters("Fechar o caixa?"), 30);

    // Also without a No button, the answer is No.
    QPointer<QObject> closer;
    // Nothing is pressed here, so only the countdown can end the dialog.
    WhenModal([&](QWidget* w) { closer = w->findChild<QObject*>("Timer1"); });
    EXPECT_EQ(dialogs.ShowMessageDlg("Aviso", kMsgInformacao, kButtonsOK, 1), kAnswerNo);
    EXPECT_TRUE(closer.isNull());
}

TEST_F(MessageDialogTest, YesBeforeTheEndAnswersYesAndTheTimersAreGone) {
    // These guarded pointers become null when the timers are destroyed, which is how their removal
    // is checked after the call.
    QPointer<QObject> closer, ticker;
    LabelRecorder recorder;
    WhenModal([&](QWidget* w) {
        recorder.Watch(w);
        closer = w->findChild<QObject*>("Timer1");
        ticker = w->findChild<QObject*>("Timer2");
        // Comes after 75 ms: the ticks at 30 and 60 ms have passed, and the end at 930 ms is far
        // away.
        QTimer::singleShot(kSecondMs * 5 / 2, w, [w] { w->findChild<QPushButton*>("Yes")->click(); });
    });
    EXPECT_EQ(dialogs.ShowMessageDlg("Sair?", kMsgConfirme, kButtonsYesNo, 30), kAnswerYes);
    EXPECT_TRUE(closer.isNull());
    EXPECT_TRUE(ticker.isNull());
    const std::vector<int> counters = recorder.Counters("Sair?");
    ASSERT_FALSE(counters.empty());
    EXPECT_EQ(counters.front(), 30);
    // On time the last counter would be 29; the bound of 27 leaves room for a late click.
    EXPECT_GE(counters.back(), 27);
}

TEST_F(MessageDialogTest, ANestedSelfClosingDialogLeavesTheOuterCountdownIntact) {
    // A longer second here: the inner dialog lives two of them, and a busy
    // machine must still let the recorders see it before it closes.
    constexpr int kSecond = 150;
    dialogs.SetSecondLength(kSecond);
    LabelRecorder outer, inner;
    int innerAnswer = 0;
    QPointer<QWidget> outerDialog;
    WhenModal([&](QWidget* w) {
        outerDialog = w;
        outer.Watch(w);
        // Fires at 225 ms, between the outer dialog's first tick at 150 and its second at 300. The
        // inner one then lives three "seconds", 450 ms, and closes near 675, well before the outer
        // end at 1350.
        QTimer::singleShot(kSecond * 3 / 2, w, [&] {
            // The outer dialog is still the active modal widget at this moment, so without the
            // skip the recorder would attach to it.
            WhenModal([&](QWidget* in) { inner.Watch(in); }, outerDialog);
            innerAnswer = dialogs.ShowMessageDlg("Interna", kMsgAtencao, kButtonsYesNo, 2);
        });
    });
    EXPECT_EQ(dialogs.ShowMessageDlg("Externa", kMsgConfirme, kButtonsYesNo, 8), kAnswerNo);
    EXPECT_EQ(innerAnswer, kAnswerNo);
    ExpectCountingDown(inner.Counters("Interna"), 2);
    // The outer count has to run on without a gap while the inner dialog is open, and must not
    // pick up the inner text.
    ExpectCountingDown(outer.Counters("Externa"), 8);
}

TEST_F(MessageDialogTest, ScreenshotOfAConfirmationDuringItsCountdown) {
    WhenModal([&](QWidget* w) {
        // Comes after 45 ms, past the first tick at 30, so the picture holds the countdown line.
        QTimer::singleShot(kSecondMs * 3 / 2, w, [w] {
            test::Screenshot(*w, "message_dialog_countdown");
            w->findChild<QPushButton*>("No")->click();
        });
    });
    EXPECT_EQ(dialogs.ShowMessageDlg("Deseja realmente excluir a reserva do apartamento 12?", kMsgConfirme,
                                     kButtonsYesNo, 30),
              kAnswerNo);
}

TEST(MessageDialogRulesTest, CountdownLineAndEscape) {
    // Without a lookup the line comes out in Portuguese. The carriage return, character 13, is the
    // one LabelRecorder searches for.
    EXPECT_EQ(CountdownText(nullptr, 5, "Texto"),
              QString("Esta mensagem se fechará automaticamente em 5 segundo(s).") + QChar(13) + "Texto");
    EXPECT_EQ(EscapeAnswer(kButtonsYesNo), kAnswerNo);
    EXPECT_EQ(EscapeAnswer(kButtonsYesNoCancel), kAnswerCancel);
    EXPECT_EQ(EscapeAnswer(kButtonsOK), kAnswerOK);
    // Retry alone still answers Cancel on Escape, though no such button is shown; a lone OK
    // answers OK.
    EXPECT_EQ(EscapeAnswer(kButtonsRetry), kAnswerCancel);
    EXPECT_FALSE(KindCaption(kMsgCustom).has_value());
}

}  // namespace
}  // namespace quarvel
