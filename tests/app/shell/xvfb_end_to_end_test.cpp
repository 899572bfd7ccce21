// The program's desk under a real X server (scripts/xvfb_run.sh starts Xvfb
// at 1366 x 768 and runs this test with QT_QPA_PLATFORM=xcb; elsewhere it is
// skipped): a new hotel's administrator starts it, logs in, makes a backup,
// restores it, verifies and repairs the file, changes the language to
// English and back, and closes it, every window through its widgets. After
// each step the main window answers; while Portuguese is in force no
// visible text is English (a text of translations/en.csv's English column,
// or one of Qt's own English words). Screenshots of each step are kept.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QSet>
#include <QTest>
#include <QTreeWidget>

#include "app/program/desktop.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/modal_driver.h"
#include "tests/support/build_paths.h"
#include "tools/langgen/marked_phrases.h"

namespace quarvel {
namespace {

using vrd::test::ClickButton;
using vrd::test::ModalDriver;
using vrd::test::TypeInto;

const QString kAdminPassword = QStringLiteral("Hotel#2026x");

QString Plain(QString text) { return text.remove(QLatin1Char('&')).trimmed(); }

// The English a Portuguese screen must not show.
QSet<QString> EnglishWords() {
    QSet<QString> english;
    QFile csv(QString::fromUtf8(VRD_SOURCE_DIR) + "/translations/en.csv");
    EXPECT_TRUE(csv.open(QIODevice::ReadOnly));
    for (const auto& [pt, en] : langgen::ReadCsv(csv.readAll().toStdString())) {
        const QString p = Plain(QString::fromStdString(pt)), e = Plain(QString::fromStdString(en));
        if (e.size() > 2 && e != p) english.insert(e);
    }
    for (const char* qt : {"Cancel", "Yes", "No", "Look in:", "File name:", "Files of type:", "Save", "Open",
                           "Choose", "Back", "Forward", "Parent Directory", "Create New Folder", "Detail View",
                           "List View", "Name", "Size", "Type", "Date Modified"})
        english.insert(QString::fromLatin1(qt));
    return english;
}

// Every text a user sees in the window: its title, labels, buttons,
// groups, combo boxes, menus and column headers.
QStringList ShownTexts(QWidget& w) {
    QStringList texts{w.windowTitle()};
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (!c->isVisibleTo(&w)) continue;
        if (auto* l = qobject_cast<QLabel*>(c)) texts << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(c)) texts << b->text();
        if (auto* g = qobject_cast<QGroupBox*>(c)) texts << g->title();
        if (auto* combo = qobject_cast<QComboBox*>(c)) texts << combo->currentText();
        if (auto* tree = qobject_cast<QTreeWidget*>(c); tree != nullptr && tree->headerItem() != nullptr)
            for (int i = 0; i < tree->columnCount(); ++i) texts << tree->headerItem()->text(i);
        if (auto* bar = qobject_cast<QMenuBar*>(c))
            for (QAction* a : bar->actions()) texts << a->text();
    }
    return texts;
}

class Scanner {
public:
    // While set, every window seen is scanned for English.
    bool portuguese = true;
    void Scan(QWidget& w, const QString& step) {
        if (!portuguese) return;
        for (const QString& t : ShownTexts(w))
            if (english_.contains(Plain(t)))
                ADD_FAILURE() << step.toStdString() << ": English \"" << t.toStdString() << "\" in "
                              << w.objectName().toStdString();
    }

private:
    QSet<QString> english_ = EnglishWords();
};

// Clicks the message dialog's button named answer after scanning it.
std::function<void(QWidget&)> Answer(Scanner& scan, const char* answer, const char* step) {
    return [&scan, answer, step](QWidget& w) {
        scan.Scan(w, step);
        vrd::test::SaveScreenshot(w.grab().toImage(), QString("xvfb_") + step);
        ClickButton(w, answer);
    };
}

