// The shared dialogs on Qt's standard dialogs, answered by clicking their
// buttons offscreen.

#include "app/services/ui/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/services/translation.h"
#include "tests/app/services/ui/offscreen_app.h"

namespace quarvel {
namespace {

using test::App;
using test::Screenshot;

// Runs act on the modal dialog as soon as it is shown.
void WhenModal(std::function<void(QWidget*)> act) {
    // Has to be called before the dialog is opened, because the opening call blocks until the
    // dialog closes. The timer then fires from the dialog's own event loop, every 10 ms, until a
    // modal widget is found.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // The timer is stopped before act runs, so that an event loop started inside act
            // cannot run it a second time. It is deleted later, not at once, because its own
            // signal is still being delivered.
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start(10);
}

class QtDialogsTest : public ::testing::Test {
protected:
    QApplication& app = App();
    TranslationLookup lang{[] { return false; }};
    QtDialogs dialogs;
    void SetUp() override {
        lang.ListLangDicionario[28].Items = {"Confirme", "Problema encontrado!"};
        lang.ListLangDicionario[18].Items = {"Confirm", ""};
        lang.ResgataCarregaLangListas(false);
        dialogs.SetTranslation(&lang);
    }
};

TEST_F(QtDialogsTest, NewPasswordNeedsTwoEqualTypingsOfTheMinimumLength) {
    QString current, password;
    WhenModal([](QWidget* w) {
        const auto edits = w->findChildren<QLineEdit*>();
        ASSERT_EQ(edits.size(), 3);
        auto* ok = w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        edits[0]->setText("velha");
        // Equal but too short, 3 characters against a minimum of 6, keeps OK disabled. Next, one
        // long typing against the short one fails on equality, and only the third step meets both
        // rules.
        edits[1]->setText("abc");
        edits[2]->setText("abc");
        EXPECT_FALSE(ok->isEnabled());
        edits[1]->setText("abcdef");
        EXPECT_FALSE(ok->isEnabled());
        edits[2]->setText("abcdef");
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    EXPECT_TRUE(dialogs.NewPassword("Trocar senha", 6, true, current, password));
    EXPECT_EQ(current, "velha");
    EXPECT_EQ(password, "abcdef");
}

}  // namespace
}  // namespace quarvel
