// The account windows over a real desk database, drawn offscreen and
// driven through their widgets: the users window and its dialog, the
// profiles window and its dialog, the change-password window, and the
// notices they send, received by a fake relay; the forgotten password's
// one-time code under a fixed clock. No password typed in a test reaches a
// mail or the log.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/access/ui/message_windows.h"
#include "app/access/ui/login_window.h"
#include "app/access/ui/password_window.h"
#include "app/access/ui/user_windows.h"
#include "app/model/room_board.h"
#include "app/admin/data_module.h"
#include "engine/sql/query/query.h"
#include "engine/sql/dataset/table.h"
#include "app/services/text.h"
#include "app/shell/access_glue.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/date_time.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/modal_driver.h"
#include "tests/support/app/cut_text.h"
#include "tests/support/net/fake_smtp_server.h"
#include "tests/support/temp_dir.h"

namespace quarvel {
namespace {

using vrd::test::ClickButton;
using vrd::test::DialogAnswer;
using vrd::test::DialogKind;
using vrd::test::ModalDriver;
using vrd::test::TypeInto;

// The tests drive the windows through a ModalDriver, answer message and input boxes through the
// queue in dialogs, and let the notices go out to a local fake relay. Steps and answers are queued
// before the call that opens the first window, and both queues are verified after it, so a window
// or question that never came is caught as well. The results are then read back from the tables,
// the mails and the log. This text is what a notice carries in the place of a password.
const QString kNotMailed = QStringLiteral("(não enviada por e-mail)");

// Each test has its own relay and settings. The ACUSERS table starts empty: SetUp only names an
// active user and inserts no row, so a test that needs "pelvon" or another login adds it, and the
// ids start at 1.
class AccountWindowsTest : public test::ShellDeskTest {
protected:
    void SetUp() override {
        settings.WriteString("Security", "HashOpsLimit", "1");
        settings.WriteString("Security", "HashMemLimit", "8192");
        vrd::test::SmtpServerOptions options;
        // The relay's limits are wide enough for a whole test: 30 connections and 600000 ms, which
        // is ten minutes. One address is refused on purpose, and the test of the failed notice
        // uses it.
        options.Connections = 30;
        options.LifeMs = 600000;
        options.RefusedRecipients = {"recusado@hotel.test"};
        // The server has to exist before the mail settings are written, because its port is known
        // only then.
        server = std::make_unique<vrd::test::FakeSmtpServer>(identity, options);
        settings.WriteString("Mail", "Host", "127.0.0.1");
        settings.WriteInteger("Mail", "Port", server->Port());
        settings.WriteString("Mail", "User", "desk@hotel.test");
        settings.WriteString("Mail", "Password", "relay-password");
        settings.WriteString("Mail", "Address", "desk@hotel.test");
        // The CA file comes from the same identity that the fake relay was created with.
        settings.WriteString("Web", "CAFile", QString::fromStdString(identity.CaFile()));
        settings.WriteInteger("Web", "ConnectTimeout", 10);
        settings.WriteInteger("Web", "TotalTimeout", 30);
        context.Start();
        ASSERT_TRUE(context.DatabaseConnected());
        glue = std::make_unique<AccessGlue>(context);
        InstallAccessWindows(access(), &glue->AppMessage);
        // The board is loaded: the logins here greet nobody.
        context.DM()->FechaAbre(context.Model()->Board().QryTBRecep());
        // Checked here so that a board that failed to load shows up as a SetUp failure and not as
        // an unexpected greeting in some later login.
        ASSERT_TRUE(glue->BoardOpen());
        access().ActiveUser.IdUser = 1;
        access().ActiveUser.Login = "pelvon";
        access().ActiveUser.Nome = "Gerente";
    }
    TVRDAccessControl& access() { return glue->AccessControl; }

