/*
 * Makes and checks password hashes with libsodium and draws random secrets. The functions that
 * hash, verify, test for rehashing or draw characters start the library themselves, so callers
 * need no set-up order. Costs read from the settings feed both hashing and the rehash test.
 */
#include "app/access/password_hash.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "app/services/settings.h"
#include "app/services/text.h"

namespace quarvel {

namespace {

const QString kSecurity = QStringLiteral("Security");

void StartSodium() {
    // The static runs sodium_init once and keeps its result, so a failed start throws again on
    // later calls. A result of 1 means already started and is accepted.
    static const int started = sodium_init();
    if (started < 0) throw AppError({Pt("Não foi possível iniciar a biblioteca de criptografia.")});
}

uint64_t ReadCost(Settings& settings, const QString& name, uint64_t def, uint64_t min, uint64_t max) {
    bool ok = false;
    const uint64_t value = settings.ReadString(kSecurity, name).trimmed().toULongLong(&ok);
    // Text that is not a whole number, "-5" or empty included, gives the default; a number out of
    // range, such as 0, moves to the nearest bound.
    if (!ok) return def;
    return std::clamp(value, min, max);
}

}  // namespace

HashCost HashCost::Interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::Minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

HashCost HashCost::FromSettings(Settings& settings) {
    const HashCost def = Interactive();
    // A cost that would not fit in memory is refused by libsodium when the
    // hash is made; the upper bounds only keep the numbers in range.
    return {ReadCost(settings, QStringLiteral("HashOpsLimit"), def.OpsLimit, crypto_pwhash_OPSLIMIT_MIN,
                     crypto_pwhash_OPSLIMIT_MAX),
            static_cast<size_t>(ReadCost(settings, QStringLiteral("HashMemLimit"), def.MemLimit,
                                         crypto_pwhash_MEMLIMIT_MIN,
                                         std::min<uint64_t>(crypto_pwhash_MEMLIMIT_MAX, SIZE_MAX)))};
}

std::string HashPassword(const QString& password, const HashCost& cost) {
    StartSodium();
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()), cost.OpsLimit,
                          cost.MemLimit) != 0)
        throw AppError({Pt("Não foi possível proteger a senha: memória insuficiente.")});
    return out;
}

// The prefix is exactly 10 characters long; a shorter text just compares unequal.
bool IsPasswordHash(std::string_view stored) { return stored.substr(0, 10) == "$argon2id$"; }

bool VerifyPasswordHash(std::string_view stored, const QString& password) {
    // crypto_pwhash_STRBYTES counts the closing zero, so a text of that length or more cannot be a
    // hash.
    if (!IsPasswordHash(stored) || stored.size() >= crypto_pwhash_STRBYTES) return false;
    StartSodium();
    // libsodium wants zero-terminated text, which a string_view does not promise, hence the copy.
    const std::string hash(stored);
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(hash.c_str(), bytes.constData(), static_cast<unsigned long long>(bytes.size())) ==
           0;
}

bool NeedsRehash(std::string_view stored, const HashCost& cost) {
    StartSodium();
    const std::string hash(stored);
    // libsodium answers -1 for a text it cannot parse, so that counts as needing a rehash too.
    return crypto_pwhash_str_needs_rehash(hash.c_str(), cost.OpsLimit, cost.MemLimit) != 0;
}

QString RandomSecret(int length) {
    StartSodium();
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QString secret;
    // The alphabet has 26 + 26 + 10 + 2 = 64 characters, so the index 0 to 63 never reaches the
    // closing zero.
    for (int i = 0; i < length; ++i) secret += QLatin1Char(kAlphabet[randombytes_uniform(64)]);
    return secret;
}

}  // namespace quarvel
