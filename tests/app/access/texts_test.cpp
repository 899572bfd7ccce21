// The texts of the user access: defaults, translation, settings components
// and the login picture.

#include <gtest/gtest.h>

#include <functional>

#include "app/access/user_texts.h"
#include "app/services/translation.h"

namespace quarvel::test {
namespace {

// Pairs an expected text with a function that reaches its field in whatever settings object it is
// given. One table can so check defaults in one test and captured texts in another.
struct Default {
    std::function<QString&(TUserSettings&)> field;
    const char* text;
};

// The path is pasted after "t.", so nested fields such as
// CommonMessages.ChangePasswordError.NewPasswordError work as they stand. The explicit QString&
// return type is needed: without it the lambda would return a copy, which cannot stand in for the
// field.
#define TEXT(path, value) Default{[](TUserSettings& t) -> QString& { return t.path; }, value}

// Every default, verbatim.
const std::vector<Default> kDefaults = {
    TEXT(CommonMessages.BlankPassword, "Retirada senha do Login %s"),
    TEXT(CommonMessages.PasswordChanged, "Senha alterada com sucesso!"),
    TEXT(CommonMessages.MaxLoginAttemptsError,
         "%d Tentativas de login inválido. Por motivos de segurança o sistema será fechado."),
    TEXT(CommonMessages.InvalidLogin, "Usuário ou Senha inválidos!"),
    TEXT(CommonMessages.AutoLogonError, "Falha de Auto Logon! Informe um usuário e senha válidos."),
    TEXT(CommonMessages.ChangePasswordError.InvalidCurrentPassword, "Senha Atual não confere!"),
    TEXT(CommonMessages.ChangePasswordError.NewPasswordError, "Os campos: Nova Senha e Confirmação devem ser iguais."),
    TEXT(CommonMessages.ChangePasswordError.NewEqualCurrent, "Nova senha igual a senha atual"),
    TEXT(CommonMessages.ChangePasswordError.PasswordRequired, "A Senha é obrigatória"),
    TEXT(CommonMessages.ChangePasswordError.MinPasswordLength, "A senha deve conter no mínimo %d caracteres"),
    TEXT(CommonMessages.ChangePasswordError.InvalidNewPassword, "Proibido utilizar senhas obvias!"),
    TEXT(Login.WindowCaption, "Login"),
    TEXT(Login.LabelUser, "Usuário "),
    TEXT(Login.LabelPassword, "Senha : "),
    TEXT(Login.BtOk, "OK"),
    TEXT(Login.BtCancel, "&Cancelar"),
    TEXT(UsersForm.WindowCaption, "Segurança"),
    TEXT(UsersForm.LabelDescription, "Cadastro de Usuários"),
    TEXT(UsersForm.ColName, "Nome"),
    TEXT(UsersForm.ColLogin, "Login"),
    TEXT(UsersForm.ColEmail, "Email"),
    TEXT(UsersForm.BtAdd, "&Adicionar"),
    TEXT(UsersForm.BtChange, "A&lterar"),
    TEXT(UsersForm.BtDelete, "&Excluir"),
    TEXT(UsersForm.BtRights, "A&cessos"),
    TEXT(UsersForm.BtPassword, "&Senha"),
    TEXT(UsersForm.BtClose, "&Fechar"),
    TEXT(UsersForm.PromptDelete, "Confirma excluir o usuário \"%s\" ?"),
    TEXT(UsersProfile.WindowCaption, "Segurança"),
    TEXT(UsersProfile.LabelDescription, "Perfil de Usuários"),
    TEXT(UsersProfile.ColProfile, "Perfil"),
    TEXT(UsersProfile.BtAdd, "&Adicionar"),
    TEXT(UsersProfile.BtChange, "A&lterar"),
    TEXT(UsersProfile.BtDelete, "&Excluir"),
    TEXT(UsersProfile.BtRights, "A&cessos"),
    TEXT(UsersProfile.BtClose, "&Fechar"),
    TEXT(UsersProfile.PromptDelete, "Existem usuários com o perfil \"%s\". Confirma excluir?"),
    TEXT(AddChangeUser.WindowCaption, "Cadastro de Usuários"),
    TEXT(AddChangeUser.LabelAdd, "Adicionar Usuário"),
    TEXT(AddChangeUser.LabelChange, "Alterar Usuário"),
    TEXT(AddChangeUser.LabelName, "Nome : "),
    TEXT(AddChangeUser.LabelLogin, "Login : "),
    TEXT(AddChangeUser.LabelEmail, "Email : "),
    TEXT(AddChangeUser.LabelPerfil, "Perfil : "),
    TEXT(AddChangeUser.CheckPrivileged, "Usuário privilegiado"),
    TEXT(AddChangeUser.BtSave, "&Gravar"),
    TEXT(AddChangeUser.BtCancel, "Cancelar"),
    TEXT(AddChangeProfile.WindowCaption, "Perfil de Usuários"),
    TEXT(AddChangeProfile.LabelAdd, "Adicionar Perfil"),
    TEXT(AddChangeProfile.LabelChange, "Alterar Perfil"),
    TEXT(AddChangeProfile.LabelName, "Descrição : "),
    TEXT(AddChangeProfile.BtSave, "&Gravar"),
    TEXT(AddChangeProfile.BtCancel, "Cancelar"),
    TEXT(Rights.WindowCaption, "Segurança"),
    TEXT(Rights.LabelUser, "Permissões do Usuário : "),
    TEXT(Rights.LabelProfile, "Permissões do Perfil : "),
    TEXT(Rights.PageMenu, "Itens do Menu"),
    TEXT(Rights.PageActions, "Ações"),
    TEXT(Rights.BtUnlock, "&Liberar"),
    TEXT(Rights.BtLock, "&Bloquear"),
    TEXT(Rights.BtSave, "&Gravar"),
    TEXT(Rights.BtCancel, "&Cancelar"),
    TEXT(ChangePassword.WindowCaption, "Segurança"),
    TEXT(ChangePassword.LabelDescription, "Trocar Senha"),
    TEXT(ChangePassword.LabelCurrentPassword, "Senha Atual :"),
    TEXT(ChangePassword.LabelNewPassword, "Nova Senha : "),
    TEXT(ChangePassword.LabelConfirm, "Confirmação : "),
    TEXT(ChangePassword.BtSave, "&Gravar"),
    TEXT(ChangePassword.BtCancel, "Cancelar"),
    TEXT(ResetPassword.WindowCaption, "Definir senha do usuário : \"%s\""),
    TEXT(ResetPassword.LabelPassword, "Senha : "),
    TEXT(Log.WindowCaption, "Segurança"),
    TEXT(Log.LabelDescription, "Log do Sistema"),
    TEXT(Log.LabelUser, "Usuário :"),
    TEXT(Log.LabelDate, "Data :"),
    TEXT(Log.LabelLevel, "Nível mínimo : "),
    TEXT(Log.ColLevel, "Nível"),
    TEXT(Log.ColMessage, "Mensagem"),
    TEXT(Log.ColUser, "Usuário"),
    TEXT(Log.ColDate, "Data"),
    TEXT(Log.BtFilter, "&Aplicar Filtro"),
    TEXT(Log.BtDelete, "&Excluir Log"),
    TEXT(Log.BtClose, "&Fechar"),
    TEXT(Log.PromptDelete, "Confirma excluir todos os registros de log selecionados ?"),
    TEXT(AppMessages.MsgsForm_BtNew, "&Nova Mensagem"),
    TEXT(AppMessages.MsgsForm_BtReplay, "&Responder"),
    TEXT(AppMessages.MsgsForm_BtForward, "E&ncaminhar"),
    TEXT(AppMessages.MsgsForm_BtDelete, "&Excluir"),
    TEXT(AppMessages.MsgsForm_WindowCaption, "Mensagens do Sistema"),
    TEXT(AppMessages.MsgsForm_ColFrom, "Remetente"),
    TEXT(AppMessages.MsgsForm_ColSubject, "Assunto"),
    TEXT(AppMessages.MsgsForm_ColDate, "Data"),
    TEXT(AppMessages.MsgsForm_PromptDelete, "Confirma excluir as mensagens selecionadas ?"),
    TEXT(AppMessages.MsgRec_BtClose, "&Fechar"),
    TEXT(AppMessages.MsgRec_WindowCaption, "Mensagem"),
    TEXT(AppMessages.MsgRec_Title, "Mensagem Recebida"),
    TEXT(AppMessages.MsgRec_LabelFrom, "De :"),
    TEXT(AppMessages.MsgRec_LabelDate, "Data"),
    TEXT(AppMessages.MsgRec_LabelSubject, "Assunto"),
    TEXT(AppMessages.MsgRec_LabelMessage, "Mensagem"),
    TEXT(AppMessages.MsgSend_BtSend, "&Enviar"),
    TEXT(AppMessages.MsgSend_BtCancel, "&Cancelar"),
    TEXT(AppMessages.MsgSend_WindowCaption, "Mensagem"),
    TEXT(AppMessages.MsgSend_Title, "Enviar Nova Mensagem"),
    TEXT(AppMessages.MsgSend_GroupTo, "Para"),
    TEXT(AppMessages.MsgSend_RadioUser, "Usuário :"),
    TEXT(AppMessages.MsgSend_RadioAll, "Todos"),
    TEXT(AppMessages.MsgSend_GroupMessage, "Mensagem"),
};

#undef TEXT

class TextsTest : public ::testing::Test {
protected:
    // Its language lists start without entries, and a text that is not found comes back unchanged.
    // That is what lets the defaults be compared verbatim. Each test gets a fresh fixture, so
    // lists filled in one do not reach the next.
    TranslationLookup lang{[] { return false; }};
};

// Starts from empty settings, so each field in the table has to be filled by SetDefaultTexts. A
// new text needs a line in kDefaults, or no test here will notice its default.
TEST_F(TextsTest, EveryDefaultVerbatim) {
    TUserSettings texts;
    SetDefaultTexts(texts, lang);
    for (const Default& d : kDefaults) EXPECT_EQ(d.field(texts).toStdString(), d.text);
    // The initial message is a QStringList and does not fit the QString table, so it is checked on
    // its own. The default is a single line with the placeholders :user and :password still in it.
    EXPECT_EQ(texts.CommonMessages.InitialMessage,
              QStringList{QString::fromUtf8("ATENÇÃO Login Inicial: Usuário : :user Senha : :password Defina as "
                                            "permissões para este usuário.")});
    // The top and bottom pictures have no default and stay empty; only the left one is supplied.
    EXPECT_TRUE(texts.Login.TopImage.Empty());
    EXPECT_TRUE(texts.Login.BottomImage.Empty());
}

TEST_F(TextsTest, DefaultsFollowTheLanguageButTheInitialMessageDoesNot) {
    // The two lists are matched by position: entry 0 of the first, "Usuário ", is replaced by
    // entry 0 of the second, "User ". The trailing space is part of the key, so a text without it
    // would not be found.
    lang.ListLangPadrao[0].Items = {QStringLiteral("Usuário "), QStringLiteral("Usuário ou Senha inválidos!"),
                                    DefaultInitialMessage()};
    lang.ListLangPadrao[1].Items = {QStringLiteral("User "), QStringLiteral("Invalid user or password!"),
                                    QStringLiteral("Initial login")};
    TUserSettings texts;
    SetDefaultTexts(texts, lang);
    EXPECT_EQ(texts.Login.LabelUser, "User ");
    EXPECT_EQ(texts.CommonMessages.InvalidLogin, "Invalid user or password!");
    // The message has a translation at position 2 of the lists, so it would become "Initial login"
    // if it were looked up. It stays as it is because SetDefaultTexts does not pass it through the
    // lookup.
    EXPECT_EQ(texts.CommonMessages.InitialMessage.join(""), DefaultInitialMessage());
    // "Login" is in neither list, and a text without a translation falls back to itself rather
    // than to an empty string.
    EXPECT_EQ(texts.Login.WindowCaption, "Login");
}

// Settings made by the application before the call win: defaults go only into fields that are
// still empty. The left picture is the exception and is replaced even when one was set.
TEST_F(TextsTest, SetTextsKeepTheirValueAndTheLeftPictureIsAlwaysThePadlock) {
    TUserSettings texts;
    texts.Login.BtOk = QStringLiteral("Entrar");
    texts.CommonMessages.InitialMessage = QStringList{QStringLiteral("Bem-vindo :user")};
    texts.Login.LeftImage = AccessPicture{QStringLiteral("OTHER"), 1, 1, {0xFFFFFFFFu}};
    texts.Login.TopImage = AccessPicture{QStringLiteral("TOP"), 1, 1, {0xFF000000u}};
    SetDefaultTexts(texts, lang);
    EXPECT_EQ(texts.Login.BtOk, "Entrar");
    EXPECT_EQ(texts.CommonMessages.InitialMessage, QStringList{"Bem-vindo :user"});
    // A neighbour of the changed button was left empty and still gets its default, so the choice
    // is made for each field and not for the window as a whole.
    EXPECT_EQ(texts.Login.LabelPassword, "Senha : ");
    // The left picture was set to "OTHER" above and is compared whole here, not only by name. The
    // top picture set in the same way keeps its value.
    EXPECT_EQ(texts.Login.LeftImage, LockLoginPicture());
    EXPECT_EQ(texts.Login.TopImage.Name, "TOP");
}

// Two lookups are passed in, and each marks what it handled: base gives "B(text)" and source gives
// "S(text)". The result then shows which of them served a field.
TEST_F(TextsTest, TheCaptureTakesTheLoginWindowFromTheBaseListAndEveryOtherTextFromTheSource) {
    TUserSettings texts;
    // Must come before the capture, so that the fields hold the known defaults that the loop
    // expects inside the marks.
    SetDefaultTexts(texts, lang);
    // Nine lines with one letter each make every position traceable. The default message has a
    // single line and would not reach the later ones.
    texts.CommonMessages.InitialMessage = QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    const auto base = [](const QString& t) { return "B(" + t + ")"; };
    const auto source = [](const QString& t) { return "S(" + t + ")"; };
    CaptureUserTexts(texts, base, source);
    for (const Default& d : kDefaults) {
        // Takes the mark from the field itself, so this loop accepts either lookup and checks that
        // exactly one was applied, once, to the default text. The checks after it settle which
        // fields belong to the base list.
        const bool login = d.field(texts).startsWith("B(");
        const QString want = (login ? "B(" : "S(") + QString::fromUtf8(d.text) + ")";
        EXPECT_EQ(d.field(texts), want);
    }
    // The five texts of the login window have to come from the base list.
    for (auto* field : {&texts.Login.WindowCaption, &texts.Login.LabelUser, &texts.Login.LabelPassword,
                        &texts.Login.BtOk, &texts.Login.BtCancel})
        EXPECT_TRUE(field->startsWith("B(")) << field->toStdString();
    EXPECT_TRUE(texts.Log.WindowCaption.startsWith("S("));
    EXPECT_EQ(texts.CommonMessages.InitialMessage,
              (QStringList{"S(a)", "b", QString::fromUtf8("B(Usuário:) :user"), "B(Senha:) :password", "e", "S(f)",
                           "S(g)", "S(h)", "i"}));

    // A short initial message gains no lines.
    texts.CommonMessages.InitialMessage = QStringList{"a", "b"};
    // With two lines only position 0 is translated. Positions 2 and 3 do not exist, so the label
    // lines must be neither written nor appended.
    CaptureUserTexts(texts, base, source);
    EXPECT_EQ(texts.CommonMessages.InitialMessage, (QStringList{"S(a)", "b"}));
}

TEST(LockPictureTest, IsAFiftyByTwentyFourPadlock) {
    const AccessPicture p = LockLoginPicture();
    EXPECT_EQ(p.Name, "ACLOCKLOGIN");
    // The size checks are assertions, so the test stops here if they fail; the Pixel calls below
    // would otherwise read outside the picture.
    ASSERT_EQ(p.Width, 50);
    ASSERT_EQ(p.Height, 24);
    ASSERT_EQ(p.Pixels.size(), 50u * 24u);
    // The alpha value is the top byte of a pixel. For example, 0xFF000000 shifted right by 24
    // gives 0xFF, which is opaque black, while anything lower counts as not opaque.
    auto opaque = [&](int x, int y) { return (p.Pixel(x, y) >> 24) == 0xFF; };
    // Samples single points instead of comparing all 1200 pixels. Two opposite corners must be
    // see-through, so the picture has no solid background.
    EXPECT_FALSE(opaque(0, 0));
    EXPECT_FALSE(opaque(49, 23));
    EXPECT_TRUE(opaque(20, 18)) << "body";
    EXPECT_TRUE(opaque(25, 1)) << "top of the shackle";
    // Five rows below the opaque top of the shackle, in the same column, the picture must be open
    // again. A filled shape would pass the other checks but fail this one.
    EXPECT_FALSE(opaque(25, 6)) << "inside the shackle";
    // Compares colours and not opacity: the keyhole only has to differ from the body around it.
    EXPECT_NE(p.Pixel(25, 15), p.Pixel(20, 18)) << "keyhole";
}

}  // namespace
}  // namespace quarvel::test