    struct Notice {
        QString To, Subject, Text;
    };
    // The mails received, once n have come.
    std::vector<Notice> Mails(size_t n) {
        // Waiting is done with qWait, which keeps the event loop running, in steps of 10 ms for up
        // to 20 seconds. The number is a total since the start of the test, not a count of new
        // mails: after one mail has been read, the next call asks for 2 and the new one is at
        // index 1.
        QElapsedTimer clock;
        clock.start();
        while (server->Mails().size() < n && clock.elapsed() < 20000) QTest::qWait(10);
        std::vector<Notice> out;
        for (const auto& m : server->Mails()) {
            QString text = m.Message.Text;
            // Carriage returns are dropped, so the expected texts can be written with plain
            // newlines.
            text.remove(QLatin1Char('\r'));
            out.push_back({m.Recipients.empty() ? QString() : QString::fromStdString(m.Recipients[0]),
                           m.Message.Header("subject"), text});
        }
        EXPECT_EQ(out.size(), n);
        return out;
    }
    // One column of every row of a query, as text ("<null>" for a null).
    std::vector<QString> Column(const QString& sql) {
        // Only the first field is read, so a query with more columns gives just that one. A null
        // becomes "<null>", which keeps a removed password or profile apart from an empty text.
        std::vector<QString> values;
        auto q = access().OpenQuery(sql);
        for (; !q->Eof(); q->Next())
            values.push_back(q->Fields(0).IsNull() ? QStringLiteral("<null>") : FromEngine(q->Fields(0).AsString()));
        return values;
    }
    std::vector<QString> Log() { return Column("SELECT MSG FROM ACLOG"); }
    // The text is bound as a parameter, since log lines may contain quotes. The result is -1 when
    // no line matches, which no check takes for a level.
    int LogLevel(const QString& text) {
        auto q = access().OpenQuery("SELECT Nivel FROM ACLOG WHERE MSG = :m", {{"m", text}});
        return q->Eof() ? -1 : q->Fields(0).AsInteger();
    }
    // Queues one answer for a password prompt. With ok set to false the prompt is cancelled, which
    // is not the same as never being asked: the answer still has to be used up before Verify.
    void ExpectInputBox(const QString& match, const QString& text, bool ok = true) {
        DialogAnswer a;
        a.Kind = DialogKind::InputBox;
        a.Match = match;
        a.Text = text;
        a.Ok = ok;
        dialogs.Expect(a);
    }
    void ExpectMessageBox(const QString& match, int result = kAnswerOK) {
        DialogAnswer a;
        a.Kind = DialogKind::MessageBox;
        a.Match = match;
        a.Result = result;
        dialogs.Expect(a);
    }
    // The row of the users list whose login is login.
    static int RowOf(QWidget& w, const QString& login) {
        // The search covers every column, hidden ones too, for an exact match and returns the
        // first row found. -1 means that the value is not in the list, which the tests use to
        // prove a deletion.
        auto* grid = w.findChild<QTableView*>("DBGrid1");
        auto* model = grid->model();
        for (int r = 0; r < model->rowCount(); ++r)
            for (int c = 0; c < model->columnCount(); ++c)
                if (model->index(r, c).data().toString() == login) return r;
        return -1;
    }
    static void Select(QWidget& w, const QString& value) { vrd::test::ClickGridRow(w, "DBGrid1", value); }
    static bool Enabled(QWidget& w, const char* name) { return w.findChild<QPushButton*>(name)->isEnabled(); }
    // The popup menu repeats the commands of the buttons, so a guard is checked on both: a
    // disabled button with its menu item still enabled would leave the command open.
    static QAction* PopupItem(QWidget& w, const char* name) {
        return w.findChild<QMenu*>("PopupMenu1")->findChild<QAction*>(name);
    }
    // A profile row, as the profiles window writes it.
    int AddProfile(const QString& name) {
        // The profile is saved by the same class as in the window, and its id is then looked up by
        // name. The lookup does not filter by type, so the name must not belong to a user as well.
        // With no row found, at(0) throws.
        ProfileAdmin admin(access());
        EXPECT_TRUE(admin.Save(name, false));
        return std::stoi(Column("SELECT IdUser FROM ACUSERS WHERE Nome = '" + name + "'").at(0).toStdString());
    }

