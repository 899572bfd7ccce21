/*
 * Checks a proposed password against ordered rules, stopping at the first refusal, and splits or
 * joins the stored text that holds a password hash and a pending reset code.
 */
#include "app/access/password_rules.h"

namespace quarvel {

namespace {

// Only the letters A to Z change.
QString LowerAscii(QString text) {
    for (QChar& c : text)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
    return text;
}

constexpr int kExpiryLength = 12;

}  // namespace

std::optional<PasswordRefusal> CheckNewPassword(const TChangePassError& texts, const NewPasswordInput& in) {
    if (!in.CurrentMatches) return PasswordRefusal{1, texts.InvalidCurrentPassword, PasswordBox::Current};
    if (in.New != in.Confirm) return PasswordRefusal{2, texts.NewPasswordError, PasswordBox::New};
    if (in.New == in.Current) return PasswordRefusal{3, texts.NewEqualCurrent, PasswordBox::New};
    // An empty password gets past this when none is required, but the length check still refuses
    // it if MinLength is above 0.
    if (in.ForcePassword && in.New.isEmpty())
        return PasswordRefusal{4, texts.PasswordRequired, PasswordBox::Unchanged};
    if (in.New.size() < in.MinLength) {
        QString text = texts.MinPasswordLength;
        text.replace(QStringLiteral("%d"), QString::number(in.MinLength));
        return PasswordRefusal{5, text, PasswordBox::New};
    }
    // The pieces are joined without a gap, so with the name "Ana" both "QWER" and "testeana" are
    // refused. The empty text is contained in any string, so it must be excluded first.
    const QString obvious = QString::fromLatin1(kObviousPasswords) + LowerAscii(in.Nome) + LowerAscii(in.Login);
    if (!in.New.isEmpty() && obvious.contains(LowerAscii(in.New)))
        return PasswordRefusal{6, texts.InvalidNewPassword, PasswordBox::New};
    return std::nullopt;
}

StoredPassword StoredPassword::Split(const QString& stored) {
    StoredPassword s;
    const qsizetype blank = stored.indexOf(QLatin1Char(' '));
    if (blank < 0) {
        s.Password = stored;
        return s;
    }
    s.Password = stored.left(blank);
    // "H 202403050907C" splits into hash "H", expiry "202403050907" and code hash "C".
    const QString rest = stored.mid(blank + 1);
    s.Expiry = rest.left(kExpiryLength);
    s.CodeHash = rest.mid(kExpiryLength);
    return s;
}

QString StoredPassword::Join() const {
    // Without a code hash the expiry is dropped as well.
    if (!HasCode()) return Password;
    return Password + QLatin1Char(' ') + Expiry + CodeHash;
}

}  // namespace quarvel
