// The plain rules of the account windows: the six checks of a new
// password, the notice placeholders, the guard of the first
// administrator's row and the stored form of a pending reset code.

#include <gtest/gtest.h>

#include "app/access/account_mail.h"
#include "app/access/password_rules.h"
#include "app/access/user_admin.h"
#include "app/services/translation.h"

namespace quarvel {
namespace {

// Tests the account rules as plain functions over tables of cases, with no database, window or
// real hashing. Each table row holds an input and the exact outcome, and the loop names the row
// when it fails. Texts() fills a settings object with the default texts and hands out its password
// messages; the same object goes into CheckNewPassword and into the comparison, so the test checks
// which text is chosen and not its wording.
TChangePassError Texts() {
    TUserSettings texts;
    TranslationLookup lang{[] { return false; }};
    SetDefaultTexts(texts, lang);
    return texts.CommonMessages.ChangePasswordError;
}

TEST(NewPasswordRulesTest, TheSixChecksRunInOrderEachWithItsTextAndFocus) {
    const TChangePassError t = Texts();
    // For an accepted password (step 0) the focus is not compared, because CheckNewPassword then
    // returns no result to read it from.
    struct Case {
        const char* what;
        NewPasswordInput in;
        int step;  // 0: accepted
        PasswordBox focus;
    };
    // CurrentMatches is set by hand, so no hash is checked here. The text in Current still
    // matters, because step 3 compares it with New. Name and login are fixed, since the step 6
    // cases are built from them.
    auto in = [](QString current, QString next, QString confirm, bool matches = true) {
        NewPasswordInput i;
        i.Current = current;
        i.New = next;
        i.Confirm = confirm;
        i.CurrentMatches = matches;
        i.Nome = "Maria Recepção";
        i.Login = "recepcao";
        return i;
    };
    // Two empty boxes agree with each other and differ from "velha-1", so the input gets past
    // steps 2 and 3 and reaches step 4. The same boxes without ForcePassword are accepted further
    // down.
    NewPasswordInput forced = in("velha-1", "", "");
    forced.ForcePassword = true;
    // "Kx9#" has 4 characters against a minimum of 6, while "Kx9#zz" has exactly 6 and passes, so
    // the limit is inclusive.
    NewPasswordInput shortOne = in("velha-1", "Kx9#", "Kx9#");
    shortOne.MinLength = 6;
    NewPasswordInput longEnough = in("velha-1", "Kx9#zz", "Kx9#zz");
    longEnough.MinLength = 6;
    // The "wins over" rows break two rules at once and so pin the order of the checks. In step 6
    // the name follows the base text without a gap, which is why "TESTEMARIA" is refused. Only
    // unaccented letters are compared without regard to case: "RECEPCAO" matches the login, but
    // "RECEPÇÃO" does not match "Recepção" in the name.
    const Case cases[] = {
        {"wrong current", in("x", "Nova#123", "Nova#123", false), 1, PasswordBox::Current},
        {"wrong current wins over a bad confirmation", in("x", "a", "b", false), 1, PasswordBox::Current},
        {"empty stored: the empty box passes step 1", in("", "Nova#123", "Nova#123"), 0, PasswordBox::Unchanged},
        {"confirmation differs", in("velha-1", "Nova#123", "nova#123"), 2, PasswordBox::New},
        {"same as current", in("velha-1", "velha-1", "velha-1"), 3, PasswordBox::New},
        {"same as current wins over obvious", in("1234", "1234", "1234"), 3, PasswordBox::New},
        {"required when forced", forced, 4, PasswordBox::Unchanged},
        {"too short", shortOne, 5, PasswordBox::New},
        {"long enough", longEnough, 0, PasswordBox::Unchanged},
        {"piece of the base text", in("velha-1", "QWERzx", "QWERzx"), 6, PasswordBox::New},
        {"piece across base and name", in("velha-1", "TESTEMARIA", "TESTEMARIA"), 6, PasswordBox::New},
        {"piece of the name", in("velha-1", "ria rec", "ria rec"), 6, PasswordBox::New},
        {"the login in capitals", in("velha-1", "RECEPCAO", "RECEPCAO"), 6, PasswordBox::New},
        {"accented letters keep their case", in("velha-1", "RECEPÇÃO", "RECEPÇÃO"), 0, PasswordBox::Unchanged},
        {"empty new password under the defaults", in("velha-1", "", ""), 0, PasswordBox::Unchanged},
        {"a real password", in("velha-1", "Sol&Mar-77", "Sol&Mar-77"), 0, PasswordBox::Unchanged},
    };
    for (const Case& c : cases) {
        const auto r = CheckNewPassword(t, c.in);
        if (c.step == 0) {
            EXPECT_FALSE(r.has_value()) << c.what << ": step " << (r ? r->Step : 0);
            continue;
        }
        // Must stop the test on failure, because the lines below dereference r.
        ASSERT_TRUE(r.has_value()) << c.what;
        EXPECT_EQ(r->Step, c.step) << c.what;
        EXPECT_EQ(r->Focus, c.focus) << c.what;
        // Listed in step order, so step n finds its text at index n - 1. The fifth is written out
        // because it carries the minimum length, 6 in the only case that gets there.
        const QString expected[] = {t.InvalidCurrentPassword, t.NewPasswordError, t.NewEqualCurrent,
                                    t.PasswordRequired, "A senha deve conter no mínimo 6 caracteres",
                                    t.InvalidNewPassword};
        EXPECT_EQ(r->Text, expected[c.step - 1]) << c.what;
    }
}

TEST(NoticeTextTest, PlaceholdersAreReplacedInOrderOnTheTextMadeSoFar) {
    struct Case {
        const char* what;
        QString name, body, expected;
    };
    // In the fourth row the name goes in first, giving "NOME : Ana :login", and the later pass for
    // :login turns that into "NOME : Ana ana". In the last row the pass for :nome is already over,
    // so the ":nome" brought in by the name stays.
    const Case cases[] = {
        {"no placeholder", "Ana", "Bom dia.\n", "Bom dia.\n"},
        {"every one, every time", "Ana", ":nome/:login/:senha/:email/:perfil/:nome",
         "Ana/ana/(x)/ana@h.test/2/Ana"},
        {"other capitals stay", "Ana", ":Nome :LOGIN :nome", ":Nome :LOGIN Ana"},
        {"a name holding a later placeholder", "Ana :login", "NOME : :nome", "NOME : Ana ana"},
        {"a name holding an earlier one stays", "Ana :nome", ":nome", "Ana :nome"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMailAccessControl::FillNoticeText(c.name, "ana", "(x)", "ana@h.test", "2", c.body), c.expected)
            << c.what;
}

TEST(InitialLoginGuardTest, TheFirstAdministratorsRowIsGuarded) {
    struct Case {
        const char* row;
        const char* current;
        bool guard;
        UserCommands expected;
    };
    // The row's login is compared with regard to case, so "Pelvon" is an ordinary user. On the
    // guarded row two commands stay open to the administrator himself and none to others; with the
    // guard off nothing is restricted.
    const Case cases[] = {
        {"pelvon", "pelvon", true, {false, false, true, true}},
        {"pelvon", "gerente", true, {false, false, false, false}},
        {"Pelvon", "gerente", true, {true, true, true, true}},  // another login
        {"recepcao", "gerente", true, {true, true, true, true}},
        {"pelvon", "gerente", false, {true, true, true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GuardInitialLogin(c.row, c.current, "pelvon", c.guard), c.expected) << c.row << " " << c.current;
}

TEST(StoredPasswordTest, APendingCodeSitsAfterABlank) {
    // The hash contains "$", "=" and "," but no blank, so the first blank can safely mark where a
    // pending code begins.
    const QString hash = "$argon2id$v=19$m=8,t=1,p=1$c2FsdA$aGFzaA";
    const StoredPassword plain = StoredPassword::Split(hash);
    EXPECT_EQ(plain.Password, hash);
    EXPECT_FALSE(plain.HasCode());
    StoredPassword withCode = plain;
    withCode.Expiry = "202606101530";
    withCode.CodeHash = "$argon2id$v=19$m=8,t=1,p=1$b3V0cm8$Y29kZQ";
    const QString joined = withCode.Join();
    // Nothing separates the expiry from the code's hash: the expiry is all digits and the hash
    // starts with "$", which is enough for Split to part them again.
    EXPECT_EQ(joined, hash + " 202606101530$argon2id$v=19$m=8,t=1,p=1$b3V0cm8$Y29kZQ");
    const StoredPassword back = StoredPassword::Split(joined);
    EXPECT_EQ(back.Password, hash);
    EXPECT_EQ(back.Expiry, "202606101530");
    EXPECT_EQ(back.CodeHash, withCode.CodeHash);
    // An empty password with a pending code.
    const StoredPassword empty = StoredPassword::Split(" 202606101530" + withCode.CodeHash);
    // The text starts with the blank, so the part before it is empty and the rest is still read as
    // a code.
    EXPECT_TRUE(empty.Password.isEmpty());
    EXPECT_TRUE(empty.HasCode());
}

}  // namespace
}  // namespace quarvel
