// The component's start: settings checks, bound administration items,
// settings components' texts, the "Security" settings, and the timer that
// starts the login once the database is connected.

#include <QCoreApplication>
#include <QElapsedTimer>

#include "tests/app/access/access_fixture.h"

namespace quarvel::test {
namespace {

using vrd::test::AppEnvironment;

// The component over a closed database: no SQL runs in these tests.
class ComponentTest : public ::testing::Test {
protected:
    AppEnvironment env;
    // The false leaves the data module uncreated, and the fixture then skips dropping tables as
    // well.
    AccessDesk d{"Default", false};
    TVRDAccessControl& access = *d.access;

};

TEST_F(ComponentTest, LoadedChecksTheSettingsWithTheirTexts) {
    // Each change spoils one setting of an otherwise complete component. An empty message means
    // that Loaded must succeed.
    struct Case {
        std::function<void(TACDefine&)> change;
        const char* message;
    };
    const Case cases[] = {
        {[](TACDefine& a) { a.UsersForm.MenuItem = nullptr; },
         "Informe na propriedade UsersForm.MenuItem ou UsersForm.Action o Item responsável pelo controle de "
         "usuários"},
        {[](TACDefine& a) { a.UsersProfile.MenuItem = nullptr; },
         "Informe na propriedade UsersProfile.MenuItem ou UsersProfile.Action o Item responsável pelo controle de "
         "Perfil de usuários"},
        {[](TACDefine& a) { a.ChangePasswordForm.MenuItem = nullptr; },
         "Informe na propriedade ChangePasswordForm.MenuItem or .Action o Item que permite ao usuário alterar sua "
         "senha"},
        {[](TACDefine& a) { a.LogControl.MenuItem = nullptr; }, "Informe o menu/action do Log"},
        {[](TACDefine& a) { a.ApplicationID.clear(); },
         "Na propriedade ApplicationID informe um nome para identificar a aplicação na tabela de permissões"},
        {[](TACDefine& a) { a.TableUsers.clear(); },
         "Na propriedade TableUsers informe o nome da tabela que será criada para armazenar os dados dos usuários"},
        {[](TACDefine& a) { a.TableRights.clear(); },
         "Na propriedade TableRights informe o nome da tabela que será criada para armazenar as permissões dos "
         "usuários"},
        // Switched-off parts need no item; an action alone is enough.
        {[](TACDefine& a) {
             a.UsersProfile.Active = false;
             a.UsersProfile.MenuItem = nullptr;
             a.LogControl.Active = false;
             a.LogControl.MenuItem = nullptr;
         },
         ""},
    };
    for (const Case& c : cases) {
        // A new desk for each case keeps a setting removed by one case from failing the next.
        AccessDesk fresh("Default", false);
        c.change(*fresh.access);
        std::string failure;
        // Only AppError is caught, and failure stays empty when nothing is thrown, so one
        // comparison covers both refusal and success. Another kind of exception fails the test by
        // itself.
        try {
            fresh.access->Loaded();
        } catch (const AppError& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, c.message);
    }
}

TEST_F(ComponentTest, LoadedBindsTheOpenersAndStartsTheApplication) {
    // Overrides the four methods that open windows and notes their order, so the bindings can be
    // tried without showing a window.
    struct Openers : TVRDAccessControl {
        using TVRDAccessControl::TVRDAccessControl;
        std::vector<std::string> opened;
        void ShowUsersWindow() override { opened.push_back("users"); }
        void ShowProfilesWindow() override { opened.push_back("profiles"); }
        void ShowChangePasswordWindow() override { opened.push_back("password"); }
        void ShowLogWindow() override { opened.push_back("log"); }
    } a(d.desk.services);
    ActionList actions;
    a.UsersForm.MenuItem = d.cadUsers;
    // The profiles are reached through an action alone, the other three through menu items, so
    // both ways of binding are covered.
    a.UsersProfile.Action = &actions.Add("ActPerfis");
    a.ChangePasswordForm.MenuItem = d.trocSenha;
    a.LogControl.MenuItem = d.logSis;
    int started = 0;
    a.OnStartApplication = [&](TACDefine&) { ++started; };
    a.Loaded();
    EXPECT_EQ(started, 1);
    // The menu items belong to the desk, but the desk's own component is never loaded here, so the
    // handlers called are those that a.Loaded() set.
    d.cadUsers->OnClick();
    actions.Find("ActPerfis")->OnExecute();
    d.trocSenha->OnClick();
    d.logSis->OnClick();
    EXPECT_EQ(a.opened, (std::vector<std::string>{"users", "profiles", "password", "log"}));
    EXPECT_FALSE(a.StartTimerActive()) << "no timer without AutoStart";
}

TEST_F(ComponentTest, SettingsComponentsReplaceTheTextsTheLaterWinning) {
    TACSettings first, second;
    first.Texts = access.BuiltinTexts;
    first.Texts.Login.BtOk = "Primeiro";
    // Second still holds the default for this text. The default winning in the end shows that the
    // later component replaces the texts as a whole and that earlier changes are not merged in.
    first.Texts.CommonMessages.InvalidLogin = "Só no primeiro";
    second.Texts = access.BuiltinTexts;
    second.Texts.Login.BtOk = "Segundo";
    second.Texts.CommonMessages.InitialMessage = QStringList{"Linha 1 :user", "Linha 2"};
    second.Texts.Login.TopImage = AccessPicture{};
    // Set after both copies were taken, so the component has a picture while second's is empty.
    // Without this the check below could not tell clearing from never having had one.
    access.BuiltinTexts.Login.TopImage = AccessPicture{"TOPO", 1, 1, {0xFF000000u}};
    access.OwnerSettings = {&first, &second};
    access.Loaded();
    EXPECT_EQ(access.BuiltinTexts.Login.BtOk, "Segundo");
    EXPECT_EQ(access.BuiltinTexts.CommonMessages.InvalidLogin, "Usuário ou Senha inválidos!")
        << "the later component's texts are the ones shown";
    EXPECT_EQ(access.BuiltinTexts.CommonMessages.InitialMessage, (QStringList{"Linha 1 :user", "Linha 2"}));
    EXPECT_TRUE(access.BuiltinTexts.Login.TopImage.Empty()) << "an empty source picture clears the target";
    // Second copied this picture from the built-in texts and did not change it, so it comes
    // through the replacement unharmed.
    EXPECT_EQ(access.BuiltinTexts.Login.LeftImage, LockLoginPicture());
}

TEST_F(ComponentTest, SecuritySettingsAndTheirDefaults) {
    // The desk has written only the two hash limits so far, so these values are the defaults.
    EXPECT_EQ(access.Login.InitialLogin.User, "pelvon");
    EXPECT_FALSE(access.ChangePasswordForm.ForcePassword);
    EXPECT_EQ(access.ChangePasswordForm.MinPasswordLength, 0);
    EXPECT_EQ(access.Login.MaxLoginAttempts, 3);
    EXPECT_EQ(access.ApplicationID, "Quarvel");
    EXPECT_EQ(access.TableUsers, "ACUsers");
    EXPECT_EQ(access.TableRights, "ACPerms");
    EXPECT_EQ(access.LogControl.TableLog, "ACLog");
    d.desk.settings.WriteString("Security", "InitialUser", "gerente");
    d.desk.settings.WriteString("Security", "ForcePassword", "1");
    d.desk.settings.WriteString("Security", "MinPasswordLength", "6");
    // The settings are read in the constructor: the new component sees the three values written
    // above without a call of Loaded, and access, built earlier, is not used to check them.
    TVRDAccessControl other(d.desk.services);
    EXPECT_EQ(other.Login.InitialLogin.User, "gerente");
    EXPECT_TRUE(other.ChangePasswordForm.ForcePassword);
    EXPECT_EQ(other.ChangePasswordForm.MinPasswordLength, 6);
}

TEST(AutoStartTest, TheTimerRunsTheLoginOnceTheDatabaseIsConnected) {
    AppEnvironment env;
    // Declared before app, which refers to argc and argv until it is destroyed.
    int argc = 1;
    char name[] = "app_access_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    AccessDesk d("Default", false);
    // Must be set before Loaded, which is where the timer is started.
    d.access->AutoStart = true;
    d.access->Loaded();
    EXPECT_TRUE(d.access->StartTimerActive());
    QElapsedTimer clock;
    // Something that must not happen cannot be waited for, so the loop runs a fixed 200 ms to give
    // the timer time to fire on the closed database.
    clock.start();
    while (clock.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(d.loginShows, 0) << "nothing while the database is closed";
    EXPECT_TRUE(d.access->StartTimerActive());

    // Opening the database is all the timer waits for. It can only fire while events are
    // processed, so the answers queued in the next lines are in place before the login starts.
    d.desk.dm->DataModuleCreate();
    d.ExpectAdminPassword("Admin#2026");
    d.desk.dialogs.ExpectMessage("Login Inicial");
    d.NextLogin({{"pelvon", "Admin#2026"}});
    // loginShows already rises when the window opens, but the condition is only tested after
    // processEvents has returned. A login run within that call is therefore finished when the
    // checks below begin.
    clock.restart();
    while (d.loginShows == 0 && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    d.desk.dialogs.Verify();
    EXPECT_EQ(d.loginShows, 1);
    EXPECT_FALSE(d.access->StartTimerActive());
    // The first administrator, made during this start, gets id 1.
    EXPECT_EQ(d.access->ActiveUser.IdUser, 1);
}

}  // namespace
}  // namespace quarvel::test
