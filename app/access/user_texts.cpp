/*
 * Walks the tree of user-access texts with one set of Fill functions, which hand each text and its
 * default to a visitor. SetDefaultTexts passes a visitor that fills what is empty, and
 * CaptureUserTexts passes visitors that replace each text by its translation and ignore the
 * default. A text added to a holder therefore needs its line in a Fill function, or neither pass
 * reaches it. The initial message and the pictures lie outside the walk: both passes treat the
 * message separately, and the login padlock is drawn here pixel by pixel.
 */
#include "app/access/user_texts.h"

#include "app/services/text.h"
#include "app/services/translation.h"

namespace quarvel {

namespace {

// Visits a text with its default.
using Filler = std::function<void(QString& text, Phrase def)>;

// Every text of the holders but the initial message, with its default.
void FillCommon(TUserCommonMSG& m, const Filler& f) {
    // The %s and %d in these defaults are places for values put in later, so a translation or a
    // configured text has to keep them for the value to show. UserAdmin::Save puts the login into
    // this one.
    f(m.BlankPassword, Pt("Retirada senha do Login %s"));
    f(m.PasswordChanged, Pt("Senha alterada com sucesso!"));
    f(m.MaxLoginAttemptsError, Pt("%d Tentativas de login inválido. Por motivos de segurança o sistema será fechado."));
    f(m.InvalidLogin, Pt("Usuário ou Senha inválidos!"));
    f(m.AutoLogonError, Pt("Falha de Auto Logon! Informe um usuário e senha válidos."));
    TChangePassError& e = m.ChangePasswordError;
    f(e.InvalidCurrentPassword, Pt("Senha Atual não confere!"));
    f(e.NewPasswordError, Pt("Os campos: Nova Senha e Confirmação devem ser iguais."));
    f(e.NewEqualCurrent, Pt("Nova senha igual a senha atual"));
    f(e.PasswordRequired, Pt("A Senha é obrigatória"));
    f(e.MinPasswordLength, Pt("A senha deve conter no mínimo %d caracteres"));
    f(e.InvalidNewPassword, Pt("Proibido utilizar senhas obvias!"));
}

void FillLogin(TLoginFormMSG& m, const Filler& f) {
    // The login texts have a function of their own because CaptureUserTexts translates them with
    // base and the other holders with source.
    f(m.WindowCaption, Pt("Login"));
    f(m.LabelUser, Pt("Usuário "));
    f(m.LabelPassword, Pt("Senha : "));
    f(m.BtOk, Pt("OK"));
    f(m.BtCancel, Pt("&Cancelar"));
}

void FillLists(TUserSettings& t, const Filler& f) {
    TCadUserFormMSG& u = t.UsersForm;
    f(u.WindowCaption, Pt("Segurança"));
    f(u.LabelDescription, Pt("Cadastro de Usuários"));
    f(u.ColName, Pt("Nome"));
    f(u.ColLogin, Pt("Login"));
    f(u.ColEmail, Pt("Email"));
    // The & marks the access key of a button. Within this window the keys differ: A, L, E, C, S
    // and F, which is why "A&lterar" and "A&cessos" do not use their first letter.
    f(u.BtAdd, Pt("&Adicionar"));
    f(u.BtChange, Pt("A&lterar"));
    f(u.BtDelete, Pt("&Excluir"));
    f(u.BtRights, Pt("A&cessos"));
    f(u.BtPassword, Pt("&Senha"));
    f(u.BtClose, Pt("&Fechar"));
    // UserAdmin::Delete puts the user's name here, not the login.
    f(u.PromptDelete, Pt("Confirma excluir o usuário \"%s\" ?"));
    TProfileUserFormMSG& p = t.UsersProfile;
    f(p.WindowCaption, Pt("Segurança"));
    f(p.LabelDescription, Pt("Perfil de Usuários"));
    f(p.ColProfile, Pt("Perfil"));
    f(p.BtAdd, Pt("&Adicionar"));
    f(p.BtChange, Pt("A&lterar"));
    f(p.BtDelete, Pt("&Excluir"));
    f(p.BtRights, Pt("A&cessos"));
    f(p.BtClose, Pt("&Fechar"));
    // Asked only when some user holds the profile, as the wording says; ProfileAdmin::Delete puts
    // in the profile's name.
    f(p.PromptDelete, Pt("Existem usuários com o perfil \"%s\". Confirma excluir?"));
}

void FillDialogs(TUserSettings& t, const Filler& f) {
    TAddUserFormMSG& a = t.AddChangeUser;
    f(a.WindowCaption, Pt("Cadastro de Usuários"));
    f(a.LabelAdd, Pt("Adicionar Usuário"));
    f(a.LabelChange, Pt("Alterar Usuário"));
    f(a.LabelName, Pt("Nome : "));
    f(a.LabelLogin, Pt("Login : "));
    f(a.LabelEmail, Pt("Email : "));
    f(a.LabelPerfil, Pt("Perfil : "));
    f(a.CheckPrivileged, Pt("Usuário privilegiado"));
    f(a.BtSave, Pt("&Gravar"));
    f(a.BtCancel, Pt("Cancelar"));
    TAddProfileFormMSG& p = t.AddChangeProfile;
    f(p.WindowCaption, Pt("Perfil de Usuários"));
    f(p.LabelAdd, Pt("Adicionar Perfil"));
    f(p.LabelChange, Pt("Alterar Perfil"));
    f(p.LabelName, Pt("Descrição : "));
    f(p.BtSave, Pt("&Gravar"));
    f(p.BtCancel, Pt("Cancelar"));
    TPermissFormMSG& r = t.Rights;
    f(r.WindowCaption, Pt("Segurança"));
    f(r.LabelUser, Pt("Permissões do Usuário : "));
    f(r.LabelProfile, Pt("Permissões do Perfil : "));
    f(r.PageMenu, Pt("Itens do Menu"));
    f(r.PageActions, Pt("Ações"));
    f(r.BtUnlock, Pt("&Liberar"));
    f(r.BtLock, Pt("&Bloquear"));
    f(r.BtSave, Pt("&Gravar"));
    f(r.BtCancel, Pt("&Cancelar"));
    TTrocaSenhaFormMSG& c = t.ChangePassword;
    f(c.WindowCaption, Pt("Segurança"));
    f(c.LabelDescription, Pt("Trocar Senha"));
    f(c.LabelCurrentPassword, Pt("Senha Atual :"));
    f(c.LabelNewPassword, Pt("Nova Senha : "));
    f(c.LabelConfirm, Pt("Confirmação : "));
    f(c.BtSave, Pt("&Gravar"));
    f(c.BtCancel, Pt("Cancelar"));
    // Takes the login, and serves both the first password of a new user and a later reset.
    f(t.ResetPassword.WindowCaption, Pt("Definir senha do usuário : \"%s\""));
    f(t.ResetPassword.LabelPassword, Pt("Senha : "));
}

void FillLog(TLogControlFormMSG& l, const Filler& f) {
    f(l.WindowCaption, Pt("Segurança"));
    f(l.LabelDescription, Pt("Log do Sistema"));
    f(l.LabelUser, Pt("Usuário :"));
    f(l.LabelDate, Pt("Data :"));
    f(l.LabelLevel, Pt("Nível mínimo : "));
    f(l.ColLevel, Pt("Nível"));
    f(l.ColMessage, Pt("Mensagem"));
    f(l.ColUser, Pt("Usuário"));
    f(l.ColDate, Pt("Data"));
    f(l.BtFilter, Pt("&Aplicar Filtro"));
    f(l.BtDelete, Pt("&Excluir Log"));
    f(l.BtClose, Pt("&Fechar"));
    // Has no place for a name, unlike the delete questions for users and profiles, since it speaks
    // of a whole selection.
    f(l.PromptDelete, Pt("Confirma excluir todos os registros de log selecionados ?"));
}

void FillMessages(TAppMessagesMSG& m, const Filler& f) {
    f(m.MsgsForm_BtNew, Pt("&Nova Mensagem"));
    f(m.MsgsForm_BtReplay, Pt("&Responder"));
    f(m.MsgsForm_BtForward, Pt("E&ncaminhar"));
    f(m.MsgsForm_BtDelete, Pt("&Excluir"));
    f(m.MsgsForm_WindowCaption, Pt("Mensagens do Sistema"));
    f(m.MsgsForm_ColFrom, Pt("Remetente"));
    f(m.MsgsForm_ColSubject, Pt("Assunto"));
    f(m.MsgsForm_ColDate, Pt("Data"));
    f(m.MsgsForm_PromptDelete, Pt("Confirma excluir as mensagens selecionadas ?"));
    f(m.MsgRec_BtClose, Pt("&Fechar"));
    f(m.MsgRec_WindowCaption, Pt("Mensagem"));
    f(m.MsgRec_Title, Pt("Mensagem Recebida"));
    f(m.MsgRec_LabelFrom, Pt("De :"));
    f(m.MsgRec_LabelDate, Pt("Data"));
    f(m.MsgRec_LabelSubject, Pt("Assunto"));
    f(m.MsgRec_LabelMessage, Pt("Mensagem"));
    f(m.MsgSend_BtSend, Pt("&Enviar"));
    f(m.MsgSend_BtCancel, Pt("&Cancelar"));
    f(m.MsgSend_WindowCaption, Pt("Mensagem"));
    f(m.MsgSend_Title, Pt("Enviar Nova Mensagem"));
    f(m.MsgSend_GroupTo, Pt("Para"));
    f(m.MsgSend_RadioUser, Pt("Usuário :"));
    f(m.MsgSend_RadioAll, Pt("Todos"));
    f(m.MsgSend_GroupMessage, Pt("Mensagem"));
}

}  // namespace

QString DefaultInitialMessage() {
    // Not translated: its placeholders must stay as written.
    return QStringLiteral(
        u"ATENÇÃO Login Inicial: Usuário : :user Senha : :password Defina as permissões para este usuário.");
}

void SetDefaultTexts(TUserSettings& texts, TranslationLookup& lang) {
    // Only an empty text is filled, so texts configured beforehand survive. A text emptied on
    // purpose counts as missing and gets its default again.
    const Filler f = [&lang](QString& text, Phrase def) {
        if (text.isEmpty()) text = lang.LookupTranslation(def.Base());
    };
    FillCommon(texts.CommonMessages, f);
    // The lines are joined before the test, so a message made only of empty lines counts as empty,
    // while a single blank in one of them keeps it.
    if (texts.CommonMessages.InitialMessage.join(QString()).isEmpty())
        texts.CommonMessages.InitialMessage = QStringList{DefaultInitialMessage()};
    FillLogin(texts.Login, f);
    // Set without a test, so a left picture configured earlier is replaced, unlike the texts.
    texts.Login.LeftImage = LockLoginPicture();
    FillLists(texts, f);
    FillDialogs(texts, f);
    FillLog(texts.Log, f);
    FillMessages(texts.AppMessages, f);
}

void CaptureUserTexts(TUserSettings& texts, const std::function<QString(const QString&)>& base,
                      const std::function<QString(const QString&)>& source) {
    // The text now in the holder is what gets looked up, so a configured text goes through too.
    // The result overwrites it, so a second pass would start from the translations of the first.
    const Filler fromSource = [&source](QString& text, Phrase) { text = source(text); };
    const Filler fromBase = [&base](QString& text, Phrase) { text = base(text); };
    FillCommon(texts.CommonMessages, fromSource);
    FillLogin(texts.Login, fromBase);
    FillLists(texts, fromSource);
    FillDialogs(texts, fromSource);
    FillLog(texts.Log, fromSource);
    FillMessages(texts.AppMessages, fromSource);
    // The initial message's lines by their place (only those it has).
    QStringList& lines = texts.CommonMessages.InitialMessage;
    for (int i : {0, 5, 6, 7})
        if (i < lines.size()) lines[i] = source(lines[i]);
    // The old line is replaced whole. The placeholder is joined on after the translation, so no
    // translation can alter it.
    if (lines.size() > 2) lines[2] = base(Pt("Usuário:").Base()) + QStringLiteral(" :user");
    if (lines.size() > 3) lines[3] = base(Pt("Senha:").Base()) + QStringLiteral(" :password");
}

AccessPicture LockLoginPicture() {
    AccessPicture p;
    p.Name = QStringLiteral("ACLOCKLOGIN");
    p.Width = 50;
    p.Height = 24;
    // Starts with 50 x 24 = 1200 pixels of alpha 0, so whatever is not drawn stays transparent.
    // The four colours below have alpha FF and are opaque.
    p.Pixels.assign(static_cast<size_t>(p.Width * p.Height), 0x00000000u);
    const uint32_t steel = 0xFF6E7681u;
    const uint32_t body = 0xFFD4A017u;
    const uint32_t edge = 0xFF8A6508u;
    const uint32_t hole = 0xFF2B2B2Bu;
    // Points outside the picture are dropped. Rows follow one another, as AccessPicture::Pixel
    // expects: x 25, y 17 lies at 17 * 50 + 25 = 875.
    auto set = [&p](int x, int y, uint32_t c) {
        if (x >= 0 && x < p.Width && y >= 0 && y < p.Height) p.Pixels[static_cast<size_t>(y * p.Width + x)] = c;
    };
    // The shackle: a half ring of outer radius 8 and inner radius 5 over the
    // body, centred on x 25, its legs down to the body's top.
    for (int y = 1; y <= 11; ++y)
        for (int x = 15; x <= 35; ++x) {
            const int dx = x - 25;
            // Above row 9 the distance is taken to the point (25, 9), which gives the arc; from
            // there down dy stays 0, which gives straight legs at x 17 to 20 and 30 to 33. In row
            // 1 dy is -8, so only x 25 is within the radius.
            const int dy = y <= 9 ? y - 9 : 0;
            const int d2 = dx * dx + dy * dy;
            if (d2 <= 64 && d2 >= 25) set(x, y, steel);
        }
    // The body, with a darker edge, and the keyhole.
    for (int y = 11; y <= 22; ++y)
        for (int x = 14; x <= 36; ++x) set(x, y, (y == 11 || y == 22 || x == 14 || x == 36) ? edge : body);
    // Drawn last, because a later set overwrites an earlier one: the body covers the shackle's row
    // 11, and the keyhole covers the body. It is a block of 3 x 3 with a stem one pixel wide below
    // it.
    for (int y = 14; y <= 16; ++y)
        for (int x = 24; x <= 26; ++x) set(x, y, hole);
    for (int y = 17; y <= 19; ++y) set(25, y, hole);
    return p;
}

}  // namespace quarvel
