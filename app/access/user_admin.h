#pragma once
// The rules of the users window and of the profiles window, without
// widgets. The windows (app/access/ui) bind their grids to the lists held
// here and call these operations from their buttons; every question and
// message goes through the Dialogs seam.
//
// Each write is one transaction of the database: a new user or profile
// with its id (taken while no other desk can take it), a change, a
// password, a delete with its rights rows (and, for a profile, its users'
// profile). A statement the database refuses rolls the whole write back
// and passes on to the caller, which keeps the dialog open.

#include <QString>
#include <memory>

#include "app/access/access_control.h"

namespace vrd::data {
class TDataSet;
}

namespace quarvel {

// What the users window offers on a row.
struct UserCommands {
    bool Delete = true;
    bool Password = true;
    bool Rights = true;
    // A change of the row's fields (name, login, e-mail, profile).
    bool Edit = true;
    bool operator==(const UserCommands&) const = default;
};

// The guard of the first administrator's row: with the guard on and the
// row's login the initial login, Delete and Password are not offered, and
// Rights and Edit only to the initial login himself: another user who
// could change his e-mail would have his password's reset code sent to an
// address of his own choosing.
UserCommands GuardInitialLogin(const QString& rowLogin, const QString& currentLogin, const QString& initialLogin,
                               bool guard);

// The values of the user dialog.
struct UserValues {
    QString Nome;
    QString Login;
    QString Email;
    int Perfil = 0;  // 0: none
    bool Privilegiado = false;
};

class UserAdmin {
public:
    // Opens the user list (rows "U" by login) and the profile list (rows
    // "P" by name).
    explicit UserAdmin(TACDefine& access);
    ~UserAdmin();

    TACDefine& Access() { return access_; }
    vrd::data::TDataSet& Users() { return *users_; }
    vrd::data::TDataSet& Profiles() { return *profiles_; }
    // The copy of UsersForm.ProtectAdmin taken at opening.
    bool Guard = true;

    bool Empty() const;
    // What the current row offers.
    UserCommands Commands() const;
    // The current row's values.
    UserValues Current() const;
    // Whether the dialog keeps its login box disabled for this login.
    bool LoginLocked(const QString& login) const;
    // The first password offered for a new user.
    static QString ProposePassword();

    // The dialog's save: true when the row was stored (the dialog closes),
    // false when the save was called off (nothing stored, nothing lost).
    // A refused statement passes on.
    bool Save(const UserValues& values, bool changeMode);
    // The current row, after the question; nothing on an empty list.
    void Delete();
    // A new password for the current row, asked in the input box.
    void SetPassword();
    // The rights editor of the current row.
    void ShowRights() { access_.ShowUserRights(*users_); }

private:
    void Reopen(int id);

    TACDefine& access_;
    std::unique_ptr<vrd::data::TDataSet> users_;
    std::unique_ptr<vrd::data::TDataSet> profiles_;
};

class ProfileAdmin {
public:
    // Opens the profile list (rows "P").
    explicit ProfileAdmin(TACDefine& access);
    ~ProfileAdmin();

    TACDefine& Access() { return access_; }
    vrd::data::TDataSet& Profiles() { return *profiles_; }
    bool Empty() const;
    QString CurrentName() const;

    // The dialog's save (adding, or renaming the current row): true when
    // stored. A refused statement passes on.
    bool Save(const QString& name, bool changeMode);
    // The current row; a profile some user holds only after the question.
    void Delete();
    void ShowRights() { access_.ShowProfileRights(*profiles_); }

private:
    void Reopen(int id);

    TACDefine& access_;
    std::unique_ptr<vrd::data::TDataSet> profiles_;
};

}  // namespace quarvel