TEST(XvfbEndToEndTest, AnAdministratorsFirstDayUnderARealXServer) {
    test::ShellApp();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "runs under Xvfb (scripts/xvfb_run.sh)";
    vrd::test::AppEnvironment env;
    Scanner scan;
    DesktopDesk desk;
    desk.Svc().Config().WriteString("Config", "IncPass", "1");
    ModalDriver driver;
    // Start and log in: the administrator's password is chosen, then typed.
    driver.Then("NewPassword", [&](QWidget& w) {
        scan.Scan(w, "password");
        TypeInto(w, "NewPassword", kAdminPassword);
        TypeInto(w, "Confirmation", kAdminPassword);
        ClickButton(w, "OK");
    });
    driver.Then("MessageDlg", Answer(scan, "OK", "first_start"));
    driver.Then("LoginWindow", [&](QWidget& w) {
        scan.Scan(w, "login");
        vrd::test::SaveScreenshot(w.grab().toImage(), "xvfb_login");
        TypeInto(w, "EditUsuario", "pelvon");
        TypeInto(w, "EditSenha", kAdminPassword);
        ClickButton(w, "btOK");
    });
    driver.Then("MessageDlg", Answer(scan, "OK", "welcome"));
    ASSERT_TRUE(desk.Start());
    driver.Verify();
    QWidget& window = *desk.Window();
    window.resize(1366, 740);
    auto after = [&](const char* step) {
        driver.Verify();
        EXPECT_TRUE(window.isEnabled()) << step;
        scan.Scan(window, step);
        vrd::test::SaveScreenshot(window.grab().toImage(), QString("xvfb_main_after_") + step);
    };
    auto run = [&](const char* item) { desk.Context().Menu().Find(item)->OnClick(); };
    after("login");

    // A backup into a file the user names.
    const QString archive = env.DataFolder() + "manual.zip";
    driver.Then("GroupBoxDialog", [&](QWidget& w) {
        scan.Scan(w, "backup_options");
        w.findChild<QRadioButton*>("Option0")->setChecked(true);
        ClickButton(w, "OK");
    });
    driver.Then("SaveFile", [&](QWidget& w) {
        scan.Scan(w, "backup_file");
        vrd::test::SaveScreenshot(w.grab().toImage(), "xvfb_save_file");
        // Typed into Qt's own file dialog, as the user types it.
        auto* name = w.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(archive);
        QMetaObject::invokeMethod(&w, "accept");
    });
    driver.Then("MessageDlg", Answer(scan, "OK", "backup_done"));
    run("BackUp");
    after("backup");
    EXPECT_TRUE(QFile::exists(archive)) << QDir(env.DataFolder()).entryList().join(' ').toStdString();

    // The restore of the day's backup from the backups list.
    driver.Then("GroupBoxDialog", [&](QWidget& w) {
        w.findChild<QRadioButton*>("Option1")->setChecked(true);
        ClickButton(w, "OK");
    });
    driver.Then("FileSearchWindow", [&](QWidget& w) {
        auto* list = w.findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < 200 && list->topLevelItemCount() == 0; ++i) QTest::qWait(10);
        ASSERT_GT(list->topLevelItemCount(), 0);
        list->setCurrentItem(list->topLevelItem(0));
        scan.Scan(w, "backups_list");
        vrd::test::SaveScreenshot(w.grab().toImage(), "xvfb_backups_list");
        ClickButton(w, "BtnOpen");
    });
    driver.Then("MessageDlg", Answer(scan, "Yes", "restore_question"));
    driver.Then("MessageDlg", Answer(scan, "OK", "restore_done"));
    run("BackUp");
    after("restore");

    // Verify and repair.
    driver.Then("MessageDlg", Answer(scan, "Yes", "repair_question"));
    driver.Then("MessageDlg", Answer(scan, "OK", "repair_done"));
    run("VerificarRepararBD");
    after("repair");

    // English, then Portuguese again.
    auto language = [&](int list, const char* step) {
        driver.Then("InputCombo", [&, list](QWidget& w) {
            auto* combo = w.findChild<QComboBox*>("ComboIdiomaDestino");
            ASSERT_NE(combo, nullptr);
            combo->setCurrentIndex(list);
            ClickButton(w, "OK");
        });
        driver.Then("MessageDlg", Answer(scan, "OK", step));
        run("Idioma");
    };
    scan.portuguese = false;
    language(TranslationLookup::kDefaultList, "english");
    after("english");
    language(TranslationLookup::kBaseList, "portuguese");
    scan.portuguese = true;
    after("portuguese");

    // Closing ends the program.
    window.close();
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace quarvel
