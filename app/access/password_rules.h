#pragma once
// The rules of a new password and the form of a stored one, without a
// database or a window.
//
// CheckNewPassword runs the six checks of the change-password window in
// their order and gives the first refusal: its step, its text and the box
// that takes the focus.
//
// A stored password (the users table's "Senha") is the password's hash,
// empty for an empty password; while a reset code is pending it is
// followed by a blank, the code's expiry "YYYYMMDDhhmm" and the code's
// hash. Hashes hold no blank.

#include <QString>
#include <optional>

#include "app/access/user_texts.h"

namespace quarvel {

enum class PasswordBox { Unchanged, Current, New };

struct NewPasswordInput {
    QString Current;  // as typed (empty while the box is disabled)
    QString New;
    QString Confirm;
    // Whether the current password typed is the stored one.
    bool CurrentMatches = false;
    bool ForcePassword = false;
    int MinLength = 0;
    QString Nome;
    QString Login;
};

struct PasswordRefusal {
    int Step = 0;
    QString Text;
    PasswordBox Focus = PasswordBox::Unchanged;
};

// The passwords nobody may choose are pieces of this text followed by the
// user's name and login.
inline constexpr const char* kObviousPasswords = "asdfqwerzxcv1234567890321654987teste";

std::optional<PasswordRefusal> CheckNewPassword(const TChangePassError& texts, const NewPasswordInput& in);

struct StoredPassword {
    QString Password;  // the hash, or empty
    QString Expiry;    // "YYYYMMDDhhmm" while a code is pending
    QString CodeHash;
    bool HasCode() const { return !CodeHash.isEmpty(); }
    static StoredPassword Split(const QString& stored);
    QString Join() const;
};

}  // namespace quarvel