    // The order of these members matters. The identity writes its file into the directory, so the
    // directory comes first, and as members are destroyed in reverse, glue goes before the relay
    // and the files that it may still use.
    vrd::test::TempDir dir;
    vrd::test::TlsIdentity identity{dir.File("ca.pem")};
    std::unique_ptr<vrd::test::FakeSmtpServer> server;
    std::unique_ptr<AccessGlue> glue;
};

// The test goes through the life of two accounts: "pelvon", the first administrator, and
// "recepcao", a user with a profile. The windows are chained in one run, so each later step finds
// the rows as the earlier ones left them.
TEST_F(AccountWindowsTest, TheUsersWindowAddsChangesGuardsAndSetsPasswordsWithTheirNotices) {
    // The first row of an empty table gets id 1; a user without a profile
    // gets 0; the proposal is ten characters of the generator.
    ModalDriver driver;
    driver.Then("CadUser", [](QWidget& w) {
        EXPECT_EQ(w.windowTitle(), "Segurança");
        EXPECT_EQ(w.findChild<QLabel*>("lbDescricao")->text(), "Cadastro de Usuários");
        EXPECT_EQ(w.findChild<QTableView*>("DBGrid1")->model()->rowCount(), 0);
        ClickButton(w, "btAdic");
    });
    driver.Then("IncUser", [](QWidget& w) {
        EXPECT_EQ(w.findChild<QLabel*>("LbDescricao")->text(), "Adicionar Usuário");
        EXPECT_FALSE(w.findChild<QCheckBox*>("ckPrivilegiado")->isVisible());
        TypeInto(w, "EditNome", "Gerente Geral");
        TypeInto(w, "EditLogin", "pelvon");
        TypeInto(w, "EditEmail", "gerente@hotel.test");
        vrd::test::SaveScreenshot(w.grab().toImage(), "user_dialog_add");
        ClickButton(w, "btGravar");
    });
    // The prompt comes after the dialog's save button and names the login just typed. Its answer
    // replaces the proposed password.
    ExpectInputBox("Definir senha do usuário : \"pelvon\"", "Adm1n#Hotel");
    driver.Then("CadUser", [](QWidget& w) { ClickButton(w, "BtExit"); });
    access().ShowUsersWindow();
    driver.Verify();
    dialogs.Verify();
    ASSERT_EQ(dialogs.InputBoxShown.size(), 1);
    // The length is taken from the text the prompt showed before it was answered, so it measures
    // the proposal and not the password typed here.
    EXPECT_EQ(dialogs.InputBoxShown[0].size(), 10);
    EXPECT_EQ(Column("SELECT IdUser FROM ACUSERS"), std::vector<QString>{"1"});
    EXPECT_EQ(Column("SELECT Perfil FROM ACUSERS"), std::vector<QString>{"0"});
    // The login proves that the typed password was stored and not the proposal.
    EXPECT_TRUE(access().CheckLogin("pelvon", "Adm1n#Hotel"));

    // Ids count across users and profiles.
    EXPECT_EQ(AddProfile("Recepção"), 2);

    // A user of that profile; the password prompt cancelled.
    driver.Then("CadUser", [](QWidget& w) { ClickButton(w, "btAdic"); });
    driver.Then("IncUser", [](QWidget& w) {
        // The name contains ":login" on purpose. The first notice below reads "Maria recepcao", so
        // a placeholder is filled in even where it came from the user's own name.
        TypeInto(w, "EditNome", "Maria :login");
        TypeInto(w, "EditLogin", "recepcao");
        TypeInto(w, "EditEmail", "recepcao@hotel.test");
        auto* combo = w.findChild<QComboBox*>("ComboPerfil");
        // Only the profile just added is offered; the user "pelvon" is not in the list although it
        // lives in the same table.
        ASSERT_EQ(combo->count(), 1);
        combo->setCurrentIndex(0);
        ClickButton(w, "btGravar");
    });
    ExpectInputBox("recepcao", "", false);
    // Cancelling the prompt does not cancel the new user. The row stays with no password, and this
    // message says so.
    ExpectMessageBox("Retirada senha do Login recepcao");
    // The change leaves the password alone and names the profile's id.
    driver.Then("CadUser", [](QWidget& w) {
        Select(w, "recepcao");
        ClickButton(w, "BtAlt");
    });
    driver.Then("IncUser", [](QWidget& w) {
        EXPECT_EQ(w.findChild<QLabel*>("LbDescricao")->text(), "Alterar Usuário");
        EXPECT_EQ(w.findChild<QLineEdit*>("EditLogin")->text(), "recepcao");
        // The login can be changed for an ordinary user. The step on the first administrator's row
        // further down finds the same box disabled.
        EXPECT_TRUE(w.findChild<QLineEdit*>("EditLogin")->isEnabled());
        EXPECT_EQ(w.findChild<QComboBox*>("ComboPerfil")->currentText(), "Recepção");
        TypeInto(w, "EditNome", "Maria Silva");
        vrd::test::SaveScreenshot(w.grab().toImage(), "user_dialog_change");
        ClickButton(w, "btGravar");
    });
    // The guard: on the first administrator's row.
    driver.Then("CadUser", [this](QWidget& w) {
        EXPECT_EQ(Column("SELECT Senha FROM ACUSERS WHERE Login = 'recepcao'"), std::vector<QString>{"<null>"})
            << "the prompt was cancelled, and the change kept the empty password";
        Select(w, "pelvon");
        // Deleting and setting a password are both barred on this row, even for its owner, while
        // the rights command depends on who is logged in.
        EXPECT_FALSE(Enabled(w, "BtExclui"));
        EXPECT_FALSE(PopupItem(w, "Excluir1")->isEnabled());
        EXPECT_FALSE(Enabled(w, "BtPass"));
        EXPECT_TRUE(Enabled(w, "BtAcess"));
        EXPECT_TRUE(PopupItem(w, "Permissoes1")->isEnabled());
        // Another administrator sees no rights command there.
        access().ActiveUser.Login = "gerente";
        // The selection leaves the row and comes back because the buttons are worked out when a
        // row is selected; changing the active login alone would not refresh them.
        Select(w, "recepcao");
        Select(w, "pelvon");
        EXPECT_FALSE(Enabled(w, "BtAcess"));
        EXPECT_FALSE(PopupItem(w, "Permissoes1")->isEnabled());
        // The login is put back before the change dialog is opened, so the rest of the run belongs
        // to the first administrator again.
        access().ActiveUser.Login = "pelvon";
        ClickButton(w, "BtAlt");
    });
    driver.Then("IncUser", [](QWidget& w) {
        EXPECT_FALSE(w.findChild<QLineEdit*>("EditLogin")->isEnabled());
        // Cancelled, so this dialog sends no notice and does not count among the mails below.
        ClickButton(w, "btCancela");
    });
    // A password set by the administrator: stored, then announced.
    driver.Then("CadUser", [](QWidget& w) {
        Select(w, "recepcao");
        EXPECT_TRUE(Enabled(w, "BtExclui"));
        EXPECT_TRUE(Enabled(w, "BtPass"));
        ClickButton(w, "BtPass");
        vrd::test::SaveScreenshot(w.grab().toImage(), "users_list");
        ClickButton(w, "BtExit");
    });
    ExpectInputBox("Definir senha do usuário : \"recepcao\"", "Sol&Mar-77");
    access().ShowUsersWindow();
    driver.Verify();
    dialogs.Verify();

    EXPECT_EQ(Column("SELECT IdUser FROM ACUSERS WHERE Login = 'recepcao'"), std::vector<QString>{"3"});
    EXPECT_EQ(Column("SELECT Perfil FROM ACUSERS WHERE Login = 'recepcao'"), std::vector<QString>{"2"});
    EXPECT_EQ(Column("SELECT Nome FROM ACUSERS WHERE Login = 'recepcao'"), std::vector<QString>{"Maria Silva"});
    EXPECT_TRUE(access().CheckLogin("recepcao", "Sol&Mar-77"));
    // The four mails are the insertion of "pelvon", then the insertion, the change and the new
    // password of "recepcao". The cancelled dialog and the new profile add none.
    auto mails = Mails(4);
    ASSERT_EQ(mails.size(), 4u);
    // The administrator's own notice first.
    EXPECT_EQ(mails[0].To, "gerente@hotel.test");
    // With the administrator's notice taken off, indexes 0 to 2 are the three mails to "recepcao",
    // in the order of the actions.
    mails.erase(mails.begin());
    EXPECT_EQ(mails[0].Subject, "Seu login foi incluído no sistema");
    EXPECT_EQ(mails[0].To, "recepcao@hotel.test");
    // The whole text is compared, so a changed line break fails too. The profile appears as its
    // id, 2, and not by its name, and the rule at the end is 47 dashes long.
    EXPECT_EQ(mails[0].Text,
              "Foi criado seu login de acesso no sistema.\n\nDados do Login:\n\nNOME : Maria recepcao\nLOGIN : "
              "recepcao\nSENHA : " +
                  kNotMailed + "\nEMAIL : recepcao@hotel.test\nPERFIL : 2\n\n" + QString(47, '-'));
    EXPECT_EQ(mails[1].Subject, "Aviso de alteração de login");
    EXPECT_TRUE(mails[1].Text.startsWith("Seu login foi alterado. \n\nDados do Login:\n\nNOME : Maria Silva\n"));
    EXPECT_TRUE(mails[1].Text.contains("SENHA : " + kNotMailed + "\n"));
    EXPECT_EQ(mails[2].Subject, "Senha alterada pelo Administrador");
    EXPECT_EQ(mails[2].Text, "Maria Silva\n\nSua senha do sistema foi alterada pelo administrador.\n\nAnote sua nova "
                             "senha de acesso: " +
                                 kNotMailed + "\n\n" + QString(47, '-'));
    // Only a part of each password is searched for, so even a shortened copy in a log line would
    // be found.
    for (const QString& line : Log()) EXPECT_FALSE(line.contains("Sol&Mar") || line.contains("Adm1n")) << line.toStdString();
}

// A deletion reaches some tables and spares others, so the user is given one row in each of
// ACPERMS, ACPERMSEX, ACLOG and ACMSG before it is deleted.
TEST_F(AccountWindowsTest, DeletingAUserTakesItsRightsAndKeepsItsHistory) {
    access().InsertUser("pelvon", "Adm1n#Hotel", "Gerente", "", 0, true);
    const int id = access().InsertUser("recepcao", "Sol&Mar-77", "Maria", "", 0, false);
    access().GrantComponentRight(context.Menu().Find("Hospede1"), id);
    access().ExecuteSQL("INSERT INTO ACPERMSEX (IDUSER, MODULO, FORMNAME, OBJNAME) VALUES (:i, 'Quarvel', 'F', 'C')",
                        {{"i", id}});
    access().ExecuteSQL("INSERT INTO ACLOG (IDUSER, MSG, DATA, NIVEL) VALUES (:i, 'linha', '20260610120000', 0)",
                        {{"i", id}});
    access().ExecuteSQL("INSERT INTO ACMSG (IDMSG, USRFROM, USRTO, SUBJECT) VALUES (1, :i, 1, 'oi')", {{"i", id}});
    ModalDriver driver;
    driver.Then("CadUser", [](QWidget& w) {
        Select(w, "recepcao");
        // A No keeps everything.
        ClickButton(w, "BtExclui");
        EXPECT_EQ(RowOf(w, "recepcao") >= 0, true);
        // The button is pressed twice on the same row. The first answer is No and the row is still
        // listed, so the second press works on the selection left from before.
        ClickButton(w, "BtExclui");
        EXPECT_LT(RowOf(w, "recepcao"), 0);
        ClickButton(w, "BtExit");
    });
    // The same question is queued twice, and the answers are used in this order: No first, then
    // Yes.
    ExpectMessageBox("Confirma excluir o usuário \"Maria\" ?", kAnswerNo);
    ExpectMessageBox("Confirma excluir o usuário \"Maria\" ?", kAnswerYes);
    access().ShowUsersWindow();
    driver.Verify();
    dialogs.Verify();
    EXPECT_TRUE(Column("SELECT IdUser FROM ACUSERS WHERE IdUser = " + QString::number(id)).empty());
    // Only the user row and the ACPERMS rows go. The ACPERMSEX, log and message rows stay,
    // although they still carry the id of a user who no longer exists.
    EXPECT_TRUE(Column("SELECT IdUser FROM ACPERMS WHERE IdUser = " + QString::number(id)).empty());
    EXPECT_EQ(Column("SELECT IdUser FROM ACPERMSEX").size(), 1u);
    // Filtered by the text written above, because the program may add log lines of its own during
    // the deletion.
    EXPECT_EQ(Column("SELECT MSG FROM ACLOG WHERE MSG = 'linha'").size(), 1u);
    EXPECT_EQ(Column("SELECT IdMsg FROM ACMSG").size(), 1u);
}

// The login "outra" is free and no field is blank, so the dialog's own checks pass and the refusal
// comes from the insert itself. What matters is that a failed insert closes nothing, stores
// nothing and sends nothing.
TEST_F(AccountWindowsTest, ARefusedInsertKeepsTheDialogOpenWithWhatWasTyped) {
    // The engine refuses the row (the database's own rule).
    access().ExecuteSQL("CREATE UNIQUE INDEX ACUSERS_EMAIL ON ACUSERS (EMAIL)");
    access().InsertUser("recepcao", "Sol&Mar-77", "Maria", "outra@hotel.test", 0, false);
    ModalDriver driver;
    driver.Then("CadUser", [](QWidget& w) { ClickButton(w, "btAdic"); });
    driver.Then("IncUser", [this](QWidget& w) {
        TypeInto(w, "EditNome", "Outra Maria");
        TypeInto(w, "EditLogin", "outra");
        TypeInto(w, "EditEmail", "outra@hotel.test");
        ClickButton(w, "btGravar");
        EXPECT_TRUE(w.isVisible());
        // After the failure the save button is off while the typed values are still there, and the
        // only way out taken here is to cancel.
        EXPECT_FALSE(w.findChild<QPushButton*>("btGravar")->isEnabled());
        EXPECT_EQ(w.findChild<QLineEdit*>("EditNome")->text(), "Outra Maria");
        EXPECT_EQ(w.findChild<QLineEdit*>("EditEmail")->text(), "outra@hotel.test");
        ClickButton(w, "btCancela");
    });
    driver.Then("CadUser", [](QWidget& w) { ClickButton(w, "BtExit"); });
    // The password is asked for before the insert is tried, so this prompt is used up even though
    // the row is then refused.
    ExpectInputBox("outra", "Outra#Senha9");
    dialogs.ExpectMessage("");  // the failure sink
    access().ShowUsersWindow();
    driver.Verify();
    dialogs.Verify();
    EXPECT_EQ(Column("SELECT Nome FROM ACUSERS"), std::vector<QString>{"Maria"});
    // A notice goes out only for a stored change. The direct InsertUser above sent none either,
    // although it was given an address.
    EXPECT_TRUE(server->Mails().empty());
}

// The refusals come before the password prompt: no input box is queued, and each case expects only
// its own message.
TEST_F(AccountWindowsTest, ABlankFieldOrALoginInUseIsRefusedNamingIt) {
    access().InsertUser("recepcao", "Sol&Mar-77", "Maria", "maria@hotel.test", 0, false);
    struct Case {
        const char* what;
        const char* name;
        const char* login;
        const char* email;
        const char* refusal;
    };
    // The steps below keep references to these entries and run later, inside ShowUsersWindow, so
    // the array has to outlive the loop that queues them. A field of only spaces counts as blank,
    // as in the first and third cases.
    const Case cases[] = {
        {"a blank name", "  ", "joao", "joao@hotel.test", "O campo 'Nome' precisa ser preenchido."},
        {"a blank login", "Joao Silva", "", "joao@hotel.test", "O campo 'Login' precisa ser preenchido."},
        {"a blank e-mail", "Joao Silva", "joao", " ", "O campo 'Email' precisa ser preenchido."},
        {"a login in use", "Joao Silva", "recepcao", "joao@hotel.test",
         "O login 'recepcao' já é usado por outro usuário; escolha outro."},
    };
    ModalDriver driver;
    // Each case queues two steps, the users window that opens the dialog and the dialog itself.
    // Four cases make eight, and the step after the loop closes the users window.
    for (const Case& c : cases) {
        driver.Then("CadUser", [](QWidget& w) { ClickButton(w, "btAdic"); });
        driver.Then("IncUser", [&c, this](QWidget& w) {
            // Names the case in the failures of this step, as the same lines run for each of them.
            SCOPED_TRACE(c.what);
            TypeInto(w, "EditNome", QString::fromUtf8(c.name));
            TypeInto(w, "EditLogin", QString::fromUtf8(c.login));
            TypeInto(w, "EditEmail", QString::fromUtf8(c.email));
            // The message is expected inside the step and verified right after the click, so a
            // wrong refusal is reported for its own case and not at the end of the run.
            dialogs.ExpectMessage(QString::fromUtf8(c.refusal));
            ClickButton(w, "btGravar");
            dialogs.Verify();
            // The dialog stays with what was typed.
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(w.findChild<QLineEdit*>("EditNome")->text(), QString::fromUtf8(c.name));
            ClickButton(w, "btCancela");
        });
    }
    driver.Then("CadUser", [](QWidget& w) { ClickButton(w, "BtExit"); });
    access().ShowUsersWindow();
    driver.Verify();
    EXPECT_EQ(Column("SELECT Login FROM ACUSERS WHERE Tipo = 'U'"), std::vector<QString>{"recepcao"});
    EXPECT_TRUE(server->Mails().empty());
}

// Profiles are rows of ACUSERS too. In the first half they are added and renamed, and in the
// second they are deleted, with a look at what that does to the users who hold them.
TEST_F(AccountWindowsTest, TheProfilesWindowAddsRenamesAndDeletes) {
    // Delete on an empty list does nothing.
    ModalDriver driver;
    driver.Then("CadPerfil", [](QWidget& w) {
        ClickButton(w, "BtExclui");
        ClickButton(w, "BtAlt");
        ClickButton(w, "btAdic");
    });
    driver.Then("IncPerfil", [](QWidget& w) {
        // The caption also shows which button led here: with the list empty, the change button
        // pressed just before opened no dialog.
        EXPECT_EQ(w.findChild<QLabel*>("LbDescricao")->text(), "Adicionar Perfil");
        TypeInto(w, "EditDescricao", "Reservas");
        vrd::test::SaveScreenshot(w.grab().toImage(), "profile_dialog");
        ClickButton(w, "btGravar");
    });
    driver.Then("CadPerfil", [](QWidget& w) { ClickButton(w, "btAdic"); });
    driver.Then("IncPerfil", [](QWidget& w) {
        TypeInto(w, "EditDescricao", "Recepcao");
        ClickButton(w, "btGravar");
    });
    driver.Then("CadPerfil", [](QWidget& w) {
        Select(w, "Recepcao");
        ClickButton(w, "BtAlt");
    });
    driver.Then("IncPerfil", [](QWidget& w) {
        EXPECT_EQ(w.findChild<QLineEdit*>("EditDescricao")->text(), "Recepcao");
        // Letters the test keyboard cannot type.
        w.findChild<QLineEdit*>("EditDescricao")->setText("Recepção Dia");
        ClickButton(w, "btGravar");
    });
    driver.Then("CadPerfil", [](QWidget& w) {
        auto* grid = w.findChild<QTableView*>("DBGrid1");
        int shown = 0;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (!grid->isColumnHidden(c)) {
                ++shown;
                EXPECT_EQ(grid->model()->headerData(c, Qt::Horizontal).toString(), "Perfil");
            }
        // The grid's other columns are hidden, not absent, so code that reads the model still
        // finds them.
        EXPECT_EQ(shown, 1);
        vrd::test::SaveScreenshot(w.grab().toImage(), "profiles_list");
        ClickButton(w, "BtExit");
    });
    access().ShowProfilesWindow();
    driver.Verify();
    dialogs.Verify();
    EXPECT_EQ(Column("SELECT Nome FROM ACUSERS WHERE Tipo = 'P' ORDER BY IdUser"),
              (std::vector<QString>{"Reservas", "Recepção Dia"}));

    // One profile no user holds, one held by two users.
    const int free = 1, held = 2;
    // The two users are given profile 2, the id of the second profile added. Profile 1,
    // "Reservas", is left without holders.
    const int a = access().InsertUser("ana", "", "Ana", "", held, false);
    const int b = access().InsertUser("bia", "", "Bia", "", held, false);
    access().GrantComponentRight(context.Menu().Find("Hospede1"), held);
    access().ExecuteSQL("INSERT INTO ACPERMSEX (IDUSER, MODULO, FORMNAME, OBJNAME) VALUES (:i, 'Quarvel', 'F', 'C')",
                        {{"i", held}});
    driver.Then("CadPerfil", [](QWidget& w) {
        Select(w, "Reservas");
        ClickButton(w, "BtExclui");  // no question
        EXPECT_LT(RowOf(w, "Reservas"), 0);
        Select(w, "Recepção Dia");
        ClickButton(w, "BtExclui");
        EXPECT_LT(RowOf(w, "Recepção Dia"), 0);
        ClickButton(w, "BtExit");
    });
    // Only one question is queued for two deletions, because a profile that nobody holds goes
    // without being asked about.
    ExpectMessageBox("Existem usuários com o perfil \"Recepção Dia\". Confirma excluir?", kAnswerYes);
    access().ShowProfilesWindow();
    driver.Verify();
    dialogs.Verify();
    (void)free;
    EXPECT_TRUE(Column("SELECT IdUser FROM ACUSERS WHERE Tipo = 'P'").empty());
    // The users survive the deletion and their profile becomes null. That differs from the 0 of a
    // user who was created without a profile.
    EXPECT_EQ(Column("SELECT Perfil FROM ACUSERS WHERE IdUser = " + QString::number(a)),
              std::vector<QString>{"<null>"});
    EXPECT_EQ(Column("SELECT Perfil FROM ACUSERS WHERE IdUser = " + QString::number(b)),
              std::vector<QString>{"<null>"});
    EXPECT_TRUE(Column("SELECT IdUser FROM ACPERMS WHERE IdUser = 2").empty());
    // As with a deleted user, the ACPERMS rows go and the ACPERMSEX row stays.
    EXPECT_EQ(Column("SELECT IdUser FROM ACPERMSEX WHERE IdUser = 2").size(), 1u);
}

// The window is used three times: a change with one wrong attempt, a change to an empty password,
// and an opening when there is no current password left to ask for.
TEST_F(AccountWindowsTest, AUserChangesThePasswordInItsWindow) {
    const int id = access().InsertUser("recepcao", "Velha#Senha1", "Maria", "recepcao@hotel.test", 0, false);
    // The window changes the password of the active user, so the login has to come first.
    ASSERT_TRUE(access().CheckLogin("recepcao", "Velha#Senha1"));
    ModalDriver driver;
    driver.Then("TrocaSenha", [](QWidget& w) {
        auto* window = dynamic_cast<TrocaSenha*>(&w);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->EditAtu()->isEnabled());
        EXPECT_EQ(window->EditNova()->maxLength(), 64);
        // A wrong current password is refused with a message, but the window stays open and keeps
        // the new password, so only this one box has to be corrected.
        TypeInto(w, "EditAtu", "errada");
        TypeInto(w, "EditNova", "Nova&Senha2");
        TypeInto(w, "EditConfirma", "Nova&Senha2");
        ClickButton(w, "btGrava");
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(window->EditNova()->text(), "Nova&Senha2");
        vrd::test::SaveScreenshot(w.grab().toImage(), "change_password");
        TypeInto(w, "EditAtu", "Velha#Senha1");
        ClickButton(w, "btGrava");
    });
    // Two messages for two presses of the save button, in this order: the refusal, then the
    // success.
    dialogs.ExpectMessage("Senha Atual não confere!");
    dialogs.ExpectMessage("Senha alterada com sucesso!");
    access().ShowChangePasswordWindow();
    driver.Verify();
    dialogs.Verify();
    EXPECT_TRUE(access().CheckLogin("recepcao", "Nova&Senha2"));
    EXPECT_FALSE(access().CheckLogin("recepcao", "Velha#Senha1"));
    // One mail for two attempts: the refused one sends nothing.
    const auto mails = Mails(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].Subject, "Confirmação de alteração da senha");
    EXPECT_EQ(mails[0].Text, "Olá Maria\n\nVocê alterou a senha do sistema para : " + kNotMailed + "\n\n" +
                                 QString(47, '-'));

