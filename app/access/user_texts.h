#pragma once
// The texts of the user access: every caption, label and message of its
// windows and of the component itself, in one tree of holders
// (TUserSettings), so that they are configured and translated in one place.
//
// SetDefaultTexts fills every text that is still empty with its default,
// passed through the translation lookup (LookupTranslation); the initial
// message is filled untranslated, and the left picture of the login window
// is set to the padlock "ACLOCKLOGIN" every time. A TACSettings placed on
// the component's owner replaces the texts as a whole (CopySettingsTexts,
// on TACDefine): every text, every line of the initial message, and each
// picture (an empty source picture clears the target).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace quarvel {

class TranslationLookup;

// A picture of the user-access windows: ARGB32 pixels, row by row (the
// windows turn it into an image).
struct AccessPicture {
    QString Name;
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;
    bool Empty() const { return Pixels.empty(); }
    uint32_t Pixel(int x, int y) const { return Pixels[static_cast<size_t>(y * Width + x)]; }
    bool operator==(const AccessPicture&) const = default;
};

// The padlock of the login window ("ACLOCKLOGIN", 50 x 24), drawn here.
AccessPicture LockLoginPicture();

struct TChangePassError {
    QString InvalidCurrentPassword, NewPasswordError, NewEqualCurrent, PasswordRequired, MinPasswordLength,
        InvalidNewPassword;
    bool operator==(const TChangePassError&) const = default;
};

struct TUserCommonMSG {
    QString BlankPassword, PasswordChanged, MaxLoginAttemptsError, InvalidLogin, AutoLogonError;
    QStringList InitialMessage;
    TChangePassError ChangePasswordError;
    bool operator==(const TUserCommonMSG&) const = default;
};

struct TLoginFormMSG {
    QString WindowCaption, LabelUser, LabelPassword, BtOk, BtCancel;
    AccessPicture TopImage, LeftImage, BottomImage;
    bool operator==(const TLoginFormMSG&) const = default;
};

struct TCadUserFormMSG {
    QString WindowCaption, LabelDescription, ColName, ColLogin, ColEmail, BtAdd, BtChange, BtDelete, BtRights,
        BtPassword, BtClose, PromptDelete;
    bool operator==(const TCadUserFormMSG&) const = default;
};

struct TProfileUserFormMSG {
    QString WindowCaption, LabelDescription, ColProfile, BtAdd, BtChange, BtDelete, BtRights, BtClose, PromptDelete;
    bool operator==(const TProfileUserFormMSG&) const = default;
};

struct TAddUserFormMSG {
    QString WindowCaption, LabelAdd, LabelChange, LabelName, LabelLogin, LabelEmail, LabelPerfil, CheckPrivileged,
        BtSave, BtCancel;
    bool operator==(const TAddUserFormMSG&) const = default;
};

struct TAddProfileFormMSG {
    QString WindowCaption, LabelAdd, LabelChange, LabelName, BtSave, BtCancel;
    bool operator==(const TAddProfileFormMSG&) const = default;
};

struct TPermissFormMSG {
    QString WindowCaption, LabelUser, LabelProfile, PageMenu, PageActions, BtUnlock, BtLock, BtSave, BtCancel;
    bool operator==(const TPermissFormMSG&) const = default;
};

struct TTrocaSenhaFormMSG {
    QString WindowCaption, LabelDescription, LabelCurrentPassword, LabelNewPassword, LabelConfirm, BtSave, BtCancel;
    bool operator==(const TTrocaSenhaFormMSG&) const = default;
};

struct TResetPassword {
    QString WindowCaption, LabelPassword;
    bool operator==(const TResetPassword&) const = default;
};

struct TLogControlFormMSG {
    QString WindowCaption, LabelDescription, LabelUser, LabelDate, LabelLevel, ColLevel, ColMessage, ColUser, ColDate,
        BtFilter, BtDelete, BtClose, PromptDelete;
    bool operator==(const TLogControlFormMSG&) const = default;
};

struct TAppMessagesMSG {
    // Inbox.
    QString MsgsForm_BtNew, MsgsForm_BtReplay, MsgsForm_BtForward, MsgsForm_BtDelete, MsgsForm_WindowCaption,
        MsgsForm_ColFrom, MsgsForm_ColSubject, MsgsForm_ColDate, MsgsForm_PromptDelete;
    // Received message.
    QString MsgRec_BtClose, MsgRec_WindowCaption, MsgRec_Title, MsgRec_LabelFrom, MsgRec_LabelDate,
        MsgRec_LabelSubject, MsgRec_LabelMessage;
    // Compose.
    QString MsgSend_BtSend, MsgSend_BtCancel, MsgSend_WindowCaption, MsgSend_Title, MsgSend_GroupTo,
        MsgSend_RadioUser, MsgSend_RadioAll, MsgSend_GroupMessage;
    bool operator==(const TAppMessagesMSG&) const = default;
};

struct TUserSettings {
    TUserCommonMSG CommonMessages;
    TLoginFormMSG Login;
    TCadUserFormMSG UsersForm;
    TAddUserFormMSG AddChangeUser;
    TAddProfileFormMSG AddChangeProfile;
    TProfileUserFormMSG UsersProfile;
    TPermissFormMSG Rights;
    TTrocaSenhaFormMSG ChangePassword;
    TResetPassword ResetPassword;
    TLogControlFormMSG Log;
    TAppMessagesMSG AppMessages;
    bool operator==(const TUserSettings&) const = default;
};

// The settings component a developer places on the owner to replace the
// texts: the same eleven holders.
struct TACSettings {
    TUserSettings Texts;
};

// The default of the initial message (its one line, untranslated).
QString DefaultInitialMessage();

// Fills every empty text of texts with its translated default, and the left
// login picture (always).
void SetDefaultTexts(TUserSettings& texts, TranslationLookup& lang);

// The window capture's pass over the texts in use: the login window's five
// texts translated with base, every other text with source; of the initial
// message, lines 0, 5, 6 and 7 with source, line 2 becomes "Usuário:" and
// line 3 "Senha:" (both with base) followed by their placeholders; lines
// the message does not have are not added.
void CaptureUserTexts(TUserSettings& texts, const std::function<QString(const QString&)>& base,
                      const std::function<QString(const QString&)>& source);

}  // namespace quarvel
