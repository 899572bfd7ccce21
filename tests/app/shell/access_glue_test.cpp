// The program's side of the user access over a real desk database: the
// login mode setting, the start-up's login, the greeting and the grant of
// the main menu, and the failed logins.

#include "app/shell/access_glue.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>

#include "app/services/text.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "tests/app/shell/shell_app.h"
#include "tests/support/app/headless_window.h"

namespace quarvel {
namespace {

// A login window that types the pairs it is given, one per OK, until the
// access closes it.
class TypingLoginWindow : public AccessWindow {
public:
    TypingLoginWindow(TACDefine& access, std::deque<std::pair<QString, QString>>& typed)
        : access_(access), typed_(typed) {}
    void ShowModal() override {
        while (!closed_ && !typed_.empty()) {
            auto [user, password] = typed_.front();
            typed_.pop_front();
            access_.ConfirmLogin(user, password);
        }
    }
    void Close() override { closed_ = true; }

private:
    TACDefine& access_;
    std::deque<std::pair<QString, QString>>& typed_;
    bool closed_ = false;
};

const QString kPassword = QStringLiteral("Sup3r-secret");

class AccessGlueTest : public test::ShellDeskTest {
protected:
    void SetUp() override {
        context.Start();
        ASSERT_TRUE(context.DatabaseConnected());
        glue = std::make_unique<AccessGlue>(context);
        glue->AccessControl.OnCustomLoginForm = [this](TACDefine& access, std::unique_ptr<AccessWindow>& form) {
            form = std::make_unique<TypingLoginWindow>(access, typed);
        };
    }
    QString Config(const char* name) { return settings.ReadString("Config", name); }
    // Every line of the audit log: level and text.
    std::vector<std::pair<int, QString>> LogLines() {
        std::vector<std::pair<int, QString>> lines;
        auto q = glue->AccessControl.OpenQuery("Select Nivel, MSG From ACLog");
        for (q->First(); !q->Eof(); q->Next())
            lines.emplace_back(q->FieldByName("Nivel").AsInteger(), FromEngine(q->FieldByName("MSG").AsString()));
        return lines;
    }
    void ExpectOption(int index) {
        vrd::test::DialogAnswer a;
        a.Kind = vrd::test::DialogKind::GroupBox;
        a.Match = "Selecione a opção desejada:";
        a.Index = index;
        dialogs.Expect(a);
    }
    void ExpectEmail(const QString& typed) {
        vrd::test::DialogAnswer a;
        a.Kind = vrd::test::DialogKind::InputMask;
        a.Match = "Atenção Administrador do Sistema";
        a.Text = typed;
        dialogs.Expect(a);
    }
    // The first start's question for the administrator's password.
    void ExpectNewAdministratorPassword() {
        vrd::test::DialogAnswer a;
        a.Kind = vrd::test::DialogKind::NewPassword;
        a.Text = kPassword;
        dialogs.Expect(a);
    }

    // The first start in the login mode "1": the administrator's password
    // asked, then typed, and the greeting.
    void FirstLoginAsAdministrator() {
        settings.WriteString("Config", "IncPass", "1");
        ExpectNewAdministratorPassword();
        dialogs.ExpectMessage("");
        typed = {{"pelvon", kPassword}};
        dialogs.ExpectMessage("Bem vindo!");
        glue->StartLogin();
        dialogs.Verify();
        ASSERT_TRUE(context.DM()->UsuarioLogado);
    }