    // An empty new password under the defaults: its message names the
    // login; the next change finds the current box disabled.
    driver.Then("TrocaSenha", [](QWidget& w) {
        // Both new-password boxes are left blank, which under the default settings is a valid
        // request to remove the password.
        TypeInto(w, "EditAtu", "Nova&Senha2");
        ClickButton(w, "btGrava");
    });
    dialogs.ExpectMessage("Retirada senha do Login recepcao");
    access().ShowChangePasswordWindow();
    driver.Verify();
    driver.Then("TrocaSenha", [](QWidget& w) {
        // With no password stored there is nothing to confirm, so the box for the current one is
        // disabled.
        EXPECT_FALSE(dynamic_cast<TrocaSenha&>(w).EditAtu()->isEnabled());
        ClickButton(w, "btCancel");
    });
    access().ShowChangePasswordWindow();
    driver.Verify();
    dialogs.Verify();
    EXPECT_EQ(Column("SELECT Senha FROM ACUSERS WHERE IdUser = " + QString::number(id)), std::vector<QString>{"<null>"});
}

// The user has the address that the relay refuses. The order shown here is what protects the user:
// the password is stored first, and a failure of the mail is only logged and does not undo it.
TEST_F(AccountWindowsTest, AFailedNoticeIsLoggedAndTheChangeStays) {
    access().InsertUser("recepcao", "Velha#Senha1", "Maria", "recusado@hotel.test", 0, false);
    ASSERT_TRUE(access().CheckLogin("recepcao", "Velha#Senha1"));
    PasswordBox focus = PasswordBox::Unchanged;
    dialogs.ExpectMessage("Senha alterada com sucesso!");
    // Called directly and not through the window; focus is passed by reference for the method to
    // say which box needs attention.
    EXPECT_TRUE(access().SaveNewPassword("Velha#Senha1", "Nova&Senha2", "Nova&Senha2", focus));
    dialogs.Verify();
    EXPECT_TRUE(access().CheckLogin("recepcao", "Nova&Senha2"));
    int failures = 0;
    // Only the start of the line is compared, as the remainder may vary with the cause. The log is
    // read without waiting, so the failure has to be recorded by now.
    for (const QString& line : Log())
        if (line.startsWith("O aviso por e-mail não foi enviado para recusado@hotel.test")) {
            EXPECT_EQ(LogLevel(line), 2);
            ++failures;
        }
    EXPECT_EQ(failures, 1);
}

