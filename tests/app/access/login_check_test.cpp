// The login check: pairs, attempts, the login event, hostile logins, legacy
// rows and stored costs.

#include "app/access/password_hash.h"
#include "app/access/scramble.h"
#include "tests/app/access/access_fixture.h"

namespace quarvel::test {
namespace {

using vrd::test::AppEnvironment;

// Checks which login and password pairs get in, what the events are told, how failed tries are
// counted and when a stored password is rewritten. SetUp creates an administrator and two users,
// so the tests can rely on ids 1 to 3, and its event handlers collect the logins in errors and
// successes. A test either checks one pair directly or queues pairs with NextLogin and opens the
// login window, with the expected messages queued beforehand. Stored reads the password column
// back, which shows whether a login changed the row.
class LoginCheckTest : public AccessTest {
protected:
    std::vector<QString> errors;
    std::vector<QString> successes;

    void SetUp() override {
        // The administrator (id 1), then Ana (2) and Bia without a
        // password (3).
        access.CreateRightsTable(false);
        // The answer and the message must be queued before EnsureInitialLogin, which asks for the
        // password and then shows the initial login.
        d.ExpectAdminPassword("Admin#2026");
        d.desk.dialogs.ExpectMessage("Login Inicial");
        // No call in SetUp makes a log table, so logging is switched off before the first user is
        // created.
        access.LogControl.Active = false;
        access.EnsureInitialLogin(false);
        d.desk.dialogs.Verify();
        // InsertUser returns the new row's id, counting on from the administrator's 1; the tests
        // below use these ids as literals.
        EXPECT_EQ(access.InsertUser("ana", "ana-senha-1", "Ana Souza", "ana@hotel.test", 0, false), 2);
        EXPECT_EQ(access.InsertUser("bia", "", "Bia Lima", "", 0, false), 3);
        // Both handlers receive a password argument, and it must arrive empty: listeners learn who
        // tried, not what was typed.
        access.OnLoginError = [this](TACDefine&, const QString& user, const QString& password) {
            EXPECT_TRUE(password.isEmpty());
            errors.push_back(user);
        };
        access.OnLoginSucess = [this](TACDefine&, int, const QString& user, const QString&, const QString& password,
                                      const QString&, bool) {
            EXPECT_TRUE(password.isEmpty());
            successes.push_back(user);
        };
    }
    std::string Stored(const QString& login) {
        auto q = access.OpenQuery("SELECT Senha FROM ACUsers WHERE Login = :l", {{"l", login}});
        // A missing row and a null password both come back as empty text, so a caller cannot tell
        // the two apart here.
        return q->Eof() || q->Fields(0).IsNull() ? std::string() : q->Fields(0).AsString();
    }
    // Queues one warning for each wrong try; call it before the window opens.
    void ExpectInvalid(int times) {
        for (int i = 0; i < times; ++i) d.desk.dialogs.ExpectMessage("Usuário ou Senha inválidos!");
    }
};

TEST_F(LoginCheckTest, PairsTable) {
    struct Case {
        QString login;
        QString password;
        int id;  // 0: refused
    };
    // Logins and passwords match with exact letter case. The entries with quotes must count as
    // plain text that matches no row.
    const Case cases[] = {
        {"ana", "ana-senha-1", 2},
        {"ana", "ana-senha-2", 0},
        {"ana", "", 0},
        {"ANA", "ana-senha-1", 0},  // the login as stored
        {"pelvon", "Admin#2026", 1},
        {"pelvon", "admin#2026", 0},
        {"bia", "", 3},  // no password set: only an empty one matches
        {"bia", "x", 0},
        {"x' OR '1'='1", "x' OR '1'='1", 0},
        {"ana' --", "", 0},
        {"", "", 0},
        {"ninguem", "ana-senha-1", 0},
    };
    for (const Case& c : cases) {
        // A refused check leaves the previous user in place, so without this reset the id of an
        // earlier success would show up in a refused case.
        access.ActiveUser = TUserDef{};
        EXPECT_EQ(access.CheckLogin(c.login, c.password), c.id != 0) << c.login.toStdString();
        EXPECT_EQ(access.ActiveUser.IdUser, c.id) << c.login.toStdString();
    }
    // Three of the twelve pairs get in, in table order, and the other nine each raise one error
    // event.
    EXPECT_EQ(successes, (std::vector<QString>{"ana", "pelvon", "bia"}));
    EXPECT_EQ(errors.size(), 9u);
}

TEST_F(LoginCheckTest, LoadsTheUserWithoutItsPassword) {
    // Privilegiado is stored as an integer, and -1 reads as true.
    access.ExecuteSQL("UPDATE ACUsers SET Perfil = 7, Privilegiado = -1 WHERE Login = 'ana'");
    ASSERT_TRUE(access.CheckLogin("ana", "ana-senha-1"));
    const TUserDef& u = access.ActiveUser;
    EXPECT_EQ(u.IdUser, 2);
    EXPECT_EQ(u.Nome, "Ana Souza");
    EXPECT_EQ(u.Login, "ana");
    EXPECT_EQ(u.Email, "ana@hotel.test");
    EXPECT_EQ(u.Perfil, 7);
    EXPECT_TRUE(u.Privilegiado);
    // A profile row never logs in, even with the login and password it
    // holds.
    access.ExecuteSQL("INSERT INTO ACUsers (IdUser, Nome, Login, Senha, Tipo, Perfil) "
                      "VALUES (9, 'Recepção', 'recep', '', 'P', 0)");
    // The empty password matches the stored one, just as it does for Bia, who gets in; the
    // difference that refuses this row is its Tipo, P.
    EXPECT_FALSE(access.CheckLogin("recep", ""));
}

TEST_F(LoginCheckTest, AttemptsCountPerOpeningAndEndTheProgramAtTheLimit) {
    // Two wrong tries, then the right pair: no limit reached.
    ExpectInvalid(2);
    // Pairs are tried in turn until one succeeds, so the fourth must stay unused; trying it would
    // bring a third warning.
    d.NextLogin({{"ana", "1"}, {"ana", "2"}, {"ana", "ana-senha-1"}, {"never", "tried"}});
    access.ShowLoginWindow();
    d.desk.dialogs.Verify();
    EXPECT_EQ(access.ActiveUser.IdUser, 2);
    EXPECT_FALSE(d.desk.services.End().Requested());

    // A new opening starts from 0: two more wrong tries are not the third.
    ExpectInvalid(2);
    // The pairs run out after two failures. Had the count carried on from the first opening, it
    // would stand at four and the limit would have been passed.
    d.NextLogin({{"ana", "1"}, {"ana", "2"}});
    access.ShowLoginWindow();
    d.desk.dialogs.Verify();
    EXPECT_EQ(access.FailedLogins(), 2);
    EXPECT_FALSE(d.desk.services.End().Requested());

    // The third in one opening: the limit message, the end, the window
    // closed (the fourth pair is never tried).
    ExpectInvalid(3);
    d.desk.dialogs.ExpectMessage(
        "3 Tentativas de login inválido. Por motivos de segurança o sistema será fechado.");
    d.NextLogin({{"a", "1"}, {"a", "2"}, {"a", "3"}, {"ana", "ana-senha-1"}});
    access.ShowLoginWindow();
    d.desk.dialogs.Verify();
    EXPECT_TRUE(d.desk.services.End().Requested());
    EXPECT_EQ(access.ActiveUser.IdUser, 2) << "the previous user stays";
    const auto lines = d.desk.dialogs.Lines("message 1/4: 3 Tentativas");
    EXPECT_EQ(lines.size(), 1u) << "the limit message is a problem (kind 1)";
    // The transcript covers the whole test: 2 + 2 + 3 wrong pairs over the three openings make
    // seven.
    EXPECT_EQ(d.desk.dialogs.Lines("message 0/4: Usuário ou Senha inválidos!").size(), 7u)
        << "a wrong pair is a warning (kind 0)";
}

TEST_F(LoginCheckTest, NoLimitWhenZeroAndTheLoginEventMayRewriteThePair) {
    // Zero switches the limit off, so five failures, more than the three that ended the program
    // above, bring only warnings.
    access.Login.MaxLoginAttempts = 0;
    ExpectInvalid(5);
    d.NextLogin({{"a", "1"}, {"a", "2"}, {"a", "3"}, {"a", "4"}, {"a", "5"}});
    access.ShowLoginWindow();
    d.desk.dialogs.Verify();
    EXPECT_FALSE(d.desk.services.End().Requested());
    EXPECT_EQ(d.desk.dialogs.Lines("message 0/4: Usuário ou Senha inválidos!").size(), 5u);

    // The handler gets the pair by reference and runs before the check. Without the trimming and
    // lower case, "  ANA " would fail, as logins match exactly as stored.
    access.OnLogin = [](TACDefine&, QString& user, QString& password) {
        user = user.trimmed().toLower();
        if (password == "atalho") password = "ana-senha-1";
    };
    EXPECT_TRUE(access.ConfirmLogin("  ANA ", "atalho"));
    EXPECT_EQ(access.ActiveUser.Login, "ana");
    EXPECT_TRUE(access.LoginWindowCanClose());
}

TEST_F(LoginCheckTest, LegacyRowsLogInOnlyWithTheKeyAndAreThenHashed) {
    // Builds the row as an older installation would hold it: a scrambled text made with key 40507
    // instead of a hash.
    const std::string legacy = ScramblePassword("velha123", 40507);
    access.ExecuteSQL("INSERT INTO ACUsers (IdUser, Nome, Login, Senha, Email, Privilegiado, Perfil, Tipo) "
                      "VALUES (4, 'Caio', 'caio', :s, '', 0, 0, 'U')",
                      {{"s", QString::fromStdString(legacy)}});
    // Without the key the row never logs in.
    EXPECT_FALSE(access.CheckLogin("caio", "velha123"));
    // One off the right key, so the correct password must still be refused.
    d.desk.settings.WriteString("Security", "LegacyEncryptKey", "40506");
    EXPECT_FALSE(access.CheckLogin("caio", "velha123")) << "another key";
    d.desk.settings.WriteString("Security", "LegacyEncryptKey", "40507");
    EXPECT_FALSE(access.CheckLogin("caio", "velha12"));
    EXPECT_EQ(Stored("caio"), legacy) << "a refused try changes nothing";
    // Key and password are now both right, and the same login replaces the scrambled text with a
    // hash.
    EXPECT_TRUE(access.CheckLogin("caio", "velha123"));
    const std::string now = Stored("caio");
    EXPECT_TRUE(IsPasswordHash(now)) << now;
    EXPECT_TRUE(VerifyPasswordHash(now, "velha123"));
    // From now on the key no longer matters.
    d.desk.settings.WriteString("Security", "LegacyEncryptKey", "");
    EXPECT_TRUE(access.CheckLogin("caio", "velha123"));
    // Typing the old stored text itself as the password must not work either.
    EXPECT_FALSE(access.CheckLogin("caio", QString::fromStdString(legacy)));
}

TEST_F(LoginCheckTest, ChangedCostsRehashAtTheNextLogin) {
    const std::string before = Stored("ana");
    EXPECT_TRUE(access.CheckLogin("ana", "ana-senha-1"));
    // Hashes are salted, so even a rehash at the same costs would give another text; equality
    // proves that nothing was written.
    EXPECT_EQ(Stored("ana"), before) << "same costs: nothing written";
    d.desk.settings.WriteString("Security", "HashOpsLimit", "2");
    // A new hash needs the plain password, which only a successful login confirms, so a wrong try
    // must leave the row alone.
    EXPECT_FALSE(access.CheckLogin("ana", "wrong"));
    EXPECT_EQ(Stored("ana"), before);
    EXPECT_TRUE(access.CheckLogin("ana", "ana-senha-1"));
    const std::string after = Stored("ana");
    EXPECT_NE(after, before);
    EXPECT_FALSE(NeedsRehash(after, HashCost::FromSettings(d.desk.settings)));
    EXPECT_TRUE(access.CheckLogin("ana", "ana-senha-1"));
    // The rehash happens once: the new text already carries the new costs, so a further login
    // leaves it unchanged.
    EXPECT_EQ(Stored("ana"), after);
}

TEST_F(LoginCheckTest, AutoLogonFallsBackToTheLoginWindow) {
    access.Login.AutoLogon.Active = true;
    access.Login.AutoLogon.User = "ana";
    access.Login.AutoLogon.Password = "errada";
    d.desk.dialogs.ExpectMessage("Falha de Auto Logon!");
    d.NextLogin({{"ana", "ana-senha-1"}});
    access.DoAutoLogon();
    d.desk.dialogs.Verify();
    EXPECT_EQ(d.loginShows, 1);
    EXPECT_EQ(access.ActiveUser.IdUser, 2);
    access.Login.AutoLogon.Password = "ana-senha-1";
    // Clears the user left by the fallback, so that the id checked below can only come from the
    // automatic login.
    access.ActiveUser = TUserDef{};
    access.DoAutoLogon();
    // Still one: with the right password the login window is not opened again.
    EXPECT_EQ(d.loginShows, 1);
    EXPECT_EQ(access.ActiveUser.IdUser, 2);
}

TEST_F(LoginCheckTest, AddedUsersGetHashesAndTheEventCannotChangeTheRow) {
    // Unlike OnLogin, whose changes count, this event also gets references, but what it writes
    // there must not reach the row.
    access.OnAddUser = [](TACDefine&, QString& login, QString& password, QString& name, QString&, int& profile,
                          bool& priv) {
        EXPECT_TRUE(password.isEmpty());
        login = "mudado";
        name = "Mudado";
        profile = 99;
        priv = true;
    };
    const int id = access.InsertUser("dani", "dani-senha", "Dani", "d@hotel.test", 5, false);
    EXPECT_EQ(id, 4);
    // Selects by id, because the login is one of the values the event tried to change.
    auto q = access.OpenQuery("SELECT Login, Nome, Perfil, Privilegiado, Tipo, Senha FROM ACUsers WHERE IdUser = 4");
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->FieldByName("Login").AsString(), "dani");
    EXPECT_EQ(q->FieldByName("Nome").AsString(), "Dani");
    EXPECT_EQ(q->FieldByName("Perfil").AsInteger(), 5);
    EXPECT_EQ(q->FieldByName("Privilegiado").AsInteger(), 0);
    EXPECT_EQ(q->FieldByName("Tipo").AsString(), "U");
    EXPECT_TRUE(VerifyPasswordHash(q->FieldByName("Senha").AsString(), "dani-senha"));
}

}  // namespace
}  // namespace quarvel::test
