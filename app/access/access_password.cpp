// The change of password and the reset code of a forgotten one (TACDefine).

#include <QStringList>

#include "app/access/access_control.h"
#include "app/access/account_mail.h"
#include "app/access/log_viewer.h"
#include "app/access/row_values.h"
#include "app/access/scramble.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "platform/data/dataset.h"
#include "platform/rtl/date_time.h"

namespace quarvel {

bool TACDefine::ForgottenPasswordOffered() const {
    // Without a mail account the code could not go out: the offer would
    // do nothing.
    return MailAccessControl != nullptr && MailAccessControl->EsqueceuSenha.Ativo && MailAccessControl->Configured();
}

// Empty when no mail component is attached, so the caller needs no null check of its own.
QString TACDefine::ForgottenPasswordLabel() const {
    return MailAccessControl != nullptr ? MailAccessControl->EsqueceuSenha.LabelLoginForm : QString();
}

// Runs one notice against the mail component and turns a std::exception into a log entry at level
// 2. A relay that refuses the mail therefore does not undo or interrupt the password change or
// code request that called for it.
void TACDefine::SendNotice(const std::function<void(TMailAccessControl&)>& send) {
    if (MailAccessControl == nullptr) return;
    try {
        send(*MailAccessControl);
    } catch (const std::exception& e) {
        AddLogEntry(services_.FailureText(e), 2);
    }
}

// Stores a hashed one-time code on the user's row and mails the plain code to the address on that
// row. An unknown login, or a user without an address, ends the call with no message to the person
// asking; the log line above those checks is then the only trace.
void TACDefine::SendForgottenPassword(const QString& login) {
    if (!ForgottenPasswordOffered()) return;
    // Every request is on the log, whoever is logged in; the code never.
    AddLogEntry(services_.Tr(Pt("Pedido de código para nova senha do usuário: \"")) + login + QLatin1Char('"'), 2);
    int idUser = 0;
    QString nome, email;
    StoredPassword stored;
    {
        // Only rows with Tipo "U" can get a code. The block copies what it needs out of the row
        // and lets the query go before the same row is written below.
        auto q = OpenQuery(QStringLiteral("Select * from ") + Table(TableUsers) +
                               QStringLiteral(" Where Login = :Login and Tipo = :Tipo"),
                           {{QStringLiteral("Login"), login}, {QStringLiteral("Tipo"), QStringLiteral("U")}});
        if (q == nullptr || q->Eof()) return;
        idUser = RowInteger(*q, "IdUser");
        nome = RowText(*q, "Nome");
        email = RowText(*q, "Email").trimmed();
        // The stored text is split, gets a new expiry and code hash, and is joined again. The
        // password part goes back unchanged, so asking for a code does not replace the old
        // password.
        stored = StoredPassword::Split(RowText(*q, "Senha"));
    }
    if (email.isEmpty() || !MailAccessControl->Configured()) return;
    const QString code = RandomSecret(kResetCodeLength);
    // A TDateTime counts in days, so the minutes are divided by 1440: 36 minutes, for example,
    // would add 0.025. The 24.0 keeps the division in floating point; with integers, any value
    // under a day would become 0.
    stored.Expiry = LogStampOf(vrd::rtl::Now() + kResetMinutes / (24.0 * 60.0)).left(12);
    stored.CodeHash = QString::fromLatin1(HashPassword(code, HashCost::FromSettings(services_.Config())));
    // The row is written before the mail goes out, so a code that reaches the user already has its
    // hash and expiry stored.
    WriteStoredPassword(idUser, stored.Join());
    SendNotice([&](TMailAccessControl& mail) { mail.NotifyForgottenPassword(nome, login, code, email); });
}

// Runs after a login made with a reset code. The flag resetLogin_ is cleared first, so a second
// call does nothing. While the modal window is open, resetMode_ frees the user from typing a
// current password, and passwordSaved_ tells afterwards whether SaveNewPassword succeeded.
void TACDefine::FinishResetLogin() {
    if (!resetLogin_) return;
    resetLogin_ = false;
    resetMode_ = true;
    passwordSaved_ = false;
    // The destructor switches the mode off even when the window throws; otherwise a later ordinary
    // change would also skip the check of the current password.
    struct Leave {
        bool& mode;
        ~Leave() { mode = false; }
    } leave{resetMode_};
    ShowChangePasswordWindow();
    // Whoever logged in with a code chooses a password or leaves.
    if (!passwordSaved_) services_.End().Request(0);
}

// The custom hook is asked first, and the registered factory steps in when the hook left the form
// empty. With neither giving a window, AppError is raised.
void TACDefine::ShowChangePasswordWindow() {
    std::unique_ptr<AccessWindow> form;
    if (OnCustomChangePasswordForm) OnCustomChangePasswordForm(*this, form);
    if (form == nullptr && ChangePasswordWindowFactory) form = ChangePasswordWindowFactory(*this);
    if (form == nullptr) throw AppError({Pt("A janela de troca de senha não está disponível.")});
    form->ShowModal();
}

// The box is off where there is nothing to type: after a login with a code, and for a user whose
// stored password is blank.
bool TACDefine::CurrentPasswordBoxEnabled() {
    if (resetMode_) return false;
    return !ReadStoredPassword(ActiveUser.IdUser).Password.isEmpty();
}

// The password is read from the store at each call, so the comparison does not rest on a copy
// taken at login. Any result of CheckPasswordPart other than 0 counts as a match.
bool TACDefine::CurrentPasswordMatches(const QString& typed) {
    if (resetMode_) return true;
    return CheckPasswordPart(ReadStoredPassword(ActiveUser.IdUser).Password, typed) != 0;
}

// Checks the input, stores the password and then tells the user. Returns false with the box to
// focus when the input is refused; focus is left untouched on success.
bool TACDefine::SaveNewPassword(const QString& current, const QString& newPassword, const QString& confirm,
                                PasswordBox& focus) {
    NewPasswordInput in;
    in.Current = resetMode_ ? QString() : current;
    in.New = newPassword;
    in.Confirm = confirm;
    in.CurrentMatches = CurrentPasswordMatches(in.Current);
    in.ForcePassword = ChangePasswordForm.ForcePassword;
    in.MinLength = ChangePasswordForm.MinPasswordLength;
    in.Nome = ActiveUser.Nome;
    in.Login = ActiveUser.Login;
    if (const auto refusal = CheckNewPassword(BuiltinTexts.CommonMessages.ChangePasswordError, in)) {
        services_.Dlg().ShowMessageDlg(refusal->Text, kMsgAtencao, kButtonsOK);
        focus = refusal->Focus;
        return false;
    }
    // The hook runs after the checks but before the store. It gets the user's id and login, with
    // empty strings in the last two places, so neither password reaches it.
    if (OnChangePassword) OnChangePassword(*this, ActiveUser.IdUser, ActiveUser.Login, QString(), QString());
    // Storing the new password also drops a pending reset code.
    RehashRow(ActiveUser.IdUser, newPassword);
    // Set only once the row is stored: FinishResetLogin ends the program if this is still false
    // when the window closes.
    passwordSaved_ = true;
    QString done = BuiltinTexts.CommonMessages.PasswordChanged;
    // A blank password that passed the check gets its own message, in which "%s" stands for the
    // login.
    if (newPassword.isEmpty()) {
        done = BuiltinTexts.CommonMessages.BlankPassword;
        done.replace(QStringLiteral("%s"), ActiveUser.Login);
    }
    services_.Dlg().ShowMessageDlg(done, kMsgInformacao, kButtonsOK);
    // The password is already stored here, so a notice that fails is logged and the method still
    // returns true.
    if (MailAccessControl != nullptr && MailAccessControl->SenhaTrocada.Ativo)
        SendNotice([this](TMailAccessControl& mail) {
            mail.NotifyPasswordChanged(ActiveUser.Nome, ActiveUser.Login, ActiveUser.Email);
        });
    return true;
}

}  // namespace quarvel