// Four codes are sent to the same user, and each meets a different end: dropped by a normal login,
// refused as too old, used for a change of password, and used for a change that is then cancelled.
TEST_F(AccountWindowsTest, AForgottenPasswordGetsAOneTimeCodeThatForcesTheChange) {
    using vrd::rtl::EncodeDateTime;
    access().InsertUser("recepcao", "Velha#Senha1", "Maria", "recepcao@hotel.test", 0, false);
    access().InsertUser("semmail", "Outra#Senha3", "Sem Mail", "", 0, false);
    // Nobody is logged in, as is the case when the login window is on the screen.
    access().ActiveUser = TUserDef{};
    int loginShows = 0;
    std::vector<std::pair<QString, QString>> tries;
    // Puts a scripted window in the place of the real login window. It copies tries when it is
    // created, so the list has to be filled before each ShowLoginWindow.
    access().OnCustomLoginForm = [&](TACDefine& a, std::unique_ptr<AccessWindow>& form) {
        struct Window : AccessWindow {
            TACDefine& access;
            std::vector<std::pair<QString, QString>> tries;
            bool closed = false;
            Window(TACDefine& a, std::vector<std::pair<QString, QString>> t) : access(a), tries(std::move(t)) {}
            // Plays the prepared logins in turn and stops once Close has been called, so nothing
            // more is tried on a window that has already closed.
            void ShowModal() override {
                for (const auto& [u, p] : tries)
                    if (!closed) access.ConfirmLogin(u, p);
            }
            void Close() override { closed = true; }
        };
        ++loginShows;
        form = std::make_unique<Window>(a, tries);
    };
    auto codeOf = [](const Notice& n) {
        // The marker "SENHA : " is 8 characters long, so the code starts 8 after it and the next
        // 10 characters are the code. The marker has to be there; the check of the first mail's
        // full opening confirms the layout.
        const qsizetype at = n.Text.indexOf("SENHA : ");
        return n.Text.mid(at + 8, 10);
    };

    // An unknown login and a login without an address: nothing visible.
    vrd::rtl::ScopedClock at10(EncodeDateTime(2026, 6, 10, 10, 0, 30, 0));
    // Neither request shows a message or sends a mail, so the caller cannot tell an unknown login
    // from one without an address. Both still count in the log at the end.
    access().SendForgottenPassword("ninguem");
    access().SendForgottenPassword("semmail");
    dialogs.Verify();
    EXPECT_TRUE(server->Mails().empty());

    // The code arrives; the old password still works, and drops it.
    dialogs.ExpectMessage("A senha foi enviada para o seu email.");
    access().SendForgottenPassword("recepcao");
    dialogs.Verify();
    auto mails = Mails(1);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].Subject, "Solicitação de envio da senha");
    EXPECT_TRUE(mails[0].Text.startsWith("Olá Maria,\nfoi solicitado o envio de sua senha por email.\n\nAnote os dados "
                                         "necessários para efetuar login:\n\nLOGIN : recepcao\nSENHA : "));
    const QString first = codeOf(mails[0]);
    EXPECT_EQ(first.size(), 10);
    // The order of these two checks matters: it is the login with the old password that makes the
    // first code useless.
    EXPECT_TRUE(access().CheckLogin("recepcao", "Velha#Senha1"));
    EXPECT_FALSE(access().CheckLogin("recepcao", first));

    // A code past its half hour is refused.
    dialogs.ExpectMessage("A senha foi enviada para o seu email.");
    access().SendForgottenPassword("recepcao");
    const QString second = codeOf(Mails(2).at(1));
    {
        // The later time holds only within this block, so the next code is requested under the
        // outer clock again.
        vrd::rtl::ScopedClock later(EncodeDateTime(2026, 6, 10, 10, 30, 0, 0));
        EXPECT_FALSE(access().CheckLogin("recepcao", second));
    }

    // A fresh code logs in once, and the change of password follows at
    // once without the current password.
    dialogs.ExpectMessage("A senha foi enviada para o seu email.");
    access().SendForgottenPassword("recepcao");
    const QString third = codeOf(Mails(3).at(2));
    tries = {{"recepcao", third}};
    ModalDriver driver;
    // The login with the code leads straight into this window. The current password cannot be
    // asked for, since the user has just declared it forgotten.
    driver.Then("TrocaSenha", [](QWidget& w) {
        EXPECT_FALSE(dynamic_cast<TrocaSenha&>(w).EditAtu()->isEnabled());
        TypeInto(w, "EditNova", "Nova&Senha2");
        TypeInto(w, "EditConfirma", "Nova&Senha2");
        ClickButton(w, "btGrava");
    });
    dialogs.ExpectMessage("Senha alterada com sucesso!");
    access().ShowLoginWindow();
    driver.Verify();
    dialogs.Verify();
    EXPECT_EQ(access().ActiveUser.Login, "recepcao");
    // Contrast with the end of the test: a completed change lets the program go on, a cancelled
    // one ends it.
    EXPECT_FALSE(access().services().End().Requested());
    EXPECT_TRUE(access().CheckLogin("recepcao", "Nova&Senha2"));
    EXPECT_FALSE(access().CheckLogin("recepcao", third)) << "a code serves once";
    EXPECT_FALSE(access().CheckLogin("recepcao", "Velha#Senha1"));

    // Cancelling the change after a code's login ends the program.
    dialogs.ExpectMessage("A senha foi enviada para o seu email.");
    access().SendForgottenPassword("recepcao");
    // Index 4 because the notice of the changed password also counts: three codes, that notice,
    // and then this code make five mails.
    tries = {{"recepcao", codeOf(Mails(5).at(4))}};
    driver.Then("TrocaSenha", [](QWidget& w) { ClickButton(w, "btCancel"); });
    access().ShowLoginWindow();
    driver.Verify();
    dialogs.Verify();
    EXPECT_TRUE(access().services().End().Requested());

    // Each request is on the log at level 2, naming the login; no
    // password and no code is anywhere but in the code's own mail.
    int requests = 0;
    for (const QString& line : Log()) {
        if (line.startsWith("Pedido de código para nova senha do usuário: ")) {
            EXPECT_EQ(LogLevel(line), 2);
            ++requests;
        }
        for (const QString& secret : {QString("Velha#Senha1"), QString("Nova&Senha2"), QString("Outra#Senha3"),
                                      first, second, third})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
    // The six are the unknown login, the login without an address and four requests for
    // "recepcao". Requests that sent nothing are logged like the others.
    EXPECT_EQ(requests, 6);
    // Only the passwords are searched for here, since the mails with the codes have to contain
    // them.
    for (const Notice& n : Mails(5))
        for (const QString& secret : {QString("Velha#Senha1"), QString("Nova&Senha2"), QString("Outra#Senha3")})
            EXPECT_FALSE(n.Text.contains(secret));
}

