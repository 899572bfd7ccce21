// Every window of the program, in Portuguese and in English, at the default
// font: no label, button, combo box, group or title shows its text cut off
// (tests/support/app/cut_text.h). The desk starts as the program starts it;
// each window is opened as the user opens it (its menu item, the shared
// dialogs, the windows the user access shows), checked, pictured among the
// artefacts and closed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>

#include "app/access/ui/login_window.h"
#include "app/admin/ui/file_search_window.h"
#include "app/shell/access_glue.h"
#include "app/program/desktop.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/cut_text.h"

namespace quarvel {
namespace {

// While it lives, every modal window that comes up is checked, pictured
// and closed as its user would close it.
class WindowWalker {
public:
    explicit WindowWalker(QString language) : language_(std::move(language)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(5);
    }

    // Checks and pictures a window that is not modal (the main window).
    void Visit(QWidget& w, const QString& name) {
        const std::vector<vrd::test::CutText> cut = vrd::test::FindCutTexts(w);
        if (!cut.empty()) found[name] = vrd::test::Describe(cut);
        test::Screenshot(w, "fit_" + language_ + "_" + name);
        ++visited;
    }

    std::map<QString, QString> found;
    int visited = 0;

private:
    void Tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) return;
        // A dialog made on the stack may take the address of one before:
        // the mark is on the window itself.
        if (!modal->property("fitVisited").toBool()) {
            modal->setProperty("fitVisited", true);
            QString name = modal->objectName().isEmpty() ? QString::fromLatin1(modal->metaObject()->className())
                                                         : modal->objectName();
            int n = 2;
            const QString base = name;
            while (names_.contains(name)) name = base + QString::number(n++);
            names_.insert(name);
            Visit(*modal, name);
        }
        Close(*modal);
    }
    // The way out each window offers: its cancel or close button, else
    // its answer No or OK, else Escape.
    static void Close(QWidget& w) {
        for (const char* name : {"Cancel", "BtCancelar", "No", "BtExit", "BtFechar", "BtnFechar", "btFechar",
                                 "BtnClose", "OK", "BtOK", "Ok"}) {
            auto* b = w.findChild<QPushButton*>(QLatin1String(name));
            if (b != nullptr && b->isVisible() && b->isEnabled()) {
                b->click();
                return;
            }
        }
        if (auto* d = qobject_cast<QDialog*>(&w)) d->reject();
    }

    QString language_;
    QTimer timer_;
    QSet<QString> names_;
};

// The menu items that open a window, in the menu's order.
const char* const kWindowItems[] = {"SimboloMonetario", "FormatoData", "Idioma",   "Traducao", "Sobre",
                                    "Calculadora1",     "BackUp",      "LogSis",   "CadUsers", "PerfUsers",
                                    "TrocSenha",        "CorreioUsuarios", "ConfiguracaoLogoff"};

void WalkEveryWindow(bool english) {
    test::ShellApp();
    vrd::test::AppEnvironment env;
    if (english) env.ForgetLanguage();
    DesktopDesk desk;
    ASSERT_TRUE(desk.Start());
    Services& services = desk.Svc();
    ASSERT_EQ(services.Lang().LangAtual, english ? TranslationLookup::kDefaultList : TranslationLookup::kBaseList);
    // The user access's windows are the administrator's.
    AccessGlue& access = *desk.Access();
    access.AccessControl.InsertUser("pelvon", "Admin#2026x", "Gerente D'Ávila", "gerente@hotel.test", 0, true);
    access.AccessControl.ActiveUser.IdUser = 1;
    access.AccessControl.ActiveUser.Login = "pelvon";
    access.AccessControl.ActiveUser.Nome = QString::fromUtf8("Gerente D'Ávila");
    desk.Context().DM()->UsuarioLogado = true;
    for (const auto& item : desk.Context().Menu().Items()) {
        item->Enabled = true;
        item->Visible = true;
    }
    WindowWalker walker(english ? "en" : "pt");
    desk.Window()->resize(1366, 768);
    walker.Visit(*desk.Window(), "HOTELJanelaMenuPrincipal");
    for (const char* item : kWindowItems) {
        SCOPED_TRACE(item);
        desk.Context().Menu().Find(item)->OnClick();
    }
    // The shared dialogs.
    Dialogs& dlg = services.Dlg();
    dlg.ShowMessageDlg(services.Tr(Pt("Deseja gravar as configurações de idioma?")), kMsgConfirme, kButtonsYesNo);
    services.Options().GroupBoxDialog("BackUpOPC");
    services.Options().GroupBoxDialog("RedeOPC");
    services.Options().GroupBoxDialog("DecryptErrorOPC");
    QString text;
    dlg.InputMaskWin(services.Tr(Pt("Atenção Administrador do Sistema")), services.Tr(Pt("Digite o seu endereço de E-Mail")),
                     QString(), text, false);
    QDateTime chosen;
    dlg.IntervaloDatasWin(true, true, QDateTime::currentDateTime(), chosen);
    dlg.InputBox(services.Tr(Pt("Mapear Unidade de Rede")), services.Tr(Pt("Usuário:")), text);
    dlg.MessageBox(services.Tr(Pt("Deseja gravar as configurações de idioma?")), services.Tr(Pt("Perdanova")),
                   kButtonsYesNo);
    QString current, password;
    dlg.NewPassword(services.Tr(Pt("Senha")), 6, true, current, password);
    desk.AdminWindows()->NewBuscWinProcF("Normal", "*.VRD", true, false, services.Tr(Pt("Banco de Dados")));
    desk.AdminWindows()->NewBuscWinProcF("Backup", "QuarvelBackup*.zip", false, false,
                                         services.Tr(Pt("Arquivo de Backup")));
    // The login window of a logoff.
    {
        LoginWindow login(access.AccessControl);
        login.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
        walker.Visit(login, "LoginWindow");
        login.Close();
    }
    EXPECT_GE(walker.visited, 20);
    for (const auto& [window, lines] : walker.found)
        ADD_FAILURE() << (english ? "English " : "Portuguese ") << window.toStdString() << ":\n" << lines.toStdString();
    desk.Context().DM()->UsuarioLogado = false;
}

TEST(WindowsFitTest, EveryWindowInPortugueseShowsItsTextsWhole) { WalkEveryWindow(false); }

TEST(WindowsFitTest, EveryWindowInEnglishShowsItsTextsWhole) { WalkEveryWindow(true); }

}  // namespace
}  // namespace quarvel
