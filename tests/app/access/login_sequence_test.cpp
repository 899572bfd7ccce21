// The start of the user access on a real database: its tables, the first
// administrator, the first grants and the initial message.

#include <algorithm>

#include "app/access/password_hash.h"
#include "tests/app/access/access_fixture.h"

namespace quarvel::test {
namespace {

using vrd::test::AppEnvironment;

// Runs the start of the user access and checks what it leaves behind: tables, one administrator,
// the first grants and the initial message. A first start needs its answers queued in advance: the
// administrator's password, the message that follows it and the pair for the login window.
// RunLoginSequence uses them up, and Verify then settles the expected dialogs. The later tests
// each vary one condition, such as a cancelled password, tables already present, a failing step,
// other settings or a custom message window.
const QString kAdminPassword = QStringLiteral("Hotel#Mar2026");

class LoginSequenceTest : public AccessTest {
protected:

    // No table is created here, because making them is part of what the sequence is tested for.
    void SetUp() override { ASSERT_TRUE(access.IsConnected()); }
    std::vector<QString> Tables() {
        std::vector<std::string> names;
        d.desk.dm->IBD().GetTableNames(names);
        std::vector<QString> out;
        // Only the user access's tables: the hotel's own stay as they are.
        for (const auto& n : names) {
            // Names are compared in upper case, so a table created as ACLog and one created as
            // ACLOG give the same entry.
            const QString name = QString::fromStdString(n).toUpper();
            // Within this loop, access is the list of table names and hides the fixture's member
            // of the same name.
            const auto& access = AccessDesk::UserAccessTables();
            if (std::find(access.begin(), access.end(), name) != access.end()) out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(LoginSequenceTest, FirstRunCreatesTablesAndTheAdministrator) {
    EXPECT_TRUE(Tables().empty());
    d.ExpectAdminPassword(kAdminPassword);
    // The message gives the login but masks the password with asterisks.
    d.desk.dialogs.ExpectMessage("ATENÇÃO Login Inicial: Usuário : pelvon Senha : ******** Defina");
    d.NextLogin({{"pelvon", kAdminPassword}});
    access.RunLoginSequence();
    d.desk.dialogs.Verify();

    EXPECT_EQ(Tables(), (std::vector<QString>{"ACLOG", "ACPERMS", "ACPERMSEX", "ACUSERS"}));
    auto q = access.OpenQuery("SELECT IdUser, Nome, Login, Senha, Email, Privilegiado, Perfil, Tipo FROM ACUsers");
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->FieldByName("IdUser").AsInteger(), 1);
    EXPECT_EQ(q->FieldByName("Nome").AsString(), "pelvon");
    EXPECT_EQ(q->FieldByName("Login").AsString(), "pelvon");
    EXPECT_EQ(q->FieldByName("Privilegiado").AsInteger(), -1);
    EXPECT_EQ(q->FieldByName("Perfil").AsInteger(), 0);
    EXPECT_EQ(q->FieldByName("Tipo").AsString(), "U");
    const std::string stored = q->FieldByName("Senha").AsString();
    EXPECT_TRUE(IsPasswordHash(stored)) << stored;
    // The stored text must not contain the typed password anywhere, in addition to having the form
    // of a hash.
    EXPECT_EQ(stored.find(kAdminPassword.toStdString()), std::string::npos);
    EXPECT_TRUE(VerifyPasswordHash(stored, kAdminPassword));
    q->Next();
    // The end right after the first row proves that exactly one user was inserted.
    EXPECT_TRUE(q->Eof());
    q.reset();

    // The four administration items and their parent, each once (a right
    // held is not granted again).
    std::vector<QString> granted = d.Column("SELECT ObjName FROM ACPerms WHERE IdUser = 1 AND Modulo = 'Quarvel'");
    // The query has no ORDER BY, so the names are sorted before they are compared.
    std::sort(granted.begin(), granted.end());
    EXPECT_EQ(granted, (std::vector<QString>{"CadUsers", "LogSis", "MenuSeguranca", "PerfUsers", "TrocSenha"}));
    // The login ran, and the rights followed it.
    EXPECT_EQ(d.loginShows, 1);
    EXPECT_EQ(access.ActiveUser.IdUser, 1);
    EXPECT_TRUE(d.cadUsers->Enabled && d.cadUsers->Visible);
    EXPECT_TRUE(d.security->Enabled);
    // This item was not among the grants, so it must be both disabled and hidden; either one left
    // on fails the check.
    EXPECT_FALSE(d.hospedes->Enabled || d.hospedes->Visible);
    // The message shown never carries the password.
    for (const std::string& line : d.desk.dialogs.Transcript())
        EXPECT_EQ(line.find(kAdminPassword.toStdString()), std::string::npos) << line;
}

TEST_F(LoginSequenceTest, SecondRunInsertsNothingAndDeletedGrantsComeBackWithoutAPassword) {
    d.ExpectAdminPassword(kAdminPassword);
    d.desk.dialogs.ExpectMessage("Login Inicial");
    d.NextLogin({{"pelvon", kAdminPassword}});
    access.RunLoginSequence();
    d.desk.dialogs.Verify();
    const size_t rights = d.Count("ACPerms");

    // Only a login pair is queued: with the administrator and the grants in place, the second run
    // must neither ask for a password nor show the initial message.
    d.NextLogin({{"pelvon", kAdminPassword}});
    access.RunLoginSequence();
    d.desk.dialogs.Verify();
    EXPECT_EQ(d.Count("ACUsers"), 1u);
    EXPECT_EQ(d.Count("ACPerms"), rights);

    // Rows of another application do not count as the administrator's.
    access.ExecuteSQL("DELETE FROM ACPerms WHERE IdUser = 1 AND Modulo = 'Quarvel'");
    // Same user and same item name but another Modulo, so the sequence must still treat the
    // administrator as having no rights.
    access.ExecuteSQL("INSERT INTO ACPerms (IdUser, Modulo, ObjName) VALUES (1, 'Outro', 'CadUsers')");
    // The initial message returns with the grants, but no password is queued: the user row still
    // exists and keeps its password.
    d.desk.dialogs.ExpectMessage("Login Inicial");
    d.NextLogin({{"pelvon", kAdminPassword}});
    access.RunLoginSequence();
    d.desk.dialogs.Verify();
    EXPECT_EQ(d.Count("ACUsers"), 1u);
    // The deleted grants come back in the same number, and the row of the other application stays
    // beside them, hence one more.
    EXPECT_EQ(d.Count("ACPerms"), rights + 1);
}

TEST_F(LoginSequenceTest, CancelledOrShortPasswordInsertsNothing) {
    // Too short: said, and asked again; then cancelled.
    d.ExpectAdminPassword("curta");
    d.desk.dialogs.ExpectMessage("A senha deve conter no mínimo 8 caracteres");
    // The second argument, false, makes this answer a cancel.
    d.ExpectAdminPassword("", false);
    access.RunLoginSequence();
    d.desk.dialogs.Verify();
    EXPECT_TRUE(d.desk.services.End().Requested());
    EXPECT_EQ(d.loginShows, 0) << "no login after a cancelled first start";
    // The tables exist by now but are empty, so a start can find every table in place and still
    // lack an administrator.
    EXPECT_EQ(d.Count("ACUsers"), 0u);
    EXPECT_EQ(d.Count("ACPerms"), 0u);

    // The next start asks again.
    AccessDesk next("Next", false);
    next.desk.dm->DataModuleCreate();
    // Exactly eight characters: the minimum itself is accepted.
    next.ExpectAdminPassword("12345678");
    next.desk.dialogs.ExpectMessage("Login Inicial");
    next.NextLogin({{"pelvon", "12345678"}});
    next.access->RunLoginSequence();
    next.desk.dialogs.Verify();
    EXPECT_EQ(next.access->ActiveUser.Login, "pelvon");
}

TEST_F(LoginSequenceTest, TablesFoundInOtherLetterCaseAreNotCreatedAgain) {
    for (const char* sql :
         {"CREATE TABLE ACUSERS (IDUSER INTEGER, NOME VARCHAR(30), LOGIN VARCHAR(15), SENHA VARCHAR(255), "
          "EMAIL VARCHAR(100), PRIVILEGIADO INTEGER, TIPO VARCHAR(1), PERFIL INTEGER)",
          "CREATE TABLE ACPERMS (IDUSER INTEGER, MODULO VARCHAR(50), OBJNAME VARCHAR(50))",
          "CREATE TABLE ACPERMSEX (IDUSER INTEGER, MODULO VARCHAR(50), OBJNAME VARCHAR(50), FORMNAME VARCHAR(50))",
          "CREATE TABLE ACLOG (IDUSER INTEGER, MSG VARCHAR(250), DATA VARCHAR(14), NIVEL INTEGER)"})
        access.ExecuteSQL(sql);
    // The lookup ignores letter case in both directions; the ACMsg check below shows that it does
    // not simply answer yes.
    EXPECT_TRUE(access.TableExists("acusers"));
    EXPECT_TRUE(access.TableExists("AcPermsEx"));
    EXPECT_FALSE(access.TableExists("ACMsg"));
    d.ExpectAdminPassword(kAdminPassword);
    d.desk.dialogs.ExpectMessage("Login Inicial");
    d.NextLogin({{"pelvon", kAdminPassword}});
    access.RunLoginSequence();
    d.desk.dialogs.Verify();
    // Still the same four names. Creating one again would fail in the database, as unquoted SQL
    // names do not differ by case.
    EXPECT_EQ(Tables(), (std::vector<QString>{"ACLOG", "ACPERMS", "ACPERMSEX", "ACUSERS"}));
    EXPECT_EQ(access.ActiveUser.IdUser, 1);
}

TEST_F(LoginSequenceTest, AFailedTableStepStillLogsInAndThenReachesTheCaller) {
    // The log table's name cannot go into SQL: the step fails before the
    // administrator exists, yet the login window and the rights still run.
    access.LogControl.TableLog = "AC Log";
    // No pairs at all: the window opens, and nobody logs in.
    d.NextLogin({});
    // The error is held back while the login window and the rights run, and is thrown to the
    // caller only afterwards.
    EXPECT_THROW(access.RunLoginSequence(), AppError);
    EXPECT_EQ(d.loginShows, 1);
    // With nobody logged in, the rights step leaves the administration item disabled.
    EXPECT_FALSE(d.cadUsers->Enabled);
}

TEST_F(LoginSequenceTest, InitialRightsNameOwnersItemsAndTheAdministratorsNameComesFromTheSettings) {
    d.desk.settings.WriteString("Security", "InitialUser", "gerente");
    // A second access on the fixture's database, configured by hand. Profiles and logging are off
    // and only two administration items are set, so PerfUsers and LogSis must be missing from the
    // grants.
    TVRDAccessControl other(d.desk.services);
    other.Database = &d.desk.dm->IBD();
    other.Menu = &d.menu;
    other.UsersForm.MenuItem = d.cadUsers;
    other.ChangePasswordForm.MenuItem = d.trocSenha;
    other.UsersProfile.Active = false;
    other.LogControl.Active = false;
    // Only "Hospedes" names a menu item; the other two match nothing and are passed over without a
    // grant or an error.
    other.Login.InitialLogin.InitialRights = {"Hospedes", "Ninguem", "Prezado cliente,"};
    // Borrows the fixture's login form, so that the pairs queued on d reach this access too.
    other.OnCustomLoginForm = d.access->OnCustomLoginForm;
    d.ExpectAdminPassword(kAdminPassword);
    d.desk.dialogs.ExpectMessage("Usuário : gerente Senha : ********");
    d.NextLogin({{"gerente", kAdminPassword}});
    other.RunLoginSequence();
    d.desk.dialogs.Verify();
    std::vector<QString> granted = d.Column("SELECT ObjName FROM ACPerms");
    std::sort(granted.begin(), granted.end());
    // Each granted item brings its parent: CadUsers and TrocSenha share MenuSeguranca, and
    // Hospedes adds MenuArquivo.
    EXPECT_EQ(granted, (std::vector<QString>{"CadUsers", "Hospedes", "MenuArquivo", "MenuSeguranca", "TrocSenha"}));
    EXPECT_FALSE(access.TableExists("ACLog")) << "no log table while logging is off";
    EXPECT_EQ(other.ActiveUser.Login, "gerente");
}

TEST_F(LoginSequenceTest, CustomInitialMessageGetsTheLinesAndShowsItsOwnWindow) {
    int shown = 0;
    // Holds a reference to the test's counter, because the window object belongs to the access
    // once it is handed over.
    struct Window : AccessWindow {
        int& shown;
        explicit Window(int& s) : shown(s) {}
        void ShowModal() override { ++shown; }
    };
    QStringList seen;
    // The handler fills the empty form pointer and so passes ownership of its window; the access
    // then shows that window instead of its own message.
    access.OnCustomInitialMsg = [&](TACDefine&, std::unique_ptr<AccessWindow>& form, QStringList& lines) {
        seen = lines;
        form = std::make_unique<Window>(shown);
    };
    // No message is queued this time, since the standard one must not appear.
    d.ExpectAdminPassword(kAdminPassword);
    d.NextLogin({{"pelvon", kAdminPassword}});
    access.RunLoginSequence();
    d.desk.dialogs.Verify();
    EXPECT_EQ(shown, 1);
    // Stops the test here if the list is empty, as the next check reads the first line.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].contains("Usuário : pelvon Senha : ********"));
}

// The application's own start: the creation script has made the user
// access's tables, all empty, so the first start makes no table and still
// asks for the first administrator.
TEST(LoginOnHotelDatabaseTest, FirstStartOnANewHotelDatabaseAsksForTheAdministratorAndMakesNoTable) {
    // This test has no fixture, so it sets up the environment itself, before the desk that works
    // in it.
    AppEnvironment env;
    AccessDesk d("Default", true, /*keepHotelTables=*/true);
    TVRDAccessControl& access = *d.access;
    std::vector<std::string> before;
    // Takes the full list, hotel tables included, which Tables would filter out; comparing it
    // later shows that nothing was added or dropped.
    d.desk.dm->IBD().GetTableNames(before);

    d.ExpectAdminPassword(kAdminPassword);
    d.desk.dialogs.ExpectMessage("Login Inicial");
    d.NextLogin({{"pelvon", kAdminPassword}});
    access.RunLoginSequence();
    d.desk.dialogs.Verify();

    std::vector<std::string> after;
    d.desk.dm->IBD().GetTableNames(after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(d.Column("SELECT Login FROM ACUSERS"), (std::vector<QString>{"pelvon"}));
    EXPECT_EQ(access.ActiveUser.IdUser, 1);
    EXPECT_TRUE(d.cadUsers->Enabled && d.cadUsers->Visible);
}

}  // namespace
}  // namespace quarvel::test