// The offer depends on two things, the notice being switched on and a mail account being set up.
// Each combination gets a window of its own, created after the change, so the result does not
// depend on an open window noticing it.
TEST_F(AccountWindowsTest, TheLoginWindowOffersTheCodeWhileItsNoticeIsOn) {
    access().InsertUser("recepcao", "Velha#Senha1", "Maria", "recepcao@hotel.test", 0, false);
    access().ActiveUser = TUserDef{};
    {
        LoginWindow window(access());
        window.show();
        // The label is clicked with a real mouse event later on, so the window has to be on the
        // screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QLabel* label = window.LbEsqueci();
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), "Esqueceu a senha? Digite o usuário e Clique AQUI!");
        EXPECT_EQ(vrd::test::Describe(vrd::test::FindCutTexts(window)), "");
        // The request takes the login from this box, so it has to be filled before the label is
        // clicked.
        QTest::keyClicks(window.EditUsuario(), "recepcao");
        dialogs.ExpectMessage("A senha foi enviada para o seu email.");
        QTest::mouseClick(label, Qt::LeftButton);
        dialogs.Verify();
        window.Close();
    }
    EXPECT_EQ(Mails(1).size(), 1u);
    glue->MailAccess.EsqueceuSenha.Ativo = false;
    {
        LoginWindow window(access());
        // This window is never shown, so isVisible would be false whatever the setting.
        // isVisibleTo tells whether the label would appear if the window were shown.
        EXPECT_FALSE(window.LbEsqueci()->isVisibleTo(&window));
    }
    // On, but no mail account to send the code with: not offered.
    glue->MailAccess.EsqueceuSenha.Ativo = true;
    // The notice is switched back on first, so the mail host that is now blank is the only thing
    // left that can hide the label.
    settings.WriteString("Mail", "Host", "");
    LoginWindow window(access());
    EXPECT_FALSE(window.LbEsqueci()->isVisibleTo(&window));
}

}  // namespace
}  // namespace quarvel