    std::unique_ptr<AccessGlue> glue;
    std::deque<std::pair<QString, QString>> typed;
};

TEST_F(AccessGlueTest, TheLoginModeAsksTheAdministratorsEmailUntilOneIsTyped) {
    // Refusing the question changes nothing.
    ExpectOption(1);
    dialogs.ExpectMessage("e-mail do administrador", kAnswerNo);
    glue->ConfigLogoffExecute();
    dialogs.Verify();
    EXPECT_TRUE(Config("IncPass").isEmpty());
    // Blanks are refused and asked again; a cancelled box changes nothing.
    ExpectOption(0);
    dialogs.ExpectMessage("e-mail do administrador", kAnswerYes);
    ExpectEmail("   ");
    dialogs.ExpectMessage("O email não foi digitado!");
    vrd::test::DialogAnswer cancel;
    cancel.Kind = vrd::test::DialogKind::InputMask;
    cancel.Ok = false;
    dialogs.Expect(cancel);
    glue->ConfigLogoffExecute();
    dialogs.Verify();
    EXPECT_TRUE(Config("IncPass").isEmpty());
    EXPECT_TRUE(Config("Email").isEmpty());

    ExpectOption(1);
    dialogs.ExpectMessage("e-mail do administrador", kAnswerYes);
    ExpectEmail("gerente@hotel.com.br");
    dialogs.ExpectMessage("Esta alteração estará ativada quando o 'Perdanova' for reaberto!");
    glue->ConfigLogoffExecute();
    dialogs.Verify();
    EXPECT_EQ(Config("IncPass"), "1");
    EXPECT_EQ(Config("Email"), "gerente@hotel.com.br");

    // Turning the login off asks nothing more.
    ExpectOption(2);
    dialogs.ExpectMessage("for reaberto!");
    glue->ConfigLogoffExecute();
    dialogs.Verify();
    EXPECT_TRUE(Config("IncPass").isEmpty());
}

TEST_F(AccessGlueTest, NoLoginModeStartsWithoutALogin) {
    glue->StartLogin();
    EXPECT_FALSE(context.DM()->UsuarioLogado);
    EXPECT_EQ(glue->AccessControl.ActiveUser.IdUser, 0);
    EXPECT_FALSE(context.Menu().Find("CadUsers")->Visible);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(AccessGlueTest, TheFirstLoginGrantsTheWholeMenuToTheAdministratorAndGreetsHim) {
    settings.WriteString("Config", "IncPass", "1");
    settings.WriteString("Config", "Email", "gerente@hotel.com.br");
    ExpectNewAdministratorPassword();
    dialogs.ExpectMessage("");  // the component's first-start notice
    typed = {{"pelvon", kPassword}};
    dialogs.ExpectMessage("Bem vindo!\nEste é seu primeiro login no programa 'Perdanova'.");
    int menuChanges = 0;
    glue->OnMenusChanged = [&] { ++menuChanges; };
    QString userLine;
    glue->OnUserLine = [&](const QString& line) { userLine = line; };
    glue->StartLogin();
    dialogs.Verify();
    EXPECT_EQ(userLine, "Usuário conectado: pelvon");
    EXPECT_TRUE(context.DM()->UsuarioLogado);
    EXPECT_TRUE(glue->AppMessage.Active());
    EXPECT_GT(menuChanges, 0);
    EXPECT_TRUE(Config("Email").isEmpty());
    EXPECT_EQ(glue->AccessControl.Login.InitialLogin.Email, "gerente@hotel.com.br");
    EXPECT_EQ(Config("IncPermiss"), "51");
    EXPECT_TRUE(glue->AccessControl.TableExists("ACMsg"));
    for (const auto& item : context.Menu().Items()) {
        if (item->Popup) continue;
        EXPECT_TRUE(item->Enabled) << item->Name.toStdString();
        // The certificates are not installed by this program.
        EXPECT_EQ(item->Visible, item->Name != "InstalarCertDig") << item->Name.toStdString();
    }
    const auto lines = LogLines();
    int connected = 0;
    for (const auto& [level, text] : lines)
        if (text.startsWith("Conectou-se para utilizar o programa 'Perdanova' o usuário de número: 1 apelido: pelvon")) {
            EXPECT_EQ(level, 0);
            EXPECT_TRUE(text.endsWith(" e-mail: gerente@hotel.com.br")) << text.toStdString();
            ++connected;
        }
    EXPECT_EQ(connected, 1);

    // The logins after the start's (a logoff; every command in the mode
    // "Logoff em Todas as Janelas") greet nobody.
    typed = {{"pelvon", kPassword}};
    glue->EfetLogoffExecute();
    dialogs.Verify();
    EXPECT_TRUE(context.DM()->UsuarioLogado);
    settings.WriteString("Config", "IncPass", "0");
    int work = 0;
    context.Commands().Bind("FormatoData", [&] { ++work; });
    typed = {{"pelvon", kPassword}};
    context.Menu().Find("FormatoData")->OnClick();
    dialogs.Verify();
    EXPECT_EQ(work, 1);

    // The next start's login tells when the last one was, and grants
    // nothing more.
    glue = std::make_unique<AccessGlue>(context);
    glue->AccessControl.OnCustomLoginForm = [this](TACDefine& access, std::unique_ptr<AccessWindow>& form) {
        form = std::make_unique<TypingLoginWindow>(access, typed);
    };
    typed = {{"pelvon", kPassword}};
    dialogs.ExpectMessage("Seu último login foi em ");
    glue->StartLogin();
    dialogs.Verify();
}

TEST_F(AccessGlueTest, ACommandsAccessLineNamesTheUserOnlyWhileSomeoneIsLoggedIn) {
    FirstLoginAsAdministrator();
    int work = 0;
    context.Commands().Bind("FormatoData", [&] { ++work; });
    const auto accessLines = [&] {
        std::vector<std::pair<int, QString>> found;
        for (const auto& line : LogLines())
            if (line.second.startsWith("Acessou")) found.push_back(line);
        return found;
    };
    context.Menu().Find("FormatoData")->OnClick();
    ASSERT_EQ(accessLines().size(), 1u);
    EXPECT_EQ(accessLines()[0],
              std::make_pair(0, QString("Acessou o ítem \"Formato de Data\" no menu \"Configurações\" o usuário: "
                                        "pelvon nome: pelvon")));
    // Nobody logged in (the database changed, a logoff in progress): the
    // command runs and writes nothing.
    context.DM()->UsuarioLogado = false;
    context.Menu().Find("FormatoData")->OnClick();
    EXPECT_EQ(work, 2);
    EXPECT_EQ(accessLines().size(), 1u);
}

TEST_F(AccessGlueTest, SwitchingTheSecurityMenuOffHidesTheUserMailAndWithADialogOpenTheSecurityItems) {
    FirstLoginAsAdministrator();
    const char* const security[] = {"CadUsers", "PerfUsers", "LogSis", "TrocSenha", "EfetLogoff"};
    for (const char* name : security) ASSERT_TRUE(context.Menu().Find(name)->Visible) << name;
    ASSERT_TRUE(context.Menu().Find("CorreioUsuarios")->Visible);
    // Without a main window, and with one but no dialog open, only the user
    // mail goes.
    vrd::test::HeadlessWindow window;
    for (const bool withWindow : {false, true}) {
        context.SetNetworkWindow(withWindow ? &window : nullptr);
        glue->DesligaSecurityMenu();
        EXPECT_TRUE(Config("IncPass").isEmpty());
        EXPECT_FALSE(context.Menu().Find("CorreioUsuarios")->Visible);
        for (const char* name : security) EXPECT_TRUE(context.Menu().Find(name)->Visible) << name;
    }
    // With the dialog that changed the database open.
    window.dialogOpen = true;
    int menuChanges = 0;
    glue->OnMenusChanged = [&] { ++menuChanges; };
    glue->DesligaSecurityMenu();
    context.SetNetworkWindow(nullptr);
    EXPECT_EQ(menuChanges, 1);
    for (const char* name : security) EXPECT_FALSE(context.Menu().Find(name)->Visible) << name;
    // The items the rights govern keep their state.
    EXPECT_TRUE(context.Menu().Find("ConfiguracaoLogoff")->Visible);
}

TEST_F(AccessGlueTest, ThreeWrongPasswordsEndTheProgramAndNoTypedPasswordIsLogged) {
    settings.WriteString("Config", "IncPass", "0");
    ExpectNewAdministratorPassword();
    dialogs.ExpectMessage("");
    typed = {{"pelvon", "chute-1"}, {"pelvon", "chute-2"}, {"pelvon", "chute-3"}};
    for (int i = 0; i < 3; ++i) dialogs.ExpectMessage("");
    dialogs.ExpectMessage("");  // the limit
    glue->StartLogin();
    dialogs.Verify();
    EXPECT_TRUE(context.Svc().End().Requested());
    EXPECT_FALSE(context.DM()->UsuarioLogado);
    int errors = 0;
    for (const auto& [level, text] : LogLines()) {
        EXPECT_FALSE(text.contains("chute")) << text.toStdString();
        EXPECT_FALSE(text.contains(kPassword)) << text.toStdString();
        if (level == 2) {
            EXPECT_EQ(text, "Erro de login do usuário: \"pelvon\"");
            ++errors;
        }
    }
    EXPECT_EQ(errors, 3);
    EXPECT_TRUE(Config("IncPermiss").isEmpty());
}

}  // namespace
}  // namespace quarvel
