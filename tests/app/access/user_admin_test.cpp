// The users window's rules on a real desk database, without widgets: a
// change leaves the password alone, and with the password made compulsory
// a cancelled prompt calls the save off.

#include <gtest/gtest.h>

#include "app/access/user_admin.h"
#include "tests/app/access/access_fixture.h"

namespace quarvel::test {
namespace {

class UserAdminTest : public ::testing::Test {
protected:
    vrd::test::AppEnvironment env;
    // The hotel's own user-access tables.
    AccessDesk d{"Default", true, true};
    TVRDAccessControl& access = *d.access;
};

TEST_F(UserAdminTest, AChangeKeepsThePasswordAndAForcedPasswordCannotBeLeftOut) {
    const int id = access.InsertUser("recepcao", "Sol&Mar-77", "Maria", "", 0, false);
    {
        UserAdmin admin(access);
        ASSERT_FALSE(admin.Empty());
        UserValues v = admin.Current();
        EXPECT_EQ(v.Login, "recepcao");
        v.Nome = "Maria Silva";
        v.Email = "maria@hotel.test";
        EXPECT_TRUE(admin.Save(v, true));
        EXPECT_EQ(admin.Current().Nome, "Maria Silva");
    }
    EXPECT_EQ(d.Column("SELECT Nome FROM ACUSERS WHERE IdUser = " + QString::number(id)),
              std::vector<QString>{"Maria Silva"});
    EXPECT_TRUE(access.CheckLogin("recepcao", "Sol&Mar-77"));

    // ForcePassword: the prompt cancelled, or left empty, stores nothing.
    access.ChangePasswordForm.ForcePassword = true;
    UserAdmin admin(access);
    UserValues added;
    added.Nome = "Bia";
    added.Login = "bia";
    added.Email = "bia@hotel.test";
    for (bool ok : {false, true}) {
        vrd::test::DialogAnswer prompt;
        prompt.Kind = vrd::test::DialogKind::InputBox;
        prompt.Match = "bia";
        prompt.Ok = ok;
        prompt.Text = "";
        d.desk.dialogs.Expect(prompt);
        d.desk.dialogs.ExpectMessage("A Senha é obrigatória");
        EXPECT_FALSE(admin.Save(added, false));
        d.desk.dialogs.Verify();
    }
    EXPECT_TRUE(d.Column("SELECT IdUser FROM ACUSERS WHERE Login = 'bia'").empty());
}

// The protected administrator's row changes only by his own hand: anyone
// else who could change his e-mail would get his reset code.
TEST_F(UserAdminTest, OnlyTheProtectedAdministratorChangesHisOwnRow) {
    access.UsersForm.ProtectAdmin = true;
    access.Login.InitialLogin.User = "pelvon";
    const int id = access.InsertUser("pelvon", "Sol&Mar-77", "Pedro", "pedro@hotel.test", 0, true);
    for (const char* active : {"gerente", "pelvon"}) {
        SCOPED_TRACE(active);
        access.ActiveUser.Login = active;
        UserAdmin admin(access);
        ASSERT_EQ(admin.Current().Login, "pelvon");
        EXPECT_EQ(admin.Commands().Edit, QString(active) == "pelvon");
        UserValues v = admin.Current();
        v.Email = QString(active) + "@outro.test";
        v.Nome = "Outro";
        EXPECT_EQ(admin.Save(v, true), QString(active) == "pelvon");
    }
    EXPECT_EQ(d.Column("SELECT Email FROM ACUSERS WHERE IdUser = " + QString::number(id)),
              std::vector<QString>{"pelvon@outro.test"});
}

}  // namespace
}  // namespace quarvel::test
