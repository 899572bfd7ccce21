// The first scripted run of the program's user access, with its real
// objects offscreen on temporary XDG folders: the desk and its main window,
// the shared dialogs answered by script, the real login window typed into
// through the modal driver. From an empty data folder to a receptionist who
// sees only what the administrator allowed (added through the users window,
// her notice mailed to a fake relay), who changes her password, which the
// administrator then sets anew; then three wrong passwords. No typed
// password reaches the log or a mail.

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QComboBox>
#include <QTableView>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "app/services/text.h"
#include "app/program/desktop.h"
#include "engine/sql/session/database.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/app_environment.h"
#include "tests/support/app/modal_driver.h"
#include "tests/support/app/scripted_dialogs.h"
#include "tests/support/net/fake_smtp_server.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

using vrd::test::ClickButton;
using vrd::test::DialogAnswer;
using vrd::test::DialogKind;
using vrd::test::ModalDriver;
using vrd::test::TypeInto;

const QString kAdminPassword = QStringLiteral("Adm1n-Perdanova");
const QString kDeskPassword = QStringLiteral("Recep-2026!");
const QString kDeskChanged = QStringLiteral("Balcao&Sol-9");
const QString kDeskReset = QStringLiteral("Reset#Gerente4");
const QStringList kWrongPasswords = {"chute-um-1", "chute-dois-2", "chute-tres-3"};

const char* const kSecurityItems[] = {"CadUsers", "PerfUsers", "LogSis", "TrocSenha", "CorreioUsuarios", "EfetLogoff"};

class AccessEndToEndTest : public ::testing::Test {
protected:
    GuardedApplication& app = test::ShellApp();
    vrd::test::AppEnvironment env;
    // The hotel's mail relay, for the account notices.
    vrd::test::TempDir dir;
    vrd::test::TlsIdentity identity{dir.File("ca.pem")};
    vrd::test::FakeSmtpServer server{identity, [] {
                                         vrd::test::SmtpServerOptions o;
                                         o.Connections = 10;
                                         o.LifeMs = 600000;
                                         return o;
                                     }()};

    void ConfigureMail(Settings& settings) {
        settings.WriteString("Mail", "Host", "127.0.0.1");
        settings.WriteInteger("Mail", "Port", server.Port());
        settings.WriteString("Mail", "User", "desk@hotel.test");
        settings.WriteString("Mail", "Password", "relay-password");
        settings.WriteString("Mail", "Address", "desk@hotel.test");
        settings.WriteString("Web", "CAFile", QString::fromStdString(identity.CaFile()));
        settings.WriteInteger("Web", "ConnectTimeout", 10);
        settings.WriteInteger("Web", "TotalTimeout", 30);
    }
    // The subjects of the mails received, once n have come.
    QStringList Subjects(size_t n) {
        QElapsedTimer clock;
        clock.start();
        while (server.Mails().size() < n && clock.elapsed() < 20000) QTest::qWait(10);
        QStringList subjects;
        for (const auto& m : server.Mails()) subjects << m.Message.Header("subject");
        return subjects;
    }

    // One start of the program on the scripted dialogs.
    struct Run {
        vrd::test::ScriptedDialogs dialogs;
        DesktopDesk desk{&dialogs};
        AppContext& context = desk.Context();
        bool started = false;
        void Start() { started = desk.Start(); }
        TACDefine& Access() { return desk.Access()->AccessControl; }
        QString Config(const char* name) { return desk.Svc().Config().ReadString("Config", name); }
        QAction* Action(const char* name) { return desk.Window()->MenuAction(name); }
        std::vector<std::pair<int, QString>> Log() {
            std::vector<std::pair<int, QString>> lines;
            auto q = Access().OpenQuery("Select Nivel, MSG From ACLog");
            for (q->First(); !q->Eof(); q->Next())
                lines.emplace_back(q->FieldByName("Nivel").AsInteger(), FromEngine(q->FieldByName("MSG").AsString()));
            return lines;
        }
        int Rights() {
            auto q = Access().OpenQuery("Select Count(*) As N From ACPerms");
            return q->FieldByName("N").AsInteger();
        }
        // The login window: a login and a password typed, OK clicked.
        static void Login(ModalDriver& driver, const QString& user, const QString& password,
                          const char* screenshot = nullptr) {
            driver.Then("LoginWindow", [=](QWidget& w) {
                TypeInto(w, "EditUsuario", user);
                TypeInto(w, "EditSenha", password);
                if (screenshot != nullptr) vrd::test::SaveScreenshot(w.grab().toImage(), screenshot);
                ClickButton(w, "btOK");
            });
        }
        // The main window with the bar menu open, among the artefacts.
        void MenuScreenshot(const char* menuName, const char* picture) {
            THOTELJanelaMenuPrincipal& window = *desk.Window();
            auto* menu = window.findChild<QMenu*>(menuName);
            ASSERT_NE(menu, nullptr) << menuName;
            const QRect at = window.menuBar()->actionGeometry(menu->menuAction());
            menu->popup(window.menuBar()->mapToGlobal(at.bottomLeft()));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            vrd::test::SaveScreenshot(vrd::test::GrabWithMenu(window, menu), picture);
            menu->hide();
        }
    };
};

TEST_F(AccessEndToEndTest, FromAnEmptyFolderToAReceptionistWhoSeesOnlyWhatTheAdministratorAllowed) {
    // 1. First start: no login mode, no login.
    {
        Run run;
        run.Start();
        ASSERT_TRUE(run.started);
        run.dialogs.Verify();
        std::vector<std::string> tables;
        run.context.DM()->IBD().GetTableNames(tables);
        EXPECT_EQ(tables.size(), 82u);
        EXPECT_TRUE(run.Config("IncPass").isEmpty());
        EXPECT_FALSE(run.context.DM()->UsuarioLogado);
        for (const char* name : kSecurityItems) EXPECT_FALSE(run.Action(name)->isVisible()) << name;
        EXPECT_TRUE(run.Log().empty());

        // 2. "Configuração de Logoff": once at the opening, with the e-mail.
        DialogAnswer option;
        option.Kind = DialogKind::GroupBox;
        option.Index = 1;
        run.dialogs.Expect(option);
        run.dialogs.ExpectMessage("e-mail do administrador", kAnswerYes);
        DialogAnswer email;
        email.Kind = DialogKind::InputMask;
        email.Match = "Atenção Administrador do Sistema";
        email.Text = "gerente@hotel.com.br";
        run.dialogs.Expect(email);
        run.dialogs.ExpectMessage("Esta alteração estará ativada quando o 'Perdanova' for reaberto!");
        run.Action("ConfiguracaoLogoff")->trigger();
        run.dialogs.Verify();
        EXPECT_EQ(run.Config("IncPass"), "1");
        EXPECT_EQ(run.Config("Email"), "gerente@hotel.com.br");
        EXPECT_FALSE(run.context.DM()->UsuarioLogado);
    }

    // 3. Restart: the administrator's password is asked, then the login.
    int rightsAfterGrant = 0;
    {
        Run run;
        ModalDriver driver;
        DialogAnswer password;
        password.Kind = DialogKind::NewPassword;
        password.Text = kAdminPassword;
        run.dialogs.Expect(password);
        run.dialogs.ExpectMessage("");  // the first administrator's notice
        Run::Login(driver, "pelvon", kAdminPassword, "login_window_pelvon");
        run.dialogs.ExpectMessage("Bem vindo!\nEste é seu primeiro login no programa 'Perdanova'.");
        run.Start();
        ASSERT_TRUE(run.started);
        driver.Verify();
        run.dialogs.Verify();
        EXPECT_TRUE(run.Config("Email").isEmpty());
        EXPECT_EQ(run.Access().Login.InitialLogin.Email, "gerente@hotel.com.br");
        EXPECT_EQ(run.Access().ActiveUser.Login, "pelvon");
        EXPECT_EQ(run.Access().ActiveUser.IdUser, 1);
        EXPECT_EQ(run.Config("IncPermiss"), "51");
        EXPECT_TRUE(run.context.DM()->UsuarioLogado);
        for (const auto& item : run.context.Menu().Items()) {
            if (item->Popup || item->Name == "HabitHosp" || item->Name == "InstalarCertDig") continue;
            EXPECT_TRUE(run.Action(item->Name.toUtf8().constData())->isEnabled()) << item->Name.toStdString();
            EXPECT_TRUE(run.Action(item->Name.toUtf8().constData())->isVisible()) << item->Name.toStdString();
        }
        // The certificates are not installed by this program.
        EXPECT_FALSE(run.Action("InstalarCertDig")->isVisible());
        for (const char* name : kSecurityItems) EXPECT_TRUE(run.Action(name)->isVisible()) << name;
        int connected = 0;
        for (const auto& [level, text] : run.Log())
            if (text.startsWith("Conectou-se para utilizar o programa 'Perdanova' o usuário de número: 1 apelido: "
                                "pelvon")) {
                EXPECT_EQ(level, 0);
                ++connected;
            }
        EXPECT_EQ(connected, 1);
        run.MenuScreenshot("SegurancaMenu", "main_window_pelvon_menus");

        // A logoff whose login window is closed keeps the administrator.
        driver.Then("LoginWindow", [](QWidget& w) { w.close(); });
        run.Action("EfetLogoff")->trigger();
        driver.Verify();
        run.dialogs.Verify();
        EXPECT_EQ(run.Access().ActiveUser.Login, "pelvon");
        EXPECT_FALSE(run.desk.Svc().End().Requested());
        EXPECT_TRUE(run.Action("CadUsers")->isVisible());

        // 4. A receptionist with rights on a few items, and a profile
        // granting one more.
        TACDefine& access = run.Access();
        int profile = 0;
        access.WithTableWriteLock("ACUsers", [&] {
            auto q = access.OpenQuery("Select Max(IdUser) As IdUser From ACUsers");
            profile = q->FieldByName("IdUser").AsInteger() + 1;
            access.ExecuteSQL("Insert into ACUsers (IdUser, Nome, Tipo) Values (:IdUser, :Nome, :Tipo)",
                              {{"IdUser", profile}, {"Nome", QString("Reservas")}, {"Tipo", QString("P")}});
        });
        // The administrator adds her through the users window: the first
        // password proposed, the one typed stored, the notice sent.
        ConfigureMail(run.desk.Svc().Config());
        driver.Then("CadUser", [](QWidget& w) { ClickButton(w, "btAdic"); });
        driver.Then("IncUser", [](QWidget& w) {
            w.findChild<QLineEdit*>("EditNome")->setText("Recepção");
            TypeInto(w, "EditLogin", "recepcao");
            TypeInto(w, "EditEmail", "recepcao@hotel.com.br");
            auto* combo = w.findChild<QComboBox*>("ComboPerfil");
            combo->setCurrentIndex(combo->findText("Reservas"));
            ClickButton(w, "btGravar");
        });
        driver.Then("CadUser", [](QWidget& w) { ClickButton(w, "BtExit"); });
        DialogAnswer first;
        first.Kind = DialogKind::InputBox;
        first.Match = "Definir senha do usuário : \"recepcao\"";
        first.Text = kDeskPassword;
        run.dialogs.Expect(first);
        run.Action("CadUsers")->trigger();
        driver.Verify();
        run.dialogs.Verify();
        ASSERT_EQ(run.dialogs.InputBoxShown.size(), 1);
        EXPECT_EQ(run.dialogs.InputBoxShown[0].size(), 10) << "the proposal";
        EXPECT_EQ(Subjects(1), QStringList{"Seu login foi incluído no sistema"});
        int desk = 0;
        {
            auto q = access.OpenQuery("Select IdUser, Perfil From ACUsers Where Login = 'recepcao'");
            ASSERT_FALSE(q->Eof());
            desk = q->FieldByName("IdUser").AsInteger();
            EXPECT_EQ(q->FieldByName("Perfil").AsInteger(), profile);
        }
        MenuModel& menu = run.context.Menu();
        for (const char* name : {"Hospede1", "MCheckIn", "SimboloMonetario", "TrocSenha"})
            access.GrantComponentRight(menu.Find(name), desk);
        access.GrantComponentRight(menu.Find("MReservar"), profile);
        rightsAfterGrant = run.Rights();
    }

    // 5. Restart, and the receptionist logs in.
    {
        Run run;
        ModalDriver driver;
        Run::Login(driver, "recepcao", kDeskPassword);
        run.dialogs.ExpectMessage("Bem vindo!");
        run.Start();
        ASSERT_TRUE(run.started);
        driver.Verify();
        run.dialogs.Verify();
        EXPECT_EQ(run.Access().ActiveUser.Login, "recepcao");
        // Granted to the user or the profile, and the menus above them.
        for (const char* name : {"Hospede1", "MCheckIn", "SimboloMonetario", "MReservar", "Cadastros", "Movimentacao",
                                 "Recepcao", "Comandos", "Configuracoes"}) {
            EXPECT_TRUE(run.Action(name)->isEnabled()) << name;
            EXPECT_TRUE(run.Action(name)->isVisible()) << name;
        }
        // Not granted: hidden, "Utilitários" with everything under it.
        for (const char* name : {"Traducao", "Calculadora1", "Utilitarios", "Empresa1", "MConsumo", "FormatoData"})
            EXPECT_FALSE(run.Action(name)->isVisible()) << name;
        // The popup items follow their main-menu sources.
        EXPECT_TRUE(run.Action("CheckIn")->isEnabled());
        EXPECT_TRUE(run.Action("Reservar")->isEnabled());
        EXPECT_FALSE(run.Action("Consumo")->isEnabled());
        EXPECT_FALSE(run.Action("CheckOut")->isEnabled());
        // A hidden item's command called directly is refused.
        run.dialogs.ExpectMessage("Usuário não autorizado, acesso negado!");
        run.context.Menu().Find("Traducao")->OnClick();
        run.dialogs.Verify();
        // This first login granted nothing more.
        EXPECT_EQ(run.Rights(), rightsAfterGrant);
        run.MenuScreenshot("MovimentacaoMenu", "main_window_recepcao_menus");

        // A granted settings command opens its window and names the user in
        // its access line.
        driver.Then("CoinSimbolDateFormatWin", [](QWidget& w) { w.close(); });
        run.Action("SimboloMonetario")->trigger();
        driver.Verify();
        int accessLines = 0;
        for (const auto& [level, text] : run.Log())
            if (text == "Acessou o ítem \"Símbolo Monetário\" no menu \"Configurações\" o usuário: Recepção nome: "
                        "recepcao") {
                EXPECT_EQ(level, 0);
                ++accessLines;
            }
        EXPECT_EQ(accessLines, 1);

        // She changes her password in the change-password window.
        ConfigureMail(run.desk.Svc().Config());
        driver.Then("TrocaSenha", [](QWidget& w) {
            TypeInto(w, "EditAtu", kDeskPassword);
            TypeInto(w, "EditNova", kDeskChanged);
            TypeInto(w, "EditConfirma", kDeskChanged);
            vrd::test::SaveScreenshot(w.grab().toImage(), "change_password_recepcao");
            ClickButton(w, "btGrava");
        });
        run.dialogs.ExpectMessage("Senha alterada com sucesso!");
        run.Action("TrocSenha")->trigger();
        driver.Verify();
        run.dialogs.Verify();
        EXPECT_EQ(Subjects(2).value(1), "Confirmação de alteração da senha");
    }

    // 5b. The administrator sets her password anew.
    {
        Run run;
        ModalDriver driver;
        Run::Login(driver, "pelvon", kAdminPassword);
        run.dialogs.ExpectMessage("Seu último login foi em ");
        run.Start();
        ASSERT_TRUE(run.started);
        driver.Verify();
        run.dialogs.Verify();
        ConfigureMail(run.desk.Svc().Config());
        driver.Then("CadUser", [](QWidget& w) {
            vrd::test::ClickGridRow(w, "DBGrid1", "recepcao");
            ClickButton(w, "BtPass");
            ClickButton(w, "BtExit");
        });
        DialogAnswer reset;
        reset.Kind = DialogKind::InputBox;
        reset.Match = "recepcao";
        reset.Text = kDeskReset;
        run.dialogs.Expect(reset);
        run.Action("CadUsers")->trigger();
        driver.Verify();
        run.dialogs.Verify();
        EXPECT_EQ(Subjects(3).value(2), "Senha alterada pelo Administrador");
        // The new password works; with the board loaded the logins greet
        // nobody.
        EXPECT_TRUE(run.Access().CheckLogin("recepcao", kDeskReset));
        EXPECT_TRUE(run.Access().CheckLogin("pelvon", kAdminPassword));
        run.dialogs.Verify();
    }

    // 6. Three wrong passwords: the limit, and the program is asked to end.
    {
        Run run;
        ModalDriver driver;
        for (const QString& wrong : kWrongPasswords) {
            Run::Login(driver, "recepcao", wrong);
            run.dialogs.ExpectMessage("");
        }
        run.dialogs.ExpectMessage("");  // the limit
        run.Start();
        EXPECT_FALSE(run.started);
        driver.Verify();
        run.dialogs.Verify();
        EXPECT_TRUE(run.desk.Svc().End().Requested());
        EXPECT_FALSE(run.context.DM()->UsuarioLogado);
        int errors = 0;
        for (const auto& [level, text] : run.Log()) {
            for (const QString& typed :
                 kWrongPasswords + QStringList{kAdminPassword, kDeskPassword, kDeskChanged, kDeskReset})
                EXPECT_FALSE(text.contains(typed)) << text.toStdString();
            if (level == 2 && text == "Erro de login do usuário: \"recepcao\"") ++errors;
        }
        EXPECT_EQ(errors, 3);
        // No mail carried a password either.
        for (const auto& mail : server.Mails())
            for (const QString& typed : QStringList{kAdminPassword, kDeskPassword, kDeskChanged, kDeskReset})
                EXPECT_FALSE(QString::fromStdString(mail.Data).contains(typed));
    }
}

}  // namespace
}  // namespace quarvel
